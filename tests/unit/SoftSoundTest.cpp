// Soft sounds, the resampler and the time stretch on the capture back end: the sample conversions
// at their limits, formats and refusals, a player's ring feeding its output buffer, the edge cases
// of both operations, their quality on a 440 Hz tone away from the ends, and a load with a pitch
// change played and measured.
#include "unit/LogCapture.h"
#include "unit/SoundSystemTestUtil.h"

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdHandle.h"
#include "MdPlatform.h"
#include "MdRingBuffer.h"
#include "MdSoftSound.h"
#include "MdSoundLoad.h"
#include "MdSoundLoadParams.h"
#include "MdSoundPlay.h"
#include "MdSoundSpeedChange.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace soundtest;

namespace {

// Drives the soft sound functions with computed signals and checks return codes, samples,
// frequency and level. The fixture starts the sound system and installs the speed-change loader,
// and its helpers move float samples in and out of handles. Tone makes the input and MeasureTone
// reads frequency and level back from the output. The resampler is also compared with
// LiteralResample, a slow form of the same integer arithmetic that needs the running sound
// system's sine table. The player test sets the play cursor by hand, and the last test sends a
// whole wave file through loading, playing and capture.
constexpr double kPi = 3.14159265358979323846;

class SoftSound : public SoundSystemTest {
protected:
    void SetUp() override {
        StartSound();
        g_LoadSoundWithSpeedChange = LoadSoundImageWithSpeedChange; // as the sound services install it
    }
    void TearDown() override {
        // The hook is a global, so it is cleared here and does not stay installed for tests
        // outside this fixture.
        g_LoadSoundWithSpeedChange = nullptr;
        SoundSystemTest::TearDown();
    }

    // A float soft sound holding `samples` (interleaved).
    int FloatSound(int channels, int rate, const std::vector<float> &samples) {
        // The count passed is in frames: 2,000 interleaved stereo samples make 1,000 frames. The
        // sample vector must hold whole frames.
        const int h = MakeSoftSound(channels, 32, rate, int64_t(samples.size()) / channels, 1);
        EXPECT_GE(h, 0);
        if (h >= 0 && !samples.empty())
            std::memcpy(GetSoftSoundData(h, 0)->samples, samples.data(), samples.size() * sizeof(float));
        return h;
    }
    // Points straight into the sound's storage, so it needs a valid float handle and must not be
    // used after the handle is deleted.
    static float *Floats(int h) { return static_cast<float *>(GetSoftSoundData(h, 0)->samples); }
    // Returns a copy, which later operations on the handle do not change. Its length is frames
    // times channels.
    static std::vector<float> Samples(int h) {
        const SOFT_SOUND_DATA *s = GetSoftSoundData(h, 0);
        const float *p = static_cast<const float *>(s->samples);
        return std::vector<float>(p, p + s->sampleCount * s->format.channels);
    }
};

// Each channel gets the same sine, starting at phase 0. At the default amplitude of 0.5 the RMS
// level is about 0.354.
std::vector<float> Tone(int64_t frames, int rate, double hz, int channels = 1, double amplitude = 0.5) {
    std::vector<float> out;
    for (int64_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c) out.push_back(float(amplitude * std::sin(2 * kPi * hz * double(k) / rate)));
    return out;
}

// One channel's frequency from its rising zero crossings in [from, to), and its RMS level.
struct Measure {
    // hz is 0 when the range holds fewer than two rising crossings.
    double hz, rms;
};
// The first rising crossing opens the span and each later one adds a period. The test k > from
// keeps the look at the previous frame inside the range, which must not be empty because its
// length divides the sum.
Measure MeasureTone(const std::vector<float> &s, int channels, int c, int64_t from, int64_t to, int rate) {
    int64_t first = -1, last = -1, count = 0;
    double sum = 0;
    for (int64_t k = from; k < to; ++k) {
        const double v = s[size_t(k * channels + c)];
        sum += v * v;
        if (k > from && s[size_t((k - 1) * channels + c)] < 0 && v >= 0) {
            if (first < 0) first = k;
            else ++count;
            last = k;
        }
    }
    // Crossings at frames 100, 200 and 300 give two periods over 200 frames, which is 441 Hz at a
    // rate of 44100.
    return Measure{count > 0 ? double(count) * rate / double(last - first) : 0, std::sqrt(sum / double(to - from))};
}

TEST_F(SoftSound, ConversionsAtTheirLimits) {
    // 8-bit values are 127 + 128 f, so 0.5 gives 191. At -1.0 that formula gives -1, which is held
    // at 0. 16-bit values are 32768 f, held at 32767 for 1.0. NaN must come out as silence in both
    // formats.
    struct Case {
        float f;
        int pcm8, pcm16;
    } cases[] = {
        {1.0f, 255, 32767}, {-1.0f, 0, -32768}, {0.0f, 127, 0}, {2.0f, 255, 32767}, {-2.0f, 0, -32768},
        {0.5f, 191, 16384}, {std::numeric_limits<float>::quiet_NaN(), 127, 0},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    std::vector<float> in;
    for (const Case &c : cases) in.push_back(c.f);
    const int f = FloatSound(1, 8000, in);
    const int p8 = MakeSoftSound(1, 8, 8000, n, 0), p16 = MakeSoftSound(1, 16, 8000, n, 0);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(f, p8), 0);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(f, p16), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(static_cast<uint8_t *>(GetSoftSoundData(p8, 0)->samples)[i], cases[i].pcm8) << cases[i].f;
        EXPECT_EQ(static_cast<int16_t *>(GetSoftSoundData(p16, 0)->samples)[i], cases[i].pcm16) << cases[i].f;
    }

