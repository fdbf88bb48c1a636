// What the hardware back ends compute alike for a blit.
#include "MdGfxBlitGeometry.h"

#include "MdGfx.h"
#include "MdGfxDispatch.h"
#include "MdGfxShapeBatch.h"
#include "MdGraph.h"

#include <cmath>

namespace {

// The textured vertex forms of the back ends' batches.
struct VertexTex {
    // WriteBatchQuad fills these four as a position already on the target: z is the caller's depth
    // and w is 1.
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
struct VertexBlend {
    // The blend texture's coordinates come before the graph's own, the reverse of BLIT_CORNER, so
    // the initialiser in WriteBatchQuad names bu and bv first.
    float x, y, z, w;
    uint32_t color, color2;
    float bu, bv, u, v;
};
// These sizes are also the strides handed to commit, and the reserved bytes are cast straight to
// the structs, so padding or a new member would shift every vertex after the first.
static_assert(sizeof(VertexTex) == 28 && sizeof(VertexBlend) == 40, "batch forms");

} // namespace

DRAW_PREP_FLAGS BlitPrepFlags(const GRAPH_RECORD *g, int transparent, bool integerCoords) {
    DRAW_PREP_FLAGS f = DRAW_PREP_TEXTURED;
    if (transparent) f |= DRAW_PREP_TRANSPARENT;
    if (integerCoords) f |= DRAW_PREP_INTEGER_COORDS;
    if (g->source->format.alphaChannel) f |= DRAW_PREP_SRC_ALPHA_CHANNEL;
    if (g->source->format.transparencyAsAlpha) f |= DRAW_PREP_SRC_COLOR_KEY;
    return f;
}

SOURCE_ALPHA_CHOICE ChooseSourceAlpha(DRAW_PREP_FLAGS flags, int blendMode, int drawMode) {
    SOURCE_ALPHA_CHOICE c = {0, 0};
    const bool sourceBits = (flags & (DRAW_PREP_SRC_ALPHA_CHANNEL | DRAW_PREP_SRC_COLOR_KEY)) != 0;
    // Both choices stay 0 unless the draw is textured and transparent and the graph brings an
    // alpha channel or a colour key; a blend mode alone does not turn them on.
    if (!(flags & DRAW_PREP_TEXTURED) || !(flags & DRAW_PREP_TRANSPARENT) || !sourceBits) return c;
    // A colour-key graph with blendMode 0 gives {0, 1} at integer coordinates, but {1, 0} at
    // fractional coordinates with drawMode 1.
    if ((blendMode != 0 && blendMode != 8) || (!(flags & DRAW_PREP_INTEGER_COORDS) && drawMode == 1)) {
        c.textureAlpha = 1;
    } else {
        c.textureAlpha = flags & DRAW_PREP_SRC_ALPHA_CHANNEL ? 1 : 0;
        c.colorKey = flags & DRAW_PREP_SRC_COLOR_KEY ? 1 : 0;
    }
    return c;
}

namespace {

// Both ends of the fraction count, since rounding can leave a whole coordinate just below or above
// itself: 2.9995 has fraction 0.9995 and passes as 3.0005 does, while 2.5 fails.
bool FractionNearWhole(float v) {
    const float a = std::fabs(v);
    const float f = a - std::floor(a);
    return f < 0.001f || f > 0.999f;
}

} // namespace

void PlaceRotatedCorners(const ROTATION_PLAN &p, const ROTATED_CORNER_RULES &r, const float gx[4], const float gy[4],
                         float x[4], float y[4]) {
    auto place = [&](int i) {
        // The offset from the graph point that lands on the centre is scaled before it is turned,
        // so a negative sx or sy mirrors along the graph's own axes.
        const float lx = (gx[i] - p.hx) * r.sx, ly = (gy[i] - p.hy) * r.sy;
        if (!r.rotate) {
            x[i] = p.cx + lx;
            y[i] = p.cy + ly;
        } else if (r.centreAddedFirst) {
            // Float sums run left to right, so this line and its twin below can differ in the last
            // bit; merging the two branches would move some back end's corners.
            x[i] = p.cx + lx * r.cosine - ly * r.sine;
            y[i] = p.cy + lx * r.sine + ly * r.cosine;
        } else {
            x[i] = lx * r.cosine - ly * r.sine + p.cx;
            y[i] = lx * r.sine + ly * r.cosine + p.cy;
        }
    };
    place(0);
    place(1);
    // Corners 0 and 1 must be placed by now. With the centre at x = 100 and B at 132.25, C lands
    // on 67.75, exactly opposite, with no rounding from a second rotation.
    if (r.reflect) {
        x[2] = 2.0f * p.cx - x[1], y[2] = 2.0f * p.cy - y[1];
        x[3] = 2.0f * p.cx - x[0], y[3] = 2.0f * p.cy - y[0];
    } else {
        place(2);
        place(3);
    }
    if (r.snapQuarterTurns && r.rotate && p.moved) {
        const float ax = x[0], ay = y[0];
        // A shares its x with B after a quarter turn and with C at none or a half turn, so either
        // match means an upright edge. All four corners move together, which keeps the quad's
        // size: an edge at 64 goes to 63.5.
        if ((std::fabs(ax - x[2]) <= 0.01f || std::fabs(ax - x[1]) <= 0.01f) && FractionNearWhole(ax))
            for (int i = 0; i < 4; ++i) x[i] -= 0.5f;
        if ((std::fabs(ay - y[2]) <= 0.01f || std::fabs(ay - y[1]) <= 0.01f) && FractionNearWhole(ay))
            for (int i = 0; i < 4; ++i) y[i] -= 0.5f;
    }
}

namespace {

// One axis of a nearest stretch at whole corners (PlaceStretchedGraph): the graph's coordinate g
// lands on origin + g x scale. False when the software walk draws nothing (a step of 0).
bool PlaceNearestStretchAxis(int from, int to, int size, float *origin, float *scale) {
    // 64 bits hold both the difference of two far-apart ints and its product with 65536, which
    // passes the int range from 32768 pixels on.
    const int64_t low = from < to ? from : to, dst = from < to ? int64_t(to) - from : int64_t(from) - to;
    // On each false return origin and scale are left untouched, and PlaceStretchedGraph relies on
    // that to keep its general placement.
    if (dst <= 0 || size <= 0) return false;
    // Fixed point with 16 fraction bits: 100 source pixels onto 150 give 98304, that is 1.5
    // destination pixels each.
    const int64_t step = dst * 65536 / size;
    if (step <= 0) return false;
    // The largest remainder of j x 65536 / step over the rectangle's pixels: every pixel's source
    // position j x 65536 / step lies at least (step - largest) / step below its next source pixel.
    // The remainders repeat once they come back to 0; each is the one before plus 65536 mod step,
    // so a long stretch costs an addition a pixel, no division.
    const int64_t increment = 65536 % step;
    // For step 98304 the remainders run 65536, 32768, 0, so the loop stops at j = 3 with largest =
    // 65536.
    int64_t largest = 0, rem = 0;
    for (int64_t j = 1; j < dst; ++j) {
        rem += increment;
        if (rem >= step) rem -= step;
        if (rem == 0) break;
        if (rem > largest) largest = rem;
    }
    const double k = double(step) / 65536;                       // destination pixels a source pixel
    const double margin = double(step - largest) / (2.0 * step); // source pixels past each position
    // Pixel j's centre then maps to its exact source position plus margin. At a step of 1.5 margin
    // is 1/6 and start is low + 0.25, so centres 0 to 3 map to 0.17, 0.83, 1.5 and 2.17, giving
    // source pixels 0, 0, 1, 2. At a factor of 2 the offset cancels to 0.
    const double start = double(low) + 0.5 - margin * k;
    if (from <= to) {
        *origin = float(start);
        *scale = float(k);
    } else {
        *origin = float(start + double(size) * k);
        *scale = float(-k);
    }
    return true;
}

} // namespace

STRETCH_PLACEMENT PlaceStretchedGraph(const GRAPH_RECORD *g, int x1, int y1, int x2, int y2, float fx1, float fy1,
                                      float fx2, float fy2) {
    // The general placement is filled in first and stands for any axis not replaced below.
    STRETCH_PLACEMENT p = {fx1, fy1, (fx2 - fx1) / g->widthF, (fy2 - fy1) / g->heightF};
    const bool whole = fx1 == float(x1) && fy1 == float(y1) && fx2 == float(x2) && fy2 == float(y2);
    if (g_GraphicsState.draw.drawMode == 0 && whole) {
        // The results can be ignored: an axis that returns false keeps its general origin and
        // scale, and the two axes are independent.
        PlaceNearestStretchAxis(x1, x2, g->width, &p.ox, &p.sx);
        PlaceNearestStretchAxis(y1, y2, g->height, &p.oy, &p.sy);
    }
    return p;
}

const TEXTURE_DRAW_INFO *BlendEntryForTile(GRAPH_RECORD *graph, GRAPH_RECORD *blend, int k) {
    if (!blend || blend->drawEntryCount <= 0) return nullptr;
    // Tile k is a valid index into the blend graph's entries only when the counts match, hence the
    // fall back to entry 0.
    return &GraphDrawEntries(blend)[blend->drawEntryCount == graph->drawEntryCount ? k : 0];
}

void SetBlitBlendCoords(BLIT_CORNER &c, const TEXTURE_DRAW_INFO *blendEntry, float graphX, float graphY,
                        float invWidth, float invHeight) {
    if (!blendEntry) return;
    const DRAW_SETTINGS &D = g_GraphicsState.draw;
    const float bx0 = blendEntry->vertex[0].x, by0 = blendEntry->vertex[0].y;
    const float px = float(D.blendGraphX), py = float(D.blendGraphY);
    // The position is subtracted in screen mode but added in the other. With bx0 = 0 and a width
    // of 64, a corner at x = 130 and position 100 give 30/64; graph pixel 30 and position 10 give
    // 40/64.
    if (D.blendGraphScreenPos == 1) {
        c.bu = (c.x - bx0 - px) * invWidth;
        c.bv = (c.y - by0 - py) * invHeight;
    } else {
        c.bu = (graphX - bx0 + px) * invWidth;
        c.bv = (graphY - by0 + py) * invHeight;
    }
}

void VertexQuadCorners(const QUAD_LIST_PARAM *param, int q, const TEXTURE_DRAW_INFO &e,
                       const TEXTURE_DRAW_INFO *blendEntry, float invWidth, float invHeight, BLIT_CORNER out[4]) {
    const float tw = float(e.tile->textureWidth), th = float(e.tile->textureHeight);
    for (int i = 0; i < 4; ++i) {
        const VERTEX_XYUV &v = param->vertices[4 * size_t(q) + size_t(i)];
        out[i] = BLIT_CORNER{v.x, v.y, v.u, v.v, 0, 0};
        // The texture coordinate is turned back into a graph pixel: with corner A at x = 0 and u =
        // 0 on a 256-wide texture, u = 0.5 names pixel 128.
        SetBlitBlendCoords(out[i], blendEntry, e.vertex[0].x + (v.u - e.vertex[0].u) * tw,
                           e.vertex[0].y + (v.v - e.vertex[0].v) * th, invWidth, invHeight);
    }
}

bool PlaceAffineTileCorners(const TEXTURE_DRAW_INFO &e, const int x[4], const int y[4], float W, float H,
                            float shift, BLIT_CORNER c[4]) {
    const float tlx = float(x[0]) + shift, tly = float(y[0]) + shift, brx = float(x[3]) + shift,
                bry = float(y[3]) + shift;
    for (int i = 0; i < 4; ++i) {
        const TEXTURE_VERTEX_XYUV &v = e.vertex[i];
        c[i] = BLIT_CORNER{0, 0, v.u, v.v, 0, 0};
        // A nonzero flag measures the corner from TL, zero from BR. Both maps agree along the
        // diagonal from TR to BL, so tiles that meet there leave no gap.
        if (e.cornerFlags[i] != 0) {
            c[i].x = tlx + v.x * float(x[1] - x[0]) / W + v.y * float(x[2] - x[0]) / H;
            c[i].y = tly + v.x * float(y[1] - y[0]) / W + v.y * float(y[2] - y[0]) / H;
        } else {
            // The offsets from BR are zero or negative inside the graph: with W = 64, x[2] = 100
            // and x[3] = 200, a bottom-edge vertex at 32 lands on 200 - 32 x 100 / 64 = 150,
            // before shift.
            c[i].x = brx + (v.x - W) * float(x[3] - x[2]) / W + (v.y - H) * float(x[3] - x[1]) / H;
            c[i].y = bry + (v.x - W) * float(y[3] - y[2]) / W + (v.y - H) * float(y[3] - y[1]) / H;
        }
    }
    // An upright quad with TR 10 to the right and BL 10 down gives 100 and keeps the normal order;
    // a mirrored one is negative and is swapped. A flat tile gives 0 and also reports swapped.
    const float cross = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
    return !(cross > 0.0f);
}

void WriteBatchQuad(const QUAD_BATCH_FUNCS *f, int form, uint32_t color, float z, const BLIT_CORNER k[4], bool swapped) {
    // Both orders split the quad along TR-BL and cover the same area; crossed only reverses each
    // triangle's turn, so a mirrored quad faces the same way as a plain one.
    static const int normal[6] = {0, 1, 2, 3, 2, 1}, crossed[6] = {0, 2, 1, 3, 1, 2};
    const int *order = swapped ? crossed : normal;
    if (form == 1) {
        VertexTex *v = reinterpret_cast<VertexTex *>(f->reserve(6, SHAPE_TRIANGLE_LIST));
        // With no room the quad is dropped, and commit must not run because nothing was written.
        if (!v) return;
        for (int i = 0; i < 6; ++i) {
            const BLIT_CORNER &c = k[order[i]];
            v[i] = VertexTex{c.x, c.y, z, 1.0f, color, c.u, c.v};
        }
        f->commit(6, sizeof(VertexTex));
    } else if (form == 2) {
        VertexBlend *v = reinterpret_cast<VertexBlend *>(f->reserve(6, SHAPE_TRIANGLE_LIST));
        if (!v) return;
        for (int i = 0; i < 6; ++i) {
            const BLIT_CORNER &c = k[order[i]];
            v[i] = VertexBlend{c.x, c.y, z, 1.0f, color, f->blendSecondColor, c.bu, c.bv, c.u, c.v};
        }
        // The count and stride have to match the reserve and the struct filled above; the second
        // colour was read from f, so it is the same on all six vertices.
        f->commit(6, sizeof(VertexBlend));
    }
}
