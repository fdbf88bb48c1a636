// Typed handles: encoding, check values, slots, limits, deletion and the asynchronous-load count.
#include "MdASyncLoad.h"
#include "MdHandle.h"
#include "MdPlatform.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Types the layer never registers, so the tests own them.
enum { kTypeA = 21, kTypeB = 22, kTypeC = 23, kTypeD = 24 };

struct TestRecord {
    HANDLE_RECORD head;
    int refs;       // > 0: the delete callback keeps the record and gives up one reference
    int keepUntil;  // handle that must be gone before this record may go (-1: none)
    int forever;    // never lets go
    int payload[4];
};

int KeepWhileReferenced(HANDLE_RECORD *r) {
    TestRecord *t = reinterpret_cast<TestRecord *>(r);
    if (t->forever) return 1;
    if (t->refs > 0) {
        t->refs--;
        return 1;
    }
    if (t->keepUntil >= 0 && GetHandleRecord(t->keepUntil)) return 1;
    return 0;
}

// Registers a type for one test and removes it afterwards.
struct ScopedType {
    ScopedType(int type, int maxCount, HANDLE_DELETE_CALLBACK del = nullptr, const char16_t *name = u"Test")
        : type(type) {
        EXPECT_EQ(RegisterHandleType(type, sizeof(TestRecord), maxCount, nullptr, del, nullptr, name), 0);
    }
    ~ScopedType() {
        for (int i = 0; i < g_HandleTypes[type].maxCount && g_HandleTypes[type].registered; ++i)
            if (TestRecord *t = reinterpret_cast<TestRecord *>(g_HandleTypes[type].slots[i])) t->forever = t->refs = 0;
        DeleteAllHandlesOfType(type);
    }
    int type;
};

int CheckOf(int h) { return GetHandleCheck(h); }

} // namespace

TEST(Handle, FirstHandleOfAFreshTypeHasCheckOneAndSlotZero) {
    // The graph type's value when this process has not used type 1 yet.
    if (!g_HandleTypes[HANDLE_TYPE_GRAPH].registered && g_HandleTypes[HANDLE_TYPE_GRAPH].nextCheck == 0) {
        ASSERT_EQ(RegisterHandleType(HANDLE_TYPE_GRAPH, sizeof(TestRecord), MAX_GRAPH_HANDLE_NUM, nullptr, nullptr,
                                     nullptr, u"Graph"),
                  0);
        const int h = CreateTypedHandle(HANDLE_TYPE_GRAPH, 0, -1);
        EXPECT_EQ(h, (1 << 26) | (1 << 18));
        DeleteAllHandlesOfType(HANDLE_TYPE_GRAPH);
    }
    ScopedType t(kTypeA, 10);
    const int h = CreateTypedHandle(kTypeA, 0, -1);
    EXPECT_EQ(GetHandleIndex(h), 0);
    EXPECT_EQ(GetHandleType(h), kTypeA);
    EXPECT_GE(h, 0);
    HANDLE_RECORD *r = GetHandleRecord(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->handle, h);
    EXPECT_EQ(r->checkValue, CheckOf(h));
    EXPECT_EQ(r->recordSize, static_cast<int>(sizeof(TestRecord)));
    EXPECT_EQ(r->asyncLoadIndex, -1);
    EXPECT_EQ(RegisterHandleType(kTypeA, sizeof(TestRecord), 10, nullptr, nullptr, nullptr, u"Again"), -1);
}

