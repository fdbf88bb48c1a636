// The media layer's outer shell for the native build: no window. The layer starts and ends with
// its log lines, the pump runs the per-frame services that exist here and returns -1 once a quit
// was requested (RequestLibraryQuit), the wait sleeps and spins on the counter, and the clipboard
// is a text in memory.
#include "../MdSystem.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "../DaVuveda.h"
#include "../MdBaseFunc.h"
#include "../MdChar.h"
#include "../MdInput.h"
#include "../MdInputString.h"
#include "../MdLog.h"
#include "../MdNetwork.h"
#include "../MdPlatform.h"
#include "../MdWindow.h"

namespace {

// Starts, pumps and ends the library without a window, and supplies its clocks, date conversion,
// fatal exit and clipboard. Start and end switch one shared state record under the library lock,
// and the pump reads that record to decide whether to run services and whether to report a quit.
// The text-input core gets a table of callbacks at start, which lets it reach the clipboard and
// the pump, and loses it at end. Waiting runs the same pump body, and the tick conversions share
// one 128-bit multiply and divide.
struct HeadlessLibrary {
    int initialised;
    int starting;
    int quit;
    int endingState;
    int pumpGuard;
};

// Static storage starts out as zero, so the library counts as not initialised until
// StartMediaLibrary has run.
HeadlessLibrary g_lib;
std::u16string g_clipboard;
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

int IsMediaLibraryInitialised() { return g_lib.initialised; }
int IsMediaLibraryStarting() { return g_lib.starting; }
int GetQuitFlag() { return g_lib.quit; }
int GetEndingState() { return g_lib.endingState; }
void SetEndingState(int state) { g_lib.endingState = state; }

void RequestLibraryQuit() {
    g_lib.quit = 1;
    SetEndRequestFlag();
}

int StartMediaLibrary() {
    LockLibraryApi();
    // A repeated start skips the whole set-up and still returns 0.
    if (!g_lib.initialised) {
        WriteLogUtf16(u"VUvizuvの初期化処理開始\n");
        IndentLog();
        g_lib.starting = 1;
        // Clears a quit left from an earlier run; otherwise the first pump after a restart would
        // return -1.
        g_lib.quit = 0;
        ClearEndRequestFlag();
        BuildSineTable();
        InitDefaultCharCodeFormats();
        StartLogFile();
        ResetTextInputCore();
        SetTextInputEnvironment(&kHeadlessEnvironment);
        g_lib.initialised = 1;
        g_lib.starting = 0;
        UnindentLog();
        WriteLogUtf16(u"VUvizuvの初期化処理終了\n");
    }
    UnlockLibraryApi();
    return 0;
}

int EndMediaLibrary() {
    if (!g_lib.initialised) return 0;
    LockLibraryApi();
    g_lib.endingState = 1;
    EndNetwork();
    ResetTextInputCore();
    SetTextInputEnvironment(nullptr);
    g_lib.initialised = 0;
    DumpLibAllocations();
    EndLogFile();
    g_lib.endingState = 0;
    UnlockLibraryApi();
    return 0;
}

int PumpWindowMessagesBody() {
    // ProcessKeyInputChars can come back here through the callback table. The guard makes such a
    // nested call return 0 at once, even when a quit is pending, so key handling does not re-enter
    // itself.
    if (g_lib.pumpGuard) return 0;
    if (g_lib.initialised) {
        ServiceNetwork(0);
        ServiceLibMemory();
        g_lib.pumpGuard = 1;
        ProcessKeyInputChars();
        g_lib.pumpGuard = 0;
    }
    return g_lib.quit ? -1 : 0;
}

int PumpWindowMessages() {
    LockLibraryApi();
    const int result = PumpWindowMessagesBody();
    UnlockLibraryApi();
    return result;
}

int WaitMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return 0;
    const uint64_t start = GetPerformanceTicks();
    if (milliseconds > 4) {
        // Pumping with short sleeps stops 4 ms early, because a sleep may overrun, and the counter
        // loop below covers the rest. A wait of 20 ms pumps for about 16 and spins for about 4.
        const uint64_t pumpUntil = start + ConvertMillisecondsToTicks(static_cast<uint64_t>(milliseconds - 4));
        while (GetPerformanceTicks() < pumpUntil) {
            // A quit request ends the wait early, still with 0, so the caller learns of it from
            // its own pump call.
            if (PumpWindowMessagesBody() != 0) return 0;
            PlatSleep(1);
        }
    }
    // Measured from start and not from now, so time spent in the pump counts towards the wait.
    const uint64_t end = start + ConvertMillisecondsToTicks(static_cast<uint64_t>(milliseconds));
    while (GetPerformanceTicks() < end) {
    }
    return 0;
}

