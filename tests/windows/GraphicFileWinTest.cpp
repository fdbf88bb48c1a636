// Images in the running media layer: a sheet packed into a ".kiro" archive loads through the graphic
// cache, draws into the window, comes back after a screen-mode change (which deletes every graph),
// and a PNG saved of the draw target reads back through libpng as the software screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "ImageFileWriter.h"
#include "KiroArchive.h"
#include "MdArchive.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdGfx.h"
#include "MdGfxServices.h"
#include "MdGraphSave.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "data/DataServices.h"
#include "scene/GraphicCache.h"
#include "unit/TempFolder.h"

namespace file_GraphicFileWinTest {

namespace {

// Derives a pixel's 0xRRGGBB colour from its position, so a shifted, mirrored or colour-swapped
// image gives wrong values. Pixel (32, 0) is red 96, green 0, blue 32, that is 0x600020.
uint32_t Coded(int x, int y) {
    return uint32_t((x * 3) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | uint32_t((x + y) & 255);
}

std::vector<uint8_t> CodedPng(int width, int height) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = Coded(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    // The rows are handed over as 8-bit samples of PNG colour type 2 (RGB), which is why three
    // bytes go in for each pixel, red first.
    return zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {0, 4});
}

// Reads back through GDI what the window really shows, in client coordinates. A COLORREF keeps red
// in its lowest byte, so the channels are repacked to compare with Coded.
uint32_t WindowPixel(int x, int y) {
    HWND window = static_cast<HWND>(QueryMainWindowHandle());
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

// Reads the software screen's own memory. The 4-byte step needs the 32-bit screen mode the test
// sets, and the mask drops the top byte, which holds no colour.
uint32_t ScreenPixel(int x, int y) {
    const MEMIMG &s = g_GraphicsState.screenImage;
    return *reinterpret_cast<const uint32_t *>(s.pixels + y * s.base->pitch + x * 4) & 0xFFFFFF;
}

// Draws piece 1 (the right half of the sheet) at (100, 50) and shows it in the window.
void DrawPiece(const GraphicCache &cache) {
    SelectDrawTarget(-2);
    ClearDrawTarget(nullptr);
    // Entry 2 of the handles is the right half: its first pixel is expected to be the sheet's (32,
    // 0).
    BlitGraph(100, 50, (*cache.Find("CharaChip/sheet.png"))[2], 0);
    FlipScreenForWindow();
}

} // namespace

TEST(GraphicFileWin, ArchiveImagesDrawSurviveAModeChangeAndSaveAsTheScreen) {
    TempFolder folder;
    KiroNode root, chips;
    chips.name = "CharaChip";
    chips.isDirectory = true;
    KiroNode sheet;
    sheet.name = "sheet.png";
    sheet.data = CodedPng(64, 32);
    chips.children.push_back(sheet);
    root.isDirectory = true;
    root.children.push_back(chips);
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(BuildKiroArchive(root, KiroOptions(), archive, &error)) << error;
    ASSERT_TRUE(WriteWholeFile((folder.Path() / "Data.kiro").u8string(), archive));

    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    SetFileSystemFuncs(nullptr);
    SetArchiveExtension("kiro");
    SetArchiveKeyText(nullptr);
    SetArchivePriority(0);
    const std::string savedFolder = GetGameFolderText();
    // Only Data.kiro is written into the temporary folder, never a Data folder, so the sheet has
    // to come out of the archive.
    SetGameFolderText(folder.Utf8() + "Data/");
    InstallGraphicsServices();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    ASSERT_EQ(SetHardwareRenderingWanted(0), 0);
    ASSERT_EQ(SetWaitVSync(0), 0);
    ASSERT_EQ(StartMediaLibrary(), 0);
    // Remembered so that the end of the test closes file access only if this call opened it.
    const bool filesStarted = InitFileAccess() == 0;

    GraphicCache cache;
    // Two columns and one row cut the 64x32 sheet into two 32x32 pieces.
    ASSERT_TRUE(cache.LoadGraphic(2, 1, 0, "CharaChip/sheet.png"));
    DrawPiece(cache);
    // The piece's first and last pixels: (131, 81) lies 31 right of and below (100, 50), which is
    // (32 + 31, 31) = (63, 31) in the sheet.
    EXPECT_EQ(WindowPixel(100, 50), Coded(32, 0));
    EXPECT_EQ(WindowPixel(131, 81), Coded(63, 31));

    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    // The cache still holds the old handles after the mode change, but they no longer name a
    // graph, so the images must be reloaded before the next draw.
    EXPECT_EQ(IsValidGraphHandle((*cache.Find("CharaChip/sheet.png"))[0]), 0);
    ASSERT_TRUE(cache.ReLoadGraphic(1));
    DrawPiece(cache);
    EXPECT_EQ(WindowPixel(100, 50), Coded(32, 0));
    EXPECT_EQ(WindowPixel(131, 81), Coded(63, 31));

    const std::string png = folder.Utf8() + "screen.png";
    ASSERT_EQ(SaveDrawTargetToFile(0, 0, 800, 600, png.c_str(), 2, 80, 1, 6), 0);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder.Path() / "screen.png").string().c_str()));
    // The format must be chosen between the two read calls: it decides both the buffer size
    // computed next and how libpng converts the pixels.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 800u);
    ASSERT_EQ(image.height, 600u);
    int mismatches = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            // A row stride of 0 made libpng pack the rows without padding, so a row is exactly 800
            // * 3 bytes.
            const uint8_t *p = &rgb[size_t(y * 800 + x) * 3];
            mismatches += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) != ScreenPixel(x, y);
        }
    EXPECT_EQ(mismatches, 0);
    // Two blank images would also match, so one pixel inside the piece is checked: 10 right and 10
    // down of its corner is (42, 10) in the sheet.
    EXPECT_EQ(ScreenPixel(110, 60), Coded(42, 10));

    // The graphs are released while the media library still runs; the folder and archive settings,
    // which are global, are put back after it ends.
    cache.ReleaseAllGraphics();
    if (filesStarted) EndFileAccess();
    EndMediaLibrary();
    SetGameFolderText(savedFolder);
    EndArchiveLayer();
    InitArchiveLayer();
    SetFileSystemFuncs(nullptr);
    SetArchiveExtension("");
}

} // namespace file_GraphicFileWinTest
