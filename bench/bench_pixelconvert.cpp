// The converting blit against pixman's SRC composite of the same formats, in the same run, over a
// 640 x 480 picture: ARGB32 into ABGR32, RGB24 into ARGB32, R5G6B5 into XRGB32 and an 8-bit palette
// into ARGB32 (the direct cases that texture uploads take). The general conversion of R5G6B5 into
// XRGB32 (reached with ordered dithering switched on, which changes nothing when channels widen) is
// measured against the same pixman case. The dithered narrowing of ARGB32 into R5G6B5 and X1R5G5B5
// (the ordered 4 x 4 matrix, and for R5G6B5 also the carried remainder) is measured against pixman's
// SRC composite into the same format with its ordered 8 x 8 Bayer dithering asked for. pixman
// dithers X1R5G5B5 that way; into R5G6B5 its fast path narrows without dithering (the same bytes
// as with dithering off): no peer does that work, so the two R5G6B5 lines are overhead figures,
// the share of plain narrowing's speed that the dithered conversion keeps.
#include "BenchRatio.h"

#include "MdPixelConvert.h"

#include <cstring>
#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;

COLOR_FORMAT Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, depth, r, g, b, a);
    return f;
}

struct Case {
    COLOR_FORMAT src, dst;
    int srcBytes, dstBytes;
    std::vector<uint8_t> srcPixels, dstPixels;
#ifdef ZV_HAVE_PIXMAN
    pixman_image_t *pixSrc = nullptr, *pixDst = nullptr;
    pixman_indexed_t indexed{};
#endif
    Case(const COLOR_FORMAT &s, const COLOR_FORMAT &d, int sb, int db)
        : src(s), dst(d), srcBytes(sb), dstBytes(db), srcPixels(size_t(kW) * sb * kH), dstPixels(size_t(kW) * db * kH) {
        uint32_t seed = 7;
        for (uint8_t &b : srcPixels) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (int i = 0; i < 256; ++i) src.palette[i] = (seed = seed * 1664525u + 1013904223u) >> 8;
    }
#ifdef ZV_HAVE_PIXMAN
    void Pixman(pixman_format_code_t s, pixman_format_code_t d) {
        pixSrc = pixman_image_create_bits(s, kW, kH, reinterpret_cast<uint32_t *>(srcPixels.data()), kW * srcBytes);
        pixDst = pixman_image_create_bits(d, kW, kH, reinterpret_cast<uint32_t *>(dstPixels.data()), kW * dstBytes);
        if (s == PIXMAN_c8) {
            indexed.color = false;
            for (int i = 0; i < 256; ++i) indexed.rgba[i] = src.palette[i] | 0xFF000000u;
            pixman_image_set_indexed(pixSrc, &indexed);
        }
    }
#endif
};

enum { ARGB_TO_ABGR, RGB24_TO_ARGB, R565_TO_XRGB, PALETTE_TO_ARGB, ARGB_TO_R565, ARGB_TO_X555, CASES };

Case &TheCase(int which) {
    static Case *cases[CASES] = {};
    if (!cases[which]) {
        const COLOR_FORMAT argb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        const COLOR_FORMAT abgr = Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
        const COLOR_FORMAT xrgb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
        const COLOR_FORMAT rgb24 = Masks(24, 0xFF0000, 0xFF00, 0xFF, 0);
        const COLOR_FORMAT r565 = Masks(16, 0xF800, 0x07E0, 0x001F, 0);
        const COLOR_FORMAT x555 = Masks(16, 0x7C00, 0x03E0, 0x001F, 0);
        COLOR_FORMAT palette;
        InitColorDataPalette8(&palette, 0);
        switch (which) {
        case ARGB_TO_ABGR: cases[which] = new Case(argb, abgr, 4, 4); break;
        case RGB24_TO_ARGB: cases[which] = new Case(rgb24, argb, 3, 4); break;
        case R565_TO_XRGB: cases[which] = new Case(r565, xrgb, 2, 4); break;
        case ARGB_TO_R565: cases[which] = new Case(argb, r565, 4, 2); break;
        case ARGB_TO_X555: cases[which] = new Case(argb, x555, 4, 2); break;
        default: cases[which] = new Case(palette, argb, 1, 4); break;
        }
#ifdef ZV_HAVE_PIXMAN
        static const pixman_format_code_t formats[CASES][2] = {{PIXMAN_a8r8g8b8, PIXMAN_a8b8g8r8},
                                                              {PIXMAN_r8g8b8, PIXMAN_a8r8g8b8},
                                                              {PIXMAN_r5g6b5, PIXMAN_x8r8g8b8},
                                                              {PIXMAN_c8, PIXMAN_a8r8g8b8},
                                                              {PIXMAN_a8r8g8b8, PIXMAN_r5g6b5},
                                                              {PIXMAN_a8r8g8b8, PIXMAN_x1r5g5b5}};
        cases[which]->Pixman(formats[which][0], formats[which][1]);
        if (which == ARGB_TO_R565 || which == ARGB_TO_X555)
            pixman_image_set_dither(cases[which]->pixDst, PIXMAN_DITHER_ORDERED_BAYER_8);
#endif
    }
    return *cases[which];
}

