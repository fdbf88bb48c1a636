// The graph filters on the Direct3D 11 back end, on the recording fake: where each pass reads and
// writes (the caller's graphs or the power-of-two work graphs), the source copy of a graph cut out
// of a larger texture, the final copy, the program and registers each colour filter draws with,
// the pass quad's rectangles, the shader cache's misses and reloads, a failed pass draw, the blur's
// two passes with the rows below its area, the down-scale's taps, the resampling's corners and the
// blends' programs.
#include "unit/D3D11TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D11Filter.h"
#include "MdGraphFilter.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphFilterPasses.h"
#include "MdHandle.h"
#include "MdImageFilter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using d3d11test::D3D11Test;

namespace {

// Runs the filters against the recording fake and judges them by the draws it logged. A test makes
// graphs through Target, DepthTarget and Plain, fills a record with Info, and calls either a
// platform function for a single pass or the front end for the whole road through the work graphs.
// It then finds draws by program with DrawsOf, turns vertex bytes back into pixels with CornerOf,
// and reads the constants of the last pass through FilterRegisters. The draw log and the constant
// block carry over from call to call, so a test that must tell calls apart clears them first.
class D3D11FilterTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.shaderAvailable, 1);
        fake->ClearCalls();
        fake->draws.clear();
    }
    void TearDown() override {
        // The graphs go before the base class tears down. A test may have released one itself,
        // such as a map graph that must be gone; its handle is then passed here a second time.
        for (int g : graphs) ReleaseHandle(g);
        D3D11Test::TearDown();
    }
    int Target(int w, int h) { return Keep(CreateScreenGraph(w, h, 1)); }
    // A drawable graph with a depth buffer of bits (16: one no shader can read; 0: none).
    int DepthTarget(int w, int h, int bits) {
        // createSettings is global and read when the graph is made, so the depth settings are
        // written before Target and put back after it; left in place, they would reach the next
        // graphs too.
        GRAPH_CREATE_PARAM &p = g_GraphicsState.createSettings;
        p.depthBits = bits;
        p.depthBuffer = bits ? 0 : 1; // kept inverted: 0 asks for a depth buffer
        const int g = Target(w, h);
        p.depthBits = 0;
        p.depthBuffer = 0;
        return g;
    }
    int Plain(int w, int h) { return Keep(d3d11test::MakeOpaqueGraph(pixels, w, h)); }
    int Keep(int g) {
        graphs.push_back(g);
        return g;
    }
    // A filter record of code from the w x h rectangle at (x, y) of source into destination at
    // (dx, dy), as the front end fills it for one pass.
    static GRAPH_FILTER_INFO Info(int code, int source, int destination, int x, int y, int w, int h, int dx, int dy) {
        // Zeroing leaves pass index 0 and blending off. x2 and y2 lie one past the rectangle: x 7
        // with w 8 gives 7 to 15. Tests of later passes or blends overwrite those fields
        // afterwards.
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
        return info;
    }
    static void *RenderTargetOf(int graph) {
        // Takes the first target view of the first tile, so the graph must be live and held in one
        // texture.
        return TileObjects(*GraphDrawEntries(GetGraphRecord(graph, 0))[0].tile).TargetViews()[0];
    }
    // The pixel-shader object of filter program index (null until loaded).
    static void *FilterProgram(int index) {
        // An entry of -1, or a handle since deleted, has no record and gives null. In a live
        // record the first backend slot is the shader object.
        SHADER_RECORD *s = GetShaderRecord(g_FilterShaderCache[index], 0);
        return s ? s->backendArea[0] : nullptr;
    }
    // Four floats make a register, so c2.y is index 9. The block keeps the last pass's values
    // until something writes over them.
    static const float *FilterRegisters() { return static_cast<const float *>(g_D3D11Blocks.filter->data); }

    // One corner of a drawn stretch quad: the position in pixels of a target of size (tw, th) and
    // the two coordinate pairs.
    struct Corner {
        float x, y, u, v, u1, v1;
    };
    // A vertex here is 24 bytes: clip-space x and y, then two coordinate pairs. x from -1 to 1
    // maps to 0 to tw, and y is turned over because clip space points up: on a target 64 wide, x =
    // -0.875 is pixel 4. Corner 0 is the top left and corner 3 the bottom right. Draws with
    // another vertex layout need another reader, such as Corner8Of.
    static Corner CornerOf(const D3D11Fake::Drawn &d, int i, float tw, float th) {
        float f[6];
        std::memcpy(f, d.vertices.data() + size_t(i) * 24, sizeof f);
        return Corner{(f[0] + 1.0f) * 0.5f * tw, (1.0f - f[1]) * 0.5f * th, f[2], f[3], f[4], f[5]};
    }

    // Corner i of a quad drawn with the filter's own corners: the position in pixels of a target
    // of size (tw, th) and the eight coordinate pairs.
    struct Corner8 {
        float x, y, uv[8][2];
    };
    // The same mapping for vertices of 72 bytes: two position floats and eight pairs make 18
    // floats.
    static Corner8 Corner8Of(const D3D11Fake::Drawn &d, int i, float tw, float th) {
        Corner8 c;
        float f[18];
        std::memcpy(f, d.vertices.data() + size_t(i) * 72, sizeof f);
        c.x = (f[0] + 1.0f) * 0.5f * tw, c.y = (1.0f - f[1]) * 0.5f * th;
        std::memcpy(c.uv, f + 2, sizeof c.uv);
        return c;
    }
    int ViewOf(int graph) const {
        return fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(graph, 0))[0].tile).View());
    }
    int DepthViewOf(int graph) const {
        return fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(graph, 0))[0].tile).DepthView());
    }
    // The render target the screen is drawn through: the sub back buffer when there is one.
    int ScreenTarget() {
        return fake->IdOf(g_D3D11SubBackBuffer.texture ? static_cast<void *>(g_D3D11SubBackBuffer.target)
                                                       : static_cast<void *>(Main().backBufferTarget));
    }
    // The sampler last set at slot among the calls recorded (0: none).
    int SamplerSetAt(int slot) const {
        // A call counts when it starts at exactly this slot and sets at least one sampler; one
        // that starts lower and reaches over the slot is not seen.
        int sampler = 0;
        for (const D3D11Fake::Call &c : fake->Calls())
            if (c.name == "PSSetSamplers" && c.args[0] == slot && c.args[1] > 0 && sampler == 0)
                sampler = int(c.args[2]);
        return sampler;
    }
    // The draws made with filter program index.
    std::vector<D3D11Fake::Drawn> DrawsOf(int program) const {
        // A program that is not loaded gives an empty list. Draws are copied in their order, so
        // for the blur, which uses one program twice, entry 0 is the first pass.
        std::vector<D3D11Fake::Drawn> out;
        for (const D3D11Fake::Drawn &d : fake->draws)
            if (FilterProgram(program) && d.pixelShader == fake->IdOf(FilterProgram(program))) out.push_back(d);
        return out;
    }

    std::vector<int> graphs;
    std::vector<uint32_t> pixels;
};

// For a size class and slot already made this returns the same handle, so a test can compare a
// filter's target with it. It makes the graph if there is none, so getting a handle does not prove
// that a filter used it.
int WorkGraph(int w, int h, int slot) { return GetFilterWorkGraph(GRAPHICS_API_D3D11, 0, 8, w, h, slot); }

} // namespace

