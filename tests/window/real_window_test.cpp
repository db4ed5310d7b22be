// The real game in a real SDL2 window on a virtual X display, driven by keys that
// xdotool sends to the focused window, as a player's would. The title screen shows:
// Print Screen writes a screenshot whose pixels hold the title's texts where the
// fonts' own layout puts them. Enter on the title starts a game (the HUD shows),
// Escape in play opens the pause menu, Escape or Enter there closes it again, and
// Down and Enter go back to the title. Alt+Enter switches to fullscreen and back, and
// Alt+F4 quits: exit code 0, the log ending with the last shut-down step.
// Started fullscreen, Alt+Enter twice gives a centred window of half the screen's size
// and then the whole screen again, each showing the whole picture with the world behind the title menu. A start-up that
// is fatal shows its error box centred, and a click on OK ends the game with code 100.
//
// The menus' layout comes from the same game run headless at the same back-buffer
// size (a child of this program, reading the screens the module built), since the
// window's game is another process. Without Xvfb the tests say so and skip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/d3d_device.h"
#include "engine/shell/controls.h"
#include "engine/shell/modes/game_mode.h"
#include "platform/win32/windows.h"
#include "tests/playthrough/support/game_run.h"
#include "tests/playthrough/support/screens.h"
#include "tests/playthrough/support/stages.h"
#include "tests/support/file_text.h"
#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/window_events.h"
#include "tests/support/window_probe.h"
#include "tests/support/xvfb_session.h"

using namespace play;

namespace {

const char* const title = "TORVANE! 0.20";
constexpr int screen_w = 1280, screen_h = 1024;

std::string fresh_home(const std::string& name) {
  std::string dir = test_env::data_home() + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string last_line(const std::string& text) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos)
    return "";
  size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

// The back buffer's size from the device's start-up line "init d3d ok (WxH)".
bool back_buffer_size(const std::string& out, int* w, int* h) {
  size_t at = out.find("init d3d ok (");
  return at != std::string::npos && sscanf(out.c_str() + at, "init d3d ok (%dx%d)", w, h) == 2;
}

// The device's line once a switch is done: "resized d3d to WxH fullscreen" or "... windowed".
std::string resized_line(int w, int h, const char* mode) {
  return "resized d3d to " + std::to_string(w) + "x" + std::to_string(h) + " " + mode;
}

// ---- the menus' texts, from the game run headless ------------------------------------

struct Layouts {
  int width = 0, height = 0;
  std::vector<TextSpot> title;  // the title screen's texts, its heading first
  TextSpot pause;               // the pause menu's heading
};

}  // namespace

// Title, a new game, the pause menu: where each menu's texts stand, written to the
// file that TORVANE_LAYOUTS names, a line each ("size W H", "title <spot>", "pause
// <spot>").
TEST(RealWindowChild, Layouts) {
  GAME_CHILD_ONLY();
  std::ofstream out(getenv("TORVANE_LAYOUTS"));
  MenuLayout m;
  int paused = 0;
  std::vector<Stage> stages = {
      {"title", 100, [&](int n) {
         if (n < 5 || cur_game_mode != title_mode || !read_menu_layout(m))
           return false;
         out << "size " << d3d_wd << " " << d3d_ht << "\n";
         EXPECT_EQ(m.buttons.size(), 3u);
         for (const TextSpot& t : title_screen_texts(m))
           out << "title " << text_spot_line(t) << "\n";
         tap(VK_RETURN);
         return true;
       }},
      {"play", 100, [&](int) {
         if (cur_game_mode != play_mode)
           return false;
         tap(button_keys[BUTTON_MENU]);
         return true;
       }},
      // The menu is laid out when it is first drawn.
      {"pause", 100, [&](int) {
         if (cur_game_mode != pause_menu_mode || ++paused < 5 || !read_menu_layout(m))
           return false;
         out << "pause " << text_spot_line(panel_title_text(m, "PAUSED")) << "\n";
         return true;
       }},
  };
  StageRunner runner(stages);
  // Fullscreen at the window's size (TORVANE_LAYOUTS_SIZE, "-360" when unset): without
  // a window the windowed size would be the desktop's.
  const char* size = getenv("TORVANE_LAYOUTS_SIZE");
  EXPECT_EQ(run_entry({"-fullscr", size ? size : "-360"}, 0x717E, [&](int step) { runner(step); }), 0);
  EXPECT_TRUE(runner.completed()) << "stopped in '" << runner.current_name() << "'";
}

