// The Direct3D 11 flip against the software renderer's GDI presentation, in one run on one window:
// 600 frames of 640 x 480, each cleared to its own colour and flipped, without waiting for the
// vertical blank. Prints the mean and median time per frame of both paths, their ratio, and the
// number of DXGI and Direct3D 11 calls the Direct3D 11 frames made. Under wine64 the device is
// Mesa's llvmpipe behind OpenGL: the ratio is informational there.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Wrap.h"
#include "MdLog.h"
#include "WinBenchTiming.h"

namespace {

constexpr int kFrames = 600;
constexpr int kWidth = 640, kHeight = 480;

HWND g_window = nullptr;
int g_started = 0, g_starting = 0;
long g_deviceCalls = 0;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

void CreateBenchWindow() {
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
void InstallHost() {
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

int StartGraphics(bool direct3D11) {
    EnableDirect3D11BackendForTests(direct3D11 ? 1 : 0);
    SetHardwareRenderingWanted(direct3D11 ? 1 : 0);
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

void EndGraphics() {
    TermGraphicsSystem();
    g_started = 0;
    EnableDirect3D11BackendForTests(0);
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

// ---- Counting the device calls -------------------------------------------------------------------

// A table that forwards every DXGI and Direct3D 11 method to the system's and counts the calls.
template <class F> struct Forward;
template <class R, class... A> struct Forward<R (*)(A...)> {
    template <R (*D3D11_PLATFORM_FUNCS::*Member)(A...)> static R Call(A... args) {
        ++g_deviceCalls;
        return (GetSystemD3D11Platform()->*Member)(args...);
    }
};
#define ZV_COUNT(field) t.field = &Forward<decltype(t.field)>::Call<&D3D11_PLATFORM_FUNCS::field>

D3D11_PLATFORM_FUNCS CountingTable() {
    D3D11_PLATFORM_FUNCS t = *GetSystemD3D11Platform();
    ZV_COUNT(queryInterface);
    ZV_COUNT(release);
    ZV_COUNT(factoryEnumAdapters);
    ZV_COUNT(factoryEnumAdapterByGpuPreference);
    ZV_COUNT(factoryMakeWindowAssociation);
    ZV_COUNT(factoryCreateSwapChain);
    ZV_COUNT(factoryCreateSwapChainForHwnd);
    ZV_COUNT(adapterGetDesc);
    ZV_COUNT(adapterEnumOutputs);
    ZV_COUNT(outputGetDesc);
    ZV_COUNT(outputWaitForVBlank);
    ZV_COUNT(swapChainGetBuffer);
    ZV_COUNT(swapChainGetContainingOutput);
    ZV_COUNT(swapChainGetDesc);
    ZV_COUNT(swapChainPresent);
    ZV_COUNT(swapChainResizeBuffers);
    ZV_COUNT(swapChainSetFullscreenState);
    ZV_COUNT(dxgiDeviceSetMaximumFrameLatency);
    ZV_COUNT(deviceCheckFormatSupport);
    ZV_COUNT(deviceCheckMultisampleQualityLevels);
    ZV_COUNT(deviceCreateBuffer);
    ZV_COUNT(deviceCreateTexture2D);
    ZV_COUNT(deviceCreateTexture3D);
    ZV_COUNT(deviceCreateShaderResourceView);
    ZV_COUNT(deviceCreateRenderTargetView);
    ZV_COUNT(deviceCreateDepthStencilView);
    ZV_COUNT(texture2DGetDesc);
    ZV_COUNT(contextClearState);
    ZV_COUNT(contextFlush);
    ZV_COUNT(contextCopyResource);
    ZV_COUNT(contextOMSetRenderTargets);
    ZV_COUNT(contextRSSetViewports);
    ZV_COUNT(contextResolveSubresource);
    ZV_COUNT(contextClearRenderTargetView);
    ZV_COUNT(contextMap);
    ZV_COUNT(contextUnmap);
    ZV_COUNT(contextUpdateSubresource);
    return t;
}

} // namespace

int main() {
    SetLogOutput(0);
    BuildSineTable();
    CreateBenchWindow();
    InstallHost();

    if (StartGraphics(false) != 0 || GetGraphicsApi() != GRAPHICS_API_SOFTWARE) {
        std::fprintf(stderr, "the software renderer did not start\n");
        return 1;
    }
    const FrameTimes gdi = RunFrames([](int r, int g, int b) {
        SetBackgroundColor(r, g, b, 0);
        ClearDrawTarget(nullptr);
    });
    EndGraphics();

    static const D3D11_PLATFORM_FUNCS counting = CountingTable();
    SetD3D11Platform(&counting);
    if (StartGraphics(true) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) {
        std::fprintf(stderr, "Direct3D 11 did not start\n");
        return 1;
    }
    const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
    g_deviceCalls = 0;
    const FrameTimes d3d11 = RunFrames([&main](int r, int g, int b) {
        const float color[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
        ContextClearRenderTargetViewDirect_D3D11(main.backBufferTarget, color);
    });
    const double callsPerFrame = double(g_deviceCalls) / kFrames;
    const unsigned level = g_D3D11.featureLevel;
    EndGraphics();
    SetD3D11Platform(nullptr);

    std::printf("%d frames of %d x %d, cleared and flipped, no vertical-blank wait\n", kFrames, kWidth, kHeight);
    std::printf("software renderer, GDI present (reference): mean %8.3f ms  median %8.3f ms\n", gdi.meanMs,
                gdi.medianMs);
    std::printf("Direct3D 11 (feature level 0x%x), Present    : mean %8.3f ms  median %8.3f ms\n", level, d3d11.meanMs,
                d3d11.medianMs);
    std::printf("ratio Direct3D 11 / GDI: mean %.2f  median %.2f\n", d3d11.meanMs / gdi.meanMs,
                d3d11.medianMs / gdi.medianMs);
    std::printf("DXGI and Direct3D 11 calls per Direct3D 11 frame: %.2f (the clear included)\n", callsPerFrame);
    DestroyWindow(g_window);
    return 0;
}
