// The software path's rotated graphs, quadrilateral graphs, filled triangles and even-thickness
// diagonal lines through the graphics front end: with the software renderer's triangle fill and
// rotated blit installed by the graphics start, each draws exactly what the renderer draws when it is
// called directly with the arguments of the software path, at 32 and 16 bits, in several blend modes.
#include "unit/GfxTestUtil.h"
#include "unit/KernelPathParam.h"

#include "MdMemImgRotate.h"
#include "MdMemImgTriangle.h"

#include <cmath>

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

class GfxSoftwareTriangles : public GfxTest, public ::testing::WithParamInterface<MemImgKernelPath> {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        kernel_path_test::KernelPathSwitch::Select(GetParam());
    }
    void TearDown() override {
        MemImgRelease(&reference);
        GfxTest::TearDown();
        kernel_path_test::KernelPathSwitch::Restore();
    }

    // A copy of the screen image that the renderer is then called on directly.
    MEMIMG reference{};
    void CopyScreen() {
        const MEMIMG &s = G.screenImage;
        MemImgRelease(&reference);
        reference = MEMIMG{};
        ASSERT_EQ(MemImgSetUp(&reference, s.width, s.height, s.base->pitch, 0, s.base->formatIndex, 0, 0, 0, nullptr), 0);
        std::memcpy(reference.pixels, s.pixels, size_t(s.base->pitch) * size_t(s.height));
    }
    // The screen equals the reference; and the drawing changed something.
    void ExpectSameAsDirect(const char *what) {
        const MEMIMG &s = G.screenImage;
        const size_t bytes = size_t(s.base->pitch) * size_t(s.height);
        EXPECT_EQ(std::memcmp(s.pixels, reference.pixels, bytes), 0) << what;
    }
    int Changed(const std::vector<uint8_t> &before) const {
        const MEMIMG &s = G.screenImage;
        int n = 0;
        for (size_t i = 0; i < before.size(); ++i) n += before[i] != s.pixels[i];
        return n;
    }
    std::vector<uint8_t> ScreenBytes() const {
        const MEMIMG &s = G.screenImage;
        return std::vector<uint8_t>(s.pixels, s.pixels + size_t(s.base->pitch) * size_t(s.height));
    }

    void Run(int bits) {
        Start(640, 480, bits);
        // A graph with pixels of every value, a few of them the colour key 0.
        const int graph = MakeGraph(24, 16);
        ASSERT_GE(graph, 0);
        MEMIMG &img = GetGraphRecord(graph, 0)->source->image;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) SetPixelOf(img, x, y, (x * 7 + y * 13) % 5 == 0 ? 0 : 0x00103050u * uint32_t(x + 1) + uint32_t(y));
        const MEMIMG *graphImage = &GetGraphRecord(graph, 0)->memImg;
        const uint32_t colour = PackScreenColor(200, 120, 40);
        struct Mode {
            int mode, param, r, g, b;
        } modes[] = {{0, 255, 255, 255, 255}, {1, 128, 255, 255, 255}, {2, 200, 128, 255, 64}, {0, 0, 200, 100, 255}};
        uint32_t background = 0x00406080;
        for (const Mode &m : modes) {
            // A fresh background for each mode: a blend over its own earlier result may change nothing.
            MemImgFillRect(&G.screenImage, nullptr, background);
            background = background * 5 + 0x00102030;
            ApplyBlendMode(m.mode, m.param);
            ApplyDrawBright(m.r, m.g, m.b);
            for (int turn = 0; turn < 4; ++turn) {
                CopyScreen();
                const std::vector<uint8_t> before = ScreenBytes();
                ASSERT_EQ(BlitGraphRotated(300.7f, 200.2f, 1.7, 0.6, graph, 1, turn & 1, turn >> 1), 0);
                MemImgBlitRotated(&reference, graphImage, 300, 200, 0.6f, 1.7f, 1.7f, 1, turn & 1, turn >> 1, nullptr);
                ExpectSameAsDirect("BlitGraphRotated");
                EXPECT_GT(Changed(before), 200) << "BlitGraphRotated turn " << turn;
            }
            {
                CopyScreen();
                const std::vector<uint8_t> before = ScreenBytes();
                // Corners top-left, top-right, bottom-right, bottom-left.
                ASSERT_EQ(BlitGraphQuad(20.5f, 30.9f, 90.2f, 40.0f, 80.0f, 110.7f, 10.1f, 95.0f, graph, 1, 0), 0);
                const MEMIMG_TRIANGLE_VERTEX a = {20, 30, 0, 0}, b = {90, 40, 24, 0}, c = {10, 95, 0, 16}, d = {80, 110, 24, 16};
                const MEMIMG_TRIANGLE_VERTEX first[3] = {a, b, c}, second[3] = {b, c, d};
                MemImgFillTriangle(&reference, graphImage, first, 1, nullptr, 0);
                MemImgFillTriangle(&reference, graphImage, second, 1, nullptr, 0);
                ExpectSameAsDirect("BlitGraphQuad");
                EXPECT_GT(Changed(before), 1000) << "BlitGraphQuad";
            }
            {
                CopyScreen();
                const std::vector<uint8_t> before = ScreenBytes();
                ASSERT_EQ(DrawTriangleShape(400, 300, 520, 330, 430, 420, colour, 1), 0);
                const MEMIMG_TRIANGLE_VERTEX v[3] = {{400, 300, 0, 0}, {520, 330, 0, 0}, {430, 420, 0, 0}};
                MemImgFillTriangle(&reference, nullptr, v, 0, nullptr, colour);
                ExpectSameAsDirect("DrawTriangleShape");
                EXPECT_GT(Changed(before), 3000) << "DrawTriangleShape";
            }
            {
                // A 2-pixel diagonal line is the quadrangle of its two sides, thickness / 2 from the
                // line on each, filled as two flat triangles.
                CopyScreen();
                const std::vector<uint8_t> before = ScreenBytes();
                const int x1 = 100, y1 = 300, x2 = 250, y2 = 390;
                ASSERT_EQ(DrawLineShape(x1, y1, x2, y2, colour, 2), 0);
                const float dx = float(x1) - float(x2), dy = float(y2) - float(y1);
                const float k = 2.0f * 0.5f / std::sqrt(dx * dx + dy * dy), ox = k * dy, oy = k * dx;
                auto T = [](float v) { return int32_t(v); };
                const MEMIMG_TRIANGLE_VERTEX p1 = {T(x1 + ox), T(y1 + oy), 0, 0}, p2 = {T(x2 + ox), T(y2 + oy), 0, 0},
                                             p3 = {T(x2 - ox), T(y2 - oy), 0, 0}, p4 = {T(x1 - ox), T(y1 - oy), 0, 0};
                const MEMIMG_TRIANGLE_VERTEX first[3] = {p1, p2, p4}, second[3] = {p3, p4, p2};
                MemImgFillTriangle(&reference, nullptr, first, 0, nullptr, colour);
                MemImgFillTriangle(&reference, nullptr, second, 0, nullptr, colour);
                ExpectSameAsDirect("DrawLineShape thickness 2");
                EXPECT_GT(Changed(before), 150) << "DrawLineShape thickness 2";
            }
        }
    }
};

} // namespace

INSTANTIATE_KERNEL_PATHS(GfxSoftwareTriangles);

TEST_P(GfxSoftwareTriangles, DrawWhatTheRendererDrawsAt32Bits) { Run(32); }

TEST_P(GfxSoftwareTriangles, DrawWhatTheRendererDrawsAt16Bits) { Run(16); }