namespace {

// The layouts at the size that the size option gives ("-360", "-1080", ...).
Layouts layouts_of_the_game(const std::string& size = "-360") {
  Layouts l;
  GameFolder folder = make_game_folder("window_layouts");
  std::string file = folder.root + "/layouts.txt";
  GameResult r =
      run_game(folder, "RealWindowChild.Layouts", {}, {"TORVANE_LAYOUTS=" + file, "TORVANE_LAYOUTS_SIZE=" + size});
  EXPECT_EQ(r.exit_code, 0) << tail(r.out);
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.substr(std::min(line.size(), word.size() + 1));
    TextSpot t;
    if (word == "size") {
      sscanf(rest.c_str(), "%d %d", &l.width, &l.height);
    } else if (word == "title" || word == "pause") {
      EXPECT_TRUE(parse_text_spot(rest, t)) << line;
      if (word == "title")
        l.title.push_back(t);
      else
        l.pause = t;
    }
  }
  return l;
}

// The world drawn behind the screens fills the picture up to its edges, where the menus
// leave it uncovered: most of the picture's left and right tenths are not black.
::testing::AssertionResult world_shows(const Picture& shot) {
  int strip = std::max(1, shot.width / 10), lit = 0, all = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x : {0, shot.width - strip})
      for (int i = 0; i < strip; i++, all++)
        lit += !near_colour(shot.at(x + i, y), 0xFF000000, 24);
  if (lit * 2 < all)
    return ::testing::AssertionFailure() << "no world at the edges of " << shot.path << " (" << lit << " of " << all
                                         << " pixels lit)";
  return ::testing::AssertionSuccess();
}

using Manager = XvfbSession::Manager;

class RealWindow : public ::testing::Test {
 protected:
  std::unique_ptr<XvfbSession> x;
  Manager manager = Manager::none;
  std::string window;  // the X window id of the game's window
  size_t shot_mark = 0;
  int screen_width = screen_w, screen_height = screen_h;

  void SetUp() override {
    x = std::make_unique<XvfbSession>(screen_width, screen_height);
    if (!x->ok())
      GTEST_SKIP() << "skipped: Xvfb cannot start (" << x->error() << ")";
  }

  // Waits for the game's window and gives it the keyboard focus.
  void findWindow(GameProcess& game) {
    ASSERT_NE(game.waitForOutput("total start-up time", 60000), std::string::npos) << game.output();
    int status = -1;
    std::string ids = x->xdotool(std::string("search --sync --onlyvisible --name '") + title + "'", &status);
    ASSERT_EQ(status, 0) << ids << game.output();
    window = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window.empty());
    EXPECT_NE(x->xdotool("getwindowname " + window).find(title), std::string::npos);
    ASSERT_TRUE(give_focus(*x, manager, window)) << game.output();
    // The pointer starts in the middle of the screen, where the game would draw its
    // cursor over the menus: it goes to the screen's corner, outside the window.
    x->input("mousemove --sync 0 0", &status);
    ASSERT_EQ(status, 0);
  }

  // Where the X server has the game's window, and its size.
  Geometry windowGeometry() {
    Geometry g;
    std::string out = x->xdotool("getwindowgeometry --shell " + window);
    auto value = [&](const char* name) {
      size_t at = out.find(std::string(name) + "=");
      return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(name) + 1);
    };
    g = Geometry{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
    return g;
  }

  void key(const std::string& keys) {
    int status = -1;
    std::string out = x->input("key --delay 60 " + keys, &status);
    ASSERT_EQ(status, 0) << out;
  }

  // Print Screen, and the screenshot the game says it wrote, read back.
  void takeShot(GameProcess& game, const std::string& home, Picture& shot) {
    key("Print");
    const std::string said = "screenshot captured to '";
    size_t at = game.waitForOutput(said, 20000, shot_mark);
    ASSERT_NE(at, std::string::npos) << game.output();
    std::string out = game.output();
    size_t name_end = out.find('\'', at + said.size());
    ASSERT_NE(name_end, std::string::npos);
    std::string name = out.substr(at + said.size(), name_end - at - said.size());
    shot_mark = name_end;
    ASSERT_EQ(name.rfind("shots/shot", 0), 0u) << name;
    ASSERT_TRUE(load_picture(home + "/TORVANE/" + name, shot)) << "a PNG picture: " << name;
  }

  // Takes shots until one shows what `shows` looks for (the key that leads there acts
  // within a few frames, and the first frames may not be drawn yet), for up to 30 s.
  // Each shot is of a frame the game drew after the one before, as it says once it has
  // written it: the next is asked for then. The picture is kept as "<name>.png"; the
  // result is the last shot's.
  ::testing::AssertionResult waitForScreen(GameProcess& game, const std::string& home, const std::string& name,
                                           const std::function<::testing::AssertionResult(const Picture&)>& shows) {
    auto start = std::chrono::steady_clock::now();
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "no screenshot";
    for (;;) {
      Picture shot;
      takeShot(game, home, shot);
      if (::testing::Test::HasFatalFailure())
        return ::testing::AssertionFailure() << "no screenshot of " << name;
      result = shows(shot);
      if (result || std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
        keep_picture(shot, name);
        return result << " (" << name << ")";
      }
    }
  }
};

