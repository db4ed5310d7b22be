// fatal, ASSERT's failure path, the error box and the orderly exit.
#include "engine/core/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/core/core_hooks.h"
#include "engine/core/log.h"
#include "platform/debug/stack.h"
#include "platform/debug/watchdog.h"

bool fatal_error_happened = false;
CoreHooks core_hooks;

namespace {

const char* const app_title = "TORVANE! 0.20";

// The shut-down lock: one shut-down at a time; the owner lets a nested request
// from its own thread (a fault inside a close step) return instead of waiting
// for itself.
std::mutex shutdown_mutex;
std::atomic<std::thread::id> shutdown_owner{};
// Milliseconds the next shut-down may take before the watchdog ends the process; 0: no
// limit.
std::atomic<unsigned> shutdown_watchdog_ms{0};

// Set just before the process exits: a fatal raised from then on (from an exit
// handler or a destructor of a global) cannot exit a second time.
std::atomic<bool> exiting{false};

// Set by the first fatal error, which reports and shuts down; any later one only says
// what happened and ends the process.
std::atomic<bool> reporting_fatal{false};

// The log's mutexes are not re-entrant: when this thread holds one (an error
// raised from inside the log) or another thread never lets go, the report
// bypasses the locks.
void log_line(bool bypass_locks, const char* fmt, const char* a, const char* b = nullptr) {
  if (bypass_locks)
    debug_unlocked(fmt, a, b);
  else
    debug(fmt, a, b);
}

void show_error_box(const char* text) {
  char title[256];
  snprintf(title, sizeof(title), "%s - FATAL ERROR", app_title);
  if (core_hooks.show_error_box)
    core_hooks.show_error_box(title, text);
  else
    fprintf(stderr, "%s: %s\n", title, text);
  fflush(stderr);
}

void error_message_impl(const char* text, bool bypass_locks) {
  log_line(bypass_locks, "ERROR: %s", text);
  show_error_box(text);
}

[[noreturn]] void exit_process(int code) {
  fflush(stdout);
  fflush(stderr);
  if (exiting.exchange(true))
    _exit(code);
  exit(code);
}

}  // namespace

bool run_close_all_systems() {
  if (shutdown_owner.load() == std::this_thread::get_id())
    return false;
  // Taking the lock may be what hangs: the watchdog covers it too.
  unsigned guard = shutdown_watchdog_ms.exchange(0);
  if (guard)
    arm_watchdog(Countdown::crash, "shut-down after a crash timed out", guard);
  struct OwnedLock {
    OwnedLock() {
      shutdown_mutex.lock();
      shutdown_owner.store(std::this_thread::get_id());
    }
    ~OwnedLock() {  // also when a close step throws
      shutdown_owner.store(std::thread::id());
      shutdown_mutex.unlock();
    }
  } lock;
  // A guarded shut-down stays guarded until the process is gone: the exit handlers
  // that follow it may wait for the same lock.
  if (core_hooks.close_all_systems)
    core_hooks.close_all_systems();
  return true;
}

void guard_next_shutdown(unsigned milliseconds) {
  shutdown_watchdog_ms.store(milliseconds);
}

void fatal(const char* fmt, ...) {
  fatal_error_happened = true;
  va_list args;
  va_start(args, fmt);

  // A fatal raised while a fatal is being reported (on any thread), while the process
  // is already ending, or while this thread holds the log's lock (raised from inside
  // the log) must not take the log's lock nor run the shut-down, whose log lines take
  // it: either may wait for good. Standard error alone hears of it, and the process
  // ends at once.
  if (reporting_fatal.exchange(true) || exiting.load() || log_locked_by_this_thread()) {
    fputs("\n\n", stderr);
    vfprintf(stderr, fmt, args);
    fputs("\n", stderr);
    fflush(stderr);
    va_end(args);
    exiting.store(true);
    _exit(100);
  }

  bool locked = log_lock_for_report();
  va_list copy;
  va_copy(copy, args);
  fputs("\n\n", stderr);
  vfprintf(stderr, fmt, copy);
  fputs("\n", stderr);
  va_end(copy);
  fflush(stdout);
  fflush(stderr);
  debug_flush();
  char message[4096];
  vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);
  if (locked)
    log_unlock_for_report();

  bool bypass_locks = !locked || log_locked_by_this_thread();
  void* frames[max_stack_frames];
  int n = capture_stack(frames, max_stack_frames, 0);
  log_line(bypass_locks, "%s: %s", message, format_stack(frames, n));
  debug_flush();

  error_message_impl(message, bypass_locks);
  if (!run_close_all_systems()) {
    // Raised from inside the shut-down on this thread: the steps must not run
    // twice, and the process is half closed, so leave at once.
    debug_flush();
    fflush(stderr);
    exiting.store(true);
    _exit(100);
  }
  exit_process(100);
}

void assert_failed(const char* expr, const char* file, int line) {
  const char* name = file;
  for (const char* p = file; *p; p++) {
    if (*p == '/' || *p == '\\')
      name = p + 1;
  }
  fatal("%s(%d): failed ASSERT(%s)", name, line, expr);
}

void error_message(const char* text) {
  error_message_impl(text, log_locked_by_this_thread());
}

void quit_game(int code) {
  run_close_all_systems();
  exit_process(code);
}
