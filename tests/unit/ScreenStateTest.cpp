// The screen state: its defaults by screen and settings, the tone change and the flash step by
// step, their drawing on the software screen, and changes whose frames do not fit its fields.
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "unit/GameStateTestSupport.h"
#include "unit/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using gamestate::GameStateScope;

// Checks how ScreenState is built, stepped and drawn. The constructor takes its defaults from the
// global setup and settings, so those are written before each object is made.
// StartScreenToneChange and StartScreenFlash load counters and colours, UpdateScreenState moves
// them on, and ApplyScreenTone and DrawScreenFlash turn the current values into brightness, blend
// mode and pixels, which the drawing tests read back from the software screen.
TEST(ScreenState, DefaultsFollowTheScreenAndTheGameDataVersion) {
    GameStateScope scope;
    const GameSettings savedSettings = GetGameSettings();
    struct Row {
        const char *name;
        // The expected positions follow the tile size in relation to 32, not the screen width: 320
        // x 48 / 32 = 480 on the 800-wide screen, and 400 x 16 / 32 = 200 with tiles of 16. The
        // margin does not grow with larger tiles: it stays 14 at 48 and is 7 at 16.
        int tile, scale, width, height, version;
        int baseFont, ruby, pauseX, pauseY, textX, textY, margin;
    } rows[] = {
        {"640 x 480, tiles of 32", 32, 1, 640, 480, 10000, 22, 10, 320, 137, 150, 400, 14},
        {"800 x 600, tiles of 48", 48, 1, 800, 600, 10000, 28, 10, 480, 206, 225, 600, 14},
        {"320 x 240 at scale 2, tiles of 16", 16, 2, 640, 480, 10000, 12, 5, 160, 68, 75, 200, 7},
        {"game data before version 2.30", 32, 1, 640, 480, 229, 22, 10, 320, 137, 150, 400, -999},
    };
    for (const Row &r : rows) {
        GetGameStateSetup() = GameStateSetup{r.tile, r.scale, r.width, r.height, 0, false};
        // 229 is the last version that gets a margin of -999; the other rows use a version far
        // above the limit.
        GetGameSettings().int16s[kSettingInt16Version] = static_cast<int16_t>(r.version);
        const ScreenState s;
        EXPECT_EQ(s.baseFontSize, r.baseFont) << r.name;
        EXPECT_EQ(s.rubyFontSize, r.ruby) << r.name;
        EXPECT_EQ(s.pauseCursorX, r.pauseX) << r.name;
        EXPECT_EQ(s.pauseCursorY, r.pauseY) << r.name;
        EXPECT_EQ(s.keyboardTextX, r.textX) << r.name;
        EXPECT_EQ(s.keyboardTextY, r.textY) << r.name;
        EXPECT_EQ(s.choiceMarginX, r.margin) << r.name;
        EXPECT_EQ(s.choiceMarginY, r.margin) << r.name;
    }
    GetGameSettings() = savedSettings;
}

TEST(ScreenState, ConstructionTakesTheFrameSkipLevelInUse) {
    GameStateScope scope;
    // Levels outside 0 to 2 are held at the nearer end, so -3 acts as 0 and 7 as 2. Each level
    // halves the speed factor, from 1 to 0.5 to 0.25.
    for (int level : {-3, 0, 1, 2, 7}) {
        GetGameStateSetup().frameSkipLevel = level;
        const ScreenState s;
        const int expected = level < 0 ? 0 : level > 2 ? 2 : level;
        EXPECT_EQ(s.frameSkipLevel, expected) << level;
        EXPECT_EQ(s.GetFrameSpeedFactor(), expected == 0 ? 1.0f : expected == 1 ? 0.5f : 0.25f) << level;
    }
}

