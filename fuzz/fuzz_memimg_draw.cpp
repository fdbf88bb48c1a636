// Drives the software renderer with arbitrary state and arguments: clip rectangle, blend mode,
// parameter, bright colour, border table, shapes and blits (unscaled and stretched, with and without
// a blend image and run table) between small images of every format. Each image sits inside a
// larger base whose frame must never change; a changed frame aborts. The input is drawn once per
// kernel path, each from the same renderer state; paths that leave different bytes abort.
#include "MdMemImgKernelPath.h"
#include "MdMemImgShape.h"
#include "MdMemImg.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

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
        uint32_t seed = r.U8() | 1u;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width * bpp; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Plenty of 0 and 255 bytes, so that keys and alpha classes occur.
                const uint32_t v = seed >> 24;
                view.pixels[y * whole.base->pitch + x] = uint8_t(v < 64 ? 0 : v < 128 ? 255 : v);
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

// Draws the input on the current kernel path; returns the destination base's bytes, frame included.
std::vector<uint8_t> Draw(const uint8_t *data, size_t size) {
    Reader r{data, size};
    const int fmt = int(r.U8() % 2);
    Framed dst, src, blend;
    if (!dst.Make(int(r.U8() % 24) + 1, int(r.U8() % 20) + 1, fmt, 0, 0, 0)) return {};
    const int form = int(r.U8() % 3);
    if (!src.Make(int(r.U8() % 12) + 1, int(r.U8() % 12) + 1, fmt, form == 0, form == 2, 1)) return {};
    if (!blend.Make(int(r.U8() % 14), int(r.U8() % 14), 2, 0, 0, 0)) return {};
    dst.Randomise(r);
    src.Randomise(r);
    blend.Randomise(r);
    src.whole.base->colorKey = r.U8() % 4 ? r.U8() : uint32_t(r.I32());
    // A view that is the whole base may use the run table.
    MEMIMG srcWhole{};
    MemImgMakeView(&srcWhole, &src.whole, 0, 0, src.whole.width, src.whole.height);
    MemImgRebuildRunTable(&srcWhole);
    for (int ops = 0; ops < 64 && r.n; ++ops) {
        switch (r.U8() % 12) {
        case 0: {
            MD_RECT c = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            MemImgSetClipRect(&c);
            break;
        }
        case 1: MemImgSetBlendMode(int(int8_t(r.U8())), int(r.U8())); break;
        case 2: MemImgSetBright(uint32_t(r.I32())); break;
        case 3: MemImgSetBorderTable(int(r.U8()), int(r.U8())); break;
        case 4: {
            MD_RECT b = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            MemImgFillBox(&dst.view, r.U8() & 1 ? &b : nullptr, uint32_t(r.I32()));
            break;
        }
        case 5: MemImgDrawLine(&dst.view, r.Coord(), r.Coord(), r.Coord(), r.Coord(), uint32_t(r.I32())); break;
        case 6: MemImgDrawCircle(&dst.view, r.Coord(), r.Coord(), r.Coord(), uint32_t(r.I32()), int(r.U8() & 1)); break;
        case 7: MemImgDrawOval(&dst.view, r.Coord(), r.Coord(), r.Coord(), r.Coord(), uint32_t(r.I32()), int(r.U8() & 1)); break;
        case 8: MemImgDrawThickCircle(&dst.view, r.Coord(), r.Coord(), r.Coord(), uint32_t(r.I32()), int(r.U8() % 9)); break;
        case 9: MemImgDrawThickOval(&dst.view, r.Coord(), r.Coord(), r.Coord(), r.Coord(), uint32_t(r.I32()), int(r.U8() % 9)); break;
        case 10: {
            const MEMIMG *s = r.U8() & 1 ? &srcWhole : &src.view;
            MemImgBlit(&dst.view, s, r.Coord(), r.Coord(), int(r.U8() % 3), r.U8() & 1 ? &blend.view : nullptr);
            break;
        }
        default: {
            MD_RECT b = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            const MEMIMG *s = r.U8() & 1 ? &srcWhole : &src.view;
            MemImgBlitStretched(&dst.view, s, &b, int(r.U8() % 3), r.U8() & 1 ? &blend.view : nullptr);
            break;
        }
        }
    }
    MemImgRelease(&srcWhole);
    dst.CheckFrame();
    const uint8_t *bytes = dst.whole.pixels;
    return std::vector<uint8_t>(bytes, bytes + size_t(dst.whole.base->pitch) * size_t(dst.whole.height));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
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
        std::vector<uint8_t> bytes = Draw(data, size);
        if (!drawn) {
            first = std::move(bytes);
            end = RendererState::Save();
            drawn = true;
        } else if (bytes != first) {
            std::abort();
        }
    }
    end.Restore(); // the next input starts where this one left the state, as with a single path
    MemImgSetKernelPath(chosen);
    return 0;
}
