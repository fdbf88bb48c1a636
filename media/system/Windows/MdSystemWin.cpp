// The media layer's start-up and end, the message pump with its per-frame services, the timed
// wait, the fatal-error exit and the clipboard text.
#include "MdSystem.h"

#include <cstring>

#include "MdMemory.h"
#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdChar.h"
#include "MdClock.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdMediaServices.h"
#include "MdNetwork.h"
#include "MdPlatform.h"
#include "MdSystemInternal.h"
#include "Windows/MdInputStringWin.h"
#include "Windows/MdInputWin.h"
#include "Windows/MdWindowWin.h"
#include "MdLayerTexts.h"

namespace {

struct LIBRARY_STATE {
    // Nonzero while the pump is inside ServiceTextInput; a pump entered again from there returns 0
    // at once.
    int pumpGuard;
    char16_t savedFolder[1536]; // 3,072 bytes
    // Nonzero when the folder was read at start-up; the end of the layer changes the current
    // folder back only then.
    int savedFolderValid;
};

LIBRARY_STATE g_lib;

int FitMode() { return CALL_MEDIA_SERVICE(GetFullScreenFitMode, 0); }

// ---- Start-up pieces -------------------------------------------------------------------------

int ReportFatalText(const char16_t *text) { return RaiseFatalErrorUtf16(text); }

// The display-mode check of a full-screen start with a fit mode other than 0.
void CheckFullScreenDisplayMode() {
    // Once set, a 32-bit mode of the right size is accepted although another depth is configured.
    bool relaxed = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int bits = CALL_MEDIA_SERVICE(GetScreenColorBits, 16);
        int width = 640, height = 480;
        CALL_MEDIA_SERVICE(GetMainScreenSize, 0, &width, &height);
        WriteLogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        const int display = CALL_MEDIA_SERVICE(GetCurrentDisplayIndex, 0);
        const int modes = CALL_MEDIA_SERVICE(GetDisplayModeCount, 0, display);
        for (int i = 0; i < modes; ++i) {
            SCREEN_MODE_ENTRY e = {};
            CALL_MEDIA_SERVICE(GetDisplayModeEntry, 0, &e, i, display);
            if (e.width == width && e.height == height && (e.colorBits == bits || (relaxed && e.colorBits == 32)))
                return;
        }
        WriteLogUtf16(u"対応している画面モードなし\n");
        // Only the 640x480 16-bit setting has a fallback; for other settings the start goes on
        // after the log line. With hardware rendering the setting is changed to 640x480 at 32 bits
        // and the next attempt searches for that; without it the setting stays and the next
        // attempt accepts a 32-bit mode. The attempt limit of four ends the search if the setting
        // does not change.
        if (!(width == 640 && height == 480 && bits == 16)) return;
        if (!CALL_MEDIA_SERVICE(IsHardwareRenderingUsed, 1)) {
            if (relaxed) return; // already relaxed: nothing more to try
            relaxed = true;
        } else {
            if (!g_MediaServices.SetScreenMode) return;
            g_MediaServices.SetScreenMode(640, 480, 32, -1);
        }
    }
}

// Colour depth is bits per pixel times planes, for example 32 * 1 = 32. Without a device context
// 32 is assumed, which passes the 24-bit check of the start.
int DesktopColorBits() {
    HDC dc = g_WinApi.GetDC(nullptr);
    if (!dc) return 32;
    const int bits = g_WinApi.GetDeviceCaps(dc, BITSPIXEL) * g_WinApi.GetDeviceCaps(dc, PLANES);
    g_WinApi.ReleaseDC(nullptr, dc);
    return bits;
}

void RunSoundBufferServices() {
    CALL_MEDIA_SERVICE(ServiceSoundBuffers, 0);
    CALL_MEDIA_SERVICE(ServiceStreamSounds, 0);
    CALL_MEDIA_SERVICE(ServiceSoundCycles, 0);
    CALL_MEDIA_SERVICE(ServicePlayingSoundList, 0);
}

bool SingleProcessor() { return GetLogicalProcessorCount() <= 1; }

// Declared ahead because a failed start uses it to undo its own work. With `force` it runs
// although the initialised flag is not set; with `keepLog` both the log and the library's heaps
// stay.
int EndMediaLibraryBodyInternal(bool force, bool keepLog = false);

