// The map's scroll, shake and zoom: scroll steps by speed (speed 8 in one update, no distance at
// all), the origin's bounds on small and looping maps, the shake's swing, its endless form and its
// stop at rest, 64-bit steps, a zoom restarted or started without frames, and the bounds of the
// scroll system values for every screen and tile size.
#include "unit/MapTestSupport.h"

#include "data/GameStateSetup.h"
#include "data/VariableStore.h"

#include <gtest/gtest.h>

using namespace maptest;

namespace {

TEST(MapEffects, ScrollStepsShareTheSpeedBetweenTheAxes) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(100, 100));
    map.StartScroll(300, 400, 4);  // 2^5 per update, 3:4
    EXPECT_EQ(map.scrollStepX, 19);
    EXPECT_EQ(map.scrollStepY, 25);
    map.UpdateFrame();
    EXPECT_EQ(map.displayX, 19);
    EXPECT_EQ(map.displayY, 25);
    int updates = 1;
    while (map.IsScrolling()) {
        map.UpdateFrame();
        ++updates;
    }
    EXPECT_EQ(updates, 16);  // 300 / 19 and 400 / 25, rounded up
    EXPECT_EQ(map.displayX, 300);
    EXPECT_EQ(map.displayY, 400);

    map.StartScroll(-100, 0, 7);  // left by 256 at most
    EXPECT_EQ(map.scrollStepX, 256);
    EXPECT_EQ(map.scrollStepY, 1);
    map.UpdateFrame();
    EXPECT_EQ(map.displayX, 200);
    EXPECT_FALSE(map.IsScrolling());
}

TEST(MapEffects, SpeedEightCoversTheDistanceInOneUpdate) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(100, 100));
    map.StartScroll(5000, -0, 8);
    map.UpdateFrame();
    EXPECT_EQ(map.displayX, 5000);
    EXPECT_FALSE(map.IsScrolling());
}

TEST(MapEffects, AScrollOfNoDistanceHasNothingToDo) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(30, 30));
    for (int speed : {-3, 0, 4, 8, 40}) {
        map.StartScroll(0, 0, speed);
        EXPECT_FALSE(map.IsScrolling()) << speed;
        EXPECT_EQ(map.scrollStepX, 1) << speed;
        EXPECT_EQ(map.scrollStepY, 1) << speed;
    }
}

TEST(MapEffects, TheOriginStaysOnSmallMapsAndWrapsOnLoopingOnes) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(10, 10));  // 320 pixels: narrower than the screen
    map.ScrollRight(100);
    EXPECT_EQ(map.displayX, 0);
    map.ScrollUp(50);
    EXPECT_EQ(map.displayY, 0);

    MapState &looping = scope.Load(MakeMap(30, 20), 3);
    looping.ScrollLeft(10);
    EXPECT_EQ(looping.displayX, 4 * 30 * 32 - 10);  // to the map's far side
    looping.ScrollRight(4 * 30 * 32);                // past the width, without a wrap
    EXPECT_EQ(looping.displayX, 2 * 4 * 30 * 32 - 10);
    looping.ScrollLeft(20);
    EXPECT_EQ(looping.displayX, 4 * 30 * 32 - 30);
}

