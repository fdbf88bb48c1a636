// The graphics system inside the media layer: the layer's start creates the window and starts the
// graphics system through the service table, draws reach the window, and the layer's end ends it.
// On Direct3D 9 the frame loop's flips and pumps run in the layer's own window.
#include <windows.h>

#include <gtest/gtest.h>

#include "MdHandle.h"
#include "MdSystem.h"
#include "MdMediaServices.h"
#include "Windows/MdWindowWin.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGfxServices.h"
#include "MdGfxVSync.h"
#include "MdWindow.h"
#include "unit/LogCapture.h"
#include "unit/VSyncFake.h"

TEST(GfxMediaLayer, TheLayerStartsAndEndsTheGraphicsSystem) {
    LogCapture log;
    InstallGraphicsServices();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
    ASSERT_EQ(SetWaitVSync(0), 0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_EQ(g_MediaServices.IsGraphicsRunning(), 1);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);
    EXPECT_EQ(GetDrawTargetHandle(), -4); // the start selects the back screen, then the front screen
    EXPECT_EQ(SetHardwareRenderingWanted(1), -1);
    EXPECT_EQ(SetScreenMode(800, 600, 32, 0), 0); // a change after the start, through the window
    int w = 0, h = 0;
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    DrawBoxShape(0, 0, 800, 600, PackScreenColor(0, 0, 0), 1);
    DrawBoxShape(20, 30, 120, 130, PackScreenColor(0, 255, 0), 1);
    ASSERT_EQ(FlipScreenForWindow(), 0);
    HWND window = static_cast<HWND>(QueryMainWindowHandle());
    HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    ReleaseDC(window, dc);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EndMediaLibrary();
    EXPECT_EQ(g_MediaServices.IsGraphicsRunning(), 0);
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_GRAPH].registered);
}

// The vertical-blank object only waits. Bound to the main window, it gave the window a pixel format
// of its own under Wine, which every Direct3D 9 present then switched away and back.
TEST(GfxMediaLayer, TheVerticalBlankObjectIsBoundToNoWindow) {
    LogCapture log;
    vsynctest::FakeDisplay display;
    vsynctest::FakeDisplay::Current() = &display;
    const VSYNC_PLATFORM_FUNCS table = vsynctest::FakeDisplay::Table();
    SetVSyncPlatform(&table);
    InstallGraphicsServices();
    ASSERT_EQ(SetScreenMode(320, 240, 32, 0), 0);
    ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    EXPECT_NE(QueryMainWindowHandle(), nullptr);
    EXPECT_EQ(display.cooperativeLevels, 1);
    EXPECT_EQ(display.cooperativeWindow, nullptr);
    EndMediaLibrary();
    SetVSyncPlatform(nullptr);
    vsynctest::FakeDisplay::Current() = nullptr;
}

namespace {
int s_paints;
LRESULT CALLBACK CountPaints(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_PAINT) ++s_paints;
    return 0;
}
} // namespace

// Under Wine a Direct3D 9 present made the window repaint: the device switched the window's pixel
// format away from the vertical-blank object's and back at each use. A repaint that presented again
// made the next one, and the pump, taking messages while they came, never returned to the game. Now
// the window keeps the device's pixel format and a present makes no repaint; a repaint soon after a
// frame's present presents nothing, and each pump returns.
TEST(GfxMediaLayer, Direct3D9FramesFlipAndPumpWithoutRepaintingForever) {
    LogCapture log;
    InstallGraphicsServices();
    InstallDirect3D11Backend();
    InstallDirect3D9Backend();
    SetRunWhileInactive(1); // an unattended run may get no activation
    ASSERT_EQ(SetScreenMode(320, 240, 32, 0), 0);
    ASSERT_EQ(SelectGraphicsApi(GRAPHICS_SELECT_D3D9_EX), 0);
    ASSERT_EQ(SetWaitVSync(0), 0);
    SetWindowMessageHook(CountPaints);
    s_paints = 0;
    ASSERT_EQ(StartMediaLibrary(), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D9);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    int repaintPresents = 0;
    for (int frame = 0; frame < 60; ++frame) {
        DrawBoxShape(0, 0, 320, 240, PackScreenColor(frame * 4, 0, 0), 1);
        ASSERT_EQ(FlipScreen(), 0);
        const int64_t presented = g_GraphicsState.flipTime;
        ASSERT_EQ(PumpWindowMessages(), 0);
        repaintPresents += g_GraphicsState.flipTime != presented;
    }
    // At most the first frames repaint the window (62 repaints for 60 frames when each present
    // switched its pixel format). Of repaints, only one that comes more than 64 ms after its
    // frame's present (a loaded machine) presents again, and the repaint that present makes does not.
    EXPECT_LT(s_paints, 10);
    EXPECT_LT(repaintPresents, 10) << s_paints << " repaints";
    std::printf("60 Direct3D 9 frames: %d repaints of the window, %d presented\n", s_paints, repaintPresents);
    EndMediaLibrary();
    SetWindowMessageHook(nullptr);
    SetRunWhileInactive(0);
    RemoveDirect3D11Backend();
    RemoveDirect3D9Backend();
    SetDirect3D11Allowed(1);
    SetHardwareRenderingWanted(0);
}
