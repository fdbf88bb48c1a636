// The uncompressed AVI writer: RIFF "AVI " with the main and stream headers, the frames as "00db"
// chunks of the "movi" list, and the "idx1" index of key frames.
#include "AviFileWriter.h"

#include "MdAtomicWrite.h"
#include "TheoraFileWriter.h"

namespace zvtools {

namespace {

// Builds an uncompressed movie in memory and hands it to the file writer in one piece. Riff is a
// growing byte buffer: Begin leaves a zero size and returns its position, and the matching End
// fills it in, so chunks must be ended innermost first. BuildAviMovie writes headers, frames and
// index in file order, collecting frame offsets on the way because the index follows the frames.
// Both parts of the frame rate must be non-zero, since each is divided by or handed on as a rate.
class Riff {
public:
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void FourCc(const char *code) { bytes.insert(bytes.end(), code, code + 4); }
    // Starts a chunk (or a list, with its kind): the size is written by End.
    size_t Begin(const char *id, const char *kind = nullptr) {
        FourCc(id);
        const size_t at = bytes.size();
        U32(0);
        if (kind) FourCc(kind);
        return at;
    }
    void End(size_t at) {
        // The size leaves out the id and the size field itself. An odd chunk gets a pad byte that
        // its own size doesn't count, but the enclosing list does, as it is ended later.
        const uint32_t size = uint32_t(bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(size >> (8 * i));
        if (size & 1) bytes.push_back(0);
    }
};

} // namespace

std::vector<uint8_t> BuildAviMovie(const AviMovieSpec &spec) {
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes of pixels and a pitch of
    // 16.
    const uint32_t pitch = (uint32_t(spec.width) * 3 + 3) & ~3u;
    const uint32_t frameBytes = pitch * uint32_t(spec.height);
    Riff r;
    const size_t riff = r.Begin("RIFF", "AVI ");
    const size_t hdrl = r.Begin("LIST", "hdrl");
    const size_t avih = r.Begin("avih");
    // Microseconds per frame, 33333 at 30/1; the product is formed in 64 bits.
    r.U32(uint32_t(1000000ull * spec.fpsDenominator / spec.fpsNumerator));
    r.U32(frameBytes * spec.fpsNumerator / spec.fpsDenominator);
    r.U32(0);
    r.U32(0x10); // has an index
    r.U32(uint32_t(spec.frameCount));
    r.U32(0);
    r.U32(1);
    r.U32(frameBytes);
    r.U32(uint32_t(spec.width));
    r.U32(uint32_t(spec.height));
    for (int i = 0; i < 4; ++i) r.U32(0);
    r.End(avih);
    const size_t strl = r.Begin("LIST", "strl");
    const size_t strh = r.Begin("strh");
    r.FourCc("vids");
    r.FourCc("DIB ");
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U32(0);
    r.U32(spec.fpsDenominator);
    r.U32(spec.fpsNumerator);
    r.U32(0);
    r.U32(uint32_t(spec.frameCount));
    r.U32(frameBytes);
    r.U32(0xFFFFFFFFu);
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U16(uint16_t(spec.width));
    r.U16(uint16_t(spec.height));
    r.End(strh);
    const size_t strf = r.Begin("strf");
    r.U32(40);
    r.U32(uint32_t(spec.width));
    r.U32(uint32_t(spec.height)); // positive: bottom-up rows
    r.U16(1);
    r.U16(24);
    r.U32(0);
    r.U32(frameBytes);
    for (int i = 0; i < 4; ++i) r.U32(0);
    r.End(strf);
    r.End(strl);
    r.End(hdrl);
    const size_t movi = r.Begin("LIST", "movi");
    std::vector<uint32_t> offsets;
    for (int frame = 0; frame < spec.frameCount; ++frame) {
        // Index offsets count from the "movi" kind code, 4 bytes past the list's size field, so
        // the first frame's offset is 4.
        offsets.push_back(uint32_t(r.bytes.size() - (movi + 4)));
        const size_t chunk = r.Begin("00db");
        // With holdFrames 10, frame 25 shows colour 2. A hold of 0 or less counts as 1, which
        // avoids a division by zero.
        const MovieRgb c = MovieIndexColour(frame / (spec.holdFrames > 0 ? spec.holdFrames : 1));
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x) {
                r.bytes.push_back(c.b);
                r.bytes.push_back(c.g);
                r.bytes.push_back(c.r);
            }
            for (uint32_t pad = uint32_t(spec.width) * 3; pad < pitch; ++pad) r.bytes.push_back(0);
        }
        r.End(chunk);
    }
    r.End(movi);
    const size_t idx1 = r.Begin("idx1");
    for (const uint32_t offset : offsets) {
        r.FourCc("00db");
        r.U32(0x10); // key frame
        r.U32(offset);
        r.U32(frameBytes);
    }
    r.End(idx1);
    r.End(riff);
    return r.bytes;
}

bool WriteAviMovieFile(const std::u16string &path, const AviMovieSpec &spec) {
    const std::vector<uint8_t> bytes = BuildAviMovie(spec);
    return WriteFileAtomically(path.c_str(), bytes.data(), bytes.size()) == 0;
}

} // namespace zvtools
