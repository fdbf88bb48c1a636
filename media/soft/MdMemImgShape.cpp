// Software boxes, lines, circles, ovals and thick rings. Every test that does not depend on the pixel
// (format, blend mode, parameter shortcuts, bright colour) is made once per call by MakeOp, which hands
// the shape one pixel operation; each shape loop is instantiated per operation.
#include "MdMemImgShape.h"
#include "MdMemImgKernelPath.h"
#include "MdMemImgPixel.h"

// The span loops are simple enough for the compiler to vectorise at its higher level.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <cstring>

namespace {

#define SHAPE_ALLOC(bytes) MemImgAllocMemory((bytes), true, "MdMemImgShape", __LINE__)

using namespace memimg_pixel;

// ---- Per-pixel operations of the flat-colour blend modes -------------------------------------------

struct Store16Op {
    static constexpr int kBytes = 2;
    uint32_t c;
    void operator()(uint8_t *p) const { Store16(p, c); }
};
struct Store32Op {
    static constexpr int kBytes = 4;
    uint32_t c;
    void operator()(uint8_t *p) const { Store32(p, c); }
#if defined(__SSE2__)
    static constexpr bool kFour = true;
    __m128i Four(__m128i) const { return _mm_set1_epi32(int32_t(c)); }
    // The span: pixels up to a 16-byte boundary, then 16 pixels a step in aligned stores, the rest
    // four and one at a time.
    void Span(uint8_t *p, ptrdiff_t n) const {
        const __m128i v = _mm_set1_epi32(int32_t(c));
        ptrdiff_t i = 0;
        for (; i < n && (reinterpret_cast<uintptr_t>(p + i * 4) & 15) != 0; ++i) Store32(p + i * 4, c);
        for (; i + 16 <= n; i += 16) {
            __m128i *q = reinterpret_cast<__m128i *>(p + i * 4);
            _mm_store_si128(q, v);
            _mm_store_si128(q + 1, v);
            _mm_store_si128(q + 2, v);
            _mm_store_si128(q + 3, v);
        }
        for (; i + 4 <= n; i += 4) _mm_store_si128(reinterpret_cast<__m128i *>(p + i * 4), v);
        for (; i < n; ++i) Store32(p + i * 4, c);
    }
#endif
};
// Alpha (and, with the complemented colour, inverted alpha): 16-bit moves by p/255 toward zero.
struct Alpha16Op {
    static constexpr int kBytes = 2;
    int cr, cg, cb;
    const int32_t *diff; // row p of MemImgDiffTable at its centre
    void operator()(uint8_t *p) const {
        const uint32_t d = Load16(p);
        const int r = int(d >> 11), g = int((d >> 5) & 63), b = int(d & 31);
        Store16(p, uint32_t(r + diff[cr - r]) << 11 | uint32_t(g + diff[cg - g]) << 5 | uint32_t(b + diff[cb - b]));
    }
};
struct Alpha32Op {
    static constexpr int kBytes = 4;
    int cr, cg, cb, p;
    // Per channel (d * 256 + (c - d) * p) >> 8 = (d * (256 - p) + c * p) >> 8, red and blue in one
    // word: each lane stays below 2^16, so no lane carries into the next.
    void operator()(uint8_t *px) const {
        const uint32_t d = Load32(px);
        const uint32_t q = uint32_t(256 - p), pp = uint32_t(p);
        const uint32_t crb = uint32_t(cr) << 16 | uint32_t(cb), cgw = uint32_t(cg) << 8;
        const uint32_t rb = (((d & 0xFF00FF) * q + crb * pp) >> 8) & 0xFF00FF;
        const uint32_t g = (((d & 0xFF00) * q + cgw * pp) >> 8) & 0xFF00;
        Store32(px, (d & 0xFF000000u) | rb | g);
    }
#if defined(__SSE2__)
    static constexpr bool kFour = true;
    __m128i Four(__m128i d) const {
        return Sse2Alpha32(d, _mm_set1_epi32(int32_t(uint32_t(cr) << 16 | uint32_t(cg) << 8 | uint32_t(cb))),
                           Sse2AlphaWeightsD(p), Sse2AlphaWeightsS(p));
    }
#endif
};
#if MEMIMG_HAVE_AVX2
// The packed add (or subtract) of one term over `rows` spans of n pixels, `pitch` bytes apart:
// sixteen and eight pixels a step, the last ones through a lane mask.
template <bool Add> MEMIMG_AVX2 void PackedSpanAvx2(uint8_t *row, ptrdiff_t n, uint32_t s, ptrdiff_t rows, ptrdiff_t pitch) {
    const __m256i term = _mm256_set1_epi32(int32_t(s));
    // The lanes of the last one to seven pixels of a span: the others are neither read nor written.
    const ptrdiff_t rest = n % 8;
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(rest)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; rows > 0; --rows, row += pitch) {
        __m256i *q = reinterpret_cast<__m256i *>(row);
        __m256i *const end = q + n / 8;
        for (; end - q >= 2; q += 2) {
            const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
            _mm256_storeu_si256(q, Add ? Avx2PackedAdd32(term, a) : Avx2PackedSub32(term, a));
            _mm256_storeu_si256(q + 1, Add ? Avx2PackedAdd32(term, b) : Avx2PackedSub32(term, b));
        }
        if (q != end) {
            const __m256i d = _mm256_loadu_si256(q);
            _mm256_storeu_si256(q++, Add ? Avx2PackedAdd32(term, d) : Avx2PackedSub32(term, d));
        }
        if (rest) {
            int *last = reinterpret_cast<int *>(q);
            const __m256i d = _mm256_maskload_epi32(last, lanes);
            _mm256_maskstore_epi32(last, lanes, Add ? Avx2PackedAdd32(term, d) : Avx2PackedSub32(term, d));
        }
    }
}
#endif

