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
  if (p.kind != WindowPlacement::kFullscreen || p.held || (now.flags & kAway))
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
  return p.kind == WindowPlacement::kWindowed && !p.held && !(now.flags & kAway) &&
         (p.seen.flags & SDL_WINDOW_FULLSCREEN) && (now.flags & SDL_WINDOW_FULLSCREEN);
}

void note_request(WindowPlacement& p, const WindowGeometry& now, uint32_t now_ms) {
  p.seen = now;
  p.held = false;
  p.tries++;
  p.asked_at = now_ms;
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
  p.away = false;
  p.pending = true;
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
  if (!p.pending)
    return PlacementStep::kIdle;
  if (now.flags & kAway) {
    // Minimised once it held: the player's, and the manager brings it back where it
    // was. Minimised before: what shows on its return may be the manager's way back
    // from the task bar, not an answer.
    if (p.held) {
      p.pending = false;
      return PlacementStep::kPlayers;
    }
    p.away = p.away || (p.tries > 0 && !(p.seen.flags & kAway));
    return PlacementStep::kWait;
  }
  if (placement_holds(p, now)) {
    // After more than one request, the answer to an earlier one may still come and undo
    // the state (a restore after the maximise): followed until the last one's answer is
    // due.
    p.held = true;
    p.held_as = now;
    if (p.tries <= 1 || now_ms - p.asked_at >= kPlacementAnswerWaitMs) {
      p.pending = false;
      return PlacementStep::kDone;
    }
    return PlacementStep::kWait;
  }
  // A window that held and is now elsewhere in the same state was moved or sized by
  // the player (an answer that came late changes the state, not the place).
  if (p.held && p.kind == WindowPlacement::kWindowed && windowed(now) && now.flags == p.held_as.flags &&
      same_frame(now, p.held_as)) {
    p.pending = false;
    return PlacementStep::kPlayers;
  }
  // Nothing has come from the manager since the last request: its answer is still on
  // the way. A state that held and no longer does is an answer, whatever it looks like.
  bool unanswered = same(now, p.seen) && !p.held;
  bool on_the_way = on_the_way_to_fullscreen(p, now) || on_the_way_out_of_fullscreen(p, now);
  if ((unanswered || on_the_way) && now_ms - p.asked_at < kPlacementAnswerWaitMs)
    return PlacementStep::kWait;
  if (p.tries >= kMaxPlacementTries) {
    p.pending = false;
    return PlacementStep::kGiveUp;
  }
  if (!unanswered && !p.away && p.kind == WindowPlacement::kWindowed && windowed(now) && windowed(p.seen) &&
      same_frame(now, p.seen)) {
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
