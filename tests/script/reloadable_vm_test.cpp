// The reloadable VM: file list, change detection, re-runs and the common natives.
#include <physfs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/core/vfs.h"
#include "engine/core/watch.h"
#include "engine/script/sq_reloadable_vm.h"
#include "platform/win32/sdl_glue.h"
#include "script_fixture.h"
#include "tests/core/child_process.h"

// Each test runs on the reloadable VM instead of one from openVM. The fixture's vm member is
// pointed at the reloadable VM's own VM, so run and the eval helpers work against it.
class ReloadableVmTest : public ScriptTest {
 protected:
  SqReloadableVM rvm;

  void SetUp() override {
    ScriptTest::SetUp();
    // init must succeed before getVM returns a VM. The vec4f bindings are added because several
    // scripts and natives below use vec4f.
    ASSERT_TRUE(rvm.init(1024));
    vm = rvm.getVM();
    register_vec4f_bindings(vm);
  }
  // rvm.close releases the VM, so vm is nulled to keep ScriptTest::TearDown from closing it again.
  // Clearing the changed list keeps notifications from one test out of the next.
  void TearDown() override {
    rvm.close();
    vm = nullptr;
    clear_changed_files();
    ScriptTest::TearDown();
  }
  // Reports a file as changed on disk, as the directory watcher would.
  void markChanged(const std::string& rel) { changed_files.push().assign((root + rel).c_str()); }
  // Joins the recorded file names in list order, each followed by ';', e.g. "main.nut;Lib.nut;".
  std::string names() {
    std::string s;
    for (auto& f : rvm.files)
      s += std::string(f.name.c_str()) + ";";
    return s;
  }
};

// A file included again under another case is neither re-run nor listed twice. The listed name
// keeps the spelling of the first include, "Lib.nut" as main.nut wrote it, not the later
// "lib.nut".
TEST_F(ReloadableVmTest, IncludeRunsEachFileOnceIgnoringCase) {
  writeFile("main.nut", "runs <- (\"runs\" in getroottable()) ? runs + 1 : 1\ninclude(\"Lib.nut\")\n");
  writeFile("Lib.nut", "lib_runs <- (\"lib_runs\" in getroottable()) ? lib_runs + 1 : 1\n");
  EXPECT_TRUE(rvm.include("main.nut"));
  EXPECT_TRUE(rvm.include("MAIN.NUT"));
  EXPECT_TRUE(rvm.include("lib.nut"));
  EXPECT_EQ(names(), "main.nut;Lib.nut;");
  // Each file ran once: 1 * 10 + 1 = 11. A second run of main.nut would give 21, of Lib.nut 12.
  EXPECT_EQ(evalInt("runs * 10 + lib_runs"), 11);
  EXPECT_EQ(std::string(rvm.files[0].realPath.c_str()), root + "main.nut");
  EXPECT_EQ(rvm.files[0].stamp, vfs_file_stamp("main.nut"));
}

// A failed include still leaves an entry, with an empty real path. filesChanged ignores
// notifications for such an entry.
TEST_F(ReloadableVmTest, MissingFileIsRecordedButNeverChanges) {
  std::string log = capture_log([&] { EXPECT_FALSE(rvm.include("missing.nut")); });
  ASSERT_EQ(rvm.files.size(), 1);
  EXPECT_TRUE(rvm.files[0].realPath.isEmpty());
  markChanged("missing.nut");
  EXPECT_FALSE(rvm.filesChanged());
}

// A change needs both a notification for the file and a stamp that differs from the recorded one;
// either alone is not enough.
TEST_F(ReloadableVmTest, ChangedFileNeedsANewStamp) {
  writeFile("a.nut", "x <- 1");
  setFileTime("a.nut", 1000000);
  ASSERT_TRUE(rvm.include("a.nut"));
  markChanged("a.nut");
  EXPECT_FALSE(rvm.filesChanged()) << "a notification with the same time is no change";
  setFileTime("a.nut", 1000100);
  EXPECT_TRUE(rvm.filesChanged());
  clear_changed_files();
  EXPECT_FALSE(rvm.filesChanged()) << "a new time without a notification is no change";
}

