// The graph blits of the Direct3D 9 back end (MdGfxD3D9Blit.h).
#include "MdGfxD3D9Blit.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Draw.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxBlitGeometry.h"

#include <cmath>
#include <utility>

namespace {

// Vertex of the 8 by 8 grid that BlitTileToQuad_D3D9 fills and DrawVertexGrid_D3D9 hands to the
// device as raw memory. The position is already in screen pixels, so w is written as 1.
struct VertexTex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
// DrawVertexGrid_D3D9 takes an untyped pointer and uses this size as its stride: 16 bytes of
// position, 4 of colour and 8 of texture coordinates. Padding or a new field would shift every
// vertex after the first.
static_assert(sizeof(VertexTex) == 28, "batch layout");

using Corner = BLIT_CORNER;

// Colour and depth are read once per blit, so all tiles of a graph share them. The graph pointers
// are borrowed and may be null where a caller only needs WriteQuad, which reads nothing but colour
// and depth.
struct BlitContext {
    uint32_t color;
    float z;
    GRAPH_RECORD *graph;
    GRAPH_RECORD *blend;
};

// The tile pointer is followed without a check, so a caller that can meet an entry without a tile
// has to test it first, as DrawGraphTileVertices_D3D9 does.
IDirect3DBaseTexture9 *TextureOf(const TEXTURE_DRAW_INFO &entry) { return TileObjects_D3D9(*entry.tile).Texture(); }

// The opening steps: the scene, tile 0's texture, the draw preparation when anything changed.
BlitContext BeginBlit(GRAPH_RECORD *g, GRAPH_RECORD *blend, DRAW_PREP_FLAGS flags) {
    BeginSceneIfNeeded_D3D9();
    // Entry 0 is read unconditionally, so the graph needs at least one draw entry. The texture is
    // set before the preparation so that the change flags it raises are already up when the
    // preparation runs.
    IDirect3DBaseTexture9 *t = TextureOf(GraphDrawEntries(g)[0]);
    if (g_D3D9DrawSettings.drawTexture != t) SetDrawTexture_D3D9(t);
    PrepareDrawIfChanged_D3D9(flags);
    return BlitContext{GetDrawVertexColor_D3D9(), g_GraphicsState.draw.depth2DValue, g, blend};
}

const TEXTURE_DRAW_INFO *BlendEntry(const BlitContext &b, int k) { return BlendEntryForTile(b.graph, b.blend, k); }

// graphX and graphY are the corner's place in the graph's own pixels, before scaling or rotation.
// The reciprocals belong to the current blend texture, so the tile's blend texture must be bound
// before this is called.
void SetBlendCoords(Corner &c, const TEXTURE_DRAW_INFO *blendEntry, float graphX, float graphY) {
    SetBlitBlendCoords(c, blendEntry, graphX, graphY, g_D3D9DrawSettings.blendInvWidth, g_D3D9DrawSettings.blendInvHeight);
}

// Both textures are set before the single rebuild, so a tile that changes both costs one rebuild
// and one that changes neither costs none. A tile without a blend entry keeps the blend texture
// set before it.
void BindBlendPair(const BlitContext &b, int k) {
    SetDrawTexture_D3D9(TextureOf(GraphDrawEntries(b.graph)[k]));
    if (const TEXTURE_DRAW_INFO *be = BlendEntry(b, k))
        SetDrawBlendTexture_D3D9(TextureOf(*be), be->tile->textureWidth, be->tile->textureHeight);
    if (g_D3D9DrawSettings.texturesChanged) BuildTextureStageBlend_D3D9(nullptr, 0, 1, 1);
}

// The rebuild can be called unconditionally: with a null description it returns early when the
// draw settings have nothing to rebuild. A texture change flushes the batch, so quads already
// written still go out with the previous texture.
void BindTile(const BlitContext &b, int k) {
    SetDrawTexture_D3D9(TextureOf(GraphDrawEntries(b.graph)[k]));
    BuildTextureStageBlend_D3D9(nullptr, 0, 1, 1);
}

// The batch's quads; its blend layout carries a white specular colour.
const QUAD_BATCH_FUNCS kQuadBatch = {ReserveBatchVertices_D3D9, [](int n, uint32_t) { CommitBatchVertices_D3D9(n); },
                                     0xFFFFFFFFu};

// One quad in the batch's layout `type` (WriteBatchQuad), with the blit's colour and depth.
void WriteQuad(const BlitContext &b, const Corner k[4], bool swapped, int type) {
    WriteBatchQuad(&kQuadBatch, type, b.color, b.z, k, swapped);
}

// The tiles of a graph, one quad each: place(k, entry, corners) fills TL, TR, BL, BR and says
// whether they go in the swapped order.
template <class Place> void ForEachTile(const BlitContext &b, Place place) {
    const int n = b.graph->drawEntryCount;
    for (int k = 0; k < n; ++k) {
        // The layout read here only chooses how to bind. WriteQuad takes it from the batch again,
        // because the rebuild inside the binding may have changed it.
        const int type = g_D3D9Batch.vertexType;
        // A blend pair is bound for tile 0 too, since BeginBlit set only the draw texture. Without
        // a blend texture tile 0 is already in place and binding starts at the second tile.
        if (type == 2) BindBlendPair(b, k);
        else if (type == 1 && k > 0) BindTile(b, k);
        const TEXTURE_DRAW_INFO &entry = GraphDrawEntries(b.graph)[k];
        // Zeroed so that the blend coordinates are defined even when place leaves them alone for a
        // tile with no blend entry.
        Corner corners[4] = {};
        const bool swapped = place(k, entry, corners);
        WriteQuad(b, corners, swapped, g_D3D9Batch.vertexType);
    }
}

// Builds an upright rectangle from three vertices: x and u of the right side come from vertex 1, y
// and v of the bottom from vertex 2. Vertices at (0,0), (64,0) and (0,32) give a fourth corner of
// (64,32).
void TileCorners(const TEXTURE_DRAW_INFO &e, Corner c[4]) {
    const TEXTURE_VERTEX_XYUV &A = e.vertex[0], &B = e.vertex[1], &Cv = e.vertex[2];
    c[0] = Corner{A.x, A.y, A.u, A.v, 0, 0};
    c[1] = Corner{B.x, A.y, B.u, A.v, 0, 0};
    c[2] = Corner{A.x, Cv.y, A.u, Cv.v, 0, 0};
    c[3] = Corner{B.x, Cv.y, B.u, Cv.v, 0, 0};
}

enum AreaFit { AREA_INSIDE, AREA_OUTSIDE, AREA_ACROSS };

// Needs x1 <= x2 and y1 <= y2. Right and bottom are exclusive: in an area 0 to 640 wide, a graph
// from 600 to 640 is inside, one from 640 to 680 is outside and one from 600 to 680 lies across.
AreaFit FitInDrawArea(int x1, int y1, int x2, int y2) {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    if (x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom) return AREA_INSIDE;
    if (x2 <= a.left || x1 >= a.right || y2 <= a.top || y1 >= a.bottom) return AREA_OUTSIDE;
    return AREA_ACROSS;
}

// Moves a coordinate onto the nearer bound and slides both texture coordinates by the same
// distance; dt and db are their steps per screen pixel. With p = -10, low = 0 and dt = 1/256, t
// grows by 10/256. A tile wholly beyond one bound has both its corners put on that bound and
// collapses to no area.
void ClampAxis(float &p, float &t, float &b, float low, float high, float dt, float db) {
    if (p >= low && p <= high) return;
    const float edge = p < low ? low : high, d = edge - p;
    t += d * dt;
    b += d * db;
    p = edge;
}

// The graph's tiles placed by (x, y) -> (x sx + ox, y sy + oy), clipped to the float draw area
// moved by edgeShift when asked.
int BlitScaled(const BlitContext &b, float sx, float sy, float ox, float oy, bool clip, float edgeShift) {
    // Clipping is done for layouts 1 and 2 only; with another layout a blit that needs it draws
    // nothing and still reports 0.
    if (clip && g_D3D9Batch.vertexType != 1 && g_D3D9Batch.vertexType != 2) return 0;
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        TileCorners(e, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
        for (int i = 0; i < 4; ++i) {
            // The graph position is saved before it is overwritten, because the blend coordinates
            // are taken from the unscaled place.
            const float gx = c[i].x, gy = c[i].y;
            c[i].x = gx * sx + ox;
            c[i].y = gy * sy + oy;
            if (be) SetBlendCoords(c[i], be, gx, gy);
        }
        if (clip) {
            // One screen pixel covers 1/sx texels: a 256 wide texture drawn at double size steps
            // 1/512 per pixel. A negative scale gives a negative step, so a mirrored graph is cut
            // from the correct side.
            const float du = 1.0f / (float(e.tile->textureWidth) * sx), dv = 1.0f / (float(e.tile->textureHeight) * sy);
            for (int i = 0; i < 4; ++i) {
                ClampAxis(c[i].x, c[i].u, c[i].bu, g_GraphicsState.draw.drawAreaF[0] + edgeShift, g_GraphicsState.draw.drawAreaF[2] + edgeShift, du,
                          g_D3D9DrawSettings.blendInvWidth);
                ClampAxis(c[i].y, c[i].v, c[i].bv, g_GraphicsState.draw.drawAreaF[1] + edgeShift, g_GraphicsState.draw.drawAreaF[3] + edgeShift, dv,
                          g_D3D9DrawSettings.blendInvHeight);
            }
        }
        return false;
    });
    return 0;
}

