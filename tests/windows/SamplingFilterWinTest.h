// The many-tap filters on a hardware back end under wine64, shared by the Direct3D 11 and 9 suites:
// the blur, the down-scale and the resampling applied to a generated image, against a C++
// evaluation of their formulas on the same pixels within 2 in 255 per channel.
#pragma once

#include "ColourFilterWinTest.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace filterwin {

// A busier image for the many-tap filters: steps, ramps and an alpha ripple.
inline uint32_t BusyPixel(int x, int y) {
    const uint32_t r = uint32_t((x * 37 + y * 11) & 255), g = uint32_t((x * x + y * 3) & 255);
    const uint32_t b = ((x / 8 + y / 8) & 1) ? 255u : 0u, a = uint32_t(255 - ((x * 2 + y) & 127));
    return a << 24 | r << 16 | g << 8 | b;
}

// The pixels of an image of w x h as 0..1 channels, read with clamped coordinates.
struct Image {
    int w, h;
    std::vector<Rgba> p;
    Image(int w_, int h_) : w(w_), h(h_), p(size_t(w_) * size_t(h_)) {}
    Rgba &At(int x, int y) { return p[size_t(y) * size_t(w) + size_t(x)]; }
    const Rgba &Clamped(int x, int y) const {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return p[size_t(y) * size_t(w) + size_t(x)];
    }
};

inline Image MakeImage(int w, int h, uint32_t (*pixel)(int, int)) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(x, y) = Unpack(pixel(x, y));
    return image;
}

// One direction of the GPU blur with clamped reads: the centre under w0, each tap pair j the mean of
// the texels 2j - 1 and 2j away on each side under wj; stored in 8 bits.
inline Image BlurOnce(const Image &in, const float *weights, int n, bool vertical) {
    Image out(in.w, in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int k = 0; k < 4; ++k) {
                auto at = [&](int d) {
                    return vertical ? in.Clamped(x, y + d).c[k] : in.Clamped(x + d, y).c[k];
                };
                float sum = weights[0] * at(0);
                for (int j = 1; j < n; ++j)
                    sum += weights[j] * 0.5f * (at(2 * j - 1) + at(2 * j) + at(1 - 2 * j) + at(-2 * j));
                out.At(x, y).c[k] = float(std::lround(Clamp01(sum) * 255.0f)) / 255.0f;
            }
    return out;
}

