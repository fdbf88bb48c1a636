// The Theora decoder on movies of the project's writer: every layout and odd size converts each
// frame to its index colour, the time-to-data index of streams with granule gaps, advancing and
// wrapping, seeking, the stock after a wrap, the refusals at open, the graphs under the software
// renderer, the surface packing, waits that end when the decode thread has stopped, and seeks,
// advances and closes in any order.
#include "unit/ImageLayerTestUtil.h"
#include "unit/MovieTestUtil.h"

#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdTheora.h"
#include "MdTheoraSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace movietest;

namespace {

class TheoraDecode : public testing::Test {
protected:
    void SetUp() override { allocations_ = GetLibAllocCount(); }
    void TearDown() override {
        for (THEORA_DECODE_STATE *s : open_) CloseTheoraStream(s);
        for (MEMORY_STREAM *m : streams_) GetMemoryStreamFuncs()->Close(m);
        EXPECT_EQ(GetLibAllocCount(), allocations_) << "the close gave back every block";
    }
    // Opens a movie's bytes through a memory stream; the test keeps the bytes and closes at its end.
    THEORA_DECODE_STATE *Open(const std::vector<uint8_t> &bytes, int stock = 20) {
        images_.push_back(bytes);
        MEMORY_STREAM *stream = OpenMemoryStream(images_.back().data(), images_.back().size());
        THEORA_DECODE_STATE *s = OpenTheoraStream(GetMemoryStreamFuncs(), stream, stock, 0, 0);
        if (s) {
            open_.push_back(s);
            streams_.push_back(stream);
        } else {
            GetMemoryStreamFuncs()->Close(stream);
        }
        return s;
    }
    THEORA_DECODE_STATE *Open(const zvtools::TheoraMovieSpec &spec) {
        const std::vector<uint8_t> bytes = zvtools::BuildTheoraMovie(spec);
        EXPECT_FALSE(bytes.empty());
        return Open(bytes);
    }
    void Close(THEORA_DECODE_STATE *s) {
        for (size_t i = 0; i < open_.size(); ++i)
            if (open_[i] == s) {
                CloseTheoraStream(s);
                GetMemoryStreamFuncs()->Close(streams_[i]);
                open_.erase(open_.begin() + long(i));
                streams_.erase(streams_.begin() + long(i));
                return;
            }
    }
    // The colour index the current frame shows at the picture's centre.
    int Shown(THEORA_DECODE_STATE *s, int count) {
        THEORA_STREAM_INFO info;
        GetTheoraStreamInfo(s, &info);
        return ColourIndexAt(GetTheoraFrameImage(s), info.width / 2, info.height / 4, count);
    }

    const ImageLayerScope layer_; // the conversion tables; ended after the streams close
    std::vector<std::vector<uint8_t>> images_;
    std::vector<THEORA_DECODE_STATE *> open_;
    std::vector<MEMORY_STREAM *> streams_;
    int allocations_ = 0;
};

TEST_F(TheoraDecode, EveryLayoutAndSizeConvertsEachFrameToItsColour) {
    struct Case {
        int chroma, width, height;
    } cases[] = {{420, 64, 48}, {422, 64, 48}, {444, 64, 48}, {420, 37, 23}, {422, 35, 21}, {444, 21, 35}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chroma << " " << c.width << "x" << c.height);
        zvtools::TheoraMovieSpec spec = Spec(c.width, c.height, 12, c.chroma);
        spec.splitHalves = true; // the bottom half shows colour index + 100: rows must not mix
        spec.keyframeShift = 2;
        THEORA_DECODE_STATE *s = Open(spec);
        ASSERT_NE(s, nullptr);
        THEORA_STREAM_INFO info;
        GetTheoraStreamInfo(s, &info);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frameCount, 12);
        EXPECT_DOUBLE_EQ(info.framesPerSecond, 30.0);
        const int split = zvtools::MovieSplitRow(c.height);
        for (int f = 0; f < 12; ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(GetTheoraCurrentFrame(s), f);
            const BASEIMAGE *image = GetTheoraFrameImage(s);
            // Two rows off the boundary, which the loop filter may soften.
            for (int x : {0, c.width / 2, c.width - 1}) {
                for (int y : {0, split / 2, split - 3}) EXPECT_TRUE(ShowsColour(image, x, y, f));
                for (int y : {split + 2, c.height - 1}) EXPECT_TRUE(ShowsColour(image, x, y, f + 100));
            }
            AdvanceTheoraFrame(s, 1);
        }
        Close(s);
    }
}

