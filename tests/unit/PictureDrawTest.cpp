// Drawing pictures over the software renderer: the colour offsets of the effects in double
// precision, the anchor rounding, what is skipped as off screen or invisible, the turn test, the
// colour passes on screen and the erase's fade.
#include "unit/GfxTestUtil.h"

#include "data/GameStateSetup.h"
#include "scene/Picture.h"

#include <vector>

using namespace gfxtest;

namespace {

// Colours are packed as red x 65536 + green x 256 + blue, so 6579300 is (100, 100, 100), which
// leaves the offsets at 0. The other results lie one short of a round value: tone 150 gives 254
// instead of 255 and a full flash of 200 gives 509 instead of 510, so a change in the arithmetic's
// order or rounding shows up here.
TEST(PictureColorOffsets, KeepTheDoublePrecisionResults) {
    const struct {
        const char *what;
        int32_t flashColor, flashFrames, flashLeft, tone, pulseColor, pulseFrames, pulseLeft;
        int32_t red;
    } rows[] = {
        {"neutral", 0, 0, 0, 6579300, 0, 0, 0, 0},
        {"flash (200, 100, 100), all 10 frames left", 200 * 65536 + 100 * 256 + 100, 10, 10, 6579300, 0, 0, 0, 509},
        {"flash half way", 200 * 65536 + 100 * 256 + 100, 10, 5, 6579300, 0, 0, 0, 254},
        {"tone (150, 100, 100)", 0, 0, 0, 150 * 65536 + 100 * 256 + 100, 0, 0, 0, 254},
        {"tone (0, 100, 100)", 0, 0, 0, 100 * 256 + 100, 0, 0, 0, -509},
        {"pulse at its peak", 0, 0, 0, 6579300, 200 * 65536 + 100 * 256 + 100, 10, 5, 254},
        {"a one-frame pulse", 0, 0, 0, 6579300, 200 * 65536 + 100 * 256 + 100, 1, 1, 254},
    };
    for (const auto &row : rows) {
        Picture p;
        p.FlashColor = row.flashColor, p.FlashFrames = row.flashFrames, p.FlashLeft = row.flashLeft;
        p.TargetTone = row.tone;
        p.PulseColor = row.pulseColor, p.PulseFrames = row.pulseFrames, p.PulseLeft = row.pulseLeft;
        int32_t e[3];
        PictureColorOffsets(p, e);
        EXPECT_EQ(e[0], row.red) << row.what;
        // Green is 100 in each flash, tone and pulse that is active, so its offset has to stay 0
        // whatever red does.
        EXPECT_EQ(e[1], 0) << row.what;
    }
}

class PictureDrawTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
    }
    void TearDown() override {
        // Shown hands out pictures that refer to these graphs by handle, so they are released
        // here, while the base fixture is still up.
        for (int graph : graphs_) ReleaseHandle(graph);
        GfxTest::TearDown();
    }
    // A shown picture of one width x height piece filled with `fill`.
    Picture Shown(int width, int height, uint32_t fill) {
        const int graph = MakeGraph(width, height, fill);
        graphs_.push_back(graph);
        Picture p;
        p.Number = 1;
        p.ImageHandle = graph;
        p.PieceHandles = {graph};
        p.PieceWidth = p.PreviousPieceWidth = width;
        p.PieceHeight = p.PreviousPieceHeight = height;
        p.NotReady = 0;
        p.FramesLeft = -1;
        p.TargetOpacity = p.StartOpacity = 255;
        return p;
    }

private:
    std::vector<int> graphs_;
};

