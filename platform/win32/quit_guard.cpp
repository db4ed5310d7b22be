#include "platform/win32/quit_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int quit_deadline_msec = 1800;  // for a main thread that waits
const int idle_limit_msec = 1000;     // without CPU time for this long, it waits
const int working_limit_msec = 10000;  // for a main thread that works

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t quit_received = 0;
std::atomic<pid_t> box_thread{0};  // the thread showing a message box; 0 while none
pid_t game_pid = 0;
pthread_t main_thread;

void write_stderr(const char* text) {
  ssize_t unused = write(STDERR_FILENO, text, strlen(text));
  (void)unused;
}

// The processes the box's thread started: the box shows in a process of its own.
void close_box_processes() {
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
}

// CPU time of the main thread, in nanoseconds.
int64_t main_thread_cpu_ns() {
  clockid_t clock;
  timespec ts;
  if (pthread_getcpuclockid(main_thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
    return 0;
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void* guard_main(void*) {
  char byte;
  while (read(wake_pipe[0], &byte, 1) != 1) {
  }
  // A box waits for a click that will not come: it closes now, and whoever waited on
  // it goes on to the orderly end. Boxes shown later close when the game is ended.
  close_box_processes();
  // A main thread that waits (a lock held for good, a read that never returns) ends the
  // game 1.8 s after the request. One that works is on its way to the orderly quit, as
  // slowly as a busy machine lets it; it has 10 s.
  int64_t start = now_ms(), last_progress = start;
  int64_t cpu = main_thread_cpu_ns();
  for (;;) {
    usleep(100000);
    int64_t now = now_ms(), cpu_now = main_thread_cpu_ns();
    if (cpu_now - cpu > 1000000)
      last_progress = now;
    cpu = cpu_now;
    bool stuck = now - start >= quit_deadline_msec && now - last_progress >= idle_limit_msec;
    if (stuck || now - start >= working_limit_msec)
      break;
  }
  close_box_processes();
  write_stderr("\n\nthe game did not end after the quit request\n");
  _exit(100);
}

}  // namespace

void start_quit_guard() {
  if (wake_pipe[0] >= 0)
    return;
  game_pid = getpid();
  main_thread = pthread_self();
  if (pipe2(wake_pipe, O_CLOEXEC) != 0)
    return;
  pthread_atfork(nullptr, nullptr, after_fork_in_child);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_create(&thread, &attr, guard_main, nullptr);
  pthread_attr_destroy(&attr);
}

void quit_guard_notify() {
  bool first = !quit_received;
  quit_received = 1;
  if (first && wake_pipe[1] >= 0) {
    int saved = errno;
    ssize_t unused = write(wake_pipe[1], "q", 1);
    (void)unused;
    errno = saved;
  }
}

bool quit_signal_received() { return quit_received != 0; }

void quit_guard_box_begin() { box_thread.store((pid_t)syscall(SYS_gettid)); }

void quit_guard_box_end() { box_thread.store(0); }
