// The window and the frame loop of the present benchmarks: one 640 x 480 window of its own, the
// window layer's part for the graphics system (windowed, scale 1), the start and end of the
// graphics system with a chosen back end, and 600 frames cleared to their own colour and flipped.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "WinBenchTiming.h"

namespace presentbench {

inline constexpr int kFrames = 600;
inline constexpr int kWidth = 640, kHeight = 480;

inline HWND g_window = nullptr;
inline int g_started = 0, g_starting = 0;
inline LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline int Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

inline void CreateBenchWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZvD3D11PresentBench";
    RegisterClassW(&wc);
    RECT r = {0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_window = CreateWindowExW(0, wc.lpszClassName, L"present bench", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(g_window, SW_SHOW);
    UpdateWindow(g_window);
    Pump();
}

// The window layer's part: this window, windowed at scale 1.
inline void InstallHost() {
    GRAPHICS_HOST h = {};
    h.isStarted = [] { return g_started; };
    h.isStarting = [] { return g_starting; };
    h.isWindowedMode = [] { return 1; };
    h.getWindowScale = [](double *x, double *y) {
        if (x) *x = 1.0;
        if (y) *y = 1.0;
        return 1.0;
    };
    h.getOutputWindowHandle = []() -> void * { return g_window; };
    h.getWindowClientRect = [](MD_RECT *rect) {
        RECT r = {0, 0, 0, 0};
        GetClientRect(g_window, &r);
        *rect = MD_RECT{r.left, r.top, r.right, r.bottom};
        return 0;
    };
    h.pumpWindowMessagesBody = [] { return Pump(); };
    SetGraphicsHost(nullptr);
    SetGraphicsHost(&h);
}

// enable installs the back end to start (null: the software renderer).
inline int StartGraphics(int (*enable)(int)) {
    if (enable) enable(1);
    SetHardwareRenderingWanted(enable ? 1 : 0);
    SetScreenMode(kWidth, kHeight, 32, 0);
    SetWaitVSync(0);
    ClearEndRequestFlag();
    g_starting = 1;
    const int r = InitGraphicsSystem();
    g_starting = 0;
    g_started = r == 0;
    if (r == 0) SelectDrawTarget(SCREEN_BACK);
    return r;
}

inline void EndGraphics(int (*enable)(int)) {
    TermGraphicsSystem();
    g_started = 0;
    if (enable) enable(0);
}

struct FrameTimes {
    double meanMs, medianMs;
};

// kFrames frames: clear (colour by frame) and flip; the time of each whole frame.
template <class Clear> FrameTimes RunFrames(Clear clear) {
    std::vector<double> times;
    times.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t0 = Now();
        clear(i & 255, (i * 3) & 255, 255 - (i & 255));
        FlipScreen();
        Pump();
        times.push_back((Now() - t0) * 1000.0);
    }
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    return {sum / kFrames, times[times.size() / 2]};
}

} // namespace presentbench
