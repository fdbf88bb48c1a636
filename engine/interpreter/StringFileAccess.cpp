// The string command's file operations and queries (see StringFileAccess.h).
#include "interpreter/StringFileAccess.h"

#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"

#include "data/CommonEventNames.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GamePaths.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"

#include "text/EngineText.h"

#include "MdFile.h"
#include "MdHandle.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const char kNoFileText[] = "<NoFile>";
const char kFileNotFoundText[] = "<<NotFound>>";
const char kFileErrorText[] = "<<ERROR>>";
const char kUtf8Signature[] = "\xEF\xBB\xBF";
// The code block of a written backslash, as an entered text carries it.
const char kBackslashBlock[] = "\x01\x02\x01";

const char kOutsideGameFolderText[] =
    "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
const char kTestOnlyPathText[] =
    "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";

bool TestPlay() { return GetGameStateSetup().testPlay; }
bool GameTextsAreUtf8() { return GetGameSettings().utf8 == 1; }
bool BeginsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A path as the platform calls take it: UTF-16, every backslash a "/" (both systems read that).
std::u16string PlatformPath(const std::string &path) { return Utf8ToWideString(ReplaceAllText(path, "\\", "/")); }

// A name that could leave the game folder: reported in test play only; true when refused.
bool RefusedRead(const std::string &name) {
    if (IsSafeGamePath(name, 1)) return false;
    if (TestPlay())
        ReportInterpreterError(DataMessageText(kTestOnlyPathText), DataMessageText(kOutsideGameFolderText),
                               FormatExecutionLocation());
    return true;
}

// ---- 0x500: read a file, or answer a query ----------------------------------------------------

void ReadTextFile(int32_t codeChoice, std::string &text) {
    std::string bytes;
    if (!ReadGameFile(PathInGameFolder(text), bytes)) {
        text = kNoFileText;
        return;
    }
    bytes.resize(std::strlen(bytes.c_str()));  // the text ends at its first zero byte
    // 0 (or no choice) automatic, 1 UTF-8, 2 the game's code page; anything else acts as 1.
    int32_t choice = codeChoice < 0 ? 0 : codeChoice;
    if (choice > 2) choice = 1;
    const bool signature = BeginsWith(bytes, kUtf8Signature);
    const bool convert =
        !GameTextsAreUtf8() || (!signature && (choice == 2 || (choice == 0 && !IsValidUtf8(bytes.c_str()))));
    if (convert) bytes = ConvertDataTextToUtf8(bytes.data(), bytes.size());
    if (BeginsWith(bytes, kUtf8Signature)) bytes.erase(0, 3);
    text = std::move(bytes);
}

// The file layer finds the file in an archive, or as a loose file (the archive-aware search looks
// no further once the path leads into an archive).
bool FileLayerFinds(const std::string &name) {
    FIND_FILE_RECORD record;
    FILE_FIND find = FindFirstFileStream(name.c_str(), &record);
    if (find != FIND_INVALID) return FindCloseFileStream(find), true;
    FIND_FILE_RECORD_W wide;
    find = PlainFindFirst(Utf8ToWideString(name).c_str(), &wide);
    if (find != FIND_INVALID) return PlainFindClose(find), true;
    return false;
}

std::string MapEventImageText(int32_t id) {
    const InterpreterLinks &links = GetInterpreterLinks();
    int32_t tile = -1;
    std::string file;
    std::vector<std::string> overlays;
    if (!links.mapEventImageFiles || !links.mapEventImageFiles(id, tile, file, overlays)) return kFileNotFoundText;
    if (tile >= 0) return "<TILE>" + std::to_string(int64_t(tile) + 32);
    for (const std::string &overlay : overlays) file += "\n" + overlay;
    return file;
}

// The width of a text in half-width units, its control codes counted as they are written.
std::string StringWidthText(EventInterpreter &in, const std::string &argument) {
    std::string text = ReplaceAllText(ReplaceAllText(argument, "\\", "X"), kBackslashBlock, "X");
    text = StripCodeBlocks(in.ExpandText(text));
    text = ReplaceAllText(ReplaceAllText(text, "\r\n", ""), "\n", "");
    return IntToText(CountHalfWidthUnits(text.c_str()));
}

