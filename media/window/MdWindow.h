// The main window of the media layer: the library-wide lock, the window's activation and close
// state, its mode (windowed or full screen), style preset, scale, size, position, cursor, icon and
// title. The settings may be made before the start-up; the window takes them when it is created.
// Windows/MdWindowWin.cpp is the program's; Posix/MdWindowPosix.cpp keeps the settings for the
// native build. Win32-typed operations (the message hook, the dialog window) are in
// Windows/MdWindowWin.h.
#pragma once

// ---- Library lock: recursive, first come first served ----------------------------------------

void LockLibraryApi();
void UnlockLibraryApi();
// Releases the lock's events and guard (the layer's end); the next lock makes them again.
void ReleaseLibraryApiLock();

// ---- Handle, activation and closing ----------------------------------------------------------

// The main window's handle (an HWND in the Windows builds); null without a window.
void *QueryMainWindowHandle();

int IsMainWindowActive();
// The function the main window's procedure calls first with every message: a window procedure
// (WNDPROC), untyped so that portable code can hand it on; its result is not used. Null: none.
int SetMainWindowMessageHook(void *windowProcedure);
// A modeless dialog (HWND) whose messages the pump gives to IsDialogMessage. Null: none.
int SetMainMessageDialog(void *dialog);
int SetRunWhileInactive(int flag);
int GetRunWhileInactive();
// Pumps while the window is inactive (unless it may run inactive); 0, or -1 when the program is to end.
int WaitWhileInactive();
int ShouldWaitWhileInactive();
// 1 when the user closed the window; the engine polls it with 0 when its loop ends.
int ConsumeWindowCloseRequest(int reset);
int IsWindowClosing();
int IsWindowDestroyed();

// ---- Mode, style, size and scale -------------------------------------------------------------

int ChangeWindowMode(int windowed);
int StoreWindowedFlag(int windowed);
int IsWindowedMode();
int SelectWindowStylePreset(unsigned preset);
int GetWindowStylePreset();
int SetWindowScale(double x, double y);
double GetWindowScale(double *x, double *y);
// The scale as set (a value not positive counts as 1.0), whatever the mode and the maximised state.
double GetStoredWindowScale(double *x, double *y);
// A window (an HWND) that receives the Direct3D 9 present in place of the output window, and the
// factors by which its picture is larger than the window scale's (not positive: 1.0). Null: none.
int SetPresentOverrideWindow(void *window, double factorX, double factorY);
// The override window or null; the scales are the stored window scale times the factors.
void *GetPresentOverrideWindow(double *scaleX, double *scaleY);
int AllowWindowResize(int allow, int fit);
int SetWindowPosition(int x, int y);
int HandleWindowSize();
// The screen size a window shows at scale 1; returns the height.
int GetDefaultWindowSize(int *width, int *height);
// The tool bar's height: the window never has one.
int MeasureToolBarHeight();
int QueryWindowScreenPos(int *x, int *y);
int ConvertDesktopToScreenPos(int x, int y, int *outX, int *outY);
int IsCursorInClientArea();
int SetMouseCursorVisible(int flag);
int GetMouseCursorSetting();
int SetWindowIconResource(int resourceId);
// Text in the char format; 0, or -1 when a conversion buffer cannot be had.
int ApplyMainWindowTitle(const char *title);
int SetEnableDwmComposition(int flag);
int ServiceFullScreenCursor();
int SetDragAndDropAllowed(int allow);
// Dropped files: the count, and path i in the wide format (null past the count).
int GetDroppedFileCount();
const char16_t *GetDroppedFilePath(int index);
int ClearDroppedFiles();
int GetDisplayState(int *width, int *height, int *colorBits, int *refreshRate, int *left, int *top,
                    int *value1, int *value2, int *dpiX, int *dpiY);
int GetDisplayDpi(int *dpiX, int *dpiY, int display);

// ---- System information ----------------------------------------------------------------------

// The OS version code: 0 "3.1", 1 "95", 2 "98", 3 "Me", 260 "NT 3.51", 261 "4.0", 262 "2000",
// 263 "XP", 264 "Vista", 265 "7", 266 "8", 267 "8.1", 268 "10", 269 "11".
int GetOsVersionCode();
int GetLogicalProcessorCount();
