// The state the window layer wants of an SDL window (fullscreen, a client rectangle, or
// maximised), asked of the window manager and asked again as its answers arrive, until
// it holds. Managers answer in their own order and time; some place a window away from
// where it was asked (a frame they do not announce), some keep a state of their own for
// a while. Nothing here waits for them: every message pump looks at what the window
// system has reported since, and asks again only once the manager has answered.
#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/win32/win32_internal.h"

namespace {

// Asking again is bounded: a manager that keeps a window elsewhere (off a panel, say)
// is left to it.
constexpr int kMaxTries = 10;
// A manager that has not answered a request in this long lost it (one that got it
// while it was still mapping the window, say): asked again. A loaded machine may take
// seconds to answer, and a request made again in the middle of the answer upsets it.
constexpr Uint32 kAnswerWaitMs = 5000;

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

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
  return g;
}

bool same_frame(const WindowGeometry& a, const WindowGeometry& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool same(const WindowGeometry& a, const WindowGeometry& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && same_frame(a, b) && a.flags == b.flags;
}

bool sized(const WindowGeometry& g, const RECT& r) {
  return g.w == std::max(1, width_of(r)) && g.h == std::max(1, height_of(r));
}

bool at(const WindowGeometry& g, const RECT& r) { return g.x == r.left && g.y == r.top && sized(g, r); }

bool holds(const WindowPlacement& p, const WindowGeometry& g) {
  if (g.flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
    return false;  // placed once it shows
  bool on_top = (g.flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
  switch (p.kind) {
    case WindowPlacement::kFullscreen:
      return (g.flags & SDL_WINDOW_FULLSCREEN) && at(g, win32_screen_rect());
    case WindowPlacement::kWindowed:
      // A manager that moves no window at a program's request keeps it where it put it.
      return !(g.flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) &&
             (g.moves ? at(g, p.client) : sized(g, p.client)) && on_top == p.on_top;
    case WindowPlacement::kMaximized:
      // The manager sizes a maximised window, as it did before where the size is known;
      // without a manager it stays where it was put.
      if ((g.flags & SDL_WINDOW_FULLSCREEN) || on_top != p.on_top)
        return false;
      if (!g.managed)
        return at(g, p.client);
      return (g.flags & SDL_WINDOW_MAXIMIZED) && (!p.exact || at(g, p.client));
    default:
      return true;
  }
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
void ask(HWND hwnd, bool lost = false) {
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
        RECT screen = win32_screen_rect();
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
    if (maximized && p.exact && !at(now, p.client) && now.top > 0) {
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

// The state a request starts from: the manager has answered once the window is seen
// in another.
void note_request(HWND hwnd) {
  hwnd->placement.seen = look(hwnd->sdl);
  hwnd->placement.held = false;
  hwnd->placement.tries++;
  hwnd->placement.asked_at = SDL_GetTicks();
}

}  // namespace

void win32_want_placement(HWND hwnd, WindowPlacement::Kind kind, const RECT& client, bool on_top, bool exact) {
  if (!hwnd->sdl)
    return;
  WindowPlacement& p = hwnd->placement;
  p.kind = kind;
  p.exact = exact;
  p.client = client;
  p.on_top = on_top;
  p.asked_x = client.left;
  p.asked_y = client.top;
  p.tries = 0;
  p.pending = true;
  note_request(hwnd);
  ask(hwnd);
}

bool win32_placement_pending(HWND hwnd) { return hwnd->sdl && hwnd->placement.pending; }

void win32_follow_placement(HWND hwnd) {
  WindowPlacement& p = hwnd->placement;
  if (!hwnd->sdl || !p.pending)
    return;
  WindowGeometry now = look(hwnd->sdl);
  if (now.flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
    return;  // placed once it shows
  if (holds(p, now)) {
    // After more than one request, the answer to an earlier one may still come and undo
    // the state (a restore after the maximise): followed until the last one's answer is
    // due.
    p.held = true;
    if (p.tries <= 1 || SDL_GetTicks() - p.asked_at >= kAnswerWaitMs)
      p.pending = false;
    return;
  }
  // Nothing has come from the manager since the last request: its answer is still on
  // the way. A state that held and no longer does is an answer, whatever it looks like.
  bool unanswered = same(now, p.seen) && !p.held;
  if (unanswered && SDL_GetTicks() - p.asked_at < kAnswerWaitMs)
    return;
  if (p.tries >= kMaxTries) {
    p.pending = false;
    return;
  }
  if (unanswered) {
    // The request as it was.
  } else if (p.kind == WindowPlacement::kWindowed && !(now.flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) &&
      same_frame(now, p.seen)) {
    // The client area stands away from where it was asked by as much as the manager
    // moved it (a frame it does not announce): the next request makes up for that.
    p.asked_x += p.client.left - now.x;
    p.asked_y += p.client.top - now.y;
  } else {
    // A frame told only now (which SDL counts in from here on), or a state the manager
    // had not left yet: the request as it was.
    p.asked_x = p.client.left;
    p.asked_y = p.client.top;
  }
  note_request(hwnd);
  ask(hwnd, unanswered);
}
