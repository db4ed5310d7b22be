#pragma once
// The game's executable run as a child of a test: a per-user folder of the test's
// choosing, headless or on an X display, its standard output and error collected in
// a file that the test reads while the game runs. A thread copies the output from its
// pipe to the file as it comes, so the game never waits on a full pipe, and wakes the
// waits of the test.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct GameLaunch {
  std::vector<std::string> args;  // after the program name
  std::string data_home;          // XDG_DATA_HOME of the game
  std::string game_dir;           // the folder of the executable; empty: the build's
  std::string display;            // the X display of the window; empty: headless
  std::vector<std::string> env;   // "NAME=value" settings, applied last; "NAME" alone unsets it
  std::string error_path;         // standard error to this file alone; empty: with the output
  uid_t user = 0;                 // run as this user (and group of the same number); 0: as the test
  std::string cwd;                // the folder it starts in; empty: the test's
};

class GameProcess {
 public:
  explicit GameProcess(const GameLaunch& launch);
  ~GameProcess();  // kills a game still running
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Waits until the output holds `text` (after `from`); its position, or npos on
  // timeout or when the game ended without it.
  size_t waitForOutput(const std::string& text, int timeout_ms, size_t from = 0);
  // Waits for the exit; the exit code, -signal when killed, or -1000 on timeout.
  int waitForExit(int timeout_ms);
  // Sends a signal to a game still running.
  void signal(int sig);
  // Stops the game where it is, as a game busy elsewhere reads no input: true once it
  // is stopped (false when it has ended). resume() lets it go on.
  bool pause();
  void resume();
  // Sends a signal and waits for the exit as waitForExit does.
  int signalAndWait(int sig, int timeout_ms);
  std::string output() const;

 private:
  bool reap();  // true once the game has ended
  // The output thread: copies the pipe to the file until the game has ended and all it
  // wrote is copied, or until stopped.
  void copyOutput();
  // What the pipe holds now, into the file; false once the output has ended.
  bool copyWaiting();
  // Waits until the output has changed since `seen` or the game's output is complete;
  // false at the deadline.
  bool waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  std::string out_path_;
  int exit_status_ = -1;
  bool exited_ = false;

  int output_ = -1;      // the read end of the game's output pipe
  int out_file_ = -1;    // the file it is copied to
  int exit_watch_ = -1;  // readable once the game has ended
  int stop_ = -1;        // readable when the output thread is to end
  std::thread copier_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t changes_ = 0;   // output copies so far
  bool complete_ = false;  // the game has ended and all it wrote is in the file
};
