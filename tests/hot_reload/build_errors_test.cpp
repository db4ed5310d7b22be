// A failed module build as a developer sees it, through the real program in developer
// mode, the real compiler and linker, under a UTF-8 locale and with no pahole on the
// game's PATH. One game in turn: a compile error, whose typographic quotes are drawn
// as glyphs (no stand-in boxes) while the log keeps the compiler's words; a function
// defined in two sources, whose linker reason is shown and logged, not only
// "ld returned 1"; and the mended sources, whose layout step fails with CMake's message
// body shown and logged, not only its "CMake Error at" line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/error_message.h"
#include "engine/gui/sys_font.h"
#include "engine/world/gameobj_host.h"
#include "reload_support.h"
#include "tests/playthrough/support/screens.h"
#include "tests/support/error_shown.h"
#include "tests/support/file_text.h"

using namespace play;
namespace fs = std::filesystem;

namespace {

const char* const FAILED = "!!! failed to rebuild gameobj DLL";

// The stand-ins the error banner draws for characters its font lacks: outlines of
// boxes half a cell wide and a cell less two rows tall at the banner's scale of 2, in
// the banner's yellow, hollow inside.
int count_stand_ins(const Picture& p) {
  const int s = 2, w = font_cell_height / 2 * s, h = (font_cell_height - 2) * s;
  auto yellow = [&](int x, int y) { return near_colour(p.at(x, y), 0xFFEE00, 40); };
  int found = 0;
  for (int y = 0; y + h <= p.height / 3; y++)
    for (int x = 0; x + w <= p.width; x++) {
      bool outline = !yellow(x + w / 2, y + h / 2);
      for (int i = 0; outline && i < w; i++)
        outline = yellow(x + i, y) && yellow(x + i, y + h - 1);
      for (int j = 0; outline && j < h; j++)
        outline = yellow(x, y + j) && yellow(x + w - 1, y + j);
      found += outline;
    }
  return found;
}

// The width the banner gives the shown line that contains `text`; 0 without one.
int banner_line_width(const std::string& text) {
  std::string shown = error_shown();
  size_t at = shown.find(text);
  if (at == std::string::npos)
    return 0;
  size_t start = shown.rfind('\n', at), end = shown.find('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
  push_text_state();
  font_scale = 2;
  int w = 0, h = 0;
  calc_text_size(line.c_str(), -1, w, h);
  pop_text_state();
  return w;
}

// Waits, while the compiler runs in real time, until one more build has failed.
bool build_failed_after(int failures) {
  wait_for_build_output();
  return count_logged(FAILED) > failures;
}

}  // namespace

TEST(HotReloadChild, BuildErrors) {
  GAME_CHILD_ONLY();
  const std::string sources = game_folder() + "../gameobj/";
  const std::string exit_fx = read_file_text(sources + "exit_fx.cpp");
  const std::string hero = read_file_text(sources + "hero.cpp");
  const std::string bullet = read_file_text(sources + "bullet.cpp");
  ASSERT_FALSE(exit_fx.empty());
  ASSERT_FALSE(hero.empty());
  ASSERT_FALSE(bullet.empty());
  const std::string twice = "\nint twice() { return 1; }\n";
  int failures = 0;
  Picture shot;
  std::vector<Stage> stages = {
      new_game_stage(),
      {"a compile error", 10000, [&](int n) {
         if (n == 0)
           write_text(sources + "exit_fx.cpp", exit_fx + "\nint broken() { return 1 }\n");
         return build_failed_after(failures);
       }},
      {"its quotes on screen", 40, [&](int n) {
         if (n == 5)
           request_screenshot();
         if (n <= 5 || !read_screenshot(shot))
           return false;
         keep_picture(shot, "build_error_quotes");
         const char* quoted = "error: expected \xE2\x80\x98;\xE2\x80\x99 before \xE2\x80\x98}\xE2\x80\x99";
         EXPECT_NE(error_shown().find(quoted), std::string::npos) << error_shown();
         // The line is drawn whole, so its quotes are in the picture.
         int width = banner_line_width(quoted);
         EXPECT_GT(width, 0);
         EXPECT_LE(width, shot.width) << "the compiler's line is wider than the screen";
         EXPECT_TRUE(logged("error: expected \xE2\x80\x98;\xE2\x80\x99")) << "the log keeps the compiler's words";
         EXPECT_GT(banner_ink(shot), 100) << shot.path;
         EXPECT_EQ(count_stand_ins(shot), 0) << "the error's characters drawn as boxes: " << shot.path;
         failures = count_logged(FAILED);
         return true;
       }},
      {"a function defined twice", 10000, [&](int n) {
         if (n == 0) {
           write_text(sources + "exit_fx.cpp", exit_fx);
           write_text(sources + "hero.cpp", hero + twice);
           write_text(sources + "bullet.cpp", bullet + twice);
         }
         return build_failed_after(failures) && !gameobj_rebuild_running();
       }},
      {"the linker's reason", 5, [&](int) {
         for (const char* text : {"multiple definition of", "twice()", "first defined here", "hero.cpp", "bullet.cpp"}) {
           EXPECT_NE(error_shown().find(text), std::string::npos) << text << " on screen: " << error_shown();
           EXPECT_TRUE(logged(text)) << text << " in the log";
         }
         failures = count_logged(FAILED);
         return true;
       }},
      {"the layouts without pahole", 10000, [&](int n) {
         if (n == 0) {
           write_text(sources + "hero.cpp", hero);
           write_text(sources + "bullet.cpp", bullet);
         }
         return build_failed_after(failures) && !gameobj_rebuild_running();
       }},
      {"CMake's message", 5, [&](int) {
         for (const char* text : {"CMake Error at", "pahole (Debian package dwarves)"}) {
           EXPECT_NE(error_shown().find(text), std::string::npos) << text << " on screen: " << error_shown();
           EXPECT_TRUE(logged(text)) << text << " in the log";
         }
         return true;
       }},
  };
  // Wide enough for the compiler's line, with the short path the build is given.
  StageRunner runner(std::move(stages));
  EXPECT_EQ(run_entry({"-fullscr", "-720"}, 0xF4017, [&](int step) { runner(step); }), 0);
  EXPECT_TRUE(runner.completed()) << "stopped in '" << runner.current_name() << "'";
}

TEST(HotReload, BuildErrorsAreShownWholeAndReadable) {
  GameFolder folder = make_game_folder("hot_reload_build_errors");
  // The compiler names the sources by a short path (a link to the game folder's root),
  // so that its lines fit on the screen as a developer's do.
  const std::string short_root = "/tmp/tvbe-" + std::to_string(getpid());
  fs::remove(short_root);
  fs::create_directory_symlink(folder.root, short_root);
  GameFolder short_folder = folder;
  short_folder.sources = short_root + folder.sources.substr(folder.root.size());
  ASSERT_EQ(folder.sources.rfind(folder.root, 0), 0u) << folder.sources;
  ASSERT_NO_FATAL_FAILURE(write_module_rebuild(short_folder, {"exit_fx.cpp", "hero.cpp", "bullet.cpp"}));
  // Every program of the system's PATH but pahole.
  const std::string tools = folder.root + "/tools";
  fs::create_directories(tools);
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/bin"))
    if (e.path().filename() != "pahole")
      fs::create_symlink(e.path(), tools + "/" + e.path().filename().string());
  expect_clean_run(folder, "HotReloadChild.BuildErrors", {"PATH=" + tools, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  fs::remove(short_root);
}
