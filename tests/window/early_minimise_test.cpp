// The player's own acts on the game's window in its first seconds, while the window
// manager may still be answering the game's placement: minimised and brought back, the
// window comes back where it was (openbox animates a window on its way to the task bar
// and back, through other places), whatever moment of the placement the minimise came
// at, under each manager that minimises; moved, it stays where the player put it and
// comes back there from fullscreen. A manager that cannot start is reported and the test
// skipped.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_until.h"
#include "tests/support/window_probe.h"
#include "tests/support/xvfb_session.h"
#include "tests/window/window_watch.h"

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

// The moments of a sized start's placement at which the player minimises the window,
// as the X server reports them: the window shown (mapped, the game's own request to make
// it active sent, and named active by the manager: a task bar shows it from then on;
// before that, that request brings it back, and fluxbox takes no minimise; the keyboard
// focus, which the game gives its window itself, came while fluxbox was still setting
// the window in its frame), and the window at its place,
// the answer to the game's second request. Stopped at the moment (as a game busy loading
// reads nothing), the game looks at the window again once it is minimised, or only once
// it is back; or it runs all along.
enum class Moment { kShown, kPlaced };
enum class GameLooks { kWhileMinimised, kOnceBack, kAllAlong };

struct MinimiseCase {
  const char* name;
  Moment moment;
  GameLooks looks;
};

const MinimiseCase minimise_cases[] = {
    {"AsSoonAsShown", Moment::kShown, GameLooks::kWhileMinimised},
    {"AsSoonAsShownAndBackBeforeTheGameLooks", Moment::kShown, GameLooks::kOnceBack},
    {"OncePlacedBeforeTheGameLooks", Moment::kPlaced, GameLooks::kWhileMinimised},
    {"OncePlaced", Moment::kPlaced, GameLooks::kAllAlong},
};

void PrintTo(const MinimiseCase& c, std::ostream* os) { *os << c.name; }

// Waits for a line of the game's output (after `from`) that holds one of `texts`; the
// line's start, or npos.
size_t wait_for_line(GameProcess& game, const std::vector<std::string>& texts, int timeout_ms, size_t from) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    size_t end = game.waitForOutput("\n", std::max<int>(0, (int)left.count()), from);
    if (end == std::string::npos)
      return end;
    std::string line = game.output().substr(from, end - from);
    for (const std::string& text : texts)
      if (line.find(text) != std::string::npos)
        return from;
    from = end + 1;
  }
}

// Weston's frame of an X window has no minimise button, and its manager takes no
// request to minimise one: it is not among them.
using Manager = XvfbSession::Manager;
const Manager minimising_managers[] = {Manager::openbox, Manager::fluxbox, Manager::icewm,
                                       Manager::mutter,  Manager::metacity, Manager::jwm};

class MinimisedWhilePlaced : public ::testing::TestWithParam<std::tuple<Manager, MinimiseCase>> {
 protected:
  std::unique_ptr<XvfbSession> x;

  void SetUp() override {
    Manager manager = std::get<0>(GetParam());
    x = std::make_unique<XvfbSession>(1920, 1080);
    if (!x->ok())
      GTEST_SKIP() << "skipped: Xvfb cannot start (" << x->error() << ")";
    std::string home = fresh_home(std::string("minimised_while_placed_") + XvfbSession::name(manager));
    if (!x->startWindowManager(home, manager))
      GTEST_SKIP() << "skipped: " << XvfbSession::name(manager) << " cannot start (" << x->error() << ")";
  }
};

TEST_P(MinimisedWhilePlaced, ComesBackAtItsPlace) {
  const MinimiseCase& c = std::get<1>(GetParam());
  WindowWatch events(x->display());
  ASSERT_TRUE(events.ok());
  GameProcess game({{"-win", "-720"}, fresh_home("minimised_while_placed_game"), "", x->display(), {}});
  ASSERT_TRUE(events.findWindow("TORVANE! 0.20", 60000)) << game.output();
  // -720: 1280x720 centred in the area the manager leaves windows.
  Geometry area = events.workArea();
  const Geometry place{area.x + (area.width - 1280) / 2, area.y + (area.height - 720) / 2, 1280, 720};
  auto at_the_moment = [&] {
    bool shown = events.mapped() && events.activationAsked() && events.active();
    return shown && (c.moment == Moment::kShown || events.client() == place);
  };
  ASSERT_TRUE(events.waitUntil(at_the_moment, 60000)) << describe(events.client()) << "\n" << game.output();
  if (c.looks != GameLooks::kAllAlong) {
    ASSERT_TRUE(game.pause());
  }
  size_t mark = game.output().size();
  const Geometry minimised_at = events.client();
  events.minimise();
  // Openbox animates the frame to the task bar and puts it back where it was, hidden.
  ASSERT_TRUE(events.waitUntil([&] { return events.minimised() && events.client() == minimised_at; }, 30000))
      << (events.minimised() ? "minimised" : "not minimised") << ", at " << describe(events.client()) << ", not "
      << describe(minimised_at);
  if (c.looks == GameLooks::kWhileMinimised) {
    // The game looks at the window minimised (before its state held, or after), and is
    // at play by the time the player brings the window back: it looks at the window at
    // every update, also on its way back from the task bar.
    game.resume();
    ASSERT_NE(wait_for_line(game,
                            {"window minimised before the window manager took its state",
                             "left where the player put it"},
                            30000, mark),
              std::string::npos)
        << game.output().substr(mark);
    ASSERT_NE(game.waitForOutput("total start-up time", 60000), std::string::npos) << game.output();
    for (int update = 0; update < 2; update++)
      ASSERT_TRUE(events.pingAnswered(30000)) << "the game reads no events";
  }
  events.activate();
  ASSERT_TRUE(events.waitUntil([&] { return !events.minimised() && events.active(); }, 30000)) << "not back";
  if (c.looks == GameLooks::kOnceBack)
    game.resume();

  // The game's placement ends (at the minimise, once it had held), and the window stands
  // at its place from then on.
  size_t end = game.waitForOutput("window placement ended: ", 60000);
  ASSERT_NE(end, std::string::npos) << "the placement never ended\n" << game.output();
  std::string out = game.output();
  std::string ending = out.substr(end, out.find('\n', end) - end);
  EXPECT_EQ(ending.find("did not take"), std::string::npos) << ending;
  EXPECT_TRUE(events.waitUntil([&] { return events.client() == place; }, 30000))
      << "came back at " << describe(events.client()) << ", not " << describe(place) << "\n"
      << out.substr(mark);
  // Nor did the manager put it above the screen meanwhile, its title bar out of reach.
  EXPECT_GE(events.topmost(), area.y) << out.substr(mark);
  x->input("key alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(Managers, MinimisedWhilePlaced,
                         ::testing::Combine(::testing::ValuesIn(minimising_managers),
                                            ::testing::ValuesIn(minimise_cases)),
                         [](const ::testing::TestParamInfo<std::tuple<Manager, MinimiseCase>>& info) {
                           return std::string(XvfbSession::name(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
