// The parts of the layer's outer shell that both halves share: the state flags and the timed wait.
#include "MdBaseFunc.h"
#include "MdClock.h"
#include "MdPlatform.h"
#include "MdSystem.h"
#include "MdSystemInternal.h"

MEDIA_LIBRARY_FLAGS g_LibraryFlags;

int IsMediaLibraryInitialised() { return g_LibraryFlags.initialised; }
int IsMediaLibraryStarting() { return g_LibraryFlags.starting; }
int GetQuitFlag() { return g_LibraryFlags.quit; }
int GetEndingState() { return g_LibraryFlags.endingState; }
void SetEndingState(int state) { g_LibraryFlags.endingState = state; }

void RequestLibraryQuit() {
    g_LibraryFlags.quit = 1;
    SetEndRequestFlag();
}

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
