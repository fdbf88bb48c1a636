// Fills the media layer's service table with the graphics front end and hands the window layer's
// functions to the front end. This file sees the window layer's records (its rectangle and display
// mode types), the front end only through MdGfxLink.h.
#include "MdMediaServices.h"
#include "MdSystem.h"
#include "MdWindow.h"
#include "MdGfxLink.h"

namespace {

int IsStarted() { return IsMediaLibraryInitialised(); }
int IsStarting() { return IsMediaLibraryStarting(); }

int DisplayModeEntry(SCREEN_MODE_ENTRY *entry, int mode, int display) {
    int m[4];
    const int r = GfxLinkGetDisplayModeEntry(m, mode, display);
    *entry = SCREEN_MODE_ENTRY{m[0], m[1], m[2], m[3]};
    return r;
}

int DisplayRect(int display, MD_RECT *rect) {
    int r[4];
    if (GfxLinkGetDisplayRect(display, r) < 0) return -1;
    *rect = MD_RECT{r[0], r[1], r[2], r[3]};
    return 0;
}

int DrawArea(MD_RECT *rect) {
    int r[4];
    GfxLinkCopyDrawArea(r);
    *rect = MD_RECT{r[0], r[1], r[2], r[3]};
    return 0;
}

int ReleaseDevice() { return ReleaseDevice_Platform(); }
int RecoverDevice() { return CheckDeviceLost_Platform(); }
int ServiceCaches() { return ReleaseStaleTransferSurfaces_Platform(); }

} // namespace

int InstallGraphicsServices() {
    MEDIA_SERVICES &s = g_MediaServices;
    s.InitGraphicsSystem = InitGraphicsSystem;
    s.TermGraphicsSystem = TermGraphicsSystem;
    s.FlipScreenForWindow = FlipScreenForWindow;
    s.GetMainScreenSize = GetMainScreenSize;
    s.GetScreenColorBits = GetScreenColorBits;
    s.GetFullScreenFitMode = GetFullScreenFitMode;
    s.IsHardwareRenderingUsed = IsHardwareRenderingUsed;
    s.Is320x240Emulation = GfxLinkIsDoubled320x240;
    s.GetFullScreenDisplaySize = GfxLinkGetFullScreenDisplaySize;
    s.SetScreenMode = SetScreenMode;
    s.ApplyScreenMode = ApplyScreenMode;
    s.GetDisplayModeCount = GetDisplayModeCount;
    s.GetDisplayModeEntry = DisplayModeEntry;
    s.GetCurrentDisplayIndex = GfxLinkGetChosenDisplayIndex;
    s.GetDisplayDesktopRect = DisplayRect;
    s.GetDisplayCount = GetDisplayCount;
    s.GetDisplayDpiOf = GfxLinkGetDisplayDpi;
    s.ConvertWindowPosToScreenPos = ConvertWindowPosToScreenPos;
    s.ConvertScreenPosToWindowPos = ConvertScreenPosToWindowPos;
    s.SelectDrawTarget = SelectDrawTarget;
    s.GetDrawTargetHandle = GetDrawTargetHandle;
    s.ReapplyDrawMask = GfxLinkReapplyDrawMask;
    s.SetGraphRestoreCallback = GfxLinkSetGraphRestoreCallback;
    s.RestoreGraphicsSystem = RestoreGraphicsSystem;
    s.ReleaseDevicePlatform = ReleaseDevice;
    s.RecoverDeviceD3D9 = RecoverDevice;
    s.ServiceGraphicsCaches = ServiceCaches;
    s.SetGdiScreenDrawing = SetGdiDialogMode;
    s.GetGdiScreenDrawing = GetGdiDialogMode;
    s.SetWaitVSync = SetWaitVSync;
    s.GetWaitVSync = GetWaitVSync;
    s.IsGraphicsRunning = GfxLinkIsGraphicsRunning;
    s.IsGraphicsBusy = GfxLinkIsGraphicsBusy;
    s.GetBackgroundColorRef = GfxLinkBackgroundColorRef;
    s.IsD3D11Active = GfxLinkIsD3D11Active;
    s.GetDirectDraw7Object = GetDirectDraw7Object;
    s.CopyDrawAreaRect = DrawArea;
    s.DrawBoxShape = DrawBoxShape;
    s.PackScreenColor = PackScreenColor;

    GFX_LINK_WINDOW w = {};
    w.isStarted = IsStarted;
    w.isStarting = IsStarting;
    w.isWindowedMode = IsWindowedMode;
    w.getWindowScale = GetWindowScale;
    w.pumpWindowMessagesBody = PumpWindowMessagesBody;
    w.isMainWindowActive = IsMainWindowActive;
    w.waitWhileInactive = WaitWhileInactive;
    GfxLinkPlatformWindow(&w);
    GfxLinkInstallWindow(&w);
    return 0;
}
