// Where the start-up finds the game's data: one archive beside the program, or the data folder
// with the archives in it; the archive type they share chooses the key text. Refusals come back
// as the message the start-up shows before it stops.
#pragma once

#include "app/StartupState.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameDataLocation {
    bool ok = false;
    std::string message;          // UTF-8, in the current language, when !ok
    bool ownedByMainWindow = false;  // the message box belongs to the main window
    bool singleArchive = false;
    int archiveType = 0;          // 10, 11, 12, or 0 for loose files
    std::string keyText;          // the archive key text
    std::string extension;        // the archive extension with its dot
    std::vector<std::string> archives;  // the archives found (full paths), in the order probed
};

// Looks for the list file in the executable's folder, probes the single archive, and otherwise
// probes every archive of the game folder (which is the current folder meanwhile; the executable's
// folder is current again afterwards). Folders are UTF-8 with "/" separators, ending in "/".
GameDataLocation ResolveGameDataLocation(const std::string &exeFolder, const std::string &dataFolderText,
                                         const std::string &gameFolder, const std::string &extension);

// Checks every archive the location found with its key text: its header, its table and the places
// of its files, and the compressed files of the basic data decoded. The first that does not read
// refuses the start: `location` then carries the message naming the archive and what is wrong with
// it.
void RefuseDamagedArchives(GameDataLocation &location);

// Where the location keeps the game's basic data.
BasicDataPlace FindBasicDataPlace(const GameDataLocation &location);

// The box text of a basic settings file "Game.dat" found nowhere, in the catalogue's language: it
// names the file and where it was looked for, the archive that holds the basic data or the file's
// path in the data folder (`loosePath`).
std::string MissingGameSettingsMessage(const BasicDataPlace &place, const std::string &loosePath);

struct FolderFileEntry {
    std::string name;  // UTF-8
    int64_t size;
};
// The files (not folders) of `folder` whose names match `pattern` ("*.kiro"), in the order the
// system lists them.
std::vector<FolderFileEntry> ListFolderFiles(const std::string &folder, const std::string &pattern);
