// Graphs from image files and images in memory, divided graphs, blend graphs, reloads of one graph
// and the restore pass after a device reset, on the software renderer.
#include "unit/GfxTestUtil.h"
#include "unit/TempFolder.h"

#include "ImageFileWriter.h"
#include "MdFile.h"
#include "MdGraphLoad.h"
#include "MdGraphRestore.h"
#include "MdSoftImage.h"

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

// The colour of pixel (x, y) of a coordinate-coded image (0x00RRGGBB).
uint32_t CodedColor(int x, int y) { return uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x * 7 + y * 3) & 255); }

// An RGB PNG whose every pixel carries its coordinates.
std::vector<uint8_t> CodedPng(int width, int height) {
    // Rows go in from the top and each row from the left, three bytes a pixel, so a 40 by 30 image
    // fills 3600 bytes.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red is x, green is y and blue mixes both, so a pixel read from the wrong place shows
            // up as a wrong colour. Pixel (5, 9) is 0x05093E, as 5 * 7 + 9 * 3 is 62. The images
            // here are at most 128 pixels a side, so no coordinate wraps at 256.
            const uint32_t c = CodedColor(x, y);
            raw.push_back(uint8_t(c >> 16));
            raw.push_back(uint8_t(c >> 8));
            raw.push_back(uint8_t(c));
        }
    // Bit depth 8 with PNG colour type 2 is plain RGB, which matches the three bytes pushed for
    // each pixel.
    return zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {0, 1, 2, 3, 4});
}

// Coordinates count from the graph's own corner, so (0, 0) of a sub graph or a divided cell is
// that cell's first pixel. The top byte is masked off because the expected colours carry only RGB.
uint32_t ViewPixel(int graph, int x, int y) { return PixelOf(GetGraphRecord(graph, 0)->memImg, x, y) & 0xFFFFFF; }

// Each test gets a started 640 by 480 screen of 32 bits and a folder of its own for the image
// files it writes.
class GfxGraphLoad : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
    }
    // Writes the bytes under the given name and returns the full path for the loaders. A second
    // call with the same name replaces the contents, which the damaged file test relies on.
    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        // The name is appended directly, so the folder text has to end with its separator.
        return folder.Utf8() + name;
    }
    TempFolder folder;
};

// The file-system table with every open counted.
int s_opens = 0;
// One table is the copy that gets the counting Open, the other keeps the original functions. Both
// must be filled from the current table before the counting one is installed, because CountingOpen
// forwards through s_uncounted.
FILE_SYSTEM_FUNCS s_counting, s_uncounted;
FILE_STREAM CountingOpen(const char16_t *path, int useCache, int reserved, int asyncRead) {
    // Counted before the real call, so an attempt to open a file that does not exist counts too.
    ++s_opens;
    return s_uncounted.Open(path, useCache, reserved, asyncRead);
}

} // namespace

TEST_F(GfxGraphLoad, AFileLoadsIntoAGraphOfItsPixelsWithEitherFlag) {
    const std::string path = Put("coded.png", CodedPng(40, 30));
    for (int flag : {0, 1}) {
        const int g = LoadGraphFile(path.c_str(), flag);
        ASSERT_GE(g, 0);
        int w = 0, h = 0;
        GetGraphDimensions(g, &w, &h);
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        EXPECT_EQ(ViewPixel(g, 0, 0), CodedColor(0, 0));
        // The last pixel of the last row, where a wrong row length or a lost edge would show.
        EXPECT_EQ(ViewPixel(g, 39, 29), CodedColor(39, 29));
        // The graph remembers its file for a reload.
        ASSERT_NE(GetGraphRecord(g, 0)->restoreSource, nullptr);
        EXPECT_NE(GetGraphRecord(g, 0)->restoreSource->fileName, nullptr);
        // Released so that the second flag starts from a fresh load.
        ReleaseHandle(g);
    }
}