    // Back to float: 8-bit 127 is 0.0 and 255 is 1.0; 16-bit v is v / 32768; 24-bit v / 2^23.
    const int back = MakeSoftSound(1, 32, 8000, n, 1);
    ASSERT_EQ(ConvertSoftSoundPcmToFloat(p8, back), 0);
    EXPECT_EQ(Floats(back)[0], 1.0f);
    EXPECT_EQ(Floats(back)[2], 0.0f);
    // 8-bit 0 comes back as (0 - 127) / 128, so -1.0 does not survive the trip through 8 bits.
    EXPECT_EQ(Floats(back)[1], -127.0f / 128.0f);
    ASSERT_EQ(ConvertSoftSoundPcmToFloat(p16, back), 0);
    EXPECT_EQ(Floats(back)[1], -1.0f);
    EXPECT_EQ(Floats(back)[5], 0.5f);
    const int p24 = MakeSoftSound(1, 24, 8000, 2, 0), back2 = MakeSoftSound(1, 32, 8000, 2, 1);
    // The samples are three bytes each, low byte first. The second one has its top bit set and
    // comes out as -1.0 only if the sign is extended.
    const uint8_t bytes24[] = {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}; // 0x400000 and -0x800000
    std::memcpy(GetSoftSoundData(p24, 0)->samples, bytes24, sizeof bytes24);
    ASSERT_EQ(ConvertSoftSoundPcmToFloat(p24, back2), 0);
    EXPECT_EQ(Floats(back2)[0], 0.5f);
    EXPECT_EQ(Floats(back2)[1], -1.0f);

    // Refusals: the wrong direction, other counts or channels; copies need the same tag and bits.
    const int shorter = MakeSoftSound(1, 16, 8000, n - 1, 0), stereo = MakeSoftSound(2, 16, 8000, n, 0);
    EXPECT_EQ(ConvertSoftSoundFloatToPcm(p16, f), -1);
    EXPECT_EQ(ConvertSoftSoundPcmToFloat(f, back), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToPcm(f, shorter), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToPcm(f, stereo), -1);
    // Both sounds are PCM with equal channels and counts, so the sample width is what makes the
    // copy fail.
    EXPECT_EQ(CopySoftSoundData(p8, p16), -1);
    EXPECT_EQ(CopySoftSoundData(f, back), 0);
    EXPECT_EQ(Samples(back)[5], 0.5f);
}

