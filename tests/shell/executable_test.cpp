// The real executable, headless: it starts in order, runs its loop (seen through the
// profiler dump), quits on SIGTERM or SIGINT as if the window were closed, shuts down
// in order and exits with code 0.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "libs/profiler/prof_format.h"
#include "tests/support/file_kind.h"
#include "tests/support/file_text.h"
#include "tests/support/game_process.h"
#include "tests/support/test_env.h"

namespace {

struct GameRun {
  std::string output;
  int exit_code = -1;
  bool exited = false;
};

// The game in its loop: the module loads the interface's fonts as it draws the first
// frame.
const char* const first_frame_drawn = "loaded DDS texture 'fonts/icons.png.dds'";

// Starts the game with its own per-user folder; once `marker` was printed (or the
// game ended, or a minute passed) runs `while_running`, which may wait for what it
// needs of the game, sends the signal and collects the rest.
GameRun run_game(const std::vector<std::string>& args, const std::string& data_home, const char* marker, int sig,
                 const char* display = nullptr, int signal_count = 1,
                 const std::function<void(GameProcess&)>& while_running = nullptr, const std::string& game_dir = "") {
  GameRun run;
  // Games started with -profile all listen on the one profiler port: such runs take
  // turns, so a client always talks to the game of its own test.
  std::optional<test_env::ProfilerPortLock> port_lock;
  if (std::find(args.begin(), args.end(), "-profile") != args.end())
    port_lock.emplace();
  GameProcess game({args, data_home, game_dir, display ? display : "", {}});
  if (game.waitForOutput(marker, 60000) != std::string::npos && while_running)
    while_running(game);
  for (int i = 0; i < signal_count; i++)
    game.signal(sig);
  int code = game.waitForExit(60000);
  if (code == -1000) {
    game.signal(SIGKILL);
    code = game.waitForExit(10000);
  }
  run.output = game.output();
  run.exited = code >= 0;
  run.exit_code = code;
  return run;
}

// The lines must appear in this order (other lines may come between them).
void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: \"" << line << "\"\n" << text;
    at = found + line.size();
  }
}

std::string fresh_home(const char* name) {
  std::string dir = test_env::data_home() + "/" + name;
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  mkdir(dir.c_str(), 0755);
  return dir;
}

// Writes the user's settings.cfg in the per-user folder of `home`: the header the game
// writes, then `entries`. Its path; empty when it can't be written.
std::string write_user_settings(const std::string& home, const char* entries) {
  mkdir((home + "/TORVANE").c_str(), 0755);
  std::string path = home + "/TORVANE/settings.cfg";
  FILE* settings = fopen(path.c_str(), "wb");
  if (!settings)
    return std::string();
  fprintf(settings, "// Game settings\n_CONFIG_VERSION_=1\n\n%s", entries);
  fclose(settings);
  return path;
}

// How many blocks of the streamed profile bear `name`.
int blocks_named(const profiler::ProfileData& data, const std::string& name) {
  int n = 0;
  for (const auto& b : data.blocks)
    n += data.descriptors.at(b.descriptor).name == name;
  return n;
}

// A client of the game's live profiler: reads the stream into `data` until `enough`
// says it holds what is wanted; what went wrong otherwise.
std::string read_live_profile(profiler::ProfileData& data, const std::function<bool()>& enough) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(28077);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) {
    close(fd);
    return "can't connect";
  }
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  profiler::RecordReader reader(data);
  uint8_t buf[65536];
  std::string error;
  while (!enough()) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0 || !reader.feed(buf, (size_t)n)) {
      error = "stream ended: " + reader.error();
      break;
    }
  }
  close(fd);
  return error;
}

const std::vector<std::string> start_up_lines = {
    "Log started ", " in v0.20", "physfs base dir: ", "physfs write dir: ", "app path: '",
    "Error initializing Steam API", "total start-up time: ", "free video memory: "};

