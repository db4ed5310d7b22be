// Prints a profiler dump file, or a live profiler stream, as a per-block table.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/profiler/prof_format.h"
#include "tools/common/arg_checks.h"

namespace {

// Prints profiler data as a block table, either from a dump file read whole or from a live TCP
// stream. main checks the arguments and picks one path. print_live resolves [HOST:]PORT, connects,
// and feeds each received chunk to a RecordReader that fills one ProfileData. It prints the table
// once when the snapshot is done, again whenever the frame count has grown by at least 100 since
// the last print, and a last time when the stream ends or the frame limit is reached.
constexpr const char* TOOL = "prof_reader";
// Upper bound of --frames, also printed by usage.
constexpr uint64_t MAX_FRAMES = 2147483647;

int usage() {
  fprintf(stderr,
          "usage: prof_reader FILE\n"
          "       prof_reader --live [HOST:]PORT [--frames N]\n"
          "PORT is 1 to 65535, N (frames to read before the table) 1 to %llu\n",
          (unsigned long long)MAX_FRAMES);
  return BAD_ARGUMENT;
}

// Names the offending argument, then prints usage and returns BAD_ARGUMENT like any other argument
// error.
int refuse(const char* name, const char* what) {
  fprintf(stderr, "%s: %s: %s\n", TOOL, name, what);
  return usage();
}

int print_file(const char* path) {
  profiler::ProfileData data;
  std::string error;
  if (!profiler::read_dump_file(path, data, error)) {
    fprintf(stderr, "prof_reader: %s: %s\n", path, error.c_str());
    return 1;
  }
  fputs(profiler::format_block_table(data).c_str(), stdout);
  return 0;
}

// "[HOST:]PORT" split, the port checked whole.
bool address_arg(const std::string& where, std::string& host, std::string& port) {
  host = "127.0.0.1";
  port = where;
  size_t colon = where.rfind(':');
  if (colon != std::string::npos) {
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
  }
  uint64_t number = 0;
  if (host.empty()) {
    fprintf(stderr, "%s: --live: no host before ':' in '%s'\n", TOOL, where.c_str());
    return false;
  }
  // The parsed number is discarded; the port stays a string for getaddrinfo, and this only checks
  // that it is a whole number from 1 to 65535.
  return whole_number_arg(TOOL, "--live PORT", port.c_str(), 1, 65535, number);
}

int connect_to(const std::string& host, const std::string& port) {
  addrinfo hints{};
  // IPv4 only, and only the first address found is tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    return -1;
  int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // A failed socket() leaves fd at -1, which is returned unchanged.
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

int print_live(const std::string& where, uint64_t max_frames) {
  std::string host, port;
  if (!address_arg(where, host, port))
    return usage();
  int fd = connect_to(host, port);
  if (fd < 0) {
    fprintf(stderr, "prof_reader: can't connect to %s\n", where.c_str());
    return 1;
  }
  profiler::ProfileData data;
  profiler::RecordReader reader(data);
  bool snapshot_printed = false;
  uint32_t last_printed_frame = 0;
  uint8_t buf[65536];
  uint64_t received = 0;
  bool failed = false;
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n < 0) {
      fprintf(stderr, "prof_reader: %s: the stream failed: %s\n", where.c_str(), strerror(errno));
      failed = true;
      break;
    }
    if (n == 0)
      break;
    received += (uint64_t)n;
    // A malformed stream ends the program without printing the data read so far.
    if (!reader.feed(buf, (size_t)n)) {
      fprintf(stderr, "prof_reader: bad stream: %s\n", reader.error().c_str());
      close(fd);
      return 1;
    }
    if (data.snapshot_done && !snapshot_printed) {
      printf("== recorded before connecting\n%s", profiler::format_block_table(data).c_str());
      snapshot_printed = true;
    }
    // Checked before the periodic print: with --frames 250, tables appear after 100 and 200
    // frames, then the loop stops once at least 250 are counted and only the total follows.
    if (max_frames > 0 && data.frames >= max_frames)
      break;
    if (data.frames >= last_printed_frame + 100) {
      last_printed_frame = data.frames;
      printf("== after %u frames\n%s", data.frames, profiler::format_block_table(data).c_str());
      fflush(stdout);
    }
  }
  close(fd);
  // A game that refuses a client (it serves 8 at once) closes the connection at once:
  // that is no idle game, whose stream starts with the blocks recorded so far.
  if (received == 0) {
    // A failed recv has already printed its own error.
    if (!failed)
      fprintf(stderr, "prof_reader: %s closed the connection without sending anything (refused: too many clients?)\n",
              where.c_str());
    return 1;
  }
  // What came before a failed stream is printed as well; the failure is the exit code.
  printf("== total after %u frames\n%s", data.frames, profiler::format_block_table(data).c_str());
  return failed ? 1 : 0;
}

}  // namespace

// Either FILE, or --live with its address and --frames, each once; anything else is
// named and refused.
int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* live = nullptr;
  const char* frames_text = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    bool is_live = strcmp(a, "--live") == 0, is_frames = strcmp(a, "--frames") == 0;
    if (is_live || is_frames) {
      if (i + 1 >= argc)
        return refuse(a, "needs a value");
      // A reference to whichever pointer the option fills, so both options share the duplicate
      // check and the assignment.
      const char*& value = is_live ? live : frames_text;
      if (value)
        return refuse(a, "given twice");
      value = argv[++i];
    } else if (a[0] == '-') {
      return refuse(a, "unknown argument");
    } else if (file || live) {
      return refuse(a, "unexpected argument");
    } else {
      file = a;
    }
  }
  if (file && live)
    return refuse(file, "unexpected argument with --live");
  if (frames_text && !live)
    return refuse("--frames", "only with --live");
  if (file)
    return regular_file_arg(TOOL, "FILE", file) ? print_file(file) : usage();
  if (!live)
    return usage();
  // Zero is never a valid --frames value, so it can mean no limit in print_live.
  uint64_t frames = 0;  // none: read until the game closes the stream
  if (frames_text && !whole_number_arg(TOOL, "--frames", frames_text, 1, MAX_FRAMES, frames))
    return usage();
  return print_live(live, frames);
}
