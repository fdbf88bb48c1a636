// What the software renderer draws for the calls a hardware back end is tested with: a coded graph
// whose pixels name their place, the software renderer's image of the screen, and the shapes drawn
// on the started back end and in software, compared pixel by pixel.
#pragma once

#include "GfxWinTestUtil.h"

#include "MdGfxState.h"
#include "MdGraphLoad.h"
#include "MdMemImg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// ---- Blends against the software renderer -----------------------------------------------------

// A 32-bit image of size w x h whose pixel (x, y) is pixel(x, y) (ARGB); with alpha its alpha byte is
// the image's alpha channel.
struct PatternImage {
    std::vector<uint32_t> pixels;
    BASEIMAGE image = {};
    template <class Fn> PatternImage(int w, int h, bool alpha, Fn pixel) : pixels(size_t(w) * size_t(h)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = pixel(x, y);
        InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0);
        image.width = w;
        image.height = h;
        image.pitch = w * 4;
        image.pixels = pixels.data();
    }
};

// One draw over the background: the blend mode, its parameter and the bright colour, and the
// picture or, with a box colour, a filled box of that colour.
struct BlendCase {
    int mode, param;
    uint32_t bright; // RGB
    uint32_t box = 0;
};

// What a blend case measured against the software renderer: pixels that differ at all, the
// largest difference of red, green and blue, and the first differing pixel.
struct BlendMeasure {
    int differ = 0, beyondOne = 0, largest[3] = {0, 0, 0};
    std::string first;
};

// Draws a 160 x 120 background of many channel values opaque on the started back end's screen, a
// picture over it (opaque, translucent and clear texels of many colours) in the case's mode,
// parameter and bright colour, and the same two draws in the software renderer, and measures the
// read-back screen against the software renderer's.
inline BlendMeasure MeasureBlendAgainstTheSoftwareRenderer(const BlendCase &c) {
    constexpr int kWidth = 160, kHeight = 120;
    const PatternImage background(kWidth, kHeight, false, [](int x, int y) {
        return 0xFF000000u | uint32_t((x * 37 + y * 11) & 255) << 16 | uint32_t((x * 13 + y * 29 + 7) & 255) << 8 |
               uint32_t((x * 5 + y * 53 + 100) & 255);
    });
    static const uint32_t kAlphas[] = {255, 255, 255, 128, 64, 192, 32, 1, 254, 0, 200};
    const PatternImage picture(kWidth, kHeight, true, [](int x, int y) {
        return kAlphas[size_t(x * 7 + y * 3) % (sizeof kAlphas / sizeof kAlphas[0])] << 24 |
               uint32_t((x * 23 + y * 41 + 3) & 255) << 16 | uint32_t((x * 59 + y * 17 + 200) & 255) << 8 |
               uint32_t((x * 11 + y * 7 + 50) & 255);
    });
    BlendMeasure m;
    const int back = CreateGraphFromBaseImage(&background.image, nullptr, 1, nullptr);
    const int front = CreateGraphFromBaseImage(&picture.image, nullptr, 1, nullptr);
    if (back <= 0 || front <= 0) {
        m.first = "no graph";
        m.differ = -1;
        return m;
    }
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget(nullptr);
    BlitGraph(0, 0, back, 0);
    ApplyBlendMode(c.mode, c.param);
    ApplyDrawBright(int(c.bright >> 16) & 255, int(c.bright >> 8) & 255, int(c.bright) & 255);
    if (c.box) DrawBoxShape(10, 10, 150, 110, c.box, 1);
    else BlitGraph(0, 0, front, 1);
    ApplyBlendMode(0, 255);
    ApplyDrawBright(255, 255, 255);
    const std::vector<uint32_t> drawn = DrawTargetPixels(kWidth, kHeight);
    ReleaseHandle(front);
    ReleaseHandle(back);

    MEMIMG target = {}, under = {}, over = {};
    MemImgInitTables();
    MemImgSetUp(&target, kWidth, kHeight, -1, 0, 1, 0, 0, 0, nullptr);
    MemImgSetUp(&under, kWidth, kHeight, -1, 0, 1, 0, 0, 0, nullptr);
    MemImgSetUp(&over, kWidth, kHeight, -1, 0, 1, 0, 1, 0, nullptr);
    MemImgCopyFromBaseImage(&background.image, nullptr, &under, 0, 0, kWidth, kHeight, 0, 0, 0);
    MemImgCopyFromBaseImage(&picture.image, nullptr, &over, 0, 0, kWidth, kHeight, 0, 0, 0);
    const MD_RECT clip = {0, 0, kWidth, kHeight};
    MemImgSetClipRect(&clip);
    MemImgSetBlendMode(0, 255);
    MemImgSetBright(0xFFFFFF);
    MemImgBlit(&target, &under, 0, 0, 0, nullptr);
    MemImgSetBlendMode(c.mode, c.param);
    MemImgSetBright(c.bright);
    if (c.box) {
        MEMIMG *kept = g_GraphicsState.softwareTarget;
        g_GraphicsState.softwareTarget = &target;
        DrawFillBoxShape_MemImg(10, 10, 150, 110, c.box);
        g_GraphicsState.softwareTarget = kept;
    } else {
        MemImgBlit(&target, &over, 0, 0, 1, nullptr);
    }
    MemImgSetBlendMode(0, 255);
    MemImgSetBright(0xFFFFFF);
    if (drawn.size() != size_t(kWidth * kHeight)) {
        m.first = "no read-back";
        m.differ = -1;
    } else {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t sw;
                std::memcpy(&sw, target.pixels + size_t(y) * size_t(target.base->pitch) + size_t(x) * 4, 4);
                sw &= 0xFFFFFF;
                const uint32_t hw = drawn[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF;
                if (hw == sw) continue;
                if (!Near(hw, sw, 1)) ++m.beyondOne;
                for (int ch = 0; ch < 3; ++ch) {
                    const int d = int((hw >> (16 - 8 * ch)) & 255) - int((sw >> (16 - 8 * ch)) & 255);
                    m.largest[ch] = std::max(m.largest[ch], d < 0 ? -d : d);
                }
                if (m.differ++ == 0) {
                    char line[128];
                    std::snprintf(line, sizeof line, "pixel %d,%d: %06X drawn, %06X in software", x, y, unsigned(hw),
                                  unsigned(sw));
                    m.first = line;
                }
            }
    }
    MemImgRelease(&over);
    MemImgRelease(&under);
    MemImgRelease(&target);
    return m;
}

