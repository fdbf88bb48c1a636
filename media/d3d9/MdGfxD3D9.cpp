// The life of the Direct3D 9 back end: what its start creates and in which order, the calibration
// after the start, what goes before a device is dropped, how it comes back after a change of
// screen mode or a lost device, how it ends, the sub back buffer, the two work pools, and the
// back-end table through which the front end reaches all of it.
#include "MdGfxD3D9.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Blit.h"
#include "MdGfxD3D9ConstSets.h"
#include "MdGfxD3D9Filter.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Mask.h"
#include "MdGfxD3D9MovieSurface.h"
#include "MdGfxD3D9Platform.h"
#include "MdGfxD3D9Shaders.h"
#include "MdGfxD3D9Shape.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Blend.h"
#include "MdGfxD3D9Settings.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9Target.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdASyncLoad.h"
#include "MdClock.h"
#include "MdGfx.h"
#include "MdGfxMath.h"
#include "MdGfxOs.h"
#include "MdGfxVSync.h"
#include "MdGraphFilterBackend.h"
#include "MdGraphRestore.h"
#include "MdInput.h"
#include "MdLog.h"
#include "MdMask.h"
#include "MdMemory.h"

#include <cstring>
#include <initializer_list>

// Runs the Direct3D 9 device from creation to release and hands the front end a table of functions
// to drive it. InitializeDevice_D3D9 builds the library, the Direct3D object, the device and its
// fixed resources in that order, and both the first start and RestartGraphicsSystem_D3D9 go
// through it. The release functions undo this from the outside in: resources first, then the
// device, then the Direct3D object. The two pools keep system memory surfaces and textures for
// reuse. Their entries outlive a restart, so an index that was lent before it still names the same
// entry afterwards.
D3D9_BACKEND_STEPS g_D3D9Steps = {};
D3D9_BACKEND_STATE g_D3D9State = {0, -0.5f, -0.5f, 0, 0, 0, 0, {0, 0, 0, 0}, nullptr, 0, 0, 0, 0, 0, nullptr};
D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer = {};
// A pool entry is free (inUse 0), idle (inUse 1, lent 0) or lent (both 1). The pool's count is the
// number of entries with inUse set, and the search in LendPoolEntry relies on it.
SYSMEM_POOL_D3D9 g_D3D9SurfacePool = {};
SYSMEM_POOL_D3D9 g_D3D9TexturePool = {};

namespace {

// True only in full screen with a fit mode other than 0. The start then draws into a sub back
// buffer instead of the back buffer.
bool ScaledFullScreen() { return GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0; }

// ---- Pools ---------------------------------------------------------------------------------------

void ReleaseEntry(SYSMEM_POOL_D3D9 &pool, SYSMEM_POOL_ENTRY_D3D9 &e) {
    // The entry must be in use when this is called, because the count goes down without a test.
    // The keys stay in the slot, but inUse 0 keeps them from being matched.
    ReleaseObject_D3D9(e.object, 0);
    e.object = nullptr;
    e.inUse = 0;
    e.lent = 0;
    e.useCount = 0;
    --pool.count;
}

// With keepLent set only idle entries go. With 0 the lent ones go too, and their borrowers'
// indices then name free slots.
int ReleaseEntries(SYSMEM_POOL_D3D9 &pool, int keepLent) {
    for (SYSMEM_POOL_ENTRY_D3D9 &e : pool.entries)
        if (e.inUse && !(keepLent && e.lent)) ReleaseEntry(pool, e);
    return 0;
}

// Releases what has lain idle for at least D3D9_POOL_IDLE_MS. Off the main thread it touches
// nothing and returns -1.
int PurgeIdle(SYSMEM_POOL_D3D9 &pool, uint32_t now) {
    if (!IsMainThread()) return -1;
    // An entry returned at 0x7FFFFFF0 and looked at when the clock has wrapped to 0x10 gives
    // 0x80000020, which the mask turns into an age of 0x20, or 32 ms.
    for (SYSMEM_POOL_ENTRY_D3D9 &e : pool.entries) {
        // The millisecond clock has 31 bits: the age is taken modulo 2^31.
        if (e.inUse && !e.lent && ((now - e.returnTime) & 0x7FFFFFFFu) >= D3D9_POOL_IDLE_MS) ReleaseEntry(pool, e);
    }
    return 0;
}

// Ends a loan without releasing the object, so the next request with the same keys can have it. An
// index out of range, such as the -1 of a failed request, is ignored and gives 0.
int ReturnEntry(SYSMEM_POOL_D3D9 &pool, int index) {
    if (index < 0 || index >= D3D9_SYSMEM_POOL_SIZE) return 0;
    SYSMEM_POOL_ENTRY_D3D9 &e = pool.entries[index];
    // Only a lent entry is stamped. Returning the same index twice does not make an idle entry
    // look younger to PurgeIdle.
    if (e.inUse && e.lent) {
        e.lent = 0;
        e.returnTime = uint32_t(GetMillisecondCount());
    }
    return 0;
}

// The device objects of the pools' entries again after a restart; an entry whose object cannot be
// made is dropped.
void RestorePoolObjects() {
    // In use without an object is the state ReleaseDeviceResources_D3D9 leaves behind. The new
    // object is made from the entry's keys in the same slot, so lent indices stay valid; the old
    // contents are not copied.
    for (SYSMEM_POOL_ENTRY_D3D9 &e : g_D3D9TexturePool.entries) {
        if (!e.inUse || e.object) continue;
        if (CreateSysMemTextureObject_D3D9(&e) < 0) ReleaseEntry(g_D3D9TexturePool, e);
    }
    for (SYSMEM_POOL_ENTRY_D3D9 &e : g_D3D9SurfacePool.entries) {
        if (!e.inUse || e.object) continue;
        if (CreateSysMemSurfaceObject_D3D9(&e) < 0) ReleaseEntry(g_D3D9SurfacePool, e);
    }
}

// ---- The calibration's probe through the front end ----------------------------------------------

int ProbeThroughFrontEnd(uint32_t pixels[2]) {
    // The probe draws with the front end's own shape calls, which end in these three table
    // functions. If one of them is not installed there is nothing to measure.
    const GRAPHICS_BACKEND_FUNCS *b = GetGraphicsBackend(GRAPHICS_API_D3D9);
    if (!b->DrawCircle || !b->FillBox || !b->ReadDrawTargetPixel) return -1;
    // The square starts black, so that nothing drawn before reads as the circle.
    DrawBoxShape(5, 5, 28, 28, PackScreenColor(0, 0, 0), 1);
    // Centre 16 and radius 10 should fill x from 6 to 26. The pixel at x = 5 is one step outside
    // and should stay black, while the one at x = 26 is the last inside and should be white.
    DrawCircleShape(16, 16, 10, PackScreenColor(255, 255, 255), 1, 1);
    const int left = ReadDrawTargetPixel(5, 16), right = ReadDrawTargetPixel(26, 16);
    // The test square is painted over with the background colour, so the probe leaves no picture
    // on the screen. This happens before the failure test, so a failed read is cleaned up as well.
    const int32_t *c = g_GraphicsState.backgroundColor;
    DrawBoxShape(5, 5, 28, 28, PackScreenColor(c[0], c[1], c[2]), 1);
    // Sends the covering square to the device now, instead of leaving it among the gathered
    // vertices.
    FlushVertexBatch_D3D9(0);
    // A failed read is no picture of the circle: the offsets stay.
    if (left == -1 || right == -1) return -1;
    pixels[0] = uint32_t(left);
    pixels[1] = uint32_t(right);
    return 0;
}

// Only the colour counts; the top eight bits are masked off.
bool Dark(uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }

// The circle reaches one pixel too far left, or not to its right end.
bool OffByOne(const uint32_t pixels[2]) { return !Dark(pixels[0]) || Dark(pixels[1]); }

// The failure path of the start: everything made so far goes.
int FailStart() {
    // Any step of the start can end here, so the list runs in full however little was made. What
    // belongs to the device goes before the device, the device before the Direct3D object, and
    // that before the library holding their code.
    ReleaseDepthBuffer_D3D9();
    ReleaseSubBackBuffer_D3D9();
    ReleaseObject_D3D9(g_D3D9DeviceInfo.backBuffer, 0);
    g_D3D9DeviceInfo.backBuffer = nullptr;
    ReleaseDeviceObject_D3D9();
    g_D3D9State.inScene = 0;
    ReleaseDirect3DObject_D3D9();
    FreeD3D9Library_D3D9();
    ReleaseVSyncDirectDraw_Win();
    return -1;
}

} // namespace

