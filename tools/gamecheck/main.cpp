// gamecheck: loads a game folder's data files with the engine's readers and prints a summary.
//
//   gamecheck game-folder [map-file ...]
//
// Map files are named below the data folder ("MapData/Map000.mps"). Exits with 1 when a file
// does not load.
#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/VariableStore.h"
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/Tileset.h"

#include <cstdio>
#include <string>

// Loads the settings, common events, tile sets, databases and named maps in turn into the engine's
// shared stores and prints counts from each. The folder texts are set first, because the later
// loads name their files relative to them. A failed settings, common event, tile set or map load
// is counted and the run goes on, so one pass can report several broken files.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s game-folder [map-file ...]\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    // "game" and "game/" both give "game/Data/"; an empty argument stays empty, so the paths
    // become relative to the current folder instead of starting at the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    SetGameFolderText(folder + "Data/");
    SetDataFolderText(folder + "Data/");
    // A broken file is reported, not moved aside: this is a checker.
    GetDataServices().renameFile = [](const std::string &, const std::string &) { return false; };

    int failures = 0;
    if (!LoadGameSettings(folder + "Data/BasicData/Game.dat", true)) {
        ++failures;
    } else {
        const GameSettings &s = GetGameSettings();
        std::printf("Game.dat: \"%s\", %dx%d, tile %d, %d fps, version %d, %s\n", s.GameTitle().c_str(),
                    s.ScreenWidth(), s.ScreenHeight(), s.TileSize(), s.FrameRate(), s.VersionNumber(),
                    s.utf8 == 1 ? "UTF-8" : "code page");
    }
    if (!LoadCommonEventData("BasicData/CommonEvent.dat")) {
        ++failures;
    } else {
        std::printf("CommonEvent.dat: %zu common events\n", GetCommonEventList().size());
        for (const CommonEvent &e : GetCommonEventList())
            std::printf("  %d \"%s\": %zu commands\n", e.id, e.name.c_str(), e.commands.size());
    }
    TilesetList tilesets;
    if (!tilesets.LoadTilesetData()) {
        std::fprintf(stderr, "TileSetData.dat does not load\n");
        ++failures;
    } else {
        std::printf("TileSetData.dat: version %d, %d tile sets\n", TilesetFormatVersion, tilesets.GetTilesetCount());
    }
    ReloadDatabases(false);
    LinkDatabasesAndIndexNames();
    // The entries hold references, so the loop reads the loaded databases themselves and copies
    // none.
    const struct {
        const char *name;
        Database &db;
    } databases[] = {{"DataBase", GetUserDatabase()}, {"CDataBase", GetVariableDatabase()}, {"SysDataBase", GetSystemDatabase()}};
    for (const auto &d : databases) {
        std::printf("%s: %d types\n", d.name, d.db.GetDatabaseTypeCount());
        for (int t = 0; t < d.db.GetDatabaseTypeCount(); ++t)
            std::printf("  %d \"%s\": %d fields, %d rows\n", t, d.db.GetDatabaseTypeName(t).c_str(),
                        d.db.GetDatabaseFieldCount(t), d.db.GetDatabaseDataCount(t));
    }
    // Replaces the whole store, so the counts printed next are those of a newly built one.
    GetVariableStore() = VariableStore();
    std::printf("variables: %zu normal, %zu common events with self variables\n",
                GetVariableStore().variableArrays[0].size(), GetVariableStore().commonSelfInts.size());
    // A map that fails is counted and skipped; the maps after it are still checked.
    for (int i = 2; i < argc; ++i) {
        MapData map;
        if (!map.LoadMapFile(argv[i])) {
            ++failures;
            continue;
        }
        std::printf("%s: \"%s\", %dx%d, tile set %d, %zu events\n", argv[i], map.header.name.c_str(), map.header.width,
                    map.header.height, map.header.tilesetNumber, map.events.size());
    }
    // Folded to 1 because a raw count could be cut to its low byte by the system: 256 failures
    // would then look like success. 2 is kept for wrong usage.
    return failures ? 1 : 0;
}
