// The graph blits of the Direct3D 9 back end on the recording fake: the quads they leave in the
// vertex batch (half-pixel placement, clipping, mirroring, rotation with the nearest-mode rules),
// the quadrilateral's two forms and the grid strips.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"
#include "unit/StretchSamples.h"

#include "MdGfxD3D9Blit.h"
#include "MdGfxD3D9Draw.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

struct Vtx {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};

class D3D9BlitTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        DRAW_SETTINGS &D = g_GraphicsState.draw;
        D.drawArea = MD_RECT{0, 0, 640, 480};
        const float area[4] = {0, 0, 640, 480};
        std::memcpy(D.drawAreaF, area, sizeof area);
        D.shader2D = 0;
        D.drawMode = 0;
        D.blendGraph = -1;
        g_D3D9Batch.count = 0;
    }
    void TearDown() override {
        g_D3D9Batch.count = 0;
        D3D9Test::TearDown();
    }
    // A graph of width x height in a texture of textureWidth x textureHeight, its objects made.
    std::unique_ptr<TestGraph> Graph(int width, int height, int textureWidth, int textureHeight) {
        auto t = std::make_unique<TestGraph>(width, height, textureWidth, textureHeight);
        EXPECT_EQ(CreateGraphTexture_D3D9(&t->s, 0), 0);
        graphs_.push_back(t.get());
        return t;
    }
    // The textured vertices gathered in the batch.
    std::vector<Vtx> Batch() const {
        std::vector<Vtx> v(size_t(g_D3D9Batch.count));
        if (!v.empty()) std::memcpy(v.data(), g_D3D9Batch.buffers[1], v.size() * sizeof(Vtx));
        return v;
    }
    // The smallest and largest x and y of the gathered vertices.
    void Bounds(float out[4]) const {
        out[0] = out[1] = 1e9f, out[2] = out[3] = -1e9f;
        for (const Vtx &v : Batch()) {
            out[0] = std::fmin(out[0], v.x), out[1] = std::fmin(out[1], v.y);
            out[2] = std::fmax(out[2], v.x), out[3] = std::fmax(out[3], v.y);
        }
    }
    std::vector<TestGraph *> graphs_;
};

} // namespace

TEST_F(D3D9BlitTest, PlainBlitPlacesTheQuadHalfAPixelUpLeft) {
    auto t = Graph(100, 50, 128, 64);
    ASSERT_EQ(BlitGraph_D3D9(10, 20, 10.0f, 20.0f, &t->g, nullptr, 0, 1), 0);
    ASSERT_EQ(g_D3D9Batch.vertexType, 1);
    const std::vector<Vtx> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    // Top-left, top-right, bottom-left, then bottom-right, bottom-left, top-right.
    const float want[6][4] = {{9.5f, 19.5f, 0, 0},           {109.5f, 19.5f, 100.0f / 128, 0},
                              {9.5f, 69.5f, 0, 50.0f / 64},  {109.5f, 69.5f, 100.0f / 128, 50.0f / 64},
                              {9.5f, 69.5f, 0, 50.0f / 64},  {109.5f, 19.5f, 100.0f / 128, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[size_t(i)].x, want[i][0]);
        EXPECT_EQ(v[size_t(i)].y, want[i][1]);
        EXPECT_EQ(v[size_t(i)].u, want[i][2]);
        EXPECT_EQ(v[size_t(i)].v, want[i][3]);
        EXPECT_EQ(v[size_t(i)].z, g_GraphicsState.draw.depth2DValue);
        EXPECT_EQ(v[size_t(i)].color, 0xFFFFFFFFu);
    }
    // A second blit of the same graph joins the batch without a draw.
    fake->ClearCalls();
    ASSERT_EQ(BlitGraph_D3D9(200, 20, 200.0f, 20.0f, &t->g, nullptr, 0, 1), 0);
    EXPECT_EQ(g_D3D9Batch.count, 12);
    EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 0);
    FlushVertexBatch_D3D9(0);
    EXPECT_EQ(fake->Count("DrawPrimitiveUP"), 1);
}

