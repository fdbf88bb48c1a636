// The font system on the software renderer: handles and defaults, the glyph cache's sizing, ring and
// lookup limits, the rasteriser's clipping to the cell, "FNTF" font data images (good and hostile),
// the fallback font, string measuring, kerning and drawing. Natively the glyphs come from FreeType
// over DejaVu Sans; the font data images are written by tools/lib's FontFileWriter.
#include "MdFont.h"
#include "MdFontInternal.h"
#include "MdFontPlatform.h"
#include "FontFileWriter.h"
#include "app/WindowTitle.h"
#include "scene/TextLayout.h"
#include "MdMediaServices.h"
#include "unit/GfxTestUtil.h"

#if !defined(_WIN32)
#include "Posix/MdFontPlatformPosix.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gfxtest::GfxTest;

constexpr const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A 1-bit glyph of w x h pixels, all set.
FontFileGlyph SolidGlyph(uint32_t code, int w, int h, int advance, bool compress = false) {
    FontFileGlyph g;
    g.code = code;
    g.width = uint16_t(w);
    g.height = uint16_t(h);
    g.addX = int16_t(advance);
    g.pitch = uint32_t((w + 7) / 8);
    g.pixels.assign(size_t(g.pitch) * h, 0xFF);
    g.compress = compress;
    return g;
}

class FontTest : public GfxTest {
protected:
    void StartFonts(bool withFace = true) {
        Start();
#if !defined(_WIN32)
        ClearFontFilesPosix();
        if (withFace) {
            ASSERT_EQ(AddFontFilePosix(kDejaVuSans), 0);
        }
#endif
        ASSERT_EQ(InitFontSystem(), 0);
    }
    // Graphics on a recording Direct3D 11 device at 640 x 480, whose fonts take the texture road.
    void StartRecordingD3D11() {
        g_GraphicsState.softwareOnlyRequested = 0;
        gfxtest::FakeBackend<2>::Install();
        gfxtest::Rec(2).caps.maxTextureSize = 2048;
        gfxtest::Rec(2).caps.renderTargetSlots = 1;
        ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(gfxtest::StartGraphics(), 0);
    }
    void TearDown() override {
        TerminateFontSystem();
        SetFontCacheCharCount(0);
        GfxTest::TearDown();
    }
    int FileFont(const FontFileLayout &layout, int edge = 0) {
        const std::vector<uint8_t> image = WriteFontFile(layout);
        return CreateFontFromFileImage(nullptr, image.data(), image.size(), edge, -1, 0);
    }
};

TEST(FontCacheGeometry, TextureAndMemorySizing) {
    const FONT_CACHE_GEOMETRY g = ComputeTextureCacheGeometry(24, 170, 8192, 0, 640 * 480);
    EXPECT_EQ(g.width, 512);
    EXPECT_EQ(g.height, 256);
    EXPECT_EQ(g.slots, 210);
    EXPECT_EQ(g.rows, 10);
    // By screen area: grows until the area reaches 85 % of 640 x 480 with at least 10 cells.
    const FONT_CACHE_GEOMETRY a = ComputeTextureCacheGeometry(24, 0, 8192, 0, 640 * 480);
    EXPECT_GE(int64_t(a.width) * a.height, 261120);
    EXPECT_GE(a.slots, 10);
    // An edge font's texture holds two halves: its width stops at half the device limit.
    EXPECT_LE(ComputeTextureCacheGeometry(24, 2000, 1024, 1, 1 << 30).width, 512);
    struct Row {
        int side, wanted, slots;
    } rows[] = {{24, 0, 568}, {200, 0, 20}, {24, 100, 100}, {8, 5000, 2024}};
    for (const Row &r : rows) EXPECT_EQ(ComputeMemoryCacheSlots(r.side, r.wanted), r.slots) << r.side << " " << r.wanted;
}

TEST(FontHeightCorrection, LeadingAndDegenerateCells) {
    struct Row {
        int height, leading, cell, applies, extra;
    } rows[] = {
        {16, 2, 16, 1, 2},   // q = -0.875: made again at 18
        {16, 0, 16, 0, 0},   // no leading: made once
        {16, 16, 16, 0, 0},  // leading equal to the cell would divide by zero
        {16, 40, 16, 0, 0},  // leading above the cell
        {16, 2, 0, 0, 0},
    };
    for (const Row &r : rows) {
        int extra = -1;
        EXPECT_EQ(ComputeFontHeightCorrection(r.height, r.leading, r.cell, &extra), r.applies) << r.leading;
        EXPECT_EQ(extra, r.extra) << r.leading;
    }
}

