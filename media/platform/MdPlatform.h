// The small interface through which the media layer's portable code reaches the operating system:
// pages of memory, locks, events, threads and clocks. Windows/MdPlatformWin.cpp implements it over
// Win32, Posix/MdPlatformPosix.cpp over POSIX for the native build. Portable files include this
// header, never windows.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Pages of memory -------------------------------------------------------------------------

// Reserves and commits `bytes` of zeroed, read-write memory (rounded up to whole pages).
// Returns nullptr on failure.
void *PlatAllocPages(size_t bytes);
// Returns pages obtained from PlatAllocPages; `bytes` is the size that was asked for.
void PlatFreePages(void *address, size_t bytes);
size_t PlatPageSize();

// ---- Locks -----------------------------------------------------------------------------------

// A recursive mutex (the same thread may lock it again).
class PlatMutex {
public:
    PlatMutex();
    ~PlatMutex();
    PlatMutex(const PlatMutex &) = delete;
    PlatMutex &operator=(const PlatMutex &) = delete;
    void Lock();
    bool TryLock();
    void Unlock();

private:
    alignas(16) unsigned char storage_[64];
};

class PlatMutexGuard {
public:
    explicit PlatMutexGuard(PlatMutex &m) : m_(m) { m_.Lock(); }
    ~PlatMutexGuard() { m_.Unlock(); }
    PlatMutexGuard(const PlatMutexGuard &) = delete;
    PlatMutexGuard &operator=(const PlatMutexGuard &) = delete;

private:
    PlatMutex &m_;
};

// A counting semaphore. A Post made before the matching Wait is never lost.
class PlatSemaphore {
public:
    explicit PlatSemaphore(unsigned initial = 0);
    ~PlatSemaphore();
    PlatSemaphore(const PlatSemaphore &) = delete;
    PlatSemaphore &operator=(const PlatSemaphore &) = delete;
    void Post(unsigned count = 1);
    // Waits up to `timeoutMs` milliseconds (negative: forever). Returns true when a count was taken.
    bool Wait(int timeoutMs = -1);

private:
    alignas(16) unsigned char storage_[128];
};

// ---- Threads ---------------------------------------------------------------------------------

struct PlatThread;
typedef void (*PlatThreadProc)(void *arg);

// Starts a thread running proc(arg). Returns nullptr on failure.
PlatThread *PlatThreadCreate(PlatThreadProc proc, void *arg, size_t stackBytes = 0);
// Waits for the thread to end and frees its record.
void PlatThreadJoin(PlatThread *thread);
// Lets the thread run on without anyone waiting for it; frees the record (the thread keeps running).
void PlatThreadDetach(PlatThread *thread);
// Raises the thread's priority to the highest the platform grants (the sound thread's).
void PlatThreadSetTimeCritical(PlatThread *thread);
// Thread priority kinds: 0 lowest, 1 below normal, 2 normal, 3 highest. Other kinds do nothing.
void PlatThreadSetPriority(PlatThread *thread, int kind);
uint32_t PlatCurrentThreadId();
unsigned PlatProcessorCount();
void PlatSleep(unsigned milliseconds);
void PlatYield();

// ---- Current folder --------------------------------------------------------------------------

// Sets the process's current folder (UTF-16LE path). Returns false on failure.
bool PlatSetCurrentDirectory(const char16_t *path);
// Writes the current folder (UTF-16LE, terminated) into `buffer` of `units` code units.
// Returns the length in units, or 0 on failure or when it does not fit.
size_t PlatGetCurrentDirectory(char16_t *buffer, size_t units);

// ---- Clocks ----------------------------------------------------------------------------------

// The high-resolution counter and its ticks per second.
uint64_t PlatPerformanceCounter();
uint64_t PlatPerformanceFrequency();
// Milliseconds since some fixed point (wraps after 49.7 days).
uint32_t PlatTickCount();
