/*
 * Looks up the Xlib entry points in libX11 once per process through SDL's object loader, then uses
 * them to read properties made of 32-bit items; x11_read_longs fetches the table itself, so
 * callers need no set call order.
 */
#include "platform/win32/x11_calls.h"

#include <SDL2/SDL.h>

#include <type_traits>

#if defined(SDL_VIDEO_DRIVER_X11)

const X11Calls* x11_calls() {
  static X11Calls calls;
  // A failed first lookup is never retried: tried stays set, and every later call returns null.
  static bool tried = false, loaded = false;
  if (tried)
    return loaded ? &calls : nullptr;
  tried = true;
  void* lib = SDL_LoadObject("libX11.so.6");
  if (!lib)
    return nullptr;
  auto find = [&](auto& call, const char* name) {
    call = (std::remove_reference_t<decltype(call)>)SDL_LoadFunction(lib, name);
    return call != nullptr;
  };
  // The && chain stops at the first missing symbol, so a partly filled table stays behind but is
  // never handed out.
  loaded = find(calls.intern_atom, "XInternAtom") && find(calls.get_window_property, "XGetWindowProperty") &&
           find(calls.translate_coordinates, "XTranslateCoordinates") && find(calls.get_geometry, "XGetGeometry") &&
           find(calls.free, "XFree") && find(calls.sync, "XSync") &&
           find(calls.set_error_handler, "XSetErrorHandler") && find(calls.select_input, "XSelectInput") &&
           find(calls.get_window_attributes, "XGetWindowAttributes");
  return loaded ? &calls : nullptr;
}

bool x11_read_longs(Display* display, Window window, Atom property, Atom type, unsigned long* out, int capacity,
                    int* count) {
  const X11Calls* x = x11_calls();
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  *count = 0;
  if (!x || x->get_window_property(display, window, property, 0, capacity, False, type, &actual_type, &format, &items,
                                   &after, &data) != Success ||
      !data)
    return false;
  // Format-32 items arrive as C longs; at most capacity of them are copied.
  if (format == 32)
    for (unsigned long i = 0; i < items && *count < capacity; i++)
      out[(*count)++] = ((unsigned long*)data)[i];
  x->free(data);
  return actual_type != 0;
}

#endif
