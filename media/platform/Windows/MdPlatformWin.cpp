// The Win32 half of the platform interface.
#include "MdPlatform.h"
#include "MdFineWait.h"

#include <windows.h>

#include <new>

// Implements memory pages, locks, threads, sleeping, the current folder and clocks directly on
// Win32 calls. Mutexes and semaphores build their Win32 object inside the storage_ bytes of the
// object itself, so these assertions guard the casts that follow. A thread is a heap record around
// its handle: PlatThreadCreate makes it, and exactly one of PlatThreadJoin or PlatThreadDetach
// must end it, since both close the handle and delete the record.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "PlatMutex storage too small");
static_assert(sizeof(HANDLE) <= 128, "PlatSemaphore storage too small");

void *PlatAllocPages(size_t bytes) {
    if (bytes == 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PlatFreePages(void *address, size_t) {
    // MEM_RELEASE demands a size of 0 and the exact address VirtualAlloc returned; it gives back
    // the whole region, so the caller's size goes unused.
    if (address) VirtualFree(address, 0, MEM_RELEASE);
}

size_t PlatPageSize() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

// ---- Locks -----------------------------------------------------------------------------------

PlatMutex::PlatMutex() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
PlatMutex::~PlatMutex() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
// A critical section is recursive: its owner may lock again without blocking, and must unlock as
// many times.
void PlatMutex::Lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }
bool PlatMutex::TryLock() { return TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)) != 0; }
void PlatMutex::Unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(storage_)); }

static HANDLE &SemHandle(unsigned char *storage) { return *reinterpret_cast<HANDLE *>(storage); }

PlatSemaphore::PlatSemaphore(unsigned initial) {
    SemHandle(storage_) = CreateSemaphoreW(nullptr, static_cast<LONG>(initial), 0x7fffffff, nullptr);
}
PlatSemaphore::~PlatSemaphore() {
    if (SemHandle(storage_)) CloseHandle(SemHandle(storage_));
}
void PlatSemaphore::Post(unsigned count) {
    // ReleaseSemaphore refuses a count of 0, so posting nothing is skipped.
    if (count) ReleaseSemaphore(SemHandle(storage_), static_cast<LONG>(count), nullptr);
}
bool PlatSemaphore::Wait(int timeoutMs) {
    // Any negative timeout waits forever; 0 only polls. A timeout and a failed wait both come back
    // as false.
    DWORD ms = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(SemHandle(storage_), ms) == WAIT_OBJECT_0;
}

// ---- Threads ---------------------------------------------------------------------------------

struct PlatThread {
    HANDLE handle;
};

// What a new thread runs: its own record, so that a detach right after the start cannot free it
// before the thread has read it.
struct ThreadStartRecord {
    PlatThreadProc proc;
    void *arg;
};

static DWORD WINAPI ThreadStart(LPVOID p) {
    const ThreadStartRecord start = *static_cast<ThreadStartRecord *>(p);
    // The record is copied and freed before proc runs, so it does not linger for the thread's
    // lifetime.
    delete static_cast<ThreadStartRecord *>(p);
    start.proc(start.arg);
    return 0;
}

PlatThread *PlatThreadCreate(PlatThreadProc proc, void *arg, size_t stackBytes) {
    PlatThread *t = new (std::nothrow) PlatThread;
    ThreadStartRecord *start = new (std::nothrow) ThreadStartRecord{proc, arg};
    if (!t || !start) {
        delete t;
        delete start;
        return nullptr;
    }
    // Once CreateThread succeeds, start belongs to the new thread, which deletes it; this function
    // frees it only on failure.
    t->handle = CreateThread(nullptr, stackBytes, ThreadStart, start, 0, nullptr);
    if (!t->handle) {
        delete t;
        delete start;
        return nullptr;
    }
    return t;
}

void PlatThreadJoin(PlatThread *thread) {
    if (!thread) return;
    // The wait has no limit, so a thread that joins itself never returns.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void PlatThreadDetach(PlatThread *thread) {
    if (!thread) return;
    // Closing the handle does not stop the thread; it runs on, but can no longer be joined through
    // this record.
    CloseHandle(thread->handle);
    delete thread;
}

void PlatThreadSetPriority(PlatThread *thread, int kind) {
    static const int kPriorities[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                       THREAD_PRIORITY_HIGHEST};
    if (thread && kind >= 0 && kind < 4) SetThreadPriority(thread->handle, kPriorities[kind]);
}

void PlatThreadSetTimeCritical(PlatThread *thread) {
    if (thread) SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
}

uint32_t PlatCurrentThreadId() { return GetCurrentThreadId(); }

unsigned PlatProcessorCount() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1u;
}

void PlatSleep(unsigned milliseconds) { Sleep(milliseconds); }

void PlatSleepMicroseconds(uint64_t microseconds) {
    // Sleep's own system call, which takes its time in 100-ns units; where it is missing, Sleep in
    // whole milliseconds (rounded down: a caller that must not be late spins the rest).
    typedef LONG(NTAPI * DelayExecution)(BOOLEAN alertable, LARGE_INTEGER * interval);
    // Looked up once, at the first call, and kept for all later ones.
    static const DelayExecution delay = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<DelayExecution>(reinterpret_cast<void (*)()>(
                           GetProcAddress(ntdll, "NtDelayExecution")))
                     : nullptr;
    }();
    if (delay) {
        LARGE_INTEGER interval;
        // A negative interval means relative time: 1500 microseconds become -15000 units. The cap
        // keeps the multiplication by 10 within 64 bits.
        interval.QuadPart = -static_cast<LONGLONG>(microseconds > 0x7FFFFFFFFFFFull ? 0x7FFFFFFFFFFFull : microseconds) * 10;
        delay(FALSE, &interval);
        return;
    }
    // The cap stays one below 0xFFFFFFFF, which Sleep takes as INFINITE.
    Sleep(static_cast<DWORD>(microseconds / 1000 > 0xFFFFFFFEu ? 0xFFFFFFFEu : microseconds / 1000));
}
void PlatYield() { SwitchToThread(); }

// ---- Current folder --------------------------------------------------------------------------

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide text is UTF-16 on Windows");

bool PlatSetCurrentDirectory(const char16_t *path) {
    return path && SetCurrentDirectoryW(reinterpret_cast<const wchar_t *>(path)) != 0;
}

size_t PlatGetCurrentDirectory(char16_t *buffer, size_t units) {
    if (!buffer || units == 0 || units > 0xFFFFFFFFu) return 0;
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(units), reinterpret_cast<wchar_t *>(buffer));
    // When the buffer is too small, the call returns the size needed including the terminator. A
    // path of 7 units returns 7 with 8 units of room, but 8 with only 7, which is reported as 0
    // here.
    if (n == 0 || n >= units) return 0;
    return n;
}

// ---- Clocks ----------------------------------------------------------------------------------

uint64_t PlatPerformanceCounter() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return static_cast<uint64_t>(v.QuadPart);
}

uint64_t PlatPerformanceFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
}

// Wraps to 0 after about 49.7 days, so intervals should be taken by unsigned subtraction.
uint32_t PlatTickCount() { return GetTickCount(); }
