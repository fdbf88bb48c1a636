// The shapes, vertex lists and vertex quads of the Direct3D 11 back end on the recording fake,
// reached through the front end's drawing calls: circles, ovals and rings cover the software
// renderer's pixels with one line a row (no pixel twice) or one point a pixel, in calls of at most
// 2,000 vertices; where boxes, lines and triangles put their vertices; what a vertex list and a list
// of quads send.
#include "unit/D3D11TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D11Blit.h"
#include "MdGfxD3D11Shape.h"
#include "MdMemImgShape.h"
#include "unit/RoundShapeCases.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

using d3d11test::D3D11Test;

namespace {

DRAW_SETTINGS &D = g_GraphicsState.draw;

struct PlainVertex {
    float x, y, z, w;
    uint32_t color;
};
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

template <class V> std::vector<V> VerticesOf(const D3D11Fake::Drawn &d) {
    std::vector<V> out(d.vertices.size() / sizeof(V));
    std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(V));
    return out;
}

using roundshape::PixelCount;

class D3D11ShapeTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
        Reset();
    }
    void TearDown() override {
        for (int g : graphs) ReleaseHandle(g);
        D.shader2D = 0;
        D.cullMode = 0;
        D.blendGraphScreenPos = D.blendGraphX = D.blendGraphY = 0;
        g_GraphicsState.caps.colorOrder = 1;
        D3D11Test::TearDown();
    }
    void Reset() {
        FlushVertexBatch_D3D11(0, 0);
        fake->ClearCalls();
        fake->draws.clear();
    }
    // Every Draw since the last look, the batch flushed first.
    std::vector<D3D11Fake::Drawn> Drawn() {
        FlushVertexBatch_D3D11(0, 0);
        std::vector<D3D11Fake::Drawn> out = fake->draws;
        fake->draws.clear();
        return out;
    }
    std::vector<PlainVertex> Plain() {
        std::vector<PlainVertex> all;
        for (const D3D11Fake::Drawn &d : Drawn()) {
            EXPECT_EQ(d.stride, 20u);
            for (const PlainVertex &v : VerticesOf<PlainVertex>(d)) all.push_back(v);
        }
        return all;
    }
    // The pixels the draws light, each counted: a point lights the pixel it lies in, a line of the
    // own buffer from (a + 0.1, y) to (b + 1.1, y) the pixels a..b of row y.
    PixelCount Lit(const std::vector<D3D11Fake::Drawn> &drawn) {
        PixelCount lit;
        for (const D3D11Fake::Drawn &d : drawn) {
            const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(d);
            if (d.topology == MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) {
                for (const PlainVertex &p : v) ++lit[{int(std::floor(p.x)), int(std::floor(p.y))}];
            } else {
                EXPECT_EQ(d.topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
                for (size_t i = 0; i + 1 < v.size(); i += 2) {
                    EXPECT_EQ(v[i].y, v[i + 1].y);
                    EXPECT_LT(v[i].x, v[i + 1].x);
                    for (int x = int(std::floor(v[i].x)); x < int(std::floor(v[i + 1].x)); ++x)
                        ++lit[{x, int(std::floor(v[i].y))}];
                }
            }
        }
        return lit;
    }
    int Graph(int w, int h, int maxTile = 0) {
        const int g = d3d11test::MakeOpaqueGraph(pixels, w, h, maxTile);
        graphs.push_back(g);
        return g;
    }
    std::vector<int> graphs;
    std::vector<uint32_t> pixels;
};


} // namespace

TEST_F(D3D11ShapeTest, RoundShapesLightTheSoftwareRenderersPixelsEachRowOnce) {
    for (const roundshape::Case &c : roundshape::kCases) {
        SCOPED_TRACE(c.name);
        ApplyDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        Reset();
        const uint32_t white = PackScreenColor(255, 255, 255);
        if (c.kind == 0) {
            ASSERT_EQ(DrawCircleShape(c.cx, c.cy, c.rx, white, c.fill, c.thickness), 0);
        } else {
            ASSERT_EQ(DrawOvalShape(c.cx, c.cy, c.rx, c.ry, white, c.fill, c.thickness), 0);
        }
        const std::vector<D3D11Fake::Drawn> drawn = Drawn();
        ASSERT_FALSE(drawn.empty());
        roundshape::ExpectSoftwarePixels(c, Lit(drawn));
    }
}

