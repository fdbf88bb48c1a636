// The system's media reader (method 5): whatever Media Foundation can read, through the byte
// stream over the converter's stream, decoded to PCM sample by sample. A read that fails during
// play is answered by one rebuild of the reader at the current position.
//
// Every call into the reader is made on a system caller's thread (MdSoundSystemCall.h), in pieces
// of work: the open (the reader made, its first reads, the move back to the start and the duration)
// in one, and each decode as many samples as the read asks for at once (a refill's worth, or a
// whole sound's in parts) into a buffer that the blocks are then handed out from. A reader that
// blocks on data it cannot read (in its creation, a read or a move) refuses the open or ends the
// data, and its byte stream is cut from the converter's stream first, so that a late read of the
// system's reads nothing that may be gone. An open whose first reads give no audio is refused: the
// file has none that the reader can decode.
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

// The byte (of the output) at which a sample of this time starts, to the nearest byte: times are
// whole 100 ns units, and a sample that starts exactly at a position must not fall before it.
int64_t ByteOfTime(int64_t time, int64_t bytesPerSecond) {
    return time / kUnitsPerSecond * bytesPerSecond +
           (time % kUnitsPerSecond * bytesPerSecond + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

// What the reader's calls work on, the context of the converter's system caller: the byte stream
// and the reader, the sample held, the PCM read ahead of the block, and each call's arguments and
// results. The caller's thread lets go of it.
struct MediaReaderCalls {
    SOUND_SYSTEM_CALLER *caller = nullptr;
    MD_SoundConvertMFByteStream *byteStream = nullptr;
    SOUND_MEDIA_READER *reader = nullptr;
    SOUND_WAVE_FORMAT format{};  // OpenReader's and CurrentFormat's
    SOUND_MEDIA_SAMPLE sample{}; // ReadSample's, held until ReleaseSample
    bool seekUnread = false;     // the reader was moved and has not delivered a sample since
    // The whole sample frames of the samples read ahead, `heldRead` of them handed out.
    uint8_t *held = nullptr;
    int64_t heldCapacity = 0, heldBytes = 0, heldRead = 0;
    // A call's arguments and results: the bytes wanted, the output byte of the first sample wanted,
    // the output format; a move's target, the duration.
    int64_t want = 0, position = 0, bytesPerSecond = 0, blockAlign = 1;
    int64_t time = 0;
    bool ended = false, readFailed = false;
    int result = -1;
};

// The next sample into `sample` (the one held let go of first). False when the read failed or the
// work is to end.
bool ReadOne(MediaReaderCalls *m) {
    g_SoundMediaReader->ReleaseSample(&m->sample);
    m->seekUnread = false;
    const int result = g_SoundMediaReader->ReadSample(m->reader, &m->sample);
    return MarkSoundSystemProgress(m->caller) && result == 0;
}
// Moves the reader to `time`. False when the move failed or the work is to end.
bool MoveTo(MediaReaderCalls *m, int64_t time) {
    m->seekUnread = true;
    const int result = g_SoundMediaReader->SetPosition(m->reader, time);
    return MarkSoundSystemProgress(m->caller) && result == 0;
}

void MakeReaderCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->reader = g_SoundMediaReader->OpenReader(m->byteStream, &m->format);
}
// The open's work once the reader is made: its first reads (true in `result` when one delivers
// audio; a type that changes at the start is the type of the data), the move back to the start,
// and the duration in `time` (0 when it gives none).
void FirstReadsCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = -1;
    bool audio = false;
    for (int i = 0; i < kFirstReads && !audio; ++i) {
        if (!ReadOne(m)) break;
        const SOUND_MEDIA_SAMPLE &sample = m->sample;
        SOUND_WAVE_FORMAT changed;
        if (sample.flags & SOUND_MEDIA_SAMPLE_TYPE_CHANGED) {
            const bool known = g_SoundMediaReader->CurrentFormat(m->reader, &changed) == 0;
            if (!MarkSoundSystemProgress(m->caller)) return;
            if (known) m->format = changed;
        }
        audio = sample.data && sample.bytes > 0;
        if (!audio && (sample.flags & SOUND_MEDIA_SAMPLE_END_OF_STREAM)) break;
    }
    g_SoundMediaReader->ReleaseSample(&m->sample);
    // Back to the start, whether or not audio came (a move that fails refuses nothing).
    m->seekUnread = true;
    g_SoundMediaReader->SetPosition(m->reader, 0);
    if (!MarkSoundSystemProgress(m->caller) || !audio) return;
    const bool known = g_SoundMediaReader->Duration(m->reader, &m->time) == 0;
    if (!MarkSoundSystemProgress(m->caller)) return;
    if (!known || m->time < 0) m->time = 0;
    m->result = 0;
}
void ReadCall(void *p) { ReadOne(static_cast<MediaReaderCalls *>(p)); }
void PositionCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->result = MoveTo(m, m->time) ? 0 : -1;
}
// Reads samples until `want` bytes are held (at least one sample's): of each sample that starts at
// or after the position reached, its whole sample frames; a sample that reports a new type is read
// past (the format stays the one of the open), one that starts before the position is dropped. The
// end of the stream, a sample without bytes or a buffer that cannot grow ends the data (`ended`);
// a failed read sets `readFailed`. What was read before stays held.
void ReadAheadCall(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    m->heldBytes = m->heldRead = 0;
    m->ended = m->readFailed = false;
    while (m->heldBytes < m->want && !m->ended) {
        if (!ReadOne(m)) {
            m->readFailed = true;
            break;
        }
        const SOUND_MEDIA_SAMPLE &sample = m->sample;
        if (sample.flags & SOUND_MEDIA_SAMPLE_TYPE_CHANGED) continue;
        if (sample.flags & SOUND_MEDIA_SAMPLE_END_OF_STREAM || !sample.handle || !sample.data || sample.bytes == 0) {
            m->ended = true;
        } else if (ByteOfTime(sample.time, m->bytesPerSecond) >= m->position + m->heldBytes) {
            const int64_t whole = int64_t(sample.bytes) - int64_t(sample.bytes) % m->blockAlign;
            if (whole == 0) continue; // less than a sample frame
            if (m->heldBytes + whole > m->heldCapacity) {
                const int64_t capacity = std::max(m->heldBytes + whole + kSampleSlack, 2 * m->heldCapacity);
                uint8_t *bigger = static_cast<uint8_t *>(LIB_REALLOC(m->held, size_t(capacity)));
                if (!bigger) {
                    m->ended = true;
                    break;
                }
                m->held = bigger;
                m->heldCapacity = capacity;
            }
            std::memcpy(m->held + m->heldBytes, sample.data, size_t(whole));
            m->heldBytes += whole;
        }
    }
    g_SoundMediaReader->ReleaseSample(&m->sample);
}
// The caller's release: the sample, the reader, the byte stream and the samples read ahead.
void ReleaseCalls(void *p) {
    MediaReaderCalls *m = static_cast<MediaReaderCalls *>(p);
    g_SoundMediaReader->ReleaseSample(&m->sample);
    if (m->reader) g_SoundMediaReader->CloseReader(m->reader);
    if (m->byteStream) m->byteStream->Release();
    LIB_FREE(m->held);
    delete m;
}

