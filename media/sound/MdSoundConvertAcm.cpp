// The codec-manager decoder (method 3): compressed WAVE files (ADPCM and the like) and MP3 files
// found by the frame scanner, decoded through the system's codec manager (g_SoundAcm).
//
// The whole compressed data is read into memory at the open. Two conversion streams run over it:
// the main one fills the converter's block; the loop one decodes ahead, a step per block, towards
// the caller's loop start and throws its output away, so that it holds a decoder state from just
// before the loop start. A seek back to the loop start then takes the loop stream as the main one
// and decodes at most 10,240 bytes forward, instead of decoding from the start of the data.
//
// Every call into the codec manager goes through a system caller (MdSoundSystemCall.h) within the
// bound, over a record that holds all the codec works on; a step into the converter's block that
// does not return in time takes the block with it. A codec that gives no audio from the data (its
// first decode, over the whole data if need be, yields nothing) refuses the open.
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
// format and the PCM one, both streams, the whole compressed data, the loop stream's buffer, and
// each call's arguments and results. The caller's thread lets go of it.
struct AcmCalls {
    uint8_t *sourceFormat = nullptr; // the source format handed to the codec (the layer's allocator)
    SOUND_WAVE_FORMAT pcm{};
    SOUND_ACM_STREAM *mainStream = nullptr;
    SOUND_ACM_STREAM *loopStream = nullptr;
    uint8_t *sourceData = nullptr; // the whole compressed data
    int64_t sourceSize = 0;
    uint8_t *loopBuffer = nullptr; // receives the loop stream's output (blockSize bytes)
    uint8_t *takenBlock = nullptr; // the converter's block, when a step into it did not return
    // A call's arguments and results.
    SOUND_ACM_STREAM **stream = nullptr;
    const uint8_t *source = nullptr;
    uint8_t *dest = nullptr;
    uint32_t sourceBytes = 0, destBytes = 0, used = 0, produced = 0, outputBytes = 0, maxFormat = 0;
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
// Closes the stream asked for (when open) and opens it afresh (null when that fails).
void ReopenCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    if (*a->stream) g_SoundAcm->CloseStream(*a->stream);
    *a->stream = g_SoundAcm->OpenStream(a->sourceFormat, &a->pcm);
}
void StepCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->used = a->produced = 0;
    a->result = g_SoundAcm->Convert(*a->stream, a->source, a->sourceBytes, a->dest, a->destBytes, &a->used, &a->produced);
}
void SizeCall(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    a->result = g_SoundAcm->OutputSize(a->mainStream, uint32_t(a->sourceSize), &a->outputBytes);
}
void ReleaseAcmCalls(void *p) {
    AcmCalls *a = static_cast<AcmCalls *>(p);
    if (g_SoundAcm) {
        if (a->mainStream) g_SoundAcm->CloseStream(a->mainStream);
        if (a->loopStream) g_SoundAcm->CloseStream(a->loopStream);
    }
    LIB_FREE(a->sourceFormat);
    LIB_FREE(a->sourceData);
    LIB_FREE(a->loopBuffer);
    LIB_FREE(a->takenBlock);
    delete a;
}

struct AcmState {
    SOUND_SYSTEM_CALLER *caller; // with its AcmCalls, from the first call into the codec manager
    AcmCalls *calls;
    int64_t mainRead;     // source bytes the main stream consumed
    int64_t totalSamples; // MP3: the scanner's count; compressed WAVE: -1
    int64_t loopRead;     // source bytes the loop stream consumed
    int64_t loopDone;     // bytes the loop stream produced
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

// Closes the stream and opens it afresh; false when it could not be opened (or the codec manager
// did not answer in time).
bool ReopenStream(AcmState *st, SOUND_ACM_STREAM **stream) {
    st->calls->stream = stream;
    return RunSoundSystemCall(st->caller, ReopenCall) && *stream;
}

// One conversion step of the stream from source offset `read` into `dest`. -1 when the codec
// could not prepare the step or did not answer in time; a step into the converter's block that
// did not return takes the block with it.
int Step(SOUND_CONVERT *c, AcmState *st, SOUND_ACM_STREAM **stream, int64_t read, uint8_t *dest, int64_t destBytes,
         int64_t *used, int64_t *produced) {
    AcmCalls *a = st->calls;
    if (!*stream) return -1;
    const int64_t sourceBytes = std::min(kStepSourceBytes, a->sourceSize - read);
    a->stream = stream;
    a->source = a->sourceData + read;
    a->sourceBytes = uint32_t(sourceBytes);
    a->dest = dest;
    a->destBytes = uint32_t(destBytes);
    if (!RunSoundSystemCall(st->caller, StepCall)) {
        if (dest == c->block) {
            a->takenBlock = c->block;
            c->block = nullptr;
        }
        return -1;
    }
    if (a->result != 0) return -1;
    *used = std::min<int64_t>(a->used, sourceBytes);
    *produced = std::min<int64_t>(a->produced, destBytes);
    return 0;
}

// Whether the main stream decodes audio from the data: steps from the start into the loop buffer
// until one gives a sample frame (a codec may take its first steps without output), at most over
// the whole data. The main stream is opened afresh after it.
bool FirstDecodeGivesAudio(SOUND_CONVERT *c, AcmState *st) {
    AcmCalls *a = st->calls;
    bool audio = false;
    int64_t read = 0, used = 0, produced = 0;
    while (!audio && read < a->sourceSize &&
           Step(c, st, &a->mainStream, read, a->loopBuffer, c->blockSize, &used, &produced) == 0) {
        read += used;
        audio = produced >= c->outFormat.blockAlign;
        if (used == 0) break;
    }
    return audio && ReopenStream(st, &a->mainStream);
}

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
    st->mainRead = 0;

