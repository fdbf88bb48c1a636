// Character movement: wall slides and corners of diagonal steps, collisions with events by their
// visibility, four-facing turns, the shortest way around a looping map, pixel moves with their
// crossing, blocking and camera, and blocked jumps.
#include "unit/MapTestSupport.h"

#include <gtest/gtest.h>

using namespace maptest;

namespace {

constexpr int Basic(int n) { return 32 + n; }

// A visible, solid map event standing at half-tile cell (x, y).
MapEvent SolidEventAt(int32_t id, int hx, int hy, const std::string &graphic = "Chara.png") {
    MapEvent e = MakeEvent(id, 0, 0, graphic);
    e.x = hx / 2;
    e.y = hy / 2;
    return e;
}

TEST(CharacterMovement, ADiagonalStepSlidesOnTheAxisTheLastStepDidNotTake) {
    // An event at (2, 1) shuts the diagonal from (0, 0) to (1, 1) but leaves both straight steps.
    const struct {
        bool slides;
        int lastStep;
        int x, y;
    } cases[] = {{true, 0, 0, 1}, {true, 2, 1, 0}, {false, 0, 0, 0}};
    for (const auto &k : cases) {
        MapScope scope;
        MapData m = MakeMap(8, 8);
        m.events.push_back(SolidEventAt(0, 2, 2));
        MapState &map = scope.Load(m);
        map.events[0].y = 1;
        Game_Character c;
        c.slideAlongWalls = k.slides ? 1 : 0;
        c.lastStepDirection = k.lastStep;
        c.StepDownRight(true);
        EXPECT_EQ(c.x, k.x) << k.lastStep;
        EXPECT_EQ(c.y, k.y) << k.lastStep;
        EXPECT_EQ(c.direction, 3);  // the diagonal facing stays through a slide
        if (k.slides) {
            EXPECT_EQ(c.lastStepDirection, k.y ? 2 : 6);
        }
    }
}

TEST(CharacterMovement, ADiagonalStepBetweenTwoCornersDoesNotMove) {
    MapScope scope;
    GetGameSettings().bytes[8] = 1;  // whole-tile steps
    scope.SetAttribute(Basic(1), kClosed);
    MapData m = MakeMap(5, 5);
    m.Tile(0, 2, 1) = 1;
    m.Tile(0, 1, 2) = 1;  // the diagonal tile (2, 2) is open
    scope.Load(m);
    Game_Character c;
    c.PlaceAt(1, 1, 0);
    c.slideAlongWalls = 1;
    c.StepDownRight(true);
    EXPECT_EQ(c.x, 2);
    EXPECT_EQ(c.y, 2);
    EXPECT_FALSE(c.CheckMoving());
    // The open way: a full diagonal step of a whole tile.
    c.StepUpLeft(true);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
}

TEST(CharacterMovement, ThePartyWalksThroughEventsWithoutAGraphic) {
    const struct {
        std::string graphic;
        bool party;
        bool passes;
    } cases[] = {{"", true, true}, {"Chara.png", true, false}, {"", false, false}};
    for (const auto &k : cases) {
        MapScope scope;
        MapData m = MakeMap(6, 6);
        m.events.push_back(SolidEventAt(0, 2, 0, k.graphic));
        scope.Load(m);
        Game_Character other;
        Game_Character &mover = k.party ? GetGamePlayer() : other;
        mover.StepRight(true);
        EXPECT_EQ(mover.x, k.passes ? 1 : 0) << k.graphic << (k.party ? " player" : " character");
    }
}

TEST(CharacterMovement, TheCellQueryCountsOnlyVisibleSolidEvents) {
    MapScope scope;
    MapData m = MakeMap(6, 6);
    m.events.push_back(SolidEventAt(0, 4, 4));
    m.events.push_back(SolidEventAt(1, 8, 4, ""));
    scope.Load(m);
    EXPECT_FALSE(IsCellFreeOfEvents(4, 4));
    EXPECT_FALSE(IsCellFreeOfEvents(5, 4));  // the event's right half
    EXPECT_TRUE(IsCellFreeOfEvents(6, 4));
    EXPECT_TRUE(IsCellFreeOfEvents(8, 4));  // no graphic
}

TEST(CharacterMovement, FacingsAndTurnsOfFourAndEightFacingGraphics) {
    MapScope scope;
    const struct {
        bool eight;
        int facing;
        void (Game_Character::*turn)();
        int result;
    } cases[] = {
        {false, 6, &Game_Character::FaceDownLeft, 4},  {false, 8, &Game_Character::FaceDownLeft, 2},
        {false, 4, &Game_Character::FaceUpRight, 6},   {false, 2, &Game_Character::FaceUpRight, 8},
        {false, 4, &Game_Character::FaceDownRight, 6}, {false, 6, &Game_Character::FaceUpLeft, 4},
        {false, 1, &Game_Character::TurnRight, 1},     {false, 2, &Game_Character::TurnRight, 4},
        {false, 2, &Game_Character::TurnLeft, 6},      {false, 8, &Game_Character::TurnRight, 6},
        {true, 6, &Game_Character::FaceDownLeft, 1},   {true, 2, &Game_Character::TurnRight, 1},
        {true, 9, &Game_Character::TurnRight, 6},      {true, 3, &Game_Character::TurnLeft, 6},
    };
    for (const auto &k : cases) {
        Game_Character c;
        c.eightDirectionGraphic = k.eight ? 1 : 0;
        c.direction = static_cast<int16_t>(k.facing);
        c.stopCount = 9;
        (c.*k.turn)();
        EXPECT_EQ(c.direction, k.result) << (k.eight ? "eight" : "four") << " facing " << k.facing;
        if (k.result != k.facing) {
            EXPECT_EQ(c.stopCount, 0);
        }
    }
    Game_Character fixed;
    fixed.directionFixed = 1;
    fixed.TurnLeft();
    fixed.FaceUp();
    EXPECT_EQ(fixed.direction, 2);
}

TEST(CharacterMovement, FaceAngleTakesTheSectorOfAVector) {
    MapScope scope;
    const struct {
        int dx, dy, facing;
    } cases[] = {{0, 0, 8}, {0, -5, 8}, {5, 0, 6}, {3, 3, 3}, {-4, 4, 1}, {-1, -9, 8}, {-9, -1, 4}, {1, 10, 2}};
    for (const auto &k : cases) {
        Game_Character c;
        c.FaceAngle(k.dx, k.dy);
        EXPECT_EQ(c.direction, k.facing) << k.dx << "," << k.dy;
    }
}

TEST(CharacterMovement, TheShortWayToThePlayerLeadsAroundALoopingMap) {
    for (int directions : {8, 4}) {
        MapScope scope;
        GetGameSettings().bytes[2] = static_cast<int8_t>(directions);
        scope.Load(MakeMap(20, 20), 1);
        GetGamePlayer().PlaceAt(38, 0, 1);
        Game_Character c;
        c.PlaceAt(2, 0, 1);
        c.StepTowardPlayer();  // 4 half tiles away across the left edge, not 36 to the right
        EXPECT_EQ(c.x, 1) << directions;
        EXPECT_EQ(c.direction, 4) << directions;
    }
}

TEST(CharacterMovement, StepsAwayAndBackwardKeepTheirRules) {
    MapScope scope;
    scope.Load(MakeMap(10, 10));
    GetGamePlayer().PlaceAt(4, 4, 1);
    Game_Character c;
    c.PlaceAt(8, 4, 1);
    c.StepAwayFromPlayer();
    EXPECT_EQ(c.x, 9);
    c.direction = 6;
    c.StepBackward();
    EXPECT_EQ(c.x, 8);
    EXPECT_EQ(c.direction, 6);
    EXPECT_EQ(c.directionFixed, 0);
}

TEST(CharacterMovement, MoveByPixelsCrossesCellsAndStopsAtWalls) {
    MapScope scope;
    scope.SetAttribute(Basic(1), kClosed);
    MapData m = MakeMap(8, 8);
    m.Tile(0, 3, 0) = 1;
    scope.Load(m);
    Game_Character c;
    c.MoveByPixels(20, 0);  // half a tile is 16 pixels at C = 32
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.pixelOffsetX, 4);
    EXPECT_EQ(c.fineX, 80);
    EXPECT_EQ(c.pixelCellCrossed, 1);
    EXPECT_EQ(c.pixelMovedX, 20);
    EXPECT_EQ(c.moveUnit, 1);
    c.MoveByPixels(-8, 0);  // back across the cell edge
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.pixelOffsetX, 12);
    EXPECT_EQ(c.fineX, 48);

    // Against the closed tile (cells 6..7) the offset is dropped at once.
    c.PlaceAt(3, 0, 1);
    c.MoveByPixels(6, 0);
    EXPECT_EQ(c.pixelOffsetX, 6);
    c.MoveByPixels(30, 0);
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.pixelOffsetX, 0);
    EXPECT_EQ(c.fineX, 4 * 64);
    // Leftward at the map's edge it moves to the cell's own edge only.
    c.PlaceAt(0, 0, 1);
    c.MoveByPixels(6, 0);
    c.MoveByPixels(-40, 0);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.pixelOffsetX, 0);
    EXPECT_EQ(c.fineX, 0);
}

