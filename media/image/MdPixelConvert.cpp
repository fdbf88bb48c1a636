// The converting blit. The cases are tried in a fixed order and the first that applies does the
// whole work: row copies between equal wide (float or 16-bit channel) layouts, 4-bit destinations,
// palette remapping, palette destinations, palette copies, copies of equal layouts, colour key into
// alpha between equal layouts, the direct cases (MdPixelConvertDirect), and the general conversion
// pixel by pixel.
#include "MdPixelConvert.h"

#include "MdCpuFeatures.h"
#include "MdPixelBits.h"
#include "MdPixelConvertDirect.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 lane kernel is compiled for AVX2 alone (the target attribute) and called only when the
// processor has it, asked once at run time.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define MD_CONVERT_HAVE_AVX2 1
#define MD_CONVERT_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define MD_CONVERT_HAVE_AVX2 0
#endif

namespace {

bool IsMulti(const COLOR_FORMAT *f) { return f->channelCount != 0; }
// Float channels or 16-bit integer channels.
bool IsWide(const COLOR_FORMAT *f) { return IsMulti(f) && (f->floatFlag || f->bitsPerChannel == 16); }
bool IsPalette(const COLOR_FORMAT *f) { return !IsMulti(f) && f->bitDepth == 8; }
bool IsFourBit(const COLOR_FORMAT *f) { return !IsMulti(f) && f->bitDepth == 4; }

// A format whose pixels can be addressed and whose fields can be shifted by without overflow.
bool IsAddressable(const COLOR_FORMAT *f) {
    if (f->formatCode != 0) return false;
    if (IsMulti(f)) {
        const int bits = f->bitsPerChannel;
        if (f->channelCount > 4 || (bits != 8 && bits != 16 && bits != 32) || (f->floatFlag && bits == 8)) return false;
        return f->bytesPerPixel == f->channelCount * bits / 8;
    }
    const int depth = f->bitDepth;
    if ((depth != 8 && depth != 16 && depth != 24 && depth != 32) || f->bytesPerPixel != depth / 8) return false;
    const uint8_t shifts[4] = {f->redShift, f->greenShift, f->blueShift, f->alphaShift};
    const uint8_t widths[4] = {f->redWidth, f->greenWidth, f->blueWidth, f->alphaWidth};
    for (int i = 0; i < 4; ++i)
        if (shifts[i] > 31 || widths[i] > 32) return false;
    return true;
}

// A channel of width s made width t: narrower keeps the top bits, wider scales to the full range
// (a 5-bit 31 becomes 255); a channel the source lacks stays 0.
uint32_t Widen(uint32_t v, int s, int t) {
    if (s == t) return v;
    if (s == 0) return 0;
    if (t < s) return uint32_t(uint64_t(v) >> (s - t));
    return uint32_t(uint64_t(v) * LowBits64(t - s) / LowBits64(s) + (uint64_t(v) << (t - s)));
}

// Widen for every value of a source width up to 8 bits, built once per call; wider channels are
// computed pixel by pixel.
struct WidenTable {
    int s = 0, t = 0;
    uint32_t table[256];
    void Build(int from, int to) {
        s = from;
        t = to;
        if (s <= 8)
            for (uint32_t v = 0; v < (1u << s); ++v) table[v] = Widen(v, s, t);
    }
    uint32_t operator()(uint32_t v) const { return s <= 8 ? table[v & 0xFF] : Widen(v, s, t); }
};

const int kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The dithering of the channels whose narrowing drops bits, as the looked-up form does it: for red,
// green, blue and alpha the mask of the dropped bits (0: the channel is not dithered), the ordered
// matrix's thresholds scaled to them, and the remainder carried from pixel to pixel (along each row
// in source order and on to the next row).
struct DitherPlan {
    int mode = PIXEL_DITHER_NONE; // none when no channel is dithered
    uint32_t dropMask[4] = {0, 0, 0, 0};
    int drop[4] = {0, 0, 0, 0};
    uint32_t threshold[4][4][4] = {}; // [channel][y & 3][x & 3]
    uint32_t carried[4] = {0, 0, 0, 0};
    void Dither(int channel, int dropBits) {
        drop[channel] = dropBits;
        dropMask[channel] = uint32_t(LowBits64(dropBits));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                threshold[channel][y][x] = uint32_t(((uint64_t(1) << dropBits) * uint64_t(kDitherMatrix[y][x])) / 16);
    }
    // Whether the channel of the pixel at x, y whose source value is v goes one step up.
    bool Up(int channel, uint32_t v, int x, int y) {
        const uint32_t dropped = v & dropMask[channel];
        if (mode == PIXEL_DITHER_ORDERED) return dropped > threshold[channel][y & 3][x & 3];
        carried[channel] += dropped;
        const bool up = carried[channel] > dropMask[channel];
        if (up) carried[channel] &= dropMask[channel];
        return up;
    }
};

const COLOR_FORMAT &Argb32() {
    static const COLOR_FORMAT f = [] {
        COLOR_FORMAT c{};
        InitColorDataARGB32(&c);
        return c;
    }();
    return f;
}

// ---- The general conversion ----------------------------------------------------------------------

struct Job {
    uint8_t *dst;          // destination's first pixel
    int dstPitch;
    const COLOR_FORMAT *d;
    const uint8_t *src;    // source rectangle's first pixel
    int srcPitch;
    const COLOR_FORMAT *s;
    const uint8_t *alpha;  // alpha image at the rectangle's first pixel, in alpha-image mode
    int alphaPitch;
    const COLOR_FORMAT *af;
    int width, height;
    bool mirror, key, zeroColor, redToAlpha, keySkip;
    uint32_t keyColor;
    int ditherMode;
};

// A wide source pixel as four floats (missing channels 1.0) or four 16-bit values (missing 0xFFFF).
void ReadWide(const COLOR_FORMAT *s, const uint8_t *p, float *f, uint32_t *u16) {
    for (int i = 0; i < 4; ++i) {
        if (i >= s->channelCount) {
            f[i] = 1.0f;
            u16[i] = 0xFFFF;
            continue;
        }
        if (s->floatFlag && s->bitsPerChannel == 32) {
            std::memcpy(&f[i], p + 4 * i, 4);
        } else {
            const uint32_t h = uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
            u16[i] = h;
            f[i] = s->floatFlag ? HalfFloatToFloat(uint16_t(h)) : float(h) / 65535.0f;
        }
    }
}

uint32_t FloatToByte(float v) { return v > 1.0f ? 255 : v > 0.0f ? uint32_t(v * 255.0f) : 0; }
uint32_t FloatToWord(float v) { return v > 1.0f ? 0xFFFF : v > 0.0f ? uint32_t(v * 65535.0f) : 0; }

// Writes a destination with float or 16-bit channels from four float or 16-bit values, or from an
// integer code described by `cf`.
void WriteWidePixel(const COLOR_FORMAT *d, uint8_t *p, const COLOR_FORMAT *s, const float *f, const uint32_t *u16,
                    const COLOR_FORMAT *cf, uint32_t code) {
    const uint32_t masks[4] = {cf ? cf->redMask : 0, cf ? cf->greenMask : 0, cf ? cf->blueMask : 0, cf ? cf->alphaMask : 0};
    const uint8_t shifts[4] = {cf ? cf->redShift : uint8_t(0), cf ? cf->greenShift : uint8_t(0),
                               cf ? cf->blueShift : uint8_t(0), cf ? cf->alphaShift : uint8_t(0)};
    for (int i = 0; i < d->channelCount; ++i) {
        const uint32_t full = cf && masks[i] ? masks[i] >> shifts[i] : 0;
        const uint32_t value = cf && masks[i] ? (code & masks[i]) >> shifts[i] : 0;
        if (d->floatFlag) {
            float v;
            if (!cf) v = f[i];
            else v = masks[i] ? float(value) / float(full) : 1.0f;
            if (d->bitsPerChannel == 32) {
                std::memcpy(p + 4 * i, &v, 4);
            } else {
                const uint16_t h = FloatToHalfFloat(v);
                p[2 * i] = uint8_t(h);
                p[2 * i + 1] = uint8_t(h >> 8);
            }
        } else {
            uint32_t v;
            if (!cf) v = s->floatFlag ? FloatToWord(f[i]) : u16[i];
            else v = masks[i] ? uint32_t(uint64_t(value) * 65535 / full) : 0xFFFF;
            p[2 * i] = uint8_t(v);
            p[2 * i + 1] = uint8_t(v >> 8);
        }
    }
}

// One field of the looked-up form as 16-bit lane arithmetic, eight pixels at a time: the value
// v = (code >> shift) & mask becomes w = ((v x a mod 2^16) x m >> 16 >> s) + (v x c mod 2^16) (a
// division by a constant as a multiply-high), placed into the low and high halves of the
// destination code. A dithered channel (dropMask not 0) adds 1 to w below `top` where the
// dithering says so, before it is placed. A channel uses the lanes only when they give its tables'
// entries for every value the field can hold, checked when the plan is made.
struct LaneChannel {
    uint16_t fieldMask;
    int fieldShift;
    uint16_t a, m, c;
    int s, placeShift;
    uint16_t placeLow, placeHigh; // the destination mask's halves
    uint16_t dropMask, top;
    int drop;
};

struct LanePlan {
    int count = 0; // channels used (0: the lanes are not used)
    LaneChannel channel[4];
    uint16_t fixedLow = 0, fixedHigh = 0;
};

#if defined(__SSE2__)
// The lane arithmetic of one value as the vector instructions do it, `up` where the dithering says so.
uint32_t LaneValue(const LaneChannel &l, uint32_t v, bool up) {
    const uint32_t n = (v * l.a) & 0xFFFF;
    const uint32_t q = l.s >= 16 ? 0 : ((n * l.m) >> 16) >> l.s;
    uint32_t w = (q + ((v * l.c) & 0xFFFF)) & 0xFFFF;
    if (up && l.dropMask && int16_t(w) < int16_t(l.top)) w = (w + 1) & 0xFFFF;
    const uint32_t low = l.placeShift >= 16 ? 0 : (w << l.placeShift) & 0xFFFF;
    const uint32_t high = l.placeShift >= 32   ? 0
                          : l.placeShift >= 16 ? (w << (l.placeShift - 16)) & 0xFFFF
                                               : w >> (16 - l.placeShift);
    return (high & l.placeHigh) << 16 | (low & l.placeLow);
}

// The lane form of a field of `from` bits (values 0..top) made `to` bits wide (or kept as it is
// when `widen` is false) and placed at `shift` under `mask`; false when the arithmetic does not give
// `table` for every value (bytes: the destination's size; a two-byte code keeps its low half). A
// channel dithered by `dither` must also give `tableUp`, its values one step up.
bool MakeLaneChannel(LaneChannel *l, uint32_t fieldMask, int fieldShift, int from, int to, bool widen, int shift,
                     uint32_t mask, const uint32_t *table, int bytes, const DitherPlan &dither, int channel,
                     const uint32_t *tableUp) {
    const uint32_t top = fieldMask >> fieldShift;
    if (top > 0xFF) return false;
    l->fieldMask = uint16_t(top);
    l->fieldShift = fieldShift;
    l->a = l->m = 0;
    l->c = 1;
    l->s = 0;
    l->placeShift = shift;
    l->placeLow = uint16_t(mask);
    l->placeHigh = uint16_t(mask >> 16);
    l->dropMask = uint16_t(dither.dropMask[channel]);
    l->drop = dither.drop[channel];
    l->top = uint16_t(LowBits64(to));
    if (from == 0) {
        l->c = 0;
    } else if (widen && to < from) {
        l->a = 1, l->c = 0, l->m = uint16_t(1u << (16 - (from - to)));
    } else if (widen && to > from) {
        if (to > 16) return false;
        const uint32_t a = (1u << (to - from)) - 1, b = (1u << from) - 1, c = 1u << (to - from);
        if (b == 1) {
            l->a = 0, l->c = uint16_t(a + c);
        } else {
            // The smallest multiplier and shift that divide by b exactly over the products v x a.
            bool found = false;
            for (int s = 0; s < 16 && !found; ++s) {
                const uint64_t m = ((uint64_t(1) << (16 + s)) + b - 1) / b;
                if (m > 0xFFFF) break;
                found = true;
                for (uint32_t v = 0; v <= top && found; ++v) found = ((v * a) * m >> (16 + s)) == v * a / b;
                if (found) l->a = uint16_t(a), l->m = uint16_t(m), l->s = s, l->c = uint16_t(c);
            }
            if (!found) return false;
        }
    }
    const uint32_t keep = bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (uint32_t v = 0; v <= top; ++v)
        if ((LaneValue(*l, v, false) & keep) != (table[v] & keep) ||
            (l->dropMask && (LaneValue(*l, v, true) & keep) != (tableUp[v] & keep)))
            return false;
    return true;
}
#endif

// The general conversion of integer pixels whose source fields (and alpha-image field) hold at
// most 8 bits, without a dithered channel: each field's value becomes its part of the destination
// pixel (widened, shifted and masked) by one lookup, and the choices the loop below makes for every
// pixel (key, alpha image, source alpha, red into alpha, zero colour, key skip, mirror) are made
// once. Byte for byte the loop's results.
struct NarrowPlan {
    uint32_t masks[4];
    uint8_t shifts[4];
    const uint32_t *palette;          // a palette source's entries, or null
    bool skip;                        // key skipping of a non-palette source
    uint32_t sourceChannels, skipKey;
    enum { ALPHA_KEY, ALPHA_IMAGE, ALPHA_SOURCE, ALPHA_FULL, ALPHA_RED } alpha;
    uint32_t keyR, keyG, keyB;
    uint32_t keyedOut, fixedBits;     // the alpha part of a keyed pixel; bits every pixel carries
    uint32_t keepMask;                // 0xFF for a one-byte destination, else all
    bool zeroColor;
    uint32_t colour[3][256];          // red, green, blue value -> its part of the destination pixel
    uint32_t alphaPart[256];          // source alpha, alpha-image or red value -> the alpha part
    DitherPlan dither;                // the common form's dithering of narrowed channels
    uint32_t colourUp[3][256];        // colour and alphaPart one step up, for the dithered channels
    uint32_t alphaUp[256];
    LanePlan lanes;                   // the common form in vector lanes, when it applies
};

template <int Bytes> inline uint32_t ReadCode(const uint8_t *p) {
    if (Bytes == 1) return p[0];
    if (Bytes == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    if (Bytes == 3) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return ReadLittleEndian32(p);
}

template <int Bytes> inline void WriteCode(uint8_t *p, uint32_t v) {
    for (int i = 0; i < Bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

#if defined(__SSE2__)
// The eight 16-bit lanes in reverse order.
inline __m128i ReverseLanes(__m128i x) {
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
}

// `count` (a multiple of eight) pixels of a row in the lane form; `out` is the destination of the
// first, and the row runs leftwards from it when mirroring. Dithered (Mode), the pixels are those of
// row y from a column that is a multiple of four. The carried dithering's remainders are a running
// sum of the dropped bits: a channel goes up where the sum, its prefix in the lanes added to the
// remainder before them, passes a multiple of the dropped bits' range.
template <int SB, int DB, int Channels, int Mode>
void ConvertLaneBlocks(const LanePlan &p, const uint8_t *sp, uint8_t *out, int count, bool mirror, DitherPlan *dither,
                       int y) {
    struct Constants {
        __m128i fieldShift, fieldMask, a, m, s, c, lowShift, lowMask, highLeft, highRight, highMask;
        __m128i dropMask, drop, top, threshold;
        bool low, high, dithered;
    } k[4];
    for (int i = 0; i < Channels; ++i) {
        const LaneChannel &l = p.channel[i];
        k[i].fieldShift = _mm_cvtsi32_si128(l.fieldShift);
        k[i].fieldMask = SB == 2 ? _mm_set1_epi16(short(l.fieldMask)) : _mm_set1_epi32(l.fieldMask);
        k[i].a = _mm_set1_epi16(short(l.a));
        k[i].m = _mm_set1_epi16(short(l.m));
        k[i].s = _mm_cvtsi32_si128(l.s);
        k[i].c = _mm_set1_epi16(short(l.c));
        k[i].lowShift = _mm_cvtsi32_si128(l.placeShift);
        k[i].lowMask = _mm_set1_epi16(short(l.placeLow));
        k[i].highLeft = _mm_cvtsi32_si128(l.placeShift >= 16 ? l.placeShift - 16 : 0);
        k[i].highRight = _mm_cvtsi32_si128(l.placeShift >= 16 ? 0 : 16 - l.placeShift);
        k[i].highMask = _mm_set1_epi16(short(l.placeHigh));
        k[i].low = l.placeLow != 0;
        k[i].high = DB == 4 && l.placeHigh != 0;
        k[i].dithered = Mode != PIXEL_DITHER_NONE && l.dropMask != 0;
        k[i].dropMask = _mm_set1_epi16(short(l.dropMask));
        k[i].drop = _mm_cvtsi32_si128(l.drop);
        k[i].top = _mm_set1_epi16(short(l.top));
        const uint32_t *t = dither->threshold[i][y & 3];
        k[i].threshold = _mm_setr_epi16(short(t[0]), short(t[1]), short(t[2]), short(t[3]), short(t[0]), short(t[1]),
                                        short(t[2]), short(t[3]));
    }
    uint32_t carried[4];
    for (int i = 0; i < 4; ++i) carried[i] = dither->carried[i];
    const __m128i fixedLow = _mm_set1_epi16(short(p.fixedLow)), fixedHigh = _mm_set1_epi16(short(p.fixedHigh));
    for (int x = 0; x < count; x += 8, sp += 8 * SB) {
        __m128i codes0, codes1 = _mm_setzero_si128();
        codes0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sp));
        if (SB == 4) codes1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sp + 16));
        __m128i low = fixedLow, high = fixedHigh;
#pragma GCC unroll 4
        for (int i = 0; i < Channels; ++i) {
            const Constants &c = k[i];
            __m128i v;
            if (SB == 2) {
                v = _mm_and_si128(_mm_srl_epi16(codes0, c.fieldShift), c.fieldMask);
            } else {
                v = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(codes0, c.fieldShift), c.fieldMask),
                                    _mm_and_si128(_mm_srl_epi32(codes1, c.fieldShift), c.fieldMask));
            }
            __m128i w = _mm_add_epi16(_mm_srl_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(v, c.a), c.m), c.s),
                                      _mm_mullo_epi16(v, c.c));
            if (Mode != PIXEL_DITHER_NONE && c.dithered) {
                const __m128i dropped = _mm_and_si128(v, c.dropMask);
                __m128i up;
                if (Mode == PIXEL_DITHER_ORDERED) {
                    up = _mm_cmpgt_epi16(dropped, c.threshold);
                } else {
                    __m128i sum = _mm_add_epi16(dropped, _mm_slli_si128(dropped, 2));
                    sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
                    sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
                    sum = _mm_add_epi16(sum, _mm_set1_epi16(short(carried[i])));
                    up = _mm_cmpgt_epi16(_mm_srl_epi16(sum, c.drop), _mm_srl_epi16(_mm_sub_epi16(sum, dropped), c.drop));
                    carried[i] = uint32_t(_mm_extract_epi16(sum, 7)) & p.channel[i].dropMask;
                }
                w = _mm_sub_epi16(w, _mm_and_si128(up, _mm_cmplt_epi16(w, c.top)));
            }
            if (c.low) low = _mm_or_si128(low, _mm_and_si128(_mm_sll_epi16(w, c.lowShift), c.lowMask));
            if (c.high)
                high = _mm_or_si128(
                    high, _mm_and_si128(_mm_sll_epi16(_mm_srl_epi16(w, c.highRight), c.highLeft), c.highMask));
        }
        uint8_t *at = out + (mirror ? -ptrdiff_t(x + 7) * DB : ptrdiff_t(x) * DB);
        if (mirror) {
            low = ReverseLanes(low);
            high = ReverseLanes(high);
        }
        if (DB == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at), low);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm_unpacklo_epi16(low, high));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16), _mm_unpackhi_epi16(low, high));
        }
    }
    for (int i = 0; i < 4; ++i) dither->carried[i] = carried[i];
}

