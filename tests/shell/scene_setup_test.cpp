// Scene start-up and close-down: the order of every call with the stand-in module,
// the close-down of a scene whose module is not linked, the settings the scene reads,
// real audio, and the profiler dump.
#include <gtest/gtest.h>
#include <physfs.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/audio_engine.h"
#include "engine/core/settings.h"
#include "engine/render/d3d_device.h"
#include "engine/render/level_renderer.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/shell/scene.h"
#include "engine/shell/window.h"
#include "libs/profiler/profiler.h"
#include "tests/shell/support/engine_calls.h"
#include "tests/support/stand_in_module.h"

namespace {

using Lines = std::vector<std::string>;

// Each test starts with no stored settings file, the module installed but unlinked, an empty call
// log, a 1280x720 device, no current mode and the mouse shown. TearDown closes the scene only
// while a mode or scene image is left, so a test that already closed it is not closed a second
// time.
class SceneSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    close_app_config();
    // The config is closed before the stored file is removed, so every test sees only the settings
    // it writes itself.
    std::remove((std::string(getenv("XDG_DATA_HOME")) + "/TORVANE/settings.cfg").c_str());
    install_stand_in_module(STAND_IN_ALL);
    // Installing and then unlinking means a close-down run without init_scene finds the module
    // unlinked.
    uninstall_stand_in_module();  // linked by init_gameobj_dll
    reset_engine_calls();
    d3d_wd = 1280;
    d3d_ht = 720;
    cur_game_mode = nullptr;
    shouldHideMouse = false;
  }
  void TearDown() override {
    if (cur_game_mode || scene_image)
      close_scene();
    close_app_config();
  }
};

// The whole logged sequence of init_scene, compared as one vector, so an added, dropped or
// reordered call fails. Each shader step follows its splash, the module loads before the game
// script and the level, and the level is generated before the renderer is invalidated and the main
// menu opens.
const Lines init_order = {
    "set_update_rate(20,5)",
    "init_audio",
    "create_screen_render_target",
    "init_sprites",
    "show_splash(Compiling background shaders,-1)",
    "init_background",
    "show_splash(Compiling post-effect shaders,-1)",
    "init_postfx",
    "init_debug_vis",
    "update_screen_layout",
    "init_gameobj_dll(../gameobj/,main.ls)",
    "init_game_script",
    "init_new_gui",
    "init_controls",
    "init_level_rendering",
    "init_play_level",
    "load_level_tiles",
    "create_level_renderer(level_data,3,12288,4096,528,322,182)",
    "init_bullets",
    "init_junk",
    "init_gameobj",
    "reset_game",
    "close_hero",
    "init_hero",
    "reset_game_script",
    "start_new_level",
    "remove_all_enemies",
    "remove_all_bonuses",
    "reset_lifts",
    "reset_bullets",
    "clear_junk",
    "reset_explosions",
    "reset_background",
    "delete_gameobj",
    "generate_level",
    "invalidate_all_renderer(renderer)",
    "play_sound_event_no_pos(25)",
    "open_main_menu",
};

// Close-down runs roughly in reverse of start-up: game objects go before the play level, the
// renderer before the level tiles, the module after the script, and audio last, after the scene
// image texture.
const Lines close_order = {
    "close_game_menu",  // the title mode leaves
    "close_game_menu",
    "remove_all_gameobj",
    "close_play_level",
    "close_gameobj",
    "close_junk",
    "close_bullets",
    "destroy_renderer(renderer)",
    "free_level_tiles",
    "close_game_script",
    "close_gameobj_dll",
    "close_level_rendering",
    "close_debug_vis",
    "close_postfx",
    "close_background",
    "close_sprites",
    "destroy_texture(scene_image)",
    "close_audio",
};

TEST_F(SceneSetupTest, StartsEverythingInOrderAndEntersTheTitle) {
  // These are set to non-start values to show that init_scene resets them to 1 and 0.
  cur_level = 7;
  up_points = 3;
  init_scene();
  EXPECT_EQ(call_log, init_order) << call_log_text();
  EXPECT_EQ(cur_game_mode, title_mode);
  EXPECT_EQ(scene_image, &fake_scene_image);
  EXPECT_TRUE(shouldHideMouse);
  EXPECT_EQ(voxel_scale, 4);
  EXPECT_EQ(cur_level, 1);
  EXPECT_EQ(up_points, 0);
  EXPECT_NE(level_renderer, nullptr);

  // The log is cleared so that only the close-down calls are compared.
  call_log.clear();
  close_scene();
  EXPECT_EQ(call_log, close_order) << call_log_text();
  // close_scene nulls all three pointers, which is also why TearDown does not close again.
  EXPECT_EQ(cur_game_mode, nullptr);
  EXPECT_EQ(scene_image, nullptr);
  EXPECT_EQ(level_renderer, nullptr);
}

