// The module rebuilt by the game's own rebuild script and the project's build while the
// game runs in developer mode: edits saved while their file compiles, a module edited
// while the game was closed, class fields added, the engine's headers changed, a game
// folder at a long path. The cases of each suite share one game folder and its build
// (set up once, at a long path, each case starting from the project's sources and
// module).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/shared/level_map.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/windows.h"
#include "tests/playthrough/support/game_run.h"
#include "tests/playthrough/support/stages.h"
#include "tests/support/error_shown.h"
#include "tests/support/file_text.h"
#include "reload_support.h"

using namespace play;
namespace fs = std::filesystem;

namespace {

// `text` put before the line `anchor` of `good` (or in its place); `good` when the
// anchor is missing.
std::string edited(const std::string& good, const char* anchor, const std::string& text, bool replaces = false) {
  size_t at = good.find(anchor);
  if (at == std::string::npos)
    return good;
  return good.substr(0, at) + text + good.substr(at + (replaces ? strlen(anchor) : 0));
}

// The loaded module's mark: what the function the edits add to hud.cpp returns; "" when
// the module has none.
std::string module_mark() {
  using MarkFn = const char* (*)();
  MarkFn mark = gameobj_module ? (MarkFn)dlsym(gameobj_module, "hot_reload_mark") : nullptr;
  return mark ? mark() : "";
}

std::string hud_cpp_with_mark(const std::string& good, const std::string& value) {
  return good + "\nextern \"C\" const char* hot_reload_mark() { return " + value + "; }\n";
}

// A new game from the title screen, and its first level played a little with the
// world standing still (F2).
std::vector<Stage> level_one_stages() {
  return {new_game_stage(),
          {"the level", 40, [](int n) {
             if (n == 5)
               tap(VK_F2);
             return n >= 20;
           }}};
}

// A stage that saves an edit and waits for the game's rebuild to end in a reload or a
// refusal (the build runs meanwhile, in real time).
Stage rebuilt_stage(const std::string& name, std::function<void()> save) {
  struct Counts {
    int reloads = 0, refusals = 0, failures = 0;
  };
  auto counts = std::make_shared<Counts>();
  return {name, 10000, [counts, save](int n) {
            if (n == 0) {
              *counts = {count_logged("gameobj reload ok"), count_logged(" not loaded: "),
                         count_logged("!!! failed to rebuild gameobj DLL")};
              save();
            }
            wait_for_build_output();
            return count_logged("gameobj reload ok") > counts->reloads ||
                   count_logged(" not loaded: ") > counts->refusals ||
                   count_logged("!!! failed to rebuild gameobj DLL") > counts->failures;
          }};
}

// The file the first edit of hud.cpp includes last: a FIFO, on which the compiler waits
// once it has read hud.cpp and the headers it includes before it, until the test
// writes to it.
const char* const COMPILE_GATE = "compile_gate";

// The project's sources as a developer's checkout has them, for a game folder: a tree
// of links to the project's entries, with the game folder's copy of the module's
// sources in it and the game folder's "gameobj" a link there, as the build's is. The
// engine's folders are folders of their own holding links to its files, so that a case
// may put an edited copy of one header in place.
std::string make_project_tree(const GameFolder& folder) {
  const std::string tree = folder.root + "/project";
  fs::create_directories(tree);
  for (const fs::directory_entry& e : fs::directory_iterator(TORVANE_TEST_SOURCE_DIR)) {
    std::string name = e.path().filename().string();
    if (name == "build" || name == ".git" || name == "gameobj" || name == "engine")
      continue;
    fs::create_symlink(e.path(), tree + "/" + name);
  }
  const fs::path engine = fs::path(TORVANE_TEST_SOURCE_DIR) / "engine";
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(engine)) {
    fs::path to = tree / fs::path("engine") / fs::relative(e.path(), engine);
    if (e.is_directory())
      fs::create_directories(to);
    else
      fs::create_symlink(e.path(), to);
  }
  fs::rename(folder.sources, tree + "/gameobj");
  fs::create_directory_symlink(tree + "/gameobj", folder.root + "/gameobj");
  return tree;
}

std::string module_build_log(const GameFolder& folder) { return folder.root + "/module_build.log"; }

