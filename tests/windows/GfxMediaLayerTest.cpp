// The graphics system inside the media layer: the layer's start creates the window and starts the
// graphics system through the service table, draws reach the window, and the layer's end ends it.
#include <windows.h>

#include <gtest/gtest.h>

#include "MdHandle.h"
#include "MdSystem.h"
#include "MdMediaServices.h"
#include "Windows/MdWindowWin.h"
#include "MdGfx.h"
#include "MdGfxServices.h"
#include "unit/LogCapture.h"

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
