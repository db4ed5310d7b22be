// The log: the stamped line, the file's first line, rotation to at most five
// files, a log that cannot be opened, the developer history and whole lines
// under concurrent writers. Each case writes its log in a fresh child process.
#include "engine/core/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "child_process.h"
#include "engine/core/utils.h"
#include "temp_folder.h"
#include "tests/support/file_kind.h"
#include "tests/support/full_disk.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// "%7.2f| " then the message.
const std::regex stamped_line(R"( {0,3}[0-9]+\.[0-9]{2}\| (.*))");

std::string log_folder(const std::string& home) {
  return home + "/TORVANE/";
}

std::vector<std::string> log_files(const std::string& home) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(log_folder(home)))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Children ----

TEST(LogChild, WriteLines) {
  CHILD_ONLY();
  init_time();
  use_dev_tools = getenv("DEV_TOOLS") != nullptr;
  const char* run = getenv("RUN");
  debug("x=%d", 3);
  debug("%s %d %s", "str", 42, run ? run : "-");
}

TEST(LogChild, SingleLogFile) {
  CHILD_ONLY();
  num_debug_log_files = 1;
  debug("single");
}

TEST(LogChild, LinesWithLogFiles) {
  CHILD_ONLY();
  num_debug_log_files = atoi(getenv("LOG_FILES"));
  debug("started");
}

// Every name the log's temporary could take is taken (by files someone left there).
TEST(LogChild, EveryNameTaken) {
  CHILD_ONLY();
  std::string own = log_folder(getenv("XDG_DATA_HOME")) + "log.txt." + std::to_string(getpid()) + "-";
  fs::create_directories(log_folder(getenv("XDG_DATA_HOME")));
  for (int n = 1; n <= 100; n++)
    write_file(own + std::to_string(n) + ".tmp", "taken");
  debug("started");
}

TEST(LogChild, OpenFails) {
  CHILD_ONLY();
  // No descriptor left: the renames work, the new log cannot be opened.
  struct rlimit old_limit, limit = {3, 0};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  limit.rlim_max = old_limit.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  debug("first");
  debug("second");
  debug("third");
  setrlimit(RLIMIT_NOFILE, &old_limit);
}

TEST(LogChild, PartialThenLine) {
  CHILD_ONLY();
  debug_("abc");
  debug("msg");
}

TEST(LogChild, History) {
  CHILD_ONLY();
  DynArray<int> starts;
  DynArray<char> text;
  debug("before dev tools");
  copy_debug_history(starts, text);
  EXPECT_TRUE(starts.isEmpty());
  EXPECT_TRUE(text.isEmpty());

  use_dev_tools = true;
  for (int i = 0; i < 6000; i++)
    debug("line %d", i);
  copy_debug_history(starts, text);
  ASSERT_EQ(starts.size(), 5001);
  EXPECT_EQ(starts[0], 0);
  std::string all(text.data, (size_t)text.size());
  std::string first = all.substr(0, (size_t)starts[1]);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, std::regex(R"( {0,3}[0-9]+\.[0-9]{2}\| line 999\n)"))) << first;
  EXPECT_THAT(all, testing::EndsWith("| line 5999\n"));
  for (int i = 1; i < starts.size(); i++)
    EXPECT_EQ(all[(size_t)starts[i] - 1], '\n');
}

TEST(LogChild, ConcurrentLines) {
  CHILD_ONLY();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 300; i++)
        debug("thread %d line %d with some words to make it longer", t, i);
    });
  for (auto& th : threads)
    th.join();
}

// ---- Tests ----

TEST(Log, FirstRunWritesPathLineAndStampedLines) {
  std::string home = fresh_folder("first_run");
  ChildResult r = run_child("LogChild.WriteLines", home, {"DEV_TOOLS=1"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> lines = read_lines(log_folder(home) + "log.txt");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Log file path: " + log_folder(home) + "log.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, stamped_line)) << lines[1];
  EXPECT_EQ(m[1], "x=3");
  // The stamp is seven characters wide, then "| ".
  EXPECT_EQ(lines[1].substr(7, 2), "| ");
  EXPECT_LT(std::stod(lines[1].substr(0, 7)), 30.0);
  // The same argument list is formatted for every destination.
  ASSERT_TRUE(std::regex_match(lines[2], m, stamped_line));
  EXPECT_EQ(m[1], "str 42 -");
  EXPECT_THAT(r.out, testing::HasSubstr("| x=3\n"));
  EXPECT_THAT(r.out, testing::HasSubstr("| str 42 -\n"));
}

TEST(Log, RotationKeepsTheLastFiveRuns) {
  std::string home = fresh_folder("rotation");
  for (int run = 1; run <= 6; run++) {
    ChildResult r = run_child("LogChild.WriteLines", home, {"RUN=run" + std::to_string(run)});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  fs::remove(home + "/child.out");
  EXPECT_THAT(log_files(home), testing::ElementsAre("log.txt", "log01.txt", "log02.txt", "log03.txt", "log04.txt"));
  const char* names[] = {"log.txt", "log01.txt", "log02.txt", "log03.txt", "log04.txt"};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(names[i]);
    std::string text = read_file_text(log_folder(home) + names[i]);
    EXPECT_THAT(text, testing::HasSubstr("| str 42 run" + std::to_string(6 - i) + "\n"));
    // Each file is the log of one run.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("run" + std::to_string(5 - i) + "\n")));
  }
}

