#pragma once
// What the window layer needs of the program around it, filled at start-up. An empty
// entry does nothing.
struct Win32Hooks {
  // A line in the program's log (the window manager that did not take a window's state,
  // an X error passed over).
  void (*log_line)(const char* text) = nullptr;
};

extern Win32Hooks win32_hooks;
