// "Game.ini": reading with its tolerances, the written text, and write-then-read round trips.
#include "text/EngineText.h"
#include "app/GameIni.h"
#include "unit/EngineTestSupport.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Runs setting texts through ParseGameIniText and FormatGameIniText, then through real files in a
// temporary folder. The text tests compare returned settings and touch no shared state. The file
// tests go through the global behind GetGameIniSettings(): WriteGameIniFile takes its values from
// there and ReadGameIniFile fills it, so they load or reset it before the call that matters, and
// the fixture puts it back. Start is not part of the settings and travels as a separate argument,
// so the comparison here does not cover it.
bool SameSettings(const GameIniSettings &a, const GameIniSettings &b) {
    return a.softModeFlag == b.softModeFlag && a.windowModeFlag == b.windowModeFlag && a.seAndBgm == b.seAndBgm &&
           a.frameSkip == b.frameSkip && a.proxy == b.proxy && a.proxyPort == b.proxyPort &&
           a.screenShotFlag == b.screenShotFlag && a.f12Reset == b.f12Reset && a.displayNumber == b.displayNumber &&
           a.oldDirectXUse == b.oldDirectXUse && a.clipBoardUse == b.clipBoardUse &&
           a.mainTextToClipBoard == b.mainTextToClipBoard && a.selectedTextToClipBoardF2 == b.selectedTextToClipBoardF2;
}

// The default of every key, as the file's description lists it (Start, not kept in the settings,
// defaults to 0 too).
const struct {
    const char *key;
    // A pointer to member lets one loop read each integer setting as s.*d.field. The two proxy
    // settings are strings and cannot be rows here, so ExpectDefaults checks them by hand.
    int GameIniSettings::*field;
    int value;
} kIntDefaults[] = {
    {"SoftModeFlag", &GameIniSettings::softModeFlag, 0},
    {"WindowModeFlag", &GameIniSettings::windowModeFlag, 1},
    {"SEandBGM", &GameIniSettings::seAndBgm, 3},
    {"FrameSkip", &GameIniSettings::frameSkip, 0},
    {"ScreenShotFlag", &GameIniSettings::screenShotFlag, 1},
    {"F12_Reset", &GameIniSettings::f12Reset, 1},
    {"Display_Number", &GameIniSettings::displayNumber, 0},
    {"Old_DirectX_Use", &GameIniSettings::oldDirectXUse, 0},
    {"ClipBoard_Use", &GameIniSettings::clipBoardUse, 1},
    {"MainText_to_ClipBoard", &GameIniSettings::mainTextToClipBoard, 0},
    {"SelectedText_to_ClipBoard_F2", &GameIniSettings::selectedTextToClipBoardF2, 0},
};

// Uses EXPECT throughout, so one run reports every wrong key. The context text tells apart the
// callers in the failure output. A new integer key is checked here only once it has a row in the
// table.
void ExpectDefaults(const GameIniSettings &s, const std::string &context) {
    for (const auto &d : kIntDefaults) EXPECT_EQ(s.*d.field, d.value) << d.key << " " << context;
    EXPECT_EQ(s.proxy, "") << context;
    EXPECT_EQ(s.proxyPort, "") << context;
}

// The tests that read or write files change the settings global: their tear-down puts it back,
// however their assertions end.
class GameIniFile : public ::testing::Test {
protected:
    void TearDown() override { GetGameIniSettings() = saved_; }

private:
    // Copied while the fixture is constructed, before the test body can change the global.
    // GoogleTest builds a new fixture for each test, so each one restores what it found.
    GameIniSettings saved_ = GetGameIniSettings();
};

// The literal is broken after \xA5 because a hex escape takes in every hex digit that follows, and
// the B of BGM is one. Lines end in a bare LF here; the CR LF ends appear in the written file.
const char kJapaneseText[] =
    "Start=0\nSoftModeFlag=0\nWindowModeFlag=1\nSEandBGM=3  # 0:SE\xEF\xBD\xA5" "BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
    "FrameSkip=0\nProxy=\nProxyPort=\nScreenShotFlag=1\nF12_Reset=1\nDisplay_Number=0\nOld_DirectX_Use=0\n"
    "ClipBoard_Use=1\nMainText_to_ClipBoard=0\nSelectedText_to_ClipBoard_F2=0\n";

}  // namespace

