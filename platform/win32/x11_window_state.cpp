// What the X server says of an SDL window, read from the server itself when it reports a
// change: SDL's own idea of a window's place and state follows its requests at once,
// before the window manager has acted on them (or refused them).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_hooks.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/x11_calls.h"

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

using ErrorHandler = X11Calls::ErrorHandler;

struct Xlib {
  bool loaded = false;
  const X11Calls* x = nullptr;
  Display* display = nullptr;
  Window root = 0;
  Atom wm_state = 0, fullscreen = 0, maximized_vert = 0, maximized_horz = 0, above = 0, hidden = 0,
       wm_check = 0, supported = 0, moveresize_window = 0;
  Atom frame_extents = 0, wm_state_icccm = 0;
  // The running manager's check window (0: none) and what it announced, read again
  // when a manager comes or goes.
  bool manager_known = false;
  Window manager = 0;
  bool manager_moves = true;
};

Xlib xlib;

// A window manager may destroy a window (a frame it makes anew on a change of
// decorations) between a question about it and the answer, SDL's own questions
// included, and Xlib's default answer to that error ends the program. An error of a
// window that is gone is logged and passed over; any other goes to the handler before.
ErrorHandler handler_before = nullptr;

int pass_over_vanished_windows(Display* display, XErrorEvent* e) {
  if (e->error_code != BadWindow && e->error_code != BadDrawable)
    return handler_before ? handler_before(display, e) : 0;
  if (win32_hooks.log_line) {
    char line[128];
    SDL_snprintf(line, sizeof(line), "X request %d on window 0x%lx, which is gone: passed over", e->request_code,
                 e->resourceid);
    win32_hooks.log_line(line);
  }
  return 0;
}

bool load_xlib(Display* display) {
  if (xlib.loaded)
    return xlib.x && xlib.display == display;
  xlib.loaded = true;
  xlib.x = x11_calls();
  if (!xlib.x)
    return false;
  xlib.display = display;
  handler_before = xlib.x->set_error_handler(pass_over_vanished_windows);
  xlib.wm_state = xlib.x->intern_atom(display, "_NET_WM_STATE", False);
  xlib.fullscreen = xlib.x->intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
  xlib.maximized_vert = xlib.x->intern_atom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  xlib.maximized_horz = xlib.x->intern_atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  xlib.above = xlib.x->intern_atom(display, "_NET_WM_STATE_ABOVE", False);
  xlib.hidden = xlib.x->intern_atom(display, "_NET_WM_STATE_HIDDEN", False);
  xlib.wm_check = xlib.x->intern_atom(display, "_NET_SUPPORTING_WM_CHECK", False);
  xlib.supported = xlib.x->intern_atom(display, "_NET_SUPPORTED", False);
  xlib.moveresize_window = xlib.x->intern_atom(display, "_NET_MOVERESIZE_WINDOW", False);
  xlib.frame_extents = xlib.x->intern_atom(display, "_NET_FRAME_EXTENTS", False);
  xlib.wm_state_icccm = xlib.x->intern_atom(display, "WM_STATE", False);
  return true;
}

bool read_longs(Window window, Atom property, Atom type, unsigned long* out, int capacity, int* count) {
  return x11_read_longs(xlib.display, window, property, type, out, capacity, count);
}

