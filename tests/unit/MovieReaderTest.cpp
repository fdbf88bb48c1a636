// The system player's source-reader path on a fake reader: IYUV samples packed from the writer's
// index colours with each padding a decoder may use (the padding bytes are garbage, so a plane read
// at the wrong place shows), odd sizes, the frame numbering, the clock moved by hand, ends, loops,
// seeks and their limits, failing starts, reads, unlocks and stream ticks.
#include "unit/D3D11TestUtil.h"
#include "unit/MovieTestUtil.h"
#include "unit/SoundSystemTestUtil.h"
#include "unit/TempFolder.h"
#include "FileTestUtil.h"

#include "MdClock.h"
#include "MdGfxD3D11Filter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdImageLayer.h"
#include "MdMediaServices.h"
#include "MdMovie.h"
#include "MdMovieReader.h"
#include "MdMovieSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace movietest;

namespace {

constexpr int64_t kSecond = 10000000;

// A movie the fake reader plays: one sample per entry of `colours`, at `times` (frame starts when
// empty), laid out with `pad` (pitch and row multiples of luma and chroma).
struct FakeMovie {
    MOVIE_READER_INFO info{32, 16, 30, 1, 1, 1, 0};
    std::vector<int> colours;
    std::vector<int64_t> times;
    MOVIE_READER_LAYOUT pad{1, 1, 1, 1};
    size_t cutBytes = 0;  // bytes taken off every sample
    int ticksBefore = 0;  // stream ticks before each sample
    int startResult = 0;
    bool openFails = false, unlockFails = false, readFails = false;

    // What the reader was asked.
    int opens = 0, closes = 0, shutdowns = 0, outstanding = 0;
    std::vector<int64_t> positions;
    size_t next = 0;
    int ticksLeft = 0;
    std::vector<uint8_t> buffer;