TEST(ScreenState, AToneChangeOfThirtyFramesReachesItsTargetAtTheThirtySecondUpdate) {
    GameStateScope scope;
    ScreenState s;
    s.StartScreenToneChange(-255, 0, 0, 30);
    // One more than the 30 frames asked for, because the first update still shows the starting
    // colour.
    EXPECT_EQ(s.toneFramesLeft, 31);
    EXPECT_EQ(s.toneFramesTotal, 31);
    // An update computes target + (start - target) x left / total with the count from before its
    // own step. In update 2 that is -255 + 255 x 30 / 31 = -255 + 246 = -9. Update 32 works with 0
    // left and reaches -255, and from there the count rests at -1.
    struct Row {
        int update, red, framesLeftAfter;
    } rows[] = {{1, 0, 30}, {2, -9, 29}, {3, -17, 28}, {16, -124, 15}, {31, -247, 0}, {32, -255, -1}, {33, -255, -1}};
    int done = 0;
    for (const Row &r : rows) {
        while (done < r.update) {
            s.UpdateScreenState(1);
            ++done;
        }
        EXPECT_EQ(s.toneCurrent[0], r.red) << "update " << r.update;
        EXPECT_EQ(s.toneCurrent[1], 0) << "update " << r.update;
        EXPECT_EQ(s.toneFramesLeft, r.framesLeftAfter) << "update " << r.update;
    }
}

TEST(ScreenState, ToneChangesOfNoFramesAndOfMoreFramesThanTheFieldsHold) {
    GameStateScope scope;
    ScreenState s;
    // A start away from the target, so that the jump to -100 in a single update can be seen.
    s.toneCurrent[0] = 40;
    // frames -1: a change over no frames (total 0) reaches its target at once, no division by 0.
    s.StartScreenToneChange(-100, 20, 255, -1);
    EXPECT_EQ(s.toneFramesTotal, 0);
    s.UpdateScreenState(1);
    EXPECT_EQ(s.toneCurrent[0], -100);
    EXPECT_EQ(s.toneCurrent[2], 255);
    EXPECT_EQ(s.toneFramesLeft, -1);

    // INT_MAX frames plus the extra one would not fit an int, so the limit has to be applied
    // without forming that sum in 32 bits.
    s.StartScreenToneChange(0, 0, 0, INT_MAX);
    EXPECT_EQ(s.toneFramesTotal, 32767);  // clamped, not wrapped to a negative count
    s.StartScreenToneChange(0, 0, 0, 40000);
    EXPECT_EQ(s.toneFramesLeft, 32767);
    s.UpdateScreenState(3);
    EXPECT_EQ(s.toneFramesLeft, 32764);

    // Flash components are stored with 255 added and then held at 32767: 40000 becomes 32767, -300
    // becomes -45 and 0 becomes 255.
    s.StartScreenFlash(40000, -300, 0, INT_MAX);
    EXPECT_EQ(s.flashFramesTotal, 32767);
    EXPECT_EQ(s.flashColor[0], 32767);
    EXPECT_EQ(s.flashColor[1], -45);
    EXPECT_EQ(s.flashColor[2], 255);
}

TEST(ScreenState, UpdateCountsEffectTimersDownAndClearsTheCaptureFlags) {
    GameStateScope scope;
    ScreenState s;
    s.effectsActive = 1;
    s.effectA.colorFramesLeft = 2;
    s.effectA.blurFramesLeft = 0;
    s.effectB.colorFramesLeft = -4;  // a value from a save: not below 0 afterwards
    // Taking one off INT_MIN would overflow, so a timer at or below 0 must become 0 without being
    // stepped.
    s.effectB.blurFramesLeft = INT_MIN;
    s.capturesThisFrame[0] = s.capturesThisFrame[1] = 1;
    s.UpdateScreenState(1);
    EXPECT_EQ(s.effectA.colorFramesLeft, 1);
    EXPECT_EQ(s.effectA.blurFramesLeft, 0);
    EXPECT_EQ(s.effectB.colorFramesLeft, 0);
    EXPECT_EQ(s.effectB.blurFramesLeft, 0);
    EXPECT_EQ(s.capturesThisFrame[0], 0);
    EXPECT_EQ(s.capturesThisFrame[1], 0);
}

