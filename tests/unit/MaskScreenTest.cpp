// The screen mask over the software renderer: creation on first use, fills and image draws with
// their log, the pixel scale, centring and the left limit, failed mask files, the clear, the use
// switch and the replay after the mask screen was lost.
#include "unit/GameFolderGfxTest.h"

#include "data/DataServices.h"
#include "data/GameStateSetup.h"
#include "scene/MaskScreen.h"
#include "text/MessageCatalogue.h"

#include "ImageFileWriter.h"
#include "MdFile.h"
#include "MdMask.h"

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

using Log = std::vector<std::vector<int32_t>>;

// A width x height mask image whose bytes are `value` (the blue channel gives the mask byte).
std::string MaskPng(int width, int height, uint8_t value) {
    std::vector<uint8_t> raw;
    for (int i = 0; i < width * height; ++i) raw.insert(raw.end(), {uint8_t(0), uint8_t(0), value});
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

class MaskScreenTest : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        GetMaskScreenState() = MaskScreenState();
        folder.Write("Mask/black.png", MaskPng(4, 2, 0));
        folder.Write("Mask/white.png", MaskPng(3, 3, 255));
        folder.Write("Mask/wide.png", MaskPng(64, 33, 0));
    }
    void TearDown() override {
        ClearMaskScreen();
        GetMaskScreenState() = MaskScreenState();
        GetGameStateSetup().scale = 1;
        GameFolderGfxTest::TearDown();
    }
    static uint8_t MaskByte(int x, int y) { return g_MaskScreen.buffer[size_t(y) * size_t(g_MaskScreen.pitch) + size_t(x)]; }
    // The mask bytes of a rectangle, row by row.
    static std::vector<uint8_t> MaskBytes(int x, int y, int w, int h) {
        std::vector<uint8_t> out;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) out.push_back(MaskByte(x + c, y + r));
        return out;
    }
};

