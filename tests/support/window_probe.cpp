#include "tests/support/window_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// The value after `name` in a tool's output; -1 when it has none.
int value_after(const std::string& out, const char* name) {
  size_t at = out.find(name);
  return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(name));
}

// The numbers after '=' in a line of xprop ("NAME(TYPE) = 0x2, 0x0, ..."), as many as
// there are up to `count`.
std::vector<long> xprop_numbers(const std::string& line, int count) {
  std::vector<long> numbers;
  size_t at = line.find('=');
  if (at == std::string::npos)
    return numbers;
  const char* p = line.c_str() + at + 1;
  for (int i = 0; i < count; i++) {
    char* end = nullptr;
    long n = strtol(p, &end, 0);
    if (end == p)
      break;
    numbers.push_back(n);
    p = end;
    while (*p == ',' || *p == ' ')
      p++;
  }
  return numbers;
}

}  // namespace

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
         std::to_string(g.y);
}

uint32_t WindowProbe::idNumber() const { return (uint32_t)strtoul(window_.c_str(), nullptr, 0); }

Geometry WindowProbe::client() const { return WindowEvents(x_.display(), idNumber()).geometry(); }

Geometry WindowProbe::settlesAt(const Geometry& expected, bool where) const {
  WindowEvents events(x_.display(), idNumber());
  Geometry g;
  events.waitUntil(
      [&] {
        g = events.geometry();
        return g.width == expected.width && g.height == expected.height &&
               (!where || (g.x == expected.x && g.y == expected.y));
      },
      20000);
  return g;
}

Geometry WindowProbe::settled() const {
  WindowEvents events(x_.display(), idNumber());
  events.waitForQuiet(250, 20000);
  return events.geometry();
}

std::string WindowProbe::wmState() const { return x_.xprop("-id " + window_ + " _NET_WM_STATE"); }

bool WindowProbe::stateBecomes(const std::function<bool(const std::string&)>& expected) const {
  return x_.watchProperty("-id " + window_ + " _NET_WM_STATE", expected, 20000);
}

std::vector<int> WindowProbe::frameExtents() const {
  std::vector<long> n = xprop_numbers(x_.xprop("-id " + window_ + " _NET_FRAME_EXTENTS"), 4);
  return n.size() == 4 ? std::vector<int>(n.begin(), n.end()) : std::vector<int>{};
}

