// Rebuilding the game-object module while the game runs. The module's sources are
// listed from "main.ls" in its source folder by following "import " lines; when a
// listed file changes, "rebuild_dll.sh" runs as a child process whose output is read
// a little at a time on the periodic checks, and a module whose build succeeded (its
// exit status says so) and passes the checks replaces the loaded one. A unit's file in
// the folder that changes unlisted is said once. A source saved while the build ran
// is built once more when it ends, whatever the build tool makes of the files' times.
// Each game names the file its builds leave, so that games sharing a folder each load
// their own build. In developer mode, a module older than its sources is rebuilt at
// start-up, before it is loaded.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error_message.h"
#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/core/watch.h"
#include "engine/gui/splash.h"
#include "engine/render/d3d_textures.h"
#include "engine/world/gameobj_diagnostics.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/child_process.h"
#include "platform/win32/quit_guard.h"

DynArray<GameObjSourceFile> gameobj_source_files;
char gameobj_source_dir[PATH_MAX];
char gameobj_main_file[PATH_MAX];

namespace {

const char* const MODULE_FILE = "gameobj.so";
// A new module put in place by hand, or by a rebuild script that knows no other name.
const char* const NEW_MODULE_FILE = "gameobj_new.so";
const char* const REBUILD_SCRIPT = "rebuild_dll.sh";
// The on-screen errors of the build and of the swap that follows it.
const char* const MODULE_ERRORS = "gameobj rebuild";
// What the start-up screen says while the module is built before the game starts.
const char* const BUILDING_SPLASH = "Building the game-object module";

// The notices of module files that changed while the main file leads to none of them.
const char* const UNLISTED_NOTICES = "gameobj unlisted sources";
// What an import line names: a unit's ".ls" file, its header and its source.
const char* const UNIT_EXTENSIONS[] = {".ls", ".h", ".cpp"};

// The lines of a failed build's output that say why when none names an error.
constexpr int REASON_LINES = 5;
// The most lines of diagnostics a build puts on the screen and in the log: enough for
// a few errors with their notes, few enough to read.
constexpr int KEPT_LINES = 40;

// The running rebuild: the script's process and its output, gathered into lines.
struct RebuildPipe {
  ChildProcess script;
  bool outputEnded = false;
  char line[1024];
  int lineLen = 0;
  bool restOfLine = false;          // the line gathered goes on with one cut at its length
  bool errorLines = false;          // a line named an error
  String lastLines[REASON_LINES];   // the last lines, oldest first from lineCount's slot
  int lineCount = 0;
  bool logEveryLine = false;        // the build before start-up says its progress
  BuildDiagnostics diagnostics;
  int keptLines = 0;
  int droppedLines = 0;             // diagnostics' lines past KEPT_LINES or their own count
};
RebuildPipe rebuild;
int64_t rebuild_start_time = 0;
// A source was saved while the last build ran: the build may have read it before
// the save, so the next check builds again.
bool rebuild_again = false;
// The module's files (their paths in its folder) said to have changed unlisted, each
// said once while it stays so.
std::vector<std::string> unlisted_said;

bool is_word_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// The file this game's rebuilds leave beside the executable: a name of its own, so that
// another game on the same folder neither takes nor removes it.
const char* own_new_module_file() {
  static char name[64];
  snprintf(name, sizeof(name), "gameobj_new-%d.so", (int)getpid());
  return name;
}

// Adds one imported unit: its ".ls" file, then the module's C++ header and source
// of that name, whichever exist.
void add_gameobj_import(const char* name) {
  for (const char* ext : UNIT_EXTENSIONS) {
    char path[PATH_MAX];
    int n = snprintf(path, sizeof(path), "%s%s%s", gameobj_source_dir, name, ext);
    if (n >= (int)sizeof(path)) {
      debug("gameobj import too long: %s", name);
      return;
    }
    add_gameobj_source_file(path);
  }
}

// The module name of an "import " line with '.' turned into '/'; false for any
// other line.
bool parse_import_line(const char* line, char* name, int size) {
  if (strncmp(line, "import ", 7) != 0)
    return false;
  const char* p = line + 7;
  while (*p == ' ' || *p == '\t')
    p++;
  int len = 0;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && len < size - 1)
    name[len++] = *p == '.' ? '/' : *p, p++;
  name[len] = 0;
  return len > 0;
}

// On the screen and in the log, up to KEPT_LINES; the rest are counted.
void keep_line(const char* text, bool already_logged) {
  if (rebuild.keptLines == KEPT_LINES) {
    rebuild.droppedLines++;
    return;
  }
  rebuild.keptLines++;
  if (!already_logged)
    debug("gameobj rebuild: %s", text);
  append_source_error(MODULE_ERRORS, text, -1);
}

