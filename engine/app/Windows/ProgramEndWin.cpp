// The Windows services of the program's ends (see ProgramEndWin.h).
#include "app/Windows/ProgramEndWin.h"

#include "app/ProgramEnd.h"
#include "text/EngineText.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// Windows removes a font only when the flags match those it was added with, so this works for
// fonts added as FR_PRIVATE.
void RemoveProcessFont(const std::u16string &file) {
    RemoveFontResourceExW(reinterpret_cast<const wchar_t *>(file.c_str()), FR_PRIVATE, nullptr);
}

// The executable's own full path, however long.
std::wstring OwnExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        // A path that does not fit is cut and the returned length equals the buffer's size, so
        // only a smaller length proves the path whole.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // The buffer doubles from 260 (520, 1040 and so on) and the last try is at 33280
        // characters; after that the path counts as unobtainable.
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

bool StartProgramAgain(const std::string &arguments) {
    const std::wstring exe = OwnExecutablePath();
    if (exe.empty()) return false;
    const std::u16string wide = Utf8ToWideString(arguments);
    const HINSTANCE result = ShellExecuteW(nullptr, nullptr, exe.c_str(), reinterpret_cast<const wchar_t *>(wide.c_str()),
                                           nullptr, SW_SHOWNORMAL);
    // The result is no real handle: ShellExecuteW returns a value above 32 on success and an error
    // code otherwise.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

void InstallWindowsProgramEnd() {
    ProgramEndSystem &system = GetProgramEndSystem();
    system.removeProcessFont = RemoveProcessFont;
    system.startProgramAgain = StartProgramAgain;
}