// The project's own build of the module for a game folder, configured in the folder
// where the rebuild script looks for it (the game folder's parent): a debug build (the
// same class layouts as this test's build, compiled faster) with this test's
// sanitizers. Nothing is built: the game's first rebuild compiles every source.
void configure_module_build(const GameFolder& folder) {
  const std::string tree = make_project_tree(folder);
  std::string test_build = fs::path(TORVANE_TEST_BIN_DIR).parent_path().string();
  std::string cache = read_file_text(test_build + "/CMakeCache.txt");
  bool sanitize = cache.find("TORVANE_SANITIZE:BOOL=ON") != std::string::npos;
  std::string log = module_build_log(folder);
  // No compiler launcher from the environment: a caching one reads the sources itself
  // before the compiler does, past the compile gate the edits include.
  std::string command = "env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER cmake -S '" + tree + "' -B '" +
                        folder.root + "' -G Ninja -DCMAKE_BUILD_TYPE=Debug" + (sanitize ? " -DTORVANE_SANITIZE=ON" : "") +
                        " > '" + log + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << tail(read_file_text(log));
}

// That build with the module built once, as a developer's build folder has it.
void make_module_build(const GameFolder& folder) {
  ASSERT_NO_FATAL_FAILURE(configure_module_build(folder));
  std::string log = module_build_log(folder);
  std::string command = "cmake --build '" + folder.root + "' --target gameobj_rebuild >> '" + log + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << tail(read_file_text(log));
}

// A folder name whose game folder lies at a path of over 300 bytes.
std::string at_a_long_path(const std::string& name) {
  std::string path = name;
  while (path.size() < 300)
    path += "/a_folder_of_a_game_that_lies_deep_in_a_developers_tree";
  return path;
}

const char* const API_H = "engine/world/gameobj_api.h";

}  // namespace

// ---- one game folder and build for the suite -------------------------------------------------

class ProjectBuild : public testing::Test {
 protected:
  static GameFolder* folder;
  static bool ready;  // the suite's folder and build set up

  static void SetUpTestSuite() { set_up_suite(make_module_build); }

  // A folder for each suite: the suites run side by side, each with a build of its own.
  static void set_up_suite(void (*make_build)(const GameFolder&)) {
    std::string suite = testing::UnitTest::GetInstance()->current_test_suite()->name();
    folder = new GameFolder(make_game_folder(at_a_long_path("project_build_" + suite)));
    ASSERT_NO_FATAL_FAILURE(make_build(*folder));
    ready = true;
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
    ready = false;
  }

  // Each case starts from the project's sources, the engine's headers, the program, and
  // the module built from them, newer than its sources as a build leaves it; the
  // build's objects are brought up to date by the game's first rebuild.
  void SetUp() override {
    ASSERT_TRUE(ready) << "the suite's game folder and build";
    const std::string project_sources = std::string(TORVANE_TEST_SOURCE_DIR) + "/gameobj/";
    for (const fs::directory_entry& e : fs::directory_iterator(project_sources)) {
      if (!e.is_regular_file())
        continue;
      std::string copy = folder->sources + e.path().filename().string();
      std::string good = read_file_text(e.path().string());
      if (read_file_text(copy) != good)
        write_text(copy, good);
    }
    // A unit an earlier case added is not the project's.
    for (const fs::directory_entry& e : fs::directory_iterator(folder->sources))
      if (e.is_regular_file() && !fs::exists(project_sources + e.path().filename().string()))
        fs::remove(e.path());
    restore_api_h();
    std::string program = folder->bin + "torvane";
    fs::remove(program);
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), program);
    for (const fs::directory_entry& e : fs::directory_iterator(folder->bin))
      if (e.path().filename().string().rfind("gameobj_new", 0) == 0)
        fs::remove(e.path());
    fs::copy_file(std::string(TORVANE_TEST_BIN_DIR) + "/gameobj.so", folder->bin + "gameobj.so",
                  fs::copy_options::overwrite_existing);
    fs::remove_all(folder->home);
    fs::create_directories(folder->user());
  }

  static std::string api_h() { return folder->root + "/project/" + API_H; }

  // The link to the project's header again, in place of an edited copy; the build's
  // objects compiled on the copy are dropped, so that the next build compiles them anew
  // (the header's time alone would not tell it).
  static void restore_api_h() {
    if (fs::is_symlink(api_h()))
      return;
    fs::remove(api_h());
    fs::create_symlink(std::string(TORVANE_TEST_SOURCE_DIR) + "/" + API_H, api_h());
    std::error_code none_built;  // a build only configured has no objects yet
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder->root + "/gameobj.build", none_built))
      if (e.path().extension() == ".o")
        fs::remove(e.path());
  }
};

GameFolder* ProjectBuild::folder = nullptr;
bool ProjectBuild::ready = false;

// The cases that edit the engine's headers, in a build of their own so that they run
// beside the others. Its module is not built beforehand: each case changes the
// engine's header that nearly every module source includes, so its first rebuild
// compiles them anyway.
class ProjectBuildEngineHeaders : public ProjectBuild {
 protected:
  static void SetUpTestSuite() { set_up_suite(configure_module_build); }
};

