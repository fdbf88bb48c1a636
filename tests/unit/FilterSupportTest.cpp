// The filter graph's support types: the object list and its spare nodes, locks left on every path,
// events, the media timer's flags, the message-pumping wait (its calls scripted through the
// function table) and the integer square root.
#include "MdFilterSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// Counts the ordinary-heap blocks that go through the table and can make allocations fail.
class ObjectMemory {
public:
    // The hooks go into a table of plain function pointers, so they capture nothing and reach
    // their counters through the static State() and Saved(). Counts are cleared here, which lets
    // each test start from zero. The member saved_ is built before this body runs, so it already
    // holds the earlier table when the hooks replace the entries.
    ObjectMemory() {
        State() = {};
        g_FilterGraphWinApi.AllocObjectMemory = [](size_t bytes) -> void * {
            // A refused request returns before the counter moves, so allocations counts just the
            // requests passed on to the saved allocator.
            if (State().fail) return nullptr;
            ++State().allocations;
            return Saved()->AllocObjectMemory(bytes);
        };
        g_FilterGraphWinApi.FreeObjectMemory = [](void *block) {
            // Null is passed on but not counted; otherwise frees could not be compared with
            // allocations at the end of a test.
            if (block) ++State().frees;
            Saved()->FreeObjectMemory(block);
        };
        // This points into saved_, so the two hooks must not run once this object is gone.
        Saved() = &saved_.Saved();
    }
    struct Counts {
        int allocations = 0, frees = 0;
        bool fail = false;
    };
    static Counts &State() {
        static Counts counts;
        return counts;
    }

private:
    static const FILTER_GRAPH_WIN_API *&Saved() {
        static const FILTER_GRAPH_WIN_API *saved = nullptr;
        return saved;
    }
    FilterGraphWinApiOverride saved_;
};

// Walks forward through the next links, so it checks the order of the chain independently of
// Count() and the previous links.
std::vector<void *> Objects(const ObjectList &list) {
    std::vector<void *> objects;
    for (ObjectListNode *node = list.Head(); node; node = node->next) objects.push_back(node->object);
    return objects;
}

} // namespace

TEST(FilterSupport, ObjectListKeepsTenSpareNodesOfTwelveDetached) {
    ObjectMemory memory;
    int items[12];
    {
        // The list has its own scope so that its destructor has run before the last comparison of
        // frees with allocations. The 10 is the number of spare nodes it may keep.
        ObjectList list(10);
        std::vector<ObjectListNode *> nodes;
        for (int &item : items) nodes.push_back(list.AppendObject(&item));
        EXPECT_EQ(ObjectMemory::State().allocations, 12);
        // Detaching hands back the stored object, not the node. Of the twelve nodes ten become
        // spares and the other two are freed, which gives the 2 frees expected below.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(list.DetachNode(nodes[i]), &items[i]);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.SpareCount(), 10);
        EXPECT_EQ(ObjectMemory::State().frees, 2);
        for (int i = 0; i < 10; ++i) ASSERT_NE(list.AppendObject(&items[i]), nullptr);
        EXPECT_EQ(ObjectMemory::State().allocations, 12); // the next ten took spare nodes
        EXPECT_EQ(list.SpareCount(), 0);
        // With the spares used up, the eleventh append has to allocate: 12 + 1 = 13.
        list.AppendObject(&items[10]);
        EXPECT_EQ(ObjectMemory::State().allocations, 13);
        // Leaves one spare node beside ten linked ones, so the destructor has both kinds to free:
        // 2 + 10 + 1 = 13, equal to the allocations.
        list.DetachNode(list.Head());
    }
    // The end frees the list's nodes and the spare ones.
    EXPECT_EQ(ObjectMemory::State().frees, ObjectMemory::State().allocations);
}

