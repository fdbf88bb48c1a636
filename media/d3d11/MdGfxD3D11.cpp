// The life of the Direct3D 11 back end: what its start creates and in which order, what goes before
// a device is dropped, how it comes back after a change of screen mode or a lost device, how it
// ends, and the back-end table through which the front end reaches all of it.
#include "MdGfxD3D11.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdInput.h"
#include "MdMask.h"
#include "MdMediaServices.h"

#include <cstring>

D3D11_BACKEND_STEPS g_D3D11Steps = {};

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

bool ScaledFullScreen() { return GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0; }

} // namespace

int StartDevice_D3D11() {
    auto fail = [] {
        ReleaseDevice_D3D11();
        return -1;
    };
    if (LoadD3D11Library_D3D11() < 0 || LoadDxgiLibrary_D3D11(1) < 0) return fail();
    if (SetUpDeviceAndFormats_D3D11() < 0) return fail();
    if (CreateVertexBatchBuffer_D3D11() < 0 || CreateBaseShaders_D3D11() < 0 ||
        CreateStandardConstantBlocks_D3D11() < 0 || CreateBaseInputLayouts_D3D11() < 0)
        return fail();
    RUN_D3D11_STEP(createBrightnessVolumeTexture);
    if (RUN_D3D11_STEP(initStretchRect) < 0 || RUN_D3D11_STEP(createDepthBuffer) < 0) return fail();
    if (ScaledFullScreen() && SetUpSubBackBuffer_D3D11() < 0) return fail();
    G.hardwareActive = 1;
    return 0;
}

int StartGraphicsDevice_D3D11() { return StartDevice_D3D11() == -1 ? -1 : 0; }

int FinishDeviceStart_D3D11() {
    RefreshAllDeviceStates_D3D11();
    RUN_D3D11_STEP(clearDrawTarget, nullptr);
    std::memcpy(g_D3D11DeviceInfo.apiName, u"DirectX 11", sizeof u"DirectX 11");
    return 0;
}

int ReleaseHandleResources_D3D11() {
    ReleaseAllGraphTextures();
    RUN_D3D11_STEP(releaseOtherHandleObjects);
    return 0;
}

int ReleaseDeviceForRestart_D3D11() {
    ReleaseMaskSurfaces();
    ReleaseHandleResources_D3D11();
    ReleaseDevice_D3D11();
    return 0;
}

int ReleaseDevice_D3D11() {
    RUN_D3D11_STEP(releaseModelVertexBuffers);
    RUN_D3D11_STEP(termStretchRect);
    RUN_D3D11_STEP(freeUploadStaging);
    ReleaseStateObjects_D3D11();
    RUN_D3D11_STEP(releaseDynamicBuffers);
    ReleaseVertexBatchBuffer_D3D11();
    ReleaseBaseInputLayouts_D3D11();
    ReleaseModelInputLayouts_D3D11();
    ReleaseBaseShaders_D3D11();
    DeleteStandardConstantBlocks_D3D11();
    D3D11_OUTPUT_WINDOWS &outputs = g_D3D11Outputs;
    if (outputs.fullScreenApplied == 1) {
        outputs.fullScreenApplied = 0;
        const int main = outputs.mainIndex;
        if (main >= 0 && main < D3D11_OUTPUT_WINDOW_NUM && outputs.records[main].swapChain)
            SwapChainSetFullscreenState_D3D11(outputs.records[main].swapChain, 0, nullptr);
    }
    RUN_D3D11_STEP(releaseDepthBuffer);
    ReleaseSubBackBuffer_D3D11();
    RUN_D3D11_STEP(releaseBrightnessVolumeTexture);
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_NUM; ++i) RemoveOutputWindow_D3D11(nullptr, i);
    ReleaseDeviceObjects_D3D11();
    ReleaseFactory_D3D11();
    FreeD3D11Library_D3D11();
    FreeDxgiLibrary_D3D11(1);
    DumpLiveObjectCounts_D3D11();
    ResetDeviceStateCache_D3D11();
    return 0;
}

