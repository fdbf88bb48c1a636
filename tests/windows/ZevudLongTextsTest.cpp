// Zevud.exe on games whose texts are long: titles of 254 to 5,000 characters (ASCII, Japanese,
// characters outside the basic plane), a long title supplement and title templates, long font
// names and long file names of the loading screen. Each game starts, its
// first frames run its auto-start event (which writes "ready.txt"), its window shows the title
// (cut by the window where it is longer), and it ends with exit code 0 when closed. Games of
// different long titles that begin alike run side by side; a second start of one long-titled
// game is refused as a second instance.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageFileWriter.h"
#include "app/Windows/GameMain.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"
#include "unit/SmallGame.h"
#include "windows/ZevudProcess.h"

namespace file_ZevudLongTextsTest {

using namespace zevudtest;

namespace {

// The window keeps this many UTF-16 units of its title.
constexpr size_t kWindowTitleUnits = 511;

std::string Repeat(const std::string &unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

const std::string kJapanese = "\xE3\x81\x82";      // "あ"
const std::string kOutsideBmp = "\xF0\xA0\xAE\xB7";  // U+20BB7, a surrogate pair in UTF-16

std::wstring Wide(const std::string &utf8) {
    const std::u16string w = Utf8ToWideString(utf8);
    return std::wstring(w.begin(), w.end());
}

struct LongTextGame {
    const char *name;
    std::function<void(GameSettings &)> adjust;
    std::string titleShown;  // the start of the window title once the game runs
    std::map<std::string, std::string> extraFiles = {};  // below the data folder
};

// The game of `c`: its one common event starts automatically, writes "ready.txt" of the game
// folder and waits half a second, again and again.
void WriteLongTextGame(GameFolder &game, const LongTextGame &c) {
    CommonEvent event;
    event.name = "Ready";
    event.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    event.conditionValue = 0;
    event.commands = {EventCmd({122, 3000009, 0x600, 0}, 0, {"ready.txt"}), EventCmd({180, 30}), EventCmd({-1})};
    const std::vector<CommonEvent> commons = {event};
    for (const auto &file : BuildSmallGameFiles("", &commons, {}, c.adjust))
        WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    for (const auto &file : c.extraFiles) WriteFile(game.Root() / "Data" / fs::u8path(file.first), file.second);
    game.ChooseSoftwareRenderer();
}

// Starts every game at once, waits until each has run its event and shows its title, and closes
// each: all must end with exit code 0.
void RunSideBySide(const std::vector<LongTextGame> &cases) {
    std::vector<std::unique_ptr<GameFolder>> games;
    std::vector<std::unique_ptr<Program>> programs;
    for (const LongTextGame &c : cases) {
        games.push_back(std::make_unique<GameFolder>());
        WriteLongTextGame(*games.back(), c);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        programs.push_back(std::make_unique<Program>(games[i]->Root(), L"-f Data"));
        ASSERT_TRUE(programs.back()->Started()) << cases[i].name;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Program &program = *programs[i];
        ProgramWindow main;
        ASSERT_TRUE(program.Await(false, &main)) << "no main window; exit code " << program.AwaitExit(0);
        const fs::path ready = games[i]->Root() / "Data" / "ready.txt";
        AwaitOutcome([&] { return fs::exists(ready) || program.Exited(); });
        EXPECT_TRUE(fs::exists(ready)) << "the first frames did not run the game's event";

        std::wstring expected = Wide(cases[i].titleShown);
        if (expected.size() > kWindowTitleUnits) {
            expected.resize(kWindowTitleUnits);
            if (expected.back() >= 0xD800 && expected.back() <= 0xDBFF) expected.pop_back();
        }
        std::wstring shown;
        AwaitOutcome(
            [&] {
                wchar_t text[2048] = {};
                GetWindowTextW(main.window, text, 2048);
                shown = text;
                return shown.compare(0, expected.size(), expected) == 0 || program.Exited();
            },
            kOutcomeCapMs, 50);
        EXPECT_EQ(shown.substr(0, expected.size()), expected);
        EXPECT_LE(shown.size(), kWindowTitleUnits);

        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.AwaitExit(), 0);
    }
}

LongTextGame TitleGame(const char *name, const std::string &title) {
    return {name, [title](GameSettings &s) { s.strings[0] = title; }, title};
}

}  // namespace

TEST(ZevudLongTexts, GamesOfLongAsciiTitlesStartSideBySide) {
    RunSideBySide({TitleGame("254", std::string(254, 'T')), TitleGame("255", std::string(255, 'T')),
                   TitleGame("256", std::string(256, 'T')), TitleGame("300", std::string(300, 'T')),
                   TitleGame("1000", std::string(1000, 'T')), TitleGame("5000", std::string(5000, 'T'))});
}

TEST(ZevudLongTexts, GamesOfLongJapaneseTitlesStartSideBySide) {
    RunSideBySide({TitleGame("254", Repeat(kJapanese, 254)), TitleGame("255", Repeat(kJapanese, 255)),
                   TitleGame("256", Repeat(kJapanese, 256)), TitleGame("300", Repeat(kJapanese, 300)),
                   TitleGame("1000", Repeat(kJapanese, 1000)), TitleGame("5000", Repeat(kJapanese, 5000))});
}

TEST(ZevudLongTexts, GamesOfOtherLongTextsStart) {
    // A name as long as a folder entry may be (a file of a longer name cannot exist: see the gauge).
    const std::string longPicture = "Picture/" + Repeat(kJapanese, 200) + ".png";
    zvtools::CellGridImage red;
    red.cellWidth = 64;
    red.cellHeight = 48;
    red.cells = {0xFFFF0000u};
    const std::vector<uint8_t> png = zvtools::BuildCellGridPng(red);
    RunSideBySide({
        // A character outside the basic plane on the window's cut: the title keeps whole characters.
        TitleGame("pairs", std::string(110, 'a') + Repeat(kOutsideBmp, 300)),
        {"supplement",
         [](GameSettings &s) {
             s.strings[0] = "Short";
             s.strings[8] = Repeat(kJapanese, 5000);
         },
         "Short" + Repeat(kJapanese, 600)},
        {"templates",
         [](GameSettings &s) {
             s.strings[0] = "Tt";
             s.strings[11] = std::string(5000, 's') + "<GUAGE>";
             s.strings[12] = Repeat("<TITLE>", 5000);
         },
         Repeat("Tt", 600)},
        {"fonts",
         [](GameSettings &s) {
             s.strings[0] = "Fonts";
             s.strings[3] = std::string(1000, 'F');
             s.strings[4] = Repeat(kJapanese, 1000);
             s.strings[5] = std::string(255, 'G');
             s.strings[6] = std::string(32, 'H');
         },
         "Fonts"},
        {"loading background",
         [longPicture](GameSettings &s) {
             s.strings[0] = "Background";
             s.strings[9] = longPicture;
         },
         "Background",
         {{longPicture, std::string(png.begin(), png.end())}}},
        {"loading gauge",
         [](GameSettings &s) {
             s.strings[0] = "Gauge";
             s.strings[10] = "Picture/" + Repeat(kJapanese, 1000) + "<LIGHT>.png";
         },
         "Gauge"},
    });
}

TEST(ZevudLongTexts, ASecondStartOfALongTitledGameIsRefused) {
    const std::string title = Repeat(kJapanese, 1000);
    GameFolder game;
    WriteLongTextGame(game, TitleGame("first", title));
    Program first(game.Root(), L"-f Data");
    ASSERT_TRUE(first.Started());
    ProgramWindow main;
    ASSERT_TRUE(first.Await(false, &main));
    // Until the first has finished its start ("Start=0" again), a second start would take it for
    // a start that failed.
    ASSERT_TRUE(AwaitOutcome([&] { return ReadFile(game.Root() / "Game.ini").find("Start=0") != std::string::npos; }));

    Program second(game.Root(), L"-f Data");
    ASSERT_TRUE(second.Started());
    ProgramWindow box;
    ASSERT_TRUE(second.Await(true, &box));
    // The caption in the game's language (its basic settings choose Japanese).
    const int language = LanguageId;
    LanguageId = 0;
    const std::wstring caption = reinterpret_cast<const wchar_t *>(TranslateTextWide(std::string_view("エラー")));
    LanguageId = language;
    EXPECT_EQ(box.caption, caption);
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(second.AwaitExit(), kExitRefused);

    EXPECT_FALSE(first.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.AwaitExit(), 0);
}

}  // namespace file_ZevudLongTextsTest