// Scratch space for the 8 x 8 grid, refilled by each BlitTileToQuad_D3D9 call that needs it. It
// can be reused at once because the device has consumed user-memory vertices when the draw call
// returns.
VertexTex s_gridVertices[64];

// Chooses the position and the centre to rotate about, so that an unrotated graph's edges land
// halfway between whole coordinates, where Direct3D 9 has its pixel edges. The cases are tested in
// order, and each relies on the ones above it having failed.
ROTATION_PLAN PlanRotation(const GRAPH_RECORD *g, int x, int y, float fx, float fy, double scale, bool nearestRules) {
    if (!nearestRules || g_GraphicsState.draw.drawMode != 0)
        return ROTATION_PLAN{fx - 0.5f, fy - 0.5f, g->widthF * 0.5f, g->heightF * 0.5f, true, false};
    const int w = g->width, h = g->height;
    const float xi = float(x), yi = float(y);
    // Taken when either float coordinate differs from its integer partner by 0.00001 or more. The
    // integer position is then used without the half-pixel shift: x = 10 with fx = 10.25 places at
    // 10.
    if (!(std::fabs(fx - xi) < 0.00001f && std::fabs(fy - yi) < 0.00001f))
        return ROTATION_PLAN{xi, yi, float(w / 2), float(h / 2), false, true};
    // The centre is halved as an integer here, so a graph 5 wide turns about 2, not 2.5.
    if (scale != 1.0) return ROTATION_PLAN{xi - 0.5f, yi - 0.5f, float(w / 2), float(h / 2), true, false};
    const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
    // With even sides the half pixel has to come from the position: 4 wide at 100 starts at 99.5 -
    // 2 = 97.5.
    if (!oddW && !oddH) return ROTATION_PLAN{xi - 0.5f, yi - 0.5f, float(w / 2), float(h / 2), false, false};
    // Odd sides bring the half pixel with their centre, so the position is not shifted: 5 wide at
    // 100 starts at 100 - 2.5 = 97.5.
    if (oddW && oddH) return ROTATION_PLAN{xi, yi, float(w) / 2.0f, float(h) / 2.0f, true, false};
    // With one odd and one even side, the even side's centre is lowered by half instead: 4 high at
    // 100 starts at 100 - 1.5 = 98.5, again on a pixel edge.
    return ROTATION_PLAN{xi, yi, float(w) / 2.0f - (oddW ? 0.0f : 0.5f), float(h) / 2.0f - (oddH ? 0.0f : 0.5f), false,
                        false};
}

