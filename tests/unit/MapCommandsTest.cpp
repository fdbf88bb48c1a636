// The map's event commands: transfers of the player (retried while another is pending or a
// transition runs) and of characters, their units and forms; the transition commands; the map
// shake and scroll with their distances and bounds; the party command's slots, packing, removal
// by name, settings and reports; and the character effects of the picture effect command.
#include "data/GameStateSetup.h"
#include "interpreter/CommandDispatch.h"
#include "scene/CharacterEffects.h"
#include "scene/MapCommands.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace maptest;
using interp::Cmd;
using interp::Var;

namespace {

class MapCommandsTest : public ::testing::Test {
protected:
    MapCommandsTest() {
        InstallMapCommands();
        InstallMapInterpreterLinks();
        MapData m = MakeMap(30, 20);
        m.events.push_back(MakeEvent(5, 2, 3));
        scope.Load(m);
        GetGamePlayer().PlaceAt(4, 4, 0);
    }
    ~MapCommandsTest() override {
        for (int32_t code : {130, 160, 161, 162, 270, 280, 281}) SetCommandHandler(code, nullptr);
    }
    // Runs one command in an interpreter of map event 5; the handler's result.
    bool Run(const EventCommand &c) {
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, 5, -1);
        in.current = &list[0];
        return FindCommandEntry(c.Code())->handler(in);
    }
    static EventCommand Party(int flags, int slot = 1, const std::string &name = "") {
        return Cmd(270, {flags, slot, 0}, 0, {name});
    }
    std::vector<std::string> Graphics() const {
        std::vector<std::string> g = {GetGamePlayer().graphicName};
        for (const Game_Character &f : GetGamePlayer().followers) g.push_back(f.graphicName);
        return g;
    }
    void SetGraphics(const std::vector<std::string> &g) {
        GetGamePlayer().SetGraphic(g[0]);
        for (size_t i = 1; i < g.size(); ++i) GetGamePlayer().followers[i - 1].SetGraphic(g[i]);
    }

    MapScope scope;
    CommandList list;
    EventInterpreter in;
};

TEST_F(MapCommandsTest, APlayerTransferWaitsForTheOneBeforeAndForTransitions) {
    SceneControl &control = GetSceneControl();
    const EventCommand transfer = Cmd(130, {-1, 3, 4, 2});
    control.transferPending = 1;
    EXPECT_FALSE(Run(transfer));
    control.transferPending = 0;
    control.transitionActive = 1;
    EXPECT_FALSE(Run(transfer));
    control.transitionActive = 0;
    EXPECT_TRUE(Run(transfer));
    EXPECT_EQ(control.transferPending, 1);
    EXPECT_EQ(control.transferTarget[0], 2);
    EXPECT_EQ(control.transferTarget[1], 6);  // tiles become half tiles
    EXPECT_EQ(control.transferTarget[2], 8);
    EXPECT_EQ(control.transferTarget[3], GetGamePlayer().direction);
    EXPECT_EQ(in.waitTicks, 1);
}

TEST_F(MapCommandsTest, TransferFormsAndUnits) {
    SceneControl &control = GetSceneControl();
    const int half = 1;
    // The half-tile flag keeps the values; map -1 is the current map.
    control.transferPending = 0;
    EXPECT_TRUE(Run(Cmd(130, {-1, 3, 4, -1, half})));
    EXPECT_EQ(control.transferTarget[0], 1);
    EXPECT_EQ(control.transferTarget[1], 3);
    EXPECT_EQ(control.transferTarget[2], 4);
    // A variable holding -2 moves the player within the current map, whatever the map says.
    control.transferPending = 0;
    scope.interp.Set(9, -2);
    EXPECT_TRUE(Run(Cmd(130, {Var(9), 3, 4, 7})));
    EXPECT_EQ(control.transferTarget[0], 1);
    // A literal -2 places this event at once; -4 a follower; -1000 nobody.
    control.transferPending = 0;
    EXPECT_TRUE(Run(Cmd(130, {-2, 6, 7, 9})));
    EXPECT_EQ(control.transferPending, 0);
    EXPECT_EQ(GetMapState().events[0].x, 12);
    EXPECT_EQ(GetMapState().events[0].y, 14);
    EXPECT_TRUE(Run(Cmd(130, {-4, 5, 9, 0, half})));
    EXPECT_EQ(GetGamePlayer().followers[1].x, 5);
    EXPECT_EQ(GetGamePlayer().followers[1].y, 9);
    scope.interp.Set(9, -1000);
    EXPECT_TRUE(Run(Cmd(130, {Var(9), 1, 1, 1})));
    EXPECT_EQ(control.transferPending, 0);
}

