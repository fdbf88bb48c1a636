// The panorama and fog layers: the file text's lines, the scroll steps of both layers at
// two tick steps, the parallax against the map's scroll, the four-part wrap of the drawn image, and
// missing images reported once with nothing drawn.
#include "scene/PanoramaFogLayers.h"
#include "data/SceneControl.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/GameStateTestSupport.h"
#include "unit/GfxTestUtil.h"
#include "unit/MapTestSupport.h"
#include "unit/SceneTestGraphics.h"

#include "MdGraph.h"

#include <gtest/gtest.h>

#include <memory>

using namespace maptest;
using namespace scenetest;

namespace {

TEST(LayerFileText, LinesGiveTheFileSpeedsAndClampedDivisor) {
    const struct {
        const char *text;
        const char *file;
        int speedX, speedY, divisor;
        bool hasLines;
    } cases[] = {
        {"Pano.png\r\n16\r\n0\r\n5000", "Pano.png", 16, 0, 999, true},
        {"Pano.png", "Pano.png", 7, 8, 9, false},           // no line feed: the numbers are kept
        {"A.png\n-3", "A.png", -3, 8, 9, true},
        {"A.png\n1\n2\n-5000\n7", "A.png", 1, 2, -999, true},  // all after the third line feed
        {"\n\n\n", "", 0, 0, 0, true},
        {"B\r\r.png\n12abc\nx\n4", "B.png", 12, 0, 4, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        LayerFileText spec;
        spec.speedX = 7;
        spec.speedY = 8;
        spec.divisor = 9;
        ParseLayerFileText(k.text, spec);
        EXPECT_EQ(spec.file, k.file);
        EXPECT_EQ(spec.hasLines, k.hasLines);
        EXPECT_EQ(spec.speedX, k.speedX);
        EXPECT_EQ(spec.speedY, k.speedY);
        EXPECT_EQ(spec.divisor, k.divisor);
    }
}

int g_tickStep = 1;

class PanoramaFogLayersTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start();
        state_ = std::make_unique<gamestate::GameStateScope>();
        scope_ = std::make_unique<MapScope>();
        InstallTestGraphics();
        g_tickStep = 1;
        GetInterpreterLinks().tickStep = [] { return g_tickStep; };
        scope_->Load(MakeMap(40, 30));
        // A screen-sized image: its left half red, its right half green.
        const int image = gfxtest::MakeGraph(640, 480);
        FillGraphRect(image, 0, 0, 320, 480, 255, 0, 0, 255);
        FillGraphRect(image, 320, 0, 320, 480, 0, 255, 0, 255);
        Graphics().files["Pano.png"] = image;
    }
    void TearDown() override {
        scope_.reset();
        state_.reset();
        GfxTest::TearDown();
    }
    // Gives the layer an image by file text.
    static void ByFile(ImageScrollLayer &layer, bool fog, const std::string &spec) {
        ScreenState &screen = GetScreenState();
        (fog ? screen.fogFile : screen.panoramaFile) = spec;
        layer.LoadFromFile();
    }

    std::unique_ptr<gamestate::GameStateScope> state_;
    std::unique_ptr<MapScope> scope_;
};

TEST_F(PanoramaFogLayersTest, ScrollStepsAndParallax) {
    // drawX in eighths after each of three frames.
    const struct {
        bool fog;
        int tickStep;
        const char *spec;
        int32_t displayX;
        int32_t drawX[3];
    } cases[] = {
        {false, 1, "Pano.png\n8\n0\n0", 0, {8, 16, 24}},      // one pixel a frame
        {false, 2, "Pano.png\n8\n0\n0", 0, {16, 32, 48}},
        {true, 2, "Pano.png\n8\n0\n0", 0, {4, 8, 12}},        // the fog: half a pixel a frame
        {true, 1, "Pano.png\n-8\n0\n0", 0, {5112, 5104, 5096}},
        // Divisor 2, the map 100 pixels right: 400 eighths left, half the map's movement.
        {false, 1, "Pano.png\n0\n0\n2", 400, {5120 - 400, 5120 - 400, 5120 - 400}},
        {false, 1, "Pano.png\n0\n0\n-2", 400, {400, 400, 400}},
        {false, 1, "Pano.png\n0\n0\n1", 4 * 640 * 4, {0, 0, 0}},  // far behind: whole images at once
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.spec);
        g_tickStep = k.tickStep;
        GetMapState().displayX = k.displayX;
        PanoramaLayer panorama;
        FogLayer fog;
        ImageScrollLayer &layer = k.fog ? static_cast<ImageScrollLayer &>(fog) : panorama;
        ByFile(layer, k.fog, k.spec);
        ASSERT_EQ(layer.imageNumber, -2);
        for (int32_t expected : k.drawX) {
            layer.UpdateScroll();
            EXPECT_EQ(layer.drawX, expected);
            EXPECT_EQ(layer.drawY, 0);
        }
    }
}

TEST_F(PanoramaFogLayersTest, TheImageWrapsInFourPartsAndAMissingOneIsReportedOnce) {
    PanoramaLayer panorama;
    ByFile(panorama, false, "Pano.png\n80\n0\n0");  // ten pixels a frame
    GetScreenState().panoramaNumber = -2;
    panorama.UpdateScroll();
    ClearDrawTarget(nullptr);
    panorama.Draw();
    // Screen x shows image x - 10: x 5 the image's right edge, x 15 its left part.
    EXPECT_EQ(At(5, 100), (Rgb{0, 255, 0}));
    EXPECT_EQ(At(15, 100), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(329, 100), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(331, 100), (Rgb{0, 255, 0}));

    // A missing file: one report, nothing drawn.
    GetScreenState().panoramaFile = "Missing.png";
    GetSceneControl().panoramaFileNameFlag = 1;
    ClearDrawTarget(nullptr);
    panorama.Draw();
    panorama.Draw();
    EXPECT_EQ(panorama.imageEntry, -1);
    EXPECT_EQ(At(15, 100), (Rgb{0, 0, 0}));
    EXPECT_EQ(scope_->interp.ReportLines(), std::vector<std::string>{"遠景画像が変更されましたが、以下の画像はありません！"});
}

}  // namespace
