#include "platform/d3d9/virtual_blank.h"

#include <cerrno>
#include <ctime>

static int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t virtual_blank_next(const VirtualBlank& blank, int64_t now_ns) {
  if (blank.last_ns == 0 || blank.period_ns <= 0 || now_ns < blank.last_ns)
    return now_ns;
  // A frame that missed a tick waits for the next one, as a frame late for a display's
  // blank does.
  int64_t periods = (now_ns - blank.last_ns + blank.period_ns - 1) / blank.period_ns;
  return blank.last_ns + (periods > 0 ? periods : 1) * blank.period_ns;
}

void virtual_blank_wait(VirtualBlank& blank) {
  int64_t tick = virtual_blank_next(blank, monotonic_ns());
  timespec until = {time_t(tick / 1000000000), long(tick % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  blank.last_ns = tick;
}
