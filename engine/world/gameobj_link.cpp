// Linking the game-object module: its 98 entry points are looked up by name into
// gameobj_func_table, its class tables replace the host's copy (re-pointing every
// live object), and link_gui fills the screen factories. Unlinking empties the table
// and drops what the module's screens and styles hold before the code goes away.
#include <cxxabi.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/gui/gui_screen.h"
#include "engine/gui/gui_style.h"
#include "engine/world/gameobj_host.h"
#include "platform/win32/dynamic_library.h"

void* gameobj_vtables[GAMEOBJ_VTABLE_COUNT];
void* gameobj_module = nullptr;
char gameobj_module_path[PATH_MAX];

// The loaded module's class layouts, as its file carried them when it was loaded;
// empty when it carried none.
static std::string loaded_layout;

// ---- the screen pairs ---------------------------------------------------------------
#define GAMEOBJ_DEFINE_SCREEN(name)                    \
  BaseGuiScreen* name = nullptr;                       \
  BaseGuiScreen* (*name##_Class::createScreen)() = nullptr;
GAMEOBJ_HOST_SCREEN_NAMES(GAMEOBJ_DEFINE_SCREEN)
#undef GAMEOBJ_DEFINE_SCREEN

namespace {

struct ScreenPair {
  BaseGuiScreen* (**factory)();
  BaseGuiScreen** instance;
};

const ScreenPair screen_pairs[GAMEOBJ_SCREEN_COUNT] = {
#define GAMEOBJ_SCREEN_PAIR(name) {&name##_Class::createScreen, &name},
    GAMEOBJ_SCREEN_NAMES(GAMEOBJ_SCREEN_PAIR)
#undef GAMEOBJ_SCREEN_PAIR
};

void** entry_slots_mut() { return reinterpret_cast<void**>(&gameobj_func_table); }

// Every object the host knows of: the class lists, then the deletion queue.
template <class F>
void for_each_listed_object(F&& visit) {
#define GAMEOBJ_VISIT_LIST(name)                    \
  for (int i = 0; i < name##_list.size(); i++)      \
    visit(reinterpret_cast<BaseObject*>(name##_list[i]));
  GAMEOBJ_LIST_NAMES(GAMEOBJ_VISIT_LIST)
#undef GAMEOBJ_VISIT_LIST
  for (int i = 0; i < deleted_gameobjs.size(); i++)
    visit(deleted_gameobjs[i]);
}

void*& vtable_of(BaseObject* obj) { return *reinterpret_cast<void**>(obj); }

// Index 1..45 of a class table in the host's copy; -1 when absent.
int vtable_index(void* vtable) {
  for (int i = 1; i < GAMEOBJ_VTABLE_COUNT; i++)
    if (gameobj_vtables[i] == vtable)
      return i;
  return -1;
}

// Gives an object the new module's class table of its class. An object standing in two
// lists (or also queued) is re-pointed once: the relink mark tells the second visit to
// leave it. Its table still points into the module just unloaded, whose type
// information went with it, so the sanitizer's dynamic-type check cannot apply.
__attribute__((no_sanitize("vptr"))) void relink_object(BaseObject* obj, void** vtables) {
  if (obj->flags & OBJ_RELINKING)
    return;
  obj->flags |= OBJ_RELINKING;
  vtable_of(obj) = vtables[find_gameobj_vtable_index(vtable_of(obj))];
}

}  // namespace

void* get_gameobj_func_or_fatal(GetGameObjFuncByNameFn lookup, const char* name) {
  void* fn = lookup(name);
  if (!fn)
    fatal("no \"%s\" function in gameobj.so", name);
  return fn;
}

int find_gameobj_vtable_index(void* vtable) {
  int i = vtable_index(vtable);
  if (i < 0)
    fatal("cannot find object vtable");
  return i;
}

void link_gameobj_dll(void* module) {
  auto lookup = (GetGameObjFuncByNameFn)get_proc_address(module, "get_gameobj_func_by_name");
  auto get_vtables = (GetGameObjVtablesFn)get_proc_address(module, "get_gameobj_vtables");
  if (!lookup || !get_vtables)
    fatal("invalid gameobj.so");

  void** slots = entry_slots_mut();
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; i++)
    slots[i] = gameobj_func_names[i] ? get_gameobj_func_or_fatal(lookup, gameobj_func_names[i]) : nullptr;

  int count = 0;
  void** vtables = get_vtables(&count);
  if (count != GAMEOBJ_VTABLE_COUNT)
    fatal("gameobj classes changed, need restart");

  for_each_listed_object([&](BaseObject* obj) { relink_object(obj, vtables); });
  for_each_listed_object([](BaseObject* obj) { obj->flags &= ~OBJ_RELINKING; });

  for (int i = 0; i < GAMEOBJ_VTABLE_COUNT; i++)
    gameobj_vtables[i] = vtables[i];

  auto link_gui = (LinkGuiFn)get_gameobj_func_or_fatal(lookup, "link_gui");
  link_gui();
}

void unlink_gameobj_dll() {
  void** slots = entry_slots_mut();
  for (int i = 0; i < GAMEOBJ_FUNC_COUNT; i++)
    slots[i] = nullptr;

  // The screens' code goes away with the module: close them, let the drain below
  // delete them, and forget every pointer to them.
  for (const ScreenPair& pair : screen_pairs) {
    if (BaseGuiScreen* screen = *pair.instance) {
      if (cur_game_screen == screen)
        cur_game_screen = nullptr;
      screen->destroy();
      *pair.instance = nullptr;
    }
    *pair.factory = nullptr;
  }
  cur_game_screen = nullptr;
  destroy_queued_gui_elements();

  common_style.clear();
  hud_style.clear();
  tooltip_style.clear();
}

void on_gui_element_destroyed(BaseGuiElement* element) {
  if (!element)
    return;
  for (const ScreenPair& pair : screen_pairs)
    if (BaseGuiScreen* screen = *pair.instance)
      screen->elementDestroyed(element);
}

bool load_gameobj_dll(const char* file_name) {
  PathString path = make_full_path(file_name);
  // make_full_path gives nothing longer than the system accepts: it fits.
  ASSERT(path.len() < (int)sizeof(gameobj_module_path));
  memcpy(gameobj_module_path, path.str, (size_t)path.len() + 1);
  read_library_section(gameobj_module_path, GAMEOBJ_LAYOUT_SECTION, &loaded_layout);
  gameobj_module = load_library(gameobj_module_path);
  if (!gameobj_module) {
    const char* why = library_error();
    debug("cannot load %s: %s", gameobj_module_path, why ? why : "unknown error");
    return false;
  }
  symhlp_load(gameobj_module_path, 0, 0);
  link_gameobj_dll(gameobj_module);
  return true;
}

void unload_gameobj_dll() {
  if (!gameobj_module)
    return;
  unlink_gameobj_dll();
  symhlp_unload(gameobj_module_path, 0);
  free_library(gameobj_module);
  gameobj_module = nullptr;
}

// A copy of the file at a name of its own beside it ("<path>.check.<pid>.<n>"): the
// loader hands back an image already loaded under a name instead of reading the file
// again, so a candidate checked under its own name could be an older build. False
// when the copy cannot be made whole.
static bool copy_to_unique_name(const char* path, std::string* copy_name) {
  static int copies = 0;
  *copy_name = std::string(path) + ".check." + std::to_string(getpid()) + "." + std::to_string(++copies);
  const char* copy = copy_name->c_str();
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  int out = open(copy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buffer + done, n - done);
      if (w < 0 && errno == EINTR)
        continue;
      ok = w > 0;
      done += ok ? w : 0;
    }
  }
  close(in);
  if (out >= 0 && close(out) != 0)
    ok = false;
  if (!ok && out >= 0)
    unlink(copy);
  return ok;
}

// The layout text: a first line naming the pahole that read it ("pahole v1.24"), then
// each class from the line that starts it ("class Hero : public Actor {", its bases
// laid out inside) to its closing "};".
struct ClassLayouts {
  std::string pahole;  // empty when the text names none
  std::vector<std::pair<std::string, std::string>> classes;  // name, layout
};

static ClassLayouts read_layouts(const std::string& text) {
  ClassLayouts layouts;
  size_t at = 0;
  if (text.compare(0, 7, "pahole ") == 0) {
    at = text.find('\n');
    layouts.pahole = text.substr(7, at == std::string::npos ? std::string::npos : at - 7);
    at = at == std::string::npos ? text.size() : text.find_first_not_of("\n", at);
  }
  while (at < text.size()) {
    size_t end = text.find("\n};", at);
    end = end == std::string::npos ? text.size() : end + 3;
    std::string block = text.substr(at, end - at);
    size_t name = block.find(' ');
    size_t name_end = block.find_first_of(" :{\n", name + 1);
    if (name != std::string::npos && name_end != std::string::npos)
      layouts.classes.emplace_back(block.substr(name + 1, name_end - name - 1), block);
    at = text.find_first_not_of("\n", end);
  }
  return layouts;
}

static const std::string* layout_of(const ClassLayouts& layouts, const std::string& name) {
  for (const auto& [class_name, block] : layouts.classes)
    if (class_name == name)
      return &block;
  return nullptr;
}

// The class an object was made as, asked of the loaded module. Its type information is
// the module's, which the sanitizer's dynamic-type check cannot see.
__attribute__((no_sanitize("vptr"))) static std::string class_of(BaseObject* obj) { return obj->className(); }

// The classes whose objects live across a swap: those of the lists that hold objects,
// and of the objects queued for deletion. Each class's layout holds its bases'.
static std::vector<std::string> live_classes() {
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  };
#define GAMEOBJ_LIVE_CLASS(name) \
  if (!name##_list.isEmpty())    \
    add(#name);
  GAMEOBJ_LIST_NAMES(GAMEOBJ_LIVE_CLASS)
#undef GAMEOBJ_LIVE_CLASS
  for (int i = 0; i < deleted_gameobjs.size(); i++)
    add(class_of(deleted_gameobjs[i]));
  return names;
}

// Why a candidate's classes cannot take over the live objects, given both modules'
// layouts; null when every class with live objects is laid out member by member as
// the loaded one's (or no module is loaded). The classes that differ are logged and
// named.
static const char* layout_problem(const std::string& candidate) {
  if (!gameobj_module)
    return nullptr;
  if (loaded_layout.empty() || candidate.empty())
    return "gameobj class layouts unknown, need restart";
  if (candidate == loaded_layout)
    return nullptr;
  ClassLayouts before = read_layouts(loaded_layout), after = read_layouts(candidate);
  static std::string problem;
  if (before.pahole != after.pahole) {
    debug("gameobj class layouts written by pahole %s, the loaded module's by pahole %s",
          after.pahole.empty() ? "(unnamed)" : after.pahole.c_str(),
          before.pahole.empty() ? "(unnamed)" : before.pahole.c_str());
    problem = "gameobj class layouts written by another pahole (" + (after.pahole.empty() ? "unnamed" : after.pahole) +
              ", the loaded module's " + (before.pahole.empty() ? "unnamed" : before.pahole) + "), need restart";
    return problem.c_str();
  }
  // The screen names the first few; the log names each.
  constexpr int NAMED = 6;
  std::string changed;
  int count = 0;
  for (const std::string& name : live_classes()) {
    const std::string* old_block = layout_of(before, name);
    const std::string* new_block = layout_of(after, name);
    if (old_block && new_block && *old_block == *new_block)
      continue;
    debug("gameobj class %s changed its layout", name.c_str());
    if (count++ < NAMED)
      changed += (changed.empty() ? "" : ", ") + name;
  }
  if (count == 0)
    return nullptr;
  if (count > NAMED)
    changed += " and " + std::to_string(count - NAMED) + " more";
  problem = "gameobj classes changed, need restart: " + changed;
  return problem.c_str();
}

// The loader's "undefined symbol: _Z8h8_undefv" (perhaps with ", version ..." after it)
// said as the source names the symbol: the module's code uses something that neither
// it nor the engine defines (declared, never written). Empty for any other reason.
static std::string undefined_symbol_reason(const char* why) {
  const char* marker = "undefined symbol: ";
  const char* at = strstr(why, marker);
  if (!at)
    return std::string();
  at += strlen(marker);
  std::string symbol(at, strcspn(at, ", \n"));
  int status = -1;
  char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : symbol;
  free(demangled);
  return "the module uses " + name + ", which neither the module nor the engine defines";
}

// "cannot be loaded" with the dynamic loader's reason (the symbol it could not find,
// ...), without the copy's name in front of it: that file is gone already.
static const char* cannot_load(const char* copy) {
  const char* why = library_error();
  if (!why)
    return "cannot be loaded";
  size_t n = strlen(copy);
  if (strncmp(why, copy, n) == 0 && strncmp(why + n, ": ", 2) == 0)
    why += n + 2;
  static std::string text;
  std::string undefined = undefined_symbol_reason(why);
  text = std::string("cannot be loaded: ") + (undefined.empty() ? why : undefined);
  return text.c_str();
}

const char* check_gameobj_module(const char* path) {
  if (const char* header = gameobj_engine_header_newer_than_program()) {
    static std::string changed;
    debug("engine header %s changed since the program was built", header);
    changed = std::string("the engine's headers changed: restart (") + header + ")";
    return changed.c_str();
  }
  std::string copy;
  if (!copy_to_unique_name(path, &copy))
    return "cannot be loaded";
  std::string layout;
  read_library_section(copy.c_str(), GAMEOBJ_LAYOUT_SECTION, &layout);
  void* module = load_library(copy.c_str());
  const char* refused = module ? nullptr : cannot_load(copy.c_str());
  unlink(copy.c_str());  // the loaded image stays mapped
  if (refused)
    return refused;
  const char* problem = nullptr;
  auto lookup = (GetGameObjFuncByNameFn)get_proc_address(module, "get_gameobj_func_by_name");
  auto get_vtables = (GetGameObjVtablesFn)get_proc_address(module, "get_gameobj_vtables");
  if (!lookup || !get_vtables) {
    problem = "invalid module";
  } else {
    static char missing[64];
    for (int i = 0; i < GAMEOBJ_FUNC_COUNT && !problem; i++)
      if (gameobj_func_names[i] && !lookup(gameobj_func_names[i])) {
        snprintf(missing, sizeof(missing), "no \"%s\" function", gameobj_func_names[i]);
        problem = missing;
      }
    if (!problem && !lookup("link_gui"))
      problem = "no \"link_gui\" function";
    int count = 0;
    if (!problem && (get_vtables(&count), count != GAMEOBJ_VTABLE_COUNT))
      problem = "gameobj classes changed, need restart";
    if (!problem)
      problem = layout_problem(layout);
  }
  if (!problem)
    for_each_listed_object([&](BaseObject* obj) {
      if (vtable_index(vtable_of(obj)) < 0)
        problem = "cannot find object vtable";
    });
  free_library(module);
  return problem;
}
