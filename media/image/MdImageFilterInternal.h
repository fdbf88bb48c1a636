// What the filter kernels of the image layer share: row access, the walk over every pixel, the
// premultiply and un-premultiply steps and the luminance of a pixel.
#pragma once

#include "MdImageFilter.h"
#include "MdImageLayer.h"

#include <cstddef>
#include <cstdint>

namespace imagefilter {

inline uint8_t *Row(const BASEIMAGE *image, int y) {
    return static_cast<uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch;
}

// Calls fn(source pixel, destination pixel) for every pixel of the destination.
template <class Fn> void ForEachPixel(const BASEIMAGE *src, BASEIMAGE *dst, Fn fn) {
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        uint8_t *d = Row(dst, y);
        for (int x = 0; x < dst->width; ++x, s += 4, d += 4) fn(s, d);
    }
}

// Calls fn(source row, destination row, width) for every row of the destination.
template <class Fn> void ForEachRow(const BASEIMAGE *src, BASEIMAGE *dst, Fn fn) {
    for (int y = 0; y < dst->height; ++y) fn(Row(src, y), Row(dst, y), dst->width);
}

// Blue, green and red of a pixel, un-premultiplied by its alpha when pma is set.
struct Straight {
    int b, g, r;
    Straight(const uint8_t *p, int pma) {
        if (pma) {
            b = AlphaDivideTable[p[0]][p[3]];
            g = AlphaDivideTable[p[1]][p[3]];
            r = AlphaDivideTable[p[2]][p[3]];
        } else {
            b = p[0];
            g = p[1];
            r = p[2];
        }
    }
    int Luminance() const { return FilterLuminance4096(r, g, b); }
};

// Writes blue, green and red (0..255), premultiplied by alpha when pma is set, and alpha.
inline void WritePixel(uint8_t *d, int b, int g, int r, int a, int pma) {
    if (pma) {
        b = AlphaMultiplyTable[b][a];
        g = AlphaMultiplyTable[g][a];
        r = AlphaMultiplyTable[r][a];
    }
    d[0] = uint8_t(b);
    d[1] = uint8_t(g);
    d[2] = uint8_t(r);
    d[3] = uint8_t(a);
}

inline void StorePacked(uint8_t *d, uint32_t argb) {
    d[0] = uint8_t(argb);
    d[1] = uint8_t(argb >> 8);
    d[2] = uint8_t(argb >> 16);
    d[3] = uint8_t(argb >> 24);
}

inline uint32_t LoadPacked(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 0xAARRGGBB with red, green and blue premultiplied by its alpha.
inline uint32_t PremultiplyPacked(uint32_t argb) {
    const int a = int(argb >> 24);
    return (argb & 0xFF000000u) | uint32_t(AlphaMultiplyTable[(argb >> 16) & 255][a]) << 16 |
           uint32_t(AlphaMultiplyTable[(argb >> 8) & 255][a]) << 8 | AlphaMultiplyTable[argb & 255][a];
}

inline int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// trunc(v), held inside the int range (NaN gives 0).
inline int TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int(v);
}

// v held inside low..high; NaN gives low.
inline float ClampFloat(float v, float low, float high) { return !(v >= low) ? low : v > high ? high : v; }

} // namespace imagefilter
