// The graph filters on the Direct3D 9 back end, on the recording fake: where each pass reads and
// writes (the caller's graphs or the power-of-two work graphs), the two HSB passes, the source copy
// of a graph cut out of a larger texture, the program and registers each colour filter draws with
// (constant set 1 from c0, given back after the draw), the pass quad, the draw state saved and
// given back around a call, the shader cache's misses and reloads, a failed pass draw, the blur with
// its edge rows, the down-scale and the resampling quads, the blend programs and the channel mix's
// choice of program by its selectors.
#include "unit/D3D9TestUtil.h"

#include "ArgbGraph.h"
#include "MdGfx.h"
#include "MdGfxD3D9Filter.h"
#include "MdGfxD3D9Target.h"
#include "MdGfxD3D9Texture.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"
#include "MdHandle.h"
#include "MdImageFilter.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D9FilterTest {

using namespace d3d9test;

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
DRAW_SETTINGS &D = g_GraphicsState.draw;

// The pass quad's vertex as the fake copied it.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};

// The resampling quad's vertex: eight coordinate pairs.
struct CustomVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float uv[8][2];
};

class D3D9FilterTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        TestShaderPacks::Install();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.shaderAvailable, 1);
        ApplyDrawArea(0, 0, 640, 480);
        fake->ClearCalls();
        fake->drawnUP.clear();
        fake->stretches.clear();
    }
    void TearDown() override {
        if (g_GraphicsState.initialised) SelectDrawTarget(SCREEN_BACK);
        for (int g : graphs) ReleaseHandle(g);
        g_GraphicsState.createSettings.multisampleCount = 0;
        D3D9Test::TearDown();
    }
    int Target(int w, int h, int samples = 0) {
        g_GraphicsState.createSettings.multisampleCount = samples;
        const int g = Keep(CreateScreenGraph(w, h, 1));
        g_GraphicsState.createSettings.multisampleCount = 0;
        return g;
    }
    int Plain(int w, int h) {
        pixels.assign(size_t(w) * size_t(h), 0xFF808080u);
        return Keep(zvtools::CreateArgbGraph(pixels.data(), w, h));
    }
    int Keep(int g) {
        graphs.push_back(g);
        return g;
    }
    // A filter record of code from the w x h rectangle at (x, y) of source into destination at
    // (dx, dy), as the front end fills it for one pass.
    static GRAPH_FILTER_INFO Info(int code, int source, int destination, int x, int y, int w, int h, int dx, int dy) {
        GRAPH_FILTER_INFO info = {};
        info.gpuOption = 1;
        info.code = code;
        info.source = source;
        info.destination = destination;
        info.blendGraph = -1;
        info.x1 = x, info.y1 = y, info.x2 = x + w, info.y2 = y + h;
        info.downScaleDivisor = 1;
        info.dstX = dx, info.dstY = dy;
        info.passCount = 1;
        info.workGraphFlag = 1;
        return info;
    }
    static IDirect3DSurface9 *SurfaceOf(int graph) { return GraphTargetSurface_D3D9(GetGraphRecord(graph, 0), 0); }
    int SurfaceId(int graph) { return fake->IdOf(SurfaceOf(graph)); }
    // The pixel-shader object of filter program index (null until loaded).
    static void *FilterProgram(int index) {
        SHADER_RECORD *s = GetShaderRecord(g_FilterShaderCache[index], 0);
        return s ? s->backendArea[0] : nullptr;
    }
    static const float *FilterRegister(int r) {
        return reinterpret_cast<const float *>(g_D3D9ConstSets.sets[D3D9_CONST_PS_FLOAT][1].values) + 4 * r;
    }
    static QuadVertex Vertex(const D3D9Fake::DrawnUP &d, int i) {
        QuadVertex v;
        std::memcpy(&v, d.vertices.data() + size_t(i) * d.stride, sizeof v);
        return v;
    }
    // The render target 0 of each DrawPrimitiveUP since the calls were cleared.
    std::vector<int> DrawTargets() {
        std::vector<int> out;
        int target = fake->renderTarget0;
        for (const D3D9Fake::Call &c : fake->Calls()) {
            if (c.name == "SetRenderTarget" && c.args[0] == 0) target = int(c.args[1]);
            if (c.name == "DrawPrimitiveUP") out.push_back(target);
        }
        return out;
    }

    // The draws and StretchRect copies since the calls were cleared, in order: a draw's render
    // target 0, pixel shader and index in drawnUP, or a copy's surfaces and filter.
    struct Step {
        bool draw;
        int target, shader, index; // draws
        int from, to, filter;      // copies
    };
    std::vector<Step> Steps() {
        std::vector<Step> out;
        int target = fake->renderTarget0, shader = 0, drawn = 0;
        for (const D3D9Fake::Call &c : fake->Calls()) {
            if (c.name == "SetRenderTarget" && c.args[0] == 0) target = int(c.args[1]);
            if (c.name == "SetPixelShader") shader = int(c.args[0]);
            if (c.name == "DrawPrimitiveUP") out.push_back({true, target, shader, drawn++, 0, 0, 0});
            if (c.name == "StretchRect") out.push_back({false, 0, 0, 0, int(c.args[0]), int(c.args[1]), int(c.args[2])});
        }
        return out;
    }
    int ProgramId(int index) { return fake->IdOf(FilterProgram(index)); }
    void Clear() {
        fake->ClearCalls();
        fake->drawnUP.clear();
        fake->stretches.clear();
    }

    std::vector<int> graphs;
    std::vector<uint32_t> pixels;
};

int WorkGraph(int w, int h, int slot) { return GetFilterWorkGraph(GRAPHICS_API_D3D9, 0, 8, w, h, slot); }

} // namespace

