// Asynchronous loading: loader threads, cancelling, finishing a load now, main-thread requests.
#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdHandle.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int kLoadType = 25;

// The loader lives for the process; each test says whether it wants the threads.
void Loader(bool threads, int processors = 8) {
    static bool started = false;
    if (!started) {
        // A suite that ran before in this process may have left its loader running (the sound
        // tests do): these begin from a loader of their own.
        EndASyncLoad();
        ASSERT_EQ(StartASyncLoad(PlatCurrentThreadId()), 0);
        started = true;
    }
    EXPECT_EQ(StartASyncLoad(PlatCurrentThreadId()), -1);
    CloseASyncLoadThreads();
    if (threads) {
        ASSERT_EQ(SetupASyncLoadThreads(processors), 0);
    }
}

// Serves the main thread until `done`, or the wait's cap (false).
template <typename F> bool ServeUntil(F done) {
    return zvwait::AwaitOutcome(
        [&] {
            if (done()) return true;
            ServiceMainThreadRequests();
            return false;
        },
        zvwait::kOutcomeCapMs, 1);
}

struct Job {
    int value;
    int useMain;
    std::atomic<int> *done;
    std::atomic<int> *mainRuns;
    unsigned ranOn;
    int mainResult;
};

int MainPart(MAIN_THREAD_REQUEST *req) {
    Job *j = static_cast<Job *>(req->param);
    if (!IsMainThread()) return -99;
    j->mainRuns->fetch_add(1);
    return j->value * 2;
}

void ProcessJob(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    Job *j = reinterpret_cast<Job *>(UnpackLoadParamInt64(r->data, &at));
    j->ranOn = PlatCurrentThreadId();
    if (j->useMain) {
        MAIN_THREAD_REQUEST req{MainPart, -1, 0, j};
        j->mainResult = RunOnMainThread(&req);
    }
    j->done->fetch_add(1);
}

ASYNC_LOAD_RECORD *QueueJob(Job *j) {
    int size = 0;
    PackLoadParamInt64(nullptr, &size, 0);
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
    int at = 0;
    PackLoadParamInt64(r->data, &at, static_cast<int64_t>(reinterpret_cast<intptr_t>(j)));
    r->processFunction = ProcessJob;
    if (QueueASyncLoadData(r) != 0) {
        FreeLibMemory(r);
        return nullptr;
    }
    return r;
}

} // namespace

TEST(ASyncLoad, ParametersPackAndUnpack) {
    int size = 0;
    PackLoadParamInt(nullptr, &size, 1);
    PackLoadParamInt64(nullptr, &size, 2);
    PackLoadParamString(nullptr, &size, u"path");
    PackLoadParamString(nullptr, &size, nullptr);
    PackLoadParamStruct(nullptr, &size, "abc", 3);
    EXPECT_EQ(size, 4 + 8 + (2 + 10) + 2 + (2 + 3));
    std::vector<unsigned char> block(static_cast<size_t>(size));
    int at = 0;
    PackLoadParamInt(block.data(), &at, -5);
    PackLoadParamInt64(block.data(), &at, 0x123456789ALL);
    PackLoadParamString(block.data(), &at, u"path");
    PackLoadParamString(block.data(), &at, nullptr);
    PackLoadParamStruct(block.data(), &at, "abc", 3);
    EXPECT_EQ(at, size);
    EXPECT_EQ(block[4], 0x9A); // low word first
    at = 0;
    EXPECT_EQ(UnpackLoadParamInt(block.data(), &at), -5);
    EXPECT_EQ(UnpackLoadParamInt64(block.data(), &at), 0x123456789ALL);
    EXPECT_EQ(std::u16string(UnpackLoadParamString(block.data(), &at)), u"path");
    EXPECT_EQ(UnpackLoadParamString(block.data(), &at), nullptr);
    int n = 0;
    const char *s = static_cast<const char *>(UnpackLoadParamStruct(block.data(), &at, &n));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(s, 3), "abc");
    EXPECT_EQ(at, size);
}

