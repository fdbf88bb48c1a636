// Asynchronous loading: the record queue, the loader threads and the main-thread requests.
#include "MdASyncLoad.h"

#include <cstddef>
#include <cstring>

#include "MdMemory.h"
#include "MdLock.h"
#include "MdLog.h"
#include "MdPlatform.h"
#include "MdThread.h"

namespace {

// Workers use the indexes below this one, so loops bounded by ASYNC_LOAD_WORKER_NUM leave the
// dedicated thread out, while loops that go one further include it.
const int kDedicated = ASYNC_LOAD_WORKER_NUM; // index of the dedicated thread

// One loader thread's bookkeeping, read and changed under g_load.lock. The thread sets suspended
// itself just before it sleeps, and whoever wakes it clears the flag. A thread that is both busy
// and suspended is asleep inside RunOnMainThread with its record half done.
struct ASYNC_LOAD_THREAD {
    LIB_THREAD thread;
    int index;
    int ended;
    int busy;             // running a record
    int waitingMain;      // waiting for its main-thread request
    int parked;           // suspended while holding a record, after a main-thread request
    int suspended;
    uint32_t sleepTime;
    ASYNC_LOAD_RECORD *record;
};

// State shared by the main thread and the loader threads. QueueASyncLoadData puts a record in a
// slot and wakes a worker. The worker takes the oldest idle record, runs it without the lock and
// then removes it. A record that needs the main thread posts a request to the ring and sleeps
// until ServiceMainThreadRequests has answered it.
struct LoaderState {
    unsigned mainThreadId;
    int initialised;
    int endFlag;          // under the lock
    int threadsCreated;
    int limitSet;
    int limitRequested;
    int allowedRunning;
    // Threads not suspended, the dedicated one included. Resume raises it; SleepLoaderThread and
    // the end of a thread lower it.
    int running;
    ASYNC_LOAD_THREAD threads[ASYNC_LOAD_THREAD_NUM];
    ASYNC_LOAD_RECORD *records[ASYNC_LOAD_RECORD_MAX];
    int queuedCount;
    // One past the last used slot. Slots below it may be empty, so a scan must test for null.
    int endIndex;
    MAIN_THREAD_REQUEST *requests[MAIN_THREAD_REQUEST_MAX]; // a ring, oldest at requestFirst
    int requestFirst;
    int requestCount;
    int parkedCount;
    // Slot handed to the dedicated thread, meaningful only while handOver is set.
    int requestedIndex;
    int handOver;         // written under the lock, atomically: FinishASyncLoadNow waits on it without
    LIB_CRITICAL_SECTION lock;
    int (*pump)();
};

LoaderState g_load;

uint32_t Now() { return PlatTickCount(); }
void SetHandOver(int value) { __atomic_store_n(&g_load.handOver, value, __ATOMIC_SEQ_CST); }
int Clamp(int n) { return n < 1 ? 1 : n > ASYNC_LOAD_WORKER_NUM ? ASYNC_LOAD_WORKER_NUM : n; }

// Removes a record (under the lock).
void RemoveRecord(int index) {
    ASYNC_LOAD_RECORD *r = g_load.records[index];
    // The pointer leads to a local variable of FinishASyncLoadNow, which may return as soon as it
    // sees the 1, so nothing may use it after this store.
    if (r->doneNotify) __atomic_store_n(r->doneNotify, 1, __ATOMIC_SEQ_CST);
    g_load.queuedCount -= 1;
    g_load.records[index] = nullptr;
    // Only removing the last used slot shrinks the range, and it then skips the holes before it.
    // With slots 0 and 2 used and endIndex 3, removing slot 2 gives 1, while removing slot 0
    // leaves 3.
    if (index == g_load.endIndex - 1)
        while (g_load.endIndex > 0 && !g_load.records[g_load.endIndex - 1]) --g_load.endIndex;
    // The queue owns a queued record, parameters included, so pointers to either are dead from
    // here on.
    FreeLibMemory(r);
}

// The caller holds the lock. The waker raises the count, not the woken thread, so the next
// decision under the lock already sees the thread as running.
void Resume(ASYNC_LOAD_THREAD *t) {
    t->suspended = 0;
    g_load.running += 1;
    ResumeLibThread(&t->thread);
}

// Wakes a loader thread (under the lock): first a parked thread whose request has been served,
// then, while fewer than allowed + extra run, a sleeping worker. Returns 1 when one was woken.
int WakeLoaderThread(int extra) {
    int woken = 0;
    // This pass ignores the running limit, because a parked thread holds a started record that
    // somebody may be waiting for. It covers the dedicated thread too.
    for (int i = 0; i < ASYNC_LOAD_WORKER_NUM + 1; ++i) {
        ASYNC_LOAD_THREAD *t = &g_load.threads[i];
        if (!IsLibThreadCreated(&t->thread)) continue;
        if (t->suspended && t->busy && t->parked && !t->waitingMain) {
            t->parked = 0;
            g_load.parkedCount -= 1;
            Resume(t);
            woken = 1;
            break;
        }
    }
    // A thread resumed above already counts here, so one call can wake two. With allowedRunning 3,
    // running 1 and extra 0, the first pass makes it 2 and the second may make it 3.
    if (g_load.running >= g_load.allowedRunning + extra) return woken;
    ASYNC_LOAD_THREAD *best = nullptr;
    for (int i = 0; i < ASYNC_LOAD_WORKER_NUM; ++i) {
        ASYNC_LOAD_THREAD *t = &g_load.threads[i];
        if (!IsLibThreadCreated(&t->thread) || t->ended || !t->suspended || t->waitingMain) continue;
        if (!best) {
            best = t;
            continue;
        }
        // A sleeper with a started record goes before an idle one. Among equals the oldest record,
        // or the longest sleep, wins.
        if (t->busy != best->busy) {
            if (t->busy) best = t;
            continue;
        }
        if (t->busy) {
            // The signed difference keeps the order when the tick count wraps: 0xFFFFFFF0 minus
            // 0x10 is -32 as a signed value, so the record queued before the wrap counts as older.
            if (static_cast<int32_t>(t->record->queuedTime - best->record->queuedTime) < 0) best = t;
        } else if (static_cast<int32_t>(t->sleepTime - best->sleepTime) < 0) {
            best = t;
        }
    }
    if (best) {
        if (best->parked) {
            best->parked = 0;
            g_load.parkedCount -= 1;
        }
        Resume(best);
        woken = 1;
    }
    return woken;
}

// Suspends the calling loader thread (the lock is held on entry and released here).
void SleepLoaderThread(ASYNC_LOAD_THREAD *t) {
    // The flag is set before the lock is released, so a waker may call ResumeLibThread before this
    // thread has reached SuspendCurrentThread. The two calls have to work in either order.
    t->suspended = 1;
    t->sleepTime = Now();
    g_load.running -= 1;
    LeaveLibCriticalSection(&g_load.lock);
    SuspendCurrentThread();
}

void ASyncLoadThreadMain(LIB_THREAD *, void *param) {
    ASYNC_LOAD_THREAD *t = static_cast<ASYNC_LOAD_THREAD *>(param);
    for (;;) {
        LOCK_LIB_CS(&g_load.lock);
        // Tested only between records, so a record already started is finished before its thread
        // ends, while records not yet started stay in their slots.
        if (g_load.endFlag) {
            t->ended = 1;
            g_load.running -= 1;
            UNLOCK_LIB_CS(&g_load.lock);
            return;
        }
        ASYNC_LOAD_RECORD *r = nullptr;
        if (t->index == kDedicated) {
            // The record is taken although its running flag is set: FinishASyncLoadNow set it to
            // keep the workers away.
            if (g_load.handOver) {
                r = g_load.records[g_load.requestedIndex];
                if (!r) SetHandOver(0); // removed meanwhile: nothing left to hand over
            }
        } else if (g_load.endIndex != 0) {
            for (int i = 0; i < g_load.endIndex; ++i) {
                ASYNC_LOAD_RECORD *c = g_load.records[i];
                if (!c || c->running) continue;
                // On equal times the later slot wins: with slots 0 and 1 both queued at tick 50,
                // slot 1 is taken.
                if (!r || static_cast<int32_t>(c->queuedTime - r->queuedTime) <= 0) r = c;
            }
        }
        if (!r) {
            // This worker still counts as running until it sleeps on the next line, so the extra 1
            // offers its place to another.
            if (t->index != kDedicated) WakeLoaderThread(1);
            SleepLoaderThread(t);
            continue;
        }
        // Marked under the lock, so that no other worker picks the record and FinishASyncLoadNow
        // waits for it instead of handing it over.
        r->running = 1;
        t->busy = 1;
        t->record = r;
        UNLOCK_LIB_CS(&g_load.lock);

        r->processFunction(r);

        LOCK_LIB_CS(&g_load.lock);
        RemoveRecord(r->index);
        t->busy = 0;
        t->record = nullptr;
        // Cleared after the removal, so the main thread finds the slot already released when its
        // wait ends.
        if (t->index == kDedicated) SetHandOver(0);
        UNLOCK_LIB_CS(&g_load.lock);
    }
}

bool OnMainThread() { return g_load.initialised && PlatCurrentThreadId() == g_load.mainThreadId; }

} // namespace

