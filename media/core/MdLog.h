// The media layer's log "Log.txt": UTF-8 with a byte-order signature, lines ending in CR LF, each
// line starting with "%d:" (milliseconds since the log started) and one tab per indent level.
// A text that does not end with a line feed leaves the line open for the next text.
//
// Text arguments: "Text" forms take the layer's char format (UTF-8 once the engine has set it),
// "A" forms Shift-JIS (code page 932), "Utf8" forms UTF-8, "Utf16" forms UTF-16LE, "W" forms the
// wide format (UTF-16LE too). In the printf forms %s takes text of the form's own format (wide
// text in the UTF-16 and wide forms, where %S takes narrow text of the char format).
// The plain forms append no line break; the Format (printf) forms always append one.
// The plain forms return 0, or -1 when the log cannot be started. Thread-safe: each text is
// written whole before another thread's.
//
// The log lies below the memory manager, which logs: it takes no memory from it. A text of any
// length is converted and written in pieces of fixed buffers, with the same bytes as at once.
#pragma once

#include <cstddef>

// Plain text.
int WriteLogText(const char *text);
int WriteLogA(const char *text);
int WriteLogUtf16(const char16_t *text);
int WriteLogW(const char16_t *text);
// UTF-8 whatever the char format is: the layer's own messages, written in its UTF-8 sources.
int WriteLogUtf8(const char *text);
// Records code and text as the layer's last error, logs the text; -1 when code is not 0, else 0.
int WriteLogUtf16WithErrorCode(int errorCode, const char16_t *text);
// WriteLogText, then returns -1.
int WriteLogTextAndFail(const char *text);

// printf forms (the layer's own printf family); each appends "\n".
int WriteLogFormatText(const char *format, ...);        // layer char format, 2,048 bytes
int WriteLogFormatA(const char *format, ...);           // Shift-JIS, 2,048 bytes
int WriteLogFormatUtf8(const char *format, ...);        // UTF-8, 2,048 bytes
int WriteLogFormatUtf16(const char16_t *format, ...);   // UTF-16LE, 1,024 units
int WriteLogFormatW(const char16_t *format, ...);       // wide, 2,048 units
int WriteLogFormatUtf16WithErrorCode(int errorCode, const char16_t *format, ...);

// Nesting.
int IndentLog();
int UnindentLog(); // not below 0

// Non-zero switches the log on (the default), 0 off.
int SetLogOutput(int flag);
int IsLogOutputEnabled();
// Starts the log (recreates the file with its signature). Called by the layer's start-up and by
// the first line. 0, or -1 when the file cannot be started.
int StartLogFile();
// Ends the log (the layer's end). Returns 0.
int EndLogFile();

// Where the log goes: the folder is the current folder when the log starts, unless set here before.
// The path is UTF-16LE; NULL returns to the current folder. Returns 0.
int SetLogFolder(const char16_t *folder);
// The full path of the log file once started (UTF-16LE), or an empty text.
const char16_t *GetLogFilePath();

// The layer's last error: the code and text of the latest logged error (WriteLog...WithErrorCode).
int GetLibLastErrorCode();
const char16_t *GetLibLastErrorText();
void SetLibLastError(int errorCode, const char16_t *text);

// ---- Platform halves (Windows/MdLogWin.cpp, Posix/MdLogPosix.cpp) ----------------------------
// Deletes the file, creates it new with `bytes` in it. false when it cannot be created.
bool PlatLogCreateFile(const char16_t *path, const void *bytes, size_t byteCount);
// Opens the file (creating it when missing), appends the bytes, closes it.
bool PlatLogAppendFile(const char16_t *path, const void *bytes, size_t byteCount);
// Sends a line to the debugger's output (where the platform has one).
void PlatLogDebugOutput(const char16_t *text);