// ---- Start ---------------------------------------------------------------------------------------

int InitializeDevice_D3D9() {
    // Stays 0 until every required step has succeeded, so a failed start or restart leaves the
    // hardware marked as inactive.
    g_GraphicsState.hardwareActive = 0;
    if (LoadD3D9Library_D3D9() < 0 || CreateVSyncDirectDraw_Win() < 0) return FailStart();
    // A failed Ex device comes back once as -2: the next object is the plain one.
    for (;;) {
        if (CreateDirect3DObject_D3D9() < 0) return FailStart();
        // Three outcomes: 0 goes on, -2 goes round again for a new Direct3D object, and any other
        // value ends the start through FailStart.
        const int result = SetUpDevice_D3D9();
        if (result == -2) continue;
        if (result != 0) return FailStart();
        break;
    }
    if (CreateDepthBuffer_D3D9() < 0) return FailStart();
    InitShaders_D3D9();
    // Vertex declarations, the brightness volume and the sub back buffer are made only for a
    // device with programmable shaders. Their results are not tested, so only the steps above can
    // make the start fail.
    if (g_GraphicsState.caps.programmableShaders) {
        CreateVertexDeclarations_D3D9();
        CreateBrightnessVolumeTexture_D3D9();
        if (ScaledFullScreen()) CreateSubBackBuffer_D3D9();
    }
    g_GraphicsState.hardwareActive = 1;
    return 0;
}

// The first start also resets the shader constant sets. A restart calls InitializeDevice_D3D9
// directly and so does not reset them here.
int StartGraphicsDevice_D3D9() {
    if (InitializeDevice_D3D9() < 0) return -1;
    ResetShaderConstantSets_D3D9();
    return 0;
}

// The start's calibration calls the probe through this pointer, so another probe can be put in its
// place. A null pointer leaves the default offsets.
SPAN_PROBE_D3D9 g_D3D9StartSpanProbe = ProbeThroughFrontEnd;

void CalibrateShapeSpanOffset_D3D9(SPAN_PROBE_D3D9 probe) {
    D3D9_BACKEND_STATE &s = g_D3D9State;
    s.spanOffsetLeft = s.spanOffsetRight = -0.5f;
    s.spanOffsetFilterFlag = 0;
    uint32_t pixels[2];
    // A black left pixel with a white right one is a correct circle and keeps -0.5. If the left
    // pixel is white, or the right one black, the search goes on.
    if (!probe || probe(pixels) < 0 || !OffByOne(pixels)) return;
    s.spanOffsetLeft = -0.1f;
    // If the second probe cannot be read, -0.1 stays, as the first one has already shown -0.5 to
    // be wrong.
    if (probe(pixels) < 0) return;
    if (OffByOne(pixels)) s.spanOffsetLeft = 0.0f;
}

int FinishGraphicsStartUp_D3D9() {
    // The states are sent before the calibration, because the probe really draws and its result
    // depends on them.
    RefreshAllDeviceStates_D3D9();
    CalibrateShapeSpanOffset_D3D9(g_D3D9StartSpanProbe);
    return 0;
}

// ---- Release and end -----------------------------------------------------------------------------

int ReleaseDeviceResources_D3D9() {
    // Drops what handles and pools hold on the device, while the device still exists. The handles'
    // objects come back in RestoreHandleResources_D3D9 and the pools' in RestorePoolObjects.
    ReleaseAllGraphTextures();
    ReleaseOtherHandleObjects_D3D9();
    // The entries keep their keys and flags: the restart makes their objects again.
    for (SYSMEM_POOL_D3D9 *pool : {&g_D3D9TexturePool, &g_D3D9SurfacePool}) {
        for (SYSMEM_POOL_ENTRY_D3D9 &e : pool->entries) {
            if (!e.inUse) continue;
            ReleaseObject_D3D9(e.object, 0);
            e.object = nullptr;
        }
    }
    return 0;
}

