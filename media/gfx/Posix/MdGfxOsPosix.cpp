// The native build's stand-in for the graphics system's operating-system half: one display
// ("DISPLAY1", 1920 x 1080, 32 bits, 60 Hz) with a short list of modes, display changes that always
// succeed, and no window to present into.
#include "MdGfxOs.h"

#include <cstring>

namespace {

// 1280 x 720 at 32 bits and 60 Hz appears twice, at indices 4 and 5, and the list is not sorted by
// size, so a caller walking it meets a duplicate and an unordered tail.
const SCREEN_MODE_ENTRY kModes[] = {
    {640, 480, 16, 60},   {640, 480, 32, 60},   {800, 600, 16, 60},   {800, 600, 32, 60},  {1280, 720, 32, 60},
    {1280, 720, 32, 60},  {1920, 1080, 32, 60}, {1920, 1080, 32, 50}, {320, 240, 8, 60},
};

// Stops after 127 characters so that the terminator still fits: the destination must hold 128
// units, and a longer name is cut.
void CopyName(char16_t *dst, const char16_t *src) {
    int i = 0;
    for (; i < 127 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

} // namespace

int GfxOsCountMonitors() { return 1; }

int GfxOsGetMonitors(DISPLAY_RECORD *records, int capacity, int *dpiAvailable) {
    if (dpiAvailable) *dpiAvailable = 0;
    // With no room for a record the answer is 0 and the array is never touched.
    if (capacity < 1) return 0;
    DISPLAY_RECORD &d = records[0];
    d.primary = 1;
    d.monitor = nullptr;
    d.monitorRect = MD_RECT{0, 0, 1920, 1080};
    d.width = d.desktopWidth = 1920;
    d.height = d.desktopHeight = 1080;
    d.colorBits = 32;
    d.refreshRate = 60;
    CopyName(d.name, u"DISPLAY1");
    return 1;
}

int GfxOsCountDisplayDevices() { return 1; }

int GfxOsGetDisplayDeviceName(int index, char16_t name[128]) {
    // Only index 0 exists, so a caller counting upward ends its walk at index 1.
    if (index != 0) return -1;
    CopyName(name, u"DISPLAY1");
    return 0;
}

int GfxOsGetDisplayMode(const char16_t *deviceName, int index, SCREEN_MODE_ENTRY *mode) {
    (void)deviceName;
    // The list has nine entries, so indices 0 to 8 succeed and index 9 gives the -1 that ends an
    // enumeration. The device name plays no part.
    if (index < 0 || index >= int(sizeof kModes / sizeof kModes[0])) return -1;
    *mode = kModes[index];
    return 0;
}

int GfxOsGetScreenMetrics(SCREEN_MODE_ENTRY *mode) {
    *mode = SCREEN_MODE_ENTRY{1920, 1080, 32, 60};
    return 0;
}

// Nothing is recorded, so GfxOsGetScreenMetrics still reports 1920 x 1080 after a change.
int GfxOsChangeDisplaySettings(int, int, int, int, int) { return 0; }
void GfxOsRestoreDisplaySettings() {}

int GfxOsGetCursorPos(int *x, int *y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

int GfxOsGetWindowRefreshRate(void *) { return 60; }

int GfxOsPresent(void *, const GFX_OS_PRESENT *) { return 0; }
// Reports success but drops the callback, which therefore never runs.
int GfxOsStartFrontScreenTimer(void *, void (*)()) { return 0; }
void GfxOsKillFrontScreenTimer(void *) {}

int GfxOsDescribeBitmap(void *, const COLOR_FORMAT *, BASEIMAGE *) { return -1; }