TEST(FilterSupport, ObjectListLinksStayWholeAsNodesLeave) {
    int a, b, c;
    const struct {
        const char *what;
        int detach; // index of the node detached from [a, b, c]
        std::vector<void *> left;
    } cases[] = {{"head", 0, {&b, &c}}, {"middle", 1, {&a, &c}}, {"tail", 2, {&a, &b}}};
    // A new list per case keeps spare nodes and links of one case out of the next.
    for (const auto &k : cases) {
        ObjectList list(10);
        ObjectListNode *nodes[3] = {list.AppendObject(&a), list.AppendObject(&b), list.AppendObject(&c)};
        list.DetachNode(nodes[k.detach]);
        EXPECT_EQ(Objects(list), k.left) << k.what;
        EXPECT_EQ(list.Count(), 2) << k.what;
        EXPECT_EQ(list.Head()->previous, nullptr) << k.what;
        EXPECT_EQ(list.Tail()->next, nullptr) << k.what;
        // With two nodes left, these two checks and the two null ends above cover all four links,
        // so a neighbour still pointing at the detached node would show up.
        EXPECT_EQ(list.Head()->next, list.Tail()) << k.what;
        EXPECT_EQ(list.Tail()->previous, list.Head()) << k.what;
    }
    ObjectList list(10);
    // Here one node is both head and tail, so detaching it has to clear both ends.
    list.DetachNode(list.AppendObject(&a)); // the only node
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    // Null is accepted and gives null back, so a caller may pass the result of a failed append or
    // search.
    EXPECT_EQ(list.DetachNode(nullptr), nullptr);
}

TEST(FilterSupport, ObjectListFailedAppendChangesNothing) {
    ObjectMemory memory;
    int a, b;
    ObjectList list(10);
    list.AppendObject(&a);
    // No node has been detached yet, so there is no spare to reuse and the next append must
    // allocate. With a spare at hand the append would not reach the failing allocator.
    ObjectMemory::State().fail = true;
    EXPECT_EQ(list.AppendObject(&b), nullptr);
    EXPECT_EQ(Objects(list), std::vector<void *>{&a});
    EXPECT_EQ(list.Count(), 1);
    ObjectMemory::State().fail = false;
    EXPECT_EQ(list.FindObject(&b), nullptr);
    EXPECT_EQ(list.FindObject(&a), list.Head());
}

TEST(FilterSupport, ScopedLockLeavesOnEveryPath) {
    FilterGraphWinApiOverride scope;
    // The hooks cannot capture locals, so the depth and the saved table are static.
    static int depth = 0;
    static const FILTER_GRAPH_WIN_API *saved = &scope.Saved();
    g_FilterGraphWinApi.EnterCriticalSection = [](MD_CRITICAL_SECTION *s) {
        ++depth;
        saved->EnterCriticalSection(s);
    };
    g_FilterGraphWinApi.LeaveCriticalSection = [](MD_CRITICAL_SECTION *s) {
        --depth;
        saved->LeaveCriticalSection(s);
    };
    MD_CCritSec lock;
    // Path 0 returns early, path 1 throws and path 2 runs to the end. Each leaves with two holds
    // on the lock, so depth returns to 0 just when both destructors have run.
    auto guarded = [&](int path) -> int {
        ScopedLock hold(&lock);
        ScopedLock again(&lock); // recursive
        if (path == 0) return 0;
        if (path == 1) throw 1;
        return 2;
    };
    EXPECT_EQ(guarded(0), 0);
    EXPECT_EQ(depth, 0);
    EXPECT_THROW(guarded(1), int);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(guarded(2), 2);
    EXPECT_EQ(depth, 0);
}

