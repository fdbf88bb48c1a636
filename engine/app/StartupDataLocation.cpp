// The start-up's data location (see StartupDataLocation.h).
#include "app/StartupDataLocation.h"

#include "app/DataLocation.h"
#include "text/EngineText.h"
#include "app/StartupDecisions.h"
#include "data/DataText.h"
#include "text/MessageCatalogue.h"

#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

namespace {

std::string Message(const char *key, std::initializer_list<DataFormatArg> args) {
    return FormatDataText(TranslateText(key), args);
}

GameDataLocation Refuse(std::string message, bool ownedByMainWindow = false) {
    GameDataLocation location;
    location.message = std::move(message);
    location.ownedByMainWindow = ownedByMainWindow;
    return location;
}

bool IsKeyedArchiveType(int type) {
    return type == kProbeArchiveKeyType0 || type == kProbeArchiveKeyType300 || type == kProbeArchiveKeyType314;
}

}  // namespace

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

GameDataLocation ResolveGameDataLocation(const std::string &exeFolder, const std::string &dataFolderText,
                                         const std::string &gameFolder, const std::string &extensionIn) {
    GameDataLocation location;
    location.extension = extensionIn;
    // The list file beside the program gives the key text and may change the extension.
    const std::string listKey = LocateGameDataInFolder(Utf8ToWideString(exeFolder), &location.extension);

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
        PlatSetCurrentFolder(Utf8ToWideString(gameFolder).c_str());
        std::string firstOfType;
        int foundType = 0;
        std::string lastName;
        for (const FolderFileEntry &file : ListFolderFiles(gameFolder, "*" + location.extension)) {
            const int result = ProbeDataArchive(gameFolder + file.name);
            if (result == kProbeNotArchive) continue;
            if (IsKeyedArchiveType(result)) {
                if (foundType != 0 && foundType != result) {
                    PlatSetCurrentFolder(Utf8ToWideString(exeFolder).c_str());
                    return Refuse(Message("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                                          {firstOfType, file.name}),
                                  true);
                }
                if (foundType == 0) firstOfType = file.name;
                foundType = result;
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
        if (lastName.empty()) type = 0;
        namedPath = dataFolderText + lastName;
        PlatSetCurrentFolder(Utf8ToWideString(exeFolder).c_str());
    } else {
        location.singleArchive = true;
    }

    if (IsKeyedArchiveType(type)) {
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