TEST(Executable, RunsHeadlessAndShutsDownInOrderOnSigterm) {
  std::string home = fresh_home("sigterm");
  // Quit once the live profiler has streamed the loop at work: a dozen update passes
  // and a few frames.
  std::string live_error;
  GameRun run = run_game({"-profile"}, home, "free video memory:", SIGTERM, nullptr, 1, [&](GameProcess&) {
    profiler::ProfileData live;
    live_error = read_live_profile(live, [&] { return blocks_named(live, "main loop") >= 12 && live.frames >= 5; });
  });
  EXPECT_EQ(live_error, "") << run.output;
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  expect_in_order(run.output, start_up_lines);
  // The scene started the audio, the module, the tiles and the first level; it closes
  // them again before the profiler dump.
  expect_in_order(run.output, {"Initializing SoLoud...", "SoLoud: null driver", "3d pixel scale: ",
                               "gameobj.so> base=", "loaded ", " tiles", "total start-up time: "});
  expect_in_order(run.output, {"free video memory: ", "closing...", "gameobj.so> base=", "closing SoLoud",
                               "dumping profiler data...", "dumped ", "closed scene", "closed Steam API",
                               "closed misc stuff", "freed all meshes", "freed all textures", "closed d3d",
                               "closed all systems"});
  EXPECT_EQ(run.output.find("FATAL"), std::string::npos) << run.output;

  // Start-up made the per-user folder and wrote to it: the log and the dump.
  std::string user_dir = home + "/TORVANE/";
  expect_in_order(run.output, {"physfs write dir: " + user_dir});
  std::string log = read_file_text(user_dir + "log.txt");
  expect_in_order(log, {"Log started ", "total start-up time: ", "closing...", "closed all systems"});

  // The dump shows the loop at work: update passes, render-loop passes and frames.
  std::string cmd = test_env::bin_dir() + "/prof_reader " + user_dir + "game.prof";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string table;
  char buf[512];
  while (fgets(buf, sizeof(buf), p))
    table += buf;
  EXPECT_EQ(pclose(p), 0) << table;
  auto count_of = [&](const char* name) -> long {
    size_t at = table.find(std::string(name) + " ");
    if (at == std::string::npos)
      return 0;
    char kind[16];
    long count = 0;
    sscanf(table.c_str() + at + strlen(name), " %15s %ld", kind, &count);
    return count;
  };
  EXPECT_GE(count_of("main loop"), 10) << "about 20 update passes a second\n" << table;
  EXPECT_GE(count_of("render loop"), count_of("main loop")) << table;
  EXPECT_GE(count_of("FRAME"), 5) << "frames were presented\n" << table;
  EXPECT_GE(count_of("processInput"), count_of("render loop")) << table;
  // The scene ran: started once, then a step per update and a frame per render.
  EXPECT_EQ(count_of("init_scene"), 1) << table;
  EXPECT_GE(count_of("start_scene_update"), count_of("main loop") - 1) << table;
  EXPECT_GE(count_of("render_scene"), count_of("FRAME")) << table;
}

// SIGINT (Ctrl+C) and SIGHUP (the terminal the game was started from closed) quit in
// order as SIGTERM does: the settings are saved and the exit code is 0.
TEST(Executable, SigintAndSighupQuitLikeClosingTheWindow) {
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string home = fresh_home("sigint");
    GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, sig);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    expect_in_order(run.output,
                    {"total start-up time: ", "closing...", "closed scene", "closed d3d", "closed all systems"});
    EXPECT_EQ(run.output.find("dumping profiler data"), std::string::npos) << "no profiling without -profile";
    EXPECT_FALSE(read_file_text(home + "/TORVANE/settings.cfg").empty()) << run.output;
  }
}

// An X display number that no server has: neither its socket nor its lock file exists.
std::string display_without_server() {
  struct stat st;
  for (int n = 97;; n++) {
    std::string number = std::to_string(n);
    if (stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0 && stat(("/tmp/.X" + number + "-lock").c_str(), &st) != 0)
      return ":" + number;
  }
}

