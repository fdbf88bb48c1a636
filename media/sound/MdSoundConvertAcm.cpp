// The codec-manager decoder (method 3): compressed WAVE files (ADPCM and the like) and MP3 files
// found by the frame scanner, decoded through the system's codec manager (g_SoundAcm).
//
// The whole compressed data is read into memory at the open. Two conversion streams run over it:
// the main one fills the converter's block; the loop one decodes ahead, a step per block, towards
// the caller's loop start and throws its output away, so that it holds a decoder state from just
// before the loop start. A seek back to the loop start then takes the loop stream as the main one
// and decodes at most 10,240 bytes forward, instead of decoding from the start of the data.
//
// Every call into the codec manager is made on a system caller's thread (MdSoundSystemCall.h), in
// pieces of work over a record that holds all the codec works on: the open's streams and first
// decode in one, and each decode as many steps as the read asks for at once into a buffer of the
// record (a refill's worth, or a whole sound's in parts), which the blocks are then handed out from.
// A piece of work is given up only when the codec goes the bound without returning from a step, and
// the data then ends where the piece began. A codec that gives no audio from the data (its first
// decode, over the whole data if need be, yields nothing) refuses the open.
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"
#include "MdSoundSystemCall.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Source bytes handed to the codec in one step.
const int64_t kStepSourceBytes = 2048;
// The loop stream stops this many decoded bytes before the loop start.
const int64_t kLoopLead = 10240;
// A "fmt " body longer than a WAVEFORMATEX with its largest extra size is refused.
const int64_t kMaxFormatBody = 18 + 65535;
// The compressed data is held in memory, addressed by 32-bit lengths.
const int64_t kMaxSourceBytes = INT32_MAX;
// The size of an MPEGLAYER3WAVEFORMAT, and what the codec manager's format allocation is at least.
const uint32_t kMp3FormatBytes = 30;
const uint32_t kMinFormatAllocation = 32;

// What the codec manager's calls work on, the context of the decoder's system caller: the source
// format and the PCM one, both streams, the whole compressed data, the loop stream's buffer, the
// decoded bytes not handed out yet, and each call's arguments and results. The caller's thread lets
// go of it.
struct AcmCalls {
    SOUND_SYSTEM_CALLER *caller = nullptr;
    uint8_t *sourceFormat = nullptr; // the source format handed to the codec (the layer's allocator)
    SOUND_WAVE_FORMAT pcm{};
    SOUND_ACM_STREAM *mainStream = nullptr;
    SOUND_ACM_STREAM *loopStream = nullptr;
    uint8_t *sourceData = nullptr; // the whole compressed data
    int64_t sourceSize = 0;
    uint8_t *loopBuffer = nullptr; // receives the loop stream's output (blockSize bytes)
    int64_t mainRead = 0;          // source bytes the main stream consumed
    int64_t loopRead = 0;          // source bytes the loop stream consumed
    int64_t loopDone = 0;          // bytes the loop stream produced
    // What the main stream decoded ahead of the block: whole sample frames, `aheadRead` of them
    // handed out.
    uint8_t *ahead = nullptr;
    int64_t aheadCapacity = 0, aheadBytes = 0, aheadRead = 0;
    // A call's arguments and results.
    SOUND_ACM_STREAM **stream = nullptr;
    int64_t want = 0, loopStart = 0, blockSize = 0, blockAlign = 1;
    uint32_t outputBytes = 0, maxFormat = 0;
    int result = -1;
};

void MaxFormatCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->maxFormat = g_SoundAcm->MaxFormatSize();
}
void SuggestCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->result = g_SoundAcm->SuggestPcm(a->sourceFormat, &a->pcm);
}
// Closes the stream (when open) and opens it afresh (null when that fails). False when the work is
// to end.
bool Reopen(AcmCalls *a, SOUND_ACM_STREAM **stream) {
    if (*stream) g_SoundAcm->CloseStream(*stream);
    *stream = nullptr;
    if (!MarkSoundSystemProgress(a->caller)) return false;
    *stream = g_SoundAcm->OpenStream(a->sourceFormat, &a->pcm);
    return MarkSoundSystemProgress(a->caller);
}
void ReopenCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    Reopen(a, a->stream);
}
// One conversion step of `stream` from source offset `read` into `dest`: the source bytes used and
// the bytes produced. False when the codec could not prepare the step, or the work is to end.
bool Step(AcmCalls *a, SOUND_ACM_STREAM *stream, int64_t read, uint8_t *dest, int64_t destBytes, int64_t *used,
          int64_t *produced) {
    const int64_t sourceBytes = std::min(kStepSourceBytes, a->sourceSize - read);
    uint32_t u = 0, n = 0;
    const int result = g_SoundAcm->Convert(stream, a->sourceData + read, uint32_t(sourceBytes), dest,
                                           uint32_t(destBytes), &u, &n);
    if (!MarkSoundSystemProgress(a->caller) || result != 0) return false;
    *used = std::min<int64_t>(u, sourceBytes);
    *produced = std::min<int64_t>(n, destBytes);
    return true;
}
// Decodes ahead until `want` bytes are held (at least one step that gives a sample frame), a step
// into room of a block's size each. Before each main step that gives output the loop stream makes
// one step towards the loop start (restarting when it went past it). A step that takes source bytes
// without giving any output (a codec filling its own buffers) is followed by the next one. The work
// stops early at the end of the data or at a step that fails; what it decoded before stays held.
void DecodeAheadCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->aheadBytes = a->aheadRead = 0;
    int64_t used = 0, produced = 0;
    while (a->aheadBytes < a->want) {
        if (a->loopDone != a->loopStart) {
            if (a->loopDone > a->loopStart) {
                if (!Reopen(a, &a->loopStream)) return;
                a->loopRead = a->loopDone = 0;
            }
            if (a->loopStream && a->loopDone < a->loopStart - kLoopLead && a->loopRead < a->sourceSize) {
                const int64_t room = std::min(a->blockSize, a->loopStart - a->loopDone);
                if (!Step(a, a->loopStream, a->loopRead, a->loopBuffer, room, &used, &produced)) return;
                a->loopDone += produced;
                a->loopRead += used;
            }
        }
        for (produced = 0; produced == 0;) {
            if (!a->mainStream || a->mainRead >= a->sourceSize) {
                a->mainRead = a->sourceSize;
                return;
            }
            if (!Step(a, a->mainStream, a->mainRead, a->ahead + a->aheadBytes, a->blockSize, &used, &produced)) return;
            a->mainRead += used;
            produced -= produced % a->blockAlign; // whole sample frames only
            if (produced == 0 && used == 0) a->mainRead = a->sourceSize;
        }
        a->aheadBytes += produced;
    }
}
// Whether the main stream decodes audio from the data: steps from the start into the loop buffer
// until one gives a sample frame (a codec may take its first steps without output), at most over
// the whole data. The main stream is opened afresh after it.
bool FirstDecodeGivesAudio(AcmCalls *a) {
    bool audio = false;
    int64_t read = 0, used = 0, produced = 0;
    while (!audio && read < a->sourceSize && Step(a, a->mainStream, read, a->loopBuffer, a->blockSize, &used, &produced)) {
        read += used;
        audio = produced >= a->blockAlign;
        if (used == 0) break;
    }
    return audio && Reopen(a, &a->mainStream);
}
// The open's work once the data is in memory: both streams, the loop buffer and a first decode
// that gives audio; `result` 0 when all were had.
void OpenCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->result = -1;
    if (!Reopen(a, &a->mainStream) || !a->mainStream || !Reopen(a, &a->loopStream) || !a->loopStream) return;
    a->loopBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(a->blockSize)));
    if (a->loopBuffer && FirstDecodeGivesAudio(a) && a->mainStream) a->result = 0;
}
void SizeCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->result = g_SoundAcm->OutputSize(a->mainStream, uint32_t(a->sourceSize), &a->outputBytes);
}
void ReleaseAcmCalls(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    // The codec manager is looked at only for streams to close (a given-up call's release runs late,
    // on the caller's thread).
    if ((a->mainStream || a->loopStream) && g_SoundAcm) {
        if (a->mainStream) g_SoundAcm->CloseStream(a->mainStream);
        if (a->loopStream) g_SoundAcm->CloseStream(a->loopStream);
    }
    LIB_FREE(a->sourceFormat);
    LIB_FREE(a->sourceData);
    LIB_FREE(a->loopBuffer);
    LIB_FREE(a->ahead);
    delete a;
}

