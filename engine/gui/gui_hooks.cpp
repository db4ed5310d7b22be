/*
 * Each wrapper calls its gui_hooks entry when one is set and otherwise returns or writes the fixed
 * default, so GUI code runs with an empty table.
 */
#include "engine/gui/gui_hooks.h"

GuiHooks gui_hooks;

bool gui_get_event(GuiInput* out) { return gui_hooks.get_event ? gui_hooks.get_event(out) : false; }

void gui_get_mouse_pos(float* x, float* y) {
  if (gui_hooks.get_mouse_pos) return gui_hooks.get_mouse_pos(x, y);
  *x = 0;
  *y = 0;
}

bool gui_is_mouse_blocked() { return gui_hooks.is_mouse_blocked ? gui_hooks.is_mouse_blocked() : false; }

// Unlike the other predicates, an empty entry here answers true.
bool gui_is_mouse_over() { return gui_hooks.is_mouse_over ? gui_hooks.is_mouse_over() : true; }

void gui_hide_tooltip() {
  if (gui_hooks.hide_tooltip) gui_hooks.hide_tooltip();
}

void gui_show_tooltip(const String* text, __m128 box) {
  if (gui_hooks.show_tooltip) gui_hooks.show_tooltip(text, box);
}

void gui_get_screen_size(int* width, int* height) {
  if (gui_hooks.get_screen_size) return gui_hooks.get_screen_size(width, height);
  *width = 0;
  *height = 0;
}

float gui_time_dt() { return gui_hooks.get_time_dt ? gui_hooks.get_time_dt() : 0.0f; }

int gui_update_step_usec() { return gui_hooks.get_update_step_usec ? gui_hooks.get_update_step_usec() : 50000; }
