// Window titles (start-up gauge, markers, the information titles) and the loading screen's drawing
// on a recording canvas.
#include "app/FrameLoop.h"
#include "app/StartupState.h"
#include "app/WindowTitle.h"
#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "unit/EngineTestSupport.h"

#include "MdChar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gives each test its own settings object, with the title in strings[0] and its suffix in
// strings[8], which together read "Quest II". The character format is global, so SetUp switches it
// to UTF-8 and TearDown puts the earlier one back, which GoogleTest runs even after a failed
// ASSERT.
class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The format in use, chosen now where none was: setting 0 back would leave the UTF-8 index
        // set below under a format of none.
        savedFormat_ = GetCurrentCharCodeFormat();
        SetCharCodeFormat(65001);
        settings.utf8 = 1;
        settings.strings[0] = "Quest";
        settings.strings[8] = " II";
    }
    void TearDown() override { SetCharCodeFormat(savedFormat_); }

    GameSettings settings;
    // As a member it is in force before SetUp and until after TearDown, so the Japanese catalogue
    // texts apply to the whole test. A test that needs another language nests its own
    // ScopedLanguage.
    ScopedLanguage japanese{0};

private:
    int savedFormat_ = 0;
};

}  // namespace

TEST_F(TitleTest, StartupGauge) {
    // One filled mark per finished stage out of four. Each mark, the last included, is followed by
    // a space, and the start-up titles below rely on that trailing space.
    EXPECT_EQ(BuildStartupGauge(0), "□ □ □ □ ");
    EXPECT_EQ(BuildStartupGauge(2), "■ ■ □ □ ");
    EXPECT_EQ(BuildStartupGauge(4), "■ ■ ■ ■ ");
}

TEST_F(TitleTest, StartupTitleOfAUtf8Game) {
    bool gauge = false;
    // Stage -1: the window title template, without the software marker.
    settings.strings[12] = "<TITLE><TITLE_PLUS> <SOFT>!";
    // <TITLE> gives "Quest", <TITLE_PLUS> gives " II", and <SOFT> gives nothing at this stage
    // although the software argument is 1. The space before <SOFT> stays, hence the gap before
    // "!".
    EXPECT_EQ(BuildStartupWindowTitle(-1, settings, 1, gauge), "Quest II !");
    EXPECT_FALSE(gauge);
    // Later stages: the start-up template; "<GUAGE>" switches the gauge on.
    settings.strings[11] = "<TITLE> <GUAGE><SOFT>";
    // The gauge's own trailing space is what separates it from the marker, since the template has
    // none between the two tags.
    EXPECT_EQ(BuildStartupWindowTitle(2, settings, 1, gauge), "Quest ■ ■ □ □ 【ソフトウェアモード】");
    EXPECT_TRUE(gauge);
    // Once on, the gauge stays on.
    settings.strings[11] = "<TITLE> loading";
    // The gauge flag is still true here, yet no marks appear: the text shows a gauge only where
    // the template places one.
    EXPECT_EQ(BuildStartupWindowTitle(3, settings, 0, gauge), "Quest loading");
    // An empty result falls back to the catalogue's start-up title.
    bool fresh = false;
    settings.strings[11] = "";
    // The catalogue's title carries a gauge of its own, so the flag goes from false to true
    // without any tag in the settings. The spaces at the end stand before the place of the
    // software marker, which is empty here.
    EXPECT_EQ(BuildStartupWindowTitle(1, settings, 0, fresh), "起動中です、初期化処理を行っています ■ □ □ □   ");
    EXPECT_TRUE(fresh);
}

TEST_F(TitleTest, StartupTitleOfAnOlderGame) {
    // With utf8 at 0 neither template is used, so the tag in strings[11] and the text in
    // strings[12] must not show up in the results.
    settings.utf8 = 0;
    settings.strings[11] = "ignored <GUAGE>";
    settings.strings[12] = "ignored too";
    bool gauge = false;
    // Stage -1 yields the same text as the normal title without a marker, again in spite of the
    // software argument of 1.
    EXPECT_EQ(BuildStartupWindowTitle(-1, settings, 1, gauge), "Quest II　 　 F4:画面変更 / F8:情報変更");
    EXPECT_EQ(BuildStartupWindowTitle(4, settings, 1, gauge),
              "起動中です、初期化処理を行っています ■ ■ ■ ■   【ソフトウェアモード】");
    EXPECT_TRUE(gauge);
}

