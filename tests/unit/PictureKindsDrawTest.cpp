// Drawing the picture kinds beside anchored images, each media call recorded: a window from its
// skin's nine pieces (stretched and tiled, mirrored rectangles put right), the shapes and the
// gradient's stripes, an image placed by its four corners (turned and zoomed about their centre),
// and a text placed by its origin and drawn through the text renderer's link; the mouse-over test
// on the geometry each kind leaves. One shape is drawn on the software renderer to see the recorded
// calls land on screen.
#include "unit/GfxTestUtil.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "scene/MapState.h"
#include "scene/Picture.h"
#include "scene/PictureDrawCalls.h"
#include "scene/PictureLinks.h"
#include "scene/PictureTextDrawing.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace gfxtest;

namespace {

// The media calls in the order they were made, one line of text each. SetUp empties the list, and
// tests that draw several rows empty it again before each draw, because the comparisons cover the
// whole list.
std::vector<std::string> g_calls;

// Declared apart from its definition because GCC does not accept an attribute after the parameter
// list of a definition. The attribute lets the compiler check the arguments against the format
// string.
void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_calls.emplace_back(line);
}

// Replaces the drawing calls with ones that only write down their arguments and return 0 through
// the comma operator. The letter at the front tells the calls apart: S, F and Q for the stretched
// and four-cornered ones, T for the tiled one. The final argument of the image calls and the
// colours of lines, ovals and triangles are left out, so no expectation here covers them.
PictureDrawCalls RecordingCalls() {
    PictureDrawCalls c;
    c.blitStretched = [](int x1, int y1, int x2, int y2, int g, int) { return Record("S %d %d %d %d #%d", x1, y1, x2, y2, g), 0; };
    // %g in the float variants prints whole coordinates without decimals, so the expected strings
    // read as plain pixels.
    c.blitStretchedF = [](float x1, float y1, float x2, float y2, int g, int) {
        return Record("F %g %g %g %g #%d", x1, y1, x2, y2, g), 0;
    };
    c.blitQuadF = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int g, int) {
        return Record("Q %g %g  %g %g  %g %g  %g %g #%d", x1, y1, x2, y2, x3, y3, x4, y4, g), 0;
    };
    c.blitTiled = [](int x1, int y1, int x2, int y2, int ox, int oy, double scale, double angle, int g, int) {
        return Record("T %d %d %d %d at %d %d x%g a%.2f #%d", x1, y1, x2, y2, ox, oy, scale, angle, g), 0;
    };
    c.drawBox = [](int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
        return Record("box %d %d %d %d %06X %d", x1, y1, x2, y2, colour & 0xFFFFFF, fill), 0;
    };
    c.drawLine = [](int x1, int y1, int x2, int y2, uint32_t, int thickness) {
        return Record("line %d %d %d %d %d", x1, y1, x2, y2, thickness), 0;
    };
    c.drawOval = [](int cx, int cy, int rx, int ry, uint32_t, int fill, int thickness) {
        return Record("oval %d %d %d %d %d %d", cx, cy, rx, ry, fill, thickness), 0;
    };
    c.drawTriangle = [](int x1, int y1, int x2, int y2, int x3, int y3, uint32_t, int fill) {
        return Record("tri %d %d %d %d %d %d %d", x1, y1, x2, y2, x3, y3, fill), 0;
    };
    // A fixed red, green, blue layout keeps the expected box colours independent of the screen's
    // own pixel format.
    c.packColor = [](int r, int g, int b) { return uint32_t(r << 16 | g << 8 | b); };
    return c;
}

class PictureKindsDrawTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
        // The call table, the links and the setup are shared by the whole program, so they are
        // saved before the recording table goes in and TearDown puts them back.
        saved_ = GetPictureDrawCalls();
        savedLinks_ = GetPictureLinks();
        savedSetup_ = GetGameStateSetup();
        GetPictureDrawCalls() = RecordingCalls();
        g_calls.clear();
    }
    void TearDown() override {
        GetPictureDrawCalls() = saved_;
        GetPictureLinks() = savedLinks_;
        GetGameStateSetup() = savedSetup_;
        // The scroll position is not saved but set to 0, so a test may leave displayX changed.
        GetMapState().displayX = GetMapState().displayY = 0;
        GfxTest::TearDown();
    }
    // Start and target are equal and no frames are left, so the picture stands still at (x, y) at
    // full opacity.
    static Picture Ready(double x, double y) {
        Picture p;
        p.Number = 1;
        p.NotReady = 0;
        p.FramesLeft = -1;
        p.TargetOpacity = p.StartOpacity = 255;
        p.TargetX = p.StartX = x;
        p.TargetY = p.StartY = y;
        return p;
    }
    // A window of w x h pixels with a skin of 8 x 6 pieces numbered 100..108.
    static Picture Window(double x, double y, int w, int h) {
        Picture p = Ready(x, y);
        p.IsWindow = 1;
        // For a window these two fields hold its size in pixels, while the piece size is that of
        // one skin piece.
        p.SplitX = w, p.SplitY = h;
        p.PieceWidth = p.PreviousPieceWidth = 8;
        p.PieceHeight = p.PreviousPieceHeight = 6;
        // The handles are mere numbers that the recorded calls print; no graphs stand behind them.
        // They run row by row: 100 is the top left corner, 104 the centre and 108 the bottom right
        // corner.
        for (int i = 0; i < 9; ++i) p.PieceHandles.push_back(100 + i);
        return p;
    }
    // A shape takes its size from the same fields as a window but has no pieces. `fill` chooses
    // between filled and outlined, except for a line, where it is the thickness.
    static Picture Shape(int kind, int param, int fill, double x, double y, int w, int h) {
        Picture p = Window(x, y, w, h);
        p.PieceHandles.clear();
        p.ShapeKind = kind, p.ShapeParam = param, p.ShapeFill = fill;
        return p;
    }

private:
    PictureDrawCalls saved_;
    PictureLinks savedLinks_;
    GameStateSetup savedSetup_;
};

using Calls = std::vector<std::string>;

