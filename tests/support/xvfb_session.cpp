#include "xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/exit_watch.h"
#include "tests/support/file_growth.h"

extern char** environ;

namespace {

// How long an X server or a window manager may take to come up: on a cold, loaded
// machine (its program read from disk, many tests starting beside it) it takes tens of
// seconds, and only one that has not come up by then counts as one that cannot start.
constexpr long start_limit_ms = 60000;

long ms_since(std::chrono::steady_clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// Starts an X tool on `display`, its words split as a shell splits them (quotes, no
// command substitution), its output and errors into a pipe: no shell in between, as the
// tests look at their windows many times a second. The pipe's reading end, or -1.
int spawn_x_tool(const std::string& display, const std::string& command, pid_t* pid) {
  wordexp_t words;
  if (wordexp(command.c_str(), &words, WRDE_NOCMD) != 0)
    return -1;
  std::vector<std::string> env_text = {"DISPLAY=" + display};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "DISPLAY=", 8) != 0)
      env_text.push_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text)
    env.push_back(e.data());
  env.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    wordfree(&words);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  int spawned = posix_spawnp(pid, words.we_wordv[0], &actions, nullptr, words.we_wordv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  wordfree(&words);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  return out[0];
}

}  // namespace

XvfbSession::XvfbSession(int width, int height) : width_(width), height_(height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string displayfd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", displayfd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes the display number it took once it accepts clients.
  std::string number;
  auto start = std::chrono::steady_clock::now();
  while (ms_since(start) < start_limit_ms) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char c;
      ssize_t n = read(fds[0], &c, 1);
      if (n <= 0)
        break;
      if (c == '\n')
        break;
      number += c;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed" : "Xvfb exited at start";
      break;
    }
  }
  close(fds[0]);
  if (!number.empty())
    display_ = ":" + number;
  else if (error_.empty())
    error_ = "Xvfb did not report a display";
}

namespace {

// Asks a child (and its group, for a manager with helpers) to end, and kills it when it
// has not ended in 10 s: fluxbox can deadlock in its own handler of the request, taking
// Xlib's lock from within a call that held it.
void end_child(pid_t pid, bool group) {
  pid_t target = group ? -pid : pid;
  kill(target, SIGTERM);
  int watch = open_exit_watch(pid);
  if (watch < 0 || !wait_exit_watch(watch, 10000))
    kill(target, SIGKILL);
  if (watch >= 0)
    close(watch);
  waitpid(pid, nullptr, 0);
}

}  // namespace

XvfbSession::~XvfbSession() {
  if (wm_pid_ > 0)
    end_child(wm_pid_, true);
  if (pid_ > 0)
    end_child(pid_, false);
  if (!runtime_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_, ignored);
  }
}

std::string XvfbSession::xdotool(const std::string& args, int* status) const {
  return run(display_, "xdotool", args, status);
}

std::string XvfbSession::input(const std::string& args, int* status) const {
  return run(input_display_.empty() ? display_ : input_display_, "xdotool", args, status);
}

std::string XvfbSession::xwininfo(const std::string& args, int* status) const {
  return run(display_, "xwininfo", args, status);
}

std::string XvfbSession::xprop(const std::string& args, int* status) const {
  return run(display_, "xprop", args, status);
}

const char* XvfbSession::name(Manager m) {
  switch (m) {
    case Manager::none:
      return "no_manager";
    case Manager::openbox:
      return "openbox";
    case Manager::fluxbox:
      return "fluxbox";
    case Manager::icewm:
      return "icewm";
    case Manager::mutter:
      return "mutter";
    case Manager::metacity:
      return "metacity";
    case Manager::jwm:
      return "jwm";
    case Manager::weston:
      return "weston";
  }
  return "?";
}