    int64_t FrameTime() const { return int64_t(info.rateDenominator) * kSecond / info.rateNumerator; }
    int64_t TimeOf(size_t i) const { return times.empty() ? int64_t(i) * FrameTime() : times[i]; }
};

FakeMovie *g_fake = nullptr;

size_t Up(size_t v, size_t m) { return (v + m - 1) / m * m; }

// The sample of colour index `colour`: Y, U, V planes with the fake's padding, garbage in the pads.
void PackSample(FakeMovie &f, int colour) {
    const size_t w = f.info.width, h = f.info.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t yp = Up(w, f.pad.yPitch), yr = Up(h, f.pad.yRows), cp = Up(cw, f.pad.chromaPitch),
                 cr = Up(ch, f.pad.chromaRows);
    f.buffer.assign(yp * yr + 2 * cp * cr, 0xEE);
    uint8_t y, u, v;
    zvtools::MovieRgbToYuv(zvtools::MovieIndexColour(colour), &y, &u, &v);
    for (size_t r = 0; r < h; ++r)
        for (size_t x = 0; x < w; ++x) f.buffer[r * yp + x] = y;
    uint8_t *uPlane = f.buffer.data() + yp * yr, *vPlane = uPlane + cp * cr;
    for (size_t r = 0; r < ch; ++r)
        for (size_t x = 0; x < cw; ++x) {
            uPlane[r * cp + x] = u;
            vPlane[r * cp + x] = v;
        }
    f.buffer.resize(f.buffer.size() - std::min(f.cutBytes, f.buffer.size()));
}

const MOVIE_READER_FUNCS kFakeReader = {
    [] { return g_fake->startResult; },
    [] { ++g_fake->shutdowns; },
    [](const char16_t *, MOVIE_READER_INFO *info) -> MOVIE_READER * {
        ++g_fake->opens;
        if (g_fake->openFails) return nullptr;
        *info = g_fake->info;
        g_fake->ticksLeft = g_fake->ticksBefore;
        return reinterpret_cast<MOVIE_READER *>(g_fake);
    },
    [](MOVIE_READER *, MOVIE_READER_SAMPLE *s) {
        FakeMovie &f = *g_fake;
        *s = MOVIE_READER_SAMPLE{};
        if (f.readFails) return -1;
        if (f.ticksLeft > 0) {
            --f.ticksLeft;
            s->flags = MOVIE_READER_SAMPLE_STREAM_TICK;
            return 0;
        }
        if (f.next >= f.colours.size()) {
            s->flags = MOVIE_READER_SAMPLE_END_OF_STREAM;
            return 0;
        }
        PackSample(f, f.colours[f.next]);
        s->time = f.TimeOf(f.next++);
        s->data = f.buffer.data();
        s->bytes = uint32_t(f.buffer.size());
        s->handle = &f;
        ++f.outstanding;
        f.ticksLeft = f.ticksBefore;
        return 0;
    },
    [](MOVIE_READER_SAMPLE *s) {
        const bool had = s->handle != nullptr;
        *s = MOVIE_READER_SAMPLE{};
        if (!had) return 0;
        --g_fake->outstanding;
        return g_fake->unlockFails ? -1 : 0;
    },
    [](MOVIE_READER *, int64_t time) {
        FakeMovie &f = *g_fake;
        f.positions.push_back(time);
        f.next = 0;
        while (f.next < f.colours.size() && f.TimeOf(f.next) + f.FrameTime() / 4 <= time) ++f.next;
        return 0;
    },
    [](MOVIE_READER *) { ++g_fake->closes; },
};

// A movie of `frames` samples, colour index i % 8 for sample i.
FakeMovie MovieOf(int frames, uint32_t width, uint32_t height) {
    FakeMovie f;
    f.info.width = width;
    f.info.height = height;
    for (int i = 0; i < frames; ++i) f.colours.push_back(i % 8);
    f.info.duration100ns = int64_t(frames) * f.FrameTime();
    return f;
}

class MovieReader : public soundtest::SoundSystemTest {
protected:
    void SetUp() override {
        InitBaseImageLayer();
        StartSound();
        ASSERT_EQ(StartMovieModule(), 0);
        saved_ = g_MovieReader;
        g_MovieReader = &kFakeReader;
        filetest::WriteFile(tmp_ / "clip.mp4", filetest::Text(64, 1));
    }
    void TearDown() override {
        // Movies still open, whose fakes are gone, close into the fixture's own.
        g_fake = &leftOver_;
        EXPECT_EQ(EndMovieModule(), 0);
        g_MovieReader = saved_;
        g_fake = nullptr;
        SoundSystemTest::TearDown();
    }
    static FakeMovie Movie(int frames, uint32_t width = 32, uint32_t height = 16) {
        return MovieOf(frames, width, height);
    }
    int Open(FakeMovie &f) {
        g_fake = &f;
        int width = 0, height = 0;
        const int handle =
            OpenMovieHandle(nullptr, filetest::Wide(tmp_ / "clip.mp4").c_str(), nullptr, 0, &width, &height, 0);
        if (handle >= 0) {
            EXPECT_EQ(width, int(f.info.width));
            EXPECT_EQ(height, int(f.info.height));
        }
        return handle;
    }
    static const BASEIMAGE *Frame(int handle) { return LookupMovieHandle(handle)->currentFrame; }
    static MOVIE_READER_STATE *Reader(int handle) { return GetSystemMovieReader(LookupMovieHandle(handle)); }
    // Runs the movie's update as if `us` microseconds had passed since it was started.
    void UpdateAt(int handle, int64_t us) {
        UpdateMovieReader(LookupMovieHandle(handle), Reader(handle), startUs_ + us);
    }
    void Start(int handle) {
        ASSERT_EQ(StartMovieHandle(handle, 1, 0), 0);
        startUs_ = int64_t(GetSystemMicroseconds());
    }

