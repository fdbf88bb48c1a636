// The map state: loading a map with its tile set, events, runners, loop and panorama settings; a
// map file that fails; the update's order and its stop; reloading the tiles; the map's sounds; and
// the program's frame loading the start map and running its events.
#include "app/GameScene.h"
#include "app/MapSceneWiring.h"
#include "app/SubsystemSteps.h"
#include "data/SceneControl.h"
#include "interpreter/CommonEventRunner.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_MapStateTest {

using namespace maptest;
using maptest::kFolder; // not the one another file of the unity group brings in
using interp::Cmd;
using interp::Var;

namespace {

// Code 121: variable v := v + 1.
EventCommand Increment(int v) { return Cmd(121, {Var(v), Var(v), 1, 0}); }

TEST(MapState, LoadingBuildsTheEventsAndTablesOfTheMap) {
    MapScope scope;
    Tileset &tiles = scope.Tiles();
    tiles.imageFiles[0] = "MapChip/base.png";
    tiles.imageFiles[31] = "AutoTile/last.png";
    scope.SetAttribute(40, 0x123);
    scope.SetTag(40, 7);
    MapData m = MakeMap(12, 9);
    for (int id : {3, 1, 8}) m.events.push_back(MakeEvent(id, id, 2));
    m.events[2].name = m.events[0].name = "Twin";
    MapState &map = scope.Load(m);
    ASSERT_EQ(map.events.size(), 3u);
    EXPECT_EQ(map.events[0].id, 1);  // in map-event order: ascending IDs
    EXPECT_EQ(map.events[2].id, 8);
    EXPECT_EQ(map.events[2].x, 16);
    EXPECT_EQ(map.FindEvent(8), &map.events[2]);
    EXPECT_EQ(map.FindEvent(2), nullptr);
    EXPECT_EQ(map.eventIdsByName.at("Twin"), 8);  // the later event of a name wins
    EXPECT_EQ(map.tilesetImageName, "MapChip/base.png");
    EXPECT_EQ(map.autotileImageNames[30], "AutoTile/last.png");
    EXPECT_EQ(map.autotileImageNames[31], "");
    EXPECT_EQ(map.tileAttributes[40], 0x123);
    EXPECT_EQ(map.originalTileAttributes, map.tileAttributes);
    EXPECT_EQ(map.tileTags[40], 7);
    EXPECT_EQ(map.GetWidth(), 12);
    EXPECT_EQ(map.mapId, 1);
}

TEST(MapState, TheLoopSettingOfTheMapList) {
    const struct {
        int setting;
        bool x, y;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}, {-1, false, false}};
    for (const auto &k : cases) {
        MapScope scope;
        MapState &map = scope.Load(MakeMap(5, 5), k.setting);
        EXPECT_EQ(map.loopX, k.x) << k.setting;
        EXPECT_EQ(map.loopY, k.y) << k.setting;
    }
}

TEST(MapState, ThePanoramaSettingOfTheMapList) {
    const struct {
        int number;
        const char *text;
        int shownNumber;
        const char *file;
        int speedX, speedY, divisor;
        int changed;
    } cases[] = {
        {5, "", 5, "", 0, 0, 0, 0},
        {-1, "", -1, "", 0, 0, 0, 0},
        {-3, "", -1, "", 0, 0, 0, 0},
        {-3, "Panorama/sky.png\r\n12\n-3x\nabc", 77, "Panorama/sky.png", 12, -3, 0, 1},
        {-2, "Panorama/sky.png", 77, "old.png", 9, 9, 9, 0},  // other values leave it as it was
    };
    for (const auto &k : cases) {
        MapScope scope;
        ScreenState &screen = GetScreenState();
        screen.panoramaNumber = 77;
        screen.panoramaFile = "old.png";
        screen.panoramaSpeedX = screen.panoramaSpeedY = screen.panoramaParallaxDivisor = 9;
        scope.AddMap(1, MakeMap(5, 5), 0, k.number, k.text);
        GetMapState().LoadMap(1);
        EXPECT_EQ(screen.panoramaNumber, k.shownNumber) << k.number << " " << k.text;
        if (k.number == -3 || k.number == -2) {
            EXPECT_EQ(screen.panoramaFile, k.file) << k.text;
            EXPECT_EQ(screen.panoramaSpeedX, k.speedX);
            EXPECT_EQ(screen.panoramaSpeedY, k.speedY);
            EXPECT_EQ(screen.panoramaParallaxDivisor, k.divisor);
        }
        EXPECT_EQ(GetSceneControl().panoramaFileNameFlag, k.changed) << k.text;
    }
}

