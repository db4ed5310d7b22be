// Decoding of each format from fixtures written here with libsndfile, and broken files.
#include <sndfile.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "mixer_fixture.h"
#include "soloud_wavstream.h"

using namespace SoLoud;

// FIXTURE_FRAMES at FIXTURE_RATE is exactly half a second (11025 / 22050 = 0.5), the length the
// stream checks expect from getLength().
static const int FIXTURE_RATE = 22050;
static const int FIXTURE_FRAMES = 11025;

// The k-th sample of a 440 Hz sine at amplitude 0.5. Over whole cycles its RMS is 0.5 / sqrt(2),
// about 0.354, the level the lossy and stream checks compare against.
static float fixture_sample(int k)
{
	return 0.5f * sinf(2.0f * 3.14159265f * 440.0f * k / FIXTURE_RATE);
}

// Puts each named fixture in gtest's temporary directory with a soloud_ prefix, so the same name
// always maps to the same file across tests.
static std::string temp_path(const std::string &aName)
{
	return ::testing::TempDir() + "soloud_" + aName;
}

// Writes half a second of a 440 Hz tone; false when this libsndfile cannot write the format.
static bool write_fixture(const std::string &aPath, int aFormat)
{
	// Mono at FIXTURE_RATE. aFormat picks both container and encoding, e.g. WAV with 16-bit PCM or
	// Ogg with Vorbis.
	SF_INFO info = {};
	info.samplerate = FIXTURE_RATE;
	info.channels = 1;
	info.format = aFormat;
	// sf_open returns null when the format cannot be written or the path cannot be created. The
	// caller decides whether that counts as a failure.
	SNDFILE *sf = sf_open(aPath.c_str(), SFM_WRITE, &info);
	if (!sf)
		return false;
	std::vector<float> data(FIXTURE_FRAMES);
	for (int k = 0; k < FIXTURE_FRAMES; k++)
		data[k] = fixture_sample(k);
	// All frames are written in one call; sf_close then completes the file so that decoders can
	// read it back.
	sf_writef_float(sf, data.data(), FIXTURE_FRAMES);
	sf_close(sf);
	return true;
}

// Writes the bytes exactly as given, with no header added; an empty string leaves an empty file.
// It is used to plant broken inputs.
static void write_bytes(const std::string &aPath, const std::string &aBytes)
{
	std::ofstream(aPath, std::ios::binary).write(aBytes.data(), (std::streamsize)aBytes.size());
}

// lossless selects a sample-by-sample comparison. Lossy formats are checked only by their
// approximate length and loudness.
struct FormatCase
{
	const char *name;
	int format;
	bool lossless;
};