// Takes down the device and all that the back end itself made for it. It does not touch the pools
// or the graph textures; ReleaseDevice_D3D9 releases those first when a restart is to follow.
int TerminateDevice_D3D9() {
    D3D9Platform().ensureSystemFunctions();
    RUN_D3D9_STEP(releaseModelVertexBuffers);
    ReleaseMaskScreen_D3D9(); // the front end's mask may outlive the device
    ReleaseVertexDeclarations_D3D9();
    ReleaseShaders_D3D9();
    // The flag is cleared first and the display settings are put back once, so a second call does
    // not restore them again.
    if (g_DisplayModeChanged) {
        g_DisplayModeChanged = 0;
        GfxOsRestoreDisplaySettings();
    }
    ReleaseDepthBuffer_D3D9();
    ReleaseSubBackBuffer_D3D9();
    ReleaseObject_D3D9(g_D3D9DeviceInfo.backBuffer, 0);
    g_D3D9DeviceInfo.backBuffer = nullptr;
    ReleaseBrightnessVolumeTexture_D3D9();
    // From here on nothing made by the device may be used. The order device, Direct3D object,
    // library matters, since releasing an object runs code inside the library.
    ReleaseDeviceObject_D3D9();
    // An open scene ends with its device. Were the flag left set, the next device would be taken
    // to have a scene begun.
    g_D3D9State.inScene = 0;
    ReleaseDirect3DObject_D3D9();
    ReleaseVSyncDirectDraw_Win();
    FreeD3D9Library_D3D9();
    FreeDisplayList();
    ForgetMovieSurfaceRanges_D3D9();
    return 0;
}

// The release before a restart. Pool entries and shader packs are kept, so that the restart can
// build on them.
int ReleaseDevice_D3D9() {
    ReleaseMaskSurfaces();
    ReleaseDeviceResources_D3D9();
    TerminateDevice_D3D9();
    return 0;
}

// The final end: unlike ReleaseDevice_D3D9 it also drops the shader packs and marks the hardware
// as inactive.
int EndGraphicsDevice_D3D9() {
    TerminateDevice_D3D9();
    ReleaseShaderPacks_D3D9();
    g_GraphicsState.hardwareActive = 0;
    return 0;
}

// ---- Restart -------------------------------------------------------------------------------------

int RestoreDeviceStates_D3D9() {
    // Returns -1 without a device and leaves the batch and the cached states as they were.
    if (!IsDeviceCreated_D3D9()) return -1;
    DeviceSetRenderState_D3D9(MD_D3DRS_DITHERENABLE, 0);
    g_D3D9Batch.count = 0; // the gathered vertices belong to the old device's frame
    // A new device starts with Direct3D's default states, so the values remembered on our side
    // have to be sent again to match it.
    ResendCachedStates_D3D9();
    return 0;
}

// Kind 1 is a change of screen mode and takes the new size, colour depth and refresh rate. Kind 0
// brings the same screen back, ignores those values and restores the draw area and the matrices.
int RestartGraphicsSystem_D3D9(int kind, int width, int height, int colorBits, int refreshRate) {
    ReleaseDevice_Platform();
    if (kind == 1) {
        int w = 0, h = 0;
        GetMainScreenSize(&w, &h);
        // A size of 0 or less keeps the present one for that axis: on a 640 x 480 screen, width
        // 1280 with height 0 gives 1280 x 480.
        SetMainScreenSize(width > 0 ? width : w, height > 0 ? height : h);
        // A refresh rate of 0 is taken as a value and only a negative one keeps the old. The
        // colour depth must be above 0 to be taken.
        if (refreshRate >= 0) g_GraphicsState.refreshRate = refreshRate;
        if (colorBits > 0) g_GraphicsState.colorBits = colorBits;
        MemImgSetScreenFormat(g_GraphicsState.colorBits == 32 ? 1 : 0);
    } else {
        TerminateInputDevices();
        InitInputDevices();
    }
    // A fit mode asked for earlier takes effect only here. It has to be in place before the device
    // is created, because the start is where the sub back buffer is decided.
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested;
    // Without a device nothing can be drawn: the front end is told, so that it can fall back.
    if (InitializeDevice_D3D9() < 0) return -1;
    // Objects come back before anything refers to them: pools, handle resources and masks first,
    // then the render target, the states and the graph contents.
    RestorePoolObjects();
    RestoreHandleResources_D3D9();
    RecreateMaskScreen();
    CAMERA_STATE &camera = g_GraphicsState.camera;
    // These are copies, not references. The calls below may change the camera, and kind 0 needs
    // the matrices as they were before the restart.
    const MAT4D view = camera.viewD, projection = camera.projectionD, viewport = camera.viewportD;
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    // Only slot 0 is bound here, as the steps that follow need a main target. The other slots wait
    // until the end.
    BindRenderTarget(0, D.renderTargets[0], D.renderTargetFaces[0], 0);
    RestoreDeviceStates_D3D9();
    DeleteResetVolatileGraphs();
    RestoreGraphContents();
    // Sent after the graph contents are restored, so that whatever states that work left on the
    // device do not remain.
    RefreshAllDeviceStates_D3D9();
    RUN_D3D9_STEP(setUpModelVertexBuffers);
    // The new device knows none of the lights, so all of them are marked to be sent again.
    g_GraphicsState.lights.resendAll = 1;
    if (kind == 0) {
        // The area is copied first, since ApplyDrawArea may write to the very setting it is being
        // read from.
        const MD_RECT area = D.drawArea;
        ApplyDrawArea(area.left, area.top, area.right, area.bottom);
        const MAT4D world = camera.worldD;
        StoreWorldMatrixD(&world);
        // View, projection and viewport go in after ApplyDrawArea, so that the saved matrices are
        // the ones that remain.
        StoreViewMatrixD(&view);
        ApplyProjectionMatrixD(&projection);
        StoreViewportMatrixD(&viewport);
    } else {
        // After a mode change the old area may not fit the new screen. It is set to the whole
        // screen, and the saved matrices are not put back.
        int w = 0, h = 0;
        GetMainScreenSize(&w, &h);
        ApplyDrawArea(0, 0, w, h);
    }
    // Extra slots start at 1 and are limited by both what the device offers and the size of our
    // own tables.
    for (int slot = 1; slot < g_GraphicsState.caps.renderTargetSlots && slot < D3D9_RENDER_TARGET_SLOTS; ++slot)
        BindRenderTarget(slot, D.renderTargets[slot], D.renderTargetFaces[slot], 0);
    return 0;
}

int RestoreIfDeviceLost_D3D9() {
    // The scene is closed before the test for a lost device. The result is 0 whether or not a
    // restore was needed or worked.
    if (IsDeviceCreated_D3D9()) EndSceneIfBegun_D3D9();
    if (IsDeviceLost_D3D9()) RestoreGraphicsSystem();
    return 0;
}

