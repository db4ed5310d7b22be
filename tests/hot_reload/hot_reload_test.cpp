// Hot reload through the real program with the developer tools on: files broken at
// start-up and before their level, edits saved during a rebuild, a module that
// crashes. (Files broken while a level is played: broken_files_test.cpp; the module
// rebuilt through the project's build: project_build_test.cpp.) Each case runs the
// game in a folder of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/audio/audio_engine.h"
#include "engine/audio/sound_events.h"
#include "engine/audio/sound_files.h"
#include "engine/gen/level_tiles.h"
#include "engine/gui/sys_font.h"
#include "engine/gui/visual_log.h"
#include "engine/render/d3d_device.h"
#include "engine/render/d3d_textures.h"
#include "engine/render/mesh.h"
#include "engine/render/sprite.h"
#include "engine/shared/level_map.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/windows.h"
#include "soloud_wavstream.h"
#include "tests/playthrough/support/game_run.h"
#include "tests/support/error_shown.h"
#include "tests/playthrough/support/hero_model.h"
#include "tests/playthrough/support/screens.h"
#include "tests/playthrough/support/stages.h"
#include "reload_support.h"
#include "tests/support/file_text.h"

using namespace play;
namespace fs = std::filesystem;

// At start-up a broken tile stays fatal, with the file's name.
TEST(HotReloadChild, StartUp) {
  GAME_CHILD_ONLY();
  run_entry({"-fullscr", "-360"}, 1, [](int) { quit(); });
  ADD_FAILURE() << "the game started with a broken tile";
}

TEST(HotReload, BrokenTileAtStartUpIsFatal) {
  GameFolder folder = make_game_folder("hot_reload_startup");
  write_text(folder.bin + "tiles/wall0_f.png", "not a picture");
  GameResult r = run_game(folder, "HotReloadChild.StartUp");
  EXPECT_EQ(r.exit_code, 100) << tail(r.out);
  EXPECT_NE(r.log.find("Error loading tile image wall0_f.png"), std::string::npos) << tail(r.log);
}

// ---- the backdrop's textures edited ------------------------------------------------------

// The detail tiles edited in turn (their texels inverted) while the world stands still:
// each reloads, and the picture shows it, also where the level's passes take the
// tile's shades from constants. (background.dds shows only where the module's
// background leaves a hole: its reload is a case of the faults above.)
TEST(HotReloadChild, BackdropTexturesEdited) {
  GAME_CHILD_ONLY();
  const char* const names[] = {"voxel-tile.dds", "back-tile.dds"};
  Picture before;
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the picture before", 60, [&](int n) {
         if (n == 5)
           tap(VK_F2);
         if (n == 20)
           request_screenshot();
         return n > 20 && read_screenshot(before);
       }},
  };
  int loads = 0;
  for (const char* name : names) {
    const std::string path = game_folder() + name;
    stages.push_back({std::string(name) + " edited", 300, [&, name, path](int n) {
                        if (n == 0) {
                          loads = count_logged((std::string("loaded DDS texture '") + name + "'").c_str());
                          std::string bytes = read_file_text(path);
                          EXPECT_GT(bytes.size(), 128u) << path;
                          for (size_t i = 128; i < bytes.size(); i++)
                            bytes[i] = char(255 - (unsigned char)bytes[i]);
                          write_text(path, bytes);
                        }
                        return count_logged((std::string("loaded DDS texture '") + name + "'").c_str()) > loads;
                      }});
    stages.push_back({std::string(name) + " in the picture", 40, [&, name](int n) {
                        if (n == 5)
                          request_screenshot();
                        Picture after;
                        if (n <= 5 || !read_screenshot(after))
                          return false;
                        keep_picture(after, std::string("edited_") + name);
                        EXPECT_GT(changed_share(before, after), 0.02) << name << ": " << after.path;
                        EXPECT_FALSE(has_error_message()) << error_shown();
                        before = after;
                        return true;
                      }});
  }
  play_stages(std::move(stages));
}

TEST(HotReload, BackdropTexturesReloadWhenEdited) {
  GameFolder folder = make_game_folder("hot_reload_backdrop");
  expect_clean_run(folder, "HotReloadChild.BackdropTexturesEdited");
}

// ---- a fault inside the module ----------------------------------------------------------

