// The shapes and vertex lists of the Direct3D 9 back end on the recording fake: circles, ovals and
// rings cover the software renderer's pixels with one line a row (no pixel twice) or one point a
// pixel, with the back end's span offsets on the filled spans, in calls of at most 2,000 vertices;
// where boxes, lines, triangles and quadrangles put their vertices; what a vertex list sends.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Blit.h"
#include "MdGfxD3D9Shape.h"
#include "MdMemImgShape.h"
#include "unit/RoundShapeCases.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

using namespace d3d9test;

namespace {

// Each test runs shape calls against a fake device that records the draws, then decodes the
// recorded vertex bytes and compares positions, colours and call counts. Drawn() empties the
// pending batch and hands over the records; Plain() and Lit() turn records into a flat vertex list
// or a count per pixel. The span offsets, draw area, cull mode, bright colour and batch are
// globals shared with the code under test, so a test that changes them has to mind what the next
// step finds. Reset() after a change of draw area keeps earlier work out of the next look.
DRAW_SETTINGS &D = g_GraphicsState.draw;

// Matches the untextured vertex byte for byte, since VerticesOf() copies raw memory into it: four
// floats and a 32-bit colour make the 20-byte stride that Plain() expects. Reordering or adding a
// field would misread all positions.
struct PlainVertex {
    float x, y, z, w;
    uint32_t color;
};

// The count is the byte size divided by the size of V, so 80 bytes read as PlainVertex give 4
// vertices and a trailing partial vertex is dropped. Copying avoids reading the byte buffer
// through a pointer of another type, and the empty check keeps a possibly null data() away from
// memcpy.
template <class V> std::vector<V> VerticesOf(const D3D9Fake::DrawnUP &d) {
    std::vector<V> out(d.vertices.size() / sizeof(V));
    if (!out.empty()) std::memcpy(out.data(), d.vertices.data(), out.size() * sizeof(V));
    return out;
}

using roundshape::PixelCount;

class D3D9ShapeTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
        // Start() can set the left offset itself from a pixel probe, so the pair is fixed after
        // it; set earlier, the values could be overwritten and the expected span ends would shift.
        g_D3D9State.spanOffsetLeft = g_D3D9State.spanOffsetRight = -0.5f;
        Reset();
    }
    // A test can stop at a failed ASSERT with a cull mode set or vertices still queued. Both are
    // cleared here, the vertices dropped undrawn, before the base class takes the rest down.
    void TearDown() override {
        D.cullMode = 0;
        g_D3D9Batch.count = 0;
        D3D9Test::TearDown();
    }
    void Reset() {
        // The flush comes first because it may itself record a draw; the two clears then remove
        // that as well. In the other order, old vertices would turn up in the next Drawn().
        FlushVertexBatch_D3D9(0);
        fake->ClearCalls();
        fake->drawnUP.clear();
    }
    // Every DrawPrimitiveUP since the last look, the batch flushed first.
    std::vector<D3D9Fake::DrawnUP> Drawn() {
        FlushVertexBatch_D3D9(0);
        std::vector<D3D9Fake::DrawnUP> out = fake->drawnUP;
        fake->drawnUP.clear();
        return out;
    }
    // Joins the vertices of all the draws in order, which hides where one call ended and the next
    // began; tests that care about calls or primitive types use Drawn(). It consumes the records,
    // so a second call straight after returns nothing.
    std::vector<PlainVertex> Plain() {
        std::vector<PlainVertex> all;
        for (const D3D9Fake::DrawnUP &d : Drawn()) {
            EXPECT_EQ(d.stride, 20u);
            for (const PlainVertex &v : VerticesOf<PlainVertex>(d)) all.push_back(v);
        }
        return all;
    }
    // The pixels the draws light, each counted, with pixel centres on whole coordinates: a point
    // lights the pixel it lies on, a line from (a, y) to (b, y) the pixels whose centres lie in
    // [a, b) of row y.
    static PixelCount Lit(const std::vector<D3D9Fake::DrawnUP> &drawn) {
        PixelCount lit;
        for (const D3D9Fake::DrawnUP &d : drawn) {
            const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(d);
            if (d.type == MD_D3DPT_POINTLIST) {
                for (const PlainVertex &p : v) ++lit[{int(std::lround(p.x)), int(std::lround(p.y))}];
                continue;
            }
            EXPECT_EQ(d.type, uint32_t(MD_D3DPT_LINELIST));
            // Vertices are taken in pairs, one pair a line. Writing the bound as i + 1 keeps an
            // empty list from wrapping round, as size() - 1 would.
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                EXPECT_EQ(v[i].y, v[i + 1].y);
                // The pixel loop below would light nothing for an empty or reversed line, so such
                // a line is reported here and not just missed as absent pixels.
                EXPECT_LT(v[i].x, v[i + 1].x);
                // Rounding both ends up gives the half-open range: a line from 49.5 to 52.5 runs
                // from 50 to below 53 and lights 50, 51 and 52. A line from 50 to 51 lights 50
                // alone.
                for (int x = int(std::ceil(v[i].x)); x < int(std::ceil(v[i + 1].x)); ++x) ++lit[{x, int(v[i].y)}];
            }
        }
        return lit;
    }
};


} // namespace

