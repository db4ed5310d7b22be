// The shipped sound set's levels through the game's own sound script and mixer (null
// back end, rendered into a buffer): the title music at a common loudness, and the
// moments when the most sounds start together (in one update) below the mixer's clip.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <physfs.h>

#include "audio_fixture.h"
#include "engine/audio/sound_events.h"

namespace {

constexpr unsigned RATE = 44100;

std::string data_folder() {
  const char* source = getenv("TORVANE_SOURCE_DIR");
  return std::string(source ? source : "../..") + "/data";
}

float decibels(float x) { return 20.0f * std::log10(std::max(x, 1e-9f)); }

// The left channel of interleaved stereo frames (sounds in the middle and the music
// play the same on both).
std::vector<float> left(const std::vector<float>& frames) {
  std::vector<float> out(frames.size() / 2);
  for (size_t k = 0; k < out.size(); k++)
    out[k] = frames[2 * k];
  return out;
}

float rms(const std::vector<float>& x) {
  double energy = 0;
  for (float s : x)
    energy += (double)s * s;
  return x.empty() ? 0.0f : (float)std::sqrt(energy / x.size());
}

float peak(const std::vector<float>& frames) {
  float loudest = 0;
  for (float s : frames)
    loudest = std::max(loudest, std::fabs(s));
  return loudest;
}

// The game's sound script over the shipped data, on the mixer the fixture started.
struct SoundLevels : AudioTest {
  void SetUp() override {
    AudioTest::SetUp();
    ASSERT_NE(PHYSFS_mount(data_folder().c_str(), nullptr, 1), 0);
    init_sound_script("sound/sound.nut");
    ASSERT_TRUE(shown_error_messages.empty()) << shown_error_messages[0];
  }

  void play(const char* event, float volume = 1.0f, float pan = 0.0f) {
    int id = get_sound_event(event);
    ASSERT_GE(id, 0) << event;
    EXPECT_NE(play_sfx_event(id, volume, pan), 0u) << event;
  }

  // Everything playing, mixed from now for `seconds`, then stopped.
  std::vector<float> render(float seconds) {
    std::vector<float> frames = mix_frames((unsigned)(seconds * RATE));
    for (unsigned bus : {sfx_bus_handle, ui_bus_handle, music_bus_handle})
      set_bus_volume(bus, 1.0f);
    soloud.stopAll();
    sfx_bus_handle = soloud.playBackground(sfx_bus);
    ui_bus_handle = soloud.playBackground(ui_bus);
    music_bus_handle = soloud.playBackground(music_bus);
    return frames;
  }
};

TEST_F(SoundLevels, TitleMusicPlaysAtACommonLoudnessWithRoomAboveIt) {
  play("title_screen");
  std::vector<float> music = render(8.0f);
  float level = decibels(rms(left(music)));
  EXPECT_GE(level, -22.0f);
  EXPECT_LE(level, -17.0f);
  // Mastered with a gentle crest: the effects have room over its peaks.
  EXPECT_LE(decibels(peak(music)), -6.0f);
}

// Sounds that start in one update, as the game plays them.
struct Moment {
  const char* what;
  std::vector<const char*> events;
  float pan;  // of the effects bus's sounds: -1 is all of them in the left speaker
};

// The music's own start (a level's), with the sounds around it: mixed as they are.
const Moment music_starts[] = {
    {"a new game from the title", {"ui_click", "new_game", "start_level_z1"}, 0},
    {"the next level from the upgrade screen", {"ui_click", "upgrade_accept", "start_level_z2"}, 0},
    {"a boss level from the upgrade screen", {"ui_click", "upgrade_accept", "start_level_b1"}, 0},
    // The boss's level has no ride: its elevator sound still plays.
    {"the level after the boss's", {"torvane_elevator", "ui_click", "upgrade_accept", "start_level_z2"}, 0},
};

// Play over the music, at any point of it: the effects' peak and the music's together.
// A sound where the camera is (the hero's own) is heard loudest: the game lowers a
// sound by its distance faster than its pan raises one speaker.
const Moment in_play[] = {
    {"a jump with a shot and a punch", {"hero_jump", "pistol_shot", "punch_swing"}, 0},
    {"a wall broken as the next shot goes", {"bullet_destroys_wall", "pistol_shot", "hero_jump"}, 0},
    {"a punch that ends an enemy", {"punch_hit", "enemy_hurt", "enemy_dead"}, 0},
    {"a barrel blowing up an enemy", {"barrel_explode", "enemy_hurt", "enemy_dead"}, 0},
    {"the hero's death", {"hero_hurt", "hero_dead", "enemy_shoot"}, 0},
    {"the boss's fall begins", {"boss_part_damaged", "boss1_dying", "pistol_shot"}, 0},
    {"the boss's last blast", {"boss_dead", "boss_part_explode", "pistol_shot"}, 0},
    {"the boss awake", {"boss1_activated", "boss1_shoot", "hero_hurt"}, 0},
    {"the second boss", {"boss2_activated", "boss2_shoot", "plasma_shot"}, 0},
};

TEST_F(SoundLevels, TheBusiestMomentsStayBelowFullScale) {
  // Mixed at half volume, a sum that would pass full scale shows whole (the mixer's clip
  // comes after the volume) and must stay below half.
  soloud.setGlobalVolume(0.5f);
  play("title_screen");
  float music = peak(render(8.0f));
  for (const Moment& m : music_starts) {
    play("title_screen");
    mix_frames(RATE);
    for (const char* e : m.events)
      play(e, 1.0f, m.pan);
    float loudest = 2 * peak(render(3.0f));
    EXPECT_LT(loudest, 1.0f) << m.what;
  }
  for (const Moment& m : in_play) {
    for (const char* e : m.events)
      play(e, 1.0f, m.pan);
    float loudest = 2 * (peak(render(3.0f)) + music);
    EXPECT_LT(loudest, 1.0f) << m.what;
  }
}

}  // namespace
