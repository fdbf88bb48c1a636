// The library lock and the main window: creation, window procedure, activation, the inactive
// wait, COM, the system information and the window's end.
#include "Windows/MdWindowWin.h"

#include <cstdio>
#include <cstring>

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdClock.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdNetwork.h"
#include "MdWindowPresent.h"
#include "MdThread.h"
#include "MdLayerTexts.h"

// Settings made before the window exists live here and outlast it: CreateMainWindow clears
// g_MainWindow but leaves this block alone. Fields not named below start at zero, so the program
// starts windowed at scale 1.0 and stops while inactive.
WINDOW_SETTINGS g_WindowSettings = [] {
    WINDOW_SETTINGS s = {};
    s.windowed = 1;
    s.scaleX = s.scaleY = 1.0;
    s.resizeMode = 1;
    s.cursorSetting = 1;
    return s;
}();

// Holds what belongs to the present window. CreateMainWindow wipes it with memset, so it must stay
// plain data, and a value that has to survive into a new window must be saved around that call as
// timerPeriod is.
MAIN_WINDOW_STATE g_MainWindow;
WINDOW_INPUT_HANDLERS g_WindowInputHandlers;

// Calls an input handler when one is installed.
#define CALL_INPUT_HANDLER(name, ...) \
    (g_WindowInputHandlers.name ? static_cast<void>(g_WindowInputHandlers.name(__VA_ARGS__)) : static_cast<void>(0))

// ---- Library lock ----------------------------------------------------------------------------

namespace {

enum { LIBRARY_LOCK_WAITER_NUM = 4096 };

// The guard is held only for the few steps that read or change these fields. The lock as callers
// see it is depth, locked and owner, and a thread that must wait does so on an event with the
// guard released.
struct LIBRARY_API_LOCK {
    int depth;
    int locked;
    DWORD owner; // (DWORD)-1 after the last unlock
    // Places 0 to waiterCount - 1 are the queue in order of arrival. Places behind it have thread
    // 0 but may keep an event from earlier use, which the next thread to wait there takes over.
    struct {
        DWORD thread;
        HANDLE event;
    } waiters[LIBRARY_LOCK_WAITER_NUM];
    int waiterCount;
    int eventsMade;
    LIB_CRITICAL_SECTION guard;
};

LIBRARY_API_LOCK g_apiLock = {0, 0, static_cast<DWORD>(-1), {}, 0, 0, {}};
volatile LONG g_apiLockSetup = 0; // 0 none, 1 being made, 2 ready

// The kernel functions of the lock are called directly: the lock outlives the function table,
// which the layer's end frees before it unlocks.
void MakeApiLock() {
    // The first caller moves the state from 0 to 1 and builds the lock. Others that arrive
    // meanwhile give up their time slice until they read 2.
    if (g_apiLockSetup == 2) return;
    if (InterlockedCompareExchange(&g_apiLockSetup, 1, 0) == 0) {
        InitLibCriticalSection(&g_apiLock.guard);
        // A waiter's event is made when a thread first waits in that place of the queue: making
        // all 4096 at the start cost the program as many calls into the system (under Wine, as
        // many round trips to its server) and kept as many handles open.
        for (auto &w : g_apiLock.waiters) {
            w.thread = 0;
            w.event = nullptr;
        }
        g_apiLock.waiterCount = 0;
        g_apiLock.depth = 0;
        g_apiLock.locked = 0;
        g_apiLock.owner = static_cast<DWORD>(-1);
        g_apiLock.eventsMade = 1;
        // The state becomes 2 last, because a thread that reads 2 goes straight on to the guard
        // and the queue.
        InterlockedExchange(&g_apiLockSetup, 2);
    } else {
        while (g_apiLockSetup != 2) Sleep(0);
    }
}

} // namespace

// Takes the lock, or waits for it in order of arrival; one thread may take it several times and
// must unlock as often. Example: A holds it, B queues in place 0 and C in place 1. A's unlock
// wakes B, B leaves the queue and takes the lock, and C moves up to place 0.
void LockLibraryApi() {
    MakeApiLock();
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        // Each pass decides afresh under the guard, so being woken is only a hint: the thread owns
        // the lock only after one of the tests below succeeds.
        LOCK_LIB_CS(&g_apiLock.guard);
        bool take = false;
        // The owner comes in again without waiting; only depth grows. Without this test a nested
        // call would wait for its own thread.
        if (g_apiLock.locked && g_apiLock.owner == self) {
            // A free lock goes to a newcomer only when nobody is queued. Otherwise the newcomer
            // queues too, so it can't overtake a thread that was woken but has not run yet.
            take = true;
        } else if (!g_apiLock.locked && (g_apiLock.waiterCount == 0 || g_apiLock.owner == self)) {
            take = true;
        } else if (!g_apiLock.locked && g_apiLock.waiters[0].thread == self) {
            // First in the queue: leave it; the entries behind move up, the event goes last.
            HANDLE event = g_apiLock.waiters[0].event;
            // Each event moves along with its thread, since that thread is already waiting on that
            // very handle. Queue (B, e0), (C, e1) becomes (C, e1), (0, e0) with a count of 1, and
            // e0 is ready for the next waiter in place 1.
            for (int i = 1; i < g_apiLock.waiterCount; ++i) g_apiLock.waiters[i - 1] = g_apiLock.waiters[i];
            g_apiLock.waiters[g_apiLock.waiterCount - 1].thread = 0;
            g_apiLock.waiters[g_apiLock.waiterCount - 1].event = event;
            --g_apiLock.waiterCount;
            take = true;
        }
        if (take) {
            ++g_apiLock.depth;
            g_apiLock.locked = 1;
            g_apiLock.owner = self;
            UNLOCK_LIB_CS(&g_apiLock.guard);
            return;
        }
        // Queue up unless already queued (a waiter woken out of turn waits again in its place).
        HANDLE event = nullptr;
        for (int i = 0; i < g_apiLock.waiterCount; ++i)
            if (g_apiLock.waiters[i].thread == self) event = g_apiLock.waiters[i].event;
        if (!event && g_apiLock.waiterCount < LIBRARY_LOCK_WAITER_NUM) {
            auto &w = g_apiLock.waiters[g_apiLock.waiterCount];
            // The event is of the manual reset kind and starts unset. If the unlock sets it after
            // the guard is left but before the wait begins, it stays set and the wait returns at
            // once, so the wake is not lost.
            if (!w.event) w.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (w.event) {
                w.thread = self;
                event = w.event;
                ++g_apiLock.waiterCount;
            }
        }
        if (!event) { // the queue is full or no event could be made: try again shortly
            UNLOCK_LIB_CS(&g_apiLock.guard);
            Sleep(1);
            continue;
        }
        // The guard must be free before the wait: UnlockLibraryApi needs it to give the lock back,
        // and with it held here neither thread could go on.
        UNLOCK_LIB_CS(&g_apiLock.guard);
        WaitForSingleObject(event, INFINITE);
        // The event is cleared before the next pass, so that a thread which still can't take the
        // lock really waits again instead of spinning on a set event.
        ResetEvent(event);
    }
}