TEST_F(D3D9ShapeTest, RoundShapesLightTheSoftwareRenderersPixelsEachRowOnce) {
    for (const roundshape::Case &c : roundshape::kCases) {
        SCOPED_TRACE(c.name);
        ApplyDrawArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        Reset();
        const uint32_t white = PackScreenColor(255, 255, 255);
        // Kind 0 is a circle and passes rx as its one radius; other kinds pass both radii to the
        // oval.
        if (c.kind == 0) {
            ASSERT_EQ(DrawCircleShape(c.cx, c.cy, c.rx, white, c.fill, c.thickness), 0);
        } else {
            ASSERT_EQ(DrawOvalShape(c.cx, c.cy, c.rx, c.ry, white, c.fill, c.thickness), 0);
        }
        const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
        ASSERT_FALSE(drawn.empty());
        // Counts are handed over, not a plain set of pixels, so a pixel covered by two lines stays
        // distinguishable from one covered once.
        roundshape::ExpectSoftwarePixels(c, Lit(drawn));
    }
}

TEST_F(D3D9ShapeTest, FilledSpansCarryTheSpanOffsetsAndPointsLieOnPixelCentres) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        const char *name;
        float left, right;
    } cases[] = {{"default", -0.5f, -0.5f}, {"calibrated left end", -0.1f, -0.5f}, {"no left offset", 0.0f, -0.5f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The offsets are changed before the draw because they go into the vertices when the span
        // is written, not at the flush.
        g_D3D9State.spanOffsetLeft = c.left, g_D3D9State.spanOffsetRight = c.right;
        // A filled circle of radius 0: one line over the centre pixel, on the row's centre.
        ASSERT_EQ(DrawCircle_D3D9(50, 60, 0, white, 1, 0, 0), 0);
        const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].type, uint32_t(MD_D3DPT_LINELIST));
        EXPECT_EQ(drawn[0].count, 1u);
        const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
        ASSERT_EQ(v.size(), 2u);
        // The right end starts from one past the last pixel, hence 51 for a span of pixel 50
        // alone. The three cases give 49.5 to 50.5, 49.9 to 50.5 and 50.0 to 50.5, and each still
        // holds the centre at 50.
        EXPECT_FLOAT_EQ(v[0].x, 50.0f + c.left);
        EXPECT_FLOAT_EQ(v[1].x, 51.0f + c.right);
        EXPECT_FLOAT_EQ(v[0].y, 60.0f);
        EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[0].z, D.depth2DValue);
        EXPECT_FLOAT_EQ(v[0].w, 1.0f);
    }
    // The outline of radius 0 sends the centre four times; a thick ring's lines have no offsets.
    ASSERT_EQ(DrawCircle_D3D9(50, 60, 0, white, 0, 0, 0), 0);
    std::vector<PlainVertex> v = Plain();
    ASSERT_EQ(v.size(), 4u);
    for (const PlainVertex &p : v) EXPECT_TRUE(p.x == 50.0f && p.y == 60.0f);
    ASSERT_EQ(DrawThickCircle_D3D9(50, 60, 3, white, 7), 0);
    // The loop above left the right offset at -0.5, so a ring line that took it would end on a
    // half and fail this whole-number check.
    for (const PlainVertex &p : Plain()) EXPECT_EQ(p.x, std::floor(p.x));
    // Half outside the draw area: the rows inside only, each cut to L..R - 1.
    g_D3D9State.spanOffsetLeft = g_D3D9State.spanOffsetRight = -0.5f;
    ApplyDrawArea(50, 55, 200, 200);
    Reset();
    ASSERT_EQ(DrawCircle_D3D9(50, 60, 10, white, 1, 0, 0), 0);
    v = Plain();
    // The circle covers rows 50 to 70 and the area starts at row 55, which leaves 16 rows of two
    // vertices, 32 in all.
    EXPECT_EQ(v.size(), size_t(2 * (70 - 55 + 1)));
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        // The centre lies on the area's left edge, so all rows start at pixel 50, less the half
        // offset. The widest row ends at pixel 60, whose right end is 60 + 1 - 0.5 = 60.5.
        EXPECT_FLOAT_EQ(v[i].x, 49.5f);
        EXPECT_GE(v[i].y, 55.0f);
        EXPECT_LE(v[i + 1].x, 60.5f);
    }
}

