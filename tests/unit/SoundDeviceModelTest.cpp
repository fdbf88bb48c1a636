// What the Windows output back ends share with the own mixer and run on their own thread: the one
// volume and pan a mixing device takes for a buffer, the 3-D model of both roads, and the sound
// thread that runs the per-frame sound services every 10 ms on a machine with more than one
// processor.
#include "unit/OutcomeWait.h"
#include "unit/SoundSystemTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "MdLibraryState.h"
#include "MdMediaServices.h"
#include "MdSoundThread.h"

using namespace soundtest;

namespace {

class DeviceLevels : public SoundSystemTest {
protected:
    void SetUp() override { StartSound(); }
};

// 1 - (180 - 150) / (330 - 150) x (1 - 0.75): the default cone's volume for a sound at 180 degrees.
const float kSideCone = 1.0f - 30.0f / 180.0f * 0.25f;

} // namespace

TEST_F(DeviceLevels, VolumeAndPanFoldIntoWhatAMixingDeviceTakes) {
    struct {
        int channels, is3D;
        int32_t volume0, volume1, pan;
        float gain3D, pan3D;
        int32_t level, devicePan;
    } cases[] = {
        // Silence is silence whatever the pan.
        {2, 0, -10000, -10000, 7000, 0, 0, -10000, 0},
        {2, 0, -20000, -20000, -3000, 0, 0, -10000, 0},
        // L = 9000 x 5000 / 10000 = 4500, R = 9000: pan 10000 - 10000 / 9000 x 4500, volume R - 10000.
        {2, 0, -1000, -1000, 5000, 0, 0, -1000, 5000},
        {1, 0, -1000, -1000, -5000, 0, 0, -1000, -5000},
        {2, 0, 0, 0, 0, 0, 0, 0, 0},
        {2, 0, 800, 800, 0, 0, 0, 0, 0}, // a level above 0 is full
        // L = 7000 x 6667 / 10000 = 4666 (truncated), R = 7000: pan 10000 - trunc(6665.71).
        {2, 0, -3000, -3000, 3333, 0, 0, -3000, 3335},
        {2, 0, -5000, -5000, -7500, 0, 0, -5000, -7500},
        // More than two channels: the first channel's volume, clamped, and the pan as it is.
        {6, 0, -12000, 0, 3000, 0, 0, -10000, 3000},
        {8, 1, 500, 0, -10000, 0.5f, 0.8f, 0, -10000},
        // A 3-D buffer: the 3-D gain on both sides (a gain of 0 the lowest), the 3-D pan on one.
        {2, 1, 0, 0, 0, 0.5f, 0, -602, 0},
        {2, 1, 0, 0, 0, 0.0f, 0, -10000, 0},
        {1, 1, 0, 0, 0, 1.0f, 0.5f, 0, -602},
        {2, 1, -1000, -1000, 5000, 1.0f, 0, -1000, 5000},
    };
    for (const auto &c : cases) {
        SOUND_OUTPUT_BUFFER b{};
        b.format = PcmFormat(c.channels, 16, 44100);
        b.is3D = c.is3D;
        b.volume[0] = c.volume0;
        b.volume[1] = c.volume1;
        b.pan = c.pan;
        b.gain3D = c.gain3D;
        b.pan3D = c.pan3D;
        int32_t level = 1, pan = 1;
        GetOutputBufferDeviceLevels(&b, &level, &pan);
        EXPECT_EQ(level, c.level) << c.channels << " " << c.volume0 << " " << c.pan << " " << c.gain3D;
        EXPECT_EQ(pan, c.devicePan) << c.channels << " " << c.volume0 << " " << c.pan << " " << c.gain3D;
    }
}