TEST(CharacterMovement, PixelMovesOfThePlayerPastTheCentreScrollTheMap) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(40, 30));
    Game_Player &player = GetGamePlayer();
    player.PlaceAt(20, 14, 1);  // 320 pixels from the left: on the centre line's right
    player.MoveByPixels(10, 0);
    EXPECT_EQ(map.displayX, 40);
    GetScreenState().scrollLock = 1;  // a locked camera stays
    player.MoveByPixels(2, 0);
    EXPECT_EQ(map.displayX, 40);
    Game_Character other;
    other.PlaceAt(20, 14, 1);
    GetScreenState().scrollLock = 0;
    other.MoveByPixels(10, 0);
    EXPECT_EQ(map.displayX, 40);
}

TEST(CharacterMovement, AJumpToAShutCellOnlyTurns) {
    MapScope scope;
    scope.SetAttribute(Basic(1), kClosed);
    MapData m = MakeMap(6, 6);
    m.Tile(0, 1, 0) = 1;
    scope.Load(m);
    Game_Character c;
    c.Jump(2, 0);
    EXPECT_EQ(c.direction, 6);
    EXPECT_EQ(c.x, 0);
    EXPECT_FALSE(c.IsJumping());
    c.Jump(0, 2);
    EXPECT_EQ(c.direction, 2);
    EXPECT_EQ(c.y, 2);
    EXPECT_TRUE(c.IsJumping());
}

}  // namespace
