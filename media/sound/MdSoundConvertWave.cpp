// The converter's own WAVE reader: "RIFF" and "RF64" (with its "ds64" sizes) files of integer PCM
// or 32-bit float, with the first loop of a "smpl" chunk. 8-, 16- and 24-bit PCM is handed out as
// stored; 32-bit integer PCM and float become 16-bit PCM. The chunks are found by the WAVE chunk
// walk (MdSoundWaveChunks.h) that every reader of WAVE files shares: data that claims more than the
// file holds ends with the file (a cut file plays what is there), and data of an unknown or
// unwritten size runs to the end of the file.
#include "MdSoundConvertInternal.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// A "fmt " body longer than this is no PCM or float format: refused (the platform decoders may
// take it).
const int64_t kMaxFormatChunk = 1024;
// One block is one second of output, at most this much.
const int64_t kMaxBlockBytes = int64_t(8) << 20;

enum WaveSourceKind : int32_t {
    WAVE_SOURCE_PCM = 0,   // handed out as stored
    WAVE_SOURCE_FLOAT = 1, // 32-bit float to 16 bits
    WAVE_SOURCE_INT32 = 2, // 32-bit integer to 16 bits
};

struct WaveState {
    uint8_t *floatBuffer;      // source bytes of one block of a converted source (float or 32-bit)
    int64_t floatBufferSize;
    int64_t storedLoopStart;   // the "smpl" loop in samples, -1 = none
    int64_t storedLoopEnd;
    SOUND_WAVE_FORMAT sourceFormat; // the first 18 bytes of the "fmt " body (zeros past its end)
    int32_t sourceKind;
    int32_t sourceBlockAlign;
};

// The first loop of a "smpl" chunk: the 32-bit start and end of the first loop record, when the
// body holds its 36-byte header and one 24-byte record.
void ReadSampleLoop(SOUND_CONVERT *c, const WAVE_CHUNK &smpl, WaveState *st) {
    uint8_t loop[8];
    if (smpl.size < 60 || !ReadConvertStreamAt(c, smpl.body + 44, loop, sizeof loop)) return;
    st->storedLoopStart = Le32(loop);
    st->storedLoopEnd = Le32(loop + 4);
}

int16_t FloatToPcm16(float f) {
    const float v = f * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    if (v != v) return 0; // NaN
    return int16_t(v);    // toward zero
}

int Refuse(WaveState *st) {
    LIB_FREE(st->floatBuffer);
    st->floatBuffer = nullptr;
    return -1;
}

} // namespace

int OpenWaveConverter(SOUND_CONVERT *c) {
    WaveState *st = NewConvertState<WaveState>(c);
    st->storedLoopStart = st->storedLoopEnd = -1;
    WaveChunkWalk walk = ConvertStreamWaveWalk(c);
    if (!walk.IsWave()) return -1;
    const int64_t length = walk.Length();

    // The format.
    WAVE_CHUNK chunk;
    if (!walk.Find(WaveChunkWalk::kFirstChunk, length, "fmt ", &chunk) || chunk.size > kMaxFormatChunk) return -1;
    c->formatChunkPos = chunk.body;
    c->formatChunkSize = chunk.size;
    uint8_t body[18] = {};
    const size_t bodyBytes = chunk.size < 18 ? size_t(chunk.size) : 18;
    if (!ReadConvertStreamAt(c, chunk.body, body, bodyBytes)) return -1;
    SOUND_WAVE_FORMAT &src = st->sourceFormat;
    src = SOUND_WAVE_FORMAT{Le16(body), Le16(body + 2), Le32(body + 4), Le32(body + 8),
                            Le16(body + 12), Le16(body + 14), Le16(body + 16)};
    // Every later step divides by these.
    if (!src.channels || !src.blockAlign || !src.samplesPerSec || !src.avgBytesPerSec) return -1;
    const int64_t fmtNext = chunk.next;

    c->outFormat = SOUND_WAVE_FORMAT{};
    if (src.formatTag == 1) {
        // Whole containers of 1..4 bytes a sample; the bits follow the container (a 16-byte
        // chunk's bits field is not trusted, and a narrower stored width would be misread).
        if (src.blockAlign % src.channels != 0) return -1;
        const int container = src.blockAlign / src.channels;
        if (container < 1 || container > 4) return -1;
        if (container == 4) {
            st->sourceKind = WAVE_SOURCE_INT32;
        } else {
            st->sourceKind = WAVE_SOURCE_PCM;
            std::memcpy(&c->outFormat, &src, bodyBytes);
            c->outFormat.bitsPerSample = uint16_t(container * 8);
            if (chunk.size == 16) c->outFormat.extraSize = 0;
        }
    } else if (src.formatTag == 3) {
        if (src.bitsPerSample != 32 || src.blockAlign != src.channels * 4) return -1;
        st->sourceKind = WAVE_SOURCE_FLOAT;
    } else {
        return -1;
    }
    if (st->sourceKind != WAVE_SOURCE_PCM) {
        const uint64_t align = uint64_t(src.channels) * 2;
        const uint64_t perSecond = align * src.samplesPerSec;
        if (align > 0xFFFF || perSecond > 0xFFFFFFFFu) return -1;
        c->outFormat = SOUND_WAVE_FORMAT{1, src.channels, src.samplesPerSec, uint32_t(perSecond),
                                         uint16_t(align), 16, 0};
    }
    st->sourceBlockAlign = src.blockAlign;
    const int64_t outAlign = c->outFormat.blockAlign;

    // One second of output a block, in whole blocks.
    int64_t blockSize = outAlign * int64_t(src.samplesPerSec);
    if (blockSize > kMaxBlockBytes) blockSize = kMaxBlockBytes - kMaxBlockBytes % outAlign;
    if (blockSize < outAlign) blockSize = outAlign;
    c->blockSize = blockSize;

    // The data: never more than the stream holds, in whole source blocks.
    if (!walk.Find(fmtNext, length, "data", &chunk)) return -1;
    c->dataPos = chunk.body;
    c->dataSize = walk.BodyInStream(chunk);
    c->dataSize -= c->dataSize % st->sourceBlockAlign;

    // The loop: a "smpl" chunk after the data, else one before it.
    WAVE_CHUNK smpl;
    if (walk.Find(chunk.next, length, "smpl", &smpl) || walk.Find(WaveChunkWalk::kFirstChunk, c->dataPos, "smpl", &smpl))
        ReadSampleLoop(c, smpl, st);

    if (st->sourceKind != WAVE_SOURCE_PCM) {
        st->floatBufferSize = blockSize / outAlign * st->sourceBlockAlign;
        st->floatBuffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(st->floatBufferSize)));
        if (!st->floatBuffer) return -1;
    }
    if (SeekConvertStream(c, c->dataPos, 0) != 0) return Refuse(st);
    c->method = SOUND_CONVERT_WAVE;
    return 0;
}

