// The error reporter: when it is silent, what one report adds to "Game_ErrorLog.txt" (byte for
// byte), the executable folder hidden, the split of wide panel lines, the debug copy with its
// location, the rounds of acknowledgement, and the end of the program while a report waits.
#include "text/EngineText.h"
#include "app/ErrorReporter.h"
#include "app/StartupState.h"
#include "data/VariableStore.h"
#include "text/LocaleTable.h"
#include "unit/EngineTestSupport.h"
#include "unit/GameStateTestSupport.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using gamestate::Fake;
using gamestate::GameStateScope;

enum : int { kEnter = 0x1C, kF12 = 0x58 };

// A report in a fresh current folder, with the executable folder "C:/Games/Zv/".
class ErrorReporter : public ::testing::Test {
protected:
    ErrorReporter() : savedExe_(ExeFolderText()) {
        std::filesystem::current_path(folder.Path());
        ExeFolderText() = "C:/Games/Zv/";
    }
    ~ErrorReporter() override { ExeFolderText() = savedExe_; }
    std::string Log() const { return folder.Read("Game_ErrorLog.txt"); }

    TempFolder folder;
    GameStateScope scope;
    ScopedLanguage japanese{kLanguageJapanese};

private:
    std::string savedExe_;
};

TEST_F(ErrorReporter, IsSilentBeforeTheSceneRunsAndDuringAReset) {
    struct Row {
        int sceneMode, abortByte;
    } rows[] = {{0, 0}, {-1, 0}, {1, 1}};
    for (const Row &r : rows) {
        GetSceneControl().sceneMode = r.sceneMode;
        GetSceneControl().abortByte = static_cast<uint8_t>(r.abortByte);
        ReportError(true, "a", "b", "c");
        EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt")) << r.sceneMode << " " << r.abortByte;
        EXPECT_EQ(scope.clock.pumps, 0);
    }
}

TEST_F(ErrorReporter, OneReportIsFourLogLinesEndingInCrCrLfWithTheFolderHidden) {
    static int flushes = 0;
    flushes = 0;
    g_SubsystemSteps.flushPendingSaveWrites = [] { ++flushes; };
    Fake().Key(kEnter, true);  // a fresh press: acknowledged in the first round
    ReportError(true, "File C:/Games/Zv/Data/a.png is missing", "C:/Games/Zv/Data/b.png", "x C:/Games/Zv/c");
    // Line 1 loses everything up to the folder; lines 2 and 3 lose a leading folder only.
    EXPECT_EQ(Log(), "Data/a.png is missing\r\r\nData/b.png\r\r\nx C:/Games/Zv/c\r\r\n--------------------\r\r\n");
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(GetSceneControl().lastErrorText, "Data/a.png is missing\nData/b.png\nx C:/Games/Zv/c");
    EXPECT_EQ(scope.clock.waits, 0);
    EXPECT_EQ(GetSceneControl().sceneMode, 1);

    // The next report is appended; a line with LF gets CR LF for it, as a text-mode stream writes.
    ReportError(false, "one\ntwo", "", "");
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(Log().substr(Log().size() - 40), "one\r\ntwo\r\r\n\r\r\n\r\r\n--------------------\r\r\n");
}

TEST_F(ErrorReporter, AHeldConfirmClosesTheReportInTheEleventhRoundAfterTenWaits) {
    Fake().Key(kEnter, true);
    PollInput(GetGameInputState());  // held before the report: no fresh press
    ReportError(true, "held", "", "");
    EXPECT_EQ(scope.clock.waits, 10);
    EXPECT_EQ(scope.clock.waitedMs, 160);
    EXPECT_EQ(scope.clock.pumps, 2 + 2 * 10);
}

TEST_F(ErrorReporter, TheLeftButtonF11AndF12AlsoAcknowledge) {
    static int hotKeys = 0;
    hotKeys = 0;
    g_SubsystemSteps.runDebugHotKeys = [] { ++hotKeys; };
    Fake().mouseButtons = 1;
    ReportError(true, "mouse", "", "");
    EXPECT_EQ(scope.clock.waits, 0);
    Fake().mouseButtons = 0;
    PollInput(GetGameInputState());
    Fake().Key(kF12, true);
    ReportError(true, "F12", "", "");
    EXPECT_EQ(hotKeys, 1);
    EXPECT_EQ(scope.clock.waits, 0);
}