TEST_F(D3D9ShapeTest, RoundShapesDrawInCallsOfAtMostTwoThousandVertices) {
    // The screen is started again at a larger size so that the radius 370 circle fits whole:
    // around row 384 it spans rows 14 to 754, which 480 rows could not hold.
    End();
    ASSERT_EQ(Start(1024, 768), 0);
    ApplyDrawArea(0, 0, 1024, 768);
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        const char *name;
        int cx, radius, fill;
    };
    const Case cases[] = {
        {"a few points", 512, 100, 0}, {"more than 2,000 points", 512, 370, 0}, {"601 rows", 512, 300, 1},
        {"wholly outside", -100, 20, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const MD_RECT area = {0, 0, 1024, 768};
        // The expected count comes from the shared row and outline routines, not from the draw
        // itself, so the test checks how vertices are split into calls without fixing the exact
        // number of points.
        size_t vertices = 0;
        if (c.fill) {
            std::vector<int32_t> rows(768);
            ComputeRoundShapeRows(c.cx, 384, c.radius, 0, 0, &area, rows.data());
            // An entry is the half width of a row, negative where the shape has none. The second
            // condition drops rows that end left of the screen: at centre -100 and radius 20 the
            // furthest right end is -80, so nothing is counted. The right edge needs no such
            // check, as no case crosses it.
            for (int32_t w : rows) vertices += w >= 0 && c.cx + w >= 0 ? 2 : 0;
        } else {
            WalkRoundShapeOutline(c.cx, 384, c.radius, 0, 0, &area,
                                  [](void *n, int, int) { ++*static_cast<size_t *>(n); }, &vertices);
        }
        // The draw counter is running, so its value beforehand is kept and the difference compared
        // with the recorded calls.
        const int calls = g_GraphicsState.drawCount;
        ASSERT_EQ(DrawCircle_D3D9(c.cx, 384, c.radius, white, c.fill, 0, 0), 0);
        const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
        // Division rounded up: the 601 rows make 1,202 vertices and (1202 + 1999) / 2000 = 1 call,
        // 2,001 vertices would need 2, and the shape outside gives 1999 / 2000 = 0 calls.
        ASSERT_EQ(drawn.size(), (vertices + 1999) / 2000);
        EXPECT_EQ(g_GraphicsState.drawCount - calls, int(drawn.size()));
        size_t total = 0;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const size_t n = drawn[i].vertices.size() / 20;
            // All calls but the last must be full; the last carries what remains after 2,000 for
            // each call before it.
            EXPECT_EQ(n, i + 1 < drawn.size() ? 2000u : vertices - 2000 * i);
            total += n;
        }
        EXPECT_EQ(total, vertices);
    }
}

