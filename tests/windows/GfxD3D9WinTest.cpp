// The Direct3D 9 back end on the system's Direct3D 9 (under wine64 in Xvfb: Mesa's llvmpipe), chosen
// by the graphics start because the test setting installs it and Direct3D 11 is not: the Ex device
// with shader model 3.0, a cleared sub back buffer presented into a real window and seen on the
// screen, a restart with a new size, the end with nothing left, a 16-bit game on the 24-bit
// desktop, and the painted borders of a maximised window.
#include "GfxWinTestUtil.h"

#include "MdGfxD3D9.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Wrap.h"
#include "MdGfxVSync.h"
#include "unit/LogCapture.h"

#include <objbase.h>

#include <cstdio>

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

// The window layer's part with hardware drawing wanted and only the Direct3D 9 back end installed.
// COM is started as the window layer does (the vertical-blank object is made through it).
int StartDirect3D9WindowGraphics(int width, int height, int bits) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BuildSineTable();
    InstallGraphicsBackend(GRAPHICS_API_D3D11, nullptr);
    EnableDirect3D9BackendForTests(1);
    InstallWindowHost();
    CreateTestWindow(width, height);
    SetScreenMode(width, height, bits, 0);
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

void EndDirect3D9WindowGraphics() {
    EndWindowGraphics();
    EnableDirect3D9BackendForTests(0);
    SetHardwareRenderingWanted(0);
    CoUninitialize();
}

// Clears what the screen draws into (the sub back buffer) and flips: nothing draws before the draw
// operations exist, so the window shows the cleared colour.
int ClearAndFlip(uint32_t rgb) { return DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, 0xFF000000u | rgb, 1.0f, 0) != 0
                                            ? -1
                                            : FlipScreen(); }

// The colour the screen shows at a point of the window's client area, as 0x00RRGGBB.
uint32_t ScreenPixel(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(Win().hwnd, &p);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

// Flips until the screen shows the colour at the point (up to five seconds); with clear set the
// screen is cleared to the colour before each flip.
uint32_t FlipUntilShown(uint32_t rgb, int x, int y, bool clear) {
    uint32_t seen = 0;
    for (int i = 0; i < 100; ++i) {
        if ((clear ? ClearAndFlip(rgb) : FlipScreen()) != 0) return 0xFFFFFFFF;
        PumpMessages();
        seen = ScreenPixel(x, y);
        if (Near(seen, rgb)) break;
        Sleep(50);
    }
    return seen;
}

bool NothingLeft() {
    return !IsDeviceCreated_D3D9() && !IsDirect3D9Created_D3D9() && !g_D3D9.module && !g_D3D9.swapChain &&
           !g_D3D9DeviceInfo.backBuffer && !g_D3D9SubBackBuffer.surface && !g_D3D9SubBackBuffer.texture &&
           g_D3D9SurfacePool.count == 0 && !GetVSyncDirectDrawObject();
}

} // namespace

TEST(GfxD3D9Win, ExDeviceStartsClearsPresentsRestartsAndEndsWithNothingLeft) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(IsDirect3D9ExCreated_D3D9(), 1);
    EXPECT_EQ(g_D3D9DeviceInfo.vs30, 1);
    EXPECT_EQ(g_D3D9DeviceInfo.ps30, 1);
    std::printf("Direct3D 9: \"%s\" \"%s\", back buffer format %u, lock %s\n", g_D3D9DeviceInfo.driverName,
                g_D3D9DeviceInfo.description, unsigned(g_D3D9DeviceInfo.backBufferFormat),
                g_D3D9DeviceInfo.backBufferLockUsable ? "used" : "not used");
    EXPECT_TRUE(log.Contains("IDirect3DDevice9Ex オブジェクトを取得します.... "));
    EXPECT_NE(g_D3D9SubBackBuffer.surface, nullptr); // the first flips of the start made it

    EXPECT_TRUE(Near(FlipUntilShown(0xFF8000, 10, 10, true), 0xFF8000)) << std::hex << ScreenPixel(10, 10);
    EXPECT_TRUE(Near(ScreenPixel(639, 479), 0xFF8000)) << std::hex << ScreenPixel(639, 479);
    EXPECT_FALSE(Near(ScreenPixel(641, 10), 0xFF8000)); // the window ends there

    // The pools hold a surface lent and returned; the restart makes it again.
    const int entry = GetSysMemSurface_D3D9(16, 16, g_D3D9DeviceInfo.backBufferFormat, 0);
    ASSERT_GE(entry, 0);
    ReturnSysMemSurface_D3D9(entry, 0);

    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    EXPECT_EQ(G.hardwareActive, 1);
    EXPECT_EQ(G.screenWidth, 800);
    FitClient(800, 600);
    EXPECT_NE(g_D3D9SurfacePool.entries[entry].object, nullptr);
    EXPECT_TRUE(Near(FlipUntilShown(0x00FF00, 790, 590, true), 0x00FF00)) << std::hex << ScreenPixel(790, 590);

    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
    EXPECT_TRUE(log.Contains("d3d9.dll の解放 1\r\n"));
}

