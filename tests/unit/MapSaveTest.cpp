// Save section 1: a round trip at the current version, the layouts of versions 114, 115..137 and
// 138, a section written without tile layers, a live load onto a map that lost events, and
// sections that end early or claim impossible sizes.
#include "data/SaveStream.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

using namespace maptest;

namespace {

// A loaded 6 x 5 map with two events and values in the saved fields beyond the map file's.
MapState &LoadSample(MapScope &scope) {
    for (int i = 0; i < 31; ++i) scope.Tiles().imageFiles[static_cast<size_t>(i + 1)] = "Auto" + std::to_string(i) + ".png";
    for (int i = 0; i < 64; ++i) scope.SetAttribute(i, 1000 + i);
    MapData m = MakeMap(6, 5, 2);
    m.Tile(2, 5, 4) = 300123;
    m.events.push_back(MakeEvent(0, 1, 1));
    m.events.push_back(MakeEvent(3, 4, 2));
    MapState &map = scope.Load(m);
    map.displayX = 123;
    map.displayY = -7;
    map.events[1].heightOffset = 9;
    map.StartZoom(40, 50, 180, 30);
    map.UpdateFrame();
    map.reservedValues = {5, -6};
    return map;
}

std::vector<uint8_t> WriteSection(const MapState &map, int version) {
    return WriteAtVersion(version, [&map] { map.WriteSave(); });
}

bool ReadSection(MapState &map, const std::vector<uint8_t> &bytes, int version, bool live) {
    return ReadAtVersion(bytes, version, [&map, live] { return map.ReadSave(live); });
}

TEST(MapSave, TheCurrentVersionRoundTrips) {
    MapScope scope;
    const MapState &map = LoadSample(scope);
    const std::vector<uint8_t> bytes = WriteSection(map, 140);
    SaveStream &s = GetSaveStream();
    s.BeginWrite(true);  // the sizing pass advances by the same amount
    map.WriteSave();
    EXPECT_EQ(static_cast<size_t>(s.position), bytes.size());
    EXPECT_TRUE(s.buffer.empty());

    MapState read;
    ASSERT_TRUE(ReadSection(read, bytes, 140, false));
    EXPECT_EQ(GetSaveStream().position, GetSaveStream().size);
    EXPECT_EQ(read.mapId, 1);
    EXPECT_EQ(read.displayX, 123);
    EXPECT_EQ(read.displayY, -7);
    EXPECT_EQ(read.mapData.layers, map.mapData.layers);
    EXPECT_EQ(read.GetWidth(), 6);
    EXPECT_EQ(read.autotileImageNames, map.autotileImageNames);
    EXPECT_EQ(read.tileAttributes, map.tileAttributes);
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[1].id, 3);
    EXPECT_EQ(read.events[1].heightOffset, 9);
    EXPECT_EQ(read.events[1].x, 8);
    EXPECT_EQ(read.zoomTargetPercent, 180);
    EXPECT_EQ(read.zoomFramesLeft, 29);
    EXPECT_EQ(read.zoomPercent, map.zoomPercent);
    EXPECT_EQ(read.reservedValues, map.reservedValues);
    EXPECT_FALSE(TileLayersMissingFlag);
}

TEST(MapSave, OlderVersionsCarryFewerNamesAndAttributes) {
    const struct {
        int version;
        int names;
        const char *attributes;  // "tileset": the tile set's, "16": 16 kept and the rest refilled, "all"
    } cases[] = {{114, 7, "tileset"}, {115, 15, "16"}, {137, 15, "16"}, {138, 31, "all"}, {140, 31, "all"}};
    for (const auto &k : cases) {
        MapScope scope;
        MapState &map = LoadSample(scope);
        map.tileAttributes[20] = -5;  // changed by a chip setting
        map.tileAttributes[60] = -6;
        const std::vector<uint8_t> bytes = WriteSection(map, k.version);
        MapState read;
        read.tilesets = map.tilesets;
        read.tileset = map.tileset;
        read.tileset.tileFlags[60] = 77;  // the tile set the snapshot holds
        ASSERT_TRUE(ReadSection(read, bytes, k.version, false)) << k.version;
        EXPECT_EQ(GetSaveStream().position, GetSaveStream().size) << k.version;
        for (int i = 0; i < 31; ++i)
            EXPECT_EQ(read.autotileImageNames[static_cast<size_t>(i)], i < k.names ? map.autotileImageNames[static_cast<size_t>(i)] : "")
                << k.version << " name " << i;
        const std::string attributes = k.attributes;
        ASSERT_EQ(read.tileAttributes.size(), 64u) << k.version;
        EXPECT_EQ(read.tileAttributes[5], 1005) << k.version;
        EXPECT_EQ(read.tileAttributes[20], attributes == "all" ? -5 : 1020) << k.version;
        EXPECT_EQ(read.tileAttributes[60], attributes == "all" ? -6 : attributes == "16" ? 77 : 1060) << k.version;
        EXPECT_EQ(read.zoomTargetPercent, 180) << k.version;
    }
}

TEST(MapSave, TheOldestLayoutsReadTheirOwnFields) {
    MapScope scope;
    MapState &map = LoadSample(scope);
    for (int version : {99, 104, 113}) {
        MapState read;
        ASSERT_TRUE(ReadSection(read, WriteSection(map, version), version, false)) << version;
        EXPECT_EQ(GetSaveStream().position, GetSaveStream().size) << version;
        EXPECT_EQ(read.zoomTargetPercent, 100) << version;                  // no zoom before 114
        // No size and layers before 105: the state keeps its own.
        EXPECT_EQ(read.mapData.layers.size(), version < 105 ? MapState().mapData.layers.size() : 3u * 6 * 5) << version;
    }
}

