// The Park-Miller minimal-standard generator behind the game's random numbers.
#include "data/ParkMillerRandom.h"

#include "MdPlatform.h"

namespace {

uint32_t g_parkMillerState = 0;
bool g_parkMillerSeeded = false;

uint32_t TickSeed() {
    const uint32_t tick = PlatTickCount();
    return tick != 0 ? tick : 1;  // a zero state would stay zero for ever
}

uint32_t ParkMillerStep(uint32_t x) {
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * 16807u) % 2147483647u);
}

}  // namespace

uint32_t RandomParkMiller(int mode, uint32_t value) {
    if (!g_parkMillerSeeded) {
        g_parkMillerState = TickSeed();
        g_parkMillerSeeded = true;
    }
    if (mode == 0) {
        // The state stays below 2^31 - 1 after one step, so the loop always ends: the generator
        // has full period and reaches a value of at most 2,000,000,000 within a few steps.
        g_parkMillerState = ParkMillerStep(g_parkMillerState);
        while (g_parkMillerState > 2000000000u) g_parkMillerState = ParkMillerStep(g_parkMillerState);
    } else if (mode == 2) {
        g_parkMillerState = value;
    }
    if (g_parkMillerState == 0) g_parkMillerState = TickSeed();
    return g_parkMillerState;
}
