// Showing and moving pictures over the software renderer: queued shows at tick steps 1 and 2, the
// split checks, the first fade-in and the run capture, the anchor change, the pattern check, window
// shapes, crops, the map link and the moves' keep rules.
#include "unit/GameFolderGfxTest.h"

#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/MapState.h"
#include "scene/Picture.h"
#include "scene/PictureSource.h"

#include "ImageFileWriter.h"
#include "MdFile.h"

#include <string>
#include <vector>

using namespace gfxtest;

namespace {

constexpr int32_t K = kPictureKeepValue;
constexpr int32_t kKeepColor = kPictureKeepColorBit;

std::string GreyPng(int width, int height) {
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 3, 128);
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

class PictureShowTest : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        savedTick_ = GetInterpreterLinks().tickStep;
        folder.Write("Picture/a.png", GreyPng(100, 50));
        folder.Write("Picture/tall.png", GreyPng(30, 100));
        folder.Write("Picture/big.png", GreyPng(200, 202));
    }
    void TearDown() override {
        GetPictureSourceCache().ReleaseAll();
        GetInterpreterLinks().tickStep = savedTick_;
        GetMapState().displayX = GetMapState().displayY = 0;
        GetGameStateSetup().testPlay = false;
        GameFolderGfxTest::TearDown();
    }
    static void SetTickStep(int step) {
        s_step = step;
        GetInterpreterLinks().tickStep = [] { return s_step; };
    }
    // A plain show: split 1 x 1 at (x, y), pattern 1, opacity 255, alpha blend, no zoom or angle.
    static void Show(Picture &p, const std::string &name, int32_t x, int32_t y, int32_t frames, int32_t anchor = 0,
                     int32_t delay = 0, int32_t flags = 0) {
        p.ShowFromFile(1, 1, x, y, 1, 255, flags, frames, 100, 100, 0, anchor, kKeepColor, delay, 0, 0, name);
    }
    static inline int s_step = 1;

private:
    int (*savedTick_)() = nullptr;
};

TEST_F(PictureShowTest, AQueuedShowChangesNothingUntilItIsDue) {
    const struct {
        int step, update;
    } rows[] = {{1, 4}, {2, 3}};
    for (const auto &row : rows) {
        SetTickStep(row.step);
        Picture p;
        Show(p, "Picture/a.png", 10, 20, 30, 0, 3);
        EXPECT_EQ(p.ImageHandle, 0);
        EXPECT_EQ(p.NotReady, 1);
        ASSERT_EQ(p.DelayedOps.size(), 1u);
        EXPECT_EQ(p.DelayedOps[0][0], 3);
        EXPECT_EQ(p.DelayedOps[0][1], kPictureOpShow);
        EXPECT_EQ(p.DelayedTexts[0], std::vector<std::string>{"Picture/a.png"});
        int update = 0;
        while (p.ImageHandle == 0 && update < 10) {
            p.UpdateFrame();
            ++update;
        }
        EXPECT_EQ(update, row.update) << row.step;
        EXPECT_EQ(p.TargetX, 10.0);
        EXPECT_EQ(p.StartOpacity, 0);
        EXPECT_EQ(p.NotReady, 0);
        // The show counted its run down once in the update that ran it.
        EXPECT_EQ(p.FramesLeft, 30 - row.step);
    }
}

TEST_F(PictureShowTest, SplitsAreCheckedBeforeTheSourceIsLoaded) {
    const struct {
        int32_t splitX, splitY;
        bool testPlay;
        bool broken;
        size_t reports;
        int32_t pieces;
    } rows[] = {
        {0, 5, false, false, 0, 5},     // raised to 1 x 5 quietly
        {0, 5, true, false, 1, 5},      // test play reports it
        {100, 100, false, true, 1, 0},  // 10000 pieces
        {99, 101, false, false, 0, 9999},
    };
    for (const auto &row : rows) {
        reports.clear();
        GetGameStateSetup().testPlay = row.testPlay;
        Picture p;
        p.ShowFromFile(row.splitX, row.splitY, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 0, 0, 0, "Picture/big.png");
        EXPECT_EQ(p.Broken, row.broken ? 1 : 0) << row.splitX << "x" << row.splitY;
        EXPECT_EQ(reports.size(), row.reports) << row.splitX << "x" << row.splitY;
        EXPECT_EQ(p.PieceCount(), row.pieces) << row.splitX << "x" << row.splitY;
    }
    GetPictureSourceCache().ReleaseAll();
}

