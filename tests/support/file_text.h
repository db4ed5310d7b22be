#pragma once
// A file's bytes as one string; empty when the file cannot be read.
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
