#include "master.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

static const float kBandLimitHz = 7000.0f;

float loudest_rms(const Sound& sound, float seconds) {
  size_t window = std::max<size_t>(1, (size_t)(seconds * sound.rate));
  double energy = 0, loudest = 0;
  for (size_t k = 0; k < sound.samples.size(); k++) {
    energy += (double)sound.samples[k] * sound.samples[k];
    if (k >= window)
      energy -= (double)sound.samples[k - window] * sound.samples[k - window];
    loudest = std::max(loudest, energy);
  }
  return (float)std::sqrt(loudest / window);
}

float rms(const Sound& sound) {
  double energy = 0;
  for (float x : sound.samples)
    energy += (double)x * x;
  return sound.samples.empty() ? 0.0f : (float)std::sqrt(energy / sound.samples.size());
}

float peak(const Sound& sound) {
  float loudest = 0;
  for (float x : sound.samples)
    loudest = std::max(loudest, std::fabs(x));
  return loudest;
}

void limit(Sound& sound, float ceiling, float lookahead, float release) {
  std::vector<float>& x = sound.samples;
  size_t n = x.size();
  size_t ahead = std::max<size_t>(1, (size_t)(lookahead * sound.rate));
  // The gain each sample needs on its own.
  std::vector<float> needed(n);
  for (size_t k = 0; k < n; k++)
    needed[k] = std::fabs(x[k]) > ceiling ? ceiling / std::fabs(x[k]) : 1.0f;
  // The least of what the next `ahead` samples need (a sliding minimum)...
  std::vector<float> lowest(n);
  std::deque<size_t> window;
  for (size_t k = n; k-- > 0;) {
    while (!window.empty() && needed[window.back()] >= needed[k])
      window.pop_back();
    window.push_back(k);
    while (window.front() >= k + ahead)
      window.pop_front();
    lowest[k] = needed[window.front()];
  }
  // ...averaged over the `ahead` samples before: a glide that reaches every sample's
  // need by the time the sample plays, as each average covers it. Before the start the
  // gain already stands where the first samples need it.
  float start = n ? lowest[0] : 1.0f;
  double sum = (double)ahead * start;
  float recovery = 1.0f - std::exp(-1.0f / (release * sound.rate));
  float gain = start;
  for (size_t k = 0; k < n; k++) {
    sum += lowest[k];
    sum -= k >= ahead ? lowest[k - ahead] : start;
    float glide = (float)(sum / ahead);
    gain = std::min(glide, gain + (1.0f - gain) * recovery);
    x[k] *= gain;
  }
}

static void scale(Sound& sound, float factor) {
  for (float& x : sound.samples)
    x *= factor;
}

float decoded_peak(const std::string& path) {
  SF_INFO info = {};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (!sf)
    return -1;
  std::vector<float> frames((size_t)info.frames * info.channels);
  sf_count_t read = sf_readf_float(sf, frames.data(), info.frames);
  sf_close(sf);
  if (read != info.frames)
    return -1;
  float loudest = 0;
  for (float x : frames)
    loudest = std::max(loudest, std::fabs(x));
  return loudest;
}

// Two gentle low-pass passes well above what the sounds are made of: the hard edges of
// square and saw waves, which the encoder rings on far above the samples it was given,
// are rounded before the limiter sets the peaks.
static void band_limit(Sound& sound) {
  float coef = 1.0f - std::exp(-6.2831853f * kBandLimitHz / sound.rate);
  for (int pass = 0; pass < 2; pass++) {
    float y = 0;
    for (float& x : sound.samples)
      x = y += (x - y) * coef;
  }
}

// The sound at `loudness`, limited under `ceiling`: the limiter takes a little of the
// loudness, which the next round puts back.
static Sound master(const Sound& sound, const Mastering& m, float ceiling) {
  Sound mastered = sound;
  band_limit(mastered);
  for (int round = 0; round < 8; round++) {
    float level = m.measure(mastered);
    if (level > 0)
      scale(mastered, m.loudness / level);
    limit(mastered, ceiling, 0.004f, m.release);
  }
  return mastered;
}

// Encodes `sound` to `path`; the peak it decodes to, negative on failure.
static float encode(const std::string& path, const Sound& sound, double quality) {
  return write_ogg(path, sound, quality) ? decoded_peak(path) : -1.0f;
}

// The encoder rings above the samples it is given, so the decoded peak may pass the
// ceiling. Two ways hold it: the limiter set lower at the same loudness (best for
// sounds with peaks to take), or the whole sound turned down (best for sounds as dense
// as a square wave, which the limiter would squash). The louder result is kept.
bool write_mastered(const std::string& path, const Sound& sound, const Mastering& m, double quality) {
  std::vector<Sound> held;
  float ceiling = m.ceiling;
  for (int attempt = 0; attempt < 8; attempt++) {
    Sound limited = master(sound, m, ceiling);
    float decoded = encode(path, limited, quality);
    if (decoded < 0)
      return false;
    if (decoded <= m.ceiling) {
      held.push_back(limited);
      break;
    }
    ceiling *= m.ceiling / decoded * 0.995f;
  }
  Sound scaled = master(sound, m, m.ceiling);
  for (int attempt = 0; attempt < 8; attempt++) {
    float decoded = encode(path, scaled, quality);
    if (decoded < 0)
      return false;
    if (decoded <= m.ceiling) {
      held.push_back(scaled);
      break;
    }
    scale(scaled, m.ceiling / decoded * 0.995f);
  }
  if (held.empty()) {
    fprintf(stderr, "sfxgen: %s stays above its ceiling\n", path.c_str());
    return false;
  }
  auto quieter = [&](const Sound& a, const Sound& b) { return m.measure(a) < m.measure(b); };
  const Sound& loudest = *std::max_element(held.begin(), held.end(), quieter);
  float decoded = encode(path, loudest, quality);
  return decoded >= 0 && decoded <= m.ceiling;
}
