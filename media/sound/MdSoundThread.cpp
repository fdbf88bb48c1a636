// The sound thread (MdSoundThread.h).
#include "MdSoundThread.h"

#include <atomic>

#include "MdHandle.h"
#include "MdLibraryState.h"
#include "MdMediaServices.h"
#include "MdSoundRecords.h"
#include "MdThread.h"
#include "MdWindow.h"

namespace {

// The state only moves forward: kRunning to kAskedToStop by a caller, then to kStopped by the
// thread itself. A thread that ends because the sound system ended goes from kRunning straight to
// kStopped.
enum { kRunning = 0, kAskedToStop = 1, kStopped = 2 };
const int kTurnMilliseconds = 10;
const int kStopPollMilliseconds = 2;

LIB_THREAD g_thread;
bool g_made = false;
std::atomic<int> g_state{kRunning};

bool SoundSystemInitialised() { return __atomic_load_n(&g_SoundSystem.initialised, __ATOMIC_ACQUIRE) != 0; }

void SoundThreadMain(LIB_THREAD *, void *) {
    while (g_state.load() != kAskedToStop && SoundSystemInitialised()) {
        {
            LIB_CS_GUARD(&g_HandleTypes[HANDLE_TYPE_SOUND].lock);
            CALL_MEDIA_SERVICE(ServiceStreamSounds, 0);
            CALL_MEDIA_SERVICE(ServiceSoundCycles, 0);
            CALL_MEDIA_SERVICE(ServicePlayingSoundList, 0);
        }
        {
            LIB_CS_GUARD(&g_HandleTypes[HANDLE_TYPE_SOFTSOUND].lock);
            CALL_MEDIA_SERVICE(ServiceSoundBuffers, 0);
        }
        SleepMilliseconds(kTurnMilliseconds);
    }
    // Stored after both locks are left, as the thread's last act; StopSoundThread polls for this
    // value before it joins.
    g_state.store(kStopped);
}

// Waits for a thread that has been asked to stop (or has stopped by itself) and lets go of it.
void JoinStoppedThread() {
    JoinLibThread(&g_thread);
    g_thread = LIB_THREAD{};
    g_made = false;
}

} // namespace

int StartSoundThread() { return StartSoundThreadFor(GetLogicalProcessorCount()); }

int StartSoundThreadFor(int processorCount) {
    // A thread that ended by itself (the sound system ended without a stop) is gone first.
    if (g_made) {
        // The value left here does not matter to a thread that has already ended, since the join
        // follows and a new start sets kRunning again.
        g_state.store(kAskedToStop);
        JoinStoppedThread();
    }
    if (processorCount <= 1) return 0;
    // Reset before the thread exists: a kAskedToStop left over would end the new thread before its
    // first turn.
    g_state.store(kRunning);
    if (CreateLibThread(&g_thread, SoundThreadMain, nullptr) != 0) return -1;
    g_made = true;
    PlatThreadSetTimeCritical(g_thread.threadHandle);
    // Resumed last, so that the first turn already runs at the raised priority.
    ResumeLibThread(&g_thread);
    return 0;
}

int StopSoundThread() {
    if (!g_made) return 0;
    int expected = kRunning;
    // Only kRunning is replaced. Storing kAskedToStop over the kStopped of a thread that ended by
    // itself would leave the loop below waiting for good.
    g_state.compare_exchange_strong(expected, kAskedToStop);
    bool ending = RunMessagePump() != 0;
    while (g_state.load() != kStopped) {
        SleepMilliseconds(kStopPollMilliseconds);
        if (!ending) ending = RunMessagePump() != 0;
    }
    JoinStoppedThread();
    return 0;
}

int IsSoundThreadMade() { return g_made ? 1 : 0; }

int HasSoundThreadEnded() { return g_made && g_state.load() == kStopped ? 1 : 0; }