// The class edits, in a build of their own so that they run beside the others. Its
// module is not built beforehand: the first edit is to a header that half the module
// includes, so its rebuild compiles most of it anyway.
class ProjectBuildClasses : public ProjectBuild {
 protected:
  static void SetUpTestSuite() { set_up_suite(configure_module_build); }
};

// A developer's edits of the module: warnings, a template error, a function declared
// and never defined, a unit added to the module's folder. In a build of their own so
// that they run beside the others.
class ProjectBuildEdits : public ProjectBuild {
 protected:
  static void SetUpTestSuite() { set_up_suite(make_module_build); }
};

// ---- an edit saved while its own file compiles ------------------------------------------------

namespace {

std::string compile_gate() { return game_folder() + "../" + COMPILE_GATE; }

// The gate closed again: a FIFO in its place, where the next compiler waits.
void close_compile_gate() {
  const std::string fifo = compile_gate() + ".fifo";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
  fs::rename(fifo, compile_gate());
}

// Every later compile goes on at once: an empty file in the FIFO's place.
void open_compile_gate() {
  const std::string empty = compile_gate() + ".empty";
  std::ofstream(empty).close();
  fs::rename(empty, compile_gate());
}

// The gate's open end once a compiler waits on it, which it opens only after it has
// read every line before the include, to write to and close; -1 when none came. The
// build starts at the game's next periodic check after the edit.
int compiler_at_gate() { return open_gate_once_reached(compile_gate(), std::chrono::minutes(5)); }

std::string gate_include() { return "#include \"" + game_folder() + "../" + COMPILE_GATE + "\"\n"; }

// The file saved a second time while hud.cpp compiles, and the mark each edit gives:
// hud.cpp's own function, or a definition in hud.h that the function returns.
struct CompileCase {
  const char* file;
  const char* first_mark;
  const char* second_mark;
};
const CompileCase compile_cases[] = {
    {"hud.cpp", "first", "second"},
    {"hud.h", "third", "fourth"},
};

}  // namespace

// For each case: a first edit starts a rebuild through the game's own rebuild script
// and the project's build; while the compiler works on hud.cpp (it waits on the gate
// that the edit includes), a second edit of the case's file is saved, as soon after the
// first as an editor saves again. The first build's module is loaded without the second
// edit; the next build compiles it and its module holds it.
TEST(ProjectBuildChild, EditSavedWhileItsFileCompiles) {
  GAME_CHILD_ONLY();
  const std::string sources = game_folder() + "../gameobj/";
  const std::string good_cpp = read_file_text(sources + "hud.cpp");
  const std::string good_h = read_file_text(sources + "hud.h");
  ASSERT_FALSE(good_cpp.empty());
  ASSERT_FALSE(good_h.empty());
  auto header = [&](const char* mark) { return good_h + "\n#define HOT_RELOAD_MARK \"" + mark + "\"\n"; };
  std::vector<Stage> stages = level_one_stages();
  stages.push_back({"no mark", 1, [&](int) {
                      EXPECT_EQ(module_mark(), "");
                      return true;
                    }});
  int reloads = 0, builds = 0, gate = -1;
  for (const CompileCase& c : compile_cases) {
    const bool in_header = strcmp(c.file, "hud.h") == 0;
    const std::string name = std::string(c.file) + " saved while hud.cpp compiles: ";
    stages.push_back({name + "the first edit compiling", 10000, [&, c, in_header](int n) {
                        if (n == 0) {
                          reloads = count_logged("gameobj reload ok");
                          builds = count_logged("=== rebuilding gameobj DLL");
                          close_compile_gate();
                          if (in_header)
                            write_text(sources + "hud.h", header(c.first_mark));
                          std::string value = in_header ? "HOT_RELOAD_MARK" : std::string("\"") + c.first_mark + "\"";
                          write_text(sources + "hud.cpp", hud_cpp_with_mark(good_cpp, value) + gate_include());
                        }
                        if (!gameobj_rebuild_running())
                          return false;
                        gate = compiler_at_gate();
                        EXPECT_GE(gate, 0) << "no compiler came to the gate";
                        return true;
                      }});
    stages.push_back({name + "the second edit saved", 10, [&, c, in_header](int) {
                        if (in_header)
                          write_text(sources + "hud.h", header(c.second_mark));
                        else
                          write_text(sources + "hud.cpp",
                                     hud_cpp_with_mark(good_cpp, std::string("\"") + c.second_mark + "\""));
                        open_compile_gate();  // a later compile of hud.cpp goes on at once
                        EXPECT_EQ(write(gate, "\n", 1), 1);
                        close(gate);
                        return true;
                      }});
    stages.push_back({name + "the first build loaded", 10000, [&, c](int) {
                        wait_for_build_output();
                        if (count_logged("gameobj reload ok") < reloads + 1)
                          return false;
                        EXPECT_EQ(module_mark(), c.first_mark) << "the first build compiled the edit saved before it";
                        return true;
                      }});
    stages.push_back({name + "the next build loaded", 10000, [&](int) {
                        wait_for_build_output();
                        return count_logged("gameobj reload ok") >= reloads + 2;
                      }});
    stages.push_back({name + "the module after", 5, [&, c](int) {
                        EXPECT_EQ(module_mark(), c.second_mark) << "the edit saved while hud.cpp compiled is built";
                        EXPECT_EQ(count_logged("=== rebuilding gameobj DLL"), builds + 2);
                        EXPECT_TRUE(logged(std::string(c.file) + " changed during the rebuild"));
                        EXPECT_FALSE(has_error_message()) << error_shown();
                        return true;
                      }});
  }
  play_stages(std::move(stages));
}

