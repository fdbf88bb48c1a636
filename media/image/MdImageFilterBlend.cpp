// The blend kinds of the blend image over the source, and the channel mix.
#include "MdImageFilterInternal.h"

#include <cmath>

using namespace imagefilter;

namespace {

// Combines a source and a blend image pixel by pixel into a destination whose size drives the
// loops, so both inputs must cover it. FilterImageBlend sends the mixing kinds to MixImages, which
// keeps the source alpha and weights each channel's result by the blend alpha, and the alpha kinds
// to AlphaImages, which works out a new alpha. Both do their arithmetic on straight colours, read
// through Straight and put back by WritePixel. FilterImageRgbaMix stands apart and only copies
// bytes. The one piece of shared state is the soft light table, built on first use.
enum {
    KIND_NORMAL = 0,
    // The numbering skips 1, a value FilterImageBlend matches to no case; from here the kinds
    // count up by one to 16.
    KIND_MULTIPLE = 2,
    KIND_DIFFERENCE,
    KIND_ADD,
    KIND_SCREEN,
    KIND_OVERLAY,
    KIND_DODGE,
    KIND_BURN,
    KIND_DARKEN,
    KIND_LIGHTEN,
    KIND_SOFT_LIGHT,
    KIND_HARD_LIGHT,
    KIND_EXCLUSION,
    KIND_NORMAL_ALPHA,
    KIND_ADD_ALPHA,
    KIND_MULTIPLE_ALPHA_ONLY,
};

inline int Min255(int v) { return v > 255 ? 255 : v; }

// The upper formula is symmetric in s and b, so overlay and hard light differ only in whose byte
// sets low: the source's or the blend's.
int OverlayOf(int s, int b, bool low) {
    // The cap is needed at the top: s = b = 255 gives 511 - 255 = 256.
    return low ? (2 * s * b) >> 8 : Min255(((2 * ((256 - b) * s + b * 256)) >> 8) - 255);
}

// trunc(255 x (s / 255) ^ e) for every blend and source byte, in single precision (e = 2(1 - b/255)
// below 128, else 0.5 / (b / 255)); made once.
const uint8_t (&SoftLightTable())[256][256] {
    static uint8_t table[256][256];
    // The initialiser of a local static runs once even when several threads arrive together, so
    // callers get the table only when it is full.
    static const bool built = [] {
        for (int b = 0; b < 256; ++b) {
            const float bf = float(b) / 255.0f;
            // The exponent falls from 2 at b = 0 to 0.5 at b = 255, and bf is at least 128 / 255
            // where it divides. For b = 255, s = 64 the entry is 127.
            const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
            for (int s = 0; s < 256; ++s) {
                const float v = 255.0f * std::pow(float(s) / 255.0f, e);
                table[b][s] = uint8_t(v > 255.0f ? 255 : v > 0.0f ? int(v) : 0);
            }
        }
        return true;
    }();
    (void)built;
    return table;
}

// The result X of the mixing kinds for one channel.
template <int Kind> inline int Mix(int s, int b, const uint8_t (*soft)[256]) {
    switch (Kind) {
    case KIND_NORMAL: return b;
    case KIND_MULTIPLE: return (s * b) >> 8;
    case KIND_DIFFERENCE: return s > b ? s - b : 0;
    case KIND_ADD: return Min255(s + b);
    case KIND_SCREEN: return Min255(255 - (((255 - b) * (255 - s)) >> 8));
    case KIND_OVERLAY: return OverlayOf(s, b, s < 128);
    // The test for 255 keeps the divisor above 0. With s = 100, b = 127 the result is 25600 / 128
    // = 200.
    case KIND_DODGE: return b == 255 ? 255 : Min255(s * 256 / (255 - b));
    case KIND_BURN: {
        // b + 1 keeps the divisor above 0. With s = 200, b = 127 this is 255 - 110 = 145; a dark
        // source over a dark blend goes far below 0.
        const int v = 255 + (s - 255) * 256 / (b + 1);
        return v < 0 ? 0 : v;
    }
    case KIND_DARKEN: return s < b ? s : b;
    case KIND_LIGHTEN: return s > b ? s : b;
    // The only case that reads soft, which is null for the other kinds.
    case KIND_SOFT_LIGHT: return soft[b][s];
    case KIND_HARD_LIGHT: return OverlayOf(s, b, b < 128);
    default: return Min255((2 * ((128 - b) * s + b * 128)) >> 8);
    }
}

// The mixing kinds: X per channel, then back toward the source by blend alpha x ratio.
template <int Kind> void MixImages(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, int r256, int pma) {
    const uint8_t(*soft)[256] = Kind == KIND_SOFT_LIGHT ? SoftLightTable() : nullptr;
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *sp = Row(src, y), *bp = Row(blend, y);
        uint8_t *d = Row(dst, y);
        for (int x = 0; x < dst->width; ++x, sp += 4, bp += 4, d += 4) {
            const Straight s(sp, pma), b(bp, pma);
            // The weight is on a 65536 scale: blend alpha 128 at ratio 256 gives 32768, taking s =
            // 100 and X = 200 to 150. A ratio within 0..256 keeps the result between s and X, as
            // WritePixel needs when it uses it as a table index.
            const int weight = bp[3] * r256;
            const int xb = Mix<Kind>(s.b, b.b, soft), xg = Mix<Kind>(s.g, b.g, soft), xr = Mix<Kind>(s.r, b.r, soft);
            WritePixel(d, (s.b * 65536 + (xb - s.b) * weight) >> 16, (s.g * 65536 + (xg - s.g) * weight) >> 16,
                       (s.r * 65536 + (xr - s.r) * weight) >> 16, sp[3], pma);
        }
    }
}

