// The event commands that reach outside the game's own state: the download command (260), which
// hands a URL to the download service (Download.h) or opens it in the user's browser, the file
// command (1000: screenshots, folders, copies, deletions, the frame wait) and the special command
// (10001: folder, screenshot, copy written as one text, the map setting of extra tile images).
// Every path a game names stays inside the game folder (IsSafeGamePath, strict); files are
// written whole (MdAtomicWrite.h).
//
// Waiting: the restart command (1001) and the special command's restart (14), which need the
// shutdown steps of the saves, fonts and media layer; the drop of a cached image after a
// screenshot, which waits for the picture cache.
#pragma once

#include <string>

class EventInterpreter;

bool ExecDownloadCommand(EventInterpreter &interpreter);
bool ExecFileCommand(EventInterpreter &interpreter);
bool ExecSpecialCommand(EventInterpreter &interpreter);

// Opens a URL in the user's browser; false when the system refused. The program's opener is the
// Windows shell's (Windows/FileCommandsWin.cpp); without one (native builds) nothing opens.
using UrlOpener = bool (*)(const std::string &url);
// Returns the previous opener.
UrlOpener SetUrlOpener(UrlOpener opener);

// Installs the handlers of 260, 1000 and 10001 into the dispatch table.
void InstallFileCommands();