// How far a mode's pixels may lie from the software renderer's, by the cause.
struct BlendAllowance {
    int redGreen, blue; // the largest difference
    int beyondOne;      // pixels differing by more than 1, in thousandths of the screen
};
inline BlendAllowance AllowanceOf(int mode) {
    // Adding and subtracting (modes 2 and 3) put the software renderer's whole term on the
    // destination, so blue is exact; its packed arithmetic keeps the lowest bit of red and green
    // as the guard of the channel below (MdMemImgPixel.h), which no device blend knows: a sum's
    // bit comes out as the OR of both (1 apart), a difference's as the lower channel's no-borrow
    // flag with the subtrahend's bit dropped (up to 2 apart, on about a third of the pixels).
    if (mode == 2) return {1, 0, 0};
    if (mode == 3) return {2, 0, 400};
    // Mode 11: the device multiplies the destination by one factor where the software renderer
    // truncates the product and the mix apart; no factor meets both truncations for every
    // destination value (2 apart on under 1.5 % of the pixels).
    if (mode == 11) return {2, 2, 15};
    // Mixing (mode 1): the program writes the source's part truncated and the weight as the alpha;
    // the device rounds the destination's part where the software renderer floors the sum (1 apart,
    // never more).
    if (mode == 1) return {1, 1, 0};
    return {0, 0, 0};
}