TEST_F(D3D11FilterTest, EachPassWritesWhereTheProtocolSays) {
    const int target = Target(64, 32), other = Target(64, 32), plain = Plain(64, 32);
    const int wide = Target(300, 200), thin = Target(1, 1);
    enum { CALLER = -100 };
    struct Case {
        const char *what;
        int source, destination, dx, dy, passIndex, passCount, workFlag;
        int expected; // CALLER: the call's destination; otherwise the work slot
        int workW, workH;
    };
    // In the first row the filter would write the graph it reads, so it goes through slot 1. The
    // pass count matters as much as the index: pass 1 of two writes to the caller's graph, pass 1
    // of three to slot 0. At (200, 100) the 64 x 32 output ends at 264 and 132, which rounds up to
    // 512 x 256.
    const Case cases[] = {
        {"in place: slot 1", target, target, 0, 0, 0, 1, 0, 1, 64, 32},
        {"into another drawable graph: directly", target, other, 0, 0, 0, 1, 0, CALLER, 0, 0},
        {"into the screen: directly", target, SCREEN_BACK, 0, 0, 0, 1, 0, CALLER, 0, 0},
        // The work graph covers the destination position plus the output, not only the source.
        {"into a graph that cannot be drawn into, at (200, 100)", target, plain, 200, 100, 0, 1, 1, 1, 512, 256},
        {"blur pass 0 into another graph: slot 0", target, other, 0, 0, 0, 2, 1, 0, 64, 32},
        {"blur pass 1 into another graph: directly", target, other, 0, 0, 1, 2, 1, CALLER, 0, 0},
        {"blur pass 1 in place: slot 1", target, target, 0, 0, 1, 2, 1, 1, 64, 32},
        {"occlusion pass 0: directly", target, other, 0, 0, 0, 3, 1, CALLER, 0, 0},
        {"occlusion pass 1: slot 0", target, other, 0, 0, 1, 3, 1, 0, 64, 32},
        {"occlusion pass 2: directly", target, other, 0, 0, 2, 3, 1, CALLER, 0, 0},
        {"300 x 200 in place: 512 x 256", wide, wide, 0, 0, 0, 1, 0, 1, 512, 256},
        {"1 x 1 in place: 1 x 1", thin, thin, 0, 0, 0, 1, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int w, h;
        GetGraphDimensions(c.source, &w, &h);
        GRAPH_FILTER_INFO info = Info(6, c.source, c.destination, 0, 0, w, h, c.dx, c.dy);
        info.passIndex = c.passIndex;
        info.passCount = c.passCount;
        info.workGraphFlag = c.workFlag;
        // destination starts at -1 to show that the call sets it. The source must come back
        // unchanged, since none of these graphs is cut out of a larger one.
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
    // Neither a graph nor a shadow map: nothing is chosen.
    GRAPH_FILTER_INFO bad = Info(6, -5, target, 0, 0, 4, 4, 0, 0);
    // A refused call must leave destination alone; 77 is there to be found again at the end.
    int source = -5, destination = 77;
    EXPECT_EQ(PrepareFilterPass_Platform(&bad, &source, &destination), -1);
    bad = Info(6, target, -5, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(PrepareFilterPass_Platform(&bad, &source, &destination), -1);
    EXPECT_EQ(destination, 77);
}

// The exponent is the smallest n with 2^n at least the size, held at 17: 300 gives 9 (512), 200
// gives 8 (256) and 1 << 20 is cut to 17. Sizes 0 and 1 both give 0, a side of one pixel.
TEST_F(D3D11FilterTest, WorkGraphSizesRoundUpToPowersOfTwo) {
    EXPECT_EQ(FilterWorkGraphExponent(0), 0);
    EXPECT_EQ(FilterWorkGraphExponent(1), 0);
    EXPECT_EQ(FilterWorkGraphExponent(2), 1);
    EXPECT_EQ(FilterWorkGraphExponent(300), 9);
    EXPECT_EQ(FilterWorkGraphExponent(200), 8);
    EXPECT_EQ(FilterWorkGraphExponent(1 << 17), 17);
    EXPECT_EQ(FilterWorkGraphExponent(1 << 20), 17);
    // Made once per class, size and slot; a deleted one is made again.
    const int a = WorkGraph(300, 200, 0);
    ASSERT_GE(a, 0);
    // 300 x 200 and 512 x 256 fall in one class, so the second request returns the first graph,
    // while slot 1 has a graph of its own.
    EXPECT_EQ(WorkGraph(512, 256, 0), a);
    EXPECT_NE(WorkGraph(300, 200, 1), a);
    EXPECT_EQ(GetGraphRecord(a, 0)->source->format.renderTarget, 1);
    ReleaseHandle(a);
    const int again = WorkGraph(300, 200, 0);
    EXPECT_GE(again, 0);
    // The handle number may come back the same, so the test asks for a live record and not for a
    // new number.
    EXPECT_NE(GetGraphRecord(again, 0), nullptr);
}

// The cut is columns 16 to 47 of a texture 64 wide. The preparation draws it into work slot 1 and
// hands that graph back as the source; the coordinates run from 16 / 64 = 0.25 to 48 / 64 = 0.75.
// The destination is drawable and not the source, so it is kept.
TEST_F(D3D11FilterTest, AGraphCutOutOfALargerTextureIsCopiedFirst) {
    const int base = Plain(64, 32), destination = Target(32, 32);
    const int cut = Keep(CreateSubGraph(16, 0, 32, 32, base));
    ASSERT_GE(cut, 0);
    GRAPH_FILTER_INFO info = Info(6, cut, destination, 0, 0, 32, 32, 0, 0);
    int source = cut, target = -1;
    fake->draws.clear();
    ASSERT_EQ(PrepareFilterPass_Platform(&info, &source, &target), 0);
    EXPECT_EQ(target, destination);
    EXPECT_EQ(source, WorkGraph(32, 32, 1));
    // One piece drawn from (16, 0) of its 64-wide texture to (0, 0) of the copy.
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].target, fake->IdOf(RenderTargetOf(source)));
    const Corner tl = CornerOf(fake->draws[0], 0, 32, 32), br = CornerOf(fake->draws[0], 3, 32, 32);
    EXPECT_FLOAT_EQ(tl.x, 0.0f);
    EXPECT_FLOAT_EQ(br.x, 32.0f);
    EXPECT_FLOAT_EQ(tl.u, 16.0f / 64.0f);
    EXPECT_FLOAT_EQ(br.u, 48.0f / 64.0f);
    // Later passes read what the earlier ones wrote: no copy.
    info.passIndex = 1, info.passCount = 2;
    fake->draws.clear();
    // The first call replaced source by the copy, so it is set again; for the second pass it must
    // come back as cut.
    source = cut;
    ASSERT_EQ(PrepareFilterPass_Platform(&info, &source, &target), 0);
    EXPECT_EQ(source, cut);
    EXPECT_TRUE(fake->draws.empty());
}

// Direct3D 11 does not let a draw read a texture as a shader resource while writing it as the
// render target. The filter (code 6, invert) therefore writes to slot 1 and a second draw brings
// the picture back into g. With a destination of its own, one draw is enough.
TEST_F(D3D11FilterTest, AnInPlaceFilterDrawsIntoAWorkGraphAndIsCopiedBack) {
    const int g = Target(64, 32);
    ASSERT_EQ(ApplyGraphFilter(g, 6), 0);
    ASSERT_EQ(fake->draws.size(), 2u);
    EXPECT_EQ(fake->draws[0].pixelShader, fake->IdOf(FilterProgram(FILTER_SHADER_INVERT)));
    EXPECT_EQ(fake->draws[0].target, fake->IdOf(RenderTargetOf(WorkGraph(64, 32, 1))));
    EXPECT_EQ(fake->draws[1].target, fake->IdOf(RenderTargetOf(g)));
    // Into another graph the filter draws there, and nothing is copied.
    const int other = Target(64, 32);
    fake->draws.clear();
    ASSERT_EQ(ApplyGraphFilterToGraph(g, other, 6), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].target, fake->IdOf(RenderTargetOf(other)));
}

// A multisampled graph is drawn into one texture and read through another, which gets the picture
// by ResolveSubresource. A resolve before the last draw would leave that draw out of what is read,
// hence the check of the order.
TEST_F(D3D11FilterTest, AMultisampledDestinationIsResolvedAfterItsLastDraw) {
    GRAPH_CREATE_PARAM &create = g_GraphicsState.createSettings;
    create.multisampleCount = 4;
    const int msaa = Target(64, 32);
    create.multisampleCount = 0;
    TILE_OBJECTS_D3D11 t = TileObjects(*GraphDrawEntries(GetGraphRecord(msaa, 0))[0].tile);
    ASSERT_NE(t.Multisample(), nullptr);
    const int source = Target(64, 32);
    // Into it from another graph (one pass) and in place (through a work graph, copied back).
    const std::function<int()> calls[] = {[&] { return ApplyGraphFilterToGraph(source, msaa, 6); },
                                          [&] { return ApplyGraphFilter(msaa, 6); }};
    for (const auto &call : calls) {
        fake->ClearCalls();
        fake->draws.clear();
        ASSERT_EQ(call(), 0);
        ASSERT_FALSE(fake->draws.empty());
        EXPECT_EQ(fake->draws.back().target, fake->IdOf(RenderTargetOf(msaa)));
        // The multisample texture resolved into the texture after the last draw.
        const std::vector<D3D11Fake::Call> &all = fake->Calls();
        // Both start at 0 and the comparison is strict, so a run without a matching resolve fails
        // as well. Argument 0 of ResolveSubresource is the texture written, argument 2 the
        // multisampled one read; resolves of other textures are passed over.
        size_t lastDraw = 0, resolve = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].name == "Draw") lastDraw = i;
            if (all[i].name == "ResolveSubresource" && all[i].args[0] == fake->IdOf(t.Texture()) &&
                all[i].args[2] == fake->IdOf(t.Multisample()))
                resolve = i;
        }
        EXPECT_GT(resolve, lastDraw);
    }
}

