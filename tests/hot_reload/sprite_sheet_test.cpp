// A sprite sheet too big for the atlas in the game's folder before the game starts:
// the start-up ends with the fatal error, which names the sheet and its size.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "png_bytes.h"
#include "tests/playthrough/support/game_run.h"

using namespace play;

TEST(SpriteSheets, ASheetTooBigForTheAtlasAtStartUpIsFatalAndNamed) {
  GameFolder folder = make_game_folder("oversized_sprite_sheet");
  std::ofstream(folder.bin + "sprites/hero/fall.png", std::ios::binary | std::ios::trunc)
      << plain_png(1800, 1800, 0xFF3C6EA0);
  // The game up to its title screen, which it must not reach.
  GameResult r = run_game(folder, "FontFaultsChild.Start");
  const std::string message =
      "Too many sprites, can't fit them all in 2048x2048 texture with sprites/hero/fall.png (1800x1800)";
  EXPECT_EQ(r.exit_code, 100) << tail(r.out, 40);
  EXPECT_NE(r.out.find("FATAL ERROR: " + message + "\n"), std::string::npos) << tail(r.out, 40);
  EXPECT_NE(r.log.find("| ERROR: " + message + "\n"), std::string::npos) << tail(r.log, 40);
}
