// The flip of the Direct3D 9 back end: the sub back buffer (or a caller's screen image) into the back
// buffer, unscaled in a window (the present's destination rectangle scales it) and scaled into the
// full-screen scaling rectangle in a scaled full screen, then Present through the swap chain, and the
// borders of a maximised window painted with GDI. A lost device found by Present is restored as
// soon as the device can be made again.
#include "MdGfxD3D9.h"

#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Platform.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfx.h"
#include "MdGfxVSync.h"
#include "MdLog.h"
#include "MdPixelConvert.h"
#include "MdThread.h"
#include "MdWindow.h"

namespace {

// An edge within one pixel of the client's edge is moved onto it.
void Snap(int32_t &edge, int32_t clientEdge) {
    if (edge - clientEdge <= 1 && clientEdge - edge <= 1) edge = clientEdge;
}

bool SameRect(const MD_RECT &a, const MD_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The caller's screen image into the sub back buffer through a system-memory surface of the pool.
// -1 when the program ends while a surface is awaited or no surface can be made.
int UploadUserScreenImage() {
    const COLOR_FORMAT *source = GetStandardColorData(g_GraphicsState.userScreenColorType);
    const COLOR_FORMAT *target = GetFormatColorData_D3D9(g_D3D9SubBackBuffer.format);
    if (!source || !target || !g_D3D9SubBackBuffer.surface) return 0;
    const int index = AwaitSysMemSurface_D3D9(g_D3D9SubBackBuffer.width, g_D3D9SubBackBuffer.height, g_D3D9SubBackBuffer.format, 0);
    if (index < 0) return -1;
    IDirect3DSurface9 *surface = static_cast<IDirect3DSurface9 *>(g_D3D9SurfacePool.entries[index].object);
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    const MD_RECT whole = {0, 0, g_D3D9SubBackBuffer.width, g_D3D9SubBackBuffer.height};
    MD_D3DLOCKED_RECT locked = {};
    if (SurfaceLockRectDirect_D3D9(surface, &locked, &whole, MD_D3DLOCK_DISCARD) == MD_D3D_OK) {
        const MD_RECT rect = {0, 0, g_D3D9SubBackBuffer.width < screenWidth ? g_D3D9SubBackBuffer.width : screenWidth,
                              g_D3D9SubBackBuffer.height < screenHeight ? g_D3D9SubBackBuffer.height : screenHeight};
        const int sourcePitch = screenWidth * (g_GraphicsState.userScreenColorType <= 2 ? 2 : 4);
        BltConvertPixelFormat(locked.pBits, locked.Pitch, target, g_GraphicsState.userScreenImage, sourcePitch, source, nullptr, 0,
                              nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
        SurfaceUnlockRectDirect_D3D9(surface);
        DeviceUpdateSurface_D3D9(surface, nullptr, g_D3D9SubBackBuffer.surface, 0, 0, 0);
    }
    ReturnSysMemSurface_D3D9(index, 0);
    return 0;
}

// The sub back buffer's texture drawn as a quad over dst (with the device's own states: the state
// cache re-sends its own afterwards).
int DrawSubBackBufferQuad(const MD_RECT &src, const MD_RECT &dst) {
    IDirect3DSurface9 *backBuffer = g_D3D9DeviceInfo.backBuffer;
    DeviceSetRenderTarget_D3D9(0, backBuffer);
    for (int slot = 1; slot < g_GraphicsState.caps.renderTargetSlots && slot < D3D9_RENDER_TARGET_SLOTS; ++slot)
        DeviceSetRenderTarget_D3D9(uint32_t(slot), nullptr);
    if (!g_D3D9State.inScene && DeviceBeginScene_D3D9() == MD_D3D_OK) g_D3D9State.inScene = 1;
    const uint32_t filter = g_GraphicsState.scalingFilter == 1 ? MD_D3DTEXF_POINT : MD_D3DTEXF_LINEAR;
    DeviceSetSamplerState_D3D9(0, MD_D3DSAMP_MAGFILTER, filter);
    DeviceSetSamplerState_D3D9(0, MD_D3DSAMP_MINFILTER, filter);
    DeviceSetRenderState_D3D9(MD_D3DRS_ZENABLE, MD_D3DZB_FALSE);
    DeviceSetRenderState_D3D9(MD_D3DRS_ALPHABLENDENABLE, 0);
    DeviceSetRenderState_D3D9(MD_D3DRS_ALPHATESTENABLE, 0);
    DeviceSetRenderState_D3D9(MD_D3DRS_CULLMODE, MD_D3DCULL_NONE);
    DeviceSetVertexShader_D3D9(nullptr);
    DeviceSetPixelShader_D3D9(nullptr);
    DeviceSetStreamSource_D3D9(0, nullptr, 0, 0);
    DeviceSetIndices_D3D9(nullptr);
    // The texture's pixels unchanged (the vertices are white).
    DeviceSetTexture_D3D9(0, D3D9Base<IDirect3DBaseTexture9>(g_D3D9SubBackBuffer.texture));
    DeviceSetTextureStageState_D3D9(0, MD_D3DTSS_COLOROP, MD_D3DTOP_SELECTARG1);
    DeviceSetTextureStageState_D3D9(0, MD_D3DTSS_COLORARG1, MD_D3DTA_TEXTURE);
    DeviceSetTextureStageState_D3D9(0, MD_D3DTSS_ALPHAOP, MD_D3DTOP_SELECTARG1);
    DeviceSetTextureStageState_D3D9(0, MD_D3DTSS_ALPHAARG1, MD_D3DTA_TEXTURE);
    DeviceSetTextureStageState_D3D9(1, MD_D3DTSS_COLOROP, MD_D3DTOP_DISABLE);
    DeviceSetFVF_D3D9(MD_D3DFVF_XYZRHW | MD_D3DFVF_DIFFUSE | MD_D3DFVF_TEX1);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28, "the flexible vertex format's layout");
    const float w = float(g_D3D9SubBackBuffer.width), h = float(g_D3D9SubBackBuffer.height);
    const float l = float(dst.left) - 0.5f, t = float(dst.top) - 0.5f, r = float(dst.right) - 0.5f,
                b = float(dst.bottom) - 0.5f;
    const float u0 = float(src.left) / w, v0 = float(src.top) / h, u1 = float(src.right) / w,
                v1 = float(src.bottom) / h;
    const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, u0, v0},
                            {r, t, 0, 1, 0xFFFFFFFFu, u1, v0},
                            {l, b, 0, 1, 0xFFFFFFFFu, u0, v1},
                            {r, b, 0, 1, 0xFFFFFFFFu, u1, v1}};
    const int result = DeviceDrawPrimitiveUP_D3D9(MD_D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    EndSceneIfBegun_D3D9();
    DeviceSetTexture_D3D9(0, nullptr);
    // The screen's draws go to the sub back buffer again.
    BindScreenRenderTarget_D3D9(g_D3D9SubBackBuffer.surface);
    RefreshAllDeviceStates_D3D9();
    return result == MD_D3D_OK ? 0 : -1;
}

// The borders around the picture of a maximised window: painted on the first flip that may paint
// them after the window's frame changed and on the two after it, around the picture in the client
// rectangle it was centred in.
void PaintBorders(void *window, const MD_RECT &client, const MD_RECT &destination) {
    D3D9_BACKEND_STATE &state = g_D3D9State;
    if (state.borderRepaintRequest) {
        state.borderRepaintRequest = 0;
        state.borderPaintCount = 3;
    } else if (state.borderPaintCount <= 0) return;
    --state.borderPaintCount;
    if (SameRect(client, destination)) return;
    MD_RECT strips[4];
    const int count = ComputeBorderStrips_D3D9(&client, &destination, strips);
    const int32_t *c = g_GraphicsState.backgroundColor;
    const uint32_t colorRef = uint32_t(c[0] & 255) | (uint32_t(c[1] & 255) << 8) | (uint32_t(c[2] & 255) << 16);
    D3D9Platform().fillWindowRects(window, strips, count, g_GraphicsState.backgroundColorSet, colorRef);
}

// After a Present that found the device lost: restored now when the device can be made again;
// while another program holds the display it stays lost and the next flip looks again. The
// restart's own flips restore nothing.
void RestoreAfterLoss(int presentResult) {
    static int restoring = 0;
    if (presentResult != MD_D3DERR_DEVICELOST && presentResult != MD_D3DERR_DEVICENOTRESET &&
        presentResult != MD_D3DERR_DEVICEREMOVED && presentResult != MD_D3DERR_DRIVERINTERNALERROR)
        return;
    if (restoring || !IsDeviceCreated_D3D9()) return;
    const int cooperative = D3D9Platform().deviceTestCooperativeLevel(g_D3D9.device);
    if (cooperative == MD_D3DERR_DEVICELOST) return;
    restoring = 1;
    RestoreGraphicsSystem();
    restoring = 0;
}

} // namespace

