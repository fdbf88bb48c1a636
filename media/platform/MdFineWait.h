// The two pieces of a wait that must end on time: a sleep finer than a millisecond and the pause
// inside the spin that covers the sleep's lateness. The sleep lies in the platform halves
// (Windows/MdPlatformWin.cpp, Posix/MdPlatformPosix.cpp).
#pragma once

#include <cstdint>

// Sleeps about `microseconds`: as finely as the system's timer allows (on Windows its resolution,
// which the layer raises to its minimum at start-up), never shorter than the system makes it.
void PlatSleepMicroseconds(uint64_t microseconds);

// The processor's hint inside a spinning wait: a pause of some nanoseconds that leaves the core to
// its other hardware thread and reads no clock.
inline void PlatSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