// Editors save in quick succession: a save within the second of the last one, or one
// that the file system dates the same but whose size differs, is a change.
TEST_F(ReloadableVmTest, SaveWithinTheSameSecondIsAChange) {
  // Each save rewrites the text and dates the file within second 1000000. The first include was
  // stamped at 100000000 ns into that second.
  struct Save {
    const char* what;
    const char* text;
    long nanoseconds;
  } saves[] = {
      {"a later time within the second", "x <- 2", 400000000},
      {"the same time, another size", "x <- 30", 400000000},
      {"an earlier time within the second", "x <- 40", 300000000},
  };
  writeFile("a.nut", "x <- 1");
  setFileTime("a.nut", 1000000, 100000000);
  ASSERT_TRUE(rvm.include("a.nut"));
  // After each reload the new stamp is recorded, so the same notification no longer counts. The
  // second save keeps the first save's time, but its text is one byte longer.
  for (const Save& save : saves) {
    writeFile("a.nut", save.text);
    setFileTime("a.nut", 1000000, save.nanoseconds);
    markChanged("a.nut");
    EXPECT_TRUE(rvm.filesChanged()) << save.what;
    EXPECT_TRUE(rvm.reload(false)) << save.what;
    // Skipping the five characters of "x <- " leaves the value, e.g. "x <- 30" gives 30.
    EXPECT_EQ(evalInt("x"), atoi(save.text + 5)) << save.what;
    EXPECT_FALSE(rvm.filesChanged()) << save.what << ": once run, the same stamp is no change";
    clear_changed_files();
  }
}

// A forced reload runs every listed file, and the includes it meets do not run their files again.
// An unforced reload runs only files whose stamp moved, without needing a notification.
TEST_F(ReloadableVmTest, RerunForcedOrByTime) {
  writeFile("a.nut", "trail <- (\"trail\" in getroottable()) ? trail + \"a\" : \"a\"\ninclude(\"b.nut\")\n");
  writeFile("b.nut", "trail += \"b\"\n");
  setFileTime("a.nut", 1000000);
  setFileTime("b.nut", 1000000);
  ASSERT_TRUE(rvm.include("a.nut"));
  EXPECT_EQ(evalString("trail"), "ab");
  EXPECT_TRUE(rvm.reload(true));
  EXPECT_EQ(evalString("trail"), "abab") << "forced: every file in list order, includes not run again";
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(evalString("trail"), "abab") << "unforced: nothing changed";
  setFileTime("b.nut", 1000200);
  EXPECT_TRUE(rvm.reload(false));
  EXPECT_EQ(evalString("trail"), "ababb");
  // Stamps hold nanoseconds: 1000200 s is 1000200 * 10^9 ns.
  EXPECT_EQ(rvm.files[1].stamp.timeNs, 1000200 * 1000000000LL);
}

// b.nut gets a syntax error, and both b.nut and c.nut get newer times. The reload must fail at
// b.nut and leave c.nut unrun.
TEST_F(ReloadableVmTest, FailedRerunStopsAtTheFailingFile) {
  writeFile("a.nut", "include(\"b.nut\")\ninclude(\"c.nut\")\n");
  writeFile("b.nut", "b <- 1\n");
  writeFile("c.nut", "c <- (\"c\" in getroottable()) ? c + 1 : 1\n");
  for (const char* f : {"a.nut", "b.nut", "c.nut"})
    setFileTime(f, 1000000);
  ASSERT_TRUE(rvm.include("a.nut"));
  writeFile("b.nut", "b <- \n");
  setFileTime("b.nut", 1000300);
  setFileTime("c.nut", 1000300);
  std::string log = capture_log([&] { EXPECT_FALSE(rvm.reload(false)); });
  EXPECT_NE(log.find("b.nut("), std::string::npos) << log;
  EXPECT_NE(log.find("): error: "), std::string::npos) << log;
  EXPECT_EQ(evalInt("c"), 1) << "files after the failing one are not run";
  // The failing file's new stamp is recorded all the same. c.nut, never reached, keeps its old
  // stamp.
  EXPECT_EQ(rvm.files[1].stamp.timeNs, 1000300 * 1000000000LL);
  EXPECT_EQ(rvm.files[2].stamp.timeNs, 1000000 * 1000000000LL);
  EXPECT_TRUE(vm != nullptr);
}

