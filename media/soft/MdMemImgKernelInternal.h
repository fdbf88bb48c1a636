// The per-pixel formulas of the software renderer's image drawing, written once for every walk that
// draws texels: the unscaled and stretched blits and the triangle fill and rotated blit. Each formula
// is a named function (the weighted mixes, the product, the fine green mix, the packed add and
// subtract of MdMemImgPixel.h); a kernel combines them into the new value of one destination pixel
// for one blend mode, blend image and bright colour; Pixel classifies one texel (colour key, alpha)
// and applies the kernel. What differs between the drawing operations is named as a policy (the
// pixel rules below). The variant choice turns the renderer state into one instantiation, once per
// call. Internal to the renderer's files.
#pragma once

#include "MdMemImg.h"
#include "MdMemImgPixel.h"

#include <cstdint>

namespace memimg_kernel {

using namespace memimg_pixel;

// ---- Pixel formats ----------------------------------------------------------------------------------

// Channel layout of the destination format: F 0 is 16-bit 5-6-5, F 1 is 32-bit with byte 3 apart.
// Channels are numbered 0 red, 1 green, 2 blue.
template <int F> struct Fmt;
template <> struct Fmt<0> {
    static constexpr int kBytes = 2;
    static constexpr int kShift[3] = {5, 6, 5}; // the width of red, green, blue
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
    const int32_t *mulP;    // MemImgProductTable[P]
    const int32_t *diffP;   // MemImgSignedProductTable[P] at difference 0
    const int32_t *mulB[3]; // MemImgProductTable rows of the bright colour's red, green, blue
    const uint8_t *border;  // MemImgBlendGraphTable
    uint32_t key;           // the source's colour key
    const void *palette;
};

// The call's context from the renderer state; the parameter is clamped to the tables' rows.
inline Ctx MakeCtx(uint32_t key, const void *palette) {
    Ctx c;
    const int32_t P = MemImgBlendParam;
    c.P = P < 0 ? 0 : P > 255 ? 255 : P; // the front end stores 0..255; the tables have no other rows
    c.mulP = MemImgProductTable[c.P];
    c.diffP = MemImgSignedProductTable[c.P] + 255;
    c.mulB[0] = MemImgProductTable[(MemImgBright >> 16) & 255];
    c.mulB[1] = MemImgProductTable[(MemImgBright >> 8) & 255];
    c.mulB[2] = MemImgProductTable[MemImgBright & 255];
    c.border = MemImgBlendGraphTable;
    c.key = key;
    c.palette = palette;
    return c;
}

// A bright colour whose low 24 bits are all ones modulates nothing.
inline bool WhiteBright() { return (MemImgBright & 0xFFFFFF) == 0xFFFFFF; }

// ---- Source forms -----------------------------------------------------------------------------------

enum Form { kPaletted, kDirect, kDirectAlpha, kFlat };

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

// Bytes a source texel takes in its base.
inline int SourceBytes(const MEMIMG_BASE *b) {
    if (b->hasPalette == 1) return 1;
    if (b->formatIndex == 0) return b->hasAlpha == 1 ? 4 : 2;
    return 4;
}

// ---- The formulas -----------------------------------------------------------------------------------

// The weighted mix of the channel value s into d with one, two or three 8-bit factors in w: the
// dividend is never negative, so the shift rounds down. The 24-bit dividend exceeds the signed
// range; it is formed modulo 2^32, where the wrapped terms still sum to the exact dividend.
inline int32_t MixChannel8(int32_t s, int32_t d, int32_t w) { return ((s - d) * w + (d << 8)) >> 8; }
inline int32_t MixChannel16(int32_t s, int32_t d, int32_t w) { return ((s - d) * w + (d << 16)) >> 16; }
inline int32_t MixChannel24(int32_t s, int32_t d, uint32_t w) {
    return int32_t(((uint32_t(d) << 24) + uint32_t(s - d) * w) >> 24);
}
// The one-factor mix of a 5-6-5 field: d + trunc(P (s - d) / 255), read from the signed product row.
inline int32_t MixField(const Ctx &c, int32_t s, int32_t d) { return d + c.diffP[s - d]; }

// The green mix of blend mode 11 on a 5-6-5 alpha source: the product S g D g / 64 kept in 32nds of
// a step, floor(S g D g / 2) - 32 D g, mixed with the weight w = A P.
inline int32_t FineGreenMix(int32_t s, int32_t d, int32_t w) { return ((((s * d) >> 1) - 32 * d) * w + (d << 21)) >> 21; }

// The product of blend mode 4: D c S' c and the further 8-bit factors, shifted by the channel
// width and 8 per further factor (formed exactly in unsigned 32-bit arithmetic).
inline int32_t MultiplyChannel(uint32_t s, uint32_t d, uint32_t factors, int shift) {
    return int32_t((s * d * factors) >> shift);
}

// S'c: the source channel after the bright colour.
template <bool W> inline int32_t Bright(const Ctx &c, int ch, int32_t v) { return W ? v : c.mulB[ch][v]; }

// ---- Kernels ----------------------------------------------------------------------------------------

enum Mode { kM0, kM1, kM2, kM3, kM4, kM10, kM11 };

// One destination pixel in blend mode M, with blend image (B) or not, bright colour white (W) or not:
// Opaque and Translucent write D' for a texel of that class (Translucent carries the alpha a).
template <int F, int M, bool B, bool W> struct Kernel {
    using X = Fmt<F>;
    static constexpr int kMode = M;
    static constexpr bool kWhite = W;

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

    // The colour that modes 1, 10 and 11 mix into the channel d.
    static int32_t Target(const Ctx &c, int ch, int32_t s, int32_t d) {
        if (M == kM10) return W ? X::kMax[ch] - s : c.mulB[ch][X::kMax[ch] - s];
        if (M == kM11) return (Bright<W>(c, ch, s) * d) >> X::kShift[ch];
        return Bright<W>(c, ch, s);
    }

    // The opaque weight: P, or P W with a blend image.
    static int32_t MixOpaque(const Ctx &c, int32_t t, int32_t d, int32_t g) {
        if (B) return MixChannel16(t, d, g * c.P);
        return F == 0 ? MixField(c, t, d) : MixChannel8(t, d, c.P);
    }
    // The translucent weight: A P, or A W P with a blend image.
    static int32_t MixTranslucent(const Ctx &c, int32_t t, int32_t d, int32_t a, int32_t g) {
        return B ? MixChannel24(t, d, uint32_t(g * a * c.P)) : MixChannel16(t, d, a * c.P);
    }

    static void Opaque(const Ctx &c, uint8_t *p, uint32_t S, int32_t g) {
        const uint32_t D = X::Load(p);
        if (M == kM2) { X::Store(p, Add(Term(c, S, false, 0, g), D)); return; }
        if (M == kM3) { X::Store(p, Sub(Term(c, S, false, 0, g), D)); return; }
        if (M == kM0 && !B && W) { X::Store(p, S); return; } // the whole source value, byte 3 included
        if (F == 1 && M == kM1 && !B) {
            // MixChannel8 with P for red and blue in one word: (d (256 - P) + s P) >> 8, no lane
            // reaches 2^16.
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
            case kM0: v = B ? MixChannel8(Bright<W>(c, ch, s), d, g) : Bright<W>(c, ch, s); break;
            case kM4:
                v = MultiplyChannel(uint32_t(Bright<W>(c, ch, s)), uint32_t(d), B ? uint32_t(g) : 1u, X::kShift[ch] + (B ? 8 : 0));
                break;
            default: v = MixOpaque(c, Target(c, ch, s, d), d, g); break;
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
            case kM0: v = B ? MixChannel16(Bright<W>(c, ch, s), d, g * a) : MixChannel8(Bright<W>(c, ch, s), d, a); break;
            case kM4:
                v = MultiplyChannel(uint32_t(Bright<W>(c, ch, s)) * uint32_t(a), uint32_t(d), B ? uint32_t(g) : 1u,
                                    X::kShift[ch] + 8 + (B ? 8 : 0));
                break;
            default:
                if (F == 0 && M == kM11 && W && !B && ch == 1) v = FineGreenMix(s, d, a * c.P);
                else v = MixTranslucent(c, Target(c, ch, s, d), d, a, g);
                break;
            }
            n[ch] = uint32_t(v);
        }
        X::Store(p, X::Pack(D, n[0], n[1], n[2]));
    }
};

