// Input events and key queries.
#include "engine/shell/input.h"

#include <algorithm>
#include <cstring>

#include "engine/core/mem.h"
#include "engine/render/d3d_device.h"
#include "engine/shell/main_loop.h"
#include "engine/shell/shell.h"

namespace {

HWND input_window = nullptr;
// Singly linked list of dlmalloc'd events in arrival order: on_input_message appends at the tail,
// getEvent pops from the head, and reset_frame_input frees whatever is left at the end of each
// update.
InputEvent* input_queue = nullptr;
// WENT_DOWN and WENT_UP bits per virtual key, OR'd in as messages arrive, so a key pressed and
// released within one update holds both bits (value 3) until reset_frame_input clears them.
uint8_t key_state_bits[256];
int last_key = 0;
int last_char = 0;
int mouse_wheel_steps = 0;
float mouse_x = 0, mouse_y = 0;
bool mouse_over = false;
bool mouse_captured = false;
bool mouse_blocked = false;
bool keyboard_blocked = false;
int raw_mouse_dx = 0, raw_mouse_dy = 0;

constexpr uint8_t WENT_DOWN = 1;
constexpr uint8_t WENT_UP = 2;

bool is_mouse_button(int key) { return key == VK_LBUTTON || key == VK_RBUTTON || key == VK_MBUTTON; }

// Mouse buttons follow the mouse block, every other key the keyboard block.
bool key_blocked(int key) { return is_mouse_button(key) ? mouse_blocked : keyboard_blocked; }

// Only key events follow the keyboard block; button, move and wheel events follow the mouse block.
// keyDown(VK_LBUTTON), by contrast, follows the mouse block through key_blocked.
bool event_blocked(const InputEvent& e) {
  return (e.type == IE_KEY_DOWN || e.type == IE_KEY_UP) ? keyboard_blocked : mouse_blocked;
}

// The presses and releases of keys since the last update, with the modifiers held at
// the time of each (the bits above keep only that a key went down at all).
struct KeyStroke {
  int key;
  bool up;
  int mods;
};
// Strokes past 64 in one update are dropped without notice, so the counts cap there.
constexpr int MAX_KEY_STROKES = 64;
KeyStroke key_strokes[MAX_KEY_STROKES];
int key_stroke_count = 0;

void record_key_stroke(int key, bool up, int mods) {
  if (key_stroke_count < MAX_KEY_STROKES)
    key_strokes[key_stroke_count++] = KeyStroke{key, up, mods};
}

// mods_mask chooses which modifier bits must equal mods, and a mask of 0 matches any modifiers.
// For example, mask INPUT_MOD_CTRL with mods INPUT_MOD_CTRL counts presses made with Ctrl held,
// whatever Shift or Alt were.
int count_key_strokes(int key, bool up, int mods_mask, int mods) {
  if (key < 0 || key > 255 || key_blocked(key))
    return 0;
  int n = 0;
  for (int i = 0; i < key_stroke_count; i++) {
    const KeyStroke& s = key_strokes[i];
    n += s.key == key && s.up == up && (s.mods & mods_mask) == mods;
  }
  return n;
}

// In the GetKeyboardState array the 0x80 bit means the key is held, while the low bit gives the
// toggle state of Caps, Scroll and Num Lock.
int modifier_bits(const BYTE* ks) {
  int mods = 0;
  if (ks[VK_SHIFT] & 0x80) mods |= INPUT_MOD_SHIFT;
  if (ks[VK_CONTROL] & 0x80) mods |= INPUT_MOD_CTRL;
  if (ks[VK_MENU] & 0x80) mods |= INPUT_MOD_ALT;
  if (ks[VK_CAPITAL] & 1) mods |= INPUT_MOD_CAPS;
  if (ks[VK_SCROLL] & 1) mods |= INPUT_MOD_SCROLL;
  if (ks[VK_NUMLOCK] & 1) mods |= INPUT_MOD_NUM;
  if (ks[VK_LBUTTON] & 0x80) mods |= INPUT_MOD_LBUTTON;
  if (ks[VK_RBUTTON] & 0x80) mods |= INPUT_MOD_RBUTTON;
  if (ks[VK_MBUTTON] & 0x80) mods |= INPUT_MOD_MBUTTON;
  return mods;
}

// Puts the system cursor at a client position of the input window.
void warp_cursor_to(float x, float y) {
  POINT pt{(LONG)x, (LONG)y};
  ClientToScreen(input_window, &pt);
  SetCursorPos(pt.x, pt.y);
}

void set_bit(int key, uint8_t bit) {
  if (key >= 0 && key <= 255)
    key_state_bits[key] |= bit;
}

void append_event(InputEvent* e) {
  // Walks to the tail on each append so that events keep their arrival order.
  InputEvent** tail = &input_queue;
  while (*tail)
    tail = &(*tail)->next;
  *tail = e;
}

}  // namespace