void ComputePresentRects_D3D9(const D3D9_PRESENT_LAYOUT *l, MD_RECT *source, MD_RECT *destination) {
    *source = MD_RECT{0, 0, l->screenWidth, l->screenHeight};
    if (l->windowed && l->doubled320x240) {
        *source = MD_RECT{0, 0, 320, 240};
        *destination = MD_RECT{0, 0, int32_t(640 * l->scaleX), int32_t(480 * l->scaleY)};
        return;
    }
    if (l->overrideWindow) {
        *destination = MD_RECT{0, 0, int32_t(l->screenWidth * l->overrideScaleX),
                               int32_t(l->screenHeight * l->overrideScaleY)};
        return;
    }
    const int32_t w = int32_t(l->screenWidth * l->scaleX), h = int32_t(l->screenHeight * l->scaleY);
    MD_RECT d = {0, 0, w, h};
    if (l->maximisedCentre) {
        const MD_RECT &c = l->maximisedClient;
        const int32_t x = (c.right - w - c.left) / 2, y = (c.bottom - h - c.top) / 2;
        d = MD_RECT{x, y, x + w, y + h};
        Snap(d.left, c.left);
        Snap(d.right, c.right);
        Snap(d.top, c.top);
        Snap(d.bottom, c.bottom);
    }
    if (l->toolBarHeight > 0) PlaceBelowToolBar(&d, h, l->sizeOptionOn, &l->storedClient, l->toolBarHeight);
    *destination = d;
}

