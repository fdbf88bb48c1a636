// The engine's error reporter: every error or warning that a game's data or commands cause while
// the game scene runs goes through ReportError. It appends the report to "Game_ErrorLog.txt",
// shows it on a panel over the frozen screen, keeps it for the debug window and for system string
// 54, and waits until the player acknowledges it; the game then goes on. It is silent while the
// scene control's abort byte is set or the scene mode is 0 or less.
#pragma once

#include <cstddef>
#include <string>

struct ExecutionLocation;

// The reporter. Lines are UTF-8 and may be empty; with flushSaves the pending saves are written first.
void ReportError(bool flushSaves, const std::string &line1, const std::string &line2, const std::string &line3);
// True while ReportError shows nothing: the scene control's abort byte is set or the scene mode
// is 0 or less (before the game scene runs, at the title point, during a reset).
bool IsErrorReporterSilent();

// Appends one line to "Game_ErrorLog.txt" in the current folder (created when missing). The line
// goes to the file whole, in one write, or not at all; the file is never truncated or removed
// here. True when the line was written.
bool AppendErrorLog(const char *line);
// Removes "Game_ErrorLog.txt" (the start-up does, so the file holds the reports of one run); true.
bool DeleteErrorLog();
// The error panel's font: the catalogue's "Meiryo", size 11, font type 2, thickness 5.
void PrepareErrorScreenFont();

// ---- The texts of a report (what ReportError formats; no side effects) ------------------------

// The bytes one line adds to the log: the line up to its first NUL, every LF written as CR LF
// and the line ended by CR CR LF, as a text-mode stream writes the line and "\r\n".
std::string ErrorLogBytes(const char *line);
// The line with the executable folder hidden: with `anywhere`, everything up to and including the
// folder's first occurrence goes; otherwise only a leading folder goes.
std::string HideExecutableFolder(const std::string &line, const std::string &folder, bool anywhere);
// Where a line too wide for the screen is split onto two panel lines: its first half in bytes,
// moved back to the start of the character it would cut.
size_t PanelSplitPoint(const std::string &line);
// The location added to the debug window's copy of a report: " -->[", "MapEv%d/" while a map event
// runs, "ｺﾓﾝ%d/" while a common event runs, and "%d行]" with the line (catalogue texts).
std::string ErrorLocationText(const ExecutionLocation &location);

struct ErrorReportTexts {
    std::string lines[3];      // with the executable folder hidden
    std::string logBytes;      // the four log lines as they reach the file
    std::string debugText;     // UTF-8; the debug window's copy with the location
    std::string lastErrorText; // system string 54
};
ErrorReportTexts FormatErrorReport(const std::string &line1, const std::string &line2, const std::string &line3,
                                   const std::string &executableFolder, const ExecutionLocation &location);
