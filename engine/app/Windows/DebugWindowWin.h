// The hot keys' and the debug aids' Win32 side: the debug window's dialog (resource 103 of
// DebugWindow.rc), the main window's message hook that keeps the
// maximised flag, the window's maximise and restore, the desktop's full-screen client size, Print
// Screen's asynchronous state and the local time (app/DebugHotKeys.h), and the graphics restore
// after a lost device.
#pragma once

void InstallWindowsDebugAids();