TEST_F(D3D9FilterTest, EachPassWritesWhereTheProtocolSays) {
    const int target = Target(64, 32), other = Target(64, 32), plain = Plain(64, 32);
    const int wide = Target(300, 200), thin = Target(1, 1);
    enum { CALLER = -100 };
    struct Case {
        const char *what;
        int source, destination, dx, dy, passIndex, passCount;
        int expected; // CALLER: the call's destination; otherwise the work slot
        int workW, workH;
    };
    // Direct3D 9 runs every filter with the work flag.
    const Case cases[] = {
        {"in place: slot 1", target, target, 0, 0, 0, 1, 1, 64, 32},
        {"into another drawable graph: directly", target, other, 0, 0, 0, 1, CALLER, 0, 0},
        {"into the screen: directly", target, SCREEN_BACK, 0, 0, 0, 1, CALLER, 0, 0},
        {"into a graph that cannot be drawn into, at (200, 100)", target, plain, 200, 100, 0, 1, 1, 512, 256},
        {"HSB pass 0 into another graph: slot 0", target, other, 0, 0, 0, 2, 0, 64, 32},
        {"HSB pass 1 into another graph: directly", target, other, 0, 0, 1, 2, CALLER, 0, 0},
        {"HSB pass 1 in place: slot 1", target, target, 0, 0, 1, 2, 1, 64, 32},
        {"300 x 200 in place: 512 x 256", wide, wide, 0, 0, 0, 1, 1, 512, 256},
        {"1 x 1 in place: 1 x 1", thin, thin, 0, 0, 0, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int w, h;
        GetGraphDimensions(c.source, &w, &h);
        GRAPH_FILTER_INFO info = Info(6, c.source, c.destination, 0, 0, w, h, c.dx, c.dy);
        info.passIndex = c.passIndex;
        info.passCount = c.passCount;
        int source = c.source, destination = -1;
        ASSERT_EQ(PrepareFilterPass_Platform(&info, &source, &destination), 0);
        EXPECT_EQ(source, c.source);
        if (c.expected == CALLER) {
            EXPECT_EQ(destination, c.destination);
            continue;
        }
        EXPECT_EQ(destination, WorkGraph(c.workW, c.workH, c.expected));
        int ww, wh;
        GetGraphDimensions(destination, &ww, &wh);
        EXPECT_EQ(ww, c.workW);
        EXPECT_EQ(wh, c.workH);
    }
    // The pass counts: HSB takes two passes unless its hue is locked, everything else one.
    struct Count {
        int code, hueType, blend, passes;
    } counts[] = {{5, 0, 0, 2}, {23, 0, 0, 2}, {5, 1, 0, 1}, {6, 0, 0, 1}, {1, 0, 0, 2}, {5, 0, 1, 1}};
    for (const Count &c : counts) {
        GRAPH_FILTER_INFO info = Info(c.code, target, other, 0, 0, 4, 4, 0, 0);
        info.blendFlag = c.blend;
        info.workGraphFlag = 0;
        CountFilterPasses(GRAPHICS_API_D3D9, &info, c.hueType);
        EXPECT_EQ(info.passCount, c.passes) << c.code << " " << c.hueType << " " << c.blend;
        EXPECT_EQ(info.workGraphFlag, 1);
    }
    // Neither a graph nor a shadow map: nothing is chosen.
    GRAPH_FILTER_INFO bad = Info(6, -5, target, 0, 0, 4, 4, 0, 0);
    int source = -5, destination = 77;
    EXPECT_EQ(PrepareFilterPass_Platform(&bad, &source, &destination), -1);
    EXPECT_EQ(destination, 77);
}

TEST_F(D3D9FilterTest, HsbGoesThroughTheWorkGraphUnlessItsHueIsLocked) {
    const int source = Target(64, 32), destination = Target(64, 32);
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 5, 0, 90, 20, 10), 0);
    ASSERT_EQ(fake->drawnUP.size(), 2u);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{SurfaceId(WorkGraph(64, 32, 0)), SurfaceId(destination)}));
    EXPECT_NE(FilterProgram(FILTER_SHADER_HSB), nullptr);     // pass 0: to hue, saturation, lightness
    EXPECT_EQ(S.pixelShader, FilterProgram(FILTER_SHADER_HSB + 2)); // pass 1: back to colour
    // The hue locked: one pass into the destination.
    fake->ClearCalls();
    fake->drawnUP.clear();
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 5, 1, 90, 20, 10), 0);
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{SurfaceId(destination)}));
    EXPECT_EQ(S.pixelShader, FilterProgram(FILTER_SHADER_HSB + 4));
}

TEST_F(D3D9FilterTest, AGraphCutOutOfALargerTextureIsCopiedFirst) {
    const int base = Plain(64, 32), destination = Target(32, 32);
    const int cut = Keep(CreateSubGraph(16, 0, 32, 32, base));
    ASSERT_GE(cut, 0);
    GRAPH_FILTER_INFO info = Info(6, cut, destination, 0, 0, 32, 32, 0, 0);
    int source = cut, target = -1;
    ASSERT_EQ(PrepareFilterPass_Platform(&info, &source, &target), 0);
    EXPECT_EQ(target, destination);
    EXPECT_EQ(source, WorkGraph(32, 32, 1));
    // One piece drawn from (16, 0) of its 64-wide texture to (0, 0) of the copy, on pixel centres.
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{SurfaceId(source)}));
    const D3D9Fake::DrawnUP &d = fake->drawnUP[0];
    float first[7]; // x, y, z, rhw, colour, u, v of the textured batch vertex
    std::memcpy(first, d.vertices.data(), sizeof first);
    EXPECT_FLOAT_EQ(first[0], -0.5f);
    EXPECT_FLOAT_EQ(first[5], 16.0f / 64.0f);
    uint32_t colour;
    std::memcpy(&colour, &first[4], 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    // Later passes read what the earlier ones wrote: no copy.
    info.passIndex = 1, info.passCount = 2;
    fake->drawnUP.clear();
    source = cut;
    ASSERT_EQ(PrepareFilterPass_Platform(&info, &source, &target), 0);
    EXPECT_EQ(source, cut);
    EXPECT_TRUE(fake->drawnUP.empty());
}

TEST_F(D3D9FilterTest, AnInPlaceFilterDrawsIntoAWorkGraphAndIsCopiedBack) {
    const int g = Target(64, 32);
    ASSERT_EQ(ApplyGraphFilter(g, 6), 0);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{SurfaceId(WorkGraph(64, 32, 1))}));
    ASSERT_FALSE(fake->stretches.empty());
    EXPECT_EQ(fake->stretches.back().source, SurfaceId(WorkGraph(64, 32, 1)));
    EXPECT_EQ(fake->stretches.back().destination, SurfaceId(g));
    // Into another graph the filter draws there, and nothing is copied.
    const int other = Target(64, 32);
    fake->ClearCalls();
    fake->stretches.clear();
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 6), 0);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{SurfaceId(other)}));
    EXPECT_TRUE(fake->stretches.empty());
}

