// The player's own acts on the game's window in its first seconds, while the window
// manager may still be answering the game's placement, under openbox: minimised and
// brought back, the window comes back where it was (openbox animates a window on its
// way to the task bar and back, through other places); moved, it stays where the player
// put it and comes back there from fullscreen. A manager that cannot start is reported
// and the test skipped.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_probe.h"
#include "tests/support/xvfb_session.h"

namespace {

std::string fresh_home(const std::string& name) {
  std::string dir = test_env::data_home() + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

class EarlyMinimise : public ::testing::Test {
 protected:
  std::unique_ptr<XvfbSession> x;
  std::string window;

  void SetUp() override {
    x = std::make_unique<XvfbSession>(1920, 1080);
    if (!x->ok())
      GTEST_SKIP() << "skipped: Xvfb cannot start (" << x->error() << ")";
    if (!x->startWindowManager(fresh_home("early_minimise_openbox"), XvfbSession::Manager::openbox))
      GTEST_SKIP() << "skipped: openbox cannot start (" << x->error() << ")";
  }

  Geometry clientGeometry() const { return WindowProbe(*x, window).client(); }
  bool becomesActive() const { return WindowProbe(*x, window).becomesActive(20000); }

  // Starts the game and waits until its window is active and placed.
  void startGame(GameProcess& game, const Geometry& placed) {
    ASSERT_NE(game.waitForOutput("total start-up time", 60000), std::string::npos) << game.output();
    int status = -1;
    std::string ids = x->xdotool("search --sync --name 'TORVANE! 0.20'", &status);
    ASSERT_EQ(status, 0) << ids << game.output();
    window = ids.substr(0, ids.find('\n'));
    ASSERT_TRUE(becomesActive()) << "the game's window never became active";
    Geometry g;
    ASSERT_TRUE(wait_until([&] { return (g = clientGeometry()) == placed; }, std::chrono::seconds(20)))
        << describe(g) << ", not " << describe(placed);
  }

  // A key's answer comes from a pump after the events before it: the game has seen
  // what the window manager did by then.
  void gameHasSeenIt(GameProcess& game) {
    size_t mark = game.output().size();
    int status = -1;
    x->input("key Print", &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(game.waitForOutput("screenshot captured", 20000, mark), std::string::npos) << game.output().substr(mark);
  }

  // Alt+Enter, and the game's word that it switched.
  void switchMode(GameProcess& game, const std::string& said) {
    size_t mark = game.output().size();
    int status = -1;
    x->input("key alt+Return", &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(game.waitForOutput(said, 20000, mark), std::string::npos) << "no \"" << said << "\"\n"
                                                                         << game.output().substr(mark);
  }

  // Waits until the manager says the window is minimised (or no longer is).
  bool becomesMinimised(bool minimised) const {
    return WindowProbe(*x, window).stateBecomes([&](const std::string& state) {
      return (state.find("_NET_WM_STATE_HIDDEN") != std::string::npos) == minimised;
    });
  }
};

TEST_F(EarlyMinimise, AWindowMinimisedInItsFirstSecondsComesBackWhereItWas) {
  const Geometry centred{320, 180, 1280, 720};  // -720 on a 1920x1080 display
  for (int run = 1; run <= 3; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    GameProcess game({{"-win", "-720"}, fresh_home("early_minimise_game"), "", x->display(), {}});
    startGame(game, centred);
    if (HasFatalFailure())
      return;
    const Geometry before = centred;
    int status = -1;

    x->xdotool("windowminimize --sync " + window, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(becomesMinimised(true)) << "not minimised";
    // The way to the task bar ends with the hidden frame back at the window's place.
    Geometry hidden;
    ASSERT_TRUE(wait_until([&] { return (hidden = clientGeometry()) == before; }, std::chrono::seconds(20)))
        << "minimised at " << describe(hidden);
    std::string activate = "DISPLAY=" + x->display() + " wmctrl -i -a " + window;
    ASSERT_EQ(system(activate.c_str()), 0);
    ASSERT_TRUE(becomesMinimised(false) && becomesActive()) << "not back";

    Geometry back;
    EXPECT_TRUE(wait_until([&] { return (back = clientGeometry()) == before; }, std::chrono::seconds(20)))
        << "came back at " << describe(back) << ", not " << describe(before);
    x->input("key alt+F4");
    EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
  }
}

// The first window of a fullscreen start, moved at once: fullscreen and back, it returns
// where the player put it.
TEST_F(EarlyMinimise, AWindowMovedInItsFirstSecondsStaysWhereThePlayerPutIt) {
  const Geometry whole_screen{0, 0, 1920, 1080}, first_window{480, 270, 960, 540};
  GameProcess game({{"-fullscr"}, fresh_home("early_move_game"), "", x->display(), {}});
  startGame(game, whole_screen);
  if (HasFatalFailure())
    return;
  switchMode(game, "resized d3d to 960x540 windowed");
  if (HasFatalFailure())
    return;
  Geometry g;
  ASSERT_TRUE(wait_until([&] { return (g = clientGeometry()) == first_window; }, std::chrono::seconds(20)))
      << describe(g) << ", not " << describe(first_window);
  gameHasSeenIt(game);
  if (HasFatalFailure())
    return;
  // Moved through the manager, as a drag of the title bar does.
  std::string move = "DISPLAY=" + x->display() + " wmctrl -i -r " + window + " -e 0,100,100,-1,-1";
  ASSERT_EQ(system(move.c_str()), 0);
  Geometry moved;
  ASSERT_TRUE(wait_until([&] { return (moved = clientGeometry()).x != first_window.x; }, std::chrono::seconds(20)))
      << "not moved";
  gameHasSeenIt(game);
  if (HasFatalFailure())
    return;
  switchMode(game, "resized d3d to 1920x1080 fullscreen");
  if (HasFatalFailure())
    return;
  switchMode(game, "resized d3d to 960x540 windowed");
  if (HasFatalFailure())
    return;
  Geometry back;
  EXPECT_TRUE(wait_until([&] { return (back = clientGeometry()) == moved; }, std::chrono::seconds(20)))
      << "came back at " << describe(back) << ", not " << describe(moved);
  x->input("key alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

}  // namespace
