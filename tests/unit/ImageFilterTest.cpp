// The pixel work of the software filters and blends, each against a float evaluation of what it
// computes (equal within the truncations the integer forms make) and on the values the games rely on.
#include "MdImageFilter.h"
#include "unit/ImageFilterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ImageFilterTest {

using namespace filtertest;
using filtertest::Argb; // not the one another file of the unity group brings in

namespace {

// The largest difference between an image and a float model of each of its channels.
double MaxDifference(const Argb &image, const std::function<void(int x, int y, double out[4])> &model,
                     int channels = 4) {
    double worst = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            double want[4];
            model(x, y, want);
            for (int c = 0; c < channels; ++c) worst = std::max(worst, std::fabs(image.P(x, y)[c] - want[c]));
        }
    return worst;
}

double Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

class ImageFilter : public WithImageTables {};

// ---- Gaussian blur ----------------------------------------------------------------------------------

TEST(ImageFilterGauss, KernelSizesAndWeights) {
    const int sizes[][2] = {{-5, 8}, {0, 8}, {8, 8}, {9, 16}, {10, 16}, {16, 16}, {17, 32}, {100, 32}};
    for (const auto &s : sizes) EXPECT_EQ(GaussKernelSize(s[0]), s[1]) << s[0];

    float w[GAUSS_MAX_WEIGHTS];
    BuildGaussWeights(1.0f, 8, w);
    const double atOne[] = {0.399050, 0.242036, 0.054006, 0.004433};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(w[j], atOne[j], 5e-7) << j;
    BuildGaussWeights(0.5f, 8, w);
    const int fixedAtHalf[] = {36970, 13600, 677, 4};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(int(w[j] * 65536.0), fixedAtHalf[j]) << j;
    // Strength 0 is held at 1e-10: all weight on the pixel itself.
    BuildGaussWeights(0.0f, 16, w);
    EXPECT_EQ(w[0], 1.0f);
    for (int j = 1; j < 8; ++j) EXPECT_EQ(w[j], 0.0f) << j;
    for (int k : {8, 16, 32})
        for (float strength : {0.3f, 2.0f, 50.0f}) {
            BuildGaussWeights(strength, k, w);
            double sum = w[0];
            for (int j = 1; j < k / 2; ++j) sum += 2.0 * w[j];
            EXPECT_NEAR(sum, 1.0, 1e-5) << k << " " << strength;
        }
}

TEST(ImageFilterGauss, WhiteComesOutAt253) {
    Argb src(9, 7), dst(9, 7);
    src.Fill(0xFFFFFFFFu);
    float w[GAUSS_MAX_WEIGHTS];
    BuildGaussWeights(1.0f, 8, w);
    ASSERT_EQ(FilterImageGauss(&src, &dst, 8, w), 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.Code(x, y), 0xFDFDFDFDu) << x << "," << y;
}

TEST(ImageFilterGauss, MatchesAFloatConvolution) {
    // Odd sizes smaller than the reach, so every tap meets an edge somewhere; a one-pixel-wide
    // image only meets its own pixel horizontally.
    const int sizes[][2] = {{37, 23}, {5, 40}, {1, 9}, {64, 1}};
    for (const auto &size : sizes)
        for (int k : {8, 16, 32})
            for (float strength : {0.5f, 3.0f, 40.0f}) {
                Argb src(size[0], size[1]), dst(size[0], size[1]);
                src.Randomise(uint32_t(k * 7 + size[0]));
                float w[GAUSS_MAX_WEIGHTS];
                BuildGaussWeights(strength, k, w);
                ASSERT_EQ(FilterImageGauss(&src, &dst, k, w), 0);
                const int n = k / 2, W = src.width, H = src.height;
                auto tap = [&](int d) { return d == 0 ? double(w[0]) : double(w[(std::abs(d) + 1) / 2]) / 2; };
                std::vector<double> mid(size_t(W) * H * 4);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        for (int c = 0; c < 4; ++c) {
                            double v = 0;
                            for (int d = -(2 * n - 2); d <= 2 * n - 2; ++d)
                                v += tap(d) * src.P(std::clamp(x + d, 0, W - 1), y)[c];
                            mid[(size_t(y) * W + x) * 4 + c] = v;
                        }
                // Two truncations of at most one level each, and weights summing just under 1.
                EXPECT_LE(MaxDifference(dst, [&](int x, int y, double out[4]) {
                              for (int c = 0; c < 4; ++c) {
                                  double v = 0;
                                  for (int d = -(2 * n - 2); d <= 2 * n - 2; ++d)
                                      v += tap(d) * mid[(size_t(std::clamp(y + d, 0, H - 1)) * W + x) * 4 + c];
                                  out[c] = v - 1.5;
                              }
                          }),
                          1.51)
                    << size[0] << "x" << size[1] << " K " << k << " strength " << strength;
            }
}

// ---- Per-pixel colour filters -----------------------------------------------------------------------

