#pragma once
// The monotonic clock, in nanoseconds: the one reading of time for the watchdog and the
// layers above it. Async-signal-safe.
#include <time.h>

#include <cstdint>

inline int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
