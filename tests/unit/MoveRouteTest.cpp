// Move routes: how many commands a call runs by their class, waits by the tick step, forced routes
// over the own route and over each other, the skip bit, the repeat bit, argument translation and
// its reports, the clamped table levels, and the move-route command reaching real characters.
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;
using interp::Cmd;
using interp::Var;

namespace {

constexpr uint8_t kRepeat = 1, kSkip = 2, kWaits = 4;

MoveCommand Move(uint8_t code, std::vector<int32_t> args = {}) {
    MoveCommand m;
    m.code = code;
    m.args = std::move(args);
    return m;
}

MoveRoute Route(std::vector<MoveCommand> commands, uint8_t options = 0) {
    MoveRoute r;
    r.option5 = options;
    r.commands = std::move(commands);
    return r;
}

// A character standing on a 10 x 10 open map at half-tile cell (4, 4).
Game_Character &Standing(MapScope &scope, Game_Character &c) {
    scope.Load(MakeMap(10, 10));
    c.PlaceAt(4, 4, 1);
    return c;
}

// Updates until the character stands on its cell again (at most 100 frames).
void WalkOut(Game_Character &c) {
    for (int i = 0; i < 100 && (c.CheckMoving() || c.IsJumping()); ++i) c.UpdateFrame();
}

TEST(CharacterMoveRoute, AFrameRunsInstantCommandsThenOneMoveOrFace) {
    MapScope scope;
    Game_Character c;
    Standing(scope, c);
    // Three turns and a step: one turn a call, the step on the fourth.
    c.ForceMoveRoute(Route({Move(22), Move(22), Move(22), Move(0)}));
    EXPECT_EQ(c.routeIndex, 1);
    EXPECT_EQ(c.direction, 1);  // down turned right, eight facings
    c.ProcessMoveRoute();
    c.ProcessMoveRoute();
    EXPECT_EQ(c.y, 4);
    c.ProcessMoveRoute();
    EXPECT_EQ(c.y, 5);
    EXPECT_EQ(c.direction, 2);
    EXPECT_EQ(c.routeIndex, 4);

    // Ten instant commands run in one call, and the forced route ends there.
    Game_Character d;
    Standing(scope, d);
    d.ForceMoveRoute(Route({Move(29, {5}), Move(30, {1}), Move(31, {4}), Move(32), Move(36), Move(38), Move(40),
                            Move(28, {Var(1), 7}), Move(55, {Var(1), 3}), Move(58, {12})}));
    EXPECT_EQ(d.moveSpeed, 5);
    EXPECT_EQ(d.moveFrequency, 1);
    EXPECT_EQ(d.animationSpeed, 4);
    EXPECT_EQ(d.animateWhileStanding, 1);
    EXPECT_EQ(d.directionFixed, 1);
    EXPECT_EQ(d.passThrough, 1);
    EXPECT_EQ(d.drawnOnTop, 1);
    EXPECT_EQ(scope.interp.Get(1), 10);
    EXPECT_EQ(d.heightOffset, 12);
    EXPECT_TRUE(GetMapState().eventsNeedRefresh);
    EXPECT_EQ(d.forcedRoute, 0);  // the end is met in the same call
}

TEST(CharacterMoveRoute, AWaitCountsTicksByTheTickStep) {
    MapScope scope;
    GetInterpreterLinks().tickStep = [] { return 2; };
    Game_Character c;
    Standing(scope, c);
    c.ForceMoveRoute(Route({Move(47, {30}), Move(8)}));
    int frames = 0;
    while (c.routeIndex < 2 && frames < 100) {
        c.UpdateFrame();
        ++frames;
    }
    // 15 frames lower the wait to 0; the frame after runs the face command.
    EXPECT_EQ(frames, 16);
}

TEST(CharacterMoveRoute, AForcedRouteGivesBackTheOwnRouteWhereItWasInterrupted) {
    MapScope scope;
    Game_Character c;
    Standing(scope, c);
    c.route = Route({Move(8), Move(9), Move(10)});
    c.routeIndex = 2;
    c.ForceMoveRoute(Route({Move(11)}));
    // A second forced route replaces the first; the own route stays parked.
    c.ForceMoveRoute(Route({Move(12), Move(13)}));
    EXPECT_EQ(c.direction, 1);
    c.ProcessMoveRoute();
    c.ProcessMoveRoute();
    EXPECT_EQ(c.forcedRoute, 0);
    EXPECT_EQ(c.route.commands.size(), 3u);
    EXPECT_EQ(c.routeIndex, 2);
    EXPECT_TRUE(c.savedRoute.commands.empty());

    // With the repeat bit the forced route never ends.
    c.ForceMoveRoute(Route({Move(8), Move(9)}, kRepeat));
    for (int i = 0; i < 7; ++i) c.ProcessMoveRoute();
    EXPECT_EQ(c.forcedRoute, 1);
}

TEST(CharacterMoveRoute, TheSkipBitPassesABlockedStep) {
    for (bool skip : {false, true}) {
        MapScope scope;
        scope.Load(MakeMap(4, 4));
        Game_Character c;  // at (0, 0): a step left leaves the map
        c.ForceMoveRoute(Route({Move(1), Move(0)}, skip ? kSkip : 0));
        EXPECT_EQ(c.routeIndex, skip ? 1 : 0) << skip;
        c.ProcessMoveRoute();
        EXPECT_EQ(c.y, skip ? 1 : 0) << skip;
        EXPECT_EQ(c.routeIndex, skip ? 2 : 0) << skip;
    }
}

TEST(CharacterMoveRoute, RoutesWaitForMovementUnlessTheSystemValueLetsThemRun) {
    for (int letRun : {0, 1}) {
        MapScope scope;
        Game_Character c;
        Standing(scope, c);
        GetScreenState().moveRoutesWithoutWaiting = letRun;
        c.ForceMoveRoute(Route({Move(0), Move(0)}));
        c.ProcessMoveRoute();
        EXPECT_EQ(c.y, letRun ? 6 : 5) << letRun;
        WalkOut(c);
    }
}

TEST(CharacterMoveRoute, ArgumentsOfThisEventBecomeTheOwnEventsOrAreReported) {
    const struct {
        bool event;
        int32_t argument;
        int32_t readFrom;  // the variable the jump's distance comes from; 0: the literal 0
        bool reported;
    } cases[] = {
        {true, 1100003, 1000000 + 10 * 7 + 3, false},
        {false, 1100003, 0, true},  // the player has no self variables
        {true, 9190001, 9100000 + 10 * 7 + 1, false},
        {true, 1600002, 0, true},
    };
    for (const auto &k : cases) {
        MapScope scope;
        MapData m = MakeMap(10, 10);
        m.events.push_back(MakeEvent(7, 3, 4));
        MapState &map = scope.Load(m);
        WriteIntVariable(1000073, 42);
        Game_Character &c = k.event ? static_cast<Game_Character &>(map.events[0]) : GetGamePlayer();
        // Variable 1 receives the translated argument's value.
        c.ForceMoveRoute(Route({Move(28, {Var(1), k.argument})}));
        const int32_t expected = k.readFrom ? ReadIntVariable(k.readFrom) : 0;
        if (k.readFrom) { EXPECT_NE(expected, 0) << k.argument; }
        EXPECT_EQ(scope.interp.Get(1), expected) << k.argument;
        EXPECT_EQ(scope.interp.data.reports.size(), k.reported ? 1u : 0u) << k.argument;
    }
    // An event's own route keeps the value of code 28 in the running event's information range.
    MapScope scope;
    MapData m = MakeMap(10, 10);
    m.events.push_back(MakeEvent(7, 3, 4));
    Game_Event &e = scope.Load(m).events[0];
    WriteIntVariable(1000070, 42);
    ASSERT_NE(ReadIntVariable(9100070), ReadIntVariable(9190000));
    e.route = Route({Move(28, {Var(1), 1100000}), Move(55, {Var(2), 9190000})});
    e.ProcessMoveRoute();
    EXPECT_EQ(scope.interp.Get(1), 42);
    EXPECT_EQ(scope.interp.Get(2), ReadIntVariable(9190000));
    EXPECT_TRUE(scope.interp.data.reports.empty());
}

TEST(CharacterMoveRoute, TableLevelsAreClampedAndPatternsShowByVersion) {
    MapScope scope;
    Game_Character c;
    Standing(scope, c);
    c.ForceMoveRoute(Route({Move(29, {0x10009}), Move(30, {-4}), Move(31, {7}), Move(45, {400}), Move(56)}));
    EXPECT_EQ(c.moveSpeed, 6);  // the low 16 bits, 9, into 0..6
    EXPECT_EQ(c.moveFrequency, 0);
    EXPECT_EQ(c.animationSpeed, 6);
    EXPECT_EQ(c.opacity, 255);
    EXPECT_EQ(c.standingPattern, 3);
    EXPECT_EQ(c.pattern, 3);  // version 10000 until the game data is read: shown at once
    GetGameSettings().int16s[kSettingInt16Version] = 305;
    c.ForceMoveRoute(Route({Move(50)}));
    EXPECT_EQ(c.standingPattern, 0);
    EXPECT_EQ(c.pattern, 3);
}

TEST(CharacterMoveRoute, TheMoveRouteCommandDrivesTheCharacterItNames) {
    MapScope scope;
    InstallMapInterpreterLinks();
    MapData m = MakeMap(10, 10);
    m.events.push_back(MakeEvent(3, 2, 2));
    MapState &map = scope.Load(m);
    GetGamePlayer().PlaceAt(5, 5, 0);
    const struct {
        int32_t who;
        Game_Character *character;
    } cases[] = {{-2, &GetGamePlayer()}, {-4, &GetGamePlayer().followers[1]}, {3, &map.events[0]}};
    for (const auto &k : cases) {
        EventCommand command = Cmd(201, {k.who});
        command.moveRoute.push_back(Route({Move(11), Move(0)}, kWaits));
        CommandList list = {command, Cmd(-1)};
        EventInterpreter in;
        StartInterpreter(in, list, -1, -1);
        RunInterpreter(in);
        EXPECT_EQ(k.character->direction, 8) << k.who;
        EXPECT_EQ(k.character->forcedRoute, 1) << k.who;
        // The interpreter waits until the route has ended.
        for (int i = 0; i < 40 && k.character->forcedRoute; ++i) {
            k.character->ProcessMoveRoute();
            WalkOut(*k.character);
            RunInterpreter(in);
            EXPECT_TRUE(IsInterpreterRunning(in) || !k.character->forcedRoute);
        }
        RunInterpreter(in);
        EXPECT_FALSE(IsInterpreterRunning(in)) << k.who;
        EXPECT_EQ(k.character->direction, 2) << k.who;
    }
}

}  // namespace