// The order matters: the API table comes first because the later steps call through it, the
// settings are checked before a window exists, and the window comes before the input devices,
// sound and graphics. A second start returns 0 without doing anything.
int StartMediaLibraryBody() {
    if (g_LibraryFlags.initialised) return 0;
    WriteLogUtf16(kLogLayerStartBegin);
    IndentLog();
    EnsureWinApiTable_Win();

    SetMessagePump(PumpWindowMessagesBody);
    InstallInputWindowHandlers();
    InstallTextInputWindowHandlers();
    g_LibraryFlags.starting = 1;
    g_LibraryFlags.quit = 0;
    // A quit message left in the queue by an earlier run of the layer on this thread would end
    // this one at its first pump.
    MSG stale;
    while (CallPeekMessage_Win(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }

    ClearEndRequestFlag();
    BuildSineTable();
    InitDefaultCharCodeFormats();
    SetLibErrorReportFunc(ReportFatalText);
    CALL_MEDIA_SERVICE(InitArchiveReader, 0);
    CALL_MEDIA_SERVICE(InstallDefaultFileSystem, 0);
    // The size is passed in characters, not bytes, and a result of zero counts as failure.
    g_lib.savedFolderValid =
        PlatGetCurrentDirectory(g_lib.savedFolder, sizeof g_lib.savedFolder / sizeof g_lib.savedFolder[0]) != 0;
    StartLogFile();

    if (!g_WindowSettings.windowed && FitMode() != 0) CheckFullScreenDisplayMode();

    const int desktopBits = DesktopColorBits();
    // A 24-bit desktop stops the start when windowed or with fit mode 0, where the desktop's depth
    // matters. A full-screen start with another fit mode is judged by the configured depth alone.
    if ((desktopBits == 24 && (g_WindowSettings.windowed || FitMode() == 0)) ||
        CALL_MEDIA_SERVICE(GetScreenColorBits, 16) == 24) {
        WriteLogUtf16(kLogLayerNo24BitColor);
        UnindentLog();
        WriteLogUtf16WithErrorCode(0x01010001, kLogLayerStartFailed);
        g_LibraryFlags.starting = 0;
        return -1;
    }

    InitPerformanceCounter();

    LogSystemInformation();
    g_TextInput.newSystemFilters = GetOsVersionCode() > 267 ? 1 : 0; // Windows 10 and later
    CALL_MEDIA_SERVICE(SetGraphRestoreCallback, 0, nullptr);
    StartCom();

    // From here on a failure is collected in `failed` and skips the steps that follow, so that one
    // place below takes everything down.
    bool failed = CreateMainWindow() == -1;
    if (!failed) failed = InitInputDevices() == -1;
    if (!failed) {
        // The results of the sound, soft image and movie steps are not looked at: the start goes
        // on without them. Only the base image and graphics steps can fail it here.
        CALL_MEDIA_SERVICE(InitSoundConvertSystem, 0);
        CALL_MEDIA_SERVICE(InitSoundSystem, 0);
        failed = CALL_MEDIA_SERVICE(InitBaseImageSystem, 0) < 0;
        if (!failed) {
            CALL_MEDIA_SERVICE(InitSoftImageHandles, 0);
            CALL_MEDIA_SERVICE(InitMovieSystem, 0);
            failed = CALL_MEDIA_SERVICE(InitGraphicsSystem, 0) < 0;
        }
    }
    if (!failed) {
        InitTextInput(GetClipboardTextWide, SetClipboardTextWide);
        // Set before the last steps, so a failing InitModelSystem finds the flag already set while
        // an earlier failure does not. The forced end below covers both cases.
        g_LibraryFlags.initialised = 1;
        if (!g_WindowSettings.windowed && FitMode() != 0) ForceForegroundWindow(g_MainWindow.window, 1);
        CALL_MEDIA_SERVICE(StartOnScreenLog, 0);
        CALL_MEDIA_SERVICE(SelectDrawTarget, 0, -2);
        CALL_MEDIA_SERVICE(SelectDrawTarget, 0, -4);
        failed = CALL_MEDIA_SERVICE(InitModelSystem, 0) < 0;
        if (!failed) CALL_MEDIA_SERVICE(InitLive2DSystem, 0);
    }
    if (failed) {
        // Whatever was set up is taken down again, also before the initialised flag was set. The
        // log stays open: closing it here would let the failure line start a new, empty log.
        EndMediaLibraryBodyInternal(true, true);
        UnindentLog();
        WriteLogUtf16(kLogLayerStartFailed);
        g_LibraryFlags.starting = 0;
        return -1;
    }

    g_LibraryFlags.starting = 0;
    UnindentLog();
    WriteLogUtf16(kLogLayerStartEnd);
    return 0;
}

// Takes the layer down roughly in reverse: users go before what they use, such as models before
// graphics and music before the sound system, and the window goes after input and text input. The
// API table is given up last because the steps before it call through it.
int EndMediaLibraryBodyInternal(bool force, bool keepLog) {
    if (!g_LibraryFlags.initialised && !force) return 0;
    EnsureWinApiTable_Win();
    // Lets the pump below leave after its pass limit even when the window is inactive; otherwise
    // an inactive window could hold the end of the layer in the pump's loop.
    g_LibraryFlags.endingState = 1;

    CALL_MEDIA_SERVICE(ReleaseAllSoftImages, 0);
    CALL_MEDIA_SERVICE(EndOnScreenLog, 0);
    EndNetwork();
    CALL_MEDIA_SERVICE(TermLive2DSystem, 0);
    CALL_MEDIA_SERVICE(EndMusicPlayback, 0);
    CALL_MEDIA_SERVICE(TermModelSystem, 0);
    CALL_MEDIA_SERVICE(TermGraphicsSystem, 0);
    CALL_MEDIA_SERVICE(TermBaseImageSystem, 0);
    CALL_MEDIA_SERVICE(TermSoftImageHandles, 0);
    CALL_MEDIA_SERVICE(TermMovieSystem, 0);
    TerminateInputDevices();
    TermTextInput();
    CALL_MEDIA_SERVICE(TermSoundSystem, 0);
    CALL_MEDIA_SERVICE(TermSoundConvertSystem, 0);
    EndMainWindow();
    EndCom();

    g_LibraryFlags.initialised = 0;

    // Let the window's last messages through.
    for (int i = 0; i < 1000; ++i) {
        if (PumpWindowMessagesBody() != 0 || g_LibraryFlags.quit || g_MainWindow.destroyed || !g_MainWindow.window) break;
    }

    const wchar_t *className = g_WindowSettings.className;
    CallUnregisterClass_Win(className, g_MainWindow.instance);
    // If the window is still there, it is destroyed by hand, with up to 50 tries 100 ms apart,
    // about 5 seconds in all. The handle is compared because another program's window may have the
    // same class name, and that one must be left alone.
    for (int i = 0; i < 50 && g_MainWindow.window; ++i) {
        HWND found = CallFindWindow_Win(className, nullptr);
        if (!found || found != g_MainWindow.window) break;
        g_WinApi.DestroyWindow(found);
        g_WinApi.Sleep(100);
    }
    // From here on a pump finds no window, so it takes no messages and runs no services.
    g_MainWindow.window = nullptr;

    if (g_lib.savedFolderValid) PlatSetCurrentDirectory(g_lib.savedFolder);
    CALL_MEDIA_SERVICE(EndArchiveReader, 0);
    DumpLibAllocations();
    if (!keepLog) {
        EndLogFile();
        // Blocks still held (the dump lists them) may still be in use, by a thread that outlives
        // the layer for one: the heaps are given back only when nothing is held.
        if (GetLibAllocCount() == 0) EndLibMemory();
    }
    FreeWinApiTable_Win();
    g_LibraryFlags.endingState = 0;
    return 0;
}

} // namespace

