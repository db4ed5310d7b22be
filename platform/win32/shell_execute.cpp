#include "platform/win32/shell_execute.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

extern char** environ;

// Appends `text` to `out` in single quotes, so the shell takes it as one word.
static void append_quoted(std::string& out, const char* text) {
  out += '\'';
  for (const char* p = text; *p; p++) {
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  }
  out += '\'';
}

bool shell_execute(const char* operation, const char* file, const char* parameters, const char* directory) {
  // "open" (or no operation) hands the file to the desktop's opener; any other
  // operation runs the file itself with the parameters. Paths of any length the
  // system accepts are passed whole.
  if (!file || !file[0])
    return false;
  std::string command;
  if (directory && directory[0]) {
    command += "cd ";
    append_quoted(command, directory);
    command += " && ";
  }
  bool open = !operation || !strcmp(operation, "open");
  if (open)
    command += "exec xdg-open ";
  append_quoted(command, file);
  if (!open && parameters) {
    command += " ";
    command += parameters;
  }
  // The action runs in the background of a shell that exits at once, so it
  // neither blocks the caller nor is left as a zombie.
  std::string background = "( " + command + " ) </dev/null >/dev/null 2>&1 &";
  const char* argv[] = {"/bin/sh", "-c", background.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, (char* const*)argv, environ) != 0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
