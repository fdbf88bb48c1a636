// The unscaled and the stretched blit of one MEMIMG into another. The frame checks, clips and
// decides once per call; then one pixel loop runs, generated from three template pieces:
//   - a source reader per source form (paletted, direct, direct with alpha; 16- or 32-bit),
//   - a kernel per blend mode, blend image and bright colour, giving the new value of one pixel
//     (both shared with the triangle fill and the rotated blit, MdMemImgKernelInternal.h),
//   - a walk (per pixel, run table or stretched) that holds only the pixel-class test.
#include "MdMemImg.h"
#include "MdMemImgKernelInternal.h"
#include "MdMemImgKernelPath.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using namespace memimg_kernel;

// ---- Walks ------------------------------------------------------------------------------------------

struct Frame {
    Ctx ctx;
    int w, h;                    // the visible (clipped) size in destination pixels
    const uint8_t *src;          // the first source pixel drawn
    ptrdiff_t srcPitch;
    uint8_t *dst;                // the first destination pixel
    ptrdiff_t dstPitch;
    const uint8_t *blend;        // the blend byte of the first source pixel, or null
    ptrdiff_t blendPitch;
    const uint8_t *runTable, *runEnd;
    const uint8_t *stencil;      // the stencil byte of the first destination pixel, or null
    ptrdiff_t stencilPitch;
    // Stretched walk: 16.16 steps and the first counters, and the mirrored address steps.
    int64_t stepX, stepY, remX, remY;
    ptrdiff_t srcColStep, srcRowStep, blendColStep, blendRowStep;
    MemImgKernelPath path;       // read once per call
};

enum Walk { kPerPixel, kRunTable, kStretched };

// A blit pixel: the shared classification under the blits' rules.
template <int F, int K, class Kern, bool B, bool Keyed, bool AlphaOpaque>
inline void Pixel(const Ctx &c, uint8_t *d, const uint8_t *s, const uint8_t *g) {
    memimg_kernel::Pixel<F, K, Kern, B, Keyed, AlphaOpaque, BlitPixelRules>(c, d, s, g);
}

// Calls span(y, from, to) for the pixels [from, to) of each row y that the stencil lets through:
// the whole row without a stencil.
template <class Span> inline void StencilSpans(const Frame &f, Span span) {
    const uint8_t *const stencil = f.stencil;
    const int w = f.w, h = f.h;
    for (int y = 0; y < h; ++y) {
        if (!stencil) {
            span(y, 0, w);
            continue;
        }
        const uint8_t *m = stencil + y * f.stencilPitch;
        for (int x = 0; x < w;) {
            const int from = MemImgStencilRunEnd(m, x, w, false);
            x = MemImgStencilRunEnd(m, from, w, true);
            if (x > from) span(y, from, x);
        }
    }
}

// The walks copy the frame into locals first: destination stores go through byte pointers, which
// may alias anything reachable, and would otherwise make every pixel reload the call's state.
template <int F, int K, class Kern, bool B, bool Keyed, bool AlphaOpaque> void WalkPixels(const Frame &f) {
    constexpr int sb = Source<F, K>::kBytes, db = Fmt<F>::kBytes;
    const Ctx c = f.ctx;
    const ptrdiff_t srcPitch = f.srcPitch, dstPitch = f.dstPitch, blendPitch = f.blendPitch;
    const uint8_t *const src = f.src, *const blend = f.blend;
    uint8_t *const dst = f.dst;
    StencilSpans(f, [&](int y, int from, int to) {
        const uint8_t *s = src + y * srcPitch;
        uint8_t *d = dst + y * dstPitch;
        const uint8_t *g = B ? blend + y * blendPitch : nullptr;
        for (int x = from; x < to; ++x) Pixel<F, K, Kern, B, Keyed, AlphaOpaque>(c, d + x * db, s + x * sb, B ? g + x : nullptr);
    });
}

