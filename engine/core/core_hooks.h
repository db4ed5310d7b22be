#pragma once
// What the core calls in the subsystems above it: the window layer's error box and
// the shell's orderly shut-down for fatal errors, and the text layer's canvas for the
// statistics overlay. The shell fills the table at start-up; an empty entry means
// "nothing there": the error box is written to standard error, there is nothing to
// shut down, and the overlay draws nothing.
struct StatsCanvas;

struct CoreHooks {
  // The error box (title, text), shown before the shut-down of a fatal error.
  void (*show_error_box)(const char* title, const char* text) = nullptr;
  // The orderly shut-down (close_all_systems) that fatal and quit_game run.
  void (*close_all_systems)() = nullptr;
  // The canvas the statistics overlay draws on; null while there is none (before the
  // system font exists and after it is closed).
  const StatsCanvas* (*stats_canvas)() = nullptr;
};

extern CoreHooks core_hooks;