TEST_F(SoftSound, FormatsSizesAndPlayers) {
    int channels = 0, bits = 0, rate = 0, isFloat = 0;
    const int f = MakeSoftSound(2, 16, 22050, 10, 1);
    ASSERT_EQ(GetSoftSoundFormat(f, &channels, &bits, &rate, &isFloat), 0);
    // The 16 in the request is overridden by the float flag, so a stereo frame takes 2 x 4 = 8
    // bytes.
    EXPECT_EQ(bits, 32) << "a float sound asked with 16 bits";
    EXPECT_EQ(isFloat, 1);
    EXPECT_EQ(GetSoftSoundData(f, 0)->format.formatTag, 3);
    EXPECT_EQ(GetSoftSoundData(f, 0)->format.blockAlign, 8);
    // Null is accepted for each output the caller does not want.
    EXPECT_EQ(GetSoftSoundFormat(f, nullptr, nullptr, nullptr, nullptr), 0);
    // The zero channels, bits and rate give way to the format of f, while the count of 4 is the
    // call's own.
    const int copy = CreateSoftSoundHandle(0, 0, 0, 0, 4, 0, f, 0, 0);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(GetSoftSoundFormat(copy, &channels, &bits, &rate, &isFloat), 0);
    // Packs two checks into one number: 2 channels and 22050 Hz give 2022050.
    EXPECT_EQ(channels * 1000000 + rate, 2022050) << "the format taken from another soft sound";
    EXPECT_EQ(GetSoftSoundSampleCount(copy), 4);

    // Sizes are checked in 64 bits: a count whose bytes pass the limit is refused, never wrapped.
    const int before = GetHandleCount(HANDLE_TYPE_SOFTSOUND);
    // At 4 bytes a frame, 2^32 + 1 frames would wrap to just 4 bytes in 32-bit arithmetic.
    EXPECT_EQ(MakeSoftSound(2, 16, 44100, (int64_t(1) << 32) + 1, 0), -1);
    // Eight 32-bit channels take 32 bytes a frame, so this count passes the limit by no more than
    // one frame.
    EXPECT_EQ(MakeSoftSound(8, 32, 44100, MAX_SOFT_SOUND_BYTES / 32 + 1, 1), -1);
    EXPECT_EQ(MakeSoftSound(1, 16, 44100, -1, 0), -1);
    EXPECT_EQ(MakeSoftSound(1, 12, 44100, 10, 0), -1);
    EXPECT_EQ(MakeSoftSound(1, 16, MAX_SOFT_SOUND_RATE + 1, 10, 0), -1);
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOFTSOUND), before) << "refused handles are deleted";
    EXPECT_GE(MakeSoftSound(1, 16, 44100, 0, 0), 0) << "an empty sound";

    // The leading 1 asks for a player. The functions for stored sounds, including
    // DeleteSoftSoundHandle, are expected to refuse such a handle with -1.
    const int player = CreateSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0, 0);
    ASSERT_GE(player, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(player), -1);
    EXPECT_EQ(GetSoftSoundFormat(player, &channels, &bits, &rate, &isFloat), -1);
    EXPECT_EQ(DeleteSoftSoundHandle(player), -1);
    EXPECT_EQ(DeleteSoftSoundHandle(f), 0);
    // A deleted handle is refused, not read.
    EXPECT_EQ(GetSoftSoundSampleCount(f), -1);
}

