// The native stand-in of the filter graph's system functions: task memory from the C heap, recursive
// mutexes as critical sections, events on one condition variable, per-thread priorities and last
// errors, no message queue (message waits are plain waits; nothing is ever peeked), no COM classes
// (REGDB_E_CLASSNOTREG), no multimedia timer (0), and an "OleAut32.dll" whose type-library loaders
// find nothing.
#include "MdFilterGraphPlatform.h"

#include "MdFilterInterfaces.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <thread>

// The mutex is built inside the section's own bytes, so a platform with a larger mutex must fail
// to compile rather than write past the record.
static_assert(sizeof(pthread_mutex_t) <= sizeof(MD_CRITICAL_SECTION), "critical section storage");

namespace {

// The numbers are the Win32 error codes, so callers of FgPlatGetLastError can compare against the
// same values on both platforms.
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorTooManyPosts = 298;

// Successful calls do not clear this, so it means something only right after a call that reports
// failure through it.
thread_local uint32_t t_lastError = 0;
// The number is only remembered for FgPlatGetThreadPriority; the scheduler is not told.
thread_local int32_t t_priority = 0;

// The section must have been initialised first: launder yields a pointer to the mutex that
// placement new made in the raw bytes.
pthread_mutex_t *Mutex(MD_CRITICAL_SECTION *section) {
    return std::launder(reinterpret_cast<pthread_mutex_t *>(section->storage));
}

// An event, or a semaphore whose count is taken one by one by the waits.
struct FakeEvent {
    // When true, the event stays signalled until FgPlatResetEvent and can release any number of
    // waits.
    bool manualReset;
    bool signalled;
    // Selects which fields the waits look at: `count` when true, `signalled` when false. Like
    // `manualReset` and `maximum` it is fixed before the handle is given out, so it is read
    // without the lock.
    bool semaphore = false;
    // Changed only under EventLock and kept within 0..maximum.
    int32_t count = 0;
    int32_t maximum = 0;
};

// One lock serves every event and semaphore, so a wait on several handles can test them and take
// one as a single step. A function-local static is built on first use, which also covers calls
// made while other files' globals are being constructed.
std::mutex &EventLock() {
    static std::mutex lock;
    return lock;
}
// Shared by the waiters of all handles, so a change must use notify_all; notify_one could wake a
// thread that waits for something else.
std::condition_variable &EventChanged() {
    static std::condition_variable changed;
    return changed;
}

MD_HRESULT MD_COMCALL LoadRegisteredTypeLibrary(const MD_GUID &, uint16_t, uint16_t, uint32_t, MD_ITypeLib **out) {
    if (out) *out = nullptr;
    return MD_TYPE_E_LIBNOTREGISTERED;
}
MD_HRESULT MD_COMCALL LoadTypeLibraryFile(const char16_t *, MD_ITypeLib **out) {
    if (out) *out = nullptr;
    return MD_TYPE_E_CANTLOADLIBRARY;
}

int g_oleAutomation; // its address is the stand-in module handle

// Folds ASCII letters only, by adding 32. The loop ends with the shorter string, and the last
// comparison is true only if both ended: "OleAut32" against "OleAut32.dll" compares 0 with '.' and
// fails.
bool SameNameIgnoringCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

} // namespace

// ---- COM -------------------------------------------------------------------------------------

void *FgPlatCoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void FgPlatCoTaskMemFree(void *block) { std::free(block); }
MD_HRESULT FgPlatCoCreateInstance(const MD_GUID &, MD_IUnknown *, uint32_t, const MD_GUID &, void **out) {
    if (out) *out = nullptr;
    return MD_REGDB_E_CLASSNOTREG;
}
MD_HRESULT FgPlatCoInitializeEx(void *, uint32_t) { return MD_S_OK; }
void FgPlatCoUninitialize() {}
void FgPlatCoFreeUnusedLibraries() {}

// ---- Strings ---------------------------------------------------------------------------------