TEST_F(TheoraDecode, GranuleGapsFillTheDisplaySlotsBetween) {
    zvtools::TheoraMovieSpec spec = Spec(32, 32, 3);
    spec.granuleFrames = {{1, 5}, {2, 6}}; // the second frame is due at slot 5, the third at 6
    THEORA_DECODE_STATE *s = Open(spec);
    ASSERT_NE(s, nullptr);
    THEORA_STREAM_INFO info;
    GetTheoraStreamInfo(s, &info);
    ASSERT_EQ(info.frameCount, 7);
    const int due[7] = {0, 1, 1, 1, 1, 1, 2};
    for (int t = 0; t < 7; ++t) {
        SeekTheoraFrame(s, t);
        EXPECT_EQ(Shown(s, 3), due[t]) << "time frame " << t;
    }
    // A seek to a slot of the data frame already wanted changes nothing, not even the current slot.
    SeekTheoraFrame(s, 2);
    EXPECT_EQ(GetTheoraCurrentFrame(s), 2);
    SeekTheoraFrame(s, 4);
    EXPECT_EQ(GetTheoraCurrentFrame(s), 2);
}

TEST_F(TheoraDecode, AdvanceWrapsOnceAndSeekLandsOnTheTarget) {
    zvtools::TheoraMovieSpec spec = Spec(32, 32, 10);
    spec.keyframeShift = 2;
    THEORA_DECODE_STATE *s = Open(spec);
    ASSERT_NE(s, nullptr);
    struct Step {
        int seek, advance, frame;
    } steps[] = {{8, 3, 1}, {9, 1, 0}, {0, 9, 9}, {7, 0, 7}, {3, -2, 3}, {-5, 0, 0}, {99, 0, 9}};
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << "seek " << st.seek << " advance " << st.advance);
        SeekTheoraFrame(s, st.seek);
        AdvanceTheoraFrame(s, st.advance);
        EXPECT_EQ(GetTheoraCurrentFrame(s), st.frame);
        EXPECT_EQ(Shown(s, 10), st.frame);
    }
    // By time: frame = trunc(time / frame time).
    SeekTheoraTime(s, 6 * 1000000 / 30 + 1);
    EXPECT_EQ(GetTheoraCurrentFrame(s), 6);
    EXPECT_EQ(Shown(s, 10), 6);
}

TEST_F(TheoraDecode, FramesStockedAfterAWrapShowTheirOwnFrame) {
    zvtools::TheoraMovieSpec spec = Spec(32, 32, 30);
    spec.keyframeShift = 3;
    THEORA_DECODE_STATE *s = Open(spec);
    ASSERT_NE(s, nullptr);
    // Two rounds frame by frame, then strides that cross the end; the stock holds frames from both
    // sides of the wrap.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(Shown(s, 30), i % 30) << "step " << i;
        AdvanceTheoraFrame(s, 1);
    }
    int frame = GetTheoraCurrentFrame(s);
    for (int stride : {7, 13, 29, 1, 17, 22}) {
        AdvanceTheoraFrame(s, stride);
        frame = (frame + stride) % 30;
        ASSERT_EQ(Shown(s, 30), frame) << "stride " << stride;
    }
}

TEST_F(TheoraDecode, RefusesWhatItCannotPlay) {
    const std::vector<uint8_t> good = zvtools::BuildTheoraMovie(Spec(32, 32, 4));
    ASSERT_GT(good.size(), 100u);
    // The identification header: the page's 27-byte header, one lacing byte, then the packet with
    // the frame rate's numerator at 22 and denominator at 26 (big-endian).
    auto patched = [&](size_t packetOffset, std::vector<uint8_t> value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[28 + packetOffset], value.data(), value.size());
        ogg_page page = {bytes.data(), 28, bytes.data() + 28, long(bytes[27])};
        ogg_page_checksum_set(&page);
        return bytes;
    };
    zvtools::TheoraMovieSpec noFrames = Spec(32, 32, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not Ogg", std::vector<uint8_t>(good.begin() + 1, good.end())},
        {"empty", {}},
        {"headers cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"no video frame", zvtools::BuildTheoraMovie(noFrames)},
        {"frame rate numerator 0", patched(22, {0, 0, 0, 0})},
        {"frame rate denominator 0", patched(26, {0, 0, 0, 0})},
    };
    for (const Case &c : cases) EXPECT_EQ(Open(c.bytes), nullptr) << c.what;
    EXPECT_NE(Open(good), nullptr);
}

