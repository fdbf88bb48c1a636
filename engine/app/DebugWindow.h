// The test-play debug window: a modeless dialog beside the main window that shows the tail of the
// engine's kept error and debug lines and saves them whole to "DebugLog.txt". The kept text, the
// open flag and the refresh request live here; the dialog itself is the platform's
// (Windows/DebugWindowWin.cpp, through DebugWindowOps).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct DebugWindowState {
    std::string text;             // lines in the current language's code page, each ending in CR LF
    bool open = false;
    bool refreshPending = false;
};
DebugWindowState &GetDebugWindowState();

// What the dialog needs of the platform. Null entries: there is no dialog (the window never opens).
struct DebugWindowOps {
    // Creates and shows the dialog beside the main window; false when it could not be made.
    bool (*create)() = nullptr;
    void (*destroy)() = nullptr;
    // Shows the text (already cut and escaped), keeping the horizontal scroll and showing the end.
    void (*showText)(const std::string &text) = nullptr;
    // Opens a file of the current folder with the shell's default verb.
    void (*openFile)(const char *name) = nullptr;
};
DebugWindowOps &GetDebugWindowOps();

// The most the window shows: the text's last bytes.
constexpr size_t kDebugWindowShownBytes = 2000;
constexpr char kDebugLogFileName[] = "DebugLog.txt";

// Every 01 02 01 becomes a backslash; every other byte stays (a backslash stays a backslash).
std::string EscapeForDebugList(std::string_view text);
// The text the window shows: its last 2,000 bytes (all of a shorter text), started on a character
// boundary of the code page (a character cut by the 2,000-byte mark is left out), escaped.
std::string DebugWindowShownText(const std::string &text, int codePage);
// The bytes of "DebugLog.txt": the whole text escaped, each line ending in CR LF.
std::string DebugLogText(const std::string &text);

// The dialog's x: the smaller of the main window's right edge + 2 and the monitor's right edge - 200.
int DebugWindowX(int mainWindowRight, int monitorRight);

// The monitors the system lists (the enumeration's callback adds them), at most `capacity`.
struct MonitorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct MonitorList {
    std::vector<MonitorRect> rects;
    size_t capacity = 32;
};
// Adds a monitor while the list is below its capacity (monitors beyond it are ignored). Always true:
// the enumeration goes on.
bool CollectMonitorRect(MonitorList &list, const MonitorRect &rect);
// The listed monitor that holds the point, else the one nearest to it (the first of equals); false
// for an empty list.
bool NearestMonitorRect(const MonitorList &list, int x, int y, MonitorRect *out);

void CreateDebugWindow();
void DestroyDebugWindow();
// Shows the current text when the window is open; clears the refresh request in every case.
void RefreshDebugWindow();
// Writes "DebugLog.txt" (a failed write shows the write-error message box), opens it, and reports
// the save through the error reporter.
void SaveDebugLog();

// Sets the debug window's entries of the subsystem steps and of the interpreter's links.
void InstallDebugWindow();
