// The download, file and special commands (see FileCommands.h).
#include "app/FileCommands.h"

#include "app/Download.h"
#include "app/FrameLoop.h"
#include "app/ProgramEnd.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/MapSettingTable.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/StringFileAccess.h"
#include "scene/CachedImageFiles.h"
#include "text/EngineText.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdAtomicWrite.h"
#include "MdGraphSave.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <algorithm>

namespace {

UrlOpener g_urlOpener = nullptr;

constexpr char kOutsideGameFolderText[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
constexpr char kScreenshotFailedText[] = "スクリーンショットの保存に失敗しました.";
constexpr char kFileCopyFailedText[] = "ファイルのコピーに失敗しました。";
constexpr char kDataFolderRefusedText[] = "Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。";
constexpr char kBrowserSchemeText[] =
    "【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。";
constexpr char kDownloadBusyText[] = "前のインターネット接続が未終了です、以下のURLに接続できませんでした";
// Used as they stand (not translated).
constexpr char kCopyNoArrowText[] = "[Copy Error] Not found \">>\"";
constexpr char kMapSettingNoArrowText[] = "[MapSetting Error] Not found \"=>\"";

constexpr int32_t kCommonSelfFirst = 1600000, kCommonSelfLast = 1699999;
constexpr int kJpegQualityFile = 85, kJpegQualitySpecial = 95, kPngLevel = 6;

void Report(const char *japanese, const std::string &line2, const std::string &line3) {
    ReportInterpreterError(TranslateText(japanese), line2, line3);
}

// String argument i expanded in variables-only mode.
std::string ExpandedText(EventInterpreter &in, size_t i) { return in.ExpandText(CommandText(*in.current, i), true); }

// A name relative to the game folder as the platform calls take it: the full path in UTF-16 with
// "/" (both systems read that).
std::u16string PlatformPath(const std::string &path) {
    return Utf8ToWideString(ReplaceAllText(PathInGameFolder(path), "\\", "/"));
}

// True when `path` stays inside the game folder; otherwise reported with the unsafe-path text.
bool SafePathOrReport(const std::string &path) {
    if (IsSafeGamePath(path, 1)) return true;
    Report(kOutsideGameFolderText, path, FormatExecutionLocation());
    return false;
}

bool BeginsWithIgnoringCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(head[i])) return false;
    }
    return true;
}

// A game packed into archives has no game folder until it writes something: the commands that
// write make it first, so they write where they would for a loose game. Folders of the path below
// it are not made (the folder command makes one level).
void MakeGameFolder() { MakeFoldersInGameFolder(std::string()); }

// The folder `path` (one level: its parent must be there); a failure is not reported.
void MakeFolder(const std::string &path) {
    MakeGameFolder();
    PlatCreateFolder(PlatformPath(path).c_str());
}

// The screen saved as JPEG (type 1) or PNG (type 2); 0 or -1.
int SaveScreen(const std::string &path, int type, int jpegQuality) {
    MakeGameFolder();
    const GameStateSetup &setup = GetGameStateSetup();
    const std::string name = ReplaceAllText(PathInGameFolder(path), "\\", "/");
    return SaveDrawTargetToFile(0, 0, setup.screenWidth, setup.screenHeight, name.c_str(), type, jpegQuality, 1,
                                kPngLevel);
}

// Pictures that show a screenshot's file load it again: images are named from the game folder too.
void DropCachedImage(const std::string &path) { InvalidateCachedImageFile(ReplaceAllText(path, "\\", "/")); }

// Copies `from` over `to` whole: `to` is replaced only when the copy has succeeded.
bool CopyGameFile(const std::string &from, const std::string &to) {
    MakeGameFolder();
    return CopyFileAtomically(PlatformPath(from).c_str(), PlatformPath(to).c_str()) == 0;
}

}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
    const UrlOpener previous = g_urlOpener;
    g_urlOpener = opener;
    return previous;
}

// ---- 260: download --------------------------------------------------------------------------------