// Every case of the table drawn on the started back end (a 160 x 120 screen), each measured,
// printed and held to its mode's allowance.
inline void ExpectBlendsFollowTheSoftwareRenderer(const std::vector<BlendCase> &cases) {
    for (const BlendCase &c : cases) {
        const BlendMeasure m = MeasureBlendAgainstTheSoftwareRenderer(c);
        const BlendAllowance a = AllowanceOf(c.mode);
        std::printf("%s mode %d at %d, bright %06X: %d pixels differ, %d by more than 1 (largest %d, %d, %d)\n",
                    c.box ? "box" : "picture", c.mode, c.param, unsigned(c.bright), m.differ, m.beyondOne,
                    m.largest[0], m.largest[1], m.largest[2]);
        const std::string what = std::string(c.box ? "box" : "picture") + " mode " + std::to_string(c.mode) + " at " +
                                 std::to_string(c.param) + ", bright " + std::to_string(c.bright) + ": " + m.first;
        EXPECT_GE(m.differ, 0) << what;
        EXPECT_LE(m.largest[0], a.redGreen) << what;
        EXPECT_LE(m.largest[1], a.redGreen) << what;
        EXPECT_LE(m.largest[2], a.blue) << what;
        EXPECT_LE(m.beyondOne * 1000, a.beyondOne * 160 * 120) << what;
    }
}

// Mixing (mode 1), adding (mode 2), subtracting (mode 3) and multiplying (mode 11) pictures at
// parameters and bright colours the conformance game's pictures take, and the parameters' ends.
inline std::vector<BlendCase> PictureBlendCases() {
    std::vector<BlendCase> cases;
    for (int mode : {1, 2, 3, 11})
        for (int param : {1, 64, 128, 200, 255})
            for (uint32_t bright : {0xFFFFFFu, 0x66FFFFu, 0xFFB24Cu, 0x99C7FFu})
                cases.push_back({mode, param, bright});
    return cases;
}

// Filled boxes under a bright colour below white (the software renderer takes each channel of the
// box colour times the bright channel / 256), opaque, mixed (a flash's box) and added.
inline std::vector<BlendCase> BrightBoxCases() {
    std::vector<BlendCase> cases;
    for (uint32_t bright : {0xFF4D4Du, 0x3399FFu, 0xFEFEFEu, 0xFFFFFFu})
        for (uint32_t colour : {0xFFFFFFu, 0x80C020u}) {
            cases.push_back({1, 255, bright, colour});
            cases.push_back({1, 244, bright, colour});
            cases.push_back({2, 200, bright, colour});
        }
    return cases;
}

// ---- Blits whose colour arithmetic the back ends hold to the software renderer's --------------------

// A 256 x 64 graph of every channel value along its rows: red x, green 255 - x, blue a pattern of
// both axes; its alpha (when it has one) walks every value across each row, another start per row.
struct ChannelRampImage {
    std::vector<uint32_t> pixels;
    BASEIMAGE image = {};
    ChannelRampImage(bool withAlpha, bool background) : pixels(256 * 64) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x) {
                const uint32_t r = background ? uint32_t(4 * y + 1) : uint32_t(x);
                const uint32_t g = background ? uint32_t(254 - 4 * y) : uint32_t(255 - x);
                const uint32_t b = uint32_t(x * 5 + y * 11) & 255;
                const uint32_t a = withAlpha ? uint32_t(x + y * 37) & 255 : 255;
                pixels[size_t(y) * 256 + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
            }
        InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, withAlpha ? 0xFF000000u : 0);
        image.width = 256;
        image.height = 64;
        image.pitch = 256 * 4;
        image.pixels = pixels.data();
    }
};

// One blit of the ramp over the background ramp in a blend mode and bright colour.
struct BlitArithmeticCase {
    const char *name;
    int blendMode, blendParam;
    uint32_t bright; // 0xRRGGBB
    bool alphaSource;
    // The largest channel difference left: 0 where the pixel shader forms the software renderer's
    // value. A translucent pixel takes 1: the software renderer takes floor((s w + d (W - w)) / W)
    // (w / W the parameter / 256, or texel alpha x parameter / 65536); the program writes the
    // source's part truncated and the weight as the alpha, and the device's blend adds the
    // destination's part rounded to nearest, a sum no single blend can floor.
    int largest;
};