struct Add16Op {
    static constexpr int kBytes = 2;
    uint32_t s;
    void operator()(uint8_t *p) const { Store16(p, PackedAdd16(s, Load16(p))); }
};
struct Add32Op {
    static constexpr int kBytes = 4;
    uint32_t s;
    void operator()(uint8_t *p) const { Store32(p, PackedAdd32(s, Load32(p))); }
#if defined(__SSE2__)
    static constexpr bool kFour = true;
    __m128i Four(__m128i d) const { return Sse2PackedAdd32(_mm_set1_epi32(int32_t(s)), d); }
#endif
#if MEMIMG_HAVE_AVX2
    void SpanEight(uint8_t *p, ptrdiff_t n, ptrdiff_t rows, ptrdiff_t pitch) const { PackedSpanAvx2<true>(p, n, s, rows, pitch); }
#endif
};
struct Sub16Op {
    static constexpr int kBytes = 2;
    uint32_t s;
    void operator()(uint8_t *p) const { Store16(p, PackedSub16(s, Load16(p))); }
};
struct Sub32Op {
    static constexpr int kBytes = 4;
    uint32_t s;
    void operator()(uint8_t *p) const { Store32(p, PackedSub32(s, Load32(p))); }
#if defined(__SSE2__)
    static constexpr bool kFour = true;
    __m128i Four(__m128i d) const { return Sse2PackedSub32(_mm_set1_epi32(int32_t(s)), d); }
#endif
#if MEMIMG_HAVE_AVX2
    void SpanEight(uint8_t *p, ptrdiff_t n, ptrdiff_t rows, ptrdiff_t pitch) const { PackedSpanAvx2<false>(p, n, s, rows, pitch); }
#endif
};
struct Mul16Op {
    static constexpr int kBytes = 2;
    uint32_t cr, cg, cb;
    void operator()(uint8_t *p) const {
        const uint32_t d = Load16(p);
        Store16(p, ((d >> 11) * cr >> 5) << 11 | (((d >> 5) & 63) * cg >> 6) << 5 | ((d & 31) * cb >> 5));
    }
};
struct Mul32Op {
    static constexpr int kBytes = 4;
    uint32_t cr, cg, cb;
    void operator()(uint8_t *p) const {
        const uint32_t d = Load32(p);
        Store32(p, (d & 0xFF000000u) | (((d >> 16) & 255) * cr >> 8) << 16 | (((d >> 8) & 255) * cg >> 8) << 8 |
                       ((d & 255) * cb >> 8));
    }
};
struct WMul16Op {
    static constexpr int kBytes = 2;
    int cr, cg, cb;
    const int32_t *diff;
    void operator()(uint8_t *p) const {
        const uint32_t d = Load16(p);
        const int r = int(d >> 11), g = int((d >> 5) & 63), b = int(d & 31);
        const int tr = (r * cr) >> 5, tg = (g * cg) >> 6, tb = (b * cb) >> 5;
        Store16(p, uint32_t(r + diff[tr - r]) << 11 | uint32_t(g + diff[tg - g]) << 5 | uint32_t(b + diff[tb - b]));
    }
};
struct WMul32Op {
    static constexpr int kBytes = 4;
    int cr, cg, cb, p;
    void operator()(uint8_t *px) const {
        const uint32_t d = Load32(px);
        const int r = int((d >> 16) & 255), g = int((d >> 8) & 255), b = int(d & 255);
        const int tr = (r * cr) >> 8, tg = (g * cg) >> 8, tb = (b * cb) >> 8;
        const uint32_t nr = uint32_t((r * 256 + (tr - r) * p) >> 8), ng = uint32_t((g * 256 + (tg - g) * p) >> 8),
                       nb = uint32_t((b * 256 + (tb - b) * p) >> 8);
        Store32(px, (d & 0xFF000000u) | nr << 16 | ng << 8 | nb);
    }
};

// Operations that also blend four 32-bit pixels at once with SSE2 say so with kFour true.
template <class Op, class = void> struct HasFour : std::false_type {};
template <class Op> struct HasFour<Op, std::void_t<decltype(Op::kFour)>> : std::bool_constant<Op::kFour> {};

// Operations with a whole-span form of their own (the plain store) say so with Span.
template <class Op, class = void> struct HasSpan : std::false_type {};
template <class Op> struct HasSpan<Op, std::void_t<decltype(&Op::Span)>> : std::true_type {};

// The same operation without its four-pixel form, for the scalar kernel path.
template <class Op> struct ScalarOnly : Op {
    static constexpr bool kFour = false;
};

// Operations with an eight-pixel span form (AVX2) say so with SpanEight; on the AVX2 kernel path
// they are handed over with it as their span.
template <class Op, class = void> struct HasEight : std::false_type {};
template <class Op> struct HasEight<Op, std::void_t<decltype(&Op::SpanEight)>> : std::true_type {};
template <class Op> struct EightWide : Op {
    void Span(uint8_t *p, ptrdiff_t n) const { Op::SpanEight(p, n, 1, 0); }
    void Rows(uint8_t *p, ptrdiff_t n, ptrdiff_t rows, ptrdiff_t pitch) const { Op::SpanEight(p, n, rows, pitch); }
};
template <class Op, class = void> struct HasRows : std::false_type {};
template <class Op> struct HasRows<Op, std::void_t<decltype(&Op::Rows)>> : std::true_type {};

