// Whether the window manager names a window active (_NET_ACTIVE_WINDOW on the root). A
// manager keeps the name through focus changes of its own (metacity takes the focus away
// and gives it back on a change of fullscreen) and moves it when the user turns to
// another window. The Xlib calls come from the library SDL's X11 driver has loaded.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_internal.h"

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct ActiveWindowCalls {
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  int (*get_window_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
};

const ActiveWindowCalls* calls() {
  static ActiveWindowCalls c;
  static bool loaded = false, tried = false;
  if (!tried) {
    tried = true;
    if (void* lib = SDL_LoadObject("libX11.so.6")) {
      c.intern_atom = (decltype(c.intern_atom))SDL_LoadFunction(lib, "XInternAtom");
      c.get_window_property = (decltype(c.get_window_property))SDL_LoadFunction(lib, "XGetWindowProperty");
      c.free = (decltype(c.free))SDL_LoadFunction(lib, "XFree");
      loaded = c.intern_atom && c.get_window_property && c.free;
    }
  }
  return loaded ? &c : nullptr;
}

}  // namespace

int win32_x11_names_active(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const ActiveWindowCalls* x = calls();
  if (!x || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return -1;
  Display* display = info.info.x11.display;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (x->get_window_property(display, DefaultRootWindow(display), x->intern_atom(display, "_NET_ACTIVE_WINDOW", False),
                             0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) != Success)
    return -1;
  int named = -1;
  if (data && format == 32 && items == 1)
    named = *(unsigned long*)data == info.info.x11.window ? 1 : 0;
  if (data)
    x->free(data);
  return named;
}

#else

int win32_x11_names_active(SDL_Window*) { return -1; }

#endif