struct MediaFoundationState {
    SOUND_SYSTEM_CALLER *caller; // with its MediaReaderCalls, while there is a reader
    MediaReaderCalls *calls;
    int64_t duration; // 100 ns units
    bool ended;       // the data ended: nothing is read until a seek
    bool rebuildDue;  // a read failed after samples were read ahead: the next one rebuilds first
};

MediaFoundationState *MediaFoundationOf(SOUND_CONVERT *c) { return ConvertState<MediaFoundationState>(c); }

// value x numerator / denominator without overflow for the values at hand (times and byte rates).
int64_t Scale(int64_t value, int64_t numerator, int64_t denominator) {
    return value / denominator * numerator + value % denominator * numerator / denominator;
}

// The calls' record while the reader answers in time; null without a reader or once a call was
// given up (the record is then the late call's).
MediaReaderCalls *LiveCalls(MediaFoundationState *st) {
    return st->caller && !IsSoundSystemCallerStuck(st->caller) ? st->calls : nullptr;
}

// Moves the reader. False when the move failed or did not return in time.
bool SetReaderPosition(MediaFoundationState *st, int64_t time) {
    MediaReaderCalls *m = LiveCalls(st);
    if (!m) return false;
    m->time = time;
    return RunSoundSystemCall(st->caller, PositionCall) && m->result == 0;
}

// A reader is never closed while it may still be carrying out a move: a media source can carry
// out a seek on a thread of its own after the call returned, and one that is shut down meanwhile
// can be left half shut down (under Wine it frees its pipeline twice and crashes). The first
// sample after the move comes only once the seek is done, so one is read first. The byte stream
// is cut from the converter's stream before the reader goes, whenever that is.
void ReleaseReader(MediaFoundationState *st) {
    if (!st->caller) return;
    MediaReaderCalls *m = LiveCalls(st);
    if (m && m->reader && m->seekUnread) RunSoundSystemCall(st->caller, ReadCall);
    st->calls->byteStream->DetachSource();
    EndSoundSystemCaller(st->caller);
    st->caller = nullptr;
    st->calls = nullptr;
}

// A byte stream over the converter's stream (of `length` bytes) with its reader thread, and a
// source reader over it. False (nothing left made) on failure.
bool MakeReader(SOUND_CONVERT *c, MediaFoundationState *st, int64_t length) {
    MediaReaderCalls *calls = new (std::nothrow) MediaReaderCalls;
    if (!calls) return false;
    calls->byteStream = CreateSoundConvertMFByteStream(&c->stream, uint32_t(uint64_t(length)),
                                                       uint32_t(uint64_t(length) >> 32));
    if (!calls->byteStream || !(st->caller = CreateSoundSystemCaller(calls, ReleaseCalls))) {
        ReleaseCalls(calls);
        return false;
    }
    calls->caller = st->caller;
    st->calls = calls;
    calls->byteStream->StartReaderThread();
    if (RunSoundSystemCall(st->caller, MakeReaderCall) && calls->reader) return true;
    ReleaseReader(st);
    return false;
}