TEST_F(TitleTest, NormalTitle) {
    EXPECT_EQ(BuildNormalWindowTitle(settings, 0, ""), "Quest II　 　 F4:画面変更 / F8:情報変更");
    // A second argument of 2 puts the software marker between the title and the key help. With 0
    // the wide spaces around it remain.
    EXPECT_EQ(BuildNormalWindowTitle(settings, 2, ""), "Quest II　 【ソフトウェアモード】　 F4:画面変更 / F8:情報変更");
    settings.strings[12] = "<TITLE>";
    // A template replaces the whole built-in layout, so the suffix and the key help vanish too.
    EXPECT_EQ(BuildNormalWindowTitle(settings, 0, ""), "Quest");
    // A title passed as the third argument wins even over the template.
    EXPECT_EQ(BuildNormalWindowTitle(settings, 0, "Chapter 3"), "Chapter 3");
    // Nested inside the fixture's Japanese scope and destroyed before it, so the languages unwind
    // in order. Emptying strings[12] afterwards brings back the built-in layout, now with the
    // English key help.
    ScopedLanguage english(1);
    settings.strings[12] = "";
    EXPECT_EQ(BuildNormalWindowTitle(settings, 0, ""), "Quest II      F4:Change Display / F8:Change Info");
}

TEST_F(TitleTest, ProcessingTimeBar) {
    std::string bar100;
    for (int i = 0; i < 10; ++i) bar100 += "|";
    for (int i = 0; i < 5; ++i) bar100 += "■";  // 12, 15, 18, 21, 24
    for (int i = 0; i < 6; ++i) bar100 += "★";  // 30 .. 55: the 21st mark ends the bar
    // The argument is in microseconds, so this is 100 ms. Ten marks for the first ten
    // milliseconds, five for multiples of 3 and six for multiples of 5 make 21, where the bar
    // stops however long the frame took.
    EXPECT_EQ(BuildProcessingTimeBar(100000), bar100);
    // Only whole milliseconds count: 3999 is 3 ms and gives three marks.
    EXPECT_EQ(BuildProcessingTimeBar(3999), "|||");
    EXPECT_EQ(BuildProcessingTimeBar(0), "");
    EXPECT_EQ(BuildProcessingTimeBar(11000), "||||||||||");  // 10 is not divisible by 3
}

TEST_F(TitleTest, InformationTitles) {
    TestPlayTitleValues v;
    v.drawnRate = 60;
    v.drawMicroseconds = 2345;
    v.longestMicroseconds = 3999;
    v.measuredRate = 59;
    v.mouseX = 10;
    v.mouseY = 20;
    v.graphCount = 7;
    v.mostCommands = 12345;
    v.frameSkipLevel = 1;
    // Times are cut, not rounded: 2345 shows as 2.3 ms and 3999 as 3.9 ms. The bar follows the
    // longest time, three marks for 3 ms, where the drawing time would give two. 12345 commands
    // become 12.3k, and skip level 1 reads as x2.
    EXPECT_EQ(BuildTestPlayWindowTitle(v),
              "FPS[描画60=2.3ms<3.9ms|||>/内部59]ﾏｳｽX10 Y20/ｽﾌﾟﾗｲﾄ7枚 [(12.3k)Ev処理]=Skipx2");
    EXPECT_EQ(BuildFrameRateWindowTitle(30, 58, 2, false, false, 1),
              "[描画FPS30/内部FPS58] [低スペック用/ガクガク(F5で変更)]　 F8:情報変更");
    EXPECT_EQ(BuildFrameRateWindowTitle(60, 60, 0, true, true, 0),
              "[描画FPS60/内部FPS60] [高スペック用/なめらか]　 F8:情報変更 / F9:カーソルロック[ON]");
}

// ---- Loading screen -------------------------------------------------------------------------------

