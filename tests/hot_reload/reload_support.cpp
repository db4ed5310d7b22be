// What the hot-reload tests share (reload_support.h).
#include "reload_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "engine/shared/level_map.h"
#include "engine/render/mesh.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/windows.h"
#include "tests/playthrough/support/screens.h"
#include "tests/support/file_text.h"

namespace fs = std::filesystem;

namespace play {

namespace {

bool mode_is(GameMode* m) { return cur_game_mode == m; }

// The build's compile commands of the module's sources, from the compilation database:
// the compiler, its flags, and where the build keeps each object.
struct ModuleSource {
  std::string name;     // file name
  std::string object;   // the build's object file
  std::string command;  // the build's compile command
};
struct ModuleBuild {
  std::string directory;
  std::vector<ModuleSource> sources;
  std::string o0_header;  // the module's precompiled header made at -O0; empty without one
};

// CMake's stand-in for a precompiled header, as a compile command includes it.
const std::regex precompiled_header_include(R"re( -include (\S*cmake_pch\.hxx))re");

// The precompiled header a compile command includes, or an empty string.
std::string precompiled_header_of(const std::string& command) {
  std::smatch m;
  return std::regex_search(command, m, precompiled_header_include) ? m[1].str() : std::string();
}

std::string json_string_at(const std::string& text, size_t at) {
  std::string out;
  for (size_t i = at; i < text.size() && text[i] != '"'; i++) {
    if (text[i] == '\\' && i + 1 < text.size())
      i++;
    out += text[i];
  }
  return out;
}

std::string json_field(const std::string& entry, const char* key) {
  std::string k = std::string("\"") + key + "\": \"";
  size_t at = entry.find(k);
  return at == std::string::npos ? std::string() : json_string_at(entry, at + k.size());
}

ModuleBuild read_module_build() {
  ModuleBuild b;
  std::string build = fs::path(TORVANE_TEST_BIN_DIR).parent_path().string();
  std::string db = read_file_text(build + "/compile_commands.json");
  for (size_t at = db.find('{'); at != std::string::npos; at = db.find('{', at + 1)) {
    std::string entry = db.substr(at, db.find('}', at) - at);
    std::string command = json_field(entry, "command");
    size_t o = command.find(" -o ");
    std::string output = o == std::string::npos ? "" : command.substr(o + 4, command.find(' ', o + 4) - (o + 4));
    // The precompiled header's entry makes no object.
    if (fs::path(output).extension() != ".o")
      continue;
    if (output.find("gameobj_o0_pch.dir/") != std::string::npos)
      b.o0_header = precompiled_header_of(command);
    if (output.find("gameobj_objects.dir/") == std::string::npos)
      continue;
    b.directory = json_field(entry, "directory");
    b.sources.push_back({fs::path(json_field(entry, "file")).filename().string(),
                         output[0] == '/' ? output : b.directory + "/" + output, command});
  }
  return b;
}

// The compile command with the precompiled header made at -O0 in place of the build's,
// which is made at the build's level and which a compile at another cannot use; without
// that header, with none.
std::string with_o0_precompiled_header(const std::string& command, const std::string& o0_header) {
  std::smatch m;
  if (!o0_header.empty() && std::regex_search(command, m, precompiled_header_include))
    return m.prefix().str() + " -include '" + o0_header + "'" + m.suffix().str();
  static const std::regex warning(" -Winvalid-pch");
  return std::regex_replace(std::regex_replace(command, precompiled_header_include, ""), warning, "");
}

// Adds to `found` the module headers that `file` of the module's sources includes,
// directly or through another: its quoted includes that name a file of that folder
// ("gameobj/x.h", or "x.h" beside it). The module includes nothing under a condition,
// so these are the headers the compiler reads.
void add_module_includes(const std::string& sources, const std::string& file, std::set<std::string>& found) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"(gameobj/)?([^"/]+)")re");
  std::istringstream text(read_file_text(sources + file));
  for (std::string line; std::getline(text, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, include_line))
      continue;
    std::string header = m[2];
    if (fs::exists(sources + header) && found.insert(header).second)
      add_module_includes(sources, header, found);
  }
}

// Whether the source must be compiled again for the edits: it is edited, or it
// includes an edited header.
bool needs_compile(const std::string& sources, const std::string& source, const std::vector<std::string>& edited) {
  std::set<std::string> read = {source};
  add_module_includes(sources, source, read);
  return std::any_of(edited.begin(), edited.end(), [&](const std::string& e) { return read.count(e) > 0; });
}
}  // namespace

void write_text(const std::string& path, const std::string& text, const struct timespec* when) {
  std::string part = path + ".part";
  std::ofstream(part, std::ios::binary) << text;
  if (when) {
    struct timespec times[2] = {*when, *when};
    EXPECT_EQ(utimensat(AT_FDCWD, part.c_str(), times, 0), 0) << part;
  }
  fs::rename(part, path);
}

std::string mesh_state() {
  for (Mesh* m : mesh_list)
    if (strcmp(m->name.c_str(), "meshes/boss_core.mesh") == 0)
      return m->vb && m->ib ? "mesh of " + std::to_string(m->numVerts) + " vertices, " +
                                  std::to_string(m->numTris) + " triangles"
                            : "mesh without buffers";
  return "no mesh";
}

std::string module_state() {
  return gameobj_module && gameobj_func_table.update_gameobj ? "module linked" : "no module";
}

