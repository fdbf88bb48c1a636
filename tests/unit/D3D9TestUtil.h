// A test of the Direct3D 9 back end on the recording fake: the front end's stand-in window layer
// (gfxtest), a fresh fake under the wrappers, the back end's table installed (and Direct3D 11's
// not, so that the start comes to Direct3D 9), its state cleared, and the log captured. Start()
// runs the front end's graphics start.
#pragma once

#include "MdGfxD3D9.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"
#include "unit/D3D9Fake.h"
#include "unit/GfxTestUtil.h"
#include "unit/VSyncFake.h"

#include <gtest/gtest.h>

#include <memory>

namespace d3d9test {

// The output window's handle the stand-in window layer reports.
inline void *TestWindow() { return reinterpret_cast<void *>(uintptr_t(0x5A09)); }

// The back end's state as at the start of a process.
inline void ResetBackEndState() {
    g_D3D9 = D3D9_GLOBAL_OBJECTS{};
    g_D3D9DeviceInfo = D3D9_DEVICE_INFO{};
    g_D3D9FormatTable = D3D9_FORMAT_TABLE{};
    g_D3D9State = D3D9_BACKEND_STATE{0, -0.5f, -0.5f, 0, 0, 0, {0, 0, 0, 0}};
    g_D3D9SubBackBuffer = D3D9_SUB_BACK_BUFFER{};
    g_D3D9SurfacePool = SYSMEM_POOL_D3D9{};
    g_D3D9TexturePool = SYSMEM_POOL_D3D9{};
    g_D3D9Steps = D3D9_BACKEND_STEPS{};
    GRAPHICS_STATE &G = g_GraphicsState;
    G.screenSampleCount = G.screenSampleQuality = 0;
    G.flipRectOn = 0;
    G.flipRect = MD_RECT{0, 0, 0, 0};
    G.userScreenImage = nullptr;
    G.userScreenColorType = 0;
    G.scalingFilter = 0;
    G.selectedMode = SCREEN_MODE_ENTRY{};
    G.backgroundColorSet = 0;
    SelectDirect3D9(1);
    g_Direct3D11Forbidden = 0;
}

class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        gfxtest::ResetConfiguration();
        g_GraphicsState.noVSyncWait = 0;
        ResetBackEndState();
        fake = std::make_unique<D3D9Fake>();
        // The start makes a vertical-blank object: on a simulated display on every platform.
        vsynctest::FakeDisplay::Current() = &display;
        vsyncTable = vsynctest::FakeDisplay::Table();
        SetVSyncPlatform(&vsyncTable);
        GRAPHICS_HOST h = {};
        h.getOutputWindowHandle = []() -> void * { return TestWindow(); };
        SetGraphicsHost(&h);
        EnableDirect3D9BackendForTests(1);
    }
    void TearDown() override {
        if (started_) gfxtest::EndGraphics();
        EnableDirect3D9BackendForTests(0);
        ReleaseVSyncDirectDraw_Win();
        SetVSyncPlatform(nullptr);
        vsynctest::FakeDisplay::Current() = nullptr;
        fake.reset();
        ResetBackEndState();
        gfxtest::ResetConfiguration();
    }
    // The front end's graphics start at width x height and the colour depth given.
    int Start(int width = 640, int height = 480, int bits = 32) {
        SetScreenMode(width, height, bits, 0);
        const int result = gfxtest::StartGraphics();
        started_ = result == 0;
        return result;
    }
    void End() {
        gfxtest::EndGraphics();
        started_ = false;
    }
    D3D9Fake::Object *BackBuffer() { return fake->Find(g_D3D9DeviceInfo.backBuffer); }
    int SubSurfaceId() { return fake->IdOf(g_D3D9SubBackBuffer.surface); }

    LogCapture log;
    std::unique_ptr<D3D9Fake> fake;
    vsynctest::FakeDisplay display;
    VSYNC_PLATFORM_FUNCS vsyncTable = {};

private:
    bool started_ = false;
};

} // namespace d3d9test