// ---- Small device services -----------------------------------------------------------------------

int SetDialogBoxMode_D3D9(int on) {
    if (!IsDeviceCreated_D3D9()) return 0;
    // The dialog box mode is switched outside a scene. Without a device the call does nothing and
    // returns 0.
    EndSceneIfBegun_D3D9();
    DeviceSetDialogBoxMode_D3D9(on);
    return 0;
}

int GetShaderModelVersion_D3D9() {
    // Returns 0 when there is no device or it has no programmable shaders, so a caller can take 0
    // as "no shaders".
    if (!IsDeviceCreated_D3D9() || !g_GraphicsState.caps.programmableShaders) return 0;
    return AdapterShaderModel_D3D9();
}

int SelectDirect3D9_D3D9(int exAllowed) {
    // The choice between the plain and the Ex interface can only be made before the host has
    // started; later calls change nothing and return -1.
    if (GfxHostStarted()) return -1;
    SelectDirect3D9(exAllowed);
    g_D3D9.noEx = exAllowed ? 0 : 1;
    return 0;
}

// ---- Sub back buffer -----------------------------------------------------------------------------

int CreateSubBackBuffer_D3D9() {
    // An existing surface is kept, so a repeated call is harmless and does not check whether the
    // screen size has changed.
    if (g_D3D9SubBackBuffer.surface) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    // Gathered draws belong to the present target. They are sent and the scene is closed before
    // the target changes.
    FlushPendingDraws();
    EndSceneIfBegun_D3D9();
    const bool userImage = g_GraphicsState.userScreenImage != nullptr;
    // With a user image the picture lives in a plain texture. Direct3D 9 textures cannot be
    // multisampled, so multisampling is switched off for the screen as a whole.
    if (userImage) g_GraphicsState.screenSampleCount = g_GraphicsState.screenSampleQuality = 0;
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const uint32_t backBufferFormat = g_D3D9DeviceInfo.backBufferFormat;
    // Without multisampling a texture is tried first, as its picture can be sampled when it is put
    // on the screen. With multisampling this block is skipped and a bare render target is made
    // below.
    if (g_GraphicsState.screenSampleCount == 0 && g_GraphicsState.screenSampleQuality == 0) {
        int tw = width, th = height;
        if (g_GraphicsState.caps.pow2Required) {
            // Rounds each side up to a power of two by itself: 640 x 480 becomes 1024 x 512, and a
            // side that already is a power of two stays.
            for (tw = 1; tw < width;) tw *= 2;
            for (th = 1; th < height;) th *= 2;
        }
        uint32_t format = backBufferFormat;
        if (userImage) {
            // One row for each user colour type, in order of preference; a 0 ends the row. The
            // device's first accepted format wins.
            static const uint32_t kCandidates[5][4] = {
                {MD_D3DFMT_R5G6B5, MD_D3DFMT_X1R5G5B5, MD_D3DFMT_A1R5G5B5, 0},
                {MD_D3DFMT_X1R5G5B5, MD_D3DFMT_A1R5G5B5, MD_D3DFMT_R5G6B5, 0},
                {MD_D3DFMT_X1R5G5B5, MD_D3DFMT_A1R5G5B5, MD_D3DFMT_R5G6B5, 0},
                {MD_D3DFMT_X8B8G8R8, 0, 0, 0},
                {0, 0, 0, 0},
            };
            static const int kFallbackRow[5] = {6, 6, 10, 7, 7};
            const int type = g_GraphicsState.userScreenColorType;
            if (type >= 0 && type < 5) {
                // The fallback goes in first and a candidate only replaces it, so a format is set
                // even if the device accepts none of the row. The last row has no candidates and
                // always uses its fallback.
                g_D3D9SubBackBuffer.lastUserImageFormat = g_D3D9FormatTable.formats[kFallbackRow[type]];
                for (uint32_t candidate : kCandidates[type]) {
                    if (candidate == 0) break;
                    if (Direct3DCheckDeviceFormat_D3D9(g_D3D9.adapter, MD_D3DDEVTYPE_HAL, backBufferFormat, 0,
                                                       MD_D3DRTYPE_TEXTURE, candidate) == MD_D3D_OK) {
                        g_D3D9SubBackBuffer.lastUserImageFormat = candidate;
                        break;
                    }
                }
            }
            // A colour type outside 0 to 4 skips the choice and reuses the format found last time.
            format = g_D3D9SubBackBuffer.lastUserImageFormat;
        }
        if (DeviceCreateTextureDirect_D3D9(uint32_t(tw), uint32_t(th), 1, userImage ? 0u : uint32_t(MD_D3DUSAGE_RENDERTARGET),
                                           format, MD_D3DPOOL_DEFAULT, &g_D3D9SubBackBuffer.texture) != MD_D3D_OK ||
            !g_D3D9SubBackBuffer.texture) {
            g_D3D9SubBackBuffer.texture = nullptr;
            WriteLogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                                int(backBufferFormat), tw, th);
        } else {
            g_D3D9SubBackBuffer.width = tw;
            g_D3D9SubBackBuffer.height = th;
            g_D3D9SubBackBuffer.format = format;
            // The rest of the code works with the texture's top level as a surface. If it cannot
            // be had the texture is useless, so both are released and the call fails.
            if (TextureGetSurfaceLevelDirect_D3D9(g_D3D9SubBackBuffer.texture, 0, &g_D3D9SubBackBuffer.surface) != MD_D3D_OK || !g_D3D9SubBackBuffer.surface) {
                g_D3D9SubBackBuffer.surface = nullptr;
                WriteLogUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
                ReleaseSubBackBuffer_D3D9();
                return -1;
            }
        }
    }
    if (!userImage) {
        // Reached without a surface when the screen is multisampled or the texture could not be
        // made. A render target of the exact screen size then takes its place.
        if (!g_D3D9SubBackBuffer.surface) {
            if (DeviceCreateRenderTargetDirect_D3D9(uint32_t(width), uint32_t(height), backBufferFormat,
                                                    uint32_t(g_GraphicsState.screenSampleCount), uint32_t(g_GraphicsState.screenSampleQuality), 0,
                                                    &g_D3D9SubBackBuffer.surface) != MD_D3D_OK ||
                !g_D3D9SubBackBuffer.surface) {
                g_D3D9SubBackBuffer.surface = nullptr;
                WriteLogUtf16(u"サブバックバッファの作成に失敗しました\n");
                return -1;
            }
            g_D3D9SubBackBuffer.width = width;
            g_D3D9SubBackBuffer.height = height;
            g_D3D9SubBackBuffer.format = backBufferFormat;
        }
        // The present picture is carried over before the next call clears the back buffer; in the
        // other order it would be lost.
        DeviceStretchRect_D3D9(g_D3D9DeviceInfo.backBuffer, nullptr, g_D3D9SubBackBuffer.surface, nullptr, MD_D3DTEXF_NONE);
    }
    DeviceColorFillDirect_D3D9(g_D3D9DeviceInfo.backBuffer, nullptr, 0);
    if (!userImage) {
        // From here on screen drawing goes to the sub back buffer. With a user image the render
        // target is left alone.
        BindScreenRenderTarget_D3D9(g_D3D9SubBackBuffer.surface);
    }
    return 0;
}

