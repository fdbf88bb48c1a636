// The tone filters: hue, saturation and brightness and the brightness scale on the integer lightness
// model, the level curve and the gradient map.
#include "MdCpuFeatures.h"
#include "MdImageFilterInternal.h"

#include <cmath>
#include <cstring>

// The vector forms are written in the compiler's vector extensions; on x86 a further form runs the
// same code compiled for AVX2 (function by function, the target attribute), chosen at run time.
#if defined(__GNUC__) || defined(__clang__)
#define TONE_HAVE_VECTORS 1
#define TONE_INLINE inline __attribute__((always_inline))
#else
#define TONE_HAVE_VECTORS 0
#endif
#if TONE_HAVE_VECTORS && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define TONE_HAVE_AVX2 1
#define TONE_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#define TONE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#else
#define TONE_HAVE_AVX2 0
#endif

using namespace imagefilter;

namespace {

int BestToneFilterPath() {
    for (int path = TONE_FILTER_PATH_COUNT - 1; path > 0; --path)
        if (ToneFilterPathAvailable(path)) return path;
    return TONE_FILTER_SCALAR;
}

// Zero (the scalar path) before the dynamic initialisation below.
int s_tonePath = BestToneFilterPath();

} // namespace

int ToneFilterPathAvailable(int path) {
    switch (path) {
    case TONE_FILTER_SCALAR: return 1;
    case TONE_FILTER_VECTOR: return TONE_HAVE_VECTORS;
    case TONE_FILTER_AVX2:
#if TONE_HAVE_AVX2
        return MdCpuHasAvx2() ? 1 : 0;
#else
        return 0;
#endif
    case TONE_FILTER_AVX512:
#if TONE_HAVE_AVX2
        return MdCpuHasAvx512Vbmi() ? 1 : 0;
#else
        return 0;
#endif
    }
    return 0;
}

int GetToneFilterPath() { return s_tonePath; }

int SetToneFilterPath(int path) {
    if (!ToneFilterPathAvailable(path)) return -1;
    s_tonePath = path;
    return 0;
}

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

// The brightness step of a channel value: toward white by bv / 256 when bv is positive, else toward
// black.
inline int Brighten(int v, int bv) { return bv > 0 ? v + (((255 - v) * bv) >> 8) : (v * (bv + 256)) >> 8; }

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

void HsbScalar(const BASEIMAGE *src, BASEIMAGE *dst, const HSB_FILTER_PARAM *param, int pma) {
    const int bv = param->brightSteps, m = param->saturationFactor, shift = param->hueSteps;
    uint8_t bright[256];
    for (int v = 0; v < 256; ++v) bright[v] = uint8_t(Brighten(v, bv));
    if (param->hueType != 0) {
        if (pma) HsbPixels<true, true>(src, dst, bright, m, shift);
        else HsbPixels<false, true>(src, dst, bright, m, shift);
    } else if (pma) {
        HsbPixels<true, false>(src, dst, bright, m, shift);
    } else {
        HsbPixels<false, false>(src, dst, bright, m, shift);
    }
}

