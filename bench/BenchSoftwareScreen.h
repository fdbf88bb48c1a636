// The graphics front end started on the 640 x 480 32-bit software screen for a benchmark, with the
// log off, a stand-in host that says the layer is started, and the back screen as draw target.
#pragma once

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdLog.h"

inline void StartSoftwareScreen() {
    BuildSineTable();
    GRAPHICS_HOST h = {};
    h.isStarted = [] { return 1; };
    SetGraphicsHost(&h);
    SetLogOutput(0);
    SetHardwareRenderingWanted(0);
    SetWaitVSync(0);
    SetScreenMode(640, 480, 32, 0);
    InitGraphicsSystem();
    SelectDrawTarget(SCREEN_BACK);
}