TEST(FilterSupport, EventHandleOwnsItsEvent) {
    // The default is an auto-reset event: one successful wait consumes the signal, so the second
    // Wait(0) times out. Passing true gives a manual-reset event, which stays signalled through
    // repeated waits until Reset().
    EventHandle automatic;
    EventHandle manual(true);
    ASSERT_NE(automatic.Handle(), nullptr);
    EXPECT_EQ(automatic.Wait(0), MD_WAIT_TIMEOUT);
    automatic.Set();
    EXPECT_EQ(automatic.Wait(0), MD_WAIT_OBJECT_0);
    EXPECT_EQ(automatic.Wait(0), MD_WAIT_TIMEOUT);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), MD_WAIT_OBJECT_0);
    EXPECT_EQ(manual.Wait(0), MD_WAIT_OBJECT_0);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), MD_WAIT_TIMEOUT);
}

TEST(FilterSupport, MediaTimerAddsKillSynchronousFromVersion51On) {
    const struct {
        uint32_t major, minor;
        bool versionKnown;
        // Flags expected at timeSetEvent when the caller passes 0x1. From 5.1 on the bit 0x100 is
        // added, giving 0x101. The last case reports 10.0 but the version call fails, so the
        // numbers are ignored and 0x1 stays alone.
        uint32_t flags;
    } cases[] = {
        {4, 10, true, 0x1},   {5, 0, true, 0x1},  {5, 1, true, 0x101}, {5, 2, true, 0x101},
        {6, 0, true, 0x101},  {10, 0, true, 0x101}, {10, 0, false, 0x1},
    };
    for (const auto &c : cases) {
        FilterGraphWinApiOverride scope;
        static uint32_t major, minor, flags, calls;
        static bool known;
        // The statics are set anew for each case, because their initialisation happens once and
        // the hooks read them.
        major = c.major, minor = c.minor, known = c.versionKnown, calls = 0;
        g_FilterGraphWinApi.GetVersionExW = [](MD_OSVERSIONINFOW *info) -> int32_t {
            ++calls;
            info->dwMajorVersion = major;
            info->dwMinorVersion = minor;
            return known ? 1 : 0;
        };
        g_FilterGraphWinApi.timeSetEvent = [](uint32_t delay, uint32_t, MD_TIMECALLBACK, uintptr_t user,
                                              uint32_t f) -> uint32_t {
            flags = f;
            // Returns a value made of the delay and the user value, so the 37 expected below (30 +
            // 7) shows that both arrive unchanged and that the timer id is handed back.
            return delay + static_cast<uint32_t>(user);
        };
        // The version answer is cached across calls, so it must be dropped before each case or the
        // first case would decide all the others.
        ResetMediaTimerVersionCheck();
        EXPECT_EQ(StartMediaTimer(30, 1, nullptr, 7, 0x1), 37u);
        EXPECT_EQ(flags, c.flags) << c.major << "." << c.minor;
        StartMediaTimer(30, 1, nullptr, 7, 0x1);
        EXPECT_EQ(flags, c.flags) << c.major << "." << c.minor;
        // Two timers were started but the version was read once. This holds for the failing call
        // too: a failure is remembered like an answer.
        EXPECT_EQ(calls, 1u); // asked once
    }
    // Drops the scripted version so that later timers in this process ask the real system.
    ResetMediaTimerVersionCheck();
}

// ---- WaitWithMessagePump ---------------------------------------------------------------------