TEST(ASyncLoad, AllowedWorkersFollowTheProcessorCount) {
    SetLoaderThreadLimit(-1);
    for (int p : {1, 2, 8}) {
        Loader(true, p);
        EXPECT_EQ(GetLoaderThreadLimit(), p - 1 < 1 ? 1 : p - 1);
    }
    SetLoaderThreadLimit(100);
    EXPECT_EQ(GetLoaderThreadLimit(), 32);
    SetLoaderThreadLimit(0);
    EXPECT_EQ(GetLoaderThreadLimit(), 1);
    SetLoaderThreadLimit(-1);
    CloseASyncLoadThreads();
}

TEST(ASyncLoad, ManyRecordsRunAndReachTheMainThread) {
    Loader(true);
    std::atomic<int> done{0}, mainRuns{0};
    std::vector<Job> jobs(300);
    for (int i = 0; i < 300; ++i) {
        jobs[i] = Job{i, i % 3 == 0, &done, &mainRuns, 0, 0};
        ASSERT_NE(QueueJob(&jobs[i]), nullptr);
    }
    ASSERT_TRUE(ServeUntil([&] { return done.load() == 300 && GetASyncLoadQueuedCount() == 0; }));
    EXPECT_EQ(mainRuns.load(), 100);
    for (int i = 0; i < 300; ++i) {
        EXPECT_NE(jobs[i].ranOn, PlatCurrentThreadId());
        if (i % 3 == 0) {
            EXPECT_EQ(jobs[i].mainResult, i * 2);
        }
    }
    EXPECT_EQ(GetMainThreadRequestCount(), 0);
    CloseASyncLoadThreads();
}

TEST(ASyncLoad, RequestFromAnotherThreadIsRefusedAndLeavesNothingQueued) {
    Loader(true);
    LogCapture log;
    const int before = GetMainThreadRequestCount();
    MAIN_THREAD_REQUEST req{[](MAIN_THREAD_REQUEST *) { return 5; }, -1, 0, nullptr};
    EXPECT_EQ(RunOnMainThread(&req), -1);
    PlatThread *other = PlatThreadCreate([](void *p) { *static_cast<int *>(p) = RunOnMainThread(nullptr); }, &req.result);
    PlatThreadJoin(other);
    MAIN_THREAD_REQUEST req2{[](MAIN_THREAD_REQUEST *) { return 5; }, -1, 0, nullptr};
    int r2 = 0;
    struct Arg {
        MAIN_THREAD_REQUEST *req;
        int *result;
    } arg{&req2, &r2};
    other = PlatThreadCreate(
        [](void *p) {
            Arg *a = static_cast<Arg *>(p);
            *a->result = RunOnMainThread(a->req);
        },
        &arg);
    PlatThreadJoin(other);
    EXPECT_EQ(r2, -1);
    EXPECT_EQ(GetMainThreadRequestCount(), before);
    EXPECT_EQ(ServiceMainThreadRequests(), 0);
    EXPECT_TRUE(log.Contains("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました")) << log.Bytes();
    CloseASyncLoadThreads();
}

TEST(ASyncLoad, DeletingAHandleCancelsItsQueuedLoad) {
    Loader(false); // no threads: the record stays queued
    ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HANDLE_RECORD), 100, nullptr, nullptr, nullptr, u"Load"), 0);
    std::atomic<int> done{0}, mainRuns{0};
    Job job{1, 0, &done, &mainRuns, 0, 0};
    const int h = CreateTypedHandle(kLoadType, 0, -1);
    ASYNC_LOAD_RECORD *r = QueueJob(&job);
    ASSERT_NE(r, nullptr);
    int notify = 0;
    r->doneNotify = &notify; // read by the cancel
    const int index = r->index;
    ASSERT_EQ(IncrementHandleASyncCount(h, index), 0);
    EXPECT_EQ(GetHandleASyncState(h), 1);
    EXPECT_EQ(DeleteTypedHandle(h), 0);
    EXPECT_EQ(notify, 1);
    EXPECT_EQ(GetHandleRecord(h), nullptr);
    EXPECT_EQ(CancelASyncLoadRecord(index, 0), -1);
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(GetASyncLoadQueuedCount(), 0);
    DeleteAllHandlesOfType(kLoadType);
}