// Shared by the exact and the fast rotation, which differ in how they get sine and cosine and in
// nearestRules. Unlike the plain and stretched blits, it makes no draw-area test and clips nothing
// itself.
int BlitRotatedCommon(GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, int x, int y, float fx, float fy,
                      double scale, float sine, float cosine, bool rotate, int turnX, int turnY, bool nearestRules) {
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, false));
    const ROTATION_PLAN p = PlanRotation(g, x, y, fx, fy, scale, nearestRules);
    // Mirroring is a negative scale about the centre. Only the value 1 mirrors; other values count
    // as no turn.
    const float sx = float(scale) * (turnX == 1 ? -1.0f : 1.0f), sy = float(scale) * (turnY == 1 ? -1.0f : 1.0f);
    // Direct3D 9 adds the centre last; the snap can only meet a moved centre, never a symmetric quad.
    const ROTATED_CORNER_RULES rules = {sx, sy, sine, cosine, rotate, false, g->drawEntryCount == 1 && p.symmetric,
                                        g_D3D9Batch.vertexType == 1 && nearestRules};
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        TileCorners(e, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
        // Keeps the corners in graph pixels, since c is overwritten with the placed ones before
        // the blend coordinates are worked out.
        const float gx[4] = {c[0].x, c[1].x, c[2].x, c[3].x}, gy[4] = {c[0].y, c[1].y, c[2].y, c[3].y};
        float x[4], y[4];
        PlaceRotatedCorners(p, rules, gx, gy, x, y);
        for (int i = 0; i < 4; ++i) c[i].x = x[i], c[i].y = y[i];
        for (int i = 0; i < 4; ++i) SetBlendCoords(c[i], be, gx[i], gy[i]);
        return false;
    });
    return 0;
}

} // namespace

