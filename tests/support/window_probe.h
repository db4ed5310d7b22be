#pragma once
// The game's window on a virtual X display as the window system has it: where its
// client area stands, its frame, its state and whether it is the active window; and
// Alt+Enter round trips checked against it. Shared by the real-window tests.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/window_events.h"
#include "tests/support/xvfb_session.h"

std::string describe(const Geometry& g);

class WindowProbe {
 public:
  WindowProbe(const XvfbSession& x, const std::string& window) : x_(x), window_(window) {}

  // The client area on the screen (counted through the manager's frame, as xwininfo
  // counts it).
  Geometry client() const;
  // The manager acts a moment after the game: the geometry is read again each time the
  // X server reports the window or its frame moved or resized, until it is what is
  // expected (its size alone when `where` is false), for up to twenty seconds; the last
  // reading otherwise.
  Geometry settlesAt(const Geometry& expected, bool where = true) const;
  // The geometry once the X server has reported no move or resize of the window or its
  // frame for a quarter of a second: nothing tells when a manager has made its last
  // move, where the test cannot say where the window is to end up.
  Geometry settled() const;

  // The window's _NET_WM_STATE as xprop prints it.
  std::string wmState() const;
  // Waits (up to twenty seconds) until the manager's state of the window is what
  // `expected` looks for.
  bool stateBecomes(const std::function<bool(const std::string&)>& expected) const;

  // The frame's thickness the manager announces (left, right, top, bottom); empty when
  // it announces none.
  std::vector<int> frameExtents() const;
  // The window has the manager's frame: no hints ask it away, and the manager put a
  // title bar around it (announced, or its frame window taller than the client).
  ::testing::AssertionResult framed() const;

  // Waits until the window is the active one (_NET_ACTIVE_WINDOW), as the manager
  // reports it, for up to `timeout_ms`.
  bool becomesActive(int timeout_ms = 30000) const;
  // Whether the manager names the window active now.
  bool isActive() const;
  // Whether the window has the X server's keyboard focus now.
  bool hasKeyboard() const;

  const std::string& id() const { return window_; }

 private:
  uint32_t idNumber() const;

  const XvfbSession& x_;
  std::string window_;
};

// Gives the game's window the keyboard as a player would under `manager`, and waits
// until the window system says it has it: under Weston's X server the manager
// activates a window as it maps it; other managers are asked to; without one the
// window takes the focus itself.
::testing::AssertionResult give_focus(const XvfbSession& x, XvfbSession::Manager manager, const std::string& window);

// Alt+Enter, and the game's own line that it has switched (after `*mark`, which moves
// past it).
::testing::AssertionResult switch_mode(const XvfbSession& x, GameProcess& game, bool to_fullscreen, size_t* mark);

// Alt+Enter round trips from a window: each time the window covers `whole_screen`, then
// comes back to `first` (to its size alone where the manager does not place windows at
// a program's request), and `back` checks what else each window must be.
struct RoundTrips {
  int trips = 3;
  Geometry whole_screen;
  Geometry first;
  bool places = true;
  std::function<void()> back;
  XvfbSession::Manager manager = XvfbSession::Manager::none;
};
void alt_enter_round_trips(const XvfbSession& x, GameProcess& game, const WindowProbe& window, const RoundTrips& r,
                           size_t* mark);