TEST_F(ImageFilter, ColorFiltersOnTheValuesGamesMeet) {
    Argb src(4, 1), dst(4, 1);
    src.Set(0, 0, 0xFFFFFFFFu);
    src.Set(1, 0, Bgra(200, 10, 10, 100));
    src.Set(2, 0, Bgra(7, 8, 9, 0));
    src.Set(3, 0, Bgra(40, 80, 120, 255));
    FilterImagePremultiply(&src, &dst);
    EXPECT_EQ(dst.Code(0, 0), Bgra(254, 254, 254, 255)); // divided by 256, not 255
    FilterImageUnpremultiply(&src, &dst);
    EXPECT_EQ(dst.Code(1, 0), Bgra(255, 25, 25, 100)); // blue clamped
    EXPECT_EQ(dst.Code(2, 0), Bgra(0, 0, 0, 0));
    FilterImageMono(&src, &dst, 0.0f, 0.0f);
    EXPECT_EQ(dst.Code(0, 0), Bgra(254, 254, 254, 255)); // the weights sum to 4094
    // A colour that differs in alpha only is not replaced.
    FilterImageReplace(&src, &dst, 0x00FFFFFFu, 0xFF123456u, 0);
    EXPECT_EQ(dst.Code(0, 0), 0xFFFFFFFFu);
    FilterImageReplace(&src, &dst, 0xFF785028u, 0x80123456u, 0);
    EXPECT_EQ(dst.Code(3, 0), 0x80123456u);
    // Threshold 255: even white is below it (at most 254.87).
    FilterImageTwoColor(&src, &dst, 255.0f, 0x11111111u, 0x22222222u, 0);
    EXPECT_EQ(dst.Code(0, 0), 0x11111111u);
    // A threshold far outside the int range compares without overflow.
    FilterImageTwoColor(&src, &dst, 3e9f, 0x11111111u, 0x22222222u, 0);
    EXPECT_EQ(dst.Code(0, 0), 0x11111111u);
    FilterImageTwoColor(&src, &dst, -3e9f, 0x11111111u, 0x22222222u, 0);
    EXPECT_EQ(dst.Code(0, 0), 0x22222222u);
    dst.Fill(0x5A5A5A5Au);
    EXPECT_EQ(FilterImageBrightClip(&src, &dst, 3, 0.5f, 0, 0, 0), -1);
    EXPECT_EQ(dst.Code(0, 0), 0x5A5A5A5Au);
}

TEST_F(ImageFilter, ColorFiltersMatchFloatModels) {
    Argb src(31, 17), dst(31, 17), pma(31, 17);
    src.Randomise(3);
    pma.Randomise(3, 128); // un-premultiplying needs some alpha to be exact to a level
    pma.Premultiply();
    struct Case {
        std::string name;
        const Argb *input;
        std::function<void(BASEIMAGE *)> run;
        std::function<void(const uint8_t *, double out[4])> model;
        double tolerance;
    };
    const double cb = 0.3, cr = -0.2;
    const Case cases[] = {
        {"mono", &src, [&](BASEIMAGE *d) { FilterImageMono(&src, d, float(cb), float(cr)); },
         [&](const uint8_t *p, double o[4]) {
             const double y = Luma(p[2], p[1], p[0]);
             o[0] = Clamp255(y + 1.772 * cb * 255), o[1] = Clamp255(y - (0.34414 * cb + 0.71414 * cr) * 255);
             o[2] = Clamp255(y + 1.402 * cr * 255), o[3] = p[3];
         },
         2},
        {"invert", &src, [&](BASEIMAGE *d) { FilterImageInvert(&src, d, 0); },
         [](const uint8_t *p, double o[4]) {
             for (int c = 0; c < 3; ++c) o[c] = 255 - p[c];
             o[3] = p[3];
         },
         0},
        {"premultiply", &src, [&](BASEIMAGE *d) { FilterImagePremultiply(&src, d); },
         [](const uint8_t *p, double o[4]) {
             for (int c = 0; c < 3; ++c) o[c] = p[c] * p[3] / 255.0;
             o[3] = p[3];
         },
         2}, // divided by 256
        {"unpremultiply", &pma, [&](BASEIMAGE *d) { FilterImageUnpremultiply(&pma, d); },
         [](const uint8_t *p, double o[4]) {
             for (int c = 0; c < 3; ++c) o[c] = Clamp255(p[c] * 255.0 / p[3]);
             o[3] = p[3];
         },
         1},
        {"invert premultiplied", &pma, [&](BASEIMAGE *d) { FilterImageInvert(&pma, d, 1); },
         [](const uint8_t *p, double o[4]) {
             for (int c = 0; c < 3; ++c) o[c] = (255 - Clamp255(p[c] * 255.0 / p[3])) * p[3] / 255.0;
             o[3] = p[3];
         },
         2},
    };
    for (const Case &c : cases) {
        c.run(&dst);
        EXPECT_LE(MaxDifference(dst, [&](int x, int y, double o[4]) { c.model(c.input->P(x, y), o); }), c.tolerance)
            << c.name;
    }
}