// The build tool's progress line ("[3/12] Building CXX object ...") on the start-up
// screen: the step among the steps, and the share done as its bar.
void show_build_progress(const char* text) {
  int step = 0, steps = 0;
  if (sscanf(text, "[%d/%d]", &step, &steps) != 2 || steps <= 0)
    return;
  TempString<96> splash;
  splash.format("%s [%d/%d]", BUILDING_SPLASH, step, steps);
  show_splash(splash.str, (float)step / (float)steps);
}

// A diagnostic ended: its lines on the screen and in the log.
void show_diagnostic(const ShownDiagnostic& shown) {
  rebuild.errorLines = true;
  for (const std::string& line : shown.lines)
    keep_line(line.c_str(), rebuild.logEveryLine);
  rebuild.droppedLines += shown.dropped;
}

// Every line goes to standard output; each diagnostic, with its chain of context and
// what goes on with it, also on the screen and in the log, as it ends. The build
// before start-up logs every line and shows its progress.
void handle_rebuild_line(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
  rebuild.lastLines[rebuild.lineCount++ % REASON_LINES] = text;
  if (rebuild.logEveryLine) {
    debug("gameobj rebuild: %s", text);
    show_build_progress(text);
  }
  ShownDiagnostic shown;
  if (read_diagnostic_line(rebuild.diagnostics, text, rebuild.restOfLine, shown))
    show_diagnostic(shown);
}

// A failed build whose output named no error says why in its last lines (a tool that
// cannot be found, say): they go on the screen and in the log.
void report_last_lines() {
  if (rebuild.errorLines)
    return;
  int first = rebuild.lineCount > REASON_LINES ? rebuild.lineCount - REASON_LINES : 0;
  for (int i = first; i < rebuild.lineCount; i++) {
    const char* text = rebuild.lastLines[i % REASON_LINES].c_str();
    append_source_error(MODULE_ERRORS, text, -1);
    if (!rebuild.logEveryLine)
      debug("gameobj rebuild: %s", text);
  }
}

// Reads what the pipe holds without waiting; every complete line (or 1023
// characters) is handled, and the rest once the output ends.
void read_rebuild_output() {
  for (;;) {
    char chunk[512];
    int n = read_child_output(&rebuild.script, chunk, sizeof(chunk));
    if (n < 0)
      return;  // nothing waiting now
    if (n == 0) {
      rebuild.outputEnded = true;
      break;
    }
    for (int i = 0; i < n; i++) {
      char c = chunk[i];
      if (c == '\n' || rebuild.lineLen == (int)sizeof(rebuild.line) - 1) {
        rebuild.line[rebuild.lineLen] = 0;
        handle_rebuild_line(rebuild.line);
        rebuild.lineLen = 0;
        rebuild.restOfLine = c != '\n';
        if (c == '\n')
          continue;
      }
      if (c != '\r')
        rebuild.line[rebuild.lineLen++] = c;
    }
  }
  if (rebuild.lineLen > 0) {
    rebuild.line[rebuild.lineLen] = 0;
    handle_rebuild_line(rebuild.line);
    rebuild.lineLen = 0;
  }
  ShownDiagnostic shown;
  if (end_diagnostics(rebuild.diagnostics, shown))
    show_diagnostic(shown);
}

// In a process group of its own, so that the build's tools end with the script.
bool start_rebuild_script(const char* script) {
  // The script learns where the game's folder is from its first argument, and the file
  // to leave there from its third (the second, the build folder, it finds itself).
  const char* argv[] = {"sh", script, app_path, "", own_new_module_file(), nullptr};
  rebuild = RebuildPipe();
  rebuild.diagnostics.moduleDir = gameobj_real_source_dir();
  return start_child_process(&rebuild.script, "/bin/sh", argv);
}

// Ends a running rebuild at once, with the build's tools; the script is waited for, so
// that it leaves no zombie and writes no module afterwards.
void stop_rebuild() {
  kill_child_process(&rebuild.script);
  rebuild = RebuildPipe();
}

void remove_new_module_file() {
  for (const char* name : {own_new_module_file(), NEW_MODULE_FILE}) {
    PathString path = make_full_path(name);
    unlink(path.str);
  }
}