// hero.cpp edited so that the hero's update writes through a null pointer (out of the
// sanitizers' reach, as a real fault strikes): the rebuilt module crashes the game.
TEST(HotReloadChild, ModuleThatCrashes) {
  GAME_CHILD_ONLY();
  const std::string path = game_folder() + "../gameobj/hero.cpp";
  const std::string good = read_file_text(path);
  const std::string update = "void Hero::update(float dt) {\n";
  size_t at = good.find(update);
  ASSERT_NE(at, std::string::npos);
  const std::string crashing =
      good.substr(0, at) +
      "extern \"C\" __attribute__((noinline, no_sanitize(\"address\", \"undefined\"))) void hot_reload_crash(volatile "
      "int* p) { *p = 1; }\n" +
      update + "  hot_reload_crash(nullptr);\n" + good.substr(at + update.size());
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the crashing module", 10000, [&](int n) {
         if (n == 0)
           write_text(path, crashing);
         wait_for_build_output();
         return false;
       }},
  };
  play_stages(std::move(stages));
  ADD_FAILURE() << "the game ran on";
}

// The crash box names the module the fault lies in and where the log is.
TEST(HotReload, FaultInTheModuleNamesTheModuleAndTheLog) {
  GameFolder folder = make_game_folder("hot_reload_module_fault");
  write_module_rebuild(folder, {"hero.cpp"});
  GameResult r = run_game(folder, "HotReloadChild.ModuleThatCrashes", {"devkeys=1"});
  EXPECT_EQ(r.exit_code, 100) << tail(r.out, 80);
  const std::string box = "Oops! The game crashed in gameobj.so. See the log for more: " + folder.user() + "log.txt";
  EXPECT_NE(r.out.find("FATAL ERROR: " + box), std::string::npos) << tail(r.out, 80);
  EXPECT_NE(r.log.find("gameobj.so! hot_reload_crash"), std::string::npos) << "the call stack: " << tail(r.log, 60);
}

// ---- a mesh broken before it is first loaded ----------------------------------------------

// The boss's mesh cut short before its level is reached: on that level its error is on
// the screen and the module holds a mesh without buffers; mended, the mesh loads into
// what the module holds and the error goes.
TEST(HotReloadChild, MeshBrokenBeforeItsLevel) {
  GAME_CHILD_ONLY();
  const std::string path = game_folder() + "meshes/boss_core.mesh";
  const std::string good = read_file_text(path);
  ASSERT_GT(good.size(), 16u);
  write_text(path, good.substr(0, good.size() / 2));
  auto held = [] {
    for (Mesh* m : mesh_list)
      if (strcmp(m->name.c_str(), "meshes/boss_core.mesh") == 0)
        return m->refCount;
    return 0;
  };
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the boss's level", 300, [&](int n) {
         if (n == 0) {
           cur_level = 10;
           key(VK_CONTROL, true);
         }
         if (n == 1)
           tap(VK_F4);
         if (n == 2)
           key(VK_CONTROL, false);
         return n > 5 && mesh_state() == "mesh without buffers" &&
                error_shown().find("Error reading mesh file 'meshes/boss_core.mesh'") != std::string::npos;
       }},
      {"the mesh mended", 300, [&](int n) {
         if (n == 0) {
           EXPECT_GE(held(), 1) << "the module holds the mesh";
           write_text(path, good);
         }
         return mesh_state().rfind("mesh of", 0) == 0;
       }},
      {"the game after", 5, [&](int) {
         EXPECT_TRUE(logged("reloading meshes/boss_core.mesh"));
         EXPECT_FALSE(has_error_message()) << error_shown();
         EXPECT_GE(held(), 1) << "the module holds the mesh it was given";
         return true;
       }},
  };
  play_stages(std::move(stages));
}

TEST(HotReload, MeshBrokenBeforeItsLevelLoadsOnceMended) {
  GameFolder folder = make_game_folder("hot_reload_mesh_at_first_load");
  expect_clean_run(folder, "HotReloadChild.MeshBrokenBeforeItsLevel");
}

// ---- a module build that fails without naming an error -------------------------------------

