// What the X server says of an SDL window, read from the server itself: SDL's own idea
// of a window's place and state follows its requests at once, before the window manager
// has acted on them (or refused them). The few Xlib calls come from the library that
// SDL has already loaded for its X11 driver.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_internal.h"

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using InternAtomFn = Atom (*)(Display*, const char*, Bool);
using GetWindowPropertyFn = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                    unsigned long*, unsigned char**);
using TranslateCoordinatesFn = Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*);
using GetGeometryFn = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*,
                                 unsigned int*, unsigned int*);
using FreeFn = int (*)(void*);

struct Xlib {
  bool loaded = false;
  InternAtomFn intern_atom = nullptr;
  GetWindowPropertyFn get_window_property = nullptr;
  TranslateCoordinatesFn translate_coordinates = nullptr;
  GetGeometryFn get_geometry = nullptr;
  FreeFn free = nullptr;
  Display* display = nullptr;
  Atom wm_state = 0, fullscreen = 0, maximized_vert = 0, maximized_horz = 0, above = 0, hidden = 0,
       wm_check = 0, supported = 0, moveresize_window = 0;
  // What the running manager announced, read again when another one takes over.
  Window manager = 0;
  bool manager_moves = true;
};

Xlib xlib;

bool load_xlib(Display* display) {
  if (xlib.loaded)
    return xlib.display == display;
  xlib.loaded = true;
  void* lib = SDL_LoadObject("libX11.so.6");
  if (!lib)
    return false;
  xlib.intern_atom = (InternAtomFn)SDL_LoadFunction(lib, "XInternAtom");
  xlib.get_window_property = (GetWindowPropertyFn)SDL_LoadFunction(lib, "XGetWindowProperty");
  xlib.translate_coordinates = (TranslateCoordinatesFn)SDL_LoadFunction(lib, "XTranslateCoordinates");
  xlib.get_geometry = (GetGeometryFn)SDL_LoadFunction(lib, "XGetGeometry");
  xlib.free = (FreeFn)SDL_LoadFunction(lib, "XFree");
  if (!xlib.intern_atom || !xlib.get_window_property || !xlib.translate_coordinates || !xlib.get_geometry ||
      !xlib.free)
    return false;
  xlib.display = display;
  xlib.wm_state = xlib.intern_atom(display, "_NET_WM_STATE", False);
  xlib.fullscreen = xlib.intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
  xlib.maximized_vert = xlib.intern_atom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  xlib.maximized_horz = xlib.intern_atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  xlib.above = xlib.intern_atom(display, "_NET_WM_STATE_ABOVE", False);
  xlib.hidden = xlib.intern_atom(display, "_NET_WM_STATE_HIDDEN", False);
  xlib.wm_check = xlib.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", False);
  xlib.supported = xlib.intern_atom(display, "_NET_SUPPORTED", False);
  xlib.moveresize_window = xlib.intern_atom(display, "_NET_MOVERESIZE_WINDOW", False);
  return true;
}

// A property of 32-bit items (longs on the client side); false when the window has none.
bool read_longs(Window window, Atom property, Atom type, unsigned long* out, int capacity, int* count) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (xlib.get_window_property(xlib.display, window, property, 0, capacity, False, type, &actual_type, &format,
                               &items, &after, &data) != Success ||
      !data) {
    *count = 0;
    return false;
  }
  *count = 0;
  if (format == 32)
    for (unsigned long i = 0; i < items && *count < capacity; i++)
      out[(*count)++] = ((unsigned long*)data)[i];
  xlib.free(data);
  return actual_type != 0;
}

// A manager that moves a window at a program's request announces it can
// (_NET_MOVERESIZE_WINDOW); one that does not keeps windows where it puts them.
bool manager_moves_windows(Window root, Window manager) {
  if (manager == xlib.manager)
    return xlib.manager_moves;
  xlib.manager = manager;
  xlib.manager_moves = false;
  unsigned long atoms[256];
  int count = 0;
  read_longs(root, xlib.supported, XA_ATOM, atoms, 256, &count);
  for (int i = 0; i < count; i++)
    xlib.manager_moves = xlib.manager_moves || (Atom)atoms[i] == xlib.moveresize_window;
  return xlib.manager_moves;
}

}  // namespace

bool win32_read_x11_window(SDL_Window* window, WindowGeometry* g) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* display = info.info.x11.display;
  Window xwindow = info.info.x11.window;
  if (!load_xlib(display))
    return false;
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (!xlib.get_geometry(display, xwindow, &root, &x, &y, &w, &h, &border, &depth) ||
      !xlib.translate_coordinates(display, xwindow, root, 0, 0, &g->x, &g->y, &child))
    return false;
  g->w = (int)w;
  g->h = (int)h;
  unsigned long items[16];
  int count = 0;
  // Without a window manager nothing keeps the window's state property (SDL writes it
  // before the window is shown): SDL's own flags are all there is.
  g->managed = read_longs(root, xlib.wm_check, XA_WINDOW, items, 1, &count) && count > 0;
  if (!g->managed) {
    g->flags = SDL_GetWindowFlags(window);
    return true;
  }
  g->moves = manager_moves_windows(root, (Window)items[0]);
  g->flags = 0;
  read_longs(xwindow, xlib.wm_state, XA_ATOM, items, 16, &count);
  bool vert = false, horz = false;
  for (int i = 0; i < count; i++) {
    Atom a = (Atom)items[i];
    if (a == xlib.fullscreen)
      g->flags |= SDL_WINDOW_FULLSCREEN;
    else if (a == xlib.above)
      g->flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    else if (a == xlib.hidden)
      g->flags |= SDL_WINDOW_MINIMIZED;
    vert = vert || a == xlib.maximized_vert;
    horz = horz || a == xlib.maximized_horz;
  }
  if (vert && horz)
    g->flags |= SDL_WINDOW_MAXIMIZED;
  g->flags |= SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN;
  return true;
}

#else

bool win32_read_x11_window(SDL_Window*, WindowGeometry*) { return false; }

#endif