#if MD_CONVERT_HAVE_AVX2
// ConvertLaneBlocks sixteen pixels at a time (`count` a multiple of 16) in 256-bit registers. The
// unpacks and packs work within each 128-bit half, so the halves are put back in pixel order before
// the stores.
template <int SB, int DB, int Channels, int Mode>
MD_CONVERT_AVX2 void ConvertLaneBlocksAvx2(const LanePlan &p, const uint8_t *sp, uint8_t *out, int count, bool mirror,
                                           DitherPlan *dither, int y) {
    struct Constants {
        __m128i fieldShift, s, lowShift, highLeft, highRight, drop;
        __m256i fieldMask, a, m, c, lowMask, highMask, dropMask, top, threshold;
        bool low, high, dithered;
    } k[4];
    for (int i = 0; i < Channels; ++i) {
        const LaneChannel &l = p.channel[i];
        k[i].fieldShift = _mm_cvtsi32_si128(l.fieldShift);
        k[i].fieldMask = SB == 2 ? _mm256_set1_epi16(short(l.fieldMask)) : _mm256_set1_epi32(l.fieldMask);
        k[i].a = _mm256_set1_epi16(short(l.a));
        k[i].m = _mm256_set1_epi16(short(l.m));
        k[i].s = _mm_cvtsi32_si128(l.s);
        k[i].c = _mm256_set1_epi16(short(l.c));
        k[i].lowShift = _mm_cvtsi32_si128(l.placeShift);
        k[i].lowMask = _mm256_set1_epi16(short(l.placeLow));
        k[i].highLeft = _mm_cvtsi32_si128(l.placeShift >= 16 ? l.placeShift - 16 : 0);
        k[i].highRight = _mm_cvtsi32_si128(l.placeShift >= 16 ? 0 : 16 - l.placeShift);
        k[i].highMask = _mm256_set1_epi16(short(l.placeHigh));
        k[i].low = l.placeLow != 0;
        k[i].high = DB == 4 && l.placeHigh != 0;
        k[i].dithered = Mode != PIXEL_DITHER_NONE && l.dropMask != 0;
        k[i].dropMask = _mm256_set1_epi16(short(l.dropMask));
        k[i].drop = _mm_cvtsi32_si128(l.drop);
        k[i].top = _mm256_set1_epi16(short(l.top));
        const uint32_t *t = dither->threshold[i][y & 3];
        k[i].threshold = _mm256_set1_epi64x(int64_t(uint64_t(t[0]) | uint64_t(t[1]) << 16 | uint64_t(t[2]) << 32 |
                                                    uint64_t(t[3]) << 48));
    }
    uint32_t carried[4];
    for (int i = 0; i < 4; ++i) carried[i] = dither->carried[i];
    // Word 7 of each half spread over its half: the prefix of the low half carried into the high one.
    const __m256i lastWord = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,
                                              14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i fixedLow = _mm256_set1_epi16(short(p.fixedLow)), fixedHigh = _mm256_set1_epi16(short(p.fixedHigh));
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                             11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    for (int x = 0; x < count; x += 16, sp += 16 * SB) {
        const __m256i codes0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sp));
        __m256i codes1 = _mm256_setzero_si256();
        if (SB == 4) codes1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sp + 32));
        __m256i low = fixedLow, high = fixedHigh;