// 32-bit direct source, white bright, no blend image, modes 0 (keyed copy), 1, 2, 3 and 10: four pixels
// at a time with SSE2 (on the SSE2 kernel path; the scalar path walks the same pixels one at a time), by
// the shared four-pixel kernels; keyed pixels keep the destination.
#if defined(__SSE2__)
// The pixels x..to (exclusive) of a source row s and a destination row d.
template <int M, bool Keyed> inline void Span32Sse2(const Sse2Four &four, const Ctx &c, const uint8_t *s, uint8_t *d, int x, int to) {
    for (; x + 4 <= to; x += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), four.Combine<M, Keyed>(sv, dv));
    }
    for (; x < to; ++x) {
        const uint32_t sv = Load32(s + 4 * x);
        if (Keyed && sv == c.key) continue;
        Kernel<1, M, false, true>::Opaque(c, d + 4 * x, sv, 0);
    }
}

template <int M, bool Keyed> void Rows32Sse2(const Frame &f) {
    const Sse2Four four(f.ctx);
    StencilSpans(f, [&](int y, int from, int to) {
        Span32Sse2<M, Keyed>(four, f.ctx, f.src + y * f.srcPitch, f.dst + y * f.dstPitch, from, to);
    });
}

// Each pixel's alpha in its red, green and blue bytes (byte 3 zero), in 16-bit lanes: the low two
// pixels and the high two.
inline void Sse2AlphaLanes(__m128i sv, __m128i &lo, __m128i &hi) {
    const __m128i a = _mm_srli_epi32(sv, 24), zero = _mm_setzero_si128();
    const __m128i a3 = _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(a, 8), _mm_slli_epi32(a, 16)));
    lo = _mm_unpacklo_epi8(a3, zero);
    hi = _mm_unpackhi_epi8(a3, zero);
}

// MixChannel8 by each pixel's alpha a: ((s - d) a + 256 d) >> 8 is (s a + d (256 - a)) >> 8, whose
// terms stay below 2^16. Byte 3 weighs 256 on the destination: the destination's.
inline __m128i Sse2MixByAlpha(__m128i dv, __m128i sv) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    __m128i aLo, aHi;
    Sse2AlphaLanes(sv, aLo, aHi);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(full, aLo)),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), aLo)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(full, aHi)),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), aHi)), 8);
    return _mm_packus_epi16(lo, hi);
}

// MixChannel16 with the weight w (below 2^16) in 16-bit lanes of channel values: d + floor((s - d) w
// / 2^16), the full product |s - d| w from its high and low halves; below d the floor takes one more
// when the low half is not zero. A weight of 0 leaves d.
inline __m128i Sse2MixChannel16(__m128i s, __m128i d, __m128i w) {
    const __m128i diff = _mm_or_si128(_mm_subs_epu16(s, d), _mm_subs_epu16(d, s));
    const __m128i high = _mm_mulhi_epu16(diff, w), low = _mm_mullo_epi16(diff, w);
    const __m128i below = _mm_cmpgt_epi16(d, s);
    const __m128i down = _mm_sub_epi16(high, _mm_cmpeq_epi16(_mm_cmpeq_epi16(low, _mm_setzero_si128()), _mm_setzero_si128()));
    return _mm_or_si128(_mm_and_si128(below, _mm_sub_epi16(d, down)), _mm_andnot_si128(below, _mm_add_epi16(d, high)));
}

// The translucent mix of mode 1: MixChannel16 by the weight a P of each pixel; byte 3 weighs 0.
inline __m128i Sse2MixByAlphaTimesP(__m128i dv, __m128i sv, __m128i p16) {
    const __m128i zero = _mm_setzero_si128();
    __m128i aLo, aHi;
    Sse2AlphaLanes(sv, aLo, aHi);
    const __m128i lo = Sse2MixChannel16(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_mullo_epi16(aLo, p16));
    const __m128i hi = Sse2MixChannel16(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_mullo_epi16(aHi, p16));
    return _mm_packus_epi16(lo, hi);
}

