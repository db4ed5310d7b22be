/*
 * Declares the Win32 surface as constants, packing macros, record layouts and prototypes. A window
 * procedure registered through WNDCLASSA receives MSG fields whose WPARAM and LPARAM carry packed
 * values, taken apart with LOWORD, HIWORD and the GET_ macros. PeekMessageA takes a MSG from the
 * queue and DispatchMessageA hands it to that procedure. Groups such as WS_, SWP_ and MK_ are bit
 * masks to be or-ed together, while SW_, SIZE_ and WA_ values are single choices compared for
 * equality.
 */
#pragma once
// The Win32 subset the engine's shell calls, with Windows' own names, types and
// constants. Windows are SDL2 windows (with an OpenGL context capability) when a
// display is available; headless they are plain records, and input reaches them
// only through PostMessageA/SendMessageA. SDL events become MSG records queued for
// the window procedure registered with the window's class.
#include <cstdint>
#include <cstddef>

#include "platform/wintypes/wintypes.h"

typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef uint64_t UINT_PTR;
typedef int64_t LONG_PTR;
// WPARAM and LPARAM are 64 bits wide, so a pointer or handle fits in a message; packed coordinate
// pairs use only the low 32 bits.
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;
typedef uint16_t ATOM;
typedef BYTE* PBYTE;
typedef char* LPSTR;

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;
struct HRAWINPUT__;
typedef HRAWINPUT__* HRAWINPUT;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define WINAPI
#define CALLBACK

// ---- messages ---------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_INPUT 0x00FF
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A

// Compared against WM_SYSCOMMAND's wParam; Win32 keeps the low four bits for its own use, so test
// (wParam & 0xFFF0) == SC_CLOSE.
#define SC_CLOSE 0xF060

// Single choices in WM_SIZE's wParam; that message's lParam carries the client width in its low
// word and the height in its high word.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Found in the low word of WM_ACTIVATE's wParam; any value other than WA_INACTIVE means the window
// became active.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define HTCLIENT 1
#define HTCAPTION 2

// Bits in the wParam of mouse messages (the low word for WM_MOUSEWHEEL), telling which buttons and
// modifiers were down.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// One wheel notch: a WM_MOUSEWHEEL delta of -240, stored as 0xFF10 in wParam's high word, is two
// notches toward the user once GET_WHEEL_DELTA_WPARAM's SHORT cast restores the sign.
#define WHEEL_DELTA 120

// PM_NOREMOVE is zero, so any remove argument without the PM_REMOVE bit leaves the message queued.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// ---- virtual keys (only the named ones; letters and digits are their ASCII codes)
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// Only the ends of the keypad digit range are named; the codes are consecutive, so VK_NUMPAD0 + 7
// (0x67) is keypad 7.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA       // ;:
#define VK_OEM_PLUS 0xBB    // =+
#define VK_OEM_COMMA 0xBC   // ,<
#define VK_OEM_MINUS 0xBD   // -_
#define VK_OEM_PERIOD 0xBE  // .>
#define VK_OEM_2 0xBF       // /?
#define VK_OEM_3 0xC0       // `~
#define VK_OEM_4 0xDB       // [{
#define VK_OEM_5 0xDC       // \|
#define VK_OEM_6 0xDD       // ]}
#define VK_OEM_7 0xDE       // '"

// ---- window styles ------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// WS_CAPTION contains the WS_BORDER bit (0x00C00000 & 0x00800000 is nonzero), so a style has a
// caption only when (style & WS_CAPTION) == WS_CAPTION, not merely when the result is nonzero.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_APPWINDOW 0x00040000u

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u

// The most negative int, which no real coordinate takes; passed to CreateWindowExA as x or width,
// it asks for a default.
#define CW_USEDEFAULT ((int)0x80000000)

// Negative indexes select the style words in GetWindowLongA/SetWindowLongA, not a byte offset into
// window extra memory.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// ShowWindow commands are single values, not bits: SW_MAXIMIZE (3) is not SW_SHOWNORMAL |
// SW_SHOWMINIMIZED, even though 1 | 2 is 3.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_MAXIMIZE 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// Sentinel handles for SetWindowPos's insert_after, built from small integers; they are not
// windows, so insert_after must be compared with them before it is used as one.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

// Or-ed into SetWindowPos's flags; with SWP_NOSIZE | SWP_NOMOVE (0x0003), the x, y, cx and cy
// arguments are ignored.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u