// ---- Plain and stretched -------------------------------------------------------------------------

int BlitGraph_D3D9(int x, int y, float fx, float fy, GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent,
                   int integerCoords) {
    if (NoDevice_D3D9()) return -1;
    // Direct3D 9 puts pixel centres on whole coordinates, so a graph at 100 has to start at 99.5
    // for its texels to meet the pixels one to one.
    fx -= 0.5f;
    fy -= 0.5f;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, integerCoords != 0));
    AreaFit fit = AREA_INSIDE;
    // With a 2-D shader set, fit stays AREA_INSIDE, so the graph is neither rejected nor clipped
    // here.
    if (!g_GraphicsState.draw.shader2D) {
        fit = FitInDrawArea(x, y, x + g->width, y + g->height);
        if (fit == AREA_OUTSIDE) return 0;
    }
    // The corners were lowered by half a pixel onto the pixel edges; the clip bounds are lowered
    // with them, else a graph across the left or top edge is cut through its first column's or row's
    // pixel centres.
    return BlitScaled(b, 1.0f, 1.0f, fx, fy, fit == AREA_ACROSS, -0.5f);
}

int BlitGraphStretched_D3D9(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                            GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, int integerCoords) {
    if (NoDevice_D3D9()) return -1;
    // A stretch to no width or no height is a success that draws nothing, and it ends before any
    // draw state is touched.
    if (x1 == x2 || y1 == y2) return 0;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, integerCoords && g_GraphicsState.draw.drawMode != 1));
    // The placement is worked out from the corners in the caller's order. The swaps after it serve
    // only FitInDrawArea, which needs them ascending; swapping first would lose a mirrored
    // stretch.
    const STRETCH_PLACEMENT p = PlaceStretchedGraph(g, x1, y1, x2, y2, fx1, fy1, fx2, fy2);
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    AreaFit fit = AREA_INSIDE;
    if (!g_GraphicsState.draw.shader2D) {
        fit = FitInDrawArea(x1, y1, x2, y2);
        if (fit == AREA_OUTSIDE) return 0;
    }
    return BlitScaled(b, p.sx, p.sy, p.ox - 0.5f, p.oy - 0.5f, fit == AREA_ACROSS, -0.5f);
}

// ---- Quadrilaterals ------------------------------------------------------------------------------