    if (!ReopenStream(st, &a->mainStream) || !ReopenStream(st, &a->loopStream)) return Refuse(st);

    c->blockSize = mp3 ? int64_t(c->outFormat.avgBytesPerSec) * 4 / 3 : int64_t(c->outFormat.avgBytesPerSec);
    c->blockSize -= c->blockSize % c->outFormat.blockAlign;
    a->loopBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(c->blockSize)));
    if (!a->loopBuffer || !FirstDecodeGivesAudio(c, st)) return Refuse(st);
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

int DecodeAcmBlock(SOUND_CONVERT *c) {
    AcmState *st = State(c);
    AcmCalls *a = st->calls;
    int64_t used = 0, produced = 0;
    c->blockValid = 0;
    if (!a || IsSoundSystemCallerStuck(st->caller)) return -1;

    // The loop stream decodes one step towards the loop start (restarting when it went past it).
    const int64_t loopStart = c->loopStartPos;
    if (st->loopDone != loopStart) {
        if (st->loopDone > loopStart) {
            ReopenStream(st, &a->loopStream);
            st->loopRead = st->loopDone = 0;
        }
        if (a->loopStream && st->loopDone < loopStart - kLoopLead && st->loopRead < a->sourceSize) {
            const int64_t room = std::min(c->blockSize, loopStart - st->loopDone);
            if (Step(c, st, &a->loopStream, st->loopRead, a->loopBuffer, room, &used, &produced) != 0) return -1;
            st->loopDone += produced;
            st->loopRead += used;
        }
    }

    // The main stream fills the block. A step that takes source bytes without giving any output
    // (a codec filling its own buffers) is followed by the next one.
    while (a->mainStream && st->mainRead < a->sourceSize) {
        if (Step(c, st, &a->mainStream, st->mainRead, c->block, c->blockSize, &used, &produced) != 0) return -1;
        st->mainRead += used;
        produced -= produced % c->outFormat.blockAlign; // whole sample frames only
        if (produced > 0) {
            c->blockValid = produced;
            return 0;
        }
        if (used == 0) break;
    }
    st->mainRead = a->sourceSize;
    return -1;
}

int SeekAcmConverter(SOUND_CONVERT *c, int64_t sample) {
    AcmState *st = State(c);
    AcmCalls *a = st->calls;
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
    if (target < c->position) {
        if (a->loopStream && target >= st->loopDone) {
            // The loop stream holds the decoder state at loopDone: it becomes the main stream.
            std::swap(a->mainStream, a->loopStream);
            st->mainRead = st->loopRead;
            c->position = st->loopDone;
            ReopenStream(st, &a->loopStream);
            st->loopRead = st->loopDone = 0;
        } else {
            ReopenStream(st, &a->mainStream);
            SeekConvertStream(c, c->dataPos, 0);
            st->mainRead = 0;
            c->position = 0;
        }
        c->blockValid = c->blockRead = 0;
    }
    while (c->position + c->blockValid < target) {
        c->position += c->blockValid;
        c->blockValid = c->blockRead = 0;
        if (DecodeAcmBlock(c) != 0) {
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
    if (!st->calls || !st->calls->mainStream || !RunSoundSystemCall(st->caller, SizeCall) || st->calls->result != 0)
        return -1;
    const int64_t bytes = st->calls->outputBytes;
    return bytes - bytes % c->outFormat.blockAlign;
}

int CloseAcmConverter(SOUND_CONVERT *c) {
    FreeState(State(c));
    return 0;
}
