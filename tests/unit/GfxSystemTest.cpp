// The graphics system: configuration before start-up, the choice of the rendering path, start/end
// cycles without leftovers, screen-mode changes with their fall-backs, displays and the full-screen
// display modes, and the back-end dispatch.
#include "MdFilterGraphWinApi.h"
#include "MdImageLoad.h"
#include "unit/GfxTestUtil.h"

#include <tuple>

using namespace gfxtest;

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

class GfxSystem : public GfxTest {};

// A display list of one display with the given modes, as the enumeration would leave it.
void InjectDisplay(int width, int height, int bits, int rate, std::vector<SCREEN_MODE_ENTRY> modes) {
    FreeDisplayList();
    G.displays = static_cast<DISPLAY_RECORD *>(AllocLibMemoryZeroed(sizeof(DISPLAY_RECORD), __FILE__, __LINE__));
    G.displayCount = 1;
    G.primaryDisplay = 0;
    DISPLAY_RECORD &d = G.displays[0];
    d.primary = 1;
    d.width = d.desktopWidth = width;
    d.height = d.desktopHeight = height;
    d.colorBits = bits;
    d.refreshRate = rate;
    d.monitorRect = MD_RECT{0, 0, width, height};
    d.modeCount = int(modes.size());
    d.modes = static_cast<SCREEN_MODE_ENTRY *>(AllocLibMemory(sizeof(SCREEN_MODE_ENTRY) * (modes.size() + 1), __FILE__, __LINE__));
    for (size_t i = 0; i < modes.size(); ++i) d.modes[i] = modes[i];
}

} // namespace

// ---- Configuration ---------------------------------------------------------------------------------

TEST_F(GfxSystem, SetScreenModeBeforeStartUp) {
    struct Row {
        int w, h, bits, rate, result, storedBits;
    };
    const Row rows[] = {
        {640, 480, 0, 60, 0, 16},  // depth 0 means 16
        {800, 600, 32, 0, 0, 32},  //
        {0, 480, 16, 0, -1, -1},   // no width
        {640, -1, 16, 0, -1, -1},  //
        {640, 480, 24, 0, -1, -1}, // 24-bit screens are refused
        {640, 480, 8, 0, 0, 8},
    };
    for (const Row &r : rows) {
        G.colorBits = -1;
        EXPECT_EQ(SetScreenMode(r.w, r.h, r.bits, r.rate), r.result) << r.w << "x" << r.h << "x" << r.bits;
        if (r.result == 0) {
            int w, h, bits;
            GetMainScreenFormat(&w, &h, &bits);
            EXPECT_EQ(w, r.w);
            EXPECT_EQ(h, r.h);
            EXPECT_EQ(bits, r.storedBits);
            EXPECT_EQ(MemImgScreenFormat, r.storedBits == 32 ? 1 : 0);
        }
    }
}

TEST_F(GfxSystem, DoubledModeForcesThe320x240Screen) {
    EXPECT_EQ(SetDoubled320x240(1), 0);
    EXPECT_EQ(G.scalingFilter, 1);
    EXPECT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    int w, h;
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(GfxSystem, ScreenSizeDefaultsBeforeAnySetting) {
    int w = -1, h = -1, bits = -1;
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    GetMainScreenFormat(&w, &h, &bits);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(GetScreenColorBits(), 16);
    int gw = 0, gh = 0;
    EXPECT_EQ(GetGraphDimensions(SCREEN_BACK, &gw, &gh), 0);
    EXPECT_EQ(gw, 640);
    EXPECT_EQ(gh, 480);
}

TEST_F(GfxSystem, ApiSelectionAndItsRefusalAfterStart) {
    EXPECT_EQ(SelectGraphicsApi(4), -1);
    EXPECT_EQ(SelectGraphicsApi(-1), -1);
    EXPECT_EQ(SelectGraphicsApi(1), 0);
    EXPECT_EQ(G.softwareOnlyRequested, 0);
    EXPECT_EQ(g_Direct3D11Forbidden, 1);
    EXPECT_EQ(GetDirect3D9TryExtended(), 0);
    EXPECT_EQ(SelectGraphicsApi(2), 0);
    EXPECT_EQ(GetDirect3D9TryExtended(), 1);
    EXPECT_EQ(SelectGraphicsApi(3), 0);
    EXPECT_EQ(g_Direct3D11Forbidden, 0);
    EXPECT_EQ(IsHardwareRenderingUsed(), 1);
    EXPECT_EQ(SelectGraphicsApi(0), 0);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);

    Start();
    EXPECT_EQ(SelectGraphicsApi(1), -1);
    EXPECT_EQ(SetHardwareRenderingWanted(1), -1);
    EXPECT_EQ(SetDirect3D11Allowed(1), -1);
    EXPECT_EQ(SetDoubled320x240(1), -1);
    EXPECT_EQ(SetWaitVSync(1), -1);
    EXPECT_EQ(GetWaitVSync(), 0);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);
    EXPECT_EQ(G.softwareOnlyRequested, 1);
}

