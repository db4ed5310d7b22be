// Sound files read through the virtual file system, the sample and music lists, ids.
#include <sndfile.h>

#include <filesystem>

#include "audio_fixture.h"
#include "engine/audio/sound_files.h"
#include "engine/core/log.h"
#include "soloud_wav.h"
#include "soloud_wavstream.h"

static int open_descriptors() {
  int n = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    n++;
  }
  return n;
}

TEST_F(AudioTest, PhysFsFileReadsSeeksAndTellsThroughTheVfs) {
  write_raw("data/bytes.bin", "0123456789");
  PhysFsFile file("data/bytes.bin");
  ASSERT_NE(file.handle, nullptr);
  // The ten bytes "0123456789" are read four at a time, so the first read returns "0123". After
  // seeking to 8, only "8" and "9" remain, so the read of 8 returns 2 and leaves end-of-file set.
  EXPECT_EQ(file.length(), 10u);
  unsigned char buf[8] = {};
  EXPECT_EQ(file.read(buf, 4), 4u);
  EXPECT_EQ(std::string((char*)buf, 4), "0123");
  file.seek(8);
  EXPECT_EQ(file.pos(), 8u);
  EXPECT_EQ(file.read(buf, 8), 2u);
  EXPECT_NE(file.eof(), 0);
  // Neither a stdio handle nor a memory block is offered; the file is reached only through its
  // read, seek and tell calls.
  EXPECT_EQ(file.getFilePtr(), nullptr);
  EXPECT_EQ(file.getMemPtr(), nullptr);

  // A path the VFS cannot open leaves a null handle. Length, read and eof then answer as an empty
  // file that is already at its end.
  PhysFsFile missing("data/none.bin");
  EXPECT_EQ(missing.handle, nullptr);
  EXPECT_EQ(missing.length(), 0u);
  EXPECT_EQ(missing.read(buf, 4), 0u);
  EXPECT_NE(missing.eof(), 0);
}