int ComputeBorderStrips_D3D9(const MD_RECT *c, const MD_RECT *d, MD_RECT strips[4]) {
    int n = 0;
    if (c->top != d->top) strips[n++] = MD_RECT{c->left, c->top, c->right, d->top};
    if (c->bottom != d->bottom) strips[n++] = MD_RECT{c->left, d->bottom, c->right, c->bottom};
    if (c->left != d->left) strips[n++] = MD_RECT{c->left, d->top, d->left, d->bottom};
    if (c->right != d->right) strips[n++] = MD_RECT{d->right, d->top, c->right, d->bottom};
    return n;
}

int TransferSubBackBufferScaled_D3D9(const MD_RECT *source) {
    UpdateFullScreenScalingRect();
    const MD_RECT target = g_GraphicsState.scalingRect;
    if (g_D3D9SubBackBuffer.texture) return DrawSubBackBufferQuad(*source, target);
    uint32_t filter = MD_D3DTEXF_POINT;
    if (g_GraphicsState.scalingFilter != 1 && (g_D3D9DeviceInfo.caps.StretchRectFilterCaps & MD_D3DPTFILTERCAPS_MAGFLINEAR))
        filter = MD_D3DTEXF_LINEAR;
    const int result = DeviceStretchRect_D3D9(g_D3D9SubBackBuffer.surface, source, g_D3D9DeviceInfo.backBuffer, &target, filter);
    if (result != MD_D3D_OK) {
        WriteLogFormatUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", result);
        return -1;
    }
    return 0;
}

