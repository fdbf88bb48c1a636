// The graphics system on a real window: start in window mode with the software renderer, change the
// screen size and the window mode, end; the displays of the system.
#include "GfxWinTestUtil.h"

#include "DaVuveda.h"
#include "MdHandle.h"
#include "unit/LogCapture.h"

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

} // namespace

TEST(GfxWin, SoftwareStartScreenSizeAndWindowModeChangesAndEnd) {
    LogCapture log;
    const int allocations = GetLibAllocCount();
    ASSERT_EQ(StartWindowGraphics(640, 480, 32), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);
    ASSERT_TRUE(MemImgIsValid(&G.screenImage));
    EXPECT_EQ(G.screenImage.width, 640);

    // The screen is presented into the client area: the background colour at first.
    SetBackgroundColor(0, 0, 255, 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(WindowPixel(10, 10), 0x0000FFu);
    EXPECT_EQ(WindowPixel(639, 479), 0x0000FFu);

    // A new screen size: the screens and the window follow.
    ASSERT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    EXPECT_EQ(G.screenImage.width, 800);
    EXPECT_EQ(G.screenImage.base->colorFormat->bytesPerPixel, 2);
    RECT client;
    GetClientRect(Win().hwnd, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    SelectDrawTarget(SCREEN_BACK);
    SetBackgroundColor(255, 0, 0, 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(WindowPixel(799, 599), 0xFF0000u);

    // Full screen keeping the desktop's resolution (fit mode 0): the picture is scaled into the
    // window with its aspect kept.
    Win().windowed = 0;
    ASSERT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 1), 0);
    EXPECT_EQ(G.initialised, 1);
    EXPECT_EQ(IsScaledFullScreen(), 0);
    SelectDrawTarget(SCREEN_BACK);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_GE(G.scalingRect.right, G.scalingRect.left);

    // Back to a window.
    Win().windowed = 1;
    ASSERT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 1), 0);
    SelectDrawTarget(SCREEN_BACK);
    ASSERT_EQ(FlipScreen(), 0);

    EndWindowGraphics();
    EXPECT_EQ(G.initialised, 0);
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_GRAPH].registered);
    EXPECT_EQ(GetDirectDraw7Object(), nullptr);
    EXPECT_EQ(GetLibAllocCount(), allocations);
}

TEST(GfxWin, DisplaysOfTheSystem) {
    LogCapture log;
    const int count = GetDisplayCount();
    ASSERT_GE(count, 1);
    const DISPLAY_RECORD &d = G.displays[G.primaryDisplay];
    EXPECT_EQ(d.primary, 1);
    EXPECT_GT(d.width, 0);
    EXPECT_GT(d.height, 0);
    EXPECT_GE(GetDisplayModeCount(G.primaryDisplay), 0);
    EXPECT_EQ(SelectDisplay(count), -1);
    const int rate = GetDisplayRefreshRate();
    EXPECT_TRUE(rate == -1 || rate >= 20);
    FreeDisplayList();
}
