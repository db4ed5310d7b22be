// The state the window layer wants of an SDL window (fullscreen, a client rectangle, or
// maximised), asked of the window manager and asked again as its answers arrive, until
// it holds (what to ask when: placement_decision.cpp). Nothing here waits for the
// manager: the window's state is read again when the window system reports a change,
// and every message pump decides from the last state read.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>

#include "platform/win32/win32_hooks.h"
#include "platform/win32/win32_internal.h"

Win32Hooks win32_hooks;

namespace {

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

// The bounds of the display under the window's centre (the first display's when none is).
RECT display_under(const WindowGeometry& g) {
  SDL_Point centre{g.x + g.w / 2, g.y + g.h / 2};
  SDL_Rect r;
  for (int i = SDL_GetNumVideoDisplays() - 1; i > 0; i--)
    if (SDL_GetDisplayBounds(i, &r) == 0 && SDL_PointInRect(&centre, &r))
      return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
  if (SDL_GetDisplayBounds(0, &r) != 0)
    return win32_screen_rect();
  return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

// The window as the window system has it (SDL's own record where the server cannot be
// asked), with the frame that SDL counts in when it places the window.
WindowGeometry look(SDL_Window* window) {
  WindowGeometry g;
  if (!win32_read_x11_window(window, &g)) {
    SDL_GetWindowPosition(window, &g.x, &g.y);
    SDL_GetWindowSize(window, &g.w, &g.h);
    g.flags = SDL_GetWindowFlags(window);
  }
  g.flags &= SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN |
             SDL_WINDOW_ALWAYS_ON_TOP;
  // Zeros while the manager has not said how thick its frame is, or never does.
  if (SDL_GetWindowBordersSize(window, &g.top, &g.left, &g.bottom, &g.right) != 0)
    g.top = g.left = g.bottom = g.right = 0;
  g.display = display_under(g);
  return g;
}

// The window as last read, read again only when the window system reported a change.
const WindowGeometry& seen_now(HWND hwnd) {
  if (hwnd->changed) {
    hwnd->last_seen = look(hwnd->sdl);
    hwnd->changed = false;
  }
  return hwnd->last_seen;
}

void ask_size_and_place(SDL_Window* window, const RECT& client, int x, int y) {
  SDL_SetWindowSize(window, std::max(1, width_of(client)), std::max(1, height_of(client)));
  SDL_SetWindowPosition(window, x, y);
}

// SDL asks the manager only for a change of its own record: where the manager keeps a
// state that SDL no longer counts, the record is turned first so that the request goes
// out.
void set_on_top(SDL_Window* window, bool on_top, bool manager_has_it) {
  bool recorded = (SDL_GetWindowFlags(window) & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
  if (recorded == on_top && manager_has_it != on_top)
    SDL_SetWindowAlwaysOnTop(window, on_top ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(window, on_top ? SDL_TRUE : SDL_FALSE);
}

void restore(SDL_Window* window) {
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED))
    SDL_MaximizeWindow(window);  // the same note of SDL's record
  SDL_RestoreWindow(window);
}

// One request for the wanted state, from the state the window was last seen in (`lost`:
// the manager did not answer the last one).
void ask(HWND hwnd, bool lost) {
  WindowPlacement& p = hwnd->placement;
  SDL_Window* window = hwnd->sdl;
  const WindowGeometry& now = p.seen;
  bool was_fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  // SDL asks only for a change of its own record; a shown window whose manager has
  // another state than that record (a request it lost, or one it took back) has the
  // record turned first, so that the request goes out.
  bool shown = !(now.flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
  bool manager_fullscreen = (now.flags & SDL_WINDOW_FULLSCREEN) != 0;
  if (p.kind == WindowPlacement::kFullscreen) {
    if (was_fullscreen && (p.tries > 1 || (shown && !manager_fullscreen))) {
      // Fullscreen by SDL's record and not on the display (a manager that took the state
      // with the window's own size, or never took it): asked anew.
      SDL_SetWindowFullscreen(window, 0);
      was_fullscreen = false;
    }
    if (!was_fullscreen) {
      // Without a window manager the switch does nothing by itself: the window takes
      // the display's bounds first. A manager is left the window as it is, which it
      // gives back on leaving fullscreen; it stacks a fullscreen window above the
      // others by itself.
      if (!now.managed) {
        RECT screen = now.display;
        ask_size_and_place(window, screen, screen.left, screen.top);
      }
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return;
  }
  if (lost && !was_fullscreen && shown && manager_fullscreen) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    was_fullscreen = true;
  }
  if (was_fullscreen) {
    // Asked while fullscreen, the size and place are those the window comes back to.
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
    SDL_SetWindowFullscreen(window, 0);
  }
  set_on_top(window, p.on_top, (now.flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0);
  bool maximized = (now.flags & SDL_WINDOW_MAXIMIZED) && !was_fullscreen;
  // Without a manager nothing gives a window back its size on leaving fullscreen, and
  // nothing maximises it: it goes where it was put.
  if (!now.managed) {
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
    if (p.kind == WindowPlacement::kMaximized)
      SDL_MaximizeWindow(window);
    return;
  }
  if (p.kind == WindowPlacement::kMaximized) {
    if (maximized && p.exact && !client_at(now, p.client) && now.top > 0) {
      // Maximised, framed again, and at another size (by a manager that maximised it
      // before the frame was back): restored now, maximised again on the answer.
      restore(window);
      return;
    }
    if (!maximized) {
      if (!was_fullscreen)
        ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
      // SDL asks only for a change of its own record, which may already say maximised.
      if (!was_fullscreen && (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED))
        SDL_RestoreWindow(window);
      SDL_MaximizeWindow(window);
    }
    return;
  }
  if (maximized || (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED))
    restore(window);
  if (!was_fullscreen)
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
}

void log_line(const std::string& text) {
  if (win32_hooks.log_line)
    win32_hooks.log_line(text.c_str());
}

}  // namespace

void win32_want_placement(HWND hwnd, WindowPlacement::Kind kind, const RECT& client, bool on_top, bool exact) {
  if (!hwnd->sdl)
    return;
  if (!hwnd->x11_id)
    hwnd->x11_id = win32_watch_x11_window(hwnd->sdl);
  // The state the request starts from, as the server has it now: the manager has
  // answered once the window is seen in another.
  hwnd->changed = true;
  start_placement(hwnd->placement, kind, client, on_top, exact, seen_now(hwnd), SDL_GetTicks());
  ask(hwnd, false);
}

bool win32_placement_pending(HWND hwnd) { return hwnd->sdl && hwnd->placement.pending; }

void win32_follow_placement(HWND hwnd) {
  WindowPlacement& p = hwnd->placement;
  if (!hwnd->sdl || !p.pending)
    return;
  const WindowGeometry& now = seen_now(hwnd);
  switch (next_placement_step(p, now, SDL_GetTicks())) {
    case PlacementStep::kAsk:
      ask(hwnd, p.lost);
      break;
    case PlacementStep::kGiveUp:
      log_line("window manager did not take the window's state after " + std::to_string(p.tries) +
               " requests: " + describe_placement(p, now));
      break;
    case PlacementStep::kPlayers:
      // Where the player put it is where the window is.
      win32_sync_from_sdl(hwnd);
      break;
    default:
      break;
  }
}

void win32_note_window_system_event(const SDL_Event& ev) {
  Uint32 sdl_id = 0;
  unsigned long x11_id = 0;
  bool manager_changed = false;
  if (ev.type == SDL_WINDOWEVENT)
    sdl_id = ev.window.windowID;
  else if (ev.type == SDL_SYSWMEVENT)
    x11_id = win32_x11_window_changed(ev.syswm.msg, &manager_changed);
  for (int i = 0; i < win32_window_count(); i++) {
    HWND hwnd = win32_window_at(i);
    if (manager_changed || (sdl_id && hwnd->sdl_id == sdl_id) || (x11_id && hwnd->x11_id == x11_id))
      hwnd->changed = true;
  }
}
