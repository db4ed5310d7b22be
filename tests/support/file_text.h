#pragma once
// A file's bytes as one string (from byte `from` on); empty when the file cannot be read.
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file_text(const std::string& path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  in.seekg((std::streamoff)from);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