TEST(ASyncLoad, QueueHoldsAtMost32768Records) {
    Loader(false);
    LogCapture log;
    std::atomic<int> done{0}, mainRuns{0};
    Job job{1, 0, &done, &mainRuns, 0, 0};
    std::vector<int> indexes;
    for (int i = 0; i < ASYNC_LOAD_RECORD_MAX; ++i) {
        ASYNC_LOAD_RECORD *r = QueueJob(&job);
        ASSERT_NE(r, nullptr) << i;
        indexes.push_back(r->index);
    }
    EXPECT_EQ(QueueJob(&job), nullptr);
    EXPECT_TRUE(log.Contains("非同期読み込みデータの数が許容量を越えました終了します"));
    // Free a slot in the middle: the next record takes it.
    EXPECT_EQ(CancelASyncLoadRecord(indexes[100], 1), 0);
    ASYNC_LOAD_RECORD *r = QueueJob(&job);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->index, indexes[100]);
    for (int i = 0; i < ASYNC_LOAD_RECORD_MAX; ++i) EXPECT_EQ(CancelASyncLoadRecord(i, 1), 0);
    EXPECT_EQ(GetASyncLoadQueuedCount(), 0);
    EXPECT_EQ(done.load(), 0);
}

namespace {
struct Blocker {
    PlatSemaphore go;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};
void ProcessBlocker(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    Blocker *b = reinterpret_cast<Blocker *>(UnpackLoadParamInt64(r->data, &at));
    b->started = 1;
    b->go.Wait(int(zvwait::kOutcomeCapMs)); // the test lets it go; the cap only for a test that failed first
    b->finished = 1;
}
ASYNC_LOAD_RECORD *QueueBlocker(Blocker *b) {
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(8);
    int at = 0;
    PackLoadParamInt64(r->data, &at, static_cast<int64_t>(reinterpret_cast<intptr_t>(b)));
    r->processFunction = ProcessBlocker;
    EXPECT_EQ(QueueASyncLoadData(r), 0);
    return r;
}
} // namespace

TEST(ASyncLoad, FinishNowRunsAQueuedRecordOnTheDedicatedThread) {
    SetLoaderThreadLimit(1);
    Loader(true);
    Blocker blocker;
    ASYNC_LOAD_RECORD *blockerRecord = QueueBlocker(&blocker);
    const int blockerIndex = blockerRecord->index;
    ASSERT_TRUE(ServeUntil([&] { return blocker.started.load() == 1; }));
    // The only allowed worker is busy, so this one stays queued.
    std::atomic<int> done{0}, mainRuns{0};
    Job job{21, 1, &done, &mainRuns, 0, 0};
    ASYNC_LOAD_RECORD *r = QueueJob(&job);
    const int index = r->index;
    PlatSleep(20);
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(FinishASyncLoadNow(index), 0);
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(job.mainResult, 42); // its main-thread request was served while waiting
    EXPECT_NE(job.ranOn, PlatCurrentThreadId());
    EXPECT_EQ(CancelASyncLoadRecord(index, 0), -1);
    EXPECT_EQ(CancelASyncLoadRecord(blockerIndex, 1), -2); // refused: it runs

    // On a running record it waits for its removal: the blocker is let go once the wait has begun
    // (the wait asks to be told of the removal).
    struct Release {
        Blocker *blocker;
        ASYNC_LOAD_RECORD *record;
    } release{&blocker, blockerRecord};
    PlatThread *releaser = PlatThreadCreate(
        [](void *p) {
            Release *r = static_cast<Release *>(p);
            zvwait::AwaitOutcome([r] { return __atomic_load_n(&r->record->doneNotify, __ATOMIC_SEQ_CST) != nullptr; },
                                 zvwait::kOutcomeCapMs, 1);
            r->blocker->go.Post();
        },
        &release);
    EXPECT_EQ(FinishASyncLoadNow(blockerIndex), 0);
    EXPECT_EQ(blocker.finished.load(), 1);
    EXPECT_EQ(GetASyncLoadQueuedCount(), 0);
    PlatThreadJoin(releaser);
    EXPECT_EQ(FinishASyncLoadNow(blockerIndex), -1);
    // Off the main thread nothing is done.
    int off = 0;
    PlatThread *t = PlatThreadCreate([](void *p) { *static_cast<int *>(p) = FinishASyncLoadNow(0) + 10 * ServiceMainThreadRequests(); }, &off);
    PlatThreadJoin(t);
    EXPECT_EQ(off, -11);
    SetLoaderThreadLimit(-1);
    CloseASyncLoadThreads();
}

