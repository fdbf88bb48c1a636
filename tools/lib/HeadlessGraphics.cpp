// The software graphics system without a window.
#include "HeadlessGraphics.h"

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdImageLayer.h"
#include "MdLog.h"

namespace zvtools {

namespace {
int Started() { return 1; }
} // namespace

int StartHeadlessGraphics(int width, int height) {
    // The initialiser of the local static runs on the first call and its result is kept. Later
    // calls return the same 0 or -1, whatever size they ask for, and a failed start is not tried
    // again.
    static const int result = [&] {
        BuildSineTable();
        GRAPHICS_HOST host = {};
        host.isStarted = Started;
        SetGraphicsHost(&host);
        SetLogOutput(0);
        InitBaseImageLayer();
        SetHardwareRenderingWanted(0);
        SetScreenMode(width, height, 32, 0);
        if (InitGraphicsSystem() < 0) return -1;
        SelectDrawTarget(SCREEN_BACK);
        return 0;
    }();
    return result;
}

} // namespace zvtools