TEST_F(D3D9BlitTest, ClippingAtTheDrawAreaMovesTheTextureCoordinates) {
    auto t = Graph(100, 50, 128, 64);
    struct Case {
        const char *name;
        bool stretched, shader2D;
        int x;
        int vertices;
        float left, u;
    } cases[] = {
        // Both clamp at the edge lowered by half a pixel with their corners, on the pixel edges:
        // u starts 10 texels in at scale 1. (Clamped at the unlowered edge, the quad's side ran
        // through the first column's pixel centres, which the device drew at half their colour.)
        {"plain over the left edge", false, false, -10, 6, -0.5f, 10.0f / 128},
        {"stretched over the left edge", true, false, -10, 6, -0.5f, 10.0f / 128},
        {"wholly outside", false, false, -100, 0, 0, 0},
        {"with the 2-D shader flag nothing is clipped", false, true, -10, 6, -10.5f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_D3D9Batch.count = 0;
        g_GraphicsState.draw.shader2D = c.shader2D ? 1 : 0;
        if (c.stretched)
            ASSERT_EQ(BlitGraphStretched_D3D9(c.x, 20, c.x + 100, 70, float(c.x), 20.0f, float(c.x + 100), 70.0f, &t->g,
                                              nullptr, 0, 1),
                      0);
        else
            ASSERT_EQ(BlitGraph_D3D9(c.x, 20, float(c.x), 20.0f, &t->g, nullptr, 0, 1), 0);
        const std::vector<Vtx> v = Batch();
        ASSERT_EQ(int(v.size()), c.vertices);
        if (!v.empty()) {
            EXPECT_FLOAT_EQ(v[0].x, c.left);
            EXPECT_FLOAT_EQ(v[0].u, c.u);
        }
    }
    g_GraphicsState.draw.shader2D = 0;
}

TEST_F(D3D9BlitTest, StretchedBlitsScaleMirrorAndSkipEmptyRectangles) {
    auto t = Graph(100, 50, 128, 64);
    ASSERT_EQ(BlitGraphStretched_D3D9(10, 10, 210, 110, 10, 10, 210, 110, &t->g, nullptr, 0, 1), 0);
    float b[4];
    Bounds(b);
    EXPECT_EQ(b[0], 9.5f);
    EXPECT_EQ(b[2], 209.5f);
    EXPECT_EQ(b[3], 109.5f);
    // x2 < x1: the top-left corner lies right of the top-right one.
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphStretched_D3D9(110, 10, 10, 60, 110, 10, 10, 60, &t->g, nullptr, 0, 1), 0);
    const std::vector<Vtx> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_GT(v[0].x, v[1].x);
    EXPECT_EQ(v[0].u, 0.0f);
    // Empty: nothing, and 0.
    g_D3D9Batch.count = 0;
    EXPECT_EQ(BlitGraphStretched_D3D9(10, 10, 10, 60, 10, 10, 10, 60, &t->g, nullptr, 0, 1), 0);
    EXPECT_EQ(g_D3D9Batch.count, 0);
}

// A stretch drawn nearest at whole corners samples, at every pixel centre (whole positions here,
// the quads lowered by half a pixel), the source pixel the software renderer shows there, at least
// a 256th of a source pixel (the devices' subtexel steps) from its edges, where the device's choice
// is its own; the quad still covers the rectangle's pixels. Drawn bilinear, the graph keeps its
// place: the filter is the device's.
TEST_F(D3D9BlitTest, NearestStretchesSampleTheSoftwareRenderersPixels) {
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    for (const stretchtest::Case &c : stretchtest::kCases) {
        SCOPED_TRACE(c.name);
        auto t = Graph(c.w, c.h, 128, 64);
        g_D3D9Batch.count = 0;
        D.drawMode = c.drawMode;
        D.drawArea.left = c.areaLeft;
        D.drawAreaF[0] = float(c.areaLeft);
        ASSERT_EQ(BlitGraphStretched_D3D9(c.x1, c.y1, c.x2, c.y2, float(c.x1), float(c.y1), float(c.x2), float(c.y2),
                                          &t->g, nullptr, 0, 1),
                  0);
        D.drawMode = 0;
        D.drawArea.left = 0;
        D.drawAreaF[0] = 0;
        const std::vector<Vtx> v = Batch();
        ASSERT_EQ(v.size(), 6u);
        if (c.drawMode == 1) {
            // The graph's edges on the rectangle's, half a pixel up and left.
            EXPECT_FLOAT_EQ(v[0].x, float(c.x1) - 0.5f);
            EXPECT_FLOAT_EQ(v[1].x, float(c.x2) - 0.5f);
            EXPECT_FLOAT_EQ(v[2].y, float(c.y2) - 0.5f);
            continue;
        }
        // TL, TR, BL: the texture coordinates name graph pixels through the texture's 128 x 64.
        stretchtest::ExpectSoftwareSamples({c.x1, c.x2, c.w, v[0].x, v[0].u * 128, v[1].x, v[1].u * 128, c.areaLeft},
                                           {c.y1, c.y2, c.h, v[0].y, v[0].v * 64, v[2].y, v[2].v * 64}, 0.0f);
    }
}