// ---- Start and end ---------------------------------------------------------------------------

int StartMediaLibrary() {
    LockLibraryApi();
    const int result = StartMediaLibraryBody();
    UnlockLibraryApi();
    return result;
}

int EndMediaLibrary() {
    // A cheap test without the lock; the body tests the flag again under it.
    if (!g_LibraryFlags.initialised) return 0;
    LockLibraryApi();
    EndMediaLibraryBodyInternal(false);
    UnlockLibraryApi();
    // Comes after the unlock, since the lock still needs its events to be released.
    ReleaseLibraryApiLock();
    return 0;
}

// ---- Message pump ----------------------------------------------------------------------------

namespace {

// True when the game should pause: the window is in the background or minimised and the program
// has not asked to run on regardless.
bool NotActiveOrMinimised() {
    return (!g_MainWindow.active || g_MainWindow.minimised) && !g_WindowSettings.runWhileInactive;
}

// While this holds, the pump does not return to the game. A window being closed or an entry
// waiting in the ring lets it go, so that the code after the loop can deal with it.
bool InactiveForPump() { return NotActiveOrMinimised() && !g_MainWindow.closing && g_MainWindow.ring.count == 0; }

// The next message of the thread: a poll without a window takes the thread's window-less
// messages and those of every window of the thread, the main window's among them.
bool TakeMessage(MSG *msg) { return CallPeekMessage_Win(msg, nullptr, 0, 0, PM_REMOVE) != 0; }

// A message the accelerator table has used must not be translated or dispatched as well, or one
// key press would act twice.
void DispatchOne(MSG *msg) {
    if (g_MainWindow.accelerator && CallTranslateAccelerator_Win(g_MainWindow.window, g_MainWindow.accelerator, msg))
        return;
    g_WinApi.TranslateMessage(msg);
    CallDispatchMessage_Win(msg);
}

// One message of the engine's dialog window, which IsDialogMessage may take.
void ServeDialogWindow() {
    HWND dialog = g_WindowSettings.dialogWindow;
    if (!dialog) return;
    MSG msg;
    if (!CallPeekMessage_Win(&msg, dialog, 0, 0, PM_REMOVE)) return;
    if (!CallIsDialogMessage_Win(dialog, &msg)) DispatchOne(&msg);
}

// Passes of the message loop in one pump while the game runs, and messages taken in one pass:
// messages that keep arriving (a message whose handling posts the next, a repaint whose present
// asks for the next repaint) wait for the next frame's pump instead of holding the frame. A game
// paused while inactive stays in the loop.
constexpr int kPumpPassLimit = 10;
// With 10 passes, a running game handles at most 10 * 1000 = 10,000 messages in one pump.
constexpr int kPumpMessagesPerPass = 1000;

// Runs once per pass while the game is paused in the pump, because the services after the loop are
// not reached until it ends. The sleep keeps the paused loop from taking a whole processor.
void RunInactiveServices() {
    ServiceLibMemory();
    ServiceNetwork(0);
    if (SingleProcessor()) RunSoundBufferServices();
    CALL_MEDIA_SERVICE(ServiceDeleteAfterPlay, 0);
    CALL_MEDIA_SERVICE(ServiceGraphicsCaches, 0);
    ServiceMainThreadRequests();
    g_WinApi.Sleep(1);
}

} // namespace