TEST_F(D3D11ShapeTest, RoundShapesPlaceTheirPointsAndRowsInsideThePixels) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    // A filled circle of radius 0: one line over the centre pixel, at y + 0.2.
    ASSERT_EQ(DrawCircleShape(50, 60, 0, white, 1, 1), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, 50.1f);
    EXPECT_FLOAT_EQ(v[0].y, 60.2f);
    EXPECT_FLOAT_EQ(v[1].x, 51.1f);
    EXPECT_FLOAT_EQ(v[1].y, 60.2f);
    EXPECT_EQ(v[0].color, g_D3D11Batch.drawColor);
    EXPECT_FLOAT_EQ(v[0].z, D.depth2DValue);
    EXPECT_FLOAT_EQ(v[0].w, 1.0f);

    // An outline of radius 2: the four axis pixels, then eight for x = 1, y = 2, as points at + 0.1.
    ASSERT_EQ(DrawCircleShape(50, 60, 2, white, 0, 1), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_POINTLIST));
    v = VerticesOf<PlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 12u);
    const float axis[4][2] = {{50, 58}, {50, 62}, {48, 60}, {52, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].x, axis[i][0] + 0.1f);
        EXPECT_FLOAT_EQ(v[size_t(i)].y, axis[i][1] + 0.1f);
    }

    // Half outside the draw area: the rows inside only, each cut to L..R - 1 and ending one pixel
    // past its last pixel.
    ApplyDrawArea(50, 55, 200, 200);
    Reset();
    ASSERT_EQ(DrawCircleShape(50, 60, 10, white, 1, 1), 0);
    v = Plain();
    ASSERT_EQ(v.size() % 2, 0u);
    EXPECT_EQ(v.size(), size_t(2 * (70 - 55 + 1)));
    for (size_t i = 0; i < v.size(); i += 2) {
        EXPECT_FLOAT_EQ(v[i].x, 50.1f);
        EXPECT_GE(v[i].y, 55.2f);
        EXPECT_LE(v[i + 1].x, 61.1f);
    }
    EXPECT_FLOAT_EQ(v[10].y, 60.2f); // the centre row (the sixth row drawn) ends at cx + r + 1
    EXPECT_FLOAT_EQ(v[11].x, 61.1f);
}

TEST_F(D3D11ShapeTest, RoundShapesDrawInCallsOfAtMostTwoThousandVertices) {
    End();
    ASSERT_EQ(Start(1024, 768), 0);
    ApplyDrawArea(0, 0, 1024, 768);
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        const char *name;
        int cx, radius, fill;
    };
    // Outlines of radius 100 (800 points) and 370 (about 2,100); a filled circle of radius 300 is
    // 601 rows of two vertices; one wholly outside the draw area.
    const Case cases[] = {
        {"a few points", 512, 100, 0}, {"more than 2,000 points", 512, 370, 0}, {"601 rows", 512, 300, 1},
        {"wholly outside", -100, 20, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const MD_RECT area = {0, 0, 1024, 768};
        size_t vertices = 0;
        if (c.fill) {
            std::vector<int32_t> rows(768);
            ComputeRoundShapeRows(c.cx, 384, c.radius, 0, 0, &area, rows.data());
            for (int32_t w : rows) vertices += w >= 0 && c.cx + w >= 0 ? 2 : 0;
        } else {
            WalkRoundShapeOutline(c.cx, 384, c.radius, 0, 0, &area,
                                  [](void *n, int, int) { ++*static_cast<size_t *>(n); }, &vertices);
        }
        ASSERT_EQ(DrawCircleShape(c.cx, 384, c.radius, white, c.fill, 1), 0);
        const std::vector<D3D11Fake::Drawn> drawn = Drawn();
        ASSERT_EQ(drawn.size(), (vertices + 1999) / 2000);
        size_t total = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].count, i + 1 < drawn.size() ? 2000u : uint32_t(vertices - 2000 * i));
            total += drawn[i].count;
        }
        EXPECT_EQ(total, vertices);
    }
}

