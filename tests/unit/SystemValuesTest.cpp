// System values written and read back by variable ID: through the live store, through a save
// slot's store, the rows the live screen state always answers, read-only rows, the key
// configuration with its swap and its refusals, key names, and the program host's own rows (the
// event running and its place among them).
#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/GameVariableHost.h"
#include "data/ParkMillerRandom.h"
#include "data/GameSettings.h"
#include "data/KeyConfig.h"
#include "data/SystemValues.h"
#include "interpreter/EventInterpreter.h"
#include "scene/FontTable.h"
#include "unit/ClipboardTestSupport.h"
#include "unit/DataTestSupport.h"
#include "unit/EngineTestSupport.h"
#include "unit/GameStateTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gamestate::GameStateScope;

constexpr int32_t kSys = 9000000;
constexpr int32_t kSysS = 9900000;

TEST(SystemValues, WrittenAndReadBackByVariableId) {
    GameStateScope scope;
    GetGameStateSetup() = GameStateSetup{32, 2, 640, 480, 0, false};
    struct Row {
        const char *name;
        int index;
        int32_t written, read;
    } rows[] = {
        {"face graphic", 0, 12, 12},
        {"message window X: -1 stores half a tile", 1, -1, 16},
        {"message window Y: -1 stores 9.5 tiles", 2, -1, 304},
        {"choice window X: -1 stores ten tiles", 3, -1, 320},
        {"choice window Y: -1 stores 170 / scale", 4, -1, 85},
        {"pause cursor X keeps 16 bits", 5, 70000, 4464},
        {"pause cursor Y is read sign-extended", 6, -3, -3},
        {"choice window shown keeps 8 bits", 14, 258, 2},
        {"repeat first wait at least 1", 15, 0, 1},
        {"repeat next wait at least 1", 16, -4, 1},
        {"choice cursor draw mode up to 3", 22, 50, 3},
        {"ruby font size not below 0", 23, -5, 0},
        {"save data read result is read-only", 24, 1, 0},
        {"elapsed frames", 28, 9999999, 9999999},
        {"key repeat of decide", 59, 1, 1},
        {"fog opacity", 65, 128, 128},
        {"mouse pointer shown as 0 or 1", 74, 9, 1},
        {"time offset", 83, -3600, -3600},
        {"follower 3's shadow", 89, 4, 4},
        {"BGM volume correction not below 0", 100, -20, 0},
        {"SE volume correction", 102, -20, -20},
        {"reset history clamped to 0..2", 120, 5, 2},
        {"font weight clamped to 1..10", 125, 11, 10},
        {"diagonal correction up to 10,000", 129, 20000, 10000},
        {"player centre correction down to -99,999", 132, -200000, -99999},
        {"hat switch input as 0 or 1", 134, -7, 1},
        {"program version is 314", 115, 5, 314},
        {"screen width / scale", 116, 0, 320},
        {"tile size", 118, 0, 32},
        {"an index without a row", 86, 5, -1},
        {"an index past the table", 142, 5, -1},
    };
    for (const Row &r : rows) {
        WriteIntVariable(kSys + r.index, r.written);
        EXPECT_EQ(ReadIntVariable(kSys + r.index), r.read) << r.name;
    }
    EXPECT_EQ(GetScreenState().faceGraphic, 12);
}

TEST(SystemValues, ASaveSlotsStoreReachesItsOwnScreenStateButSomeRowsAlwaysTheLiveOne) {
    GameStateScope scope;
    ScreenState slotState;
    VariableStore slot;
    slot.systemState = &slotState;
    GetScreenState().messageSpeed = 120;
    GetScreenState().textShadow = 1;
    slotState.messageSpeed = 60;
    slotState.textShadow = 0;
    EXPECT_EQ(slot.ReadIntVariable(kSys + 9), 60);
    EXPECT_EQ(slot.ReadIntVariable(kSys + 21), 1);  // the running game's text shadow
    slot.WriteIntVariable(kSys + 9, 30);
    slot.WriteIntVariable(kSys + 21, 2);
    EXPECT_EQ(slotState.messageSpeed, 30);
    EXPECT_EQ(GetScreenState().messageSpeed, 120);
    EXPECT_EQ(GetScreenState().textShadow, 2);
    slot.WriteIntVariable(kSys + 100, 50);  // stored in the slot only
    EXPECT_EQ(slotState.volumeCorrections[0], 50);
    EXPECT_EQ(GetScreenState().volumeCorrections[0], 100);

    VariableStore none;  // a store without a screen state reads 0 and keeps nothing
    none.WriteIntVariable(kSys + 9, 5);
    EXPECT_EQ(none.ReadIntVariable(kSys + 9), 0);
}

