// The graphics system: configuration before start-up, the start and end with the choice of the
// rendering path, screen-mode changes with their fall-backs, the device restart, and the getters.
#include "MdGfx.h"

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdImageLoad.h"
#include "MdLog.h"
#include "MdPlatform.h"
#include "MdMask.h"
#include "MdMemImgRotate.h"
#include "MdMemImgTriangle.h"
#include "MdGfxOs.h"
#include "MdGraphFilterBackend.h"
#include "MdGfxVSync.h"

#include <cstring>

// Settings are recorded in g_GraphicsState before the start, and InitGraphicsSystem turns them
// into a running renderer: it registers the handle tables, lets StartGraphicsDevice_Platform pick
// the first rendering path that starts, then resets the draw state. g_GraphicsApi and
// hardwareActive hold the outcome and steer the later calls to a back end or to the software path.
// A running system changes mode through ApplyScreenMode, which ends everything with
// TermGraphicsSystem and starts it again, trying other modes when the wanted one fails. The
// setters for the rendering path refuse to work once the host has started, because their flags are
// read only during a device start.
int32_t g_Direct3D11Forbidden = 0;

namespace {

int s_direct3D9TryExtended = 1; // the extended Direct3D 9 is tried unless the plain one is chosen

bool Started() { return GfxHostStarted() != 0; }

// The capabilities the software renderer reports in place of a device's.
void SetSoftwareCaps() {
    // The whole record is zeroed first, so nothing reported by an earlier device or a failed
    // hardware try survives into software drawing.
    GRAPHICS_DEVICE_CAPS &c = g_GraphicsState.caps;
    c = GRAPHICS_DEVICE_CAPS{};
    c.blendSubtractSupported = 1;
    c.renderTargetSlots = 1;
    c.halfPixelFree = 1;
    c.colorOrder = 1;
}

int64_t PerformanceTicks() { return static_cast<int64_t>(PlatPerformanceCounter()); }

// Software renderer half of the device start and restart: the vertical-blank object, the display
// resolution for a scaled full screen, the calibration of the vertical-blank period.
int StartSoftwareDevice() {
    CreateVSyncDirectDraw_Win();
    // A failed resolution change is the one thing that fails the software start. The
    // vertical-blank object made just before is released again, so a failed start leaves nothing
    // of it behind. The calibration comes last because it has to measure the display in its final
    // mode.
    if (GfxHostFullScreen() && g_GraphicsState.fitMode != 0 && ChangeDisplayMode_Win() < 0) {
        ReleaseVSyncDirectDraw_Win();
        return -1;
    }
    CalibrateVSyncPeriod_Win();
    return 0;
}

int TryInit() { return InitGraphicsSystem(); }

// The log line that names the renderer the start chose.
void LogChosenRenderer() {
    switch (g_GraphicsApi) {
    case GRAPHICS_API_D3D11: WriteLogUtf8("描画には Direct3D 11 を使用します\n"); break;
    case GRAPHICS_API_D3D9: WriteLogUtf8("描画には Direct3D 9 を使用します\n"); break;
    default: WriteLogUtf8("描画にはソフトウェアレンダラーを使用します\n"); break;
    }
}

void SetScreenPairs(int width, int height) { SetMainScreenSize(width, height); }

} // namespace

// ---- Configuration ---------------------------------------------------------------------------------

int SetMainScreenSize(int width, int height) {
    g_GraphicsState.screenWidth = width;
    g_GraphicsState.screenHeight = height;
    g_GraphicsState.effectiveScreenWidth = width == 0 ? 640 : width;
    g_GraphicsState.effectiveScreenHeight = height == 0 ? 480 : height;
    SetCameraAspectSource(g_GraphicsState.effectiveScreenWidth, g_GraphicsState.effectiveScreenHeight);
    return 0;
}