TEST_F(D3D9FilterTest, EachColourFilterDrawsItsProgramWithItsRegisters) {
    const int source = Plain(16, 16), destination = Target(16, 16), map = Plain(100, 4), uv = Plain(8, 8);
    const float fill[4] = {0.25f, 0.5f, 0.75f, 1.0f}, low[4] = {0, 0, 0, 1}, high[4] = {1, 1, 1, 0.5f};
    using Call = std::function<int(GRAPH_FILTER_INFO *)>;
    struct Case {
        const char *what;
        int code;
        Call call;
        int program;
        int registerCount;
        float registers[3][4];
        int second; // the graph on texture slot 1, or -1
    };
    const float y0 = 0.299f, y1 = 0.587f, y2 = 0.114f;
    // The level filter's curve graph is the front end's: a level call makes it.
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 7, 0, 255, 100, 0, 255), 0);
    const int curve = GetLevelFilterCurveGraph();
    ASSERT_GE(curve, 0);
    int yw, yh, ytw, yth, uw, uh, utw, uth;
    GetGraphDimensions(source, &yw, &yh);
    GetGraphTextureSize(source, &ytw, &yth);
    GetGraphDimensions(uv, &uw, &uh);
    GetGraphTextureSize(uv, &utw, &uth);
    const float yu = float(yw) / float(ytw), yv = float(yh) / float(yth);
    const float uu = float(uw) / float(utw), uvv = float(uh) / float(uth);
    const Case cases[] = {
        {"mono adds the Cb term to green", 0, [](GRAPH_FILTER_INFO *i) { return ApplyMonoFilter_Platform(i, 0.5f, 0.25f); },
         FILTER_SHADER_MONO, 2,
         {{y0, y1, y2, 0}, {1.402f * 0.25f, 0.34414f * 0.5f - 0.71414f * 0.25f, 1.772f * 0.5f, 0}}, -1},
        {"bright clip compare 2: less", 3,
         [](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 2, 0.5f, 0, nullptr, 0); },
         FILTER_SHADER_BRIGHT_CLIP, 2, {{0.5f, 0.5f, 0.5f, 0.5f}, {y0, y1, y2, 0}}, -1},
        {"bright clip compare 7: less too", 3,
         [](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 7, 0.25f, 0, nullptr, 1); },
         FILTER_SHADER_BRIGHT_CLIP + 1, 2, {{0.25f, 0.25f, 0.25f, 0.25f}, {y0, y1, y2, 0}}, -1},
        {"bright clip compare 5 with fill: greater, fill colour in c2", 3,
         [&](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 5, 1.0f, 1, fill, 0); },
         FILTER_SHADER_BRIGHT_CLIP + 6, 3, {{1, 1, 1, 1}, {y0, y1, y2, 0}, {0.25f, 0.5f, 0.75f, 1.0f}}, -1},
        {"brightness scale", 4, [](GRAPH_FILTER_INFO *i) { return ApplyBrightnessScaleFilter_Platform(i, 51, 204, 1); },
         FILTER_SHADER_BRIGHTNESS_SCALE + 1, 1, {{0.2f, 255.0f / 153.0f, 0, 0}}, -1},
        {"hsb pass 0, saturation 0.2 becomes 1.0", 5,
         [](GRAPH_FILTER_INFO *i) { return ApplyHsbFilter_Platform(i, 0, 1.5f, 0.2f, 0.1f, 0); }, FILTER_SHADER_HSB, 3,
         {{1.5f, 1.0f, 0.1f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}}, -1},
        {"hsb hue locked, saturation -0.5 stays", 5,
         [](GRAPH_FILTER_INFO *i) { return ApplyHsbFilter_Platform(i, 1, 4.0f, -0.5f, -0.25f, 1); },
         FILTER_SHADER_HSB + 5, 3, {{4.0f, -0.5f, -0.25f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}}, -1},
        {"invert", 6, [](GRAPH_FILTER_INFO *i) { return ApplyInvertFilter_Platform(i, 1); }, FILTER_SHADER_INVERT + 1, 0,
         {}, -1},
        // The software's bytes: in 63 to 191 (a span of 128), out 25 to 229 (a range of 204).
        {"level", 7,
         [](GRAPH_FILTER_INFO *i) { return ApplyLevelFilter_Platform(i, 0.25f, 0.75f, 1.0f, 0.1f, 0.9f, 0); },
         FILTER_SHADER_LEVEL, 3,
         {{65280.0f, 256.0f * 63 - 0.5f, 1.0f / 128, 255.0f},
          {255.0f * 204 / 256, 25 + 1.0f / 512, 1.0f / 256, 1.0f / 512},
          {1.0f / 255, 0, 0, 0}}, curve},
        {"level with equal limits: a step, never infinity", 7,
         [](GRAPH_FILTER_INFO *i) { return ApplyLevelFilter_Platform(i, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0); },
         FILTER_SHADER_LEVEL, 3,
         {{65280.0f, 256.0f * 127 - 0.5f, 1.0e30f, 255.0f},
          {255.0f * 255 / 256, 1.0f / 512, 1.0f / 256, 1.0f / 512},
          {1.0f / 255, 0, 0, 0}}, curve},
        {"two colour", 8, [&](GRAPH_FILTER_INFO *i) { return ApplyTwoColorFilter_Platform(i, 255.0f, low, high, 0); },
         FILTER_SHADER_TWO_COLOR, 3, {{y0, y1, y2, 1.0f}, {0, 0, 0, 1}, {1, 1, 1, 0.5f}}, -1},
        {"gradient map reversed", 9, [&](GRAPH_FILTER_INFO *i) { return ApplyGradientMapFilter_Platform(i, map, 1, 1); },
         FILTER_SHADER_GRADIENT_MAP + 3, 1, {{y0, y1, y2, 0}}, map},
        {"replacement", 10,
         [](GRAPH_FILTER_INFO *i) { return ApplyReplacementFilter_Platform(i, 0x80FF0033u, 0xFF000000u, 0); },
         FILTER_SHADER_REPLACEMENT, 2, {{1.0f, 0.0f, 0.2f, 128.0f / 255.0f}, {0, 0, 0, 1}}, -1},
        {"to premultiplied alpha", 11, [](GRAPH_FILTER_INFO *i) { return ApplyPremultipliedAlphaFilter_Platform(i); },
         FILTER_SHADER_PREMULTIPLY, 0, {}, -1},
        {"from premultiplied alpha", 12, [](GRAPH_FILTER_INFO *i) { return ApplyInterpolatedAlphaFilter_Platform(i); },
         FILTER_SHADER_UNPREMULTIPLY, 0, {}, -1},
        {"y graph alone, alpha from the right half", 15,
         [](GRAPH_FILTER_INFO *i) { return ApplyYuvToRgbFilter_Platform(i, -1); }, FILTER_SHADER_YUV + 2, 1,
         {{0, 0, yu * 0.5f, 0}}, -1},
        {"y and uv graphs", 14, [&](GRAPH_FILTER_INFO *i) { return ApplyYuvToRgbFilter_Platform(i, uv); },
         FILTER_SHADER_YUV + 1, 1, {{uu / yu, uvv / yv, yu * 0.5f, uu * 0.5f}}, uv},
    };
    const int savedSlots[2] = {g_ShaderDrawState.textureSlots[0], g_ShaderDrawState.textureSlots[1]};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake->ClearCalls();
        fake->drawnUP.clear();
        GRAPH_FILTER_INFO info = Info(c.code, source, destination, 0, 0, 16, 16, 0, 0);
        ASSERT_EQ(c.call(&info), 0);
        ASSERT_EQ(fake->drawnUP.size(), 1u);
        ASSERT_NE(FilterProgram(c.program), nullptr);
        EXPECT_EQ(S.pixelShader, FilterProgram(c.program));
        EXPECT_EQ(fake->drawnUP[0].stride, 40u);
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, TextureOfHandle_D3D9(source));
        if (c.second >= 0) {
            EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, TextureOfHandle_D3D9(c.second));
        }
        for (int r = 0; r < c.registerCount; ++r) {
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(FilterRegister(r)[k], c.registers[r][k]) << r << "." << k;
            // Given back after the draw: set 0 supplies the register again.
            EXPECT_EQ(g_D3D9ConstSets.used[D3D9_CONST_PS_FLOAT][1][r], 0) << r;
        }
        // The front end's bindings are as before.
        EXPECT_EQ(g_ShaderDrawState.textureSlots[0], savedSlots[0]);
        EXPECT_EQ(g_ShaderDrawState.textureSlots[1], savedSlots[1]);
    }
    // The floating-point colour scale has no Direct3D 9 program: nothing drawn, success.
    fake->drawnUP.clear();
    const float scale[4] = {2, 2, 2, 1}, subtract[4] = {};
    GRAPH_FILTER_INFO info = Info(20, source, destination, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(ApplyFloatColorScaleFilter_Platform(&info, scale, subtract), 0);
    EXPECT_TRUE(fake->drawnUP.empty());
}

