// The real game's window under the window managers that Debian ships, and under none,
// each on a virtual X display of its own (Weston through its X server, Xwayland):
// Alt+Enter round trips from a sized window, from a fullscreen start and from a
// maximised start. Fullscreen
// covers the display each time, nothing stays always on top, and the window comes back
// in the size, place and maximised state it had. A manager that cannot start is
// reported and the test skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_session.h"

namespace {

using Manager = XvfbSession::Manager;

constexpr int screen_w = 1920, screen_h = 1080;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

std::string describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
         std::to_string(g.y);
}

struct Start {
  const char* name;
  std::vector<std::string> args;
};

const Start starts[] = {
    {"Sized", {"-win", "-720"}},
    {"Fullscreen", {"-fullscr"}},
    {"Maximised", {"-win"}},
};

class ManagedWindow : public ::testing::TestWithParam<std::tuple<Manager, int>> {
 protected:
  std::unique_ptr<XvfbSession> x;
  std::string window;
  Manager manager = Manager::openbox;

  void SetUp() override {
    manager = std::get<0>(GetParam());
    x = std::make_unique<XvfbSession>(screen_w, screen_h);
    if (!x->ok())
      GTEST_SKIP() << "skipped: Xvfb cannot start (" << x->error() << ")";
    std::string home = fresh_home(std::string("wm_") + XvfbSession::name(manager));
    if (!x->startWindowManager(home, manager))
      GTEST_SKIP() << "skipped: " << XvfbSession::name(manager) << " cannot start (" << x->error() << ")";
  }