TEST(SystemValues, SceneControlRowsAndTheirSideEffects) {
    GameStateScope scope;
    SceneControl &sc = GetSceneControl();
    sc.messageShown = 1;
    sc.choiceCursorPosition = 2;
    sc.httpStatus.Store(404);
    sc.commandsThisFrame = 17;
    EXPECT_EQ(ReadIntVariable(kSys + 12), 1);
    EXPECT_EQ(ReadIntVariable(kSys + 20), 2);
    EXPECT_EQ(ReadIntVariable(kSys + 51), 404);
    EXPECT_EQ(ReadIntVariable(kSys + 108), 17);
    WriteIntVariable(kSys + 12, 0);
    EXPECT_EQ(sc.messageShown, 1);  // read-only

    WriteIntVariable(kSys + 70, 5);
    EXPECT_EQ(sc.mouseClipMode, 1);
    EXPECT_EQ(sc.windowTitleRequest, -10);
    sc.windowTitleRequest = 0;
    WriteIntVariable(kSys + 69, 1);
    EXPECT_EQ(ReadIntVariable(kSys + 69), 1);
    EXPECT_EQ(sc.windowTitleRequest, -10);

    WriteIntVariable(kSys + 75, 1);  // UTC
    WriteIntVariable(kSys + 83, 0);
    const int month = ReadIntVariable(kSys + 78), second = ReadIntVariable(kSys + 82);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(second, 0);
    EXPECT_LE(second, 60);
}

TEST(SystemValues, StringsWrittenAndReadBack) {
    GameStateScope scope;
    ScopedLanguage japanese(kLanguageJapanese);
    SceneControl &sc = GetSceneControl();
    WriteStringVariable(kSysS + 26, "<<");
    EXPECT_EQ(ReadStringVariable(kSysS + 26), "<<");
    EXPECT_EQ(GetScreenState().messagePrefix, "<<");
    WriteStringVariable(kSysS + 30, "far.png");
    EXPECT_EQ(GetScreenState().panoramaFile, "far.png");
    EXPECT_EQ(sc.panoramaFileNameFlag, 1);
    WriteStringVariable(kSysS + 60, "Title");
    EXPECT_EQ(sc.windowTitleRequest, -10);
    sc.choiceTexts[3] = "Yes";
    EXPECT_EQ(ReadStringVariable(kSysS + 43), "Yes");
    WriteStringVariable(kSysS + 43, "No");
    EXPECT_EQ(sc.choiceTexts[3], "Yes");  // read-only
    sc.lastErrorText = "a\nb\nc";
    EXPECT_EQ(ReadStringVariable(kSysS + 54), "a\nb\nc");
    // Key names: decide, cancel, sub on the keyboard (Z, X, C by default), then the pad buttons.
    EXPECT_EQ(ReadStringVariable(kSysS + 1), "Z");
    EXPECT_EQ(ReadStringVariable(kSysS + 3), "C");
    EXPECT_EQ(ReadStringVariable(kSysS + 4), "ボタン1");
    EXPECT_EQ(ReadStringVariable(kSysS + 6), "ボタン3");
    EXPECT_EQ(ReadStringVariable(kSysS + 7), "");
}