// A 32-bit source with alpha, white bright, no blend image, modes 0 and 1, four pixels at a time.
// Keyed, alpha 255 draws opaque, 0 is skipped and the rest is translucent: a sprite's groups are
// mostly all opaque or all clear, and a group of both kinds takes each pixel's result by its alpha.
// Not keyed (mode 1: mode 0 copies), every pixel is translucent.
template <int M, bool Keyed> void SpanAlpha32Sse2(const Sse2Four &four, const Ctx &c, const uint8_t *s, uint8_t *d, int x, int to) {
    static_assert(M == kM1 || (M == kM0 && Keyed), "no four-pixel form");
    const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u)), zero = _mm_setzero_si128();
    for (; x + 4 <= to; x += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
        __m128i *const to4 = reinterpret_cast<__m128i *>(d + 4 * x);
        if (!Keyed) {
            _mm_storeu_si128(to4, Sse2MixByAlphaTimesP(_mm_loadu_si128(to4), sv, four.p16));
            continue;
        }
        const __m128i a = _mm_and_si128(sv, alphaBits);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue; // all clear: the destination stays
        const __m128i dv = _mm_loadu_si128(to4);
        const __m128i opaque = _mm_cmpeq_epi32(a, alphaBits);
        const __m128i whole = M == kM0 ? sv : Sse2Alpha32(dv, sv, four.wd, four.ws);
        if (_mm_movemask_epi8(opaque) == 0xFFFF) {
            _mm_storeu_si128(to4, whole);
            continue;
        }
        // Alpha 0 mixes nothing in: those pixels keep the destination.
        const __m128i mixed = M == kM0 ? Sse2MixByAlpha(dv, sv) : Sse2MixByAlphaTimesP(dv, sv, four.p16);
        _mm_storeu_si128(to4, _mm_or_si128(_mm_and_si128(opaque, whole), _mm_andnot_si128(opaque, mixed)));
    }
    for (; x < to; ++x) Pixel<1, kDirectAlpha, Kernel<1, M, false, true>, false, Keyed, false>(c, d + 4 * x, s + 4 * x, nullptr);
}

template <int M, bool Keyed> void RowsAlpha32Sse2(const Frame &f) {
    const Sse2Four four(f.ctx);
    StencilSpans(f, [&](int y, int from, int to) {
        SpanAlpha32Sse2<M, Keyed>(four, f.ctx, f.src + y * f.srcPitch, f.dst + y * f.dstPitch, from, to);
    });
}
#endif

#if MEMIMG_HAVE_AVX2
// Modes 2 and 3 of the same sources eight pixels at a time (on the AVX2 kernel path): one span of a
// row, the rest four and one at a time.
template <int M, bool Keyed> MEMIMG_AVX2 void Span32Avx2(const Frame &f, int y, int from, int to) {
    const Avx2Eight eight(f.ctx);
    const Sse2Four four(f.ctx);
    const uint8_t *s = f.src + y * f.srcPitch;
    uint8_t *d = f.dst + y * f.dstPitch;
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * x));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 4 * x), eight.Combine<M, Keyed>(sv, dv));
    }
    Span32Sse2<M, Keyed>(four, f.ctx, s, d, x, to);
}

template <int M, bool Keyed> void Rows32Avx2(const Frame &f) {
    StencilSpans(f, [&](int y, int from, int to) { Span32Avx2<M, Keyed>(f, y, from, to); });
}
#endif

// The opaque copy of a direct source without blending: whole rows (or the stencil's spans).
template <int F> void CopyRows(const Frame &f) {
    constexpr int db = Fmt<F>::kBytes;
    StencilSpans(f, [&](int y, int from, int to) {
        std::memcpy(f.dst + y * f.dstPitch + from * db, f.src + y * f.srcPitch + from * db, size_t(to - from) * db);
    });
}

template <int F, int K, class Kern, bool B> void WalkRuns(const Frame &f) {
    using S = Source<F, K>;
    constexpr int sb = S::kBytes, db = Fmt<F>::kBytes;
    const Ctx ctx = f.ctx;
    const uint8_t *code = f.runTable;
    for (int y = 0; y < f.h; ++y) {
        const uint8_t *s = f.src + y * f.srcPitch;
        uint8_t *d = f.dst + y * f.dstPitch;
        const uint8_t *g = B ? f.blend + y * f.blendPitch : nullptr;
        int left = f.w; // a run never draws past the row, whatever the table says
        while (code < f.runEnd) {
            const uint32_t c = *code++;
            if (c >= 192) break;
            int n = int(c & 63) + 1;
            if (n > left) n = left;
            left -= n;
            if (c >= 64) {
                for (int i = 0; i < n; ++i) {
                    const int32_t G = B ? ctx.border[g[i]] : 0;
                    if (K == kDirectAlpha && c >= 128) Kern::Translucent(ctx, d + i * db, S::Colour(ctx, s + i * sb), int32_t(S::Alpha(s + i * sb)), G);
                    else Kern::Opaque(ctx, d + i * db, S::Colour(ctx, s + i * sb), G);
                }
            }
            s += n * sb;
            d += n * db;
            if (B) g += n;
        }
    }
}