namespace {

// The canvas is made of plain function pointers with no context argument, so the calls are logged
// in a global. Tests clear it before each step they compare.
std::vector<std::string> g_draws;
// Never reset between tests, so a handle's number depends on which tests ran before. Expectations
// take the handles from the loading screen's state instead of writing them out.
int g_nextHandle = 100;

// A path containing "missing" fails before it touches the sizes, the log or the handle counter.
// Every other picture counts as 200 x 20, the size behind the coordinates expected below.
int LoadGraph(const char *path, int *w, int *h) {
    const std::string p = path;
    if (p.find("missing") != std::string::npos) return -1;
    *w = 200;
    *h = 20;
    g_draws.push_back("load " + p);
    return g_nextHandle++;
}
void Release(int handle) { g_draws.push_back("release " + std::to_string(handle)); }
void Clear() { g_draws.push_back("clear"); }
void Blend(int mode, int param) { g_draws.push_back("blend " + std::to_string(mode) + " " + std::to_string(param)); }
// Logs the source size first, then the two destination corners, so both the cropping and the
// scaling of a draw can be checked.
void Draw(int handle, int sw, int sh, int x1, int y1, int x2, int y2) {
    g_draws.push_back("draw " + std::to_string(handle) + " " + std::to_string(sw) + "x" + std::to_string(sh) + " " +
                      std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                      std::to_string(y2));
}
void Box(int w, int h, int alpha) {
    g_draws.push_back("box " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(alpha));
}
void Message(const char *text, int x, int y) { g_draws.push_back("text " + std::string(text)); }
void Flip() { g_draws.push_back("flip"); }

// Entries are matched by position, so their order has to follow LoadingScreenCanvas. Static
// storage keeps the table valid for as long as its pointer is installed.
const LoadingScreenCanvas kCanvas = {LoadGraph, Release, Clear, Blend, Draw, Box, Message, Flip};

// Time stands still and Wait only adds up what was asked for, so a pause can be checked without
// spending it.
class NoWaitClock final : public FrameClock {
public:
    int waited = 0;
    int Milliseconds() override { return 0; }
    uint64_t Microseconds() override { return 0; }
    void Wait(int ms) override { waited += ms; }
    int Pump() override { return 0; }
};

// Runs DrawLoadingScreen against the recording canvas. The function reads global settings,
// start-up state and folder text, not the fixture's own settings object, so all of these are
// saved, replaced and restored around each test.
class LoadingScreenTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        previousCanvas_ = SetLoadingScreenCanvas(&kCanvas);
        // The installed clock is a member of this fixture, so TearDown must put the previous one
        // back before the object is destroyed.
        previousClock_ = SetFrameClock(&clock);
        savedSettings_ = GetGameSettings();
        savedStart_ = GetStartupState();
        savedFolder_ = GetDataFolderText();
        SetDataFolderText("Data/");
        // Starts with no pictures held. TearDown resets the state again so that the recorder's
        // invented handles do not reach later code that uses another canvas.
        GetLoadingScreenState() = LoadingScreenState();
        // A reference to the global object, so the writes below must come after the copy into
        // savedSettings_.
        GameSettings &s = GetGameSettings();
        s.strings[9] = "Back.png";
        // The tag is cut from the file name, which loads as "bar.png", and switches on the light
        // flag that makes the gauge draw additively.
        s.strings[10] = "bar<LIGHT>.png";
        s.int16s[19] = 50;   // gauge position
        s.int16s[20] = 400;
        // A sum of two bits: 1 for the fade in and 2 for the fade out, as the FadeAlphas test
        // shows by passing each alone.
        s.bytes[33] = 3;     // fade in and out
        GetStartupState().screenScale = 2;
        GetStartupState().screenWidth = 1280;
        GetStartupState().screenHeight = 960;
        g_draws.clear();
    }
    void TearDown() override {
        SetLoadingScreenCanvas(previousCanvas_);
        SetFrameClock(previousClock_);
        GetGameSettings() = savedSettings_;
        GetStartupState() = savedStart_;
        SetDataFolderText(savedFolder_);
        GetLoadingScreenState() = LoadingScreenState();
        TitleTest::TearDown();
    }
    NoWaitClock clock;

private:
    const LoadingScreenCanvas *previousCanvas_ = nullptr;
    FrameClock *previousClock_ = nullptr;
    GameSettings savedSettings_;
    StartupState savedStart_;
    std::string savedFolder_;
};

}  // namespace

TEST_F(LoadingScreenTest, LoadsDrawsAndReleases) {
    // The argument is a command as well as a progress value: -1000 loads the pictures and -999
    // releases them, and neither clears or flips the screen here.
    DrawLoadingScreen(-1000);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"load Data/Back.png", "load Data/bar.png"}));
    EXPECT_TRUE(GetLoadingScreenState().light);
    // Copied now because the release further down sets the state's handles back to -1.
    const int back = GetLoadingScreenState().background, bar = GetLoadingScreenState().gauge;

    g_draws.clear();
    DrawLoadingScreen(50);  // half the gauge, additively, scaled by 2 at the gauge position
    // Half of the 200 pixel gauge is a 100 x 20 source. The position 50,400 doubles to 100,800 and
    // the size to 200 x 40, giving the corner 300,840. No box follows, as 50 lies outside both
    // fades.
    const std::vector<std::string> half = {
        "clear", "blend 1 255", "draw " + std::to_string(back) + " 200x20 0,0-400,40", "blend 2 255",
        "draw " + std::to_string(bar) + " 100x20 100,800-300,840", "flip"};
    EXPECT_EQ(g_draws, half);

    g_draws.clear();
    DrawLoadingScreen(-999);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"release " + std::to_string(back), "release " + std::to_string(bar)}));
    EXPECT_EQ(GetLoadingScreenState().background, -1);
    EXPECT_EQ(GetLoadingScreenState().gaugeWidth, 0);
}

