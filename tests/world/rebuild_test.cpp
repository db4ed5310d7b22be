// The module's source list, the error word of build output, and rebuilds run
// through a stand-in rebuild script (and once through the real one).
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/watch.h"
#include "engine/gui/splash.h"
#include "engine/gui/visual_log.h"
#include "engine/render/render_hooks.h"
#include "module_test_util.h"
#include "platform/win32/dynamic_library.h"
#include "tests/support/wait_until.h"

namespace {

class RebuildTest : public ModuleTest {
 protected:
  std::string src;

  void SetUp() override {
    ModuleTest::SetUp();
    src = game_dir + "src/";
    mkdir(src.c_str(), 0755);
    init_file_notify();
    set_error_message(nullptr);
  }
  void TearDown() override {
    ModuleTest::TearDown();  // the module's objects go before the module
    close_file_notify();
    set_error_message(nullptr);
  }
  void write(const std::string& rel, const std::string& text) {
    std::string path = src + rel;
    std::string dir = path.substr(0, path.rfind('/'));
    mkdir(dir.c_str(), 0755);
    write_file(path, text);
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const GameObjSourceFile& f : gameobj_source_files)
      out.push_back(std::string(f.path.c_str()).substr(src.size()));
    return out;
  }
  // Gives a listed file a new time and waits until the change is collected.
  void touch_source(const std::string& rel) {
    std::string path = src + rel;
    write_file(path, read_file_text(path) + "\n");
    static int bump = 0;
    time_t when = time(nullptr) + 100 + 10 * ++bump;
    struct utimbuf t = {when, when};
    utime(path.c_str(), &t);
    ASSERT_TRUE(wait_until([] {
      update_file_notify();
      return gameobj_sources_changed();
    }));
  }
  // Polls as the periodic check does until the reload answers true or the
  // rebuild has ended; the reload's last answer. A script quick enough to end
  // within the poll that started it leaves the swap to the next check.
  bool reload_until_done() {
    bool swapped = false;
    bool ended = wait_until([&] {
      if (reload_gameobj(false))
        return swapped = true;
      if (gameobj_rebuild_running())
        return false;
      swapped = reload_gameobj(false);
      return true;
    });
    EXPECT_TRUE(ended) << "rebuild never ended";
    return swapped;
  }
  void write_script(const std::string& body) { write("rebuild_dll.sh", "#!/bin/sh\n" + body); }
  // A module whose one source, unit.cpp, is listed from main.ls and rebuilt by a
  // script of the given body; started as the game starts it.
  void start_host(const std::string& script_body) {
    write("main.ls", "import unit\n");
    write("unit.cpp", "int x;\n");
    write_script(script_body);
    init_gameobj_dll(src.c_str(), "main.ls");
  }
  // A hero made by the module now loaded.
  BaseObject* add_hero() {
    gameobj_func_table.init_hero();
    return reinterpret_cast<BaseObject*>(Hero_list[0]);
  }
};

TEST_F(RebuildTest, ImportsAreFollowedOnceEach) {
  write("main.ls", "import unit\nImport ignored\n#import ignored\nimport  a.b  trailing\n");
  write("unit.h", "/*\nimport unit\nimport sub.part\n*/\n");
  write("sub/part.cpp", "/*\nimport unit\n*/\n");
  write("a/b.cpp", "// nothing\n");
  write("ignored.cpp", "\n");
  snprintf(gameobj_source_dir, sizeof(gameobj_source_dir), "%s", src.c_str());
  add_gameobj_source_file((src + "main.ls").c_str());
  std::vector<std::string> expect = {"main.ls", "unit.h", "sub/part.cpp", "a/b.cpp"};
  EXPECT_EQ(listed(), expect);
  add_gameobj_source_file((src + "MAIN.LS").c_str());
  EXPECT_EQ(listed().size(), 4u) << "paths compare without case";
  add_gameobj_source_file((src + "missing.ls").c_str());
  EXPECT_EQ(listed().size(), 4u);
  clear_gameobj_source_files();
}