int DecodeWaveBlock(SOUND_CONVERT *c) {
    WaveState *st = ConvertState<WaveState>(c);
    const int64_t at = TellConvertStream(c);
    if (at < c->dataPos) return -1;
    const int64_t remaining = c->dataSize - (at - c->dataPos);
    if (remaining <= 0) return -1;

    if (st->sourceKind == WAVE_SOURCE_PCM) {
        const int64_t want = remaining < c->blockSize ? remaining : c->blockSize;
        size_t got = ReadConvertStream(c, c->block, size_t(want));
        got -= got % c->outFormat.blockAlign; // only bytes read, in whole blocks
        if (got == 0) return -1;
        c->blockValid = int64_t(got);
        return 0;
    }

    const int64_t want = remaining < st->floatBufferSize ? remaining : st->floatBufferSize;
    const size_t got = ReadConvertStream(c, st->floatBuffer, size_t(want));
    const size_t frames = got / size_t(st->sourceBlockAlign);
    if (frames == 0) return -1;
    const size_t samples = frames * st->sourceFormat.channels;
    const uint8_t *in = st->floatBuffer;
    int16_t *out = reinterpret_cast<int16_t *>(c->block);
    if (st->sourceKind == WAVE_SOURCE_FLOAT) {
        for (size_t i = 0; i < samples; ++i) {
            float v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = FloatToPcm16(v);
        }
    } else {
        for (size_t i = 0; i < samples; ++i) {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = int16_t(v >> 16); // the upper two bytes
        }
    }
    c->blockValid = int64_t(frames) * c->outFormat.blockAlign;
    return 0;
}

int SeekWaveConverter(SOUND_CONVERT *c, int64_t sample) {
    WaveState *st = ConvertState<WaveState>(c);
    // Past the end the stream waits at the end of the data, so the next decode reports the end.
    const int64_t last = c->dataSize / st->sourceBlockAlign;
    const int64_t inData = sample < last ? sample : last;
    SeekConvertStream(c, c->dataPos + inData * st->sourceBlockAlign, 0);
    SetSeekPosition(c, sample);
    return 0;
}

int64_t GetWaveConvertedSize(SOUND_CONVERT *c) {
    WaveState *st = ConvertState<WaveState>(c);
    if (st->sourceKind == WAVE_SOURCE_PCM) return c->dataSize;
    return c->dataSize / st->sourceBlockAlign * c->outFormat.blockAlign;
}

int CloseWaveConverter(SOUND_CONVERT *c) {
    WaveState *st = ConvertState<WaveState>(c);
    LIB_FREE(st->floatBuffer);
    st->floatBuffer = nullptr;
    return 0;
}

int GetWaveLoopArea(SOUND_CONVERT *c, int64_t *loopStart, int64_t *loopEnd) {
    WaveState *st = ConvertState<WaveState>(c);
    if (st->storedLoopStart < 0 || st->storedLoopEnd < 0) return -1;
    *loopStart = st->storedLoopStart;
    *loopEnd = st->storedLoopEnd;
    return 0;
}

bool IsWaveSourcePlainPcm(SOUND_CONVERT *c) { return ConvertState<WaveState>(c)->sourceKind == WAVE_SOURCE_PCM; }