    filetest::TempFolder tmp_;
    FakeMovie leftOver_;
    const MOVIE_READER_FUNCS *saved_ = nullptr;
    int64_t startUs_ = 0;
};

TEST(MovieReaderLayout, ThePaddingIsFoundFromTheSampleLength) {
    const struct {
        uint32_t w, h;
        size_t bytes;
        MOVIE_READER_LAYOUT want; // yPitch 0: none fits
    } cases[] = {
        {640, 480, 640 * 480 * 3 / 2, {640, 480, 320, 240}},              // no padding needed
        {640, 360, 640 * 360 * 3 / 2, {640, 360, 320, 180}},              // rows to 8 fit, not to 16 or 32
        {640, 360, 640 * 384 + 2 * 320 * 192, {640, 384, 320, 192}},      // rows to 32
        {100, 50, 112 * 64 + 2 * 56 * 32, {112, 64, 56, 32}},             // pitch to 16, rows to 32
        {100, 50, 112 * 48 + 2 * 56 * 24, {100, 52, 50, 26}},             // too short for 16s and 8s: to 4
        {6, 6, 6 * 6 + 2 * 3 * 3, {6, 6, 3, 3}},                          // to 2
        {7, 5, 7 * 5 + 2 * 4 * 3, {7, 5, 4, 3}},                          // odd, tightly packed
        {7, 5, 7 * 5 + 2 * 4 * 3 - 1, {0, 0, 0, 0}},                      // one byte short
        {0, 5, 1000, {0, 0, 0, 0}},
        {kMovieReaderMaxSide + 1, 2, size_t(1) << 30, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bytes);
        MOVIE_READER_LAYOUT got{};
        ASSERT_EQ(MovieReaderLayout(c.w, c.h, c.bytes, &got), c.want.yPitch ? 0 : -1);
        if (!c.want.yPitch) continue;
        EXPECT_EQ(got.yPitch, c.want.yPitch);
        EXPECT_EQ(got.yRows, c.want.yRows);
        EXPECT_EQ(got.chromaPitch, c.want.chromaPitch);
        EXPECT_EQ(got.chromaRows, c.want.chromaRows);
    }
}

TEST(MovieReaderLayout, ASampleCountsAsItsFrameFromAQuarterFrameBefore) {
    const struct {
        int64_t time, frameTime;
        uint32_t num, den;
        int64_t frame;
    } cases[] = {
        {0, 333333, 30, 1, 0},
        {333333 * 3 / 4, 333333, 30, 1, 0},      // just short of the quarter before frame 1
        {333334 * 3 / 4 + 1, 333333, 30, 1, 1},  // from it
        {333333 * 5, 333333, 30, 1, 5},
        {417083 * 7, 417083, 24000, 1001, 7},    // 23.976 frames a second
        {-400000, 333333, 30, 1, 0},             // before the stream's start
        {int64_t(1) << 60, 333333, 30, 1, 3458764513820},  // floor((2^60 + 83333) * 30 / 10^7), exact
    };
    for (const auto &c : cases)
        EXPECT_EQ(MovieReaderFrameOfTime(c.time, c.frameTime, c.num, c.den), c.frame) << c.time;
}

TEST_F(MovieReader, EveryPaddingAndOddSizeShowsTheFirstFrame) {
    const struct {
        uint32_t w, h;
        MOVIE_READER_LAYOUT pad;
    } cases[] = {
        {32, 16, {1, 1, 1, 1}},   {30, 18, {16, 32, 8, 16}}, {30, 18, {16, 16, 8, 8}}, {30, 18, {8, 8, 4, 4}},
        {30, 18, {4, 4, 2, 2}},   {30, 18, {2, 2, 1, 1}},    {7, 5, {1, 1, 1, 1}},     {7, 5, {2, 2, 1, 1}},
        {1, 1, {1, 1, 1, 1}},     {33, 17, {16, 32, 8, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pad " << c.pad.yPitch << "/" << c.pad.yRows);
        FakeMovie f = Movie(4, c.w, c.h);
        f.colours[0] = 3;
        f.pad = c.pad;
        const int handle = Open(f);
        ASSERT_GE(handle, 0);
        const BASEIMAGE *frame = Frame(handle);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->pitch % 16, 0);
        for (int y = 0; y < int(c.h); ++y)
            for (int x = 0; x < int(c.w); ++x) ASSERT_TRUE(ShowsColour(frame, x, y, 3));
        EXPECT_EQ(QueryMovieFrameCount(handle), 4);
        EXPECT_EQ(QueryMovieFrameDuration(handle), 33333);
        EXPECT_EQ(DeleteTypedHandle(handle), 0);
        EXPECT_EQ(f.closes, 1);
        EXPECT_EQ(f.outstanding, 0) << "every sample was let go";
    }
}

TEST_F(MovieReader, FilesTheReaderCannotPlayGoToTheGraph) {
    const struct {
        const char *what;
        void (*spoil)(FakeMovie &);
    } cases[] = {
        {"failed start", [](FakeMovie &f) { f.startResult = -1; }},
        {"refused file", [](FakeMovie &f) { f.openFails = true; }},
        {"no width", [](FakeMovie &f) { f.info.width = 0; }},
        {"too tall", [](FakeMovie &f) { f.info.height = kMovieReaderMaxSide + 1; }},
        {"short first sample", [](FakeMovie &f) { f.cutBytes = 1; }},
        {"no first sample", [](FakeMovie &f) { f.colours.clear(); }},
        {"failing read", [](FakeMovie &f) { f.readFails = true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMovie f = Movie(3);
        c.spoil(f);
        // Natively there is no graph manager, so the movie does not open at all.
        EXPECT_EQ(Open(f), -1);
        EXPECT_EQ(f.closes, f.opens - (f.openFails ? 1 : 0)) << "a reader that was made is closed";
        EXPECT_EQ(f.outstanding, 0);
    }
}

TEST_F(MovieReader, TheClockBringsTheDueFrameAndTheMovieEndsAtItsLast) {
    FakeMovie f = Movie(6);
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    Start(handle);
    const int64_t frameUs = 33333;
    const struct {
        int64_t atUs;
        int colour;
        int playing;
    } steps[] = {
        {frameUs / 2, 0, 1},
        {frameUs + frameUs / 2, 1, 1},
        {3 * frameUs + frameUs / 2, 2, 1},  // two due at once: one is taken
        {3 * frameUs + frameUs / 2 + 10, 3, 1},
        {4 * frameUs + frameUs / 2, 4, 1},
        {5 * frameUs + frameUs / 2, 5, 1},  // the last frame
        {9 * frameUs, 5, 0},                // past it, without sound: ended on the last frame
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.atUs);
        UpdateAt(handle, s.atUs);
        EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, s.colour));
        EXPECT_EQ(LookupMovieHandle(handle)->playing, s.playing);
    }
    EXPECT_EQ(f.outstanding, 0);
}

TEST_F(MovieReader, ReadingPastTheLastSampleKeepsTheLastFrame) {
    FakeMovie f = Movie(3);
    f.info.duration100ns = 6 * f.FrameTime(); // the source claims more frames than it has
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    Start(handle);
    for (int64_t us : {40000, 70000, 110000, 150000, 190000}) UpdateAt(handle, us);
    EXPECT_TRUE(ShowsColour(Frame(handle), 5, 5, 2));
    EXPECT_EQ(MovieReaderTargetFrame(Reader(handle)), 5);
    EXPECT_EQ(f.outstanding, 0);
}

TEST_F(MovieReader, ALoopingMovieWrapsAndShowsTheNewFrameAtTheNextAdvance) {
    FakeMovie f = Movie(4);
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(StartMovieHandle(handle, 3, 0), 0);
    startUs_ = int64_t(GetSystemMicroseconds());
    UpdateAt(handle, 3 * 33333 + 10000);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 3));
    f.positions.clear();
    UpdateAt(handle, 4 * 33333 + 10000); // frame 4 of 4 wraps to 0: the reader moves, the frame stays
    ASSERT_EQ(f.positions.size(), 1u);
    EXPECT_EQ(f.positions[0], 0);
    EXPECT_EQ(MovieReaderTargetFrame(Reader(handle)), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 3));
    EXPECT_EQ(QueryMoviePlaying(handle), 1);
    // The clock counts again from the wrap.
    UpdateAt(handle, 4 * 33333 + 10000 + 40000);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 1));
}

