// The graph filters on the system's Direct3D 11 (under wine64: Mesa's llvmpipe), with the carried
// filter programs: the colour filters (ColourFilterWinTest.h), and each blend and channel mix, the
// blur, down-scale and resampling applied to generated images, against a C++ evaluation of their
// formulas on the same pixels within 2 in 255 per channel.
#include "SamplingFilterWinTest.h"

#include "MdGfxD3D11.h"

#include <cstdarg>

using namespace filterwin;

namespace {

class D3D11FilterWin : public filterwin::SamplingFilterWinTest {
protected:
    D3D11FilterWin() : SamplingFilterWinTest(GRAPHICS_SELECT_D3D11, GRAPHICS_API_D3D11) {}
};

} // namespace

TEST_F(D3D11FilterWin, EachColourFilterFollowsItsFormula) { CheckEachColourFilter(); }

TEST_F(D3D11FilterWin, AFilterInPlaceAndIntoAnUndrawableGraphAtAnOffsetKeepsItsPixels) { CheckInPlaceAndAtAnOffset(); }

TEST_F(D3D11FilterWin, EachColourFilterEqualsItsSoftwareTwinButWhereTheyDiffer) { CheckAgainstTheSoftwareTwin(); }

TEST_F(D3D11FilterWin, TheBlurFollowsItsFormulaDownToTheBottomRows) { CheckBlur(); }

TEST_F(D3D11FilterWin, TheDownScaleAveragesEachBlock) { CheckDownScale(); }

TEST_F(D3D11FilterWin, ResamplingFollowsItsKernels) { CheckResampling({false, true}); }

namespace {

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

} // namespace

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