TEST_F(ImageFilter, ThresholdFiltersSplitByLuminance) {
    Argb src(32, 8), dst(32, 8), before(32, 8);
    src.Randomise(11, 64);
    const double level = 120;
    // Bright clip: with a fill, clipped pixels take it; without, they keep the destination.
    for (int compare : {2, 5})
        for (int fill : {0, 1}) {
            before.Randomise(99);
            std::memcpy(dst.pixels, before.pixels, size_t(dst.pitch) * dst.height);
            ASSERT_EQ(FilterImageBrightClip(&src, &dst, compare, float(level / 255), fill, 0xFF0000FFu, 0), 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 32; ++x) {
                    const uint8_t *p = src.P(x, y);
                    const double lum = Luma(p[2], p[1], p[0]);
                    if (std::fabs(lum - level) < 1) continue; // the integer weights decide there
                    const bool clipped = compare == 2 ? lum < level : lum > level;
                    const uint32_t want = !clipped ? src.Code(x, y) : fill ? 0xFF0000FFu : before.Code(x, y);
                    ASSERT_EQ(dst.Code(x, y), want) << compare << " " << fill << " at " << x << "," << y;
                }
        }
    // Two colours, and the premultiplied form testing the straight colour.
    Argb pma(32, 8);
    pma.Randomise(11, 64);
    pma.Premultiply();
    for (int usePma : {0, 1}) {
        const Argb &in = usePma ? pma : src;
        FilterImageTwoColor(&in, &dst, float(level), 0x01020304u, 0x05060708u, usePma);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t *p = src.P(x, y);
                const double lum = Luma(p[2], p[1], p[0]);
                if (std::fabs(lum - level) < 5) continue; // premultiplying lost up to 4 levels
                ASSERT_EQ(dst.Code(x, y), lum < level ? 0x01020304u : 0x05060708u) << usePma << " " << x << "," << y;
            }
    }
    // Colour arguments: trunc(v x 255) clamped, premultiplied on request.
    const float half[4] = {1.0f, 0.5f, 2.0f, 0.5f};
    EXPECT_EQ(PackFilterColor(half, 0), 0x7FFF7FFFu);
    EXPECT_EQ(PackFilterColor(half, 1), 0x7F7F3F7Fu);
}

// ---- Tone filters -----------------------------------------------------------------------------------

// Runs the hue, saturation and brightness filter on one pixel.
uint32_t HsbOf(uint32_t pixel, int hueType, float hue, float saturation, float bright) {
    Argb src(1, 1), dst(1, 1);
    src.Set(0, 0, pixel);
    HSB_FILTER_PARAM p;
    PrepareHsbFilter(hueType, hue, saturation, bright, &p);
    FilterImageHsb(&src, &dst, &p, 0);
    return dst.Code(0, 0);
}

