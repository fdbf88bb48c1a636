// The graph blits of the Direct3D 11 back end (MdGfxD3D11Blit.h).
#include "MdGfxD3D11Blit.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxBlitGeometry.h"
#include "MdGfxHost.h"

#include <cmath>
#include <cstring>

namespace {

// The vertex forms of the batch (MdGfxD3D11Shaders.h's types 0, 1 and 2).
struct VertexTex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(VertexTex) == 28, "batch form");

using Corner = BLIT_CORNER;

// What every blit reads once: the draw colour and depth, the batch form, the blend graph's place.
struct BlitContext {
    uint32_t color;
    float z;
    GRAPH_RECORD *graph;
    GRAPH_RECORD *blend;
};

TILE_OBJECTS_D3D11 TileOf(const TEXTURE_DRAW_INFO &entry) { return TileObjects(*entry.tile); }

// The common start of a graph blit: tile 0's texture for drawing, the draw preparation when
// anything changed, the colour and depth of the call.
BlitContext BeginBlit(GRAPH_RECORD *g, GRAPH_RECORD *blend, DRAW_PREP_FLAGS flags) {
    TILE_OBJECTS_D3D11 t = TileOf(GraphDrawEntries(g)[0]);
    if (g_D3D11DrawCache.drawTexture != t.Texture()) SetDrawTexture_D3D11(t.Texture(), t.View());
    PrepareDrawIfChanged_D3D11(flags);
    return BlitContext{g_D3D11Batch.drawColor, g_GraphicsState.draw.depth2DValue, g, blend};
}

const TEXTURE_DRAW_INFO *BlendEntry(const BlitContext &b, int k) { return BlendEntryForTile(b.graph, b.blend, k); }

void SetBlendCoords(Corner &c, const TEXTURE_DRAW_INFO *blendEntry, float graphX, float graphY) {
    SetBlitBlendCoords(c, blendEntry, graphX, graphY, g_D3D11DrawCache.blendTextureInvWidth, g_D3D11DrawCache.blendTextureInvHeight);
}

// Before tile k of a blend draw: the tile's texture and its blend tile's.
void BindBlendPair(const BlitContext &b, int k) {
    const TEXTURE_DRAW_INFO &entry = GraphDrawEntries(b.graph)[k];
    TILE_OBJECTS_D3D11 t = TileOf(entry);
    SetDrawTexture_D3D11(t.Texture(), t.View());
    if (const TEXTURE_DRAW_INFO *be = BlendEntry(b, k)) {
        TILE_OBJECTS_D3D11 bt = TileOf(*be);
        SetDrawBlendTexture_D3D11(bt.Texture(), bt.View(), be->tile->textureWidth, be->tile->textureHeight);
    }
    if (g_D3D11DrawCache.texturesChanged) SelectDrawPixelShader_D3D11();
}

// After tile k of a plain draw: the next tile's texture.
void BindNextTile(const BlitContext &b, int k) {
    if (k + 1 >= b.graph->drawEntryCount) return;
    TILE_OBJECTS_D3D11 t = TileOf(GraphDrawEntries(b.graph)[k + 1]);
    SetDrawTexture_D3D11(t.Texture(), t.View());
    SelectDrawPixelShader_D3D11();
}

const QUAD_BATCH_FUNCS kQuadBatch = {ReserveBatchVertices_D3D11, CommitBatchVertices_D3D11, 0};

// One quad in the batch's form (WriteBatchQuad), with the blit's colour and depth.
void WriteQuad(const BlitContext &b, const Corner k[4], bool swapped) {
    WriteBatchQuad(&kQuadBatch, g_D3D11DrawCache.vertexForm, b.color, b.z, k, swapped);
}

// The tiles of a graph, one quad each: place(k, entry, corners) fills the four corners (TL, TR, BL,
// BR) and says whether they go in the swapped order.
template <class Place> void ForEachTile(const BlitContext &b, Place place) {
    const int n = b.graph->drawEntryCount;
    for (int k = 0; k < n; ++k) {
        const int form = g_D3D11DrawCache.vertexForm;
        if (form == 2) BindBlendPair(b, k);
        const TEXTURE_DRAW_INFO &entry = GraphDrawEntries(b.graph)[k];
        Corner corners[4] = {};
        const bool swapped = place(k, entry, corners);
        WriteQuad(b, corners, swapped);
        if (form == 1) BindNextTile(b, k);
    }
}

