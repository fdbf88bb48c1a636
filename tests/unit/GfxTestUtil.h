// Test helpers of the graphics front end: a stand-in window layer (started flags, windowed or full
// screen, window scale), the media layer's start and end of the graphics system around a test, a
// recording back end that can be installed as Direct3D 9 or 11, and small graph builders.
#pragma once

#include "MdMemory.h"
#include "MdBaseFunc.h"
#include "MdHandle.h"
#include "MdMask.h"
#include "MdGfx.h"
#include "MdGfxState.h"
#include "unit/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace gfxtest {

struct HostState {
    int started = 0;
    int starting = 0;
    int windowed = 1;
    double scaleX = 1.0, scaleY = 1.0;
    MD_RECT client = {0, 0, 640, 480};
    int styleApplied = 0;
    int pumps = 0;
    int screenLogOn = 0;
    int screenLogDrawn = 0;
    // How a frame reaches the window: the layered mode and the frames copied into it (32-bit
    // pixels, bytes blue, green, red, alpha), the active state and the picture for the inactive
    // state, the override window with its scales, the window size option and the tool bar.
    int layeredMode = 0;
    int layeredResult = 0;
    struct LayeredCopy {
        void *window;
        int width, height;
        std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row
    };
    std::vector<LayeredCopy> layeredCopies;
    int active = 1;
    int holdsPicture = 0;
    void *overrideWindow = nullptr;
    double overrideScaleX = 1.0, overrideScaleY = 1.0;
    int sizeOption = 0;
    int toolBarHeight = 0;
};

inline HostState &Host() {
    static HostState h;
    return h;
}

inline void InstallHost() {
    GRAPHICS_HOST h = {};
    h.isStarted = [] { return Host().started; };
    h.isStarting = [] { return Host().starting; };
    h.isWindowedMode = [] { return Host().windowed; };
    h.applyWindowStyle = [](int) { return ++Host().styleApplied, 0; };
    h.getWindowScale = [](double *x, double *y) {
        if (x) *x = Host().scaleX;
        if (y) *y = Host().scaleY;
        return Host().scaleX;
    };
    h.getWindowClientRect = [](MD_RECT *r) {
        *r = Host().client;
        return 0;
    };
    h.pumpWindowMessagesBody = [] { return ++Host().pumps, 0; };
    h.getLayeredWindowMode = [] { return Host().layeredMode; };
    h.presentToLayeredWindow = [](void *window, const void *pixels, int pitch, int width, int height) {
        HostState::LayeredCopy copy = {window, width, height, {}};
        for (int y = 0; y < height; ++y) {
            const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const char *>(pixels) + y * pitch);
            copy.pixels.insert(copy.pixels.end(), row, row + width);
        }
        Host().layeredCopies.push_back(copy);
        return Host().layeredResult;
    };
    h.isMainWindowActive = [] { return Host().active; };
    h.holdsInactivePicture = [] { return Host().holdsPicture; };
    h.getPresentOverrideWindow = [](double *x, double *y) {
        if (x) *x = Host().overrideScaleX;
        if (y) *y = Host().overrideScaleY;
        return Host().overrideWindow;
    };
    h.isWindowSizeOptionOn = [] { return Host().sizeOption; };
    h.measureToolBarHeight = [] { return Host().toolBarHeight; };
    h.isScreenLogOn = [] { return Host().screenLogOn; };
    h.drawScreenLog = [] { return ++Host().screenLogDrawn, 0; };
    SetGraphicsHost(nullptr);
    SetGraphicsHost(&h);
}

