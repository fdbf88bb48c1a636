// The player: steps by the direction input with its switches, touch starts against walls, event
// starts on arrival and while standing, the action key under and in front of the player and across
// a counter, followers replaying the steps at their distance or in step, the wrap around a looping
// map without a jump, the centred view, and save section 4 with any number of stored followers.
#include "data/InputState.h"
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;

namespace {

// The map scope with the input record kept apart and whole-tile steps.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() : savedInput_(GetGameInputState()) {
        ClearInputState(GetGameInputState());
        GetGameSettings().bytes[8] = 1;
        GetGamePlayer() = Game_Player();
    }
    ~PlayerTest() override { GetGameInputState() = savedInput_; }

    // An event at tile (x, y) started by `trigger`; a solid figure unless `graphic` is empty.
    static MapEvent Trigger(int32_t id, int x, int y, int trigger, const std::string &graphic = "Chara.png") {
        MapEvent e = MakeEvent(id, x, y, graphic);
        e.pages[0].conditions.startType = static_cast<uint8_t>(trigger);
        return e;
    }
    Game_Player &PlaceAt(int tx, int ty) {
        Game_Player &p = GetGamePlayer();
        p.PlaceAt(tx, ty, 0);
        p.GatherFollowers();
        return p;
    }
    // Presses a direction for one frame and updates until the player stands again.
    void Walk(int dir) {
        InputState &in = GetGameInputState();
        in.code8 = dir;
        in.code4 = dir % 2 == 0 ? dir : 0;
        GetGamePlayer().UpdateByInput(true, true);
        in.code8 = in.code4 = 0;
        for (int i = 0; i < 100 && GetGamePlayer().CheckMoving(); ++i) GetGamePlayer().UpdateByInput(true, true);
    }
    void PressAction() {
        InputState &in = GetGameInputState();
        in.buttonsPressed[0] = 1;
        GetGamePlayer().UpdateByInput(true, true);
        in.buttonsPressed[0] = 0;
    }

    MapScope scope;

private:
    InputState savedInput_;
};

TEST_F(PlayerTest, TheDirectionInputStepsAsItsSwitchesAllow) {
    const struct {
        int input;
        bool downOn, rightOn;
        int dx, dy;
    } cases[] = {{3, true, true, 2, 2}, {3, true, false, 0, 2}, {3, false, true, 2, 0}, {3, false, false, 0, 0},
                 {2, false, true, 0, 0}};
    for (const auto &k : cases) {
        scope.Load(MakeMap(10, 10));
        Game_Player &p = PlaceAt(2, 2);
        InputState &in = GetGameInputState();
        in.buttonSwitches[kInputDown].playerEnabled = k.downOn;
        in.buttonSwitches[kInputRight].playerEnabled = k.rightOn;
        Walk(k.input);
        EXPECT_EQ(p.x, 4 + k.dx) << k.input << k.downOn << k.rightOn;
        EXPECT_EQ(p.y, 4 + k.dy) << k.input << k.downOn << k.rightOn;
        ClearInputState(in);
    }
}

TEST_F(PlayerTest, WalkingIntoAWallStartsTheTouchEventBeyondIt) {
    scope.SetAttribute(32 + 1, kClosed);
    MapData m = MakeMap(8, 8);
    m.Tile(0, 3, 2) = 1;
    m.events.push_back(Trigger(1, 3, 2, 3));
    MapState &map = scope.Load(m);
    Game_Player &p = PlaceAt(2, 2);
    Walk(6);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(map.events[0].startRequested, 1);
    // Nothing starts while the main interpreter runs an event.
    map.events[0].ClearStartRequest();
    CommandList list = {interp::Cmd(180, {100}), interp::Cmd(-1)};
    StartInterpreter(GetMainInterpreter(), list, -1, -1);
    EXPECT_FALSE(p.CheckEventStartTouch(6, 4, 0));
    EXPECT_EQ(map.events[0].startRequested, 0);
    ResetInterpreter(GetMainInterpreter(), true);
}

