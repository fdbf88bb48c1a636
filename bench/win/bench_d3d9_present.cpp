// The Direct3D 9 flip against the Direct3D 11 flip, in one run, each on a new window: 600 frames of
// 640 x 480, each cleared to its own colour and flipped, without waiting for the vertical blank.
// Prints the mean and median time per frame of both back ends and their ratio. Under wine64 both
// devices are Mesa's llvmpipe behind OpenGL: the ratio is informational there (about 1.2). On the
// window Direct3D 11 had used, the Direct3D 9 present switched the window's pixel format at each
// use and took about 50 ms a frame.
#include <cstdio>

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Wrap.h"
#include "MdGfxD3D9.h"
#include "MdGfxD3D9Wrap.h"
#include "MdLog.h"
#include "WinBenchGraphics.h"

#include <objbase.h>

using namespace winbench;

namespace {
constexpr int kFrames = 600;
constexpr int kWidth = 640, kHeight = 480;
} // namespace

int main() {
    // The vertical-blank object of the Direct3D 9 start is made through COM, as the window layer
    // starts it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);

    if (StartGraphics(GRAPHICS_SELECT_D3D11, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) {
        std::fprintf(stderr, "Direct3D 11 did not start\n");
        return 1;
    }
    const OUTPUT_WINDOW &main = g_D3D11Outputs.records[g_D3D11Outputs.mainIndex];
    const FrameTimes d3d11 = RunFrames(kFrames, [&main](int r, int g, int b) {
        const float color[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
        ContextClearRenderTargetViewDirect_D3D11(main.backBufferTarget, color);
    });
    EndGraphics();

    // Direct3D 11 is not installed now: the start comes to Direct3D 9.
    if (StartGraphics(GRAPHICS_SELECT_D3D9_EX, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D9) {
        std::fprintf(stderr, "Direct3D 9 did not start\n");
        return 1;
    }
    const int ex = IsDirect3D9ExCreated_D3D9();
    const FrameTimes d3d9 = RunFrames(kFrames, [](int r, int g, int b) {
        DeviceClear_D3D9(0, nullptr, MD_D3DCLEAR_TARGET, 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) |
                                                             uint32_t(b),
                         1.0f, 0);
    });
    EndGraphics();

    std::printf("%d frames of %d x %d, cleared and flipped, no vertical-blank wait\n", kFrames, kWidth, kHeight);
    std::printf("Direct3D 11 (reference)      : mean %8.3f ms  median %8.3f ms\n", d3d11.meanMs, d3d11.medianMs);
    std::printf("Direct3D 9%s              : mean %8.3f ms  median %8.3f ms\n", ex ? "Ex" : "  ", d3d9.meanMs,
                d3d9.medianMs);
    std::printf("ratio Direct3D 9 / Direct3D 11: mean %.2f  median %.2f\n", d3d9.meanMs / d3d11.meanMs,
                d3d9.medianMs / d3d11.medianMs);
    DestroyWindow(g_window);
    CoUninitialize();
    return 0;
}
