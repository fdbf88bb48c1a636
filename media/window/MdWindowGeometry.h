// The arithmetic of the main window's size and position: window scale, client size, centring,
// the aspect-keeping drag resize, the maximised view, and the conversion between desktop
// positions and screen coordinates of the layer; and the display mode record that the window and
// the graphics system share. No system calls: the window code (Windows/MdWindowWin.cpp) feeds it
// the rectangles it reads from the system.
#pragma once

#include "MdRect.h"

#include <cstdint>

// A display mode of a display; the empty entry has all four -1.
struct SCREEN_MODE_ENTRY {
    int32_t width, height, colorBits, refreshRate;
};

inline int RectWidth(const MD_RECT &r) { return r.right - r.left; }
inline int RectHeight(const MD_RECT &r) { return r.bottom - r.top; }

// The sizing edges of a drag resize (the values of WM_SIZING's wParam).
enum {
    SIZING_EDGE_LEFT = 1,
    SIZING_EDGE_RIGHT = 2,
    SIZING_EDGE_TOP = 3,
    SIZING_EDGE_TOPLEFT = 4,
    SIZING_EDGE_TOPRIGHT = 5,
    SIZING_EDGE_BOTTOM = 6,
    SIZING_EDGE_BOTTOMLEFT = 7,
    SIZING_EDGE_BOTTOMRIGHT = 8,
};

// A stored scale that is not positive counts as 1.0.
double EffectiveWindowScale(double scale);

// 1 when the scale is 1.0 on both axes, or equals the display's DPI / 96 on both axes (within 1e-7).
int IsNaturalWindowScale(double scaleX, double scaleY, int dpiX, int dpiY);

// The client size for a screen of width x height shown at the scale: each axis truncated.
void ComputeScaledClientSize(int width, int height, double scaleX, double scaleY, int *clientWidth,
                             int *clientHeight);

// The window's top-left corner when a window of windowWidth x windowHeight (frame included) is
// centred on the desktop rectangle; the client area's top-left lies at the centred point, the
// frame (frameLeft, frameTop) outside it.
void ComputeCreationWindowPos(const MD_RECT &desktop, int windowWidth, int windowHeight, int frameLeft, int frameTop,
                              int *windowX, int *windowY);

// The part of a display that the task bar leaves free: its height is taken off when it spans the
// display's width (from the top when it lies at the top, else from the bottom), its width when it
// spans the display's height (from the left or the right). A task bar that spans neither, or lies
// outside the display, leaves it whole.
MD_RECT ComputeFreeDisplayArea(const MD_RECT &display, const MD_RECT *taskBar);

// The window's top-left when a window of that size is centred in the area.
void ComputeCentredWindowPos(const MD_RECT &area, int windowWidth, int windowHeight, int *windowX, int *windowY);

// The aspect-keeping drag resize. `rect` is the proposed window rectangle (rewritten in place),
// screenWidth x screenHeight the layer's screen size, frameWidth and frameHeight the frame's total
// width and height, displayWidth x displayHeight the display's size. The new scale (the same on
// both axes) goes to *scale. Nothing happens for an unknown edge or an empty screen size.
void ComputeDragResize(int edge, int screenWidth, int screenHeight, int frameWidth, int frameHeight, int displayWidth,
                       int displayHeight, MD_RECT *rect, double *scale);

// The uniform scale of the maximised view: min((client width - 1) / screen width,
// (client height - 1) / screen height) of the client size taken when maximising.
double ComputeMaximisedScale(int savedClientWidth, int savedClientHeight, int screenWidth, int screenHeight);

// The window-side view of the layer's screen in windowed mode, for the position conversions.
struct WINDOW_VIEW {
    MD_RECT client;         // the client rectangle on the desktop
    int toolBarHeight;      // 0: the window has no tool bar
    int maximised;          // 1: the screen is shown centred at the maximised scale
    int screenWidth, screenHeight;
    double scaleX, scaleY;  // the scale in force (GetWindowScale)
};

// Desktop position -> screen coordinates of the layer (windowed mode): minus the client origin
// and the tool bar, minus half the free space around the centred picture while maximised, divided
// by the scale and truncated.
void ConvertDesktopToScreenPosWindowed(const WINDOW_VIEW &view, int x, int y, int *outX, int *outY);

// Screen coordinates of the layer -> desktop position for placing the cursor (windowed mode):
// times the scale, clamped to 0..the scaled screen size, plus the client origin, plus the centring
// offset while maximised.
void ConvertScreenToDesktopPosWindowed(const WINDOW_VIEW &view, int x, int y, int *outX, int *outY);