// True when the key went down at any point since the last reset, even if it has been released
// since.
bool keyDown(int key) {
  if (key < 0 || key > 255 || key_blocked(key))
    return false;
  return key_state_bits[key] & WENT_DOWN;
}

bool keyUp(int key) {
  if (key < 0 || key > 255 || key_blocked(key))
    return false;
  return key_state_bits[key] & WENT_UP;
}

int countKeyDowns(int key, int mods_mask, int mods) { return count_key_strokes(key, false, mods_mask, mods); }

int countKeyUps(int key) { return count_key_strokes(key, true, 0, 0); }

// Reads the key's current state from the system rather than the per-update bits.
bool getKeyState(int key) {
  if (key < 0 || key > 255 || key_blocked(key))
    return false;
  return (GetKeyState(key) & 0x8000) != 0;
}

void getKeyboardState(bool state[256]) {
  BYTE ks[256];
  GetKeyboardState(ks);
  for (int i = 0; i < 256; i++)
    state[i] = !keyboard_blocked && (ks[i] & 0x80);
}

int getKey() { return keyboard_blocked ? 0 : last_key; }
int getChar() { return keyboard_blocked ? 0 : last_char; }

// Leaves the queue untouched: it copies the ch of each key-down event in order, repeats and zero
// characters included, up to capacity.
int peekTextInput(int* buffer, int capacity) {
  if (keyboard_blocked || !buffer)
    return 0;
  int n = 0;
  for (InputEvent* e = input_queue; e && n < capacity; e = e->next)
    if (e->type == IE_KEY_DOWN)
      buffer[n++] = e->ch;
  return n;
}

// Blocked events are freed and skipped, so lifting the block later does not bring them back. A
// null out simply discards the next unblocked event.
bool getEvent(InputEvent* out) {
  while (input_queue) {
    InputEvent* e = input_queue;
    input_queue = e->next;
    bool blocked = event_blocked(*e);
    if (!blocked && out) {
      *out = *e;
      out->next = nullptr;
    }
    dlfree(e);
    if (!blocked)
      return true;
  }
  return false;
}

void getMousePos(float* x, float* y) {
  if (x) *x = mouse_x;
  if (y) *y = mouse_y;
}

void setMousePos(float x, float y) { warp_cursor_to(x, y); }

int getMouseWheel() { return mouse_blocked ? 0 : mouse_wheel_steps; }

void get_raw_mouse_delta(float* dx, float* dy) {
  if (dx) *dx = (float)raw_mouse_dx;
  if (dy) *dy = (float)raw_mouse_dy;
}

void reset_raw_mouse_delta() { raw_mouse_dx = raw_mouse_dy = 0; }

bool isMouseOver() { return mouse_over; }
bool isMouseBlocked() { return mouse_blocked; }

void blockKeyboardInput(bool block) { keyboard_blocked = block; }

// Blocking also drops the wheel steps already gathered in this update.
void blockMouseInput(bool block) {
  mouse_blocked = block;
  if (block)
    mouse_wheel_steps = 0;
}

// Must run before any message arrives, because the capture, the warps and the wheel conversion all
// use input_window. It also seeds the mouse position from the real cursor.
void init_input(HWND window) {
  input_window = window;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  ScreenToClient(window, &pt);
  mouse_x = (float)pt.x;
  mouse_y = (float)pt.y;
  memset(key_state_bits, 0, sizeof(key_state_bits));
}

