// The Direct3D 11 flip against the software renderer's GDI presentation, in one run on one window:
// 600 frames of 640 x 480, each cleared to its own colour and flipped, without waiting for the
// vertical blank. Prints the mean and median time per frame of both paths, their ratio, and the
// number of DXGI and Direct3D 11 calls the Direct3D 11 frames made. Under wine64 the device is
// Mesa's llvmpipe behind OpenGL: the ratio is informational there.
#include <windows.h>

#include <cstdio>

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Wrap.h"
#include "MdLog.h"
#include "WinBenchGraphics.h"
#include "WinBenchTiming.h"

namespace {

using namespace winbench;

constexpr int kFrames = 600;
constexpr int kWidth = 640, kHeight = 480;

long g_deviceCalls = 0;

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
    OpenBenchWindow(kWidth, kHeight);

    if (StartGraphics(GRAPHICS_SELECT_SOFTWARE, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_SOFTWARE) {
        std::fprintf(stderr, "the software renderer did not start\n");
        return 1;
    }
    const FrameTimes gdi = RunFrames(kFrames, [](int r, int g, int b) {
        SetBackgroundColor(r, g, b, 0);
        ClearDrawTarget(nullptr);
    });
    EndGraphics();

    static const D3D11_PLATFORM_FUNCS counting = CountingTable();
    SetD3D11Platform(&counting);
    if (StartGraphics(GRAPHICS_SELECT_D3D11, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) {
        std::fprintf(stderr, "Direct3D 11 did not start\n");
        return 1;
    }
    const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
    g_deviceCalls = 0;
    const FrameTimes d3d11 = RunFrames(kFrames, [&main](int r, int g, int b) {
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
