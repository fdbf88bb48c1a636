// What the graphics front end takes from its neighbours that it does not own: the media layer's
// start-up flags and main window (the window layer), the font system, the model and Live2D code,
// and the on-screen log. Each owner installs its functions with SetGraphicsHost; an entry
// left null keeps its default, which behaves as if the neighbour were absent (no window, windowed
// mode at scale 1.0, no fonts, no models, no on-screen log).
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"

struct GRAPHICS_HOST {
    // The media layer.
    int (*isStarted)();               // MediaLayerStarted
    int (*isStarting)();              // MediaLayerStarting
    // The main window.
    int (*isWindowedMode)();          // 1 windowed, 0 full screen
    int (*applyWindowStyle)(int recentre);
    double (*getWindowScale)(double *x, double *y);
    void *(*getOutputWindowHandle)(); // the window drawn into (an HWND), or null
    int (*setWindowClientSize)(int width, int height);
    int (*getWindowClientRect)(MD_RECT *rect);
    int (*pumpWindowMessagesBody)();  // -1 when the program is to end
    int (*isMainWindowActive)();
    int (*isActivationHandling)();    // 1 while an activation message is being handled
    int (*waitWhileInactive)();
    int (*applyDragAcceptFiles)();
    // How a frame reaches the window: the layered mode (0 plain, 1 colour key, 2 per-pixel alpha)
    // and the copy of a frame of 32-bit pixels (bytes blue, green, red, alpha) into a layered
    // window (0 or -1); whether an inactive window is to keep showing its picture for the inactive
    // state (one is set and not being drawn now); the window that receives the Direct3D 9 present
    // in place of the output window (null: none) with the scales of its picture; the fixed- or
    // keep-window-size option; the tool bar's height (0: none).
    int (*getLayeredWindowMode)();
    int (*presentToLayeredWindow)(void *window, const void *pixels, int pitch, int width, int height);
    int (*holdsInactivePicture)();
    void *(*getPresentOverrideWindow)(double *scaleX, double *scaleY);
    int (*isWindowSizeOptionOn)();
    int (*measureToolBarHeight)();
    int (*isScreenLogOn)();
    int (*drawScreenLog)();
    // The font system.
    int (*initFontSystem)();
    int (*termFontSystemGraphs)();
    int (*keepDefaultFontState)();    // 1 when a default font's state was kept for the restart
    int (*restoreDefaultFontState)();
    int (*recreateAllFonts)();        // the glyph caches again, after the graphs were restored
    // Models, model bases and Live2D models.
    int (*deleteAllModels)();
    int (*isModelDrawPending)();
    int (*flushModelDrawQueue)();
    // The image loader (mask images): a file into a base image, and its release. By default the
    // image layer's loader.
    int (*loadBaseImageFile)(const char16_t *path, BASEIMAGE *out);
    int (*freeBaseImage)(BASEIMAGE *image);
};

// Copies the non-null entries of host over the current ones; null restores every default.
void SetGraphicsHost(const GRAPHICS_HOST *host);
extern GRAPHICS_HOST g_GraphicsHost;

inline int GfxHostStarted() { return g_GraphicsHost.isStarted(); }
inline int GfxHostStarting() { return g_GraphicsHost.isStarting(); }
inline int GfxHostWindowed() { return g_GraphicsHost.isWindowedMode(); }
inline bool GfxHostFullScreen() { return GfxHostWindowed() == 0; }
// The active wait: only while the main window is inactive and no activation is being handled.
inline void GfxActiveWait() {
    if (!g_GraphicsHost.isMainWindowActive() && !g_GraphicsHost.isActivationHandling())
        g_GraphicsHost.waitWhileInactive();
}
// FlushPendingDraws: the pending vertex batch, then a pending model draw.
void FlushPendingDraws();