TEST_F(TheoraDecode, ReadsNothingPastTheMagicOfAForeignFile) {
    struct Counted {
        MEMORY_STREAM *inner;
        size_t bytesRead = 0;
    };
    static Counted counted;
    counted = Counted{}; // the count of an earlier run of this test in the process
    STREAM_ACCESS_FUNCS funcs = *GetMemoryStreamFuncs();
    funcs.Read = [](void *buffer, size_t size, size_t count, void *) {
        const size_t n = GetMemoryStreamFuncs()->Read(buffer, size, count, counted.inner);
        counted.bytesRead += n * size;
        return n;
    };
    std::vector<uint8_t> bytes(8192, 'x');
    counted.inner = OpenMemoryStream(bytes.data(), bytes.size());
    EXPECT_EQ(OpenTheoraStream(&funcs, counted.inner, 20, 0, 0), nullptr);
    EXPECT_EQ(counted.bytesRead, 4u);
    GetMemoryStreamFuncs()->Close(counted.inner);
}

TEST_F(TheoraDecode, TheSoftwareRendererGetsNoPlaneGraphs) {
    THEORA_DECODE_STATE *s = Open(Spec(32, 32, 3));
    ASSERT_NE(s, nullptr);
    AdvanceTheoraFrame(s, 1);
    EXPECT_EQ(ConvertTheoraFrame(s, 0, 1, 0, 0), 1);
    EXPECT_EQ(GetTheoraYGraph(s), -1);
    EXPECT_EQ(GetTheoraUvGraph(s), -1);
    EXPECT_EQ(GetTheoraFrameSurface(s), nullptr);
    // Nothing outstanding: nothing to do.
    GetTheoraFrameImage(s);
    EXPECT_EQ(ConvertTheoraFrame(s, 1, 0, 0, 0), 0);
}

TEST_F(TheoraDecode, WaitsEndWhenTheThreadHasStopped) {
    THEORA_DECODE_STATE *s = Open(Spec(32, 32, 10));
    ASSERT_NE(s, nullptr);
    EnterLibCriticalSection(&s->lock, __FILE__, __LINE__);
    s->quitRequest = 1;
    LeaveLibCriticalSection(&s->lock);
    AdvanceTheoraFrame(s, 1); // a new wanted frame wakes the thread, which then sees the request
    auto exited = [s] {
        EnterLibCriticalSection(&s->lock, __FILE__, __LINE__);
        const bool gone = s->threadExited != 0;
        LeaveLibCriticalSection(&s->lock);
        return gone;
    };
    while (!exited()) SleepMilliseconds(1);
    // Neither the seek's wait for the pause nor the conversion's wait for a frame hangs.
    EXPECT_EQ(SeekTheoraFrame(s, 6), 0);
    EXPECT_EQ(ConvertTheoraFrame(s, 1, 0, 0, 0), 0);
    AdvanceTheoraFrame(s, 2);
    EXPECT_EQ(ConvertTheoraFrame(s, 1, 0, 0, 0), 0);
}

// Seeks, advances, conversions and closes in a seeded order against the running thread, with stocks
// of one, two and twenty frames: each frame shown is the one asked for, and no wait hangs (the
// caller and the thread wake each other; neither polls), whatever the thread is doing at a close.
TEST_F(TheoraDecode, SeeksAdvancesAndClosesInAnyOrderShowTheirFrames) {
    zvtools::TheoraMovieSpec spec = Spec(32, 32, 12);
    spec.keyframeShift = 2;
    const std::vector<uint8_t> bytes = zvtools::BuildTheoraMovie(spec);
    uint32_t seed = 5;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % n);
    };
    for (int stock : {1, 2, 20})
        for (int round = 0; round < 8; ++round) {
            THEORA_DECODE_STATE *s = Open(bytes, stock);
            ASSERT_NE(s, nullptr);
            int frame = 0;
            const int steps = next(40);
            for (int i = 0; i < steps; ++i) {
                const int kind = next(3), n = next(13);
                if (kind == 0) {
                    SeekTheoraFrame(s, n % 12);
                    frame = n % 12;
                } else if (kind == 1) {
                    AdvanceTheoraFrame(s, n + 1);
                    frame = (frame + n + 1) % 12;
                } else {
                    ASSERT_EQ(Shown(s, 12), frame) << "stock " << stock << " round " << round << " step " << i;
                }
            }
            Close(s);
        }
}