TEST_F(ProjectBuild, EditSavedWhileItsFileCompilesIsBuiltNext) {
  expect_clean_run(*folder, "ProjectBuildChild.EditSavedWhileItsFileCompiles");
}

// ---- a module edited while the game was closed --------------------------------------------------

// In developer mode, a module older than its sources (the engine's headers among them)
// is rebuilt before the game starts it: the first update already runs it, and the log
// tells the build's progress. TORVANE_STALE names the source the log must name.
TEST(ProjectBuildChild, StaleModuleAtStart) {
  GAME_CHILD_ONLY();
  const char* newer = getenv("TORVANE_STALE");
  ASSERT_TRUE(newer);
  std::vector<Stage> stages = {
      {"the start", 5, [&](int) {
         EXPECT_TRUE(logged("=== gameobj.so is older than "));
         EXPECT_TRUE(logged(std::string(newer) + ": rebuilding it"));
         EXPECT_TRUE(logged("gameobj rebuild: "));
         EXPECT_TRUE(logged("=== gameobj.so rebuilt before the start"));
         EXPECT_EQ(module_mark(), strcmp(newer, "hud.cpp") == 0 ? "edited while the game was closed" : "");
         EXPECT_FALSE(has_error_message()) << error_shown();
         return true;
       }},
  };
  play_stages(std::move(stages));
}

// hud.cpp edited; the module's engine header, as it is, dated after the module (but
// before the program, which is built with it).
TEST_F(ProjectBuild, StaleModuleIsRebuiltAtStart) {
  // Saved after the module was built, with the game closed.
  std::ofstream(folder->sources + "hud.cpp", std::ios::app)
      << "\nextern \"C\" const char* hot_reload_mark() { return \"edited while the game was closed\"; }\n";
  GameResult r = run_game(*folder, "ProjectBuildChild.StaleModuleAtStart", {"devkeys=1"}, {"TORVANE_STALE=hud.cpp"});
  EXPECT_EQ(r.exit_code, 0) << tail(r.out, 80);
}

// The engine header the module includes, as it is, dated after the module but before
// the program (a copy of it, dated later still).
TEST_F(ProjectBuildEngineHeaders, ModuleOlderThanAnEngineHeaderIsRebuiltAtStart) {
  auto now = fs::file_time_type::clock::now();
  std::string program = folder->bin + "torvane";
  fs::remove(program);
  fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
  fs::last_write_time(program, now + std::chrono::seconds(60));
  std::string header = read_file_text(api_h());
  fs::remove(api_h());
  std::ofstream(api_h()) << header;
  fs::last_write_time(api_h(), now + std::chrono::seconds(30));
  GameResult r = run_game(*folder, "ProjectBuildChild.StaleModuleAtStart", {"devkeys=1"},
                          {std::string("TORVANE_STALE=") + API_H});
  EXPECT_EQ(r.exit_code, 0) << tail(r.out, 80);
}

// ---- the engine's headers changed ---------------------------------------------------------------

