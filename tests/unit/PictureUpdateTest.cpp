// A picture's frame: delayed operations at tick steps 1 and 2, the erase and its end, the shake,
// the pattern animation in each mode, the effect counters and the pivot, scale and offset flags,
// and the colour argument.
#include "data/GameStateSetup.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/Picture.h"
#include "scene/PictureLinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ScopedTickStep {
public:
    explicit ScopedTickStep(int step) : saved_(GetInterpreterLinks().tickStep) {
        s_step = step;
        GetInterpreterLinks().tickStep = [] { return s_step; };
    }
    ~ScopedTickStep() { GetInterpreterLinks().tickStep = saved_; }

private:
    static inline int s_step = 1;
    int (*saved_)();
};

// A shown picture with an image.
Picture Shown() {
    Picture p;
    p.Number = 1;
    p.SourceName = "a.png";
    p.ImageHandle = 40;
    p.NotReady = 0;
    p.FramesLeft = -1;
    return p;
}

// The update in which a queued erase (frames 0) of a given wait takes effect.
TEST(PictureUpdate, DelayedOperationsWaitByTheTickStep) {
    const struct {
        int step, wait, update;
    } rows[] = {{1, 3, 4}, {2, 3, 3}, {1, 1, 2}, {1, 0, 1}, {3, 1, 2}, {2, 4, 3}};
    for (const auto &row : rows) {
        ScopedTickStep tick(row.step);
        Picture p = Shown();
        p.Erase(0, row.wait, 0x1000000);
        if (row.wait >= 1) {
            EXPECT_EQ(p.Erasing, 0);
            ASSERT_EQ(p.DelayedOps, (std::vector<std::vector<int32_t>>{{row.wait, kPictureOpErase, 0, 0x1000000}}));
            ASSERT_EQ(p.DelayedTexts.size(), 1u);
        }
        int update = 0;
        while (!p.Broken && update < 10) {
            p.UpdateFrame();
            ++update;
        }
        EXPECT_EQ(update, row.wait >= 1 ? row.update : 0) << row.step << " " << row.wait;
        EXPECT_TRUE(p.DelayedOps.empty());
        EXPECT_TRUE(p.DelayedTexts.empty());
    }
}

// Two entries due in one frame run in queue order in that frame; the second erase is ignored since
// the first is running, and the debug line of each entry goes to the debug window.
TEST(PictureUpdate, EntriesDueTogetherRunInQueueOrder) {
    ScopedTickStep tick(1);
    static std::vector<std::string> lines;
    lines.clear();
    const PictureLinks saved = GetPictureLinks();
    GetPictureLinks().debugWindowOpen = [] { return true; };
    GetPictureLinks().formatWatchLine = [](const Picture &p, int kind) {
        return "watch " + std::to_string(p.FramesLeft) + " " + std::to_string(kind);
    };
    GetPictureLinks().appendDebugText = [](const std::string &line) { lines.push_back(line); };
    const bool testPlay = GetGameStateSetup().testPlay;
    GetGameStateSetup().testPlay = true;
    Picture p = Shown();
    p.Erase(30, 2, 0x1000000);
    p.Erase(5, 1, 0x1000000);
    p.DelayedOps.push_back({0, 99});
    p.DelayedTexts.push_back({""});
    p.UpdateFrame();  // the unknown kind is removed; the waits drop to 1 and 0
    EXPECT_EQ(p.DelayedOps.size(), 2u);
    p.UpdateFrame();  // the second is due: erase over 5, then its first tick
    EXPECT_EQ(p.Erasing, 1);
    EXPECT_EQ(p.MoveFrames, 5);
    p.UpdateFrame();  // the first is due: ignored while erasing
    EXPECT_EQ(p.MoveFrames, 5);
    EXPECT_TRUE(p.DelayedOps.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"watch -1 2", "watch -1 2"}));
    GetGameStateSetup().testPlay = testPlay;
    GetPictureLinks() = saved;
}

TEST(PictureUpdate, AnEraseEndsInItsLastTick) {
    const struct {
        int step, frames, releasedIn;
    } rows[] = {{1, 10, 10}, {2, 10, 5}, {2, 9, 5}, {1, 1, 1}, {1, 0, 0}, {1, -3, 0}};
    for (const auto &row : rows) {
        ScopedTickStep tick(row.step);
        Picture p = Shown();
        p.TargetColor[1] = 40;
        p.Erase(row.frames, 0, 0x006464);  // red 0: offset -255
        EXPECT_EQ(p.Erasing, 1);
        EXPECT_EQ(p.StartColor[1], 40);
        EXPECT_EQ(p.TargetColor[0], -255);
        EXPECT_EQ(p.TargetColor[1], 0);
        int update = 0;
        while (!p.Broken && update < 20) {
            p.UpdateFrame();
            ++update;
        }
        EXPECT_EQ(update, row.releasedIn) << row.frames << " at " << row.step;
        EXPECT_EQ(p.ImageHandle, 0);
    }
}

