// The start-up's data location (see StartupDataLocation.h).
#include "app/StartupDataLocation.h"

#include "app/DataLocation.h"
#include "text/EngineText.h"
#include "app/StartupDecisions.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "text/MessageCatalogue.h"

#include "MdArchive.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Message(const char *key, std::initializer_list<DataFormatArg> args) {
    return FormatDataText(TranslateText(key), args);
}

// Starts from a fresh location, so a refusal carries no archives, key text or extension gathered
// so far, and ok stays false.
GameDataLocation Refuse(std::string message, bool ownedByMainWindow = false) {
    GameDataLocation location;
    location.message = std::move(message);
    location.ownedByMainWindow = ownedByMainWindow;
    return location;
}

// Tells whether the type has a key text of its own in BuildArchiveKeyText. The folder scan also
// uses it to decide which archives must agree with each other.
bool IsKeyedArchiveType(int type) {
    return type == kProbeArchiveKeyType0 || type == kProbeArchiveKeyType300 || type == kProbeArchiveKeyType314;
}

}  // namespace

// The folder and the pattern are simply joined, so the folder must end in its separator. The names
// come back without the folder, and callers put it in front again. A null search handle gives an
// empty list.
std::vector<FolderFileEntry> ListFolderFiles(const std::string &folder, const std::string &pattern) {
    std::vector<FolderFileEntry> files;
    FIND_FILE_RECORD_W record;
    void *find = PlatFindFirst(Utf8ToWideString(folder + pattern).c_str(), &record);
    if (!find) return files;
    do {
        if (!record.isDirectory) files.push_back({WideToUtf8String(record.name), record.size});
    } while (PlatFindNext(find, &record) == 0);
    PlatFindClose(find);
    return files;
}