// A virtual added to BaseObject in the module's engine header while a level is played:
// the module built on it is refused, naming the header, and so is the build of the next
// module edit; the old module runs on with the live objects.
TEST(ProjectBuildChild, EngineHeaderEdited) {
  GAME_CHILD_ONLY();
  const std::string project = game_folder() + "../project/";
  const std::string good = read_file_text(project + API_H);
  const std::string refused = std::string("gameobj reload failed: the engine's headers changed: restart (") + API_H + ")";
  ASSERT_NE(edited(good, "  virtual void destroy();", "  virtual void early() {}\n"), good);
  std::vector<Stage> stages = level_one_stages();
  GameState before;
  stages.push_back({"the game before", 1, [&](int) {
                      before = GameState::now();
                      return true;
                    }});
  stages.push_back(rebuilt_stage("the header edited", [&] {
    write_text(project + API_H, edited(good, "  virtual void destroy();", "  virtual void early() {}\n"));
  }));
  stages.push_back(rebuilt_stage("a module source edited", [&] {
    std::ofstream(game_folder() + "../gameobj/exit_fx.cpp", std::ios::app) << "\n// edited\n";
  }));
  stages.push_back({"the game after", 1, [&](int) {
                      EXPECT_EQ(count_logged("gameobj reload ok"), 0);
                      EXPECT_EQ(count_logged((std::string("not loaded: the engine's headers changed: restart (") + API_H + ")").c_str()), 2);
                      EXPECT_NE(error_shown().find(refused), std::string::npos) << error_shown();
                      EXPECT_EQ(module_state(), "module linked");
                      expect_same_game(before, GameState::now(), "after the refusals");
                      return true;
                    }});
  play_stages(std::move(stages));
}

// Started with that header still newer than the program: the start says the program
// must be rebuilt, and the module edited meanwhile is not rebuilt on the header.
TEST(ProjectBuildChild, StartWithEngineHeaderNewerThanTheProgram) {
  GAME_CHILD_ONLY();
  std::vector<Stage> stages = level_one_stages();
  stages.push_back({"the start", 1, [&](int) {
                      std::string said = std::string(API_H) + " is newer than the program: the program must be rebuilt (./run does it)";
                      EXPECT_NE(error_shown().find(said), std::string::npos) << error_shown();
                      EXPECT_TRUE(logged(said));
                      EXPECT_FALSE(logged(": rebuilding it"));
                      EXPECT_EQ(module_mark(), "");
                      EXPECT_EQ(module_state(), "module linked");
                      return true;
                    }});
  play_stages(std::move(stages));
}

TEST_F(ProjectBuildEngineHeaders, EngineHeaderChangeIsNeverSwappedIn) {
  expect_clean_run(*folder, "ProjectBuildChild.EngineHeaderEdited");
  std::ofstream(folder->sources + "hud.cpp", std::ios::app)
      << "\nextern \"C\" const char* hot_reload_mark() { return \"edited while the game was closed\"; }\n";
  expect_clean_run(*folder, "ProjectBuildChild.StartWithEngineHeaderNewerThanTheProgram");
}

// ---- a game folder at a long path --------------------------------------------------------------

// A module edit reloads through the game's rebuild script and the project's build.
TEST(ProjectBuildChild, ModuleEdited) {
  GAME_CHILD_ONLY();
  const std::string hud_cpp = game_folder() + "../gameobj/hud.cpp";
  const std::string good = read_file_text(hud_cpp);
  std::vector<Stage> stages = level_one_stages();
  stages.push_back(rebuilt_stage("hud.cpp edited", [&] { write_text(hud_cpp, hud_cpp_with_mark(good, "\"long\"")); }));
  stages.push_back({"the module after", 1, [&](int) {
                      EXPECT_TRUE(logged("gameobj reload ok")) << error_shown();
                      EXPECT_EQ(module_mark(), "long");
                      EXPECT_FALSE(has_error_message()) << error_shown();
                      return true;
                    }});
  play_stages(std::move(stages));
}

// The suite's game folder, the module's sources and the build lie at a path of over
// 300 bytes, where the build was configured and built from nothing.
TEST_F(ProjectBuild, GameFolderAtALongPathReloadsAModuleEdit) {
  ASSERT_GT(folder->bin.size() + strlen("gameobj_new-12345.so.check.12345.1"), 330u);
  expect_clean_run(*folder, "ProjectBuildChild.ModuleEdited");
}

// ---- class fields edited ------------------------------------------------------------------------

namespace {

// An edit of a module header and whether the rebuilt module may take over the live
// objects of level 1, where the hero lives and no Boss2 does. Each edit is made to the
// project's file: it replaces the one before in the same file.
struct ClassEdit {
  const char* name;
  const char* file;
  const char* anchor;  // the line the edit goes before (or replaces)
  const char* text;
  bool replaces;
  const char* refused_class;  // the live class named by the refusal; null: it reloads
};

const ClassEdit class_edits[] = {
    // Into the padding after `dead`: the class keeps its size.
    {"hero field after dead", "hero.h", "  WeakPtr<WieldedItem> primary;", "  bool probe = true;\n", false, "Hero"},
    // Moves `jumping` and `dead` into that padding: the size is kept as well.
    {"hero field before jumping", "hero.h", "  bool jumping = false;", "  bool before = false;\n", false, "Hero"},
    // A constant and a comment: code only.
    {"hero code only", "hero.h", "constexpr float RUN_SPEED = 72;", "constexpr float RUN_SPEED = 73;  // a little faster",
     true, nullptr},
    // A class without live objects.
    {"boss2 field", "bosses.h", "  float spin = 0;            // angle of the plates' orbit", "  float wobble = 0;\n", false,
     nullptr},
};

}  // namespace

