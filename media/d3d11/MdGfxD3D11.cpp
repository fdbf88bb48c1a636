// The life of the Direct3D 11 back end: what its start creates and in which order, what goes before
// a device is dropped, how it comes back after a change of screen mode or a lost device, how it
// ends, and the back-end table through which the front end reaches all of it.
#include "MdGfxD3D11.h"

#include "MdGfxD3D11Batch.h"
#include "MdGfxD3D11Blit.h"
#include "MdGfxD3D11Filter.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Mask.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11Settings.h"
#include "MdGfxD3D11ShadowMap.h"
#include "MdGfxD3D11Shaders.h"
#include "MdGfxD3D11Shape.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Target.h"
#include "MdGfxD3D11Texture.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGraph.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphRestore.h"
#include "MdInput.h"
#include "MdMask.h"
#include "MdMediaServices.h"

#include <cstring>

// Builds the Direct3D 11 device in a fixed order, drops it through one shared release, and gives
// the front end a function table that reaches both. StartDevice_D3D11 calls ReleaseDevice_D3D11 as
// soon as a checked step fails, so the release has to cope with a half-built device. A restart
// releases the handles' objects and the device, starts again, then restores objects first and
// contents second, because contents need textures to go into. Shader packs stay out of that cycle
// and are dropped when the back end ends.
D3D11_BACKEND_STEPS g_D3D11Steps = {};

namespace {

// Start and flip preparation share this test, so they agree on when a sub back buffer is needed:
// full screen with a fit mode other than 0.
bool ScaledFullScreen() { return GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0; }

} // namespace

// Each checked step runs only if the ones before it worked, since buffers, shaders and layouts
// need the device and the device needs the libraries. Returns 0, or -1 with everything already
// released, so callers have nothing to clean up.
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
    CreateBrightnessVolumeTexture_D3D11(); // its result is not checked
    if (InitStretchRect_D3D11() < 0 || CreateDepthBuffer_D3D11() < 0) return fail();
    // A windowed or unscaled start skips this buffer; PrepareScreenFlip_D3D11 asks for it later if
    // the mode has changed by then.
    if (ScaledFullScreen() && SetUpSubBackBuffer_D3D11() < 0) return fail();
    // Set last, so a failed start never raises the flag. It does not lower it either:
    // RestartGraphicsSystem_D3D11 has to do that itself.
    g_GraphicsState.hardwareActive = 1;
    return 0;
}

int StartGraphicsDevice_D3D11() { return StartDevice_D3D11() == -1 ? -1 : 0; }

int FinishDeviceStart_D3D11() {
    RefreshAllDeviceStates_D3D11();
    ClearDrawTarget_D3D11(nullptr);
    // The size covers the terminator: ten characters plus the null make 11 UTF-16 units, so 22
    // bytes are copied.
    std::memcpy(g_D3D11DeviceInfo.apiName, u"DirectX 11", sizeof u"DirectX 11");
    return 0;
}

// Kept apart from ReleaseDevice_D3D11, so a failed start can drop the device without running the
// release of the handles' objects.
int ReleaseHandleResources_D3D11() {
    ReleaseAllGraphTextures();
    ReleaseOtherHandleObjects_D3D11();
    return 0;
}

// Objects made from the device have to go while it still exists, so the device comes last.
int ReleaseDeviceForRestart_D3D11() {
    ReleaseMaskSurfaces();
    ReleaseHandleResources_D3D11();
    ReleaseDevice_D3D11();
    return 0;
}

