// The player's function keys, served once a frame after the frame (and from the error reporter's
// key wait): F2 copies the selected text, F3 the debug window, F4 steps the window through the
// whole-number scales that fit the desktop, F5 the frame skip, F7 and F9 the debug views, F8 the
// title information, F11 full screen (in test play Shift+F11; F11 alone reloads the edited game
// data), F12 back to the title, and the screenshot keys. Each is forbidden by its permission byte
// of the basic settings (22 F4, 23 F5, 24 F8, 25 F11 outside test play, 26 F12, 27 screenshots)
// and some by "Game.ini" (ScreenShotFlag, F12_Reset, SelectedText_to_ClipBoard_F2).
//
// Also here: the graphics reloads after a screen-mode change and after a lost device.
#pragma once

#include <cstdint>
#include <string>

// What the keys need of the window system and of parts built elsewhere. A null entry stands in as
// described; the program fills them (Windows/DebugWindowWin.cpp, InstallDebugViews).
struct HotKeyWindowOps {
    // WM_SYSCOMMAND to the main window: SC_MAXIMIZE (true) or SC_RESTORE (false). Null: nothing.
    void (*maximiseMainWindow)(bool maximise) = nullptr;
    // The desktop's full-screen client size (SM_CXFULLSCREEN, SM_CYFULLSCREEN). Null: 0 x 0 (F4
    // then maximises at once).
    void (*fullScreenClientSize)(int *width, int *height) = nullptr;
    // Print Screen is down by the system's asynchronous key state. Null: never.
    bool (*printScreenDown)() = nullptr;
    // The local time: year, month (1..12), day, hour, minute, second. Null: the C library's.
    void (*localTime)(int fields[6]) = nullptr;
    // The debug views (test play): the picture list (F7) and the variables (F9) (app/DebugViews.h).
    // Null: none.
    void (*listPictures)() = nullptr;
    void (*showVariables)(bool reset) = nullptr;
    // F2's copy of the selected choice or string picture to the clipboard
    // (app/SelectedTextCopy.h). Null: nothing.
    void (*copySelectedText)() = nullptr;
};

HotKeyWindowOps &GetHotKeyWindowOps();

// The main window is maximised (kept by the main window's message hook).
bool &MainWindowMaximised();

// The keys, in their order. Always -1.
int RunDebugHotKeys();

// F4's step in window mode: the whole-number scale the window gets next, or 0 when it is to be
// maximised. From a maximised window it returns to 1; otherwise k + 1 (k the current scale,
// truncated after adding 0.01) when (k + 1.01) times the screen fits the desktop's full-screen
// client area, else maximised.
int NextWindowScale(double currentScale, bool maximised, int screenWidth, int screenHeight, int desktopWidth,
                    int desktopHeight);

// System value 137, the window scale in percent: read as the scale x 100 (+0.001, truncated);
// written raised to at least 25 and lowered to the largest percent at which the screen fits the
// desktop's full-screen client area, then applied to a restored window of style preset 7.
int32_t ReadWindowScalePercent();
void WriteWindowScalePercent(int32_t percent);
int32_t LimitWindowScalePercent(int32_t percent, int screenWidth, int screenHeight, int desktopWidth,
                                int desktopHeight);
// System value 138, the screen mode: full screen, a maximised window of style preset 2 (the
// virtual full screen) or a framed window; a write switches to it (other values are ignored).
enum : int32_t { kScreenModeWindow = 0, kScreenModeVirtualFullScreen = 1, kScreenModeFullScreen = 2 };
int32_t ReadScreenModeValue();
void WriteScreenModeValue(int32_t mode);

// The screenshot's file name for a local time (year, month, day, hour, minute, second):
// "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png".
std::string ScreenshotFileName(const int fields[6]);

// The screenshot: the whole draw target saved as "ScreenShot_...png" in the game folder, a
// notice (success, or the failure notice when the file could not be written) until a key or a
// click. Keys pressed during the wait run the hot keys again, but never a second screenshot.
// Returns the file name.
std::string TakeScreenshotWithNotice();

// Mode 1 after a screen-mode change (every image loaded anew), mode 0 after a lost device (the
// graphs refilled in place): the font table emptied after a mode change, the choice and message windows' images, the graphic cache, the icon list, the pictures'
// sources, the transition captures and mask, and the tile set's refresh at the next frame.
void ReloadGraphics(int mode);
inline void ReloadGraphicsAfterModeChange() { ReloadGraphics(1); }
inline void RestoreGraphicsAfterDeviceLoss() { ReloadGraphics(0); }

// Whether the data reload asked the frame to clear the screen once; the request is taken.
bool TakeScreenClearRequest();

// Sets the hot-key, reload and restore entries of the subsystem steps.
void InstallDebugHotKeys();
