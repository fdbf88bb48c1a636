// The graphics front end's draw-call path against the software renderer called directly, in the
// same run, on the 640 x 480 32-bit software screen: 32 x 32 colour-keyed sprites (BlitGraph against
// MemImgBlit), 80 x 60 filled boxes (DrawBoxShape against MemImgFillBox), and the same sprites with
// mask drawing on (the masked-draw bracket against the plain renderer). The ratio is the share of
// the renderer's speed that the front end keeps.
#include "BenchRatio.h"
#include "BenchSoftwareScreen.h"

#include "MdMemImgShape.h"
#include "MdBaseFunc.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdGfx.h"

#include <vector>

namespace {

struct Front {
    int sprite = -1;
    Front() {
        StartSoftwareScreen();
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
        FillMaskBuffer(0);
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
void MaskedSpritesReference(benchmark::State &s) { Sprites(s, false, false); }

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
BENCHMARK(SpritesReference)->Name("Sprite32/Reference");
BENCHMARK(MaskedSpritesOurs)->Name("MaskedSprite32/Ours");
BENCHMARK(MaskedSpritesReference)->Name("MaskedSprite32/Reference");
BENCHMARK(BoxesOurs)->Name("Box80x60/Ours");
BENCHMARK(BoxesReference)->Name("Box80x60/Reference");

RATIO_BENCHMARK_MAIN();
