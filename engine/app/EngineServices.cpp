// Default wiring of the services that other parts of the engine provide (see EngineServices.h).
#include "EngineServices.h"

#include "EngineText.h"
#include "MdPlatformFs.h"

#include <cstdio>

namespace {

// Passes message boxes, error reports, location queries and message look-ups to replaceable
// functions held in these pointers. While a pointer is null, a fallback answers: the system's
// message box, standard error, an empty location or the Japanese text itself. Each setter returns
// the previous pointer, so a caller can put it back afterwards. Reading a file uses none of the
// pointers.
MessageBoxHandler g_messageBoxHandler = nullptr;
ErrorReportHandler g_errorReportHandler = nullptr;
ExecutionLocationSource g_executionLocationSource = nullptr;
MessageCatalogue g_messageCatalogue = nullptr;

}  // namespace

void ShowEngineMessageBox(const std::string &text, const std::string &caption) {
    const std::u16string wideText = Utf8ToWideString(text);
    const std::u16string wideCaption = Utf8ToWideString(caption);
    if (g_messageBoxHandler) g_messageBoxHandler(wideText, wideCaption);
    else ShowSystemMessageBox(wideText.c_str(), wideCaption.c_str());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    const MessageBoxHandler previous = g_messageBoxHandler;
    g_messageBoxHandler = handler;
    return previous;
}

void ReportEngineError(const std::string &line1, const std::string &line2, const std::string &line3) {
    if (g_errorReportHandler) {
        g_errorReportHandler(line1, line2, line3);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n%s\n--------------------\n", line1.c_str(), line2.c_str(), line3.c_str());
}

ErrorReportHandler SetErrorReportHandler(ErrorReportHandler handler) {
    const ErrorReportHandler previous = g_errorReportHandler;
    g_errorReportHandler = handler;
    return previous;
}

std::string CurrentExecutionLocation() {
    return g_executionLocationSource ? g_executionLocationSource() : std::string();
}

ExecutionLocationSource SetExecutionLocationSource(ExecutionLocationSource source) {
    const ExecutionLocationSource previous = g_executionLocationSource;
    g_executionLocationSource = source;
    return previous;
}

std::string EngineMessage(const char *japanese) {
    // An installed catalogue gets the pointer unchecked, null included; only the fallback below
    // turns null into an empty text.
    if (g_messageCatalogue) return g_messageCatalogue(japanese);
    return japanese ? japanese : "";
}

MessageCatalogue SetMessageCatalogue(MessageCatalogue catalogue) {
    const MessageCatalogue previous = g_messageCatalogue;
    g_messageCatalogue = catalogue;
    return previous;
}

bool ReadEngineFile(const std::string &path, size_t maxBytes, std::vector<uint8_t> &bytes) {
    // Cleared before the open, so a failed open leaves no bytes of an earlier read.
    bytes.clear();
    FILE *f = PlatOpenFile(Utf8ToWideString(path).c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[4096];
    while (bytes.size() < maxBytes) {
        // The last request shrinks to what the limit leaves: with maxBytes 5000 the rounds ask for
        // 4096, then 904.
        const size_t want = maxBytes - bytes.size() < sizeof chunk ? maxBytes - bytes.size() : sizeof chunk;
        const size_t got = std::fread(chunk, 1, want, f);
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A short count ends the loop. Below the limit, a file of exactly 4096 bytes takes a
        // second round that gets 0.
        if (got < want) break;
    }
    std::fclose(f);
    return true;
}

#ifndef _WIN32
// The native build has no message boxes: the text goes to standard error.
void ShowSystemMessageBox(const char16_t *text, const char16_t *caption) {
    // Null arguments print as empty text. The converted strings are temporaries that live until
    // the call ends, so their c_str() pointers stay valid for it.
    std::fprintf(stderr, "[%s] %s\n", WideToUtf8String(caption ? caption : u"").c_str(),
                 WideToUtf8String(text ? text : u"").c_str());
}
#endif
