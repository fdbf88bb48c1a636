// The main window's settings that both halves share (see MdWindow.h).
#include "MdWindow.h"

namespace {

// The window that receives the present in place of the output window, and its factors.
struct PRESENT_OVERRIDE {
    void *window = nullptr;
    double factorX = 1.0, factorY = 1.0;
};

PRESENT_OVERRIDE g_override;

} // namespace

int SetPresentOverrideWindow(void *window, double factorX, double factorY) {
    g_override.window = window;
    g_override.factorX = factorX > 0.0 ? factorX : 1.0;
    g_override.factorY = factorY > 0.0 ? factorY : 1.0;
    return 0;
}

void *GetPresentOverrideWindow(double *scaleX, double *scaleY) {
    double x = 1.0, y = 1.0;
    GetStoredWindowScale(&x, &y);
    if (scaleX) *scaleX = x * g_override.factorX;
    if (scaleY) *scaleY = y * g_override.factorY;
    return g_override.window;
}
