// The debug window's kept text over a stand-in dialog: the escape of 01 02 01, the 2,000-byte
// tail cut on a character boundary (Shift-JIS and UTF-8), "DebugLog.txt" with the whole text and
// CR LF line ends, the dialog's place near the monitor's edge, and the open, refresh and close.
#include "unit/TempFolder.h"

#include "app/DebugWindow.h"
#include "app/SubsystemSteps.h"
#include "interpreter/InterpreterLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(DebugWindow, EscapeTurnsOnlyTheMarkerIntoABackslash) {
    const struct {
        std::string in, out;
    } rows[] = {
        {"a\\b", "a\\b"},
        {std::string("x\x01\x02\x01y"), "x\\y"},
        {std::string("\x01\x02"), std::string("\x01\x02")},
        {std::string("\x01\x02\x01\x02\x01"), std::string("\\\x02\x01")},
        {"", ""},
    };
    for (const auto &r : rows) EXPECT_EQ(EscapeForDebugList(r.in), r.out) << r.in;
}

TEST(DebugWindow, ShowsTheLast2000BytesFromACharacterBoundary) {
    // Shift-JIS: "あ" is 82 A0; an ASCII byte before and after puts the 2,000-byte mark inside a
    // character (A0 alone would read as a half-width kana).
    std::string sjis = "x";
    for (int i = 0; i < 1200; ++i) sjis += "\x82\xA0";
    sjis += "z";
    const std::string shown = DebugWindowShownText(sjis, 932);
    EXPECT_EQ(shown.size(), 1999u);
    EXPECT_EQ(shown.substr(0, 2), "\x82\xA0");
    // UTF-8: three-byte characters after two ASCII bytes.
    std::string utf8 = "ab";
    for (int i = 0; i < 700; ++i) utf8 += "\xE3\x81\x82";
    const std::string tail = DebugWindowShownText(utf8, 65001);
    EXPECT_EQ(tail.size(), 1998u);
    EXPECT_EQ(tail.substr(0, 3), "\xE3\x81\x82");
    // Exactly 2,000 bytes and shorter texts show whole.
    EXPECT_EQ(DebugWindowShownText(std::string(2000, 'q'), 932).size(), 2000u);
    EXPECT_EQ(DebugWindowShownText("line\r\n", 932), "line\r\n");
}

TEST(DebugWindow, NearTheMonitorsEdgeItOverlapsTheMainWindow) {
    EXPECT_EQ(DebugWindowX(660, 1920), 662);
    EXPECT_EQ(DebugWindowX(1800, 1920), 1720);
    EXPECT_EQ(DebugWindowX(1718, 1920), 1720);
}

// The monitor list keeps the first 32 monitors; the cursor's monitor is the one that holds it, else
// the nearest (a cursor left of every monitor, or between two).
TEST(DebugWindow, TheMonitorUnderTheCursorIsKeptFromTheFirst32) {
    MonitorList list;
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(CollectMonitorRect(list, {1920 * i, 0, 1920 * (i + 1), 1080}));
    EXPECT_EQ(list.rects.size(), 32u);
    struct Row {
        int x, y;
        int left;  // of the monitor chosen
    } rows[] = {
        {0, 0, 0},          {1919, 1079, 0},        {1920, 0, 1920},      {-500, 300, 0},
        {3900, 5000, 3840}, {1920 * 40, 10, 1920 * 31}, {1920 * 31 + 5, 0, 1920 * 31},
    };
    for (const Row &r : rows) {
        MonitorRect chosen;
        ASSERT_TRUE(NearestMonitorRect(list, r.x, r.y, &chosen));
        EXPECT_EQ(chosen.left, r.left) << r.x << "," << r.y;
    }
    // Two monitors with a gap: a point in it goes to the closer one.
    MonitorList two;
    CollectMonitorRect(two, {0, 0, 1000, 800});
    CollectMonitorRect(two, {1200, 0, 2200, 800});
    MonitorRect chosen;
    ASSERT_TRUE(NearestMonitorRect(two, 1150, 100, &chosen));
    EXPECT_EQ(chosen.left, 1200);
    EXPECT_FALSE(NearestMonitorRect(MonitorList(), 0, 0, &chosen));
}

