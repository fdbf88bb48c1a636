// The screen effects and captures: what a pass applies of a group (hue folding, the moving and the
// standing filter, the blur's strength and width), where a new effect starts from, the passes over
// the software renderer, and when a capture is taken again.
#include "unit/GfxTestUtil.h"

#include "data/GameStateSetup.h"
#include "data/ScreenState.h"

#include "MdGraph.h"
#include "MdSoftImage.h"

using namespace gfxtest;

namespace {

TEST(ScreenEffectFrame, HueFoldingFiltersAndBlur) {
    const struct {
        const char *what;
        int mode, target, start, left, total;
        bool color;
        int hue;
    } colors[] = {
        {"a hue of 270 in mode 0 is -90", 0, 270, 0, 0, 0, true, -90},
        {"a hue of -30 in mode 1 is 330", 1, -30, 0, 0, 0, true, 330},
        {"180 stays in mode 0", 0, 180, 0, 0, 0, true, 180},
        {"the lowest int folds by whole turns", 0, INT32_MIN, 0, 0, 0, true, -128},
        {"moving: target + (start - target) x left / total", 0, 100, 20, 3, 4, true, 40},
        {"standing in mode 0 with zero targets: nothing", 0, 0, 50, 0, 0, false, 0},
        {"standing in mode 0 before the first frame: nothing", 0, 60, 0, 5, 5, false, 0},
        {"standing in mode 1 before the first frame: its start", 1, 60, 10, 5, 5, true, 10},
        {"a negative total counts as 1", 0, 30, 90, 0, -4, true, 30},
    };
    for (const auto &row : colors) {
        ScreenEffectGroup g;
        g.colorTarget[0] = row.target;
        g.colorStart[0] = row.start;
        g.colorFramesLeft = row.left, g.colorFramesTotal = row.total;
        const ScreenEffectFrame f = ComputeScreenEffectFrame(g, row.mode);
        EXPECT_EQ(f.color, row.color) << row.what;
        if (row.color) {
            EXPECT_EQ(f.hue, row.hue) << row.what;
        }
    }

    const struct {
        const char *what;
        int target, start, left, total;
        int strength, width;
    } blurs[] = {
        {"standing at 8", 8, 0, 0, 0, 800, 8},
        {"standing at 9", 9, 0, 0, 0, 900, 16},
        {"moving from 0 to 20, 0 of 4 frames left: held at 1,600", 20, 0, 0, 4, 1600, 16},
        {"moving from 12 to 4, 2 of 4 left", 4, 12, 2, 4, 800, 8},
        {"standing before the first frame: nothing", 5, 0, 5, 5, 0, 0},
        {"a negative target: nothing", -3, 0, 0, 0, 0, 0},
        {"a huge target is held at 1,600", INT32_MAX, 0, 0, 0, 1600, 16},
    };
    for (const auto &row : blurs) {
        ScreenEffectGroup g;
        g.blurTarget = row.target, g.blurStart = row.start;
        g.blurFramesLeft = row.left, g.blurFramesTotal = row.total;
        const ScreenEffectFrame f = ComputeScreenEffectFrame(g, 0);
        EXPECT_EQ(f.blurStrength, row.strength) << row.what;
        EXPECT_EQ(f.blurWidth, row.width) << row.what;
    }
}

class ScreenEffectsTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
        softImages_ = InitSoftImageSystem() == 0;
        savedSetup_ = GetGameStateSetup();
        GetGameStateSetup().screenWidth = 640;
        GetGameStateSetup().screenHeight = 480;
    }
    void TearDown() override {
        if (softImages_) TermSoftImageSystem();
        GetGameStateSetup() = savedSetup_;
        GfxTest::TearDown();
    }
    static uint32_t GraphPixel(int graph, int x, int y) { return PixelOf(GetGraphRecord(graph, 0)->source->image, x, y); }

    ScreenState screen;

private:
    bool softImages_ = false;
    GameStateSetup savedSetup_;
};

TEST_F(ScreenEffectsTest, ANewEffectStartsFromWhatIsShownAndMinusOneClearsAll) {
    EXPECT_EQ(screen.effectsActive, 0);
    screen.SetScreenEffect(1, 100, 40, 0, 10);
    EXPECT_EQ(screen.effectsActive, 1);
    EXPECT_TRUE(IsValidGraphHandle(screen.effectScreen));
    for (int i = 0; i < 5; ++i) screen.UpdateScreenState(1);
    // Half way from 0 to (100, 40, 0): the new colour starts at (50, 20, 0), now with absolute hue.
    screen.SetScreenEffect(2, -30, 0, 0, 4);
    EXPECT_EQ(screen.effectA.colorStart[0], 50);
    EXPECT_EQ(screen.effectA.colorStart[1], 20);
    EXPECT_EQ(screen.effectModes[0], 1);
    EXPECT_EQ(screen.effectA.colorFramesLeft, 4);
    // Group B's blur, group B's colour in relative hue; group A is left as it was.
    screen.SetScreenEffect(8, 6, 0, 0, 2);
    screen.SetScreenEffect(6, 10, 0, 0, 2);
    EXPECT_EQ(screen.effectB.blurTarget, 6);
    EXPECT_EQ(screen.effectModes[1], 0);
    EXPECT_EQ(screen.effectA.colorTarget[0], -30);
    screen.UpdateScreenState(1);
    screen.SetScreenEffect(8, 0, 0, 0, 0);
    EXPECT_EQ(screen.effectB.blurStart, 3);
    screen.SetScreenEffect(-1, 0, 0, 0, 0);
    EXPECT_EQ(screen.effectsActive, 0);
    EXPECT_EQ(screen.effectA.colorTarget[0], 0);
    EXPECT_EQ(screen.effectB.blurStart, 0);
    // A kind without a meaning still turns the effects on.
    screen.SetScreenEffect(4, 0, 0, 0, 0);
    EXPECT_EQ(screen.effectsActive, 1);
}