// Prepares the colour with the bright colour, picks the operation of the blend mode and runs
// `draw(op)` once; returns without drawing for a format, mode or parameter that draws nothing.
// The kernel path is read here, once per call: on the scalar path an operation with a four-pixel
// form is handed over without it, on the AVX2 path one with an eight-pixel form with it.
template <class Draw> void WithOp(const MEMIMG *dst, uint32_t color, Draw &&drawOnPath) {
    const MEMIMG_BASE *b = dst->base;
    if (b->hasPalette || (b->formatIndex != 0 && b->formatIndex != 1)) return;
    const MemImgKernelPath path = MemImgGetKernelPath();
    const bool four = path >= MemImgKernelPath::kSse2, eight = path >= MemImgKernelPath::kAvx2;
    auto draw = [&](const auto &op) {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (HasFour<Op>::value) {
            if (!four) {
                drawOnPath(ScalarOnly<Op>{op});
                return;
            }
        }
        if constexpr (HasEight<Op>::value) {
            if (eight) {
                drawOnPath(EightWide<Op>{op});
                return;
            }
        }
        drawOnPath(op);
    };
    const bool wide = b->formatIndex == 1;
    int p = MemImgBlendParam;
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    const uint32_t bright = MemImgBright & 0xFFFFFF;
    uint32_t cr, cg, cb;
    if (wide) {
        cr = (color >> 16) & 255;
        cg = (color >> 8) & 255;
        cb = color & 255;
    } else {
        cr = (color >> 11) & 31;
        cg = (color >> 5) & 63;
        cb = color & 31;
    }
    if (bright != 0xFFFFFF) {
        cr = cr * (bright >> 16) >> 8;
        cg = cg * ((bright >> 8) & 255) >> 8;
        cb = cb * (bright & 255) >> 8;
    }
    const uint32_t c = wide ? (color & 0xFF000000u) | cr << 16 | cg << 8 | cb : cr << 11 | cg << 5 | cb;
    const int32_t *diff = MemImgDiffTable[p] + 255;
    const int32_t *mul = MemImgMulTable[p];
    switch (MemImgBlendMode) {
    case 0: break;
    case 1:
        if (p == 0) return;
        if (p == 255) break;
        if (wide) draw(Alpha32Op{int(cr), int(cg), int(cb), p});
        else draw(Alpha16Op{int(cr), int(cg), int(cb), diff});
        return;
    case 2:
    case 3: {
        if (p == 0) return;
        const uint32_t s = wide ? uint32_t(mul[cr]) << 16 | uint32_t(mul[cg]) << 8 | uint32_t(mul[cb])
                                : (uint32_t(mul[cr]) << 11) + (uint32_t(mul[cg]) << 5) + uint32_t(mul[cb]);
        if (MemImgBlendMode == 2) {
            if (wide) draw(Add32Op{s});
            else draw(Add16Op{s});
        } else {
            if (wide) draw(Sub32Op{s});
            else draw(Sub16Op{s});
        }
        return;
    }
    case 4:
        if (wide) draw(Mul32Op{cr, cg, cb});
        else draw(Mul16Op{cr, cg, cb});
        return;
    case 10:
        if (wide) draw(Alpha32Op{int(255 - cr), int(255 - cg), int(255 - cb), p});
        else draw(Alpha16Op{int(31 - cr), int(63 - cg), int(31 - cb), diff});
        return;
    case 11:
        if (wide) draw(WMul32Op{int(cr), int(cg), int(cb), p});
        else draw(WMul16Op{int(cr), int(cg), int(cb), diff});
        return;
    default: return;
    }
    if (wide) draw(Store32Op{c});
    else draw(Store16Op{c});
}

// ---- Points and spans -----------------------------------------------------------------------------

struct Clip {
    int64_t L, T, R, B; // right and bottom exclusive
    bool Empty() const { return L >= R || T >= B; }
    bool Inside(int64_t x, int64_t y) const { return x >= L && x < R && y >= T && y < B; }
};

Clip ClipFor(const MEMIMG *dst) {
    const MD_RECT c = MemImgEffectiveClip(dst);
    return Clip{c.left, c.top, c.right, c.bottom};
}

// Blends every point of a sequence that lies inside the clip (repeated points are blended again).
template <class Op> struct PointSink {
    const Op &op;
    const Clip &clip;
    uint8_t *pixels;
    ptrdiff_t pitch;
    int bpp;
    void operator()(int64_t x, int64_t y) const {
        if (clip.Inside(x, y)) op(pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp);
    }
};

// Collects, for each clip row, the widest offset from the centre column of the points in that row
// (the walks stay within kMemImgMaxWalkRadius of the centre, so an offset fits 32 bits).
struct RowSink {
    int64_t cx, top, bottom;
    int32_t *widest; // -1: no point in the row
    void operator()(int64_t x, int64_t y) const {
        if (y < top || y >= bottom) return;
        const int64_t off = x < cx ? cx - x : x - cx;
        if (off > widest[y - top]) widest[y - top] = int32_t(off);
    }
};

template <class Op> void BlendSpan(const Op &shared, uint8_t *row, int bpp, int64_t from, int64_t to) {
    const Op op = shared; // a local copy: the pixel stores cannot alias it, so nothing is reloaded
    uint8_t *p = row + ptrdiff_t(from) * bpp;
    const ptrdiff_t n = ptrdiff_t(to - from + 1);
    if (bpp == Op::kBytes) {
        ptrdiff_t i = 0;
#if defined(__SSE2__)
        if constexpr (HasSpan<Op>::value && HasFour<Op>::value) {
            op.Span(p, n);
            return;
        } else if constexpr (HasFour<Op>::value) {
            for (; i + 4 <= n; i += 4) {
                __m128i *q = reinterpret_cast<__m128i *>(p + i * 4);
                _mm_storeu_si128(q, op.Four(_mm_loadu_si128(q)));
            }
        }
#endif
        for (; i < n; ++i) op(p + i * Op::kBytes);
    } else {
        for (ptrdiff_t i = 0; i < n; ++i) op(p + i * bpp); // colour half of 4-byte 16-bit cells
    }
}

