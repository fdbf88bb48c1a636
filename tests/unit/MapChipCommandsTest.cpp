// The map-chip commands: a fill's autotile patterns inside, on and around the rectangle and at
// the map's edges, the chip setting with its restore, the tileset command's bounds, and the
// Variable+ command's character, position and system facts, its operators and its one position
// report.
#include "interpreter/CommandDispatch.h"
#include "scene/MapChipCommands.h"
#include "scene/VariablePlusCommand.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;
using interp::Cmd;
using interp::Var;

namespace {

constexpr int32_t kGround = 3;

class MapChipCommandsTest : public ::testing::Test {
protected:
    MapChipCommandsTest() {
        InstallMapChipCommands();
        InstallVariablePlusCommand();
        InstallMapInterpreterLinks();
        RearmPositionReport();
        MapData m = MakeMap(20, 15, kGround);
        m.events.push_back(MakeEvent(5, 2, 3));
        scope.Load(m);
    }
    ~MapChipCommandsTest() override {
        for (int32_t code : {124, 240, 241, 242}) SetCommandHandler(code, nullptr);
    }
    bool Run(const EventCommand &c) {
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, 5, -1);
        in.current = &list[0];
        return FindCommandEntry(c.Code())->handler(in);
    }
    static int32_t Tile(int x, int y, int layer = 0) { return GetMapState().mapData.Tile(layer, x, y); }
    // Sets the game's format version (and whether its data is UTF-8).
    static void Version(int version, int utf8 = 1) {
        GameSettings &s = GetGameSettings();
        if (s.int16s.size() < 16) s.int16s.resize(22, 0);
        s.int16s[15] = static_cast<int16_t>(version);
        s.utf8 = utf8;
    }

    MapScope scope;
    CommandList list;
    EventInterpreter in;
};

TEST_F(MapChipCommandsTest, AFillJoinsTheAutotilesAroundIt) {
    std::vector<int32_t> &layers = GetMapState().mapData.layers;
    // Autotile 5 in a 3 x 3 rectangle at (5, 5), away from the edges.
    FillMapChips(layers, 20, 15, 0, 5, 5, 3, 3, 5);
    const struct {
        int x, y;
        int32_t tile;
    } cells[] = {
        {6, 6, 604444}, {5, 5, 600214}, {6, 5, 602244}, {7, 5, 602041},
        {5, 6, 601414}, {7, 7, 604120}, {4, 5, kGround}, {8, 8, kGround},
    };
    for (const auto &c : cells) EXPECT_EQ(Tile(c.x, c.y), c.tile) << c.x << "," << c.y;

    // At X = 0 the cells beyond the left edge count as the same autotile: no border on the left.
    FillMapChips(layers, 20, 15, 1, 0, 2, 2, 2, 5);
    EXPECT_EQ(Tile(0, 2, 1), 602244);
    EXPECT_EQ(Tile(0, 3, 1), 604422);
    // A rectangle past the right and bottom edges is cut there; a basic chip is chip - 32.
    FillMapChips(layers, 20, 15, 2, 18, 13, 50, 50, 40);
    EXPECT_EQ(Tile(19, 14, 2), 8);
    EXPECT_EQ(layers.size(), size_t(3 * 20 * 15));
    // A corner outside the map, or another layer, changes nothing.
    const std::vector<int32_t> before = layers;
    FillMapChips(layers, 20, 15, 0, 20, 0, 2, 2, 5);
    FillMapChips(layers, 20, 15, 0, -1, 0, 2, 2, 5);
    FillMapChips(layers, 20, 15, 3, 0, 0, 2, 2, 5);
    EXPECT_EQ(layers, before);
}

TEST_F(MapChipCommandsTest, TheCommandsCheckTheirOperands) {
    MapState &map = GetMapState();
    // Set map chips: layer 1, (1, 1), 2 x 1, autotile 2; a layer of 4 and a chip beyond the
    // table do nothing.
    EXPECT_TRUE(Run(Cmd(242, {1, 1, 1, 2, 1, 2})));
    EXPECT_EQ(Tile(1, 1), 300202);
    EXPECT_EQ(Tile(2, 1), 302020);
    EXPECT_TRUE(Run(Cmd(242, {4, 5, 5, 1, 1, 2})));
    EXPECT_TRUE(Run(Cmd(242, {1, 5, 5, 1, 1, 64})));
    EXPECT_EQ(Tile(5, 5), kGround);

    // The chip setting writes one word; -1000000 restores the table the tile set came with.
    const std::vector<int32_t> original = map.tileAttributes;
    EXPECT_TRUE(Run(Cmd(240, {40, 0x10})));
    EXPECT_TRUE(Run(Cmd(240, {41, 0x0F})));
    EXPECT_TRUE(Run(Cmd(240, {64, 0x0F})));  // beyond the table
    EXPECT_EQ(map.tileAttributes[40], 0x10);
    EXPECT_EQ(map.tileAttributes[41], 0x0F);
    EXPECT_EQ(map.tileAttributes.size(), original.size());
    EXPECT_TRUE(Run(Cmd(240, {-1000000, 0})));
    EXPECT_EQ(map.tileAttributes, original);
    EXPECT_EQ(GetSceneControl().reloadRequest, 1);

    // The tileset command: the tile set count itself does nothing; a valid one renews the saved table.
    map.tilesets.tilesets.push_back(Tileset());
    map.tilesets.tilesets[1].tileFlags.assign(48, 0x0F);
    map.tilesets.tilesets[1].imageFiles[0] = "Other.png";
    EXPECT_TRUE(Run(Cmd(241, {2})));
    EXPECT_EQ(map.tileAttributes, original);
    EXPECT_TRUE(Run(Cmd(241, {1})));
    EXPECT_EQ(map.tilesetImageName, "Other.png");
    EXPECT_EQ(map.tileAttributes, std::vector<int32_t>(48, 0x0F));
    EXPECT_TRUE(Run(Cmd(240, {33, 0})));
    EXPECT_TRUE(Run(Cmd(240, {-1000000, 0})));
    EXPECT_EQ(map.tileAttributes, std::vector<int32_t>(48, 0x0F));
}

