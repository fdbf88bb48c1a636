// The Windows services of the file commands (see FileCommandsWin.h): the user's browser opened by
// the shell's default verb.
#include "app/Windows/FileCommandsWin.h"

#include "app/FileCommands.h"
#include "text/EngineText.h"

#include <windows.h>
#include <shellapi.h>

namespace {

bool OpenUrlWithShell(const std::string &url) {
    static const auto shellExecute = [] {
        HMODULE module = LoadLibraryW(L"shell32.dll");
        return module ? reinterpret_cast<decltype(&::ShellExecuteW)>(
                            reinterpret_cast<void *>(GetProcAddress(module, "ShellExecuteW")))
                      : nullptr;
    }();
    if (!shellExecute) return false;
    const std::u16string wide = Utf8ToWideString(url);
    const HINSTANCE result = shellExecute(nullptr, nullptr, reinterpret_cast<const wchar_t *>(wide.c_str()), L"",
                                          nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

void InstallWindowsFileCommandServices() { SetUrlOpener(OpenUrlWithShell); }
