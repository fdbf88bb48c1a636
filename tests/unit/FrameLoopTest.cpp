// The frame loop on a test clock: budgets, both pacing paths, late frames, frame skip, pending
// waits, the measured rate and the play clock, and the order of a turn.
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/GameScene.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Time moves only when the loop waits or pumps (and when a test says the frame worked).
class TestClock final : public FrameClock {
public:
    int64_t nowUs = 1000000;
    int pumpStepUs = 100;
    int endAtPump = -1;  // the pump that reports the end (1-based); -1 never
    int pumps = 0;
    std::vector<int> waits;
    std::vector<uint64_t> waitEnds;  // the ends of the waits until a time

    int Milliseconds() override { return static_cast<int>(nowUs / 1000); }
    uint64_t Microseconds() override { return static_cast<uint64_t>(nowUs); }
    void Wait(int ms) override {
        waits.push_back(ms);
        if (ms > 0) nowUs += int64_t(ms) * 1000;
    }
    int Pump() override {
        ++pumps;
        nowUs += pumpStepUs;
        return endAtPump >= 0 && pumps >= endAtPump ? -1 : 0;
    }
    bool WaitUntil(uint64_t us) override {
        waitEnds.push_back(us);
        return FrameClock::WaitUntil(us);
    }
    void Work(double ms) { nowUs += static_cast<int64_t>(ms * 1000); }
};

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SetFrameClock(&clock);
        GetFrameRateState() = FrameRateState();
        savedIni_ = GetGameIniSettings();
        // The speed factor lives in the screen state: every test starts at level 0.
        savedScreen_ = GetScreenState();
        GetScreenState().ApplyFrameSkipLevel(0);
    }
    void TearDown() override {
        SetFrameClock(previous_);
        GetFrameRateState() = FrameRateState();
        GetGameIniSettings() = savedIni_;
        GetScreenState() = savedScreen_;
    }

    // One turn as the loop runs it: pace, then the frame's work, then what the frame records.
    bool Turn(FrameTiming &t, double workMs) {
        if (!PaceFrame(t)) return false;
        starts.push_back(clock.nowUs);
        drawn.push_back(t.drawFlag);
        clock.Work(workMs);
        if (t.drawFlag) t.drawAccumulator = 0;
        t.drawnFlag = t.drawFlag;
        return true;
    }

    TestClock clock;
    std::vector<int64_t> starts;
    std::vector<bool> drawn;

private:
    FrameClock *previous_ = nullptr;
    GameIniSettings savedIni_;
    ScreenState savedScreen_;
};

}  // namespace

TEST_F(FrameLoopTest, BudgetsFromTheTickStep) {
    struct Case {
        int step, base, three;
    } cases[] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}};
    for (const Case &c : cases) {
        EXPECT_EQ(BaseFrameBudget(c.step), c.base) << c.step;
        EXPECT_EQ(ThreeFrameBudget(c.step), c.three) << c.step;
        FrameTiming t;
        BeginFrameTiming(t, c.step);
        EXPECT_EQ(t.frameBudget, c.base);
        EXPECT_EQ(t.threeFrameBudget, c.three);
        for (int d : t.lastDurations) EXPECT_EQ(d, c.base);
        EXPECT_EQ(t.drawAccumulator, 0.0f);
    }
}

TEST_F(FrameLoopTest, FrameSkipLevelIsClampedAndKept) {
    struct Case {
        int given, level;
        float factor;
    } cases[] = {{-3, 0, 1.0f}, {0, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}, {7, 2, 0.25f}};
    for (const Case &c : cases) {
        SetFrameSkipLevel(c.given);
        EXPECT_EQ(GetFrameRateState().frameSkipLevel, c.level) << c.given;
        EXPECT_EQ(GetFrameSpeedFactor(), c.factor) << c.given;
        EXPECT_EQ(GetGameIniSettings().frameSkip, c.level) << c.given;
    }
}

TEST_F(FrameLoopTest, PendingWaitNeverGoesBelowZero) {
    AddPendingFrameWait(100);
    AddPendingFrameWait(-30);
    EXPECT_EQ(GetFrameRateState().pendingWait, 70);
    AddPendingFrameWait(-500);
    EXPECT_EQ(GetFrameRateState().pendingWait, 0);
}