int32_t FgPlatlstrlenW(const char16_t *text) {
    if (!text) return 0;
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}
// Null sorts before any string, as the system's comparison does.
int32_t FgPlatlstrcmpW(const char16_t *a, const char16_t *b) {
    // Two nulls are equal; otherwise the one that is not null is the greater.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        // Compared by code unit value, so "B" (0x42) comes before "a" (0x61).
        if (*a != *b) return *a < *b ? -1 : 1;
        if (!*a) return 0;
    }
}
char16_t *FgPlatlstrcpynW(char16_t *destination, const char16_t *source, int32_t units) {
    // `units` counts the terminator: with 4 units "Audio" is cut to "Aud". Without room for even a
    // terminator nothing is written. A null source gives an empty string.
    if (!destination || units <= 0) return destination;
    int32_t i = 0;
    if (source)
        for (; i + 1 < units && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

// ---- Critical sections -----------------------------------------------------------------------

// Recursive pthread mutexes, destroyed with the section (std::recursive_mutex leaves a statically
// initialised mutex undestroyed, and the sections of objects on the stack would then seem to the
// race checker to live on at the same address as the next object's).
void FgPlatInitializeCriticalSection(MD_CRITICAL_SECTION *section) {
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    // Recursive, so that a thread already inside a section can enter it again, as it can on
    // Windows; each enter then needs its own leave.
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section->storage) pthread_mutex_t, &recursive);
    // The attributes are used only while the mutex is being initialised, so they can go at once.
    pthread_mutexattr_destroy(&recursive);
}
// The section must not be held by any thread at this point; POSIX leaves destroying a locked mutex
// undefined.
void FgPlatDeleteCriticalSection(MD_CRITICAL_SECTION *section) { pthread_mutex_destroy(Mutex(section)); }
void FgPlatEnterCriticalSection(MD_CRITICAL_SECTION *section) { pthread_mutex_lock(Mutex(section)); }
void FgPlatLeaveCriticalSection(MD_CRITICAL_SECTION *section) { pthread_mutex_unlock(Mutex(section)); }

// ---- Events ----------------------------------------------------------------------------------


void *FgPlatCreateEventA(void *, int32_t manualReset, int32_t initialState, const char *) {
    // The name is not looked up: every call makes a separate event.
    return new (std::nothrow) FakeEvent{manualReset != 0, initialState != 0};
}
int32_t FgPlatSetEvent(void *event) {
    if (!event) return t_lastError = kErrorInvalidHandle, 0;
    {
        // The flag changes under the lock so that a waiter cannot test it, find it clear and then
        // miss the notification before it sleeps.
        std::lock_guard<std::mutex> hold(EventLock());
        static_cast<FakeEvent *>(event)->signalled = true;
    }
    EventChanged().notify_all();
    return 1;
}
int32_t FgPlatResetEvent(void *event) {
    if (!event) return t_lastError = kErrorInvalidHandle, 0;
    std::lock_guard<std::mutex> hold(EventLock());
    // No notification is needed, since clearing an event cannot let a wait succeed.
    static_cast<FakeEvent *>(event)->signalled = false;
    return 1;
}
int32_t FgPlatCloseHandle(void *handle) {
    if (!handle) return t_lastError = kErrorInvalidHandle, 0;
    // Events and semaphores share this one type, so one delete serves both. No thread may still be
    // waiting on the handle, because a wait reads the record again after each wake.
    delete static_cast<FakeEvent *>(handle);
    return 1;
}