TEST_F(FontTest, KerningAmountsAndOrderOfEqualPairs) {
    StartFonts(false);
    FONT_HANDLE_DATA f = {};
    const FONT_KERNING_PAIR pairs[] = {{66, 67, 12, 0}, {65, 86, -20, 0}, {65, 86, -36, 0}};
    ASSERT_EQ(StoreKerningPairs(&f, pairs, 3, 16), 0);
    ASSERT_EQ(f.kerningPairCount, 3u);
    EXPECT_EQ(f.kerningPairs[0].amount, -2);  // the later of the two equal pairs first
    EXPECT_EQ(f.kerningPairs[1].amount, -1);  // (-20 + 4) / 16
    EXPECT_EQ(f.kerningPairs[2].amount, 1);   // (12 + 4) / 16
    FreeLibMemory(f.kerningPairs);
}

#if !defined(_WIN32)
TEST_F(FontTest, CreateDefaultsAndEdgeSize) {
    StartFonts();
    struct Row {
        int type, edge, wantSize, wantThickness, wantEdge;
    } rows[] = {{MD_FONTTYPE_EDGE, -1, 16, 6, 1}, {MD_FONTTYPE_NORMAL, 3, 16, 6, 0}, {MD_FONTTYPE_ANTIALIASING_EDGE, 2, 16, 6, 2}};
    for (const Row &r : rows) {
        const int h = CreateFontToHandle(nullptr, -1, -1, r.type, -1, r.edge, 0, -1);
        ASSERT_GE(h, 0);
        int size = 0, thickness = 0, edge = -1, type = -1;
        ASSERT_EQ(QueryFontParams(nullptr, &size, &thickness, h, &type, nullptr, &edge, nullptr), 0);
        EXPECT_EQ(size, r.wantSize);
        EXPECT_EQ(thickness, r.wantThickness);
        EXPECT_EQ(edge, r.wantEdge);
        EXPECT_EQ(type, r.type);
        int lost = -1;
        SetFontLostFlag(h, &lost);
        EXPECT_EQ(lost, 0);
        ReleaseHandle(h);
        EXPECT_EQ(lost, 1);
    }
    // Character set 8 is replaced by the char format's index; 0 keeps no code format of its own.
    const int h = CreateFontToHandle("DejaVu Sans", 16, 6, 0, 0, -1, 0, -1);
    EXPECT_EQ(GetFontCharCodeFormat(h), GetCurrentCharCodeFormat());
}

TEST_F(FontTest, DefaultFontRebuildsOnlyOnChange) {
    StartFonts();
    const int first = EnsureDefaultFontHandle();
    ASSERT_GE(first, 0);
    SetDefaultFontState(nullptr, 16, 6, 0, GetCharSetIndex(), 1, 0);
    const int same = EnsureDefaultFontHandle();
    SetDefaultFontState(nullptr, 16, 6, 0, GetCharSetIndex(), 1, 0);
    EXPECT_EQ(EnsureDefaultFontHandle(), same);
    SetDefaultFontState(nullptr, 16, 6, 0, GetCharSetIndex(), 1, 1);
    EXPECT_NE(EnsureDefaultFontHandle(), same);
    // An edge size above 1 gives the stored type its edge bit.
    SetDefaultFontState(nullptr, 16, 6, 2, GetCharSetIndex(), 2, 0);
    int type = -1;
    QueryFontParams(nullptr, nullptr, nullptr, DEFAULT_FONT_HANDLE, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 3);
    // Deleting the default font: the next use of -2 makes a new one.
    ReleaseHandle(EnsureDefaultFontHandle());
    EXPECT_GE(QueryFontSize(DEFAULT_FONT_HANDLE), 0);
    SetDefaultFontState(nullptr, 16, 6, 0, GetCharSetIndex(), 1, 0);
}

// The engine's texts in the default font (the loading message, the test-play notices, the debug
// views) are anti-aliased because every new text layout sets the default font so.
TEST_F(FontTest, ANewTextLayoutMakesTheDefaultFontAntiAliased) {
    StartFonts();
    SetDefaultFontState(nullptr, 16, 1, 0, GetCharSetIndex(), 1, 0);
    const TextLayout layout;
    int type = -1, thickness = -1;
    QueryFontParams(nullptr, nullptr, &thickness, DEFAULT_FONT_HANDLE, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 34);
    EXPECT_EQ(thickness, 5);
    EXPECT_EQ(layout.FontSize, 24);
}

// A screen-mode change ends the font system with the graphics and starts it again: the default
// font keeps the state and the spacing the program gave it.
TEST_F(FontTest, AScreenModeChangeKeepsTheDefaultFontsStateAndSpacing) {
    const GRAPHICS_HOST savedHost = g_GraphicsHost;
    const MEDIA_SERVICES savedServices = g_MediaServices;
    ClearFontFilesPosix();
    ASSERT_EQ(AddFontFilePosix(kDejaVuSans), 0);
    InstallFontServices();
    Start();  // the graphics start starts the font system
    ASSERT_EQ(IsFontSystemStarted(), 1);
    SetDefaultFontState(u"DejaVu Sans", 24, 3, MD_FONTTYPE_ANTIALIASING_EDGE, GetCharSetIndex(), 2, 1);
    SetDefaultFontSpace(3);
    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    ASSERT_EQ(IsFontSystemStarted(), 1);
    int size = 0, thickness = 0, type = -1, edge = -1, italic = -1;
    ASSERT_EQ(QueryFontParams(nullptr, &size, &thickness, DEFAULT_FONT_HANDLE, &type, nullptr, &edge, &italic), 0);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(thickness, 3);
    EXPECT_EQ(type, MD_FONTTYPE_ANTIALIASING_EDGE);
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(italic, 1);
    EXPECT_EQ(QueryFontSpace(DEFAULT_FONT_HANDLE), 3);
    // The built-in defaults again for the tests after this one.
    SetDefaultFontState(u"", 16, 6, 0, GetCharSetIndex(), 1, 0);
    SetDefaultFontSpace(0);
    g_GraphicsHost = savedHost;
    g_MediaServices = savedServices;
}