TEST_F(RealWindow, AltEnterSwitchesToFullscreenAndBackAndAltF4Quits) {
  std::string home = fresh_home("modes");
  GameProcess game({{"-win", "-360"}, home, "", x->display(), {}});
  findWindow(game);
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();

  size_t mark = game.output().size();
  key("alt+Return");
  // The chosen size (-360) holds in both modes.
  std::string fullscreen = resized_line(w, h, "fullscreen");
  size_t at = game.waitForOutput(fullscreen, 20000, mark);
  ASSERT_NE(at, std::string::npos) << "no switch to fullscreen\n" << game.output().substr(mark);

  key("alt+Return");
  std::string windowed = resized_line(w, h, "windowed");
  ASSERT_NE(game.waitForOutput(windowed, 20000, at), std::string::npos)
      << "no switch back to the window\n" << game.output().substr(mark);

  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
  std::string log = read_file_text(home + "/TORVANE/log.txt");
  EXPECT_NE(last_line(log).find("closed all systems"), std::string::npos) << log;
}

// Alt+Enter typed while the game reads no input, the pointer entering its window between
// Alt and Enter (as when the window grows under it into fullscreen): the game reads the
// keys once they have all been typed, and switches all the same. The window system
// tells of the pointer's entry with the keyboard as it is when the game reads that,
// Alt already released: Enter counts as pressed with Alt by its own report.
TEST_F(RealWindow, AltEnterTypedWhileTheGameIsBusySwitchesToFullscreen) {
  std::string home = fresh_home("busy");
  GameProcess game({{"-win", "-360"}, home, "", x->display(), {}});
  findWindow(game);
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();
  Geometry window_at = windowGeometry();

  size_t mark = game.output().size();
  ASSERT_TRUE(game.pause()) << game.output();
  std::string into_window = "mousemove --sync " + std::to_string(window_at.x + window_at.width / 2) + " " +
                            std::to_string(window_at.y + window_at.height / 2);
  int status = -1;
  for (const std::string& keys : {std::string("keydown alt"), into_window, std::string("key Return"),
                                  std::string("keyup alt")}) {
    std::string out = x->input(keys, &status);
    ASSERT_EQ(status, 0) << keys << ": " << out;
  }
  game.resume();
  std::string fullscreen = resized_line(w, h, "fullscreen");
  EXPECT_NE(game.waitForOutput(fullscreen, 20000, mark), std::string::npos)
      << "no switch to fullscreen\n" << game.output().substr(mark);
}

TEST_F(RealWindow, TheTitleShowsAndEnterAndEscapeReachTheMenus) {
  Layouts l = layouts_of_the_game();
  ASSERT_EQ(l.title.size(), 5u) << "the title's texts";
  ASSERT_FALSE(l.pause.text.empty()) << "the pause menu's title";

  std::string home = fresh_home("menus");
  GameProcess game({{"-win", "-360"}, home, "", x->display(), {}});
  findWindow(game);
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();
  ASSERT_EQ(w, l.width) << "the layouts are the window's";
  ASSERT_EQ(h, l.height);

  auto title_screen = [&](const Picture& shot) {
    if (shot.width != w || shot.height != h)
      return ::testing::AssertionFailure() << "a shot of " << shot.width << "x" << shot.height << ", not the window's";
    return texts_show(shot, l.title);
  };
  // In play the HUD's health bar shows and neither menu does.
  auto play = [&](const Picture& shot) {
    float fill = health_bar_fill(shot);
    if (fill <= 0)
      return ::testing::AssertionFailure() << "no health bar in " << shot.path;
    ::testing::AssertionResult bar = health_bar_shows(shot, fill);
    if (!bar)
      return bar;
    ::testing::AssertionResult no_title = text_gone(shot, l.title[0]);
    if (!no_title)
      return no_title;
    return text_gone(shot, l.pause);
  };
  auto pause = [&](const Picture& shot) { return text_shows(shot, l.pause); };

  // The first screen, before any key.
  EXPECT_TRUE(waitForScreen(game, home, "window_title", title_screen));
  key("Return");  // the first item: a new game
  EXPECT_TRUE(waitForScreen(game, home, "window_play", play));
  key("Escape");
  EXPECT_TRUE(waitForScreen(game, home, "window_pause", pause));
  key("Escape");  // the pause menu's way back
  EXPECT_TRUE(waitForScreen(game, home, "window_play_again", play));
  key("Escape");
  EXPECT_TRUE(waitForScreen(game, home, "window_pause_again", pause));
  key("Return");  // its first item: continue
  EXPECT_TRUE(waitForScreen(game, home, "window_continued", play));
  key("Escape");
  EXPECT_TRUE(waitForScreen(game, home, "window_pause_third", pause));
  key("Down Return");  // the main menu
  EXPECT_TRUE(waitForScreen(game, home, "window_title_again", title_screen));

  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
  std::string log = read_file_text(home + "/TORVANE/log.txt");
  EXPECT_NE(last_line(log).find("closed all systems"), std::string::npos) << log;
}

