// The game frame: the depth order of the map's characters and tile rows, the tone command, the two
// update orders of RunFrame with its stop test, and what a drawn and an undrawn frame do.
#include "app/DepthOrder.h"
#include "app/GameScene.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/ScreenCommands.h"
#include "unit/GameStateTestSupport.h"
#include "unit/InterpreterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// ---- Depth order ---------------------------------------------------------------------------------

DepthCharacter At(int y, bool passThrough = false, bool onTop = false) {
    DepthCharacter c;
    c.screenBaseY = y;
    c.cellHeight = 32;
    c.passThrough = passThrough;
    c.onTop = onTop;
    return c;
}

// A 640 x 480 screen over a map of 15 rows of 32 pixels, drawn within its edges.
DepthOrderScene PlainScene(int tileSize = 32) {
    DepthOrderScene s;
    s.tileSize = tileSize;
    s.mapRows = 15;
    s.mapBeyondEdges = 0;
    s.player = At(400);
    return s;
}

std::vector<int> Walk(const DepthOrderScene &scene, int startY) {
    DepthOrderBuckets order;
    BuildDepthOrder(order, scene);
    std::vector<int> ids;
    for (int guard = 0; guard < 100000; ++guard) {
        const int id = NextInDepthOrder(order, startY);
        ids.push_back(id);
        if (id == kDepthEndId) break;
    }
    return ids;
}

bool IsRow(int id) { return id <= -20; }

std::vector<int> Characters(const std::vector<int> &ids) {
    std::vector<int> out;
    for (int id : ids)
        if (!IsRow(id) && id != kDepthEndId) out.push_back(id);
    return out;
}

std::vector<int> Rows(const std::vector<int> &ids, size_t count) {
    std::vector<int> out;
    for (int id : ids)
        if (IsRow(id) && out.size() < count) out.push_back(kDepthRowBase - id);
    return out;
}