// With asynchronous loading on, a new soft sound comes back at once and gets its storage on a loader
// thread; a refused one is deleted by its load.
TEST_F(SoftSound, CreationRunsAsALoadWhenLoadingIsAsynchronous) {
    // The loader and its threads are started before the sound system counts its blocks: the loader
    // lives for the process (it may run already).
    EndSound();
    StartASyncLoad(PlatCurrentThreadId());
    // Closing first means the set-up below starts its two threads from none, even if some were
    // already running.
    CloseASyncLoadThreads();
    ASSERT_EQ(SetupASyncLoadThreads(2), 0);
    StartSound();
    SetASyncLoadEnabled(1);
    const int h = MakeSoftSound(2, 16, 22050, 100, 0);
    // The same 12-bit request returns -1 at once when loading is synchronous. Here the handle
    // comes back first and the failure shows in the wait below.
    const int refused = MakeSoftSound(1, 12, 44100, 10, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(refused, 0) << "the format is checked by the load";
    // The wait must come before the checks, since a loader thread fills in the result and the
    // storage.
    EXPECT_EQ(AwaitHandleLoad(h), 0);
    EXPECT_EQ(GetHandleRecord(h)->asyncLoadResult, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(h), 100);
    int channels = 0, bits = 0, rate = 0, isFloat = 0;
    ASSERT_EQ(GetSoftSoundFormat(h, &channels, &bits, &rate, &isFloat), 0);
    EXPECT_EQ(channels * 100 + bits, 216);
    EXPECT_EQ(AwaitHandleLoad(refused), -1) << "a failed set-up deletes its handle";
    // The speed-change work inside a load never queues: the call asks for no asynchronous form.
    const int now = CreateSoftSoundHandle(0, 1, 16, 8000, 5, 0, -1, 0, 0);
    ASSERT_GE(now, 0);
    // No wait comes before this check, so a count of 0 shows that the work was finished within the
    // call.
    EXPECT_EQ(GetHandleRecord(now)->asyncLoadCount, 0);
    EXPECT_EQ(GetSoftSoundSampleCount(now), 5);
    // Turned off before the deletions and the shutdown, so that later sounds are made
    // synchronously again.
    SetASyncLoadEnabled(0);
    DeleteSoftSoundHandle(h);
    DeleteSoftSoundHandle(now);
    EndSound();
    CloseASyncLoadThreads();
}

TEST_F(SoftSound, APlayerWritesItsRingThenSilenceAndNoticesStarving) {
    // 16-bit mono at 8000 Hz: a one-second buffer of 16,000 bytes, a step of 500 bytes.
    const int h = CreateSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0, 0);
    ASSERT_GE(h, 0);
    // The cast relies on the handle record lying at the start of SOFT_SOUND_DATA.
    SOFT_SOUND_DATA *p = reinterpret_cast<SOFT_SOUND_DATA *>(GetHandleRecord(h));
    ASSERT_EQ(p->bufferSize, 16000);
    ASSERT_EQ(p->step, 500);
    // Set directly, without starting the output buffer, so the cursor stays where the test puts
    // it.
    p->playing = 1;
    // Queues frames numbered upwards from first, so a sample's value tells which frame it was. The
    // ring holds bytes and queuedFrames counts frames, so both must be updated together.
    auto queue = [&](int frames, int16_t first) {
        for (int i = 0; i < frames; ++i) {
            const int16_t v = int16_t(first + i);
            ASSERT_EQ(WriteRingBuffer(&p->ring, &v, 2), 0);
        }
        p->queuedFrames += frames;
    };
    // Takes a byte offset, like writePos: byte 398 is sample 199, which holds the value 200.
    auto at = [&](int byte) { return reinterpret_cast<int16_t *>(p->buffer.memory->data)[byte / 2]; };
    // Positions are in frames of two bytes. Both are set so that they agree on where the buffer is
    // being read.
    auto cursorAt = [&](int byte) { p->buffer.mixPosition = p->buffer.resamplePosition = byte / 2; };

    queue(200, 1);
    // d is the write position less one step, wrapped: 0 - 500 gives 15,500. The 100 bytes past it
    // and the step make 600 bytes, or 300 frames. Just the 200 queued frames are written, without
    // padding, so the write position stops at 400.
    cursorAt(15600); // 100 bytes after d = 15,500: 300 frames wanted, 200 queued
    ProcessSoftSoundPlayers();
    EXPECT_EQ(p->writePos, 400);
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(398), 200);
    EXPECT_EQ(p->queuedFrames, 0);
    ProcessSoftSoundPlayers();
    // d is now 400 - 500, wrapped to 15,900, and the cursor at 15,600 has not reached it.
    EXPECT_EQ(p->writePos, 400) << "the cursor is not within a step of the write position";

    // The fill makes sure that zeros found afterwards were written by the player and not left from
    // before.
    std::memset(p->buffer.memory->data, 0x55, 16000);
    cursorAt(0); // d = 15,900: 300 frames wanted, none queued
    ProcessSoftSoundPlayers();
    // An empty queue is filled up with silence: 300 frames from byte 400 end at byte 1,000.
    EXPECT_EQ(p->writePos, 1000);
    EXPECT_EQ(at(400), 0);
    EXPECT_EQ(at(998), 0);
    EXPECT_EQ(p->silenceStart, 400);
    // The cursor at 0 has not reached the silence at byte 400, so the player does not count as
    // starved yet.
    EXPECT_EQ(p->starved, 0);

    cursorAt(600); // past the start of the silence
    queue(10, 7);
    ProcessSoftSoundPlayers();
    // Ten frames take 20 bytes after byte 1,000. The short queue is not padded to the 300 frames
    // wanted.
    EXPECT_EQ(p->writePos, 1020) << "queued frames after starving are written at once";
    EXPECT_EQ(at(1000), 7);
    EXPECT_EQ(p->starved, 0);
    // -1 means that no silence is waiting to be played.
    EXPECT_EQ(p->silenceStart, -1);

    // Deactivation stops a playing player and plays it again on return.
    PlayOutputBuffer(&p->buffer, 1);
    // The player still has playing set from the start of the test, so it is one of those to stop
    // and resume.
    PauseSoftSoundPlayers(1);
    EXPECT_EQ(IsOutputBufferPlaying(&p->buffer), 0);
    PauseSoftSoundPlayers(0);
    EXPECT_EQ(IsOutputBufferPlaying(&p->buffer), 1);
}