// ---- Set-up and end --------------------------------------------------------------------------

int StartASyncLoad(unsigned mainThreadId) {
    if (g_load.initialised) return -1;
    WriteLogUtf8("非同期読み込み処理の初期化...");
    g_load.mainThreadId = mainThreadId;
    InitLibCriticalSection(&g_load.lock);
    // Set once the lock exists, since the other functions test this flag before they take the
    // lock.
    g_load.initialised = 1;
    WriteLogUtf8("成功\n");
    return 0;
}

// May be called before StartASyncLoad; the value is then kept for SetupASyncLoadThreads. With
// threads present, 0 becomes 1 through Clamp. A negative value drops the limit, but allowedRunning
// changes only at the next set-up. A lower limit suspends nobody; it only holds back later wakes.
int SetLoaderThreadLimit(int n) {
    if (g_load.initialised) LOCK_LIB_CS(&g_load.lock);
    g_load.limitSet = n >= 0 ? 1 : 0;
    g_load.limitRequested = n;
    if (g_load.threadsCreated && n >= 0) g_load.allowedRunning = Clamp(n);
    if (g_load.initialised) UNLOCK_LIB_CS(&g_load.lock);
    return 0;
}

int SetupASyncLoadThreads(int processorCount) {
    if (!g_load.initialised || g_load.threadsCreated) return -1;
    LOCK_LIB_CS(&g_load.lock);
    // Without a set limit it is one less than the processor count and at least 1: 8 gives 7, and 1
    // gives 1.
    g_load.allowedRunning = g_load.limitSet ? Clamp(g_load.limitRequested) : (processorCount - 1 < 1 ? 1 : processorCount - 1);
    g_load.running = 0;
    for (int i = 0; i < ASYNC_LOAD_THREAD_NUM; ++i) {
        ASYNC_LOAD_THREAD *t = &g_load.threads[i];
        // The dedicated thread of an earlier set-up still waits; it is kept.
        if (i == kDedicated && IsLibThreadCreated(&t->thread)) continue;
        std::memset(static_cast<void *>(t), 0, sizeof *t);
        t->index = i;
        // A new thread starts out marked as suspended and outside the running count; its first
        // Resume corrects both.
        t->suspended = 1;
        t->sleepTime = Now();
        if (CreateLibThread(&t->thread, ASyncLoadThreadMain, t) != 0) {
            // Released first, because CloseASyncLoadThreads waits for threads that need this lock
            // to see endFlag.
            UNLOCK_LIB_CS(&g_load.lock);
            CloseASyncLoadThreads();
            return -1;
        }
        SetLibThreadPriority(&t->thread, i == kDedicated ? 2 : 1);
    }
    g_load.threadsCreated = 1;
    UNLOCK_LIB_CS(&g_load.lock);
    SleepMilliseconds(16);
    return 0;
}

