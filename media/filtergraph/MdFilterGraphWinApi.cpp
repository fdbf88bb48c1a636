// The filter graph's function table: the ordinary heap here, everything else from the platform half.
#include "MdFilterGraphWinApi.h"

#include <cstdlib>

#include "MdFilterGraphPlatform.h"

namespace {

// A request for 0 bytes becomes 1, because malloc(0) may return null, which a caller would take
// for lack of memory. On real failure the result is null, and the noexcept operator new of
// FilterGraphHeapObject passes that on, so that no constructor runs.
void *ObjectMemoryAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
// Takes null, as free does. Blocks from CoTaskMemAlloc belong to another allocator and must not
// come here.
void ObjectMemoryFree(void *block) { std::free(block); }

} // namespace

// Constant-initialised with function addresses, so the table is ready before any dynamic
// initialiser runs. Designated initialisers must keep the order of the struct's members, and an
// entry left out would be a null pointer that crashes only when called; a new member therefore
// needs its line here at the same position. The table is writable and has no lock: swap entries
// only while no other thread calls through it.
FILTER_GRAPH_WIN_API g_FilterGraphWinApi = {
    .AllocObjectMemory = ObjectMemoryAlloc,
    .FreeObjectMemory = ObjectMemoryFree,
    .CoTaskMemAlloc = FgPlatCoTaskMemAlloc,
    .CoTaskMemFree = FgPlatCoTaskMemFree,
    .CoCreateInstance = FgPlatCoCreateInstance,
    .CoInitializeEx = FgPlatCoInitializeEx,
    .CoUninitialize = FgPlatCoUninitialize,
    .CoFreeUnusedLibraries = FgPlatCoFreeUnusedLibraries,
    .lstrlenW = FgPlatlstrlenW,
    .lstrcmpW = FgPlatlstrcmpW,
    .lstrcpynW = FgPlatlstrcpynW,
    .InitializeCriticalSection = FgPlatInitializeCriticalSection,
    .DeleteCriticalSection = FgPlatDeleteCriticalSection,
    .EnterCriticalSection = FgPlatEnterCriticalSection,
    .LeaveCriticalSection = FgPlatLeaveCriticalSection,
    .CreateEventA = FgPlatCreateEventA,
    .SetEvent = FgPlatSetEvent,
    .ResetEvent = FgPlatResetEvent,
    .CloseHandle = FgPlatCloseHandle,
    .WaitForSingleObject = FgPlatWaitForSingleObject,
    .WaitForMultipleObjects = FgPlatWaitForMultipleObjects,
    .MsgWaitForMultipleObjects = FgPlatMsgWaitForMultipleObjects,
    .PeekMessageW = FgPlatPeekMessageW,
    .DispatchMessageW = FgPlatDispatchMessageW,
    .GetQueueStatus = FgPlatGetQueueStatus,
    .RegisterWindowMessageA = FgPlatRegisterWindowMessageA,
    .PostThreadMessageA = FgPlatPostThreadMessageA,
    .GetTickCount = FgPlatGetTickCount,
    .GetCurrentThread = FgPlatGetCurrentThread,
    .GetCurrentThreadId = FgPlatGetCurrentThreadId,
    .GetThreadPriority = FgPlatGetThreadPriority,
    .SetThreadPriority = FgPlatSetThreadPriority,
    .GetVersionExW = FgPlatGetVersionExW,
    .timeSetEvent = FgPlattimeSetEvent,
    .timeKillEvent = FgPlattimeKillEvent,
    .timeBeginPeriod = FgPlattimeBeginPeriod,
    .timeEndPeriod = FgPlattimeEndPeriod,
    .timeGetTime = FgPlattimeGetTime,
    .Sleep = FgPlatSleep,
    .CreateSemaphoreA = FgPlatCreateSemaphoreA,
    .ReleaseSemaphore = FgPlatReleaseSemaphore,
    .VirtualAlloc = FgPlatVirtualAlloc,
    .VirtualFree = FgPlatVirtualFree,
    .AllocationGranularity = FgPlatAllocationGranularity,
    .LoadLibraryA = FgPlatLoadLibraryA,
    .GetProcAddress = FgPlatGetProcAddress,
    .FreeLibrary = FgPlatFreeLibrary,
    .GetLastError = FgPlatGetLastError,
    .GetSystemDirectoryW = FgPlatGetSystemDirectoryW,
};