::testing::AssertionResult WindowProbe::framed() const {
  // Motif hints: flags, functions, decorations, ...; decorations 0 with its flag (2)
  // ask for no frame.
  std::string motif = x_.xprop("-id " + window_ + " _MOTIF_WM_HINTS");
  std::vector<long> hints = xprop_numbers(motif, 3);
  if (hints.size() == 3 && (hints[0] & 2) && hints[2] == 0)
    return ::testing::AssertionFailure() << "the window asks for no frame: " << motif;
  // A manager that announces its frame does so a moment after it puts it around the
  // window.
  if (x_.xprop("-id " + window_ + " _NET_FRAME_EXTENTS").find('=') != std::string::npos) {
    std::string last;
    auto title_bar = [&](const std::string& line) {
      last = line;
      std::vector<long> sides = xprop_numbers(line, 4);
      return sides.size() == 4 && sides[2] > 0;
    };
    if (x_.watchProperty("-id " + window_ + " _NET_FRAME_EXTENTS", title_bar, 20000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no title bar: " << last;
  }
  // One that does not (Weston's) still puts the window in a frame window of its own.
  std::string tree = x_.xwininfo("-id " + window_ + " -tree");
  size_t at = tree.find("Parent window id: ");
  std::string parent = at == std::string::npos ? "" : tree.substr(at + 18, tree.find(' ', at + 18) - at - 18);
  int frame_height = parent.empty() ? -1 : value_after(x_.xwininfo("-id " + parent), "Height:");
  Geometry g = client();
  if (frame_height > g.height)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no frame: the window (" << describe(g) << ") stands in " << parent
                                       << " of height " << frame_height;
}

bool WindowProbe::becomesActive(int timeout_ms) const {
  unsigned long id = strtoul(window_.c_str(), nullptr, 0);
  return x_.watchProperty(
      "-root _NET_ACTIVE_WINDOW",
      [&](const std::string& line) {
        size_t at = line.find("# ");
        return at != std::string::npos && strtoul(line.c_str() + at + 2, nullptr, 0) == id;
      },
      timeout_ms);
}

bool WindowProbe::hasKeyboard() const {
  int status = -1;
  std::string out = x_.xdotool("getwindowfocus -f", &status);
  return status == 0 && strtoul(out.c_str(), nullptr, 0) == strtoul(window_.c_str(), nullptr, 0);
}

bool WindowProbe::isActive() const {
  std::string out = x_.xprop("-root _NET_ACTIVE_WINDOW");
  size_t at = out.find("# ");
  return at != std::string::npos && strtoul(out.c_str() + at + 2, nullptr, 0) == strtoul(window_.c_str(), nullptr, 0);
}

::testing::AssertionResult give_focus(const XvfbSession& x, XvfbSession::Manager manager, const std::string& window) {
  int status = -1;
  if (manager == XvfbSession::Manager::none) {
    std::string out = x.xdotool("windowfocus --sync " + window, &status);
    return status == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << out;
  }
  if (manager != XvfbSession::Manager::weston)
    x.xdotool("windowactivate " + window, &status);
  // The manager names the window active once it has given it the keyboard; fluxbox on a
  // loaded machine now and then gives it the keyboard and leaves the name as it was.
  WindowProbe probe(x, window);
  for (int waited = 0; waited < 30000; waited += 1000)
    if (probe.becomesActive(1000) || probe.hasKeyboard())
      return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the game's window is not active: " << x.xprop("-root _NET_ACTIVE_WINDOW");
}

::testing::AssertionResult switch_mode(const XvfbSession& x, GameProcess& game, bool to_fullscreen, size_t* mark) {
  int status = -1;
  x.input("key alt+Return", &status);
  if (status != 0)
    return ::testing::AssertionFailure() << "xdotool failed";
  std::string said = std::string(" ") + (to_fullscreen ? "fullscreen" : "windowed");
  for (size_t at = game.waitForOutput("resized d3d to", 20000, *mark); at != std::string::npos;
       at = game.waitForOutput("resized d3d to", 20000, at + 1)) {
    std::string out = game.output();
    size_t end = out.find('\n', at);
    if (out.substr(at, end - at).find(said) != std::string::npos) {
      *mark = end;
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "no switch to" << said << "\n" << game.output().substr(*mark);
}

void alt_enter_round_trips(const XvfbSession& x, GameProcess& game, const WindowProbe& window, const RoundTrips& r,
                           size_t* mark) {
  // A player's key goes to the active window: where the manager left the game's window
  // inactive after a switch (jwm and fluxbox now and then, on its return from
  // fullscreen), the player clicks it first, and so does the test, saying so.
  auto keyboard_to_game = [&] {
    if (r.manager == XvfbSession::Manager::none || window.isActive())
      return ::testing::AssertionSuccess();
    std::cout << "the manager left the game's window inactive: it is given the focus, as a player would\n";
    return give_focus(x, r.manager, window.id());
  };
  for (int trip = 1; trip <= r.trips; trip++) {
    SCOPED_TRACE("round trip " + std::to_string(trip));
    ASSERT_TRUE(keyboard_to_game());
    ASSERT_TRUE(switch_mode(x, game, true, mark));
    Geometry full = window.settlesAt(r.whole_screen);
    EXPECT_EQ(full, r.whole_screen) << describe(full);
    ASSERT_TRUE(keyboard_to_game());
    ASSERT_TRUE(switch_mode(x, game, false, mark));
    Geometry back = window.settlesAt(r.first, r.places);
    if (!r.places)
      back.x = r.first.x, back.y = r.first.y;
    EXPECT_EQ(back, r.first) << describe(back) << ", not " << describe(r.first) << "\n" << game.output().substr(*mark);
    if (r.back)
      r.back();
  }
}