  std::string fresh_home(const std::string& name) {
    std::string dir = test_env::data_home() + "/" + name + "_" + std::to_string(std::get<1>(GetParam()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }

  // The client area on the screen (xwininfo counts through the manager's frame).
  Geometry clientGeometry() {
    std::string out = x->xwininfo("-id " + window);
    auto value = [&](const char* name) {
      size_t at = out.find(name);
      return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(name));
    };
    return Geometry{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                    value("Height:")};
  }

  std::string wmState() { return x->xprop("-id " + window + " _NET_WM_STATE"); }

  // The usable area the manager announces (all of the screen when it announces none).
  Geometry workArea() {
    std::string out = x->xprop("-root _NET_WORKAREA");
    Geometry g{0, 0, screen_w, screen_h};
    size_t at = out.find('=');
    if (at != std::string::npos)
      sscanf(out.c_str() + at + 1, " %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // The manager acts a moment after the game: the geometry is read until it is what is
  // expected, for up to twenty seconds; the last reading otherwise.
  Geometry settlesAt(const Geometry& expected) {
    Geometry g;
    for (int i = 0; i < 200; i++) {
      g = clientGeometry();
      if (g == expected)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return g;
  }

  // The geometry once it has stopped changing (two readings in a row alike).
  Geometry settled() {
    Geometry last = clientGeometry();
    for (int i = 0; i < 200; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      Geometry now = clientGeometry();
      if (now == last && now.width > 0)
        return now;
      last = now;
    }
    return last;
  }

  void findWindow(GameProcess& game) {
    ASSERT_NE(game.waitForOutput("total start-up time", 60000), std::string::npos) << game.output();
    int status = -1;
    std::string ids = x->xdotool("search --sync --name 'TORVANE! 0.20'", &status);
    ASSERT_EQ(status, 0) << ids << game.output();
    window = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window.empty());
    if (manager == Manager::weston) {
      // Weston gives the keyboard to the window clicked: a click on the title bar.
      Geometry g = settled();
      x->input("mousemove --sync " + std::to_string(g.x + g.width / 2) + " " + std::to_string(std::max(0, g.y - 8)) +
                   " click 1",
               &status);
    } else if (manager == Manager::none) {
      x->xdotool("windowfocus --sync " + window, &status);
    } else {
      x->xdotool("windowactivate --sync " + window, &status);
    }
    ASSERT_EQ(status, 0);
    x->input("mousemove --sync 0 0", &status);
  }
};

TEST_P(ManagedWindow, AltEnterRoundTripsComeBackWhereTheWindowWas) {
  const Start& start = starts[std::get<1>(GetParam())];
  bool fullscreen_start = start.args[0] == "-fullscr";
  bool maximised_start = start.args.size() == 1 && start.args[0] == "-win";
  // Weston's manager (10.0) places an X window where it asks only when it first maps
  // it; it moves no mapped window (a configure request, _NET_MOVERESIZE_WINDOW, which it
  // does not announce), lets a window mapped again land 32 pixels up and left of where
  // it was, whatever it asks, and does the same to each window that leaves fullscreen
  // (a maximised one comes back where it was). Fullscreen left by way of maximised,
  // and a frame taken away before fullscreen, drift alike: there only the size and
  // state are the game's.
  bool places = manager != Manager::weston;
  std::string home = fresh_home("game");
  GameProcess game({start.args, home, "", x->display(), {}});
  findWindow(game);
  if (HasFatalFailure())
    return;

  const Geometry whole_screen{0, 0, screen_w, screen_h};
  size_t mark = 0;
  auto switch_mode = [&](bool to_fullscreen) {
    int status = -1;
    x->input("key alt+Return", &status);
    ASSERT_EQ(status, 0);
    std::string said = std::string(" ") + (to_fullscreen ? "fullscreen" : "windowed");
    size_t at = game.waitForOutput("resized d3d to", 20000, mark);
    for (; at != std::string::npos; at = game.waitForOutput("resized d3d to", 20000, at + 1)) {
      std::string out = game.output();
      size_t end = out.find('\n', at);
      if (out.substr(at, end - at).find(said) != std::string::npos) {
        mark = end;
        return;
      }
    }
    FAIL() << "no switch to" << said << "\n" << game.output().substr(mark);
  };
  // The manager's state follows its geometry a moment later: read until it is what is
  // expected, for up to twenty seconds.
  auto state_is = [&](const std::function<bool(const std::string&)>& expected) {
    bool is = false;
    for (int i = 0; i < 200 && !(is = expected(wmState())); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return is;
  };
  auto no_always_on_top = [&] {
    return state_is([](const std::string& s) { return s.find("_NET_WM_STATE_ABOVE") == std::string::npos; });
  };
  auto maximised_as_at_start = [&] {
    return state_is(
        [&](const std::string& s) { return (s.find("MAXIMIZED_VERT") != std::string::npos) == maximised_start; });
  };

  if (fullscreen_start) {
    EXPECT_EQ(settlesAt(whole_screen), whole_screen);
    switch_mode(false);
    if (HasFatalFailure())
      return;
  }
  Geometry first = settled();
  if (fullscreen_start || !maximised_start) {
    // Half the screen from a fullscreen start, 1280x720 for -720: centred in the usable area.
    Geometry area = workArea();
    int w = fullscreen_start ? screen_w / 2 : 1280, h = fullscreen_start ? screen_h / 2 : 720;
    Geometry centred{area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h};
    if (!places)
      centred.x = first.x, centred.y = first.y;
    first = settlesAt(centred);
    EXPECT_EQ(first, centred) << describe(first) << ", not " << describe(centred);
  }
  EXPECT_TRUE(maximised_as_at_start()) << (maximised_start ? "not maximised\n" : "maximised\n") << wmState();
  EXPECT_TRUE(no_always_on_top()) << wmState();
  for (int trip = 1; trip <= 3; trip++) {
    SCOPED_TRACE("round trip " + std::to_string(trip));
    switch_mode(true);
    if (HasFatalFailure())
      return;
    Geometry full = settlesAt(whole_screen);
    EXPECT_EQ(full, whole_screen) << describe(full);
    switch_mode(false);
    if (HasFatalFailure())
      return;
    Geometry back = places ? settlesAt(first) : settled();
    if (!places)
      back.x = first.x, back.y = first.y;
    EXPECT_EQ(back, first) << describe(back) << ", not " << describe(first);
    EXPECT_TRUE(maximised_as_at_start()) << (maximised_start ? "not maximised\n" : "maximised\n") << wmState();
    EXPECT_TRUE(no_always_on_top()) << "the window stays always on top\n" << wmState();
  }
  x->input("key alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(Managers, ManagedWindow,
                         ::testing::Combine(::testing::Values(Manager::none, Manager::openbox, Manager::fluxbox, Manager::icewm,
                                                              Manager::mutter, Manager::weston),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Manager, int>>& info) {
                           return std::string(XvfbSession::name(std::get<0>(info.param))) + "_" +
                                  starts[std::get<1>(info.param)].name;
                         });

}  // namespace
