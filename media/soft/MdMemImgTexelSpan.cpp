// The spans of the triangle fill and the rotated blit, generated from the shared source readers and
// kernels (MdMemImgKernelInternal.h) under the texel pixel rules. The source bounds are worked out
// once per span (its texels inside the source form one run of pixels); the span loop then holds the
// texel address and the pixel, with only the pixel's own tests (colour key, alpha).
#include "MdMemImgTexelSpanInternal.h"

#include "MdMemImgKernelPath.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <cstring>
#include <type_traits>

namespace {

using namespace memimg_kernel;

constexpr int kFixedShift = 18; // 14.18: one texel is 1 << 18

int64_t FloorDiv(int64_t a, int64_t b) { // b > 0
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Narrows [lo, hi) to the pixels k whose coordinate c + k * dc lies in [0, bound): the texels of a
// straight run of pixels inside the source form one interval, so the loop needs no bounds test.
// (|c| and |dc| * count stay below 2^62, which the rasterisers make sure of.)
void KeepInside(int64_t c, int64_t dc, int64_t bound, int64_t &lo, int64_t &hi) {
    if (dc == 0) {
        if (c < 0 || c >= bound) hi = lo;
        return;
    }
    int64_t first, last; // the inclusive range of k
    if (dc > 0) {
        first = -FloorDiv(c, dc);              // ceil(-c / dc)
        last = FloorDiv(bound - 1 - c, dc);
    } else {
        first = FloorDiv(c - bound, -dc) + 1;  // c + k dc < bound
        last = FloorDiv(c, -dc);               // c + k dc >= 0
    }
    if (first > lo) lo = first;
    if (last + 1 < hi) hi = last + 1;
    if (hi < lo) hi = lo;
}

// The loop copies the context into locals first: destination stores go through byte pointers, which
// may alias anything reachable, and would otherwise make every pixel reload it.
template <int F, int K, class Kern, bool B, bool Keyed>
void TexelSpan(const MemImgTexelSpanSource &s, uint8_t *d, int count, int64_t u, int64_t v, int64_t du, int64_t dv) {
    constexpr int sb = Source<F, K>::kBytes, db = Fmt<F>::kBytes;
    int64_t lo = 0, hi = count;
    KeepInside(u, du, int64_t(s.boundU), lo, hi);
    KeepInside(v, dv, int64_t(s.boundV), lo, hi);
    if (lo >= hi) return;
    const Ctx c = s.ctx;
    const uint8_t *const src = s.pixels, *const blend = s.blend;
    const ptrdiff_t pitch = s.pitch, blendPitch = s.blendPitch;
    d += lo * db;
    u += lo * du;
    v += lo * dv;
    int n = int(hi - lo);
    if (dv == 0) { // one source row for the whole run
        const ptrdiff_t row = ptrdiff_t(v >> kFixedShift);
        const uint8_t *const line = src + row * pitch, *const blendLine = B ? blend + row * blendPitch : nullptr;
        if constexpr (K == kDirect && Kern::kMode == kM0 && Kern::kWhite && !B && !Keyed) {
            if (du == (int64_t(1) << kFixedShift)) { // consecutive texels: the copy of a row piece
                std::memcpy(d, line + ptrdiff_t(u >> kFixedShift) * sb, size_t(n) * sb);
                return;
            }
        }
        for (; n > 0; --n, d += db, u += du) {
            const ptrdiff_t col = ptrdiff_t(u >> kFixedShift);
            Pixel<F, K, Kern, B, Keyed, false, TexelPixelRules>(c, d, line + col * sb, B ? blendLine + col : nullptr);
        }
        return;
    }
    for (; n > 0; --n, d += db, u += du, v += dv) {
        const ptrdiff_t col = ptrdiff_t(u >> kFixedShift), row = ptrdiff_t(v >> kFixedShift);
        Pixel<F, K, Kern, B, Keyed, false, TexelPixelRules>(c, d, src + row * pitch + col * sb,
                                                             B ? blend + row * blendPitch + col : nullptr);
    }
}

#if defined(__SSE2__)
// The texel of a 32-bit source at (u, v).
inline uint32_t Texel32(const uint8_t *src, ptrdiff_t pitch, int64_t u, int64_t v) {
    return Load32(src + ptrdiff_t(v >> kFixedShift) * pitch + ptrdiff_t(u >> kFixedShift) * 4);
}

// The part of a span whose texels lie inside the source: moves d, u and v to its start and returns
// its length (0: none).
inline int InsideRun(const MemImgTexelSpanSource &s, uint8_t *&d, int count, int64_t &u, int64_t &v, int64_t du, int64_t dv) {
    int64_t lo = 0, hi = count;
    KeepInside(u, du, int64_t(s.boundU), lo, hi);
    KeepInside(v, dv, int64_t(s.boundV), lo, hi);
    if (lo >= hi) return 0;
    d += lo * 4;
    u += lo * du;
    v += lo * dv;
    return int(hi - lo);
}

// The last texels of a span one at a time.
template <int M, bool Keyed>
inline void TexelTail32(const MemImgTexelSpanSource &s, uint8_t *d, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
    for (; n > 0; --n, d += 4, u += du, v += dv) {
        const uint32_t t = Texel32(s.pixels, s.pitch, u, v);
        if (Keyed && t == s.ctx.key) continue;
        Kernel<1, M, false, true>::Opaque(s.ctx, d, t, 0);
    }
}

// A 32-bit direct source without alpha, white bright colour, no blend image (modes 0, 1, 2, 3, 10):
// four texels are fetched one by one and combined with four destination pixels at once.
template <int M, bool Keyed>
void TexelSpanSse2(const MemImgTexelSpanSource &s, uint8_t *d, int count, int64_t u, int64_t v, int64_t du, int64_t dv) {
    int n = InsideRun(s, d, count, u, v, du, dv);
    const Sse2Four four(s.ctx);
    const uint8_t *const src = s.pixels;
    const ptrdiff_t pitch = s.pitch;
    for (; n >= 4; n -= 4, d += 16, u += 4 * du, v += 4 * dv) {
        const __m128i sv = _mm_set_epi32(int32_t(Texel32(src, pitch, u + 3 * du, v + 3 * dv)), int32_t(Texel32(src, pitch, u + 2 * du, v + 2 * dv)),
                                         int32_t(Texel32(src, pitch, u + du, v + dv)), int32_t(Texel32(src, pitch, u, v)));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), four.Combine<M, Keyed>(sv, old));
    }
    TexelTail32<M, Keyed>(s, d, n, u, v, du, dv);
}
#endif

