// The shipped sound set's levels through the game's own sound script and mixer (null
// back end, rendered into a buffer): the title music at a common loudness, each effect
// as loud over the music as before its levels were cut, and the moments when the most
// sounds start together (in one update) below the mixer's clip.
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

// The RMS of the loudest 400 ms, as an effect is heard.
float loudest_rms(const std::vector<float>& x) {
  size_t window = RATE * 4 / 10;
  double energy = 0, loudest = 0;
  for (size_t k = 0; k < x.size(); k++) {
    energy += (double)x[k] * x[k];
    if (k >= window)
      energy -= (double)x[k - window] * x[k - window];
    loudest = std::max(loudest, energy);
  }
  return (float)std::sqrt(loudest / window);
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

  void play(const char* event) {
    int id = get_sound_event(event);
    ASSERT_GE(id, 0) << event;
    EXPECT_NE(play_sfx_event(id, 1.0f, 0.0f), 0u) << event;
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

  // The title music's RMS over one pass of its loop, at the default volume.
  float music_rms() {
    play("title_screen");
    return rms(left(render(8.0f)));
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

// Each event's loudest 400 ms over the title music's RMS, in dB, as the sound set had
// them before its levels were cut to leave room for the busiest moments (then the
// effects played over the music as loud as they were made to).
struct OverMusic {
  const char* event;
  float decibels;
};
const OverMusic before_the_cut[] = {
    {"pistol_shot", -8.1f},
    {"plasma_shot", -5.7f},
    {"plasma_misfire", -8.0f},
    {"punch_swing", -7.3f},
    {"punch_hit", -3.0f},
    {"hero_jump", -7.1f},
    {"hero_hurt", 1.2f},
    {"hero_dead", 5.5f},
    {"game_over", 6.7f},
    {"enemy_spots_hero", -4.8f},
    {"enemy_hurt", -4.4f},
    {"enemy_dead", -3.8f},
    {"enemy_magnet_jump", -3.5f},
    {"enemy_jump", -8.2f},
    {"enemy_shoot", -9.5f},
    {"enemy_shoot_burst", -6.3f},
    {"enemy_flyer_change_dir", -15.9f},
    {"bullet_destroys_wall", -5.5f},
    {"bullet_hits_indestructible", -10.6f},
    {"upgrade_screen", 3.0f},
    {"upgrade_plus", -2.5f},
    {"upgrade_minus", -2.5f},
    {"upgrade_accept", 1.7f},
    {"start_level_z1", 3.7f},
    {"start_level_b1", 4.5f},
    {"start_level_z2", 3.7f},
    {"start_level_b2", 4.5f},
    {"start_level_z3", 3.7f},
    {"start_level_b3", 4.5f},
    {"start_level_z4", 3.7f},
    {"start_level_b4", 4.5f},
    {"new_game", 4.5f},
    {"barrel_explode", -0.9f},
    {"bonus_heart", -1.0f},
    {"bonus_up", 3.4f},
    {"ui_hover", -12.3f},
    {"ui_click", -10.0f},
    {"ui_release", -7.2f},
    {"ui_back", -7.2f},
    {"boss_part_damaged", -5.2f},
    {"boss_part_explode", -3.0f},
    {"boss_dead", -0.4f},
    {"boss1_shoot", -5.5f},
    {"boss1_dying", -1.4f},
    {"boss2_shoot", -5.9f},
    {"boss2_dying", -1.4f},
};

// How far an effect may fall short of it: what the limiter and the encoder take from
// a sound held under its ceiling, and the interface sounds that start with the music,
// turned down a little so that the moment stays below full scale.
constexpr float kShortfall = 3.0f;

// Sustained tones as dense as a square wave (alarms, charging, a falling bomb, the
// elevator's hum) had
// no peaks for the limiter to take: before the cut they reached full scale on their
// own. Held under the ceiling, they still stand this far over the music.
const char* const dense_tones[] = {"boss1_activated", "boss2_activated", "boss2_reassemble", "boss1_drop_bomb",
                                   "enemy_charge_gun", "torvane_elevator"};
constexpr float kDenseToneOverMusic = 2.0f;

TEST_F(SoundLevels, EffectsStandOverTheMusicAsTheyDidBeforeTheCut) {
  float music = music_rms();
  // Each event alone, the music bus silent: the level's start plays the music with its
  // jingle, and the jingle is what is measured.
  auto over_music = [&](const char* event) {
    play(event);
    set_bus_volume(music_bus_handle, 0.0f);
    return decibels(loudest_rms(left(render(2.5f)))) - decibels(music);
  };
  for (const OverMusic& fx : before_the_cut)
    EXPECT_GE(over_music(fx.event), fx.decibels - kShortfall) << fx.event;
  for (const char* event : dense_tones)
    EXPECT_GE(over_music(event), kDenseToneOverMusic) << event;
}

// Sounds that start in one update, as the game plays them.
struct Moment {
  const char* what;
  std::vector<const char*> events;  // each at full volume in the middle
};

// The music's own start (a level's), with the sounds around it, mixed as they are:
// `earlier` plays from about 1.2 s before (the music; the elevator's hum, which the
// boss's level, without a ride, follows at once with the upgrade screen).
struct MusicStart {
  const char* what;
  std::vector<const char*> earlier, events;
};
const MusicStart music_starts[] = {
    {"a new game from the title", {"title_screen"}, {"ui_click", "new_game", "start_level_z1"}},
    {"the next level from the upgrade screen", {"title_screen"}, {"ui_click", "upgrade_accept", "start_level_z2"}},
    {"a boss level from the upgrade screen", {"title_screen"}, {"ui_click", "upgrade_accept", "start_level_b1"}},
    {"the level after the boss's",
     {"title_screen", "torvane_elevator", "upgrade_screen"},
     {"ui_click", "upgrade_accept", "start_level_z2"}},
};

// Play over the music, at any point of it: the effects' peak and the music's together.
// A sound where the camera is (the hero's own) is heard loudest: the game lowers a
// sound by its distance faster than its pan raises one speaker.
const Moment in_play[] = {
    {"a jump with a shot and a punch", {"hero_jump", "pistol_shot", "punch_swing"}},
    {"a wall broken as the next shot goes", {"bullet_destroys_wall", "pistol_shot", "hero_jump"}},
    {"a punch that ends an enemy", {"punch_hit", "enemy_hurt", "enemy_dead"}},
    {"a barrel blowing up an enemy", {"barrel_explode", "enemy_hurt", "enemy_dead"}},
    {"the hero's death", {"hero_hurt", "hero_dead", "enemy_shoot"}},
    {"the boss's fall begins", {"boss_part_damaged", "boss1_dying", "pistol_shot"}},
    {"the boss's last blast", {"boss_dead", "boss_part_explode", "pistol_shot"}},
    {"the boss awake", {"boss1_activated", "boss1_shoot", "hero_hurt"}},
    {"the second boss", {"boss2_activated", "boss2_shoot", "plasma_shot"}},
};

TEST_F(SoundLevels, TheBusiestMomentsStayBelowFullScale) {
  // Mixed at half volume, a sum that would pass full scale shows whole (the mixer's clip
  // comes after the volume) and must stay below half.
  soloud.setGlobalVolume(0.5f);
  play("title_screen");
  float music = peak(render(8.0f));
  // What played earlier meets the start at any phase of its waves: the start is tried
  // across the period of the lowest (the elevator's 55 Hz hum).
  for (const MusicStart& m : music_starts) {
    float loudest = 0;
    for (unsigned shift = 0; shift < RATE / 55; shift += RATE / 55 / 10) {
      for (const char* e : m.earlier)
        play(e);
      mix_frames(RATE * 12 / 10 + shift);
      for (const char* e : m.events)
        play(e);
      loudest = std::max(loudest, 2 * peak(render(3.0f)));
    }
    EXPECT_LT(loudest, 1.0f) << m.what;
  }
  for (const Moment& m : in_play) {
    for (const char* e : m.events)
      play(e);
    float loudest = 2 * (peak(render(3.0f)) + music);
    EXPECT_LT(loudest, 1.0f) << m.what;
  }
}

}  // namespace