#if defined(__SSE2__)
// ---- Four pixels at a time ------------------------------------------------------------------------

// The kernels of a 32-bit direct source without alpha, with a white bright colour and no blend
// image, on four pixels at once with SSE2: the same bytes as Kernel<1, M, false, true>::Opaque, and
// with Keyed a texel equal to the colour key leaves its pixel. Modes 0, 1, 2, 3 and 10.
struct Sse2Four {
    __m128i wd, ws;    // the weights (256 - P, P) of modes 1 and 10, byte 3 kept
    __m128i p16;       // P in 16-bit lanes: the terms of modes 2 and 3
    __m128i key;
    explicit Sse2Four(const Ctx &c)
        : wd(Sse2AlphaWeightsD(c.P)), ws(Sse2AlphaWeightsS(c.P)), p16(_mm_set1_epi16(int16_t(c.P))),
          key(_mm_set1_epi32(int32_t(c.key))) {}

    // T[P][s] for every byte: floor(x / 255) of x = P s (at most 65,025) is (x + 1 + (x >> 8)) >> 8.
    __m128i Term(__m128i sv) const {
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
        auto div255 = [&](__m128i x) { return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8); };
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), p16));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), p16));
        return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
    }

    template <int M, bool Keyed> __m128i Combine(__m128i sv, __m128i dv) const {
        static_assert(M == kM0 || M == kM1 || M == kM2 || M == kM3 || M == kM10, "no four-pixel form");
        __m128i out;
        if (M == kM0) out = sv;
        else if (M == kM1) out = Sse2Alpha32(dv, sv, wd, ws);
        else if (M == kM10) out = Sse2Alpha32(dv, _mm_xor_si128(sv, _mm_set1_epi32(-1)), wd, ws);
        else if (M == kM2) out = Sse2PackedAdd32(Term(sv), dv);
        else out = Sse2PackedSub32(Term(sv), dv);
        if (Keyed) {
            const __m128i keep = _mm_cmpeq_epi32(sv, key);
            out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
        }
        return out;
    }
};
#endif