TEST_F(D3D11ShapeTest, ThinRingsAndZeroRadiiAreRefused) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    EXPECT_EQ(DrawThickCircle_D3D11(50, 50, 10, white, 1), -1);
    EXPECT_EQ(DrawThickOval_D3D11(50, 50, 10, 8, white, 1), -1);
    EXPECT_EQ(DrawOval_D3D11(50, 50, 0, 8, white, 1, 0, 0), -1);
    // An oval ring whose inner radius would not be positive.
    EXPECT_EQ(DrawThickOval_D3D11(50, 50, 2, 8, white, 7), -1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapeTest, BoxesOrderTheirCornersAndTheFilledOneIsCutToTheDrawArea) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    ApplyDrawArea(0, 0, 100, 100);
    Reset();
    // Given backwards: x 10..20, y 5..30, two triangles TL-TR-BL, BR-BL-TR, no offsets.
    ASSERT_EQ(DrawBoxShape(20, 30, 10, 5, white, 1), 0);
    std::vector<PlainVertex> v = Plain();
    ASSERT_EQ(v.size(), 6u);
    const float box[6][2] = {{10, 5}, {20, 5}, {10, 30}, {20, 30}, {10, 30}, {20, 5}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, box[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, box[i][1]) << i;
    }
    // Cut to the draw area; wholly outside: nothing.
    ASSERT_EQ(DrawFilledBox_D3D11(-10, 90, 50, 150, white), 0);
    v = Plain();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[3].y, 100.0f);
    EXPECT_EQ(DrawFilledBox_D3D11(200, 200, 300, 300, white), 0);
    EXPECT_TRUE(Plain().empty());
    // User shaders drawing in 2-D: not cut.
    D.shader2D = 1;
    ASSERT_EQ(DrawFilledBox_D3D11(200, 200, 300, 300, white), 0);
    v = Plain();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[3].x, 300.0f);
    D.shader2D = 0;

    // The outline with its corners swapped on one axis is the ordered outline: four bands of a
    // pixel (top, right, left, bottom).
    ASSERT_EQ(DrawBoxShape(10, 30, 20, 5, white, 0), 0);
    const std::vector<PlainVertex> swapped = Plain();
    ASSERT_EQ(DrawBoxShape(10, 5, 20, 30, white, 0), 0);
    const std::vector<PlainVertex> ordered = Plain();
    ASSERT_EQ(swapped.size(), 24u);
    ASSERT_EQ(ordered.size(), 24u);
    for (size_t i = 0; i < 24; ++i) {
        EXPECT_FLOAT_EQ(swapped[i].x, ordered[i].x);
        EXPECT_FLOAT_EQ(swapped[i].y, ordered[i].y);
    }
    const float bands[4][4] = {{10, 5, 20, 6}, {19, 6, 20, 30}, {10, 6, 11, 30}, {11, 29, 19, 30}};
    for (int b = 0; b < 4; ++b) {
        EXPECT_FLOAT_EQ(ordered[size_t(6 * b)].x, bands[b][0]) << b;
        EXPECT_FLOAT_EQ(ordered[size_t(6 * b)].y, bands[b][1]) << b;
        EXPECT_FLOAT_EQ(ordered[size_t(6 * b + 3)].x, bands[b][2]) << b;
        EXPECT_FLOAT_EQ(ordered[size_t(6 * b + 3)].y, bands[b][3]) << b;
    }
}

