// A test of the Direct3D 11 back end on the recording fake: the front end's stand-in window layer
// (gfxtest), a fresh fake under the wrappers, the back end's table installed, its state cleared,
// and the log captured. Start() runs the front end's graphics start, which chooses Direct3D 11.
#pragma once

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Wrap.h"
#include "unit/D3D11Fake.h"
#include "unit/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace d3d11test {

// The output window's handle the stand-in window layer reports.
inline void *TestWindow() { return reinterpret_cast<void *>(uintptr_t(0x5A00)); }

// The back end's state as at the start of a process (the adapter list and the counters live for
// the process; a test starts from nothing).
inline void ResetBackEndState() {
    g_D3D11 = D3D11_GLOBAL_OBJECTS{};
    g_D3D11LiveObjects = D3D11_LIVE_OBJECT_COUNTS{};
    g_D3D11Adapters = D3D11_ADAPTER_LIST{};
    g_D3D11Outputs = D3D11_OUTPUT_WINDOWS{};
    g_D3D11SubBackBuffer = SUB_BACK_BUFFER{};
    g_D3D11Steps = D3D11_BACKEND_STEPS{};
    GRAPHICS_STATE &G = g_GraphicsState;
    G.screenSampleCount = G.screenSampleQuality = 0;
    G.flipRectOn = 0;
    G.flipRect = MD_RECT{0, 0, 0, 0};
    G.userScreenImage = nullptr;
    G.userScreenColorType = 0;
    G.scalingFilter = 0;
    G.selectedMode = SCREEN_MODE_ENTRY{};
}

inline bool AllCountersZero() {
    const D3D11_LIVE_OBJECT_COUNTS &c = g_D3D11LiveObjects;
    return c.buffer == 0 && c.texture1D == 0 && c.texture2D == 0 && c.texture3D == 0 && c.shaderResourceView == 0 &&
           c.renderTargetView == 0 && c.depthStencilView == 0 && c.inputLayout == 0 && c.vertexShader == 0 &&
           c.geometryShader == 0 && c.pixelShader == 0 && c.blendState == 0 && c.depthStencilState == 0 &&
           c.rasterizerState == 0 && c.samplerState == 0;
}

class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override {
        gfxtest::ResetConfiguration();
        g_GraphicsState.noVSyncWait = 0;
        ResetBackEndState();
        fake = std::make_unique<D3D11Fake>();
        GRAPHICS_HOST h = {};
        h.getOutputWindowHandle = []() -> void * { return TestWindow(); };
        SetGraphicsHost(&h);
        EnableDirect3D11BackendForTests(1);
    }
    void TearDown() override {
        if (started_) gfxtest::EndGraphics();
        EnableDirect3D11BackendForTests(0);
        fake.reset();
        ResetBackEndState();
        gfxtest::ResetConfiguration();
    }
    // The front end's graphics start at width x height, 32-bit colour.
    int Start(int width = 640, int height = 480) {
        SetScreenMode(width, height, 32, 0);
        const int result = gfxtest::StartGraphics();
        started_ = result == 0;
        return result;
    }
    void End() {
        gfxtest::EndGraphics();
        started_ = false;
    }
    OUTPUT_WINDOW &Main() { return g_D3D11Outputs.records[g_D3D11Outputs.mainIndex]; }

    LogCapture log;
    std::unique_ptr<D3D11Fake> fake;

private:
    bool started_ = false;
};

} // namespace d3d11test
