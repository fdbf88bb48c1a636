// The picture source cache over the software renderer: one entry per name and split shared by the
// pictures, the pieces of a split, splits larger than the image, the capture names, the reports of
// missing and unreadable files, the uncached loads, and the movie volume curve.
#include "unit/GameFolderGfxTest.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/Picture.h"
#include "scene/PictureSource.h"
#include "text/MessageCatalogue.h"

#include "ImageFileWriter.h"
#include "MdFile.h"
#include "MdGraphLoad.h"

#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_PictureSourceTest {

using namespace gfxtest;

namespace {

uint32_t Coded(int x, int y) { return uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8; }

std::string CodedPng(int width, int height) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = Coded(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

class PictureSourceTest : public GameFolderGfxTest {
protected:
    void TearDown() override {
        GetPictureSourceCache().ReleaseAll();
        GetGameStateSetup().testPlay = false;
        GetScreenState().captureGraphs[0] = GetScreenState().captureGraphs[1] = -1;
        GameFolderGfxTest::TearDown();
    }
    uint32_t Pixel(int graph, int x, int y) { return PixelOf(GetGraphRecord(graph, 0)->memImg, x, y) & 0xFFFFFF; }
};

TEST_F(PictureSourceTest, OneEntryPerNameAndSplitIsSharedByThePictures) {
    folder.Write("Picture/a.png", CodedPng(100, 60));
    for (bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        PictureSourceCache &cache = GetPictureSourceCache();
        cache.ReleaseAll();
        Picture p, q, r;
        p.PieceWidth = 7;
        ASSERT_TRUE(p.AssignPictureSource(3, 2, "Picture/a.png"));
        ASSERT_TRUE(q.AssignPictureSource(3, 2, "Picture/a.png"));
        ASSERT_TRUE(r.AssignPictureSource(1, 1, "Picture/a.png"));
        EXPECT_EQ(cache.Size(), 2u);
        EXPECT_EQ(p.ImageHandle, q.ImageHandle);
        EXPECT_EQ(p.PieceHandles, q.PieceHandles);
        EXPECT_EQ(p.PreviousPieceWidth, 7);
        EXPECT_EQ(p.SourceWidth, 100);
        EXPECT_EQ(p.SourceHeight, 60);
        EXPECT_EQ(p.SplitX, 3);
        EXPECT_EQ(p.IsMovie, 0);
        EXPECT_EQ(r.PieceHandles.size(), 1u);
        // A 100 x 60 image split 3 x 2: pieces of 33 x 30 at x = 0, 33, 66 and y = 0, 30, row by row.
        ASSERT_EQ(p.PieceHandles.size(), 6u);
        EXPECT_EQ(p.PieceWidth, 33);
        EXPECT_EQ(p.PieceHeight, 30);
        for (int n = 0; n < 6; ++n) {
            int w = 0, h = 0;
            GetGraphDimensions(p.PieceHandles[size_t(n)], &w, &h);
            EXPECT_EQ(w, 33);
            EXPECT_EQ(h, 30);
            EXPECT_EQ(Pixel(p.PieceHandles[size_t(n)], 1, 2), Coded(n % 3 * 33 + 1, n / 3 * 30 + 2)) << n;
        }
    }
    EXPECT_TRUE(reports.empty());
}

// A split larger than the image is used unsplit after its report; the key keeps the split asked
// for, so a later lookup finds the entry and takes the split as asked.
TEST_F(PictureSourceTest, ASplitLargerThanTheImageIsReportedAndUsedUnsplit) {
    folder.Write("small.png", CodedPng(10, 10));
    Picture p;
    ASSERT_TRUE(p.AssignPictureSource(20, 1, "small.png"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind(FormatDataText(TranslateText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                                              {20, 1, 10, 10}),
                               0),
              0u);
    EXPECT_EQ(p.PieceHandles.size(), 1u);
    EXPECT_EQ(p.PieceWidth, 10);
    EXPECT_EQ(p.SplitX, 1);
    Picture q;
    ASSERT_TRUE(q.AssignPictureSource(20, 1, "small.png"));
    EXPECT_EQ(q.SplitX, 20);
    EXPECT_EQ(q.PieceHandles.size(), 1u);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(GetPictureSourceCache().Size(), 1u);

    // A split of 0 (read from a save) makes no piece and divides by nothing.
    Picture z;
    ASSERT_TRUE(z.AssignPictureSource(0, 0, "small.png"));
    EXPECT_TRUE(z.PieceHandles.empty());
    EXPECT_EQ(z.PieceWidth, 10);
}

TEST_F(PictureSourceTest, MissingAndUnreadableFilesAreReportedAndNotCached) {
    folder.Write("bad.png", "not an image");
    const std::string path = folder.Utf8();
    const struct {
        const char *name;
        const char *report;  // line 2, or "" for no report
    } rows[] = {
        {"none.png", "%s が見つかりません"},
        {"bad.png", "%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"},
        {"", ""},
        {"<<ERROR>>", ""},
        {"<UNKNOWN>", ""},
        {"<SCREENSHOT>", ""},  // no capture taken yet
    };
    for (bool cached : {true, false})
        for (const auto &row : rows) {
            reports.clear();
            Picture p;
            EXPECT_FALSE(cached ? p.AssignPictureSource(1, 1, row.name) : p.AssignPictureSourceUncached(1, 1, row.name))
                << row.name;
            EXPECT_EQ(p.ImageHandle, 0);
            if (*row.report) {
                ASSERT_EQ(reports.size(), 1u) << row.name;
                EXPECT_EQ(reports[0], std::string(TranslateText("【ピクチャ表示】ファイル読み込みエラー")) + "|" +
                                          FormatDataText(TranslateText(row.report), {path + row.name}) + "|" +
                                          FormatExecutionLocation());
            } else if (std::string(row.name) != "<UNKNOWN>" && std::string(row.name) != "<SCREENSHOT>") {
                EXPECT_TRUE(reports.empty()) << row.name;
            }
        }
    EXPECT_EQ(GetPictureSourceCache().Size(), 0u);
}

TEST_F(PictureSourceTest, CaptureNamesTakeTheScreenStateCaptures) {
    folder.Write("cap.png", CodedPng(64, 48));
    const int whole = LoadGraphFile((folder.Utf8() + "cap.png").c_str(), 0);
    ASSERT_GE(whole, 0);
    GetScreenState().captureGraphs[0] = whole;
    Picture p;
    ASSERT_TRUE(p.AssignPictureSource(2, 1, "<SCREENSHOT>"));
    EXPECT_EQ(p.ImageHandle, whole);
    EXPECT_EQ(p.PieceWidth, 32);
    Picture m;
    EXPECT_FALSE(m.AssignPictureSource(1, 1, "<MAP_SCREENSHOT>"));
    EXPECT_TRUE(reports.empty());
}

// The uncached load gives the picture graphs of its own, outside the cache, and leaves the movie
// loop flag alone.
TEST_F(PictureSourceTest, UncachedLoadsMakeGraphsOfTheirOwn) {
    folder.Write("a.png", CodedPng(40, 20));
    Picture cached, own;
    ASSERT_TRUE(cached.AssignPictureSource(2, 2, "a.png"));
    own.MovieLoop = 5;
    ASSERT_TRUE(own.AssignPictureSourceUncached(2, 2, "a.png"));
    EXPECT_NE(own.ImageHandle, cached.ImageHandle);
    EXPECT_EQ(own.PieceHandles.size(), 4u);
    EXPECT_EQ(own.PieceWidth, 20);
    EXPECT_EQ(own.PieceHeight, 10);
    EXPECT_EQ(own.MovieLoop, 5);
    EXPECT_EQ(GetPictureSourceCache().Size(), 1u);
    for (int32_t piece : own.PieceHandles) ReleaseHandle(piece);
    ReleaseHandle(own.ImageHandle);
}

TEST(PictureMovieVolume, FollowsTheCubeOfTheMissingPercent) {
    const struct {
        int32_t percent, volume;
    } rows[] = {{50, 8750}, {100, 10000}, {0, 0}, {90, 9990}, {-5, 0}, {250, 10000}};
    for (const auto &row : rows) EXPECT_EQ(MovieVolumeFromPercent(row.percent), row.volume) << row.percent;
}

}  // namespace

} // namespace file_PictureSourceTest