// Every row samples the same source columns, so the columns are worked out once per call (for a
// block of up to kColumnBlock destination columns at a time, kept on the stack) and the rows then
// read them from the table.
constexpr int kColumnBlock = 1024;

template <int F, int K, class Kern, bool B, bool Keyed, bool PureCopy> void WalkStretched(const Frame &f) {
    constexpr int db = Fmt<F>::kBytes;
    const Ctx c = f.ctx;
    const int w = f.w, h = f.h;
    const int64_t stepX = f.stepX, stepY = f.stepY;
    const ptrdiff_t colStep = f.srcColStep, rowStep = f.srcRowStep, blendColStep = f.blendColStep,
                    blendRowStep = f.blendRowStep, dstPitch = f.dstPitch;
    const uint8_t *const src = f.src, *const blend = f.blend;
    uint8_t *const dst = f.dst;
    int32_t column[kColumnBlock];
    ptrdiff_t offset[kColumnBlock];
    int64_t colCounter = f.stepX - f.remX;
    int32_t col = 0;
    for (int x0 = 0; x0 < w; x0 += kColumnBlock) {
        const int n = w - x0 < kColumnBlock ? w - x0 : kColumnBlock;
        for (int i = 0; i < n; ++i) {
            column[i] = col;
            offset[i] = col * colStep;
            if (x0 + i + 1 == w) break;
            colCounter -= 65536;
            while (colCounter <= 0) {
                colCounter += stepX;
                ++col;
            }
        }
        int64_t rowCounter = f.stepY - f.remY;
        ptrdiff_t rowOff = 0, blendRowOff = 0, lastRowOff = 0;
        for (int y = 0; y < h; ++y) {
            uint8_t *d = dst + y * dstPitch + ptrdiff_t(x0) * db;
            if (PureCopy && y > 0 && rowOff == lastRowOff) {
                // The same source row again: a copy leaves the same pixels as the row above.
                std::memcpy(d, d - dstPitch, size_t(n) * db);
            } else {
                const uint8_t *s = src + rowOff;
                const uint8_t *g = B ? blend + blendRowOff : nullptr;
                for (int i = 0; i < n; ++i)
                    Pixel<F, K, Kern, B, Keyed, false>(c, d + i * db, s + offset[i], B ? g + column[i] * blendColStep : nullptr);
            }
            lastRowOff = rowOff;
            rowCounter -= 65536;
            while (rowCounter <= 0) {
                rowCounter += stepY;
                rowOff += rowStep;
                blendRowOff += blendRowStep;
            }
        }
    }
}

// ---- Choice of the loop -----------------------------------------------------------------------------

template <int F, int K, int M, bool B, bool W> void RunKernel(const Frame &f, Walk walk, bool keyed) {
    using Kern = Kernel<F, M, B, W>;
    switch (walk) {
    case kRunTable: WalkRuns<F, K, Kern, B>(f); return;
    case kStretched:
        if (keyed) WalkStretched<F, K, Kern, B, true, false>(f);
        else WalkStretched<F, K, Kern, B, false, M == kM0 && W && !B && K != kDirectAlpha>(f);
        return;
    case kPerPixel: {
#if MEMIMG_HAVE_AVX2
        if constexpr (F == 1 && K == kDirect && !B && W && (M == kM2 || M == kM3)) {
            if (f.path >= MemImgKernelPath::kAvx2) {
                if (keyed) Rows32Avx2<M, true>(f);
                else Rows32Avx2<M, false>(f);
                return;
            }
        }
#endif
#if defined(__SSE2__)
        // The four-pixel form, except for the plain copy (whole rows below).
        if constexpr (F == 1 && K == kDirect && !B && W && (M == kM0 || M == kM1 || M == kM2 || M == kM3 || M == kM10)) {
            if (f.path >= MemImgKernelPath::kSse2 && (keyed || M != kM0)) {
                if (keyed) Rows32Sse2<M, true>(f);
                else Rows32Sse2<M, false>(f);
                return;
            }
        }
        if constexpr (F == 1 && K == kDirectAlpha && !B && W && (M == kM0 || M == kM1)) {
            if (f.path >= MemImgKernelPath::kSse2 && keyed) {
                RowsAlpha32Sse2<M, true>(f);
                return;
            }
            if (f.path >= MemImgKernelPath::kSse2 && M == kM1) {
                RowsAlpha32Sse2<kM1, false>(f);
                return;
            }
        }
#endif
        if (keyed) {
            WalkPixels<F, K, Kern, B, true, false>(f);
        } else if (M == kM0 && !B && W) {
            // Alpha not read: every pixel copied, whole, where source and destination pixels agree.
            if (K == kDirect || (F == 1 && K == kDirectAlpha)) CopyRows<F>(f);
            else WalkPixels<F, K, Kern, B, false, true>(f);
        } else {
            WalkPixels<F, K, Kern, B, false, false>(f);
        }
        return;
    }
    }
}

