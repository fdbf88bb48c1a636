// The codec-manager decoder (method 3): compressed WAVE files (ADPCM and the like) and MP3 files
// found by the frame scanner, decoded through the system's codec manager (g_SoundAcm).
//
// The whole compressed data is read into memory at the open. Two conversion streams run over it:
// the main one fills the converter's block; the loop one decodes ahead, a step per block, towards
// the caller's loop start and throws its output away, so that it holds a decoder state from just
// before the loop start. A seek back to the loop start then takes the loop stream as the main one
// and decodes at most 10,240 bytes forward, instead of decoding from the start of the data.
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"

#include <algorithm>
#include <cstring>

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

struct AcmState {
    uint8_t *acmSourceFormat; // the source format handed to the codec (the layer's allocator)
    SOUND_ACM_STREAM *mainStream;
    SOUND_ACM_STREAM *loopStream;
    uint8_t *sourceData;      // the whole compressed data
    int64_t sourceSize;
    int64_t mainRead;         // source bytes the main stream consumed
    int64_t totalSamples;     // MP3: the scanner's count; compressed WAVE: -1
    int64_t loopRead;         // source bytes the loop stream consumed
    int64_t loopDone;         // bytes the loop stream produced
    uint8_t *loopBuffer;      // receives the loop stream's output (blockSize bytes)
};

AcmState *State(SOUND_CONVERT *c) { return ConvertState<AcmState>(c); }

void CloseStream(SOUND_ACM_STREAM **stream) {
    if (*stream && g_SoundAcm) g_SoundAcm->CloseStream(*stream);
    *stream = nullptr;
}

// Closes a stream and opens it afresh (null when that fails).
void ReopenStream(SOUND_CONVERT *c, SOUND_ACM_STREAM **stream) {
    CloseStream(stream);
    *stream = g_SoundAcm->OpenStream(State(c)->acmSourceFormat, &c->outFormat);
}

void FreeState(AcmState *st) {
    CloseStream(&st->mainStream);
    CloseStream(&st->loopStream);
    LIB_FREE(st->acmSourceFormat);
    LIB_FREE(st->sourceData);
    LIB_FREE(st->loopBuffer);
    st->acmSourceFormat = st->sourceData = st->loopBuffer = nullptr;
}

int Refuse(AcmState *st) {
    FreeState(st);
    return -1;
}

// One conversion step of the stream from source offset `read` into `dest`. -1 when the codec
// could not prepare the step.
int Step(AcmState *st, SOUND_ACM_STREAM *stream, int64_t read, uint8_t *dest, int64_t destBytes, int64_t *used,
         int64_t *produced) {
    const int64_t sourceBytes = std::min(kStepSourceBytes, st->sourceSize - read);
    uint32_t u = 0, p = 0;
    if (g_SoundAcm->Convert(stream, st->sourceData + read, uint32_t(sourceBytes), dest, uint32_t(destBytes), &u, &p) != 0)
        return -1;
    *used = std::min<int64_t>(u, sourceBytes);
    *produced = std::min<int64_t>(p, destBytes);
    return 0;
}

// What both opens end with once the source format, dataPos and dataSize are known: the PCM format,
// the data in memory, both streams and the loop buffer. `mp3` sizes the block at four thirds of a
// second, else one second.
int FinishOpen(SOUND_CONVERT *c, AcmState *st, bool mp3) {
    SOUND_WAVE_FORMAT pcm{};
    pcm.formatTag = 1;
    if (g_SoundAcm->SuggestPcm(st->acmSourceFormat, &pcm) != 0 || !MakeSoundPcmFormat(&pcm)) return Refuse(st);
    c->outFormat = pcm;

    if (c->dataSize <= 0 || c->dataSize > kMaxSourceBytes) return Refuse(st);
    st->sourceData = static_cast<uint8_t *>(LIB_ALLOC(size_t(c->dataSize)));
    if (!st->sourceData || SeekConvertStream(c, c->dataPos, 0) != 0) return Refuse(st);
    // A stream shorter than it claimed: the bytes that came are the data.
    st->sourceSize = int64_t(ReadConvertStream(c, st->sourceData, size_t(c->dataSize)));
    if (st->sourceSize <= 0) return Refuse(st);
    SeekConvertStream(c, c->dataPos, 0);
    st->mainRead = 0;

    st->mainStream = g_SoundAcm->OpenStream(st->acmSourceFormat, &c->outFormat);
    st->loopStream = g_SoundAcm->OpenStream(st->acmSourceFormat, &c->outFormat);
    if (!st->mainStream || !st->loopStream) return Refuse(st);

    c->blockSize = mp3 ? int64_t(pcm.avgBytesPerSec) * 4 / 3 : int64_t(pcm.avgBytesPerSec);
    c->blockSize -= c->blockSize % pcm.blockAlign;
    st->loopBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(c->blockSize)));
    if (!st->loopBuffer) return Refuse(st);
    c->method = SOUND_CONVERT_ACM;
    return 0;
}