TEST(PictureUpdate, TheColourArgumentDecodesToOffsets) {
    const struct {
        int32_t packed;
        int32_t offsets[3];
    } rows[] = {
        {0x006464, {-255, 0, 0}},
        {6579300, {0, 0, 0}},
        {200 * 65536 + 150 * 256 + 1, {255, 127, -252}},
        {50 * 65536 + 250 * 256 + 99, {-127, 382, -2}},
    };
    for (const auto &row : rows) {
        int32_t out[3];
        DecodePictureColor(row.packed, out);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], row.offsets[c]) << row.packed << " " << c;
    }
}

TEST(PictureUpdate, PatternAnimationsStepByTheirMode) {
    const struct {
        int32_t first, last, mode, interval;
        std::vector<int32_t> patterns;  // AnimPattern after each update
        int32_t pattern;                // Pattern at the end
    } rows[] = {
        {3, 1, 1, 2, {3, 2, 2, 1, 1, 3, 3, 2}, 1},
        {1, 3, 0, 1, {2, 3, 3, 3}, 3},
        {1, 3, 2, 1, {2, 3, 2, 1, 2, 3}, 1},
        {2, 2, 0, 1, {2, 2, 2}, 1},
        {1, 4, -1, 1, {1, 1, 1}, 1},
    };
    for (const auto &row : rows) {
        Picture p = Shown();
        p.AnimFirst = row.first, p.AnimLast = row.last, p.AnimMode = row.mode, p.AnimInterval = row.interval;
        p.AnimPattern = row.first;
        p.AnimWait = row.interval;
        std::vector<int32_t> seen;
        for (size_t i = 0; i < row.patterns.size(); ++i) {
            p.UpdateFrame();
            seen.push_back(p.AnimPattern);
        }
        EXPECT_EQ(seen, row.patterns) << row.first << ".." << row.last << " mode " << row.mode;
        EXPECT_EQ(p.Pattern, row.pattern) << row.first << ".." << row.last << " mode " << row.mode;
    }
}

TEST(PictureUpdate, ShakesCountHalfSwingsAndEndlessOnesAlternate) {
    const struct {
        int32_t count, period;
        std::vector<int32_t> counts;  // ShakeCount after each update
    } rows[] = {
        {100001, 1, {100001, 100000, 100000, 100001, 100001, 100000}},
        {2, 1, {2, 1, 1, 0, 0, 0}},
        {3, 0, {2, 1, 0, 0}},  // a period of 0 ends a half swing each frame
    };
    for (const auto &row : rows) {
        Picture p = Shown();
        p.ShakeCount = row.count;
        p.ShakePeriod = row.period;
        p.ShakePhase = 2 * row.period;
        std::vector<int32_t> seen;
        for (size_t i = 0; i < row.counts.size(); ++i) {
            p.UpdateFrame();
            seen.push_back(p.ShakeCount);
        }
        EXPECT_EQ(seen, row.counts) << row.count;
    }
}

TEST(PictureUpdate, EffectsCountDownAndSetTheirFlags) {
    Picture p = Shown();
    p.FlashLeft = 2, p.ToneLeft = 1, p.OffsetLeft = 0;
    p.ExtraZoomLeft = 1, p.TargetExtraZoom = 150;
    p.CyclePeriod = 3, p.CycleCounter = 5;
    p.PulseZoomPeriod = 2, p.PulseZoomPhase = -1, p.PulseZoomPause = 2;
    p.TargetPivotY = 5;
    p.ScaleLeft = 1, p.TargetScaleX = 120;
    p.AngleOffsetLeft = 1, p.TargetAngleOffset = 0, p.StartAngleOffset = 90;
    p.UpdateFrame();
    EXPECT_EQ(p.FlashLeft, 1);
    EXPECT_EQ(p.ToneLeft, 0);
    EXPECT_EQ(p.OffsetLeft, 0);
    EXPECT_EQ(p.StartExtraZoom, 150);
    EXPECT_EQ(p.CycleCounter, 0);       // (5 + 1) mod 6
    EXPECT_EQ(p.PulseZoomPhase, 4);     // -2 reaches minus the pause
    EXPECT_EQ(p.PivotActive, 1);        // no run, but a pivot of (0, 5)
    EXPECT_EQ(p.StartScaleX, 120);
    EXPECT_EQ(p.ScaleActive, 1);
    EXPECT_EQ(p.StartAngleOffset, 0);
    EXPECT_EQ(p.OffsetsActive, 0);
    p.TargetPivotY = 0;
    p.TargetScaleX = 100;
    p.UpdateFrame();
    EXPECT_EQ(p.PivotActive, 0);
    EXPECT_EQ(p.ScaleActive, 0);
    EXPECT_EQ(p.FramesLeft, -1);
}

}  // namespace