// The walk of one call, run for the variant that the shared choice picks.
struct BlitRunner {
    const Frame &f;
    Walk walk;
    bool keyed;
    template <int F, int K, int M, bool B, bool W> void Run() { RunKernel<F, K, M, B, W>(f, walk, keyed); }
};

void RunBlit(const Frame &f, const MEMIMG_BASE *sb, Walk walk, bool keyed, bool blend) {
    BlitRunner run{f, walk, keyed};
    if (sb->formatIndex == 0) ChooseSourceForm<0>(run, sb, f.ctx.P, blend, WhiteBright());
    else ChooseSourceForm<1>(run, sb, f.ctx.P, blend, WhiteBright());
}

} // namespace

bool MemImgDestinationDrawable(const MEMIMG *dst) {
    if (!MemImgIsValid(dst)) return false;
    const MEMIMG_BASE *db = dst->base;
    if (db->hasPalette == 1 || db->hasAlpha == 1 || (db->formatIndex != 0 && db->formatIndex != 1)) return false;
    return db->colorFormat && db->colorFormat->bytesPerPixel == (db->formatIndex == 0 ? 2 : 4);
}

bool MemImgSourceDrawable(const MEMIMG *dst, const MEMIMG *src, const MEMIMG *blend) {
    if (!MemImgDestinationDrawable(dst) || !MemImgIsValid(src)) return false;
    const MEMIMG_BASE *sb = src->base;
    if (sb->formatIndex != dst->base->formatIndex) return false;
    if (!sb->colorFormat || sb->colorFormat->bytesPerPixel != SourceBytes(sb)) return false;
    if (sb->hasPalette == 1 && !sb->palette) return false;
    if (src->width <= 0 || src->height <= 0) return false;
    if (blend && (!MemImgIsValid(blend) || blend->width < src->width || blend->height < src->height)) return false;
    return true;
}

int MemImgStencilRunEnd(const uint8_t *bytes, int x, int end, bool zero) {
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; end - x >= 8; x += 8) {
        uint64_t v;
        std::memcpy(&v, bytes + x, 8);
        const bool anyZero = ((v - ones) & ~v & highs) != 0;
        if (zero ? v != 0 : anyZero) break;
    }
    while (x < end && (bytes[x] == 0) == zero) ++x;
    return x;
}

void MemImgBlit(MEMIMG *dst, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blend) {
    MemImgBlitStenciled(dst, src, x, y, transparent, blend, nullptr, 0);
}

void MemImgBlitStenciled(MEMIMG *dst, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blend,
                         const uint8_t *stencil, ptrdiff_t stencilPitch) {
    if (!MemImgSourceDrawable(dst, src, blend)) return;
    const MEMIMG_BASE *sb = src->base;
    if (sb->useColorKey == 0) transparent = 0;
    const MD_RECT clip = MemImgEffectiveClip(dst);
    const int64_t left = std::max<int64_t>(x, clip.left), top = std::max<int64_t>(y, clip.top);
    const int64_t right = std::min<int64_t>(int64_t(x) + src->width, clip.right);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + src->height, clip.bottom);
    if (right <= left || bottom <= top) return;
    const int w = int(right - left), h = int(bottom - top);
    const int64_t ox = left - x, oy = top - y;

    // The run table describes the whole base; it serves only a view that is the whole base.
    const bool wholeBase = src->pixels == sb->pixelBuffer && src->width == sb->width && src->height == sb->height;
    const bool runs = transparent == 1 && sb->runTableValid == 1 && sb->runTable && w == src->width &&
                      h == src->height && wholeBase && !stencil;

    Frame f{};
    f.ctx = MakeCtx(sb->colorKey, sb->palette);
    f.path = MemImgGetKernelPath();
    f.w = w;
    f.h = h;
    f.srcPitch = sb->pitch;
    f.src = src->pixels + ox * SourceBytes(sb) + oy * f.srcPitch;
    f.dstPitch = dst->base->pitch;
    f.dst = dst->pixels + left * dst->base->colorFormat->bytesPerPixel + top * f.dstPitch;
    if (blend) {
        f.blendPitch = blend->base->pitch;
        f.blend = blend->pixels + ox + oy * f.blendPitch;
    }
    if (stencil) {
        f.stencil = stencil + top * stencilPitch + left;
        f.stencilPitch = stencilPitch;
    }
    if (runs) {
        f.runTable = sb->runTable;
        f.runEnd = sb->runTable + size_t(sb->width + 5) * size_t(sb->height);
    }
    const Walk walk = runs ? kRunTable : kPerPixel;
    RunBlit(f, sb, walk, transparent != 0, blend != nullptr);
}