void UnlockLibraryApi() {
    if (g_apiLockSetup != 2) return;
    LOCK_LIB_CS(&g_apiLock.guard);
    // An unlock without a matching lock, or from a thread that is not the owner, changes nothing.
    if (g_apiLock.depth <= 0 || g_apiLock.owner != GetCurrentThreadId()) {
        UNLOCK_LIB_CS(&g_apiLock.guard);
        return;
    }
    HANDLE wake = nullptr;
    // Only the outermost unlock frees the lock. With a depth of 3 the first two calls just count
    // down to 1, and the third clears the owner and picks the first waiter.
    if (g_apiLock.depth == 1) {
        g_apiLock.locked = 0;
        g_apiLock.owner = static_cast<DWORD>(-1);
        // The waiter is left in the queue here; it takes itself out in LockLibraryApi. While it
        // stands there newcomers see a count above zero and queue behind it.
        if (g_apiLock.waiterCount > 0) wake = g_apiLock.waiters[0].event;
    }
    --g_apiLock.depth;
    UNLOCK_LIB_CS(&g_apiLock.guard);
    // The event is set after the guard is released, so the woken thread does not run straight into
    // it. Sleep(0) then offers the rest of the time slice to a thread that is ready to run.
    if (wake) {
        SetEvent(wake);
        Sleep(0);
    }
}

int CountLibraryApiLockWaiters() {
    if (g_apiLockSetup != 2) return 0;
    LOCK_LIB_CS(&g_apiLock.guard);
    const int count = g_apiLock.waiterCount;
    UNLOCK_LIB_CS(&g_apiLock.guard);
    return count;
}

// Takes down a finished lock only: a call before it was made, or a second one, finds a state other
// than 2 and returns. No thread may be waiting at this point, because the events are closed. The
// state ends at 0, so a later LockLibraryApi builds the lock again.
void ReleaseLibraryApiLock() {
    if (InterlockedCompareExchange(&g_apiLockSetup, 1, 2) != 2) return;
    // The whole array is walked, not just the queue, since places behind the queue can hold events
    // kept for reuse.
    for (auto &w : g_apiLock.waiters) {
        if (w.event) CloseHandle(w.event);
        w.event = nullptr;
        w.thread = 0;
    }
    g_apiLock.eventsMade = 0;
    g_apiLock.waiterCount = 0;
    DeleteLibCriticalSection(&g_apiLock.guard);
    InterlockedExchange(&g_apiLockSetup, 0);
}

// ---- Small queries ---------------------------------------------------------------------------

void *QueryMainWindowHandle() { return g_MainWindow.window; }
HWND GetOutputWindowHandle() { return g_MainWindow.window; }
int IsMainWindowActive() { return g_MainWindow.active; }
int IsWindowClosing() { return g_MainWindow.closing; }
int IsWindowDestroyed() { return g_MainWindow.destroyed; }
int GetOsVersionCode() { return g_WindowSettings.osVersionCode; }

int GetLogicalProcessorCount() {
    // The count is asked for once and kept; LogSystemInformation fills the same field. A reported
    // count of 0 becomes 1, so callers can use the result as a divisor or a thread count.
    if (g_WindowSettings.processorCount <= 0) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        g_WindowSettings.processorCount = info.dwNumberOfProcessors ? static_cast<int>(info.dwNumberOfProcessors) : 1;
    }
    return g_WindowSettings.processorCount;
}

int SetRunWhileInactive(int flag) {
    g_WindowSettings.runWhileInactive = flag;
    return 0;
}

int GetRunWhileInactive() { return g_WindowSettings.runWhileInactive; }

// WM_CLOSE leaves the ending state at 4, and this reports it as a request to close. With reset
// nonzero the state goes back to 0, so the same request is reported once; with 0 it can be read
// again.
int ConsumeWindowCloseRequest(int reset) {
    if (GetEndingState() != 4) return 0;
    if (reset) SetEndingState(0);
    return 1;
}

int SetWindowMessageHook(WNDPROC hook) {
    // MainWindowProc calls the hook before its own handling and drops its result, so a hook can
    // watch messages but can't hold them back.
    g_WindowSettings.messageHook = hook;
    return 0;
}

int SetMessageDialogWindow(HWND dialog) {
    g_WindowSettings.dialogWindow = dialog;
    return 0;
}

int SetMainWindowMessageHook(void *windowProcedure) {
    return SetWindowMessageHook(reinterpret_cast<WNDPROC>(windowProcedure));
}

int SetMainMessageDialog(void *dialog) { return SetMessageDialogWindow(static_cast<HWND>(dialog)); }

int SetDragAndDropAllowed(int allow) {
    // The setting is kept even when there is no window yet; CreateMainWindow applies it to the
    // window it makes.
    g_WindowSettings.dragAccept = allow ? 1 : 0;
    if (g_MainWindow.window && g_WinApi.DragAcceptFiles) g_WinApi.DragAcceptFiles(g_MainWindow.window, allow ? TRUE : FALSE);
    return 0;
}

int GetDroppedFileCount() { return g_MainWindow.droppedFileCount; }

const char16_t *GetDroppedFilePath(int index) {
    if (index < 0 || index >= g_MainWindow.droppedFileCount) return nullptr;
    // The text still belongs to g_MainWindow and is valid until ClearDroppedFiles frees it. The
    // cast holds because wchar_t is 16 bits wide on Windows.
    return reinterpret_cast<const char16_t *>(g_MainWindow.droppedFiles[index]);
}

// Frees each path and empties the list. CreateMainWindow calls this before it wipes g_MainWindow,
// as the wipe would lose the pointers.
int ClearDroppedFiles() {
    for (int i = 0; i < g_MainWindow.droppedFileCount; ++i) {
        LIB_FREE(g_MainWindow.droppedFiles[i]);
        g_MainWindow.droppedFiles[i] = nullptr;
    }
    g_MainWindow.droppedFileCount = 0;
    return 0;
}

// ---- Timer resolution, COM, system information -----------------------------------------------