#if MEMIMG_HAVE_AVX2
// The same sources in modes 2 and 3, eight texels at a time (the AVX2 kernel path).
template <int M, bool Keyed>
MEMIMG_AVX2 void TexelSpanAvx2(const MemImgTexelSpanSource &s, uint8_t *d, int count, int64_t u, int64_t v, int64_t du,
                               int64_t dv) {
    int n = InsideRun(s, d, count, u, v, du, dv);
    const Avx2Eight eight(s.ctx);
    int32_t t[8];
    for (; n >= 8; n -= 8, d += 32) {
        for (int i = 0; i < 8; ++i, u += du, v += dv) t[i] = int32_t(Texel32(s.pixels, s.pitch, u, v));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), eight.Combine<M, Keyed>(sv, old));
    }
    TexelTail32<M, Keyed>(s, d, n, u, v, du, dv);
}
#endif

template <int F, class Kern>
void FlatSpan(const MemImgTexelSpanSource &s, uint8_t *d, int count, int64_t, int64_t, int64_t, int64_t) {
    const Ctx c = s.ctx;
    const uint32_t colour = s.flat;
    for (; count > 0; --count, d += Fmt<F>::kBytes) Kern::Opaque(c, d, colour, 0);
}

struct TexelRunner {
    bool keyed;
    MemImgKernelPath path;
    MemImgTexelSpanFunc chosen;
    template <int F, int K, int M, bool B, bool W> void Run() {
        using Kern = Kernel<F, M, B, W>;
        chosen = keyed ? &TexelSpan<F, K, Kern, B, true> : &TexelSpan<F, K, Kern, B, false>;
#if defined(__SSE2__)
        if constexpr (F == 1 && K == kDirect && !B && W && M != kM4 && M != kM11)
            if (path >= MemImgKernelPath::kSse2 && (keyed || M != kM0))
                chosen = keyed ? &TexelSpanSse2<M, true> : &TexelSpanSse2<M, false>;
#endif
#if MEMIMG_HAVE_AVX2
        if constexpr (F == 1 && K == kDirect && !B && W && (M == kM2 || M == kM3))
            if (path >= MemImgKernelPath::kAvx2) chosen = keyed ? &TexelSpanAvx2<M, true> : &TexelSpanAvx2<M, false>;
#endif
    }
};