TEST_F(PictureKindsDrawTest, WindowsDrawTheirSkinsNinePieces) {
    // The order is part of the expectation: the four corners, then left, right, top, centre and
    // bottom. For 100 x 50 at (10, 20) the corners keep their 8 x 6 size, so the right column
    // starts at 110 - 8 = 102 and the bottom row at 70 - 6 = 64, and the other pieces fill what
    // lies between.
    const Calls stretched = {
        "F 10 20 18 26 #100", "F 102 20 110 26 #102", "F 10 64 18 70 #106", "F 102 64 110 70 #108",
        "F 10 26 18 64 #103", "F 102 26 110 64 #105", "F 18 20 102 26 #101", "F 18 26 102 64 #104",
        "F 18 64 102 70 #107",
    };
    const struct {
        const char *what;
        int anchor;
        // With both zooms at -100 the window runs from 10 to -90 and from 20 to -30. The edges are
        // swapped back into order, so the pieces keep their usual places instead of being
        // mirrored.
        double zoomX, zoomY;
        // The scale multiplies the coordinates of the calls but not the Drawn fields, which stay
        // in game pixels: at scale 2 the left edge is drawn at 20 while DrawnLeft remains 10.
        int scale;
        bool tiled;
        int32_t angle;
        Calls calls;
        double drawnLeft, drawnTop, drawnRight, drawnBottom;
    } rows[] = {
        {"stretched", 0, 100, 100, 1, false, 0, stretched, 10, 20, 110, 70},
        {"placed by its centre on its own size", 1, 100, 100, 1, false, 0,
         {"F -40 -5 -32 1 #100", "F 52 -5 60 1 #102", "F -40 39 -32 45 #106", "F 52 39 60 45 #108",
          "F -40 1 -32 39 #103", "F 52 1 60 39 #105", "F -32 -5 52 1 #101", "F -32 1 52 39 #104",
          "F -32 39 52 45 #107"},
         -40, -5, 60, 45},
        {"mirrored by negative zooms, put right", 0, -100, -100, 1, false, 0,
         {"F -90 -30 -82 -24 #100", "F 2 -30 10 -24 #102", "F -90 14 -82 20 #106", "F 2 14 10 20 #108",
          "F -90 -24 -82 14 #103", "F 2 -24 10 14 #105", "F -82 -30 2 -24 #101", "F -82 -24 2 14 #104",
          "F -82 14 2 20 #107"},
         -90, -30, 10, 20},
        {"scale 2 doubles the pieces", 0, 100, 100, 2, false, 0,
         {"F 20 40 36 52 #100", "F 204 40 220 52 #102", "F 20 128 36 140 #106", "F 204 128 220 140 #108",
          "F 20 52 36 128 #103", "F 204 52 220 128 #105", "F 36 40 204 52 #101", "F 36 52 204 128 #104",
          "F 36 128 204 140 #107"},
         10, 20, 110, 70},
        // Vertical phase ((70 - 6 - 20) mod 12) / 2 = 4, horizontal ((110 - 8 - 10) mod 16) / 2 = 6.
        {"tiled edges centred, the centre turned", 0, 100, 100, 1, true, 900,
         {"F 10 20 18 26 #100", "F 102 20 110 26 #102", "F 10 64 18 70 #106", "F 102 64 110 70 #108",
          "T 10 26 18 64 at 0 4 x1 a0.00 #103", "T 102 26 110 64 at 0 4 x1 a0.00 #105",
          "T 18 20 102 26 at 6 0 x1 a0.00 #101", "T 18 26 102 64 at 6 4 x1 a1.57 #104",
          "T 18 64 102 70 at 6 0 x1 a0.00 #107"},
         10, 20, 110, 70},
    };
    for (const auto &row : rows) {
        GetGameStateSetup().scale = row.scale;
        Picture p = Window(10, 20, 100, 50);
        p.Anchor = p.StartAnchor = uint16_t(row.anchor);
        p.TargetZoomX = p.StartZoomX = row.zoomX;
        p.TargetZoomY = p.StartZoomY = row.zoomY;
        p.TileWindowEdges = row.tiled ? 1 : 0;
        // The angle reaches only the centre piece, and only as the tiled call's angle in radians:
        // 900 tenths of a degree become 1.57.
        p.TargetAngle = p.StartAngle = row.angle;
        g_calls.clear();
        DrawPicture(p, true);
        EXPECT_EQ(g_calls, row.calls) << row.what;
        EXPECT_EQ(p.DrawnLeft, row.drawnLeft) << row.what;
        EXPECT_EQ(p.DrawnTop, row.drawnTop) << row.what;
        EXPECT_EQ(p.DrawnRight, row.drawnRight) << row.what;
        EXPECT_EQ(p.DrawnBottom, row.drawnBottom) << row.what;
    }
}

TEST_F(PictureKindsDrawTest, ASkinWithoutNinePiecesOrOfNoSizeIsSafe) {
    Picture few = Window(10, 20, 100, 50);
    few.PieceHandles.resize(1);
    DrawPicture(few, true);
    EXPECT_TRUE(g_calls.empty());
    // Nothing was drawn, yet the opacity is noted as for a drawn picture, so DrawnOpacity does not
    // prove that a window's pieces were there.
    EXPECT_EQ(few.DrawnOpacity, 255);

    Picture empty = Window(10, 20, 100, 50);
    // The tiling phase is a remainder by twice the piece size, which is 0 here, so the phase has
    // to come out as 0 without that division.
    empty.PieceWidth = empty.PieceHeight = 0;
    empty.TileWindowEdges = 1;
    DrawPicture(empty, true);
    ASSERT_EQ(g_calls.size(), 9u);
    // Entry 7 is the centre piece. With corners of no size it covers the whole window.
    EXPECT_EQ(g_calls[7], "T 10 20 110 70 at 0 0 x1 a0.00 #104");
}

