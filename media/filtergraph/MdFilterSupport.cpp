/*
 * Keeps pointers in a doubly linked list with recycled nodes, starts multimedia timers, waits on
 * kernel objects while messages keep flowing, and takes integer square roots. A list node moves
 * between two chains: appending takes one from the spare chain before allocating, and detaching
 * returns it there until the limit is reached. The list owns its nodes, not the objects they point
 * to. The timer start and the wait each remember one system answer in process-wide atomics.
 */
#include "MdFilterSupport.h"

#include <atomic>

// ---- ObjectList ------------------------------------------------------------------------------

ObjectList::ObjectList(int32_t spareLimit) : spareLimit_(spareLimit) {}

ObjectList::~ObjectList() {
    for (ObjectListNode *node = head_; node;) {
        ObjectListNode *next = node->next;
        g_FilterGraphWinApi.FreeObjectMemory(node);
        node = next;
    }
    count_ = 0;
    head_ = tail_ = nullptr;
    for (ObjectListNode *node = spare_; node;) {
        ObjectListNode *next = node->next;
        g_FilterGraphWinApi.FreeObjectMemory(node);
        node = next;
    }
    spare_ = nullptr;
    spareCount_ = 0;
}

ObjectListNode *ObjectList::AppendObject(void *object) {
    ObjectListNode *node = spare_;
    if (node) {
        spare_ = node->next;
        --spareCount_;
    } else {
        node = static_cast<ObjectListNode *>(g_FilterGraphWinApi.AllocObjectMemory(sizeof *node));
        if (!node) return nullptr;
    }
    node->object = object;
    node->next = nullptr;
    node->previous = tail_;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    ++count_;
    return node;
}

// The node must be linked in this list, since its neighbours, head and tail are rewritten without
// a check. Afterwards it may be freed or waiting for reuse, so a caller walking the list must read
// its next pointer first.
void *ObjectList::DetachNode(ObjectListNode *node) {
    if (!node) return nullptr;
    if (node->previous)
        node->previous->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail_ = node->previous;
    void *object = node->object;
    if (spareCount_ < spareLimit_) {
        node->previous = nullptr;
        node->object = nullptr;
        node->next = spare_;
        spare_ = node;
        ++spareCount_;
    } else {
        g_FilterGraphWinApi.FreeObjectMemory(node);
    }
    --count_;
    return object;
}

// Searches from the head, so among nodes holding the same pointer the earliest appended wins.
ObjectListNode *ObjectList::FindObject(const void *object) const {
    for (ObjectListNode *node = head_; node; node = node->next)
        if (node->object == object) return node;
    return nullptr;
}

void ObjectList::DetachAll() {
    while (head_) DetachNode(head_);
}

// ---- Timers ----------------------------------------------------------------------------------

namespace {

// -1 not asked yet, 0 no, 1 yes. Written without a lock: a race only asks again.
std::atomic<int> g_killSynchronous{-1};

std::atomic<uint32_t> g_unblockMessage{0};
std::atomic<bool> g_unblockRegistered{false};

// PeekMessage's window value that selects the thread's own messages (posted with no window).
void *const kThreadMessagesOnly = reinterpret_cast<void *>(intptr_t(-1));

} // namespace

uint32_t StartMediaTimer(uint32_t delayMs, uint32_t resolutionMs, MD_TIMECALLBACK callback, uintptr_t user,
                         uint32_t eventFlags) {
    int available = g_killSynchronous.load(std::memory_order_relaxed);
    if (available < 0) {
        MD_OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // Stays 0 when the version call fails, and that answer is remembered too. Version 5.0
        // gives 0; 5.1 and 6.0 give 1.
        available = 0;
        if (g_FilterGraphWinApi.GetVersionExW(&info))
            available = info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion != 0);
        g_killSynchronous.store(available, std::memory_order_relaxed);
    }
    return g_FilterGraphWinApi.timeSetEvent(delayMs, resolutionMs, callback, user,
                                            available ? eventFlags | MD_TIME_KILL_SYNCHRONOUS : eventFlags);
}

void ResetMediaTimerVersionCheck() { g_killSynchronous.store(-1); }

// ---- WaitWithMessagePump ---------------------------------------------------------------------

const char *const kUnblockMessageName = "AMUnblock";

void ResetUnblockMessage() {
    g_unblockRegistered.store(false);
    g_unblockMessage.store(0);
}

