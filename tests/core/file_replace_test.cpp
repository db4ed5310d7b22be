// Files put in place through a temporary of the process's own: whatever stands at the
// target is replaced, never written through or waited on; what stands at a name the
// helper would take is left alone; a failure leaves the old file and no temporary; and
// two processes replacing one file at once each put a whole file in place.
#include "engine/core/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "tests/support/file_kind.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Children ----

// With the helper's first names taken by what someone left there: a FIFO, a link to
// another file, a dangling link and a file. The child's own count of temporaries starts
// at 1, so these are the names it would take first.
TEST(FileReplaceChild, NamesTakenByOthers) {
  CHILD_ONLY();
  std::string dir = getenv("FOLDER");
  std::string target = dir + "/settings.cfg";
  std::string own = target + "." + std::to_string(getpid()) + "-";
  ASSERT_EQ(mkfifo((own + "1.tmp").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (own + "2.tmp").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nowhere").c_str(), (own + "3.tmp").c_str()), 0);
  write_file(own + "4.tmp", "left here");
  const std::string text = "new settings\n";
  ASSERT_TRUE(replace_file(target.c_str(), text.data(), text.size())) << strerror(errno);
  int fd = create_file_in_place((dir + "/log.txt").c_str());
  ASSERT_GE(fd, 0) << strerror(errno);
  close(fd);
}

// ---- Tests ----

TEST(FileReplace, WhateverStandsAtTheTargetIsReplacedNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& target, const std::string& victim)> place;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"an older file", [](const std::string& target, const std::string&) { write_file(target, "old contents"); }},
      {"a FIFO", [](const std::string& target, const std::string&) { mkfifo(target.c_str(), 0644); }},
      {"a link to another file",
       [](const std::string& target, const std::string& victim) { symlink(victim.c_str(), target.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = fresh_folder("replace_target");
    std::string target = dir + "/game.prof", victim = dir + "/victim";
    write_file(victim, "not to be touched");
    c.place(target, victim);
    const std::string text = "whole new contents";
    ASSERT_TRUE(replace_file(target.c_str(), text.data(), text.size())) << strerror(errno);
    EXPECT_TRUE(is_regular_file(target));
    EXPECT_EQ(read_file_text(target), text);
    EXPECT_EQ(read_file_text(victim), "not to be touched");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"game.prof", "victim"})) << "no temporary left";

    // A file that grows as the program runs is put in place the same way.
    std::string log = dir + "/log.txt";
    c.place(log, victim);
    int fd = create_file_in_place(log.c_str());
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "line\n", 5), 5);
    close(fd);
    EXPECT_TRUE(is_regular_file(log));
    EXPECT_EQ(read_file_text(log), "line\n");
    EXPECT_EQ(read_file_text(victim), "not to be touched");
  }
}

TEST(FileReplace, NamesTakenByOthersAreLeftAlone) {
  std::string dir = fresh_folder("replace_taken");
  write_file(dir + "/victim", "not to be touched");
  ChildResult r = run_child("FileReplaceChild.NamesTakenByOthers", dir, {"FOLDER=" + dir}, 60000);
  ASSERT_FALSE(r.timed_out) << "the child waited on a FIFO";
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read_file_text(dir + "/settings.cfg"), "new settings\n");
  EXPECT_EQ(read_file_text(dir + "/victim"), "not to be touched");
  EXPECT_TRUE(is_regular_file(dir + "/log.txt"));
  std::vector<std::string> others;
  int fifos = 0, links = 0, files = 0;
  for (const std::string& name : names_in(dir)) {
    std::string path = dir + "/" + name;
    if (name.find(".tmp") == std::string::npos) {
      others.push_back(name);
      continue;
    }
    fifos += is_fifo(path);
    links += fs::is_symlink(path);
    files += is_regular_file(path) && read_file_text(path) == "left here";
  }
  EXPECT_EQ(fifos, 1);
  EXPECT_EQ(links, 2);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(fifos + links + files, 4) << "nothing but what was left there";
  EXPECT_EQ(others, (std::vector<std::string>{"child.err", "child.out", "log.txt", "settings.cfg", "victim"}));
}

TEST(FileReplace, AFailureLeavesTheOldFileAndNoTemporary) {
  std::string dir = fresh_folder("replace_fails");
  const std::string text = "new";
  // No folder to put the file in.
  errno = 0;
  EXPECT_FALSE(replace_file((dir + "/missing/settings.cfg").c_str(), text.data(), text.size()));
  EXPECT_EQ(errno, ENOENT);
  // A folder stands at the name: the rename is refused.
  fs::create_directories(dir + "/cache/entry");
  errno = 0;
  EXPECT_FALSE(replace_file((dir + "/cache/entry").c_str(), text.data(), text.size()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(names_in(dir + "/cache"), std::vector<std::string>{"entry"}) << "no temporary left";
  EXPECT_LT(create_file_in_place((dir + "/cache/entry").c_str()), 0);
  EXPECT_EQ(names_in(dir + "/cache"), std::vector<std::string>{"entry"}) << "no temporary left";
}

TEST(FileReplace, TwoProcessesReplacingOneFileEachPutAWholeFileInPlace) {
  std::string dir = fresh_folder("replace_two");
  std::string target = dir + "/settings.cfg";
  const size_t size = 256 * 1024;
  write_file(target, std::string(size, 'a'));
  // Two writers at once, each of its own byte, while this process reads the file.
  std::vector<pid_t> writers;
  for (char byte : {'b', 'c'}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string bytes(size, byte);
      for (int i = 0; i < 40; i++)
        if (!replace_file(target.c_str(), bytes.data(), bytes.size()))
          _exit(1);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  int reads = 0, torn = 0, failed = 0, running = (int)writers.size();
  while (running > 0) {
    std::string text = read_file_text(target);
    reads++;
    torn += text.size() != size || std::count(text.begin(), text.end(), text[0]) != (long)size;
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        pid = 0;
        running--;
      }
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads, some found a file half written or of two writers";
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.cfg"}) << "no temporary left";
}

}  // namespace