TEST_F(PictureKindsDrawTest, ShapesKeepTheirCornersAndDrawInWhite) {
    const struct {
        const char *what;
        // `param` is the direction of a triangle, 1 to 4, and any other value draws nothing, as
        // does an unknown kind. The square, line and circle rows pass -1.
        int kind, param, fill;
        double zoomX;
        // Mirroring treats the kinds differently. With zoom -100 the line still starts at (10, 20)
        // and ends at x = 10 - 40 = -30, while the circle gets the centre (10 - 30) / 2 = -10 and
        // keeps its positive radius of 20.
        Calls calls;
    } rows[] = {
        {"square", 0, -1, 1, 100, {"box 10 20 50 40 FFFFFF 1"}},
        {"square outline", 0, -1, 0, 100, {"box 10 20 50 40 FFFFFF 0"}},
        {"line of thickness 3", 1, -1, 3, 100, {"line 10 20 50 40 3"}},
        {"mirrored line keeps its direction", 1, -1, 1, -100, {"line 10 20 -30 40 1"}},
        {"circle", 2, -1, 1, 100, {"oval 30 30 20 10 1 1"}},
        {"mirrored circle", 2, -1, 0, -100, {"oval -10 30 20 10 0 1"}},
        {"triangle down", 3, 1, 1, 100, {"tri 10 20 50 20 30 40 1"}},
        {"triangle left", 3, 2, 1, 100, {"tri 50 20 50 40 10 30 1"}},
        {"triangle right", 3, 3, 1, 100, {"tri 10 20 10 40 50 30 1"}},
        {"triangle up", 3, 4, 0, 100, {"tri 10 40 50 40 30 20 0"}},
        {"no such triangle", 3, 5, 1, 100, {}},
        {"no such shape", 9, 0, 1, 100, {}},
    };
    for (const auto &row : rows) {
        Picture p = Shape(row.kind, row.param, row.fill, 10, 20, 40, 20);
        p.TargetZoomX = p.StartZoomX = row.zoomX;
        g_calls.clear();
        DrawPicture(p, true);
        EXPECT_EQ(g_calls, row.calls) << row.what;
    }
}

TEST_F(PictureKindsDrawTest, GradientsStepInStripesOfAScreenPixelScale) {
    const struct {
        const char *what;
        // `param` holds two colours of three decimal digits each, red, green and blue from 0 to 9,
        // where 9 stands for 255: 999000 runs from white to black. Kind 4 steps from left to right
        // and kind 5 from top to bottom.
        int kind, param, width, height, scale;
        // There is one stripe per game pixel and a last one in the second colour that is cut off
        // at the edge, hence 11 boxes for a width of 10. The change of colour is truncated before
        // it is applied: halfway from red to blue it is 127, giving red 255 - 127 = 128 and blue
        // 127.
        Calls calls;
    } rows[] = {
        {"10 stripes from white to black", 4, 999000, 10, 4, 1,
         {"box 0 0 1 4 FFFFFF 1", "box 1 0 2 4 E6E6E6 1", "box 2 0 3 4 CCCCCC 1", "box 3 0 4 4 B3B3B3 1",
          "box 4 0 5 4 999999 1", "box 5 0 6 4 808080 1", "box 6 0 7 4 666666 1", "box 7 0 8 4 4D4D4D 1",
          "box 8 0 9 4 333333 1", "box 9 0 10 4 1A1A1A 1", "box 10 0 10 4 000000 1"}},
        {"narrower than a pixel: only the second colour", 4, 999000, 0, 4, 1, {"box 0 0 0 4 000000 1"}},
        // 2 x 2 game pixels at scale 2 are 4 x 4 screen pixels: 2 stripes of 2, from (9, 0, 0) to (0, 0, 9).
        {"vertical, red to blue, at scale 2", 5, 900009, 2, 2, 2,
         {"box 0 0 4 2 FF0000 1", "box 0 2 4 4 80007F 1", "box 0 4 4 4 0000FF 1"}},
    };
    for (const auto &row : rows) {
        GetGameStateSetup().scale = row.scale;
        Picture p = Shape(row.kind, row.param, 1, 0, 0, row.width, row.height);
        g_calls.clear();
        DrawPicture(p, true);
        EXPECT_EQ(g_calls, row.calls) << row.what;
    }
}

TEST_F(PictureKindsDrawTest, AHugeGradientDrawsOnlyTheStripesOnScreen) {
    // Two million one-pixel stripes would take as many calls. The bounds below allow the 640
    // columns of the screen plus a small margin.
    Picture p = Shape(4, 999000, 1, -1000000, 0, 2000000, 10);
    DrawPicture(p, true);
    EXPECT_LT(g_calls.size(), 700u);
    EXPECT_GT(g_calls.size(), 640u);
}

