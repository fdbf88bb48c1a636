// The graph-filter frame on the software renderer: the refusals, the clipping, the passes, the
// software road's reading and writing of graphs and the screen, the in-place down-scale, the YUV
// frames and blends end to end, the alpha the colour filters and the blur keep, and the GPU road's
// hand-over of the converted arguments to a recording back-end table.
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdImageFilter.h"
#include "MdImageLayer.h"
#include "unit/GfxTestUtil.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GraphFilterTest {

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

uint32_t Bgra(int b, int g, int r, int a) {
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// The dispatcher in blend mode (no entry point selects it).
int Blend(int source, int blend, int destination, int ratio, int code, int x1, int y1, int x2, int y2, int dstX,
          int dstY, ...) {
    va_list ap;
    va_start(ap, dstY);
    const int r = DispatchGraphFilter(1, source, blend, destination, ratio, code, x1, y1, x2, y2, x1, y1, 0, 0, 0, 0,
                                      dstX, dstY, &ap);
    va_end(ap);
    return r;
}

// What the recording filter table received.
struct FilterCalls {
    std::vector<std::string> names;
    std::vector<std::vector<double>> args;
    std::vector<std::vector<int>> passes; // source and destination of each body call
    int passCount = 1;
    int prepareResult = 0;
    int gaussResult = 0;
    std::vector<int> finish; // last destination, last result
    void Add(const char *name, std::vector<double> a) {
        names.push_back(name);
        args.push_back(std::move(a));
    }
    int Count(const std::string &name) const { return int(std::count(names.begin(), names.end(), name)); }
    const std::vector<double> &Last(const std::string &name) const {
        for (size_t i = names.size(); i-- > 0;)
            if (names[i] == name) return args[i];
        static const std::vector<double> none;
        return none;
    }
};

FilterCalls &Calls() {
    static FilterCalls c;
    return c;
}

GRAPH_FILTER_BACKEND_FUNCS RecordingFilters() {
    GRAPH_FILTER_BACKEND_FUNCS f = {};
    f.BeginFilterPasses = [](GRAPH_FILTER_INFO *info, const GRAPH_FILTER_ARGS *) {
        Calls().Add("Begin", {double(info->code)});
        info->passCount = Calls().passCount;
        return 0;
    };
    f.PrepareFilterPass = [](GRAPH_FILTER_INFO *info, int *source, int *destination) {
        Calls().Add("Prepare", {double(info->passIndex), double(*source)});
        *destination = info->destination;
        return Calls().prepareResult;
    };
    f.FinishFilterPasses = [](GRAPH_FILTER_INFO *, int last, int result) {
        Calls().finish = {last, result};
        return 0;
    };
    f.ApplyGaussFilter = [](GRAPH_FILTER_INFO *info, int width, float strength, const float *w) {
        Calls().passes.push_back({info->source, info->destination});
        std::vector<double> a = {double(width), strength};
        for (int j = 0; j < GAUSS_MAX_WEIGHTS; ++j) a.push_back(w[j]);
        Calls().Add("Gauss", a);
        return Calls().gaussResult;
    };
    f.ApplyHsbFilter = [](GRAPH_FILTER_INFO *, int type, float hue, float saturation, float bright, int pma) {
        Calls().Add("Hsb", {double(type), hue, saturation, bright, double(pma)});
        return 0;
    };
    f.ApplyLevelFilter = [](GRAPH_FILTER_INFO *, float lo, float hi, float gamma, float outLo, float outHi, int pma) {
        Calls().Add("Level", {lo, hi, gamma, outLo, outHi, double(pma)});
        return 0;
    };
    f.ApplyBrightClipFilter = [](GRAPH_FILTER_INFO *, int compare, float level, int fill, const float *c, int pma) {
        Calls().Add("BrightClip", {double(compare), level, double(fill), c[0], c[1], c[2], c[3], double(pma)});
        return 0;
    };
    f.ApplyReplacementFilter = [](GRAPH_FILTER_INFO *, uint32_t find, uint32_t write, int pma) {
        Calls().Add("Replacement", {double(find), double(write), double(pma)});
        return 0;
    };
    f.ApplyDownScaleFilter = [](GRAPH_FILTER_INFO *, int divisor) {
        Calls().Add("DownScale", {double(divisor)});
        return 0;
    };
    f.ApplySsaoFilter = [](GRAPH_FILTER_INFO *, int depth, float p1, float p2, float p3, float p4, int color,
                           float power, int colorGraph) {
        Calls().Add("Ssao", {double(depth), p1, p2, p3, p4, double(color), power, double(colorGraph)});
        return 0;
    };
    f.ApplyFloatColorScaleFilter = [](GRAPH_FILTER_INFO *, const float *scale, const float *subtract) {
        Calls().Add("FloatColorScale",
                    {scale[0], scale[1], scale[2], scale[3], subtract[0], subtract[1], subtract[2], subtract[3]});
        return 0;
    };
    f.ApplyChannelMixBlend = [](GRAPH_FILTER_INFO *info, int r, int g, int b, int a, int pma) {
        Calls().Add("ChannelMix", {double(r), double(g), double(b), double(a), double(pma), info->blendRatio});
        return 0;
    };
    return f;
}

class GraphFilter : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        tablesStarted_ = InitBaseImageLayer() == 0;
        Start(64, 48);
        Calls() = FilterCalls();
    }
    void TearDown() override {
        InstallGraphFilterBackend(GRAPHICS_API_D3D11, nullptr);
        G.shaderAvailable = 0;
        g_GraphicsApi = GRAPHICS_API_SOFTWARE;
        GfxTest::TearDown();
        if (tablesStarted_) TerminateBaseImageLayer();
    }
    // The GPU road on the recording table (the software renderer's graphs stay what they are).
    void UseRecordingGpu() {
        const GRAPH_FILTER_BACKEND_FUNCS f = RecordingFilters();
        InstallGraphFilterBackend(GRAPHICS_API_D3D11, &f);
        g_GraphicsApi = GRAPHICS_API_D3D11;
        G.shaderAvailable = 1;
    }
    // A software graph with (alpha 1) or without an alpha channel, holding a seeded pattern.
    int Graph(int w, int h, int alpha = 1, uint32_t seed = 1) {
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        p.blankAlpha = alpha;
        const int g = CreateBlankGraph(&p, w, h, 0, 0, 0, 0, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                Set(g, x, y, alpha ? seed : seed | 0xFF000000u);
            }
        return g;
    }
    MEMIMG &Img(int g) { return GetGraphRecord(g, 0)->memImg; }
    uint32_t Px(int g, int x, int y) { return PixelOf(Img(g), x, y); }
    void Set(int g, int x, int y, uint32_t v) { SetPixelOf(Img(g), x, y, v); }
    void Fill(int g, uint32_t v) {
        for (int y = 0; y < Img(g).height; ++y)
            for (int x = 0; x < Img(g).width; ++x) Set(g, x, y, v);
    }
    std::vector<uint32_t> Pixels(int g) {
        std::vector<uint32_t> all;
        for (int y = 0; y < Img(g).height; ++y)
            for (int x = 0; x < Img(g).width; ++x) all.push_back(Px(g, x, y));
        return all;
    }
    static uint32_t Inverted(uint32_t v) { return v ^ 0x00FFFFFFu; }

