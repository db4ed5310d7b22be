#include "platform/win32/quit_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/debug/watchdog.h"

namespace {

const char* const quit_timeout_message = "the game did not end after the quit request";
const int64_t idle_limit_ms = 1800;   // for a main thread that waits
const int64_t work_limit_ms = 10000;  // of CPU time, for a game that works on
// On the clock, for a game that works on with a small share of the processors (a
// loaded machine), or waits on the disk.
const int64_t limit_ms = 30000;

bool guard_started = false;
volatile sig_atomic_t quit_received = 0;
std::atomic<pid_t> box_thread{0};  // the thread showing a message box; 0 while none
pid_t game_pid = 0;

// In a process forked to show a message box: it ends with the game (the parent's
// death kills it) and a quit signal ends it the default way.
void after_fork_in_child() {
  if (!box_thread.load())
    return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != game_pid)
    _exit(1);  // the game ended before the line above
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

}  // namespace

// The processes the box's thread started: the box shows in a process of its own.
void quit_guard_close_boxes() {
  pid_t tid = box_thread.load();
  if (!tid)
    return;
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%d/children", (int)tid);
  FILE* f = fopen(path, "r");
  if (!f)
    return;
  int pid;
  while (fscanf(f, "%d", &pid) == 1)
    kill(pid, SIGKILL);
  fclose(f);
}

void start_quit_guard() {
  if (guard_started)
    return;
  guard_started = true;
  game_pid = getpid();
  pthread_atfork(nullptr, nullptr, after_fork_in_child);
  start_watchdog();
}

void quit_guard_notify() {
  bool first = !quit_received;
  quit_received = 1;
  if (first)
    arm_watchdog(Countdown::quit, quit_timeout_message, limit_ms, idle_limit_ms, work_limit_ms);
}

bool quit_signal_received() { return quit_received != 0; }

void quit_guard_box_begin() { box_thread.store((pid_t)syscall(SYS_gettid)); }

void quit_guard_box_end() { box_thread.store(0); }