TEST_F(PictureKindsDrawTest, CornerPlacedImagesTurnAndZoomAboutTheirCentre) {
    const struct {
        const char *what;
        int32_t angle;
        double zoom;
        int extraZoom, offsetX, scale;
        bool followsMap;
        // The corners are stored as top left, top right, bottom left, bottom right, but the call
        // goes round the outline, so the last two change places: 1, 2, 4, 3.
        const char *quad;
        // The fourth corner as the picture keeps it, in game pixels: at scale 2 the call gets
        // (100, 120) and the picture (50, 60).
        double corner4X, corner4Y;
    } rows[] = {
        {"as placed", 0, 100, 100, 0, 1, false, "Q 10 20  50 20  50 60  10 60 #7", 50, 60},
        // The turned corners are truncated: cos of the quarter turn is 4.5e-11, not 0.
        {"a quarter turn about the centre (30, 40)", 900, 100, 100, 0, 1, false, "Q 49 19  50 59  10 60  9 20 #7", 10,
         60},
        {"twice the size about the centre", 0, 200, 100, 0, 1, false, "Q -10 0  70 0  70 80  -10 80 #7", 70, 80},
        {"extra zoom 200 about (0, 0) and displaced 5", 0, 100, 200, 5, 1, false, "Q 25 45  105 45  105 125  25 125 #7",
         105, 125},
        {"scale 2", 0, 100, 100, 0, 2, false, "Q 20 40  100 40  100 120  20 120 #7", 50, 60},
        {"following the map scrolled 8 pixels", 0, 100, 100, 0, 1, true, "Q 2 20  42 20  42 60  2 60 #7", 42, 60},
    };
    for (const auto &row : rows) {
        GetGameStateSetup().scale = row.scale;
        // The scroll is held in quarters of a pixel, so 32 moves a following picture by 8. It is
        // set for each row, which also shows that pictures without FollowsMap ignore it.
        GetMapState().displayX = 32;
        Picture p = Ready(0, 0);
        p.FreeTransform = 1;
        const double xs[4] = {10, 50, 10, 50}, ys[4] = {20, 20, 60, 60};
        for (int i = 0; i < 4; ++i) {
            p.TargetCornerX[i] = p.StartCornerX[i] = xs[i];
            p.TargetCornerY[i] = p.StartCornerY[i] = ys[i];
        }
        p.PieceHandles = {7};
        p.PieceWidth = p.PieceHeight = 4;
        p.TargetAngle = p.StartAngle = row.angle;
        p.TargetZoomX = p.StartZoomX = p.TargetZoomY = p.StartZoomY = row.zoom;
        // The displacement comes after the extra zoom: 10 x 2 + 5 = 25, where the other order
        // would give 30.
        p.TargetExtraZoom = p.StartExtraZoom = row.extraZoom;
        p.TargetOffsetX = p.StartOffsetX = p.TargetOffsetY = p.StartOffsetY = row.offsetX;
        p.FollowsMap = row.followsMap ? 1 : 0;
        g_calls.clear();
        DrawPicture(p, true);
        ASSERT_EQ(g_calls.size(), 1u) << row.what;
        EXPECT_EQ(g_calls[0], row.quad) << row.what;
        EXPECT_EQ(p.DrawnCornerX[3], row.corner4X) << row.what;
        EXPECT_EQ(p.DrawnCornerY[3], row.corner4Y) << row.what;
    }
}

TEST_F(PictureKindsDrawTest, CornersRunBetweenStartAndTargetInIntegers) {
    Picture p = Ready(0, 0);
    p.FreeTransform = 1;
    p.PieceHandles = {7};
    // The targets are 10, 20, 30 and 40. The part still to run is truncated and then taken off the
    // target, so the last corner is 40 - 13 = 27, where truncating 26.67 itself would give 26.
    for (int i = 0; i < 4; ++i) p.StartCornerX[i] = 0, p.TargetCornerX[i] = 10 * (i + 1);
    p.FramesLeft = 1, p.MoveFrames = 3;  // a third of the run left: 10 - 10 / 3 = 7
    DrawPicture(p, false);
    EXPECT_EQ(p.DrawnCornerX[0], 7);
    EXPECT_EQ(p.DrawnCornerX[1], 14);
    EXPECT_EQ(p.DrawnCornerX[3], 27);
    // The drawn box spans the smallest and the largest corner, and it is set even with drawing
    // off.
    EXPECT_EQ(p.DrawnLeft, 7);
    EXPECT_EQ(p.DrawnRight, 27);
    EXPECT_TRUE(g_calls.empty());
}