// The scroll system values (104, 105, in pixels) stop where the far edge of a 20 x 15-tile view
// meets the map's, or on a looping map where that view's centre meets either edge, whatever the
// screen's size.
TEST(MapEffects, ScrollValuesStopAtTwentyByFifteenTilesOfTheMap) {
    struct Row {
        int tile, screenW, screenH, scale, loop, mapW, mapH, index, written, pixels;
    } rows[] = {
        {32, 640, 480, 1, 0, 40, 30, 104, 99999, 640},    {32, 640, 480, 1, 0, 40, 30, 104, -5, 0},
        {32, 640, 480, 1, 0, 40, 30, 105, 99999, 481},    {32, 640, 480, 1, 3, 40, 30, 104, -9999, -319},
        {32, 640, 480, 1, 3, 40, 30, 104, 99999, 960},    {32, 640, 480, 1, 3, 40, 30, 105, -9999, -241},
        {32, 640, 480, 1, 3, 40, 30, 105, 99999, 721},    {16, 640, 480, 1, 0, 80, 60, 104, 99999, 960},
        {16, 640, 480, 1, 0, 80, 60, 105, 99999, 721},    {16, 640, 480, 1, 3, 80, 60, 104, -9999, -159},
        {16, 640, 480, 1, 3, 80, 60, 104, 99999, 1120},   {16, 640, 480, 1, 3, 80, 60, 105, -9999, -121},
        {16, 640, 480, 1, 3, 80, 60, 105, 99999, 841},    {16, 1280, 960, 2, 0, 80, 60, 104, 99999, 960},
        {16, 320, 240, 1, 0, 80, 60, 105, 99999, 721},    {16, 640, 480, 1, 0, 30, 20, 104, 99999, 160},
        {16, 640, 480, 1, 0, 15, 10, 104, 99999, 0},      {16, 640, 480, 1, 0, 15, 10, 105, 99999, 0},
        {32, 800, 600, 1, 0, 40, 30, 104, 300, 300},      {32, 800, 600, 1, 0, 40, 30, 105, 99999, 481},
    };
    const GameStateSetup saved = GetGameStateSetup();
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "tile " << r.tile << ", screen " << r.screenW << " x " << r.screenH << ", loop "
                                        << r.loop << ", value " << r.index << " := " << r.written);
        MapScope scope;
        GameStateSetup &setup = GetGameStateSetup();
        setup.tileSize = r.tile;
        setup.screenWidth = r.screenW;
        setup.screenHeight = r.screenH;
        setup.scale = r.scale;
        MapState &map = scope.Load(MakeMap(r.mapW, r.mapH), r.loop);
        GetVariableHost().WriteSystemValue(GetVariableStore(), r.index, r.written);
        EXPECT_EQ(r.index == 104 ? map.displayX : map.displayY, 4 * r.pixels);
        GetGameStateSetup() = saved;
    }
}

// Reading the scroll values on a map that loops: an origin any number of map sizes away reads as
// the same place within one map size, below where a 20 x 15-tile view's centre meets the far edge;
// a map that does not loop reads the origin as it is.
TEST(MapEffects, ScrollValuesReadWithinOneMapSizeOnLoopingMaps) {
    struct Row {
        int tile, loop, mapW, mapH, index, quarterPixels, read;
    } rows[] = {
        // 40 x 30 tiles of 32 pixels: 1280 x 960 pixels; reads stay below 960 across, 720 down.
        {32, 3, 40, 30, 104, 4 * 100, 100},           {32, 3, 40, 30, 104, 4 * (1280 + 100), 100},
        {32, 3, 40, 30, 104, 4 * (5 * 1280 + 7), 7},  {32, 3, 40, 30, 104, 4 * 959, 959},
        {32, 3, 40, 30, 104, 4 * 960, -320},          {32, 3, 40, 30, 104, 4 * (1280 + 1000), -280},
        {32, 3, 40, 30, 104, -4 * 100, -100},         {32, 3, 40, 30, 104, -4 * (1280 + 100), -100},
        {32, 3, 40, 30, 104, -4 * 700, -700},          {32, 3, 40, 30, 104, -6, -1},
        {32, 3, 40, 30, 105, 4 * (960 + 50), 50},     {32, 3, 40, 30, 105, 4 * 719, 719},
        {32, 3, 40, 30, 105, 4 * 720, -240},          {32, 3, 40, 30, 105, -4 * (3 * 960 + 241), -241},
        // A half tile of an odd tile: 15 x 17 = 255 pixels down, reads below 7.5 x 17 = 127.5 from the far edge.
        {17, 3, 20, 15, 105, 4 * 127, 127},           {17, 3, 20, 15, 105, 4 * 128, -127},
        // Looping across only: the height reads as it is, and the other way round.
        {32, 1, 40, 30, 104, 4 * (1280 + 5), 5},      {32, 1, 40, 30, 105, 4 * 2000, 2000},
        {32, 2, 40, 30, 104, 4 * 2000, 2000},         {32, 2, 40, 30, 105, 4 * (960 + 5), 5},
        // Not looping: the origin / 4, toward zero.
        {32, 0, 40, 30, 104, 4 * 2000 + 3, 2000},     {32, 0, 40, 30, 105, -7, -1},
    };
    const GameStateSetup saved = GetGameStateSetup();
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "tile " << r.tile << ", loop " << r.loop << ", value " << r.index
                                        << " at " << r.quarterPixels << " quarter pixels");
        MapScope scope;
        GetGameStateSetup().tileSize = r.tile;
        MapState &map = scope.Load(MakeMap(r.mapW, r.mapH), r.loop);
        (r.index == 104 ? map.displayX : map.displayY) = r.quarterPixels;
        EXPECT_EQ(GetVariableHost().ReadSystemValue(GetVariableStore(), r.index), r.read);
        GetGameStateSetup() = saved;
    }
}