TEST_F(DeviceLevels, TheThreeDModelWeighsDistanceAndDirection) {
    const float right[3] = {1, 0, 0}, front[3] = {0, 0, 1};
    // A listener front whose rounded dot product with the sound's rounded direction is above 1.
    const float tilted[3] = {0.196933925f, 0.590801775f, -0.782413185f};
    struct {
        const char *what;
        float position[3];
        float radius;
        const float *listenerFront;
        float gain3D, pan3D;
    } cases[] = {
        {"at the listener: no direction, seen at 180 degrees", {0, 0, 0}, 14, front, kSideCone, 0},
        {"a hair from the listener counts as at it", {1e-4f, 0, 0}, 14, front, kSideCone, 0},
        {"beyond the radius", {0, 0, 20}, 14, front, 0, 0},
        {"half the radius ahead", {0, 0, 7}, 14, front, 0.5f, 0},
        {"half the radius to the right", {7, 0, 0}, 14, front, 0.5f * kSideCone, 0.8f},
        {"to the left", {-7, 0, 0}, 14, front, 0.5f * kSideCone, -0.8f},
        {"behind: the outer volume", {0, 0, -7}, 14, front, 0.5f * 0.75f, 0},
        {"ahead and right, inside the inner angle", {1, 0, 1}, 1000, front, 1.0f - std::sqrt(2.0f) / 1000, 0.70710677f},
        {"a radius of 0 hears nothing", {0, 0, 1}, 0, front, 0, 0},
        {"a rounded cosine above 1 is 1", {0.37f, 1.11f, -1.47f}, 1000, tilted, 1.0f - std::sqrt(3.5299f) / 1000,
         0.196933925f},
    };
    for (const auto &c : cases) {
        SOUND_LISTENER_3D &l = g_SoundSystem.listener;
        std::memcpy(l.front, c.listenerFront, sizeof l.front);
        std::memcpy(l.right, right, sizeof l.right);
        SOUND_OUTPUT_BUFFER b{};
        b.format = PcmFormat(2, 16, 44100);
        b.is3D = 1;
        std::memcpy(b.position3D, c.position, sizeof b.position3D);
        b.radius3D = c.radius;
        EXPECT_EQ(ApplySound3DModel(&b, 1), 0);
        EXPECT_NEAR(b.gain3D, c.gain3D, 1e-5) << c.what;
        EXPECT_NEAR(b.pan3D, c.pan3D, 1e-5) << c.what;
    }
    std::memcpy(g_SoundSystem.listener.front, front, sizeof front);
}

TEST_F(DeviceLevels, TheThreeDModelRefreshesTheOwnMixersGain) {
    SOUND_OUTPUT_BUFFER b{};
    const SOUND_WAVE_FORMAT f = PcmFormat(2, 16, 44100);
    ASSERT_EQ(CreateOutputBuffer(&b, 400, &f, nullptr, 1), 0);
    b.radius3D = 14;
    const float ahead[3] = {0, 0, 7};
    std::memcpy(b.position3D, ahead, sizeof ahead);
    EXPECT_EQ(ApplySound3DModel(&b, 0), 0);
    EXPECT_NEAR(b.gain, 0.5f, 1e-3) << "20 log10(0.5) hundredths of a decibel, back to a gain";
    EXPECT_EQ(b.panFactor, 0.0f);

    SOUND_OUTPUT_BUFFER flat{};
    ASSERT_EQ(CreateOutputBuffer(&flat, 400, &f, nullptr, 0), 0);
    flat.gain3D = 0.25f;
    EXPECT_EQ(ApplySound3DModel(&flat, 1), 0);
    EXPECT_EQ(flat.gain3D, 0.25f) << "not 3-D: untouched";
    EXPECT_EQ(flat.gain, 1.0f);
    ReleaseOutputBuffer(&b);
    ReleaseOutputBuffer(&flat);
}

// ---- The sound thread ----------------------------------------------------------------------------

namespace {

std::atomic<int> g_streamCalls{0}, g_cycleCalls{0}, g_listCalls{0}, g_softCalls{0}, g_pumps{0};
std::atomic<bool> g_inStreams{false};
std::atomic<int> g_turnLastsForPumps{0};  // a turn lasts until the pump has run this often (0: no wait)
std::atomic<bool> g_quitPump{false};

bool WaitFor(const std::function<bool()> &done) { return zvwait::AwaitOutcome(done, zvwait::kOutcomeCapMs, 1); }

int CountStreams() {
    g_inStreams = true;
    ++g_streamCalls;
    if (const int pumps = g_turnLastsForPumps.load(); pumps > 0) WaitFor([pumps] { return g_pumps.load() >= pumps; });
    g_inStreams = false;
    return 0;
}
int CountCycles() { return ++g_cycleCalls, 0; }
int CountList() { return ++g_listCalls, 0; }
int CountSoft() { return ++g_softCalls, 0; }
int CountingPump() {
    ++g_pumps;
    return g_quitPump.load() ? -1 : 0;
}

class SoundThread : public SoundSystemTest {
protected:
    void SetUp() override {
        StartSound();
        saved_ = g_MediaServices;
        g_MediaServices.ServiceStreamSounds = CountStreams;
        g_MediaServices.ServiceSoundCycles = CountCycles;
        g_MediaServices.ServicePlayingSoundList = CountList;
        g_MediaServices.ServiceSoundBuffers = CountSoft;
        for (auto *c : {&g_streamCalls, &g_cycleCalls, &g_listCalls, &g_softCalls, &g_pumps}) *c = 0;
        g_turnLastsForPumps = 0;
        g_quitPump = false;
        SetMessagePump(CountingPump);
    }
    void TearDown() override {
        StopSoundThread();
        SetMessagePump(nullptr);
        g_MediaServices = saved_;
        SoundSystemTest::TearDown();
    }
    LIB_CRITICAL_SECTION *Lock(int type) { return &g_HandleTypes[type].lock; }
    MEDIA_SERVICES saved_;
};

} // namespace