// Before the start this only records the mode for InitGraphicsSystem. Afterwards it runs
// ApplyScreenMode, which also returns 0 when a fall-back mode was reached, so the result is found
// by comparing the mode now in force with the wanted and the old one. 0 means the wanted mode, -2
// the 640 x 480 fall-back, -1 a refused request or another outcome.
int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    if (colorBits == 0) colorBits = 16;
    // With the doubled mode on, the size passed in is ignored, so even a zero or negative size is
    // accepted here.
    if (g_GraphicsState.doubled320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    if (!Started()) {
        SetMainScreenSize(width, height);
        g_GraphicsState.refreshRate = refreshRate;
        g_GraphicsState.colorBits = colorBits;
        // The screen format has two states: 32-bit colour gives 1, while 8 and 16 bits both give
        // 0. It must follow every change of colorBits.
        MemImgSetScreenFormat(colorBits == 32 ? 1 : 0);
        return 0;
    }
    // Copied before the change, since ApplyScreenMode overwrites these fields.
    const int oldWidth = g_GraphicsState.screenWidth, oldHeight = g_GraphicsState.screenHeight, oldBits = g_GraphicsState.colorBits, oldRate = g_GraphicsState.refreshRate;
    // With every fall-back failed the system is down: that is no fall-back to report.
    if (ApplyScreenMode(width, height, colorBits, 0, refreshRate, 0) < 0) return -1;
    // In scaled full screen the size alone decides success; depth and refresh rate are compared
    // only in the other modes.
    const bool scaledFull = GfxHostFullScreen() && g_GraphicsState.fitMode != 0;
    if (g_GraphicsState.screenWidth == width && g_GraphicsState.screenHeight == height) {
        if (scaledFull) return 0;
        if (g_GraphicsState.colorBits == colorBits && g_GraphicsState.refreshRate == refreshRate) return 0;
    }
    // The old mode came back, so the request had no effect. This is tested before the 640 x 480
    // case, so a system that was already in 640 x 480 at 16 bits and rate 0 reports -1 and not -2.
    if (g_GraphicsState.screenWidth == oldWidth && g_GraphicsState.screenHeight == oldHeight && g_GraphicsState.colorBits == oldBits && g_GraphicsState.refreshRate == oldRate)
        return -1;
    if (g_GraphicsState.screenWidth != 640 || g_GraphicsState.screenHeight != 480) return -1;
    // Example: from 800 x 600 at 32 bits, a request for 1920 x 1080 fails, the old mode fails too,
    // and 640 x 480 at 16 bits with rate 0 starts. The size is neither the wanted nor the old one,
    // so the result is -2. Had only the 32-bit try started outside scaled full screen, the result
    // would be -1.
    if (scaledFull || (g_GraphicsState.colorBits == 16 && g_GraphicsState.refreshRate == 0)) return -2;
    return -1;
}

int SetHardwareRenderingWanted(int flag) {
    if (Started()) return -1;
    g_GraphicsState.softwareOnlyRequested = flag == 0 ? 1 : 0;
    return 0;
}

int SetDirect3D11Allowed(int flag) {
    if (Started()) return -1;
    g_Direct3D11Forbidden = flag == 0 ? 1 : 0;
    return 0;
}

int RequestHardwareRendering(int flag) {
    if (Started()) return -1;
    g_GraphicsState.softwareOnlyRequested = flag == 0 ? 1 : 0;
    // A request for software drawing stays one: selecting Direct3D 9 here would ask for hardware again.
    return 0;
}

// Each code is turned into the flags that StartGraphicsDevice_Platform reads. Code 0 leaves the
// Direct3D flags as they were, and code 3 leaves the choice between the plain and the extended
// Direct3D 9 device untouched, which still counts if Direct3D 11 does not start.
int SelectGraphicsApi(int code) {
    if (Started() || code < 0 || code > 3) return -1;
    switch (code) {
    case 0: g_GraphicsState.softwareOnlyRequested = 1; break;
    case 1:
        SetHardwareRenderingWanted(1);
        SelectDirect3D9(0);
        break;
    case 2:
        SetHardwareRenderingWanted(1);
        SelectDirect3D9(1);
        break;
    default:
        SetHardwareRenderingWanted(1);
        g_GraphicsState.softwareOnlyRequested = 0;
        g_Direct3D11Forbidden = 0;
        break;
    }
    return 0;
}

// Switching it on records 320 x 240 at once through SetScreenMode, which does not restart anything
// because the host has not started. Switching it off clears only the flag; the recorded size and
// the scaling filter stay.
int SetDoubled320x240(int flag) {
    if (Started()) return -1;
    g_GraphicsState.doubled320x240 = flag;
    if (flag) {
        SetScreenMode(320, 240, g_GraphicsState.colorBits, g_GraphicsState.refreshRate);
        g_GraphicsState.scalingFilter = 1;
    }
    return 0;
}