#if TONE_HAVE_VECTORS
// The wide vectors pass only between functions that are inlined into AVX2 or AVX-512 code: no call
// crosses the ABI the compilers warn about. (gcc reports it at the end of the file, so the warning
// stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"
// The same integers on N pixels at once, in the compiler's vectors of N 32-bit lanes (V integers, F
// floats). A comparison gives -1 or 0 in each lane; a quotient is the float quotient truncated,
// which for numerators below 2^16 and divisors of 1..510 is the integer quotient (the float's error
// stays below 1 / divisor). Written for every width without intrinsics: the AVX2 and AVX-512 forms
// are this code inlined into functions compiled for them. The vector conditions let the compiler use
// its blend, maximum and minimum instructions.
template <class V> TONE_INLINE V Select(const V &mask, const V &a, const V &b) { return mask ? a : b; }
template <class V> TONE_INLINE V Max(const V &a, const V &b) { return a > b ? a : b; }
template <class V> TONE_INLINE V Min(const V &a, const V &b) { return a < b ? a : b; }
// v held within 0..255.
template <class V> TONE_INLINE V ClampLanes(const V &v) { return Min<V>(Max<V>(v, V{}), V{} + 255); }
template <class V, class F> TONE_INLINE V Quotient(const V &n, const V &d) {
    return __builtin_convertvector(__builtin_convertvector(n, F) / __builtin_convertvector(d, F), V);
}
template <class V> TONE_INLINE V BrightenLanes(const V &v, int bv) {
    return bv > 0 ? v + (((255 - v) * bv) >> 8) : (v * (bv + 256)) >> 8;
}
// Channel o / 512 (0 red, 1 green, 2 blue) of the pure colour at hue position p (-1024..2048, taken
// modulo 1536): 255 within a sixth of the circle either side of the channel's own hue, 0 beyond two
// sixths, a ramp between.
template <class V> TONE_INLINE V PureLanes(const V &p, int o) {
    // 511 less the distance of p - o, and of it a turn either way, from the channel's hue (t ^ (t >> 31)
    // is |t| at and above the hue, |t| - 1 below it); at most one of the three lies within two sixths.
    const V t = p - o, before = t + 1536, after = t - 1536;
    const V near = 511 - (t ^ (t >> 31)), nearBefore = 511 - (before ^ (before >> 31)),
            nearAfter = 511 - (after ^ (after >> 31));
    return Min<V>(Max<V>(Max<V>(near, nearBefore), Max<V>(nearAfter, V{})), V{} + 255);
}
template <class V> TONE_INLINE V RebuildLanes(const V &pure, const V &k, const V &l) {
    const V c = pure + (((128 - pure) * (256 - k)) >> 8);
    const V dark = (2 * l * c) >> 8, light = c + ((((255 - c) * (l - 128)) * 2) >> 8);
    return ClampLanes<V>(Select<V>(l <= 128, dark, light));
}

struct HsbLanes {
    int bv, m, shift;
    int pure[3]; // the pure colour of a fixed hue (red, green, blue)
};

// Filters N straight pixels (bytes blue, green, red, alpha) from s to d; alpha is kept.
template <class V, class F, bool FixedHue> TONE_INLINE void HsbBlock(const uint8_t *s, uint8_t *d, const HsbLanes c) {
    V px;
    std::memcpy(&px, s, sizeof px);
    const V b = BrightenLanes<V>(px & 255, c.bv), g = BrightenLanes<V>((px >> 8) & 255, c.bv),
            r = BrightenLanes<V>((px >> 16) & 255, c.bv);
    const V max = Max<V>(Max<V>(r, g), b), min = Min<V>(Min<V>(r, g), b);
    const V sum = max + min, l = sum >> 1, span = max - min;
    const V saturation = Quotient<V, F>(span << 8, Max<V>(Select<V>(l <= 128, sum, 512 - sum), V{} + 1));
    const V k = Min<V>((c.m * saturation) >> 8, V{} + 256);
    V pr, pg, pb;
    if (FixedHue) {
        pr = V{} + c.pure[0], pg = V{} + c.pure[1], pb = V{} + c.pure[2];
    } else {
        // The distance of each channel from the largest on the 256 scale: 0 for a largest channel,
        // 256 for a smallest (of a colour that is not grey), the one quotient for the middle one.
        const V isMaxR = r == max, isMaxG = g == max;
        const V mid = r + g + b - sum;
        const V q = Quotient<V, F>((max - mid) << 8, Max<V>(span, V{} + 1));
        const V qr = Select<V>(isMaxR, V{}, Select<V>(r == min, V{} + 256, q));
        const V qg = Select<V>(isMaxG, V{}, Select<V>(g == min, V{} + 256, q));
        const V qb = Select<V>(b == max, V{}, Select<V>(b == min, V{} + 256, q));
        // The hue position before it is brought into 0..1535 (-1024..2048): PureLanes takes it round
        // the circle itself.
        const V p = Select<V>(isMaxR, qb - qg, Select<V>(isMaxG, qr - qb + 512, qg - qr + 1024)) + c.shift;
        pr = PureLanes<V>(p, 0), pg = PureLanes<V>(p, 512), pb = PureLanes<V>(p, 1024);
    }
    const V out = (px & int32_t(0xFF000000u)) | RebuildLanes<V>(pb, k, l) | RebuildLanes<V>(pg, k, l) << 8 |
                  RebuildLanes<V>(pr, k, l) << 16;
    std::memcpy(d, &out, sizeof out);
}

