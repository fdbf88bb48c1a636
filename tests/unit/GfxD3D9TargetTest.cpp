// Draw targets, clears, fills, copies and read-back of the Direct3D 9 back end on the recording
// fake: what each target binds (surface, depth surface), the resolve of a multisampled graph, what is
// cleared with which colour, that a graph cut from part of a tile fills only its own rectangle, both
// locks, the movie-frame copy and the start's calibration through the pixel reads.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxD3D9Shape.h"
#include "MdGfxD3D9Target.h"

#include <cstring>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxD3D9TargetTest {

using namespace d3d9test;

namespace {

D3D9_DEVICE_STATE &S = g_D3D9DeviceState;
DRAW_SETTINGS &D = g_GraphicsState.draw;
GRAPH_CREATE_PARAM &P = g_GraphicsState.createSettings;

class D3D9TargetTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        ApplyDrawArea(0, 0, 640, 480);
    }
    void TearDown() override {
        if (g_GraphicsState.initialised) SelectDrawTarget(SCREEN_BACK);
        for (int g : graphs) ReleaseHandle(g);
        P.multisampleCount = 0;
        P.depthBuffer = 0;
        D.depthGraph = 0;
        D3D9Test::TearDown();
    }
    // A render-target graph; samples above 1 multisample it, depth gives it its own depth surface.
    int Target(int w, int h, int samples = 0, int depth = 0) {
        P.multisampleCount = samples;
        P.depthBuffer = depth ? 0 : 1; // kept inverted: 0 asks for a depth buffer
        const int g = CreateScreenGraph(w, h, 0);
        P.multisampleCount = 0;
        P.depthBuffer = 0;
        graphs.push_back(g);
        return g;
    }
    static TILE_OBJECTS_D3D9 Tile(int g) { return TileObjects_D3D9(*GraphDrawEntries(GetGraphRecord(g, 0))[0].tile); }
    // The screen's depth surface made again at a size of the test's.
    void MakeScreenDepth(int w, int h) {
        g_D3D9State.screenDepthSizeSet = 1;
        g_D3D9State.screenDepthWidth = w, g_D3D9State.screenDepthHeight = h;
        ASSERT_EQ(CreateDepthBuffer_D3D9(), 0);
        screenDepth = g_D3D9State.screenDepth;
    }
    static IDirect3DSurface9 *ScreenSurface() {
        return g_D3D9SubBackBuffer.surface ? g_D3D9SubBackBuffer.surface : g_D3D9DeviceInfo.backBuffer;
    }
    int LastDepth() { return int(fake->CallsOf("SetDepthStencilSurface").back().args[0]); }
    std::vector<int> graphs;
    IDirect3DSurface9 *screenDepth = nullptr;
};

} // namespace

TEST_F(D3D9TargetTest, ClearsTheTargetOrARectangleToTheBackgroundColour) {
    GRAPHICS_STATE &G = g_GraphicsState;
    const int saved[4] = {G.backgroundColor[0], G.backgroundColor[1], G.backgroundColor[2], G.backgroundColor[3]};
    G.backgroundColor[0] = 0x12, G.backgroundColor[1] = 0x34, G.backgroundColor[2] = 0x56, G.backgroundColor[3] = 0x78;
    const MD_RECT part = {10, 20, 30, 40};
    struct Case {
        const char *name;
        const MD_RECT *rect;
        std::vector<int64_t> args;
    } cases[] = {
        {"whole target", nullptr, {0, MD_D3DCLEAR_TARGET, 0x78123456, 0x3F800000, 0}},
        {"rectangle", &part, {1, MD_D3DCLEAR_TARGET, 0x78123456, 0x3F800000, 0, 10, 20, 30, 40}},
    };
    ASSERT_NE(g_D3D9State.screenDepth, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A pending batch is drawn before the clear.
        ASSERT_EQ(DrawFilledBox_D3D9(1, 1, 3, 3, PackScreenColor(255, 255, 255)), 0);
        fake->ClearCalls();
        ASSERT_EQ(ClearDrawTarget_D3D9(c.rect), 0);
        std::vector<std::string> order;
        for (const D3D9Fake::Call &call : fake->Calls())
            if (call.name == "DrawPrimitiveUP" || call.name == "Clear") order.push_back(call.name);
        ASSERT_EQ(order, (std::vector<std::string>{"DrawPrimitiveUP", "Clear", "Clear"}));
        EXPECT_EQ(fake->CallsOf("Clear")[0].args, c.args);
        // The screen's depth surface over the same area, to 1.0.
        std::vector<int64_t> depth = c.args;
        depth[1] = MD_D3DCLEAR_ZBUFFER, depth[2] = 0;
        EXPECT_EQ(fake->CallsOf("Clear")[1].args, depth);
        EXPECT_EQ(g_D3D9Batch.count, 0);
    }
    for (int i = 0; i < 4; ++i) G.backgroundColor[i] = saved[i];
}