// Answers the query `text` begins with (true), or leaves it (false: no tag of the table).
bool AnswerQuery(EventInterpreter &in, std::string &text) {
    enum Query { kSoundTime, kFileExists, kEventId, kEventName, kCommonEventId, kPicture, kTile, kEventImage, kWidth };
    static const char *const kTags[] = {
        "<<GET_SOUNDTIME>>",        "<<GET_FILE_EXIST>>",          "<<GET_MAPEVENT_ID_FROM_NAME>>",
        "<<GET_MAPEVENT_NAME_FROM_ID>>", "<<GET_COMMONEVENT_ID_FROM_NAME>>", "<<GET_FILENAME_FROM_PICTURE>>",
        "<<GET_TILE_FILENAME>>",    "<<GET_MAPEV_FILENAME>>",      "<<GET_STRING_WIDTH_COUNT>>",
    };
    const InterpreterLinks &links = GetInterpreterLinks();
    for (int q = kSoundTime; q <= kWidth; ++q) {
        if (!BeginsWith(text, kTags[q])) continue;
        const std::string argument = text.substr(std::strlen(kTags[q]));
        const int32_t number = ReadLeadingDecimal(argument);
        switch (q) {
        case kSoundTime: {
            // A name outside the game folder cannot be loaded.
            const bool loads = links.soundFileMilliseconds && IsSafeGamePath(argument, 1);
            text = IntToText(loads ? links.soundFileMilliseconds(PathInGameFolder(argument)) : -1);
            break;
        }
        case kFileExists: text = IsSafeGamePath(argument, 1) && FileLayerFinds(PathInGameFolder(argument)) ? "1" : "0"; break;
        case kEventId: text = IntToText(links.mapEventIdFromName ? links.mapEventIdFromName(argument) : -1); break;
        case kEventName: {
            std::string name;
            text = links.mapEventNameFromId && links.mapEventNameFromId(number, name) ? name : kFileNotFoundText;
            break;
        }
        case kCommonEventId: {
            const std::map<std::string, int> &index = CommonEventNameIndex();
            const auto found = index.find(argument);
            text = IntToText(found == index.end() ? -1 : found->second);
            break;
        }
        case kPicture: text = GetPictureSourceName(number); break;
        case kTile: {
            std::string name;
            const bool found = static_cast<uint32_t>(number) <= 31 && links.tileImageFileName &&
                               links.tileImageFileName(number, name);
            text = found ? name : kFileNotFoundText;
            break;
        }
        case kEventImage: text = MapEventImageText(number); break;
        default: text = StringWidthText(in, argument); break;
        }
        return true;
    }
    return false;
}

// ---- 0x600: write the target's text -------------------------------------------------------------

void WriteTextFile(int32_t codeChoice, const std::string &targetText, const std::string &text) {
    const std::string location = FormatExecutionLocation();
    if (TestPlay() && text.empty()) {
        ReportInterpreterError(DataMessageText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                               location, std::string());
        return;
    }
    if (text.find(':') != std::string::npos || text.find("..") != std::string::npos) {
        RefusedRead(text);
        return;
    }
    const std::string name = DecodeControlCodesToText(text);
    if (!IsSafeGamePath(name, 1)) {
        ReportInterpreterError(DataMessageText(kOutsideGameFolderText), text, location);
        return;
    }
    // Refused before any folder is made for it.
    const std::string refused = RefusedWriteText(name);
    if (!refused.empty()) {
        ReportInterpreterError(refused, name, location);
        return;
    }
    MakeFoldersInGameFolder(name);
    std::string content = DecodeControlCodesToText(targetText);
    content.resize(std::strlen(content.c_str()));
    if (!GameTextsAreUtf8()) content = ConvertUtf8ToDataText(content);
    if (codeChoice == 1 && !BeginsWith(content, kUtf8Signature)) content.insert(0, kUtf8Signature);
    content = ReplaceAllText(content, "\n", "\r\n");
    if (!WriteLooseFile(PathInGameFolder(name), std::vector<uint8_t>(content.begin(), content.end()), false))
        ReportInterpreterError(DataMessageText("【テキスト出力】 ファイルを出力できませんでした。"),
                               DataMessageText("フォルダが存在しないか、アクセス制限されている可能性があります"), name);
}

// ---- 0x700: list a folder --------------------------------------------------------------------------

