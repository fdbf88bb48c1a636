// The media layer's log file "Log.txt".
#include "MdLog.h"

#include <cstdarg>
#include <cstring>

#include "MdCoreText.h"
#include "MdLock.h"
#include "MdPlatform.h"

namespace {

struct LogState {
    int off;         // 1: nothing is written
    int started;
    uint32_t startTime;
    int indent;
    int continuation; // 1 when the previous text did not end with a line feed
    int folderFixed;
    char16_t folder[1024];
    char16_t path[1100];
};

LogState g_log;

int g_lastErrorCode;
char16_t g_lastErrorText[1024];

// The log lock lives for the whole process: a thread that logs while the layer ends must never
// meet a deleted lock.
LIB_CRITICAL_SECTION *LogLock() {
    static LIB_CRITICAL_SECTION cs;
    static bool ready = (InitLibCriticalSection(&cs), true);
    (void)ready;
    return &cs;
}

uint32_t NowMs() { return PlatTickCount(); }

void CopyUtf16(char16_t *dst, size_t units, const char16_t *src) {
    size_t n = 0;
    if (src)
        for (; n + 1 < units && src[n]; ++n) dst[n] = src[n];
    dst[n] = 0;
}

// The UTF-16 of one write gathered into a piece of bounded size, written out (as UTF-8 to the file,
// as it is to the debugger's output) whenever the piece is full and at the end. A piece never
// ends between a high surrogate and the unit after it, which the UTF-8 conversion reads as one
// character: the pieces give the same bytes as the whole text would.
class PieceWriter {
public:
    void Put(char16_t c) {
        if (count_ == kPieceUnits) WriteOut(pairOpen_ ? count_ - 1 : count_);
        units_[count_++] = c;
        pairOpen_ = !pairOpen_ && c >= 0xD800 && c <= 0xDBFF;
    }
    void Finish() {
        if (count_ > 0) WriteOut(count_);
    }

private:
    static const size_t kPieceUnits = 1024;
    // Writes the first n units; the rest (at most the open half of a pair) starts the next piece.
    void WriteOut(size_t n) {
        const char16_t carried = n < count_ ? units_[n] : 0;
        units_[n] = 0;
        const size_t bytes = CoreUtf16ToUtf8(units_, n, utf8_);
        PlatLogAppendFile(g_log.path, utf8_, bytes);
        PlatLogDebugOutput(units_);
        count_ -= n;
        units_[0] = carried;
    }
    char16_t units_[kPieceUnits + 1];
    char utf8_[kPieceUnits * 3 + 1];
    size_t count_ = 0;
    bool pairOpen_ = false; // the last unit is a high surrogate waiting for the unit after it
};

// Writes one text under the log lock, unit by unit from `next` (0 at its end): "%d:" and the
// indent unless the previous text left the line open, then the text with its bare line feeds
// written as CR LF. The whole text is written before another thread's text can be.
template <class NextUnit>
void WriteLogUnits(NextUnit next) {
    const size_t kMaxTabs = 64;
    PieceWriter out;
    LIB_CS_GUARD(LogLock());
    bool convertLineFeeds = true;
    char16_t previous = 0;
    for (char16_t c = next(); c != 0; c = next()) {
        if (previous == 0 && !g_log.continuation) {
            char prefix[16];
            const int elapsed = static_cast<int>(NowMs() - g_log.startTime);
            CoreFormatNarrowVa(prefix, sizeof prefix, CHAR_CODE_FORMAT_ASCII, "%d:", elapsed);
            for (const char *p = prefix; *p; ++p) out.Put(static_cast<char16_t>(*p));
            const int indent = g_log.indent;
            for (int i = 0; i < indent && static_cast<size_t>(i) < kMaxTabs; ++i) out.Put(u'\t');
        }
        if (c == u'\n' && convertLineFeeds) {
            if (previous == u'\r')
                convertLineFeeds = false; // the text brings its own CR LF from here on
            else
                out.Put(u'\r');
        }
        out.Put(c);
        previous = c;
    }
    if (previous != 0) g_log.continuation = previous != u'\n';
    out.Finish();
}

int WriteLogWideCore(const char16_t *text, int errorCode) {
    if (errorCode != 0) SetLibLastError(errorCode, text);
    const int result = errorCode != 0 ? -1 : 0;
    if (g_log.off) return result;
    if (!g_log.started && StartLogFile() != 0) return -1;
    if (!text) return result;
    WriteLogUnits([&text] { return *text ? *text++ : char16_t(0); });
    return result;
}

// Logs narrow text of a code page, converted to UTF-16 a piece at a time.
int WriteLogNarrowCore(const char *text, int codePage) {
    if (g_log.off) return 0;
    if (!text) return 0;
    if (!g_log.started && StartLogFile() != 0) return -1;
    char16_t piece[512];
    size_t at = 0, units = 0;
    WriteLogUnits([&]() -> char16_t {
        while (at == units) {
            const int n = CoreTextToUtf16Piece(&text, codePage, piece, sizeof piece / sizeof piece[0]);
            if (n < 0) return 0;
            at = 0;
            units = static_cast<size_t>(n);
        }
        return piece[at++];
    });
    return 0;
}

int FormatNarrowAndLog(int codePage, const char *format, va_list args) {
    char buffer[2048];
    const int n = CoreFormatNarrowV(buffer, sizeof buffer - 1, codePage, format, args);
    buffer[n] = '\n';
    buffer[n + 1] = 0;
    return WriteLogNarrowCore(buffer, codePage);
}

int FormatUtf16AndLog(size_t units, int errorCode, const char16_t *format, va_list args) {
    char16_t buffer[2048];
    if (units > 2048) units = 2048;
    const int n = CoreFormatUtf16V(buffer, units - 1, format, args);
    buffer[n] = u'\n';
    buffer[n + 1] = 0;
    return WriteLogWideCore(buffer, errorCode);
}

} // namespace

