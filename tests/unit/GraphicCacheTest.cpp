// The graphic cache over the software renderer: loads by name with their pieces, the reports of
// files that are missing, unreadable, movies or split beyond the image, the uncached split loads,
// and the reloads that keep the handles or survive a screen-mode change.
#include "unit/GfxTestUtil.h"
#include "unit/TempFolder.h"

#include "data/DataServices.h"
#include "data/GameStateSetup.h"
#include "scene/GraphicCache.h"
#include "text/MessageCatalogue.h"

#include "ImageFileWriter.h"
#include "MdFile.h"

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

// Every pixel carries its own position, so a piece cut at the wrong offset shows up as a wrong
// colour. Coded(33, 2, 0) is 0x210200: column, row, tint. Coordinates repeat after 256.
uint32_t Coded(int x, int y, int tint) { return uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t(tint & 255); }

std::string CodedPng(int width, int height, int tint = 0) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = Coded(x, y, tint);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

struct Report {
    std::string line1, line2, line3;
};

class GraphicCacheTest : public GfxTest {
protected:
    // The base fixture and the renderer come first. The folder text is saved before it is
    // replaced, so that TearDown can put it back.
    void SetUp() override {
        GfxTest::SetUp();
        Start(640, 480, 32);
        // Remembers whether this call succeeded, because TearDown may end file access only if it
        // was started here.
        filesStarted_ = InitFileAccess() == 0;
        savedFolder_ = GetGameFolderText();
        SetGameFolderText(folder.Utf8());
        DataServices services = MakeDefaultDataServices();
        // The callback writes into this fixture's reports, so scoped_ has to be reset before the
        // fixture goes. The bool argument is dropped.
        services.reportError = [this](bool, const std::string &a, const std::string &b, const std::string &c) {
            reports.push_back({a, b, c});
        };
        scoped_ = std::make_unique<ScopedDataServices>(services);
    }
    void TearDown() override {
        // The graphs go first, while the renderer they belong to is still running; the base
        // TearDown comes last.
        cache.ReleaseAllGraphics();
        scoped_.reset();
        SetGameFolderText(savedFolder_);
        // One test switches this global on. Resetting it here covers a test that leaves early
        // through an ASSERT.
        GetGameStateSetup().testPlay = false;
        if (filesStarted_) EndFileAccess();
        GfxTest::TearDown();
    }
    // The mask drops the top byte so that the result compares directly with Coded. The handle must
    // be valid, as the record is used without a check.
    uint32_t Pixel(int graph, int x, int y) { return PixelOf(GetGraphRecord(graph, 0)->memImg, x, y) & 0xFFFFFF; }
    TempFolder folder;
    GraphicCache cache;
    std::vector<Report> reports;

private:
    bool filesStarted_ = false;
    std::string savedFolder_;
    std::unique_ptr<ScopedDataServices> scoped_;
};

} // namespace