struct AcmState {
    SOUND_SYSTEM_CALLER *caller; // with its AcmCalls, from the first call into the codec manager
    AcmCalls *calls;
    int64_t totalSamples; // MP3: the scanner's count; compressed WAVE: -1
    int64_t formatBytes;  // compressed WAVE: the size of the "fmt " body
};

AcmState *State(SOUND_CONVERT *c) { return ConvertState<AcmState>(c); }

// Makes the calls' record and its caller, the record taking the source format (the layer's
// allocator; freed here on failure). False when either cannot be made.
bool StartCalls(AcmState *st, uint8_t *sourceFormat) {
    AcmCalls *calls = new (std::nothrow) AcmCalls;
    if (!calls) {
        LIB_FREE(sourceFormat);
        return false;
    }
    calls->sourceFormat = sourceFormat;
    st->caller = CreateSoundSystemCaller(calls, ReleaseAcmCalls);
    if (!st->caller) {
        ReleaseAcmCalls(calls);
        return false;
    }
    calls->caller = st->caller;
    st->calls = calls;
    return true;
}

void FreeState(AcmState *st) {
    EndSoundSystemCaller(st->caller);
    st->caller = nullptr;
    st->calls = nullptr;
}

int Refuse(AcmState *st) {
    FreeState(st);
    return -1;
}

// The calls' record while the codec manager answers in time; null once a call was given up (the
// record is then the late call's).
AcmCalls *LiveCalls(AcmState *st) {
    return st->calls && !IsSoundSystemCallerStuck(st->caller) ? st->calls : nullptr;
}

// Closes the stream and opens it afresh; false when it could not be opened (or the codec manager
// did not answer in time).
bool ReopenStream(AcmState *st, SOUND_ACM_STREAM **stream) {
    st->calls->stream = stream;
    return RunSoundSystemCall(st->caller, ReopenCall) && *stream;
}

// Drops what was decoded ahead (the main stream moved).
void DropAhead(AcmCalls *a) { a->aheadBytes = a->aheadRead = 0; }

// What both opens end with once the source format, dataPos and dataSize are known: the PCM format,
// the data in memory, both streams, the loop buffer and a first decode that gives audio. `mp3`
// sizes the block at four thirds of a second, else one second.
int FinishOpen(SOUND_CONVERT *c, AcmState *st, bool mp3) {
    AcmCalls *a = st->calls;
    a->pcm = SOUND_WAVE_FORMAT{};
    a->pcm.formatTag = 1;
    if (!RunSoundSystemCall(st->caller, SuggestCall) || a->result != 0 || !MakeSoundPcmFormat(&a->pcm))
        return Refuse(st);
    c->outFormat = a->pcm;

    if (c->dataSize <= 0 || c->dataSize > kMaxSourceBytes) return Refuse(st);
    a->sourceData = static_cast<uint8_t *>(LIB_ALLOC(size_t(c->dataSize)));
    if (!a->sourceData || SeekConvertStream(c, c->dataPos, 0) != 0) return Refuse(st);
    // A stream shorter than it claimed: the bytes that came are the data; of a WAVE's, those up to
    // the first that is no block of its format.
    a->sourceSize = int64_t(ReadConvertStream(c, a->sourceData, size_t(c->dataSize)));
    if (!mp3) a->sourceSize = CodecBlockBytes(a->sourceFormat, size_t(st->formatBytes), a->sourceData, a->sourceSize);
    if (a->sourceSize <= 0) return Refuse(st);
    SeekConvertStream(c, c->dataPos, 0);
    a->mainRead = 0;

    c->blockSize = mp3 ? int64_t(c->outFormat.avgBytesPerSec) * 4 / 3 : int64_t(c->outFormat.avgBytesPerSec);
    c->blockSize -= c->blockSize % c->outFormat.blockAlign;
    a->blockSize = c->blockSize;
    a->blockAlign = c->outFormat.blockAlign;
    if (!RunSoundSystemCall(st->caller, OpenCall) || a->result != 0) return Refuse(st);
    c->method = SOUND_CONVERT_ACM;
    return 0;
}

} // namespace

bool MakeSoundPcmFormat(SOUND_WAVE_FORMAT *f) {
    const uint16_t bits = f->bitsPerSample;
    if (f->formatTag != 1 || (bits != 8 && bits != 16 && bits != 24)) return false;
    if (f->channels == 0 || f->channels > 32 || f->samplesPerSec == 0 || f->samplesPerSec > 1000000) return false;
    f->blockAlign = uint16_t(f->channels * (bits / 8));
    f->avgBytesPerSec = uint32_t(f->blockAlign) * f->samplesPerSec;
    f->extraSize = 0;
    return true;
}

