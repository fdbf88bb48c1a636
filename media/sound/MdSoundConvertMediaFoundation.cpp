// The system's media reader (method 5): whatever Media Foundation can read, through the byte
// stream over the converter's stream, decoded to PCM sample by sample. A read that fails during
// play is answered by one rebuild of the reader at the current position.
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"
#include "MdSoundMFByteStream.h"

#include <algorithm>
#include <cstring>

namespace {

const int64_t kUnitsPerSecond = 10000000;
const int64_t kMinBlockBytes = 4096;
const int64_t kSampleSlack = 4096;

struct MediaFoundationState {
    SOUND_MEDIA_READER *reader;
    MD_SoundConvertMFByteStream *byteStream;
    int64_t duration; // 100 ns units
    int64_t sampleCapacity;
    uint8_t *sampleBuffer;
    int64_t sampleRead;
    int64_t sampleHeld;
    bool seekUnread; // the reader was moved and has not delivered a sample since
};

MediaFoundationState *MediaFoundationOf(SOUND_CONVERT *c) { return ConvertState<MediaFoundationState>(c); }

// value x numerator / denominator without overflow for the values at hand (times and byte rates).
int64_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
    return value / denominator * numerator + value % denominator * numerator / denominator;
}

// The byte (of the output) at which a sample of this time starts, to the nearest byte: times are
// whole 100 ns units, and a sample that starts exactly at a position must not fall before it.
int64_t ByteOfTime(int64_t time, int64_t bytesPerSecond) {
    return time / kUnitsPerSecond * bytesPerSecond +
           (time % kUnitsPerSecond * bytesPerSecond + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

// The reader's calls that move it and read from it, which keep count of a move not yet followed
// by a read.
int SetReaderPosition(MediaFoundationState *st, int64_t time) {
    st->seekUnread = true;
    return g_SoundMediaReader->SetPosition(st->reader, time);
}

int ReadReaderSample(MediaFoundationState *st, SOUND_MEDIA_SAMPLE *sample) {
    st->seekUnread = false;
    return g_SoundMediaReader->ReadSample(st->reader, sample);
}

// A reader is never closed while it may still be carrying out a move: a media source can carry
// out a seek on a thread of its own after the call returned, and one that is shut down meanwhile
// can be left half shut down (under Wine it frees its pipeline twice and crashes). The first
// sample after the move comes only once the seek is done, so one is read first.
void ReleaseReader(MediaFoundationState *st) {
    if (st->reader && st->seekUnread) {
        SOUND_MEDIA_SAMPLE sample{};
        if (ReadReaderSample(st, &sample) == 0) g_SoundMediaReader->ReleaseSample(&sample);
    }
    st->seekUnread = false;
    if (st->reader) g_SoundMediaReader->CloseReader(st->reader);
    st->reader = nullptr;
    if (st->byteStream) st->byteStream->Release();
    st->byteStream = nullptr;
}

// A byte stream over the converter's stream (of `length` bytes) with its reader thread, and a
// source reader over it. False (nothing left made) on failure.
bool MakeReader(SOUND_CONVERT *c, MediaFoundationState *st, int64_t length, SOUND_WAVE_FORMAT *format) {
    st->byteStream = CreateSoundConvertMFByteStream(&c->stream, uint32_t(uint64_t(length)),
                                                    uint32_t(uint64_t(length) >> 32));
    if (!st->byteStream) return false;
    st->byteStream->StartReaderThread();
    st->reader = g_SoundMediaReader->OpenReader(st->byteStream, format);
    if (st->reader) return true;
    ReleaseReader(st);
    return false;
}

int Refuse(MediaFoundationState *st) {
    ReleaseReader(st);
    LIB_FREE(st->sampleBuffer);
    st->sampleBuffer = nullptr;
    return -1;
}

// The next sample of data at or after the position into the sample buffer. -1 at the end or on a
// failure.
int TakeSample(SOUND_CONVERT *c, MediaFoundationState *st, SOUND_MEDIA_SAMPLE *sample) {
    for (;;) {
        if (sample->flags & SOUND_MEDIA_SAMPLE_TYPE_CHANGED) {
            // The sample that reports a new type is read past; the format stays the one of the open.
        } else if (sample->flags & SOUND_MEDIA_SAMPLE_END_OF_STREAM || !sample->handle) {
            return -1;
        } else if (ByteOfTime(sample->time, c->outFormat.avgBytesPerSec) >= c->position) {
            if (sample->bytes == 0 || !sample->data) return -1;
            if (sample->bytes > st->sampleCapacity) {
                LIB_FREE(st->sampleBuffer);
                st->sampleCapacity = int64_t(sample->bytes) + kSampleSlack;
                st->sampleBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(st->sampleCapacity)));
                if (!st->sampleBuffer) {
                    st->sampleCapacity = 0;
                    return -1;
                }
            }
            std::memcpy(st->sampleBuffer, sample->data, sample->bytes);
            st->sampleHeld = sample->bytes;
            st->sampleRead = 0;
            return 0;
        }
        g_SoundMediaReader->ReleaseSample(sample);
        if (ReadReaderSample(st, sample) != 0) return -1;
    }
}

