// The graphics start of the Windows-side measurements: a shown window of a given client size (a
// new one after each end), the window layer's part for it (windowed at scale 1), the graphics
// system started on the software renderer or on a hardware back end chosen as the program chooses
// one, and ended again, and the timed loop of frames cleared to their own colour and flipped.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGfxHost.h"
#include "MdLog.h"
#include "WinBenchTiming.h"

namespace winbench {

inline HWND g_window = nullptr;
inline int g_windowWidth = 0, g_windowHeight = 0;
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

inline void CreateBenchWindow(int width, int height) {
    g_windowWidth = width;
    g_windowHeight = height;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZvWinBench";
    RegisterClassW(&wc);
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    g_window = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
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

// selection is the SelectGraphicsApi code of the renderer to start (GRAPHICS_SELECT_SOFTWARE,
// _D3D9_EX or _D3D11), with both back-end tables installed as the program has them.
inline int StartGraphics(int selection, int width, int height) {
    InstallDirect3D11Backend();
    InstallDirect3D9Backend();
    SelectGraphicsApi(selection);
    SetScreenMode(width, height, 32, 0);
    SetWaitVSync(0);
    ClearEndRequestFlag();
    g_starting = 1;
    const int r = InitGraphicsSystem();
    g_starting = 0;
    g_started = r == 0;
    if (r == 0) SelectDrawTarget(SCREEN_BACK);
    return r;
}

// The log silenced, the sine table built, the window shown and the window layer's part installed.
inline void OpenBenchWindow(int width, int height) {
    SetLogOutput(0);
    BuildSineTable();
    CreateBenchWindow(width, height);
    InstallHost();
}

// Ends the graphics system and gives the next start a new window: a device leaves its pixel format
// on the window, and under Wine the next device then switched the window to its own format and back
// at each use, which made its frames take seconds.
inline void EndGraphics() {
    TermGraphicsSystem();
    g_started = 0;
    RemoveDirect3D11Backend();
    RemoveDirect3D9Backend();
    DestroyWindow(g_window);
    CreateBenchWindow(g_windowWidth, g_windowHeight);
}

struct FrameTimes {
    double meanMs, medianMs;
};

// frames frames: clear (a colour by frame) and flip; the mean and median time of a whole frame.
template <class Clear> FrameTimes RunFrames(int frames, Clear clear) {
    std::vector<double> times;
    times.reserve(size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const double t0 = Now();
        clear(i & 255, (i * 3) & 255, 255 - (i & 255));
        FlipScreen();
        Pump();
        times.push_back((Now() - t0) * 1000.0);
    }
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    return {sum / frames, times[times.size() / 2]};
}

} // namespace winbench
