// The circles, ovals and rings the hardware back ends' shape tests draw, and the comparison of the
// pixels a back end lights with the software renderer's for the same shape in the same clip.
#pragma once

#include "MdMemImg.h"
#include "MdMemImgShape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace roundshape {

// Pixels (x, y) lit, each with the number of times.
using PixelCount = std::map<std::pair<int, int>, int>;

struct Case {
    const char *name;
    int kind; // 0 circle, 1 oval
    int cx, cy, rx, ry, fill, thickness;
    MD_RECT area;
};

inline constexpr MD_RECT kWhole = {0, 0, 640, 480}, kCut = {40, 30, 90, 70};
inline constexpr Case kCases[] = {
    {"filled circle of radius 0", 0, 50, 50, 0, 0, 1, 1, kWhole},
    {"outline circle of radius 2", 0, 50, 50, 2, 0, 0, 1, kWhole},
    {"filled circle of radius 13", 0, 100, 100, 13, 0, 1, 1, kWhole},
    {"filled circle half clipped", 0, 45, 40, 20, 0, 1, 1, kCut},
    {"outline circle half clipped", 0, 88, 68, 25, 0, 0, 1, kCut},
    {"filled circle over the whole area", 0, 60, 50, 400, 0, 1, 1, kCut},
    {"wide filled oval", 1, 100, 80, 30, 7, 1, 1, kWhole},
    {"tall outline oval", 1, 100, 80, 5, 33, 0, 1, kWhole},
    {"oval with radii 1 and 1", 1, 100, 80, 1, 1, 0, 1, kWhole},
    {"filled oval clipped", 1, 50, 40, 40, 12, 1, 1, kCut},
    {"thick circle", 0, 100, 100, 20, 0, 0, 5, kWhole},
    {"thick circle of even thickness, clipped", 0, 42, 32, 12, 0, 0, 4, kCut},
    {"thick oval", 1, 100, 100, 30, 11, 0, 3, kWhole},
};

// The pixels the software renderer lights for the case's shape in its clip.
inline PixelCount SoftwarePixels(const Case &c) {
    MEMIMG image = {};
    MemImgInitTables();
    MemImgSetUp(&image, 640, 480, -1, 0, 1, 0, 0, 0, nullptr);
    MemImgFillRect(&image, nullptr, 0);
    MemImgSetClipRect(&c.area);
    MemImgSetBlendMode(0, 255);
    MemImgSetBright(0xFFFFFF);
    if (c.thickness > 1 && c.kind == 0) {
        MemImgDrawThickCircle(&image, c.cx, c.cy, c.rx, 0xFFFFFF, c.thickness);
    } else if (c.thickness > 1) {
        MemImgDrawThickOval(&image, c.cx, c.cy, c.rx, c.ry, 0xFFFFFF, c.thickness);
    } else if (c.kind == 0) {
        MemImgDrawCircle(&image, c.cx, c.cy, c.rx, 0xFFFFFF, c.fill);
    } else {
        MemImgDrawOval(&image, c.cx, c.cy, c.rx, c.ry, 0xFFFFFF, c.fill);
    }
    PixelCount lit;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t v;
            std::memcpy(&v, image.pixels + size_t(y) * size_t(image.base->pitch) + size_t(x) * 4, 4);
            if (v & 0xFFFFFF) lit[{x, y}] = 1;
        }
    MemImgRelease(&image);
    return lit;
}

// The back end lit exactly the software renderer's pixels; a filled shape or ring each once.
inline void ExpectSoftwarePixels(const Case &c, const PixelCount &lit) {
    const PixelCount expected = SoftwarePixels(c);
    EXPECT_EQ(lit.size(), expected.size());
    for (const auto &p : expected) EXPECT_TRUE(lit.count(p.first)) << p.first.first << "," << p.first.second;
    for (const auto &p : lit) {
        EXPECT_TRUE(expected.count(p.first)) << p.first.first << "," << p.first.second;
        if (c.fill || c.thickness > 1) {
            EXPECT_EQ(p.second, 1) << p.first.first << "," << p.first.second;
        }
    }
}

} // namespace roundshape