TEST_F(LoadingScreenTest, FadeAlphas) {
    // The fade in runs from -100 to -1 and the fade out above 100, each as a share of 255 cut to a
    // whole number: 1 of 100 gives 2, 30 gives 76 and 90 gives 229. A result of -1 means no box at
    // all.
    EXPECT_EQ(LoadingFadeAlpha(-100, 1), 255);
    EXPECT_EQ(LoadingFadeAlpha(-1, 1), 2);
    EXPECT_EQ(LoadingFadeAlpha(-50, 2), -1);  // fade-in off
    EXPECT_EQ(LoadingFadeAlpha(130, 2), 76);
    EXPECT_EQ(LoadingFadeAlpha(190, 2), 229);
    EXPECT_EQ(LoadingFadeAlpha(130, 1), -1);  // fade-out off
    EXPECT_EQ(LoadingFadeAlpha(0, 3), -1);
    EXPECT_EQ(LoadingFadeAlpha(100, 3), -1);
    EXPECT_EQ(LoadingGaugeWidth(50, 200), 100);

    DrawLoadingScreen(-1000);
    g_draws.clear();
    DrawLoadingScreen(-100);
    // The flip is the last entry, so the fade box is the one before it and covers everything drawn
    // earlier.
    EXPECT_EQ(g_draws[g_draws.size() - 2], "box 1280x960 255");
    g_draws.clear();
    DrawLoadingScreen(130);  // the gauge stays whole while the screen fades out
    EXPECT_NE(std::find(g_draws.begin(), g_draws.end(),
                        "draw " + std::to_string(GetLoadingScreenState().gauge) + " 200x20 100,800-500,840"),
              g_draws.end());
    EXPECT_EQ(g_draws[g_draws.size() - 2], "box 1280x960 76");
    g_draws.clear();
    // Values just past the two ends, 200 and -101, do nothing: not even a clear or a flip is
    // logged.
    DrawLoadingScreen(200);
    DrawLoadingScreen(-101);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(LoadingScreenTest, MissingImagesAreNamedOnScreen) {
    // 7 bytes plus 2000 characters of 3 bytes each. A message built in a fixed buffer of a few
    // kilobytes would cut this name short.
    std::string longName = "missing";
    for (int i = 0; i < 2000; ++i) longName += "\xE3\x81\x82";  // "あ": 6,007 bytes in all
    for (const std::string &name : {std::string("missing.png"), longName + ".png"}) {
        SCOPED_TRACE(name.size());
        GetLoadingScreenState() = LoadingScreenState();
        g_draws.clear();
        // Both passes share one clock, so without the reset the second would count 3000.
        clock.waited = 0;
        GetGameSettings().strings[9] = name;
        // An empty gauge name is not looked up, so only the background produces a message.
        GetGameSettings().strings[10] = "";
        DrawLoadingScreen(-1000);
        ASSERT_EQ(g_draws.size(), 2u);
        EXPECT_EQ(g_draws[0], "text " + name + " が見つかりません\r\n\r\n");  // the whole name
        EXPECT_EQ(g_draws[1], "flip");
        EXPECT_EQ(clock.waited, 1500);
        EXPECT_EQ(GetLoadingScreenState().background, -1);
        // The screen works without it.
        g_draws.clear();
        DrawLoadingScreen(10);
        EXPECT_EQ(g_draws, (std::vector<std::string>{"clear", "blend 1 255", "flip"}));
    }
}

// ---- The per-frame title ----------------------------------------------------------------------------

namespace {

std::vector<std::string> g_titles;
// Keeps a copy of the text, so the log does not depend on how long the caller's buffer lives.
int RecordTitle(const char *title) {
    g_titles.push_back(title);
    return 0;
}

// Drives UpdateWindowTitle with a clock the test moves by hand and collects each title sent to the
// sink. The title state, the request, the rates and the settings are global, so they are saved
// here and restored afterwards.
class TitleUpdateTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        previousSink_ = SetWindowTitleSink(RecordTitle);
        previousClock_ = SetFrameClock(&clock);
        savedState_ = GetWindowTitleState();
        savedControl_ = GetSceneControl();
        savedRate_ = GetFrameRateState();
        savedSettings_ = GetGameSettings();
        GetWindowTitleState() = WindowTitleState();
        GetGameSettings().utf8 = 1;
        GetGameSettings().strings[0] = "Quest";
        GetGameSettings().strings[12] = "<TITLE>!";
        g_titles.clear();
    }
    void TearDown() override {
        SetWindowTitleSink(previousSink_);
        SetFrameClock(previousClock_);
        GetWindowTitleState() = savedState_;
        GetSceneControl() = savedControl_;
        GetFrameRateState() = savedRate_;
        GetGameSettings() = savedSettings_;
        TitleTest::TearDown();
    }
    // Drawn frames 16 ms apart.
    void Frames(int n, const WindowTitleInputs &in) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the update, so the first frame is already 16 ms after the
            // starting time.
            clock.nowMs += 16;
            UpdateWindowTitle(in);
        }
    }

    class Clock final : public FrameClock {
    public:
        int nowMs = 1000;
        int Milliseconds() override { return nowMs; }
        uint64_t Microseconds() override { return uint64_t(nowMs) * 1000; }
        void Wait(int) override {}
        int Pump() override { return 0; }
    } clock;