// The 4:2:0 conversion runs eight pixels at a time where it can; every sample value and the columns
// past the last eight must give what the integer tables give.
TEST(TheoraConvert, FourTwoZeroMatchesTheTablesForEverySample) {
    const ImageLayerScope layer;
    const int w = 26, h = 24; // 24 columns by eights, 2 by pairs
    std::vector<uint8_t> y(size_t(w) * h), uv(size_t(w) * h / 2);
    uint32_t seed = 12345;
    for (auto *plane : {&y, &uv})
        for (uint8_t &b : *plane) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    y[0] = 0, y[1] = 255, uv[0] = 0, uv[1] = 255, uv[2] = 255, uv[3] = 0; // the extremes
    THEORA_YUV_FRAME frame = {y.data(), uv.data(), w, h, w, w / 2, h / 2, w};
    BASEIMAGE image = {};
    ASSERT_EQ(AllocBaseImageXRGB32(w, h, &image), 0);
    ConvertTheoraYuvToXRGB(&frame, &image);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const int luma = YuvToRgbTables[YUV_LUMA][y[size_t(row) * w + x]];
            const uint8_t u = uv[size_t(row / 2) * w + x / 2 * 2], v = uv[size_t(row / 2) * w + x / 2 * 2 + 1];
            const zvtools::MovieRgb want = {
                ClampToByte((luma + YuvToRgbTables[YUV_RED_FROM_V][v]) >> 14),
                ClampToByte((luma + YuvToRgbTables[YUV_GREEN_FROM_U][u] + YuvToRgbTables[YUV_GREEN_FROM_V][v]) >> 14),
                ClampToByte((luma + YuvToRgbTables[YUV_BLUE_FROM_U][u]) >> 14)};
            const zvtools::MovieRgb got = PixelAt(&image, x, row);
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << row;
            ASSERT_EQ(static_cast<const uint8_t *>(image.pixels)[size_t(row) * image.pitch + size_t(x) * 4 + 3], 255);
        }
    LIB_FREE(image.pixels);
}

TEST(TheoraSurface, PacksFourTwoZeroFramesByFourcc) {
    // A 4 x 2 frame: Y 1..8, one chroma row U 20, 22 and V 21, 23.
    uint8_t y[8] = {1, 2, 3, 4, 5, 6, 7, 8}, uv[4] = {20, 21, 22, 23};
    THEORA_YUV_FRAME frame = {y, uv, 4, 2, 4, 2, 1, 4};
    struct Case {
        const char *fourcc;
        std::vector<uint8_t> bits; // pitch 8
    } cases[] = {
        {"YV12", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 21, 23, 0, 0, 20, 22, 0, 0}},
        {"YUY2", {1, 20, 2, 21, 3, 22, 4, 23, 5, 20, 6, 21, 7, 22, 8, 23}},
        {"UYVY", {20, 1, 21, 2, 22, 3, 23, 4, 20, 5, 21, 6, 22, 7, 23, 8}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bits(c.bits.size(), 0);
        const uint32_t fourcc = MakeFourcc(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
        EXPECT_TRUE(PackTheoraFrameForSurface(fourcc, &frame, bits.data(), 8, 0)) << c.fourcc;
        EXPECT_EQ(bits, c.bits) << c.fourcc;
    }
    std::vector<uint8_t> bits(32, 0);
    EXPECT_FALSE(PackTheoraFrameForSurface(MakeFourcc('N', 'V', '1', '2'), &frame, bits.data(), 8, 0));
    THEORA_YUV_FRAME fourTwoTwo = {y, uv, 4, 2, 4, 2, 2, 4};
    EXPECT_FALSE(PackTheoraFrameForSurface(MakeFourcc('Y', 'U', 'Y', '2'), &fourTwoTwo, bits.data(), 8, 0));
    EXPECT_EQ(bits, std::vector<uint8_t>(32, 0));
}

// For a device that reads its video surfaces in full range, the video-range samples are stretched
// so that its conversion gives the video-range colours: Y 16 and 235 become 0 and 255, U and V
// 16, 128 and 240 become 0, 128 and 255, the rest (Y - 16) x 255 / 219 and (c - 128) x 255 / 224 +
// 128 rounded, outside the range limited to a byte.
TEST(TheoraSurface, StretchesVideoRangeSamplesForAFullRangeDevice) {
    uint8_t y[8] = {16, 235, 0, 255, 126, 16, 100, 180}, uv[4] = {16, 240, 128, 200};
    const THEORA_YUV_FRAME frame = {y, uv, 4, 2, 4, 2, 1, 4};
    std::vector<uint8_t> bits(16, 0);
    ASSERT_TRUE(PackTheoraFrameForSurface(MakeFourcc('Y', 'U', 'Y', '2'), &frame, bits.data(), 8, 1));
    // 126: 110 x 255 / 219 = 128.08; 100: 97.81; 180: 190.96. 200: 72 x 255 / 224 + 128 = 209.96.
    EXPECT_EQ(bits, (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 255, 210, 128, 0, 0, 255, 98, 128, 191, 210}));
}

} // namespace
