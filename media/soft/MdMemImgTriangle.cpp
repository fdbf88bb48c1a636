// The triangle fill. The corners become 14.18 fixed-point positions (pixel centres) and texel
// coordinates (texel corners); the rows are scanned from the top corner down between a left and a
// right edge of one or two segments each, every integer part rounding toward zero; each row's pixels
// go to the span of the call's variant with texel coordinates from the gradients, computed afresh per
// row from the reference (leftmost) corner.
//
// Everything before the pixels runs in 64 bits: corners beyond the 32-bit 14.18 range (and wide
// triangles whose differences would not fit 32 bits) draw as their geometry says instead of wrapping,
// and rows above or below the clip rectangle are passed over in one step rather than walked.
#include "MdMemImgTriangle.h"

#include "MdMemImgTexelSpanInternal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int64_t kHalf = 131072; // half a pixel: corners lie on pixel centres

struct Corner {
    int64_t X, Y, U, V;
};

// One straight piece of an edge: its start, its rows and its x step a row (14.18, toward zero).
struct Segment {
    int64_t x, y, rows, step;
};

Segment MakeSegment(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Segment s{x0, y0, (y1 - y0) / kTexelOne, 0};
    if (s.rows > 0) s.step = (x1 - x0) / s.rows;
    return s;
}

struct Edge {
    Segment seg[2];
    int count;
};

// The four texture gradients and the reference corner.
struct Gradients {
    int64_t dudx, dudy, dvdx, dvdy;
    int64_t xL, yL, UL, VL;
};

// n * 262144 / det, truncated toward zero; false when it does not fit comfortably in 64 bits.
bool Gradient(int64_t n, int64_t det, int64_t *out) {
    const double g = double(n) * 262144.0 / double(det);
    if (!(std::fabs(g) < 4611686018427387904.0)) return false; // 2^62
    *out = int64_t(g);
    return true;
}

// The largest |value| a texel coordinate reaches over the pixels that can be drawn (columns and rows
// of the clip rectangle, and one step past a span's end).
double CoordinateReach(int64_t base, int64_t perColumn, int64_t perRow, const MD_RECT &clip, int64_t xL, int64_t yL) {
    const double dx = double(std::max(std::llabs(clip.left - xL), std::llabs(clip.right - xL))) + 1.0;
    const double dy = double(std::max(std::llabs(clip.top - yL), std::llabs(clip.bottom - yL)));
    return std::fabs(double(base)) + std::fabs(double(perColumn)) * dx + std::fabs(double(perRow)) * dy;
}

} // namespace