TEST_F(ImageFilter, ToneFiltersOnTheValuesGamesMeet) {
    // Saturation -255 (-100 on the body's scale): every channel at the pixel's lightness.
    const uint32_t grey = HsbOf(Bgra(30, 200, 90, 77), 0, 0, -100.0f, 0);
    EXPECT_EQ(grey, Bgra(115, 115, 115, 77));
    // A fixed hue of 360 degrees is position 0, red.
    const uint32_t red = HsbOf(Bgra(200, 40, 40, 255), 1, 360.0f, 0, 0);
    EXPECT_GT(int(red >> 16 & 255), int(red & 255));
    EXPECT_EQ(red >> 8 & 255, red & 255);
    // Bright far beyond the range whitens, it does not wrap.
    EXPECT_EQ(HsbOf(Bgra(10, 20, 30, 255), 0, 0, 0, 1e6f), 0xFFFEFEFEu); // rebuilt white is 254
    EXPECT_EQ(HsbOf(Bgra(10, 20, 30, 255), 0, 0, 0, -1e6f), 0xFF000000u);

    int minimum = 300, maximum = 300;
    ClampBrightnessScaleRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 254);
    EXPECT_EQ(maximum, 255);
    minimum = -4, maximum = -4;
    ClampBrightnessScaleRange(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 1);
    // Yellow at lightness 128: its green would be 256 and wrap to 0; it stays yellow.
    Argb src(1, 1), dst(1, 1);
    src.Set(0, 0, Bgra(0, 255, 255, 255));
    FilterImageBrightnessScale(&src, &dst, 0, 252, 0);
    EXPECT_EQ(dst.Code(0, 0), Bgra(0, 255, 255, 255));

    // The neutral level filter takes 255 to 254.
    uint8_t curve[256];
    LEVEL_FILTER_RANGE range;
    PrepareLevelFilter(0, 255, 1.0f, 0, 255, &range);
    BuildLevelCurve(range.gamma, curve);
    EXPECT_EQ(curve[255], 255);
    src.Set(0, 0, 0xFFFFFFFFu);
    FilterImageLevel(&src, &dst, curve, &range, 0);
    EXPECT_EQ(dst.Code(0, 0), 0xFFFEFEFEu);
    // An empty input range is a step at its minimum; a minimum above the maximum empties it too.
    const float ends[][2] = {{100, 100}, {100, 50}};
    for (const auto &e : ends) {
        PrepareLevelFilter(e[0], e[1], 1.0f, 0, 255, &range);
        EXPECT_EQ(range.inRange, 0);
        const int step = range.inLowByte;
        src.Set(0, 0, Bgra(step - 1, step, step + 1, 255));
        FilterImageLevel(&src, &dst, curve, &range, 0);
        EXPECT_EQ(dst.Code(0, 0), Bgra(0, 254, 254, 255)) << e[0] << ".." << e[1];
    }

    // The gradient map never reaches its last entry for white (index 254); a one-pixel gradient
    // fills every entry.
    Argb ramp(256, 1);
    for (int i = 0; i < 256; ++i) ramp.Set(i, 0, Bgra(i, 0, 255 - i, 255));
    uint32_t table[256];
    BuildGradientTable(&ramp, 0, 0, table);
    src.Set(0, 0, 0xFFFFFFFFu);
    FilterImageGradientMap(&src, &dst, table, 0);
    EXPECT_EQ(dst.Code(0, 0), Bgra(254, 0, 1, 255));
    BuildGradientTable(&ramp, 1, 0, table);
    EXPECT_EQ(table[0], Bgra(255, 0, 0, 255));
    Argb dot(1, 1);
    dot.Set(0, 0, 0x80402010u);
    BuildGradientTable(&dot, 0, 1, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 0x80201008u) << i;
}

TEST_F(ImageFilter, HsbMatchesTheHslModel) {
    Argb src(64, 16), dst(64, 16);
    src.Randomise(5);
    struct Params {
        int type;
        float hue, saturation, bright;
    } params[] = {{0, 0, 0, 0}, {0, 90, 0, 0}, {0, -150, 30, 0}, {0, 45, -60, 0}, {1, 200, 10, 0},
                  {0, 0, 0, 40},  {0, 30, 0, -50}, {1, 0, -100, 0}, {0, 179, 100, 100}};
    for (const Params &p : params) {
        HSB_FILTER_PARAM param;
        PrepareHsbFilter(p.type, p.hue, p.saturation, p.bright, &param);
        FilterImageHsb(&src, &dst, &param, 0);
        const double s = std::clamp(p.saturation / 100.0, -1.0, 1.0), b = p.bright / 100.0;
        // The integer model truncates its saturation, hue steps and both lightness steps.
        EXPECT_LE(MaxDifference(
                      dst,
                      [&](int x, int y, double o[4]) {
                          const uint8_t *px = src.P(x, y);
                          double c[3] = {px[2] * 1.0, px[1] * 1.0, px[0] * 1.0};
                          for (double &v : c) v = b > 0 ? v + (255 - v) * b : v * (1 + b);
                          Hsl hsl = ToHsl(c[0], c[1], c[2]);
                          hsl.h = p.type == 0 ? hsl.h + p.hue / 360.0 : std::clamp(p.hue / 360.0, 0.0, 1.0);
                          hsl.s = std::min(1.0, hsl.s * (1 + (s > 0 ? 5 * s : s)));
                          double rgb[3];
                          FromHsl(hsl, rgb);
                          o[0] = rgb[2], o[1] = rgb[1], o[2] = rgb[0], o[3] = px[3];
                      }),
                  6.0)
            << p.type << " " << p.hue << " " << p.saturation << " " << p.bright;
    }
}