#pragma GCC unroll 4
        for (int i = 0; i < Channels; ++i) {
            const Constants &c = k[i];
            __m256i v;
            if (SB == 2) {
                v = _mm256_and_si256(_mm256_srl_epi16(codes0, c.fieldShift), c.fieldMask);
            } else { // the pack leaves pixels 0-3, 8-11 | 4-7, 12-15: the middle quarters change places
                v = _mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(codes0, c.fieldShift), c.fieldMask),
                                       _mm256_and_si256(_mm256_srl_epi32(codes1, c.fieldShift), c.fieldMask));
                v = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
            }
            __m256i w = _mm256_add_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(v, c.a), c.m), c.s),
                                         _mm256_mullo_epi16(v, c.c));
            if (Mode != PIXEL_DITHER_NONE && c.dithered) {
                const __m256i dropped = _mm256_and_si256(v, c.dropMask);
                __m256i up;
                if (Mode == PIXEL_DITHER_ORDERED) {
                    up = _mm256_cmpgt_epi16(dropped, c.threshold);
                } else {
                    __m256i sum = _mm256_add_epi16(dropped, _mm256_slli_si256(dropped, 2));
                    sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 4));
                    sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 8));
                    const __m256i spread = _mm256_shuffle_epi8(sum, lastWord);
                    sum = _mm256_add_epi16(sum, _mm256_permute2x128_si256(spread, spread, 0x08));
                    sum = _mm256_add_epi16(sum, _mm256_set1_epi16(short(carried[i])));
                    up = _mm256_cmpgt_epi16(_mm256_srl_epi16(sum, c.drop),
                                            _mm256_srl_epi16(_mm256_sub_epi16(sum, dropped), c.drop));
                    carried[i] = uint32_t(_mm256_extract_epi16(sum, 15)) & p.channel[i].dropMask;
                }
                w = _mm256_sub_epi16(w, _mm256_and_si256(up, _mm256_cmpgt_epi16(c.top, w)));
            }
            if (c.low) low = _mm256_or_si256(low, _mm256_and_si256(_mm256_sll_epi16(w, c.lowShift), c.lowMask));
            if (c.high)
                high = _mm256_or_si256(high, _mm256_and_si256(_mm256_sll_epi16(_mm256_srl_epi16(w, c.highRight), c.highLeft),
                                                              c.highMask));
        }
        uint8_t *at = out + (mirror ? -ptrdiff_t(x + 15) * DB : ptrdiff_t(x) * DB);
        if (mirror) { // the sixteen lanes in reverse order
            low = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(low, reverse), _MM_SHUFFLE(1, 0, 3, 2));
            high = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(high, reverse), _MM_SHUFFLE(1, 0, 3, 2));
        }
        if (DB == 2) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), low);
        } else { // the unpacks give pixels 0-3 | 8-11 and 4-7 | 12-15
            const __m256i a = _mm256_unpacklo_epi16(low, high), b = _mm256_unpackhi_epi16(low, high);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), _mm256_permute2x128_si256(a, b, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(at + 32), _mm256_permute2x128_si256(a, b, 0x31));
        }
    }
    for (int i = 0; i < 4; ++i) dither->carried[i] = carried[i];
}
#endif