TEST_F(PlayerTest, TouchKindsStartOnArrivalOrWhileStanding) {
    // Events without a figure the player walks onto: kind 3 starts on arrival only, kind 4 also
    // every frame the player stands on it.
    for (int kind : {3, 4}) {
        MapData m = MakeMap(8, 8);
        m.events.push_back(Trigger(1, 3, 2, kind, ""));
        MapState &map = scope.Load(m);
        Game_Player &p = PlaceAt(2, 2);
        Walk(6);
        ASSERT_EQ(p.x, 6) << kind;
        EXPECT_EQ(map.events[0].startRequested, 1) << kind;
        map.events[0].ClearStartRequest();
        p.UpdateByInput(true, true);
        EXPECT_EQ(map.events[0].startRequested, kind == 4 ? 1 : 0) << kind;
    }
}

TEST_F(PlayerTest, TheActionKeyStartsEventsUnderAndInFrontAndAcrossACounter) {
    scope.SetAttribute(32 + 2, kCounter);
    const struct {
        bool counter;
        int eventX;
        bool started;
    } cases[] = {{false, 3, true}, {false, 4, false}, {true, 4, true}};
    for (const auto &k : cases) {
        MapData m = MakeMap(8, 8);
        if (k.counter) m.Tile(0, 3, 2) = 2;
        m.events.push_back(Trigger(1, 2, 2, 0, ""));  // under the player
        m.events.push_back(Trigger(2, k.eventX, 2, 0));
        MapState &map = scope.Load(m);
        Game_Player &p = PlaceAt(2, 2);
        p.direction = 6;
        PressAction();
        EXPECT_EQ(map.events[0].startRequested, 1) << k.counter << k.eventX;
        EXPECT_EQ(map.events[1].startRequested, k.started ? 1 : 0) << k.counter << k.eventX;
    }
    // A switched-off action key starts nothing.
    MapData m = MakeMap(8, 8);
    m.events.push_back(Trigger(1, 3, 2, 0));
    MapState &map = scope.Load(m);
    PlaceAt(2, 2).direction = 6;
    GetGameInputState().buttonSwitches[kInputConfirm].playerEnabled = 0;
    PressAction();
    EXPECT_EQ(map.events[0].startRequested, 0);
}

TEST_F(PlayerTest, FollowersReplayThePlayersStepsAtTheirDistance) {
    scope.Load(MakeMap(30, 6));
    Game_Player &p = PlaceAt(1, 2);
    for (int step = 1; step <= 12; ++step) {
        Walk(6);
        for (int i = 0; i < kFollowerCount; ++i) {
            // Follower i stays for the first 2(i + 1) steps, then walks one step behind each.
            const int stepsTaken = std::max(0, step - 2 * (i + 1));
            EXPECT_EQ(p.followers[static_cast<size_t>(i)].x, 2 + 2 * stepsTaken) << "step " << step << " follower " << i;
        }
    }
    EXPECT_EQ(p.stepHistory.size(), 100u);
    // In step, every follower makes the player's step at once.
    p.GatherFollowers();
    p.followersInStep = 1;
    Walk(2);
    for (const Game_Character &f : p.followers) EXPECT_EQ(f.y, p.y);
}

TEST_F(PlayerTest, TheLoopWrapKeepsThePictureInPlace) {
    for (int locked : {0, 1}) {
        MapState &map = scope.Load(MakeMap(20, 20), 1);
        GetScreenState().scrollLock = locked;
        Game_Player &p = PlaceAt(19, 5);
        CenterViewOn(p.x, p.y);
        // The player stands on half-tile column 40, one beyond the map's 40.
        p.x = 40;
        p.fineX = 64 * 40;
        const int32_t shown = p.fineX - map.displayX, origin = map.displayX;
        p.UpdateByInput(false, true);
        EXPECT_EQ(p.x, 0) << locked;
        EXPECT_EQ(p.fineX, 0) << locked;
        if (!locked) { EXPECT_EQ(p.fineX - map.displayX, shown); }  // no jump on the screen
        if (locked) { EXPECT_EQ(map.displayX, origin); }
        // Walking on to the left wraps the other way.
        Walk(4);
        EXPECT_EQ(p.x, 38) << locked;
    }
}