int RaiseTimerResolution() {
    // A nonzero timerPeriod means the resolution is already raised. Both LogSystemInformation and
    // CheckTimers call this, and the system wants one timeEndPeriod for each timeBeginPeriod, so
    // the second call must do nothing.
    if (g_MainWindow.timerPeriod) return 0;
    TIMECAPS caps;
    if (!g_WinApi.timeGetDevCaps || g_WinApi.timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return -1;
    if (g_WinApi.timeBeginPeriod(caps.wPeriodMin) != TIMERR_NOERROR) return -1;
    // Noted only after success, so LowerTimerResolution never ends a period that was not begun,
    // and ends it with the same value.
    g_MainWindow.timerPeriod = caps.wPeriodMin;
    return 0;
}

void LowerTimerResolution() {
    if (!g_MainWindow.timerPeriod) return;
    if (g_WinApi.timeEndPeriod) g_WinApi.timeEndPeriod(g_MainWindow.timerPeriod);
    g_MainWindow.timerPeriod = 0;
}

// Starts COM for the calling thread as a single-threaded apartment. FAILED lets S_FALSE through,
// which means that COM was already running on this thread; that too has to be matched by a
// CoUninitialize, so comStarted is set for it.
int StartCom() {
    if (g_WindowSettings.comStarted) return -1;
    WriteLogUtf16(u"ＣＯＭの初期化... ");
    if (!g_WinApi.CoInitializeEx || FAILED(g_WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        WriteLogUtf16(u"失敗\n");
        return -1;
    }
    WriteLogUtf16(u"成功\n");
    g_WindowSettings.comStarted = 1;
    return 0;
}

// Undoes a StartCom that succeeded and returns -1 otherwise. COM counts its starts per thread, so
// this belongs on the thread that called StartCom.
int EndCom() {
    if (!g_WindowSettings.comStarted) return -1;
    g_WinApi.CoUninitialize();
    WriteLogUtf16(u"ＣＯＭを終了... 完了\n");
    g_WindowSettings.comStarted = 0;
    return 0;
}

namespace {

struct OsVersionName {
    int code;
    const char16_t *name;
};

// The codes rise with the age of the system inside each line: 0 to 3 for the line without NT, 260
// and up for NT. Range tests elsewhere rely on it: at least 262 means 2000 or later, above 263
// means later than XP.
const OsVersionName kOsNames[] = {{0, u"3.1"},   {1, u"95"},   {2, u"98"},  {3, u"Me"},   {260, u"NT 3.51"},
                                  {261, u"4.0"}, {262, u"2000"}, {263, u"XP"}, {264, u"Vista"}, {265, u"7"},
                                  {266, u"8"},   {267, u"8.1"}, {268, u"10"}, {269, u"11"}};

const char16_t *OsName(int code) {
    for (const auto &n : kOsNames)
        if (n.code == code) return n.name;
    return u"";
}

// Turns an NT version into a code of kOsNames. 6.1 gives 265. Windows 10 and 11 both report major
// version 10, so the build decides: 19045 gives 268, 22000 gives 269.
int NtVersionCode(DWORD major, DWORD minor, DWORD build) {
    if (major >= 10) return build >= 22000 ? 269 : 268;
    if (major == 6) return minor >= 3 ? 267 : minor == 2 ? 266 : minor == 1 ? 265 : 264;
    if (major == 5) return minor >= 1 ? 263 : 262;
    if (major == 4) return 261;
    return 260;
}

// Asks the system to compare its version with the given one instead of reading the number. The
// mask is built up by one call per field, and the flags passed at the end must name the same
// fields.
bool VersionAtLeast(DWORD major, DWORD minor) {
    if (!g_WinApi.VerSetConditionMask) return false;
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    DWORDLONG mask = 0;
    mask = g_WinApi.VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = g_WinApi.VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return CallVerifyVersionInfo_Win(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != 0;
}

} // namespace

int LogSystemInformation() {
    WriteLogUtf16(u"システムの情報を出力します\n");
    IndentLog();
    WriteLogFormatUtf16(kLogLayerVersionFormat, kLayerVersionText);
    SYSTEM_INFO info;
    // Called through the function table without a test, so the table must be filled before the
    // system information is logged.
    g_WinApi.GetSystemInfo(&info);
    g_WindowSettings.processorCount = info.dwNumberOfProcessors ? static_cast<int>(info.dwNumberOfProcessors) : 1;
    WriteLogFormatUtf16(u"論理プロセッサの数 : %d", g_WindowSettings.processorCount);
    WriteLogUtf16(u"ＯＳ  ");

    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    CallGetVersionEx_Win(&version);
    DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion, build = version.dwBuildNumber;
    const char16_t *nameOverride = nullptr;
    int code = 0;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // From 6.2 on GetVersionEx can answer 6.2 for a newer system when the program's manifest
        // does not name that system. RtlGetVersion gives the real numbers; if it is missing or
        // fails, the comparisons below narrow the version down.
        if (major > 6 || (major == 6 && minor >= 2)) {
            RTL_OSVERSIONINFOW rtl = {};
            rtl.dwOSVersionInfoSize = sizeof rtl;
            if (g_WinApi.RtlGetVersion && g_WinApi.RtlGetVersion(&rtl) == 0) {
                major = rtl.dwMajorVersion;
                minor = rtl.dwMinorVersion;
                build = rtl.dwBuildNumber;
            } else if (VersionAtLeast(10, 0)) {
                // Only a lower bound is known here, so the log gets a name of its own. The build
                // stays the one reported first; with one below 22000 the code comes out as 268.
                major = 10, minor = 0, nameOverride = u"10 After";
            } else if (VersionAtLeast(6, 3)) {
                major = 6, minor = 3;
            }
        }
        code = NtVersionCode(major, minor, build);
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // In this line the minor version tells the systems apart: 0 gives 1 (95), 10 gives 2 (98)
        // and 90 gives 3 (Me).
        code = minor >= 90 ? 3 : minor >= 10 ? 2 : 1;
    }
    g_WindowSettings.osVersionCode = code;
    const char16_t *name = nameOverride ? nameOverride : OsName(code);
    char16_t osName[256];
    int n = 0;
    // Both loops stop at 255 characters, which leaves the last of the 256 places for the end mark.
    for (const char16_t *p = u"Windows "; *p && n < 255; ++p) osName[n++] = *p;
    for (const char16_t *p = name; *p && n < 255; ++p) osName[n++] = *p;
    osName[n] = 0;
    // The end mark is copied too. "Windows 10" has n = 10, so 11 units or 22 bytes are copied.
    std::memcpy(g_WindowSettings.osName, osName, (n + 1) * sizeof(char16_t));
    if (build)
        WriteLogFormatUtf16(u"%s ( Build %d %s )", osName, static_cast<int>(build),
                            reinterpret_cast<const char16_t *>(version.szCSDVersion));
    else
        WriteLogFormatUtf16(u"%s", osName);
    RaiseTimerResolution();
    UnindentLog();
    return 0;
}

// ---- Window creation -------------------------------------------------------------------------

namespace {

// Stores the total and free physical memory in bytes and logs them in MB. The choice rests on
// osVersionCode, which LogSystemInformation sets; while that is still 0, the older call is used.
void CheckMemory() {
    typedef BOOL(WINAPI * GlobalMemoryStatusExFn)(LPMEMORYSTATUSEX);
    bool done = false;
    if (g_WindowSettings.osVersionCode >= 262) {
        // The function is looked up by name, so its absence is noticed at run time and leads to
        // the older call below.
        HMODULE kernel = GetModuleHandleA("Kernel32.dll");
        GlobalMemoryStatusExFn statusEx =
            kernel ? reinterpret_cast<GlobalMemoryStatusExFn>(reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")))
                   : nullptr;
        MEMORYSTATUSEX status = {};
        status.dwLength = sizeof status;
        if (statusEx && statusEx(&status)) {
            g_MainWindow.totalMemory = status.ullTotalPhys;
            g_MainWindow.freeMemory = status.ullAvailPhys;
            done = true;
        }
    }
    if (done) {
        // Dividing by 1048576 turns bytes into MB: 8589934592 bytes are logged as 8192.00MB.
        WriteLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", g_MainWindow.totalMemory / 1048576.0,
                            g_MainWindow.freeMemory / 1048576.0);
        return;
    }
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    g_WinApi.GlobalMemoryStatus(&status);
    g_MainWindow.totalMemory = status.dwTotalPhys;
    g_MainWindow.freeMemory = status.dwAvailPhys;
    WriteLogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", g_MainWindow.totalMemory / 1048576.0,
                        g_MainWindow.freeMemory / 1048576.0);
    wchar_t text[64];
    swprintf(text, 64, L"%.2fMB\n", g_MainWindow.freeMemory / 1048576.0);
    CallOutputDebugString_Win(text);
}

// Chooses the clock by counting how often each one changes over the same stretch of time. It must
// follow the raising of the timer resolution, or the multimedia timer would be measured at its
// coarser step.
void CheckTimers() {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    g_WinApi.QueryPerformanceFrequency(&frequency);
    RaiseTimerResolution();
    // A frequency of 0 means there is no performance counter, so there is nothing to compare and
    // the clock setting stays as it is.
    if (!frequency.QuadPart) return;
    WriteLogUtf16(u"タイマーの精度を検査します\n");
    int timerChanges = 0, counterChanges = 0;
    DWORD lastTime = g_WinApi.timeGetTime();
    LARGE_INTEGER lastCounter;
    g_WinApi.QueryPerformanceCounter(&lastCounter);
    const DWORD start = lastTime;
    // The loop ends when either clock has changed 60 times, or after a second if both are slow.
    // The unsigned difference stays right when timeGetTime wraps round to 0.
    while (timerChanges < 60 && counterChanges < 60 && g_WinApi.timeGetTime() - start < 1000) {
        const DWORD t = g_WinApi.timeGetTime();
        if (t != lastTime) ++timerChanges, lastTime = t;
        LARGE_INTEGER c;
        g_WinApi.QueryPerformanceCounter(&c);
        if (c.QuadPart != lastCounter.QuadPart) ++counterChanges, lastCounter = c;
    }
    WriteLogFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges,
                        counterChanges);
    // The multimedia timer wins only when it changed more often; on a tie the performance counter
    // stays in use.
    if (counterChanges < timerChanges) {
        WriteLogFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms  ",
                            static_cast<int>(g_MainWindow.timerPeriod));
        SetPerformanceCounterUsed(0);
    } else {
        WriteLogFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz  ",
                            static_cast<double>(frequency.QuadPart) / 1000.0);
    }
}

