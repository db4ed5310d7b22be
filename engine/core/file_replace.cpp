// Files put in place through a temporary of this process's own.
#include "engine/core/file_replace.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

// The digits that end at `end` (exclusive) and start right after `before`; their value,
// or -1 when there are none, too many, or another character stands before them.
long number_before(const char* name, const char* end, char before, const char** start) {
  const char* p = end;
  while (p > name && p[-1] >= '0' && p[-1] <= '9')
    p--;
  if (p == end || end - p > 10 || p == name || p[-1] != before)
    return -1;
  *start = p - 1;
  return strtol(p, nullptr, 10);
}

// The process that made the temporary "NAME.<pid>-<n>.tmp"; 0 for a name not of that form.
pid_t temporary_owner(const char* name) {
  size_t len = strlen(name);
  if (len < 4 || strcmp(name + len - 4, ".tmp") != 0)
    return 0;
  const char* dash = nullptr;
  const char* dot = nullptr;
  if (number_before(name, name + len - 4, '-', &dash) < 0)
    return 0;
  long pid = number_before(name, dash, '.', &dot);
  return pid > 0 && pid <= INT_MAX && dot > name ? (pid_t)pid : 0;
}

// A process of another user counts too (the signal is refused, yet it runs).
bool process_runs(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

int remove_if_stale(const char* path, const struct stat* st, int type, struct FTW* at) {
  pid_t owner = type == FTW_F && S_ISREG(st->st_mode) ? temporary_owner(path + at->base) : 0;
  if (owner > 0 && !process_runs(owner))
    unlink(path);
  return 0;
}

}  // namespace

void remove_stale_temporaries(const char* folder) {
  // FTW_PHYS: a link is seen as a link, never followed into another folder.
  nftw(folder, remove_if_stale, 16, FTW_PHYS);
}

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
