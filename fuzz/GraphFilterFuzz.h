// The byte language of the graph-filter fuzz targets: one call is a mode, a code, three handles, a
// ratio, a rectangle, a position, ten integer and eight floating-point arguments, run through the
// dispatcher with the arguments its code reads. Each target maps handle bytes to its own graphs.
#pragma once

#include "ArgbGraph.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphFilter.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct GraphFilterFuzzReader {
    const uint8_t *p;
    size_t n;
    int (*pickHandle)(uint8_t k); // a handle of the target for a byte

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
    int Handle() { return pickHandle(U8()); }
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

inline int DispatchFuzzedGraphFilter(int blendFlag, int source, int blend, int destination, int ratio, int code,
                                     const int32_t rect[6], ...) {
    va_list ap;
    va_start(ap, rect);
    const int r = DispatchGraphFilter(blendFlag, source, blend, destination, ratio, code, rect[0], rect[1], rect[2],
                                      rect[3], rect[0], rect[1], 0, 0, 0, 0, rect[4], rect[5], &ap);
    va_end(ap);
    return r;
}

// Reads one call and runs it: the dispatcher's result; *destination receives the call's destination.
inline int RunFuzzedGraphFilterCall(GraphFilterFuzzReader &r, int *destination) {
    const int blendFlag = r.U8() & 1;
    const int code = int(r.U8() % 40) - 3; // a few beyond each end of both ranges
    const int source = r.Handle(), blend = r.Handle();
    *destination = r.Handle();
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
    const int d = *destination;
    if (!blendFlag && code == 19)
        return DispatchFuzzedGraphFilter(0, source, blend, d, ratio, code, rect, ints[0], doubles[0], doubles[1],
                                         doubles[2], doubles[3], ints[1], doubles[4]);
    if (!blendFlag && code == 20)
        return DispatchFuzzedGraphFilter(0, source, blend, d, ratio, code, rect, doubles[0], doubles[1], doubles[2],
                                         doubles[3], doubles[4], doubles[5], doubles[6], doubles[7]);
    return DispatchFuzzedGraphFilter(blendFlag, source, blend, d, ratio, code, rect, ints[0], ints[1], ints[2], ints[3],
                                     ints[4], ints[5], ints[6], ints[7], ints[8], ints[9]);
}

// Runs up to eight calls of the input: before() ahead of each, after(destination) behind it; a
// result other than 0 or -1 aborts.
template <class Before, class After>
void RunFuzzedGraphFilterCalls(GraphFilterFuzzReader &r, Before before, After after) {
    for (int call = 0; call < 8 && r.n; ++call) {
        before();
        int destination;
        const int result = RunFuzzedGraphFilterCall(r, &destination);
        if (result != 0 && result != -1) std::abort();
        after(destination);
    }
}

// ---- The hardware back ends' targets ---------------------------------------------------------------

enum { GPU_FUZZ_GRAPHS = 7 };

// The graphs the back-end targets filter, on a started hardware back end: drawable ones (one of
// 1 x 1), plain texture graphs, a piece of a larger graph that does not start at (0, 0), and a
// small plain graph that serves as UV graph of the 10 x 8 one. Aborts when one cannot be made.
inline void MakeGpuFuzzGraphs(int graphs[GPU_FUZZ_GRAPHS]) {
    auto plain = [](int w, int h) {
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0x80C08040u);
        return zvtools::CreateArgbGraph(pixels.data(), w, h);
    };
    graphs[0] = CreateScreenGraph(20, 16, 1);
    graphs[1] = CreateScreenGraph(13, 7, 1);
    graphs[2] = plain(10, 8);
    graphs[3] = plain(40, 20);
    graphs[4] = CreateSubGraph(16, 4, 12, 8, graphs[3]);
    graphs[5] = CreateScreenGraph(1, 1, 1);
    graphs[6] = plain(5, 2);
    for (int i = 0; i < GPU_FUZZ_GRAPHS; ++i)
        if (graphs[i] < 0) std::abort();
}

// A handle for a byte: one of the graphs, the screen, none, or a handle that names nothing.
inline int PickGpuFuzzHandle(const int graphs[GPU_FUZZ_GRAPHS], uint8_t byte) {
    const uint8_t k = byte % 16;
    if (k < 11) return graphs[k % GPU_FUZZ_GRAPHS];
    return k < 13 ? SCREEN_BACK : k == 13 ? -1 : graphs[0] + 1;
}
