#pragma once
// A child's end as something to wait on: a process descriptor, readable once the child
// has ended and before it is reaped.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

// The descriptor of child `pid` (closed on exec); -1 when it cannot be had.
inline int open_exit_watch(pid_t pid) { return (int)syscall(SYS_pidfd_open, pid, 0); }

// Waits until the child of `watch` has ended, `timeout_ms` at most (-1: for good); false
// when the time ran out first.
inline bool wait_exit_watch(int watch, int timeout_ms) {
  struct pollfd p = {watch, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return n > 0;
}
