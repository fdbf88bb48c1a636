// The Win32 side of the main window: its state, shared by the start-up and pump
// (MdSystemWin.cpp), the window itself (MdWindowWin.cpp), its mode and size (MdWindowModeWin.cpp), the
// input (MdInputWin.cpp) and the IME (MdInputStringWin.cpp); the handlers through which the window
// hands the input its messages; and the operations with Win32 types.
#pragma once

#include "Windows/MdWinAPI.h"

#include "MdWindow.h"
#include "MdWindowClassName.h"
#include "MdWindowGeometry.h"

// ---- State -----------------------------------------------------------------------------------

enum { ACTIVATE_MESSAGE_RING_SIZE = 512, MAX_DROPPED_FILE_NUM = 1000 };

struct ACTIVATE_MESSAGE_RING {
    int entries[ACTIVATE_MESSAGE_RING_SIZE][4]; // wParam, lParam, is-WM_ACTIVATEAPP, modal pause
    int writeIndex, readIndex, count;
};

// The settings that may be made before the start-up; the window's creation keeps them.
struct WINDOW_SETTINGS {
    int windowed;               // 1 windowed, 0 full screen
    int stylePreset;            // 0..11
    int runWhileInactive;
    HICON icon;
    int iconResourceId;
    wchar_t title[512];
    int titleSet;
    wchar_t titleClassName[WINDOW_CLASS_NAME_MAX + 1]; // the class name the whole title gives
    wchar_t className[512];
    int classNameSet;
    double scaleX, scaleY;      // not positive: 1.0
    int scaleSet;
    int requestX, requestY;     // a requested window position
    int requestSet;
    int allowResize;            // a sizing border
    int resizeMode;             // 1: aspect-keeping
    WNDPROC messageHook;
    HWND dialogWindow;
    int dragAccept;
    int processorCount;
    int osVersionCode;
    wchar_t osName[256];
    int comStarted;
    int cursorSetting;          // 1 shown, 0 hidden
};

// The window's run-time state, cleared when the window is created.
struct MAIN_WINDOW_STATE {
    HWND window;
    HINSTANCE instance;
    DWORD threadId;
    MD_RECT clientOnScreen;     // the drawing area on the desktop
    RECT windowRect;            // the last GetWindowRect
    int active, minimised;
    int creating, closing, destroyed;
    int modeChanging, displayChanged;
    int modalPause, deviceLossPause;
    int repaintRequest;
    DWORD lastRepaintTime;
    int painting, inActivation;
    ACTIVATE_MESSAGE_RING ring;
    wchar_t *droppedFiles[MAX_DROPPED_FILE_NUM];
    int droppedFileCount;
    unsigned long long totalMemory, freeMemory;
    int frameLeft, frameTop, frameRight, frameBottom;
    int maximised;
    RECT savedClient, savedWindow; // taken when maximising
    int styleApplied;
    int scaleSetting;           // SetWindowScale reapplies the style
    int sizeHandled;            // the first size handling has run
    int cursorShown;            // the visibility last applied (-1 none yet)
    int compositionDisabled;
    UINT timerPeriod;           // the raised multimedia timer resolution, 0 when not raised
    HACCEL accelerator;
    WPARAM lastSysChar;
};

extern WINDOW_SETTINGS g_WindowSettings;
extern MAIN_WINDOW_STATE g_MainWindow;

// ---- Input handlers --------------------------------------------------------------------------

// The input (keyboard, pads, mouse, touch, typed text and the IME) lies above the window: it
// installs its handlers here before the window is made, and the window procedure and the
// activation handling call them. A handler left null is skipped; a null IME handler leaves the
// IME messages to DefWindowProc.
struct WINDOW_INPUT_HANDLERS {
    // A button event in the layer's screen coordinates (button 1 left, 2 right, 4 middle; state 0
    // down, 1 up).
    int (*mouseButton)(int button, int x, int y, int state);
    // The signed wheel delta of WM_MOUSEWHEEL (horizontal 0) or WM_MOUSEHWHEEL (horizontal 1).
    void (*wheel)(int horizontal, int delta);
    void (*touch)(HWND window, WPARAM wParam, LPARAM lParam);                       // WM_TOUCH
    void (*keyMessage)(UINT message, WPARAM wParam);                                // WM_KEYDOWN, WM_CHAR
    LRESULT (*imeMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // WM_IME_*: its result
    void (*hookedKey)(int which, int down);                                         // WM_USER + 111, + 112
    // WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, and the end of every change of the activation.
    int (*devicesChanged)();
    void (*activating)();   // the window becomes active: first of all
    int (*activated)();     // the window became active: last
    int (*deactivated)();   // the window lost the activation outside a scaled full screen
    void (*windowCreated)(HWND window); // the new window is shown
    int (*windowEnding)();  // the window's end, after its class is unregistered
};

extern WINDOW_INPUT_HANDLERS g_WindowInputHandlers;

// ---- Operations with Win32 types -------------------------------------------------------------

HWND GetOutputWindowHandle();
int SetWindowMessageHook(WNDPROC hook);
int SetMessageDialogWindow(HWND dialog);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int HandleActivateMessage(WPARAM wParam, LPARAM lParam, int isActivateApp, int modalPause);
int StockActivateMessage(WPARAM wParam, LPARAM lParam, int isActivateApp, int modalPause);
int ForceForegroundWindow(HWND window, int topmost);
int SetWindowIconHandle(HICON icon);

// ---- Between the Windows files ---------------------------------------------------------------

// (MdWindowWin.cpp)
// The number of threads queued for the library lock (LockLibraryApi), first come first served.
int CountLibraryApiLockWaiters();
int CreateMainWindow();
int EndMainWindow();
int StartCom();
int EndCom();
int LogSystemInformation();
int RaiseTimerResolution();
void LowerTimerResolution();
// Handles the ring of stored activation messages (the pump, after its drain).
void DrainActivateMessages();
// MdWindowModeWin.cpp
int ApplyWindowStyle(int recentre);
void GetPresetStyles(int preset, DWORD *style, DWORD *exStyle, int *showCommand);
// The windowed window's rectangle around the scaled client area at (0, 0); stores the frame.
void ComputeWindowedFrame(DWORD style, DWORD exStyle, RECT *adjusted);
int IsFullScreenScaled();      // full screen with a fit mode other than 0
int IsWindowedOrFitMode0();
int ApplyDragAcceptFiles();
// MdWindowLayeredWin.cpp: WS_EX_LAYERED while the window is to be layered, else 0.
DWORD LayeredWindowExStyle();
int GetScreenSize(int *width, int *height);
int CurrentDisplayRect(MD_RECT *rect);
// Windowed-mode view for the coordinate conversions.
WINDOW_VIEW CurrentWindowView();
// The cursor's position in the layer's screen coordinates.
int QueryCursorScreenPos(int *x, int *y);
LRESULT HandleSizingMessage(WPARAM edge, RECT *rect);
LRESULT HandleMovingMessage(RECT *rect);
void HandleMaximise(int maximised);
