// The error message laid out in its banner: each line wrapped at the banner's width
// from the left, the marks a compiler prints under a quoted source line put under
// the characters they mark, and only lines that fit whole, with a last row that says
// how many more the log has.
#include "engine/gui/sys_font.h"
#include "engine/gui/visual_log.h"

namespace {

int text_width(const char* text, int len) {
  int w = 0, h = 0;
  calc_text_size(text, len, w, h);
  return w;
}

// A compiler's source excerpt: a quoted line ("  412 |   code", "  +++ |+code") and the
// lines of marks under it ("      |   ^~~~"), their bars in the same column.
enum class LineKind { plain, quoted, marks };

LineKind kind_of(const char* line, int len, int* bar) {
  int i = 0;
  while (i < len && line[i] == ' ') i++;
  int margin = i;
  while (i < len && ((line[i] >= '0' && line[i] <= '9') || line[i] == '+')) i++;
  bool number = i > margin;
  if (number && (i == len || line[i] != ' ')) return LineKind::plain;
  while (i < len && line[i] == ' ') i++;
  if (i == len || line[i] != '|' || i == 0) return LineKind::plain;
  *bar = i;
  return number ? LineKind::quoted : LineKind::marks;
}

struct Line {
  int start, len;
};

// The quoted line the marks that follow it refer to; len -1 when there is none.
struct Quote {
  Line line = {0, -1};
  int bar = -1;
};

struct Layout {
  const char* text;
  int width, maxRows;
  DynArray<ErrorBannerPiece>* pieces;
};

// Rows from `row` on, each as much of the line as fits, broken after the last space
// that fits when the row has one past its indent. Stops once more than maxRows rows
// are laid out; returns the rows used.
int wrap_line(const Layout& l, Line line, int row) {
  const char* text = l.text + line.start;
  int at = 0, rows = 0;
  do {
    int fit = fit_text(text + at, line.len - at, l.width);
    if (fit == 0 && at < line.len) fit = text_char_bytes(text + at, line.len - at, 1);
    int end = at + fit, next = end;
    if (end < line.len) {
      int indent = at;
      while (indent < end && text[indent] == ' ') indent++;
      int space = end;
      while (space > indent && text[space] != ' ') space--;
      if (space > indent) end = next = space;
      while (end > at && text[end - 1] == ' ') end--;
      while (next < line.len && text[next] == ' ') next++;
    }
    l.pieces->push() = ErrorBannerPiece{row + rows, 0, line.start + at, end - at};
    rows++;
    at = next;
  } while (at < line.len && rows <= l.maxRows);
  return rows;
}

// A line of marks in one row, each mark under the character of the quoted line in its
// column (the font is not monospaced); false, with nothing laid out, when the quoted
// line or a mark does not fit the row.
bool place_marks(const Layout& l, Line marks, const Quote& quote, int row) {
  const char* quoted = l.text + quote.line.start;
  const char* text = l.text + marks.start;
  if (text_width(quoted, quote.line.len) > l.width) return false;
  int first = l.pieces->size();
  int x = 0, q = 0;  // the pen under the quoted line, and the byte of its next character
  for (int at = 0; at < marks.len;) {
    int n = text_char_bytes(text + at, marks.len - at, 1);
    // Past the quoted line's end the marks go on with their own widths.
    int qn = text_char_bytes(quoted + q, quote.line.len - q, 1);
    int advance = qn > 0 ? text_width(quoted + q, qn) : text_width(text + at, n);
    if (text[at] != ' ') {
      if (x + text_width(text + at, n) > l.width) {
        l.pieces->resize(first);
        return false;
      }
      l.pieces->push() = ErrorBannerPiece{row, x, marks.start + at, n};
    }
    x += advance;
    q += qn;
    at += n;
  }
  return true;
}

int lay_out_line(const Layout& l, Line line, Quote& quote, int row) {
  int bar = -1;
  LineKind kind = kind_of(l.text + line.start, line.len, &bar);
  if (kind == LineKind::marks && quote.line.len >= 0 && quote.bar == bar && place_marks(l, line, quote, row))
    return 1;
  if (kind == LineKind::quoted)
    quote = Quote{line, bar};
  else if (kind == LineKind::plain)
    quote = Quote{};
  return wrap_line(l, line, row);
}

int count_lines(const char* text) {
  int n = 1;
  for (const char* p = text; *p; p++) n += *p == '\n';
  return n;
}

}  // namespace

void lay_out_error_banner(const char* text, int width, int maxRows, ErrorBannerLayout& out) {
  out.pieces.clear();
  out.rows = 0;
  out.hiddenLines = 0;
  out.notice.str[0] = 0;
  if (!text) return;
  Layout l{text, width, maxRows, &out.pieces};
  Quote quote;
  int lines = count_lines(text), row = 0, start = 0;
  for (int i = 0; i < lines; i++) {
    int len = 0;
    while (text[start + len] && text[start + len] != '\n') len++;
    int first = out.pieces.size();
    int rows = lay_out_line(l, Line{start, len}, quote, row);
    // Every line but the last leaves a row for the notice of the lines after it.
    int room = i == lines - 1 ? maxRows : maxRows - 1;
    if (row + rows <= room) {
      row += rows;
      start += len + 1;
      continue;
    }
    // A first line that the banner cannot hold shows as much as fits; any other
    // line that does not fit shows not at all.
    int keepRows = i == 0 ? maxRows - 1 : row;
    while (out.pieces.size() > first && out.pieces.last().row >= keepRows) out.pieces.remove(out.pieces.size() - 1, 1);
    row = keepRows;
    out.hiddenLines = lines - i;
    break;
  }
  out.rows = row;
  if (out.hiddenLines > 0)
    out.notice.format("(%d more line%s in the log)", out.hiddenLines, out.hiddenLines == 1 ? "" : "s");
}
