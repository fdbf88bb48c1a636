// The order in which the graphics start chooses its renderer, with both back-end tables installed as
// the program installs them, each on its recording fake: Direct3D 11, then Direct3D 9, then the
// software renderer; the program's "Game.ini" choices (Direct3D 9 preferred, software only) through
// the selection calls; and the log line naming the renderer that started.
#include "unit/D3D11TestUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfxDispatch.h"

// This file's own names, apart from those of the other files in its unity group.
namespace file_GfxRendererOrderTest {

namespace {

class GfxRendererOrder : public ::testing::Test {
protected:
    void SetUp() override {
        gfxtest::ResetConfiguration();
        g_GraphicsState.noVSyncWait = 0;
        d3d11test::ResetBackEndState();
        d3d9test::ResetBackEndState();
        d3d11test::TestShaderPacks::Install();
        fake11 = std::make_unique<D3D11Fake>();
        fake9 = std::make_unique<D3D9Fake>();
        fake9->create9ExEntry = false;
        vsynctest::FakeDisplay::Current() = &display;
        vsyncTable = vsynctest::FakeDisplay::Table();
        SetVSyncPlatform(&vsyncTable);
        GRAPHICS_HOST h = {};
        h.getOutputWindowHandle = []() -> void * { return d3d11test::TestWindow(); };
        SetGraphicsHost(&h);
        InstallDirect3D11Backend();
        InstallDirect3D9Backend();
        g_D3D9StartSpanProbe = nullptr;
    }
    void TearDown() override {
        RemoveDirect3D11Backend();
        RemoveDirect3D9Backend();
        g_D3D9StartSpanProbe = savedProbe_;
        ReleaseVSyncDirectDraw_Win();
        SetVSyncPlatform(nullptr);
        vsynctest::FakeDisplay::Current() = nullptr;
        fake9.reset();
        fake11.reset();
        d3d9test::ResetBackEndState();
        d3d11test::ResetBackEndState();
        d3d11test::TestShaderPacks::Remove();
        gfxtest::ResetConfiguration();
    }