private:
    WindowTitleSink previousSink_ = nullptr;
    FrameClock *previousClock_ = nullptr;
    WindowTitleState savedState_;
    SceneControl savedControl_;
    FrameRateState savedRate_;
    GameSettings savedSettings_;
};

}  // namespace

TEST_F(TitleUpdateTest, NormalTitleOnceAfterATitlePass) {
    // -10 asks for a single rebuild: one title in 100 frames, after which the request is back at
    // 0. It has to be set again below for the new text to be picked up.
    GetSceneControl().windowTitleRequest = -10;
    WindowTitleInputs in;
    Frames(100, in);
    EXPECT_EQ(g_titles, (std::vector<std::string>{"Quest!"}));
    EXPECT_EQ(GetSceneControl().windowTitleRequest, 0);
    // The screen state's title text replaces it when the title is rebuilt.
    GetSceneControl().windowTitleRequest = -10;
    in.screenStateTitle = "Chapter 2";
    Frames(1, in);
    EXPECT_EQ(g_titles.back(), "Chapter 2");
}

TEST_F(TitleUpdateTest, TestPlayInformationEveryFifthDrawnFrame) {
    GetSceneControl().windowTitleRequest = 1;
    GetFrameRateState().measuredRate = 60;
    WindowTitleInputs in;
    in.testPlay = true;
    in.screenScale = 2;
    in.mouseX = 101;
    in.mouseY = 51;
    // Twenty frames give four titles. The mouse position is divided by the screen scale with the
    // fraction dropped, 101 to 50 and 51 to 25.
    Frames(20, in);
    EXPECT_EQ(g_titles.size(), 4u);
    ASSERT_FALSE(g_titles.empty());
    EXPECT_NE(g_titles.back().find("/内部60]ﾏｳｽX50 Y25/"), std::string::npos) << g_titles.back();
    // After a second the drawn rate is known: the frames of that second (16 ms apart).
    Frames(60, in);
    const std::string head = "FPS[描画";
    ASSERT_EQ(g_titles.back().compare(0, head.size(), head), 0) << g_titles.back();
    // atoi stops at the first character that is not a digit, so it reads just the rate that
    // follows the head.
    const int drawn = std::atoi(g_titles.back().c_str() + head.size());
    EXPECT_GE(drawn, 62);
    EXPECT_LE(drawn, 64);
}

TEST_F(TitleUpdateTest, FrameRateTitleOutsideTestPlayWhenSomethingChanged) {
    GetSceneControl().windowTitleRequest = -11;
    GetFrameRateState().measuredRate = 58;
    WindowTitleInputs in;
    // 30 frames are 480 ms, too short for a drawn rate, so it still reads 0. With nothing
    // changing, the title is sent once.
    Frames(30, in);
    EXPECT_EQ(g_titles.size(), 1u);
    EXPECT_EQ(g_titles[0].find("[描画FPS0/内部FPS58]"), 0u) << g_titles[0];
    GetFrameRateState().measuredRate = 59;
    Frames(1, in);
    EXPECT_EQ(g_titles.size(), 2u);
    // Unlike -10, this request stays in force, so later changes of the rate go on updating the
    // title.
    EXPECT_EQ(GetSceneControl().windowTitleRequest, -11);
}