bool ExecDownloadCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flagsA = CommandArg(c, 1);
    int32_t result = CommandArg(c, 2);
    const int32_t flagsB = c.intArgs.size() >= 4 ? CommandArg(c, 3) : 0;
    auto bit = [flagsB](int n) { return (flagsB >> n & 1) != 0; };
    const bool utf8Data = IsGameDataUtf8() != 0;

    std::string url = ExpandedText(in, 0);
    const std::string target = DecodeControlCodesToText(ExpandedText(in, 1));
    int32_t *wait = (flagsA & 2) ? &in.waitDownload : nullptr;
    if (result >= kCommonSelfFirst && result <= kCommonSelfLast) result = in.AbsoluteId(result, false);
    if (!(bit(1) && utf8Data)) url = Utf8ToLocaleString(url, CurrentLocaleName());
    const bool convertText = !(bit(8) && utf8Data);
    if (bit(2)) {
        const size_t query = url.find('?');
        if (query != std::string::npos) url = url.substr(0, query + 1) + EncodeUrl(std::string_view(url).substr(query + 1));
    }
    bool post = false;
    std::string form;
    if (bit(4) && c.stringArgs.size() >= 3) {
        post = true;
        form = DecodeControlCodesToText(ExpandedText(in, 2));
        if (!(bit(5) && utf8Data)) form = Utf8ToLocaleString(form, CurrentLocaleName());
        if (bit(6)) form = EncodeUrl(form);
    }

    if (result == -4 || result == -1) {
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            Report(kBrowserSchemeText, url, FormatExecutionLocation());
            return true;
        }
        if (g_urlOpener) g_urlOpener(url);
        return true;
    }
    if (!SafePathOrReport(target)) return true;
    const bool busy = GetDownloadState().busy;
    if (!StartDownload(url, target, (flagsA & 1) != 0, result, wait, post, form, convertText) && busy)
        Report(kDownloadBusyText, CommandText(c, 0), std::string());
    return true;
}

// ---- 1000: file -----------------------------------------------------------------------------------

bool ExecFileCommand(EventInterpreter &in) {
    const int32_t operation = CommandArg(*in.current, 1);
    if (operation < 0 || operation > 5) return true;
    if (operation == 5) {
        AddPendingFrameWait(in.ReadInt(CommandArg(*in.current, 2)));
        return true;
    }
    const std::string path = ExpandedText(in, 0);
    if (!SafePathOrReport(path)) return true;
    switch (operation) {
    case 0:
    case 4:
        if (SaveScreen(path, operation == 0 ? 1 : 2, kJpegQualityFile) != 0) {
            Report(kScreenshotFailedText, path, FormatExecutionLocation());
            return true;
        }
        DropCachedImage(path);
        break;
    case 1: MakeFolder(path); break;
    case 2: {
        const std::string to = ExpandedText(in, 1);
        if (!SafePathOrReport(to)) return true;
        if (!CopyGameFile(path, to)) Report(kFileCopyFailedText, path + " => " + to, FormatExecutionLocation());
        break;
    }
    case 3:
        // Backslashes count as "/" here, so "Data\x" is the data folder's too.
        if (BeginsWithIgnoringCase(ReplaceAllText(path, "\\", "/"), GetDataFolderText())) {
            Report(kDataFolderRefusedText, path, FormatExecutionLocation());
            return true;
        }
        PlatFileRemove(PlatformPath(path).c_str());
        break;
    default: break;
    }
    return true;
}

// ---- 1001: restart ---------------------------------------------------------------------------------

bool ExecRestartProgramCommand(EventInterpreter &) { EndProgram(ProgramEndKind::kRestart); }

// ---- 10001: special -------------------------------------------------------------------------------

bool ExecSpecialCommand(EventInterpreter &in) {
    switch (CommandArg(*in.current, 1)) {
    case 14: EndProgram(ProgramEndKind::kSpecialRestart);
    case 16: {
        const std::string &path = CommandText(*in.current, 0);
        if (SafePathOrReport(path)) MakeFolder(path);
        break;
    }
    case 17: {
        const std::string path = ExpandedText(in, 0);
        if (SafePathOrReport(path)) SaveScreen(path, 1, kJpegQualitySpecial);
        break;
    }
    case 18: {
        const std::string text = ExpandedText(in, 0);
        const size_t arrow = text.find(">>");
        if (arrow == std::string::npos) {
            ReportInterpreterError(kCopyNoArrowText, FormatExecutionLocation(), std::string());
            break;
        }
        const std::string from = text.substr(0, arrow), to = text.substr(arrow + 2);
        if (SafePathOrReport(from) && SafePathOrReport(to)) CopyGameFile(from, to);
        break;
    }
    case 20: {
        int32_t slot = 0;
        switch (ApplyMapSettingText(GetScreenState().chipImages, ExpandedText(in, 0), &slot)) {
        case MapSettingResult::kStored:
            // The next frame reloads the tile images, the image-chip mode's among them.
            GetSceneControl().reloadRequest = 1;
            break;
        case MapSettingResult::kNoArrow:
            ReportInterpreterError(kMapSettingNoArrowText, FormatExecutionLocation(), std::string());
            break;
        case MapSettingResult::kSlotTooLarge:
            ReportInterpreterError(MapSettingSlotTooLargeText(slot, kMapSettingMaxSlot), FormatExecutionLocation(),
                                   std::string());
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return true;
}

void InstallFileCommands() {
    SetCommandHandler(260, ExecDownloadCommand);
    SetCommandHandler(1000, ExecFileCommand);
    SetCommandHandler(1001, ExecRestartProgramCommand);
    SetCommandHandler(10001, ExecSpecialCommand);
}