TEST(MapState, RunnersAreMadeOnceForParallelCommonEvents) {
    MapScope scope;
    CommonEventList &commons = GetCommonEventList();
    commons[0].trigger = 0x22;  // parallel while its condition holds (the high bits are its operator)
    commons[1].trigger = 0x01;
    commons[3].trigger = 0x03;
    MapState &map = scope.Load(MakeMap(5, 5));
    ASSERT_EQ(GetCommonEventRunners().size(), 2u);
    EXPECT_EQ(GetCommonEventRunners()[0].commonEventNumber, 0);
    EXPECT_EQ(GetCommonEventRunners()[1].commonEventNumber, 3);
    commons[1].trigger = 0x02;
    map.LoadMap(1);  // a later map keeps the runners
    EXPECT_EQ(GetCommonEventRunners().size(), 2u);
}

TEST(MapState, AMapFileThatFailsEndsTheGameAndKeepsTheMap) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    m.events.push_back(MakeEvent(0, 1, 1));
    MapState &map = scope.Load(m);
    scope.AddMap(2, MakeMap(3, 3));
    scope.interp.data.files.erase(std::string(kFolder) + "MapData/Map2.mps");
    map.LoadMap(2);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
    EXPECT_EQ(map.GetWidth(), 6);
    EXPECT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.mapData.events.size(), 1u);
}

TEST(MapState, ATileSetNumberOutsideTheListGivesAnEmptyTileSet) {
    MapScope scope;
    MapData m = MakeMap(4, 4);
    m.header.tilesetNumber = 99;
    MapState &map = scope.Load(m);
    EXPECT_EQ(map.tileAttributes, Tileset().tileFlags);
    EXPECT_FALSE(map.IsPassable(0, 0, 0, 1));  // basic tiles lie beyond its table
}

TEST(MapState, TheUpdateResetsTheCommandCountAndStopsAfterAnAbort) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    m.events.push_back(MakeEvent(0, 1, 1));
    m.events.push_back(MakeEvent(1, 2, 2));
    MapState &map = scope.Load(m);
    SceneControl &control = GetSceneControl();
    control.commandsThisFrame = 1234;
    map.UpdateFrame();
    EXPECT_EQ(control.commandsThisFrame, 0);
    EXPECT_EQ(map.mapAnimationCounter, 1);
    EXPECT_EQ(map.events[1].stopCount, 1);
    control.abortByte = 1;
    map.UpdateFrame();
    EXPECT_EQ(map.events[0].stopCount, 2);  // the event whose update saw the abort
    EXPECT_EQ(map.events[1].stopCount, 1);  // and no other
    EXPECT_EQ(map.mapAnimationCounter, 1);
    control.abortByte = 0;
    map.mapAnimationCounter = kMapAnimationCounterWrap - 1;
    map.UpdateFrame();
    EXPECT_EQ(map.mapAnimationCounter, 0);
}

TEST(MapState, ReloadingTilesTakesTheLayersWithTheirSize) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(10, 10, 3));
    map.mapData.layers.assign(map.mapData.layers.size(), 0);
    scope.AddMap(1, MakeMap(6, 4, 7));
    map.ReloadTiles(1);
    EXPECT_EQ(map.GetWidth(), 6);
    EXPECT_EQ(map.GetHeight(), 4);
    ASSERT_EQ(map.mapData.layers.size(), 3u * 6 * 4);
    EXPECT_EQ(map.GetTileAt(11, 7, 0), 32 + 7);
    scope.interp.data.files.clear();
    map.ReloadTiles(1);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
    EXPECT_EQ(map.mapData.layers.size(), 3u * 6 * 4);
}

TEST(MapState, TheMapsSoundsByRowAndByText) {
    struct Played {
        int kind, row;
    };
    static std::vector<Played> played;
    static std::vector<std::string> texts;
    const struct {
        int bgm, bgs;
        int textAnswer;
        int currentBgs;
        std::vector<int> rows;  // kind * 100 + row of each play
    } cases[] = {
        {4, -1, 0, -1, {4, 99}},           // rows, -1 stops
        {-2, -7, 0, -1, {}},               // other values play nothing
        {-3, -3, 12, -1, {12, 112}},       // by text: the reserved row the text was entered in
        {-3, -3, -10, -1, {100 - 10}},     // BGM text names nothing: no BGM; the BGS plays the answer
        {-3, -3, -10, -3, {}},             // nor the BGS, while the BGS already plays by text
    };
    for (const auto &k : cases) {
        MapScope scope;
        played.clear();
        texts.clear();
        static int answer;
        answer = k.textAnswer;
        SceneLinks &links = GetSceneLinks();
        links.playDbSound = [](int kind, int row, int fade, int start, int tag) {
            EXPECT_EQ(fade, 5);
            EXPECT_EQ(start, 0);
            EXPECT_EQ(tag, -1);
            played.push_back({kind, row});
        };
        links.prepareSoundFromText = [](int, const std::string &text, int, int, int, int, int) {
            texts.push_back(text);
            return answer;
        };
        scope.AddMap(1, MakeMap(4, 4));
        Database &system = GetSystemDatabase();
        system.SetDatabaseInt(0, 1, kBgmField, k.bgm);
        system.SetDatabaseInt(0, 1, kBgsField, k.bgs);
        system.SetDatabaseString(0, 1, kBgmTextField, "Bgm/field.ogg");
        GetScreenState().currentBgsId = k.currentBgs;
        GetMapState().LoadMap(1);
        GetMapState().PlayMapAudio();
        std::vector<int> rows;
        for (const Played &p : played) rows.push_back(p.kind * 100 + p.row);
        EXPECT_EQ(rows, k.rows) << k.bgm << " " << k.bgs;
        if (k.bgm == -3) {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[0], "Bgm/field.ogg");
        }
    }
}