int ReleaseSubBackBuffer_D3D9() {
    // The surface is a level of the texture, so its reference is given up first. Null pointers and
    // a zero size let CreateSubBackBuffer_D3D9 start afresh; the last user image format is kept.
    ReleaseObject_D3D9(g_D3D9SubBackBuffer.surface, 0);
    ReleaseObject_D3D9(g_D3D9SubBackBuffer.texture, 0);
    g_D3D9SubBackBuffer.surface = nullptr;
    g_D3D9SubBackBuffer.texture = nullptr;
    g_D3D9SubBackBuffer.width = g_D3D9SubBackBuffer.height = 0;
    return 0;
}

// ---- Pools ---------------------------------------------------------------------------------------

namespace {

// Lends the pool's entry of these keys: an idle one that matches, else a new one (the least used
// idle entry makes room in a full pool) whose object make creates, once more after the pool's idle
// objects were released. The entry's index, or -1 when sixteen matches are lent, nothing can make
// room or the object cannot be made.
template <class Make> int LendPoolEntry(SYSMEM_POOL_D3D9 &pool, const SYSMEM_POOL_ENTRY_D3D9 &keys, Make make) {
    enum { LENT_MATCH_LIMIT = 16 };
    int free = -1, seen = 0, lentMatches = 0, i = 0;
    // Tells the caller why -1 came back: busy 1 means that lent entries stand in the way, while 0
    // means that the object could not be made.
    pool.busy = 0;
    // Stops once every entry in use has been seen. With entries 0 to 2 in use and a count of 3 it
    // ends at i = 3, having looked at no free slot.
    for (; i < D3D9_SYSMEM_POOL_SIZE && seen < pool.count; ++i) {
        SYSMEM_POOL_ENTRY_D3D9 &e = pool.entries[i];
        if (!e.inUse) {
            if (free < 0) free = i;
            continue;
        }
        ++seen;
        // All four keys must be equal. Surfaces leave key2 at 0, so it never tells two of them
        // apart.
        if (e.key0 != keys.key0 || e.key1 != keys.key1 || e.key2 != keys.key2 || e.format != keys.format) continue;
        if (!e.lent) {
            e.lent = 1;
            ++e.useCount;
            return i;
        }
        if (++lentMatches >= LENT_MATCH_LIMIT) return pool.busy = 1, -1;
    }
    if (pool.count >= D3D9_SYSMEM_POOL_SIZE) {
        free = -1;
        for (int k = 0; k < D3D9_SYSMEM_POOL_SIZE; ++k) {
            const SYSMEM_POOL_ENTRY_D3D9 &e = pool.entries[k];
            // Because of <= the later of two equally used entries goes: with use counts 3, 1, 1 in
            // the first three slots and higher ones after them, slot 2 is chosen.
            if (e.inUse && !e.lent && (free < 0 || e.useCount <= pool.entries[free].useCount)) free = k;
        }
        if (free < 0) return pool.busy = 1, -1;
        ReleaseEntry(pool, pool.entries[free]);
    } else if (free < 0) {
        // No gap was met before the search stopped, so the first free slot is at i or after it.
        free = i;
        while (free < D3D9_SYSMEM_POOL_SIZE && pool.entries[free].inUse) ++free;
        if (free >= D3D9_SYSMEM_POOL_SIZE) return -1;
    }
    SYSMEM_POOL_ENTRY_D3D9 &e = pool.entries[free];
    e = keys;
    // The slot stays marked as free while its object is being made. The release of idle entries
    // below therefore passes over it and does not lower the count for it.
    e.inUse = e.lent = 0;
    e.object = nullptr;
    // The first failure releases the idle objects, which may free enough memory for one more try.
    // Lent objects are kept.
    if (!make(e) && (ReleaseEntries(pool, 1), !make(e))) {
        // Clears the slot fully. The count has not been raised yet, so nothing needs to be taken
        // back.
        e = SYSMEM_POOL_ENTRY_D3D9{};
        return -1;
    }
    e.inUse = 1;
    e.lent = 1;
    e.useCount = 1;
    ++pool.count;
    return free;
}

} // namespace

int GetSysMemSurface_D3D9(int width, int height, uint32_t format, int async) {
    // A call from a loading thread is handed to the main thread and made again with async 0, so
    // the pool and the device are used there. The index still comes back to the caller.
    if (async) {
        auto call = [=] { return GetSysMemSurface_D3D9(width, height, format, 0); };
        return RunCallOnMainThread(call);
    }
    // Width and height are stored in 16-bit keys. A larger size would be cut off and could match
    // an entry of the wrong size.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return -1;
    SYSMEM_POOL_ENTRY_D3D9 keys = {};
    keys.key0 = uint16_t(width), keys.key1 = uint16_t(height), keys.format = format;
    return LendPoolEntry(g_D3D9SurfacePool, keys,
                         [](SYSMEM_POOL_ENTRY_D3D9 &e) { return CreateSysMemSurfaceObject_D3D9(&e) == 0; });
}

