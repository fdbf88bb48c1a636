// A masked full-screen draw on 1280 x 720, on Direct3D 11 and Direct3D 9 against the software
// renderer, in one run on one window: the mask screen holds cells that pass and cells that hold the
// drawing back, and each draw is a full-screen filled box and a full-screen stretched graph through
// it, ended by a pixel read so that the device has drawn everything. Prints the best time of a round
// on each renderer and the ratios to the software renderer. Under wine64 the devices are Mesa's
// llvmpipe behind OpenGL, so the ratios are informational: what each back end's save, draw and
// apply cost on a processor-drawn device.
#include <cstdio>

#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGraphLoad.h"
#include "MdMask.h"
#include "WinBenchGraphics.h"

#include <objbase.h>

#include <vector>

using namespace winbench;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kDraws = 20, kRounds = 5;

// The mask: cells of 16 x 16, one in three passing.
void BuildPatternMask() {
    BuildMaskScreen();
    const int mask = CreateMask(kWidth, kHeight);
    MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(mask));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            m->bytes[size_t(y) * size_t(m->pitch) + size_t(x)] = (x / 16 + y / 16) % 3 == 0 ? 0 : 0xFF;
    DrawMaskToMaskScreen(0, 0, mask, 2);
    ReleaseAllMasks();
}

// A 64 x 64 graph of a gradient.
int MakeGraph() {
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pixels[size_t(y) * 64 + size_t(x)] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4);
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.width = image.height = 64;
    image.pitch = 64 * 4;
    image.pixels = pixels.data();
    return CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
}

// The best time in milliseconds of one masked full-screen box and stretched graph.
double BestDrawMs(int graph) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double t0 = Now();
        for (int i = 0; i < kDraws; ++i) {
            DrawBoxShape(0, 0, kWidth, kHeight, 0x102030u * uint32_t(i + 1), 1);
            BlitGraphStretched(0, 0, kWidth, kHeight, graph, 0);
        }
        ReadDrawTargetPixel(0, 0);
        best = std::min(best, (Now() - t0) * 1000.0 / kDraws);
        FlipScreen();
        Pump();
    }
    return best;
}

bool Measure(int selection, int api, const char *name, double *out) {
    if (StartGraphics(selection, kWidth, kHeight) != 0 || GetGraphicsApi() != api) {
        std::fprintf(stderr, "%s did not start\n", name);
        return false;
    }
    BuildPatternMask();
    const int graph = MakeGraph();
    BestDrawMs(graph); // the first round makes the device's objects
    *out = BestDrawMs(graph);
    TearDownMaskScreen();
    ReleaseHandle(graph);
    EndGraphics();
    return true;
}

} // namespace

int main() {
    // The vertical-blank object of the Direct3D 9 start is made through COM, as the window layer
    // starts it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);
    double software = 0, d3d11 = 0, d3d9 = 0;
    if (!Measure(GRAPHICS_SELECT_SOFTWARE, GRAPHICS_API_SOFTWARE, "software", &software)) return 1;
    if (!Measure(GRAPHICS_SELECT_D3D11, GRAPHICS_API_D3D11, "Direct3D 11", &d3d11)) return 1;
    if (!Measure(GRAPHICS_SELECT_D3D9_EX, GRAPHICS_API_D3D9, "Direct3D 9", &d3d9)) return 1;
    std::printf("a masked full-screen box and stretched graph on %d x %d, best of %d rounds of %d\n", kWidth,
                kHeight, kRounds, kDraws);
    std::printf("software (peer) : %8.3f ms\n", software);
    std::printf("Direct3D 11     : %8.3f ms   ratio to software %.2f\n", d3d11, d3d11 / software);
    std::printf("Direct3D 9      : %8.3f ms   ratio to software %.2f\n", d3d9, d3d9 / software);
    DestroyWindow(g_window);
    CoUninitialize();
    return 0;
}