// The tile's four corners in the graph's own pixels with their texture coordinates: A (x0, y0),
// B (x1, y0), C (x0, y1), D (x1, y1).
void TileCorners(const TEXTURE_DRAW_INFO &e, Corner c[4]) {
    const TEXTURE_VERTEX_XYUV &A = e.vertex[0], &B = e.vertex[1], &Cv = e.vertex[2];
    c[0] = Corner{A.x, A.y, A.u, A.v, 0, 0};
    c[1] = Corner{B.x, A.y, B.u, A.v, 0, 0};
    c[2] = Corner{A.x, Cv.y, A.u, Cv.v, 0, 0};
    c[3] = Corner{B.x, Cv.y, B.u, Cv.v, 0, 0};
}

enum AreaFit { AREA_INSIDE, AREA_OUTSIDE, AREA_ACROSS };

AreaFit FitInDrawArea(int x1, int y1, int x2, int y2) {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    if (x1 >= a.left && y1 >= a.top && x2 <= a.right && y2 <= a.bottom) return AREA_INSIDE;
    if (x2 <= a.left || x1 >= a.right || y2 <= a.top || y1 >= a.bottom) return AREA_OUTSIDE;
    return AREA_ACROSS;
}

// One axis of a corner moved into [low, high], its texture coordinate t following by dt a pixel
// and its blend coordinate b by db.
void ClampAxis(float &p, float &t, float &b, float low, float high, float dt, float db) {
    if (p >= low && p <= high) return;
    const float edge = p < low ? low : high, d = edge - p;
    t += d * dt;
    b += d * db;
    p = edge;
}

// A corner moved into the float draw area: du texture units a pixel on x, dv on y.
void ClampCorner(Corner &c, float du, float dv) {
    ClampAxis(c.x, c.u, c.bu, g_GraphicsState.draw.drawAreaF[0], g_GraphicsState.draw.drawAreaF[2], du, g_D3D11DrawCache.blendTextureInvWidth);
    ClampAxis(c.y, c.v, c.bv, g_GraphicsState.draw.drawAreaF[1], g_GraphicsState.draw.drawAreaF[3], dv, g_D3D11DrawCache.blendTextureInvHeight);
}

// The graph's tiles placed by (x, y) → (x × sx + ox, y × sy + oy), clipped when asked.
int BlitScaled(const BlitContext &b, float sx, float sy, float ox, float oy, bool clip) {
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        TileCorners(e, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
        for (int i = 0; i < 4; ++i) {
            const float gx = c[i].x, gy = c[i].y;
            c[i].x = gx * sx + ox;
            c[i].y = gy * sy + oy;
            if (be) SetBlendCoords(c[i], be, gx, gy);
        }
        if (clip) {
            const float du = 1.0f / (float(e.tile->textureWidth) * sx), dv = 1.0f / (float(e.tile->textureHeight) * sy);
            for (int i = 0; i < 4; ++i) ClampCorner(c[i], du, dv);
        }
        return false;
    });
    return 0;
}

bool NearlyParallelogram(const float x[4], const float y[4]) {
    return std::fabs((x[1] - x[0]) - (x[3] - x[2])) < 1.0f && std::fabs((y[1] - y[0]) - (y[3] - y[2])) < 1.0f &&
           std::fabs((x[2] - x[0]) - (x[3] - x[1])) < 1.0f && std::fabs((y[2] - y[0]) - (y[3] - y[1])) < 1.0f;
}

// The 64 vertices of the grid of a tile drawn into a quadrilateral.
VertexTex s_gridVertices[64];

