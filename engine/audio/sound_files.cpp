/*
 * Loads sound files from the virtual file system into the mixer's samples and music streams, and
 * hands the script ids rather than pointers. PhysFsFile adapts a PhysicsFS read handle to the
 * mixer's File interface. load_source opens and decodes a file and counts failures, which
 * describe_sound_file_failures turns into text. Each source is appended to sound_samples or
 * sound_streams and named by an id that packs its index, its kind and sound_generation. Freeing or
 * setting the lists aside advances the generation, so older ids stop resolving; restore_sounds
 * brings an older set and its generation back.
 */
#include "engine/audio/sound_files.h"

#include <climits>
#include <cstring>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/vfs.h"
#include "soloud_wav.h"
#include "soloud_wavstream.h"

DynArray<SoLoud::Wav*> sound_samples;
DynArray<SoLoud::WavStream*> sound_streams;
SoundFileFailures sound_file_failures;

// Id layout: bits 0-18 index + 1, bit 19 set for music, bits 20-30 the generation.
static constexpr uint32_t ID_INDEX_BITS = 19;
// Index + 1 must fit in 19 bits, so each list takes at most 524287 entries; load_source refuses
// more.
static constexpr uint32_t ID_INDEX_MASK = (1u << ID_INDEX_BITS) - 1;
static constexpr uint32_t ID_MUSIC_BIT = 1u << ID_INDEX_BITS;
static constexpr uint32_t ID_GENERATION_SHIFT = 20;
// Eleven bits, so the generation never reaches bit 31 and every id stays positive as an int32_t.
static constexpr uint32_t ID_GENERATION_MASK = 0x7ff;
// Never 0, so no id is 0; advanced by every free_all_sounds.
static uint32_t sound_generation = 1;

PhysFsFile::PhysFsFile(const char* path) : handle(vfs_open_read(path)) {}

PhysFsFile::~PhysFsFile() {
  if (handle)
    PHYSFS_close(handle);
}

// A file that failed to open reads as already at its end.
int PhysFsFile::eof() {
  return handle ? PHYSFS_eof(handle) : 1;
}

unsigned int PhysFsFile::read(unsigned char* dst, unsigned int bytes) {
  if (!handle)
    return 0;
  // A failed read (a negative count) is reported as zero bytes.
  int64_t got = vfs_read(handle, dst, 1, bytes);
  return got > 0 ? (unsigned int)got : 0;
}

unsigned int PhysFsFile::length() {
  PHYSFS_sint64 len = handle ? PHYSFS_fileLength(handle) : -1;
  // An unknown length is an error for the loaders (they then read nothing), never
  // a read of four gigabytes.
  if (len < 0 || len >= (PHYSFS_sint64)UINT_MAX)
    return 0;
  return (unsigned int)len;
}

void PhysFsFile::seek(int offset) {
  if (handle)
    PHYSFS_seek(handle, (PHYSFS_uint64)(PHYSFS_sint64)offset);
}

unsigned int PhysFsFile::pos() {
  // -1, from an error or a missing handle, becomes position 0.
  PHYSFS_sint64 at = handle ? PHYSFS_tell(handle) : -1;
  return at < 0 ? 0 : (unsigned int)at;
}

static SoundId make_id(int index, bool music) {
  // Generation 1, index 0 gives sample id (1 << 20) | 1 = 1048577; as music it gains bit 19 and
  // becomes 1572865.
  return (SoundId)((sound_generation << ID_GENERATION_SHIFT) | (music ? ID_MUSIC_BIT : 0) | (uint32_t)(index + 1));
}

// The list index an id names, -1 when it is not a live id of that kind.
static int index_of(SoundId id, bool music, int count) {
  uint32_t bits = (uint32_t)id;
  // id <= 0 rejects 0 and any value with bit 31 set. Ids from an earlier generation fail here.
  if (id <= 0 || ((bits >> ID_GENERATION_SHIFT) & ID_GENERATION_MASK) != sound_generation)
    return -1;
  if (((bits & ID_MUSIC_BIT) != 0) != music)
    return -1;
  // An index field of 0 gives -1, which passes through as not found.
  int index = (int)(bits & ID_INDEX_MASK) - 1;
  return index < count ? index : -1;
}

void clear_sound_file_failures() {
  sound_file_failures = SoundFileFailures();
}

static void report_missing(const char* path) {
  debug("ERROR: missing sound file %s", path);
  SoundFileFailures& f = sound_file_failures;
  // Every missing file is counted, but only the first NAMED (three) are named. The post-increment
  // compares the count from before this file.
  if (f.missing++ < SoundFileFailures::NAMED)
    f.missingNames.push() = path;
}

static void report_undecodable(const char* path, const char* reason) {
  debug("ERROR: sound file %s cannot be decoded: %s", path, reason);
  SoundFileFailures& f = sound_file_failures;
  if (f.undecodable++ < SoundFileFailures::NAMED) {
    String& text = f.undecodableNames.push();
    text = path;
    text.append(" cannot be decoded: ");
    text.append(reason);
  }
}