TEST_F(MovieReader, SeeksShowTheFrameAtOnceAndRefuseTheEnd) {
    FakeMovie f = Movie(8);
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(SeekMovieHandle(handle, 170), 0); // 170 ms: frame 5
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 5));
    EXPECT_EQ(f.positions.back(), 1700000);
    EXPECT_EQ(QueryMovieTime(handle), 166);
    const size_t moves = f.positions.size();
    EXPECT_EQ(SeekMovieHandle(handle, 267), -1) << "frame 8 of 8";
    EXPECT_EQ(SeekMovieHandle(handle, -1), -1);
    EXPECT_EQ(f.positions.size(), moves) << "a refused seek does not move the reader";
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 5));
    EXPECT_EQ(SeekMovieHandle(handle, 0), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 0));
    EXPECT_EQ(SeekMovieReaderToFrame(LookupMovieHandle(handle), Reader(handle), 8), -1);
}

// A source without a duration gives a movie of unknown length: it seeks wherever the reader finds
// a frame (a seek past its end is refused and leaves the movie where it was), plays on, learns its
// length when its reads meet the end of the stream and ends there on its last frame.
TEST_F(MovieReader, AMovieOfUnknownLengthSeeksPlaysOnAndEndsAtItsLastFrame) {
    FakeMovie f = Movie(8);
    f.info.duration100ns = 0;
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(QueryMovieFrameCount(handle), 0);
    const struct {
        int ms, result, colour;
    } seeks[] = {
        {170, 0, 5},    // frame 5
        {1000, -1, 5},  // past the end: back at frame 5
        {234, 0, 7},    // the last frame
        {267, -1, 7},   // frame 8 of 8
        {-1, -1, 7},
        {0, 0, 0},
    };
    for (const auto &s : seeks) {
        SCOPED_TRACE(s.ms);
        EXPECT_EQ(SeekMovieHandle(handle, s.ms), s.result);
        EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, s.colour));
        EXPECT_EQ(LookupMovieHandle(handle)->paused, 1);
    }
    Start(handle);
    const int64_t frameUs = 33333;
    for (int k = 1; k < 8; ++k) {
        UpdateAt(handle, k * frameUs + frameUs / 2);
        ASSERT_TRUE(ShowsColour(Frame(handle), 0, 0, k)) << k;
    }
    EXPECT_EQ(QueryMoviePlaying(handle), 1);
    UpdateAt(handle, 8 * frameUs + frameUs / 2);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 7));
    EXPECT_EQ(QueryMovieFrameCount(handle), 8) << "the length is learned at the end";
    UpdateAt(handle, 9 * frameUs + frameUs / 2);
    EXPECT_EQ(QueryMoviePlaying(handle), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 7));
    EXPECT_EQ(SeekMovieHandle(handle, 267), -1) << "now held to its length";
    EXPECT_EQ(f.outstanding, 0);
}