TEST_F(FontTest, RecreateKeepsHandleValues) {
    StartFonts();
    const int a = CreateFontToHandle(nullptr, 20, 6, 0, -1, -1, 0, -1);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7)};
    const int b = FileFont(layout);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    SetFontSpace(3, a);
    ASSERT_EQ(RecreateAllFonts(), 0);
    EXPECT_EQ(IsValidFontHandle(a), 1);
    EXPECT_EQ(IsValidFontHandle(b), 1);
    EXPECT_EQ(QueryFontSize(a), 20);
    EXPECT_EQ(QueryFontSpace(a), 3);
}

TEST_F(FontTest, ExtraGlyphListDropsItsOldestAt1025) {
    StartFonts();
    SetFontCacheCharCount(1100);
    const int h = CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, 0, -1);
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->slotCount, 1025);
    for (int i = 0; i < 1025; ++i)
        ASSERT_EQ(RasteriseGlyphToCache(f, &f->glyphSlots[i], 0x10000 + i, 0, 1, 0, nullptr, 0, 0, 0, 0, 0, 8, 1), 0);
    EXPECT_EQ(f->extraGlyphCount, 1024);
    EXPECT_EQ(f->extraGlyphs[0]->code, 0x10001u);
    EXPECT_EQ(f->glyphSlots[0].valid, 0);
    // A character with a variation selector is cached apart from the character alone.
    ASSERT_EQ(RasteriseGlyphToCache(f, &f->glyphSlots[1030], 0x845B, 0xE0100, 1, 0, nullptr, 0, 0, 0, 0, 0, 8, 1), 0);
    ASSERT_EQ(RasteriseGlyphToCache(f, &f->glyphSlots[1031], 0x845B, 0, 1, 0, nullptr, 0, 0, 0, 0, 0, 9, 1), 0);
    EXPECT_EQ(LookUpGlyph(f, 0x845B, 0xE0100)->addX, 8);
    EXPECT_EQ(LookUpGlyph(f, 0x845B, 0)->addX, 9);
}

TEST_F(FontTest, GlyphWiderThanItsCellStaysInside) {
    StartFonts();
    const int h = CreateFontToHandle(nullptr, 12, 6, MD_FONTTYPE_EDGE, -1, 2, 0, -1);
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    ASSERT_NE(f, nullptr);
    const int side = f->maxWidth;
    std::vector<uint8_t> wide(size_t(side * 3) * side * 3, 0xFF);  // 1-bit rows of 3 x side bytes
    FONT_GLYPH *slot = &f->glyphSlots[1];
    ASSERT_EQ(RasteriseGlyphToCache(f, slot, 'W', 0, 0, 0, wide.data(), side * 24, side * 3, side * 3, -5, -3, side, 1), 0);
    EXPECT_LE(slot->width, side);
    EXPECT_LE(slot->height, side);
    // The neighbouring cells above and below are untouched.
    for (int row : {0, 2})
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < f->memCachePitch; ++x)
                ASSERT_EQ(f->memCache[size_t(row * side + y) * f->memCachePitch + x], 0) << row << " " << x << "," << y;
}

