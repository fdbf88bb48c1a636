// The drawing entry points and shapes on the software path, the blend-mode-3 emulation on a
// recording device, mask screens, and the flip with the planning of the software presentation.
#include "unit/GfxTestUtil.h"
#include "unit/KernelPathParam.h"

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;
DRAW_SETTINGS &D = g_GraphicsState.draw;

// Runs once per kernel path of the software renderer.
class GfxDraw : public GfxTest, public ::testing::WithParamInterface<MemImgKernelPath> {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        kernel_path_test::KernelPathSwitch::Select(GetParam());
        Start(640, 480, 32);
        SetMemImgTriangleFunctions(RecordTriangle, nullptr);
        triangles().clear();
    }
    void TearDown() override {
        SetMemImgTriangleFunctions(nullptr, nullptr);
        GfxTest::TearDown();
        kernel_path_test::KernelPathSwitch::Restore();
    }
    static std::vector<std::vector<int>> &triangles() {
        static std::vector<std::vector<int>> t;
        return t;
    }
    // Records each software triangle fill: x, y, u, v of the three corners, then the colour.
    static void RecordTriangle(MEMIMG *, const MEMIMG *, const MEMIMG_TRIANGLE_VERTEX *v, int, const MEMIMG *,
                               uint32_t color) {
        std::vector<int> t;
        for (int i = 0; i < 3; ++i) t.insert(t.end(), {v[i].x, v[i].y, v[i].u, v[i].v});
        t.push_back(int(color));
        triangles().push_back(t);
    }
    // The screen as rows of '#' (the colour) and '.' (anything else) over a small window.
    static std::string Picture(int x0, int y0, int w, int h, uint32_t color) {
        std::string s;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) s += (ScreenPixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    static int CountColor(uint32_t color) {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) n += (ScreenPixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
        return n;
    }
};

// A 4 x 2 graph whose pixels count 1..8 in the blue byte.
int CountingGraph() {
    const int g = MakeGraph(4, 2);
    MEMIMG &img = GetGraphRecord(g, 0)->source->image;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) SetPixelOf(img, x, y, 0xFF000000u | uint32_t(1 + x + 4 * y));
    return g;
}

} // namespace

INSTANTIATE_KERNEL_PATHS(GfxDraw);

// ---- Blits -----------------------------------------------------------------------------------------

TEST_P(GfxDraw, BlitPlacesTheGraphAndRefusesBadHandles) {
    const int g = CountingGraph();
    EXPECT_EQ(BlitGraph(10, 20, g, 0), 0);
    EXPECT_EQ(ScreenPixel(10, 20) & 0xFF, 1u);
    EXPECT_EQ(ScreenPixel(13, 21) & 0xFF, 8u);
    EXPECT_EQ(BlitGraph(0, 0, -1, 0), -1);
    EXPECT_EQ(BlitGraph(0, 0, g + 1, 0), -1);
    EXPECT_EQ(BlitGraphF(30.9f, 40.2f, g, 0), 0); // truncated
    EXPECT_EQ(ScreenPixel(30, 40) & 0xFF, 1u);
    // Before the media layer has started only BlitGraph refuses.
    Host().started = 0;
    EXPECT_EQ(BlitGraph(0, 0, g, 0), -1);
    EXPECT_EQ(BlitGraphF(0, 0, g, 0), 0);
    Host().started = 1;
}