// Takes the thread's messages first and then runs the per-frame services, so these see the state
// the messages left. Without a main window it does neither and only reports the quit flag. A
// nested call returns 0 even when a quit is pending; the outer call reports it.
int PumpWindowMessagesBody() {
    if (g_lib.pumpGuard) return 0;
    EnsureWinApiTable_Win();
    g_LibraryFlags.pumpRunning = 1;

    HWND window = g_MainWindow.window;
    const DWORD thread = g_WinApi.GetCurrentThreadId();
    if (window) {
        int passes = 0;
        bool handledInLastPass = true;
        bool leave = false;
        while (!leave) {
            // A running game leaves once a pass has found the queue empty. With one message
            // waiting, pass 0 handles it, pass 1 finds nothing, and the loop ends here before pass
            // 2. While the game is paused this exit is closed, and the loop goes round until the
            // window is active again or another exit applies.
            if (!InactiveForPump() && (g_LibraryFlags.quit || (passes > 0 && !handledInLastPass))) break;

            if (NotActiveOrMinimised()) {
                g_WinApi.Sleep(1);
                const DWORD now = g_WinApi.GetTickCount();
                // Repaints of a paused window are limited to one in more than 64 ms; the request
                // stays set until then, so it is delayed and not lost.
                if (g_MainWindow.repaintRequest && now - g_MainWindow.lastRepaintTime > 64) {
                    CALL_MEDIA_SERVICE(FlipScreenForWindow, 0);
                    g_MainWindow.lastRepaintTime = now;
                    g_MainWindow.repaintRequest = 0;
                }
            }

            handledInLastPass = false;
            MSG msg;
            for (int taken = 0; taken < kPumpMessagesPerPass && TakeMessage(&msg); ++taken) {
                handledInLastPass = true;
                HWND dialog = g_WindowSettings.dialogWindow;
                // IsDialogMessage has already processed the message when it returns nonzero, so it
                // must not be dispatched again.
                if (dialog && CallIsDialogMessage_Win(dialog, &msg)) {
                    ServeDialogWindow();
                    continue;
                }
                // The low word of wParam is nonzero when the program is being activated. The flag
                // is set before the dispatch, so the handlers already see the new state.
                if (msg.message == WM_ACTIVATEAPP && IsWindowedOrFitMode0())
                    g_MainWindow.active = LOWORD(msg.wParam) != 0;
                if (g_LibraryFlags.quit) {
                    leave = true;
                    break;
                }
                // Only sets the flag; the loop ends at the next message taken or, if there is
                // none, at the quit test after this pass.
                if (msg.message == WM_QUIT) RequestLibraryQuit();
                DispatchOne(&msg);
                ServeDialogWindow();
            }
            if (leave) break;

            if (NotActiveOrMinimised()) RunInactiveServices();

            // Another thread gets one pass only: the main window's messages do not arrive in its
            // queue, so it could wait for an activation without end.
            if (g_LibraryFlags.quit || thread != g_MainWindow.threadId) break;
            ++passes;
            // The pass limit does not apply to a paused game, which is meant to stay here, except
            // while the layer is ending.
            if (passes >= kPumpPassLimit && (g_LibraryFlags.endingState != 0 || !InactiveForPump())) break;
        }

        if (thread == g_MainWindow.threadId) ServiceFullScreenCursor();
        if (!g_MainWindow.closing) DrainActivateMessages();

        if (SingleProcessor()) RunSoundBufferServices();
        CALL_MEDIA_SERVICE(ServiceDeleteAfterPlay, 0);
        CALL_MEDIA_SERVICE(ServiceGraphicsCaches, 0);
        // After a quit request, requests of other threads are no longer served from here.
        if (!g_LibraryFlags.quit) ServiceMainThreadRequests();
        CALL_MEDIA_SERVICE(ServiceMusicState, 0);
        // The keyboard is read before ServiceTextInput below, so that text input works with this
        // frame's keys.
        RefreshKeyboardState();
        ServicePads();
        ServiceNetwork(0);
        ServiceLibMemory();
        CALL_MEDIA_SERVICE(ServiceAudioDeviceChange, 0);

        // The text input may pump by itself; the guard turns such a call into a return of 0, so
        // messages and services do not run inside each other.
        g_lib.pumpGuard = 1;
        ServiceTextInput();
        g_lib.pumpGuard = 0;
    }

    g_LibraryFlags.pumpRunning = 0;
    return g_LibraryFlags.quit ? -1 : 0;
}

