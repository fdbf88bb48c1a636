// Masked drawing on the software renderer, Direct3D 11 and Direct3D 9 against one reference: a mask
// of cells holding 0 and the bytes that a 1- or 4-bit alpha would misread (0x01, 0x0F, 0x10, 0x7F,
// 0x80, 0xFF) is drawn through, and every pixel must be what the software renderer draws where the
// mask byte is 0 and stay black elsewhere. Then a screen-mode change: the engine's mask, rebuilt by
// its replay after the restart, still holds the drawing back.
#include "GfxSoftwareCompare.h"

#include "data/DataServices.h"
#include "scene/MaskScreen.h"

#include "ImageFileWriter.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGraphLoad.h"
#include "MdMask.h"
#include "MdMemImg.h"
#include "unit/LogCapture.h"

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace file_GfxMaskWinTest {

using namespace gfxwin;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// The renderers: software, then each back end chosen as the program chooses one.
struct Renderer {
    const char *name;
    int api;
    int selection; // GRAPHICS_SELECT_SOFTWARE: the software renderer's own start
};
const Renderer kRenderers[] = {
    {"software", GRAPHICS_API_SOFTWARE, GRAPHICS_SELECT_SOFTWARE},
    {"Direct3D 11", GRAPHICS_API_D3D11, GRAPHICS_SELECT_D3D11},
    {"Direct3D 9", GRAPHICS_API_D3D9, GRAPHICS_SELECT_D3D9_EX},
};

int Start(const Renderer &r) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return r.selection != GRAPHICS_SELECT_SOFTWARE ? StartBackendWindowGraphics(r.selection, kWidth, kHeight, 32)
                                                   : StartWindowGraphics(kWidth, kHeight, 32);
}

void End(const Renderer &r) {
    if (r.selection != GRAPHICS_SELECT_SOFTWARE) EndBackendWindowGraphics();
    else EndWindowGraphics();
    CoUninitialize();
}

// The mask byte of a pixel: cells of 10 x 10, a third of them 0.
uint8_t MaskByte(int x, int y) {
    static const uint8_t values[] = {0x00, 0x01, 0x0F, 0x00, 0x10, 0x7F, 0x00, 0x80, 0xFF};
    return values[size_t((x / 10 + (y / 10) * 4) % 9)];
}

// What is drawn through the mask, on the started renderer and in software.
void DrawScene(int graph) {
    ASSERT_EQ(DrawBoxShape(5, 5, 150, 100, 0xFF8040, 1), 0);
    ASSERT_EQ(BlitGraph(20, 30, graph, 0), 0);
    ASSERT_EQ(BlitGraphStretched(60, 40, 108, 72, graph, 0), 0);
}

void DrawSceneInSoftware(SoftwareScreen &soft) {
    DrawInSoftware(soft, 0, 255, [] { DrawFillBoxShape_MemImg(5, 5, 150, 100, 0xFF8040); });
    MemImgBlit(&soft.target, &soft.source, 20, 30, 0, nullptr);
    const MD_RECT stretched = {60, 40, 108, 72};
    MemImgBlitStretched(&soft.target, &soft.source, &stretched, 0, nullptr);
}

// The screen cleared black with mask drawing off (a clear goes into the mask screen while it is on).
void ClearScreenBlack() {
    const int on = IsMaskDrawingOn() ? 1 : 0;
    EnableMaskScreen(0);
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget(nullptr);
    EnableMaskScreen(on);
}

// A width x height PNG whose blue channel (the mask byte) is `open` left of splitX, `closed` right.
std::string MaskPng(int width, int height, int splitX, uint8_t open, uint8_t closed) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) raw.insert(raw.end(), {uint8_t(0), uint8_t(0), x < splitX ? open : closed});
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(uint32_t(width), uint32_t(height), 8, 2, raw, {1});
    return std::string(png.begin(), png.end());
}

} // namespace

