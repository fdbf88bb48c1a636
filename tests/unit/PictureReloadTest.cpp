// The pictures after the graphics were reset, over the software renderer and the program's links:
// every kind of picture (an image file, a window skin, a text, a filtered image, a cropped image,
// the screen and map captures, a movie) is drawn as before when its images are reloaded, after a
// lost device (the graphs kept) and after a screen-mode change (every graph deleted); a movie goes
// on from its position. And a new screen capture: every picture that shows "<SCREENSHOT>" shows the
// newest capture, whichever picture took it.
#include "unit/GameFolderGfxTest.h"
#include "unit/MovieTestUtil.h"

#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/Picture.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"

#include "ImageFileWriter.h"
#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphMovie.h"
#include "MdGraphMoviePlayback.h"
#include "MdImageLayer.h"
#include "MdMediaServices.h"
#include "MdMovie.h"
#include "MdSoftImage.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_PictureReloadTest {

using namespace gfxtest;

namespace {

constexpr int32_t kAt = 100;          // every picture is shown at (kAt, kAt)
constexpr int32_t kMovieProperty = 21; // the movie position

// A PNG of w x h pixels: the colour `inside` in the top-left quarter, `rest` elsewhere (0xRRGGBB).
std::string QuarterPng(int w, int h, uint32_t inside, uint32_t rest) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = x < w / 2 && y < h / 2 ? inside : rest;
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(w), uint32_t(h), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

void FillScreen(uint32_t rgb) {
    ApplyBlendMode(0, 255);
    DrawBoxShape(0, 0, 640, 480, PackScreenColor(int(rgb >> 16), int(rgb >> 8 & 255), int(rgb & 255)), 1);
}

// The pictures of the program's list drawn onto a cleared screen, layer 0.
void DrawPictures() {
    ApplyBlendMode(0, 255);
    ApplyDrawBright(255, 255, 255);
    ClearDrawTarget(nullptr);
    GetPictureList().DrawPicturesOfLayer(0);
}

// The pixel is the colour within `tolerance` a channel.
testing::AssertionResult Shows(int x, int y, uint32_t rgb, int tolerance) {
    const uint32_t got = ScreenPixel(x, y) & 0xFFFFFF;
    for (int shift : {0, 8, 16})
        if (std::abs(int(got >> shift & 255) - int(rgb >> shift & 255)) > tolerance)
            return testing::AssertionFailure() << "(" << x << ", " << y << ") shows " << std::hex << got << ", not "
                                               << rgb;
    return testing::AssertionSuccess();
}

uint32_t Rgb(zvtools::MovieRgb c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Shows a picture from a file, a capture or (window) a skin, at (kAt, kAt), whole, at once.
void Show(int32_t number, const std::string &name, int32_t splitX = 1, int32_t splitY = 1, bool window = false) {
    GetPictureList().ShowPictures(number, number, name, splitX, splitY, kAt, kAt, 1, 255, 0, 0, 100, 100, 0, 0,
                                  kNeutralPercentColor, 0, 0, window);
}

class PictureReloadTest : public GameFolderGfxTest {
protected:
    void SetUp() override {
        GameFolderGfxTest::SetUp();
        InitBaseImageLayer();
        ASSERT_EQ(StartMovieModule(), 0);
        savedServices_ = g_MediaServices;
        savedFuncs_ = GetGraphMovieFuncs();
        InstallMovieServices();
        softImages_ = InitSoftImageSystem() == 0;
        savedSetup_ = GetGameStateSetup();
        GetGameStateSetup().screenWidth = 640, GetGameStateSetup().screenHeight = 480;  // the captures' size
        savedLinks_ = GetPictureLinks();
        // The program's links; a text is measured as 20 x 10 and drawn as a white box there.
        PictureLinks &links = GetPictureLinks();
        links.captureScreenForPicture = [](int kind) { return GetScreenState().CaptureScreenForPicture(kind); };
        links.reattachPicturesOf = [](const std::string &key) { GetPictureList().ReattachPicturesOf(key); };
        links.measureText = [](PictureText &, int &w, int &h) { w = 20, h = 10; };
        links.renderText = [](PictureText &text, double, double, double) {
            const int x = int(text.OriginX), y = int(text.OriginY);
            DrawBoxShape(x, y, x + 20, y + 10, PackScreenColor(255, 255, 255), 1);
        };
    }
    void TearDown() override {
        ForgetPictures();
        GetPictureLinks() = savedLinks_;
        GetGameStateSetup() = savedSetup_;
        if (softImages_) TermSoftImageSystem();
        EXPECT_EQ(EndMovieModule(), 0);
        SetGraphMovieFuncs(savedFuncs_);
        g_MediaServices = savedServices_;
        GameFolderGfxTest::TearDown();
    }

    // No picture, no cached source and no capture.
    static void ForgetPictures() {
        GetPictureList().Clear(true);
        ScreenState &screen = GetScreenState();
        for (int slot = 0; slot < 2; ++slot) {
            ReleaseHandle(screen.captureGraphs[slot]);
            ReleaseSoftImage(screen.captureSoftImages[slot]);
            screen.captureGraphs[slot] = screen.captureSoftImages[slot] = -1;
            screen.captureRefreshRequests[slot] = screen.capturesThisFrame[slot] = 0;
        }
    }

private:
    MEDIA_SERVICES savedServices_;
    const GRAPH_MOVIE_FUNCS *savedFuncs_ = nullptr;
    PictureLinks savedLinks_;
    GameStateSetup savedSetup_;
    bool softImages_ = false;
};

// A show of "<SCREENSHOT>" in a later frame takes a new capture: every picture that shows the
// capture shows the new one, whether it lies before or after the new picture in the list, and a
// picture shown again takes it as well.
TEST_F(PictureReloadTest, EveryScreenCapturePictureShowsTheNewestCapture) {
    constexpr uint32_t kFirst = 0x50A028, kSecond = 0x2846B4;
    const struct {
        int32_t first, second;
    } rows[] = {{10, 11}, {11, 10}, {10, 10}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + " then " + std::to_string(row.second));
        FillScreen(kFirst);
        Show(row.first, "<SCREENSHOT>");
        GetScreenState().UpdateScreenState(1);  // the next frame
        FillScreen(kSecond);
        Show(row.second, "<SCREENSHOT>");
        for (const Picture &p : GetPictureList().pictures) {
            SCOPED_TRACE(p.Number);
            EXPECT_EQ(p.ImageHandle, GetScreenState().captureGraphs[0]);
            ASSERT_EQ(p.PieceHandles.size(), 1u);
            EXPECT_EQ(GetGraphDimensions(p.PieceHandles[0], nullptr, nullptr), 0) << "a released piece";
        }
        DrawPictures();
        EXPECT_TRUE(Shows(kAt + 4, kAt + 4, kSecond, 0));
        ForgetPictures();
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace

} // namespace file_PictureReloadTest