void SleepUntilWindowMessage(unsigned milliseconds) {
    EnsureWinApiTable_Win();
    // A message wait watches the calling thread's own queue only, so on another thread it would
    // not be woken by the window's messages and a plain sleep does the same.
    if (!g_MainWindow.window || g_WinApi.GetCurrentThreadId() != g_MainWindow.threadId ||
        !g_WinApi.MsgWaitForMultipleObjects) {
        g_WinApi.Sleep(milliseconds);
        return;
    }
    // Every kind of message but a repaint: a window whose repaint is never validated would wake the
    // wait at once, again and again.
    g_WinApi.MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT & ~QS_PAINT);
}

int PumpWindowMessages() {
    LockLibraryApi();
    const int result = PumpWindowMessagesBody();
    UnlockLibraryApi();
    return result;
}

// ---- Fatal errors ----------------------------------------------------------------------------

void RaiseFatalError(const char16_t *text) {
    WriteLogW(text ? text : u"");
    WriteLogW(u"\n");
    // Not forced: an error raised before the initialised flag is set skips the take-down and goes
    // straight to the process exit.
    EndMediaLibraryBodyInternal(false);
    ReleaseLibraryApiLock();
    // Ending the layer gives up the API table, so it is filled again for the exit call. The direct
    // call below serves when the table has no entry.
    EnsureWinApiTable_Win();
    if (g_WinApi.ExitProcess) g_WinApi.ExitProcess(static_cast<UINT>(-1));
    ExitProcess(static_cast<UINT>(-1));
}

