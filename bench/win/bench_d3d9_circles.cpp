// Filled circles on Direct3D 9 against the same circles on Direct3D 11, in one run on one window:
// 1,000 filled circles of radius 50 spread over a 640 x 480 screen, opaque and then translucent,
// each round ended by a pixel read so that the device has drawn everything. Prints the best time of
// a round on both back ends and their ratio. Under wine64 both devices are Mesa's llvmpipe behind
// OpenGL: the ratio compares what each back end hands the device (Direct3D 9 draws a circle's rows
// as a line list from its own buffer, Direct3D 11 as triangles through its vertex batch). The same
// rounds of 1,000 filled 100 x 100 boxes (triangles through the vertex batch on both) show what the
// device costs apart from the rows' lines.
#include <cstdio>

#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "WinBenchGraphics.h"

#include <objbase.h>

using namespace winbench;

namespace {

constexpr int kCircles = 1000, kRadius = 50, kRounds = 5;
constexpr int kWidth = 640, kHeight = 480;

// The best time in milliseconds of a round of kCircles circles (or boxes of the circles' width),
// opaque or at half blend.
double BestRoundMs(int blendParam, bool boxes = false) {
    ApplyBlendMode(blendParam == 255 ? 0 : 1, blendParam);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double t0 = Now();
        for (int i = 0; i < kCircles; ++i) {
            const int x = (i * 37) % kWidth, y = (i * 53) % kHeight;
            const uint32_t color = 0xFF8040u ^ uint32_t(i * 0x010203);
            if (boxes) DrawBoxShape(x - kRadius, y - kRadius, x + kRadius, y + kRadius, color, 1);
            else DrawCircleShape(x, y, kRadius, color, 1, 1);
        }
        ReadDrawTargetPixel(0, 0);
        best = std::min(best, (Now() - t0) * 1000.0);
        FlipScreen();
        Pump();
    }
    ApplyBlendMode(0, 255);
    return best;
}

struct Times {
    double opaque, translucent, boxes;
};

bool Measure(int selection, int api, const char *name, Times *out) {
    if (StartGraphics(selection, kWidth, kHeight) != 0 || GetGraphicsApi() != api) {
        std::fprintf(stderr, "%s did not start\n", name);
        return false;
    }
    BestRoundMs(255); // the first round makes the device's objects
    out->opaque = BestRoundMs(255);
    out->translucent = BestRoundMs(128);
    out->boxes = BestRoundMs(255, true);
    EndGraphics();
    return true;
}

} // namespace

int main() {
    // The vertical-blank object of the Direct3D 9 start is made through COM, as the window layer
    // starts it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);
    Times d3d11 = {}, d3d9 = {};
    if (!Measure(GRAPHICS_SELECT_D3D11, GRAPHICS_API_D3D11, "Direct3D 11", &d3d11)) return 1;
    // Direct3D 11 is not installed now: the start comes to Direct3D 9.
    if (!Measure(GRAPHICS_SELECT_D3D9_EX, GRAPHICS_API_D3D9, "Direct3D 9", &d3d9)) return 1;

    std::printf("%d filled circles of radius %d on %d x %d, best of %d rounds\n", kCircles, kRadius, kWidth, kHeight,
                kRounds);
    std::printf("                     opaque        translucent   boxes (opaque)\n");
    std::printf("Direct3D 11 (peer) : %8.3f ms   %8.3f ms   %8.3f ms\n", d3d11.opaque, d3d11.translucent,
                d3d11.boxes);
    std::printf("Direct3D 9         : %8.3f ms   %8.3f ms   %8.3f ms\n", d3d9.opaque, d3d9.translucent, d3d9.boxes);
    std::printf("ratio 9 / 11       : %8.2f      %8.2f      %8.2f\n", d3d9.opaque / d3d11.opaque,
                d3d9.translucent / d3d11.translucent, d3d9.boxes / d3d11.boxes);
    DestroyWindow(g_window);
    CoUninitialize();
    return 0;
}