// The platform functions are called directly, so the parameters in the table are theirs and not
// those of ApplyGraphFilter. A case must make one draw, bind the source's view first and leave the
// listed registers in the block. An offset on the program, as in FILTER_SHADER_INVERT + 1, is the
// variant picked by the call's flags.
TEST_F(D3D11FilterTest, EachColourFilterDrawsItsProgramWithItsRegisters) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    const int map = Plain(100, 4);
    const float fill[4] = {0.25f, 0.5f, 0.75f, 1.0f}, low[4] = {0, 0, 0, 1}, high[4] = {1, 1, 1, 0.5f};
    const float scale[4] = {2, 2, 2, 1}, subtract[4] = {0.5f, 0.5f, 0.5f, 0};
    using Call = std::function<int(GRAPH_FILTER_INFO *)>;
    struct Case {
        const char *what;
        int code;
        Call call;
        int program;
        // How many rows of registers are compared; the rows after them are not looked at.
        int registerCount;
        float registers[3][4];
    };
    // The BT.601 luma weights of red, green and blue, expected as a register by the filters that
    // work on brightness.
    const float y0 = 0.299f, y1 = 0.587f, y2 = 0.114f;
    // The level filter's curve graph is the front end's: a level call makes it.
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 7, 0, 255, 100, 0, 255), 0);
    // Mono with 0.5 and 0.25 gives green 0.17207 - 0.178535, about -0.0065. Brightness 51 to 204
    // becomes 51 / 255 = 0.2 and 255 / 153. The level limits are cut to whole bytes: 0.25 * 255 =
    // 63.75 gives 63, 0.9 * 255 = 229.5 gives 229. Equal limits would divide by 0, so 1.0e30
    // stands in for 1 / span. In the replacement colour 0x80FF0033 the top byte is alpha, so the
    // register reads 1, 0, 0.2 and 128 / 255.
    const Case cases[] = {
        {"mono adds the Cb term to green",
         0,
         [](GRAPH_FILTER_INFO *i) { return ApplyMonoFilter_Platform(i, 0.5f, 0.25f); },
         FILTER_SHADER_MONO,
         2,
         {{y0, y1, y2, 0}, {1.402f * 0.25f, 0.34414f * 0.5f - 0.71414f * 0.25f, 1.772f * 0.5f, 0}}},
        {"bright clip compare 2: less",
         3,
         [](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 2, 0.5f, 0, nullptr, 0); },
         FILTER_SHADER_BRIGHT_CLIP,
         2,
         {{0.5f, 0.5f, 0.5f, 0.5f}, {y0, y1, y2, 0}}},
        {"bright clip compare 7: less too",
         3,
         [](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 7, 0.25f, 0, nullptr, 1); },
         FILTER_SHADER_BRIGHT_CLIP + 1,
         2,
         {{0.25f, 0.25f, 0.25f, 0.25f}, {y0, y1, y2, 0}}},
        {"bright clip compare 5 with fill: greater, fill colour in c2",
         3,
         [&](GRAPH_FILTER_INFO *i) { return ApplyBrightClipFilter_Platform(i, 5, 1.0f, 1, fill, 0); },
         FILTER_SHADER_BRIGHT_CLIP + 6,
         3,
         {{1, 1, 1, 1}, {y0, y1, y2, 0}, {0.25f, 0.5f, 0.75f, 1.0f}}},
        {"brightness scale",
         4,
         [](GRAPH_FILTER_INFO *i) { return ApplyBrightnessScaleFilter_Platform(i, 51, 204, 1); },
         FILTER_SHADER_BRIGHTNESS_SCALE + 1,
         1,
         {{0.2f, 255.0f / 153.0f, 0, 0}}},
        {"hsb saturation 0.2 becomes 1.0",
         5,
         [](GRAPH_FILTER_INFO *i) { return ApplyHsbFilter_Platform(i, 0, 1.5f, 0.2f, 0.1f, 0); },
         FILTER_SHADER_HSB,
         3,
         {{1.5f, 1.0f, 0.1f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}}},
        {"hsb saturation -0.5 stays, hue locked",
         5,
         [](GRAPH_FILTER_INFO *i) { return ApplyHsbFilter_Platform(i, 1, 4.0f, -0.5f, -0.25f, 1); },
         FILTER_SHADER_HSB + 3,
         3,
         {{4.0f, -0.5f, -0.25f, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}}},
        {"invert",
         6,
         [](GRAPH_FILTER_INFO *i) { return ApplyInvertFilter_Platform(i, 1); },
         FILTER_SHADER_INVERT + 1,
         0,
         {}},
        // The software's bytes: in 63 to 191 (a span of 128), out 25 to 229 (a range of 204).
        {"level",
         7,
         [](GRAPH_FILTER_INFO *i) { return ApplyLevelFilter_Platform(i, 0.25f, 0.75f, 1.0f, 0.1f, 0.9f, 0); },
         FILTER_SHADER_LEVEL,
         3,
         {{65280.0f, 256.0f * 63 - 0.5f, 1.0f / 128, 255.0f},
          {255.0f * 204 / 256, 25 + 1.0f / 512, 1.0f / 256, 1.0f / 512},
          {1.0f / 255, 0, 0, 0}}},
        {"level with equal limits: a step, never infinity",
         7,
         [](GRAPH_FILTER_INFO *i) { return ApplyLevelFilter_Platform(i, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0); },
         FILTER_SHADER_LEVEL,
         3,
         {{65280.0f, 256.0f * 127 - 0.5f, 1.0e30f, 255.0f},
          {255.0f * 255 / 256, 1.0f / 512, 1.0f / 256, 1.0f / 512},
          {1.0f / 255, 0, 0, 0}}},
        {"two colour",
         8,
         [&](GRAPH_FILTER_INFO *i) { return ApplyTwoColorFilter_Platform(i, 255.0f, low, high, 0); },
         FILTER_SHADER_TWO_COLOR,
         3,
         {{y0, y1, y2, 1.0f}, {0, 0, 0, 1}, {1, 1, 1, 0.5f}}},
        {"gradient map reversed",
         9,
         [&](GRAPH_FILTER_INFO *i) { return ApplyGradientMapFilter_Platform(i, map, 1, 1); },
         FILTER_SHADER_GRADIENT_MAP + 3,
         1,
         {{y0, y1, y2, 0}}},
        {"replacement",
         10,
         [](GRAPH_FILTER_INFO *i) { return ApplyReplacementFilter_Platform(i, 0x80FF0033u, 0xFF000000u, 0); },
         FILTER_SHADER_REPLACEMENT,
         2,
         {{1.0f, 0.0f, 0.2f, 128.0f / 255.0f}, {0, 0, 0, 1}}},
        {"to premultiplied alpha",
         11,
         [](GRAPH_FILTER_INFO *i) { return ApplyPremultipliedAlphaFilter_Platform(i); },
         FILTER_SHADER_PREMULTIPLY,
         0,
         {}},
        {"from premultiplied alpha",
         12,
         [](GRAPH_FILTER_INFO *i) { return ApplyInterpolatedAlphaFilter_Platform(i); },
         FILTER_SHADER_UNPREMULTIPLY,
         0,
         {}},
        {"float colour scale",
         20,
         [&](GRAPH_FILTER_INFO *i) { return ApplyFloatColorScaleFilter_Platform(i, scale, subtract); },
         FILTER_SHADER_FLOAT_COLOR_SCALE,
         2,
         {{2, 2, 2, 1}, {0.5f, 0.5f, 0.5f, 0}}},
        {"y graph alone, alpha from the right half",
         15,
         [](GRAPH_FILTER_INFO *i) { return ApplyYuvToRgbFilter_Platform(i, -1); },
         FILTER_SHADER_YUV + 2,
         1,
         {{0, 0, 0.5f, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // 48 bytes are three registers, the most a case compares. Without this, a filter that
        // writes nothing could pass on what the case before it left.
        std::memset(g_D3D11Blocks.filter->data, 0, 48);
        fake->draws.clear();
        GRAPH_FILTER_INFO info = Info(c.code, source, destination, 0, 0, 16, 16, 0, 0);
        ASSERT_EQ(c.call(&info), 0);
        ASSERT_EQ(fake->draws.size(), 1u);
        ASSERT_NE(FilterProgram(c.program), nullptr);
        EXPECT_EQ(fake->draws[0].pixelShader, fake->IdOf(FilterProgram(c.program)));
        EXPECT_EQ(fake->draws[0].views[0],
                  fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(source, 0))[0].tile).View()));
        for (int r = 0; r < c.registerCount; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(FilterRegisters()[4 * r + k], c.registers[r][k]) << r << "." << k;
    }
}

TEST_F(D3D11FilterTest, ExtraTexturesAreTheCurveTheMapAndTheUvGraph) {
    const int source = Plain(16, 16), destination = Target(16, 16), map = Plain(100, 4), uv = Plain(8, 8);
    GRAPH_FILTER_INFO info = Info(9, source, destination, 0, 0, 16, 16, 0, 0);
    ASSERT_EQ(ApplyGradientMapFilter_Platform(&info, map, 0, 0), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].views[1],
              fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(map, 0))[0].tile).View()));
    // The UV graph's scale against the Y graph's, from their sizes and texture sizes.
    fake->draws.clear();
    info = Info(14, source, destination, 0, 0, 16, 16, 0, 0);
    ASSERT_EQ(ApplyYuvToRgbFilter_Platform(&info, uv), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].views[1],
              fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(uv, 0))[0].tile).View()));
    int yw, yh, ytw, yth, uw, uh, utw, uth;
    GetGraphDimensions(source, &yw, &yh);
    GetGraphTextureSize(source, &ytw, &yth);
    GetGraphDimensions(uv, &uw, &uh);
    GetGraphTextureSize(uv, &utw, &uth);
    // A graph can be smaller than its texture, so yu and uu are the shares of the texture width in
    // use. The register gets their ratio, which carries a Y coordinate over to the UV texture, and
    // half of each share, the middle of the image. With both textures filled these are 1, 0.5 and
    // 0.5.
    const float yu = float(yw) / ytw, uu = float(uw) / utw;
    EXPECT_FLOAT_EQ(FilterRegisters()[0], uu / yu);
    EXPECT_FLOAT_EQ(FilterRegisters()[2], yu * 0.5f);
    EXPECT_FLOAT_EQ(FilterRegisters()[3], uu * 0.5f);
    // The level filter reads the front end's curve graph at its texels' centres, nearest.
    fake->draws.clear();
    ASSERT_EQ(ApplyGraphFilterToGraph(source, destination, 7, 0, 255, 100, 0, 255), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    const int curve = GetLevelFilterCurveGraph();
    ASSERT_GE(curve, 0);
    EXPECT_EQ(fake->draws[0].views[1],
              fake->IdOf(TileObjects(*GraphDrawEntries(GetGraphRecord(curve, 0))[0].tile).View()));
    EXPECT_EQ(fake->draws[0].sampler, fake->IdOf(g_D3D11Stretch.pointSampler));
}

