// The Direct3D 9 flip on the recording fake: the present's rectangles, the copies of the sub back
// buffer, the border paint of a maximised window, the caller's screen image and the minimised window.
#include "unit/D3D9TestUtil.h"

#include "MdGfx.h"
#include "MdGfxVSync.h"
#include "MdWindow.h"

#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

bool Same(const MD_RECT &a, const MD_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(GfxD3D9Present, RectanglesPlaceTheScreenInTheWindow) {
    // A 640 x 480 screen in a window.
    auto layout = [](double scaleX, double scaleY, int maximised = 0, MD_RECT client = {}) {
        D3D9_PRESENT_LAYOUT l = {};
        l.screenWidth = 640;
        l.screenHeight = 480;
        l.windowed = 1;
        l.scaleX = scaleX;
        l.scaleY = scaleY;
        l.maximisedCentre = maximised;
        l.maximisedClient = client;
        return l;
    };
    D3D9_PRESENT_LAYOUT doubled = layout(1.0, 1.0);
    doubled.doubled320x240 = 1;
    D3D9_PRESENT_LAYOUT overridden = layout(2.0, 2.0, 1, {0, 0, 1281, 961});
    overridden.overrideWindow = 1;
    overridden.overrideScaleX = 1.5;
    overridden.overrideScaleY = 0.75;
    D3D9_PRESENT_LAYOUT toolBar = layout(1.0, 1.0);
    toolBar.toolBarHeight = 30;
    toolBar.storedClient = MD_RECT{0, 0, 640, 540};
    D3D9_PRESENT_LAYOUT toolBarOption = toolBar;
    toolBarOption.sizeOptionOn = 1;
    D3D9_PRESENT_LAYOUT toolBarMaximised = layout(1.5, 1.5, 1, {0, 0, 1280, 1000});
    toolBarMaximised.toolBarHeight = 24;
    toolBarMaximised.storedClient = MD_RECT{0, 0, 1280, 1000};
    struct Case {
        const char *name;
        D3D9_PRESENT_LAYOUT layout;
        MD_RECT source, destination;
    };
    const Case cases[] = {
        {"as drawn", layout(1.0, 1.0), {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"scaled", layout(1.5, 2.0), {0, 0, 640, 480}, {0, 0, 960, 960}},
        {"maximised: an edge one pixel short of the client's is moved onto it",
         layout(2.0, 2.0, 1, {0, 0, 1281, 961}), {0, 0, 640, 480}, {0, 0, 1281, 961}},
        {"maximised: centred", layout(1.5, 1.5, 1, {0, 0, 1280, 1000}), {0, 0, 640, 480}, {160, 140, 1120, 860}},
        {"320 x 240 doubled", doubled, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"an override window: its own scales, never centred", overridden, {0, 0, 640, 480}, {0, 0, 960, 360}},
        {"a tool bar: at the client's bottom", toolBar, {0, 0, 640, 480}, {0, 60, 640, 540}},
        {"a tool bar and a size option: below the bar", toolBarOption, {0, 0, 640, 480}, {0, 30, 640, 510}},
        {"a tool bar, maximised: centred across", toolBarMaximised, {0, 0, 640, 480}, {160, 280, 1120, 1000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MD_RECT source, destination;
        ComputePresentRects_D3D9(&c.layout, &source, &destination);
        EXPECT_TRUE(Same(source, c.source)) << source.right;
        EXPECT_TRUE(Same(destination, c.destination))
            << destination.left << " " << destination.top << " " << destination.right << " " << destination.bottom;
    }
    MD_RECT strips[4];
    const MD_RECT client = {0, 0, 1280, 1000}, picture = {160, 140, 1120, 860};
    ASSERT_EQ(ComputeBorderStrips_D3D9(&client, &picture, strips), 4);
    EXPECT_TRUE(Same(strips[0], MD_RECT{0, 0, 1280, 140}));
    EXPECT_TRUE(Same(strips[1], MD_RECT{0, 860, 1280, 1000}));
    EXPECT_TRUE(Same(strips[2], MD_RECT{0, 140, 160, 860}));
    EXPECT_TRUE(Same(strips[3], MD_RECT{1120, 140, 1280, 860}));
    const MD_RECT wide = {0, 140, 1280, 860};
    EXPECT_EQ(ComputeBorderStrips_D3D9(&client, &wide, strips), 2);
}

TEST_F(D3D9Test, AWindowedFlipCopiesTheSubBackBufferAndPresentsScaled) {
    gfxtest::Host().scaleX = gfxtest::Host().scaleY = 2.0;
    ASSERT_EQ(Start(), 0);
    fake->stretches.clear();
    fake->presents.clear();
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(fake->stretches.size(), 1u);
    const D3D9Fake::Stretch &s = fake->stretches[0];
    EXPECT_EQ(s.source, SubSurfaceId());
    EXPECT_EQ(s.destination, BackBuffer()->id);
    EXPECT_TRUE(Same(s.sourceRect, MD_RECT{0, 0, 640, 480}));
    EXPECT_FALSE(s.hasDestinationRect);
    EXPECT_EQ(s.filter, MD_D3DTEXF_NONE);
    ASSERT_EQ(fake->presents.size(), 1u);
    EXPECT_TRUE(Same(fake->presents[0].destination, MD_RECT{0, 0, 1280, 960}));
    // With the flip rectangle on, only it is copied, with point sampling; off the screen: nothing.
    G.flipRectOn = 1;
    G.flipRect = MD_RECT{100, 50, 300, 250};
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_TRUE(Same(fake->stretches.back().sourceRect, G.flipRect));
    EXPECT_EQ(fake->stretches.back().filter, MD_D3DTEXF_POINT);
    G.flipRect = MD_RECT{700, 10, 800, 20};
    EXPECT_EQ(FlipScreen(), -1);
    G.flipRectOn = 0;
    End();
}

TEST_F(D3D9Test, AMaximisedWindowsBordersArePaintedOnThreeFlips) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.maximised = 1;
    fake->windowFacts.maximisedClient = MD_RECT{0, 0, 1280, 1000};
    fake->clientRect = fake->windowFacts.maximisedClient;
    gfxtest::Host().scaleX = gfxtest::Host().scaleY = 1.5;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(fake->fills.size(), 3u);
    EXPECT_EQ(fake->fills[0].rects.size(), 4u);
    EXPECT_EQ(fake->fills[0].useColor, 0); // black without a chosen colour
    EXPECT_TRUE(Same(fake->presents.back().destination, MD_RECT{160, 140, 1120, 860}));
    // A new frame asks again; a chosen background colour is the brush.
    SetBackgroundColor(10, 20, 30, 0);
    fake->windowFacts.maximisedClient = fake->clientRect = MD_RECT{0, 0, 1280, 1024};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(fake->fills.size(), 6u);
    EXPECT_EQ(fake->fills.back().useColor, 1);
    EXPECT_EQ(fake->fills.back().colorRef, 0x1E140Au);
    // A picture that fills the client leaves nothing to paint.
    fake->windowFacts.maximised = 0;
    ASSERT_EQ(FlipScreen(), 0);
    fake->windowFacts.maximised = 1;
    fake->windowFacts.maximisedClient = fake->clientRect = MD_RECT{0, 0, 961, 721};
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(fake->fills.size(), 6u);
    End();
}

TEST_F(D3D9Test, AMinimisedWindowPresentsNothingAndWaitsOneBlankWhenItRuns) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.minimised = 1;
    struct Case {
        int runWhileInactive, noVSync, blanks;
    };
    for (const Case &c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{1, 0, 1}}) {
        SetRunWhileInactive(c.runWhileInactive);
        G.noVSyncWait = c.noVSync;
        fake->presents.clear();
        display.blockingWaits = 0;
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_TRUE(fake->presents.empty());
        EXPECT_EQ(display.blockingWaits, c.blanks);
    }
    SetRunWhileInactive(0);
    End();
}

// The quad shows the sub back buffer's texels unchanged through stage 0 alone, with no pixel shader,
// also on a device that runs pixel shaders.
TEST_F(D3D9Test, AScaledFullScreenDrawsTheSubBackBufferAsAFilteredQuad) {
    gfxtest::Host().windowed = 0;
    SetFullScreenFitMode(1);
    struct Case {
        int scalingFilter;
        uint32_t filter;
        bool shaders;
    };
    const MD_D3DCAPS9 deviceCaps = fake->caps;
    for (const Case &c : {Case{0, MD_D3DTEXF_LINEAR, false}, Case{1, MD_D3DTEXF_POINT, true}}) {
        SCOPED_TRACE(c.scalingFilter);
        fake->caps = deviceCaps;
        if (c.shaders) TestShaderPacks::Install();
        else fake->caps.PixelShaderVersion = fake->caps.VertexShaderVersion = 0;
        fake->ClearCalls();
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(g_GraphicsState.caps.programmableShaders, c.shaders ? 1 : 0);
        // The screen drawn before the flip: on the shader path where the device runs shaders.
        ASSERT_EQ(DrawFillBoxShape(10, 20, 50, 60, 0xFF0000), 0);
        FlushPendingDraws_D3D9();
        G.scalingFilter = c.scalingFilter;
        std::vector<D3D9Fake::Call> life = fake->Calls(); // from the device's creation on
        fake->ClearCalls();
        ASSERT_EQ(FlipScreen(), 0);
        ASSERT_NE(g_D3D9SubBackBuffer.texture, nullptr);
        const auto draws = fake->CallsOf("DrawPrimitiveUP");
        ASSERT_EQ(draws.size(), 1u);
        const MD_RECT &f = G.scalingRect;
        // Four corners at the scaling rectangle, half a pixel up and left (positions doubled).
        EXPECT_EQ(draws[0].args, (std::vector<int64_t>{MD_D3DPT_TRIANGLESTRIP, 2, 28, 2 * f.left - 1, 2 * f.top - 1,
                                                        2 * f.right - 1, 2 * f.top - 1, 2 * f.left - 1,
                                                        2 * f.bottom - 1, 2 * f.right - 1, 2 * f.bottom - 1}));
        // The filter of the quad: the last sampler state before the draw (the state refresh after
        // it sends the cached filters again).
        std::vector<int64_t> sampler;
        for (const D3D9Fake::Call &call : fake->Calls()) {
            if (call.name == "DrawPrimitiveUP") break;
            if (call.name == "SetSamplerState") sampler = call.args;
        }
        EXPECT_EQ(sampler, (std::vector<int64_t>{0, MD_D3DSAMP_MINFILTER, c.filter}));
        life.insert(life.end(), fake->Calls().begin(), fake->Calls().end());
        const StagesAtDraw d = StagesAtLastDraw(life, "DrawPrimitiveUP");
        EXPECT_EQ(d.pixelShader, 0);
        for (const int type : {MD_D3DTSS_COLOROP, MD_D3DTSS_ALPHAOP}) EXPECT_EQ(d.State(0, type), MD_D3DTOP_SELECTARG1);
        for (const int type : {MD_D3DTSS_COLORARG1, MD_D3DTSS_ALPHAARG1}) EXPECT_EQ(d.State(0, type), MD_D3DTA_TEXTURE);
        EXPECT_EQ(d.State(1, MD_D3DTSS_COLOROP), MD_D3DTOP_DISABLE);
        // The draws go to the sub back buffer again, and the whole screen is presented.
        EXPECT_EQ(fake->renderTarget0, SubSurfaceId());
        EXPECT_FALSE(fake->presents.back().hasDestination);
        End();
    }
    // A sub back buffer without a texture is stretched by the device.
    fake->FailCall("CreateTexture");
    ASSERT_EQ(Start(), 0);
    G.scalingFilter = 0;
    fake->stretches.clear();
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_EQ(fake->stretches.size(), 1u);
    EXPECT_TRUE(Same(fake->stretches[0].destinationRect, G.scalingRect));
    EXPECT_EQ(fake->stretches[0].filter, MD_D3DTEXF_LINEAR);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, AUserScreenImageIsConvertedIntoTheSubBackBuffer) {
    ASSERT_EQ(Start(4, 2), 0);
    ReleaseSubBackBuffer_D3D9();
    // Red 0x11, green 0x22, blue 0x33 in the 32-bit ABGR colour type: X8B8G8R8 is not offered, so
    // the image lands in X8R8G8B8.
    fake->noTexture.insert(MD_D3DFMT_X8B8G8R8);
    uint32_t image[8];
    for (uint32_t &p : image) p = 0xFF332211u;
    G.userScreenImage = image;
    G.userScreenColorType = 3;
    ASSERT_EQ(FlipScreen(), 0);
    ASSERT_NE(g_D3D9SubBackBuffer.surface, nullptr);
    EXPECT_EQ(g_D3D9SubBackBuffer.format, MD_D3DFMT_X8R8G8B8);
    const D3D9Fake::Object *sub = fake->Find(g_D3D9SubBackBuffer.surface);
    uint32_t first = 0;
    std::memcpy(&first, sub->pixels.data(), 4);
    EXPECT_EQ(first & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(fake->Count("UpdateSurface"), 1);
    // The pool's surface came back.
    EXPECT_EQ(g_D3D9SurfacePool.count, 1);
    EXPECT_EQ(g_D3D9SurfacePool.entries[0].lent, 0);
    G.userScreenImage = nullptr;
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// The window layer's special cases: an inactive window that shows its picture for the inactive state
// is left alone, a layered window takes a copy of the screen instead of a present, an override
// window receives the present at its own scale, and a window size option or a tool bar keeps a
// maximised window's picture uncentred and its borders unpainted.
TEST_F(D3D9Test, AnInactiveWindowWithItsPictureIsLeftAsItShows) {
    ASSERT_EQ(Start(), 0);
    struct Case {
        int active, holdsPicture;
        size_t presents;
    };
    for (const Case &c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{0, 0, 1}}) {
        SCOPED_TRACE(c.active * 10 + c.holdsPicture);
        gfxtest::Host().active = c.active;
        gfxtest::Host().holdsPicture = c.holdsPicture;
        fake->presents.clear();
        fake->stretches.clear();
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(fake->presents.size(), c.presents);
        EXPECT_EQ(fake->stretches.size(), c.presents);
    }
    gfxtest::Host().active = 1;
    End();
}

TEST_F(D3D9Test, ALayeredWindowTakesACopyOfTheScreenInsteadOfAPresent) {
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(FlipScreen(), 0);
    // What the screen shows, read by locking it: blue, with an orange box (10, 20)-(30, 40).
    g_D3D9DeviceInfo.backBufferLockUsable = 1;
    D3D9Fake::Object *screen = fake->Find(g_D3D9SubBackBuffer.surface ? g_D3D9SubBackBuffer.surface
                                                                       : g_D3D9DeviceInfo.backBuffer);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->pixels.size(), size_t(screen->pitch) * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t rgb = x >= 10 && x < 30 && y >= 20 && y < 40 ? 0xFF8000u : 0x0000FFu;
            uint8_t *p = screen->pixels.data() + size_t(y) * screen->pitch + size_t(x) * 4;
            p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0xFF;
        }
    gfxtest::HostState &host = gfxtest::Host();
    host.layeredMode = 2;
    G.noVSyncWait = 0;
    display.blockingWaits = 0;
    fake->presents.clear();
    const int target = G.draw.renderTargets[0];
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_TRUE(fake->presents.empty());
    EXPECT_EQ(display.blockingWaits, 1);
    ASSERT_EQ(host.layeredCopies.size(), 1u);
    const gfxtest::HostState::LayeredCopy &copy = host.layeredCopies[0];
    EXPECT_EQ(copy.window, TestWindow());
    ASSERT_EQ(copy.width, 64);
    ASSERT_EQ(copy.height, 48);
    EXPECT_EQ(copy.pixels[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(copy.pixels[25 * 64 + 15] & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(copy.pixels[40 * 64 + 30] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(G.draw.renderTargets[0], target);
    // Without the vertical sync no blank is awaited; a screen that cannot be locked fails the flip.
    G.noVSyncWait = 1;
    fake->FailCall("LockRect", MD_D3D9_E_FAIL, 1, 100);
    fake->FailCall("CreateRenderTarget", MD_D3D9_E_FAIL, 1, 100);
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(display.blockingWaits, 1);
    EXPECT_EQ(host.layeredCopies.size(), 1u);
    EXPECT_EQ(G.draw.renderTargets[0], target);
    fake->ClearFailures();
    host.layeredResult = -1;
    EXPECT_EQ(FlipScreen(), -1);
    host.layeredMode = 0;
    End();
}

TEST_F(D3D9Test, AnOverrideWindowReceivesThePresentAndNoBorders) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.maximised = 1;
    fake->windowFacts.maximisedClient = fake->clientRect = MD_RECT{0, 0, 1280, 1000};
    gfxtest::Host().scaleX = gfxtest::Host().scaleY = 1.5;
    int other = 0;
    gfxtest::Host().overrideWindow = &other;
    gfxtest::Host().overrideScaleX = 0.5;
    gfxtest::Host().overrideScaleY = 2.0;
    fake->ClearCalls();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FlipScreen(), 0);
    const auto presents = fake->CallsOf("Present");
    ASSERT_EQ(presents.size(), 3u);
    EXPECT_EQ(presents[0].args[1], int64_t(reinterpret_cast<intptr_t>(&other)));
    EXPECT_TRUE(Same(fake->presents.back().destination, MD_RECT{0, 0, 320, 960}));
    EXPECT_TRUE(fake->fills.empty());
    // Back on the output window, the borders are painted.
    gfxtest::Host().overrideWindow = nullptr;
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(fake->CallsOf("Present").back().args[1], int64_t(reinterpret_cast<intptr_t>(TestWindow())));
    EXPECT_EQ(fake->fills.size(), 1u);
    End();
}

TEST_F(D3D9Test, ASizeOptionOrAToolBarKeepsAMaximisedPictureUncentredAndUnbordered) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.maximised = 1;
    fake->windowFacts.maximisedClient = fake->clientRect = MD_RECT{0, 0, 1280, 1000};
    gfxtest::Host().client = MD_RECT{0, 0, 1280, 1000};
    struct Case {
        int sizeOption, toolBar;
        MD_RECT destination;
    };
    for (const Case &c : {Case{1, 0, {0, 0, 640, 480}}, Case{1, 40, {0, 40, 640, 520}},
                          Case{0, 40, {320, 520, 960, 1000}}}) {
        SCOPED_TRACE(c.sizeOption * 100 + c.toolBar);
        gfxtest::Host().sizeOption = c.sizeOption;
        gfxtest::Host().toolBarHeight = c.toolBar;
        fake->windowFacts.maximisedClient.bottom += 1; // a new frame each time asks for borders
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_TRUE(Same(fake->presents.back().destination, c.destination));
        EXPECT_TRUE(fake->fills.empty());
    }
    End();
}

} // namespace
