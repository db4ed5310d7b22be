#include "file_growth.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int POLL_MS = 20;  // between looks where inotify can't be had

std::uintmax_t size_now(const std::string& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// A descriptor that becomes readable whenever a file in the folder of `path` is made
// or written (the folder, so that a file yet to be made is seen too); -1 when inotify
// can't be had: the user's instances or watches are used up.
int watch_folder_of(const std::string& path) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0)
    return -1;
  std::string folder = fs::path(path).parent_path().string();
  if (inotify_add_watch(fd, folder.empty() ? "." : folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the events that woke the wait: the size is looked at again whatever they were.
void drain(int watch) {
  char events[4096];
  while (read(watch, events, sizeof(events)) > 0) {
  }
}

}  // namespace

bool wait_for_file_size(const std::string& path, std::uintmax_t size, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int watch = watch_folder_of(path);
  bool reached = false;
  // A write after the look below leaves an event that ends the next poll at once.
  while (!(reached = size_now(path) >= size)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    struct pollfd events = {watch, POLLIN, 0};
    int timeout = watch >= 0 ? int(left.count()) : int(std::min<long long>(left.count(), POLL_MS));
    if (poll(&events, watch >= 0 ? 1 : 0, timeout) > 0)
      drain(watch);
  }
  if (watch >= 0)
    close(watch);
  return reached;
}