// fatal during the start-up runs the close-down with nothing started: no mode, no
// scene image, no module.
TEST_F(SceneSetupTest, ClosingWhatWasNeverStartedSkipsTheModuleAndTheImage) {
  // Compared with close_order, nothing started leaves out both close_game_menu calls,
  // remove_all_gameobj, close_gameobj, close_bullets and destroy_texture, and destroy_renderer
  // gets null.
  close_scene();
  EXPECT_EQ(call_log, (Lines{"close_play_level", "close_junk", "destroy_renderer(null)", "free_level_tiles",
                             "close_game_script", "close_gameobj_dll", "close_level_rendering", "close_debug_vis",
                             "close_postfx", "close_background", "close_sprites", "close_audio"}))
      << call_log_text();
}

// The audio never started (a fatal error during start-up): closing it starts nothing
// and leaves the engine as a fresh run finds it, ready to start.
TEST_F(SceneSetupTest, ClosingAudioThatNeverStartedIsHarmless) {
  ASSERT_TRUE(PHYSFS_init(nullptr));
  // The real init_audio later in this test needs the test data folder mounted.
  ASSERT_TRUE(PHYSFS_mount((std::string(TORVANE_TEST_SOURCE_DIR) + "/data/").c_str(), nullptr, 1));
  // Only close_audio runs its real code; it is still logged, so it must be the last entry in the
  // log.
  real_engine_calls.insert("close_audio");
  close_scene();
  EXPECT_EQ(call_log.back(), "close_audio");
  // SoLoud reports no back end string while it is not initialised.
  EXPECT_EQ(soloud.getBackendString(), nullptr) << "no back end runs";
  EXPECT_EQ(soloud.getActiveVoiceCount(), 0u);

  // After the harmless close, a real start still works: the null driver is running, all three
  // buses are valid, and the music bus is at full volume because no music_volume is stored.
  real_engine_calls.insert("init_audio");
  init_audio();
  EXPECT_STREQ(soloud.getBackendString(), "null driver");
  for (unsigned int bus : {sfx_bus_handle, ui_bus_handle, music_bus_handle})
    EXPECT_TRUE(soloud.isValidVoiceHandle(bus)) << bus;
  EXPECT_FLOAT_EQ(get_bus_volume(music_bus_handle), 1.0f);
  close_audio();
  EXPECT_EQ(soloud.getBackendString(), nullptr);
  PHYSFS_deinit();
}

TEST_F(SceneSetupTest, ClosingWithTheModuleUnlinkedSkipsItsEntryPoints) {
  init_scene();
  // Leaving the title mode before the log is cleared keeps its close_game_menu calls out of the
  // comparison.
  set_game_mode(nullptr);
  uninstall_stand_in_module();
  call_log.clear();
  close_scene();
  // With the module unlinked, remove_all_gameobj, close_gameobj and close_bullets are left out,
  // but the renderer and scene image that were created are still destroyed.
  EXPECT_EQ(call_log, (Lines{"close_play_level", "close_junk", "destroy_renderer(renderer)", "free_level_tiles",
                             "close_game_script", "close_gameobj_dll", "close_level_rendering", "close_debug_vis",
                             "close_postfx", "close_background", "close_sprites", "destroy_texture(scene_image)",
                             "close_audio"}))
      << call_log_text();
}

TEST_F(SceneSetupTest, NoSceneImageIsFatal) {
  engine_fakes.no_scene_image = true;
  // EXPECT_EXIT runs init_scene in a child process and expects exit code 100 with the message on
  // stderr.
  EXPECT_EXIT(init_scene(), ::testing::ExitedWithCode(100), "can't create scene image texture");
}

TEST_F(SceneSetupTest, ScreenShakeSetting) {
  struct Case {
    const char* stored;  // null: absent
    float value;
  };
  // Missing, unparsable, empty and non-finite values give 1.0. Negative values are clamped to 0,
  // and 2 is kept as it is: "-2" gives 0.0, but "-inf" gives 1.0 rather than 0.
  const Case cases[] = {{nullptr, 1.0f}, {"0.5", 0.5f}, {"0", 0.0f},   {"2", 2.0f},     {"-2", 0.0f},
                        {"abc", 1.0f},   {"nan", 1.0f}, {"inf", 1.0f}, {"-inf", 1.0f}, {"", 1.0f}};
  for (const Case& c : cases) {
    close_app_config();
    // Only a non-null case writes the key, so null stands for the key being absent.
    if (c.stored)
      set_config_str("screen_shake", c.stored);
    // 123 is overwritten in every case, the absent one included, which shows that init_scene
    // always sets the value.
    screen_shake_setting = 123.0f;
    init_scene();
    EXPECT_EQ(screen_shake_setting, c.value) << (c.stored ? c.stored : "absent");
    close_scene();
  }
}