// ---- Choice of the rendering path ------------------------------------------------------------------

TEST_F(GfxSystem, TheStartTriesDirect3D11ThenDirect3D9ThenSoftware) {
    struct Row {
        bool install11, ok11, install9, ok9, forbid11, softwareOnly;
        int api, tried11, tried9;
    };
    const Row rows[] = {
        {false, false, false, false, false, false, 0, 0, 0}, // no back ends: software
        {true, true, true, true, false, false, 2, 1, 0},     // Direct3D 11 first
        {true, false, true, true, false, false, 1, 1, 1},    // Direct3D 11 fails, Direct3D 9 runs
        {true, false, true, false, false, false, 0, 1, 1},   // both fail: software
        {true, true, true, true, true, false, 1, 0, 1},      // Direct3D 11 forbidden
        {false, false, false, false, true, false, 0, 0, 0},  // forbidden and no Direct3D 9: software
        {true, true, true, true, false, true, 0, 0, 0},      // software requested
    };
    for (const Row &r : rows) {
        ResetConfiguration();
        if (r.install11) FakeBackend<2>::Install();
        if (r.install9) FakeBackend<1>::Install();
        Rec(2).startResult = r.ok11 ? 0 : -1;
        Rec(1).startResult = r.ok9 ? 0 : -1;
        g_Direct3D11Forbidden = r.forbid11;
        G.softwareOnlyRequested = r.softwareOnly;
        Rec(1).caps.renderTargetSlots = Rec(2).caps.renderTargetSlots = 1;
        ASSERT_EQ(StartGraphics(), 0);
        EXPECT_EQ(GetGraphicsApi(), r.api);
        EXPECT_EQ(IsHardwareRenderingUsed(), r.api != 0 ? 1 : 0);
        EXPECT_EQ(Rec(2).Count("StartDevice"), r.tried11);
        EXPECT_EQ(Rec(1).Count("StartDevice"), r.tried9);
        EXPECT_EQ(MemImgIsValid(&G.screenImage), r.api == 0 ? 1 : 0);
        if (r.api) {
            EXPECT_EQ(Rec(r.api).Count("Flip"), 6); // the six start-up presentations
        }
        EndGraphics();
        if (r.api) {
            EXPECT_EQ(Rec(r.api).Count("TerminateDevice"), 1);
        }
    }
}

// The API word names the software renderer again when software is requested after a device ran:
// left at the device's, the dispatchers would send the software renderer's operations to that back
// end.
TEST_F(GfxSystem, ASoftwareStartAfterADeviceRanDispatchesToSoftware) {
    ResetConfiguration();
    FakeBackend<2>::Install();
    Rec(2).startResult = 0;
    Rec(2).caps.renderTargetSlots = 1;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GetGraphicsApi(), 2);
    EndGraphics();
    G.softwareOnlyRequested = 1;
    ASSERT_EQ(StartGraphics(), 0);
    EXPECT_EQ(GetGraphicsApi(), 0);
    EXPECT_EQ(IsHardwareRenderingUsed(), 0);
    EXPECT_EQ(MemImgIsValid(&G.screenImage), 1);
    EXPECT_EQ(Rec(2).Count("StartDevice"), 1);
    EndGraphics();
}