#if MEMIMG_HAVE_AVX2
// ---- Eight pixels at a time -------------------------------------------------------------------------

// The add and subtract kernels (modes 2 and 3) of Sse2Four on eight pixels at once with AVX2: the same
// bytes as Kernel<1, M, false, true>::Opaque, a keyed texel leaving its pixel.
struct Avx2Eight {
    __m256i p16, key;
    MEMIMG_AVX2 explicit Avx2Eight(const Ctx &c) : p16(_mm256_set1_epi16(int16_t(c.P))), key(_mm256_set1_epi32(int32_t(c.key))) {}

    template <int M, bool Keyed> MEMIMG_AVX2 __m256i Combine(__m256i sv, __m256i dv) const {
        static_assert(M == kM2 || M == kM3, "no eight-pixel form");
        const __m256i term = Avx2Term(sv, p16);
        __m256i out = M == kM2 ? Avx2PackedAdd32(term, dv) : Avx2PackedSub32(term, dv);
        if (Keyed) out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(sv, key));
        return out;
    }
};
#endif

// ---- Pixel rules ------------------------------------------------------------------------------------

// The rules of the unscaled and stretched blits: with transparency on, a texel of alpha 0 is skipped
// in every blend mode.
struct BlitPixelRules {
    static constexpr bool ZeroAlphaSkips(int) { return true; }
};
// The rules of the triangle fill and the rotated blit: blend mode 4 multiplies by a texel of alpha 0
// (its channels become 0) instead of skipping it.
struct TexelPixelRules {
    static constexpr bool ZeroAlphaSkips(int mode) { return mode != kM4; }
};