TEST_F(AudioTest, EachFormatLoadsAsASampleThroughTheVfs) {
  struct {
    const char* name;
    int format;
  } files[] = {
      {"sfx/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"sfx/b.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"sfx/c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  // Every format goes through the same path. A nonzero id means the load worked, as the failing
  // loads in the test below return 0.
  for (auto& f : files) {
    SCOPED_TRACE(f.name);
    write_tone(f.name, f.format, 4410, 0.5f);
    SoundId id = load_sample(f.name, 0.7f);
    ASSERT_NE(id, 0);
    SoLoud::Wav* wav = get_sample(id);
    ASSERT_NE(wav, nullptr);
    // A new sample is appended, so it is the list's last entry right after its load.
    EXPECT_EQ(sound_samples.last(), wav);
    EXPECT_FLOAT_EQ(wav->mVolume, 0.7f);
    EXPECT_TRUE(wav->mFlags & SoLoud::AudioSource::SINGLE_INSTANCE);
    // The 0.05 s tolerance lets the three encodings of one tone differ slightly in decoded length.
    EXPECT_NEAR(wav->getLength(), 0.2, 0.05);
  }
  // Three loads give three entries, and none of them is counted as missing or undecodable.
  EXPECT_EQ(sound_samples.num, 3);
  EXPECT_EQ(sound_file_failures.missing + sound_file_failures.undecodable, 0);
}

// Loads are not shared by path: each call makes its own Wav and its own id, even for the same
// file.
TEST_F(AudioTest, SamePathTwiceGivesTwoSamples) {
  write_tone("sfx/shot.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 0.5f);
  SoundId a = load_sample("sfx/shot.wav", 1.0f);
  SoundId b = load_sample("sfx/shot.wav", 0.5f);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(get_sample(a), get_sample(b));
  EXPECT_EQ(sound_samples.num, 2);
}

// A file that is not there is missing; one whose bytes are no sound cannot be decoded,
// with the decoder's reason.
TEST_F(AudioTest, MissingAndBrokenFilesAreCountedLoggedAndGiveNoSound) {
  write_raw("sfx/empty.wav", "");
  write_raw("sfx/garbage.ogg", std::string(3000, '\x13'));
  write_raw("sfx/garbage.wav", std::string(3000, '\x13'));
  // An Ogg stream's first page header whose body is no Vorbis: the container is
  // recognised, its contents are not.
  std::string ogg_page = std::string("OggS", 4) + std::string(1, '\0') + std::string(1, '\x02') +
                         std::string(20, '\0') + std::string(1, '\x01') + std::string(1, '\x1e') +
                         std::string(30, 'x');
  write_raw("sfx/corrupt.ogg", ogg_page);
  ::testing::internal::CaptureStdout();
  // Only this path is absent. The other four exist, so their failures count as undecodable even
  // when the file is empty.
  EXPECT_EQ(load_sample("sfx/nothing.wav", 1.0f), 0);
  EXPECT_EQ(load_sample("sfx/empty.wav", 1.0f), 0);
  EXPECT_EQ(load_music("sfx/garbage.ogg", 0.0f), 0);
  EXPECT_EQ(load_sample("sfx/garbage.wav", 1.0f), 0);
  EXPECT_EQ(load_music("sfx/corrupt.ogg", 0.0f), 0);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sound_file_failures.missing, 1);
  EXPECT_EQ(sound_file_failures.undecodable, 4);
  EXPECT_NE(log.find("ERROR: missing sound file sfx/nothing.wav"), std::string::npos) << log;
  for (const char* name : {"sfx/empty.wav", "sfx/garbage.ogg", "sfx/garbage.wav", "sfx/corrupt.ogg"}) {
    std::string line = std::string("ERROR: sound file ") + name + " cannot be decoded: ";
    size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // The reason runs from the end of the fixed prefix to the end of that log line.
    std::string reason = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
    EXPECT_GT(reason.size(), 5u) << name << ": the decoder's reason";
    EXPECT_EQ(reason.find("unknown reason"), std::string::npos) << name;
    EXPECT_EQ(log.find(std::string("missing sound file ") + name), std::string::npos) << name << " is there";
  }
  EXPECT_NE(log.find("sfx/empty.wav cannot be decoded: the file is empty"), std::string::npos) << log;
  EXPECT_EQ(sound_samples.num, 0);
  EXPECT_EQ(sound_streams.num, 0);
  // On the screen: the missing file by name, then the first three that cannot be
  // decoded, each with its reason, and how many more.
  std::string shown = describe_sound_file_failures().c_str();
  // rfind with position 0 returns 0 only when the text starts with this prefix, so this is a
  // starts-with check. The missing file comes first, then the first undecodable file.
  EXPECT_EQ(shown.rfind("1 missing sound files: sfx/nothing.wav\nsound file sfx/empty.wav cannot be decoded: ", 0), 0u)
      << shown;
  EXPECT_NE(shown.find("\nsound file sfx/garbage.ogg cannot be decoded: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nsound file sfx/garbage.wav cannot be decoded: "), std::string::npos) << shown;
  // Only the first three undecodable files are named. The fourth, corrupt.ogg, appears only in the
  // "and 1 more" count.
  EXPECT_EQ(shown.find("corrupt.ogg"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nand 1 more sound files that cannot be decoded"), std::string::npos) << shown;
}

TEST_F(AudioTest, MusicLoadsIntoMemoryLoopingFromItsLoopPoint) {
  write_tone("music/theme.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 0.3f);
  SoundId id = load_music("music/theme.ogg", 0.25f);
  ASSERT_NE(id, 0);
  SoLoud::WavStream* music = get_music(id);
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->mFlags & SoLoud::AudioSource::SHOULD_LOOP);
  EXPECT_TRUE(music->mFlags & SoLoud::AudioSource::SINGLE_INSTANCE);
  EXPECT_DOUBLE_EQ(music->getLoopPoint(), 0.25);
  // The file is closed already: the stream plays from its own copy.
  EXPECT_NE(music->mMemFile, nullptr);
  EXPECT_EQ(sound_streams.num, 1);
}

TEST_F(AudioTest, IdsAreCheckedByKindAndGeneration) {
  write_tone("sfx/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 0.5f);
  write_tone("music/m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 0.5f);
  SoundId sample = load_sample("sfx/a.wav", 1.0f);
  SoundId music = load_music("music/m.wav", 0.0f);
  ASSERT_NE(sample, 0);
  ASSERT_NE(music, 0);
  // An id of one kind is refused by the other kind's getter, even though both are live.
  EXPECT_EQ(get_music(sample), nullptr);
  EXPECT_EQ(get_sample(music), nullptr);
  // The ids checked are zero, negatives, the live id's neighbour and a far one, and the largest
  // int. None of them may resolve to the live sample.
  for (SoundId bad : {0, -1, -sample, sample + 1, sample + 12345, (SoundId)0x7fffffff})
    EXPECT_EQ(get_sample(bad), nullptr) << bad;

  // Freeing empties both lists and turns every earlier id dead, whichever list it came from.
  free_all_sounds();
  EXPECT_EQ(sound_samples.num, 0);
  EXPECT_EQ(sound_streams.num, 0);
  EXPECT_EQ(get_sample(sample), nullptr);
  EXPECT_EQ(get_music(music), nullptr);
  // A new load in the same list slot gets a new id; the old one stays dead.
  SoundId again = load_sample("sfx/a.wav", 1.0f);
  EXPECT_NE(again, sample);
  EXPECT_NE(get_sample(again), nullptr);
  EXPECT_EQ(get_sample(sample), nullptr);
}

TEST_F(AudioTest, FreeingStopsVoicesAndManyLoadsLeaveNoHandleOpen) {
  write_tone("sfx/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 0.5f);
  write_tone("music/m.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 5000, 0.5f);
  // The log opens its file at its first line: let that happen before counting.
  debug("counting open files");
  // One failing load runs the missing-file error path before counting. Anything that path opens
  // the first time is then already in the baseline.
  load_sample("sfx/missing.wav", 1.0f);
  int before = open_descriptors();
  // This makes 20 rounds of five loads each, 300 loads in all, each round emptied by
  // free_all_sounds. A descriptor left open by any load, failed or not, would raise the count.
  for (int round = 0; round < 20; round++) {
    for (int i = 0; i < 5; i++) {
      load_sample("sfx/a.wav", 1.0f);
      load_music("music/m.ogg", 0.0f);
      load_sample("sfx/missing.wav", 1.0f);
    }
    free_all_sounds();
  }
  EXPECT_EQ(open_descriptors(), before);

  SoundId id = load_sample("sfx/a.wav", 1.0f);
  // A voice is started on the sample so that freeing it is tested while it plays.
  unsigned int voice = sfx_bus.play(*get_sample(id));
  ASSERT_TRUE(soloud.isValidVoiceHandle(voice));
  free_all_sounds();
  // The voice handle is invalid after the free, so freeing stops the voices that use a sound.
  EXPECT_FALSE(soloud.isValidVoiceHandle(voice));
  // The mixer then runs 100 frames with the sample gone.
  mix_frames(100);
}