namespace {

// A load that can end only from inside a deletion of its handle: it asks the main thread, again and
// again, whether the deletion has begun (the main thread serves such requests only while it waits),
// and ends as a load does once the answer is yes.
struct HeldLoad {
    int handle = -1;
    std::atomic<bool> deleting{false};
    std::atomic<int> started{0}, finished{0};
};

int AnswerWhetherDeleting(MAIN_THREAD_REQUEST *req) { return static_cast<HeldLoad *>(req->param)->deleting.load() ? 1 : 0; }

void EndOnlyDuringTheDeletion(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    HeldLoad *load = reinterpret_cast<HeldLoad *>(UnpackLoadParamInt64(r->data, &at));
    load->started = 1;
    for (;;) {
        MAIN_THREAD_REQUEST req{AnswerWhetherDeleting, -1, 0, load};
        if (RunOnMainThread(&req) == 1) break;
    }
    load->finished = 1;
    DecrementHandleASyncCount(load->handle); // the load's own end
}

} // namespace

// The deletion of a handle whose load runs waits for the load, serving the main-thread requests the
// load makes meanwhile: a load that ends only once the deletion has begun has ended when it returns.
TEST(ASyncLoad, DeletingAHandleWhoseLoadRunsWaitsForIt) {
    Loader(true);
    ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HANDLE_RECORD), 100, nullptr, nullptr, nullptr, u"Load"), 0);
    HeldLoad load;
    load.handle = CreateTypedHandle(kLoadType, 0, -1);
    ASSERT_GE(load.handle, 0);
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(8);
    int at = 0;
    PackLoadParamInt64(r->data, &at, static_cast<int64_t>(reinterpret_cast<intptr_t>(&load)));
    r->processFunction = EndOnlyDuringTheDeletion;
    ASSERT_EQ(QueueHandleASyncLoad(load.handle, r), 0);
    ASSERT_TRUE(ServeUntil([&] { return load.started.load() == 1; })) << "the load never ran";
    load.deleting = true;
    EXPECT_EQ(DeleteTypedHandle(load.handle), 0);
    EXPECT_EQ(load.finished.load(), 1) << "the deletion did not wait for the load";
    EXPECT_EQ(GetHandleRecord(load.handle), nullptr);
    ASSERT_TRUE(ServeUntil([] { return GetASyncLoadQueuedCount() == 0; }));
    DeleteAllHandlesOfType(kLoadType);
    CloseASyncLoadThreads();
}

TEST(ASyncLoad, RepeatedSetUpAndCloseUnderLoad) {
    for (int round = 0; round < 10; ++round) {
        Loader(true, 4);
        std::atomic<int> done{0}, mainRuns{0};
        std::vector<Job> jobs(40);
        for (int i = 0; i < 40; ++i) {
            jobs[i] = Job{i, i % 2, &done, &mainRuns, 0, 0};
            ASSERT_NE(QueueJob(&jobs[i]), nullptr);
        }
        ASSERT_TRUE(ServeUntil([&] { return done.load() == 40; })) << "round " << round;
        ASSERT_TRUE(ServeUntil([&] { return GetASyncLoadQueuedCount() == 0; }));
        CloseASyncLoadThreads();
    }
}

// The dedicated thread waits through CloseASyncLoadThreads and ends with the loader: its memory is
// given back before the layer lists what is still allocated at its end.
TEST(ASyncLoad, EndingTheLoaderEndsTheDedicatedThread) {
    Loader(true);
    CloseASyncLoadThreads();
    const int held = GetLibAllocCount();
    ASSERT_EQ(EndASyncLoad(), 0);
    EXPECT_EQ(GetLibAllocCount(), held - 1);
    ASSERT_EQ(StartASyncLoad(PlatCurrentThreadId()), 0);  // the loader lives on for the other tests
}

namespace {

// A load that does nothing but end: it notes the pending count it finds and lowers it.
std::atomic<int> g_countsSeen{0}, g_uncounted{0}, g_completions{0};

void EndAtOnce(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    const int handle = UnpackLoadParamInt(r->data, &at);
    if (GetHandleASyncState(handle) != 1) g_uncounted.fetch_add(1);
    g_countsSeen.fetch_add(1);
    DecrementHandleASyncCount(handle);
}

void CountCompletion(int, int) { g_completions.fetch_add(1); }

// Queues a load of handle `h` that runs `process` with the handle as its parameter.
int QueueLoadOfHandle(int h, void (*process)(ASYNC_LOAD_RECORD *)) {
    int size = 0;
    PackLoadParamInt(nullptr, &size, h);
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
    int at = 0;
    PackLoadParamInt(r->data, &at, h);
    r->processFunction = process;
    return QueueHandleASyncLoad(h, r);
}

} // namespace