template <int SB, int DB, int Mode>
void ConvertLanesDithered(const LanePlan &p, const uint8_t *sp, uint8_t *out, int count, bool mirror, DitherPlan *dither,
                          int y) {
#if MD_CONVERT_HAVE_AVX2
    if (MdCpuHasAvx2()) {
        const int wide = count & ~15;
        if (p.count == 4) ConvertLaneBlocksAvx2<SB, DB, 4, Mode>(p, sp, out, wide, mirror, dither, y);
        else ConvertLaneBlocksAvx2<SB, DB, 3, Mode>(p, sp, out, wide, mirror, dither, y);
        sp += ptrdiff_t(wide) * SB;
        out += (mirror ? -ptrdiff_t(wide) : ptrdiff_t(wide)) * DB;
        count -= wide;
    }
#endif
    if (p.count == 4) ConvertLaneBlocks<SB, DB, 4, Mode>(p, sp, out, count, mirror, dither, y);
    else ConvertLaneBlocks<SB, DB, 3, Mode>(p, sp, out, count, mirror, dither, y);
}

// `count` (a multiple of eight) pixels of row y from its first column in the lane form.
template <int SB, int DB>
void ConvertLanes(const LanePlan &p, const uint8_t *sp, uint8_t *out, int count, bool mirror, DitherPlan *dither, int y) {
    switch (dither->mode) {
    case PIXEL_DITHER_ORDERED: ConvertLanesDithered<SB, DB, PIXEL_DITHER_ORDERED>(p, sp, out, count, mirror, dither, y); break;
    case PIXEL_DITHER_CARRIED: ConvertLanesDithered<SB, DB, PIXEL_DITHER_CARRIED>(p, sp, out, count, mirror, dither, y); break;
    default: ConvertLanesDithered<SB, DB, PIXEL_DITHER_NONE>(p, sp, out, count, mirror, dither, y); break;
    }
}
#endif