TEST(GfxD3D9Win, ASixteenBitGameTakesTheDesktopsDepthInAWindow) {
    LogCapture log;
    ASSERT_EQ(StartDirect3D9WindowGraphics(640, 480, 16), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    // The desktop of Xvfb is 24-bit: the device's back buffer is X8R8G8B8 and the game runs at 32.
    EXPECT_EQ(g_D3D9DeviceInfo.backBufferFormat, uint32_t(MD_D3DFMT_X8R8G8B8));
    EXPECT_EQ(G.colorBits, 32);
    EXPECT_TRUE(log.Contains("画面のフォーマットは D3DFMT_X8R8G8B8 です\r\n"));
    EXPECT_TRUE(Near(FlipUntilShown(0x3060C0, 20, 20, true), 0x3060C0)) << std::hex << ScreenPixel(20, 20);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}

TEST(GfxD3D9Win, AMaximisedWindowShowsPaintedBorders) {
    ASSERT_EQ(StartDirect3D9WindowGraphics(320, 240, 32), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    SetBackgroundColor(0, 0, 255, 0);
    // First shown in a window at twice the size (a new window takes a moment before presents reach
    // the screen, and under Wine a maximised window shows presents only once it was resized before).
    Win().scale = 2.0;
    FitClient(320, 240);
    ASSERT_TRUE(Near(FlipUntilShown(0xFFFF00, 600, 400, true), 0xFFFF00)) << std::hex << ScreenPixel(600, 400);
    Win().scale = 1.0;
    RECT client = {0, 0, 0, 0};
    // The maximised frame reaches the window a moment later under Wine.
    for (int i = 0; i < 100 && client.right <= 330; ++i) {
        ShowWindow(Win().hwnd, SW_MAXIMIZE);
        PumpMessages();
        GetClientRect(Win().hwnd, &client);
        Sleep(50);
    }
    ASSERT_GT(client.right, 330);
    // The picture sits in the middle; the borders around it are painted with GDI in the background
    // colour on the three flips after the window's frame changed. Read from the window's own pixels,
    // top and left: under Wine the GL surface of the present covers the window's right and bottom
    // part in them (the recording fake's tests check all four strips).
    const int cx = client.right / 2, cy = client.bottom / 2;
    EXPECT_TRUE(Near(FlipUntilShown(0xFFFF00, cx, cy, true), 0xFFFF00)) << std::hex << ScreenPixel(cx, cy);
    ShowWindow(Win().hwnd, SW_RESTORE);
    PumpMessages();
    ASSERT_EQ(ClearAndFlip(0xFFFF00), 0);
    for (int i = 0; i < 100 && !IsZoomed(Win().hwnd); ++i) {
        ShowWindow(Win().hwnd, SW_MAXIMIZE);
        PumpMessages();
        Sleep(20);
    }
    GetClientRect(Win().hwnd, &client);
    ASSERT_EQ(ClearAndFlip(0xFFFF00), 0);
    EXPECT_TRUE(Near(WindowPixel(2, 2), 0x0000FF)) << std::hex << WindowPixel(2, 2);

    EXPECT_TRUE(Near(WindowPixel(2, client.bottom / 2), 0x0000FF)) << std::hex << WindowPixel(2, client.bottom / 2);
    EndDirect3D9WindowGraphics();
    EXPECT_TRUE(NothingLeft());
}