// A module source edited with no cmake on the game's PATH: the game's own rebuild script
// fails, and the build's reason (its last lines, none of which names an error) is on
// the screen and in the log; the module runs on.
TEST(HotReloadChild, ModuleBuildWithoutCmake) {
  GAME_CHILD_ONLY();
  const std::string path = game_folder() + "../gameobj/exit_fx.cpp";
  const std::string good = read_file_text(path);
  ASSERT_FALSE(good.empty());
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the build failed", 10000, [&](int n) {
         if (n == 0)
           write_text(path, good + "\n// edited\n");
         wait_for_build_output();
         return error_shown().find("gameobj rebuild failed!!!") != std::string::npos &&
                logged("!!! failed to rebuild gameobj DLL (code 127)");
       }},
      {"the reason shown", 5, [&](int) {
         EXPECT_NE(error_shown().find("cmake: not found"), std::string::npos) << error_shown();
         EXPECT_TRUE(logged("cmake: not found"));
         EXPECT_EQ(module_state(), "module linked");
         return true;
       }},
  };
  play_stages(std::move(stages));
}

TEST(HotReload, ModuleBuildWithoutCmakeSaysWhy) {
  GameFolder folder = make_game_folder("hot_reload_no_cmake");
  // The tools the rebuild script runs, but cmake.
  const std::string tools = folder.root + "/tools";
  fs::create_directories(tools);
  for (const char* tool : {"cp", "mv", "flock"})
    fs::create_symlink(std::string("/usr/bin/") + tool, tools + "/" + tool);
  expect_clean_run(folder, "HotReloadChild.ModuleBuildWithoutCmake", {"PATH=" + tools});
}

// ---- saves within one second ---------------------------------------------------------------

namespace {

// The sound script's global `save_mark` as the running script holds it; -1 without one.
long long sound_save_mark() {
  HSQUIRRELVM vm = sound_script_vm.getVM();
  if (!vm)
    return -1;
  SQInteger top = sq_gettop(vm);
  sq_pushroottable(vm);
  sq_pushstring(vm, "save_mark", -1);
  SQInteger mark = -1;
  if (SQ_SUCCEEDED(sq_get(vm, -2)) && SQ_FAILED(sq_getinteger(vm, -1, &mark)))
    mark = -1;
  sq_settop(vm, top);
  return mark;
}

}  // namespace

// The sound script saved, reloaded, and saved again within the same second of its file
// time (as an editor saves twice in quick succession): the second save runs too. The
// saves are dated in a second of their own, tenths apart.
TEST(HotReloadChild, SoundScriptSavedTwiceWithinASecond) {
  GAME_CHILD_ONLY();
  const std::string path = game_folder() + "sound/sound.nut";
  const std::string good = read_file_text(path);
  ASSERT_FALSE(good.empty());
  struct timespec first = {time(nullptr) + 50, 100000000}, second = {first.tv_sec, 600000000};
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the first save runs", 300, [&](int n) {
         if (n == 0)
           write_text(path, good + "\nsave_mark <- 1\n", &first);
         return sound_save_mark() == 1;
       }},
      {"the second save runs", 300, [&](int n) {
         if (n == 0)
           write_text(path, good + "\nsave_mark <- 22\n", &second);
         return sound_save_mark() == 22;
       }},
      {"the game after", 5, [&](int) {
         EXPECT_FALSE(has_error_message()) << error_shown();
         return true;
       }},
  };
  play_stages(std::move(stages));
}

TEST(HotReload, SoundScriptSavedTwiceWithinASecondRunsBothSaves) {
  GameFolder folder = make_game_folder("hot_reload_same_second");
  expect_clean_run(folder, "HotReloadChild.SoundScriptSavedTwiceWithinASecond");
}

// ---- an edit saved while the module builds -------------------------------------------------

namespace {

// The generation the hero's class table was built with; -1 without a hero.
int hero_generation() {
  if (!gameobj_module || Hero_list.isEmpty())
    return -1;
  return reinterpret_cast<BaseObject*>(Hero_list[0])->handleRequest(GAMEOBJ_REQUEST_GENERATION);
}

// A FIFO in the folder above the game's, on which the rebuild script below waits
// between its compiles and its link until the test writes to it; the script then
// removes it, so that the next build goes on.
const char* const LINK_GATE = "link_gate";

// The gate's open end once the script waits on it, its compiles done, to write to and
// close; -1 when it did not come.
int script_at_link_gate() { return open_gate_once_reached(game_folder() + "../" + LINK_GATE, std::chrono::minutes(5)); }

}  // namespace

