// The unscaled and the stretched blit of one MEMIMG into another. The frame checks, clips and
// decides once per call; then one pixel loop runs, generated from three template pieces:
//   - a source reader per source form (paletted, direct, direct with alpha; 16- or 32-bit),
//   - a kernel per blend mode, blend image and bright colour, giving the new value of one pixel,
//   - a walk (per pixel, run table or stretched) that holds only the pixel-class test.
#include "MdMemImg.h"
#include "MdMemImgKernelPath.h"
#include "MdMemImgPixel.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// ---- Pixels and channels ----------------------------------------------------------------------------

using namespace memimg_pixel;

// Channel layout of the destination format: F 0 is 16-bit 5-6-5, F 1 is 32-bit with byte 3 apart.
template <int F> struct Fmt;
template <> struct Fmt<0> {
    static constexpr int kBytes = 2;
    static constexpr int kShift[3] = {5, 6, 5};  // the width of red, green, blue
    static constexpr int kMax[3] = {31, 63, 31};
    static uint32_t Ch(uint32_t v, int c) { return c == 0 ? (v >> 11) & 31 : c == 1 ? (v >> 5) & 63 : v & 31; }
    static uint32_t Pack(uint32_t, uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }
    static uint32_t Load(const uint8_t *p) { return Load16(p); }
    static void Store(uint8_t *p, uint32_t v) { Store16(p, v); }
};
template <> struct Fmt<1> {
    static constexpr int kBytes = 4;
    static constexpr int kShift[3] = {8, 8, 8};
    static constexpr int kMax[3] = {255, 255, 255};
    static uint32_t Ch(uint32_t v, int c) { return (v >> (16 - 8 * c)) & 255; }
    static uint32_t Pack(uint32_t d, uint32_t r, uint32_t g, uint32_t b) {
        return (d & 0xFF000000u) | r << 16 | g << 8 | b;
    }
    static uint32_t Load(const uint8_t *p) { return Load32(p); }
    static void Store(uint8_t *p, uint32_t v) { Store32(p, v); }
};

// What every kernel reads for the whole call.
struct Ctx {
    int32_t P;
    const int32_t *mulP;      // MemImgMulTable[P]
    const int32_t *diffP;     // MemImgDiffTable[P] at its centre
    const int32_t *mulB[3];   // MemImgMulTable rows of the bright colour's red, green, blue
    const uint8_t *border;    // MemImgBorderTable
    uint32_t key;             // the source's colour key
    const void *palette;
};

// ---- Source forms -----------------------------------------------------------------------------------

enum Form { kPaletted, kDirect, kDirectAlpha };

template <int F, int K> struct Source;
template <int F> struct Source<F, kPaletted> {
    static constexpr int kBytes = 1;
    static uint32_t Colour(const Ctx &c, const uint8_t *p) {
        return F == 0 ? uint32_t(static_cast<const uint16_t *>(c.palette)[p[0]])
                      : static_cast<const uint32_t *>(c.palette)[p[0]];
    }
    static uint32_t Alpha(const uint8_t *) { return 255; }
    static bool Keyed(const Ctx &c, const uint8_t *p) { return p[0] == c.key; }
};
template <int F> struct Source<F, kDirect> {
    static constexpr int kBytes = F == 0 ? 2 : 4;
    static uint32_t Colour(const Ctx &, const uint8_t *p) { return F == 0 ? Load16(p) : Load32(p); }
    static uint32_t Alpha(const uint8_t *) { return 255; }
    static bool Keyed(const Ctx &c, const uint8_t *p) { return Colour(c, p) == c.key; }
};
template <int F> struct Source<F, kDirectAlpha> {
    static constexpr int kBytes = 4;
    static uint32_t Colour(const Ctx &, const uint8_t *p) { return F == 0 ? Load16(p) : Load32(p); }
    static uint32_t Alpha(const uint8_t *p) { return p[F == 0 ? 2 : 3]; }
    static bool Keyed(const Ctx &, const uint8_t *) { return false; }
};

// ---- Kernels ----------------------------------------------------------------------------------------

enum Mode { kM0, kM1, kM2, kM3, kM4, kM10, kM11 };

// S'c: the source channel after the bright colour.
template <bool W> inline int32_t Bright(const Ctx &c, int ch, int32_t v) { return W ? v : c.mulB[ch][v]; }