TEST_F(D3D9ShapeTest, ThinRingsAndZeroRadiiAreRefused) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    EXPECT_EQ(DrawThickCircle_D3D9(50, 50, 10, white, 1), -1);
    EXPECT_EQ(DrawThickOval_D3D9(50, 50, 10, 8, white, 1), -1);
    EXPECT_EQ(DrawOval_D3D9(50, 50, 0, 8, white, 1, 0, 0), -1);
    // Thickness 7 is too much for a horizontal radius of 2, although the circle test above draws
    // radius 3 with the same thickness.
    EXPECT_EQ(DrawThickOval_D3D9(50, 50, 2, 8, white, 7), -1);
    // Refusal has to come before any vertex is queued; a flush here would otherwise bring out a
    // partial shape.
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D9ShapeTest, BoxesOrderTheirCornersAndTheFilledOneIsCutToTheDrawArea) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    ApplyDrawArea(0, 0, 100, 100);
    Reset();
    // Given backwards: x 10..20, y 5..30, two triangles TL-TR-BL, BR-BL-TR, no offsets.
    ASSERT_EQ(DrawBoxShape(20, 30, 10, 5, white, 1), 0);
    std::vector<PlainVertex> v = Plain();
    ASSERT_EQ(v.size(), 6u);
    const float want[6][2] = {{10, 5}, {20, 5}, {10, 30}, {20, 30}, {10, 30}, {20, 5}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, want[i][0]);
        EXPECT_EQ(v[size_t(i)].y, want[i][1]);
    }
    // Cut to the draw area; wholly outside: nothing, and 0.
    ASSERT_EQ(DrawFilledBox_D3D9(-10, 90, 30, 120, white), 0);
    v = Plain();
    ASSERT_EQ(v.size(), 6u);
    // Vertex 0 is the top left corner and vertex 3 the bottom right, so these two show the cut on
    // the left from -10 to 0 and at the bottom from 120 to 100.
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[3].y, 100.0f);
    ASSERT_EQ(DrawFilledBox_D3D9(200, 10, 300, 20, white), 0);
    EXPECT_TRUE(Drawn().empty());
    // The outline: four bands in one triangle list; one pixel wide, the left and right bands share
    // the column.
    ASSERT_EQ(DrawBoxOutline_D3D9(10, 10, 11, 20, white), 0);
    v = Plain();
    // Four bands of six vertices, so the bands begin at 0, 6, 12 and 18. Within a band the first
    // vertex is the top left and the second the top right, which is why 6 and 7 give the right
    // band's two edges.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v[6].x, 10.0f);  // right band's left edge
    EXPECT_EQ(v[12].x, 10.0f); // left band's left edge
    EXPECT_EQ(v[7].x, 11.0f);
}

TEST_F(D3D9ShapeTest, AxisParallelLinesEndATenthShort) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        int x1, y1, x2, y2;
        // The expected end point. The tenth is taken off against the direction of drawing, so 10
        // to 20 ends at 19.9 and 20 to 10 at 10.1; the sloping line keeps its end.
        float ex, ey;
    } cases[] = {{10, 5, 20, 5, 19.9f, 5}, {20, 5, 10, 5, 10.1f, 5}, {7, 3, 7, 9, 7, 8.9f},
                 {7, 9, 7, 3, 7, 3.1f},    {1, 2, 30, 40, 30, 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        ASSERT_EQ(DrawLineShape_D3D9(c.x1, c.y1, c.x2, c.y2, white), 0);
        const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].type, uint32_t(MD_D3DPT_LINELIST));
        const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[0]);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].x, float(c.x1));
        EXPECT_EQ(v[0].y, float(c.y1));
        EXPECT_FLOAT_EQ(v[1].x, c.ex);
        EXPECT_FLOAT_EQ(v[1].y, c.ey);
    }
    // A line without length counts as success but queues nothing.
    EXPECT_EQ(DrawLineShape_D3D9(4, 4, 4, 4, white), 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D9ShapeTest, FilledTrianglesAreWoundByTheCullModeAndOutlinesAreLineLists) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    // (0,0), (10,0), (0,10): the cross product is positive (clockwise on the screen).
    struct Case {
        int cull;
        // Modes 1 and 2 exchange the last two corners when the winding is the one they do not
        // want: 1 turns counter-clockwise input round, 2 turns clockwise input round. Modes 0 and
        // 7 leave the order as given.
        bool ccwGiven, swapped;
    } cases[] = {{0, false, false}, {0, true, false}, {1, false, false}, {1, true, true},
                 {2, false, true},  {2, true, false}, {7, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cull " << c.cull << (c.ccwGiven ? " counter-clockwise" : " clockwise"));
        D.cullMode = c.cull;
        // Counter-clockwise input is the same triangle with corners two and three exchanged. With
        // the first corner at the origin the cross product is x2 * y3 - y2 * x3: 100 for (10,0),
        // (0,10) and -100 the other way.
        const int x2 = c.ccwGiven ? 0 : 10, y2 = c.ccwGiven ? 10 : 0, x3 = c.ccwGiven ? 10 : 0, y3 = c.ccwGiven ? 0 : 10;
        ASSERT_EQ(DrawTriangleShape_D3D9(0, 0, x2, y2, x3, y3, white, 1), 0);
        const std::vector<PlainVertex> v = Plain();
        ASSERT_EQ(v.size(), 3u);
        // One of the two corners has x 10 and the other x 0, so x alone tells whether they were
        // exchanged.
        EXPECT_EQ(v[1].x, float(c.swapped ? x3 : x2));
        EXPECT_EQ(v[2].x, float(c.swapped ? x2 : x3));
    }
    D.cullMode = 0;
    // An outline adds six vertices to a line list; a following filled triangle empties it first.
    ASSERT_EQ(DrawTriangleShape_D3D9(0, 0, 10, 0, 0, 10, white, 0), 0);
    EXPECT_EQ(g_D3D9Batch.count, 6);
    EXPECT_EQ(g_D3D9Batch.primitiveType, uint32_t(MD_D3DPT_LINELIST));
    ASSERT_EQ(DrawTriangleShape_D3D9(0, 0, 10, 0, 0, 10, white, 1), 0);
    // Lines and triangles cannot share a batch, so the count is 3 and not 9: the six line vertices
    // have already gone out as a draw of their own.
    EXPECT_EQ(g_D3D9Batch.count, 3);
    const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].type, uint32_t(MD_D3DPT_LINELIST));
    EXPECT_EQ(drawn[0].count, 3u);
    EXPECT_EQ(drawn[1].type, uint32_t(MD_D3DPT_TRIANGLELIST));
}

