/*
 * WavStream plays a sound by decoding it while it plays, not up front. Loading only probes the
 * data through a decoder to learn its channels, rate and frame count, then keeps where to read
 * from: a copied file name, an owned MemoryFile, or a File the caller keeps. Each
 * WavStreamInstance opens its own decoder, over its own DiskFile or its own view of the shared
 * memory; the caller's File is used as it is. Reads turn the decoder's interleaved frames into
 * planar output and loop by seeking the decoder. Every load calls stop before freeData so that no
 * voice is left reading released data.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "decoder.h"
#include "soloud_wavstream.h"

namespace SoLoud
{
	WavStreamInstance::WavStreamInstance(WavStream *aParent) : mParent(aParent)
	{
		// The view is opened with neither copy nor ownership, so the bytes stay owned by the
		// parent's MemoryFile.
		if (aParent->mMemFile)
		{
			// Each voice reads the shared bytes through a view of its own.
			MemoryFile *view = new MemoryFile;
			view->openMem(aParent->mMemFile->getMemPtr(), aParent->mMemFile->length(), false, false);
			mFile = view;
		}
		else if (aParent->mFilename)
		{
			DiskFile *df = new DiskFile;
			if (df->open(aParent->mFilename) != SO_NO_ERROR)
			{
				delete df;
				df = 0;
			}
			mFile = df;
		}
		File *source = mFile ? mFile : aParent->mStreamFile;
		DecoderInfo info;
		if (source)
			mDecoder = open_decoder(source, &info);
		// When no source can be opened or decoded, the instance reports that it has ended and
		// yields no audio.
		mEnded = mDecoder == 0;
	}

	WavStreamInstance::~WavStreamInstance()
	{
		close_decoder(mDecoder);
		delete mFile;
	}

	unsigned int WavStreamInstance::getAudio(float *aBuffer, unsigned int aSamplesToRead, unsigned int aBufferSize)
	{
		if (!mDecoder || mEnded)
			return 0;
		// This holds 512 interleaved frames of up to MAX_SOURCE_CHANNELS channels, decoded in
		// chunks of that size.
		float interleaved[512 * MAX_SOURCE_CHANNELS];
		const unsigned int perRead = 512;
		unsigned int written = 0;
		bool emptyLoop = false;
		while (written < aSamplesToRead)
		{
			unsigned int want = std::min(perRead, aSamplesToRead - written);
			unsigned int got = decoder_read(mDecoder, interleaved, want);
			if (got == 0)
			{
				// End of the data: wrap to the loop point, unless a whole pass gave nothing.
				if (!(mFlags & LOOPING) || emptyLoop)
				{
					mEnded = true;
					break;
				}
				// Example: a loop point of 2 s at 44100 Hz seeks to frame 88200. A loop point at
				// or past the probed length, or a failed seek, restarts from frame 0.
				long long loopFrame = (long long)(mLoopPoint * mBaseSamplerate);
				if (loopFrame >= mParent->mSampleCount)
					loopFrame = 0;
				if (!decoder_seek(mDecoder, loopFrame))
					decoder_seek(mDecoder, 0), loopFrame = 0;
				mOffset = (unsigned int)loopFrame;
				mLoopCount++;
				// If the very next read after the wrap also gives nothing, the stream ends instead
				// of seeking forever.
				emptyLoop = true;
				continue;
			}
			emptyLoop = false;
			for (unsigned int c = 0; c < mChannels; c++)
			{
				float *dst = aBuffer + c * aBufferSize + written;
				for (unsigned int k = 0; k < got; k++)
					dst[k] = interleaved[k * mChannels + c];
			}
			written += got;
			mOffset += got;
		}
		mStreamPosition = mOffset / (double)mBaseSamplerate;
		return written;
	}

	bool WavStreamInstance::hasEnded()
	{
		return mEnded;
	}

	result WavStreamInstance::rewind()
	{
		if (!mDecoder || !decoder_seek(mDecoder, 0))
			return UNKNOWN_ERROR;
		mOffset = 0;
		mStreamPosition = 0;
		mEnded = false;
		return SO_NO_ERROR;
	}

	result WavStreamInstance::seek(time aSeconds, float *, unsigned int)
	{
		// Negative times start from frame 0, and the frame is passed to the decoder without
		// clamping to the length.
		long long frame = aSeconds <= 0 ? 0 : (long long)(aSeconds * mBaseSamplerate);
		if (!mDecoder || !decoder_seek(mDecoder, frame))
			return UNKNOWN_ERROR;
		mOffset = (unsigned int)frame;
		mStreamPosition = mOffset / (double)mBaseSamplerate;
		mEnded = false;
		return SO_NO_ERROR;
	}

	WavStream::WavStream() {}

	WavStream::~WavStream()
	{
		stop();
		freeData();
	}

	void WavStream::freeData()
	{
		delete[] mFilename;
		delete mMemFile;
		mFilename = 0;
		mMemFile = 0;
		mStreamFile = 0;
		mSampleCount = 0;
	}

	// The decoder is opened only to read the format and is closed again. When the announced length
	// is missing or too large, every frame is decoded once to count them. Both 0 and counts of
	// INT_MAX or more are refused, so mSampleCount fits and is never zero. On failure only
	// mLoadError changes.
	result WavStream::probe(File *aFile)
	{
		DecoderInfo info;
		StreamDecoder *d = open_decoder(aFile, &info);
		if (!d)
		{
			mLoadError = decoder_error();
			return FILE_LOAD_FAILED;
		}
		// Some formats announce no length: count the frames once.
		long long frames = info.frames;
		if (frames <= 0 || frames >= 0x7fffffff)
		{
			float scratch[512 * MAX_SOURCE_CHANNELS];
			frames = 0;
			while (unsigned int got = decoder_read(d, scratch, 512))
				frames += got;
		}
		close_decoder(d);
		if (frames <= 0 || frames >= 0x7fffffff)
		{
			mLoadError = frames <= 0 ? "no sound data could be decoded" : "the sound is too long to be streamed";
			return FILE_LOAD_FAILED;
		}
		mLoadError.clear();
		mChannels = info.channels;
		mBaseSamplerate = (float)info.samplerate;
		mSampleCount = (unsigned int)frames;
		return SO_NO_ERROR;
	}

	result WavStream::load(const char *aFilename)
	{
		if (!aFilename)
			return INVALID_PARAMETER;
		// The file is opened before anything is discarded, so a name that cannot be opened leaves
		// the old sound loaded. Once it opens, the old data is gone even if probing fails.
		DiskFile f;
		result res = f.open(aFilename);
		if (res != SO_NO_ERROR)
			return res;
		stop();
		freeData();
		res = probe(&f);
		if (res != SO_NO_ERROR)
			return res;
		// The name is copied so that each new voice can reopen the file itself.
		size_t n = strlen(aFilename) + 1;
		mFilename = new char[n];
		memcpy(mFilename, aFilename, n);
		return SO_NO_ERROR;
	}

	result WavStream::loadMem(const unsigned char *aData, unsigned int aDataLen, bool aCopy, bool aTakeOwnership)
	{
		MemoryFile *mf = new MemoryFile;
		// The MemoryFile is handed over whether its open succeeded or not. adoptMemFile deletes it
		// on failure.
		return adoptMemFile(mf, mf->openMem(aData, aDataLen, aCopy, aTakeOwnership));
	}

	result WavStream::loadToMem(const char *aFilename)
	{
		DiskFile f;
		result res = f.open(aFilename);
		if (res != SO_NO_ERROR)
			return adoptMemFile(nullptr, res);
		return loadFileToMem(&f);
	}

	result WavStream::loadFile(File *aFile)
	{
		if (!aFile)
			return INVALID_PARAMETER;
		stop();
		freeData();
		result res = probe(aFile);
		if (res != SO_NO_ERROR)
			return res;
		// The caller's File is kept by pointer without taking ownership, and freeData only forgets
		// it.
		mStreamFile = aFile;
		return SO_NO_ERROR;
	}

	result WavStream::loadFileToMem(File *aFile)
	{
		if (!aFile)
			return INVALID_PARAMETER;
		MemoryFile *mf = new MemoryFile;
		return adoptMemFile(mf, mf->openFileToMem(aFile));
	}

	result WavStream::adoptMemFile(MemoryFile *aMemFile, result aOpenResult)
	{
		result res = aOpenResult;
		// Probing runs before the old data is released. The outcome still decides only whether the
		// new file is kept.
		if (res == SO_NO_ERROR)
			res = probe(aMemFile);
		else
			mLoadError = "the file is empty or cannot be read";
		// Loaded or not, what the stream held before is gone: a failed load is silent.
		stop();
		freeData();
		if (res != SO_NO_ERROR)
		{
			delete aMemFile;
			return res;
		}
		// freeData zeroed mSampleCount after the first probe, so probing again restores the
		// length, channels and rate for the new data.
		probe(aMemFile);
		mMemFile = aMemFile;
		return SO_NO_ERROR;
	}

	AudioSourceInstance *WavStream::createInstance()
	{
		return new WavStreamInstance(this);
	}

	time WavStream::getLength()
	{
		return mBaseSamplerate > 0 ? mSampleCount / (double)mBaseSamplerate : 0.0;
	}
}
