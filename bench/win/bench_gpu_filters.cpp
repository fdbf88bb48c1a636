// The colour filters, the blur (K = 16), the down-scale, two blends and two channel mixes on
// Direct3D 11 and Direct3D 9 against their software twins, in one run on one window: each filter
// applied 10 times to a 640 x 480 graph (the blends with a second one) into another, and the blur
// also to a 1280 x 720 graph, first on the software renderer, then on Direct3D 11, then on
// Direct3D 9 (each GPU round ends with a read of the destination, so the time includes the
// drawing). Prints the milliseconds per call on each road and the ratios software / GPU. Under
// wine64 the devices are Mesa's llvmpipe behind OpenGL: the ratios are informational. The Y/UV
// conversion without a UV graph has no software twin (the software road needs a UV graph).
#include <objbase.h>
#include <windows.h>

#include <cstdarg>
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
constexpr int kLargeWidth = 1280, kLargeHeight = 720;

struct Filter {
    const char *name;
    int (*apply)(int source, int destination, int map, int blend);
};

// A blend of the whole source with the blend graph into the destination; the channel mix's
// selectors follow the code.
int Blend(int source, int blend, int destination, int code, ...) {
    va_list args;
    va_start(args, code);
    const int r = DispatchGraphFilter(1, source, blend, destination, 200, code, 0, 0, kWidth, kHeight, 0, 0, 0, 0, 0, 0,
                                      0, 0, &args);
    va_end(args);
    return r;
}

const Filter kFilters[] = {
    {"mono", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 0, 51, -102); }},
    {"bright clip", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 3, 5, 128, 1, 0x00FF00, 200); }},
    {"brightness scale", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 4, 40, 200); }},
    {"hsb", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 5, 0, 100, 60, -30); }},
    {"invert", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 6); }},
    {"level", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 7, 32, 224, 150, 16, 240); }},
    {"two colour", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 8, 100, 0xFF0000, 255, 0xFF, 64); }},
    {"gradient map", [](int s, int d, int m, int) { return ApplyGraphFilterToGraph(s, d, 9, m, 0); }},
    {"replacement", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 10, 0, 0, 0, 255, 1, 2, 3, 4); }},
    {"to premultiplied", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 11); }},
    {"from premultiplied", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 12); }},
    {"gauss K = 16", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 1, 16, 400); }}, // kLargeFilter
    {"down-scale by 4", [](int s, int d, int, int) { return ApplyGraphFilterToGraph(s, d, 2, 4); }},
    {"blend overlay", [](int s, int d, int, int b) { return Blend(s, b, d, 6); }},
    {"blend soft light", [](int s, int d, int, int b) { return Blend(s, b, d, 11); }},
    {"mix precompiled", [](int s, int d, int, int b) { return Blend(s, b, d, 1, 2, 1, 0, 3); }},
    {"mix grey", [](int s, int d, int, int b) { return Blend(s, b, d, 1, 1, 1, 1, 4); }},
};
constexpr int kFilterCount = int(sizeof kFilters / sizeof kFilters[0]);
constexpr int kLargeFilter = 11; // the blur, measured at 1280 x 720 too
// The rounds: each filter at 640 x 480, then the blur at 1280 x 720.
constexpr int kRounds = kFilterCount + 1;

int MakeGraph(int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * size_t(w) + size_t(x)] = uint32_t(255 - (x + y) * 255 / (w + h)) << 24 |
                                                        uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 |
                                                        uint32_t((x * 3 + y * 5) & 255);
    return zvtools::CreateArgbGraph(pixels.data(), w, h);
}

// Milliseconds per call of the filters first .. first + count - 1 of w x h graphs on the started
// road, into ms; false when a call fails.
bool Measure(int w, int h, int first, int count, double *ms) {
    const int source = MakeGraph(w, h), map = MakeGraph(256, 1), blend = MakeGraph(w, h);
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    p.blankAlpha = 1;
    const int destination = GetGraphicsApi() == GRAPHICS_API_SOFTWARE ? CreateBlankGraph(&p, w, h, 0, 0, 0, 0, nullptr)
                                                                        : CreateScreenGraph(w, h, 1);
    bool ok = source >= 0 && map >= 0 && blend >= 0 && destination >= 0;
    const MD_RECT one = {0, 0, 1, 1};
    for (int f = first; ok && f < first + count; ++f) {
        ok = kFilters[f].apply(source, destination, map, blend) == 0; // the programs and work graphs made
        if (!ok) std::fprintf(stderr, "%s failed\n", kFilters[f].name);
        ms[f - first] = NanosecondsPerCall(
                    1,
                    [&] {
                        for (int i = 0; i < kCalls; ++i) kFilters[f].apply(source, destination, map, blend);
                        BASEIMAGE pixel;
                        if (ReadGraphToBaseImage(destination, &pixel, &one) == 0) FreeBaseImagePixels(&pixel);
                    },
                    3) /
                1e6 / kCalls;
    }
    ReleaseHandle(source);
    ReleaseHandle(map);
    ReleaseHandle(blend);
    ReleaseHandle(destination);
    return ok;
}

// Milliseconds per call of each filter on the back end of the selection code; false when it does not
// start as api or a call fails.
bool MeasureBackend(int selection, int api, double ms[kRounds]) {
    const bool ok = StartGraphics(selection, kWidth, kHeight) == 0 && GetGraphicsApi() == api &&
                    Measure(kWidth, kHeight, 0, kFilterCount, ms) &&
                    Measure(kLargeWidth, kLargeHeight, kLargeFilter, 1, ms + kFilterCount);
    EndGraphics();
    return ok;
}

} // namespace

int main() {
    // Direct3D 9 wants COM started, as the window layer does.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);
    double software[kRounds] = {}, d3d11[kRounds] = {}, d3d9[kRounds] = {};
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
    const int large = kFilterCount;
    std::printf("%-20s %12.3f %10.3f %8.2f %10.3f %8.2f   (1280 x 720)\n", kFilters[kLargeFilter].name,
                software[large], d3d11[large], software[large] / d3d11[large], d3d9[large],
                software[large] / d3d9[large]);
    return 0;
}
