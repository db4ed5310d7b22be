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
  // The window system said the window was minimised or hidden since the look before,
  // whatever it is now: a minimise and a return between two looks.
  bool went_away = false;
};

// How far a placement has come.
enum class PlacementPhase {
  kIdle,   // nothing wanted, or what was wanted is settled
  kAsked,  // a request is out: the manager's answer is still to come, or was another state
  kHeld,   // the wanted state was seen since the last request: followed until its answer is due
  kAway,   // minimised (or hidden once shown) before the state held: nothing to ask until it shows
  kBack,   // shown again before the state held: the request as it was, and what shows until
           // its answer is due is the manager's way back from the task bar (openbox animates
           // it through other places), not an answer
};

// The state the window layer wants of a window until it holds.
struct WindowPlacement {
  enum Kind { kNone, kFullscreen, kWindowed, kMaximized };
  Kind kind = kNone;
  RECT client = {};  // windowed: the client area; maximised: where it stands without a manager
  bool exact = false;  // maximised: the client area is the one the manager gave it before
  bool on_top = false;
  PlacementPhase phase = PlacementPhase::kIdle;
  // The last request: the client position it asked, whether it was the one before made
  // anew because the manager never answered it, when it went out and what the window was
  // like right before.
  int asked_x = 0, asked_y = 0;
  bool lost = false;
  uint32_t asked_at = 0;  // milliseconds
  WindowGeometry seen;
  int tries = 0;           // requests made for this state
  WindowGeometry held_as;  // when the wanted state was last seen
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
// Whether the wanted state has not settled yet.
inline bool placement_pending(const WindowPlacement& p) { return p.phase != PlacementPhase::kIdle; }
// Whether the window's client area, seen as `g`, is the rectangle `r`.
bool client_at(const WindowGeometry& g, const RECT& r);
// Whether the window, seen as `g`, is in the wanted state.
bool placement_holds(const WindowPlacement& p, const WindowGeometry& g);
// What to do with the window seen as `now` at `now_ms`; on kAsk the request is counted
// as made.
PlacementStep next_placement_step(WindowPlacement& p, const WindowGeometry& now, uint32_t now_ms);
// Whether the window is to be looked at again before the next step, whatever was
// reported: back from the task bar, the last report may have come in the middle of the
// way back, and the step at the answer's due time takes the window as it then stands.
bool placement_needs_fresh_look(const WindowPlacement& p, uint32_t now_ms);

// The calls a request is made of, on SDL's window: the window layer makes SDL's own;
// a recorder stands in for them where the choice is checked. SDL asks the manager only
// for a change of its own record of the window's state, which it changes as it asks.
class PlacementCalls {
 public:
  virtual ~PlacementCalls() = default;
  virtual uint32_t recorded() = 0;  // SDL's record of the window's state (SDL_WINDOW_*)
  virtual void setFullscreen(bool on) = 0;  // fullscreen over the desktop, or out of it
  virtual void setSize(int w, int h) = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual void setOnTop(bool on) = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
};
// Makes the last request of `p` (start_placement's, or the one kAsk counted), from the
// state the window was seen in before it.
void ask_for_placement(const WindowPlacement& p, PlacementCalls& window);

// "wanted windowed 1280x720 at 320,180; seen ..." for the log.
std::string describe_placement(const WindowPlacement& p, const WindowGeometry& seen);