TEST_F(D3D11FilterTest, TheQuadShrinksByTheScaleAndABlendGraphIsReadAtItsPiece) {
    const int source = Plain(16, 16), destination = Target(64, 64);
    SHADER_RECORD *s = nullptr;
    GRAPH_FILTER_INFO info = Info(6, source, destination, 0, 0, 10, 10, 4, 8);
    // Called for its side effect: it loads the program into the cache, so that
    // DrawFilterQuad_D3D11 can be given its handle below, with a scale the filter itself does not
    // use.
    ASSERT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    s = GetShaderRecord(g_FilterShaderCache[FILTER_SHADER_INVERT], 0);
    ASSERT_NE(s, nullptr);
    // Scale 4 on 10 pixels: a quad 2 pixels wide reading all 10 source pixels.
    fake->draws.clear();
    // The quad's size is a whole-number division, 10 / 4 = 2, so it covers x 4 to 6 and y 8 to 10,
    // while the source coordinates still end at 10.
    ASSERT_EQ(DrawFilterQuad_D3D11(g_FilterShaderCache[FILTER_SHADER_INVERT], &info, 0, 4, -1, 0, nullptr, -1, 0), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    Corner tl = CornerOf(fake->draws[0], 0, 64, 64), br = CornerOf(fake->draws[0], 3, 64, 64);
    EXPECT_FLOAT_EQ(tl.x, 4.0f);
    EXPECT_FLOAT_EQ(br.x, 6.0f);
    EXPECT_FLOAT_EQ(tl.y, 8.0f);
    EXPECT_FLOAT_EQ(br.y, 10.0f);
    EXPECT_FLOAT_EQ(br.u, 10.0f / float(tw));
    // A blend graph cut out of a larger image at (32, 16) is read at (32 + bx, 16 + by).
    const int big = Plain(128, 64);
    const int blend = Keep(CreateSubGraph(32, 16, 32, 32, big));
    // tw and th now belong to the big image, because the cut graph is read in its texture: 32 + 2
    // = 34 and 16 + 3 = 19 at the first corner. The last is 34 + 10 = 44, one blend pixel for each
    // pixel of the quad.
    GetGraphTextureSize(big, &tw, &th);
    info.blendFlag = 1;
    info.blendGraph = blend;
    info.blendRectFlag = 1;
    info.blendX = 2, info.blendY = 3;
    fake->draws.clear();
    ASSERT_EQ(DrawFilterQuad_D3D11(g_FilterShaderCache[FILTER_SHADER_INVERT], &info, 0, 1, -1, 0, nullptr, -1, 0), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    tl = CornerOf(fake->draws[0], 0, 64, 64);
    br = CornerOf(fake->draws[0], 3, 64, 64);
    EXPECT_FLOAT_EQ(tl.u1, 34.0f / float(tw));
    EXPECT_FLOAT_EQ(tl.v1, 19.0f / float(th));
    EXPECT_FLOAT_EQ(br.u1, 44.0f / float(tw));
    // Into the screen: the sub back buffer when there is one, else the back buffer.
    fake->draws.clear();
    info = Info(6, source, SCREEN_BACK, 0, 0, 10, 10, 0, 0);
    ASSERT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    EXPECT_EQ(fake->draws[0].target,
              fake->IdOf(g_D3D11SubBackBuffer.texture ? static_cast<void *>(g_D3D11SubBackBuffer.target)
                                                      : static_cast<void *>(Main().backBufferTarget)));
}

TEST_F(D3D11FilterTest, AMissingProgramFailsTheFilterAndIsTriedAgain) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    // Programs come from the loaded packs, so changing the set takes three steps in this order:
    // release, install, load. The list given to Install names the programs to leave out; a filter
    // program's number in the archive is 100 plus its index.
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install({{SHADER_PACK_D3D11_FILTER_ARCHIVE, 100 + FILTER_SHADER_INVERT}});
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    GRAPH_FILTER_INFO info = Info(6, source, destination, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), -1);
    EXPECT_TRUE(log.Contains("フィルター用シェーダーの作成に失敗しました Invert.pso"));
    // The failed load leaves the entry at -1, the same as before a first use, which lets a later
    // call try again.
    EXPECT_EQ(g_FilterShaderCache[FILTER_SHADER_INVERT], -1);
    EXPECT_TRUE(fake->draws.empty());
    // The front end's call fails with it.
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 6), -1);
    // With the program back, the next call loads it; deleting every shader handle (a device reset)
    // empties the entry and the call after loads it again.
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install();
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    const int first = g_FilterShaderCache[FILTER_SHADER_INVERT];
    EXPECT_GE(first, 0);
    // Deleting the handles also sets the cache entry to -1. If it kept the old number, the next
    // filter would draw with a handle that no longer exists or that has been given out anew.
    DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
    EXPECT_EQ(g_FilterShaderCache[FILTER_SHADER_INVERT], -1);
    EXPECT_EQ(ApplyInvertFilter_Platform(&info, 0), 0);
    EXPECT_GE(g_FilterShaderCache[FILTER_SHADER_INVERT], 0);
}

TEST_F(D3D11FilterTest, AFailedPassDrawFailsTheCallAndDrawsNothing) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    // A gradient map whose map graph is gone.
    const int map = Plain(4, 1);
    // The number is still passed below, so the filter has to find that the map has no graph before
    // it draws.
    ReleaseHandle(map);
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 9, map, 0), -1);
    EXPECT_TRUE(fake->draws.empty());
    // A code the installed table does not draw takes the software road.
    GRAPH_FILTER_BACKEND_FUNCS without = *GetGraphFilterFuncs_D3D11();
    // without is a copy, so the back end's own table is not changed. The null entry takes code 19
    // off the GPU while code 6 stays on it. The full table is installed again before the last
    // check, since the installed one is not part of the fixture and would outlast the test.
    without.ApplySsaoFilter = nullptr;
    ASSERT_EQ(InstallGraphFilterBackend(GRAPHICS_API_D3D11, &without), 0);
    GRAPH_FILTER_INFO info = Info(19, source, destination, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 0);
    info.code = 6;
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
    ASSERT_EQ(InstallGraphFilterBackend(GRAPHICS_API_D3D11, GetGraphFilterFuncs_D3D11()), 0);
    info.code = 19;
    EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
}