// Every row of dst, N pixels at a time. Straight pixels are read and written where they lie and a
// row's last pixels go through a buffer; premultiplied ones go through it all the way, un-premultiplied
// before and premultiplied after with the image layer's tables.
template <class V, class F, bool FixedHue>
TONE_INLINE void HsbLanesRows(const BASEIMAGE *src, BASEIMAGE *dst, const HsbLanes constants, int pma) {
    const HsbLanes c = constants; // a copy the pixel stores cannot alias
    constexpr int N = int(sizeof(V) / 4), kChunk = 64;
    alignas(32) uint8_t in[4 * kChunk], out[4 * kChunk];
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        int x = 0;
        if (!pma)
            for (; x + N <= width; x += N) HsbBlock<V, F, FixedHue>(s + 4 * x, d + 4 * x, c);
        while (x < width) {
            const int n = width - x < kChunk ? width - x : kChunk;
            for (int i = 0; i < n; ++i) {
                const uint8_t *p = s + 4 * (x + i);
                const Straight straight(p, pma);
                in[4 * i] = uint8_t(straight.b);
                in[4 * i + 1] = uint8_t(straight.g);
                in[4 * i + 2] = uint8_t(straight.r);
                in[4 * i + 3] = p[3];
            }
            const int blocks = (n + N - 1) / N;
            std::memset(in + 4 * n, 0, size_t(blocks * N - n) * 4);
            for (int i = 0; i < blocks; ++i) HsbBlock<V, F, FixedHue>(in + 4 * N * i, out + 4 * N * i, c);
            for (int i = 0; i < n; ++i)
                WritePixel(d + 4 * (x + i), out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3], pma);
            x += n;
        }
    }
}

template <class V, class F>
TONE_INLINE void HsbLanesAll(const BASEIMAGE *src, BASEIMAGE *dst, const HsbLanes &c, bool fixedHue, int pma) {
    if (fixedHue) HsbLanesRows<V, F, true>(src, dst, c, pma);
    else HsbLanesRows<V, F, false>(src, dst, c, pma);
}

typedef int32_t Int4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));

void HsbVector(const BASEIMAGE *src, BASEIMAGE *dst, const HsbLanes &c, bool fixedHue, int pma) {
    HsbLanesAll<Int4, Float4>(src, dst, c, fixedHue, pma);
}

#if TONE_HAVE_AVX2
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef float Float8 __attribute__((vector_size(32)));

TONE_AVX2 void HsbAvx2(const BASEIMAGE *src, BASEIMAGE *dst, const HsbLanes &c, bool fixedHue, int pma) {
    HsbLanesAll<Int8, Float8>(src, dst, c, fixedHue, pma);
}

typedef int32_t Int16 __attribute__((vector_size(64)));
typedef float Float16 __attribute__((vector_size(64)));

TONE_AVX512 void HsbAvx512(const BASEIMAGE *src, BASEIMAGE *dst, const HsbLanes &c, bool fixedHue, int pma) {
    HsbLanesAll<Int16, Float16>(src, dst, c, fixedHue, pma);
}
#endif
#endif

} // namespace