bool FindCompressedWave(SOUND_CONVERT *c, COMPRESSED_WAVE *w) {
    *w = COMPRESSED_WAVE{};
    WaveChunkWalk walk = ConvertStreamWaveWalk(c);
    const int64_t length = walk.Length();
    WAVE_CHUNK fmt;
    if (!walk.IsWave() || !walk.Find(WaveChunkWalk::kFirstChunk, length, "fmt ", &fmt) || fmt.size < 16 ||
        fmt.size > kMaxFormatBody || fmt.size > length - fmt.body)
        return false;

    // The body with room for a whole WAVEFORMATEX; an extra size past the body is refused.
    uint8_t *body = static_cast<uint8_t *>(LIB_ALLOC(size_t(std::max<int64_t>(fmt.size, 18))));
    if (!body) return false;
    std::memset(body, 0, 18);
    bool found = ReadConvertStreamAt(c, fmt.body, body, size_t(fmt.size));
    w->formatPos = fmt.body;
    w->formatBytes = fmt.size;
    SOUND_WAVE_FORMAT source;
    std::memcpy(&source, body, sizeof source);
    if (source.formatTag == 1 && fmt.size == 16 && source.channels != 0) {
        source.bitsPerSample = uint16_t(source.blockAlign / source.channels * 8);
        source.extraSize = 0;
        std::memcpy(body, &source, sizeof source);
    }
    // "data" after the format, within the stream.
    WAVE_CHUNK data;
    found = found && source.channels != 0 && source.blockAlign != 0 &&
            (fmt.size < 18 || source.extraSize <= fmt.size - 18) && walk.Find(fmt.next, length, "data", &data);
    if (!found) {
        LIB_FREE(body);
        return false;
    }
    w->format = body;
    w->dataPos = data.body;
    w->dataSize = walk.BodyInStream(data);
    return true;
}

bool IsWaveWithoutData(SOUND_CONVERT *c) {
    WaveChunkWalk walk = ConvertStreamWaveWalk(c);
    WAVE_CHUNK data;
    return walk.IsWave() && !walk.Find(WaveChunkWalk::kFirstChunk, walk.Length(), "data", &data);
}

int OpenAcmWaveConverter(SOUND_CONVERT *c) {
    AcmState *st = NewConvertState<AcmState>(c);
    st->totalSamples = -1;
    COMPRESSED_WAVE w;
    if (!g_SoundAcm || !FindCompressedWave(c, &w)) return -1;
    c->formatChunkPos = w.formatPos;
    c->formatChunkSize = w.formatBytes;
    c->dataPos = w.dataPos;
    c->dataSize = w.dataSize;
    if (!StartCalls(st, w.format)) return -1;
    st->formatBytes = w.formatBytes;
    return FinishOpen(c, st, false);
}

int OpenMp3Converter(SOUND_CONVERT *c) {
    AcmState *st = NewConvertState<AcmState>(c);
    st->totalSamples = 0;
    if (!g_SoundAcm) return -1;
    const int64_t length = ConvertStreamLength(c);
    MP3_SCAN_RESULT scan;
    if (ScanMp3Stream(c, length, &scan) != 0 || !StartCalls(st, nullptr)) return -1;

    // The MPEG Layer-3 format: a WAVEFORMATEX, then the id, flags, block size, frames per block
    // and codec delay.
    AcmCalls *a = st->calls;
    if (!RunSoundSystemCall(st->caller, MaxFormatCall)) return Refuse(st);
    const uint32_t formatBytes = std::max(a->maxFormat, kMinFormatAllocation);
    a->sourceFormat = static_cast<uint8_t *>(LIB_ALLOC(formatBytes));
    if (!a->sourceFormat) return Refuse(st);
    std::memset(a->sourceFormat, 0, formatBytes);
    const MP3_FRAME_INFO &f = scan.first;
    SOUND_WAVE_FORMAT wave{0x55, f.channels, uint32_t(f.sampleRate), uint32_t(f.bitRate) * 1000 / 8, 1, 0,
                           uint16_t(kMp3FormatBytes - 18)};
    std::memcpy(a->sourceFormat, &wave, sizeof wave);
    const uint16_t id = 1, blockBytes = uint16_t(f.frameBytes), framesPerBlock = 1, codecDelay = 700;
    const uint32_t flags = f.padding;
    std::memcpy(a->sourceFormat + 18, &id, 2);
    std::memcpy(a->sourceFormat + 20, &flags, 4);
    std::memcpy(a->sourceFormat + 24, &blockBytes, 2);
    std::memcpy(a->sourceFormat + 26, &framesPerBlock, 2);
    std::memcpy(a->sourceFormat + 28, &codecDelay, 2);

    st->totalSamples = scan.totalSamples;
    c->dataPos = scan.firstFrame;
    c->dataSize = scan.audioEnd - scan.firstFrame;
    return FinishOpen(c, st, true);
}

