// The Direct3D 9 back end's wrappers and device on the recording fake: the Direct3D object, the
// present parameters, the multisample fit, the creation's fall-backs, the capabilities, the format
// table, the report and the back-buffer lock timing.
#include "unit/D3D9TestUtil.h"

#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

// Cases write settings such as screenSampleCount through this alias before Start and read back
// what Start made of them, so what one case leaves here is seen by the next unless the back end's
// state is reset in between.
GRAPHICS_STATE &G = g_GraphicsState;

// ---- Wrappers ------------------------------------------------------------------------------------

TEST_F(D3D9Test, TheExObjectIsTheDirect3DObjectItself) {
    // The library has to be loaded before the object can be created, and at the end the object
    // goes before the library.
    ASSERT_EQ(LoadD3D9Library_D3D9(), 0);
    ASSERT_EQ(CreateDirect3DObject_D3D9(), 0);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 1);
    // Compared as plain addresses because the two pointers differ in type. Together with the live
    // count of 1 this shows that the Ex creator gives one object under two pointers, not two
    // objects.
    EXPECT_EQ(static_cast<void *>(g_D3D9.d3d), static_cast<void *>(g_D3D9.d3dEx));
    EXPECT_EQ(fake->LiveCount(D3D9Fake::D3D), 1);
    // Without the Ex creator the plain one is used.
    fake->create9ExEntry = false;
    // Nothing released the first object by hand, so a live count of 1 after this call shows that
    // creating again lets go of the old object.
    ASSERT_EQ(CreateDirect3DObject_D3D9(), 0);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 0);
    EXPECT_EQ(fake->LiveCount(D3D9Fake::D3D), 1);
    ReleaseDirect3DObject_D3D9();
    FreeD3D9Library_D3D9();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, MultisampleFitToTheAdapter) {
    // targetMax and depthMax are the highest sample types the fake offers for the colour and the
    // depth format. The fit has to satisfy both, so the smaller one limits the result.
    struct Case {
        uint32_t type, quality;
        uint32_t targetMax, depthMax;
        int exact;
        int result;
        uint32_t fittedType, fittedQuality;
    };
    // In the first row type 8 is asked for, the colour format offers up to 4 and the depth format
    // up to 2, so the fit ends at 2; quality 10 comes down to 3, the last of 4 levels. In the
    // exact row the call returns -1 and leaves the type at 8, but the quality still becomes 0.
    const Case cases[] = {
        {8, 10, 4, 2, 0, 0, 2, 3},   // lowered for both formats; the quality capped below 4 levels
        {4, 1, 8, 8, 0, 0, 4, 1},    // offered as asked
        {8, 2, 4, 8, 1, -1, 8, 0},   // exact: no lowering
        {2, 3, 0, 8, 0, 0, 0, 0},    // nothing offered: none
        {0, 5, 8, 8, 0, 0, 0, 0},    // none asked for: none, asked of the adapter too
    };
    ASSERT_EQ(LoadD3D9Library_D3D9(), 0);
    ASSERT_EQ(CreateDirect3DObject_D3D9(), 0);
    for (const Case &c : cases) {
        fake->maxMultisample[MD_D3DFMT_X8R8G8B8] = c.targetMax;
        fake->maxMultisample[MD_D3DFMT_D16] = c.depthMax;
        // Both values go in as the request and come out as the fit, so copies are passed and the
        // table's request stays as it was for the messages.
        uint32_t type = c.type, quality = c.quality;
        fake->ClearCalls();
        EXPECT_EQ(Direct3DCheckMultisampleDirect_D3D9(MD_D3DFMT_X8R8G8B8, &type, &quality, c.exact), c.result);
        EXPECT_EQ(type, c.fittedType) << c.type;
        EXPECT_EQ(quality, c.fittedQuality) << c.type;
        // The calls were cleared just before the fit, so this count belongs to the current row. It
        // holds for a request of type 0 as well, which still asks the adapter.
        EXPECT_GE(fake->Count("CheckDeviceMultiSampleType"), 1);
    }
    // The routed form runs on the calling thread unless its flag is exactly 1.
    uint32_t type = 4, quality = 0;
    // The last row left both formats offering up to 8, so type 4 comes back as asked. The flag of
    // 2 is the value that is neither 0 nor 1.
    EXPECT_EQ(Direct3DCheckMultisample_D3D9(MD_D3DFMT_X8R8G8B8, &type, &quality, 0, 2), 0);
    EXPECT_EQ(type, 4u);
    ReleaseDirect3DObject_D3D9();
    FreeD3D9Library_D3D9();
}