// The module's main file is saved and a rebuild starts; once its compiler has read the
// sources, another source is saved with an edit the running module shows (its classes'
// generation), before the build ends. The build of the first edit is loaded without
// the second; one more build then takes the second in.
TEST(HotReloadChild, EditSavedDuringRebuild) {
  GAME_CHILD_ONLY();
  const std::string sources = game_folder() + "../gameobj/";
  const std::string module_cpp = read_file_text(sources + "module.cpp");
  const std::string actor_cpp = read_file_text(sources + "actor.cpp");
  ASSERT_FALSE(module_cpp.empty());
  ASSERT_FALSE(actor_cpp.empty());
  int gate = -1;
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the level", 40, [&](int n) {
         if (n == 20) {
           EXPECT_EQ(hero_generation(), 1);
         }
         return n >= 20;
       }},
      {"the first edit compiled", 10000, [&](int n) {
         if (n == 0)
           write_text(sources + "module.cpp", module_cpp + "\n// saved first\n");
         // The build starts at the game's next periodic check.
         if (!gameobj_rebuild_running())
           return false;
         gate = script_at_link_gate();
         EXPECT_GE(gate, 0) << "the rebuild script did not come to the link gate";
         return true;
       }},
      {"the second edit saved", 10, [&](int) {
         write_text(sources + "actor.cpp", "#define GAMEOBJ_GENERATION 2\n" + actor_cpp);
         EXPECT_EQ(write(gate, "\n", 1), 1);
         close(gate);
         return true;
       }},
      {"the first build loaded", 10000, [&](int) {
         wait_for_build_output();
         if (count_logged("gameobj reload ok") < 1)
           return false;
         EXPECT_EQ(hero_generation(), 1) << "the first build compiled the second source before its edit";
         return true;
       }},
      {"the second edit loaded", 10000, [&](int) {
         wait_for_build_output();
         return count_logged("gameobj reload ok") >= 2;
       }},
      {"the game after", 5, [&](int) {
         EXPECT_EQ(hero_generation(), 2) << "the edit saved during the build runs";
         EXPECT_EQ(count_logged("=== rebuilding gameobj DLL"), 2);
         EXPECT_TRUE(logged("actor.cpp changed during the rebuild"));
         EXPECT_FALSE(has_error_message()) << error_shown();
         return true;
       }},
  };
  play_stages(std::move(stages));
}

TEST(HotReload, EditSavedDuringRebuildIsBuiltNext) {
  GameFolder folder = make_game_folder("hot_reload_edit_during_rebuild");
  // The first build waits, between its compiles and its link, until the test has saved
  // the second edit; the next one finds no gate.
  const std::string gate = folder.root + "/" + LINK_GATE;
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(write_module_rebuild(
      folder, {"module.cpp", "actor.cpp"},
      "if [ -p '" + gate + "' ]; then read go < '" + gate + "'; rm '" + gate + "'; fi\n"));
  expect_clean_run(folder, "HotReloadChild.EditSavedDuringRebuild");
}

// ---- two games on one game folder ------------------------------------------------------------

namespace {

// FIFOs in the folder above the game's: the games say at the first that they play
// their level; the two rebuild scripts below meet at the others.
const char* const READY_GATE = "ready";
const char* const BUILT_GATE = "built";
const char* const MOVED_GATE = "moved";

// The shell line with which each of two scripts waits at the FIFO `gate` until the
// other is there too: the first to come (the one that makes the folder) reads from it,
// which waits for a writer; the second writes to it, which waits for a reader. A third
// would pass.
std::string meeting_at(const std::string& gate) {
  return "if mkdir '" + gate + ".first' 2>/dev/null; then cat '" + gate + "' >/dev/null; elif mkdir '" + gate +
         ".second' 2>/dev/null; then : >'" + gate + "'; fi\n";
}

// Lines read from the FIFO `fd` until `count` have come or `limit` has passed.
int lines_from(int fd, int count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int lines = 0;
  while (lines < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd p = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0)
      break;
    char text[64];
    ssize_t n = (p.revents & POLLIN) ? read(fd, text, sizeof(text)) : 0;
    lines += int(std::count(text, text + std::max<ssize_t>(n, 0), '\n'));
  }
  return lines;
}

}  // namespace