TEST(Handle, InvalidValuesFindNoRecord) {
    ScopedType t(kTypeA, 10);
    const int h = CreateTypedHandle(kTypeA, 0, -1);
    const int wrongCheck = h ^ (1 << HANDLE_CHECK_SHIFT);
    const int wrongType = (h & ~HANDLE_TYPE_MASK_BITS) | (kTypeB << HANDLE_TYPE_SHIFT);
    const int beyondMax = (h & ~HANDLE_INDEX_MASK_BITS) | 10;
    const int emptySlot = (h & ~HANDLE_INDEX_MASK_BITS) | 5;
    for (int bad : {-1, 0, wrongCheck, wrongType, beyondMax, emptySlot, static_cast<int>(0x80000000u | unsigned(h))}) {
        EXPECT_EQ(GetHandleRecord(bad), nullptr) << std::hex << bad;
        EXPECT_EQ(DeleteTypedHandle(bad), -1) << std::hex << bad;
        EXPECT_EQ(GetHandleASyncState(bad), -1);
        EXPECT_EQ(ResizeHandleRecord(bad, 200), -1);
        EXPECT_EQ(SetHandleDeleteNotify(bad, nullptr), -1);
    }
    EXPECT_EQ(CreateTypedHandle(kTypeC, 0, -1), -1); // not registered
    EXPECT_EQ(CreateTypedHandle(40, 0, -1), -1);
}

TEST(Handle, CheckValuesCycleFrom1To254Then0) {
    ScopedType t(kTypeB, 1000);
    const int start = g_HandleTypes[kTypeB].nextCheck;
    std::vector<int> checks;
    for (int i = 0; i < 256; ++i) checks.push_back(CheckOf(CreateTypedHandle(kTypeB, 0, -1)));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(checks[i], (start + i) % 255 + 1 == 255 ? 0 : (start + i) % 255 + 1) << i;
    if (start == 0) {
        EXPECT_EQ(checks[0], 1);
        EXPECT_EQ(checks[253], 254);
        EXPECT_EQ(checks[254], 0);
        EXPECT_EQ(checks[255], 1);
    }
    for (int c : checks) EXPECT_NE(c, 255);
}

TEST(Handle, CheckCounterSurvivesReRegistration) {
    int last;
    {
        ScopedType t(kTypeB, 10);
        last = CheckOf(CreateTypedHandle(kTypeB, 0, -1));
    }
    ScopedType t(kTypeB, 10);
    EXPECT_EQ(CheckOf(CreateTypedHandle(kTypeB, 0, -1)), last == 254 ? 0 : last + 1);
}

TEST(Handle, RequestedHandleValues) {
    ScopedType t(kTypeA, 100);
    const int wanted = (kTypeA << HANDLE_TYPE_SHIFT) | (77 << HANDLE_CHECK_SHIFT) | 40;
    EXPECT_EQ(CreateTypedHandle(kTypeA, 0, wanted), wanted);
    // The slot is taken: another slot, the requested check value.
    const int other = CreateTypedHandle(kTypeA, 0, wanted);
    EXPECT_NE(GetHandleIndex(other), 40);
    EXPECT_EQ(CheckOf(other), 77);
    // A requested slot at or beyond the maximum count is ignored.
    const int far = (kTypeA << HANDLE_TYPE_SHIFT) | (9 << HANDLE_CHECK_SHIFT) | 100;
    const int h = CreateTypedHandle(kTypeA, 0, far);
    EXPECT_LT(GetHandleIndex(h), 100);
    EXPECT_EQ(CheckOf(h), 9);
}

TEST(Handle, LimitIsLoggedWithTypeNameAndCount) {
    LogCapture log;
    ScopedType t(kTypeA, 3, nullptr, u"Widget");
    for (int i = 0; i < 3; ++i) EXPECT_GE(CreateTypedHandle(kTypeA, 0, -1), 0);
    EXPECT_EQ(CreateTypedHandle(kTypeA, 0, -1), -1);
    EXPECT_TRUE(log.Contains("Widgetハンドルの数が限界数( 3 )に達していて新たなハンドルを作成できません\r\n"))
        << log.Bytes();
    EXPECT_EQ(GetHandleCount(kTypeA), 3);
}