TEST_F(D3D9FilterTest, TheAmbientOcclusionSucceedsWithoutDrawing) {
    const int normals = Target(16, 16), depth = Target(16, 16), destination = Target(16, 16);
    GRAPH_FILTER_INFO info = Info(19, normals, destination, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 0);
    EXPECT_EQ(ApplySsaoFilter_Platform(&info, depth, 1.0f, 0.0f, 0.5f, 1.0f, 0, 1.0f, depth), 0);
    // Through the front end, in place and into another graph: one software pass that changes nothing.
    for (const int into : {normals, destination}) {
        Clear();
        EXPECT_EQ(ApplyGraphFilterToGraph(normals, into, 19, depth, 1.0, 0.0, 0.5, 1.0, 0, 1.0), 0);
        EXPECT_TRUE(Steps().empty());
    }
}

TEST_F(D3D9FilterTest, TheQuadLiesOnPixelCentresShrinksByTheScaleAndReadsABlendGraphAtItsPiece) {
    const int source = Plain(16, 16), destination = Target(64, 64);
    GRAPH_FILTER_INFO info = Info(6, source, destination, 0, 0, 10, 10, 4, 8);
    ASSERT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    SelectFilterPixelShader(g_FilterShaderCache[FILTER_SHADER_INVERT]);
    // Scale 4 on 10 pixels: a quad 2 pixels wide reading all 10 source pixels.
    fake->drawnUP.clear();
    ASSERT_EQ(DrawFilterQuad_D3D9(&info, 4, nullptr), 0);
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    QuadVertex tl = Vertex(fake->drawnUP[0], 0), br = Vertex(fake->drawnUP[0], 3);
    EXPECT_EQ(fake->drawnUP[0].type, uint32_t(MD_D3DPT_TRIANGLESTRIP));
    EXPECT_FLOAT_EQ(tl.x, 3.5f);
    EXPECT_FLOAT_EQ(br.x, 5.5f);
    EXPECT_FLOAT_EQ(tl.y, 7.5f);
    EXPECT_FLOAT_EQ(br.y, 9.5f);
    EXPECT_FLOAT_EQ(tl.u0, 0.0f);
    EXPECT_FLOAT_EQ(br.u0, 10.0f / float(tw));
    // A blend graph cut out of a larger image at (32, 16) is read at (32 + bx, 16 + by).
    const int big = Plain(128, 64);
    const int blend = Keep(CreateSubGraph(32, 16, 32, 32, big));
    GetGraphTextureSize(big, &tw, &th);
    info.blendFlag = 1;
    info.blendGraph = blend;
    info.blendRectFlag = 1;
    info.blendX = 2, info.blendY = 3;
    fake->drawnUP.clear();
    ASSERT_EQ(DrawFilterQuad_D3D9(&info, 1, nullptr), 0);
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    tl = Vertex(fake->drawnUP[0], 0);
    br = Vertex(fake->drawnUP[0], 3);
    EXPECT_FLOAT_EQ(tl.u1, 34.0f / float(tw));
    EXPECT_FLOAT_EQ(tl.v1, 19.0f / float(th));
    EXPECT_FLOAT_EQ(br.u1, 44.0f / float(tw));
    EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, TextureOfHandle_D3D9(blend));
    // A blend graph that is gone: nothing drawn.
    info.blendGraph = 12345;
    fake->drawnUP.clear();
    EXPECT_EQ(DrawFilterQuad_D3D9(&info, 1, nullptr), -1);
    EXPECT_TRUE(fake->drawnUP.empty());
    // Into the screen: the sub back buffer when there is one, else the back buffer.
    info = Info(6, source, SCREEN_BACK, 0, 0, 10, 10, 0, 0);
    fake->ClearCalls();
    ASSERT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{g_D3D9SubBackBuffer.surface ? SubSurfaceId()
                                                                           : fake->IdOf(g_D3D9DeviceInfo.backBuffer)}));
    SelectFilterPixelShader(0);
}

TEST_F(D3D9FilterTest, ACallGivesBackTheDrawStateItSetForItsPasses) {
    const int source = Plain(16, 16), destination = Target(16, 16), target = Target(32, 32);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    const DRAW_SETTINGS saved = D;
    ApplyDrawArea(2, 3, 20, 30);
    ApplyBlendMode(1, 128);
    ApplyDrawMode(0);
    ApplyAlphaTest(5, 10);
    IDirect3DSurface9 *const boundBefore = S.renderTargets[0];
    fake->ClearCalls();
    // Bright clip samples nearest.
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 3, 2, 100, 0, 0, 0), 0);
    EXPECT_EQ(D.blendMode, 1);
    EXPECT_EQ(D.blendParam, 128);
    EXPECT_EQ(D.drawMode, 0);
    EXPECT_EQ(D.alphaTestMode, 5);
    EXPECT_EQ(D.alphaTestRef, 10);
    EXPECT_EQ(S.renderTargets[0], boundBefore);
    // The pass drew with the copy blend and every pixel passing the alpha test, without depth.
    EXPECT_EQ(g_D3D9BlendCache.blend.srcBlend, 2);  // D3DBLEND_ONE
    EXPECT_EQ(g_D3D9BlendCache.blend.destBlend, 1); // D3DBLEND_ZERO
    EXPECT_EQ(g_D3D9BlendCache.blend.alphaFunc, 8); // D3DCMP_ALWAYS
    const std::vector<D3D9Fake::Call> depth = fake->CallsOf("SetDepthStencilSurface");
    ASSERT_GE(depth.size(), 2u);
    EXPECT_EQ(depth[0].args[0], 0);
    // The viewport is the draw area again.
    EXPECT_EQ(S.viewport.X, 2u);
    EXPECT_EQ(S.viewport.Y, 3u);
    EXPECT_EQ(S.viewport.Width, 18u);
    EXPECT_EQ(S.viewport.Height, 27u);
    ApplyBlendMode(saved.blendMode, saved.blendParam);
    ApplyAlphaTest(saved.alphaTestMode, saved.alphaTestRef);
    ApplyDrawMode(saved.drawMode);
}

TEST_F(D3D9FilterTest, APassDrawsItsQuadUnculledWhateverTheCullMode) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    for (const int cull : {2, 1}) {
        SCOPED_TRACE(cull);
        ASSERT_EQ(SetCullMode_D3D9(cull), 0);
        fake->ClearCalls();
        ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 6), 0);
        // The culling in force at the pass's draw: D3DRS_CULLMODE (22) last set before it.
        int64_t cullAtDraw = -1;
        bool drawn = false;
        for (const D3D9Fake::Call &c : fake->Calls()) {
            if (c.name == "SetRenderState" && c.args[0] == 22) cullAtDraw = c.args[1];
            if (c.name == "DrawPrimitiveUP") {
                drawn = true;
                break;
            }
        }
        ASSERT_TRUE(drawn);
        EXPECT_EQ(cullAtDraw, 1); // D3DCULL_NONE
    }
    SetCullMode_D3D9(0);
}

