#pragma once
// The process's one watchdog: a thread of its own that ends the process with exit code
// 100 when guarded work does not finish in time, whatever the guarded thread waits for.
// Its countdowns run side by side, each armed with its own deadline: the fault
// handler's (its report, then the shut-down after it) and the quit signal's. Arming and
// disarming touch only atomics and a semaphore, so the signal handlers arm it
// themselves.
#include <cstdint>

enum class Countdown { crash, quit };

// What the watchdog needs of the program around it, filled at start-up. An empty entry
// does nothing.
struct WatchdogHooks {
  // On the watchdog's thread, each time it looks while the quit countdown runs (at once
  // when it starts, then at least ten times a second) and before it ends the process:
  // what waits for an answer no one will give (a message box) is closed.
  void (*close_message_boxes)() = nullptr;
  // The watchdog's last word in the program's log, written only when the log can be had
  // without waiting; false when it was not.
  bool (*log_line_if_free)(const char* text) = nullptr;
};

extern WatchdogHooks watchdog_hooks;

// Starts the watchdog's thread; once, on the main thread, whose CPU time the idle rule
// below watches (later calls do nothing).
void start_watchdog();
// Starts countdown `which`, replacing a running one of its kind. Once `limit_ms` have
// passed, "\n\n<message>\n" goes to standard error (and the message to the log) and the
// process exits with 100. Sooner with an `idle_limit_ms`: once that has passed while
// the main thread has used no CPU time for a second and no thread of the process has
// been seen running, waiting for a processor or waiting on the disk (it waits for what
// will not come). Sooner too with a `work_limit_ms`: once the process's threads have
// used that much CPU time since the countdown began (it works on, without end), which
// on a busy machine, where it gets a share of a processor, takes longer than as much
// time on the clock.
// `message` must stay valid. Does nothing before start_watchdog.
void arm_watchdog(Countdown which, const char* message, int64_t limit_ms, int64_t idle_limit_ms = 0,
                  int64_t work_limit_ms = 0);
void disarm_watchdog(Countdown which);
