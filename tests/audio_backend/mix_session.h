#pragma once
// The game in a window on a virtual X display of its own, its sound recorded by SDL's
// disk audio driver, played with keys sent to the window: the set-up of the game's mix
// tests. Each test starts a game of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/xvfb_session.h"

// The device plays 44100 stereo float frames a second.
constexpr size_t MIX_FRAMES_PER_SECOND = 44100;
constexpr unsigned MIX_CHANNELS = 2;

class MixSession : public testing::Test {
 protected:
  // Starts Xvfb (the test is skipped when it cannot) and the game with the developer
  // keys on, which take it from level to level; returns once its window has the focus.
  void SetUp() override;

  // Lets the device play `seconds` more of the session: the session moves on once it
  // has played what a step needs.
  void playFor(double seconds);
  // Keys, as xdotool names them, 80 ms apart.
  void keys(const std::string& names);
  // Runs xdotool with these arguments, which must succeed.
  void xdotool(const std::string& args);
  // Waits for the next level to be generated (a new game, or the next level after the
  // upgrade screen).
  void levelStarts();
  // Waits for `text` in the game's output after the last level start or line waited
  // for, and moves past it.
  void waitForLine(const std::string& text);
  // Closes the window and waits for the game's orderly exit; the whole recording.
  std::vector<float> quitAndRecording();

  const std::string& window() const { return window_; }
  // The seconds of sound the session asked the device to play so far.
  double played() const { return played_; }

 private:
  std::unique_ptr<XvfbSession> x_;
  std::unique_ptr<GameProcess> game_;
  std::string recording_;
  std::string window_;
  size_t seen_ = 0;  // the game's output up to here was waited through
  double played_ = 0;
};

// No sample at full scale (0.99 or more: where the mixer clips), and something was heard.
void expect_headroom(const std::vector<float>& recorded);
