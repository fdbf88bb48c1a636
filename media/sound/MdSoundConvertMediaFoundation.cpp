// The system's media reader (method 5): whatever Media Foundation can read, through the byte
// stream over the converter's stream, decoded to PCM sample by sample. A read that fails during
// play is answered by one rebuild of the reader at the current position.
//
// Every call into the reader goes through a system caller (MdSoundSystemCall.h) within the bound:
// a reader that blocks on data it cannot read (in its creation, a read or a move) refuses the
// open or ends the data, and its byte stream is cut from the converter's stream first, so that
// a late read of the system's reads nothing that may be gone. An open whose first reads give no
// audio is refused: the file has none that the reader can decode.
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"
#include "MdSoundMFByteStream.h"
#include "MdSoundSystemCall.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const int64_t kUnitsPerSecond = 10000000;
const int64_t kMinBlockBytes = 4096;
const int64_t kSampleSlack = 4096;
// The first reads of an open that may come without audio (type changes, ticks) before one has it.
const int kFirstReads = 4;

// What the reader's calls work on, the context of the converter's system caller: the byte stream
// and the reader, and each call's arguments and results. The caller's thread lets go of it.
struct MediaReaderCalls {
    MD_SoundConvertMFByteStream *byteStream = nullptr;
    SOUND_MEDIA_READER *reader = nullptr;
    SOUND_WAVE_FORMAT format{};  // OpenReader's and CurrentFormat's
    SOUND_MEDIA_SAMPLE sample{}; // ReadSample's, held until ReleaseSample
    int64_t time = 0;            // SetPosition's target, Duration's answer
    int result = -1;
};

void OpenCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->reader = g_SoundMediaReader->OpenReader(m->byteStream, &m->format);
}
void ReadCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = g_SoundMediaReader->ReadSample(m->reader, &m->sample);
}
void ReleaseSampleCall(void *p) { g_SoundMediaReader->ReleaseSample(&static_cast<MediaReaderCalls *>(p)->sample); }
void FormatCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = g_SoundMediaReader->CurrentFormat(m->reader, &m->format);
}
void PositionCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = g_SoundMediaReader->SetPosition(m->reader, m->time);
}
void DurationCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = g_SoundMediaReader->Duration(m->reader, &m->time);
}
// The caller's release: the sample, the reader and the byte stream.
void ReleaseCalls(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    g_SoundMediaReader->ReleaseSample(&m->sample);
    if (m->reader) g_SoundMediaReader->CloseReader(m->reader);
    if (m->byteStream) m->byteStream->Release();
    delete m;
}