TEST_F(MapCommandsTest, TransitionCommandsWaitForTheWindowAndTheRunningOne) {
    SceneControl &control = GetSceneControl();
    EXPECT_TRUE(Run(Cmd(160, {-1, 30 | (1 << 16)})));
    EXPECT_EQ(GetScreenState().transitionMaskDuration, 30);
    EXPECT_EQ(GetScreenState().transitionMaskFlag, 1);
    EXPECT_EQ(control.maskDuration, 30);
    control.windowByte = 1;
    EXPECT_FALSE(Run(Cmd(161)));
    control.windowByte = 0;
    EXPECT_TRUE(Run(Cmd(161)));
    EXPECT_EQ(control.transitionStartedThisFrame, 1);
    EXPECT_TRUE(Run(Cmd(162)));
    EXPECT_EQ(control.transitionActive, 1);
    EXPECT_EQ(control.transitionFramesTotal, 30);
    EXPECT_FALSE(Run(Cmd(162)));
}

TEST_F(MapCommandsTest, ShakeAndScroll) {
    MapState &map = GetMapState();
    EXPECT_TRUE(Run(Cmd(280, {3 | (5 << 4) | (1 << 8), 40})));
    EXPECT_EQ(map.shakeHorizontal.power, 9);
    EXPECT_EQ(map.shakeHorizontal.frames, 41);
    EXPECT_TRUE(Run(Cmd(280, {3 << 8, 10})));  // mode 3: nothing
    EXPECT_EQ(map.shakeHorizontal.frames, 41);
    EXPECT_TRUE(Run(Cmd(280, {2 << 8, 10})));
    EXPECT_EQ(map.shakeHorizontal.frames, 0);

    // Two tiles at a chip size of 32 are 256 quarter pixels; ten pixels are 40.
    const struct {
        int32_t flags, x, y;
        int remainingX, remainingY;
    } scrolls[] = {{0, 2, 0, 256, 0}, {1 << 9, 10, -3, 40, 12}};
    for (const auto &k : scrolls) {
        EXPECT_TRUE(Run(Cmd(281, {k.flags | (1 << 8), k.x, k.y})));
        EXPECT_EQ(map.scrollRemainingX, k.remainingX);
        EXPECT_EQ(map.scrollRemainingY, k.remainingY);
        EXPECT_EQ(in.waitScroll, 1);
    }
    EXPECT_TRUE(Run(Cmd(281, {2})));
    EXPECT_EQ(GetScreenState().scrollLock, 1);
    EXPECT_TRUE(Run(Cmd(281, {3})));
    EXPECT_EQ(GetScreenState().scrollLock, 0);
}

TEST_F(MapCommandsTest, ScrollingBackToThePlayerStaysWithinTheMap) {
    // On a map smaller than the screen the origin goes back to 0, never below it.
    scope.Load(MakeMap(12, 10));
    MapState &map = GetMapState();
    map.displayX = 100;
    map.displayY = 0;
    GetGamePlayer().PlaceAt(11, 9, 0);
    EXPECT_TRUE(Run(Cmd(281, {1 | (8 << 4)})));
    map.UpdateFrame();
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.displayY, 0);
    // On a large map the player is centred.
    scope.Load(MakeMap(60, 40));
    GetGamePlayer().PlaceAt(30, 20, 0);
    EXPECT_TRUE(Run(Cmd(281, {1 | (8 << 4)})));
    GetMapState().UpdateFrame();
    EXPECT_EQ(GetMapState().displayX, CenteredOrigin(60, false));
    EXPECT_EQ(GetMapState().displayX, 2 * 32 * 61 - 2 * 640);
}

