// A sprite sheet too big for the atlas in the game's folder before the game starts:
// the start-up ends with the fatal error, which names the sheet and its size.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "png_bytes.h"
#include "support/game_run.h"

using namespace play;

// The game up to its title screen, for a start-up that must not get there.
TEST(SpriteSheetChild, Start) {
  GAME_CHILD_ONLY();
  run_entry({"-fullscr", "-360"}, 1, [&](int step) {
    if (step > 20)
      quit();
  });
}

TEST(SpriteSheets, ASheetTooBigForTheAtlasAtStartUpIsFatalAndNamed) {
  GameFolder folder = make_game_folder("oversized_sprite_sheet");
  std::ofstream(folder.bin + "sprites/hero/fall.png", std::ios::binary | std::ios::trunc)
      << plain_png(1800, 1800, 0xFF3C6EA0);
  GameResult r = run_game(folder, "SpriteSheetChild.Start");
  const std::string message =
      "Too many sprites, can't fit them all in 2048x2048 texture with sprites/hero/fall.png (1800x1800)";
  EXPECT_EQ(r.exit_code, 100) << tail(r.out, 40);
  EXPECT_NE(r.out.find("FATAL ERROR: " + message + "\n"), std::string::npos) << tail(r.out, 40);
  EXPECT_NE(r.log.find("| ERROR: " + message + "\n"), std::string::npos) << tail(r.log, 40);
}