static const FormatCase formats[] = {
	{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
	{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
	{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
	{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
};

// Root mean square of aCount values taken aStep apart; a step of 2 reads one channel of
// interleaved two-channel data.
static float rms(const float *aData, unsigned int aCount, unsigned int aStep)
{
	double sum = 0;
	for (unsigned int k = 0; k < aCount; k++)
		sum += aData[k * aStep] * aData[k * aStep];
	return (float)sqrt(sum / aCount);
}

TEST_F(MixerTest, EachFormatDecodesIntoASampleAndAStream)
{
	for (const FormatCase &f : formats)
	{
		SCOPED_TRACE(f.name);
		std::string path = temp_path(std::string("tone.") + f.name);
		// A format that cannot be written counts as a failure, but the loop goes on to the
		// remaining formats.
		if (!write_fixture(path, f.format))
		{
			ADD_FAILURE() << "this libsndfile cannot write " << f.name;
			continue;
		}
		Wav wav;
		ASSERT_EQ(wav.load(path.c_str()), SO_NO_ERROR);
		EXPECT_EQ(wav.mChannels, 1u);
		EXPECT_EQ(wav.mBaseSamplerate, (float)FIXTURE_RATE);
		if (f.lossless)
		{
			// The tolerance of 1/16384 is two steps of 16-bit quantisation (2 / 32768).
			ASSERT_EQ(wav.mSampleCount, (unsigned int)FIXTURE_FRAMES);
			for (int k : {0, 1, 17, 5000, FIXTURE_FRAMES - 1})
				EXPECT_NEAR(wav.mData[k], fixture_sample(k), 1.0f / 16384) << k;
		}
		else
		{
			// Lossy coders pad the start and the end.
			EXPECT_NEAR((double)wav.mSampleCount, FIXTURE_FRAMES, 3000.0);
			// Skipping the first 2000 samples (about 0.09 s) steps past encoder padding. The next
			// 6000 samples span about 0.27 s of steady tone.
			EXPECT_NEAR(rms(wav.mData + 2000, 6000, 1), 0.5f / sqrtf(2.0f), 0.05f);
		}

		// The stream plays the same sound and ends after its length (resampled to 44.1 kHz).
		WavStream stream;
		ASSERT_EQ(stream.load(path.c_str()), SO_NO_ERROR);
		// Lossless lengths must be exact. Lossy ones may be off by 0.14 s, which covers the 3000
		// samples of padding allowed above (3000 / 22050 ≈ 0.136).
		EXPECT_NEAR(stream.getLength(), 0.5, f.lossless ? 1e-9 : 0.14);
		handle h = soloud.playBackground(stream, 1.0f);
		// At 44.1 kHz this mixes 22050 − 4000 = 18050 frames. The RMS window uses stride 2 and
		// offset 2 × 4000, so it reads the first channel of frames 4000 to 12000, well inside the
		// sound.
		std::vector<float> out = mix(TEST_RATE / 2 - 4000);
		EXPECT_NEAR(rms(out.data() + 2 * 4000, 8000, 2), 0.5f / sqrtf(2.0f), 0.05f);
		// A further half second runs the stream past its end, so the voice is gone by the check
		// below.
		mix(TEST_RATE / 2);
		EXPECT_FALSE(soloud.isValidVoiceHandle(h));
	}
}

TEST_F(MixerTest, StreamFromMemoryLoopsFromItsLoopPoint)
{
	std::string path = temp_path("loop.wav");
	// The fixture is a float WAV loaded entirely into memory through a DiskFile; each voice below
	// reads that memory from its own position.
	ASSERT_TRUE(write_fixture(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
	DiskFile file;
	ASSERT_EQ(file.open(path.c_str()), SO_NO_ERROR);
	WavStream music;
	ASSERT_EQ(music.loadFileToMem(&file), SO_NO_ERROR);
	music.setLooping(true);
	// After the first full pass, every wrap restarts at 0.25 s instead of at 0.
	music.setLoopPoint(0.25);
	// Two voices stream the same bytes independently.
	handle a = soloud.playBackground(music, 1.0f);
	handle b = soloud.playBackground(music, 1.0f);
	mix(TEST_RATE * 2, 1024);
	EXPECT_TRUE(soloud.isValidVoiceHandle(a));
	EXPECT_TRUE(soloud.isValidVoiceHandle(b));
	// 0.5 s once, then 0.25 s per loop: 2 s hold 7 wraps.
	EXPECT_EQ(soloud.getLoopCount(a), 7u);
	EXPECT_EQ(soloud.getLoopCount(b), 7u);
	EXPECT_GE(soloud.getStreamPosition(a), 0.25);
}

TEST_F(MixerTest, LoopPointsThatAreNoTimeLoopFromTheStart)
{
	std::string path = temp_path("loop_bad.wav");
	ASSERT_TRUE(write_fixture(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
	// Covers a negative value, NaN, infinity and two values far past the file's 0.5 s. Each must
	// end up in [0, 1e9], and playback must then wrap to time 0.
	const double bad[] = {-1.0, std::nan(""), HUGE_VAL, 1e30, 1e300};
	for (double loopPoint : bad)
	{
		SCOPED_TRACE(loopPoint);
		WavStream music;
		ASSERT_EQ(music.loadToMem(path.c_str()), SO_NO_ERROR);
		music.setLooping(true);
		music.setLoopPoint(loopPoint);
		EXPECT_GE(music.getLoopPoint(), 0.0);
		EXPECT_LE(music.getLoopPoint(), 1e9);
		Wav sample;
		ASSERT_EQ(sample.load(path.c_str()), SO_NO_ERROR);
		sample.setLooping(true);
		// The sample's own loop point of 0.25 is replaced for this one voice by
		// setLoopPoint(loaded, loopPoint), so both voices face the same bad value.
		sample.setLoopPoint(0.25);

		handle streamed = soloud.playBackground(music, 1.0f);
		handle loaded = soloud.playBackground(sample, 1.0f);
		soloud.setLoopPoint(loaded, loopPoint);
		EXPECT_GE(soloud.getLoopPoint(loaded), 0.0);
		EXPECT_LE(soloud.getLoopPoint(loaded), 1e9);
		// 0.5 s of sound, then 0.1 s more: both wrapped once, to the start.
		mix(TEST_RATE * 6 / 10, 1024);
		for (handle h : {streamed, loaded})
		{
			EXPECT_TRUE(soloud.isValidVoiceHandle(h));
			EXPECT_EQ(soloud.getLoopCount(h), 1u);
			// 0.6 s mixed, minus 0.5 s of sound, leaves the voice 0.1 s into its second pass; 0.03
			// is the tolerance.
			EXPECT_NEAR(soloud.getStreamPosition(h), 0.1, 0.03);
		}
	}
}

// A File over a block of memory that can claim an unknown length or fail its reads.
struct FaultyFile : File
{
	// The whole file's content. Reads and seeks move through it with the cursor at.
	std::string data;
	// Read and seek cursor. seek never places it past data.size(), though it can be assigned
	// directly.
	unsigned int at = 0;
	bool unknownLength = false;
	// Byte offset at which reads stop delivering; UINT_MAX leaves reads unlimited in practice.
	unsigned int failAfter = UINT_MAX;
	int eof() override { return at >= data.size(); }
	// Returns fewer bytes near the end. Once at reaches failAfter it returns 0. Example: failAfter
	// 1000, at 900, a request of 4096 gives 100 bytes, and the next read gives 0.
	unsigned int read(unsigned char *aDst, unsigned int aBytes) override
	{
		if (at >= failAfter)
			return 0;
		unsigned int n = std::min<unsigned int>(aBytes, (unsigned int)data.size() - at);
		n = std::min(n, failAfter - at);
		memcpy(aDst, data.data() + at, n);
		at += n;
		return n;
	}
	// With unknownLength set it reports UINT_MAX instead of the real size; the tests expect both
	// loaders to reject that.
	unsigned int length() override { return unknownLength ? UINT_MAX : (unsigned int)data.size(); }
	// A negative offset cast to unsigned becomes huge and is clamped to data.size(), placing the
	// cursor at end of file.
	void seek(int aOffset) override { at = std::min<unsigned int>((unsigned int)aOffset, (unsigned int)data.size()); }
	unsigned int pos() override { return at; }
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
static std::string read_bytes(const std::string &aPath)
{
	std::ifstream in(aPath, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MixerTest, BrokenFilesFailToLoadAndPlayNothing)
{
	std::string good = temp_path("good.wav");
	ASSERT_TRUE(write_fixture(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
	// The good file's bytes supply header_only.wav. Twenty bytes end inside the WAV header, since
	// the RIFF header plus the fmt chunk alone need more than that.
	std::string bytes = read_bytes(good);
	struct Broken
	{
		const char *name;
		std::string content;
	} broken[] = {
		{"empty.wav", ""},
		{"garbage.wav", std::string(4000, '\x5a')},
		{"header_only.wav", bytes.substr(0, 20)},
		{"text.ogg", "OggS this is not really an ogg stream"},
	};
	// Each broken file must fail in all three load paths: Wav::load, WavStream::load and
	// WavStream::loadToMem.
	for (const Broken &b : broken)
	{
		SCOPED_TRACE(b.name);
		std::string path = temp_path(b.name);
		write_bytes(path, b.content);
		// Each failure says why, in the decoder's words.
		Wav wav;
		EXPECT_EQ(wav.load(path.c_str()), FILE_LOAD_FAILED);
		EXPECT_STRNE(wav.getLoadErrorString(), "");
		WavStream stream;
		EXPECT_EQ(stream.load(path.c_str()), FILE_LOAD_FAILED);
		EXPECT_STRNE(stream.getLoadErrorString(), "");
		EXPECT_EQ(stream.loadToMem(path.c_str()), FILE_LOAD_FAILED);
		EXPECT_STRNE(stream.getLoadErrorString(), "");
		// Playing what failed to load is silent and ends at once.
		handle h = soloud.play(wav);
		std::vector<float> out = mix(10);
		EXPECT_EQ(out[0], 0.0f);
		EXPECT_FALSE(soloud.isValidVoiceHandle(h));
	}
	// A load that succeeds leaves no reason behind.
	Wav loaded;
	// This relies on garbage.wav written by the loop above: a failed load must not leave its error
	// text behind once a later load succeeds.
	ASSERT_EQ(loaded.load(temp_path("garbage.wav").c_str()), FILE_LOAD_FAILED);
	ASSERT_EQ(loaded.load(good.c_str()), SO_NO_ERROR);
	EXPECT_STREQ(loaded.getLoadErrorString(), "");
	Wav wav;
	// A path that does not exist gives FILE_NOT_FOUND, distinct from FILE_LOAD_FAILED for a file
	// that exists but does not decode.
	EXPECT_EQ(wav.load(temp_path("does_not_exist.wav").c_str()), FILE_NOT_FOUND);
	WavStream stream;
	EXPECT_EQ(stream.load(temp_path("does_not_exist.ogg").c_str()), FILE_NOT_FOUND);
}

TEST_F(MixerTest, FileOfUnknownLengthOrFailingReadsIsAnError)
{
	std::string good = temp_path("good2.wav");
	ASSERT_TRUE(write_fixture(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

	FaultyFile unknown;
	unknown.data = read_bytes(good);
	// The bytes are valid, but length() reports UINT_MAX. Both Wav::loadFile and
	// WavStream::loadFileToMem must reject the file on that alone.
	unknown.unknownLength = true;
	Wav wav;
	EXPECT_EQ(wav.loadFile(&unknown), FILE_LOAD_FAILED);
	WavStream stream;
	EXPECT_EQ(stream.loadFileToMem(&unknown), FILE_LOAD_FAILED);

	FaultyFile failing;
	failing.data = unknown.data;
	// The first 1000 bytes arrive, then every read returns 0, cutting the file off inside its
	// sample data.
	failing.failAfter = 1000;
	EXPECT_EQ(stream.loadFileToMem(&failing), FILE_LOAD_FAILED);

	// The same bytes through a healthy File load.
	FaultyFile healthy;
	healthy.data = unknown.data;
	EXPECT_EQ(wav.loadFile(&healthy), SO_NO_ERROR);
	EXPECT_EQ(wav.mSampleCount, (unsigned int)FIXTURE_FRAMES);
	// Rewinds the cursor that the previous load moved, so the next load sees the file from its
	// first byte.
	healthy.at = 0;
	EXPECT_EQ(stream.loadFileToMem(&healthy), SO_NO_ERROR);
	// 11025 frames at 22050 Hz is exactly 0.5 s, so an in-memory load of intact bytes must match
	// to 1e-9.
	EXPECT_NEAR(stream.getLength(), 0.5, 1e-9);
}

TEST_F(MixerTest, FailedLoadLeavesTheSampleSilent)
{
	std::string garbage = temp_path("garbage_reload.wav");
	write_bytes(garbage, std::string(4000, '\x5a'));
	std::string good = temp_path("good_reload.wav");
	ASSERT_TRUE(write_fixture(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
	FaultyFile unknown;
	unknown.data = read_bytes(good);
	unknown.unknownLength = true;
	// One row per way a Wav load can fail, with the code it must return; a null File gives
	// INVALID_PARAMETER.
	struct Attempt
	{
		const char *name;
		std::function<result(Wav &)> load;
		result expected;
	} attempts[] = {
		{"missing file", [&](Wav &w) { return w.load(temp_path("not_there.wav").c_str()); }, FILE_NOT_FOUND},
		{"undecodable file", [&](Wav &w) { return w.load(garbage.c_str()); }, FILE_LOAD_FAILED},
		{"File of unknown length", [&](Wav &w) { return w.loadFile(&unknown); }, FILE_LOAD_FAILED},
		{"no File", [&](Wav &w) { return w.loadFile(nullptr); }, INVALID_PARAMETER},
	};
	for (const Attempt &a : attempts)
	{
		SCOPED_TRACE(a.name);
		Wav wav;
		// Before each failing load the Wav holds 10000 samples at 0.5 and is playing, so a failure
		// that kept old data would show in the checks below.
		make_constant(wav, 0.5f, 10000);
		handle playing = soloud.playBackground(wav, 1.0f);
		EXPECT_EQ(a.load(wav), a.expected);
		// What the sample held before neither keeps playing nor plays again.
		EXPECT_FALSE(soloud.isValidVoiceHandle(playing));
		// The failed load empties the sample, whatever kind of failure it was.
		EXPECT_EQ(wav.mSampleCount, 0u);
		soloud.playBackground(wav, 1.0f);
		std::vector<float> out = mix(10);
		// A nonzero first frame would mean the old constant 0.5 had survived the failed load.
		EXPECT_EQ(out[0], 0.0f);
	}
}

TEST_F(MixerTest, FailedMemoryLoadLeavesTheStreamSilent)
{
	std::string good = temp_path("good_stream_reload.wav");
	ASSERT_TRUE(write_fixture(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
	std::string garbage = temp_path("garbage_stream_reload.wav");
	write_bytes(garbage, std::string(4000, '\x5a'));
	FaultyFile unknown;
	unknown.data = read_bytes(good);
	unknown.unknownLength = true;
	static const unsigned char junk[64] = {};
	struct Attempt
	{
		const char *name;
		std::function<result(WavStream &)> load;
	} attempts[] = {
		{"loadToMem of a missing file", [&](WavStream &w) { return w.loadToMem(temp_path("gone.wav").c_str()); }},
		{"loadToMem of an undecodable file", [&](WavStream &w) { return w.loadToMem(garbage.c_str()); }},
		{"loadFileToMem of unknown length", [&](WavStream &w) { return w.loadFileToMem(&unknown); }},
		{"loadMem of junk", [&](WavStream &w) { return w.loadMem(junk, sizeof(junk), true, false); }},
	};
	for (const Attempt &a : attempts)
	{
		SCOPED_TRACE(a.name);
		WavStream music;
		ASSERT_EQ(music.loadToMem(good.c_str()), SO_NO_ERROR);
		handle playing = soloud.playBackground(music, 1.0f);
		// Only failure is required here; which result code each path returns is not checked.
		EXPECT_NE(a.load(music), SO_NO_ERROR);
		// What the stream held before neither keeps playing nor plays again.
		EXPECT_FALSE(soloud.isValidVoiceHandle(playing));
		// A failed reload leaves a length of 0 rather than the half second it held before.
		EXPECT_EQ(music.getLength(), 0.0);
		soloud.playBackground(music, 1.0f);
		std::vector<float> out = mix(10);
		EXPECT_EQ(out[0], 0.0f);
	}
}
