// The real game's window under the window managers that Debian ships, and under none,
// each on a virtual X display of its own (Weston through its X server, Xwayland):
// Alt+Enter round trips from a sized window, from a fullscreen start and from a
// maximised start. Fullscreen covers the display each time, nothing stays always on
// top, and the window comes back in the size, place and maximised state it had, in the
// manager's frame. Another program's window made active pauses play at once. A manager
// that cannot start is reported and the test skipped.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/window_probe.h"
#include "tests/support/xvfb_session.h"

namespace {

using Manager = XvfbSession::Manager;

constexpr int screen_w = 1280, screen_h = 720;

struct Start {
  const char* name;
  std::vector<std::string> args;
};

const Start starts[] = {
    {"Sized", {"-win", "-360"}},
    {"Fullscreen", {"-fullscr"}},
    {"Maximised", {"-win"}},
};

// A display of its own under one manager, and the game's window on it.
class ManagerDesktop {
 protected:
  std::unique_ptr<XvfbSession> x;
  std::string window;
  Manager manager = Manager::openbox;
  std::string home_suffix;

  // Starts the display and the manager; why not, where one cannot start.
  std::string startDesktop(Manager m, const std::string& suffix) {
    manager = m;
    home_suffix = suffix;
    x = std::make_unique<XvfbSession>(screen_w, screen_h);
    if (!x->ok())
      return "skipped: Xvfb cannot start (" + x->error() + ")";
    std::string home = fresh_home(std::string("wm_") + XvfbSession::name(manager));
    if (!x->startWindowManager(home, manager))
      return std::string("skipped: ") + XvfbSession::name(manager) + " cannot start (" + x->error() + ")";
    return "";
  }

  std::string fresh_home(const std::string& name) {
    std::string dir = test_env::data_home() + "/" + name + "_" + home_suffix;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }

  // The usable area the manager announces (all of the screen when it announces none).
  Geometry workArea() {
    std::string out = x->xprop("-root _NET_WORKAREA");
    Geometry g{0, 0, screen_w, screen_h};
    size_t at = out.find('=');
    if (at != std::string::npos)
      sscanf(out.c_str() + at + 1, " %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
    return g;
  }

  // Waits for the game's window and for it to have the keyboard: keys go to the game
  // only from then on.
  void findWindow(GameProcess& game) {
    ASSERT_NE(game.waitForOutput("total start-up time", 60000), std::string::npos) << game.output();
    int status = -1;
    std::string ids = x->xdotool("search --sync --onlyvisible --name 'TORVANE! 0.20'", &status);
    ASSERT_EQ(status, 0) << ids << game.output();
    window = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(give_focus(*x, manager, window)) << game.output();
    x->input("mousemove --sync 0 0", &status);
  }
};

class ManagedWindow : public ::testing::TestWithParam<std::tuple<Manager, int>>, protected ManagerDesktop {
 protected:
  void SetUp() override {
    std::string why_not = startDesktop(std::get<0>(GetParam()), std::to_string(std::get<1>(GetParam())));
    if (!why_not.empty())
      GTEST_SKIP() << why_not;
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

  WindowProbe probe(*x, window);
  const Geometry whole_screen{0, 0, screen_w, screen_h};
  size_t mark = 0;
  auto no_always_on_top = [&] {
    return probe.stateBecomes([](const std::string& s) { return s.find("_NET_WM_STATE_ABOVE") == std::string::npos; });
  };
  auto maximised_as_at_start = [&] {
    return probe.stateBecomes(
        [&](const std::string& s) { return (s.find("MAXIMIZED_VERT") != std::string::npos) == maximised_start; });
  };
  // Each window has the manager's frame, whatever mode the game started in.
  auto window_as_at_start = [&] {
    EXPECT_TRUE(maximised_as_at_start()) << (maximised_start ? "not maximised\n" : "maximised\n") << probe.wmState();
    EXPECT_TRUE(no_always_on_top()) << "the window stays always on top\n" << probe.wmState();
    if (manager != Manager::none) {
      EXPECT_TRUE(probe.framed());
    }
  };

  size_t left_fullscreen = std::string::npos;
  if (fullscreen_start) {
    EXPECT_EQ(probe.settlesAt(whole_screen), whole_screen);
    ASSERT_TRUE(switch_mode(*x, game, false, &mark));
    left_fullscreen = mark;
  }
  // A maximised window comes back to the size the manager gave it, once it has.
  if (maximised_start) {
    EXPECT_TRUE(maximised_as_at_start()) << "not maximised\n" << probe.wmState();
  }
  Geometry first = probe.settled();
  if (fullscreen_start || !maximised_start) {
    // Half the screen from a fullscreen start, 640x360 for -360: centred in the usable area.
    Geometry area = workArea();
    int w = fullscreen_start ? screen_w / 2 : 640, h = fullscreen_start ? screen_h / 2 : 360;
    Geometry centred{area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h};
    first = probe.settlesAt(centred, places);
    if (!places)
      centred.x = first.x, centred.y = first.y;
    EXPECT_EQ(first, centred) << describe(first) << ", not " << describe(centred);
  }
  window_as_at_start();
  alt_enter_round_trips(*x, game, probe, RoundTrips{3, whole_screen, first, places, window_as_at_start, manager}, &mark);
  if (HasFatalFailure())
    return;
  // The window that leaves a fullscreen start gets its frame without losing the
  // keyboard, even for a moment: a key pressed then would reach no window. The game
  // says each loss of its focus; what it logged up to the next switch counts. Metacity
  // takes the focus away and gives it back with every fullscreen change, by itself.
  if (left_fullscreen != std::string::npos && manager != Manager::metacity) {
    std::string out = game.output();
    size_t next_switch = out.find("resized d3d to", left_fullscreen);
    std::string after_leaving = out.substr(left_fullscreen, next_switch - left_fullscreen);
    EXPECT_EQ(after_leaving.find("process priority class 00000040"), std::string::npos)
        << "the game lost the keyboard while it left fullscreen:\n"
        << after_leaving;
  }
  x->input("key alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(Managers, ManagedWindow,
                         ::testing::Combine(::testing::Values(Manager::none, Manager::openbox, Manager::fluxbox, Manager::icewm,
                                                              Manager::mutter, Manager::metacity, Manager::jwm,
                                                              Manager::weston),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Manager, int>>& info) {
                           return std::string(XvfbSession::name(std::get<0>(info.param))) + "_" +
                                  starts[std::get<1>(info.param)].name;
                         });

// Another program's window made active during play pauses it in the update after the
// manager names that window active, not a second later: the game's line says how many
// updates it played without the focus, and how many of those after its window stopped
// being the active one. The manager can name the other window some updates after the
// focus went to it (fluxbox on a loaded machine), so the pause is counted from the
// naming. Xmessage shows the other window; Weston's manager takes no request to
// activate a window, and gives a new one the focus as it maps it.
class OtherWindowActive : public ::testing::TestWithParam<Manager>, protected ManagerDesktop {
 protected:
  void SetUp() override {
    std::string why_not = startDesktop(GetParam(), "other_window");
    if (!why_not.empty())
      GTEST_SKIP() << why_not;
  }
};

TEST_P(OtherWindowActive, PausesPlayWithinTwoUpdates) {
  GameProcess game({{"-win", "-360"}, fresh_home("game"), "", x->display(), {}});
  findWindow(game);
  if (HasFatalFailure())
    return;
  size_t mark = game.output().size();
  x->input("key Return");  // a new game, in play from the same update on
  ASSERT_NE(game.waitForOutput("bonus places", 30000, mark), std::string::npos) << "no new game";
  std::string cmd = "DISPLAY=" + x->display() + " xmessage -name other_window other window >/dev/null 2>&1 &";
  ASSERT_EQ(system(cmd.c_str()), 0);
  int status = -1;
  std::string other = x->xdotool("search --sync --onlyvisible --classname other_window", &status);
  ASSERT_EQ(status, 0) << other;
  other = other.substr(0, other.find('\n'));
  ASSERT_TRUE(give_focus(*x, manager, other));
  const std::string said = "the window went away: play pauses (updates without the focus: ";
  size_t paused = game.waitForOutput(said, 30000, mark);
  ASSERT_NE(paused, std::string::npos) << game.output().substr(mark);
  std::string out = game.output();
  std::string line = out.substr(paused, out.find('\n', paused) - paused);
  int without_focus = -1, not_foreground = -1;
  ASSERT_EQ(sscanf(line.c_str() + said.size(), "%d, not the foreground window: %d", &without_focus, &not_foreground), 2)
      << line;
  EXPECT_GE(not_foreground, 1) << line;
  EXPECT_LE(not_foreground, 2) << line;
  EXPECT_GE(without_focus, not_foreground) << line;
  EXPECT_EQ(game.signalAndWait(SIGTERM, 30000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(Managers, OtherWindowActive,
                         ::testing::Values(Manager::openbox, Manager::fluxbox, Manager::icewm, Manager::mutter,
                                           Manager::metacity, Manager::jwm, Manager::weston),
                         [](const ::testing::TestParamInfo<Manager>& info) { return XvfbSession::name(info.param); });

}  // namespace
