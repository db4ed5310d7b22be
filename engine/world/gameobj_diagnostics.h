#pragma once
// The diagnostics in the output of the module's build: the lines that say why it
// failed, gathered one diagnostic at a time. A diagnostic is an error (the compiler's
// "error:", the linker's reason, CMake's "CMake Error", any other line that names an
// error outside the compiler's quoted source and its warnings), with the chain of
// context before it ("In file included from", "In function", "In instantiation of",
// "required from ...") and what goes on with it (the quoted source, its caret, notes).
// Warnings are not diagnostics here: whether the build failed is its exit status's to
// say, never a word in a line.
#include <string>
#include <vector>

struct BuildDiagnostics {
  std::string moduleDir;              // the module's source folder as the system resolves it, ending in '/'
  std::vector<std::string> context;   // lines that say where the next diagnostic lies
  std::vector<std::string> lines;     // the open diagnostic: its chain, its error, what follows
  int errorAt = -1;                   // the error's index in `lines`; -1 while none is open
};

// The most lines one diagnostic shows: its chain and its error line always, then what
// follows up to this count (the first notes of a long list of candidates).
constexpr int DIAGNOSTIC_LINES = 16;

// The lines a diagnostic shows, in order, and how many of its lines it leaves out.
struct ShownDiagnostic {
  std::vector<std::string> lines;
  int dropped = 0;
};

// Takes one line of the build's output (`rest_of_line`: the rest of a line too long to
// be taken whole, which goes where the line's start went); true when it ended the open
// diagnostic, which is then in `shown`: the first line of the chain that names a place
// in the module's own sources first (where the developer's code asked for a failing
// template), then the others in the build's order.
bool read_diagnostic_line(BuildDiagnostics& d, const char* line, bool rest_of_line, ShownDiagnostic& shown);
// The output ended: true when a diagnostic was open, which is then in `shown`.
bool end_diagnostics(BuildDiagnostics& d, ShownDiagnostic& shown);