int PresentScreen_D3D9() {
    const D3D9_PLATFORM_FUNCS &platform = D3D9Platform();
    // An inactive window keeps showing its picture for the inactive state.
    if (!g_GraphicsHost.isMainWindowActive() && g_GraphicsHost.holdsInactivePicture()) return 0;
    if (!IsDeviceCreated_D3D9()) return -1;
    const bool windowMode = GfxHostWindowed() == 1;
    if (windowMode || g_GraphicsState.fitMode != 2 || g_GraphicsState.flipRectOn || g_GraphicsState.userScreenImage) CreateSubBackBuffer_D3D9();
    platform.ensureSystemFunctions();

    void *window = g_GraphicsHost.getOutputWindowHandle();
    D3D9_WINDOW_FACTS facts = {};
    platform.getWindowFacts(window, &facts);
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    D3D9_PRESENT_LAYOUT layout = {};
    layout.screenWidth = screenWidth;
    layout.screenHeight = screenHeight;
    layout.windowed = windowMode || g_GraphicsState.fitMode == 0;
    layout.doubled320x240 = g_GraphicsState.doubled320x240;
    g_GraphicsHost.getWindowScale(&layout.scaleX, &layout.scaleY);
    layout.sizeOptionOn = g_GraphicsHost.isWindowSizeOptionOn();
    layout.maximisedCentre = windowMode && facts.maximised && !layout.sizeOptionOn;
    layout.maximisedClient = facts.maximisedClient;
    void *overrideWindow = g_GraphicsHost.getPresentOverrideWindow(&layout.overrideScaleX, &layout.overrideScaleY);
    layout.overrideWindow = overrideWindow ? 1 : 0;
    layout.toolBarHeight = g_GraphicsHost.measureToolBarHeight();
    g_GraphicsHost.getWindowClientRect(&layout.storedClient);
    MD_RECT presentSource, presentDestination;
    ComputePresentRects_D3D9(&layout, &presentSource, &presentDestination);
    // A change of the maximised window's frame asks for its borders to be painted again.
    D3D9_BACKEND_STATE &state = g_D3D9State;
    if (layout.maximisedCentre) {
        if (!state.lastMaximised || !SameRect(state.lastClient, facts.maximisedClient)) state.borderRepaintRequest = 1;
        state.lastClient = facts.maximisedClient;
    }
    state.lastMaximised = layout.maximisedCentre;

    FlushPendingDraws();
    EndSceneIfBegun_D3D9();

    // A layered window takes a copy of the screen in place of a present.
    if (g_GraphicsHost.getLayeredWindowMode() != 0) {
        if (!g_GraphicsState.noVSyncWait) WaitForVerticalBlank_Win();
        return PresentScreenToLayeredWindow() < 0 ? -1 : 0;
    }

    if (g_D3D9SubBackBuffer.surface) {
        MD_RECT copy = {0, 0, screenWidth, screenHeight};
        if (g_GraphicsState.flipRectOn) {
            copy = g_GraphicsState.flipRect;
            const MD_RECT screen = {0, 0, screenWidth, screenHeight};
            ClipRectToRect(&copy, &screen);
            if (copy.right - copy.left < 1 || copy.bottom - copy.top < 1) return -1;
        }
        if (g_GraphicsState.userScreenImage && UploadUserScreenImage() < 0) return -1;
        if (windowMode || g_GraphicsState.fitMode == 2) {
            const int result = DeviceStretchRect_D3D9(g_D3D9SubBackBuffer.surface, &copy, g_D3D9DeviceInfo.backBuffer, nullptr,
                                                      g_GraphicsState.flipRectOn ? MD_D3DTEXF_POINT : MD_D3DTEXF_NONE);
            if (result != MD_D3D_OK) {
                WriteLogFormatUtf16(windowMode ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                               : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                                    result);
                return -1;
            }
        } else if (TransferSubBackBufferScaled_D3D9(&copy) < 0) {
            WriteLogUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました\n");
            return -1;
        }
    }
    if (!g_D3D9.swapChain) return 0;
    if (!facts.minimised) {
        const int result = windowMode ? SwapChainPresent_D3D9(g_D3D9.swapChain, &presentSource, &presentDestination,
                                                              overrideWindow ? overrideWindow : window, 0)
                                      : SwapChainPresent_D3D9(g_D3D9.swapChain, nullptr, nullptr, window, 0);
        if (result != MD_D3D_OK) {
            RestoreAfterLoss(result);
            return -1;
        }
        // The borders are the output window's own, and only around a picture centred without a tool bar.
        if (layout.maximisedCentre && !overrideWindow && layout.toolBarHeight == 0)
            PaintBorders(window, facts.maximisedClient, presentDestination);
    }
    if (GetRunWhileInactive() && !g_GraphicsState.noVSyncWait && facts.minimised) WaitForVerticalBlank_Win();
    return 0;
}

int PrepareScreenFlip_D3D9() {
    if (GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0) CreateSubBackBuffer_D3D9();
    return 0;
}