TEST(KeyConfig, AKeyAnotherButtonHoldsIsSwapped) {
    GameStateScope scope;
    ScreenState &s = GetScreenState();
    s.keyConfig[0] = 130;  // Confirm
    s.keyConfig[1] = 145;  // Cancel
    EXPECT_TRUE(SetKeyConfig(130, 1, true, s));
    EXPECT_EQ(s.keyConfig[0], 145);
    EXPECT_EQ(s.keyConfig[1], 130);

    // By variable ID: pad decide takes code 302 (mask 0x20), which Cancel held: Cancel gets 0x10.
    WriteIntVariable(kSys + 55, 302);
    EXPECT_EQ(ReadIntVariable(kSys + 55), 302);
    EXPECT_EQ(ReadIntVariable(kSys + 56), 301);
    // A mask beyond button 15 reads as no code.
    WriteIntVariable(kSys + 57, 316);
    EXPECT_EQ(s.keyConfig[5], 0x80000);
    EXPECT_EQ(ReadIntVariable(kSys + 57), 0);
    WriteIntVariable(kSys + 57, 319);
    EXPECT_EQ(s.keyConfig[5], 0x2000);
    EXPECT_EQ(ReadIntVariable(kSys + 57), 310);
}

TEST(KeyConfig, OutOfRangeCodesChangeNothingAndAreReportedInTestPlayOnly) {
    GameStateScope scope;
    FakeDataHost host;
    ScreenState &s = GetScreenState();
    const ScreenState before = s;
    struct Row {
        int code;
        bool keyboard;
    } rows[] = {{99, true}, {356, true}, {300, false}, {321, false}};
    for (bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        host.reports.clear();
        for (const Row &r : rows) EXPECT_FALSE(SetKeyConfig(r.code, 0, r.keyboard, s)) << r.code;
        EXPECT_EQ(host.reports.size(), testPlay ? 4u : 0u);
    }
    EXPECT_EQ(host.reports[0].line1, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
    EXPECT_EQ(host.reports[2].line1, "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました");
    EXPECT_TRUE(host.reports[0].flushSaves);
    EXPECT_EQ(host.reports[0].line2, "");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.keyConfig[i], before.keyConfig[i]);
}

TEST(KeyConfig, KeyNames) {
    ScopedLanguage english(kLanguageEnglish);
    struct Row {
        int key;
        const char *name;
    } rows[] = {{0x01, "ESC"}, {0x02, "1"}, {0x0A, "9"}, {0x0B, "0"},   {0x10, "Q"},         {0x1C, "Enter"},
                {0x2B, "\\"},  {0x7D, "\\"}, {0x39, "SPACE"}, {0x44, "F10"}, {0x58, "F12"}, {0x9C, "Num Enter"},
                {0xD3, "DEL"}, {0x0D, "???"}, {0xFF, "???"}, {-1, "???"}};
    for (const Row &r : rows) EXPECT_EQ(GetKeyName(r.key), r.name) << r.key;
    // Catalogue names follow the language.
    EXPECT_NE(GetKeyName(0x1D), "左Ctrl");
    ScopedLanguage japanese(kLanguageJapanese);
    EXPECT_EQ(GetKeyName(0x1D), "左Ctrl");
    EXPECT_EQ(GetKeyName(0xC8), "↑");
}

