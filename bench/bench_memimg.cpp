// Software shapes against pixman: filled boxes and horizontal lines in blend modes 0 (store),
// 1 (alpha) and 2 (add) on a 640 x 480 32-bit screen; pixman fills the same rectangles with SRC,
// OVER and ADD of a solid colour. Diagonal lines and circles are measured on their own.
#include "BenchRatio.h"

#include "DaVuzUzuVezeVivavido3.h"

#include <cstring>
#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;

struct Screen {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH, 0x00204060);
    MEMIMG img{};
#ifdef ZV_HAVE_PIXMAN
    pixman_image_t *pix = nullptr;
#endif
    Screen() {
        MemImgInitTables();
        MemImgSetUp(&img, kW, kH, kW * 4, 0, 1, 0, 0, 0, pixels.data());
        MD_RECT clip = {0, 0, kW, kH};
        MemImgSetClipRect(&clip);
        MemImgSetBright(0xFFFFFF);
#ifdef ZV_HAVE_PIXMAN
        pix = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, pixels.data(), kW * 4);
#endif
    }
    ~Screen() {
#ifdef ZV_HAVE_PIXMAN
        pixman_image_unref(pix);
#endif
        MemImgRelease(&img);
    }
};

Screen &TheScreen() {
    static Screen s;
    return s;
}

// 64 boxes of 80 x 60 spread over the screen, and 240 horizontal lines of 600 pixels.
std::vector<MD_RECT> Boxes() {
    std::vector<MD_RECT> r;
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 97) % (kW - 80), y = (i * 53) % (kH - 60);
        r.push_back({x, y, x + 80, y + 60});
    }
    return r;
}
std::vector<MD_RECT> Lines() {
    std::vector<MD_RECT> r;
    for (int i = 0; i < 240; ++i) r.push_back({20, i * 2, 620, i * 2 + 1});
    return r;
}
int64_t Area(const std::vector<MD_RECT> &rects) {
    int64_t n = 0;
    for (const MD_RECT &r : rects) n += int64_t(r.right - r.left) * (r.bottom - r.top);
    return n;
}

const int kParam[3] = {255, 128, 255};

void OursBoxes(benchmark::State &state) {
    const int mode = int(state.range(0));
    Screen &s = TheScreen();
    const auto rects = Boxes();
    MemImgSetBlendMode(mode, kParam[mode]);
    for (auto _ : state)
        for (const MD_RECT &r : rects) MemImgFillBox(&s.img, &r, 0x00307050);
    state.SetItemsProcessed(state.iterations() * Area(rects));
}

void OursLines(benchmark::State &state) {
    const int mode = int(state.range(0));
    Screen &s = TheScreen();
    const auto rects = Lines();
    MemImgSetBlendMode(mode, kParam[mode]);
    for (auto _ : state)
        for (const MD_RECT &r : rects) MemImgDrawLine(&s.img, r.left, r.top, r.right, r.top, 0x00307050);
    state.SetItemsProcessed(state.iterations() * Area(rects));
}

void OursDiagonalLines(benchmark::State &state) {
    Screen &s = TheScreen();
    MemImgSetBlendMode(int(state.range(0)), kParam[state.range(0)]);
    for (auto _ : state)
        for (int i = 0; i < 100; ++i) MemImgDrawLine(&s.img, i, 0, 639 - i, 479, 0x00307050);
    state.SetItemsProcessed(state.iterations() * 100 * 479);
}

void OursCircles(benchmark::State &state) {
    Screen &s = TheScreen();
    MemImgSetBlendMode(int(state.range(0)), kParam[state.range(0)]);
    for (auto _ : state) MemImgDrawCircle(&s.img, 320, 240, 200, 0x00307050, 1);
    state.SetItemsProcessed(state.iterations() * 125629); // pixels of a filled disc of radius 200
}

#ifdef ZV_HAVE_PIXMAN
void PixmanRects(benchmark::State &state, const std::vector<MD_RECT> &rects) {
    const int mode = int(state.range(0));
    Screen &s = TheScreen();
    std::vector<pixman_rectangle16_t> pr;
    for (const MD_RECT &r : rects)
        pr.push_back({int16_t(r.left), int16_t(r.top), uint16_t(r.right - r.left), uint16_t(r.bottom - r.top)});
    // The same colour; OVER takes it premultiplied by the parameter as alpha.
    const uint16_t a = uint16_t(kParam[mode] * 257);
    pixman_color_t colour = {0x3030, 0x7070, 0x5050, 0xFFFF};
    pixman_op_t op = PIXMAN_OP_SRC;
    if (mode == 1) {
        op = PIXMAN_OP_OVER;
        colour = {uint16_t(0x3030u * a / 0xFFFF), uint16_t(0x7070u * a / 0xFFFF), uint16_t(0x5050u * a / 0xFFFF), a};
    } else if (mode == 2) {
        op = PIXMAN_OP_ADD;
    }
    for (auto _ : state) pixman_image_fill_rectangles(op, s.pix, &colour, int(pr.size()), pr.data());
    state.SetItemsProcessed(state.iterations() * Area(rects));
}
void PixmanBoxes(benchmark::State &state) { PixmanRects(state, Boxes()); }
void PixmanLines(benchmark::State &state) { PixmanRects(state, Lines()); }
#endif

} // namespace

BENCHMARK(OursBoxes)->Name("Box32/Ours")->DenseRange(0, 2);
BENCHMARK(OursLines)->Name("HLine32/Ours")->DenseRange(0, 2);
BENCHMARK(OursDiagonalLines)->Name("DiagonalLine32/Ours")->DenseRange(0, 2);
BENCHMARK(OursCircles)->Name("FilledCircle32/Ours")->DenseRange(0, 2);
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(PixmanBoxes)->Name("Box32/Reference")->DenseRange(0, 2);
BENCHMARK(PixmanLines)->Name("HLine32/Reference")->DenseRange(0, 2);
#endif

RATIO_BENCHMARK_MAIN();
