// The one place where the hook tables are filled: each layer below the shell that
// must reach one above it declares a table of what it needs, and the shell fills
// every one here at start-up. The tables:
//   crash_report_hooks (platform/debug/crash.h)  the core's log and fatal shut-down
//   watchdog_hooks     (platform/debug/watchdog.h) the quit's message boxes, the log
//   win32_hooks        (platform/win32/win32_hooks.h) the log
//   core_hooks         (engine/core/core_hooks.h) the error box, the shut-down
//   render_hooks       (engine/render/render_hooks.h) the scene's frame, splash, resize
//   gui_hooks          (engine/gui/gui_hooks.h)   input, screen size, step times, tooltips
//   gen_hooks          (engine/gen/gen_hooks.h)   the level's redraw after a change
//   audio_hooks        (engine/audio/audio_hooks.h) the sound-event log
// The tooltips are the module's own: they go to its entry-point table, which the
// module fills as it links, and do nothing while none is linked.
#include "engine/audio/audio_hooks.h"
#include "engine/core/core_hooks.h"
#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/gen/gen_hooks.h"
#include "engine/gui/gui_hooks.h"
#include "engine/render/d3d_device.h"
#include "engine/render/render_hooks.h"
#include "engine/shared/gameobj_funcs.h"
#include "engine/shell/input.h"
#include "engine/shell/main_loop.h"
#include "engine/shell/scene.h"
#include "engine/shell/shell.h"
#include "engine/world/level_sweep.h"
#include "platform/debug/crash.h"
#include "platform/debug/watchdog.h"
#include "platform/win32/quit_guard.h"
#include "platform/win32/win32_hooks.h"

namespace {

// ---- the GUI runtime's view of the shell ------------------------------------------

bool gui_event_from_queue(GuiInput* out) {
  InputEvent e;
  if (!getEvent(&e))
    return false;
  if (out) {
    out->type = e.type;
    out->code = e.code;
    out->scan = e.scan;
    out->modifiers = (uint32_t)e.mods;
    out->character = (uint32_t)e.ch;
    out->wheel = e.wheel;
    out->x = e.x;
    out->y = e.y;
  }
  return true;
}

void gui_screen_size(int* width, int* height) {
  if (width) *width = d3d_wd;
  if (height) *height = d3d_ht;
}

float gui_step_time() { return time_dt; }

void log_text(const char* text) { debug("%s", text); }

void module_hide_tooltip() {
  if (gameobj_func_table.hide_tooltip)
    gameobj_func_table.hide_tooltip();
}

void module_show_tooltip(const String* text, __m128 box) {
  if (gameobj_func_table.show_tooltip)
    gameobj_func_table.show_tooltip(const_cast<String*>(text), box);
}

}  // namespace

void connect_engine_hooks() {
  crash_report_hooks.fault_caught = mark_fatal_error;
  crash_report_hooks.write_line = write_crash_report_line;
  crash_report_hooks.flush = debug_flush;
  crash_report_hooks.shut_down = shut_down_after_fault;

  watchdog_hooks.close_message_boxes = quit_guard_close_boxes;
  watchdog_hooks.log_line_if_free = log_line_if_free;

  win32_hooks.log_line = log_text;

  core_hooks.show_error_box = show_fatal_error_box;
  core_hooks.close_all_systems = close_all_systems_steps;

  render_hooks.prepare_scene_render = prepare_scene_render;
  render_hooks.render_scene = render_scene;
  render_hooks.render_splash = render_splash;
  render_hooks.resize_scene = resize_scene;
  render_hooks.pump_messages = pump_messages;

  gui_hooks.get_event = gui_event_from_queue;
  gui_hooks.get_mouse_pos = getMousePos;
  gui_hooks.is_mouse_blocked = isMouseBlocked;
  gui_hooks.is_mouse_over = isMouseOver;
  gui_hooks.hide_tooltip = module_hide_tooltip;
  gui_hooks.show_tooltip = module_show_tooltip;
  gui_hooks.get_screen_size = gui_screen_size;
  gui_hooks.get_time_dt = gui_step_time;
  gui_hooks.get_update_step_usec = get_update_step_usec;

  gen_hooks.invalidate_level = invalidate_level;

  audio_hooks.log_sound_event = log_sound_event;
}