MD_RECT DisplayRect() {
    MD_RECT r;
    CurrentDisplayRect(&r);
    return r;
}

} // namespace

// Returns 0 on success and -1 on failure, after asking the library to quit. It must run on the
// thread that pumps messages, since Windows delivers a window's messages to the thread that made
// it.
int CreateMainWindow() {
    EnsureWinApiTable_Win();
    if (g_MainWindow.droppedFileCount) ClearDroppedFiles();
    // The period was raised before the wipe and must be carried across it. If it were lost,
    // RaiseTimerResolution would begin a second period and the first would never be ended.
    const UINT timerPeriod = g_MainWindow.timerPeriod; // raised by the system information
    std::memset(&g_MainWindow, 0, sizeof g_MainWindow);
    g_MainWindow.timerPeriod = timerPeriod;
    g_MainWindow.cursorShown = -1;
    // Making and showing the window calls MainWindowProc before this function returns. While
    // creating is set, activation messages only note the active flag and leave media and graphics
    // alone.
    g_MainWindow.creating = 1;

    g_MainWindow.instance = CallGetModuleHandle_Win(nullptr);
    g_MainWindow.threadId = g_WinApi.GetCurrentThreadId();
    CALL_MEDIA_SERVICE(SeedMersenneTwister, 0, unsigned(GetMillisecondCount()));
    StartASyncLoad(g_MainWindow.threadId);
    SetASyncLoadMessagePump(RunMessagePump);
    CALL_MEDIA_SERVICE(RegisterFileHandleType, 0);

    if (!g_WindowSettings.classNameSet) {
        // The title's own name is bounded (MdWindowClassName.h): the system fails class names
        // that are too long, and a second start of the same game must still find this window.
        const wchar_t *name = g_WindowSettings.titleSet ? g_WindowSettings.titleClassName : L"D123987O";
        wcsncpy(g_WindowSettings.className, name, 511);
        // wcsncpy writes no end mark when the name fills all 511 places, so it is put there by
        // hand.
        g_WindowSettings.className[511] = 0;
    }

    CheckMemory();
    CheckTimers();

    // The screen saver is turned off for the whole system, not just this window; EndMainWindow
    // turns it on again.
    CallSystemParametersInfo_Win(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

    WriteLogUtf16(u"ソフトの二重起動検査... ");
    // The search goes by class name, so a changed title does not matter. It has to come before
    // this program makes its own window, which would otherwise be found.
    if (CallFindWindow_Win(g_WindowSettings.className, nullptr)) {
        WriteLogUtf16WithErrorCode(0x01010002, u"二重起動されています、ソフトを終了します\n");
        RequestLibraryQuit();
        g_MainWindow.creating = 0;
        return -1;
    }
    WriteLogUtf16(u"二重起動はされていませんでした\n");

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = g_MainWindow.instance;
    wc.hIcon = g_WindowSettings.icon;
    // An icon handle set by the program comes first, then a resource number, and the system's
    // application icon last.
    if (!wc.hIcon && g_WindowSettings.iconResourceId)
        wc.hIcon = CallLoadIcon_Win(g_MainWindow.instance, MAKEINTRESOURCEW(g_WindowSettings.iconResourceId));
    if (!wc.hIcon) wc.hIcon = CallLoadIcon_Win(nullptr, IDI_APPLICATION);
    wc.hCursor = CallLoadCursor_Win(nullptr, IDC_ARROW);
    // With the null brush the system does not erase the background; PaintWindow fills the client
    // area itself until the library is ready.
    wc.hbrBackground = static_cast<HBRUSH>(g_WinApi.GetStockObject(NULL_BRUSH));
    wc.lpszClassName = g_WindowSettings.className;
    WriteLogUtf16(u"ウインドウクラスを登録します... ");
    if (CallRegisterClassEx_Win(&wc)) WriteLogUtf16(u"登録に成功しました\n");
    else RequestLibraryQuit();

    if (!g_WindowSettings.titleSet) {
        size_t i = 0;
        for (; kDefaultWindowTitle[i]; ++i) g_WindowSettings.title[i] = static_cast<wchar_t>(kDefaultWindowTitle[i]);
        g_WindowSettings.title[i] = 0;
    }

    HWND window = nullptr;
    const MD_RECT display = DisplayRect();
    if (g_WindowSettings.windowed) {
        WriteLogUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
        DWORD style, exStyle;
        int show;
        GetPresetStyles(g_WindowSettings.stylePreset, &style, &exStyle, &show);
        if (g_WindowSettings.allowResize) style |= WS_THICKFRAME;
        RECT frame;
        ComputeWindowedFrame(style, exStyle, &frame);
        // The frame rectangle includes borders and title, so its left and top may be negative and
        // the size must come from differences: -8 to 648 makes a width of 656.
        const int windowWidth = frame.right - frame.left, windowHeight = frame.bottom - frame.top;
        int x, y;
        ComputeCreationWindowPos(display, windowWidth, windowHeight, g_MainWindow.frameLeft, g_MainWindow.frameTop,
                                 &x, &y);
        // A position asked for by the program replaces the computed one, both coordinates
        // together.
        if (g_WindowSettings.requestSet) x = g_WindowSettings.requestX, y = g_WindowSettings.requestY;
        WriteLogFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", x, y, x + windowWidth, y + windowHeight);
        window = CallCreateWindowEx_Win(exStyle, g_WindowSettings.className, g_WindowSettings.title, style, x, y,
                                        windowWidth, windowHeight, nullptr, nullptr, g_MainWindow.instance, nullptr);
    } else {
        WriteLogUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
        int width, height;
        GetDefaultWindowSize(&width, &height);
        window = CallCreateWindowEx_Win(WS_EX_TOPMOST, g_WindowSettings.className, g_WindowSettings.title, WS_POPUP,
                                        display.left, display.top, width, height, nullptr, nullptr,
                                        g_MainWindow.instance, nullptr);
        g_MainWindow.clientOnScreen = display;
        const int fit = CALL_MEDIA_SERVICE(GetFullScreenFitMode, 0);
        // In these two modes the client rectangle takes the size of the drawn screen instead of
        // the display. A 640 x 480 screen on a display starting at (0, 0) gives (0, 0)-(640, 480).
        if (fit == 2 || fit == 3) {
            int sw, sh;
            GetScreenSize(&sw, &sh);
            g_MainWindow.clientOnScreen.right = display.left + sw;
            g_MainWindow.clientOnScreen.bottom = display.top + sh;
        }
    }
    if (!window) {
        RequestLibraryQuit();
        WriteLogUtf16WithErrorCode(0x01010003, u"ウインドウの作成に失敗しました\n");
        g_MainWindow.creating = 0;
        return -1;
    }
    // Messages sent during creation still found a null handle here, so MainWindowProc took only
    // the window rectangle and the minimised flag from WM_SIZE and moved no client rectangle for
    // WM_MOVE.
    g_MainWindow.window = window;

    WriteLogUtf16(u"ウインドウの作成に成功しました\n");
    WriteLogUtf16(u"ウインドウを表示します\n");
    DWORD style, exStyle;
    int show;
    GetPresetStyles(g_WindowSettings.stylePreset, &style, &exStyle, &show);
    g_WinApi.ShowWindow(window, g_WindowSettings.windowed ? show : SW_SHOW);
    g_WinApi.UpdateWindow(window);
    if (g_WinApi.RegisterTouchWindow) g_WinApi.RegisterTouchWindow(window, 0);

    g_MainWindow.closing = 0;
    g_MainWindow.destroyed = 0;
    // Set by hand because messages during creation may have left either value in it, and
    // HandleActivateMessage skips a change to the state already noted.
    g_MainWindow.active = 1;
    if (IsFullScreenScaled()) {
        WriteLogUtf16(u"カーソルを不可視にしました\n");
        g_WinApi.SetCursor(nullptr);
    }

    WriteLogUtf16(u"ＩＭＥを無効にしました\n");
    CALL_INPUT_HANDLER(windowCreated, window);

    if (IsWindowedOrFitMode0()) {
        RECT client;
        g_WinApi.GetClientRect(window, &client);
        POINT origin = {0, 0};
        g_WinApi.ClientToScreen(window, &origin);
        // The client rectangle starts at 0, so its right and bottom are the size. An origin of
        // (108, 131) and a client of 640 x 480 give (108, 131)-(748, 611).
        g_MainWindow.clientOnScreen = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }

    SetMouseCursorVisible(g_WindowSettings.windowed ? 1 : 0);
    SetEndingState(0);
    g_WinApi.BringWindowToTop(window);
    HandleWindowSize();
    // From here on activation messages are handled in full, so the handle, the rectangles and the
    // active flag have to be settled before this line.
    g_MainWindow.creating = 0;

    g_WinApi.DragAcceptFiles(window, g_WindowSettings.dragAccept ? TRUE : FALSE);

    // On failure the window stays open and g_MainWindow.window stays set, so EndMainWindow can
    // still close it in the usual way.
    if (SetupASyncLoadThreads(GetLogicalProcessorCount()) != 0) {
        WriteLogUtf16WithErrorCode(0x01010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        RequestLibraryQuit();
        return -1;
    }
    return 0;
}

// ---- Activation ------------------------------------------------------------------------------

namespace {

void PauseMedia(int pause) {
    if (pause) CALL_MEDIA_SERVICE(PauseAllMovies, 0);
    else CALL_MEDIA_SERVICE(ResumeAllMovies, 0);
    CALL_MEDIA_SERVICE(PauseAllSounds, 0, pause);
    CALL_MEDIA_SERVICE(PauseStreamSounds, 0, pause);
}

void SetTopmost(HWND after) {
    // The flags make the system ignore the zero position and size and change only the stacking
    // order. The window is not activated, so this causes no new activation message from within the
    // activation code.
    g_WinApi.SetWindowPos(g_MainWindow.window, after, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

} // namespace

// Puts an activation message aside while the pump is running, for DrainActivateMessages to handle
// later. Outside the pump, during creation or with a full ring it is handled at once, so no
// message is dropped.
int StockActivateMessage(WPARAM wParam, LPARAM lParam, int isActivateApp, int modalPause) {
    ACTIVATE_MESSAGE_RING &ring = g_MainWindow.ring;
    if (IsPumpRunning() && !g_MainWindow.creating && ring.count < ACTIVATE_MESSAGE_RING_SIZE) {
        int *e = ring.entries[ring.writeIndex];
        e[0] = static_cast<int>(wParam);
        e[1] = static_cast<int>(lParam);
        e[2] = isActivateApp;
        e[3] = modalPause;
        // The mask wraps the index only if the ring size is a power of two: with a size of 8, say,
        // 7 + 1 becomes 0.
        ring.writeIndex = (ring.writeIndex + 1) & (ACTIVATE_MESSAGE_RING_SIZE - 1);
        ++ring.count;
        return 0;
    }
    return HandleActivateMessage(wParam, lParam, isActivateApp, modalPause);
}

void DrainActivateMessages() {
    ACTIVATE_MESSAGE_RING &ring = g_MainWindow.ring;
    while (ring.count > 0) {
        const int *e = ring.entries[ring.readIndex];
        // The step through unsigned keeps the upper half of a 64-bit WPARAM zero; a negative int
        // would otherwise fill it with ones.
        const WPARAM wParam = static_cast<WPARAM>(static_cast<unsigned>(e[0]));
        const LPARAM lParam = e[1];
        const int isApp = e[2], modal = e[3];
        // The entry is copied and taken off the ring before it is handled, because handling can
        // bring in new messages that use the freed place.
        ring.readIndex = (ring.readIndex + 1) & (ACTIVATE_MESSAGE_RING_SIZE - 1);
        --ring.count;
        HandleActivateMessage(wParam, lParam, isApp, modal);
    }
}

// Applies a change between active and inactive to graphics, sound and input. Only wParam counts,
// in the form of WM_ACTIVATE: the low word says active, the high word says minimised. So 1 makes
// the window active, while 0x00010001 counts as inactive.
int HandleActivateMessage(WPARAM wParam, LPARAM, int, int) {
    g_MainWindow.inActivation = 1;
    if (g_MainWindow.creating) {
        g_MainWindow.active = LOWORD(wParam) != 0;
        g_MainWindow.inActivation = 0;
        return 0;
    }
    const int becomesActive = (LOWORD(wParam) != 0 && HIWORD(wParam) == 0) ? 1 : 0;
    // Losing the focus to another program brings both WM_ACTIVATE and WM_ACTIVATEAPP. The second
    // finds the state already set and stops here, so media are not paused twice.
    if (becomesActive == g_MainWindow.active) {
        g_MainWindow.inActivation = 0;
        return 0;
    }
    g_MainWindow.active = becomesActive;
    const bool scaledFullScreen = IsFullScreenScaled() != 0;
    const bool runInactive = g_WindowSettings.runWhileInactive != 0;

    if (becomesActive) {
        CALL_INPUT_HANDLER(activating);
        if (IsWindowedOrFitMode0()) CALL_MEDIA_SERVICE(RecoverDeviceD3D9, 0);
        // The scaled full screen gives up its display when it goes inactive, so it must be taken
        // back before movies and sounds go on. This happens whatever runWhileInactive says.
        if (scaledFullScreen && IsMediaLibraryInitialised()) {
            if (CALL_MEDIA_SERVICE(IsD3D11Active, 0)) CALL_MEDIA_SERVICE(SetFullscreenStateD3D11, 0, 1);
            else CALL_MEDIA_SERVICE(RestoreGraphicsSystem, 0);
            g_MainWindow.deviceLossPause = 0;
            PauseMedia(0);
        } else if (!runInactive) {
            // Resumes what the inactive branch paused. With runWhileInactive set nothing was
            // paused there, so nothing is resumed here.
            PauseMedia(0);
            if (!g_WindowSettings.windowed) SetTopmost(HWND_TOPMOST);
        }
        CALL_INPUT_HANDLER(activated);
    } else {
        if (scaledFullScreen) {
            if (CALL_MEDIA_SERVICE(IsD3D11Active, 0)) CALL_MEDIA_SERVICE(SetFullscreenStateD3D11, 0, 0);
            else CALL_MEDIA_SERVICE(ReleaseDevicePlatform, 0);
            // Codes above 263 are systems later than XP. Passing null and 0 returns the display to
            // the mode stored in the registry, and the window is minimised so that it does not
            // cover the desktop.
            if (g_WindowSettings.osVersionCode > 263 || !CALL_MEDIA_SERVICE(IsGraphicsRunning, 0)) {
                g_WinApi.ChangeDisplaySettingsW(nullptr, 0);
                g_WinApi.ShowWindow(g_MainWindow.window, SW_MINIMIZE);
            }
            if (CALL_MEDIA_SERVICE(GetDirectDraw7Object, nullptr)) {
                SetEnableDwmComposition(1);
                PauseMedia(1);
                g_MainWindow.deviceLossPause = 1;
            }
        } else {
            if (!runInactive) PauseMedia(1);
            CALL_INPUT_HANDLER(deactivated);
            // The window gives up its place above all others so the program now in use can cover
            // it; becoming active again takes that place back.
            if (!g_WindowSettings.windowed) SetTopmost(HWND_NOTOPMOST);
            // The picture for the inactive state goes on the window; the flips then leave it there.
            if (GetInactiveWindowPicture() >= 0 && IsMediaLibraryInitialised()) ShowInactiveWindowPicture();
        }
    }
    CALL_INPUT_HANDLER(devicesChanged);
    g_MainWindow.inActivation = 0;
    return 0;
}

// Waiting is ruled out while WM_PAINT is being handled or the graphics are busy, since the wait
// runs the message pump and would enter the window procedure again in the middle of that work.
int ShouldWaitWhileInactive() {
    return ((!g_MainWindow.active || g_MainWindow.minimised) && !g_WindowSettings.runWhileInactive &&
            !g_MainWindow.painting && !CALL_MEDIA_SERVICE(IsGraphicsBusy, 0))
               ? 1
               : 0;
}

int WaitWhileInactive() {
    if (!ShouldWaitWhileInactive() || GetQuitFlag() || !g_MainWindow.window) return 0;
    int result;
    // The pump runs at least once and then until the window is active and not minimised. A result
    // of -1 ends the wait early and is passed on to the caller.
    do {
        result = RunMessagePump();
    } while (result != -1 && (!g_MainWindow.active || g_MainWindow.minimised));
    return result;
}

// ---- Window procedure ------------------------------------------------------------------------

namespace {

void EnforceCursorVisibility() {
    bool show = g_WindowSettings.cursorSetting == 1;
    // In a window the pointer stays visible outside the client area even when the program hides
    // it, for instance over the title bar.
    if (!show && g_WindowSettings.windowed && !IsCursorInClientArea()) show = true;
    if (show) {
        // ShowCursor changes a counter and the pointer is visible from 0 up. From -3 it takes
        // three calls, which return -2, -1 and 0. The limit of 64 ends the loop if the counter
        // never gets there.
        for (int i = 0; i < 64 && g_WinApi.ShowCursor(TRUE) < 0; ++i) {
        }
    } else {
        g_WinApi.SetCursor(nullptr);
        for (int i = 0; i < 64 && g_WinApi.ShowCursor(FALSE) >= 0; ++i) {
        }
    }
}

void EndModalPause() {
    if (!g_MainWindow.modalPause) return;
    g_MainWindow.modalPause = 0;
    // A wParam of 1 means active, so this undoes the state made by StartModalPause. The flag is
    // cleared first, and a call without a pause does nothing.
    StockActivateMessage(1, 0, 0, 1);
}

void StartModalPause(bool anyMode) {
    if (g_MainWindow.modalPause || (!anyMode && !IsWindowedOrFitMode0())) return;
    g_MainWindow.modalPause = 1;
    // Handled at once instead of being stocked: while a window is dragged or a menu is open,
    // Windows runs its own message loop, and a stocked message would wait until that loop ends.
    HandleActivateMessage(0, 0, 0, 1);
}

void HandleMouseMessage(UINT message, LPARAM lParam) {
    // The casts to short keep the sign: with the mouse captured, a point left of the client area
    // can come as 0xFFFE, which must be read as -2 and not 65534.
    int x = static_cast<short>(LOWORD(lParam));
    int y = static_cast<short>(HIWORD(lParam));
    if (IsWindowedOrFitMode0()) {
        x += g_MainWindow.clientOnScreen.left;
        y += g_MainWindow.clientOnScreen.top + MeasureToolBarHeight();
    } else {
        POINT p = {x, y};
        g_WinApi.ClientToScreen(g_MainWindow.window, &p);
        x = p.x;
        y = p.y;
    }
    ConvertDesktopToScreenPos(x, y, &x, &y);
    // Buttons are passed on as 1 left, 2 right and 4 middle, with state 0 for pressed and 1 for
    // released. A double click counts as a press. A mere move leaves button at 0 and reaches no
    // handler.
    int button = 0, state = 0;
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: button = 1; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: button = 2; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: button = 4; break;
    case WM_LBUTTONUP: button = 1, state = 1; break;
    case WM_RBUTTONUP: button = 2, state = 1; break;
    case WM_MBUTTONUP: button = 4, state = 1; break;
    default: break;
    }
    if (button) CALL_INPUT_HANDLER(mouseButton, button, x, y, state);
    EnforceCursorVisibility();
}

void PaintWindow(HWND window) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint must both run on every path: they mark the area as drawn, and
    // without them the system would keep sending WM_PAINT.
    HDC dc = g_WinApi.BeginPaint(window, &ps);
    if (!IsMediaLibraryInitialised()) {
        const COLORREF colour = CALL_MEDIA_SERVICE(GetBackgroundColorRef, 0u);
        HBRUSH brush = g_WinApi.CreateSolidBrush(colour);
        if (dc && brush) g_WinApi.FillRect(dc, &ps.rcPaint, brush);
        if (brush) g_WinApi.DeleteObject(brush);
    } else if (CALL_MEDIA_SERVICE(GetDrawTargetHandle, -2) == -2 &&
               // A swap chain that presented a moment ago still shows that frame.
               !CALL_MEDIA_SERVICE(IsHardwarePresentFresh, 0)) {
        // The wait for the display's refresh is off while painting, so the flip does not hold up
        // the message handling. The old setting is put back below.
        const int vsync = CALL_MEDIA_SERVICE(GetWaitVSync, 0);
        CALL_MEDIA_SERVICE(SetWaitVSync, 0, 0);
        RECT client;
        g_WinApi.GetClientRect(window, &client);
        const DWORD now = g_WinApi.GetTickCount();
        if (!g_MainWindow.active && GetInactiveWindowPicture() >= 0) {
            // An inactive window shows its picture again (the flips leave the window alone).
            ShowInactiveWindowPicture();
        } else if (EqualRect(&client, &ps.rcPaint)) {
            CALL_MEDIA_SERVICE(FlipScreenForWindow, 0);
        } else if (g_MainWindow.repaintRequest && now - g_MainWindow.lastRepaintTime > 64) {
            CALL_MEDIA_SERVICE(FlipScreenForWindow, 0);
            g_MainWindow.lastRepaintTime = now;
        } else {
            g_MainWindow.repaintRequest = 1;
            g_MainWindow.lastRepaintTime = now;
        }
        CALL_MEDIA_SERVICE(SetWaitVSync, 0, vsync);
    }
    g_WinApi.EndPaint(window, &ps);
}

void StoreDroppedFiles(HDROP drop) {
    // The index 0xFFFFFFFF asks for the number of files. A null buffer, as used in the loop, asks
    // for a path's length without its end mark, hence the length + 1.
    const UINT count = CallDragQueryFile_Win(drop, 0xFFFFFFFF, nullptr, 0);
    // Files beyond the limit are left out, and a failed allocation ends the list early. The paths
    // stored so far stay valid, and DragFinish still frees the system's memory for the drop.
    for (UINT i = 0; i < count && g_MainWindow.droppedFileCount < MAX_DROPPED_FILE_NUM; ++i) {
        const UINT length = CallDragQueryFile_Win(drop, i, nullptr, 0);
        wchar_t *path = static_cast<wchar_t *>(LIB_ALLOC((length + 1) * sizeof(wchar_t)));
        if (!path) break;
        CallDragQueryFile_Win(drop, i, path, length + 1);
        path[length] = 0;
        g_MainWindow.droppedFiles[g_MainWindow.droppedFileCount++] = path;
    }
    g_WinApi.DragFinish(drop);
}

} // namespace

// Leaving the switch with break passes the message on to the system's default handling; a return
// keeps it from going there. A new case must choose between the two.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_WindowSettings.messageHook) g_WindowSettings.messageHook(window, message, wParam, lParam);

    switch (message) {
    case WM_DESTROY:
        WriteLogUtf16(u"ウインドウが破棄されようとしています\n");
        // EndMainWindow pumps messages until it sees this flag.
        g_MainWindow.destroyed = 1;
        g_WinApi.PostQuitMessage(0);
        RequestLibraryQuit();
        WriteLogUtf16(u"ソフトを終了する準備が整いました\n");
        break;

    case WM_MOVE:
        g_WinApi.GetWindowRect(window, &g_MainWindow.windowRect);
        if (IsWindowedOrFitMode0() && !g_MainWindow.modeChanging && window == g_MainWindow.window) {
            MD_RECT &c = g_MainWindow.clientOnScreen;
            const int w = RectWidth(c), h = RectHeight(c);
            // The coordinates are signed: on a display left of the main one 0xFF38 means -200.
            // Only the corner moves; the width and height read before are added back.
            c.left = static_cast<short>(LOWORD(lParam));
            c.top = static_cast<short>(HIWORD(lParam));
            c.right = c.left + w;
            c.bottom = c.top + h;
            if (CALL_MEDIA_SERVICE(GetDrawTargetHandle, -2) == -4) CALL_MEDIA_SERVICE(ReapplyDrawMask, 0);
        }
        break;

    case WM_SIZE:
        g_WinApi.GetWindowRect(window, &g_MainWindow.windowRect);
        // Kept apart from the active flag, because a minimised window waits in WaitWhileInactive
        // even while it counts as active.
        g_MainWindow.minimised = wParam == SIZE_MINIMIZED;
        if (window != g_MainWindow.window) break;
        HandleMaximise(wParam == SIZE_MAXIMIZED);
        if (wParam != SIZE_MINIMIZED) HandleWindowSize();
        break;

    case WM_ACTIVATE: StockActivateMessage(wParam, lParam, 0, 0); break;

    case WM_ACTIVATEAPP:
        // Only the loss of the focus is taken from this message; becoming active comes through
        // WM_ACTIVATE.
        if (wParam == 0) StockActivateMessage(0, lParam, 1, 0);
        break;

    case WM_PAINT:
        if (IsWindowedOrFitMode0()) {
            g_MainWindow.painting = 1;
            PaintWindow(window);
            g_MainWindow.painting = 0;
            return 0;
        }
        break;

    case WM_CLOSE:
        WriteLogUtf16(u"ウインドウを閉じようとしています\n");
        // DestroyWindow sends WM_DESTROY before it returns, so destroyed is already set when the
        // ending state is looked at. An ending state of 1 is kept; any other becomes 4 for
        // ConsumeWindowCloseRequest.
        g_WinApi.DestroyWindow(window);
        if (GetEndingState() != 1) SetEndingState(4);
        return 0;

    case WM_SETCURSOR:
        // A right click on the frame starts a pause but need not be followed by a message that
        // ends a menu or a move, so the next cursor message ends the pause too.
        EndModalPause();
        EnforceCursorVisibility();
        break;

    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
        HandleMouseMessage(message, lParam);
        break;

    case WM_DISPLAYCHANGE:
        if (IsWindowedOrFitMode0() && !g_MainWindow.modeChanging &&
            static_cast<int>(wParam) != CALL_MEDIA_SERVICE(GetScreenColorBits, 16)) {
            if (wParam == 24 || wParam == 8) {
                WriteLogUtf16(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
                // The flag makes sure that WM_CLOSE is sent once: a further display change, or
                // EndMainWindow, finds it set.
                if (!g_MainWindow.closing) {
                    g_MainWindow.closing = 1;
                    CallSendMessage_Win(window, WM_CLOSE, 0, 0);
                }
                break;
            }
            CALL_MEDIA_SERVICE(ResumeAllMovies, 0);
        }
        g_MainWindow.displayChanged = 1;
        break;

    case WM_NCHITTEST:
        if (CALL_MEDIA_SERVICE(IsGraphicsRunning, 0) && IsFullScreenScaled()) {
            const int y = static_cast<short>(HIWORD(lParam));
            // The top eight rows, 0 to 7, are reported as the menu bar, so clicks there go to the
            // menu instead of the client area.
            if (y >= 0 && y <= 7) return HTMENU;
        }
        break;

    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE: StartModalPause(false); break;

    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE: EndModalPause(); break;

    case WM_KEYDOWN:
    case WM_CHAR: CALL_INPUT_HANDLER(keyMessage, message, wParam); break;

    case WM_SYSCHAR: g_MainWindow.lastSysChar = wParam; return 0;

    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
        // The input handler's result is the final answer; without a handler the system deals with
        // these messages itself.
        if (g_WindowInputHandlers.imeMessage) return g_WindowInputHandlers.imeMessage(window, message, wParam, lParam);
        break;

    case WM_SYSCOMMAND:
        // The system uses the low four bits for itself, so they are masked off before comparing:
        // dragging the title bar sends 0xF012, which becomes 0xF010, SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_MOVE: StartModalPause(true); break;
        case SC_MONITORPOWER:
        // Returning here keeps the request from the default handling, which would start the screen
        // saver or switch the display off.
        case SC_SCREENSAVE: return 1;
        default: break;
        }
        break;

    // The high word is the signed turn of the wheel: one notch is 120 away from the user or -120
    // towards them. The first argument is 0 for the vertical wheel and 1 for the horizontal one.
    case WM_MOUSEWHEEL: CALL_INPUT_HANDLER(wheel, 0, static_cast<short>(HIWORD(wParam))); break;
    case WM_MOUSEHWHEEL: CALL_INPUT_HANDLER(wheel, 1, static_cast<short>(HIWORD(wParam))); break;

    case WM_SIZING:
        if (IsWindowedOrFitMode0()) return HandleSizingMessage(wParam, reinterpret_cast<RECT *>(lParam));
        break;

    case WM_MOVING:
        if (IsFullScreenScaled()) return HandleMovingMessage(reinterpret_cast<RECT *>(lParam));
        break;

    case WM_DEVICECHANGE:
        if (wParam == 7) CALL_INPUT_HANDLER(devicesChanged); // DBT_DEVNODES_CHANGED
        break;

    case WM_DROPFILES: StoreDroppedFiles(reinterpret_cast<HDROP>(wParam)); return 0;

    case WM_TOUCH: CALL_INPUT_HANDLER(touch, window, wParam, lParam); return 0;

    case MM_MCINOTIFY: CALL_MEDIA_SERVICE(HandleMidiNotify, 0, window, message, wParam, lParam); break;

    case WM_USER + 111: CALL_INPUT_HANDLER(hookedKey, 0, wParam == 1); break;
    case WM_USER + 112: CALL_INPUT_HANDLER(hookedKey, 1, wParam == 1); break;

    case NETWORK_SOCKET_MESSAGE:
        return HandleSocketNotification(window, message, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));

    default: break;
    }
    return CallDefWindowProc_Win(window, message, wParam, lParam);
}