TEST_F(ImageFilter, BrightnessScaleAndLevelMatchFloatModels) {
    Argb src(64, 16), dst(64, 16);
    src.Randomise(8);
    const int ranges[][2] = {{0, 255}, {40, 200}, {200, 60}};
    for (const auto &r : ranges) {
        int minimum = r[0], maximum = r[1];
        ClampBrightnessScaleRange(&minimum, &maximum);
        FilterImageBrightnessScale(&src, &dst, minimum, maximum, 0);
        EXPECT_LE(MaxDifference(dst,
                                [&](int x, int y, double o[4]) {
                                    const uint8_t *px = src.P(x, y);
                                    Hsl hsl = ToHsl(px[2], px[1], px[0]);
                                    hsl.l = std::clamp((hsl.l * 255 - minimum) / (maximum - minimum), 0.0, 1.0);
                                    double rgb[3];
                                    FromHsl(hsl, rgb);
                                    o[0] = rgb[2], o[1] = rgb[1], o[2] = rgb[0], o[3] = px[3];
                                }),
                  // As for the hue filter: truncated saturation, hue distances and lightness steps.
                  6.0)
            << minimum << ".." << maximum;
    }
    struct Level {
        float low, high, gamma, outLow, outHigh;
    } levels[] = {{0, 255, 1, 0, 255}, {30, 220, 1.8f, 10, 240}, {0, 255, 0.4f, 0, 255}, {60, 120, 1, 255, 0}};
    for (const Level &l : levels) {
        LEVEL_FILTER_RANGE range;
        PrepareLevelFilter(l.low, l.high, l.gamma, l.outLow, l.outHigh, &range);
        uint8_t curve[256];
        BuildLevelCurve(range.gamma, curve);
        FilterImageLevel(&src, &dst, curve, &range, 0);
        const double outLow = std::min(l.outLow, l.outHigh), outHigh = l.outHigh;
        EXPECT_LE(MaxDifference(dst,
                                [&](int x, int y, double o[4]) {
                                    const uint8_t *px = src.P(x, y);
                                    for (int c = 0; c < 3; ++c) {
                                        const double t = std::clamp(double(px[c] - l.low) / (l.high - l.low), 0.0, 1.0);
                                        o[c] = outLow + std::pow(t, 1.0 / l.gamma) * (outHigh - outLow);
                                    }
                                    o[3] = px[3];
                                }),
                  // The curve, the index and the output step each truncate; the index steps by
                  // 256 / range input levels.
                  3.0 + std::pow(256.0 / (l.high - l.low), 1.0 / std::min(1.0f, l.gamma)))
            << l.low << ".." << l.high << " gamma " << l.gamma;
    }
}

// ---- Down-scale and YUV ----------------------------------------------------------------------------

TEST(ImageFilterScale, DownScaleAveragesBlocksRoundingDown) {
    Argb src(2, 2), dst(1, 1);
    src.Set(0, 0, Bgra(255, 0, 0, 255));
    src.Set(1, 0, Bgra(0, 0, 0, 255));
    src.Set(0, 1, Bgra(0, 0, 0, 255));
    src.Set(1, 1, Bgra(255, 0, 0, 255));
    FilterImageDownScale(&src, &dst, 2);
    EXPECT_EQ(dst.Code(0, 0), Bgra(127, 0, 0, 255));
    for (int divisor : {2, 4, 8}) {
        Argb big(8 * 5 + 3, 8 * 3 + 1), small(5 * 8 / divisor, 3 * 8 / divisor);
        big.Randomise(uint32_t(divisor));
        FilterImageDownScale(&big, &small, divisor);
        for (int j = 0; j < small.height; ++j)
            for (int i = 0; i < small.width; ++i)
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (int y = 0; y < divisor; ++y)
                        for (int x = 0; x < divisor; ++x) sum += big.P(i * divisor + x, j * divisor + y)[c];
                    ASSERT_EQ(small.P(i, j)[c], int(std::floor(sum / (divisor * divisor)))) << divisor;
                }
    }
}

// The float conversion of one Y and one U, V sample.
void YuvModel(int Y, int U, int V, double out[3]) {
    const double u = U - 128, v = V - 128;
    out[0] = Clamp255(Y + 1.772 * u);
    out[1] = Clamp255(Y - 0.344 * u - 0.714 * v);
    out[2] = Clamp255(Y + 1.402 * v);
}