int GetSysMemTexture_D3D9(int cube, int width, int height, int mipLevels, uint32_t format, int async) {
    if (async) {
        auto call = [=] { return GetSysMemTexture_D3D9(cube, width, height, mipLevels, format, 0); };
        return RunCallOnMainThread(call);
    }
    // The level count has only the upper byte of key0, hence the limit of 255. Zero is allowed.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || mipLevels < 0 || mipLevels > 255) return -1;
    SYSMEM_POOL_ENTRY_D3D9 keys = {};
    // Bit 0 of key0 is the cube flag and the upper byte the level count: a cube map with 3 levels
    // gives 0x0301. CreateSysMemTextureObject_D3D9 takes it apart in the same way.
    keys.key0 = uint16_t((cube ? 1 : 0) | mipLevels << 8), keys.key1 = uint16_t(width), keys.key2 = uint16_t(height);
    keys.format = format;
    return LendPoolEntry(g_D3D9TexturePool, keys,
                         [](SYSMEM_POOL_ENTRY_D3D9 &e) { return CreateSysMemTextureObject_D3D9(&e) == 0; });
}

int ReturnSysMemSurface_D3D9(int index, int async) {
    // The return changes the same entries as the request, so it takes the same way to the main
    // thread.
    if (async) {
        auto call = [=] { return ReturnSysMemSurface_D3D9(index, 0); };
        return RunCallOnMainThread(call);
    }
    return ReturnEntry(g_D3D9SurfacePool, index);
}

int ReturnSysMemTexture_D3D9(int index, int async) {
    if (async) {
        auto call = [=] { return ReturnSysMemTexture_D3D9(index, 0); };
        return RunCallOnMainThread(call);
    }
    return ReturnEntry(g_D3D9TexturePool, index);
}

namespace {

// The failure line of a pool object: the text (which carries the result code, the size and the
// format) followed by the memory manager's allocation count and total size.
void LogPoolFailure(const char16_t *text, int result, int width, int height, uint32_t format) {
    const unsigned total = GetLibAllocTotalSize();
    // Every text passed in must have seven number fields in this order: result, width, height,
    // format, allocation count, bytes and kilobytes.
    WriteLogFormatUtf16(text, result, width, height, int(format), GetLibAllocCount(), int(total), int(total / 1024));
}

// The pool's first failure of the process lists it: the failure again (firstLine), the count of
// entries in use, and a line for each.
template <class FirstLine, class EntryLine>
void ListPoolOnce(SYSMEM_POOL_D3D9 &pool, const char16_t *countText, FirstLine firstLine, EntryLine entryLine) {
    // Each pool has its own flag, so a run of failures gives one list per pool, while the single
    // failure lines go on being written.
    if (pool.failureDumped) return;
    pool.failureDumped = 1;
    firstLine();
    WriteLogFormatW(countText, pool.count);
    for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; ++i)
        if (pool.entries[i].inUse) entryLine(i, pool.entries[i]);
}

} // namespace

// Reads only the keys and sets the object only on success. It leaves flags and counts to its two
// callers, LendPoolEntry and RestorePoolObjects.
int CreateSysMemSurfaceObject_D3D9(SYSMEM_POOL_ENTRY_D3D9 *entry) {
    IDirect3DSurface9 *surface = nullptr;
    const int result = DeviceCreateOffscreenPlainSurfaceDirect_D3D9(entry->key0, entry->key1, entry->format,
                                                                     MD_D3DPOOL_SYSTEMMEM, &surface);
    if (result == MD_D3D_OK && surface) {
        entry->object = surface;
        return 0;
    }
    static const char16_t kFirst[] =
        u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
        u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    static const char16_t kSecond[] =
        u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
        u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    LogPoolFailure(kFirst, result, entry->key0, entry->key1, entry->format);
    ListPoolOnce(g_D3D9SurfacePool, u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", [&] {
        LogPoolFailure(kSecond, result, entry->key0, entry->key1, entry->format);
    }, [](int i, const SYSMEM_POOL_ENTRY_D3D9 &e) {
        // The UseFlag in the log is lent, not inUse, as only entries in use are listed. It shows
        // which ones could have made room.
        WriteLogFormatW(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, int(e.lent), int(e.useCount),
                        int(e.key0), int(e.key1), int(e.format));
    });
    return -1;
}

int CreateSysMemTextureObject_D3D9(SYSMEM_POOL_ENTRY_D3D9 *entry) {
    enum : uint32_t { USAGE_DYNAMIC = 0x200 };
    // Undoes the packing of GetSysMemTexture_D3D9: 0x0301 gives cube 1 and 3 levels. With 0 levels
    // Direct3D makes the whole chain down to 1 x 1.
    const int cube = entry->key0 & 1;
    const uint32_t levels = entry->key0 >> 8;
    int result = 0;
    if (cube) {
        IDirect3DCubeTexture9 *texture = nullptr;
        // A cube map has square faces, so key1 alone is the edge length. The height in key2 still
        // counts when entries are compared.
        result = DeviceCreateCubeTextureDirect_D3D9(entry->key1, levels, USAGE_DYNAMIC, entry->format,
                                                    MD_D3DPOOL_SYSTEMMEM, &texture);
        if (result == MD_D3D_OK && texture) {
            entry->object = texture;
            return 0;
        }
        // A cube map's failure is logged without the pool list, and so leaves that list for the
        // first failure of a flat texture.
        LogPoolFailure(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                       u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                       result, entry->key1, entry->key1, entry->format);
        return -1;
    }
    IDirect3DTexture9 *texture = nullptr;
    result = DeviceCreateTextureDirect_D3D9(entry->key1, entry->key2, levels, USAGE_DYNAMIC, entry->format,
                                            MD_D3DPOOL_SYSTEMMEM, &texture);
    if (result == MD_D3D_OK && texture) {
        entry->object = texture;
        return 0;
    }
    static const char16_t kFailure[] = u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                                       u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    LogPoolFailure(kFailure, result, entry->key1, entry->key2, entry->format);
    ListPoolOnce(g_D3D9TexturePool, u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", [&] {
        LogPoolFailure(kFailure, result, entry->key1, entry->key2, entry->format);
    }, [](int i, const SYSMEM_POOL_ENTRY_D3D9 &e) {
        WriteLogFormatW(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                        int(e.lent), int(e.useCount), e.key0 & 1, int(e.key1), int(e.key2), e.key0 >> 8,
                        int(e.format));
    });
    return -1;
}

int ReleaseSysMemSurfaces_D3D9(int keepLent) { return ReleaseEntries(g_D3D9SurfacePool, keepLent); }
int ReleaseSysMemTextures_D3D9(int keepLent) { return ReleaseEntries(g_D3D9TexturePool, keepLent); }
int PurgeIdleSysMemSurfaces_D3D9(uint32_t now) { return PurgeIdle(g_D3D9SurfacePool, now); }
int PurgeIdleSysMemTextures_D3D9(uint32_t now) { return PurgeIdle(g_D3D9TexturePool, now); }