struct MediaFoundationState {
    SOUND_SYSTEM_CALLER *caller; // with its MediaReaderCalls, while there is a reader
    MediaReaderCalls *calls;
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
// by a read. False when the call failed or did not return in time.
bool SetReaderPosition(MediaFoundationState *st, int64_t time) {
    st->seekUnread = true;
    st->calls->time = time;
    return RunSoundSystemCall(st->caller, PositionCall) && st->calls->result == 0;
}

// Lets go of the sample held in calls->sample, when there is one.
bool ReleaseReaderSample(MediaFoundationState *st) {
    return !st->calls->sample.handle || RunSoundSystemCall(st->caller, ReleaseSampleCall);
}

// The next sample into calls->sample (released first). False when the read failed or did not
// return in time.
bool ReadReaderSample(MediaFoundationState *st) {
    if (!ReleaseReaderSample(st)) return false;
    st->seekUnread = false;
    return RunSoundSystemCall(st->caller, ReadCall) && st->calls->result == 0;
}

// A reader is never closed while it may still be carrying out a move: a media source can carry
// out a seek on a thread of its own after the call returned, and one that is shut down meanwhile
// can be left half shut down (under Wine it frees its pipeline twice and crashes). The first
// sample after the move comes only once the seek is done, so one is read first. The byte stream
// is cut from the converter's stream before the reader goes, whenever that is.
void ReleaseReader(MediaFoundationState *st) {
    if (!st->caller) return;
    if (st->calls->reader && st->seekUnread) ReadReaderSample(st);
    st->seekUnread = false;
    st->calls->byteStream->DetachSource();
    EndSoundSystemCaller(st->caller);
    st->caller = nullptr;
    st->calls = nullptr;
}

// A byte stream over the converter's stream (of `length` bytes) with its reader thread, and a
// source reader over it. False (nothing left made) on failure.
bool MakeReader(SOUND_CONVERT *c, MediaFoundationState *st, int64_t length, SOUND_WAVE_FORMAT *format) {
    MediaReaderCalls *calls = new (std::nothrow) MediaReaderCalls;
    if (!calls) return false;
    calls->byteStream = CreateSoundConvertMFByteStream(&c->stream, uint32_t(uint64_t(length)),
                                                       uint32_t(uint64_t(length) >> 32));
    if (!calls->byteStream || !(st->caller = CreateSoundSystemCaller(calls, ReleaseCalls))) {
        ReleaseCalls(calls);
        return false;
    }
    st->calls = calls;
    calls->byteStream->StartReaderThread();
    if (RunSoundSystemCall(st->caller, OpenCall) && calls->reader) {
        *format = calls->format;
        return true;
    }
    ReleaseReader(st);
    return false;
}

int Refuse(MediaFoundationState *st) {
    ReleaseReader(st);
    LIB_FREE(st->sampleBuffer);
    st->sampleBuffer = nullptr;
    return -1;
}

// The next sample of data at or after the position (in calls->sample) into the sample buffer. -1
// at the end or on a failure.
int TakeSample(SOUND_CONVERT *c, MediaFoundationState *st) {
    for (;;) {
        const SOUND_MEDIA_SAMPLE *sample = &st->calls->sample;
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
        if (!ReadReaderSample(st)) return -1;
    }
}

// Reads the next sample; a failing read rebuilds the reader once at the current position. A
// reader that did not answer in time is given up and the data ends.
int ReadNextSample(SOUND_CONVERT *c, MediaFoundationState *st) {
    if (!st->caller || IsSoundSystemCallerStuck(st->caller)) return -1;
    if (!ReadReaderSample(st)) {
        if (IsSoundSystemCallerStuck(st->caller)) return -1;
        ReleaseReader(st);
        SeekConvertStream(c, 0, 2);
        const int64_t length = TellConvertStream(c);
        SeekConvertStream(c, 0, 0);
        SOUND_WAVE_FORMAT format;
        if (!MakeReader(c, st, length, &format)) return -1;
        const int64_t frames = (c->position + c->blockValid) / c->outFormat.blockAlign;
        SetReaderPosition(st, Scale(frames, kUnitsPerSecond, c->outFormat.samplesPerSec));
        if (!ReadReaderSample(st)) return -1;
    }
    const int result = TakeSample(c, st);
    ReleaseReaderSample(st);
    return result;
}

// The open's first reads: true when one of them delivers audio. A type that changes at the start
// is the type of the data.
bool FirstReadsGiveAudio(MediaFoundationState *st, SOUND_WAVE_FORMAT *format) {
    for (int i = 0; i < kFirstReads; ++i) {
        if (!ReadReaderSample(st)) return false;
        const SOUND_MEDIA_SAMPLE &sample = st->calls->sample;
        if ((sample.flags & SOUND_MEDIA_SAMPLE_TYPE_CHANGED) && RunSoundSystemCall(st->caller, FormatCall) &&
            st->calls->result == 0)
            *format = st->calls->format;
        if (sample.data && sample.bytes > 0) return true;
        if (sample.flags & SOUND_MEDIA_SAMPLE_END_OF_STREAM) return false;
    }
    return false;
}

} // namespace

int OpenMediaFoundationConverter(SOUND_CONVERT *c) {
    MediaFoundationState *st = NewConvertState<MediaFoundationState>(c);
    if (!g_SoundMediaReader || g_SoundMediaReader->Start() != 0) return -1;
    const int64_t length = ConvertStreamLength(c);
    SOUND_WAVE_FORMAT format{};
    if (length <= 0 || length == INT64_MAX || !MakeReader(c, st, length, &format)) return -1;

    const bool audio = FirstReadsGiveAudio(st, &format);
    ReleaseReaderSample(st);
    SetReaderPosition(st, 0);
    if (!audio || IsSoundSystemCallerStuck(st->caller)) return Refuse(st);
    if (!RunSoundSystemCall(st->caller, DurationCall)) return Refuse(st);
    st->duration = st->calls->result == 0 && st->calls->time >= 0 ? st->calls->time : 0;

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
    if (st->caller) SetReaderPosition(st, Scale(sample, kUnitsPerSecond, c->outFormat.samplesPerSec));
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
