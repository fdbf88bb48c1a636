// The graph-filter dispatcher on the software road with random modes, codes, handles, rectangles,
// positions, ratios and variable arguments (ints, and doubles where the codes take them): each call
// returns 0 or -1, never reads or writes outside its graphs (the sanitizers watch), and changes no
// graph but its destination (the UV and gradient graphs and a source other than the destination
// keep their pixels).
#include "GraphFilterFuzz.h"
#include "HeadlessGraphics.h"
#include "MdGfx.h"
#include "MdGraphFilter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Setup {
    int graphs[6] = {-1, -1, -1, -1, -1, -1};
    int shadow = -1;
    Setup() {
        zvtools::StartHeadlessGraphics(40, 30);
        // Graphs with and without alpha, odd sizes, and the half and quarter sizes a UV graph takes.
        const int sizes[6][3] = {{20, 16, 1}, {13, 7, 0}, {10, 8, 1}, {5, 16, 1}, {1, 1, 0}, {33, 3, 1}};
        for (int i = 0; i < 6; ++i) {
            GRAPH_CREATE_PARAM p;
            CaptureGraphCreateParam(&p);
            p.blankAlpha = sizes[i][2];
            graphs[i] = CreateBlankGraph(&p, sizes[i][0], sizes[i][1], 0, 0, 0, 0, nullptr);
        }
        shadow = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
        Refill();
        if (SHADOW_MAP_RECORD *s = GetShadowMapRecord(shadow, 0)) s->width = 12, s->height = 12;
    }
    // Every input starts from the same seeded pixels: plenty of 0 and 255 bytes, so that alpha 0,
    // white and black occur.
    void Refill() {
        uint32_t seed = 12345;
        for (int g : graphs) {
            MEMIMG &img = GetGraphRecord(g, 0)->source->image;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width * 4; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t v = seed >> 24;
                    img.pixels[y * img.base->pitch + x] = uint8_t(v < 48 ? 0 : v < 96 ? 255 : v);
                }
        }
    }
};

Setup &TheSetup() {
    static Setup s;
    return s;
}

// Mostly a graph; else the screen, the shadow map or a handle that is none of them.
int PickHandle(uint8_t byte) {
    const Setup &s = TheSetup();
    const uint8_t k = byte % 16;
    if (k < 10) return s.graphs[k % 6];
    return k < 12 ? SCREEN_BACK : k == 12 ? s.shadow : k == 13 ? -1 : s.graphs[0] + 1;
}

uint64_t Checksum(int handle) {
    GRAPH_RECORD *g = GetGraphRecord(handle, 0);
    if (!g) return 0;
    uint64_t h = 1469598103934665603ull;
    const MEMIMG &img = g->memImg;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width * 4; ++x) h = (h ^ img.pixels[y * img.base->pitch + x]) * 1099511628211ull;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = TheSetup();
    s.Refill();
    GraphFilterFuzzReader r{data, size, PickHandle};
    std::vector<uint64_t> before;
    RunFuzzedGraphFilterCalls(
        r,
        [&] {
            before.clear();
            for (int g : s.graphs) before.push_back(Checksum(g));
        },
        [&](int destination) {
            for (int i = 0; i < 6; ++i)
                if (s.graphs[i] != destination && Checksum(s.graphs[i]) != before[size_t(i)]) std::abort();
        });
    return 0;
}
