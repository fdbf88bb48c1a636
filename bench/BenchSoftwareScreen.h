// The software screen of the graphics benchmarks: the graphics system started on the software
// renderer at 640 x 480, 32 bits, without the log and the vertical-blank wait, drawing to the back
// screen.
#pragma once

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdLog.h"

inline void StartBenchSoftwareScreen() {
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
