#pragma once
// A virtual X display of its own for one test (Xvfb picks a free display number),
// keys sent to the windows on it through xdotool, and its windows listed by xwininfo.
#include <sys/types.h>

#include <functional>
#include <string>

class XvfbSession {
 public:
  // Starts Xvfb with one screen of the given size; ok() tells whether it came up,
  // error() why not.
  XvfbSession(int width, int height);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

  // Runs xdotool with these arguments on this display; its standard output.
  std::string xdotool(const std::string& args, int* status = nullptr) const;
  // The same for xwininfo, which also lists windows that xdotool cannot name.
  std::string xwininfo(const std::string& args, int* status = nullptr) const;
  // The same for xprop, which reads a window's properties (the frame a window manager
  // gives it, its maximised state).
  std::string xprop(const std::string& args, int* status = nullptr) const;

  // The window managers a desktop user may have. Weston is a Wayland compositor: it
  // shows its output in a window on this display and runs an X server of its own
  // (Xwayland) for X programs, whose windows it manages.
  // `none` leaves the display without one.
  enum class Manager { none, openbox, fluxbox, icewm, mutter, metacity, jwm, weston };
  static const char* name(Manager m);

  // Starts the manager on the display, with `home` as its home and configuration
  // folder, and waits until it manages windows; false (error() says why) when it
  // cannot. It ends with the session. Under Weston, display() is Xwayland's from then
  // on, where the game's window is; keys and the pointer still go through this display,
  // whose input Weston passes on to the window it has focused.
  bool startWindowManager(const std::string& home, Manager manager = Manager::openbox);

  // Runs xdotool for keys and the pointer: on the display whose input reaches the
  // game's window.
  std::string input(const std::string& args, int* status = nullptr) const;

  // Watches a property as the X server reports its changes (xprop -spy with these
  // arguments, "-root _NET_ACTIVE_WINDOW" say) until `done` holds for a line it prints,
  // the first being the value at the start; false when it did not within `timeout_ms`.
  bool watchProperty(const std::string& args, const std::function<bool(const std::string&)>& done,
                     int timeout_ms) const;

 private:
  std::string run(const std::string& display, const std::string& tool, const std::string& args, int* status) const;
  bool waitForManager(const std::string& what);

  int width_ = 0, height_ = 0;
  pid_t pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string display_;
  std::string input_display_;
  std::string runtime_;  // the manager's XDG_RUNTIME_DIR
  std::string error_;
};