TEST(GameIni, DefaultsForAnEmptyText) {
    // Starts at a value no default has, so the 0 below proves that the parser stores a result even
    // when the key is absent.
    int start = 99;
    const GameIniSettings s = ParseGameIniText("", &start);
    EXPECT_EQ(start, 0);
    ExpectDefaults(s, "of an empty text");
    // And the settings before any file is read.
    ExpectDefaults(GameIniSettings(), "before any file");
}

TEST(GameIni, ValuesAreReadAsTheKeysSay) {
    struct Case {
        const char *text;
        int GameIniSettings::*field;
        int value;
    };
    // The rows fix how many characters each value keeps. WindowModeFlag takes two, so 123 gives 12
    // and -1 survives; SoftModeFlag, FrameSkip and Display_Number take one, so 12 gives 1 and -1
    // is cut to a lone minus, which reads as 0. A key need not begin its line, as the row with a
    // leading tab shows, but a tab before the equals sign hides it and leaves the default.
    const Case cases[] = {
        {"SoftModeFlag = 1\r\n", &GameIniSettings::softModeFlag, 1},     // spaces are removed first
        {"SoftModeFlag=-1\r\n", &GameIniSettings::softModeFlag, 0},      // one character: "-"
        {"SoftModeFlag=x\r\n", &GameIniSettings::softModeFlag, 0},
        {"SoftModeFlag=", &GameIniSettings::softModeFlag, 0},            // nothing after "="
        {"WindowModeFlag=-1\r\n", &GameIniSettings::windowModeFlag, -1}, // two characters
        {"WindowModeFlag=0\r\n", &GameIniSettings::windowModeFlag, 0},
        {"WindowModeFlag=12", &GameIniSettings::windowModeFlag, 12},
        {"WindowModeFlag=123", &GameIniSettings::windowModeFlag, 12},
        {"SEandBGM=2  # 0:No Sound 1:Only SE\r\n", &GameIniSettings::seAndBgm, 2},
        {"FrameSkip=12\r\n", &GameIniSettings::frameSkip, 1},
        {"Display_Number=12\r\n", &GameIniSettings::displayNumber, 1},
        {"ScreenShotFlag=0", &GameIniSettings::screenShotFlag, 0},
        {"F12_Reset=0", &GameIniSettings::f12Reset, 0},
        {"Old_DirectX_Use=1", &GameIniSettings::oldDirectXUse, 1},
        {"ClipBoard_Use=0", &GameIniSettings::clipBoardUse, 0},
        {"MainText_to_ClipBoard=1", &GameIniSettings::mainTextToClipBoard, 1},
        {"SelectedText_to_ClipBoard_F2=1", &GameIniSettings::selectedTextToClipBoardF2, 1},
        {"\t S o f t ModeFlag=1", &GameIniSettings::softModeFlag, 1},
        {"SoftModeFlag=1\r\nSoftModeFlag=0\r\n", &GameIniSettings::softModeFlag, 1},  // the first one counts
        {"SoftModeFlag\t=1", &GameIniSettings::softModeFlag, 0},          // only spaces are removed
    };
    for (const Case &c : cases) {
        const GameIniSettings s = ParseGameIniText(c.text, nullptr);
        // PrintToString shows the line ends and tabs as escapes, which keeps a failing row
        // readable.
        EXPECT_EQ(s.*c.field, c.value) << testing::PrintToString(std::string(c.text));
    }
}

