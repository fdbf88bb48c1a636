// The layer's shared state flags and the message-pump slot.
#include "MdLibraryState.h"

#include "MdBaseFunc.h"

// Static storage starts every flag at zero, so until something is written the accessors report no
// start-up, no quit and no end sequence.
MEDIA_LIBRARY_FLAGS g_LibraryFlags;

namespace {

int (*g_pump)();

} // namespace

int IsMediaLibraryInitialised() { return g_LibraryFlags.initialised; }
int IsMediaLibraryStarting() { return g_LibraryFlags.starting; }
int GetQuitFlag() { return g_LibraryFlags.quit; }
int GetEndingState() { return g_LibraryFlags.endingState; }
void SetEndingState(int state) { g_LibraryFlags.endingState = state; }
int IsPumpRunning() { return g_LibraryFlags.pumpRunning; }

void RequestLibraryQuit() {
    g_LibraryFlags.quit = 1;
    SetEndRequestFlag();
}

void SetMessagePump(int (*pump)()) { g_pump = pump; }

int RunMessagePump() {
    // The pump's result is passed on as it is; the quit flag is not consulted here.
    if (g_pump) return g_pump();
    return g_LibraryFlags.quit ? -1 : 0;
}