// ---- Clocks ----------------------------------------------------------------------------------

int GetMillisecondCount() { return static_cast<int>(PlatTickCount() & 0x7FFFFFFF); }
int IsPerformanceCounterUsed() { return 1; }
void SetPerformanceCounterUsed(int) {}
uint64_t GetPerformanceTickFrequency() { return PlatPerformanceFrequency(); }
uint64_t GetPerformanceTicks() { return PlatPerformanceCounter(); }

namespace {

uint64_t MulDiv64(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    // The product needs more than 64 bits: at 1,000,000,000 ticks a second, a tick count times
    // 1,000,000 passes 2^64 after about five hours.
    uint32_t product[4];
    Multiply128(value, multiplier, product);
    uint64_t quotient = 0;
    Divide128(product, divisor, &quotient);
    return quotient;
}

void FromTm(const std::tm &t, LOCAL_DATE_TIME *out) {
    // std::tm counts years from 1900 and months from 0.
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
}

} // namespace

uint64_t GetSystemMicroseconds() { return MulDiv64(GetPerformanceTicks(), 1000000, GetPerformanceTickFrequency()); }
uint64_t ConvertMillisecondsToTicks(uint64_t ms) { return MulDiv64(ms, GetPerformanceTickFrequency(), 1000); }
uint64_t ConvertTicksToMicroseconds(uint64_t t) { return MulDiv64(t, 1000000, GetPerformanceTickFrequency()); }
uint64_t ConvertTicksToNanoseconds(uint64_t t) { return MulDiv64(t, 1000000000, GetPerformanceTickFrequency()); }

int GetLocalDateTime(LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    const std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    FromTm(t, out);
    return 0;
}

int ConvertFileTimeToLocal(uint64_t fileTime, LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    // 100-ns units since 1601 to seconds since 1970.
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000ull) - 11644473600ll;
    std::tm t;
    // A time that localtime_r cannot express gives -1 and leaves out untouched. As an example,
    // fileTime 116444736000000000 gives 0 seconds, the start of 1970 in UTC, which is then shown
    // in local time.
    if (!localtime_r(&seconds, &t)) return -1;
    FromTm(t, out);
    return 0;
}

// ---- Fatal errors and the clipboard ----------------------------------------------------------

void RaiseFatalError(const char16_t *text) {
    WriteLogW(text ? text : u"");
    WriteLogW(u"\n");
    // Comes after the log writes, since ending the library also ends the log.
    EndMediaLibrary();
    std::exit(-1);
}

// No value is returned because RaiseFatalError ends the process.
int RaiseFatalErrorUtf16(const char16_t *text) { RaiseFatalError(text); }

int GetClipboardTextWide(char16_t *buffer, size_t bufferBytes) {
    if (!g_clipboardHasText) return -1;
    const size_t bytes = (g_clipboard.size() + 1) * sizeof(char16_t);
    // Without a buffer the result is a size in bytes: "ab" gives three units of 2 bytes plus 1, so
    // 7.
    if (!buffer) return static_cast<int>(bytes + 1);
    const size_t capacity = bufferBytes / sizeof(char16_t);
    if (capacity == 0) return -1;
    size_t i = 0;
    // Text that is too long is cut and still returns 0. With bufferBytes 5 the capacity is 2,
    // which holds one unit and the terminator.
    for (; i + 1 < capacity && i < g_clipboard.size(); ++i) buffer[i] = g_clipboard[i];
    buffer[i] = 0;
    return 0;
}

int SetClipboardTextWide(const char16_t *text) {
    // Null stores an empty text that still counts as present, so a later read returns 0 and not
    // -1.
    g_clipboard = text ? text : u"";
    g_clipboardHasText = true;
    return 0;
}
