// The vertical-blank wait: one DirectDraw 7 object kept only to wait for the start of the display's
// vertical blank (made with the normal cooperative level and bound to no window, never used to
// draw), the display's refresh period measured once after each creation, and the wait, which
// sleeps through most of a period and blocks in DirectDraw only for its last 3 ms or less. The
// software present and the Direct3D 9 flip into a layered window wait with it; the software start
// and restart and the Direct3D 9 start make the object.
//
// The system's calls and the clock sit behind one table (VSYNC_PLATFORM_FUNCS):
// Windows/MdGfxVSyncWin.cpp fills it with DirectDraw 7, the layer's performance counter and Sleep;
// the native build's Posix/MdGfxVSyncPosix.cpp simulates a 60 Hz display on a virtual clock, so
// that nothing really waits; tests install their own display with SetVSyncPlatform. Main thread
// only.
#pragma once

#include <cstdint>

struct VSYNC_PLATFORM_FUNCS {
    // CoCreateInstance of CLSID_DirectDraw7 (no outer object, CLSCTX_ALL, IID_IDirectDraw7): the
    // HRESULT, and the object in *object (null on failure).
    int (*createObject)(void **object);
    int (*initialize)(void *object);                         // Initialize with the primary display driver
    int (*setCooperativeLevel)(void *object, void *window);  // DDSCL_NORMAL
    int (*waitForVerticalBlank)(void *object);               // DDWAITVB_BLOCKBEGIN
    uint32_t (*release)(void *object);
    uint64_t (*ticks)();                                     // the performance counter
    uint64_t (*millisecondsToTicks)(uint64_t milliseconds);
    void (*sleep)(unsigned milliseconds);                    // 0 gives the rest of the time slice away
};

// The table in use: the platform's own until a test installs another; null puts it back.
const VSYNC_PLATFORM_FUNCS &VSyncPlatform();
void SetVSyncPlatform(const VSYNC_PLATFORM_FUNCS *funcs);
const VSYNC_PLATFORM_FUNCS *GetSystemVSyncPlatform();

// The period of an uncalibrated display.
constexpr uint64_t VSYNC_NOT_CALIBRATED = ~uint64_t(0);

// Makes the object (an existing one is released first); 0, or -1 (logged) when it cannot be made
// or initialised: then there is no object and every wait returns at once.
int CreateVSyncDirectDraw_Win();
// Releases the object when there is one; 0.
int ReleaseVSyncDirectDraw_Win();
// Measures the refresh period (ten steady intervals in a row within 60 blanks, else it stays
// uncalibrated), then waits once.
void CalibrateVSyncPeriod_Win();
// Returns at the start of a vertical blank; at once without an object.
void WaitForVerticalBlank_Win();
// The object (null when absent), the calibrated period in ticks (VSYNC_NOT_CALIBRATED when not).
void *GetVSyncDirectDrawObject();
uint64_t GetVSyncPeriodTicks();
