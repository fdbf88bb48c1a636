// The colour filters, the blur (K = 16) and the down-scale on Direct3D 11 and Direct3D 9 against
// their software twins, in one run on one window: each filter applied 10 times to a 640 x 480 graph
// into another, first on the software renderer, then on Direct3D 11, then on Direct3D 9 (each GPU
// round ends with a read of the destination, so the time includes the drawing). Prints the
// milliseconds per call on each road and the ratios software / GPU. Under wine64 the devices are
// Mesa's llvmpipe behind OpenGL: the ratios are informational. The Y/UV conversion without a UV
// graph has no software twin (the software road needs a UV graph).
#include <objbase.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "ArgbGraph.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGraphFilter.h"
#include "MdGraphLoad.h"
#include "WinBenchGraphics.h"
#include "WinBenchTiming.h"

namespace {

using namespace winbench;

constexpr int kWidth = 640, kHeight = 480, kCalls = 10;

struct Filter {
    const char *name;
    int (*apply)(int source, int destination, int map);
};

const Filter kFilters[] = {
    {"mono", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 0, 51, -102); }},
    {"bright clip", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 3, 5, 128, 1, 0x00FF00, 200); }},
    {"brightness scale", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 4, 40, 200); }},
    {"hsb", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 5, 0, 100, 60, -30); }},
    {"invert", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 6); }},
    {"level", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 7, 32, 224, 150, 16, 240); }},
    {"two colour", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 8, 100, 0xFF0000, 255, 0xFF, 64); }},
    {"gradient map", [](int s, int d, int m) { return ApplyGraphFilterToGraph(s, d, 9, m, 0); }},
    {"replacement", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 10, 0, 0, 0, 255, 1, 2, 3, 4); }},
    {"to premultiplied", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 11); }},
    {"from premultiplied", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 12); }},
    {"gauss K = 16", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 1, 16, 400); }},
    {"down-scale by 4", [](int s, int d, int) { return ApplyGraphFilterToGraph(s, d, 2, 4); }},
};
constexpr int kFilterCount = int(sizeof kFilters / sizeof kFilters[0]);

int MakeGraph(int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * size_t(w) + size_t(x)] = uint32_t(255 - (x + y) * 255 / (w + h)) << 24 |
                                                        uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 |
                                                        uint32_t((x * 3 + y * 5) & 255);
    return zvtools::CreateArgbGraph(pixels.data(), w, h);
}

// Milliseconds per call of each filter on the started road; false when a call fails.
bool Measure(double ms[kFilterCount]) {
    const int source = MakeGraph(kWidth, kHeight), map = MakeGraph(256, 1);
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.blankAlpha = 1;
    const int destination = GetGraphicsApi() == GRAPHICS_API_SOFTWARE
                                ? CreateBlankGraph(&p, kWidth, kHeight, 0, 0, 0, 0, nullptr)
                                : CreateScreenGraph(kWidth, kHeight, 1);
    bool ok = source >= 0 && map >= 0 && destination >= 0;
    const MD_RECT one = {0, 0, 1, 1};
    for (int f = 0; ok && f < kFilterCount; ++f) {
        ok = kFilters[f].apply(source, destination, map) == 0; // the programs and work graphs made
        if (!ok) std::fprintf(stderr, "%s failed\n", kFilters[f].name);
        ms[f] = NanosecondsPerCall(
                    1,
                    [&] {
                        for (int i = 0; i < kCalls; ++i) kFilters[f].apply(source, destination, map);
                        BASEIMAGE pixel;
                        if (ReadGraphToBaseImage(destination, &pixel, &one) == 0) FreeBaseImagePixels(&pixel);
                    },
                    3) /
                1e6 / kCalls;
    }
    ReleaseHandle(source);
    ReleaseHandle(map);
    ReleaseHandle(destination);
    return ok;
}

// Milliseconds per call of each filter on the back end of the selection code; false when it does not
// start as api or a call fails.
bool MeasureBackend(int selection, int api, double ms[kFilterCount]) {
    const bool ok = StartGraphics(selection, kWidth, kHeight) == 0 && GetGraphicsApi() == api && Measure(ms);
    EndGraphics();
    return ok;
}

} // namespace

int main() {
    // Direct3D 9 wants COM started, as the window layer does.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);
    double software[kFilterCount] = {}, d3d11[kFilterCount] = {}, d3d9[kFilterCount] = {};
    if (!MeasureBackend(GRAPHICS_SELECT_SOFTWARE, GRAPHICS_API_SOFTWARE, software)) {
        std::fprintf(stderr, "the software renderer's filters did not run\n");
        return 1;
    }
    if (!MeasureBackend(GRAPHICS_SELECT_D3D11, GRAPHICS_API_D3D11, d3d11)) {
        std::fprintf(stderr, "the Direct3D 11 filters did not run\n");
        return 1;
    }
    if (!MeasureBackend(GRAPHICS_SELECT_D3D9_EX, GRAPHICS_API_D3D9, d3d9)) {
        std::fprintf(stderr, "the Direct3D 9 filters did not run\n");
        return 1;
    }
    DestroyWindow(g_window);
    CoUninitialize();
    std::printf("%-20s %12s %10s %8s %10s %8s\n", "filter 640 x 480", "software ms", "d3d11 ms", "ratio", "d3d9 ms",
                "ratio");
    for (int f = 0; f < kFilterCount; ++f)
        std::printf("%-20s %12.3f %10.3f %8.2f %10.3f %8.2f\n", kFilters[f].name, software[f], d3d11[f],
                    software[f] / d3d11[f], d3d9[f], software[f] / d3d9[f]);
    return 0;
}