GameState GameState::now() {
  GameState s;
  s.mode = cur_game_mode;
  s.level = cur_level;
  s.points = up_points;
  s.cells = level_map_hash();
  s.hero = Hero_list.isEmpty() ? nullptr : (void*)Hero_list[0];
  s.health = gameobj_func_table.get_hero_health ? gameobj_func_table.get_hero_health() : 0;
  return s;
}

void expect_same_game(const GameState& a, const GameState& b, const char* when) {
  EXPECT_EQ(a.mode, b.mode) << when;
  EXPECT_EQ(a.level, b.level) << when;
  EXPECT_EQ(a.points, b.points) << when;
  EXPECT_EQ(a.cells, b.cells) << "the level's cells " << when;
  EXPECT_EQ(a.hero, b.hero) << "the hero object " << when;
  EXPECT_EQ(a.health, b.health) << "the live hero " << when;
}

double changed_share(const Picture& a, const Picture& b) {
  return play::changed_share(a, b, Rect{0, float(a.height / 3), float(a.width), float(a.height)});
}

int count_logged(const char* text) {
  int n = 0;
  for (const std::string& l : log_lines_seen())
    n += l.find(text) != std::string::npos;
  return n;
}

void play_stages(std::vector<Stage> stages) {
  StageRunner runner(std::move(stages));
  EXPECT_EQ(run_entry({"-fullscr", "-360"}, 0xF4017, [&](int step) { runner(step); }), 0);
  EXPECT_TRUE(runner.completed()) << "stopped in '" << runner.current_name() << "'";
}

void wait_for_build_output() { wait_gameobj_rebuild(1000); }

int open_gate_once_reached(const std::string& gate, std::chrono::seconds limit) {
  // Opening a FIFO to write waits for its reader.
  std::future<int> opened = std::async(std::launch::async, [gate] { return open(gate.c_str(), O_WRONLY | O_CLOEXEC); });
  if (opened.wait_for(limit) == std::future_status::ready)
    return opened.get();
  // None came: a reader of the test's own ends the wait.
  int own_reader = open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int fd = opened.get();
  close(fd);
  close(own_reader);
  return -1;
}

Stage new_game_stage() {
  return {"a new game", 100, [](int n) {
            if (n == 5)
              tap(VK_RETURN);
            return n > 5 && mode_is(play_mode);
          }};
}

void write_module_rebuild(const GameFolder& folder, const std::vector<std::string>& edited,
                          const std::string& before_link) {
  ModuleBuild b = read_module_build();
  ASSERT_FALSE(b.sources.empty()) << "the module's compile commands";
  std::string objects = folder.sources + "objects/";
  fs::create_directories(objects);
  std::string compiles;
  for (const ModuleSource& source : b.sources) {
    std::string copy = objects + fs::path(source.object).filename().string();
    fs::copy_file(source.object, copy, fs::copy_options::overwrite_existing);
    if (!needs_compile(folder.sources, source.name, edited))
      continue;
    // The command with this copy's source and object, the game folder's headers first.
    // -O0 last, as it overrides the build's level, compiles a third faster: the level
    // changes neither a class's layout nor how functions are called (one compiler, plain
    // C++), so these objects link with the build's and read as its classes.
    std::string compile = with_o0_precompiled_header(source.command, b.o0_header);
    size_t o = compile.find(" -o ");
    size_t c = compile.find(" -c ");
    ASSERT_TRUE(o != std::string::npos && c != std::string::npos) << compile;
    size_t compiler_end = compile.find(' ');
    compile = compile.substr(0, compiler_end) + " -I'" + folder.root + "'" + compile.substr(compiler_end, o - compiler_end) +
              " -O0 -o '" + copy + "' -c '" + folder.sources + source.name + "'";
    std::string script = objects + "compile_" + source.name + ".sh";
    std::ofstream(script) << "cd '" << b.directory << "'\n" << compile << "\n";
    compiles += "'" + script + "'\n";
  }
  ASSERT_FALSE(compiles.empty()) << "a compile command for " << edited[0];
  // The link: the compiler with the sanitizers' flags, when there are any.
  std::string command = b.sources[0].command;
  std::string link = command.substr(0, command.find(' ')) + " -shared";
  std::istringstream words(command);
  for (std::string w; words >> w;)
    if (w.rfind("-fsanitize", 0) == 0)
      link += " " + w;
  std::ofstream script(folder.sources + "rebuild_dll.sh");
  script << "#!/bin/sh\n"
         << "# Rebuilds this copy of the module (written by the hot-reload test).\n"
         << "set -e\n"
         << "xargs -P 4 -n 1 sh <<'EOF'\n"
         << compiles << "EOF\n"
         << "new_module=\"$1/${3:-gameobj_new.so}\"\n"
         << before_link << link << " -o \"$new_module.tmp\" '" << objects << "'*.o\n"
         << "cmake -DMODULE=\"$new_module.tmp\" -DSOURCE_DIR='" << TORVANE_TEST_SOURCE_DIR << "' -P '"
         << TORVANE_TEST_SOURCE_DIR << "/cmake/gameobj_layout.cmake'\n"
         << "mv \"$new_module.tmp\" \"$new_module\"\n"
         << "echo \"$new_module ready\"\n";
}

void expect_clean_run(const GameFolder& folder, const char* child, const std::vector<std::string>& env) {
  GameResult r = run_game(folder, child, {"devkeys=1"}, env);
  EXPECT_EQ(r.exit_code, 0) << tail(r.out, 80);
  EXPECT_EQ(r.signal, 0) << tail(r.out, 80);
}


}  // namespace play
