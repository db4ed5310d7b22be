// Mastering of a generated sound: its level measured as a listener hears it, a
// look-ahead limiter that holds the peaks under a ceiling, and the check of the peak
// the encoded file decodes to (Vorbis rings above the samples it was given).
#pragma once

#include <string>

#include "synth.h"

// The RMS of the loudest `seconds` of the sound (a shorter sound counts as padded
// with silence, as a short sound is heard quieter).
float loudest_rms(const Sound& sound, float seconds);
// The RMS of the whole sound.
float rms(const Sound& sound);
float peak(const Sound& sound);

// Lowers the gain ahead of every sample that would pass `ceiling`, gliding down over
// `lookahead` seconds and back up over about `release` seconds, so peaks are held
// without clicks and the rest keeps its level.
void limit(Sound& sound, float ceiling, float lookahead, float release);

// Writes `sound` as Ogg Vorbis at `loudness` (the level that `measure` gives) with no
// decoded sample above `ceiling`, as loud as the ceiling lets it be. False when the
// file cannot be written or read back, or stays above the ceiling.
struct Mastering {
  float loudness;
  float (*measure)(const Sound&);
  float ceiling;
  float release;
};
bool write_mastered(const std::string& path, const Sound& sound, const Mastering& m, double quality);

// The loudest sample of an Ogg Vorbis file as it decodes; negative when unreadable.
float decoded_peak(const std::string& path);