TEST(GfxMaskWin, AMaskedPictureDrawsOnlyWhereTheMaskByteIsZeroOnEveryRenderer) {
    for (const Renderer &r : kRenderers) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        ASSERT_EQ(Start(r), 0);
        ASSERT_EQ(GetGraphicsApi(), r.api);
        ApplyDrawMode(0);
        const CodedImage coded(24, 16);
        const int graph = CreateGraphFromBaseImage(&coded.image, nullptr, 1, nullptr);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(BuildMaskScreen(), 0);
        const int mask = CreateMask(kWidth, kHeight);
        ASSERT_GE(mask, 0);
        MASK_HANDLE_DATA *m = reinterpret_cast<MASK_HANDLE_DATA *>(GetHandleRecord(mask));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) m->bytes[size_t(y) * size_t(m->pitch) + size_t(x)] = MaskByte(x, y);
        ASSERT_EQ(DrawMaskToMaskScreen(0, 0, mask, 2), 0);
        ClearScreenBlack();
        ASSERT_TRUE(IsMaskDrawingOn());
        DrawScene(graph);
        EnableMaskScreen(0);
        const std::vector<uint32_t> drawn = DrawTargetPixels(kWidth, kHeight);
        ASSERT_EQ(drawn.size(), size_t(kWidth * kHeight));

        SoftwareScreen soft(coded, kWidth, kHeight);
        DrawSceneInSoftware(soft);
        int differ = 0, open = 0, closed = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t expected = MaskByte(x, y) == 0 ? soft.Pixel(x, y) : 0;
                const uint32_t hw = drawn[size_t(y) * kWidth + size_t(x)];
                (expected ? open : closed) += 1;
                if (hw != expected && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " (mask 0x" << std::hex << int(MaskByte(x, y))
                                  << "): " << hw << " drawn, " << expected << " expected";
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(open, 1000);
        EXPECT_GT(closed, 1000);
        ReleaseAllMasks();
        TearDownMaskScreen();
        ReleaseHandle(graph);
        End(r);
    }
}

// The engine fills its mask and draws a mask image into it; a screen-mode change restarts the device,
// the engine's replay rebuilds the mask, and drawing is held back where it was before.
TEST(GfxMaskWin, AScreenModeChangeKeepsTheMask) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zvmask-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "Mask");
    {
        std::ofstream f(folder / "Mask" / "half.png", std::ios::binary);
        f << MaskPng(kWidth, kHeight, 80, 0, 0xFF);
    }
    const std::string kept = GetGameFolderText();
    SetGameFolderText(folder.string() + "\\");
    for (const Renderer &r : kRenderers) {
        SCOPED_TRACE(r.name);
        LogCapture log;
        ASSERT_EQ(Start(r), 0);
        GetMaskScreenState() = MaskScreenState();
        FillMaskScreen(0);
        DrawMaskImage(0, 0, 1, 0, "Mask/half.png");
        ASSERT_EQ(ApplyScreenMode(kWidth + 40, kHeight + 30, 32, 0, -1, 1), 0);
        ASSERT_EQ(GetGraphicsApi(), r.api);
        ReplayMaskOperations();
        SetMaskScreenUse(1);
        ClearScreenBlack();
        ASSERT_EQ(DrawBoxShape(0, 0, kWidth + 40, kHeight + 30, 0xFFFFFF, 1), 0);
        EnableMaskScreen(0);
        const std::vector<uint32_t> drawn = DrawTargetPixels(kWidth + 40, kHeight + 30);
        ASSERT_EQ(drawn.size(), size_t((kWidth + 40) * (kHeight + 30)));
        struct Probe {
            int x, y;
            uint32_t rgb;
        };
        // Left of the split and past the mask image: open; right of it inside the image: closed.
        for (const Probe &p : {Probe{0, 0, 0xFFFFFF}, Probe{79, 119, 0xFFFFFF}, Probe{80, 0, 0}, Probe{159, 119, 0},
                               Probe{170, 10, 0xFFFFFF}, Probe{100, 140, 0xFFFFFF}}) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            EXPECT_EQ(drawn[size_t(p.y) * size_t(kWidth + 40) + size_t(p.x)], p.rgb);
        }
        ClearMaskScreen();
        TearDownMaskScreen();
        GetMaskScreenState() = MaskScreenState();
        End(r);
    }
    SetGameFolderText(kept);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace file_GfxMaskWinTest