TEST(GameVariableHost, TheProgramsRowsAndTheRowsThatWait) {
    GameStateScope scope;
    const GameIniSettings savedIni = GetGameIniSettings();
    const FrameRateState savedRate = GetFrameRateState();
    SetVariableHost(&GetGameVariableHost());
    GetGameInputState().mouseX = 33;
    EXPECT_EQ(ReadIntVariable(kSys + 71), 33);
    GetStartupState().testPlay = 1;
    EXPECT_EQ(ReadIntVariable(kSys + 112), 1);

    WriteIntVariable(kSys + 33, 9);
    EXPECT_EQ(ReadIntVariable(kSys + 33), 2);
    EXPECT_EQ(GetScreenState().GetFrameSpeedFactor(), 0.25f);
    EXPECT_EQ(GetGameIniSettings().frameSkip, 2);

    // The random generator's seed: a write sets it, a read does not advance it.
    const uint32_t savedSeed = RandomParkMiller(1);
    WriteIntVariable(kSys + 110, 4321);
    EXPECT_EQ(ReadIntVariable(kSys + 110), 4321);
    EXPECT_EQ(ReadIntVariable(kSys + 110), 4321);
    RandomParkMiller(2, savedSeed);

    // The milliseconds into the frame timing's second, at most 1999; writes are ignored.
    for (auto [held, read] : {std::pair{250, 250}, {2500, 1999}, {-3, 0}}) {
        GetFrameRateState().millisecondsIntoSecond = held;
        WriteIntVariable(kSys + 30, 7);
        EXPECT_EQ(ReadIntVariable(kSys + 30), read) << held;
    }

    // A row whose value lives in a part the player does not have yet reads 0.
    EXPECT_EQ(ReadIntVariable(kSys + 13), 0);
    EXPECT_EQ(ReadIntVariable(kSys + 104), 0);
    // The rows the data holds still answer.
    WriteIntVariable(kSys + 9, 77);
    EXPECT_EQ(ReadIntVariable(kSys + 9), 77);

    SetVariableHost(nullptr);
    GetGameIniSettings() = savedIni;
    GetFrameRateState() = savedRate;
}

TEST(GameVariableHost, FontOverridesAndTheFontWeightReachTheFontTable) {
    GameStateScope scope;
    SetVariableHost(&GetGameVariableHost());
    FontTable &table = GetFontTable();
    table.SystemFontName = "System Face";
    const GameSettings savedSettings = GetGameSettings();
    GetGameSettings().strings[4] = "Basic Face";
    // An override that is not installed reads as none and gives the slot its basic or system face;
    // an empty one reads as itself.
    WriteStringVariable(kSysS + 63, "No Such Face");
    EXPECT_EQ(ReadStringVariable(kSysS + 63), "<<NotFound>>");
    EXPECT_EQ(table.SlotFontNames[1], "Basic Face");
    WriteStringVariable(kSysS + 64, "");
    EXPECT_EQ(ReadStringVariable(kSysS + 64), "");
    EXPECT_EQ(table.SlotFontNames[2], "System Face");
    WriteStringVariable(kSysS + 67, "No Such Face");
    EXPECT_EQ(GetScreenState().defaultFontText, "System Face");
    EXPECT_EQ(ReadStringVariable(kSysS + 62), "<<NotFound>>");  // never set
    // The weight resets the font cache when the written value differs from the one held.
    struct Row {
        int32_t write, stored, creationsAfter;
    } rows[] = {{5, 5, 7}, {11, 10, 0}, {11, 10, 0}, {10, 10, 7}};
    for (const Row &row : rows) {
        table.CreationCount = 7;
        WriteIntVariable(kSys + 125, row.write);
        EXPECT_EQ(ReadIntVariable(kSys + 125), row.stored) << row.write;
        EXPECT_EQ(table.CreationCount, row.creationsAfter) << row.write;
    }
    table = FontTable();
    GetGameSettings() = savedSettings;
    SetVariableHost(nullptr);
}

TEST(GameVariableHost, TheEventRunningAndItsPlace) {
    GameStateScope scope;
    SetVariableHost(&GetGameVariableHost());
    EventInterpreter &main = GetMainInterpreter();
    CommandList list(3);
    StartInterpreter(main, list, -1, 4);
    main.pc = 2;
    EXPECT_EQ(ReadIntVariable(kSys + 13), 1);
    WriteIntVariable(kSys + 13, 0);  // read only
    EXPECT_EQ(ReadIntVariable(kSys + 13), 1);
    GetSceneControl().runningInterpreter.Set(&main);
    EXPECT_EQ(ReadStringVariable(kSysS + 55), "Common4 line2");
    EXPECT_EQ(FormatExecutionLocation(), DataMessageText("処理地点:【") + FormatDataText(DataMessageText("コモンEv %d "), {4}) +
                                             FormatDataText(DataMessageText("行 %d 】"), {2}));
    EndEvent(main);
    EXPECT_EQ(ReadIntVariable(kSys + 13), 0);
    SetVariableHost(nullptr);
}

