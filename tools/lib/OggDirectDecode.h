// A straight decode of an Ogg Vorbis or Opus file in memory with the libraries' own calls (ov_read,
// op_read; holes skipped), the reference that the sound converter's tests and benchmark compare
// with.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zvtools {

class OggDirectDecode {
public:
    // `file` must outlive the decoder. word: Vorbis output bytes a sample (1 unsigned, 2 signed).
    OggDirectDecode(const std::vector<uint8_t> &file, bool opus, int word = 2);
    ~OggDirectDecode();
    OggDirectDecode(const OggDirectDecode &) = delete;
    OggDirectDecode &operator=(const OggDirectDecode &) = delete;

    bool ok() const;
    int64_t Total();   // samples, as the file states them (ov_pcm_total / op_pcm_total)
    int Channels();    // of the current link
    long Rate();       // 48,000 for Opus

    void Seek(int64_t sample); // ov_pcm_seek / op_pcm_seek
    // Decodes straight into `out` up to `capacity` bytes; returns the bytes decoded.
    int64_t DecodeInto(uint8_t *out, int64_t capacity);
    // The next `bytes` decoded bytes (fewer at the end), and everything left. Decoded in steps of one
    // call into 4,096 bytes, when more is needed: the steps of the converter. (opusfile's dither
    // carries its state over a seek, so after a seek only the same steps give the same samples.)
    std::vector<uint8_t> Read(size_t bytes);
    std::vector<uint8_t> All();

private:
    long Step(uint8_t *out, int capacity); // one library call, holes skipped; bytes or <= 0
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace zvtools
