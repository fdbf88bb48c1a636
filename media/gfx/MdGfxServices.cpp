// Fills the media layer's service table with the graphics front end and hands the window layer's
// functions to the front end.
#include "MdGfxServices.h"

#include "MdMediaServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MdWindowPresent.h"
#include "MdGfx.h"
#include "MdMask.h"
#include "MdSoftImage.h"

namespace {

// Connects the graphics front end and the media layer in both directions: InstallGraphicsServices
// writes function pointers into g_MediaServices, then passes a GRAPHICS_HOST with the window
// layer's functions to SetGraphicsHost. Front-end functions whose signature fits a slot go in
// directly; the small adapters serve other slots, mostly by reading g_GraphicsState or by turning
// a result into 0 or -1. The only state kept here is s_restoreCallback, which SetRestoreCallback
// replaces and CallRestoreCallback forwards to.
void (*s_restoreCallback)() = nullptr;

// Gives the front end a hook with an int result around a callback that returns nothing. The null
// test covers a call that arrives while no callback is set.
int CallRestoreCallback() {
    if (s_restoreCallback) s_restoreCallback();
    return 0;
}

int IsStarted() { return IsMediaLibraryInitialised(); }
int IsStarting() { return IsMediaLibraryStarting(); }

// A negative width in the filled entry is what marks failure, so entry must not be null, and it
// may have been written to even when -1 comes back.
int DisplayModeEntry(SCREEN_MODE_ENTRY *entry, int mode, int display) {
    GetDisplayModeEntry(entry, mode, display);
    return entry->width < 0 ? -1 : 0;
}

// Index 0 stands in when the display count is negative; otherwise an explicit selection wins over
// the primary display.
int ChosenDisplayIndex() {
    if (GetDisplayCount() < 0) return 0;
    return g_GraphicsState.displaySelected ? g_GraphicsState.selectedDisplay : g_GraphicsState.primaryDisplay;
}

int DisplayRect(int display, MD_RECT *rect) {
    // The count is queried before displayCount is read. A failed query or an index out of range,
    // such as 2 with two displays, returns -1 and leaves rect untouched.
    if (GetDisplayCount() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return -1;
    *rect = g_GraphicsState.displays[display].monitorRect;
    return 0;
}

int DisplayDpi(int display, int *dpiX, int *dpiY) {
    if (GetDisplayCount() < 0 || display < 0 || display >= g_GraphicsState.displayCount) return -1;
    const DISPLAY_RECORD &d = g_GraphicsState.displays[display];
    // A DPI of zero or less counts as unknown and fails the call before either output is written.
    // Either pointer may be null when the caller wants one axis.
    if (d.dpiX <= 0 || d.dpiY <= 0) return -1;
    if (dpiX) *dpiX = d.dpiX;
    if (dpiY) *dpiY = d.dpiY;
    return 0;
}

int IsGraphicsRunning() { return g_GraphicsState.initialised; }
// The conditional binds more loosely than the ||, so either flag alone reports busy.
int IsGraphicsBusy() { return g_GraphicsState.inFlip || g_GraphicsState.modeChangeInProgress ? 1 : 0; }
int IsDoubled320x240() { return g_GraphicsState.doubled320x240; }

int FullScreenDisplaySize(int *width, int *height) {
    const SCREEN_MODE_ENTRY &m = g_GraphicsState.selectedMode;
    // Without a selected mode of positive size, the main screen's size and result are returned
    // instead.
    if (m.width <= 0 || m.height <= 0) return GetMainScreenSize(width, height);
    if (width) *width = m.width;
    if (height) *height = m.height;
    return 0;
}

// The background colour as a GDI colour (0x00BBGGRR).
unsigned BackgroundColorRef() {
    // Masking keeps the low byte of each component so that none spills into its neighbour: {255,
    // 128, 0} gives 0x000080FF, with red lowest.
    const int32_t *c = g_GraphicsState.backgroundColor;
    return unsigned(c[0] & 255) | unsigned(c[1] & 255) << 8 | unsigned(c[2] & 255) << 16;
}

int ReapplyDrawMask() {
    if (IsMaskUseRequested() && g_MaskScreen.exists) EnableMaskScreen(1);
    return 0;
}

// The chosen API alone is not enough: hardware drawing must be active as well.
int IsD3D11Active() { return g_GraphicsState.hardwareActive && g_GraphicsApi == GRAPHICS_API_D3D11 ? 1 : 0; }

int SetRestoreCallback(void (*callback)()) {
    // The callback is stored before the hook is registered, so a hook call made at once already
    // finds the new one. A null callback registers a null hook.
    s_restoreCallback = callback;
    return SetGraphRestoreCallback(callback ? CallRestoreCallback : nullptr);
}

} // namespace

int InstallGraphicsServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.InitGraphicsSystem = InitGraphicsSystem;
    s.TermGraphicsSystem = TermGraphicsSystem;
    s.FlipScreenForWindow = FlipScreenForWindow;
    s.DrawInactiveWindowPicture = DrawInactiveWindowPicture;
    s.IsHardwarePresentFresh = IsHardwarePresentFresh;
    s.GetMainScreenSize = GetMainScreenSize;
    s.GetScreenColorBits = GetScreenColorBits;
    s.GetFullScreenFitMode = GetFullScreenFitMode;
    s.IsHardwareRenderingUsed = IsHardwareRenderingUsed;
    s.Is320x240Emulation = IsDoubled320x240;
    s.GetFullScreenDisplaySize = FullScreenDisplaySize;
    s.SetScreenMode = SetScreenMode;
    s.ApplyScreenMode = ApplyScreenMode;
    s.GetDisplayModeCount = GetDisplayModeCount;
    s.GetDisplayModeEntry = DisplayModeEntry;
    s.GetCurrentDisplayIndex = ChosenDisplayIndex;
    s.GetDisplayDesktopRect = DisplayRect;
    s.GetDisplayCount = GetDisplayCount;
    s.GetDisplayDpiOf = DisplayDpi;
    s.ConvertWindowPosToScreenPos = ConvertWindowPosToScreenPos;
    s.ConvertScreenPosToWindowPos = ConvertScreenPosToWindowPos;
    s.SelectDrawTarget = SelectDrawTarget;
    s.GetDrawTargetHandle = GetDrawTargetHandle;
    s.ReapplyDrawMask = ReapplyDrawMask;
    s.SetGraphRestoreCallback = SetRestoreCallback;
    s.RestoreGraphicsSystem = RestoreGraphicsSystem;
    s.ReleaseDevicePlatform = ReleaseDevice_Platform;
    s.RecoverDeviceD3D9 = CheckDeviceLost_Platform;
    s.ServiceGraphicsCaches = ReleaseStaleTransferSurfaces_Platform;
    s.SetGdiScreenDrawing = SetGdiDialogMode;
    s.GetGdiScreenDrawing = GetGdiDialogMode;
    s.SetWaitVSync = SetWaitVSync;
    s.GetWaitVSync = GetWaitVSync;
    s.IsGraphicsRunning = IsGraphicsRunning;
    s.IsGraphicsBusy = IsGraphicsBusy;
    s.GetBackgroundColorRef = BackgroundColorRef;
    s.IsD3D11Active = IsD3D11Active;
    s.GetDirectDraw7Object = GetDirectDraw7Object;
    s.CopyDrawAreaRect = CopyDrawAreaRect;
    s.DrawBoxShape = DrawBoxShape;
    s.PackScreenColor = PackScreenColor;
    s.ReleaseAllSoftImages = ReleaseAllSoftImages;
    s.InitSoftImageHandles = InitSoftImageSystem;
    s.TermSoftImageHandles = TermSoftImageSystem;

    // Value-initialised, so a member that neither this function nor AddPlatformWindowFunctions
    // sets stays null. The platform's part has to be added before SetGraphicsHost receives the
    // structure.
    GRAPHICS_HOST host = {};
    host.isStarted = IsStarted;
    host.isStarting = IsStarting;
    host.isWindowedMode = IsWindowedMode;
    host.getWindowScale = GetWindowScale;
    host.pumpWindowMessagesBody = PumpWindowMessagesBody;
    host.isMainWindowActive = IsMainWindowActive;
    host.waitWhileInactive = WaitWhileInactive;
    host.getLayeredWindowMode = GetLayeredWindowMode;
    host.presentToLayeredWindow = PresentPixelsToLayeredWindow;
    host.holdsInactivePicture = HoldsInactiveWindowPicture;
    host.getPresentOverrideWindow = GetPresentOverrideWindow;
    host.isWindowSizeOptionOn = IsWindowSizeOptionOn;
    host.measureToolBarHeight = MeasureToolBarHeight;
    AddPlatformWindowFunctions(&host);
    SetGraphicsHost(&host);
    return 0;
}
