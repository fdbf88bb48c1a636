// What the converter's decoders share: the stream helpers, the method state in
// SOUND_CONVERT::methodState, and each decoder's operations. Every decoder serves five: open
// (0 when it accepted the data and filled outFormat, dataSize, blockSize and its state; -1 leaving
// nothing allocated), decode one block (fills `block`, sets blockValid; -1 when no data is left),
// seek to a sample (sets `position`, empties the block), the whole decoded size, and close.
#pragma once

#include "MdSoundConvert.h"
#include "MdSoundWaveChunks.h"

#include <cstdint>
#include <limits>
#include <new>

// The largest 64-bit count: the limit of the sample and byte arithmetic.
const int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// ---- the stream --------------------------------------------------------------------------------

inline size_t ReadConvertStream(SOUND_CONVERT *c, void *buffer, size_t bytes) {
    if (bytes == 0) return 0;
    const size_t got = c->stream.funcs.Read(buffer, 1, bytes, c->stream.handle);
    return got > bytes ? bytes : got;
}
inline int SeekConvertStream(SOUND_CONVERT *c, int64_t offset, int origin) {
    return c->stream.funcs.Seek(c->stream.handle, offset, origin);
}
inline int64_t TellConvertStream(SOUND_CONVERT *c) { return c->stream.funcs.Tell(c->stream.handle); }

// Reads `bytes` at `at`; false unless all of them came.
inline bool ReadConvertStreamAt(SOUND_CONVERT *c, int64_t at, void *buffer, size_t bytes) {
    if (SeekConvertStream(c, at, 0) != 0) return false;
    return ReadConvertStream(c, buffer, bytes) == bytes;
}

// The stream's length (the read position is kept); the largest value when it cannot be told.
inline int64_t ConvertStreamLength(SOUND_CONVERT *c) {
    const int64_t here = TellConvertStream(c);
    if (SeekConvertStream(c, 0, 2) != 0) return INT64_MAX;
    const int64_t length = TellConvertStream(c);
    SeekConvertStream(c, here, 0);
    return length < 0 ? INT64_MAX : length;
}

// ReadConvertStreamAt for the walks over a source (WaveChunkWalk::ReadAt): `source` is the converter.
inline bool ReadConvertSourceAt(void *source, int64_t at, void *out, size_t bytes) {
    return ReadConvertStreamAt(static_cast<SOUND_CONVERT *>(source), at, out, bytes);
}

// The WAVE chunk walk over the converter's stream.
inline WaveChunkWalk ConvertStreamWaveWalk(SOUND_CONVERT *c) {
    return WaveChunkWalk(ReadConvertSourceAt, c, ConvertStreamLength(c));
}

// Little-endian numbers of the files.
inline uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Le64(const uint8_t *p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// What every decoder's seek ends with: the block emptied, the position at the sample.
inline void SetSeekPosition(SOUND_CONVERT *c, int64_t sample) {
    c->blockValid = c->blockRead = 0;
    c->position = sample * c->outFormat.blockAlign;
}

// ---- method state ------------------------------------------------------------------------------

template <class State> State *ConvertState(SOUND_CONVERT *c) {
    static_assert(sizeof(State) <= sizeof(c->methodState), "the method state fits the record");
    static_assert(alignof(State) <= 16, "the method state is aligned");
    return std::launder(reinterpret_cast<State *>(c->methodState));
}
template <class State> State *NewConvertState(SOUND_CONVERT *c) {
    (void)ConvertState<State>(c);
    return new (c->methodState) State();
}

// The loop that Ogg Vorbis comments state, in samples. LOOPSTART and LOOPLENGTH are the numbers
// found (-1 when absent); total is the stream's sample count (negative when unknown). The end is
// computed without overflow and both ends are kept within the total. False: no loop area.
bool ResolveLoopTags(int64_t loopStart, int64_t loopLength, int64_t total, int64_t *start, int64_t *end);
// Reads the loop tags of a list of comments (each `lengths[i]` bytes, not necessarily terminated):
// the last "LOOPSTART=" and "LOOPLENGTH=" win; the number follows strtoll's rules, saturating.
void ReadLoopTags(const char *const *comments, const int *lengths, int count, int64_t *loopStart,
                  int64_t *loopLength);

// ---- the decoders ------------------------------------------------------------------------------

int OpenWaveConverter(SOUND_CONVERT *c);
int DecodeWaveBlock(SOUND_CONVERT *c);
int SeekWaveConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetWaveConvertedSize(SOUND_CONVERT *c);
int CloseWaveConverter(SOUND_CONVERT *c);
int GetWaveLoopArea(SOUND_CONVERT *c, int64_t *loopStart, int64_t *loopEnd);
// True when the WAVE source is plain PCM (the whole conversion may read the data straight).
bool IsWaveSourcePlainPcm(SOUND_CONVERT *c);

int OpenVorbisConverter(SOUND_CONVERT *c);
int DecodeVorbisBlock(SOUND_CONVERT *c);
int SeekVorbisConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetVorbisConvertedSize(SOUND_CONVERT *c);
int CloseVorbisConverter(SOUND_CONVERT *c);
int GetVorbisLoopArea(SOUND_CONVERT *c, int64_t *loopStart, int64_t *loopEnd);

int OpenOpusConverter(SOUND_CONVERT *c);
int DecodeOpusBlock(SOUND_CONVERT *c);
int SeekOpusConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetOpusConvertedSize(SOUND_CONVERT *c);
int CloseOpusConverter(SOUND_CONVERT *c);

// The platform decoders (methods 3, 4 and 5), tried in their own order under the disable bits
// 0x08..0x40. Start and end load and free what they need once per run.
int StartPlatformConverters();
int EndPlatformConverters();
int OpenPlatformConverter(SOUND_CONVERT *c, int decoderDisableBits);
// `wanted`: the bytes the read that decodes the block still wants (0 for the open's first block);
// the platform decoders decode that much ahead at once when they call the system for their data.
int DecodePlatformBlock(SOUND_CONVERT *c, int64_t wanted);
int SeekPlatformConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetPlatformConvertedSize(SOUND_CONVERT *c);
int ClosePlatformConverter(SOUND_CONVERT *c);