// A manager that moves a window at a program's request announces it can
// (_NET_MOVERESIZE_WINDOW); one that does not keeps windows where it puts them.
bool manager_moves_windows() {
  unsigned long atoms[256];
  int count = 0;
  read_longs(xlib.root, xlib.supported, XA_ATOM, atoms, 256, &count);
  for (int i = 0; i < count; i++)
    if ((Atom)atoms[i] == xlib.moveresize_window)
      return true;
  return false;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The check window the root names, and which names itself: a manager that exited
// leaves the root's property behind, but its check window went with it.
Window running_manager() {
  unsigned long named = 0, own = 0;
  int count = 0;
  if (!read_longs(xlib.root, xlib.wm_check, XA_WINDOW, &named, 1, &count) || count < 1)
    return 0;
  // The check window may be gone: the error that reading it gives is expected.
  xlib.x->sync(xlib.display, False);
  ErrorHandler before = xlib.x->set_error_handler(ignore_x_error);
  bool own_read = read_longs((Window)named, xlib.wm_check, XA_WINDOW, &own, 1, &count) && count > 0;
  xlib.x->sync(xlib.display, False);
  xlib.x->set_error_handler(before);
  return own_read && own == named ? (Window)named : 0;
}

void know_manager() {
  if (xlib.manager_known)
    return;
  xlib.manager_known = true;
  xlib.manager = running_manager();
  xlib.manager_moves = xlib.manager && manager_moves_windows();
}

// Adds event kinds to those this program already selects on a window.
void select_events(Window window, long mask) {
  XWindowAttributes attributes;
  if (xlib.x->get_window_attributes(xlib.display, window, &attributes) && (attributes.your_event_mask & mask) != mask)
    xlib.x->select_input(xlib.display, window, attributes.your_event_mask | mask);
}

bool x11_window_of(SDL_Window* window, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !load_xlib(info.info.x11.display))
    return false;
  *xwindow = info.info.x11.window;
  return true;
}

}  // namespace

unsigned long win32_watch_x11_window(SDL_Window* window) {
  Window xwindow = 0;
  if (!x11_window_of(window, &xwindow))
    return 0;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (!xlib.root) {
    XWindowAttributes attributes;
    if (!xlib.x->get_window_attributes(xlib.display, xwindow, &attributes))
      return 0;
    xlib.root = attributes.root;
    select_events(xlib.root, PropertyChangeMask);
  }
  select_events(xwindow, PropertyChangeMask | StructureNotifyMask);
  return xwindow;
}

unsigned long win32_x11_window_changed(const SDL_SysWMmsg* msg, bool* manager_changed) {
  if (msg->subsystem != SDL_SYSWM_X11 || !xlib.display)
    return 0;
  const XEvent& e = msg->msg.x11.event;
  switch (e.type) {
    case PropertyNotify:
      if (e.xproperty.window == xlib.root) {
        if (e.xproperty.atom == xlib.wm_check || e.xproperty.atom == xlib.supported) {
          xlib.manager_known = false;
          *manager_changed = true;
        }
        return 0;
      }
      return e.xproperty.atom == xlib.wm_state || e.xproperty.atom == xlib.frame_extents ||
                     e.xproperty.atom == xlib.wm_state_icccm
                 ? e.xproperty.window
                 : 0;
    case ConfigureNotify:
      return e.xconfigure.window;
    case MapNotify:
      return e.xmap.window;
    case UnmapNotify:
      return e.xunmap.window;
    case ReparentNotify:
      return e.xreparent.window;
    default:
      return 0;
  }
}

int win32_x11_key_modifiers(const SDL_SysWMmsg* msg) {
  if (msg->subsystem != SDL_SYSWM_X11)
    return -1;
  const XEvent& e = msg->msg.x11.event;
  if (e.type != KeyPress && e.type != KeyRelease)
    return -1;
  return ((e.xkey.state & Mod1Mask) ? KMOD_LALT : 0) | ((e.xkey.state & ControlMask) ? KMOD_LCTRL : 0);
}

bool win32_read_x11_window(SDL_Window* window, WindowGeometry* g) {
  Window xwindow = 0;
  if (!x11_window_of(window, &xwindow))
    return false;
  Display* display = xlib.display;
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (!xlib.x->get_geometry(display, xwindow, &root, &x, &y, &w, &h, &border, &depth) ||
      !xlib.x->translate_coordinates(display, xwindow, root, 0, 0, &g->x, &g->y, &child))
    return false;
  g->w = (int)w;
  g->h = (int)h;
  if (!xlib.root)
    xlib.root = root;
  know_manager();
  // Without a window manager nothing keeps the window's state property (SDL writes it
  // before the window is shown): SDL's own flags are all there is.
  g->managed = xlib.manager != 0;
  if (!g->managed) {
    g->flags = SDL_GetWindowFlags(window);
    return true;
  }
  g->moves = xlib.manager_moves;
  g->flags = 0;
  unsigned long items[16];
  int count = 0;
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
unsigned long win32_watch_x11_window(SDL_Window*) { return 0; }
unsigned long win32_x11_window_changed(const SDL_SysWMmsg*, bool*) { return 0; }

#endif