// A load is counted on its handle before a loader thread can take it: loads that end at once, on
// eight loader threads, each find themselves counted, and each handle's completion call comes once
// its load has ended (a load counted only after it was queued could end first, and its handle's
// count then passed through -1 to 0 without the call).
TEST(ASyncLoad, ALoadIsCountedOnItsHandleBeforeItCanRun) {
    Loader(true);
    ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HANDLE_RECORD), 2000, nullptr, nullptr, nullptr, u"Load"), 0);
    g_countsSeen = g_uncounted = g_completions = 0;
    const int kLoads = 1000;
    std::vector<int> handles;
    for (int i = 0; i < kLoads; ++i) {
        const int h = CreateTypedHandle(kLoadType, 0, -1);
        ASSERT_GE(h, 0);
        GetHandleRecord(h)->loadCompletion = CountCompletion;
        ASSERT_EQ(QueueLoadOfHandle(h, EndAtOnce), 0);
        handles.push_back(h);
    }
    ASSERT_TRUE(ServeUntil([&] { return g_countsSeen.load() == kLoads && GetASyncLoadQueuedCount() == 0; }));
    EXPECT_EQ(g_uncounted.load(), 0);
    EXPECT_EQ(g_completions.load(), kLoads);
    for (int h : handles) EXPECT_EQ(GetHandleASyncState(h), 0);
    // A handle that is gone queues nothing.
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(4);
    r->processFunction = EndAtOnce;
    EXPECT_EQ(QueueHandleASyncLoad(-1, r), -1);
    FreeLibMemory(r);
    DeleteAllHandlesOfType(kLoadType);
    CloseASyncLoadThreads();
}

namespace {

// A load of a handle: it notes that it started, waits while the test holds it (when `hold` is
// set), notes its end and lowers the handle's count.
struct HandleLoad {
    int handle = -1;
    PlatSemaphore *hold = nullptr;
    std::atomic<int> started{0}, ended{0};
};

void RunHandleLoad(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    HandleLoad *l = reinterpret_cast<HandleLoad *>(UnpackLoadParamInt64(r->data, &at));
    l->started = 1;
    if (l->hold) l->hold->Wait();
    l->ended = 1;
    DecrementHandleASyncCount(l->handle);
}

// Queues the load on its handle; the slot the handle notes for it.
int QueueHandleLoad(HandleLoad *l) {
    ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(8);
    int at = 0;
    PackLoadParamInt64(r->data, &at, static_cast<int64_t>(reinterpret_cast<intptr_t>(l)));
    r->processFunction = RunHandleLoad;
    if (QueueHandleASyncLoad(l->handle, r) != 0) {
        FreeLibMemory(r);
        return -1;
    }
    return GetHandleRecord(l->handle)->asyncLoadIndex;
}

// A load that fails and gives its handle up, and what lookups find while the handle is deleted:
// its state, and the record a lookup for use gives the delete callback (a sound's stops its stream
// through one).
std::atomic<int> g_stateWhileDeleted{-2};
std::atomic<bool> g_ownRecordWhileDeleted{false};

void FailAndGiveUpTheHandle(ASYNC_LOAD_RECORD *r) {
    int at = 0;
    EndHandleASyncLoad(UnpackLoadParamInt(r->data, &at), -1, 1);
}

int NoteStateWhileDeleted(HANDLE_RECORD *r) {
    g_stateWhileDeleted = GetHandleASyncState(r->handle);
    g_ownRecordWhileDeleted = GetHandleRecordForUse(r->handle, kLoadType) == r;
    return 0;
}

} // namespace