struct Dialog {
    int created = 0, destroyed = 0;
    std::vector<std::string> shown;
    std::vector<std::string> opened;
};
Dialog &TheDialog() {
    static Dialog d;
    return d;
}

class DebugWindowFake : public ::testing::Test {
protected:
    void SetUp() override {
        savedOps_ = GetDebugWindowOps();
        savedSteps_ = g_SubsystemSteps;
        savedLinks_ = GetInterpreterLinks();
        TheDialog() = Dialog();
        DebugWindowOps &ops = GetDebugWindowOps();
        ops.create = [] { return ++TheDialog().created, true; };
        ops.destroy = [] { ++TheDialog().destroyed; };
        ops.showText = [](const std::string &text) { TheDialog().shown.push_back(text); };
        ops.openFile = [](const char *name) { TheDialog().opened.push_back(name); };
        InstallDebugWindow();
        GetDebugWindowState() = DebugWindowState();
    }
    void TearDown() override {
        GetDebugWindowState() = DebugWindowState();
        GetDebugWindowOps() = savedOps_;
        g_SubsystemSteps = savedSteps_;
        GetInterpreterLinks() = savedLinks_;
    }

private:
    DebugWindowOps savedOps_;
    SubsystemSteps savedSteps_;
    InterpreterLinks savedLinks_;
};

TEST_F(DebugWindowFake, OpensRefreshesAndCloses) {
    GetDebugWindowState().text = "old\r\n";
    RUN_SUBSYSTEM_STEP(createDebugWindow);
    EXPECT_EQ(TheDialog().created, 1);
    EXPECT_TRUE(GetInterpreterLinks().debugWindowOpen());
    EXPECT_TRUE(GetDebugWindowState().text.empty());
    EXPECT_TRUE(GetDebugWindowState().refreshPending);
    GetInterpreterLinks().appendDebugText("one\r\n");
    RUN_SUBSYSTEM_STEP(appendDebugText, std::string("two\x01\x02\x01\r\n"));
    RUN_SUBSYSTEM_STEP(refreshDebugWindow);
    EXPECT_EQ(TheDialog().shown, std::vector<std::string>{"one\r\ntwo\\\r\n"});
    EXPECT_FALSE(GetDebugWindowState().refreshPending);
    GetInterpreterLinks().clearDebugText();
    EXPECT_TRUE(GetDebugWindowState().text.empty());

    RUN_SUBSYSTEM_STEP(destroyDebugWindow);
    EXPECT_EQ(TheDialog().destroyed, 1);
    EXPECT_FALSE(GetInterpreterLinks().debugWindowOpen());
    GetInterpreterLinks().requestDebugWindowRefresh();
    RefreshDebugWindow();  // closed: nothing shown, the request cleared
    EXPECT_EQ(TheDialog().shown.size(), 1u);
    EXPECT_FALSE(GetDebugWindowState().refreshPending);
}

TEST_F(DebugWindowFake, TheLogGetsTheWholeTextWithCrLf) {
    TempFolder folder;
    const fs::path saved = fs::current_path();
    fs::current_path(folder.Path());
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
    text += "bare\nend\x01\x02\x01";
    GetDebugWindowState().text = text;
    SaveDebugLog();
    std::ifstream in(kDebugLogFileName, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::current_path(saved);
    std::string expected = text.substr(0, text.size() - 11) + "bare\r\nend\\";
    EXPECT_EQ(file, expected);
    EXPECT_GT(file.size(), kDebugWindowShownBytes);
    EXPECT_EQ(TheDialog().opened, std::vector<std::string>{kDebugLogFileName});
}

}  // namespace
