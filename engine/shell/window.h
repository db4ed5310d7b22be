#pragma once
// The game window: creation, the window procedure, fullscreen and windowed switching
// at a safe moment of the main loop, the cursor clip and shape.
#include "platform/win32/windows.h"

extern bool isAppActive;
extern bool shouldHideMouse;
extern int mouse_cursor_type;  // 0 arrow .. 6 north-west/south-east
extern bool window_mode_change_pending;
extern bool fullscreen_request;
extern int windowed_client_wd, windowed_client_ht;
extern RECT windowed_rect;
extern DWORD windowed_style;

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The window was active and is no longer (minimised, or another window is the
// foreground one), or was minimised since the last call and is back. A focus lost while
// the window stays the foreground one is no going away.
bool window_gone_away();
// The updates that window_gone_away found the focus away from the window, up to the last
// one (0 when it had the focus).
int updates_without_focus();
// Of those, the updates in which the window was no longer the foreground one: counted
// from the manager's naming another window active (or none), which can come some updates
// after the focus left.
int updates_not_foreground();

// Creates and shows the game window in the mode of isFullscreen; null on failure.
HWND create_main_window();

// The configured client size (app_screen_wd x app_screen_ht) held to what the work area
// leaves a window of `style`: a size far beyond the display only costs memory and time.
// The settings keep the size as written. A size not set (0 or less) is the largest, that
// of a maximised window.
void windowed_client_size(DWORD style, int* wd, int* ht);

// A client area of that size centred in the work area, as a window rectangle of `style`.
RECT centered_window_rect(DWORD style, int client_wd, int client_ht);

void set_fullscreen(bool fullscreen);
void apply_window_mode();
// The fullscreen window takes the back buffer's size, as a display mode of that size
// would give it: the picture is stretched over the display and the pointer is mapped
// back to the back buffer's pixels. The cursor is confined to it.
void fit_fullscreen_window();
void set_window_pos(int x, int y, int width, int height);
void clip_cursor_to_window(HWND hwnd);

// The cursor handle of a mouse_cursor_type (the arrow for unknown values).
HCURSOR cursor_for_type(int type);