int BlitGraphQuad_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, int extra) {
    if (NoDevice_D3D9()) return -1;
    // The path below writes no blend coordinates, so a draw with a blend graph goes to the affine
    // version. Its corners are cut to integers toward zero: 10.9 becomes 10 and -0.5 becomes 0.
    if (g_GraphicsState.draw.blendGraph > 0)
        return BlitGraphQuadAffine_D3D9(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4), int(y4), g, blend,
                                        transparent, extra);
    BeginBlit(g, blend, BlitPrepFlags(g, transparent, false));
    const int n = g->drawEntryCount;
    if (n == 1) {
        BlitTileToQuad_D3D9(x1, y1, x2, y2, x3, y3, x4, y4, &GraphDrawEntries(g)[0], 0);
        return 0;
    }
    // Each tile's corners placed by bilinear interpolation of the quadrilateral.
    const double W = g->widthF, H = g->heightF;
    // Corners 1 to 4 are top left, top right, bottom left and bottom right. The point is found on
    // the left and right sides at height t, then between them at s; the middle of the graph lands
    // on the average of the four corners. Tiles that share an edge compute the same points for it,
    // so no gap opens between them.
    auto place = [&](double x, double y, float *X, float *Y) {
        const double t = y / H, s = x / W;
        const double lx = x1 + t * (double(x3) - x1), rx = x2 + t * (double(x4) - x2);
        const double ly = y1 + t * (double(y3) - y1), ry = y2 + t * (double(y4) - y2);
        *X = float(lx + s * (rx - lx));
        *Y = float(ly + s * (ry - ly));
    };
    for (int k = 0; k < n; ++k) {
        const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[k];
        float X[4], Y[4];
        const double xs[2] = {e.vertex[0].x, e.vertex[1].x}, ys[2] = {e.vertex[0].y, e.vertex[2].y};
        for (int i = 0; i < 4; ++i) place(xs[i % 2], ys[i / 2], &X[i], &Y[i]);
        BlitTileToQuad_D3D9(X[0], Y[0], X[1], Y[1], X[2], Y[2], X[3], Y[3], &e, 0);
    }
    return 0;
}

// Draws one tile into any quadrilateral. Two triangles map a texture evenly only onto a
// parallelogram; on other shapes the picture breaks along the diagonal, so those are cut into a
// fine grid unless twoTriangles asks otherwise. It binds its own texture and so can be called for
// one tile after another.
void BlitTileToQuad_D3D9(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const TEXTURE_DRAW_INFO *e, int twoTriangles) {
    SetDrawTexture_D3D9(TextureOf(*e));
    BuildTextureStageBlend_D3D9(nullptr, 0, 1, 1);
    // Only textured vertices are written here: a batch of another layout would be misread.
    if (g_D3D9Batch.vertexType != 1) return;
    const uint32_t color = GetDrawVertexColor_D3D9();
    const float z = g_GraphicsState.draw.depth2DValue;
    const TEXTURE_VERTEX_XYUV &A = e->vertex[0], &B = e->vertex[1], &Cv = e->vertex[2], &Dv = e->vertex[3];
    const float tw = float(e->tile->textureWidth), th = float(e->tile->textureHeight);
    // Opposite sides may differ by less than one pixel on each axis: a top side 100 long over a
    // bottom side 100.5 long still counts as a parallelogram.
    const bool parallelogram =
        std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
        std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (twoTriangles || parallelogram) {
        // A sixteenth of a texel in from each edge.
        const float uL = A.u + 0.0625f / tw, uR = B.u - 0.0625f / tw, vT = A.v + 0.0625f / th, vB = Cv.v - 0.0625f / th;
        // Cross products giving the turning direction of the two triangles. An upright 10 x 10
        // square gives 100 for both, and its mirror image gives -100. The swapped order is used
        // only when neither is positive, so a folded quadrilateral with mixed signs keeps the
        // normal one.
        const float a = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
        const float bb = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
        const Corner k[4] = {{x1, y1, uL, vT, 0, 0}, {x2, y2, uR, vT, 0, 0}, {x3, y3, uL, vB, 0, 0}, {x4, y4, uR, vB, 0, 0}};
        WriteQuad(BlitContext{color, z, nullptr, nullptr}, k, a <= 0.0f && bb <= 0.0f, 1);
        return;
    }
    // A thousandth of a pixel in from edges that do not lie on the texture's own edge.
    const float width = Dv.x - A.x, height = Dv.y - A.y;
    // Texture step per graph pixel, with a tile of no width or height taken as no step to avoid
    // dividing by zero. If u runs from 0 to 0.5 over 128 pixels, du is 0.00390625: the left edge
    // stays at 0 and the right edge moves in by about 0.0000039.
    const float du = width != 0.0f ? (Dv.u - A.u) / width : 0.0f, dv = height != 0.0f ? (Dv.v - A.v) / height : 0.0f;
    const float u0 = A.u < 0.000001f ? A.u : A.u + 0.001f * du, u1 = Dv.u > 0.99999f ? Dv.u : Dv.u - 0.001f * du;
    const float v0 = A.v < 0.000001f ? A.v : A.v + 0.001f * dv, v1 = Dv.v > 0.99999f ? Dv.v : Dv.v - 0.001f * dv;
    VertexTex *out = s_gridVertices;
    for (int r = 0; r < 8; ++r) {
        // Dividing by 7 makes the first and last of the 8 rows fall exactly on the quadrilateral's
        // edges, leaving 7 x 7 cells. Within each cell the error of the even mapping is small.
        const float t = float(r) / 7.0f;
        const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1), rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
        const float v = v0 + t * (v1 - v0);
        for (int c = 0; c < 8; ++c) {
            const float s = float(c) / 7.0f;
            *out++ = VertexTex{lx + s * (rx - lx), ly + s * (ry - ly), z, 1.0f, color, u0 + s * (u1 - u0), v};
        }
    }
    // This bypasses the quad batch; DrawVertexGrid_D3D9 flushes what is pending first, which keeps
    // the drawing order.
    DrawVertexGrid_D3D9(s_gridVertices, 8, 8);
}

