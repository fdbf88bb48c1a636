// The flip of the Direct3D 11 back end: the sub back buffer (or a caller's screen image) into the
// main output window's back buffer, scaled and letterboxed, then Present. A lost device restarts
// the graphics system.
#include "MdGfxD3D11.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Platform.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Steps.h"
#include "MdGfxD3D11Stretch.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdMemory.h"
#include "MdWindow.h"

namespace {

// The edge of a destination beyond the back buffer is pulled back to it, and the matching source
// edge in proportion (unsigned, the quotient truncated).
void ClipToBackBuffer(int32_t &sourceEdge, int32_t &destinationEdge, uint32_t limit) {
    // A zero or negative edge is left alone, which also keeps the cast of the destination edge and
    // the division below away from such values.
    if (destinationEdge <= 0 || uint32_t(destinationEdge) <= limit) return;
    const uint64_t s = uint32_t(sourceEdge), r = uint32_t(destinationEdge);
    // Source 640 on destination 1280 with a limit of 960 loses 320 * 640 / 1280 = 160 and keeps
    // 480. The cut is rounded down, so the source edge lands on the high side: 100 on 300 with a
    // limit of 200 loses 33 and keeps 67. The 64-bit product of two 32-bit factors cannot
    // overflow.
    sourceEdge = int32_t(s - (r - limit) * s / r);
    destinationEdge = int32_t(limit);
}

// The user image's colours land where the sub back buffer keeps them (its alpha is not shown).
bool SameColorLayout(const COLOR_FORMAT *a, const COLOR_FORMAT *b) {
    // A format with a non-zero channelCount never matches, not even itself, so it goes through the
    // conversion.
    return a->channelCount == 0 && b->channelCount == 0 && a->bytesPerPixel == b->bytesPerPixel &&
           a->redMask == b->redMask && a->greenMask == b->greenMask && a->blueMask == b->blueMask;
}

// The caller's screen image into the sub back buffer, converted unless its colours already lie
// where the sub back buffer's do. -1 when the conversion cannot be made.
int UploadUserScreenImage() {
    SUB_BACK_BUFFER &S = g_D3D11SubBackBuffer;
    const int type = g_GraphicsState.userScreenColorType;
    const COLOR_FORMAT *source = GetStandardColorData(type);
    const COLOR_FORMAT *target = GetDxgiFormatColorData_D3D11(S.format);
    if (!source || !target) return -1;
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    // The copy covers the part both sizes share, since the sub back buffer keeps the size it was
    // made with: a screen of 800x600 and a buffer of 640x480 give 640x480.
    const int width = S.width < screenWidth ? S.width : screenWidth;
    const int height = S.height < screenHeight ? S.height : screenHeight;
    if (width <= 0 || height <= 0) return -1;
    // The caller's rows are packed at the full screen width, not at the clipped one: 640 pixels
    // make 1280 bytes for types up to 2 and 2560 for the others.
    const int sourcePitch = screenWidth * (type <= 2 ? 2 : 4);
    const MD_D3D11_BOX box = {0, 0, 0, uint32_t(width), uint32_t(height), 1};
    ID3D11Resource *resource = ComBase<ID3D11Resource>(S.texture);
    if (SameColorLayout(source, target))
        return ContextUpdateSubresourceDirect_D3D11(resource, 0, &box, g_GraphicsState.userScreenImage, uint32_t(sourcePitch), 0);
    // The converted rows are packed at the clipped width: 640x480 at 4 bytes per pixel gives a
    // pitch of 2560 and 1228800 bytes.
    const int targetPitch = width * target->bytesPerPixel;
    const size_t bytes = size_t(targetPitch) * size_t(height);
    // The block only grows and is reused by later flips. The new one is allocated before the old
    // one is freed, so a failed allocation leaves convertBlock and convertBytes still describing
    // the same block.
    if (S.convertBytes < bytes) {
        void *block = LIB_ALLOC(bytes);
        if (!block) return -1;
        if (S.convertBlock) LIB_FREE(S.convertBlock);
        S.convertBlock = block;
        S.convertBytes = bytes;
    }
    const MD_RECT rect = {0, 0, width, height};
    if (BltConvertPixelFormat(S.convertBlock, targetPitch, target, g_GraphicsState.userScreenImage, sourcePitch, source, nullptr, 0,
                              nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0) < 0)
        return -1;
    return ContextUpdateSubresourceDirect_D3D11(resource, 0, &box, S.convertBlock, uint32_t(targetPitch), 0);
}

// Only these three results lead PresentScreen_D3D11 to restart the graphics system; after any
// other failure it just returns -1.
bool DeviceLost(int result) {
    return result == MD_DXGI_ERROR_DEVICE_REMOVED || result == MD_DXGI_ERROR_DEVICE_RESET ||
           result == MD_DXGI_ERROR_DEVICE_HUNG;
}

} // namespace