// Blends the pixels left..right (inclusive) of the rows top..bottom (exclusive): in one call where the
// operation has a form for whole rectangles.
template <class Op> void BlendRect(const Op &op, const MEMIMG *dst, int64_t left, int64_t right, int64_t top, int64_t bottom) {
    const int bpp = dst->base->colorFormat->bytesPerPixel;
    const ptrdiff_t pitch = dst->base->pitch;
    if constexpr (HasRows<Op>::value) {
        if (bpp == Op::kBytes) {
            op.Rows(dst->pixels + ptrdiff_t(top) * pitch + ptrdiff_t(left) * bpp, ptrdiff_t(right - left + 1),
                    ptrdiff_t(bottom - top), pitch);
            return;
        }
    }
    for (int64_t y = top; y < bottom; ++y) BlendSpan(op, dst->pixels + ptrdiff_t(y) * pitch, bpp, left, right);
}

// Draws the span rule: row y from cx - w to cx + w, cut to the clip, each pixel once.
template <class Op> void DrawRows(const Op &op, const MEMIMG *dst, const Clip &clip, int64_t cx, const int32_t *widest) {
    const int bpp = dst->base->colorFormat->bytesPerPixel;
    for (int64_t y = clip.T; y < clip.B; ++y) {
        const int64_t w = widest[y - clip.T];
        if (w < 0) continue;
        const int64_t left = cx - w, right = cx + w;
        if (right < clip.L || left > clip.R - 1) continue;
        BlendSpan(op, dst->pixels + ptrdiff_t(y) * dst->base->pitch, bpp, left < clip.L ? clip.L : left,
                  right > clip.R - 1 ? clip.R - 1 : right);
    }
}

// The midpoint circle: the four axis points, then eight points a step while x <= y.
template <class Sink> void CircleWalk(int64_t cx, int64_t cy, int64_t r, const Sink &s) {
    s(cx, cy - r);
    s(cx, cy + r);
    s(cx - r, cy);
    s(cx + r, cy);
    int64_t x = 0, y = r, e = 3 - 2 * r;
    for (;;) {
        if (e < 0) {
            e += 4 * x + 6;
        } else {
            e += 4 * (x - y) + 10;
            --y;
        }
        ++x;
        if (x > y) break;
        s(cx + x, cy + y);
        s(cx + x, cy - y);
        s(cx - x, cy + y);
        s(cx - x, cy - y);
        s(cx + y, cy + x);
        s(cx + y, cy - x);
        s(cx - y, cy + x);
        s(cx - y, cy - x);
    }
}

// The oval walk with offsets (s, t): s along the smaller radius a, t along the larger b. `emit`
// receives (s, t, kind): kind 0 the two end points of step 3, 1 a group of four of step 4a, 2 the
// four points of a lowered t (before the step), 3 the two closing points of step 5.
template <class Emit> void OvalWalk(int64_t a, int64_t b, const Emit &emit) {
    const int64_t k = b * b / a;
    const int64_t w = a >= k ? 1 : 0;
    int64_t s = w, acc = w ? 0 : a, u = 5 - 2 * b + 4 * w, v = 3 - 4 * b + 4 * w, t = b == 1 ? 0 : b;
    bool emitting = w == 1;
    emit(0, b, 0);
    while (t >= 1) {
        if (emitting) emit(s, t, 1);
        const bool over = acc + a >= k;
        if (u < 0 && !over) {
            // A run of steps that only move u, v and acc (a narrow oval has runs as long as its larger
            // radius at every t): taken in one go, with the values the single steps would leave.
            const int64_t moreU = (-u - 1) / (4 * s + 2), moreA = (k - acc - 1) / a - 1;
            const int64_t n = 1 + (moreU < moreA ? moreU : moreA);
            emitting = false;
            v += n * 4 * s;
            u += n * (4 * s + 2);
            acc += n * a;
            continue;
        }
        const int64_t acc2 = acc + a - (over ? k : 0), s2 = s + (over ? 1 : 0);
        if (u < 0) {
            emitting = over;
            v += 4 * s2;
            u += 4 * s2 + 2;
            acc = acc2;
            s = s2;
        } else {
            emit(s, t, 2);
            --t;
            emitting = true;
            if (v < 0) {
                v += 4 * (s2 - t) + 2;
                u += 4 * (s2 - t) + 2;
                acc = acc2;
                s = s2;
            } else {
                v += 2 - 4 * t;
                u -= 4 * t;
            }
        }
    }
    emit(s, 0, 3);
}

// The point sequence of MemImgDrawOval for one sink.
template <class Sink> void OvalPoints(int64_t cx, int64_t cy, int64_t rx, int64_t ry, const Sink &sink) {
    const int64_t arx = rx < 0 ? -rx : rx, ary = ry < 0 ? -ry : ry;
    const bool tall = arx < ary;
    const int64_t a = tall ? arx : ary, b = tall ? ary : arx;
    auto put = [&](int64_t s, int64_t t) {
        if (tall) sink(cx + s, cy + t);
        else sink(cx + t, cy + s);
    };
    OvalWalk(a, b, [&](int64_t s, int64_t t, int kind) {
        switch (kind) {
        case 0:
            put(0, -t);
            put(0, t);
            break;
        case 1:
            put(s, -t);
            put(s, t);
            put(-s, -t);
            put(-s, t);
            break;
        case 3:
            put(-s, 0);
            put(s, 0);
            break;
        default: break;
        }
    });
}