#define SPI_GETWORKAREA 0x0030
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// ---- cursors (resource ids, passed as the name to LoadCursorA) ----------------------
#define MAKEINTRESOURCEA(i) ((LPCSTR)(uintptr_t)(WORD)(i))
// Each name is an integer id below 0x10000 carried as a pointer, so LoadCursorA must treat it as
// an id and never read it as a string.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_HAND MAKEINTRESOURCEA(32649)

// ---- raw input ----------------------------------------------------------------
#define RID_INPUT 0x10000003u
#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
// Values of RAWMOUSE::usFlags: relative means lLastX/lLastY are motion since the last report;
// absolute means they are positions.
#define MOUSE_MOVE_RELATIVE 0x00
#define MOUSE_MOVE_ABSOLUTE 0x01
#define RIDEV_REMOVE 0x00000001u

// ---- priorities ---------------------------------------------------------------
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_IDLE (-15)

// ---- message boxes --------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
// The only button result defined here, matching MB_OK, the only button set.
#define IDOK 1

// Codes for SetLastError/GetLastError; ERROR_SUCCESS is zero, so a cleared error reads as 0.
#define ERROR_SUCCESS 0
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CANNOT_FIND_WND_CLASS 1407

// ---- word helpers -----------------------------------------------------------------
#define LOWORD(l) ((WORD)(((uint64_t)(l)) & 0xffff))
// LOWORD and HIWORD widen to uint64_t before shifting and masking, so a negative LPARAM still
// gives its 16-bit halves: LOWORD(-1) is 0xFFFF.
#define HIWORD(l) ((WORD)((((uint64_t)(l)) >> 16) & 0xffff))
// Goes through DWORD, so the result is never sign-extended: MAKELPARAM(10, -5) packs 0x000A and
// 0xFFFB into 0xFFFB000A, a positive 64-bit LPARAM.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
// The SHORT cast restores the sign lost in packing: for 0xFFFB000A, GET_X_LPARAM gives 10 and
// GET_Y_LPARAM gives -5, so points left of or above the client area stay negative.
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((SHORT)HIWORD(wp))

// ---- structures ---------------------------------------------------------------------
struct MSG {
  // The window whose class procedure DispatchMessageA calls with message, wParam and lParam.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// usUsagePage and usUsage pick the kind of HID device to receive input from; hwndTarget chooses
// the window that gets WM_INPUT.
struct RAWINPUTDEVICE {
  USHORT usUsagePage;
  USHORT usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
};

struct RAWINPUTHEADER {
  DWORD dwType;
  DWORD dwSize;
  HANDLE hDevice;
  WPARAM wParam;
};

struct RAWMOUSE {
  USHORT usFlags;
  USHORT usButtonFlags;
  USHORT usButtonData;
  ULONG ulRawButtons;
  LONG lLastX;
  LONG lLastY;
  ULONG ulExtraInformation;
};

// data holds only the mouse layout, so header.dwType must be RIM_TYPEMOUSE before data.mouse is
// read.
struct RAWINPUT {
  RAWINPUTHEADER header;
  union {
    RAWMOUSE mouse;
  } data;
};

// ---- functions ----------------------------------------------------------------------
// Module, errors, timing
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetLastError();
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);

// Window classes and windows
ATOM RegisterClassA(const WNDCLASSA* wc);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int show_command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
HWND SetFocus(HWND hwnd);
HWND GetForegroundWindow();
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Message queue
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);

// Screen
BOOL SystemParametersInfoA(UINT action, UINT param, void* out, UINT win_ini);
int GetSystemMetrics(int index);
BOOL PtInRect(const RECT* rect, POINT pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
HWND WindowFromPoint(POINT pt);

// Keyboard
BOOL GetKeyboardState(BYTE* state);
// Negative (high bit set) while the key is down; the low bit is its toggle state, as for Caps
// Lock.
SHORT GetKeyState(int virtual_key);
// Returns how many characters it wrote to out_char (0 when the key gives none), translating with
// the 256-byte table that GetKeyboardState fills.
int ToAscii(UINT virtual_key, UINT scan_code, const BYTE* key_state, WORD* out_char, UINT flags);

// Mouse and cursor
HCURSOR SetCursor(HCURSOR cursor);
// A null rect lets the cursor move anywhere again.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// With data null it stores the needed byte count in *size; a second call with a buffer of that
// size fills it.
UINT GetRawInputData(HRAWINPUT raw, UINT command, void* data, UINT* size, UINT header_size);

// Processes and threads (recorded only on this platform)
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
DWORD GetPriorityClass(HANDLE process);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// Message box: an SDL message box when a display is available, standard error headless.
int MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type);