void FilterImageHsb(const BASEIMAGE *src, BASEIMAGE *dst, const HSB_FILTER_PARAM *param, int pma) {
    const int path = GetToneFilterPath();
    if (path == TONE_FILTER_SCALAR) return HsbScalar(src, dst, param, pma);
#if TONE_HAVE_VECTORS
    HsbLanes c = {param->brightSteps, param->saturationFactor, param->hueSteps, {0, 0, 0}};
    const bool fixedHue = param->hueType != 0;
    if (fixedHue)
        for (int i = 0; i < 3; ++i) c.pure[i] = s_pureColors.of[c.shift][i];
#if TONE_HAVE_AVX2
    if (path == TONE_FILTER_AVX512) return HsbAvx512(src, dst, c, fixedHue, pma);
    if (path == TONE_FILTER_AVX2) return HsbAvx2(src, dst, c, fixedHue, pma);
#endif
    HsbVector(src, dst, c, fixedHue, pma);
#else
    HsbScalar(src, dst, param, pma);
#endif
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

namespace {

// Straight pixels through the byte map, blue, green and red each looked up, alpha kept.
void LevelScalar(const uint8_t *s, uint8_t *d, int width, const uint8_t map[256]) {
    for (int x = 0; x < width; ++x) {
        const uint32_t v = LoadPacked(s + 4 * x);
        StorePacked(d + 4 * x, (v & 0xFF000000u) | uint32_t(map[(v >> 16) & 255]) << 16 |
                                   uint32_t(map[(v >> 8) & 255]) << 8 | map[v & 255]);
    }
}

// Premultiplied pixels through the byte map: blue, green and red un-premultiplied by the image
// layer's divide table, looked up, premultiplied again by its multiply table; alpha kept.
void LevelPmaScalar(const uint8_t *s, uint8_t *d, int width, const uint8_t map[256]) {
    for (int x = 0; x < width; ++x) {
        const Straight in(s + 4 * x, 1);
        WritePixel(d + 4 * x, map[in.b], map[in.g], map[in.r], s[4 * x + 3], 1);
    }
}

#if TONE_HAVE_VECTORS
// LevelPmaScalar's tables as arithmetic in 32-bit lanes, a pixel a lane. Un-premultiplied, a channel
// c of alpha a is c x 255 / a held at 255, and 0 where a is 0; the quotient is Quotient's truncated
// float quotient (numerators below 2^16, divisors 1..255). The alpha byte is kept. (The lanes pass
// by reference: the AVX2 and AVX-512 functions that call these keep the wide vectors to themselves.)
template <class V, class F> TONE_INLINE void UnpremultiplyLanes(const V &px, V &straight) {
    const V a = (px >> 24) & 255;
    const V divisor = Max<V>(a, V{} + 1), keep = a != 0;
    V out = px & int32_t(0xFF000000u);
    for (int shift = 0; shift < 24; shift += 8) {
        const V q = Min<V>(Quotient<V, F>(((px >> shift) & 255) * 255, divisor), V{} + 255);
        out |= (q & keep) << shift;
    }
    straight = out;
}

// Blue, green and red of `mapped` premultiplied by the alpha of `px`, which is kept: m x a / 255 is
// (t + 1 + (t >> 8)) >> 8 for t = m x a, exact for every t up to 255 x 255.
template <class V> TONE_INLINE void PremultiplyLanes(const V &mapped, const V &px, V &premultiplied) {
    const V a = (px >> 24) & 255;
    V out = px & int32_t(0xFF000000u);
    for (int shift = 0; shift < 24; shift += 8) {
        const V t = ((mapped >> shift) & 255) * a;
        out |= ((t + 1 + (t >> 8)) >> 8) << shift;
    }
    premultiplied = out;
}

// Four premultiplied pixels at a time; the lookup byte by byte from the lanes.
void LevelPmaVector(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t map[256]) {
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Int4 px;
            std::memcpy(&px, s + 4 * x, sizeof px);
            uint8_t bytes[16];
            Int4 straight, mapped, out;
            UnpremultiplyLanes<Int4, Float4>(px, straight);
            std::memcpy(bytes, &straight, sizeof bytes);
            for (uint8_t &b : bytes) b = map[b];
            std::memcpy(&mapped, bytes, sizeof mapped);
            PremultiplyLanes<Int4>(mapped, px, out);
            std::memcpy(d + 4 * x, &out, sizeof out);
        }
        LevelPmaScalar(s + 4 * x, d + 4 * x, width - x, map);
    }
}
#endif

#if TONE_HAVE_AVX2
// Every byte of eight pixels through the map at once: each sixteenth of the map looks the low half
// of every byte up (a 16-entry shuffle), then a tree of blends keeps, by each bit of the high half
// in turn, the sixteenth that half names (a blend reads bit 7 of each byte: the 16-bit shifts bring
// bits 4, 5 and 6 there).
TONE_AVX2 TONE_INLINE __m256i MapBytesAvx2(const __m256i tables[16], const __m256i v) {
    const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
    __m256i part[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) part[i] = _mm256_shuffle_epi8(tables[i], low);
    const __m256i bits[4] = {_mm256_slli_epi16(v, 3), _mm256_slli_epi16(v, 2), _mm256_slli_epi16(v, 1), v};
#pragma GCC unroll 4
    for (int level = 0; level < 4; ++level) {
        const int n = 16 >> level;
#pragma GCC unroll 8
        for (int i = 0; i < n / 2; ++i) part[i] = _mm256_blendv_epi8(part[2 * i], part[2 * i + 1], bits[level]);
    }
    return part[0];
}

