// The main window's mode (windowed or full screen), style presets, scale, size, position, the
// drag resize, the cursor, the icon and the title.
#include <cstring>

#include "MdMemory.h"
#include "MdChar.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdWindowPresent.h"
#include "Windows/MdWindowWin.h"

namespace {

// Carries the window settings over to the real window and translates between desktop and screen
// positions. The mode, preset, scale and resize setters store their value first and, when a window
// exists and the mode allows it, run ApplyWindowStyle, which sets the styles, measures the frame,
// places the window and reads the client rectangle back. HandleWindowSize does the lighter work of
// resizing without new styles. The steps share g_WindowSettings for what was asked and
// g_MainWindow for the window's present state, whose flags scaleSetting and modeChanging tell the
// inner steps why they run. Without a window the setters only store.
struct StylePreset {
    DWORD style, exStyle;
    int show;
};

const DWORD kCaptioned = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Indexed by the preset number, so the order is fixed. Presets 0, 6 and 9 are equal, as are 7 and
// 10; 8 alone starts maximised.
const StylePreset kPresets[12] = {
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},                                          // 0
    {WS_POPUP | WS_SYSMENU, WS_EX_WINDOWEDGE, SW_SHOW},                               // 1
    {WS_POPUP | WS_SYSMENU, 0, SW_SHOW},                                              // 2
    {kCaptioned, WS_EX_TOOLWINDOW, SW_SHOW},                                          // 3
    {WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW, SW_SHOW},                               // 4
    {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, SW_SHOW},                  // 5
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},                                          // 6
    {kCaptioned | WS_MAXIMIZEBOX, WS_EX_WINDOWEDGE, SW_SHOW},                         // 7
    {kCaptioned | WS_MAXIMIZEBOX | WS_MAXIMIZE, WS_EX_WINDOWEDGE, SW_SHOWMAXIMIZED},  // 8
    {kCaptioned, WS_EX_WINDOWEDGE, SW_SHOW},                                          // 9
    {kCaptioned | WS_MAXIMIZEBOX, WS_EX_WINDOWEDGE, SW_SHOW},                         // 10
    {WS_POPUP | WS_CAPTION, WS_EX_WINDOWEDGE, SW_SHOW},                               // 11
};

int FitMode() { return CALL_MEDIA_SERVICE(GetFullScreenFitMode, 0); }

HWND Window() { return g_MainWindow.window; }

void RefreshClientOnScreen() {
    RECT client;
    // When this fails, the last known client rectangle stays in force.
    if (!g_WinApi.GetClientRect(Window(), &client)) return;
    POINT origin = {0, 0};
    g_WinApi.ClientToScreen(Window(), &origin);
    // GetClientRect has its origin at 0, so right and bottom are the width and height and only
    // need the client's desktop origin added.
    g_MainWindow.clientOnScreen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// Expects a rectangle grown from a client area at (0, 0), so left and top are zero or negative.
// For 640 x 480 grown to (-8, -31, 648, 488) the frame is 8 left, 31 top, 8 right and 8 bottom.
void StoreFrame(const RECT &adjusted, int clientWidth, int clientHeight) {
    g_MainWindow.frameLeft = -adjusted.left;
    g_MainWindow.frameTop = -adjusted.top;
    g_MainWindow.frameRight = adjusted.right - clientWidth;
    g_MainWindow.frameBottom = adjusted.bottom - clientHeight;
}

// Asks the display service first, then the desktop's device context; 96 remains when neither can
// answer.
void DisplayDpi(int *dpiX, int *dpiY) {
    *dpiX = *dpiY = 96;
    if (g_MediaServices.GetDisplayDpiOf &&
        g_MediaServices.GetDisplayDpiOf(CALL_MEDIA_SERVICE(GetCurrentDisplayIndex, 0), dpiX, dpiY) == 0)
        return;
    HDC dc = g_WinApi.GetDC(nullptr);
    if (!dc) return;
    *dpiX = g_WinApi.GetDeviceCaps(dc, LOGPIXELSX);
    *dpiY = g_WinApi.GetDeviceCaps(dc, LOGPIXELSY);
    g_WinApi.ReleaseDC(nullptr, dc);
}

// Counts running HandleWindowSize calls. Moving a window sends it size messages before the move
// returns, and a call arriving that way must end at once instead of moving the window again.
int g_sizeHandlingDepth = 0;

} // namespace