namespace {
// Sets the flag the loader threads end on; they read it under the lock.
void SetEndFlag(int value) {
    LIB_CS_GUARD(&g_load.lock);
    g_load.endFlag = value;
}
} // namespace

// Belongs on the main thread: a worker waiting in RunOnMainThread is answered only by
// ServiceMainThreadRequests, which does nothing on other threads.
int CloseASyncLoadThreads() {
    if (!g_load.initialised) return 0;
    SetEndFlag(1);
    for (int i = 0; i < ASYNC_LOAD_WORKER_NUM; ++i) {
        ASYNC_LOAD_THREAD *t = &g_load.threads[i];
        if (!IsLibThreadCreated(&t->thread)) continue;
        for (;;) {
            LOCK_LIB_CS(&g_load.lock);
            const int ended = t->ended;
            UNLOCK_LIB_CS(&g_load.lock);
            if (ended) break;
            ServiceMainThreadRequests();
            LOCK_LIB_CS(&g_load.lock);
            if (t->suspended && !t->waitingMain) {
                // Wake exactly this one: it ends at once.
                if (t->parked) {
                    // A parked worker wakes in the middle of its record, so it finishes and
                    // removes that first and meets endFlag afterwards; the loop polls until then.
                    t->parked = 0;
                    g_load.parkedCount -= 1;
                }
                Resume(t);
            } else if (g_load.running == 0) {
                WakeLoaderThread(0);
            }
            UNLOCK_LIB_CS(&g_load.lock);
            SleepMilliseconds(1);
        }
        JoinLibThread(&t->thread);
    }
    // The dedicated thread lives on and reads the flag.
    SetEndFlag(0);
    LIB_CS_GUARD(&g_load.lock);
    g_load.threadsCreated = 0;
    return 0;
}

