#pragma once
// What the hot-reload tests share: a game run in stages with the developer tools on,
// files saved as an editor saves them, what a reload must not lose, and a rebuild
// script that builds a game folder's copy of the module as the project's build does.
#include <chrono>
#include <string>
#include <vector>

#include "engine/shell/modes/game_mode.h"
#include "tests/playthrough/support/game_run.h"
#include "tests/playthrough/support/stages.h"

namespace play {

// Written under another name and moved in place, as an editor saves, so the game never
// reads half a file; dated `when` when given, else now.
void write_text(const std::string& path, const std::string& text, const struct timespec* when = nullptr);

// Log lines seen so far that contain `text`.
int count_logged(const char* text);

// Plays the stages in the game at its smallest size; each must end in its time.
void play_stages(std::vector<Stage> stages);

// Called in each update of a stage that waits for a build running in real time (a
// log line, a file): the game's clock is injected, so without a wait its updates, which
// count the stage's limit, would run out long before the compiler is done. Returns once
// the build has output for the game to read or has ended, which the game's next
// periodic check takes in, or after a second of silence; at once when no build runs (an
// edit starts one at the next check).
void wait_for_build_output();

// Waits until a reader is at the FIFO `gate` (a compiler that includes it, a script
// that reads it), `limit` at most: the FIFO's writing end, to write the reader's line
// to and close; -1 when none came.
int open_gate_once_reached(const std::string& gate, std::chrono::seconds limit);

// The first stage of most cases: a new game from the title screen, a few updates of
// its first level.
Stage new_game_stage();

// What a reload must not lose: the mode, the level and its cells, the points and the
// hero object itself, with its health.
struct GameState {
  GameMode* mode = nullptr;
  int level = 0, points = 0, health = 0;
  uint64_t cells = 0;
  void* hero = nullptr;
  static GameState now();
};
void expect_same_game(const GameState& a, const GameState& b, const char* when);

// Pixels that differ between two pictures below the error banner, as a share of them.
double changed_share(const Picture& a, const Picture& b);

std::string module_state();
// The boss's mesh as the game holds it.
std::string mesh_state();

// ---- the parent's side ------------------------------------------------------------------

// Runs a case of the child's side with the developer tools on; the game must end cleanly.
void expect_clean_run(const GameFolder& folder, const char* child, const std::vector<std::string>& env = {});

// The game folder's rebuild script: the module's sources of the game folder compiled as
// the build compiles them but at -O0, their own headers found before the project's (the
// edited sources, and those that include an edited header), linked with copies of the
// build's objects of the others, its class layouts recorded as the build records them,
// left as the file the game names (gameobj_new.so by default). `before_link` runs
// between the compiles and the link. (The game's own script builds the project's target
// from the project's sources, which a test never edits.)
void write_module_rebuild(const GameFolder& folder, const std::vector<std::string>& edited,
                          const std::string& before_link = "");

}  // namespace play
