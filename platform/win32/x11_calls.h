#pragma once
// The few Xlib calls the window layer makes itself (its window's state as the server
// has it, the window the manager names active), taken from the library that SDL's X11
// driver has already loaded: one table for every reader.
#include <SDL2/SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)

struct X11Calls {
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  int (*get_window_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
  Bool (*translate_coordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
  Status (*get_geometry)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                         unsigned int*) = nullptr;
  int (*free)(void*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  ErrorHandler (*set_error_handler)(ErrorHandler) = nullptr;
  int (*select_input)(Display*, Window, long) = nullptr;
  Status (*get_window_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
};

// The calls, looked up once; null when the library or any of them is missing.
const X11Calls* x11_calls();

// A property of 32-bit items (longs on the client side) into `out`; false when the
// window has none.
bool x11_read_longs(Display* display, Window window, Atom property, Atom type, unsigned long* out, int capacity,
                    int* count);

#endif