TEST_F(D3D9FilterTest, AMultisampledDestinationIsResolvedAfterThePass) {
    const int source = Plain(16, 16), destination = Target(16, 16, 4);
    IDirect3DSurface9 *multisample = SurfaceOf(destination);
    ASSERT_NE(multisample, TileObjects_D3D9(*GraphDrawEntries(GetGraphRecord(destination, 0))[0].tile).Surface(0));
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 6), 0);
    EXPECT_EQ(DrawTargets(), (std::vector<int>{fake->IdOf(multisample)}));
    ASSERT_FALSE(fake->stretches.empty());
    EXPECT_EQ(fake->stretches.back().source, fake->IdOf(multisample));
    // A gradient map that is the multisampled draw target is resolved before the passes.
    const int map = Target(16, 1, 4);
    ASSERT_EQ(SelectDrawTarget(map), 0);
    fake->stretches.clear();
    fake->ClearCalls();
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 9, map, 0), 0);
    ASSERT_GE(fake->stretches.size(), 2u);
    EXPECT_EQ(fake->stretches[0].source, fake->IdOf(SurfaceOf(map)));
}

TEST_F(D3D9FilterTest, AMissingProgramFailsTheFilterAndIsTriedAgain) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Install({}, {FILTER_SHADER_INVERT});
    ASSERT_EQ(UnpackShaderPacks_D3D9(), 1);
    GRAPH_FILTER_INFO info = Info(6, source, destination, 0, 0, 16, 16, 0, 0);
    fake->drawnUP.clear();
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), -1);
    EXPECT_TRUE(log.Contains("フィルター用シェーダーの作成に失敗しました Invert.pso"));
    EXPECT_EQ(g_FilterShaderCache[FILTER_SHADER_INVERT], -1);
    EXPECT_TRUE(fake->drawnUP.empty());
    // The front end's call fails with it.
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 6), -1);
    // With the program back the next call loads it; deleting every shader handle (a device reset)
    // empties the entry and the call after loads it again.
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Install();
    ASSERT_EQ(UnpackShaderPacks_D3D9(), 1);
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    EXPECT_GE(g_FilterShaderCache[FILTER_SHADER_INVERT], 0);
    DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
    EXPECT_EQ(g_FilterShaderCache[FILTER_SHADER_INVERT], -1);
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    EXPECT_GE(g_FilterShaderCache[FILTER_SHADER_INVERT], 0);
}

TEST_F(D3D9FilterTest, AFailedPassDrawFailsTheCallAfterGivingEverythingBack) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    fake->FailCall("DrawPrimitiveUP");
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 8, 100, 0xFF0000, 255, 0x0000FF, 64), -1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g_D3D9ConstSets.used[D3D9_CONST_PS_FLOAT][1][r], 0) << r;
    EXPECT_EQ(g_ShaderDrawState.pixelShader, 0);
    // In place (through a work graph): the failed pass is not taken for done, so the final copy does
    // not write the work graph's old pixels over the graph.
    fake->stretches.clear();
    EXPECT_EQ(ApplyGraphFilter(destination, 6), -1);
    for (const D3D9Fake::Stretch &st : fake->stretches) EXPECT_NE(st.destination, SurfaceId(destination));
    fake->ClearFailures();
    // A gradient map whose map graph is gone draws nothing.
    fake->ClearFailures();
    const int map = Plain(4, 1);
    ReleaseHandle(map);
    fake->drawnUP.clear();
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 9, map, 0), -1);
    EXPECT_TRUE(fake->drawnUP.empty());
    // A code this back end does not draw (ambient occlusion) takes the software road.
    GRAPH_FILTER_INFO info = Info(19, source, destination, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 0);
    info.code = 6;
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
}

