// Path, folder and small file helpers (see EnginePaths.h).
#include "EnginePaths.h"

#include "text/EngineText.h"
#include "MdAtomicWrite.h"
#include "MdPlatformFs.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

#include <cstdio>
#include <cstring>

// Finds the program's folder, recognises movie names, writes text files and converts chip numbers.
// The writer that shows a message box calls the silent one and adds only the report. The chip
// conversion reports a number it cannot map through the data services, with a location from a
// function that callers install.
std::u16string GetExeFolderWide() {
    const std::u16string exe = PlatExecutablePath();
    const size_t cut = exe.find_last_of(u"\\/");
    // The + 1 keeps the separator, so a file name can be appended directly.
    return cut == std::u16string::npos ? std::u16string() : exe.substr(0, cut + 1);
}

std::string GetExeFolder() { return WideToUtf8String(GetExeFolderWide()); }

bool IsMovieFileName(const std::string &name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    for (char &c : ending)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ending == ".avi" || ending == ".mpg" || ending == ".mp4" || ending == ".ogv";
}

bool WriteCrLfTextFile(const std::string &text, const std::string &path) {
    const std::string content = ReplaceAllText(std::string(text.c_str()), "\n", "\r\n");
    return WriteFileAtomically(Utf8ToWideString(path).c_str(), content.data(), content.size()) == 0;
}

bool WriteTextFile(const std::string &text, const std::string &path) {
    if (WriteCrLfTextFile(text, path)) return true;
    GetDataServices().messageBox(
        FormatDataText(TranslateText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), {path}),
        TranslateText("書き込みエラー"), kDataMsgOk);
    return false;
}

namespace {

ExecutionLocationSource g_executionLocationSource = nullptr;

}  // namespace

ExecutionLocationSource SetExecutionLocationSource(ExecutionLocationSource source) {
    const ExecutionLocationSource previous = g_executionLocationSource;
    g_executionLocationSource = source;
    return previous;
}

int ConvertChipNumber(int n) {
    // 0 to 7 are equal in both numberings; from 8 on the result is 24 higher, so 8 gives 32.
    if (n >= 8) return static_cast<int>(static_cast<unsigned>(n) + 24u);  // wraps as the numbers always did
    if (n >= 0) return n;
    // This range fills the gap 8 to 31 that the shift above leaves: -11 gives 8, -34 gives 31. -10
    // to -1 and numbers below -34 go on to the error report.
    if (n >= -34 && n <= -11) return -3 - n;
    GetDataServices().reportError(true, TranslateText("チップ番号変換に失敗しました、開発者に連絡してください"),
                                  FormatDataText(TranslateText("変換しようとしたチップ番号 [%d]"), {n}),
                                  g_executionLocationSource ? g_executionLocationSource() : std::string());
    return 0;
}
