// The font table: the icon numbers of list lines and of found file names, the icons loaded from a
// game folder with and without a list, and the handle cache's reuse and its reset after a hundred
// creations. Fonts come from FreeType over DejaVu Sans (natively); icons are PNG files written by
// tools/lib.
#include "unit/GfxTestUtil.h"
#include "unit/TempFolder.h"

#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "scene/FontTable.h"
#include "scene/GraphicCache.h"

#include "ImageFileWriter.h"
#include "MdFile.h"
#include "MdFont.h"

#if !defined(_WIN32)
#include "Posix/MdFontPlatformPosix.h"
#endif

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

std::string Png(int width, int height) {
    const std::vector<uint8_t> raw(size_t(width) * height * 3, 0x40);
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

TEST(IconListTest, ListLinesNameIconsByTheDigitsAfterIcon) {
    struct Row {
        const char *text;
        std::vector<std::pair<int, std::string>> icons;
    } rows[] = {
        {"icon012.png\r\nicon1234.png\r\n", {{12, "BasicData/icon012.png"}, {1234, "BasicData/icon1234.png"}}},
        {"icon0100.png", {{100, "BasicData/icon0100.png"}}},  // a last line without a line feed
        {"icon7a.png\n\nic\nicox.png\nmine0009.png\n", {{7, "BasicData/icon7a.png"}, {9, "BasicData/mine0009.png"}}},
        {"icon12345.png\n", {{1234, "BasicData/icon12345.png"}}},  // at most four digits
        {"", {}},
        {"\n\n", {}},
    };
    for (const Row &row : rows) {
        const std::vector<IconListEntry> icons = ParseIconList(row.text);
        std::vector<std::pair<int, std::string>> got;
        for (const IconListEntry &icon : icons) got.emplace_back(icon.number, icon.path);
        EXPECT_EQ(got, row.icons) << row.text;
    }
}

TEST(IconListTest, FoundFileNamesNeedFourDigitsAbove999) {
    struct Row {
        const char *name;
        int number;
    } rows[] = {
        {"icon100.png", 100}, {"icon007.png", 7},   {"ICON012.PNG", 12},  {"icon0100.png", -1}, {"icon0999.png", -1},
        {"icon1000.png", 1000}, {"icon9999.png", 9999}, {"iconabc.png", -1}, {"icon12.png", -1}, {"icon100.bmp", -1},
        {"icon10000.png", -1}, {"icom100.png", -1},
    };
    for (const Row &row : rows) EXPECT_EQ(IconNumberOfFileName(row.name), row.number) << row.name;
}

class FontTableTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
#if !defined(_WIN32)
        ClearFontFilesPosix();
        ASSERT_EQ(AddFontFilePosix("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0);
#endif
        ASSERT_EQ(InitFontSystem(), 0);
        filesStarted_ = InitFileAccess() == 0;
        savedFolder_ = GetGameFolderText();
        SetGameFolderText(folder.Utf8());
        scoped_ = std::make_unique<ScopedDataServices>(MakeDefaultDataServices());
    }
    void TearDown() override {
        table.ReleaseIcons();
        table.ResetFontCache();
        scoped_.reset();
        SetGameFolderText(savedFolder_);
        if (filesStarted_) EndFileAccess();
        TerminateFontSystem();
        SetFontCacheCharCount(0);
        GfxTest::TearDown();
    }
    int IconWidth(int n) { return table.IconWidths[size_t(n)]; }
    int IconGraph(int n) { return size_t(n) < table.IconHandles.size() ? table.IconHandles[size_t(n)] : 0; }

    TempFolder folder;
    FontTable table;

private:
    bool filesStarted_ = false;
    std::string savedFolder_;
    std::unique_ptr<ScopedDataServices> scoped_;
};

TEST_F(FontTableTest, IconsComeFromTheListWhenTheGameHasOne) {
    folder.Write("BasicData/icon0100.png", Png(24, 20));
    folder.Write("BasicData/icon100.png", Png(16, 16));
    folder.Write("BasicData/icon2000.png", Png(12, 10));
    struct Row {
        const char *list;  // nullptr: no list
        int width100, width2000;
    } rows[] = {
        {nullptr, 16, 12},                      // icon0100.png is no icon without a list
        {"icon0100.png\r\nmissing.png\r\n", 24, 0},  // a missing file is passed over
    };
    for (const Row &row : rows) {
        if (row.list) folder.Write(std::string("BasicData/") + kIconListFileName, row.list);
        table.LoadIconList();
        EXPECT_EQ(IconWidth(100), row.width100) << (row.list ? row.list : "no list");
        EXPECT_EQ(IconWidth(2000), row.width2000) << (row.list ? row.list : "no list");
        EXPECT_GT(IconGraph(100), 0);
        EXPECT_EQ(IconGraph(2000) > 0, row.width2000 > 0);
        EXPECT_EQ(table.IconHeights[100], row.width100 == 24 ? 20 : 16);
    }
}

TEST_F(FontTableTest, HandlesAreReusedUntilAHundredCreationsResetTheTable) {
    table.SlotFontNames.assign(4, "DejaVu Sans");
    table.SystemFontName = "DejaVu Sans";
    table.ResetFontCache();
    const int first = table.GetCachedFontHandle(0, 10, 5, 0, 0);
    ASSERT_GT(first, 0);
    EXPECT_EQ(table.GetCachedFontHandle(0, 10, 5, 0, 0), first);
    EXPECT_NE(table.GetCachedFontHandle(0, 10, 5, 1, 0), first);  // an edge is another font
    EXPECT_EQ(table.CreationCount, 2);
    // Sizes out of the table's range are held to it, beyond the reserved entries too.
    EXPECT_GT(table.GetCachedFontHandle(9, 300, 5, 40, 7), 0);
    for (int size = 11; table.CreationCount <= FontTable::kCreationsBeforeReset; ++size)
        ASSERT_GT(table.GetCachedFontHandle(1, size, 5, 0, 0), 0);
    // The next creation resets the table first: the first handle is made again.
    table.GetCachedFontHandle(2, 10, 5, 0, 0);
    EXPECT_EQ(table.CreationCount, 1);
    EXPECT_EQ(table.HandlesOf(0, 0, 0)[10], 0);
    EXPECT_GT(table.GetCachedFontHandle(0, 10, 5, 0, 0), 0);
    EXPECT_EQ(table.CreationCount, 2);
}

TEST_F(FontTableTest, AFaceThatMakesNoFontIsReportedAndReplacedByTheSystemFace) {
#if defined(_WIN32)
    GTEST_SKIP() << "the system's font mapper makes a font of any face";
#endif
    std::vector<std::string> reports;
    DataServices services = MakeDefaultDataServices();
    services.reportError = [&](bool, const std::string &a, const std::string &b, const std::string &) {
        reports.push_back(a + "|" + b);
    };
    ScopedDataServices scoped(services);
    table.SystemFontName = "DejaVu Sans";
    table.SlotFontNames.assign(4, "DejaVu Sans");
    table.ResetFontCache();
    // A size of 0 makes no font with any face: the report names the face, which falls back.
    table.SlotFontNames[3] = "No Such Face";
    table.GetCachedFontHandle(3, 0, 5, 0, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "No Such Face|This font was not generable.");
    EXPECT_EQ(table.SlotFontNames[3], "DejaVu Sans");
}

}  // namespace
