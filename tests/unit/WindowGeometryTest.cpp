// The window's size, position and scale arithmetic.
#include "MdWindowGeometry.h"

#include <gtest/gtest.h>

TEST(WindowGeometry, ScaleIsNaturalAtOneOrTheDisplayDpi) {
    EXPECT_EQ(IsNaturalWindowScale(1.0, 1.0, 96, 96), 1);
    EXPECT_EQ(IsNaturalWindowScale(1.5, 1.5, 144, 144), 1);
    EXPECT_EQ(IsNaturalWindowScale(1.5, 1.5, 96, 96), 0);
    EXPECT_EQ(IsNaturalWindowScale(1.5, 1.0, 144, 144), 0);
    EXPECT_EQ(IsNaturalWindowScale(1.0 + 1e-8, 1.0, 0, 0), 1);
    EXPECT_EQ(EffectiveWindowScale(0.0), 1.0);
    EXPECT_EQ(EffectiveWindowScale(-2.0), 1.0);
    EXPECT_EQ(EffectiveWindowScale(2.5), 2.5);
}

TEST(WindowGeometry, ClientSizeTruncatesEachAxis) {
    int w = 0, h = 0;
    ComputeScaledClientSize(640, 480, 1.5, 1.5, &w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    ComputeScaledClientSize(320, 240, 1.33, 0.0, &w, &h); // 425.6 -> 425; unset scale counts 1.0
    EXPECT_EQ(w, 425);
    EXPECT_EQ(h, 240);
}

TEST(WindowGeometry, CreationCentresTheClientOriginWithTheFrameOutside) {
    const MD_RECT desktop = {0, 0, 1024, 768};
    int x = 0, y = 0;
    // A 640 x 480 client with a frame of 8 left/right, 31 top, 8 bottom: window 656 x 519.
    ComputeCreationWindowPos(desktop, 656, 519, 8, 31, &x, &y);
    EXPECT_EQ(x, (1024 - 656) / 2 - 8);
    EXPECT_EQ(y, (768 - 519) / 2 - 31);
    const MD_RECT second = {1024, -100, 2048, 668};
    ComputeCreationWindowPos(second, 101, 51, 0, 0, &x, &y);
    EXPECT_EQ(x, 1024 + (1024 - 101) / 2);
    EXPECT_EQ(y, -100 + (768 - 51) / 2);
}

TEST(WindowGeometry, TaskBarIsTakenOffTheDisplayOnItsSide) {
    const MD_RECT display = {0, 0, 1920, 1080};
    const struct {
        MD_RECT taskBar;
        MD_RECT free;
    } cases[] = {
        {{0, 1040, 1920, 1080}, {0, 0, 1920, 1040}},   // bottom
        {{0, 0, 1920, 40}, {0, 40, 1920, 1080}},        // top
        {{0, 0, 60, 1080}, {60, 0, 1920, 1080}},        // left
        {{1860, 0, 1920, 1080}, {0, 0, 1860, 1080}},    // right
        {{-2, 1038, 1922, 1082}, {0, 0, 1920, 1036}},   // bottom, overhanging by its border
        {{100, 1040, 800, 1080}, {0, 0, 1920, 1080}},   // spans neither: ignored
        {{0, 2000, 1920, 2040}, {0, 0, 1920, 1080}},    // on another display
    };
    for (const auto &c : cases) {
        const MD_RECT f = ComputeFreeDisplayArea(display, &c.taskBar);
        EXPECT_EQ(f.left, c.free.left);
        EXPECT_EQ(f.top, c.free.top);
        EXPECT_EQ(f.right, c.free.right);
        EXPECT_EQ(f.bottom, c.free.bottom);
    }
    const MD_RECT whole = ComputeFreeDisplayArea(display, nullptr);
    EXPECT_EQ(whole.bottom, 1080);
    int x, y;
    ComputeCentredWindowPos({0, 0, 1920, 1040}, 656, 519, &x, &y);
    EXPECT_EQ(x, 632);
    EXPECT_EQ(y, 260);
}

namespace {

struct DragCase {
    int edge;
    MD_RECT proposed; // window rectangle
    MD_RECT expected;
    double scale;
};

} // namespace

TEST(WindowGeometry, DragResizeKeepsTheAspectRatio) {
    // Screen 640 x 480, frame 16 x 39 in all, display 1920 x 1080; window at (100, 100).
    const int fw = 16, fh = 39;
    const DragCase cases[] = {
        // Right edge to a client width of 960: 960 x 720, scale 1.5.
        {SIZING_EDGE_RIGHT, {100, 100, 100 + 960 + fw, 100 + 480 + fh}, {100, 100, 100 + 960 + fw, 100 + 720 + fh}, 1.5},
        // Left edge: the left side moves.
        {SIZING_EDGE_LEFT, {0, 100, 100 + 640 + fw, 100 + 480 + fh}, {0, 100, 100 + 640 + fw, 100 + 555 + fh}, 740.0 / 640},
        // Bottom edge drives the height.
        {SIZING_EDGE_BOTTOM, {100, 100, 100 + 640 + fw, 100 + 240 + fh}, {100, 100, 100 + 320 + fw, 100 + 240 + fh}, 0.5},
        // Top edge: the top moves.
        {SIZING_EDGE_TOP, {100, 0, 100 + 640 + fw, 100 + 480 + fh}, {100, 0, 100 + 773 + fw, 100 + 480 + fh}, 580.0 / 480},
        // Corner, the width changed more: the width drives.
        {SIZING_EDGE_BOTTOMRIGHT, {100, 100, 100 + 800 + fw, 100 + 500 + fh}, {100, 100, 100 + 800 + fw, 100 + 600 + fh}, 1.25},
        // Corner, the height changed more: the height drives; top-left moves both.
        {SIZING_EDGE_TOPLEFT, {150, 0, 100 + 640 + fw, 100 + 480 + fh}, {100 + 640 - 773, 0, 100 + 640 + fw, 100 + 480 + fh}, 580.0 / 480},
        // Narrower than 16 pixels: 21 x 16 for a 4:3 screen.
        {SIZING_EDGE_BOTTOMRIGHT, {100, 100, 100 + 10 + fw, 100 + 5 + fh}, {100, 100, 100 + 21 + fw, 100 + 16 + fh}, 21.0 / 640},
        // Wider than the display allows: limited to the display width less the frame.
        {SIZING_EDGE_RIGHT, {0, 0, 3000, 100}, {0, 0, 1920, (1920 - fw) * 480 / 640 + fh}, (1920.0 - fw) / 640},
    };
    for (const DragCase &c : cases) {
        MD_RECT r = c.proposed;
        double scale = 0;
        ComputeDragResize(c.edge, 640, 480, fw, fh, 1920, 1080, &r, &scale);
        EXPECT_EQ(r.left, c.expected.left) << c.edge;
        EXPECT_EQ(r.top, c.expected.top) << c.edge;
        EXPECT_EQ(r.right, c.expected.right) << c.edge;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.edge;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.edge;
    }
}

TEST(WindowGeometry, DragResizeOfAPortraitScreenAndBadInput) {
    MD_RECT r = {0, 0, 5, 5};
    double scale = 0;
    ComputeDragResize(SIZING_EDGE_RIGHT, 240, 320, 0, 0, 1000, 1000, &r, &scale);
    EXPECT_EQ(RectWidth(r), 16); // the shorter side (the width) becomes 16
    EXPECT_EQ(RectHeight(r), 21);
    MD_RECT untouched = {1, 2, 3, 4};
    ComputeDragResize(9, 640, 480, 0, 0, 1000, 1000, &untouched, &scale);
    ComputeDragResize(SIZING_EDGE_RIGHT, 0, 480, 0, 0, 1000, 1000, &untouched, &scale);
    EXPECT_EQ(untouched.right, 3);
    EXPECT_EQ(untouched.bottom, 4);
}

TEST(WindowGeometry, MaximisedScaleAndPositionConversions) {
    // A maximised client of 1921 x 1001 for 640 x 480: min(1920/640, 1000/480) = 2.0833.
    const double s = ComputeMaximisedScale(1921, 1001, 640, 480);
    EXPECT_DOUBLE_EQ(s, 1000.0 / 480);

    WINDOW_VIEW view = {};
    view.client = {100, 50, 100 + 1280, 50 + 960};
    view.screenWidth = 640;
    view.screenHeight = 480;
    view.scaleX = view.scaleY = 2.0;
    int x, y;
    ConvertDesktopToScreenPosWindowed(view, 100 + 301, 50 + 201, &x, &y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 100);
    ConvertDesktopToScreenPosWindowed(view, 99, 49, &x, &y); // left of the client: truncated towards 0
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ConvertScreenToDesktopPosWindowed(view, 150, 100, &x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 250);
    ConvertScreenToDesktopPosWindowed(view, 5000, -7, &x, &y); // clamped to the scaled screen
    EXPECT_EQ(x, 100 + 1280);
    EXPECT_EQ(y, 50);

    // Maximised: the picture is centred in the client area.
    view.client = {0, 0, 1921, 1001};
    view.maximised = 1;
    view.scaleX = view.scaleY = s;
    const int offsetX = (1921 - static_cast<int>(640 * s)) / 2;
    const int offsetY = (1001 - static_cast<int>(480 * s)) / 2;
    ConvertDesktopToScreenPosWindowed(view, offsetX + 1000, offsetY + 500, &x, &y);
    EXPECT_EQ(x, static_cast<int>(1000 / s));
    EXPECT_EQ(y, static_cast<int>(500 / s));
    ConvertScreenToDesktopPosWindowed(view, 0, 0, &x, &y);
    EXPECT_EQ(x, offsetX);
    EXPECT_EQ(y, offsetY);
}