size_t IndexOf(const std::vector<int> &ids, int id) {
    return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

TEST(DepthOrder, CharactersOfOneSubRowAndTheirLayers) {
    struct Case {
        const char *name;
        std::vector<DepthCharacter> events;
        std::vector<DepthCharacter> followers;
        DepthCharacter player;
        std::vector<int> characters;  // the walk's characters in order
    };
    const Case cases[] = {
        // Same sub-row: events in event order, then the followers (4 .. 0), the player last.
        {"one sub-row", {At(200), At(200)}, {At(200), At(200)}, At(200), {0, 1, -12, -11, -10}},
        {"the player over an event", {At(201)}, {}, At(200), {0, -10}},
        {"an event a sub-row lower is over the player", {At(204)}, {}, At(200), {-10, 0}},
        {"followers under the player", {}, {At(100), At(100), At(100)}, At(100), {-13, -12, -11, -10}},
        {"pass-through first", {At(40), At(400, true)}, {}, At(10), {1, -10, 0}},
        {"on top last", {At(20, false, true), At(300)}, {}, At(10), {-10, 1, 0}},
        {"a pass-through player with its followers", {At(40)}, {At(300)}, At(300, true), {-11, -10, 0}},
        {"an on-top player with its followers", {At(400)}, {At(10)}, At(10, false, true), {0, -11, -10}},
        // Keys wrap by the bucket count (144 here); a negative one lies above the buckets.
        {"keys wrap, a negative one is left out", {At(1000000000), At(-1000000000), At(60)}, {}, At(10), {-10, 2, 0}},
    };
    for (const Case &c : cases) {
        DepthOrderScene scene = PlainScene();
        scene.events = c.events;
        scene.followers = c.followers;
        scene.player = c.player;
        EXPECT_EQ(Characters(Walk(scene, 0)), c.characters) << c.name;
    }
}

TEST(DepthOrder, MiddleRowsInterleaveAndOnTopComesAfterThem) {
    DepthOrderScene scene = PlainScene();
    scene.events = {At(20, false, true), At(70), At(300, true)};
    const std::vector<int> ids = Walk(scene, 0);
    const size_t lastRow = static_cast<size_t>(std::find_if(ids.rbegin(), ids.rend(), IsRow).base() - ids.begin()) - 1;
    EXPECT_LT(IndexOf(ids, 2), IndexOf(ids, kDepthRowBase - 0)) << "pass-through before every row";
    EXPECT_GT(IndexOf(ids, 0), lastRow) << "on top after every row";
    EXPECT_EQ(ids.back(), kDepthEndId);
    // Event 1 stands in bucket 17 (70 / 4): after row 1 (ending bucket 16), before row 2 (bucket 24).
    EXPECT_LT(IndexOf(ids, kDepthRowBase - 1), IndexOf(ids, 1));
    EXPECT_LT(IndexOf(ids, 1), IndexOf(ids, kDepthRowBase - 2));
}

TEST(DepthOrder, GranularityByTileSize) {
    const int sizes[][2] = {{48, 8}, {40, 5}, {32, 4}, {16, 2}, {8, 1}, {4, 1}, {1, 1}, {0, 1}, {-32, 1}};
    for (const auto &s : sizes) EXPECT_EQ(DepthGranularity(s[0]), s[1]) << s[0];
    // 6 sub-rows per 48-pixel tile, 8 per 32-pixel tile: the rows come every 6 and 8 buckets.
    for (int tile : {48, 32}) {
        DepthOrderScene scene = PlainScene(tile);
        scene.screenHeight = 15 * tile;
        DepthOrderBuckets order;
        BuildDepthOrder(order, scene);
        int buckets = 0, rows = 0;
        for (int id = NextInDepthOrder(order, 0); id != kDepthEndId && rows < 3; id = NextInDepthOrder(order, 0)) {
            if (IsRow(id)) ++rows;
            buckets = order.cursorBucket;
        }
        EXPECT_EQ(buckets, 2 * (tile / DepthGranularity(tile)) + 1) << tile;
    }
}

TEST(DepthOrder, RowMarkersAtTheStartRow) {
    struct Case {
        const char *name;
        int startY;
        bool loops;
        int beyondEdges;
        std::vector<int> rows;  // the first four rows
    };
    const Case cases[] = {
        // Within the first sub-row the row before the top comes first, as row -2.
        {"start at 0", 0, false, 0, {-2, 0, 1, 2}},
        // A looping map takes the row before the top from its bottom.
        {"start at 0, looping", 0, true, 0, {14, 0, 1, 2}},
        {"start in row 3", 100, false, 0, {3, 4, 5, 6}},
        // Phase: a start two sub-rows into a tile moves the markers by two buckets.
        {"start at 8", 8, false, 0, {0, 1, 2, 3}},
        // Drawn beyond the edges: the bucket above the top row is row -1 (as -2), or the bottom row.
        {"beyond the edges", 0, false, 1, {-2, -2, 0, 1}},
        {"beyond the edges, looping", 0, true, 1, {13, 14, 0, 1}},
    };
    for (const Case &c : cases) {
        DepthOrderScene scene = PlainScene();
        scene.loopsVertically = c.loops;
        scene.mapBeyondEdges = c.beyondEdges;
        EXPECT_EQ(Rows(Walk(scene, c.startY), 4), c.rows) << c.name;
    }
}

TEST(DepthOrder, SizesAreBoundedAndEmptyMapsDoNotDivide) {
    DepthOrderScene huge = PlainScene();
    huge.mapRows = 4 * 1024 * 1024;
    huge.topMarginRow = -2000000000;
    huge.mapBeyondEdges = 1;
    huge.zoomPercent = 0;
    huge.events = {At(-5), At(1 << 30)};
    DepthOrderBuckets order;
    BuildDepthOrder(order, huge);
    for (const auto &layer : order.layers) EXPECT_LE(static_cast<int>(layer.size()), order.scanLimit);
    EXPECT_EQ(Walk(huge, 0).back(), kDepthEndId);
    // The player has no visibility test: on a long map it may stand beyond the buckets the walk
    // reaches, and is left out.
    DepthOrderScene longMap = PlainScene();
    longMap.mapRows = 100;
    longMap.player = At(2000);
    EXPECT_EQ(Characters(Walk(longMap, 0)), std::vector<int>{});

    DepthOrderScene empty = PlainScene();
    empty.mapRows = 0;
    empty.loopsVertically = true;
    EXPECT_EQ(Characters(Walk(empty, 0)), std::vector<int>{-10});
    EXPECT_EQ(StartRowY(123, 0, 32, 480, 0), 123);
    EXPECT_EQ(StartRowY(123, 0, 32, 480, 1), 123);
    EXPECT_EQ(StartRowY(-40, 10, 32, 480, 0), 280);
    EXPECT_EQ(StartRowY(700, 10, 32, 480, 0), 60);
    // Chip-image mode: lowered while above (rows - screen rows) x tile = (30 - 15) x 32.
    EXPECT_EQ(StartRowY(600, 30, 32, 480, 1), 600 - 960);
    EXPECT_EQ(StartRowY(400, 30, 32, 480, 1), 400);
}

// ---- Tone command --------------------------------------------------------------------------------

TEST(ToneCommand, PercentagesBecomeToneComponents) {
    gamestate::GameStateScope state;
    interp::InterpreterScope scope;
    auto run = [](std::vector<int32_t> args) {
        EventInterpreter interpreter;
        const EventCommand command = interp::Cmd(151, args);
        interpreter.current = &command;
        EXPECT_TRUE(ExecToneCommand(interpreter));
    };
    ScreenState &screen = GetScreenState();
    auto target = [&] { return std::vector<int>{screen.toneTarget[0], screen.toneTarget[1], screen.toneTarget[2]}; };

    run({0 | 100 << 8 | 200 << 16, 30});
    EXPECT_EQ(target(), (std::vector<int>{-255, 0, 255}));
    EXPECT_EQ(screen.toneFramesTotal, 31);
    run({150 | 150 << 8 | 150 << 16, 0});
    EXPECT_EQ(target(), (std::vector<int>{127, 127, 127}));
    // Long form: the three operands (a variable among them).
    scope.Set(3, 0);
    run({0, 5, 150, interp::Var(3), 200});
    EXPECT_EQ(target(), (std::vector<int>{127, -255, 255}));
    EXPECT_EQ(screen.toneFramesTotal, 6);
    // A long form without its three operands changes nothing.
    run({0, 9, 150});
    run({0, 9, 150, 150});
    EXPECT_EQ(target(), (std::vector<int>{127, -255, 255}));
    EXPECT_EQ(screen.toneFramesTotal, 6);
    // Bit 24: a flash of the colour, kept plus 255.
    run({1 << 24 | 200 | 100 << 8, 4});
    EXPECT_EQ(screen.flashColor[0], 510);
    EXPECT_EQ(screen.flashColor[1], 255);
    EXPECT_EQ(screen.flashColor[2], 0);
    EXPECT_EQ(screen.flashFramesLeft, 5);
    EXPECT_EQ(TonePercentToComponent(INT32_MIN), INT32_MIN);
    EXPECT_EQ(TonePercentToComponent(INT32_MAX), INT32_MAX);
}

// ---- The frame's updates and drawing --------------------------------------------------------------

std::vector<std::string> g_log;
void Log(const std::string &what) { g_log.push_back(what); }

class GameFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        SubsystemSteps &s = g_SubsystemSteps;
        s.currentMapId = [] { return 0; };
        s.updateMapFrame = [] { Log("map"); };
        s.updatePlayerByInput = [](bool starts, bool movement) {
            Log(std::string("player") + (movement ? " move" : "") + (starts ? " starts" : ""));
        };
        s.updateScrollLayers = [] { Log("scroll"); };
        s.pollDownload = [] { Log("download"); };
        s.runCommonEventRunners = [] { Log("runners"); };
        s.updateChoiceWindow = [] { Log("choice"); };
        s.updateMessageWindow = [] { Log("message"); };
        s.updatePictures = [] { Log("pictures"); };
        s.updateSounds = [] { Log("sounds"); };
        s.flushPendingSaveWrites = [] { Log("saves"); };
        s.applyScreenEffects = [](int pass) { Log("effects " + std::to_string(pass)); };
        s.drawPanorama = [] { Log("panorama"); };
        s.drawTileLayer = [](int layer, int row) {
            if (row == -1) Log("tiles " + std::to_string(layer));
        };
        s.drawFog = [] { Log("fog"); };
        s.drawCharacterSprite = [](int id) { Log("sprite " + std::to_string(id)); };
        s.drawPictures = [](int layer) { Log("pictures " + std::to_string(layer)); };
        s.drawMessageWindow = [] { Log("message window"); };
        s.drawChoiceWindow = [] { Log("choice window"); };
        s.drawTextEntries = [] { Log("text entries"); };
        GetInterpreterLinks().refreshEventsIfRequested = [] { Log("interpreter"); };
        previousSink_ = SetWindowTitleSink([](const char *) {
            Log("title");
            return 0;
        });
        GetSceneControl().windowTitleRequest = -10;
        ConstructScene(scene);
    }
    void TearDown() override { SetWindowTitleSink(previousSink_); }

    std::vector<std::string> Run(int version, bool draw) {
        GetGameSettings().int16s[15] = static_cast<int16_t>(version);
        g_log.clear();
        scene.timing.drawFlag = draw;
        RunFrame(scene);
        return g_log;
    }

    gamestate::GameStateScope state;
    interp::InterpreterScope interpreter;
    GameScene scene;
    WindowTitleSink previousSink_ = nullptr;
};

