// The diagnostics of the module's build output (gameobj_diagnostics.h).
#include "engine/world/gameobj_diagnostics.h"

#include <climits>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/world/gameobj_host.h"

namespace {

enum class LineKind { Plain, Indented, Context, Note, Warning, Error };

// The kind the compiler or linker tags a line with: the first of its markers
// ("x.cpp:3:5: warning: unused variable 'error'" is a warning, whatever its words);
// Plain for an untagged line.
LineKind tagged_kind(const char* text) {
  static const struct {
    const char* marker;
    LineKind kind;
  } markers[] = {{": error: ", LineKind::Error},
                 {": fatal error: ", LineKind::Error},
                 {": warning: ", LineKind::Warning},
                 {": note: ", LineKind::Note}};
  const char* first = nullptr;
  LineKind kind = LineKind::Plain;
  for (const auto& m : markers) {
    const char* at = strstr(text, m.marker);
    if (at && (!first || at < first))
      first = at, kind = m.kind;
  }
  return kind;
}

// A line that says where the diagnostic after it lies: the compiler's "x.cpp: In
// function 'f':", "x.h: In instantiation of ...:", "In file included from x.h:3" (with
// a ',' when more "from" lines follow), the linker's "x.o: in function 'f':".
bool is_place_line(const char* text) {
  if (strncmp(text, "In file included from ", 22) == 0)
    return true;
  size_t len = strlen(text);
  if (len == 0 || text[len - 1] != ':')
    return false;
  return strstr(text, ": In ") || strstr(text, ": in ") || strstr(text, ": At ");
}

// A step of a template's instantiation chain: "x.h:9:5:   required from ...", up to
// "x.cpp:40:7:   required from here", and the compiler's note of the steps it skips.
bool is_instantiation_step(const char* text) {
  return strstr(text, ":   required from ") || strstr(text, ":   required by ") ||
         strstr(text, ":   recursively required ") || strstr(text, ":   [ skipping ");
}

LineKind kind_of(const char* text) {
  if (text[0] == ' ' || text[0] == '\t')
    return LineKind::Indented;  // the quoted source, its caret, an include chain's "from" lines
  if (is_place_line(text) || is_instantiation_step(text))
    return LineKind::Context;
  LineKind tagged = tagged_kind(text);
  if (tagged != LineKind::Plain)
    return tagged;
  // Untagged: CMake's "CMake Error at", the build tool's own errors, the linker's reason
  // (its "collect2: error" line says only that the link failed).
  if (line_has_error_word(text) || strstr(text, "undefined reference") || strstr(text, "multiple definition") ||
      strstr(text, "first defined here"))
    return LineKind::Error;
  return LineKind::Plain;
}

// A line that starts with a place in the module's own sources: "<path>:<line>:" with
// the path inside the module's folder.
bool names_module_place(const char* text, const std::string& module_dir) {
  if (module_dir.empty() || text[0] == ' ' || text[0] == '\t')
    return false;
  const char* colon = strchr(text, ':');
  if (!colon || !isdigit((unsigned char)colon[1]))
    return false;
  std::string path(text, colon - text);
  char real[PATH_MAX];
  return realpath(path.c_str(), real) && strncmp(real, module_dir.c_str(), module_dir.size()) == 0;
}

// The open diagnostic into `shown`, which it then leaves closed.
void close_diagnostic(BuildDiagnostics& d, ShownDiagnostic& shown) {
  shown = ShownDiagnostic();
  int first = -1;
  for (int i = 0; i <= d.errorAt && first < 0; i++)
    if (names_module_place(d.lines[i].c_str(), d.moduleDir))
      first = i;
  // Only a line of the chain moves: an error line that names the module's place says
  // where it is after its own chain.
  int moved = first > 0 && first < d.errorAt ? first : -1;
  if (moved >= 0)
    shown.lines.push_back(d.lines[moved]);
  for (int i = 0; i < (int)d.lines.size(); i++) {
    if (i == moved)
      continue;
    if (i > d.errorAt && (int)shown.lines.size() >= DIAGNOSTIC_LINES) {
      shown.dropped++;
      continue;
    }
    shown.lines.push_back(d.lines[i]);
  }
  d.lines.clear();
  d.errorAt = -1;
}

bool is_open(const BuildDiagnostics& d) { return d.errorAt >= 0; }

}  // namespace

bool read_diagnostic_line(BuildDiagnostics& d, const char* line, bool rest_of_line, ShownDiagnostic& shown) {
  bool closed = false;
  switch (rest_of_line ? LineKind::Indented : kind_of(line)) {
    case LineKind::Indented:
      // An include chain's next line, the open diagnostic's quoted source, the rest of
      // a long line of either; anything else indented (a warning's quoted source) is no
      // diagnostic's.
      if (!d.context.empty())
        d.context.push_back(line);
      else if (is_open(d))
        d.lines.push_back(line);
      break;
    case LineKind::Context:
      // Held until the next line tells whose it is: a note's, or the next error's.
      d.context.push_back(line);
      break;
    case LineKind::Note:
      if (is_open(d)) {
        d.lines.insert(d.lines.end(), d.context.begin(), d.context.end());
        d.lines.push_back(line);
      }
      d.context.clear();
      break;
    case LineKind::Error:
      if (is_open(d)) {
        close_diagnostic(d, shown);
        closed = true;
      }
      d.lines = std::move(d.context);
      d.context.clear();
      d.errorAt = (int)d.lines.size();
      d.lines.push_back(line);
      break;
    case LineKind::Warning:
    case LineKind::Plain:
      if (is_open(d)) {
        close_diagnostic(d, shown);
        closed = true;
      }
      d.context.clear();
      break;
  }
  return closed;
}

bool end_diagnostics(BuildDiagnostics& d, ShownDiagnostic& shown) {
  d.context.clear();
  if (!is_open(d))
    return false;
  close_diagnostic(d, shown);
  return true;
}