// A display is named but can't be opened: start-up stops with a fatal error naming it
// and SDL's reason, whether SDL chooses its video driver (it would fall back to one that
// shows nothing and the game would run on unseen) or is told to use the display's own.
// The orderly shut-down still runs, against whatever was started.
TEST(Executable, UnreachableDisplayIsFatalWithExitCode100) {
  std::string x_display = display_without_server();
  std::string x_error = "can't open the display '" + x_display + "' (x11 not available)";
  struct Case {
    const char* name;
    std::string display;  // an X display; empty: none
    std::vector<std::string> env;
    std::string error;
  } cases[] = {
      {"X, SDL's choice of driver", x_display, {"SDL_VIDEODRIVER="}, x_error},
      {"X, its own driver", x_display, {"SDL_VIDEODRIVER=x11"}, x_error},
      // What SDL's Wayland client keeps is no engine leak.
      {"Wayland",
       "",
       {"TORVANE_HEADLESS=", "WAYLAND_DISPLAY=torvane-no-compositor", "SDL_VIDEODRIVER=",
        "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1"},
       "can't open the display 'torvane-no-compositor' (wayland not available)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("nodisplay");
    GameProcess game({{"-win"}, home, "", c.display, c.env});
    int code = game.waitForExit(60000);
    std::string output = game.output();
    EXPECT_EQ(code, 100) << output;
    EXPECT_NE(output.find("| ERROR: " + c.error + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("TORVANE! 0.20 - FATAL ERROR: " + c.error + "\n"), std::string::npos) << output;
    expect_in_order(output, {c.error, "closing...", "closed scene", "closed Steam API", "closed d3d", "closed all systems"});
  }
}

TEST(Executable, QuickQuitStillWritesTheSettings) {
  // Quitting before the first once-a-second flush: the shut-down writes the
  // settings file.
  std::string home = fresh_home("quickquit");
  GameRun run = run_game({"-win", "-360"}, home, "free video memory:", SIGTERM);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(read_file_text(home + "/TORVANE/settings.cfg").empty()) << run.output;
}

TEST(Executable, RepeatedSignalIsOneOrderlyQuit) {
  // A signal sent to the process and to its group arrives twice at once.
  std::string home = fresh_home("twice");
  GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, SIGTERM, nullptr, 2);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  expect_in_order(run.output, {"closing...", "closed all systems"});
}

TEST(Executable, ProfilerClientReceivesTheLoopLive) {
  std::string home = fresh_home("live");
  profiler::ProfileData data;
  std::string error;
  auto client = [&](GameProcess&) { error = read_live_profile(data, [&] { return data.frames >= 50; }); };
  GameRun run = run_game({"-win", "-360", "-profile"}, home, "free video memory:", SIGTERM, nullptr, 1, client);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(error, "") << run.output;
  EXPECT_TRUE(data.snapshot_done);
  EXPECT_GE(data.frames, 50u);
  int frames = blocks_named(data, "FRAME");
  EXPECT_GE(frames, 50);
  EXPECT_GE(blocks_named(data, "render loop"), frames);
  ASSERT_FALSE(data.threads.empty());
  EXPECT_EQ(data.threads.begin()->second.name, "Main");
}

std::string data_folder() {
  return test_env::from_env_or("TORVANE_SOURCE_DIR", test_env::build_dir() + "/../..") + "/data";
}

// Every entry at the top of data/.
std::vector<std::string> data_entries() {
  std::vector<std::string> names;
  DIR* d = opendir(data_folder().c_str());
  EXPECT_TRUE(d) << data_folder();
  while (dirent* e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  if (d)
    closedir(d);
  return names;
}

// A game folder of its own: the executable and the module copied, every entry of data/
// linked except `copied`, which are copied so that the test may edit them.
std::string make_game_folder(const std::string& dir, const std::vector<std::string>& copied) {
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + test_env::bin_dir() + "/torvane' '" +
                    test_env::bin_dir() + "/gameobj.so' '" + dir + "/'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  std::string data = data_folder();
  for (const std::string& name : data_entries()) {
    bool copy = std::find(copied.begin(), copied.end(), name) != copied.end();
    std::string link = copy ? "cp -r '" + data + "/" + name + "' '" + dir + "/'"
                            : "ln -s '" + data + "/" + name + "' '" + dir + "/" + name + "'";
    EXPECT_EQ(system(link.c_str()), 0) << link;
  }
  return dir;
}

// A new folder of the test's own in /tmp, which every user may enter and which the
// folder of the build need not be (a clone in a home folder closed to others).
std::string folder_every_user_reaches(const char* name) {
  std::string dir = std::string("/tmp/torvane-") + name + "-XXXXXX";
  if (!mkdtemp(dir.data()) || chmod(dir.c_str(), 0755) != 0) {
    ADD_FAILURE() << "can't make " << dir << ": " << strerror(errno);
    return std::string();
  }
  return dir;
}

void append_line(const std::string& path, const std::string& line) {
  FILE* f = fopen(path.c_str(), "ab");
  ASSERT_TRUE(f) << path;
  fputs(line.c_str(), f);
  fclose(f);
}

TEST(Executable, ReloadsAChangedScriptAndShaderWhileRunning) {
  std::string home = fresh_home("reload");
  ASSERT_FALSE(write_user_settings(home, "devkeys=1\n").empty());
  std::string game = make_game_folder(home + "/game", {"script", "sprite.sh"});

  GameRun run = run_game({"-win", "-360"}, home, "free video memory:", SIGTERM, nullptr, 1,
                         [&](GameProcess& running) {
                           // The script first: the game calls the reloaded script's hook,
                           // which says so. The shader's reload follows on the same thread,
                           // once the hook has returned: the quit comes after both.
                           size_t mark = running.output().size();
                           append_line(game + "/script/main.nut", "\n// edited while the game runs\n");
                           auto from = [&](size_t at) { return at == std::string::npos ? mark : at; };
                           size_t reload = running.waitForOutput("--- reloading game script ---", 60000, mark);
                           size_t hook = running.waitForOutput("torvane: level", 60000, from(reload));
                           append_line(game + "/sprite.sh", "\n// edited while the game runs\n");
                           running.waitForOutput("reloaded shader 'sprite.sh'", 60000, from(hook));
                         },
                         game);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  size_t started = run.output.find("free video memory:");
  ASSERT_NE(started, std::string::npos);
  std::string after = run.output.substr(started);
  EXPECT_NE(after.find("--- reloading game script ---"), std::string::npos) << after;
  EXPECT_NE(after.find("reloaded shader 'sprite.sh'"), std::string::npos) << after;
  EXPECT_EQ(after.find("Error in game script"), std::string::npos) << after;
  EXPECT_EQ(after.find("FAILED"), std::string::npos) << after;
  std::string cmd = "rm -rf '" + game + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Executable, LongPerUserFolderPathStartsLogsThereAndQuits) {
  // More than 300 characters, in names no longer than the system allows one.
  std::string home = fresh_home("long_path") + "/" + std::string(200, 'a') + "/" + std::string(120, 'b');
  ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
  ASSERT_GT(home.size(), 300u);
  GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, SIGTERM);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("ASSERT"), std::string::npos) << run.output;
  std::string log = read_file_text(home + "/TORVANE/log.txt");
  expect_in_order(log, {"Log file path: " + home + "/TORVANE/log.txt", "total start-up time: ", "closed all systems"});
  EXPECT_FALSE(read_file_text(home + "/TORVANE/settings.cfg").empty());
  EXPECT_TRUE(exists(home + "/TORVANE/cache"));
}

// A folder under `base` whose path is `length` bytes long, in names no longer than the
// system allows one; made, with its parents.
std::string make_folder_of_length(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    size_t left = length - path.size();  // one of them for the '/'
    size_t name = left <= 201 ? left - 1 : (left - 201 < 2 ? 198 : 200);
    path += "/" + std::string(name, 'd');
  }
  EXPECT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0);
  return path;
}