TEST(ImageFilterScale, YuvLayoutsMatchTheFloatConversion) {
    {
        Argb y(2, 1), uv(2, 1), dst(2, 1);
        y.Set(0, 0, Bgra(128, 0, 0, 0));
        y.Set(1, 0, Bgra(255, 0, 0, 0));
        uv.Set(0, 0, Bgra(128, 128, 0, 0));
        uv.Set(1, 0, Bgra(128, 255, 0, 0));
        const YUV_FILTER_AREA area = {2, 1, 0, 0, 0};
        FilterImageYuvToRgb(&y, &uv, &dst, &area);
        EXPECT_EQ(dst.Code(0, 0), Bgra(128, 128, 128, 255));
        EXPECT_EQ(dst.Code(1, 0), Bgra(255, 164, 255, 255)); // red clamped
    }
    // Each layout on an odd-sized Y graph (last column and row of a subsampled one have no
    // sample), also starting inside the graph.
    const int W = 13, H = 9;
    struct Layout {
        int uw, uh, bw, bh; // the UV size, and the Y pixels a sample covers (0: none)
    } layouts[] = {{W, H, 1, 1}, {W / 2, H / 2, 2, 2}, {W / 2, H, 2, 1}, {W, H / 2, 1, 2}, {W / 4, H, 4, 1},
                   {W / 4, H / 2, 0, 0}, {W / 2, H / 4, 0, 0}};
    Argb y(W, H);
    y.Randomise(21);
    for (const Layout &l : layouts)
        for (int x0 : {0, 3}) {
            Argb uv(l.uw, l.uh), dst(W - x0, H - 1);
            uv.Randomise(uint32_t(l.uw * 31 + l.uh));
            dst.Fill(0x5A5A5A5Au);
            BASEIMAGE view;
            ASSERT_EQ(MakeSubBaseImageView(&y, x0, 1, W, H, &view), 0);
            const YUV_FILTER_AREA area = {W, H, x0, 1, 0};
            FilterImageYuvToRgb(&view, &uv, &dst, &area);
            for (int j = 0; j < dst.height; ++j)
                for (int i = 0; i < dst.width; ++i) {
                    const int gx = x0 + i, gy = 1 + j;
                    if (l.bw == 0 || gx / l.bw >= l.uw || gy / l.bh >= l.uh) {
                        ASSERT_EQ(dst.Code(i, j), 0x5A5A5A5Au) << l.uw << "x" << l.uh << " at " << gx << "," << gy;
                        continue;
                    }
                    const uint8_t *s = uv.P(gx / l.bw, gy / l.bh);
                    double want[3];
                    YuvModel(y.P(gx, gy)[0], s[0], s[1], want);
                    for (int c = 0; c < 3; ++c) ASSERT_NEAR(dst.P(i, j)[c], want[c], 1.0) << l.uw << "x" << l.uh;
                    ASSERT_EQ(dst.P(i, j)[3], 255);
                }
        }
    // Alpha from the right half: the red value of the right half's Y and V.
    Argb rra(8, 2), uv(8, 2), dst(4, 2);
    rra.Randomise(4);
    uv.Randomise(5);
    const YUV_FILTER_AREA area = {8, 2, 0, 0, 1};
    FilterImageYuvToRgb(&rra, &uv, &dst, &area);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            double colour[3], alpha[3];
            YuvModel(rra.P(i, j)[0], uv.P(i, j)[0], uv.P(i, j)[1], colour);
            YuvModel(rra.P(i + 4, j)[0], 128, uv.P(i + 4, j)[1], alpha);
            EXPECT_NEAR(dst.P(i, j)[0], colour[0], 1.0);
            EXPECT_NEAR(dst.P(i, j)[3], alpha[2], 1.0);
        }
}

// ---- Blends -----------------------------------------------------------------------------------------

// The result of a blend kind for one channel, in real numbers.
double BlendModel(int kind, double s, double b) {
    switch (kind) {
    case 0: return b;
    case 2: return s * b / 256;
    case 3: return std::max(0.0, s - b);
    case 4: return std::min(255.0, s + b);
    case 5: return std::min(255.0, 255 - (255 - b) * (255 - s) / 256);
    case 6:
    case 12: {
        const bool low = kind == 6 ? s < 128 : b < 128;
        return low ? 2 * s * b / 256 : std::min(255.0, 2 * ((256 - b) * s + b * 256) / 256 - 255);
    }
    case 7: return b == 255 ? 255 : std::min(255.0, s * 256 / (255 - b));
    case 8: return std::max(0.0, 255 + (s - 255) * 256 / (b + 1));
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: return 255 * std::pow(s / 255, b < 128 ? 2 * (1 - b / 255) : 0.5 / (b / 255));
    default: return std::min(255.0, 2 * ((128 - b) * s + b * 128) / 256); // 13
    }
}