// One of two games on one game folder, each with a user folder of its own: once both
// play a level, the parent edits a module source; both rebuild, and each loads a build.
TEST(HotReloadChild, TwoGamesRebuildTheModule) {
  GAME_CHILD_ONLY();
  const std::string ready = game_folder() + "../" + READY_GATE;
  const std::string edited = game_folder() + "../gameobj/exit_fx.cpp";
  int edits = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(edits, 0);
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the level", 40, [&](int n) {
         if (n == 20) {
           // Watched before the parent learns that this game plays, which it edits after.
           EXPECT_GE(inotify_add_watch(edits, edited.c_str(), IN_MODIFY), 0) << edited;
           int fd = open(ready.c_str(), O_WRONLY | O_NONBLOCK);
           EXPECT_GE(fd, 0) << "the parent reads " << ready;
           EXPECT_EQ(write(fd, "\n", 1), 1);
           close(fd);
         }
         return n >= 20;
       }},
      {"the parent's edit", 1, [&](int) {
         struct pollfd p = {edits, POLLIN, 0};
         EXPECT_EQ(poll(&p, 1, 120000), 1) << "the parent edits " << edited << " once both games play";
         return true;
       }},
      {"a build loaded", 3000, [&](int) {
         wait_for_build_output();  // the other game's too
         return logged("gameobj reload ok") || logged("!!! failed to rebuild gameobj DLL");
       }},
      {"the game after", 5, [&](int) {
         EXPECT_TRUE(logged("gameobj reload ok"));
         EXPECT_FALSE(has_error_message()) << error_shown();
         return true;
       }},
  };
  play_stages(std::move(stages));
  close(edits);
}

// Both builds end at once: each script leaves its module only once the other's is built,
// and ends only once both are in place, so that neither game has taken one before the
// other's is there. Each game must load the build it asked for.
TEST(HotReload, TwoGamesOnOneFolderEachLoadTheirBuild) {
  GameFolder folder = make_game_folder("hot_reload_two_games");
  const std::string above = folder.root + "/";
  for (const char* gate : {READY_GATE, BUILT_GATE, MOVED_GATE})
    ASSERT_EQ(mkfifo((above + gate).c_str(), 0600), 0) << gate;
  std::ofstream(folder.sources + "rebuild_dll.sh")
      << "#!/bin/sh\n"
      << "# Leaves a copy of the built module, as the game names it (written by the two-games test).\n"
      << "set -e\n"
      << "new_module=\"$1/${3:-gameobj_new.so}\"\n"
      << "cp '" << TORVANE_TEST_BIN_DIR << "/gameobj.so' \"$new_module.tmp.$$\"\n"
      << meeting_at(above + BUILT_GATE) << "mv \"$new_module.tmp.$$\" \"$new_module\"\n"
      << meeting_at(above + MOVED_GATE) << "echo \"$new_module ready\"\n";
  // Open for writing too, so that it never reads as closed between the games' lines.
  int ready = open((above + READY_GATE).c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(ready, 0);
  GameFolder second = folder;
  second.home = folder.root + "/home2";
  fs::create_directories(second.user());
  GameResult results[2];
  std::thread games[2];
  for (int i = 0; i < 2; i++)
    games[i] = std::thread([&, i] {
      results[i] = run_game(i ? second : folder, "HotReloadChild.TwoGamesRebuildTheModule", {"devkeys=1"});
    });
  // Both games in their level: the edit that both rebuild.
  EXPECT_EQ(lines_from(ready, 2, std::chrono::minutes(2)), 2) << "both games play";
  close(ready);
  std::ofstream(folder.sources + "exit_fx.cpp", std::ios::app) << "\n// edited for both games\n";
  for (std::thread& t : games)
    t.join();
  for (const GameResult& r : results) {
    EXPECT_EQ(r.exit_code, 0) << tail(r.out, 80);
    EXPECT_EQ(r.signal, 0) << tail(r.out, 80);
  }
}

// ---- the data folder linked as the build links it -------------------------------------------

namespace {

// The game's folder laid out as the build lays it out: the data folder beside it, and
// each of its top-level entries a link into it.
GameFolder make_linked_game_folder(const std::string& name) {
  GameFolder f = make_game_folder(name);
  std::string data = f.root + "/data/";
  fs::create_directories(data);
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(TORVANE_TEST_SOURCE_DIR) + "/data")) {
    std::string entry = e.path().filename().string();
    fs::rename(f.bin + entry, data + entry);
    fs::create_symlink(data + entry, f.bin + entry);
  }
  return f;
}

