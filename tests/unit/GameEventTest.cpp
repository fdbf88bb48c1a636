// Map events: page choice and what a page applies, erasing, the start triggers (automatic, event
// touch from both sides, taken by the main interpreter), the parallel process, random and
// approaching movement and the wrap around a looping map.
#include "data/ParkMillerRandom.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;
using interp::Cmd;
using interp::Var;

namespace {

EventCommand Increment(int v) { return Cmd(121, {Var(v), Var(v), 1, 0}); }

// An event of three pages: page 0 unconditioned, page 1 when variable 1 >= 1, page 2 when
// variable 2 == 5.
MapEvent ThreePages() {
    MapEvent e = MakeEvent(4, 2, 2);
    e.pages.resize(3);
    e.pages[1].graphicFile = "One.png";
    e.pages[1].direction = 8;
    SetCondition(e.pages[1], 0, Var(1), 1, 1);
    e.pages[2].graphicFile = "Two.png";
    e.pages[2].graphicNumber = 3;
    SetCondition(e.pages[2], 0, Var(2), 2, 5);
    return e;
}

TEST(GameEvent, TheLastPageWhoseConditionsHoldIsActive) {
    const struct {
        int v1, v2, page;
        const char *graphic;
    } cases[] = {{0, 0, 0, "Chara.png"}, {1, 0, 1, "One.png"}, {0, 5, 2, "Two.png"}, {3, 5, 2, "Two.png"}};
    for (const auto &k : cases) {
        MapScope scope;
        scope.interp.Set(1, k.v1);
        scope.interp.Set(2, k.v2);
        MapData m = MakeMap(6, 6);
        m.events.push_back(ThreePages());
        Game_Event &e = scope.Load(m).events[0];
        EXPECT_EQ(e.pageIndex, k.page);
        EXPECT_EQ(e.graphicName, k.graphic);
    }
}

TEST(GameEvent, AnEventWithoutAPageHasNoGraphicAndNeverStarts) {
    MapScope scope;
    MapEvent ev = ThreePages();
    ev.pages.resize(2);
    SetCondition(ev.pages[0], 0, Var(3), 2, 1);
    ev.pages[0].conditions.startType = 1;
    MapData m = MakeMap(6, 6);
    m.events.push_back(ev);
    Game_Event &e = scope.Load(m).events[0];
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_EQ(e.graphicNumber, -1);
    EXPECT_EQ(e.graphicName, "");
    EXPECT_EQ(e.passThrough, 1);
    e.RequestStart();
    e.UpdateFrame();
    EXPECT_EQ(e.startRequested, 0);
    // Its page comes with the condition: it starts automatically at once.
    scope.interp.Set(3, 1);
    e.Refresh();
    EXPECT_EQ(e.pageIndex, 0);
    EXPECT_EQ(e.startRequested, 1);
}

TEST(GameEvent, ARefreshThatKeepsThePageKeepsTheRouteAndPattern) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    m.events.push_back(ThreePages());
    Game_Event &e = scope.Load(m).events[0];
    e.routeIndex = 3;
    e.pattern = 0;
    e.Refresh();
    EXPECT_EQ(e.routeIndex, 3);
    EXPECT_EQ(e.pattern, 0);
    scope.interp.Set(1, 1);
    e.Refresh();
    EXPECT_EQ(e.pageIndex, 1);
    EXPECT_EQ(e.routeIndex, 0);
    EXPECT_EQ(e.direction, 8);
    EXPECT_EQ(e.pageDirection, 8);
}

