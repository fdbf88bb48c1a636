// A small game as the game writer makes it: every basic data file the start-up and the title pass
// read, by path below the data folder. Used by the title-pass tests (in memory) and by the tests
// that run the program (on disk).
#pragma once

#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/Tileset.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Makes the system database's types 1, 2 and 3 the BGM, BGS and SE types with `rows` rows each:
// a file name, the volume, the tempo and the loop or key value.
inline void SetSmallGameSoundTypes(Database &system, int rows) {
    Database sound;
    for (const char *name : {"BGM", "BGS", "SE"})
        zvtools::AddDatabaseType(sound, name, {{"file", true}, {"volume"}, {"tempo"}, {"loop"}}, rows);
    for (int kind = 0; kind < 3; ++kind) {
        system.types[size_t(kind) + 1] = sound.types[size_t(kind)];
        system.defs[size_t(kind) + 1] = sound.defs[size_t(kind)];
    }
}

// `commonEvents` replace the three common events of the game when given; `adjustSystem` changes
// the system database and `adjustSettings` the basic settings before they are written.
inline std::map<std::string, std::vector<uint8_t>> BuildSmallGameFiles(const std::string &title = "Small Game",
                                                                       const std::vector<CommonEvent> *commonEvents = nullptr,
                                                                       const std::function<void(Database &)> &adjustSystem = {},
                                                                       const std::function<void(GameSettings &)> &adjustSettings = {}) {
    std::map<std::string, std::vector<uint8_t>> files;
    GameSettings settings;
    settings.utf8 = 1;
    settings.strings[0] = title;
    settings.bytes[3] = 0;   // no MIDI: the program would look for the MIDI player library
    settings.bytes[18] = 1;  // draw mode
    // Runs while its window is inactive: an unattended run under Wine may never activate it, and
    // the graphics front end's message pump holds an inactive game that does not.
    settings.bytes[19] = 1;
    if (adjustSettings) adjustSettings(settings);
    files["BasicData/Game.dat"] = zvtools::BuildGameDat(settings);

    CommonEvent first, second, third;
    first.name = "Start";
    third.name = "Start";  // a later event of the same name wins the name index
    files["BasicData/CommonEvent.dat"] =
        zvtools::BuildCommonEventDat(commonEvents ? *commonEvents : std::vector<CommonEvent>{first, second, third});
    files["BasicData/TileSetData.dat"] = zvtools::BuildTilesetDat({Tileset()});

    auto put = [&files](const std::string &name, const Database &db) {
        files[name + ".dat"] = zvtools::BuildDatabaseDat(db);
        files[name + ".project"] = zvtools::BuildDatabaseProject(db);
    };
    Database system;
    // The map list (file, BGM, BGS, loop, panorama): the start map 3 is an empty 20 x 15 map.
    zvtools::AddDatabaseType(system, "Maps", {{"file", true}, {"bgm", false, -2}, {"bgs", false, -2}, {"loop"}, {"panorama", false, -2}}, 4);
    system.SetDatabaseString(0, 3, 0, "MapData/Map003.mps");
    MapData start;
    start.ResizeMapLayers();
    files["MapData/Map003.mps"] = zvtools::BuildMapFile(start);
    // Type 12 holds the colours of the text entry's box in rows 10 .. 12, as every game's does.
    for (int t = 1; t < 13; ++t) zvtools::AddDatabaseType(system, "T" + std::to_string(t), {{"a"}, {"b"}, {"c"}}, t == 12 ? 13 : 1);
    system.SetDatabaseInt(7, 0, 0, 3);   // start map
    system.SetDatabaseInt(7, 0, 1, 10);  // x
    system.SetDatabaseInt(7, 0, 2, 4);   // y
    if (adjustSystem) adjustSystem(system);
    put("BasicData/SysDataBase", system);
    Database user;
    zvtools::AddDatabaseType(user, "Items", {{"Name", true}}, 2);
    put("BasicData/DataBase", user);
    Database variable;
    zvtools::AddDatabaseType(variable, "Vars", {{"v"}}, 1);
    put("BasicData/CDataBase", variable);
    return files;
}