TEST_F(GfxSystem, StartEndCyclesLeaveNoHandleOrMemory) {
    Start(); // first cycle: lasting first-use allocations of other parts settle
    EndGraphics();
    const int allocations = GetLibAllocCount();
    const unsigned bytes = GetLibAllocTotalSize();
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(StartGraphics(), 0);
        const int g = MakeGraph(32, 16);
        ASSERT_GE(g, 0);
        ASSERT_GE(CreateSubGraph(0, 0, 8, 8, g), 0);
        BuildMaskScreen();
        ASSERT_GE(CreateMask(8, 8), 0);
        ReserveDrawScratchBuffer(1, 4000);
        ASSERT_GE(CreateDirectionalLight(VEC3F{0, 1, 0}), 0);
        GetDisplayCount();
        // A screen-mode change (a full end and start on the way).
        EXPECT_EQ(SetScreenMode(800, 600, 16, 0), 0);
        EXPECT_EQ(GetGraphHandleCount(), 0);
        EndGraphics();
        EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_GRAPH].registered);
        EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_MASK].registered);
        EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_SHADER].registered);
        EXPECT_EQ(GetLightCount(), 0);
        EXPECT_EQ(G.displays, nullptr);
        EXPECT_EQ(GetLibAllocCount(), allocations) << "cycle " << cycle;
        EXPECT_EQ(GetLibAllocTotalSize(), bytes);
        SetMainScreenSize(640, 480);
    }
}

TEST_F(GfxSystem, ImageLoadsTakeTheTransparentColourOnceGraphicsStart) {
    g_ImageLoadSettings = IMAGE_LOAD_SETTINGS{0, 0, 0};
    Start();
    EXPECT_EQ(SetTransparentColor(0x12, 0x34, 0x56), 0);
    IMAGE_LOAD_PARAM param;
    InitImageLoadParams(&param, 0);
    EXPECT_EQ(param.transparentColorFlag, 1);
    EXPECT_EQ(param.transparentColor, 0x123456);
    EXPECT_EQ(param.premultiply, 0);
    EndGraphics();
}

TEST_F(GfxSystem, RestoreKeepsTheHandles) {
    // The vertical-blank object is made through COM, which the window layer opens in the program.
    const MD_HRESULT com = g_FilterGraphWinApi.CoInitializeEx(nullptr, MD_COINIT_MULTITHREADED);
    Start();
    const int g = MakeGraph(4, 4);
    EXPECT_EQ(RestoreGraphicsSystem(), 0);
    EXPECT_TRUE(IsValidGraphHandle(g));
    EXPECT_NE(GetDirectDraw7Object(), nullptr);
    EndGraphics();
    if (MdSucceeded(com)) g_FilterGraphWinApi.CoUninitialize();
}

// ---- Screen-mode changes ---------------------------------------------------------------------------

TEST_F(GfxSystem, ModeChangeBeforeTheLayerStartsOnlyStores) {
    EXPECT_EQ(ApplyScreenMode(800, 600, 32, 0, 0, 0), 0);
    int w, h;
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 640); // nothing beyond the first steps happens
    EXPECT_EQ(G.initialised, 0);
}

TEST_F(GfxSystem, ModeChangeAfterStartRebuildsTheScreens) {
    Start(640, 480, 32);
    const int g = MakeGraph(8, 8);
    const int pumps = Host().pumps;
    EXPECT_EQ(SetScreenMode(800, 600, 16, 0), 0);
    EXPECT_FALSE(IsValidGraphHandle(g)); // every graph goes with the end
    int w, h, bits;
    GetMainScreenFormat(&w, &h, &bits);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(G.screenImage.width, 800);
    EXPECT_EQ(G.screenImage.base->colorFormat->bytesPerPixel, 2);
    EXPECT_EQ(G.modeChangeInProgress, 0);
    EXPECT_EQ(Host().pumps, pumps + 1);
    EXPECT_GT(Host().styleApplied, 0);
    EXPECT_TRUE(log.Contains("画面モード変更処理は正常に終了しました"));
    // The same mode again changes nothing.
    EXPECT_EQ(ApplyScreenMode(-1, -1, -1, 0, -1, 0), 0);
    EXPECT_EQ(Host().pumps, pumps + 1);
}

