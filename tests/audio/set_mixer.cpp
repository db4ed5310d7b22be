/*
 * Computes the loudest sample that each set of a recorded run can reach. The constructor starts
 * PhysicsFS and the engine over the game's data and stores the frames per update and per device
 * buffer. `loudest` first mixes the whole run with only the music bus audible. For each set it
 * then replays the sets of its window at their spacing, tries several shifts of a buffer, and
 * caches the result under a key that describes that window. Each mix starts with `restart`, so no
 * voice carries over from one mix to the next; only `scratch_` is reused.
 */
#include "set_mixer.h"

#include <physfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/audio/audio_engine.h"
#include "engine/audio/sound_events.h"

namespace {

constexpr int UPDATES_PER_SECOND = 20;
// This is 20 * 5 / 2 = 50 updates.
constexpr int WINDOW_UPDATES = UPDATES_PER_SECOND * 5 / 2;  // 2.5 s
// Mixed at half volume: the mix's samples count twice.
constexpr float MIX_VOLUME = 0.5f;

std::string data_folder() {
  const char* source = getenv("TORVANE_SOURCE_DIR");
  // Falls back to the source folder fixed at compile time when the variable is unset.
  return std::string(source ? source : TORVANE_TEST_SOURCE_DIR) + "/data";
}

}  // namespace

// Expects `run` sorted by update and i < run.size(). The loop walks back while the set before is
// at most 50 updates before set i. For updates 0, 30, 60, 100 and i = 3, it keeps 60 (60 >= 50)
// and stops at 30, giving 2.
size_t window_start(const std::vector<SoundSet>& run, size_t i) {
  size_t first = i;
  while (first > 0 && run[first - 1].update >= run[i].update - WINDOW_UPDATES)
    first--;
  return first;
}

SetMixer::SetMixer() {
  EXPECT_NE(PHYSFS_init(nullptr), 0);
  EXPECT_NE(PHYSFS_mount(data_folder().c_str(), nullptr, 1), 0) << data_folder();
  init_audio();
  // At 44100 Hz this is 2205 frames per update.
  update_frames_ = soloud.getBackendSamplerate() / UPDATES_PER_SECOND;
  buffer_frames_ = soloud.getBackendBufferSize();
  soloud.setGlobalVolume(MIX_VOLUME);
}

SetMixer::~SetMixer() {
  close_audio();
  PHYSFS_deinit();
}

// Nothing plays; the buses play again at their full volume.
void SetMixer::restart() {
  // stopAll also ends the bus voices, so they are played again and their global handles renewed.
  // This also lifts the muting that mixWhole applies.
  soloud.stopAll();
  sfx_bus_handle = soloud.playBackground(sfx_bus);
  ui_bus_handle = soloud.playBackground(ui_bus);
  music_bus_handle = soloud.playBackground(music_bus);
}

void SetMixer::play(const SoundSet& set) {
  for (const std::string& name : set.events) {
    int id = get_sound_event(name.c_str());
    EXPECT_GE(id, 0) << "no sound event '" << name << "'";
    // An unknown name fails the check above, and its id of -1 is still passed on.
    EXPECT_NE(play_sfx_event(id, 1.0f, 0.0f), 0u) << name << " plays";
  }
}

float SetMixer::mixPeak(unsigned frames) {
  scratch_.resize(size_t(frames) * soloud.getBackendChannels());
  soloud.mix(scratch_.data(), frames);
  float loudest = 0;
  for (float s : scratch_)
    loudest = std::max(loudest, std::fabs(s));
  // Takes the maximum of |sample| over both channels and divides it by the 0.5 global volume. A
  // raw 0.6 reports as 1.2, which is over full scale.
  return loudest / MIX_VOLUME;
}

SetMixer::Whole SetMixer::mixWhole(const std::vector<SoundSet>& run) {
  Whole whole;
  restart();
  // The music alone: the other buses are silent.
  set_bus_volume(sfx_bus_handle, 0.0f);
  set_bus_volume(ui_bus_handle, 0.0f);
  for (size_t i = 0; i < run.size(); i++) {
    play(run[i]);
    whole.music_plays.push_back(music_bus.getActiveVoiceCount() > 0);
    // Each set is mixed until the next one starts; the last set gets 50 updates. Sets at updates
    // 10 and 40 give 30 * 2205 = 66150 frames.
    int updates = i + 1 < run.size() ? run[i + 1].update - run[i].update : WINDOW_UPDATES;
    whole.music_peak = std::max(whole.music_peak, mixPeak(unsigned(updates) * update_frames_));
  }
  return whole;
}

float SetMixer::mixSet(const std::vector<SoundSet>& run, size_t i, int shift, unsigned frames, bool& music_plays) {
  restart();
  for (size_t j = window_start(run, i); j < i; j++) {
    play(run[j]);
    // Only the gap just before set i is moved. A 3-update gap is 6615 frames, and a shift of -1024
    // makes it 5591.
    int gap = (run[j + 1].update - run[j].update) * int(update_frames_) + (j + 1 == i ? shift : 0);
    // Negative gaps are clamped to zero. The peak is discarded, because this call only advances
    // time.
    mixPeak(unsigned(std::max(gap, 0)));
  }
  play(run[i]);
  music_plays = music_bus.getActiveVoiceCount() > 0;
  return mixPeak(frames);
}

std::vector<float> SetMixer::loudest(const std::vector<SoundSet>& run) {
  Whole whole = mixWhole(run);
  music_peak_ = whole.music_peak;
  // Sets heard in the same company are mixed once.
  std::map<std::string, std::pair<float, bool>> mixed;
  std::vector<float> out;
  for (size_t i = 0; i < run.size(); i++) {
    int until_next = i + 1 < run.size() ? run[i + 1].update - run[i].update : WINDOW_UPDATES;
    // The span is capped at 50 updates, the same bound as the window.
    unsigned frames = unsigned(std::min(until_next, WINDOW_UPDATES)) * update_frames_;
    size_t first = window_start(run, i);
    // Two sets with equal keys (same span, same distances, same event lists) give the same mix
    // after restart, so the mix is done once.
    std::string company = std::to_string(frames);
    for (size_t j = first; j <= i; j++)
      company += "|" + std::to_string(run[i].update - run[j].update) + ":" + event_list(run[j]);
    auto known = mixed.find(company);
    if (known == mixed.end()) {
      float loudest = 0;
      bool music_plays = false;
      // Alone, the set is where it is; after others, up to a buffer either way.
      int reach = first < i ? int(buffer_frames_) : 0;
      // With a buffer of 1024 the shifts are -1024, -512, 0, 512 and 1024, which is five mixes. A
      // set alone is mixed once at 0. music_plays keeps the value from the last shift.
      for (int shift = -reach; shift <= reach; shift += std::max(reach / 2, 1))
        loudest = std::max(loudest, mixSet(run, i, shift, frames, music_plays));
      known = mixed.emplace(company, std::make_pair(loudest, music_plays)).first;
    }
    auto [loudest, music_in_window] = known->second;
    // The music peak is added only when the whole run had music after this set but the window's
    // mix did not. That case means the music started before the window.
    out.push_back(loudest + (whole.music_plays[i] && !music_in_window ? music_peak_ : 0.0f));
  }
  return out;
}
