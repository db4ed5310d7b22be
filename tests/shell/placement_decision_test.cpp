// What the window layer asks of the window manager next, replayed without an X server:
// each case is a request and the states the window system reported after it, as they
// came under each manager (recorded with the game on Xvfb 1920x1080: a "-win -720"
// start, Alt+Enter to fullscreen and back, a maximised start, a fullscreen start and
// its first window, a minimise in the first seconds), with the step taken on each and
// the SDL calls each request is made of.
#include <SDL2/SDL_video.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/placement_decision.h"

namespace {

constexpr uint32_t kFs = SDL_WINDOW_FULLSCREEN, kMax = SDL_WINDOW_MAXIMIZED, kMin = SDL_WINDOW_MINIMIZED,
                   kHidden = SDL_WINDOW_HIDDEN, kTop = SDL_WINDOW_ALWAYS_ON_TOP;
constexpr RECT kScreen{0, 0, 1920, 1080};

struct Frame {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// A window as reported: client area, frame, state flags, on the 1920x1080 display.
WindowGeometry seen(int x, int y, int w, int h, Frame f = {}, uint32_t flags = 0, bool moves = true,
                    RECT display = kScreen) {
  WindowGeometry g;
  g.x = x, g.y = y, g.w = w, g.h = h;
  g.top = f.top, g.left = f.left, g.bottom = f.bottom, g.right = f.right;
  g.flags = flags;
  g.moves = moves;
  g.display = display;
  return g;
}

WindowGeometry no_manager(WindowGeometry g) {
  g.managed = false;
  return g;
}

using Calls = std::vector<std::string>;

struct Report {
  uint32_t ms;  // since the request
  WindowGeometry g;
  PlacementStep step;
  int asked_x = 0, asked_y = 0;  // after a kAsk: where the next request places the client
  Calls calls = {};              // and the SDL calls it is made of
};

struct Case {
  const char* name;
  WindowPlacement::Kind kind;
  RECT client;
  bool on_top, exact;
  WindowGeometry before;  // as the request went out
  uint32_t sdl;           // SDL's record of the window's state then
  Calls calls;            // the SDL calls of the request
  std::vector<Report> reports;
};

const Frame openbox{20, 1, 5, 1}, fluxbox{20, 1, 4, 1}, icewm{24, 5, 5, 5}, metacity{37, 0, 0, 0}, fvwm{23, 5, 5, 5};
const RECT sized{320, 180, 1600, 900};  // -720 centred
using S = PlacementStep;
using K = WindowPlacement;

// The window system said the window was minimised since the look before.
WindowGeometry back_from_away(WindowGeometry g) {
  g.went_away = true;
  return g;
}

// The calls of a request for a window of 1280x720 at 320,180 (and the like) that is not
// fullscreen by SDL's record.
Calls place(int x, int y, int w = 1280, int h = 720) {
  return {"not on top", "size " + std::to_string(w) + "x" + std::to_string(h),
          "at " + std::to_string(x) + "," + std::to_string(y)};
}
// The same out of fullscreen: the size and place are asked before the window leaves it.
Calls place_out_of_fullscreen(int x, int y, int w, int h) {
  return {"size " + std::to_string(w) + "x" + std::to_string(h), "at " + std::to_string(x) + "," + std::to_string(y),
          "out of fullscreen", "not on top"};
}
const Calls fullscreen = {"fullscreen"};

const Case cases[] = {
    // The first answer places the frame where the client was asked, with the frame told
    // at the same time: asked again as it was, and followed until the answer is due.
    {"openbox_sized_start", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), kHidden,
     place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {638, seen(320, 180, 1280, 720, openbox), S::kWait},
      {5640, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    {"fluxbox_sized_start", K::kWindowed, {320, 170, 1600, 890}, false, true, seen(320, 170, 1280, 720, {}, kHidden),
     kHidden, place(320, 170),
     {{183, seen(321, 190, 1280, 720, fluxbox), S::kAsk, 320, 170, place(320, 170)},
      {185, seen(320, 170, 1280, 720, fluxbox), S::kWait},
      {5200, seen(320, 170, 1280, 720, fluxbox), S::kDone}}},
    {"icewm_sized_start", K::kWindowed, {320, 167, 1600, 887}, false, true, seen(320, 167, 1280, 720, {}, kHidden),
     kHidden, place(320, 167),
     {{226, seen(325, 191, 1280, 720, icewm), S::kAsk, 320, 167, place(320, 167)},
      {227, seen(320, 167, 1280, 720, icewm), S::kWait},
      {5232, seen(320, 167, 1280, 720, icewm), S::kDone}}},
    {"mutter_sized_start", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), kHidden,
     place(320, 180),
     {{357, seen(320, 217, 1280, 720, metacity), S::kAsk, 320, 180, place(320, 180)},
      {2211, seen(320, 180, 1280, 720, metacity), S::kWait},
      {5379, seen(320, 180, 1280, 720, metacity), S::kDone}}},
    {"metacity_sized_start", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), kHidden,
     place(320, 180),
     {{552, seen(320, 217, 1280, 720, metacity), S::kAsk, 320, 180, place(320, 180)},
      {559, seen(320, 180, 1280, 720, metacity), S::kWait},
      {5571, seen(320, 180, 1280, 720, metacity), S::kDone}}},
    // Weston's X manager keeps the window where it maps it: the size is the game's.
    {"weston_sized_start", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden, false), kHidden,
     place(320, 180), {{300, seen(326, 207, 1280, 720, {}, 0, false), S::kDone}}},
    // Alt+Enter: one answer, fullscreen over the display (fluxbox keeps it above the
    // others, mutter keeps a maximised window's state under it).
    {"openbox_to_fullscreen", K::kFullscreen, {0, 0, 1280, 720}, true, true, seen(320, 180, 1280, 720, openbox), 0,
     fullscreen, {{3, seen(0, 0, 1920, 1080, {}, kFs), S::kDone}}},
    {"fluxbox_to_fullscreen", K::kFullscreen, {0, 0, 1280, 720}, true, true, seen(320, 170, 1280, 720, fluxbox), 0,
     fullscreen, {{245, seen(0, 0, 1920, 1080, {}, kFs | kTop), S::kDone}}},
    // On a loaded machine fluxbox's answer comes in steps, each reported apart: the
    // window moved to the corner, then said fullscreen while still framed where it was.
    // Asked again on a step, fullscreen went off and on under the manager, over and over.
    {"fluxbox_to_fullscreen_in_steps", K::kFullscreen, {0, 0, 1280, 720}, true, true,
     seen(320, 170, 1280, 720, fluxbox), 0, fullscreen,
     {{40, seen(0, 19, 1280, 720), S::kWait},
      {90, seen(320, 151, 1920, 1080, fluxbox, kFs | kTop), S::kWait},
      {210, seen(0, 0, 1920, 1080, {}, kFs | kTop), S::kDone}}},
    {"mutter_maximised_to_fullscreen", K::kFullscreen, {0, 0, 1920, 1080}, true, true,
     seen(0, 37, 1920, 1043, metacity, kMax), kMax, fullscreen,
     {{121, seen(0, 0, 1920, 1080, {}, kFs | kMax), S::kDone}}},
    {"weston_fullscreen_start", K::kFullscreen, kScreen, true, true, seen(0, 0, 1920, 1080, {}, kHidden, false), kHidden,
     fullscreen, {{660, seen(0, 0, 1920, 1080, {}, kFs, false), S::kDone}}},
    // Weston's X manager shows a fullscreen window away from the display's corner first
    // (32 pixels further each time): asked anew, out of fullscreen and back in, then
    // followed until the answer is due.
    {"weston_to_fullscreen", K::kFullscreen, kScreen, true, true, seen(32, 32, 960, 540, {}, 0, false), 0, fullscreen,
     {{22, seen(-96, -64, 1920, 1080, {}, kFs, false), S::kAsk, 0, 0, {"out of fullscreen", "fullscreen"}},
      {156, seen(-96, -64, 1920, 1080, {}, kFs, false), S::kWait},
      {573, seen(0, 0, 1920, 1080, {}, kFs, false), S::kWait},
      {5100, seen(0, 0, 1920, 1080, {}, kFs, false), S::kDone}}},
    // Back from fullscreen, at once where it was (Weston's X manager: 32 pixels up and
    // left of it, which it does to every window; the size is the game's).
    {"openbox_back_to_window", K::kWindowed, sized, false, true, seen(0, 0, 1920, 1080, {}, kFs), kFs,
     place_out_of_fullscreen(320, 180, 1280, 720), {{5, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    {"metacity_back_to_window", K::kWindowed, sized, false, true, seen(0, 0, 1920, 1080, {}, kFs), kFs,
     place_out_of_fullscreen(320, 180, 1280, 720), {{402, seen(320, 180, 1280, 720, metacity), S::kDone}}},
    // On a loaded machine fluxbox's way back comes in steps too: the window at its place
    // while still fullscreen, then framed at its size. Asked again on the first step,
    // it went a frame lower than asked. Fluxbox keeps the fullscreen window above the
    // others, which SDL does not record: the record is turned for the request to go out.
    {"fluxbox_back_to_window_in_steps", K::kWindowed, {320, 170, 960, 530}, false, true,
     seen(0, 0, 1920, 1080, {}, kFs | kTop), kFs,
     {"size 640x360", "at 320,170", "out of fullscreen", "on top", "not on top"},
     {{20, seen(320, 170, 1920, 1080, {}, kFs | kTop), S::kWait},
      {40, seen(320, 170, 640, 360, fluxbox), S::kDone}}},
    {"weston_back_to_window", K::kWindowed, {480, 270, 1440, 810}, false, true,
     seen(-32, 0, 1920, 1080, {}, kFs, false), kFs, place_out_of_fullscreen(480, 270, 960, 540),
     {{23, seen(32, 32, 960, 540, {}, 0, false), S::kDone}}},
    {"weston_maximised_back", K::kMaximized, {38, 59, 1946, 1074}, false, true,
     seen(0, 0, 1920, 1080, {}, kFs | kMax, false), kFs | kMax,
     {"size 1908x1015", "at 38,59", "out of fullscreen", "not on top", "maximise"},
     {{88, seen(38, 59, 1908, 1015, {}, kMax, false), S::kDone}}},
    // A start without a size: maximised at the size the manager gives; back from
    // fullscreen at the size it had.
    {"openbox_maximised_start", K::kMaximized, {8, 19, 1912, 1060}, false, false, seen(8, 19, 1904, 1041, {}, kHidden),
     kHidden, {"not on top", "size 1904x1041", "at 8,19", "maximise"},
     {{307, seen(0, 19, 1920, 1061, {19, 0, 0, 0}, kMax), S::kDone}}},
    {"mutter_maximised_back", K::kMaximized, {0, 37, 1920, 1080}, false, true, seen(0, 0, 1920, 1080, {}, kFs | kMax),
     kFs | kMax, {"size 1920x1043", "at 0,37", "out of fullscreen", "not on top", "maximise"},
     {{76, seen(0, 37, 1920, 1043, metacity, kMax), S::kDone}}},
    // The first window of a fullscreen start leaves fullscreen at the display's corner
    // before it is placed: not a frame to make up for, the request as it was.
    {"openbox_fullscreen_start_first_window", K::kWindowed, {480, 270, 1440, 810}, false, true,
     seen(0, 0, 1920, 1080, {}, kFs), kFs, place_out_of_fullscreen(480, 270, 960, 540),
     {{2, seen(0, 0, 960, 540), S::kAsk, 480, 270, place(480, 270, 960, 540)},
      {31, seen(480, 270, 960, 540), S::kWait},
      {5084, seen(480, 270, 960, 540), S::kDone}}},
    // Minimised once it held: the player's; the way back from the task bar (openbox
    // animates it) is no answer, nothing more is asked.
    {"openbox_minimised_after_it_held", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden),
     kHidden, place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {638, seen(320, 180, 1280, 720, openbox), S::kWait},
      {2183, seen(320, 180, 1280, 720, openbox, kMin | kHidden), S::kPlayers},
      {2921, seen(377, 327, 1280, 720, openbox), S::kIdle}}},
    // Minimised before its answer came: what shows on its return is asked as it was,
    // not made up for as a frame; what shows until the answer is openbox's way back
    // from the task bar.
    {"openbox_minimised_before_it_held", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden),
     kHidden, place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {630, seen(321, 200, 1280, 720, openbox, kMin | kHidden), S::kWait},
      {1500, seen(377, 327, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {1505, seen(350, 250, 1280, 720, openbox), S::kWait},
      {1520, seen(320, 180, 1280, 720, openbox), S::kWait},
      {6520, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    // Minimised as soon as it showed, before the game first looked: the first look finds
    // it minimised where openbox first put it, the frame told. On its return openbox
    // animates it from the task bar, and each look in between finds it elsewhere: none
    // is an answer (made up for, they sent it above the screen, 320,-650).
    {"openbox_minimised_before_the_first_look", K::kWindowed, sized, false, true,
     seen(320, 180, 1280, 720, {}, kHidden), kHidden, place(320, 180),
     {{690, seen(321, 200, 1280, 720, openbox, kMin | kHidden), S::kWait},
      {3690, seen(994, 1939, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {3702, seen(916, 1738, 1280, 720, openbox), S::kWait},
      {3724, seen(240, 1333, 1280, 720, openbox), S::kWait},
      {3758, seen(135, 621, 1280, 720, openbox), S::kWait},
      {3929, seen(320, 180, 1280, 720, openbox), S::kWait},
      {8929, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    // Fvwm back from the task bar puts the client where the frame was asked: once the
    // answer to the request made on the return is due, that is its answer, made up for.
    {"fvwm_minimised_before_the_first_look", K::kWindowed, {260, 180, 1540, 900}, false, true,
     seen(260, 180, 1280, 720, {}, kHidden), kHidden, place(260, 180),
     {{1960, seen(265, 203, 1280, 720, fvwm, kMin | kHidden), S::kWait},
      {5632, seen(265, 203, 1280, 720, fvwm), S::kAsk, 260, 180, place(260, 180)},
      {5640, seen(255, 157, 1280, 720, fvwm), S::kWait},
      {10727, seen(255, 157, 1280, 720, fvwm), S::kAsk, 265, 203, place(265, 203)},
      {10740, seen(260, 180, 1280, 720, fvwm), S::kWait},
      {15747, seen(260, 180, 1280, 720, fvwm), S::kDone}}},
    // Minimised and back between two looks (a game busy loading): the window system said
    // so, and what the look finds is the way back from the task bar.
    {"openbox_minimised_and_back_between_two_looks", K::kWindowed, sized, false, true,
     seen(320, 180, 1280, 720, {}, kHidden), kHidden, place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {3000, back_from_away(seen(916, 1738, 1280, 720, openbox)), S::kAsk, 320, 180, place(320, 180)},
      {3020, seen(240, 1333, 1280, 720, openbox), S::kWait},
      {3100, seen(320, 180, 1280, 720, openbox), S::kWait},
      {8100, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    // Once it held, a minimise between two looks is the player's too.
    {"openbox_minimised_and_back_between_two_looks_after_it_held", K::kWindowed, sized, false, true,
     seen(320, 180, 1280, 720, {}, kHidden), kHidden, place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {638, seen(320, 180, 1280, 720, openbox), S::kWait},
      {3000, back_from_away(seen(916, 1738, 1280, 720, openbox)), S::kPlayers}}},
    // A window a manager hides once shown (jwm while it frames it anew) is away too: its
    // return is asked as it was.
    {"hidden_once_shown", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), kHidden,
     place(320, 180),
     {{300, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {310, seen(321, 200, 1280, 720, openbox, kHidden), S::kWait},
      {330, seen(330, 210, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {340, seen(320, 180, 1280, 720, openbox), S::kWait},
      {5340, seen(320, 180, 1280, 720, openbox), S::kDone}}},
    // Moved by the player while the last answer is still followed: left there.
    {"openbox_moved_by_the_player", K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), kHidden,
     place(320, 180),
     {{627, seen(321, 200, 1280, 720, openbox), S::kAsk, 320, 180, place(320, 180)},
      {638, seen(320, 180, 1280, 720, openbox), S::kWait},
      {1900, seen(500, 400, 1280, 720, openbox), S::kPlayers}}},
    // An answer to an earlier request undoes the state (openbox restoring a maximised
    // window late): asked again. The first answer is maximised and still fullscreen,
    // which SDL no longer records: nothing but the stacking is asked then.
    {"openbox_late_restore", K::kMaximized, {0, 19, 1920, 1080}, false, true, seen(0, 0, 1920, 1080, {}, kFs), kFs,
     {"size 1920x1061", "at 0,19", "out of fullscreen", "not on top", "maximise"},
     {{5, seen(0, 0, 1920, 1080, {}, kFs | kMax), S::kAsk, 0, 19, {"not on top"}},
      {10, seen(0, 19, 1920, 1061, {19, 0, 0, 0}, kMax), S::kWait},
      {200, seen(320, 180, 1280, 720, openbox), S::kAsk, 0, 19, {"not on top", "size 1920x1061", "at 0,19", "maximise"}},
      {250, seen(0, 19, 1920, 1061, {19, 0, 0, 0}, kMax), S::kWait},
      {5250, seen(0, 19, 1920, 1061, {19, 0, 0, 0}, kMax), S::kDone}}},
    // Fullscreen on a second display covers that display.
    {"fullscreen_on_the_second_display", K::kFullscreen, {1920, 0, 3200, 720}, true, true,
     seen(2240, 180, 1280, 720, openbox, 0, true, {1920, 0, 3840, 1080}), 0, fullscreen,
     {{3, seen(1920, 0, 1920, 1080, {}, kFs, true, {1920, 0, 3840, 1080}), S::kDone}}},
    // Without a manager the window is where it was put.
    {"no_manager_sized_start", K::kWindowed, sized, false, true, no_manager(seen(320, 180, 1280, 720, {}, kHidden)),
     kHidden, place(320, 180), {{10, no_manager(seen(320, 180, 1280, 720)), S::kDone}}},
    {"no_manager_to_fullscreen", K::kFullscreen, {320, 180, 1600, 900}, true, true,
     no_manager(seen(320, 180, 1280, 720)), 0, {"size 1920x1080", "at 0,0", "fullscreen"},
     {{10, no_manager(seen(0, 0, 1920, 1080, {}, kFs)), S::kDone}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// SDL's window as a request finds it: its record of the window's state, which SDL
// changes as it asks (and, for maximised, as the manager reports), and the calls made.
class RecordedCalls : public PlacementCalls {
 public:
  explicit RecordedCalls(uint32_t record) : record_(record) {}
  uint32_t recorded() override { return record_; }
  void setFullscreen(bool on) override { note(kFs, on, on ? "fullscreen" : "out of fullscreen"); }
  void setSize(int w, int h) override { calls_.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void setPosition(int x, int y) override { calls_.push_back("at " + std::to_string(x) + "," + std::to_string(y)); }
  void setOnTop(bool on) override { note(kTop, on, on ? "on top" : "not on top"); }
  void maximize() override { note(kMax, true, "maximise"); }
  void restore() override { note(kMax, false, "restore"); }

  void managerReports(const WindowGeometry& g) {
    if (g.managed)
      record_ = (record_ & ~kMax) | (g.flags & kMax);
  }
  Calls made() { return std::exchange(calls_, {}); }

 private:
  void note(uint32_t flag, bool on, const char* call) {
    record_ = on ? record_ | flag : record_ & ~flag;
    calls_.push_back(call);
  }
  uint32_t record_;
  Calls calls_;
};

class PlacementDecision : public ::testing::TestWithParam<Case> {};

TEST_P(PlacementDecision, EachReportIsAnsweredAsTheManagerNeeds) {
  const Case& c = GetParam();
  WindowPlacement p;
  RecordedCalls sdl(c.sdl);
  start_placement(p, c.kind, c.client, c.on_top, c.exact, c.before, 0);
  ask_for_placement(p, sdl);
  EXPECT_EQ(sdl.made(), c.calls) << "the first request";
  for (const Report& r : c.reports) {
    SCOPED_TRACE("at " + std::to_string(r.ms) + " ms: " + describe_placement(p, r.g));
    sdl.managerReports(r.g);
    ASSERT_EQ((int)next_placement_step(p, r.g, r.ms), (int)r.step);
    if (r.step == S::kAsk) {
      EXPECT_EQ(p.asked_x, r.asked_x);
      EXPECT_EQ(p.asked_y, r.asked_y);
      ask_for_placement(p, sdl);
      EXPECT_EQ(sdl.made(), r.calls);
    }
  }
  EXPECT_FALSE(placement_pending(p)) << "the last report ends the placement";
}

INSTANTIATE_TEST_SUITE_P(Managers, PlacementDecision, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Back from the task bar, the window is looked at again once the answer to the request
// made on the return is due, whatever was reported: the last report may have come in the
// middle of the way back.
TEST(PlacementDecisionBackFromTheTaskBar, LooksAgainOnceTheAnswerIsDue) {
  WindowPlacement p;
  start_placement(p, K::kWindowed, sized, false, true, seen(320, 180, 1280, 720, {}, kHidden), 0);
  ASSERT_EQ(next_placement_step(p, seen(321, 200, 1280, 720, openbox, kMin | kHidden), 500), S::kWait);
  EXPECT_FALSE(placement_needs_fresh_look(p, 3000)) << "away";
  ASSERT_EQ(next_placement_step(p, seen(994, 1939, 1280, 720, openbox), 3000), S::kAsk);
  EXPECT_FALSE(placement_needs_fresh_look(p, 3000 + kPlacementAnswerWaitMs - 1));
  EXPECT_TRUE(placement_needs_fresh_look(p, 3000 + kPlacementAnswerWaitMs));
  ASSERT_EQ(next_placement_step(p, seen(320, 180, 1280, 720, openbox), 3000 + kPlacementAnswerWaitMs), S::kDone);
  EXPECT_FALSE(placement_needs_fresh_look(p, 3000 + kPlacementAnswerWaitMs)) << "settled";
}

// A manager that never answers is asked again each time its answer is overdue, fullscreen
// turned off and on again for the request to go out, and then left; the log line says
// what was wanted and what was seen.
TEST(PlacementDecisionSilentManager, AsksAgainWhenOverdueThenGivesUpSayingWhatWasWantedAndSeen) {
  WindowPlacement p;
  RecordedCalls sdl(0);
  WindowGeometry stuck = seen(320, 180, 1280, 720, openbox);
  start_placement(p, K::kFullscreen, {0, 0, 1280, 720}, true, true, stuck, 0);
  ask_for_placement(p, sdl);
  EXPECT_EQ(sdl.made(), fullscreen);
  uint32_t ms = 0;
  for (int ask = 2; ask <= kMaxPlacementTries; ask++) {
    EXPECT_EQ(next_placement_step(p, stuck, ms + kPlacementAnswerWaitMs - 1), S::kWait) << "request " << ask;
    ms += kPlacementAnswerWaitMs;
    ASSERT_EQ(next_placement_step(p, stuck, ms), S::kAsk) << "request " << ask;
    EXPECT_TRUE(p.lost);
    ask_for_placement(p, sdl);
    EXPECT_EQ(sdl.made(), Calls({"out of fullscreen", "fullscreen"})) << "request " << ask;
  }
  EXPECT_EQ(next_placement_step(p, stuck, ms + kPlacementAnswerWaitMs), S::kGiveUp);
  EXPECT_FALSE(placement_pending(p));
  EXPECT_EQ(describe_placement(p, stuck),
            "wanted fullscreen 1920x1080 at 0,0 on top; seen windowed 1280x720 at 320,180, frame 1,20,1,5");
}

}  // namespace