template <int SB, int DB> void ConvertNarrowRows(const Job &j, const NarrowPlan &n) {
    // Everything the loop reads is held in locals: the byte stores could otherwise alias the plan.
    const int ab = j.alpha ? j.af->bytesPerPixel : 0;
    const uint32_t *alphaPalette = j.alpha && IsPalette(j.af) ? j.af->palette : nullptr;
    const uint32_t alphaImageMask = j.alpha ? j.af->redMask : 0;
    const int alphaImageShift = j.alpha ? j.af->redShift : 0;
    const uint32_t mr = n.masks[0], mg = n.masks[1], mb = n.masks[2], ma = n.masks[3];
    const int sr = n.shifts[0], sg = n.shifts[1], sb = n.shifts[2], sa = n.shifts[3];
    const uint32_t *palette = n.palette, *red = n.colour[0], *green = n.colour[1], *blue = n.colour[2];
    const uint32_t *alphaPart = n.alphaPart;
    const bool skip = n.skip, zeroColor = n.zeroColor;
    const uint32_t sourceChannels = n.sourceChannels, skipKey = n.skipKey, keyR = n.keyR, keyG = n.keyG,
                   keyB = n.keyB, keyedOut = n.keyedOut, fixedBits = n.fixedBits, keepMask = n.keepMask;
    const auto alphaMode = n.alpha;
    const ptrdiff_t step = j.mirror ? -DB : DB;
    if (!palette && !skip && !zeroColor && (alphaMode == NarrowPlan::ALPHA_FULL || alphaMode == NarrowPlan::ALPHA_SOURCE)) {
        // The common form (plain pixels, alpha fixed or from the source) with fewer values alive.
        const uint32_t *alphaOf = alphaMode == NarrowPlan::ALPHA_SOURCE ? alphaPart : nullptr;
        DitherPlan dither = n.dither; // its carried remainders change
        for (int y = 0; y < j.height; ++y) {
            const uint8_t *sp = j.src + ptrdiff_t(y) * j.srcPitch;
            uint8_t *out = j.dst + ptrdiff_t(y) * j.dstPitch + (j.mirror ? ptrdiff_t(j.width - 1) * DB : 0);
            int x = 0;
#if defined(__SSE2__)
            if constexpr ((SB == 2 || SB == 4) && (DB == 2 || DB == 4)) {
                if (n.lanes.count) {
                    x = j.width & ~7;
                    ConvertLanes<SB, DB>(n.lanes, sp, out, x, j.mirror, &dither, y);
                    sp += ptrdiff_t(x) * SB;
                    out += step * x;
                }
            }
#endif
            if (dither.mode != PIXEL_DITHER_NONE) {
                for (; x < j.width; ++x, sp += SB, out += step) {
                    const uint32_t code = ReadCode<SB>(sp);
                    const uint32_t r = (code & mr) >> sr, g = (code & mg) >> sg, b = (code & mb) >> sb;
                    uint32_t result = fixedBits | (dither.Up(0, r, x, y) ? n.colourUp[0] : red)[r] |
                                      (dither.Up(1, g, x, y) ? n.colourUp[1] : green)[g] |
                                      (dither.Up(2, b, x, y) ? n.colourUp[2] : blue)[b];
                    if (alphaOf) {
                        const uint32_t a = (code & ma) >> sa;
                        result |= (dither.Up(3, a, x, y) ? n.alphaUp : alphaOf)[a];
                    }
                    WriteCode<DB>(out, result & keepMask);
                }
            }
            for (; x < j.width; ++x, sp += SB, out += step) {
                const uint32_t code = ReadCode<SB>(sp);
                uint32_t result = fixedBits | red[(code & mr) >> sr] | green[(code & mg) >> sg] | blue[(code & mb) >> sb];
                if (alphaOf) result |= alphaOf[(code & ma) >> sa];
                WriteCode<DB>(out, result & keepMask);
            }
        }
        return;
    }
    for (int y = 0; y < j.height; ++y) {
        const uint8_t *sp = j.src + ptrdiff_t(y) * j.srcPitch;
        const uint8_t *ap = j.alpha ? j.alpha + ptrdiff_t(y) * j.alphaPitch : nullptr;
        uint8_t *dp = j.dst + ptrdiff_t(y) * j.dstPitch;
        uint8_t *out = j.mirror ? dp + ptrdiff_t(j.width - 1) * DB : dp;
        for (int x = 0; x < j.width; ++x, sp += SB, out += step) {
            const uint32_t code = palette ? palette[sp[0]] : ReadCode<SB>(sp);
            if (skip && (code & sourceChannels) == skipKey) continue;
            const uint32_t r = (code & mr) >> sr, g = (code & mg) >> sg, b = (code & mb) >> sb;
            uint32_t result = fixedBits;
            if (!zeroColor) result |= red[r] | green[g] | blue[b];
            switch (alphaMode) {
            case NarrowPlan::ALPHA_KEY: result |= r == keyR && g == keyG && b == keyB ? keyedOut : alphaPart[0]; break;
            case NarrowPlan::ALPHA_IMAGE: {
                const uint8_t *a = ap + ptrdiff_t(x) * ab;
                const uint32_t acode = alphaPalette ? alphaPalette[a[0]] : ReadPixelCode(a, ab);
                result |= alphaPart[(acode & alphaImageMask) >> alphaImageShift];
                break;
            }
            case NarrowPlan::ALPHA_SOURCE: result |= alphaPart[(code & ma) >> sa]; break;
            case NarrowPlan::ALPHA_RED: result |= alphaPart[r]; break;
            case NarrowPlan::ALPHA_FULL: break;
            }
            WriteCode<DB>(out, result & keepMask);
        }
    }
}

template <int SB> void ConvertNarrowInto(const Job &j, const NarrowPlan &n) {
    switch (j.d->bytesPerPixel) {
    case 1: ConvertNarrowRows<SB, 1>(j, n); break;
    case 2: ConvertNarrowRows<SB, 2>(j, n); break;
    case 3: ConvertNarrowRows<SB, 3>(j, n); break;
    default: ConvertNarrowRows<SB, 4>(j, n); break;
    }
}