// Call CloseASyncLoadThreads first. Only the dedicated thread is joined here, and a worker still
// alive would go on using the deleted lock.
int EndASyncLoad() {
    if (!g_load.initialised) return -1;
    // The dedicated thread outlives CloseASyncLoadThreads; it ends with the loader, so that its
    // memory is given back before the layer lists the allocations still held.
    ASYNC_LOAD_THREAD *dedicated = &g_load.threads[kDedicated];
    if (IsLibThreadCreated(&dedicated->thread)) {
        LOCK_LIB_CS(&g_load.lock);
        g_load.endFlag = 1;
        if (dedicated->suspended) Resume(dedicated);
        UNLOCK_LIB_CS(&g_load.lock);
        JoinLibThread(&dedicated->thread);
        SetEndFlag(0);
    }
    g_load.initialised = 0;
    DeleteLibCriticalSection(&g_load.lock);
    return 0;
}

void SetASyncLoadMessagePump(int (*pump)()) { g_load.pump = pump; }

// ---- Records ---------------------------------------------------------------------------------

ASYNC_LOAD_RECORD *NewASyncLoadRecord(int paramBlockSize) {
    if (paramBlockSize < 0) paramBlockSize = 0;
    // Record and parameter block share one allocation, so freeing the record frees both.
    const size_t bytes = offsetof(ASYNC_LOAD_RECORD, data) + static_cast<size_t>(paramBlockSize) + 8;
    ASYNC_LOAD_RECORD *r = static_cast<ASYNC_LOAD_RECORD *>(AllocLibMemoryZeroed(bytes, __FILE__, __LINE__));
    if (!r) {
        WriteLogFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", static_cast<int>(bytes));
        return nullptr;
    }
    r->index = -1;
    return r;
}

// With a null block the pack functions only advance the offset, so the same calls can first
// measure the block and then fill it. Nothing marks the types, so unpacking must follow the
// packing order. Values may lie unaligned, hence memcpy.
void PackLoadParamInt(void *block, int *offset, int value) {
    if (block) std::memcpy(static_cast<unsigned char *>(block) + *offset, &value, 4);
    *offset += 4;
}

