// Broken files during hot reload, through the real program with the developer tools
// on: a shader, game script, sound script, sprite, sprite sheet too big for the atlas,
// tile, mesh, texture, font picture or module source broken while a level is played.
// The game keeps what it ran, shows the file's own error on screen and logs it; the
// mended file is reloaded; nothing of the running game is lost. The cases come in
// groups, each played by a game of its own beside the others: it breaks and mends each
// file of its group in turn, each on a level started afresh. A module whose classes
// changed asks for a restart and plays alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/audio_engine.h"
#include "engine/audio/sound_events.h"
#include "engine/audio/sound_files.h"
#include "engine/gen/level_tiles.h"
#include "engine/gui/sys_font.h"
#include "engine/gui/visual_log.h"
#include "engine/render/d3d_textures.h"
#include "engine/render/mesh.h"
#include "engine/render/sprite.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/windows.h"
#include "png_bytes.h"
#include "reload_support.h"
#include "soloud_wavstream.h"
#include "tests/playthrough/support/screens.h"
#include "tests/support/error_shown.h"
#include "tests/support/file_text.h"

using namespace play;

namespace {

// ---- the cases -------------------------------------------------------------------------------

struct Fault {
  const char* name;
  const char* group;       // the game that plays it; null: it plays alone
  const char* file;        // under the game's folder, or under the module's sources ("../gameobj/...")
  std::function<std::string(const std::string&)> broken;  // the broken file from the good one
  std::vector<const char*> shown;   // on screen while broken
  std::vector<const char*> logged;  // in the log while broken
  const char* reloaded;             // logged once the mended file is loaded
  bool clearsError;                 // the mended reload takes the error off the screen
  // What the game runs from the file, read while it is good and again while it is
  // broken: the same answer means the old one keeps running.
  std::function<std::string()> running;
  // False where the error asks for a restart: the good file is not written back.
  bool mends = true;
  int level = 1;  // the level the case plays
};

std::string append(const std::string& good, const char* tail) { return good + tail; }

// The sound script's sounds, and whether an interface event starts a voice on the
// mixer (its voices only end when mixed, which the null back end never does unasked).
std::string sound_state() {
  unsigned int voice = play_sfx_event(get_sound_event("ui_click"), 1.0f, 0.0f);
  bool plays = voice != 0 && soloud.isValidVoiceHandle(voice);
  return std::to_string(sound_samples.size()) + " samples, " + std::to_string(sound_streams.size()) +
         " streams, ui_click " + (plays ? "plays" : "is silent");
}

// Voices playing the script's music.
int music_voices() {
  int n = 0;
  for (SoLoud::WavStream* s : sound_streams)
    n += soloud.countAudioSource(*s);
  return n;
}

// The module's classes as the game runs them: the hero's class table and its data.
std::string module_classes() {
  if (!gameobj_module || Hero_list.isEmpty())
    return "no hero";
  BaseObject* hero = reinterpret_cast<BaseObject*>(Hero_list[0]);
  char text[128];
  snprintf(text, sizeof(text), "hero class %d, health %d", find_gameobj_vtable_index(*reinterpret_cast<void**>(hero)),
           gameobj_func_table.get_hero_health());
  return text;
}

// A named texture: whether its handle holds an image, and which.
std::string texture_state(const char* name) {
  Texture* t = get_texture(name, false);
  std::string state = t && t->tex ? std::to_string(get_texture_width(t)) + "x" + std::to_string(get_texture_height(t)) +
                                        " format " + std::to_string(get_texture_format(t))
                                  : std::string("no image");
  free_texture(t);
  return state;
}

std::string font_page_state() { return texture_state("fonts/regular.png.dds"); }

std::string random_bytes(const std::string&) {
  std::string junk;
  uint32_t x = 12345;
  for (int i = 0; i < 65536; i++) {
    x = x * 1664525u + 1013904223u;
    junk += char(x >> 24);
  }
  return junk;
}

// A valid DDS of 4 x 4 uncompressed 24-bit pixels.
std::string uncompressed_24_bit_dds(const std::string&) {
  uint32_t header[31] = {};
  header[0] = 124;                           // header size
  header[1] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;  // caps, height, width, pitch, pixel format
  header[2] = 4;                             // height
  header[3] = 4;                             // width
  header[4] = 12;                            // pitch
  header[18] = 32;                           // pixel format size
  header[19] = 0x40;                         // RGB
  header[21] = 24;                           // bits
  header[22] = 0xFF0000;
  header[23] = 0xFF00;
  header[24] = 0xFF;
  header[26] = 0x1000;                       // texture
  std::string dds = "DDS " + std::string((const char*)header, sizeof(header));
  return dds + std::string(4 * 12, '\x40');
}

// An animation as the game draws it: its size, its frames and the first one's place in
// the atlas.
std::string animation_state(const char* name) {
  Sprite* s = get_sprite(name, false);
  if (!s)
    return "no sprite";
  std::string state = std::string(name) + " " + std::to_string(s->wd) + "x" + std::to_string(s->ht) + ", " +
                      std::to_string(s->frames.size()) + " frames in a " + std::to_string(spriteTexSize) + " atlas";
  if (!s->frames.isEmpty()) {
    const Sprite* f = s->frames[0];
    state += ", the first at " + std::to_string(f->uMin) + "," + std::to_string(f->vMin) + " to " +
             std::to_string(f->uMax) + "," + std::to_string(f->vMax);
  }
  return state;
}

const char* const oversized_fall = "Too many sprites, can't fit them all in 2048x2048 texture with "
                                   "sprites/hero/fall.png (1800x1800)";

// The system font as the game draws with it.
std::string font_state() {
  return std::to_string(font_cell_height) + " texel cells, 'A' " +
         std::to_string(font_glyphs['A'].x1 - font_glyphs['A'].x0) + " wide";
}

// The edit that moves every field of every actor: a field at the start of Actor.
std::string grow_actor(const std::string& good) {
  const std::string head = "class Actor : public GameObj {\n public:\n";
  size_t at = good.find(head);
  return at == std::string::npos ? good : good.substr(0, at + head.size()) + "  float pad[1024];\n" +
                                              good.substr(at + head.size());
}

// The shader's old program shows in the picture: the world drawn the same.
const Fault faults[] = {
    {"shader", "shader_and_module", "level.sh",
     [](const std::string& g) { return append(g, "\nthis is not a shader;\n"); },
     {"FAILED to reload shader 'level.sh'"},
     {"FAILED to compile HLSL shader 'level.sh'", "level.sh(", "): error: "},
     "reloaded shader 'level.sh'", true, nullptr},
    {"game_script", "scripts", "script/main.nut",
     [](const std::string& g) { return append(g, "\nfunction broken( {\n"); },
     {"Error in game script:"},
     {"script/main.nut(", "): error: "},
     "--- reloading game script ---", true,
     [] { return std::to_string(read_upgrade_tree().size()) + " upgrade nodes"; }},
    {"sound_script", "scripts", "sound/sound.nut", [](const std::string& g) { return append(g, "\nlocal = ;\n"); },
     {"Error in sound script:"},
     {"sound/sound.nut(", "): error: "},
     nullptr, true, sound_state},
    // A native called with an argument of the wrong type: reported as every script error
    // is, with the file, the line, the native and what was wrong.
    {"sound_native_argument", "scripts", "sound/sound.nut",
     [](const std::string& g) { return "load_music(42, 0.0)\n" + g; },
     {"Error in sound script:",
      "sound/sound.nut(1): ERROR: load_music: parameter 1: string expected, got integer (in main())"},
     {"sound/sound.nut(1): ERROR: load_music: parameter 1: string expected, got integer (in main())"},
     nullptr, true, sound_state},
    {"game_native_argument", "scripts", "script/main.nut",
     [](const std::string& g) { return "::apply_hero_stats(42)\n" + g; },
     {"Error in game script:",
      "script/main.nut(1): ERROR: apply_hero_stats: parameter 1: table of stats expected, got integer (in main())"},
     {"script/main.nut(1): ERROR: apply_hero_stats: parameter 1: table of stats expected, got integer (in main())"},
     "--- reloading game script ---", true,
     [] { return std::to_string(read_upgrade_tree().size()) + " upgrade nodes"; }},
    {"sprite", "pictures", "sprites/hero/idle.png", [](const std::string&) { return std::string("not a picture"); },
     {"Error loading sprite image sprites/hero/idle.png"},
     {"Error loading sprite image sprites/hero/idle.png"},
     "sprites into", true,
     [] {
       Sprite* s = get_sprite("hero/idle", false);
       return s ? "hero/idle " + std::to_string(s->wd) + "x" + std::to_string(s->ht) : std::string("no sprite");
     }},
    // A sheet too big for the atlas: the sprites stay as they were.
    {"oversized_sprite", "pictures", "sprites/hero/fall.png",
     [](const std::string&) { return plain_png(1800, 1800, 0xFF3C6EA0); },
     {oversized_fall},
     {oversized_fall},
     "sprites into", true, [] { return animation_state("hero/fall"); }},
    {"tile", "pictures", "tiles/wall0_f.png", [](const std::string&) { return std::string("not a picture"); },
     {"Error loading tile image wall0_f.png"},
     {"Error loading tile image wall0_f.png"},
     " tiles", true,
     [] {
       LevelGenTile* t = find_level_tile("wall0");
       return std::to_string(level_tiles.size()) + " tiles, wall0 " +
              (t ? std::to_string(t->width) + "x" + std::to_string(t->height) : std::string("missing"));
     }},
    {"mesh", "pictures", "meshes/boss_core.mesh", [](const std::string& g) { return "XXXX" + g.substr(4); },
     {"Error reading mesh file 'meshes/boss_core.mesh'"},
     {"Error reading mesh file 'meshes/boss_core.mesh'"},
     "reloading meshes/boss_core.mesh", true, mesh_state, true, 10},
    {"module_source", "shader_and_module", "../gameobj/exit_fx.cpp",
     [](const std::string& g) { return append(g, "\nthis is not C++;\n"); },
     {"gameobj rebuild failed!!!", "exit_fx.cpp:", "error:"},
     {"=== rebuilding gameobj DLL", "!!! failed to rebuild gameobj DLL"},
     "gameobj reload ok", true, module_state},
    // A module that builds, but whose live objects would not fit its classes.
    {"module_layout", nullptr, "../gameobj/actor.h", grow_actor,
     {"gameobj reload failed: gameobj classes changed, need restart"},
     {"=== DLL rebuild done in ", " not loaded: gameobj classes changed, need restart"},
     nullptr, false, module_classes, false},
    {"texture", "textures", "fonts/regular.png.dds", random_bytes,
     {"Texture 'fonts/regular.png.dds' is not a DDS"},
     {"reloading fonts/regular.png.dds", "Texture 'fonts/regular.png.dds' is not a DDS"},
     "loaded DDS texture 'fonts/regular.png.dds'", true, font_page_state},
    // The backdrop's textures.
    {"background_texture", "textures", "background.dds", random_bytes,
     {"Texture 'background.dds' is not a DDS"},
     {"reloading background.dds", "Texture 'background.dds' is not a DDS"},
     "loaded DDS texture 'background.dds'", true, [] { return texture_state("background.dds"); }},
    {"voxel_tile_texture", "textures", "voxel-tile.dds", random_bytes,
     {"Texture 'voxel-tile.dds' is not a DDS"},
     {"reloading voxel-tile.dds", "Texture 'voxel-tile.dds' is not a DDS"},
     "loaded DDS texture 'voxel-tile.dds'", true, [] { return texture_state("voxel-tile.dds"); }},
    // The system font's picture: not a TGA, and a TGA cut short.
    {"font_texture", "pictures", "font.tga", random_bytes,
     {"can't load font.tga: unsupported TGA format"},
     {"reloading font.tga", "can't load font.tga: unsupported TGA format"},
     "reloading font.tga", true, font_state},
    {"truncated_font_texture", "pictures", "font.tga", [](const std::string& g) { return g.substr(0, g.size() / 2); },
     {"can't load font.tga: TGA file shorter than its image"},
     {"reloading font.tga", "can't load font.tga: TGA file shorter than its image"},
     "reloading font.tga", true, font_state},
    {"back_tile_texture", "textures", "back-tile.dds", random_bytes,
     {"Texture 'back-tile.dds' is not a DDS"},
     {"reloading back-tile.dds", "Texture 'back-tile.dds' is not a DDS"},
     "loaded DDS texture 'back-tile.dds'", true, [] { return texture_state("back-tile.dds"); }},
    // A DDS of a pixel format the reader does not take is named as such.
    {"uncompressed_24_bit_texture", "textures", "back-tile.dds", uncompressed_24_bit_dds,
     {"Texture 'back-tile.dds': DDS pixel format 24-bit RGB is not supported"},
     {"reloading back-tile.dds", "Texture 'back-tile.dds': DDS pixel format 24-bit RGB is not supported"},
     "loaded DDS texture 'back-tile.dds'", true, [] { return texture_state("back-tile.dds"); }},
};

const Fault* fault_named(const std::string& name) {
  for (const Fault& f : faults)
    if (name == f.name)
      return &f;
  return nullptr;
}

// One case as the game plays it: the file, and what was seen while it was good.
struct CaseRun {
  const Fault* fault = nullptr;
  std::string path, good;
  GameState before;
  std::string running_good;
  int music_before = 0;
  Picture shot_good, shot_broken;
  int reloads_logged = 0;
  double play_time_before = 0;
};

// The stages of one case: a level started afresh, the game paused and pictured, the
// file broken until its error is shown and logged, the old one running, the file
// mended and reloaded, and the game going on as before.
void add_case_stages(std::vector<Stage>& stages, CaseRun& r) {
  const Fault* f = r.fault;
  const std::string name = std::string(f->name) + ": ";
  const bool module_case = strncmp(f->name, "module_", 7) == 0;
  const bool sound_case = strcmp(f->file, "sound/sound.nut") == 0;
  stages.push_back({name + "the level", 200, [&r, f](int n) {
                      if (n == 0) {
                        cur_level = f->level;
                        key(VK_CONTROL, true);
                      }
                      if (n == 1)
                        tap(VK_F4);
                      if (n == 2)
                        key(VK_CONTROL, false);
                      if (n == 3)
                        r.good = read_file_text(r.path);
                      // The boss's mesh is loaded once its level has started.
                      return n >= 20 && (f->level != 10 || mesh_state().rfind("mesh of", 0) == 0);
                    }});
  // The world stands still (the developer pause) while the file is broken, so that the
  // pictures before and after show the same world under the error.
  stages.push_back({name + "the game before", 40, [&r, f, sound_case](int n) {
                      if (n == 5)
                        tap(VK_F2);
                      if (n == 10) {
                        EXPECT_FALSE(r.good.empty()) << r.path;
                        EXPECT_NE(f->broken(r.good), r.good) << "the fault changes " << r.path;
                        EXPECT_TRUE(game_paused) << f->name;
                        EXPECT_FALSE(has_error_message()) << f->name << ": " << error_shown();
                        r.before = GameState::now();
                        if (f->running)
                          r.running_good = f->running();
                        r.music_before = music_voices();
                        if (sound_case) {
                          EXPECT_GE(r.music_before, 1) << f->name << ": the level's music plays";
                        }
                        r.play_time_before = level_play_time;
                        request_screenshot();
                      }
                      return n > 10 && read_screenshot(r.shot_good);
                    }});
  stages.push_back({name + "the file broken", module_case ? 10000 : 300, [&r, f, module_case](int n) {
                      if (n == 0)
                        write_text(r.path, f->broken(r.good));
                      if (module_case)
                        wait_for_build_output();
                      for (const char* text : f->shown)
                        if (error_shown().find(text) == std::string::npos)
                          return false;
                      for (const char* text : f->logged)
                        if (!logged(text))
                          return false;
                      return true;
                    }});
  stages.push_back({name + "the old one runs", 40, [&r, f, name](int n) {
                      if (n == 10)
                        request_screenshot();
                      if (n <= 10 || !read_screenshot(r.shot_broken))
                        return false;
                      keep_picture(r.shot_broken, std::string("broken_") + f->name);
                      EXPECT_GT(banner_ink(r.shot_broken), banner_ink(r.shot_good) + 20)
                          << f->name << ": the error on screen: " << r.shot_broken.path;
                      if (f->running) {
                        EXPECT_EQ(f->running(), r.running_good) << f->name;
                      }
                      EXPECT_EQ(music_voices(), r.music_before) << f->name << ": the music plays on";
                      EXPECT_LT(changed_share(r.shot_good, r.shot_broken), 0.01)
                          << f->name << ": the world is drawn as before: " << r.shot_good.path << " and "
                          << r.shot_broken.path;
                      expect_same_game(r.before, GameState::now(), (name + "while the file is broken").c_str());
                      tap(VK_F2);  // the world moves on
                      return true;
                    }});
  stages.push_back({name + "the file mended", module_case ? 3000 : 300, [&r, f, module_case](int n) {
                      if (!f->mends)
                        return true;
                      if (n == 0) {
                        write_text(r.path, r.good);
                        if (f->reloaded)
                          r.reloads_logged = count_logged(f->reloaded);
                      }
                      if (module_case)
                        wait_for_build_output();
                      if (f->reloaded)
                        return count_logged(f->reloaded) > r.reloads_logged;
                      return !has_error_message();
                    }});
  stages.push_back({name + "the game after", 40, [&r, f, name, sound_case](int n) {
                      if (n < 20)
                        return false;
                      if (f->clearsError) {
                        EXPECT_FALSE(has_error_message()) << f->name << ": " << error_shown();
                      }
                      if (f->running) {
                        EXPECT_EQ(f->running(), r.running_good) << f->name << ": the mended file runs as the good one did";
                      }
                      expect_same_game(r.before, GameState::now(), (name + "after the reload").c_str());
                      EXPECT_GT(level_play_time, r.play_time_before) << f->name << ": the game goes on";
                      if (sound_case) {
                        EXPECT_EQ(music_voices(), 0) << f->name << ": the old music went with the old script";
                      }
                      return true;
                    }});
}

std::vector<std::string> split_names(const char* list) {
  std::vector<std::string> names;
  std::stringstream in(list ? list : "");
  for (std::string name; std::getline(in, name, ',');)
    names.push_back(name);
  return names;
}

}  // namespace

