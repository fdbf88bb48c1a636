// A real main window for the graphics tests under Windows: it stands in for the window layer
// (started flags, windowed or full screen, scale, client rectangle, message pump) and draws nothing
// itself, so the window's pixels are what the graphics system presents.
#pragma once

#include <windows.h>

#include "MdBaseFunc.h"
#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGraph.h"
#include "MdGraphLoad.h"
#include "MdHandle.h"
#include "MdMediaServices.h"
#include "MdWindowPresent.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace gfxwin {

struct TestWindow {
    HWND hwnd = nullptr;
    int started = 0;
    int starting = 0;
    int windowed = 1;
    double scale = 1.0;
    int timerFlips = 0;
};

inline TestWindow &Win() {
    static TestWindow w;
    return w;
}

inline LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline int PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Resizes the client area to the screen size times the scale.
inline void FitClient(int width, int height) {
    RECT r = {0, 0, LONG(width * Win().scale), LONG(height * Win().scale)};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(Win().hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpMessages();
}

inline void CreateTestWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZvGfxTestWindow";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassW(&wc);
        registered = true;
    }
    Win().hwnd = CreateWindowExW(0, L"ZvGfxTestWindow", L"gfx test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(Win().hwnd, SW_SHOW);
    UpdateWindow(Win().hwnd);
    FitClient(width, height);
}

inline void DestroyTestWindow() {
    if (Win().hwnd) DestroyWindow(Win().hwnd);
    Win().hwnd = nullptr;
    PumpMessages();
}

inline void InstallWindowHost() {
    GRAPHICS_HOST h = {};
    h.isStarted = [] { return Win().started; };
    h.isStarting = [] { return Win().starting; };
    h.isWindowedMode = [] { return Win().windowed; };
    h.applyWindowStyle = [](int) {
        FitClient(g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight);
        return 0;
    };
    h.getWindowScale = [](double *x, double *y) {
        const double s = Win().windowed ? Win().scale : 1.0;
        if (x) *x = s;
        if (y) *y = s;
        return s;
    };
    h.getOutputWindowHandle = []() -> void * { return Win().hwnd; };
    h.getWindowClientRect = [](MD_RECT *rect) {
        RECT r = {0, 0, 0, 0};
        GetClientRect(Win().hwnd, &r);
        *rect = MD_RECT{r.left, r.top, r.right, r.bottom};
        return 0;
    };
    h.pumpWindowMessagesBody = [] { return PumpMessages(); };
    SetGraphicsHost(nullptr);
    SetGraphicsHost(&h);
}

// The media layer's part: the window, then the graphics start with the back and front screens.
inline int StartWindowGraphics(int width, int height, int bits) {
    BuildSineTable();
    InstallGraphicsBackend(GRAPHICS_API_D3D9, nullptr);
    InstallGraphicsBackend(GRAPHICS_API_D3D11, nullptr);
    InstallWindowHost();
    CreateTestWindow(width, height);
    SetScreenMode(width, height, bits, 0);
    SetWaitVSync(0);
    SetHardwareRenderingWanted(0);
    ClearEndRequestFlag(); // as the layer's start does: an earlier end in this process is over
    Win().starting = 1;
    const int r = InitGraphicsSystem();
    if (r == 0) {
        SelectDrawTarget(SCREEN_BACK);
        SelectDrawTarget(SCREEN_FRONT);
        SelectDrawTarget(SCREEN_BACK);
        Win().started = 1;
    }
    Win().starting = 0;
    return r;
}

inline void EndWindowGraphics() {
    TermGraphicsSystem();
    Win().started = 0;
    Win().windowed = 1;
    Win().scale = 1.0;
    DestroyTestWindow();
    SetGraphicsHost(nullptr);
    g_GraphicsState.fitModeRequested = g_GraphicsState.fitMode = 0;
}

// A hardware back end started in the window as the program starts one: both back-end tables
// installed, the renderer chosen by its SelectGraphicsApi code (GRAPHICS_SELECT_D3D11 or _D3D9_EX).
inline int StartBackendWindowGraphics(int selection, int width, int height, int bits) {
    BuildSineTable();
    InstallDirect3D11Backend();
    InstallDirect3D9Backend();
    InstallWindowHost();
    CreateTestWindow(width, height);
    SetScreenMode(width, height, bits, 0);
    SetWaitVSync(0);
    SelectGraphicsApi(selection);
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

inline void EndBackendWindowGraphics() {
    EndWindowGraphics();
    RemoveDirect3D11Backend();
    RemoveDirect3D9Backend();
    SetDirect3D11Allowed(1);
    SetHardwareRenderingWanted(0);
}

// The colour the screen shows at a point of the window's client area, as 0x00RRGGBB: a screenshot
// of the window (the window's own device context does not see what a hardware back end presents).
inline uint32_t ScreenPixel(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(Win().hwnd, &p);
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// Whether two 0x00RRGGBB colours differ by at most slack in every channel.
inline bool Near(uint32_t a, uint32_t b, int slack = 2) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -slack || d > slack) return false;
    }
    return true;
}

