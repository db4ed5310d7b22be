// The engine's headers the module is compiled against: what its sources include from
// the project outside their own folder (engine/world/gameobj_api.h and what it includes
// in turn). They are listed and watched with the module's sources; a module built on
// headers newer than the running program was built on a contract the program does
// not keep (a virtual added to BaseObject, say), so it is never swapped in.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/core/error_message.h"
#include "engine/core/log.h"
#include "engine/core/watch.h"
#include "engine/world/gameobj_host.h"

namespace {

// The project holding the module's source folder: the folder above it, found through
// links (the build's "gameobj" beside bin/ is a link into the project). Ends in '/';
// empty when the source folder cannot be resolved.
std::string project_root() {
  PathString dir = make_full_path(gameobj_source_dir);
  char real[PATH_MAX];
  if (!dir.str[0] || !realpath(dir.str, real))
    return std::string();
  std::string root = real;
  size_t slash = root.find_last_of('/');
  return slash == std::string::npos ? std::string() : root.substr(0, slash + 1);
}

bool is_engine_header(const GameObjSourceFile& f, const std::string& source_dir) {
  char real[PATH_MAX];
  if (!realpath(f.path.c_str(), real))
    return false;
  return source_dir.empty() || strncmp(real, source_dir.c_str(), source_dir.size()) != 0;
}

// The start of the running program's image: the file it was loaded from, as it was then.
int64_t program_time() {
  static int64_t time = get_file_stamp("/proc/self/exe").timeNs;
  return time;
}

}  // namespace

std::string gameobj_real_source_dir() {
  PathString dir = make_full_path(gameobj_source_dir);
  char real[PATH_MAX];
  return dir.str[0] && realpath(dir.str, real) ? std::string(real) + "/" : std::string();
}

bool parse_include_line(const char* line, char* name, int size) {
  const char* p = line;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p++ != '#')
    return false;
  while (*p == ' ' || *p == '\t')
    p++;
  if (strncmp(p, "include", 7) != 0)
    return false;
  p += 7;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p++ != '"')
    return false;  // <...> names the system's or a library's headers
  const char* end = strchr(p, '"');
  if (!end || end == p || end - p >= size)
    return false;
  memcpy(name, p, end - p);
  name[end - p] = 0;
  return true;
}

void add_gameobj_include(const char* include) {
  std::string root = project_root();
  if (root.empty())
    return;
  std::string path = root + include;
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real))
    return;  // not the project's: the compiler found it elsewhere
  std::string source_dir = gameobj_real_source_dir();
  if (!source_dir.empty() && strncmp(real, source_dir.c_str(), source_dir.size()) == 0)
    return;  // the module's own, listed through its import lines
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  watch_real_dir(folder.c_str());
  add_gameobj_source_file(path.c_str());
}

const char* gameobj_engine_header_newer_than_program() {
  int64_t built = program_time();
  if (built < 0)
    return nullptr;
  std::string source_dir = gameobj_real_source_dir();
  std::string root = project_root();
  for (const GameObjSourceFile& f : gameobj_source_files) {
    if (get_file_stamp(f.path.c_str()).timeNs <= built || !is_engine_header(f, source_dir))
      continue;
    const char* path = f.path.c_str();
    return strncmp(path, root.c_str(), root.size()) == 0 ? path + root.size() : path;
  }
  return nullptr;
}

bool report_program_older_than_engine_headers() {
  const char* header = gameobj_engine_header_newer_than_program();
  if (!header)
    return false;
  TempString<PATH_MAX + 100> msg;
  msg.format("%s is newer than the program: the program must be rebuilt (./run does it)", header);
  debug("!!! %s", msg.str);
  // With the rebuild's errors: the next rebuild starts them afresh.
  append_source_error("gameobj rebuild", msg.str, -1);
  return true;
}