    std::unique_ptr<D3D11Fake> fake11;
    std::unique_ptr<D3D9Fake> fake9;
    vsynctest::FakeDisplay display;
    VSYNC_PLATFORM_FUNCS vsyncTable = {};
    SPAN_PROBE_D3D9 savedProbe_ = g_D3D9StartSpanProbe;
};

TEST_F(GfxRendererOrder, EachRendererStartsWhereTheOnesBeforeItCannot) {
    enum Choice { kDefault, kPreferDirect3D9, kSoftwareOnly };
    struct Case {
        const char *name;
        Choice choice;
        bool direct3D11Fails, direct3D9Fails;
        int api;
        const char *line;
        bool direct3D11Tried, direct3D9Tried;
    };
    const char *const d3d11Line = "描画には Direct3D 11 を使用します\r\n";
    const char *const d3d9Line = "描画には Direct3D 9 を使用します\r\n";
    const char *const softwareLine = "描画にはソフトウェアレンダラーを使用します\r\n";
    const Case cases[] = {
        {"both work", kDefault, false, false, GRAPHICS_API_D3D11, d3d11Line, true, false},
        {"no Direct3D 11 device", kDefault, true, false, GRAPHICS_API_D3D9, d3d9Line, true, true},
        {"neither device", kDefault, true, true, GRAPHICS_API_SOFTWARE, softwareLine, true, true},
        // "Old_DirectX_Use=1": the program's selection of Direct3D 9 skips Direct3D 11.
        {"Direct3D 9 preferred", kPreferDirect3D9, false, false, GRAPHICS_API_D3D9, d3d9Line, false, true},
        {"Direct3D 9 preferred, none", kPreferDirect3D9, false, true, GRAPHICS_API_SOFTWARE, softwareLine, false, true},
        // "SoftModeFlag=1": software only, no device is tried.
        {"software only", kSoftwareOnly, false, false, GRAPHICS_API_SOFTWARE, softwareLine, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake11->ClearFailures();
        fake9->ClearFailures();
        if (c.direct3D11Fails) fake11->FailCall("D3D11CreateDevice");
        if (c.direct3D9Fails) fake9->FailCall("CreateDevice");
        fake11->ClearCalls();
        fake9->ClearCalls();
        ASSERT_EQ(SelectGraphicsApi(GRAPHICS_SELECT_D3D11), 0);
        if (c.choice == kPreferDirect3D9) {
            ASSERT_EQ(SelectGraphicsApi(GRAPHICS_SELECT_D3D9), 0);
        }
        if (c.choice == kSoftwareOnly) {
            ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
            ASSERT_EQ(SetDirect3D11Allowed(0), 0);
        }
        SetScreenMode(640, 480, 32, 0);
        LogCapture log;
        ASSERT_EQ(gfxtest::StartGraphics(), 0);
        EXPECT_EQ(GetGraphicsApi(), c.api);
        EXPECT_EQ(g_GraphicsState.hardwareActive, c.api == GRAPHICS_API_SOFTWARE ? 0 : 1);
        EXPECT_TRUE(log.Contains(c.line)) << log.Bytes();
        // (Direct3D 9 tries its device in more than one form before it gives up.)
        EXPECT_EQ(fake11->Count("D3D11CreateDevice") > 0, c.direct3D11Tried);
        EXPECT_EQ(fake9->Count("CreateDevice") > 0, c.direct3D9Tried);
        gfxtest::EndGraphics();
        // A failed start leaves nothing behind; an ended one releases what it made.
        EXPECT_EQ(fake11->LiveObjectCount(), 0);
        EXPECT_EQ(fake9->LiveObjectCount(), 0);
    }
}

// Direct3D 11 writes back a sample count of 1 for a screen without multisampling. Direct3D 9
// starting after it in the same process, after a Direct3D 11 session or when Direct3D 11 fails past
// its swap chain, must still make a screen without multisampling: to it a type of 1 would be
// D3DMULTISAMPLE_NONMASKABLE, and shapes drawn into such a sub back buffer come out with their edges
// blended.
TEST_F(GfxRendererOrder, Direct3D9AfterDirect3D11DrawsWithoutMultisampling) {
    struct Case {
        const char *name;
        bool sessionBefore;     // a whole Direct3D 11 session, then Direct3D 9 preferred
        const char *failAfter;  // else: the Direct3D 11 call that fails after its swap chain is made
    };
    const Case cases[] = {
        {"after a Direct3D 11 session", true, nullptr},
        {"Direct3D 11 fails past its swap chain", false, "CreateBuffer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake11->ClearFailures();
        fake9->ClearFailures();
        g_GraphicsState.screenSampleCount = g_GraphicsState.screenSampleQuality = 0; // none asked for
        ASSERT_EQ(SelectGraphicsApi(GRAPHICS_SELECT_D3D11), 0);
        SetScreenMode(640, 480, 32, 0);
        if (c.sessionBefore) {
            ASSERT_EQ(gfxtest::StartGraphics(), 0);
            ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
            gfxtest::EndGraphics();
            ASSERT_EQ(SelectGraphicsApi(GRAPHICS_SELECT_D3D9), 0);
        } else {
            fake11->FailCall(c.failAfter);
        }
        fake11->ClearCalls();
        fake9->ClearCalls();
        fake9->creations.clear();
        LogCapture log;
        ASSERT_EQ(gfxtest::StartGraphics(), 0);
        ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
        if (!c.sessionBefore) {
            EXPECT_GT(fake11->Count("CreateSwapChain") + fake11->Count("CreateSwapChainForHwnd"), 0)
                << "the swap chain was made first";
        }
        ASSERT_FALSE(fake9->creations.empty());
        EXPECT_EQ(fake9->creations.back().parameters.MultiSampleType, 0u);
        // The sub back buffer is the plain render-target texture of a screen without multisampling.
        EXPECT_NE(g_D3D9SubBackBuffer.texture, nullptr);
        for (const D3D9Fake::Call &call : fake9->CallsOf("CreateRenderTarget"))
            EXPECT_FALSE(call.args.size() >= 2 && call.args[0] == 640 && call.args[1] == 480)
                << "a screen-sized render target in place of the texture";
        EXPECT_FALSE(log.Contains("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません"))
            << log.Bytes();
        gfxtest::EndGraphics();
        EXPECT_EQ(fake11->LiveObjectCount(), 0);
        EXPECT_EQ(fake9->LiveObjectCount(), 0);
    }
}

} // namespace

} // namespace file_GfxRendererOrderTest