TEST_F(SoundThread, OneProcessorMakesNoThreadAndTheStopReturnsAtOnce) {
    EXPECT_EQ(StartSoundThreadFor(1), 0);
    EXPECT_EQ(IsSoundThreadMade(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_streamCalls.load(), 0) << "no thread runs the services";
    EXPECT_EQ(StopSoundThread(), 0);
    EXPECT_EQ(g_pumps.load(), 0) << "nothing to wait for";
}

TEST_F(SoundThread, RunsEachServiceUnderItsTypesLockOneLockAtATime) {
    ASSERT_EQ(StartSoundThreadFor(2), 0);
    EXPECT_EQ(IsSoundThreadMade(), 1);
    ASSERT_TRUE(WaitFor([] { return g_softCalls.load() >= 3; })) << "a turn every 10 ms";
    EXPECT_GE(g_streamCalls.load(), 3);
    EXPECT_GE(g_cycleCalls.load(), 3);
    EXPECT_GE(g_listCalls.load(), 3);

    {
        // The "Sound" services wait while another thread holds the "Sound" lock.
        LIB_CS_GUARD(Lock(HANDLE_TYPE_SOUND));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const int before = g_streamCalls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(g_streamCalls.load(), before);
    }
    {
        // Held "SoftSound" lock: the thread waits for it without holding the "Sound" lock.
        LIB_CS_GUARD(Lock(HANDLE_TYPE_SOFTSOUND));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const int before = g_softCalls.load();
        std::atomic<bool> tookSound{false};
        std::thread other([&] {
            LIB_CS_GUARD(Lock(HANDLE_TYPE_SOUND));
            tookSound = true;
        });
        EXPECT_TRUE(WaitFor([&] { return tookSound.load(); })) << "the two locks are never held together";
        other.join();
        EXPECT_EQ(g_softCalls.load(), before);
    }
    EXPECT_EQ(StopSoundThread(), 0);
    EXPECT_EQ(IsSoundThreadMade(), 0);
    const int after = g_streamCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_streamCalls.load(), after) << "stopped";
}

// A turn that lasts until the stop's wait has pumped (twice while the program goes on, once when
// that pump reports the end): the stop returns only once the turn has ended.
TEST_F(SoundThread, TheStopWaitsForTheTurnToEndAlsoWhenTheProgramQuits) {
    struct {
        bool quit;
        const char *what;
    } cases[] = {{false, "the program goes on: the wait pumps"}, {true, "the pump reports the end"}};
    for (const auto &c : cases) {
        g_pumps = 0;
        g_quitPump = c.quit;
        g_turnLastsForPumps = c.quit ? 1 : 2;
        ASSERT_EQ(StartSoundThreadFor(2), 0);
        ASSERT_TRUE(WaitFor([] { return g_inStreams.load(); })) << c.what;
        EXPECT_EQ(StopSoundThread(), 0);
        EXPECT_FALSE(g_inStreams.load()) << c.what << ": the turn had ended when the stop returned";
        if (c.quit) EXPECT_EQ(g_pumps.load(), 1) << c.what << ": no pumping after the end was reported";
        else EXPECT_GT(g_pumps.load(), 1) << c.what;
        g_turnLastsForPumps = 0;
    }
}

TEST_F(SoundThread, EndsByItselfWhenTheSoundSystemEnds) {
    ASSERT_EQ(StartSoundThreadFor(4), 0);
    ASSERT_TRUE(WaitFor([] { return g_streamCalls.load() >= 1; }));
    EXPECT_EQ(HasSoundThreadEnded(), 0);
    // The thread reads the flag on its own: stored as the thread loads it.
    __atomic_store_n(&g_SoundSystem.initialised, 0, __ATOMIC_RELEASE);
    EXPECT_TRUE(WaitFor([] { return HasSoundThreadEnded() == 1; })) << "the thread went on";
    const int calls = g_streamCalls.load();
    __atomic_store_n(&g_SoundSystem.initialised, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(StartSoundThreadFor(2), 0) << "a new start after a thread that ended by itself";
    EXPECT_TRUE(WaitFor([&] { return g_streamCalls.load() > calls; }));
    EXPECT_EQ(StopSoundThread(), 0);
}