// The blits whose arithmetic the screen's tone, the fade and text lean on: a bright colour on an
// opaque graph (the tone's multiply), an opaque graph in blend mode 1 (the fade, translucent
// pictures), and a graph with alpha in a colour (glyph edges). Measured on llvmpipe.
inline const std::initializer_list<BlitArithmeticCase> kBlitArithmeticCases = {
    {"bright 153, 229, 255 (tone 60, 90 %)", 0, 255, 0x99E5FF, false, 0},
    {"bright 64, 128, 192", 0, 255, 0x4080C0, false, 0},
    {"mode 1 at 128 (the fade halfway)", 1, 128, 0xFFFFFF, false, 1},
    {"mode 1 at 64", 1, 64, 0xFFFFFF, false, 1},
    {"mode 1 at 127", 1, 127, 0xFFFFFF, false, 1},
    {"mode 1 at 200", 1, 200, 0xFFFFFF, false, 1},
    {"mode 1 at 244", 1, 244, 0xFFFFFF, false, 1},
    {"mode 1 at 128, bright 153, 229, 255", 1, 128, 0x99E5FF, false, 1},
    {"alpha in mode 1 at 255", 1, 255, 0xFFFFFF, true, 1},
    {"alpha in mode 1 at 255 coloured 255, 153, 153", 1, 255, 0xFF9999, true, 1},
    {"alpha in mode 0", 0, 255, 0xFFFFFF, true, 1},
    {"alpha in mode 1 at 200", 1, 200, 0xFFFFFF, true, 1},
};

// On a started back end whose screen is at least 256 x 64: each case's blit through the front end
// and the software renderer's MemImgBlit of the same images, every pixel compared (exactly where
// the case leaves no difference). Prints each case's count of differing pixels and largest channel
// difference.
inline void ExpectBlitsKeepTheSoftwareArithmetic(std::initializer_list<BlitArithmeticCase> cases) {
    const ChannelRampImage backImage(false, true);
    const int back = CreateGraphFromBaseImage(&backImage.image, nullptr, 1, nullptr);
    ASSERT_GT(back, 0);
    for (const BlitArithmeticCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelRampImage rampImage(c.alphaSource, false);
        const int ramp = CreateGraphFromBaseImage(&rampImage.image, nullptr, 1, nullptr);
        ASSERT_GT(ramp, 0);
        SetBackgroundColor(0, 0, 0, 255);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        ASSERT_EQ(BlitGraph(0, 0, back, 0), 0);
        ApplyBlendMode(c.blendMode, c.blendParam);
        ApplyDrawBright(int(c.bright >> 16), int((c.bright >> 8) & 255), int(c.bright & 255));
        ASSERT_EQ(BlitGraph(0, 0, ramp, 1), 0);
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        const std::vector<uint32_t> drawn = DrawTargetPixels(256, 64);
        ASSERT_EQ(drawn.size(), size_t(256 * 64));

        SoftwareScreen soft(CodedImage(1, 1), 256, 64);
        MEMIMG backSoft = {}, rampSoft = {};
        MemImgSetUp(&backSoft, 256, 64, -1, 0, 1, 0, 0, 0, nullptr);
        MemImgCopyFromBaseImage(&backImage.image, nullptr, &backSoft, 0, 0, 256, 64, 0, 0, 0);
        MemImgSetUp(&rampSoft, 256, 64, -1, 0, 1, 0, c.alphaSource ? 1 : 0, 0, nullptr);
        MemImgCopyFromBaseImage(&rampImage.image, nullptr, &rampSoft, 0, 0, 256, 64, 0, 0, 0);
        MemImgBlit(&soft.target, &backSoft, 0, 0, 0, nullptr);
        MemImgSetBlendMode(c.blendMode, c.blendParam);
        MemImgSetBright(c.bright);
        MemImgBlit(&soft.target, &rampSoft, 0, 0, 1, nullptr);
        MemImgSetBlendMode(0, 255);
        MemImgSetBright(0xFFFFFF);

        int differ = 0, largest = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x) {
                const uint32_t hw = drawn[size_t(y) * 256 + size_t(x)], sw = soft.Pixel(x, y);
                if (hw == sw) continue;
                for (int shift = 0; shift < 24; shift += 8)
                    largest = std::max(largest, std::abs(int((hw >> shift) & 255) - int((sw >> shift) & 255)));
                if (differ++ < 3 && c.largest == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << hw << " drawn, " << sw
                                  << " in software";
            }
        std::printf("%-40s %5d pixels differ, by at most %d\n", c.name, differ, largest);
        EXPECT_LE(largest, c.largest);
        if (c.largest == 0) { EXPECT_EQ(differ, 0); }
        MemImgRelease(&rampSoft);
        MemImgRelease(&backSoft);
        ReleaseHandle(ramp);
    }
    ReleaseHandle(back);
}

} // namespace gfxwin