TEST_F(SoftSound, ResamplerRefusalsAndEdges) {
    const int src = FloatSound(1, 44100, std::vector<float>(1000, 1.0f));
    const int same = FloatSound(1, 44100, std::vector<float>(1000, 3.0f));
    // Equal counts are reported as -1, so a caller cannot take that result as proof of bad
    // arguments.
    EXPECT_EQ(ResampleSoftSoundLength(src, same), -1);
    EXPECT_EQ(Floats(same)[0], 3.0f) << "equal counts leave the destination untouched";
    const int otherRate = FloatSound(1, 22050, std::vector<float>(500, 3.0f));
    EXPECT_EQ(ResampleSoftSoundLength(src, otherRate), -1);
    const int pcm = MakeSoftSound(1, 16, 44100, 500, 0);
    EXPECT_EQ(ResampleSoftSoundLength(src, pcm), -1);
    const int three = FloatSound(3, 44100, std::vector<float>(300, 1.0f));
    const int threeOut = FloatSound(3, 44100, std::vector<float>(600, 3.0f));
    // The call succeeds although it resamples nothing: 100 frames of three channels become 200
    // silent ones, and the old 3.0 values are overwritten.
    EXPECT_EQ(ResampleSoftSoundLength(three, threeOut), 0);
    EXPECT_EQ(Samples(threeOut), std::vector<float>(600, 0.0f)) << "3 channels: silent";
    const int empty = FloatSound(1, 44100, {});
    EXPECT_EQ(ResampleSoftSoundLength(src, empty), 0);
    const int fromEmpty = FloatSound(1, 44100, std::vector<float>(100, 3.0f));
    EXPECT_EQ(ResampleSoftSoundLength(empty, fromEmpty), 0);
    EXPECT_EQ(Samples(fromEmpty), std::vector<float>(100, 0.0f)) << "nothing is read from an empty source";

    // Doubling a constant: close to 1.0 away from the ends, less at the ends where the window is cut.
    const int doubled = FloatSound(1, 44100, std::vector<float>(2000, 0.0f));
    ASSERT_EQ(ResampleSoftSoundLength(src, doubled), 0);
    const std::vector<float> d = Samples(doubled);
    // Skipping 200 output frames at each end leaves out 100 source frames, more than the 64 the
    // window reaches to either side.
    for (int k = 200; k < 1800; ++k) ASSERT_NEAR(d[size_t(k)], 1.0, 0.01) << k;
    EXPECT_LT(d[1999], 0.9f);
    // Frame 0 samples the source at 0.5, frame 1 at 1.0: a ramp comes out at (k + 1) / 2.
    std::vector<float> ramp(1000);
    for (int u = 0; u < 1000; ++u) ramp[size_t(u)] = float(u) / 1000.0f;
    const int rampSound = FloatSound(1, 44100, ramp);
    ASSERT_EQ(ResampleSoftSoundLength(rampSound, doubled), 0);
    // Even k fall halfway between two source frames and odd k fall on one: 400 reads at 200.5 and
    // 401 at 201.
    for (int k : {400, 401, 1000, 1001, 1500}) EXPECT_NEAR(Floats(doubled)[k], (k + 1) / 2.0 / 1000.0, 0.002) << k;
}