TEST_F(D3D9ShapeTest, QuadranglesFillTheSameStripEitherWayRound) {
    const uint32_t white = PackScreenColor(255, 255, 255);
    // The batch is emptied before the quadrangle is drawn at once.
    ASSERT_EQ(DrawFilledBox_D3D9(1, 1, 3, 3, white), 0);
    ASSERT_EQ(DrawQuadrangleShape_D3D9(0, 0, 10, 0, 10, 10, 0, 10, white, 1), 0);
    // The same square with its corners listed the other way round. The strip wants corners 1, 2,
    // 4, 3 of the first call but 1, 4, 2, 3 of this one, and both come out as the same four
    // positions.
    ASSERT_EQ(DrawQuadrangleShape_D3D9(0, 0, 0, 10, 10, 10, 10, 0, white, 1), 0);
    const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].type, uint32_t(MD_D3DPT_TRIANGLELIST));
    // Record 0 is the box that was waiting in the batch; the quadrangles follow it.
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].type, uint32_t(MD_D3DPT_TRIANGLESTRIP));
        EXPECT_EQ(drawn[i].count, 2u);
        const std::vector<PlainVertex> v = VerticesOf<PlainVertex>(drawn[i]);
        const float want[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[size_t(k)].x, want[k][0]);
            EXPECT_EQ(v[size_t(k)].y, want[k][1]);
        }
    }
    // The outline: a line strip of four lines, closed at the first corner.
    ASSERT_EQ(DrawQuadrangleShape_D3D9(0, 0, 10, 0, 10, 10, 0, 10, white, 0), 0);
    const std::vector<D3D9Fake::DrawnUP> outline = Drawn();
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].type, uint32_t(MD_D3DPT_LINESTRIP));
    EXPECT_EQ(outline[0].count, 4u);
    EXPECT_EQ(VerticesOf<PlainVertex>(outline[0])[4].x, 0.0f);
}

TEST_F(D3D9ShapeTest, ShapesScaleTheDrawColourByTheColourCode) {
    D.bright = 0x804020;
    ASSERT_EQ(DrawFilledBox_D3D9(0, 0, 4, 4, PackScreenColor(255, 128, 0)), 0);
    const std::vector<PlainVertex> v = Plain();
    ASSERT_EQ(v.size(), 6u);
    // Each channel times the bright channel / 256, as the software renderer takes a shape's colour.
    EXPECT_EQ(v[0].color, 0xFF000000u | (255u * 0x80 >> 8) << 16 | (128u * 0x40 >> 8) << 8 | 0u);
    D.bright = 0xFFFFFF;
}

