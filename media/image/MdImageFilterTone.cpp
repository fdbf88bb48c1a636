// The tone filters: hue, saturation and brightness and the brightness scale on the integer lightness
// model, the level curve and the gradient map.
#include "MdImageFilterInternal.h"

#include <cmath>

using namespace imagefilter;

namespace {

// n / d for n in 0..65280 and d in 1..510 by one multiplication: ceil(2^32 / d) is exact for
// numerators below 2^16 and divisors below 2^9.
struct Reciprocals {
    uint64_t of[511];
    Reciprocals() {
        of[0] = 0;
        for (uint64_t d = 1; d < 511; ++d) of[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
};
const Reciprocals s_reciprocals;
inline int Divide(int n, int d) { return int((uint64_t(n) * s_reciprocals.of[d]) >> 32); }

// The integer lightness model of one pixel: the largest and smallest channel, lightness L (0..255),
// saturation S (0..256) and the distances of each channel from the largest on the 256 scale (all 0
// for a grey: the reciprocal of 0 is 0).
struct Lightness {
    int max, min, l, s, qr, qg, qb;
    int top; // 0 red, 1 green, 2 blue: the first channel (in that order) that is the largest
    Lightness(int r, int g, int b) {
        max = r > g ? r : g;
        max = b > max ? b : max;
        min = r < g ? r : g;
        min = b < min ? b : min;
        l = (max + min) >> 1;
        top = r == max ? 0 : g == max ? 1 : 2;
        const int span = max - min;
        s = Divide(span * 256, l <= 128 ? max + min : 512 - max - min);
        qr = Divide((max - r) * 256, span);
        qg = Divide((max - g) * 256, span);
        qb = Divide((max - b) * 256, span);
    }
    // The hue position on the circle of 1536 steps (0 for a grey).
    int Hue() const {
        const int p = top == 0 ? qb - qg : top == 1 ? qr - qb + 512 : qg - qr + 1024;
        return p < 0 ? p + 1536 : p;
    }
};

// The pure colour (red, green, blue) of each hue position 0..1535.
struct PureColors {
    uint8_t of[1536][3];
    PureColors() {
        for (int p = 0; p < 1536; ++p) {
            const uint8_t x = uint8_t(p & 255), y = uint8_t(255 - x);
            const uint8_t sextants[6][3] = {{255, x, 0}, {y, 255, 0}, {0, 255, x}, {0, y, 255}, {x, 0, 255}, {255, 0, y}};
            for (int c = 0; c < 3; ++c) of[p][c] = sextants[p >> 8][c];
        }
    }
};
const PureColors s_pureColors;

// A channel of a pure colour moved toward grey by (256 - k) / 256 and brought to lightness l. A
// pure channel of 256 (the brightness scale's own hue at an equal top pair) would reach 256 at
// lightness 128: it is held at 255 rather than wrapped to 0.
inline int Rebuild(int c, int k, int l) {
    c += ((128 - c) * (256 - k)) >> 8;
    const int dark = (2 * l * c) >> 8, light = c + ((((255 - c) * (l - 128)) * 2) >> 8);
    return ClampByte(l <= 128 ? dark : light);
}

template <class Channel> inline void WriteRebuilt(uint8_t *d, const Channel pure[3], int k, int l, int alpha, int pma) {
    WritePixel(d, Rebuild(pure[2], k, l), Rebuild(pure[1], k, l), Rebuild(pure[0], k, l), alpha, pma);
}

} // namespace

void PrepareHsbFilter(int hueType, float hue, float saturation, float bright, HSB_FILTER_PARAM *param) {
    param->hueType = hueType;
    float h = hue / 360.0f;
    h = hueType == 0 ? ClampFloat(h, -0.5f, 0.5f) : ClampFloat(h, 0.0f, 1.0f);
    param->h = h;
    param->s = ClampFloat(saturation / 100.0f, -1.0f, 1.0f);
    param->b = bright / 100.0f;
    param->hueSteps = int(double(h) * 6 * 256);
    if (hueType != 0 && param->hueSteps >= 1536) param->hueSteps -= 1536;
    // Beyond +-256 the brightness step leaves the byte range; at +-256 it already gives white or
    // black.
    const double bright256 = double(param->b) * 256;
    param->brightSteps = bright256 != bright256 ? 0 : int(bright256 > 256 ? 256 : bright256 < -256 ? -256 : bright256);
    param->saturationFactor = int(double(param->s > 0 ? param->s * 5 : param->s) * 256) + 256;
}

namespace {

// The hue, saturation and brightness filter with its choices made at compile time: premultiplied
// pixels, and a fixed hue (which needs no hue of the pixel, so none of the distances is divided).
// The steps are Lightness's and Hue's, in the same integers.
template <bool Pma, bool FixedHue>
void HsbPixels(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t bright[256], int m, int shift) {
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const Straight in(s, Pma);
        const int r = bright[in.r], g = bright[in.g], b = bright[in.b];
        int max = r > g ? r : g;
        max = b > max ? b : max;
        int min = r < g ? r : g;
        min = b < min ? b : min;
        const int l = (max + min) >> 1, span = max - min;
        const int saturation = Divide(span * 256, l <= 128 ? max + min : 512 - max - min);
        int p = shift;
        if (!FixedHue) {
            int h;
            if (r == max) h = Divide((max - b) * 256, span) - Divide((max - g) * 256, span);
            else if (g == max) h = Divide((max - r) * 256, span) - Divide((max - b) * 256, span) + 512;
            else h = Divide((max - g) * 256, span) - Divide((max - r) * 256, span) + 1024;
            p += h < 0 ? h + 1536 : h;
            p += p < 0 ? 1536 : p >= 1536 ? -1536 : 0;
        }
        const int k = (m * saturation) >> 8;
        WriteRebuilt(d, s_pureColors.of[p], k > 256 ? 256 : k, l, s[3], Pma);
    });
}

} // namespace

