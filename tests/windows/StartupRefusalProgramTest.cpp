// Zevud.exe on games whose start must be refused: no data at all, a damaged "Data.kiro", and a
// basic data file missing from a loose game or from its archive ("Game.dat", the folder BasicData,
// the databases, the common events, the tile sets). Each start shows exactly one message box, which
// names what is missing and where it was looked for, in the language the catalogue speaks at that
// moment (the system's until "Game.dat" is read, the game's after), and ends with exit code 1. The
// test runs each program to its end, answering and keeping every box it shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KiroArchive.h"
#include "app/StartupDecisions.h"
#include "app/Windows/GameMain.h"
#include "data/GameSettings.h"
#include "windows/ProgramBoxes.h"
#include "windows/ZevudProcess.h"

namespace file_StartupRefusalProgramTest {

namespace fs = std::filesystem;
using namespace zevudtest;

namespace {

// The small game's own language (its basic settings choose Japanese).
constexpr int kGameLanguage = 0;

// Packs the game's data folder `from` (below the program's folder) into the archive `to` with the
// player's key of archive type 12, and removes the folder.
::testing::AssertionResult Pack(const GameFolder &game, const std::string &from, const std::string &to) {
    KiroOptions options;
    options.useKeyText = true;
    options.keyText = BuildArchiveKeyText(12);
    options.keyType = 314;
    std::string error;
    if (!PackKiroFolder((game.Root() / from).u8string(), (game.Root() / to).u8string(), options, nullptr, &error))
        return ::testing::AssertionFailure() << error;
    fs::remove_all(game.Root() / from);
    return ::testing::AssertionSuccess();
}

// The one box a refused start must show: its caption and text as catalogue keys, the text's "%s"
// standing for `args` (a leading "*" in an argument stands for the program's folder; an argument
// starting with "@" is a catalogue key), in a language.
struct RefusalBox {
    const char *caption;
    bool captionTranslated;
    const char *text;
    std::vector<std::string> args;
    int language;  // -1: the system's
};

struct RefusalCase {
    std::string what;
    std::function<void(GameFolder &)> make;  // writes the game as it is to be refused
    const wchar_t *arguments;
    RefusalBox box;
};

const char kSettingsMissingInArchive[] =
    "以下のゲームデータのアーカイブに基本情報データ %s がありません。起動を中止します。\r\n\r\n %s";
const char kDatabaseMissing[] =
    "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください";

void Remove(GameFolder &game, const std::string &below) { fs::remove_all(game.Root() / below); }

std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> cases = {
        {"no data at all", [](GameFolder &) {}, L"",
         {"Error!", false, "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", {"*Data/"}, -1}},
        {"a damaged Data.kiro",
         [](GameFolder &game) {
             game.WriteGame();
             ASSERT_TRUE(Pack(game, "Data", "Data.kiro"));
             const std::string archive = ReadFile(game.Root() / "Data.kiro");
             WriteFile(game.Root() / "Data.kiro", archive.substr(0, archive.size() / 2));
         },
         L"",
         {"Error!", false,
          "以下のゲームデータのアーカイブが壊れているため、読み込めません。起動を中止します。\r\n\r\n %s\r\n\r\n%s",
          {"*Data.kiro", "@ヘッダーが示す位置がファイルの外にあります（途中で切れているか、ヘッダーが壊れています）。"}, -1}},
        {"Game.dat missing from the data folder",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData/Game.dat");
         },
         L"-f Data", {"読み込みエラー", true, kGameSettingsMissingText, {"*Data/BasicData/Game.dat"}, -1}},
        {"no folder BasicData",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData");
         },
         L"-f Data", {"読み込みエラー", true, kGameSettingsMissingText, {"*Data/BasicData/Game.dat"}, -1}},
        {"Game.dat missing from Data.kiro",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData/Game.dat");
             ASSERT_TRUE(Pack(game, "Data", "Data.kiro"));
         },
         L"", {"読み込みエラー", true, kSettingsMissingInArchive, {"BasicData/Game.dat", "*Data.kiro"}, -1}},
        {"Game.dat missing from Data/BasicData.kiro",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData/Game.dat");
             ASSERT_TRUE(Pack(game, "Data/BasicData", "Data/BasicData.kiro"));
         },
         L"-f Data", {"読み込みエラー", true, kSettingsMissingInArchive, {"Game.dat", "*Data/BasicData.kiro"}, -1}},
        {"CommonEvent.dat missing",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData/CommonEvent.dat");
         },
         L"-f Data", {"読み込みエラー", true, "コモンイベントデータの読み込みに失敗しました", {}, kGameLanguage}},
        {"TileSetData.dat missing",
         [](GameFolder &game) {
             game.WriteGame();
             Remove(game, "Data/BasicData/TileSetData.dat");
         },
         L"-f Data",
         {"読み込みエラー", true, "タイルセットデータ %s が見つかりません", {"*Data/BasicData/TileSetData.dat"}, kGameLanguage}},
    };
    // The other files of a packed game are named by their paths in the game's data, as a loose
    // game's are.
    const RefusalBox packedBoxes[] = {
        {"読み込みエラー", true, "コモンイベントデータの読み込みに失敗しました", {}, kGameLanguage},
        {"読み込みエラー", true, "タイルセットデータ %s が見つかりません", {"*Data/BasicData/TileSetData.dat"}, kGameLanguage},
        {"読み込みエラー", true, kDatabaseMissing, {"Data/BasicData/DataBase.dat"}, kGameLanguage}};
    const char *const packedFiles[] = {"CommonEvent.dat", "TileSetData.dat", "DataBase.dat"};
    for (size_t i = 0; i < std::size(packedFiles); ++i) {
        const std::string file = packedFiles[i];
        cases.push_back({file + " missing from Data.kiro",
                         [file](GameFolder &game) {
                             game.WriteGame();
                             Remove(game, "Data/BasicData/" + file);
                             ASSERT_TRUE(Pack(game, "Data", "Data.kiro"));
                         },
                         L"", packedBoxes[i]});
    }
    for (const char *name : {"DataBase", "CDataBase", "SysDataBase"})
        for (const char *kind : {".dat", ".project"}) {
            const std::string file = std::string("BasicData/") + name + kind;
            cases.push_back({file + " missing", [file](GameFolder &game) {
                                 game.WriteGame();
                                 Remove(game, "Data/" + file);
                             },
                             L"-f Data", {"読み込みエラー", true, kDatabaseMissing, {"Data/" + file}, kGameLanguage}});
        }
    return cases;
}

}  // namespace