TEST_F(GraphicCacheTest, AnImageIsCutIntoItsPiecesByCountOrBySize) {
    folder.Write("CharaChip/a.png", CodedPng(128, 64));
    struct Row {
        const char *name;
        // With unitMode 0, nx and ny are piece counts; with 1 they are piece sizes in pixels. For
        // 128x64, both 4 by 2 pieces and 32x32 pixels give the same eight pieces. The second row
        // spells the same file differently to get an entry of its own.
        int nx, ny, unitMode;
    } rows[] = {{"CharaChip/a.png", 4, 2, 0}, {"CharaChip/./a.png", 32, 32, 1}};
    for (const Row &r : rows) {
        ASSERT_TRUE(cache.LoadGraphic(r.nx, r.ny, r.unitMode, r.name)) << r.name;
        const std::vector<int32_t> *list = cache.Find(r.name);
        ASSERT_NE(list, nullptr);
        // Entry 0 is the whole image and entry n + 1 is piece n, hence nine entries for eight
        // pieces.
        ASSERT_EQ(list->size(), 9u);
        EXPECT_EQ(cache.SplitX.back(), 4);
        EXPECT_EQ(cache.SplitY.back(), 2);
        for (int n = 0; n < 8; ++n) {
            const int piece = (*list)[size_t(n) + 1];
            int w = 0, h = 0;
            GetGraphDimensions(piece, &w, &h);
            EXPECT_EQ(w, 32);
            EXPECT_EQ(h, 32);
            // Pieces run row by row. Piece 5 is column 1, row 1, so its pixel (1, 2) is pixel (33,
            // 34) of the image.
            EXPECT_EQ(Pixel(piece, 1, 2), Coded(n % 4 * 32 + 1, n / 4 * 32 + 2, 0)) << n;
        }
    }
    EXPECT_EQ(cache.GraphicIndex.at("CharaChip/./a.png"), 1);
    // A second load of a cached name changes nothing, whatever its split.
    const size_t graphs = size_t(GetGraphHandleCount());
    EXPECT_TRUE(cache.LoadGraphic(2, 2, 0, "CharaChip/a.png"));
    // An empty name counts as success but adds no entry.
    EXPECT_TRUE(cache.LoadGraphic(1, 1, 0, ""));
    EXPECT_EQ(size_t(GetGraphHandleCount()), graphs);
    EXPECT_EQ(cache.GraphicLists.size(), 2u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(GraphicCacheTest, FailuresAreReportedAndLeaveTheNameUncached) {
    const int graphs = GetGraphHandleCount();
    EXPECT_FALSE(cache.LoadGraphic(1, 1, 0, "none.png"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line2.find(folder.Utf8() + "none.png"), std::string::npos);
    // The same name loads once the file exists, which shows that the failure was not remembered.
    folder.Write("none.png", CodedPng(8, 8));
    EXPECT_TRUE(cache.LoadGraphic(1, 1, 0, "none.png"));

    // Both files hold the same text, so the different reports come from the names alone.
    folder.Write("Movie/clip.Mp4", "not an image");
    folder.Write("broken.png", "not an image");
    EXPECT_FALSE(cache.LoadGraphic(1, 1, 0, "Movie/clip.Mp4"));
    EXPECT_FALSE(cache.LoadGraphic(1, 1, 0, "broken.png"));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].line1, TranslateText("■LoadGraphic error:動画ファイルは読み込めません"));
    EXPECT_EQ(reports[1].line2, "Movie/clip.Mp4");
    EXPECT_EQ(reports[2].line1, TranslateText("【アクセスエラー】ファイルにアクセスできませんでした。 "));

    // Splits of 0, of pieces larger than the image and of more pieces than pixels.
    folder.Write("small.png", CodedPng(16, 8));
    struct Row {
        int nx, ny, unitMode;
    } splits[] = {{0, 1, 0}, {1, 0, 0}, {17, 1, 0}, {0, 8, 1}, {32, 8, 1}, {-1, 1, 1}};
    // The image is 16x8: 17 columns are more than its pixels, and a 32-pixel piece is wider than
    // it. Each refused split gives exactly one report.
    for (const Row &s : splits) {
        reports.clear();
        EXPECT_FALSE(cache.LoadGraphic(s.nx, s.ny, s.unitMode, "small.png")) << s.nx << " " << s.ny;
        EXPECT_EQ(reports.size(), 1u);
    }
    EXPECT_EQ(cache.Find("small.png"), nullptr);
    EXPECT_EQ(GetGraphHandleCount(), graphs + 2) << "only none.png's graph and piece";
}

TEST_F(GraphicCacheTest, SplitLoadsFillTheListOnlyForMoreThanOnePiece) {
    folder.Write("Window/w.png", CodedPng(100, 30));
    for (bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        std::vector<int32_t> list = {77};
        // A single piece leaves the caller's list alone; the 77 is there to show it.
        const int whole = LoadSplitGraphic(1, 1, &list, false, "Window/w.png");
        ASSERT_GE(whole, 0);
        EXPECT_EQ(list, std::vector<int32_t>{77});
        const int split = LoadSplitGraphic(3, 1, &list, false, "Window/w.png");
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0], split);
        int w = 0;
        GetGraphDimensions(list[3], &w, nullptr);
        // 100 / 3 gives 33, and the last column belongs to no piece. Piece 3 starts at 66, so its
        // column 32 is image column 98.
        EXPECT_EQ(w, 33);
        EXPECT_EQ(Pixel(list[3], 32, 0), Coded(98, 0, 0));
    }
    // The fourth argument silences the report: the same missing file is reported only when it is
    // false.
    EXPECT_EQ(LoadSplitGraphic(2, 2, nullptr, true, "none.png"), -1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(LoadSplitGraphic(2, 2, nullptr, false, "none.png"), -1);
    EXPECT_EQ(reports.size(), 1u);
    std::vector<int32_t> list = {5};
    EXPECT_EQ(LoadSplitGraphic(0, 2, &list, false, "Window/w.png"), -1);
    EXPECT_EQ(list, std::vector<int32_t>{5});
    EXPECT_EQ(LoadSplitGraphic(1, 1, nullptr, false, ""), -1);
}

