// The settings of how a frame reaches the main window, shared by the Windows and the native halves.
#include "MdWindowPresent.h"

#include "MdMediaServices.h"

namespace {

// Keeps one shared record of presentation options behind plain setters and getters.
// SetLayeredWindowMode stores the mode and key first and only then calls ApplyLayeredWindowMode,
// because the window half reads the mode back through GetLayeredWindowMode.
struct PRESENT_SETTINGS {
    int layeredMode = LAYERED_WINDOW_OFF;
    uint32_t colorKey = 0;
    int inactivePicture = -1;
    int drawingInactivePicture = 0;
    int fixedSize = 0, keepSize = 0;
};

PRESENT_SETTINGS g_present;

} // namespace

int SetLayeredWindowMode(int mode, uint32_t colorKey) {
    if (mode < LAYERED_WINDOW_OFF || mode > LAYERED_WINDOW_ALPHA) return -1;
    g_present.layeredMode = mode;
    // Drops the top byte, so 0xFF123456 is kept as 0x123456.
    g_present.colorKey = colorKey & 0xFFFFFFu;
    ApplyLayeredWindowMode();
    return 0;
}

int GetLayeredWindowMode() { return g_present.layeredMode; }
uint32_t GetLayeredWindowColorKey() { return g_present.colorKey; }

int SetInactiveWindowPicture(int graph) {
    g_present.inactivePicture = graph < 0 ? -1 : graph;
    return 0;
}

int GetInactiveWindowPicture() { return g_present.inactivePicture; }
int IsInactiveWindowPictureDrawing() { return g_present.drawingInactivePicture; }
int HoldsInactiveWindowPicture() { return g_present.inactivePicture >= 0 && !g_present.drawingInactivePicture; }

int ShowInactiveWindowPicture() {
    if (g_present.inactivePicture < 0 || g_present.drawingInactivePicture) return -1;
    // The flag is up only during the service call: HoldsInactiveWindowPicture then answers 0, so
    // the picture's own flip is not held back, and a nested call ends with -1 instead of
    // recursing.
    g_present.drawingInactivePicture = 1;
    const int result = CALL_MEDIA_SERVICE(DrawInactiveWindowPicture, -1, g_present.inactivePicture);
    g_present.drawingInactivePicture = 0;
    return result;
}

int SetWindowSizeOptions(int fixedSize, int keepSize) {
    g_present.fixedSize = fixedSize ? 1 : 0;
    g_present.keepSize = keepSize ? 1 : 0;
    return 0;
}

int IsWindowSizeOptionOn() { return g_present.fixedSize || g_present.keepSize; }
