// The scene step: developer keys (through the real input road), the screenshot key,
// the order of the step's work, the periodic reload and the sound-event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/sound_events.h"
#include "engine/core/log.h"
#include "engine/gui/gui_screen.h"
#include "engine/gui/visual_log.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/shell/scene.h"
#include "engine/world/camera.h"
#include "tests/shell/support/engine_calls.h"
#include "tests/support/game_window.h"
#include "tests/support/stand_in_module.h"

namespace {

using Lines = std::vector<std::string>;

// This mode only logs "mode update(dt)" and runs an optional hook. Tests use it to see where the
// mode update falls within a step and to run code inside that update.
class StepMode : public GameMode {
 public:
  std::function<void()> on_update;
  void enter(GameMode*) override {}
  void leave(GameMode*) override {}
  void update(float dt) override {
    record_callf("mode update(%g)", dt);
    if (on_update)
      on_update();
  }
  void render(float) override {}
  void renderOverlay(float) override {}
  void onResize() override {}
};

// These are the five globals the developer keys toggle. The equality and stream operators let
// EXPECT_EQ compare them and print them on failure.
struct Flags {
  bool fps, paused, vis_debug, postfx, sound_log;
  bool operator==(const Flags& o) const {
    return fps == o.fps && paused == o.paused && vis_debug == o.vis_debug && postfx == o.postfx &&
           sound_log == o.sound_log;
  }
};
std::ostream& operator<<(std::ostream& os, const Flags& f) {
  return os << "fps " << f.fps << " paused " << f.paused << " vis " << f.vis_debug << " postfx " << f.postfx
            << " sound log " << f.sound_log;
}
// The field order matches the brace lists in the tests: {true,false,false,true,false} means only
// fps is on, with postfx still at its default true.
Flags flags() { return {show_fps, game_paused, use_vis_debug, use_postfx, sound_event_logging}; }

class SceneStepTest : public ::testing::Test {
 protected:
  StepMode mode;
  // The window is opened and the hooks connected before anything else. All flags are off except
  // postfx, developer tools are on, and the layout is computed for 1280x720 with StepMode current.
  void SetUp() override {
    game_window::open();
    connect_engine_hooks();  // the sound events reach the shell's log, as in the game
    install_stand_in_module(STAND_IN_ALL);
    reset_engine_calls();
    show_fps = game_paused = use_vis_debug = sound_event_logging = false;
    use_postfx = true;
    use_dev_tools = true;
    reached_exit = false;
    clear_visual_log();
    cur_game_mode = &mode;
    d3d_wd = 1280;
    d3d_ht = 720;
    update_screen_layout();
  }
  void TearDown() override {
    // Releasing Ctrl and PrintScreen stops a key held in one test from reaching the next.
    release({VK_CONTROL, VK_SNAPSHOT});
    cur_game_mode = nullptr;
    use_dev_tools = false;
    game_paused = false;
    use_postfx = true;
    show_fps = use_vis_debug = sound_event_logging = false;
    clear_visual_log();
  }
  // One update in which the keys were pressed and released (Ctrl held when asked).
  void step_with(std::initializer_list<int> keys, bool ctrl = false, bool active = true) {
    // Ctrl goes down before the taps, so every tap is recorded with Ctrl held.
    if (ctrl)
      game_window::post_key(VK_CONTROL, true);
    for (int k : keys)
      game_window::tap(k);
    // Pumping delivers the queued key messages before the step reads them.
    game_window::pump();
    isAppActive = active;
    // The log is cleared just before the step, so it holds only this step's calls.
    call_log.clear();
    start_scene_update(0.05f);
    game_window::end_update();
    if (ctrl)
      release({VK_CONTROL});
  }
  // This posts key-ups and ends an update without running a step, so no step reads these releases.
  void release(std::initializer_list<int> keys) {
    for (int k : keys)
      game_window::post_key(k, false);
    game_window::pump();
    game_window::end_update();
  }
};

TEST_F(SceneStepTest, EachDeveloperKeyTogglesItsFlag) {
  struct Case {
    int key;
    Flags after;
  };
  // F1 toggles fps, F2 pause, F4 visual debug, F6 postfx (off from its default on), and F3
  // sound-event logging.
  const Case cases[] = {
      {VK_F1, {true, false, false, true, false}},  {VK_F2, {false, true, false, true, false}},
      {VK_F4, {false, false, true, true, false}},  {VK_F6, {false, false, false, false, false}},
      {VK_F3, {false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    Flags before = flags();
    step_with({c.key});
    EXPECT_EQ(flags(), c.after) << "key " << c.key;
    step_with({c.key});
    EXPECT_EQ(flags(), before) << "a second press toggles back, key " << c.key;
  }
}

TEST_F(SceneStepTest, SeveralKeysInOneUpdateAllAct) {
  // Four different keys tapped in one update all toggle their flags.
  step_with({VK_F1, VK_F2, VK_F4, VK_F6});
  EXPECT_EQ(flags(), (Flags{true, true, true, false, false}));
}

TEST_F(SceneStepTest, NoDeveloperKeyActsInAnInactiveWindowOrWithoutDeveloperTools) {
  // With the window inactive no flag changes, and the Ctrl keys below neither start a level nor
  // reach the exit.
  step_with({VK_F1, VK_F2, VK_F3, VK_F4, VK_F6}, false, false);
  EXPECT_EQ(flags(), (Flags{false, false, false, true, false}));
  step_with({VK_F1, VK_F4}, true, false);
  EXPECT_EQ(calls_named({"start_new_level"}), Lines{});
  EXPECT_FALSE(reached_exit);
  use_dev_tools = false;
  step_with({VK_F1, VK_F2, VK_F3, VK_F4, VK_F6});
  EXPECT_EQ(flags(), (Flags{false, false, false, true, false}));
}

TEST_F(SceneStepTest, WithCtrlF4StartsALevelAndThenF1ReachesTheExit) {
  reached_exit = false;
  // With Ctrl held, F4 starts one level and F1 reaches the exit, while F2 and plain F1 leave their
  // flags alone.
  step_with({VK_F1, VK_F4, VK_F2}, true);
  // start_new_level clears the flag: it is set again only when F1 is read after it.
  EXPECT_TRUE(reached_exit);
  EXPECT_EQ(calls_named({"start_new_level"}).size(), 1u);
  EXPECT_EQ(flags(), (Flags{false, false, false, true, false})) << "no other developer key is read";
  // The level starts inside the step before the mode update runs.
  Lines order = calls_starting({"start_new_level", "mode update"});
  EXPECT_EQ(order, (Lines{"start_new_level", "mode update(0.05)"}));

  reached_exit = false;
  // Ctrl+F1 alone reaches the exit without turning fps on and without starting a level.
  step_with({VK_F1}, true);
  EXPECT_TRUE(reached_exit);
  EXPECT_FALSE(show_fps);
  EXPECT_TRUE(calls_named({"start_new_level"}).empty());
}

// Keys quicker than an update: each press counts with the Ctrl it had when the key
// went down, not with the Ctrl of the moment the update reads it.
TEST_F(SceneStepTest, AKeyCountsWithTheCtrlItHadWhenItWentDown) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> keys;  // in the order they happen
    bool exit, fps;
  } cases[] = {
      {"Ctrl+F1 pressed and let go before the update",
       {{VK_CONTROL, true}, {VK_F1, true}, {VK_F1, false}, {VK_CONTROL, false}}, true, false},
      {"F1 alone, Ctrl held after it and still at the update", {{VK_F1, true}, {VK_F1, false}, {VK_CONTROL, true}},
       false, true},
  };
  for (const Case& c : cases) {
    reached_exit = show_fps = false;
    for (const auto& [key, down] : c.keys)
      game_window::post_key(key, down);
    game_window::pump();
    isAppActive = true;
    start_scene_update(0.05f);
    game_window::end_update();
    release({VK_CONTROL});
    EXPECT_EQ(reached_exit, c.exit) << c.name;
    EXPECT_EQ(show_fps, c.fps) << c.name;
  }
}

// Several presses of one key between two updates: each acts.
TEST_F(SceneStepTest, EveryPressBetweenTwoUpdatesActs) {
  // Three taps give three screenshots: presses in one update are not merged into one.
  step_with({VK_SNAPSHOT, VK_SNAPSHOT, VK_SNAPSHOT});
  EXPECT_EQ(calls_named({"take_screenshot"}).size(), 3u) << "three shots";
  // F2 twice pauses and unpauses, and F6 turns postfx off, so every flag ends false.
  step_with({VK_F2, VK_F2, VK_F6});
  EXPECT_EQ(flags(), (Flags{false, false, false, false, false})) << "F2 twice: paused and going again";
  step_with({VK_F4, VK_F4}, true);
  EXPECT_EQ(calls_named({"start_new_level"}).size(), 2u);
}

TEST_F(SceneStepTest, F5SwapsPlayAndTheLevelViewerOnly) {
  // Setting cur_game_mode directly skips enter and leave. F5 leaves all four of these modes
  // current.
  for (GameMode* other : {title_mode, pause_menu_mode, gameover_mode, upgrade_mode}) {
    cur_game_mode = other;
    step_with({VK_F5});
    EXPECT_EQ(cur_game_mode, other);
    cur_game_mode = nullptr;
  }
  cur_game_mode = play_mode;
  step_with({VK_F5});
  EXPECT_EQ(cur_game_mode, view_level_mode);
  step_with({VK_F5});
  EXPECT_EQ(cur_game_mode, play_mode);
  // set_game_mode leaves the play mode through its own leave path before TearDown nulls the
  // pointer.
  set_game_mode(nullptr);
}

TEST_F(SceneStepTest, PrintScreenTakesOneShotOnRelease) {
  game_window::post_key(VK_SNAPSHOT, true);
  game_window::pump();
  isAppActive = true;
  call_log.clear();
  start_scene_update(0.05f);
  game_window::end_update();
  EXPECT_TRUE(calls_named({"take_screenshot"}).empty()) << "not while held";
  // A second step with the key still held takes no shot either.
  start_scene_update(0.05f);
  EXPECT_TRUE(calls_named({"take_screenshot"}).empty());

  use_dev_tools = false;  // not a developer key
  // With no keys, this only ends the current input update.
  release({});
  game_window::post_key(VK_SNAPSHOT, false);
  game_window::pump();
  start_scene_update(0.05f);
  game_window::end_update();
  start_scene_update(0.05f);
  // The log is not cleared across the two steps after the release, so a count of 1 also shows that
  // the following step takes no further shot.
  EXPECT_EQ(calls_named({"take_screenshot"}).size(), 1u);

  call_log.clear();
  // Even a full press and release takes no shot while the window is inactive.
  step_with({VK_SNAPSHOT}, false, false);
  EXPECT_TRUE(calls_named({"take_screenshot"}).empty()) << "an inactive window takes none";
}

TEST_F(SceneStepTest, StepRunsTheModeWithTheMatricesOfTimeZeroThenTheGuiDeletions) {
  // The camera x of 40.3 is expected to appear as 40.375 in the inverse view matrix and as -40.375
  // in the view matrix.
  free_cam_pos = _mm_setr_ps(40.3f, 20.0f, 0, 1);
  Matrix44 at_update = {};
  int screens_during_update = -1;
  // destroy is called inside the update; the screen count drops only after the step, which shows
  // the removal is deferred until after the mode update.
  BaseGuiScreen* screen = new BaseGuiScreen;
  int screens_before = gui_live_screen_count();
  mode.on_update = [&] {
    at_update = cur_view_itm;
    screens_during_update = gui_live_screen_count();
    screen->destroy();
  };
  step_with({});
  EXPECT_FLOAT_EQ(at_update.m[3][0], 40.375f) << "snapped to the pixel grid and offset";
  EXPECT_FLOAT_EQ(cur_view_tm.m[3][0], -40.375f);
  EXPECT_EQ(screens_during_update, screens_before);
  EXPECT_EQ(gui_live_screen_count(), screens_before - 1) << "the screen went after the update";

  cur_game_mode = nullptr;
  call_log.clear();
  // With no mode, the step logs no call at all.
  start_scene_update(0.05f);
  EXPECT_TRUE(call_log.empty()) << "no mode: no update";
}

TEST_F(SceneStepTest, PeriodicCheckReloadsInOrderOnlyWithDeveloperTools) {
  // Sprites, tiles and game objects reload before the sound and game scripts are checked.
  const Lines without_swap = {"reload_sprites", "reload_tiles", "reload_gameobj(0)", "check_sound_script",
                              "check_game_script"};
  call_log.clear();
  on_periodic_check();
  EXPECT_EQ(call_log, without_swap);

  engine_fakes.module_reloaded = true;
  call_log.clear();
  on_periodic_check();
  // After a module reload, game_script_after_gameobj_reload runs straight after reload_gameobj and
  // before the script checks.
  EXPECT_EQ(call_log, (Lines{"reload_sprites", "reload_tiles", "reload_gameobj(0)",
                             "game_script_after_gameobj_reload", "check_sound_script", "check_game_script"}));

  use_dev_tools = false;
  call_log.clear();
  on_periodic_check();
  // Without developer tools the periodic check does nothing.
  EXPECT_TRUE(call_log.empty());
}

// The visual log lines are gathered as plain strings so they can be compared with EXPECT_EQ.
std::vector<std::string> visual_lines() {
  std::vector<std::string> out;
  for (const VisualLogLine& l : visual_log_lines)
    out.push_back(l.text);
  return out;
}

TEST_F(SceneStepTest, F3LogsEverySoundEventPlayedUntilPressedAgain) {
  // An event played before F3 adds no line.
  play_sfx_event(8, 1.0f, 0.0f);
  EXPECT_TRUE(visual_lines().empty()) << "not logging yet";
  step_with({VK_F3});
  EXPECT_EQ(visual_lines(), (Lines{"logging sound events"}));
  testing::internal::CaptureStdout();
  play_sfx_event(7, 1.0f, 0.0f);
  play_sfx_event(40, 1.0f, 0.0f);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(visual_lines(), (Lines{"logging sound events", "sound event 'hero_dead'", "sound event 'ui_click'"}));
  // Each logged event also goes to stdout as its own line after a "| " prefix.
  EXPECT_NE(out.find("| sound event 'hero_dead'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("| sound event 'ui_click'\n"), std::string::npos) << out;
  step_with({VK_F3});
  // Turning logging off clears the lines already shown, and later events add none.
  EXPECT_TRUE(visual_lines().empty());
  play_sfx_event(7, 1.0f, 0.0f);
  EXPECT_TRUE(visual_lines().empty());
}

TEST_F(SceneStepTest, ErrorMessagesOfTheSoundScriptReachTheScreen) {
  show_error_message("Error in sound script:\nbroken");
  ASSERT_TRUE(has_error_message());
  // The message is held in a character buffer and compared as a C string.
  EXPECT_STREQ(error_message_text.begin(), "Error in sound script:\nbroken");
  // Passing null clears the message.
  show_error_message(nullptr);
  EXPECT_FALSE(has_error_message());
}

}  // namespace