// The module's headers edited while level 1 is played, each edit in turn, rebuilt by
// the game's own rebuild script and the project's build: a change of the fields of a
// class with live objects, whatever its size, is refused, naming the class, and the old
// module runs on with the live hero; a change of code only, or of a class with no live
// objects, reloads.
TEST(ProjectBuildChild, ClassesEdited) {
  GAME_CHILD_ONLY();
  const std::string sources = game_folder() + "../gameobj/";
  const char* const failed = "!!! failed to rebuild gameobj DLL";
  std::vector<Stage> stages = level_one_stages();
  GameState before;
  stages.push_back({"the game before", 1, [&](int) {
                      before = GameState::now();
                      EXPECT_GT(before.health, 0);
                      EXPECT_TRUE(Boss2_list.isEmpty()) << "no Boss2 on level 1";
                      return true;
                    }});
  int reloads = 0;
  for (const ClassEdit& e : class_edits) {
    std::string good = read_file_text(sources + e.file);
    ASSERT_NE(edited(good, e.anchor, e.text, e.replaces), good) << e.anchor;
    stages.push_back(rebuilt_stage(std::string(e.name) + ": rebuilt", [&, e, good] {
      reloads = count_logged("gameobj reload ok");
      write_text(sources + e.file, edited(good, e.anchor, e.text, e.replaces));
    }));
    stages.push_back({std::string(e.name) + ": the game after", 1, [&, e](int) {
                        EXPECT_FALSE(logged(failed)) << error_shown();
                        expect_same_game(before, GameState::now(), e.name);
                        EXPECT_EQ(module_state(), "module linked") << e.name;
                        if (!e.refused_class) {
                          EXPECT_EQ(count_logged("gameobj reload ok"), reloads + 1) << e.name;
                          EXPECT_FALSE(has_error_message()) << e.name << ": " << error_shown();
                        } else {
                          std::string named = std::string("gameobj reload failed: gameobj classes changed, need restart: ") +
                                              e.refused_class;
                          EXPECT_EQ(count_logged("gameobj reload ok"), reloads) << e.name << ": the old module runs on";
                          EXPECT_TRUE(logged(std::string("gameobj class ") + e.refused_class + " changed its layout"));
                          EXPECT_NE(error_shown().find(named), std::string::npos) << e.name << ": " << error_shown();
                        }
                        return true;
                      }});
  }
  play_stages(std::move(stages));
}

TEST_F(ProjectBuildClasses, ClassesEditedThroughTheProjectsBuild) {
  expect_clean_run(*folder, "ProjectBuildChild.ClassesEdited");
}

// ---- a developer's edits of hero.cpp ------------------------------------------------------------