bool is_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The new module to try: this game's own build, else one put in place under the
// common name; empty when there is none. Only a file counts: anything else standing
// at the name (a folder) holds no module, and the rebuild script says so once.
PathString new_module_path() {
  for (const char* name : {own_new_module_file(), NEW_MODULE_FILE}) {
    PathString path = make_full_path(name);
    if (is_file(path.str))
      return path;
  }
  return PathString();
}

// True when a listed source's stamp is no longer the one it was listed with, at the
// start of the build. Its change notice may have come and gone while the build ran.
// Each such file is dated now: the build tool compares times, and an object written
// after the save would otherwise count as newer than the source (or header) it was
// compiled from before that save, so the next build would leave it as it is.
bool sources_saved_during_build() {
  bool saved = false;
  for (const GameObjSourceFile& f : gameobj_source_files) {
    if (get_file_stamp(f.path.c_str()) == f.stamp)
      continue;
    debug("gameobj source %s changed during the rebuild", f.path.c_str());
    if (utimensat(AT_FDCWD, f.path.c_str(), nullptr, 0) != 0)
      debug("!!! cannot date %s for the next build: %s", f.path.c_str(), strerror(errno));
    saved = true;
  }
  return saved;
}

// A file name an import line would lead to (a unit's ".ls", header or source), other
// than an editor's hidden file.
bool is_unit_file_name(const char* rel) {
  const char* base = strrchr(rel, '/');
  base = base ? base + 1 : rel;
  if (base[0] == '.')
    return false;
  const char* ext = strrchr(base, '.');
  for (const char* unit_ext : UNIT_EXTENSIONS)
    if (ext && strcmp(ext, unit_ext) == 0)
      return true;
  return false;
}

