// The tile and passability queries of the map: the right edge, looping maps, see-through tiles,
// empty cells, quarter tiles, direction bits by passability mode, open cells, bushes, counters and
// tags.
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;

namespace {

// Basic tile n's tile number.
constexpr int Basic(int n) { return 32 + n; }

TEST(MapQueries, TileNumbersOfBothFormsAndTheWrap) {
    MapScope scope;
    MapData m = MakeMap(4, 3, 5);
    m.Tile(1, 3, 0) = 700000 + 1234;  // autotile 6 with its pattern digits
    m.Tile(2, 0, 0) = kEmptyTile;
    MapState &map = scope.Load(m);
    EXPECT_EQ(map.GetTileAt(0, 0, 0), Basic(5));
    EXPECT_EQ(map.GetTileAt(6, 1, 1), 6);
    EXPECT_EQ(map.GetTileAt(0, 0, 2), 0);
    // Any cell is wrapped into the map, looping or not: -1 is the last half column.
    EXPECT_EQ(map.GetTileAt(-1, 0, 1), 6);
    EXPECT_EQ(map.GetTileAt(7 + 8, 1 - 6, 1), 6);
}

TEST(MapQueries, TheRightFootMayStandOnTheLastHalfColumnOnly) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(5, 5));
    EXPECT_TRUE(map.IsPassable(2 * 5 - 2, 0, 0, 1));
    EXPECT_FALSE(map.IsPassable(2 * 5 - 1, 0, 0, 1));
    EXPECT_FALSE(map.IsPassable(0, 2 * 5 - 1, 0, 1));  // the feet below the map
    EXPECT_FALSE(map.IsPassable(-1, 0, 0, 1));
}

TEST(MapQueries, OnALoopingMapMinusOneIsARightHalf) {
    MapScope scope;
    scope.SetAttribute(Basic(1), kRight);
    MapData m = MakeMap(5, 5);
    m.Tile(0, 4, 0) = 1;  // blocks rightward, on the last column
    MapState &map = scope.Load(m, 3);
    // x = -1 is odd: its left foot cell is the right half of the last tile, whose right bit blocks.
    EXPECT_FALSE(map.IsPassable(-1, 0, 6, 1));
    EXPECT_TRUE(map.IsPassable(-1, 0, 4, 1));
    EXPECT_TRUE(map.IsPassable(-2, 0, 0, 1));
}

TEST(MapQueries, SeeThroughTilesLetTheLayerBelowDecide) {
    const struct {
        int32_t upper;
        bool passes;
    } cases[] = {{kSeeThrough, false}, {0, true}, {kSeeThrough | kQuarters, false}};
    for (const auto &k : cases) {
        MapScope scope;
        scope.SetAttribute(Basic(1), k.upper);
        scope.SetAttribute(Basic(2), kClosed);
        MapData m = MakeMap(3, 3);
        m.Tile(2, 1, 1) = 1;
        m.Tile(1, 1, 1) = 2;
        MapState &map = scope.Load(m);
        EXPECT_EQ(map.IsPassable(2, 1, 0, 1), k.passes) << k.upper;
        EXPECT_EQ(map.IsCellOpen(2, 2), k.passes) << k.upper;
    }
}

TEST(MapQueries, AnEmptyCellIsTestedWithEntryZero) {
    MapScope scope;
    MapData m = MakeMap(3, 3, kEmptyTile);
    scope.Tiles().tileFlags[0] = kClosed;
    MapState &map = scope.Load(m);
    EXPECT_EQ(map.GetTileAt(0, 0, 0), 0);
    EXPECT_FALSE(map.IsPassable(0, 0, 0, 1));
    scope.Tiles().tileFlags[0] = 0;
    map.LoadMap(1);
    EXPECT_TRUE(map.IsPassable(0, 0, 0, 1));
}

TEST(MapQueries, AQuarterTileBlocksOnlyTheFootCellsOnItsQuarters) {
    MapScope scope;
    scope.SetAttribute(Basic(1), kQuarters | kUp);  // the upper left quarter
    MapData m = MakeMap(4, 4);
    m.Tile(0, 1, 1) = 1;
    MapState &map = scope.Load(m);
    // Feet on row 2 (the tile's upper half): blocked where a foot is on column 2 (its left half).
    EXPECT_FALSE(map.IsPassable(1, 1, 0, 1));
    EXPECT_FALSE(map.IsPassable(2, 1, 0, 1));
    EXPECT_TRUE(map.IsPassable(3, 1, 0, 1));
    EXPECT_TRUE(map.IsPassable(2, 2, 0, 1));  // feet on the lower half
    // Stepping whole tiles any quarter bit closes the tile.
    EXPECT_FALSE(map.IsPassable(3, 1, 0, 2));
    EXPECT_FALSE(map.IsCellOpen(2, 2));
    EXPECT_TRUE(map.IsCellOpen(3, 2));
}

