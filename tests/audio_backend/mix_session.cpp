/*
 * The fixture behind the mix tests. SetUp starts a virtual display and the game with its sound
 * sent to a raw file, then finds and focuses the game's window; each test step then drives the
 * game with xdotool and waits on the file's growth to set its pace. playFor turns seconds into
 * bytes of float frames and waits until the file has grown that far. waitForLine and levelStarts
 * search the game's output only past seen_, so each wait begins where the previous one matched.
 * quitAndRecording closes the window and reads the whole file back, and expect_headroom scans it.
 */
#include "mix_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "disk_audio.h"
#include "tests/support/file_growth.h"
#include "tests/support/test_env.h"

namespace {

constexpr size_t NONE = std::string::npos;
// A sample this loud has reached the mixer's clip, as far as a listener can tell.
constexpr float FULL_SCALE = 0.99f;
// One second of the device is 44100 frames × 2 channels × 4-byte floats = 352800 bytes, the rate
// at which the recording file grows.
constexpr size_t BYTES_PER_SECOND = MIX_FRAMES_PER_SECOND * MIX_CHANNELS * sizeof(float);

}  // namespace

void MixSession::SetUp() {
  x_ = std::make_unique<XvfbSession>(1280, 1024);
  if (!x_->ok())
    GTEST_SKIP() << "skipped: Xvfb cannot start (" << x_->error() << ")";
  xdotool("mousemove --sync 0 0");
  ASSERT_FALSE(HasFatalFailure());

  std::string home = test_env::data_home() + "/mix_headroom";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home + "/TORVANE");
  std::ofstream(home + "/TORVANE/settings.cfg") << "devkeys=1\n";
  recording_ = home + "/device.raw";
  game_ = std::make_unique<GameProcess>(GameLaunch{{"-win", "-360"}, home, "", x_->display(), disk_audio_env(recording_)});
  ASSERT_NE(game_->waitForOutput("total start-up time", 60000), NONE) << game_->output();
  // The level generated at start-up is behind the title: the next one is a new game's.
  seen_ = game_->output().size();
  int status = -1;
  window_ = x_->xdotool("search --sync --name 'TORVANE! 0.20'", &status);
  ASSERT_EQ(status, 0) << window_;
  // xdotool search prints one window id per line; only the first is kept.
  window_ = window_.substr(0, window_.find('\n'));
  xdotool("windowfocus --sync " + window_);
}

void MixSession::playFor(double seconds) {
  // The target counts from the file's size now, so time spent between steps adds nothing: 0.25 s
  // asks for 88200 more bytes than are there.
  std::uintmax_t wanted = file_size_now(recording_) + std::uintmax_t(seconds * BYTES_PER_SECOND);
  played_ += seconds;
  ASSERT_TRUE(wait_for_file_size(recording_, wanted, std::chrono::minutes(1)))
      << "the device stopped playing\n" << game_->output().substr(seen_);
}

void MixSession::keys(const std::string& names) { xdotool("key --delay 80 " + names); }

void MixSession::xdotool(const std::string& args) {
  int status = -1;
  std::string out = x_->xdotool(args, &status);
  ASSERT_EQ(status, 0) << "xdotool " << args << "\n" << out;
}

void MixSession::levelStarts() { waitForLine("bonus places"); }

void MixSession::waitForLine(const std::string& text) {
  size_t at = game_->waitForOutput(text, 60000, seen_);
  ASSERT_NE(at, NONE) << "no \"" << text << "\"\n" << game_->output().substr(seen_);
  // Moving past the match keeps a later wait for the same text from finding this one again.
  seen_ = at + text.size();
}

std::vector<float> MixSession::quitAndRecording() {
  int status = -1;
  x_->xdotool("key alt+F4", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(game_->waitForExit(30000), 0) << game_->output();
  return read_disk_audio(recording_);
}

void expect_headroom(const std::vector<float>& recorded) {
  size_t at_full_scale = 0;
  float loudest = 0;
  for (float s : recorded) {
    loudest = std::max(loudest, std::fabs(s));
    at_full_scale += std::fabs(s) >= FULL_SCALE;
  }
  EXPECT_EQ(at_full_scale, 0u) << "samples at full scale (the loudest " << loudest << ")";
  EXPECT_GT(loudest, 0.1f) << "the session was heard";
}