TEST_F(FrameLoopTest, MeasuredRateAndPlayClock) {
    // 60 frames a second for 3 s: each half-second window holds 30 frames, so M is 60.
    for (int i = 0; i < 180; ++i) {
        UpdateFrameTiming(true);
        clock.Work(1000.0 / 60);
    }
    const FrameRateState &rate = GetFrameRateState();
    EXPECT_GE(rate.measuredRate, 59);
    EXPECT_LE(rate.measuredRate, 61);
    EXPECT_EQ(rate.playSeconds, 2);  // the third second is not complete at the last call

    // A stall of 2.5 s: the whole seconds since the last mark are added, the remainder is kept.
    // (Frames of 16,666 us: the last call was at 2,983 ms, the clock now stands at 2,999 ms.)
    clock.Work(2500);
    UpdateFrameTiming(false);
    EXPECT_EQ(rate.playSeconds, 5);
    EXPECT_EQ(rate.millisecondsIntoSecond, 499);
    // Without counted frames the windows do not move, so M stays.
    EXPECT_GE(rate.measuredRate, 59);
}

TEST_F(FrameLoopTest, FirstCallStartsTheWindowsWithoutCountingTime) {
    clock.nowUs = 77000000;
    UpdateFrameTiming(false);
    const FrameRateState &rate = GetFrameRateState();
    EXPECT_EQ(rate.playSeconds, 0);
    EXPECT_EQ(rate.millisecondsIntoSecond, 0);
    EXPECT_EQ(rate.measuredRate, 0);
}

TEST_F(FrameLoopTest, CoarsePacingKeepsThreeFramesToTheirBudget) {
    // M is 0: the coarse path. A fast frame (5 ms of work) waits after each drawn frame so that
    // the last three frames together last 50 ms.
    FrameTiming t;
    BeginFrameTiming(t, 1);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(Turn(t, 5));
    for (size_t i = 1; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i]) << i;
    // From the fourth frame on, every three consecutive frames span 50 ms.
    for (size_t i = 6; i + 3 < starts.size(); ++i) {
        const int64_t span = starts[i + 3] - starts[i];
        EXPECT_GE(span, 49000) << i;
        EXPECT_LE(span, 51000) << i;
    }
}

TEST_F(FrameLoopTest, LateFramesAreNeverSkippedTwiceInARow) {
    FrameTiming t;
    BeginFrameTiming(t, 1);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Turn(t, 40));  // every frame far over its 17 ms
    int skipped = 0;
    for (size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_FALSE(!drawn[i] && !drawn[i - 1]) << "two undrawn frames at " << i;
        skipped += drawn[i] ? 0 : 1;
    }
    EXPECT_GE(skipped, 15);  // every other frame goes undrawn
    // Late frames do not wait.
    for (int w : clock.waits) EXPECT_LE(w, 0);
}

TEST_F(FrameLoopTest, OneLongUndrawnFrameDoesNotCarryItsLatenessOn) {
    FrameTiming t;
    BeginFrameTiming(t, 1);
    ASSERT_TRUE(Turn(t, 5));
    ASSERT_TRUE(Turn(t, 5));
    ASSERT_TRUE(Turn(t, 200));  // one frame of 200 ms
    ASSERT_TRUE(Turn(t, 5));    // late: not drawn
    EXPECT_FALSE(drawn.back());
    // The lag of the next frame starts from scratch (5 ms of work, 17 ms budget: on time), so
    // it is drawn and the frames after it are on time again.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Turn(t, 5));
    for (size_t i = 4; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i]) << i;
}

