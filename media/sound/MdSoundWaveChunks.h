// The chunk walk of RIFF and RF64 WAVE files, the one rule by which every reader of them finds its
// chunks: the converter's own WAVE reader, the codec manager's compressed-WAVE opener, the test
// for a WAVE without data and the framing check of a file image. So a file is read the same way
// whichever decoder takes it.
//
// Numbers are little-endian. After "RIFF" or "RF64", the 32-bit size and "WAVE", chunks follow
// from offset 12: an 8-byte header (4-character id, 32-bit size), the body, and a pad byte when the
// size is odd. The walk's rules:
// - RF64: the 64-bit data size of the "ds64" chunk is the size of the "data" chunk.
// - A writer that leaves out the pad byte puts the next chunk right after the body: the walk
//   takes it there when nothing that reads as a chunk lies after the pad's place.
// - A "data" chunk of the size 0xFFFFFFFF (a stream of unknown length, RIFF or RF64 without
//   "ds64"), or of the size 0 with bytes after it that read as no chunk (a recorder that never
//   wrote the size back), runs to the end of the stream.
// - A chunk may claim more than the stream holds: its body ends at the end of the stream (a cut
//   file's data plays what is there), and the walk ends after it.
#pragma once

#include <cstddef>
#include <cstdint>

struct WAVE_CHUNK {
    char id[4];
    int64_t at;        // the header's position
    int64_t body;      // the body's position
    int64_t size;      // the body's size by the walk's rules (may run past the end of the stream)
    int64_t next;      // where the next chunk's header lies (the largest value when out of reach)
    bool padMissing;   // an odd chunk whose pad byte the writer left out
    bool sizeUnwritten; // a "data" chunk of the size 0 that runs to the end of the stream
};

class WaveChunkWalk {
public:
    // Reads `bytes` at `at` of the source; false unless all of them came.
    using ReadAt = bool (*)(void *source, int64_t at, void *out, size_t bytes);
    // Where the first chunk lies.
    static constexpr int64_t kFirstChunk = 12;

    // Over a source of `length` bytes; reads the file's header (and an RF64's "ds64").
    WaveChunkWalk(ReadAt read, void *source, int64_t length);

    // Whether the source starts as a RIFF or RF64 WAVE.
    bool IsWave() const { return wave_; }
    bool IsRf64() const { return rf64_; }
    int64_t Length() const { return length_; }

    // The chunk whose header starts at `at`; false when no whole header lies there.
    bool ChunkAt(int64_t at, WAVE_CHUNK *chunk);
    // The first chunk named `id` whose header starts in [from, limit), walking from `from`.
    bool Find(int64_t from, int64_t limit, const char *id, WAVE_CHUNK *chunk);
    // The bytes of the chunk's body that lie within the stream.
    int64_t BodyInStream(const WAVE_CHUNK &chunk) const;

private:
    bool LooksLikeChunk(int64_t at);

    ReadAt read_;
    void *source_;
    int64_t length_;
    bool wave_ = false, rf64_ = false;
    bool ds64Known_ = false;
    int64_t ds64DataSize_ = 0;
};
