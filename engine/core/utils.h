#pragma once
// Clocks and paths: the program's folder, the per-user folder, absolute and real
// paths, file times, folder creation, and the high-resolution clock. The platform's
// own parts (the program's file, the per-user data root, libraries, shell execution,
// pipes, the main window, the GPU figure) are in platform/win32/.
#include <climits>
#include <cstdint>

#include "engine/core/strings.h"

// A path of the file system. It holds the longest path the system accepts (PATH_MAX
// bytes with the NUL) twice over, so that a path over the system's limit still reaches
// the system whole and is refused there by name (ENAMETOOLONG), never cut short.
using PathString = TempString<2 * PATH_MAX>;

// The program's folder with its trailing '/', filled at start-up by get_exe_path: any
// path the system accepts.
extern char app_path[PATH_MAX];
// The product folder name inside the per-user data folder.
extern const char* const product_name;

// Clock: ticks are nanoseconds of the monotonic clock.
void init_time();
int64_t get_ref_time();
int64_t get_time_since_start();
int64_t time_ticks_per_sec();
float get_time_sec(int64_t ticks);
int get_time_msec(int64_t ticks);
// Microseconds as 64 bits: a 32-bit count would overflow after 35 minutes.
int64_t get_time_usec(int64_t ticks);
int64_t msec_to_ticks(int msec);

// What tells one saved version of a file from the next: its modification time as the
// file system keeps it (nanoseconds since 1970) and its size; both -1 when unknown.
// Editors save in quick succession, often within one second.
struct FileStamp {
  int64_t timeNs = -1;
  int64_t size = -1;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a real file (of the file a symbolic link leads to).
FileStamp get_file_stamp(const char* path);

// The per-user data root ($XDG_DATA_HOME, else ~/.local/share of the home folder)
// with a trailing '/', optionally followed by `sub`; empty when there is no home
// folder or the root is longer than any path the system accepts.
PathString get_appdata_path();
PathString get_appdata_path(const char* sub);
// The per-user data folder of the game: <data root>TORVANE/<sub>, or the stand-in
// chosen by check_user_folder when that can't be written. Empty when there is
// neither: nothing is written then.
PathString get_appdata_folder_path(const char* sub);
// The real path of a virtual-file-system file; empty when not found.
PathString get_real_path(const char* vfs_path);
// The real path that `vfs_path` names in the virtual file system's write folder (the
// per-user folder); empty when there is none.
PathString get_write_path(const char* vfs_path);
// An absolute path: relative paths are joined to app_path; null gives app_path. Empty
// when the result is longer than any path the system accepts.
PathString make_full_path(const char* path);

// Creates a folder and any missing parents; true when it exists afterwards. On
// failure errno holds the reason of the step that failed (the first mkdir refused,
// or ENOTDIR for a file in the folder's place).
bool create_directories(const char* path);