TEST(GameIni, StartAndProxyLines) {
    struct Case {
        const char *text;
        int start;
        const char *proxy;
        const char *port;
    };
    // Start is read as a whole signed number and held to the int range. Proxy values run to the
    // end of the line, where a lone CR also counts as an end, and lose their inner spaces.
    // ProxyPort may come before Proxy without being taken for it.
    const Case cases[] = {
        {"Start=1\r\n", 1, "", ""},
        {"Start=123\r\nProxy=host.example\r\nProxyPort=8080\r\n", 123, "host.example", "8080"},
        {"Start=-7", -7, "", ""},
        {"Start=99999999999999", INT_MAX, "", ""},
        {"Start=-99999999999999", INT_MIN, "", ""},
        {"Start=\r\nProxy=NO", 0, "NO", ""},
        {"Proxy = my proxy \r\nProxyPort=80", 0, "myproxy", "80"},
        {"ProxyPort=3128\nProxy=p\n", 0, "p", "3128"},
        {"Proxy=a\rb", 0, "a", ""},
    };
    for (const Case &c : cases) {
        // Set again for each row, so a result left by the row before cannot satisfy a row that
        // expects 0.
        int start = 42;
        const GameIniSettings s = ParseGameIniText(c.text, &start);
        EXPECT_EQ(start, c.start) << c.text;
        EXPECT_EQ(s.proxy, c.proxy) << c.text;
        EXPECT_EQ(s.proxyPort, c.port) << c.text;
    }
}

TEST(GameIni, OnlyStartGivesDefaultsElsewhere) {
    int start = 0;
    const GameIniSettings s = ParseGameIniText("Start=1\r\n", &start);
    EXPECT_EQ(start, 1);
    ExpectDefaults(s, "beside Start");
}

TEST(GameIni, TextEndsAtANul) {
    // The length is given because the constructor would otherwise stop at the NUL and the parser
    // would never see the second key: 14 characters, the NUL and 11 more make 26.
    const std::string text("SoftModeFlag=1\0FrameSkip=2", 26);
    const GameIniSettings s = ParseGameIniText(text, nullptr);
    EXPECT_EQ(s.softModeFlag, 1);
    EXPECT_EQ(s.frameSkip, 0);
}

TEST(GameIni, WrittenTextInJapaneseAndEnglish) {
    std::string japanese, english, unknown;
    {
        ScopedLanguage language(kLanguageJapanese);
        japanese = FormatGameIniText(GameIniSettings(), 0, 0);
    }
    {
        ScopedLanguage language(kLanguageEnglish);
        english = FormatGameIniText(GameIniSettings(), 0, 0);
    }
    {
        // A language the catalogue does not hold misses every key: the file is still whole.
        ScopedLanguage language(7);
        unknown = FormatGameIniText(GameIniSettings(), 0, 0);
    }
    EXPECT_EQ(japanese, kJapaneseText);
    EXPECT_EQ(unknown, kJapaneseText);
    const std::string englishLine = "SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\n";
    // The expected English text is the Japanese one with a single line exchanged, so any other
    // difference between the languages fails.
    EXPECT_EQ(english, ReplaceAllText(japanese, "SEandBGM=3  # 0:SE\xEF\xBD\xA5" "BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n", englishLine));
    EXPECT_NE(english.find(englishLine), std::string::npos);
    // Either version reads back the same.
    EXPECT_TRUE(SameSettings(ParseGameIniText(english, nullptr), ParseGameIniText(japanese, nullptr)));
}

