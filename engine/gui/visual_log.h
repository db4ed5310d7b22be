#pragma once
// Two on-screen channels for development problems and traces: the error message
// (engine/core/error_message.h), one block of text shown as a banner across the top
// of the screen until it is cleared, and the visual log, a scrolling list of short
// formatted lines in the bottom left corner (developer traces such as sound-event
// logging). Both are drawn here, with the system font.
#include "engine/core/dynarray.h"
#include "engine/core/error_message.h"
#include "engine/core/strings.h"

constexpr int VISUAL_LOG_MAX_LINES = 100;

struct VisualLogLine {
  char text[128];  // NUL-terminated, at most 127 characters
};

// Oldest first, at most VISUAL_LOG_MAX_LINES after each addition.
extern DynArray<VisualLogLine> visual_log_lines;
// Formats one line (cut at 127 characters) and appends it; the oldest lines go
// so that at most VISUAL_LOG_MAX_LINES remain.
void visual_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clear_visual_log();

// Both must be called between start_draw_text and end_draw_text. The log's lines
// stack upward from the bottom left, newest lowest; the message is a translucent red
// band across the top with its lines in yellow from the left, laid out by
// lay_out_error_banner. With nothing to show they draw nothing.
void draw_visual_log();
void draw_error_message();

// The banner's rows of text, from its top.
constexpr int ERROR_BANNER_ROWS = 5;

// A run of the message's text placed in the banner: `x` pixels from the text's left
// edge, in row `row` from the top.
struct ErrorBannerPiece {
  int row, x;
  int start, len;  // bytes of the message
};

struct ErrorBannerLayout {
  DynArray<ErrorBannerPiece> pieces;
  int rows = 0;         // rows the shown lines take
  int hiddenLines = 0;  // lines of the message not shown whole
  TempString<64> notice;  // the row after them that counts those lines, when there are any
};

// Lays out a message in rows `width` pixels wide, measured in the current text state:
// every line from the left edge, wrapped where it is wider, and as many whole lines
// as maxRows holds (a first line longer than that shows its first rows); when lines
// are left over, the last row is kept for the notice. The marks a compiler prints under
// a quoted source line (caret, tildes, labels) stand under the characters they mark.
void lay_out_error_banner(const char* text, int width, int maxRows, ErrorBannerLayout& out);