// A runtime error is logged as a stamped script error together with the locals of the failing
// frame, here n = 3.
TEST_F(ReloadableVmTest, RuntimeErrorsAreStampedScriptErrors) {
  writeFile("bad.nut", "function f() { local n = 3; return n.nofield }\nf()\n");
  std::string log = capture_log([&] { EXPECT_FALSE(rvm.include("bad.nut")); });
  EXPECT_NE(log.find("| script error:"), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find("[n] 3"), std::string::npos) << log;
}

// The first update and clear drop the events from the initial write. Only the second write, dated
// later, counts as a change.
TEST_F(ReloadableVmTest, ScriptReRunsWhenItsFileChangesOnDisk) {
  init_file_notify();
  watch_real_dir(root.c_str());
  writeFile("live.nut", "value <- 1");
  setFileTime("live.nut", 1000000);
  ASSERT_TRUE(rvm.include("live.nut"));
  update_file_notify();
  clear_changed_files();
  writeFile("live.nut", "value <- 2");
  setFileTime("live.nut", 1000500);
  update_file_notify();
  ASSERT_TRUE(rvm.filesChanged());
  EXPECT_TRUE(rvm.reload(true));
  EXPECT_EQ(evalInt("value"), 2);
  close_file_notify();
}

// With no arguments, debug writes just the time and the bar.
TEST_F(ReloadableVmTest, DebugNativeWritesOneStampedLine) {
  std::string log = capture_log([&] { ASSERT_TRUE(run("debug()\ndebug(\"a\", 1)\ndebug(2.5, null, true)")); });
  // "%7.2f|" then the arguments each after a blank.
  EXPECT_NE(log.find("|\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| a 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("| 2.5 null true\n"), std::string::npos) << log;
}

// An argument whose text comes from a native that fails is left out: its error is
// reported before the line begins, and the line is whole.
TEST_F(ReloadableVmTest, DebugNativeLeavesOutAnArgumentWhoseTextFails) {
  // The class's _tostring fails inside dot3, whose second argument must be a vec4f.
  ASSERT_TRUE(run("class Bad { function _tostring() { return dot3(vec4f(1), 1) } }"));
  std::string log = capture_log([&] {
    // An empty result means debug itself returned normally. The later log line shows logging still
    // works afterwards.
    EXPECT_EQ(nativeError("debug(\"first\", Bad(), \"last\")"), "");
    debug("next");
  });
  // The error must come before the line that leaves the failing argument out.
  size_t error = log.find("ERROR: dot3: parameter 2: vec4f expected, got integer (in _tostring())");
  size_t line = log.find("| first last\n");
  EXPECT_NE(error, std::string::npos) << log;
  EXPECT_NE(line, std::string::npos) << log;
  EXPECT_LT(error, line) << log;
  EXPECT_NE(log.find("| next\n"), std::string::npos) << log;
}

// debug_tp logs the caller's file path, line and function. For code run under a name that is not a
// listed file, the path part is empty, leaving "| (1)".
TEST_F(ReloadableVmTest, DebugTpNamesTheCallingFunction) {
  writeFile("tp.nut", "function here() {\n  debug_tp()\n}\nhere()\n");
  std::string log = capture_log([&] { ASSERT_TRUE(rvm.include("tp.nut")); });
  EXPECT_NE(log.find(root + "tp.nut(2): TRACE in here()"), std::string::npos) << log;
  log = capture_log([&] { ASSERT_TRUE(run("function there() { debug_tp() }\nthere()", "not_a_file.nut")); });
  EXPECT_NE(log.find("| (1): TRACE in there()"), std::string::npos) << log;
}

// 14 is the length of "one.txt" plus "two.txt", so names come without the directory. A missing
// directory yields an empty array, not null.
TEST_F(ReloadableVmTest, EnumerateFilesAndIsDirectory) {
  writeFile("dir/one.txt", "1");
  writeFile("dir/two.txt", "2");
  writeFile("empty/.keep", "");
  EXPECT_EQ(evalInt("enumerate_files(\"dir\").len()"), 2);
  EXPECT_EQ(evalString("enumerate_files(\"dir\").reduce(@(a, b) a + b)").size(), 14u);
  EXPECT_EQ(evalInt("enumerate_files(\"nothing_here\").len()"), 0);
  EXPECT_EQ(evalString("typeof enumerate_files(\"nothing_here\")"), "array");
  EXPECT_EQ(evalInt("is_directory(\"dir\") ? 1 : 0"), 1);
  EXPECT_EQ(evalInt("is_directory(\"dir/one.txt\") ? 1 : 0"), 0);
  struct {
    const char* expr;
    const char* error;
  } bad[] = {
      {"is_directory(1)", "is_directory: parameter 1: string expected, got integer"},
      {"enumerate_files(null)", "enumerate_files: parameter 1: string expected, got null"},
      {"include(3)", "include: parameter 1: string expected, got integer"},
  };
  // Each wrong argument is reported with the native's name, the parameter's index, and the
  // expected and actual types.
  for (auto& b : bad)
    EXPECT_EQ(nativeError(b.expr), b.error) << b.expr;
}

// Only the math and string standard libraries are present; blob and system are absent from the
// root table.
TEST_F(ReloadableVmTest, MathAndStringLibrariesOnly) {
  EXPECT_FLOAT_EQ(evalFloat("sqrt(16.0)"), 4.0f);
  EXPECT_EQ(evalString("format(\"%d-%s\", 3, \"x\")"), "3-x");
  EXPECT_EQ(evalInt("(\"blob\" in getroottable() || \"system\" in getroottable()) ? 1 : 0"), 0);
}

// close empties the list and drops the VM, and a second close does nothing. init on a live
// instance also starts with an empty list.
TEST_F(ReloadableVmTest, CloseAndInitManageTheList) {
  writeFile("a.nut", "a <- 1");
  ASSERT_TRUE(rvm.include("a.nut"));
  rvm.close();
  EXPECT_EQ(rvm.getVM(), nullptr);
  EXPECT_EQ(rvm.files.size(), 0);
  rvm.close();
  ASSERT_TRUE(rvm.init(1024));
  ASSERT_TRUE(rvm.include("a.nut"));
  ASSERT_TRUE(rvm.init(1024));
  EXPECT_EQ(rvm.files.size(), 0) << "init starts with an empty list";
  // The VM from SetUp was released by close, so vm is pointed at the current one.
  vm = rvm.getVM();
}

// Three warm-up reloads fill pools first. After that, 40 further reload, call and collect cycles
// must end with the same count of VM heap blocks.
TEST_F(ReloadableVmTest, ReloadCyclesLeaveNoBlocksBehind) {
  writeFile("a.nut", "data <- [vec4f(1), {x = 1}, \"text\" + 1]\nfunction f() { return data }\n");
  ASSERT_TRUE(rvm.include("a.nut"));
  SqFunc<sqbind::SqObject> f;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(rvm.reload(true));
    // Each reload defines a new f in the root table, so the binding is renewed every time.
    f.bind(vm, "f");
    sq_collectgarbage(vm);
  }
  int64_t blocks = sqbind::vm_heap_blocks();
  for (int i = 0; i < 40; i++) {
    ASSERT_TRUE(rvm.reload(true));
    f.bind(vm, "f");
    // r holds the returned array across the collection and is released at the end of the
    // iteration.
    sqbind::SqObject r = f();
    sq_collectgarbage(vm);
  }
  EXPECT_EQ(sqbind::vm_heap_blocks(), blocks);
  // Drops the last bound reference before TearDown closes the VM.
  f.reset();
}

// include finds its owner through this registry slot. Without the slot, include throws, logs the
// failed lookup and records nothing.
TEST_F(ReloadableVmTest, IncludeWithoutItsRegistryEntryThrows) {
  sq_pushregistrytable(vm);
  sq_pushstring(vm, "SqReloadableVM", -1);
  sq_deleteslot(vm, -2, SQFalse);
  sq_poptop(vm);
  writeFile("a.nut", "a <- 1");
  std::string log = capture_log([&] { EXPECT_NE(nativeError("include(\"a.nut\")"), ""); });
  EXPECT_NE(log.find("getReg 'SqReloadableVM' failed"), std::string::npos) << log;
  EXPECT_EQ(rvm.files.size(), 0);
}

// During the forced rerun a.nut includes late.nut for the first time. late.nut runs at that
// include, is appended to the list, and is run again when the forced loop reaches it.
TEST_F(ReloadableVmTest, FileFirstIncludedDuringAForcedRerunRunsTwice) {
  writeFile("a.nut", "if (\"second\" in getroottable()) include(\"late.nut\")\n");
  writeFile("late.nut", "late <- (\"late\" in getroottable()) ? late + 1 : 1\n");
  ASSERT_TRUE(rvm.include("a.nut"));
  ASSERT_TRUE(run("second <- true"));
  ASSERT_TRUE(rvm.reload(true));
  EXPECT_EQ(names(), "a.nut;late.nut;");
  EXPECT_EQ(evalInt("late"), 2) << "run when first included, then again by the forced loop";
}

// The game asked to quit (a real SIGTERM through the game's handler) while it reloads
// its script, before the new text runs: the new text, which doubles a string 25 times
// and then loops for good, is stopped at its first check, before it built a string of a
// megabyte (on a busy machine each takes a second), with the stop as the reload's error.
// A child process: the request is the process's for good.
TEST_F(ReloadableVmTest, QuitRequestDuringAReloadChild) {
  // Runs only as the child started by AQuitRequestDuringAReloadStopsTheNewScript.
  CHILD_ONLY();
  writeFile("main.nut", "built <- 0\n");
  ASSERT_TRUE(rvm.include("main.nut"));
  writeFile("main.nut",
            "local s = \"x\"; for (local i = 0; i < 25; i++) { s = s + s; built = i + 1 }\n"
            "while (true) { local t = s + s }\n");
  win32_install_quit_signals();
  // The quit request is pending before the reload starts, so the new text's first check sees it.
  kill(getpid(), SIGTERM);
  std::string log = capture_log([&] { EXPECT_FALSE(rvm.reload(true)); });
  EXPECT_NE(log.find("main.nut(1): ERROR: stopped: the game is quitting"), std::string::npos) << log;
  sq_pushroottable(vm);
  sq_pushstring(vm, "built", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
  SQInteger built = -1;
  sq_getinteger(vm, -1, &built);
  sq_pop(vm, 2);
  // Stopping before 20 doublings keeps the string under 1 << 20 bytes, a megabyte.
  EXPECT_LT(built, 20) << "doubled " << built << " times: the last string had " << (1 << built) << " bytes";
}

// Runs the quit test in a fresh folder of its own. One passed test in the child's output shows
// that it really ran rather than skipping.
TEST(ReloadableVmQuit, AQuitRequestDuringAReloadStopsTheNewScript) {
  ChildResult r = run_child("ReloadableVmTest.QuitRequestDuringAReloadChild", fresh_folder("quit_during_reload"), {},
                            60000);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
}
