// Clocks and paths: the monotonic clock, file times, the per-user folder, real and
// absolute paths, folder creation.
#include "engine/core/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <physfs.h>

#include "engine/core/fatal.h"
#include "engine/core/user_folder_check.h"
#include "platform/debug/monotonic_clock.h"
#include "platform/win32/user_folder.h"

char app_path[PATH_MAX] = "";
const char* const product_name = "TORVANE";

// ---- Clock -----------------------------------------------------------------
// Ticks are nanoseconds of CLOCK_MONOTONIC. The start reading is taken when the
// program loads, so log stamps are sane even before init_time runs.

namespace {

const int64_t ticks_per_sec = 1000000000;

int64_t read_clock() { return monotonic_ns(); }

int64_t clock_frequency = ticks_per_sec;
double clock_reciprocal = 1.0 / ticks_per_sec;
int64_t clock_start = read_clock();

// ticks * scale / frequency without overflowing the product.
int64_t scale_ticks(int64_t ticks, int64_t scale, int64_t divisor) {
  return (int64_t)((__int128)ticks * scale / divisor);
}

}  // namespace

void init_time() {
  clock_frequency = ticks_per_sec;
  clock_reciprocal = 1.0 / (double)clock_frequency;
  clock_start = read_clock();
}

int64_t get_ref_time() {
  return read_clock();
}

int64_t get_time_since_start() {
  return read_clock() - clock_start;
}

int64_t time_ticks_per_sec() {
  return clock_frequency;
}

float get_time_sec(int64_t ticks) {
  return (float)((double)ticks * clock_reciprocal);
}

int get_time_msec(int64_t ticks) {
  return (int)scale_ticks(ticks, 1000, clock_frequency);
}

int64_t get_time_usec(int64_t ticks) {
  return scale_ticks(ticks, 1000000, clock_frequency);
}

int64_t msec_to_ticks(int msec) {
  return scale_ticks(msec, clock_frequency, 1000);
}

// ---- Paths -----------------------------------------------------------------

FileStamp get_file_stamp(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0)
    return FileStamp();
  return {(int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec, (int64_t)st.st_size};
}

// Joins up to three texts into a path. The per-user root is shorter than PATH_MAX
// and the names joined to it are short, so the join fits; a join that did not would
// be cut to just over PATH_MAX characters, which the system refuses by name rather
// than take as another file's path.
static PathString join_path(const char* a, const char* b = "", const char* c = "") {
  PathString joined;
  int n = snprintf(joined.str, sizeof(joined.str), "%s%s%s", a, b ? b : "", c ? c : "");
  if (n >= PATH_MAX + 1)
    joined.str[PATH_MAX + 1] = 0;
  return joined;
}

PathString get_appdata_path() {
  // The desktop's per-user data root; a root no path of the system can hold is none.
  char root[PATH_MAX];
  if (get_user_data_root(root, sizeof(root)))
    return join_path(root);
  return PathString();
}

PathString get_appdata_path(const char* sub) {
  PathString root = get_appdata_path();
  return root.isEmpty() ? root : join_path(root, sub);
}

PathString get_appdata_folder_path(const char* sub) {
  if (const char* folder = chosen_user_folder())
    return folder[0] ? join_path(folder, sub) : PathString();
  PathString root = get_appdata_path();
  return root.isEmpty() ? root : join_path(root, product_name, join_path("/", sub));
}

PathString get_real_path(const char* vfs_path) {
  PathString path;
  const char* dir = vfs_path ? PHYSFS_getRealDir(vfs_path) : nullptr;
  if (!dir)
    return path;
  const char* sep = PHYSFS_getDirSeparator();
  ASSERT(sep[0] && !sep[1]);
  size_t dir_len = strlen(dir), path_len = strlen(vfs_path);
  if (dir_len + path_len >= sizeof(path.str))
    return path;
  memcpy(path.str, dir, dir_len);
  for (size_t i = 0; i < path_len; i++)
    path.str[dir_len + i] = vfs_path[i] == '/' ? sep[0] : vfs_path[i];
  path.str[dir_len + path_len] = 0;
  return path;
}

PathString get_write_path(const char* vfs_path) {
  const char* dir = PHYSFS_isInit() ? PHYSFS_getWriteDir() : nullptr;
  if (!dir || !dir[0])
    return PathString();
  size_t l = strlen(dir);
  return join_path(dir, dir[l - 1] == '/' ? "" : "/", vfs_path);
}

// Makes `path` absolute and resolves "." and ".." by text alone (the file need
// not exist). Backslashes count as separators. False when the result is longer than
// any path the system accepts.
static bool full_path(const char* path, PathString& out) {
  PathString joined;
  if (path[0] == '/' || path[0] == '\\') {
    joined = join_path(path);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
      return false;
    joined = join_path(cwd, "/", path);
  }
  if (joined.len() >= PATH_MAX)
    return false;
  char result[PATH_MAX + 1];
  int len = 0;
  const char* p = joined.c_str();
  while (*p) {
    while (*p == '/' || *p == '\\')
      p++;
    const char* start = p;
    while (*p && *p != '/' && *p != '\\')
      p++;
    int seg = (int)(p - start);
    if (seg == 0 || (seg == 1 && start[0] == '.'))
      continue;
    if (seg == 2 && start[0] == '.' && start[1] == '.') {
      while (len > 0 && result[len - 1] != '/')
        len--;
      if (len > 0)
        len--;
      continue;
    }
    result[len++] = '/';
    memcpy(result + len, start, (size_t)seg);
    len += seg;
  }
  // Keep a trailing separator: folder paths end with one.
  int in_len = joined.len();
  if (len == 0 || (in_len && (joined.c_str()[in_len - 1] == '/' || joined.c_str()[in_len - 1] == '\\')))
    result[len++] = '/';
  if (len >= PATH_MAX)
    return false;
  out.assign(result, len);
  return true;
}

PathString make_full_path(const char* path) {
  if (!path)
    return PathString(app_path);
  PathString result;
  bool absolute = path[0] == '/' || path[0] == '\\';
  if (!full_path(join_path(absolute ? "" : app_path, path), result))
    result.assign("");  // longer than any path: an empty result, never a cut-off path
  return result;
}

namespace {

// mkdir of one folder; the first real failure (an existing entry is none) is kept in
// *first_error: the steps after it fail only because of it.
void make_folder(const char* path, int* first_error) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST && *first_error == 0)
    *first_error = errno;
}

}  // namespace

bool create_directories(const char* path) {
  PathString whole;
  int n = snprintf(whole.str, sizeof(whole.str), "%s", path);
  if (n >= (int)sizeof(whole.str)) {
    errno = ENAMETOOLONG;
    return false;
  }
  char* buf = whole.str;
  int first_error = 0;
  for (char* p = buf + 1; *p; p++) {
    if (*p != '/')
      continue;
    *p = 0;
    make_folder(buf, &first_error);
    *p = '/';
  }
  make_folder(buf, &first_error);
  struct stat st;
  bool exists = stat(buf, &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return true;
  errno = first_error ? first_error : exists ? ENOTDIR : errno;
  return false;
}