// Every name the game makes in its per-user folder must fit the system's 4,095 bytes with
// the folder's path: the longest is a shader cache entry's (259 bytes at most) under its
// temporary name (26 more). A folder too long for it is one the game cannot write: the
// stand-in takes its place, said on standard error, or, when the stand-in's names do not
// fit either, nothing is kept (and nothing made in the long folder).
TEST(Executable, UserFolderTooLongForItsNamesIsSaidAndNotUsed) {
  const size_t longest_name = 259 + 26, system_limit = 4095;
  struct Case {
    const char* name;
    size_t folder_length;  // of $XDG_DATA_HOME/TORVANE
    size_t tmp_length;     // of $TMPDIR; 0 for a short one
    const char* used;      // "folder", "stand-in" or "none"
  } cases[] = {
      {"longest that fits", system_limit - 1 - longest_name, 0, "folder"},
      {"one byte longer", system_limit - longest_name, 0, "stand-in"},
      {"4,085 bytes", 4085, 0, "stand-in"},
      {"4,085 bytes, the stand-in too long as well", 4085, 3900, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("long_user_folder");
    std::string data_home = make_folder_of_length(home + "/x", c.folder_length - strlen("/TORVANE"));
    std::string folder = data_home + "/TORVANE/";
    std::string tmp = c.tmp_length ? make_folder_of_length(home + "/t", c.tmp_length) : home + "/tmp";
    mkdir(tmp.c_str(), 0755);
    std::string stand_in = tmp + "/TORVANE-" + std::to_string(geteuid()) + "/";
    std::string error_path = home + "/stderr";
    GameProcess run({{"-win", "-360"}, data_home, "", "", {"TMPDIR=" + tmp}, error_path});
    ASSERT_NE(run.waitForOutput("free video memory:", 60000), std::string::npos) << run.output();
    EXPECT_EQ(run.signalAndWait(SIGTERM, 60000), 0) << run.output() << "standard error:\n" << read_file_text(error_path);
    std::string errors = read_file_text(error_path);
    std::string unusable = "The per-user folder '" + folder + "' can't be written (" + strerror(ENAMETOOLONG) + ")";
    if (std::string(c.used) == "folder") {
      EXPECT_EQ(errors.find("The per-user folder"), std::string::npos) << errors;
      EXPECT_NE(read_file_text(folder + "log.txt").find("closed all systems"), std::string::npos) << run.output();
      EXPECT_FALSE(read_file_text(folder + "settings.cfg").empty());
    } else if (std::string(c.used) == "stand-in") {
      EXPECT_EQ(count_of(errors, unusable + ": the log, settings and cache are kept in '" + stand_in + "'\n"), 1u)
          << errors;
      EXPECT_NE(read_file_text(stand_in + "log.txt").find("closed all systems"), std::string::npos) << run.output();
      EXPECT_FALSE(read_file_text(stand_in + "settings.cfg").empty());
      EXPECT_FALSE(exists(folder)) << "nothing made in the folder the game cannot use";
    } else {
      EXPECT_EQ(count_of(errors, unusable + ", nor '" + stand_in + "' in its place (" + strerror(ENAMETOOLONG) +
                                     "): no log file, settings or cache are kept\n"),
                1u)
          << errors;
      EXPECT_FALSE(exists(folder)) << "nothing made in the folder the game cannot use";
      EXPECT_FALSE(exists(stand_in));
    }
  }
  std::string cmd = "rm -rf '" + test_env::data_home() + "/long_user_folder'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(Executable, UnwritableUserFolderMovesToAnnouncedStandIn) {
  // The per-user folder can't be made: its parent is a file, which stops root too.
  // The log, settings and shader cache go to a stand-in in the temporary folder,
  // announced once on standard error and once in the log; nothing is written
  // beside the executable.
  std::string home = fresh_home("unwritable");
  std::string blocker = home + "/file";
  FILE* f = fopen(blocker.c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  std::string game = make_game_folder(home + "/game", {});
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string folder;  // the per-user folder that can't be written
  } cases[] = {
      {"xdg", {}, blocker + "/data/TORVANE/"},
      {"home", {"XDG_DATA_HOME=", "HOME=" + blocker + "/home"}, blocker + "/home/.local/share/TORVANE/"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tmp = home + "/tmp-" + c.name;
    mkdir(tmp.c_str(), 0755);
    std::string stand_in = tmp + "/TORVANE-" + std::to_string(geteuid()) + "/";
    std::string error_path = home + "/stderr-" + c.name;
    c.env.push_back("TMPDIR=" + tmp);
    GameProcess run({{"-win", "-360"}, blocker + "/data", game, "", c.env, error_path});
    ASSERT_NE(run.waitForOutput("free video memory:", 60000), std::string::npos) << run.output();
    run.signal(SIGTERM);
    ASSERT_EQ(run.waitForExit(60000), 0) << run.output() << "standard error:\n" << read_file_text(error_path);

    std::string note = "The per-user folder '" + c.folder +
                       "' can't be written (Not a directory): the log, settings and cache are kept in '" + stand_in +
                       "'";
    std::string output = run.output(), errors = read_file_text(error_path), log = read_file_text(stand_in + "log.txt");
    EXPECT_EQ(count_of(errors, note), 1u) << errors;
    EXPECT_EQ(count_of(output, note), 0u) << output;
    EXPECT_EQ(count_of(log, note), 1u) << log;
    EXPECT_NE(log.find("Log file path: " + stand_in + "log.txt"), std::string::npos) << log;
    EXPECT_NE(output.find("physfs write dir: " + stand_in), std::string::npos) << output;
    EXPECT_FALSE(read_file_text(stand_in + "settings.cfg").empty());
    EXPECT_TRUE(exists(stand_in + "cache"));
    for (const char* name : {"cache", "settings.cfg", "log.txt", "shots"})
      EXPECT_FALSE(exists(game + "/" + name)) << name << " beside the executable";
  }
  std::string cmd = "rm -rf '" + home + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// A window size far beyond what the device or the display can take. Fullscreen, the
// size goes to the device as asked: a back buffer wider than 16384 cannot be made, and
// start-up stops with the device's fatal error (the half-made device is let go without a
// crash). Windowed, the client area is held to the display's usable area (headless: the
// 1920x1080 desktop, less the frame), so the game starts at once, and settings.cfg keeps
// the size as the user wrote it.
TEST(Executable, OversizedWindowSettingsGiveADeviceErrorOrAWindowOnTheDisplay) {
  struct Case {
    const char* name;
    const char* settings;
    bool fatal;
  } cases[] = {
      {"fullscreen 16385", "fullscreen=1\nscreen_wd=16385\nscreen_ht=100\n", true},
      {"windowed 16385", "fullscreen=0\nscreen_wd=16385\nscreen_ht=100\n", false},
      {"windowed 10000x10000", "fullscreen=0\nscreen_wd=10000\nscreen_ht=10000\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("oversized");
    std::string settings_path = write_user_settings(home, c.settings);
    ASSERT_FALSE(settings_path.empty());

    if (c.fatal) {
      GameProcess game({{}, home, "", "", {}});
      int code = game.waitForExit(60000);
      std::string output = game.output();
      EXPECT_EQ(code, 100) << output;
      EXPECT_NE(output.find("TORVANE! 0.20 - FATAL ERROR: Error initializing Direct3D9Ex\n"), std::string::npos)
          << output;
      EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
      expect_in_order(output, {"Error initializing Direct3D9Ex", "closing...", "closed d3d", "closed all systems"});
      continue;
    }
    GameRun run = run_game({}, home, "free video memory:", SIGTERM);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    int w = 0, h = 0;
    size_t at = run.output.find("init d3d ok (");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(sscanf(run.output.c_str() + at, "init d3d ok (%dx%d)", &w, &h), 2);
    EXPECT_GT(w, 1800) << "as wide as the display allows";
    EXPECT_LE(w, 1920);
    EXPECT_LE(h, 1080);
    std::string kept = read_file_text(settings_path);
    for (const char* line : {"screen_wd=", "screen_ht="}) {
      size_t from = std::string(c.settings).find(line);
      std::string written = std::string(c.settings).substr(from, std::string(c.settings).find('\n', from) - from);
      EXPECT_NE(kept.find(written + "\n"), std::string::npos) << kept;
    }
  }
}

TEST(Executable, WithoutHomeOrDataHomeTheHomeComesFromTheUserDatabase) {
  // Neither HOME nor XDG_DATA_HOME: the user database names the home folder, and
  // without one the stand-in takes the files; nothing is written beside the
  // executable. Other users are needed, so that no test writes into the home of the
  // user running the tests; they reach neither the build nor data/ wherever the
  // project lies, so the game and its data are copied to a folder they reach.
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can start the game as another user";
  std::string home = folder_every_user_reaches("no_home");
  ASSERT_FALSE(home.empty());
  std::string game = make_game_folder(home + "/game", data_entries());
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody) << "the user database has no 'nobody'";
  uid_t unlisted = 54321;
  while (getpwuid(unlisted))
    unlisted++;
  struct Case {
    const char* name;
    uid_t user;
    std::string note;  // how the per-user folder is announced
  } cases[] = {
      {"home from the user database", nobody->pw_uid,
       "The per-user folder '" + std::string(nobody->pw_dir) + "/.local/share/TORVANE/' can't be written ("},
      {"no home at all", unlisted, "There is no per-user folder (no home folder: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tmp = home + "/tmp-" + std::to_string(c.user);
    mkdir(tmp.c_str(), 01777);
    chmod(tmp.c_str(), 01777);
    std::string stand_in = tmp + "/TORVANE-" + std::to_string(c.user) + "/";
    std::string error_path = home + "/stderr-" + std::to_string(c.user);
    GameLaunch launch{{"-win", "-360"}, home, game, "", {"HOME", "XDG_DATA_HOME", "TMPDIR=" + tmp}, error_path};
    launch.user = c.user;
    GameProcess run(launch);
    ASSERT_NE(run.waitForOutput("free video memory:", 60000), std::string::npos) << run.output() << read_file_text(error_path);
    run.signal(SIGTERM);
    ASSERT_EQ(run.waitForExit(60000), 0) << run.output() << "standard error:\n" << read_file_text(error_path);
    std::string errors = read_file_text(error_path);
    EXPECT_NE(errors.find(c.note), std::string::npos) << errors;
    EXPECT_NE(errors.find("the log, settings and cache are kept in '" + stand_in + "'"), std::string::npos) << errors;
    EXPECT_NE(read_file_text(stand_in + "log.txt").find("closed all systems"), std::string::npos);
    EXPECT_FALSE(read_file_text(stand_in + "settings.cfg").empty());
    for (const char* name : {"TORVANE", "cache", "settings.cfg", "log.txt", "shots"})
      EXPECT_FALSE(exists(game + "/" + name)) << name << " beside the executable";
  }
  std::string cmd = "rm -rf '" + home + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(Executable, FifoInPlaceOfAFileItReadsIsSkipped) {
  // Opening a FIFO for reading waits for a writer that never comes: start-up must go
  // on past it, say so in the log and leave the settings' FIFO alone; a cache entry
  // is made anew.
  struct Case {
    const char* name;
    const char* file;     // in the per-user folder
    std::string line;     // in the log
    bool kept;            // still a FIFO after the run
  } cases[] = {
      {"settings", "settings.cfg", "settings: can't read '@settings.cfg' (not a regular file); it will not be overwritten",
       true},
      {"shader cache", "cache/font.sh.cache", "skipped '@cache/font.sh.cache': not a regular file", false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("fifo");
    std::string folder = home + "/TORVANE/";
    ASSERT_EQ(system(("mkdir -p '" + folder + "cache'").c_str()), 0);
    std::string fifo = folder + c.file;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << strerror(errno);
    GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, SIGTERM);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::string line = c.line.replace(c.line.find('@'), 1, folder);
    EXPECT_NE(read_file_text(folder + "log.txt").find(line), std::string::npos) << run.output;
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    if (c.kept)
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    else
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size > 0) << "the cache entry was made anew";
  }
}

// In developer mode a module older than its sources is rebuilt before the game starts
// it; a quit signal while that build runs (here one that waits for good) stops it, and
// the game quits in order with the module it had.
TEST(Executable, QuitSignalStopsTheStartUpBuildOfAStaleModule) {
  std::string home = fresh_home("stale_module_quit");
  ASSERT_FALSE(write_user_settings(home, "devkeys=1\n").empty());
  std::string game = make_game_folder(home + "/game", {});
  // The module's sources, "../gameobj/" seen from the game's folder, saved after it.
  std::string sources = home + "/gameobj/";
  ASSERT_EQ(mkdir(sources.c_str(), 0755), 0);
  append_line(sources + "main.ls", "import unit\n");
  append_line(sources + "unit.cpp", "int unit;\n");
  ASSERT_EQ(mkfifo((sources + "gate").c_str(), 0600), 0);
  append_line(sources + "rebuild_dll.sh", "#!/bin/sh\necho building\nread line < '" + sources + "gate'\n");
  GameProcess run({{"-win", "-360"}, home, game, "", {}});
  ASSERT_NE(run.waitForOutput("gameobj rebuild: building", 60000), std::string::npos) << run.output();
  EXPECT_EQ(run.signalAndWait(SIGTERM, 60000), 0) << run.output();
  std::string output = run.output();
  expect_in_order(output, {"=== gameobj.so is older than ", ": rebuilding it", "=== gameobj rebuild stopped",
                           "closing...", "closed all systems"});
  std::string cmd = "rm -rf '" + game + "' '" + sources + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// A script in an endless loop, at start-up or while the game runs: SIGTERM stops it
// with a script error, and the game quits in order (the settings written) rather than
// being ended by the watchdog. A try in the script does not catch the stop, even one
// that catches it over and over. Nor does a loop whose time goes into native calls or
// into operations on big values (few operations between checks), nor one native call
// that runs for minutes. Each loop in each place is a case of its own, so that they
// run side by side.
struct EndlessScript {
  const char* name;  // of the case: letters and digits
  const char* text;
};
const EndlessScript endless_scripts[] = {
    {"PlainLoop", "\nwhile (true) {}\n"},
    {"LoopCatchingTheStop", "\nlocal n = 0; while (true) { try { while (true) { n++ } } catch (e) { n = 0 } }\n"},
    {"NativeCallsInALoop",
     "\nlocal s = \"x\"; for (local i = 0; i < 24; i++) s = s + s; while (true) { s.find(\"y\"); }\n"},
    {"BacktrackingRegexpInALoop",
     "\nlocal r = regexp(\"(a|a)*(a|a)*(a|a)*(a|a)*b\"); local t = \"\"; for (local i = 0; i < 40; i++) t += \"a\";"
     " while (true) { r.match(t); }\n"},
    {"LongStringsBuiltInALoop",
     "\nlocal s = \"x\"; for (local i = 0; i < 24; i++) s = s + s; while (true) { local t = s + s; }\n"},
    {"BigCopiesInALoop", "\nlocal a = array(4000000, 1); while (true) { local c = clone a; }\n"},
    {"OneRegexpSearchOfMinutes",
     "\nlocal t = \"\"; for (local i = 0; i < 4000; i++) t += \"a\"; regexp(\"(a|a)*(a|a)*(a|a)*(a|a)*b\").search(t);\n"},
};
struct ScriptPlace {
  const char* name;    // of the case: letters and digits
  const char* file;    // of the game's data, copied
  const char* marker;  // the last line before the script runs
  bool while_running;  // the loop arrives by a reload in the running game
};
const ScriptPlace script_places[] = {
    {"MainNutAtStartUp", "script/main.nut", "gameobj.so> base=", false},
    {"SoundNutAtStartUp", "sound/sound.nut", "SoLoud: null driver", false},
    {"MainNutWhileTheGameRuns", "script/main.nut", "--- reloading game script ---", true},
};

// The names alone in the tests' names, which must not change from run to run.
void PrintTo(const ScriptPlace& place, std::ostream* os) { *os << place.name; }
void PrintTo(const EndlessScript& loop, std::ostream* os) { *os << loop.name; }

class ScriptThatNeverReturns : public testing::TestWithParam<std::tuple<ScriptPlace, EndlessScript>> {};

std::string endless_script_case_name(const testing::TestParamInfo<ScriptThatNeverReturns::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

TEST_P(ScriptThatNeverReturns, IsStoppedByTheQuitSignal) {
  const ScriptPlace& place = std::get<0>(GetParam());
  const EndlessScript& loop = std::get<1>(GetParam());
  std::string home = fresh_home("endless_script");
  std::string game = make_game_folder(home + "/game", {"script", "sound"});
  std::string file = game + "/" + place.file;
  if (place.while_running) {
    ASSERT_FALSE(write_user_settings(home, "devkeys=1\n").empty());
  } else {
    append_line(file, loop.text);
  }
  GameProcess run({{"-win", "-360"}, home, game, "", {}});
  if (place.while_running) {
    ASSERT_NE(run.waitForOutput("free video memory:", 60000), std::string::npos) << run.output();
    // Without a watcher on the game's folder no reload comes: said now, not after the
    // wait for it (the user's watchers are shared by every process of the machine).
    ASSERT_EQ(run.output().find("can't watch " + game + "/ "), std::string::npos) << run.output();
    append_line(file, loop.text);
  }
  ASSERT_NE(run.waitForOutput(place.marker, 60000), std::string::npos) << run.output();
  EXPECT_EQ(run.signalAndWait(SIGTERM, 60000), 0) << run.output();
  std::string output = run.output();
  // The script held the start-up until the signal stopped it.
  if (!place.while_running) {
    EXPECT_GT(output.find("total start-up time"), output.find("ERROR: stopped: the game is quitting")) << output;
  }
  EXPECT_EQ(output.find("the game did not end after the quit request"), std::string::npos) << output;
  EXPECT_NE(output.find("ERROR: stopped: the game is quitting"), std::string::npos) << output;
  expect_in_order(output, {"closing...", "closed all systems"});
  EXPECT_FALSE(read_file_text(home + "/TORVANE/settings.cfg").empty());
  std::string cmd = "rm -rf '" + game + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Executable, ScriptThatNeverReturns,
                         testing::Combine(testing::ValuesIn(script_places), testing::ValuesIn(endless_scripts)),
                         endless_script_case_name);

TEST(Executable, GameFolderAtALongPathStartsAndQuits) {
  // The game's own folder at a path longer than 259 bytes: the module, the data and the
  // rebuild script's folder are all found through it.
  std::string home = fresh_home("long_game_path");
  std::string dir = home + "/" + std::string(200, 'g') + "/" + std::string(100, 'h');
  ASSERT_GT(dir.size(), 300u);
  std::string game = make_game_folder(dir, {});
  GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, SIGTERM, nullptr, 1, nullptr, game);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  expect_in_order(run.output, {"app path: '" + game + "/'", "gameobj source path: " + dir.substr(0, dir.rfind('/')) + "/gameobj/",
                               "gameobj.so> base=", "total start-up time: ", "closed all systems"});
  EXPECT_EQ(run.output.find("invalid gameobj.so"), std::string::npos) << run.output;
  std::string cmd = "rm -rf '" + home + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(Executable, WhatStandsWhereTheGameWritesIsNeitherFollowedNorWaitedOn) {
  // Names someone left beside the files the game writes on a first run (the settings, a
  // shader cache entry): a FIFO, which an open would wait on, and a link to another file,
  // which a write would go through. The game starts, writes its files whole and quits in
  // order; what was left there stays as it was.
  struct Case {
    const char* name;
    const char* left;     // in the per-user folder
    bool link;            // a link to another file, else a FIFO
    const char* written;  // the file the game writes beside it
  } cases[] = {
      {"FIFO at the cache entry's .tmp", "cache/font.sh.cache.tmp", false, "cache/font.sh.cache"},
      {"FIFO at settings.cfg.tmp", "settings.cfg.tmp", false, "settings.cfg"},
      {"link at settings.cfg.tmp", "settings.cfg.tmp", true, "settings.cfg"},
      {"link at the cache entry's .tmp", "cache/font.sh.cache.tmp", true, "cache/font.sh.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = fresh_home("left_names");
    std::string folder = home + "/TORVANE/";
    ASSERT_EQ(system(("mkdir -p '" + folder + "cache'").c_str()), 0);
    std::string left = folder + c.left, victim = home + "/victim.txt";
    FILE* f = fopen(victim.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("not the game's\n", f);
    fclose(f);
    if (c.link)
      ASSERT_EQ(symlink(victim.c_str(), left.c_str()), 0) << strerror(errno);
    else
      ASSERT_EQ(mkfifo(left.c_str(), 0644), 0) << strerror(errno);
    GameRun run = run_game({"-win", "-360"}, home, first_frame_drawn, SIGTERM);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    expect_in_order(run.output, {"total start-up time: ", "closed all systems"});
    EXPECT_TRUE(is_regular_file(folder + c.written)) << c.written;
    EXPECT_FALSE(read_file_text(folder + c.written).empty()) << c.written;
    EXPECT_EQ(read_file_text(victim), "not the game's\n");
    if (c.link)
      EXPECT_EQ(read_file_text(left), "not the game's\n") << "still the link it was";
    else
      EXPECT_TRUE(is_fifo(left));
  }
}

// A process number that no process has any longer: a child that ended.
pid_t pid_of_an_ended_process() {
  pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

// Temporaries that games ended by a kill left in the per-user folder and the folders in
// it are removed at start-up; one of a game still running (here this process stands in
// for it) stays, and so does what only looks like a temporary.
TEST(Executable, StartUpRemovesTheTemporariesOfEndedGamesOnly) {
  std::string home = fresh_home("stale_temporaries");
  std::string folder = home + "/TORVANE/";
  ASSERT_EQ(system(("mkdir -p '" + folder + "cache' '" + folder + "shots' '" + folder + "mod/deep'").c_str()), 0);
  std::string ended = std::to_string(pid_of_an_ended_process()), running = std::to_string(getpid());
  struct Case {
    std::string name;
    enum { file, fifo, link } kind;
    bool stays;
  } cases[] = {
      {"cache/pixel.sh.cache." + ended + "-19.tmp", Case::file, false},
      {"settings.cfg." + ended + "-1.tmp", Case::file, false},
      {"log.txt." + ended + "-2.tmp", Case::file, false},
      {"shots/shot2031_02_03_04_05_06.png." + ended + "-4.tmp", Case::file, false},
      {"mod/deep/saved.cfg." + ended + "-7.tmp", Case::file, false},
      {"cache/pixel.sh.cache." + running + "-19.tmp", Case::file, true},
      {"settings.cfg." + running + "-3.tmp", Case::file, true},
      {"cache/notes." + ended + ".tmp", Case::file, true},
      {"cache/notes." + ended + "-x.tmp", Case::file, true},
      {"cache/notes-" + ended + "-1.tmp", Case::file, true},
      {"cache/fifo.cache." + ended + "-5.tmp", Case::fifo, true},
      {"cache/link.cache." + ended + "-6.tmp", Case::link, true},
  };
  std::string victim = home + "/victim.txt";
  append_line(victim, "not the game's\n");
  for (const Case& c : cases) {
    std::string path = folder + c.name;
    if (c.kind == Case::fifo)
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    else if (c.kind == Case::link)
      ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0) << path;
    else
      append_line(path, "part of a file\n");
  }
  GameRun run = run_game({"-win", "-360"}, home, "free video memory:", SIGTERM);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exit_code, 0) << run.output;
  for (const Case& c : cases) {
    struct stat st;
    EXPECT_EQ(lstat((folder + c.name).c_str(), &st) == 0, c.stays) << c.name;
  }
  EXPECT_EQ(read_file_text(victim), "not the game's\n");
}

TEST(Executable, RelativeHomeWritesNothingInTheFolderItStartsIn) {
  // A HOME that is no absolute path counts as none: the user database names the home
  // folder (here that of a user whose home cannot be written, so the stand-in takes the
  // files), and nothing is written in the folder the game was started from. The other
  // user gets a copy of the game in a folder it reaches, wherever the project lies.
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can start the game as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody) << "the user database has no 'nobody'";
  std::string home = folder_every_user_reaches("relative_home");
  ASSERT_FALSE(home.empty());
  std::string game = make_game_folder(home + "/game", data_entries());
  for (const char* relative : {"rel", "."}) {
    SCOPED_TRACE(std::string("HOME=") + relative);
    std::string start = home + "/start-" + (relative[0] == '.' ? "dot" : relative);
    std::string tmp = start + "-tmp";
    mkdir(start.c_str(), 0777);
    chmod(start.c_str(), 0777);  // the game could write there
    mkdir(tmp.c_str(), 01777);
    chmod(tmp.c_str(), 01777);
    std::string error_path = start + "-stderr";
    GameLaunch launch{{"-win", "-360"}, home, game, "", {"XDG_DATA_HOME", "HOME=" + std::string(relative), "TMPDIR=" + tmp},
                      error_path};
    launch.user = nobody->pw_uid;
    launch.cwd = start;
    GameProcess run(launch);
    ASSERT_NE(run.waitForOutput("free video memory:", 60000), std::string::npos) << run.output() << read_file_text(error_path);
    run.signal(SIGTERM);
    ASSERT_EQ(run.waitForExit(60000), 0) << run.output() << "standard error:\n" << read_file_text(error_path);
    std::string errors = read_file_text(error_path);
    EXPECT_NE(errors.find("The per-user folder '" + std::string(nobody->pw_dir) + "/.local/share/TORVANE/'"),
              std::string::npos)
        << errors;
    std::vector<std::string> written;
    DIR* d = opendir(start.c_str());
    ASSERT_TRUE(d);
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        written.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(written, std::vector<std::string>{}) << "written in the folder the game started in";
  }
  std::string cmd = "rm -rf '" + home + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
