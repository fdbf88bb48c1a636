// What a hardware back end's stretched quad samples, pixel by pixel, held to the software
// renderer's nearest stretch: along one axis, destination pixel j of a rectangle of dst pixels
// (counted from its low edge) shows source pixel floor(j x 65536 / step) with step = 65536 x dst /
// size truncated, counted from the far side when the rectangle is reversed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace stretchtest {

// One axis of a stretched blit: the rectangle (from, to) as the caller gave it, the graph's size
// along it, two corners of the quad the back end made (positions xA, xB and the graph coordinates
// gA, gB their texture coordinates name), and the first pixel the draw area shows.
struct Axis {
    int from, to, size;
    float xA, gA, xB, gB;
    int visible = -(1 << 30);
};

struct Sampled {
    int wrong = 0;            // pixels whose centre lies in another source pixel than the software's
    double closest = 1.0;     // the smallest distance of a pixel centre's source position to a source pixel's edge
    bool coversRect = false;  // the pixel centres inside the quad are exactly the rectangle's shown ones
    std::string first;        // the first wrong pixel
};

// The device's pixel centres lie at whole positions plus centre (0.5 on Direct3D 11, 0 on
// Direct3D 9, whose quads are moved half a pixel up and left).
inline Sampled SampleAxis(const Axis &a, float centre) {
    Sampled out;
    const int64_t low = std::min(a.from, a.to), dst = std::abs(int64_t(a.to) - a.from);
    const int64_t step = dst * 65536 / a.size, shown = std::max<int64_t>(low, a.visible);
    const bool reversed = a.from > a.to;
    const double perPixel = (double(a.gB) - a.gA) / (double(a.xB) - a.xA);
    for (int64_t j = shown - low; j < dst; ++j) {
        const double g = a.gA + (double(low + j) + centre - a.xA) * perPixel;
        const int64_t column = j * 65536 / step, want = reversed ? a.size - 1 - column : column;
        const double floorG = std::floor(g);
        out.closest = std::min(out.closest, std::min(g - floorG, floorG + 1 - g));
        if (int64_t(floorG) != want && out.wrong++ == 0) {
            char line[96];
            std::snprintf(line, sizeof line, "pixel %lld samples %.4f, the software's %lld", (long long)j, g,
                          (long long)want);
            out.first = line;
        }
    }
    // Top-left rule: a centre on the low edge is inside, one on the high edge outside.
    const double lo = std::min(a.xA, a.xB), hi = std::max(a.xA, a.xB);
    const double firstCentre = double(shown) + centre, lastCentre = double(low + dst - 1) + centre;
    out.coversRect = lo <= firstCentre && lo > firstCentre - 1 && hi > lastCentre && hi <= lastCentre + 1;
    return out;
}

// Both axes of a quad drawn nearest: every pixel centre inside the software renderer's source
// pixel, at least a 256th of a source pixel (the devices' subtexel steps) from its edges, and the
// rectangle's pixels covered.
inline void ExpectSoftwareSamples(const Axis &x, const Axis &y, float centre) {
    for (const Axis &a : {x, y}) {
        const Sampled s = SampleAxis(a, centre);
        EXPECT_EQ(s.wrong, 0) << s.first;
        EXPECT_GE(s.closest, 1.0 / 256);
        EXPECT_TRUE(s.coversRect);
    }
}

// The stretches both back ends are held to: a graph of w x h into (x1, y1)-(x2, y2) in the draw
// mode, with the draw area starting at x = areaLeft.
struct Case {
    const char *name;
    int w, h, x1, y1, x2, y2;
    int drawMode, areaLeft;
};
inline const Case kCases[] = {
    {"halved", 64, 48, 10, 20, 42, 44, 0, 0},
    {"by 1.5", 64, 48, 10, 20, 106, 92, 0, 0},
    {"halved, mirrored", 64, 48, 42, 20, 10, 44, 0, 0},
    {"by 1.5, upside down", 64, 48, 10, 92, 106, 20, 0, 0},
    {"by 2.5 and 2", 64, 48, 0, 0, 160, 96, 0, 0},
    {"by 3, mirrored", 64, 48, 202, 0, 10, 144, 0, 0},
    {"3 pixels to 4", 3, 3, 5, 5, 9, 9, 0, 0},
    {"odd sides halved", 41, 31, 10, 10, 30, 25, 0, 0},
    {"odd sides by 1.5", 41, 31, 10, 10, 71, 56, 0, 0},
    {"a third, across the draw area's left edge", 96, 48, 20, 0, 52, 16, 0, 27},
    {"halved, bilinear", 64, 48, 10, 20, 42, 44, 1, 0},
};

} // namespace stretchtest
