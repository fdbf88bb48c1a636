// The graph blits of the Direct3D 11 back end on the recording fake, reached through the front
// end's drawing calls: where the quads' corners and texture coordinates land (clipping, mirroring,
// blend coordinates, quadrilaterals, rotations with the pixel-centre rules), in which order their
// triangles go, and how many draws a frame of them costs.
#include "unit/D3D11TestUtil.h"
#include "unit/StretchSamples.h"

#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGfxD3D11Blit.h"
#include "MdGfxD3D11Shape.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D11BlitTest {

using d3d11test::D3D11Test;

namespace {

DRAW_SETTINGS &D = g_GraphicsState.draw;

struct TexVertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
struct BlendVertex {
    float x, y, z, w;
    uint32_t color, color2;
    float bu, bv, u, v;
};
struct PlainVertex {
    float x, y, z, w;
    uint32_t color;
};

template <class V> std::vector<V> VerticesOf(const D3D11Fake::Drawn &d) {
    std::vector<V> out(d.vertices.size() / sizeof(V));
    std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(V));
    return out;
}

class D3D11BlitTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
        fake->ClearCalls();
        fake->draws.clear();
    }
    void TearDown() override {
        for (int g : graphs) ReleaseHandle(g);
        g_GraphicsState.createSettings.maxTextureSize = 0;
        D.shader2D = 0;
        D.blendGraphScreenPos = D.blendGraphX = D.blendGraphY = 0;
        D3D11Test::TearDown();
    }
    // A graph of w x h opaque pixels (tiles of at most maxTile texels a side).
    int Graph(int w, int h, int maxTile = 0) {
        const int g = d3d11test::MakeOpaqueGraph(pixels, w, h, maxTile);
        graphs.push_back(g);
        return g;
    }
    // The frame so far, drawn: every Draw of the batch since the last look.
    std::vector<D3D11Fake::Drawn> Drawn() {
        FlushVertexBatch_D3D11(0, 0);
        std::vector<D3D11Fake::Drawn> out;
        for (const D3D11Fake::Drawn &d : fake->draws)
            if (!d.indexed && d.stride != 24) out.push_back(d); // not the stretch passes
        fake->draws.clear();
        return out;
    }
    std::vector<TexVertex> Textured() {
        std::vector<TexVertex> all;
        for (const D3D11Fake::Drawn &d : Drawn()) {
            EXPECT_EQ(d.stride, 28u);
            for (const TexVertex &v : VerticesOf<TexVertex>(d)) all.push_back(v);
        }
        return all;
    }
    std::vector<int> graphs;
    std::vector<uint32_t> pixels;
};

void ExpectCorner(const TexVertex &v, float x, float y, float u, float vv) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.u, u, 1e-5);
    EXPECT_NEAR(v.v, vv, 1e-5);
}

} // namespace