struct ChunkHeader {
    char id[4];
    int64_t body;
    int64_t size;
};

bool ReadChunkHeader(SOUND_CONVERT *c, int64_t at, int64_t length, ChunkHeader *h) {
    uint8_t header[8];
    if (at < 0 || at > length - 8 || !ReadConvertStreamAt(c, at, header, sizeof header)) return false;
    std::memcpy(h->id, header, 4);
    h->body = at + 8;
    h->size = Le32(header + 4);
    return true;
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

int OpenAcmWaveConverter(SOUND_CONVERT *c) {
    AcmState *st = NewConvertState<AcmState>(c);
    st->totalSamples = -1;
    if (!g_SoundAcm) return -1;
    const int64_t length = ConvertStreamLength(c);

    uint8_t riff[12];
    if (!ReadConvertStreamAt(c, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return -1;
    // "fmt " comes first, or right after one "bext" chunk: skipped by its size, or (when "fmt "
    // does not follow there) by its size and the pad byte of an odd size.
    ChunkHeader h;
    if (!ReadChunkHeader(c, 12, length, &h)) return -1;
    if (std::memcmp(h.id, "bext", 4) == 0) {
        const ChunkHeader bext = h;
        if (!ReadChunkHeader(c, bext.body + bext.size, length, &h)) return -1;
        if (std::memcmp(h.id, "fmt ", 4) != 0 && (bext.size & 1) &&
            !ReadChunkHeader(c, bext.body + bext.size + 1, length, &h))
            return -1;
    }
    if (std::memcmp(h.id, "fmt ", 4) != 0 || h.size < 16 || h.size > kMaxFormatBody || h.size > length - h.body)
        return -1;

    // The body with room for a whole WAVEFORMATEX; an extra size past the body is refused.
    st->acmSourceFormat = static_cast<uint8_t *>(LIB_ALLOC(size_t(std::max<int64_t>(h.size, 18))));
    if (!st->acmSourceFormat) return -1;
    std::memset(st->acmSourceFormat, 0, 18);
    if (!ReadConvertStreamAt(c, h.body, st->acmSourceFormat, size_t(h.size))) return Refuse(st);
    c->formatChunkPos = h.body;
    c->formatChunkSize = h.size;
    SOUND_WAVE_FORMAT source;
    std::memcpy(&source, st->acmSourceFormat, sizeof source);
    if (source.channels == 0 || source.blockAlign == 0) return Refuse(st);
    if (source.formatTag == 1 && h.size == 16) {
        source.bitsPerSample = uint16_t(source.blockAlign / source.channels * 8);
        source.extraSize = 0;
        std::memcpy(st->acmSourceFormat, &source, sizeof source);
    }
    if (h.size >= 18 && source.extraSize > h.size - 18) return Refuse(st);

    // "data", within the stream.
    int64_t at = h.body + h.size + (h.size & 1);
    for (;;) {
        if (!ReadChunkHeader(c, at, length, &h)) return Refuse(st);
        if (std::memcmp(h.id, "data", 4) == 0) break;
        at = h.body + h.size + (h.size & 1);
    }
    c->dataPos = h.body;
    c->dataSize = std::min(h.size, length - h.body);
    return FinishOpen(c, st, false);
}

int OpenMp3Converter(SOUND_CONVERT *c) {
    AcmState *st = NewConvertState<AcmState>(c);
    st->totalSamples = 0;
    if (!g_SoundAcm) return -1;
    const int64_t length = ConvertStreamLength(c);
    MP3_SCAN_RESULT scan;
    if (ScanMp3Stream(c, length, &scan) != 0) return -1;

    // The MPEG Layer-3 format: a WAVEFORMATEX, then the id, flags, block size, frames per block
    // and codec delay.
    const uint32_t formatBytes = std::max(g_SoundAcm->MaxFormatSize(), kMinFormatAllocation);
    st->acmSourceFormat = static_cast<uint8_t *>(LIB_ALLOC(formatBytes));
    if (!st->acmSourceFormat) return -1;
    std::memset(st->acmSourceFormat, 0, formatBytes);
    const MP3_FRAME_INFO &f = scan.first;
    SOUND_WAVE_FORMAT wave{0x55, f.channels, uint32_t(f.sampleRate), uint32_t(f.bitRate) * 1000 / 8, 1, 0,
                           uint16_t(kMp3FormatBytes - 18)};
    std::memcpy(st->acmSourceFormat, &wave, sizeof wave);
    const uint16_t id = 1, blockBytes = uint16_t(f.frameBytes), framesPerBlock = 1, codecDelay = 700;
    const uint32_t flags = f.padding;
    std::memcpy(st->acmSourceFormat + 18, &id, 2);
    std::memcpy(st->acmSourceFormat + 20, &flags, 4);
    std::memcpy(st->acmSourceFormat + 24, &blockBytes, 2);
    std::memcpy(st->acmSourceFormat + 26, &framesPerBlock, 2);
    std::memcpy(st->acmSourceFormat + 28, &codecDelay, 2);

    st->totalSamples = scan.totalSamples;
    c->dataPos = scan.firstFrame;
    c->dataSize = scan.audioEnd - scan.firstFrame;
    return FinishOpen(c, st, true);
}

int DecodeAcmBlock(SOUND_CONVERT *c) {
    AcmState *st = State(c);
    int64_t used = 0, produced = 0;

    // The loop stream decodes one step towards the loop start (restarting when it went past it).
    const int64_t loopStart = c->loopStartPos;
    if (st->loopDone != loopStart) {
        if (st->loopDone > loopStart) {
            ReopenStream(c, &st->loopStream);
            st->loopRead = st->loopDone = 0;
        }
        if (st->loopStream && st->loopDone < loopStart - kLoopLead && st->loopRead < st->sourceSize) {
            const int64_t room = std::min(c->blockSize, loopStart - st->loopDone);
            if (Step(st, st->loopStream, st->loopRead, st->loopBuffer, room, &used, &produced) != 0) return -1;
            st->loopDone += produced;
            st->loopRead += used;
        }
    }

    // The main stream fills the block. A step that takes source bytes without giving any output
    // (a codec filling its own buffers) is followed by the next one.
    c->blockValid = 0;
    while (st->mainStream && st->mainRead < st->sourceSize) {
        if (Step(st, st->mainStream, st->mainRead, c->block, c->blockSize, &used, &produced) != 0) return -1;
        st->mainRead += used;
        produced -= produced % c->outFormat.blockAlign; // whole sample frames only
        if (produced > 0) {
            c->blockValid = produced;
            return 0;
        }
        if (used == 0) break;
    }
    st->mainRead = st->sourceSize;
    return -1;
}

int SeekAcmConverter(SOUND_CONVERT *c, int64_t sample) {
    AcmState *st = State(c);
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
        if (st->loopStream && target >= st->loopDone) {
            // The loop stream holds the decoder state at loopDone: it becomes the main stream.
            std::swap(st->mainStream, st->loopStream);
            st->mainRead = st->loopRead;
            c->position = st->loopDone;
            ReopenStream(c, &st->loopStream);
            st->loopRead = st->loopDone = 0;
        } else {
            ReopenStream(c, &st->mainStream);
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
    uint32_t bytes = 0;
    if (!st->mainStream || g_SoundAcm->OutputSize(st->mainStream, uint32_t(st->sourceSize), &bytes) != 0) return -1;
    return int64_t(bytes) - int64_t(bytes) % c->outFormat.blockAlign;
}

int CloseAcmConverter(SOUND_CONVERT *c) {
    FreeState(State(c));
    return 0;
}
