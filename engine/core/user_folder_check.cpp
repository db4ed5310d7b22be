#include "engine/core/user_folder_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/file_replace.h"
#include "engine/core/utils.h"
#include "platform/win32/user_folder.h"

namespace {

PathString stand_in;
bool no_folder = false;
char note[4 * PATH_MAX] = "";

// The longest name the game makes in its folder: a shader cache entry's ("cache/..."; a
// file's name the game writes is at most 259 bytes) under its temporary name.
const int longest_name = 259 + longest_temporary_suffix;

// Every name the game makes in `folder` (a path with its trailing '/') fits the longest
// path the system accepts; else errno says so.
bool names_fit(const PathString& folder) {
  if (folder.len() + longest_name <= PATH_MAX - 1)
    return true;
  errno = ENAMETOOLONG;
  return false;
}

bool writable_folder(const PathString& path) {
  return names_fit(path) && create_directories(path) && access(path, W_OK | X_OK) == 0;
}

// The stand-in lies in a folder every user writes to: it must be a folder of our own
// that no one else may enter, not another user's nor a link planted in its place. It
// is opened without following a link; a folder of ours that others may enter is
// closed to them before anything is written into it. Null when it can be used, else
// why not.
const char* private_folder_problem(const char* path) {
  PathString folder(path);
  int l = folder.len();
  while (l > 1 && folder.str[l - 1] == '/')
    folder.str[--l] = 0;
  mkdir(folder, 0700);
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat st;
    if (lstat(folder, &st) == 0 && S_ISLNK(st.st_mode))
      return "a symbolic link, not a folder";
    return strerror(error);
  }
  struct stat st;
  const char* problem = nullptr;
  if (fstat(fd, &st) != 0)
    problem = strerror(errno);
  else if (st.st_uid != geteuid())
    problem = "owned by another user";
  else if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0)
    problem = "others may enter it and it can't be closed to them";
  close(fd);
  if (!problem && access(folder, W_OK | X_OK) != 0)
    problem = strerror(errno);
  return problem;
}

// How the announcement names the per-user folder and why it can't be used: `folder`
// is its path, empty when there is none to name (no home folder, or a data root
// longer than any path of the system).
void describe_user_folder(const PathString& folder, int error, char* what, int size) {
  if (!folder.isEmpty()) {
    snprintf(what, (size_t)size, "The per-user folder '%s' can't be written (%s)", folder.c_str(), strerror(error));
    return;
  }
  char root[PATH_MAX];
  if (!get_user_data_root(root, sizeof(root)) && errno == ENAMETOOLONG) {
    const char* xdg = getenv("XDG_DATA_HOME");
    snprintf(what, (size_t)size, "The per-user folder in '%s' can't be written (%s)",
             xdg && xdg[0] == '/' ? xdg : getenv("HOME"), strerror(ENAMETOOLONG));
    return;
  }
  snprintf(what, (size_t)size, "There is no per-user folder (no home folder: HOME and XDG_DATA_HOME are unset and the "
                               "user database names none)");
}

}  // namespace

bool check_user_folder() {
  stand_in.assign("");
  no_folder = false;
  note[0] = 0;
  PathString folder = get_appdata_folder_path("");
  if (!folder.isEmpty() && writable_folder(folder))
    return true;
  static char what[2 * PATH_MAX + 200];
  describe_user_folder(folder, errno, what, sizeof(what));

  char temp_root[PATH_MAX];
  PathString candidate;
  const char* problem = strerror(ENAMETOOLONG);
  if (get_temp_root(temp_root, sizeof(temp_root))) {
    candidate.format("%s%s-%u/", temp_root, product_name, (unsigned)geteuid());
    problem = names_fit(candidate) ? private_folder_problem(candidate) : strerror(ENAMETOOLONG);
  }
  bool usable = !problem;
  if (usable) {
    stand_in.assign(candidate);
    snprintf(note, sizeof(note), "%s: the log, settings and cache are kept in '%s'", what, stand_in.c_str());
  } else {
    // Without a per-user folder there is nowhere to write: never the current folder; nor
    // in one whose files can't be named (some would be made, others not).
    no_folder = folder.isEmpty() || !names_fit(folder);
    snprintf(note, sizeof(note), "%s, nor '%s' in its place (%s): no log file, settings or cache are kept", what,
             candidate.c_str(), problem);
  }
  fprintf(stderr, "%s\n", note);
  fflush(stderr);
  return usable;
}

const char* chosen_user_folder() {
  if (!stand_in.isEmpty())
    return stand_in.c_str();
  return no_folder ? "" : nullptr;
}

const char* user_folder_note() { return note[0] ? note : nullptr; }