int SetFullScreenFitMode(int mode) {
    // The comparison is with the requested mode, not the one in force, so repeating a request
    // never causes a restart.
    if (mode == g_GraphicsState.fitModeRequested) return 0;
    g_GraphicsState.fitModeRequested = mode;
    g_GraphicsState.fitMode = mode;
    if (GfxHostFullScreen()) {
        g_GraphicsHost.applyWindowStyle(1);
        // The four -1 keep the present size, depth and rate. ApplyScreenMode would return early
        // for an unchanged mode, hence the last argument, which forces the restart.
        ApplyScreenMode(-1, -1, -1, 0, -1, 1);
    }
    return 0;
}

int SetFullScreenScalingFilter(int filter, int extra) {
    (void)extra;
    g_GraphicsState.scalingFilter = filter;
    return 0;
}

int SetGdiDialogMode(int flag) {
    g_GraphicsState.gdiDialogMode = flag;
    // Only a live Direct3D 9 device is told about the mode; in the other cases the flag is just
    // stored. The device's dialog mode is switched off first, so switching on always starts from
    // the off state.
    if (g_GraphicsState.hardwareActive && g_GraphicsApi == GRAPHICS_API_D3D9 && HasGraphicsDevice_Platform()) {
        SetDeviceDialogMode_Platform(0);
        if (flag) SetDeviceDialogMode_Platform(1);
    }
    return 0;
}

int GetGdiDialogMode() { return g_GraphicsState.gdiDialogMode; }

int SelectDirect3D9(int tryExtended) {
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(0);
    s_direct3D9TryExtended = tryExtended ? 1 : 0;
    return 0;
}

int GetDirect3D9TryExtended() { return s_direct3D9TryExtended; }

// ---- Device steps ----------------------------------------------------------------------------------

int StartGraphicsDevice_Platform() {
    g_GraphicsState.hardwareActive = 0;
    if (!g_GraphicsState.softwareOnlyRequested) {
        ResetFilterShaderHandles(); // a new device has none of the old shaders
        if (!g_Direct3D11Forbidden) {
            g_GraphicsApi = GRAPHICS_API_D3D11;
            const GRAPHICS_BACKEND_FUNCS *b = GetGraphicsBackend(GRAPHICS_API_D3D11);
            if (b->StartDevice && b->StartDevice() == 0) return 0;
        }
        g_GraphicsApi = GRAPHICS_API_D3D9;
        const GRAPHICS_BACKEND_FUNCS *b = GetGraphicsBackend(GRAPHICS_API_D3D9);
        if (b->StartDevice && b->StartDevice() == 0) return 0;
    }
    // Also when only software is asked for after a hardware device: the API of the last start
    // would route every call to its back end.
    g_GraphicsApi = GRAPHICS_API_SOFTWARE;
    // Cleared a second time, so that a hardware try that failed cannot leave it set while the
    // software path runs.
    g_GraphicsState.hardwareActive = 0;
    SetSoftwareCaps();
    return StartSoftwareDevice();
}

// Runs late in InitGraphicsSystem, after the draw settings, fonts and masks are set up. The
// software path has nothing to finish and succeeds at once.
int FinishGraphicsDeviceStart_Platform() {
    if (!g_GraphicsState.hardwareActive) return 0;
    return FinishDeviceStart_Platform() < 0 ? -1 : 0;
}

