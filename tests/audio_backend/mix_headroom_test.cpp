// The game's mix: the real game in a window on a virtual X display, its sound recorded
// by SDL's disk audio driver, through its busiest moments, in sessions that run side by
// side: the title's jingle and music, a new game (the music fading out under the
// new-game sound, then started again with the level's jingle), jumps and shots; and
// levels 1 to 6 through the elevator and the upgrade screen, by the boss's level, with
// Continue taken by Return and by a click. No sample of a recording reaches full scale
// (the mixer clips there), and the title music plays at a common loudness. Every set of
// sounds the game's flows start in one update is mixed offline as well (the audio
// tests' sound flows).
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_audio.h"
#include "mix_session.h"

namespace {

using GameMix = MixSession;

constexpr size_t NONE = std::string::npos;

// The loudness in dBFS of the recording's frames [from, to).
double rms_dbfs(const std::vector<float>& recorded, size_t from_frame, size_t to_frame) {
  double energy = 0;
  for (size_t k = from_frame * MIX_CHANNELS; k < to_frame * MIX_CHANNELS; k++)
    energy += double(recorded[k]) * recorded[k];
  return 10 * std::log10(energy / double((to_frame - from_frame) * MIX_CHANNELS));
}

TEST_F(GameMix, TheTitleANewGameAndShotsHaveNoSampleAtFullScale) {
  // The title: the jingle, then one pass of the music's loop to measure.
  ASSERT_NO_FATAL_FAILURE(playFor(9.5));
  ASSERT_NO_FATAL_FAILURE(keys("Return"));  // a new game
  ASSERT_NO_FATAL_FAILURE(levelStarts());
  ASSERT_NO_FATAL_FAILURE(playFor(1.5));
  // Jumps and shots from both weapons, towards the walls ahead.
  ASSERT_NO_FATAL_FAILURE(xdotool("mousemove --window " + window() + " 600 150"));
  for (int i = 0; i < 6; i++) {
    ASSERT_NO_FATAL_FAILURE(xdotool("key w click 1 click 3"));
    ASSERT_NO_FATAL_FAILURE(playFor(0.25));
  }
  // The shots' echoes and the level's music under them.
  ASSERT_NO_FATAL_FAILURE(playFor(1.0));
  std::vector<float> recorded = quitAndRecording();
  ASSERT_GE(recorded.size(), size_t(played() * MIX_FRAMES_PER_SECOND) * MIX_CHANNELS) << "a recording of the session";
  expect_headroom(recorded);

  // The title music at the default volume, over one pass of its eight-second loop
  // after the jingle: at a common loudness for game music.
  size_t first = first_sound_frame(recorded, MIX_CHANNELS);
  ASSERT_NE(first, NONE);
  size_t from = first + MIX_FRAMES_PER_SECOND * 3 / 2, to = from + MIX_FRAMES_PER_SECOND * 8;
  ASSERT_LE(to * MIX_CHANNELS, recorded.size());
  double title_rms = rms_dbfs(recorded, from, to);
  EXPECT_GE(title_rms, -22.0) << "dBFS";
  EXPECT_LE(title_rms, -17.0) << "dBFS";
}

// How the upgrade screen's Continue is taken: the key that takes the focused item,
// or the pointer onto it and a click (the press, the release, the accept chime, the
// next level's jingle and its music start in one update).
struct ContinueBy {
  const char* name;
  bool click;
};
// By name: printed as bytes, the test's name would change from build to build, and
// ctest would lose the times it measured for it.
void PrintTo(const ContinueBy& by, std::ostream* out) { *out << by.name; }

class GameMixLevels : public GameMix, public testing::WithParamInterface<ContinueBy> {
 protected:
  // Continue's centre in the 640x360 window: the upgrade panel (316 by 176 interface
  // units, a pixel each at this height) in the middle, Continue 152 units down its
  // middle and 16 high.
  void takeContinue() {
    if (GetParam().click)
      xdotool("mousemove --window " + window() + " 320 252 click 1");
    else
      keys("Return");
  }
};

TEST_P(GameMixLevels, LevelsOneToSixHaveNoSampleAtFullScale) {
  // The title's menu is open once start-up is over: a new game at once.
  ASSERT_NO_FATAL_FAILURE(keys("Return"));
  ASSERT_NO_FATAL_FAILURE(levelStarts());
  // Ctrl+F1 finishes each level: the elevator ride, whose end names the next level,
  // then the upgrade screen, where Continue starts the next level with its jingle, up
  // to the boss's level 5 (which has no ride) and from it to level 6. The next Ctrl+F1
  // is answered only in play, so each ride's end shows that the level before started.
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_NO_FATAL_FAILURE(playFor(1.0));
    ASSERT_NO_FATAL_FAILURE(keys("ctrl+F1"));
    ASSERT_NO_FATAL_FAILURE(waitForLine("torvane: level " + std::to_string(level + 1) + " "));
    ASSERT_NO_FATAL_FAILURE(playFor(1.0));
    ASSERT_NO_FATAL_FAILURE(takeContinue());
  }
  ASSERT_NO_FATAL_FAILURE(playFor(2.0));
  std::vector<float> recorded = quitAndRecording();
  ASSERT_GE(recorded.size(), size_t(played() * MIX_FRAMES_PER_SECOND) * MIX_CHANNELS) << "a recording of the session";
  expect_headroom(recorded);
}

INSTANTIATE_TEST_SUITE_P(Continue, GameMixLevels,
                         testing::Values(ContinueBy{"Return", false}, ContinueBy{"Click", true}),
                         [](const testing::TestParamInfo<ContinueBy>& p) { return std::string(p.param.name); });

}  // namespace
