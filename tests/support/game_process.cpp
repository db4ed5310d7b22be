#include "game_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/exit_watch.h"
#include "tests/support/file_text.h"
#include "tests/support/test_env.h"

namespace {

// The output goes beside the test's own files: the game's per-user folder may be
// one that cannot be written.
std::string next_output_path() {
  static int runs = 0;
  return test_env::data_home() + "/game-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".out";
}

// In the child, before exec.
void set_child_environment(const GameLaunch& launch) {
  if (launch.display.empty()) {
    setenv("TORVANE_HEADLESS", "1", 1);
  } else {
    unsetenv("TORVANE_HEADLESS");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", launch.display.c_str(), 1);
    // The X and GL libraries keep allocations for the process's life (and a failed
    // X start leaves some behind); the leak checker looks at the engine in the
    // headless runs.
    setenv("ASAN_OPTIONS", "detect_leaks=0:allocator_may_return_null=1", 1);
  }
  setenv("XDG_DATA_HOME", launch.data_home.c_str(), 1);
  for (const std::string& e : launch.env)
    putenv(strdup(e.c_str()));
}

void write_all(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, (size_t)size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    data += n;
    size -= n;
  }
}

}  // namespace

GameProcess::GameProcess(const GameLaunch& launch) : out_path_(next_output_path()) {
  std::string exe = (launch.game_dir.empty() ? test_env::bin_dir() : launch.game_dir) + "/torvane";
  int pipe_ends[2] = {-1, -1};
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    perror("game output pipe");
  out_file_ = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipe_ends[1], 1);
    dup2(launch.error_path.empty() ? pipe_ends[1] : open(launch.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
         2);
    set_child_environment(launch);
    if (launch.user && (setgroups(0, nullptr) != 0 || setgid(launch.user) != 0 || setuid(launch.user) != 0))
      _exit(126);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
      _exit(125);
    std::vector<char*> argv{(char*)exe.c_str()};
    for (const std::string& a : launch.args)
      argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  output_ = pipe_ends[0];
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  exit_watch_ = pid_ > 0 ? open_exit_watch(pid_) : -1;
  stop_ = eventfd(0, EFD_CLOEXEC);
  copier_ = std::thread([this] { copyOutput(); });
}

GameProcess::~GameProcess() {
  if (pid_ > 0 && !reap()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Something the game started may still hold the pipe open: the copy ends here.
  uint64_t one = 1;
  if (write(stop_, &one, sizeof(one)) != sizeof(one))
    perror("stopping the game's output copy");
  copier_.join();
  for (int fd : {stop_, exit_watch_, output_, out_file_})
    if (fd >= 0)
      close(fd);
}

bool GameProcess::reap() {
  int status;
  if (!exited_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    exit_status_ = status;
  }
  return exited_;
}

bool GameProcess::copyWaiting() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(output_, buffer, sizeof(buffer));
    if (n > 0)
      write_all(out_file_, buffer, n);
    else if (n == 0 || errno != EINTR)
      return n != 0;  // 0: the output has ended; otherwise nothing is waiting now
  }
}

void GameProcess::copyOutput() {
  bool ended = false, closed = false;
  while (!(ended && closed)) {
    struct pollfd fds[3] = {
        {stop_, POLLIN, 0}, {closed ? -1 : output_, POLLIN, 0}, {ended ? -1 : exit_watch_, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      perror("waiting on the game's output");
      return;
    }
    if (fds[0].revents)
      return;
    if (fds[1].revents)
      closed = !copyWaiting();
    // Once the game has ended, all it wrote is in the pipe: copied now, the file is whole.
    if (fds[2].revents) {
      closed = !copyWaiting() || closed;
      ended = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changes_++;
      complete_ = ended;
    }
    changed_.notify_all();
  }
}

bool GameProcess::waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return changes_ != seen || complete_; });
}

std::string GameProcess::output() const { return read_file_text(out_path_); }

size_t GameProcess::waitForOutput(const std::string& text, int timeout_ms, size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t start = from;
  for (;;) {
    uint64_t seen;
    bool ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = changes_;
      ended = complete_;
    }
    std::string tail = read_file_text(out_path_, start);
    size_t at = tail.find(text);
    if (at != std::string::npos)
      return start + at;
    // The next look starts where the text could still begin.
    if (tail.size() >= text.size())
      start += tail.size() - text.size() + 1;
    if (ended || !waitForChange(seen, deadline))
      return std::string::npos;
  }
}

int GameProcess::waitForExit(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return complete_; }))
    return -1000;
  lock.unlock();
  reap();
  return WIFEXITED(exit_status_) ? WEXITSTATUS(exit_status_) : -WTERMSIG(exit_status_);
}

void GameProcess::signal(int sig) {
  if (pid_ > 0 && !reap())
    kill(pid_, sig);
}

bool GameProcess::pause() {
  if (pid_ <= 0 || reap() || kill(pid_, SIGSTOP) != 0)
    return false;
  // The stop as the child's state change, left in place for the reaping; an end comes
  // through too, so that this never waits for a stop that cannot come.
  siginfo_t info{};
  while (waitid(P_PID, (id_t)pid_, &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    if (errno != EINTR)
      return false;
  return info.si_code == CLD_STOPPED;
}

void GameProcess::resume() { signal(SIGCONT); }

int GameProcess::signalAndWait(int sig, int timeout_ms) {
  signal(sig);
  return waitForExit(timeout_ms);
}
