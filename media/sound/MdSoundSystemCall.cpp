// The bound on the system's sound decoding (MdSoundSystemCall.h).
#include "MdSoundSystemCall.h"

#include "MdLog.h"
#include "MdPlatform.h"

#include <atomic>
#include <new>

namespace {

std::atomic<int> g_boundMs{kSoundSystemCallBoundMs};
std::atomic<bool> g_direct{false};

} // namespace

struct SOUND_SYSTEM_CALLER {
    PlatMutex lock;
    PlatSemaphore request{0}; // a call was asked for
    PlatSemaphore done{0};    // a call returned (posted only while someone waits for it)
    PlatThread *thread = nullptr;
    void *context = nullptr;
    SOUND_SYSTEM_CALL release = nullptr;
    // Under the lock: the call asked for, the numbers of the calls asked for and returned, the
    // release asked for (the thread's last call), nobody waiting any more (the thread frees all).
    SOUND_SYSTEM_CALL call = nullptr;
    uint64_t issued = 0, returned = 0;
    bool ending = false, abandoned = false;
    // The decoder's side only.
    bool stuck = false;
    bool direct = false; // no thread: the calls are made as they come
};

namespace {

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
            return;
        }
        c->done.Post();
        if (ending) return;
    }
}

// The longest single wait of AwaitCall: a bound lowered while a call runs (as tests do from inside
// a call they hold) takes effect within it.
constexpr uint32_t kAwaitSliceMs = 50;

// Waits for call `number` to return within the bound, measured from the start of the wait. A post
// left by an earlier call that returned just as its wait gave up is passed over.
bool AwaitCall(SOUND_SYSTEM_CALLER *c, uint64_t number) {
    const uint32_t start = PlatTickCount();
    for (;;) {
        const uint32_t waited = PlatTickCount() - start, bound = uint32_t(GetSoundSystemCallBound());
        const uint32_t left = waited < bound ? bound - waited : 0;
        if (left > 0) c->done.Wait(int(left < kAwaitSliceMs ? left : kAwaitSliceMs));
        PlatMutexGuard hold(c->lock);
        if (c->returned == number) return true;
        if (left == 0) return false;
    }
}

} // namespace

int SetSoundSystemCallBound(int milliseconds) { return g_boundMs.exchange(milliseconds < 1 ? 1 : milliseconds); }

int GetSoundSystemCallBound() { return g_boundMs.load(); }

bool SetSoundSystemCallsDirect(bool direct) { return g_direct.exchange(direct); }

SOUND_SYSTEM_CALLER *CreateSoundSystemCaller(void *context, SOUND_SYSTEM_CALL release) {
    SOUND_SYSTEM_CALLER *c = new (std::nothrow) SOUND_SYSTEM_CALLER;
    if (!c) return nullptr;
    c->context = context;
    c->release = release;
    c->direct = g_direct.load();
    if (c->direct) return c;
    c->thread = PlatThreadCreate(CallerThread, c);
    if (!c->thread) {
        delete c;
        return nullptr;
    }
    return c;
}

bool RunSoundSystemCall(SOUND_SYSTEM_CALLER *c, SOUND_SYSTEM_CALL call) {
    if (c->stuck) return false;
    if (c->direct) {
        call(c->context);
        return true;
    }
    uint64_t number;
    {
        PlatMutexGuard hold(c->lock);
        c->call = call;
        number = ++c->issued;
    }
    c->request.Post();
    if (AwaitCall(c, number)) return true;
    c->stuck = true;
    WriteLogUtf16(kSoundSystemCallTimedOutText);
    return false;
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
    uint64_t number = 0;
    {
        PlatMutexGuard hold(c->lock);
        if (c->returned != c->issued) {
            // A stuck call still runs: the release follows it on the thread.
            c->abandoned = true;
        } else {
            c->call = c->release;
            c->ending = true;
            number = ++c->issued;
            waitForRelease = true;
        }
    }
    if (waitForRelease) {
        c->request.Post();
        bool ended = AwaitCall(c, number);
        if (!ended) {
            PlatMutexGuard hold(c->lock);
            ended = c->returned == number;
            if (!ended) c->abandoned = true;
        }
        if (ended) {
            PlatThreadJoin(thread);
            delete c;
            return;
        }
        WriteLogUtf16(kSoundSystemCallTimedOutText);
    }
    PlatThreadDetach(thread);
}