TEST_F(PictureDrawTest, GeometryAndVisibility) {
    const struct {
        const char *what;
        double x, y;
        int32_t anchor, angle, opacity, pattern;
        // A 3 x 3 picture at x = -4 ends at -1 and is skipped, while one at -3 ends at 0 and is
        // drawn. Upwards the limit lies further out: a bottom edge at -10 is still drawn, one at
        // -11 is not.
        bool drawn;
        // The position is expected for skipped rows too. The centred row gives 0 - 1.5, rounded
        // down to -2.
        double left, top;
    } rows[] = {
        {"centre anchor rounds down", 0, 0, 1, 0, 255, 1, true, -2, -2},
        {"right edge at -1", -4, 0, 0, 0, 255, 1, false, -4, 0},
        {"right edge at 0", -3, 0, 0, 0, 255, 1, true, -3, 0},
        {"bottom edge at -10", 0, -13, 0, 0, 255, 1, true, 0, -13},
        {"bottom edge at -11", 0, -14, 0, 0, 255, 1, false, 0, -14},
        {"beyond the right side", 641, 0, 0, 0, 255, 1, false, 641, 0},
        {"opacity 0", 10, 10, 0, 0, 0, 1, false, 10, 10},
        {"pattern 2 of 1", 10, 10, 0, 0, 255, 2, false, 10, 10},
        {"a full turn is unturned", 10, 10, 0, 3600, 255, 1, true, 10, 10},
        {"a half turn", 10, 10, 0, 1800, 255, 1, true, 10, 10},
    };
    for (const auto &row : rows) {
        Picture p = Shown(3, 3, 0xFFFFFF);
        p.TargetX = p.StartX = row.x;
        p.TargetY = p.StartY = row.y;
        p.Anchor = p.StartAnchor = uint16_t(row.anchor);
        // Angles count tenths of a degree, so 3600 is one full turn.
        p.TargetAngle = p.StartAngle = row.angle;
        p.TargetOpacity = p.StartOpacity = row.opacity;
        p.Pattern = row.pattern;
        DrawPicture(p, false);
        EXPECT_EQ(p.DrawnLeft, row.left) << row.what;
        EXPECT_EQ(p.DrawnTop, row.top) << row.what;
        EXPECT_EQ(p.DrawnOpacity, -1) << row.what;  // nothing drawn with drawing off
        DrawPicture(p, true);
        EXPECT_EQ(p.DrawnOpacity, row.drawn ? row.opacity : -1) << row.what;
    }
}

TEST_F(PictureDrawTest, ColourOffsetsDarkenInOnePassAndBrightenInTwo) {
    const struct {
        int32_t color[3];
        // 0x64 is 100, so the brightened red is 100 + 39 = 139, or 0x8B.
        uint32_t pixel;
    } rows[] = {
        {{0, 0, 0}, 0x646464},
        {{-255, 0, 0}, 0x006464},
        {{100, 0, 0}, 0x8B6464},  // about 100 x 100 / 255 added to red in the second pass
    };
    for (const auto &row : rows) {
        ClearDrawTarget(nullptr);
        Picture p = Shown(8, 8, 0x646464);
        p.TargetX = p.StartX = 20;
        p.TargetY = p.StartY = 20;
        for (int c = 0; c < 3; ++c) p.TargetColor[c] = p.StartColor[c] = row.color[c];
        DrawPicture(p, true);
        EXPECT_EQ(ScreenPixel(22, 22) & 0xFFFFFF, row.pixel) << row.color[0];
        // The picture covers 20 to 27 in both directions, so this pixel must still show the
        // cleared screen.
        EXPECT_EQ(ScreenPixel(30, 30) & 0xFFFFFF, 0u);
    }
}

TEST_F(PictureDrawTest, AnEraseFadesFromTheTargetOpacityAndStopsMoving) {
    Picture p = Shown(4, 4, 0xFFFFFF);
    // Half of the frames are left, so an ordinary move would stand at x = 50 with opacity 125. The
    // erase takes the target x of 100 at once and fades from the target opacity: 200 x 5 / 10 =
    // 100.
    p.TargetX = 100, p.StartX = 0;
    p.TargetOpacity = 200, p.StartOpacity = 50;
    p.Erasing = 1;
    p.FramesLeft = 5, p.MoveFrames = 10;
    DrawPicture(p, true);
    EXPECT_EQ(p.DrawnOpacity, 100);
    // The draw stores the target as the new start, so the picture itself changes and not just what
    // is drawn.
    EXPECT_EQ(p.StartX, 100.0);
    EXPECT_EQ(p.DrawnLeft, 100.0);
}

}  // namespace