const std::vector<std::string> kNewerOrder = {"map",     "player move", "scroll",  "download", "interpreter", "runners",
                                              "player starts", "choice", "message", "pictures", "sounds", "saves"};
const std::vector<std::string> kOlderOrder = {"map",     "interpreter", "runners",  "player move starts", "choice",
                                              "message", "pictures",    "sounds",   "scroll",             "download",
                                              "saves"};

TEST_F(GameFrameTest, TheUpdateOrderFollowsTheVersion) {
    EXPECT_EQ(Run(231, false), kNewerOrder);
    EXPECT_EQ(Run(230, false), kOlderOrder);
    EXPECT_EQ(Run(100, false), kOlderOrder);
}

TEST_F(GameFrameTest, AnUndrawnFrameUpdatesAllDrawsNothingAndLeavesTheTitle) {
    GetScreenState().StartScreenToneChange(100, 0, 0, 0);
    const int frames = GetScreenState().elapsedFrames;
    EXPECT_EQ(Run(231, false), kNewerOrder);
    EXPECT_EQ(GetScreenState().elapsedFrames, frames + 1);
    EXPECT_EQ(GetScreenState().toneFramesLeft, 0) << "the screen state's step ran";
    EXPECT_FALSE(scene.timing.drawnFlag);
    EXPECT_EQ(GetSceneControl().windowTitleRequest, -10);
}