TEST_F(ErrorReporter, AWindowThatEndsWhileAReportWaitsEndsTheProgramAfterThisFrame) {
    struct Row {
        const char *name;
        int endAtPump;
        int waits;
    } rows[] = {{"during the first two pumps", 2, 0}, {"during a round", 4, 1}};
    for (const Row &r : rows) {
        scope.clock = gamestate::CountingClock();
        scope.clock.endAtPump = r.endAtPump;
        GetSceneControl().sceneMode = 1;
        GetSceneControl().commandsThisFrame = 3;
        ReportError(true, r.name, "", "");
        EXPECT_EQ(GetSceneControl().sceneMode, -1) << r.name;
        EXPECT_EQ(GetSceneControl().commandsThisFrame, 5000000) << r.name;
        EXPECT_EQ(scope.clock.waits, r.waits) << r.name;
    }
    // The log has both reports: the window's end does not lose them.
    EXPECT_NE(Log().find("during a round\r\r\n"), std::string::npos);
}

TEST_F(ErrorReporter, TheDebugCopyCarriesTheLocationOfTheRunningEvent) {
    class Host : public VariableHost {
    public:
        bool GetExecutionLocation(ExecutionLocation &loc) override {
            loc.mapEvent = 7;
            loc.commonEvent = 12;
            loc.line = 34;
            return true;
        }
    } host;
    SetVariableHost(&host);
    static std::string copied;
    copied.clear();
    g_SubsystemSteps.appendDebugText = [](const std::string &text) { copied = text; };
    Fake().Key(kEnter, true);
    ReportError(true, "l1", "l2", "l3");
    SetVariableHost(nullptr);
    // In the code page of the game's locale, for the debug window.
    EXPECT_EQ(copied, Utf8ToLocaleString("l1\r\nl2\r\nl3 -->[MapEv7/ｺﾓﾝ12/34行]\r\n", CurrentLocaleName()));

    ExecutionLocation none;
    EXPECT_EQ(ErrorLocationText(none), " -->[0行]");
}

TEST_F(ErrorReporter, AFailedAppendLosesTheLineButNeverTheLog) {
    // A folder of the log's name cannot be opened for appending; it is left as it is.
    std::filesystem::create_directory(folder / "Game_ErrorLog.txt");
    folder.Write("Game_ErrorLog.txt/keep", "kept");
    EXPECT_FALSE(AppendErrorLog("lost"));
    EXPECT_EQ(folder.Read("Game_ErrorLog.txt/keep"), "kept");
    std::filesystem::remove_all(folder / "Game_ErrorLog.txt");
    folder.Write("Game_ErrorLog.txt", "earlier\r\r\n");
    EXPECT_TRUE(AppendErrorLog("later"));
    EXPECT_EQ(Log(), "earlier\r\r\nlater\r\r\n");
    EXPECT_TRUE(DeleteErrorLog());
    EXPECT_FALSE(std::filesystem::exists(folder / "Game_ErrorLog.txt"));
}

TEST(ErrorReportTexts, WideLinesSplitOnCharacterBoundaries) {
    struct Row {
        const char *name;
        std::string line;
        size_t cut;
    } rows[] = {
        {"ASCII: half the bytes", "abcdefgh", 4},
        {"odd length", "abcde", 2},
        {"empty", "", 0},
        {"half would cut a three-byte character", "ab\xE3\x81\x82" "cd", 2},  // "abあcd": 7 bytes, half 3
        {"half falls on a boundary", "\xE3\x81\x82\xE3\x81\x84", 3},
        {"four-byte character", "a\xF0\x9F\x98\x80" "bcd", 1},
        {"continuation bytes only: cut where they stand", "\x80\x80\x80\x80\x80\x80", 3},
    };
    for (const Row &r : rows) EXPECT_EQ(PanelSplitPoint(r.line), r.cut) << r.name;
}

TEST(ErrorReportTexts, HidingTheFolderAndTheLogBytes) {
    EXPECT_EQ(HideExecutableFolder("x/F/y/F/z", "/F/", true), "y/F/z");
    EXPECT_EQ(HideExecutableFolder("x/F/y", "/F/", false), "x/F/y");
    EXPECT_EQ(HideExecutableFolder("/F/y", "/F/", false), "y");
    EXPECT_EQ(HideExecutableFolder("abc", "", true), "abc");
    EXPECT_EQ(ErrorLogBytes("a\nb\r"), "a\r\nb\r\r\r\n");
    EXPECT_EQ(ErrorLogBytes(nullptr), "\r\r\n");
    const ErrorReportTexts t = FormatErrorReport(std::string("a\0b", 3), "", "", "", ExecutionLocation());
    EXPECT_EQ(t.logBytes, "a\r\r\n\r\r\n\r\r\n--------------------\r\r\n");  // a line ends at its NUL
}

}  // namespace