TEST_F(RebuildTest, ImportedSourceFilesAreFollowedInTurn) {
  // 'import hero.weapons' names hero/weapons.ls; its own imports are listed before
  // the next line of the importing file, and a file importing itself or its
  // importer is listed once.
  write("main.ls", "import hero.weapons\nimport \tlast\r\n");
  write("hero/weapons.ls", "import hero.weapons\nimport main\nimport hero.base\n");
  write("hero/base.ls", "import hero.weapons\n");
  write("last.ls", "\n");
  snprintf(gameobj_source_dir, sizeof(gameobj_source_dir), "%s", src.c_str());
  add_gameobj_source_file((src + "main.ls").c_str());
  std::vector<std::string> expect = {"main.ls", "hero/weapons.ls", "hero/base.ls", "last.ls"};
  EXPECT_EQ(listed(), expect);
  clear_gameobj_source_files();
}

TEST_F(RebuildTest, ModuleSourcesAreListedFromItsMainFile) {
  std::string dir = std::string(TORVANE_SOURCE_DIR_FOR_TESTS) + "/gameobj/";
  snprintf(gameobj_source_dir, sizeof(gameobj_source_dir), "%s", dir.c_str());
  add_gameobj_source_file((dir + "main.ls").c_str());
  std::set<std::string> names;
  for (const GameObjSourceFile& f : gameobj_source_files) {
    names.insert(std::string(f.path.c_str()).substr(dir.size()));
    EXPECT_EQ(f.stamp, get_file_stamp(f.path.c_str()));
  }
  // Every source of the module is watched: an edit anywhere rebuilds it.
  DIR* d = opendir(dir.c_str());
  ASSERT_TRUE(d);
  int sources = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    bool source = name.size() > 2 && (name.substr(name.size() - 2) == ".h" ||
                                      (name.size() > 4 && name.substr(name.size() - 4) == ".cpp"));
    if (!source)
      continue;
    sources++;
    EXPECT_TRUE(names.count(name)) << name << " is watched";
  }
  closedir(d);
  EXPECT_GT(sources, 10);
  EXPECT_TRUE(names.count("main.ls"));
  clear_gameobj_source_files();
}