TEST_F(FontTest, MeasuresKerningInDejaVuSans) {
    StartFonts();
    const int h = CreateFontToHandle("DejaVu Sans", 16, 6, MD_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_GT(GetFontHandleData(h)->kerningPairCount, 0u);
    const int a = MeasureStringWidthW(u"A", 1, -1, h, 0), v = MeasureStringWidthW(u"V", 1, -1, h, 0);
    EXPECT_LT(MeasureStringWidthW(u"AV", 2, -1, h, 0), a + v);
    // No kerning after the last character.
    EXPECT_EQ(MeasureStringWidthW(u"A", 1, -1, h, 0), a);
}

// 葛 with U+E0102 has its own glyph in IPAmj Mincho (cmap format 14): cached apart, drawn apart.
TEST_F(FontTest, VariationSelectorGlyphOfIpamjMincho) {
    StartFonts();
    ASSERT_EQ(AddFontFilePosix("/usr/share/fonts/truetype/ipamj/ipamjm.ttf"), 0);
    const int h = CreateFontToHandle("IPAmjMincho", 48, 6, 0, 1, -1, 0, -1);
    ASSERT_GE(h, 0);
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    EXPECT_GT(MeasureStringWidthW(u"\u845B\U000E0102", 3, -1, h, 0), 0);
    const FONT_GLYPH *variant = LookUpGlyph(f, 0x845B, 0xE0102), *base = LookUpGlyph(f, 0x845B, 0);
    ASSERT_NE(variant, nullptr);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(variant, base);
    const int side = f->maxWidth;
    EXPECT_NE(std::memcmp(f->memCache + size_t(variant->cellRow) * side * f->memCachePitch,
                          f->memCache + size_t(base->cellRow) * side * f->memCachePitch, size_t(side) * f->memCachePitch),
              0);
}

TEST_F(FontTest, DrawsTextIntoTheSoftwareScreen) {
    StartFonts();
    struct Row {
        int type;
    } rows[] = {{MD_FONTTYPE_NORMAL}, {MD_FONTTYPE_EDGE}, {MD_FONTTYPE_ANTIALIASING}, {MD_FONTTYPE_ANTIALIASING_EDGE_8X8}};
    for (const Row &r : rows) {
        ClearDrawTarget(nullptr);
        const uint32_t background = gfxtest::ScreenPixel(639, 479);
        const int h = CreateFontToHandle(nullptr, 20, 6, r.type, -1, 1, 0, -1);
        ASSERT_GE(h, 0);
        const unsigned red = PackScreenColor(255, 0, 0);
        EXPECT_GT(DrawStringWithFontW(10, 10, u"Hx", 2, red, h, PackScreenColor(0, 0, 255), 0), 0);
        int reddish = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                int cr = 0, cg = 0, cb = 0;
                UnpackScreenColor(gfxtest::ScreenPixel(x, y), &cr, &cg, &cb);
                if (cr > 128 && cg < 64 && cb < 64) ++reddish;
                if (x < 5 || y < 2) {
                    ASSERT_EQ(gfxtest::ScreenPixel(x, y), background) << r.type;
                }
            }
        EXPECT_GT(reddish, 20) << r.type;
        ReleaseHandle(h);
    }
}
#endif

TEST_F(FontTest, AGlyphMadeAgainKeepsItsNewerCell) {
    StartFonts(false);
    SetFontCacheCharCount(2);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7), SolidGlyph('B', 6, 10, 7), SolidGlyph(0x20000, 6, 10, 7)};
    FONT_HANDLE_DATA *f = GetFontHandleData(FileFont(layout));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->slotCount, 2);
    for (uint32_t code : {uint32_t('A'), 0x20000u}) {
        const uint32_t none = 0;
        ASSERT_EQ(RenderGlyphBatch(1, &code, &none, f), &f->glyphSlots[0]);
        ASSERT_EQ(RenderGlyphBatch(1, &code, &none, f), &f->glyphSlots[1]);  // the same code again
        const uint32_t b = 'B';
        ASSERT_EQ(RenderGlyphBatch(1, &b, &none, f), &f->glyphSlots[0]);     // replaces the older copy
        EXPECT_EQ(LookUpGlyph(f, code, 0), &f->glyphSlots[1]) << code;
        EXPECT_EQ(f->nextSlot, 1);
        f->nextSlot = 0;
        ResetGlyphCache(f);
    }
}

TEST_F(FontTest, FontFileLinePitchAndMeasure) {
    StartFonts(false);
    FontFileLayout layout;
    layout.height = 18;
    layout.heightExtra = 2;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7), SolidGlyph('B', 9, 10, 11, true)};
    const int h = FileFont(layout);
    ASSERT_GE(h, 0);
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    ASSERT_NE(f, nullptr);
    FONT_RENDER_ARGS m = {};
    int size[2] = {};
    m.text = u"A\nB";
    m.length = 3;
    m.scaleX = m.scaleY = 1.0;
    m.integerCoords = 1;
    m.sizeOut = size;
    EXPECT_EQ(RenderFontString(f, m), 11);
    EXPECT_EQ(size[0], 11);
    EXPECT_EQ(size[1], 32);
    // A file font with edge size 2 and 4-bit images is type 19; a version-0 file has no kerning.
    layout.imageFormat = 1;
    layout.glyphs = {};
    const int e = FileFont(layout, 2);
    int type = 0;
    QueryFontParams(nullptr, nullptr, nullptr, e, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, 19);
    layout.version = 0;
    layout.kerning = {65, 66, -3};
    const int v0 = FileFont(layout);
    ASSERT_GE(v0, 0);
    EXPECT_EQ(GetFontHandleData(v0)->kerningPairCount, 0u);
}