// Waits for any one of the events (an automatic-reset event is reset by the wait that takes it).
uint32_t FgPlatWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs) {
    // Waiting for all handles at once is refused, not approximated.
    if (count == 0 || !handles || waitAll) return t_lastError = kErrorInvalidHandle, MD_WAIT_FAILED;
    for (uint32_t i = 0; i < count; ++i)
        if (!handles[i]) return t_lastError = kErrorInvalidHandle, MD_WAIT_FAILED;
    std::unique_lock<std::mutex> hold(EventLock());
    // Runs with the lock held and takes one handle at most, the lowest index first. If handles 1
    // and 2 of three are signalled, the result is MD_WAIT_OBJECT_0 + 1 and handle 2 stays
    // signalled for a later wait.
    auto take = [&]() -> uint32_t {
        for (uint32_t i = 0; i < count; ++i) {
            FakeEvent *e = static_cast<FakeEvent *>(handles[i]);
            if (e->semaphore) {
                if (e->count == 0) continue;
                --e->count;
                return MD_WAIT_OBJECT_0 + i;
            }
            if (e->signalled) {
                if (!e->manualReset) e->signalled = false;
                return MD_WAIT_OBJECT_0 + i;
            }
        }
        return MD_WAIT_TIMEOUT;
    };
    // Fixed once, so wakes caused by other handles do not lengthen the wait: woken after 60 of 100
    // ms, the thread sleeps only for the remaining 40.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const uint32_t result = take();
        // A timeout of 0 is a poll: one test and no sleep.
        if (result != MD_WAIT_TIMEOUT || timeoutMs == 0) return result;
        // An infinite wait must not use the deadline, which was worked out from MD_INFINITE as if
        // it were a number of milliseconds. A timed wait tests once more after expiry, to catch a
        // signal that came just as the time ran out.
        if (timeoutMs == MD_INFINITE)
            EventChanged().wait(hold);
        else if (EventChanged().wait_until(hold, deadline) == std::cv_status::timeout)
            return take();
    }
}
uint32_t FgPlatWaitForSingleObject(void *handle, uint32_t timeoutMs) {
    return FgPlatWaitForMultipleObjects(1, &handle, 0, timeoutMs);
}
uint32_t FgPlatMsgWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs,
                                         uint32_t) {
    // There is no message queue, so the wake mask is dropped and only a handle or the timeout ends
    // the wait.
    return FgPlatWaitForMultipleObjects(count, handles, waitAll, timeoutMs);
}

// ---- Messages and threads --------------------------------------------------------------------

