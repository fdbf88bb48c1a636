// The graph-filter dispatcher on the software road with random modes, codes, handles, rectangles,
// positions, ratios and variable arguments (ints, and doubles where the codes take them): each call
// returns 0 or -1, never reads or writes outside its graphs (the sanitizers watch), and changes no
// graph but its destination (the UV and gradient graphs and a source other than the destination
// keep their pixels).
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

struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t U8() { return n ? (--n, *p++) : 0; }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | U8();
        return int32_t(v);
    }
    // Mostly small values around the graphs' sizes, sometimes extreme ones.
    int32_t Small() {
        const uint8_t k = U8();
        return k < 230 ? int32_t(k % 80) - 20 : I32();
    }
    // Mostly a graph; else the screen, the shadow map or a handle that is none of them.
    int Handle() {
        const Setup &s = TheSetup();
        const uint8_t k = U8() % 16;
        if (k < 10) return s.graphs[k % 6];
        return k < 12 ? SCREEN_BACK : k == 12 ? s.shadow : k == 13 ? -1 : s.graphs[0] + 1;
    }
    // An end past a start, mostly.
    int32_t After(int32_t start) {
        const int64_t end = int64_t(start) + Small();
        return int32_t(end > INT32_MAX ? INT32_MAX : end < INT32_MIN ? INT32_MIN : end);
    }
    int32_t Argument() {
        const uint8_t k = U8() % 8;
        if (k < 3) return Handle();
        if (k < 6) return Small();
        return I32();
    }
};

uint64_t Checksum(int handle) {
    GRAPH_RECORD *g = GetGraphRecord(handle, 0);
    if (!g) return 0;
    uint64_t h = 1469598103934665603ull;
    const MEMIMG &img = g->memImg;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width * 4; ++x) h = (h ^ img.pixels[y * img.base->pitch + x]) * 1099511628211ull;
    return h;
}

int Dispatch(int blendFlag, int source, int blend, int destination, int ratio, int code, const int32_t rect[6], ...) {
    va_list ap;
    va_start(ap, rect);
    const int r = DispatchGraphFilter(blendFlag, source, blend, destination, ratio, code, rect[0], rect[1], rect[2],
                                      rect[3], rect[0], rect[1], 0, 0, 0, 0, rect[4], rect[5], &ap);
    va_end(ap);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup &s = TheSetup();
    s.Refill();
    Reader r{data, size};
    for (int call = 0; call < 8 && r.n; ++call) {
        const int blendFlag = r.U8() & 1;
        const int code = int(r.U8() % 40) - 3; // a few beyond each end of both ranges
        const int source = r.Handle(), blend = r.Handle(), destination = r.Handle();
        const int ratio = int(std::clamp<int64_t>(int64_t(r.Small()) * 5, INT32_MIN, INT32_MAX));
        int32_t rect[6];
        rect[0] = r.Small();
        rect[1] = r.Small();
        rect[2] = r.After(rect[0]);
        rect[3] = r.After(rect[1]);
        rect[4] = r.Small();
        rect[5] = r.Small();
        int32_t ints[10];
        double doubles[8];
        for (int32_t &v : ints) v = r.Argument();
        for (double &v : doubles) v = double(r.Small()) / 8;
        std::vector<uint64_t> before;
        for (int g : s.graphs) before.push_back(Checksum(g));
        int result;
        if (!blendFlag && code == 19)
            result = Dispatch(0, source, blend, destination, ratio, code, rect, ints[0], doubles[0], doubles[1],
                              doubles[2], doubles[3], ints[1], doubles[4]);
        else if (!blendFlag && code == 20)
            result = Dispatch(0, source, blend, destination, ratio, code, rect, doubles[0], doubles[1], doubles[2],
                              doubles[3], doubles[4], doubles[5], doubles[6], doubles[7]);
        else
            result = Dispatch(blendFlag, source, blend, destination, ratio, code, rect, ints[0], ints[1], ints[2],
                              ints[3], ints[4], ints[5], ints[6], ints[7], ints[8], ints[9]);
        if (result != 0 && result != -1) std::abort();
        for (int i = 0; i < 6; ++i)
            if (s.graphs[i] != destination && Checksum(s.graphs[i]) != before[size_t(i)]) std::abort();
    }
    return 0;
}
