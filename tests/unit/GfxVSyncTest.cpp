// The vertical-blank wait on a simulated display: the calibration of the refresh period, the wait's
// sleeping and blocking, and the creation's failures.
#include "MdGfxVSync.h"

#include "MdLog.h"
#include "unit/LogCapture.h"
#include "unit/VSyncFake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vsynctest::FakeDisplay;

class GfxVSync : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseVSyncDirectDraw_Win(); // an object of the platform's own, from an earlier test
        FakeDisplay::Current() = &display;
        table = FakeDisplay::Table();
        SetVSyncPlatform(&table);
        CalibrateVSyncPeriod_Win(); // without an object: back to uncalibrated, nothing called
    }
    void TearDown() override {
        ReleaseVSyncDirectDraw_Win();
        SetVSyncPlatform(nullptr);
        FakeDisplay::Current() = nullptr;
    }
    FakeDisplay display;
    VSYNC_PLATFORM_FUNCS table = {};
};

TEST_F(GfxVSync, WithoutAnObjectNothingIsMeasuredOrAwaited) {
    CalibrateVSyncPeriod_Win();
    WaitForVerticalBlank_Win();
    EXPECT_EQ(GetVSyncPeriodTicks(), VSYNC_NOT_CALIBRATED);
    EXPECT_EQ(display.blockingWaits, 0);
    EXPECT_EQ(display.sleeps, 0);
}

TEST_F(GfxVSync, ASteadyDisplayCalibratesAfterTwelveBlockingWaits) {
    ASSERT_EQ(CreateVSyncDirectDraw_Win(), 0);
    EXPECT_EQ(display.cooperativeLevels, 1);
    CalibrateVSyncPeriod_Win();
    // One wait starts the clock, the first interval is refused, ten steady ones follow; then the
    // calibration waits once more through the wait itself.
    EXPECT_EQ(display.blockingWaits, 13);
    EXPECT_EQ(GetVSyncPeriodTicks(), 16667u);
    EXPECT_EQ(display.clock, display.waitReturns.back());
}

TEST_F(GfxVSync, AnUnsteadyDisplayStaysUncalibratedAfterSixtyTries) {
    display.intervals = {16000, 18000};
    ASSERT_EQ(CreateVSyncDirectDraw_Win(), 0);
    CalibrateVSyncPeriod_Win();
    EXPECT_EQ(GetVSyncPeriodTicks(), VSYNC_NOT_CALIBRATED);
    EXPECT_EQ(display.blockingWaits, 1 + 60 + 1);
}

TEST_F(GfxVSync, ARunBrokenByOneLateBlankStartsAgain) {
    // Nine steady intervals, one late blank, then steady: the run counts from after the break.
    display.intervals = {16667, 16667, 16667, 16667, 16667, 16667, 16667, 16667, 16667, 16667, 25000};
    for (int i = 0; i < 40; ++i) display.intervals.push_back(20000);
    ASSERT_EQ(CreateVSyncDirectDraw_Win(), 0);
    CalibrateVSyncPeriod_Win();
    EXPECT_EQ(GetVSyncPeriodTicks(), 20000u);
}

TEST_F(GfxVSync, TwoUncalibratedWaitsReturnAtConsecutiveBlanks) {
    ASSERT_EQ(CreateVSyncDirectDraw_Win(), 0);
    WaitForVerticalBlank_Win();
    const uint64_t first = display.clock;
    const int sleepsBefore = display.sleeps;
    WaitForVerticalBlank_Win();
    ASSERT_EQ(display.waitReturns.size(), 2u);
    EXPECT_EQ(display.waitReturns[1] - display.waitReturns[0], 16667u);
    // The second slept in 1-ms steps until 4 ms had passed, and blocked only then.
    EXPECT_GE(display.sleeps - sleepsBefore, 1 + 4);
    EXPECT_EQ(display.clock - first, 16667u);
}

TEST_F(GfxVSync, ACalibratedWaitSleepsUntilThreeMillisecondsBeforeTheBlank) {
    ASSERT_EQ(CreateVSyncDirectDraw_Win(), 0);
    CalibrateVSyncPeriod_Win();
    const uint64_t blank = display.clock;
    display.sleeps = display.zeroSleeps = 0;
    WaitForVerticalBlank_Win();
    // A Sleep(0), then 1-ms sleeps up to period - 3 ms (13.667 ms: 14 of them), then the block.
    EXPECT_EQ(display.sleeps, 1 + 14);
    EXPECT_EQ(display.clock, blank + 16667);
    // A caller that comes late blocks at once and gives its slice away afterwards.
    display.clock += 15000;
    display.sleeps = 0;
    WaitForVerticalBlank_Win();
    EXPECT_EQ(display.sleeps, 1);
    EXPECT_EQ(display.zeroSleeps, 2);
}

TEST_F(GfxVSync, FailedCreationsLeaveNoObjectAndSayWhy) {
    struct Case {
        int createResult, initializeResult;
        const char *line;
        int errorCode;
    };
    const Case cases[] = {
        {int(0x80004005u), 0, "オブジェクトの取得に失敗しました\r\n", 0x01020001},
        {0, int(0x80004005u), "DirectDrawオブジェクトの初期化に失敗しました\r\n", 0x01020002},
    };
    for (const Case &c : cases) {
        LogCapture log;
        display.createResult = c.createResult;
        display.initializeResult = c.initializeResult;
        EXPECT_EQ(CreateVSyncDirectDraw_Win(), -1);
        EXPECT_EQ(GetVSyncDirectDrawObject(), nullptr);
        EXPECT_EQ(display.objects, 0);
        EXPECT_EQ(display.cooperativeLevels, 0);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
        EXPECT_EQ(GetLibLastErrorCode(), c.errorCode);
        WaitForVerticalBlank_Win();
        EXPECT_EQ(display.blockingWaits, 0);
    }
    display.createResult = display.initializeResult = 0;
    LogCapture log;
    EXPECT_EQ(CreateVSyncDirectDraw_Win(), 0);
    EXPECT_TRUE(log.Contains("DirectDraw オブジェクトの取得を行います....  成功\r\n"));
    EXPECT_TRUE(log.Contains("引き続き初期化処理... 初期化に成功しました\r\n"));
    // A second creation releases the first object.
    EXPECT_EQ(CreateVSyncDirectDraw_Win(), 0);
    EXPECT_EQ(display.objects, 1);
}

} // namespace