int32_t FgPlatPeekMessageW(MD_MSG *, void *, uint32_t, uint32_t, uint32_t) { return 0; }
intptr_t FgPlatDispatchMessageW(const MD_MSG *) { return 0; }
uint32_t FgPlatGetQueueStatus(uint32_t) { return 0; }
uint32_t FgPlatRegisterWindowMessageA(const char *name) {
    static std::mutex lock;
    static std::map<std::string, uint32_t> messages;
    if (!name || !*name) return 0;
    std::lock_guard<std::mutex> hold(lock);
    auto it = messages.find(name);
    if (it != messages.end()) return it->second;
    // Registered messages start at 0xC000 on Windows too. Names are never removed, so the map's
    // size gives a fresh number: the first name gets 0xC000, the second 0xC001, and a repeated
    // name its old one.
    const uint32_t id = 0xC000u + static_cast<uint32_t>(messages.size());
    messages.emplace(name, id);
    return id;
}
int32_t FgPlatPostThreadMessageA(uint32_t, uint32_t, uintptr_t, intptr_t) { return 1; }
uint32_t FgPlatGetTickCount() {
    // Cut to 32 bits, the count wraps after about 49.7 days; intervals should be taken by unsigned
    // subtraction.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
void *FgPlatGetCurrentThread() { return reinterpret_cast<void *>(~uintptr_t(1)); } // the pseudo handle -2
uint32_t FgPlatGetCurrentThreadId() {
    static std::atomic<uint32_t> next{1};
    // Each thread draws its number on its first call and keeps it; numbering starts at 1.
    thread_local uint32_t id = next++;
    return id;
}
int32_t FgPlatGetThreadPriority(void *) { return t_priority; }
int32_t FgPlatSetThreadPriority(void *, int32_t priority) {
    t_priority = priority;
    return 1;
}

// ---- Version, timer, libraries ---------------------------------------------------------------

int32_t FgPlatGetVersionExW(MD_OSVERSIONINFOW *info) {
    if (!info) return 0;
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = 2;
    info->szCSDVersion[0] = 0;
    return 1;
}
uint32_t FgPlattimeSetEvent(uint32_t, uint32_t, MD_TIMECALLBACK, uintptr_t, uint32_t) { return 0; }


uint32_t FgPlattimeKillEvent(uint32_t) { return 0; }
uint32_t FgPlattimeBeginPeriod(uint32_t) { return 0; }
uint32_t FgPlattimeEndPeriod(uint32_t) { return 0; }
// The same clock as the tick count, so values from the two can be compared.
uint32_t FgPlattimeGetTime() { return FgPlatGetTickCount(); }
void FgPlatSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void *FgPlatCreateSemaphoreA(void *, int32_t initialCount, int32_t maximumCount, const char *) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
    FakeEvent *semaphore = new (std::nothrow) FakeEvent{false, false};
    if (!semaphore) return nullptr;
    // No lock is needed yet, as no other thread knows the handle.
    semaphore->semaphore = true;
    semaphore->count = initialCount;
    semaphore->maximum = maximumCount;
    return semaphore;
}
int32_t FgPlatReleaseSemaphore(void *handle, int32_t count, int32_t *previous) {
    FakeEvent *semaphore = static_cast<FakeEvent *>(handle);
    if (!semaphore || !semaphore->semaphore || count <= 0) return t_lastError = kErrorInvalidHandle, 0;
    {
        std::lock_guard<std::mutex> hold(EventLock());
        // Written as a subtraction so that the sum cannot overflow. With a maximum of 10 and a
        // count of 8, releasing 3 is refused and changes nothing, while 2 is accepted.
        if (count > semaphore->maximum - semaphore->count) return t_lastError = kErrorTooManyPosts, 0;
        if (previous) *previous = semaphore->count;
        semaphore->count += count;
    }
    // One release may add several units, enough for several waiters.
    EventChanged().notify_all();
    return 1;
}

// calloc because pages from the Windows VirtualAlloc start out zeroed.
void *FgPlatVirtualAlloc(size_t bytes) { return bytes ? std::calloc(1, bytes) : nullptr; }
int32_t FgPlatVirtualFree(void *block) {
    std::free(block);
    return 1;
}
uint32_t FgPlatAllocationGranularity() { return 65536; }

void *FgPlatLoadLibraryA(const char *file) {
    // The handle is only ever compared by address; the integer behind it is not read.
    if (file && SameNameIgnoringCase(file, "OleAut32.dll")) return &g_oleAutomation;
    t_lastError = kErrorModNotFound;
    return nullptr;
}
void *FgPlatGetProcAddress(void *module, const char *name) {
    if (module == &g_oleAutomation && name) {
        if (std::strcmp(name, "LoadRegTypeLib") == 0) return reinterpret_cast<void *>(LoadRegisteredTypeLibrary);
        if (std::strcmp(name, "LoadTypeLib") == 0) return reinterpret_cast<void *>(LoadTypeLibraryFile);
    }
    t_lastError = kErrorProcNotFound;
    return nullptr;
}
int32_t FgPlatFreeLibrary(void *module) { return module == &g_oleAutomation ? 1 : 0; }
uint32_t FgPlatGetLastError() { return t_lastError; }
uint32_t FgPlatGetSystemDirectoryW(char16_t *buffer, uint32_t units) {
    static const char16_t folder[] = u"C:\\windows\\system32";
    const uint32_t length = sizeof folder / sizeof folder[0] - 1;
    // The path has 19 units, so 20 are needed. A shorter buffer is left untouched and the result
    // is 20, with the terminator; on success it is 19, without.
    if (!buffer || units <= length) return length + 1;
    std::memcpy(buffer, folder, sizeof folder);
    return length;
}