namespace {

// The wait's calls, scripted: each list gives the answers in turn (the last one repeats).
struct PumpScript {
    std::deque<uint32_t> waits;         // WaitForMultipleObjects
    std::deque<uint32_t> messageWaits;  // MsgWaitForMultipleObjects
    std::deque<uint32_t> ticks;         // GetTickCount
    // Counted down by each peek for the window, including the one that finds nothing: 2 messages
    // mean three peeks.
    int windowMessages = 0;             // messages for the window, removed one per peek
    int queuedUnblocks = 0;             // "AMUnblock" messages already queued for the thread
    int32_t priority = 0;
    uint32_t queueStatus = 0;
    // In decimal 49443, the number seen in the logs. Zero stands for a failed registration.
    uint32_t registered = 0xC123;
    // The calls in order, as text. Tick reads, thread id reads and queue status reads are not
    // logged, so the expected lists do not depend on them.
    std::vector<std::string> log;
};
// The script behind the hooks, which cannot capture it. It is set by ScriptedPump and must outlive
// the calls made through the table.
PumpScript *g_script = nullptr;

PumpScript Script(std::deque<uint32_t> waits, std::deque<uint32_t> messageWaits, std::deque<uint32_t> ticks,
                  int windowMessages = 0, int32_t priority = 0) {
    PumpScript script;
    script.waits = std::move(waits);
    script.messageWaits = std::move(messageWaits);
    script.ticks = std::move(ticks);
    script.windowMessages = windowMessages;
    script.priority = priority;
    return script;
}

// The last answer stays in the queue: {T, 0} gives T once and then 0 for good. The queue must not
// be empty, since front() would then be undefined.
template <class T> T Take(std::deque<T> &answers) {
    const T value = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return value;
}

class ScriptedPump {
public:
    explicit ScriptedPump(PumpScript &script) {
        g_script = &script;
        // The registered message id is cached between waits, so it is cleared here to make each
        // script see its own registration.
        ResetUnblockMessage();
        FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
        api.WaitForMultipleObjects = [](uint32_t count, void *const *, int32_t, uint32_t ms) {
            g_script->log.push_back("wait " + std::to_string(count) + " " + std::to_string(ms));
            return Take(g_script->waits);
        };
        api.MsgWaitForMultipleObjects = [](uint32_t count, void *const *, int32_t, uint32_t ms, uint32_t mask) {
            g_script->log.push_back("msgwait " + std::to_string(count) + " " + std::to_string(ms) + " mask " +
                                    std::to_string(mask));
            return Take(g_script->messageWaits);
        };
        api.GetTickCount = [] { return Take(g_script->ticks); };
        api.PeekMessageW = [](MD_MSG *, void *window, uint32_t first, uint32_t last, uint32_t remove) -> int32_t {
            // Tested first, because this peek removes nothing and is told apart by its flag rather
            // than by its window. It reports an empty queue.
            if (remove == MD_PM_NOREMOVE) {
                g_script->log.push_back("peek any");
                return 0;
            }
            // A window of -1 makes PeekMessage look at messages posted to the thread itself, not
            // to a window; the wait uses it to take out old unblock messages.
            if (window == reinterpret_cast<void *>(intptr_t(-1))) {
                g_script->log.push_back("remove unblock " + std::to_string(first) + "-" + std::to_string(last));
                return g_script->queuedUnblocks-- > 0;
            }
            g_script->log.push_back("peek window " + std::to_string(first) + "-" + std::to_string(last));
            return g_script->windowMessages-- > 0;
        };
        api.DispatchMessageW = [](const MD_MSG *) -> intptr_t {
            g_script->log.push_back("dispatch");
            return 0;
        };
        // -2 is the pseudo handle Windows returns for the current thread. The priority hooks
        // ignore it.
        api.GetCurrentThread = []() -> void * { return reinterpret_cast<void *>(intptr_t(-2)); };
        api.GetThreadPriority = [](void *) {
            g_script->log.push_back("get priority");
            return g_script->priority;
        };
        api.SetThreadPriority = [](void *, int32_t p) -> int32_t {
            g_script->log.push_back("set priority " + std::to_string(p));
            return 1;
        };
        api.GetQueueStatus = [](uint32_t) { return g_script->queueStatus; };
        api.RegisterWindowMessageA = [](const char *name) {
            g_script->log.push_back(std::string("register ") + name);
            return g_script->registered;
        };
        api.GetCurrentThreadId = [] { return 77u; };
        api.PostThreadMessageA = [](uint32_t thread, uint32_t message, uintptr_t, intptr_t) -> int32_t {
            g_script->log.push_back("post " + std::to_string(thread) + " " + std::to_string(message));
            return 1;
        };
    }
    // Forgets the scripted id, so that a later wait does not post a number that was never
    // registered with the system.
    ~ScriptedPump() { ResetUnblockMessage(); }

private:
    FilterGraphWinApiOverride saved_;
};

// Just their addresses are used, as distinct non-null handles; the scripted calls never look at
// them.
int g_objectA, g_objectB, g_window;

} // namespace