TEST_P(GfxDraw, ReversedRectanglesMirror) {
    const int g = CountingGraph();
    EXPECT_EQ(BlitGraphStretched(8, 0, 0, 2, g, 0), 0); // 4 wide to 8 wide, mirrored
    const uint32_t row[8] = {4, 4, 3, 3, 2, 2, 1, 1};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(ScreenPixel(x, 0) & 0xFF, row[x]) << x;
    EXPECT_EQ(BlitGraphTurned(20, 0, g, 0, 1, 1), 0);
    EXPECT_EQ(ScreenPixel(20, 0) & 0xFF, 8u);
    EXPECT_EQ(ScreenPixel(23, 1) & 0xFF, 1u);
    EXPECT_EQ(BlitGraphTurned(30, 0, g, 0, 0, 1), 0);
    EXPECT_EQ(ScreenPixel(30, 0) & 0xFF, 5u);
    // The rotated, scaled form with angle 0 and scale 1 is the turned blit at (x - cx, y - cy).
    EXPECT_EQ(BlitGraphRotatedScaledXY(42, 3, 2, 1, 1.0, 1.0, 0.0, g, 0, 1, 0), 0);
    EXPECT_EQ(ScreenPixel(40, 2) & 0xFF, 4u);
    EXPECT_EQ(BlitGraphRotatedScaledXYFast(52, 3, 2, 1, 1.0f, 1.0f, 0.0f, g, 0, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(50, 2) & 0xFF, 1u);
    // Scaled without a rotation: a stretched blit from the scaled centre.
    EXPECT_EQ(BlitGraphRotatedScaledXY(100, 100, 0, 0, 2.0, 2.0, 0.0, g, 0, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(107, 103) & 0xFF, 8u);
}

TEST_P(GfxDraw, RegionBlitsDrawOnlyTheRegion) {
    const int g = MakeGraph(96, 32, 0xFF0000FFu);
    MEMIMG &img = GetGraphRecord(g, 0)->source->image;
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) SetPixelOf(img, x, y, 0xFF00FF00u);
    ApplyDrawArea(0, 0, 600, 400);
    EXPECT_EQ(BlitGraphRegion(10, 10, 32, 0, 32, 32, g, 1, 0, 0), 0);
    EXPECT_EQ(CountColor(0x00FF00), 32 * 32);
    EXPECT_EQ(CountColor(0x0000FF), 0);
    EXPECT_EQ(ScreenPixel(10, 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(D.drawArea.right, 600); // put back
    EXPECT_EQ(MemImgClipRect.right, 600);
    EXPECT_EQ(BlitGraphRegion(0, 0, 0, 0, 0, 5, g, 1, 0, 0), -1);

    // Turned: the graph's origin lands at x + srcX + w - W and the region shows mirrored.
    for (int y = 0; y < 32; ++y) SetPixelOf(img, 32, y, 0xFFFF0000u); // the region's left column
    EXPECT_EQ(BlitGraphRegion(200, 10, 32, 0, 32, 32, g, 1, 1, 0), 0);
    EXPECT_EQ(ScreenPixel(231, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ScreenPixel(200, 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(ScreenPixel(199, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(232, 10) & 0xFFFFFF, 0u);

    // Stretched region: 32 x 32 of the graph into 64 x 16.
    EXPECT_EQ(BlitGraphRegionStretched(300, 300, 364, 316, 32, 0, 32, 32, g, 1), 0);
    EXPECT_EQ(ScreenPixel(300, 300) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ScreenPixel(363, 315) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(ScreenPixel(299, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(364, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(BlitGraphRegionStretchedF(400, 300, 432, 332, 32, 0, 32, 32, g, 1), 0);
    EXPECT_EQ(ScreenPixel(400, 300) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(BlitGraphRegionF(450.0f, 300.0f, 32, 0, 32, 32, g, 1, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(450, 300) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(GetGraphHandleCount(), 1); // the temporary sub-graphs are gone
}

TEST_P(GfxDraw, TiledFillsStartAtTheOffsetAndRefuseAbsurdCounts) {
    const int g = MakeGraph(64, 64, 0xFF0000FFu);
    MEMIMG &img = GetGraphRecord(g, 0)->source->image;
    for (int y = 0; y < 64; ++y) SetPixelOf(img, 0, y, 0xFFFF0000u); // the tile's left column
    // Offset 70 on a 64-pixel graph: the columns start 6 pixels left of the aligned position.
    EXPECT_EQ(BlitGraphTiled(0, 0, 256, 64, 70, 0, 1.0, 0.0, g, 0), 0);
    // n = 7 tiles a row around the centre 128: aligned, the columns would start at 128 - 7 * 64 / 2,
    // which is 32 modulo 64.
    std::vector<int> redColumns;
    for (int x = 0; x < 256; ++x)
        if ((ScreenPixel(x, 10) & 0xFFFFFF) == 0xFF0000u) redColumns.push_back(x);
    EXPECT_EQ(redColumns, (std::vector<int>{26, 90, 154, 218}));
    EXPECT_EQ(ScreenPixel(0, 70) & 0xFFFFFF, 0u); // clipped to the rectangle
    // Offset -70: the remainder is -6, the tiles move the other way.
    ClearDrawTarget(nullptr);
    EXPECT_EQ(BlitGraphTiled(0, 100, 256, 164, -70, 0, 1.0, 0.0, g, 0), 0);
    redColumns.clear();
    for (int x = 0; x < 256; ++x)
        if ((ScreenPixel(x, 110) & 0xFFFFFF) == 0xFF0000u) redColumns.push_back(x);
    EXPECT_EQ(redColumns, (std::vector<int>{38, 102, 166, 230}));
    // A rectangle without width, a scale of 0, and a scale needing absurdly many tiles.
    EXPECT_EQ(BlitGraphTiled(5, 5, 5, 100, 0, 0, 1.0, 0.0, g, 0), 0);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(BlitGraphTiled(0, 0, 640, 480, 0, 0, 0.0, 0.0, g, 0), 0);
    EXPECT_EQ(CountColor(0x0000FF), 0);
    EXPECT_EQ(BlitGraphTiled(0, 0, 640, 480, 0, 0, 1e-6, 0.0, g, 0), -1);
    EXPECT_EQ(BlitGraphTiled(0, 0, 640, 480, 0, 0, -1.0, 0.0, g, 0), -1);
    EXPECT_EQ(D.drawArea.right, 640); // the draw area comes back
    // Rotated tiles go through the triangle fill as quads.
    triangles().clear();
    EXPECT_EQ(BlitGraphTiled(0, 0, 64, 64, 0, 0, 1.0, 0.5, g, 0), 0);
    EXPECT_FALSE(triangles().empty());
    EXPECT_EQ(triangles().size() % 2, 0u);
}

TEST_P(GfxDraw, QuadsAndVertexQuads) {
    const int g = MakeGraph(10, 20);
    // Corners top-left, top-right, bottom-right, bottom-left arrive as A, B, C, D = TL, TR, BL, BR.
    EXPECT_EQ(BlitGraphQuadF(0, 0, 10, 0, 10, 20, 0, 20, g, 0), 0);
    ASSERT_EQ(triangles().size(), 2u);
    EXPECT_EQ(triangles()[0], (std::vector<int>{0, 0, 0, 0, 10, 0, 10, 0, 0, 20, 0, 20, 0}));
    EXPECT_EQ(triangles()[1], (std::vector<int>{10, 0, 10, 0, 0, 20, 0, 20, 10, 20, 10, 20, 0}));
    // Vertex quads draw nothing in software.
    const VERTEX_XYUV v[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
    QUAD_LIST_PARAM p = {1, v, g, 0, 0};
    EXPECT_EQ(BlitGraphVertexQuads(&p), 0);
    p.quadCount = 0;
    EXPECT_EQ(BlitGraphVertexQuads(&p), 0);
    p.graph = -1;
    EXPECT_EQ(BlitGraphVertexQuads(&p), -1);
}

TEST_P(GfxDraw, HelpersOfTheEntryPoints) {
    const int g = MakeGraph(16, 16);
    EXPECT_EQ(FillGraphRect(g, 4, 4, 8, 8, 300, 0, -5, 255), 0);
    EXPECT_EQ(PixelOf(GetGraphRecord(g, 0)->memImg, 4, 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelOf(GetGraphRecord(g, 0)->memImg, 3, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(FillGraphRect(g, 10, 10, 7, 1, 0, 0, 0, 0), -1); // past the right edge
    EXPECT_EQ(FillGraphRect(g, 0, 0, 16, 16, 0, 255, 0, 255), 0);
    EXPECT_EQ(PixelOf(GetGraphRecord(g, 0)->memImg, 15, 15) & 0xFFFFFF, 0x00FF00u);
    // A graph fill is a plain fill, whatever the draw area and blend mode are.
    ApplyDrawArea(0, 0, 1, 1);
    ApplyBlendMode(2, 10);
    EXPECT_EQ(FillGraphRect(g, 8, 8, 2, 2, 0, 0, 255, 255), 0);
    EXPECT_EQ(PixelOf(GetGraphRecord(g, 0)->memImg, 9, 9) & 0xFFFFFF, 0x0000FFu);
    ApplyBlendMode(0, 0);
    ApplyDrawArea(0, 0, 640, 480);

    // A base image drawn once through a temporary graph.
    uint32_t pixels[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.width = image.height = 2;
    image.pitch = 8;
    image.pixels = pixels;
    EXPECT_EQ(BlitBaseImage(100, 100, &image), 0);
    EXPECT_EQ(ScreenPixel(101, 101) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(GetGraphHandleCount(), 1);

    // A blit with a blend graph for one call only.
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.blendImage = 1;
    const int blend = CreateBlankGraph(&p, 16, 16, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(BlitGraphWithBlendGraph(0, 0, g, 0, blend, 128, 10), 0);
    EXPECT_EQ(D.blendGraph, -1);
}

// ---- Blend mode 3 on a device without subtraction --------------------------------------------------

namespace {
std::vector<std::string> s_sequence;
int RecordFill(int, int, int, int, uint32_t) {
    s_sequence.push_back("fill mode " + std::to_string(g_GraphicsState.draw.blendMode) + " param " +
                         std::to_string(g_GraphicsState.draw.blendParam));
    return 0;
}
int RecordBlit(int, int, float, float, GRAPH_RECORD *, GRAPH_RECORD *, int, int) {
    s_sequence.push_back("blit mode " + std::to_string(g_GraphicsState.draw.blendMode) + " param " +
                         std::to_string(g_GraphicsState.draw.blendParam));
    return 0;
}
} // namespace

TEST(GfxBlend3, SubtractionIsEmulatedInThreePasses) {
    LogCapture log;
    ResetConfiguration();
    GRAPHICS_BACKEND_FUNCS f = FakeBackend<2>::Table();
    f.FillBox = RecordFill;
    f.BlitGraph = RecordBlit;
    InstallGraphicsBackend(GRAPHICS_API_D3D11, &f);
    Rec(2).caps.renderTargetSlots = 1;
    Rec(2).caps.blendSubtractSupported = 0;
    ASSERT_EQ(StartGraphics(), 0);
    SelectDrawTarget(SCREEN_BACK);
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    const int g = CreateBlankGraph(&p, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_GE(g, 0);
    ApplyBlendMode(3, 200);
    ApplyDrawBright(10, 20, 30);
    s_sequence.clear();
    EXPECT_EQ(BlitGraph(0, 0, g, 0), 0);
    EXPECT_EQ(s_sequence, (std::vector<std::string>{"fill mode 3 param 255", "blit mode 5 param 200",
                                                    "fill mode 3 param 255"}));
    EXPECT_EQ(D.blendMode, 3);
    EXPECT_EQ(D.blendParam, 200);
    EXPECT_EQ(D.bright, 0x000A141Eu);
    // A device that subtracts draws directly.
    G.caps.blendSubtractSupported = 1;
    s_sequence.clear();
    BlitGraph(0, 0, g, 0);
    EXPECT_EQ(s_sequence, (std::vector<std::string>{"blit mode 3 param 200"}));
    EndGraphics();
    ResetConfiguration();
}

// ---- Shapes ----------------------------------------------------------------------------------------

TEST_P(GfxDraw, BoxesFillAndOutlineTheHalfOpenRectangle) {
    const uint32_t c = PackScreenColor(255, 255, 0);
    EXPECT_EQ(DrawBoxShape(0, 0, 640, 480, c, 1), 0);
    EXPECT_EQ(CountColor(c), 640 * 480);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawBoxShape(0, 0, 640, 480, c, 0), 0);
    EXPECT_EQ((ScreenPixel(639, 479) & 0xFFFFFF), c & 0xFFFFFF);
    EXPECT_EQ((ScreenPixel(639, 0) & 0xFFFFFF), c & 0xFFFFFF);
    EXPECT_EQ(CountColor(c), 2 * 640 + 2 * 478);
    ClearDrawTarget(nullptr);
    // The smallest outline: its four edges as lines whose end points are excluded. A 1 x 1 box has
    // only zero-length edges, which the renderer's line draws nothing for.
    EXPECT_EQ(DrawBoxOutlineShape_MemImg(0, 0, 2, 2, c), 0);
    EXPECT_EQ(Picture(0, 0, 3, 3, c), "##.\n##.\n...\n");
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawBoxOutlineShape_MemImg(0, 0, 1, 1, c), 0);
    EXPECT_EQ(CountColor(c), 0);
}

TEST_P(GfxDraw, ThickLinesAreBoxesOrQuadrangles) {
    const uint32_t c = PackScreenColor(255, 0, 0);
    EXPECT_EQ(DrawLineShape(10, 10, 10, 50, c, 3), 0);
    EXPECT_EQ(Picture(8, 9, 6, 2, c), "......\n.###..\n"); // the box (9, 10)-(12, 50)
    EXPECT_EQ(CountColor(c), 3 * 40);
    EXPECT_TRUE(triangles().empty());
    // Even thickness: a quadrangle of half-width 2 around the line, as two triangles.
    EXPECT_EQ(DrawLineShape(100, 10, 100, 50, c, 4), 0);
    ASSERT_EQ(triangles().size(), 2u);
    const std::vector<int> &t = triangles()[0];
    EXPECT_EQ(t[0], 102); // (x1 + 2, y1)
    EXPECT_EQ(t[5], 50);  // (x2 + 2, y2)
    EXPECT_EQ(t[8], 98);  // (x1 - 2, y1)
    EXPECT_EQ(triangles()[1][0], 98); // (x2 - 2, y2)
    EXPECT_EQ(t[12], int(c));
    // A line without length draws nothing.
    triangles().clear();
    EXPECT_EQ(DrawThickLine(5, 5, 5, 5, c, 4), 0);
    EXPECT_TRUE(triangles().empty());
    EXPECT_EQ(DrawLineShape(0, 200, 9, 200, c, 1), 0);
    EXPECT_EQ(Picture(0, 200, 10, 1, c), "#########.\n");
}

TEST_P(GfxDraw, CirclesOvalsAndTriangles) {
    const uint32_t c = PackScreenColor(0, 255, 0);
    EXPECT_EQ(DrawCircleShape(100, 100, -1, c, 1, 1), 0);
    EXPECT_EQ(DrawOvalShape(100, 100, 0, 5, c, 1, 1), 0);
    EXPECT_EQ(CountColor(c), 0);
    EXPECT_EQ(DrawCircleShape(100, 100, 10, c, 1, 1), 0);
    EXPECT_GT(CountColor(c), 300);
    EXPECT_EQ(ScreenPixel(100, 100) & 0xFFFFFF, c & 0xFFFFFF);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawCircleShape(100, 100, 10, c, 0, 3), 0); // a ring three pixels wide
    EXPECT_EQ(Picture(87, 100, 27, 1, c), "..###" + std::string(17, '.') + "###..\n");
    EXPECT_EQ(ScreenPixel(100, 100) & 0xFFFFFF, 0u);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawOvalShape(200, 100, 20, 10, c, 0, 1), 0);
    EXPECT_EQ(ScreenPixel(220, 100) & 0xFFFFFF, c & 0xFFFFFF);

    triangles().clear();
    EXPECT_EQ(DrawTriangleShape(0, 0, 10, 0, 0, 10, c, 1), 0);
    EXPECT_EQ(triangles().size(), 1u);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawTriangleShape(300, 300, 320, 300, 300, 320, c, 2), 0); // any fill but 1: the outline
    EXPECT_EQ(triangles().size(), 1u);
    EXPECT_EQ(ScreenPixel(310, 300) & 0xFFFFFF, c & 0xFFFFFF);
    EXPECT_EQ(ScreenPixel(305, 305) & 0xFFFFFF, 0u);
    ApplyDrawArea(0, 0, 100, 100);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(DrawTriangleShape(300, 300, 320, 300, 300, 320, c, 0), 0); // wholly outside the draw area
    ApplyDrawArea(0, 0, 640, 480);
    EXPECT_EQ(CountColor(c), 0);
}

TEST_P(GfxDraw, ColourPacking) {
    EXPECT_EQ(PackScreenColor(255, 0, 0) & 0xFFFFFF, 0xFF0000u);
    int r, g, b;
    UnpackScreenColor(PackScreenColor(10, 20, 30), &r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

// ---- Mask screens ----------------------------------------------------------------------------------

TEST_P(GfxDraw, MaskScreensStencilTheDrawing) {
    const uint32_t c = PackScreenColor(255, 255, 255);
    EXPECT_EQ(EnableMaskScreen(1), -1); // no mask screen yet
    EXPECT_EQ(IsMaskUseRequested(), 1);
    ASSERT_EQ(BuildMaskScreen(), 0);
    EXPECT_TRUE(IsMaskDrawingOn());
    EXPECT_EQ(G.softwareTarget, &g_MaskScreen.work);

    EXPECT_EQ(FillMaskBuffer(1), 0);
    DrawBoxShape(0, 0, 640, 480, c, 1);
    EXPECT_EQ(CountColor(c), 0); // every pixel protected
    EXPECT_EQ(FillMaskBuffer(0), 0);
    DrawBoxShape(0, 0, 10, 10, c, 1);
    EXPECT_EQ(CountColor(c), 100);

    // A mask drawn with AND over a full mask screen gives the mask's own bytes; OR over an empty one
    // the same; a mask whose blue component is 0 lets drawing through.
    const int mask = CreateMask(4, 1);
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(mask));
    const uint8_t bytes[4] = {0, 0xFF, 0, 0x10};
    std::memcpy(m->bytes, bytes, 4);
    FillMaskBuffer(1);
    EXPECT_EQ(DrawMaskToMaskScreen(100, 100, mask, 0), 0);
    EXPECT_EQ(std::memcmp(g_MaskScreen.buffer + 100 * g_MaskScreen.pitch + 100, bytes, 4), 0);
    FillMaskBuffer(0);
    EXPECT_EQ(DrawMaskToMaskScreen(100, 100, mask, 1), 0);
    EXPECT_EQ(std::memcmp(g_MaskScreen.buffer + 100 * g_MaskScreen.pitch + 100, bytes, 4), 0);
    EXPECT_EQ(DrawMaskToMaskScreen(100, 100, mask, 3), 0); // any other mode changes nothing
    EXPECT_EQ(DrawMaskToMaskScreen(100, 100, mask + 1, 0), -1);
    DrawLineShape(98, 100, 106, 100, c, 1);
    EXPECT_EQ(Picture(98, 100, 8, 1, c), "###.#.##\n");

    // A blit partly outside the draw area brackets the clipped rectangle only.
    ClearDrawTarget(nullptr);
    FillMaskBuffer(0);
    const int g = MakeGraph(20, 20, c);
    ApplyDrawArea(0, 0, 10, 10);
    EXPECT_EQ(BlitGraph(5, 5, g, 0), 0);
    ApplyDrawArea(0, 0, 640, 480);
    EXPECT_EQ(CountColor(c), 25);
    EXPECT_EQ(g_MaskScreen.nesting, 0);

    // Nested brackets apply the mask once, at the outermost end.
    ClearDrawTarget(nullptr);
    FillMaskBuffer(0);
    const MD_RECT r = {0, 0, 20, 20};
    BeginMaskedDraw(r);
    BeginMaskedDraw(r);
    DrawFillBoxShape_MemImg(0, 0, 20, 20, c);
    EndMaskedDraw(r);
    EXPECT_EQ(CountColor(c), 0);
    EndMaskedDraw(r);
    EXPECT_EQ(CountColor(c), 400);

    // The mask screen only grows, and keeps its contents.
    g_MaskScreen.buffer[5] = 0x77;
    EXPECT_EQ(CreateMaskScreenSurfaces(1, 320, 240), 0);
    EXPECT_EQ(g_MaskScreen.width, 640);
    EXPECT_EQ(CreateMaskScreenSurfaces(1, 700, 500), 0);
    EXPECT_EQ(g_MaskScreen.width, 700);
    EXPECT_EQ(g_MaskScreen.height, 500);
    EXPECT_EQ(g_MaskScreen.buffer[5], 0x77);
    EXPECT_EQ(G.softwareTarget, &g_MaskScreen.work);

    EXPECT_EQ(TearDownMaskScreen(), 0);
    EXPECT_FALSE(IsMaskDrawingOn());
    EXPECT_EQ(G.softwareTarget, &G.screenImage);
    EXPECT_EQ(EnableMaskScreen(1), -1);
    EXPECT_EQ(FillMaskBuffer(1), -1);
    EXPECT_EQ(LoadMask("no such mask.png"), -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(ReleaseAllMasks(), 0);
    EXPECT_EQ(GetMaskSize(&w, &h, mask), -1);
}

TEST_P(GfxDraw, AMaskedBlitInOnePassMatchesTheBracket) {
    // An unscaled software blit takes the mask screen as its stencil; inside an open bracket it
    // draws into the work copy instead. Both leave the same screen: forbidden pixels as they were.
    ASSERT_EQ(BuildMaskScreen(), 0);
    const int g = MakeGraph(50, 30);
    MEMIMG &img = GetGraphRecord(g, 0)->source->image;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) SetPixelOf(img, x, y, 0xFF000000u | uint32_t(x * 5 << 16 | y * 8 << 8 | 0x80 | (x ^ y)));
    auto draw = [&](bool bracketOpen) {
        ClearDrawTarget(nullptr);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = (x / 3 + y / 5) % 4 == 0 ? 0x40 : 0;
        ApplyBlendMode(1, 160);
        const MD_RECT all = {0, 0, 640, 480};
        if (bracketOpen) BeginMaskedDraw(all);
        EXPECT_EQ(BlitGraph(17, 9, g, 0), 0);
        if (bracketOpen) EndMaskedDraw(all);
        ApplyBlendMode(0, 255);
        std::vector<uint32_t> screen;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) screen.push_back(ScreenPixel(x, y));
        return screen;
    };
    const std::vector<uint32_t> onePass = draw(false), bracketed = draw(true);
    EXPECT_EQ(g_MaskScreen.nesting, 0);
    ASSERT_TRUE(onePass == bracketed);
    ClearDrawTarget(nullptr);
    const uint32_t background = ScreenPixel(0, 0);
    int drawn = 0, kept = 0;
    for (int y = 9; y < 39; ++y)
        for (int x = 17; x < 67; ++x) {
            const bool forbidden = (x / 3 + y / 5) % 4 == 0;
            if (forbidden) kept += onePass[size_t(y * 640 + x)] == background;
            else drawn += onePass[size_t(y * 640 + x)] != background;
        }
    EXPECT_EQ(kept + drawn, 50 * 30);
}

TEST_P(GfxDraw, MaskBytesComeFromTheBlueComponent) {
    const int mask = CreateMask(3, 1);
    uint32_t pixels[3] = {0x00FF00FFu, 0x00FFFF00u, 0x00000010u};
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.width = 3;
    image.height = 1;
    image.pitch = 12;
    image.pixels = pixels;
    EXPECT_EQ(CopyBaseImageToMask(&image, 0, 0, mask), 0);
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(mask));
    EXPECT_EQ(m->bytes[0], 0xFF);
    EXPECT_EQ(m->bytes[1], 0x00);
    EXPECT_EQ(m->bytes[2], 0x10);
    // Another layout is converted first (16-bit 5-6-5 here).
    uint16_t small[3] = {0x001F, 0xF800, 0};
    InitColorDataFromMasks(&image.colorFormat, 16, 0xF800, 0x07E0, 0x001F, 0);
    image.pitch = 6;
    image.pixels = small;
    EXPECT_EQ(CopyBaseImageToMask(&image, 0, 0, mask), 0);
    EXPECT_EQ(m->bytes[0], 0xF8); // five bits of blue widened without repeating them
    EXPECT_EQ(m->bytes[1], 0x00);
}

// ---- Flip and presentation -------------------------------------------------------------------------

TEST_P(GfxDraw, FlipKeepsTheTimeStampsAndCounters) {
    G.drawCount = 5;
    const int64_t before = G.flipTime;
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_GE(G.flipTime, before);
    EXPECT_EQ(G.previousFlipTime, before);
    EXPECT_EQ(G.lastFrameDrawCount, 5);
    EXPECT_EQ(G.drawCount, 0);
    EXPECT_EQ(G.inFlip, 0);
    EXPECT_EQ(SetWaitVSync(0), -1);
    EXPECT_EQ(GetWaitVSync(), 0);
    SetEndRequestFlag();
    EXPECT_EQ(FlipScreen(), -1);
    ClearEndRequestFlag();
    Host().started = 0;
    EXPECT_EQ(FlipScreenForWindow(), -1);
    Host().started = 1;
}

namespace {
int s_innerFlip = 99;
int s_innerInFlip = 0;
int DrawLogFlipping() {
    s_innerInFlip = g_GraphicsState.inFlip;
    s_innerFlip = FlipScreen();
    return 0;
}
} // namespace

TEST_P(GfxDraw, AFlipFromTheOnScreenLogReturnsAtOnce) {
    GRAPHICS_HOST h = {};
    h.isScreenLogOn = [] { return 1; };
    h.drawScreenLog = DrawLogFlipping;
    SetGraphicsHost(&h);
    ApplyBlendMode(2, 77);
    ApplyDrawBright(1, 2, 3);
    ApplyDrawArea(1, 2, 3, 4);
    s_innerFlip = 99;
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(s_innerFlip, 0);
    EXPECT_EQ(s_innerInFlip, 1);
    EXPECT_EQ(G.inFlip, 0);
    // The neutral state is put back.
    EXPECT_EQ(D.blendMode, 2);
    EXPECT_EQ(D.blendParam, 77);
    EXPECT_EQ(D.bright, 0x00010203u);
    EXPECT_EQ(MemImgBright & 0xFFFFFF, 0x00010203u);
    EXPECT_EQ(D.drawArea.right, 3);
    InstallHost();
    Host().started = 1;
}

TEST_P(GfxDraw, SoftwarePresentationPlans) {
    SOFTWARE_PRESENT_PLAN plan;
    // 640 x 480 windowed at scale 1: a straight copy at (0, 0).
    PlanSoftwarePresent(&plan, 1, 640, 480, 1.0, 1.0);
    EXPECT_EQ(plan.copy, 1);
    EXPECT_EQ(plan.dst.left, 0);
    EXPECT_EQ(plan.dst.right, 640);
    // Scale 1.5: stretched to 960 x 720, centred in the client area.
    PlanSoftwarePresent(&plan, 1, 1000, 800, 1.5, 1.5);
    EXPECT_EQ(plan.copy, 2);
    EXPECT_EQ(plan.dst.left, 20);
    EXPECT_EQ(plan.dst.top, 40);
    EXPECT_EQ(plan.dst.right - plan.dst.left, 960);
    EXPECT_EQ(plan.dst.bottom - plan.dst.top, 720);
    // Full screen, fit mode 2: 1:1 at (0, 0); after a display change the first ten paint black.
    G.fitMode = 2;
    G.selectedMode = SCREEN_MODE_ENTRY{1280, 960, 32, 60};
    g_BlackFillCount = 10;
    int blackFills = 0;
    for (int i = 0; i < 12; ++i) {
        PlanSoftwarePresent(&plan, 0, 0, 0, 1.0, 1.0);
        blackFills += plan.blackFill;
        EXPECT_EQ(plan.copy, 1);
    }
    EXPECT_EQ(blackFills, 10);
    EXPECT_EQ(g_BlackFillCount, 0);
    // Full screen, fit mode 0 on a 1920 x 1080 display: stretched into the scaling rectangle.
    FreeDisplayList();
    G.displays = static_cast<DISPLAY_RECORD *>(AllocLibMemoryZeroed(sizeof(DISPLAY_RECORD), __FILE__, __LINE__));
    G.displayCount = 1;
    G.displays[0].width = 1920;
    G.displays[0].height = 1080;
    G.fitMode = 0;
    PlanSoftwarePresent(&plan, 0, 0, 0, 1.0, 1.0);
    EXPECT_EQ(plan.copy, 2);
    EXPECT_EQ(plan.dst.left, 240);
    EXPECT_EQ(plan.dst.right, 1680);
    G.fitMode = 7;
    PlanSoftwarePresent(&plan, 0, 0, 0, 1.0, 1.0);
    EXPECT_EQ(plan.copy, 0);
    FreeDisplayList();
    // The doubled 320 x 240 screen: stretched to 640 x 480 at (0, 0).
    G.fitMode = 0;
    G.doubled320x240 = 1;
    PlanSoftwarePresent(&plan, 1, 640, 480, 1.0, 1.0);
    EXPECT_EQ(plan.copy, 2);
    EXPECT_EQ(plan.srcWidth, 320);
    EXPECT_EQ(plan.dst.right, 640);
    EXPECT_EQ(plan.dst.bottom, 480);
    G.doubled320x240 = 0;
}

// A window repaint presents again unless a hardware present is under 64 ms old; the software
// renderer's presentation is always repainted.
TEST(GfxRepaint, OnlyAFreshHardwarePresentSkipsTheRepaint) {
    LogCapture log;
    ResetConfiguration();
    FakeBackend<1>::Install();
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(G.hardwareActive, 1);
    const int64_t second = int64_t(PlatPerformanceFrequency());
    G.flipTime = 0;
    EXPECT_EQ(IsHardwarePresentFresh(), 0); // nothing presented yet
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(IsHardwarePresentFresh(), 1);
    G.flipTime -= second * 70 / 1000;
    EXPECT_EQ(IsHardwarePresentFresh(), 0);
    EndGraphics();
    ResetConfiguration();
    G.softwareOnlyRequested = 1;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(G.hardwareActive, 0);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(IsHardwarePresentFresh(), 0);
    EndGraphics();
    ResetConfiguration();
}

TEST_P(GfxDraw, FrontScreenTimerFlipsOnlyWhileTheFrontScreenIsTheTarget) {
    SelectDrawTarget(SCREEN_FRONT);
    G.flipTime = 0;
    FrontScreenFlipTimerProc_Win();
    EXPECT_NE(G.flipTime, 0);
    SelectDrawTarget(SCREEN_BACK);
    G.flipTime = 0;
    FrontScreenFlipTimerProc_Win();
    EXPECT_EQ(G.flipTime, 0);
}
