// The codec-manager decoder's calls into the codec, over a codec manager of the tests: a codec
// that gives no audio from the data refuses the open, and a codec call that does not return is
// given up within the bound (the open refused, or the data ended), its streams closed on its own
// thread when the call returns at last, into a block of its own, through a codec manager that the
// converters' end leaves loaded for it.
#include "SoundFakeCodec.h"
#include "SoundTestUtil.h"
#include "MdMemory.h"
#include "MdPlatform.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundSystemCall.h"
#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace file_SoundConvertAcmCallsTest {

using namespace soundtest;

namespace {

const int kAcmWaveOnly = 0x7F & ~SOUND_DECODER_NO_ACM_WAVE;
// A generous cap on the waits for what a given-up codec's thread does once the test lets it go on.
constexpr int kCapMs = 120000;

class SoundConvertAcmCalls : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SoundAcm;
        g_SoundAcm = &kFakeAcm;
        g_codec = FakeCodec{};
        savedBound_ = SetSoundSystemCallBound(kCapMs);
    }
    void TearDown() override {
        SetSoundSystemCallBound(savedBound_);
        g_SoundAcm = saved_;
    }

private:
    const SOUND_ACM_FUNCS *saved_ = nullptr;
    int savedBound_ = 0;
};

} // namespace

// A codec that takes the data and gives nothing for it (as one of the system's does for a data
// chunk of random bytes) has no audio for the sound: the open is refused and leaves nothing.
TEST_F(SoundConvertAcmCalls, ACodecThatGivesNoAudioRefusesTheOpen) {
    const int allocations = GetLibAllocCount();
    g_codec.primeSteps = 1000; // every step of the data takes input without output
    {
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), DeltaData(64 * 100)), kAcmWaveOnly);
        EXPECT_FALSE(conv.Opened());
    }
    EXPECT_EQ(g_codec.openStreams, 0);
    EXPECT_EQ(GetLibAllocCount(), allocations);
    // One step more of data than the codec keeps back: the open takes it, and the audio is whole.
    g_codec.primeSteps = 3;
    const Bytes data = DeltaData(64 * 200);
    MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data), kAcmWaveOnly);
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(ReadAllInPieces(conv.get()).size(), (data.size() - 3 * 2048) * 2);
}

// A codec that does not come back from its format suggestion or from a step during play is given
// up within the bound: the open is refused, or the data ends where it was, logged, while the call
// still runs. The late step writes into the block it took; when the call returns, the thread
// closes the streams.
TEST_F(SoundConvertAcmCalls, ACodecCallThatDoesNotReturnIsGivenUpWithinTheBound) {
    const Bytes data = DeltaData(64 * 300);
    Bytes whole;
    {
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data), kAcmWaveOnly);
        ASSERT_TRUE(conv.Opened());
        whole = ReadAllInPieces(conv.get());
    }
    for (bool duringPlay : {false, true}) {
        SCOPED_TRACE(duringPlay ? "a step during play" : "the format suggestion");
        g_codec = FakeCodec{};
        LogCapture log;
        PlatSemaphore block(0);
        std::atomic<bool> returned{false};
        // The call held gives up at once: the bound of minutes that the calls before it had (however
        // slowly a busy machine runs them) is lowered while it waits.
        auto hold = [&] {
            SetSoundSystemCallBound(1);
            block.Wait(kCapMs);
            returned = true;
        };
        if (!duringPlay) g_codec.onSuggest = hold;
        const int allocations = GetLibAllocCount();
        int closes = g_codecCloses;
        {
            MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data), kAcmWaveOnly);
            if (duringPlay) {
                ASSERT_TRUE(conv.Opened());
                closes = g_codecCloses;
                // The play's second step blocks.
                const int opened = g_codec.converts;
                g_codec.onConvert = [&, opened](int steps) {
                    if (steps == opened + 1) hold();
                };
                const Bytes played = ReadAllInPieces(conv.get());
                EXPECT_FALSE(played.empty());
                EXPECT_LT(played.size(), whole.size()) << "the data ends at the step that did not return";
                EXPECT_TRUE(std::equal(played.begin(), played.end(), whole.begin())) << "what came before it is whole";
                // A loop back to the start, as a stream sound makes, finds the data ended too.
                ASSERT_EQ(SeekSoundConverter(conv.get(), 0), 0);
                EXPECT_EQ(conv->position, 0);
                EXPECT_TRUE(ReadBytes(conv.get(), 1000).empty());
            } else {
                EXPECT_FALSE(conv.Opened());
            }
        }
        SetSoundSystemCallBound(kCapMs);
        EXPECT_FALSE(returned) << "the converter did not wait for the call";
        EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
        block.Post();
        // The call returned, and its thread let go of the streams, the data and the block (the
        // closes counted first: the thread's use of the codec manager is over before the test
        // puts its own back).
        const int streams = duringPlay ? 2 : 0;
        for (int waited = 0; waited < kCapMs && !(returned && g_codecCloses == closes + streams &&
                                                  GetLibAllocCount() == allocations);
             waited += 10)
            PlatSleep(10);
        EXPECT_TRUE(returned);
        EXPECT_EQ(GetLibAllocCount(), allocations);
        EXPECT_EQ(g_codecCloses, closes + streams) << "the streams were closed when the call returned";
    }
}

// The converters' end while a codec call given up still runs leaves the codec manager to it: when
// the call returns, its thread closes the streams through it. Once no such call runs, the end lets
// go of the codec manager.
TEST_F(SoundConvertAcmCalls, TheConvertersEndLeavesTheCodecManagerToACallStillRunning) {
    ASSERT_EQ(StartSoundConverters(), 0);
    g_SoundAcm = &kFakeAcm; // in place of the system's that the start loaded
    LogCapture log;
    PlatSemaphore block(0);
    std::atomic<bool> returned{false};
    int closes = 0;
    {
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), DeltaData(64 * 300)), kAcmWaveOnly);
        ASSERT_TRUE(conv.Opened());
        closes = g_codecCloses;
        // The play's second step blocks, and is given up at once.
        const int opened = g_codec.converts;
        g_codec.onConvert = [&, opened](int steps) {
            if (steps != opened + 1) return;
            SetSoundSystemCallBound(1);
            block.Wait(kCapMs);
            returned = true;
        };
        EXPECT_FALSE(ReadAllInPieces(conv.get()).empty());
    }
    SetSoundSystemCallBound(kCapMs);
    EXPECT_TRUE(log.Contains("音声の変換処理が時間内に終わりませんでした")) << log.Bytes();
    EXPECT_GE(CountLateSoundSystemCalls(), 1);
    EXPECT_EQ(EndSoundConverters(), 0);
    EXPECT_EQ(g_SoundAcm, &kFakeAcm) << "the codec manager was let go of under the call";
    block.Post();
    for (int waited = 0; waited < kCapMs && CountLateSoundSystemCalls() > 0; waited += 10) PlatSleep(10);
    EXPECT_TRUE(returned);
    EXPECT_EQ(CountLateSoundSystemCalls(), 0);
    EXPECT_EQ(g_codecCloses, closes + 2) << "the streams were closed through the codec manager";
    ASSERT_EQ(StartSoundConverters(), 0);
    EXPECT_EQ(EndSoundConverters(), 0);
    EXPECT_EQ(g_SoundAcm, nullptr);
}

} // namespace file_SoundConvertAcmCallsTest