TEST(FilterSupport, MessagePumpWaitsAndPumpsAsScripted) {
    const uint32_t T = MD_WAIT_TIMEOUT;
    const struct {
        const char *what;
        // A finite wait is cut into slices of at most 10 ms. With 25 ms and ticks from 1000, the
        // read at 1012 leaves 13, so the slice is 10 again; at 1024 it leaves 1, so the slice is
        // 1. A time-out of a shortened slice loops, while one covering all the remaining time is
        // the result.
        uint32_t timeout;
        // A window adds posted messages to the wake mask: 64 for sent messages becomes 64 + 8 =
        // 72. It also turns on the loop that removes and dispatches the window's message.
        bool window, second;
        PumpScript script;
        // The message wait answers "messages" with the number of handles. So 1 means messages when
        // one object is waited for, but the second object when there are two.
        uint32_t result;
        // The order matters here: the priority is raised after the first message pass, once per
        // wait, and put back on the way out. A thread already at 15 is not lowered to 2, and a
        // wait that ends before a message pass leaves the priority alone.
        std::vector<std::string> log;
    } cases[] = {
        {"already signalled: no pumping, no priority",
         MD_INFINITE, true, false, Script({0}, {T}, {0}), 0, {"wait 1 0"}},
        {"timeout 0: one message wait, then the time-out",
         0, true, false, Script({T}, {T}, {0}), T, {"wait 1 0", "msgwait 1 0 mask 72"}},
        {"messages, then the object",
         MD_INFINITE, true, false, Script({T, 0}, {1}, {0}, 2), 0,
         {"wait 1 0", "msgwait 1 10 mask 72", "peek window 513-513", "dispatch", "peek window 513-513", "dispatch",
          "peek window 513-513", "peek any", "get priority", "set priority 2", "wait 1 0", "set priority 0"}},
        {"no window: sent messages only",
         MD_INFINITE, false, false, Script({T, 0}, {1}, {0}), 0,
         {"wait 1 0", "msgwait 1 10 mask 64", "peek any", "get priority", "set priority 2", "wait 1 0",
          "set priority 0"}},
        {"the second object",
         MD_INFINITE, false, true, Script({T}, {1}, {0}), 1, {"wait 2 0", "msgwait 2 10 mask 64"}},
        {"slices of 10 ms to the end of a 25 ms wait",
         25, false, false, Script({T}, {T}, {1000, 1012, 1024, 1030}), T,
         {"wait 1 0", "msgwait 1 10 mask 64", "peek any", "get priority", "set priority 2", "wait 1 0",
          "msgwait 1 10 mask 64", "peek any", "wait 1 0", "msgwait 1 1 mask 64", "set priority 0"}},
        {"already at the highest priority",
         MD_INFINITE, false, false, Script({T, 0}, {T}, {0}, 0, 15), 0,
         {"wait 1 0", "msgwait 1 10 mask 64", "peek any", "get priority", "wait 1 0", "set priority 15"}},
        {"a failed wait ends it",
         MD_INFINITE, false, false, Script({T}, {MD_WAIT_FAILED}, {0}), MD_WAIT_FAILED,
         {"wait 1 0", "msgwait 1 10 mask 64"}},
    };
    for (const auto &c : cases) {
        // The run uses up the answers and fills the log, so it works on a copy of the constant
        // case.
        PumpScript script = c.script;
        ScriptedPump pump(script);
        EXPECT_EQ(WaitWithMessagePump(&g_objectA, c.timeout, c.window ? &g_window : nullptr, 513,
                                      c.second ? &g_objectB : nullptr),
                  c.result)
            << c.what;
        EXPECT_EQ(script.log, c.log) << c.what;
    }
}