TEST_F(RebuildTest, ErrorWordIsAWholeWord) {
  struct Case {
    const char* text;
    bool error;
  } cases[] = {
      {"Error: boom", true},         {"2 errors", true},       {"ERROR", true},
      {"Errors: 0", true},           {"x.cpp:1: error: y", true}, {"errorlevel", false},
      {"terror", false},             {"my_error", false},      {"errorss", false},
      {"no problem", false},         {"error_count", false},   {"(error)", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_has_error_word(c.text), c.error) << c.text;
}

TEST_F(RebuildTest, ChangedSourceRebuildsAndSwapsTheModuleIn) {
  start_host("echo compiling\necho 'warning: fine'\ncp '" + module_variant("gameobj_gen2.so") +
               "' \"$1/gameobj_new.so\"\nexit 0\n");
  BaseObject* hero = add_hero();
  EXPECT_FALSE(reload_gameobj(false)) << "nothing changed";
  touch_source("unit.cpp");
  EXPECT_TRUE(reload_until_done());
  EXPECT_EQ(hero->handleRequest(GAMEOBJ_REQUEST_GENERATION), 2);
  EXPECT_FALSE(has_error_message());
  EXPECT_FALSE(gameobj_sources_changed()) << "the list holds the new times";
}

TEST_F(RebuildTest, ChangeNoticeWithTheRecordedTimeStartsNoRebuild) {
  start_host("echo must not run\nexit 0\n");
  // Rewritten, then given back the time it was listed with.
  std::string path = src + "unit.cpp";
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  write_file(path, "int x;\n");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_TRUE(wait_until([&] {
    update_file_notify();
    return was_real_file_changed(path.c_str());
  }));
  EXPECT_FALSE(gameobj_sources_changed());
  EXPECT_FALSE(poll_gameobj_rebuild());
  EXPECT_FALSE(gameobj_rebuild_running());
}

TEST_F(RebuildTest, FailedRebuildIsNeverLoaded) {
  struct Case {
    const char* what;
    const char* tail;
  } cases[] = {
      {"error line and a non-zero exit", "echo 'unit.cpp:3: error: boom'\nexit 1\n"},
      {"non-zero exit", "echo building\nexit 3\n"},
  };
  start_host("exit 0\n");
  BaseObject* hero = add_hero();
  for (const Case& c : cases) {
    // The script leaves a module behind, but reports failure.
    write_script("cp '" + module_variant("gameobj_gen2.so") + "' \"$1/gameobj_new.so\"\n" + c.tail);
    touch_source("unit.cpp");
    EXPECT_FALSE(reload_until_done()) << c.what;
    EXPECT_FALSE(reload_gameobj(false)) << c.what;
    EXPECT_EQ(hero->handleRequest(GAMEOBJ_REQUEST_GENERATION), 1) << c.what;
    EXPECT_FALSE(file_exists(path_in_game_dir("gameobj_new.so"))) << c.what;
    ASSERT_TRUE(has_error_message()) << c.what;
    EXPECT_NE(strstr(error_message_text.data, "gameobj rebuild failed!!!"), nullptr) << c.what;
  }
}

// The build's exit status says whether it failed: a build that succeeded is swapped in
// whatever its lines say (a warning about a variable called "error", the source line a
// warning quotes, a tool's "Errors: 0", even an error line), and leaves nothing on the
// screen.
TEST_F(RebuildTest, BuildThatSucceededIsSwappedInWhateverItsOutputSays) {
  struct Case {
    const char* what;
    const char* output;
  } cases[] = {
      {"a variable named error",
       "unit.cpp: In function 'int f()':\nunit.cpp:2:21: warning: unused variable 'error' [-Wunused-variable]\n"
       "    2 | int f() { int error; return 0; }\n      |               ^~~~~\n"},
      {"a quoted line holding the word",
       "unit.cpp:3:48: warning: format '%d' expects argument of type 'int' [-Wformat=]\n"
       "    3 |   debug(\"hero error count %d\", n);\n      |                             ~^\n"},
      {"no errors counted", "Errors: 0\n"},
      {"an error line", "unit.cpp:3: error: boom\n"},
  };
  start_host("exit 0\n");
  BaseObject* hero = add_hero();
  for (const Case& c : cases) {
    write_script("cat <<'EOF'\n" + std::string(c.output) + "EOF\ncp '" + module_variant("gameobj_gen2.so") +
                 "' \"$1/gameobj_new.so\"\nexit 0\n");
    touch_source("unit.cpp");
    EXPECT_TRUE(reload_until_done()) << c.what;
    EXPECT_EQ(hero->handleRequest(GAMEOBJ_REQUEST_GENERATION), 2) << c.what;
    EXPECT_FALSE(has_error_message()) << c.what << ": " << error_message_text.data;
  }
}

// A unit's file that main.ls does not lead to (the build compiles it all the same) is
// said once when it changes, in the log and on the screen, and starts no rebuild; an
// editor's files beside it are no units. Its notice goes once main.ls imports it, or
// once it is gone.
TEST_F(RebuildTest, UnlistedUnitFileIsSaidOnceUntilImported) {
  bool saved_dev_tools = use_dev_tools;
  use_dev_tools = true;  // keeps the history
  size_t mark = log_history().size();
  auto count = [&](const std::string& text, const std::string& in) {
    int n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
      n++;
    return n;
  };
  auto shown = [] { return std::string(has_error_message() ? error_message_text.data : ""); };
  // Saved, and seen by the folder's watch.
  auto change = [&](const std::string& rel, const std::string& text) {
    write(rel, text);
    ASSERT_TRUE(wait_until([&] {
      update_file_notify();
      return was_real_file_changed((src + rel).c_str());
    })) << rel;
  };
  const std::string extra = "src/extra.cpp changed, but main.ls does not import it";
  const std::string gone = "src/gone.h changed, but main.ls does not import it";
  start_host("cp '" + module_variant("gameobj_gen2.so") + "' \"$1/gameobj_new.so\"\nexit 0\n");
  change("extra.cpp", "int e;\n");
  change("gone.h", "\n");
  change(".extra.cpp.swp", "\n");
  change("extra.cpp~", "\n");
  EXPECT_FALSE(poll_gameobj_rebuild()) << "no rebuild";
  clear_changed_files();
  change("extra.cpp", "int e = 2;\n");
  EXPECT_FALSE(poll_gameobj_rebuild()) << "no rebuild";
  EXPECT_EQ(count(extra, log_history().substr(mark)), 1) << log_history().substr(mark);
  EXPECT_EQ(count(gone, log_history().substr(mark)), 1);
  EXPECT_EQ(count(" changed, but main.ls", log_history().substr(mark)), 2) << "the editor's files are no units";
  EXPECT_EQ(count(extra, shown()), 1) << shown();
  EXPECT_EQ(count(gone, shown()), 1) << shown();

  ASSERT_EQ(unlink((src + "gone.h").c_str()), 0);
  write("main.ls", "import unit\nimport extra\n");
  touch_source("main.ls");
  EXPECT_TRUE(reload_until_done());
  EXPECT_EQ(count(" changed, but main.ls", shown()), 0) << shown();
  use_dev_tools = saved_dev_tools;
}

// The log lines of a start-up, a rebuild that worked with its swap, and one that
// failed, read back from the log's history.
// What a failed build shows of its output: each error with its chain of context (the
// first line of the chain that names a place in the module's sources first) and the
// lines that go on with it; not the build tool's own lines, nor warnings. Past 16 lines
// of one error, or 40 in all, their count.
TEST_F(RebuildTest, FailedBuildShowsEachDiagnosticWhole) {
  const std::string unit = src + "unit.cpp";
  std::string notes;
  for (int i = 1; i <= 20; i++)
    notes += "unit.cpp:1:5: note: candidate " + std::to_string(i) + "\n";
  std::string notes_kept;
  for (int i = 1; i <= 15; i++)
    notes_kept += "unit.cpp:1:5: note: candidate " + std::to_string(i) + "\n";
  // A step of the chain longer than the 1023 characters a line is read in: read in two,
  // both the chain's.
  const std::string long_step = "/usr/include/x.h:5:1:   required from 'T<" + std::string(1200, 'a') + ">'";
  const std::string long_step_read = long_step.substr(0, 1023) + "\n" + long_step.substr(1023) + "\n";
  struct OutputCase {
    const char* what;
    std::string output;  // what the build prints
    std::string shown;   // the build's part of the message, before "gameobj rebuild failed!!!"
  } cases[] = {
      {"compile error",
       "[1/2] Building CXX object unit.cpp.o\nFAILED: unit.cpp.o\n/usr/bin/c++ -c unit.cpp\n"
       "unit.cpp: In function 'int f()':\nunit.cpp:3:12: error: expected ';' before '}' token\n"
       "    3 |   return 1 }\n      |           ^\nunit.cpp:1:5: note: declared here\n"
       "ninja: build stopped: subcommand failed.\n",
       "unit.cpp: In function 'int f()':\nunit.cpp:3:12: error: expected ';' before '}' token\n"
       "    3 |   return 1 }\n      |           ^\nunit.cpp:1:5: note: declared here\n"},
      {"link error",
       "[2/2] Linking CXX shared module gameobj.so\nFAILED: gameobj.so\n: && /usr/bin/c++ -shared -o gameobj.so && :\n"
       "/usr/bin/ld: b.o: in function `twice()':\nb.cpp:9: multiple definition of `twice()'; a.o:a.cpp:4: first "
       "defined here\n/usr/bin/ld: a.o: in function `f()':\na.cpp:7: undefined reference to `g()'\n"
       "collect2: error: ld returned 1 exit status\nninja: build stopped: subcommand failed.\n",
       "/usr/bin/ld: b.o: in function `twice()':\nb.cpp:9: multiple definition of `twice()'; a.o:a.cpp:4: first "
       "defined here\n/usr/bin/ld: a.o: in function `f()':\na.cpp:7: undefined reference to `g()'\n"
       "collect2: error: ld returned 1 exit status\n"},
      {"CMake's message",
       "CMake Error at cmake/layout.cmake:33 (message):\n  pahole (Debian package dwarves) and objcopy are\n"
       "  needed\n\n\nFAILED: gameobj.so\n",
       "CMake Error at cmake/layout.cmake:33 (message):\n  pahole (Debian package dwarves) and objcopy are\n"
       "  needed\n"},
      {"template error",
       "In file included from /usr/include/c++/12/string:48,\n                 from " + unit + ":1:\n"
       "/usr/include/c++/12/bits/stl_function.h: In instantiation of 'bool std::less<_Tp>::operator()' [with _Tp = H8X]':\n"
       "/usr/include/c++/12/bits/stl_map.h:529:32:   required from 'std::map<H8X, int>::operator[]'\n" +
       unit + ":6:52:   required from here\n"
       "/usr/include/c++/12/bits/stl_function.h:408:20: error: no match for 'operator<'\n"
       "  408 |       { return __x < __y; }\n      |                ~~~~^~~~~\n"
       "In file included from /usr/include/c++/12/string:47:\n"
       "/usr/include/c++/12/bits/stl_iterator.h:579:5: note: candidate: 'operator<=>'\n"
       "ninja: build stopped: subcommand failed.\n",
       unit + ":6:52:   required from here\n"
       "In file included from /usr/include/c++/12/string:48,\n                 from " + unit + ":1:\n"
       "/usr/include/c++/12/bits/stl_function.h: In instantiation of 'bool std::less<_Tp>::operator()' [with _Tp = H8X]':\n"
       "/usr/include/c++/12/bits/stl_map.h:529:32:   required from 'std::map<H8X, int>::operator[]'\n"
       "/usr/include/c++/12/bits/stl_function.h:408:20: error: no match for 'operator<'\n"
       "  408 |       { return __x < __y; }\n      |                ~~~~^~~~~\n"
       "In file included from /usr/include/c++/12/string:47:\n"
       "/usr/include/c++/12/bits/stl_iterator.h:579:5: note: candidate: 'operator<=>'\n"},
      {"warnings beside an error",
       "unit.cpp: In function 'int g()':\nunit.cpp:2:21: warning: unused variable 'error' [-Wunused-variable]\n"
       "    2 | int g() { int error; return 0; }\n      |               ^~~~~\n"
       "unit.cpp: In function 'int f()':\nunit.cpp:3:12: error: expected ';' before '}' token\n"
       "    3 |   return 1 }\n      |           ^\n"
       "unit.cpp:5:9: warning: format '%d' expects argument of type 'int' [-Wformat=]\n"
       "    5 |   debug(\"hero error count %d\", n);\n      |                       ~^\n",
       "unit.cpp: In function 'int f()':\nunit.cpp:3:12: error: expected ';' before '}' token\n"
       "    3 |   return 1 }\n      |           ^\n"},
      {"a long step of the chain",
       "/usr/include/x.h: In instantiation of 'T<a>':\n" + long_step + "\n" + unit +
           ":6:52:   required from here\n/usr/include/x.h:9:3: error: no match\n",
       unit + ":6:52:   required from here\n/usr/include/x.h: In instantiation of 'T<a>':\n" + long_step_read +
           "/usr/include/x.h:9:3: error: no match\n"},
      {"notes past the count", "unit.cpp:3:5: error: no matching function\n" + notes,
       "unit.cpp:3:5: error: no matching function\n" + notes_kept + "(5 more lines in the build's output)\n"},
  };
  for (const OutputCase& c : cases) {
    start_host("cat <<'EOF'\n" + c.output + "EOF\nexit 1\n");
    touch_source("unit.cpp");
    EXPECT_FALSE(reload_until_done()) << c.what;
    ASSERT_TRUE(has_error_message()) << c.what;
    EXPECT_EQ(std::string(error_message_text.data), c.shown + "gameobj rebuild failed!!!") << c.what;
    close_gameobj_dll();
    set_error_message(nullptr);
  }
  std::string many;
  for (int i = 1; i <= 50; i++)
    many += "unit.cpp:" + std::to_string(i) + ": error: boom\n";
  start_host("cat <<'EOF'\n" + many + "EOF\nexit 1\n");
  touch_source("unit.cpp");
  EXPECT_FALSE(reload_until_done());
  std::string shown = error_message_text.data ? error_message_text.data : "";
  EXPECT_NE(shown.find("unit.cpp:40: error: boom\n(10 more lines in the build's output)\ngameobj rebuild failed!!!"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("unit.cpp:41:"), std::string::npos) << shown;
}

TEST_F(RebuildTest, StartUpRebuildAndSwapLogTheirLines) {
  bool saved_dev_tools = use_dev_tools;
  use_dev_tools = true;  // keeps the history
  size_t mark = log_history().size();
  auto logged = [&](const std::string& line) { return log_history().find(line, mark) != std::string::npos; };

  start_host("cp '" + module_variant("gameobj_gen2.so") + "' \"$1/gameobj_new.so\"\nexit 0\n");
  EXPECT_TRUE(logged(std::string("gameobj source path: ") + make_full_path(src.c_str()).str));
  touch_source("unit.cpp");
  EXPECT_TRUE(reload_until_done());
  EXPECT_TRUE(logged("=== rebuilding gameobj DLL"));
  EXPECT_TRUE(logged("=== DLL rebuild done in "));
  EXPECT_TRUE(logged("gameobj reload ok"));

  write_script("echo building\nexit 3\n");
  touch_source("unit.cpp");
  EXPECT_FALSE(reload_until_done());
  EXPECT_TRUE(logged("!!! failed to rebuild gameobj DLL (code 3)"));
  use_dev_tools = saved_dev_tools;
}

// The build before start-up says on the start-up screen that the module is being
// built, with the build tool's progress as its lines give it (each splash frame is
// seen as it pumps the window's messages).
TEST_F(RebuildTest, StartUpRebuildShowsTheModuleBuildAndItsProgress) {
  static std::vector<std::string> frames;
  frames.clear();
  void (*saved_pump)() = render_hooks.pump_messages;
  render_hooks.pump_messages = [] {
    frames.push_back(std::string(splash_text.str) + " " + std::to_string(std::lround(splash_progress * 100)));
  };
  bool saved_dev_tools = use_dev_tools;
  use_dev_tools = true;
  size_t mark = log_history().size();
  write("main.ls", "import unit\n");
  write("unit.cpp", "int x;\n");
  write_script("echo '[1/2] Building CXX object unit.cpp.o'\necho '[2/2] Linking CXX shared module gameobj.so'\ncp '" +
               module_variant("gameobj_gen2.so") + "' \"$1/$3\"\n");
  struct utimbuf before_the_sources = {1000000, 1000000};
  ASSERT_EQ(utime(path_in_game_dir("gameobj.so").c_str(), &before_the_sources), 0);
  init_gameobj_dll(src.c_str(), "main.ls");
  render_hooks.pump_messages = saved_pump;
  use_dev_tools = saved_dev_tools;
  EXPECT_EQ(frames, (std::vector<std::string>{"Building the game-object module -100",
                                              "Building the game-object module [1/2] 50",
                                              "Building the game-object module [2/2] 100"}));
  EXPECT_NE(log_history().find("=== gameobj.so rebuilt before the start", mark), std::string::npos);
}

// The real script, run on the real build for a game folder of its own (never the
// build's bin/ folder, which other tests load from meanwhile), with the module's link
// to do again: it links the module somewhere else and leaves only the new module in the game folder, as gameobj_new.so
// or under the name a game gives it; neither the game folder's gameobj.so nor the
// build's is written.
TEST_F(RebuildTest, RealRebuildScriptLeavesOnlyTheNewModule) {
  std::string build = WORLD_BUILD_DIR;
  std::string built_module = build + "/bin/gameobj.so";
  struct stat built_before;
  ASSERT_EQ(stat(built_module.c_str(), &built_before), 0);
  std::string game_module = read_file_text(path_in_game_dir("gameobj.so"));
  // The rebuild target's own link is removed, so the build links it anew. (Touching the
  // objects would have the build compile them all again, where other tests copy them.)
  std::string rebuild_link = build + "/gameobj.build/rebuild/gameobj.so";
  ASSERT_TRUE(unlink(rebuild_link.c_str()) == 0 || errno == ENOENT) << strerror(errno);
  auto listing = [&] {
    std::set<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(game_dir))
      names.insert(e.path().filename().string());
    return names;
  };
  std::set<std::string> expected = listing();

  for (std::string name : {"", "gameobj_new-12345.so"}) {
    std::string cmd = "sh '" + std::string(TORVANE_SOURCE_DIR_FOR_TESTS) + "/gameobj/rebuild_dll.sh' '" + game_dir +
                      "' '" + build + "'" + (name.empty() ? "" : " '" + name + "'") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char line[1024];
    std::string output;
    while (fgets(line, sizeof(line), p))
      output += line;
    EXPECT_EQ(pclose(p), 0) << output;
    if (name.empty()) {
      EXPECT_NE(output.find("Linking"), std::string::npos) << "the module was linked anew\n" << output;
      name = "gameobj_new.so";
    }
    std::string made = path_in_game_dir(name.c_str());
    ASSERT_TRUE(file_exists(made)) << output;
    EXPECT_EQ(check_gameobj_module(made.c_str()), nullptr);
    EXPECT_EQ(read_file_text(path_in_game_dir("gameobj.so")), game_module);
    expected.insert(name);
    EXPECT_EQ(listing(), expected) << "no part-written file is left: " << output;
  }
  struct stat built_after;
  ASSERT_EQ(stat(built_module.c_str(), &built_after), 0);
  EXPECT_EQ(built_after.st_ino, built_before.st_ino);
  EXPECT_EQ(built_after.st_mtim.tv_sec, built_before.st_mtim.tv_sec);
  EXPECT_EQ(built_after.st_mtim.tv_nsec, built_before.st_mtim.tv_nsec);
}

// A folder standing at the name of the game's own new module: the real script, on the
// real build, says so once with the reason and leaves the folder as it was; the game
// takes nothing from the folder, however often it checks.
TEST_F(RebuildTest, FolderAtTheNewModulesNameIsSaidOnce) {
  std::string name = "gameobj_new-" + std::to_string(getpid()) + ".so";
  std::string folder = path_in_game_dir(name.c_str());
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  start_host("exec sh '" + std::string(TORVANE_SOURCE_DIR_FOR_TESTS) + "/gameobj/rebuild_dll.sh' \"$1\" '" +
             WORLD_BUILD_DIR + "' \"$3\"\n");
  bool saved_dev_tools = use_dev_tools;
  use_dev_tools = true;  // keeps the history
  size_t mark = log_history().size();
  auto count = [&](const std::string& text) {
    int n = 0;
    std::string log = log_history();
    for (size_t at = log.find(text, mark); at != std::string::npos; at = log.find(text, at + 1))
      n++;
    return n;
  };
  touch_source("unit.cpp");
  EXPECT_FALSE(reload_until_done());
  // The periodic checks that follow, a second apart in the game.
  for (int i = 0; i < 5; i++)
    EXPECT_FALSE(reload_gameobj(false));
  use_dev_tools = saved_dev_tools;
  EXPECT_EQ(count("/" + name + " is a folder, where the new module should go"), 1) << log_history().substr(mark);
  EXPECT_EQ(count("not loaded"), 0) << log_history().substr(mark);
  EXPECT_EQ(count("!!! failed to rebuild gameobj DLL"), 1);
  ASSERT_TRUE(has_error_message());
  EXPECT_NE(strstr(error_message_text.data, "is a folder, where the new module should go"), nullptr)
      << error_message_text.data;
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing was moved into the folder";
}

// A build the checks refuse changes nothing on disk: the next start-up loads the
// module that ran before it.
TEST_F(RebuildTest, RefusedRebuildLeavesTheModuleOfTheNextStartUp) {
  std::string game_module = read_file_text(path_in_game_dir("gameobj.so"));
  start_host("cp '" + module_variant("gameobj_47.so") + "' \"$1/gameobj_new.so\"\nexit 0\n");
  touch_source("unit.cpp");
  EXPECT_FALSE(reload_until_done());
  ASSERT_TRUE(has_error_message());
  EXPECT_NE(strstr(error_message_text.data, "gameobj reload failed: gameobj classes changed, need restart"), nullptr)
      << error_message_text.data;
  EXPECT_FALSE(file_exists(path_in_game_dir("gameobj_new.so")));
  EXPECT_EQ(read_file_text(path_in_game_dir("gameobj.so")), game_module);

  // The next start-up.
  close_gameobj_dll();
  for (void*& v : gameobj_vtables)
    v = nullptr;
  init_gameobj_dll(src.c_str(), "main.ls");
  BaseObject* hero = add_hero();
  EXPECT_EQ(hero->handleRequest(GAMEOBJ_REQUEST_GENERATION), 1);
}

// The loader answers a name it has already loaded with that image, without reading
// the file again: the check must look at the file as it is now, and leave no copy.
TEST_F(RebuildTest, CandidateIsCheckedFromTheFileAsItIsNow) {
  start_host("exit 0\n");
  BaseObject* hero = add_hero();
  std::string candidate = path_in_game_dir("gameobj_new.so");
  copy_file(module_variant("gameobj_gen2.so"), candidate);
  void* held = load_library(candidate.c_str());  // an image that stays under that name
  ASSERT_NE(held, nullptr);
  copy_file(module_variant("gameobj_47.so"), candidate);

  EXPECT_STREQ(check_gameobj_module(candidate.c_str()), "gameobj classes changed, need restart");
  EXPECT_FALSE(reload_gameobj(false));
  EXPECT_EQ(hero->handleRequest(GAMEOBJ_REQUEST_GENERATION), 1);
  free_library(held);
  std::set<std::string> names;
  DIR* dir = opendir(game_dir.c_str());
  ASSERT_TRUE(dir);
  while (dirent* entry = readdir(dir))
    names.insert(entry->d_name);
  closedir(dir);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "gameobj.so", "src"})) << "no copy is left behind";
}