uint32_t WaitWithMessagePump(void *object, uint32_t timeoutMs, void *window, uint32_t filter, void *second) {
    const FILTER_GRAPH_WIN_API &api = g_FilterGraphWinApi;
    void *handles[2] = {object, second};
    const uint32_t count = second ? 2 : 1;
    const bool timed = timeoutMs != MD_INFINITE && timeoutMs != 0;
    uint32_t lastTick = timed ? api.GetTickCount() : 0;

    // An object that is already signalled returns here, before any message is pumped or the
    // priority touched.
    uint32_t result = api.WaitForMultipleObjects(count, handles, 0, 0);
    if (result < count) return result;

    const uint32_t wakeMask = MD_QS_SENDMESSAGE | (window ? MD_QS_POSTMESSAGE : 0);
    uint32_t remaining = timeoutMs;
    bool raised = false;
    int32_t savedPriority = 0;
    void *thread = nullptr;
    for (;;) {
        // With 25 ms left and nothing arriving, the slices are about 10, 10 and 5 ms; only the
        // last equals the remaining time, so its timeout ends the loop. An infinite wait never
        // shrinks and so cannot time out.
        const uint32_t slice = remaining < 10 ? remaining : 10;
        result = api.MsgWaitForMultipleObjects(count, handles, 0, slice, wakeMask);
        if (!(result == count || (result == MD_WAIT_TIMEOUT && slice < remaining))) break;
        MD_MSG message;
        if (window)
            while (api.PeekMessageW(&message, window, filter, filter, MD_PM_REMOVE)) api.DispatchMessageW(&message);
        // Peeking delivers messages sent by other threads and marks posted ones as seen, so those
        // left in the queue do not wake the next slice at once.
        api.PeekMessageW(&message, nullptr, 0, 0, MD_PM_NOREMOVE);
        if (timed) {
            const uint32_t now = api.GetTickCount();
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFA to 4 is
            // 10 ms.
            const uint32_t elapsed = now - lastTick;
            lastTick = now;
            remaining = elapsed > remaining ? 0 : remaining - elapsed;
        }
        // Done once only; a second pass would save the raised priority as the one to restore.
        if (!raised) {
            raised = true;
            thread = api.GetCurrentThread();
            savedPriority = api.GetThreadPriority(thread);
            if (savedPriority < MD_THREAD_PRIORITY_HIGHEST) api.SetThreadPriority(thread, MD_THREAD_PRIORITY_HIGHEST);
        }
        result = api.WaitForMultipleObjects(count, handles, 0, 0);
        if (result < count) break;
    }

    if (raised) {
        api.SetThreadPriority(thread, savedPriority);
        // The peeks left posted messages marked as seen, so a later message wait might sleep
        // despite them. Posting a fresh message wakes it; older copies are removed first so they
        // do not pile up.
        if ((api.GetQueueStatus(MD_QS_POSTMESSAGE) >> 16) & MD_QS_POSTMESSAGE) {
            if (!g_unblockRegistered.load()) {
                g_unblockMessage.store(api.RegisterWindowMessageA(kUnblockMessageName));
                g_unblockRegistered.store(true);
            }
            const uint32_t unblock = g_unblockMessage.load();
            // Message 0 (registration failed) would make the range mean every message: nothing to remove.
            MD_MSG message;
            if (unblock)
                while (api.PeekMessageW(&message, kThreadMessagesOnly, unblock, unblock, MD_PM_REMOVE)) {
                }
            api.PostThreadMessageA(api.GetCurrentThreadId(), unblock, 0, 0);
        }
    }
    return result;
}

// ---- IntegerSquareRoot -----------------------------------------------------------------------

int32_t IntegerSquareRoot(int32_t value) {
    if (value >= 0x40000000) return 0x8000;
    if (value <= 0) return 0;
    int32_t c = 1;
    // Doubling stops at the first power of two whose square reaches the value, at most 32768, so
    // the sums below fit in 31 bits. For 100, c is 16 and the steps give 11, 10, 10. The result is
    // not always rounded down: 8 gives 3, 2, 3.
    if (value != 1) {
        c = 2;
        while (c * c < value) c *= 2;
    }
    int32_t r = (value + c * c) / (2 * c);
    r = (value + r * r) / (2 * r);
    r = (value + r * r) / (2 * r);
    return r;
}