TEST_F(D3D9Test, BufferCreatorsWithoutADeviceCallNothing) {
    IDirect3DVertexBuffer9 *vertices = nullptr;
    IDirect3DIndexBuffer9 *indices = nullptr;
    EXPECT_EQ(DeviceCreateVertexBuffer_D3D9(64, 0, 0, MD_D3DPOOL_MANAGED, &vertices, 0), -1);
    EXPECT_EQ(DeviceCreateIndexBuffer_D3D9(64, 0, MD_D3DFMT_UNKNOWN, MD_D3DPOOL_MANAGED, &indices, 0), -1);
    // Both creators returned -1 on their own: no Direct3D call was recorded, so the missing device
    // is noticed before anything is asked of it.
    EXPECT_TRUE(fake->Calls().empty());
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(DeviceCreateVertexBuffer_D3D9(64, 0, 0, MD_D3DPOOL_MANAGED, &vertices, 0), 0);
    // The device's own error code does not come through: running out of video memory is reported
    // as the same -1 as a missing device.
    fake->FailCall("CreateIndexBuffer", MD_D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(DeviceCreateIndexBuffer_D3D9(64, 0, MD_D3DFMT_UNKNOWN, MD_D3DPOOL_MANAGED, &indices, 0), -1);
    ReleaseObject_D3D9(vertices, 0);
}

// ---- Present parameters --------------------------------------------------------------------------

TEST_F(D3D9Test, WindowedPresentParametersFollowMultisamplingAndVerticalSync) {
    // targetMax is what the fake offers for the desktop's colour format; the last four fields are
    // the present parameters expected from it.
    struct Case {
        int samples, noVSync;
        uint32_t targetMax;
        uint32_t swapEffect, flags, type, interval;
    };
    const Case cases[] = {
        {0, 0, 8, MD_D3DSWAPEFFECT_COPY, MD_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0, MD_D3DPRESENT_INTERVAL_ONE},
        {1, 1, 8, MD_D3DSWAPEFFECT_COPY, MD_D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, 0, MD_D3DPRESENT_INTERVAL_IMMEDIATE},
        {4, 0, 8, MD_D3DSWAPEFFECT_DISCARD, 0, 4, MD_D3DPRESENT_INTERVAL_ONE},
        // The fit lowers the type to none: the buffer stays a discarded, unlockable one.
        {2, 0, 0, MD_D3DSWAPEFFECT_DISCARD, 0, 0, MD_D3DPRESENT_INTERVAL_ONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples);
        // The old fake is destroyed before the new one is built. The assignment alone would
        // construct the new fake while the old one was still alive.
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        fake->maxMultisample[MD_D3DFMT_X8R8G8B8] = c.targetMax;
        ResetBackEndState();
        // The settings go in after the reset and before Start, since Start builds the present
        // parameters from them.
        G.screenSampleCount = c.samples;
        G.noVSyncWait = c.noVSync;
        ASSERT_EQ(Start(800, 600), 0);
        // The first creation is examined, so the values are those of the first try and not of a
        // later fall-back.
        const MD_D3DPRESENT_PARAMETERS &p = fake->creations.front().parameters;
        EXPECT_EQ(p.Windowed, 1);
        EXPECT_EQ(p.BackBufferWidth, 800u);
        EXPECT_EQ(p.BackBufferHeight, 600u);
        EXPECT_EQ(p.BackBufferFormat, fake->desktopFormat);
        EXPECT_EQ(p.BackBufferCount, 1u);
        EXPECT_EQ(p.SwapEffect, c.swapEffect);
        EXPECT_EQ(p.Flags, c.flags);
        EXPECT_EQ(p.MultiSampleType, c.type);
        EXPECT_EQ(p.PresentationInterval, c.interval);
        EXPECT_EQ(p.EnableAutoDepthStencil, 0);
        EXPECT_EQ(p.hDeviceWindow, TestWindow());
        EXPECT_FALSE(fake->creations.front().fullScreenMode);
        // The fitted type is the setting from now on.
        if (c.samples >= 2) {
            // With 2 samples asked for and none offered the fitted type is 0, and the setting has
            // to drop from 2 to 0 with it. The rows with 0 and 1 sample skip this check.
            EXPECT_EQ(uint32_t(G.screenSampleCount), c.type);
        }
        End();
    }
}

TEST_F(D3D9Test, FullScreenBackBufferFormatByColourDepth) {
    // The choice needs the Direct3D object but no device, so the test stops short of Start.
    ASSERT_EQ(LoadD3D9Library_D3D9(), 0);
    ASSERT_EQ(CreateDirect3DObject_D3D9(), 0);
    EXPECT_EQ(ChooseFullScreenBackBufferFormat_D3D9(32), MD_D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseFullScreenBackBufferFormat_D3D9(16), MD_D3DFMT_R5G6B5);
    // With this at 0 the same request for 16 bits moves on from R5G6B5 to X1R5G5B5.
    fake->modes16Bit = 0;
    EXPECT_EQ(ChooseFullScreenBackBufferFormat_D3D9(16), MD_D3DFMT_X1R5G5B5);
    // A depth of 24 bits is not supported: the function returns 0 as "no format" and logs the
    // refusal that is checked next.
    EXPECT_EQ(ChooseFullScreenBackBufferFormat_D3D9(24), 0u);
    EXPECT_TRUE(log.Contains("非対応のバックバッファービット深度が指定されました\r\n"));
    ReleaseDirect3DObject_D3D9();
    FreeD3D9Library_D3D9();
}

TEST_F(D3D9Test, ExclusiveFullScreenTakesTheDisplayModeAndSwitchesCompositionOff) {
    // The window mode and the fit mode are both read during Start, so they are set first. Fit mode
    // 2 leads to the exclusive full screen here, fit mode 1 to the scaled one further down.
    gfxtest::Host().windowed = 0;
    SetFullScreenFitMode(2);
    ASSERT_EQ(Start(640, 480, 32), 0);
    const D3D9Fake::Creation &c = fake->creations.back();
    EXPECT_EQ(c.parameters.Windowed, 0);
    EXPECT_TRUE(c.fullScreenMode);
    // The width is that of the display mode that was picked, which need not be the 640 the game
    // asked for.
    EXPECT_EQ(c.parameters.BackBufferWidth, uint32_t(G.selectedMode.width));
    EXPECT_EQ(c.parameters.BackBufferFormat, MD_D3DFMT_X8R8G8B8);
    EXPECT_EQ(c.parameters.SwapEffect, MD_D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(log.Contains("Desktop Window Manager を無効にしました\r\n"));
    EXPECT_TRUE(log.Contains("リフレッシュレートを"));
    // In a scaled full screen the monitor's rectangle is kept.
    End();
    // The second start runs on the same fake, so the End before it has to give back the first
    // device. The live count at the end covers both runs.
    SetFullScreenFitMode(1);
    ASSERT_EQ(Start(640, 480, 32), 0);
    EXPECT_EQ(G.fullScreenMonitorRect.right, fake->monitorRect.right);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// ---- Creation's fall-backs -----------------------------------------------------------------------

TEST_F(D3D9Test, CreationFallsBackToOtherScreenSettings) {
    // failingCalls is how many CreateDevice calls fail from the first one on. The rows go up in
    // twos because each screen setting is tried with two calls: after 2 failures the second
    // setting succeeds, and 8 failures use up all four settings.
    struct Case {
        int failingCalls;
        int width, height, bits; // after the start
        int api;
    };
    const Case cases[] = {
        {2, 640, 480, 32, GRAPHICS_API_D3D9},  // the second try, at 32 bits
        {4, 800, 600, 32, GRAPHICS_API_D3D9},  // the third, at 800 x 600
        {6, 1024, 768, 32, GRAPHICS_API_D3D9}, // the fourth, at 1024 x 768
        // Every try fails: the software renderer takes the screen the game asked for.
        {8, 640, 480, 16, GRAPHICS_API_SOFTWARE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failingCalls);
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        // The failure is set on CreateDevice by name, so the plain object is needed; an Ex object
        // creates its device through CreateDeviceEx.
        fake->create9ExEntry = false;
        fake->desktopFormat = MD_D3DFMT_A8R8G8B8; // leaves the depth as asked
        fake->FailCall("CreateDevice", MD_D3D9_E_FAIL, 1, c.failingCalls);
        // Start returns 0 even in the row where no device can be created, because the software
        // renderer counts as a successful start. The API check that follows tells the two outcomes
        // apart.
        ASSERT_EQ(Start(640, 480, 16), 0);
        EXPECT_EQ(GetGraphicsApi(), c.api);
        EXPECT_EQ(G.screenWidth, c.width);
        EXPECT_EQ(G.screenHeight, c.height);
        EXPECT_EQ(G.colorBits, c.bits);
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

TEST_F(D3D9Test, MultisamplingIsKeptWhenTheAdapterHasShaderModel2) {
    // The low word of a shader version holds the major number in its high byte and the minor in
    // its low byte: 0xFFFF0104 is pixel shader 1.4, 0xFFFE0101 vertex shader 1.1.
    struct Case {
        uint32_t vs, ps;
        uint32_t type;
    };
    // The second row pairs vertex shader 1.1 with pixel shader 2.0 and still keeps 4 samples, so a
    // low vertex version alone does not switch multisampling off. With pixel shader 1.4 as well
    // the type becomes 0.
    for (const Case &c : {Case{0xFFFE0300, 0xFFFF0300, 4}, Case{0xFFFE0101, 0xFFFF0200, 4},
                          Case{0xFFFE0101, 0xFFFF0104, 0}}) {
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        fake->caps.VertexShaderVersion = c.vs;
        fake->caps.PixelShaderVersion = c.ps;
        ResetBackEndState();
        G.screenSampleCount = 4;
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(fake->creations.at(0).parameters.MultiSampleType, c.type);
        End();
    }
}

// ---- Capabilities and formats --------------------------------------------------------------------

TEST_F(D3D9Test, FormatRowsAtSixteenAndThirtyTwoBits) {
    // The first five rows of the expectation follow the desktop's depth. A 16-bit desktop gives
    // A4R4G4B4 for alpha and A1R5G5B5 for alpha test, while a 32-bit one uses A8R8G8B8 for both.
    struct Case {
        uint32_t desktop;
        uint32_t colour, alpha, alphaTest, drawable, alphaTestAtDepth;
    };
    const Case cases[] = {
        {MD_D3DFMT_R5G6B5, MD_D3DFMT_R5G6B5, MD_D3DFMT_A4R4G4B4, MD_D3DFMT_A1R5G5B5, MD_D3DFMT_R5G6B5,
         MD_D3DFMT_A1R5G5B5},
        {MD_D3DFMT_X8R8G8B8, MD_D3DFMT_X8R8G8B8, MD_D3DFMT_A8R8G8B8, MD_D3DFMT_A8R8G8B8, MD_D3DFMT_X8R8G8B8,
         MD_D3DFMT_A8R8G8B8},
    };
    for (const Case &c : cases) {
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        fake->desktopFormat = c.desktop;
        ResetBackEndState();
        ASSERT_EQ(Start(), 0);
        const uint32_t *t = g_D3D9FormatTable.formats;
        EXPECT_EQ(t[0], c.colour);
        EXPECT_EQ(t[1], c.colour);
        EXPECT_EQ(t[2], c.alpha);
        EXPECT_EQ(t[4], c.alphaTest);
        EXPECT_EQ(t[49], c.drawable);
        EXPECT_EQ(t[50], c.alphaTestAtDepth);
        // From here on the expected rows are the same for both desktops: they name a fixed depth
        // or kind of format and do not follow the screen.
        EXPECT_EQ(t[6], MD_D3DFMT_R5G6B5);
        EXPECT_EQ(t[7], MD_D3DFMT_X8R8G8B8);
        EXPECT_EQ(t[12], MD_D3DFMT_DXT1);
        EXPECT_EQ(t[17], t[9]);
        // 0 marks a row without a format, which is a normal result for these five.
        for (int i = 19; i <= 23; ++i) EXPECT_EQ(t[i], 0u) << i;
        EXPECT_EQ(t[24], MD_D3DFMT_A16B16G16R16);
        EXPECT_EQ(t[41], MD_D3DFMT_L8);
        EXPECT_EQ(g_D3D9FormatTable.depth[0], MD_D3DFMT_D16);
        EXPECT_EQ(g_D3D9FormatTable.depth[1], MD_D3DFMT_D24X8);
        EXPECT_EQ(g_D3D9FormatTable.depth[2], MD_D3DFMT_D32);
        End();
    }
    // This log belongs to the whole test and gathers both cases; the R5G6B5 screen line comes from
    // the first one.
    EXPECT_TRUE(log.Contains("画面のフォーマットは D3DFMT_R5G6B5 です\r\n"));
    EXPECT_TRUE(log.Contains("16bit カラーフォーマットは D3DFMT_R5G6B5 です\r\n"));
    EXPECT_TRUE(log.Contains("ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です\r\n"));
}

TEST_F(D3D9Test, MissingFormatsTakeTheirFallBacks) {
    // The missing formats are set before Start because the table is filled while the device is
    // being started.
    fake->noTexture = {MD_D3DFMT_X8R8G8B8, MD_D3DFMT_DXT1, MD_D3DFMT_DXT2, MD_D3DFMT_DXT3, MD_D3DFMT_DXT4,
                       MD_D3DFMT_DXT5, MD_D3DFMT_A16B16G16R16};
    fake->noDepth = {MD_D3DFMT_D24X8};
    fake->desktopFormat = MD_D3DFMT_X1R5G5B5;
    ASSERT_EQ(Start(), 0);
    const uint32_t *t = g_D3D9FormatTable.formats;
    // Each missing row takes its own fall-back: 32-bit colour drops to R5G6B5, DXT1 takes the
    // format of row 10, and DXT2 to DXT5 take that of row 9. The 16-bit integer ABGR row has no
    // fall-back and stays 0 without failing the start.
    EXPECT_EQ(t[7], MD_D3DFMT_R5G6B5);
    EXPECT_EQ(t[12], t[10]);
    for (int i = 13; i <= 16; ++i) EXPECT_EQ(t[i], t[9]) << i;
    EXPECT_EQ(t[24], 0u);
    EXPECT_EQ(t[35], MD_D3DFMT_X1R5G5B5);
    // Without D24X8 the second depth row moves up to D32, not down to D16.
    EXPECT_EQ(g_D3D9FormatTable.depth[1], MD_D3DFMT_D32);
    EXPECT_TRUE(log.Contains("32bit カラーフォーマットは D3DFMT_R5G6B5 です\r\n"));
    EXPECT_TRUE(log.Contains("ＤＸＴ１テクスチャフォーマットは使えません\r\n"));
    EXPECT_TRUE(log.Contains("使用できるABGR整数16ビット型カラーフォーマットがありませんでした\r\n"));
    // This line writes the format as D3DFMT_R5G5B5 while the screen's line writes D3DFMT_X1R5G5B5.
    // The texts are matched as they stand, so both spellings matter.
    EXPECT_TRUE(log.Contains("描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です\r\n"));
    EXPECT_TRUE(log.Contains("画面のフォーマットは D3DFMT_X1R5G5B5 です\r\n"));
    End();
    // A required row without any format fails the start, which goes on to software.
    fake.reset();
    fake = std::make_unique<D3D9Fake>();
    // Both formats have to go: with either one left, the 16-bit alpha row could still be filled.
    fake->noTexture = {MD_D3DFMT_A4R4G4B4, MD_D3DFMT_A8R8G8B8};
    // A capture of its own keeps the failed start's messages apart from those of the start before
    // it.
    LogCapture second;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_TRUE(second.Contains("使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\r\n"));
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D9Test, ShaderLevelsAndCapabilities) {
    // The last four fields are flags for shader model 2.0 and 3.0. They rise in pairs: in the
    // second row the vertex shader is 3.0 but the pixel shader only 2.0, so vs30 is 0 as well.
    struct Case {
        uint32_t vs, ps;
        int vs20, ps20, vs30, ps30;
    };
    const Case cases[] = {
        {0xFFFE0300, 0xFFFF0300, 1, 1, 1, 1},
        {0xFFFE0300, 0xFFFF0200, 1, 1, 0, 0},
        {0xFFFE0101, 0xFFFF0104, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        fake->caps.VertexShaderVersion = c.vs;
        fake->caps.PixelShaderVersion = c.ps;
        // These capabilities are chosen to be corrected: a texture width of 0 is replaced by 256,
        // and 12 render targets are cut to 8. The height is left alone and is logged as the fake's
        // 8192.
        fake->caps.MaxTextureWidth = 0;
        fake->caps.NumSimultaneousRTs = 12;
        fake->caps.TextureCaps = MD_D3DPTEXTURECAPS_POW2;
        ResetBackEndState();
        LogCapture caseLog;
        ASSERT_EQ(Start(), 0);
        const D3D9_DEVICE_INFO &i = g_D3D9DeviceInfo;
        EXPECT_EQ(i.vs20, c.vs20);
        EXPECT_EQ(i.ps20, c.ps20);
        EXPECT_EQ(i.vs30, c.vs30);
        EXPECT_EQ(i.ps30, c.ps30);
        EXPECT_EQ(i.maxTextureWidth, 256);
        EXPECT_EQ(G.caps.renderTargetSlots, 8);
        EXPECT_EQ(G.caps.pow2Required, 1);
        EXPECT_EQ(G.caps.halfPixelFree, 0);
        EXPECT_EQ(G.caps.blendSubtractSupported, 1);
        EXPECT_TRUE(caseLog.Contains("最大テクスチャサイズ　幅:256 高さ:8192\r\n"));
        EXPECT_TRUE(caseLog.Contains("Driver:fake.dll  Description:Recording Direct3D 9 adapter\r\n"));
        EXPECT_TRUE(caseLog.Contains("A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\r\n"));
        // Software vertex processing reports both versions.
        EXPECT_TRUE(caseLog.Contains(c.vs20 && c.ps20 ? "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"
                                                      : "エミュレーション頂点シェーダーバージョンコード：101"));
        End();
    }
}

TEST_F(D3D9Test, BackBufferLockTiming) {
    // side is the edge of the square surfaces used for the timing and squares how many of them are
    // created. The side follows the back buffer: 256 fits into 480 lines and 512 would not, and
    // with 150 lines it is 128.
    struct Case {
        int width, height, samples;
        const char *failing;
        int side, squares;
        const char *line;
    };
    // A full timing creates 6 squares. A failing GetRenderTargetData still gets through all 6,
    // while a failing LockRect ends the work after 3; with multisampling the timing is not started
    // at all.
    const Case cases[] = {
        {640, 480, 0, nullptr, 256, 6, "バックバッファロック転送の時間:"},
        {200, 150, 0, nullptr, 128, 6, "バックバッファロック転送の時間:"},
        {640, 480, 4, nullptr, 256, 0, "フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\r\n"},
        // A failing step is no time: the back buffer counts as not lockable.
        {640, 480, 0, "GetRenderTargetData", 256, 6, "バックバッファはロックできません\r\n"},
        {640, 480, 0, "LockRect", 256, 3, "バックバッファはロックできません\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        fake.reset();
        fake = std::make_unique<D3D9Fake>();
        if (c.failing) fake->FailCall(c.failing, MD_D3DERR_INVALIDCALL);
        ResetBackEndState();
        G.screenSampleCount = c.samples;
        LogCapture caseLog;
        ASSERT_EQ(Start(c.width, c.height), 0);
        EXPECT_TRUE(caseLog.Contains(c.line));
        int squares = 0;
        // Surfaces are picked out by size, so one of another size made during the start would not
        // disturb the count.
        for (const D3D9Fake::Call &call : fake->CallsOf("CreateOffscreenPlainSurface"))
            if (call.args[0] == c.side && call.args[1] == c.side) ++squares;
        EXPECT_EQ(squares, c.squares);
        if (c.failing || c.samples) {
            EXPECT_EQ(g_D3D9DeviceInfo.backBufferLockUsable, 0);
        }
        End();
        // The failing rows have to pass this too: surfaces made before the failing step are
        // released.
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

// These are plain lookups that need neither a device nor the fake, hence no fixture.
TEST(GfxD3D9Formats, ColourDescriptors) {
    const COLOR_FORMAT *argb = GetFormatColorData_D3D9(MD_D3DFMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb->bytesPerPixel, 4);
    EXPECT_EQ(argb->alphaMask, 0xFF000000u);
    const COLOR_FORMAT *rgb565 = GetFormatColorData_D3D9(MD_D3DFMT_R5G6B5);
    ASSERT_NE(rgb565, nullptr);
    // Six bits of green above five of blue: 0x3F shifted left by 5 is 0x07E0. In A2B10G10R10 red
    // sits in the lowest ten bits, which gives 0x3FF.
    EXPECT_EQ(rgb565->greenMask, 0x07E0u);
    const COLOR_FORMAT *abgr10 = GetFormatColorData_D3D9(MD_D3DFMT_A2B10G10R10);
    ASSERT_NE(abgr10, nullptr);
    EXPECT_EQ(abgr10->redMask, 0x3FFu);
    const COLOR_FORMAT *half4 = GetFormatColorData_D3D9(MD_D3DFMT_A16B16G16R16F);
    ASSERT_NE(half4, nullptr);
    EXPECT_EQ(half4->channelCount, 4);
    EXPECT_EQ(half4->floatFlag, 1);
    EXPECT_EQ(half4->bytesPerPixel, 8);
    // The pointers themselves are compared: V8U8 shares the descriptor of A8L8.
    EXPECT_EQ(GetFormatColorData_D3D9(MD_D3DFMT_V8U8), GetFormatColorData_D3D9(MD_D3DFMT_A8L8));
    // A format without colour masks to describe has no descriptor, so a caller has to expect a
    // null here.
    EXPECT_EQ(GetFormatColorData_D3D9(MD_D3DFMT_A8), nullptr);
    EXPECT_EQ(GetFormatColorData_D3D9(MD_D3DFMT_DXT1), nullptr);
    EXPECT_STREQ(GetD3D9FormatName(MD_D3DFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_EQ(GetD3D9FormatName(12345), nullptr);
}

} // namespace