void ConvertNarrow(const Job &j, const NarrowPlan &n) {
    switch (n.palette ? 1 : j.s->bytesPerPixel) {
    case 1: ConvertNarrowInto<1>(j, n); break;
    case 2: ConvertNarrowInto<2>(j, n); break;
    case 3: ConvertNarrowInto<3>(j, n); break;
    default: ConvertNarrowInto<4>(j, n); break;
    }
}

int ConvertGeneral(const Job &j) {
    const COLOR_FORMAT *s = j.s, *d = j.d;
    // Multi-channel 8-bit (and 32-bit integer) channels are converted by the direct cases only.
    if ((IsMulti(s) && !IsWide(s)) || (IsMulti(d) && !IsWide(d)) || (IsMulti(s) && s->bitsPerChannel == 32 && !s->floatFlag) ||
        (IsMulti(d) && d->bitsPerChannel == 32 && !d->floatFlag))
        return -1;
    const bool wideSource = IsWide(s), wideDest = IsWide(d), sPal = IsPalette(s);
    // A wide source reaches integer destinations as 32-bit ARGB.
    const COLOR_FORMAT *es = wideSource ? &Argb32() : s;
    const int sb = s->bytesPerPixel, db = d->bytesPerPixel;
    const int ab = j.alpha ? j.af->bytesPerPixel : 0;

    const uint32_t sourceChannels = es->redMask | es->greenMask | es->blueMask | es->alphaMask;
    uint32_t skipKey = 0;
    if (j.keySkip) skipKey = j.key ? j.keyColor : (j.keyColor & DepthMask(es->bitDepth) & sourceChannels);
    uint32_t keyR = 0, keyG = 0, keyB = 0;
    if (j.key) {
        // The key packed into the source format and split again (a palette source: the entry chosen).
        const uint32_t kc = PackColorCode(es, int(j.keyColor >> 16) & 0xFF, int(j.keyColor >> 8) & 0xFF, int(j.keyColor) & 0xFF, 0);
        const uint32_t k = sPal ? es->palette[kc & 0xFF] : kc;
        keyR = (k & es->redMask) >> es->redShift;
        keyG = (k & es->greenMask) >> es->greenShift;
        keyB = (k & es->blueMask) >> es->blueShift;
    }
    const uint32_t fullAlpha = uint32_t(LowBits64(d->alphaWidth));
    const bool convert = es->redWidth != d->redWidth || es->greenWidth != d->greenWidth ||
                         (j.alpha && j.af->redWidth != d->alphaWidth);
    const bool dither = convert && (j.ditherMode == PIXEL_DITHER_ORDERED || j.ditherMode == PIXEL_DITHER_CARRIED);
    const int sw[4] = {es->redWidth, es->greenWidth, es->blueWidth, es->alphaWidth};
    const int tw[4] = {d->redWidth, d->greenWidth, d->blueWidth, d->alphaWidth};
    uint64_t carried[4] = {0, 0, 0, 0};
    WidenTable widen[4], widenAlphaImage;
    for (int i = 0; i < 3; ++i) widen[i].Build(sw[i], tw[i]);
    widen[3].Build(es->alphaWidth, d->alphaWidth);
    if (j.alpha) widenAlphaImage.Build(j.af->redWidth, d->alphaWidth);

    if (!wideSource && !wideDest) {
        // The looked-up form, when every field it looks up fits a table and no channel is dithered but
        // in its common form (plain pixels, alpha fixed or from the source).
        const bool alphaFromSource = !j.key && !j.alpha && es->alphaWidth && d->alphaWidth && !j.redToAlpha;
        const bool commonForm = !sPal && !j.keySkip && !j.zeroColor && !j.key && !j.alpha && !j.redToAlpha;
        bool narrow = true;
        const uint32_t masks[4] = {es->redMask, es->greenMask, es->blueMask, es->alphaMask};
        const uint8_t shifts[4] = {es->redShift, es->greenShift, es->blueShift, es->alphaShift};
        for (int i = 0; i < 4; ++i) narrow = narrow && (masks[i] >> shifts[i]) < 256;
        if (j.alpha) narrow = narrow && (j.af->redMask >> j.af->redShift) < 256;
        if (dither && !commonForm)
            for (int i = 0; i < 4; ++i) narrow = narrow && (tw[i] >= sw[i] || (i == 3 && !alphaFromSource));
        if (narrow) {
            NarrowPlan plan;
            NarrowPlan *n = &plan;
            for (int i = 0; i < 4; ++i) n->masks[i] = masks[i], n->shifts[i] = shifts[i];
            n->palette = sPal ? s->palette : nullptr;
            n->skip = j.keySkip && !sPal;
            n->sourceChannels = sourceChannels;
            n->skipKey = skipKey;
            n->keyR = keyR, n->keyG = keyG, n->keyB = keyB;
            n->zeroColor = j.zeroColor;
            n->keepMask = db == 1 ? 0xFFu : 0xFFFFFFFFu;
            n->fixedBits = db != 1 && db != 3 ? d->unusedMask : 0;
            const uint32_t dmasks[3] = {d->redMask, d->greenMask, d->blueMask};
            const uint8_t dshifts[3] = {d->redShift, d->greenShift, d->blueShift};
            // Only the values a field can hold are looked up (and filled).
            for (int i = 0; i < 3; ++i)
                for (uint32_t v = 0; v <= masks[i] >> shifts[i]; ++v)
                    n->colour[i][v] = ((convert ? widen[i](v) : v) << dshifts[i]) & dmasks[i];
            auto place = [&](uint32_t a) { return (a << d->alphaShift) & d->alphaMask; };
            const uint32_t alphaValues = j.redToAlpha ? masks[0] >> shifts[0]
                                         : j.alpha    ? j.af->redMask >> j.af->redShift
                                                      : masks[3] >> shifts[3];
            for (uint32_t v = 0; v <= alphaValues; ++v) {
                if (j.redToAlpha) {
                    n->alpha = NarrowPlan::ALPHA_RED;
                    n->alphaPart[v] = place(v);
                } else if (j.key) {
                    n->alpha = NarrowPlan::ALPHA_KEY;
                    n->alphaPart[v] = place(fullAlpha);
                    n->keyedOut = place(0);
                } else if (j.alpha) {
                    n->alpha = NarrowPlan::ALPHA_IMAGE;
                    n->alphaPart[v] = place(widenAlphaImage(v));
                } else if (es->alphaWidth) {
                    n->alpha = NarrowPlan::ALPHA_SOURCE;
                    n->alphaPart[v] = place(d->alphaWidth ? widen[3](v) : 0);
                } else {
                    n->alpha = NarrowPlan::ALPHA_FULL;
                    n->alphaPart[v] = 0;
                }
            }
            if (n->alpha == NarrowPlan::ALPHA_FULL) n->fixedBits |= place(fullAlpha);
            if (dither && commonForm) {
                // One step up is the widened value plus one, held at the channel's largest.
                auto up = [](uint32_t w, int width) { return w < LowBits64(width) ? w + 1 : w; };
                for (int i = 0; i < 4; ++i)
                    if (tw[i] < sw[i] && (i < 3 || alphaFromSource)) n->dither.Dither(i, sw[i] - tw[i]);
                n->dither.mode = j.ditherMode;
                for (int i = 0; i < 3; ++i)
                    for (uint32_t v = 0; v <= masks[i] >> shifts[i]; ++v)
                        n->colourUp[i][v] = (up(widen[i](v), tw[i]) << dshifts[i]) & dmasks[i];
                if (n->alpha == NarrowPlan::ALPHA_SOURCE)
                    for (uint32_t v = 0; v <= masks[3] >> shifts[3]; ++v)
                        n->alphaUp[v] = place(d->alphaWidth ? up(widen[3](v), tw[3]) : 0);
            }
#if defined(__SSE2__)
            // The common form of two- and four-byte codes in vector lanes, where they give the tables'
            // values.
            if (!sPal && !n->skip && !n->zeroColor && (sb == 2 || sb == 4) && (db == 2 || db == 4) && j.width >= 8 &&
                (n->alpha == NarrowPlan::ALPHA_FULL || n->alpha == NarrowPlan::ALPHA_SOURCE)) {
                LanePlan &l = n->lanes;
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i)
                    ok = MakeLaneChannel(&l.channel[l.count++], masks[i], shifts[i], sw[i], tw[i], convert, dshifts[i],
                                         dmasks[i], n->colour[i], db, n->dither, i, n->colourUp[i]);
                if (ok && n->alpha == NarrowPlan::ALPHA_SOURCE && d->alphaMask)
                    ok = MakeLaneChannel(&l.channel[l.count++], masks[3], shifts[3], sw[3], tw[3], true, d->alphaShift,
                                         d->alphaMask, n->alphaPart, db, n->dither, 3, n->alphaUp);
                l.fixedLow = uint16_t(n->fixedBits);
                l.fixedHigh = uint16_t(n->fixedBits >> 16);
                if (!ok) l.count = 0;
            }
#endif
            ConvertNarrow(j, plan);
            return 0;
        }
    }

    for (int y = 0; y < j.height; ++y) {
        const uint8_t *sp = j.src + ptrdiff_t(y) * j.srcPitch;
        uint8_t *dp = j.dst + ptrdiff_t(y) * j.dstPitch;
        for (int x = 0; x < j.width; ++x) {
            const uint8_t *pixel = sp + ptrdiff_t(x) * sb;
            uint8_t *out = dp + ptrdiff_t(j.mirror ? j.width - 1 - x : x) * db;
            float f[4] = {0, 0, 0, 0};
            uint32_t u16[4] = {0, 0, 0, 0};
            uint32_t code;
            if (wideSource) {
                ReadWide(s, pixel, f, u16);
                if (wideDest) {
                    WriteWidePixel(d, out, s, f, u16, nullptr, 0);
                    continue;
                }
                if (s->floatFlag)
                    code = FloatToByte(f[3]) << 24 | FloatToByte(f[0]) << 16 | FloatToByte(f[1]) << 8 | FloatToByte(f[2]);
                else
                    code = (u16[3] >> 8) << 24 | (u16[0] >> 8) << 16 | (u16[1] >> 8) << 8 | (u16[2] >> 8);
            } else {
                code = sPal ? s->palette[pixel[0]] : ReadPixelCode(pixel, sb);
                if (wideDest) {
                    WriteWidePixel(d, out, s, f, u16, s, code);
                    continue;
                }
            }
            if (j.keySkip && !sPal && (code & sourceChannels) == skipKey) continue;

            uint32_t v[4] = {(code & es->redMask) >> es->redShift, (code & es->greenMask) >> es->greenShift,
                             (code & es->blueMask) >> es->blueShift, (code & es->alphaMask) >> es->alphaShift};
            const uint32_t sourceValue[4] = {v[0], v[1], v[2], v[3]};
            bool alphaFromSource = false;
            if (j.key) {
                v[3] = (v[0] == keyR && v[1] == keyG && v[2] == keyB) ? 0 : fullAlpha;
            } else if (j.alpha) {
                const uint8_t *ap = j.alpha + ptrdiff_t(y) * j.alphaPitch + ptrdiff_t(x) * ab;
                const uint32_t acode = IsPalette(j.af) ? j.af->palette[ap[0]] : ReadPixelCode(ap, ab);
                v[3] = widenAlphaImage((acode & j.af->redMask) >> j.af->redShift);
            } else if (es->alphaWidth) {
                v[3] = d->alphaWidth ? widen[3](v[3]) : 0;
                alphaFromSource = d->alphaWidth != 0;
            } else {
                v[3] = fullAlpha;
            }
            if (j.redToAlpha) {
                v[3] = sourceValue[0];
                alphaFromSource = false;
            }
            if (convert)
                for (int i = 0; i < 3; ++i) v[i] = widen[i](v[i]);
            if (dither) {
                for (int i = 0; i < 4; ++i) {
                    if (tw[i] >= sw[i] || (i == 3 && !alphaFromSource)) continue;
                    const int drop = sw[i] - tw[i];
                    const uint64_t dropped = sourceValue[i] & LowBits64(drop);
                    bool up;
                    if (j.ditherMode == PIXEL_DITHER_ORDERED) {
                        up = dropped > ((uint64_t(1) << drop) * uint64_t(kDitherMatrix[y & 3][x & 3])) / 16;
                    } else {
                        carried[i] += dropped;
                        up = carried[i] > LowBits64(drop);
                        if (up) carried[i] &= LowBits64(drop);
                    }
                    if (up && v[i] < LowBits64(tw[i])) ++v[i];
                }
            }
            if (j.zeroColor) v[0] = v[1] = v[2] = 0;
            uint32_t result = ((v[3] << d->alphaShift) & d->alphaMask) | ((v[2] << d->blueShift) & d->blueMask) |
                              ((v[1] << d->greenShift) & d->greenMask) | ((v[0] << d->redShift) & d->redMask);
            if (db == 1) result &= 0xFF;
            else if (db != 3) result |= d->unusedMask;
            WritePixelCode(out, db, result);
        }
    }
    return 0;
}