TEST_F(D3D9FilterTest, TheBlurBlursAcrossThenDownAndRepeatsItsLastBlurredRowBelow) {
    struct Case {
        const char *what;
        int pixelWidth, program, w, h; // the graph blurred in place
        bool edgeRows;                 // rows between the graph's bottom and the work graph's
    };
    const Case cases[] = {
        {"width 8, 100 x 100 in place: rows 100..127 from the blurred row 99", 8, FILTER_SHADER_GAUSS, 100, 100, true},
        {"width 16", 16, FILTER_SHADER_GAUSS + 1, 100, 100, true},
        {"width 32", 32, FILTER_SHADER_GAUSS + 2, 100, 100, true},
        {"the rectangle ends at the texture's bottom: no edge rows", 8, FILTER_SHADER_GAUSS, 64, 64, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int g = Target(c.w, c.h);
        Clear();
        ASSERT_EQ(ApplyGraphFilter(g, 1, c.pixelWidth, 300), 0);
        const int slot0 = WorkGraph(c.w, c.h, 0), slot1 = WorkGraph(c.w, c.h, 1), row = WorkGraph(c.w, 1, 1);
        int tw, th;
        GetGraphTextureSize(slot0, &tw, &th);
        const std::vector<Step> steps = Steps();
        // Pass 0 into slot 0, the edge rows, pass 1 into slot 1, the copy back.
        ASSERT_EQ(steps.size(), c.edgeRows ? 5u : 3u);
        const Step &across = steps.front(), &down = steps[steps.size() - 2], &back = steps.back();
        ASSERT_TRUE(across.draw && down.draw && !back.draw);
        EXPECT_EQ(across.shader, ProgramId(c.program));
        EXPECT_EQ(across.target, SurfaceId(slot0));
        EXPECT_EQ(down.shader, ProgramId(c.program));
        EXPECT_EQ(down.target, SurfaceId(slot1));
        EXPECT_EQ(back.from, SurfaceId(slot1));
        EXPECT_EQ(back.to, SurfaceId(g));
        EXPECT_EQ(fake->drawnUP[size_t(down.index)].stride, 40u);
        // The vertical pass's registers: c1..c4 the sixteen weights, c5 + j (0, k / th).
        float weights[16];
        BuildGaussWeights(3.0f, c.pixelWidth, weights);
        for (int j = 0; j < 16; ++j) {
            EXPECT_FLOAT_EQ(FilterRegister(1 + j / 4)[j % 4], weights[j]) << j;
            EXPECT_FLOAT_EQ(FilterRegister(5 + j)[0], 0.0f) << j;
            EXPECT_FLOAT_EQ(FilterRegister(5 + j)[1], j == 0 ? 0.0f : (2.0f * j - 0.5f) / float(th)) << j;
        }
        if (!c.edgeRows) continue;
        // The last blurred row of slot 0 into a row graph of its own, that row stretched over the
        // rows below the blurred area: a pass never reads the target it draws into.
        const D3D9Fake::Stretch &take = fake->stretches[0], &spread = fake->stretches[1];
        EXPECT_EQ(take.source, SurfaceId(slot0));
        EXPECT_EQ(take.destination, SurfaceId(row));
        EXPECT_EQ(take.sourceRect.top, c.h - 1);
        EXPECT_EQ(take.sourceRect.bottom, c.h);
        EXPECT_EQ(take.sourceRect.right, c.w);
        EXPECT_EQ(spread.source, SurfaceId(row));
        EXPECT_EQ(spread.destination, SurfaceId(slot0));
        EXPECT_EQ(spread.destinationRect.top, c.h);
        EXPECT_EQ(spread.destinationRect.bottom, th);
        EXPECT_EQ(spread.destinationRect.right, c.w);
        EXPECT_EQ(spread.filter, uint32_t(MD_D3DTEXF_POINT));
    }
    // The horizontal pass's offsets are (k / tw, 0).
    const int g = Target(64, 64), other = Target(64, 64);
    GRAPH_FILTER_INFO info = Info(1, g, other, 0, 0, 64, 64, 0, 0);
    info.passCount = 2;
    float weights[16];
    BuildGaussWeights(1.0f, 8, weights);
    ASSERT_EQ(ApplyGaussFilter_Platform(&info, 8, 1.0f, weights), 0);
    int tw, th;
    GetGraphTextureSize(g, &tw, &th);
    EXPECT_FLOAT_EQ(FilterRegister(6)[0], 1.5f / float(tw));
    EXPECT_FLOAT_EQ(FilterRegister(6)[1], 0.0f);
    // Neither a graph nor a shadow map: refused.
    info.source = -5;
    EXPECT_EQ(ApplyGaussFilter_Platform(&info, 8, 1.0f, weights), -1);
}

TEST_F(D3D9FilterTest, TheDownScaleWritesTheReducedRectangleFromItsTaps) {
    const int source = Plain(16, 16), destination = Target(64, 64);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    struct Case {
        int factor, program, taps, quad;
        float first[2]; // the first tap's offset in texels
    };
    const Case cases[] = {{2, FILTER_SHADER_DOWN_SCALE, 1, 5, {0, 0}},
                          {4, FILTER_SHADER_DOWN_SCALE + 1, 4, 2, {-1, -1}},
                          {8, FILTER_SHADER_DOWN_SCALE + 2, 16, 1, {-3, -3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        Clear();
        GRAPH_FILTER_INFO info = Info(2, source, destination, 0, 0, 10, 10, 4, 8);
        info.downScaleDivisor = c.factor;
        ASSERT_EQ(ApplyDownScaleFilter_Platform(&info, c.factor), 0);
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].shader, ProgramId(c.program));
        // 10 / factor pixels wide on pixel centres, reading all ten source pixels.
        const QuadVertex tl = Vertex(fake->drawnUP[0], 0), br = Vertex(fake->drawnUP[0], 3);
        EXPECT_FLOAT_EQ(tl.x, 3.5f);
        EXPECT_FLOAT_EQ(br.x - tl.x, float(c.quad));
        EXPECT_FLOAT_EQ(br.y - tl.y, float(c.quad));
        EXPECT_FLOAT_EQ(br.u0, 10.0f / float(tw));
        // One tap per register from c0; the last tap is the first mirrored.
        EXPECT_FLOAT_EQ(FilterRegister(0)[0], c.first[0] / float(tw));
        EXPECT_FLOAT_EQ(FilterRegister(0)[1], c.first[1] / float(th));
        EXPECT_FLOAT_EQ(FilterRegister(c.taps - 1)[0], -c.first[0] / float(tw));
        EXPECT_FLOAT_EQ(FilterRegister(c.taps - 1)[1], -c.first[1] / float(th));
        EXPECT_EQ(g_D3D9ConstSets.used[D3D9_CONST_PS_FLOAT][1][c.taps - 1], 0);
    }
    // Through the front end: 10 / 4 in place is written as a 2 x 2 rectangle and copied back so.
    const int g = Target(10, 10);
    Clear();
    ASSERT_EQ(ApplyGraphFilter(g, 2, 4), 0);
    ASSERT_EQ(fake->stretches.size(), 1u);
    EXPECT_EQ(fake->stretches[0].destination, SurfaceId(g));
    EXPECT_EQ(fake->stretches[0].destinationRect.right - fake->stretches[0].destinationRect.left, 2);
    EXPECT_EQ(fake->stretches[0].destinationRect.bottom - fake->stretches[0].destinationRect.top, 2);
    // Not a graph: refused.
    GRAPH_FILTER_INFO bad = Info(2, -5, destination, 0, 0, 10, 10, 0, 0);
    EXPECT_EQ(ApplyDownScaleFilter_Platform(&bad, 2), -1);
}

TEST_F(D3D9FilterTest, ResamplingMapsTheWholeTextureOntoTheRequestedSize) {
    const int source = Target(300, 200), destination = Target(512, 512);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    for (const bool lanczos : {false, true}) {
        SCOPED_TRACE(lanczos ? "Lanczos-3" : "bicubic");
        Clear();
        GRAPH_FILTER_INFO info = Info(lanczos ? 18 : 17, source, destination, 0, 0, 300, 200, 0, 0);
        EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
        ASSERT_EQ(lanczos ? ApplyLanczos3Scale_Platform(&info, 320, 240) : ApplyBicubicScale_Platform(&info, 320, 240),
                  0);
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].shader, ProgramId(lanczos ? FILTER_SHADER_LANCZOS3 : FILTER_SHADER_BICUBIC));
        EXPECT_EQ(D.drawMode, 0); // nearest
        const D3D9Fake::DrawnUP &d = fake->drawnUP[0];
        ASSERT_EQ(d.stride, 84u);
        CustomVertex tl, br;
        std::memcpy(&tl, d.vertices.data(), sizeof tl);
        std::memcpy(&br, d.vertices.data() + 3 * 84, sizeof br);
        EXPECT_FLOAT_EQ(tl.x, -0.5f);
        EXPECT_FLOAT_EQ(tl.y, -0.5f);
        EXPECT_FLOAT_EQ(br.x, 319.5f);
        EXPECT_FLOAT_EQ(br.y, 239.5f);
        EXPECT_FLOAT_EQ(tl.rhw, 1.0f);
        EXPECT_EQ(tl.diffuse, 0xFFFFFFFFu);
        // The whole texture is mapped, outside the 300 x 200 image too: the base pair at the
        // bottom right is (1 - 0.5 / tw, 1 - 0.5 / th) (bicubic pair 5, Lanczos-3 pair 2).
        const int base = lanczos ? 2 : 5;
        EXPECT_FLOAT_EQ(tl.uv[base][0], -0.5f / float(tw));
        EXPECT_FLOAT_EQ(br.uv[base][0], 1.0f - 0.5f / float(tw));
        EXPECT_FLOAT_EQ(br.uv[base][1], 1.0f - 0.5f / float(th));
        EXPECT_FLOAT_EQ(tl.uv[0][1], (lanczos ? -2.5f : -1.5f) / float(th));
        // c0 the texture size, c1 the column step.
        EXPECT_FLOAT_EQ(FilterRegister(0)[0], float(tw));
        EXPECT_FLOAT_EQ(FilterRegister(0)[1], float(th));
        EXPECT_FLOAT_EQ(FilterRegister(1)[0], (lanczos ? 1.0f : 2.0f) / float(tw));
        EXPECT_FLOAT_EQ(FilterRegister(1)[1], 0.0f);
    }
    // In place: through slot 1, and only the source rectangle's size is copied back.
    Clear();
    ASSERT_EQ(ApplyGraphFilter(source, 17, 320, 240), 0);
    const std::vector<Step> steps = Steps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].target, SurfaceId(WorkGraph(300, 200, 1)));
    EXPECT_EQ(steps[1].to, SurfaceId(source));
    EXPECT_EQ(fake->stretches.back().destinationRect.right, 300);
    EXPECT_EQ(fake->stretches.back().destinationRect.bottom, 200);
}

