// Drives the software renderer with arbitrary state and arguments: clip rectangle, blend mode,
// parameter, bright colour, border table, shapes and blits (unscaled and stretched, with and without
// a blend image and run table) between small images of every format. Each image sits inside a
// larger base whose frame must never change; a changed frame aborts. The input is drawn once per
// kernel path, each from the same renderer state; paths that leave different bytes abort.
#include "MemImgFuzz.h"
#include "MdMemImgShape.h"

namespace {

using namespace memimg_fuzz;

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
        switch (const int op = int(r.U8() % 12); op) {
        case 0:
        case 1:
        case 2:
        case 3: ChangeState(r, op); break;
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
    return RunOnEveryKernelPath(data, size, Draw);
}