// Works on local rectangles and writes the two results only at the end, so a return of -1 leaves
// the caller's rectangles untouched. The source starts as the whole screen or the clipped flip
// rectangle, one branch picks the destination, and the back buffer limits are applied last.
int ComputePresentRects_D3D11(const D3D11_PRESENT_LAYOUT *l, MD_RECT *source, MD_RECT *destination) {
    const int sw = l->screenWidth, sh = l->screenHeight;
    MD_RECT src = {0, 0, sw, sh};
    if (l->flipRectOn) {
        src = l->flipRect;
        const MD_RECT screen = {0, 0, sw, sh};
        ClipRectToRect(&src, &screen);
        if (src.right - src.left < 1 || src.bottom - src.top < 1) return -1;
    }
    MD_RECT dst = {0, 0, sw, sh};
    if (!l->windowed) {
        // With fit mode 2 the destination stays the whole screen, unscaled, and
        // fullScreenScalingRect is not read.
        if (l->fitMode != 2) dst = l->fullScreenScalingRect;
    } else if (!l->firstOutputWindow) {
        // Scaled sizes are truncated: a width of 641 at scale 1.5 is 961.5 and becomes 961.
        dst = MD_RECT{0, 0, int32_t(sw * l->scaleX), int32_t(sh * l->scaleY)};
    } else if (l->doubled320x240) {
        // This replaces a flip rectangle as the source, though one without a visible pixel has
        // already ended the call with -1. The 320x240 corner is shown over 640x480 before the
        // window scale.
        src = MD_RECT{0, 0, 320, 240};
        dst = MD_RECT{0, 0, int32_t(640 * l->scaleX), int32_t(480 * l->scaleY)};
    } else {
        const int32_t w = int32_t(sw * l->scaleX), h = int32_t(sh * l->scaleY);
        dst = MD_RECT{0, 0, w, h};
        if (l->maximisedCentre) {
            const MD_RECT &c = l->maximisedClient;
            // The offset is half of the space left over, so only the client's size counts, not its
            // origin. A 640x480 picture in a 1920x1017 client lands at x 640 and y 268, as 537 / 2
            // is truncated. A picture larger than the client gets a negative offset.
            const int32_t x = (c.right - w - c.left) / 2, y = (c.bottom - h - c.top) / 2;
            dst = MD_RECT{x, y, x + w, y + h};
        }
        if (l->toolBarHeight > 0) PlaceBelowToolBar(&dst, h, l->sizeOptionOn, &l->storedClient, l->toolBarHeight);
    }
    // Done after every branch, so that each kind of destination is limited. Only the right and
    // bottom edges are treated; a negative left or top passes through.
    ClipToBackBuffer(src.right, dst.right, l->backBufferWidth);
    ClipToBackBuffer(src.bottom, dst.bottom, l->backBufferHeight);
    *source = src;
    *destination = dst;
    return 0;
}