// The module's source folder made absolute, without the '/' at its end.
std::string source_dir_path() {
  PathString dir = make_full_path(gameobj_source_dir);
  std::string path = dir.str;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// "gameobj/extra_unit.cpp changed, but main.ls does not import it": the file by the
// folder's own name, as the developer knows it.
std::string unlisted_notice(const std::string& rel) {
  std::string folder = source_dir_path();
  folder = folder.substr(folder.find_last_of('/') + 1);
  const char* main_name = strrchr(gameobj_main_file, '/');
  main_name = main_name ? main_name + 1 : gameobj_main_file;
  return folder + "/" + rel + " changed, but " + main_name + " does not import it";
}

// A unit's file in the module's folder changed that the main file's import lines do
// not lead to: the build compiles every source of the folder, but no edit of it starts
// a rebuild. Said once, in the log and on the screen, while it stays so.
void say_unlisted_changes() {
  std::string dir = source_dir_path();
  if (dir.empty())
    return;
  for (const String& changed : changed_files) {
    const char* path = changed.c_str();
    if (strncasecmp(path, dir.c_str(), dir.size()) != 0 || path[dir.size()] != '/')
      continue;
    std::string rel = path + dir.size() + 1;
    if (!is_unit_file_name(rel.c_str()) || find_gameobj_source_file(path) >= 0 || !is_file(path))
      continue;
    if (std::find(unlisted_said.begin(), unlisted_said.end(), rel) != unlisted_said.end())
      continue;
    unlisted_said.push_back(rel);
    std::string notice = unlisted_notice(rel);
    debug("%s", notice.c_str());
    append_source_error(UNLISTED_NOTICES, notice.c_str(), -1);
  }
}

// The sources were listed anew: the notices of files now listed, or gone, go.
void forget_listed_notices() {
  std::string dir = source_dir_path();
  auto settled = [&](const std::string& rel) {
    std::string path = dir + "/" + rel;
    return find_gameobj_source_file(path.c_str()) >= 0 || !is_file(path.c_str());
  };
  unlisted_said.erase(std::remove_if(unlisted_said.begin(), unlisted_said.end(), settled), unlisted_said.end());
  set_source_error(UNLISTED_NOTICES, nullptr);
  for (const std::string& rel : unlisted_said)
    append_source_error(UNLISTED_NOTICES, unlisted_notice(rel).c_str(), -1);
}

// The running case of the poll: false once the script has ended and its end was
// reported.
bool advance_rebuild() {
  read_rebuild_output();
  if (!rebuild.outputEnded)
    return true;
  int code = 0;
  if (!child_process_ended(&rebuild.script, &code))
    return true;  // output closed, the script is still finishing
  rebuild_again = sources_saved_during_build();
  // The exit status says whether the build failed: a line that names an error in a
  // build that succeeded (a warning about a variable called "error") refuses nothing,
  // and what it put on the screen goes.
  if (code == 0) {
    set_source_error(MODULE_ERRORS, nullptr);
    debug("=== DLL rebuild done in %d ms", get_time_msec(get_ref_time() - rebuild_start_time));
    return false;
  }
  report_last_lines();
  if (rebuild.droppedLines > 0) {
    TempString<128> more;
    more.format("(%d more lines in the build's output)", rebuild.droppedLines);
    append_source_error(MODULE_ERRORS, more.str, -1);
    debug("gameobj rebuild: %s", more.str);
  }
  const char* failed = "gameobj rebuild failed!!!";
  append_source_error(MODULE_ERRORS, failed, -1);
  debug("!!! failed to rebuild gameobj DLL (code %d)", code);
  // A failed build is never loaded, whatever file it left behind.
  remove_new_module_file();
  return false;
}

// Starts the rebuild script of the module's sources in their folder; false when it
// cannot be started.
bool begin_rebuild() {
  PathString dir = make_full_path(gameobj_source_dir);
  if (chdir(dir.str) != 0)
    debug("cannot enter %s", dir.str);
  PathString script_name;
  snprintf(script_name.str, sizeof(script_name.str), "%s%s", gameobj_source_dir, REBUILD_SCRIPT);
  PathString script = make_full_path(script_name);
  // What is loaded afterwards must come from this build.
  remove_new_module_file();
  rebuild_start_time = get_ref_time();
  if (!start_rebuild_script(script.str)) {
    debug("!!! Error starting DLL rebuild");
    return false;
  }
  return true;
}

// The listed source newer than the module file, or null (also when there is no module
// file: loading it fails as it would have).
const GameObjSourceFile* source_newer_than_module() {
  PathString module = make_full_path(MODULE_FILE);
  FileStamp built = get_file_stamp(module.str);
  if (built.timeNs < 0)
    return nullptr;
  for (const GameObjSourceFile& f : gameobj_source_files)
    if (f.stamp.timeNs > built.timeNs)
      return &f;
  return nullptr;
}

// A module older than one of its sources (edited while the game was closed) is built
// again before the game starts it, the build's lines in the log; a quit asked for
// meanwhile stops the build. A build that fails, or whose module cannot stand in for
// the old one, leaves the old one, with the reason on the screen.
void rebuild_stale_module() {
  if (report_program_older_than_engine_headers())
    return;
  const GameObjSourceFile* newer = source_newer_than_module();
  if (!newer)
    return;
  debug("=== gameobj.so is older than %s: rebuilding it", newer->path.c_str());
  show_splash(BUILDING_SPLASH, -1);
  if (!begin_rebuild())
    return;
  rebuild.logEveryLine = true;
  while (advance_rebuild()) {
    if (quit_signal_received()) {
      debug("=== gameobj rebuild stopped");
      stop_rebuild();
      remove_new_module_file();
      return;
    }
    wait_gameobj_rebuild(100);
  }
  PathString built = make_full_path(own_new_module_file());
  if (!is_file(built.str))
    return;  // the failure is reported
  PathString module = make_full_path(MODULE_FILE);
  if (const char* why = check_gameobj_module(built.str)) {
    debug("!!! %s not loaded: %s", own_new_module_file(), why);
    TempString<512> msg;
    msg.format("gameobj rebuild failed: %s", why);
    append_source_error(MODULE_ERRORS, msg.str, -1);
  } else if (rename(built.str, module.str) != 0) {
    debug("!!! cannot put the rebuilt module in place: %s", strerror(errno));
  } else {
    debug("=== gameobj.so rebuilt before the start");
  }
  remove_new_module_file();
}

}  // namespace

bool line_has_error_word(const char* text) {
  for (const char* p = text; *p; p++) {
    if (p > text && is_word_char(p[-1]))
      continue;
    if (strncasecmp(p, "error", 5) != 0)
      continue;
    char after = p[5];
    if (!is_word_char(after))
      return true;
    if ((after == 's' || after == 'S') && !is_word_char(p[6]))
      return true;
  }
  return false;
}

int find_gameobj_source_file(const char* abs_path) {
  for (int i = 0; i < gameobj_source_files.size(); i++)
    if (strcasecmp(gameobj_source_files[i].path.c_str(), abs_path) == 0)
      return i;
  return -1;
}

void clear_gameobj_source_files() {
  gameobj_source_files.clearAndFree();
}

