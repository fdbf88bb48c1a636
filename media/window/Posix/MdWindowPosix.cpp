// The main window's interface for the native build: there is no window. The library lock is a
// recursive lock, the settings are kept, and the size and position arithmetic works on a client
// area at the desktop's origin.
#include "MdWindow.h"

#include <string>
#include <vector>

#include "MdMemory.h"
#include "MdChar.h"
#include "MdLibraryState.h"
#include "MdMediaServices.h"
#include "MdPlatform.h"
#include "MdWindowClassName.h"
#include "MdWindowGeometry.h"
#include "MdLayerTexts.h"

namespace {

// Answers the window interface from one settings record and from constants, so callers run the
// same way with no window behind them. Setters only write the record; getters read it back or
// report a fixed state such as active, not closing and no dropped files. Sizes come from the media
// services, and the position conversion builds a fresh view from that size and the scale in force.
// The lock is a function-local static, so it is constructed on first use and needs no start-up
// call.
PlatMutex &ApiLock() {
    static PlatMutex lock;
    return lock;
}

struct HeadlessWindowSettings {
    int windowed = 1;
    int stylePreset = 0;
    int runWhileInactive = 0;
    double scaleX = 1.0, scaleY = 1.0;
    int allowResize = 0, resizeMode = 1;
    int requestX = 0, requestY = 0, requestSet = 0;
    int cursorSetting = 1;
    int iconResourceId = 0;
    int dragAccept = 0;
    std::u16string title{kDefaultWindowTitle, kDefaultWindowTitle + sizeof kDefaultWindowTitle - 1};
};

HeadlessWindowSettings g_settings;

int ScreenWidth() {
    // 640 x 480 stands unless the service writes another size.
    int w = 640, h = 480;
    CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &w, &h);
    return w;
}

int ScreenHeight() {
    int w = 640, h = 480;
    CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &w, &h);
    return h;
}

} // namespace

void LockLibraryApi() { ApiLock().Lock(); }
void UnlockLibraryApi() { ApiLock().Unlock(); }
void ReleaseLibraryApiLock() {}

void *QueryMainWindowHandle() { return nullptr; }
int IsMainWindowActive() { return 1; }
// No window procedure and no dialogs natively.
int SetMainWindowMessageHook(void *) { return 0; }
int SetMainMessageDialog(void *) { return 0; }
int SetRunWhileInactive(int flag) {
    g_settings.runWhileInactive = flag;
    return 0;
}
int GetRunWhileInactive() { return g_settings.runWhileInactive; }
// There is no inactive state to wait out, so the call returns at once; -1 tells the caller that
// the library is quitting.
int WaitWhileInactive() { return GetQuitFlag() ? -1 : 0; }
int ShouldWaitWhileInactive() { return 0; }
int ConsumeWindowCloseRequest(int reset) {
    // Ending state 4 counts as the close request. With reset the state goes back to 0 and the next
    // call answers 0; without it the request stays for later callers.
    if (GetEndingState() != 4) return 0;
    if (reset) SetEndingState(0);
    return 1;
}
int IsWindowClosing() { return 0; }
int IsWindowDestroyed() { return 0; }

int ChangeWindowMode(int windowed) {
    g_settings.windowed = windowed ? 1 : 0;
    return 0;
}
int StoreWindowedFlag(int windowed) { return ChangeWindowMode(windowed); }
int IsWindowedMode() { return g_settings.windowed; }
int SelectWindowStylePreset(unsigned preset) {
    // The unsigned parameter lets one test refuse both ends: -1 arrives as 4294967295, which is
    // above 11.
    if (preset > 11) return -1;
    g_settings.stylePreset = static_cast<int>(preset);
    return 0;
}
int GetWindowStylePreset() { return g_settings.stylePreset; }

int SetWindowScale(double x, double y) {
    // A missing y takes x before the correction: (2.0, 0) gives 2.0 on both axes, and (0, 0) ends
    // as 1.0 on both.
    if (y <= 0.0) y = x;
    g_settings.scaleX = EffectiveWindowScale(x);
    g_settings.scaleY = EffectiveWindowScale(y);
    return 0;
}

double GetWindowScale(double *x, double *y) {
    // Full screen reports 1.0 without touching the stored scale, which GetStoredWindowScale still
    // returns and which counts again after the return to windowed mode.
    const double sx = g_settings.windowed ? g_settings.scaleX : 1.0, sy = g_settings.windowed ? g_settings.scaleY : 1.0;
    if (x) *x = sx;
    if (y) *y = sy;
    return sx;
}

double GetStoredWindowScale(double *x, double *y) {
    if (x) *x = g_settings.scaleX;
    if (y) *y = g_settings.scaleY;
    return g_settings.scaleX;
}