TEST_F(FontTest, HostileFontFilesAreRefused) {
    StartFonts(false);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7), SolidGlyph('B', 6, 10, 7, true)};
    const std::vector<uint8_t> good = WriteFontFile(layout);
    ASSERT_GE(CreateFontFromFileImage(nullptr, good.data(), good.size(), 0, -1, 0), 0);
    auto put32 = [](std::vector<uint8_t> v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
        return v;
    };
    struct Row {
        const char *what;
        std::vector<uint8_t> image;
    } rows[] = {
        {"magic", put32(good, 0, 0x464E5447)},
        {"version 2", put32(good, 4, 2)},
        {"data offset past the end", put32(good, 8, uint32_t(good.size() + 1))},
        {"glyph count past the block", put32(good, 16, 5000)},
        {"extra count above the glyph count", put32(good, 20, 3)},
        {"huge decode buffer", put32(good, 12, 0xFFFFFFF0u)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
        {"cut in the block", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
    };
    for (const Row &r : rows) EXPECT_EQ(CreateFontFromFileImage(nullptr, r.image.data(), r.image.size(), 0, -1, 0), -1) << r.what;
    // A glyph image pointing past the end is not drawn, and nothing is read outside the image.
    std::vector<uint8_t> cut(good.begin(), good.end() - 5);
    const int h = CreateFontFromFileImage(nullptr, cut.data(), cut.size(), 0, -1, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(MeasureStringWidthW(u"AB", 2, -1, h, 0), 7);
}

TEST_F(FontTest, ImageGlyphsStopAt256) {
    StartFonts(false);
    FontFileLayout layout;
    const int h = FileFont(layout);
    ASSERT_GE(h, 0);
    const int graph = gfxtest::MakeGraph(8, 16);
    for (int i = 0; i < 256; ++i) {
        const char16_t text[2] = {char16_t(0x4E00 + i), 0};
        ASSERT_EQ(AddGlyphImageW(h, text, graph, 0, 0, 8), 0) << i;
    }
    EXPECT_EQ(AddGlyphImageW(h, u"\u9FA0", graph, 0, 0, 8), -1);
    EXPECT_EQ(AddGlyphImageW(h, u"\u4E00", graph, 1, 2, 12), 0);  // replaces its image
    EXPECT_EQ(MeasureStringWidthW(u"\u4E00", 1, -1, h, 0), 12);
}

TEST_F(FontTest, FallbackFontAdvancesEightAndBreaksLinesAt18) {
    StartFonts(false);
    int handle = -1;
#if defined(_WIN32)
    ASSERT_EQ(BuildFallbackDefaultFont(&handle), 0);  // GDI always has a face for the default font
#else
    handle = EnsureDefaultFontHandle();                // no face to make a default font from
    EXPECT_EQ(IsFallbackFontActive(), 1);
#endif
    FONT_HANDLE_DATA *f = GetFontHandleData(handle);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->isFontFile, 1);
    int size[2] = {};
    FONT_RENDER_ARGS m = {};
    m.text = u"Hi!\nok";
    m.length = 6;
    m.scaleX = m.scaleY = 1.0;
    m.integerCoords = 1;
    m.sizeOut = size;
    EXPECT_EQ(RenderFontString(f, m), 24);
    EXPECT_EQ(size[1], 36);
    EXPECT_EQ(MeasureStringWidthW(u"\u3042", 1, -1, handle, 0), 0);  // not in the sheet
    // The sheet draws: ink somewhere in the first cell of "H".
    ClearDrawTarget(nullptr);
    const uint32_t background = gfxtest::ScreenPixel(639, 479);
    DrawStringWithFontW(0, 0, u"H", 1, PackScreenColor(255, 255, 255), handle, 0, 0);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) ink += gfxtest::ScreenPixel(x, y) != background;
    EXPECT_GT(ink, 8);
}

// A glyph of 8-bit levels (all `level`) for fonts of image format 2.
FontFileGlyph LevelGlyph(uint32_t code, int w, int h, int advance, uint8_t level) {
    FontFileGlyph g;
    g.code = code;
    g.width = uint16_t(w);
    g.height = uint16_t(h);
    g.addX = int16_t(advance);
    g.pitch = uint32_t(w);
    g.pixels.assign(size_t(w) * h, level);
    return g;
}

int CountInk(int x0, int y0, int x1, int y1, uint32_t background) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += gfxtest::ScreenPixel(x, y) != background;
    return n;
}