namespace {

// What a rebuild after an edit ends in.
enum class Outcome { Reloads, BuildFails, Refused };

// The shown line that holds `text`, and its index among the shown lines; -1 without one.
int shown_line(const std::string& text, std::string* line = nullptr) {
  std::istringstream shown(error_shown());
  int i = 0;
  for (std::string l; std::getline(shown, l); i++)
    if (l.find(text) != std::string::npos) {
      if (line)
        *line = l;
      return i;
    }
  return -1;
}

// The template error's chain, on the screen and in the log: the instantiation, and the
// place in hero.cpp that asked for it (the line of the edit that names the map), first.
void expect_template_chain(const std::string& edited) {
  size_t at = edited.find("void h8_t()");
  ASSERT_NE(at, std::string::npos);
  std::string place = "/gameobj/hero.cpp:" + std::to_string(1 + std::count(edited.begin(), edited.begin() + at, '\n')) + ":";
  std::string here, instantiation;
  int here_at = shown_line("required from here", &here);
  EXPECT_NE(here.find(place), std::string::npos) << "hero.cpp's place: " << error_shown();
  EXPECT_TRUE(logged(here)) << here;
  EXPECT_GE(shown_line("In instantiation of", &instantiation), 0) << error_shown();
  EXPECT_TRUE(logged(instantiation)) << instantiation;
  EXPECT_LT(here_at, shown_line("error: no match for ")) << "hero.cpp's place first: " << error_shown();
}

// An edit appended to hero.cpp, what its rebuild ends in, a text the screen and the log
// must hold (none for a reload, whose screen holds nothing), and what else to check.
struct HeroEdit {
  const char* name;
  const char* text;
  Outcome outcome;
  const char* said;
  void (*check)(const std::string& edited);
};

const HeroEdit hero_edits[] = {
    // The compiler warns "unused variable 'error'" and exits 0.
    {"a variable named error", "\nint h8_warn() { int error; return 0; }\n", Outcome::Reloads, nullptr, nullptr},
    // A format warning that quotes the source line holding the word.
    {"a format warning quoting error",
     "\n#include \"engine/core/log.h\"\nvoid h8_count(size_t n) { debug(\"hero error count %d\", n); }\n",
     Outcome::Reloads, nullptr, nullptr},
    // The error is in the standard library's header; the chain leads to hero.cpp.
    {"a template error",
     "\n#include <map>\n#include <string>\nstruct H8X {};\n"
     "void h8_t() { std::map<H8X, std::string> m; m[H8X{}] = \"a\"; }\n",
     Outcome::BuildFails, "error: no match for ", expect_template_chain},
    // Declared, called, never defined: the module links, and cannot be loaded.
    {"a function never defined", "\nint h8_undef();\nint h8_calls() { return h8_undef(); }\n", Outcome::Refused,
     "cannot be loaded: the module uses h8_undef(), which neither the module nor the engine defines", nullptr},
};

}  // namespace

// Each edit of hero.cpp in turn while level 1 is played, rebuilt through the game's own
// rebuild script and the project's build: a build with warnings that name "error" or
// quote a line holding it reloads; a template error shows its whole chain, the place in
// hero.cpp that asked for the template first; a function the module declares and never
// defines is named as the source names it.
TEST(ProjectBuildChild, HeroEdited) {
  GAME_CHILD_ONLY();
  const std::string hero_cpp = game_folder() + "../gameobj/hero.cpp";
  const std::string good = read_file_text(hero_cpp);
  ASSERT_FALSE(good.empty());
  std::vector<Stage> stages = level_one_stages();
  int reloads = 0, failures = 0;
  for (const HeroEdit& e : hero_edits) {
    stages.push_back(rebuilt_stage(std::string(e.name) + ": rebuilt", [&, e] {
      reloads = count_logged("gameobj reload ok");
      failures = count_logged("!!! failed to rebuild gameobj DLL");
      write_text(hero_cpp, good + e.text);
    }));
    stages.push_back({std::string(e.name) + ": the game after", 1, [&, e](int) {
                        EXPECT_EQ(module_state(), "module linked") << e.name;
                        EXPECT_EQ(count_logged("gameobj reload ok"), reloads + (e.outcome == Outcome::Reloads)) << e.name;
                        EXPECT_EQ(count_logged("!!! failed to rebuild gameobj DLL"),
                                  failures + (e.outcome == Outcome::BuildFails))
                            << e.name << ": " << error_shown();
                        if (!e.said) {
                          EXPECT_FALSE(has_error_message()) << e.name << ": " << error_shown();
                        } else {
                          EXPECT_GE(shown_line(e.said), 0) << e.name << ": " << error_shown();
                          EXPECT_TRUE(logged(e.said)) << e.name << ": " << e.said;
                        }
                        if (e.check)
                          e.check(good + e.text);
                        return true;
                      }});
  }
  play_stages(std::move(stages));
}

TEST_F(ProjectBuildEdits, HeroEditsAreJudgedByTheBuildAndSaidWhereTheyAre) {
  GameResult r = run_game(*folder, "ProjectBuildChild.HeroEdited", {"devkeys=1"}, {"LANG=C", "LC_ALL=C"});
  EXPECT_EQ(r.exit_code, 0) << tail(r.out, 80);
  EXPECT_EQ(r.signal, 0) << tail(r.out, 80);
  // The compiler did warn, in the build's output on the game's standard output.
  for (const char* warning : {"unused variable 'error' [-Wunused-variable]", "[-Wformat=]"})
    EXPECT_NE(r.out.find(warning), std::string::npos) << warning << " in " << tail(r.out, 80);
}

// ---- a unit added to the module's folder ---------------------------------------------------------