// The final composite with its colours inverted.
std::string inverted_composite(const std::string& good) {
  const std::string out = "d3d9_output(vec4(color, 1.0));";
  size_t at = good.find(out);
  return at == std::string::npos ? good
                                 : good.substr(0, at) + "d3d9_output(vec4(1.0 - color, 1.0));" +
                                       good.substr(at + out.size());
}

}  // namespace

// A shader at the top of the data folder, edited there: reloaded, and the picture
// shows the edit.
TEST(HotReloadChild, TopLevelShaderEditedInData) {
  GAME_CHILD_ONLY();
  const std::string path = game_folder() + "../data/postfx_final.sh";
  const std::string good = read_file_text(path);
  ASSERT_NE(inverted_composite(good), good);
  Picture before, after;
  std::vector<Stage> stages = {
      new_game_stage(),
      {"the picture before", 60, [&](int n) {
         if (n == 5)
           tap(VK_F2);  // the world stands still for the comparison
         if (n == 20)
           request_screenshot();
         return n > 20 && read_screenshot(before);
       }},
      {"the shader edited", 300, [&](int n) {
         if (n == 0)
           write_text(path, inverted_composite(good));
         return logged("reloaded shader 'postfx_final.sh'");
       }},
      {"the picture after", 40, [&](int n) {
         if (n == 5)
           request_screenshot();
         if (n <= 5 || !read_screenshot(after))
           return false;
         keep_picture(before, "linked_data_before");
         keep_picture(after, "linked_data_after");
         EXPECT_GT(changed_share(before, after), 0.5) << "the inverted picture: " << after.path;
         EXPECT_FALSE(has_error_message()) << error_shown();
         return true;
       }},
  };
  play_stages(std::move(stages));
}

TEST(HotReload, TopLevelShaderOfTheLinkedDataFolderReloads) {
  GameFolder folder = make_linked_game_folder("hot_reload_linked_data");
  expect_clean_run(folder, "HotReloadChild.TopLevelShaderEditedInData");
}

// ---- several files broken at once -------------------------------------------------------------

// Two shaders and the game script broken at once: every error stands on the screen, and
// each goes only when its own file is mended.
TEST(HotReloadChild, ErrorsStandUntilTheirOwnFileIsMended) {
  GAME_CHILD_ONLY();
  struct File {
    const char* path;
    const char* shown;  // on the screen while broken
    const char* mended; // logged when it reloads
    std::string good;
  } files[] = {
      {"postfx_final.sh", "FAILED to reload shader 'postfx_final.sh'", "reloaded shader 'postfx_final.sh'", ""},
      {"script/main.nut", "Error in game script:", "--- reloading game script ---", ""},
      {"level.sh", "FAILED to reload shader 'level.sh'", "reloaded shader 'level.sh'", ""},
  };
  for (File& f : files) {
    f.good = read_file_text(game_folder() + f.path);
    ASSERT_FALSE(f.good.empty()) << f.path;
  }
  auto shown = [](const File& f) { return error_shown().find(f.shown) != std::string::npos; };
  std::vector<Stage> stages = {
      new_game_stage(),
      {"all broken", 300, [&](int n) {
         if (n == 0)
           for (const File& f : files)
             write_text(game_folder() + f.path, f.good + "\nthis is broken (\n");
         for (const File& f : files)
           if (!shown(f))
             return false;
         return true;
       }},
  };
  // Mended one at a time: that one's error goes, the others' stand.
  int reloads = 0;
  for (size_t i = 0; i < std::size(files); i++)
    stages.push_back({std::string("mended ") + files[i].path, 300, [&, i](int n) {
                        if (n == 0) {
                          reloads = count_logged(files[i].mended);
                          write_text(game_folder() + files[i].path, files[i].good);
                        }
                        if (count_logged(files[i].mended) <= reloads || shown(files[i]))
                          return false;
                        for (size_t j = i + 1; j < std::size(files); j++) {
                          EXPECT_TRUE(shown(files[j])) << files[j].path << " is still broken: " << error_shown();
                        }
                        return true;
                      }});
  stages.push_back({"all mended", 40, [&](int n) {
                      if (n < 20)
                        return false;
                      EXPECT_FALSE(has_error_message()) << error_shown();
                      return true;
                    }});
  play_stages(std::move(stages));
}

TEST(HotReload, ErrorsStandUntilTheirOwnFileIsMended) {
  GameFolder folder = make_game_folder("hot_reload_errors_stand");
  expect_clean_run(folder, "HotReloadChild.ErrorsStandUntilTheirOwnFileIsMended");
}