TEST_F(GraphicCacheTest, ReloadsKeepHandlesOrSurviveAScreenModeChange) {
    folder.Write("a.png", CodedPng(32, 32));
    folder.Write("b.png", CodedPng(32, 32));
    ASSERT_TRUE(cache.LoadGraphic(2, 2, 0, "a.png"));
    ASSERT_TRUE(cache.LoadGraphic(1, 1, 0, "b.png"));
    // A copy, since the cache's own list is what the reload could change.
    const std::vector<int32_t> before = *cache.Find("a.png");

    // Mode 0: the new image inside the same handles, the pieces following it.
    folder.Write("a.png", CodedPng(32, 32, 99));
    ASSERT_TRUE(cache.ReLoadGraphic(0));
    EXPECT_EQ(*cache.Find("a.png"), before);
    // A 2 by 2 split of 32x32 gives 16-pixel pieces. The last one starts at (16, 16), so its (3,
    // 3) is image pixel (19, 19), and tint 99 proves that the new file was read.
    EXPECT_EQ(Pixel(before[4], 3, 3), Coded(19, 19, 99));

    // A screen-mode change deletes every graph; mode 1 makes them again with their split.
    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    EXPECT_EQ(IsValidGraphHandle(before[0]), 0);
    ASSERT_TRUE(cache.ReLoadGraphic(1));
    // This is a reference into the cache, so later steps compare against the copy in kept.
    const std::vector<int32_t> &after = *cache.Find("a.png");
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(Pixel(after[2], 0, 0), Coded(16, 0, 99));
    ClearDrawTarget(nullptr);
    BlitGraph(100, 100, after[0], 0);
    // The image is drawn at (100, 100), so screen pixel (131, 131) is its last pixel, (31, 31).
    EXPECT_EQ(ScreenPixel(131, 131) & 0xFFFFFF, Coded(31, 31, 99));

    // A file that no longer loads keeps its old graphs; a missing one stops the pass.
    folder.Write("a.png", "damaged");
    const std::vector<int32_t> kept = after;
    EXPECT_TRUE(cache.ReLoadGraphic(1));
    EXPECT_EQ(*cache.Find("a.png"), kept);
    std::filesystem::remove(folder / "a.png");
    // b.png was loaded after a.png, so a pass that stops at the missing a.png must leave b's
    // handles as they are here.
    const std::vector<int32_t> bBefore = *cache.Find("b.png");
    EXPECT_FALSE(cache.ReLoadGraphic(1));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].line1.find("ReLoadGraphic"), std::string::npos);
    EXPECT_EQ(*cache.Find("b.png"), bBefore);

    EXPECT_TRUE(cache.ReleaseAllGraphics());
    EXPECT_TRUE(cache.GraphicIndex.empty());
    EXPECT_EQ(IsValidGraphHandle(bBefore[0]), 0);
}