TEST_F(PlayerTest, TheViewCentresOnTheTransferredPlayerWithinTheMap) {
    const struct {
        int w, h, cx, cy;
        int displayX, displayY;
    } cases[] = {{40, 30, 20, 14, 64, 0}, {40, 30, 78, 58, 4 * (40 * 32 - 640), 4 * (30 * 32 - 480)}, {10, 8, 10, 6, 0, 0}};
    for (const auto &k : cases) {
        MapState &map = scope.Load(MakeMap(k.w, k.h));
        GetGamePlayer().TransferTo(k.cx, k.cy);
        EXPECT_EQ(GetGamePlayer().x, k.cx);
        EXPECT_EQ(map.displayX, k.displayX) << k.w;
        EXPECT_EQ(map.displayY, k.displayY) << k.w;
    }
}

// ---- Save section 4 --------------------------------------------------------------------------------

std::vector<uint8_t> SectionWithFollowers(int stored, int version) {
    Game_Player p;
    p.followers.clear();
    for (int i = 0; i < stored; ++i) {
        p.followers.push_back(MakeFollower(i));
        p.followers.back().x = 10 + i;
    }
    p.x = 4;
    p.followersInStep = 1;
    p.stepHistory = {6, 6, 2};
    p.pixelHistoryX = {1, 2};
    p.pixelHistoryY = {3, 4};
    return WriteAtVersion(version, [&p] { p.WriteSave(); });
}

TEST(PlayerSave, AnyNumberOfStoredFollowersLeavesFive) {
    for (int stored : {3, 5, 7}) {
        MapScope scope;
        Game_Player p;
        ASSERT_TRUE(ReadAtVersion(SectionWithFollowers(stored, 140), 140, [&p] { return p.ReadSave(); })) << stored;
        EXPECT_EQ(GetSaveStream().Remaining(), 0u) << stored;
        ASSERT_EQ(p.followers.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const Game_Character &f = p.followers[static_cast<size_t>(i)];
            EXPECT_EQ(f.x, i < stored ? 10 + i : 0) << stored << " " << i;
            EXPECT_EQ(f.id, -3 - i);
            EXPECT_EQ(f.isFollower, 1);
        }
        EXPECT_EQ(p.x, 4);
        EXPECT_EQ(p.followersInStep, 1);
        EXPECT_EQ(p.stepHistory, (std::vector<int32_t>{6, 6, 2}));
        EXPECT_EQ(p.pixelHistoryY, (std::vector<int32_t>{3, 4}));
    }
}

TEST(PlayerSave, AShortSectionIsRefusedAndOldSavesKeepThePixelHistories) {
    MapScope scope;
    const std::vector<uint8_t> whole = SectionWithFollowers(5, 140);
    for (size_t cut : {size_t(3), whole.size() / 2, whole.size() - 9, whole.size() - 1}) {
        Game_Player p;
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ReadAtVersion(part, 140, [&p] { return p.ReadSave(); })) << cut;
        EXPECT_EQ(GetSaveStream().overrun, 1) << cut;
        EXPECT_EQ(p.followers.size(), 5u);
    }
    // A count beyond the bytes left is refused without allocating for it.
    std::vector<uint8_t> huge = whole;
    Game_Player probe;
    const size_t countAt = WriteAtVersion(140, [&probe] { probe.WriteSaveRecord(); }).size();
    huge[countAt + 3] = 0x7F;
    Game_Player q;
    EXPECT_FALSE(ReadAtVersion(huge, 140, [&q] { return q.ReadSave(); }));

    Game_Player old;
    old.pixelHistoryX = {9};
    old.pixelHistoryY = {9};
    EXPECT_TRUE(ReadAtVersion(SectionWithFollowers(5, 137), 137, [&old] { return old.ReadSave(); }));
    EXPECT_EQ(old.pixelHistoryX, std::vector<int32_t>{9});
    EXPECT_EQ(old.stepHistory.size(), 3u);
}

}  // namespace