TEST(MapQueries, DirectionBitsByModeAndAlignment) {
    // Tile (1, 1) covers cells 2..3 x 2..3; characters stand with their feet on row y + 1.
    const struct {
        int32_t bits;
        int x, y, dir, mode;
        bool passes;
    } cases[] = {
        {kRight, 2, 1, 6, 0, true},    // mode 0: only the odd-x rules and closed tiles
        {kRight, 1, 1, 6, 0, true},    // x odd, but the right-bit rule asks for foot 0 on the tile
        {kRight, 3, 1, 6, 0, false},   // x odd, left foot on the tile
        {kLeft, 1, 1, 4, 0, false},    // x odd, right foot on the tile
        {kRight, 2, 1, 6, 1, false},   // mode 1, x even
        {kRight, 2, 1, 6, 2, false},   // mode 2: the bit blocks plainly
        {kDown, 2, 1, 2, 1, true},     // mode 1: down blocks only with y even
        {kDown, 2, 2, 2, 1, false},
        {kUp, 2, 2, 8, 1, true},       // up blocks only with y odd
        {kUp, 2, 1, 8, 1, false},
        {kDown, 2, 1, 2, 2, false},
        {kDown, 2, 1, 8, 2, true},     // another direction's bit
        {kClosed, 2, 1, 0, 0, false},  // a closed tile blocks in every mode
    };
    for (const auto &k : cases) {
        MapScope scope;
        scope.SetAttribute(Basic(1), k.bits);
        MapData m = MakeMap(4, 4);
        m.Tile(0, 1, 1) = 1;
        MapState &map = scope.Load(m);
        EXPECT_EQ(map.IsPassable(k.x, k.y, k.dir, k.mode), k.passes)
            << "bits " << k.bits << " at " << k.x << "," << k.y << " dir " << k.dir << " mode " << k.mode;
    }
}

TEST(MapQueries, TilesBeyondTheTablesAreNeverReadOutsideThem) {
    MapScope scope;
    MapData m = MakeMap(3, 3, 5000);
    m.Tile(1, 0, 0) = -900;  // a negative tile number
    MapState &map = scope.Load(m);
    EXPECT_FALSE(map.IsPassable(0, 0, 0, 1));
    EXPECT_FALSE(map.IsPassable(2, 2, 0, 1));
    EXPECT_FALSE(map.IsCellOpen(2, 2));
    EXPECT_FALSE(map.IsCounterAt(2, 2));
    EXPECT_EQ(map.GetTileTagAt(2, 2), 0);
    scope.Tiles().tileFlags.back() = kBush;
    map.LoadMap(1);
    EXPECT_TRUE(map.IsBushAt(2, 2));  // beyond the table counts as its last entry
}

TEST(MapQueries, OpenCellsBushesAndCounters) {
    MapScope scope;
    scope.SetAttribute(Basic(1), kBush);
    scope.SetAttribute(Basic(2), kCounter);
    scope.SetAttribute(Basic(3), kBelowDecides);
    scope.SetAttribute(Basic(4), kClosed);
    MapData m = MakeMap(6, 6);
    m.Tile(0, 1, 1) = 1;
    m.Tile(0, 2, 1) = 1;
    m.Tile(0, 4, 4) = 2;
    m.Tile(0, 0, 5) = 4;
    m.Tile(1, 0, 5) = 3;
    MapState &map = scope.Load(m);
    EXPECT_TRUE(map.IsBushAt(2, 2));   // both feet on bush tiles
    EXPECT_TRUE(map.IsBushAt(3, 2));
    EXPECT_FALSE(map.IsBushAt(5, 2));  // one foot off
    EXPECT_TRUE(map.IsCounterAt(8, 8));
    EXPECT_TRUE(map.IsCounterAt(7, 7));  // the counter lies among the six cells
    EXPECT_FALSE(map.IsCounterAt(5, 8));
    EXPECT_FALSE(map.IsCellOpen(0, 10));  // layer 1 hands the decision to the closed tile below
    EXPECT_TRUE(map.IsCellOpen(2, 10));
    EXPECT_FALSE(map.IsCellOpen(12, 0));  // outside
    GetGameSettings().bytes[8] = 1;  // whole-tile steps: only the cell itself
    EXPECT_FALSE(map.IsCounterAt(7, 7));
    EXPECT_TRUE(map.IsCounterAt(8, 9));
    map.mapId = -1;
    EXPECT_FALSE(map.IsCounterAt(8, 9));
    EXPECT_FALSE(map.IsBushAt(2, 2));
}

TEST(MapQueries, TagsComeFromTheTopmostLayerWithOne) {
    MapScope scope;
    scope.SetTag(Basic(1), 3);
    scope.SetTag(Basic(2), 9);
    scope.SetTag(Basic(3), 5);
    MapData m = MakeMap(4, 4, kEmptyTile);
    m.Tile(2, 0, 0) = 1;
    m.Tile(1, 0, 0) = 2;
    m.Tile(1, 1, 1) = 2;
    m.Tile(0, 1, 1) = 3;
    MapState &map = scope.Load(m);
    EXPECT_EQ(map.GetTileTagAt(0, 0), 3);  // layer 2 wins over a larger tag below
    EXPECT_EQ(map.GetTileTagAt(1, 1), 9);  // no tag on layer 2 under the feet: the right foot's on layer 1
    EXPECT_EQ(map.GetTileTagAt(2, 2), 9);  // layer 2 empty: layer 1's tag
    Game_Character c;
    c.PlaceAt(2, 2, 1);
    EXPECT_EQ(c.GetTileTag(), 9);
}

}  // namespace
