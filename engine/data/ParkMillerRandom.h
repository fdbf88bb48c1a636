// The game's own random numbers (event commands, variables, character movement): one process-wide
// Park-Miller state that saves and replays record. The scrambling of data, save and list files
// uses the C run-time style generator of data/CrtRandom.h instead, and nothing here touches it.
#pragma once

#include <cstdint>

// mode 0: advance and return the new state (1 .. 2,000,000,000); mode 2: set the state to `value`
// and return it; any other mode: return the state unchanged. A state of 0 is replaced by the tick
// count. Main thread only.
uint32_t RandomParkMiller(int mode, uint32_t value = 0);
