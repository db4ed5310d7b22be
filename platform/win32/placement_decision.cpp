// Managers answer in their own order and time; some place a window away from where it
// was asked (a frame they do not announce), some keep a state of their own for a
// while, some animate a window on its way to and from the task bar. A request is asked
// again only once the manager has answered it with another state, or lost it.
#include "platform/win32/placement_decision.h"

#include <SDL2/SDL_video.h>

#include <algorithm>

namespace {

constexpr uint32_t kAway = SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED;

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

bool same_frame(const WindowGeometry& a, const WindowGeometry& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

bool same(const WindowGeometry& a, const WindowGeometry& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && same_frame(a, b) && a.flags == b.flags;
}

bool sized(const WindowGeometry& g, const RECT& r) {
  return g.w == std::max(1, width_of(r)) && g.h == std::max(1, height_of(r));
}

bool windowed(const WindowGeometry& g) { return !(g.flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)); }

// A manager takes a window to fullscreen in steps, its state and its geometry apart
// (fluxbox moves it to the corner before it says fullscreen, or says fullscreen before
// it sizes it), and on a loaded machine each step comes as a report of its own. A step
// on the way is no answer: asked again then, fullscreen is turned off and on under the
// manager while it is still busy with the request before. A window that says
// fullscreen at the display's size, without a frame, elsewhere than the display's
// corner has had its answer.
bool on_the_way_to_fullscreen(const WindowPlacement& p, const WindowGeometry& now) {
  if (p.kind != WindowPlacement::kFullscreen || p.phase == PlacementPhase::kHeld || (now.flags & kAway))
    return false;
  if (now.flags & SDL_WINDOW_FULLSCREEN)
    return !sized(now, now.display) || now.top > 0 || now.left > 0 || now.bottom > 0 || now.right > 0;
  return now.flags == p.seen.flags;
}

// Out of fullscreen alike: fluxbox on a loaded machine moves the window back to its
// place while it still says fullscreen, and frames it only after. Asked again on that
// step, the window went where the frame should stand, a frame lower than asked; and
// once the answer came the move counted as the player's.
bool on_the_way_out_of_fullscreen(const WindowPlacement& p, const WindowGeometry& now) {
  return p.kind == WindowPlacement::kWindowed && p.phase != PlacementPhase::kHeld && !(now.flags & kAway) &&
         (p.seen.flags & SDL_WINDOW_FULLSCREEN) && (now.flags & SDL_WINDOW_FULLSCREEN);
}

// Minimised, or hidden once the last request found it shown: a window not mapped yet is
// hidden too, on its way to the screen.
bool gone_from_screen(const WindowPlacement& p, const WindowGeometry& now) {
  return (now.flags & SDL_WINDOW_MINIMIZED) || ((now.flags & SDL_WINDOW_HIDDEN) && !(p.seen.flags & kAway));
}

void note_request(WindowPlacement& p, const WindowGeometry& now, uint32_t now_ms) {
  p.seen = now;
  p.tries++;
  p.asked_at = now_ms;
  if (p.phase != PlacementPhase::kBack)
    p.phase = PlacementPhase::kAsked;
}

void ask_size_and_place(PlacementCalls& window, const RECT& client, int x, int y) {
  window.setSize(std::max(1, width_of(client)), std::max(1, height_of(client)));
  window.setPosition(x, y);
}

// Where the manager keeps a state that SDL no longer records, the record is turned
// first so that the request goes out.
void set_on_top(PlacementCalls& window, bool on_top, bool manager_has_it) {
  bool recorded = (window.recorded() & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
  if (recorded == on_top && manager_has_it != on_top)
    window.setOnTop(!on_top);
  window.setOnTop(on_top);
}

void restore(PlacementCalls& window) {
  if (!(window.recorded() & SDL_WINDOW_MAXIMIZED))
    window.maximize();  // the same note of SDL's record
  window.restore();
}

const char* kind_name(WindowPlacement::Kind kind) {
  switch (kind) {
    case WindowPlacement::kFullscreen:
      return "fullscreen";
    case WindowPlacement::kWindowed:
      return "windowed";
    case WindowPlacement::kMaximized:
      return "maximised";
    default:
      return "nothing";
  }
}

std::string flag_names(uint32_t flags) {
  std::string s;
  const std::pair<uint32_t, const char*> names[] = {{SDL_WINDOW_FULLSCREEN, " fullscreen"},
                                                    {SDL_WINDOW_MAXIMIZED, " maximised"},
                                                    {SDL_WINDOW_MINIMIZED, " minimised"},
                                                    {SDL_WINDOW_HIDDEN, " hidden"},
                                                    {SDL_WINDOW_ALWAYS_ON_TOP, " on top"}};
  for (const auto& [flag, name] : names)
    if (flags & flag)
      s += name;
  return s.empty() ? " windowed" : s;
}

}  // namespace

void start_placement(WindowPlacement& p, WindowPlacement::Kind kind, const RECT& client, bool on_top, bool exact,
                     const WindowGeometry& now, uint32_t now_ms) {
  p.kind = kind;
  p.exact = exact;
  p.client = client;
  p.on_top = on_top;
  p.asked_x = client.left;
  p.asked_y = client.top;
  p.tries = 0;
  p.lost = false;
  p.phase = PlacementPhase::kAsked;
  note_request(p, now, now_ms);
}

bool client_at(const WindowGeometry& g, const RECT& r) { return g.x == r.left && g.y == r.top && sized(g, r); }

bool placement_holds(const WindowPlacement& p, const WindowGeometry& g) {
  if (g.flags & kAway)
    return false;  // placed once it shows
  bool on_top = (g.flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
  switch (p.kind) {
    case WindowPlacement::kFullscreen:
      return (g.flags & SDL_WINDOW_FULLSCREEN) && client_at(g, g.display);
    case WindowPlacement::kWindowed:
      // A manager that moves no window at a program's request keeps it where it put it.
      return windowed(g) && (g.moves ? client_at(g, p.client) : sized(g, p.client)) && on_top == p.on_top;
    case WindowPlacement::kMaximized:
      // The manager sizes a maximised window, as it did before where the size is known;
      // without a manager it stays where it was put.
      if ((g.flags & SDL_WINDOW_FULLSCREEN) || on_top != p.on_top)
        return false;
      if (!g.managed)
        return client_at(g, p.client);
      return (g.flags & SDL_WINDOW_MAXIMIZED) && (!p.exact || client_at(g, p.client));
    default:
      return true;
  }
}

PlacementStep next_placement_step(WindowPlacement& p, const WindowGeometry& now, uint32_t now_ms) {
  if (p.phase == PlacementPhase::kIdle)
    return PlacementStep::kIdle;
  bool shown = !(now.flags & kAway);
  if (!shown || now.went_away) {
    // Minimised once it held: the player's, and the manager brings it back where it
    // was. Minimised before: asked again once it shows, the request as it was.
    if (p.phase == PlacementPhase::kHeld) {
      p.phase = PlacementPhase::kIdle;
      return PlacementStep::kPlayers;
    }
    if (now.went_away || gone_from_screen(p, now))
      p.phase = PlacementPhase::kAway;
    if (!shown)
      return PlacementStep::kWait;
  }
  bool returned = p.phase == PlacementPhase::kAway;
  if (returned)
    p.phase = PlacementPhase::kBack;
  // The way back is over by the time the answer to the request made on the return is
  // due: what shows then is the manager's answer, as after any request.
  if (p.phase == PlacementPhase::kBack && !returned && now_ms - p.asked_at >= kPlacementAnswerWaitMs)
    p.phase = PlacementPhase::kAsked;
  if (placement_holds(p, now)) {
    // After more than one request, the answer to an earlier one may still come and undo
    // the state (a restore after the maximise): followed until the last one's answer is
    // due.
    p.phase = PlacementPhase::kHeld;
    p.held_as = now;
    if (p.tries <= 1 || now_ms - p.asked_at >= kPlacementAnswerWaitMs) {
      p.phase = PlacementPhase::kIdle;
      return PlacementStep::kDone;
    }
    return PlacementStep::kWait;
  }
  // A window that held and is now elsewhere in the same state was moved or sized by
  // the player (an answer that came late changes the state, not the place).
  if (p.phase == PlacementPhase::kHeld && p.kind == WindowPlacement::kWindowed && windowed(now) &&
      now.flags == p.held_as.flags && same_frame(now, p.held_as)) {
    p.phase = PlacementPhase::kIdle;
    return PlacementStep::kPlayers;
  }
  // Nothing has come from the manager since the last request: its answer is still on
  // the way. A state that held and no longer does is an answer, whatever it looks like;
  // so is a window back from the task bar, which may have lost the request meanwhile.
  bool unanswered = !returned && p.phase != PlacementPhase::kHeld && same(now, p.seen);
  bool on_the_way = (p.phase == PlacementPhase::kBack && !returned) || on_the_way_to_fullscreen(p, now) ||
                    on_the_way_out_of_fullscreen(p, now);
  if ((unanswered || on_the_way) && now_ms - p.asked_at < kPlacementAnswerWaitMs)
    return PlacementStep::kWait;
  if (p.tries >= kMaxPlacementTries) {
    p.phase = PlacementPhase::kIdle;
    return PlacementStep::kGiveUp;
  }
  if (!unanswered && p.phase == PlacementPhase::kAsked && p.kind == WindowPlacement::kWindowed && windowed(now) &&
      windowed(p.seen) && same_frame(now, p.seen)) {
    // The client area stands away from where it was asked by as much as the manager
    // moved it (a frame it does not announce): the next request makes up for that. A
    // window on its way out of fullscreen is where the manager left it so far.
    p.asked_x += p.client.left - now.x;
    p.asked_y += p.client.top - now.y;
  } else if (!unanswered) {
    // A frame told only now (which SDL counts in from here on), a state the manager had
    // not left yet, or a window back from the task bar: the request as it was.
    p.asked_x = p.client.left;
    p.asked_y = p.client.top;
  }
  p.lost = unanswered;
  note_request(p, now, now_ms);
  return PlacementStep::kAsk;
}

bool placement_needs_fresh_look(const WindowPlacement& p, uint32_t now_ms) {
  return p.phase == PlacementPhase::kBack && now_ms - p.asked_at >= kPlacementAnswerWaitMs;
}

void ask_for_placement(const WindowPlacement& p, PlacementCalls& window) {
  const WindowGeometry& now = p.seen;
  bool was_fullscreen = (window.recorded() & SDL_WINDOW_FULLSCREEN) != 0;
  // SDL asks only for a change of its own record; a shown window whose manager has
  // another state than that record (a request it lost, or one it took back) has the
  // record turned first, so that the request goes out.
  bool shown = !(now.flags & kAway);
  bool manager_fullscreen = (now.flags & SDL_WINDOW_FULLSCREEN) != 0;
  if (p.kind == WindowPlacement::kFullscreen) {
    if (was_fullscreen && (p.tries > 1 || (shown && !manager_fullscreen))) {
      // Fullscreen by SDL's record and not on the display (a manager that took the state
      // with the window's own size, or never took it): asked anew.
      window.setFullscreen(false);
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
      window.setFullscreen(true);
    }
    return;
  }
  if (p.lost && !was_fullscreen && shown && manager_fullscreen) {
    window.setFullscreen(true);
    was_fullscreen = true;
  }
  if (was_fullscreen) {
    // Asked while fullscreen, the size and place are those the window comes back to.
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
    window.setFullscreen(false);
  }
  set_on_top(window, p.on_top, (now.flags & SDL_WINDOW_ALWAYS_ON_TOP) != 0);
  bool maximized = (now.flags & SDL_WINDOW_MAXIMIZED) && !was_fullscreen;
  // Without a manager nothing gives a window back its size on leaving fullscreen, and
  // nothing maximises it: it goes where it was put.
  if (!now.managed) {
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
    if (p.kind == WindowPlacement::kMaximized)
      window.maximize();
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
      if (!was_fullscreen && (window.recorded() & SDL_WINDOW_MAXIMIZED))
        window.restore();
      window.maximize();
    }
    return;
  }
  if (maximized || (window.recorded() & SDL_WINDOW_MAXIMIZED))
    restore(window);
  if (!was_fullscreen)
    ask_size_and_place(window, p.client, p.asked_x, p.asked_y);
}

std::string describe_placement(const WindowPlacement& p, const WindowGeometry& seen) {
  auto rect = [](int w, int h, int x, int y) {
    return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(y);
  };
  std::string wanted = std::string("wanted ") + kind_name(p.kind);
  if (p.kind == WindowPlacement::kFullscreen)
    wanted += " " + rect(width_of(seen.display), height_of(seen.display), seen.display.left, seen.display.top);
  else
    wanted += " " + rect(width_of(p.client), height_of(p.client), p.client.left, p.client.top);
  if (p.on_top)
    wanted += " on top";
  std::string frame = std::to_string(seen.left) + "," + std::to_string(seen.top) + "," + std::to_string(seen.right) +
                      "," + std::to_string(seen.bottom);
  return wanted + "; seen" + flag_names(seen.flags) + " " + rect(seen.w, seen.h, seen.x, seen.y) + ", frame " + frame +
         (seen.managed ? "" : ", no window manager");
}