void PackLoadParamInt64(void *block, int *offset, int64_t value) {
    if (block) {
        const uint32_t lo = static_cast<uint32_t>(static_cast<uint64_t>(value));
        const uint32_t hi = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
        std::memcpy(static_cast<unsigned char *>(block) + *offset, &lo, 4);
        std::memcpy(static_cast<unsigned char *>(block) + *offset + 4, &hi, 4);
    }
    *offset += 8;
}

void PackLoadParamString(void *block, int *offset, const char16_t *text) {
    size_t units = 0;
    if (text)
        while (text[units]) ++units;
    // The length counts its own two bytes and the terminator: "ab" gives 8, an empty text 4 and
    // null 2, which keeps null and empty apart. Being 16 bits wide, it holds texts of up to 32765
    // units.
    const uint16_t entry = static_cast<uint16_t>(text ? (units + 1) * 2 + 2 : 2);
    if (block) {
        unsigned char *p = static_cast<unsigned char *>(block) + *offset;
        std::memcpy(p, &entry, 2);
        if (text) std::memcpy(p + 2, text, (units + 1) * 2);
    }
    *offset += entry;
}

void PackLoadParamStruct(void *block, int *offset, const void *data, int size) {
    if (size < 0) size = 0;
    const uint16_t entry = static_cast<uint16_t>(size + 2);
    if (block) {
        unsigned char *p = static_cast<unsigned char *>(block) + *offset;
        std::memcpy(p, &entry, 2);
        if (size) std::memcpy(p + 2, data, static_cast<size_t>(size));
    }
    *offset += entry;
}

int UnpackLoadParamInt(const void *block, int *offset) {
    int v;
    std::memcpy(&v, static_cast<const unsigned char *>(block) + *offset, 4);
    *offset += 4;
    return v;
}

int64_t UnpackLoadParamInt64(const void *block, int *offset) {
    uint32_t lo, hi;
    std::memcpy(&lo, static_cast<const unsigned char *>(block) + *offset, 4);
    std::memcpy(&hi, static_cast<const unsigned char *>(block) + *offset + 4, 4);
    *offset += 8;
    return static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo);
}

// The result points into the block, so it lives only as long as the record; copy it to keep it
// longer.
const char16_t *UnpackLoadParamString(const void *block, int *offset) {
    const unsigned char *p = static_cast<const unsigned char *>(block) + *offset;
    uint16_t entry;
    std::memcpy(&entry, p, 2);
    *offset += entry;
    return entry == 2 ? nullptr : reinterpret_cast<const char16_t *>(p + 2);
}

const void *UnpackLoadParamStruct(const void *block, int *offset, int *size) {
    const unsigned char *p = static_cast<const unsigned char *>(block) + *offset;
    uint16_t entry;
    std::memcpy(&entry, p, 2);
    *offset += entry;
    // The stored length includes its own two bytes. A size of 0 still returns a non-null pointer.
    if (size) *size = entry - 2;
    return p + 2;
}

// On 0 the queue owns the record and will free it; on -1 it still belongs to the caller.
int QueueASyncLoadData(ASYNC_LOAD_RECORD *record, int *slotTaken) {
    if (!g_load.initialised || !record) return -1;
    LOCK_LIB_CS(&g_load.lock);
    if (g_load.queuedCount >= ASYNC_LOAD_RECORD_MAX) {
        UNLOCK_LIB_CS(&g_load.lock);
        WriteLogUtf8("非同期読み込みデータの数が許容量を越えました終了します\n");
        return -1;
    }
    int slot = g_load.endIndex;
    // Records are appended until the table's end is reached, then the lowest hole is reused. The
    // count test above guarantees a hole, so the search ends.
    if (slot == ASYNC_LOAD_RECORD_MAX)
        for (slot = 0; g_load.records[slot]; ++slot) {
        }
    record->index = slot;
    // Reported under the lock, because a worker may run and free the record once it is released,
    // and the caller could then no longer read record->index.
    if (slotTaken) *slotTaken = slot;
    record->running = 0;
    record->doneNotify = nullptr;
    record->queuedTime = Now();
    g_load.records[slot] = record;
    if (slot == g_load.endIndex) g_load.endIndex += 1;
    g_load.queuedCount += 1;
    if (g_load.threadsCreated) WakeLoaderThread(0);
    UNLOCK_LIB_CS(&g_load.lock);
    return 0;
}