ROTATION_PLAN PlanRotation(const GRAPH_RECORD *g, float fx, float fy, double scale, bool nearestRules) {
    if (!nearestRules || g_GraphicsState.draw.drawMode != 0)
        return ROTATION_PLAN{fx, fy, g->widthF * 0.5f, g->heightF * 0.5f, true, false};
    const int w = g->width, h = g->height;
    const float xi = float(int(fx)), yi = float(int(fy));
    if (!(std::fabs(fx - xi) < 0.00001f && std::fabs(fy - yi) < 0.00001f))
        return ROTATION_PLAN{xi + 0.5f, yi + 0.5f, float(w / 2), float(h / 2), false, true};
    if (scale != 1.0) return ROTATION_PLAN{xi, yi, float(w / 2), float(h / 2), true, false};
    const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
    if (!oddW && !oddH) return ROTATION_PLAN{xi, yi, float(w / 2), float(h / 2), false, false};
    if (oddW && oddH) return ROTATION_PLAN{xi - 0.5f, yi - 0.5f, float(w) / 2.0f, float(h) / 2.0f, true, false};
    // One side odd: its half less half a pixel, so that both sides' edges fall on pixel edges (the
    // odd side's (w - 1) / 2 pixels left of the position, as the software renderer draws it).
    return ROTATION_PLAN{xi, yi, float(w) / 2.0f - (oddW ? 0.5f : 0.0f), float(h) / 2.0f - (oddH ? 0.5f : 0.0f), false,
                         false};
}

int BlitRotatedCommon(GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, float fx, float fy, double scale,
                      float sine, float cosine, bool rotate, int turnX, int turnY, bool nearestRules) {
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, false));
    const ROTATION_PLAN p = PlanRotation(g, fx, fy, scale, nearestRules);
    const float sx = float(scale) * (turnX == 1 ? -1.0f : 1.0f), sy = float(scale) * (turnY == 1 ? -1.0f : 1.0f);
    // Without the pixel-centre rules the plan is symmetric.
    const ROTATED_CORNER_RULES rules = {sx, sy, sine, cosine, rotate, true, g->drawEntryCount == 1 && p.symmetric,
                                        g_D3D11DrawCache.vertexForm == 1 && nearestRules};
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        TileCorners(e, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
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

int BlitGraph_D3D11(int x, int y, float fx, float fy, GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent,
                    int integerCoords) {
    if (NoDevice_D3D11()) return -1;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, integerCoords != 0));
    AreaFit fit = AREA_INSIDE;
    if (!g_GraphicsState.draw.shader2D) {
        fit = FitInDrawArea(x, y, x + g->width, y + g->height);
        if (fit == AREA_OUTSIDE) return 0;
    }
    return BlitScaled(b, 1.0f, 1.0f, fx, fy, fit == AREA_ACROSS);
}

int BlitGraphStretched_D3D11(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                             GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, int integerCoords) {
    if (x1 == x2 || y1 == y2) return -1;
    if (NoDevice_D3D11()) return -1;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, integerCoords && g_GraphicsState.draw.drawMode != 1));
    const STRETCH_PLACEMENT p = PlaceStretchedGraph(g, x1, y1, x2, y2, fx1, fy1, fx2, fy2);
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    AreaFit fit = AREA_INSIDE;
    if (!g_GraphicsState.draw.shader2D) {
        fit = FitInDrawArea(x1, y1, x2, y2);
        if (fit == AREA_OUTSIDE) return 0;
    }
    return BlitScaled(b, p.sx, p.sy, p.ox, p.oy, fit == AREA_ACROSS);
}

// ---- Quadrilaterals ------------------------------------------------------------------------------

int BlitGraphQuad_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        GRAPH_RECORD *g, GRAPH_RECORD *blend, int transparent, int extra) {
    if (NoDevice_D3D11()) return -1;
    if (g_GraphicsState.draw.blendGraph > 0)
        return BlitGraphQuadAffine_D3D11(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4), int(y4), g,
                                         blend, transparent, extra);
    BeginBlit(g, blend, BlitPrepFlags(g, transparent, false));
    const int n = g->drawEntryCount;
    if (n == 1) {
        BlitTileToQuad_D3D11(x1, y1, x2, y2, x3, y3, x4, y4, &GraphDrawEntries(g)[0], 0);
        return 0;
    }
    // Each tile's corners placed by bilinear interpolation of the quadrilateral.
    const double W = g->widthF, H = g->heightF;
    auto place = [&](double x, double y, float *X, float *Y) {
        const double ty = y / H, tx = x / W;
        const double lx = x1 + ty * (double(x3) - x1), rx = x2 + ty * (double(x4) - x2);
        const double ly = y1 + ty * (double(y3) - y1), ry = y2 + ty * (double(y4) - y2);
        *X = float(lx + tx * (rx - lx));
        *Y = float(ly + tx * (ry - ly));
    };
    for (int k = 0; k < n; ++k) {
        const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[k];
        float X[4], Y[4];
        const double xs[2] = {e.vertex[0].x, e.vertex[1].x}, ys[2] = {e.vertex[0].y, e.vertex[2].y};
        for (int i = 0; i < 4; ++i) place(xs[i % 2], ys[i / 2], &X[i], &Y[i]);
        BlitTileToQuad_D3D11(X[0], Y[0], X[1], Y[1], X[2], Y[2], X[3], Y[3], &e, 0);
    }
    return 0;
}