TEST_F(MapChipCommandsTest, VariablePlusFacts) {
    constexpr int32_t kCharacter = 1 << 12, kSystem = 3 << 12;
    Version(230);
    GetGameSettings().bytes[18] = 102;
    Game_Event &event = GetMapState().events.at(0);
    const struct {
        int eventX;       // half tiles
        int32_t flags, a3, a4;
        int32_t expected;
    } cases[] = {
        {7, kCharacter, 5, 0, 3},     // tile X on a map 20 wide
        {7, kCharacter, 5, 2, 7},     // half-tile X
        {-2, kCharacter, 5, 0, 19},
        {-1, kCharacter, 5, 0, 0},
        {-2, kCharacter, 5, 2, 38},
        {4, kSystem, 24, 0, 6},       // the character set 102 % 100 = 2
        {4, kSystem, 15, 0, 20},
        {4, kSystem, 16, 0, 15},
        {4, kSystem, 26, 0, 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.eventX << " " << k.a3 << " " << k.a4);
        event.x = k.eventX;
        scope.interp.Set(0, -77);
        EXPECT_TRUE(Run(Cmd(124, {Var(0), k.flags, k.a3, k.a4})));
        EXPECT_EQ(scope.interp.Get(0), k.expected);
    }

    // Operators on v = 0 (the tile set number): / keeps the target, % makes it 0; kind 0 stores
    // nothing; an indirect target names a normal variable by its number.
    const struct {
        int32_t flags, start, expected;
    } ops[] = {{kSystem | (4 << 8), 50, 50}, {kSystem | (5 << 8), 50, 0}, {0, 50, 50}, {kSystem | (1 << 8), 50, 50}};
    for (const auto &o : ops) {
        scope.interp.Set(0, o.start);
        EXPECT_TRUE(Run(Cmd(124, {Var(0), o.flags, 25, 0})));
        EXPECT_EQ(scope.interp.Get(0), o.expected) << o.flags;
    }
    scope.interp.Set(1, 5);
    EXPECT_TRUE(Run(Cmd(124, {Var(1), kSystem | (1 << 4), 24, 0})));
    EXPECT_EQ(scope.interp.Get(5), 6);

    // A map of width and height 0 divides by neither.
    event.x = 7;
    GetMapState().mapData.header.width = GetMapState().mapData.header.height = 0;
    EXPECT_TRUE(Run(Cmd(124, {Var(0), kCharacter, 5, 0})));
    EXPECT_TRUE(Run(Cmd(124, {Var(0), kCharacter, 5, 2})));
    EXPECT_TRUE(Run(Cmd(124, {Var(0), 2 << 12 | (2 << 16), 3, 3})));
}

TEST_F(MapChipCommandsTest, ThePositionReportIsMadeOnceAndHonoursTheWarningSwitch) {
    constexpr int32_t kPosition = 2 << 12;
    Version(230);
    GetGameStateSetup().testPlay = true;
    for (bool suppressed : {true, false}) {
        RearmPositionReport();
        scope.interp.data.reports.clear();
        GetSceneLinks().positionReportSuppressed = suppressed ? +[] { return true; } : nullptr;
        EXPECT_TRUE(Run(Cmd(124, {Var(0), kPosition, 20, 3})));   // one past the width
        EXPECT_TRUE(Run(Cmd(124, {Var(0), kPosition, -1, 3})));
        EXPECT_TRUE(Run(Cmd(124, {Var(0), kPosition, 2, 3})));
        ASSERT_EQ(scope.interp.data.reports.size(), suppressed ? 0u : 1u);
        if (!suppressed) {
            EXPECT_EQ(scope.interp.data.reports[0].line2, "指定した位置 X 20 Y 3  （マップ限界 X 20  Y 15）");
        }
    }
}

TEST(ConvertTileNumber, OlderGamesNumberAutotilesAndBasicTilesApart) {
    GameSettings saved = GetGameSettings();
    GameSettings &s = GetGameSettings();
    if (s.int16s.size() < 16) s.int16s.resize(22, 0);
    const struct {
        int version, utf8;
        int32_t tile;
        int direction;
        int32_t expected;
    } cases[] = {
        {229, 1, 40, -1, 24}, {229, 1, 20, -1, -1}, {229, 1, 20, 1, 36}, {229, 1, 15, 1, 15}, {229, 1, 5, -1, 5},
        {230, 0, 40, -1, 24}, {230, 1, 40, -1, 40}, {230, 1, 20, 1, 20}, {229, 1, INT32_MAX, 1, INT32_MAX},
    };
    for (const auto &k : cases) {
        s.int16s[15] = static_cast<int16_t>(k.version);
        s.utf8 = k.utf8;
        EXPECT_EQ(ConvertTileNumber(k.tile, k.direction), k.expected) << k.version << " " << k.tile << " " << k.direction;
    }
    GetGameSettings() = saved;
}

}  // namespace
