// The read-and-seek check of the sound converter tests: a converter and a reference decoder take
// the same walk (odd-sized reads, seeks back and forth, a read across the end) and must hand out
// the same bytes at every step.
#pragma once

#include "SoundTestUtil.h"

namespace soundtest {

// What the converter must hand out: bytes after a seek to a sample, piece by piece.
class PcmReference {
public:
    virtual ~PcmReference() = default;
    virtual void Seek(int64_t sample) = 0;
    virtual Bytes Read(size_t bytes) = 0;
};

// The reference of data that is known whole: slices of it.
class SliceReference : public PcmReference {
public:
    SliceReference(const Bytes &pcm, int blockAlign) : pcm_(pcm), align_(blockAlign) {}
    void Seek(int64_t sample) override { at_ = size_t(sample) * size_t(align_); }
    Bytes Read(size_t bytes) override {
        const size_t from = at_ < pcm_.size() ? at_ : pcm_.size();
        const size_t to = bytes < pcm_.size() - from ? from + bytes : pcm_.size();
        at_ = to;
        return Bytes(pcm_.begin() + long(from), pcm_.begin() + long(to));
    }

private:
    const Bytes &pcm_;
    int align_;
    size_t at_ = 0;
};

// Walks `c` and `ref` together over a sound of `totalSamples` samples.
inline void ExpectSameWalk(SOUND_CONVERT *c, PcmReference &ref, int64_t totalSamples) {
    const int align = c->outFormat.blockAlign;
    ASSERT_GT(totalSamples, 64) << "the walk needs a longer sound";
    const int64_t seeks[] = {totalSamples / 2, 3, totalSamples / 3 + 1, totalSamples - 7, 40};
    const uint32_t pieces[] = {1, 7, 333, 4097, 12345, 3, 65537, 2, 1001};
    size_t piece = 0;
    auto readSome = [&](int count) {
        for (int i = 0; i < count; ++i, ++piece) {
            const uint32_t n = pieces[piece % 9];
            const Bytes got = ReadBytes(c, n);
            const Bytes want = ref.Read(n);
            ASSERT_EQ(got.size(), want.size()) << "read " << piece << " of " << n << " bytes";
            ASSERT_TRUE(got == want) << "read " << piece << " of " << n << " bytes differs";
            if (got.size() < n) {
                EXPECT_EQ(IsConverterAtEnd(c), 1) << "a short read leaves the converter at the end";
                EXPECT_EQ(ReadBytes(c, 10).size(), 0u) << "at the end until a seek";
                return;
            }
        }
    };
    readSome(5);
    for (int64_t sample : seeks) {
        SCOPED_TRACE("after a seek to sample " + std::to_string(sample));
        // A seek that lands near the position does nothing; step away first.
        if (sample * align - c->position > -16 && sample * align - c->position < 16) {
            const int64_t away = sample < totalSamples / 2 ? totalSamples - 1 : 0;
            ASSERT_EQ(SeekSoundConverter(c, away), 0);
            ref.Seek(away);
        }
        ASSERT_EQ(SeekSoundConverter(c, sample), 0);
        ASSERT_EQ(c->position, sample * align);
        EXPECT_EQ(IsConverterAtEnd(c), 0);
        ref.Seek(sample);
        readSome(4);
        if (::testing::Test::HasFatalFailure()) return;
    }
    // Across the end: whatever is left, then nothing.
    ASSERT_EQ(SeekSoundConverter(c, totalSamples / 4), 0);
    ref.Seek(totalSamples / 4);
    const Bytes rest = ReadAllInPieces(c);
    Bytes want;
    for (;;) {
        const Bytes more = ref.Read(65536);
        want.insert(want.end(), more.begin(), more.end());
        if (more.empty()) break;
    }
    EXPECT_EQ(rest.size(), want.size());
    EXPECT_TRUE(rest == want) << "the rest after the last seek differs";
}

} // namespace soundtest