TEST(FilterSupport, MessagePumpPostedMessagesGetOneUnblockMessage) {
    const uint32_t T = MD_WAIT_TIMEOUT;
    // GetQueueStatus reports the message kinds now in the queue in its high word, hence the shift.
    // The low word holds those added since the last call.
    const uint32_t posted = MD_QS_POSTMESSAGE << 16;
    PumpScript script = Script({T, 0}, {1}, {0});
    script.queueStatus = posted;
    // Two old messages take three removals, the third finding none. One new message is then
    // posted, so repeated waits do not pile them up.
    script.queuedUnblocks = 2;
    {
        ScriptedPump pump(script);
        EXPECT_EQ(WaitWithMessagePump(&g_objectA, MD_INFINITE, nullptr, 0, nullptr), 0u);
        const std::vector<std::string> tail(script.log.end() - 5, script.log.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"register AMUnblock", "remove unblock 49443-49443",
                                                  "remove unblock 49443-49443", "remove unblock 49443-49443",
                                                  "post 77 49443"}));
        // Registered once per process.
        script.log.clear();
        // The first wait left just the 0 in the list, which would end this wait at its first poll,
        // before a message pass.
        script.waits = {T, 0};
        WaitWithMessagePump(&g_objectA, MD_INFINITE, nullptr, 0, nullptr);
        EXPECT_EQ(script.log.back(), "post 77 49443");
        EXPECT_EQ(std::count(script.log.begin(), script.log.end(), "register AMUnblock"), 0);
    }
    // A failed registration posts message 0 and removes nothing (0-0 would mean every message).
    PumpScript failed = Script({T, 0}, {1}, {0});
    failed.queueStatus = posted;
    failed.registered = 0;
    // The earlier pump has ended with its block, and this one clears the cached id, so
    // registration is tried again and fails.
    ScriptedPump pump(failed);
    WaitWithMessagePump(&g_objectA, MD_INFINITE, nullptr, 0, nullptr);
    const std::vector<std::string> tail(failed.log.end() - 2, failed.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"register AMUnblock", "post 77 0"}));
}

TEST(FilterSupport, MessagePumpRealEventsEndTheWait) {
    EventHandle event;
    EXPECT_EQ(WaitWithMessagePump(event.Handle(), 0, nullptr, 0, nullptr), MD_WAIT_TIMEOUT);
    // Runs through several 10 ms slices on the real system calls, where the wait above ends after
    // one poll.
    EXPECT_EQ(WaitWithMessagePump(event.Handle(), 30, nullptr, 0, nullptr), MD_WAIT_TIMEOUT);
    event.Set();
    // The event is set beforehand, so the infinite wait returns at its first poll and cannot hang
    // the test.
    EXPECT_EQ(WaitWithMessagePump(event.Handle(), MD_INFINITE, nullptr, 0, nullptr), 0u);
}

TEST(FilterSupport, IntegerSquareRootTakesThreeNewtonStepsFromAPowerOfTwo) {
    // Three fixed steps: close to the root, not always its floor (8 stays at 3).
    const struct {
        // For 8 the steps alternate in whole numbers: from 3 comes (3 + 8/3) / 2 = 2, from 2 comes
        // (2 + 8/2) / 2 = 3, so the fixed step count decides the answer. Negative values give 0
        // rather than an error. 0x40000000 is 32768 squared, and one less gives 32767.
        int32_t value, root;
    } cases[] = {{0, 0},       {1, 1},          {2, 1},           {3, 1},        {4, 2},
                 {8, 3},       {9, 3},          {15, 3},          {16, 4},       {1000, 31},
                 {1000000, 1000}, {0x3FFFFFFF, 32767}, {0x40000000, 32768}, {INT32_MAX, 32768},
                 {-1, 0},      {-4, 0},         {INT32_MIN, 0}};
    for (const auto &c : cases) EXPECT_EQ(IntegerSquareRoot(c.value), c.root) << c.value;
}