private:
    bool tablesStarted_ = false;
};

} // namespace

TEST_F(GraphFilter, RefusesBadCallsBeforeAnythingIsRead) {
    const int src = Graph(8, 8), dst = Graph(8, 8, 1, 2), uvWrong = Graph(6, 8);
    const std::vector<uint32_t> before = Pixels(dst);
    UseRecordingGpu(); // a refused call starts no pass
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"bad source", ApplyGraphFilterToGraph(src + 1, dst, 6)},
        {"bad destination", ApplyGraphFilterToGraph(src, dst + 1, 6)},
        {"empty rectangle", ApplyGraphFilterRect(src, dst, 3, 0, 3, 8, 0, 0, 6)},
        {"reversed rectangle", ApplyGraphFilterRect(src, dst, 0, 5, 8, 4, 0, 0, 6)},
        {"code 29", ApplyGraphFilterToGraph(src, dst, 29)},
        {"negative code", ApplyGraphFilterToGraph(src, dst, -1)},
        {"blend code 34", Blend(src, src, dst, 255, 34, 0, 0, 8, 8, 0, 0)},
        {"bad blend graph", Blend(src, -1, dst, 255, 0, 0, 0, 8, 8, 0, 0)},
        {"three-quarter UV graph", ApplyGraphFilterToGraph(src, dst, 14, uvWrong)},
        {"missing UV graph", ApplyGraphFilterToGraph(src, dst, 16, -1)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, -1) << c.what;
    EXPECT_EQ(Calls().Count("Begin"), 0);
    EXPECT_EQ(Pixels(dst), before);
}