// The desktop of a common screen, so that a game started fullscreen draws at the size
// that the headless game of the layouts has with "-1080".
class RealDesktopWindow : public RealWindow {
 protected:
  RealDesktopWindow() {
    screen_width = 1920;
    screen_height = 1080;
  }
};

// Started fullscreen with no size of its own, the game goes through a game to the title,
// whose menu then stands over the world's last picture. Alt+Enter gives a window whose
// client area is half the screen, centred, then the whole screen again: each time the
// window shows a picture of its own size, and the world is still behind the menu.
TEST_F(RealDesktopWindow, AltEnterFromAFullscreenStartShowsTheWholePictureInBothModes) {
  Layouts l = layouts_of_the_game("-1080");
  ASSERT_EQ(l.width, screen_width) << "the layouts are the desktop's";
  ASSERT_EQ(l.title.size(), 5u) << "the title's texts";
  ASSERT_FALSE(l.pause.text.empty()) << "the pause menu's title";

  std::string home = fresh_home("fullscreen_start");
  GameProcess game({{"-fullscr"}, home, "", x->display(), {}});
  findWindow(game);
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();
  ASSERT_EQ(w, screen_width) << "a fullscreen start with no size takes the desktop's";
  ASSERT_EQ(h, screen_height);

  auto play = [&](const Picture& shot) {
    return health_bar_fill(shot) > 0 ? ::testing::AssertionSuccess()
                                     : ::testing::AssertionFailure() << "no health bar in " << shot.path;
  };
  auto pause = [&](const Picture& shot) { return text_shows(shot, l.pause); };
  // The shot is the window's size, and the world shows behind the menu.
  auto whole_picture = [&](const Picture& shot) {
    Geometry g = windowGeometry();
    if (shot.width != g.width || shot.height != g.height)
      return ::testing::AssertionFailure() << "a shot of " << shot.width << "x" << shot.height << " in a window of "
                                           << g.width << "x" << g.height;
    return world_shows(shot);
  };
  auto title_fullscreen = [&](const Picture& shot) {
    Geometry g = windowGeometry();
    if (g.x != 0 || g.y != 0 || g.width != screen_width || g.height != screen_height)
      return ::testing::AssertionFailure() << "the window is " << g.width << "x" << g.height << " at " << g.x << ","
                                           << g.y << ", not the screen";
    ::testing::AssertionResult whole = whole_picture(shot);
    return whole ? texts_show(shot, l.title) : whole;
  };
  // The client area is the half-size back buffer the switch asked for, centred on the
  // screen as a windowed start is (no window manager: the X window is the client area).
  auto title_windowed = [&](const Picture& shot) {
    Geometry g = windowGeometry();
    int x = (screen_width - w / 2) / 2, y = (screen_height - h / 2) / 2;
    if (g.width != w / 2 || g.height != h / 2 || g.x != x || g.y != y)
      return ::testing::AssertionFailure() << "a window of " << g.width << "x" << g.height << " at " << g.x << ","
                                           << g.y << ", not " << w / 2 << "x" << h / 2 << " at " << x << "," << y;
    return whole_picture(shot);
  };

  key("Return");  // a new game
  ASSERT_TRUE(waitForScreen(game, home, "fullscreen_play", play));
  key("Escape");
  ASSERT_TRUE(waitForScreen(game, home, "fullscreen_pause", pause));
  key("Down Return");  // the main menu
  ASSERT_TRUE(waitForScreen(game, home, "fullscreen_title", title_fullscreen));

  size_t mark = game.output().size();
  key("alt+Return");
  std::string windowed = resized_line(w / 2, h / 2, "windowed");
  size_t at = game.waitForOutput(windowed, 20000, mark);
  ASSERT_NE(at, std::string::npos) << "no switch to a window\n" << game.output().substr(mark);
  EXPECT_TRUE(waitForScreen(game, home, "fullscreen_start_windowed", title_windowed));

  key("alt+Return");
  std::string fullscreen = resized_line(w, h, "fullscreen");
  ASSERT_NE(game.waitForOutput(fullscreen, 20000, at), std::string::npos)
      << "no switch back to fullscreen\n" << game.output().substr(mark);
  EXPECT_TRUE(waitForScreen(game, home, "fullscreen_start_fullscreen_again", title_fullscreen));

  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

// A fullscreen start at a size below the display's: the picture is stretched over the
// display and the pointer is mapped back to it, so a click where "New game" shows starts
// a game (the level is generated anew).
TEST_F(RealDesktopWindow, AFullscreenStartSmallerThanTheDisplayTakesAClickWhereTheMenuShows) {
  Layouts l = layouts_of_the_game("-720");
  ASSERT_EQ(l.title.size(), 5u) << "the title's texts";
  std::string home = fresh_home("fullscreen_720");
  GameProcess game({{"-fullscr", "-720"}, home, "", x->display(), {}});
  findWindow(game);
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();
  ASSERT_EQ(w, l.width) << "the layouts are the game's";
  ASSERT_LT(w, screen_width) << "a picture smaller than the display";
  ASSERT_TRUE(waitForScreen(game, home, "fullscreen_720_title", [&](const Picture& shot) { return texts_show(shot, l.title); }));

  const TextSpot& new_game = l.title[2];
  ASSERT_EQ(new_game.text, "New game");
  int x_shown = (int)((new_game.box[0] + new_game.box[2]) * 0.5f) * screen_width / w;
  int y_shown = (int)((new_game.box[1] + new_game.box[3]) * 0.5f) * screen_height / h;
  size_t mark = game.output().size();
  int status = -1;
  x->xdotool("mousemove --sync " + std::to_string(x_shown) + " " + std::to_string(y_shown), &status);
  ASSERT_EQ(status, 0);
  x->xdotool("click 1", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(game.waitForOutput("bonus places", 20000, mark), std::string::npos)
      << "a click at " << x_shown << "," << y_shown << " started no game\n" << game.output().substr(mark);

  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

// A windowed start without a size, with no window manager to act on its maximise
// request: the window is as large as a maximised one (the display's usable area, here the
// whole screen, less the frame the game leaves for one), centred, and wholly on the
// display; the device draws at the window's size.
TEST_F(RealDesktopWindow, AWindowedStartWithoutASizeFillsTheDisplayWithoutAWindowManager) {
  std::string home = fresh_home("windowed_no_size");
  GameProcess game({{"-win"}, home, "", x->display(), {}});
  findWindow(game);
  Geometry g = windowGeometry();
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.width, screen_width) << "a window of " << g.width << "x" << g.height << " at " << g.x << "," << g.y;
  EXPECT_LE(g.y + g.height, screen_height) << "a window of " << g.width << "x" << g.height << " at " << g.x << "," << g.y;
  EXPECT_NEAR(g.x + g.width / 2, screen_width / 2, 1) << "centred across the display";
  EXPECT_GE(g.width, screen_width * 95 / 100) << "as wide as the display allows";
  EXPECT_GE(g.height, screen_height * 95 / 100) << "as high as the display allows";
  int w = 0, h = 0;
  ASSERT_TRUE(back_buffer_size(game.output(), &w, &h)) << game.output();
  EXPECT_EQ(w, g.width);
  EXPECT_EQ(h, g.height);
  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

// The same desktop under a window manager (openbox, as a desktop user's), which frames
// the game's window with a title bar and borders.
class RealManagedWindow : public RealDesktopWindow {
 protected:
  void SetUp() override {
    RealDesktopWindow::SetUp();
    if (IsSkipped())
      return;
    manager = Manager::openbox;
    std::string home = fresh_home("openbox");
    if (!x->startWindowManager(home, manager))
      GTEST_SKIP() << "skipped: no window manager (" << x->error() << ")";
  }

  // Where the pointer is.
  std::pair<int, int> pointer() {
    std::string out = x->xdotool("getmouselocation --shell");
    auto value = [&](const char* name) {
      size_t at = out.find(std::string(name) + "=");
      return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(name) + 1);
    };
    return {value("X"), value("Y")};
  }
};

// In a window, the game hides the pointer over its client area but does not hold it
// there: moved from the game onto the title bar, it lands on the title bar, so the
// window can be moved, resized and closed with the mouse.
TEST_F(RealManagedWindow, ThePointerReachesTheTitleBarFromTheGame) {
  std::string home = fresh_home("pointer_frame");
  GameProcess game({{"-win", "-720"}, home, "", x->display(), {}});
  findWindow(game);
  if (HasFatalFailure())
    return;
  WindowProbe probe(*x, window);
  std::vector<int> frame = probe.frameExtents();
  ASSERT_EQ(frame.size(), 4u) << x->xprop("-id " + window);
  ASSERT_GT(frame[2], 4) << "a title bar";
  Geometry g = probe.client();
  ASSERT_GT(g.width, 0);

  // Over the game first. A screenshot after each move is a frame drawn after the game
  // had the motion, and would have taken the pointer.
  int status = -1;
  Picture shot;
  x->xdotool("mousemove --sync " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + g.height / 2),
             &status);
  ASSERT_EQ(status, 0);
  takeShot(game, home, shot);
  x->xdotool("mousemove " + std::to_string(g.x + g.width / 2) + " " + std::to_string(g.y + g.height / 2 + 5), &status);
  takeShot(game, home, shot);

  int title_x = g.x + g.width / 2, title_y = g.y - frame[2] / 2;
  x->xdotool("mousemove " + std::to_string(title_x) + " " + std::to_string(title_y), &status);
  ASSERT_EQ(status, 0);
  takeShot(game, home, shot);
  std::pair<int, int> at = pointer();
  EXPECT_EQ(at.first, title_x);
  EXPECT_EQ(at.second, title_y) << "the pointer stopped at " << at.first << "," << at.second
                                << ", not on the title bar (the client area starts at y " << g.y << ")";

  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

// Alt+Enter round trips under the window manager, whose title bar the window gets back
// each time it leaves fullscreen: the window comes back where it was, in size, place and
// maximised state. A fullscreen start's first window is centred (half the screen), a
// sized start's client area is centred, a start without a size is maximised; each stays
// so through the round trips.
TEST_F(RealManagedWindow, AltEnterRoundTripsLeaveTheWindowWhereItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool maximised;
    Geometry centred;  // where the first window stands, when the case knows (width 0: it does not)
  } cases[] = {
      {"fullscreen start", {"-fullscr"}, false, {480, 270, 960, 540}},
      {"sized start", {"-win", "-720"}, false, {320, 180, 1280, 720}},
      {"start without a size", {"-win"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("round_trips");
    GameProcess game({c.args, home, "", x->display(), {}});
    findWindow(game);
    if (HasFatalFailure())
      return;
    WindowProbe probe(*x, window);
    auto maximised_as_at_start = [&] {
      EXPECT_TRUE(probe.stateBecomes(
          [&](const std::string& s) { return (s.find("MAXIMIZED_VERT") != std::string::npos) == c.maximised; }))
          << probe.wmState();
    };
    const Geometry whole_screen{0, 0, screen_width, screen_height};
    size_t mark = 0;
    if (c.args[0] == "-fullscr") {
      ASSERT_EQ(probe.settlesAt(whole_screen), whole_screen);
      ASSERT_TRUE(switch_mode(*x, game, false, &mark));
    }
    Geometry first = c.centred.width ? probe.settlesAt(c.centred) : probe.client();
    if (c.centred.width) {
      EXPECT_EQ(first, c.centred) << describe(first) << ", not " << describe(c.centred);
    }
    maximised_as_at_start();
    alt_enter_round_trips(*x, game, probe, RoundTrips{3, whole_screen, first, true, maximised_as_at_start, manager}, &mark);
    if (HasFatalFailure())
      return;
    key("alt+F4");
    EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
  }
}

// During play, a window that goes away from the player (minimised, or another window
// activated) opens the pause menu: back at the game, the player finds it paused. A
// switch between fullscreen and a window is no going away, whatever focus events the
// manager sends on the way (metacity takes the focus away and gives it back at once).
// One game under each manager goes through the three in turn: the switches first, in
// play; then another window, and the minimised window, each from play again.
class RealWindowGoneAway : public RealDesktopWindow, public ::testing::WithParamInterface<Manager> {
 protected:
  void SetUp() override {
    RealDesktopWindow::SetUp();
    if (IsSkipped())
      return;
    manager = GetParam();
    std::string home = fresh_home(std::string("gone_away_") + XvfbSession::name(manager));
    if (!x->startWindowManager(home, manager))
      GTEST_SKIP() << "skipped: " << XvfbSession::name(manager) << " cannot start (" << x->error() << ")";
  }

  // The game said its window went away (it idles), then that it is back (its own
  // priority again) once given the focus: keys reach it from then on.
  void comeBack(GameProcess& game, size_t mark, const std::function<void()>& back) {
    size_t idle = game.waitForOutput("process priority class 00000040", 30000, mark);
    ASSERT_NE(idle, std::string::npos) << "the game did not see its window go away\n" << game.output().substr(mark);
    back();
    if (HasFatalFailure())
      return;
    ASSERT_NE(game.waitForOutput("process priority class 00000020", 30000, idle), std::string::npos)
        << "the game did not get the focus back\n" << game.output().substr(mark);
  }
};

TEST_P(RealWindowGoneAway, PlayPausesOnlyWhenTheWindowGoesAway) {
  Layouts l = layouts_of_the_game();
  ASSERT_FALSE(l.pause.text.empty()) << "the pause menu's title";
  std::string home = fresh_home("gone_away");
  GameProcess game({{"-win", "-360"}, home, "", x->display(), {}});
  findWindow(game);
  if (HasFatalFailure())
    return;
  size_t mark = game.output().size();
  key("Return");  // a new game
  ASSERT_NE(game.waitForOutput("bonus places", 30000, mark), std::string::npos) << "no new game";
  auto play = [&](const Picture& shot) {
    if (health_bar_fill(shot) <= 0)
      return ::testing::AssertionFailure() << "no health bar in " << shot.path;
    return text_gone(shot, l.pause);
  };
  auto paused = [&](const Picture& shot) { return text_shows(shot, l.pause); };
  ASSERT_TRUE(waitForScreen(game, home, "gone_away_play", play));
  int status = -1;
  auto give_back = [&] { ASSERT_TRUE(give_focus(*x, manager, window)) << game.output(); };

  {
    // Each switch is followed by two pictures of play: the first drawn after the
    // manager's answer, the second after a pause it caused would show. Weston's
    // manager puts the window back elsewhere: there only its size is the game's.
    SCOPED_TRACE("Alt+Enter there and back");
    size_t before = game.output().size();
    WindowProbe probe(*x, window);
    Geometry windowed = probe.client();
    size_t switched = before;
    for (bool fullscreen : {true, false}) {
      ASSERT_TRUE(switch_mode(*x, game, fullscreen, &switched));
      Geometry expected = fullscreen ? Geometry{0, 0, screen_width, screen_height} : windowed;
      Geometry now = probe.settlesAt(expected, manager != Manager::weston || fullscreen);
      EXPECT_EQ(now.width, expected.width);
      EXPECT_EQ(now.height, expected.height);
      std::string name = std::string("gone_away_not_paused_") + (fullscreen ? "fullscreen" : "windowed");
      EXPECT_TRUE(waitForScreen(game, home, name, play));
      EXPECT_TRUE(waitForScreen(game, home, name + "_later", play));
    }
    EXPECT_EQ(game.output().find("the window went away", before), std::string::npos) << game.output().substr(before);
  }

  {
    // xmessage shows a window of its own, which is activated; Weston's manager takes no
    // request to activate a window, and gives the focus back to the game when the other
    // window closes.
    SCOPED_TRACE("another window activated");
    size_t before = game.output().size();
    std::string cmd = "DISPLAY=" + x->display() + " xmessage -name other_window other window >/dev/null 2>&1 &";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string id = x->xdotool("search --sync --onlyvisible --classname other_window", &status);
    ASSERT_EQ(status, 0) << id;
    id = id.substr(0, id.find('\n'));
    ASSERT_TRUE(give_focus(*x, manager, id));
    // Back only once play has seen the other window active: a player is away longer
    // than a test.
    ASSERT_NE(game.waitForOutput("the window went away", 30000, before), std::string::npos)
        << game.output().substr(before);
    comeBack(game, before, [&] {
      if (manager != Manager::weston)
        return give_back();
      x->xdotool("windowkill " + id);
      ASSERT_TRUE(WindowProbe(*x, window).becomesActive()) << x->xprop("-root _NET_ACTIVE_WINDOW");
    });
    ASSERT_TRUE(waitForScreen(game, home, "gone_away_paused_other_window", paused));
  }

  // Weston's frame of an X window has no minimise button, and its manager takes no
  // request to minimise one.
  if (manager != Manager::weston) {
    SCOPED_TRACE("minimised");
    key("Escape");  // play again
    ASSERT_TRUE(waitForScreen(game, home, "gone_away_play_again", play));
    size_t before = game.output().size();
    x->xdotool("windowminimize --sync " + window, &status);
    ASSERT_EQ(status, 0);
    comeBack(game, before, give_back);
    EXPECT_NE(game.waitForOutput("the window went away", 30000, before), std::string::npos)
        << game.output().substr(before);
    EXPECT_TRUE(waitForScreen(game, home, "gone_away_paused_minimised", paused));
  }
  key("alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();
}

INSTANTIATE_TEST_SUITE_P(Managers, RealWindowGoneAway,
                         ::testing::Values(Manager::openbox, Manager::fluxbox, Manager::icewm, Manager::mutter,
                                           Manager::metacity, Manager::jwm, Manager::weston),
                         [](const ::testing::TestParamInfo<Manager>& info) { return XvfbSession::name(info.param); });

// The error box of a fatal start-up is a top-level window of its own, found by its title.
const char* const error_box_title = "TORVANE! 0.20 - FATAL ERROR";

// A start-up that is fatal (here: no sound device) shows the error box centred across
// the screen, in the upper half, whatever the window's mode, and a click on its OK
// button (centred in the box's lower part) ends the game with code 100: the scene and
// its sound, then the device close in order, and the process ends.
TEST_F(RealWindow, AFatalStartUpShowsItsBoxCentredAndAClickOnOkEndsTheGame) {
  struct Case {
    const char* mode;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"fullscreen", {"-fullscr"}}, {"windowed", {"-win", "-360"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string home = fresh_home(std::string("fatal_") + c.mode);
    WindowEvents screen(x->display());
    ASSERT_TRUE(screen.ok()) << "no connection to " << x->display();
    GameProcess game({c.args, home, "", x->display(), {"SDL_AUDIODRIVER=no_such_driver"}});
    size_t error_at = game.waitForOutput("ERROR: error initializing SoLoud: ", 60000);
    ASSERT_NE(error_at, std::string::npos) << game.output();
    // The box is mapped first and placed a moment later (which a loaded machine shows):
    // each of its moves is looked at, until it is centred or the time runs out with it
    // where it stands.
    Geometry box;
    screen.waitUntil(
        [&] {
          box = screen.topLevel(error_box_title);
          return box.width > 0 && std::abs(box.x + box.width / 2 - screen_w / 2) <= 1;
        },
        60000);
    ASSERT_GT(box.width, 0) << "no error box\n" << x->xwininfo("-root -children");
    EXPECT_NEAR(box.x + box.width / 2, screen_w / 2, 1) << "the box is centred across the screen";
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.y + box.height / 2, screen_h / 2) << "the box stands in the upper half";

    // No --sync: the pointer may already stand there (the box of the case before stood
    // in the same place), and xdotool then waits for a move that never comes. The server
    // takes the move before the click either way.
    int status = -1;
    std::string click = "mousemove " + std::to_string(box.x + box.width / 2) + " " +
                        std::to_string(box.y + box.height - 28) + " click 1";
    x->xdotool(click, &status);
    EXPECT_EQ(status, 0);
    // Each step as the game says it has taken it, then the process's end, each within
    // what a cold, loaded machine takes (there the device's close alone, the GL driver's
    // teardown, took seconds): a failure says which step the time went to.
    const struct {
      const char* said;
      const char* step;
    } steps[] = {
        {"closing...", "the click on OK ended the box"},
        {"closed scene", "the scene and its sound closed"},
        {"closed d3d", "the device closed"},
        {"closed all systems", "every system closed"},
    };
    size_t at = error_at;
    for (const auto& s : steps) {
      at = game.waitForOutput(s.said, 60000, at);
      ASSERT_NE(at, std::string::npos) << "not seen: " << s.step << " (\"" << s.said << "\")\n" << game.output();
    }
    EXPECT_EQ(game.waitForExit(60000), 100) << "the game ends after its last step\n" << game.output();
  }
}

// SIGTERM while the fatal error box is up closes the box and ends the game with the
// fatal error's exit code, in order rather than by the guard; the box's process does
// not outlive it.
TEST_F(RealWindow, QuitSignalClosesTheFatalBoxAndEndsTheGame) {
  std::string home = fresh_home("fatal_sigterm");
  WindowEvents screen(x->display());
  ASSERT_TRUE(screen.ok()) << "no connection to " << x->display();
  GameProcess game({{"-win", "-360"}, home, "", x->display(), {"SDL_AUDIODRIVER=no_such_driver"}});
  ASSERT_NE(game.waitForOutput("ERROR: error initializing SoLoud: ", 60000), std::string::npos) << game.output();
  auto box_shown = [&] { return screen.topLevel(error_box_title).width > 0; };
  ASSERT_TRUE(screen.waitUntil(box_shown, 60000)) << "no error box\n" << x->xwininfo("-root -children");
  // The orderly end closes the box at once; the guard that ends a game which did not
  // quit would end this one too, with the same code, but only after its countdown.
  EXPECT_EQ(game.signalAndWait(SIGTERM, 60000), 100) << game.output();
  EXPECT_EQ(game.output().find("the game did not end after the quit request"), std::string::npos) << game.output();
  // The box's process shows its window until it ends: gone with the game.
  EXPECT_TRUE(screen.waitUntil([&] { return !box_shown(); }, 30000))
      << "the box outlived the game\n" << x->xwininfo("-root -children");
}

}  // namespace