// Probes one archive path first, and the result picks the mode: a refusal, a scan of the data
// folder, or that single archive. Both modes leave a type behind, which selects the key text at
// the end. The location counts as good only when the last lines set ok.
GameDataLocation ResolveGameDataLocation(const std::string &exeFolder, const std::string &dataFolderText,
                                         const std::string &gameFolder, const std::string &extensionIn) {
    GameDataLocation location;
    location.extension = extensionIn;
    // The list file beside the program gives the key text and may change the extension.
    const std::string listKey = LocateGameDataInFolder(Utf8ToWideString(exeFolder), &location.extension);

    // Built after the list file has been read, since that may have changed the extension. For
    // example "C:/Game/", "Data/" and ".kiro" give "C:/Game/Data.kiro".
    const std::string singlePath = MakeSingleArchivePath(exeFolder, dataFolderText, location.extension);
    std::string namedPath = singlePath;
    int type = ProbeDataArchive(singlePath);
    if (type == kProbeMissing)
        return Refuse(Message("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                              {exeFolder + dataFolderText}));
    if (type == kProbeArchiveUnknownKeyType)
        return Refuse(Message("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", {singlePath}));

    if (type == kProbeFolderInstead) {
        // Folder mode: the data folder's list file may change the extension; its key is not used.
        LocateGameDataInFolder(Utf8ToWideString(gameFolder), &location.extension);
        // From here on each way out of folder mode must make the executable's folder current
        // again, the refusals inside the loop included.
        PlatSetCurrentFolder(Utf8ToWideString(gameFolder).c_str());
        std::string firstOfType;
        int foundType = 0;
        std::string lastName;
        for (const FolderFileEntry &file : ListFolderFiles(gameFolder, "*" + location.extension)) {
            const int result = ProbeDataArchive(gameFolder + file.name);
            // A file that merely shares the extension is passed over and affects neither the type
            // nor the archive list.
            if (result == kProbeNotArchive) continue;
            if (IsKeyedArchiveType(result)) {
                // The location carries a single key text for all its archives, so two keyed types
                // cannot be served together. Zero means that no keyed archive has been met yet.
                if (foundType != 0 && foundType != result) {
                    PlatSetCurrentFolder(Utf8ToWideString(exeFolder).c_str());
                    return Refuse(Message("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                                          {firstOfType, file.name}),
                                  true);
                }
                // Keeps the first keyed archive's name, so that a later mismatch can name both
                // files: with a.kiro of one type and b.kiro of another, the message shows a.kiro
                // and then b.kiro.
                if (foundType == 0) firstOfType = file.name;
                foundType = result;
                location.archives.push_back(gameFolder + file.name);
            } else if (result == kProbeArchiveUnknownKeyType || result == kProbeArchiveOldVersion) {
                PlatSetCurrentFolder(Utf8ToWideString(exeFolder).c_str());
                return Refuse(Message(result == kProbeArchiveUnknownKeyType
                                          ? "以下の暗号化データは、現在の Zevud.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s"
                                          : "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                                      {firstOfType}));
            }
            type = result;
            lastName = file.name;
        }
        // Without an accepted file, type still holds the folder result of the first probe. It
        // becomes 0, the value for loose files.
        if (lastName.empty()) type = 0;
        // Used only by the message of the refusal below, which then names the last accepted file
        // instead of the single archive.
        namedPath = dataFolderText + lastName;
        PlatSetCurrentFolder(Utf8ToWideString(exeFolder).c_str());
    } else {
        location.singleArchive = true;
        location.archives.push_back(singlePath);
    }

    if (IsKeyedArchiveType(type)) {
        // A keyed type takes its generated text even when the list file gave one; the list file's
        // key serves the types that have none of their own.
        location.keyText = BuildArchiveKeyText(type);
    } else if (type == kProbeNotArchive || type == kProbeArchiveOldVersion) {
        return Refuse(Message("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                              {namedPath}));
    } else {
        location.keyText = listKey;
    }
    location.archiveType = type;
    location.ok = true;
    return location;
}

namespace {

// Whether the archive's directory reads with a key text other than the one the start-up chose.
bool ReadsWithAnotherKey(const std::u16string &path, const std::string &chosen) {
    // The candidates are the three generated key texts and the default one. The chosen text is
    // skipped below, as it has already failed.
    std::vector<std::string> keys;
    for (int type : {kProbeArchiveKeyType0, kProbeArchiveKeyType300, kProbeArchiveKeyType314}) keys.push_back(BuildArchiveKeyText(type));
    keys.push_back(kDefaultArchiveKeyText);
    for (const std::string &key : keys) {
        if (key == chosen) continue;
        ARCHIVE_CHECK check;
        CheckArchiveFile(path.c_str(), key.data(), key.size(), nullptr, &check);
        // Damaged file data counts as a success here: the check got past the directory, so the key
        // was the right one for it.
        if (check.damage == ARCHIVE_INTACT || check.damage == ARCHIVE_DAMAGE_FILE_DATA) return true;
    }
    return false;
}

// The folder of the archive at `path` whose compressed files the start decodes: the basic data,
// which the start reads at once. The rest of a game's files (pictures, sounds, maps) are decoded
// when they are read, and a file that does not decode then fails its load and is reported by it:
// decoding every file of every archive would read the whole game at each start.
const char16_t *BasicDataFolderInArchive(const GameDataLocation &location, const std::string &path) {
    if (location.singleArchive) return u"BasicData";
    // Either separator is accepted, and a path without one is taken whole as the file name.
    const size_t slash = path.find_last_of("/\\");
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string basic = "BasicData" + location.extension;
    // Compares without regard to case, so "basicdata.KIRO" matches "BasicData.kiro". The sizes are
    // compared first because std::equal reads as many characters from the second name as the first
    // has.
    const bool same = name.size() == basic.size() &&
                      std::equal(name.begin(), name.end(), basic.begin(), [](char a, char b) {
                          // The cast matters: std::tolower is undefined for negative values, which
                          // the bytes of a UTF-8 name have where char is signed.
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
    // A null result means that this archive does not hold the basic data; FindBasicDataPlace then
    // moves on to the next one.
    return same ? u"" : nullptr;
}

}  // namespace

// The first matching archive wins. Without a match the place has no archive name, which
// MissingGameSettingsMessage takes as loose files.
BasicDataPlace FindBasicDataPlace(const GameDataLocation &location) {
    for (const std::string &path : location.archives)
        if (const char16_t *folder = BasicDataFolderInArchive(location, path)) {
            const std::string inner = WideToUtf8String(folder);
            // A named folder gets a slash so that a file name can follow directly, as in
            // "BasicData/Game.dat". An empty one gets none, or the name would start with a slash.
            return {path, inner.empty() ? inner : inner + "/"};
        }
    return {};
}

std::string MissingGameSettingsMessage(const BasicDataPlace &place, const std::string &loosePath) {
    if (place.archive.empty())
        return Message(kGameSettingsMissingText, {loosePath});
    return Message("以下のゲームデータのアーカイブに基本情報データ %s がありません。起動を中止します。\r\n\r\n %s",
                   {place.folderInArchive + "Game.dat", place.archive});
}

// Call it after ResolveGameDataLocation and test ok again afterwards. A location already refused
// is left alone, so its first message survives, and one without archives passes unchanged.
void RefuseDamagedArchives(GameDataLocation &location) {
    if (!location.ok) return;
    for (const std::string &path : location.archives) {
        const std::u16string wide = Utf8ToWideString(path);
        ARCHIVE_CHECK check;
        // Zero means that the archive passed. Any other result goes on to the damage code, which
        // selects the reason shown.
        if (CheckArchiveFile(wide.c_str(), location.keyText.data(), location.keyText.size(),
                             BasicDataFolderInArchive(location, path), &check) == 0)
            continue;
        std::string reason;
        switch (check.damage) {
        case ARCHIVE_DAMAGE_HEADER: reason = TranslateText("ヘッダーが壊れています。"); break;
        case ARCHIVE_DAMAGE_OUTSIDE:
            reason = TranslateText("ヘッダーが示す位置がファイルの外にあります（途中で切れているか、ヘッダーが壊れています）。");
            break;
        case ARCHIVE_DAMAGE_DIRECTORY:
            // A wrong key and a broken table both leave the directory unreadable. Trying the other
            // key texts tells them apart, so that the player is not told of damage when only the
            // key differs.
            reason = ReadsWithAnotherKey(wide, location.keyText)
                         ? TranslateText("このゲームの暗号キーで作られていないため、ファイル一覧を読めません。")
                         : TranslateText("ファイル一覧が壊れています（途中で切れているか、書き換えられています）。");
            break;
        case ARCHIVE_DAMAGE_FILE_DATA:
            // The inner path is shown with forward slashes, like the other paths in these
            // messages.
            reason = Message("中のファイル %s のデータが壊れています。", {ReplaceAllText(WideToUtf8String(check.innerPath), "\\", "/")});
            break;
        default: reason = TranslateText("ファイルを読み込めません。"); break;
        }
        // Only ok and the message change; the archives and key text stay filled in, so callers
        // must go by ok.
        location.ok = false;
        location.message = Message("以下のゲームデータのアーカイブが壊れているため、読み込めません。起動を中止します。\r\n\r\n %s\r\n\r\n%s",
                                   {path, reason});
        return;
    }
}