TEST_F(GraphFilter, ClipsTheRectangleToBothGraphs) {
    const int src = Graph(8, 6);
    struct Case {
        const char *what;
        int x1, y1, x2, y2, dstX, dstY;
        int result;
        MD_RECT changed; // in the destination; the source pixel is (x - dx, y - dy)
        int dx, dy;
    } cases[] = {
        {"whole", 0, 0, 8, 6, 0, 0, 0, {0, 0, 8, 5}, 0, 0},
        {"negative corner moves the destination", -3, -1, 5, 4, 0, 0, 0, {3, 1, 8, 5}, 3, 1},
        {"negative destination moves the corner", 0, 0, 8, 6, -2, -3, 0, {0, 0, 6, 3}, -2, -3},
        {"beyond the source", 4, 2, 40, 40, 1, 0, 0, {1, 0, 5, 4}, -3, -2},
        {"cut by the destination", 0, 0, 8, 6, 6, 3, 0, {6, 3, 10, 5}, 6, 3},
        {"destination beyond its graph", 0, 0, 8, 6, 10, 0, 0, {0, 0, 0, 0}, 0, 0},
        {"rectangle beyond the source", 8, 0, 12, 6, 0, 0, 0, {0, 0, 0, 0}, 0, 0},
        {"clipped away by the corner", -9, 0, -1, 6, 0, 0, 0, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        const int out = Graph(10, 5, 1, 9);
        const std::vector<uint32_t> before = Pixels(out);
        EXPECT_EQ(ApplyGraphFilterRect(src, out, c.x1, c.y1, c.x2, c.y2, c.dstX, c.dstY, 6), c.result) << c.what;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside =
                    x >= c.changed.left && x < c.changed.right && y >= c.changed.top && y < c.changed.bottom;
                const uint32_t want = inside ? Inverted(Px(src, x - c.dx, y - c.dy)) : before[size_t(y) * 10 + x];
                ASSERT_EQ(Px(out, x, y), want) << c.what << " at " << x << "," << y;
            }
        ReleaseHandle(out);
    }
}

TEST_F(GraphFilter, DownScaleFitsItsReducedImage) {
    // 5 x 5 by 2 gives 2 x 2; the last row and column are not used.
    const int src = Graph(5, 5), dst = Graph(6, 6, 1, 3);
    const std::vector<uint32_t> before = Pixels(dst);
    ASSERT_EQ(ApplyGraphFilterRect(src, dst, 0, 0, 5, 5, 1, 1, 2, 2), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            if (x < 1 || x > 2 || y < 1 || y > 2) {
                ASSERT_EQ(Px(dst, x, y), before[size_t(y) * 6 + x]) << x << "," << y;
                continue;
            }
            for (int c = 0; c < 32; c += 8) {
                int sum = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) sum += Px(src, 2 * (x - 1) + i, 2 * (y - 1) + j) >> c & 255;
                ASSERT_EQ(int(Px(dst, x, y) >> c & 255), sum / 4) << x << "," << y << " channel " << c / 8;
            }
        }
    // Divisor argument 3 means 4; the width is cut so that the reduced image fits (16 / 4 > 3).
    const int wide = Graph(16, 8), small = Graph(3, 2, 1, 4);
    Fill(wide, 0xFF102030u);
    ASSERT_EQ(ApplyGraphFilterToGraph(wide, small, 2, 3), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(small, x, y), 0xFF102030u);
}

TEST_F(GraphFilter, InPlaceDownScaleKeepsItsReducedImage) {
    for (int gpu : {0, 1}) {
        const int g = Graph(8, 8);
        Fill(g, Bgra(200, 100, 50, 255));
        if (gpu) UseRecordingGpu();
        ASSERT_EQ(ApplyGraphFilter(g, 2, 2), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The software road stores the reduced image; the GPU road's copy is the back end's.
                const uint32_t want = x < 4 && y < 4 && !gpu ? Bgra(200, 100, 50, 255) : 0;
                ASSERT_EQ(Px(g, x, y), want) << gpu << " at " << x << "," << y;
            }
        if (gpu) {
            EXPECT_EQ(Calls().Last("DownScale"), std::vector<double>{2});
        }
    }
}