// A change of 1 takes over the given mode; any other value keeps the present one. The hardware
// path tries to restart its device in place and falls back to a full end and start, while the
// software path only rebuilds its vertical-blank object and display mode.
int RestartGraphicsSystem_Platform(int change, int width, int height, int colorBits, int refreshRate) {
    // Queued loads have to be gone before the device is touched. The main thread keeps serving
    // their requests while it waits, since a load that needs it would otherwise never finish and
    // the loop would not end. The pause is 2 ms on a single processor and 0 on more.
    while (GetASyncLoadQueuedCount() > 0) {
        ServiceMainThreadRequests();
        SleepMilliseconds(PlatProcessorCount() <= 1 ? 2 : 0);
    }
    if (g_GraphicsState.hardwareActive) {
        if (RestartDevice_Platform(change, width, height, colorBits, refreshRate) >= 0) return 0;
        // The device did not come back: the back end is ended and the graphics system starts again,
        // trying the hardware interfaces in their order before the software renderer.
        TerminateDevice_Platform();
        // ApplyScreenMode calls TermGraphicsSystem, which would end the hardware device a second
        // time if this flag were still set.
        g_GraphicsState.hardwareActive = 0;
        // Without a mode change the arguments carry no mode; -1 makes ApplyScreenMode keep the
        // values in force.
        if (change != 1) width = height = colorBits = refreshRate = -1;
        if (ApplyScreenMode(width, height, colorBits, 0, refreshRate, 1) < 0) return -1;
        // ApplyScreenMode also returns 0 without doing anything when the host is neither started
        // nor starting. The state is therefore checked too: the system must be up, with either a
        // hardware device or the software renderer chosen.
        return g_GraphicsState.initialised && (g_GraphicsState.hardwareActive || g_GraphicsApi == GRAPHICS_API_SOFTWARE) ? 0 : -1;
    }
    ReleaseVSyncDirectDraw_Win();
    if (change == 1) {
        SetMainScreenSize(width, height);
        g_GraphicsState.colorBits = colorBits;
        g_GraphicsState.refreshRate = refreshRate;
    }
    // The fit mode in force is taken again from the request, as ApplyScreenMode does, before it
    // decides whether the display resolution changes.
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested;
    if (CreateVSyncDirectDraw_Win() < 0) return -1;
    if (GfxHostFullScreen() && g_GraphicsState.fitMode != 0 && ChangeDisplayMode_Win() < 0) {
        ReleaseVSyncDirectDraw_Win();
        return -1;
    }
    CalibrateVSyncPeriod_Win();
    return 0;
}

int TerminateGraphicsDevice_Platform() {
    if (g_GraphicsState.hardwareActive) {
        TerminateDevice_Platform();
    } else {
        ReleaseVSyncDirectDraw_Win();
        // A resolution the software start changed goes back to the desktop's.
        if (g_DisplayModeChanged) {
            GfxOsRestoreDisplaySettings();
            g_DisplayModeChanged = 0;
        }
    }
    // Cleared only after the branch above has used it to choose which device to end. The display
    // list is freed on both paths.
    g_GraphicsState.hardwareActive = 0;
    FreeDisplayList();
    return 0;
}

int PresentScreen_Platform() {
    if (g_GraphicsState.hardwareActive) return Flip_Platform();
    return PresentSoftwareScreen();
}

// ---- Start and end ---------------------------------------------------------------------------------