// The five weight rules that move a channel d toward a target t (blend modes 1, 10 and 11).
template <int F, bool B> inline int32_t TowardOpaque(const Ctx &c, int32_t d, int32_t t, int32_t g) {
    if (B) return int32_t(((d << 16) + (t - d) * g * c.P) >> 16);
    if (F == 0) return d + c.diffP[t - d];
    return (d * 256 + (t - d) * c.P) >> 8;
}
template <bool B> inline int32_t TowardTranslucent(const Ctx &c, int32_t d, int32_t t, int32_t a, int32_t g) {
    if (B) {
        // d G A P reaches 255^4: the sum is formed modulo 2^32; the true value lies in 0 .. 2^32 - 1.
        const uint32_t sum = (uint32_t(d) << 24) + uint32_t(t - d) * uint32_t(g * a * c.P);
        return int32_t(sum >> 24);
    }
    return ((d << 16) + (t - d) * a * c.P) >> 16;
}

// One destination pixel: Opaque and Translucent write D' for a pixel of that class.
template <int F, int M, bool B, bool W> struct Kernel {
    using X = Fmt<F>;

    // The term added (mode 2) or subtracted (mode 3), packed.
    static uint32_t Term(const Ctx &c, uint32_t S, bool translucent, int32_t a, int32_t g) {
        uint32_t t[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t s = int32_t(X::Ch(S, ch));
            uint32_t v;
            if (F == 0) {
                if (!translucent) v = B ? c.mulP[(Bright<W>(c, ch, s) * g) >> 8] : c.mulP[Bright<W>(c, ch, s)];
                else if (!B) v = c.mulP[Bright<W>(c, ch, (s * a) >> 8)]; // alpha before the bright colour
                else v = c.mulP[(Bright<W>(c, ch, s) * a * g) >> 16];
            } else {
                const uint32_t sb = uint32_t(Bright<W>(c, ch, s));
                if (!translucent) v = B ? (sb * uint32_t(g) * uint32_t(c.P)) >> 16 : uint32_t(c.mulP[sb]);
                else if (!B) v = (sb * uint32_t(a) * uint32_t(c.P)) >> 16;
                else v = (sb * uint32_t(a) * uint32_t(g) * uint32_t(c.P)) >> 24;
            }
            t[ch] = v;
        }
        return F == 0 ? t[0] << 11 | t[1] << 5 | t[2] : t[0] << 16 | t[1] << 8 | t[2];
    }

    static uint32_t Add(uint32_t s, uint32_t D) { return F == 0 ? PackedAdd16(s, D) : PackedAdd32(s, D); }
    static uint32_t Sub(uint32_t v, uint32_t D) { return F == 0 ? PackedSub16(v, D) : PackedSub32(v, D); }

    // The target of modes 1, 10 and 11 for one channel.
    static int32_t Target(const Ctx &c, int ch, int32_t s, int32_t d) {
        if (M == kM10) return W ? X::kMax[ch] - s : c.mulB[ch][X::kMax[ch] - s];
        if (M == kM11) return (Bright<W>(c, ch, s) * d) >> X::kShift[ch];
        return Bright<W>(c, ch, s);
    }

    static void Opaque(const Ctx &c, uint8_t *p, uint32_t S, int32_t g) {
        const uint32_t D = X::Load(p);
        if (M == kM2) { X::Store(p, Add(Term(c, S, false, 0, g), D)); return; }
        if (M == kM3) { X::Store(p, Sub(Term(c, S, false, 0, g), D)); return; }
        if (M == kM0 && !B && W) { X::Store(p, S); return; } // the whole source value, byte 3 included
        if (F == 1 && M == kM1 && !B) {
            // (d (256 - P) + s P) >> 8 for red and blue in one word: no lane reaches 2^16.
            const uint32_t sp = W ? S : X::Pack(0, c.mulB[0][(S >> 16) & 255], c.mulB[1][(S >> 8) & 255], c.mulB[2][S & 255]);
            const uint32_t q = uint32_t(256 - c.P), pp = uint32_t(c.P);
            const uint32_t rb = (((D & 0xFF00FF) * q + (sp & 0xFF00FF) * pp) >> 8) & 0xFF00FF;
            const uint32_t gg = (((D & 0xFF00) * q + (sp & 0xFF00) * pp) >> 8) & 0xFF00;
            X::Store(p, (D & 0xFF000000u) | rb | gg);
            return;
        }
        uint32_t n[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t s = int32_t(X::Ch(S, ch)), d = int32_t(X::Ch(D, ch));
            int32_t v;
            switch (M) {
            case kM0: v = B ? ((Bright<W>(c, ch, s) - d) * g + d * 256) >> 8 : Bright<W>(c, ch, s); break;
            case kM4: v = int32_t((uint32_t(Bright<W>(c, ch, s)) * uint32_t(d) * (B ? uint32_t(g) : 1u)) >>
                                  (X::kShift[ch] + (B ? 8 : 0)));
                break;
            default: v = TowardOpaque<F, B>(c, d, Target(c, ch, s, d), g); break;
            }
            n[ch] = uint32_t(v);
        }
        X::Store(p, X::Pack(D, n[0], n[1], n[2]));
    }

    static void Translucent(const Ctx &c, uint8_t *p, uint32_t S, int32_t a, int32_t g) {
        const uint32_t D = X::Load(p);
        if (M == kM2) { X::Store(p, Add(Term(c, S, true, a, g), D)); return; }
        if (M == kM3) { X::Store(p, Sub(Term(c, S, true, a, g), D)); return; }
        uint32_t n[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t s = int32_t(X::Ch(S, ch)), d = int32_t(X::Ch(D, ch));
            int32_t v;
            switch (M) {
            case kM0:
                v = B ? int32_t(((Bright<W>(c, ch, s) - d) * g * a + (d << 16)) >> 16)
                      : ((Bright<W>(c, ch, s) - d) * a + d * 256) >> 8;
                break;
            case kM4: {
                const uint32_t prod = uint32_t(Bright<W>(c, ch, s)) * uint32_t(d) * uint32_t(a) * (B ? uint32_t(g) : 1u);
                v = int32_t(prod >> (X::kShift[ch] + 8 + (B ? 8 : 0)));
                break;
            }
            default:
                if (F == 0 && M == kM11 && W && !B && ch == 1) {
                    // Green kept to 32nds of a step: e = floor(Sg Dg / 2) - 32 Dg.
                    const int32_t e = ((s * d) >> 1) - 32 * d;
                    v = (e * a * c.P + (d << 21)) >> 21;
                } else {
                    v = TowardTranslucent<B>(c, d, Target(c, ch, s, d), a, g);
                }
                break;
            }
            n[ch] = uint32_t(v);
        }
        X::Store(p, X::Pack(D, n[0], n[1], n[2]));
    }
};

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
    // Stretched walk: 16.16 steps and the first counters, and the mirrored address steps.
    int64_t stepX, stepY, remX, remY;
    ptrdiff_t srcColStep, srcRowStep, blendColStep, blendRowStep;
    MemImgKernelPath path;       // read once per call
};

