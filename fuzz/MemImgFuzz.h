// What the software renderer's fuzz targets share: a reader of the input, images framed by a guard
// that drawing must never change, the renderer state that the operations change, and the run of one
// input on every kernel path from the same state (paths that leave different bytes abort).
#pragma once

#include "MdMemImgKernelPath.h"
#include "MdMemImg.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace memimg_fuzz {

struct Reader {
    const uint8_t *p;
    size_t n;
    uint32_t U8() { return n ? (--n, *p++) : 0; }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | U8();
        return int32_t(v);
    }
    // Mostly small coordinates, sometimes extreme ones.
    int32_t Coord() {
        const uint32_t k = U8();
        if (k < 200) return int32_t(k) - 40;
        return I32();
    }
};

constexpr int kGuard = 2;

struct Framed {
    MEMIMG whole{}, view{};
    bool Make(int w, int h, int fmt, int pal, int alpha, int extras) {
        if (MemImgSetUp(&whole, w + 2 * kGuard, h + 2 * kGuard, -1, 0, fmt, pal, alpha, extras, nullptr) != 0) return false;
        std::memset(whole.pixels, 0xC3, size_t(whole.base->pitch) * whole.height);
        MemImgMakeView(&view, &whole, kGuard, kGuard, w, h);
        return true;
    }
    void Randomise(Reader &r) {
        const int bpp = whole.base->colorFormat->bytesPerPixel;
        const int pitch = whole.base->pitch;
        const int rowBytes = view.width * bpp;
        uint32_t seed = r.U8() | 1u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // Plenty of 0 and 255 bytes, so that keys and alpha classes occur.
            const uint32_t v = seed >> 24;
            return uint8_t(v < 64 ? 0 : v < 128 ? 255 : v);
        };
        // Eight bytes to a store, in memory order: the same bytes, with an eighth of the checks
        // ASan makes on each store (this fill was most of a drawing target's time).
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bytes packed low first");
        for (int y = 0; y < view.height; ++y) {
            uint8_t *row = view.pixels + y * pitch;
            int x = 0;
            for (; x + 8 <= rowBytes; x += 8) {
                uint64_t word = 0;
                for (int b = 0; b < 8; ++b) word |= uint64_t(next()) << (8 * b);
                std::memcpy(row + x, &word, 8);
            }
            for (; x < rowBytes; ++x) row[x] = next();
        }
        if (whole.base->palette) std::memset(whole.base->palette, 0x5A, 1024);
    }
    void CheckFrame() const {
        const int bpp = whole.base->colorFormat->bytesPerPixel;
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.base->pitch; ++x) {
                const bool inside = y >= kGuard && y < kGuard + view.height && x >= kGuard * bpp && x < (kGuard + view.width) * bpp;
                if (!inside && whole.pixels[y * whole.base->pitch + x] != 0xC3) std::abort();
            }
    }
    ~Framed() {
        MemImgRelease(&view);
        MemImgRelease(&whole);
    }
};

// The renderer's global state that the operations change.
struct RendererState {
    MD_RECT clip;
    int32_t mode, param;
    uint32_t bright;
    uint8_t border[256];
    static RendererState Save() {
        RendererState s{MemImgClipRect, MemImgBlendMode, MemImgBlendParam, MemImgBright, {}};
        std::memcpy(s.border, MemImgBorderTable, sizeof s.border);
        return s;
    }
    void Restore() const {
        MemImgClipRect = clip;
        MemImgBlendMode = mode;
        MemImgBlendParam = param;
        MemImgBright = bright;
        std::memcpy(MemImgBorderTable, border, sizeof border);
    }
};

// The state changes that every target draws between: op 0 the clip rectangle, 1 the blend mode and
// parameter, 2 the bright colour, 3 the blend table.
inline void ChangeState(Reader &r, int op) {
    switch (op) {
    case 0: {
        MD_RECT c = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
        MemImgSetClipRect(&c);
        break;
    }
    case 1: MemImgSetBlendMode(int(int8_t(r.U8())), int(r.U8())); break;
    case 2: MemImgSetBright(uint32_t(r.I32())); break;
    default: MemImgSetBorderTable(int(r.U8()), int(r.U8())); break;
    }
}

// Draws the input with `draw` (which returns the destination's bytes, frame included) on every
// kernel path, each from the state the previous input left; aborts when two paths differ. The next
// input starts where this one left the state, as with a single path.
inline int RunOnEveryKernelPath(const uint8_t *data, size_t size, std::vector<uint8_t> (*draw)(const uint8_t *, size_t)) {
    static bool tables = (MemImgInitTables(), true);
    (void)tables;
    const MemImgKernelPath chosen = MemImgGetKernelPath();
    const RendererState start = RendererState::Save();
    std::vector<uint8_t> first;
    RendererState end{};
    bool drawn = false;
    for (int i = 0; i < kMemImgKernelPathCount; ++i) {
        if (MemImgSetKernelPath(MemImgKernelPath(i)) != 0) continue;
        start.Restore();
        std::vector<uint8_t> bytes = draw(data, size);
        if (!drawn) {
            first = std::move(bytes);
            end = RendererState::Save();
            drawn = true;
        } else if (bytes != first) {
            std::abort();
        }
    }
    end.Restore();
    MemImgSetKernelPath(chosen);
    return 0;
}

} // namespace memimg_fuzz