TEST_F(GameIniFile, WriteThenReadGivesTheSameSettings) {
    RecordingServices services;
    TempFolder temp;
    const std::string path = temp.Utf8() + "Game.ini";

    // Every field differs from its default, so a key lost in writing or reading shows up as a
    // mismatch.
    GameIniSettings s;
    s.softModeFlag = 1;
    s.windowModeFlag = -1;
    s.seAndBgm = 2;
    s.frameSkip = 2;
    s.proxy = "proxy.example";
    s.proxyPort = "3128";
    s.screenShotFlag = 0;
    s.f12Reset = 0;
    s.displayNumber = 2;
    s.oldDirectXUse = 1;
    s.clipBoardUse = 0;
    s.mainTextToClipBoard = 1;
    s.selectedTextToClipBoardF2 = 1;
    GetGameIniSettings() = s;
    // The arguments after the path are Start and FrameSkip. The 2 has to match s.frameSkip for the
    // comparison after reading to hold.
    ASSERT_TRUE(WriteGameIniFile(path, 1, 2));

    const std::string bytes = temp.Read("Game.ini");
    // Holds only if the first LF comes right after the first CR: with "Start=1" they stand at 8
    // and 7.
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);  // CR LF line ends
    EXPECT_EQ(bytes.compare(0, 9, "Start=1\r\n"), 0);

    // Back to the defaults, so that the settings compared below can only have come from the file.
    GetGameIniSettings() = GameIniSettings();
    int start = -1, soft = -1, window = -1, seBgm = -1, skip = -1;
    EXPECT_EQ(ReadGameIniFile(path, &start, &soft, &window, &seBgm, &skip), 1);
    EXPECT_TRUE(SameSettings(GetGameIniSettings(), s));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(soft, 1);
    EXPECT_EQ(window, -1);
    EXPECT_EQ(seBgm, 2);
    EXPECT_EQ(skip, 2);

    // FrameSkip is written from its argument; a text value cannot add lines or stand in for a key.
    GetGameIniSettings().proxy = "evil\r\nStart=1";
    // ProxyPort is written before ScreenShotFlag and F12_Reset, and the first match of a key
    // counts. If the equals signs stayed in this value, the reader would find both keys inside it
    // and return 1 for them.
    GetGameIniSettings().proxyPort = "80ScreenShotFlag=1F12_Reset=1";
    ASSERT_TRUE(WriteGameIniFile(path, 0, 0));
    EXPECT_EQ(ReadGameIniFile(path, &start, nullptr, nullptr, nullptr, &skip), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(skip, 0);
    // The CR, LF and equals sign are dropped and the rest is kept, so the value stays on its own
    // line and start is still 0.
    EXPECT_EQ(GetGameIniSettings().proxy, "evilStart1");
    EXPECT_EQ(GetGameIniSettings().proxyPort, "80ScreenShotFlag1F12_Reset1");
    EXPECT_EQ(GetGameIniSettings().screenShotFlag, 0);
    EXPECT_EQ(GetGameIniSettings().f12Reset, 0);
}

TEST_F(GameIniFile, MissingOrOddFilesGiveDefaults) {
    TempFolder temp;
    int start = 5, soft = 5;
    // A missing file also returns 1, so the result does not tell a caller whether the file
    // existed. The outputs are still written, replacing the 5s.
    EXPECT_EQ(ReadGameIniFile(temp.Utf8() + "absent.ini", &start, &soft, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(soft, 0);
    ExpectDefaults(GetGameIniSettings(), "of a missing file");

    // A file saved as UTF-16 with its byte-order mark reads as the same text.
    std::string wide = "\xFF\xFE";
    // A zero byte after each ASCII character makes UTF-16 little-endian, the order that the FF FE
    // mark announces.
    for (char c : std::string("Start=1\r\nSoftModeFlag=1\r\n")) wide += std::string{c, '\0'};
    temp.Write("wide.ini", wide);
    ReadGameIniFile(temp.Utf8() + "wide.ini", &start, &soft, nullptr, nullptr, nullptr);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(soft, 1);

    // A large file is read from its start.
    temp.Write("big.ini", "FrameSkip=2\r\n" + std::string(3 << 20, '#'));
    int skip = 0;
    // The key is followed by 3 MiB of filler. Outputs the caller does not want may be null.
    ReadGameIniFile(temp.Utf8() + "big.ini", nullptr, nullptr, nullptr, nullptr, &skip);
    EXPECT_EQ(skip, 2);
}

TEST_F(GameIniFile, WriteFailureShowsTheMessage) {
    RecordingServices services;
    // The expected message is Japanese, so the language is fixed before the write fails.
    ScopedLanguage japanese(kLanguageJapanese);
    TempFolder temp;
    EXPECT_FALSE(WriteGameIniFile(temp.Utf8() + "no/such/folder/Game.ini", 0, 0));
    // Stops the test here if no box was recorded, since the next line indexes the first one.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "書き込みエラー|Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}