TONE_AVX2 void LoadMapAvx2(const uint8_t map[256], __m256i tables[16]) {
    for (int i = 0; i < 16; ++i)
        tables[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(map + 16 * i)));
}

TONE_AVX2 void LevelAvx2(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t map[256]) {
    __m256i tables[16];
    LoadMapAvx2(map, tables);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * x));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 4 * x),
                                _mm256_blendv_epi8(MapBytesAvx2(tables, v), v, alpha));
        }
        LevelScalar(s + 4 * x, d + 4 * x, width - x, map);
    }
}

// Eight premultiplied pixels at a time in the lanes, the lookup by MapBytesAvx2.
TONE_AVX2 void LevelPmaAvx2(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t map[256]) {
    __m256i tables[16];
    LoadMapAvx2(map, tables);
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            Int8 px;
            std::memcpy(&px, s + 4 * x, sizeof px);
            Int8 straight, out;
            UnpremultiplyLanes<Int8, Float8>(px, straight);
            const Int8 mapped = (Int8)MapBytesAvx2(tables, (__m256i)straight);
            PremultiplyLanes<Int8>(mapped, px, out);
            std::memcpy(d + 4 * x, &out, sizeof out);
        }
        LevelPmaScalar(s + 4 * x, d + 4 * x, width - x, map);
    }
}

// Every byte of sixteen pixels through the map: each of the two byte permutes looks up half of the
// map (64-byte tables chosen by bit 6 of the byte), bit 7 chooses between the halves.
TONE_AVX512 TONE_INLINE __m512i MapBytesAvx512(const __m512i quarter[4], const __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(quarter[0], v, quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(quarter[2], v, quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Sixteen pixels at once. The last pixels of a row are read and written under a mask.
TONE_AVX512 void LevelAvx512(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t map[256]) {
    __m512i quarter[4];
    for (int i = 0; i < 4; ++i) quarter[i] = _mm512_loadu_si512(map + 64 * i);
    const __mmask64 alpha = 0x8888888888888888ull;
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        for (int x = 0; x < width; x += 16) {
            const __mmask16 lanes = width - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (width - x)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi32(lanes, s + 4 * x);
            _mm512_mask_storeu_epi32(d + 4 * x, lanes, _mm512_mask_blend_epi8(alpha, MapBytesAvx512(quarter, v), v));
        }
    }
}

// Sixteen premultiplied pixels at a time in the lanes, the lookup by MapBytesAvx512.
TONE_AVX512 void LevelPmaAvx512(const BASEIMAGE *src, BASEIMAGE *dst, const uint8_t map[256]) {
    __m512i quarter[4];
    for (int i = 0; i < 4; ++i) quarter[i] = _mm512_loadu_si512(map + 64 * i);
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        const int width = dst->width;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            Int16 px;
            std::memcpy(&px, s + 4 * x, sizeof px);
            Int16 straight, out;
            UnpremultiplyLanes<Int16, Float16>(px, straight);
            const Int16 mapped = (Int16)MapBytesAvx512(quarter, (__m512i)straight);
            PremultiplyLanes<Int16>(mapped, px, out);
            std::memcpy(d + 4 * x, &out, sizeof out);
        }
        LevelPmaScalar(s + 4 * x, d + 4 * x, width - x, map);
    }
}
#endif

} // namespace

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
    const int path = GetToneFilterPath();
#if TONE_HAVE_AVX2
    if (path == TONE_FILTER_AVX512) return pma ? LevelPmaAvx512(src, dst, map) : LevelAvx512(src, dst, map);
    if (path == TONE_FILTER_AVX2) return pma ? LevelPmaAvx2(src, dst, map) : LevelAvx2(src, dst, map);
#endif
#if TONE_HAVE_VECTORS
    if (pma && path != TONE_FILTER_SCALAR) return LevelPmaVector(src, dst, map);
#endif
    if (pma) ForEachRow(src, dst, [&](const uint8_t *s, uint8_t *d, int width) { LevelPmaScalar(s, d, width, map); });
    else ForEachRow(src, dst, [&](const uint8_t *s, uint8_t *d, int width) { LevelScalar(s, d, width, map); });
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
