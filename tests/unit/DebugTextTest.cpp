// The debug text (106) and its clear (107): message boxes, the picture and variable watches, the
// lines of the debug window with their places, and the watch log of variable writes.
#include "interpreter/DebugTextCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/InterpreterTestSupport.h"

#include "text/EngineText.h"
#include "text/LocaleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace interp;

namespace {

// These tests replace the debug window with a few hooks that collect its text in g_text and count
// its refreshes, then run short command lists through a real interpreter as common event 7. A test
// compares the collected text, the watch sets and the recorded reports or messages with what the
// list should leave behind. The fixture's constructor resets the three globals, so a test starts
// with an open, empty window.
bool g_open = false;
std::string g_text;
int g_refreshes = 0;

// The window's text is kept in the current language's code page.
std::string Locale(const std::string &utf8) { return Utf8ToLocaleString(utf8, CurrentLocaleName()); }

class DebugText : public ::testing::Test {
protected:
    // The member scope is built before this body runs, so the hooks set here are the ones in force
    // during a test.
    DebugText() {
        g_open = true;
        g_text.clear();
        g_refreshes = 0;
        InterpreterLinks &links = GetInterpreterLinks();
        links.debugWindowOpen = [] { return g_open; };
        links.appendDebugText = [](const std::string &text) { g_text += text; };
        links.clearDebugText = [] { g_text.clear(); };
        links.requestDebugWindowRefresh = [] { ++g_refreshes; };
        // Eight entries make index 7 valid, the common event that Run names as the caller.
        ResizeCommonEventList(8);
        GetVariableStore().GrowCommonSelfVariables(8);
    }

    // Runs `list` to its end as common event 7 (and map event `mapEvent`).
    void Run(const CommandList &list, int mapEvent = -1) {
        EventInterpreter in;
        ResetInterpreter(in, false);
        StartInterpreter(in, list, mapEvent, 7);
        // The count is cleared so that commands of an earlier Run do not count towards this one.
        GetSceneControl().commandsThisFrame = 0;
        RunInterpreter(in);
    }

    InterpreterScope scope;
};

// The relative id 1600003 becomes 15000000 + 7 x 100 + 3 = 15000703 for common event 7. Three
// writes add 2 each; the third comes after OFF, so it raises the value to 6 without a log line.
TEST_F(DebugText, AValueWatchMakesItsIdAbsoluteAndLogsEveryWrite) {
    Run({Cmd(106, {}, 0, {"ValWatch:ON=1600003"}), Cmd(121, {1600003, 2, 0, 1 << 8}), Cmd(121, {1600003, 2, 0, 1 << 8}),
         Cmd(106, {}, 0, {"ValWatch:OFF=1600003"}), Cmd(121, {1600003, 2, 0, 1 << 8}), Cmd(-1)});
    EXPECT_TRUE(ValueWatchSet().empty());
    EXPECT_EQ(g_text, Locale("# 開始 変数監視=> 15000703\r\n"
                             "# ValWatch=>  15000703 = 2\r\n     -->[ｺﾓﾝ7/1行]\r\n"
                             "# ValWatch=>  15000703 = 4\r\n     -->[ｺﾓﾝ7/2行]\r\n"
                             "# 停止 変数監視=> 15000703\r\n"));
    EXPECT_EQ(GetVariableStore().commonSelfInts[7][3], 6);
}

TEST_F(DebugText, AStringWriteIsLoggedWithItsText) {
    ValueWatchSet().insert(3000001);
    GetVariableStore().stringVariables.assign(2, std::string());
    EventInterpreter in;
    ResetInterpreter(in, false);
    in.WriteString(3000001, "abc");
    EXPECT_EQ(g_text, Locale("# ValWatch=>  3000001 = abc\r\n     -->[0行]\r\n"));
}

// With map event 4 the id 1100002 becomes 1000000 + 4 x 10 + 2 = 1000042. With none it cannot be
// resolved, so it is reported and nothing is watched.
TEST_F(DebugText, AMapEventsSelfVariableNeedsAMapEvent) {
    Run({Cmd(106, {}, 0, {"ValWatch:ON=1100002"}), Cmd(-1)});
    EXPECT_TRUE(ValueWatchSet().empty());
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100002");
    Run({Cmd(106, {}, 0, {"ValWatch:1100002"}), Cmd(106, {}, 0, {"ValWatch:ON=1100002"}), Cmd(-1)}, 4);
    EXPECT_EQ(ValueWatchSet(), (std::set<int32_t>{1000042}));
}

TEST_F(DebugText, PictureWatchesSwitchOnlyWithOnAndOff) {
    scope.Set(1, 5);
    const struct {
        const char *text;
        std::set<int32_t> watched;
        const char *line;
    } rows[] = {
        {"PictureWatch:ON=\\v[1]", {5}, "# 開始 ﾋﾟｸﾁｬ番号監視 5\r\n"},
        {"PictureWatch:ON=12x", {5, 12}, "# 開始 ﾋﾟｸﾁｬ番号監視 12\r\n"},
        {"PictureWatch:5", {12}, "# 終了 ﾋﾟｸﾁｬ番号監視 5\r\n"},
        {"PictureWatch:OFF=", {12}, "# 終了 ﾋﾟｸﾁｬ番号監視 0\r\n"},
        {"PictureWatch:OFF=12", {}, "# 終了 ﾋﾟｸﾁｬ番号監視 12\r\n"},
    };
    // The rows share one watch set, so their order matters. Variables are expanded first, "12x" is
    // read as 12, a text without ON= ends the watch, and OFF= without a number is logged as 0 and
    // leaves 12 watched.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        g_text.clear();
        Run({Cmd(106, {}, 0, {row.text}), Cmd(-1)});
        EXPECT_EQ(PictureWatchSet(), row.watched);
        EXPECT_EQ(g_text, Locale(row.line));
    }
}