// The clipboard string (57). Outside test play the first read asks the player once; the text the
// clipboard held at the start is not given to a game that wrote nothing, and a No refuses every
// later read. Without clipboard use the game reads back what it wrote and the clipboard is left
// alone; in test play nobody is asked.
TEST(GameVariableHost, TheClipboardStringAsksOnceAndKeepsTheStartText) {
    GameStateScope scope;
    const GameIniSettings savedIni = GetGameIniSettings();
    const std::string savedStart = ClipboardTextAtStart();
    TestClipboard clipboard;
    ClipboardBackend *savedBackend = SetClipboardBackend(&clipboard);
    SetVariableHost(&GetGameVariableHost());
    int asked = 0, answer = 0;
    DataServices services = MakeDefaultDataServices();
    services.messageBox = [&](const std::string &text, const std::string &caption, int style) {
        ++asked;
        EXPECT_EQ(caption, DataMessageText("確認"));
        EXPECT_NE(text.find(DataMessageText("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。")),
                  std::string::npos);
        EXPECT_EQ(style, kDataMsgYesNo);
        return answer;
    };
    ScopedDataServices scoped(services);
    auto reset = [&](bool testPlay, int use, const char16_t *onClipboard, const std::string &atStart) {
        GetClipboardValueState() = ClipboardValueState();
        GetStartupState().testPlay = testPlay;
        GetGameIniSettings().clipBoardUse = use;
        clipboard.text = onClipboard;
        ClipboardTextAtStart() = atStart;
        asked = 0;
    };

    // Yes: the start text is kept from the game until it writes or the clipboard changes.
    reset(false, 1, u"player's text", "player's text");
    answer = kDataMsgAnswerYes;
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "<<StartClipBoard>>");
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "<<StartClipBoard>>");
    EXPECT_EQ(asked, 1);
    clipboard.text = u"copied later";
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "copied later");
    clipboard.text = u"player's text";
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "player's text") << "the start text is forgotten";
    WriteStringVariable(kSysS + 57, "from the game");
    EXPECT_EQ(clipboard.text, u"from the game");
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "from the game");
    EXPECT_EQ(asked, 1);

    // No: every read is refused, except the start text's answer while the game wrote nothing.
    reset(false, 1, u"player's text", "player's text");
    answer = 7;
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "<<StartClipBoard>>");
    clipboard.text = u"secret";
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "<<AccessDenied>>");
    WriteStringVariable(kSysS + 57, "mine");
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "<<AccessDenied>>");
    EXPECT_EQ(asked, 1);

    // No clipboard use: the written text comes back and the clipboard keeps its own.
    reset(false, 0, u"secret", "");
    WriteStringVariable(kSysS + 57, "kept");
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "kept");
    EXPECT_EQ(clipboard.text, u"secret");
    EXPECT_EQ(asked, 0);

    // Test play reads without asking.
    reset(true, 1, u"in test play", "");
    EXPECT_EQ(ReadStringVariable(kSysS + 57), "in test play");
    EXPECT_EQ(asked, 0);

    GetClipboardValueState() = ClipboardValueState();
    SetVariableHost(nullptr);
    SetClipboardBackend(savedBackend);
    ClipboardTextAtStart() = savedStart;
    GetGameIniSettings() = savedIni;
}

TEST(SystemValues, ResetOfTheWindowPositions) {
    GameStateScope scope;
    ScreenState &s = GetScreenState();
    s.messageWindowX = s.messageWindowY = s.choiceWindowX = s.choiceWindowY = 5;
    ResetWindowPositionValues();
    EXPECT_EQ(s.messageWindowX, 16);
    EXPECT_EQ(s.messageWindowY, 304);
    EXPECT_EQ(s.choiceWindowX, 320);
    EXPECT_EQ(s.choiceWindowY, 170);
}

}  // namespace