TEST(Handle, SlotsAreTakenAfterTheHighestAndIndexesFollowDeletion) {
    ScopedType t(kTypeA, 6);
    std::vector<int> h;
    for (int i = 0; i < 6; ++i) h.push_back(CreateTypedHandle(kTypeA, 0, -1));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(GetHandleIndex(h[i]), i);
    HANDLE_TYPE_RECORD &ty = g_HandleTypes[kTypeA];
    ASSERT_EQ(DeleteTypedHandle(h[4]), 0);
    ASSERT_EQ(DeleteTypedHandle(h[5]), 0);
    EXPECT_EQ(ty.highestIndex, 3); // lowered past the empty slot 4
    ASSERT_EQ(DeleteTypedHandle(h[0]), 0);
    EXPECT_EQ(ty.lowestIndex, 1);
    // A new handle takes the slot after the highest used one.
    EXPECT_EQ(GetHandleIndex(CreateTypedHandle(kTypeA, 0, -1)), 4);
    EXPECT_EQ(GetHandleIndex(CreateTypedHandle(kTypeA, 0, -1)), 5);
    // At the top: the first empty slot from 0 (lowest - 1 is never 0 this way, the scan finds it).
    EXPECT_EQ(GetHandleIndex(CreateTypedHandle(kTypeA, 0, -1)), 0);
    DeleteHandlesOfType(kTypeA, nullptr);
    EXPECT_EQ(ty.count, 0);
    EXPECT_EQ(ty.lowestIndex, 0);
    EXPECT_EQ(ty.highestIndex, 0);
    EXPECT_EQ(ty.listHead.next, &ty.listTail);
}

TEST(Handle, DeletedAndReplacedHandlesNeverValidate) {
    ScopedType t(kTypeA, 4);
    int h[4];
    for (int &x : h) x = CreateTypedHandle(kTypeA, 0, -1);
    int notify = 0;
    SetHandleDeleteNotify(h[1], &notify);
    ASSERT_EQ(ReleaseHandle(h[1]), 0);
    EXPECT_EQ(notify, -1);
    EXPECT_EQ(GetHandleRecord(h[1]), nullptr);
    EXPECT_EQ(ReleaseHandle(h[1]), -1);
    // Make the check counter hand out the deleted handle's check value next: the slot's new occupant
    // must still differ from it.
    g_HandleTypes[kTypeA].nextCheck = CheckOf(h[1]) - 1 < 0 ? 254 : CheckOf(h[1]) - 1;
    const int reuse = CreateTypedHandle(kTypeA, 0, -1);
    EXPECT_EQ(GetHandleIndex(reuse), 1);
    EXPECT_NE(reuse, h[1]);
    EXPECT_EQ(GetHandleRecord(h[1]), nullptr);
    EXPECT_NE(GetHandleRecord(reuse), nullptr);
    // Over many rounds of delete and create in one slot, the previous handle never validates.
    int prev = reuse;
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(ReleaseHandle(prev), 0);
        const int next = CreateTypedHandle(kTypeA, 0, -1);
        ASSERT_EQ(GetHandleIndex(next), 1);
        ASSERT_EQ(GetHandleRecord(prev), nullptr) << i;
        prev = next;
    }
}

TEST(Handle, KeptRecordsStayValidAndWholeTypeDeletionEnds) {
    ScopedType t(kTypeC, 100, KeepWhileReferenced);
    // A model base with three references: three deletions are kept, the fourth frees it.
    const int base = CreateTypedHandle(kTypeC, 0, -1);
    reinterpret_cast<TestRecord *>(GetHandleRecord(base))->refs = 3;
    reinterpret_cast<TestRecord *>(GetHandleRecord(base))->keepUntil = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DeleteTypedHandle(base), 0);
        EXPECT_NE(GetHandleRecord(base), nullptr);
    }
    EXPECT_EQ(DeleteTypedHandle(base), 0);
    EXPECT_EQ(GetHandleRecord(base), nullptr);

    // An original kept until its duplicates (in higher slots) are gone, a base with references, and
    // one record that is never let go.
    const int original = CreateTypedHandle(kTypeC, 0, -1);
    const int dup1 = CreateTypedHandle(kTypeC, 0, -1);
    const int dup2 = CreateTypedHandle(kTypeC, 0, -1);
    const int refd = CreateTypedHandle(kTypeC, 0, -1);
    const int stubborn = CreateTypedHandle(kTypeC, 0, -1);
    for (int h : {original, dup1, dup2, refd, stubborn}) reinterpret_cast<TestRecord *>(GetHandleRecord(h))->keepUntil = -1;
    reinterpret_cast<TestRecord *>(GetHandleRecord(original))->keepUntil = dup2;
    reinterpret_cast<TestRecord *>(GetHandleRecord(dup2))->keepUntil = dup1;
    reinterpret_cast<TestRecord *>(GetHandleRecord(refd))->refs = 50;
    reinterpret_cast<TestRecord *>(GetHandleRecord(stubborn))->forever = 1;
    LogCapture log;
    EXPECT_EQ(DeleteHandlesOfType(kTypeC, nullptr), 0);
    for (int h : {original, dup1, dup2, refd}) EXPECT_EQ(GetHandleRecord(h), nullptr);
    EXPECT_NE(GetHandleRecord(stubborn), nullptr);
    EXPECT_EQ(GetHandleCount(kTypeC), 1);
    EXPECT_TRUE(log.Contains("Testハンドルの削除を打ち切りました")) << log.Bytes();
}