// Every call a back end received, by operation name, with the integer arguments worth checking.
struct Recorder {
    std::map<std::string, int> calls;
    std::vector<std::vector<int>> lightStates; // device slot, type
    std::vector<std::vector<int>> lightEnables; // device slot, on
    int startResult = 0;
    int hasDevice = 1;
    GRAPHICS_DEVICE_CAPS caps = {};
    void Clear() { *this = Recorder(); }
    int Count(const std::string &name) const {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
};

inline Recorder &Rec(int api) {
    static Recorder r[3];
    return r[api];
}

// A back end that records its calls and starts a "device" with the recorder's capabilities.
template <int Api> struct FakeBackend {
    static Recorder &R() { return Rec(Api); }
    static int StartDevice() {
        ++R().calls["StartDevice"];
        if (R().startResult < 0) return -1;
        g_GraphicsState.hardwareActive = 1;
        g_GraphicsState.caps = R().caps;
        return 0;
    }
    static int TerminateDevice() { return ++R().calls["TerminateDevice"], 0; }
    static int Flip() { return ++R().calls["Flip"], 0; }
    static int HasGraphicsDevice() { return R().hasDevice; }
    static int CreateGraphTexture(GRAPH_SOURCE_IMAGE *, int) { return ++R().calls["CreateGraphTexture"], 0; }
    static int ReleaseGraphTexture(GRAPH_SOURCE_IMAGE *) { return ++R().calls["ReleaseGraphTexture"], 0; }
    static int FlushVertexBatch(int) { return ++R().calls["FlushVertexBatch"], 0; }
    static int SetFogEnable(int) { return ++R().calls["SetFogEnable"], 0; }
    static int SetLightEnable(int slot, int on) {
        R().lightEnables.push_back({slot, on});
        return 0;
    }
    static int SetLightState(int slot, const LIGHT_PARAM *p) {
        R().lightStates.push_back({slot, p->type});
        return 0;
    }
    static int CreateShader(int handle, int kind, const void *, int size, int, int) {
        ++R().calls["CreateShader"];
        SHADER_RECORD *s = GetShaderRecord(handle, 1);
        if (!s) return -1;
        s->kind = kind;
        s->codeSize = size;
        return 0;
    }
    static int ReleaseShader(SHADER_RECORD *) { return ++R().calls["ReleaseShader"], 0; }
    static int DeviceDialogMode(int) { return ++R().calls["DeviceDialogMode"], 0; }
    static int FillBox(int, int, int, int, uint32_t) { return ++R().calls["FillBox"], 0; }
    static int BlitGraph(int, int, float, float, GRAPH_RECORD *, GRAPH_RECORD *, int, int) {
        if (g_GraphicsState.draw.colorModulation) ++R().calls["BlitGraph while text draws"];
        return ++R().calls["BlitGraph"], 0;
    }
    static GRAPHICS_BACKEND_FUNCS Table() {
        GRAPHICS_BACKEND_FUNCS f = {};
        f.StartDevice = StartDevice;
        f.TerminateDevice = TerminateDevice;
        f.Flip = Flip;
        f.HasGraphicsDevice = HasGraphicsDevice;
        f.CreateGraphTexture = CreateGraphTexture;
        f.ReleaseGraphTexture = ReleaseGraphTexture;
        f.FlushVertexBatch = FlushVertexBatch;
        f.SetFogEnable = SetFogEnable;
        f.SetLightEnable = SetLightEnable;
        f.SetLightState = SetLightState;
        f.CreateShader = CreateShader;
        f.ReleaseShader = ReleaseShader;
        f.DeviceDialogMode = DeviceDialogMode;
        f.FillBox = FillBox;
        f.BlitGraph = BlitGraph;
        return f;
    }
    static void Install() {
        const GRAPHICS_BACKEND_FUNCS f = Table();
        InstallGraphicsBackend(Api, &f);
    }
};

// The configuration of a fresh process: nothing started, no back ends, software requested or not.
inline void ResetConfiguration() {
    InstallGraphicsBackend(GRAPHICS_API_D3D9, nullptr);
    InstallGraphicsBackend(GRAPHICS_API_D3D11, nullptr);
    Rec(1).Clear();
    Rec(2).Clear();
    Host() = HostState();
    InstallHost();
    g_GraphicsApi = 0;
    g_Direct3D11Forbidden = 0;
    GRAPHICS_STATE &G = g_GraphicsState;
    G.softwareOnlyRequested = 0;
    G.doubled320x240 = 0;
    G.fitMode = G.fitModeRequested = 0;
    G.noVSyncWait = 1;
    G.displaySelected = 0;
    G.selectedDisplay = 0;
    std::memset(G.backgroundColor, 0, sizeof G.backgroundColor);
    G.graphRestoreCallback = nullptr; // the media layer's start installs one
    G.createSettings = GRAPH_CREATE_PARAM{};
    G.caps = GRAPHICS_DEVICE_CAPS{};
    SetMainScreenSize(0, 0);
    G.colorBits = 0;
    G.refreshRate = 0;
    MemImgSetScreenFormat(0);
    SetChangeDisplaySettingsFunction(nullptr);
}

// The media layer's part around the graphics start: starting flag, InitGraphicsSystem, the back
// screen and then the front screen as draw target, started flag.
inline int StartGraphics() {
    BuildSineTable();
    ClearEndRequestFlag(); // as the layer's start does: an earlier end in this process is over
    Host().starting = 1;
    const int r = InitGraphicsSystem();
    if (r == 0) {
        SelectDrawTarget(SCREEN_BACK);
        SelectDrawTarget(SCREEN_FRONT);
        Host().started = 1;
    }
    Host().starting = 0;
    return r;
}

inline void EndGraphics() {
    TermGraphicsSystem();
    Host().started = 0;
}

// Runs a test body between the start and the end of the software graphics system (640 x 480 by
// default) with the log captured; the back screen is the draw target.
class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetConfiguration();
        g_GraphicsState.softwareOnlyRequested = 1;
    }
    void Start(int width = 640, int height = 480, int bits = 32) {
        ASSERT_EQ(SetScreenMode(width, height, bits, 0), 0);
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    void TearDown() override {
        EndGraphics();
        ResetConfiguration();
    }
    LogCapture log;
};

// A software graph of width x height filled with one packed colour.
inline int MakeGraph(int width, int height, uint32_t fill = 0) {
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    const int g = CreateBlankGraph(&p, width, height, 0, 0, 0, 0, nullptr);
    if (g >= 0) MemImgFillRect(&GetGraphRecord(g, 0)->source->image, nullptr, fill);
    return g;
}

inline uint32_t PixelOf(const MEMIMG &img, int x, int y) {
    const int bpp = img.base->colorFormat->bytesPerPixel;
    const uint8_t *p = img.pixels + ptrdiff_t(y) * img.base->pitch + ptrdiff_t(x) * bpp;
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bpp > 4 ? 4 : bpp));
    return v;
}

inline void SetPixelOf(MEMIMG &img, int x, int y, uint32_t v) {
    const int bpp = img.base->colorFormat->bytesPerPixel;
    std::memcpy(img.pixels + ptrdiff_t(y) * img.base->pitch + ptrdiff_t(x) * bpp, &v, size_t(bpp > 4 ? 4 : bpp));
}

inline uint32_t ScreenPixel(int x, int y) { return PixelOf(g_GraphicsState.screenImage, x, y); }

} // namespace gfxtest