// A source that stamps its samples with the stream's own clock, from half a second on and with no
// duration (as Wine's MPEG program-stream source does): the movie starts at its first sample. Its
// frames come one frame apart, a seek asks the reader for the stream's time, and the length learned
// at the end counts the frames from the first.
TEST_F(MovieReader, AMovieWhoseFirstSampleIsStampedLateStartsThere) {
    FakeMovie f = Movie(8);
    f.info.duration100ns = 0;
    const int64_t late = kSecond / 2;
    for (int i = 0; i < 8; ++i) f.times.push_back(late + i * f.FrameTime());
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(SeekMovieHandle(handle, 170), 0); // 170 ms: frame 5
    EXPECT_EQ(f.positions.back(), late + 1700000);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 5));
    EXPECT_EQ(SeekMovieHandle(handle, 0), 0);
    EXPECT_EQ(f.positions.back(), late);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 0));
    Start(handle);
    const int64_t frameUs = 33333;
    for (int k = 1; k < 8; ++k) {
        UpdateAt(handle, k * frameUs + frameUs / 2);
        ASSERT_TRUE(ShowsColour(Frame(handle), 0, 0, k)) << k;
    }
    UpdateAt(handle, 8 * frameUs + frameUs / 2);
    UpdateAt(handle, 9 * frameUs + frameUs / 2);
    EXPECT_EQ(QueryMovieFrameCount(handle), 8);
    EXPECT_EQ(QueryMoviePlaying(handle), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 7));
    EXPECT_EQ(f.outstanding, 0);
}