int CancelASyncLoadRecord(int index, int onlyIfNotRunning) {
    if (!g_load.initialised || index < 0 || index >= ASYNC_LOAD_RECORD_MAX) return -1;
    LIB_CS_GUARD(&g_load.lock);
    ASYNC_LOAD_RECORD *r = g_load.records[index];
    if (!r) return -1;
    // The -2 tells a record in progress from an empty slot, which gives -1.
    if (onlyIfNotRunning && r->running) return -2;
    RemoveRecord(index);
    return 0;
}

namespace {
// A field of the loader's state read under its lock (0 before the loader starts).
int ReadLocked(const int &field) {
    if (!g_load.initialised) return field;
    // The field comes in by reference, so its value is read here under the lock and not at the
    // call.
    LIB_CS_GUARD(&g_load.lock);
    return field;
}
} // namespace

int GetLoaderThreadLimit() { return ReadLocked(g_load.allowedRunning); }
int GetASyncLoadQueuedCount() { return ReadLocked(g_load.queuedCount); }
int GetMainThreadRequestCount() { return ReadLocked(g_load.requestCount); }
int IsMainThread() { return OnMainThread() ? 1 : 0; }

// ---- Waiting on the main thread --------------------------------------------------------------

int FinishASyncLoadNow(int index) {
    // Main thread only. A running record is waited for, one without a dedicated thread is run on
    // the spot, and any other is handed to the dedicated thread.
    if (!OnMainThread() || index < 0 || index >= ASYNC_LOAD_RECORD_MAX) return -1;
    LOCK_LIB_CS(&g_load.lock);
    ASYNC_LOAD_RECORD *r = g_load.records[index];
    if (!r) {
        UNLOCK_LIB_CS(&g_load.lock);
        return -1;
    }
    if (r->running) {
        // A local is enough, as the loop below does not leave before RemoveRecord has written to
        // it.
        int done = 0;
        __atomic_store_n(&r->doneNotify, &done, __ATOMIC_SEQ_CST); // watched by tests without the lock
        UNLOCK_LIB_CS(&g_load.lock);
        while (!__atomic_load_n(&done, __ATOMIC_SEQ_CST)) {
            // The record may itself be waiting for the main thread; without this call both would
            // wait forever.
            ServiceMainThreadRequests();
            SleepMilliseconds(0);
        }
        return 0;
    }
    ASYNC_LOAD_THREAD *d = &g_load.threads[kDedicated];
    if (!IsLibThreadCreated(&d->thread)) {
        // No threads yet: run it here.
        r->running = 1;
        UNLOCK_LIB_CS(&g_load.lock);
        // This runs on the main thread, so a RunOnMainThread call from inside it returns -1.
        r->processFunction(r);
        LOCK_LIB_CS(&g_load.lock);
        RemoveRecord(index);
        UNLOCK_LIB_CS(&g_load.lock);
        return 0;
    }
    r->running = 1;
    g_load.requestedIndex = index;
    SetHandOver(1);
    if (d->suspended) Resume(d);
    UNLOCK_LIB_CS(&g_load.lock);

    int result = 0;
    auto waitWhile = [&](bool (*busy)()) {
        while (busy()) {
            // A negative pump result is remembered and the pump is not called again, but the wait
            // goes on, since the record is still in use.
            if (result == 0 && g_load.pump && g_load.pump() < 0) result = -1;
            ServiceMainThreadRequests();
            SleepMilliseconds(1);
        }
    };
    waitWhile([] { return __atomic_load_n(&g_load.handOver, __ATOMIC_SEQ_CST) != 0; });
    // Waits until the dedicated thread sleeps again. This is tested only after handOver has
    // cleared, because before that it could be suspended in the middle of its record, waiting for
    // a main-thread request.
    waitWhile([] {
        LIB_CS_GUARD(&g_load.lock);
        return g_load.threads[kDedicated].suspended == 0;
    });
    return result;
}