// Where the map does not loop, the scroll back to the player aims no further than where a 20 x
// 15-tile view meets the map's far edge, whatever the screen's size: where the scroll values stop.
TEST_F(MapCommandsTest, ScrollingBackStopsAtTwentyByFifteenTilesWhateverTheScreen) {
    struct Row {
        int screenW, screenH, scale, loop, cellX, cellY, originX, originY;  // origins in quarter pixels
    } rows[] = {
        // A 60 x 40 map of 32-pixel tiles; the player in the far corner (half tiles 118, 78).
        {640, 480, 1, 0, 118, 78, 4 * 32 * 40, 4 * 32 * 25},  // the 20 x 15-tile view's own bounds
        {800, 600, 1, 0, 118, 78, 4 * 32 * 40, 4 * 32 * 25},  // a bigger screen: the same bounds
        {320, 240, 1, 0, 118, 78, 4 * 32 * 40, 4 * 32 * 25},  // a smaller one: the same bounds
        {1280, 960, 2, 0, 118, 78, 4 * 32 * 40, 4 * 32 * 25},
        // Centred where the bounds do not reach: (cell + 1) x 64 - 2 x screen.
        {800, 600, 1, 0, 60, 40, 2 * 32 * 61 - 2 * 800, 2 * 32 * 41 - 2 * 600},
        {320, 240, 1, 0, 60, 40, 2 * 32 * 61 - 2 * 320, 2 * 32 * 41 - 2 * 240},
        // Near the origin: never below 0.
        {800, 600, 1, 0, 2, 2, 0, 0},
        // A looping map keeps the centred origin beyond its edges.
        {800, 600, 1, 3, 118, 78, 2 * 32 * 119 - 2 * 800, 2 * 32 * 79 - 2 * 600},
        {800, 600, 1, 3, 2, 2, 2 * 32 * 3 - 2 * 800, 2 * 32 * 3 - 2 * 600},
    };
    const GameStateSetup saved = GetGameStateSetup();
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "screen " << r.screenW << " x " << r.screenH << " at " << r.scale
                                        << ", loop " << r.loop << ", cell " << r.cellX << ", " << r.cellY);
        GameStateSetup &setup = GetGameStateSetup();
        setup.screenWidth = r.screenW;
        setup.screenHeight = r.screenH;
        setup.scale = r.scale;
        MapState &map = scope.Load(MakeMap(60, 40), r.loop);
        map.displayX = map.displayY = 0;
        GetGamePlayer().PlaceAt(r.cellX, r.cellY, 1);
        EXPECT_TRUE(Run(Cmd(281, {1 | (8 << 4)})));
        // The scroll's distance from origin 0 is the target itself.
        EXPECT_EQ(map.scrollRemainingX, std::abs(r.originX));
        EXPECT_EQ(map.scrollRemainingY, std::abs(r.originY));
        if (r.originX != 0) EXPECT_EQ(map.scrollDirectionX, r.originX > 0 ? 6 : 4);
        if (r.originY != 0) EXPECT_EQ(map.scrollDirectionY, r.originY > 0 ? 2 : 8);
        GetGameStateSetup() = saved;
    }
}

TEST_F(MapCommandsTest, PartySlotsInsertReplaceRemoveAndPack) {
    const std::string e;
    const struct {
        std::vector<std::string> before;
        EventCommand command;
        std::vector<std::string> after;
    } cases[] = {
        {{"P", "A", "B", "C", "D", "E"}, Party(1, 1, "N"), {"N", "P", "A", "B", "C", "D"}},
        {{"P", "A", "B", "C", "D", "E"}, Party(2, 3, "N"), {"P", "A", "N", "C", "D", "E"}},
        {{"P", "A", "B", "C", "D", "E"}, Party(0, 6), {"P", "A", "B", "C", "D", e}},
        {{"A", e, "B", e, "C", e}, Party(4 | (0 << 4)), {"A", "B", "C", e, e, e}},
        {{"A", e, "B", "C", e, e}, Party(4 | (0 << 4)), {"A", "B", "C", e, e, e}},
        {{"X", "A", "X", "B", "X", "X"}, Party(3, 1, "X"), {e, "A", e, "B", e, e}},
        {{"P", "A", e, e, e, e}, Party(4 | (1 << 4)), {e, e, e, e, e, e}},
        {{"P", "A", "B", "C", "D", "E"}, Party(1, 0, "N"), {"P", "A", "B", "C", "D", "E"}},
        {{"P", "A", "B", "C", "D", "E"}, Party(2, 7, "N"), {"P", "A", "B", "C", "D", "E"}},
    };
    for (const auto &k : cases) {
        SetGraphics(k.before);
        scope.interp.data.reports.clear();
        EXPECT_TRUE(Run(k.command));
        EXPECT_EQ(Graphics(), k.after) << k.command.intArgs[1] << " " << k.command.intArgs[2];
    }
    // Slots 0 and 7 are reported by their own messages.
    const std::vector<std::string> lines = scope.interp.ReportLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "キャラ操作エラー：「7」人目以上の値が指定されました");
    SetGraphics({"P", "A", "B", "C", "D", "E"});
    EXPECT_TRUE(Run(Party(0, 0)));
    EXPECT_EQ(scope.interp.ReportLines().back(), "キャラ操作エラー：「0」人目以下の値が指定されました");
}