struct TextDraw {
    float originX, originY;
    double angle, scaleX, scaleY;
};
// Filled by the text link that the next test installs, one entry per pass.
std::vector<TextDraw> g_texts;

TEST_F(PictureKindsDrawTest, TextsArePlacedByTheirOriginAndDrawnThroughTheRenderer) {
    GetPictureLinks().renderText = [](PictureText &text, double angle, double sx, double sy) {
        g_texts.push_back({text.OriginX, text.OriginY, angle, sx, sy});
    };
    const struct {
        const char *what;
        int anchor;
        int32_t angle;
        double zoom;
        int extraZoom, scale;
        bool followsMap;
        // The origin is in screen pixels. A 40 x 10 text centred on (100, 50) starts at (80, 45),
        // and at scale 2 at (160, 90); the following row gives (100 - 8) x 2 = 184.
        float originX, originY;
        // Zoom and extra zoom multiply into this factor, but the game's scale does not: the rows
        // at scale 2 still expect 1.
        double scaleX;
    } rows[] = {
        {"top-left", 0, 0, 100, 100, 1, false, 100, 50, 1},
        {"centre", 1, 0, 100, 100, 1, false, 80, 45, 1},
        {"bottom-right at twice the size", 4, 0, 200, 100, 1, false, 20, 30, 2},
        // The anchor offset (40, 10) turned a quarter: (-10, 40).
        {"bottom-right turned a quarter", 4, 900, 100, 100, 1, false, 110, 10, 1},
        {"scale 2", 1, 0, 100, 100, 2, false, 160, 90, 1},
        {"extra zoom 150 about (0, 0)", 0, 0, 100, 150, 1, false, 150, 75, 1.5},
        {"following the map scrolled 8 pixels at scale 2", 0, 0, 100, 100, 2, true, 184, 100, 1},
    };
    for (const auto &row : rows) {
        GetGameStateSetup().scale = row.scale;
        GetMapState().displayX = 32;
        Picture p = Ready(100, 50);
        p.IsString = 1;
        p.IsWindow = 1;  // a text ignores the window flag
        p.FreeTransform = 1;  // and the corners
        p.PieceWidth = p.PreviousPieceWidth = 40;
        p.PieceHeight = p.PreviousPieceHeight = 10;
        p.Text.SourceText = "text";
        p.Anchor = p.StartAnchor = uint16_t(row.anchor);
        p.TargetAngle = p.StartAngle = row.angle;
        p.TargetZoomX = p.StartZoomX = p.TargetZoomY = p.StartZoomY = row.zoom;
        p.TargetExtraZoom = p.StartExtraZoom = row.extraZoom;
        p.FollowsMap = row.followsMap ? 1 : 0;
        p.TargetColor[0] = p.StartColor[0] = 50;  // a second, additive pass
        g_texts.clear();
        g_calls.clear();
        DrawPicture(p, true);
        // Both colour passes go through the link, and the first is the one compared below.
        ASSERT_EQ(g_texts.size(), 2u) << row.what;
        EXPECT_NEAR(g_texts[0].originX, row.originX, 1e-3) << row.what;
        EXPECT_NEAR(g_texts[0].originY, row.originY, 1e-3) << row.what;
        EXPECT_NEAR(g_texts[0].angle, row.angle * 3.1415926535 / 1800, 1e-9) << row.what;
        EXPECT_DOUBLE_EQ(g_texts[0].scaleX, row.scaleX) << row.what;
        EXPECT_TRUE(g_calls.empty()) << row.what;
    }
}