void FilterImageHsb(const BASEIMAGE *src, BASEIMAGE *dst, const HSB_FILTER_PARAM *param, int pma) {
    const int bv = param->brightSteps, m = param->saturationFactor, shift = param->hueSteps;
    // The brightness step of every channel value.
    uint8_t bright[256];
    for (int v = 0; v < 256; ++v) bright[v] = uint8_t(bv > 0 ? v + (((255 - v) * bv) >> 8) : (v * (bv + 256)) >> 8);
    if (param->hueType != 0) {
        if (pma) HsbPixels<true, true>(src, dst, bright, m, shift);
        else HsbPixels<false, true>(src, dst, bright, m, shift);
    } else if (pma) {
        HsbPixels<true, false>(src, dst, bright, m, shift);
    } else {
        HsbPixels<false, false>(src, dst, bright, m, shift);
    }
}

void ClampBrightnessScaleRange(int *minimum, int *maximum) {
    *minimum = *minimum < 0 ? 0 : *minimum > 254 ? 254 : *minimum;
    *maximum = *maximum < 1 ? 1 : *maximum > 255 ? 255 : *maximum;
    if (*minimum == *maximum) *maximum = *minimum + 1;
}

void FilterImageBrightnessScale(const BASEIMAGE *src, BASEIMAGE *dst, int minimum, int maximum, int pma) {
    const int scale = 1044480 / (maximum - minimum);
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const Straight in(s, pma);
        const Lightness lt(in.r, in.g, in.b);
        int pure[3] = {255, 0, 0}; // red, green, blue
        if (lt.max != lt.min) {
            if (lt.top == 0) {
                pure[0] = 255;
                if (lt.qb > lt.qg) pure[1] = lt.qb - lt.qg, pure[2] = 0;
                else pure[1] = 0, pure[2] = lt.qg - lt.qb;
            } else if (lt.top == 1) {
                pure[1] = 255;
                if (lt.qr > lt.qb) pure[2] = lt.qr - lt.qb, pure[0] = 0;
                else pure[0] = lt.qb - lt.qr, pure[2] = 0;
            } else {
                pure[2] = 255;
                if (lt.qg > lt.qr) pure[0] = lt.qg - lt.qr, pure[1] = 0;
                else pure[0] = 0, pure[1] = lt.qr - lt.qg;
            }
        }
        const int l = ClampByte(((lt.l - minimum) * scale) >> 12);
        WriteRebuilt(d, pure, lt.s, l, s[3], pma);
    });
}