void BlitTileToQuad_D3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          const TEXTURE_DRAW_INFO *e, int simple) {
    TILE_OBJECTS_D3D11 t = TileOf(*e);
    SetDrawTexture_D3D11(t.Texture(), t.View());
    if (g_D3D11DrawCache.texturesChanged) SelectDrawPixelShader_D3D11();
    // Only textured vertices are written here: a batch of another form would be misread.
    if (g_D3D11DrawCache.vertexForm != 1) return;
    const uint32_t color = g_D3D11Batch.drawColor;
    const float z = g_GraphicsState.draw.depth2DValue;
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    const TEXTURE_VERTEX_XYUV &A = e->vertex[0], &B = e->vertex[1], &Cv = e->vertex[2], &Dv = e->vertex[3];
    const float tw = float(e->tile->textureWidth), th = float(e->tile->textureHeight);
    if (simple || NearlyParallelogram(xs, ys)) {
        // A sixteenth of a texel in from each edge.
        const float uL = A.u + 0.0625f / tw, uR = B.u - 0.0625f / tw, vT = A.v + 0.0625f / th, vB = Cv.v - 0.0625f / th;
        const float c1 = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
        const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
        const Corner k[4] = {{x1, y1, uL, vT, 0, 0}, {x2, y2, uR, vT, 0, 0}, {x3, y3, uL, vB, 0, 0}, {x4, y4, uR, vB, 0, 0}};
        WriteQuad(BlitContext{color, z, nullptr, nullptr}, k, !(c1 > 0.0f || c2 > 0.0f));
        return;
    }
    // A thousandth of a pixel in from edges that do not lie on the texture's own edge.
    const float width = Dv.x - A.x, height = Dv.y - A.y;
    const float uSlope = width != 0.0f ? (Dv.u - A.u) / width : 0.0f;
    const float vSlope = height != 0.0f ? (Dv.v - A.v) / height : 0.0f;
    const float du0 = A.u < 0.000001f ? 0.0f : uSlope * 0.001f, du3 = Dv.u > 0.99999f ? 0.0f : uSlope * -0.001f;
    const float dv0 = A.v < 0.000001f ? 0.0f : vSlope * 0.001f, dv3 = Dv.v > 0.99999f ? 0.0f : vSlope * -0.001f;
    const float u0 = A.u + du0, v0 = A.v + dv0;
    const float uStep = (Dv.u + du3 - u0) / 7.0f, vStep = (Dv.v + dv3 - v0) / 7.0f;
    // Rows from the left edge (P1 to P3) to the right edge (P2 to P4), every point by repeated steps.
    const float leftStepX = (x3 - x1) / 7.0f, leftStepY = (y3 - y1) / 7.0f;
    const float rightStepX = (x4 - x2) / 7.0f, rightStepY = (y4 - y2) / 7.0f;
    VertexTex *out = s_gridVertices;
    float lx = x1, ly = y1, rx = x2, ry = y2, v = v0;
    for (int r = 0; r < 8; ++r) {
        const float stepX = (rx - lx) / 7.0f, stepY = (ry - ly) / 7.0f;
        float x = lx, y = ly, u = u0;
        for (int c = 0; c < 8; ++c) {
            *out++ = VertexTex{x, y, z, 1.0f, color, u, v};
            x += stepX;
            y += stepY;
            u += uStep;
        }
        lx += leftStepX, ly += leftStepY, rx += rightStepX, ry += rightStepY;
        v += vStep;
    }
    DrawGridStrips_D3D11(s_gridVertices, 8, 8);
}

