#include "tests/support/file_growth.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr long long POLL_MS = 20;  // between looks where inotify can't be had

}  // namespace

std::uintmax_t file_size_now(const std::string& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// -1 when inotify can't be had: the user's instances or watches are used up.
FileWatch::FileWatch(const std::string& path) {
  fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0)
    return;
  std::string folder = fs::path(path).parent_path().string();
  if (inotify_add_watch(fd_, folder.empty() ? "." : folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0)
    close(fd_);
}

void FileWatch::wait(std::chrono::milliseconds limit) {
  if (limit.count() <= 0)
    return;
  struct pollfd events = {fd_, POLLIN, 0};
  int timeout = fd_ >= 0 ? int(limit.count()) : int(std::min<long long>(limit.count(), POLL_MS));
  if (poll(&events, fd_ >= 0 ? 1 : 0, timeout) <= 0)
    return;
  // The events only wake the wait: whatever they were, the caller looks again.
  char buffer[4096];
  while (read(fd_, buffer, sizeof(buffer)) > 0) {
  }
}

bool wait_for_file_size(const std::string& path, std::uintmax_t size, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  FileWatch watch(path);
  while (file_size_now(path) < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    watch.wait(left);
  }
  return true;
}