// Also serves as the clean-up of a failed start, so it can meet objects that were never made.
// Bound objects go first, while the context can still unbind them; then the windows, the device,
// the factory and finally the libraries.
int ReleaseDevice_D3D11() {
    RUN_D3D11_STEP(releaseModelVertexBuffers);
    ReleaseMaskScreen_D3D11(); // the front end's mask may outlive the device
    UnlockDrawTarget_D3D11();
    ReleaseClearTexture_D3D11();
    TermStretchRect_D3D11();
    FreeUploadStaging_D3D11();
    ReleaseStateObjects_D3D11();
    ReleaseGeneralBuffers_D3D11();
    ReleaseVertexBatchBuffer_D3D11();
    ReleaseBaseInputLayouts_D3D11();
    ReleaseModelInputLayouts_D3D11();
    ReleaseBaseShaders_D3D11();
    DeleteStandardConstantBlocks_D3D11();
    D3D11_OUTPUT_WINDOWS &outputs = g_D3D11Outputs;
    // DXGI wants a swap chain out of full-screen state before its last reference goes, so this
    // precedes the removal of the output windows. The flag is cleared first, which keeps a second
    // release from switching again.
    if (outputs.fullScreenApplied == 1) {
        outputs.fullScreenApplied = 0;
        const int main = outputs.mainIndex;
        // The index is checked because a start can fail before a main output window exists.
        if (main >= 0 && main < D3D11_OUTPUT_WINDOW_NUM && outputs.records[main].swapChain)
            SwapChainSetFullscreenState_D3D11(outputs.records[main].swapChain, 0, nullptr);
    }
    ReleaseDepthBuffer_D3D11();
    ReleaseSubBackBuffer_D3D11();
    ReleaseBrightnessVolumeTexture_D3D11();
    // A null window selects removal by index, so the loop walks the whole table, main window
    // included.
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_NUM; ++i) RemoveOutputWindow_D3D11(nullptr, i);
    ReleaseDeviceObjects_D3D11();
    ReleaseFactory_D3D11();
    // The libraries are freed after the last COM release, because those releases run code inside
    // them.
    FreeD3D11Library_D3D11();
    FreeDxgiLibrary_D3D11(1);
    DumpLiveObjectCounts_D3D11();
    // The cache is reset at the end because earlier steps still read it: the general buffers, for
    // one, compare themselves with the bound vertex buffer before they go.
    ResetDeviceStateCache_D3D11();
    return 0;
}

// Runs release, settings, start, restore and window fitting in that order. The new settings are
// stored while no device exists, so the start already works with them.
int RestartGraphicsSystem_D3D11(int kind, int width, int height, int colorBits, int refreshRate) {
    ReleaseDevice_Platform();
    // One bad dimension replaces both: a call with width 0 and height 600 takes the screen's width
    // and height, and the 600 is lost.
    if (width <= 0 || height <= 0) GetMainScreenSize(&width, &height);
    if (kind == 1) {
        SetMainScreenSize(width, height);
        // The two limits differ: 0 colour bits keeps the old depth, while a refresh rate of 0 is
        // stored and only a negative one keeps the old rate.
        if (colorBits > 0) g_GraphicsState.colorBits = colorBits;
        if (refreshRate >= 0) g_GraphicsState.refreshRate = refreshRate;
    } else {
        // Any kind other than 1 keeps the screen settings and remakes the input devices instead.
        TerminateInputDevices();
        InitInputDevices();
    }
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested;
    // Without a device nothing can be drawn: the front end is told, so that it can fall back.
    if (StartDevice_D3D11() < 0) {
        // The flag still holds 1 from the previous start, as a failed start leaves it alone.
        g_GraphicsState.hardwareActive = 0;
        return -1;
    }
    RestoreHandleResources_D3D11();
    // The graphs' textures came back empty: graphs not kept over a reset go, the others are refilled
    // from their sources (or by the game's restore function).
    DeleteResetVolatileGraphs();
    RestoreGraphContents();
    RUN_D3D11_STEP(setUpModelVertexBuffers);
    RecreateMaskScreen();
    const int main = g_D3D11Outputs.mainIndex;
    D3D11_WINDOW_FACTS facts = {};
    D3D11Platform().getWindowFacts(g_D3D11Outputs.records[main].window, &facts);
    // A plain resize is enough for a settled window. In full screen, or while the window is
    // changing mode, the whole output window is made again.
    if (GfxHostWindowed() == 1 && !facts.modeChanging) ResizeOutputWindowBuffer_D3D11(main, width, height);
    else RecreateOutputWindow_D3D11(main);
    // The draw area is put back to the full screen, so an area set for the old size does not
    // survive.
    ApplyDrawArea(0, 0, width, height);
    return 0;
}

// A restart does not come through here, so the shader packs and their images are kept across it.
int EndGraphicsDevice_D3D11() {
    ReleaseDevice_D3D11();
    ReleaseShaderPacks_D3D11();
    FreeShaderPackImages_D3D11();
    return 0;
}

// Catches a scaled mode turned on after the start, when no sub back buffer was made.
int PrepareScreenFlip_D3D11() {
    if (ScaledFullScreen()) SetUpSubBackBuffer_D3D11();
    return 0;
}

// Takes out the entry points only; a running device is not released here, so
// EndGraphicsDevice_D3D11 has to come first.
int RemoveDirect3D11Backend() {
    InstallGraphicsBackend(GRAPHICS_API_D3D11, nullptr);
    InstallGraphFilterBackend(GRAPHICS_API_D3D11, nullptr);
    // Compared before clearing, so a function that someone else has put there since stays in
    // place.
    if (g_MediaServices.SetFullscreenStateD3D11 == SetFullScreenState_D3D11)
        g_MediaServices.SetFullscreenStateD3D11 = nullptr;
    return 0;
}