// A flat colour has neither blend image nor bright colour in its loop (the colour is converted).
struct FlatRunner {
    MemImgTexelSpanFunc chosen;
    template <int F, int K, int M, bool B, bool W> void Run() {
        if constexpr (!B && W) chosen = &FlatSpan<F, Kernel<F, M, false, true>>;
    }
};

} // namespace

MemImgTexelSpanFunc MemImgChooseTexelSpan(MemImgTexelSpanSource *s, const MEMIMG *src, int transparent,
                                          const MEMIMG *blend) {
    const MEMIMG_BASE *sb = src->base;
    s->ctx = MakeCtx(sb->colorKey, sb->palette);
    s->pixels = src->pixels;
    s->pitch = sb->pitch;
    s->boundU = uint64_t(uint32_t(src->width)) << kFixedShift;
    s->boundV = uint64_t(uint32_t(src->height)) << kFixedShift;
    s->blend = blend ? blend->pixels : nullptr;
    s->blendPitch = blend ? blend->base->pitch : 0;
    s->flat = 0;
    TexelRunner run{transparent != 0, MemImgGetKernelPath(), nullptr};
    if (sb->formatIndex == 0) ChooseSourceForm<0>(run, sb, s->ctx.P, blend != nullptr, WhiteBright());
    else if (sb->formatIndex == 1) ChooseSourceForm<1>(run, sb, s->ctx.P, blend != nullptr, WhiteBright());
    return run.chosen;
}

MemImgTexelSpanFunc MemImgChooseFlatSpan(MemImgTexelSpanSource *s, int dstFormat, uint32_t color) {
    s->ctx = MakeCtx(0, nullptr);
    s->pixels = nullptr;
    s->pitch = 0;
    s->boundU = s->boundV = 0;
    s->blend = nullptr;
    s->blendPitch = 0;
    // Through the bright colour's rows, white included (row 255 is the identity).
    const int32_t *const *rows = s->ctx.mulB; // red, green, blue
    if (dstFormat == 0) {
        const uint32_t c = color & 0xFFFF;
        s->flat = uint32_t(rows[0][c >> 11]) << 11 | uint32_t(rows[1][(c & 0x7E0) >> 5]) << 5 | uint32_t(rows[2][c & 0x1F]);
    } else {
        s->flat = (color & 0xFF000000u) | (uint32_t(rows[0][(color >> 16) & 255]) & 255) << 16 |
                  (uint32_t(rows[1][(color >> 8) & 255]) & 255) << 8 | (uint32_t(rows[2][color & 255]) & 255);
    }
    FlatRunner run{nullptr};
    if (dstFormat == 0) ChooseMode<0, kFlat>(run, s->ctx.P, false, true);
    else if (dstFormat == 1) ChooseMode<1, kFlat>(run, s->ctx.P, false, true);
    return run.chosen;
}
