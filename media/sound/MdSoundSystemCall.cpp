// The bound on the system's sound decoding (MdSoundSystemCall.h).
#include "MdSoundSystemCall.h"

#include "MdLog.h"
#include "MdPlatform.h"

#include <atomic>
#include <new>

namespace {

std::atomic<int> g_boundMs{kSoundSystemCallBoundMs};
std::atomic<bool> g_direct{false};
std::atomic<uint32_t (*)()> g_clock{nullptr};
// The caller threads made and neither joined nor let go; the calls given up that have not returned
// with their decoder's caller ended (counted under the caller's lock as it is left to them).
std::atomic<int> g_threads{0}, g_lateCalls{0};

uint32_t Now() {
    uint32_t (*clock)() = g_clock.load();
    return clock ? clock() : PlatTickCount();
}

} // namespace

struct SOUND_SYSTEM_CALLER {
    PlatMutex lock;
    PlatSemaphore request{0}; // a call was asked for
    PlatSemaphore done{0};    // a call returned (a post nobody took is passed over by the next wait)
    PlatThread *thread = nullptr;
    void *context = nullptr;
    SOUND_SYSTEM_CALL release = nullptr;
    // Under the lock: the call asked for, the numbers of the calls asked for and returned, the
    // release asked for (the thread's last call), nobody waiting any more (the thread frees all).
    SOUND_SYSTEM_CALL call = nullptr;
    uint64_t issued = 0, returned = 0;
    bool ending = false, abandoned = false;
    // The progress the running call marked, and whether it is to end at once.
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> stop{false};
    // The decoder's side only: no thread (the calls are made as they come); stuck; the call waited
    // for, the progress last seen and when it was last seen to move (PlatTickCount).
    bool direct = false;
    bool stuck = false;
    uint64_t awaited = 0, seen = 0;
    uint32_t quietSince = 0;
};

namespace {

// The thread of a caller: the calls asked for, one at a time, the release among them, until a
// null call (the caller is deleted) or a call that nobody waits for any more.
void CallerThread(void *arg) {
    SOUND_SYSTEM_CALLER *c = static_cast<SOUND_SYSTEM_CALLER *>(arg);
    for (;;) {
        c->request.Wait();
        SOUND_SYSTEM_CALL call;
        uint64_t number;
        bool ending;
        {
            PlatMutexGuard hold(c->lock);
            call = c->call;
            number = c->issued;
            ending = c->ending;
        }
        if (!call) return;
        call(c->context);
        bool abandoned;
        {
            PlatMutexGuard hold(c->lock);
            c->returned = number;
            abandoned = c->abandoned;
        }
        if (abandoned) {
            // Nobody waits: a late call lets go of the context itself, and the thread ends.
            if (!ending) c->release(c->context);
            delete c;
            --g_lateCalls;
            return;
        }
        c->done.Post();
    }
}

// Callers whose decoder ended them in the ordinary way, their threads waiting for the next
// decoder's calls: a thread is made and ended only when there is none (both cost the system far
// more than a call handed over, every library loaded being told of each).
constexpr int kIdleCallers = 4;
struct IdleCallers {
    PlatMutex lock;
    SOUND_SYSTEM_CALLER *callers[kIdleCallers] = {};
    int count = 0;
};
IdleCallers &Idle() {
    static IdleCallers idle;
    return idle;
}

// Ends the thread of a caller that runs no call (its last one returned): the null call is asked
// for, the thread joined and the caller deleted.
void EndCallerThread(SOUND_SYSTEM_CALLER *c) {
    {
        PlatMutexGuard hold(c->lock);
        c->call = nullptr;
        ++c->issued;
    }
    c->request.Post();
    PlatThreadJoin(c->thread);
    --g_threads;
    delete c;
}

// The longest single wait: a bound lowered while a call runs (as tests do from inside a call they
// hold) takes effect within it.
constexpr uint32_t kAwaitSliceMs = 50;

// Hands call `call` to the thread as the next one and starts the watch over it.
void Issue(SOUND_SYSTEM_CALLER *c, SOUND_SYSTEM_CALL call, bool ending) {
    {
        PlatMutexGuard hold(c->lock);
        c->call = call;
        c->ending = ending;
        c->awaited = ++c->issued;
    }
    c->seen = c->progress.load();
    c->quietSince = Now();
    c->request.Post();
}

enum WaitResult { kWaitReturned, kWaitRunning, kWaitQuiet };

// Waits at most `milliseconds` (no limit when negative) for the call awaited to return:
// kWaitQuiet once it has gone the bound since it started or last marked progress.
WaitResult Wait(SOUND_SYSTEM_CALLER *c, int milliseconds) {
    const uint32_t start = PlatTickCount();
    for (;;) {
        const uint32_t now = Now();
        const uint64_t progress = c->progress.load();
        if (progress != c->seen) {
            c->seen = progress;
            c->quietSince = now;
        }
        const uint32_t quiet = now - c->quietSince, bound = uint32_t(GetSoundSystemCallBound());
        {
            PlatMutexGuard hold(c->lock);
            if (c->returned == c->awaited) return kWaitReturned;
        }
        if (quiet >= bound) return kWaitQuiet;
        uint32_t slice = bound - quiet < kAwaitSliceMs ? bound - quiet : kAwaitSliceMs;
        if (milliseconds >= 0) {
            const uint32_t waited = PlatTickCount() - start;
            if (waited >= uint32_t(milliseconds)) return kWaitRunning;
            if (uint32_t(milliseconds) - waited < slice) slice = uint32_t(milliseconds) - waited;
        }
        c->done.Wait(int(slice));
    }
}

} // namespace