// A wait on the running rebuild ends when the script says a line and when it ends,
// not before: the script holds each until the test opens its gate. Without a rebuild
// the wait ends at once.
TEST_F(RebuildTest, WaitOnTheRebuildEndsAtItsOutputAndItsEnd) {
  const std::string said = game_dir + "said", done = game_dir + "done";
  ASSERT_EQ(mkfifo(said.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(done.c_str(), 0600), 0);
  start_host("read line < '" + said + "'\necho compiled\nread line < '" + done + "'\nexit 1\n");
  touch_source("unit.cpp");
  ASSERT_TRUE(poll_gameobj_rebuild());
  const int long_ms = 60000;
  auto open_gate = [&](const std::string& gate) {
    int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the script to read
    ASSERT_GE(fd, 0) << gate;
    EXPECT_EQ(::write(fd, "\n", 1), 1);
    close(fd);
  };

  EXPECT_FALSE(wait_gameobj_rebuild(50)) << "the script has said nothing yet";
  open_gate(said);
  EXPECT_TRUE(wait_gameobj_rebuild(long_ms)) << "the script's line";
  EXPECT_TRUE(poll_gameobj_rebuild()) << "the script runs on";
  EXPECT_FALSE(wait_gameobj_rebuild(50)) << "the line is read and the script waits";
  open_gate(done);
  EXPECT_TRUE(wait_gameobj_rebuild(long_ms)) << "the script's end";
  EXPECT_TRUE(wait_until([] { return !poll_gameobj_rebuild(); })) << "the end is taken in";
  EXPECT_FALSE(gameobj_rebuild_running());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_gameobj_rebuild(long_ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "no rebuild runs: no wait";
}

// Shutting the host down while the script runs ends the script and waits for it: no
// zombie is left and nothing is written afterwards. The script waits on a pipe that
// the test holds open: once the host is closed, no one reads it any more.
TEST_F(RebuildTest, ClosingTheHostEndsARunningRebuild) {
  std::string gate = game_dir + "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  start_host("read line < '" + gate + "'\ncp '" + module_variant("gameobj_gen2.so") +
               "' \"$1/gameobj_new.so\"\n");
  touch_source("unit.cpp");
  EXPECT_TRUE(poll_gameobj_rebuild());
  ASSERT_TRUE(gameobj_rebuild_running());
  int writer = -1;
  ASSERT_TRUE(wait_until([&] {
    writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails until the script reads
    return writer >= 0;
  })) << "the script never opened its gate";

  close_gameobj_dll();
  EXPECT_FALSE(gameobj_rebuild_running());
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  EXPECT_EQ(errno, ECHILD);
  // No reader is left: the write fails instead of letting the script go on.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(::write(writer, "go\n", 3), -1);
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, SIG_DFL);
  close(writer);
  EXPECT_FALSE(file_exists(path_in_game_dir("gameobj_new.so")));
}
}  // namespace