// A display that refuses one screen width or depth: in a scaled full screen the software start then
// fails for that mode, which drives the fall-backs of the mode change.
namespace {
int s_refusedWidth = 0;
int s_refusedBits = 0;
int PickyChange(int, int, int, int, int) {
    return G.screenWidth == s_refusedWidth || G.colorBits == s_refusedBits ? -1 : 0;
}
} // namespace

TEST_F(GfxSystem, ModeChangeFallsBackInOrder) {
    Host().windowed = 0;
    G.fitModeRequested = G.fitMode = 1;
    s_refusedWidth = 0;
    s_refusedBits = 0;
    SetChangeDisplaySettingsFunction(PickyChange);
    Start(800, 600, 32);

    // The new size fails: the old mode comes back, the change reports -1.
    s_refusedWidth = 1024;
    EXPECT_EQ(SetScreenMode(1024, 768, 32, 0), -1);
    int w, h, bits;
    GetMainScreenFormat(&w, &h, &bits);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(G.initialised, 1);

    // The new mode and the old one fail: 640 x 480 at 16 bits, reported as -2 in a scaled full screen.
    s_refusedBits = 32;
    EXPECT_EQ(SetScreenMode(1024, 768, 32, 0), -2);
    GetMainScreenFormat(&w, &h, &bits);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(G.initialised, 1);
    SetChangeDisplaySettingsFunction(nullptr);
}

namespace {
int RefuseEveryChange(int, int, int, int, int) { return -1; }
} // namespace

TEST_F(GfxSystem, ModeChangeWithNothingStartableEndsDown) {
    // A scaled full screen whose display resolution cannot be set: the software start fails, and so
    // does every fall-back.
    Host().windowed = 0;
    G.fitModeRequested = G.fitMode = 1;
    Start(640, 480, 16);
    SetChangeDisplaySettingsFunction(RefuseEveryChange);
    EXPECT_EQ(SetScreenMode(800, 600, 32, 0), -1);
    EXPECT_TRUE(log.Contains("予期せぬ画面モード変更不能現象が起きました2"));
    EXPECT_EQ(G.initialised, 0);
    EXPECT_FALSE(g_HandleTypes[HANDLE_TYPE_GRAPH].registered);
    SetChangeDisplaySettingsFunction(nullptr);
}

TEST_F(GfxSystem, FitModeChangeInFullScreenRestartsTheMode) {
    Host().windowed = 0;
    Start();
    const int styles = Host().styleApplied;
    EXPECT_EQ(SetFullScreenFitMode(1), 0);
    EXPECT_EQ(G.fitModeRequested, 1);
    EXPECT_GT(Host().styleApplied, styles);
    EXPECT_EQ(IsScaledFullScreen(), 1);
    EXPECT_EQ(SetFullScreenFitMode(1), 0); // unchanged: nothing
}

// ---- Displays and full-screen display modes --------------------------------------------------------

TEST_F(GfxSystem, DisplayListHoldsEachModeOnceAndNoneBelow16Bits) {
    const int count = GetDisplayCount();
    ASSERT_GE(count, 1);
    for (int d = 0; d < count; ++d) {
        const int n = GetDisplayModeCount(d);
        ASSERT_GE(n, 0);
        for (int i = 0; i < n; ++i) {
            SCREEN_MODE_ENTRY a;
            GetDisplayModeEntry(&a, i, d);
            EXPECT_GE(a.colorBits, 16);
            for (int j = 0; j < i; ++j) {
                SCREEN_MODE_ENTRY b;
                GetDisplayModeEntry(&b, j, d);
                EXPECT_FALSE(a.width == b.width && a.height == b.height && a.colorBits == b.colorBits &&
                             a.refreshRate == b.refreshRate);
            }
        }
        SCREEN_MODE_ENTRY past;
        GetDisplayModeEntry(&past, n, d);
        EXPECT_EQ(past.width, -1);
        EXPECT_EQ(past.height, -1);
        EXPECT_EQ(past.colorBits, -1);
        EXPECT_EQ(past.refreshRate, -1);
    }
    EXPECT_EQ(GetDisplayModeCount(count), -1);
    EXPECT_EQ(SelectDisplay(count), -1);
    EXPECT_EQ(SelectDisplay(0), 0);
    EXPECT_EQ(G.selectedDisplay, 0);
    EXPECT_TRUE(log.Contains("ディスプレイ情報のセットアップ完了"));
    FreeDisplayList();
}