bool XvfbSession::startWindowManager(const std::string& home, Manager manager) {
  if (manager == Manager::none)
    return true;
  // The runtime folder holds Weston's socket, whose path must be short.
  char runtime_template[] = "/tmp/torvane-wm-XXXXXX";
  if (!mkdtemp(runtime_template)) {
    error_ = "no runtime folder";
    return false;
  }
  runtime_ = runtime_template;
  std::string runtime = runtime_;
  std::string log = home + "/weston.log";
  std::string socket = "wayland-torvane";
  const char* what = name(manager);
  if (manager == Manager::openbox) {
    // Openbox's own configuration binds Print Screen (to a screenshot program), which
    // the game's screenshots need: this one binds no key.
    std::filesystem::create_directories(home + "/openbox");
    FILE* rc = fopen((home + "/openbox/rc.xml").c_str(), "w");
    if (rc) {
      fputs("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard/></openbox_config>\n",
            rc);
      fclose(rc);
    }
  }
  if (manager == Manager::fluxbox) {
    // Fluxbox runs a wallpaper setter at start, which finds none here and says so in a
    // window of its own, made active at a moment of its choosing: this overlay runs none.
    std::filesystem::create_directories(home + "/.fluxbox");
    FILE* overlay = fopen((home + "/.fluxbox/overlay").c_str(), "w");
    if (overlay) {
      fputs("background: unset\n", overlay);
      fclose(overlay);
    }
  }
  if (manager == Manager::jwm) {
    // Debian's configuration for jwm grabs keys the game needs: this one binds none.
    FILE* rc = fopen((home + "/.jwmrc").c_str(), "w");
    if (rc) {
      fputs("<?xml version=\"1.0\"?>\n<JWM><FocusModel>click</FocusModel></JWM>\n", rc);
      fclose(rc);
    }
  }
  wm_pid_ = fork();
  if (wm_pid_ == 0) {
    // A group of its own: mutter runs under a session bus and Weston starts helpers,
    // and all of them end with the session.
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    switch (manager) {
      case Manager::none:
        break;
      case Manager::openbox:
        execlp("openbox", "openbox", (char*)nullptr);
        break;
      case Manager::fluxbox:
        execlp("fluxbox", "fluxbox", (char*)nullptr);
        break;
      case Manager::icewm:
        execlp("icewm", "icewm", (char*)nullptr);
        break;
      case Manager::mutter:
        if (access("/usr/bin/mutter", X_OK) != 0)
          _exit(127);
        execlp("dbus-run-session", "dbus-run-session", "--", "mutter", "--x11", "--replace", (char*)nullptr);
        break;
      case Manager::metacity:
        execlp("metacity", "metacity", (char*)nullptr);
        break;
      case Manager::jwm:
        execlp("jwm", "jwm", (char*)nullptr);
        break;
      case Manager::weston: {
        std::string log_option = "--log=" + log, socket_option = "--socket=" + socket;
        std::string size = std::to_string(width_), height = std::to_string(height_);
        std::string width_option = "--width=" + size, height_option = "--height=" + height;
        execlp("weston", "weston", "--backend=x11-backend.so", "--xwayland", "--idle-time=0", width_option.c_str(),
               height_option.c_str(), log_option.c_str(), socket_option.c_str(), (char*)nullptr);
        break;
      }
    }
    _exit(127);
  }
  setpgid(wm_pid_, wm_pid_);
  if (manager != Manager::weston)
    return waitForManager(what);
  // Weston names the display of its X server in its log once that server listens.
  auto start = std::chrono::steady_clock::now();
  std::string xwayland;
  FileWatch log_written(log);
  while (xwayland.empty() && ms_since(start) < start_limit_ms) {
    int status;
    if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
      wm_pid_ = -1;
      error_ = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "weston is not installed" : "weston exited at start";
      return false;
    }
    FILE* f = fopen(log.c_str(), "r");
    char line[512];
    while (f && fgets(line, sizeof(line), f)) {
      const char* said = "xserver listening on display ";
      const char* at = strstr(line, said);
      if (at) {
        at += strlen(said);
        xwayland.assign(at, strcspn(at, " \n"));
      }
    }
    if (f)
      fclose(f);
    // Woken by Weston's next write to its log; a Weston that exits instead is seen
    // within a second.
    if (xwayland.empty())
      log_written.wait(std::chrono::milliseconds(std::min<long>(1000, start_limit_ms - ms_since(start))));
  }
  if (xwayland.empty()) {
    error_ = "weston started no X server";
    return false;
  }
  input_display_ = display_;
  display_ = xwayland;
  return waitForManager(what);
}

// A window manager names itself on the root window once it has taken over.
bool XvfbSession::waitForManager(const std::string& what) {
  auto start = std::chrono::steady_clock::now();
  while (ms_since(start) < start_limit_ms) {
    int status;
    if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
      wm_pid_ = -1;
      error_ = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? what + std::string(" is not installed")
                                                                : what + std::string(" exited at start");
      return false;
    }
    // Woken by the property's change; a manager that exits instead is seen within a second.
    auto names_itself = [](const std::string& line) { return line.find("window id #") != std::string::npos; };
    if (watchProperty("-root _NET_SUPPORTING_WM_CHECK", names_itself, 1000))
      return true;
  }
  error_ = what + std::string(" did not take over the display");
  return false;
}

bool XvfbSession::watchProperty(const std::string& args, const std::function<bool(const std::string&)>& done,
                                int timeout_ms) const {
  pid_t pid = 0;
  int out = spawn_x_tool(display_, "xprop -spy " + args, &pid);
  if (out < 0)
    return false;
  auto start = std::chrono::steady_clock::now();
  std::string pending;
  bool seen = false;
  while (!seen) {
    long left = timeout_ms - ms_since(start);
    pollfd p{out, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)left) <= 0)
      break;
    char buf[512];
    ssize_t n = read(out, buf, sizeof(buf));
    if (n <= 0)
      break;  // xprop ended: the window is gone
    pending.append(buf, (size_t)n);
    for (size_t end; !seen && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      seen = done(pending.substr(0, end));
  }
  close(out);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return seen;
}

std::string XvfbSession::run(const std::string& display, const std::string& tool, const std::string& args,
                             int* status) const {
  pid_t pid = 0;
  int out = spawn_x_tool(display, tool + " " + args, &pid);
  if (out < 0) {
    if (status)
      *status = -1;
    return std::string();
  }
  // A tool that hangs (xdotool waiting for a window that never shows) is ended after 30 s.
  const long limit_ms = 30000;
  auto start = std::chrono::steady_clock::now();
  std::string text;
  bool timed_out = false;
  for (;;) {
    long left = limit_ms - ms_since(start);
    pollfd p{out, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)left) == 0) {
      timed_out = true;
      break;
    }
    char buf[512];
    ssize_t n = read(out, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    text.append(buf, (size_t)n);
  }
  close(out);
  if (timed_out)
    kill(pid, SIGKILL);
  int rc = 0;
  while (waitpid(pid, &rc, 0) < 0 && errno == EINTR) {
  }
  if (status)
    *status = timed_out ? 124 : WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return text;
}