TEST_F(D3D11FilterTest, TheBlurBlursAcrossThenDownAndRepeatsTheSourcesLastRowBelow) {
    struct Case {
        const char *what;
        int pixelWidth, program, w, h; // the graph blurred in place
        bool edgeRows;                 // rows between the graph's bottom and the work graph's
    };
    // A 100 x 100 graph gets 128 x 128 work graphs, so rows 100 to 127 lie below the blurred area;
    // 64 x 64 fills its work graph and has no such rows.
    const Case cases[] = {
        {"width 8, 100 x 100 in place: rows 100..127 from the source's row 99", 8, FILTER_SHADER_GAUSS, 100, 100, true},
        {"width 16", 16, FILTER_SHADER_GAUSS + 1, 100, 100, true},
        {"width 32", 32, FILTER_SHADER_GAUSS + 2, 100, 100, true},
        {"the rectangle ends at the texture's bottom: no edge rows", 8, FILTER_SHADER_GAUSS, 64, 64, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int g = Target(c.w, c.h);
        fake->draws.clear();
        ASSERT_EQ(ApplyGraphFilter(g, 1, c.pixelWidth, 300), 0);
        // Looked up after the filter ran, these are the graphs it used: across from g into slot 0,
        // then down from slot 0 into slot 1. The copy back into g draws with another program and
        // is not among the passes.
        const int slot0 = WorkGraph(c.w, c.h, 0), slot1 = WorkGraph(c.w, c.h, 1);
        int tw, th;
        GetGraphTextureSize(slot0, &tw, &th);
        const std::vector<D3D11Fake::Drawn> passes = DrawsOf(c.program);
        ASSERT_EQ(passes.size(), 2u);
        EXPECT_EQ(passes[0].views[0], ViewOf(g));
        EXPECT_EQ(passes[0].target, fake->IdOf(RenderTargetOf(slot0)));
        EXPECT_EQ(passes[0].sampler, fake->IdOf(g_D3D11Stretch.linearSampler));
        EXPECT_EQ(passes[1].views[0], ViewOf(slot0));
        EXPECT_EQ(passes[1].target, fake->IdOf(RenderTargetOf(slot1)));
        // The vertical pass's registers: the sixteen weights, then pairs (0, k / th).
        float weights[16];
        // The block holds what the second pass wrote; the strength 300 passed above arrives as
        // 3.0. Tap 1 lies 1.5 texels away and tap 2 lies 3.5, halfway between two texel centres,
        // so the linear sampler averages two texels in one read. In a texture 128 high, tap 1 is
        // at 1.5 / 128.
        BuildGaussWeights(3.0f, c.pixelWidth, weights);
        for (int j = 0; j < 16; ++j) {
            EXPECT_FLOAT_EQ(FilterRegisters()[j], weights[j]) << j;
            EXPECT_FLOAT_EQ(FilterRegisters()[16 + 2 * j], 0.0f) << j;
            EXPECT_FLOAT_EQ(FilterRegisters()[17 + 2 * j], j == 0 ? 0.0f : (2.0f * j - 0.5f) / float(th)) << j;
        }
        // Between the passes: the last row of the unblurred source rectangle stretched straight
        // over the rows below the blurred area of slot 0.
        size_t first = 0;
        while (first < fake->draws.size() && fake->draws[first].pixelShader != passes[0].pixelShader) ++first;
        // Both passes use one program, so they are found by walking the log from the front; what
        // lies between the two indices was drawn between the passes.
        size_t second = first + 1;
        while (second < fake->draws.size() && fake->draws[second].pixelShader != passes[1].pixelShader) ++second;
        const size_t between = second - first - 1;
        if (!c.edgeRows) {
            EXPECT_EQ(between, 0u);
            continue;
        }
        ASSERT_EQ(between, 1u);
        // The vertical pass also reads below row 99. Without this draw it would take in whatever
        // slot 0 held there. Row 99, from v 99 / sh to 100 / sh, is stretched from y 100 down to
        // 128; nearest sampling keeps the neighbouring rows out of it.
        const D3D11Fake::Drawn &spread = fake->draws[first + 1];
        int sw, sh;
        GetGraphTextureSize(g, &sw, &sh);
        EXPECT_EQ(spread.views[0], ViewOf(g));
        EXPECT_EQ(spread.target, fake->IdOf(RenderTargetOf(slot0)));
        EXPECT_EQ(spread.sampler, fake->IdOf(g_D3D11Stretch.pointSampler));
        const Corner top = CornerOf(spread, 0, float(tw), float(th));
        const Corner bottom = CornerOf(spread, 3, float(tw), float(th));
        EXPECT_FLOAT_EQ(top.u, 0.0f);
        EXPECT_FLOAT_EQ(top.v, float(c.h - 1) / float(sh));
        EXPECT_FLOAT_EQ(bottom.u, float(c.w) / float(sw));
        EXPECT_FLOAT_EQ(bottom.v, float(c.h) / float(sh));
        EXPECT_FLOAT_EQ(top.y, float(c.h));
        EXPECT_FLOAT_EQ(bottom.y, float(th));
        EXPECT_FLOAT_EQ(bottom.x, float(c.w));
    }
    // The horizontal pass's offsets are (k / tw, 0).
    const int g = Target(64, 64), other = Target(64, 64);
    // The platform function is called alone with pass 0 of 2, so the block keeps the pass across.
    // Floats 18 and 19 are the pair of tap 1: 1.5 / tw across and 0 down.
    GRAPH_FILTER_INFO info = Info(1, g, other, 0, 0, 64, 64, 0, 0);
    info.passCount = 2;
    float weights[16];
    BuildGaussWeights(1.0f, 8, weights);
    ASSERT_EQ(ApplyGaussFilter_Platform(&info, 8, 1.0f, weights), 0);
    int tw, th;
    GetGraphTextureSize(g, &tw, &th);
    EXPECT_FLOAT_EQ(FilterRegisters()[18], 1.5f / float(tw));
    EXPECT_FLOAT_EQ(FilterRegisters()[19], 0.0f);
    // Neither a graph nor a shadow map: refused.
    info.source = -5;
    EXPECT_EQ(ApplyGaussFilter_Platform(&info, 8, 1.0f, weights), -1);
}

TEST_F(D3D11FilterTest, TheDownScaleWritesTheReducedRectangleFromItsTaps) {
    const int source = Plain(16, 16), destination = Target(64, 64);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    struct Case {
        int factor, program, taps, quad;
        float first[2]; // the first tap's offset in texels
    };
    // A linear read on the corner shared by four texels averages 2 x 2 of them. One tap at 0 thus
    // does for factor 2, four taps from -1 to 1 cover 4 x 4, and sixteen from -3 to 3 cover 8 x 8.
    // The quad's side is 10 / factor in whole numbers: 5, 2 and 1.
    const Case cases[] = {{2, FILTER_SHADER_DOWN_SCALE, 1, 5, {0, 0}},
                          {4, FILTER_SHADER_DOWN_SCALE + 1, 4, 2, {-1, -1}},
                          {8, FILTER_SHADER_DOWN_SCALE + 2, 16, 1, {-3, -3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        fake->draws.clear();
        // Filled with 0x7F and not with zeros, because factor 2 expects offsets of 0 and a filter
        // that wrote nothing would pass. 256 bytes are 64 floats; sixteen taps take 32.
        std::memset(g_D3D11Blocks.filter->data, 0x7F, 256);
        GRAPH_FILTER_INFO info = Info(2, source, destination, 0, 0, 10, 10, 4, 8);
        info.downScaleDivisor = c.factor;
        ASSERT_EQ(ApplyDownScaleFilter_Platform(&info, c.factor), 0);
        ASSERT_EQ(DrawsOf(c.program).size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws.back();
        // 10 / factor pixels wide, reading all ten source pixels.
        const Corner tl = CornerOf(d, 0, 64, 64), br = CornerOf(d, 3, 64, 64);
        EXPECT_FLOAT_EQ(br.x - tl.x, float(c.quad));
        EXPECT_FLOAT_EQ(br.y - tl.y, float(c.quad));
        EXPECT_FLOAT_EQ(br.u, 10.0f / float(tw));
        EXPECT_EQ(d.sampler, fake->IdOf(g_D3D11Stretch.linearSampler));
        // The offsets packed two per register; the last tap is the first mirrored.
        EXPECT_FLOAT_EQ(FilterRegisters()[0], c.first[0] / float(tw));
        EXPECT_FLOAT_EQ(FilterRegisters()[1], c.first[1] / float(th));
        // At two floats a tap, the last one is at 2 * taps - 2: floats 6 and 7 for four taps, 30
        // and 31 for sixteen. With a single tap the first is also the last, and -0 equals 0.
        EXPECT_FLOAT_EQ(FilterRegisters()[2 * c.taps - 2], -c.first[0] / float(tw));
        EXPECT_FLOAT_EQ(FilterRegisters()[2 * c.taps - 1], -c.first[1] / float(th));
    }
    // Through the front end: 10 / 4 in place is written as a 2 x 2 rectangle and copied back so.
    const int g = Target(10, 10);
    fake->draws.clear();
    // Code 2 with divisor 4. The last draw in the log is the copy back, and its corner shows that
    // it brings over the reduced 2 x 2, not 10 x 10.
    ASSERT_EQ(ApplyGraphFilter(g, 2, 4), 0);
    ASSERT_EQ(DrawsOf(FILTER_SHADER_DOWN_SCALE + 1).size(), 1u);
    EXPECT_EQ(fake->draws.back().target, fake->IdOf(RenderTargetOf(g)));
    GetGraphTextureSize(g, &tw, &th);
    const Corner br = CornerOf(fake->draws.back(), 3, float(tw), float(th));
    EXPECT_FLOAT_EQ(br.x, 2.0f);
    EXPECT_FLOAT_EQ(br.y, 2.0f);
    // Not a graph: refused.
    GRAPH_FILTER_INFO bad = Info(2, -5, destination, 0, 0, 10, 10, 0, 0);
    EXPECT_EQ(ApplyDownScaleFilter_Platform(&bad, 2), -1);
}

TEST_F(D3D11FilterTest, ResamplingMapsTheWholeTextureOntoTheRequestedSize) {
    const int source = Target(300, 200), destination = Target(512, 512);
    int tw, th;
    GetGraphTextureSize(source, &tw, &th);
    // The record carries the 300 x 200 source rectangle, while the size asked for, 320 x 240, goes
    // in as arguments and sets the quad. The two filters differ in program and in the layout of
    // their coordinate pairs.
    for (const bool lanczos : {false, true}) {
        SCOPED_TRACE(lanczos ? "Lanczos-3" : "bicubic");
        fake->draws.clear();
        GRAPH_FILTER_INFO info = Info(lanczos ? 18 : 17, source, destination, 0, 0, 300, 200, 0, 0);
        ASSERT_EQ(lanczos ? ApplyLanczos3Scale_Platform(&info, 320, 240) : ApplyBicubicScale_Platform(&info, 320, 240),
                  0);
        const int program = lanczos ? FILTER_SHADER_LANCZOS3 : FILTER_SHADER_BICUBIC;
        ASSERT_EQ(DrawsOf(program).size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws.back();
        // Corner8Of reads 72 bytes a vertex, so the stride is checked before it is used. With the
        // nearest sampler a pair fetches one texel unmixed.
        EXPECT_EQ(d.stride, 72u);
        EXPECT_EQ(d.sampler, fake->IdOf(g_D3D11Stretch.pointSampler));
        const Corner8 tl = Corner8Of(d, 0, 512, 512), br = Corner8Of(d, 3, 512, 512);
        EXPECT_FLOAT_EQ(tl.x, 0.0f);
        EXPECT_FLOAT_EQ(tl.y, 0.0f);
        EXPECT_FLOAT_EQ(br.x, 320.0f);
        EXPECT_FLOAT_EQ(br.y, 240.0f);
        // The whole texture is mapped, outside the 300 x 200 image too: the base pair at the
        // bottom right is (1 - 0.5 / tw, 1 - 0.5 / th) (bicubic pair 5, Lanczos-3 pair 2).
        const int base = lanczos ? 2 : 5;
        EXPECT_FLOAT_EQ(tl.uv[base][0], -0.5f / float(tw));
        EXPECT_FLOAT_EQ(tl.uv[base][1], -0.5f / float(th));
        EXPECT_FLOAT_EQ(br.uv[base][0], 1.0f - 0.5f / float(tw));
        EXPECT_FLOAT_EQ(br.uv[base][1], 1.0f - 0.5f / float(th));
        // For bicubic, pair 0 is one texel left of and above the base, -0.5 - 1 = -1.5 both ways.
        // For Lanczos-3 it is two texels above the base in the same column, -0.5 - 2 = -2.5.
        EXPECT_FLOAT_EQ(tl.uv[0][0], (lanczos ? -0.5f : -1.5f) / float(tw));
        EXPECT_FLOAT_EQ(tl.uv[0][1], (lanczos ? -2.5f : -1.5f) / float(th));
        EXPECT_FLOAT_EQ(FilterRegisters()[0], float(tw));
        EXPECT_FLOAT_EQ(FilterRegisters()[1], float(th));
        EXPECT_FLOAT_EQ(FilterRegisters()[2], (lanczos ? 1.0f : 2.0f) / float(tw));
    }
    // In place: through slot 1, and only the source rectangle's size is copied back.
    fake->draws.clear();
    // 300 x 200 and 320 x 240 both round up to 512 x 256, so the enlarged picture fits in the work
    // graph chosen by the source's size.
    ASSERT_EQ(ApplyGraphFilter(source, 17, 320, 240), 0);
    ASSERT_EQ(DrawsOf(FILTER_SHADER_BICUBIC).size(), 1u);
    EXPECT_EQ(DrawsOf(FILTER_SHADER_BICUBIC)[0].target, fake->IdOf(RenderTargetOf(WorkGraph(300, 200, 1))));
    const D3D11Fake::Drawn &copy = fake->draws.back();
    EXPECT_EQ(copy.target, fake->IdOf(RenderTargetOf(source)));
    const Corner br = CornerOf(copy, 3, float(tw), float(th));
    EXPECT_FLOAT_EQ(br.x, 300.0f);
    EXPECT_FLOAT_EQ(br.y, 200.0f);
}

// The resampling filters' front-end calls report what their pass did: a program that cannot be
// had fails the call (it used to report success without drawing).
TEST_F(D3D11FilterTest, AResamplingWhosePassFailsFailsTheCall) {
    const int source = Plain(16, 16), destination = Target(16, 16);
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install({{SHADER_PACK_D3D11_FILTER_ARCHIVE, 100 + FILTER_SHADER_BICUBIC},
                                         {SHADER_PACK_D3D11_FILTER_ARCHIVE, 100 + FILTER_SHADER_LANCZOS3}});
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    fake->draws.clear();
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 17, 8, 8), -1);
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 18, 8, 8), -1);
    EXPECT_TRUE(fake->draws.empty());
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install();
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    EXPECT_EQ(ApplyGraphFilterToGraph(source, destination, 18, 8, 8), 0);
}

TEST_F(D3D11FilterTest, EachBlendCodeDrawsItsProgramOverTheBlendGraph) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    for (int code = 0; code < GRAPH_BLEND_CODE_NUM; ++code) {
        SCOPED_TRACE(code);
        GRAPH_FILTER_INFO info = Info(code, source, destination, 0, 0, 16, 16, 0, 0);
        info.blendFlag = 1;
        info.blendGraph = blend;
        // The ratio differs from code to code, so the register check cannot pass on the value left
        // by the code before. Code 32 gives 0.5 in all four floats.
        info.blendRatio = float(code) / 64.0f;
        fake->draws.clear();
        // These two pick their programs by channel selectors and not as FILTER_SHADER_BLEND +
        // code; for 18 the null name below shows that there is no such program.
        if (code == 1 || code == 18) continue; // the channel mix (below)
        EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
        ASSERT_EQ(ApplyBlendFilter_Platform(&info, 0), 0);
        ASSERT_EQ(DrawsOf(FILTER_SHADER_BLEND + code).size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws.back();
        EXPECT_EQ(d.views[0], ViewOf(source));
        EXPECT_EQ(d.views[1], ViewOf(blend));
        EXPECT_EQ(d.sampler, fake->IdOf(g_D3D11Stretch.linearSampler));
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(FilterRegisters()[k], float(code) / 64.0f);
    }
    EXPECT_STREQ(GetFilterShaderName(GRAPHICS_API_D3D11, FILTER_SHADER_BLEND + 3), "BasBF_Difference.pso");
    EXPECT_STREQ(GetFilterShaderName(GRAPHICS_API_D3D9, FILTER_SHADER_BLEND + 33), "BasBF_Multiple_AOnly_PMA.pso");
    EXPECT_EQ(GetFilterShaderName(GRAPHICS_API_D3D11, FILTER_SHADER_BLEND + 18), nullptr);
    // A blend graph that is gone fails the draw and the call.
    const int gone = Plain(4, 4);
    ReleaseHandle(gone);
    GRAPH_FILTER_INFO info = Info(0, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = gone;
    fake->draws.clear();
    EXPECT_EQ(ApplyBlendFilter_Platform(&info, 0), -1);
    EXPECT_TRUE(fake->draws.empty());
}

TEST_F(D3D11FilterTest, TheChannelMixPicksItsProgramBySelectors) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    // Turns a file name into the tag its creation is recorded with: the archive numbers these
    // programs from 200 in the order of ChannelMixProgramNames. A name not in the list gives -1.
    auto named = [](const char *name) {
        const std::vector<std::string> names = d3d11test::ChannelMixProgramNames();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return d3d11test::ProgramTag(SHADER_PACK_D3D11_FILTER_ARCHIVE, 200 + int(i));
        return int64_t(-1);
    };
    auto precompiled = [](int index) { return d3d11test::ProgramTag(SHADER_PACK_D3D11_FILTER_CODE, index); };
    struct Case {
        const char *what;
        // Where the result's red, green, blue and alpha come from: 0 to 3 are the source's
        // channels in that order, 4 to 7 the blend graph's, and 8 and up inverted ones.
        int selectors[4], pma;
        int64_t program; // the tag of the program drawn
        bool swapped;    // the blend graph is read as the source
        // The selectors plus 0.5, taken after the swap if there is one. The swap exchanges 0..3
        // with 4..7, so {4, 5, 6, 3} becomes 0, 1, 2, 7.
        float registers[4];
    };
    // A precompiled program's index reads the selectors as base-4 digits with red highest, doubles
    // that and adds the premultiplied flag: {2, 1, 0, 3} is ((2 * 4 + 1) * 4 + 0) * 4 + 3 = 147,
    // so 294. {4, 5, 6, 7} is swapped to {0, 1, 2, 3}, which is 27, so 55 with the flag. The swap
    // lets one program serve both directions.
    const Case cases[] = {
        {"colour of the source, alpha of the blend graph", {0, 1, 2, 7}, 0, named("RGBAMix_SRSGSBBA.pso"), false,
         {0.5f, 1.5f, 2.5f, 7.5f}},
        {"the same, premultiplied", {0, 1, 2, 7}, 1, named("RGBAMix_SRSGSBBA_PMA.pso"), false,
         {0.5f, 1.5f, 2.5f, 7.5f}},
        {"colour of the blend graph: swapped", {4, 5, 6, 3}, 0, named("RGBAMix_SRSGSBBA.pso"), true,
         {0.5f, 1.5f, 2.5f, 7.5f}},
        {"grey of green", {1, 1, 1, 4}, 0, named("RGBAMix_SGSGSGBR.pso"), false, {1.5f, 1.5f, 1.5f, 4.5f}},
        {"grey of the blend graph's green: swapped", {5, 5, 5, 0}, 0, named("RGBAMix_SGSGSGBR.pso"), true,
         {1.5f, 1.5f, 1.5f, 4.5f}},
        {"four source channels: precompiled", {2, 1, 0, 3}, 0, precompiled(2 * (3 + 4 * (0 + 4 * (1 + 4 * 2)))),
         false, {2.5f, 1.5f, 0.5f, 3.5f}},
        {"four blend channels: precompiled, swapped", {4, 5, 6, 7}, 1, precompiled(1 + 2 * (3 + 4 * (2 + 4 * (1)))),
         true, {0.5f, 1.5f, 2.5f, 3.5f}},
        {"no named form: general", {0, 5, 2, 3}, 0, named("RGBAMix_Base.pso"), false, {0.5f, 5.5f, 2.5f, 3.5f}},
        {"inverted channels: general", {8, 9, 10, 3}, 1, named("RGBAMix_Base_PMA.pso"), false,
         {8.5f, 9.5f, 10.5f, 3.5f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GRAPH_FILTER_INFO info = Info(c.pma ? 18 : 1, source, destination, 0, 0, 16, 16, 0, 0);
        info.blendFlag = 1;
        info.blendGraph = blend;
        // Every shader handle gone: the case's program is made afresh.
        DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
        // Cleared after the deletion, so the log holds this case's creations. Exactly one
        // CreatePixelShader must follow, with the program's tag as its second argument; no other
        // candidate may be loaded on the way.
        fake->ClearCalls();
        fake->draws.clear();
        EXPECT_EQ(IsGraphFilterOnGpu(&info), 1);
        ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, c.selectors[0], c.selectors[1], c.selectors[2], c.selectors[3],
                                                c.pma),
                  0);
        ASSERT_EQ(fake->draws.size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws[0];
        const std::vector<D3D11Fake::Call> made = fake->CallsOf("CreatePixelShader");
        ASSERT_EQ(made.size(), 1u);
        ASSERT_GE(made[0].args.size(), 2u);
        EXPECT_EQ(made[0].args[1], c.program);
        // The swap exchanges the two views but must stay inside the call: the record still names
        // its graphs as the caller filled them in.
        EXPECT_EQ(d.views[0], ViewOf(c.swapped ? blend : source));
        EXPECT_EQ(d.views[1], ViewOf(c.swapped ? source : blend));
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(FilterRegisters()[k], c.registers[k]) << k;
        // The record keeps its graphs.
        EXPECT_EQ(info.source, source);
        EXPECT_EQ(info.blendGraph, blend);
    }
    // Selectors outside 0..15 are refused before anything is drawn.
    GRAPH_FILTER_INFO info = Info(1, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = blend;
    fake->draws.clear();
    EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 1, 16, 3, 0), -1);
    EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, -1, 1, 2, 3, 0), -1);
    EXPECT_TRUE(fake->draws.empty());
}