void Ours(benchmark::State &state, int which, int dither) {
    Case &c = TheCase(which);
    const MD_RECT all = {0, 0, kW, kH};
    for (auto _ : state)
        BltConvertPixelFormat(c.dstPixels.data(), kW * c.dstBytes, &c.dst, c.srcPixels.data(), kW * c.srcBytes, &c.src,
                              nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, dither, 0, 0, 0, 0);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

#ifdef ZV_HAVE_PIXMAN
void Pixman(benchmark::State &state, int which) {
    Case &c = TheCase(which);
    for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, c.pixSrc, nullptr, c.pixDst, 0, 0, 0, 0, 0, 0, kW, kH);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

} // namespace

BENCHMARK_CAPTURE(Ours, argb, ARGB_TO_ABGR, 0)->Name("ARGB32toABGR32/Ours");
BENCHMARK_CAPTURE(Ours, rgb24, RGB24_TO_ARGB, 0)->Name("RGB24toARGB32/Ours");
BENCHMARK_CAPTURE(Ours, r565, R565_TO_XRGB, 0)->Name("R5G6B5toXRGB32/Ours");
BENCHMARK_CAPTURE(Ours, palette, PALETTE_TO_ARGB, 0)->Name("Palette8toARGB32/Ours");
BENCHMARK_CAPTURE(Ours, general, R565_TO_XRGB, PIXEL_DITHER_ORDERED)->Name("R5G6B5toXRGB32General/Ours");
BENCHMARK_CAPTURE(Ours, dither565, ARGB_TO_R565, PIXEL_DITHER_ORDERED)->Name("ARGB32toR5G6B5Dithered/Ours");
BENCHMARK_CAPTURE(Ours, dither555, ARGB_TO_X555, PIXEL_DITHER_ORDERED)->Name("ARGB32toX1R5G5B5Dithered/Ours");
BENCHMARK_CAPTURE(Ours, carried565, ARGB_TO_R565, PIXEL_DITHER_CARRIED)->Name("ARGB32toR5G6B5Carried/Ours");
#ifdef ZV_HAVE_PIXMAN
BENCHMARK_CAPTURE(Pixman, argb, ARGB_TO_ABGR)->Name("ARGB32toABGR32/Reference");
BENCHMARK_CAPTURE(Pixman, rgb24, RGB24_TO_ARGB)->Name("RGB24toARGB32/Reference");
BENCHMARK_CAPTURE(Pixman, r565, R565_TO_XRGB)->Name("R5G6B5toXRGB32/Reference");
BENCHMARK_CAPTURE(Pixman, palette, PALETTE_TO_ARGB)->Name("Palette8toARGB32/Reference");
BENCHMARK_CAPTURE(Pixman, general, R565_TO_XRGB)->Name("R5G6B5toXRGB32General/Reference");
BENCHMARK_CAPTURE(Pixman, dither565, ARGB_TO_R565)->Name("ARGB32toR5G6B5Dithered/Bare");
BENCHMARK_CAPTURE(Pixman, dither555, ARGB_TO_X555)->Name("ARGB32toX1R5G5B5Dithered/Reference");
BENCHMARK_CAPTURE(Pixman, carried565, ARGB_TO_R565)->Name("ARGB32toR5G6B5Carried/Bare");
#endif

RATIO_BENCHMARK_MAIN();