enum Walk { kPerPixel, kRunTable, kStretched };

// Classifies one source pixel and applies the kernel. Keyed: colour-key or alpha-0 pixels are
// skipped; AlphaOpaque: with the flag off, a source with alpha draws opaque (mode 0's copy).
template <int F, int K, class Kern, bool B, bool Keyed, bool AlphaOpaque>
inline void Pixel(const Ctx &c, uint8_t *d, const uint8_t *s, const uint8_t *g) {
    using S = Source<F, K>;
    const int32_t G = B ? c.border[*g] : 0;
    if (K == kDirectAlpha) {
        const int32_t a = int32_t(S::Alpha(s));
        if (Keyed) {
            if (a == 0) return;
            if (a == 255) Kern::Opaque(c, d, S::Colour(c, s), G);
            else Kern::Translucent(c, d, S::Colour(c, s), a, G);
        } else if (AlphaOpaque) {
            Kern::Opaque(c, d, S::Colour(c, s), G);
        } else {
            Kern::Translucent(c, d, S::Colour(c, s), a, G);
        }
        return;
    }
    if (Keyed && S::Keyed(c, s)) return;
    Kern::Opaque(c, d, S::Colour(c, s), G);
}

// The walks copy the frame into locals first: destination stores go through byte pointers, which
// may alias anything reachable, and would otherwise make every pixel reload the call's state.
template <int F, int K, class Kern, bool B, bool Keyed, bool AlphaOpaque> void WalkPixels(const Frame &f) {
    constexpr int sb = Source<F, K>::kBytes, db = Fmt<F>::kBytes;
    const Ctx c = f.ctx;
    const int w = f.w, h = f.h;
    const ptrdiff_t srcPitch = f.srcPitch, dstPitch = f.dstPitch, blendPitch = f.blendPitch;
    const uint8_t *const src = f.src, *const blend = f.blend;
    uint8_t *const dst = f.dst;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = src + y * srcPitch;
        uint8_t *d = dst + y * dstPitch;
        const uint8_t *g = B ? blend + y * blendPitch : nullptr;
        for (int x = 0; x < w; ++x) Pixel<F, K, Kern, B, Keyed, AlphaOpaque>(c, d + x * db, s + x * sb, B ? g + x : nullptr);
    }
}