// The resampler as a literal per-tap evaluation: the window from the frame before the step, each
// weight computed from the distance x in 1/128 frames.
std::vector<float> LiteralResample(const std::vector<float> &src, int channels, int64_t m) {
    // The table belongs to the sound system, so this function can run only after StartSound.
    const int16_t *sine = g_SoundSystem.sineTable;
    const int64_t n = int64_t(src.size()) / channels;
    std::vector<float> dst(size_t(m * channels), 0.0f);
    // A windowed sinc in integers, where 16384 stands for 1.0. The order and truncation of each
    // division affect the result, so rearranging them would break the bit-exact comparison.
    auto weight = [&](int64_t x) {
        // 402 is close to 128 pi, so t is pi times the distance in units of 1/16384. One frame, x
        // = 128, gives 51456.
        const int32_t t = int32_t(x * 402);
        // At distance 0 the quotient would divide by zero, so its limit 1.0 is used. The uint16_t
        // index wraps once a turn, which also handles negative x; one frame is half a turn, where
        // the sine crosses zero.
        const int32_t sinc = t == 0 ? 16384 : int32_t(sine[uint16_t(x * 256)]) * 16384 / t;
        // Adding 16384, a quarter turn, reads the sine as a cosine. At 64 frames the index is
        // 32704, almost half a turn, so the window has fallen to about half and does not reach
        // zero.
        const int32_t window = sine[uint16_t((x * 65536) / 32896 + 16384)] / 2 + 8192;
        return window * sinc / 16384;
    };
    // The source position is kept as i + r / m, in whole numbers, so no rounding error builds up
    // over a long sound.
    int64_t i = 0, r = 0;
    for (int64_t k = 0; k < m; ++k) {
        // The bounds use the position before this step. When it lies between two frames, the
        // window starts one frame later, and both ends are then held inside the source.
        int64_t start = r != 0 ? i + 1 - 64 : i - 64, end = i + 64;
        start = std::min(std::max<int64_t>(start, 0), n - 1);
        end = std::min(std::max<int64_t>(end, 0), n - 1);
        // From 1,000 to 2,000 frames, the first step leaves i = 0 and r = 1000, position 0.5, and
        // the second gives i = 1 and r = 0.
        r += n;
        while (r >= m) r -= m, ++i;
        // Distance from the first tap to the new position. It falls by one frame, 128, with each
        // tap and turns negative beyond the position.
        int64_t x = (i - start) * 128 + (r * 128) / m;
        for (int64_t u = start; u <= end; ++u, x -= 128) {
            const int32_t w = weight(x);
            for (int c = 0; c < channels; ++c)
                dst[size_t(k * channels + c)] += float(w) * src[size_t(u * channels + c)] * (1.0f / 16384.0f);
        }
    }
    return dst;
}

TEST_F(SoftSound, ResamplerEqualsItsLiteralFormToTheBit) {
    struct Case {
        int channels;
        int64_t n, m;
    } cases[] = {{1, 1000, 2000}, {2, 3001, 1777}, {1, 5000, 3}, {2, 40000, 7}, {1, 7, 1000}, {2, 1, 50}};
    // The cases take in both directions, mono and stereo, steps of more than a thousand source
    // frames, and sources shorter than the window, down to a single frame.
    for (const Case &c : cases) {
        std::vector<float> in = Tone(c.n, 44100, 1234.5, c.channels, 0.9);
        const int src = FloatSound(c.channels, 44100, in);
        // Filled with 7.0, so a sample that the resampler failed to write would show up.
        const int dst = FloatSound(c.channels, 44100, std::vector<float>(size_t(c.m * c.channels), 7.0f));
        ASSERT_EQ(ResampleSoftSoundLength(src, dst), 0);
        const std::vector<float> want = LiteralResample(in, c.channels, c.m), got = Samples(dst);
        // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
        ASSERT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(float)), 0) << c.n << " to " << c.m;
    }
}

TEST_F(SoftSound, ResamplingMovesTheFrequencyByTheRatio) {
    const int rate = 44100;
    const int src = FloatSound(2, rate, Tone(44100, rate, 440, 2));
    // The rate stays at 44100, so a changed count changes the pitch: 22050 frames play the tone at
    // 880 Hz and 88200 at 220 Hz.
    for (int m : {22050, 39690, 48510, 88200}) {
        const int dst = FloatSound(2, rate, std::vector<float>(size_t(m) * 2, 0.0f));
        ASSERT_EQ(ResampleSoftSoundLength(src, dst), 0);
        const std::vector<float> out = Samples(dst);
        for (int c = 0; c < 2; ++c) {
            // A tenth is left out at each end, where the window is cut and the level drops.
            const Measure got = MeasureTone(out, 2, c, m / 10, m - m / 10, rate);
            EXPECT_NEAR(got.hz, 440.0 * 44100 / m, 440.0 * 44100 / m * 0.01) << m;
            // 0.5 / sqrt(2) is the RMS level of the input sine, and the output must stay within 1
            // dB of it.
            EXPECT_NEAR(20 * std::log10(got.rms / (0.5 / std::sqrt(2.0))), 0.0, 1.0) << m;
        }
    }
}

