// The filter graph's system functions on Windows: each loads the layer's Win32 function table
// (g_WinApi) when it is not loaded yet and calls through it (or through the layer's W/A wrappers).
// Only LoadLibraryA, GetProcAddress and FreeLibrary are the system's own functions.
#include "MdFilterGraphPlatform.h"

#include "Windows/MdWinAPI.h"

// This record and MD_MSG are raw storage in which the system's structure lives, so it only has to
// fit.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(MD_CRITICAL_SECTION), "critical section storage");
static_assert(sizeof(MSG) <= sizeof(MD_MSG), "message storage");
// The caller's record goes to the system in place, without conversion, so here the sizes must be
// equal.
static_assert(sizeof(OSVERSIONINFOW) == sizeof(MD_OSVERSIONINFOW), "version record");
static_assert(sizeof(GUID) == sizeof(MD_GUID), "GUID");
// With equal unit sizes, text pointers can be reinterpreted instead of converted, which Wide and
// the other casts rely on.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text");

namespace {

inline const wchar_t *Wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }
inline CRITICAL_SECTION *Section(MD_CRITICAL_SECTION *section) {
    return reinterpret_cast<CRITICAL_SECTION *>(section->storage);
}

} // namespace

// The block comes from COM's task allocator, so it must be released with FgPlatCoTaskMemFree and
// not with free or delete. COM callers may also take ownership of it.
void *FgPlatCoTaskMemAlloc(size_t bytes) {
    EnsureWinApiTable_Win();
    return g_WinApi.CoTaskMemAlloc(bytes);
}
void FgPlatCoTaskMemFree(void *block) {
    EnsureWinApiTable_Win();
    g_WinApi.CoTaskMemFree(block);
}
MD_HRESULT FgPlatCoCreateInstance(const MD_GUID &classId, MD_IUnknown *outer, uint32_t context, const MD_GUID &iid,
                          void **out) {
    EnsureWinApiTable_Win();
    // The ids are reinterpreted, not copied, and `outer` is passed as the system's IUnknown, so
    // the layer's interface must keep the same binary layout.
    return g_WinApi.CoCreateInstance(reinterpret_cast<const CLSID &>(classId), reinterpret_cast<IUnknown *>(outer),
                                     context, reinterpret_cast<const IID &>(iid), out);
}
// Each call that succeeds, S_FALSE included, needs one FgPlatCoUninitialize on the same thread.
MD_HRESULT FgPlatCoInitializeEx(void *reserved, uint32_t flags) {
    EnsureWinApiTable_Win();
    return g_WinApi.CoInitializeEx(reserved, flags);
}
void FgPlatCoUninitialize() {
    EnsureWinApiTable_Win();
    g_WinApi.CoUninitialize();
}
void FgPlatCoFreeUnusedLibraries() {
    EnsureWinApiTable_Win();
    g_WinApi.CoFreeUnusedLibraries();
}

int32_t FgPlatlstrlenW(const char16_t *text) {
    EnsureWinApiTable_Win();
    // Text functions go through the layer's wrappers instead of the table entry.
    return Calllstrlen_Win(Wide(text));
}
int32_t FgPlatlstrcmpW(const char16_t *a, const char16_t *b) {
    EnsureWinApiTable_Win();
    return Calllstrcmp_Win(Wide(a), Wide(b));
}
char16_t *FgPlatlstrcpynW(char16_t *destination, const char16_t *source, int32_t units) {
    EnsureWinApiTable_Win();
    // The wrapper's result is wide text, so it is cast back to the layer's character type; `units`
    // includes the terminator.
    return reinterpret_cast<char16_t *>(
        Calllstrcpyn_Win(reinterpret_cast<wchar_t *>(destination), Wide(source), units));
}

void FgPlatInitializeCriticalSection(MD_CRITICAL_SECTION *section) {
    EnsureWinApiTable_Win();
    // The system's section is set up inside the caller's storage, so the record must not be moved
    // or copied until it is deleted.
    g_WinApi.InitializeCriticalSection(Section(section));
}
void FgPlatDeleteCriticalSection(MD_CRITICAL_SECTION *section) {
    EnsureWinApiTable_Win();
    g_WinApi.DeleteCriticalSection(Section(section));
}
void FgPlatEnterCriticalSection(MD_CRITICAL_SECTION *section) {
    EnsureWinApiTable_Win();
    g_WinApi.EnterCriticalSection(Section(section));
}
void FgPlatLeaveCriticalSection(MD_CRITICAL_SECTION *section) {
    EnsureWinApiTable_Win();
    g_WinApi.LeaveCriticalSection(Section(section));
}