TEST_F(PictureShowTest, RunsStartFromWherePicturesAre) {
    Picture p;
    Show(p, "Picture/a.png", 200, 100, 30);
    EXPECT_EQ(p.StartOpacity, 0);  // a first show fades in
    EXPECT_EQ(p.StartX, 200.0);
    EXPECT_EQ(p.FramesLeft, 30);
    for (int i = 0; i < 10; ++i) p.UpdateFrame();
    // Shown again halfway, with another anchor: the start keeps the earlier run's opacity and is
    // moved by the anchor offset (100 x 50, top-left to centre: +50, +25).
    p.ShowFromFile(1, 1, 300, 100, 1, 255, 0, 20, 100, 100, 0, 1, kKeepColor, 0, 0, 0, "Picture/a.png");
    EXPECT_EQ(p.StartOpacity, 0);
    EXPECT_EQ(p.StartX, 200.0 + 50);
    EXPECT_EQ(p.StartY, 100.0 + 25);
    EXPECT_EQ(p.TargetX, 300.0);
    EXPECT_EQ(p.Anchor, 1);
    EXPECT_EQ(p.StartAnchor, 1);

    // A move halfway through a run starts where the picture is.
    SetTickStep(1);
    Picture m;
    Show(m, "Picture/a.png", 0, 0, 0);
    m.Move(100, 40, K, 255, 15, 10, K, K, 900, kKeepColor, 0, 0);
    for (int i = 0; i < 5; ++i) m.UpdateFrame();
    EXPECT_EQ(m.FramesLeft, 5);
    m.Move(0, 0, K, K, 15, 10, K, K, K, kKeepColor, 0, 0);
    // At FramesLeft 4 after the countdown: 100 + (0 - 100) x 4 / 10 = 60.
    EXPECT_EQ(m.StartX, 60.0);
    EXPECT_EQ(m.StartY, 24.0);
    EXPECT_EQ(m.StartAngle, 540);
    EXPECT_EQ(m.StartOpacity, 255);
}

TEST_F(PictureShowTest, MovesFollowTheKeepRules) {
    const struct {
        int32_t blend, zoomX, zoomY, pattern, frames;
        int32_t blendAfter;
        double zoomXAfter, zoomYAfter;
        int32_t framesAfter;
    } rows[] = {
        {15, 150, K, 1, 8, 3, 100.0, 100.0, 8},  // one keep value keeps both zooms
        {2, 150, 60, 1, 0, 2, 150.0, 60.0, 0},   // frames 0: at the targets at once
        {15, K, K, 5, 8, 3, 100.0, 100.0, -1},   // pattern 5 of 1 piece: no run
    };
    for (const auto &row : rows) {
        reports.clear();
        Picture p;
        p.ShowFromFile(1, 1, 0, 0, 1, 255, 3, 0, 100, 100, 0, 0, kKeepColor, 0, 0, 0, "Picture/a.png");
        EXPECT_EQ(p.BlendMode, 3);
        p.FramesLeft = -1;
        p.Move(10, 10, row.pattern, K, row.blend, row.frames, row.zoomX, row.zoomY, K, kKeepColor, 0, 0);
        EXPECT_EQ(p.BlendMode, row.blendAfter);
        EXPECT_EQ(p.TargetZoomX, row.zoomXAfter);
        EXPECT_EQ(p.TargetZoomY, row.zoomYAfter);
        EXPECT_EQ(p.FramesLeft, row.framesAfter);
        EXPECT_EQ(reports.size(), row.framesAfter == -1 ? 1u : 0u);
    }
}

TEST_F(PictureShowTest, APatternBeyondThePiecesIsReportedAndStartsNoRun) {
    Picture p;
    p.ShowFromFile(2, 2, 0, 0, 5, 255, 0, 30, 100, 100, 0, 0, kKeepColor, 0, 0, 0, "Picture/a.png");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(p.FramesLeft, -1);
    EXPECT_EQ(p.Broken, 0);
}

TEST_F(PictureShowTest, WindowShapesAreReadOrRefused) {
    const struct {
        const char *name;
        int32_t kind, param;
        uint8_t broken;
        size_t reports;
    } rows[] = {
        {"<GRADX-999-000>", 4, 999000, 0, 0},
        {"<GRADX-99-000>", -1, -1, 1, 1},
        {"<TRI-SIDE>", 3, -1, 0, 1},
        {"<SQUARE>FRAME", 0, -1, 0, 0},
        {"<STAR>", -1, -1, 1, 1},
    };
    for (const auto &row : rows) {
        reports.clear();
        Picture p;
        p.ShowFromFile(300, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 0, 0, kPictureOpShowWindow, row.name);
        EXPECT_EQ(p.ShapeKind, row.kind) << row.name;
        EXPECT_EQ(p.ShapeParam, row.param) << row.name;
        EXPECT_EQ(p.Broken, row.broken) << row.name;
        EXPECT_EQ(reports.size(), row.reports) << row.name;
        if (!row.broken) {
            EXPECT_EQ(p.SplitX, 300) << row.name;
            EXPECT_EQ(p.SourceName, row.name);
        }
    }
}