int PresentScreen_D3D11() {
    const D3D11_PLATFORM_FUNCS &platform = D3D11Platform();
    platform.ensureSystemFunctions();
    // Everything below needs the device, so without one the flip fails before any state is
    // touched.
    if (!IsDeviceCreated_D3D11()) return -1;
    // An inactive window keeps showing its picture for the inactive state.
    if (!g_GraphicsHost.isMainWindowActive() && g_GraphicsHost.holdsInactivePicture()) return 0;
    SUB_BACK_BUFFER &S = g_D3D11SubBackBuffer;
    const bool windowed = GfxHostWindowed() == 1;
    // Full screen at fit mode 2 with no flip rectangle and no user image makes no sub back buffer
    // here. If none exists, the stretch below is skipped and Present shows the back buffer as it
    // was drawn.
    if (windowed || g_GraphicsState.fitMode != 2 || g_GraphicsState.flipRectOn || g_GraphicsState.userScreenImage) SetUpSubBackBuffer_D3D11();
    // Queued draws belong to the frame being shown and must reach their target before it is
    // resolved, copied or presented.
    FlushPendingDraws();

    const int index = g_D3D11Outputs.mainIndex;
    if (index < 0 || index >= D3D11_OUTPUT_WINDOW_NUM) return 0;
    OUTPUT_WINDOW &record = g_D3D11Outputs.records[index];
    D3D11_WINDOW_FACTS facts = {};
    platform.getWindowFacts(record.window, &facts);
    if (!facts.isWindow) return 0;
    // The layer's own window is the first output window: its client size is the one the window
    // code keeps.
    MD_RECT client = {0, 0, 0, 0};
    if (record.mainTarget) g_GraphicsHost.getWindowClientRect(&client);
    else platform.getClientRect(record.window, &client);
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    // An empty client area, as a minimised window has, keeps the old buffers. A missing back
    // buffer is asked for again even at an unchanged size, so a resize that failed in one flip is
    // retried in the next.
    if (clientWidth > 0 && clientHeight > 0 &&
        (uint32_t(clientWidth) != record.backBufferDesc.Width || uint32_t(clientHeight) != record.backBufferDesc.Height ||
         !record.backBuffer)) {
        // This has to come before the resize: when it makes the sub back buffer it copies the
        // current picture out of the back buffer, whose contents the resize discards.
        SetUpSubBackBuffer_D3D11();
        ResizeOutputWindowBuffer_D3D11(index, clientWidth, clientHeight);
    }

    if (S.texture && record.backBuffer && record.backBufferTarget) {
        D3D11_PRESENT_LAYOUT layout = {};
        GetMainScreenSize(&layout.screenWidth, &layout.screenHeight);
        layout.windowed = windowed ? 1 : 0;
        layout.fitMode = g_GraphicsState.fitMode;
        layout.doubled320x240 = g_GraphicsState.doubled320x240;
        layout.flipRectOn = g_GraphicsState.flipRectOn;
        layout.flipRect = g_GraphicsState.flipRect;
        layout.firstOutputWindow = record.mainTarget;
        g_GraphicsHost.getWindowScale(&layout.scaleX, &layout.scaleY);
        layout.sizeOptionOn = g_GraphicsHost.isWindowSizeOptionOn();
        layout.maximisedCentre = facts.maximised && !layout.sizeOptionOn;
        layout.maximisedClient = facts.maximisedClient;
        layout.toolBarHeight = g_GraphicsHost.measureToolBarHeight();
        layout.storedClient = client;
        if (!windowed && g_GraphicsState.fitMode != 2) {
            UpdateFullScreenScalingRect();
            layout.fullScreenScalingRect = g_GraphicsState.scalingRect;
        }
        layout.backBufferWidth = record.backBufferDesc.Width;
        layout.backBufferHeight = record.backBufferDesc.Height;
        MD_RECT source, destination;
        if (ComputePresentRects_D3D11(&layout, &source, &destination) < 0) return -1;
        // When the sizes differ the picture may not cover the whole back buffer, so the bars
        // around it are given the background colour first. The 0 to 255 components become 0 to 1,
        // for example 51 becomes 0.2.
        if (record.backBufferDesc.Width != uint32_t(S.width) || record.backBufferDesc.Height != uint32_t(S.height)) {
            const float background[4] = {g_GraphicsState.backgroundColor[0] / 255.0f, g_GraphicsState.backgroundColor[1] / 255.0f,
                                         g_GraphicsState.backgroundColor[2] / 255.0f, g_GraphicsState.backgroundColor[3] / 255.0f};
            ContextClearRenderTargetViewDirect_D3D11(record.backBufferTarget, background);
        }
        if (g_GraphicsState.userScreenImage) UploadUserScreenImage();
        // The stretch samples the single-sample texture, so a multisampled picture must be
        // resolved into it first.
        if (S.multisample)
            ContextResolveSubresource_D3D11(ComBase<ID3D11Resource>(S.texture), 0, ComBase<ID3D11Resource>(S.multisample),
                                            0, MD_DXGI_FORMAT_R8G8B8A8_UNORM);
        StretchRect_D3D11(S.texture, S.view, &source, record.backBuffer, record.backBufferTarget, &destination,
                          g_GraphicsState.scalingFilter == 0 ? 1 : 0, 0);
    }

    if (g_GraphicsHost.getLayeredWindowMode() != 0) {
        // A layered window takes a copy of the screen in place of a present.
        if (!g_GraphicsState.noVSyncWait) {
            // One wait is enough: the loop stops at the first main window record that has an
            // output.
            for (const OUTPUT_WINDOW &o : g_D3D11Outputs.records)
                if (o.used && o.mainTarget && o.output) {
                    OutputWaitForVBlank_D3D11(o.output);
                    break;
                }
        }
        if (PresentScreenToLayeredWindow() < 0) return -1;
    } else if (record.swapChain) {
        const bool vsync = !g_GraphicsState.noVSyncWait;
        // A sync interval of 1 waits for the vertical blank, 0 presents at once.
        const int result = SwapChainPresent_D3D11(record.swapChain, vsync ? 1 : 0, 0);
        if (result < 0) {
            // The device is gone: everything on it is made again, on this API or the next one.
            if (DeviceLost(result)) {
                // The call still returns -1 after the restart, and nothing here touches the old
                // record or its swap chain again.
                int width = 0, height = 0;
                GetMainScreenSize(&width, &height);
                RestartGraphicsSystem_Platform(1, width, height, g_GraphicsState.colorBits, g_GraphicsState.refreshRate);
            }
            return -1;
        }
        // A present to a minimised window may return without waiting, so this wait keeps a program
        // that runs while inactive at the display's pace.
        if (GetRunWhileInactive() && vsync && facts.minimised && record.output) OutputWaitForVBlank_D3D11(record.output);
    }
    // The stretch draws with its own pipeline settings, so the layer's draw state is put back
    // before the next draw.
    ReapplyDrawState_D3D11();
    return 0;
}