bool OutsideBox(const Clip &c, int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
    return cx - rx > c.R - 1 || cx + rx < c.L || cy - ry > c.B - 1 || cy + ry < c.T;
}

// Distances from the centre to the farthest column and row of the clip, or -1 when they are too
// large for the squared comparisons below.
bool FarthestOffsets(const Clip &c, int64_t cx, int64_t cy, int64_t *X, int64_t *Y) {
    const int64_t x1 = c.L - cx, x2 = c.R - 1 - cx, y1 = c.T - cy, y2 = c.B - 1 - cy;
    *X = std::max(x1 < 0 ? -x1 : x1, x2 < 0 ? -x2 : x2);
    *Y = std::max(y1 < 0 ? -y1 : y1, y2 < 0 ? -y2 : y2);
    return *X <= (int64_t(1) << 30) && *Y <= (int64_t(1) << 30);
}

// How a circle or oval meets a clip rectangle, decided before anything is walked.
enum RoundPlan {
    ROUND_NOTHING,   // outside the clip, inside an outline's hole, or too large to walk
    ROUND_WHOLE_CLIP, // a filled circle that covers every clip row
    ROUND_WALK,
};

RoundPlan PlanRound(const Clip &clip, int64_t cx, int64_t cy, int64_t rx, int64_t ry, bool oval, bool fill) {
    if (clip.Empty()) return ROUND_NOTHING;
    if (!oval) {
        if (rx < 0 || OutsideBox(clip, cx, cy, rx, rx)) return ROUND_NOTHING;
        int64_t X, Y;
        const bool nearby = FarthestOffsets(clip, cx, cy, &X, &Y);
        if (fill && nearby && (X + 2) * (X + 2) + Y * Y <= rx * rx) return ROUND_WHOLE_CLIP;
        if (!fill && nearby && rx >= 2 && (X + 1) * (X + 1) + (Y + 1) * (Y + 1) < (rx - 1) * (rx - 1))
            return ROUND_NOTHING;
        return rx > kMemImgMaxWalkRadius ? ROUND_NOTHING : ROUND_WALK;
    }
    if (rx == 0 || ry == 0 || OutsideBox(clip, cx, cy, rx + 1, ry + 1)) return ROUND_NOTHING;
    return std::max(rx, ry) > kMemImgMaxWalkRadius ? ROUND_NOTHING : ROUND_WALK;
}

template <class Op> void FillClipRect(const Op &op, const MEMIMG *dst, const Clip &clip) {
    BlendRect(op, dst, clip.L, clip.R - 1, clip.T, clip.B);
}

// The filled shape's widest offset of each clip row (-1: the shape misses the row).
void RoundRows(const Clip &clip, RoundPlan plan, int64_t cx, int64_t cy, int64_t rx, int64_t ry, bool oval,
               int32_t *widest) {
    const size_t rows = size_t(clip.B - clip.T);
    if (plan == ROUND_WHOLE_CLIP) {
        const int64_t w = std::max(cx - clip.L, clip.R - 1 - cx);
        for (size_t i = 0; i < rows; ++i) widest[i] = int32_t(w);
        return;
    }
    for (size_t i = 0; i < rows; ++i) widest[i] = -1;
    if (plan != ROUND_WALK) return;
    const RowSink sink{cx, clip.T, clip.B, widest};
    if (oval) OvalPoints(cx, cy, rx, ry, sink);
    else CircleWalk(cx, cy, rx, sink);
}

// Runs a filled shape from its rows: the widest offset of each clip row, then the spans.
template <class Op> void FillRound(const Op &op, const MEMIMG *dst, const Clip &clip, RoundPlan plan, int64_t cx,
                                   int64_t cy, int64_t rx, int64_t ry, bool oval) {
    if (plan == ROUND_WHOLE_CLIP) {
        FillClipRect(op, dst, clip); // every clip row lies wholly inside the disc: one call
        return;
    }
    const size_t rows = size_t(clip.B - clip.T);
    int32_t *widest = static_cast<int32_t *>(SHAPE_ALLOC(rows * sizeof(int32_t)));
    if (!widest) return;
    RoundRows(clip, plan, cx, cy, rx, ry, oval, widest);
    DrawRows(op, dst, clip, cx, widest);
    MemImgFreeMemory(widest);
}

int64_t TruncToInt(double v) {
    // Saturates far outside any surface; the line clamps to its clip rectangle afterwards.
    if (!(v == v)) return 0;
    if (v > 4e15) return int64_t(4e15);
    if (v < -4e15) return -int64_t(4e15);
    return int64_t(v);
}

} // namespace

// ---- Box and lines ----------------------------------------------------------------------------------

void MemImgFillBox(MEMIMG *dst, const MD_RECT *rect, uint32_t color) {
    if (!MemImgIsValid(dst) || dst->base->hasPalette || dst->base->hasAlpha) return;
    MD_RECT r = {0, 0, dst->width, dst->height};
    if (rect) {
        r.left = std::min(rect->left, rect->right);
        r.right = std::max(rect->left, rect->right);
        r.top = std::min(rect->top, rect->bottom);
        r.bottom = std::max(rect->top, rect->bottom);
    }
    const MD_RECT clip = MemImgEffectiveClip(dst);
    ClipRectToRect(&r, &clip);
    if (r.right <= r.left || r.bottom <= r.top) return;
    WithOp(dst, color, [&](const auto &op) { BlendRect(op, dst, r.left, r.right - 1, r.top, r.bottom); });
}

