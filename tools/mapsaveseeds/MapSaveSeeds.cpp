// mapsaveseeds: writes the seeds of the map save fuzz targets (fuzz/fuzz_mapsave.cpp,
// fuzz/fuzz_characterrecord.cpp and fuzz/fuzz_playersave.cpp) with the engine's own section and
// record writers, at save versions that span every layout, in the targets' input form
// (fuzz/MapSaveFuzz.h: a version byte, a text-form byte, the bytes).
// scripts/make-mapsave-seeds.sh runs it.
//
//   mapsaveseeds <map section folder> <character record folder> <player section folder>
#include "GameWriter.h"
#include "data/SaveStream.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kVersions[] = {99, 110, 114, 120, 137, 138, 140};

// A 4 x 3 map with two events, an autotile, names, attributes, a zoom and reserved values.
MapState SampleMap() {
    MapState map;
    map.mapId = 2;
    map.displayX = 64;
    map.mapData.header.width = 4;
    map.mapData.header.height = 3;
    map.mapData.ResizeMapLayers();
    map.mapData.Tile(1, 2, 1) = 300123;
    map.tilesetImageName = "MapChip/base.png";
    map.autotileImageNames[0] = "AutoTile/water.png";
    map.autotileImageNames[20] = "AutoTile/lava.png";
    map.tileAttributes.assign(40, 0);
    map.tileAttributes[33] = 0x20F;
    MapEvent a;
    a.id = 0;
    a.pages[0].graphicFile = "CharaChip/guard.png";
    MapEvent b;
    b.id = 5;
    b.x = 3;
    std::vector<Game_Event> events = {Game_Event(a), Game_Event(b)};
    events[1].SetOverlayGraphic("Overlay/hat.png", 2);
    events[1].reservedList = {1, 2};
    events[1].pixelOffsetX = 3;
    map.ReplaceEvents(events);
    map.StartZoom(320, 240, 150, 20);
    map.reservedValues = {7};
    return map;
}

// A player with followers out of step, a route, an overlay and both follow histories.
Game_Player SamplePlayer() {
    Game_Player player;
    player.x = 6;
    player.SetGraphic("CharaChip/hero.png");
    player.route.commands.resize(2);
    player.followers[1].SetOverlayGraphic("Overlay/cape.png", 1);
    player.followers[3].x = 4;
    player.followersInStep = 1;
    player.stepHistory = {6, 6, 2, 0};
    player.pixelHistoryX = {3, -2};
    player.pixelHistoryY = {0, 5};
    return player;
}

// One seed: the input form's prefix, then what `write` puts into the save stream.
template <class Write> bool WriteSeed(const std::string &path, int version, Write write) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    s.formatVersion = static_cast<uint16_t>(version);
    write();
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(version - 90), 0};
    bytes.insert(bytes.end(), s.buffer.begin(), s.buffer.begin() + s.position);
    s.formatVersion = 140;
    return zvtools::WriteBytesToFile(path, bytes);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mapsaveseeds <map section folder> <character record folder> <player section folder>\n");
        return 2;
    }
    const std::string sections = argv[1], records = argv[2], players = argv[3];
    const MapState map = SampleMap();
    const Game_Player player = SamplePlayer();
    for (int v : kVersions) {
        const std::string name = "v" + std::to_string(v) + ".bin";
        if (!WriteSeed(sections + "/" + name, v, [&map] { map.WriteSave(); })) return 1;
        if (!WriteSeed(records + "/" + name, v, [&map] {
                for (const Game_Event &e : map.events) e.WriteSaveRecord();
            }))
            return 1;
        if (!WriteSeed(players + "/" + name, v, [&player] { player.WriteSave(); })) return 1;
    }
    return 0;
}
