// The part of the layer's outer shell that both halves share: the timed waits.
#include "MdClock.h"
#include "MdFineWait.h"
#include "MdSystem.h"
#include "MdSystemInternal.h"

namespace {

// A pumping wait sleeps at most this long between two pumps, and pumps for the last time within
// kFinalApproachMicroseconds of its end. A message arriving wakes it sooner, and what else the pump
// serves (sound buffers on one processor, requests of other threads) already waits out a frame's
// drawing without a pump: a frame's time between pumps costs it nothing, and each pump is system
// calls (under Wine a round trip to its server each).
constexpr uint64_t kPumpIntervalMicroseconds = 16000;
constexpr uint64_t kFinalApproachMicroseconds = 2000;

// The end of a wait is slept to within the spin and the spin does the rest, reading the clock only
// every kPausesPerClockRead pauses. The spin covers how late the sleep wakes: it rises at once to
// what a sleep was late (and kSpinAboveLateness more) and shrinks by a sixteenth at each wait
// otherwise, within its bounds: on an idle machine a fifth of a millisecond, on a busy one more.
constexpr uint64_t kMinSpinMicroseconds = 200;
constexpr uint64_t kMaxSpinMicroseconds = 2000;
constexpr uint64_t kSpinAboveLateness = 100;
constexpr int kPausesPerClockRead = 64;
uint64_t s_spinMicroseconds = 1000;

void SleepAndSpinUntil(uint64_t until) {
    uint64_t now = GetSystemMicroseconds();
    if (now >= until) return;
    if (until - now > s_spinMicroseconds) {
        const uint64_t sleep = until - now - s_spinMicroseconds;
        PlatSleepMicroseconds(sleep);
        const uint64_t after = GetSystemMicroseconds();
        const uint64_t late = after - now > sleep ? after - now - sleep : 0;
        uint64_t spin = s_spinMicroseconds - s_spinMicroseconds / 16;
        if (spin < late + kSpinAboveLateness) spin = late + kSpinAboveLateness;
        s_spinMicroseconds = spin < kMinSpinMicroseconds   ? kMinSpinMicroseconds
                             : spin > kMaxSpinMicroseconds ? kMaxSpinMicroseconds
                                                           : spin;
        now = after;
    }
    while (now < until) {
        for (int i = 0; i < kPausesPerClockRead; ++i) PlatSpinPause();
        now = GetSystemMicroseconds();
    }
}

} // namespace

int WaitUntilSystemMicroseconds(uint64_t until) {
    for (;;) {
        if (PumpWindowMessagesBody() != 0) return -1;
        const uint64_t now = GetSystemMicroseconds();
        if (now >= until) return 0;
        const uint64_t remaining = until - now;
        if (remaining < kFinalApproachMicroseconds + 1000) break;
        const uint64_t sleep = remaining - kFinalApproachMicroseconds;
        SleepUntilWindowMessage(static_cast<unsigned>(
            (sleep < kPumpIntervalMicroseconds ? sleep : kPumpIntervalMicroseconds) / 1000));
    }
    SleepAndSpinUntil(until);
    return 0;
}

int WaitMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return 0;
    const uint64_t until = GetSystemMicroseconds() + static_cast<uint64_t>(milliseconds) * 1000;
    // A wait of 4 ms or less does not pump.
    if (milliseconds <= 4)
        SleepAndSpinUntil(until);
    else
        WaitUntilSystemMicroseconds(until);
    return 0;
}