bool ListFolder(std::string &text) {
    text = DecodeControlCodesToText(text);
    const std::string location = FormatExecutionLocation();
    if (!IsSafeGamePath(text, 1)) {
        if (TestPlay()) ReportInterpreterError(DataMessageText(kTestOnlyPathText), text, location);
        return false;
    }
    if (!text.empty() && !PlatPathExists(PlatformPath(PathInGameFolder(text)).c_str())) {
        ReportInterpreterError(DataMessageText("【文字列操作】指定されたフォルダが存在しません。"), text, location);
        return false;
    }
    if (PathInGameFolder(std::string()).empty()) {
        // Without a game folder the path would begin at the root: the name is stored as it is.
        if (TestPlay())
            ReportInterpreterError(DataMessageText("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
                                   DataMessageText("先頭に「/」を入れても機能しません。"), location);
        return true;
    }
    std::string path = PathInGameFolder(text);
    std::replace(path.begin(), path.end(), '\x01', '\\');
    std::vector<std::string> names;
    if (!ListFolderEntryNames(path, names)) {
        text = kFileErrorText;
        return true;
    }
    text.clear();
    for (size_t i = 0; i < names.size(); ++i) text += (i ? "\n" : "") + names[i];
    return true;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------------------------

std::string RefusedWriteText(const std::string &name) {
    std::string upper(name.c_str());
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    const bool inBasicData = upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos;
    if (inBasicData && (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos))
        return DataMessageText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。");
    // The system drops trailing dots and blanks from a file name, so "a.exe." names "a.exe".
    while (!upper.empty() && (upper.back() == '.' || upper.back() == ' ')) upper.pop_back();
    const size_t dot = upper.find_last_of("./\\");
    if (dot == std::string::npos || upper[dot] != '.') return std::string();
    static const char *const kProgramExtensions[] = {"EXE", "DLL", "COM", "BAT", "CMD", "SCR", "PIF", "CPL", "MSI",
                                                     "VBS", "VBE", "JS",  "JSE", "WSF", "WSH", "HTA", "PS1", "LNK", "REG"};
    const std::string extension = upper.substr(dot + 1);
    for (const char *program : kProgramExtensions)
        if (extension == program) return DataMessageText("【文字列操作】危険な拡張子のファイルを出力することはできません。");
    return std::string();
}

bool ListFolderEntryNames(const std::string &folder, std::vector<std::string> &names) {
    names.clear();
    std::string path = ReplaceAllText(folder, "\\", "/");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!PlatIsFolder(PlatformPath(path).c_str())) return false;
    FIND_FILE_RECORD_W record;
    void *find = PlatFindFirst(PlatformPath(path + "/*").c_str(), &record);
    if (!find) return true;
    do {
        const std::string name = WideToUtf8String(record.name);
        if (name != "." && name != "..") names.push_back(name);
    } while (PlatFindNext(find, &record) == 0);
    PlatFindClose(find);
    return true;
}

bool ReadGameFile(const std::string &path, std::string &bytes) {
    bytes.clear();
    const int handle = OpenFileHandle(path.c_str(), 0);
    if (handle == 0) return false;
    const int64_t size = GetFileSizeByPath(path.c_str());
    if (size > 0) bytes.reserve(static_cast<size_t>(std::min<int64_t>(size, INT32_MAX)));
    char chunk[65536];
    for (;;) {
        const int64_t got = ReadFileHandle(chunk, sizeof chunk, handle);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    ReleaseHandle(handle);
    return true;
}

bool RunStringFileOperation(EventInterpreter &in, int32_t operation, int32_t codeChoice, const std::string &targetText,
                            std::string &text) {
    switch (operation) {
    case kStringReadFile:
        text = DecodeControlCodesToText(text);
        if (BeginsWith(text, "<<") && AnswerQuery(in, text)) return true;
        if (RefusedRead(text)) return false;
        ReadTextFile(codeChoice, text);
        return true;
    case kStringWriteFile:
        WriteTextFile(codeChoice, targetText, text);
        return false;
    case kStringListFolder:
        return ListFolder(text);
    case kStringReadBase64: {
        text = DecodeControlCodesToText(text);
        if (RefusedRead(text)) return false;
        std::string bytes;
        text = ReadGameFile(PathInGameFolder(text), bytes) ? EncodeBase64(bytes.data(), bytes.size()) : std::string(kNoFileText);
        return true;
    }
    default:
        return true;
    }
}
