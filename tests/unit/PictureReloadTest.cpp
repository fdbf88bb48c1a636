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

struct Probe {
    int x, y;
    uint32_t rgb;
    int tolerance;
};

// Each kind of picture, reloaded after a lost device (mode 0) and after a screen-mode change (mode
// 1): drawn as before. A movie is playing again from where it was (at or past the position it was
// seeked to), not from its start.
TEST_F(PictureReloadTest, EveryKindOfPictureIsDrawnAsBeforeAfterTheGraphicsAreReset) {
    constexpr uint32_t kImage = 0xC83C1E, kInverted = 0x37C3E1, kSkin = 0x1EA05A, kCorner = 0xDCC814,
                       kScreen = 0x5A28A0, kMap = 0x2878C8;
    folder.Write("Picture/a.png", QuarterPng(16, 16, kImage, kImage));
    folder.Write("Picture/b.png", QuarterPng(16, 16, kCorner, 0x1414DC));
    folder.Write("Picture/skin.png", QuarterPng(24, 24, kSkin, kSkin));
    zvtools::TheoraMovieSpec spec = movietest::Spec(32, 32, 600);
    spec.holdFrames = 600;
    const std::vector<uint8_t> movie = zvtools::BuildTheoraMovie(spec);
    folder.Write("Picture/clip.ogv", std::string(movie.begin(), movie.end()));
    const uint32_t movieColour = Rgb(zvtools::MovieIndexColour(0));

    const struct {
        const char *what;
        std::function<void()> show;
        std::vector<Probe> probes;
    } rows[] = {
        {"an image file", [] { Show(1, "Picture/a.png"); }, {{kAt + 4, kAt + 4, kImage, 0}, {kAt + 17, kAt + 4, 0, 0}}},
        {"a window skin",
         [] { Show(1, "Picture/skin.png", 40, 20, true); },
         {{kAt + 2, kAt + 2, kSkin, 0}, {kAt + 37, kAt + 17, kSkin, 0}, {kAt + 41, kAt + 4, 0, 0}}},
        {"a text",
         [] {
             GetPictureList().ShowStringPictures(1, 1, "text", kAt, kAt, 1, 255, 0, 0, 100, 100, 0, 0,
                                                 kNeutralPercentColor, 0, 0);
         },
         {{kAt + 4, kAt + 4, 0xFFFFFF, 0}}},
        {"a filtered image",
         [] {
             Show(1, "Picture/a.png");
             GetPictureList().ApplyPictureEffects(1, 1, 24, 0, 0, 0, 0);
         },
         {{kAt + 4, kAt + 4, kInverted, 0}}},
        {"a cropped image",
         [] { Show(1, "<CUT/X0-8/Y0-8>Picture/b.png"); },
         {{kAt + 4, kAt + 4, kCorner, 0}, {kAt + 12, kAt + 12, 0, 0}}},
        {"the screen capture",
         [] {
             FillScreen(kScreen);
             Show(1, "<SCREENSHOT>");
         },
         {{kAt + 4, kAt + 4, kScreen, 0}, {kAt - 4, kAt - 4, 0, 0}}},
        {"the map capture",
         [] {
             FillScreen(kMap);
             ASSERT_EQ(GetScreenState().CaptureScreenForPicture(kMapScreenCapture), 1);
             Show(1, "<MAP_SCREENSHOT>");
         },
         {{kAt + 4, kAt + 4, kMap, 0}}},
        {"a movie",
         [] {
             Show(1, "Picture/clip.ogv");
             GetPictureList().ApplyPictureEffects(1, 1, 19, 5000, 0, 0, 0);  // seek to 5 s
             GetPictureList().UpdatePictures();
         },
         {{kAt + 16, kAt + 16, movieColour, 6}}},
    };
    for (int mode : {0, 1})
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.what) + (mode == 1 ? ", after a screen-mode change" : ", after a lost device"));
            row.show();
            ASSERT_EQ(GetPictureList().pictures.size(), 1u);
            Picture &p = GetPictureList().pictures[0];
            ASSERT_FALSE(p.Broken);
            const int32_t position = p.IsMovie ? p.GetPictureProperty(kMovieProperty) : 0;
            const int64_t frameMs = p.IsMovie ? GetGraphMovieFrameTime(p.ImageHandle) / 1000 : 0;
            DrawPictures();
            for (const Probe &probe : row.probes) ASSERT_TRUE(Shows(probe.x, probe.y, probe.rgb, probe.tolerance));

            if (mode == 1) {
                const int before = p.ImageHandle;
                ASSERT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 1), 0);
                ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
                if (before != 0) {
                    ASSERT_NE(GetGraphDimensions(before, nullptr, nullptr), 0) << "a graph outlived the change";
                }
                // A frame may pass before the pictures are reloaded: their graphs answer nothing then.
                GetPictureList().UpdatePictures();
            }
            // Where the reload takes the movie up again: the position its last update recorded. The
            // position read above ran on with the clock since then, so the two are not compared.
            const int32_t recorded = p.MoviePosition;
            GetPictureList().ReloadAllPictures(mode);
            GetPictureList().UpdatePictures();
            ASSERT_EQ(GetPictureList().pictures.size(), 1u);
            DrawPictures();
            for (const Probe &probe : row.probes) EXPECT_TRUE(Shows(probe.x, probe.y, probe.rgb, probe.tolerance));
            Picture &after = GetPictureList().pictures[0];
            if (after.IsMovie) {
                EXPECT_EQ(GetGraphMovieState(after.ImageHandle), 1) << "the movie does not play";
                // The seek lands on the frame that holds the recorded time.
                EXPECT_GE(after.GetPictureProperty(kMovieProperty), recorded - frameMs);
                EXPECT_GE(recorded, 5000);
                EXPECT_GE(position, 5000);
            }
            ForgetPictures();
        }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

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