class ScreenStateDrawing : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        gfxtest::GfxTest::SetUp();
        Start(640, 480, 32);
        // The tests add colours onto the screen and compare exact pixels, so they need a black
        // start.
        ClearDrawTarget(nullptr);
    }
    // A screen pixel, or a colour packed for the screen, without its alpha bits.
    static uint32_t Rgb(int x, int y) { return gfxtest::ScreenPixel(x, y) & 0xFFFFFFu; }
    static uint32_t Rgb(int r, int g, int b) { return PackScreenColor(r, g, b) & 0xFFFFFFu; }
    // The parameter of blend mode 1, or -1 in any other mode, which tells a box that was not drawn
    // from one drawn with alpha 0.
    static int BlendParameter() {
        int mode = 0, parameter = 0;
        QueryBlendMode(&mode, &parameter);
        return mode == 1 ? parameter : -1;
    }
    GameStateScope scope;
};

TEST_F(ScreenStateDrawing, AFlashOfTenFramesStartsWhiteAtAlpha255ThenFades) {
    ScreenState s;
    s.StartScreenFlash(0, 0, 0, 10);
    EXPECT_EQ(s.flashFramesLeft, 11);
    EXPECT_EQ(s.flashFramesTotal, 11);
    EXPECT_EQ(s.flashColor[0], 255);
    // The alpha is 255 x frames left / 11, rounded down: 10 gives 231 and 5 gives 115. The rows
    // must go downwards, since the loop can only count the frames down.
    struct Row {
        int framesLeft, alpha;  // -1: no box drawn
    } rows[] = {{11, 255}, {10, 231}, {5, 115}, {1, 23}, {0, -1}};
    for (const Row &r : rows) {
        while (s.flashFramesLeft > r.framesLeft) s.UpdateScreenState(1);
        ASSERT_EQ(s.flashFramesLeft, r.framesLeft);
        // Clears the mode left by the row before; without this the last row would read the old
        // alpha of 23 and not -1.
        ApplyBlendMode(0, 255);
        s.DrawScreenFlash();
        EXPECT_EQ(BlendParameter(), r.alpha) << "frames left " << r.framesLeft;
    }
    // The box of the first draw covered the screen in white.
    EXPECT_EQ(Rgb(320, 240), Rgb(255, 255, 255));
}

TEST_F(ScreenStateDrawing, NegativeToneComponentsDarkenThroughBrightnessPositiveOnesAddABox) {
    ScreenState s;
    s.toneCurrent[0] = -100;
    s.toneCurrent[1] = 50;
    s.toneCurrent[2] = 0;
    int bright[3] = {-1, -1, -1};
    // With the first argument false only the components below 0 matter: 255 - 100 = 155 for red,
    // while 50 and 0 leave full brightness.
    s.ApplyScreenTone(false, false, bright);
    EXPECT_EQ(bright[0], 155);
    EXPECT_EQ(bright[1], 255);
    EXPECT_EQ(bright[2], 255);

    // The adding pass counts the negative red as 0, so only the 50 of green reaches the black
    // screen.
    s.ApplyScreenTone(true, false);
    EXPECT_EQ(Rgb(10, 10), Rgb(0, 50, 0));  // added onto black
    s.ApplyScreenTone(false, true);

    // Every component above 0: the darkening pass leaves the brightness and the output alone.
    s.toneCurrent[0] = s.toneCurrent[1] = s.toneCurrent[2] = 300;
    // The -1 values cannot be a brightness, so finding one afterwards shows that the array was not
    // written.
    int untouched[3] = {-1, -1, -1};
    s.ApplyScreenTone(false, false, untouched);
    EXPECT_EQ(untouched[0], -1);
    ClearDrawTarget(nullptr);
    s.ApplyScreenTone(true, false);
    EXPECT_EQ(Rgb(600, 400), Rgb(255, 255, 255));  // clamped to 255
}

TEST_F(ScreenStateDrawing, AFlashWhoseTotalASaveLeftAtZeroDrawsWithoutDividingByZero) {
    ScreenState s;
    // Four frames left make the flash draw, and a total of 0 would be the divisor of its alpha.
    // Full alpha is expected in that case.
    s.flashFramesLeft = 4;
    s.flashFramesTotal = 0;
    s.DrawScreenFlash();
    EXPECT_EQ(BlendParameter(), 255);
}

}  // namespace