TEST_F(FontTest, SoftwareRoadLayoutColoursAndWorkImage) {
    StartFonts(false);
    FontFileLayout layout;
    layout.height = 18;
    layout.glyphs = {SolidGlyph('A', 6, 10, 8)};
    const int h = FileFont(layout);
    ASSERT_GE(h, 0);
    ClearDrawTarget(nullptr);
    const uint32_t background = gfxtest::ScreenPixel(639, 479);
    // Vertical text: the second line stands left of the first.
    ASSERT_GE(DrawStringWithFontW(100, 10, u"A\nA", 3, PackScreenColor(255, 255, 255), h, 0, 1), 0);
    EXPECT_GT(CountInk(100, 10, 100 + 18, 30, background), 0);
    EXPECT_GT(CountInk(100 - 18, 10, 100, 30, background), 0);
    EXPECT_EQ(CountInk(100 + 18, 0, 160, 60, background), 0);
    // Red under a grey bright draws dark red and leaves the bright as it was.
    ApplyDrawBright(128, 128, 128);
    DrawStringWithFontW(10, 100, u"A", 1, PackScreenColor(255, 0, 0), h, 0, 0);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(gfxtest::ScreenPixel(12, 105), &r, &g, &b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(g_GraphicsState.draw.bright & 0xFFFFFF, 0x808080u);
    ApplyDrawBright(255, 255, 255);
    // A memory-cache font has no scaled measure.
    EXPECT_EQ(MeasureStringWidthScaledW(2.0, u"A", 1, -1, h, 0), -1);
    EXPECT_EQ(MeasureStringWidthScaledW(1.0, u"A", 1, -1, h, 0), 8);
    // An anti-aliased font in blend mode 0 still goes through the work image with alpha: a half
    // level blends with what lies below.
    FontFileLayout aa;
    aa.imageFormat = 2;
    aa.glyphs = {LevelGlyph('A', 6, 10, 8, 0x80)};
    const int soft = FileFont(aa);
    ASSERT_GE(soft, 0);
    ApplyBlendMode(0, 255);
    DrawStringWithFontW(10, 200, u"A", 1, PackScreenColor(255, 0, 0), soft, 0, 0);
    UnpackScreenColor(gfxtest::ScreenPixel(12, 205), &r, &g, &b);
    EXPECT_GT(r, 40);
    EXPECT_LT(r, 200);
}

TEST_F(FontTest, RotatedAndScaledSoftwareStrings) {
    StartFonts(false);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 8)};
    const int h = FileFont(layout);
    ASSERT_GE(h, 0);
    ClearDrawTarget(nullptr);
    const uint32_t background = gfxtest::ScreenPixel(639, 479);
    // Turned a quarter about its centre placed at (300, 300): the text's width runs downward.
    ASSERT_GE(DrawStringRotatedWithFontW(300, 300, 1.0, 1.0, 16.0f, 9.0f, 1.5707963, PackScreenColor(255, 255, 255), h,
                                         0, 0, u"AAAA", 4),
              0);
    EXPECT_GT(CountInk(290, 285, 310, 315, background), 0);
    EXPECT_EQ(CountInk(270, 250, 330, 280, background) + CountInk(270, 320, 330, 350, background), 0);
    // Scaled twice: the ink reaches twice as far.
    ClearDrawTarget(nullptr);
    ASSERT_GE(DrawStringScaledWithFontW(10, 10, 2.0, 2.0, u"A", 1, PackScreenColor(255, 255, 255), h, 0, 0), 0);
    EXPECT_GT(CountInk(10, 28, 22, 32, background), 0);
    EXPECT_EQ(CountInk(24, 0, 60, 60, background), 0);
}

TEST_F(FontTest, MemoryCacheCodesAndEdgeBrush) {
    StartFonts(false);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 1, 1, 4)};
    const int h = FileFont(layout, 1);  // MD_FONTTYPE_EDGE, edge size 1
    FONT_HANDLE_DATA *f = GetFontHandleData(h);
    ASSERT_NE(f, nullptr);
    const FONT_GLYPH *g = LookUpGlyph(f, 'A', 0);
    ASSERT_NE(g, nullptr);
    const uint8_t *cell = f->memCache + size_t(g->cellRow) * f->maxWidth * f->memCachePitch;
    auto at = [&](int x, int y) { return cell[size_t(y) * f->memCachePitch + x]; };
    EXPECT_EQ(at(1, 1), 1);                                   // body, one edge size in
    EXPECT_EQ(at(0, 1) + at(2, 1) + at(1, 0) + at(1, 2), 8);  // the four direct neighbours
    EXPECT_EQ(at(0, 0) + at(2, 0) + at(0, 2) + at(2, 2), 0);  // never the diagonals
    EXPECT_EQ(g->width, 3);
    EXPECT_EQ(g->addX, 6);
    // A level-1 pixel of an anti-aliased font is stored as 0, as an empty one.
    FontFileLayout aa;
    aa.imageFormat = 2;
    aa.glyphs = {LevelGlyph('B', 2, 1, 4, 16)};  // 16 * 16 / 255 = 1
    FONT_HANDLE_DATA *a = GetFontHandleData(FileFont(aa));
    ASSERT_NE(a, nullptr);
    const FONT_GLYPH *b = LookUpGlyph(a, 'B', 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->memCache[size_t(b->cellRow) * a->maxWidth * a->memCachePitch], 0);
}

// A font record with only what the rasteriser reads: 16-pixel cells in a texture cache of 32 bits
// (64 x 64, the edge twin beside it) or in a memory cache of one byte a pixel.
struct BareFont {
    std::vector<uint8_t> memory = std::vector<uint8_t>(sizeof(FONT_HANDLE_DATA) + 16, 0);
    std::vector<uint8_t> work = std::vector<uint8_t>(20 * 20);
    std::vector<uint8_t> cells;
    FONT_HANDLE_DATA *f = reinterpret_cast<FONT_HANDLE_DATA *>(memory.data());
    bool ready = true;