TEST_F(ImageFilter, BlendKindsOnTheValuesGamesMeet) {
    Argb src(1, 1), blend(1, 1), dst(1, 1);
    auto run = [&](int kind, uint32_t s, uint32_t b, int ratio256 = 256) {
        src.Set(0, 0, s);
        blend.Set(0, 0, b);
        dst.Fill(0x5A5A5A5Au);
        FilterImageBlend(&src, &blend, &dst, kind, ratio256, 0);
        return dst.Code(0, 0);
    };
    // Ratio 0 gives the source back for every mixing kind.
    for (int kind : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(run(kind, Bgra(10, 130, 250, 90), Bgra(240, 3, 128, 255), 0), Bgra(10, 130, 250, 90)) << kind;
    EXPECT_EQ(run(2, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFEFEFEu);              // white times white: 254
    EXPECT_EQ(run(3, Bgra(10, 10, 10, 255), Bgra(50, 50, 50, 255)), Bgra(0, 0, 0, 255)); // not b - s
    EXPECT_EQ(run(7, Bgra(0, 9, 200, 255), Bgra(255, 255, 255, 255)), Bgra(254, 254, 254, 255)); // X 255
    EXPECT_EQ(run(8, Bgra(255, 255, 255, 255), Bgra(0, 9, 200, 255)), Bgra(255, 255, 255, 255));
    // Normal over a different colour at full ratio comes within one level of the blend colour.
    EXPECT_EQ(run(0, Bgra(0, 0, 0, 255), Bgra(200, 100, 50, 255)), Bgra(199, 99, 49, 255));
    EXPECT_EQ(run(14, Bgra(1, 2, 3, 0), Bgra(200, 100, 50, 255)), Bgra(200, 100, 50, 255));
    EXPECT_EQ(run(15, Bgra(200, 200, 200, 255), Bgra(200, 200, 200, 255)), Bgra(255, 255, 255, 255));
    // Where the combined alpha is 0 the pixel is left as it was.
    EXPECT_EQ(run(14, Bgra(1, 2, 3, 0), Bgra(4, 5, 6, 0)), 0x5A5A5A5Au);
    EXPECT_EQ(run(15, Bgra(1, 2, 3, 0), Bgra(4, 5, 6, 0)), 0x5A5A5A5Au);
    EXPECT_EQ(run(16, Bgra(1, 2, 3, 255), Bgra(4, 5, 6, 255)), Bgra(1, 2, 3, 254));
    EXPECT_EQ(run(1, Bgra(1, 2, 3, 255), Bgra(4, 5, 6, 255)), 0x5A5A5A5Au); // the channel mix is not a kind
}

TEST_F(ImageFilter, BlendKindsMatchFloatModels) {
    Argb src(40, 12), blend(40, 12), dst(40, 12), pmaSrc(40, 12), pmaBlend(40, 12);
    src.Randomise(12);
    blend.Randomise(13);
    pmaSrc.Randomise(12, 128);
    pmaBlend.Randomise(13, 128);
    pmaSrc.Premultiply();
    pmaBlend.Premultiply();
    for (int pma : {0, 1})
        for (int ratio256 : {256, 128, 37})
            for (int kind = 0; kind <= 16; ++kind) {
                if (kind == 1) continue;
                const Argb &s = pma ? pmaSrc : src, &b = pma ? pmaBlend : blend;
                dst.Fill(0);
                FilterImageBlend(&s, &b, &dst, kind, ratio256, pma);
                const double worst = MaxDifference(dst, [&](int x, int y, double o[4]) {
                    const uint8_t *sp = s.P(x, y), *bp = b.P(x, y);
                    const double as = sp[3], ab = bp[3];
                    // The documented truncations: un-premultiplied channels, the blend weight a and
                    // the added alpha are whole numbers.
                    auto straight = [&](const uint8_t *p, int c) {
                        return pma ? Clamp255(std::floor(p[c] * 255.0 / p[3])) : p[c];
                    };
                    double alpha = as;
                    double rgb[3];
                    for (int c = 0; c < 3; ++c) {
                        const double sc = straight(sp, c), bc = straight(bp, c);
                        const double a = std::floor(ab * ratio256 / 256); // the blend image's weight
                        if (kind == 14) {
                            const double total = as * (256 - a) + a * 256;
                            rgb[c] = (sc * as * (256 - a) + bc * a * 256) / total;
                            alpha = total / 256;
                        } else if (kind == 15) {
                            const double total = std::floor((as * (256 - a) + a * 256) / 256);
                            rgb[c] = std::min(255.0, (bc * a + sc * as) / total);
                            alpha = total;
                        } else if (kind == 16) {
                            rgb[c] = sc;
                            alpha = as + (as * ab / 256 - as) * ratio256 * 255 / 65536;
                        } else {
                            rgb[c] = sc + (BlendModel(kind, sc, bc) - sc) * ab * ratio256 / 65536;
                        }
                    }
                    for (int c = 0; c < 3; ++c) o[c] = pma ? rgb[c] * alpha / 255 : rgb[c];
                    o[3] = alpha;
                });
                // Each integer step truncates once; un-premultiplied inputs carry one more level.
                EXPECT_LE(worst, pma ? 3.0 : 2.0) << "kind " << kind << " ratio " << ratio256 << " pma " << pma;
            }
}

TEST(ImageFilterBlend, ChannelMixTakesTheNamedBytes) {
    Argb src(1, 1), blend(1, 1), dst(1, 1);
    src.Set(0, 0, Bgra(0x01, 0x02, 0x03, 0x04));
    blend.Set(0, 0, Bgra(0x11, 0x12, 0x13, 0x14));
    struct Case {
        int selectors[4]; // red, green, blue, alpha
        uint32_t want;
    } cases[] = {
        {{0, 1, 2, 3}, Bgra(0x01, 0x02, 0x03, 0x04)},
        {{4, 5, 6, 7}, Bgra(0x11, 0x12, 0x13, 0x14)},
        {{7, 6, 5, 4}, Bgra(0x12, 0x11, 0x14, 0x13)},
        {{3, 8, -1, 4}, Bgra(0x5A, 0x5A, 0x04, 0x13)}, // selectors outside 0..7 leave their byte
    };
    for (const Case &c : cases) {
        dst.Fill(0x5A5A5A5Au);
        FilterImageRgbaMix(&src, &blend, &dst, c.selectors);
        EXPECT_EQ(dst.Code(0, 0), c.want) << c.selectors[0] << c.selectors[1] << c.selectors[2] << c.selectors[3];
    }
}

} // namespace

// ---- Exact output of the per-pixel tone and colour filters ------------------------------------------

namespace {

// FNV-1a over every byte of an image's pixels.
uint64_t Digest(const Argb &image) {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 4; ++c) h = (h ^ image.P(x, y)[c]) * 1099511628211ull;
    return h;
}

// Every grey at full alpha, the corners of the colour cube at every alpha step of 17, then seeded
// pixels of any alpha; premultiplied when pma is set. Odd sizes (257 x 41), so no row is a multiple
// of a vector's width.
void FillToneInput(Argb &image, int pma) {
    image.Randomise(77);
    for (int x = 0; x < 256; ++x) image.Set(x, 0, Bgra(x, x, x, 255));
    for (int corner = 0; corner < 8; ++corner)
        for (int a = 0; a <= 255; a += 17)
            image.Set(corner * 16 + a / 17, 1, Bgra(corner & 1 ? 255 : 0, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0, a));
    if (pma) image.Premultiply();
}

} // namespace