void *FgPlatCreateEventA(void *security, int32_t manualReset, int32_t initialState, const char *name) {
    EnsureWinApiTable_Win();
    // A null name makes an unnamed event. With the name of an existing event the system returns a
    // handle to that one and ignores the two state arguments.
    return g_WinApi.CreateEventA(static_cast<SECURITY_ATTRIBUTES *>(security), manualReset, initialState, name);
}
int32_t FgPlatSetEvent(void *event) {
    EnsureWinApiTable_Win();
    return g_WinApi.SetEvent(event);
}
int32_t FgPlatResetEvent(void *event) {
    EnsureWinApiTable_Win();
    return g_WinApi.ResetEvent(event);
}
int32_t FgPlatCloseHandle(void *handle) {
    EnsureWinApiTable_Win();
    return g_WinApi.CloseHandle(handle);
}
uint32_t FgPlatWaitForSingleObject(void *handle, uint32_t timeoutMs) {
    EnsureWinApiTable_Win();
    return g_WinApi.WaitForSingleObject(handle, timeoutMs);
}
uint32_t FgPlatWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs) {
    EnsureWinApiTable_Win();
    // Unlike the POSIX version, this one passes `waitAll` on, so waiting for all handles works
    // here.
    return g_WinApi.WaitForMultipleObjects(count, handles, waitAll, timeoutMs);
}
uint32_t FgPlatMsgWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs,
                                         uint32_t wakeMask) {
    EnsureWinApiTable_Win();
    // Input that matches the mask is reported as the index after the last handle: with two
    // handles, WAIT_OBJECT_0 + 2 means that a message is waiting.
    return g_WinApi.MsgWaitForMultipleObjects(count, handles, waitAll, timeoutMs, wakeMask);
}

int32_t FgPlatPeekMessageW(MD_MSG *message, void *window, uint32_t first, uint32_t last, uint32_t remove) {
    EnsureWinApiTable_Win();
    // The message is written straight into the record's storage and can go to
    // FgPlatDispatchMessageW as it is.
    return CallPeekMessage_Win(reinterpret_cast<MSG *>(message->storage), static_cast<HWND>(window), first, last,
                               remove);
}
intptr_t FgPlatDispatchMessageW(const MD_MSG *message) {
    EnsureWinApiTable_Win();
    return CallDispatchMessage_Win(reinterpret_cast<const MSG *>(message->storage));
}
uint32_t FgPlatGetQueueStatus(uint32_t flags) {
    EnsureWinApiTable_Win();
    return g_WinApi.GetQueueStatus(flags);
}
uint32_t FgPlatRegisterWindowMessageA(const char *name) {
    EnsureWinApiTable_Win();
    return g_WinApi.RegisterWindowMessageA(name);
}
int32_t FgPlatPostThreadMessageA(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    EnsureWinApiTable_Win();
    // The system refuses the post if the target thread has no message queue yet, so the result has
    // to be checked.
    return g_WinApi.PostThreadMessageA(threadId, message, wParam, lParam);
}
uint32_t FgPlatGetTickCount() {
    EnsureWinApiTable_Win();
    return g_WinApi.GetTickCount();
}
void *FgPlatGetCurrentThread() {
    EnsureWinApiTable_Win();
    // This is a pseudo handle that means whichever thread uses it. It must be duplicated before
    // another thread can use it to refer to this one, and it need not be closed.
    return g_WinApi.GetCurrentThread();
}
uint32_t FgPlatGetCurrentThreadId() {
    EnsureWinApiTable_Win();
    return g_WinApi.GetCurrentThreadId();
}
int32_t FgPlatGetThreadPriority(void *thread) {
    EnsureWinApiTable_Win();
    return g_WinApi.GetThreadPriority(thread);
}
int32_t FgPlatSetThreadPriority(void *thread, int32_t priority) {
    EnsureWinApiTable_Win();
    return g_WinApi.SetThreadPriority(thread, priority);
}

int32_t FgPlatGetVersionExW(MD_OSVERSIONINFOW *info) {
    EnsureWinApiTable_Win();
    return CallGetVersionEx_Win(reinterpret_cast<OSVERSIONINFOW *>(info));
}
uint32_t FgPlattimeSetEvent(uint32_t delayMs, uint32_t resolutionMs, MD_TIMECALLBACK callback, uintptr_t user,
                    uint32_t flags) {
    EnsureWinApiTable_Win();
    // A result of 0 means that no timer was made; any other value is the id for
    // FgPlattimeKillEvent. The cast requires MD_TIMECALLBACK to have the calling convention and
    // parameters of the system's callback type.
    return g_WinApi.timeSetEvent(delayMs, resolutionMs, reinterpret_cast<LPTIMECALLBACK>(callback), user, flags);
}