int InstallDirect3D11Backend() {
    // Zeroed first, so an entry not assigned below stays null.
    GRAPHICS_BACKEND_FUNCS f = {};
    f.StartDevice = StartGraphicsDevice_D3D11;
    f.FinishDeviceStart = FinishDeviceStart_D3D11;
    f.RestartDevice = RestartGraphicsSystem_D3D11;
    f.TerminateDevice = EndGraphicsDevice_D3D11;
    // The table's release is the restart variant, which also drops masks and handle objects, not
    // the bare ReleaseDevice_D3D11.
    f.ReleaseDevice = ReleaseDeviceForRestart_D3D11;
    f.Flip = PresentScreen_D3D11;
    f.HasGraphicsDevice = IsDeviceCreated_D3D11;
    f.RefreshFullScreenScaling = PrepareScreenFlip_D3D11;
    // The draw state: the device state cache's setters.
    f.ResetDeviceStates = InitDeviceStates_D3D11;
    f.RefreshDeviceStates = RefreshAllDeviceStates_D3D11;
    // The -1 leaves the batch's 2D or 3D kind as it is.
    f.FlushVertexBatch = [](int mainThread) { return FlushVertexBatch_D3D11(-1, mainThread); };
    // The arguments are ignored: the colour is worked out again from the current state.
    f.RefreshDrawColor = [](int, int, int) { return UpdateDrawVertexColor_D3D11(); };
    // Graph blits.
    f.BlitGraph = BlitGraph_D3D11;
    f.BlitGraphStretched = BlitGraphStretched_D3D11;
    f.BlitGraphRotated = BlitGraphRotated_D3D11;
    f.BlitGraphRotatedFast = BlitGraphRotatedFast_D3D11;
    f.BlitGraphQuad = BlitGraphQuad_D3D11;
    f.BlitGraphVertexQuads = BlitGraphVertexQuads_D3D11;
    // Shapes and vertex lists.
    f.FillBox = DrawFilledBox_D3D11;
    f.DrawBoxOutline = DrawBoxOutline_D3D11;
    f.DrawLine = DrawLineShape_D3D11;
    f.DrawCircle = DrawCircle_D3D11;
    f.DrawThickCircle = DrawThickCircle_D3D11;
    f.DrawOval = DrawOval_D3D11;
    f.DrawThickOval = DrawThickOval_D3D11;
    f.DrawTriangle = DrawTriangleShape_D3D11;
    f.DrawQuadrangle = DrawQuadrangleShape_D3D11;
    f.DrawVertexList2D = [](const VTX2D_TEX *vertices, int count, int type, GRAPH_RECORD *graph, int trans) {
        return DrawVertexList2D_D3D11(vertices, count, type, graph, trans ? int(DRAW_PREP_TRANSPARENT) : 0);
    };
    f.SetBlendGraph = SetDrawBlendGraph_D3D11;
    // Draw targets, clears, fills, copies and read-back.
    f.ChangeDrawTarget = [](int, int, int, GRAPH_RECORD *target, GRAPH_RECORD *previous, SHADOW_MAP_RECORD *shadowMap,
                            SHADOW_MAP_RECORD *) { return SetDrawTarget_D3D11(target, previous, shadowMap); };
    f.BindRenderTargetSlot = BindRenderTarget_D3D11;
    f.RebindDrawTarget = RebindDrawTarget_D3D11;
    f.UpdateAlphaTargetFlag = UpdateAlphaTargetFlag_D3D11;
    f.ClearDrawTarget = ClearDrawTarget_D3D11;
    f.FillGraph = FillGraph_D3D11;
    f.CopyGraphRegion = CopyGraphRegionToGraph_D3D11;
    f.ReadDrawTargetPixel = ReadDrawTargetPixel_D3D11;
    f.LockDrawTarget = [](const MD_RECT *rect, BASEIMAGE *out, int handle, GRAPH_RECORD *graph, int face, int mip, int,
                          int) { return LockDrawTarget_D3D11(rect, out, handle, graph, face, mip); };
    f.ReleaseReadBack = UnlockDrawTarget_D3D11;
    // Graph textures and transfers into them.
    f.GetTextureFormatCaps = ImageNeedsConversion_D3D11;
    f.CreateGraphTexture = CreateGraphTexture_D3D11;
    f.ReleaseGraphTexture = ReleaseGraphTexture_D3D11;
    // The rectangle is unpacked here without a null test, so callers must pass one.
    f.TransferImageToTexture = [](GRAPH_RECORD *graph, const MD_RECT *r, int x, int y, const BASEIMAGE *image,
                                  const BASEIMAGE *alphaImage, int options, int async) {
        return UploadImageToGraph_D3D11(r->left, r->top, r->right, r->bottom, x, y, graph, image, alphaImage, options,
                                        0, async);
    };
    f.SetDrawMode = SetDrawMode_D3D11;
    f.SetDrawAddColor = SetDrawAddColor_D3D11;
    f.SetFogColor = SetFogColor_D3D11;
    f.SetFogEnable = SetFogEnable_D3D11;
    f.SetFogMode = SetFogMode_D3D11;
    f.SetFogStartEnd = SetFogRange_D3D11;
    f.SetTextureAddressModes = [](int modeU, int modeV, int stage) {
        // Equal modes go out in one call. Different ones are sent separately, and V is still sent
        // when U fails; either failure gives -1. Any negative stage becomes -1.
        if (modeU == modeV) return SetTextureAddress_D3D11(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int u = SetTextureAddressU_D3D11(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int v = SetTextureAddressV_D3D11(uint32_t(modeV), stage < 0 ? -1 : stage);
        return u < 0 || v < 0 ? -1 : 0;
    };
    f.SyncFogEnable = [] {
        // Reduced to 0 or 1 before the comparison, so another nonzero value does not look like a
        // change against a cached 1.
        const int on = g_GraphicsState.draw.fogEnable ? 1 : 0;
        return g_D3D11State.fogEnable != on ? SetFogEnable_D3D11(on) : 0;
    };
    // The draw area, the projection and the other transforms (the anisotropy reaches the samplers
    // through the draw preparation).
    f.SetViewport = SetDrawArea_D3D11;
    f.SendProjection = UpdateProjection_D3D11;
    f.SetViewMatrix = SetViewMatrix_D3D11;
    f.SetWorldMatrix = SetWorldMatrix_D3D11;
    f.SetDeviceTransform = [](int enable, const MAT4F *m) {
        SetTextureMatrix_D3D11(enable, m);
        return 0;
    };
    f.SetLightEnable = SetLightEnable_D3D11;
    f.SetLightState = SetLightState_D3D11;
    f.SetLightingEnable = SetLightingEnable_D3D11;
    // Shaders, buffers and shadow maps.
    f.GetShaderModelVersion = [] {
        const uint32_t level = g_D3D11.featureLevel;
        // Tested from the top down: level 11_0 gives 500, 10_1 falls to the second test and gives
        // 400, and 9_3 gives 200.
        return level >= MD_D3D_FEATURE_LEVEL_11_0 ? 500 : level >= MD_D3D_FEATURE_LEVEL_10_0 ? 400 : 200;
    };
    f.CreateShader = CreateShader_D3D11;
    f.ReleaseShader = ReleaseShader_D3D11;
    f.SetVertexBufferData = SetVertexOrIndexBufferData_D3D11;
    f.SetIndexBufferData = SetVertexOrIndexBufferData_D3D11;
    f.ReleaseDeviceBuffer = ReleaseBufferHandleObject_D3D11;
    f.ReleaseConstantBuffer = DeleteShaderConstantBuffer_D3D11;
    f.SendShadowMapParams = UpdateShadowParams_D3D11;
    f.SendShadowMapMatrices = UpdateShadowMatrices_D3D11;
    f.ReleaseShadowMap = ReleaseShadowMapObjects_D3D11;
    // Binds nothing itself; it raises the change flags and leaves the binding to the state code.
    f.RefreshShadowMapBinding = [](int, int) {
        g_D3D11DrawCache.texturesChanged = 1;
        g_D3D11State.changed = 1;
        return 0;
    };
    // Mask screens.
    f.CreateMaskSurfaces = CreateMaskScreen_D3D11;
    f.SetAsideMaskSurfaces = DetachMaskScreen_D3D11;
    f.RestoreMaskSurfaces = FinishMaskScreenResize_D3D11;
    f.ReleaseMaskSurfaces = ReleaseMaskScreen_D3D11;
    f.FillMaskScreen = FillMaskImage_D3D11;
    f.UpdateMaskTexture = UpdateMaskImage_D3D11;
    f.ApplyMaskEnable = SelectMaskDrawTarget_D3D11;
    f.BeginMaskedDraw = SaveTargetToMaskScreen_D3D11;
    f.EndMaskedDraw = ApplyMaskScreen_D3D11;
    // Left null, as this back end has nothing to do there: the device-lost check, the transfer
    // surfaces, the timed present, the dialog mode, the depth-graph check, the shader choice after a
    // shadow-map pass, the anisotropy of all samplers and a movie frame's surface.
    InstallGraphicsBackend(GRAPHICS_API_D3D11, &f);
    InstallGraphFilterBackend(GRAPHICS_API_D3D11, GetGraphFilterFuncs_D3D11());
    g_MediaServices.SetFullscreenStateD3D11 = SetFullScreenState_D3D11;
    return 0;
}