TEST_F(GfxSystem, SelectDisplayUnderTheCursor) {
    InjectDisplay(1920, 1080, 32, 60, {});
    // Two displays: the first far away from any cursor, the second around every possible one.
    DISPLAY_RECORD *two = static_cast<DISPLAY_RECORD *>(AllocLibMemoryZeroed(2 * sizeof(DISPLAY_RECORD), __FILE__, __LINE__));
    two[0] = G.displays[0];
    two[0].monitorRect = MD_RECT{-300000, -300000, -200000, -200000};
    two[1] = two[0];
    two[1].modes = nullptr;
    two[1].monitorRect = MD_RECT{-100000, -100000, 100000, 100000};
    FreeLibMemory(G.displays);
    G.displays = two;
    G.displayCount = 2;
    EXPECT_EQ(SelectDisplay(-1), 0);
    EXPECT_EQ(G.selectedDisplay, 1);
    EXPECT_EQ(G.displaySelected, 1);
    EXPECT_EQ(GetChosenDisplay(), &G.displays[1]);
    EXPECT_EQ(SelectDisplay(2), -1);
    G.displays[1].monitorRect = MD_RECT{-300000, -300000, -200000, -200000};
    EXPECT_EQ(SelectDisplay(-1), -1);
    FreeDisplayList();
}

TEST_F(GfxSystem, FullScreenModeSelectionByFitMode) {
    struct Row {
        int fit, screenW, screenH, bits, rate;
        std::vector<SCREEN_MODE_ENTRY> modes;
        int fitAfter;
        SCREEN_MODE_ENTRY chosen;
    };
    const std::vector<Row> rows = {
        // 0: the display's current resolution.
        {0, 640, 480, 32, 0, {{800, 600, 32, 60}}, 0, {1920, 1080, 32, 60}},
        // 1: the current resolution when it holds the screen, else as 3.
        {1, 640, 480, 32, 0, {{800, 600, 32, 60}}, 1, {1920, 1080, 32, 60}},
        {1, 2560, 1440, 32, 0, {{800, 600, 32, 60}, {1024, 768, 16, 60}}, 3, {1024, 768, 16, 60}},
        // 2: a multiple of the screen size; factor 2 becomes mode 3, factor 1 keeps 2.
        {2, 320, 240, 16, 60, {{640, 480, 16, 60}}, 3, {640, 480, 16, 60}},
        {2, 320, 240, 16, 60, {{640, 480, 16, 60}, {320, 240, 16, 60}}, 2, {320, 240, 16, 60}},
        {2, 320, 240, 16, 60, {{960, 720, 16, 60}, {640, 480, 32, 60}}, 3, {960, 720, 16, 60}},
        {2, 320, 240, 16, 60, {{640, 480, 32, 60}}, 3, {640, 480, 32, 60}},
        // 2 with no multiple turns into 1 (and on to 3 when the display is too small).
        {2, 300, 200, 32, 0, {{800, 600, 32, 60}}, 1, {1920, 1080, 32, 60}},
        // 3: the largest area; of equal areas the first, unless another has the wanted rate.
        {3, 640, 480, 32, 60, {{1280, 1024, 32, 75}, {1280, 1024, 32, 60}, {800, 600, 32, 60}}, 3, {1280, 1024, 32, 60}},
        {3, 640, 480, 32, 0, {{1280, 1024, 32, 75}, {1280, 1024, 32, 60}}, 3, {1280, 1024, 32, 75}},
        // 3 with no mode at the screen's depth: the largest mode of any depth.
        {3, 640, 480, 32, 0, {{800, 600, 16, 60}, {1024, 768, 16, 60}}, 3, {1024, 768, 16, 60}},
        {3, 640, 480, 32, 0, {}, 3, {-1, -1, -1, -1}},
    };
    for (const Row &r : rows) {
        InjectDisplay(1920, 1080, 32, 60, r.modes);
        SetMainScreenSize(r.screenW, r.screenH);
        G.colorBits = r.bits;
        G.refreshRate = r.rate;
        G.fitModeRequested = r.fit;
        EXPECT_EQ(SelectFullScreenDisplayMode(), 0);
        EXPECT_EQ(G.fitMode, r.fitAfter) << "fit " << r.fit << " screen " << r.screenW;
        EXPECT_EQ(G.selectedMode.width, r.chosen.width) << "fit " << r.fit << " screen " << r.screenW;
        EXPECT_EQ(G.selectedMode.height, r.chosen.height);
        EXPECT_EQ(G.selectedMode.colorBits, r.chosen.colorBits);
        EXPECT_EQ(G.selectedMode.refreshRate, r.chosen.refreshRate);
    }
    FreeDisplayList();
}

