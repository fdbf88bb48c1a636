// How a frame reaches the main window beyond the plain present: a layered (transparent) window that
// takes a copy of each frame instead of a present, a picture that stays on the window while it is
// inactive, and the fixed- and keep-window-size options that keep a maximised window from centring
// the picture (the override window that receives the present in place of the output window is the
// window's own setting, MdWindow.h). The engine sets none of them: unless a caller of the layer
// does, the window is plain, shows no picture while inactive and has no size option (and never a
// tool bar: MeasureToolBarHeight is 0). Windows/MdWindowLayeredWin.cpp makes the window layered and
// copies frames into it; natively there is no window and the copy fails.
#pragma once

#include <cstdint>

// ---- Layered window ----------------------------------------------------------------------------

enum {
    LAYERED_WINDOW_OFF = 0,
    LAYERED_WINDOW_COLOR_KEY = 1, // the pixels of the key colour show the desktop behind the window
    LAYERED_WINDOW_ALPHA = 2,     // each pixel's alpha mixes it over the desktop
};

// Makes the main window layered in the mode (the key is 0x00RRGGBB, used by the colour-key mode)
// or plain again (LAYERED_WINDOW_OFF); before the start-up the window is created so. 0, or -1 for
// an unknown mode.
int SetLayeredWindowMode(int mode, uint32_t colorKey);
// Gives the main window, when it exists, the extended style of the mode in force (each half of the
// window; the setter calls it).
void ApplyLayeredWindowMode();
int GetLayeredWindowMode();
uint32_t GetLayeredWindowColorKey();
// Shows a frame of width x height 32-bit pixels (bytes blue, green, red, alpha; pitch in bytes) in
// the layered window `window`, unscaled at its client area's top-left corner, in the layered mode
// in force; the window keeps its size, and what the frame does not cover (the frame's place
// included) shows the desktop. The window's picture is one bitmap of the window's size, made again
// when the size changes and released with the window (ReleaseLayeredWindowBitmap). 0, or -1 (no
// layered mode, no window, a bitmap or the system's copy failed).
int PresentPixelsToLayeredWindow(void *window, const void *pixels, int pitch, int width, int height);
void ReleaseLayeredWindowBitmap();

// ---- Picture for the inactive state ------------------------------------------------------------

// The graph the window shows while it is inactive (-1: none). When the window becomes inactive,
// and when an inactive window is repainted, the layer draws it over the whole screen and presents
// it; the flips then leave the window as it is until the window is active again.
int SetInactiveWindowPicture(int graph);
int GetInactiveWindowPicture();
// 1 while the layer draws and presents the picture.
int IsInactiveWindowPictureDrawing();
// 1 when a flip is to leave an inactive window showing the picture: one is set and it is not being
// drawn at this moment.
int HoldsInactiveWindowPicture();
// Draws and presents the picture (the drawing flag set meanwhile); 0, or -1 without a picture or
// when it cannot be drawn.
int ShowInactiveWindowPicture();

// ---- Window size options -------------------------------------------------------------------------

// The fixed-window-size and keep-window-size options: while either is on, a maximised window shows
// the picture at the stored window scale from its top-left corner (not centred at the fit scale).
int SetWindowSizeOptions(int fixedSize, int keepSize);
// 1 when either option is on.
int IsWindowSizeOptionOn();