TEST_F(D3D9ShapeTest, VertexListsAreDrawnAtOnceWithOrWithoutTheTile) {
    TestGraph t(16, 16, 16, 16);
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    VTX2D_TEX list[4] = {};
    // Position, colour bytes and texture coordinates mostly differ from one another, so the byte
    // comparison below notices fields written in another order.
    for (int i = 0; i < 4; ++i) list[i] = VTX2D_TEX{float(i), float(i * 2), 0, 1, 1, 2, 3, 4, 0.5f, 0.25f};
    struct Case {
        const char *name;
        int type;
        bool graph;
        uint32_t primitives;
    } cases[] = {{"strip with the tile", MD_D3DPT_TRIANGLESTRIP, true, 2},
                 {"fan untextured", MD_D3DPT_TRIANGLEFAN, false, 2},
                 {"points", MD_D3DPT_POINTLIST, false, 4},
                 {"type 0", 0, false, 0},
                 {"type 7", 7, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DrawFilledBox_D3D9(1, 1, 3, 3, PackScreenColor(255, 255, 255)), 0);
        // This empties the records, not the batch: the box's vertices are still queued, and the
        // list call has to send them first to keep the drawing order.
        fake->drawnUP.clear();
        ASSERT_EQ(DrawVertexList2D_D3D9(list, 4, c.type, c.graph ? &t.g : nullptr, 0, 0), 0);
        ASSERT_EQ(fake->drawnUP.size(), 2u); // the batch first
        const D3D9Fake::DrawnUP &d = fake->drawnUP[1];
        EXPECT_EQ(d.type, uint32_t(c.type));
        EXPECT_EQ(d.count, c.primitives);
        EXPECT_EQ(d.stride, 28u);
        if (c.primitives) {
            // The list reaches the device as raw bytes, without conversion, so the caller's
            // structure has to keep the 28-byte device layout.
            EXPECT_EQ(std::memcmp(d.vertices.data(), list, d.vertices.size()), 0);
        }
        EXPECT_EQ(g_D3D9DrawSettings.drawTexture, c.graph ? t.Tile().Texture() : nullptr);
        fake->drawnUP.clear();
    }
    EXPECT_EQ(DrawVertexList2D_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, &t.g, 0, 1), -1);
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9ShapeTest, GraphVertexListsDrawTheTileInTheBatchsTexturedFormat) {
    TestGraph t(16, 16, 16, 16);
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    VTX2D_TEX list[4] = {};
    for (int i = 0; i < 4; ++i) list[i] = VTX2D_TEX{float(i), float(i * 2), 0, 1, 1, 2, 3, 4, 0.5f, 0.25f};
    fake->drawnUP.clear();
    ASSERT_EQ(DrawGraphVertexList_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, &t.g, DRAW_PREP_TRANSPARENT, 0), 0);
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    EXPECT_EQ(fake->drawnUP[0].count, 2u);
    EXPECT_EQ(fake->drawnUP[0].stride, 28u);
    EXPECT_EQ(std::memcmp(fake->drawnUP[0].vertices.data(), list, sizeof list), 0);
    EXPECT_EQ(g_D3D9DrawSettings.drawTexture, t.Tile().Texture());
    // On the 2-D shader path it takes the batch's textured declaration (format 2), where a 2-D
    // vertex list takes format 0's.
    const MD_D3DVERTEXELEMENT9 end[1] = {{0xFF, 0, 17, 0, 0, 0}};
    IDirect3DVertexDeclaration9 *declarations[3] = {};
    for (int i : {0, 2}) ASSERT_EQ(DeviceCreateVertexDeclaration_D3D9(end, &declarations[i]), 0);
    IDirect3DVertexDeclaration9 *saved[3] = {g_D3D9Declarations.fixed[0], nullptr, g_D3D9Declarations.fixed[2]};
    const int32_t savedProgrammable = g_GraphicsState.caps.programmableShaders;
    g_D3D9Declarations.fixed[0] = declarations[0], g_D3D9Declarations.fixed[2] = declarations[2];
    g_GraphicsState.caps.programmableShaders = 1, D.shader2D = 1;
    // The kind of list alternates, so each pass needs a declaration other than the one left by the
    // pass before; repeating a kind might find it already set.
    for (int graphList : {0, 1, 0}) {
        SCOPED_TRACE(graphList);
        fake->ClearCalls();
        if (graphList) ASSERT_EQ(DrawGraphVertexList_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, &t.g, 0, 0), 0);
        else ASSERT_EQ(DrawVertexList2D_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, &t.g, 0, 0), 0);
        ASSERT_GE(fake->Count("SetVertexDeclaration"), 1);
        EXPECT_EQ(fake->CallsOf("SetVertexDeclaration").back().args[0], fake->IdOf(declarations[graphList ? 2 : 0]));
    }
    FlushVertexBatch_D3D9(0);
    g_GraphicsState.caps.programmableShaders = savedProgrammable, D.shader2D = 0;
    g_D3D9Declarations.fixed[0] = saved[0], g_D3D9Declarations.fixed[2] = saved[2];
    // Unbinds the declaration before the objects are released below, so the device state is not
    // left pointing at one of them. The saved slots go back first, so later draws do not pick up
    // the test's objects.
    SetVertexDeclaration_D3D9(nullptr);
    for (int i : {0, 2}) ReleaseObject_D3D9(declarations[i], 0);
    // Always textured: no graph, or a tile it does not have, is refused.
    EXPECT_EQ(DrawGraphVertexList_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, nullptr, 0, 0), -1);
    EXPECT_EQ(DrawGraphVertexList_D3D9(list, 4, MD_D3DPT_TRIANGLESTRIP, &t.g, 0, 1), -1);
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9ShapeTest, VertexQuadsWriteSixCornersEachAsGiven) {
    TestGraph t(32, 16, 32, 16);
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    // Two quads of four corners, in the order top left, top right, bottom left, bottom right.
    const VERTEX_XYUV corners[8] = {{100, 50, 0.25f, 0}, {140, 50, 0.75f, 0}, {100, 60, 0.25f, 1}, {140, 60, 0.75f, 1},
                                    {0, 0, 0, 0},        {8, 0, 1, 0},        {0, 8, 0, 1},        {8, 8, 1, 1}};
    QUAD_LIST_PARAM param = {2, corners, 0, 0, 0};
    ASSERT_EQ(BlitGraphVertexQuads_D3D9(&param, &t.g, nullptr), 0);
    const std::vector<D3D9Fake::DrawnUP> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].stride, 28u);
    // The textured vertex: the plain one with two texture coordinates added, 28 bytes, which the
    // stride check above confirms before the bytes are read this way.
    struct TexVertex {
        float x, y, z, w;
        uint32_t color;
        float u, v;
    };
    const std::vector<TexVertex> v = VerticesOf<TexVertex>(drawn[0]);
    ASSERT_EQ(v.size(), 12u);
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (size_t i = 0; i < 12; ++i) {
        // i / 6 picks the quad and i % 6 the corner within its two triangles: for i = 9 that is 4
        // * 1 + order[3] = 7, the second quad's bottom right at (8, 8).
        const VERTEX_XYUV &c = corners[4 * (i / 6) + size_t(order[i % 6])];
        EXPECT_EQ(v[i].x, c.x) << i;
        EXPECT_EQ(v[i].y, c.y) << i;
        EXPECT_EQ(v[i].u, c.u) << i;
        EXPECT_EQ(v[i].v, c.v) << i;
    }
    // A graph of two tiles is refused and writes nothing.
    t.g.drawEntryCount = 2;
    EXPECT_EQ(BlitGraphVertexQuads_D3D9(&param, &t.g, nullptr), -1);
    EXPECT_TRUE(Drawn().empty());
    t.g.drawEntryCount = 1;
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9ShapeTest, WithoutADeviceEveryShapeFails) {
    // With the device gone, each call has to report -1 and not the 0 that a shape with nothing to
    // draw returns; this holds even for the quad list of no quads at the end.
    End();
    const VTX2D_TEX list[3] = {};
    EXPECT_EQ(DrawCircle_D3D9(5, 5, 3, 0, 1, 0, 0), -1);
    EXPECT_EQ(DrawOval_D3D9(5, 5, 3, 2, 0, 0, 0, 0), -1);
    EXPECT_EQ(DrawThickCircle_D3D9(5, 5, 3, 0, 2), -1);
    EXPECT_EQ(DrawThickOval_D3D9(5, 5, 3, 4, 0, 2), -1);
    EXPECT_EQ(DrawFilledBox_D3D9(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawBoxOutline_D3D9(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawLineShape_D3D9(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(DrawTriangleShape_D3D9(0, 0, 5, 0, 0, 5, 0, 1), -1);
    EXPECT_EQ(DrawQuadrangleShape_D3D9(0, 0, 5, 0, 5, 5, 0, 5, 0, 1), -1);
    EXPECT_EQ(DrawVertexList2D_D3D9(list, 3, MD_D3DPT_TRIANGLELIST, nullptr, 0, 0), -1);
    const QUAD_LIST_PARAM quads = {0, nullptr, 0, 0, 0};
    EXPECT_EQ(BlitGraphVertexQuads_D3D9(&quads, nullptr, nullptr), -1);
}
