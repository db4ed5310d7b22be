#pragma once
// State shared by the sources of the window layer.
#include <string>

#include "platform/win32/placement_decision.h"
#include "platform/win32/sdl_glue.h"

struct HWND__ {
  SDL_Window* sdl = nullptr;
  uint32_t sdl_id = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect = {};  // outer rectangle in screen coordinates
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;  // the SDL window covers the display
  WindowPlacement placement;
  WindowGeometry last_seen;   // as the window system last reported it
  bool changed = true;        // the window system reported a change since last_seen
  bool went_away = false;     // and said it was minimised or hidden meanwhile
  unsigned long x11_id = 0;   // the X window, where there is one
  std::string title;
};

// Frame thickness added around the client area for a style (left, top, right, bottom).
RECT win32_frame_for_style(DWORD style);
// The client rectangle of a window in screen coordinates.
RECT win32_client_screen_rect(HWND hwnd);
// Every live window, first created first.
int win32_window_count();
HWND win32_window_at(int index);
// Pulls the current SDL window geometry into the record (after a user move or resize).
void win32_sync_from_sdl(HWND hwnd);
// Mouse coordinates of the SDL window in the record's client pixels (they differ
// only for the fullscreen window, which SDL shows at the desktop's size).
void win32_scale_from_sdl(HWND hwnd, int* x, int* y);

// Asks the window manager for a state (a client area in screen coordinates for a
// window; for a maximised one, where it stands when nothing maximises it, and, when
// `exact`, the area a manager gave it before) and keeps asking, as its answers arrive,
// until the state holds.
void win32_want_placement(HWND hwnd, WindowPlacement::Kind kind, const RECT& client, bool on_top, bool exact);
// Whether the wanted state has not held yet.
bool win32_placement_pending(HWND hwnd);
// Looks at what the window system reported since the last request and asks again
// where the manager has answered with another state (called after every pump of
// events); the window's state is read again only after a reported change.
void win32_follow_placement(HWND hwnd);
// Notes an SDL window-manager event: the window whose place or state it changes is read
// again after the pump.
union SDL_Event;
void win32_note_window_system_event(const SDL_Event& ev);

// Reads the window's place, size and state (the window manager's, where there is one)
// from the X server; false where the window is not an X11 one.
bool win32_read_x11_window(SDL_Window* window, WindowGeometry* g);
// Has the window system report, as SDL window-manager events, the changes of an X11
// window's place and state and the coming and going of window managers; its X window,
// or 0 where it is not an X11 one.
unsigned long win32_watch_x11_window(SDL_Window* window);
// The X window whose place or state a window-manager event changes (0 for none);
// `manager_changed` is set when a window manager came or went.
struct SDL_SysWMmsg;
unsigned long win32_x11_window_changed(const SDL_SysWMmsg* msg, bool* manager_changed);
// The Alt and Ctrl (KMOD_ bits) held when the key of a key event was pressed or
// released, as the X server reports it with the key; -1 for any other event.
int win32_x11_key_modifiers(const SDL_SysWMmsg* msg);
// Which window the window manager names active, seen from `window`: it, another one
// (another program's, or another of this program's), none (metacity, for a moment on a
// change of fullscreen), or unknown (no manager names any, or not an X11 window).
enum class ActiveWindow { kUnknown, kNone, kThis, kOther };
ActiveWindow win32_x11_active_window(SDL_Window* window);

// Display and work area in screen coordinates.
RECT win32_screen_rect();
RECT win32_work_area();

// Keyboard: the SDL scancode's virtual key and PC scan code (bit 8 = extended key).
struct KeyTranslation {
  BYTE vk;
  WORD scan;
};
KeyTranslation win32_translate_scancode(int sdl_scancode, bool num_lock_on);
// Updates the synchronous key state as the queue hands out an input message.
void win32_track_key_message(const MSG& msg);
// Sets the lock toggles from the system state at start-up.
void win32_init_lock_toggles(bool caps, bool num, bool scroll);
// Posts the key message of one SDL key event; the keypad's keys follow the Num Lock
// state carried by the event itself, not the state after the whole pump. Alt and Ctrl
// are `reported_mods` (KMOD_ bits) where the window system reported the key with its
// modifiers, -1 where it did not: then the event's own.
struct SDL_KeyboardEvent;
void win32_post_key(HWND hwnd, const SDL_KeyboardEvent& key, int reported_mods = -1);

// Mouse: applies the cursor clip and visibility to SDL after window changes.
void win32_reapply_mouse_state();
// Lets go of the pointer grab of a clip and a capture while a message box shows (the
// box is a window of its own that must take clicks); false grabs again what is set.
void win32_suspend_pointer_grabs(bool suspend);
// A raw input record stays readable while its WM_INPUT message waits in the queue
// and while that message is handled; the queue releases it when the next message is
// taken. A released record's slot serves a later one.
void win32_release_raw_input(HRAWINPUT raw);

// Queue: delivers a message to the window procedure now (sent message).
LRESULT win32_send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Queues a posted message.
void win32_post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Translates pending SDL events into sent and posted messages.
void win32_pump_sdl_events();

// The frame thickness of a captioned window.
constexpr int kFrameSide = 8;
constexpr int kFrameCaption = 23;