uint32_t FgPlattimeKillEvent(uint32_t timerId) {
    EnsureWinApiTable_Win();
    return g_WinApi.timeKillEvent(timerId);
}
// Each call must be matched by FgPlattimeEndPeriod with the same period.
uint32_t FgPlattimeBeginPeriod(uint32_t periodMs) {
    EnsureWinApiTable_Win();
    return g_WinApi.timeBeginPeriod(periodMs);
}
uint32_t FgPlattimeEndPeriod(uint32_t periodMs) {
    EnsureWinApiTable_Win();
    return g_WinApi.timeEndPeriod(periodMs);
}
uint32_t FgPlattimeGetTime() {
    EnsureWinApiTable_Win();
    return g_WinApi.timeGetTime();
}
void FgPlatSleep(uint32_t milliseconds) {
    EnsureWinApiTable_Win();
    g_WinApi.Sleep(milliseconds);
}
void *FgPlatCreateSemaphoreA(void *security, int32_t initialCount, int32_t maximumCount, const char *name) {
    EnsureWinApiTable_Win();
    return g_WinApi.CreateSemaphoreA(static_cast<SECURITY_ATTRIBUTES *>(security), initialCount, maximumCount, name);
}
int32_t FgPlatReleaseSemaphore(void *semaphore, int32_t count, int32_t *previous) {
    EnsureWinApiTable_Win();
    // A separate LONG is used because `previous` points to a different type. It starts at 0, so
    // *previous receives a defined value even if the release fails.
    LONG before = 0;
    const BOOL done = g_WinApi.ReleaseSemaphore(semaphore, count, &before);
    if (previous) *previous = before;
    return done;
}
void *FgPlatVirtualAlloc(size_t bytes) {
    EnsureWinApiTable_Win();
    // With a null address, MEM_COMMIT reserves and commits in one step. The pages are zeroed and
    // the size is rounded up to whole pages.
    return g_WinApi.VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
}
int32_t FgPlatVirtualFree(void *block) {
    EnsureWinApiTable_Win();
    // MEM_RELEASE demands a size of 0 and the exact address that FgPlatVirtualAlloc returned; the
    // whole region goes at once.
    return g_WinApi.VirtualFree(block, 0, MEM_RELEASE);
}
uint32_t FgPlatAllocationGranularity() {
    EnsureWinApiTable_Win();
    SYSTEM_INFO info{};
    g_WinApi.GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

// The table is loaded before these calls, so that loading it cannot overwrite the last error that
// their failure leaves for FgPlatGetLastError.
void *FgPlatLoadLibraryA(const char *file) {
    EnsureWinApiTable_Win();
    return reinterpret_cast<void *>(LoadLibraryA(file));
}
void *FgPlatGetProcAddress(void *module, const char *name) {
    EnsureWinApiTable_Win();
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}
// No table is needed here: a module from FgPlatLoadLibraryA means that it has been loaded already.
int32_t FgPlatFreeLibrary(void *module) { return FreeLibrary(static_cast<HMODULE>(module)); }
uint32_t FgPlatGetLastError() {
    EnsureWinApiTable_Win();
    return g_WinApi.GetLastError();
}
// Not in the layer's table: looked up in kernel32.dll, which the table holds.
uint32_t FgPlatGetSystemDirectoryW(char16_t *buffer, uint32_t units) {
    EnsureWinApiTable_Win();
    typedef UINT(WINAPI * Func)(LPWSTR, UINT);
    static Func func = nullptr;
    // The address is kept after the first successful lookup; while it is null, each call tries
    // again.
    if (!func && g_WinApi.Kernel32Module)
        func = reinterpret_cast<Func>(reinterpret_cast<void *>(GetProcAddress(g_WinApi.Kernel32Module,
                                                                              "GetSystemDirectoryW")));
    // 0 is also the system function's own failure value, so callers need no extra case.
    if (!func) return 0;
    // On success the length comes back without the terminator; if the buffer is too small, the
    // size needed comes back with it. A result of at least `units` therefore means that the path
    // was not stored.
    return func(reinterpret_cast<wchar_t *>(buffer), units);
}
