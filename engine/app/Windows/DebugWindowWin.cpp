/*
 * Connects the shared hot-key, debug-window and start-up step tables to Win32 functions.
 * InstallWindowsDebugAids only stores pointers, so no window or hook exists until one of the
 * stored functions is called. g_debugDialog is the shared state: creation sets it, the text update
 * reads it and destruction clears it. The media layer is told of the same dialog handle, so both
 * sides have to change together.
 */
#include "app/Windows/DebugWindowWin.h"

#include "app/DebugHotKeys.h"
#include "app/DebugWindow.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"

#include "MdGraph.h"
#include "MdWindow.h"

#include "text/EngineText.h"
#include "text/LocaleTable.h"

#include <windows.h>
#include <shellapi.h>

namespace {

// Called first for every message of the main window; flags nothing as handled.
LRESULT CALLBACK HookMainWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    // The low four bits of a system command are used by Windows itself, so they are masked off:
    // 0xF032, sent by a double click on the caption, becomes 0xF030, SC_MAXIMIZE.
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

// The high bit means the key is down at this moment; the low bit, a press since an earlier query,
// is ignored.
bool PrintScreenDown() { return (GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != 0; }

void LocalTime(int fields[6]) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const int values[6] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    for (int i = 0; i < 6; ++i) fields[i] = values[i];
}

// The debug window: dialog 103 of the program's resources and its controls.
constexpr int kDebugDialog = 103, kDebugText = 1001, kSaveLogButton = 1005;
HWND g_debugDialog = nullptr;

// Returning 0 leaves a message to the dialog manager's default handling.
INT_PTR CALLBACK DebugWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CLOSE) {
        DestroyDebugWindow();
        return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kSaveLogButton) {
        // The shell's viewer takes the focus: the game keeps running meanwhile.
        SetRunWhileInactive(1);
        SaveDebugLog();
        // The project's own setting is put back, not the value that was active before the click.
        SetRunWhileInactive(GetGameSettings().RunWhileInactive());
        SetFocus(dialog);
        if (HWND main = static_cast<HWND>(QueryMainWindowHandle())) SetFocus(main);
    }
    return 0;
}

bool CreateDialogWindow() {
    HWND main = static_cast<HWND>(QueryMainWindowHandle());
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDebugDialog), main,
                                     DebugWindowProc, 0);
    // On failure neither g_debugDialog nor the media layer's dialog has been touched.
    if (!dialog) return false;
    g_debugDialog = dialog;
    SetMainMessageDialog(dialog);
    RECT mainRect = {0, 0, 0, 0};
    if (main) GetWindowRect(main, &mainRect);
    // The two flags make the null order handle and the zero size ignored, so only the position
    // changes. Without a main window the rectangle stays all zero.
    SetWindowPos(dialog, nullptr, DebugWindowX(mainRect.right, GetStartupState().monitorRect[2]), mainRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    if (main) SetFocus(main);
    return true;
}

void DestroyDialogWindow() {
    // The media layer drops the handle before the window dies, so it never holds a destroyed
    // dialog.
    if (g_debugDialog) SetMainMessageDialog(nullptr);
    DestroyWindow(g_debugDialog);
    g_debugDialog = nullptr;
}

void ShowDialogText(const std::string &text) {
    HWND edit = g_debugDialog ? GetDlgItem(g_debugDialog, kDebugText) : nullptr;
    if (!edit) return;
    // WM_SETTEXT scrolls the edit control back to its start, so the horizontal position is saved
    // first. Redrawing stays off until the new text is scrolled into place, which avoids flicker.
    const int h = GetScrollPos(edit, SB_HORZ);
    SendMessageW(edit, WM_SETREDRAW, FALSE, 0);
    const std::u16string wide = LocaleToWideString(text, CurrentLocaleName());
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    // The message scrolls by characters and lines: a saved position of 60 gives 10 characters. The
    // control stops at its last line, so 65535 lines means the end of the text.
    SendMessageW(edit, EM_LINESCROLL, static_cast<WPARAM>(h / 6), 65535);
    SendMessageW(edit, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(edit, nullptr, TRUE);
}

void OpenWithShell(const char *name) {
    ShellExecuteW(static_cast<HWND>(QueryMainWindowHandle()), nullptr,
                  reinterpret_cast<const wchar_t *>(Utf8ToWideString(name).c_str()), nullptr, nullptr, SW_SHOWNORMAL);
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
    DebugWindowOps &window = GetDebugWindowOps();
    window.create = CreateDialogWindow;
    window.destroy = DestroyDialogWindow;
    window.showText = ShowDialogText;
    window.openFile = OpenWithShell;
    SubsystemSteps &s = g_SubsystemSteps;
    // These two steps run later from RunGame, the hook once the media library has started.
    s.installDebugMessageHook = [] { SetMainWindowMessageHook(reinterpret_cast<void *>(HookMainWindowMessage)); };
    s.setGraphRestoreCallback = [] { SetGraphRestoreCallback(RestoreAfterDeviceLoss); };
}