void ComputeWindowedFrame(DWORD style, DWORD exStyle, RECT *adjusted) {
    int defaultWidth, defaultHeight, clientWidth, clientHeight;
    GetDefaultWindowSize(&defaultWidth, &defaultHeight);
    ComputeScaledClientSize(defaultWidth, defaultHeight, g_WindowSettings.scaleX, g_WindowSettings.scaleY, &clientWidth,
                            &clientHeight);
    *adjusted = {0, 0, clientWidth, clientHeight};
    g_WinApi.AdjustWindowRectEx(adjusted, style, FALSE, exStyle);
    StoreFrame(*adjusted, clientWidth, clientHeight);
}

void GetPresetStyles(int preset, DWORD *style, DWORD *exStyle, int *showCommand) {
    if (preset < 0 || preset > 11) preset = 0;
    if (style) *style = kPresets[preset].style;
    // ApplyWindowStyle overwrites the whole extended style with this value, so the layered bit has
    // to be part of it or a restyle would make the window plain.
    if (exStyle) *exStyle = kPresets[preset].exStyle | LayeredWindowExStyle();
    if (showCommand) *showCommand = kPresets[preset].show;
}

// The exact opposite of IsWindowedOrFitMode0: one of the two is true in any state, and the setters
// use the other one to decide whether the window may be restyled.
int IsFullScreenScaled() { return !g_WindowSettings.windowed && FitMode() != 0; }
int IsWindowedOrFitMode0() { return g_WindowSettings.windowed || FitMode() == 0; }
int IsWindowedMode() { return g_WindowSettings.windowed; }
int GetWindowStylePreset() { return g_WindowSettings.stylePreset; }
int MeasureToolBarHeight() { return 0; }
int GetMouseCursorSetting() { return g_WindowSettings.cursorSetting; }