int BlitGraphQuadAffine_D3D11(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD *g,
                              GRAPH_RECORD *blend, int transparent, int extra) {
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return BlitGraphStretched_D3D11(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), g, blend,
                                        transparent, 1);
    if (g_GraphicsState.draw.blendGraph <= 0)
        return BlitGraphQuad_D3D11(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3), float(x4),
                                   float(y4), g, blend, transparent, extra);
    if (NoDevice_D3D11()) return -1;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, transparent, true));
    const int qx[4] = {x1, x2, x3, x4}, qy[4] = {y1, y2, y3, y4};
    ForEachTile(b, [&](int k, const TEXTURE_DRAW_INFO &e, Corner c[4]) {
        const bool swapped = PlaceAffineTileCorners(e, qx, qy, g->widthF, g->heightF, 0.0f, c);
        const TEXTURE_DRAW_INFO *be = BlendEntry(b, k);
        for (int i = 0; i < 4; ++i) SetBlendCoords(c[i], be, e.vertex[i].x, e.vertex[i].y);
        return swapped;
    });
    return 0;
}

// ---- Quads of the caller ---------------------------------------------------------------------------

int BlitGraphVertexQuads_D3D11(const QUAD_LIST_PARAM *param, GRAPH_RECORD *g, GRAPH_RECORD *blend) {
    if (NoDevice_D3D11() || !param || !g || g->drawEntryCount != 1) return -1;
    const BlitContext b = BeginBlit(g, blend, BlitPrepFlags(g, param->transparent, false));
    const int form = g_D3D11DrawCache.vertexForm;
    if (form == 2) BindBlendPair(b, 0);
    if ((form != 1 && form != 2) || !param->vertices) return 0;
    const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[0];
    const TEXTURE_DRAW_INFO *be = form == 2 ? BlendEntry(b, 0) : nullptr;
    for (int q = 0; q < param->quadCount; ++q) {
        Corner corners[4];
        VertexQuadCorners(param, q, e, be, g_D3D11DrawCache.blendTextureInvWidth, g_D3D11DrawCache.blendTextureInvHeight, corners);
        WriteQuad(b, corners, false);
    }
    return 0;
}

// ---- Rotated -------------------------------------------------------------------------------------

int BlitGraphRotated_D3D11(int, int, float fx, float fy, double scale, double angle, GRAPH_RECORD *g,
                           GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int) {
    if (NoDevice_D3D11() || scale == 0.0) return -1;
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0) SinCosFloat(float(angle), &sine, &cosine);
    return BlitRotatedCommon(g, blend, transparent, fx, fy, scale, sine, cosine, angle != 0.0, turnX, turnY, true);
}

int BlitGraphRotatedFast_D3D11(int, int, float fx, float fy, float scale, float angle, GRAPH_RECORD *g,
                               GRAPH_RECORD *blend, int transparent, int turnX, int turnY, int) {
    if (NoDevice_D3D11() || scale == 0.0f) return -1;
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) GetSinCosFast(angle, &sine, &cosine);
    return BlitRotatedCommon(g, blend, transparent, fx, fy, scale, sine, cosine, angle != 0.0f, turnX, turnY, false);
}

// ---- The blend graph -----------------------------------------------------------------------------

int SetDrawBlendGraph_D3D11(GRAPH_RECORD *g, int kind, const int *params) {
    if (NoDevice_D3D11()) return -1;
    if (g && g->source && g->source->format.texture && g->source->tileCount > 0) {
        const TEXTURE_TILE &tile = g->source->tiles[0];
        TILE_OBJECTS_D3D11 t = TileObjects(tile);
        SetDrawBlendTexture_D3D11(t.Texture(), t.View(), tile.textureWidth, tile.textureHeight);
        const int32_t p[2] = {params ? params[0] : 0, params ? params[1] : 0};
        SetDrawBlendTextureParams_D3D11(kind, p);
        return 0;
    }
    g_GraphicsState.draw.blendGraph = -1;
    if (g_D3D11DrawCache.blendTexture || g_D3D11State.forceRefresh) {
        if (!g_D3D11State.forceRefresh) FlushPendingDraws();
        if (g_D3D11DrawCache.blendTexture) g_D3D11DrawCache.texturesChanged = 1;
        g_D3D11State.changed = 1;
        g_D3D11DrawCache.blendTexture = nullptr;
        g_D3D11DrawCache.blendTextureView = nullptr;
    }
    return 0;
}
