// Test support for the map state, its characters and events: the interpreter's scope (game state,
// variables, settings, links, recorded reports) plus the live map state, the player, the system
// database's map list and the variable host, all fresh for the test and restored after it; maps
// written by the project's game writer into the in-memory game folder.
#pragma once

#include "GameWriter.h"
#include "data/Database.h"
#include "data/MapData.h"
#include "data/SaveStream.h"
#include "data/Tileset.h"
#include "scene/GameCharacter.h"
#include "scene/GamePlayer.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"
#include "unit/InterpreterTestSupport.h"

#include <string>
#include <vector>

namespace maptest {

constexpr char kFolder[] = "M/Data/";

// Map-list fields of the system database (type 0).
enum : int { kFileField, kBgmField, kBgsField, kLoopField, kPanoramaField, kBgmTextField, kBgsTextField, kPanoramaTextField };

// The attribute bits the tests give tiles.
constexpr int32_t kDown = 0x01, kLeft = 0x02, kRight = 0x04, kUp = 0x08, kClosed = 0x0F, kBelowDecides = 0x10,
                  kQuarters = 0x20, kBush = 0x40, kCounter = 0x80, kSeeThrough = 0x200;

// A map of w x h tiles: layer 0 filled with basic tile `ground`, layers 1 and 2 empty.
inline MapData MakeMap(int w, int h, int32_t ground = 0) {
    MapData m;
    m.header.width = w;
    m.header.height = h;
    m.ResizeMapLayers();
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) m.Tile(0, x, y) = ground;
    return m;
}

// An event of one page at tile (x, y); the page has a graphic unless `graphic` is empty.
inline MapEvent MakeEvent(int32_t id, int x, int y, const std::string &graphic = "Chara.png") {
    MapEvent e;
    e.id = id;
    e.name = "Ev" + std::to_string(id);
    e.x = x;
    e.y = y;
    e.pages[0].graphicFile = graphic;
    e.pages[0].moveRoute.flags = 0;  // no animation flags, solid
    return e;
}

// A page condition: variable `id` compared with `value` by `op` (0 >, 1 >=, 2 ==, ...).
inline void SetCondition(EventPage &page, int slot, int32_t id, int op, int32_t value) {
    page.conditions.operators[slot] = static_cast<uint8_t>((op << 4) | 1);
    page.conditions.variableIds[slot] = id;
    page.conditions.values[slot] = value;
}

// The bytes `write` puts into the save stream at a save version.
template <class Write> std::vector<uint8_t> WriteAtVersion(int version, Write write) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    s.formatVersion = static_cast<uint16_t>(version);
    write();
    const std::vector<uint8_t> bytes(s.buffer.begin(), s.buffer.begin() + s.position);
    s.formatVersion = 140;
    return bytes;
}

// What `read` answers reading `bytes` at a save version.
template <class Read> bool ReadAtVersion(const std::vector<uint8_t> &bytes, int version, Read read) {
    SaveStream &s = GetSaveStream();
    s.BeginRead(bytes);
    s.formatVersion = static_cast<uint16_t>(version);
    const bool ok = read();
    s.formatVersion = 140;
    return ok;
}

class MapScope {
public:
    MapScope()
        : savedMap_(GetMapState()), savedPlayer_(GetGamePlayer()), savedSystem_(GetSystemDatabase()),
          savedFolder_(GetGameFolderText()), savedHost_(&GetVariableHost()), savedSceneLinks_(GetSceneLinks()) {
        SetGameFolderText(kFolder);
        GetGameSettings() = GameSettings();
        GetSceneLinks() = SceneLinks();
        SetVariableHost(&host_);
        GetMapState() = MapState();
        GetGamePlayer() = Game_Player();
        ResetAnimationIntervals();
        PostLoadUpdateFlag = TileLayersMissingFlag = false;
        Database system;
        system.kind = kSystemDatabase;
        zvtools::AddDatabaseType(system, "Maps",
                                 {{"file", true}, {"bgm"}, {"bgs"}, {"loop"}, {"panorama"}, {"bgmText", true},
                                  {"bgsText", true}, {"panoramaText", true}},
                                 0);
        GetSystemDatabase() = system;
        // Tile set 0: every tile open.
        GetMapState().tilesets.tilesets.assign(1, Tileset());
        GetMapState().tilesets.tilesets[0].tileFlags.assign(64, 0);
        GetMapState().tilesets.tilesets[0].tagBytes.assign(64, 0);
    }
    ~MapScope() {
        GetMapState() = savedMap_;
        GetGamePlayer() = savedPlayer_;
        GetSystemDatabase() = savedSystem_;
        SetGameFolderText(savedFolder_);
        SetVariableHost(savedHost_);
        GetSceneLinks() = savedSceneLinks_;
        ResetAnimationIntervals();
        PostLoadUpdateFlag = TileLayersMissingFlag = false;
    }
    MapScope(const MapScope &) = delete;
    MapScope &operator=(const MapScope &) = delete;

    // Tile set 0's attribute word and tag of tile number n.
    void SetAttribute(int n, int32_t a) { Tiles().tileFlags.at(static_cast<size_t>(n)) = a; }
    void SetTag(int n, uint8_t tag) { Tiles().tagBytes.at(static_cast<size_t>(n)) = tag; }
    Tileset &Tiles() { return GetMapState().tilesets.tilesets[0]; }

    // Writes map n's file with the game writer and enters it in the map list.
    void AddMap(int n, const MapData &map, int loop = 0, int panorama = -1, const std::string &panoramaText = "") {
        const std::string file = "MapData/Map" + std::to_string(n) + ".mps";
        interp.data.files[std::string(kFolder) + file] = zvtools::BuildMapFile(map);
        Database &system = GetSystemDatabase();
        if (system.GetDatabaseDataCount(0) <= n) system.ResizeDatabaseData(0, n + 1);
        system.SetDatabaseString(0, n, kFileField, file);
        system.SetDatabaseInt(0, n, kBgmField, -2);
        system.SetDatabaseInt(0, n, kBgsField, -2);
        system.SetDatabaseInt(0, n, kLoopField, loop);
        system.SetDatabaseInt(0, n, kPanoramaField, panorama);
        system.SetDatabaseString(0, n, kPanoramaTextField, panoramaText);
    }
    // Writes map 1 and loads it into the live map state.
    MapState &Load(const MapData &map, int loop = 0) {
        AddMap(1, map, loop);
        GetMapState().LoadMap(1);
        return GetMapState();
    }

    interp::InterpreterScope interp;

private:
    MapState savedMap_;
    Game_Player savedPlayer_;
    Database savedSystem_;
    std::string savedFolder_;
    VariableHost *savedHost_;
    SceneLinks savedSceneLinks_;
    SceneVariableHost host_;
};

}  // namespace maptest