// The drawn and the measured frame rates stay in the screen state for system values 32 and 31.
TEST_F(TitleUpdateTest, TheFrameRatesAreKeptForTheSystemValues) {
    // A reference to the global screen state, which the fixture does not save, so this test keeps
    // a copy and restores it itself.
    ScreenState &screen = GetScreenState();
    const ScreenState saved = screen;
    screen.drawnFramesPerSecond = screen.internalFramesPerSecond = 0;
    GetFrameRateState().measuredRate = 57;
    WindowTitleInputs in;
    Frames(70, in);  // a whole second of frames 16 ms apart
    EXPECT_EQ(screen.internalFramesPerSecond, 57);
    EXPECT_EQ(screen.drawnFramesPerSecond, GetWindowTitleState().drawnRate);
    EXPECT_GE(screen.drawnFramesPerSecond, 62);
    screen = saved;
}

TEST(ReplayClock, FramesReadAsSixtyASecond) {
    const struct {
        int frames;
        // Leftover frames are dropped: 3660 * 60 + 59 is 3660 seconds and 59 frames, shown as
        // 01:01:00. Negative counts read as zero, and the hours grow to three digits instead of
        // wrapping at 100.
        const char *text;
    } rows[] = {{0, "00:00:00"}, {59, "00:00:00"}, {60, "00:00:01"}, {3600, "00:01:00"},
                {3660 * 60 + 59, "01:01:00"}, {-5, "00:00:00"}, {360000 * 60, "100:00:00"}};
    for (const auto &row : rows) EXPECT_EQ(FormatReplayClock(row.frames), row.text) << row.frames;
    const DebugViewPage items = ReplayClockItems(125 * 60);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, DebugViewItem::kText);
    EXPECT_EQ(items[0].x1, 530);
    EXPECT_EQ(items[0].y1, 460);
    EXPECT_EQ(items[0].rgb, 0xEBEBFFu);
    EXPECT_EQ(items[0].text, "00:02:05");
}

TEST(DebugDataOverlay, CountsAndListsOverADarkenedScreen) {
    ScopedLanguage japanese{0};
    DebugDataOverlay d;
    d.pictures = 3;
    d.pictureImages = 2;
    d.graphs = 40;
    d.sounds = 5;
    // Runners bring their own commas and are joined into one line. Events are joined with a space
    // after each, which explains the trailing space expected below, while pictures and sounds get
    // a line each.
    d.runners = {"4(2),", "7(0),"};
    d.events = {"<MapEv1/ 3行>"};
    d.pictureFiles = {"Picture/a.png", "Picture/b.png"};
    d.soundNames = {"Battle"};
    const DebugViewPage page = LayOutDebugDataOverlay(d, 640, 480);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[0].kind, DebugViewItem::kBox);
    EXPECT_EQ(page[0].x2, 640);
    EXPECT_EQ(page[0].y2, 480);
    EXPECT_EQ(page[0].rgb, 0u);
    EXPECT_EQ(page[0].alpha, 180);
    std::vector<std::string> texts;
    for (const DebugViewItem &item : page)
        if (item.kind == DebugViewItem::kText) {
            texts.push_back(item.text);
            EXPECT_EQ(item.rgb, 0xFFFFFFu) << item.text;
            // A line counts as 12 pixels high and has to end within the screen.
            EXPECT_LE(item.y1 + 12, 480) << item.text;
        }
    const std::vector<std::string> expected = {
        "[デバッグデータ]　　[ピクチャ 3(画像数2)] ｽﾌﾟﾗｲﾄ数 40 / [音声数 5]",
        "[実行中並列コモン]", "4(2),7(0),", "[実行中イベント]", "<MapEv1/ 3行> ",
        "[読込ピクチャ]", "Picture/a.png", "Picture/b.png", "[読込サウンド]", "Battle"};
    EXPECT_EQ(texts, expected);
    // A short screen keeps only what fits.
    d.pictureFiles.assign(100, "x.png");
    const DebugViewPage small = LayOutDebugDataOverlay(d, 320, 120);
    for (const DebugViewItem &item : small)
        if (item.kind == DebugViewItem::kText) { EXPECT_LE(item.y1 + 12, 120) << item.text; }
}