// Each refused start shows one box, naming what is missing and where, and ends with exit code 1:
// no second box about what the start did after it (the MIDI player library, a "Game.dat" beside the
// program), none before it.
TEST(StartupRefusalProgram, EachRefusedStartShowsOneBoxNamingWhatIsMissingAndWhere) {
    for (const RefusalCase &c : RefusalCases()) {
        SCOPED_TRACE(c.what);
        GameFolder game;
        c.make(game);
        game.ChooseSoftwareRenderer();
        Program program(game.Root(), c.arguments);
        ASSERT_TRUE(program.Started());
        const AnsweredRun run = AwaitExitAnsweringBoxes(program);

        const int language = c.box.language < 0 ? SystemLanguage() : c.box.language;
        std::vector<std::string> args;
        for (const std::string &arg : c.box.args)
            args.push_back(arg[0] == '*'   ? ProgramFolder(game) + arg.substr(1)
                           : arg[0] == '@' ? InLanguage(arg.c_str() + 1, language)
                                           : arg);
        const std::string text = Formatted(InLanguage(c.box.text, language), args);
        const std::wstring caption = Wide(c.box.captionTranslated ? InLanguage(c.box.caption, language) : c.box.caption);
        std::string shownBoxes;
        for (const ProgramWindow &box : run.boxes) shownBoxes += "\n[" + Utf8(box.caption) + "] " + Utf8(box.text);
        EXPECT_EQ(run.exitCode, kExitRefused) << shownBoxes;
        if (run.boxes.size() != 1) {
            ADD_FAILURE() << run.boxes.size() << " boxes, not one:" << shownBoxes;
            continue;
        }
        EXPECT_EQ(run.boxes[0].caption, caption) << shownBoxes;
        EXPECT_EQ(Flat(run.boxes[0].text), Flat(Wide(text))) << shownBoxes;
    }
}

}  // namespace file_StartupRefusalProgramTest
