// How a frame reaches the main window: the layered mode, the picture for the inactive state (kept,
// drawn through the graphics system with its drawing flag set, and drawn over the whole screen),
// the override window's scales and the window size options.
#include "unit/GfxTestUtil.h"

#include "MdMediaServices.h"
#include "MdWindow.h"
#include "MdWindowPresent.h"

#include <gtest/gtest.h>

namespace {

struct DrawSeen {
    int calls = 0, graph = -1, drawing = -1, holds = -1;
};
DrawSeen g_seen;

int RecordDraw(int graph) {
    ++g_seen.calls;
    g_seen.graph = graph;
    g_seen.drawing = IsInactiveWindowPictureDrawing();
    g_seen.holds = HoldsInactiveWindowPicture();
    return 0;
}

} // namespace

TEST(WindowPresent, ThePictureForTheInactiveStateIsDrawnWithItsFlagSet) {
    const MEDIA_SERVICES saved = g_MediaServices;
    g_MediaServices.DrawInactiveWindowPicture = RecordDraw;
    g_seen = DrawSeen();
    EXPECT_EQ(HoldsInactiveWindowPicture(), 0);
    EXPECT_EQ(ShowInactiveWindowPicture(), -1); // none set
    EXPECT_EQ(g_seen.calls, 0);
    SetInactiveWindowPicture(7);
    EXPECT_EQ(HoldsInactiveWindowPicture(), 1);
    EXPECT_EQ(ShowInactiveWindowPicture(), 0);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.graph, 7);
    // While it is drawn the flips present it; afterwards they leave the window alone.
    EXPECT_EQ(g_seen.drawing, 1);
    EXPECT_EQ(g_seen.holds, 0);
    EXPECT_EQ(IsInactiveWindowPictureDrawing(), 0);
    EXPECT_EQ(HoldsInactiveWindowPicture(), 1);
    SetInactiveWindowPicture(-5);
    EXPECT_EQ(GetInactiveWindowPicture(), -1);
    EXPECT_EQ(HoldsInactiveWindowPicture(), 0);
    g_MediaServices = saved;
}

TEST(WindowPresent, LayeredModesOverrideScalesAndSizeOptionsAreKept) {
    EXPECT_EQ(SetLayeredWindowMode(3, 0), -1);
    EXPECT_EQ(GetLayeredWindowMode(), LAYERED_WINDOW_OFF);
    EXPECT_EQ(SetLayeredWindowMode(LAYERED_WINDOW_COLOR_KEY, 0xFF00FF00u), 0);
    EXPECT_EQ(GetLayeredWindowMode(), LAYERED_WINDOW_COLOR_KEY);
    EXPECT_EQ(GetLayeredWindowColorKey(), 0x00FF00u);
    // No window natively: nothing can be shown in it.
    const uint32_t pixel = 0xFF123456u;
    EXPECT_EQ(PresentPixelsToLayeredWindow(nullptr, &pixel, 4, 1, 1), -1);
    SetLayeredWindowMode(LAYERED_WINDOW_OFF, 0);

    // The override window's scales are the stored window scale times its factors (not positive: 1).
    SetWindowScale(2.0, 0.0);
    int window = 0;
    SetPresentOverrideWindow(&window, 1.5, -1.0);
    double x = 0, y = 0;
    EXPECT_EQ(GetPresentOverrideWindow(&x, &y), &window);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 2.0);
    SetPresentOverrideWindow(nullptr, 1.0, 1.0);
    EXPECT_EQ(GetPresentOverrideWindow(nullptr, nullptr), nullptr);
    SetWindowScale(1.0, 1.0);

    for (int fixed : {0, 1})
        for (int keep : {0, 1}) {
            SetWindowSizeOptions(fixed, keep);
            EXPECT_EQ(IsWindowSizeOptionOn(), fixed || keep);
        }
    SetWindowSizeOptions(0, 0);
}

// The graphics system's part: the picture stretched over the whole back screen, then a flip for the
// window; the draw target comes back.
class WindowPresentGfxTest : public gfxtest::GfxTest {};

TEST_F(WindowPresentGfxTest, ThePictureCoversTheWholeScreenAndIsFlipped) {
    Start(64, 48);
    const int graph = gfxtest::MakeGraph(4, 4, 0x00FF8040);
    ASSERT_GE(graph, 0);
    const int other = gfxtest::MakeGraph(8, 8, 0);
    ASSERT_EQ(SelectDrawTarget(other), 0);
    const int64_t flipTime = g_GraphicsState.flipTime;
    EXPECT_EQ(DrawInactiveWindowPicture(graph), 0);
    EXPECT_NE(g_GraphicsState.flipTime, flipTime);
    EXPECT_EQ(GetDrawTargetHandle(), other);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    for (const int xy : {0, 31, 63})
        EXPECT_EQ(ReadDrawTargetPixel(xy, xy * 47 / 63) & 0xFFFFFF, 0xFF8040) << xy;
    EXPECT_EQ(DrawInactiveWindowPicture(-1), -1);
}
