// The order in which the graphics start chooses its renderer, with both back-end tables installed as
// the program installs them, each on its recording fake: Direct3D 11, then Direct3D 9, then the
// software renderer; the program's "Game.ini" choices (Direct3D 9 preferred, software only) through
// the selection calls; and the log line naming the renderer that started.
#include "unit/D3D11TestUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfxDispatch.h"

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

} // namespace
