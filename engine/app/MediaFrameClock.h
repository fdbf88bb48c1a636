// The frame clock of the running program: the media layer's millisecond and microsecond clocks,
// its timed wait and its message pump.
#pragma once

#include "app/FrameLoop.h"

FrameClock &MediaLayerFrameClock();