// 32-bit direct source, white bright, no blend image, modes 0 (keyed copy), 1 and 10: four pixels at a
// time with SSE2 (on the SSE2 kernel path; the scalar path walks the same pixels one at a time). Every byte is (d (256 - P) + s P) >> 8 in 16-bit lanes (at most 65280), byte 3
// with the weights 256 and 0 so that it keeps its value; keyed pixels keep the destination.
#if defined(__SSE2__)
template <int M, bool Keyed> void Rows32Sse2(const Frame &f) {
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i wd = Sse2AlphaWeightsD(f.ctx.P), ws = Sse2AlphaWeightsS(f.ctx.P);
    const __m128i key = _mm_set1_epi32(int32_t(f.ctx.key));
    const int w = f.w, h = f.h;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = f.src + y * f.srcPitch;
        uint8_t *d = f.dst + y * f.dstPitch;
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 4 * x));
            __m128i out;
            if (M == kM0) {
                out = sv;
            } else {
                out = Sse2Alpha32(dv, M == kM10 ? _mm_xor_si128(sv, ones) : sv, wd, ws);
            }
            if (Keyed) {
                const __m128i keep = _mm_cmpeq_epi32(sv, key);
                out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), out);
        }
        for (; x < w; ++x) {
            const uint32_t sv = Load32(s + 4 * x);
            if (Keyed && sv == f.ctx.key) continue;
            Kernel<1, M, false, true>::Opaque(f.ctx, d + 4 * x, sv, 0);
        }
    }
}
#endif

// The opaque copy of a direct source without blending: whole rows.
template <int F> void CopyRows(const Frame &f) {
    for (int y = 0; y < f.h; ++y) std::memcpy(f.dst + y * f.dstPitch, f.src + y * f.srcPitch, size_t(f.w) * Fmt<F>::kBytes);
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
#if defined(__SSE2__)
        const bool sse2 = f.path >= MemImgKernelPath::kSse2;
        if (sse2 && keyed && F == 1 && K == kDirect && !B && W && (M == kM0 || M == kM1 || M == kM10)) {
            Rows32Sse2<M, true>(f);
            return;
        }
#endif
        if (keyed) {
            WalkPixels<F, K, Kern, B, true, false>(f);
        } else if (M == kM0 && !B && W) {
            if (K == kDirect) CopyRows<F>(f);
            else WalkPixels<F, K, Kern, B, false, true>(f); // alpha not read: every pixel copied
#if defined(__SSE2__)
        } else if (sse2 && F == 1 && K == kDirect && !B && W && (M == kM1 || M == kM10)) {
            Rows32Sse2<M, false>(f);
#endif
        } else {
            WalkPixels<F, K, Kern, B, false, false>(f);
        }
        return;
    }
    }
}

template <int F, int K, int M> void PickBlendAndBright(const Frame &f, Walk walk, bool keyed, bool blend, bool white) {
    if (blend) {
        if (white) RunKernel<F, K, M, true, true>(f, walk, keyed);
        else RunKernel<F, K, M, true, false>(f, walk, keyed);
    } else {
        if (white) RunKernel<F, K, M, false, true>(f, walk, keyed);
        else RunKernel<F, K, M, false, false>(f, walk, keyed);
    }
}

template <int F, int K> void PickMode(const Frame &f, Walk walk, bool keyed, bool blend, bool white) {
    const uint32_t mode = uint32_t(MemImgBlendMode);
    const int32_t P = f.ctx.P;
    switch (mode) {
    case 0: PickBlendAndBright<F, K, kM0>(f, walk, keyed, blend, white); return;
    case 1:
        if (P == 255) PickBlendAndBright<F, K, kM0>(f, walk, keyed, blend, white);
        else if (P != 0) PickBlendAndBright<F, K, kM1>(f, walk, keyed, blend, white);
        return;
    case 2:
        if (P != 0) PickBlendAndBright<F, K, kM2>(f, walk, keyed, blend, white);
        return;
    case 3:
        if (P != 0 || K == kPaletted) PickBlendAndBright<F, K, kM3>(f, walk, keyed, blend, white);
        return;
    case 4: PickBlendAndBright<F, K, kM4>(f, walk, keyed, blend, white); return;
    case 10: PickBlendAndBright<F, K, kM10>(f, walk, keyed, blend, white); return;
    case 11: PickBlendAndBright<F, K, kM11>(f, walk, keyed, blend, white); return;
    default: return; // modes 5..9, above 11 and negative draw nothing
    }
}