TEST(GameEvent, AFadeOfNoFramesErasesAtTheNextUpdate) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    MapEvent ev = MakeEvent(0, 1, 1);
    ev.pages[0].conditions.startType = 2;  // parallel
    ev.pages[0].commands = {Increment(1), Cmd(-1)};
    m.events.push_back(ev);
    Game_Event &e = scope.Load(m).events[0];
    e.BeginErase(0);
    EXPECT_EQ(e.opacity, 0);
    e.RequestStart();
    EXPECT_EQ(e.startRequested, 0);  // an erase under way takes no start
    e.UpdateFrame();
    EXPECT_EQ(e.erased, 1);
    EXPECT_EQ(e.pageIndex, -1);
    EXPECT_EQ(scope.interp.Get(1), 0);  // nor runs its parallel process
}

TEST(GameEvent, AnEraseFadesTheOpacityOverItsFrames) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    m.events.push_back(MakeEvent(0, 1, 1));
    Game_Event &e = scope.Load(m).events[0];
    e.opacity = 200;
    e.BeginErase(4);
    std::vector<int> opacities;
    while (!e.erased) {
        e.UpdateFrame();
        opacities.push_back(e.opacity);
    }
    EXPECT_EQ(opacities, (std::vector<int>{150, 100, 50, 0, 0}));
}

TEST(GameEvent, AnAutomaticPageRequestsAStartAtEveryUpdate) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    MapEvent ev = MakeEvent(0, 1, 1);
    ev.pages[0].conditions.startType = 1;
    m.events.push_back(ev);
    Game_Event &e = scope.Load(m).events[0];
    EXPECT_EQ(e.startRequested, 1);
    for (int i = 0; i < 3; ++i) {
        e.ClearStartRequest();
        e.UpdateFrame();
        EXPECT_EQ(e.startRequested, 1);
    }
}

TEST(GameEvent, TouchEventsStartByOverlapOnlyWithoutAGraphic) {
    const struct {
        const char *graphic;
        bool overlapStarts;
    } cases[] = {{"", true}, {"Chara.png", false}};
    for (const auto &k : cases) {
        MapScope scope;
        GetGameSettings().bytes[8] = 1;  // whole-tile steps
        MapData m = MakeMap(8, 8);
        MapEvent ev = MakeEvent(0, 2, 2, k.graphic);
        ev.pages[0].conditions.startType = 4;
        m.events.push_back(ev);
        MapState &map = scope.Load(m);
        Game_Event &e = map.events[0];
        // The player placed directly on the event.
        GetGamePlayer().PlaceAt(2, 2, 0);
        e.UpdateFrame();
        EXPECT_EQ(e.startRequested, k.overlapStarts ? 1 : 0) << k.graphic;
        // One tile below it: a solid event moving against the player starts.
        e.ClearStartRequest();
        GetGamePlayer().PlaceAt(2, 3, 0);
        e.MoveDown(true);
        EXPECT_EQ(e.startRequested, k.overlapStarts ? 0 : 1) << k.graphic;
    }
}

TEST(GameEvent, TheMainInterpreterTakesAPendingEventAndTurnsIt) {
    MapScope scope;
    InstallMapInterpreterLinks();
    MapData m = MakeMap(8, 8);
    MapEvent ev = MakeEvent(0, 2, 2);
    ev.pages[0].commands = {Increment(1), Cmd(-1)};
    m.events.push_back(ev);
    MapState &map = scope.Load(m);
    GetGamePlayer().PlaceAt(4, 2, 0);  // to the event's right
    map.events[0].RequestStart();
    RunInterpreter(GetMainInterpreter());
    EXPECT_EQ(scope.interp.Get(1), 1);
    EXPECT_EQ(map.events[0].startRequested, 0);
    EXPECT_EQ(map.events[0].direction, 2);  // turned to the player while it ran, back after the end
    EXPECT_EQ(map.events[0].locked, 0);
}

