// Which window the window manager names active (_NET_ACTIVE_WINDOW on the root). A
// manager keeps the name through focus changes of its own (metacity takes the focus away
// and gives it back on a change of fullscreen) and moves it when the user turns to
// another window.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_internal.h"
#include "platform/win32/x11_calls.h"

#if defined(SDL_VIDEO_DRIVER_X11)

ActiveWindow win32_x11_active_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const X11Calls* x = x11_calls();
  if (!x || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return ActiveWindow::kUnknown;
  Display* display = info.info.x11.display;
  unsigned long named = 0;
  int count = 0;
  if (!x11_read_longs(display, DefaultRootWindow(display), x->intern_atom(display, "_NET_ACTIVE_WINDOW", False),
                      XA_WINDOW, &named, 1, &count) ||
      count != 1)
    return ActiveWindow::kUnknown;
  if (named == info.info.x11.window)
    return ActiveWindow::kThis;
  return named ? ActiveWindow::kOther : ActiveWindow::kNone;
}

#else

ActiveWindow win32_x11_active_window(SDL_Window*) { return ActiveWindow::kUnknown; }

#endif
