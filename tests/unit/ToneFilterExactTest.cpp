// The hue, saturation and brightness, level and invert filters held byte for byte to a plain model of
// their integer arithmetic (real divisions, the pure colour of a hue from its sextant, each channel
// mapped one at a time), over many parameter sets and pixels: the edges of every argument, NaN,
// premultiplied and straight pixels, alpha 0 and 255, widths that leave any vector tail, rows that
// advance by a wider pitch than they hold, and the image filtered in place; the premultiplied level
// also on every channel value at every alpha.
#include "MdImageFilter.h"
#include "unit/ImageFilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace filtertest;

namespace {

// ---- The plain model ------------------------------------------------------------------------------

int Quotient(int n, int d) { return d == 0 ? 0 : n / d; }

// Blue, green, red of a pixel as the filters see it: un-premultiplied through the image layer's
// table when pma is set.
void StraightOf(const uint8_t *p, int pma, int out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = pma ? AlphaDivideTable[p[c]][p[3]] : p[c];
}

// Writes blue, green, red (premultiplied by the alpha when pma is set) and the alpha.
void WriteOf(uint8_t *d, const int bgr[3], int alpha, int pma) {
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(pma ? AlphaMultiplyTable[bgr[c]][alpha] : bgr[c]);
    d[3] = uint8_t(alpha);
}

// Channel `c` (0 red, 1 green, 2 blue) of the pure colour at hue position p (0..1535).
int PureChannel(int p, int c) {
    const int x = p & 255, y = 255 - x;
    const int sextants[6][3] = {{255, x, 0}, {y, 255, 0}, {0, 255, x}, {0, y, 255}, {x, 0, 255}, {255, 0, y}};
    return sextants[p / 256][c];
}

// A pure channel moved toward grey by (256 - k) / 256, then brought to lightness l.
int RebuildChannel(int c, int k, int l) {
    c += ((128 - c) * (256 - k)) >> 8;
    const int v = l <= 128 ? (2 * l * c) >> 8 : c + ((((255 - c) * (l - 128)) * 2) >> 8);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void ModelHsb(const uint8_t *s, uint8_t *d, const HSB_FILTER_PARAM &p, int pma) {
    int bgr[3];
    StraightOf(s, pma, bgr);
    const int bv = p.brightSteps;
    for (int &v : bgr) v = bv > 0 ? v + (((255 - v) * bv) >> 8) : (v * (bv + 256)) >> 8;
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const int l = (max + min) / 2, span = max - min;
    const int saturation = Quotient(span * 256, l <= 128 ? max + min : 512 - max - min);
    int position = p.hueSteps;
    if (p.hueType == 0) {
        const int qr = Quotient((max - r) * 256, span), qg = Quotient((max - g) * 256, span),
                  qb = Quotient((max - b) * 256, span);
        int h = r == max ? qb - qg : g == max ? qr - qb + 512 : qg - qr + 1024;
        if (h < 0) h += 1536;
        position += h;
        if (position < 0) position += 1536;
        if (position >= 1536) position -= 1536;
    }
    const int k = std::min(256, (p.saturationFactor * saturation) >> 8);
    const int out[3] = {RebuildChannel(PureChannel(position, 2), k, l), RebuildChannel(PureChannel(position, 1), k, l),
                        RebuildChannel(PureChannel(position, 0), k, l)};
    WriteOf(d, out, s[3], pma);
}

void ModelLevel(const uint8_t *s, uint8_t *d, const uint8_t curve[256], const LEVEL_FILTER_RANGE &range, int pma) {
    int bgr[3];
    StraightOf(s, pma, bgr);
    for (int &c : bgr) {
        int v;
        if (range.inRange == 0) {
            v = c < range.inLowByte ? curve[0] : curve[255];
        } else {
            const int i = (c - range.inLowByte) * 256 / range.inRange;
            v = curve[i < 0 ? 0 : i > 255 ? 255 : i];
        }
        c = (v * range.outRange + range.outLowByte * 256) >> 8;
    }
    WriteOf(d, bgr, s[3], pma);
}

void ModelInvert(const uint8_t *s, uint8_t *d, int pma) {
    int bgr[3];
    StraightOf(s, pma, bgr);
    for (int &c : bgr) c = 255 - c;
    WriteOf(d, bgr, s[3], pma);
}

// ---- Inputs ---------------------------------------------------------------------------------------

uint32_t NextOfSeed(uint32_t &seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}
float Uniform(uint32_t &seed, float low, float high) {
    return low + (high - low) * float(NextOfSeed(seed) & 0xFFFF) / 65535.0f;
}

// Seeded pixels, then the pixels the arithmetic turns on: every grey, the corners of the colour cube
// and colours with two channels equal, each at alpha 0, 255 and between; premultiplied when pma is set.
void FillPixels(Argb &image, uint32_t seed, int pma) {
    image.Randomise(seed);
    const int alphas[] = {255, 0, 1, 128, 254};
    int n = 0;
    auto put = [&](int b, int g, int r) {
        for (int a : alphas) {
            const int at = (n++ * 7) % (image.width * image.height);
            image.Set(at % image.width, at / image.width, Bgra(b, g, r, a));
        }
    };
    for (int v = 0; v < 256; v += 15) put(v, v, v);
    for (int corner = 0; corner < 8; ++corner) put(corner & 1 ? 255 : 0, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0);
    const int ties[][3] = {{200, 200, 10}, {10, 200, 200}, {200, 10, 200}, {10, 10, 200}, {255, 254, 255}, {1, 0, 0}};
    for (const auto &t : ties) put(t[0], t[1], t[2]);
    if (pma) image.Premultiply();
}

// A view of `width` x `height` pixels at (3, 1) of `backing`, whose rows are wider.
BASEIMAGE WidePitchView(const Argb &backing, int width, int height) {
    BASEIMAGE view = backing;
    view.width = width;
    view.height = height;
    view.pixels = backing.P(3, 1);
    return view;
}

// Runs `filter` on seeded pixels of several sizes, from a view with a wide pitch into a separate
// image and again in place, and holds every pixel to `model`.
void ExpectModel(const std::string &what, uint32_t seed, int pma,
                 const std::function<void(const BASEIMAGE *, BASEIMAGE *)> &filter,
                 const std::function<void(const uint8_t *, uint8_t *)> &model) {
    const int sizes[][2] = {{1, 1}, {3, 2}, {7, 3}, {8, 2}, {15, 2}, {16, 3}, {17, 2}, {33, 3}, {67, 9}};
    for (const auto &size : sizes) {
        if (::testing::Test::HasFatalFailure()) return;
        const int w = size[0], h = size[1];
        Argb backing(w + 6, h + 2), out(w, h);
        FillPixels(backing, seed + uint32_t(w), pma);
        const std::vector<uint8_t> before(static_cast<uint8_t *>(backing.pixels),
                                          static_cast<uint8_t *>(backing.pixels) +
                                              size_t(backing.pitch) * backing.height);
        BASEIMAGE view = WidePitchView(backing, w, h);
        filter(&view, &out);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t want[4];
                model(backing.P(x + 3, y + 1), want);
                const uint32_t wanted = Bgra(want[0], want[1], want[2], want[3]);
                ASSERT_EQ(out.Code(x, y), wanted) << what << " pma " << pma << " at " << x << "," << y << " of " << w
                                                  << "x" << h << std::hex << " from 0x" << backing.Code(x + 3, y + 1);
            }
        ASSERT_EQ(std::memcmp(before.data(), backing.pixels, before.size()), 0) << what << ": the source changed";
        filter(&view, &view);
        for (int y = 0; y < h + 2; ++y)
            for (int x = 0; x < w + 6; ++x) {
                const bool inside = x >= 3 && x < w + 3 && y >= 1 && y < h + 1;
                const uint32_t was =
                    Bgra(before[size_t(y) * backing.pitch + x * 4], before[size_t(y) * backing.pitch + x * 4 + 1],
                         before[size_t(y) * backing.pitch + x * 4 + 2], before[size_t(y) * backing.pitch + x * 4 + 3]);
                ASSERT_EQ(backing.Code(x, y), inside ? out.Code(x - 3, y - 1) : was)
                    << what << " pma " << pma << " in place at " << x << "," << y << " of " << w << "x" << h;
            }
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs the test body once on each code path the build and the processor have.
class ToneFilterExact : public WithImageTables {
protected:
    void ForEachPath(const std::function<void(const std::string &)> &body) {
        const int saved = GetToneFilterPath();
        const char *const names[] = {"scalar", "vector", "avx2", "avx512"};
        for (int path = 0; path < TONE_FILTER_PATH_COUNT; ++path) {
            if (SetToneFilterPath(path) != 0) continue;
            body(std::string(names[path]) + " path: ");
            if (HasFatalFailure()) break;
        }
        SetToneFilterPath(saved);
    }
};

} // namespace

TEST_F(ToneFilterExact, HsbMatchesThePlainIntegerModel) {
    struct Params {
        int type;
        float hue, saturation, bright;
    };
    std::vector<Params> params = {
        {0, 0, 0, 0},          {0, 180, 0, 0},     {0, -180, 0, 0},    {0, 1e9f, 100, 100},  {0, -1e9f, -100, -100},
        {0, 90, 20, 0},        {0, -150, 30, 0},   {0, 45, -60, 40},   {0, 30, 0, -50},      {0, 179, 100, 100},
        {0, 0.1f, 0, 0},       {0, -0.1f, 0, 0},   {0, 0, 1000, 0},    {0, 0, -1000, 0},     {0, 0, 0, 1e6f},
        {0, 0, 0, -1e6f},      {0, 0, 0, 99.9f},   {0, 0, 0, -99.9f},  {0, 0, 0, 256},       {0, 0, 0, -256},
        {0, kNaN, kNaN, kNaN}, {1, 0, 0, 0},       {1, 360, 0, 0},     {1, 359.9f, 50, 0},   {1, -20, 10, -30},
        {1, 200, 10, 0},       {1, 0, -100, 0},    {1, 120, 100, 100}, {1, 240, -100, -100}, {1, kNaN, 20, 20},
        {2, 60, 20, 10},       {-1, 300, -20, 10},
    };
    uint32_t seed = 11;
    for (int i = 0; i < 40; ++i)
        params.push_back(
            {int(NextOfSeed(seed) % 2), Uniform(seed, -400, 400), Uniform(seed, -150, 150), Uniform(seed, -150, 150)});
    ForEachPath([&](const std::string &path) {
        for (const Params &p : params)
            for (int pma : {0, 1}) {
                if (HasFatalFailure()) return;
                HSB_FILTER_PARAM param;
                PrepareHsbFilter(p.type, p.hue, p.saturation, p.bright, &param);
                const std::string what = path + "hsb type " + std::to_string(p.type) + " hue " + std::to_string(p.hue) +
                                         " saturation " + std::to_string(p.saturation) + " bright " +
                                         std::to_string(p.bright);
                ExpectModel(
                    what, seed++, pma, [&](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageHsb(s, d, &param, pma); },
                    [&](const uint8_t *s, uint8_t *d) { ModelHsb(s, d, param, pma); });
            }
    });
}

// The planes (r, g, 0), (r, r, b) and (r, g, 255) hold every pair of largest and smallest channel
// and every pair of span and middle channel: every numerator and divisor of the saturation and hue
// quotients.
TEST_F(ToneFilterExact, HsbMatchesTheModelOnEveryQuotient) {
    Argb planes(256, 768), out(256, 768);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            planes.Set(x, y, Bgra(0, y, x, 255));
            planes.Set(x, 256 + y, Bgra(y, x, x, 255));
            planes.Set(x, 512 + y, Bgra(255, y, x, 128));
        }
    const float settings[][4] = {{0, 0, 0, 0}, {0, 37, 100, 0}, {0, -90, -50, 0}, {1, 100, 20, 0}};
    ForEachPath([&](const std::string &path) {
        for (const auto &v : settings) {
            HSB_FILTER_PARAM param;
            PrepareHsbFilter(int(v[0]), v[1], v[2], v[3], &param);
            FilterImageHsb(&planes, &out, &param, 0);
            for (int y = 0; y < planes.height; ++y)
                for (int x = 0; x < planes.width; ++x) {
                    uint8_t want[4];
                    ModelHsb(planes.P(x, y), want, param, 0);
                    ASSERT_EQ(out.Code(x, y), Bgra(want[0], want[1], want[2], want[3]))
                        << path << "type " << v[0] << " hue " << v[1] << " saturation " << v[2] << std::hex
                        << " from 0x" << planes.Code(x, y);
                }
        }
    });
}

TEST_F(ToneFilterExact, LevelMatchesThePlainIntegerModel) {
    struct Params {
        float low, high, gamma, outLow, outHigh;
    };
    std::vector<Params> params = {
        {0, 255, 1, 0, 255},
        {30, 220, 1.8f, 10, 240},
        {0, 255, 0.4f, 0, 255},
        {60, 120, 1, 255, 0},
        {120, 120, 1, 30, 220},
        {200, 50, 1, 0, 255},
        {-50, 400, 1, -50, 400},
        {0, 255, 0, 0, 255},
        {0, 255, -2, 0, 255},
        {0, 255, 1e-4f, 0, 255},
        {0, 255, 1e6f, 0, 255},
        {0, 1, 1, 0, 255},
        {254, 255, 2, 0, 255},
        {0, 0, 1, 0, 0},
        {255, 255, 1, 255, 255},
        {0, 255, 1, 255, 255},
        {kNaN, kNaN, kNaN, kNaN, kNaN},
        {10, 250, 2.2f, 128, 128},
    };
    uint32_t seed = 23;
    for (int i = 0; i < 40; ++i)
        params.push_back({Uniform(seed, -40, 300), Uniform(seed, -40, 300), Uniform(seed, 0.05f, 6.0f),
                          Uniform(seed, -40, 300), Uniform(seed, -40, 300)});
    ForEachPath([&](const std::string &path) {
        for (const Params &p : params)
            for (int pma : {0, 1}) {
                if (HasFatalFailure()) return;
                LEVEL_FILTER_RANGE range;
                PrepareLevelFilter(p.low, p.high, p.gamma, p.outLow, p.outHigh, &range);
                uint8_t curve[256];
                BuildLevelCurve(range.gamma, curve);
                const std::string what = path + "level " + std::to_string(p.low) + ".." + std::to_string(p.high) +
                                         " gamma " + std::to_string(p.gamma) + " out " + std::to_string(p.outLow) +
                                         ".." + std::to_string(p.outHigh);
                ExpectModel(
                    what, seed++, pma,
                    [&](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageLevel(s, d, curve, &range, pma); },
                    [&](const uint8_t *s, uint8_t *d) { ModelLevel(s, d, curve, range, pma); });
            }
    });
    // Any curve, not only a gamma curve, goes through unchanged.
    for (int i = 0; i < 8; ++i) {
        uint8_t curve[256];
        for (uint8_t &c : curve) c = uint8_t(NextOfSeed(seed));
        LEVEL_FILTER_RANGE range;
        PrepareLevelFilter(Uniform(seed, 0, 100), Uniform(seed, 150, 255), 1, Uniform(seed, 0, 100),
                           Uniform(seed, 150, 255), &range);
        ForEachPath([&](const std::string &path) {
            for (int pma : {0, 1})
                ExpectModel(
                    path + "level on a seeded curve", seed, pma,
                    [&](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageLevel(s, d, curve, &range, pma); },
                    [&](const uint8_t *s, uint8_t *d) { ModelLevel(s, d, curve, range, pma); });
        });
        ++seed;
    }
}

// Every channel value at every alpha, including channels above their alpha: every quotient of the
// un-premultiplying and, through curves that reach every byte, many products of the premultiplying.
TEST_F(ToneFilterExact, PremultipliedLevelMatchesTheModelOnEveryChannelAndAlpha) {
    Argb pixels(256, 256), out(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) pixels.Set(x, y, Bgra(x, 255 - x, (x * 7) & 255, y));
    struct Setting {
        float low, high, gamma, outLow, outHigh;
        int seededCurve; // 0: the gamma curve; else the seed of a curve of any bytes
    };
    const Setting settings[] = {{0, 255, 1, 0, 255, 0},   {0, 255, 1, 255, 0, 0},     {30, 220, 1.8f, 10, 240, 0},
                                {120, 120, 1, 30, 220, 0}, {0, 255, 0.3f, 0, 255, 0}, {0, 255, 1, 0, 255, 5},
                                {0, 255, 1, 0, 255, 6},    {40, 200, 1, 0, 255, 7}};
    ForEachPath([&](const std::string &path) {
        for (const Setting &v : settings) {
            LEVEL_FILTER_RANGE range;
            PrepareLevelFilter(v.low, v.high, v.gamma, v.outLow, v.outHigh, &range);
            uint8_t curve[256];
            BuildLevelCurve(range.gamma, curve);
            uint32_t seed = uint32_t(v.seededCurve);
            if (seed)
                for (uint8_t &c : curve) c = uint8_t(NextOfSeed(seed));
            FilterImageLevel(&pixels, &out, curve, &range, 1);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    uint8_t want[4];
                    ModelLevel(pixels.P(x, y), want, curve, range, 1);
                    ASSERT_EQ(out.Code(x, y), Bgra(want[0], want[1], want[2], want[3]))
                        << path << "level " << v.low << ".." << v.high << " gamma " << v.gamma << " out " << v.outLow
                        << ".." << v.outHigh << " curve " << v.seededCurve << std::hex << " from 0x"
                        << pixels.Code(x, y);
                }
        }
    });
}

TEST_F(ToneFilterExact, InvertMatchesThePlainModel) {
    for (int pma : {0, 1})
        ExpectModel(
            "invert", 31, pma, [&](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageInvert(s, d, pma); },
            [&](const uint8_t *s, uint8_t *d) { ModelInvert(s, d, pma); });
}
