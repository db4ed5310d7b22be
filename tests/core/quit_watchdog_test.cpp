// A quit signal the game cannot carry out: the watchdog ends it with exit code 100 and
// says so on standard error and in log.txt, where the log can be had without waiting,
// after what the log had begun on standard output; a main thread that works on towards
// the quit is not cut off, even past 10 s on the clock while it has a share of a
// processor. Each case is a child process that gets a real SIGTERM
// through the game's own handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "platform/debug/monotonic_clock.h"
#include "platform/debug/watchdog.h"
#include "platform/win32/quit_guard.h"
#include "platform/win32/sdl_glue.h"

namespace {

const char* const not_ended = "the game did not end after the quit request";

// As the game starts: the log open, the guard and the quit signals in place.
void start_child() {
  init_time();
  watchdog_hooks.close_message_boxes = quit_guard_close_boxes;
  watchdog_hooks.log_line_if_free = log_line_if_free;
  debug("child started");
  start_quit_guard();
  win32_install_quit_signals();
}

// A lock another thread takes and never lets go of.
void hold_for_good(const std::function<void()>& take) {
  std::atomic<bool> held{false};
  std::thread([&held, take] {
    take();
    held = true;
    for (;;)
      pause();
  }).detach();
  while (!held)
    std::this_thread::yield();
}

// Keeps the calling thread busy for `ns` on the clock.
void work_for(int64_t ns) {
  int64_t end = monotonic_ns() + ns;
  volatile uint64_t sum = 0;
  while (monotonic_ns() < end)
    for (int i = 0; i < 10000; i++)
      sum = sum + (uint64_t)i;
}

// ---- Children ----

// The main thread waits for good with a line of the log begun (as a script error's
// report begins its first line), which stays in standard output's buffer.
TEST(QuitWatchdogChild, MainThreadWaitsForGood) {
  CHILD_ONLY();
  start_child();
  static std::mutex lock;
  hold_for_good([] { lock.lock(); });
  kill(getpid(), SIGTERM);
  debug_("a line begun");
  lock.lock();
}

TEST(QuitWatchdogChild, MainThreadWaitsForTheLog) {
  CHILD_ONLY();
  start_child();
  hold_for_good([] { log_lock_for_report(); });
  kill(getpid(), SIGTERM);
  debug("this line waits for the log");
}

TEST(QuitWatchdogChild, MainThreadWorksOnTowardsTheQuit) {
  CHILD_ONLY();
  start_child();
  kill(getpid(), SIGTERM);
  // Three seconds of work, past the deadline of a main thread that waits.
  work_for(3000000000);
  debug("quit in order");
}

// The main thread waits on another that works on, for three seconds, past the deadline
// of a main thread that waits for what will not come.
TEST(QuitWatchdogChild, MainThreadWaitsOnAThreadThatWorks) {
  CHILD_ONLY();
  start_child();
  kill(getpid(), SIGTERM);
  std::thread worker([] { work_for(3000000000); });
  worker.join();
  debug("quit in order");
}

// The main thread works on for 12 s on the clock, past the 10 s of CPU time a game that
// works on has, with half a processor at most: the process and a busy one of its own
// share one processor, as a game shares the processors of a loaded machine.
TEST(QuitWatchdogChild, MainThreadWorksOnWithAShareOfAProcessor) {
  CHILD_ONLY();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);  // inherited by the threads and the fork
  if (fork() == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (volatile uint64_t spin = 0;; spin = spin + 1) {
    }
  }
  start_child();
  kill(getpid(), SIGTERM);
  work_for(12000000000);
  debug("quit in order");
}

// A countdown with a work rule: the main thread works without end, and the countdown
// ends it once the process has used 0.5 s of CPU time, long before its deadline.
TEST(QuitWatchdogChild, WorkWithoutEnd) {
  CHILD_ONLY();
  start_child();
  arm_watchdog(Countdown::quit, not_ended, 600000, 0, 500);
  for (volatile uint64_t spin = 0;; spin = spin + 1) {
  }
}

// ---- Tests ----

TEST(QuitWatchdog, AGameThatCannotQuitIsEndedAndSaysSo) {
  struct Case {
    const char* child;
    bool in_log;  // the log could be had
  } cases[] = {
      {"MainThreadWaitsForGood", true},
      {"MainThreadWaitsForTheLog", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    std::string home = fresh_folder("quit_watchdog");
    ChildResult r = run_child(std::string("QuitWatchdogChild.") + c.child, home, {}, 60000);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 100) << r.out << r.err;
    EXPECT_THAT(r.err, testing::HasSubstr(std::string("\n\n") + not_ended + "\n"));
    std::string log = read_file_text(home + "/TORVANE/log.txt");
    EXPECT_THAT(log, testing::HasSubstr("| child started\n"));
    if (c.in_log) {
      EXPECT_THAT(log, testing::HasSubstr(std::string("| ") + not_ended + "\n"));
      EXPECT_THAT(r.out, testing::EndsWith("a line begun")) << "what the log had begun on standard output";
      EXPECT_THAT(log, testing::HasSubstr("a line begun"));
    } else {
      EXPECT_THAT(log, testing::Not(testing::HasSubstr(not_ended)));
    }
  }
}

TEST(QuitWatchdog, WorkWithoutEndIsEndedByTheCpuTimeItUsed) {
  std::string home = fresh_folder("quit_watchdog_work");
  ChildResult r = run_child("QuitWatchdogChild.WorkWithoutEnd", home, {}, 60000);
  ASSERT_FALSE(r.timed_out) << "not ended by its work, long before its deadline";
  EXPECT_EQ(r.exit_code, 100) << r.out << r.err;
  EXPECT_THAT(r.err, testing::HasSubstr(std::string("\n\n") + not_ended + "\n"));
}

TEST(QuitWatchdog, AMainThreadThatWorksOnIsNotCutOff) {
  for (const char* child : {"MainThreadWorksOnTowardsTheQuit", "MainThreadWaitsOnAThreadThatWorks",
                            "MainThreadWorksOnWithAShareOfAProcessor"}) {
    SCOPED_TRACE(child);
    std::string home = fresh_folder("quit_watchdog_works");
    ChildResult r = run_child(std::string("QuitWatchdogChild.") + child, home, {}, 60000);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.err, testing::Not(testing::HasSubstr(not_ended)));
    EXPECT_THAT(read_file_text(home + "/TORVANE/log.txt"), testing::HasSubstr("| quit in order\n"));
  }
}

}  // namespace