// The real audio start and close on the null back end, with the game's sound script.
TEST_F(SceneSetupTest, AudioStartsWithTheMusicVolumeSetting) {
  ASSERT_TRUE(PHYSFS_init(nullptr));
  ASSERT_TRUE(PHYSFS_mount((std::string(TORVANE_TEST_SOURCE_DIR) + "/data/").c_str(), nullptr, 1));
  // Unlike the earlier test, both the start and the close of audio run for real here.
  real_engine_calls.insert("init_audio");
  real_engine_calls.insert("close_audio");
  struct Case {
    const char* stored;
    float volume;
  };
  // An absent value gives full volume, 5000 gives half, 0 gives silence, and 20000 is held at
  // full.
  for (const Case& c : {Case{nullptr, 1.0f}, Case{"5000", 0.5f}, Case{"0", 0.0f}, Case{"20000", 1.0f}}) {
    close_app_config();
    if (c.stored)
      set_config_str("music_volume", c.stored);
    init_scene();
    EXPECT_NE(music_bus_handle, 0u);
    EXPECT_NE(sfx_bus_handle, 0u);
    EXPECT_NE(ui_bus_handle, 0u);
    EXPECT_FLOAT_EQ(get_bus_volume(music_bus_handle), c.volume) << (c.stored ? c.stored : "absent");
    EXPECT_STREQ(soloud.getBackendString(), "null driver");
    close_scene();
    // close_scene sets every bus handle back to 0, so 0 means that no bus exists.
    EXPECT_EQ(music_bus_handle, 0u);
    EXPECT_EQ(sfx_bus_handle, 0u);
    EXPECT_EQ(ui_bus_handle, 0u);
  }
  PHYSFS_deinit();
}

class ProfilerDumpTest : public SceneSetupTest {
 protected:
  // It records one block with the profiler on and captures what close_scene prints. That output is
  // expected to report the dump and to leave the profiler off.
  std::string dump(const std::string& write_dir) {
    init_scene();
    profiler::setEnabled(true);
    { PROFILE_BLOCK("a block", 0xFF000000); }
    testing::internal::CaptureStdout();
    close_scene();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(profiler::isEnabled());
    return out;
  }
};

TEST_F(ProfilerDumpTest, DumpGoesToTheWriteFolderWhateverItsLength) {
  std::string dir = std::string(getenv("XDG_DATA_HOME")) + "/";
  // A write folder longer than the 256 characters a fixed buffer would hold.
  while (dir.size() < 300) {
    // Each segment adds 19 characters, and mkdir makes only one level, so every level is created
    // in turn until the path passes 300 characters.
    dir += "deeper-folder-name/";
    mkdir(dir.c_str(), 0755);
  }
  ASSERT_TRUE(PHYSFS_init(nullptr));
  // close_scene writes game.prof into this write folder and prints its full path.
  ASSERT_TRUE(PHYSFS_setWriteDir(dir.c_str()));
  std::string out = dump(dir);
  PHYSFS_deinit();
  std::string path = dir + "game.prof";
  EXPECT_NE(out.find("dumping profiler data..."), std::string::npos) << out;
  EXPECT_NE(out.find("blocks to " + path), std::string::npos) << out;
  struct stat st;
  // stat succeeds only if game.prof was really written under the long path.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
}

TEST_F(ProfilerDumpTest, NoWriteFolderSkipsTheDump) {
  // PhysicsFS is not initialised here, so there is no write folder and the dump announces itself
  // but writes nothing.
  std::string out = dump("");
  EXPECT_NE(out.find("dumping profiler data..."), std::string::npos) << out;
  EXPECT_NE(out.find("no write folder, profiler data not dumped"), std::string::npos) << out;
  EXPECT_EQ(out.find("blocks to"), std::string::npos) << out;
}

TEST_F(ProfilerDumpTest, NothingIsDumpedWithTheProfilerOff) {
  init_scene();
  testing::internal::CaptureStdout();
  close_scene();
  std::string out = testing::internal::GetCapturedStdout();
  // With the profiler never enabled, close_scene prints nothing that mentions the profiler.
  EXPECT_EQ(out.find("profiler"), std::string::npos) << out;
}

}  // namespace