int InitGraphicsSystem() {
    if (g_GraphicsState.initialised) return 0;
    // Image loads use the transparent colour from now on.
    g_ImageLoadSettings.transparentColorFlag = 1;
    // One zero side is enough to replace both: a recorded 0 x 600 starts as 640 x 480.
    if (g_GraphicsState.screenWidth == 0 || g_GraphicsState.screenHeight == 0) SetScreenPairs(640, 480);
    if (g_GraphicsState.colorBits == 0) {
        g_GraphicsState.colorBits = 16;
        MemImgSetScreenFormat(0);
    }
    // The chain stops at the first registration that fails. The tables come before the device
    // start, so handles can be made as soon as a device exists.
    const bool registered =
        RegisterHandleType(HANDLE_TYPE_GRAPH, sizeof(GRAPH_RECORD), MAX_GRAPH_HANDLE_NUM, nullptr, TerminateGraphHandle,
                           DumpGraphHandle, u"Graph") == 0 &&
        RegisterHandleType(HANDLE_TYPE_SHADER, sizeof(SHADER_RECORD), MAX_SHADER_HANDLE_NUM, InitShaderHandleRecord,
                           TerminateShaderHandle, nullptr, u"Shader") == 0 &&
        RegisterHandleType(HANDLE_TYPE_SHADERCONSTANTBUFFER, sizeof(CONSTANT_BUFFER_RECORD),
                           MAX_SHADERCONSTANTBUFFER_HANDLE_NUM, InitConstantBufferHandleRecord,
                           TerminateConstantBufferHandle, nullptr, u"ShaderConstantBuffer") == 0 &&
        RegisterHandleType(HANDLE_TYPE_VERTEXBUFFER, sizeof(BUFFER_RECORD), MAX_VERTEXBUFFER_HANDLE_NUM,
                           InitBufferHandleRecord, TerminateBufferHandle, nullptr, u"VertexBuffer") == 0 &&
        RegisterHandleType(HANDLE_TYPE_INDEXBUFFER, sizeof(BUFFER_RECORD), MAX_INDEXBUFFER_HANDLE_NUM,
                           InitBufferHandleRecord, TerminateBufferHandle, nullptr, u"IndexBuffer") == 0 &&
        RegisterHandleType(HANDLE_TYPE_SHADOWMAP, sizeof(SHADOW_MAP_RECORD), MAX_SHADOWMAP_HANDLE_NUM,
                           InitShadowMapHandleRecord, TerminateShadowMapHandle, nullptr, u"ShadowMap") == 0;
    if (!registered || StartGraphicsDevice_Platform() < 0) {
        // The tables registered so far go with the end (it discards them even when not initialised).
        g_GraphicsState.initialised = 1;
        // TermGraphicsSystem returns early unless initialised is set, which is why the flag is
        // raised for this clean-up. It is 0 again when the call returns.
        TermGraphicsSystem();
        return -1;
    }
    g_GraphicsState.initialised = 1;
    LogChosenRenderer();
    // The hardware path puts the new device into a known state, while the software path needs its
    // screen images in memory. Either must be done before the draw settings are reset and the
    // first clear draws into the target.
    if (g_GraphicsState.hardwareActive) ResetDeviceStates_Platform();
    else SetUpScreenMemImgs();
    ResetDrawSettings();
    MemImgInitTables();
    SetMemImgTriangleFunctions(MemImgFillTriangle, MemImgBlitRotated);
    g_GraphicsHost.initFontSystem();
    InitMaskSystem();
    if (FinishGraphicsDeviceStart_Platform() < 0) {
        TermGraphicsSystem();
        return -1;
    }
    // The draw target is cleared and presented several times, so the first pictures shown are
    // empty ones. inFlip is set only around the presentation. Moving flipTime into
    // previousFlipTime before reading the counter gives both fields real times, one presentation
    // apart, before the first flip of the program.
    for (int i = 0; i < 6; ++i) {
        ClearDrawTarget(nullptr);
        g_GraphicsState.inFlip = 1;
        PresentScreen_Platform();
        g_GraphicsState.previousFlipTime = g_GraphicsState.flipTime;
        g_GraphicsState.inFlip = 0;
        g_GraphicsState.flipTime = PerformanceTicks();
    }
    return 0;
}