    BareFont(int fontType, int edge, bool texture) {
        InitFontLevelTables();
        f->fontType = fontType;
        f->edgeSize = edge;
        f->maxWidth = 16;
        f->slotCount = 16;
        if (texture) {
            f->textureCache = 1;
            f->textureColorBits = 32;
            f->cacheWidth = 64;
            f->cacheHeight = 64;
            f->cacheRows = 4;
            ready = AllocBaseImageARGB32(128, 64, &f->cacheImage) == 0;
        } else {
            f->memCacheBits = 8;
            f->memCachePitch = 16;
            f->cacheWidth = 16;
            f->cacheHeight = 16 * 16;
            f->cacheRows = 16;
            cells.assign(16 * 16 * 16, 0);
            f->memCache = cells.data();
        }
        f->workBuffer = work.data();
        f->workBufferSize = uint32_t(work.size());
        ResetGlyphCache(f);
    }
    ~BareFont() {
        if (f->textureCache) FreeBaseImagePixels(&f->cacheImage);
    }
    uint32_t TextureAlpha(int x, int y) const { return ReadBaseImagePixelARGB(&f->cacheImage, x, y) >> 24; }
};

TEST(FontRaster, TextureCacheAlphaOfFullCoverage) {
    struct Row {
        int fontType, edge, wantBody, wantEdge;
    } rows[] = {{MD_FONTTYPE_ANTIALIASING, 0, 252, -1}, {MD_FONTTYPE_ANTIALIASING_EDGE, 1, 255, 0}};
    for (const Row &r : rows) {
        BareFont font(r.fontType, r.edge, true);
        ASSERT_TRUE(font.ready);
        FONT_HANDLE_DATA *f = font.f;
        const uint8_t levels[4] = {64, 64, 64, 64};  // 65-level grey, full coverage
        ASSERT_EQ(RasteriseGlyphToCache(f, &f->glyphSlots[0], 'X', 0, 0, 7, levels, 2, 2, 2, 0, 0, 3, 1), 0);
        const int x = 1 + r.edge, y = 1 + r.edge;
        EXPECT_EQ(font.TextureAlpha(x, y), uint32_t(r.wantBody)) << r.fontType;
        if (r.wantEdge >= 0) {
            EXPECT_EQ(font.TextureAlpha(64 + x, y), uint32_t(r.wantEdge));
            EXPECT_GT(font.TextureAlpha(64 + x - 1, y), 0u);  // the edge beside it
        }
        EXPECT_EQ(f->dirtyValid, 1);
    }
}

// The 8 x 8 supersampled glyph of the smooth fonts, one pixel of n set bits: the texture cache of
// the hardware renderers keeps 65 levels (alpha 4 x (n - 1), 252 at full coverage), the memory
// cache of the software renderer 17 (code n / 4 - 1, drawn as alpha 16 x code, 240 at full
// coverage). The hardware renderers' glyph edges differ from the software renderer's by that much.
TEST(FontRaster, TheTwoGlyphCachesKeepTheirOwnCoverageLevels) {
    struct Row {
        int bits, textureAlpha, memoryCode;
    } rows[] = {{1, 0, 0}, {7, 24, 0}, {8, 28, 1}, {33, 128, 7}, {63, 248, 14}, {64, 252, 15}};
    for (const Row &r : rows) {
        uint8_t image[8] = {};
        for (int i = 0; i < r.bits; ++i) image[i / 8] |= uint8_t(0x80 >> (i % 8));
        BareFont texture(MD_FONTTYPE_ANTIALIASING_8X8, 0, true), memory(MD_FONTTYPE_ANTIALIASING_8X8, 0, false);
        ASSERT_TRUE(texture.ready);
        for (BareFont *font : {&texture, &memory})
            ASSERT_EQ(RasteriseGlyphToCache(font->f, &font->f->glyphSlots[0], 'X', 0, 0, 2, image, 8, 8, 1, 0, 0, 8, 1),
                      0);
        EXPECT_EQ(texture.TextureAlpha(1, 1), uint32_t(r.textureAlpha)) << r.bits << " bits";
        EXPECT_EQ(memory.cells[0], r.memoryCode) << r.bits << " bits";
    }
}

TEST_F(FontTest, LoadingScreenMessageDrawsWithTheDefaultFont) {
    StartFonts(false);
    const int size = QueryFontSize(DEFAULT_FONT_HANDLE);
    ClearDrawTarget(nullptr);
    const uint32_t background = gfxtest::ScreenPixel(639, 479);
    DrawLoadingMessage("Back.png\r\n\r\nGauge.png", 10, 120);
    EXPECT_GT(CountInk(10, 120, 200, 140, background), 10);
    EXPECT_GT(CountInk(10, 140, 200, 200, background), 10);  // the lines after the breaks
    EXPECT_EQ(QueryFontSize(DEFAULT_FONT_HANDLE), size);
}