// Draws one tile at its own place in the graph, in white at depth 0, whatever the current draw
// colour and depth are. Returns -1 for a null graph, a piece out of range, a tile without a
// texture or a failed flush.
int DrawGraphTileVertices_D3D9(GRAPH_RECORD *g, int piece) {
    if (NoDevice_D3D9() || !g || piece < 0 || piece >= g->drawEntryCount) return -1;
    const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[piece];
    // The order matters: the tile pointer is tested before the two calls that follow it.
    if (!e.tile || !TileObjects_D3D9(*e.tile).o || !TextureOf(e)) return -1;
    BeginSceneIfNeeded_D3D9();
    SetDrawTexture_D3D9(TextureOf(e));
    PrepareDrawIfChanged_D3D9(BlitPrepFlags(g, 1, true)); // with its alpha, as the filters read it
    BuildTextureStageBlend_D3D9(nullptr, 0, 1, 1);
    if (g_D3D9Batch.vertexType != 1) return -1;
    Corner c[4];
    TileCorners(e, c);
    for (Corner &k : c) k.x -= 0.5f, k.y -= 0.5f;
    WriteQuad(BlitContext{0xFFFFFFFFu, 0.0f, g, nullptr}, c, false, 1);
    // Flushed at once, so the quad has been submitted before the caller goes on to change any
    // state.
    return FlushVertexBatch_D3D9(0) < 0 ? -1 : 0;
}

// Draws a row-by-row grid of VertexTex as one or more indexed triangle strips. Indices are 16-bit,
// so callers must keep width times height within 65536. Without a device it returns 0, not -1.
int DrawVertexGrid_D3D9(const void *vertices, int width, int height) {
    if (NoDevice_D3D9()) return 0;
    // A grid needs two rows and two columns to have a cell. At the greatest width, 499, a row pair
    // with its two joining indices takes 2 * 500 = 1000, just filling the index array.
    if (width < 2 || height < 2 || width > 499) return -1;
    FlushPendingDraws_D3D9();
    enum { INDEX_MAX = 1000 };
    uint16_t indices[INDEX_MAX];
    int count = 0;
    auto draw = [&] {
        // A strip of count indices holds count - 2 triangles, so fewer than three draw nothing.
        if (count < 3) return;
        SelectVertexFormat_D3D9(2);
        DeviceDrawIndexedPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 0, uint32_t(width * height), uint32_t(count - 2),
                                          indices, MD_D3DFMT_INDEX16, vertices, uint32_t(sizeof(VertexTex)));
        g_GraphicsState.drawCount += 1;
    };
    for (int r = 0; r + 1 < height; ++r) {
        // Room is checked for the whole next row pair, joining indices included, so a strip is
        // split only between rows. An 8 x 8 grid needs 16 + 6 * 18 = 124 indices and goes out in
        // one draw.
        if (count > 0 && count + 2 * (width + 1) > INDEX_MAX) {
            draw();
            count = 0;
        }
        // Joined to the row pair before through degenerate triangles.
        if (count > 0) {
            // Repeats the last index and adds the next pair's first. At width 8 the strip runs 15,
            // 7, 7, 16, 16, 8. Adding two indices keeps the count even, so the triangles of the
            // next pair face the same way.
            indices[count] = indices[count - 1];
            ++count;
            indices[count++] = uint16_t((r + 1) * width);
        }
        for (int c = 0; c < width; ++c) {
            indices[count++] = uint16_t((r + 1) * width + c);
            indices[count++] = uint16_t(r * width + c);
        }
    }
    draw();
    return 0;
}