TEST(MapState, TheFrameLoadsTheStartMapAndItsEventsRun) {
    MapScope scope;
    GameScene scene;
    ConstructScene(scene);
    InstallMapScene();
    MapData m = MakeMap(8, 8);
    // An automatic page that ends itself: it counts variable 1 and sets variable 2.
    MapEvent ev = MakeEvent(0, 2, 3);
    ev.pages[0].conditions.startType = 1;
    SetCondition(ev.pages[0], 0, Var(2), 2, 0);
    ev.pages[0].commands = {Increment(1), Cmd(121, {Var(2), 1, 0, 0}), Cmd(-1)};
    m.events.push_back(ev);
    scope.AddMap(1, m);
    SceneControl &control = GetSceneControl();
    control.transferTarget[0] = 1;
    scene.timing.drawFlag = false;
    RunFrame(scene);
    MapState &map = GetMapState();
    ASSERT_EQ(map.mapId, 1);
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(scope.interp.Get(1), 1);  // the main interpreter took the automatic event
    EXPECT_EQ(map.events[0].locked, 0);  // an automatic event does not turn to the player
    RunFrame(scene);
    EXPECT_EQ(scope.interp.Get(1), 1);
    EXPECT_EQ(map.events[0].pageIndex, -1);
}

}  // namespace

TEST(MapState, TheInterpretersQueriesAndPageCallsReadTheCurrentMap) {
    MapScope scope;
    InstallMapInterpreterLinks();
    scope.Tiles().imageFiles[0] = "Base.png";
    MapData data = MakeMap(6, 6);
    data.events = {MakeEvent(3, 1, 1, "Hero.png"), MakeEvent(5, 2, 2, "")};
    data.events[1].name = "Ev3";  // a second event of that name: the index keeps one, the ID scan the last
    data.events[1].pages.push_back(EventPage());
    data.events[1].pages[1].commands = {Cmd(121, {1, 2, 3}), Cmd(-1)};
    scope.Load(data);
    GetMapState().events[1].graphicNumber = 7;
    const InterpreterLinks &links = GetInterpreterLinks();

    std::string text;
    EXPECT_EQ(links.mapEventIdFromName("nobody"), -1);
    EXPECT_TRUE(links.mapEventNameFromId(5, text));
    EXPECT_EQ(text, "Ev3");
    EXPECT_FALSE(links.mapEventNameFromId(4, text));
    EXPECT_TRUE(links.tileImageFileName(0, text));
    EXPECT_EQ(text, "Base.png");
    int32_t tile = 0;
    std::vector<std::string> overlays;
    EXPECT_TRUE(links.mapEventImageFiles(3, tile, text, overlays));
    EXPECT_EQ(tile, -1);
    EXPECT_EQ(text, "Hero.png");
    EXPECT_TRUE(links.mapEventImageFiles(5, tile, text, overlays));
    EXPECT_EQ(tile, 7);
    EXPECT_FALSE(links.mapEventImageFiles(9, tile, text, overlays));

    CommandList commands;
    EXPECT_TRUE(links.copyMapEventPage(5, 1, commands));
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_FALSE(links.copyMapEventPage(5, 2, commands));
    EXPECT_FALSE(links.copyMapEventPage(4, 0, commands));
    GetMapState().events[0].commands.clear();
    EXPECT_TRUE(links.copyMapEventPage(3, -1, commands));  // an active page without commands ends at once
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].Code(), -1);
    EXPECT_FALSE(links.requestMapEventStart(3, 1));
    EXPECT_TRUE(links.requestMapEventStart(5, 1));
}

} // namespace file_MapStateTest