// Swapped or not, the channel mix reads the source's rectangle and the blend graph where the blend
// reads it (its whole piece, or its blend position): a blend graph smaller than the rectangle's
// corner is not read at the source's coordinates.
TEST_F(D3D11FilterTest, ASwappedChannelMixReadsEachGraphWhereItWouldUnswapped) {
    // The source is read from (7, 7) to (15, 15), which lies outside the 4 x 4 blend graph. If a
    // swapped mix used one rectangle for both textures, the blend graph would be read past its
    // end.
    const int source = Plain(16, 16), blend = Plain(4, 4), destination = Target(64, 64);
    int sw, sh, bw, bh, dw, dh;
    GetGraphTextureSize(source, &sw, &sh);
    GetGraphTextureSize(blend, &bw, &bh);
    GetGraphTextureSize(destination, &dw, &dh);
    struct Case {
        const char *what;
        int selectors[4];
        bool swapped, blendPosition;
        float blendFirst[2], blendLast[2]; // the blend graph's texels at the quad's corners
    };
    // Without a blend position the whole 4 x 4 piece is stretched over the 8 x 8 quad. With
    // position (1, 2) it is read pixel for pixel from there, to 1 + 8 = 9 and 2 + 8 = 10, even
    // though that runs past the graph's edge.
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
        // Set in all cases but counted only with blendRectFlag at 1; the rows expecting 0 to 4
        // show that it is ignored otherwise.
        info.blendX = 1, info.blendY = 2;
        fake->draws.clear();
        ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, c.selectors[0], c.selectors[1], c.selectors[2], c.selectors[3],
                                                0),
                  0);
        ASSERT_EQ(fake->draws.size(), 1u);
        // The pair u, v belongs to the texture in slot 0, and u1, v1 to the one in slot 1. A swap
        // puts the source in slot 1, so its coordinates are then taken from u1 and v1 and the
        // blend graph's from u and v.
        const D3D11Fake::Drawn &d = fake->draws[0];
        const Corner first = CornerOf(d, 0, float(dw), float(dh)), last = CornerOf(d, 3, float(dw), float(dh));
        // The source's coordinates and the blend graph's, in the pairs of their slots.
        const float su[2] = {c.swapped ? first.u1 : first.u, c.swapped ? last.u1 : last.u};
        const float sv[2] = {c.swapped ? first.v1 : first.v, c.swapped ? last.v1 : last.v};
        const float bu[2] = {c.swapped ? first.u : first.u1, c.swapped ? last.u : last.u1};
        const float bv[2] = {c.swapped ? first.v : first.v1, c.swapped ? last.v : last.v1};
        EXPECT_FLOAT_EQ(su[0], 7.0f / float(sw));
        EXPECT_FLOAT_EQ(sv[0], 7.0f / float(sh));
        EXPECT_FLOAT_EQ(su[1], 15.0f / float(sw));
        EXPECT_FLOAT_EQ(sv[1], 15.0f / float(sh));
        EXPECT_FLOAT_EQ(bu[0], c.blendFirst[0] / float(bw));
        EXPECT_FLOAT_EQ(bv[0], c.blendFirst[1] / float(bh));
        EXPECT_FLOAT_EQ(bu[1], c.blendLast[0] / float(bw));
        EXPECT_FLOAT_EQ(bv[1], c.blendLast[1] / float(bh));
        EXPECT_EQ(d.views[0], ViewOf(c.swapped ? blend : source));
        EXPECT_EQ(d.views[1], ViewOf(c.swapped ? source : blend));
    }
}