// ---- The back-end table --------------------------------------------------------------------------

namespace {

int PurgeIdlePools() {
    // Both pools are measured against one reading of the clock. A call off the main thread already
    // ends at the first with -1.
    const uint32_t now = uint32_t(GetMillisecondCount());
    if (PurgeIdleSysMemTextures_D3D9(now) < 0) return -1;
    return PurgeIdleSysMemSurfaces_D3D9(now);
}

int ReleasePools() {
    // Lent entries are released as well. A later return of such an index finds the slot not in use
    // and does nothing.
    ReleaseSysMemTextures_D3D9(0);
    ReleaseSysMemSurfaces_D3D9(0);
    return 0;
}

int SetUpTimedPresent(int target) { return StartFrontScreenTimer_D3D9(target); }

MD_D3DMATRIX ToD3DMatrix(const MAT4F *m) {
    MD_D3DMATRIX d;
    // The copy takes the sixteen floats as they lie, without transposing. The check stops the
    // build if the two layouts ever differ in size.
    static_assert(sizeof d.m == sizeof m->m, "4 x 4 floats");
    std::memcpy(d.m, m->m, sizeof d.m);
    return d;
}

int SetLightState(int index, const LIGHT_PARAM *p) {
    MD_D3DLIGHT9 l = {};
    // The type goes over without conversion, so the front end's light types must have the same
    // numbers as Direct3D's.
    l.Type = uint32_t(p->type);
    l.Diffuse = {p->diffuse[0], p->diffuse[1], p->diffuse[2], p->diffuse[3]};
    l.Specular = {p->specular[0], p->specular[1], p->specular[2], p->specular[3]};
    l.Ambient = {p->ambient[0], p->ambient[1], p->ambient[2], p->ambient[3]};
    l.Position = {p->position[0], p->position[1], p->position[2]};
    l.Direction = {p->direction[0], p->direction[1], p->direction[2]};
    l.Range = p->range, l.Falloff = p->falloff;
    l.Attenuation0 = p->attenuation0, l.Attenuation1 = p->attenuation1, l.Attenuation2 = p->attenuation2;
    l.Theta = p->theta, l.Phi = p->phi;
    return SetLight_D3D9(index, &l);
}

} // namespace

// Empties both tables for this API and clears the step that InstallDirect3D9Backend has set.
int RemoveDirect3D9Backend() {
    InstallGraphFilterBackend(GRAPHICS_API_D3D9, nullptr);
    g_D3D9Steps.textureOfHandle = nullptr;
    return InstallGraphicsBackend(GRAPHICS_API_D3D9, nullptr);
}