void BuildLevelCurve(float gamma, uint8_t curve[256]) {
    const float exponent = 1.0f / gamma;
    for (int i = 0; i < 256; ++i) {
        const float v = std::pow(float(i) / 255.0f, exponent) * 255.0f;
        curve[i] = uint8_t(v > 255.0f ? 255 : v > 0.0f ? int(v) : 0);
    }
}

void PrepareLevelFilter(float minimum, float maximum, float gamma, float outMinimum, float outMaximum,
                        LEVEL_FILTER_RANGE *range) {
    const float inMin = ClampFloat(minimum / 255.0f, 0.0f, 1.0f), inMax = ClampFloat(maximum / 255.0f, 0.0f, 1.0f);
    const float outMin = ClampFloat(outMinimum / 255.0f, 0.0f, 1.0f);
    const float outMax = ClampFloat(outMaximum / 255.0f, 0.0f, 1.0f);
    range->inLow = inMin < inMax ? inMin : inMax;
    range->inHigh = inMax;
    range->outLow = outMin < outMax ? outMin : outMax;
    range->outHigh = outMax;
    range->gamma = gamma >= 0.001f ? gamma : 0.001f;
    SetLevelFilterBytes(range);
}

void SetLevelFilterBytes(LEVEL_FILTER_RANGE *range) {
    range->inLowByte = int(range->inLow * 255.0f);
    range->inRange = int(range->inHigh * 255.0f) - range->inLowByte;
    range->outLowByte = int(range->outLow * 255.0f);
    range->outRange = int(range->outHigh * 255.0f) - range->outLowByte;
}

void FilterImageLevel(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t curve[256], const LEVEL_FILTER_RANGE *range,
                      int pma) {
    // The output byte of every input byte, so each pixel is three lookups.
    uint8_t map[256];
    const int low = range->inLowByte, span = range->inRange;
    for (int c = 0; c < 256; ++c) {
        int v;
        if (span == 0) {
            v = c < low ? curve[0] : curve[255];
        } else {
            const int i = (c - low) * 256 / span;
            v = i < 0 ? curve[0] : i > 255 ? curve[255] : curve[i];
        }
        map[c] = uint8_t((v * range->outRange + range->outLowByte * 256) >> 8);
    }
    if (!pma) {
        ForEachRow(src, dst, [&](const uint8_t *s, uint8_t *d, int width) {
            for (int x = 0; x < width; ++x) {
                const uint32_t v = LoadPacked(s + 4 * x);
                StorePacked(d + 4 * x, (v & 0xFF000000u) | uint32_t(map[(v >> 16) & 255]) << 16 |
                                           uint32_t(map[(v >> 8) & 255]) << 8 | map[v & 255]);
            }
        });
        return;
    }
    ForEachPixel(src, dst, [&](const uint8_t *s, uint8_t *d) {
        const Straight in(s, 1);
        WritePixel(d, map[in.b], map[in.g], map[in.r], s[3], 1);
    });
}

void BuildGradientTable(const BASEIMAGE *gradient, int reverse, int pma, uint32_t table[256]) {
    const uint8_t *row = Row(gradient, 0);
    const int64_t width = gradient->width;
    for (int i = 0; i < 256; ++i) {
        uint32_t entry = LoadPacked(row + 4 * ((i * width) >> 8));
        if (pma) entry = PremultiplyPacked(entry);
        table[reverse ? 255 - i : i] = entry;
    }
}

void FilterImageGradientMap(const BASEIMAGE *src, BASEIMAGE *dst, const uint32_t table[256], int pma) {
    ForEachPixel(src, dst,
                 [&](const uint8_t *s, uint8_t *d) { StorePacked(d, table[Straight(s, pma).Luminance() >> 12]); });
}
