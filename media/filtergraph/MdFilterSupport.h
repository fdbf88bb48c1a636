// Small support types of the media filter graph: the pointer list with a cache of spare nodes, the
// critical section and the lock held for the length of a scope, the owner of an event, the
// multimedia timer start, the wait that keeps window messages flowing, and the integer square root.
// Every system call goes through g_FilterGraphWinApi.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdFilterGraphWinApi.h"

// ---- ObjectList ------------------------------------------------------------------------------

struct ObjectListNode {
    ObjectListNode *previous;
    ObjectListNode *next;
    void *object;
};

// A doubly linked list of pointers. Detached nodes are kept for reuse up to the spare-node limit.
// Not locked: its users hold their own lock.
class ObjectList {
public:
    explicit ObjectList(int32_t spareLimit);
    ~ObjectList();
    ObjectList(const ObjectList &) = delete;
    ObjectList &operator=(const ObjectList &) = delete;

    // Links `object` after the tail; the node, or null (nothing changed) when no node can be had.
    ObjectListNode *AppendObject(void *object);
    // Unlinks the node and returns its object (null for a null node).
    void *DetachNode(ObjectListNode *node);
    // The node holding `object`, or null.
    ObjectListNode *FindObject(const void *object) const;
    // Detaches every node.
    void DetachAll();

    ObjectListNode *Head() const { return head_; }
    ObjectListNode *Tail() const { return tail_; }
    int32_t Count() const { return count_; }
    int32_t SpareCount() const { return spareCount_; }

private:
    ObjectListNode *head_ = nullptr;
    ObjectListNode *tail_ = nullptr;
    int32_t count_ = 0;
    int32_t spareLimit_;
    int32_t spareCount_ = 0;
    ObjectListNode *spare_ = nullptr;
};

// ---- Locks -----------------------------------------------------------------------------------

// One Win32 critical section.
class MD_CCritSec {
public:
    MD_CCritSec() { g_FilterGraphWinApi.InitializeCriticalSection(&section_); }
    ~MD_CCritSec() { g_FilterGraphWinApi.DeleteCriticalSection(&section_); }
    MD_CCritSec(const MD_CCritSec &) = delete;
    MD_CCritSec &operator=(const MD_CCritSec &) = delete;
    void Enter() { g_FilterGraphWinApi.EnterCriticalSection(&section_); }
    void Leave() { g_FilterGraphWinApi.LeaveCriticalSection(&section_); }

private:
    MD_CRITICAL_SECTION section_;
};

// Holds a critical section from its construction to the end of its scope.
class ScopedLock {
public:
    explicit ScopedLock(MD_CCritSec *lock) : lock_(lock) { lock_->Enter(); }
    ~ScopedLock() { lock_->Leave(); }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

private:
    MD_CCritSec *lock_;
};

// ---- Events ----------------------------------------------------------------------------------

// An unnamed Win32 event, not signalled at first; the handle is null when creation failed.
class EventHandle {
public:
    explicit EventHandle(bool manualReset = false)
        : handle_(g_FilterGraphWinApi.CreateEventA(nullptr, manualReset ? 1 : 0, 0, nullptr)) {}
    ~EventHandle() {
        if (handle_) g_FilterGraphWinApi.CloseHandle(handle_);
    }
    EventHandle(const EventHandle &) = delete;
    EventHandle &operator=(const EventHandle &) = delete;

    void *Handle() const { return handle_; }
    int32_t Set() { return g_FilterGraphWinApi.SetEvent(handle_); }
    int32_t Reset() { return g_FilterGraphWinApi.ResetEvent(handle_); }
    uint32_t Wait(uint32_t timeoutMs = MD_INFINITE) {
        return g_FilterGraphWinApi.WaitForSingleObject(handle_, timeoutMs);
    }

private:
    void *handle_;
};

// ---- Timers and waits ------------------------------------------------------------------------

// timeSetEvent with the kill-synchronous flag added when the system has it (5.1 and later; asked
// once per process). Returns the timer id, 0 on failure.
uint32_t StartMediaTimer(uint32_t delayMs, uint32_t resolutionMs, MD_TIMECALLBACK callback, uintptr_t user,
                         uint32_t eventFlags);
// Tests: forget the remembered answer on the kill-synchronous flag.
void ResetMediaTimerVersionCheck();

// The name of the message posted to the thread after a message-pumping wait.
extern const char *const kUnblockMessageName;

// Waits for `object` (and `second` when not null) while dispatching the messages of `window` in the
// range [filter, filter] and letting sent messages through; the thread runs at the highest priority
// while it pumps. Returns the wait result: the index of the signalled object, MD_WAIT_TIMEOUT, or a
// failure value.
uint32_t WaitWithMessagePump(void *object, uint32_t timeoutMs, void *window, uint32_t filter, void *second);
// Tests: forget the registered "AMUnblock" message.
void ResetUnblockMessage();

// The integer square root used by the timing statistics (32768 from 2^30 up; 0 for 0 and below).
int32_t IntegerSquareRoot(int32_t value);