// A live load sets the loaded flag (the interpreters stop for the rest of that frame) and the abort
// byte: the next frame's repair clears both, and the interpreters run again.
TEST_F(GameFrameTest, TheFrameAfterALoadRunsTheInterpretersAgain) {
    SceneControl &control = GetSceneControl();
    control.loadedFlag = 1;
    control.abortByte = 1;
    EXPECT_EQ(Run(231, false), kNewerOrder);
    EXPECT_EQ(control.loadedFlag, 0);
    EXPECT_EQ(control.abortByte, 0);
}

TEST_F(GameFrameTest, TheStopTestEndsTheFrameAfterTheInterpreters) {
    const std::vector<std::string> stopped = {"map", "player move", "scroll", "download", "interpreter", "runners"};
    scene.frameStop = 1;
    EXPECT_EQ(Run(231, true), stopped);
    scene.frameStop = 0;
    g_SubsystemSteps.runCommonEventRunners = [] {
        Log("runners");
        GetSceneControl().sceneMode = -1;
    };
    EXPECT_EQ(Run(231, true), stopped);
    EXPECT_FALSE(scene.timing.drawnFlag);
}

TEST_F(GameFrameTest, ADrawnFrameDrawsInItsOrder) {
    std::vector<std::string> log = Run(231, true);
    log.erase(log.begin(), log.begin() + static_cast<long>(kNewerOrder.size()));
    const std::vector<std::string> drawn = {"effects 0", "panorama",      "pictures -2",   "tiles 0",     "pictures -1",
                                            "sprite -10", "tiles 2",      "fog",           "effects 1",   "pictures 0",
                                            "message window", "choice window", "pictures 1", "text entries", "title",
                                            "effects 2"};
    EXPECT_EQ(log, drawn);
    EXPECT_TRUE(scene.timing.drawnFlag);
    EXPECT_EQ(scene.timing.drawAccumulator, 0.0f);

    // The held screen shows its capture instead of the map.
    GetScreenState().liveMap = 0;
    log = Run(231, true);
    EXPECT_EQ(std::count(log.begin(), log.end(), "panorama"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pictures 0"), 1);
    // A prepared transition that has not run yet holds the drawing back.
    GetSceneControl().transitionStartedThisFrame = 1;
    log = Run(231, true);
    EXPECT_EQ(std::count(log.begin(), log.end(), "effects 0"), 0);
    EXPECT_FALSE(scene.timing.drawnFlag);
}

}  // namespace
