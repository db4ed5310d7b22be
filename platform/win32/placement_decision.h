#pragma once
// What the window layer asks of the window manager next, decided from the state it
// wants, the state the window system last reported and the time alone: no call reaches
// the window system here, so that the answers each manager gives can be replayed.
#include <cstdint>
#include <string>

#include "platform/wintypes/wintypes.h"

// Where a window stands, as the window system last said: its client area, its frame
// (zeros while none is known), its state flags (SDL_WINDOW_*) and the display it is on.
struct WindowGeometry {
  int x = 0, y = 0, w = 0, h = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  uint32_t flags = 0;
  bool managed = true;  // a window manager keeps its state
  bool moves = true;    // and moves the window where the program asks
  RECT display = {};    // the bounds of the display under the window's centre
};

// The state the window layer wants of a window until it holds.
struct WindowPlacement {
  enum Kind { kNone, kFullscreen, kWindowed, kMaximized };
  Kind kind = kNone;
  RECT client = {};  // windowed: the client area; maximised: where it stands without a manager
  bool exact = false;  // maximised: the client area is the one the manager gave it before
  bool on_top = false;
  int asked_x = 0, asked_y = 0;  // the client position last asked
  WindowGeometry seen;           // right before the last request
  WindowGeometry held_as;        // when the wanted state was last seen
  int tries = 0;
  uint32_t asked_at = 0;  // milliseconds of the last request
  bool held = false;      // the wanted state was seen since the last request
  bool lost = false;      // the last request went unanswered: asked anew as it was
  bool away = false;      // minimised before it held: what shows on its return may be the manager's
  bool pending = false;
};

enum class PlacementStep {
  kIdle,      // nothing wanted
  kWait,      // the manager's answer is still to come
  kDone,      // the wanted state holds
  kAsk,       // ask again (asked_x, asked_y and lost say how)
  kGiveUp,    // asked often enough: the manager keeps the window as it is
  kPlayers,   // the player moved or minimised the window: it is left where they put it
};

// Asking again is bounded: a manager that keeps a window elsewhere (off a panel, say)
// is left to it.
constexpr int kMaxPlacementTries = 10;
// A manager that has not answered a request in this long lost it (one that got it
// while it was still mapping the window, say): asked again. A loaded machine may take
// seconds to answer, and a request made again in the middle of the answer upsets it.
constexpr uint32_t kPlacementAnswerWaitMs = 5000;

// Starts wanting a state; the request goes out with the window seen as `now`.
void start_placement(WindowPlacement& p, WindowPlacement::Kind kind, const RECT& client, bool on_top, bool exact,
                     const WindowGeometry& now, uint32_t now_ms);
// Whether the window's client area, seen as `g`, is the rectangle `r`.
bool client_at(const WindowGeometry& g, const RECT& r);
// Whether the window, seen as `g`, is in the wanted state.
bool placement_holds(const WindowPlacement& p, const WindowGeometry& g);
// What to do with the window seen as `now` at `now_ms`; on kAsk the request is counted
// as made.
PlacementStep next_placement_step(WindowPlacement& p, const WindowGeometry& now, uint32_t now_ms);
// "wanted windowed 1280x720 at 320,180; seen ..." for the log.
std::string describe_placement(const WindowPlacement& p, const WindowGeometry& seen);