TEST(MapEffects, ShakeSwingsBetweenItsBounds) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(20, 20));
    map.StartMapShake(2, 3, 1, 10);  // P 4, V 9: steps of 230, turning beyond 512
    std::vector<int> amounts;
    for (int i = 0; i < 6; ++i) {
        map.UpdateFrame();
        amounts.push_back(map.shakeHorizontal.amount);
    }
    EXPECT_EQ(amounts, (std::vector<int>{230, 460, 690, 460, 230, 0}));
    EXPECT_EQ(map.shakeOffsetX, 0);
    EXPECT_EQ(map.shakeVertical.amount, 0);
    map.UpdateFrame();
    EXPECT_EQ(map.shakeOffsetX, 32 * -230 / 2048);
}

TEST(MapEffects, AnEndlessShakeRunsUntilStoppedAndThenComesToRest) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(20, 20));
    map.StartMapShake(2, 3, 0, 99999);
    for (int i = 0; i < 500; ++i) map.UpdateFrame();
    EXPECT_EQ(map.shakeVertical.frames, 100000);
    while (map.shakeVertical.amount == 0) map.UpdateFrame();
    map.StopMapShake();
    const int side = map.shakeVertical.amount > 0 ? 1 : -1;
    int updates = 0;
    while (map.shakeVertical.amount != 0 && updates < 100) {
        EXPECT_GT(side * map.shakeVertical.amount, 0);  // it never swings past zero after the stop
        map.UpdateFrame();
        ++updates;
    }
    EXPECT_EQ(map.shakeVertical.amount, 0);
    EXPECT_EQ(map.shakeOffsetY, 0);
    map.UpdateFrame();
    EXPECT_EQ(map.shakeVertical.amount, 0);
    map.StartMapShake(1, 1, 2, 10);  // no such axis
    EXPECT_EQ(map.shakeHorizontal.frames, 0);
    EXPECT_EQ(map.shakeVertical.frames, 0);
}

TEST(MapEffects, HugeShakeValuesStepInSixtyFourBits) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(20, 20));
    map.StartMapShake(2000000000, -2000000000, 1, 2000000000);
    for (int i = 0; i < 4; ++i) map.UpdateFrame();
    EXPECT_EQ(map.shakeHorizontal.frames, 2000000001);  // endless
    EXPECT_NE(map.shakeHorizontal.amount, 0);
}

TEST(MapEffects, ARestartedZoomStartsFromTheZoomShown) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(20, 20));
    map.StartZoom(100, 50, 200, 10);
    for (int i = 0; i < 5; ++i) map.UpdateFrame();
    EXPECT_EQ(map.zoomPercent, 150);
    EXPECT_EQ(map.zoomCenterX, 100);
    map.StartZoom(300, 60, 100, 4);
    EXPECT_EQ(map.zoomStartPercent, 150);
    EXPECT_EQ(map.zoomStartX, 100);
    map.UpdateFrame();
    EXPECT_EQ(map.zoomPercent, 137);
    EXPECT_EQ(map.zoomCenterX, 150);
    for (int i = 0; i < 3; ++i) map.UpdateFrame();
    EXPECT_EQ(map.zoomPercent, 100);
    EXPECT_EQ(map.zoomCenterX, 300);
    EXPECT_EQ(map.zoomCenterY, 60);
}

TEST(MapEffects, AZoomWithoutFramesShowsItsTargetAtTheNextUpdate) {
    MapScope scope;
    MapState &map = scope.Load(MakeMap(20, 20));
    map.StartZoom(10, 20, 250, 0);
    map.UpdateFrame();
    EXPECT_EQ(map.zoomPercent, 250);
    EXPECT_EQ(map.zoomCenterX, 10);
    EXPECT_EQ(map.zoomCenterY, 20);
    map.StartZoom(0, 0, 100, -5);
    map.UpdateFrame();
    EXPECT_EQ(map.zoomPercent, 100);
}

}  // namespace
