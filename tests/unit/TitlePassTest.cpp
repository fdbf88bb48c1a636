// The title pass and the main loop over a game made by the game writer (in memory), on a test
// clock: the state a pass leaves, its refusals, returns to the title and the end of the loop.
#include "GameWriter.h"
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/GameScene.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/TitlePass.h"
#include "app/WindowTitle.h"
#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/Tileset.h"
#include "data/VariableStore.h"
#include "unit/DataTestSupport.h"
#include "unit/SmallGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the title pass and the main loop against files held in a FakeDataHost and a clock that
// moves only when it is waited on or pumped, so no test depends on real time. The fixture saves
// the program's global state, puts defaults and a small game in its place, and restores it
// afterwards. A test first loads settings and databases as the start-up does, then changes files,
// state or subsystem steps, and only then runs the pass or the loop. What happened is read from
// the globals, the host's messages, and the two counters g_events and g_frames.
class StepClock final : public FrameClock {
public:
    int64_t nowUs = 5000000;
    // With -1 the pump never reports the end. Otherwise the call with this number and all later
    // ones return -1.
    int endAtPump = -1;
    int pumps = 0;
    int Milliseconds() override { return static_cast<int>(nowUs / 1000); }
    uint64_t Microseconds() override { return static_cast<uint64_t>(nowUs); }
    // A negative wait counts as 0, so time cannot run backwards; Wait(16) adds 16000 microseconds.
    void Wait(int ms) override { nowUs += int64_t(ms > 0 ? ms : 0) * 1000; }
    int Pump() override {
        // Time moves a little on each pump, so a loop that polls without waiting still gets on: 20
        // pumps make one millisecond.
        nowUs += 50;
        ++pumps;
        return endAtPump >= 0 && pumps >= endAtPump ? -1 : 0;
    }
};

std::vector<std::string> g_events;
int g_frames = 0;

class TitlePassTest : public ::testing::Test {
protected:
    // The copies have to be taken before anything below is overwritten, since TearDown puts back
    // exactly what they hold. The clock and the title sink are saved through the return values of
    // their setters.
    void SetUp() override {
        saved_.settings = GetGameSettings();
        saved_.user = GetUserDatabase();
        saved_.variable = GetVariableDatabase();
        saved_.system = GetSystemDatabase();
        saved_.events = GetCommonEventList();
        saved_.control = GetSceneControl();
        saved_.start = GetStartupState();
        saved_.rate = GetFrameRateState();
        saved_.title = GetWindowTitleState();
        saved_.steps = g_SubsystemSteps;
        saved_.ini = GetGameIniSettings();
        saved_.exe = ExeFolderText();
        saved_.dataFolder = GetDataFolderText();
        previousClock_ = SetFrameClock(&clock);
        previousSink_ = SetWindowTitleSink(nullptr);

        ExeFolderText() = "X/";
        SetDataFolderText("D/");
        GetStartupState() = StartupState();
        GetFrameRateState() = FrameRateState();
        // Steps start at their defaults, so a test installs just those it wants to observe or
        // drive.
        g_SubsystemSteps = SubsystemSteps();
        g_events.clear();
        g_frames = 0;
        WriteGame();
    }
    // The event name index has no saved copy and is emptied instead. The game folder text is not
    // covered here either: a test that sets it has to restore it itself.
    void TearDown() override {
        GetGameSettings() = saved_.settings;
        GetUserDatabase() = saved_.user;
        GetVariableDatabase() = saved_.variable;
        GetSystemDatabase() = saved_.system;
        GetCommonEventList() = saved_.events;
        GetSceneControl() = saved_.control;
        GetStartupState() = saved_.start;
        GetFrameRateState() = saved_.rate;
        GetWindowTitleState() = saved_.title;
        g_SubsystemSteps = saved_.steps;
        GetGameIniSettings() = saved_.ini;
        ExeFolderText() = saved_.exe;
        SetDataFolderText(saved_.dataFolder);
        SetFrameClock(previousClock_);
        SetWindowTitleSink(previousSink_);
        CommonEventNameIndex().clear();
    }

    void WriteGame() {
        for (auto &file : BuildSmallGameFiles("Title pass game")) {
            // Game.dat is named with the executable folder; the other loaders name the data folder.
            const std::string prefix = file.first == "BasicData/Game.dat" ? "X/D/" : "D/";
            host.files[prefix + file.first] = file.second;
        }
    }
    // A pass expects settings and linked databases to be there already. The ASSERT leaves only
    // this helper when it fails, and the calling test goes on.
    void LoadLikeTheStartUp() {
        ASSERT_EQ(LoadGameSettings("X/D/BasicData/Game.dat", true), 1);
        ReloadDatabases(false);
        LinkDatabasesAndIndexNames();
    }

