// The filter-graph MP3 conversion's portable pieces: the grabber callback's growing buffer, the PCM
// held in memory read in pieces with seeks, and the refusal where there is no graph manager (the
// native build), which logs and leaves nothing allocated.
#include "SoundTestUtil.h"
#include "MdSoundConvertPlatformInternal.h"
#include "unit/FilterGraphTestFilters.h"
#include "unit/LogCapture.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

// A converter record holding PCM in memory, as a successful conversion leaves it.
struct PcmMemoryConverter {
    SOUND_CONVERT c{};
    explicit PcmMemoryConverter(const Bytes &pcm, uint16_t channels) {
        c.outFormat = SOUND_WAVE_FORMAT{1, channels, 8000, 0, 0, 16, 0};
        MakeSoundPcmFormat(&c.outFormat);
        PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(&c);
        st->pcmData = static_cast<uint8_t *>(LIB_ALLOC(pcm.size()));
        std::memcpy(st->pcmData, pcm.data(), pcm.size());
        st->pcmCapacity = st->pcmBytes = int64_t(pcm.size());
        c.method = SOUND_CONVERT_PCM_MEMORY;
        c.blockSize = c.outFormat.avgBytesPerSec;
        c.block = static_cast<uint8_t *>(LIB_ALLOC(size_t(c.blockSize)));
        c.open = 1;
    }
    ~PcmMemoryConverter() {
        if (c.open) CloseSoundConverter(&c);
    }
};

Bytes Pattern(size_t bytes) {
    Bytes out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * 13 + i / 256);
    return out;
}

} // namespace

TEST(SoundConvertGraph, GrabbedSamplesGrowTheBufferUntilTheyFit) {
    SOUND_CONVERT c{};
    PCM_MEMORY_STATE *st = ConvertState<PCM_MEMORY_STATE>(&c);
    st->pcmCapacity = 1000; // ten times a 100-byte MP3
    st->pcmData = static_cast<uint8_t *>(LIB_ALLOC(1000));
    struct Step {
        int32_t bytes;
        int64_t capacity; // after the sample
    };
    const Step steps[] = {
        {600, 1000},                        // fits
        {600, 1000 + (1 << 20)},            // past ten times: one step of 1 MiB
        {0, 1000 + (1 << 20)},              // an empty sample changes nothing
        {3 << 20, 1200 + (3 << 20)},        // larger than a step: exactly what it needs
        {100, 1200 + (3 << 20) + (1 << 20)} // and on from there by steps again
    };
    Bytes expected;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        TestSample sample(steps[i].bytes);
        uint8_t *data = nullptr;
        sample.GetPointer(&data);
        const Bytes bytes = Pattern(size_t(steps[i].bytes) + i);
        std::memcpy(data, bytes.data() + i, size_t(steps[i].bytes));
        sample.SetActualDataLength(steps[i].bytes);
        EXPECT_EQ(GrabPCMSample(&sample, nullptr, nullptr, 0, &c), MD_S_OK);
        expected.insert(expected.end(), bytes.begin() + i, bytes.begin() + i + steps[i].bytes);
        EXPECT_EQ(st->pcmCapacity, steps[i].capacity);
        ASSERT_EQ(st->pcmBytes, int64_t(expected.size()));
        EXPECT_EQ(0, std::memcmp(st->pcmData, expected.data(), expected.size()));
    }
    LIB_FREE(st->pcmData);
    // After a failed growth (no buffer) samples are dropped; the end of the conversion reports it.
    st->pcmData = nullptr;
    TestSample sample(64);
    sample.SetActualDataLength(64);
    EXPECT_EQ(GrabPCMSample(&sample, nullptr, nullptr, 0, &c), MD_S_OK);
    EXPECT_EQ(st->pcmData, nullptr);
}

TEST(SoundConvertGraph, PcmInMemoryReadsInPiecesWithSeeks) {
    const Bytes pcm = Pattern(4 * 20000);
    PcmMemoryConverter conv(pcm, 2);
    EXPECT_EQ(GetConvertedSize(&conv.c), int64_t(pcm.size()));
    EXPECT_EQ(ReadAllInPieces(&conv.c), pcm);
    EXPECT_TRUE(IsConverterAtEnd(&conv.c));
    for (int64_t sample : {int64_t(5), int64_t(19999), int64_t(12345), int64_t(20000), int64_t(40000)}) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(SeekSoundConverter(&conv.c, sample), 0);
        const Bytes got = ReadBytes(&conv.c, 1000);
        const size_t at = std::min(pcm.size(), size_t(sample * 4));
        EXPECT_EQ(got, Bytes(pcm.begin() + at, pcm.begin() + std::min(pcm.size(), at + 1000)));
    }
    EXPECT_EQ(CloseSoundConverter(&conv.c), 0);
}

TEST(SoundConvertGraph, WithoutAGraphManagerTheConversionRefusesAndLogs) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has a graph manager: win_tests convert through it";
#endif
    LogCapture log;
    const int allocations = GetLibAllocCount();
    const int32_t live = LiveObjectCount();
    {
        // Every decoder but the filter graph skipped.
        MemoryConverter conv(Pattern(5000), 0x7F & ~SOUND_DECODER_NO_GRAPH_MP3);
        EXPECT_FALSE(conv.Opened());
    }
    EXPECT_TRUE(log.Contains("MP3変換用 NullRender の作成に失敗しました"));
    EXPECT_EQ(GetLibAllocCount(), allocations);
    EXPECT_EQ(LiveObjectCount(), live);
}
