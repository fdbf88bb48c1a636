// The graphics system on a real window: start in window mode with the software renderer, change the
// screen size and the window mode, end; the displays of the system.
#include "GfxWinTestUtil.h"
#include "windows/ClientPixels.h"

#include "MdMemory.h"
#include "MdHandle.h"
#include "unit/LogCapture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace gfxwin;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

} // namespace

TEST(GfxWin, SoftwareStartScreenSizeAndWindowModeChangesAndEnd) {
    LogCapture log;
    const int allocations = GetLibAllocCount();
    ASSERT_EQ(StartWindowGraphics(640, 480, 32), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);
    ASSERT_TRUE(MemImgIsValid(&G.screenImage));
    EXPECT_EQ(G.screenImage.width, 640);

    // The screen is presented into the client area: the background colour at first.
    SetBackgroundColor(0, 0, 255, 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(WindowPixel(10, 10), 0x0000FFu);
    EXPECT_EQ(WindowPixel(639, 479), 0x0000FFu);

    // A new screen size: the screens and the window follow.
    ASSERT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    EXPECT_EQ(G.screenImage.width, 800);
    EXPECT_EQ(G.screenImage.base->colorFormat->bytesPerPixel, 2);
    RECT client;
    GetClientRect(Win().hwnd, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    SelectDrawTarget(SCREEN_BACK);
    SetBackgroundColor(255, 0, 0, 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(WindowPixel(799, 599), 0xFF0000u);

    // Full screen keeping the desktop's resolution (fit mode 0): the picture is scaled into the
    // window with its aspect kept.
    Win().windowed = 0;
    ASSERT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 1), 0);
    EXPECT_EQ(G.initialised, 1);
    EXPECT_EQ(IsScaledFullScreen(), 0);
    SelectDrawTarget(SCREEN_BACK);
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_GE(G.scalingRect.right, G.scalingRect.left);

    // Back to a window.
    Win().windowed = 1;
    ASSERT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 1), 0);
    SelectDrawTarget(SCREEN_BACK);
    ASSERT_EQ(FlipScreen(), 0);

    EndWindowGraphics();
    EXPECT_EQ(G.initialised, 0);
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_GRAPH].registered);
    EXPECT_EQ(GetDirectDraw7Object(), nullptr);
    EXPECT_EQ(GetLibAllocCount(), allocations);
}

TEST(GfxWin, DisplaysOfTheSystem) {
    LogCapture log;
    const int count = GetDisplayCount();
    ASSERT_GE(count, 1);
    const DISPLAY_RECORD &d = G.displays[G.primaryDisplay];
    EXPECT_EQ(d.primary, 1);
    EXPECT_GT(d.width, 0);
    EXPECT_GT(d.height, 0);
    EXPECT_GE(GetDisplayModeCount(G.primaryDisplay), 0);
    EXPECT_EQ(SelectDisplay(count), -1);
    const int rate = GetDisplayRefreshRate();
    EXPECT_TRUE(rate == -1 || rate >= 20);
    FreeDisplayList();
}

namespace {

// The client area read back through GDI as 0x00RRGGBB values, row by row.
std::vector<uint32_t> ReadClient(int width, int height) { return ReadClientPixels(Win().hwnd, width, height); }

// The software screen as 0x00RRGGBB values.
std::vector<uint32_t> ReadScreen(int width, int height) {
    std::vector<uint32_t> out;
    const MEMIMG &img = G.screenImage;
    const COLOR_FORMAT *f = img.base->colorFormat;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = img.pixels + ptrdiff_t(y) * img.base->pitch + ptrdiff_t(x) * f->bytesPerPixel;
            uint32_t v = 0;
            std::memcpy(&v, p, f->bytesPerPixel);
            auto channel = [&](uint32_t mask, int shift, int bits) {
                const uint32_t c = (v & mask) >> shift;
                return bits >= 8 ? c : c << (8 - bits);
            };
            out.push_back(channel(f->redMask, f->redShift, f->redWidth) << 16 |
                          channel(f->greenMask, f->greenShift, f->greenWidth) << 8 |
                          channel(f->blueMask, f->blueShift, f->blueWidth));
        }
    return out;
}

// Boxes, lines and a graph built from memory onto the back screen.
void DrawTestPicture() {
    SetBackgroundColor(0, 0, 0, 0);
    ClearDrawTarget(nullptr);
    DrawBoxShape(10, 10, 200, 120, PackScreenColor(255, 0, 0), 1);
    DrawBoxShape(50, 40, 300, 220, PackScreenColor(0, 255, 0), 0);
    DrawLineShape(0, 0, 639, 479, PackScreenColor(255, 255, 255), 1);
    DrawLineShape(600, 20, 20, 460, PackScreenColor(0, 128, 255), 3);
    ApplyBlendMode(1, 128);
    DrawBoxShape(100, 100, 400, 300, PackScreenColor(0, 0, 255), 1);
    ApplyBlendMode(0, 0);
    // A 64 x 48 graph whose pixels are built in memory: a colour gradient.
    const int g = CreateTextureGraph(64, 48, 0);
    ASSERT_GE(g, 0);
    MEMIMG &img = GetGraphRecord(g, 0)->source->image;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t c = PackScreenColor(x * 4, y * 5, 255 - x * 4);
            std::memcpy(img.pixels + ptrdiff_t(y) * img.base->pitch + ptrdiff_t(x) * img.base->colorFormat->bytesPerPixel,
                        &c, img.base->colorFormat->bytesPerPixel);
        }
    ASSERT_EQ(BlitGraph(500, 300, g, 0), 0);
    ASSERT_EQ(BlitGraphStretched(560, 400, 440, 460, g, 0), 0);
    ReleaseHandle(g);
}

} // namespace

TEST(GfxWin, TheFlippedScreenIsWhatTheWindowShows) {
    LogCapture log;
    for (int bits : {32, 16}) {
        ASSERT_EQ(StartWindowGraphics(640, 480, bits), 0);
        DrawTestPicture();
        ASSERT_EQ(FlipScreen(), 0);
        const std::vector<uint32_t> window = ReadClient(640, 480), screen = ReadScreen(640, 480);
        int differing = 0;
        for (size_t i = 0; i < window.size(); ++i) {
            const uint32_t a = window[i], b = screen[i];
            // 16-bit channels may be widened with their low bits repeated: allow the difference.
            const int tolerance = bits == 16 ? 7 : 0;
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) {
                    ++differing;
                    break;
                }
        }
        EXPECT_EQ(differing, 0) << bits << "-bit screen";
        EXPECT_EQ(window[15 * 640 + 15], 0xFF0000u) << bits; // inside the red box
        EndWindowGraphics();
    }
}

TEST(GfxWin, AScaledWindowShowsTheScreenStretched) {
    LogCapture log;
    Win().scale = 2.0;
    ASSERT_EQ(StartWindowGraphics(320, 240, 32), 0);
    SetBackgroundColor(0, 0, 0, 0);
    ClearDrawTarget(nullptr);
    DrawBoxShape(10, 10, 20, 20, PackScreenColor(255, 255, 0), 1);
    ASSERT_EQ(FlipScreen(), 0);
    const std::vector<uint32_t> window = ReadClient(640, 480);
    EXPECT_EQ(window[25 * 640 + 25], 0xFFFF00u);
    EXPECT_EQ(window[39 * 640 + 39], 0xFFFF00u);
    EXPECT_EQ(window[41 * 640 + 41], 0u);
    EXPECT_EQ(window[19 * 640 + 19], 0u);
    EndWindowGraphics();
}