// A handle with two loads, the first held on the only loader thread allowed to run: the record is
// handed out for use only once no load of it is pending. Until then the look-up finishes the load
// the handle notes (the second) and gives null, also where the slot of that load has gone to
// another handle's load since it ended.
TEST(ASyncLoad, ARecordIsHandedOutForUseOnlyWithNoLoadPending) {
    for (const bool slotReused : {false, true}) {
        SCOPED_TRACE(slotReused ? "the noted slot holds another handle's load" : "the noted load is queued");
        SetLoaderThreadLimit(1);
        Loader(true);
        ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HANDLE_RECORD), 100, nullptr, nullptr, nullptr, u"Load"), 0);
        PlatSemaphore hold(0);
        const int h = CreateTypedHandle(kLoadType, 0, -1);
        HandleLoad first, second, other;
        first.handle = second.handle = h;
        first.hold = &hold;
        ASSERT_GE(QueueHandleLoad(&first), 0);
        ASSERT_TRUE(ServeUntil([&] { return first.started.load() == 1; }));
        // The only allowed worker is held, so the second load stays queued.
        const int noted = QueueHandleLoad(&second);
        ASSERT_GE(noted, 0);
        if (slotReused) {
            EXPECT_EQ(FinishASyncLoadNow(noted), 0);
            ASSERT_EQ(second.ended.load(), 1);
            other.handle = CreateTypedHandle(kLoadType, 0, -1);
            ASSERT_EQ(QueueHandleLoad(&other), noted) << "the next load takes the slot";
            EXPECT_EQ(GetHandleRecord(h)->asyncLoadIndex, noted);
        }
        EXPECT_EQ(GetHandleRecordForUse(h, kLoadType), nullptr) << "handed out while its first load runs";
        EXPECT_EQ(second.ended.load(), 1);
        EXPECT_EQ(first.ended.load(), 0);
        EXPECT_EQ(GetHandleASyncState(h), 1);
        hold.Post();
        ASSERT_EQ(AwaitHandleLoad(h), 0);
        EXPECT_EQ(first.ended.load(), 1);
        HANDLE_RECORD *r = GetHandleRecordForUse(h, kLoadType);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(r, GetHandleRecord(h));
        if (slotReused) {
            ASSERT_EQ(AwaitHandleLoad(other.handle), 0);
            EXPECT_NE(GetHandleRecordForUse(other.handle, kLoadType), nullptr);
        }
        ASSERT_TRUE(ServeUntil([] { return GetASyncLoadQueuedCount() == 0; }));
        DeleteAllHandlesOfType(kLoadType);
        SetLoaderThreadLimit(-1);
        CloseASyncLoadThreads();
    }
}

// A load that fails deletes its handle as it ends: until the record is gone, a lookup (which takes
// no lock) finds the handle still loading, and so finishes the load rather than take the record.
// Had the load cleared the mark first, the main thread could take the record in that moment and
// use it while the load thread freed it. The delete callback, on the load's thread, is given its
// own record by a lookup for use, as in any deletion: its loads have ended.
TEST(ASyncLoad, AFailedLoadDeletesItsHandleBeforeALookupCanTakeIt) {
    Loader(true);
    ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HANDLE_RECORD), 100, nullptr, NoteStateWhileDeleted, nullptr, u"Load"), 0);
    g_stateWhileDeleted = -2;
    g_ownRecordWhileDeleted = false;
    const int h = CreateTypedHandle(kLoadType, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(QueueLoadOfHandle(h, FailAndGiveUpTheHandle), 0);
    if (!ServeUntil([&] { return GetHandleRecord(h) == nullptr && GetASyncLoadQueuedCount() == 0; })) {
        // The deletion never ended: its thread holds the type's lock, which the rest of this
        // program would wait for. The failure is reported and the program ends here.
        ADD_FAILURE() << "the failed load's deletion hung (its delete callback's lookup for use never returned)";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    EXPECT_EQ(g_stateWhileDeleted.load(), 1) << "the record could be taken while it was deleted";
    EXPECT_TRUE(g_ownRecordWhileDeleted.load()) << "the delete callback's lookup did not give its own record";
    EXPECT_EQ(GetHandleASyncState(h), -1);
    EXPECT_EQ(GetHandleRecordForUse(h, kLoadType), nullptr);
    // The slot's next handle starts as any new one does: no load pending.
    const int next = CreateTypedHandle(kLoadType, 0, -1);
    EXPECT_EQ(GetHandleASyncState(next), 0);
    DeleteAllHandlesOfType(kLoadType);
    CloseASyncLoadThreads();
}

