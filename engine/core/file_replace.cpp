// Files put in place through a temporary of this process's own.
#include "engine/core/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "engine/core/utils.h"

namespace {

// Names already taken (by a file of an earlier run, or anything someone put there) are
// passed over; this many in a row means something is wrong with the folder.
const int max_name_attempts = 100;
std::atomic<unsigned> temporaries_made{0};

// Creates "<target>.<pid>-<n>.tmp" for writing: exclusively (a link, a FIFO or a file
// at that name is left alone and the next name tried), never waiting. Its descriptor,
// or -1 with errno.
int create_temporary(const char* target, PathString& temp) {
  for (int attempt = 0; attempt < max_name_attempts; attempt++) {
    unsigned n = ++temporaries_made;
    int len = snprintf(temp.str, sizeof(temp.str), "%s.%d-%u.tmp", target, (int)getpid(), n);
    if (len < 0 || len >= (int)sizeof(temp.str)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A regular file of our own: writes to it may block as any file's do.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  errno = EEXIST;
  return -1;
}

bool write_whole(int fd, const void* data, size_t size) {
  const char* bytes = (const char*)data;
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    bytes += n;
    size -= (size_t)n;
  }
  return true;
}

// Ends a failed step: the temporary goes, and errno still tells why the step failed.
void discard(int fd, const PathString& temp) {
  int err = errno;
  if (fd >= 0)
    close(fd);
  unlink(temp);
  errno = err;
}

}  // namespace

bool replace_file(const char* target, const void* data, size_t size) {
  PathString temp;
  int fd = create_temporary(target, temp);
  if (fd < 0)
    return false;
  if (!write_whole(fd, data, size) || fsync(fd) != 0) {
    discard(fd, temp);
    return false;
  }
  if (close(fd) != 0 || rename(temp, target) != 0) {
    discard(-1, temp);
    return false;
  }
  return true;
}

int create_file_in_place(const char* target) {
  PathString temp;
  int fd = create_temporary(target, temp);
  if (fd < 0)
    return -1;
  if (rename(temp, target) != 0) {
    discard(fd, temp);
    return -1;
  }
  return fd;
}
