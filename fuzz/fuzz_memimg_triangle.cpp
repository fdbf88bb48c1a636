// Drives the software renderer's triangle fill, quadrilateral blit and rotated blit with arbitrary
// state and arguments: random corners and texture coordinates (small, and sometimes anywhere in the
// 32-bit range), angles and scales (ordinary, tiny, huge, zero, infinite, NaN), centres, turn flags,
// sizes of the destination, source and blend image (the blend image sometimes smaller than the
// source), flat colours, and the clip rectangle, blend mode, parameter, bright colour and blend
// table between the draws. Each image sits inside a larger base whose frame must never change; the
// input is drawn once per kernel path and the paths must leave the same bytes.
#include "MemImgFuzz.h"
#include "MdMemImgRotate.h"
#include "MdMemImgTriangle.h"

namespace {

using namespace memimg_fuzz;

// A float that is mostly an ordinary angle or scale, sometimes any bit pattern (NaN, infinities,
// denormals, huge values).
float Real(Reader &r, float unit) {
    const uint32_t k = r.U8();
    if (k < 220) return float(int32_t(k) - 110) * unit;
    const uint32_t bits = uint32_t(r.I32());
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

MEMIMG_TRIANGLE_VERTEX Vertex(Reader &r) { return {r.Coord(), r.Coord(), r.Coord(), r.Coord()}; }

std::vector<uint8_t> Draw(const uint8_t *data, size_t size) {
    Reader r{data, size};
    const int fmt = int(r.U8() % 2);
    Framed dst, src, blend;
    if (!dst.Make(int(r.U8() % 40) + 1, int(r.U8() % 32) + 1, fmt, 0, 0, 0)) return {};
    const int form = int(r.U8() % 3);
    // Now and then a tall source: more rows than a 4,096-entry row table.
    const int srcH = r.U8() == 0 ? 4100 + int(r.U8()) : int(r.U8() % 16) + 1;
    if (!src.Make(int(r.U8() % 16) + 1, srcH, fmt, form == 0, form == 2, 0)) return {};
    if (!blend.Make(int(r.U8() % 18), r.U8() % 8 == 0 ? srcH : int(r.U8() % 18), 2, 0, 0, 0)) return {};
    dst.Randomise(r);
    src.Randomise(r);
    blend.Randomise(r);
    src.whole.base->colorKey = r.U8() % 4 ? r.U8() : uint32_t(r.I32());
    src.whole.base->useColorKey = int32_t(r.U8() & 1);
    for (int ops = 0; ops < 48 && r.n; ++ops) {
        const MEMIMG *b = r.U8() & 1 ? &blend.view : nullptr;
        switch (const int op = int(r.U8() % 9); op) {
        case 0:
        case 1:
        case 2:
        case 3: ChangeState(r, op); break;
        case 4: {
            const MEMIMG_TRIANGLE_VERTEX v[3] = {Vertex(r), Vertex(r), Vertex(r)};
            MemImgFillTriangle(&dst.view, &src.view, v, int(r.U8() % 3), b, 0);
            break;
        }
        case 5: {
            const MEMIMG_TRIANGLE_VERTEX v[3] = {Vertex(r), Vertex(r), Vertex(r)};
            MemImgFillTriangle(&dst.view, nullptr, v, 0, b, uint32_t(r.I32()));
            break;
        }
        case 6: {
            MEMIMG_QUAD q;
            for (MEMIMG_QUAD::Corner &c : q.corners) c = {r.Coord(), r.Coord()};
            MemImgBlitQuad(&dst.view, &src.view, &q, int(r.U8() % 3), b);
            break;
        }
        default: {
            const int cx = r.Coord(), cy = r.Coord();
            const float angle = Real(r, 0.05f), sx = Real(r, 0.04f);
            const float sy = r.U8() & 1 ? sx : Real(r, 0.04f);
            const uint32_t flags = r.U8();
            MemImgBlitRotated(&dst.view, &src.view, cx, cy, angle, sx, sy, int(flags % 3), int(flags & 4), int(flags & 8), b);
            break;
        }
        }
    }
    dst.CheckFrame();
    const uint8_t *bytes = dst.whole.pixels;
    return std::vector<uint8_t>(bytes, bytes + size_t(dst.whole.base->pitch) * size_t(dst.whole.height));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return RunOnEveryKernelPath(data, size, Draw); }