template <int F> void PickForm(const Frame &f, const MEMIMG_BASE *sb, Walk walk, bool keyed, bool blend, bool white) {
    if (sb->hasPalette == 1) PickMode<F, kPaletted>(f, walk, keyed, blend, white);
    else if (sb->hasAlpha == 1) PickMode<F, kDirectAlpha>(f, walk, keyed, blend, white);
    else PickMode<F, kDirect>(f, walk, keyed, blend, white);
}

// ---- Frame helpers ----------------------------------------------------------------------------------

int SourceBytes(const MEMIMG_BASE *b) {
    if (b->hasPalette == 1) return 1;
    if (b->formatIndex == 0) return b->hasAlpha == 1 ? 4 : 2;
    return 4;
}

// Checks everything about the two images (and the blend image) that does not depend on the call's
// geometry. The destination takes the source's format and has neither palette nor alpha; the blend
// image is read one byte a pixel and must cover the whole source.
bool ImagesDrawable(const MEMIMG *dst, const MEMIMG *src, const MEMIMG *blend) {
    if (!MemImgIsValid(dst) || !MemImgIsValid(src)) return false;
    const MEMIMG_BASE *db = dst->base, *sb = src->base;
    if (sb->formatIndex != db->formatIndex || db->hasPalette == 1 || db->hasAlpha == 1) return false;
    if (sb->formatIndex != 0 && sb->formatIndex != 1) return false;
    if (!sb->colorFormat || !db->colorFormat || sb->colorFormat->bytesPerPixel != SourceBytes(sb) ||
        db->colorFormat->bytesPerPixel != (db->formatIndex == 0 ? 2 : 4))
        return false;
    if (sb->hasPalette == 1 && !sb->palette) return false;
    if (src->width <= 0 || src->height <= 0) return false;
    if (blend && (!MemImgIsValid(blend) || blend->width < src->width || blend->height < src->height)) return false;
    return true;
}

Ctx MakeCtx(const MEMIMG *src) {
    Ctx c;
    int32_t P = MemImgBlendParam;
    c.P = P < 0 ? 0 : P > 255 ? 255 : P; // the front end stores 0..255; the tables have no other rows
    c.mulP = MemImgMulTable[c.P];
    c.diffP = MemImgDiffTable[c.P] + 255;
    c.mulB[0] = MemImgMulTable[(MemImgBright >> 16) & 255];
    c.mulB[1] = MemImgMulTable[(MemImgBright >> 8) & 255];
    c.mulB[2] = MemImgMulTable[MemImgBright & 255];
    c.border = MemImgBorderTable;
    c.key = src->base->colorKey;
    c.palette = src->base->palette;
    return c;
}

bool WhiteBright() { return (MemImgBright & 0xFFFFFF) == 0xFFFFFF; }

} // namespace

void MemImgBlit(MEMIMG *dst, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *blend) {
    if (!ImagesDrawable(dst, src, blend)) return;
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
                      h == src->height && wholeBase;

    Frame f{};
    f.ctx = MakeCtx(src);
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
    if (runs) {
        f.runTable = sb->runTable;
        f.runEnd = sb->runTable + size_t(sb->width + 5) * size_t(sb->height);
    }
    const Walk walk = runs ? kRunTable : kPerPixel;
    if (sb->formatIndex == 0) PickForm<0>(f, sb, walk, transparent != 0, blend != nullptr, WhiteBright());
    else PickForm<1>(f, sb, walk, transparent != 0, blend != nullptr, WhiteBright());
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
    if (!ImagesDrawable(dst, src, blend)) return;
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
    f.ctx = MakeCtx(src);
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
    if (sb->formatIndex == 0) PickForm<0>(f, sb, kStretched, transparent != 0, blend != nullptr, WhiteBright());
    else PickForm<1>(f, sb, kStretched, transparent != 0, blend != nullptr, WhiteBright());
}