TEST_F(GraphFilter, BlursOnceOnTheSoftwareRoad) {
    const int g = Graph(20, 10);
    Fill(g, 0xFFFFFFFFu);
    ASSERT_EQ(ApplyGraphFilter(g, 1, 8, 100), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(Px(g, x, y), 0xFDFDFDFDu) << x << "," << y; // once: 253
    // A strength below 1e-7 copies the rectangle.
    const int src = Graph(20, 10, 1, 5), dst = Graph(20, 10, 1, 6);
    ASSERT_EQ(ApplyGraphFilterToGraph(src, dst, 1, 16, 0), 0);
    EXPECT_EQ(Pixels(dst), Pixels(src));
}

TEST_F(GraphFilter, TheScreenAsDestinationKeepsTheCallersBlendMode) {
    const int src = Graph(4, 4, 0);
    ApplyBlendMode(2, 77);
    ClearWholeDrawTarget();
    ASSERT_EQ(ApplyGraphFilterRect(src, SCREEN_BACK, 0, 0, 4, 4, 10, 20, 6), 0);
    int mode, parameter;
    QueryBlendMode(&mode, &parameter);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(parameter, 77);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(ScreenPixel(10 + x, 20 + y) & 0xFFFFFF, Inverted(Px(src, x, y)) & 0xFFFFFF) << x << "," << y;
}

TEST_F(GraphFilter, FailuresOfTheBodyFailTheCall) {
    const int src = Graph(6, 6), dst = Graph(6, 6, 1, 2);
    const std::vector<uint32_t> before = Pixels(dst);
    // Compare codes other than 2 and 5 are refused.
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 3, 3, 100, 0, 0, 0), -1);
    // A gradient graph that does not exist, a UV graph never given (code 13).
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 9, -1, 0), -1);
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 13), -1);
    EXPECT_EQ(Pixels(dst), before);
    // A shadow map passes the dispatcher's checks, but the software road reads and writes only
    // graphs and the screen: the call fails and the shadow map is left alone.
    const int shadow = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    ASSERT_GE(shadow, 0);
    GetShadowMapRecord(shadow, 0)->width = 6;
    GetShadowMapRecord(shadow, 0)->height = 6;
    EXPECT_EQ(ApplyGraphFilterToGraph(shadow, dst, 6), -1);
    EXPECT_EQ(ApplyGraphFilterToGraph(src, shadow, 6), -1);
    EXPECT_EQ(Pixels(dst), before);
    // The resampling filters draw only on the GPU: on the software road the call fails, logged,
    // rather than report a resampling it did not do.
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 17, 3, 3), -1);
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 18, 3, 3), -1);
    EXPECT_TRUE(log.Contains("バイキュービック補間フィルターはプログラマブルシェーダーを使用できない環境では使用できません\r\n"));
    EXPECT_TRUE(log.Contains("Lanczos3 補間フィルターはプログラマブルシェーダーを使用できない環境では使用できません\r\n"));
    // The other GPU-only filters change nothing on the software road.
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 19, src, 1.0, 2.0, 3.0, 4.0, 5, 6.0), 0);
    EXPECT_EQ(ApplyGraphFilterToGraph(src, dst, 20, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(Pixels(dst), before);
}

TEST_F(GraphFilter, AColourKeyedGraphKeepsItsKeyAfterAFilter) {
    const int g = Graph(5, 5, 0);
    MEMIMG_BASE *base = Img(g).base;
    ASSERT_EQ(base->useColorKey, 1);
    ASSERT_EQ(ApplyGraphFilter(g, 6), 0);
    EXPECT_EQ(base->useColorKey, 1);
    ASSERT_EQ(ApplyGraphFilter(g, 2, 2), 0); // the in-place down-scale clears its rectangle too
    EXPECT_EQ(base->useColorKey, 1);
    base->useColorKey = 0;
    ASSERT_EQ(ApplyGraphFilter(g, 6), 0);
    EXPECT_EQ(base->useColorKey, 0);
}

TEST_F(GraphFilter, BrightClipInPlaceWithoutFillChangesNothing) {
    const int g = Graph(9, 9, 1, 8);
    const std::vector<uint32_t> before = Pixels(g);
    ASSERT_EQ(ApplyGraphFilter(g, 3, 2, 128, 0, 0, 0), 0);
    EXPECT_EQ(Pixels(g), before);
    // With a fill, the darker pixels take it (a screen colour and an alpha).
    ASSERT_EQ(ApplyGraphFilter(g, 3, 2, 128, 1, int(PackScreenColor(1, 2, 3)), 200), 0);
    for (int i = 0; i < 81; ++i) {
        const uint32_t p = before[size_t(i)];
        const int lum = FilterLuminance4096(p >> 16 & 255, p >> 8 & 255, p & 255);
        ASSERT_EQ(Px(g, i % 9, i / 9), lum < 128 * 4096 ? Bgra(3, 2, 1, 200) : p) << i;
    }
}

TEST_F(GraphFilter, YuvFramesBecomeColour) {
    // Y 8 x 4 with a half-size UV graph: each UV sample serves 2 x 2 pixels.
    const int y = Graph(8, 4), uv = Graph(4, 2, 1, 3), out = Graph(8, 4, 1, 4);
    ASSERT_EQ(ApplyGraphFilterToGraph(y, out, 14, uv), 0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            const uint32_t s = Px(uv, i / 2, j / 2), p = Px(out, i, j);
            const double Y = Px(y, i, j) & 255, u = double(s & 255) - 128, v = double(s >> 8 & 255) - 128;
            const double want[3] = {Y + 1.772 * u, Y - 0.344 * u - 0.714 * v, Y + 1.402 * v};
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(double(p >> (8 * c) & 255), std::clamp(want[c], 0.0, 255.0), 1.0) << i << "," << j;
            ASSERT_EQ(p >> 24, 255u);
        }
    // Alpha from the right half: only the converted left half is stored.
    const int rra = Graph(8, 4, 1, 5), uvFull = Graph(8, 4, 1, 6), half = Graph(6, 4, 1, 7);
    const std::vector<uint32_t> before = Pixels(half);
    ASSERT_EQ(ApplyGraphFilterRect(rra, half, 0, 0, 4, 4, 0, 0, 16, uvFull), 0);
    for (int j = 0; j < 4; ++j) {
        for (int i = 4; i < 6; ++i) EXPECT_EQ(Px(half, i, j), before[size_t(j) * 6 + i]) << i << "," << j;
        const int ya = int(Px(rra, 4, j) & 255), va = int(Px(uvFull, 4, j) >> 8 & 255) - 128;
        const int alpha = ya * 32768 + 45940 * va;
        EXPECT_EQ(int(Px(half, 0, j) >> 24), alpha < 0 ? 0 : alpha > 8355840 ? 255 : alpha >> 15) << j;
    }
    // A rectangle one pixel narrower than half the Y graph is refused.
    EXPECT_EQ(ApplyGraphFilterRect(rra, half, 0, 0, 3, 4, 0, 0, 16, uvFull), -1);
    // UV graphs of full, half and quarter width pass the dispatcher.
    for (int w : {8, 4, 2}) {
        const int g = Graph(w, 4, 1, 11);
        EXPECT_EQ(ApplyGraphFilterToGraph(y, out, 14, g), 0) << w;
    }
}

TEST_F(GraphFilter, BlendsCombineTwoGraphs) {
    const int src = Graph(6, 4), blend = Graph(6, 4, 1, 2), out = Graph(6, 4, 1, 3);
    // Multiple of white over white at full ratio: 254; the blend image's alpha and the ratio weigh it.
    Fill(src, 0xFFFFFFFFu);
    Fill(blend, 0xFFFFFFFFu);
    ASSERT_EQ(Blend(src, blend, out, 255, 2, 0, 0, 6, 4, 0, 0), 0);
    EXPECT_EQ(Px(out, 0, 0), 0xFFFEFEFEu);
    ASSERT_EQ(Blend(src, blend, out, 0, 2, 0, 0, 6, 4, 0, 0), 0);
    EXPECT_EQ(Px(out, 0, 0), 0xFFFFFFFFu);
    // The premultiplied form of kind 14 (code 31): straight results premultiplied by the new alpha.
    Fill(src, Bgra(0, 0, 0, 0));
    Fill(blend, Bgra(100, 50, 20, 128));
    ASSERT_EQ(Blend(src, blend, out, 255, 31, 0, 0, 6, 4, 0, 0), 0);
    EXPECT_EQ(Px(out, 0, 0), Bgra(99, 49, 19, 128));
    // The channel mix reads its four selectors.
    Fill(src, Bgra(1, 2, 3, 4));
    Fill(blend, Bgra(5, 6, 7, 8));
    ASSERT_EQ(Blend(src, blend, out, 255, 1, 0, 0, 6, 4, 0, 0, 7, 0, 5, 2), 0);
    EXPECT_EQ(Px(out, 0, 0), Bgra(6, 3, 8, 1));
}

TEST_F(GraphFilter, TheGpuRoadGetsTheConvertedArguments) {
    const int g = Graph(16, 16), other = Graph(16, 16, 1, 2);
    const std::vector<uint32_t> before = Pixels(g);
    UseRecordingGpu();
    // The blur's weights: built for strength 1.0 at K 8, kept for 1.0001, rebuilt for 1.001.
    ASSERT_EQ(ApplyGraphFilter(g, 1, 8, 100), 0);
    const std::vector<double> atOne = Calls().Last("Gauss");
    ASSERT_EQ(atOne.size(), size_t(2 + GAUSS_MAX_WEIGHTS));
    EXPECT_EQ(atOne[0], 8);
    EXPECT_NEAR(atOne[2], 0.399050, 5e-7);
    EXPECT_NEAR(atOne[5], 0.004433, 5e-7);
    GRAPH_FILTER_INFO info = {};
    info.code = 1; // the road follows the code: the blur's
    FilterGauss(&info, 8, 1.0001f);
    EXPECT_EQ(std::vector<double>(Calls().Last("Gauss").begin() + 2, Calls().Last("Gauss").end()),
              std::vector<double>(atOne.begin() + 2, atOne.end()));
    FilterGauss(&info, 8, 1.001f);
    EXPECT_NE(Calls().Last("Gauss")[2], atOne[2]);
    // Strength 0 hands the table (1, 0, 0, ...) over.
    ASSERT_EQ(ApplyGraphFilter(g, 1, 20, 0), 0);
    EXPECT_EQ(Calls().Last("Gauss")[0], 32);
    EXPECT_EQ(Calls().Last("Gauss")[2], 1.0);
    EXPECT_EQ(Calls().Last("Gauss")[3], 0.0);

    // Hue in sextants, saturation and bright on the 0..1 scales (the arguments x 100 / 255 / 100).
    ASSERT_EQ(ApplyGraphFilter(g, 5, 0, 90, -255, 51), 0);
    const std::vector<double> hsb = Calls().Last("Hsb");
    EXPECT_NEAR(hsb[1], 1.5, 1e-6);
    EXPECT_NEAR(hsb[2], -1.0, 1e-6);
    EXPECT_NEAR(hsb[3], 0.2, 1e-6);
    ASSERT_EQ(ApplyGraphFilter(g, 23, 1, 720, 0, 0), 0);
    EXPECT_NEAR(Calls().Last("Hsb")[1], 6.0, 1e-6); // a fixed hue held at one turn
    EXPECT_EQ(Calls().Last("Hsb")[4], 1);

    // The level filter's ends on 0..1, the low ends below the high ones, and its curve graph.
    ASSERT_EQ(ApplyGraphFilter(g, 7, 200, 100, 250, 0, 510), 0);
    const std::vector<double> level = Calls().Last("Level");
    EXPECT_NEAR(level[0], 100 / 255.0, 1e-6);
    EXPECT_NEAR(level[1], 100 / 255.0, 1e-6);
    EXPECT_NEAR(level[2], 2.5, 1e-6);
    EXPECT_NEAR(level[4], 1.0, 1e-6);
    const int curve = GetLevelFilterCurveGraph();
    ASSERT_GE(curve, 0);
    uint8_t want[256];
    BuildLevelCurve(2.5f, want);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Px(curve, i, 0) & 0xFFFFFF, want[i] * 0x010101u) << i;
    ReleaseHandle(curve);
    EXPECT_EQ(GetLevelFilterCurveGraph(), -1);
    ASSERT_EQ(ApplyGraphFilter(g, 7, 0, 255, 100, 0, 255), 0);
    ASSERT_GE(GetLevelFilterCurveGraph(), 0);
    EXPECT_EQ(Px(GetLevelFilterCurveGraph(), 128, 0) & 255, 128u);

    // Bright clip: threshold / 255 clamped, the fill colour split from a screen colour.
    ASSERT_EQ(ApplyGraphFilter(g, 21, 5, 400, 1, int(PackScreenColor(255, 0, 51)), 102), 0);
    const std::vector<double> clip = Calls().Last("BrightClip");
    EXPECT_EQ(clip, (std::vector<double>{5, 1.0, 1, 1.0, 0.0, 0.2f, 0.4f, 1}));
    // Replacement: the low bytes of each group, packed 0xAARRGGBB.
    ASSERT_EQ(ApplyGraphFilter(g, 10, 0x101, 2, 3, 0xFF, 4, 5, 6, 7), 0);
    EXPECT_EQ(Calls().Last("Replacement"), (std::vector<double>{double(0xFF010203u), double(0x07040506u), 0}));
    // 64-bit arguments where the codes take them.
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 19, 77, 0.5, 1.5, 2.5, 3.5, 9, 4.5), 0);
    EXPECT_EQ(Calls().Last("Ssao"), (std::vector<double>{77, 0.5, 1.5, 2.5, 3.5, 9, 4.5, 77}));
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 20, 1.0, 2.0, 3.0, 4.0, 0.25, 0.5, 0.75, 1.25), 0);
    EXPECT_EQ(Calls().Last("FloatColorScale"), (std::vector<double>{1, 2, 3, 4, 0.25, 0.5, 0.75, 1.25}));
    ASSERT_EQ(Blend(g, other, g, 128, 18, 0, 0, 16, 16, 0, 0, 3, 2, 1, 0), 0);
    const std::vector<double> mix = Calls().Last("ChannelMix");
    // Code 18 is the channel mix's premultiplied form, yet only 17 and 19..33 carry the flag.
    EXPECT_EQ(std::vector<double>(mix.begin(), mix.begin() + 5), (std::vector<double>{3, 2, 1, 0, 0}));
    EXPECT_NEAR(mix[5], 128 / 255.0, 1e-6);
    // Nothing was drawn in software.
    EXPECT_EQ(Pixels(g), before);
}

