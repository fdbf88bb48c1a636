// Helpers of the software renderer's tests: surfaces with a guard frame, pixel access, random fills
// and a reset of the renderer's global state.
#pragma once

#include "DaVuzUzuVezeVivavido3.h"
#include "ReVizUvo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace memimg_test {

inline void ResetRenderer(int w = 1 << 20, int h = 1 << 20) {
    static bool tables = false;
    if (!tables) {
        MemImgInitTables();
        tables = true;
    }
    MD_RECT clip = {0, 0, w, h};
    MemImgSetClipRect(&clip);
    MemImgSetBlendMode(0, 255);
    MemImgSetBright(0xFFFFFF);
    MemImgSetBorderTable(0, 255);
}

inline void SetClip(int l, int t, int r, int b) {
    MD_RECT c = {l, t, r, b};
    MemImgSetClipRect(&c);
}

// A surface of w x h pixels inside a base that is `guard` pixels larger on every side; the guard is
// filled with a pattern that drawing must never change.
struct Surface {
    MEMIMG whole{};
    MEMIMG view{};
    int w, h, guard;
    Surface(int w_, int h_, int format, int guard_ = 3, int palette = 0, int alpha = 0) : w(w_), h(h_), guard(guard_) {
        EXPECT_EQ(MemImgSetUp(&whole, w + 2 * guard, h + 2 * guard, -1, 0, format, palette, alpha, 0, nullptr), 0);
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.base->pitch; ++x) whole.pixels[y * whole.base->pitch + x] = uint8_t(0xA5 ^ (x * 7 + y * 13));
        MemImgMakeView(&view, &whole, guard, guard, w, h);
    }
    ~Surface() {
        MemImgRelease(&view);
        MemImgRelease(&whole);
    }
    int Bpp() const { return whole.base->colorFormat->bytesPerPixel; }
    uint8_t *At(int x, int y) { return view.pixels + y * whole.base->pitch + x * Bpp(); }
    uint32_t Get(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), Bpp() == 1 ? 1 : Bpp() == 2 ? 2 : 4);
        return v;
    }
    void Put(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, Bpp() == 1 ? 1 : Bpp() == 2 ? 2 : 4); }
    void Fill(uint32_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Put(x, y, v);
    }
    void Randomize(std::mt19937 &rng) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * Bpp(); ++x) view.pixels[y * whole.base->pitch + x] = uint8_t(rng());
    }
    bool GuardIntact() const {
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.base->pitch; ++x) {
                const bool inside = y >= guard && y < guard + h && x >= guard * whole.base->colorFormat->bytesPerPixel &&
                                    x < (guard + w) * whole.base->colorFormat->bytesPerPixel;
                if (!inside && whole.pixels[y * whole.base->pitch + x] != uint8_t(0xA5 ^ (x * 7 + y * 13))) return false;
            }
        return true;
    }
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v.push_back(Get(x, y));
        return v;
    }
};

} // namespace memimg_test