TEST(Handle, FilterChoosesWhatGoes) {
    ScopedType t(kTypeA, 50);
    std::vector<int> h;
    for (int i = 0; i < 20; ++i) {
        h.push_back(CreateTypedHandle(kTypeA, 0, -1));
        reinterpret_cast<TestRecord *>(GetHandleRecord(h.back()))->payload[0] = i;
    }
    EXPECT_EQ(DeleteHandlesOfType(kTypeA, [](HANDLE_RECORD *r) {
                  return reinterpret_cast<TestRecord *>(r)->payload[0] % 2 == 0 ? 0 : 1;
              }),
              0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(GetHandleRecord(h[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(DeleteHandlesOfType(kTypeD, nullptr), -1);
    EXPECT_EQ(DeleteAllHandlesOfType(kTypeD), -1);
}

TEST(Handle, ResizeMovesTheRecordAndKeepsTheList) {
    ScopedType t(kTypeA, 50);
    std::vector<int> h;
    for (int i = 0; i < 5; ++i) {
        h.push_back(CreateTypedHandle(kTypeA, 0, -1));
        reinterpret_cast<TestRecord *>(GetHandleRecord(h.back()))->payload[3] = 100 + i;
    }
    HANDLE_RECORD *before = GetHandleRecord(h[2]);
    EXPECT_EQ(ResizeHandleRecord(h[2], sizeof(TestRecord)), 0);
    EXPECT_EQ(GetHandleRecord(h[2]), before);
    ASSERT_EQ(ResizeHandleRecord(h[2], 100000), 0);
    TestRecord *r = reinterpret_cast<TestRecord *>(GetHandleRecord(h[2]));
    EXPECT_EQ(r->payload[3], 102);
    std::memset(reinterpret_cast<char *>(r) + sizeof(TestRecord), 1, 100000 - sizeof(TestRecord));
    EXPECT_EQ(r->head.recordSize, static_cast<int>(sizeof(TestRecord))); // the stored size stays
    // The list runs from the newest to the oldest, through the moved node.
    std::vector<int> walked;
    for (HANDLE_LIST_NODE *n = g_HandleTypes[kTypeA].listHead.next; n != &g_HandleTypes[kTypeA].listTail; n = n->next) {
        walked.push_back(n->handle);
        EXPECT_EQ(GetHandleRecord(n->handle), n->record);
    }
    EXPECT_EQ(walked, (std::vector<int>{h[4], h[3], h[2], h[1], h[0]}));
}

TEST(Handle, PendingLoadCountCompletesOrDeletes) {
    ScopedType t(kTypeA, 50);
    static int completed;
    completed = 0;
    const int a = CreateTypedHandle(kTypeA, 1, -1);
    EXPECT_EQ(GetHandleASyncState(a), 1);
    HANDLE_RECORD *r = GetHandleRecord(a);
    EXPECT_EQ(r->asyncLoadCount, 1);
    r->loadCompletion = [](int h, int user) { completed = user + (GetHandleRecord(h) ? 1 : 0); };
    r->loadCompletionUserValue = 41;
    EXPECT_EQ(IncrementHandleASyncCount(a, -1), 0);
    EXPECT_EQ(DecrementHandleASyncCount(a), 0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(DecrementHandleASyncCount(a), 0);
    EXPECT_EQ(completed, 42);
    EXPECT_EQ(GetHandleASyncState(a), 0);
    EXPECT_EQ(AwaitHandleLoad(a), 0);

    const int b = CreateTypedHandle(kTypeA, 1, -1);
    GetHandleRecord(b)->deleteWhenLoaded = 1;
    EXPECT_EQ(DecrementHandleASyncCount(b), 0);
    EXPECT_EQ(GetHandleRecord(b), nullptr);
    EXPECT_EQ(AwaitHandleLoad(b), -1);
    EXPECT_EQ(IncrementHandleASyncCount(b, 0), -1);

    // A pending handle with no queued load: its deletion waits until another thread ends the load.
    // That load, on a loader thread, ends only once the main thread has answered its question
    // whether the deletion has begun, and the main thread serves such questions only while it
    // waits: a deletion that does not wait returns before the load has ended.
    const bool loaderStartedHere = StartASyncLoad(PlatCurrentThreadId()) == 0; // names this thread the main one
    CloseASyncLoadThreads();
    ASSERT_EQ(SetupASyncLoadThreads(2), 0);
    struct HeldEnd {
        int handle;
        std::atomic<bool> deleting;
        std::atomic<int> ended;
    };
    static HeldEnd held; // outlives the test's failures: the load still reads it
    held.handle = CreateTypedHandle(kTypeA, 1, -1);
    held.deleting = false;
    held.ended = 0;
    ASYNC_LOAD_RECORD *end = NewASyncLoadRecord(0);
    end->processFunction = [](ASYNC_LOAD_RECORD *) {
        auto deletionBegun = [] { return held.deleting.load() ? 1 : 0; };
        while (RunCallOnMainThread(deletionBegun) == 0) {
        }
        held.ended = 1;
        DecrementHandleASyncCount(held.handle);
    };
    ASSERT_EQ(QueueASyncLoadData(end), 0); // not the handle's: the handle notes no load
    held.deleting = true;
    EXPECT_EQ(DeleteTypedHandle(held.handle), 0);
    EXPECT_EQ(held.ended.load(), 1) << "the deletion did not wait for the load";
    EXPECT_EQ(GetHandleRecord(held.handle), nullptr);
    EXPECT_TRUE(zvwait::AwaitOutcome(
        [] {
            ServiceMainThreadRequests();
            return GetASyncLoadQueuedCount() == 0;
        },
        zvwait::kOutcomeCapMs, 1));
    CloseASyncLoadThreads();
    if (loaderStartedHere) EndASyncLoad();
}

// Look-ups on one thread while another creates, loads and deletes handles of the type, one at a
// time and so all in one slot: a look-up validates a handle by the slot table, never by reading a
// record the other thread may be freeing, and reads a pending load's state atomically
// (ThreadSanitizer checks both). A deleted handle's value names a live handle again once its slot
// has been given the whole cycle of check values after it, so a look-up of a deleted handle is
// judged only where fewer handles than that were created from it to the look-up's end: then it
// never validates. At the holds the worker keeps its handle live (with a load pending every other
// time) until the looking-up thread has confirmed it and the deleted ones before it; nothing else
// happens meanwhile, so those verdicts hold whatever the scheduling.
TEST(Handle, LookupsWhileAnotherThreadCreatesLoadsAndDeletes) {
    ScopedType t(kTypeA, 4);
    constexpr int kRounds = 20000;
    constexpr int kCheckCycle = 255; // the check values a slot takes before one comes again
    constexpr int kHoldEvery = 1000; // rounds i with i % kHoldEvery 0 (no load) and 1 (a load) are held
    constexpr int kHolds = 2 * (kRounds / kHoldEvery);
    constexpr int kLookBack = 4;
    struct Shared {
        std::atomic<int> handles[kRounds];
        std::atomic<int> created{0}, gone{0}, held{-1};
        std::atomic<bool> createFailed{false};
        PlatSemaphore confirmed{0};
    };
    static Shared shared;
    for (auto &h : shared.handles) h = -1;
    shared.created = shared.gone = 0;
    shared.held = -1;
    shared.createFailed = false;
    PlatThread *worker = PlatThreadCreate(
        [](void *) {
            for (int i = 0; i < kRounds; ++i) {
                const bool loads = i % 2 != 0;
                const int h = CreateTypedHandle(kTypeA, loads ? 1 : 0, -1);
                if (h < 0) {
                    shared.createFailed = true;
                    break;
                }
                shared.handles[i] = h;
                shared.created = i + 1;
                if (i % kHoldEvery < 2) {
                    shared.held = i;
                    shared.confirmed.Wait();
                }
                if (loads) DecrementHandleASyncCount(h);
                DeleteTypedHandle(h);
                shared.gone = i + 1;
            }
            shared.gone = kRounds;
        },
        nullptr);
    auto found = [](int h) { return GetHandleRecord(h) || GetHandleRecordForUse(h, kTypeA) || GetHandleASyncState(h) != -1; };
    int staleFound = 0, judged = 0, holds = 0, liveMissed = 0, heldStaleFound = 0;
    int nextHold = 0;
    while (shared.gone.load() < kRounds) {
        if (shared.held.load() == nextHold) {
            const int i = nextHold;
            const int h = shared.handles[i].load();
            const bool loads = i % 2 != 0;
            HANDLE_RECORD *r = GetHandleRecord(h);
            // A pending load that no queued load can finish: the record is not handed out for use.
            HANDLE_RECORD *forUse = GetHandleRecordForUse(h, kTypeA);
            if (!r || r->handle != h || GetHandleASyncState(h) != (loads ? 1 : 0) || forUse != (loads ? nullptr : r))
                ++liveMissed;
            for (int j = i - kLookBack > 0 ? i - kLookBack : 0; j < i; ++j)
                if (found(shared.handles[j].load())) ++heldStaleFound;
            ++holds;
            nextHold = i % kHoldEvery == 0 ? i + 1 : i - 1 + kHoldEvery;
            shared.confirmed.Post();
        }
        const int gone = shared.gone.load(), created = shared.created.load();
        // The newest handle may still live (or be loading): looked up, its record not read.
        if (created > 0) {
            const int newest = shared.handles[created - 1].load();
            GetHandleASyncState(newest);
            GetHandleRecord(newest);
            GetHandleRecordForUse(newest, kTypeA);
        }
        for (int j = gone - kLookBack > 0 ? gone - kLookBack : 0; j < gone; ++j) {
            const bool stale = found(shared.handles[j].load());
            // Handle j's value comes again with handle j + kCheckCycle, created only after the
            // worker counted j + kCheckCycle handles.
            if (shared.created.load() - j >= kCheckCycle) continue;
            ++judged;
            if (stale) ++staleFound;
        }
    }
    PlatThreadJoin(worker);
    EXPECT_FALSE(shared.createFailed.load());
    EXPECT_EQ(shared.created.load(), kRounds);
    EXPECT_EQ(holds, kHolds);
    EXPECT_EQ(liveMissed, 0);
    EXPECT_EQ(heldStaleFound, 0);
    EXPECT_EQ(staleFound, 0) << "of " << judged << " look-ups judged";
    EXPECT_EQ(GetHandleCount(kTypeA), 0);
}

TEST(HandleList, PointerListLinksAndUnlinks) {
    POINTER_LIST_NODE head, tail, a, b;
    InitPointerList(&head, &tail);
    LinkPointerListNode(&head, &a, &a);
    LinkPointerListNode(&head, &b, &b);
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &tail);
    EXPECT_EQ(tail.prev, &a);
    UnlinkPointerListNode(&b);
    EXPECT_EQ(head.next, &a);
    EXPECT_EQ(a.prev, &head);
    EXPECT_EQ(b.next, &a); // left as it was
}
