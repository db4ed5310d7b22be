// The state the window layer wants of an SDL window (fullscreen, a client rectangle, or
// maximised), asked of the window manager and asked again as its answers arrive, until
// it holds (what to ask when: placement_decision.cpp). Nothing here waits for the
// manager: the window's state is read again when the window system reports a change,
// and every message pump decides from the last state read.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_hooks.h"
#include "platform/win32/win32_internal.h"

Win32Hooks win32_hooks;

namespace {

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

// The window as last read, read again only when the window system reported a change;
// that it went away meanwhile is told to one look only.
const WindowGeometry& seen_now(HWND hwnd) {
  if (hwnd->changed) {
    hwnd->last_seen = look(hwnd->sdl);
    hwnd->last_seen.went_away = hwnd->went_away;
    hwnd->changed = false;
    hwnd->went_away = false;
  } else {
    hwnd->last_seen.went_away = false;
  }
  return hwnd->last_seen;
}

// A request's calls on the SDL window.
class SdlCalls : public PlacementCalls {
 public:
  explicit SdlCalls(SDL_Window* window) : window_(window) {}
  uint32_t recorded() override { return SDL_GetWindowFlags(window_); }
  void setFullscreen(bool on) override { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }
  void setSize(int w, int h) override { SDL_SetWindowSize(window_, w, h); }
  void setPosition(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }
  void setOnTop(bool on) override { SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE); }
  void maximize() override { SDL_MaximizeWindow(window_); }
  void restore() override { SDL_RestoreWindow(window_); }

 private:
  SDL_Window* window_;
};

void ask(HWND hwnd) {
  SdlCalls calls(hwnd->sdl);
  ask_for_placement(hwnd->placement, calls);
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
  ask(hwnd);
}

bool win32_placement_pending(HWND hwnd) { return hwnd->sdl && placement_pending(hwnd->placement); }

void win32_follow_placement(HWND hwnd) {
  WindowPlacement& p = hwnd->placement;
  if (!hwnd->sdl || !placement_pending(p))
    return;
  uint32_t now_ms = SDL_GetTicks();
  if (placement_needs_fresh_look(p, now_ms))
    hwnd->changed = true;
  const WindowGeometry& now = seen_now(hwnd);
  PlacementPhase before = p.phase;
  PlacementStep step = next_placement_step(p, now, now_ms);
  if (p.phase == PlacementPhase::kAway && before != PlacementPhase::kAway)
    log_line("window minimised before the window manager took its state: asked again once it shows; " +
             describe_placement(p, now));
  std::string requests = std::to_string(p.tries) + (p.tries == 1 ? " request: " : " requests: ");
  switch (step) {
    case PlacementStep::kAsk:
      ask(hwnd);
      break;
    case PlacementStep::kDone:
      log_line("window placement ended: the window manager took the window's state after " + requests +
               describe_placement(p, now));
      break;
    case PlacementStep::kGiveUp:
      log_line("window placement ended: the window manager did not take the window's state after " + requests +
               describe_placement(p, now));
      break;
    case PlacementStep::kPlayers:
      // Where the player put it is where the window is.
      log_line("window placement ended: the window is left where the player put it; " + describe_placement(p, now));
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
  bool went_away = false;
  if (ev.type == SDL_WINDOWEVENT) {
    sdl_id = ev.window.windowID;
    went_away = ev.window.event == SDL_WINDOWEVENT_MINIMIZED || ev.window.event == SDL_WINDOWEVENT_HIDDEN;
  } else if (ev.type == SDL_SYSWMEVENT) {
    x11_id = win32_x11_window_changed(ev.syswm.msg, &manager_changed);
  }
  for (int i = 0; i < win32_window_count(); i++) {
    HWND hwnd = win32_window_at(i);
    if (manager_changed || (sdl_id && hwnd->sdl_id == sdl_id) || (x11_id && hwnd->x11_id == x11_id))
      hwnd->changed = true;
    if (went_away && hwnd->sdl_id == sdl_id)
      hwnd->went_away = true;
  }
}
