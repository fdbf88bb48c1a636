// The Win32, OLE and COM functions the media filter graph calls, as one table of its own with
// portable signatures. Its entries are the platform functions of MdFilterGraphPlatform.h: on Windows
// calls through the layer's Win32 function table (g_WinApi, loaded on first use); natively a small
// in-process stand-in (task memory from the C heap, recursive mutexes, events on a
// condition variable, no message queue, no COM classes, no type libraries), so that the filter
// classes run natively. Tests replace single entries to watch or script the calls and put the saved
// table back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdFilterGraphPlatform.h"
#include "MdFilterTypes.h"

struct FILTER_GRAPH_WIN_API {
    // The ordinary heap (the C heap on both systems): filter-graph objects that count their own
    // references, list nodes and name copies.
    void *(*AllocObjectMemory)(size_t bytes);
    void (*FreeObjectMemory)(void *block);

    // COM: task memory, objects by class, the apartment.
    void *(*CoTaskMemAlloc)(size_t bytes);
    void (*CoTaskMemFree)(void *block);
    MD_HRESULT (*CoCreateInstance)(const MD_GUID &classId, MD_IUnknown *outer, uint32_t context, const MD_GUID &iid,
                                   void **out);
    MD_HRESULT (*CoInitializeEx)(void *reserved, uint32_t flags);
    void (*CoUninitialize)();
    void (*CoFreeUnusedLibraries)();

    // Wide strings (the layer's wrappers: the A functions where the wide API is missing).
    int32_t (*lstrlenW)(const char16_t *text);
    int32_t (*lstrcmpW)(const char16_t *a, const char16_t *b);
    char16_t *(*lstrcpynW)(char16_t *destination, const char16_t *source, int32_t units);

    // Critical sections.
    void (*InitializeCriticalSection)(MD_CRITICAL_SECTION *section);
    void (*DeleteCriticalSection)(MD_CRITICAL_SECTION *section);
    void (*EnterCriticalSection)(MD_CRITICAL_SECTION *section);
    void (*LeaveCriticalSection)(MD_CRITICAL_SECTION *section);

    // Events and waits.
    void *(*CreateEventA)(void *security, int32_t manualReset, int32_t initialState, const char *name);
    int32_t (*SetEvent)(void *event);
    int32_t (*ResetEvent)(void *event);
    int32_t (*CloseHandle)(void *handle);
    uint32_t (*WaitForSingleObject)(void *handle, uint32_t timeoutMs);
    uint32_t (*WaitForMultipleObjects)(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs);
    uint32_t (*MsgWaitForMultipleObjects)(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs,
                                          uint32_t wakeMask);

    // Messages and threads (PeekMessageW and DispatchMessageW are the layer's wrappers).
    int32_t (*PeekMessageW)(MD_MSG *message, void *window, uint32_t first, uint32_t last, uint32_t remove);
    intptr_t (*DispatchMessageW)(const MD_MSG *message);
    uint32_t (*GetQueueStatus)(uint32_t flags);
    uint32_t (*RegisterWindowMessageA)(const char *name);
    int32_t (*PostThreadMessageA)(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
    uint32_t (*GetTickCount)();
    void *(*GetCurrentThread)();
    uint32_t (*GetCurrentThreadId)();
    int32_t (*GetThreadPriority)(void *thread);
    int32_t (*SetThreadPriority)(void *thread, int32_t priority);

    // The system's version (the layer's wrapper) and the multimedia timer.
    int32_t (*GetVersionExW)(MD_OSVERSIONINFOW *info);
    uint32_t (*timeSetEvent)(uint32_t delayMs, uint32_t resolutionMs, MD_TIMECALLBACK callback, uintptr_t user,
                             uint32_t flags);
    uint32_t (*timeKillEvent)(uint32_t timerId);
    uint32_t (*timeBeginPeriod)(uint32_t periodMs);
    uint32_t (*timeEndPeriod)(uint32_t periodMs);
    // The system's millisecond time, and a sleep of the calling thread.
    uint32_t (*timeGetTime)();
    void (*Sleep)(uint32_t milliseconds);

    // Semaphores (waited for and closed like events).
    void *(*CreateSemaphoreA)(void *security, int32_t initialCount, int32_t maximumCount, const char *name);
    int32_t (*ReleaseSemaphore)(void *semaphore, int32_t count, int32_t *previous);

    // Whole pages: committed read-write (null on failure), released; and the system's allocation
    // granularity (GetSystemInfo).
    void *(*VirtualAlloc)(size_t bytes);
    int32_t (*VirtualFree)(void *block);
    uint32_t (*AllocationGranularity)();

    // Libraries (LoadLibraryA, GetProcAddress and FreeLibrary are the system's own, not the table's)
    // and the system folder.
    void *(*LoadLibraryA)(const char *file);
    void *(*GetProcAddress)(void *module, const char *name);
    int32_t (*FreeLibrary)(void *module);
    uint32_t (*GetLastError)();
    uint32_t (*GetSystemDirectoryW)(char16_t *buffer, uint32_t units);
};

extern FILTER_GRAPH_WIN_API g_FilterGraphWinApi;

// Replaces entries of g_FilterGraphWinApi for the life of the object and puts the whole table back
// at its end.
class FilterGraphWinApiOverride {
public:
    FilterGraphWinApiOverride() : saved_(g_FilterGraphWinApi) {}
    ~FilterGraphWinApiOverride() { g_FilterGraphWinApi = saved_; }
    FilterGraphWinApiOverride(const FilterGraphWinApiOverride &) = delete;
    FilterGraphWinApiOverride &operator=(const FilterGraphWinApiOverride &) = delete;
    // The table as it was when the override began (to forward to).
    const FILTER_GRAPH_WIN_API &Saved() const { return saved_; }

private:
    FILTER_GRAPH_WIN_API saved_;
};
