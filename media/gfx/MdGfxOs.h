// The operating-system half of the graphics front end: monitors and display modes, the display
// resolution, the vertical-blank wait, the copy of the software screen into a window, the
// front-screen timer and Windows bitmaps. Windows/MdGfxOsWin.cpp implements it over Win32 and
// GDI; Posix/MdGfxOsPosix.cpp stands in for the native build with one fixed display and no
// window.
#pragma once

#include "MdBaseImage.h"
#include "MdRect.h"
#include "MdGfxState.h"

#include <cstdint>

// ---- Monitors and display modes ----------------------------------------------------------------

// The number of monitors; -1 when they cannot be listed (an old system: one display).
int GfxOsCountMonitors();
// Fills up to capacity records (primary flag, monitor, DPI, rectangle, resolution, desktop size,
// colour bits, refresh rate, device name); returns the number filled. *dpiAvailable is 1 when the
// per-monitor DPI query exists.
int GfxOsGetMonitors(DISPLAY_RECORD *records, int capacity, int *dpiAvailable);
int GfxOsCountDisplayDevices();
// The GDI device name of display device `index` (128 units, terminated); -1 past the last.
int GfxOsGetDisplayDeviceName(int index, char16_t name[128]);
// Display mode `index` of the named device (null: the current display); -1 past the last.
int GfxOsGetDisplayMode(const char16_t *deviceName, int index, SCREEN_MODE_ENTRY *mode);
// The primary screen's width and height, and planes x bits and vertical refresh of the screen's
// device context.
int GfxOsGetScreenMetrics(SCREEN_MODE_ENTRY *mode);
// Sets the display resolution (fullScreen: CDS_FULLSCREEN). frequency 0 leaves it out. 0 or -1.
int GfxOsChangeDisplaySettings(int width, int height, int bits, int frequency, int fullScreen);
// Back to the desktop's display mode.
void GfxOsRestoreDisplaySettings();
int GfxOsGetCursorPos(int *x, int *y);
// The vertical refresh of the window's device context (the screen's without a window), or -1 when
// none can be had.
int GfxOsGetWindowRefreshRate(void *window);

// ---- Presentation ------------------------------------------------------------------------------

struct GFX_OS_PRESENT {
    const void *pixels;       // top-down rows of the screen image
    int32_t bitmapWidth;      // the row width in pixels the bitmap header names
    int32_t width, height;    // the screen's size
    int32_t bitsPerPixel;
    uint32_t redMask, greenMask, blueMask;
    int32_t copy;             // 0 nothing, 1 SetDIBitsToDevice at dst's corner, 2 StretchDIBits into dst
    MD_RECT dst;
    int32_t blackFill;        // paint (0, 0, blackWidth, blackHeight) black first
    int32_t blackWidth, blackHeight;
};
// Copies into the window's device context; 0 also when there is no device context.
int GfxOsPresent(void *window, const GFX_OS_PRESENT *present);

// Starts (restarts) the 32-ms front-screen timer of the window; when it fires it calls onTimer
// (the front-screen flip). Kill stops it.
int GfxOsStartFrontScreenTimer(void *window, void (*onTimer)());
void GfxOsKillFrontScreenTimer(void *window);

// Describes a Windows bitmap (HBITMAP) as a base image without copying; 0 or -1.
int GfxOsDescribeBitmap(void *bitmap, const COLOR_FORMAT *format, BASEIMAGE *out);