// The bytes the filters write are what the GPU programs are held to: a faster form must give the
// same digests. Each case runs from a separate destination and again in place (source and
// destination one image), as the graph filters run them.
TEST_F(ImageFilter, ToneAndColourFiltersKeepTheirExactBytes) {
    struct Case {
        const char *name;
        int pma;
        std::function<void(const BASEIMAGE *, BASEIMAGE *)> run;
        uint64_t digest;
    };
    auto hsb = [](int type, float hue, float saturation, float bright, int pma) {
        return [=](const BASEIMAGE *s, BASEIMAGE *d) {
            HSB_FILTER_PARAM p;
            PrepareHsbFilter(type, hue, saturation, bright, &p);
            FilterImageHsb(s, d, &p, pma);
        };
    };
    auto level = [](float low, float high, float gamma, float outLow, float outHigh, int pma) {
        return [=](const BASEIMAGE *s, BASEIMAGE *d) {
            LEVEL_FILTER_RANGE range;
            PrepareLevelFilter(low, high, gamma, outLow, outHigh, &range);
            uint8_t curve[256];
            BuildLevelCurve(range.gamma, curve);
            FilterImageLevel(s, d, curve, &range, pma);
        };
    };
    const Case cases[] = {
        {"hsb identity", 0, hsb(0, 0, 0, 0, 0), 0x1639f96923eae907ull},
        {"hsb hue shift", 0, hsb(0, 90, 0, 0, 0), 0xfb51aca066760046ull},
        {"hsb hue back, saturation up", 0, hsb(0, -150, 30, 0, 0), 0x81aca45f4af72e06ull},
        {"hsb saturation down, brighter", 0, hsb(0, 45, -60, 40, 0), 0x529212948343f6f6ull},
        {"hsb darker", 0, hsb(0, 30, 0, -50, 0), 0xfbf96e5699496dddull},
        {"hsb fixed hue", 0, hsb(1, 200, 10, 0, 0), 0xa1e6172509c22bcfull},
        {"hsb greyed", 0, hsb(1, 0, -100, 0, 0), 0x30360ef263e2d236ull},
        {"hsb to the limits", 0, hsb(0, 179, 100, 100, 0), 0x16eb5904b39ca70bull},
        {"hsb premultiplied", 1, hsb(0, 60, 20, -10, 1), 0x1a17eb0c6da50a89ull},
        {"level identity", 0, level(0, 255, 1.0f, 0, 255, 0), 0x6f88bf0b8c270019ull},
        {"level range and gamma", 0, level(40, 200, 1.7f, 20, 230, 0), 0x50f45af019f469beull},
        {"level low gamma", 0, level(10, 250, 0.4f, 0, 255, 0), 0x353692cc9f478195ull},
        {"level empty range", 0, level(120, 120, 1.0f, 30, 220, 0), 0x37e8f05829267eccull},
        {"level premultiplied", 1, level(30, 220, 0.8f, 10, 240, 1), 0xd74c95d5aeec6a0aull},
        {"invert", 0, [](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageInvert(s, d, 0); }, 0x8781d404aef1526ull},
        {"invert premultiplied", 1, [](const BASEIMAGE *s, BASEIMAGE *d) { FilterImageInvert(s, d, 1); }, 0xeb17d3cee0693aa8ull},
    };
    for (const Case &c : cases) {
        Argb src(257, 41), dst(257, 41), same(257, 41);
        FillToneInput(src, c.pma);
        c.run(&src, &dst);
        EXPECT_EQ(Digest(dst), c.digest) << c.name << std::hex << " 0x" << Digest(dst);
        FillToneInput(same, c.pma);
        c.run(&same, &same);
        EXPECT_EQ(Digest(same), Digest(dst)) << c.name << " in place";
    }
}

} // namespace file_ImageFilterTest