int RestartGraphicsSystem_D3D11(int kind, int width, int height, int colorBits, int refreshRate) {
    ReleaseDevice_Platform();
    if (width <= 0 || height <= 0) GetMainScreenSize(&width, &height);
    if (kind == 1) {
        SetMainScreenSize(width, height);
        if (colorBits > 0) G.colorBits = colorBits;
        if (refreshRate >= 0) G.refreshRate = refreshRate;
    } else {
        TerminateInputDevices();
        InitInputDevices();
    }
    G.fitMode = G.fitModeRequested;
    // Without a device nothing can be drawn: the front end is told, so that it can fall back.
    if (StartDevice_D3D11() < 0) {
        G.hardwareActive = 0;
        return -1;
    }
    RUN_D3D11_STEP(restoreHandleResources);
    RecreateMaskScreen();
    const int main = g_D3D11Outputs.mainIndex;
    D3D11_WINDOW_FACTS facts = {};
    D3D11Platform().getWindowFacts(g_D3D11Outputs.records[main].window, &facts);
    if (GfxHostWindowed() == 1 && !facts.modeChanging) ResizeOutputWindowBuffer_D3D11(main, width, height);
    else RecreateOutputWindow_D3D11(main);
    ApplyDrawArea(0, 0, width, height);
    return 0;
}

int EndGraphicsDevice_D3D11() {
    ReleaseDevice_D3D11();
    ReleaseShaderPacks_D3D11();
    FreeShaderPackImages_D3D11();
    return 0;
}

int PrepareScreenFlip_D3D11() {
    if (ScaledFullScreen()) SetUpSubBackBuffer_D3D11();
    return 0;
}

int EnableDirect3D11BackendForTests(int on) {
    if (!on) {
        InstallGraphicsBackend(GRAPHICS_API_D3D11, nullptr);
        if (g_MediaServices.SetFullscreenStateD3D11 == SetFullScreenState_D3D11)
            g_MediaServices.SetFullscreenStateD3D11 = nullptr;
        return 0;
    }
    GRAPHICS_BACKEND_FUNCS f = {};
    f.StartDevice = StartGraphicsDevice_D3D11;
    f.FinishDeviceStart = FinishDeviceStart_D3D11;
    f.RestartDevice = RestartGraphicsSystem_D3D11;
    f.TerminateDevice = EndGraphicsDevice_D3D11;
    f.ReleaseDevice = ReleaseDeviceForRestart_D3D11;
    f.Flip = PresentScreen_D3D11;
    f.HasGraphicsDevice = IsDeviceCreated_D3D11;
    f.RefreshFullScreenScaling = PrepareScreenFlip_D3D11;
    // The draw state: the device state cache's setters.
    f.ResetDeviceStates = InitDeviceStates_D3D11;
    f.RefreshDeviceStates = RefreshAllDeviceStates_D3D11;
    f.SetDrawMode = SetDrawMode_D3D11;
    f.SetDrawAddColor = SetDrawAddColor_D3D11;
    f.SetFogColor = SetFogColor_D3D11;
    f.SetFogEnable = SetFogEnable_D3D11;
    f.SetFogMode = SetFogMode_D3D11;
    f.SetFogStartEnd = SetFogRange_D3D11;
    f.SetMaxAnisotropyAll = [](int value) { return SetMaxAnisotropy_D3D11(value, -1); };
    f.SetTextureAddressModes = [](int modeU, int modeV, int stage) {
        if (modeU == modeV) return SetTextureAddress_D3D11(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int u = SetTextureAddressU_D3D11(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int v = SetTextureAddressV_D3D11(uint32_t(modeV), stage < 0 ? -1 : stage);
        return u < 0 || v < 0 ? -1 : 0;
    };
    f.SetViewMatrix = SetViewMatrix_D3D11;
    f.SetWorldMatrix = SetWorldMatrix_D3D11;
    f.SetLightEnable = SetLightEnable_D3D11;
    f.SetLightState = SetLightState_D3D11;
    f.SetLightingEnable = SetLightingEnable_D3D11;
    InstallGraphicsBackend(GRAPHICS_API_D3D11, &f);
    g_MediaServices.SetFullscreenStateD3D11 = SetFullScreenState_D3D11;
    return 0;
}