// For loader threads inside a processFunction. The caller sleeps until the request is answered, so
// the request may live on its stack. A -1 can mean a refusal or be the function's own result.
int RunOnMainThread(MAIN_THREAD_REQUEST *request) {
    if (!g_load.initialised || !request) return -1;
    LOCK_LIB_CS(&g_load.lock);
    if (g_load.requestCount >= MAIN_THREAD_REQUEST_MAX) {
        UNLOCK_LIB_CS(&g_load.lock);
        WriteLogUtf8("非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します\n");
        return -1;
    }
    const unsigned id = PlatCurrentThreadId();
    ASYNC_LOAD_THREAD *self = nullptr;
    for (int i = 0; i < ASYNC_LOAD_THREAD_NUM && !self; ++i)
        if (IsLibThreadCreated(&g_load.threads[i].thread) && g_load.threads[i].thread.threadId == id)
            self = &g_load.threads[i];
    if (!self) {
        UNLOCK_LIB_CS(&g_load.lock);
        WriteLogUtf8("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
        return -1;
    }
    request->result = 0;
    request->threadIndex = self->index;
    g_load.requests[(g_load.requestFirst + g_load.requestCount) % MAIN_THREAD_REQUEST_MAX] = request;
    g_load.requestCount += 1;
    self->waitingMain = 1;
    // The caller counts as running until it sleeps, so the extra 1 lets another worker fill its
    // place meanwhile.
    WakeLoaderThread(1);
    self->parked = 1;
    g_load.parkedCount += 1;
    SleepLoaderThread(self);
    // Readable without the lock: the result is stored before waitingMain is cleared, and no waker
    // resumes this thread before that.
    return request->result;
}

int ServiceMainThreadRequests() {
    if (!OnMainThread()) return -1;
    const uint64_t start = PlatPerformanceCounter();
    const uint64_t limit = PlatPerformanceFrequency() / 500; // 2 ms
    bool first = true;
    for (;;) {
        LOCK_LIB_CS(&g_load.lock);
        // At least one waiting request is served per call, however long it takes; the time limit
        // only decides whether another is started.
        if (g_load.requestCount == 0 || (!first && PlatPerformanceCounter() - start > limit)) {
            UNLOCK_LIB_CS(&g_load.lock);
            break;
        }
        first = false;
        MAIN_THREAD_REQUEST *req = g_load.requests[g_load.requestFirst];
        g_load.requestFirst = (g_load.requestFirst + 1) % MAIN_THREAD_REQUEST_MAX;
        g_load.requestCount -= 1;
        UNLOCK_LIB_CS(&g_load.lock);

        const int result = req->function(req);

        LOCK_LIB_CS(&g_load.lock);
        // The result must be stored before the wake. Once the lock is released the sleeper may
        // return, and req may be gone with it.
        req->result = result;
        g_load.threads[req->threadIndex].waitingMain = 0;
        WakeLoaderThread(0);
        UNLOCK_LIB_CS(&g_load.lock);
    }
    LIB_CS_GUARD(&g_load.lock);
    // Tops up the workers, which also starts records queued before the threads existed. The target
    // is one below the limit, but at least 1, and no more than the queued records: a limit of 4
    // with 2 queued gives 2, with 9 queued 3.
    if (g_load.queuedCount > 0 && g_load.threadsCreated) {
        const int a = g_load.allowedRunning == 1 ? 1 : g_load.allowedRunning - 1;
        const int n = g_load.queuedCount < a ? g_load.queuedCount : a;
        // Stops when nobody can be woken, as running would then stay below n and the loop would
        // not end.
        while (g_load.running < n)
            if (!WakeLoaderThread(0)) break;
    }
    return 0;
}