// A movie whose video alone starts late (an H.264 stream stamped after its B-frame delay, without
// an edit list), its sound at 0: the movie starts with its sound. Its first frame shows until the
// video's first stamp has passed, every later one comes at its stamp on the sound's clock, a seek
// asks the reader for the stream's time, and the length counts from the sound's start.
TEST_F(MovieReader, AMovieWhoseVideoAloneStartsLateKeepsItsPictureWithItsSound) {
    FakeMovie f = Movie(8);
    const int64_t late = 2 * f.FrameTime();
    for (int i = 0; i < 8; ++i) f.times.push_back(late + i * f.FrameTime());
    f.info.duration100ns = late + 8 * f.FrameTime();
    f.info.audioStart100ns = 0;
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 0));
    EXPECT_EQ(QueryMovieFrameCount(handle), 10);
    EXPECT_EQ(SeekMovieHandle(handle, 170), 0); // 170 ms: the movie's frame 5, the video's fourth
    EXPECT_EQ(f.positions.back(), 1700000);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 3));
    EXPECT_EQ(SeekMovieHandle(handle, 0), 0);
    EXPECT_EQ(f.positions.back(), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 0));
    Start(handle);
    const int64_t frameUs = 33333;
    for (int k = 1; k < 10; ++k) {
        UpdateAt(handle, k * frameUs + frameUs / 2);
        ASSERT_TRUE(ShowsColour(Frame(handle), 0, 0, k < 2 ? 0 : k - 2)) << k;
    }
    UpdateAt(handle, 10 * frameUs + frameUs / 2);
    EXPECT_EQ(QueryMoviePlaying(handle), 0);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 7));
    EXPECT_EQ(f.outstanding, 0);
}

TEST(MovieReaderStart, TheEarlierOfTheFirstVideoAndAudioStampsFromZero) {
    const int64_t second = 10000000;
    const struct {
        int64_t video, audio, start;
    } cases[] = {
        {second / 2, -1, second / 2},             // no sound: the first video sample
        {second / 15, 0, 0},                      // the video alone late: the sound's start
        {second / 2, second / 2 - 900, second / 2 - 900},  // both late, the sound a little earlier
        {0, second / 10, 0},                      // the sound late: the video's
        {-400000, -1, 0},                         // stamped before 0
        {-400000, 0, 0},
        {INT64_MIN, -1, 0},
        {INT64_MAX, 5, 5},
    };
    for (const auto &c : cases) EXPECT_EQ(MovieReaderStart(c.video, c.audio), c.start) << c.video << " " << c.audio;
}

TEST_F(MovieReader, RatesWithAZeroTakeTheSixtiethFrameTime) {
    const struct {
        uint32_t num, den;
        int64_t durationUs;
        int frames;
        int64_t frameUs;
    } cases[] = {
        {0, 1, 1000000, 60, 16666},
        {30, 0, 1000000, 60, 16666},
        {30, 1, 0, 0, 33333},                 // no duration: a length not known, the first frame shows
        {4000000000u, 1, 1000000, 60, 16666}, // too fast for a frame time
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den);
        FakeMovie f = Movie(2);
        f.info.rateNumerator = c.num;
        f.info.rateDenominator = c.den;
        f.info.duration100ns = c.durationUs * 10;
        f.times = {0, 166666};
        const int handle = Open(f);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(QueryMovieFrameDuration(handle), c.frameUs);
        EXPECT_EQ(QueryMovieFrameCount(handle), c.frames);
        Start(handle);
        UpdateAt(handle, c.frameUs + 1000);
        EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, c.frames > 1 ? 1 : 0));
        EXPECT_EQ(DeleteTypedHandle(handle), 0);
    }
}