TEST_F(PictureKindsDrawTest, TextSizeIsTheWidestLineAndTheLowestLinesBottom) {
    // A canvas that needs no fonts: the font handle is the size itself and each byte is half that
    // size wide, so at size 20 a letter measures 10 pixels.
    class Canvas : public TextCanvas {
    public:
        int FontHandle(int, int size, int, int, int) override { return size; }
        int MeasureText(const char *, int bytes, int handle) override { return handle / 2 * bytes; }
        bool GlyphsUncacheable(int) override { return false; }
        int DrawText(const char *, int, const GlyphDraw &) override { return 0; }
        std::vector<int32_t> TextColours() override { return {0}; }
        void Report(const std::string &, const std::string &, const std::string &) override {}
    } canvas;
    TextEnvironment env;
    env.defaultFontSize = 20;
    // Without extra spacing a line is as high as its font, so three lines make 60, and the widest
    // of them, "abcdef", is 6 x 10 = 60 wide.
    env.messageLineSpacing = 0;
    const struct {
        const char *text;
        int width, height;
    } rows[] = {{"", 0, 0}, {"abcd", 40, 20}, {"ab\nabcdef\nc", 60, 60}};
    for (const auto &row : rows) {
        TextLayout text;
        text.SourceText = row.text;
        // Starting from -1 shows that the empty text writes its zeros rather than leaving the
        // arguments alone.
        int w = -1, h = -1;
        MeasureTextLayout(text, canvas, env, w, h);
        EXPECT_EQ(w, row.width) << row.text;
        EXPECT_EQ(h, row.height) << row.text;
    }
}

// The mouse-over test walks a corner-placed picture's drawn corners 1, 2, 4, 3 (games from version
// 230) and a window's and a text's drawn box.
TEST_F(PictureKindsDrawTest, TheMouseIsOverTheKindsAsDrawn) {
    InputState &input = GetGameInputState();
    // TearDown does not restore the mouse and the version, so the end of the test does. The checks
    // in between are EXPECT and not ASSERT, since a failed ASSERT would return before that.
    const int savedX = input.mouseX, savedY = input.mouseY;
    const int16_t savedVersion = GetGameSettings().int16s[15];
    GetGameSettings().int16s[15] = 300;
    Picture diamond = Ready(0, 0);
    diamond.FreeTransform = 1;
    diamond.PieceHandles = {7};
    // Corners 1 to 4 are the top, right, left and bottom tips. Walked as 1, 2, 4, 3 they form the
    // diamond; in plain order the outline would cross itself.
    const double xs[4] = {50, 90, 10, 50}, ys[4] = {10, 50, 50, 90};
    for (int i = 0; i < 4; ++i) {
        diamond.TargetCornerX[i] = diamond.StartCornerX[i] = xs[i];
        diamond.TargetCornerY[i] = diamond.StartCornerY[i] = ys[i];
    }
    Picture window = Window(10, 20, 100, 50);
    Picture text = Ready(10, 20);
    text.IsString = 1;
    text.PieceWidth = text.PreviousPieceWidth = 40;
    text.PieceHeight = text.PreviousPieceHeight = 10;
    const struct {
        const char *what;
        Picture *picture;
        int x, y;
        int32_t over;
    } rows[] = {
        {"diamond centre", &diamond, 50, 50, 1},
        {"diamond's box corner, outside the diamond", &diamond, 15, 15, 0},
        {"window inside", &window, 100, 60, 1},
        {"window beyond its right edge", &window, 111, 60, 0},
        {"text inside", &text, 45, 25, 1},
        {"text below", &text, 45, 31, 0},
    };
    for (const auto &row : rows) {
        input.mouseX = row.x, input.mouseY = row.y;
        // No picture was drawn before this, so the property works out the geometry itself, and the
        // check after the loop shows that it does so without a media call.
        EXPECT_EQ(row.picture->GetPictureProperty(8), row.over) << row.what;
    }
    EXPECT_TRUE(g_calls.empty());
    input.mouseX = savedX, input.mouseY = savedY;
    GetGameSettings().int16s[15] = savedVersion;
}

TEST_F(PictureKindsDrawTest, ASquareShapeLandsOnTheSoftwareScreen) {
    // A default table holds the real drawing calls, so this test reaches the screen. TearDown
    // restores the saved table as usual.
    GetPictureDrawCalls() = PictureDrawCalls();
    ClearDrawTarget(nullptr);
    Picture p = Shape(0, -1, 1, 10, 20, 40, 20);
    DrawPicture(p, true);
    EXPECT_EQ(ScreenPixel(12, 22) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(60, 22) & 0xFFFFFF, 0u);
}

}  // namespace