void MemImgFillTriangle(MEMIMG *dst, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX *vertices, int transparent,
                        const MEMIMG *blend, uint32_t color) {
    if (!vertices) return;
    if (src) {
        if (MemImgIsValid(src) && src->base->useColorKey == 0) transparent = 0;
        if (!MemImgSourceDrawable(dst, src, blend)) return;
    } else if (!MemImgDestinationDrawable(dst)) {
        return;
    }

    // Corners to 14.18.
    Corner c[3];
    for (int i = 0; i < 3; ++i) {
        const MEMIMG_TRIANGLE_VERTEX &v = vertices[i];
        for (int32_t value : {v.x, v.y})
            if (value < -kMemImgMaxTriangleCoord || value > kMemImgMaxTriangleCoord) return;
        if (src)
            for (int32_t value : {v.u, v.v})
                if (value < -kMemImgMaxTriangleCoord || value > kMemImgMaxTriangleCoord) return;
        c[i] = {v.x * kTexelOne + kHalf, v.y * kTexelOne + kHalf, src ? v.u * kTexelOne : 0, src ? v.v * kTexelOne : 0};
    }

    // Exchange sorts by Y (top, middle, bottom) and by X (leftmost, middle, rightmost); equal keys
    // are never exchanged.
    int byY[3] = {0, 1, 2}, byX[3] = {0, 1, 2};
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j) {
            if (c[byY[i]].Y > c[byY[j]].Y) std::swap(byY[i], byY[j]);
            if (c[byX[i]].X > c[byX[j]].X) std::swap(byX[i], byX[j]);
        }
    const Corner &T = c[byY[0]], &M = c[byY[1]], &B = c[byY[2]];
    const Corner &L = c[byX[0]], &N = c[byX[1]], &R = c[byX[2]];

    // Gradients from the leftmost corner, in whole pixels and texels.
    const int64_t dx1 = (N.X - L.X) / kTexelOne, dy1 = (N.Y - L.Y) / kTexelOne, du1 = (N.U - L.U) / kTexelOne, dv1 = (N.V - L.V) / kTexelOne;
    const int64_t dx2 = (R.X - L.X) / kTexelOne, dy2 = (R.Y - L.Y) / kTexelOne, du2 = (R.U - L.U) / kTexelOne, dv2 = (R.V - L.V) / kTexelOne;
    const int64_t det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return; // collinear, or two corners coincide
    Gradients g;
    if (!Gradient(du2 * dy1 - du1 * dy2, det, &g.dudx) || !Gradient(du1 * dx2 - du2 * dx1, det, &g.dudy) ||
        !Gradient(dv2 * dy1 - dv1 * dy2, det, &g.dvdx) || !Gradient(dv1 * dx2 - dv2 * dx1, det, &g.dvdy))
        return;
    g.xL = L.X / kTexelOne;
    g.yL = L.Y / kTexelOne;
    g.UL = L.U;
    g.VL = L.V;

    // Edges, by the Y order.
    Edge left{}, right{};
    if (T.Y == M.Y) {
        const bool topLeft = !(T.X > M.X);
        const Corner &l = topLeft ? T : M, &r = topLeft ? M : T;
        left = {{MakeSegment(l.X, l.Y, B.X, B.Y)}, 1};
        right = {{MakeSegment(r.X, r.Y, B.X, B.Y)}, 1};
    } else if (M.Y == B.Y) {
        const Corner &l = M.X > B.X ? B : M, &r = M.X > B.X ? M : B;
        left = {{MakeSegment(T.X, T.Y, l.X, l.Y)}, 1};
        right = {{MakeSegment(T.X, T.Y, r.X, r.Y)}, 1};
    } else {
        const double sM = double(M.X - T.X) / (double(M.Y - T.Y) / 262144.0);
        const double sB = double(B.X - T.X) / (double(B.Y - T.Y) / 262144.0);
        if (sB > sM) { // the middle corner lies left of the long edge
            left = {{MakeSegment(T.X, T.Y, M.X, M.Y), MakeSegment(M.X, M.Y, B.X, B.Y)}, 2};
            right = {{MakeSegment(T.X, T.Y, B.X, B.Y)}, 1};
        } else { // the right edge's lower segment starts one unit right of the middle corner
            left = {{MakeSegment(T.X, T.Y, B.X, B.Y)}, 1};
            right = {{MakeSegment(T.X, T.Y, M.X, M.Y), MakeSegment(M.X + 1, M.Y, B.X, B.Y)}, 2};
        }
    }
    for (const Edge *e : {&left, &right})
        for (int i = 0; i < e->count; ++i)
            if (e->seg[i].rows < 1) return;

    const MD_RECT clip = MemImgEffectiveClip(dst);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    if (CoordinateReach(g.UL, g.dudx, g.dudy, clip, g.xL, g.yL) >= 4611686018427387904.0 ||
        CoordinateReach(g.VL, g.dvdx, g.dvdy, clip, g.xL, g.yL) >= 4611686018427387904.0)
        return;

    MemImgTexelSpanSource span;
    const MemImgTexelSpanFunc draw = src ? MemImgChooseTexelSpan(&span, src, transparent, blend)
                                         : MemImgChooseFlatSpan(&span, dst->base->formatIndex, color);
    if (!draw) return;

    const ptrdiff_t pitch = dst->base->pitch;
    const int bytes = dst->base->colorFormat->bytesPerPixel;
    int li = 0, ri = 0;
    int64_t lx = left.seg[0].x, rx = right.seg[0].x, lstep = left.seg[0].step, rstep = right.seg[0].step;
    int64_t lrem = left.seg[0].rows, rrem = right.seg[0].rows;
    int64_t y = left.seg[0].y / kTexelOne;
    for (;;) {
        // Rows outside the clip rectangle are passed over up to the next segment end (or, above, to
        // the clip's top row) in one step: no row keeps state but the edges' positions.
        int64_t k = 1;
        if (y >= clip.top && y < clip.bottom) {
            int64_t x = lx / kTexelOne, n = rx / kTexelOne - x;
            if (x < clip.left) {
                n -= clip.left - x;
                x = clip.left;
            }
            n += 1; // both end columns
            if (x < clip.right && n > 0) {
                n = std::min<int64_t>(n, clip.right - x);
                const int64_t u = (x - g.xL) * g.dudx + (y - g.yL) * g.dudy + g.UL;
                const int64_t v = (x - g.xL) * g.dvdx + (y - g.yL) * g.dvdy + g.VL;
                draw(span, dst->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes, int(n), u, v, g.dudx, g.dvdx);
            }
        } else {
            k = std::min(lrem, rrem);
            if (y < clip.top) k = std::min<int64_t>(k, clip.top - y);
        }
        lx += k * lstep;
        rx += k * rstep;
        y += k;
        lrem -= k;
        rrem -= k;
        if (lrem == 0) {
            if (++li == left.count) return;
            lx = left.seg[li].x;
            lstep = left.seg[li].step;
            y = left.seg[li].y / kTexelOne; // may draw the middle corner's row again
            lrem = left.seg[li].rows;
        }
        if (rrem == 0) {
            if (++ri == right.count) return;
            rx = right.seg[ri].x;
            rstep = right.seg[ri].step;
            rrem = right.seg[ri].rows;
        }
    }
}