TEST(GameEvent, AParallelPageRunsItsListEveryUpdate) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    MapEvent ev = MakeEvent(0, 1, 1);
    ev.pages[0].conditions.startType = 2;
    ev.pages[0].commands = {Increment(1), Cmd(-1)};
    m.events.push_back(ev);
    MapState &map = scope.Load(m);
    ASSERT_EQ(map.events[0].interpreters.size(), 1u);
    EXPECT_EQ(map.events[0].interpreters[0].parallel, 1);
    for (int i = 0; i < 3; ++i) map.UpdateFrame();
    EXPECT_EQ(scope.interp.Get(1), 3);
    // A copy of the map state runs its own copy of the list.
    MapState copy = map;
    map.events[0].UpdateFrame();
    copy.events[0].UpdateFrame();
    EXPECT_EQ(scope.interp.Get(1), 5);
}

TEST(GameEvent, ApproachingEventsMoveAtRandomFromTwentyHalfTilesOn) {
    // A seed whose first number chooses an approach (below 4 of 6) and, as a random step, down.
    uint32_t seed = 1, first = 0;
    for (;; ++seed) {
        RandomParkMiller(2, seed);
        first = RandomParkMiller(0);
        if (first % 6 <= 3 && (first & 7) == 0) break;
    }
    for (int distance : {19, 20}) {
        MapScope scope;
        MapData m = MakeMap(30, 30);
        MapEvent ev = MakeEvent(0, 0, 0);
        ev.pages[0].moveRoute.moveType = 3;
        ev.pages[0].moveRoute.moveFrequency = 0;
        m.events.push_back(ev);
        Game_Event &e = scope.Load(m).events[0];
        e.PlaceAt(distance, 4, 1);
        GetGamePlayer().PlaceAt(0, 4, 1);
        RandomParkMiller(2, seed);
        e.UpdateFrame();
        if (distance < 20) {
            EXPECT_EQ(e.x, distance - 1);  // toward the player
            EXPECT_EQ(e.y, 4);
        } else {
            EXPECT_EQ(e.x, distance);  // a random step: down
            EXPECT_EQ(e.y, 5);
        }
    }
}

TEST(GameEvent, RandomMovementStepsPausesAndGoesForward) {
    MapScope scope;
    MapData m = MakeMap(30, 30);
    MapEvent ev = MakeEvent(0, 10, 10);
    ev.pages[0].moveRoute.moveType = 2;
    ev.pages[0].moveRoute.moveFrequency = 0;
    m.events.push_back(ev);
    Game_Event &e = scope.Load(m).events[0];
    RandomParkMiller(2, 12345);
    int moved = 0;
    for (int i = 0; i < 200; ++i) {
        const int x = e.x, y = e.y;
        e.fineX = e.x * 64;
        e.fineY = e.y * 64;
        e.UpdateFrame();
        moved += (e.x != x || e.y != y) ? 1 : 0;
    }
    EXPECT_GT(moved, 100);  // four in six draws step, one goes forward
    EXPECT_LT(moved, 200);  // and one pauses
}

TEST(GameEvent, EventsWrapAroundALoopingMapOnceArrived) {
    MapScope scope;
    MapData m = MakeMap(10, 10);
    m.events.push_back(MakeEvent(0, 0, 0));
    Game_Event &e = scope.Load(m, 3).events[0];
    e.x = -1;
    e.fineX = -64;
    e.y = 21;
    e.fineY = 21 * 64;
    e.UpdateFrame();
    EXPECT_EQ(e.x, 19);
    EXPECT_EQ(e.fineX, 19 * 64);
    EXPECT_EQ(e.y, 1);
    EXPECT_EQ(e.fineY, 64);
}

TEST(GameEvent, HalfTilePlacementFollowsThePageAboutToBeChosen) {
    MapScope scope;
    MapEvent ev = MakeEvent(0, 3, 3);
    ev.pages[0].moveRoute.flags = 0x40 | 0x80;  // half a tile up and left
    MapData m = MakeMap(8, 8);
    m.events.push_back(ev);
    Game_Event &e = scope.Load(m).events[0];
    EXPECT_EQ(e.x, 5);
    EXPECT_EQ(e.y, 5);
    EXPECT_EQ(e.fineY, 5 * 64);
}

}  // namespace