// Handles are deleted in two passes. The first runs while the device still exists, so that graphs,
// buffers and shaders can release what they hold in it; the second runs after the device has ended
// and covers all six types that InitGraphicsSystem registered. The font system's graphs are ended
// first, even when the graphics system is not up.
int TermGraphicsSystem() {
    g_GraphicsHost.termFontSystemGraphs();
    if (!g_GraphicsState.initialised) return 0;
    g_GraphicsState.terminating = 1;
    EndMaskSystem();
    g_GraphicsHost.deleteAllModels();
    // Graphs go through a filter in this pass; the other types are deleted without one.
    DeleteHandlesOfType(HANDLE_TYPE_GRAPH, IsGraphKeptOnReleaseAll);
    DeleteHandlesOfType(HANDLE_TYPE_SHADOWMAP, nullptr);
    ReleaseTransferSurfaces_Platform();
    DeleteHandlesOfType(HANDLE_TYPE_VERTEXBUFFER, nullptr);
    DeleteHandlesOfType(HANDLE_TYPE_INDEXBUFFER, nullptr);
    DeleteHandlesOfType(HANDLE_TYPE_SHADERCONSTANTBUFFER, nullptr);
    DeleteHandlesOfType(HANDLE_TYPE_SHADER, nullptr);
    DeleteEveryLight();
    ReleaseScreenMemImgs();
    // Must stay below the first pass of deletions: it ends the device and clears hardwareActive,
    // which tells the rest of the code which path is in use.
    TerminateGraphicsDevice_Platform();
    FreeVertexListBuffer();
    // The pointer and count are reset with the memory, so a later end does not free the list
    // twice.
    if (g_GraphicsState.createSettings.handleList) {
        FreeLibMemory(g_GraphicsState.createSettings.handleList);
        g_GraphicsState.createSettings.handleList = nullptr;
        g_GraphicsState.createSettings.handleListCount = 0;
    }
    DeleteAllHandlesOfType(HANDLE_TYPE_SHADOWMAP);
    DeleteAllHandlesOfType(HANDLE_TYPE_VERTEXBUFFER);
    DeleteAllHandlesOfType(HANDLE_TYPE_INDEXBUFFER);
    DeleteAllHandlesOfType(HANDLE_TYPE_SHADER);
    DeleteAllHandlesOfType(HANDLE_TYPE_SHADERCONSTANTBUFFER);
    DeleteAllHandlesOfType(HANDLE_TYPE_GRAPH);
    FreeDrawScratchBuffers();
    // These pointers must not outlive the screen images released above.
    g_GraphicsState.softwareTarget = nullptr;
    g_GraphicsState.softwareBlendImage = nullptr;
    g_GraphicsState.locked = 0;
    g_GraphicsState.terminating = 0;
    g_GraphicsState.initialised = 0;
    return 0;
}

// A value of -1 keeps the present size, depth or rate, and an unchanged mode is skipped unless
// force or forceRestart is set. The result is 0 whenever some mode started, even a fall-back, so
// callers that care must look at g_GraphicsState. -1 means that no mode started and the system is
// down.
int ApplyScreenMode(int width, int height, int colorBits, int force, int refreshRate, int forceRestart) {
    // The destructor clears the flag on every way out, including the early returns.
    struct ModeChangeFlag {
        ModeChangeFlag() { g_GraphicsState.modeChangeInProgress = 1; }
        ~ModeChangeFlag() { g_GraphicsState.modeChangeInProgress = 0; }
    } flag;
    FlushPendingDraws();
    if (width == -1) width = g_GraphicsState.screenWidth;
    if (height == -1) height = g_GraphicsState.screenHeight;
    if (colorBits == -1) colorBits = g_GraphicsState.colorBits;
    if (refreshRate == -1) refreshRate = g_GraphicsState.refreshRate;
    if (width == g_GraphicsState.screenWidth && height == g_GraphicsState.screenHeight && colorBits == g_GraphicsState.colorBits &&
        refreshRate == g_GraphicsState.refreshRate && !force && !forceRestart)
        return 0;
    WriteLogUtf16(u"画面モード変更処理を開始します\n");
    IndentLog();
    // The default font's state must be saved before TermGraphicsSystem ends the font system; it is
    // put back before the new start.
    const bool fontKept = g_GraphicsState.initialised && g_GraphicsHost.keepDefaultFontState() == 1;
    g_GraphicsState.sizeBeforeModeChange[0] = g_GraphicsState.screenWidth;
    g_GraphicsState.sizeBeforeModeChange[1] = g_GraphicsState.screenHeight;
    // The old mode is the next one tried if the new mode fails, so it is kept before the fields
    // are overwritten.
    const int oldWidth = g_GraphicsState.screenWidth, oldHeight = g_GraphicsState.screenHeight, oldBits = g_GraphicsState.colorBits, oldRate = g_GraphicsState.refreshRate;
    if (!GfxHostStarted() && !GfxHostStarting()) {
        UnindentLog();
        return 0;
    }
    // Nothing of the old mode may stay up, because InitGraphicsSystem returns at once while
    // initialised is set.
    if (g_GraphicsState.initialised) TermGraphicsSystem();
    SetMainScreenSize(width, height);
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested;
    g_GraphicsState.refreshRate = refreshRate;
    g_GraphicsState.colorBits = colorBits;
    MemImgSetScreenFormat(colorBits == 32 ? 1 : 0);
    if (fontKept) g_GraphicsHost.restoreDefaultFontState();
    // Each failed start has already cleaned up after itself, so the tries can follow one another
    // directly. The order is the old mode, 640 x 480 at 16 bits, then at 32 bits, both with rate
    // 0. A 320 x 240 request has one more try ahead of these.
    if (TryInit() < 0) {
        bool done = false;
        if (g_GraphicsState.screenWidth == 320 && g_GraphicsState.screenHeight == 240) {
            SetScreenPairs(640, 480);
            SetDoubled320x240(1);
            done = TryInit() == 0;
        }
        // A mode to try: size, depth and rate, then the start.
        auto tryMode = [](int width, int height, int bits, int rate) {
            SetMainScreenSize(width, height);
            g_GraphicsState.colorBits = bits;
            g_GraphicsState.refreshRate = rate;
            MemImgSetScreenFormat(bits == 32 ? 1 : 0);
            return TryInit() == 0;
        };
        if (!done) done = tryMode(oldWidth, oldHeight, oldBits, oldRate);
        if (!done) done = tryMode(640, 480, 16, 0);
        if (!done) done = tryMode(640, 480, 32, 0);
        if (!done) {
            WriteLogUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
            UnindentLog();
            return -1;
        }
    }
    // Scaled full screen skips this; windows and unscaled full screen get their style applied for
    // the new mode.
    if (!GfxHostFullScreen() || g_GraphicsState.fitMode == 0) g_GraphicsHost.applyWindowStyle(1);
    UnindentLog();
    WriteLogUtf16(u"画面モード変更処理は正常に終了しました\n");
    g_GraphicsHost.pumpWindowMessagesBody();
    // The restart replaced the device or the screen images, so the target recorded for slot 0 has
    // to be bound anew.
    BindRenderTarget(0, g_GraphicsState.draw.renderTargets[0], g_GraphicsState.draw.renderTargetFaces[0], g_GraphicsState.draw.renderTargetMips[0]);
    if (g_GraphicsState.hardwareActive) {
        // The further slots are emptied instead: their records are set to -1 and then bound that
        // way. The loop keeps to both the device's slot count and the size of the arrays. The
        // software path has one slot, so it needs none of this.
        for (int slot = 1; slot < g_GraphicsState.caps.renderTargetSlots && slot < MAX_RENDER_TARGET_SLOTS; ++slot) {
            g_GraphicsState.draw.renderTargets[slot] = -1;
            g_GraphicsState.draw.renderTargetFaces[slot] = 0;
            g_GraphicsState.draw.renderTargetMips[slot] = 0;
            UpdateAlphaTargetFlag_Platform();
            BindRenderTargetSlot_Platform(slot, -1, 0, 0);
        }
    }
    g_GraphicsHost.applyDragAcceptFiles();
    return 0;
}