// A version-110 section laid out by hand from the section's table: its texts carry an int32 length
// like those of every other version, and seven autotile names follow the tile set's image name.
TEST(MapSave, AVersion110SectionOfFixedBytesIsRead) {
    MapScope scope;
    std::vector<uint8_t> b;
    auto i32 = [&b](int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    };
    auto text32 = [&](const std::string &t) {
        i32(static_cast<int32_t>(t.size() + 1));
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    };
    for (int32_t v : {4, 96, -32, 1, 2}) i32(v);  // map, display X and Y, W, H
    for (int32_t tile : {100000, 100001, 5, 6, 100000, 100000}) i32(tile);
    text32("MapChip/field.png");
    for (int i = 0; i < 7; ++i) text32(i == 3 ? "AutoTile/water.png" : "");
    i32(2), i32(11), i32(12);  // two attribute words
    i32(0);                    // no events
    i32(1), i32(77);           // one reserved value
    MapState read;
    ASSERT_TRUE(ReadSection(read, b, 110, false));
    EXPECT_EQ(GetSaveStream().position, int(b.size()));
    EXPECT_EQ(read.mapId, 4);
    EXPECT_EQ(read.displayY, -32);
    EXPECT_EQ(read.mapData.layers[2], 5);
    EXPECT_EQ(read.tilesetImageName, "MapChip/field.png");
    EXPECT_EQ(read.autotileImageNames[3], "AutoTile/water.png");
    EXPECT_EQ(read.autotileImageNames[6], "");
    EXPECT_EQ(read.reservedValues, std::vector<int32_t>{77});
}

TEST(MapSave, ASectionWithoutTileLayersLeavesThemToTheMapFile) {
    MapScope scope;
    MapState &map = LoadSample(scope);
    const size_t full = WriteSection(map, 140).size();
    GetScreenState().mapTilesNotSaved = 1;
    const std::vector<uint8_t> bytes = WriteSection(map, 140);
    EXPECT_EQ(full - bytes.size(), 3u * 6 * 5 * 4 - 4);
    MapState &live = GetMapState();
    ASSERT_TRUE(ReadSection(live, bytes, 140, true));
    EXPECT_TRUE(TileLayersMissingFlag);
    EXPECT_EQ(live.mapData.layers, std::vector<int32_t>(3 * 6 * 5, 0));
    live.ReloadTiles(live.mapId);
    EXPECT_EQ(live.GetTileAt(10, 8, 2), 2);
    EXPECT_EQ(live.GetTileAt(0, 0, 0), 32 + 2);
}

TEST(MapSave, ALiveLoadOntoAMapThatLostEventsGrowsThemAndWarns) {
    MapScope scope;
    MapState &map = LoadSample(scope);
    map.events[1].x = 9;
    const std::vector<uint8_t> bytes = WriteSection(map, 140);
    MapData fewer = MakeMap(6, 5);
    fewer.events.push_back(MakeEvent(0, 2, 2));
    scope.AddMap(1, fewer);
    ASSERT_TRUE(ReadSection(map, bytes, 140, true));
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[1].x, 9);
    EXPECT_EQ(map.events[1].id, 3);
    ASSERT_EQ(scope.interp.data.reports.size(), 1u);
    EXPECT_EQ(scope.interp.data.reports[0].line1,
              "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！");
    EXPECT_EQ(scope.interp.data.reports[0].line3,
              "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります");
    // A snapshot grows its list without a word.
    MapState snapshot;
    ASSERT_TRUE(ReadSection(snapshot, bytes, 140, false));
    EXPECT_EQ(snapshot.events.size(), 2u);
    EXPECT_EQ(scope.interp.data.reports.size(), 1u);
}

TEST(MapSave, ASectionThatEndsEarlyOrClaimsTooMuchIsRefused) {
    MapScope scope;
    const std::vector<uint8_t> full = WriteSection(LoadSample(scope), 140);
    for (size_t cut = 0; cut < full.size(); cut += 3) {
        MapState read;
        EXPECT_FALSE(ReadSection(read, std::vector<uint8_t>(full.begin(), full.begin() + cut), 140, false)) << cut;
        EXPECT_EQ(GetSaveStream().overrun, 1) << cut;
    }
    // Sizes (W at 12, H at 16): a negative width, a map larger than any map file, sizes whose tiles
    // the section does not hold (the largest map a map file may have among them: 12M tiles). No
    // room is made for tiles that are not there: the layers and the header stay as they were.
    const struct {
        int32_t width, height;
    } damages[] = {{-1, 5}, {6, 1 << 30}, {100000, 5}, {2048, 2048}};
    for (const auto &d : damages) {
        std::vector<uint8_t> bytes = full;
        for (const auto &[at, value] : {std::pair<size_t, int32_t>{12, d.width}, {16, d.height}})
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        MapState read;
        const size_t room = read.mapData.layers.capacity();
        const int32_t width = read.GetWidth();
        EXPECT_FALSE(ReadSection(read, bytes, 140, false)) << d.width << " x " << d.height;
        EXPECT_EQ(GetSaveStream().overrun, 1);
        EXPECT_EQ(read.mapData.layers.capacity(), room) << d.width << " x " << d.height;
        EXPECT_EQ(read.GetWidth(), width);
    }
}

}  // namespace