// Flips until the screen shows the colour at the point (a new window may take a moment before what
// is presented into it reaches the screen; within the wait's cap). With clear set, clearAndFlip
// clears what the screen draws into to the colour and flips, instead of a plain flip. The colour
// the screen shows, or 0xFFFFFFFF when a flip fails.
inline uint32_t FlipUntilShown(int (*clearAndFlip)(uint32_t rgb), uint32_t rgb, int x, int y, bool clear) {
    uint32_t seen = 0;
    zvwait::AwaitOutcome(
        [&] {
            if ((clear ? clearAndFlip(rgb) : FlipScreen()) != 0) return (seen = 0xFFFFFFFF), true;
            PumpMessages();
            seen = ScreenPixel(x, y);
            return Near(seen, rgb);
        },
        zvwait::kOutcomeCapMs, 50);
    return seen;
}

// The colour of a window pixel read back through GDI, as 0x00RRGGBB.
inline uint32_t WindowPixel(int x, int y) {
    HDC dc = GetDC(Win().hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(Win().hwnd, dc);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// ---- The flip's special cases -------------------------------------------------------------------

struct InactiveHost {
    static int &Holds() {
        static int holds = 0;
        return holds;
    }
};

// On a hardware back end started in the test window (at least 160 x 120, the back screen the draw
// target), the window layer's special cases of the flip as the screen shows them:
// - an inactive window that holds its picture for the inactive state keeps showing what it shows;
// - a layered window (the colour-key mode, the window made WS_EX_LAYERED) shows a copy of the
//   screen: a box where it was drawn, and, where the screen has the key colour, the window behind.
// clearAndFlip clears what the screen draws into to a colour and flips; without layered, the
// layered window is left out.
inline void ExpectFlipSpecialCasesOnScreen(int (*clearAndFlip)(uint32_t rgb), bool layered = true) {
    ASSERT_TRUE(Near(FlipUntilShown(clearAndFlip, 0x00FF00, 50, 50, true), 0x00FF00));
    GRAPHICS_HOST h = {};
    h.isMainWindowActive = [] { return 1 - InactiveHost::Holds(); };
    h.holdsInactivePicture = [] { return InactiveHost::Holds(); };
    SetGraphicsHost(&h);
    InactiveHost::Holds() = 1;
    EXPECT_EQ(clearAndFlip(0xFF0000), 0);
    for (int i = 0; i < 4; ++i) {
        PumpMessages();
        Sleep(50);
    }
    EXPECT_TRUE(Near(ScreenPixel(50, 50), 0x00FF00)) << std::hex << ScreenPixel(50, 50);
    InactiveHost::Holds() = 0;
    EXPECT_TRUE(Near(FlipUntilShown(clearAndFlip, 0xFF0000, 50, 50, true), 0xFF0000));

    // The window layer puts its picture for the inactive state on the window, stretched over the
    // whole screen, and the flips leave it there.
    const int picture = CreateScreenGraph(40, 30, 0);
    ASSERT_GE(picture, 0);
    ASSERT_EQ(FillGraph(picture, 0, 0, 255, 255), 0);
    const MEDIA_SERVICES savedServices = g_MediaServices;
    g_MediaServices.DrawInactiveWindowPicture = DrawInactiveWindowPicture;
    h = GRAPHICS_HOST{};
    h.holdsInactivePicture = HoldsInactiveWindowPicture;
    SetGraphicsHost(&h);
    InactiveHost::Holds() = 1; // the window is inactive
    SetInactiveWindowPicture(picture);
    uint32_t shown = 0;
    int showResult = 0;
    zvwait::AwaitOutcome(
        [&] {
            if ((showResult = ShowInactiveWindowPicture()) != 0) return true;
            PumpMessages();
            shown = ScreenPixel(150, 110);
            return Near(shown, 0x0000FF);
        },
        zvwait::kOutcomeCapMs, 50);
    ASSERT_EQ(showResult, 0);
    EXPECT_TRUE(Near(shown, 0x0000FF)) << std::hex << shown;
    EXPECT_EQ(clearAndFlip(0x00FF00), 0);
    for (int i = 0; i < 4; ++i) {
        PumpMessages();
        Sleep(50);
    }
    EXPECT_TRUE(Near(ScreenPixel(10, 10), 0x0000FF)) << std::hex << ScreenPixel(10, 10);
    SetInactiveWindowPicture(-1);
    InactiveHost::Holds() = 0;
    g_MediaServices = savedServices;
    DeleteTypedHandle(picture);
    EXPECT_TRUE(Near(FlipUntilShown(clearAndFlip, 0xFF0000, 50, 50, true), 0xFF0000));

    if (!layered) {
        InstallWindowHost();
        return;
    }
    // A window behind the test window, in a colour of its own, shows through the key colour.
    HWND window = Win().hwnd;
    RECT area = {0, 0, 0, 0};
    GetWindowRect(window, &area);
    HWND behind = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP | SS_WHITERECT, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(behind, nullptr);
    SetWindowPos(behind, window, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ASSERT_EQ(SetLayeredWindowMode(LAYERED_WINDOW_COLOR_KEY, 0xFF00FF), 0);
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    h = GRAPHICS_HOST{};
    h.getLayeredWindowMode = GetLayeredWindowMode;
    h.presentToLayeredWindow = PresentPixelsToLayeredWindow;
    SetGraphicsHost(&h);
    const MD_RECT box = {20, 30, 90, 80};
    uint32_t inBox = 0, outside = 0;
    bool drawn = true;
    zvwait::AwaitOutcome(
        [&] {
            SetBackgroundColor(255, 0, 255, 0);
            drawn = ClearDrawTarget(nullptr) == 0;
            SetBackgroundColor(0, 0, 255, 0);
            drawn = drawn && ClearDrawTarget(&box) == 0 && FlipScreen() == 0;
            if (!drawn) return true;
            PumpMessages();
            inBox = ScreenPixel(50, 50);
            outside = ScreenPixel(120, 100);
            return Near(inBox, 0x0000FF) && Near(outside, 0xFFFFFF);
        },
        zvwait::kOutcomeCapMs, 50);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(Near(inBox, 0x0000FF)) << std::hex << inBox;
    EXPECT_TRUE(Near(outside, 0xFFFFFF)) << std::hex << outside;
    EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    SetBackgroundColor(0, 0, 0, 0);
    SetLayeredWindowMode(LAYERED_WINDOW_OFF, 0);
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
    ReleaseLayeredWindowBitmap();
    DestroyWindow(behind);
    PumpMessages();
    InstallWindowHost();
}

// ---- Read-back through the front end ------------------------------------------------------------

// The pixel (x, y) of a locked image as 0x00RRGGBB.
inline uint32_t LockedRgb(const BASEIMAGE &image, int x, int y) {
    uint32_t code = 0;
    std::memcpy(&code, static_cast<const uint8_t *>(image.pixels) + size_t(y) * size_t(image.pitch) + size_t(x) * 4, 4);
    int r = 0, g = 0, b = 0;
    UnpackColorCode(&image.colorFormat, code, &r, &g, &b, nullptr);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Every pixel of the draw target's width x height top-left area as 0x00RRGGBB, row by row, through
// a read-only lock; empty when the lock fails.
inline std::vector<uint32_t> DrawTargetPixels(int width, int height) {
    const MD_RECT whole = {0, 0, width, height};
    BASEIMAGE image;
    if (LockDrawTargetAsBaseImage(&whole, &image, -1, -1, -1, 1, 0) != 0) return {};
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = LockedRgb(image, x, y);
    UnlockDrawTarget();
    return pixels;
}

// On a started back end of at least 160 x 120: the screen cleared black, then a rectangle clear
// touches only the rectangle, read back pixel by pixel.
inline void ExpectRectangleClearReadsBack() {
    SetBackgroundColor(0, 0, 0, 255);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    SetBackgroundColor(0, 128, 255, 255);
    const MD_RECT area = {20, 30, 60, 50};
    ASSERT_EQ(ClearDrawTarget(&area), 0);
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    for (const Probe &p : {Probe{20, 30, 0x0080FF}, Probe{59, 49, 0x0080FF}, Probe{19, 30, 0}, Probe{60, 49, 0},
                           Probe{20, 50, 0}, Probe{100, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(uint32_t(ReadDrawTargetPixel(p.x, p.y)) & 0xFFFFFF, p.rgb);
    }
}

// A 64 x 32 graph cleared red with a green box drawn into it reads back as drawn, pixel by pixel
// and through a lock, then drawn on the screen at (100, 80) reads back there.
inline void ExpectDrawnGraphReadsBack() {
    const int graph = CreateScreenGraph(64, 32, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    SetBackgroundColor(255, 0, 0, 255);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    ASSERT_EQ(DrawBoxShape(8, 4, 24, 20, 0x00FF00, 1), 0);
    EXPECT_EQ(uint32_t(ReadDrawTargetPixel(8, 4)) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(uint32_t(ReadDrawTargetPixel(24, 20)) & 0xFFFFFF, 0xFF0000u);
    int greens = 0;
    for (uint32_t rgb : DrawTargetPixels(64, 32)) greens += rgb == 0x00FF00 ? 1 : 0;
    EXPECT_EQ(greens, 16 * 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(BlitGraph(100, 80, graph, 0), 0);
    EXPECT_EQ(uint32_t(ReadDrawTargetPixel(108, 84)) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(uint32_t(ReadDrawTargetPixel(100, 80)) & 0xFFFFFF, 0xFF0000u);
    ReleaseHandle(graph);
}

} // namespace gfxwin