TEST_F(FrameLoopTest, FrameSkipDrawsEverySecondOrFourthFrame) {
    for (bool precise : {false, true}) {
        for (int level : {1, 2}) {
            GetFrameRateState() = FrameRateState();
            SetFrameSkipLevel(level);
            if (precise) GetFrameRateState().measuredRate = 60;
            starts.clear();
            drawn.clear();
            FrameTiming t;
            BeginFrameTiming(t, 1);
            for (int i = 0; i < 24; ++i) ASSERT_TRUE(Turn(t, 3));
            const int every = level == 1 ? 2 : 4;
            for (size_t i = 0; i < drawn.size(); ++i)
                EXPECT_EQ(drawn[i], (i + 1) % every == 0) << "level " << level << " frame " << i << " precise "
                                                          << precise;
        }
    }
}

TEST_F(FrameLoopTest, PrecisePacingHoldsFramesSixteenSixFiftyApart) {
    GetFrameRateState().measuredRate = 60;
    FrameTiming t;
    BeginFrameTiming(t, 1);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Turn(t, 4.3));
    for (size_t i = 1; i < starts.size(); ++i) {
        const int64_t gap = starts[i] - starts[i - 1];
        EXPECT_GT(gap, 16650) << i;
        EXPECT_LE(gap, 16650 + clock.pumpStepUs) << i;
        EXPECT_TRUE(drawn[i]);
    }
    // Each frame is one wait to its end, which the clock may sleep through, not a timed wait of
    // whole milliseconds followed by a spin of pumps.
    EXPECT_TRUE(clock.waits.empty());
    ASSERT_EQ(clock.waitEnds.size(), starts.size());
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(clock.waitEnds[i], static_cast<uint64_t>(starts[i - 1]) + 16651) << i;
}

TEST_F(FrameLoopTest, PendingWaitDelaysTheNextFrameOnBothPaths) {
    for (bool precise : {false, true}) {
        GetFrameRateState() = FrameRateState();
        if (precise) GetFrameRateState().measuredRate = 60;
        starts.clear();
        drawn.clear();
        FrameTiming t;
        BeginFrameTiming(t, 1);
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(Turn(t, 5));
        AddPendingFrameWait(100);
        ASSERT_TRUE(Turn(t, 5));
        ASSERT_TRUE(Turn(t, 5));
        // The frame asking for the wait (5 ms of work) lasts the wait and a little more.
        const int64_t delayed = starts[6] - starts[5];
        EXPECT_GE(delayed, 100000) << precise;
        EXPECT_LE(delayed, 120000) << precise;
        EXPECT_EQ(GetFrameRateState().pendingWait, 0) << precise;
    }
}

TEST_F(FrameLoopTest, PendingWaitPaysOffTheLagOfALateFrame) {
    FrameTiming t;
    BeginFrameTiming(t, 1);
    ASSERT_TRUE(Turn(t, 5));   // the first frame follows no drawn frame: its lag is -17 ms
    ASSERT_TRUE(Turn(t, 47));  // 30 ms over its budget: the lag becomes 13 ms
    AddPendingFrameWait(100);
    clock.waits.clear();
    ASSERT_TRUE(Turn(t, 5));
    // The late frame is not drawn; the lag is taken from the pending wait and the rest is waited.
    EXPECT_FALSE(drawn.back());
    ASSERT_EQ(clock.waits.size(), 1u);
    EXPECT_EQ(clock.waits[0], 100 - 13);
    EXPECT_EQ(t.lag, 0);
    EXPECT_EQ(GetFrameRateState().pendingWait, 0);

    // A pending wait shorter than the lag only shortens the lag.
    ASSERT_TRUE(Turn(t, 60));
    AddPendingFrameWait(10);
    clock.waits.clear();
    ASSERT_TRUE(Turn(t, 5));
    EXPECT_TRUE(clock.waits.empty());
    EXPECT_EQ(GetFrameRateState().pendingWait, 0);
}

TEST_F(FrameLoopTest, ThePumpsEndStopsThePreciseSpin) {
    GetFrameRateState().measuredRate = 60;
    FrameTiming t;
    BeginFrameTiming(t, 1);
    clock.endAtPump = 3;
    EXPECT_FALSE(PaceFrame(t));
}

// ---- The loop's turn ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> g_calls;
int g_frames = 0;
int g_stopAfter = 0;
int g_stopMode = -1;

