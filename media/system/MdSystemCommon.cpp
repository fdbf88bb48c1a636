// The part of the layer's outer shell that both halves share: the timed wait.
#include "MdClock.h"
#include "MdPlatform.h"
#include "MdSystem.h"

int WaitMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return 0;
    const uint64_t start = GetPerformanceTicks();
    if (milliseconds > 4) {
        const uint64_t pumpUntil = start + ConvertMillisecondsToTicks(static_cast<uint64_t>(milliseconds - 4));
        while (GetPerformanceTicks() < pumpUntil) {
            if (PumpWindowMessagesBody() != 0) return 0;
            PlatSleep(1);
        }
    }
    const uint64_t end = start + ConvertMillisecondsToTicks(static_cast<uint64_t>(milliseconds));
    while (GetPerformanceTicks() < end) {
    }
    return 0;
}