// The alpha kinds: the blend image over the source, added to it, or multiplying its alpha only.
void AlphaImages(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, int kind, int r256, int pma) {
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *sp = Row(src, y), *bp = Row(blend, y);
        uint8_t *d = Row(dst, y);
        for (int x = 0; x < dst->width; ++x, sp += 4, bp += 4, d += 4) {
            const Straight s(sp, pma), b(bp, pma);
            const int as = sp[3], ab = bp[3];
            if (kind == KIND_MULTIPLE_ALPHA_ONLY) {
                // Moves the alpha toward as x ab / 256 by the ratio; the blend colours are not
                // used. For as = 200, ab = 128 at ratio 256 the target is 100 and so is the
                // result.
                const int alpha = (as * 65536 + (((as * ab) >> 8) - as) * r256 * 255) >> 16;
                WritePixel(d, s.b, s.g, s.r, alpha, pma);
                continue;
            }
            const int a = (ab * r256) >> 8;
            if (kind == KIND_NORMAL_ALPHA) {
                const int k = 256 - a;
                const unsigned total = unsigned(as * k + a * 256);
                // Both alphas are 0, so there is nothing to divide by; the destination pixel keeps
                // its old bytes.
                if (total == 0) continue;
                auto over = [&](int sc, int bc) {
                    // A mean weighted by each image's share of the total: as = 255, a = 128 with
                    // colours 100 and 200 gives 9817600 / 65408 = 150.
                    return int((unsigned(sc * as * k) + unsigned(bc * a * 256)) / total);
                };
                WritePixel(d, over(s.b, b.b), over(s.g, b.g), over(s.r, b.r), int(total >> 8), pma);
            } else {
                const int total = (as * (256 - a) + a * 256) >> 8;
                if (total == 0) continue;
                // The source term is not reduced by the blend's cover, so the sum can pass 255 and
                // is capped. The same pixel as above gives 51100 / 255 = 200.
                auto add = [&](int sc, int bc) { return Min255((bc * a + sc * as) / total); };
                WritePixel(d, add(s.b, b.b), add(s.g, b.g), add(s.r, b.r), total, pma);
            }
        }
    }
}

} // namespace

// Turns the run-time kind into a template argument, so the choice is made once per image and not
// per channel. An unlisted kind leaves dst untouched.
void FilterImageBlend(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, int kind, int ratio256, int pma) {
    switch (kind) {
    case KIND_NORMAL: MixImages<KIND_NORMAL>(src, blend, dst, ratio256, pma); break;
    case KIND_MULTIPLE: MixImages<KIND_MULTIPLE>(src, blend, dst, ratio256, pma); break;
    case KIND_DIFFERENCE: MixImages<KIND_DIFFERENCE>(src, blend, dst, ratio256, pma); break;
    case KIND_ADD: MixImages<KIND_ADD>(src, blend, dst, ratio256, pma); break;
    case KIND_SCREEN: MixImages<KIND_SCREEN>(src, blend, dst, ratio256, pma); break;
    case KIND_OVERLAY: MixImages<KIND_OVERLAY>(src, blend, dst, ratio256, pma); break;
    case KIND_DODGE: MixImages<KIND_DODGE>(src, blend, dst, ratio256, pma); break;
    case KIND_BURN: MixImages<KIND_BURN>(src, blend, dst, ratio256, pma); break;
    case KIND_DARKEN: MixImages<KIND_DARKEN>(src, blend, dst, ratio256, pma); break;
    case KIND_LIGHTEN: MixImages<KIND_LIGHTEN>(src, blend, dst, ratio256, pma); break;
    case KIND_SOFT_LIGHT: MixImages<KIND_SOFT_LIGHT>(src, blend, dst, ratio256, pma); break;
    case KIND_HARD_LIGHT: MixImages<KIND_HARD_LIGHT>(src, blend, dst, ratio256, pma); break;
    case KIND_EXCLUSION: MixImages<KIND_EXCLUSION>(src, blend, dst, ratio256, pma); break;
    case KIND_NORMAL_ALPHA:
    case KIND_ADD_ALPHA:
    case KIND_MULTIPLE_ALPHA_ONLY: AlphaImages(src, blend, dst, kind, ratio256, pma); break;
    default: break;
    }
}

// Bytes are copied as stored, with no premultiply step. dst must not share pixels with an input:
// swapping red and blue in place would read a red already overwritten.
void FilterImageRgbaMix(const BASEIMAGE *src, const BASEIMAGE *blend, BASEIMAGE *dst, const int selectors[4]) {
    // Selector 0..7 as (image, byte): red, green, blue, alpha of the source, then of the blend image.
    static const int kByte[4] = {2, 1, 0, 3};
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *rows[2] = {Row(src, y), Row(blend, y)};
        uint8_t *d = Row(dst, y);
        for (int x = 0; x < dst->width; ++x, d += 4) {
            for (int out = 0; out < 4; ++out) {
                const int sel = selectors[out];
                // A selector outside 0..7 leaves that destination channel as it was.
                if (sel < 0 || sel > 7) continue;
                // Bit 2 of the selector names the image and the low two bits the channel: 4 is the
                // blend image's red, byte 2.
                d[kByte[out]] = rows[sel >> 2][4 * x + kByte[sel & 3]];
            }
        }
    }
}