TEST(Log, SingleLogFileIsTruncatedAndNothingRenamed) {
  std::string home = fresh_folder("single");
  fs::create_directories(log_folder(home));
  std::ofstream(log_folder(home) + "log.txt") << "old log\n";
  std::ofstream(log_folder(home) + "log00.txt") << "stray\n";
  ChildResult r = run_child("LogChild.SingleLogFile", home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(log_files(home), testing::ElementsAre("log.txt"));
  std::string text = read_file_text(log_folder(home) + "log.txt");
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("old log")));
  EXPECT_THAT(text, testing::HasSubstr("| single\n"));
}

// Whatever someone left at log.txt (a FIFO, which an open would wait on for a writer; a
// link to another file) is replaced by the new log, never opened, nor moved along as an
// older log.
TEST(Log, WhatStandsAtTheLogIsReplacedNeverOpened) {
  struct Case {
    const char* name;
    int log_files;
    bool link;                // a link to another file, else a FIFO
    bool folders_at_older;    // the rotation cannot move log.txt: folders at log01..log04
    std::vector<std::string> files;  // afterwards
  } cases[] = {
      {"FIFO, one log file", 1, false, false, {"log.txt"}},
      {"FIFO, rotation", 5, false, false, {"log.txt"}},
      {"FIFO the rotation cannot move", 5, false, true,
       {"log.txt", "log01.txt", "log02.txt", "log03.txt", "log04.txt"}},
      {"link, one log file", 1, true, false, {"log.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_folder("log_in_place");
    fs::create_directories(log_folder(home));
    std::string log = log_folder(home) + "log.txt", victim = home + "/victim";
    write_file(victim, "not a log");
    if (c.link)
      fs::create_symlink(victim, log);
    else
      ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    for (int i = 1; c.folders_at_older && i <= 4; i++)
      fs::create_directories(log_folder(home) + "log0" + std::to_string(i) + ".txt/kept");
    ChildResult r = run_child("LogChild.LinesWithLogFiles", home, {"LOG_FILES=" + std::to_string(c.log_files)}, 60000);
    ASSERT_FALSE(r.timed_out) << "the log waited on the FIFO";
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(log_files(home), testing::ElementsAreArray(c.files));
    EXPECT_TRUE(is_regular_file(log));
    EXPECT_THAT(read_file_text(log), testing::HasSubstr("| started\n"));
    EXPECT_EQ(read_file_text(victim), "not a log");
  }
}

// The rotation moves regular files alone: whatever else stands at a log's name (a
// folder, a FIFO, a link) stays where it is, and a log is never moved onto it.
TEST(Log, RotationMovesRegularFilesAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> folders, logs;  // before: folders at these names, logs "<name>" in the others
    std::vector<std::string> after;         // "name=old contents", "name/" for a folder, "name=" for the new log
  } cases[] = {
      {"a folder at log04.txt", {"log04.txt"}, {"log.txt", "log01.txt", "log02.txt", "log03.txt"},
       {"log.txt=", "log01.txt=log.txt", "log02.txt=log01.txt", "log03.txt=log02.txt", "log04.txt/"}},
      {"a folder at log01.txt", {"log01.txt"}, {"log.txt", "log02.txt"},
       {"log.txt=", "log01.txt/", "log03.txt=log02.txt"}},
      {"a folder at log.txt", {"log.txt"}, {"log01.txt"}, {"log.txt/", "log02.txt=log01.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_folder("rotation_kinds");
    for (const std::string& name : c.folders)
      fs::create_directories(log_folder(home) + name);
    for (const std::string& name : c.logs)
      write_file(log_folder(home) + name, name);
    ChildResult r = run_child("LogChild.LinesWithLogFiles", home, {"LOG_FILES=5"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> after;
    for (const std::string& name : log_files(home)) {
      std::string path = log_folder(home) + name;
      if (fs::is_directory(fs::symlink_status(path)))
        after.push_back(name + "/");
      else if (read_file_text(path).find("| started\n") != std::string::npos)
        after.push_back(name + "=");
      else
        after.push_back(name + "=" + read_file_text(path));
    }
    EXPECT_EQ(after, c.after);
  }
}

// A log file that cannot be made is said on standard error, once; the lines still go to
// standard output.
TEST(Log, ALogThatCannotBeMadeIsSaidOnStandardError) {
  struct Case {
    const char* name;
    const char* child;
    std::function<void(const std::string& folder)> place;
    std::string reason;
  } cases[] = {
      {"every name taken", "LogChild.EveryNameTaken", [](const std::string&) {}, strerror(EEXIST)},
      {"a folder at log.txt", "LogChild.LinesWithLogFiles",
       [](const std::string& folder) { fs::create_directories(folder + "log.txt/kept"); }, strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_folder("log_not_made");
    fs::create_directories(log_folder(home));
    c.place(log_folder(home));
    ChildResult r = run_child(c.child, home, {"LOG_FILES=5"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string said = "can't make the log file '" + log_folder(home) + "log.txt' (" + c.reason +
                       "): the log goes to standard output alone\n";
    EXPECT_THAT(r.err, testing::HasSubstr(said));
    EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << "said once";
    EXPECT_THAT(r.out, testing::HasSubstr("| started\n"));
  }
}

// A log file on a full disk takes no line: that is said once on standard error, and
// standard output has every line.
TEST(Log, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
  std::string home = fresh_folder("log_disk_full");
  FullDisk disk(log_folder(home));
  if (!disk.problem().empty())
    GTEST_SKIP() << disk.problem();
  ASSERT_TRUE(disk.fill());
  ChildResult r = run_child("LogChild.WriteLines", home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string said = "can't write the log file '" + log_folder(home) + "log.txt' (" + strerror(ENOSPC) +
                     "): lines are missing from it\n";
  EXPECT_THAT(r.err, testing::HasSubstr(said));
  EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << "said once";
  EXPECT_THAT(r.out, testing::HasSubstr("| x=3\n"));
  EXPECT_THAT(r.out, testing::HasSubstr("| str 42 -\n"));
  EXPECT_EQ(read_file_text(log_folder(home) + "log.txt"), "");
}

TEST(Log, FailedOpenRotatesOnceAndLogsToStandardOutput) {
  std::string home = fresh_folder("open_fails");
  fs::create_directories(log_folder(home));
  std::ofstream(log_folder(home) + "log.txt") << "A\n";
  std::ofstream(log_folder(home) + "log01.txt") << "B\n";
  std::ofstream(log_folder(home) + "log02.txt") << "C\n";
  ChildResult r = run_child("LogChild.OpenFails", home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // One shift along the names, not one per line written.
  EXPECT_THAT(log_files(home), testing::ElementsAre("log01.txt", "log02.txt", "log03.txt"));
  EXPECT_EQ(read_file_text(log_folder(home) + "log01.txt"), "A\n");
  EXPECT_EQ(read_file_text(log_folder(home) + "log02.txt"), "B\n");
  EXPECT_EQ(read_file_text(log_folder(home) + "log03.txt"), "C\n");
  EXPECT_THAT(r.out, testing::HasSubstr("| first\n"));
  EXPECT_THAT(r.out, testing::HasSubstr("| third\n"));
}

TEST(Log, PartialTextJoinsTheNextLine) {
  std::string home = fresh_folder("partial");
  ChildResult r = run_child("LogChild.PartialThenLine", home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> lines = read_lines(log_folder(home) + "log.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(abc {0,3}[0-9]+\.[0-9]{2}\| msg)"))) << lines[1];
}

TEST(Log, HistoryKeepsTheLastLines) {
  std::string home = fresh_folder("history");
  ChildResult r = run_child("LogChild.History", home);
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
}

TEST(Log, ConcurrentWritersKeepLinesWhole) {
  std::string home = fresh_folder("concurrent");
  ChildResult r = run_child("LogChild.ConcurrentLines", home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = read_lines(log_folder(home) + "log.txt");
  ASSERT_EQ(lines.size(), 1u + 4 * 300);
  const std::regex whole(R"( {0,3}[0-9]+\.[0-9]{2}\| thread [0-3] line [0-9]+ with some words to make it longer)");
  for (size_t i = 1; i < lines.size(); i++)
    ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

// The system call the thread `tid` of this process is blocked in; -1 while it runs.
long blocked_system_call(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return in >> number ? number : -1;
}

TEST(Log, ReportSleepsInTheLockUntilAnotherThreadFreesIt) {
  // The report waits for the lock in the lock itself, woken when it is freed, rather
  // than in naps between tries.
  std::promise<void> release;
  std::atomic<bool> held{false};
  std::thread holder([&] {
    held = log_lock_for_report();
    release.get_future().wait();
    if (held)
      log_unlock_for_report();
  });
  bool holding = wait_until([&] { return held.load(); });

  std::atomic<pid_t> waiter_tid{0};
  std::atomic<bool> taken{false}, waiter_done{false};
  std::thread waiter;
  long call = -1;  // the first system call the waiting report is found asleep in
  if (holding) {
    waiter = std::thread([&] {
      waiter_tid = gettid();
      taken = log_lock_for_report();
      if (taken)
        log_unlock_for_report();
      waiter_done = true;
    });
    wait_until([&] { return waiter_tid != 0; });
    wait_until([&] { return (call = blocked_system_call(waiter_tid)) >= 0 || waiter_done; });
  }
  release.set_value();
  holder.join();
  if (waiter.joinable())
    waiter.join();

  ASSERT_TRUE(holding) << "the first report never took the lock";
  EXPECT_EQ(call, SYS_futex) << "the waiting report sleeps in system call " << call << ", not in the lock";
  EXPECT_TRUE(taken) << "the lock, once freed, goes to the waiting report";
}

}  // namespace
