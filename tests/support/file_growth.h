#pragma once
// Waiting for a file that another process writes: woken by inotify as the writes land,
// or, where no inotify instance or watch can be had, by a look every 20 ms.
#include <chrono>
#include <cstdint>
#include <string>

// Watches the folder of a file (so that a file yet to be made is seen too) from its
// making on: a write after a look at the file ends the next wait at once.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Returns once something in the folder was made or written since the last wait, or
  // after `limit`.
  void wait(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
};

// The file's size now; 0 for a file not made yet.
std::uintmax_t file_size_now(const std::string& path);

// Waits until the file at `path` holds `size` bytes or more (a missing file holds
// none); false when it still did not after `limit`.
bool wait_for_file_size(const std::string& path, std::uintmax_t size, std::chrono::milliseconds limit);
