// The graph filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs: the colour filters (ColourFilterWinTest.h), and each blend and channel mix, the
// blur, down-scale and resampling applied to generated images, against a C++ evaluation of their
// formulas on the same pixels within 2 in 255 per channel.
#include "ColourFilterWinTest.h"

#include "MdGfxD3D11.h"

#include <cstdarg>

using namespace filterwin;

namespace {

class D3D11FilterWin : public filterwin::ColourFilterWinTest {
protected:
    D3D11FilterWin() : ColourFilterWinTest(EnableDirect3D11BackendForTests, GRAPHICS_API_D3D11) {}
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }

TEST_F(D3D11FilterWin, EachColourFilterEqualsItsSoftwareTwinButWhereTheyDiffer) { CheckAgainstTheSoftwareTwin(); }

namespace {

// A busier image for the many-tap filters: steps, ramps and an alpha ripple.
uint32_t BusyPixel(int x, int y) {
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

Image MakeImage(int w, int h, uint32_t (*pixel)(int, int)) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.At(x, y) = Unpack(pixel(x, y));
    return image;
}

// One direction of the GPU blur with clamped reads: the centre under w0, each tap pair j the mean of
// the texels 2j - 1 and 2j away on each side under wj; stored in 8 bits.
Image BlurOnce(const Image &in, const float *weights, int n, bool vertical) {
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

// The blend modes' formulas on plain (not premultiplied) pixels, kind 0 and 2..16.
Rgba BlendFormula(int kind, const Rgba &s, const Rgba &b, float r) {
    const bool clampAlpha = kind == 6 || kind == 7 || kind == 8 || kind == 12;
    const float k = (clampAlpha ? Clamp01(b.c[3]) : b.c[3]) * r;
    Rgba o = s;
    if (kind == 14 || kind == 15) {
        const float a = k + s.c[3] * (1 - k), q = a > 0 ? 1 / a : 0;
        for (int i = 0; i < 3; ++i)
            o.c[i] = kind == 14 ? (b.c[i] * k + s.c[i] * s.c[3] * (1 - k)) * q
                                : Clamp01((s.c[i] * s.c[3] + b.c[i] * k) * q);
        o.c[3] = kind == 14 ? a : Clamp01(a);
        return o;
    }
    if (kind == 16) {
        o.c[3] = s.c[3] + r * (s.c[3] * b.c[3] - s.c[3]);
        return o;
    }
    for (int i = 0; i < 3; ++i) {
        const float x = s.c[i], y = b.c[i];
        float f = y;
        switch (kind) {
        case 2: f = x * y; break;
        case 3: f = Clamp01(x - y); break;
        case 4: f = std::min(x + y, 1.0f); break;
        case 5: f = 1 - (1 - x) * (1 - y); break;
        case 6: f = Clamp01(x < 0.5f ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y)); break;
        case 7: f = y <= 0.999f ? std::min(x / (1 - y), 1.0f) : 1.0f; break;
        case 8: f = y > 0.0001f ? Clamp01(1 - (1 - x) / y) : y; break;
        case 9: f = std::min(x, y); break;
        case 10: f = std::max(x, y); break;
        case 11: f = std::pow(x, y < 0.5f ? 2 * (1 - y) : 0.5f / y); break;
        case 12: f = Clamp01(y < 0.5f ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y)); break;
        case 13: f = x + y - 2 * x * y; break;
        default: break;
        }
        o.c[i] = x + (f - x) * k;
    }
    return o;
}

Rgba Unpremultiplied(Rgba p) {
    const float k = p.c[3] < 0.001f ? 0.0f : 1.0f / p.c[3];
    for (int i = 0; i < 3; ++i) p.c[i] *= k;
    return p;
}

// Blends the whole source with the blend graph into the destination at (0, 0); the channel mix's
// selectors follow the code.
int BlendWhole(int source, int blend, int destination, int ratio, int code, ...) {
    int w = 0, h = 0;
    GetGraphDimensions(source, &w, &h);
    va_list args;
    va_start(args, code);
    const int r =
        DispatchGraphFilter(1, source, blend, destination, ratio, code, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, &args);
    va_end(args);
    return r;
}

// The resampling kernels.
float CubicWeight(int i, float f) {
    const float f2 = f * f, f3 = f2 * f;
    return i == -1 ? -f + 2 * f2 - f3 : i == 0 ? 1 - 2 * f2 + f3 : i == 1 ? f + f2 - f3 : -f2 + f3;
}
float LanczosWeight(float x) {
    const float px = 3.14159265f * x;
    return std::fabs(px) < 1e-5f ? 1.0f : 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

} // namespace

TEST_F(D3D11FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) {
    // 128 x 100: the texture is as wide as the image, so every edge is read clamped; below row 99
    // the work graph repeats the last blurred row.
    const int bw = 128, bh = 100;
    const int busy = MakeGraph(bw, bh, BusyPixel), target = CreateScreenGraph(bw, bh, 1);
    ASSERT_GE(busy, 0);
    ASSERT_GE(target, 0);
    for (const int pixelWidth : {8, 16, 32}) {
        SCOPED_TRACE(pixelWidth);
        float weights[16];
        BuildGaussWeights(4.0f, pixelWidth, weights);
        ASSERT_EQ(ApplyGraphFilterToGraph(busy, target, 1, pixelWidth, 400), 0);
        const Image want = BlurOnce(BlurOnce(MakeImage(bw, bh, BusyPixel), weights, pixelWidth / 2, false), weights,
                                    pixelWidth / 2, true);
        EXPECT_EQ(MismatchesIn(target, bw, bh,
                               [&](int x, int y) { return want.p[size_t(y) * size_t(bw) + size_t(x)]; }),
                  0);
    }
    ReleaseHandle(busy);
    ReleaseHandle(target);
}

TEST_F(D3D11FilterWin, TheDownScaleAveragesEachBlock) {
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

TEST_F(D3D11FilterWin, EachBlendAndChannelMixFollowsItsFormula) {
    // Blend alphas from 96 up, so the alpha-mixing modes never divide by 0.
    const int blend = MakeGraph(W, H, [](int x, int y) {
        return uint32_t(96 + (x * 5 + y * 3) % 160) << 24 | uint32_t((x * 7) & 255) << 16 |
               uint32_t((y * 9 + 40) & 255) << 8 | uint32_t(((x + y) * 13) & 255);
    });
    ASSERT_GE(blend, 0);
    const float r = 200.0f / 255.0f;
    for (int code = 0; code < GRAPH_BLEND_CODE_NUM; ++code) {
        if (code == 1 || code == 18) continue; // the channel mix
        SCOPED_TRACE(code);
        const bool pma = code >= GRAPH_BLEND_PMA_FIRST;
        const int kind = pma ? code - GRAPH_BLEND_PMA_FIRST : code;
        ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
        ASSERT_EQ(BlendWhole(source, blend, destination, 200, code), 0);
        const std::vector<uint32_t> blendPixels = ReadBack(blend);
        ASSERT_EQ(blendPixels.size(), size_t(W) * H);
        EXPECT_EQ(Mismatches([&](Rgba s, int x, int y) {
                      const Rgba b = Unpack(blendPixels[size_t(y) * W + size_t(x)]);
                      if (!pma) return BlendFormula(kind, s, b, r);
                      Rgba o = BlendFormula(kind, Unpremultiplied(s), Unpremultiplied(b), r);
                      for (int i = 0; i < 3; ++i) o.c[i] *= o.c[3];
                      return o;
                  }),
                  0);
    }
    // The channel mix by its precompiled, named and general programs: each output channel the
    // selected one (0..3 the source's, 4..7 the blend graph's, 8..15 one minus them).
    const int selectorSets[][4] = {{0, 1, 2, 7}, {4, 5, 6, 3}, {1, 1, 1, 4}, {5, 5, 5, 0},
                                   {2, 1, 0, 3}, {4, 5, 6, 7}, {0, 5, 2, 3}, {8, 9, 10, 3}};
    for (const auto &sel : selectorSets) {
        SCOPED_TRACE(testing::Message() << sel[0] << sel[1] << sel[2] << sel[3]);
        ASSERT_EQ(FillGraph(destination, 0, 0, 0, 0), 0);
        ASSERT_EQ(BlendWhole(source, blend, destination, 255, 1, sel[0], sel[1], sel[2], sel[3]), 0);
        const std::vector<uint32_t> blendPixels = ReadBack(blend);
        ASSERT_EQ(blendPixels.size(), size_t(W) * H);
        EXPECT_EQ(Mismatches([&](Rgba s, int x, int y) {
                      const Rgba b = Unpack(blendPixels[size_t(y) * W + size_t(x)]);
                      Rgba o;
                      for (int k = 0; k < 4; ++k) {
                          const int v = sel[k] & 7;
                          const float c = v < 4 ? s.c[v] : b.c[v - 4];
                          o.c[k] = sel[k] >= 8 ? 1 - c : c;
                      }
                      return o;
                  }),
                  0);
    }
    ReleaseHandle(blend);
}

TEST_F(D3D11FilterWin, ResamplingFollowsItsKernels) {
    // A 64 x 32 image (its texture exactly) resampled to 100 x 50, read clamped at the edges.
    const int sw = 64, sh = 32, dw = 100, dh = 50;
    const int busy = MakeGraph(sw, sh, BusyPixel), target = CreateScreenGraph(dw, dh, 1);
    ASSERT_GE(busy, 0);
    ASSERT_GE(target, 0);
    const Image in = MakeImage(sw, sh, BusyPixel);
    for (const bool lanczos : {false, true}) {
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
