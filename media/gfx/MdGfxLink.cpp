// The plain-typed side of the graphics front end's connection to the media layer.
#include "MdGfxLink.h"

#include "MdMask.h"
#include "MdGfx.h"

namespace {

// Bridges two sides that cannot share types: the window layer's functions come in through a plain
// table and go on to the graphics host, and the front end's state goes out as ints and int arrays.
// GfxLinkInstallWindow keeps a copy of the table here, since the client rectangle needs an adapter
// that calls back into it; the restore callback is kept for the same reason. The queries read
// g_GraphicsState directly and convert what they find.
GFX_LINK_WINDOW s_window = {};
void (*s_restoreCallback)() = nullptr;

// Adapts a callback without a result to the int-returning form that SetGraphRestoreCallback takes.
int CallRestoreCallback() {
    if (s_restoreCallback) s_restoreCallback();
    return 0;
}

int ClientRect(MD_RECT *rect) {
    // Starts at zero so that a missing window function gives an empty rectangle, not stray values.
    int r[4] = {0, 0, 0, 0};
    if (s_window.getWindowClientRect) s_window.getWindowClientRect(r);
    *rect = MD_RECT{r[0], r[1], r[2], r[3]};
    return 0;
}

void ToInts(const MD_RECT &r, int out[4]) {
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
}

} // namespace

int GfxLinkInstallWindow(const GFX_LINK_WINDOW *window) {
    s_window = window ? *window : GFX_LINK_WINDOW{};
    GRAPHICS_HOST h = {};
    h.isStarted = s_window.isStarted;
    h.isStarting = s_window.isStarting;
    h.isWindowedMode = s_window.isWindowedMode;
    h.applyWindowStyle = s_window.applyWindowStyle;
    h.getWindowScale = s_window.getWindowScale;
    h.getOutputWindowHandle = s_window.getOutputWindowHandle;
    h.setWindowClientSize = s_window.setWindowClientSize;
    // The adapter goes in only when there is a function behind it; otherwise the entry stays null
    // and SetGraphicsHost skips it.
    h.getWindowClientRect = s_window.getWindowClientRect ? ClientRect : nullptr;
    h.pumpWindowMessagesBody = s_window.pumpWindowMessagesBody;
    h.isMainWindowActive = s_window.isMainWindowActive;
    h.isActivationHandling = s_window.isActivationHandling;
    h.waitWhileInactive = s_window.waitWhileInactive;
    h.applyDragAcceptFiles = s_window.applyDragAcceptFiles;
    SetGraphicsHost(&h);
    return 0;
}

int GfxLinkCopyDrawArea(int rect[4]) {
    MD_RECT r;
    CopyDrawAreaRect(&r);
    ToInts(r, rect);
    return 0;
}

int GfxLinkGetDisplayModeEntry(int mode[4], int modeIndex, int display) {
    SCREEN_MODE_ENTRY e;
    GetDisplayModeEntry(&e, modeIndex, display);
    mode[0] = e.width;
    mode[1] = e.height;
    mode[2] = e.colorBits;
    mode[3] = e.refreshRate;
    // An index out of range fills the record with -1, so a negative width marks the failure.
    return e.width < 0 ? -1 : 0;
}

int GfxLinkGetChosenDisplayIndex() {
    if (GetDisplayCount() < 0) return 0;
    return g_GraphicsState.displaySelected ? g_GraphicsState.selectedDisplay : g_GraphicsState.primaryDisplay;
}

int GfxLinkGetDisplayRect(int display, int rect[4]) {
    if (GetDisplayCount() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return -1;
    ToInts(g_GraphicsState.displays[display].monitorRect, rect);
    return 0;
}

int GfxLinkGetDisplayDpi(int display, int *dpiX, int *dpiY) {
    if (GetDisplayCount() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return -1;
    const DISPLAY_RECORD &d = g_GraphicsState.displays[display];
    // A DPI that is not positive counts as unknown: -1, with both outputs untouched.
    if (d.dpiX <= 0 || d.dpiY <= 0) return -1;
    if (dpiX) *dpiX = d.dpiX;
    if (dpiY) *dpiY = d.dpiY;
    return 0;
}

int GfxLinkIsGraphicsRunning() { return g_GraphicsState.initialised; }
int GfxLinkIsGraphicsBusy() { return g_GraphicsState.inFlip || g_GraphicsState.modeChangeInProgress ? 1 : 0; }
int GfxLinkIsDoubled320x240() { return g_GraphicsState.doubled320x240; }

int GfxLinkGetFullScreenDisplaySize(int *width, int *height) {
    const SCREEN_MODE_ENTRY &m = g_GraphicsState.selectedMode;
    // With no full-screen mode selected the main screen's size is the answer.
    if (m.width <= 0 || m.height <= 0) return GetMainScreenSize(width, height);
    if (width) *width = m.width;
    if (height) *height = m.height;
    return 0;
}

unsigned GfxLinkBackgroundColorRef() {
    const int32_t *c = g_GraphicsState.backgroundColor;
    // Red goes into the low byte: {255, 128, 0} gives 0x000080FF. The masks keep a component from
    // spilling into its neighbour.
    return unsigned(c[0] & 255) | unsigned(c[1] & 255) << 8 | unsigned(c[2] & 255) << 16;
}

int GfxLinkReapplyDrawMask() {
    if (IsMaskUseRequested() && g_MaskScreen.exists) EnableMaskScreen(1);
    return 0;
}

int GfxLinkIsD3D11Active() { return g_GraphicsState.hardwareActive && g_GraphicsApi == GRAPHICS_API_D3D11 ? 1 : 0; }

int GfxLinkSetGraphRestoreCallback(void (*callback)()) {
    // Stored before the adapter is registered, so the adapter finds its target from the first
    // call.
    s_restoreCallback = callback;
    return SetGraphRestoreCallback(callback ? CallRestoreCallback : nullptr);
}