TEST_F(MapCommandsTest, PartyNamesFromStringVariablesAndSettings) {
    Game_Player &player = GetGamePlayer();
    // Two backslashes in a row, and an escaped one beside a third, become one.
    WriteStringVariable(3000002, std::string("Chara\\\\Hero\x01\x02\x01\\Walk.png"));
    EXPECT_TRUE(Run(Cmd(270, {2 | 0x100, 2, 3000002})));
    EXPECT_EQ(player.followers[0].graphicName, "Chara\\Hero\\Walk.png");
    // Saved and restored; shown and hidden; in step and following again.
    SetGraphics({"P", "A", "B", "C", "D", "E"});
    EXPECT_TRUE(Run(Party(4 | (7 << 4))));
    SetGraphics({"Q", "", "", "", "", ""});
    EXPECT_TRUE(Run(Party(4 | (8 << 4))));
    EXPECT_EQ(Graphics(), (std::vector<std::string>{"P", "A", "B", "C", "D", "E"}));
    EXPECT_TRUE(Run(Party(4 | (10 << 4))));
    EXPECT_EQ(GetScreenState().followersShown, 0);
    EXPECT_TRUE(Run(Party(4 | (5 << 4))));
    EXPECT_EQ(player.followers[4].opacity, 0);
    player.lastPlayerStep = 6;
    EXPECT_TRUE(Run(Party(4 | (3 << 4))));
    EXPECT_EQ(player.followersInStep, 1);
    EXPECT_EQ(player.lastPlayerStep, 0);
    // Every party command gives the followers their shadow again.
    GetScreenState().followerShadows = {-2, 4};
    player.followers[0].appliedShadowNumber = 7;
    EXPECT_TRUE(Run(Party(4 | (4 << 4))));
    EXPECT_EQ(player.followersInStep, 0);
    EXPECT_EQ(player.followers[0].optionBytes[0], 255);
    EXPECT_EQ(player.followers[1].optionBytes[0], 4);
    EXPECT_EQ(player.followers[0].appliedShadowNumber, -1);
}

TEST_F(MapCommandsTest, ThePartysGraphicStringsReadAndWriteItsMembers) {
    SetGraphics({"P", "A", "B", "C", "D", "E"});
    EXPECT_EQ(ReadStringVariable(9900010), "P");
    EXPECT_EQ(ReadStringVariable(9900015), "E");
    // Embedded backslashes become slashes, and runs of slashes one.
    WriteStringVariable(9900012, std::string("Walk\x01\x02\x01//Hero.png"));
    EXPECT_EQ(GetGamePlayer().followers[1].graphicName, "Walk/Hero.png");
}

TEST_F(MapCommandsTest, CharacterEffectsReachTheCharacterTheInterpreterFinds) {
    Game_Player &player = GetGamePlayer();
    std::vector<int> read;
    const int32_t values[8] = {0, 0, 0, 0, 0, 150, -150, 0};
    const CharacterEffectValue value = [&](int v) {
        read.push_back(v);
        return values[v];
    };
    EventInterpreter finder;
    ASSERT_TRUE(ApplyCharacterEffect(finder.FindCharacterById(-2), 0, 30, value, 0, ""));
    EXPECT_EQ(player.colourTarget, (200 << 16) | (0 << 8) | 100);
    EXPECT_EQ(player.colourRemaining, 30);
    read.clear();
    ASSERT_TRUE(ApplyCharacterEffect(finder.FindCharacterById(-3), 5, 0, value, 0, ""));
    EXPECT_EQ(read, std::vector<int>{5});  // only the values an effect uses are read
    EXPECT_EQ(player.followers[0].spriteEffect, 150);
    for (int32_t plain : {7, -3}) {
        ASSERT_TRUE(ApplyCharacterEffect(finder.FindCharacterById(5), 8, 0, value, plain, ""));
        EXPECT_EQ(GetMapState().events[0].stepInPlace, plain > 0 ? 1 : 0);
    }
    ASSERT_TRUE(ApplyCharacterEffect(finder.FindCharacterById(5), 51, 0, [](int) { return 2; }, 0, "Hat.png"));
    EXPECT_EQ(GetMapState().events[0].overlayGraphics, (std::vector<std::string>{"", "Hat.png"}));
    EXPECT_FALSE(ApplyCharacterEffect(finder.FindCharacterById(5), 9, 0, value, 0, ""));
    EXPECT_FALSE(ApplyCharacterEffect(finder.FindCharacterById(77), 0, 0, value, 0, ""));

    // Through the mask by ID range: -10..10 from map event 5 reaches everyone; -1..-1 without a
    // running map event reaches no one.
    SetCharactersThroughMask(-1, -1, true, -1);
    EXPECT_EQ(GetMapState().events[0].spriteDrawSwitch, 0);
    SetCharactersThroughMask(-10, 10, true, 5);
    EXPECT_EQ(player.spriteDrawSwitch, 1);
    for (const Game_Character &f : player.followers) EXPECT_EQ(f.spriteDrawSwitch, 1);
    EXPECT_EQ(GetMapState().events[0].spriteDrawSwitch, 1);
    SetCharactersThroughMask(-1, -1, false, 5);
    EXPECT_EQ(GetMapState().events[0].spriteDrawSwitch, 0);
    EXPECT_EQ(player.spriteDrawSwitch, 1);
}

}  // namespace