String describe_sound_file_failures() {
  const SoundFileFailures& f = sound_file_failures;
  String out;
  TempString<64> head;
  if (f.missing > 0) {
    head.format("%d missing sound files: ", f.missing);
    out.append(head.c_str());
    for (int i = 0; i < f.missingNames.size(); i++) {
      if (i > 0)
        out.append(", ");
      out.append(f.missingNames[i].c_str());
    }
    // For example, 5 missing with 3 named appends " and 2 more".
    if (f.missing > f.missingNames.size()) {
      head.format(" and %d more", f.missing - f.missingNames.size());
      out.append(head.c_str());
    }
  }
  // Undecodable lines follow the missing ones, with a newline only when text already precedes
  // them.
  for (int i = 0; i < f.undecodableNames.size(); i++) {
    if (out.len() > 0)
      out.append("\n");
    out.append("sound file ");
    out.append(f.undecodableNames[i].c_str());
  }
  if (f.undecodable > f.undecodableNames.size()) {
    head.format("\nand %d more sound files that cannot be decoded", f.undecodable - f.undecodableNames.size());
    out.append(head.c_str());
  }
  return out;
}

// Opens `path` and loads it into a new Source (`load` reads the whole file, so the
// file may close when this returns); null, counted as missing when the file is absent
// or the table is full (`loaded` entries), as undecodable when the bytes are no sound.
template <class Source, class Load>
static Source* load_source(const char* path, int loaded, Load load) {
  PhysFsFile file(path);
  // A full table is counted as missing, like an absent file.
  if (!file.handle || loaded >= (int)ID_INDEX_MASK) {
    report_missing(path);
    return nullptr;
  }
  Source* source = new Source;
  if (load(*source, file) != SoLoud::SO_NO_ERROR) {
    // An empty reason from the decoder becomes "unknown reason".
    report_undecodable(path, source->getLoadErrorString()[0] ? source->getLoadErrorString() : "unknown reason");
    delete source;
    return nullptr;
  }
  return source;
}

SoundId load_sample(const char* path, float volume) {
  SoLoud::Wav* wav = load_source<SoLoud::Wav>(path, sound_samples.num,
                                              [](SoLoud::Wav& w, PhysFsFile& f) { return w.loadFile(&f); });
  if (!wav)
    return 0;
  // Single instance: only one voice of this sample plays at a time.
  wav->setSingleInstance(true);
  wav->setVolume(volume);
  sound_samples.push(&wav);
  // The id of the entry just pushed, at the last index.
  return make_id(sound_samples.num - 1, false);
}

SoundId load_music(const char* path, float loop_point) {
  // The stream copies the file's bytes, so the file closes when loading returns.
  SoLoud::WavStream* stream = load_source<SoLoud::WavStream>(
      path, sound_streams.num, [](SoLoud::WavStream& s, PhysFsFile& f) { return s.loadFileToMem(&f); });
  if (!stream)
    return 0;
  stream->setSingleInstance(true);
  stream->setLooping(true);
  // Loops back to loop_point seconds, not to the start.
  stream->setLoopPoint((double)loop_point);
  sound_streams.push(&stream);
  return make_id(sound_streams.num - 1, true);
}

SoLoud::Wav* get_sample(SoundId id) {
  int index = index_of(id, false, sound_samples.num);
  return index < 0 ? nullptr : sound_samples[index];
}

SoLoud::WavStream* get_music(SoundId id) {
  int index = index_of(id, true, sound_streams.num);
  return index < 0 ? nullptr : sound_streams[index];
}

static void delete_sounds(DynArray<SoLoud::Wav*>& samples, DynArray<SoLoud::WavStream*>& streams) {
  for (int i = 0; i < samples.num; i++)
    delete samples[i];
  samples.clear();
  for (int i = 0; i < streams.num; i++)
    delete streams[i];
  streams.clear();
}

static void next_generation() {
  // Cycles through 1..2047 and never yields 0: 2047 becomes 2047 % 2047 + 1 = 1, and 5 becomes 6.
  sound_generation = sound_generation % ID_GENERATION_MASK + 1;
}

void free_all_sounds() {
  delete_sounds(sound_samples, sound_streams);
  next_generation();
}

SoundSet set_sounds_aside() {
  SoundSet set;
  set.samples = std::move(sound_samples);
  set.streams = std::move(sound_streams);
  set.generation = sound_generation;
  // Ids made before this call stop resolving, and new loads get ids of the next generation until
  // restore_sounds puts the set's generation back.
  next_generation();
  return set;
}

void restore_sounds(SoundSet& set) {
  // Deletes what the tried run loaded before taking the set back. Restoring the set's generation
  // makes its old ids resolve again, while the tried run's ids stop resolving.
  delete_sounds(sound_samples, sound_streams);
  sound_samples = std::move(set.samples);
  sound_streams = std::move(set.streams);
  sound_generation = set.generation;
}

void free_sounds(SoundSet& set) {
  delete_sounds(set.samples, set.streams);
}
