/*
 * Decodes sound files with libsndfile, which reads a File through virtual I/O callbacks. Each
 * StreamDecoder keeps its own byte position, and the callbacks seek the File to it before every
 * read. open_decoder checks the file and format and fills DecoderInfo. decoder_read and
 * decoder_seek then use that handle until close_decoder frees it, and decode_all runs this whole
 * sequence. Each failure leaves a reason in a thread-local text that decoder_error returns.
 */
#include "decoder.h"

#include <sndfile.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "soloud.h"

namespace SoLoud
{
	// libsndfile keeps its own idea of the position; each decoder remembers its own,
	// so several voices can stream from one File without disturbing each other.
	struct StreamDecoder
	{
		File *file = 0;
		long long pos = 0;
		SNDFILE *sf = 0;
		SF_INFO info = {};
	};

	static sf_count_t io_length(void *user)
	{
		return ((StreamDecoder *)user)->file->length();
	}

	// Turns SEEK_SET, SEEK_CUR or SEEK_END into an absolute offset; for example SEEK_END with
	// offset -4 on a 100-byte file gives 96. Targets above INT_MAX are refused because File::seek
	// takes an int.
	static sf_count_t io_seek(sf_count_t offset, int whence, void *user)
	{
		StreamDecoder *d = (StreamDecoder *)user;
		long long len = d->file->length();
		long long to = offset;
		if (whence == SEEK_CUR)
			to = d->pos + offset;
		else if (whence == SEEK_END)
			to = len + offset;
		if (to < 0 || to > INT_MAX)
			return -1;
		d->pos = to;
		return to;
	}

	static sf_count_t io_read(void *ptr, sf_count_t count, void *user)
	{
		StreamDecoder *d = (StreamDecoder *)user;
		if (count <= 0)
			return 0;
		if (count > INT_MAX)
			count = INT_MAX;
		// The File may be shared, so it is moved to this decoder's offset before each read, and
		// pos advances only by the bytes actually read, which can be fewer near the end.
		d->file->seek((int)d->pos);
		unsigned int got = d->file->read((unsigned char *)ptr, (unsigned int)count);
		d->pos += got;
		return got;
	}

	// Decoders are only opened for reading, so writes report zero bytes.
	static sf_count_t io_write(const void *, sf_count_t, void *)
	{
		return 0;
	}

	static sf_count_t io_tell(void *user)
	{
		return ((StreamDecoder *)user)->pos;
	}

	static thread_local std::string last_error;

	const char *decoder_error()
	{
		return last_error.c_str();
	}

	void set_decoder_error(const char *aFormat, ...)
	{
		char text[256];
		va_list args;
		va_start(args, aFormat);
		vsnprintf(text, sizeof(text), aFormat, args);
		va_end(args);
		last_error = text;
	}

	StreamDecoder *open_decoder(File *aFile, DecoderInfo *aInfo)
	{
		if (!aFile)
		{
			set_decoder_error("no file");
			return 0;
		}
		if (aFile->length() == 0 || aFile->length() == UINT_MAX)
		{
			set_decoder_error("the file is empty or its length is unknown");
			return 0;
		}
		// One callback table serves every decoder, and each callback casts the user pointer back
		// to its decoder.
		static SF_VIRTUAL_IO io = {io_length, io_seek, io_read, io_write, io_tell};
		StreamDecoder *d = new StreamDecoder;
		d->file = aFile;
		d->sf = sf_open_virtual(&io, SFM_READ, &d->info, d);
		if (!d->sf)
			set_decoder_error("%s", sf_strerror(nullptr));
		else if (d->info.channels <= 0 || d->info.channels > MAX_SOURCE_CHANNELS)
			set_decoder_error("%d channels (1 to %d can be played)", d->info.channels, MAX_SOURCE_CHANNELS);
		else if (d->info.samplerate <= 0)
			set_decoder_error("a sample rate of %d", d->info.samplerate);
		// The reason was already recorded above; this repeats the checks so that any failure
		// closes the decoder and returns null.
		if (!d->sf || d->info.channels <= 0 || d->info.channels > MAX_SOURCE_CHANNELS || d->info.samplerate <= 0)
		{
			close_decoder(d);
			return 0;
		}
		// Integer files scale to -1..1 floats; the default already does that.
		aInfo->channels = (unsigned int)d->info.channels;
		aInfo->samplerate = (unsigned int)d->info.samplerate;
		aInfo->frames = d->info.frames;
		return d;
	}

	void close_decoder(StreamDecoder *aDecoder)
	{
		if (!aDecoder)
			return;
		if (aDecoder->sf)
			sf_close(aDecoder->sf);
		delete aDecoder;
	}

	unsigned int decoder_read(StreamDecoder *aDecoder, float *aInterleaved, unsigned int aFrames)
	{
		sf_count_t got = sf_readf_float(aDecoder->sf, aInterleaved, aFrames);
		return got > 0 ? (unsigned int)got : 0;
	}

	bool decoder_seek(StreamDecoder *aDecoder, long long aFrame)
	{
		return sf_seek(aDecoder->sf, aFrame, SEEK_SET) >= 0;
	}

	bool decode_all(File *aFile, DecoderInfo *aInfo, std::vector<float> *aInterleaved)
	{
		StreamDecoder *d = open_decoder(aFile, aInfo);
		if (!d)
			return false;
		const unsigned int chunk = 4096;
		aInterleaved->clear();
		// The full size is reserved only when the header reports fewer than 2^26 frames, so a huge
		// header value causes no large allocation up front.
		if (aInfo->frames > 0 && aInfo->frames < (1 << 26))
			aInterleaved->reserve((size_t)aInfo->frames * aInfo->channels);
		size_t used = 0;
		for (;;)
		{
			// Grows the buffer by 4096 frames, reads into the tail and counts only the frames
			// delivered. For stereo with 1000 frames left, 8192 floats are added but used grows by
			// 2000, and the final resize trims the rest.
			aInterleaved->resize(used + (size_t)chunk * aInfo->channels);
			unsigned int got = decoder_read(d, aInterleaved->data() + used, chunk);
			used += (size_t)got * aInfo->channels;
			if (got == 0)
				break;
			// Refuse absurd sizes rather than exhaust memory (about 6 hours of mono at 44.1 kHz).
			if (used / aInfo->channels >= UINT_MAX / 4)
			{
				set_decoder_error("the sound is too long to be held in memory");
				close_decoder(d);
				return false;
			}
		}
		aInterleaved->resize(used);
		close_decoder(d);
		if (used == 0)
			set_decoder_error("no sound data could be decoded");
		// A file that opens but yields no frames still counts as a failure.
		return used > 0;
	}
}