TEST_F(GraphFilter, PassesFollowTheBackEndsPlan) {
    const int g = Graph(16, 16), other = Graph(16, 16, 1, 2);
    UseRecordingGpu();
    Calls().passCount = 3;
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 1, 8, 100), 0);
    // Each pass after the first reads the previous pass's destination.
    EXPECT_EQ(Calls().passes, (std::vector<std::vector<int>>{{g, other}, {other, other}, {other, other}}));
    EXPECT_EQ(Calls().finish, (std::vector<int>{other, 0}));
    // A pass that cannot be set up ends the loop, and the call fails.
    Calls() = FilterCalls();
    Calls().passCount = 2;
    Calls().prepareResult = -1;
    EXPECT_EQ(ApplyGraphFilterToGraph(g, other, 1, 8, 100), -1);
    EXPECT_EQ(Calls().Count("Gauss"), 0);
    EXPECT_EQ(Calls().finish, (std::vector<int>{other, 0}));
    // So does a pass whose body fails: the passes after it would read what it did not draw.
    Calls() = FilterCalls();
    Calls().passCount = 3;
    Calls().gaussResult = -1;
    EXPECT_EQ(ApplyGraphFilterToGraph(g, other, 1, 8, 100), -1);
    EXPECT_EQ(Calls().Count("Gauss"), 1);
    EXPECT_EQ(Calls().finish, (std::vector<int>{other, -1}));
    // Without the shader-available flag a body runs once, whatever the plan.
    G.shaderAvailable = 0;
    Calls() = FilterCalls();
    Calls().passCount = 2;
    Fill(g, 0xFFFFFFFFu);
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 1, 8, 100), 0);
    EXPECT_EQ(Calls().Count("Prepare"), 1);
    EXPECT_EQ(Px(other, 5, 5), 0xFDFDFDFDu);
}

