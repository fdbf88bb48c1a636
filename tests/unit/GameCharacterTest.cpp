// The map character: graphic kinds, overlays, the timed shake, the step animation, the jump arc,
// placement on the map and the drawn position's approach to the grid position.
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace maptest;

namespace {

// The kind comes from the letters just before the extension: T gives 1, TX gives 2, $ gives -1,
// and other names, including the empty one, give 0. The case of ".png" does not matter, and text
// after it ("doorT.pngx") does not hide the suffix.
TEST(MapCharacter, ChipKindFollowsTheGraphicName) {
    MapScope scope;
    const struct {
        const char *name;
        int kind;
    } cases[] = {
        {"CharaChip/hero.png", 0}, {"CharaChip/doorT.png", 1},  {"CharaChip/doorT.pngx", 1},
        {"CharaChip/wideTX.png", 2}, {"CharaChip/wideTX.PNG", 2}, {"CharaChip/item$.PNG", -1},
        {"", 0},
    };
    for (const auto &c : cases) {
        Game_Character ch;
        ch.SetGraphic(c.name);
        EXPECT_EQ(ch.chipKind, c.kind) << c.name;
        EXPECT_EQ(ch.graphicName, c.name);
    }
}

TEST(MapCharacter, OverlayListKeepsNoTrailingEmptyNames) {
    MapScope scope;
    Game_Character c;
    // Clearing a slot that was never filled must not grow the list to five entries, yet it still
    // raises overlayChanged.
    c.SetOverlayGraphic("", 5);
    EXPECT_TRUE(c.overlayGraphics.empty());
    EXPECT_EQ(c.overlayChanged, 1);
    c.SetOverlayGraphic("b.png", 2);
    c.SetOverlayGraphic("c.png", 3);
    // Slots count from 1, so this clears index 2, the last entry, and the list shrinks to two.
    // Slot 1 stays as an empty name because "b.png" behind it needs its index.
    c.SetOverlayGraphic("", 3);
    EXPECT_EQ(c.overlayGraphics, (std::vector<std::string>{"", "b.png"}));
    c.SetOverlayGraphic("x.png", 9);  // slots beyond 5 are slot 5
    EXPECT_EQ(c.overlayGraphics.size(), 5u);
    EXPECT_EQ(c.overlayGraphics[4], "x.png");
}

TEST(MapCharacter, ShakeOfThreeSwingsLastsTwentyFourFrames) {
    MapScope scope;
    Game_Character c;
    c.StartShake(8, -4, 3, 4);
    // A triangle pulse of 8 frames per swing, on alternating sides, then rest.
    const int pulse[8] = {0, 2, 4, 6, 8, 6, 4, 2};
    for (int frame = 0; frame < 26; ++frame) {
        c.UpdateFrame();
        // Frame 10, for example, is in swing 1 at pulse[2] = 4, so x is -4 and y is 2. Frames 24
        // and 25 lie past the third swing and check that both offsets rest at 0.
        const int swing = frame / 8;
        const int sign = swing == 1 ? -1 : 1;
        const int expected = swing < 3 ? sign * pulse[frame % 8] : 0;
        EXPECT_EQ(c.offsetX, expected) << "frame " << frame;
        EXPECT_EQ(c.offsetY, -expected / 2) << "frame " << frame;
    }
}

TEST(MapCharacter, EndlessShakeNeverRunsDown) {
    MapScope scope;
    Game_Character c;
    c.StartShake(4, 0, kEndlessShakeSwings, 1);
    for (int frame = 0; frame < 1000; ++frame) c.UpdateFrame();
    // One swing may be counted off, but a count that kept falling over the 1000 updates would fail
    // here.
    EXPECT_GE(c.shakeSwings, kEndlessShakeSwings - 1);
}

TEST(MapCharacter, ToAndFroPatternsRunAroundTheBase) {
    const struct {
        int patterns;
        std::vector<int> expected;
    } cases[] = {
        {3, {2, 1, 0, 1, 2, 1, 0, 1}},
        {5, {3, 4, 3, 2, 1, 0, 1, 2}},
    };
    for (const auto &k : cases) {
        MapScope scope;
        // Byte 7 sets the number of patterns and is written before the character is constructed,
        // so that its standing pattern fits the count: 1 of 3, or 2 of 5.
        GetGameSettings().bytes[7] = static_cast<int8_t>(k.patterns);
        Game_Character c;
        ASSERT_EQ(c.pattern, c.standingPattern);
        c.animationSpeed = 0;  // a new pattern every update
        c.stepInPlace = 1;
        std::vector<int> seen;
        // Three patterns repeat after four updates and five after eight, so eight updates show two
        // full rounds or one, each ending back on the base.
        for (size_t i = 0; i < k.expected.size(); ++i) {
            c.UpdateFrame();
            seen.push_back(c.pattern);
        }
        EXPECT_EQ(seen, k.expected) << k.patterns << " patterns";
    }
}

TEST(MapCharacter, FivePatternGraphicsHalveTheAnimationIntervalsOnce) {
    MapScope scope;
    GetGameSettings().bytes[7] = 5;
    Game_Character c;
    c.UpdateFrame();
    const int expected[kCharacterSpeedLevels] = {0, 3, 5, 8, 12, 40, 63};
    for (int i = 0; i < kCharacterSpeedLevels; ++i) EXPECT_EQ(AnimationInterval(i), expected[i]) << i;
    // The intervals are shared by all characters, so a later update must not halve them again:
    // level 1 would drop from 3 to 1.
    c.UpdateFrame();
    EXPECT_EQ(AnimationInterval(1), 3);
    EXPECT_EQ(AnimationInterval(-5), 0);  // levels outside the table take the nearest entry
    EXPECT_EQ(AnimationInterval(99), 63);
}

TEST(MapCharacter, JumpArcRisesTwentyOnePixelsAtTheTop) {
    MapScope scope;
    Game_Character c;
    c.jumpPeak = 6;
    c.jumpCount = 0;
    const int ground = c.GetScreenY(false);
    c.jumpCount = 6;
    EXPECT_EQ(ground - c.GetScreenY(false), 21);  // 3 * 36 / 5, truncated

    // A jump in place at speed 3 lasts 12 ticks; its arc is at its top at the sixth.
    c = Game_Character();
    c.Jump(0, 0);
    EXPECT_EQ(c.jumpCount, 12);
    // Screen y grows downwards, so the highest point is the smallest value. The ground height
    // measured above still holds because both characters stand at the default position.
    int highest = ground, ticks = 0;
    while (c.IsJumping()) {
        c.UpdateFrame();
        ++ticks;
        highest = std::min(highest, c.GetScreenY(false));
        if (ticks == 6) {
            EXPECT_EQ(c.jumpCount, c.jumpPeak);
        }
    }
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(ground - highest, 21);
    EXPECT_EQ(c.GetScreenY(false), ground);
}

TEST(MapCharacter, PlaceAtPutsTheCharacterInsideTheMap) {
    const struct {
        int px, py, halfTiles;
        bool looping;
        int x, y;
        bool reported;
    } cases[] = {
        {5, 5, 0, false, 10, 10, false},  {7, 3, 1, false, 7, 3, false},    {12, 3, 0, false, 18, 6, true},
        {25, 4, 1, false, 18, 4, true},    {-2, -1, 0, false, 0, 0, false},  {-1, -3, 0, true, 18, 14, false},
        {-1, 0, 1, true, 19, 0, false},
    };
    // With halfTiles 0 the position is in whole tiles and is doubled: 12 becomes 24, beyond the 20
    // half tiles of the map, and is pulled back to 18, the start of the last tile. Without
    // looping, negative positions become 0 with no report. On a looping map they wrap: -3 becomes
    // -6, then 14.
    for (const auto &k : cases) {
        MapScope scope;
        scope.Load(MakeMap(10, 10), k.looping ? 3 : 0);
        Game_Character c;
        // These start non-zero so that the checks below can show the placement resets them.
        c.pixelOffsetX = 3;
        c.directionBeforeLock = 4;
        c.PlaceAt(k.px, k.py, k.halfTiles);
        EXPECT_EQ(c.x, k.x) << k.px << "," << k.py;
        EXPECT_EQ(c.y, k.y) << k.px << "," << k.py;
        EXPECT_EQ(c.fineX, 64 * k.x);
        EXPECT_EQ(c.fineY, 64 * k.y);
        EXPECT_EQ(c.pixelOffsetX, 0);
        EXPECT_EQ(c.directionBeforeLock, 0);
        EXPECT_EQ(scope.interp.data.reports.size(), k.reported ? 1u : 0u) << k.px << "," << k.py;
    }
}

TEST(MapCharacter, PlaceAtOutsideReportsTheMapsLastTile) {
    MapScope scope;
    scope.Load(MakeMap(10, 8));
    Game_Character c;
    c.id = 4;
    // Column 10 is the first one outside a map 10 tiles wide, while row 2 is valid, so one bad
    // axis is enough for a report.
    c.PlaceAt(10, 2, 0);
    ASSERT_EQ(scope.interp.data.reports.size(), 1u);
    EXPECT_EQ(scope.interp.data.reports[0].line1, "エラー：キャラクター4をマップ外[X10 Y2](Map1)に場所移動させようとしました");
    EXPECT_EQ(scope.interp.data.reports[0].line2, "強制的にマップ内におさめます、このマップ最大位置は[9,7]です");
}

TEST(MapCharacter, DrawnPositionFollowsTheGridAtItsSpeed) {
    MapScope scope;
    scope.Load(MakeMap(10, 10));
    Game_Character c;
    // The grid position jumps to the target at once; only fineX catches up over the following
    // updates.
    c.StepRight(true);
    ASSERT_EQ(c.x, 1);
    // Speed 3 takes 8 quarter pixels a tick until the 64 of a half tile are covered.
    std::vector<int> fine;
    // Eight updates cover the distance, and the ninth shows that the drawn position stops there
    // without overshooting.
    for (int i = 0; i < 9; ++i) {
        c.UpdateFrame();
        fine.push_back(c.fineX);
    }
    EXPECT_EQ(fine, (std::vector<int>{8, 16, 24, 32, 40, 48, 56, 64, 64}));
    EXPECT_FALSE(c.CheckMoving());

    // Diagonally at 50 % each axis takes half the step until one arrives.
    GetScreenState().diagonalCorrections[0] = GetScreenState().diagonalCorrections[1] = 50;
    // Half of 8 is 4 per axis, so x goes from 64 to 68 and y from 0 to 4.
    c.StepDownRight(true);
    c.UpdateFrame();
    EXPECT_EQ(c.fineX, 68);
    EXPECT_EQ(c.fineY, 4);
}

TEST(MapCharacter, OpacityChangeStartsFromTheValueShown) {
    MapScope scope;
    Game_Character c;
    c.StartOpacityChange(-100, 10);
    // Half of the ten frames brings the change to -50, which is where the next one has to begin,
    // not at the old target of -100.
    for (int i = 0; i < 5; ++i) c.UpdateFrame();
    c.StartOpacityChange(0, 4);
    EXPECT_EQ(c.opacityStart, -50);
    EXPECT_EQ(c.opacityRemaining, 4);
}

TEST(MapCharacter, ScreenPositionWrapsOnALoopingMap) {
    MapScope scope;
    scope.Load(MakeMap(30, 30), 3);
    Game_Character c;
    c.PlaceAt(29, 0, 0);  // the last column
    // The display position is in quarter pixels, hence the factor 4 on the 32 pixels of a tile.
    GetMapState().displayX = 4 * 32 * 2;  // two tiles into the map
    // Past the right edge of the screen it is drawn left of the origin, one map width back.
    EXPECT_EQ(c.GetScreenX(true), 29 * 32 - 64 + 16 - 30 * 32);
    c.PlaceAt(0, 0, 0);
    GetMapState().displayX = 4 * 32 * 29;
    // Here the view starts at the last column, so column 0 is drawn one map width further right,
    // at 48. Passing false leaves out the wrap and gives -912.
    EXPECT_EQ(c.GetScreenX(true), 16 - 29 * 32 + 30 * 32);
    EXPECT_EQ(c.GetScreenX(false), 16 - 29 * 32);
}

}  // namespace