TEST_F(D3D9TargetTest, FillsOnlyTheGraphsPieceOfItsTile) {
    TestGraph t(64, 64, 64, 64);
    t.s.format.renderTarget = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    const int surface = fake->IdOf(t.Tile().Surface(0));
    TEXTURE_DRAW_INFO &e = GraphDrawEntries(&t.g)[0];
    e.srcX = 4, e.srcY = 2, e.width = 8, e.height = 6;
    fake->ClearCalls();
    ASSERT_EQ(FillGraph_D3D9(&t.g, 0x11, 0x22, 0x33, 0x44), 0);
    const std::vector<D3D9Fake::Call> fills = fake->CallsOf("ColorFill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args, (std::vector<int64_t>{surface, 0x44112233, 4, 2, 12, 8}));
    // Not a render target: 2, nothing filled.
    t.s.format.renderTarget = 0;
    fake->ClearCalls();
    EXPECT_EQ(FillGraph_D3D9(&t.g, 0, 0, 0, 0), 2);
    EXPECT_EQ(fake->Count("ColorFill"), 0);
    t.s.format.renderTarget = 1;
    ReleaseGraphTexture_D3D9(&t.s);
    End();
    EXPECT_EQ(FillGraph_D3D9(&t.g, 0, 0, 0, 0), -1);
    EXPECT_EQ(ClearDrawTarget_D3D9(nullptr), 0);
}

TEST_F(D3D9TargetTest, ATargetBindsItsSurfaceAndAMultisampledOneIsResolvedWhenLeft) {
    const int msaa = Target(64, 32, 4);
    TILE_OBJECTS_D3D9 t = Tile(msaa);
    ASSERT_NE(t.Multisample(), nullptr);
    // The copies out of the multisample surface since the start.
    auto resolves = [&] {
        std::vector<D3D9Fake::Stretch> out;
        for (const D3D9Fake::Stretch &r : fake->stretches)
            if (r.source == fake->IdOf(t.Multisample())) out.push_back(r);
        return out;
    };
    ASSERT_EQ(SelectDrawTarget(msaa), 0);
    EXPECT_EQ(S.renderTargets[0], t.Multisample());
    EXPECT_TRUE(resolves().empty());
    // Left for the screen: the whole multisample surface is resolved into the face surface.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(S.renderTargets[0], ScreenSurface());
    ASSERT_EQ(resolves().size(), 1u);
    const D3D9Fake::Stretch r = resolves()[0];
    EXPECT_EQ(r.destination, fake->IdOf(t.Surface(0)));
    EXPECT_FALSE(r.hasSourceRect || r.hasDestinationRect);
    EXPECT_EQ(r.filter, uint32_t(MD_D3DTEXF_NONE));
}

TEST_F(D3D9TargetTest, TheScreenGetsAPowerOfTwoDepthBufferOfTheBitsAsked) {
    // The start made it: 640 x 480 takes 1024 x 512, 16 bits, bound and cleared to 1.0.
    ASSERT_NE(g_D3D9State.screenDepth, nullptr);
    EXPECT_TRUE(log.Contains("Ｚバッファを作成します.... 成功\r\n"));
    struct Case {
        const char *name;
        int sizeSet, width, height, bitsSet, bits;
        int64_t expectedWidth, expectedHeight;
        int formatIndex;
    };
    const Case cases[] = {
        {"nothing set", 0, 0, 0, 0, 0, 1024, 512, 0},
        {"a size set", 1, 700, 500, 0, 0, 700, 500, 0},
        {"a size of 0 set", 1, 0, 500, 0, 0, 1024, 512, 0},
        {"24 bits", 0, 0, 0, 1, 24, 1024, 512, 1},
        {"32 bits", 0, 0, 0, 1, 32, 1024, 512, 2},
        {"8 bits", 0, 0, 0, 1, 8, 1024, 512, 0},
    };
    D3D9_BACKEND_STATE &B = g_D3D9State;
    const int surfaces = fake->LiveCount(D3D9Fake::SURFACE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        B.screenDepthSizeSet = c.sizeSet, B.screenDepthWidth = c.width, B.screenDepthHeight = c.height;
        B.screenDepthBitsSet = c.bitsSet, B.screenDepthBits = c.bits;
        fake->ClearCalls();
        ASSERT_EQ(CreateDepthBuffer_D3D9(), 0);
        ASSERT_EQ(fake->Count("CreateDepthStencilSurface"), 1);
        EXPECT_EQ(fake->CallsOf("CreateDepthStencilSurface")[0].args,
                  (std::vector<int64_t>{c.expectedWidth, c.expectedHeight, g_D3D9FormatTable.depth[c.formatIndex],
                                        MD_D3DPOOL_DEFAULT}));
        EXPECT_EQ(LastDepth(), fake->IdOf(B.screenDepth));
        EXPECT_EQ(fake->CallsOf("Clear").at(0).args, (std::vector<int64_t>{0, MD_D3DCLEAR_ZBUFFER, 0, 0x3F800000, 0}));
        EXPECT_EQ(B.screenDepthWidth, c.expectedWidth);
        if (!c.bitsSet) { EXPECT_EQ(B.screenDepthBits, 16); }
        EXPECT_EQ(fake->LiveCount(D3D9Fake::SURFACE), surfaces); // the old one released
    }
    // A depth buffer the device refuses: logged, none kept.
    fake->FailCall("CreateDepthStencilSurface");
    EXPECT_EQ(CreateDepthBuffer_D3D9(), -1);
    EXPECT_EQ(B.screenDepth, nullptr);
    EXPECT_TRUE(log.Contains("Ｚバッファの作成に失敗しました\r\n"));
    fake->ClearFailures();
    // A new screen mode makes it again for the new size: 800 x 600 takes 1024 x 1024.
    B.screenDepthSizeSet = 0, B.screenDepthBitsSet = 0;
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    ASSERT_NE(B.screenDepth, nullptr);
    EXPECT_EQ(fake->CallsOf("CreateDepthStencilSurface").back().args,
              (std::vector<int64_t>{1024, 1024, g_D3D9FormatTable.depth[0], MD_D3DPOOL_DEFAULT}));
}

TEST_F(D3D9TargetTest, TheDepthSurfaceGoesWithTargetsNoLargerThanIt) {
    MakeScreenDepth(640, 480);
    const int own = Target(64, 64, 0, 1), bare = Target(64, 64), wide = Target(1024, 64);
    const int larger = Target(128, 128, 0, 1), smaller = Target(32, 32, 0, 1), huge = Target(1024, 1024, 0, 1);
    for (int g : {own, larger, smaller, huge}) ASSERT_NE(Tile(g).Depth(), nullptr);
    ASSERT_EQ(Tile(bare).Depth(), nullptr);
    const int screen = fake->IdOf(screenDepth);
    struct Case {
        const char *name;
        int target, depthGraph, expected;
    };
    const Case cases[] = {
        {"the screen, no depth graph", SCREEN_BACK, 0, screen},
        {"the screen, a depth graph larger than it", SCREEN_BACK, huge, fake->IdOf(Tile(huge).Depth())},
        {"the screen, a smaller depth graph", SCREEN_BACK, larger, screen},
        {"a graph, a larger depth graph", own, larger, fake->IdOf(Tile(larger).Depth())},
        {"a graph, a smaller depth graph: its own", own, smaller, fake->IdOf(Tile(own).Depth())},
        {"a graph without depth, smaller than the screen's", bare, 0, screen},
        {"a graph without depth, wider than the screen's", wide, smaller, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D.depthGraph = c.depthGraph;
        ASSERT_EQ(SelectDrawTarget(c.target), 0);
        EXPECT_EQ(LastDepth(), c.expected);
    }
    // Only a render target with a depth surface may serve as depth graph.
    EXPECT_EQ(CheckDepthGraph_D3D9(nullptr), 0);
    EXPECT_EQ(CheckDepthGraph_D3D9(GetGraphRecord(own, 0)), 0);
    EXPECT_EQ(CheckDepthGraph_D3D9(GetGraphRecord(bare, 0)), -1);
}

TEST_F(D3D9TargetTest, ExtraTargetsBindRefuseAndEmptyTheirSlots) {
    const int first = Target(64, 64), second = Target(64, 64);
    ASSERT_EQ(SelectDrawTarget(first), 0);
    // Extra targets need the shader path (the fixture has no shader packs).
    int32_t &programmable = g_GraphicsState.caps.programmableShaders;
    const int32_t saved = programmable;
    programmable = 0;
    EXPECT_EQ(BindRenderTarget_D3D9(1, second, 0), -1);
    programmable = 1;
    ASSERT_EQ(BindRenderTarget(1, second, 0, 0), 0);
    EXPECT_EQ(S.renderTargets[1], Tile(second).Surface(0));
    EXPECT_EQ(BindRenderTarget_D3D9(2, second, 1), -1); // no such face
    // Any other handle empties the slot.
    ASSERT_EQ(BindRenderTarget(1, -1, 0, 0), 0);
    EXPECT_EQ(D.renderTargets[1], 0);
    EXPECT_EQ(S.renderTargets[1], nullptr);
    programmable = saved;
}

TEST_F(D3D9TargetTest, ScreenLocksGoDirectOrThroughAPoolSurfaceAndReadPixels) {
    D3D9Fake::Object *back = fake->Find(ScreenSurface());
    ASSERT_NE(back, nullptr);
    const uint32_t pixel = 0x00123456;
    std::memcpy(back->pixels.data() + 2 * back->pitch + 3 * 4, &pixel, 4);
    const MD_RECT rect = {3, 2, 13, 7};
    for (int usable : {1, 0}) {
        SCOPED_TRACE(usable ? "direct" : "through a pool surface");
        g_D3D9DeviceInfo.backBufferLockUsable = usable;
        fake->ClearCalls();
        fake->stretches.clear();
        BASEIMAGE image;
        ASSERT_EQ(LockDrawTargetAsBaseImage(&rect, &image, -1, -1, -1, 1, 0), 0);
        EXPECT_EQ(image.width, 10);
        EXPECT_EQ(image.height, 5);
        const std::vector<D3D9Fake::Call> locks = fake->CallsOf("LockRect");
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_EQ(locks[0].args[1], MD_D3DLOCK_READONLY);
        if (usable) {
            EXPECT_EQ(locks[0].args[0], back->id);
            EXPECT_EQ(fake->Count("CreateRenderTarget"), 0);
        } else {
            // The rectangle through a render target into a lent pool surface, which the unlock returns.
            ASSERT_EQ(fake->stretches.size(), 1u);
            EXPECT_EQ(fake->stretches[0].source, back->id);
            EXPECT_EQ(fake->stretches[0].sourceRect.left, 3);
            EXPECT_EQ(fake->stretches[0].destinationRect.right, 10);
            EXPECT_EQ(fake->Count("GetRenderTargetData"), 1);
            int lent = 0;
            for (const SYSMEM_POOL_ENTRY_D3D9 &e : g_D3D9SurfacePool.entries) lent += e.inUse && e.lent;
            EXPECT_EQ(lent, 1);
        }
        UnlockDrawTarget();
        for (const SYSMEM_POOL_ENTRY_D3D9 &e : g_D3D9SurfacePool.entries) EXPECT_FALSE(e.inUse && e.lent);
        EXPECT_EQ(fake->Count("UnlockRect"), 1);
    }
    g_D3D9DeviceInfo.backBufferLockUsable = 1;
    EXPECT_EQ(ReadDrawTargetPixel(3, 2), int(0xFF123456));
    // A render target that cannot be made: logged, nothing locked.
    g_D3D9DeviceInfo.backBufferLockUsable = 0;
    fake->FailCall("CreateRenderTarget");
    EXPECT_EQ(ReadDrawTargetPixel(3, 2), -1);
    EXPECT_TRUE(log.Contains("バックバッファロック用描画可能サーフェスの作成に失敗しました"));
}

TEST_F(D3D9TargetTest, RegionCopiesStretchIntoTargets) {
    const int from = Target(64, 64), to = Target(64, 64);
    const MD_RECT rect = {4, 6, 20, 16};
    fake->stretches.clear();
    ASSERT_EQ(CopyGraphRegionToGraph_D3D9(GetGraphRecord(from, 0), GetGraphRecord(to, 0), &rect, 10, 12), 0);
    ASSERT_EQ(fake->stretches.size(), 1u);
    const D3D9Fake::Stretch &r = fake->stretches[0];
    EXPECT_EQ(r.source, fake->IdOf(Tile(from).Surface(0)));
    EXPECT_EQ(r.destination, fake->IdOf(Tile(to).Surface(0)));
    EXPECT_EQ((std::vector<int>{r.sourceRect.left, r.sourceRect.top, r.sourceRect.right, r.sourceRect.bottom}),
              (std::vector<int>{4, 6, 20, 16}));
    EXPECT_EQ((std::vector<int>{r.destinationRect.left, r.destinationRect.top, r.destinationRect.right,
                                r.destinationRect.bottom}),
              (std::vector<int>{10, 12, 26, 22}));
    EXPECT_EQ(CopyGraphRegionToGraph_D3D9(nullptr, nullptr, &rect, 0, 0), -1);
}

TEST_F(D3D9TargetTest, AMovieFrameIsCopiedOverTheTilesUsedRectangleOnlyWhenThereIsOne) {
    const int g = Target(40, 30);
    IDirect3DSurface9 *frame = nullptr;
    ASSERT_EQ(DeviceCreateOffscreenPlainSurface_D3D9(40, 30, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_DEFAULT, &frame, 0),
              MD_D3D_OK);
    fake->stretches.clear();
    // No frame surface: nothing is handed to StretchRect.
    EXPECT_EQ(CopyMovieFrameToGraph_D3D9(nullptr, GetGraphRecord(g, 0)), -1);
    EXPECT_TRUE(fake->stretches.empty());
    const int live = fake->LiveObjectCount();
    ASSERT_EQ(CopyMovieFrameToGraph_D3D9(frame, GetGraphRecord(g, 0)), 0);
    ASSERT_EQ(fake->stretches.size(), 1u);
    const D3D9Fake::Stretch &r = fake->stretches[0];
    EXPECT_EQ(r.source, fake->IdOf(frame));
    EXPECT_EQ(r.destination, fake->IdOf(Tile(g).Surface(0)));
    EXPECT_EQ(r.sourceRect.right, 40);
    EXPECT_EQ(r.destinationRect.bottom, 30);
    EXPECT_EQ(fake->LiveObjectCount(), live); // the level surface was released
    ReleaseObject_D3D9(frame, 0);
}

TEST_F(D3D9TargetTest, TheStartCalibratesTheSpanOffsetThroughThePixelReads) {
    End();
    struct Case {
        const char *name;
        const char *failing; // a call that fails, so that the reads fail
        float left;
    } cases[] = {
        // The fake draws nothing: the circle's right end reads dark at -0.5 and at -0.1.
        {"reads", nullptr, 0.0f},
        {"failed reads keep the offset", "LockRect", -0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_D3D9StartSpanProbe = savedProbe_;
        g_D3D9DeviceInfo.backBufferLockUsable = 1;
        if (c.failing) fake->FailCall(c.failing, MD_D3D9_E_FAIL, 0, 1000);
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(g_D3D9State.spanOffsetLeft, c.left);
        EXPECT_EQ(g_D3D9State.spanOffsetRight, -0.5f);
        EXPECT_EQ(g_D3D9Batch.count, 0); // the probe's last box is drawn
        fake->ClearFailures();
        End();
    }
}

} // namespace file_GfxD3D9TargetTest