int DecodeAcmBlock(SOUND_CONVERT *c, int64_t wanted) {
    AcmState *st = State(c);
    AcmCalls *a = LiveCalls(st);
    c->blockValid = 0;
    if (!a) return -1;
    if (a->aheadRead >= a->aheadBytes) {
        // Room for what is wanted (within a bound) and one more step's output.
        const int64_t want = std::min(std::max<int64_t>(wanted, 1), kSoundDecodeAheadMaxBytes);
        if (a->aheadCapacity < want + c->blockSize) {
            LIB_FREE(a->ahead);
            a->aheadCapacity = want + c->blockSize;
            a->ahead = static_cast<uint8_t *>(LIB_ALLOC(size_t(a->aheadCapacity)));
            if (!a->ahead) {
                a->aheadCapacity = 0;
                return -1;
            }
        }
        a->want = want;
        a->loopStart = c->loopStartPos;
        if (!RunSoundSystemCall(st->caller, DecodeAheadCall) || a->aheadBytes == 0) return -1;
    }
    const int64_t n = std::min(a->aheadBytes - a->aheadRead, c->blockSize);
    std::memcpy(c->block, a->ahead + a->aheadRead, size_t(n));
    a->aheadRead += n;
    c->blockValid = n;
    return 0;
}

int SeekAcmConverter(SOUND_CONVERT *c, int64_t sample) {
    AcmState *st = State(c);
    AcmCalls *a = LiveCalls(st);
    const int64_t target = sample * c->outFormat.blockAlign;
    auto skipInBlock = [c](int64_t bytes) {
        c->blockRead += bytes;
        c->blockValid -= bytes;
        c->position += bytes;
    };
    if (target >= c->position && target <= c->position + c->blockValid) {
        skipInBlock(target - c->position);
        return 0;
    }
    if (!a) {
        // The codec manager was given up: the next decode ends the data.
        SetSeekPosition(c, sample);
        return 0;
    }
    if (target < c->position) {
        DropAhead(a);
        if (a->loopStream && target >= a->loopDone) {
            // The loop stream holds the decoder state at loopDone: it becomes the main stream.
            std::swap(a->mainStream, a->loopStream);
            a->mainRead = a->loopRead;
            c->position = a->loopDone;
            ReopenStream(st, &a->loopStream);
            a->loopRead = a->loopDone = 0;
        } else {
            ReopenStream(st, &a->mainStream);
            SeekConvertStream(c, c->dataPos, 0);
            a->mainRead = 0;
            c->position = 0;
        }
        c->blockValid = c->blockRead = 0;
    }
    while (c->position + c->blockValid < target) {
        c->position += c->blockValid;
        c->blockValid = c->blockRead = 0;
        if (DecodeAcmBlock(c, target - c->position) != 0) {
            c->blockValid = 0;
            c->atEnd = 1;
            return 0;
        }
    }
    skipInBlock(target - c->position);
    return 0;
}

int64_t GetAcmConvertedSize(SOUND_CONVERT *c) {
    AcmState *st = State(c);
    if (st->totalSamples >= 0) return st->totalSamples * c->outFormat.blockAlign;
    if (!LiveCalls(st) || !st->calls->mainStream || !RunSoundSystemCall(st->caller, SizeCall) || st->calls->result != 0)
        return -1;
    const int64_t bytes = st->calls->outputBytes;
    return bytes - bytes % c->outFormat.blockAlign;
}

int CloseAcmConverter(SOUND_CONVERT *c) {
    FreeState(State(c));
    return 0;
}