TEST_F(D3D11ShapeTest, LinesLieOnPixelCentresAndStepBackAlongTheirAxis) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        int x1, y1, x2, y2;
        float ax, ay, bx, by;
    };
    const Case cases[] = {
        {10, 5, 20, 5, 10.4f, 5.5f, 20.4f, 5.5f}, {20, 5, 10, 5, 20.6f, 5.5f, 10.6f, 5.5f},
        {7, 10, 7, 20, 7.5f, 10.4f, 7.5f, 20.4f}, {7, 20, 7, 10, 7.5f, 20.6f, 7.5f, 10.6f},
        {1, 2, 11, 7, 1.5f, 2.5f, 11.5f, 7.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        ASSERT_EQ(DrawLineShape(c.x1, c.y1, c.x2, c.y2, white, 1), 0);
        const std::vector<D3D11Fake::Drawn> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
        const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_FLOAT_EQ(v[0].x, c.ax);
        EXPECT_FLOAT_EQ(v[0].y, c.ay);
        EXPECT_FLOAT_EQ(v[1].x, c.bx);
        EXPECT_FLOAT_EQ(v[1].y, c.by);
    }
    // A line of no length writes nothing.
    ASSERT_EQ(DrawLineShape_D3D11(3, 3, 3, 3, white), 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapeTest, FilledTrianglesAreWoundByTheCullMode) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    // (10,10) (30,10) (10,30) runs clockwise on the screen (y down): C > 0; the other order C < 0.
    struct Case {
        int cull;
        bool clockwise;
        bool swapped;
    };
    const Case cases[] = {
        {0, true, false}, {0, false, false}, {1, true, false}, {1, false, true},
        {2, true, true},  {2, false, false}, {7, true, false}, {7, false, false}, // any other value: as 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cull " << c.cull << (c.clockwise ? " clockwise" : " counter-clockwise"));
        D.cullMode = c.cull;
        const int x2 = c.clockwise ? 30 : 10, y2 = c.clockwise ? 10 : 30, x3 = c.clockwise ? 10 : 30,
                  y3 = c.clockwise ? 30 : 10;
        ASSERT_EQ(DrawTriangleShape(10, 10, x2, y2, x3, y3, white, 1), 0);
        const std::vector<PlainVertex> v = Plain();
        ASSERT_EQ(v.size(), 3u);
        EXPECT_FLOAT_EQ(v[0].x, 10.0f);
        EXPECT_FLOAT_EQ(v[1].x, float(c.swapped ? x3 : x2));
        EXPECT_FLOAT_EQ(v[1].y, float(c.swapped ? y3 : y2));
        EXPECT_FLOAT_EQ(v[2].x, float(c.swapped ? x2 : x3));
    }
    D.cullMode = 0;
    // A filled triangle, then an outline: the topology changes, so two draws; the outline is six
    // line vertices P1-P2, P2-P3, P3-P1.
    ASSERT_EQ(DrawTriangleShape(10, 10, 30, 10, 10, 30, white, 1), 0);
    ASSERT_EQ(DrawTriangleShape(10, 10, 30, 10, 10, 30, white, 0), 0);
    const std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    EXPECT_EQ(drawn[1].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    const std::vector<PlainVertex> lines = VerticesOf<PlainVertex>(drawn[1]);
    ASSERT_EQ(lines.size(), 6u);
    const float expected[6][2] = {{10, 10}, {30, 10}, {30, 10}, {10, 30}, {10, 30}, {10, 10}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(lines[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(lines[i].y, expected[i][1]);
    }
}

TEST_F(D3D11ShapeTest, ShapesInARowShareOneDrawAndScaleTheDrawColour) {
    // Boxes, lines and triangles of one topology join the batch: three boxes cost one draw.
    ApplyDrawBright(255, 128, 0);
    const uint32_t color = PackScreenColor(255, 255, 255), half = PackScreenColor(128, 255, 255);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DrawBoxShape(10 * i, 0, 10 * i + 5, 5, i == 2 ? half : color, 1), 0);
    const std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 18u);
    // Each channel of the shape colour through the bright colour as the software renderer takes it:
    // times the bright channel / 256, truncated, once the bright colour is not white.
    EXPECT_EQ(v[0].color, 0xFFFE7F00u);  // 255 × 255 / 256 = 254, 255 × 128 / 256 = 127
    EXPECT_EQ(v[12].color, 0xFF7F7F00u); // red 128 × 255 / 256 = 127
    ApplyDrawBright(255, 255, 255);
}

TEST_F(D3D11ShapeTest, VertexListsBindOrDropTheTextureAndDrawFansAsLists) {
    const int g = Graph(16, 16);
    TILE_OBJECTS_D3D11 t = TileObjects(*GraphDrawEntries(GetGraphRecord(g, 0))[0].tile);
    VTX2D_TEX list[5] = {};
    for (int i = 0; i < 5; ++i) {
        list[i].x = float(10 * i);
        list[i].y = float(i % 2);
        list[i].rhw = 1.0f;
        list[i].red = 0x11;
        list[i].blue = 0x33;
        list[i].alpha = 0xFF;
    }
    // With a graph: its texture drawn from; the caller's strip as it is.
    ASSERT_EQ(DrawVertexList2D(list, 5, 5, g, 0), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, 5u);
    EXPECT_EQ(drawn[0].count, 5u);
    EXPECT_EQ(g_D3D11DrawCache.drawTexture, t.Texture());
    EXPECT_EQ(drawn[0].views[0], fake->IdOf(t.View()));
    std::vector<TexVertex> v = VerticesOf<TexVertex>(drawn[0]);
    EXPECT_FLOAT_EQ(v[4].x, 40.0f);

    // Without a graph the texture is dropped. A fan goes as the list of its triangles.
    ASSERT_EQ(DrawVertexList2D(list, 5, 6, -5, 0), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(g_D3D11DrawCache.drawTexture, nullptr);
    EXPECT_EQ(drawn[0].topology, uint32_t(MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    v = VerticesOf<TexVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 9u);
    const int fan[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(v[i].x, float(10 * fan[i])) << i;

    // A device reading colours the other way round gets red and blue turned, in a copy.
    g_GraphicsState.caps.colorOrder = 0;
    ASSERT_EQ(DrawVertexList2D(list, 3, 4, -5, 0), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    v = VerticesOf<TexVertex>(drawn[0]);
    EXPECT_EQ(v[0].color & 0xFFFFFF, 0x330011u);
    EXPECT_EQ(list[0].red, 0x11);
    g_GraphicsState.caps.colorOrder = 1;

    // An unknown primitive type draws nothing.
    EXPECT_EQ(DrawVertexList2D_D3D11(list, 5, 7, nullptr, 0), -1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapeTest, VertexQuadsWriteSixCornersEachWithBlendCoordinates) {
    const int g = Graph(32, 16);
    const VERTEX_XYUV corners[8] = {{100, 50, 0.25f, 0}, {140, 50, 0.75f, 0}, {100, 60, 0.25f, 1}, {140, 60, 0.75f, 1},
                                    {0, 0, 0, 0},        {8, 0, 1, 0},        {0, 8, 0, 1},        {8, 8, 1, 1}};
    QUAD_LIST_PARAM param = {2, corners, g, 0, 0};
    ASSERT_EQ(BlitGraphVertexQuads(&param), 0);
    std::vector<D3D11Fake::Drawn> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    std::vector<TexVertex> v = VerticesOf<TexVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 12u);
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (size_t i = 0; i < 12; ++i) {
        const VERTEX_XYUV &c = corners[4 * (i / 6) + size_t(order[i % 6])];
        EXPECT_FLOAT_EQ(v[i].x, c.x) << i;
        EXPECT_FLOAT_EQ(v[i].u, c.u) << i;
        EXPECT_FLOAT_EQ(v[i].v, c.v) << i;
    }

    // With a blend graph: in graph coordinates the blend texture follows each corner's texture
    // coordinates; in screen coordinates its place on the screen.
    const int blend = Graph(64, 64);
    ApplyBlendGraphParams(blend, 0, 128);
    param.quadCount = 1;
    D.blendGraphX = 4;
    ASSERT_EQ(BlitGraphVertexQuads(&param), 0);
    drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].stride, 40u);
    std::vector<BlendVertex> b = VerticesOf<BlendVertex>(drawn[0]);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_FLOAT_EQ(b[0].bu, (8.0f + 4.0f) / 64.0f); // u 0.25 of 32 pixels, moved by 4
    EXPECT_FLOAT_EQ(b[1].bu, (24.0f + 4.0f) / 64.0f);
    EXPECT_FLOAT_EQ(b[2].bv, 16.0f / 64.0f);
    D.blendGraphScreenPos = 1;
    ASSERT_EQ(BlitGraphVertexQuads(&param), 0);
    b = VerticesOf<BlendVertex>(Drawn().at(0));
    EXPECT_FLOAT_EQ(b[0].bu, (100.0f - 4.0f) / 64.0f);
    EXPECT_FLOAT_EQ(b[0].bv, 50.0f / 64.0f);
    ApplyBlendGraphParams(-1, 0, 0);

    // A graph of two tiles is refused and writes nothing.
    const int wide = Graph(64, 16, 32);
    ASSERT_EQ(GetGraphRecord(wide, 0)->drawEntryCount, 2);
    EXPECT_EQ(BlitGraphVertexQuads_D3D11(&param, GetGraphRecord(wide, 0), nullptr), -1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapeTest, WithoutADeviceEveryShapeFails) {
    ID3D11Device *device = g_D3D11.device;
    g_D3D11.device = nullptr;
    const VTX2D_TEX list[3] = {};
    EXPECT_EQ(DrawCircle_D3D11(5, 5, 3, 0, 1, 0, 0), -1);
    EXPECT_EQ(DrawOval_D3D11(5, 5, 3, 2, 0, 0, 0, 0), -1);
    EXPECT_EQ(DrawThickCircle_D3D11(5, 5, 3, 0, 2), -1);
    EXPECT_EQ(DrawThickOval_D3D11(5, 5, 3, 2, 0, 2), -1);
    EXPECT_EQ(DrawFilledBox_D3D11(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawBoxOutline_D3D11(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawLineShape_D3D11(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawTriangleShape_D3D11(0, 0, 5, 0, 0, 5, 0, 1), -1);
    EXPECT_EQ(DrawVertexList2D_D3D11(list, 3, 4, nullptr, 0), -1);
    g_D3D11.device = device;
}