TEST_F(PictureShowTest, CropsAreFittedToThePieceOrRefused) {
    Picture p;
    Show(p, "<CUT/X10-50/Y0-20>Picture/tall.png", 0, 0, 0);
    EXPECT_EQ(p.Broken, 0);
    EXPECT_EQ(p.Crop, 1);
    EXPECT_EQ(p.SourceName, "Picture/tall.png");
    EXPECT_EQ(p.CropX, 10);
    EXPECT_EQ(p.CropWidth, 20);  // the piece is 30 wide
    EXPECT_EQ(p.CropY, 0);
    EXPECT_EQ(p.CropHeight, 20);
    EXPECT_EQ(p.PieceWidth, 20);
    EXPECT_EQ(p.PieceHeight, 20);

    Picture bad;
    Show(bad, "<CUT/X50-10/Y0-20>Picture/tall.png", 0, 0, 0);
    EXPECT_EQ(bad.Broken, 1);
    EXPECT_EQ(bad.ImageHandle, 0);
    EXPECT_EQ(reports.size(), 1u);

    Picture missing;
    Show(missing, "Picture/none.png", 0, 0, 0);
    EXPECT_EQ(missing.Broken, 1);
}

TEST_F(PictureShowTest, MapLinkedPositionsAreMapPixels) {
    GetMapState().displayX = 403;  // quarter pixels: 100 map pixels
    GetMapState().displayY = -8;
    Picture p;
    Show(p, "Picture/a.png", 10, 10, 0, 0, 0, 0x100);
    EXPECT_EQ(p.FollowsMap, 1);
    EXPECT_EQ(p.TargetX, 110.0);
    EXPECT_EQ(p.TargetY, 8.0);
    // Relative while linked adds no origin; unlinking a relative show takes it off.
    p.ShowFromFile(1, 1, 5, 0, 1, 255, 0x100, 0, 100, 100, 0, 0, kKeepColor, 0, 1, 0, "Picture/a.png");
    EXPECT_EQ(p.TargetX, 115.0);
    p.ShowFromFile(1, 1, 5, 0, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 0, 1, 0, "Picture/a.png");
    EXPECT_EQ(p.FollowsMap, 0);
    EXPECT_EQ(p.TargetX, 20.0);
}

// A show by corners places the image by them from then on; newer games ignore its angle and zoom.
TEST_F(PictureShowTest, AShowByCornersPlacesTheImageByThem) {
    GameSettings &settings = GetGameSettings();
    const GameSettings saved = settings;
    if (settings.int16s.size() < 19) settings.int16s.resize(19);
    const struct {
        int version;
        int32_t angle;
        double zoom;
    } rows[] = {{311, 450, 150.0}, {312, 0, 100.0}};
    for (const auto &row : rows) {
        settings.int16s[15] = int16_t(row.version);
        Picture p;
        p.ShowFreeTransform(1, 1, 10, 20, 110, 20, 10, 70, 110, 70, 1, 255, 0, 30, 150, 150, 450, 0, kKeepColor, 0, 0,
                            kPictureOpShowCorners, "Picture/a.png");
        EXPECT_EQ(p.FreeTransform, 1) << row.version;
        EXPECT_EQ(p.StartCornerX[3], 110.0) << row.version;
        EXPECT_EQ(p.TargetCornerY[2], 70.0) << row.version;
        EXPECT_EQ(p.StartOpacity, 0) << row.version;
        EXPECT_EQ(p.TargetAngle, row.angle) << row.version;
        EXPECT_EQ(p.TargetZoomX, row.zoom) << row.version;
        EXPECT_EQ(p.FramesLeft, 30) << row.version;
    }
    settings = saved;

    // Queued, it waits and then acts as the direct call does.
    SetTickStep(1);
    Picture q;
    q.ShowFreeTransform(1, 1, 0, 0, 5, 0, 0, 5, 5, 5, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 1, 0,
                        kPictureOpShowCorners, "Picture/a.png");
    ASSERT_EQ(q.DelayedOps.size(), 1u);
    EXPECT_EQ(q.DelayedOps[0][1], kPictureOpShowCorners);
    q.UpdateFrame();
    EXPECT_EQ(q.ImageHandle, 0);
    q.UpdateFrame();
    EXPECT_NE(q.ImageHandle, 0);
    EXPECT_EQ(q.TargetCornerX[1], 5.0);
}

}  // namespace

// System value 123 (crisp scaling of the next picture) is what every kind of show copies into the
// picture, and a string picture into its text, so that the picture draws with nearest sampling.
TEST_F(PictureShowTest, EveryShowTakesTheCrispScalingSetting) {
    ScreenState &screen = GetScreenState();
    const int saved = screen.crispNextPicture;
    for (int crisp : {1, 0}) {
        screen.crispNextPicture = crisp;
        Picture file, corners, text;
        Show(file, "Picture/a.png", 10, 20, 0);
        corners.ShowFreeTransform(1, 1, 10, 20, 110, 20, 10, 70, 110, 70, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 0,
                                  0, kPictureOpShowCorners, "Picture/a.png");
        text.ShowString(10, 20, 1, 255, 0, 0, 100, 100, 0, 0, kKeepColor, 0, 0, "abc");
        EXPECT_EQ(file.NearestFilter, crisp);
        EXPECT_EQ(corners.NearestFilter, crisp);
        EXPECT_EQ(text.NearestFilter, crisp);
        EXPECT_EQ(text.Text.NearestFilter, crisp);
    }
    screen.crispNextPicture = saved;
}