TEST_F(GfxSystem, ScalingRectangleKeepsTheAspectCentred) {
    struct Row {
        int screenW, screenH, displayW, displayH;
        MD_RECT expected;
    };
    const Row rows[] = {
        {640, 480, 1920, 1080, {240, 0, 1680, 1080}},
        {800, 600, 1280, 1024, {0, 32, 1280, 992}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {320, 240, 1366, 768, {171, 0, 1195, 768}},
    };
    for (const Row &r : rows) {
        InjectDisplay(r.displayW, r.displayH, 32, 60, {});
        SetMainScreenSize(r.screenW, r.screenH);
        G.fitMode = 0;
        EXPECT_EQ(UpdateFullScreenScalingRect(), 0);
        EXPECT_EQ(G.scalingRect.left, r.expected.left) << r.screenW << " on " << r.displayW;
        EXPECT_EQ(G.scalingRect.top, r.expected.top);
        EXPECT_EQ(G.scalingRect.right, r.expected.right);
        EXPECT_EQ(G.scalingRect.bottom, r.expected.bottom);
    }
    // Fit mode 3 scales into the selected mode; fit mode 2 leaves the rectangle alone.
    SetMainScreenSize(640, 480);
    G.fitMode = 3;
    G.selectedMode = SCREEN_MODE_ENTRY{1280, 1024, 32, 60};
    UpdateFullScreenScalingRect();
    EXPECT_EQ(G.scalingRect.top, 32);
    G.scalingRect = MD_RECT{1, 2, 3, 4};
    G.fitMode = 2;
    UpdateFullScreenScalingRect();
    EXPECT_EQ(G.scalingRect.left, 1);
    FreeDisplayList();
}

namespace {
std::vector<std::vector<int>> s_displayCalls;
int s_refuseFrequency = 0;
int RecordingChange(int w, int h, int bits, int frequency, int full) {
    s_displayCalls.push_back({w, h, bits, frequency, full});
    return frequency == s_refuseFrequency && frequency != 0 ? -1 : 0;
}
int RefuseAllChanges(int w, int h, int bits, int frequency, int full) {
    s_displayCalls.push_back({w, h, bits, frequency, full});
    return -1;
}
} // namespace

TEST_F(GfxSystem, DisplayModeChangeRetriesWithoutTheFrequency) {
    InjectDisplay(1920, 1080, 32, 60, {{800, 600, 32, 60}, {1024, 768, 32, 60}});
    SetMainScreenSize(800, 600);
    G.colorBits = 32;
    G.refreshRate = 60;
    G.fitModeRequested = 2;
    s_displayCalls.clear();
    s_refuseFrequency = 60;
    SetChangeDisplaySettingsFunction(RecordingChange);
    EXPECT_EQ(ChangeDisplayMode_Win(), 0);
    ASSERT_EQ(s_displayCalls.size(), 2u);
    EXPECT_EQ(s_displayCalls[0], (std::vector<int>{800, 600, 32, 60, 1}));
    EXPECT_EQ(s_displayCalls[1], (std::vector<int>{800, 600, 32, 0, 0}));
    EXPECT_EQ(G.refreshRate, 0);
    EXPECT_EQ(g_BlackFillCount, 10);
    g_DisplayModeChanged = 0;

    // Software only: a last try at 32 bits; otherwise the failure is reported.
    s_displayCalls.clear();
    SetChangeDisplaySettingsFunction(RefuseAllChanges);
    G.colorBits = 16;
    G.softwareOnlyRequested = 0;
    G.displays[0].modes[0].colorBits = 16;
    EXPECT_EQ(ChangeDisplayMode_Win(), -1);
    EXPECT_EQ(s_displayCalls.size(), 2u);
    EXPECT_TRUE(log.Contains("画面モードの変更に失敗しました"));
    s_displayCalls.clear();
    G.softwareOnlyRequested = 1;
    EXPECT_EQ(ChangeDisplayMode_Win(), -1);
    ASSERT_EQ(s_displayCalls.size(), 3u);
    EXPECT_EQ(s_displayCalls[2][2], 32);

    // A selected mode of a depth the layer cannot show is refused before any change.
    s_displayCalls.clear();
    G.fitModeRequested = 3;
    InjectDisplay(1920, 1080, 32, 60, {});
    EXPECT_EQ(ChangeDisplayMode_Win(), -1);
    EXPECT_TRUE(s_displayCalls.empty());
    SetChangeDisplaySettingsFunction(nullptr);
    FreeDisplayList();
}

TEST_F(GfxSystem, ScaledFullScreenPositionConversions) {
    InjectDisplay(1920, 1080, 32, 60, {});
    SetMainScreenSize(640, 480);
    G.fitMode = 0;
    G.fullScreenMonitorRect = MD_RECT{0, 0, 1920, 1080};
    int x, y;
    ConvertWindowPosToScreenPos(960, 540, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    ConvertScreenPosToWindowPos(320, 240, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    // Fit mode 2 only takes the monitor origin off.
    G.fitMode = 2;
    G.fullScreenMonitorRect = MD_RECT{1920, 0, 3840, 1080};
    ConvertWindowPosToScreenPos(2000, 7, &x, &y);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 7);
    ConvertScreenPosToWindowPos(80, 7, &x, &y);
    EXPECT_EQ(x, 80);
    FreeDisplayList();
}

// ---- Back-end dispatch -----------------------------------------------------------------------------

TEST_F(GfxSystem, DispatchFollowsTheApiWord) {
    FakeBackend<1>::Install();
    FakeBackend<2>::Install();
    for (int api : {0, 1, 2, 3}) {
        Rec(1).Clear();
        Rec(2).Clear();
        g_GraphicsApi = api;
        EXPECT_EQ(FlushVertexBatch_Platform(0), 0);
        EXPECT_EQ(FillBox_Platform(0, 0, 1, 1, 0), 0);
        EXPECT_EQ(DrawLineShape_Platform(0, 0, 1, 1, 0), 0); // left out by both: nothing
        EXPECT_EQ(SetDeviceDialogMode_Platform(1), 0);
        EXPECT_EQ(Rec(1).Count("FlushVertexBatch"), api == 1 ? 1 : 0);
        EXPECT_EQ(Rec(2).Count("FillBox"), api == 2 ? 1 : 0);
        EXPECT_EQ(HasGraphicsDevice_Platform(), api == 1 || api == 2 ? 1 : 0);
        // The dialog-box mode goes to Direct3D 9 whatever the word.
        EXPECT_EQ(Rec(1).Count("DeviceDialogMode"), 1);
        EXPECT_EQ(Rec(2).Count("DeviceDialogMode"), 0);
    }
    EXPECT_EQ(InstallGraphicsBackend(0, nullptr), -1);
    g_GraphicsApi = 0;
}