void add_gameobj_source_file(const char* path) {
  if (!path || !path[0])
    return;
  PathString abs = make_full_path(path);
  if (!abs.str[0] || find_gameobj_source_file(abs.str) >= 0)
    return;
  FILE* f = fopen(abs.str, "r");
  if (!f)
    return;
  GameObjSourceFile& entry = gameobj_source_files.push();
  entry.path = abs.str;
  entry.stamp = get_file_stamp(abs.str);
  char line[256];
  while (fgets(line, sizeof(line), f)) {
    char name[256];
    if (parse_import_line(line, name, sizeof(name)))
      add_gameobj_import(name);
    else if (parse_include_line(line, name, sizeof(name)))
      add_gameobj_include(name);
  }
  fclose(f);
}

bool gameobj_sources_changed() {
  for (int i = 0; i < gameobj_source_files.size(); i++) {
    const GameObjSourceFile& f = gameobj_source_files[i];
    if (was_real_file_changed(f.path.c_str()) && get_file_stamp(f.path.c_str()) != f.stamp)
      return true;
  }
  return false;
}

bool gameobj_rebuild_running() { return rebuild.script.pid > 0; }

bool wait_gameobj_rebuild(int timeout_ms) {
  if (!gameobj_rebuild_running())
    return false;
  // The output's next line, or the script's end after its output closed.
  if (rebuild.outputEnded)
    return wait_child_exit(&rebuild.script, timeout_ms);
  return wait_child_output(&rebuild.script, timeout_ms);
}

bool poll_gameobj_rebuild() {
  say_unlisted_changes();
  if (gameobj_rebuild_running())
    return advance_rebuild();
  if (!rebuild_again && !gameobj_sources_changed())
    return false;
  rebuild_again = false;

  clear_gameobj_source_files();
  add_gameobj_source_file(gameobj_main_file);
  forget_listed_notices();
  set_source_error(MODULE_ERRORS, nullptr);
  debug("=== rebuilding gameobj DLL");
  if (begin_rebuild())
    advance_rebuild();
  return true;
}

bool reload_gameobj(bool force) {
  if (poll_gameobj_rebuild())
    return false;
  PathString new_path = new_module_path();
  PathString cur_path = make_full_path(MODULE_FILE);
  if (!force && !new_path.str[0])
    return false;
  if (!force) {
    // The running module stays unless the new one can take its place.
    if (const char* why = check_gameobj_module(new_path.str)) {
      debug("!!! %s not loaded: %s", strrchr(new_path.str, '/') + 1, why);
      TempString<512> msg;
      msg.format("gameobj reload failed: %s", why);
      append_source_error(MODULE_ERRORS, msg.str, -1);
      remove_new_module_file();
      return false;
    }
  }
  // The new module takes the textures the old one loaded as they stand: a font page
  // broken since keeps the picture it had instead of failing the font.
  hold_named_textures();
  unload_gameobj_dll();
  const char* status = "ok";
  bool result = true;
  // rename replaces the old file in one step; the old image stays mapped until
  // it is unloaded, and a failed rename leaves the old file in place.
  if (!force && rename(new_path.str, cur_path.str) != 0) {
    status = "failed: rename";
    result = false;
  }
  if (!load_gameobj_dll(MODULE_FILE))
    fatal("can't load gameobj.so");
  release_held_textures();
  debug("gameobj reload %s", status);
  return result;
}

void init_gameobj_dll(const char* source_dir, const char* main_file) {
  unload_gameobj_dll();
  clear_gameobj_source_files();
  PathString abs = make_full_path(source_dir);
  debug("gameobj source path: %s", abs.str);
  watch_real_dir(abs.str);
  gameobj_source_dir[0] = 0;
  gameobj_main_file[0] = 0;
  // Names longer than any path stay empty: nothing is read from a cut-off one.
  if (source_dir && snprintf(gameobj_source_dir, sizeof(gameobj_source_dir), "%s", source_dir) >=
                        (int)sizeof(gameobj_source_dir))
    gameobj_source_dir[0] = 0;
  if (source_dir && snprintf(gameobj_main_file, sizeof(gameobj_main_file), "%s%s", source_dir,
                             main_file ? main_file : "") >= (int)sizeof(gameobj_main_file))
    gameobj_main_file[0] = 0;
  add_gameobj_source_file(gameobj_main_file);
  if (use_dev_tools)
    rebuild_stale_module();
  if (!load_gameobj_dll(MODULE_FILE))
    fatal("can't load gameobj.so");
}

void close_gameobj_dll() {
  unload_gameobj_dll();
  clear_gameobj_source_files();
  if (gameobj_rebuild_running()) {
    debug("=== gameobj rebuild stopped");
    stop_rebuild();
  }
  // A build of this game's that was never loaded is no other game's to take.
  PathString own = make_full_path(own_new_module_file());
  unlink(own.str);
  rebuild_again = false;
  unlisted_said.clear();
}