TEST_F(SoftSound, TimeStretchRefusalsAndEdges) {
    const int rate = 44100;
    const int src = FloatSound(1, rate, std::vector<float>(1000, 0.25f));
    const int same = FloatSound(1, rate, std::vector<float>(1000, 3.0f));
    EXPECT_EQ(TimeStretchSoftSound(src, same), -1);
    EXPECT_EQ(Floats(same)[0], 3.0f);
    EXPECT_EQ(TimeStretchSoftSound(src, FloatSound(1, 22050, std::vector<float>(500, 0.0f))), -1);
    EXPECT_EQ(TimeStretchSoftSound(src, FloatSound(2, rate, std::vector<float>(1000, 0.0f))), -1);

    // Doubling an exactly periodic signal (period 400): each step writes the period and a
    // cross-fade that equals it again, so the output continues the period.
    std::vector<float> period(400);
    uint32_t seed = 1;
    // A fixed seed gives the same noise on each run, between -0.5 and 0.5. Noise has no clear
    // shorter period inside its 400 samples that the search could lock on to.
    for (float &v : period) v = float(int((seed = seed * 1103515245u + 12345u) >> 16 & 0xFFFF) - 32768) / 65536.0f;
    std::vector<float> periodic;
    for (int i = 0; i < 25; ++i) periodic.insert(periodic.end(), period.begin(), period.end());
    const int p = FloatSound(1, rate, periodic);
    const int doubled = FloatSound(1, rate, std::vector<float>(20000, 9.0f));
    ASSERT_EQ(TimeStretchSoftSound(p, doubled), 0);
    const std::vector<float> out = Samples(doubled);
    // (Until the period search at the source's end meets the silence after it.)
    for (int k = 0; k < 18400; ++k) ASSERT_NEAR(out[size_t(k)], period[size_t(k % 400)], 1e-6) << k;

    // Silence stays silence; a destination shorter than two shortest periods ends at its end, where
    // the last step fades into the silence after the source.
    const int silent = FloatSound(1, rate, std::vector<float>(3000, 0.0f));
    const int longer = FloatSound(1, rate, std::vector<float>(5000, 9.0f));
    ASSERT_EQ(TimeStretchSoftSound(silent, longer), 0);
    EXPECT_EQ(Samples(longer), std::vector<float>(5000, 0.0f));
    const int tiny = FloatSound(1, rate, std::vector<float>(300, 9.0f));
    ASSERT_EQ(TimeStretchSoftSound(src, tiny), 0);
    const std::vector<float> t = Samples(tiny);
    for (int k = 0; k < 282; ++k) ASSERT_NEAR(t[size_t(k)], 0.25f, 1e-6) << k;
    for (int k = 283; k < 300; ++k) ASSERT_TRUE(t[size_t(k)] < 0.25f && t[size_t(k)] > 0.2f) << "fading to the end";

    // Shorter by less than 1/512 copies the first samples; an empty source gives silence; a rate
    // under 200 Hz still ends.
    const int ramp = FloatSound(1, rate, Tone(10000, rate, 100));
    // 10 frames fewer out of 10,000 is 1/1000, below the 1/512 limit of about 19 frames.
    const int slightly = FloatSound(1, rate, std::vector<float>(9990, 9.0f));
    ASSERT_EQ(TimeStretchSoftSound(ramp, slightly), 0);
    const std::vector<float> whole = Samples(ramp);
    EXPECT_EQ(Samples(slightly), std::vector<float>(whole.begin(), whole.begin() + 9990));
    const int empty = FloatSound(1, rate, {});
    const int fromEmpty = FloatSound(1, rate, std::vector<float>(100, 9.0f));
    ASSERT_EQ(TimeStretchSoftSound(empty, fromEmpty), 0);
    EXPECT_EQ(Samples(fromEmpty), std::vector<float>(100, 0.0f));
    for (int m : {50, 200}) {
        // The 100-frame source is shortened to 50 frames and lengthened to 200, so both directions
        // run at this low rate. Only the return value is checked.
        const int slowSrc = FloatSound(2, 100, Tone(100, 100, 7, 2));
        EXPECT_EQ(TimeStretchSoftSound(slowSrc, FloatSound(2, 100, std::vector<float>(size_t(m) * 2, 0.0f))), 0);
    }
}

TEST_F(SoftSound, TimeStretchKeepsFrequencyAndLevel) {
    const int rate = 44100;
    const int src = FloatSound(2, rate, Tone(44100, rate, 440, 2));
    for (double factor : {0.5, 0.9, 1.1, 2.0}) {
        const int m = int(44100 * factor);
        const int dst = FloatSound(2, rate, std::vector<float>(size_t(m) * 2, 0.0f));
        ASSERT_EQ(TimeStretchSoftSound(src, dst), 0);
        const std::vector<float> out = Samples(dst);
        for (int c = 0; c < 2; ++c) {
            const Measure got = MeasureTone(out, 2, c, m / 10, m - m / 10, rate);
            // The expected pitch is the same for each factor, unlike in the resampling test. The
            // tolerance of 4.4 Hz is 1 percent.
            EXPECT_NEAR(got.hz, 440.0, 4.4) << factor << " channel " << c;
            EXPECT_NEAR(20 * std::log10(got.rms / (0.5 / std::sqrt(2.0))), 0.0, 1.0) << factor;
        }
    }
}