TEST_F(D3D9FilterTest, EachBlendCodeDrawsItsProgramOverTheBlendGraph) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    struct Case {
        const char *what;
        int code;
        float ratio;
    };
    const Case cases[] = {
        {"normal at ratio 0: the source", 0, 0.0f},
        {"normal at ratio 1: the blend colour", 0, 1.0f},
        {"difference", 3, 1.0f},
        {"screen (reads One from c1)", 5, 0.5f},
        {"dodge", 7, 1.0f},
        {"normal with alpha", 14, 0.75f},
        {"multiply the alpha only", 16, 0.25f},
        {"normal, premultiplied", 17, 1.0f},
        {"dodge, premultiplied", 24, 0.5f},
        {"multiply the alpha only, premultiplied", 33, 0.125f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GRAPH_FILTER_INFO info = Info(c.code, source, destination, 0, 0, 16, 16, 0, 0);
        info.blendFlag = 1;
        info.blendGraph = blend;
        info.blendRatio = c.ratio;
        Clear();
        EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
        ASSERT_EQ(ApplyBlendFilter_Platform(&info, 0), 0);
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].shader, ProgramId(FILTER_SHADER_BLEND + c.code));
        EXPECT_EQ(steps[0].target, SurfaceId(destination));
        EXPECT_EQ(D.drawMode, 1); // bilinear
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, TextureOfHandle_D3D9(source));
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, TextureOfHandle_D3D9(blend));
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(FilterRegister(0)[k], c.ratio);
            EXPECT_FLOAT_EQ(FilterRegister(1)[k], 1.0f);
        }
        for (int r = 0; r < 2; ++r) EXPECT_EQ(g_D3D9ConstSets.used[D3D9_CONST_PS_FLOAT][1][r], 0) << r;
    }
    // The channel mix codes have no blend program; a blend graph that is gone fails the call.
    EXPECT_EQ(GetFilterShaderName(GRAPHICS_API_D3D9, FILTER_SHADER_BLEND + 1), nullptr);
    const int gone = Plain(4, 4);
    ReleaseHandle(gone);
    GRAPH_FILTER_INFO info = Info(0, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = gone;
    Clear();
    EXPECT_EQ(ApplyBlendFilter_Platform(&info, 0), -1);
    EXPECT_TRUE(fake->drawnUP.empty());
}

namespace {

// The channel-mix entry of the shader cache that holds a handle (-1: none).
int FilledMixEntry() {
    for (int i = FILTER_SHADER_MIX_PRECOMPILED; i < FILTER_SHADER_MIX_END; ++i)
        if (g_FilterShaderCache[i] >= 0) return i;
    return -1;
}

int64_t NamedMixTag(const char *name) {
    const std::vector<std::string> names = filtertest::ChannelMixProgramNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return MixProgramTag(int(i));
    return -1;
}

} // namespace

TEST_F(D3D9FilterTest, TheChannelMixPicksItsProgramBySelectors) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    const int precompiled = FILTER_SHADER_MIX_PRECOMPILED, grey = FILTER_SHADER_MIX_GREY;
    const int ordered = FILTER_SHADER_MIX_ORDERED, general = FILTER_SHADER_MIX_GENERAL;
    struct Case {
        const char *what;
        int selectors[4], pma;
        int entry;       // the shader cache entry
        int64_t program; // the tag of the program made
        bool swapped;    // the blend graph is read as the source
        float c1[4];
    };
    const Case cases[] = {
        {"colour of the source, alpha of the blend graph", {0, 1, 2, 7}, 0, ordered + 2 * 7,
         NamedMixTag("RGBAMix_SRSGSBBA.pso"), false, {0.5f, 1.5f, 2.5f, 7.5f}},
        {"the same, premultiplied", {0, 1, 2, 7}, 1, ordered + 1 + 2 * 7, NamedMixTag("RGBAMix_SRSGSBBA_PMA.pso"),
         false, {0.5f, 1.5f, 2.5f, 7.5f}},
        {"colour of the blend graph: swapped", {4, 5, 6, 3}, 0, ordered + 2 * 7, NamedMixTag("RGBAMix_SRSGSBBA.pso"),
         true, {0.5f, 1.5f, 2.5f, 7.5f}},
        {"grey of green", {1, 1, 1, 4}, 0, grey + 2 * (4 + 4 * 1), NamedMixTag("RGBAMix_SGSGSGBR.pso"), false,
         {1.5f, 1.5f, 1.5f, 4.5f}},
        {"grey of the blend graph's green: swapped", {5, 5, 5, 0}, 0, grey + 2 * (4 + 4 * 1),
         NamedMixTag("RGBAMix_SGSGSGBR.pso"), true, {1.5f, 1.5f, 1.5f, 4.5f}},
        {"four source channels: precompiled", {2, 1, 0, 3}, 0, precompiled + 2 * (3 + 4 * (0 + 4 * (1 + 4 * 2))),
         2 * (3 + 4 * (0 + 4 * (1 + 4 * 2))), false, {2.5f, 1.5f, 0.5f, 3.5f}},
        {"four blend channels: precompiled, swapped", {4, 5, 6, 7}, 1, precompiled + 1 + 2 * (3 + 4 * (2 + 4 * 1)),
         1 + 2 * (3 + 4 * (2 + 4 * 1)), true, {0.5f, 1.5f, 2.5f, 3.5f}},
        {"no named form: general", {0, 5, 2, 3}, 0, general, NamedMixTag("RGBAMix_Base.pso"), false,
         {0.5f, 5.5f, 2.5f, 3.5f}},
        {"inverted channels: general", {8, 9, 10, 3}, 1, general + 1, NamedMixTag("RGBAMix_Base_PMA.pso"), false,
         {8.5f, 9.5f, 10.5f, 3.5f}},
        {"the last selector: general", {15, 15, 15, 15}, 0, general, NamedMixTag("RGBAMix_Base.pso"), false,
         {15.5f, 15.5f, 15.5f, 15.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GRAPH_FILTER_INFO info = Info(c.pma ? 18 : 1, source, destination, 0, 0, 16, 16, 0, 0);
        info.blendFlag = 1;
        info.blendGraph = blend;
        info.blendRatio = 0.25f;
        // Every shader handle gone: the case's program is made afresh.
        DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
        Clear();
        EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
        ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, c.selectors[0], c.selectors[1], c.selectors[2], c.selectors[3],
                                                c.pma),
                  0);
        const std::vector<D3D9Fake::Call> made = fake->CallsOf("CreatePixelShader");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args[0], c.program);
        ASSERT_EQ(FilledMixEntry(), c.entry);
        const std::vector<Step> steps = Steps();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].shader, fake->IdOf(GetShaderRecord(g_FilterShaderCache[c.entry], 0)->backendArea[0]));
        EXPECT_EQ(D.drawMode, 0); // nearest
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, TextureOfHandle_D3D9(c.swapped ? blend : source));
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, TextureOfHandle_D3D9(c.swapped ? source : blend));
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(FilterRegister(0)[k], 0.25f) << k;
            EXPECT_FLOAT_EQ(FilterRegister(1)[k], c.c1[k]) << k;
        }
        // The record keeps its graphs.
        EXPECT_EQ(info.source, source);
        EXPECT_EQ(info.blendGraph, blend);
    }
    // Selectors outside 0..15 are refused before anything is made or drawn.
    GRAPH_FILTER_INFO info = Info(1, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = blend;
    const int refused[][4] = {{0, 1, 16, 3}, {-1, 1, 2, 3}, {0, 1, 2, 255}, {INT32_MIN, 0, 0, 0}};
    for (const auto &s : refused) {
        Clear();
        EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, s[0], s[1], s[2], s[3], 0), -1);
        EXPECT_TRUE(fake->drawnUP.empty());
        EXPECT_TRUE(fake->CallsOf("CreatePixelShader").empty());
    }
}

