#pragma once
// The game's window as the X server reports it to a connection of the test's own, so
// that the test acts at a moment of the window's life (framed by the manager, mapped,
// shown, at a place) as the server tells of it, not after a guessed while; and the
// player's minimise and return, asked of the manager as a task bar asks them.
#include <functional>
#include <string>

#include "tests/support/window_probe.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class WindowWatch {
 public:
  explicit WindowWatch(const std::string& display);
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Waits until a top-level window named `name` exists and watches it from then on.
  bool findWindow(const std::string& name, int timeout_ms);

  // Reads what the server has reported until `done` holds (asked at once and after each
  // report); false when it did not within `timeout_ms`.
  bool waitUntil(const std::function<bool()>& done, int timeout_ms);

  // What the reports said so far.
  bool mapped() const { return mapped_; }
  // The game asked the manager to make its window active (the last step of showing it).
  bool activationAsked() const { return activation_asked_; }
  Geometry client() const { return client_; }  // the client area on the screen
  // The highest the window's top (its frame's, where it has one) stood on the screen
  // in any report since the watch began: below 0, its title bar was off the screen.
  int topmost() const { return topmost_; }
  bool minimised() const;  // iconic, as the manager says
  // Named active by the manager. The keyboard focus does not count: the game sets it on
  // its window itself, while the manager may still be framing and placing the window.
  bool active() const;

  // The usable area the manager announces (the whole screen when it announces none).
  Geometry workArea() const;

  // Asks the window's program whether it still reads its events, as a manager does,
  // and waits for the answer: it has read every report before the question by then.
  bool pingAnswered(int timeout_ms);

  // The player's acts through a task bar: the window minimised; activated, which
  // brings it back.
  void minimise();
  void activate();

 private:
  void watch(unsigned long window);
  void handle(const void* event);
  void readClient();
  void askManager(XEvent& message);
  unsigned long topLevelOf(unsigned long window) const;
  std::string nameOf(unsigned long window) const;

  Display* display_ = nullptr;
  std::string wanted_;  // the name of the window to watch
  unsigned long root_ = 0, window_ = 0, frame_ = 0;
  bool mapped_ = false;
  bool activation_asked_ = false;
  long pings_ = 0, pongs_ = 0;
  Geometry client_;
  int topmost_ = 1 << 30;
};
