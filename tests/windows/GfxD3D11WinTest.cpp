// The Direct3D 11 back end on the system's Direct3D 11 (under wine64 in Xvfb: Mesa's llvmpipe),
// chosen by the graphics start because the test setting installs it: the device, a cleared back
// buffer presented into a real window and seen on the screen, the window resized, a restart with a
// new size and the end with no object left. Without the setting the start stays on software.
#include "GfxWinTestUtil.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Wrap.h"
#include "unit/LogCapture.h"

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

// The window layer's part with hardware drawing wanted and the Direct3D 11 back end installed.
int StartHardwareWindowGraphics(int width, int height) {
    BuildSineTable();
    InstallGraphicsBackend(GRAPHICS_API_D3D9, nullptr);
    EnableDirect3D11BackendForTests(1);
    InstallWindowHost();
    CreateTestWindow(width, height);
    SetScreenMode(width, height, 32, 0);
    SetWaitVSync(0);
    SetHardwareRenderingWanted(1);
    ClearEndRequestFlag();
    Win().starting = 1;
    const int r = InitGraphicsSystem();
    if (r == 0) {
        SelectDrawTarget(SCREEN_BACK);
        Win().started = 1;
    }
    Win().starting = 0;
    return r;
}

void EndHardwareWindowGraphics() {
    EndWindowGraphics();
    EnableDirect3D11BackendForTests(0);
    SetHardwareRenderingWanted(0);
}

const OUTPUT_WINDOW &Main() { return g_D3D11Outputs.records[g_D3D11Outputs.mainIndex]; }

// Clears the main back buffer to a colour and flips: nothing draws into it before the draw
// operations exist, so the window shows the cleared back buffer.
int ClearAndFlip(float r, float g, float b) {
    const float color[4] = {r, g, b, 1.0f};
    ContextClearRenderTargetViewDirect_D3D11(Main().backBufferTarget, color);
    return FlipScreen();
}

// The colour the screen shows at a point of the window's client area, as 0x00RRGGBB: a screenshot
// of the window (the window's own device context does not see what Direct3D presents).
uint32_t ScreenPixel(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(Win().hwnd, &p);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// Flips until the screen shows the colour at the point (a new window may take a moment before what
// is presented into it reaches the screen; up to five seconds): with clear set the back buffer is
// cleared to the colour before each flip. The colour the screen shows.
uint32_t FlipUntilShown(uint32_t rgb, int x, int y, bool clear) {
    uint32_t seen = 0;
    for (int i = 0; i < 100; ++i) {
        const float r = ((rgb >> 16) & 255) / 255.0f, g = ((rgb >> 8) & 255) / 255.0f, b = (rgb & 255) / 255.0f;
        if ((clear ? ClearAndFlip(r, g, b) : FlipScreen()) != 0) return 0xFFFFFFFF;
        PumpMessages();
        seen = ScreenPixel(x, y);
        if (seen == rgb) break;
        Sleep(50);
    }
    return seen;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

} // namespace

TEST(GfxD3D11Win, StartsClearsPresentsResizesRestartsAndEndsWithNothingLeft) {
    LogCapture log;
    ASSERT_EQ(StartHardwareWindowGraphics(640, 480), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_GE(g_D3D11.featureLevel, uint32_t(MD_D3D_FEATURE_LEVEL_11_0));
    EXPECT_LE(g_D3D11.featureLevel, uint32_t(MD_D3D_FEATURE_LEVEL_11_1));
    std::printf("feature level 0x%x on \"%ls\"\n", unsigned(g_D3D11.featureLevel),
                reinterpret_cast<const wchar_t *>(g_D3D11DeviceInfo.deviceName));
    EXPECT_EQ(Main().backBufferDesc.Width, 640u);
    EXPECT_NE(g_D3D11SubBackBuffer.texture, nullptr); // the first flips of the start made it

    // Cleared and presented: the window shows the colour.
    EXPECT_TRUE(Near(FlipUntilShown(0xFF8000, 10, 10, true), 0xFF8000)) << std::hex << ScreenPixel(10, 10);
    EXPECT_TRUE(Near(ScreenPixel(639, 479), 0xFF8000)) << std::hex << ScreenPixel(639, 479);
    EXPECT_FALSE(Near(ScreenPixel(641, 10), 0xFF8000)); // the window ends there

    // The window grows: the next flip gives the swap chain the new client size.
    RECT r = {0, 0, 800, 600};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(Win().hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(Main().backBufferDesc.Width, 800u);
    EXPECT_EQ(Main().backBufferDesc.Height, 600u);
    // The back buffer is larger than the screen now: each flip fills it with the background colour
    // before the screen is stretched into it (the stretch waits for its shaders).
    SetBackgroundColor(0, 0, 255, 0);
    EXPECT_TRUE(Near(FlipUntilShown(0x0000FF, 790, 590, false), 0x0000FF)) << std::hex << ScreenPixel(790, 590);

    // A restart with a new screen size makes the device and its swap chain again.
    const int32_t texturesBefore = g_D3D11LiveObjects.texture2D;
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(G.screenWidth, 800);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(g_D3D11SubBackBuffer.width, 800);
    EXPECT_EQ(g_D3D11LiveObjects.texture2D, texturesBefore);
    EXPECT_TRUE(Near(FlipUntilShown(0x00FF00, 400, 300, true), 0x00FF00)) << std::hex << ScreenPixel(400, 300);

    EndHardwareWindowGraphics();
    EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
    EXPECT_FALSE(log.Contains("ID3D11Texture2D : "));
}

TEST(GfxD3D11Win, WithoutTheTestSettingTheStartStaysOnSoftware) {
    LogCapture log;
    EnableDirect3D11BackendForTests(0);
    InstallGraphicsBackend(GRAPHICS_API_D3D9, nullptr);
    InstallWindowHost();
    CreateTestWindow(320, 240);
    SetScreenMode(320, 240, 32, 0);
    SetHardwareRenderingWanted(1);
    ClearEndRequestFlag();
    Win().starting = 1;
    ASSERT_EQ(InitGraphicsSystem(), 0);
    Win().started = 1;
    Win().starting = 0;
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
    EXPECT_FALSE(log.Contains("d3d11.dll"));
    EndWindowGraphics();
    SetHardwareRenderingWanted(0);
}