TEST_F(SoftSound, APitchChangedLoadKeepsItsLengthAndMovesItsPitch) {
    const int rate = 44100;
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    spec.sampleRate = rate;
    spec.bitsPerSample = 16;
    const std::vector<uint8_t> wave =
        zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(Tone(rate, rate, 440), 1, 16));
    // A pitch rate multiplies the frequency and keeps the count: 440 Hz at 1.5 gives 660 Hz in
    // 44100 samples. A length rate does the opposite: 1.5 gives 66150 samples, still at 440 Hz.
    struct Case {
        int pitchOn, lengthOn;
        float pitch, length;
        int64_t samples;
        double hz;
    } cases[] = {
        {1, 0, 1.5f, 1.0f, rate, 660},
        {1, 0, 0.75f, 1.0f, rate, 330},
        {1, 0, 3.0f, 1.0f, rate, 1320}, // through the halving passes
        {0, 1, 1.0f, 1.5f, rate * 3 / 2, 440},
    };
    for (const Case &c : cases) {
        SOUND_LOAD_PARAMS block;
        InitSoundLoadParams(&block);
        block.pitchShiftOn = c.pitchOn;
        block.pitchShiftRate = c.pitch;
        block.lengthStretchOn = c.lengthOn;
        block.lengthStretchRate = c.length;
        const int h = LoadSoundMemImageIntoHandle(&block, 1, -1, wave.data(), int64_t(wave.size()), 1, -1, 0, 0);
        ASSERT_GE(h, 0);
        EXPECT_EQ(GetSoundTotalSamples(h), c.samples) << c.pitch;
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        const std::vector<double> frames = Capture(rate / 2);
        std::vector<float> left;
        // The capture is interleaved stereo, so every second value is the left channel.
        for (size_t i = 0; i < frames.size(); i += 2) left.push_back(float(frames[i]));
        // The first 2,000 frames, about 45 ms, are left out so that the start of playback does not
        // affect the measurement.
        EXPECT_NEAR(MeasureTone(left, 1, 0, 2000, int64_t(left.size()), rate).hz, c.hz, c.hz * 0.01) << c.pitch;
        // Deleted before the next case, so that its sound does not mix into the next capture.
        DeleteTypedHandle(h);
    }

    // Rates that cannot be made refuse the load with their code and leave no handle.
    LogCapture log;
    // The last rate is positive and finite, so a test of the sign or for infinity would not catch
    // it.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                      1e-9f}) {
        SOUND_LOAD_PARAMS block;
        InitSoundLoadParams(&block);
        block.pitchShiftOn = 1;
        block.pitchShiftRate = bad;
        const int before = GetHandleCount(HANDLE_TYPE_SOUND);
        EXPECT_EQ(LoadSoundMemImageIntoHandle(&block, 1, -1, wave.data(), int64_t(wave.size()), 1, -1, 0, 0), -1);
        EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOUND), before);
    }
    EXPECT_TRUE(log.Contains("LoadSoundMemByMemImageBase Error 3"));
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    block.lengthStretchOn = 1;
    // One second at this rate would need about 4.4 x 10^13 samples.
    block.lengthStretchRate = 1e9f;
    EXPECT_EQ(LoadSoundMemImageIntoHandle(&block, 1, -1, wave.data(), int64_t(wave.size()), 1, -1, 0, 0), -1);
    EXPECT_TRUE(log.Contains("LoadSoundMemByMemImageBase Error 4"));
    const uint8_t junk[64] = {1, 2, 3};
    // The block still holds the impossible length rate, yet the code looked for is 1, the one for
    // data that is not a sound.
    EXPECT_EQ(LoadSoundMemImageIntoHandle(&block, 1, -1, junk, sizeof junk, 1, -1, 0, 0), -1);
    EXPECT_TRUE(log.Contains("LoadSoundMemByMemImageBase Error 1"));
    // Covers the loads that succeeded as well as the refused ones: each must release the soft
    // sounds it used on the way.
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_SOFTSOUND), 0) << "every work sound is gone";
}

} // namespace