TEST_F(DebugText, PlainTextsGoToAnOpenWindowWithTheirPlace) {
    scope.Set(1, 7);
    // The leading command puts the text at index 1, the line number in its place.
    Run({Cmd(103), Cmd(106, {}, 0, {"a\nb\\v[1]"}), Cmd(-1)}, 3);
    EXPECT_EQ(g_text, Locale("a\r\nb7") + Locale(" -->[MapEv3/ｺﾓﾝ7/1行]\r\n"));
    EXPECT_EQ(g_refreshes, 1);
    Run({Cmd(107), Cmd(-1)});
    EXPECT_EQ(g_text, "");
    EXPECT_EQ(g_refreshes, 2);

    // Closed: plain texts and the clear do nothing, the watches still switch.
    g_open = false;
    g_text = "kept";
    Run({Cmd(106, {}, 0, {"plain"}), Cmd(107), Cmd(106, {}, 0, {"ValWatch:ON=2000001"}), Cmd(-1)});
    EXPECT_EQ(g_text, "kept");
    EXPECT_EQ(ValueWatchSet(), (std::set<int32_t>{2000001}));
    // The third refresh comes from the watch command: it asks for one even while the window is
    // closed, unlike the plain text and the clear.
    EXPECT_EQ(g_refreshes, 3);
}

TEST_F(DebugText, AMessageBoxShowsItsExpandedTextInAnyMode) {
    scope.Set(1, 9);
    g_open = false;
    Run({Cmd(106, {}, 0, {"MessageBox:Value \\v[1]"}), Cmd(-1)}, 2);
    ASSERT_EQ(scope.data.messages.size(), 1u);
    EXPECT_EQ(scope.data.messages[0].text, "Value 9");
    EXPECT_EQ(scope.data.messages[0].caption, "Message");
    g_open = true;
    Run({Cmd(106, {}, 0, {"MessageBox:x"}), Cmd(-1)});
    // The window gets the whole text with its prefix, whereas the box showed just the part after
    // it.
    EXPECT_EQ(g_text, Locale("MessageBox:x") + Locale(" -->[ｺﾓﾝ7/0行]\r\n")) << "and it goes to the window too";
}

}  // namespace
