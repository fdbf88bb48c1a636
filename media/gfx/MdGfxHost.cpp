// The default neighbours of the graphics front end and the flush shared by every state change.
#include "MdGfxHost.h"

#include "MdGfxDispatch.h"
#include "MdImageLoad.h"

namespace {

// Holds the table of callbacks through which the graphics code reaches the window, font, model and
// image code. g_GraphicsHost starts with defaults that mostly do nothing, so callers can use an
// entry without a null test. SetGraphicsHost lays a host's own functions over the table, and
// FlushPendingDraws is one of the users that then reach them.
int Zero() { return 0; }
int One() { return 1; }
int ApplyStyleDefault(int) { return 0; }
double ScaleDefault(double *x, double *y) {
    if (x) *x = 1.0;
    if (y) *y = 1.0;
    return 1.0;
}
void *NoWindow() { return nullptr; }
// Reports failure, which PresentScreenToLayeredWindow passes on to its caller.
int NoLayeredCopy(void *, const void *, int, int, int) { return -1; }
// The comma expression fills both scales with 1.0 first and then returns null, so the outputs are
// set even without an override window.
void *NoOverride(double *x, double *y) { return ScaleDefault(x, y), nullptr; }
int SetClientSizeDefault(int, int) { return 0; }
int ClientRectDefault(MD_RECT *rect) {
    if (rect) *rect = MD_RECT{0, 0, 0, 0};
    return 0;
}
int LoadImageDefault(const char16_t *path, BASEIMAGE *out) {
    // Folds every nonzero result of the loader into -1.
    return LoadBaseImage(path, nullptr, 0, 0, 0, 0, 0, out, nullptr, nullptr) == 0 ? 0 : -1;
}
int FreeImageDefault(BASEIMAGE *image) { return FreeBaseImagePixels(image); }

// The entries are matched by position, so their order must follow the fields of GRAPHICS_HOST;
// swapping two of the same signature would still compile. With NoWindow in place,
// PresentSoftwareScreen returns before it copies.
const GRAPHICS_HOST kDefaultHost = {
    Zero,                 // isStarted
    Zero,                 // isStarting
    One,                  // isWindowedMode
    ApplyStyleDefault,    // applyWindowStyle
    ScaleDefault,         // getWindowScale
    NoWindow,             // getOutputWindowHandle
    SetClientSizeDefault, // setWindowClientSize
    ClientRectDefault,    // getWindowClientRect
    Zero,                 // pumpWindowMessagesBody
    One,                  // isMainWindowActive
    Zero,                 // isActivationHandling
    Zero,                 // waitWhileInactive
    Zero,                 // applyDragAcceptFiles
    Zero,                 // getLayeredWindowMode
    NoLayeredCopy,        // presentToLayeredWindow
    Zero,                 // holdsInactivePicture
    NoOverride,           // getPresentOverrideWindow
    Zero,                 // isWindowSizeOptionOn
    Zero,                 // measureToolBarHeight
    Zero,                 // isScreenLogOn
    Zero,                 // drawScreenLog
    Zero,                 // initFontSystem
    Zero,                 // termFontSystemGraphs
    Zero,                 // keepDefaultFontState
    Zero,                 // restoreDefaultFontState
    Zero,                 // recreateAllFonts
    Zero,                 // deleteAllModels
    Zero,                 // isModelDrawPending
    Zero,                 // flushModelDrawQueue
    LoadImageDefault,     // loadBaseImageFile
    FreeImageDefault,     // freeBaseImage
};

} // namespace

GRAPHICS_HOST g_GraphicsHost = kDefaultHost;

// Copies only the function pointers, so the caller's struct need not outlive the call. An entry
// left null keeps its current value, which may come from an earlier host; passing null first
// brings all defaults back.
void SetGraphicsHost(const GRAPHICS_HOST *host) {
    if (!host) {
        g_GraphicsHost = kDefaultHost;
        return;
    }
// A new field needs a line here as well as a default above; without the line a host's function for
// it would be silently ignored.
#define ZV_TAKE(field) \
    if (host->field) g_GraphicsHost.field = host->field;
    ZV_TAKE(isStarted)
    ZV_TAKE(isStarting)
    ZV_TAKE(isWindowedMode)
    ZV_TAKE(applyWindowStyle)
    ZV_TAKE(getWindowScale)
    ZV_TAKE(getOutputWindowHandle)
    ZV_TAKE(setWindowClientSize)
    ZV_TAKE(getWindowClientRect)
    ZV_TAKE(pumpWindowMessagesBody)
    ZV_TAKE(isMainWindowActive)
    ZV_TAKE(isActivationHandling)
    ZV_TAKE(waitWhileInactive)
    ZV_TAKE(applyDragAcceptFiles)
    ZV_TAKE(getLayeredWindowMode)
    ZV_TAKE(presentToLayeredWindow)
    ZV_TAKE(holdsInactivePicture)
    ZV_TAKE(getPresentOverrideWindow)
    ZV_TAKE(isWindowSizeOptionOn)
    ZV_TAKE(measureToolBarHeight)
    ZV_TAKE(isScreenLogOn)
    ZV_TAKE(drawScreenLog)
    ZV_TAKE(initFontSystem)
    ZV_TAKE(termFontSystemGraphs)
    ZV_TAKE(keepDefaultFontState)
    ZV_TAKE(restoreDefaultFontState)
    ZV_TAKE(recreateAllFonts)
    ZV_TAKE(deleteAllModels)
    ZV_TAKE(isModelDrawPending)
    ZV_TAKE(flushModelDrawQueue)
    ZV_TAKE(loadBaseImageFile)
    ZV_TAKE(freeBaseImage)
#undef ZV_TAKE
}

// The batched vertices go out before the queued models, so this order decides which is drawn over
// the other. The model queue is flushed only when the host reports something pending.
void FlushPendingDraws() {
    FlushVertexBatch_Platform(0);
    if (g_GraphicsHost.isModelDrawPending()) g_GraphicsHost.flushModelDrawQueue();
}
