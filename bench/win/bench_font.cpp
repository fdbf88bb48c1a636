// Glyphs through GDI under Win32, each against a reference measured in the same run:
//   - a cache miss (one glyph batch: device context, GetGlyphOutline twice, the rasteriser, the
//     slot bookkeeping) against the two GetGlyphOutline calls alone on a prepared device context;
//   - 200 characters drawn from a warm cache into a 640 x 480 32-bit image, against MemImgBlit of
//     the same number of glyph-sized colour-keyed images.
// Font: DejaVu Sans at 16 pixels with 256 cache cells (registered from Debian's file), 1-bit and 8 x 8 supersampled.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdMemImg.h"
#include "WinBenchTiming.h"

namespace {

// Must hold at least 200 characters, because main draws and looks up indices 0 to 199; the three
// joined pieces give 240.
const char16_t kText[] = u"The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS. "
                         u"Sphinx of black quartz, judge my vow! 0123456789 (glyphs) [cache] {warm} <text> "
                         u"How vexingly quick daft zebras jump; waltz, bad nymph, for quick jigs vex.";

// Font, device context and buffer are made outside the timed lambda, so the result covers the two
// outline calls and little else.
double GdiOutlineAlone(int height) {
    HFONT font = CreateFontW(height, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                             FIXED_PITCH, L"DejaVu Sans");
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // Each FIXED pair is fraction then integer, so {0, 1} is 1.0 and the outline is neither scaled
    // nor rotated.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // 1-bit rows are padded to 4 bytes: a 128 x 128 glyph takes 16 x 128 = 2048 bytes, well inside
    // the 65536 here.
    std::vector<uint8_t> buffer(1 << 16);
    UINT code = 'A';
    const double ns = NanosecondsPerCall(2000, [&] {
        GLYPHMETRICS gm;
        // With a null buffer the call only returns the byte count, which the second call needs.
        const DWORD size = GetGlyphOutlineW(dc, code, GGO_BITMAP, &gm, 0, nullptr, &identity);
        GetGlyphOutlineW(dc, code, GGO_BITMAP, &gm, size, buffer.data(), &identity);
        code = code == 'Z' ? 'A' : code + 1;
    });
    // GDI does not delete a font that is still selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return ns;
}

// Calls RenderGlyphBatch directly instead of going through LookUpGlyph, so letters that come round
// again are still rendered. It cycles A to Z as GdiOutlineAlone does, to keep the glyph mix equal.
double FontMiss(int handle) {
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    uint32_t code = 'A';
    const uint32_t ivs = 0;
    return NanosecondsPerCall(2000, [&] {
        RenderGlyphBatch(1, &code, &ivs, f);
        code = code == 'Z' ? 'A' : code + 1;
    });
}

}  // namespace

int main() {
    // FR_PRIVATE makes the font visible to this process alone. It has to be registered before the
    // fonts are created by name.
    AddFontResourceExW(L"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf", FR_PRIVATE, nullptr);
    MemImgInitTables();
    InitFontSystem();
    SetFontCacheCharCount(256);  // every character of the text stays cached
    const int plain = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_NORMAL, -1, -1, 0, -1);
    const int super = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_ANTIALIASING_8X8, -1, -1, 0, -1);
    if (plain < 0 || super < 0) {
        std::printf("no font\n");
        return 1;
    }
    const int plainHeight = 16 + GetFontHandleData(plain)->heightExtra;
    // The 8 x 8 font is rasterised at eight times the size, so its reference height scales too: a
    // heightExtra of 3 gives 19 for plain and 128 + 24 = 152 here.
    const int superHeight = 128 + GetFontHandleData(super)->heightExtra * 8;
    const double missPlain = FontMiss(plain), refPlain = GdiOutlineAlone(plainHeight);
    const double missSuper = FontMiss(super), refSuper = GdiOutlineAlone(superHeight);

    MEMIMG screen = {};
    MemImgSetUp(&screen, 640, 480, -1, 0, 1, 0, 0, 0, nullptr);
    const MD_RECT clip = {0, 0, 640, 480};
    FONT_RENDER_ARGS a = {};
    a.mode = 1;
    a.x = 4;
    a.y = 100;
    a.text = kText;
    a.length = 200;
    a.color = 0xFFFFFF;
    a.target = &screen;
    a.clip = &clip;
    a.scaleX = a.scaleY = 1.0;
    a.integerCoords = 1;
    FONT_HANDLE_DATA *f = GetFontHandleData(plain);
    // The first draw fills the cache. If the second one still moves nextSlot, glyphs were rendered
    // again and the warm figure would include misses.
    RenderFontString(f, a);
    const int before = f->nextSlot;
    RenderFontString(f, a);
    if (f->nextSlot != before) std::printf("warning: %d glyphs made again\n", f->nextSlot - before);
    const double warm = NanosecondsPerCall(2000, [&] { RenderFontString(f, a); });
    std::vector<MEMIMG> cells(200);
    std::vector<int> xs(200);
    int pen = 0;
    for (int i = 0; i < 200; ++i) {
        const FONT_GLYPH *g = LookUpGlyph(f, kText[i], 0);
        // A missing glyph or a zero dimension becomes 1, so each of the 200 characters still has
        // an image to blit.
        const int w = g && g->width ? g->width : 1, h = g && g->height ? g->height : 1;
        MemImgSetUp(&cells[i], w, h, -1, 0, 1, 0, 0, 0, nullptr);
        cells[i].base->useColorKey = 1;
        MemImgFillRect(&cells[i], nullptr, 0xFFFFFF);
        // Comes after the colour-key flag and the fill, so that the table reflects both.
        MemImgRebuildRunTable(&cells[i]);
        // Starts at 4 like a.x: after an advance of 9, a glyph with drawX 1 lands at 4 + 9 + 1 =
        // 14.
        xs[i] = 4 + pen + (g ? g->drawX : 0);
        pen += g ? g->addX : 0;
    }
    // MemImgBlit takes no clip argument, unlike RenderFontString, which gets the same rectangle
    // through a.clip.
    MemImgSetClipRect(&clip);
    const double blits = NanosecondsPerCall(2000, [&] {
        for (int i = 0; i < 200; ++i) MemImgBlit(&screen, &cells[i], xs[i], 100, 1, nullptr);
    });
    // Ratios are reference over measured, so higher is better for the font code: 4000 ns against
    // 5000 ns prints 0.80.
    std::printf("cache miss, 1-bit:        %8.0f ns, GetGlyphOutline alone %8.0f ns, ratio %.2f\n", missPlain,
                refPlain, refPlain / missPlain);
    std::printf("cache miss, 8x8:          %8.0f ns, GetGlyphOutline alone %8.0f ns, ratio %.2f\n", missSuper,
                refSuper, refSuper / missSuper);
    std::printf("200 characters, warm:     %8.0f ns, MemImgBlit of the cells %8.0f ns, ratio %.2f\n", warm, blits,
                blits / warm);
    TerminateFontSystem();
    return 0;
}