void MemImgBlitStretched(MEMIMG *dst, const MEMIMG *src, const MD_RECT *rect, int transparent, const MEMIMG *blend) {
    if (!rect || !MemImgIsValid(src)) return;
    if (src->base->useColorKey == 0) transparent = 0;
    int64_t left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
    int dirX = 1, dirY = 1;
    if (left > right) { std::swap(left, right); dirX = -1; }
    if (top > bottom) { std::swap(top, bottom); dirY = -1; }
    const int64_t dstW = right - left, dstH = bottom - top;
    if (dstW == 0 || dstH == 0) return;
    if (dstW == src->width && dstH == src->height && dirX == 1 && dirY == 1) {
        MemImgBlit(dst, src, int(left), int(top), transparent, blend);
        return;
    }
    // Unlike the callers' promise, a destination of another format is refused here as well.
    if (!MemImgSourceDrawable(dst, src, blend)) return;
    const MEMIMG_BASE *sb = src->base;
    const int64_t stepX = dstW * 65536 / src->width, stepY = dstH * 65536 / src->height;
    if (stepX <= 0 || stepY <= 0) return; // shrunk more than 65536 times: nothing to sample

    const MD_RECT clip = MemImgEffectiveClip(dst);
    const int64_t cl = std::max<int64_t>(left, clip.left), ct = std::max<int64_t>(top, clip.top);
    const int64_t cr = std::min<int64_t>(right, clip.right), cb = std::min<int64_t>(bottom, clip.bottom);
    if (cr <= cl || cb <= ct) return;
    const int64_t dx0 = cl - left, dy0 = ct - top, cw = cr - cl, ch = cb - ct;
    const int64_t startX = dx0 * 65536 / stepX, startY = dy0 * 65536 / stepY;
    // The last column and row sampled must lie in the source (they do for any source narrower than
    // 65536 pixels).
    if ((dx0 + cw - 1) * 65536 / stepX >= src->width || (dy0 + ch - 1) * 65536 / stepY >= src->height) return;

    Frame f{};
    f.ctx = MakeCtx(sb->colorKey, sb->palette);
    f.path = MemImgGetKernelPath();
    f.w = int(cw);
    f.h = int(ch);
    f.stepX = stepX;
    f.stepY = stepY;
    f.remX = dx0 * 65536 - startX * stepX;
    f.remY = dy0 * 65536 - startY * stepY;
    const int bpp = SourceBytes(sb);
    const int64_t X = dirX > 0 ? startX : src->width - startX - 1, Y = dirY > 0 ? startY : src->height - startY - 1;
    f.src = src->pixels + X * bpp + Y * sb->pitch;
    f.srcColStep = dirX * bpp;
    f.srcRowStep = dirY * ptrdiff_t(sb->pitch);
    f.dstPitch = dst->base->pitch;
    f.dst = dst->pixels + cl * dst->base->colorFormat->bytesPerPixel + ct * f.dstPitch;
    if (blend) {
        f.blendPitch = blend->base->pitch;
        f.blend = blend->pixels + X + Y * f.blendPitch;
        f.blendColStep = dirX;
        f.blendRowStep = dirY * f.blendPitch;
    }
    RunBlit(f, sb, kStretched, transparent != 0, blend != nullptr);
}
