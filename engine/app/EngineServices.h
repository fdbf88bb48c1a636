// The services of other parts of the engine that the helpers in this folder call: message boxes,
// the error reporter, the running event's location, the message catalogue and whole-file reads
// through the file layer. Each is reached through this one place, so that it can be wired to its
// owner as that is built, and so that tests can watch what would otherwise need a person at the
// screen (a message box) or the full engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Message boxes ----------------------------------------------------------------------------
// Shows a message box (no owner window, OK button) with UTF-8 text and caption.
void ShowEngineMessageBox(const std::string &text, const std::string &caption);
using MessageBoxHandler = void (*)(const std::u16string &text, const std::u16string &caption);
// Routes message boxes to `handler` (null: the system's message box). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// ---- Error reports ------------------------------------------------------------------------------
// Reports an engine error of three lines with the save flush set (the error reporter's contract).
void ReportEngineError(const std::string &line1, const std::string &line2, const std::string &line3);
using ErrorReportHandler = void (*)(const std::string &line1, const std::string &line2, const std::string &line3);
// Routes error reports to `handler` (null: standard error). Returns the previous one.
ErrorReportHandler SetErrorReportHandler(ErrorReportHandler handler);

// The text that names the running map event or common event and its line; empty when none runs.
std::string CurrentExecutionLocation();
using ExecutionLocationSource = std::string (*)();
ExecutionLocationSource SetExecutionLocationSource(ExecutionLocationSource source);

// ---- Message catalogue ------------------------------------------------------------------------
// The engine's message for its Japanese text, in the current language (UTF-8).
std::string EngineMessage(const char *japanese);
using MessageCatalogue = std::string (*)(const char *japanese);
MessageCatalogue SetMessageCatalogue(MessageCatalogue catalogue);

// ---- Files through the file layer ---------------------------------------------------------------
// Reads at most `maxBytes` bytes of a file (UTF-8 path). False when it cannot be opened. It reads
// straight from disk until the file layer's OpenFileHandle (which looks into the archives first) is
// wired in here.
bool ReadEngineFile(const std::string &path, size_t maxBytes, std::vector<uint8_t> &bytes);

// ---- The system's own message box (Windows/EngineServicesWin.cpp; a stand-in elsewhere) ---------
void ShowSystemMessageBox(const char16_t *text, const char16_t *caption);