TEST_F(GfxGraphLoad, MissingFilesAndDataThatIsNoImageLeaveNoGraph) {
    // Compared at the end: none of the three failed loads may leave a handle behind.
    const int before = GetGraphHandleCount();
    EXPECT_EQ(LoadGraphFile((folder.Utf8() + "none.png").c_str(), 0), -1);
    EXPECT_TRUE(log.Contains("none.png がありません")) << log.Bytes();
    // No movie module: a file that is no image is not opened as a movie.
    const std::string text = Put("notes.png", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(LoadGraphFile(text.c_str(), 0), -1);
    EXPECT_TRUE(log.Contains("Image File Load Error")) << log.Bytes();
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(CreateGraphFromMemoryImage(junk, 3, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
}

TEST_F(GfxGraphLoad, AnImageInMemoryAndItsMirror) {
    const std::vector<uint8_t> png = CodedPng(16, 8);
    const int g = CreateGraphFromMemoryImage(png.data(), int(png.size()), nullptr, 0, 1, 0);
    // The last argument asks for the mirrored image.
    const int mirrored = CreateGraphFromMemoryImage(png.data(), int(png.size()), nullptr, 0, 1, 1);
    ASSERT_GE(g, 0);
    ASSERT_GE(mirrored, 0);
    for (int y : {0, 7})
        for (int x : {0, 5, 15}) {
            EXPECT_EQ(ViewPixel(g, x, y), CodedColor(x, y));
            // Column x lands at 15 - x in the mirror, so image column 5 is read back at column 10.
            EXPECT_EQ(ViewPixel(mirrored, 15 - x, y), CodedColor(x, y));
        }
    // A reload of a same-sized image replaces the pixels in place; another size is refused.
    const std::vector<uint8_t> other = CodedPng(16, 9);
    // The reload asks for no mirroring, so the mirrored graph turns back: its pixel (0, 0) held
    // image column 15 before and holds column 0 afterwards.
    EXPECT_EQ(RecreateGraphFromMemoryImage(png.data(), int(png.size()), mirrored, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(ViewPixel(mirrored, 0, 0), CodedColor(0, 0));
    EXPECT_EQ(RecreateGraphFromMemoryImage(other.data(), int(other.size()), g, nullptr, 0, 1, 0), -1);
    const std::string file = Put("other.png", other);
    EXPECT_EQ(ReloadGraphFile(file.c_str(), g, 0), -1);
    // Both refused reloads, from memory and from file, left the old 16 by 8 pixels alone.
    EXPECT_EQ(ViewPixel(g, 3, 3), CodedColor(3, 3));
}

TEST_F(GfxGraphLoad, ABaseImageAndASoftImageBecomeGraphs) {
    BASEIMAGE image = {};
    ASSERT_EQ(AllocBaseImageXRGB32(4, 2, &image), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) WriteBaseImagePixel(&image, x, y, x * 60, y * 100, 7, 255);
    const int g = CreateGraphFromBaseImage2(&image, nullptr, 1, 1);
    ASSERT_GE(g, 0);
    // The graph is made mirrored, so its column 0 shows image column 3: red 3 * 60 = 180, green 1
    // * 100 = 100, blue 7.
    EXPECT_EQ(ViewPixel(g, 0, 1), (180u << 16) | (100u << 8) | 7u);
    // The caller's image is not mirrored.
    int r = 0;
    ReadBaseImagePixel(&image, 0, 0, &r, nullptr, nullptr, nullptr);
    // Red is 0 in column 0 as written; a mirrored source would give 180 here.
    EXPECT_EQ(r, 0);
    FreeBaseImagePixels(&image);

    EXPECT_EQ(InitSoftImageSystem(), 0);
    // A second start without an end between them is refused, and so is the second end at the close
    // of the test.
    EXPECT_EQ(InitSoftImageSystem(), -1);
    const int soft = CreateSoftImage(640, 480);
    ASSERT_GE(soft, 0);
    DrawBoxShape(10, 10, 20, 20, PackScreenColor(255, 0, 0), 1);
    // The soft image has the size of the screen, so the whole draw target is captured without an
    // offset.
    EXPECT_EQ(CaptureDrawTargetToSoftImage(0, 0, 640, 480, soft), 0);
    const int captured = CreateGraphFromSoftImage(soft);
    ASSERT_GE(captured, 0);
    // (15, 15) lies inside the red box drawn from 10 to 20, and (5, 5) lies outside it on the
    // black background.
    EXPECT_EQ(ViewPixel(captured, 15, 15), 0xFF0000u);
    EXPECT_EQ(ViewPixel(captured, 5, 5), 0u);
    BASEIMAGE narrow = {};
    ASSERT_EQ(AllocBaseImageXRGB32(20, 20, &narrow), 0);
    // A 20 pixel wide copy placed at column 1 would need 21 columns, so it is refused; at column 0
    // it fits exactly.
    EXPECT_EQ(CopyDrawTargetToBaseImageAt(0, 0, 20, 20, &narrow, 1, 0), -1);
    EXPECT_EQ(CopyDrawTargetToBaseImageAt(0, 0, 20, 20, &narrow, 0, 0), 0);
    FreeBaseImagePixels(&narrow);
    // A graph handle is not accepted where a soft image handle is expected.
    EXPECT_EQ(CreateGraphFromSoftImage(captured), -1);
    EXPECT_EQ(ReleaseAllSoftImages(), 0);
    EXPECT_EQ(ReleaseSoftImage(soft), -1);
    EXPECT_EQ(TermSoftImageSystem(), 0);
    EXPECT_EQ(TermSoftImageSystem(), -1);
}

TEST_F(GfxGraphLoad, DividedGraphsShareOneSourceAndCountFromTheRightWhenReversed) {
    const std::vector<uint8_t> png = CodedPng(128, 128);
    for (int reverse : {0, 1}) {
        int handles[16];
        // Sixteen cells of 32 by 32 in four columns and four rows cover the 128 by 128 image
        // exactly.
        ASSERT_EQ(CreateDividedGraphsFromMemory(png.data(), int(png.size()), 16, 4, 4, 32, 32, handles, 1, reverse,
                                                nullptr, 0),
                  0);
        const GRAPH_SOURCE_IMAGE *source = GetGraphRecord(handles[0], 0)->source;
        // The base graph is gone: the sixteen cells hold the source.
        EXPECT_EQ(source->refCount, 16);
        for (int n = 0; n < 16; ++n) {
            GRAPH_RECORD *g = GetGraphRecord(handles[n], 0);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->source, source);
            EXPECT_EQ(g->width, 32);
            // The cells also share one restore source.
            EXPECT_EQ(g->restoreSource, GetGraphRecord(handles[0], 0)->restoreSource);
            // Cell n's top-left pixel is the image's pixel there (the reversed image is mirrored).
            const int column = n % 4, row = n / 4;
            // In the reversed load, cell 0 starts at image column 127 - 3 * 32 = 31 and runs down
            // to column 0, while cell 3 starts at column 127. Rows are not affected.
            const int x = reverse ? 127 - (3 - column) * 32 : column * 32;
            EXPECT_EQ(ViewPixel(handles[n], 0, 0), CodedColor(x, row * 32)) << "cell " << n << " reverse " << reverse;
        }
        // Cell 0 of the reversed load is the mirrored image's top-right cell.
        if (reverse) {
            EXPECT_EQ(ViewPixel(handles[0], 31, 0), CodedColor(0, 0));
        }
        for (int h : handles) ReleaseHandle(h);
    }
}

TEST_F(GfxGraphLoad, ADividedLoadLargerThanItsImageFailsWithoutHandles) {
    const std::vector<uint8_t> png = CodedPng(100, 64);
    const int before = GetGraphHandleCount();
    int handles[16];
    struct Row {
        int count, columns, rows, w, h;
    } rows[] = {{8, 4, 2, 32, 32}, {9, 4, 2, 16, 16}, {0, 1, 1, 8, 8}, {1, 1, 1, 0, 8}};
    // The rows fail for different reasons: 4 * 32 = 128 is wider than the 100 pixel image, nine
    // cells do not fit a grid of 4 by 2, the third asks for no cells and the last has cells of
    // zero width.
    for (const Row &r : rows) {
        EXPECT_EQ(CreateDividedGraphsFromMemory(png.data(), int(png.size()), r.count, r.columns, r.rows, r.w, r.h,
                                                handles, 1, 0, nullptr, 0),
                  -1);
        // A failed call leaves -1 in each requested slot, so a caller never finds a usable handle
        // there. With a count of 0 there is nothing to look at.
        for (int i = 0; i < r.count; ++i) {
            EXPECT_EQ(handles[i], -1);
        }
    }
    EXPECT_TRUE(log.Contains("分割後の総サイズが分割元の画像よりも大きい指定")) << log.Bytes();
    EXPECT_EQ(GetGraphHandleCount(), before);
}

TEST_F(GfxGraphLoad, ABlendGraphIsAnEightBitImageThatBlitsBlend) {
    const std::string path = Put("mask.png", CodedPng(8, 8));
    const int mask = LoadBlendGraphFile(path.c_str());
    ASSERT_GE(mask, 0);
    const GRAPH_SOURCE_IMAGE *s = GetGraphRecord(mask, 0)->source;
    EXPECT_EQ(s->format.blendImage, 1);
    EXPECT_EQ(s->image.base->formatIndex, 2);
    // Loading the blend graph leaves this global creation setting at 0, which the plain load below
    // depends on.
    EXPECT_EQ(G.createSettings.blendImage, 0);
    // The setting is not left on: the next load is a plain graph.
    const int plain = LoadGraphFile(path.c_str(), 0);
    EXPECT_EQ(GetGraphRecord(plain, 0)->source->format.blendImage, 0);
}

TEST_F(GfxGraphLoad, AlphaScreensNeedHardwareAndFillsStayInsideSubGraphs) {
    // The third argument asks for an alpha channel, which the software renderer refuses.
    EXPECT_EQ(CreateScreenGraph(64, 64, 1), -1);
    const int screen = CreateScreenGraph(64, 64, 0);
    ASSERT_GE(screen, 0);
    // The sub graph covers columns and rows 16 to 23 of the screen graph and shares its pixels.
    const int sub = CreateSubGraph(16, 16, 8, 8, screen);
    ASSERT_EQ(FillGraph(screen, 0, 0, 255, 255), 0);
    ASSERT_EQ(FillGraph(sub, 255, 0, 0, 255), 0);
    // The first pixel of the sub graph is red, while (15, 16) just left of it and (24, 24) just
    // past its far corner keep the blue of the first fill.
    EXPECT_EQ(ViewPixel(screen, 16, 16), 0xFF0000u);
    EXPECT_EQ(ViewPixel(screen, 15, 16), 0x0000FFu);
    EXPECT_EQ(ViewPixel(screen, 24, 24), 0x0000FFu);
}

TEST_F(GfxGraphLoad, APalettePngDrawsItsColours) {
    const std::vector<uint8_t> indices = {0, 1, 2, 1};
    // Three palette entries of three bytes each: entry 0 is 10, 20, 30, which is expected on
    // screen as 0x0A141E.
    const zvtools::PngChunk plte = {"PLTE", {10, 20, 30, 200, 100, 50, 0, 255, 0}};
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(4, 1, 8, 3, indices, {0}, {plte});
    // The drawn colours must be the same whether the graph keeps its palette or is expanded at
    // load; only hasPalette differs.
    for (int palettes : {1, 0}) {
        SetUsePaletteTextures(palettes);
        const int g = CreateGraphFromMemoryImage(png.data(), int(png.size()), nullptr, 0, 1, 0);
        ASSERT_GE(g, 0);
        EXPECT_EQ(GetGraphRecord(g, 0)->source->image.base->hasPalette, palettes);
        // Cleared so that the second pass cannot read the pixels drawn by the first.
        ClearDrawTarget(nullptr);
        BlitGraph(0, 0, g, 0);
        EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, 0x0A141Eu);
        EXPECT_EQ(ScreenPixel(1, 0) & 0xFFFFFF, 0xC86432u);
        EXPECT_EQ(ScreenPixel(2, 0) & 0xFFFFFF, 0x00FF00u);
    }
    // The last pass turned palette textures off, so they are turned on again here.
    SetUsePaletteTextures(1);
}

TEST_F(GfxGraphLoad, TheBuiltInGraphsAreMadeOnceAndGoWithADeviceReset) {
    const int white = GetWhiteGraph8x8();
    ASSERT_GE(white, 0);
    EXPECT_EQ(GetWhiteGraph8x8(), white);
    EXPECT_EQ(ViewPixel(white, 7, 7), 0xFFFFFFu);
    const int noise = GetSsaoNoiseGraph();
    ASSERT_GE(noise, 0);
    EXPECT_EQ(GetSsaoNoiseGraph(), noise);
    DeleteResetVolatileGraphs();
    EXPECT_EQ(IsValidGraphHandle(white), 0);
    const int again = GetWhiteGraph8x8();
    EXPECT_GE(again, 0);
    // The new graph gets another handle value, so a handle kept from before the reset does not
    // come to mean the new graph.
    EXPECT_NE(again, white);
}

TEST_F(GfxGraphLoad, AMaskLoadsFromAnImageFile) {
    const std::string path = Put("mask.png", CodedPng(12, 5));
    const int mask = LoadMask(path.c_str());
    ASSERT_GE(mask, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 5);
    ReleaseAllMasks();
}

// ---- Restore ---------------------------------------------------------------------------------------

TEST_F(GfxGraphLoad, AReloadPassDecodesASheetOnceAndGivesEachSubGraphItsCell) {
    const std::string path = Put("sheet.png", CodedPng(128, 128));
    const int sheet = LoadGraphFile(path.c_str(), 0);
    ASSERT_GE(sheet, 0);
    std::vector<int> cells;
    // Eight cells to a row: cell 10 starts at x = 2 * 16 = 32 and y = 1 * 16 = 16.
    for (int n = 0; n < 64; ++n) cells.push_back(CreateSubGraph(n % 8 * 16, n / 8 * 16, 16, 16, sheet));
    // The device lost every pixel.
    MemImgFillRect(&GetGraphRecord(sheet, 0)->source->image, nullptr, 0);
    // Both copies are taken before Open is replaced, so s_uncounted can forward the calls and is
    // also the table put back after the pass.
    s_uncounted = s_counting = *GetFileSystemFuncs();
    s_counting.Open = CountingOpen;
    SetFileSystemFuncs(&s_counting);
    s_opens = 0;
    EXPECT_EQ(HasGraphRestoreCallback(), 0);
    SetGraphRestoreCallback(nullptr);
    // Setting a null callback still counts as having set one.
    EXPECT_EQ(HasGraphRestoreCallback(), 1);
    EXPECT_EQ(RestoreGraphContents(), 0);
    SetFileSystemFuncs(&s_uncounted);
    // The sheet and the companion alpha file looked for once.
    EXPECT_EQ(s_opens, 2);
    // Pixel (5, 9) of cell 10 has to be image pixel (37, 25), which shows that each cell got its
    // own part of the sheet.
    for (int n = 0; n < 64; ++n) EXPECT_EQ(ViewPixel(cells[size_t(n)], 5, 9), CodedColor(n % 8 * 16 + 5, n / 8 * 16 + 9));
    EXPECT_TRUE(log.Contains("グラフィックの復帰が完了しました")) << log.Bytes();
}

TEST_F(GfxGraphLoad, AReloadedImageIsWhatARestoreGivesItsSubGraphs) {
    const std::vector<uint8_t> first = CodedPng(16, 16);
    // The second image is a flat grey, so its pixels cannot be mistaken for those of the coded
    // first one.
    std::vector<uint8_t> raw(16 * 16 * 3, 0x40);
    const std::vector<uint8_t> second = zvtools::BuildSimplePng(16, 16, 8, 2, raw, {0});
    const int g = CreateGraphFromMemoryImage(first.data(), int(first.size()), nullptr, 0, 1, 0);
    const int sub = CreateSubGraph(8, 8, 8, 8, g);
    ASSERT_EQ(RecreateGraphFromMemoryImage(second.data(), int(second.size()), g, nullptr, 0, 1, 0), 0);
    // The reload went through g alone, but the sub graph has to follow to the same restore source,
    // or a restore would give it the old image. The count of 2 is the graph and its sub graph.
    EXPECT_EQ(GetGraphRecord(sub, 0)->restoreSource, GetGraphRecord(g, 0)->restoreSource);
    EXPECT_EQ(GetGraphRecord(g, 0)->restoreSource->refCount, 2);
    MemImgFillRect(&GetGraphRecord(g, 0)->source->image, nullptr, 0);
    ReloadAllGraphs();
    // Sub graph pixel (1, 1) is image pixel (9, 9). A restore from the first image would give
    // 0x09095A instead of the grey.
    EXPECT_EQ(ViewPixel(sub, 1, 1), 0x404040u);
    EXPECT_EQ(ViewPixel(g, 1, 1), 0x404040u);
}

TEST_F(GfxGraphLoad, AGraphWhoseImageNoLongerDecodesKeepsItsPixelsAndThePassGoesOn) {
    const std::string broken = Put("broken.png", CodedPng(8, 8));
    const int fromFile = LoadGraphFile(broken.c_str(), 0);
    const std::vector<uint8_t> png = CodedPng(8, 8);
    const int fromMemory = CreateGraphFromMemoryImage(png.data(), int(png.size()), nullptr, 0, 1, 0);
    BASEIMAGE image = {};
    AllocBaseImageXRGB32(8, 8, &image);
    PaintWholeBaseImage(&image, 1, 2, 3, 255);
    const int fromBase = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    // The caller's image is gone before the pass runs, so the restore has to work from data the
    // graph keeps itself.
    FreeBaseImagePixels(&image);
    ASSERT_GE(fromFile, 0);
    ASSERT_GE(fromMemory, 0);
    ASSERT_GE(fromBase, 0);
    // The file is damaged and the memory copy too.
    Put("broken.png", {1, 2, 3});
    GRAPH_RESTORE_SOURCE *r = GetGraphRecord(fromMemory, 0)->restoreSource;
    // This wipes the bytes kept for the restore, not the png vector of the test.
    std::memset(r->memImage, 0, size_t(r->memImageSize));
    // A marker colour that none of the three images restores to, so an untouched graph can be told
    // from a restored one.
    for (int g : {fromFile, fromMemory, fromBase}) MemImgFillRect(&GetGraphRecord(g, 0)->source->image, nullptr, 0x123456);
    // The pass returns 0 although two of the graphs could not be decoded; those failures appear in
    // the log.
    EXPECT_EQ(ReloadAllGraphs(), 0);
    EXPECT_TRUE(log.Contains("Image File Load Error")) << log.Bytes();
    EXPECT_TRUE(log.Contains("メモリからの画像データのローができませんでした")) << log.Bytes();
    EXPECT_EQ(ViewPixel(fromFile, 1, 1), 0x123456u);
    EXPECT_EQ(ViewPixel(fromMemory, 1, 1), 0x123456u);
    // The base image graph is still restored to its painted 1, 2, 3, while the two graphs with
    // damaged data keep the marker.
    EXPECT_EQ(ViewPixel(fromBase, 1, 1), 0x010203u);
}
