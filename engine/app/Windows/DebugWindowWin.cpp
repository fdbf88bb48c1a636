#include "app/Windows/DebugWindowWin.h"

#include "app/DebugHotKeys.h"
#include "app/SubsystemSteps.h"

#include "MdGraph.h"
#include "MdWindow.h"

#include <windows.h>

namespace {

// Called first for every message of the main window; flags nothing as handled.
LRESULT CALLBACK HookMainWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_SYSCOMMAND) {
        const WPARAM command = wParam & 0xFFF0;
        if (command == SC_MAXIMIZE) MainWindowMaximised() = true;
        else if (command == SC_RESTORE) MainWindowMaximised() = false;
    }
    return 0;
}

void MaximiseMainWindow(bool maximise) {
    if (HWND window = static_cast<HWND>(QueryMainWindowHandle()))
        SendMessageW(window, WM_SYSCOMMAND, maximise ? SC_MAXIMIZE : SC_RESTORE, 0);
}

void FullScreenClientSize(int *width, int *height) {
    *width = GetSystemMetrics(SM_CXFULLSCREEN);
    *height = GetSystemMetrics(SM_CYFULLSCREEN);
}

bool PrintScreenDown() { return (GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != 0; }

void LocalTime(int fields[6]) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const int values[6] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    for (int i = 0; i < 6; ++i) fields[i] = values[i];
}

int RestoreAfterDeviceLoss() {
    RestoreGraphicsAfterDeviceLoss();
    return 0;
}

}  // namespace

void InstallWindowsDebugAids() {
    HotKeyWindowOps &ops = GetHotKeyWindowOps();
    ops.maximiseMainWindow = MaximiseMainWindow;
    ops.fullScreenClientSize = FullScreenClientSize;
    ops.printScreenDown = PrintScreenDown;
    ops.localTime = LocalTime;
    SubsystemSteps &s = g_SubsystemSteps;
    s.installDebugMessageHook = [] { SetMainWindowMessageHook(reinterpret_cast<void *>(HookMainWindowMessage)); };
    s.setGraphRestoreCallback = [] { SetGraphRestoreCallback(RestoreAfterDeviceLoss); };
}