int InstallDirect3D9Backend() {
    // All entries start as null, so a function not set below can be told apart by a null test, as
    // the calibration's probe does.
    GRAPHICS_BACKEND_FUNCS f = {};
    f.StartDevice = StartGraphicsDevice_D3D9;
    f.FinishDeviceStart = FinishGraphicsStartUp_D3D9;
    f.RestartDevice = RestartGraphicsSystem_D3D9;
    // The two ends differ: TerminateDevice is the final one, while ReleaseDevice keeps what a
    // restart needs.
    f.TerminateDevice = EndGraphicsDevice_D3D9;
    f.ReleaseDevice = ReleaseDevice_D3D9;
    f.CheckDeviceLost = RestoreIfDeviceLost_D3D9;
    f.Flip = PresentScreen_D3D9;
    f.GetShaderModelVersion = GetShaderModelVersion_D3D9;
    f.HasGraphicsDevice = IsDeviceCreated_D3D9;
    f.ReleaseTransferSurfaces = ReleasePools;
    f.ReleaseStaleTransferSurfaces = PurgeIdlePools;
    f.SetupTimedPresent = SetUpTimedPresent;
    f.RefreshFullScreenScaling = PrepareScreenFlip_D3D9;
    f.DeviceDialogMode = SetDialogBoxMode_D3D9;
    f.SetFogColor = SetFogColor_D3D9;
    f.SetFogEnable = SetFogEnable_D3D9;
    f.SetFogMode = SetFogVertexMode_D3D9;
    f.SetFogStartEnd = SetFogStartEnd_D3D9;
    // Sends the fog switch only if the device's remembered value differs from the wanted one. The
    // wanted value is first made 0 or 1 so that the comparison holds.
    f.SyncFogEnable = [] {
        const int on = g_GraphicsState.draw.fogEnable ? 1 : 0;
        return g_D3D9DeviceState.fogEnable != on ? SetFogEnable_D3D9(on) : 0;
    };
    f.SetViewMatrix = [](const MAT4F *m) {
        const MD_D3DMATRIX d = ToD3DMatrix(m);
        return SetViewMatrix_D3D9(&d);
    };
    f.SetWorldMatrix = [](const MAT4F *m) {
        const MD_D3DMATRIX d = ToD3DMatrix(m);
        return SetWorldMatrix_D3D9(&d);
    };
    f.SetLightEnable = SetLightEnable_D3D9;
    f.SetLightState = SetLightState;
    f.SetLightingEnable = SetLightingEnable_D3D9;
    // Equal modes take a single call for both axes. Otherwise both are set even if the first
    // fails, and either failure gives -1. Any negative stage is passed on as -1.
    f.SetTextureAddressModes = [](int modeU, int modeV, int stage) {
        if (modeU == modeV) return SetTextureAddress_D3D9(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int u = SetTextureAddressU_D3D9(uint32_t(modeU), stage < 0 ? -1 : stage);
        const int v = SetTextureAddressV_D3D9(uint32_t(modeV), stage < 0 ? -1 : stage);
        return u < 0 || v < 0 ? -1 : 0;
    };
    f.SetMaxAnisotropyAll = [](int value) { return SetMaxAnisotropy_D3D9(value, -1); };
    f.ResetDeviceStates = InitDeviceStates_D3D9;
    f.RefreshDeviceStates = RefreshAllDeviceStates_D3D9;
    f.FlushVertexBatch = FlushVertexBatch_D3D9;
    // Graph blits.
    f.BlitGraph = BlitGraph_D3D9;
    f.BlitGraphStretched = BlitGraphStretched_D3D9;
    f.BlitGraphRotated = BlitGraphRotated_D3D9;
    f.BlitGraphRotatedFast = BlitGraphRotatedFast_D3D9;
    f.BlitGraphQuad = BlitGraphQuad_D3D9;
    f.BlitGraphVertexQuads = BlitGraphVertexQuads_D3D9;
    f.SetBlendGraph = SetDrawBlendGraph_D3D9;
    // Shapes and vertex lists.
    f.FillBox = DrawFilledBox_D3D9;
    f.DrawBoxOutline = DrawBoxOutline_D3D9;
    f.DrawLine = DrawLineShape_D3D9;
    f.DrawCircle = DrawCircle_D3D9;
    f.DrawThickCircle = DrawThickCircle_D3D9;
    f.DrawOval = DrawOval_D3D9;
    f.DrawThickOval = DrawThickOval_D3D9;
    f.DrawTriangle = DrawTriangleShape_D3D9;
    f.DrawQuadrangle = DrawQuadrangleShape_D3D9;
    f.DrawVertexList2D = [](const VTX2D_TEX *vertices, int count, int primitiveType, GRAPH_RECORD *graph, int trans) {
        return DrawVertexList2D_D3D9(vertices, count, primitiveType, graph, trans, 0);
    };
    // Draw targets.
    f.ChangeDrawTarget = [](int, int previousFace, int, GRAPH_RECORD *target, GRAPH_RECORD *previous,
                            SHADOW_MAP_RECORD *shadowMap, SHADOW_MAP_RECORD *) {
        // The table's signature carries more than this back end needs; the unused arguments are
        // dropped here.
        return SetDrawTarget_D3D9(previousFace, target, previous, shadowMap);
    };
    f.BindRenderTargetSlot = [](int slot, int handle, int face, int) { return BindRenderTarget_D3D9(slot, handle, face); };
    f.RebindDrawTarget = RebindDrawTarget_D3D9;
    f.UpdateAlphaTargetFlag = UpdateAlphaTargetFlag_D3D9;
    f.ClearDrawTarget = ClearDrawTarget_D3D9;
    f.FillGraph = FillGraph_D3D9;
    f.CopyGraphRegion = CopyGraphRegionToGraph_D3D9;
    f.ReadDrawTargetPixel = ReadDrawTargetPixel_D3D9;
    f.LockDrawTarget = [](const MD_RECT *rect, BASEIMAGE *out, int, GRAPH_RECORD *graph, int face, int, int readOnly,
                          int) { return LockDrawTarget_D3D9(rect, out, graph, face, readOnly); };
    f.ReleaseReadBack = UnlockDrawTarget_D3D9;
    // Movie frame surfaces, and a surface's frame into its graph.
    f.UpdateGraphTextureFromSurface = [](void *frame, GRAPH_RECORD *graph) {
        // The front end knows the frame only as an untyped pointer. It must be a Direct3D 9
        // surface, as nothing checks the cast.
        return CopyMovieFrameToGraph_D3D9(static_cast<IDirect3DSurface9 *>(frame), graph);
    };
    f.CreateMovieFrameSurface = CreateMovieFrameSurface_D3D9;
    f.LockMovieFrameSurface = LockMovieFrameSurface_D3D9;
    f.UnlockMovieFrameSurface = UnlockMovieFrameSurface_D3D9;
    f.ReleaseMovieFrameSurface = ReleaseMovieFrameSurface_D3D9;
    // The flag is trusted only while a device exists; without one the answer is 0.
    f.CanCopyMovieFramesToGraphs = [] { return IsDeviceCreated_D3D9() ? int(g_D3D9DeviceInfo.movieGraphFlag) : 0; };
    // Draw area, projection, add colour, buffer and shader handles.
    f.SetViewport = SetDrawArea_D3D9;
    f.SendProjection = UpdateProjection_D3D9;
    f.SetDrawAddColor = SetDrawAddColor_D3D9;
    f.CreateShader = CreateShader_D3D9;
    f.ReleaseShader = ReleaseShader_D3D9;
    f.SetVertexBufferData = SetVertexBufferData_D3D9;
    f.SetIndexBufferData = SetIndexBufferData_D3D9;
    f.ReleaseDeviceBuffer = ReleaseBufferHandleObject_D3D9;
    // Shadow maps.
    f.SendShadowMapParams = UpdateShadowParams_D3D9;
    f.SendShadowMapMatrices = UpdateShadowMatrices_D3D9;
    f.ReleaseShadowMap = ReleaseShadowMapObjects_D3D9;
    f.RefreshShadowMapBinding = [](int, int) {
        // A shadow map change affects which shader fits, so the index is worked out again. Both
        // change marks are set so that the settings are not taken as still up to date.
        RefreshShaderIndex_D3D9();
        g_D3D9DrawSettings.blendSettingsChanged = 1;
        g_D3D9DeviceState.changed = 1;
        return 0;
    };
    // Graph textures and transfers into them.
    f.GetTextureFormatCaps = ImageNeedsConversion_D3D9;
    f.CreateGraphTexture = CreateGraphTexture_D3D9;
    f.ReleaseGraphTexture = ReleaseGraphTexture_D3D9;
    f.TransferImageToTexture = [](GRAPH_RECORD *graph, const MD_RECT *r, int x, int y, const BASEIMAGE *image,
                                  const BASEIMAGE *alphaImage, int options, int async) {
        return UploadImageToGraph_D3D9(r->left, r->top, r->right, r->bottom, x, y, graph, image, alphaImage, options, 0,
                                       async);
    };
    // Mask screens.
    f.CreateMaskSurfaces = CreateMaskScreen_D3D9;
    f.SetAsideMaskSurfaces = DetachMaskScreen_D3D9;
    f.RestoreMaskSurfaces = FinishMaskScreenResize_D3D9;
    f.ReleaseMaskSurfaces = ReleaseMaskScreen_D3D9;
    f.FillMaskScreen = FillMaskImage_D3D9;
    f.UpdateMaskTexture = UpdateMaskImage_D3D9;
    f.ApplyMaskEnable = SelectMaskDrawTarget_D3D9;
    f.BeginMaskedDraw = SaveTargetToMaskScreen_D3D9;
    f.EndMaskedDraw = ApplyMaskScreen_D3D9;
    // The user shaders' and the graph filters' texture slots name graphs and shadow maps.
    g_D3D9Steps.textureOfHandle = TextureOfHandle_D3D9;
    InstallGraphFilterBackend(GRAPHICS_API_D3D9, GetGraphFilterFuncs_D3D9());
    return InstallGraphicsBackend(GRAPHICS_API_D3D9, &f);
}