namespace {

// A line along a row (y1 == y2) or a column (x1 == x2): the pixels from the first end up to the
// second, the second excluded, cut to the clip. Integer clipping gives the pixels the general walk
// of MemImgDrawLine draws, without its set-up.
void DrawAxisLine(MEMIMG *dst, const MD_RECT &c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t color) {
    const bool row = y1 == y2;
    const int64_t a = row ? x1 : y1, b = row ? x2 : y2, across = row ? y1 : x1;
    if (a == b) return;
    // The clip's fields one by one: read as one record, they would wait on the stores that wrote them.
    const int64_t alongLo = row ? c.left : c.top, alongHi = row ? c.right : c.bottom;
    const int64_t acrossLo = row ? c.top : c.left, acrossHi = row ? c.bottom : c.right;
    if (across < acrossLo || across >= acrossHi) return;
    const int64_t from = std::max(a < b ? a : b + 1, alongLo);
    const int64_t to = std::min(a < b ? b - 1 : a, alongHi - 1);
    if (from > to) return;
    WithOp(dst, color, [&](const auto &op) {
        const int bpp = dst->base->colorFormat->bytesPerPixel;
        const ptrdiff_t pitch = dst->base->pitch;
        if (row) {
            BlendSpan(op, dst->pixels + ptrdiff_t(across) * pitch, bpp, from, to);
            return;
        }
        const auto local = op;
        uint8_t *p = dst->pixels + ptrdiff_t(from) * pitch + ptrdiff_t(across) * bpp;
        for (int64_t y = from; y <= to; ++y, p += pitch) local(p);
    });
}

} // namespace

void MemImgDrawLine(MEMIMG *dst, int ix1, int iy1, int ix2, int iy2, uint32_t color) {
    if (!MemImgIsValid(dst)) return;
    const MD_RECT clip = MemImgEffectiveClip(dst);
    if (iy1 == iy2 || ix1 == ix2) {
        DrawAxisLine(dst, clip, ix1, iy1, ix2, iy2, color);
        return;
    }
    const Clip c{clip.left, clip.top, clip.right, clip.bottom};
    const int64_t L = c.L, T = c.T, R = c.R, B = c.B;
    int64_t x1 = ix1, y1 = iy1, x2 = ix2, y2 = iy2;
    if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;
    const double m = x1 == x2 ? 0.0 : double(y2 - y1) / double(x2 - x1);
    const double o = y1 == y2 ? 0.0 : double(x2 - x1) / double(y2 - y1);
    const double cy = double(y1) - double(x1) * m, cx = double(x1) - double(y1) * o;
    if (x1 < L) { x1 = L; y1 = TruncToInt(double(L) * m + cy); }
    else if (x1 >= R) { x1 = R - 1; y1 = TruncToInt(double(R - 1) * m + cy); }
    if (x2 < L) { x2 = L - 1; y2 = TruncToInt(double(L - 1) * m + cy); }
    else if (x2 >= R) { x2 = R; y2 = TruncToInt(double(R) * m + cy); }
    if (y1 < T) { y1 = T; x1 = TruncToInt(double(T) * o + cx); }
    else if (y1 >= B) { y1 = B - 1; x1 = TruncToInt(double(B - 1) * o + cx); }
    if (y2 < T) { y2 = T - 1; x2 = TruncToInt(double(T - 1) * o + cx); }
    else if (y2 >= B) { y2 = B; x2 = TruncToInt(double(B) * o + cx); }
    x1 = x1 < L ? L : x1 > R - 1 ? R - 1 : x1;
    y1 = y1 < T ? T : y1 > B - 1 ? B - 1 : y1;
    if (x2 < L) x2 = L - 1;
    else if (x2 >= R) x2 = R;
    if (y2 < T) y2 = T - 1;
    else if (y2 >= B) y2 = B;
    int64_t dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return;
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (c.Empty()) return;
    WithOp(dst, color, [&](const auto &op) {
        const int bpp = dst->base->colorFormat->bytesPerPixel;
        const ptrdiff_t pitch = dst->base->pitch;
        int64_t x = x1, y = y1;
        if (dy == 0) {
            // A row: the same pixels as the walk, each once, as one span cut to the clip.
            if (y < c.T || y >= c.B) return;
            int64_t from = sx > 0 ? x : x - dx + 1, to = sx > 0 ? x + dx - 1 : x;
            from = std::max(from, c.L);
            to = std::min(to, c.R - 1);
            if (from <= to) BlendSpan(op, dst->pixels + ptrdiff_t(y) * pitch, bpp, from, to);
            return;
        }
        if (dx >= dy) {
            int64_t err = dx / 2;
            for (int64_t i = 0; i < dx; ++i) {
                if (c.Inside(x, y)) op(dst->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp);
                x += sx;
                err += dy;
                if (err >= dx) { y += sy; err -= dx; }
            }
        } else {
            int64_t err = dy / 2;
            for (int64_t i = 0; i < dy; ++i) {
                if (c.Inside(x, y)) op(dst->pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bpp);
                y += sy;
                err += dx;
                if (err >= dy) { x += sx; err -= dy; }
            }
        }
    });
}