int RaiseFatalErrorUtf16(const char16_t *text) {
    if (!text) text = u"";
    const int wide = GetCurrentWideCharCodeFormat();
    // Does not return, so the rest handles only wide formats that need a conversion.
    if (wide == CHAR_CODE_FORMAT_UTF16LE) RaiseFatalError(text);
    size_t units = 0;
    while (text[units]) ++units;
    char16_t stackBuffer[512];
    // Allows 4 bytes for each UTF-16 unit and 8 to spare: a text of 600 units gets 2,408 bytes.
    // Texts under 512 units use the stack, which avoids an allocation in the middle of a fatal
    // error.
    const size_t bytes = units * 4 + 8;
    char16_t *buffer = stackBuffer;
    if (units >= 512) {
        buffer = static_cast<char16_t *>(LIB_ALLOC(bytes));
        if (!buffer) return -1;
    }
    ConvertStringCharCode(text, -1, CHAR_CODE_FORMAT_UTF16LE, buffer,
                          buffer == stackBuffer ? sizeof stackBuffer : bytes, wide);
    // The heap buffer is not given back, because this call ends the process.
    RaiseFatalError(buffer);
}

// ---- Clipboard -------------------------------------------------------------------------------

int GetClipboardTextWide(char16_t *buffer, size_t bufferBytes) {
    EnsureWinApiTable_Win();
    // Fails while another program has the clipboard open, which the caller sees as no text. After
    // this succeeds, each way out must close the clipboard again.
    if (!g_WinApi.OpenClipboard(g_MainWindow.window)) return -1;
    // The handle belongs to the clipboard: it is locked and read but not freed.
    HANDLE data = g_WinApi.IsClipboardFormatAvailable(CF_UNICODETEXT) ? g_WinApi.GetClipboardData(CF_UNICODETEXT)
                                                                         : nullptr;
    if (!data) {
        g_WinApi.CloseClipboard();
        return -1;
    }
    // This is the size of the memory block, which can be larger than the text; the size query
    // therefore gives an upper bound.
    const size_t size = g_WinApi.GlobalSize(data);
    if (!buffer) {
        g_WinApi.CloseClipboard();
        return static_cast<int>(size + 1);
    }
    int result = -1;
    const char16_t *text = static_cast<const char16_t *>(g_WinApi.GlobalLock(data));
    const size_t capacity = bufferBytes / sizeof(char16_t);
    if (text && capacity > 0) {
        const size_t available = size / sizeof(char16_t);
        size_t i = 0;
        // Stops at the terminator, at the end of the block in case it has none, or one unit before
        // the buffer is full. With 8 bytes the capacity is 4, so at most 3 units are copied.
        while (i + 1 < capacity && i < available && text[i]) {
            buffer[i] = text[i];
            ++i;
        }
        buffer[i] = 0;
        result = 0;
    }
    if (text) g_WinApi.GlobalUnlock(data);
    // Closed only after the copy, since the data may change or go away once the clipboard is free
    // for others.
    g_WinApi.CloseClipboard();
    return result;
}

// Builds the block completely before opening the clipboard, so that a failed allocation leaves the
// old contents in place. Returns 0 on failure too, so callers cannot tell from the result whether
// the text was set.
int SetClipboardTextWide(const char16_t *text) {
    EnsureWinApiTable_Win();
    if (!text) text = u"";
    size_t units = 0;
    while (text[units]) ++units;
    // The clipboard requires a movable block; the extra unit is the terminator.
    HGLOBAL block = g_WinApi.GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(char16_t));
    if (!block) return 0;
    char16_t *p = static_cast<char16_t *>(g_WinApi.GlobalLock(block));
    if (!p) {
        g_WinApi.GlobalFree(block);
        return 0;
    }
    std::memcpy(p, text, (units + 1) * sizeof(char16_t));
    g_WinApi.GlobalUnlock(block);
    if (g_WinApi.OpenClipboard(g_MainWindow.window)) {
        // Emptying removes the old contents in all formats and is needed before new data is set.
        g_WinApi.EmptyClipboard();
        // On success the system owns the block and it must not be freed here; after a failure it
        // is still ours.
        if (!g_WinApi.SetClipboardData(CF_UNICODETEXT, block)) g_WinApi.GlobalFree(block);
        g_WinApi.CloseClipboard();
    } else {
        g_WinApi.GlobalFree(block);
    }
    return 0;
}