TEST_F(D3D9BlitTest, RotatedBlitsFollowTheNearestModeAlignment) {
    struct Case {
        const char *name;
        int w, h, drawMode;
        float fx, fy;
        double angle;
        float left, top, right, bottom;
    } cases[] = {
        {"angle 0, bilinear", 4, 4, 1, 10, 10, 0, 7.5f, 7.5f, 11.5f, 11.5f},
        {"4 x 4 at a whole position", 4, 4, 0, 10, 10, 0, 7.5f, 7.5f, 11.5f, 11.5f},
        {"3 x 3", 3, 3, 0, 10, 10, 0, 8.5f, 8.5f, 11.5f, 11.5f},
        {"4 x 3", 4, 3, 0, 10, 10, 0, 8.5f, 8.5f, 12.5f, 11.5f},
        // Centred on the truncated (10, 20), turned by 90 degrees: every corner half a pixel left
        // and up onto the pixel edges.
        {"4 x 2 at (10.3, 20) turned 90 degrees", 4, 2, 0, 10.3f, 20, 1.5707963267948966, 8.5f, 17.5f, 10.5f, 21.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Graph(c.w, c.h, 4, 4);
        g_GraphicsState.draw.drawMode = c.drawMode;
        g_D3D9Batch.count = 0;
        ASSERT_EQ(BlitGraphRotated_D3D9(int(c.fx), int(c.fy), c.fx, c.fy, 1.0, c.angle, &t->g, nullptr, 0, 0, 0, 0), 0);
        ASSERT_EQ(g_D3D9Batch.count, 6);
        float b[4];
        Bounds(b);
        EXPECT_NEAR(b[0], c.left, 1e-4);
        EXPECT_NEAR(b[1], c.top, 1e-4);
        EXPECT_NEAR(b[2], c.right, 1e-4);
        EXPECT_NEAR(b[3], c.bottom, 1e-4);
        ReleaseGraphTexture_D3D9(&t->s);
    }
    // Both turn flags: the image turned half round; a flag of 2 does nothing; a scale of 0 fails.
    auto t = Graph(4, 4, 4, 4);
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphRotated_D3D9(10, 10, 10, 10, 1.0, 0.0, &t->g, nullptr, 0, 1, 1, 0), 0);
    EXPECT_GT(Batch()[0].x, Batch()[3].x); // the top-left corner now lies bottom-right
    EXPECT_GT(Batch()[0].y, Batch()[3].y);
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphRotated_D3D9(10, 10, 10, 10, 1.0, 0.0, &t->g, nullptr, 0, 2, 2, 0), 0);
    EXPECT_LT(Batch()[0].x, Batch()[3].x);
    EXPECT_EQ(BlitGraphRotated_D3D9(10, 10, 10, 10, 0.0, 0.0, &t->g, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(BlitGraphRotatedFast_D3D9(10, 10, 10, 10, 0.0f, 0.0f, &t->g, nullptr, 0, 0, 0, 0), -1);
    // The fast form in nearest mode keeps the plain centre.
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphRotatedFast_D3D9(10, 10, 10.3f, 10, 1.0f, 0.0f, &t->g, nullptr, 0, 0, 0, 0), 0);
    float b[4];
    Bounds(b);
    EXPECT_NEAR(b[0], 7.8f, 1e-4);
}