void on_input_message(int type, int code, int scan, int flags, int x, int y) {
  auto* e = (InputEvent*)dlmalloc(sizeof(InputEvent));
  if (!e)
    return;  // out of memory: the event is lost, the game goes on
  *e = InputEvent{};
  e->type = type;
  BYTE ks[256];
  GetKeyboardState(ks);
  bool is_key = type == IE_KEY_DOWN || type == IE_KEY_UP;
  if (is_key) {
    // A repeat still queues an event carrying INPUT_MOD_REPEAT, but it sets no WENT_DOWN bit and
    // records no stroke.
    if (type == IE_KEY_UP)
      set_bit(code, WENT_UP);
    else if (!(flags & INPUT_MOD_REPEAT))
      set_bit(code, WENT_DOWN);
    // A release is translated with the key-up bit of the scan code.
    UINT translate_scan = (UINT)(scan & 0xFF) + (type == IE_KEY_UP ? 0x8000u : 0u);
    WORD ch = 0;
    ToAscii((UINT)code, translate_scan, ks, &ch, 0);
    e->ch = ch & 0xFF;
  }
  // Wheel positions arrive in screen coordinates and are converted to client coordinates here,
  // while other events are taken as given.
  if (type == IE_WHEEL) {
    e->wheel = code;  // the steps; code and scan stay 0
    POINT pt{x, y};
    ScreenToClient(input_window, &pt);
    x = pt.x;
    y = pt.y;
  } else {
    e->code = code;
    e->scan = scan;
  }
  // Capture keeps moves arriving while the button is held outside the window.
  if (type == IE_BUTTON_DOWN) {
    set_bit(code, WENT_DOWN);
    SetCapture(input_window);
    mouse_captured = true;
  } else if (type == IE_BUTTON_UP) {
    set_bit(code, WENT_UP);
    ReleaseCapture();
    // Back to where the game last saw the pointer inside the back buffer.
    warp_cursor_to(mouse_x, mouse_y);
    mouse_captured = false;
    x = (int)mouse_x;
    y = (int)mouse_y;
  }
  // Combines the caller's flags, such as REPEAT, with the live modifier and button state.
  e->mods = flags | modifier_bits(ks);
  if (type == IE_KEY_UP || (type == IE_KEY_DOWN && !(flags & INPUT_MOD_REPEAT)))
    record_key_stroke(code, type == IE_KEY_UP, e->mods);
  if (is_key) {
    e->x = mouse_x;
    e->y = mouse_y;
  } else {
    // Held to the back buffer: the lower bound first, then the upper one.
    x = std::min(std::max(x, 0), d3d_wd - 1);
    y = std::min(std::max(y, 0), d3d_ht - 1);
    e->x = (float)x;
    e->y = (float)y;
  }
  append_event(e);
  if (type == IE_KEY_DOWN || type == IE_BUTTON_DOWN) {
    // For a button press this is the button code (1, 2 or 4), and ch stays 0.
    last_key = e->code;
    last_char = e->ch;
  } else if (type == IE_MOUSE_MOVE) {
    // Only moves update the stored pointer, which is why a release above reports the last position
    // seen.
    mouse_x = e->x;
    mouse_y = e->y;
  } else if (type == IE_WHEEL) {
    mouse_wheel_steps += e->wheel;
  }
}

void add_raw_mouse_delta(int dx, int dy) {
  // Accumulates across messages until reset_raw_mouse_delta clears it at the start of an update.
  raw_mouse_dx += dx;
  raw_mouse_dy += dy;
}

void update_mouse_over() {
  // While the mouse is captured or the game is fullscreen, the pointer always counts as over the
  // window.
  if (mouse_captured || isFullscreen) {
    mouse_over = true;
    return;
  }
  POINT pt;
  RECT client;
  if (!input_window || !GetCursorPos(&pt) || !GetClientRect(input_window, &client)) {
    mouse_over = false;
    return;
  }
  POINT top_left{client.left, client.top};
  POINT bottom_right{client.right, client.bottom};
  ClientToScreen(input_window, &top_left);
  ClientToScreen(input_window, &bottom_right);
  RECT screen_client{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  // The pointer must be inside the client area and the window under the point must be ours, so
  // another window overlapping the game makes this false.
  mouse_over = PtInRect(&screen_client, pt) && WindowFromPoint(pt) == input_window;
}

// Runs after each update. The mouse position, raw deltas and block flags are kept.
void reset_frame_input() {
  memset(key_state_bits, 0, sizeof(key_state_bits));
  key_stroke_count = 0;
  while (input_queue) {
    InputEvent* next = input_queue->next;
    dlfree(input_queue);
    input_queue = next;
  }
  last_key = 0;
  last_char = 0;
  mouse_wheel_steps = 0;
}
