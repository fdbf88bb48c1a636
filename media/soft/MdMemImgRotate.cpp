// The rotated and scaled blit and the quadrilateral blit. The rotated blit scans the clipped box of
// the turned picture and maps each destination pixel back into the source in 14.18 fixed point (one
// texel = 262144): texel coordinates start at the box's top-left pixel and move by fixed steps a
// pixel and a row; the pixels whose texel lies outside the source stay untouched. A mirrored picture
// goes through the quadrilateral blit, two textured triangles.
//
// The set-up runs in 64 bits: centres and corners outside the 32-bit 14.18 range, and differences
// that would not fit 32 bits, keep their values instead of wrapping.
#include "MdMemImgRotate.h"

#include "MdBaseFunc.h"
#include "MdMemImgTexelSpanInternal.h"

#include <cfloat>
#include <cmath>

// The corners are single-precision products and sums, and both Windows builds must compute them
// alike: on i686 in SSE registers at float precision, never in the x87 unit's extended precision.
#if defined(__i386__) && !(defined(__SSE_MATH__) && defined(__SSE2_MATH__))
#error "the software renderer's rotated blit needs SSE floating-point math on i686 (-msse2 -mfpmath=sse)"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "float expressions must be evaluated at their own precision (FLT_EVAL_METHOD 0)"
#endif

namespace {

constexpr double kReach = 4611686018427387904.0; // 2^62: no texel coordinate comes near the 64-bit limit

// float -> int64 toward zero, when finite and below `limit` in magnitude.
bool Truncate(float f, double limit, int64_t *out) {
    if (!(std::fabs(double(f)) < limit)) return false; // NaN fails too
    *out = int64_t(f);
    return true;
}

// An integer product taken to float: exact through double (every value here is below 2^53), then
// rounded once, as the conversion of the same int would round.
float ToFloat(int64_t n) { return float(double(n)); }

// ClipRectToRect's steps on a 64-bit box; false when nothing is left.
bool ClipBox(int64_t &left, int64_t &top, int64_t &right, int64_t &bottom, const MD_RECT &clip) {
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    auto clamp = [](int64_t &v, int64_t lo, int64_t hi) {
        if (v > hi) v = hi;
        else if (v < lo) v = lo;
    };
    clamp(bottom, clip.top, clip.bottom);
    clamp(top, clip.top, clip.bottom);
    clamp(right, clip.left, clip.right);
    clamp(left, clip.left, clip.right);
    return left != right && top != bottom;
}

struct Point {
    int64_t x, y;
};

} // namespace