TEST_F(MaskScreenTest, AFillCreatesTheMaskAndImagesCombineAtScaledPositions) {
    MaskScreenState &state = GetMaskScreenState();
    GetGameStateSetup().scale = 2;
    FillMaskScreen(1);
    EXPECT_EQ(state.Created, 1);
    EXPECT_EQ(state.OperationLog, (Log{{-9999, -1, 1}}));
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(MaskByte(0, 0), 255);

    // A mode-0 image of zeros opens its rectangle at (20, 40); a mode-1 image of 255 closes again.
    DrawMaskImage(10, 20, 0, 0, "Mask/black.png");
    EXPECT_EQ(state.OperationLog, (Log{{-9999, -1, 1}, {20, 40, 0}}));
    EXPECT_EQ(state.OperationFiles, (std::vector<std::string>{"", "Mask/black.png"}));
    EXPECT_EQ(MaskBytes(19, 40, 6, 1), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
    EXPECT_EQ(MaskBytes(20, 39, 1, 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    DrawMaskImage(11, 20, 1, 0, "Mask/white.png");
    EXPECT_EQ(MaskBytes(19, 40, 6, 1), (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));

    // Mode 2 loads the file but draws and logs nothing.
    const size_t logged = state.OperationLog.size();
    DrawMaskImage(0, 0, 2, 0, "Mask/wide.png");
    EXPECT_EQ(state.OperationLog.size(), logged);
    EXPECT_EQ(state.MaskImages.count("Mask/wide.png"), 1u);

    // Each fill restarts the log.
    FillMaskScreen(0);
    EXPECT_EQ(state.OperationLog, (Log{{-9999, -1, 0}}));
    EXPECT_EQ(MaskByte(21, 40), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MaskScreenTest, PositionsAreCentredAndHeldAtTheLeftLimit) {
    const struct {
        int scale, x, y, centre;
        const char *file;
        int32_t loggedX, loggedY;
    } rows[] = {
        {1, 100, 100, 1, "Mask/wide.png", 68, 84},
        {2, 100, 100, 1, "Mask/wide.png", 168, 184},
        {1, 100, 100, 0, "Mask/wide.png", 100, 100},
        {1, -20000, -20000, 0, "Mask/black.png", -9998, -20000},
        {2, -5000, 7, 0, "Mask/black.png", -9998, 14},
        {1, 2147483647, 0, 0, "Mask/black.png", 2147483647, 0},
    };
    for (const auto &row : rows) {
        GetGameStateSetup().scale = row.scale;
        DrawMaskImage(row.x, row.y, 0, row.centre, row.file);
        EXPECT_EQ(GetMaskScreenState().OperationLog.back(), (std::vector<int32_t>{row.loggedX, row.loggedY, 0}))
            << row.x << " " << row.scale;
    }
}

// A file that does not load is reported once and stays in the map as -1; its draws are logged.
TEST_F(MaskScreenTest, AMissingMaskFileIsReportedOnce) {
    MaskScreenState &state = GetMaskScreenState();
    DrawMaskImage(5, 5, 1, 1, "Mask/none.png");
    DrawMaskImage(6, 6, 1, 0, "Mask/none.png");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string(TranslateText("■LoadGraphic error:以下のファイルが見つかりません")) +
                              "|Mask/none.png|" +
                              TranslateText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    EXPECT_EQ(state.MaskImages.at("Mask/none.png"), -1);
    EXPECT_EQ(state.OperationLog, (Log{{-9999, -1, 0}, {5, 5, 1}, {6, 6, 1}}));
    EXPECT_EQ(MaskByte(5, 5), 0);
}

TEST_F(MaskScreenTest, ClearReleasesTheImagesAndOpensTheMask) {
    MaskScreenState &state = GetMaskScreenState();
    // Before any mask exists the clear only releases the images.
    ClearMaskScreen();
    EXPECT_EQ(state.Created, 0);
    EXPECT_TRUE(state.OperationLog.empty());

    FillMaskScreen(1);
    DrawMaskImage(0, 0, 0, 0, "Mask/black.png");
    const int32_t handle = state.MaskImages.at("Mask/black.png");
    ClearMaskScreen();
    EXPECT_TRUE(state.MaskImages.empty());
    EXPECT_EQ(GetMaskSize(nullptr, nullptr, handle), -1);
    EXPECT_EQ(state.OperationLog, (Log{{-9999, -1, 0}}));
    EXPECT_EQ(MaskBytes(0, 0, 3, 3), std::vector<uint8_t>(9, 0));
}

TEST_F(MaskScreenTest, TheUseSwitchActsOnlyOnAnExistingMask) {
    SetMaskScreenUse(1);
    EXPECT_FALSE(IsMaskDrawingOn());
    FillMaskScreen(0);
    const struct {
        int32_t setting;
        bool on;
    } rows[] = {{0, false}, {1, true}, {2, true}, {-1, false}, {5, false}, {1, true}, {0, false}};
    for (const auto &row : rows) {
        SetMaskScreenUse(row.setting);
        EXPECT_EQ(IsMaskDrawingOn(), row.on) << row.setting;
    }
}

// After the mask screen was lost, the replay brings back the same bytes at the same screen
// positions and leaves the log as it was.
TEST_F(MaskScreenTest, TheReplayRebuildsTheSameMask) {
    MaskScreenState &state = GetMaskScreenState();
    GetGameStateSetup().scale = 2;
    FillMaskScreen(1);
    DrawMaskImage(10, 20, 0, 0, "Mask/black.png");
    DrawMaskImage(50, 50, 0, 1, "Mask/wide.png");
    DrawMaskImage(11, 20, 1, 0, "Mask/white.png");
    DrawMaskImage(0, 0, 1, 0, "Mask/none.png");
    const std::vector<uint8_t> before = MaskBytes(0, 0, 200, 150);
    const Log log = state.OperationLog;
    const std::vector<std::string> files = state.OperationFiles;
    ASSERT_EQ(log.size(), 5u);

    TearDownMaskScreen();
    ReleaseAllMasks();
    reports.clear();
    ReplayMaskOperations();
    EXPECT_EQ(state.Created, 1);
    EXPECT_EQ(state.Recording, 1);
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(MaskBytes(0, 0, 200, 150), before);
    EXPECT_EQ(state.OperationLog, log);
    EXPECT_EQ(state.OperationFiles, files);
    EXPECT_EQ(reports.size(), 1u);  // the missing file, loaded again
}

}  // namespace