    FakeDataHost host;
    StepClock clock;

private:
    struct {
        GameSettings settings;
        Database user, variable, system;
        CommonEventList events;
        SceneControl control;
        StartupState start;
        FrameRateState rate;
        WindowTitleState title;
        SubsystemSteps steps;
        GameIniSettings ini;
        std::string exe, dataFolder;
    } saved_;
    FrameClock *previousClock_ = nullptr;
    WindowTitleSink previousSink_ = nullptr;
};

}  // namespace

TEST_F(TitlePassTest, APassRebuildsTheGameState) {
    LoadLikeTheStartUp();
    GetGameIniSettings().frameSkip = 1;
    // Set to 1 beforehand so that the 0 expected after the pass shows it was cleared, not merely
    // untouched.
    GetSceneControl().abortByte = 1;
    GameScene scene;
    ConstructScene(scene);
    ASSERT_TRUE(RunTitlePass(scene, true));

    const SceneControl &control = GetSceneControl();
    EXPECT_EQ(control.sceneMode, 1);
    EXPECT_EQ(control.abortByte, 0);  // a fresh scene control
    EXPECT_EQ(control.transferPending, 0);
    EXPECT_EQ(control.transferTarget[0], 3);
    EXPECT_EQ(control.transferTarget[1], 20);  // half tiles
    EXPECT_EQ(control.transferTarget[2], 8);
    EXPECT_EQ(GetStartupState().drawMode, 1);
    EXPECT_EQ(GetFrameRateState().frameSkipLevel, 1);
    EXPECT_EQ(GetFrameSpeedFactor(), 0.5f);
    EXPECT_EQ(GetSceneControl().windowTitleRequest, -10);
    EXPECT_EQ(GetCommonEventList().size(), 3u);
    EXPECT_EQ(CommonEventNameIndex().size(), 1u);
    EXPECT_EQ(CommonEventNameIndex()["Start"], 2);
    EXPECT_EQ(GetVariableDatabase().GetDatabaseTypeCount(), 1);
    // Each database links to all three, itself included, in the order system, user, variable. The
    // addresses are those of the global objects, so a pass that reloads them must leave the links
    // pointing there.
    for (Database *db : {&GetSystemDatabase(), &GetUserDatabase(), &GetVariableDatabase()}) {
        EXPECT_EQ(db->links[0], &GetSystemDatabase());
        EXPECT_EQ(db->links[1], &GetUserDatabase());
        EXPECT_EQ(db->links[2], &GetVariableDatabase());
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.exitCodes.empty());
}

TEST_F(TitlePassTest, TestPlayMarksTheTitle) {
    LoadLikeTheStartUp();
    GetStartupState().testPlay = 1;
    GameScene scene;
    ConstructScene(scene);
    ASSERT_TRUE(RunTitlePass(scene, true));
    EXPECT_EQ(GetSceneControl().windowTitleRequest, 1);
}

TEST_F(TitlePassTest, MissingCommonEventsEndTheProgram) {
    LoadLikeTheStartUp();
    // Removed only after the start-up's loading, so it is the pass itself that reads this file and
    // refuses.
    host.files.erase("D/BasicData/CommonEvent.dat");
    GameScene scene;
    ConstructScene(scene);
    EXPECT_FALSE(RunTitlePass(scene, true));
}

// Without its tile sets no map can be drawn: a tile-set file that is missing or damaged is shown
// and ends the program, as the common events' file does.
TEST_F(TitlePassTest, TileSetsThatCannotBeReadEndTheProgram) {
    const std::string saved = GetGameFolderText();
    SetGameFolderText("D/");
    // The real loader is installed in place of the default step, so that the pass depends on the
    // tile set file. The list is static because the lambda captures nothing and the data has to
    // outlive the call.
    g_SubsystemSteps.loadTilesetData = [] {
        static TilesetList tilesets;
        return tilesets.LoadTilesetData();
    };
    LoadLikeTheStartUp();
    GameScene scene;
    ConstructScene(scene);
    EXPECT_TRUE(RunTitlePass(scene, true));
    std::vector<uint8_t> &file = host.files["D/BasicData/TileSetData.dat"];
    // Drops the end byte, which gives the read-failure message; the erased file below gives the
    // not-found one. Their order in host.messages follows the two passes. The reference `file` is
    // dead once the entry is erased.
    file.pop_back();
    EXPECT_FALSE(RunTitlePass(scene, false)) << "cut by one byte";
    host.files.erase("D/BasicData/TileSetData.dat");
    EXPECT_FALSE(RunTitlePass(scene, false)) << "missing";
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "タイルセットデータの読み込みに失敗しました");
    EXPECT_EQ(host.messages[1].text, "タイルセットデータ D/BasicData/TileSetData.dat が見つかりません");
    SetGameFolderText(saved);
}