TEST_F(GraphFilter, ADeviceStartEmptiesTheShaderCache) {
    for (int32_t &entry : g_FilterShaderCache) entry = 5;
    EndGraphics();
    ResetConfiguration();
    G.softwareOnlyRequested = 0;
    FakeBackend<2>::Install();
    ASSERT_EQ(SetScreenMode(64, 48, 32, 0), 0);
    ASSERT_EQ(StartGraphics(), 0);
    for (int32_t entry : g_FilterShaderCache) ASSERT_EQ(entry, -1);
}

TEST_F(GraphFilter, ReadsATextureGraphPieceByPiece) {
    // A 300 x 200 graph on a device of 256-pixel power-of-two textures lies in four pieces side by
    // side (x 0, 256, 288 and 296). The device's read-back gives each texel as its piece and place.
    EndGraphics();
    ResetConfiguration();
    G.softwareOnlyRequested = 0;
    GRAPHICS_BACKEND_FUNCS f = FakeBackend<2>::Table();
    f.LockDrawTarget = [](const MD_RECT *rect, BASEIMAGE *out, int, GRAPH_RECORD *g, int, int, int, int tile) {
        static std::vector<uint32_t> texels;
        const TEXTURE_TILE *piece = GraphDrawEntries(g)[tile].tile;
        const int w = rect->right - rect->left, h = rect->bottom - rect->top;
        texels.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                texels[size_t(y) * w + x] = uint32_t(piece - g->source->tiles) << 24 |
                                            uint32_t(rect->left + x) << 12 | uint32_t(rect->top + y);
        InitColorDataARGB32(&out->colorFormat);
        out->width = w;
        out->height = h;
        out->pitch = w * 4;
        out->pixels = texels.data();
        return 0;
    };
    InstallGraphicsBackend(GRAPHICS_API_D3D11, &f);
    Rec(2).caps.maxTextureSize = 256;
    Rec(2).caps.pow2Required = 1;
    ASSERT_EQ(SetScreenMode(64, 48, 32, 0), 0);
    ASSERT_EQ(StartGraphics(), 0);
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    const int g = CreateBlankGraph(&p, 300, 200, 0, 0, 0, 0, nullptr);
    ASSERT_EQ(GetGraphRecord(g, 0)->source->tileCount, 4);
    const MD_RECT rect = {250, 10, 300, 14};
    BASEIMAGE image;
    ASSERT_EQ(ReadGraphToBaseImage(g, &image, &rect), 0);
    const int starts[4] = {0, 256, 288, 296};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 50; ++x) {
            const int gx = 250 + x, piece = gx >= 296 ? 3 : gx >= 288 ? 2 : gx >= 256 ? 1 : 0;
            const uint32_t want = uint32_t(piece) << 24 | uint32_t(gx - starts[piece]) << 12 | uint32_t(10 + y);
            ASSERT_EQ(static_cast<uint32_t *>(image.pixels)[size_t(y) * image.pitch / 4 + x], want) << x << "," << y;
        }
    FreeBaseImagePixels(&image);
    // A rectangle outside the graph reads nothing.
    const MD_RECT outside = {290, 0, 301, 5};
    EXPECT_EQ(ReadGraphToBaseImage(g, &image, &outside), -1);
    EXPECT_EQ(image.pixels, nullptr);
}