// No window natively: the layered mode is only kept, and no frame can be shown in it.
void ApplyLayeredWindowMode() {}
int PresentPixelsToLayeredWindow(void *, const void *, int, int, int) { return -1; }
void ReleaseLayeredWindowBitmap() {}

int AllowWindowResize(int allow, int fit) {
    g_settings.allowResize = allow ? 1 : 0;
    g_settings.resizeMode = fit;
    return 0;
}

int SetWindowPosition(int x, int y) {
    g_settings.requestX = x;
    g_settings.requestY = y;
    // The request is never used up here; QueryWindowScreenPos reports it as the window's position
    // from now on.
    g_settings.requestSet = 1;
    return 0;
}

int HandleWindowSize() { return 0; }

int GetDefaultWindowSize(int *width, int *height) {
    if (width) *width = ScreenWidth();
    if (height) *height = ScreenHeight();
    return ScreenHeight();
}

int MeasureToolBarHeight() { return 0; }

int QueryWindowScreenPos(int *x, int *y) {
    if (x) *x = g_settings.requestSet ? g_settings.requestX : 0;
    if (y) *y = g_settings.requestSet ? g_settings.requestY : 0;
    return 0;
}

int ConvertDesktopToScreenPos(int x, int y, int *outX, int *outY) {
    // Zeroing leaves the tool bar height and the maximised flag at 0, so only the scale has an
    // effect. With a 640 x 480 screen at scale 2.0 the client is 1280 x 960, and desktop position
    // (100, 50) becomes (50, 25).
    WINDOW_VIEW view = {};
    GetDefaultWindowSize(&view.screenWidth, &view.screenHeight);
    GetWindowScale(&view.scaleX, &view.scaleY);
    int cw, ch;
    ComputeScaledClientSize(view.screenWidth, view.screenHeight, view.scaleX, view.scaleY, &cw, &ch);
    view.client = {0, 0, cw, ch};
    ConvertDesktopToScreenPosWindowed(view, x, y, outX, outY);
    return 0;
}

int IsCursorInClientArea() { return 0; }
int SetMouseCursorVisible(int flag) {
    // -1 leaves the setting as it is.
    if (flag != -1) g_settings.cursorSetting = flag ? 1 : 0;
    return 0;
}
int GetMouseCursorSetting() { return g_settings.cursorSetting; }
int SetWindowIconResource(int resourceId) {
    g_settings.iconResourceId = resourceId;
    return 0;
}

int ApplyMainWindowTitle(const char *title) {
    if (!title) title = "";
    // The first call only measures. Its result is in bytes, hence the halving for the vector of
    // 16-bit units; below 2 there is not even room for one unit, and the old title stays.
    const int needed = ConvertStringCharCode(title, -1, GetCurrentCharCodeFormat(), nullptr, 0, CHAR_CODE_FORMAT_UTF16LE);
    if (needed < 2) return -1;
    std::vector<char16_t> wide(static_cast<size_t>(needed) / 2);
    ConvertStringCharCode(title, -1, GetCurrentCharCodeFormat(), wide.data(), static_cast<size_t>(needed),
                          CHAR_CODE_FORMAT_UTF16LE);
    g_settings.title.assign(wide.data(), CutUtf16AtCharBoundary(wide.data(), 511));
    return 0;
}

int SetEnableDwmComposition(int) { return 0; }
int ServiceFullScreenCursor() { return 0; }
int SetDragAndDropAllowed(int allow) {
    g_settings.dragAccept = allow ? 1 : 0;
    return 0;
}
int GetDroppedFileCount() { return 0; }
const char16_t *GetDroppedFilePath(int) { return nullptr; }
int ClearDroppedFiles() { return 0; }

int GetDisplayState(int *width, int *height, int *colorBits, int *refreshRate, int *left, int *top, int *value1,
                    int *value2, int *dpiX, int *dpiY) {
    const int values[10] = {1920, 1080, 32, 60, 0, 0, 1920, 1080, 96, 96};
    // Paired with the values by index, so both arrays must keep the same order. Null outputs are
    // skipped.
    int *out[10] = {width, height, colorBits, refreshRate, left, top, value1, value2, dpiX, dpiY};
    for (int i = 0; i < 10; ++i)
        if (out[i]) *out[i] = values[i];
    return 0;
}

int GetDisplayDpi(int *dpiX, int *dpiY, int display) {
    // Display 0 is the only one, and a negative index is answered like it.
    if (display > 0) return -1;
    if (dpiX) *dpiX = 96;
    if (dpiY) *dpiY = 96;
    return 0;
}

int GetOsVersionCode() { return 0; }
int GetLogicalProcessorCount() { return static_cast<int>(PlatProcessorCount()); }
