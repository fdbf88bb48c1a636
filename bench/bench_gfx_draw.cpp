// The graphics front end's draw-call path against the software renderer called directly, in the
// same run, on the 640 x 480 32-bit software screen: 32 x 32 colour-keyed sprites (BlitGraph against
// MemImgBlit) and 80 x 60 filled boxes (DrawBoxShape against MemImgFillBox); the ratio is the share
// of the renderer's speed that the front end keeps. Masked sprites: the same sprites drawn through a
// mask screen whose 64 x 64 squares alternately allow and forbid drawing, against pixman's OVER of
// the sprite (alpha 0 or 255) through an a8 mask of the same squares (255 where drawing is allowed).
#include "BenchRatio.h"
#include "BenchSoftwareGraphics.h"

#include "MdMemImgShape.h"
#include "MdBaseFunc.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdGfx.h"

#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Whether the mask squares forbid drawing at (x, y).
bool Forbidden(int x, int y) { return ((x / 64 + y / 64) & 1) != 0; }

struct Front {
    int sprite = -1;
    Front() {
        StartSoftwareGraphicsForBench(640, 480);
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        sprite = CreateBlankGraph(&p, 32, 32, 0, 0, 0, 0, nullptr);
        MEMIMG &img = GetGraphRecord(sprite, 0)->source->image;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t v = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 200 ? 0xFF80C040u : 0u;
                *reinterpret_cast<uint32_t *>(img.pixels + y * img.base->pitch + x * 4) = v;
            }
        MemImgRebuildRunTable(&img);
    }
};

Front &TheFront() {
    static Front f;
    return f;
}

std::vector<std::pair<int, int>> Places() {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < 256; ++i) p.push_back({(i * 97) % (640 - 32), (i * 53) % (480 - 32)});
    return p;
}

void Sprites(benchmark::State &state, bool front, bool masked) {
    Front &f = TheFront();
    if (masked) {
        BuildMaskScreen();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                g_MaskScreen.buffer[size_t(y) * size_t(g_MaskScreen.pitch) + size_t(x)] = Forbidden(x, y) ? 0xFF : 0;
    }
    const auto places = Places();
    MEMIMG *graph = &GetGraphRecord(f.sprite, 0)->memImg;
    for (auto _ : state) {
        for (const auto &xy : places) {
            if (front) BlitGraph(xy.first, xy.second, f.sprite, 1);
            else MemImgBlit(&g_GraphicsState.screenImage, graph, xy.first, xy.second, 1, nullptr);
        }
    }
    if (masked) TearDownMaskScreen();
    state.SetItemsProcessed(state.iterations() * int64_t(places.size()) * 32 * 32);
}

void SpritesOurs(benchmark::State &s) { Sprites(s, true, false); }
void SpritesReference(benchmark::State &s) { Sprites(s, false, false); }
void MaskedSpritesOurs(benchmark::State &s) { Sprites(s, true, true); }

#ifdef ZV_HAVE_PIXMAN
void MaskedSpritesReference(benchmark::State &state) {
    Front &f = TheFront();
    MEMIMG &screen = g_GraphicsState.screenImage;
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, reinterpret_cast<uint32_t *>(screen.pixels),
                                                   screen.base->pitch);
    MEMIMG &img = GetGraphRecord(f.sprite, 0)->source->image;
    std::vector<uint32_t> argb(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) argb[size_t(y * 32 + x)] = *reinterpret_cast<uint32_t *>(img.pixels + y * img.base->pitch + x * 4);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 32, 32, argb.data(), 32 * 4);
    std::vector<uint8_t> allowed(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) allowed[size_t(y * 640 + x)] = Forbidden(x, y) ? 0 : 255;
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, 640, 480, reinterpret_cast<uint32_t *>(allowed.data()), 640);
    const auto places = Places();
    for (auto _ : state)
        for (const auto &xy : places)
            pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, xy.first, xy.second, xy.first, xy.second, 32, 32);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * int64_t(places.size()) * 32 * 32);
}
#endif

void Boxes(benchmark::State &state, bool front) {
    TheFront();
    std::vector<MD_RECT> boxes;
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 97) % (640 - 80), y = (i * 53) % (480 - 60);
        boxes.push_back({x, y, x + 80, y + 60});
    }
    const uint32_t color = PackScreenColor(200, 100, 50);
    for (auto _ : state) {
        for (const MD_RECT &r : boxes) {
            if (front) DrawBoxShape(r.left, r.top, r.right, r.bottom, color, 1);
            else MemImgFillBox(&g_GraphicsState.screenImage, &r, color);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(boxes.size()) * 80 * 60);
}

void BoxesOurs(benchmark::State &s) { Boxes(s, true); }
void BoxesReference(benchmark::State &s) { Boxes(s, false); }

} // namespace

BENCHMARK(SpritesOurs)->Name("Sprite32/Ours");
BENCHMARK(SpritesReference)->Name("Sprite32/Bare");
BENCHMARK(MaskedSpritesOurs)->Name("MaskedSprite32/Ours");
#ifdef ZV_HAVE_PIXMAN
BENCHMARK(MaskedSpritesReference)->Name("MaskedSprite32/Reference");
#endif
BENCHMARK(BoxesOurs)->Name("Box80x60/Ours");
BENCHMARK(BoxesReference)->Name("Box80x60/Bare");

RATIO_BENCHMARK_MAIN();
