// Helpers of the software renderer's tests: surfaces with a guard frame, pixel access, random fills
// and a reset of the renderer's global state.
#pragma once

#include "MdMemImgShape.h"
#include "MdMemImg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace memimg_test {

// Gives a test a known starting state. The static flag builds the tables once per process, while
// the clip, blend mode, brightness and border table are set again on each call. The default clip
// is far larger than the test surfaces, so only a test that narrows it sees its effect.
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
    // The outer record covers the pixels and the guard; the view shares its base and shows only
    // the inner w x h part that tests draw on.
    MEMIMG whole{};
    MEMIMG view{};
    int w, h, guard;
    Surface(int w_, int h_, int format, int guard_ = 3, int palette = 0, int alpha = 0) : w(w_), h(h_), guard(guard_) {
        EXPECT_EQ(MemImgSetUp(&whole, w + 2 * guard, h + 2 * guard, -1, 0, format, palette, alpha, 0, nullptr), 0);
        // The pattern runs over the full pitch, so the padding after each row is guarded too. The
        // inner part also holds it until a test fills it.
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.base->pitch; ++x) whole.pixels[y * whole.base->pitch + x] = uint8_t(0xA5 ^ (x * 7 + y * 13));
        MemImgMakeView(&view, &whole, guard, guard, w, h);
    }
    // Both records hold a reference on the shared base, so its memory goes back only after both
    // releases.
    ~Surface() {
        MemImgRelease(&view);
        MemImgRelease(&whole);
    }
    int Bpp() const { return whole.base->colorFormat->bytesPerPixel; }
    // Coordinates count from the view's corner and are not checked; the step between rows is the
    // pitch of the whole base, not the view's width.
    uint8_t *At(int x, int y) { return view.pixels + y * whole.base->pitch + x * Bpp(); }
    uint32_t Get(int x, int y) {
        // Starting from zero keeps the upper bytes clear for 1- and 2-byte pixels, so results
        // compare directly with plain numbers.
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), Bpp() == 1 ? 1 : Bpp() == 2 ? 2 : 4);
        return v;
    }
    // Bits above the pixel's size are dropped: 0x12347777 is stored as 0x7777 in a 16-bit surface.
    void Put(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, Bpp() == 1 ? 1 : Bpp() == 2 ? 2 : 4); }
    void Fill(uint32_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Put(x, y, v);
    }
    // Draws one random number per byte, byte 3 of 32-bit pixels included, so equal seeds give
    // equal contents only for surfaces of the same size and format.
    void Randomize(std::mt19937 &rng) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * Bpp(); ++x) view.pixels[y * whole.base->pitch + x] = uint8_t(rng());
    }
    bool GuardIntact() const {
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.base->pitch; ++x) {
                // Columns are counted in bytes here. With a guard of 3 and a width of 8, a 32-bit
                // surface has its inner part at bytes 12 to 43. The pattern must match the
                // constructor's formula exactly.
                const bool inside = y >= guard && y < guard + h && x >= guard * whole.base->colorFormat->bytesPerPixel &&
                                    x < (guard + w) * whole.base->colorFormat->bytesPerPixel;
                if (!inside && whole.pixels[y * whole.base->pitch + x] != uint8_t(0xA5 ^ (x * 7 + y * 13))) return false;
            }
        return true;
    }
    // Pixels come row by row, so (x, y) is at index y * w + x.
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v.push_back(Get(x, y));
        return v;
    }
};

// ---- Per-channel model pieces (64-bit arithmetic) -------------------------------------------------

struct Ch {
    int64_t r, g, b, x; // x: byte 3 of a 32-bit pixel
};
// Channels keep their stored width: format 0 gives 5, 6 and 5 bits and is not widened to 8.
inline Ch Unpack(int fmt, uint32_t v) {
    if (fmt == 0) return {(v >> 11) & 31, (v >> 5) & 63, v & 31, 0};
    return {(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24};
}
// Nothing is masked, so a channel outside its range would spill into its neighbour.
inline uint32_t Pack(int fmt, const Ch &c) {
    if (fmt == 0) return uint32_t(c.r << 11 | c.g << 5 | c.b);
    return uint32_t(c.x << 24 | c.r << 16 | c.g << 8 | c.b);
}
// Rounds down for a positive b: -1 / 256 gives -1, where TruncDiv gives 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t TruncDiv(int64_t a, int64_t b) { return a / b; }

// Moves d toward target by p: 32-bit floor(x p / 256), 16-bit trunc(x p / 255).
inline int64_t Toward(int fmt, int64_t d, int64_t target, int64_t p) {
    // The rounding shows when moving down: from 1 toward 0 with p = 1, the 32-bit form gives 0 and
    // the 16-bit form stays at 1. At p = 255 the 16-bit form reaches the target, but the 32-bit
    // one gets from 0 only to 254 of 255.
    return fmt == 1 ? d + FloorDiv((target - d) * p, 256) : d + TruncDiv((target - d) * p, 255);
}

// The saturating add of one channel pair as the packed formula leaves it.
inline void AddChannels(int fmt, const Ch &s, Ch &d) {
    const int64_t bmax = fmt == 0 ? 31 : 255, gmaxHalf = fmt == 0 ? 31 : 127, rmaxHalf = fmt == 0 ? 15 : 127;
    const int64_t bs = s.b + d.b;
    const bool cb = bs > bmax;
    const int64_t nb = cb ? bmax : bs;
    // Green and red are added without their low bits, which are then ORed back in: 3 + 5 gives 2 *
    // (1 + 2) + 1 = 7, not 8. An overflow of the channel below also sets the low bit.
    const int64_t hg = (s.g >> 1) + (d.g >> 1);
    const bool cg = hg > gmaxHalf;
    int64_t ng;
    // An overflowing 16-bit green ends at 62 or 63 depending on that low bit, while the 32-bit one
    // is always 255.
    if (fmt == 0) ng = (cg ? 31 : hg) * 2 + (((s.g | d.g) & 1) || cb ? 1 : 0);
    else ng = cg ? 255 : hg * 2 + (((s.g | d.g) & 1) || cb ? 1 : 0);
    const int64_t hr = (s.r >> 1) + (d.r >> 1);
    const bool cr = hr > rmaxHalf;
    const int64_t nr = cr ? (fmt == 0 ? 31 : 255) : hr * 2 + (((s.r | d.r) & 1) || cg ? 1 : 0);
    // In 32-bit pixels the overflow of red lands in byte 3 as 1; the old byte 3 is lost.
    d = {nr, ng, nb, fmt == 1 ? (cr ? 1 : 0) : 0};
}

// Subtracts v from d and stops at 0. Green and red compare and subtract halves, so their low bits
// are ignored.
inline void SubChannels(int fmt, const Ch &v, Ch &d) {
    const bool fb = d.b >= v.b, fg = (d.g >> 1) >= (v.g >> 1), fr = (d.r >> 1) >= (v.r >> 1);
    const int64_t nb = fb ? d.b - v.b : 0;
    // When blue did not go below zero, 32-bit green gains 1: 10 - 4 gives 2 * (5 - 2) + 1 = 7. In
    // 16-bit it stays 6, but red takes the same extra 1 from green in both formats.
    const int64_t ng = fg ? 2 * ((d.g >> 1) - (v.g >> 1)) + (fmt == 1 && fb ? 1 : 0) : 0;
    const int64_t nr = fr ? 2 * ((d.r >> 1) - (v.r >> 1)) + (fg ? 1 : 0) : 0;
    d = {nr, ng, nb, 0};
}


} // namespace memimg_test