// ---- The cases before the general conversion -----------------------------------------------------

void CopyRows(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, size_t bytes, int height) {
    for (int y = 0; y < height; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, bytes);
}

// Two source bytes make one destination byte (second << 4 | first); an odd last pixel is a whole byte.
void PackFourBit(uint8_t *dst, int dstPitch, const uint8_t *src, int srcPitch, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
        uint8_t *dp = dst + ptrdiff_t(y) * dstPitch;
        int x = 0;
        for (; x + 1 < width; x += 2) *dp++ = uint8_t(sp[x + 1] << 4 | sp[x]);
        if (x < width) *dp = sp[x];
    }
}

} // namespace

int BltConvertPixelFormat(void *dstPixels, int dstPitch, const COLOR_FORMAT *d, const void *srcPixels,
                          int srcPitch, const COLOR_FORMAT *s, const void *alphaPixels, int alphaPitch,
                          const COLOR_FORMAT *af, int dstX, int dstY, const MD_RECT *rect, int mirror,
                          int keyToAlpha, uint32_t keyColor, int ditherMode, int zeroColor, int redToAlpha,
                          int keySkip, int paletteRemap) {
    if (!dstPixels || !srcPixels || !d || !s || !rect) return -1;
    const int64_t w64 = int64_t(rect->right) - rect->left, h64 = int64_t(rect->bottom) - rect->top;
    if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX) return -1;
    const int w = int(w64), h = int(h64);
    if (!IsAddressable(s) || !(IsAddressable(d) || (IsFourBit(d) && d->formatCode == 0))) return -1;

    // Effective flags.
    const bool alphaImage = alphaPixels && af && d->alphaWidth != 0 && s->alphaWidth == 0;
    if (alphaImage && (!IsAddressable(af) || IsMulti(af))) return -1;
    bool key = keyToAlpha && d->alphaWidth != 0 && s->alphaWidth == 0 && !alphaPixels && !redToAlpha;
    const bool wide = IsWide(s) || IsWide(d);
    if (wide) key = false;
    const bool skip = keySkip && !mirror;

    const int sb = s->bytesPerPixel, db = d->bytesPerPixel;
    const uint8_t *src = static_cast<const uint8_t *>(srcPixels) + ptrdiff_t(rect->top) * srcPitch + ptrdiff_t(rect->left) * sb;
    uint8_t *dstRow = static_cast<uint8_t *>(dstPixels) + ptrdiff_t(dstY) * dstPitch;
    uint8_t *dst = dstRow + ptrdiff_t(dstX) * db;
    Job job{dst, dstPitch, d, src, srcPitch, s, nullptr, alphaPitch, af, w, h,
            mirror != 0, key, zeroColor != 0, redToAlpha != 0, skip, keyColor, ditherMode};
    if (alphaImage)
        job.alpha = static_cast<const uint8_t *>(alphaPixels) + ptrdiff_t(rect->top) * alphaPitch +
                    ptrdiff_t(rect->left) * af->bytesPerPixel;

    // Float or 16-bit channels on either side: equal layouts copy rows, all else is converted.
    if (wide) {
        if (IsFourBit(d)) return -1;
        if (!alphaImage && !zeroColor && !redToAlpha && s->floatFlag == d->floatFlag &&
            s->bitsPerChannel == d->bitsPerChannel && s->channelCount == d->channelCount && sb == db) {
            CopyRows(dst, dstPitch, src, srcPitch, size_t(w) * sb, h);
            return 0;
        }
        return ConvertGeneral(job);
    }

    if (IsFourBit(d)) {
        if (IsMulti(s) || s->bitDepth != 8 || (dstX & 1)) return -1;
        PackFourBit(dstRow + dstX / 2, dstPitch, src, srcPitch, w, h);
        return 0;
    }

    const bool sPal = IsPalette(s), dPal = IsPalette(d);
    if (paletteRemap && sPal && dPal && std::memcmp(s->palette, d->palette, sizeof(s->palette)) != 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t e = s->palette[src[ptrdiff_t(y) * srcPitch + x]];
                dst[ptrdiff_t(y) * dstPitch + x] = uint8_t(PackColorCode(d, int(e >> 16) & 0xFF, int(e >> 8) & 0xFF, int(e) & 0xFF, 0));
            }
        return 0;
    }

    // A palette destination of a 16-, 24- or 32-bit source: the nearest entry to the unscaled values.
    if (dPal && !sPal && !redToAlpha && !mirror) {
        if (IsMulti(s)) return 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = ReadPixelCode(src + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * sb, sb);
                dst[ptrdiff_t(y) * dstPitch + x] = uint8_t(PackColorCode(d, int((c & s->redMask) >> s->redShift),
                                                                         int((c & s->greenMask) >> s->greenShift),
                                                                         int((c & s->blueMask) >> s->blueShift),
                                                                         int((c & s->alphaMask) >> s->alphaShift)));
            }
        return 0;
    }

    if (dPal && sPal && !zeroColor && !redToAlpha && !skip && !mirror) {
        int highest = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
            std::memcpy(dst + ptrdiff_t(y) * dstPitch, sp, size_t(w));
            for (int x = 0; x < w; ++x)
                if (sp[x] > highest) highest = sp[x];
        }
        return highest;
    }

    const bool maskForms = !IsMulti(s) && !IsMulti(d);
    const bool sameDepthAndColours = maskForms && s->bitDepth == d->bitDepth && s->redMask == d->redMask &&
                                     s->greenMask == d->greenMask && s->blueMask == d->blueMask;
    if (!key && !alphaImage && !zeroColor && !redToAlpha && sameDepthAndColours && s->alphaMask == d->alphaMask) {
        if (!mirror && !skip) {
            CopyRows(dst, dstPitch, src, srcPitch, size_t(w) * sb, h);
            return 0;
        }
        const uint32_t keyCode = keyColor & DepthMask(s->bitDepth);
        for (int y = 0; y < h; ++y) {
            const uint8_t *sp = src + ptrdiff_t(y) * srcPitch;
            uint8_t *dp = dst + ptrdiff_t(y) * dstPitch;
            for (int x = 0; x < w; ++x) {
                const uint32_t v = ReadPixelCode(sp + ptrdiff_t(x) * sb, sb);
                if (skip && v == keyCode) continue;
                WritePixelCode(dp + ptrdiff_t(mirror ? w - 1 - x : x) * db, db, v);
            }
        }
        return 0;
    }

    // Colour key into alpha between equal colour layouts: the key is compared over the colour bits.
    if (key && !zeroColor && !redToAlpha && !mirror && sameDepthAndColours) {
        const uint32_t colours = d->redMask | d->greenMask | d->blueMask;
        const uint32_t keyCode = PackColorCode(d, int(keyColor >> 16) & 0xFF, int(keyColor >> 8) & 0xFF, int(keyColor) & 0xFF, 255);
        const uint32_t outside = ~colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = ReadPixelCode(src + ptrdiff_t(y) * srcPitch + ptrdiff_t(x) * sb, sb);
                if (sb == 4) v |= outside;
                v = (v & colours) == (keyCode & colours) ? (v & ~d->alphaMask) : (v | d->alphaMask);
                WritePixelCode(dst + ptrdiff_t(y) * dstPitch + ptrdiff_t(x) * db, db, v);
            }
        return 0;
    }

    if (!ditherMode && !zeroColor && !redToAlpha && !mirror && !alphaImage && !skip) {
        const PIXEL_CONVERT_DIRECT_ARGS direct = {dst, dstPitch, d, src, srcPitch, s, w, h, key ? 1 : 0, keyColor};
        if (ConvertPixelsDirect(direct)) return 0;
    }
    return ConvertGeneral(job);
}