int RestoreGraphicsSystem() {
    // A change of 0 asks for the same mode again. If a hardware device does not come back, the -1
    // values let the full restart keep the present settings.
    RestartGraphicsSystem_Platform(0, -1, -1, -1, -1);
    return 0;
}

// ---- Getters ---------------------------------------------------------------------------------------

int GetFullScreenFitMode() { return g_GraphicsState.fitMode; }
int IsScaledFullScreen() { return GfxHostFullScreen() && g_GraphicsState.fitMode != 0 ? 1 : 0; }

// Before the start the answer is only what was requested, so it can be 1 and turn to 0 once the
// hardware tries have failed.
int IsHardwareRenderingUsed() {
    if (!Started()) return g_GraphicsState.softwareOnlyRequested ? 0 : 1;
    return g_GraphicsState.hardwareActive;
}

int GetWaitVSync() { return g_GraphicsState.noVSyncWait == 0 ? 1 : 0; }

int GetDisplayRefreshRate() {
    const int rate = GfxOsGetWindowRefreshRate(g_GraphicsHost.getOutputWindowHandle());
    // Rates below 20 count as unknown: 1 gives -1, while 20 and 60 are returned as they are.
    return rate < 20 ? -1 : rate;
}

int GetShaderModelVersion() {
    // The software renderer has no shader model, so 0 is returned without asking a back end.
    if (!g_GraphicsState.hardwareActive) return 0;
    return GetShaderModelVersion_Platform();
}

void *GetDirectDraw7Object() { return GetVSyncDirectDrawObject(); }
int GetGraphicsApi() { return g_GraphicsApi; }
