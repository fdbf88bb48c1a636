// The chunk walk of WAVE files (see MdSoundWaveChunks.h).
#include "MdSoundWaveChunks.h"

#include <cstring>
#include <limits>

namespace {

const int64_t kLargest = std::numeric_limits<int64_t>::max();
const uint32_t kStreamingSize = 0xFFFFFFFFu;

uint32_t ChunkLe32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsId(const char *id, const char *name) { return std::memcmp(id, name, 4) == 0; }

} // namespace

WaveChunkWalk::WaveChunkWalk(ReadAt read, void *source, int64_t length)
    : read_(read), source_(source), length_(length < 0 ? 0 : length) {
    uint8_t riff[12];
    // A source too short or unreadable leaves wave_ false, and IsWave reports it.
    if (length_ < kFirstChunk || !read_(source_, 0, riff, sizeof riff)) return;
    rf64_ = std::memcmp(riff, "RF64", 4) == 0;
    wave_ = (rf64_ || std::memcmp(riff, "RIFF", 4) == 0) && std::memcmp(riff + 8, "WAVE", 4) == 0;
    if (!wave_) rf64_ = false;
    WAVE_CHUNK ds64;
    uint8_t sizes[16];
    // "ds64": the 64-bit RIFF size, then the 64-bit data size.
    if (rf64_ && Find(kFirstChunk, length_, "ds64", &ds64) && ds64.size >= 16 && read_(source_, ds64.body, sizes, 16)) {
        const uint64_t dataSize = uint64_t(ChunkLe32(sizes + 8)) | uint64_t(ChunkLe32(sizes + 12)) << 32;
        // Sizes are signed from here on, so a 64-bit value above the largest int64_t is clamped,
        // not turned negative.
        ds64DataSize_ = dataSize > uint64_t(kLargest) ? kLargest : int64_t(dataSize);
        ds64Known_ = true;
    }
}

// A chunk header at `at` that reads as one: four letters, digits, spaces or underscores naming it,
// and a body that lies inside the stream (or is the data, which may run past a cut).
bool WaveChunkWalk::LooksLikeChunk(int64_t at) {
    uint8_t header[8];
    // Compared as length_ - 8 so that a large `at` cannot overflow; in a source under 8 bytes the
    // limit is negative and every position fails.
    if (at < 0 || at > length_ - 8 || !read_(source_, at, header, sizeof header)) return false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t ch = header[i];
        const bool named = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == ' ' || ch == '_';
        if (!named) return false;
    }
    return std::memcmp(header, "data", 4) == 0 || int64_t(ChunkLe32(header + 4)) <= length_ - at - 8;
}

bool WaveChunkWalk::ChunkAt(int64_t at, WAVE_CHUNK *chunk) {
    uint8_t header[8];
    if (at < kFirstChunk || at > length_ - 8 || !read_(source_, at, header, sizeof header)) return false;
    *chunk = WAVE_CHUNK{};
    std::memcpy(chunk->id, header, 4);
    chunk->at = at;
    chunk->body = at + 8;
    const uint32_t stated = ChunkLe32(header + 4);
    chunk->size = stated;
    if (IsId(chunk->id, "data")) {
        const int64_t rest = length_ - chunk->body;
        // The "ds64" size replaces whatever the header states, 0xFFFFFFFF included. The test for
        // an unwritten size below then applies to a "ds64" size of 0 as well.
        if (ds64Known_) chunk->size = ds64DataSize_;
        if (!ds64Known_ && stated == kStreamingSize) {
            // An empty "data" chunk followed by a readable chunk keeps the size 0, so that chunk
            // is not swallowed as sound.
            chunk->size = rest;
        } else if (chunk->size == 0 && rest > 0 && !LooksLikeChunk(chunk->body)) {
            chunk->size = rest;
            chunk->sizeUnwritten = true;
        }
    }
    const int64_t pad = chunk->size & 1;
    chunk->next = chunk->size > kLargest - chunk->body - pad ? kLargest : chunk->body + chunk->size + pad;
    // Both places are tested before the pad is given up. A body at 44 of size 5 puts the next
    // header at 50; it moves to 49 only if 50 reads as no chunk and 49 does. At the end of a file
    // neither reads, and 50 stays.
    if (pad && chunk->next != kLargest && !LooksLikeChunk(chunk->next) && LooksLikeChunk(chunk->next - 1)) {
        chunk->next -= 1;
        chunk->padMissing = true;
    }
    return true;
}

bool WaveChunkWalk::Find(int64_t from, int64_t limit, const char *id, WAVE_CHUNK *chunk) {
    // Each `next` lies at least 8 bytes past its header, so the walk cannot stand still. When it
    // fails, `chunk` may hold the last chunk passed, not the one asked for.
    for (int64_t at = from; at < limit; at = chunk->next) {
        if (!ChunkAt(at, chunk)) return false;
        if (IsId(chunk->id, id)) return true;
    }
    return false;
}

int64_t WaveChunkWalk::BodyInStream(const WAVE_CHUNK &chunk) const {
    // With a length of 100, a body at 44 claiming 80 bytes has room for 56, and 56 is returned.
    const int64_t room = length_ > chunk.body ? length_ - chunk.body : 0;
    return chunk.size < room ? chunk.size : room;
}
