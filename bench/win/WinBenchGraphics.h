// The graphics start of the Windows-side measurements: one shown window of a given client size,
// the window layer's part for it (windowed at scale 1), and the graphics system started on the
// software renderer or on the Direct3D 11 back end (test setting) and ended again.
#pragma once

#include <windows.h>

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxHost.h"
#include "MdLog.h"

namespace winbench {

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

inline void CreateBenchWindow(int width, int height) {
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

inline int StartGraphics(bool direct3D11, int width, int height) {
    EnableDirect3D11BackendForTests(direct3D11 ? 1 : 0);
    SetHardwareRenderingWanted(direct3D11 ? 1 : 0);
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

inline void EndGraphics() {
    TermGraphicsSystem();
    g_started = 0;
    EnableDirect3D11BackendForTests(0);
}

} // namespace winbench
