// Helpers of the filter tests: 32-bit ARGB images with pixel access and seeded contents, the image
// layer's tables for the premultiplied forms, and the float luminance and lightness models the
// filters are compared with.
#pragma once

#include "MdBaseImage.h"
#include "MdImageLayer.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace filtertest {

// A 32-bit ARGB image (bytes blue, green, red, alpha).
struct Argb : TestImage {
    Argb(int w, int h) { AllocBaseImageARGB32(w, h, this); }
    uint8_t *P(int x, int y) const { return At(x, y); }
    void Fill(uint32_t argb) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, argb);
    }
    // Seeded pixels; alpha at least minAlpha.
    void Randomise(uint32_t seed, int minAlpha = 0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t *p = P(x, y);
                for (int c = 0; c < 4; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    p[c] = uint8_t(seed >> 24);
                }
                p[3] = uint8_t(minAlpha + p[3] * (256 - minAlpha) / 256);
            }
    }
    // Premultiplies the colour of every pixel by its alpha (to make premultiplied inputs).
    void Premultiply() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t *p = P(x, y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * p[3] / 255);
            }
    }
};

inline uint32_t Bgra(int b, int g, int r, int a) {
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// The image layer's alpha tables for the premultiplied forms, for the life of a test.
class WithImageTables : public ::testing::Test {
protected:
    void SetUp() override { started_ = InitBaseImageLayer() == 0; }
    void TearDown() override {
        if (started_) TerminateBaseImageLayer();
    }

private:
    bool started_ = false;
};

// Luma with the usual weights, 0..255.
inline double Luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Hue (turns, 0..1), saturation and lightness (0..1) of the standard HSL model, and back.
struct Hsl {
    double h = 0, s = 0, l = 0;
};
inline Hsl ToHsl(double r, double g, double b) {
    r /= 255, g /= 255, b /= 255;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    if (mx == mn) return out;
    const double d = mx - mn;
    out.s = out.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h = mx == r ? (g - b) / d : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
    out.h = h < 0 ? h + 1 : h;
    return out;
}
inline void FromHsl(const Hsl &c, double rgb[3]) {
    const double h = c.h - std::floor(c.h);
    for (int i = 0; i < 3; ++i) {
        // The pure colour of the hue, then toward grey by the saturation and to the lightness.
        double t = h + (1 - i) / 3.0;
        t -= std::floor(t);
        const double pure = t < 1 / 6.0 ? 6 * t : t < 0.5 ? 1 : t < 2 / 3.0 ? (2 / 3.0 - t) * 6 : 0;
        const double grey = 0.5 + (pure - 0.5) * c.s;
        const double v = c.l <= 0.5 ? 2 * c.l * grey : grey + (1 - grey) * (2 * c.l - 1);
        rgb[i] = v * 255;
    }
}

} // namespace filtertest