void MemImgDrawLines(MEMIMG *dst, const LINE_RECORD *lines, int count) {
    if (!lines) return;
    for (int i = 0; i < count; ++i) MemImgDrawLine(dst, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
}

// ---- Circles and ovals ------------------------------------------------------------------------------

void MemImgDrawCircle(MEMIMG *dst, int icx, int icy, int ir, uint32_t color, int fill) {
    if (!MemImgIsValid(dst)) return;
    const Clip clip = ClipFor(dst);
    const int64_t cx = icx, cy = icy, r = ir;
    const RoundPlan plan = PlanRound(clip, cx, cy, r, r, false, fill != 0);
    if (plan == ROUND_NOTHING) return;
    WithOp(dst, color, [&](const auto &op) {
        if (fill) {
            FillRound(op, dst, clip, plan, cx, cy, r, r, false);
        } else {
            using OpT = std::decay_t<decltype(op)>;
            CircleWalk(cx, cy, r, PointSink<OpT>{op, clip, dst->pixels, dst->base->pitch, dst->base->colorFormat->bytesPerPixel});
        }
    });
}

void MemImgDrawOval(MEMIMG *dst, int icx, int icy, int irx, int iry, uint32_t color, int fill) {
    if (!MemImgIsValid(dst)) return;
    const Clip clip = ClipFor(dst);
    const int64_t cx = icx, cy = icy, rx = irx < 0 ? -int64_t(irx) : irx, ry = iry < 0 ? -int64_t(iry) : iry;
    const RoundPlan plan = PlanRound(clip, cx, cy, rx, ry, true, fill != 0);
    if (plan == ROUND_NOTHING) return;
    WithOp(dst, color, [&](const auto &op) {
        if (fill) {
            FillRound(op, dst, clip, plan, cx, cy, rx, ry, true);
        } else {
            using OpT = std::decay_t<decltype(op)>;
            OvalPoints(cx, cy, rx, ry, PointSink<OpT>{op, clip, dst->pixels, dst->base->pitch, dst->base->colorFormat->bytesPerPixel});
        }
    });
}

// ---- The same walks for the hardware back ends -------------------------------------------------------

int WalkRoundShapeOutline(int cx, int cy, int rx, int ry, int oval, const MD_RECT *clip,
                          void (*point)(void *context, int x, int y), void *context) {
    const Clip c = {clip->left, clip->top, clip->right, clip->bottom};
    const int64_t x0 = cx, y0 = cy;
    const int64_t ax = oval && rx < 0 ? -int64_t(rx) : rx, ay = oval ? (ry < 0 ? -int64_t(ry) : ry) : ax;
    if (PlanRound(c, x0, y0, ax, ay, oval != 0, false) != ROUND_WALK) return 0;
    auto sink = [&](int64_t x, int64_t y) {
        if (c.Inside(x, y)) point(context, int(x), int(y));
    };
    if (oval) OvalPoints(x0, y0, ax, ay, sink);
    else CircleWalk(x0, y0, ax, sink);
    return 0;
}

int ComputeRoundShapeRows(int cx, int cy, int rx, int ry, int oval, const MD_RECT *clip, int32_t *widest) {
    const Clip c = {clip->left, clip->top, clip->right, clip->bottom};
    if (c.Empty()) return 0;
    const int64_t ax = oval && rx < 0 ? -int64_t(rx) : rx, ay = oval ? (ry < 0 ? -int64_t(ry) : ry) : ax;
    RoundRows(c, PlanRound(c, cx, cy, ax, ay, oval != 0, true), cx, cy, ax, ay, oval != 0, widest);
    return 0;
}

// ---- Thick rings --------------------------------------------------------------------------------------

namespace {

struct SpanRecorder {
    SHAPE_SPAN_ROW *rows;
    int64_t top, bottom;
    void Outer(int64_t x, int64_t y) const {
        if (y < top || y >= bottom) return;
        SHAPE_SPAN_ROW &r = rows[y - top];
        const int32_t v = int32_t(x);
        if (!(r.flags & 1) || v < r.outerLeft) r.outerLeft = v;
        if (!(r.flags & 2) || v > r.outerRight) r.outerRight = v;
        r.flags |= 3;
    }
    // side: -1 the left member of a pair, +1 the right one, 0 a point on the centre column.
    void Inner(int64_t x, int64_t y, int side) const {
        if (y < top || y >= bottom) return;
        SHAPE_SPAN_ROW &r = rows[y - top];
        const int32_t v = int32_t(x);
        if (side <= 0) {
            if (!(r.flags & 4) || v > r.innerLeft) r.innerLeft = v;
            r.flags |= 4;
        }
        if (side >= 0) {
            if (!(r.flags & 8) || v < r.innerRight) r.innerRight = v;
            r.flags |= 8;
        }
    }
};

// The thick circle's own walk records its points before each step, from x = 0.
template <class Put> void ThickCircleBoundary(int64_t r, const Put &put) {
    put(-r, 0, -1);
    put(r, 0, 1);
    put(0, r, 0);
    put(0, -r, 0);
    int64_t x = 0, y = r, d = 3 - 2 * r;
    while (x <= y) {
        put(x, y, x == 0 ? 0 : 1);
        put(-x, y, x == 0 ? 0 : -1);
        put(x, -y, x == 0 ? 0 : 1);
        put(-x, -y, x == 0 ? 0 : -1);
        put(y, x, y == 0 ? 0 : 1);
        put(-y, x, y == 0 ? 0 : -1);
        put(y, -x, y == 0 ? 0 : 1);
        put(-y, -x, y == 0 ? 0 : -1);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
}

void DrawSpanRows(MEMIMG *dst, const SHAPE_SPAN_ROW *rows, int64_t top, int64_t bottom, uint32_t color) {
    for (int64_t y = top; y < bottom; ++y) {
        const SHAPE_SPAN_ROW &r = rows[y - top];
        if (!r.flags) continue;
        if ((r.flags & 12) && r.innerLeft < r.innerRight) {
            MemImgDrawLine(dst, r.outerLeft, int(y), r.innerLeft + 1, int(y), color);
            MemImgDrawLine(dst, r.innerRight, int(y), r.outerRight + 1, int(y), color);
        } else {
            MemImgDrawLine(dst, r.outerLeft, int(y), r.outerRight + 1, int(y), color);
        }
    }
}

bool RowRangeOk(int rowTop, int rowBottom) { return rowBottom >= rowTop; }

} // namespace

int ComputeThickCircleSpans(int icx, int icy, int radius, int thickness, SHAPE_SPAN_ROW *rows, int rowTop, int rowBottom) {
    if (!rows || radius < 0 || thickness < 1 || !RowRangeOk(rowTop, rowBottom)) return -1;
    const int64_t cx = icx, cy = icy, d = thickness / 2;
    const int64_t ro = int64_t(radius) + d, ri = int64_t(radius) - d + (thickness % 2 == 0 ? 1 : 0);
    if (ro > kMemImgMaxWalkRadius) return -1;
    const SpanRecorder rec{rows, rowTop, rowBottom};
    ThickCircleBoundary(ro, [&](int64_t x, int64_t y, int) { rec.Outer(cx + x, cy + y); });
    if (ri < 0) {
        // A negative inner radius records only its axis points, the left member right of the centre.
        rec.Inner(cx - ri, cy, -1);
        rec.Inner(cx + ri, cy, 1);
        rec.Inner(cx, cy + ri, 0);
        rec.Inner(cx, cy - ri, 0);
    } else {
        ThickCircleBoundary(ri, [&](int64_t x, int64_t y, int side) { rec.Inner(cx + x, cy + y, side); });
    }
    return 0;
}

int ComputeThickOvalSpans(int icx, int icy, int irx, int iry, int thickness, SHAPE_SPAN_ROW *rows, int rowTop, int rowBottom) {
    if (!rows || thickness < 1 || !RowRangeOk(rowTop, rowBottom)) return -1;
    const int64_t cx = icx, cy = icy, d = thickness / 2, e = thickness % 2 == 0 ? 1 : 0;
    const int64_t orx = int64_t(irx) + d, ory = int64_t(iry) + d, inx = int64_t(irx) - d + e, iny = int64_t(iry) - d + e;
    if (orx <= 0 || ory <= 0 || inx <= 0 || iny <= 0) return -1;
    if (std::max(orx, ory) > kMemImgMaxWalkRadius) return -1;
    const SpanRecorder rec{rows, rowTop, rowBottom};
    OvalPoints(cx, cy, orx, ory, [&](int64_t x, int64_t y) { rec.Outer(x, y); });
    if (inx >= iny) {
        OvalPoints(cx, cy, inx, iny, [&](int64_t x, int64_t y) { rec.Inner(x, y, x < cx ? -1 : x > cx ? 1 : 0); });
    } else {
        // A tall inner ellipse records only the outermost pair of each row: the points of each
        // lowered t, then the closing pair.
        OvalWalk(inx, iny, [&](int64_t s, int64_t t, int kind) {
            if (kind == 2) {
                rec.Inner(cx - s, cy - t, s == 0 ? 0 : -1);
                rec.Inner(cx + s, cy - t, s == 0 ? 0 : 1);
                rec.Inner(cx - s, cy + t, s == 0 ? 0 : -1);
                rec.Inner(cx + s, cy + t, s == 0 ? 0 : 1);
            } else if (kind == 3) {
                rec.Inner(cx - s, cy, s == 0 ? 0 : -1);
                rec.Inner(cx + s, cy, s == 0 ? 0 : 1);
            }
        });
    }
    return 0;
}

namespace {

template <class Compute> int DrawThick(MEMIMG *dst, uint32_t color, const Compute &compute) {
    if (!MemImgIsValid(dst)) return 0;
    const Clip clip = ClipFor(dst);
    if (clip.Empty()) return 0;
    const size_t n = size_t(clip.B - clip.T);
    SHAPE_SPAN_ROW *rows = static_cast<SHAPE_SPAN_ROW *>(SHAPE_ALLOC(n * sizeof(SHAPE_SPAN_ROW)));
    if (!rows) return -1;
    int result = compute(rows, int(clip.T), int(clip.B));
    if (result == 0) DrawSpanRows(dst, rows, clip.T, clip.B, color);
    MemImgFreeMemory(rows);
    return result;
}

} // namespace

int MemImgDrawThickCircle(MEMIMG *dst, int cx, int cy, int r, uint32_t color, int thickness) {
    if (r < 0 || thickness < 1) return 0;
    if (MemImgIsValid(dst)) {
        const Clip clip = ClipFor(dst);
        const int64_t ro = int64_t(r) + thickness / 2;
        if (!clip.Empty() && OutsideBox(clip, cx, cy, ro, ro)) return 0;
    }
    return DrawThick(dst, color, [&](SHAPE_SPAN_ROW *rows, int top, int bottom) {
        return ComputeThickCircleSpans(cx, cy, r, thickness, rows, top, bottom);
    });
}

int MemImgDrawThickOval(MEMIMG *dst, int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
    if (thickness < 1) return 0;
    if (MemImgIsValid(dst)) {
        const Clip clip = ClipFor(dst);
        const int64_t d = thickness / 2;
        if (!clip.Empty() && OutsideBox(clip, cx, cy, int64_t(rx < 0 ? -int64_t(rx) : rx) + d + 1,
                                        int64_t(ry < 0 ? -int64_t(ry) : ry) + d + 1))
            return 0;
    }
    return DrawThick(dst, color, [&](SHAPE_SPAN_ROW *rows, int top, int bottom) {
        return ComputeThickOvalSpans(cx, cy, rx, ry, thickness, rows, top, bottom);
    });
}
