// Text drawing on the software road against its peers, in the same run:
//   - Warm200: 200 characters of a warm cache drawn into a 640 x 480 32-bit image, against
//     MemImgBlit of 200 colour-keyed images of the same glyph cells at the same places;
//   - Miss: one glyph made and cached (FreeType's render, the rasteriser, the slot bookkeeping),
//     against FreeType's own FT_Load_Char with rendering of the same glyph.
// Fonts: DejaVu Sans at 16 pixels with 256 cache cells, 1-bit (type 0) and 8 x 8 supersampled (type 34).
#include "BenchRatio.h"

#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdMemImg.h"
#include "Posix/MdFontPlatformPosix.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

namespace {

const char16_t kText[] = u"The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS. "
                         u"Sphinx of black quartz, judge my vow! 0123456789 (glyphs) [cache] {warm} <text> "
                         u"How vexingly quick daft zebras jump; waltz, bad nymph, for quick jigs vex.";

struct Setup {
    MEMIMG screen = {};
    int fonts[2] = {-1, -1};
    Setup() {
        MemImgInitTables();
        AddFontFilePosix("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        InitFontSystem();
        SetFontCacheCharCount(256);  // every character of the text stays cached
        fonts[0] = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
        fonts[1] = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_ANTIALIASING_8X8, -1, -1, 0, -1);
        MemImgSetUp(&screen, 640, 480, -1, 0, 1, 0, 0, 0, nullptr);
    }
};

Setup &S() {
    static Setup s;
    return s;
}

FONT_RENDER_ARGS DrawArgs(const MD_RECT *clip) {
    FONT_RENDER_ARGS a = {};
    a.mode = 1;
    a.x = 4;
    a.y = 100;
    a.text = kText;
    a.length = 200;
    a.color = 0xFFFFFF;
    a.target = &S().screen;
    a.clip = clip;
    a.scaleX = a.scaleY = 1.0;
    a.integerCoords = 1;
    return a;
}

void Warm(benchmark::State &state) {
    FONT_HANDLE_DATA *f = GetFontHandleData(S().fonts[0]);
    const MD_RECT clip = {0, 0, 640, 480};
    const FONT_RENDER_ARGS a = DrawArgs(&clip);
    RenderFontString(f, a);
    for (auto _ : state) benchmark::DoNotOptimize(RenderFontString(f, a));
    state.SetItemsProcessed(state.iterations() * 200);
}

// The same cells as images: each glyph's pixels as a colour-keyed 32-bit MEMIMG, blitted where the
// layout puts it.
void WarmReference(benchmark::State &state) {
    FONT_HANDLE_DATA *f = GetFontHandleData(S().fonts[0]);
    const MD_RECT clip = {0, 0, 640, 480};
    RenderFontString(f, DrawArgs(&clip));
    struct Cell {
        MEMIMG img;
        int x, y;
    };
    std::vector<Cell> cells;
    int pen = 0;
    for (int i = 0; i < 200; ++i) {
        const FONT_GLYPH *g = LookUpGlyph(f, kText[i], 0);
        Cell c = {{}, 4 + pen + (g ? g->drawX : 0), 100 + (g ? g->drawY : 0)};
        const int w = g && g->width ? g->width : 1, h = g && g->height ? g->height : 1;
        MemImgSetUp(&c.img, w, h, -1, 0, 1, 0, 0, 0, nullptr);
        c.img.base->useColorKey = 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *row = f->memCache + size_t(g ? g->cellRow : 0) * f->maxWidth * f->memCachePitch +
                                     size_t(y) * f->memCachePitch;
                const bool ink = g && g->width && ((row[x >> 3] >> (7 - (x & 7))) & 1);
                reinterpret_cast<uint32_t *>(c.img.pixels + size_t(y) * c.img.base->pitch)[x] = ink ? 0xFFFFFF : 0;
            }
        MemImgRebuildRunTable(&c.img);
        cells.push_back(c);
        pen += g ? g->addX : 0;
    }
    MemImgSetClipRect(&clip);
    for (auto _ : state)
        for (Cell &c : cells) MemImgBlit(&S().screen, &c.img, c.x, c.y, 1, nullptr);
    state.SetItemsProcessed(state.iterations() * 200);
    for (Cell &c : cells) MemImgRelease(&c.img);
}

void Miss(benchmark::State &state) {
    FONT_HANDLE_DATA *f = GetFontHandleData(S().fonts[state.range(0)]);
    uint32_t code = 'A';
    for (auto _ : state) {
        const uint32_t ivs = 0;
        benchmark::DoNotOptimize(RenderGlyphBatch(1, &code, &ivs, f));
        code = code == 'Z' ? 'A' : code + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void MissReference(benchmark::State &state) {
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face);
    const int scale = state.range(0) ? 8 : 1;
    FT_Set_Pixel_Sizes(face, 0, 16 * scale);
    FT_ULong code = 'A';
    for (auto _ : state) {
        benchmark::DoNotOptimize(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME));
        code = code == 'Z' ? 'A' : code + 1;
    }
    state.SetItemsProcessed(state.iterations());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(Warm)->Name("Warm200/Ours");
BENCHMARK(WarmReference)->Name("Warm200/Bare");
BENCHMARK(Miss)->Name("Miss/Ours")->DenseRange(0, 1);
BENCHMARK(MissReference)->Name("Miss/Reference")->DenseRange(0, 1);

RATIO_BENCHMARK_MAIN();