// Reads the next sample; a failing read rebuilds the reader once at the current position.
int ReadNextSample(SOUND_CONVERT *c, MediaFoundationState *st) {
    SOUND_MEDIA_SAMPLE sample{};
    if (!st->reader || ReadReaderSample(st, &sample) != 0) {
        ReleaseReader(st);
        SeekConvertStream(c, 0, 2);
        const int64_t length = TellConvertStream(c);
        SeekConvertStream(c, 0, 0);
        SOUND_WAVE_FORMAT format;
        if (!MakeReader(c, st, length, &format)) return -1;
        const int64_t frames = (c->position + c->blockValid) / c->outFormat.blockAlign;
        SetReaderPosition(st, Scale(frames, kUnitsPerSecond, c->outFormat.samplesPerSec));
        sample = SOUND_MEDIA_SAMPLE{};
        if (ReadReaderSample(st, &sample) != 0) return -1;
    }
    const int result = TakeSample(c, st, &sample);
    g_SoundMediaReader->ReleaseSample(&sample);
    return result;
}

} // namespace

int OpenMediaFoundationConverter(SOUND_CONVERT *c) {
    MediaFoundationState *st = NewConvertState<MediaFoundationState>(c);
    if (!g_SoundMediaReader || g_SoundMediaReader->Start() != 0) return -1;
    const int64_t length = ConvertStreamLength(c);
    SOUND_WAVE_FORMAT format{};
    if (length <= 0 || length == INT64_MAX || !MakeReader(c, st, length, &format)) return -1;

    // One sample: a type that changes at the start is the type of the data.
    SOUND_MEDIA_SAMPLE first{};
    if (ReadReaderSample(st, &first) == 0 && (first.flags & SOUND_MEDIA_SAMPLE_TYPE_CHANGED))
        g_SoundMediaReader->CurrentFormat(st->reader, &format);
    g_SoundMediaReader->ReleaseSample(&first);
    SetReaderPosition(st, 0);
    if (g_SoundMediaReader->Duration(st->reader, &st->duration) != 0 || st->duration < 0) st->duration = 0;

    SOUND_WAVE_FORMAT pcm{1, format.channels, format.samplesPerSec, 0, 0, format.bitsPerSample, 0};
    if (!MakeSoundPcmFormat(&pcm)) return Refuse(st);
    st->sampleCapacity = kMinBlockBytes;
    st->sampleBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(st->sampleCapacity)));
    if (!st->sampleBuffer) return Refuse(st);
    st->sampleRead = st->sampleHeld = 0;
    c->outFormat = pcm;
    c->blockSize = (kMinBlockBytes + pcm.blockAlign - 1) / pcm.blockAlign * pcm.blockAlign;
    c->dataSize = GetMediaFoundationConvertedSize(c);
    c->method = SOUND_CONVERT_MEDIA_FOUNDATION;
    return 0;
}

int DecodeMediaFoundationBlock(SOUND_CONVERT *c) {
    MediaFoundationState *st = MediaFoundationOf(c);
    const int64_t align = c->outFormat.blockAlign;
    for (;;) {
        if (st->sampleRead >= st->sampleHeld && ReadNextSample(c, st) != 0) return -1;
        // Whole sample frames only, never past the bytes held: a trailing part of a frame is left.
        int64_t n = std::min(st->sampleHeld - st->sampleRead, c->blockSize);
        n -= n % align;
        if (n == 0) {
            st->sampleRead = st->sampleHeld;
            continue;
        }
        std::memcpy(c->block, st->sampleBuffer + st->sampleRead, size_t(n));
        st->sampleRead += n;
        c->blockValid = n;
        return 0;
    }
}

int SeekMediaFoundationConverter(SOUND_CONVERT *c, int64_t sample) {
    MediaFoundationState *st = MediaFoundationOf(c);
    if (st->reader) SetReaderPosition(st, Scale(sample, kUnitsPerSecond, c->outFormat.samplesPerSec));
    st->sampleRead = st->sampleHeld = 0;
    SetSeekPosition(c, sample);
    return 0;
}

int64_t GetMediaFoundationConvertedSize(SOUND_CONVERT *c) {
    const int64_t bytes = Scale(MediaFoundationOf(c)->duration, c->outFormat.avgBytesPerSec, kUnitsPerSecond);
    return bytes - bytes % c->outFormat.blockAlign; // whole frames
}

int CloseMediaFoundationConverter(SOUND_CONVERT *c) {
    MediaFoundationState *st = MediaFoundationOf(c);
    Refuse(st);
    return 0;
}