namespace {

const char* const UNIT_CPP_UNLISTED = "gameobj/extra_unit.cpp changed, but main.ls does not import it";
const char* const UNIT_H_UNLISTED = "gameobj/extra_unit.h changed, but main.ls does not import it";
const char* const OTHER_UNLISTED = "gameobj/extra_more.h changed, but main.ls does not import it";

std::string unit_cpp(const std::string& mark) {
  return "#include \"gameobj/extra_unit.h\"\nint extra_unit_value() { return 1; }\n"
         "extern \"C\" const char* hot_reload_mark() { return \"" +
         mark + "\"; }\n";
}

int count_shown(const std::string& text) {
  std::string shown = error_shown();
  int n = 0;
  for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
    n++;
  return n;
}

}  // namespace

// A unit added to the module's folder (a source and its header, included from bomb.cpp)
// while level 1 is played: the build compiles it, but main.ls does not lead to it, so
// its edits start no rebuild; each of its files is said once, in the log and on the
// screen, until main.ls imports it. Imported, its edits are rebuilt.
TEST(ProjectBuildChild, UnitAdded) {
  GAME_CHILD_ONLY();
  const std::string sources = game_folder() + "../gameobj/";
  const std::string bomb = read_file_text(sources + "bomb.cpp");
  const std::string main_ls = read_file_text(sources + "main.ls");
  ASSERT_FALSE(bomb.empty());
  ASSERT_FALSE(main_ls.empty());
  std::vector<Stage> stages = level_one_stages();
  int builds = 0;
  stages.push_back(rebuilt_stage("the unit added and included from bomb.cpp", [&] {
    write_text(sources + "extra_unit.h", "#pragma once\nint extra_unit_value();\n");
    write_text(sources + "extra_unit.cpp", unit_cpp("added"));
    write_text(sources + "bomb.cpp", "#include \"gameobj/extra_unit.h\"\n" + bomb);
  }));
  stages.push_back({"both files said", 1, [&](int) {
                      EXPECT_EQ(count_logged("gameobj reload ok"), 1);
                      EXPECT_EQ(module_mark(), "added") << "the build compiles the new source";
                      for (const char* said : {UNIT_CPP_UNLISTED, UNIT_H_UNLISTED}) {
                        EXPECT_EQ(count_logged(said), 1) << said;
                        EXPECT_EQ(count_shown(said), 1) << said << ": " << error_shown();
                      }
                      builds = count_logged("=== rebuilding gameobj DLL");
                      return true;
                    }});
  // The unit's source edited, then another file that main.ls does not lead to added: its
  // notice tells that the edit before it was seen.
  stages.push_back({"the unit edited", 200, [&](int n) {
                      if (n == 0) {
                        write_text(sources + "extra_unit.cpp", unit_cpp("edited"));
                        write_text(sources + "extra_more.h", "#pragma once\n");
                      }
                      return logged(OTHER_UNLISTED);
                    }});
  stages.push_back({"said once, nothing rebuilt", 1, [&](int) {
                      EXPECT_EQ(count_logged("=== rebuilding gameobj DLL"), builds);
                      EXPECT_EQ(count_logged(UNIT_CPP_UNLISTED), 1);
                      EXPECT_EQ(count_shown(UNIT_CPP_UNLISTED), 1) << error_shown();
                      EXPECT_EQ(count_shown(OTHER_UNLISTED), 1) << error_shown();
                      EXPECT_EQ(module_mark(), "added");
                      return true;
                    }});
  stages.push_back(rebuilt_stage("main.ls imports the unit",
                                 [&] { write_text(sources + "main.ls", main_ls + "import extra_unit\n"); }));
  stages.push_back({"the unit's notices gone", 1, [&](int) {
                      EXPECT_EQ(count_logged("gameobj reload ok"), 2) << error_shown();
                      EXPECT_EQ(module_mark(), "edited");
                      EXPECT_EQ(count_shown(UNIT_CPP_UNLISTED), 0) << error_shown();
                      EXPECT_EQ(count_shown(UNIT_H_UNLISTED), 0) << error_shown();
                      EXPECT_EQ(count_shown(OTHER_UNLISTED), 1) << error_shown();
                      return true;
                    }});
  stages.push_back(rebuilt_stage("the imported unit edited",
                                 [&] { write_text(sources + "extra_unit.cpp", unit_cpp("imported")); }));
  stages.push_back({"its edit rebuilt", 1, [&](int) {
                      EXPECT_EQ(count_logged("gameobj reload ok"), 3) << error_shown();
                      EXPECT_EQ(module_mark(), "imported");
                      EXPECT_EQ(count_logged(UNIT_CPP_UNLISTED), 1);
                      return true;
                    }});
  play_stages(std::move(stages));
}

TEST_F(ProjectBuildEdits, AddedUnitIsSaidUntilMainImportsIt) {
  expect_clean_run(*folder, "ProjectBuildChild.UnitAdded");
}