TEST_F(D3D9BlitTest, QuadrilateralsDrawAsTwoTrianglesOrAGrid) {
    auto t = Graph(64, 64, 64, 64);
    // Opposite edges within a pixel: two triangles in the batch, a sixteenth of a texel inside.
    ASSERT_EQ(BlitGraphQuad_D3D9(10, 10, 74.5f, 10, 10, 74, 74, 74, &t->g, nullptr, 0, 0), 0);
    std::vector<Vtx> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].u, 0.0625f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f - 0.0625f / 64);
    EXPECT_EQ(v[1].x, 74.5f);
    // Mirrored: the winding of an upright quad (second and third vertex exchanged).
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphQuad_D3D9(74, 10, 10, 10, 74, 74, 10, 74, &t->g, nullptr, 0, 0), 0);
    v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x, 74.0f);
    EXPECT_EQ(v[1].y, 74.0f);
    // A trapezium: a 7 x 7-cell grid, drawn at once as one strip of 124 indices.
    g_D3D9Batch.count = 0;
    fake->ClearCalls();
    ASSERT_EQ(BlitGraphQuad_D3D9(10, 10, 74, 10, 0, 74, 84, 74, &t->g, nullptr, 0, 0), 0);
    const std::vector<D3D9Fake::Call> draws = fake->CallsOf("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{MD_D3DPT_TRIANGLESTRIP, 122}));
    EXPECT_EQ(g_D3D9Batch.count, 0);
}

// The affine quad maps the graph's corners onto the four given, half a pixel up-left; one that turns
// the other way round goes in the swapped order, and an upright rectangle is the stretched blit.
TEST_F(D3D9BlitTest, AffineQuadsLandOnTheirCornersHalfAPixelUpLeft) {
    auto t = Graph(32, 16, 32, 16);
    struct Case {
        const char *name;
        int x[4], y[4];
        int second; // where the top-right corner lies among the first three vertices
    } cases[] = {
        {"skewed", {10, 42, 8, 40}, {10, 14, 26, 30}, 1},
        {"mirrored", {42, 10, 40, 8}, {10, 14, 26, 30}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_D3D9Batch.count = 0;
        ASSERT_EQ(BlitGraphQuadAffine_D3D9(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], &t->g,
                                           nullptr, 0, 0),
                  0);
        const std::vector<Vtx> v = Batch();
        ASSERT_EQ(v.size(), 6u);
        const Vtx *corner[4] = {&v[0], &v[size_t(c.second)], &v[size_t(3 - c.second)], &v[3]};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(corner[i]->x, c.x[i] - 0.5f, 1e-4);
            EXPECT_NEAR(corner[i]->y, c.y[i] - 0.5f, 1e-4);
            EXPECT_FLOAT_EQ(corner[i]->u, float(i % 2));
            EXPECT_FLOAT_EQ(corner[i]->v, float(i / 2));
        }
    }
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphQuadAffine_D3D9(5, 6, 69, 6, 5, 38, 69, 38, &t->g, nullptr, 0, 0), 0);
    const std::vector<Vtx> quad = Batch();
    g_D3D9Batch.count = 0;
    ASSERT_EQ(BlitGraphStretched_D3D9(5, 6, 69, 38, 5, 6, 69, 38, &t->g, nullptr, 0, 1), 0);
    const std::vector<Vtx> stretched = Batch();
    ASSERT_EQ(quad.size(), stretched.size());
    EXPECT_EQ(std::memcmp(quad.data(), stretched.data(), quad.size() * sizeof(Vtx)), 0);
}

TEST_F(D3D9BlitTest, VertexGridsSplitAtAThousandIndices) {
    std::vector<Vtx> grid(size_t(100) * 8);
    struct Case {
        int width, height, result, draws;
    } cases[] = {{8, 8, 0, 1}, {100, 8, 0, 2}, {1, 8, -1, 0}, {8, 1, -1, 0}, {500, 2, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        fake->ClearCalls();
        EXPECT_EQ(DrawVertexGrid_D3D9(grid.data(), c.width, c.height), c.result);
        EXPECT_EQ(fake->Count("DrawIndexedPrimitiveUP"), c.draws);
    }
    // 100 wide: four row pairs (200 + 202 x 3 = 806 indices, each pair after the first joined by two)
    // fit in the first list, the other three go in the second.
    fake->ClearCalls();
    DrawVertexGrid_D3D9(grid.data(), 100, 8);
    const std::vector<D3D9Fake::Call> draws = fake->CallsOf("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[1], 806 - 2);
    EXPECT_EQ(draws[1].args[1], 200 + 202 * 2 - 2);
}