TEST_F(D3D11BlitTest, PlainBlitsShareOneDrawAndClipAtTheDrawArea) {
    const int g = Graph(32, 16);
    // Twice in a row: twelve vertices, one draw.
    ASSERT_EQ(BlitGraph(10, 20, g, 0), 0);
    ASSERT_EQ(BlitGraph(100, 200, g, 0), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    std::vector<TexVertex> v = VerticesOf<TexVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 12u);
    // Triangles TL-TR-BL and BR-BL-TR; no half-pixel offset.
    ExpectCorner(v[0], 10, 20, 0, 0);
    ExpectCorner(v[1], 42, 20, 1, 0);
    ExpectCorner(v[2], 10, 36, 0, 1);
    ExpectCorner(v[3], 42, 36, 1, 1);
    ExpectCorner(v[4], 10, 36, 0, 1);
    ExpectCorner(v[5], 42, 20, 1, 0);
    ExpectCorner(v[6], 100, 200, 0, 0);
    EXPECT_EQ(v[0].color, g_D3D11Batch.drawColor);
    EXPECT_FLOAT_EQ(v[0].z, D.depth2DValue);

    struct Case {
        const char *name;
        int x, y, shader2D;
        int vertices;
        float right, uRight; // of the top-right corner
    };
    const Case cases[] = {
        {"across the right edge", 620, 0, 0, 6, 640, 20.0f / 32},
        {"wholly outside", 640, 0, 0, 0, 0, 0},
        {"across, user shaders in 2-D", 620, 0, 1, 6, 652, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D.shader2D = c.shader2D;
        EXPECT_EQ(BlitGraph(c.x, c.y, g, 0), 0);
        v = Textured();
        ASSERT_EQ(int(v.size()), c.vertices);
        if (c.vertices) {
            ExpectCorner(v[0], float(c.x), 0, 0, 0);
            ExpectCorner(v[1], c.right, 0, c.uRight, 0);
        }
    }
}

TEST_F(D3D11BlitTest, StretchedBlitsScaleMirrorAndRefuseAnEmptyRectangle) {
    const int g = Graph(32, 16);
    EXPECT_EQ(BlitGraphStretched(50, 10, 50, 90, g, 0), -1);
    EXPECT_TRUE(Textured().empty());
    // x2 < x1: the graph mirrored left to right, at twice its size.
    ASSERT_EQ(BlitGraphStretched(164, 10, 100, 42, g, 0), 0);
    std::vector<TexVertex> v = Textured();
    ASSERT_EQ(v.size(), 6u);
    ExpectCorner(v[0], 164, 10, 0, 0);
    ExpectCorner(v[1], 100, 10, 1, 0);
    ExpectCorner(v[3], 100, 42, 1, 1);
    // Mirrored across the left edge: the texture coordinates follow the scale's sign.
    ASSERT_EQ(BlitGraphStretched(32, 0, -32, 32, g, 0), 0);
    v = Textured();
    ASSERT_EQ(v.size(), 6u);
    ExpectCorner(v[0], 32, 0, 0, 0);
    ExpectCorner(v[1], 0, 0, 0.5f, 0);
}

// A stretch drawn nearest at whole corners samples, at every pixel centre, the source pixel the
// software renderer shows there, at least a 256th of a source pixel (the devices' subtexel steps)
// from its edges, where the device's choice is its own (a halved graph's centres fell on every
// second edge, and the frame of a picture at 50 or 150 % came out a pixel off); the quad still
// covers the rectangle's pixels. Drawn bilinear, the graph keeps its place: the filter is the
// device's.
TEST_F(D3D11BlitTest, NearestStretchesSampleTheSoftwareRenderersPixels) {
    for (const stretchtest::Case &c : stretchtest::kCases) {
        SCOPED_TRACE(c.name);
        const int g = Graph(c.w, c.h);
        GRAPH_RECORD *rec = GetGraphRecord(g, 0);
        ASSERT_NE(rec, nullptr);
        const TEXTURE_TILE *tile = GraphDrawEntries(rec)[0].tile;
        ApplyDrawMode(c.drawMode);
        ApplyDrawArea(c.areaLeft, 0, 640, 480);
        ASSERT_EQ(BlitGraphStretched(c.x1, c.y1, c.x2, c.y2, g, 0), 0);
        ApplyDrawArea(0, 0, 640, 480);
        ApplyDrawMode(0);
        const std::vector<TexVertex> v = Textured();
        ASSERT_EQ(v.size(), 6u);
        if (c.drawMode == 1) {
            // The graph's edges on the rectangle's.
            EXPECT_FLOAT_EQ(v[0].x, float(c.x1));
            EXPECT_FLOAT_EQ(v[1].x, float(c.x2));
            EXPECT_FLOAT_EQ(v[2].y, float(c.y2));
            continue;
        }
        // TL, TR, BL: the texture coordinates name graph pixels through the tile's texture size.
        const float tw = float(tile->textureWidth), th = float(tile->textureHeight);
        stretchtest::ExpectSoftwareSamples({c.x1, c.x2, c.w, v[0].x, v[0].u * tw, v[1].x, v[1].u * tw, c.areaLeft},
                                           {c.y1, c.y2, c.h, v[0].y, v[0].v * th, v[2].y, v[2].v * th}, 0.5f);
    }
}

// A region blit narrows the draw area for its own clip. When it is the first draw after the area
// was applied, the 2-D projection it makes current must still map the whole area: one made from the
// narrowed area stretched the rest of the frame towards the region (a scrolling background drawn in
// parts before the map moved the map a little more every frame).
TEST_F(D3D11BlitTest, ARegionBlitFirstInTheFrameLeavesTheProjectionOfTheWholeArea) {
    const int g = Graph(240, 480);
    struct Case {
        const char *name;
        std::function<int()> blit;
    };
    const Case cases[] = {
        {"plain", [&] { return BlitGraphRegion(400, 0, 0, 0, 240, 480, g, 0, 0, 0); }},
        {"turned", [&] { return BlitGraphRegion(400, 0, 0, 0, 240, 480, g, 0, 1, 0); }},
        {"stretched", [&] { return BlitGraphRegionStretched(400, 0, 640, 480, 0, 0, 240, 480, g, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ApplyDrawArea(0, 0, 640, 480), 0);
        ASSERT_EQ(D.projection2DCurrent, 0);
        EXPECT_EQ(c.blit(), 0);
        EXPECT_EQ(BlitGraph(0, 0, g, 0), 0);
        EXPECT_EQ(D.drawArea.left, 0);
        EXPECT_EQ(D.drawArea.right, 640);
        const MAT4F p = d3d11test::BlockMatrix(g_D3D11Blocks.transform, TRANSFORM_PROJECTION);
        float x, y;
        d3d11test::Project(p, 0, 0, 0, &x, &y);
        EXPECT_NEAR(x, -1.0f, 1e-6);
        EXPECT_NEAR(y, 1.0f, 1e-6);
        d3d11test::Project(p, 640, 480, 0, &x, &y);
        EXPECT_NEAR(x, 1.0f, 1e-6);
        EXPECT_NEAR(y, -1.0f, 1e-6);
        Drawn();
    }
}

TEST_F(D3D11BlitTest, BlendCoordinatesFollowTheBlendGraphsPlace) {
    const int g = Graph(32, 16), blend = Graph(128, 128), tiled = Graph(128, 128, 64);
    const int params[2] = {128, 0};
    ASSERT_EQ(ApplyBlendGraph(blend, 0, params), 0);
    struct Case {
        const char *name;
        int screen, px, py;
        float bu0, bv0; // of the top-left corner, for the graph at (10, 20) stretched to twice its size
        float bu3, bv3; // of the bottom-right one
    };
    const Case cases[] = {
        // Relative: the blend texture stays at the graph's own, unscaled pixel size.
        {"relative", 0, 0, 0, 0, 0, 32.0f / 128, 16.0f / 128},
        {"relative, moved", 0, 4, 8, 4.0f / 128, 8.0f / 128, 36.0f / 128, 24.0f / 128},
        {"on the screen", 1, 0, 0, 10.0f / 128, 20.0f / 128, 74.0f / 128, 52.0f / 128},
        {"on the screen, moved", 1, 2, 4, 8.0f / 128, 16.0f / 128, 72.0f / 128, 48.0f / 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D.blendGraphScreenPos = c.screen;
        D.blendGraphX = c.px;
        D.blendGraphY = c.py;
        ASSERT_EQ(BlitGraphStretched(10, 20, 74, 52, g, 0), 0);
        std::vector<D3D11Fake::Drawn> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].stride, 40u);
        EXPECT_EQ(drawn[0].views[1], fake->IdOf(g_D3D11DrawCache.blendTextureView));
        const std::vector<BlendVertex> v = VerticesOf<BlendVertex>(drawn[0]);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[0].bu, c.bu0, 1e-5);
        EXPECT_NEAR(v[0].bv, c.bv0, 1e-5);
        EXPECT_NEAR(v[3].bu, c.bu3, 1e-5);
        EXPECT_NEAR(v[3].bv, c.bv3, 1e-5);
        EXPECT_NEAR(v[3].u, 1.0f, 1e-5);
    }
    // Four tiles against a one-tile blend graph: each pairs with its first (and only) tile.
    D.blendGraphScreenPos = D.blendGraphX = D.blendGraphY = 0;
    ASSERT_EQ(BlitGraph(0, 0, tiled, 0), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 4u);
    for (const D3D11Fake::Drawn &d : drawn) EXPECT_EQ(d.views[1], drawn[0].views[1]);
    // The bottom-right tile's corner at graph (128, 128) is one blend width away.
    EXPECT_NEAR(VerticesOf<BlendVertex>(drawn[3])[3].bu, 1.0f, 1e-5);
    ApplyBlendGraph(-1, 0, nullptr);
}

TEST_F(D3D11BlitTest, QuadrilateralsDrawTwoTrianglesOrAGrid) {
    const int g = Graph(32, 32);
    // BlitGraphQuad takes the corners clockwise from the top-left.
    struct Case {
        const char *name;
        float x[4], y[4];     // top-left, top-right, bottom-right, bottom-left
        size_t vertices;      // in the batch
        bool grid, swapped;
    };
    const Case cases[] = {
        {"upright parallelogram", {10, 50, 60, 20}, {10, 10, 50, 50}, 6, false, false},
        {"mirrored", {50, 10, 20, 60}, {10, 10, 50, 50}, 6, false, true},
        {"trapezoid", {10, 50, 70, 0}, {10, 10, 50, 50}, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake->draws.clear();
        ASSERT_EQ(BlitGraphQuad(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], g, 0, 0), 0);
        std::vector<D3D11Fake::Drawn> grid;
        for (const D3D11Fake::Drawn &d : fake->draws)
            if (d.indexed) grid.push_back(d);
        const std::vector<TexVertex> v = Textured();
        ASSERT_EQ(v.size(), c.vertices);
        ASSERT_EQ(grid.size(), c.grid ? 1u : 0u);
        if (c.grid) {
            // 64 vertices from corner to corner, strips of 7 row pairs.
            const std::vector<TexVertex> g64 = VerticesOf<TexVertex>(grid[0]);
            ASSERT_GE(g64.size(), 64u);
            EXPECT_NEAR(g64[0].x, 10, 1e-4);
            EXPECT_NEAR(g64[63].x, 70, 1e-3);
            EXPECT_NEAR(g64[63].y, 50, 1e-3);
            EXPECT_NEAR(g64[56].x, 0, 1e-3);
            EXPECT_EQ(grid[0].indices.size(), size_t(7 * 16 + 6 + 6)); // the pairs, their repeats and joins
            EXPECT_EQ(grid[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
            continue;
        }
        // A sixteenth of a texel in from each edge.
        const float in = 0.0625f / 32;
        const int second = c.swapped ? 2 : 1; // the top-right corner's place
        ExpectCorner(v[0], c.x[0], c.y[0], in, in);
        ExpectCorner(v[size_t(second)], c.x[1], c.y[1], 1 - in, in);
        ExpectCorner(v[3], c.x[2], c.y[2], 1 - in, 1 - in);
    }
}

TEST_F(D3D11BlitTest, AffineQuadOfAnUprightRectangleIsTheStretchedBlit) {
    const int g = Graph(32, 16), blend = Graph(32, 16);
    ASSERT_EQ(ApplyBlendGraph(blend, 0, nullptr), 0);
    GRAPH_RECORD *r = GetGraphRecord(g, 0);
    ASSERT_EQ(BlitGraphQuadAffine_D3D11(5, 6, 69, 6, 5, 38, 69, 38, r, GetGraphRecord(blend, 0), 0, 0), 0);
    const std::vector<D3D11Fake::Drawn> quad = Drawn();
    ASSERT_EQ(BlitGraphStretched_D3D11(5, 6, 69, 38, 5, 6, 69, 38, r, GetGraphRecord(blend, 0), 0, 1), 0);
    const std::vector<D3D11Fake::Drawn> stretched = Drawn();
    ASSERT_EQ(quad.size(), 1u);
    ASSERT_EQ(stretched.size(), 1u);
    EXPECT_EQ(quad[0].vertices, stretched[0].vertices);
    EXPECT_TRUE(g_D3D11DrawCache.lastFlags & DRAW_PREP_INTEGER_COORDS);
    // A skewed one goes through the two halves' maps: its corners land on the given four.
    ASSERT_EQ(BlitGraphQuadAffine_D3D11(10, 10, 42, 14, 8, 26, 40, 30, r, GetGraphRecord(blend, 0), 0, 0), 0);
    const std::vector<D3D11Fake::Drawn> skewed = Drawn();
    ASSERT_EQ(skewed.size(), 1u);
    const std::vector<BlendVertex> v = VerticesOf<BlendVertex>(skewed[0]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, 10, 1e-4);
    EXPECT_NEAR(v[1].x, 42, 1e-4);
    EXPECT_NEAR(v[1].y, 14, 1e-4);
    EXPECT_NEAR(v[3].x, 40, 1e-4);
    EXPECT_NEAR(v[3].y, 30, 1e-4);
    ApplyBlendGraph(-1, 0, nullptr);
}

TEST_F(D3D11BlitTest, QuadrangleShapeModulatesTheDrawColourAndOutlinesWithLines) {
    const int g = Graph(8, 8);
    ASSERT_EQ(BlitGraph(0, 0, g, 0), 0); // a texture bound before: the shape takes it off
    Drawn();
    const uint32_t drawColor = g_D3D11Batch.drawColor;
    ASSERT_EQ(DrawQuadrangle_Platform(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].stride, 20u);
    std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].color, drawColor); // white keeps it
    // P1, P2, P4, P3, P4, P2.
    EXPECT_EQ(v[2].x, 0.0f);
    EXPECT_EQ(v[2].y, 10.0f);
    EXPECT_EQ(v[3].x, 10.0f);

    ASSERT_EQ(DrawQuadrangle_Platform(0, 0, 10, 0, 10, 10, 0, 10, 0x804020, 0), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    v = VerticesOf<PlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 8u);
    const uint32_t red = g_GraphicsState.caps.colorOrder ? v[0].color >> 16 & 255 : v[0].color & 255;
    EXPECT_EQ(red, (drawColor >> 16 & 255) * 0x80 / 255);
    EXPECT_EQ(v[0].color >> 24, drawColor >> 24);
    EXPECT_EQ(v[7].x, 0.0f); // the last line closes the outline
}

TEST_F(D3D11BlitTest, RotationsPlaceTheGraphByThePixelCentreRules) {
    const int even = Graph(32, 16), odd = Graph(31, 15), oddWide = Graph(31, 16), oddHigh = Graph(32, 15);
    struct Case {
        const char *name;
        bool fast;
        int graph, drawMode;
        float x, y, scale, angle;
        int turnX, turnY;
        float tlX, tlY, brX, brY; // corners A and D as written
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {"bilinear, centred on the float position", false, even, 1, 100.25f, 50.5f, 1, 0, 0, 0, 84.25f, 42.5f, 116.25f, 58.5f},
        {"nearest, even size at a whole position", false, even, 0, 100, 50, 1, 0, 0, 0, 84, 42, 116, 58},
        {"nearest, odd size: half a pixel up-left", false, odd, 0, 100, 50, 1, 0, 0, 0, 84, 42, 115, 57},
        // One side odd: every corner on a pixel edge, the odd side's 15 pixels left of (above) the
        // position, as the software renderer places it.
        {"nearest, odd width, even height", false, oddWide, 0, 100, 50, 1, 0, 0, 0, 85, 42, 116, 58},
        {"nearest, even width, odd height", false, oddHigh, 0, 100, 50, 1, 0, 0, 0, 84, 43, 116, 58},
        {"x turned", false, even, 1, 100, 50, 1, 0, 1, 0, 116, 42, 84, 58},
        {"half a turn", false, even, 1, 100, 50, 1, pi, 0, 0, 116, 58, 84, 42},
        {"negative scale", false, even, 1, 100, 50, -1, 0, 0, 0, 116, 58, 84, 42},
        // At pi/2 in nearest mode from a fractional position (centred on the pixel's middle) the
        // vertical edge through A falls on a whole x and moves half a pixel left.
        {"quarter turn, fractional, nearest", false, even, 0, 100.3f, 50.3f, 1.0625f, pi / 2, 0, 0, 108.5f, 33.5f, 91.5f, 67.5f},
        {"quarter turn, edge off the grid", false, even, 0, 100.3f, 50.3f, 1, pi / 2, 0, 0, 108.5f, 34.5f, 92.5f, 66.5f},
        {"quarter turn, fractional, fast", true, even, 0, 100.3f, 50.3f, 1.0625f, pi / 2, 0, 0, 108.8f, 33.3f, 91.8f, 67.3f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDrawMode(c.drawMode);
        const int r = c.fast ? BlitGraphRotatedFast(c.x, c.y, c.scale, c.angle, c.graph, 0, c.turnX, c.turnY)
                             : BlitGraphRotated(c.x, c.y, c.scale, c.angle, c.graph, 0, c.turnX, c.turnY);
        ASSERT_EQ(r, 0);
        std::vector<TexVertex> v = Textured();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[0].x, c.tlX, 2e-3);
        EXPECT_NEAR(v[0].y, c.tlY, 2e-3);
        EXPECT_NEAR(v[3].x, c.brX, 2e-3);
        EXPECT_NEAR(v[3].y, c.brY, 2e-3);
        EXPECT_EQ(v[0].u, 0.0f);
    }
    // Both turn flags equal half a turn.
    ApplyDrawMode(1);
    ASSERT_EQ(BlitGraphRotated(100, 50, 1, 0, even, 0, 1, 1), 0);
    const std::vector<TexVertex> turned = Textured();
    ASSERT_EQ(BlitGraphRotated(100, 50, 1, pi, even, 0, 0, 0), 0);
    const std::vector<TexVertex> half = Textured();
    ASSERT_EQ(turned.size(), half.size());
    for (size_t i = 0; i < turned.size(); ++i) {
        EXPECT_NEAR(turned[i].x, half[i].x, 1e-3);
        EXPECT_NEAR(turned[i].y, half[i].y, 1e-3);
    }
    EXPECT_EQ(BlitGraphRotated(100, 50, 0, 0, even, 0, 0, 0), -1);
    ApplyDrawMode(0);
}

TEST_F(D3D11BlitTest, FourTilesTurnedBy45DegreesMeetAtTheirCornersInFourDraws) {
    const int g = Graph(128, 128, 64);
    ASSERT_EQ(GetGraphRecord(g, 0)->drawEntryCount, 4);
    ApplyDrawMode(1);
    ASSERT_EQ(BlitGraphRotated(320, 240, 1, 3.14159265 / 4, g, 0, 0, 0), 0);
    const std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 4u);
    std::vector<std::vector<TexVertex>> q;
    for (const D3D11Fake::Drawn &d : drawn) q.push_back(VerticesOf<TexVertex>(d));
    auto same = [](const TexVertex &a, const TexVertex &b) {
        return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f;
    };
    // Top-left tile's D is every tile's shared middle: the graph's centre.
    EXPECT_TRUE(same(q[0][3], q[1][2]));  // D of tile 0 = C of tile 1 (written at 2 and 4)
    EXPECT_TRUE(same(q[0][3], q[2][1]));  // = B of tile 2
    EXPECT_TRUE(same(q[0][3], q[3][0]));  // = A of tile 3
    EXPECT_NEAR(q[0][3].x, 320, 1e-3);
    EXPECT_NEAR(q[0][3].y, 240, 1e-3);
    EXPECT_NE(drawn[0].views[0], drawn[1].views[0]);
    ApplyDrawMode(0);
}

TEST_F(D3D11BlitTest, WithoutADeviceEveryBlitFails) {
    const int g = Graph(8, 8);
    GRAPH_RECORD *r = GetGraphRecord(g, 0);
    ID3D11Device *device = g_D3D11.device;
    g_D3D11.device = nullptr;
    EXPECT_EQ(BlitGraph_D3D11(0, 0, 0, 0, r, nullptr, 0, 0), -1);
    EXPECT_EQ(BlitGraphStretched_D3D11(0, 0, 8, 8, 0, 0, 8, 8, r, nullptr, 0, 0), -1);
    EXPECT_EQ(BlitGraphQuad_D3D11(0, 0, 8, 0, 0, 8, 8, 8, r, nullptr, 0, 0), -1);
    EXPECT_EQ(BlitGraphRotated_D3D11(0, 0, 0, 0, 1, 0, r, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(BlitGraphRotatedFast_D3D11(0, 0, 0, 0, 1, 0, r, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(DrawQuadrangleShape_D3D11(0, 0, 1, 0, 1, 1, 0, 1, 0, 1), -1);
    g_D3D11.device = device;
}

} // namespace file_GfxD3D11BlitTest
