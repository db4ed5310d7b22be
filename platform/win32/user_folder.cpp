#include "platform/win32/user_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// HOME, else the home folder the user database gives the user; null when neither. A
// relative path names no folder of its own (it would lead into whatever folder the game
// was started from): it counts as none.
const char* home_folder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/')
    return home;
  const passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : nullptr;
}

bool format_whole(char* out, int size, const char* fmt, const char* text) {
  int n = snprintf(out, (size_t)size, fmt, text);
  if (n < 0 || n >= size) {
    out[0] = 0;
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace

bool get_user_data_root(char* out, int size) {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/')
    return format_whole(out, size, "%s/", xdg);
  if (const char* home = home_folder())
    return format_whole(out, size, "%s/.local/share/", home);
  out[0] = 0;
  errno = ENOENT;
  return false;
}

bool get_temp_root(char* out, int size) {
  const char* tmp = getenv("TMPDIR");
  return format_whole(out, size, "%s/", tmp && tmp[0] == '/' ? tmp : "/tmp");
}