namespace {

// The game's own call: the module beside the program, its sources at "../gameobj/".
TEST(GameLayout, StartUpLoadsTheBuiltModuleAndWatchesItsSources) {
  char saved[sizeof(app_path)];
  memcpy(saved, app_path, sizeof(saved));
  snprintf(app_path, sizeof(app_path), "%s/", WORLD_BIN_DIR);
  init_file_notify();
  init_gameobj_dll("../gameobj/", "main.ls");
  EXPECT_NE(gameobj_module, nullptr);
  EXPECT_STREQ(gameobj_source_dir, "../gameobj/");
  EXPECT_STREQ(gameobj_main_file, "../gameobj/main.ls");
  // The module's sources, and the engine's headers they include, found in the project
  // that the build's link leads to; the folder of each watched.
  bool has_module_cpp = false, has_api_h = false;
  for (const GameObjSourceFile& f : gameobj_source_files) {
    has_module_cpp |= strstr(f.path.c_str(), "/gameobj/module.cpp") != nullptr;
    has_api_h |= f.path.c_str() == std::string(TORVANE_SOURCE_DIR_FOR_TESTS) + "/engine/world/gameobj_api.h";
  }
  EXPECT_TRUE(has_module_cpp);
  EXPECT_TRUE(has_api_h);
  ASSERT_GE(dir_watches.size(), 2);
  EXPECT_STREQ(dir_watches[0]->path.c_str(), make_full_path("../gameobj/").str);
  bool watches_world = false;
  for (DirWatch* w : dir_watches)
    watches_world |= w->path.c_str() == std::string(TORVANE_SOURCE_DIR_FOR_TESTS) + "/engine/world/";
  EXPECT_TRUE(watches_world);
  close_gameobj_dll();
  EXPECT_EQ(gameobj_module, nullptr);
  EXPECT_TRUE(gameobj_source_files.isEmpty());
  close_file_notify();
  memcpy(app_path, saved, sizeof(saved));
}

}  // namespace