TEST_F(MovieReader, AFailedReadKeepsTheShownFrame) {
    const struct {
        const char *what;
        void (*spoil)(FakeMovie &);
    } cases[] = {
        {"short sample", [](FakeMovie &f) { f.cutBytes = 1; }},
        {"failed unlock", [](FakeMovie &f) { f.unlockFails = true; }},
        {"failed read", [](FakeMovie &f) { f.readFails = true; }},
        {"endless stream ticks", [](FakeMovie &f) { f.ticksBefore = 1 << 30; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMovie f = Movie(4);
        const int handle = Open(f);
        ASSERT_GE(handle, 0);
        Start(handle);
        c.spoil(f);
        f.ticksLeft = f.ticksBefore;
        UpdateAt(handle, 33333 + 10000);
        EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 0));
        EXPECT_EQ(f.outstanding, 0);
        EXPECT_EQ(DeleteTypedHandle(handle), 0);
    }
}

TEST_F(MovieReader, StreamTicksAreReadPast) {
    FakeMovie f = Movie(3);
    f.ticksBefore = 3;
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    Start(handle);
    UpdateAt(handle, 2 * 33333 + 10000);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 1)) << "two frames due: one taken";
    UpdateAt(handle, 2 * 33333 + 10001);
    EXPECT_TRUE(ShowsColour(Frame(handle), 0, 0, 2));
}

TEST_F(MovieReader, TheModuleEndShutsThePlatformDown) {
    FakeMovie f = Movie(2);
    const int handle = Open(f);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(EndMovieModule(), 0);
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.shutdowns, 1);
    ASSERT_EQ(StartMovieModule(), 0);
}

} // namespace

// ---- Frames as Y and U/V graphs: Direct3D 11 on the recording fake ------------------------------

namespace {

// The reader's movies as graphs of the front end, where the Y/UV filter runs on the GPU.
class MovieReaderGraphs : public d3d11test::D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        InitBaseImageLayer();
        ASSERT_EQ(StartMovieModule(), 0);
        savedReader_ = g_MovieReader;
        g_MovieReader = &kFakeReader;
        savedServices_ = g_MediaServices;
        savedFuncs_ = GetGraphMovieFuncs();
        InstallMovieServices();
        filetest::WriteFile(tmp_ / "clip.mp4", filetest::Text(64, 1));
    }
    void TearDown() override {
        // Movies still open, whose fakes are gone, close into the fixture's own.
        g_fake = &leftOver_;
        for (int g : graphs_) ReleaseHandle(g);
        EXPECT_EQ(EndMovieModule(), 0);
        SetGraphMovieFuncs(savedFuncs_);
        g_MediaServices = savedServices_;
        g_MovieReader = savedReader_;
        g_fake = nullptr;
        D3D11Test::TearDown();
    }
    // The graph of the fake's movie; its movie record in *movie.
    int LoadMovieGraph(FakeMovie &f, MOVIE_HANDLE_DATA **movie) {
        g_fake = &f;
        const int graph = LoadGraphFile((tmp_ / "clip.mp4").string().c_str(), 0);
        if (graph < 0) return -1;
        graphs_.push_back(graph);
        *movie = LookupMovieHandle(GetGraphMovieHandle(graph));
        return *movie ? graph : -1;
    }
    // Whether an upload since the fake's uploads were cleared began with `bytes`.
    bool Uploaded(const std::vector<uint8_t> &bytes) const {
        for (const D3D11Fake::Upload &u : fake->uploads)
            if (u.firstRow.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), u.firstRow.begin()))
                return true;
        return false;
    }
    static std::vector<uint8_t> LumaRow(int colour, int width) {
        uint8_t y, u, v;
        zvtools::MovieRgbToYuv(zvtools::MovieIndexColour(colour), &y, &u, &v);
        return std::vector<uint8_t>(size_t(width), y);
    }
    static std::vector<uint8_t> ChromaRow(int colour, int pairs) {
        uint8_t y, u, v;
        zvtools::MovieRgbToYuv(zvtools::MovieIndexColour(colour), &y, &u, &v);
        std::vector<uint8_t> row;
        for (int i = 0; i < pairs; ++i) row.insert(row.end(), {u, v});
        return row;
    }

    filetest::TempFolder tmp_;
    FakeMovie leftOver_;
    std::vector<int> graphs_;
    const MOVIE_READER_FUNCS *savedReader_ = nullptr;
    MEDIA_SERVICES savedServices_;
    const GRAPH_MOVIE_FUNCS *savedFuncs_ = nullptr;
};

} // namespace