void RecordFlip() { g_calls.push_back("flip"); }
void RecordPoll() { g_calls.push_back("poll"); }
void RecordClose() { g_calls.push_back("close"); }
void RecordStopSounds() { g_calls.push_back("sounds"); }
void RecordHotKeys() { g_calls.push_back("keys"); }
void CountFrame() {
    g_calls.push_back("frame");
    if (++g_frames == g_stopAfter) GetSceneControl().sceneMode = g_stopMode;
}

class SceneLoopTest : public FrameLoopTest {
protected:
    void SetUp() override {
        FrameLoopTest::SetUp();
        savedSteps_ = g_SubsystemSteps;
        savedControl_ = GetSceneControl();
        savedTick_ = GetStartupState().tickStep;
        g_SubsystemSteps = SubsystemSteps();
        g_SubsystemSteps.flipScreen = RecordFlip;
        g_SubsystemSteps.pollInput = RecordPoll;
        g_SubsystemSteps.closeMessageWindows = RecordClose;
        g_SubsystemSteps.stopSceneSounds = RecordStopSounds;
        g_SubsystemSteps.runDebugHotKeys = RecordHotKeys;
        g_SubsystemSteps.updateMapFrame = CountFrame;
        g_calls.clear();
        g_frames = 0;
        GetStartupState().tickStep = 1;
        GetSceneControl().sceneMode = 1;
        previousSink_ = SetWindowTitleSink(nullptr);
    }
    void TearDown() override {
        g_SubsystemSteps = savedSteps_;
        GetSceneControl() = savedControl_;
        GetStartupState().tickStep = savedTick_;
        SetWindowTitleSink(previousSink_);
        FrameLoopTest::TearDown();
    }

private:
    SubsystemSteps savedSteps_;
    SceneControl savedControl_;
    int savedTick_ = 1;
    WindowTitleSink previousSink_ = nullptr;
};

}  // namespace

TEST_F(SceneLoopTest, FlipComesAtTheStartOfTheNextTurnAndInputAfterIt) {
    g_stopAfter = 4;
    g_stopMode = -1;
    GameScene scene;
    ConstructScene(scene);
    RunCurrentScene(scene);
    // The first turn has no drawn frame to present; every later one flips the frame before it.
    const std::vector<std::string> expected = {"poll", "frame", "keys",  "flip", "poll", "frame", "keys",
                                               "flip", "poll",  "frame", "keys", "flip", "poll",  "frame"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
}

TEST_F(SceneLoopTest, LeavingTheSceneClosesWindowsAndStopsSounds) {
    g_stopAfter = 2;
    g_stopMode = 0;  // back to the title
    GameScene scene;
    ConstructScene(scene);
    RunCurrentScene(scene);
    ASSERT_GE(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[g_calls.size() - 3], "keys");
    EXPECT_EQ(g_calls[g_calls.size() - 2], "close");
    EXPECT_EQ(g_calls.back(), "sounds");
    EXPECT_EQ(g_frames, 2);
}

TEST_F(SceneLoopTest, TheEndOfThePumpEndsTheLoop) {
    g_stopAfter = 1000000;
    clock.endAtPump = 20;
    GameScene scene;
    ConstructScene(scene);
    RunCurrentScene(scene);
    EXPECT_GT(g_frames, 0);
    EXPECT_LT(g_frames, 20);
    EXPECT_EQ(GetSceneControl().sceneMode, 1);
}

TEST_F(SceneLoopTest, SceneModesOtherThanOneRunNothing) {
    GameScene scene;
    ConstructScene(scene);
    for (int mode : {0, -1, 2}) {
        GetSceneControl().sceneMode = mode;
        RunCurrentScene(scene);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SceneLoopTest, AFrameKeepsItsProcessingTime) {
    g_stopAfter = 3;
    g_stopMode = -1;
    g_SubsystemSteps.updateMapFrame = []() {
        static_cast<TestClock &>(GetFrameClock()).Work(7);
        if (++g_frames == g_stopAfter) GetSceneControl().sceneMode = g_stopMode;
    };
    GameScene scene;
    ConstructScene(scene);
    RunGameSceneLoop(scene);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetFrameRateState().updateTimes[i], 7000) << i;
}
