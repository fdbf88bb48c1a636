// The graphics front end's side of its connection to the media layer, in plain types only, so that
// the files that fill the layer's service table (with the window layer's own rectangle and display
// mode records) can call it. MdGfxLink.cpp implements it over the front end;
// MdGfxServices.cpp fills the service table and hands the window's functions over.
#pragma once

// The window layer's functions that the graphics front end uses (null entries keep the defaults).
struct GFX_LINK_WINDOW {
    int (*isStarted)();
    int (*isStarting)();
    int (*isWindowedMode)();
    int (*applyWindowStyle)(int recentre);
    double (*getWindowScale)(double *x, double *y);
    void *(*getOutputWindowHandle)();
    int (*setWindowClientSize)(int width, int height);
    int (*getWindowClientRect)(int rect[4]); // left, top, right, bottom
    int (*pumpWindowMessagesBody)();
    int (*isMainWindowActive)();
    int (*isActivationHandling)();
    int (*waitWhileInactive)();
    int (*applyDragAcceptFiles)();
};

int GfxLinkInstallWindow(const GFX_LINK_WINDOW *window);
// The draw area (left, top, right, bottom).
int GfxLinkCopyDrawArea(int rect[4]);
// A display mode (width, height, colour bits, refresh rate); all -1 out of range.
int GfxLinkGetDisplayModeEntry(int mode[4], int modeIndex, int display);
// The chosen display's index and desktop rectangle (left, top, right, bottom) and DPI.
int GfxLinkGetChosenDisplayIndex();
int GfxLinkGetDisplayRect(int display, int rect[4]);
int GfxLinkGetDisplayDpi(int display, int *dpiX, int *dpiY);
int GfxLinkIsGraphicsRunning();
int GfxLinkIsGraphicsBusy();
int GfxLinkIsDoubled320x240();
int GfxLinkGetFullScreenDisplaySize(int *width, int *height);
// The background colour as a GDI colour (0x00BBGGRR).
unsigned GfxLinkBackgroundColorRef();
int GfxLinkReapplyDrawMask();
int GfxLinkIsD3D11Active();
int GfxLinkSetGraphRestoreCallback(void (*callback)());

// Fills the media layer's service table with the graphics front end and hands the window layer's
// functions to it. The program calls it once before the media layer starts. Returns 0.
int InstallGraphicsServices();
// The window functions that only the platform has (the output window, the window style, the client
// rectangle, file dropping); MdGfxServices.cpp adds the portable ones.
void GfxLinkPlatformWindow(GFX_LINK_WINDOW *window);

// ---- The front end's functions the service table takes, in their plain types ------------------
// (The same declarations as in MdGfx.h and MdGfxDispatch.h; MdGfxLink.cpp sees both.)
int InitGraphicsSystem();
int TermGraphicsSystem();
int FlipScreenForWindow();
int GetMainScreenSize(int *widthOut, int *heightOut);
int GetScreenColorBits();
int GetFullScreenFitMode();
int IsHardwareRenderingUsed();
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
int ApplyScreenMode(int width, int height, int colorBits, int force, int refreshRate, int forceRestart);
int GetDisplayModeCount(int display);
int GetDisplayCount();
int ConvertWindowPosToScreenPos(int x, int y, int *outX, int *outY);
int ConvertScreenPosToWindowPos(int x, int y, int *outX, int *outY);
int SelectDrawTarget(int handle);
int GetDrawTargetHandle();
int RestoreGraphicsSystem();
int ReleaseDevice_Platform();
int CheckDeviceLost_Platform();
int ReleaseStaleTransferSurfaces_Platform();
int SetGdiDialogMode(int flag);
int GetGdiDialogMode();
int SetWaitVSync(int flag);
int GetWaitVSync();
void *GetDirectDraw7Object();
int DrawBoxShape(int x1, int y1, int x2, int y2, unsigned color, int fill);
unsigned PackScreenColor(int red, int green, int blue);
