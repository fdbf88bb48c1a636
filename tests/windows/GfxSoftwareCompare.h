// What the software renderer draws for the calls a hardware back end is tested with: a coded graph
// whose pixels name their place, the software renderer's image of the screen, and the shapes drawn
// on the started back end and in software, compared pixel by pixel.
#pragma once

#include "GfxWinTestUtil.h"

#include "MdGfxState.h"
#include "MdMemImg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gfxwin {

// A graph whose every pixel names its place: red 8x + 4, green 8y + 4, blue 0x40.
struct CodedImage {
    std::vector<uint32_t> pixels;
    BASEIMAGE image = {};
    CodedImage(int w, int h) : pixels(size_t(w) * size_t(h)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * size_t(w) + size_t(x)] = 0xFF000040u | uint32_t(8 * x + 4) << 16 | uint32_t(8 * y + 4) << 8;
        InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        image.width = w;
        image.height = h;
        image.pitch = w * 4;
        image.pixels = pixels.data();
    }
};

// What the software renderer draws for the same call into a black image of the target's size.
struct SoftwareScreen {
    MEMIMG target = {}, source = {};
    int width, height;
    SoftwareScreen(const CodedImage &coded, int w, int h) : width(w), height(h) {
        MemImgInitTables();
        MemImgSetUp(&target, w, h, -1, 0, 1, 0, 0, 0, nullptr);
        MemImgFillRect(&target, nullptr, 0);
        MemImgSetUp(&source, coded.image.width, coded.image.height, -1, 0, 1, 0, 0, 0, nullptr);
        MemImgCopyFromBaseImage(&coded.image, nullptr, &source, 0, 0, coded.image.width, coded.image.height, 0, 0, 0);
        const MD_RECT clip = {0, 0, w, h};
        MemImgSetClipRect(&clip);
        MemImgSetBlendMode(0, 255);
        MemImgSetBright(0xFFFFFF);
    }
    ~SoftwareScreen() {
        MemImgRelease(&source);
        MemImgRelease(&target);
    }
    SoftwareScreen(const SoftwareScreen &) = delete;
    SoftwareScreen &operator=(const SoftwareScreen &) = delete;
    uint32_t Pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, target.pixels + size_t(y) * size_t(target.base->pitch) + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

// Runs a software shape call into the image as the software renderer's draw target, with the blend
// mode the hardware draw uses.
template <class Fn> void DrawInSoftware(SoftwareScreen &soft, int blendMode, int blendParam, Fn draw) {
    MEMIMG *kept = g_GraphicsState.softwareTarget;
    g_GraphicsState.softwareTarget = &soft.target;
    MemImgSetBlendMode(blendMode, blendParam);
    draw();
    MemImgSetBlendMode(0, 255);
    g_GraphicsState.softwareTarget = kept;
}

// A shape drawn through the front end and the same shape drawn by the software renderer.
struct ShapeCase {
    const char *name;
    int blendMode, blendParam;
    int (*hardware)(uint32_t color);
    int (*software)(uint32_t color);
    // A channel may differ by this much: a device rounds a blend where the software renderer
    // truncates (128 of 255 over black gives 0x80 and 0x7F).
    int channelSlack;
};

// Every shape of a 160 x 120 screen, opaque and translucent. Translucent: a row blended twice would
// show a brighter pixel than the software's.
inline const std::vector<ShapeCase> &ShapeCases() {
    static const std::vector<ShapeCase> cases = {
        {"filled box", 0, 255, [](uint32_t c) { return DrawBoxShape(10, 12, 70, 50, c, 1); },
         [](uint32_t c) { return DrawFillBoxShape_MemImg(10, 12, 70, 50, c); }, 0},
        {"filled box given backwards", 0, 255, [](uint32_t c) { return DrawBoxShape(70, 50, 10, 12, c, 1); },
         [](uint32_t c) { return DrawFillBoxShape_MemImg(10, 12, 70, 50, c); }, 0},
        {"filled box half off the screen", 0, 255, [](uint32_t c) { return DrawBoxShape(130, 100, 200, 150, c, 1); },
         [](uint32_t c) { return DrawFillBoxShape_MemImg(130, 100, 200, 150, c); }, 0},
        {"box outline", 0, 255, [](uint32_t c) { return DrawBoxShape(10, 12, 70, 50, c, 0); },
         [](uint32_t c) { return DrawBoxOutlineShape_MemImg(10, 12, 70, 50, c); }, 0},
        {"line to the right", 0, 255, [](uint32_t c) { return DrawLineShape(5, 30, 150, 30, c, 1); },
         [](uint32_t c) { return DrawLineShape_MemImg(5, 30, 150, 30, c); }, 0},
        {"line to the left", 0, 255, [](uint32_t c) { return DrawLineShape(150, 30, 5, 30, c, 1); },
         [](uint32_t c) { return DrawLineShape_MemImg(150, 30, 5, 30, c); }, 0},
        {"line down", 0, 255, [](uint32_t c) { return DrawLineShape(40, 5, 40, 110, c, 1); },
         [](uint32_t c) { return DrawLineShape_MemImg(40, 5, 40, 110, c); }, 0},
        {"steep line", 0, 255, [](uint32_t c) { return DrawLineShape(20, 10, 60, 110, c, 1); },
         [](uint32_t c) { return DrawLineShape_MemImg(20, 10, 60, 110, c); }, 0},
        {"filled triangle", 0, 255, [](uint32_t c) { return DrawTriangleShape(20, 10, 140, 40, 50, 110, c, 1); },
         [](uint32_t c) { return DrawTriangleShape_MemImg(20, 10, 140, 40, 50, 110, c, 1); }, 0},
        {"filled circle", 0, 255, [](uint32_t c) { return DrawCircleShape(80, 60, 40, c, 1, 1); },
         [](uint32_t c) { return DrawCircleShape_MemImg(80, 60, 40, c, 1, 0, 0); }, 0},
        {"circle of radius 2", 0, 255, [](uint32_t c) { return DrawCircleShape(80, 60, 2, c, 1, 1); },
         [](uint32_t c) { return DrawCircleShape_MemImg(80, 60, 2, c, 1, 0, 0); }, 0},
        {"circle half off the screen", 0, 255, [](uint32_t c) { return DrawCircleShape(150, 60, 30, c, 1, 1); },
         [](uint32_t c) { return DrawCircleShape_MemImg(150, 60, 30, c, 1, 0, 0); }, 0},
        {"circle outline", 0, 255, [](uint32_t c) { return DrawCircleShape(80, 60, 40, c, 0, 1); },
         [](uint32_t c) { return DrawCircleShape_MemImg(80, 60, 40, c, 0, 0, 0); }, 0},
        {"filled oval", 0, 255, [](uint32_t c) { return DrawOvalShape(80, 60, 60, 25, c, 1, 1); },
         [](uint32_t c) { return DrawOvalShape_MemImg(80, 60, 60, 25, c, 1, 0, 0); }, 0},
        {"oval outline", 0, 255, [](uint32_t c) { return DrawOvalShape(80, 60, 60, 25, c, 0, 1); },
         [](uint32_t c) { return DrawOvalShape_MemImg(80, 60, 60, 25, c, 0, 0, 0); }, 0},
        {"ring 5 pixels thick", 0, 255, [](uint32_t c) { return DrawCircleShape(80, 60, 40, c, 0, 5); },
         [](uint32_t c) { return DrawThickCircle_MemImg(80, 60, 40, c, 5); }, 0},
        {"translucent filled circle", 1, 128, [](uint32_t c) { return DrawCircleShape(80, 60, 40, c, 1, 1); },
         [](uint32_t c) { return DrawCircleShape_MemImg(80, 60, 40, c, 1, 0, 0); }, 1},
        {"translucent filled oval", 1, 128, [](uint32_t c) { return DrawOvalShape(80, 60, 60, 25, c, 1, 1); },
         [](uint32_t c) { return DrawOvalShape_MemImg(80, 60, 60, 25, c, 1, 0, 0); }, 1},
        {"translucent filled box", 1, 128, [](uint32_t c) { return DrawBoxShape(10, 12, 70, 50, c, 1); },
         [](uint32_t c) { return DrawFillBoxShape_MemImg(10, 12, 70, 50, c); }, 1},
    };
    return cases;
}

// Pixels of one case (by its name) that may differ from the software renderer's: where the
// device's rasterisation rule and the software renderer's span ends part. Every case not named
// must match exactly.
struct ShapeAllowance {
    const char *name;
    int pixels;
};

// On a started back end whose screen is 160 x 120: each shape drawn in orange on the screen cleared
// black, read back and compared with the software renderer's. Prints the count of differing
// pixels of each case.
inline void ExpectShapesCoverTheSoftwareRenderersPixels(std::initializer_list<ShapeAllowance> allowances) {
    constexpr int kWidth = 160, kHeight = 120;
    const CodedImage unused(1, 1);
    const uint32_t orange = 0xFF8040;
    for (const ShapeAllowance &a : allowances) {
        bool known = false;
        for (const ShapeCase &c : ShapeCases()) known = known || std::string(a.name) == c.name;
        EXPECT_TRUE(known) << "no shape case is named \"" << a.name << "\"";
    }
    for (const ShapeCase &c : ShapeCases()) {
        SCOPED_TRACE(c.name);
        int tolerance = 0;
        for (const ShapeAllowance &a : allowances)
            if (std::string(a.name) == c.name) tolerance = a.pixels;
        SetBackgroundColor(0, 0, 0, 255);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        SoftwareScreen soft(unused, kWidth, kHeight);
        ApplyBlendMode(c.blendMode, c.blendParam);
        ASSERT_EQ(c.hardware(orange), 0);
        ApplyBlendMode(0, 255);
        DrawInSoftware(soft, c.blendMode, c.blendParam, [&] { c.software(orange); });
        const std::vector<uint32_t> drawn = DrawTargetPixels(kWidth, kHeight);
        ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight));
        int differ = 0, painted = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t hw = drawn[size_t(y) * kWidth + size_t(x)], sw = soft.Pixel(x, y);
                painted += sw != 0 ? 1 : 0;
                if (!Near(hw, sw, c.channelSlack) && differ++ < 3 && tolerance == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << hw << " drawn, " << sw
                                  << " in software";
            }
        std::printf("%-32s %d pixels differ from the software renderer's\n", c.name, differ);
        EXPECT_GT(painted, 0);
        EXPECT_LE(differ, tolerance);
    }
}

} // namespace gfxwin
