// The game's mix: the real game in a window on a virtual X display, its sound recorded
// by SDL's disk audio driver, through a short session of its busiest moments: the
// title's jingle and music, a new game (the music fading out under the new-game sound,
// then started again with the level's jingle), jumps and shots, and levels 1 to 6
// through the elevator and the upgrade screen, by the boss's level. No sample of the
// recording is at full scale (the mixer clips there), and the title music plays at a
// common loudness. The moments the session does not reach are mixed offline (the
// audio tests' sound levels).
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

  // The title: the jingle, then one pass of the music's loop to measure.
  play_for(9.5);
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
  // Ctrl+F1 finishes each level: the elevator ride, whose end names the next level,
  // then the upgrade screen, where Return takes the focused item, Continue, and the
  // next level starts with its jingle, up to the boss's level 5 (which has no ride)
  // and from it to level 6. The next Ctrl+F1 is answered only in play, so each ride's
  // end shows that the level before started.
  for (int level = 1; level <= 5; level++) {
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

  // The title music at the default volume, over one pass of its eight-second loop
  // after the jingle: at a common loudness for game music.
  size_t first = first_sound_frame(recorded, 2);
  ASSERT_NE(first, NONE);
  size_t from = 2 * (first + 44100 * 3 / 2), to = from + 2 * 44100 * 8;
  ASSERT_LE(to, recorded.size());
  double energy = 0;
  for (size_t k = from; k < to; k++)
    energy += (double)recorded[k] * recorded[k];
  double title_rms = 10 * std::log10(energy / (to - from));
  EXPECT_GE(title_rms, -22.0) << "dBFS";
  EXPECT_LE(title_rms, -17.0) << "dBFS";
}

}  // namespace