// The cases named in TORVANE_FAULTS, in turn.
TEST(HotReloadChild, BrokenFilesInTurn) {
  GAME_CHILD_ONLY();
  std::vector<std::string> names = split_names(getenv("TORVANE_FAULTS"));
  ASSERT_FALSE(names.empty()) << "TORVANE_FAULTS names the cases";
  std::vector<CaseRun> runs(names.size());
  std::vector<Stage> stages = {new_game_stage()};
  for (size_t i = 0; i < names.size(); i++) {
    runs[i].fault = fault_named(names[i]);
    ASSERT_TRUE(runs[i].fault) << names[i];
    runs[i].path = game_folder() + runs[i].fault->file;
    add_case_stages(stages, runs[i]);
  }
  play_stages(std::move(stages));
}

namespace {

// Plays the cases in one game; the module's sources they edit are rebuilt as the
// project's build compiles them.
void run_faults(const std::string& folder_name, const std::vector<const Fault*>& cases) {
  GameFolder folder = make_game_folder(folder_name);
  std::vector<std::string> edited;
  std::string names;
  for (const Fault* f : cases) {
    if (strncmp(f->file, "../gameobj/", 11) == 0)
      edited.push_back(f->file + 11);
    names += (names.empty() ? "" : ",") + std::string(f->name);
  }
  if (!edited.empty()) {
    ASSERT_NO_FATAL_FAILURE(write_module_rebuild(folder, edited));
  }
  expect_clean_run(folder, "HotReloadChild.BrokenFilesInTurn", {"TORVANE_FAULTS=" + names});
}

// The groups of the table, each played by a game of its own.
std::vector<std::string> fault_groups() {
  std::vector<std::string> groups;
  for (const Fault& f : faults)
    if (f.group && std::find(groups.begin(), groups.end(), f.group) == groups.end())
      groups.push_back(f.group);
  return groups;
}

class BrokenFiles : public testing::TestWithParam<std::string> {};

}  // namespace

// The mesh is the level-10 boss's: its case comes last, as that level is harder to
// stand idle on.
TEST_P(BrokenFiles, ShowTheirErrorsAndReloadWhenMended) {
  std::vector<const Fault*> cases;
  for (const Fault& f : faults)
    if (f.group && f.group == GetParam() && f.level == 1)
      cases.push_back(&f);
  for (const Fault& f : faults)
    if (f.group && f.group == GetParam() && f.level != 1)
      cases.push_back(&f);
  ASSERT_FALSE(cases.empty());
  run_faults("broken_files_" + GetParam(), cases);
}

INSTANTIATE_TEST_SUITE_P(HotReload, BrokenFiles, testing::ValuesIn(fault_groups()),
                         [](const testing::TestParamInfo<std::string>& group) { return group.param; });

TEST(HotReload, ModuleWhoseClassesChanged) { run_faults("broken_module_layout", {fault_named("module_layout")}); }