// The resampling kernels.
inline float CubicWeight(int i, float f) {
    const float f2 = f * f, f3 = f2 * f;
    return i == -1 ? -f + 2 * f2 - f3 : i == 0 ? 1 - 2 * f2 + f3 : i == 1 ? f + f2 - f3 : -f2 + f3;
}
inline float LanczosWeight(float x) {
    const float px = 3.14159265f * x;
    return std::fabs(px) < 1e-5f ? 1.0f : 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

class SamplingFilterWinTest : public ColourFilterWinTest {
protected:
    using ColourFilterWinTest::ColourFilterWinTest;

    // The blur of an image as its two passes make it: across with clamped reads, then down over the
    // rows of the first pass followed, below the image, by the row the back end repeats there (the
    // image's own last row on Direct3D 11, the last row blurred across on Direct3D 9).
    Image TwoPassBlur(const Image &in, const float *weights, int n) const {
        const Image across = BlurOnce(in, weights, n, false);
        const Image &last = api_ == GRAPHICS_API_D3D11 ? in : across;
        Image extended(in.w, in.h + 32);
        for (int y = 0; y < extended.h; ++y)
            for (int x = 0; x < in.w; ++x) extended.At(x, y) = y < in.h ? across.Clamped(x, y) : last.Clamped(x, in.h - 1);
        Image down = BlurOnce(extended, weights, n, true);
        down.h = in.h;
        down.p.resize(size_t(in.w) * size_t(in.h));
        return down;
    }

    void CheckBlur() {
        // 128 x 100: the texture is as wide as the image, so every edge is read clamped; below row 99
        // the work graph repeats one row. Over the even grey with a last row of one-pixel stripes,
        // the stripes blurred away across show below the image on Direct3D 11 only, in the bottom rows.
        struct Case {
            const char *what;
            uint32_t (*pixel)(int, int);
        };
        const Case cases[] = {
            {"steps, ramps and an alpha ripple", BusyPixel},
            {"grey over a striped last row",
             [](int x, int y) -> uint32_t { return y < 99 ? 0xFF808080u : (x & 1) ? 0xFFFFFFFFu : 0xFF000000u; }},
        };
        const int bw = 128, bh = 100;
        const int target = CreateScreenGraph(bw, bh, 1);
        ASSERT_GE(target, 0);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const int image = MakeGraph(bw, bh, c.pixel);
            ASSERT_GE(image, 0);
            for (const int pixelWidth : {8, 16, 32}) {
                SCOPED_TRACE(pixelWidth);
                float weights[16];
                BuildGaussWeights(4.0f, pixelWidth, weights);
                ASSERT_EQ(ApplyGraphFilterToGraph(image, target, 1, pixelWidth, 400), 0);
                const Image want = TwoPassBlur(MakeImage(bw, bh, c.pixel), weights, pixelWidth / 2);
                EXPECT_EQ(MismatchesIn(target, bw, bh,
                                       [&](int x, int y) { return want.p[size_t(y) * size_t(bw) + size_t(x)]; }),
                          0);
            }
            ReleaseHandle(image);
        }
        ReleaseHandle(target);
    }

    void CheckDownScale() {
        const int sw = 128, sh = 64;
        const int busy = MakeGraph(sw, sh, BusyPixel), target = CreateScreenGraph(sw, sh, 1);
        ASSERT_GE(busy, 0);
        ASSERT_GE(target, 0);
        const Image in = MakeImage(sw, sh, BusyPixel);
        for (const int factor : {2, 4, 8}) {
            SCOPED_TRACE(factor);
            ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, 2, factor), 0);
            EXPECT_EQ(MismatchesIn(target, sw / factor, sh / factor,
                                   [&](int x, int y) {
                                       Rgba m = {{0, 0, 0, 0}};
                                       for (int j = 0; j < factor; ++j)
                                           for (int i = 0; i < factor; ++i)
                                               for (int k = 0; k < 4; ++k)
                                                   m.c[k] += in.Clamped(x * factor + i, y * factor + j).c[k] /
                                                             float(factor * factor);
                                       return m;
                                   }),
                      0);
        }
        ReleaseHandle(busy);
        ReleaseHandle(target);
    }

    // The kernels given: false bicubic, true Lanczos-3.
    void CheckResampling(std::initializer_list<bool> kernels) {
        // A 64 x 32 image (its texture exactly) resampled to 100 x 50, read clamped at the edges.
        const int sw = 64, sh = 32, dw = 100, dh = 50;
        const int busy = MakeGraph(sw, sh, BusyPixel), target = CreateScreenGraph(dw, dh, 1);
        ASSERT_GE(busy, 0);
        ASSERT_GE(target, 0);
        const Image in = MakeImage(sw, sh, BusyPixel);
        for (const bool lanczos : kernels) {
            SCOPED_TRACE(lanczos ? "Lanczos-3" : "bicubic");
            ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, lanczos ? 18 : 17, dw, dh), 0);
            EXPECT_EQ(MismatchesIn(target, dw, dh,
                                   [&](int x, int y) {
                                       const float px = (float(x) + 0.5f) / float(dw) * float(sw) - 0.5f;
                                       const float py = (float(y) + 0.5f) / float(dh) * float(sh) - 0.5f;
                                       const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
                                       const float fx = px - float(x0), fy = py - float(y0);
                                       const int lo = lanczos ? -2 : -1, hi = lanczos ? 3 : 2;
                                       Rgba m = {{0, 0, 0, 0}};
                                       for (int j = lo; j <= hi; ++j)
                                           for (int i = lo; i <= hi; ++i) {
                                               const float wgt = lanczos ? LanczosWeight(float(i) - fx) *
                                                                               LanczosWeight(float(j) - fy)
                                                                         : CubicWeight(i, fx) * CubicWeight(j, fy);
                                               for (int k = 0; k < 4; ++k)
                                                   m.c[k] += wgt * in.Clamped(x0 + i, y0 + j).c[k];
                                           }
                                       return m;
                                   }),
                      0);
        }
        ReleaseHandle(busy);
        ReleaseHandle(target);
    }
};

} // namespace filterwin