void MemImgBlitQuad(MEMIMG *dst, const MEMIMG *src, const MEMIMG_QUAD *corners, int transparent, const MEMIMG *blend) {
    if (!corners || !MemImgIsValid(dst) || !MemImgIsValid(src)) return;
    MEMIMG_QUAD q;
    CopyMemoryBytes(&q, corners, sizeof q);
    int64_t minX = q.corners[0].x, maxX = minX, minY = q.corners[0].y, maxY = minY;
    for (int i = 1; i < 4; ++i) {
        const int64_t x = q.corners[i].x, y = q.corners[i].y;
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
    int64_t left = minX - 2, top = minY - 2, right = maxX + 4, bottom = maxY + 4;
    if (!ClipBox(left, top, right, bottom, MemImgEffectiveClip(dst))) return;
    const int32_t w = src->width, h = src->height;
    const MEMIMG_QUAD::Corner *k = q.corners;
    const MEMIMG_TRIANGLE_VERTEX first[3] = {{k[0].x, k[0].y, 0, 0}, {k[1].x, k[1].y, w, 0}, {k[2].x, k[2].y, 0, h}};
    const MEMIMG_TRIANGLE_VERTEX second[3] = {{k[1].x, k[1].y, w, 0}, {k[2].x, k[2].y, 0, h}, {k[3].x, k[3].y, w, h}};
    MemImgFillTriangle(dst, src, first, transparent, blend, 0);
    MemImgFillTriangle(dst, src, second, transparent, blend, 0);
}

void MemImgBlitRotated(MEMIMG *dst, const MEMIMG *src, int cx, int cy, float angle, float scaleX, float scaleY,
                       int transparent, int turnX, int turnY, const MEMIMG *blend) {
    if (!MemImgIsValid(src)) return;
    if (src->base->useColorKey == 0) transparent = 0;
    if (!MemImgSourceDrawable(dst, src, blend)) return;
    // A zero scale has no inverse; a non-finite angle or scale has no picture.
    if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0f || scaleY == 0.0f)
        return;

    // Sine and cosine of the negated angle and of the angle, in 14.18.
    float sinNeg, cosNeg, sinPos, cosPos;
    SinCosFloat(-angle, &sinNeg, &cosNeg);
    SinCosFloat(angle, &sinPos, &cosPos);
    const int32_t Sn = int32_t(sinNeg * 262144.0f), Cn = int32_t(cosNeg * 262144.0f);
    const int32_t S = int32_t(sinPos * 262144.0f), C = int32_t(cosPos * 262144.0f);

    // Half extents and the corners' offsets from the centre, in float.
    const float hw = float(uint32_t(src->width)) * scaleX * 0.5f, hh = float(uint32_t(src->height)) * scaleY * 0.5f;
    const float fC = float(C), fS = float(S);
    const double cornerLimit = double(kMemImgMaxTriangleCoord) * double(kTexelOne);
    int64_t a, b, c, e;
    if (!Truncate(fC * hw - fS * hh, cornerLimit, &a) || !Truncate(fC * hh + fS * hw, cornerLimit, &b) ||
        !Truncate(fC * hw + fS * hh, cornerLimit, &c) || !Truncate(fC * hh - fS * hw, cornerLimit, &e))
        return;
    const int64_t X0 = int64_t(cx) * kTexelOne, Y0 = int64_t(cy) * kTexelOne;
    const Point TL = {X0 - a, Y0 - b}, TR = {X0 + c, Y0 - e}, BR = {X0 + a, Y0 + b}, BL = {X0 - c, Y0 + e};

    if (turnX || turnY) {
        const Point *order[4];
        if (!turnY) order[0] = &TR, order[1] = &TL, order[2] = &BR, order[3] = &BL;
        else if (!turnX) order[0] = &BL, order[1] = &BR, order[2] = &TL, order[3] = &TR;
        else order[0] = &BR, order[1] = &BL, order[2] = &TR, order[3] = &TL;
        MEMIMG_QUAD q;
        for (int i = 0; i < 4; ++i) {
            const int64_t x = order[i]->x / kTexelOne, y = order[i]->y / kTexelOne;
            // Beyond the triangle's range (a centre far out): the triangles would draw nothing.
            if (x < -kMemImgMaxTriangleCoord || x > kMemImgMaxTriangleCoord || y < -kMemImgMaxTriangleCoord ||
                y > kMemImgMaxTriangleCoord)
                return;
            q.corners[i] = {int32_t(x), int32_t(y)};
        }
        MemImgBlitQuad(dst, src, &q, transparent, blend);
        return;
    }

    // The box: the corners scanned in the order TL, BL, BR, TR, the first of equal values holding
    // the extreme; 2 pixels more left and above, 4 right and below.
    const Point *scan[4] = {&TL, &BL, &BR, &TR};
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 1; i < 4; ++i) {
        if (scan[i]->x < scan[minX]->x) minX = i;
        if (scan[i]->x > scan[maxX]->x) maxX = i;
        if (scan[i]->y < scan[minY]->y) minY = i;
        if (scan[i]->y > scan[maxY]->y) maxY = i;
    }
    int64_t left = scan[minX]->x / kTexelOne - 2, top = scan[minY]->y / kTexelOne - 2;
    int64_t right = scan[maxX]->x / kTexelOne + 4, bottom = scan[maxY]->y / kTexelOne + 4;
    if (!ClipBox(left, top, right, bottom, MemImgEffectiveClip(dst))) return;
    if (minY == maxY) return; // all four corners on one 14.18 row
    const int64_t width = right - left, rows = bottom - top;

    // Inverse mapping: the texel coordinates of the box's top-left pixel and of the pixel in its
    // column on the row `bottom`, the steps a pixel and (toward zero) a row.
    const int64_t dx = left - cx, dyT = top - cy, dyB = bottom - cy;
    const int64_t hu = (int64_t(uint32_t(src->width)) >> 1) * kTexelOne, hv = (int64_t(uint32_t(src->height)) >> 1) * kTexelOne;
    int64_t uStart, vStart, uBottom, vBottom, du, dv;
    if (!Truncate(ToFloat(dx * Cn - dyT * Sn) / scaleX, kReach, &uStart) ||
        !Truncate(ToFloat(dyT * Cn + dx * Sn) / scaleY, kReach, &vStart) ||
        !Truncate(ToFloat(dx * Cn - dyB * Sn) / scaleX, kReach, &uBottom) ||
        !Truncate(ToFloat(dyB * Cn + dx * Sn) / scaleY, kReach, &vBottom) ||
        !Truncate(float(C) / scaleX, kReach, &du) || !Truncate(float(Sn) / scaleY, kReach, &dv))
        return;
    uStart += hu;
    vStart += hv;
    uBottom += hu;
    vBottom += hv;
    const int64_t duRow = (uBottom - uStart) / rows, dvRow = (vBottom - vStart) / rows;
    auto reach = [&](int64_t start, int64_t perPixel, int64_t perRow) {
        return std::fabs(double(start)) + std::fabs(double(perPixel)) * double(width + 1) +
               std::fabs(double(perRow)) * double(rows);
    };
    if (!(reach(uStart, du, duRow) < kReach) || !(reach(vStart, dv, dvRow) < kReach)) return;

    MemImgTexelSpanSource span;
    const MemImgTexelSpanFunc draw = MemImgChooseTexelSpan(&span, src, transparent, blend);
    if (!draw) return;
    const ptrdiff_t pitch = dst->base->pitch;
    uint8_t *row = dst->pixels + ptrdiff_t(top) * pitch + ptrdiff_t(left) * dst->base->colorFormat->bytesPerPixel;
    for (int64_t r = 0; r < rows; ++r, row += pitch) draw(span, row, int(width), uStart + r * duRow, vStart + r * dvRow, du, dv);
}