TEST_F(TitlePassTest, SettingsBesideTheProgramStandIn) {
    LoadLikeTheStartUp();
    // The copy has to come before the erase, as the bytes exist nowhere else in the host.
    host.files["X/Game.dat"] = host.files["X/D/BasicData/Game.dat"];
    host.files.erase("X/D/BasicData/Game.dat");
    GameScene scene;
    ConstructScene(scene);
    EXPECT_TRUE(RunTitlePass(scene, false));
    EXPECT_TRUE(host.messages.empty());

    // Neither file: one box naming where the game's own was looked for (not the place beside the
    // program, where a game's settings are not kept), and no game.
    host.files.erase("X/Game.dat");
    EXPECT_FALSE(RunTitlePass(scene, false));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "読み込みエラー");
    // Position 0 means the text begins with this sentence; whatever follows it is left open.
    EXPECT_EQ(host.messages[0].text.find("基本情報データ X/D/BasicData/Game.dat が見つかりません。"), 0u) << host.messages[0].text;
}

// A packed game without its "Game.dat": the one box names the file in the archive that holds the
// basic data, and the archive.
TEST_F(TitlePassTest, SettingsMissingFromTheArchiveAreNamedInIt) {
    LoadLikeTheStartUp();
    host.files.erase("X/D/BasicData/Game.dat");
    GameScene scene;
    ConstructScene(scene);
    // The expected name is the place's folder inside the archive followed by "Game.dat":
    // "BasicData/" gives "BasicData/Game.dat".
    const struct {
        BasicDataPlace place;
        const char *named;
    } cases[] = {{{"X/D.kiro", "BasicData/"}, "BasicData/Game.dat"}, {{"X/D/BasicData.kiro", ""}, "Game.dat"}};
    for (const auto &c : cases) {
        host.messages.clear();
        GetStartupState().basicData = c.place;
        EXPECT_FALSE(RunTitlePass(scene, false));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "読み込みエラー");
        EXPECT_EQ(host.messages[0].text, "以下のゲームデータのアーカイブに基本情報データ " + std::string(c.named) +
                                             " がありません。起動を中止します。\r\n\r\n " + c.place.archive);
    }
}

namespace {

// Stands in for the map's frame. Mode 0 on frame 3 sends the loop back to the title and -1 on
// frame 6 ends it; the count runs on across the second pass, so each pass is followed by three
// frames.
void BackToTitleThenQuit() {
    ++g_frames;
    if (g_frames == 3) GetSceneControl().sceneMode = 0;
    if (g_frames == 6) GetSceneControl().sceneMode = -1;
}

// Notes the abort byte as it stands when the step is called. The second pass is expected to show 1
// although a finished pass leaves 0, so the step must run before the scene control is renewed.
void RecordPass() { g_events.push_back("pass abort=" + std::to_string(GetSceneControl().abortByte)); }

}  // namespace

TEST_F(TitlePassTest, MainLoopReturnsToTheTitleAndEnds) {
    LoadLikeTheStartUp();
    GetStartupState().tickStep = 1;
    g_SubsystemSteps.updateMapFrame = BackToTitleThenQuit;
    g_SubsystemSteps.selectBackBuffer = RecordPass;
    GameScene scene;
    ConstructScene(scene);
    EXPECT_EQ(RunTitleAndMainLoop(scene), kMainLoopEnded);
    EXPECT_EQ(g_frames, 6);
    // The second pass runs with the abort byte set by the return to the title.
    EXPECT_EQ(g_events, (std::vector<std::string>{"pass abort=0", "pass abort=1"}));
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
}

TEST_F(TitlePassTest, MainLoopEndsWithTheWindow) {
    LoadLikeTheStartUp();
    GetStartupState().tickStep = 1;
    g_SubsystemSteps.updateMapFrame = []() { ++g_frames; };
    // This frame step never changes the scene mode, so the pump has to end the loop. 200 pumps
    // alone make 10 ms, and waits add to that, so the test asks only for more than zero frames.
    clock.endAtPump = 200;
    GameScene scene;
    ConstructScene(scene);
    EXPECT_EQ(RunTitleAndMainLoop(scene), kMainLoopEnded);
    EXPECT_GT(g_frames, 0);
}

// A failed pass must be told apart from a normal end, so the loop returns a different code from
// the two tests above.
TEST_F(TitlePassTest, MainLoopStopsWhenTheTitlePassFails) {
    LoadLikeTheStartUp();
    host.files.erase("D/BasicData/CommonEvent.dat");
    GameScene scene;
    ConstructScene(scene);
    EXPECT_EQ(RunTitleAndMainLoop(scene), kMainLoopDataFailed);
}
