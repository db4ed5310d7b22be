/*
 * Each test gets its own game folder. SetUp makes a temporary folder, points app_path at it and
 * copies the built module in. TearDown undoes this in order: the module's objects, then the
 * module, then the object lists and vtables, then app_path, then the folder.
 */
#pragma once
// A game folder of its own for each module test: a temporary folder made the
// program's folder, holding a copy of the built module as "gameobj.so".
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/world/gameobj_host.h"
#include "tests/support/file_text.h"
#include "world_test_util.h"

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void copy_file(const std::string& from, const std::string& to) {
  std::string data = read_file_text(from);
  ASSERT_FALSE(data.empty()) << from;
  // The data goes to a file beside the target and is renamed over it, so the target never holds a
  // half-written module.
  std::string tmp = to + ".tmp";
  write_file(tmp, data);
  ASSERT_EQ(rename(tmp.c_str(), to.c_str()), 0);
}

// The log's history so far (kept while use_dev_tools is on).
inline std::string log_history() {
  DynArray<int> starts;
  DynArray<char> text;
  copy_debug_history(starts, text);
  // The std::string copies exactly text.size() chars, so no terminating zero is needed; a null
  // buffer yields an empty string.
  return std::string(text.data ? text.data : "", text.size());
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::string module_variant(const char* name) { return std::string(WORLD_MODULE_DIR) + "/" + name; }

class ModuleTest : public ::testing::Test {
 protected:
  std::string game_dir;
  char saved_app_path[sizeof(app_path)];

  // game_dir ends in "/", so names join without a separator.
  std::string path_in_game_dir(const char* name) { return game_dir + name; }

  void SetUp() override {
    char tmpl[] = "/tmp/world_module_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    game_dir = std::string(tmpl) + "/";
    memcpy(saved_app_path, app_path, sizeof(app_path));
    snprintf(app_path, sizeof(app_path), "%s", game_dir.c_str());
    copy_file(WORLD_GAMEOBJ_SO, path_in_game_dir("gameobj.so"));
  }

  void TearDown() override {
    // The objects are removed while the module that made them is still loaded, before
    // close_gameobj_dll.
    if (gameobj_module && gameobj_func_table.remove_all_gameobj)
      gameobj_func_table.remove_all_gameobj();
    close_gameobj_dll();
#define CLEAR_LIST(name) name##_list.clear();
    GAMEOBJ_LIST_NAMES(CLEAR_LIST)
#undef CLEAR_LIST
    deleted_gameobjs.clear();
    // Every vtable slot is reset to null, so the next test starts with none set.
    for (void*& v : gameobj_vtables)
      v = nullptr;
    memcpy(app_path, saved_app_path, sizeof(app_path));
    // The folder comes from mkdtemp's template and holds no quote, so the single quotes keep it
    // one argument.
    std::string cmd = "rm -rf '" + game_dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
};
