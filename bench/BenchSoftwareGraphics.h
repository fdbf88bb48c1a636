// Starts the graphics front end on the software renderer for a benchmark: a stand-in window layer that
// reports the media layer as started, no log, no vertical-blank wait, a 32-bit screen of the size
// given and the back screen as draw target.
#pragma once

#include "MdBaseFunc.h"
#include "MdGfx.h"
#include "MdLog.h"

inline void StartSoftwareGraphicsForBench(int width, int height) {
    BuildSineTable();
    GRAPHICS_HOST h = {};
    h.isStarted = [] { return 1; };
    SetGraphicsHost(&h);
    SetLogOutput(0);
    SetHardwareRenderingWanted(0);
    SetWaitVSync(0);
    SetScreenMode(width, height, 32, 0);
    InitGraphicsSystem();
    SelectDrawTarget(SCREEN_BACK);
}