int GetScreenSize(int *width, int *height) {
    int w = 640, h = 480;
    CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int GetDefaultWindowSize(int *width, int *height) {
    int w, h;
    if (g_WindowSettings.windowed) {
        // The emulated 320 x 240 screen is shown in a 640 x 480 window.
        if (CALL_MEDIA_SERVICE(Is320x240Emulation, 0)) {
            w = 640;
            h = 480;
        } else {
            GetScreenSize(&w, &h);
        }
    } else if (!g_MediaServices.GetFullScreenDisplaySize || g_MediaServices.GetFullScreenDisplaySize(&w, &h) != 0) {
        GetScreenSize(&w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
    return h;
}

// Ends in success in every case: without an answer from the service it takes the primary display,
// placed at the origin. The API table is ensured first because this can run before a window
// exists.
int CurrentDisplayRect(MD_RECT *rect) {
    const int display = CALL_MEDIA_SERVICE(GetCurrentDisplayIndex, 0);
    if (g_MediaServices.GetDisplayDesktopRect && g_MediaServices.GetDisplayDesktopRect(display, rect) == 0) return 0;
    EnsureWinApiTable_Win();
    *rect = {0, 0, g_WinApi.GetSystemMetrics(SM_CXSCREEN), g_WinApi.GetSystemMetrics(SM_CYSCREEN)};
    return 0;
}

// ---- Mode ------------------------------------------------------------------------------------

int StoreWindowedFlag(int windowed) {
    g_WindowSettings.windowed = windowed ? 1 : 0;
    WriteLogUtf16(windowed ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int ChangeWindowMode(int windowed) {
    WriteLogUtf16(u"ChangeWindowMode実行 \n");
    // Brought to 0 or 1 before the comparison, since the stored flag has that form; otherwise 5
    // would look like a change from 1.
    windowed = windowed ? 1 : 0;
    if (windowed == g_WindowSettings.windowed) return 0;
    // Makes ApplyWindowStyle include WS_VISIBLE in the new style.
    g_MainWindow.styleApplied = 1;
    g_MainWindow.displayChanged = 0;
    StoreWindowedFlag(windowed);
    if (!Window()) return 0;
    // While this is set, ApplyWindowStyle computes the size afresh instead of keeping the current
    // one, and HandleWindowSize does not use up a requested position. It has to cover the screen
    // mode service call as well.
    g_MainWindow.modeChanging = 1;
    ApplyWindowStyle(1);
    const int result = CALL_MEDIA_SERVICE(ApplyScreenMode, 0, -1, -1, -1, 1, -1, 0);
    g_MainWindow.modeChanging = 0;
    return result;
}

int ApplyWindowStyle(int recentre) {
    HWND window = Window();
    if (!window) return 0;
    MD_RECT display;
    CurrentDisplayRect(&display);
    if (g_WindowSettings.windowed) {
        WriteLogUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
        DWORD style, exStyle;
        GetPresetStyles(g_WindowSettings.stylePreset, &style, &exStyle, nullptr);
        // CallSetWindowLong_Win replaces every style bit, so a window already shown must be given
        // WS_VISIBLE again.
        if (g_MainWindow.styleApplied) style |= WS_VISIBLE;
        // Added before the frame is measured below, because the sizing border changes the frame's
        // extent.
        if (g_WindowSettings.allowResize) style |= WS_THICKFRAME;
        CallSetWindowLong_Win(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
        CallSetWindowLong_Win(window, GWL_STYLE, static_cast<LONG>(style));

        double sx, sy;
        GetWindowScale(&sx, &sy);
        int dpiX, dpiY;
        DisplayDpi(&dpiX, &dpiY);
        const bool natural = IsNaturalWindowScale(sx, sy, dpiX, dpiY) != 0;
        RECT adjusted;
        ComputeWindowedFrame(style, exStyle, &adjusted);
        RECT current;
        g_WinApi.GetWindowRect(window, &current);
        int width = adjusted.right - adjusted.left, height = adjusted.bottom - adjusted.top;
        // At a natural scale an ordinary restyle keeps the window's present size; 1.5 on both axes
        // is natural at 144 DPI, as 144 / 96 = 1.5. A scale or mode change has to take the
        // computed size instead.
        if (!g_MainWindow.scaleSetting && !g_MainWindow.modeChanging && natural) {
            width = current.right - current.left;
            height = current.bottom - current.top;
        }

        int x = current.left, y = current.top;
        if (recentre) {
            // Centres in the display without the task bar, or in all of it when no task bar is
            // found. On a 1920 x 1080 display with a 40-pixel bar at the bottom, an 800 x 600
            // window goes to (560, 220).
            MD_RECT area = display;
            HWND taskBar = CallFindWindow_Win(L"Shell_TrayWnd", nullptr);
            RECT bar;
            if (taskBar && g_WinApi.GetWindowRect(taskBar, &bar)) {
                const MD_RECT barRect = {bar.left, bar.top, bar.right, bar.bottom};
                area = ComputeFreeDisplayArea(display, &barRect);
            }
            ComputeCentredWindowPos(area, width, height, &x, &y);
        }
        // A requested position wins over centring. It is only read here; HandleWindowSize is what
        // clears it.
        if (g_WindowSettings.requestSet) x = g_WindowSettings.requestX, y = g_WindowSettings.requestY;
        // This call takes the window out of the topmost group after full screen. For a window
        // already outside that group it does not change the stacking, so the second call raises it
        // above the other normal windows.
        g_WinApi.SetWindowPos(window, HWND_NOTOPMOST, x, y, width, height, 0);
        g_WinApi.SetWindowPos(window, HWND_TOP, x, y, width, height, 0);
        RefreshClientOnScreen();

        if (!g_WindowSettings.requestSet) {
            // Pulls the window back when its client area begins left of or above the display: a
            // client top at -20 on a display starting at 0 gives dy = 20. The frame may still
            // stick out, and a position the caller asked for is left alone.
            int dx = 0, dy = 0;
            if (g_MainWindow.clientOnScreen.left < display.left) dx = display.left - g_MainWindow.clientOnScreen.left;
            if (g_MainWindow.clientOnScreen.top < display.top) dy = display.top - g_MainWindow.clientOnScreen.top;
            if (dx || dy) {
                g_WinApi.SetWindowPos(window, nullptr, x + dx, y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                RefreshClientOnScreen();
            }
        }
        SetMouseCursorVisible(-1);
    } else {
        WriteLogUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        CallSetWindowLong_Win(window, GWL_EXSTYLE, WS_EX_TOPMOST);
        CallSetWindowLong_Win(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
        int width, height;
        GetDefaultWindowSize(&width, &height);
        g_MainWindow.clientOnScreen = display;
        const int fit = FitMode();
        // In these two fit modes the client rectangle is cut to the full-screen size from the
        // display's top-left corner; 1280 x 720 gives right = left + 1280. In the others it covers
        // the whole display.
        if (fit == 2 || fit == 3) {
            g_MainWindow.clientOnScreen.right = display.left + width;
            g_MainWindow.clientOnScreen.bottom = display.top + height;
        }
        g_WinApi.ShowWindow(window, SW_SHOW);
        g_WinApi.UpdateWindow(window);
        g_WinApi.SetWindowPos(window, HWND_TOPMOST, display.left, display.top, width, height, SWP_NOREDRAW);
        SetMouseCursorVisible(0);
    }
    WriteLogUtf16(u"完了\n");
    g_WinApi.SetActiveWindow(window);
    g_WinApi.DragAcceptFiles(window, FALSE);
    // Imitates the message a mouse move over the client area causes, so the cursor is chosen again
    // now and not at the next movement.
    CallSendMessage_Win(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return 0;
}

int ApplyDragAcceptFiles() {
    if (Window() && g_WinApi.DragAcceptFiles) g_WinApi.DragAcceptFiles(Window(), g_WindowSettings.dragAccept ? TRUE : FALSE);
    return 0;
}

int SelectWindowStylePreset(unsigned preset) {
    if (preset > 11) return -1;
    g_WindowSettings.stylePreset = static_cast<int>(preset);
    if (!Window()) return 0;
    // In scaled full screen the preset is only stored for later, since its styles would replace
    // the full-screen ones.
    if (IsWindowedOrFitMode0()) ApplyWindowStyle(1);
    // Windows caches the frame; SWP_FRAMECHANGED makes it recompute the frame from the new styles
    // while position, size and stacking stay.
    g_WinApi.SetWindowPos(Window(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    g_WinApi.UpdateWindow(Window());
    return 0;
}

// ---- Scale and size --------------------------------------------------------------------------

int SetWindowScale(double x, double y) {
    if (y <= 0.0) y = x;
    x = EffectiveWindowScale(x);
    y = EffectiveWindowScale(y);
    // Compares effective values, so a stored 0 and a new 1.0 count as equal and neither scaleSet
    // nor the window is touched.
    if (x == EffectiveWindowScale(g_WindowSettings.scaleX) && y == EffectiveWindowScale(g_WindowSettings.scaleY)) return 0;
    g_WindowSettings.scaleSet = 1;
    g_WindowSettings.scaleX = x;
    g_WindowSettings.scaleY = y;
    if (Window() && IsWindowedOrFitMode0()) {
        // Forces ApplyWindowStyle to take the computed size. Without it a change from 2.0 to 1.0
        // would keep the old window size, because 1.0 is a natural scale.
        g_MainWindow.scaleSetting = 1;
        ApplyWindowStyle(1);
        g_MainWindow.scaleSetting = 0;
    }
    return 0;
}

double GetStoredWindowScale(double *x, double *y) {
    const double sx = EffectiveWindowScale(g_WindowSettings.scaleX), sy = EffectiveWindowScale(g_WindowSettings.scaleY);
    if (x) *x = sx;
    if (y) *y = sy;
    return sx;
}

// The scale in force, not always the stored one: 1.0 in scaled full screen, the fit scale while
// maximised without a size option, otherwise the stored scale. A saved client of 1920 x 1017 with
// a 640 x 480 screen gives min(1919 / 640, 1016 / 480), about 2.117, on both axes.
double GetWindowScale(double *x, double *y) {
    double sx = EffectiveWindowScale(g_WindowSettings.scaleX), sy = EffectiveWindowScale(g_WindowSettings.scaleY);
    if (IsFullScreenScaled()) {
        sx = sy = 1.0;
    } else if (g_MainWindow.maximised && Window() && !IsWindowSizeOptionOn()) {
        int w, h;
        GetScreenSize(&w, &h);
        sx = sy = ComputeMaximisedScale(g_MainWindow.savedClient.right - g_MainWindow.savedClient.left,
                                        g_MainWindow.savedClient.bottom - g_MainWindow.savedClient.top, w, h);
    }
    if (x) *x = sx;
    if (y) *y = sy;
    return sx;
}

int AllowWindowResize(int allow, int fit) {
    allow = allow ? 1 : 0;
    if (allow == g_WindowSettings.allowResize && fit == g_WindowSettings.resizeMode) return 0;
    g_WindowSettings.allowResize = allow;
    g_WindowSettings.resizeMode = fit;
    if (Window() && IsWindowedOrFitMode0()) ApplyWindowStyle(1);
    return 0;
}

int SetWindowPosition(int x, int y) {
    g_WindowSettings.requestX = x;
    g_WindowSettings.requestY = y;
    // Without a window, or in scaled full screen, HandleWindowSize returns early and the request
    // stays pending until a later placement reads it.
    g_WindowSettings.requestSet = 1;
    return HandleWindowSize();
}

int HandleWindowSize() {
    if (g_sizeHandlingDepth > 0) return 0;
    HWND window = Window();
    if (!window || IsFullScreenScaled()) return 0;
    ++g_sizeHandlingDepth;

    int targetWidth, targetHeight;
    // Scaled full screen has already returned above, so this branch is full screen with fit mode
    // 0, which fills the display.
    if (!g_WindowSettings.windowed) {
        MD_RECT display;
        CurrentDisplayRect(&display);
        targetWidth = RectWidth(display);
        targetHeight = RectHeight(display);
    } else {
        int w, h;
        GetDefaultWindowSize(&w, &h);
        ComputeScaledClientSize(w, h, g_WindowSettings.scaleX, g_WindowSettings.scaleY, &targetWidth, &targetHeight);
    }

    RECT windowRect, client;
    g_WinApi.GetWindowRect(window, &windowRect);
    if (!g_WinApi.GetClientRect(window, &client)) {
        // The early way out must undo the count too, or every later call would stop at the depth
        // test.
        --g_sizeHandlingDepth;
        return 0;
    }
    g_MainWindow.windowRect = windowRect;
    g_MainWindow.clientOnScreen.right = g_MainWindow.clientOnScreen.left + targetWidth;
    g_MainWindow.clientOnScreen.bottom = g_MainWindow.clientOnScreen.top + targetHeight;

    if (!g_MainWindow.maximised) {
        // The present frame is the outer size minus the client size, added to the target. An outer
        // width of 656 around a client of 640 makes 16, so a target of 1280 gives a window 1296
        // wide.
        const int width = targetWidth + (windowRect.right - windowRect.left) - client.right;
        const int height = targetHeight + (windowRect.bottom - windowRect.top) - client.bottom;
        int x = windowRect.left, y = windowRect.top;
        if (g_WindowSettings.requestSet) {
            x = g_WindowSettings.requestX;
            y = g_WindowSettings.requestY;
            // A request normally counts once. During start-up and a mode change it is kept,
            // because the window is placed more than once then and each placement has to find it.
            if (!IsMediaLibraryStarting() && !g_MainWindow.modeChanging) g_WindowSettings.requestSet = 0;
        }
        g_WinApi.MoveWindow(window, x, y, width, height, TRUE);
        RefreshClientOnScreen();
    }

    if (!g_MainWindow.sizeHandled && IsWindowedOrFitMode0()) {
        // Marks the first pass as done before the full restyle, so that happens once. The depth
        // count is still held, which stops size messages from the restyle from entering this
        // method again.
        g_MainWindow.sizeHandled = 1;
        g_MainWindow.styleApplied = 1;
        ApplyWindowStyle(1);
    }
    --g_sizeHandlingDepth;
    return 0;
}

// With resizing off or another resize mode the proposed rectangle goes back unchanged. Otherwise
// the geometry code rewrites it to the screen's aspect, and the system uses the rewritten
// rectangle for the drag.
LRESULT HandleSizingMessage(WPARAM edge, RECT *rect) {
    if (!rect || !g_WindowSettings.allowResize || g_WindowSettings.resizeMode != 1) return TRUE;
    int screenWidth, screenHeight;
    GetDefaultWindowSize(&screenWidth, &screenHeight);
    MD_RECT display;
    CurrentDisplayRect(&display);
    // The frame as the window has it now (the size handling measures it the same way).
    int frameWidth = g_MainWindow.frameLeft + g_MainWindow.frameRight;
    int frameHeight = g_MainWindow.frameTop + g_MainWindow.frameBottom;
    RECT windowRect, client;
    // The measured frame is preferred; the one recorded by ComputeWindowedFrame serves when the
    // window cannot be read.
    if (g_WinApi.GetWindowRect(Window(), &windowRect) && g_WinApi.GetClientRect(Window(), &client)) {
        frameWidth = (windowRect.right - windowRect.left) - client.right;
        frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
    }
    MD_RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    double scale = 1.0;
    ComputeDragResize(static_cast<int>(edge), screenWidth, screenHeight, frameWidth, frameHeight, RectWidth(display),
                      RectHeight(display), &r, &scale);
    *rect = {r.left, r.top, r.right, r.bottom};
    // Written straight into the settings, as SetWindowScale would restyle and recentre the window
    // in the middle of the drag.
    g_WindowSettings.scaleX = g_WindowSettings.scaleY = scale;
    g_WindowSettings.scaleSet = 1;
    return TRUE;
}

LRESULT HandleMovingMessage(RECT *rect) {
    // The system moves the window to whatever rectangle is left here, so writing back the one
    // HandleWindowSize noted overrides the proposed move.
    if (rect) *rect = g_MainWindow.windowRect;
    return TRUE;
}

void HandleMaximise(int maximised) {
    if (maximised) {
        // Only the step into the maximised state saves the rectangles; repeated maximise notices
        // keep them, and with them the scale that GetWindowScale derives from savedClient.
        if (!g_MainWindow.maximised) {
            g_WinApi.GetClientRect(Window(), &g_MainWindow.savedClient);
            g_WinApi.GetWindowRect(Window(), &g_MainWindow.savedWindow);
        }
        g_MainWindow.maximised = 1;
    } else {
        g_MainWindow.maximised = 0;
    }
}

// ---- Positions and the cursor ----------------------------------------------------------------

WINDOW_VIEW CurrentWindowView() {
    WINDOW_VIEW view = {};
    view.client = g_MainWindow.clientOnScreen;
    view.toolBarHeight = MeasureToolBarHeight();
    view.maximised = g_MainWindow.maximised;
    GetDefaultWindowSize(&view.screenWidth, &view.screenHeight);
    GetWindowScale(&view.scaleX, &view.scaleY);
    return view;
}

int ConvertDesktopToScreenPos(int x, int y, int *outX, int *outY) {
    // Works on local copies so that null outputs are allowed and a failing service cannot leave
    // half-converted values: in full screen without a conversion the input comes back unchanged.
    int rx = x, ry = y;
    if (g_WindowSettings.windowed) {
        ConvertDesktopToScreenPosWindowed(CurrentWindowView(), x, y, &rx, &ry);
    } else if (!g_MediaServices.ConvertWindowPosToScreenPos ||
               g_MediaServices.ConvertWindowPosToScreenPos(x, y, &rx, &ry) != 0) {
        rx = x;
        ry = y;
    }
    if (outX) *outX = rx;
    if (outY) *outY = ry;
    return 0;
}

int QueryCursorScreenPos(int *x, int *y) {
    EnsureWinApiTable_Win();
    POINT p = {0, 0};
    g_WinApi.GetCursorPos(&p);
    return ConvertDesktopToScreenPos(p.x, p.y, x, y);
}

int QueryWindowScreenPos(int *x, int *y) {
    RECT r = {0, 0, 0, 0};
    // Reports the outer window's corner, frame included, and (0, 0) when there is no window.
    if (Window()) g_WinApi.GetWindowRect(Window(), &r);
    if (x) *x = r.left;
    if (y) *y = r.top;
    return 0;
}

int IsCursorInClientArea() {
    EnsureWinApiTable_Win();
    POINT p;
    if (!g_WinApi.GetCursorPos(&p)) return 0;
    const MD_RECT &c = g_MainWindow.clientOnScreen;
    // Right and bottom are exclusive: in a client from 0 to 640, x = 639 is inside and x = 640 is
    // not.
    return p.x >= c.left && p.x < c.right && p.y >= c.top + MeasureToolBarHeight() && p.y < c.bottom;
}

int SetMouseCursorVisible(int flag) {
    if (flag != -1) g_WindowSettings.cursorSetting = flag ? 1 : 0;
    const int shown = g_WindowSettings.cursorSetting == 1;
    if (!Window()) return 0;
    // An explicit flag that changes nothing ends here. -1 skips this shortcut and applies the
    // setting again, which is needed after the cursor has crossed the client area's edge.
    if (flag != -1 && shown == g_MainWindow.cursorShown) return 0;
    // A hidden cursor is hidden only over the client area or in scaled full screen; over the frame
    // or the desktop it is shown, so the title bar stays usable.
    if (!shown && (IsFullScreenScaled() || IsCursorInClientArea())) {
        // ShowCursor moves a counter, and the cursor is visible while it is 0 or more. From 2 the
        // calls return 1, 0 and -1, and the loop stops. The limit of 64 ends it should the counter
        // never get there.
        for (int i = 0; i < 64 && g_WinApi.ShowCursor(FALSE) >= 0; ++i) {
        }
    } else {
        for (int i = 0; i < 64 && g_WinApi.ShowCursor(TRUE) < 0; ++i) {
        }
    }
    CallSendMessage_Win(Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // Records the wanted state, which can differ from what is on screen while the pointer is
    // outside the client area.
    g_MainWindow.cursorShown = shown;
    return 0;
}

int ServiceFullScreenCursor() {
    if (!IsFullScreenScaled()) return 0;
    int x = 0, y = 0;
    QueryCursorScreenPos(&x, &y);
    if (CALL_MEDIA_SERVICE(IsGraphicsRunning, 0)) {
        // While graphics run, the cursor state is left alone in rows 0 to 60 at the top of the
        // screen and applied again only below them.
        if (y > 60) SetMouseCursorVisible(-1);
    } else {
        CALL_MEDIA_SERVICE(SetGdiScreenDrawing, 0, CALL_MEDIA_SERVICE(GetGdiScreenDrawing, 0));
        SetMouseCursorVisible(-1);
    }
    return 0;
}

// ---- Icon, title, foreground, composition ----------------------------------------------------

int SetWindowIconResource(int resourceId) {
    g_WindowSettings.iconResourceId = resourceId;
    if (!Window()) return 0;
    // Id 0 selects the system's standard application icon, which is loaded without a module
    // instance.
    HICON icon = resourceId ? CallLoadIcon_Win(g_MainWindow.instance, MAKEINTRESOURCEW(resourceId))
                            : CallLoadIcon_Win(nullptr, IDI_APPLICATION);
    CallSetClassLongPtr_Win(Window(), GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    return 0;
}

int SetWindowIconHandle(HICON icon) {
    g_WindowSettings.icon = icon;
    // A null handle is stored but leaves the class icon as it is. The icon belongs to the window
    // class, so it changes for every window of that class.
    if (Window() && icon) CallSetClassLongPtr_Win(Window(), GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    return 0;
}

int ApplyMainWindowTitle(const char *title) {
    if (!title) title = "";
    const int source = GetCurrentCharCodeFormat();
    char16_t stackBuffer[497];
    char16_t *wide = stackBuffer;
    size_t bytes = sizeof stackBuffer;
    const int needed = ConvertStringCharCode(title, -1, source, nullptr, 0, CHAR_CODE_FORMAT_UTF16LE);
    // Both sides are in bytes: the stack buffer holds 497 units, 994 bytes, and a longer text goes
    // to the heap. If that allocation fails, the old title and class name are still untouched.
    if (needed > static_cast<int>(sizeof stackBuffer)) {
        bytes = static_cast<size_t>(needed);
        wide = static_cast<char16_t *>(LIB_ALLOC(bytes));
        if (!wide) return -1;
    }
    ConvertStringCharCode(title, -1, source, wide, bytes, CHAR_CODE_FORMAT_UTF16LE);
    // The window keeps up to 511 units of it (the title bar may cut it further); the class name
    // comes from the whole text.
    const size_t kept = CutUtf16AtCharBoundary(wide, 511);
    for (size_t i = 0; i < kept; ++i) g_WindowSettings.title[i] = static_cast<wchar_t>(wide[i]);
    // Up to 511 units are copied, so with the terminator the title field needs 512.
    g_WindowSettings.title[kept] = 0;
    char16_t className[WINDOW_CLASS_NAME_MAX + 1];
    // Reads the converted text, so it must run before the heap buffer is freed.
    const size_t classLength = MakeWindowClassName(wide, className);
    // The <= copies the terminator along: a length of 5 copies 6 units.
    for (size_t i = 0; i <= classLength; ++i) g_WindowSettings.titleClassName[i] = static_cast<wchar_t>(className[i]);
    if (wide != stackBuffer) LIB_FREE(wide);
    g_WindowSettings.titleSet = 1;
    if (Window()) CallSetWindowText_Win(Window(), g_WindowSettings.title);
    return 0;
}

int ForceForegroundWindow(HWND window, int topmost) {
    if (!window) return -1;
    EnsureWinApiTable_Win();
    HWND foreground = g_WinApi.GetForegroundWindow();
    const DWORD ours = g_WinApi.GetWindowThreadProcessId(window, nullptr);
    const DWORD theirs = foreground ? g_WinApi.GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Attaching is only for a foreground window of another thread; a thread cannot be attached to
    // itself. While attached, the two threads share their input state, which lets
    // SetForegroundWindow succeed where it might be refused, and the same condition must guard the
    // detach below.
    const bool attach = theirs && theirs != ours;
    if (attach) g_WinApi.AttachThreadInput(ours, theirs, TRUE);
    DWORD timeout = 0;
    CallSystemParametersInfo_Win(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    // A lock time of 0 lets the foreground change at once. It is a setting of the whole system, so
    // the earlier value is put back straight after the switch.
    CallSystemParametersInfo_Win(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    g_WinApi.SetForegroundWindow(window);
    // This action takes the value itself in the pointer argument, not an address, hence the cast
    // through uintptr_t.
    CallSystemParametersInfo_Win(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(timeout)),
                                 0);
    if (attach) g_WinApi.AttachThreadInput(ours, theirs, FALSE);
    if (topmost) g_WinApi.SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    return 0;
}

int SetEnableDwmComposition(int flag) {
    const int disable = flag ? 0 : 1;
    // Calls the system only on a change and when the function was found; the wanted state is
    // remembered in either case.
    if (disable != g_MainWindow.compositionDisabled && g_WinApi.DwmEnableComposition)
        g_WinApi.DwmEnableComposition(flag ? DWM_EC_ENABLECOMPOSITION : DWM_EC_DISABLECOMPOSITION);
    g_MainWindow.compositionDisabled = disable;
    return 0;
}

// ---- Display queries -------------------------------------------------------------------------

int GetDisplayState(int *width, int *height, int *colorBits, int *refreshRate, int *left, int *top, int *value1,
                    int *value2, int *dpiX, int *dpiY) {
    EnsureWinApiTable_Win();
    MD_RECT display;
    CurrentDisplayRect(&display);
    int bits = 32, rate = 60, dx = 96, dy = 96;
    HDC dc = g_WinApi.GetDC(nullptr);
    if (dc) {
        // Colour depth is bits per pixel times planes, as in 32 * 1 = 32. The defaults of 32 bits
        // and 60 Hz stand when there is no device context.
        bits = g_WinApi.GetDeviceCaps(dc, BITSPIXEL) * g_WinApi.GetDeviceCaps(dc, PLANES);
        rate = g_WinApi.GetDeviceCaps(dc, VREFRESH);
        g_WinApi.ReleaseDC(nullptr, dc);
    }
    DisplayDpi(&dx, &dy);
    if (width) *width = RectWidth(display);
    if (height) *height = RectHeight(display);
    if (colorBits) *colorBits = bits;
    if (refreshRate) *refreshRate = rate;
    if (left) *left = display.left;
    if (top) *top = display.top;
    // These two repeat the display's width and height.
    if (value1) *value1 = RectWidth(display);
    if (value2) *value2 = RectHeight(display);
    if (dpiX) *dpiX = dx;
    if (dpiY) *dpiY = dy;
    return 0;
}

int GetDisplayDpi(int *dpiX, int *dpiY, int display) {
    EnsureWinApiTable_Win();
    const int count = CALL_MEDIA_SERVICE(GetDisplayCount, 1);
    // Indices run from 0 to count - 1, so an index equal to the count is refused. A negative one
    // means the current display, and a display the service cannot answer for falls back to that
    // one's DPI too.
    if (display >= count) return -1;
    int dx = 96, dy = 96;
    if (display < 0) {
        DisplayDpi(&dx, &dy);
    } else if (!g_MediaServices.GetDisplayDpiOf || g_MediaServices.GetDisplayDpiOf(display, &dx, &dy) != 0) {
        DisplayDpi(&dx, &dy);
    }
    if (dpiX) *dpiX = dx;
    if (dpiY) *dpiY = dy;
    return 0;
}