// The colour filters the pictures and the screen use rewrite the colour of each pixel and leave its
// alpha as it was: translucent and transparent pixels stay so, neither opaque nor premultiplied.
TEST_F(GraphFilter, ColourFiltersKeepTranslucentPixelsAlpha) {
    const uint32_t pixels[] = {Bgra(50, 100, 200, 128), Bgra(255, 255, 255, 64), Bgra(0, 0, 0, 0),
                               Bgra(10, 20, 30, 1),     Bgra(90, 180, 30, 255),  Bgra(200, 0, 100, 200)};
    constexpr int n = int(sizeof pixels / sizeof pixels[0]);
    const struct {
        const char *name;
        int code;
        int a, b, c, d, e;
    } cases[] = {
        {"hue shifted", 5, 0, 90, 0, 0, 0},
        {"hue set, saturation and brightness", 5, 1, 200, 80, 20, 0},
        {"greyed", 5, 0, 0, -255, 0, 0},
        {"level", 7, 40, 200, 100, 20, 230},
        {"level of the whole range", 7, 0, 255, 100, 0, 255},
        {"invert", 6, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const int g = Graph(n, 1);
        for (int x = 0; x < n; ++x) Set(g, x, 0, pixels[x]);
        ASSERT_EQ(ApplyGraphFilter(g, c.code, c.a, c.b, c.c, c.d, c.e), 0) << c.name;
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(Px(g, x, 0) >> 24, pixels[x] >> 24) << c.name << " pixel " << x;
            if (c.code == 6) { EXPECT_EQ(Px(g, x, 0), Inverted(pixels[x])) << c.name << " pixel " << x; }
        }
    }
    // The blur weighs alpha as it weighs the colour: an even translucent grey stays grey, with the
    // alpha of its colour, and a translucent colour's alpha is that grey's.
    const int grey = Graph(20, 10), colour = Graph(20, 10, 1, 2);
    Fill(grey, Bgra(128, 128, 128, 128));
    Fill(colour, Bgra(50, 100, 200, 128));
    ASSERT_EQ(ApplyGraphFilter(grey, 1, 8, 300), 0);
    ASSERT_EQ(ApplyGraphFilter(colour, 1, 8, 300), 0);
    const uint32_t blurred = Px(grey, 10, 5) & 0xFF;
    EXPECT_GE(blurred, 126u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(Px(grey, x, y), blurred * 0x01010101u) << x << "," << y;
            ASSERT_EQ(Px(colour, x, y) >> 24, blurred) << x << "," << y;
        }
}

