// The media layer's outer shell for the native build: no window. The layer starts and ends with
// its log lines, the pump runs the per-frame services that exist here and returns -1 once a quit
// was requested (RequestLibraryQuit), the wait sleeps (with no window to wake it) and spins the last part, and the clipboard
// is a text in memory.
#include "MdSystem.h"

#include <cstdlib>
#include <string>

#include "MdMemory.h"
#include "MdBaseFunc.h"
#include "MdChar.h"
#include "MdClock.h"
#include "MdInput.h"
#include "MdInputString.h"
#include "MdLibraryState.h"
#include "MdLog.h"
#include "MdNetwork.h"
#include "MdPlatform.h"
#include "MdSystemInternal.h"
#include "MdWindow.h"
#include "MdLayerTexts.h"

namespace {

struct HeadlessLibrary {
    // Nonzero while the pump is inside ProcessKeyInputChars, so that a pump entered again from the
    // text input, which holds PumpWindowMessagesBody in its environment, returns 0 at once instead
    // of recursing.
    int pumpGuard;
};

HeadlessLibrary g_lib;
std::u16string g_clipboard;
// Tells an empty text from no text: after SetClipboardTextWide(u"") a read succeeds with a lone
// terminator, before any set it returns -1.
bool g_clipboardHasText = false;

int HeadlessClipboardGet(char16_t *buffer, size_t bytes) { return GetClipboardTextWide(buffer, bytes); }

const TEXT_INPUT_ENVIRONMENT kHeadlessEnvironment = {
    [] { return IsKeyDown(0x2A) || IsKeyDown(0x36) ? 1 : 0; },
    [] { return IsKeyDown(0x1D) || IsKeyDown(0x9D) ? 1 : 0; },
    HeadlessClipboardGet,
    SetClipboardTextWide,
    PumpWindowMessagesBody,
    nullptr,
    nullptr,
    [] { return static_cast<uint32_t>(GetMillisecondCount()); },
};

} // namespace


int StartMediaLibrary() {
    LockLibraryApi();
    if (!g_LibraryFlags.initialised) {
        WriteLogUtf16(kLogLayerStartBegin);
        IndentLog();
        SetMessagePump(PumpWindowMessagesBody);
        g_LibraryFlags.starting = 1;
        g_LibraryFlags.quit = 0;
        ClearEndRequestFlag();
        BuildSineTable();
        InitDefaultCharCodeFormats();
        StartLogFile();
        ResetTextInputCore();
        SetTextInputEnvironment(&kHeadlessEnvironment);
        // Set after the pieces above are ready, because the pump runs its services only while this
        // flag is set.
        g_LibraryFlags.initialised = 1;
        g_LibraryFlags.starting = 0;
        UnindentLog();
        WriteLogUtf16(kLogLayerStartEnd);
    }
    UnlockLibraryApi();
    return 0;
}

int EndMediaLibrary() {
    // An end without a start, or a second one, returns here without touching the lock.
    if (!g_LibraryFlags.initialised) return 0;
    LockLibraryApi();
    g_LibraryFlags.endingState = 1;
    EndNetwork();
    ResetTextInputCore();
    SetTextInputEnvironment(nullptr);
    g_LibraryFlags.initialised = 0;
    // The dump comes before EndLogFile so that the log is still open for it.
    DumpLibAllocations();
    EndLogFile();
    g_LibraryFlags.endingState = 0;
    UnlockLibraryApi();
    return 0;
}

// A nested call returns 0 even when a quit is pending; the outer call reports the quit, since it
// reads the flag after its services have run.
int PumpWindowMessagesBody() {
    if (g_lib.pumpGuard) return 0;
    if (g_LibraryFlags.initialised) {
        ServiceNetwork(0);
        ServiceLibMemory();
        g_lib.pumpGuard = 1;
        ProcessKeyInputChars();
        g_lib.pumpGuard = 0;
    }
    return g_LibraryFlags.quit ? -1 : 0;
}

void SleepUntilWindowMessage(unsigned milliseconds) { PlatSleep(milliseconds); }

int PumpWindowMessages() {
    LockLibraryApi();
    const int result = PumpWindowMessagesBody();
    UnlockLibraryApi();
    return result;
}

// ---- Fatal errors and the clipboard ----------------------------------------------------------

void RaiseFatalError(const char16_t *text) {
    WriteLogW(text ? text : u"");
    WriteLogW(u"\n");
    EndMediaLibrary();
    std::exit(-1);
}

int RaiseFatalErrorUtf16(const char16_t *text) { RaiseFatalError(text); }

int GetClipboardTextWide(char16_t *buffer, size_t bufferBytes) {
    if (!g_clipboardHasText) return -1;
    // Counts the terminator: for "abc" this is (3 + 1) * 2 = 8 bytes, and the size query returns
    // 9.
    const size_t bytes = (g_clipboard.size() + 1) * sizeof(char16_t);
    if (!buffer) return static_cast<int>(bytes + 1);
    const size_t capacity = bufferBytes / sizeof(char16_t);
    // Fewer than 2 bytes cannot hold even the terminator.
    if (capacity == 0) return -1;
    size_t i = 0;
    // One unit stays free for the terminator: with 6 bytes the capacity is 3, so "abcd" is cut to
    // "ab". The default size is so large that nothing is cut.
    for (; i + 1 < capacity && i < g_clipboard.size(); ++i) buffer[i] = g_clipboard[i];
    buffer[i] = 0;
    return 0;
}

int SetClipboardTextWide(const char16_t *text) {
    // A null text is stored as an empty one and still counts as text.
    g_clipboard = text ? text : u"";
    g_clipboardHasText = true;
    return 0;
}