int SetSoundSystemCallBound(int milliseconds) { return g_boundMs.exchange(milliseconds < 1 ? 1 : milliseconds); }

int GetSoundSystemCallBound() { return g_boundMs.load(); }

bool SetSoundSystemCallsDirect(bool direct) { return g_direct.exchange(direct); }

void SetSoundSystemCallClock(uint32_t (*milliseconds)()) { g_clock = milliseconds; }

SOUND_SYSTEM_CALLER *CreateSoundSystemCaller(void *context, SOUND_SYSTEM_CALL release) {
    const bool direct = g_direct.load();
    SOUND_SYSTEM_CALLER *c = nullptr;
    if (!direct) {
        IdleCallers &idle = Idle();
        PlatMutexGuard hold(idle.lock);
        if (idle.count > 0) c = idle.callers[--idle.count];
    }
    if (!c) {
        c = new (std::nothrow) SOUND_SYSTEM_CALLER;
        if (!c) return nullptr;
        c->direct = direct;
        if (!direct && !(c->thread = PlatThreadCreate(CallerThread, c))) {
            delete c;
            return nullptr;
        }
        if (!direct) ++g_threads;
    }
    c->context = context;
    c->release = release;
    return c;
}

bool StartSoundSystemCall(SOUND_SYSTEM_CALLER *c, SOUND_SYSTEM_CALL call) {
    if (c->stuck) return false;
    c->stop = false;
    if (c->direct) {
        call(c->context);
        return true;
    }
    Issue(c, call, false);
    return true;
}

int AwaitSoundSystemCall(SOUND_SYSTEM_CALLER *c, int milliseconds) {
    if (c->stuck) return SOUND_SYSTEM_CALL_GIVEN_UP;
    if (c->direct) return SOUND_SYSTEM_CALL_RETURNED;
    switch (Wait(c, milliseconds)) {
    case kWaitReturned: return SOUND_SYSTEM_CALL_RETURNED;
    case kWaitRunning: return SOUND_SYSTEM_CALL_RUNNING;
    case kWaitQuiet: break;
    }
    c->stuck = true;
    c->stop = true; // a late piece of work ends at its next return from the system
    WriteLogUtf16(kSoundSystemCallTimedOutText);
    return SOUND_SYSTEM_CALL_GIVEN_UP;
}

bool RunSoundSystemCall(SOUND_SYSTEM_CALLER *c, SOUND_SYSTEM_CALL call) {
    return StartSoundSystemCall(c, call) && AwaitSoundSystemCall(c, -1) == SOUND_SYSTEM_CALL_RETURNED;
}

void StopSoundSystemCall(SOUND_SYSTEM_CALLER *c) { c->stop = true; }

bool MarkSoundSystemProgress(SOUND_SYSTEM_CALLER *c) {
    c->progress.fetch_add(1, std::memory_order_relaxed);
    return !c->stop.load(std::memory_order_relaxed);
}

bool IsSoundSystemCallerStuck(const SOUND_SYSTEM_CALLER *c) { return c->stuck; }

bool HasSoundSystemCallReturned(SOUND_SYSTEM_CALLER *c) {
    if (c->direct) return true;
    PlatMutexGuard hold(c->lock);
    return c->returned == c->issued;
}

void EndSoundSystemCaller(SOUND_SYSTEM_CALLER *c) {
    if (!c) return;
    if (c->direct) {
        c->release(c->context);
        delete c;
        return;
    }
    // Read before the thread may free the caller.
    PlatThread *const thread = c->thread;
    bool waitForRelease = false;
    {
        PlatMutexGuard hold(c->lock);
        // A stuck call still running: the release follows it on the thread.
        c->abandoned = c->returned != c->issued;
        if (c->abandoned) ++g_lateCalls;
        waitForRelease = !c->abandoned;
    }
    if (waitForRelease) {
        Issue(c, c->release, true);
        bool ended = Wait(c, -1) == kWaitReturned;
        if (!ended) {
            PlatMutexGuard hold(c->lock);
            ended = c->returned == c->awaited;
            if (!ended) {
                c->abandoned = true;
                ++g_lateCalls;
            }
        }
        if (ended) {
            // Ready for the next decoder's calls, or ended.
            c->context = nullptr;
            c->release = nullptr;
            c->stuck = false; // a call given up that returned before the end
            c->stop = false;
            IdleCallers &idle = Idle();
            {
                PlatMutexGuard hold(idle.lock);
                if (idle.count < kIdleCallers) {
                    idle.callers[idle.count++] = c;
                    return;
                }
            }
            EndCallerThread(c);
            return;
        }
        WriteLogUtf16(kSoundSystemCallTimedOutText);
    }
    PlatThreadDetach(thread);
    --g_threads;
}

void EndIdleSoundSystemCallers() {
    IdleCallers &idle = Idle();
    SOUND_SYSTEM_CALLER *callers[kIdleCallers];
    int count = 0;
    {
        PlatMutexGuard hold(idle.lock);
        for (; idle.count > 0; ++count) callers[count] = idle.callers[--idle.count];
    }
    for (int i = 0; i < count; ++i) EndCallerThread(callers[i]);
}

int CountSoundSystemCallerThreads() { return g_threads.load(); }

int CountLateSoundSystemCalls() { return g_lateCalls.load(); }