TEST_F(D3D11FilterTest, AChannelMixWithoutItsPrecompiledProgramTakesTheGeneralOne) {
    const int source = Plain(16, 16), blend = Plain(16, 16), destination = Target(16, 16);
    const int index = 2 * (3 + 4 * (2 + 4 * (1 + 4 * 0))); // (0, 1, 2, 3)
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install({{SHADER_PACK_D3D11_FILTER_CODE, index}});
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    GRAPH_FILTER_INFO info = Info(1, source, destination, 0, 0, 16, 16, 0, 0);
    info.blendFlag = 1;
    info.blendGraph = blend;
    ASSERT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 1, 2, 3, 0), 0);
    ASSERT_EQ(fake->draws.size(), 1u);
    // A missing precompiled program does not fail the call: its entry stays negative and the
    // general program takes its place, with the selectors in the register, 3 + 0.5 for alpha.
    EXPECT_LT(g_FilterShaderCache[FILTER_SHADER_MIX_PRECOMPILED + index], 0);
    ASSERT_GE(g_FilterShaderCache[FILTER_SHADER_MIX_GENERAL], 0);
    EXPECT_EQ(fake->draws[0].pixelShader,
              fake->IdOf(GetShaderRecord(g_FilterShaderCache[FILTER_SHADER_MIX_GENERAL], 0)->backendArea[0]));
    EXPECT_FLOAT_EQ(FilterRegisters()[3], 3.5f);
    // A named program that is missing fails the call, logged with its name.
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install({{SHADER_PACK_D3D11_FILTER_ARCHIVE, 200}}); // RGBAMix_SRSRSRBR.pso
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    fake->draws.clear();
    // Selectors 0, 0, 0, 4 ask for the grey of red with the blend graph's red as alpha, a form
    // with a named program. Here there is no falling back to the general one.
    EXPECT_EQ(ApplyChannelMixBlend_Platform(&info, 0, 0, 0, 4, 0), -1);
    EXPECT_TRUE(log.Contains("RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SRSRSRBR.pso"));
    EXPECT_TRUE(fake->draws.empty());
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install();
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
}