// ---- Window end ------------------------------------------------------------------------------

int EndMainWindow() {
    EnsureWinApiTable_Win();
    HWND window = g_MainWindow.window;
    // Without a window, for instance after a failed start, this part is skipped and only the
    // loading threads, the timer period and the layered bitmap are dealt with.
    if (window) {
        WriteLogUtf16(u"ウィンドウ関連の終了処理... ");
        CallSystemParametersInfo_Win(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
        if (g_WinApi.WINNLSEnableIME) g_WinApi.WINNLSEnableIME(window, TRUE);
        for (int i = 0; i < 64 && g_WinApi.ShowCursor(TRUE) < 0; ++i) {
        }
        // The user may already have closed the window; the handle is then stale and must not be
        // used for these calls.
        if (g_WinApi.IsWindow(window)) {
            g_WinApi.SetWindowRgn(window, nullptr, FALSE);
            g_WinApi.SetMenu(window, nullptr);
        }
        if (!g_MainWindow.closing) {
            g_MainWindow.closing = 1;
            // SendMessage runs the WM_CLOSE handling before it returns, so the window is normally
            // destroyed by the time the loop below starts.
            if (g_WinApi.IsWindow(window)) CallSendMessage_Win(window, WM_CLOSE, 0, 0);
        }
        // Pumps until WM_DESTROY has been seen, but at most 1000 rounds, and stops at once when
        // the pump returns anything but 0.
        for (int i = 0; i < 1000 && !g_MainWindow.destroyed; ++i)
            if (RunMessagePump() != 0) break;
        // A class can be unregistered only when no window of it is left, so this comes after the
        // wait. The name is then free for another CreateMainWindow.
        CallUnregisterClass_Win(g_WindowSettings.className, g_MainWindow.instance);
        CALL_INPUT_HANDLER(windowEnding);
        ClearDroppedFiles();
    }
    // The threads are closed before the rest of the asynchronous loading ends, and the pump
    // function stays in place until both are done.
    CloseASyncLoadThreads();
    CALL_MEDIA_SERVICE(RemoveFileHandleType, 0);
    EndASyncLoad();
    SetASyncLoadMessagePump(nullptr); // the pump reports the end from now on
    LowerTimerResolution();
    ReleaseLayeredWindowBitmap();
    WriteLogUtf16(u"完了\n");
    return 0;
}