// The texture road on a recording Direct3D 11 device: glyphs go to a cache texture and each
// character is one region blit of its cell (two with edge); the draw bright comes back.
TEST_F(FontTest, TextureRoadBlitsOneRegionPerGlyph) {
    ASSERT_NO_FATAL_FAILURE(StartRecordingD3D11());
    ASSERT_EQ(GetGraphicsApi(), 2);
    ASSERT_EQ(InitFontSystem(), 0);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7), SolidGlyph('B', 6, 10, 7)};
    struct Row {
        int edge, blitsPerGlyph;
    } rows[] = {{0, 1}, {1, 2}};
    for (const Row &r : rows) {
        const int h = FileFont(layout, r.edge);
        FONT_HANDLE_DATA *f = GetFontHandleData(h);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->textureCache, 1);
        EXPECT_GE(f->cacheGraph, 0);
        EXPECT_EQ(f->cacheEdgeGraph >= 0, r.edge == 1);
        ApplyDrawBright(10, 20, 30);
        const int before = gfxtest::Rec(2).Count("BlitGraph");
        EXPECT_EQ(DrawStringWithFontW(10, 10, u"AB\nA", 4, 0xFF0000, h, 0x0000FF, 0), 2 * (7 + 2 * r.edge));
        EXPECT_EQ(gfxtest::Rec(2).Count("BlitGraph") - before, 3 * r.blitsPerGlyph);
        EXPECT_EQ(g_GraphicsState.draw.bright & 0xFFFFFF, 0x0A141Eu);
        EXPECT_EQ(f->dirtyValid, 0);  // the batch's cells went up to the texture
        ApplyDrawBright(255, 255, 255);
    }
}

// Text is drawn under the front end's text-drawing flag (the back ends then modulate by the draw
// bright even when it is white), cleared when the text is done; the drawing-off flag draws nothing.
TEST_F(FontTest, TextDrawsUnderTheTextFlagAndNotAtAllWhileDrawingIsOff) {
    ASSERT_NO_FATAL_FAILURE(StartRecordingD3D11());
    ASSERT_EQ(InitFontSystem(), 0);
    FontFileLayout layout;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7)};
    const int h = FileFont(layout);
    const int before = gfxtest::Rec(2).Count("BlitGraph");
    EXPECT_GT(DrawStringWithFontW(10, 10, u"AA", 2, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(gfxtest::Rec(2).Count("BlitGraph") - before, 2);
    EXPECT_EQ(gfxtest::Rec(2).Count("BlitGraph while text draws"), 2);
    EXPECT_EQ(g_GraphicsState.draw.colorModulation, 0);

    g_GraphicsState.draw.drawingOff = 1;
    EXPECT_EQ(DrawStringWithFontW(10, 10, u"AA", 2, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(DrawStringScaledWithFontW(10, 10, 2.0, 2.0, u"AA", 2, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(DrawStringRotatedWithFontW(10, 10, 1.0, 1.0, 0, 0, 0.5, 0xFFFFFF, h, 0, 0, u"AA", 2), 0);
    EXPECT_EQ(gfxtest::Rec(2).Count("BlitGraph") - before, 2);
    g_GraphicsState.draw.drawingOff = 0;
}

// The key-input fields reach the fonts through the service table.
TEST_F(FontTest, ServiceTableEntriesAreTheFonts) {
    StartFonts(false);
    const MEDIA_SERVICES saved = g_MediaServices;
    const GRAPHICS_HOST savedHost = g_GraphicsHost;
    InstallFontServices();
    FontFileLayout layout;
    layout.size = 12;
    layout.glyphs = {SolidGlyph('A', 6, 10, 7)};
    const int h = FileFont(layout);
    EXPECT_EQ(g_MediaServices.EnsureDefaultFontHandle(), EnsureDefaultFontHandle());
    EXPECT_EQ(g_MediaServices.QueryFontSize(h), 12);
    EXPECT_EQ(g_MediaServices.MeasureStringWidthW(u"AA", 2, h, 0), 14);
    EXPECT_EQ(g_MediaServices.DrawStringWithFontW(0, 0, u"AA", 2, 0, h, 0, 0), 14);
    g_MediaServices = saved;
    g_GraphicsHost = savedHost;  // later tests start graphics without the font system
}

TEST_F(FontTest, InvalidHandlesAndUtf16Reading) {
    StartFonts(false);
    EXPECT_EQ(DrawStringWithFontW(0, 0, u"a", 1, 0, 12345, 0, 0), -1);
    EXPECT_EQ(QueryFontSize(12345), -1);
    EXPECT_EQ(SetFontSpace(1, 12345), -1);
    int bytes = 0;
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(ReadUtf16CodePoint(pair, 1200, &bytes), 0x1F600u);
    EXPECT_EQ(bytes, 4);
    const uint8_t big[] = {0x30, 0x42, 0, 0};
    EXPECT_EQ(ReadUtf16CodePoint(big, 1201, &bytes), 0x3042u);
    EXPECT_EQ(bytes, 2);
}

}  // namespace