TEST_F(MovieReaderGraphs, EvenFramesGoToTheGraphsAndTheYuvFilterDrawsThem) {
    ASSERT_EQ(GraphMovieYuvGraphsUsable(), 1);
    FakeMovie f = MovieOf(4, 32, 16);
    f.colours = {3, 5, 6, 7};
    f.pad = {16, 32, 8, 16};
    fake->uploads.clear();
    MOVIE_HANDLE_DATA *m = nullptr;
    const int graph = LoadMovieGraph(f, &m);
    ASSERT_GE(graph, 0);
    ASSERT_GE(m->lumaGraph, 0);
    ASSERT_GE(m->chromaGraph, 0);
    int w = 0, h = 0;
    GetGraphDimensions(m->lumaGraph, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    GetGraphDimensions(m->chromaGraph, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_TRUE(Uploaded(LumaRow(3, 32)));
    EXPECT_TRUE(Uploaded(ChromaRow(3, 16)));
    EXPECT_FALSE(ShowsColour(m->currentFrame, 0, 0, 3)) << "no conversion on the processor";

    // A draw of the movie runs the Y/UV filter: the Y graph as source, the U/V graph as second
    // texture.
    fake->draws.clear();
    ASSERT_EQ(UpdateMovieFrame(m->header.handle), 0);
    SHADER_RECORD *program = GetShaderRecord(g_FilterShaderCache[FILTER_SHADER_YUV + 1], 0);
    ASSERT_NE(program, nullptr);
    const void *uvView = TileObjects(*GraphDrawEntries(GetGraphRecord(m->chromaGraph, 0))[0].tile).View();
    int filterDraws = 0;
    for (const D3D11Fake::Drawn &d : fake->draws) {
        if (d.pixelShader != fake->IdOf(program->backendArea[0])) continue;
        ++filterDraws;
        EXPECT_EQ(d.views[1], fake->IdOf(uvView));
    }
    EXPECT_EQ(filterDraws, 1);

    // The next frame goes into the same graphs when it is due, once.
    const int32_t luma = m->lumaGraph, chroma = m->chromaGraph;
    ASSERT_EQ(StartMovieHandle(m->header.handle, 1, 0), 0);
    const int64_t start = int64_t(GetSystemMicroseconds());
    fake->uploads.clear();
    UpdateMovieReader(m, GetSystemMovieReader(m), start + 40000);
    EXPECT_TRUE(Uploaded(LumaRow(5, 32)));
    EXPECT_TRUE(Uploaded(ChromaRow(5, 16)));
    EXPECT_EQ(m->lumaGraph, luma);
    EXPECT_EQ(m->chromaGraph, chroma);
    fake->uploads.clear();
    UpdateMovieReader(m, GetSystemMovieReader(m), start + 45000);
    EXPECT_TRUE(fake->uploads.empty()) << "a frame is handed over once";

    // Graphs deleted elsewhere are made again at the next frame.
    ReleaseHandle(m->lumaGraph);
    EXPECT_EQ(m->lumaGraph, -1);
    UpdateMovieReader(m, GetSystemMovieReader(m), start + 70000);
    ASSERT_GE(m->lumaGraph, 0);
    EXPECT_TRUE(Uploaded(LumaRow(6, 32)));
}

TEST_F(MovieReaderGraphs, OddFramesAreConvertedOnTheProcessor) {
    FakeMovie f = MovieOf(2, 33, 17);
    f.colours = {4, 2};
    MOVIE_HANDLE_DATA *m = nullptr;
    const int graph = LoadMovieGraph(f, &m);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(m->lumaGraph, -1);
    EXPECT_EQ(m->chromaGraph, -1);
    ASSERT_NE(m->currentFrame, nullptr);
    EXPECT_TRUE(ShowsColour(m->currentFrame, 32, 16, 4));
}