// A per-pixel filter of a graph where it lies works in the graph's own pixels. Its result, and what
// the graph's base records of it, are those of the same call from a copy of the graph into another
// copy (the road through separate images); and it needs no memory.
TEST_F(GraphFilter, PerPixelFiltersWhereTheGraphLiesMatchTheCopyingRoad) {
    const int gradient = Graph(40, 1, 1, 9);
    const struct {
        const char *name;
        int code;
        int args[8];
    } cases[] = {
        {"mono", 0, {30, -40}},
        {"bright clip with fill", 3, {2, 100, 1, 0x00FF00, 200}},
        {"bright clip without fill", 3, {5, 90, 0, 0, 0}},
        {"brightness scale", 4, {30, 200}},
        {"brightness scale inverted", 4, {200, 30}},
        {"hsb shift", 5, {0, 90, 0, 0}},
        {"hsb fixed", 5, {1, 200, 80, 20}},
        {"hsb darker", 5, {0, -45, -60, -30}},
        {"invert", 6, {}},
        {"level", 7, {40, 200, 100, 20, 230}},
        {"level gamma", 7, {0, 255, 250, 0, 255}},
        {"two colours", 8, {128, 0xFF0000, 255, 0x0000FF, 100}},
        {"gradient map", 9, {gradient, 1}},
        {"replacement", 10, {0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4}},
        {"premultiply", 11, {}},
        {"un-premultiply", 12, {}},
        {"bright clip premultiplied", 21, {5, 60, 1, 0x123456, 128}},
        {"hsb premultiplied", 23, {0, 60, 20, -10}},
        {"invert premultiplied", 24, {}},
        {"level premultiplied", 25, {30, 220, 80, 10, 240}},
    };
    const MD_RECT rects[] = {{0, 0, 37, 23}, {3, 2, 30, 20}};
    for (const auto &c : cases)
        for (const MD_RECT &r : rects) {
            const std::string what = std::string(c.name) + (r.left ? " in a rectangle" : " whole");
            const int here = Graph(37, 23, 1, 5), from = Graph(37, 23, 1, 5), into = Graph(37, 23, 1, 5);
            for (int g : {here, from, into}) Set(g, 4, 3, 0x78123456u); // the replacement finds one
            const int *a = c.args;
            ASSERT_EQ(ApplyGraphFilterRect(here, here, r.left, r.top, r.right, r.bottom, r.left, r.top, c.code, a[0],
                                           a[1], a[2], a[3], a[4], a[5], a[6], a[7]),
                      0)
                << what;
            ASSERT_EQ(ApplyGraphFilterRect(from, into, r.left, r.top, r.right, r.bottom, r.left, r.top, c.code, a[0],
                                           a[1], a[2], a[3], a[4], a[5], a[6], a[7]),
                      0)
                << what;
            EXPECT_EQ(Pixels(here), Pixels(into)) << what;
            EXPECT_EQ(Img(here).base->runTableValid, Img(into).base->runTableValid) << what;
            EXPECT_EQ(Img(here).base->premultValid, Img(into).base->premultValid) << what;
            EXPECT_EQ(Img(here).base->useColorKey, Img(into).base->useColorKey) << what;
        }
    const int g = Graph(8, 8);
    const std::vector<uint32_t> before = Pixels(g);
    SetLibAllocFailHook([](size_t, const char *, int) { return true; });
    const int result = ApplyGraphFilter(g, 6);
    SetLibAllocFailHook(nullptr);
    ASSERT_EQ(result, 0);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Pixels(g)[i], Inverted(before[i])) << i;
}

} // namespace file_GraphFilterTest