int BlitGraphQuadAffine_D3D9(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *g,
                             GRAPH_RECORD *blend, int transparent, int) {
    // An upright rectangle takes the stretched path, which also tests and clips against the draw
    // area. Corner 4 is the one opposite corner 1.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return BlitGraphStretched_D3D9(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), g, blend, transparent,
                                       1);
    if (NoDevice_D3D9()) return -1;
    FlushPendingDraws_D3D9();
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, true));
    const int qx[4] = {x1, x2, x3, x4}, qy[4] = {y1, y2, y3, y4};
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        const bool swapped = PlaceAffineTileCorners(e, qx, qy, g->widthF, g->heightF, -0.5f, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
        // Uses the tile's own vertices, because c now holds screen positions.
        for (int i = 0; i < 4; ++i) SetBlendCoords(c[i], be, e.vertex[i].x, e.vertex[i].y);
        return swapped;
    });
    return 0;
}

int BlitGraphVertexQuads_D3D9(const QUAD_LIST_PARAM *param, GRAPH_RECORD *g, GRAPH_RECORD *blend) {
    // The caller's quads address a single texture, so a graph split into several tiles is refused.
    if (NoDevice_D3D9() || !param || !g || g->drawEntryCount != 1) return -1;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, param->transparent, false));
    const int type = g_D3D9Batch.vertexType;
    // BeginBlit has bound only the draw texture, so the two-texture layout still needs its blend
    // partner. One binding serves all the quads, as they share the tile.
    if (type == 2) BindBlendPair(b, 0);
    if ((type != 1 && type != 2) || !param->vertices) return 0;
    const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[0];
    const TEXTURE_DRAW_INFO *be = type == 2 ? BlendEntry(b, 0) : nullptr;
    for (int q = 0; q < param->quadCount; ++q) {
        Corner corners[4];
        VertexQuadCorners(param, q, e, be, g_D3D9DrawSettings.blendInvWidth, g_D3D9DrawSettings.blendInvHeight, corners);
        WriteQuad(b, corners, false, type);
    }
    return 0;
}

// ---- Rotated -------------------------------------------------------------------------------------

int BlitGraphRotated_D3D9(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD *g,
                          GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int) {
    if (NoDevice_D3D9() || scale == 0.0) return -1;
    float sine = 0.0f, cosine = 1.0f;
    // An angle of exactly 0 skips the trigonometry and passes rotate as false, so the corners are
    // placed by scale and position alone.
    if (angle != 0.0) SinCosFloat(float(angle), &sine, &cosine);
    return BlitRotatedCommon(g, blend, transparent, x, y, fx, fy, scale, sine, cosine, angle != 0.0, turnX, turnY, true);
}

int BlitGraphRotatedFast_D3D9(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD *g,
                              GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int) {
    if (NoDevice_D3D9() || scale == 0.0f) return -1;
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) GetSinCosFast(angle, &sine, &cosine);
    // Passing false for nearestRules sends PlanRotation to its first case: the float position less
    // half a pixel, with the true centre.
    return BlitRotatedCommon(g, blend, transparent, x, y, fx, fy, scale, sine, cosine, angle != 0.0f, turnX, turnY,
                             false);
}

// ---- The blend graph -----------------------------------------------------------------------------

int SetDrawBlendGraph_D3D9(GRAPH_RECORD *g, int kind, const int *params) {
    if (NoDevice_D3D9()) return -1;
    // Only tile 0 of the source serves as the blend texture. A null graph, one without a source or
    // tiles, or one whose format is not a texture falls through and clears the blend graph.
    if (g && g->source && g->source->format.texture && g->source->tileCount > 0) {
        const TEXTURE_TILE &tile = g->source->tiles[0];
        SetDrawBlendTexture_D3D9(TileObjects_D3D9(tile).Texture(), tile.textureWidth, tile.textureHeight);
        // Without params both values count as 0.
        const int32_t p[2] = {params ? params[0] : 0, params ? params[1] : 0};
        return SetDrawBlendTextureParams_D3D9(kind, p);
    }
    // Marks that no blend graph is set, so BlitGraphQuad_D3D9, which tests for a value above 0,
    // returns to its plain path.
    g_GraphicsState.draw.blendGraph = -1;
    return SetDrawBlendTexture_D3D9(nullptr, 0, 0);
}