TEST_F(ScreenEffectsTest, PassesDrawThroughTheEffectScreen) {
    const uint32_t grey = PackScreenColor(200, 200, 200);
    // Without effects pass 0 keeps the back screen and the other passes do nothing.
    screen.DrawScreenEffects(0);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
    // A standing brightness of -255 on group B: the frame drawn into the effect screen comes back
    // black; group A (nothing set) leaves it.
    screen.SetScreenEffect(6, 0, 0, -255, 0);
    screen.DrawScreenEffects(0);
    EXPECT_EQ(GetDrawTargetHandle(), screen.effectScreen);
    ClearDrawTarget(nullptr);
    DrawBoxShape(0, 0, 640, 480, grey, 1);
    screen.DrawScreenEffects(1);
    EXPECT_EQ(GraphPixel(screen.effectScreen, 5, 5) & 0xFFFFFF, grey & 0xFFFFFF);
    ApplyBlendMode(1, 40);  // left over from the frame's last draws
    screen.DrawScreenEffects(2);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
    EXPECT_EQ(ScreenPixel(5, 5) & 0xFFFFFF, 0u);
    // Effects read from a save come without their screen: the next frame makes it.
    ScreenState loaded;
    loaded.effectsActive = 1;
    loaded.DrawScreenEffects(0);
    EXPECT_TRUE(IsValidGraphHandle(loaded.effectScreen));
    EXPECT_EQ(GetDrawTargetHandle(), loaded.effectScreen);
    // Once cleared, drawing goes to the back screen again.
    screen.SetScreenEffect(-1, 0, 0, 0, 0);
    screen.DrawScreenEffects(0);
    EXPECT_EQ(GetDrawTargetHandle(), SCREEN_BACK);
}

TEST_F(ScreenEffectsTest, CapturesAreTakenWhenMissingOrAskedForOncePerFrame) {
    DrawBoxShape(0, 0, 640, 480, PackScreenColor(10, 20, 30), 1);
    EXPECT_EQ(screen.CaptureScreenForPicture(1), 1);
    const int first = screen.captureGraphs[0];
    ASSERT_TRUE(IsValidGraphHandle(first));
    EXPECT_EQ(GraphPixel(first, 100, 100) & 0xFFFFFF, PackScreenColor(10, 20, 30) & 0xFFFFFF);
    EXPECT_EQ(screen.capturesThisFrame[0], 1);
    // Present and not asked for: nothing.
    EXPECT_EQ(screen.CaptureScreenForPicture(1), 0);
    // Asked for: taken once this frame, the old graph released; again after the frame's step.
    DrawBoxShape(0, 0, 640, 480, PackScreenColor(90, 0, 0), 1);
    screen.captureRefreshRequests[0] = 1;
    screen.capturesThisFrame[0] = 0;
    EXPECT_EQ(screen.CaptureScreenForPicture(1), 1);
    EXPECT_EQ(screen.captureRefreshRequests[0], 0);
    EXPECT_EQ(GraphPixel(screen.captureGraphs[0], 0, 0) & 0xFFFFFF, PackScreenColor(90, 0, 0) & 0xFFFFFF);
    screen.captureRefreshRequests[0] = 1;
    EXPECT_EQ(screen.CaptureScreenForPicture(1), 0);
    screen.UpdateScreenState(1);
    EXPECT_EQ(screen.CaptureScreenForPicture(1), 1);
    // The map screen is a kind of its own; a graph released elsewhere counts as missing.
    EXPECT_EQ(screen.captureGraphs[1], -1);
    EXPECT_EQ(screen.CaptureScreenForPicture(2), 1);
    ReleaseHandle(screen.captureGraphs[1]);
    EXPECT_EQ(screen.CaptureScreenForPicture(2), 1);
    // 99 remakes both graphs from their soft images and takes nothing.
    EXPECT_EQ(screen.CaptureScreenForPicture(99), 0);
    EXPECT_TRUE(IsValidGraphHandle(screen.captureGraphs[0]));
    EXPECT_EQ(GraphPixel(screen.captureGraphs[0], 0, 0) & 0xFFFFFF, PackScreenColor(90, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(screen.CaptureScreenForPicture(3), 0);
}

}  // namespace
