#pragma once
// Fatal errors, consistency checks and the crash report.
#include <cstdint>

#include "platform/debug/crash.h"

// Set by fatal before anything else; for others to read.
extern bool fatal_error_happened;

// Reports an unrecoverable error: standard error, the log with the call stack, the
// error box, then the orderly shut-down; ends the process with exit code 100.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The failure path of ASSERT: fatal with "%s(%d): failed ASSERT(%s)" and the
// source file's name (directories stripped), the line and the expression text.
[[noreturn]] void assert_failed(const char* expr, const char* file, int line);

// Consistency check, active in every build.
#define ASSERT(expr)                                  \
  do {                                                \
    if (!(expr)) [[unlikely]]                         \
      assert_failed(#expr, __FILE__, __LINE__);       \
  } while (0)

// Logs "ERROR: %s" and shows the error box titled "<app title> - FATAL ERROR".
void error_message(const char* text);

// The orderly shut-down, then ends the process with `code`.
[[noreturn]] void quit_game(int code);

// Logs the current call stack, prefixed with "msg: " when msg is given. `skip`
// frames are omitted above debug_dump_stack itself (fatal passes 1).
void debug_dump_stack(const char* msg, int skip);

// Installs the crash report for hardware faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE).
// Called once at start-up, after the log is usable and the crash layer's hooks are
// filled, on the main thread. The watchdog gives the report, and then the shut-down
// after it, `watchdog_ms` each.
void set_except_report_handler(unsigned watchdog_ms = default_crash_watchdog_ms);

// The core's side of the crash layer's hooks (platform/debug/crash.h), which the shell
// fills with these and debug_flush: a caught fault marks the fatal error, the report's
// lines go to the log (past its locks when the fault left them held), and the
// shut-down after the report ends through fatal.
void mark_fatal_error();
void write_crash_report_line(const char* text);
void shut_down_after_fault(const char* message, unsigned watchdog_ms);

// The end of a crash: fatal with `what` ("Oops! The game crashed in gameobj.so.") and
// where the log that tells more is ("See the log for more: <path>"), or that none is
// kept.
[[noreturn]] void fatal_crash(const char* what);

// Registers a loaded module (a shared library) for the call stacks' symbol
// lookup. A base of 0 looks the module up by name. True when it was found.
bool symhlp_load(const char* module_name, uintptr_t base, uint32_t size);
bool symhlp_unload(const char* module_name, uintptr_t base);

// The engine's own exception type for hardware faults. On this platform a fault
// cannot be thrown out of a signal handler, so the crash handler ends in fatal
// directly; program entry may still catch it from code that throws it.
struct MyException {
  int code = 0;
};

// Runs the shut-down of core_hooks (engine/core/core_hooks.h) at most once at a
// time. A call made while the shut-down is already running on this thread (a fault
// inside a close step) returns at once without running it again; true when the
// shut-down ran.
bool run_close_all_systems();

// After a hardware fault: the next orderly shut-down runs under the watchdog, which
// ends the process with exit code 100 when it does not finish within `milliseconds` (a
// lock it needs may be held for good by the faulting code or another thread).
// Async-signal-safe.
void guard_next_shutdown(unsigned milliseconds);
