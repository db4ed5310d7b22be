#pragma once
// The sets of sound events a run of the game started, mixed again offline by the
// game's own sound script and mixer over the game's data (the null back end), each
// at full volume in the middle, to find how loud each can be where the player hears
// it.
//
// Every moment of the run belongs to the last set started before it: a set is mixed
// with the sets of the 2.5 s before it (longer than any effect) at their distances in
// updates, from its start until the next set starts. The device takes what one
// update starts at the start of its next buffer, so the set is also tried up to a
// buffer earlier and later against those before it. The music was mostly started
// long before, at a phase nobody can know: where it plays from before that window
// (the run mixed whole says so), its loudest sample is added. Mixed at half volume,
// a sum over full scale shows whole (the mixer's clip comes after the volume).
#include <cstddef>
#include <vector>

#include "sound_sets.h"

// The first set of `run` mixed with set `i`: the first of the 2.5 s before it.
size_t window_start(const std::vector<SoundSet>& run, size_t i);

class SetMixer {
 public:
  // PhysicsFS over the game's data and the audio engine on the null back end.
  SetMixer();
  ~SetMixer();

  // The loudest sample each set of `run` can reach (1 is full scale, where the mixer
  // clips), in the order of the run.
  std::vector<float> loudest(const std::vector<SoundSet>& run);
  // The music's loudest sample over the whole run (its bus alone), as `loudest`
  // found it.
  float musicPeak() const { return music_peak_; }

 private:
  struct Whole {
    std::vector<bool> music_plays;  // after each set's events
    float music_peak = 0;
  };
  Whole mixWhole(const std::vector<SoundSet>& run);
  // Set `i` after those of the window before it, moved by `shift` frames: its loudest
  // sample over `frames`, and whether the music plays in this mix once it started.
  float mixSet(const std::vector<SoundSet>& run, size_t i, int shift, unsigned frames, bool& music_plays);

  void restart();
  void play(const SoundSet& set);
  float mixPeak(unsigned frames);

  unsigned update_frames_ = 0, buffer_frames_ = 0;
  float music_peak_ = 0;
  std::vector<float> scratch_;
};
