#pragma once
// What the core calls in the subsystems above it: the window layer's error box and
// the shell's orderly shut-down for fatal errors. The shell fills the table at
// start-up; an empty entry means "nothing there": the error box is written to
// standard error, and there is nothing to shut down.
struct CoreHooks {
  // The error box (title, text), shown before the shut-down of a fatal error.
  void (*show_error_box)(const char* title, const char* text) = nullptr;
  // The orderly shut-down (close_all_systems) that fatal and quit_game run.
  void (*close_all_systems)() = nullptr;
};

extern CoreHooks core_hooks;
