// The watchdog's thread sleeps on a semaphore until a countdown is armed, then until the
// nearest deadline, the next change, or (while a countdown has an idle or a work rule)
// the next look at the threads' CPU time and at what the process's threads are doing.
#include "platform/debug/watchdog.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug/monotonic_clock.h"

WatchdogHooks watchdog_hooks;

namespace {

const int64_t ms = 1000000;
const int64_t cpu_sample_ns = 100 * ms;  // how often the idle rule reads the CPU time
const int64_t idle_after_ns = 1000 * ms;  // without CPU time for this long, it waits
const int64_t work_cpu_ns = 1 * ms;       // more than this between two readings is work

struct CountdownState {
  std::atomic<int64_t> deadline{0};       // on the monotonic clock; 0 while disarmed
  std::atomic<int64_t> idle_deadline{0};  // 0: no idle rule
  std::atomic<int64_t> work_limit{0};     // the process's CPU time to end at; 0: no work rule
  std::atomic<const char*> message{""};
};

const int countdown_count = 2;
CountdownState countdowns[countdown_count];
sem_t wake;
std::atomic<bool> started{false};
pthread_t main_thread;

void write_stderr(const char* text) {
  ssize_t unused = write(STDERR_FILENO, text, strlen(text));
  (void)unused;
}

int64_t cpu_ns(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0)
    return 0;
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t main_thread_cpu_ns() {
  clockid_t clock;
  return pthread_getcpuclockid(main_thread, &clock) == 0 ? cpu_ns(clock) : 0;
}

int64_t process_cpu_ns() { return cpu_ns(CLOCK_PROCESS_CPUTIME_ID); }

// The state letter of one of the process's threads ("R" running or waiting for a
// processor, "D" waiting on the disk, "S" sleeping, ...); 0 when it cannot be read.
// System calls and the stack only: the thread that hangs may hold the allocator's lock.
char thread_state(const char* tid) {
  char path[64], stat[512];
  snprintf(path, sizeof(path), "/proc/self/task/%.24s/stat", tid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  ssize_t n = read(fd, stat, sizeof(stat) - 1);
  close(fd);
  if (n <= 0)
    return 0;
  stat[n] = 0;
  const char* name_end = strrchr(stat, ')');  // the name in parentheses may hold anything
  return name_end && name_end[1] == ' ' ? name_end[2] : 0;
}

// Whether a thread other than the watchdog's runs, waits for a processor or waits on
// the disk: the process is on its way, however slowly, even where its main thread waits
// on that thread. A loaded machine starves threads for seconds, and a busy disk holds
// a write as long; neither is a game that hangs.
bool a_thread_progresses() {
  int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return false;
  char self[24];
  snprintf(self, sizeof(self), "%ld", (long)syscall(SYS_gettid));
  alignas(8) char entries[4096];
  bool progresses = false;
  long n;
  while (!progresses && (n = syscall(SYS_getdents64, dir, entries, sizeof(entries))) > 0) {
    for (long at = 0; at < n && !progresses;) {
      const dirent64* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      if (e->d_name[0] == '.' || strcmp(e->d_name, self) == 0)
        continue;
      char state = thread_state(e->d_name);
      progresses = state == 'R' || state == 'D';
    }
  }
  close(dir);
  return progresses;
}

[[noreturn]] void end_process(const char* message) {
  if (watchdog_hooks.close_message_boxes)
    watchdog_hooks.close_message_boxes();
  write_stderr("\n\n");
  write_stderr(message);
  write_stderr("\n");
  if (watchdog_hooks.log_line_if_free)
    watchdog_hooks.log_line_if_free(message);
  _exit(100);
}

void sleep_until(int64_t until_ns) {
  if (until_ns == 0) {
    while (sem_wait(&wake) != 0 && errno == EINTR) {
    }
    return;
  }
  timespec until = {time_t(until_ns / 1000000000), long(until_ns % 1000000000)};
  sem_clockwait(&wake, CLOCK_MONOTONIC, &until);
}

// Whether a running countdown has the rule `rule`: an idle rule (which looks at the
// process's threads) or a work rule (which reads the process's CPU time).
bool a_countdown_has(std::atomic<int64_t> CountdownState::*rule) {
  for (const CountdownState& c : countdowns)
    if (c.deadline.load() && (c.*rule).load())
      return true;
  return false;
}

void* watch(void*) {
  int64_t cpu = main_thread_cpu_ns(), last_work = monotonic_ns();
  for (;;) {
    int64_t now = monotonic_ns(), cpu_now = main_thread_cpu_ns();
    if (cpu_now - cpu > work_cpu_ns || (a_countdown_has(&CountdownState::idle_deadline) && a_thread_progresses()))
      last_work = now;
    cpu = cpu_now;
    bool main_waits = now - last_work >= idle_after_ns;
    int64_t process_cpu = a_countdown_has(&CountdownState::work_limit) ? process_cpu_ns() : 0;
    int64_t next = 0;  // when to look again; 0: at the next change
    for (int i = 0; i < countdown_count; i++) {
      CountdownState& c = countdowns[i];
      int64_t deadline = c.deadline.load();
      if (deadline == 0)
        continue;
      // Nobody will answer a box once the game was asked to quit: it closes now, and
      // whoever waits on it goes on to the orderly end. So does one shown afterwards
      // (the window system's library tries a second way when the first box failed).
      if (i == int(Countdown::quit) && watchdog_hooks.close_message_boxes)
        watchdog_hooks.close_message_boxes();
      int64_t idle_deadline = c.idle_deadline.load(), work_limit = c.work_limit.load();
      if (now >= deadline || (idle_deadline && now >= idle_deadline && main_waits) ||
          (work_limit && process_cpu >= work_limit))
        end_process(c.message.load());
      next = next ? std::min(next, deadline) : deadline;
      if (idle_deadline || work_limit)
        next = std::min(next, now + cpu_sample_ns);
    }
    sleep_until(next);
  }
  return nullptr;
}

}  // namespace

void start_watchdog() {
  if (started.load())
    return;
  main_thread = pthread_self();
  sem_init(&wake, 0, 0);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (pthread_create(&thread, &attr, watch, nullptr) == 0)
    started.store(true);
  pthread_attr_destroy(&attr);
}

void arm_watchdog(Countdown which, const char* message, int64_t limit_ms, int64_t idle_limit_ms,
                  int64_t work_limit_ms) {
  if (!started.load())
    return;
  CountdownState& c = countdowns[int(which)];
  int64_t now = monotonic_ns();
  c.message.store(message);
  c.idle_deadline.store(idle_limit_ms > 0 ? now + idle_limit_ms * ms : 0);
  c.work_limit.store(work_limit_ms > 0 ? process_cpu_ns() + work_limit_ms * ms : 0);
  c.deadline.store(now + limit_ms * ms);
  int saved = errno;
  sem_post(&wake);
  errno = saved;
}

void disarm_watchdog(Countdown which) {
  if (!started.load())
    return;
  countdowns[int(which)].deadline.store(0);
  int saved = errno;
  sem_post(&wake);
  errno = saved;
}