// Swapped or not, the channel mix reads the source's rectangle and the blend graph where the blend
// reads it (its whole piece, or its blend position): a blend graph smaller than the rectangle's
// corner is not read at the source's coordinates.
TEST_F(D3D9FilterTest, ASwappedChannelMixReadsEachGraphWhereItWouldUnswapped) {
    const int source = Plain(16, 16), blend = Plain(4, 4), destination = Target(64, 64);
    int sw, sh, bw, bh;
    GetGraphTextureSize(source, &sw, &sh);
    GetGraphTextureSize(blend, &bw, &bh);
    struct Case {
        const char *what;
        int selectors[4];
        bool swapped, blendPosition;
        float blendFirst[2], blendLast[2]; // the blend graph's texels at the quad's corners
    };
    const Case cases[] = {
        {"the source's channels", {0, 1, 2, 3}, false, false, {0, 0}, {4, 4}},
        {"the blend graph's channels: swapped", {4, 5, 6, 7}, true, false, {0, 0}, {4, 4}},
        {"the blend graph's colour, the source's alpha: swapped", {4, 5, 6, 3}, true, false, {0, 0}, {4, 4}},
        {"the blend graph's grey: swapped", {5, 5, 5, 0}, true, false, {0, 0}, {4, 4}},
        {"swapped, at a blend position", {4, 5, 6, 7}, true, true, {1, 2}, {9, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GRAPH_FILTER_INFO info = Info(1, source, destination, 7, 7, 8, 8, 7, 7); // (7, 7) to (15, 15)
        info.blendFlag = 1;
        info.blendGraph = blend;
        info.blendRectFlag = c.blendPosition ? 1 : 0;
        info.blendX = 1, info.blendY = 2;
        Clear();
        ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, c.selectors[0], c.selectors[1], c.selectors[2], c.selectors[3],
                                                0),
                  0);
        ASSERT_EQ(fake->drawnUP.size(), 1u);
        const QuadVertex first = Vertex(fake->drawnUP[0], 0), last = Vertex(fake->drawnUP[0], 3);
        // The source's coordinates and the blend graph's, in the pairs of their slots.
        const float su[2] = {c.swapped ? first.u1 : first.u0, c.swapped ? last.u1 : last.u0};
        const float sv[2] = {c.swapped ? first.v1 : first.v0, c.swapped ? last.v1 : last.v0};
        const float bu[2] = {c.swapped ? first.u0 : first.u1, c.swapped ? last.u0 : last.u1};
        const float bv[2] = {c.swapped ? first.v0 : first.v1, c.swapped ? last.v0 : last.v1};
        EXPECT_FLOAT_EQ(su[0], 7.0f / float(sw));
        EXPECT_FLOAT_EQ(sv[0], 7.0f / float(sh));
        EXPECT_FLOAT_EQ(su[1], 15.0f / float(sw));
        EXPECT_FLOAT_EQ(sv[1], 15.0f / float(sh));
        EXPECT_FLOAT_EQ(bu[0], c.blendFirst[0] / float(bw));
        EXPECT_FLOAT_EQ(bv[0], c.blendFirst[1] / float(bh));
        EXPECT_FLOAT_EQ(bu[1], c.blendLast[0] / float(bw));
        EXPECT_FLOAT_EQ(bv[1], c.blendLast[1] / float(bh));
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[0].texture, TextureOfHandle_D3D9(c.swapped ? blend : source));
        EXPECT_EQ(g_D3D9BlendCache.blend.stages[1].texture, TextureOfHandle_D3D9(c.swapped ? source : blend));
    }
}

TEST_F(D3D9FilterTest, AChannelMixWithoutItsPrecompiledProgramTakesTheGeneralOne) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    const int index = 2 * (3 + 4 * (2 + 4 * (1 + 4 * 0))); // (0, 1, 2, 3)
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Install({}, {}, {index});
    ASSERT_EQ(UnpackShaderPacks_D3D9(), 1);
    GRAPH_FILTER_INFO info = Info(1, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = blend;
    Clear();
    ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 1, 2, 3, 0), 0);
    ASSERT_EQ(fake->drawnUP.size(), 1u);
    EXPECT_LT(g_FilterShaderCache[FILTER_SHADER_MIX_PRECOMPILED + index], 0);
    ASSERT_GE(g_FilterShaderCache[FILTER_SHADER_MIX_GENERAL], 0);
    EXPECT_EQ(S.pixelShader, GetShaderRecord(g_FilterShaderCache[FILTER_SHADER_MIX_GENERAL], 0)->backendArea[0]);
    EXPECT_EQ(fake->CallsOf("CreatePixelShader")[0].args[0], NamedMixTag("RGBAMix_Base.pso"));
    EXPECT_FLOAT_EQ(FilterRegister(1)[3], 3.5f);
    // A named program that is missing fails the call, logged with its name; the entry stays empty.
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Install({}, {}, {}, {0}); // RGBAMix_SRSRSRBR.pso
    ASSERT_EQ(UnpackShaderPacks_D3D9(), 1);
    Clear();
    EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 0, 0, 4, 0), -1);
    EXPECT_TRUE(log.Contains("RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SRSRSRBR.pso"));
    EXPECT_LT(g_FilterShaderCache[FILTER_SHADER_MIX_GREY], 0);
    EXPECT_TRUE(fake->drawnUP.empty());
    // A precompiled program the device refuses fails the call, logged.
    ReleaseShaderPacks_D3D9();
    TestShaderPacks::Install();
    ASSERT_EQ(UnpackShaderPacks_D3D9(), 1);
    fake->FailCall("CreatePixelShader");
    Clear();
    EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 1, 2, 3, 0), -1);
    EXPECT_TRUE(log.Contains("RGBAMixS フィルター用シェーダーの作成に失敗しました\r\n"));
    EXPECT_LT(g_FilterShaderCache[FILTER_SHADER_MIX_PRECOMPILED + index], 0);
    EXPECT_TRUE(fake->drawnUP.empty());
    fake->ClearFailures();
}

} // namespace file_GfxD3D9FilterTest