int GetLibLastErrorCode() { return g_lastErrorCode; }
const char16_t *GetLibLastErrorText() { return g_lastErrorText; }
void SetLibLastError(int errorCode, const char16_t *text) {
    LIB_CS_GUARD(LogLock());
    g_lastErrorCode = errorCode;
    CopyUtf16(g_lastErrorText, sizeof g_lastErrorText / sizeof g_lastErrorText[0], text);
}

int WriteLogText(const char *text) { return WriteLogNarrowCore(text, CoreNarrowCodePage()); }
int WriteLogA(const char *text) { return WriteLogNarrowCore(text, CHAR_CODE_FORMAT_SHIFTJIS); }
int WriteLogUtf16(const char16_t *text) { return WriteLogWideCore(text, 0); }
int WriteLogW(const char16_t *text) { return WriteLogWideCore(text, 0); }
int WriteLogUtf16WithErrorCode(int errorCode, const char16_t *text) { return WriteLogWideCore(text, errorCode); }
int WriteLogUtf8(const char *text) { return WriteLogNarrowCore(text, CHAR_CODE_FORMAT_UTF8); }
int WriteLogTextAndFail(const char *text) {
    WriteLogText(text);
    return -1;
}

int WriteLogFormatText(const char *format, ...) {
    if (g_log.off) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatNarrowAndLog(CoreNarrowCodePage(), format, args);
    va_end(args);
    return r;
}

int WriteLogFormatUtf8(const char *format, ...) {
    if (g_log.off) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatNarrowAndLog(CHAR_CODE_FORMAT_UTF8, format, args);
    va_end(args);
    return r;
}

int WriteLogFormatA(const char *format, ...) {
    if (g_log.off) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatNarrowAndLog(CHAR_CODE_FORMAT_SHIFTJIS, format, args);
    va_end(args);
    return r;
}

int WriteLogFormatUtf16(const char16_t *format, ...) {
    if (g_log.off) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatUtf16AndLog(1024, 0, format, args);
    va_end(args);
    return r;
}

int WriteLogFormatW(const char16_t *format, ...) {
    if (g_log.off) return 0;
    va_list args;
    va_start(args, format);
    const int r = FormatUtf16AndLog(2048, 0, format, args);
    va_end(args);
    return r;
}

int WriteLogFormatUtf16WithErrorCode(int errorCode, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    const int r = FormatUtf16AndLog(1024, errorCode, format, args);
    va_end(args);
    return r;
}

int IndentLog() {
    ++g_log.indent;
    return 0;
}

int UnindentLog() {
    if (g_log.indent > 0) --g_log.indent;
    return 0;
}

int SetLogOutput(int flag) {
    g_log.off = flag ? 0 : 1;
    return 0;
}

int IsLogOutputEnabled() { return g_log.off ? 0 : 1; }

int SetLogFolder(const char16_t *folder) {
    LIB_CS_GUARD(LogLock());
    if (folder) {
        CopyUtf16(g_log.folder, sizeof g_log.folder / sizeof g_log.folder[0], folder);
        g_log.folderFixed = 1;
    } else {
        g_log.folderFixed = 0;
    }
    return 0;
}

const char16_t *GetLogFilePath() { return g_log.path; }

int StartLogFile() {
    if (g_log.off) return 0;
    LIB_CS_GUARD(LogLock());
    if (g_log.started) return 0;
    if (!g_log.folderFixed) {
        if (PlatGetCurrentDirectory(g_log.folder, sizeof g_log.folder / sizeof g_log.folder[0]) == 0) return -1;
        g_log.folderFixed = 1;
    }
    const size_t cap = sizeof g_log.path / sizeof g_log.path[0];
    CopyUtf16(g_log.path, cap, g_log.folder);
    size_t n = CoreUtf16Length(g_log.path);
    if (n > 0 && g_log.path[n - 1] != u'\\' && g_log.path[n - 1] != u'/') g_log.path[n++] = u'\\';
    const char16_t *name = u"Log.txt";
    for (size_t i = 0; name[i] && n + 1 < cap; ++i) g_log.path[n++] = name[i];
    g_log.path[n] = 0;
    static const unsigned char kSignature[3] = {0xEF, 0xBB, 0xBF};
    PlatLogCreateFile(g_log.path, kSignature, sizeof kSignature);
    g_log.indent = 0;
    g_log.continuation = 0;
    g_log.startTime = NowMs();
    g_log.started = 1;
    return 0;
}

int EndLogFile() {
    LIB_CS_GUARD(LogLock());
    g_log.started = 0;
    return 0;
}