// Classifies one source texel and applies the kernel. Keyed: colour-key pixels are skipped and alpha
// sources take the opaque path at 255 and skip 0 (as the rules say); AlphaOpaque: with the flag off,
// a source with alpha draws opaque (the unscaled blit's copy in mode 0).
template <int F, int K, class Kern, bool B, bool Keyed, bool AlphaOpaque, class Rules>
inline void Pixel(const Ctx &c, uint8_t *d, const uint8_t *s, const uint8_t *g) {
    using S = Source<F, K>;
    const int32_t G = B ? c.border[*g] : 0;
    if (K == kDirectAlpha) {
        const int32_t a = int32_t(S::Alpha(s));
        if (Keyed) {
            if (a == 255) Kern::Opaque(c, d, S::Colour(c, s), G);
            else if (a != 0 || !Rules::ZeroAlphaSkips(Kern::kMode)) Kern::Translucent(c, d, S::Colour(c, s), a, G);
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

// ---- Variant choice ---------------------------------------------------------------------------------

// The choice of one instantiation from the renderer state, made once per call. A runner has
// `template <int F, int K, int M, bool B, bool W> void Run()`, called for the chosen variant; it is
// not called when the blend mode or the parameter draws nothing (modes 5 to 9, above 11 or
// negative; parameter 0 in modes 1 and 2, and in mode 3 except for a paletted source). Blend mode 1
// at parameter 255 runs the mode 0 variants.
template <int F, int K, int M, class Runner> void ChooseBlendAndBright(Runner &run, bool blend, bool white) {
    if (blend) {
        if (white) run.template Run<F, K, M, true, true>();
        else run.template Run<F, K, M, true, false>();
    } else {
        if (white) run.template Run<F, K, M, false, true>();
        else run.template Run<F, K, M, false, false>();
    }
}

template <int F, int K, class Runner> void ChooseMode(Runner &run, int32_t P, bool blend, bool white) {
    switch (uint32_t(MemImgBlendMode)) {
    case 0: ChooseBlendAndBright<F, K, kM0>(run, blend, white); return;
    case 1:
        if (P == 255) ChooseBlendAndBright<F, K, kM0>(run, blend, white);
        else if (P != 0) ChooseBlendAndBright<F, K, kM1>(run, blend, white);
        return;
    case 2:
        if (P != 0) ChooseBlendAndBright<F, K, kM2>(run, blend, white);
        return;
    case 3:
        if (P != 0 || K == kPaletted) ChooseBlendAndBright<F, K, kM3>(run, blend, white);
        return;
    case 4: ChooseBlendAndBright<F, K, kM4>(run, blend, white); return;
    case 10: ChooseBlendAndBright<F, K, kM10>(run, blend, white); return;
    case 11: ChooseBlendAndBright<F, K, kM11>(run, blend, white); return;
    default: return;
    }
}

// A source of format F: by its paletted and alpha flags.
template <int F, class Runner> void ChooseSourceForm(Runner &run, const MEMIMG_BASE *sb, int32_t P, bool blend, bool white) {
    if (sb->hasPalette == 1) ChooseMode<F, kPaletted>(run, P, blend, white);
    else if (sb->hasAlpha == 1) ChooseMode<F, kDirectAlpha>(run, P, blend, white);
    else ChooseMode<F, kDirect>(run, P, blend, white);
}

} // namespace memimg_kernel

// Checks everything about a drawing between two images (and the blend image) that does not depend on
// the call's geometry: the destination takes the source's format (0 or 1) and has neither palette
// nor alpha; the source has pixels and its colour format fits its flags; the blend image, read one
// byte a pixel at the source's coordinates, covers the whole source.
bool MemImgSourceDrawable(const MEMIMG *dst, const MEMIMG *src, const MEMIMG *blend);
// The destination part of the same checks, for a flat colour.
bool MemImgDestinationDrawable(const MEMIMG *dst);
