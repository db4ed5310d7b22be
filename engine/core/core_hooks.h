#pragma once
// What the core calls in the subsystems above it: the window layer's error box and
// the shell's orderly shut-down for fatal errors, and the text layer's canvas for the
// statistics overlay. The shell fills the table at start-up; an empty entry means
// "nothing there": the error box is written to standard error, there is nothing to
// shut down, and the overlay draws nothing.
#include "engine/core/geometry.h"

struct CoreHooks {
  // The error box (title, text), shown before the shut-down of a fatal error.
  void (*show_error_box)(const char* title, const char* text) = nullptr;
  // The orderly shut-down (close_all_systems) that fatal and quit_game run.
  void (*close_all_systems)() = nullptr;

  // The statistics overlay's canvas, the system font's. Its size (the back buffer's,
  // and the font's cell height in pixels) and true while it exists; false before the
  // font exists and after it is closed.
  bool (*stats_canvas_size)(int* width, int* height, int* cellHeight) = nullptr;
  // Its immediate text and rectangles, in pixels with the origin at the bottom left
  // and y growing upwards. Text aligns with alignX -1 left edge at x, 0 centred, 1
  // right edge at x; alignY 1 top edge at y, 0 centred, -1 bottom edge at y; a len
  // below 0 draws up to the terminating zero.
  void (*stats_push_text_state)() = nullptr;
  void (*stats_pop_text_state)() = nullptr;
  void (*stats_set_text_layout)(int lineSpacing, int charSpacing, int fontScale) = nullptr;
  void (*stats_draw_text)(const char* text, int len, int x, int y, int alignX, int alignY, D3dColor color) = nullptr;
  void (*stats_draw_rect)(int x0, int y0, int x1, int y1, D3dColor color) = nullptr;
  // The figures the overlay shows beside its graphs: free texture memory in bytes and
  // the main loop's update step in microseconds.
  unsigned (*stats_free_texmem)() = nullptr;
  int (*stats_update_step_usec)() = nullptr;
};

extern CoreHooks core_hooks;