TEST_F(D3D11FilterTest, EachOcclusionPassDrawsItsProgramWithItsTexturesAndRegisters) {
    // The normals graph is the filter's source. The depth graph needs a depth view that a shader
    // can read, which 32 bits give; the check on DepthViewOf stops the test if there is none.
    const int normals = Plain(64, 32), depth = DepthTarget(64, 32, 32), colour = Target(64, 32);
    const int destination = Target(64, 32);
    const int noise = GetSsaoNoiseGraph();
    ASSERT_GE(noise, 0);
    ASSERT_NE(DepthViewOf(depth), 0);
    int tw, th;
    GetGraphTextureSize(normals, &tw, &th);
    const CAMERA_STATE &camera = g_GraphicsState.camera;
    const int wrap = fake->IdOf(g_D3D11Stretch.pointWrapSampler), point = fake->IdOf(g_D3D11Stretch.pointSampler);
    struct Case {
        const char *what;
        int pass;
        float strength;
        int program, second, third, thirdSampler;
    };
    // second and third are the ids expected in view slots 1 and 2, 0 meaning nothing bound.
    // Strengths 0 and 2.5 show that the value reaches c0.w as given, without a default for 0 or a
    // cut at 1.
    const Case cases[] = {
        {"occlusion: the depth graph's depth and the wrapping noise", 0, 0.75f, FILTER_SHADER_SSAO,
         DepthViewOf(depth), ViewOf(noise), wrap},
        {"occlusion at strength 0", 0, 0.0f, FILTER_SHADER_SSAO, DepthViewOf(depth), ViewOf(noise), wrap},
        {"occlusion at strength 2.5, kept as given", 0, 2.5f, FILTER_SHADER_SSAO, DepthViewOf(depth), ViewOf(noise),
         wrap},
        {"blur: the depth bound, not read", 1, 0.75f, FILTER_SHADER_SSAO + 1, DepthViewOf(depth), 0, 0},
        {"mix: the colour graph's colour", 2, 0.75f, FILTER_SHADER_SSAO + 2, ViewOf(colour), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // 1280 bytes are 80 registers, more than the 74 the occlusion fills: two of scalars, four
        // for each of two matrices and 64 for the kernel.
        std::memset(g_D3D11Blocks.filter->data, 0, 1280);
        fake->ClearCalls();
        fake->draws.clear();
        GRAPH_FILTER_INFO info = Info(19, normals, destination, 0, 0, 64, 32, 0, 0);
        info.passIndex = c.pass;
        info.passCount = 3;
        ASSERT_EQ(ApplySsaoFilter_Platform(&info, depth, 1.5f, 0.01f, 0.2f, c.strength, 0x336699, 2.0f, colour), 0);
        ASSERT_EQ(fake->draws.size(), 1u);
        const D3D11Fake::Drawn &d = fake->draws[0];
        ASSERT_NE(FilterProgram(c.program), nullptr);
        EXPECT_EQ(d.pixelShader, fake->IdOf(FilterProgram(c.program)));
        EXPECT_EQ(d.target, fake->IdOf(RenderTargetOf(destination)));
        EXPECT_EQ(d.views[0], ViewOf(normals));
        EXPECT_EQ(d.views[1], c.second);
        EXPECT_EQ(d.views[2], c.third);
        EXPECT_EQ(d.sampler, point);
        EXPECT_EQ(SamplerSetAt(2), c.thirdSampler);
        const float *r = FilterRegisters();
        if (c.pass == 0) {
            const float c0[4] = {1.5f, 0.01f, 0.2f, c.strength};
            const float c1[4] = {float(camera.nearZ), float(camera.farZ), float(tw), float(th)};
            for (int k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(r[k], c0[k]) << k;
                EXPECT_FLOAT_EQ(r[4 + k], c1[k]) << k;
            }
            // c2 + j holds column j of the projection, c6 + j column j of its inverse: the two
            // multiply to the identity.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    // The matrix is stored by columns: element (i, j) goes to component i of
                    // register 2 + j, so (3, 2) is at c4.w. A copy row by row would fail here.
                    EXPECT_FLOAT_EQ(r[4 * (2 + j) + i], camera.projectionF.m[i][j]) << i << j;
                    float product = 0.0f;
                    // Row i of the projection times column j of its inverse: k runs over the
                    // registers c2 to c5 for the one and over the components of c6 + j for the
                    // other.
                    for (int k = 0; k < 4; ++k) product += r[4 * (2 + k) + i] * r[4 * (6 + j) + k];
                    EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-4f) << i << j;
                }
            // The 64 kernel entries from c10: in the hemisphere z > 0, lengths 0.1 + 0.9 (i / 64)^2.
            for (int i = 0; i < 64; ++i) {
                // The lengths grow with the square of i: 0.1 for entry 0, 0.325 for 32 and about
                // 0.972 for 63, so the samples crowd near the centre.
                const float *k = r + 4 * (10 + i);
                EXPECT_GT(k[2], 0.0f) << i;
                EXPECT_FLOAT_EQ(k[3], 1.0f) << i;
                const float wanted = 0.1f + 0.9f * float(i * i) / 4096.0f;
                EXPECT_NEAR(std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]), wanted, 2e-5f) << i;
            }
            // Other directions could have the same lengths, so two fixed components pin the table
            // itself. Entry 32 is at c42, as 10 + 32.
            EXPECT_FLOAT_EQ(r[4 * 42 + 1], 0.324601f); // row 32
            EXPECT_FLOAT_EQ(r[4 * 73 + 0], -0.230385f); // row 63
        } else if (c.pass == 1) {
            const float wanted[8] = {0.1f, 0, 0, 0, float(tw), float(th), 0, 0};
            for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(r[k], wanted[k]) << k;
        } else {
            // 0x336699 is split into red, green and blue: 0x33 is 51 and 51 / 255 = 0.2, then 0.4
            // and 0.6. c1.x is the 2.0 passed after the colour.
            const float wanted[8] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0, 2.0f, 0, 0, 0};
            for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(r[k], wanted[k]) << k;
        }
    }
    // A fourth pass draws nothing.
    fake->draws.clear();
    GRAPH_FILTER_INFO info = Info(19, normals, destination, 0, 0, 64, 32, 0, 0);
    info.passIndex = 3;
    EXPECT_EQ(ApplySsaoFilter_Platform(&info, depth, 1.5f, 0.01f, 0.2f, 1.0f, 0, 2.0f, colour), 0);
    EXPECT_TRUE(fake->draws.empty());
}

TEST_F(D3D11FilterTest, TheOcclusionRunsItsThreePassesThroughTheWorkGraphs) {
    const int normals = Target(64, 32), depth = DepthTarget(64, 32, 24), destination = Target(64, 32);
    struct Case {
        const char *what;
        bool inPlace;
        int targets[3]; // -1: the caller's destination, else the work slot
        bool copiedBack;
    };
    // Negative, so the lookup below treats it like -1 and takes the caller's destination; its own
    // value makes that destination SCREEN_BACK.
    enum { SCREEN = -100 };
    // The blur writes to slot 0 in all three rows, and the mix reads it from there. In place, slot
    // 1 serves twice: first for the occlusion and, once the blur has read that, for the mix.
    const Case cases[] = {
        {"into another graph: the blur alone in slot 0", false, {-1, 0, -1}, false},
        {"in place: occlusion and mix in slot 1, copied back", true, {1, 0, 1}, true},
        // The screen cannot be read by the blur: the occlusion goes into slot 1.
        {"into the screen: only the mix drawn there", false, {1, 0, SCREEN}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int into = c.inPlace ? normals : c.targets[2] == SCREEN ? SCREEN_BACK : destination;
        fake->ClearCalls();
        fake->draws.clear();
        ASSERT_EQ(ApplyGraphFilterToGraph(normals, into, 19, depth, 1.0, 0.0, 0.5, 1.0, 0x000000, 1.0), 0);
        std::vector<int> passTargets;
        for (int pass = 0; pass < 3; ++pass) {
            const std::vector<D3D11Fake::Drawn> drawn = DrawsOf(FILTER_SHADER_SSAO + pass);
            ASSERT_EQ(drawn.size(), 1u) << pass;
            const int wanted = c.targets[pass] < 0 ? into : WorkGraph(64, 32, c.targets[pass]);
            EXPECT_EQ(drawn[0].target, wanted == SCREEN_BACK ? ScreenTarget() : fake->IdOf(RenderTargetOf(wanted)))
                << pass;
            passTargets.push_back(drawn[0].target);
        }
        // The mix reads the blur's output and the depth graph's colour (the front end hands the
        // depth graph on as the colour graph).
        const D3D11Fake::Drawn mix = DrawsOf(FILTER_SHADER_SSAO + 2)[0];
        EXPECT_EQ(mix.views[0], ViewOf(WorkGraph(64, 32, 0)));
        EXPECT_EQ(mix.views[1], ViewOf(depth));
        const D3D11Fake::Drawn &last = fake->draws.back();
        EXPECT_EQ(last.target, into == SCREEN_BACK ? ScreenTarget() : fake->IdOf(RenderTargetOf(into)));
        // A last draw with another program than the mix is the copy back; without a copy the mix
        // itself comes last.
        EXPECT_EQ(last.pixelShader != fake->IdOf(FilterProgram(FILTER_SHADER_SSAO + 2)), c.copiedBack);
    }
}

TEST_F(D3D11FilterTest, AnOcclusionThatCannotDrawAPassFailsTheCall) {
    const int normals = Plain(32, 32), destination = Target(32, 32);
    // The 16-bit graph has a depth buffer but no view of it for shaders, and the last one has no
    // depth buffer.
    const int depth = DepthTarget(32, 32, 32), unreadable = DepthTarget(32, 32, 16), none = DepthTarget(32, 32, 0);
    // Depth graphs whose depth no shader can read: the occlusion pass draws nothing, and no pass
    // after it runs.
    for (const int bad : {unreadable, none, -5}) {
        SCOPED_TRACE(bad);
        fake->draws.clear();
        EXPECT_EQ(ApplyGraphFilterToGraph(normals, destination, 19, bad, 1.0, 0.0, 0.5, 1.0, 0, 1.0), -1);
        EXPECT_TRUE(fake->draws.empty());
    }
    // A missing blur program: logged by name, the call fails after the occlusion pass.
    DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
    // The shader handles were deleted first, because a blur program already in the cache could be
    // used without asking the packs. The list leaves out the blur program alone.
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install({{SHADER_PACK_D3D11_FILTER_ARCHIVE, 100 + FILTER_SHADER_SSAO + 1}});
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    fake->draws.clear();
    EXPECT_EQ(ApplyGraphFilterToGraph(normals, destination, 19, depth, 1.0, 0.0, 0.5, 1.0, 0, 1.0), -1);
    EXPECT_TRUE(log.Contains("フィルター用シェーダーの作成に失敗しました SSAO_Blur.pso"));
    // The occlusion was drawn before the blur was found missing, so a failed call can leave the
    // destination changed.
    EXPECT_EQ(DrawsOf(FILTER_SHADER_SSAO).size(), 1u);
    EXPECT_LT(g_FilterShaderCache[FILTER_SHADER_SSAO + 1], 0);
    ReleaseShaderPacks_D3D11();
    d3d11test::TestShaderPacks::Install();
    ASSERT_EQ(Load2DShaderPacks_D3D11(), 1);
    EXPECT_EQ(ApplyGraphFilterToGraph(normals, destination, 19, depth, 1.0, 0.0, 0.5, 1.0, 0, 1.0), 0);
}
