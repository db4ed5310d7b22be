#pragma once
// A full disk for a test: a small tmpfs mounted at a folder and filled up by one file,
// the filler; removing the filler gives the space back. Mounting needs root (CI runs as
// root): a test skips, saying why, when it cannot mount.
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class FullDisk {
 public:
  // Mounts a tmpfs of `bytes` at `folder` (made when missing), over whatever an earlier
  // run of the test left mounted there.
  explicit FullDisk(const std::string& folder, size_t bytes = 256 * 1024) : folder_(folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    while (umount2(folder_.c_str(), MNT_DETACH) == 0) {
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      problem_ = "can't mount a tmpfs at " + folder_ + " (" + strerror(errno) + "): it needs root";
    else
      mounted_ = true;
  }
  ~FullDisk() {
    if (mounted_)
      umount2(folder_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Why it could not be mounted; empty once it is.
  const std::string& problem() const { return problem_; }
  const std::string& folder() const { return folder_; }
  std::string filler() const { return folder_ + "/filler"; }

  // Writes the filler until the disk takes no more; false when it never said so.
  bool fill() const {
    int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      return false;
    std::vector<char> chunk(16384, 'f');
    ssize_t n = 0;
    while ((n = write(fd, chunk.data(), chunk.size())) > 0) {
    }
    bool full = n < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }

 private:
  std::string folder_;
  std::string problem_;
  bool mounted_ = false;
};
