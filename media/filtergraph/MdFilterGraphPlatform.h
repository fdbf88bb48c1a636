// The system functions behind the filter graph's function table (MdFilterGraphWinApi.h, which puts
// them into g_FilterGraphWinApi) and the system records they take. Windows/ calls through the
// layer's Win32 function table; Posix/ is the native stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MdFilterTypes.h"

// Storage of one Win32 CRITICAL_SECTION (or of its native stand-in).
struct MD_CRITICAL_SECTION {
    // Raw bytes for the system's own record, which takes 24 bytes on 32-bit Windows and 40 on
    // 64-bit, so 64 leaves room. The bytes mean nothing until InitializeCriticalSection has run,
    // and a live section must stay at its address: copying the struct does not copy the lock.
    alignas(16) unsigned char storage[64];
};

// Storage of one Win32 MSG record.
struct MD_MSG {
    // A Win32 MSG takes 28 bytes on 32-bit Windows and 48 on 64-bit; the alignment of 8 suits its
    // pointer-sized members.
    alignas(8) unsigned char storage[64];
};

// Field order and widths follow the Win32 record: five 32-bit values and 128 UTF-16 units, 20 +
// 256 = 276 bytes without padding.
struct MD_OSVERSIONINFOW {
    // An input: Win32 expects the caller to put the record's size, 276, here before the call.
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
};

// A multimedia timer callback (timeSetEvent).
typedef void(MD_COMCALL *MD_TIMECALLBACK)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                                          uintptr_t reserved2);

// Wait results and flags the filter graph uses.
constexpr uint32_t MD_WAIT_OBJECT_0 = 0;
constexpr uint32_t MD_WAIT_TIMEOUT = 0x102;
// Same bits as MD_INFINITE, but this one is a wait's result and the other a timeout argument, so
// compare each only in its own place.
constexpr uint32_t MD_WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t MD_INFINITE = 0xFFFFFFFFu;
constexpr uint32_t MD_QS_POSTMESSAGE = 0x8;
constexpr uint32_t MD_QS_SENDMESSAGE = 0x40;
constexpr uint32_t MD_PM_NOREMOVE = 0;
constexpr uint32_t MD_PM_REMOVE = 1;
constexpr int32_t MD_THREAD_PRIORITY_HIGHEST = 2;
// A timeSetEvent flag: timeKillEvent then returns only after a running callback has ended, so what
// `user` points to can be freed afterwards.
constexpr uint32_t MD_TIME_KILL_SYNCHRONOUS = 0x100;
constexpr uint32_t MD_COINIT_MULTITHREADED = 0;
constexpr uint32_t MD_COINIT_APARTMENTTHREADED = 2;

void *FgPlatCoTaskMemAlloc(size_t bytes);
void FgPlatCoTaskMemFree(void *block);
MD_HRESULT FgPlatCoCreateInstance(const MD_GUID &classId, MD_IUnknown *outer, uint32_t context, const MD_GUID &iid,
                                  void **out);
MD_HRESULT FgPlatCoInitializeEx(void *reserved, uint32_t flags);
void FgPlatCoUninitialize();
void FgPlatCoFreeUnusedLibraries();
int32_t FgPlatlstrlenW(const char16_t *text);
int32_t FgPlatlstrcmpW(const char16_t *a, const char16_t *b);
// `units` counts the terminator: with 4, at most 3 characters are copied and a null follows.
char16_t *FgPlatlstrcpynW(char16_t *destination, const char16_t *source, int32_t units);
void FgPlatInitializeCriticalSection(MD_CRITICAL_SECTION *section);
void FgPlatDeleteCriticalSection(MD_CRITICAL_SECTION *section);
void FgPlatEnterCriticalSection(MD_CRITICAL_SECTION *section);
void FgPlatLeaveCriticalSection(MD_CRITICAL_SECTION *section);
void *FgPlatCreateEventA(void *security, int32_t manualReset, int32_t initialState, const char *name);
int32_t FgPlatSetEvent(void *event);
int32_t FgPlatResetEvent(void *event);
int32_t FgPlatCloseHandle(void *handle);
uint32_t FgPlatWaitForSingleObject(void *handle, uint32_t timeoutMs);
uint32_t FgPlatWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs);
// A result of MD_WAIT_OBJECT_0 + count reports a message, not a handle: with 2 handles, 0 and 1
// name the handles and 2 means input matching `wakeMask`.
uint32_t FgPlatMsgWaitForMultipleObjects(uint32_t count, void *const *handles, int32_t waitAll, uint32_t timeoutMs,
                                         uint32_t wakeMask);
int32_t FgPlatPeekMessageW(MD_MSG *message, void *window, uint32_t first, uint32_t last, uint32_t remove);
intptr_t FgPlatDispatchMessageW(const MD_MSG *message);
uint32_t FgPlatGetQueueStatus(uint32_t flags);
uint32_t FgPlatRegisterWindowMessageA(const char *name);
int32_t FgPlatPostThreadMessageA(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Milliseconds in 32 bits wrap to 0 after about 49.7 days, so measure spans by unsigned
// subtraction, not by comparing two readings.
uint32_t FgPlatGetTickCount();
void *FgPlatGetCurrentThread();
uint32_t FgPlatGetCurrentThreadId();
int32_t FgPlatGetThreadPriority(void *thread);
int32_t FgPlatSetThreadPriority(void *thread, int32_t priority);
int32_t FgPlatGetVersionExW(MD_OSVERSIONINFOW *info);
uint32_t FgPlattimeSetEvent(uint32_t delayMs, uint32_t resolutionMs, MD_TIMECALLBACK callback, uintptr_t user,
                            uint32_t flags);
uint32_t FgPlattimeKillEvent(uint32_t timerId);
uint32_t FgPlattimeBeginPeriod(uint32_t periodMs);
// Must be given the same period as the timeBeginPeriod call it undoes.
uint32_t FgPlattimeEndPeriod(uint32_t periodMs);
uint32_t FgPlattimeGetTime();
void FgPlatSleep(uint32_t milliseconds);
void *FgPlatCreateSemaphoreA(void *security, int32_t initialCount, int32_t maximumCount, const char *name);
int32_t FgPlatReleaseSemaphore(void *semaphore, int32_t count, int32_t *previous);
void *FgPlatVirtualAlloc(size_t bytes);
int32_t FgPlatVirtualFree(void *block);
uint32_t FgPlatAllocationGranularity();
void *FgPlatLoadLibraryA(const char *file);
void *FgPlatGetProcAddress(void *module, const char *name);
int32_t FgPlatFreeLibrary(void *module);
uint32_t FgPlatGetLastError();
uint32_t FgPlatGetSystemDirectoryW(char16_t *buffer, uint32_t units);
