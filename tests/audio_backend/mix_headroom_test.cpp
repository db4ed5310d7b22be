// The game's mix never reaches full scale: the real game in a window on a virtual X
// display, its sound recorded by SDL's disk audio driver, through a session of its
// busiest moments: the title's jingle and music, new games (the music fading out under
// the new-game sound, then started again with the level's jingle), jumps and shots,
// the pause menu and back to the title, and levels 1 to 10 through the elevator and the
// upgrade screen to the last boss's fall and the title. No sample of the recording is at full scale (the mixer clips
// there).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "disk_audio.h"
#include "tests/support/game_process.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_session.h"

namespace {

constexpr size_t NONE = std::string::npos;

TEST(GameMix, ABusySessionHasNoSampleAtFullScale) {
  XvfbSession x(1280, 1024);
  if (!x.ok())
    GTEST_SKIP() << "skipped: Xvfb cannot start (" << x.error() << ")";
  int status = -1;
  x.xdotool("mousemove --sync 0 0", &status);
  ASSERT_EQ(status, 0);

  std::string home = test_env::data_home() + "/mix_headroom";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home + "/TORVANE");
  // The developer keys take the game from level to level.
  std::ofstream(home + "/TORVANE/settings.cfg") << "devkeys=1\n";
  std::string file = home + "/device.raw";
  GameProcess game({{"-win", "-360"}, home, "", x.display(), disk_audio_env(file)});
  ASSERT_NE(game.waitForOutput("total start-up time", 60000), NONE) << game.output();
  std::string window = x.xdotool("search --sync --name 'TORVANE! 0.20'", &status);
  ASSERT_EQ(status, 0) << window;
  window = window.substr(0, window.find('\n'));
  x.xdotool("windowfocus --sync " + window, &status);
  ASSERT_EQ(status, 0);

  // The device plays 44100 stereo float frames a second: the session moves on once it
  // has played what each step needs.
  const size_t bytes_per_second = 44100 * 2 * sizeof(float);
  auto play_for = [&](double seconds) {
    size_t wanted = std::filesystem::file_size(file) + size_t(seconds * bytes_per_second);
    for (int waited = 0; std::filesystem::file_size(file) < wanted && waited < 60000; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto keys = [&](const std::string& k) {
    x.xdotool("key --delay 80 " + k, &status);
    ASSERT_EQ(status, 0);
  };
  size_t levels = game.output().size();
  // A level is generated (a new game, or the next level after the upgrade screen).
  auto level_starts = [&] {
    size_t at = game.waitForOutput("bonus places", 30000, levels);
    ASSERT_NE(at, NONE) << "no level started\n" << game.output().substr(levels);
    levels = at + 1;
  };

  play_for(2.0);  // the title's jingle over its music
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    keys("Return");  // a new game
    level_starts();
    play_for(1.5);
    // Jumps and shots from both weapons, towards the walls ahead.
    x.xdotool("mousemove --window " + window + " 600 150");
    for (int i = 0; i < 6; i++) {
      x.xdotool("key w click 1 click 3", &status);
      ASSERT_EQ(status, 0);
      play_for(0.25);
    }
    keys("Escape");  // the pause menu
    play_for(0.5);
    keys("Down Return");  // back to the title, its music again
    play_for(1.5);
  }
  keys("Return");
  level_starts();
  // Ctrl+F1 finishes each level: the elevator ride (the boss level 5 has none), whose
  // end names the next level, then the upgrade screen, where Return takes the focused
  // item, Continue, and the next level starts with its jingle. The next Ctrl+F1 is
  // answered only in play, so each ride's end shows that the level before started.
  for (int level = 1; level < 10; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    play_for(1.0);
    keys("ctrl+F1");
    std::string next = "torvane: level " + std::to_string(level + 1) + " ";
    size_t ride_end = game.waitForOutput(next, 60000, levels);
    ASSERT_NE(ride_end, NONE) << "level " << level << " did not end\n" << game.output().substr(levels);
    levels = ride_end + 1;
    play_for(1.0);
    keys("Return");
  }
  // The last level: its boss falls, the victory screen shows, then the title, where
  // Return starts a new game.
  play_for(1.0);
  keys("ctrl+F1");
  size_t new_game = NONE;
  for (int press = 0; press < 30 && new_game == NONE; press++) {
    play_for(1.0);
    keys("Return");
    new_game = game.waitForOutput("bonus places", 1000, levels);
  }
  ASSERT_NE(new_game, NONE) << "no title after the last level\n" << game.output().substr(levels);
  play_for(2.0);
  x.xdotool("key alt+F4");
  EXPECT_EQ(game.waitForExit(30000), 0) << game.output();

  std::vector<float> recorded = read_disk_audio(file);
  ASSERT_GT(recorded.size(), 20 * bytes_per_second / sizeof(float)) << "a recording of the session";
  size_t at_full_scale = 0;
  float loudest = 0;
  for (float s : recorded) {
    loudest = std::max(loudest, std::fabs(s));
    at_full_scale += std::fabs(s) >= 1.0f;
  }
  EXPECT_EQ(at_full_scale, 0u) << "samples at full scale (the loudest " << loudest << ")";
  EXPECT_GT(loudest, 0.1f) << "the session was heard";
}

}  // namespace