int Refuse(MediaFoundationState *st) {
    ReleaseReader(st);
    return -1;
}

// The reader made anew at the current position, after a read failed.
bool RebuildReader(SOUND_CONVERT *c, MediaFoundationState *st) {
    st->rebuildDue = false;
    ReleaseReader(st);
    SeekConvertStream(c, 0, 2);
    const int64_t length = TellConvertStream(c);
    SeekConvertStream(c, 0, 0);
    if (!MakeReader(c, st, length)) return false;
    const int64_t frames = c->position / c->outFormat.blockAlign;
    SetReaderPosition(st, Scale(frames, kUnitsPerSecond, c->outFormat.samplesPerSec));
    return true;
}

// Reads samples ahead of the block, as many as `wanted` bytes; a failing read rebuilds the reader
// once at the current position. -1 when nothing came: the data ended, the reads failed, or the
// reader did not answer in time and was given up.
int ReadAhead(SOUND_CONVERT *c, MediaFoundationState *st, int64_t wanted) {
    bool rebuilt = st->rebuildDue;
    if (rebuilt && !RebuildReader(c, st)) return -1;
    for (;;) {
        MediaReaderCalls *m = LiveCalls(st);
        if (!m) return -1;
        m->want = std::min(std::max<int64_t>(wanted, 1), kSoundDecodeAheadMaxBytes);
        m->position = c->position;
        m->bytesPerSecond = c->outFormat.avgBytesPerSec;
        m->blockAlign = c->outFormat.blockAlign;
        if (!RunSoundSystemCall(st->caller, ReadAheadCall)) return -1;
        st->ended = m->ended;
        if (m->heldBytes > 0) {
            st->rebuildDue = m->readFailed;
            return 0;
        }
        if (!m->readFailed || rebuilt || !RebuildReader(c, st)) return -1;
        rebuilt = true;
    }
}

} // namespace

int OpenMediaFoundationConverter(SOUND_CONVERT *c) {
    MediaFoundationState *st = NewConvertState<MediaFoundationState>(c);
    if (!g_SoundMediaReader || g_SoundMediaReader->Start() != 0) return -1;
    const int64_t length = ConvertStreamLength(c);
    if (length <= 0 || length == INT64_MAX || !MakeReader(c, st, length)) return -1;

    MediaReaderCalls *m = st->calls;
    if (!RunSoundSystemCall(st->caller, FirstReadsCall) || m->result != 0) return Refuse(st);
    st->duration = m->time;
    const SOUND_WAVE_FORMAT &format = m->format;
    SOUND_WAVE_FORMAT pcm{1, format.channels, format.samplesPerSec, 0, 0, format.bitsPerSample, 0};
    if (!MakeSoundPcmFormat(&pcm)) return Refuse(st);
    c->outFormat = pcm;
    c->blockSize = (kMinBlockBytes + pcm.blockAlign - 1) / pcm.blockAlign * pcm.blockAlign;
    c->dataSize = GetMediaFoundationConvertedSize(c);
    c->method = SOUND_CONVERT_MEDIA_FOUNDATION;
    return 0;
}

int DecodeMediaFoundationBlock(SOUND_CONVERT *c, int64_t wanted) {
    MediaFoundationState *st = MediaFoundationOf(c);
    MediaReaderCalls *m = LiveCalls(st);
    if (!m) return -1;
    if (m->heldRead >= m->heldBytes) {
        if (st->ended || ReadAhead(c, st, wanted) != 0) return -1;
        m = st->calls; // a rebuilt reader's
    }
    // Whole sample frames only (the samples' trailing parts were left), never past the bytes held.
    const int64_t n = std::min(m->heldBytes - m->heldRead, c->blockSize);
    std::memcpy(c->block, m->held + m->heldRead, size_t(n));
    m->heldRead += n;
    c->blockValid = n;
    return 0;
}

int SeekMediaFoundationConverter(SOUND_CONVERT *c, int64_t sample) {
    MediaFoundationState *st = MediaFoundationOf(c);
    if (MediaReaderCalls *m = LiveCalls(st)) {
        m->heldBytes = m->heldRead = 0;
        SetReaderPosition(st, Scale(sample, kUnitsPerSecond, c->outFormat.samplesPerSec));
    }
    st->ended = false;
    SetSeekPosition(c, sample);
    return 0;
}

int64_t GetMediaFoundationConvertedSize(SOUND_CONVERT *c) {
    const int64_t bytes = Scale(MediaFoundationOf(c)->duration, c->outFormat.avgBytesPerSec, kUnitsPerSecond);
    return bytes - bytes % c->outFormat.blockAlign; // whole frames
}

int CloseMediaFoundationConverter(SOUND_CONVERT *c) {
    Refuse(MediaFoundationOf(c));
    return 0;
}
