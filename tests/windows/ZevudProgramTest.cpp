// Zevud.exe as a process, on a small game written by the game writer: it starts, runs its frame
// loop, is closed and leaves "Game.ini" (exit code 0); a missing data folder, a damaged
// "Game.dat", a second instance, a "CommonEvent.dat" that fails its integrity check and a missing
// database each show their message box (found by the test and answered) and end the program with
// exit code 1. Event commands run in the program: an endless loop reported, the game-end command,
// the restart command (a second process), a key waited for, tone and screen hold, a debug text's
// message box, a parallel common event, a text entry with the IME's composition and candidates
// from a stand-in IME loaded into the program, and a slot saved by the save command that the next
// run loads, a file the download command fetches into "_NetDownloadData" from a loopback HTTP
// server, which the next start moves into the data folder, and every command's files, and Print
// Screen's, in the game folder of a loose and of a packed game. The cases about starting, events,
// keys and files draw on the software renderer; the default renderer (Direct3D 11) starts in the
// cases about the title, the picture and the demo game. A key is held across frames the program
// presents (the stand-in library loaded into it counts and copies them) or until what it is for
// shows, and every wait is for an outcome, so that a busy machine only makes the cases slower; the
// one case held to real time, the frame rate, is a suite of its own (ZevudFrameRate).
// A download that redirects without end fails after 20 redirects, and one whose URL names its
// file outside the game folder writes nothing there; zip downloads of no entry, of the names real
// patches ship, over a read-only file and with the longest comment succeed, and zip downloads of
// an entry in the unpack's own folder by its short name and of a long name and its short name are
// refused, leaving their target folders as they were.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GameDescription.h"
#include "ImageFileWriter.h"
#include "KiroArchive.h"
#include "TestFolders.h"
#include "ZipFileWriter.h"
#include "app/DownloadFiles.h"
#include "app/StartupDecisions.h"
#include "app/Windows/GameMain.h"
#include "interpreter/EventInterpreter.h"
#include "text/MessageCatalogue.h"
#include "unit/BrokenImageFiles.h"
#include "unit/SmallGame.h"
#include "windows/ClientPixels.h"
#include "windows/ImeStandIn.h"
#include "windows/LoopbackHttpServer.h"
#include "windows/SentKeys.h"
#include "windows/ShortNames.h"
#include "windows/UnixShell.h"
#include "windows/ZevudProcess.h"

namespace file_ZevudProgramTest {

namespace fs = std::filesystem;
using namespace zevudtest;

namespace {

// The language the program chooses on this system before it has read the game.
int SystemLanguage() {
    char name[64] = {};
    return GetLocaleInfoA(0x800, 0x1001, name, sizeof name) && std::strcmp(name, "Japanese") == 0 ? 0 : 1;
}
// The language of the small game's basic settings.
constexpr int kGameLanguage = 0;

std::string TranslatedUtf8(const char *japanese, int language) {
    const int saved = LanguageId;
    LanguageId = language;
    const std::string text = TranslateText(std::string_view(japanese));
    LanguageId = saved;
    return text;
}

size_t CountOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Every file and folder below `root`, as "/"-separated paths below it, sorted; with `bytes`, each
// followed by "=" and, for a file, its bytes.
std::vector<std::string> TreeOf(const fs::path &root, bool bytes = false) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(entry.path(), root).generic_string());
        if (bytes) names.back() += "=" + (entry.is_directory() ? std::string() : ReadFile(entry.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring Translated(const char *japanese, int language) {
    const int saved = LanguageId;
    LanguageId = language;
    const std::wstring text = reinterpret_cast<const wchar_t *>(TranslateTextWide(std::string_view(japanese)));
    LanguageId = saved;
    return text;
}

// Normalises line breaks: a message box may show CR LF as it was given or without the CRs.
std::wstring Flat(std::wstring text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n') out.push_back(c);
    while (!out.empty() && std::iswspace(out.back())) out.pop_back();
    return out;
}

// Sends a key to a box (down, then up) until the box is gone: a key that comes while the box is
// still being made, or before it is in front, can be lost. False when it stayed.
bool PressKeyUntilGone(HWND box, WORD key) {
    return AwaitOutcome(
        [&] {
            if (!IsWindow(box)) return true;
            SetForegroundWindow(box);
            SendKey(key, false);
            SendKey(key, true);
            return false;
        },
        kOutcomeCapMs, 200);
}

}  // namespace

namespace {

// The internal frame rate the test-play title shows ("内部" or "Inner"); -1 while it shows none.
int ShownFrameRate(HWND window) {
    const std::wstring title = WindowText(window);
    for (const wchar_t *marker : {L"\x5185\x90e8", L"Inner"}) {
        const size_t at = title.find(marker);
        if (at != std::wstring::npos) return _wtoi(title.c_str() + at + std::wcslen(marker));
    }
    return -1;
}

// Writes the small game with the player's own "Game.ini" (the software renderer and settings the
// run must keep) and an error log of an earlier run (the start removes it).
void WriteGameWithPlayersSettings(GameFolder &game) {
    game.WriteGame();
    WriteFile(game.Root() / "Game.ini",
              "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=2\r\nFrameSkip=1\r\nProxy=\r\nProxyPort=\r\n"
              "ScreenShotFlag=1\r\nF12_Reset=0\r\nDisplay_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\n"
              "MainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n");
    WriteFile(game.Root() / "Game_ErrorLog.txt", "earlier run\r\r\n");
}

// Waits for the program's main window and the first rate its test-play title shows; -1 when none
// came.
int AwaitShownFrameRate(Program &program, ProgramWindow *main) {
    if (!program.Started() || !program.Await(false, main)) return -1;
    int rate = -1;
    AwaitOutcome([&] { return (rate = ShownFrameRate(main->window)) >= 0 || program.Exited(); }, kOutcomeCapMs, 100);
    return rate;
}

}  // namespace

// The program runs its frames (the test-play title shows their rate, never more than the paced
// 60 a second), is closed, and leaves "Game.ini" with the player's settings and Start=0.
TEST(ZevudProgram, RunsItsFramesIsClosedAndLeavesGameIni) {
    GameFolder game;
    WriteGameWithPlayersSettings(game);
    Program program(game.Root(), L"Test_Of_Main -f Data");
    ProgramWindow main;
    int rate = AwaitShownFrameRate(program, &main);
    ASSERT_GE(rate, 0) << "no rate shown";
    EXPECT_LE(rate, 70) << "measured frame rate";

    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);

    const std::string ini = ReadFile(game.Root() / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FrameSkip=1\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SEandBGM=2"), std::string::npos) << ini;
    EXPECT_NE(ini.find("F12_Reset=0\r\n"), std::string::npos) << ini;
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt"));
    const std::string log = ReadFile(game.Root() / "Log.txt");
    EXPECT_NE(log.find("Main 初期化開始"), std::string::npos);
    EXPECT_NE(log.find("タイトル処理開始"), std::string::npos);
}

// 300 frames at 60 a second on the software renderer: the rate the test-play title shows, read
// for 5.5 s from the moment it first shows. This is the one case of the program whose verdict is
// held to real time; its suite runs alone (scripts/wine-suite-times.txt), and cores that other
// work keeps busy fail it.
TEST(ZevudFrameRate, ThePacedLoopRunsSixtyFramesASecond) {
    GameFolder game;
    WriteGameWithPlayersSettings(game);
    Program program(game.Root(), L"Test_Of_Main -f Data");
    ProgramWindow main;
    int rate = AwaitShownFrameRate(program, &main);
    ASSERT_GE(rate, 0) << "no rate shown";
    for (const auto firstRate = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - firstRate < std::chrono::milliseconds(5500);) {
        if (const int shown = ShownFrameRate(main.window); shown >= 0) rate = shown;
        ASSERT_FALSE(program.Exited());
        Sleep(100);
    }
    EXPECT_GE(rate, 50) << "measured frame rate";
    EXPECT_LE(rate, 70) << "measured frame rate";
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

TEST(ZevudProgram, MissingDataFolder) {
    GameFolder game;
    WriteFile(game.Root() / "Game.ini", "Start=0\r\nFrameSkip=2\r\n");
    Program program(game.Root(), L"-f NoSuchData");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box));
    EXPECT_EQ(box.caption, L"Error!");
    const std::wstring expected =
        Translated("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", SystemLanguage());
    const std::wstring head = Flat(expected.substr(0, expected.find(L"%s")));
    EXPECT_EQ(Flat(box.text).substr(0, head.size()), head) << "shown: " << Flat(box.text).size();
    EXPECT_NE(box.text.find(L"NoSuchData/"), std::wstring::npos);
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(program.AwaitExit(), kExitRefused);
    // The start stopped before "Game.ini" was read: the player's file is untouched.
    EXPECT_EQ(ReadFile(game.Root() / "Game.ini"), "Start=0\r\nFrameSkip=2\r\n");
}

TEST(ZevudProgram, DamagedGameDat) {
    GameFolder game;
    game.WriteGame();
    const fs::path dat = game.Root() / "Data/BasicData/Game.dat";
    std::string bytes = ReadFile(dat);
    WriteFile(dat, bytes.substr(0, bytes.size() / 2));  // cut short
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box));
    EXPECT_EQ(box.caption, L"Error!");
    EXPECT_EQ(Flat(box.text),
              Flat(Translated("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません", kGameLanguage)));
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(program.AwaitExit(), kExitRefused);
    ProgramWindow main;
    EXPECT_FALSE(program.Await(false, &main, 100));
}

TEST(ZevudProgram, SecondInstance) {
    GameFolder game;
    game.WriteGame();
    game.ChooseSoftwareRenderer();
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
    EXPECT_EQ(box.caption, Translated("エラー", kGameLanguage));
    EXPECT_EQ(Flat(box.text),
              Flat(Translated("起動に失敗しました。\r\nすでにZevud.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもZevudを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からZevudプロセスを切ってください。", kGameLanguage)));
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(second.AwaitExit(), kExitRefused);

    // The first runs on and ends when closed.
    EXPECT_FALSE(first.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.AwaitExit(), 0);
    EXPECT_NE(ReadFile(game.Root() / "Game.ini").find("Start=0\r\n"), std::string::npos);
}

// A "CommonEvent.dat" whose bytes no longer add up to its check byte: the title point renames it
// to ".broken", shows why (the error reporter is silent there, so in a message box) and ends.
TEST(ZevudProgram, CommonEventsFailingTheIntegrityCheck) {
    GameFolder game;
    game.WriteGame();
    CommonEvent event;
    event.name = "Start";
    zvtools::CommonEventDatOptions options;
    options.file.seeds = {{3, 5, 7}};  // the reader checks the byte sum
    std::vector<uint8_t> bytes = zvtools::BuildCommonEventDat({event}, options);
    const auto name = std::search(bytes.begin(), bytes.end(), event.name.begin(), event.name.end());
    ASSERT_NE(name, bytes.end());
    ++*name;  // "Ttart": still a valid file, but its sum is off by one
    WriteFile(game.Root() / "Data/BasicData/CommonEvent.dat", std::string(bytes.begin(), bytes.end()));
    game.ChooseSoftwareRenderer();

    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box));
    EXPECT_EQ(box.caption, L"Error!");
    std::wstring expected =
        Translated("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。", kGameLanguage);
    expected.replace(expected.find(L"%s"), 2, L"Data/BasicData/CommonEvent.dat");
    EXPECT_EQ(Flat(box.text), Flat(expected));
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(program.AwaitExit(), kExitRefused);
    EXPECT_TRUE(fs::exists(game.Root() / "Data/BasicData/CommonEvent.dat.broken"));
    EXPECT_FALSE(fs::exists(game.Root() / "Data/BasicData/CommonEvent.dat"));
    EXPECT_NE(ReadFile(game.Root() / "Game.ini").find("Start=0\r\n"), std::string::npos);
}

TEST(ZevudProgram, MissingDatabase) {
    GameFolder game;
    game.WriteGame();
    fs::remove(game.Root() / "Data/BasicData/DataBase.dat");
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box));
    EXPECT_EQ(box.caption, Translated("読み込みエラー", kGameLanguage));
    const std::wstring expected = Translated(
        "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください", kGameLanguage);
    const std::wstring head = Flat(expected.substr(0, expected.find(L"%s")));
    EXPECT_EQ(Flat(box.text).substr(0, head.size()), head);
    EXPECT_NE(box.text.find(L"DataBase.dat"), std::wstring::npos);
    EXPECT_TRUE(AnswerBox(box.window));
    EXPECT_EQ(program.AwaitExit(), kExitRefused);
}

TEST(ZevudProgram, RunsOutsideTestPlay) {
    GameFolder game;
    game.WriteGame();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    std::wstring title = Translated("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更", kGameLanguage);
    title.replace(title.find(L"<SOFT>"), 6, L"");
    title.replace(title.find(L"<TITLE_PLUS>"), 12, L"");
    title.replace(title.find(L"<TITLE>"), 7, L"Program Test Game");
    // The start-up title gives way to the game's once the start is over.
    EXPECT_TRUE(AwaitOutcome([&] { return WindowText(main.window) == title || program.Exited(); }));
    EXPECT_EQ(WindowText(main.window), title);
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_FALSE(fs::exists(game.Root() / "Log.txt"));
}


namespace {

// Packs the game's folder `folder` into "Data.kiro" beside the program as gamepack does, with the
// player's key of archive type 12, and removes the folder: the game as it ships packed.
::testing::AssertionResult PackGame(const GameFolder &game, const std::string &folder = "Data") {
    KiroOptions options;
    options.useKeyText = true;
    options.keyText = BuildArchiveKeyText(12);
    options.keyType = 314;
    std::string error;
    if (!PackKiroFolder((game.Root() / folder).u8string(), (game.Root() / "Data.kiro").u8string(), options, nullptr,
                        &error))
        return ::testing::AssertionFailure() << error;
    fs::remove_all(game.Root() / folder);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ZevudProgram, RunsAGameFromItsArchive) {
    GameFolder game;
    game.WriteGame("Packed");
    // The data folder packed into "Data.kiro"; no folder.
    ASSERT_TRUE(PackGame(game, "Packed"));
    game.ChooseSoftwareRenderer();

    Program program(game.Root(), L"", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    // The title names the game: its basic settings came out of the archive.
    EXPECT_TRUE(AwaitOutcome([&] { return WindowText(main.window).find(L"Program Test Game") == 0 || program.Exited(); }))
        << WindowText(main.window).size();
    // The game runs a second of frames.
    ASSERT_TRUE(screen.AwaitFrames(60)) << "the game ended";
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// A game whose auto-start common event loops without end: the frame's command limit stops it with
// the endless-loop warning in "Game_ErrorLog.txt" and on the panel, which holds it over the frames
// after; Confirm closes the panel and the event goes on three ticks later, to the next warning.
TEST(ZevudProgram, AnEndlessAutoStartEventIsReportedAndGoesOnAfterConfirm) {
    auto command = [](int32_t code) {
        EventCommand c;
        c.intArgs = {code};
        return c;
    };
    CommonEvent loop;
    loop.name = "Endless";
    loop.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    loop.conditionValue = 0;
    loop.commands = {command(170), command(498), command(-1)};
    GameFolder game;
    const std::vector<CommonEvent> commons = {loop};
    game.WriteGame("Data", &commons);
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const char *warning = "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります";
    auto warnings = [&] {
        const std::string log = ReadFile(game.Root() / "Game_ErrorLog.txt");
        return CountOf(log, TranslatedUtf8(warning, 0) + "\r\r\n") + CountOf(log, TranslatedUtf8(warning, 1) + "\r\r\n");
    };
    auto awaitWarnings = [&](size_t count) {
        AwaitOutcome([&] { return warnings() >= count || program.Exited(); });
        return warnings();
    };
    ASSERT_EQ(awaitWarnings(1), 1u);
    ASSERT_TRUE(AwaitOutcome([&] { return ShowsPanel(screen); })) << "no panel";
    // Nothing to wait for: the panel holds the game (it presents no frame) until Confirm.
    Sleep(500);
    EXPECT_EQ(warnings(), 1u) << "the panel waits for Confirm";
    const std::string log = ReadFile(game.Root() / "Game_ErrorLog.txt");
    const std::string location = TranslatedUtf8("処理地点:【", 0) + TranslatedUtf8("コモンEv %d ", 0) + TranslatedUtf8("行 %d 】", 0);
    const std::string locationEnglish = TranslatedUtf8("処理地点:【", 1) + TranslatedUtf8("コモンEv %d ", 1) + TranslatedUtf8("行 %d 】", 1);
    auto formatted = [](std::string text) {
        text.replace(text.find("%d"), 2, "0");
        text.replace(text.find("%d"), 2, "1");
        return text;
    };
    EXPECT_TRUE(log.find(formatted(location) + "\r\r\n") != std::string::npos ||
                log.find(formatted(locationEnglish) + "\r\r\n") != std::string::npos)
        << log;
    EXPECT_NE(log.find("--------------------\r\r\n"), std::string::npos);

    EXPECT_TRUE(ConfirmPanel(main.window, screen));
    EXPECT_EQ(awaitWarnings(2), 2u) << "Confirm closed the panel and the event ran on";

    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// Pictures whose files are broken images (unit/BrokenImageFiles.h: eleven kinds of broken JPEG, a
// PNG whose chunk claims more than the file holds, the signatures of the other formats in front of
// bytes that are no image), shown one after another outside test play, so that each is loaded by
// name through the graph loader. Each is reported as a file read but not made into an image after
// the Confirm that closed the report before it (the system's movie readers, which block on such
// files, never see them); after the last the game goes on to its end.
TEST(ZevudProgram, BrokenPictureFilesAreReportedInTimeAndTheGameGoesOn) {
    std::vector<brokenimages::BrokenImage> files = brokenimages::BrokenImageFiles();
    // Wine's imaging component, the loaders' last, reads a scan of garbage as a picture (bad codes
    // pass as warnings and the rows are filled): under Wine that file is no broken image.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const brokenimages::BrokenImage &f) { return f.name == "jpeg-garbage-scan.jpg"; }),
                files.end());
    CommonEvent show;
    show.name = "Broken pictures";
    show.trigger = 0x61;  // auto start; always
    for (const brokenimages::BrokenImage &file : files)
        show.commands.push_back(EventCmd({150, 1 << 24, 1, 0, 1, 1, 1, 255, 40, 40, 100, 0, 0, 0x646464, 0, 1}, 0,
                                         {"Picture/" + file.name}));
    show.commands.push_back(EventCmd({122, 3000009, 0x600, 0}, 0, {"done.txt"}));
    show.commands.push_back(EventCmd({180, 6000}));
    show.commands.push_back(EventCmd({-1}));
    GameFolder game;
    const std::vector<CommonEvent> commons = {show};
    game.WriteGame("Data", &commons);
    for (const brokenimages::BrokenImage &file : files)
        WriteFile(game.Root() / "Data" / "Picture" / file.name, std::string(file.bytes.begin(), file.bytes.end()));
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const char *unreadable = "%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。";
    const std::string japanese = TranslatedUtf8(unreadable, 0), english = TranslatedUtf8(unreadable, 1);
    const std::string japaneseTail = japanese.substr(japanese.find("%s") + 2),
                      englishTail = english.substr(english.find("%s") + 2);
    auto reports = [&] {
        const std::string log = ReadFile(game.Root() / "Game_ErrorLog.txt");
        return CountOf(log, japaneseTail) + CountOf(log, englishTail);
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        AwaitOutcome([&] { return reports() > i || program.Exited(); });
        ASSERT_EQ(reports(), i + 1) << "no report: the load holds the frame";
        const std::string log = ReadFile(game.Root() / "Game_ErrorLog.txt");
        EXPECT_EQ(CountOf(log, files[i].name), 1u) << log;
        ASSERT_TRUE(ConfirmPanel(main.window, screen));
    }
    const fs::path done = game.Root() / "Data" / "done.txt";
    EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(done) || program.Exited(); }));
    EXPECT_TRUE(fs::exists(done)) << "the game did not go on after the last report";
    EXPECT_EQ(reports(), files.size());
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// An auto-start common event that waits half a second and ends the game (code 175): the program
// ends in order, with exit code 0 and "Game.ini" written back.
TEST(ZevudProgram, TheGameEndCommandEndsTheProgram) {
    CommonEvent end;
    end.name = "End";
    end.trigger = 0x61;
    end.commands.resize(3);
    end.commands[0].intArgs = {180, 30};
    end.commands[1].intArgs = {175};
    end.commands[2].intArgs = {-1};
    GameFolder game;
    const std::vector<CommonEvent> commons = {end};
    game.WriteGame("Data", &commons);
    WriteFile(game.Root() / "Game.ini", "Start=0\r\nSoftModeFlag=1\r\nFrameSkip=1\r\n");
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_NE(ReadFile(game.Root() / "Game.ini").find("Start=0\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt"));
}

namespace {

// Writes a game whose one common event starts automatically, writes "ready.txt" and then runs
// `commands`.
void WriteGameReadyThen(GameFolder &game, std::vector<EventCommand> commands) {
    CommonEvent event;
    event.name = "WaitsForKeys";
    event.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    event.conditionValue = 0;
    event.commands = {EventCmd({122, 3000009, 0x600, 0}, 0, {"ready.txt"})};
    event.commands.insert(event.commands.end(), commands.begin(), commands.end());
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("Data", &commons);
}

// Waits for the program's main window and for "ready.txt" (keys sent before the event gets there
// would be lost), then brings the window to the front.
bool AwaitReady(GameFolder &game, Program &program, ProgramWindow *main) {
    if (!program.Started() || !program.Await(false, main)) return false;
    const fs::path ready = game.Root() / "Data" / "ready.txt";
    if (!AwaitOutcome([&] { return fs::exists(ready) || program.Exited(); }) || program.Exited()) return false;
    return BringToFront(main->window);
}

// Sends each key with SendInput, held down across three presented frames (HoldKey): every input
// poll in between sees it, however slowly the frames come.
bool PressKeys(const StandInBlock &screen, std::initializer_list<WORD> keys) {
    for (WORD key : keys)
        if (!screen.HoldKey(key, 3)) return false;
    return true;
}

// Plays a game whose one common event starts automatically, writes the file "ready.txt" of the
// game folder (string command, write) and then runs `commands`, which wait for keys. Once the file
// is there and two more frames have run (the next command waits), each key is pressed (PressKeys)
// in the game's window. The program's exit code; -2 when it did not start or never got ready.
int PlayWithKeys(GameFolder &game, std::vector<EventCommand> commands, std::initializer_list<WORD> keys) {
    WriteGameReadyThen(game, std::move(commands));
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ProgramWindow main;
    if (!AwaitReady(game, program, &main)) return -2;
    const StandInBlock screen(program.ProcessId());
    if (!screen || !screen.AwaitFrames(2)) return -2;
    PressKeys(screen, keys);
    return program.AwaitExit();
}

}  // namespace

// An auto-start common event waits in a key input command (keyboard, with the wait) and ends the
// game (code 175) only when the stored key is "A" (code 130); otherwise it starts again and waits
// anew. A key "A" sent with SendInput ends the program with exit code 0; a timeout fails the test.
TEST(ZevudProgram, AKeySentToTheWindowEndsAGameWaitingForIt) {
    constexpr int32_t kSelf0 = 1600000;  // the common event's self variable 0
    GameFolder game;
    EXPECT_EQ(PlayWithKeys(game,
                           {EventCmd({123, kSelf0, 0x180}),             // keyboard, wait for a new press
                            EventCmd({111, 1, kSelf0, 130, 2 | 0x10}),  // one comparison: == 130
                            EventCmd({401, 1}), EventCmd({175}, 1), EventCmd({499}), EventCmd({-1})},
                           {WORD('A')}),
              0)
        << "the key was not stored as 130 in time";
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt"));
}

// An auto-start common event opens a text entry into a string variable (code 122 from the
// keyboard), writes what was typed into a file of the game folder (code 122, write) and ends the
// game. Keys sent with SendInput fill the entry and Enter ends it: the file holds the typed text.
TEST(ZevudProgram, TextTypedIntoAnEntryReachesAFileOfTheGameFolder) {
    constexpr int32_t kString1 = 3000001;
    GameFolder game;
    EXPECT_EQ(PlayWithKeys(game,
                           {EventCmd({122, kString1, 3, 20}),                         // keyboard entry of up to 20
                            EventCmd({122, kString1, 0x600, 0}, 0, {"Typed/typed.txt"}),  // write the target's text
                            EventCmd({175}), EventCmd({-1})},
                           {WORD('Z'), WORD('V'), WORD(VK_RETURN)}),
              0)
        << "the entry did not end in time";
    EXPECT_EQ(ReadFile(game.Root() / "Data" / "Typed" / "typed.txt"), "zv");
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The clipboard's Unicode text as UTF-8, or "" when it holds none.
std::string ClipboardUtf8() {
    if (!OpenClipboard(nullptr)) return std::string();
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t *wide = static_cast<const wchar_t *>(GlobalLock(data))) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            if (bytes > 1) {
                text.resize(size_t(bytes));
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
                text.resize(size_t(bytes - 1));
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// An auto-start common event shows a message with a three-way choice (the choice command right
// after the message) and ends the game (code 175) only in the case of the second choice; any other
// choice starts the event again. Down and Enter sent with SendInput once the message has typed out
// and the list has opened (60 frames) pick the second choice and the program ends with exit code 0.
// "Game.ini" asks for the message text on the clipboard: it is there, without its colour code,
// while the choice is open.
TEST(ZevudProgram, AMessageWithAThreeWayChoicePicksTheSecond) {
    GameFolder game;
    game.UseSoftwareRenderer("MainText_to_ClipBoard=1\r\nClipBoard_Use=1\r\n");
    WriteGameReadyThen(game, {EventCmd({101}, 0, {"Which \\c[2]one?"}),
                              EventCmd({102, 0x13}, 0, {"Red", "Green", "Blue"}),  // three, no cancel
                              EventCmd({401, 3}), EventCmd({175}, 1), EventCmd({499}), EventCmd({-1})});
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ProgramWindow main;
    ASSERT_TRUE(AwaitReady(game, program, &main));
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    std::string copied;
    AwaitOutcome([&] { return !(copied = ClipboardUtf8()).empty() || program.Exited(); }, kOutcomeCapMs, 50);
    EXPECT_EQ(copied, "Which one?");
    ASSERT_TRUE(screen.AwaitFrames(60));  // the text types out and the list opens after its delay
    PressKeys(screen, {WORD(VK_DOWN), WORD(VK_RETURN)});
    EXPECT_EQ(program.AwaitExit(), 0) << "the second choice was not picked";
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// Short taps of Down move the choice cursor, each by one line: the list of four choices is opened
// again after each pick, Down is held for 1, 2, 3 and 6 frames (counted by the frames the program
// presents; one more, so that the last of them has polled its input before the key goes up), then
// Enter picks, and the second choice's branch writes its file. A busy machine leaves every other
// frame undrawn: 7 presented frames are at most 15 input polls, below the repeat's delay of 16.
TEST(ZevudProgram, AShortTapOfDownMovesTheChoiceCursorOneLine) {
    GameFolder game;
    game.UseSoftwareRenderer("FrameSkip=0\r\n");
    std::vector<EventCommand> commands = {EventCmd({101}, 0, {"Pick"}),
                                          EventCmd({102, 0x14}, 0, {"One", "Two", "Three", "Four"})};
    for (int i = 1; i <= 4; ++i) {
        commands.push_back(EventCmd({401, i + 1}));  // the case of choice i
        commands.push_back(EventCmd({122, 3000009, 0x600, 0}, 1, {"picked" + std::to_string(i) + ".txt"}));
    }
    commands.push_back(EventCmd({499}));
    commands.push_back(EventCmd({-1}));
    WriteGameReadyThen(game, commands);
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ProgramWindow main;
    ASSERT_TRUE(AwaitReady(game, program, &main));
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    const fs::path data = game.Root() / "Data";
    // Holds a key across `frames` input polls: it goes down just after a frame and comes up once
    // the frame after the last has been presented.
    auto tap = [&screen](WORD key, LONG frames) {
        ASSERT_TRUE(screen.AwaitFrames(1));
        ASSERT_TRUE(screen.HoldKey(key, frames + 1));
    };
    for (LONG frames : {1, 2, 3, 6}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(screen.AwaitFrames(60));  // the message types out and the list opens
        fs::remove(data / "ready.txt");
        tap(VK_DOWN, frames);
        ASSERT_TRUE(screen.AwaitFrames(10));
        tap(VK_RETURN, 3);
        ASSERT_TRUE(AwaitOutcome([&] { return fs::exists(data / "ready.txt") || program.Exited(); }));
        ASSERT_TRUE(fs::exists(data / "ready.txt")) << "no choice was picked";
        std::string picked;
        for (int i = 1; i <= 4; ++i)
            if (fs::exists(data / ("picked" + std::to_string(i) + ".txt"))) picked += std::to_string(i);
        EXPECT_EQ(picked, "2");
        for (int i = 1; i <= 4; ++i) fs::remove(data / ("picked" + std::to_string(i) + ".txt"));
    }
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

TEST(ZevudProgram, ReservesTheInterpretersStack) {
    // The stack the callee chain of the event interpreter needs.
    const std::string exe = ReadFile(fs::path(ExeFolder()) / "Zevud.exe");
    ASSERT_GT(exe.size(), 0x200u);
    uint32_t header = 0;
    std::memcpy(&header, exe.data() + 0x3C, 4);
    ASSERT_LT(header + 0x60u + 8u, exe.size());
    uint64_t reserve = 0;
    std::memcpy(&reserve, exe.data() + header + 24 + 72, 8);  // PE32+ optional header, SizeOfStackReserve
    EXPECT_EQ(reserve, kInterpreterStackBytes);
}

namespace {

EventCommand Command(std::vector<int32_t> args) {
    EventCommand c;
    c.intArgs = std::move(args);
    return c;
}

// The tone command's packed percentages (short form).
int32_t PackedTone(int r, int g, int b) { return r | g << 8 | b << 16; }

// The colour of the main window's client area at (x, y), as the screen shows it.
COLORREF ClientPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return c;
}

// Polls until the pixel at (x, y) satisfies `wanted` (or the wait's cap); the last colour read.
template <typename Test>
COLORREF AwaitPixel(HWND window, int x, int y, Test wanted) {
    COLORREF c = ClientPixel(window, x, y);
    AwaitOutcome([&] { return wanted(c = ClientPixel(window, x, y)) || !IsWindow(window); }, kOutcomeCapMs, 50);
    return c;
}

// The tint 140 %, 120 %, 180 %: the tone adds (102, 51, 204) to the black screen.
bool IsTint(COLORREF c) {
    return std::abs(GetRValue(c) - 102) <= 2 && std::abs(GetGValue(c) - 51) <= 2 && std::abs(GetBValue(c) - 204) <= 2;
}
bool IsBlack(COLORREF c) { return c == RGB(0, 0, 0); }

// Waits for the program's main window, then until the game writes `marker` into its data folder or
// reports an error (a report waits for its key, so the game goes no further than it). False when
// the main window did not come.
bool RunUntilMarkerOrReport(const GameFolder &game, Program &program, ProgramWindow *main, const char *marker) {
    if (!program.Started() || !program.Await(false, main)) return false;
    const fs::path written = game.Root() / "Data" / marker, log = game.Root() / "Game_ErrorLog.txt";
    AwaitOutcome([&] { return fs::exists(written) || fs::exists(log) || program.Exited(); });
    return true;
}

}  // namespace

// Games without window images, in the ways a game can lack them, change the screen mode (system
// value 138) to full screen and back to a window: the message and choice windows load their
// images again and report nothing, as at the start. A game that names a wait icon it lacks shows
// that the reload runs: it reports the missing file.
TEST(ZevudProgram, AScreenModeChangeReloadsOnlyTheWindowImagesAGameNames) {
    constexpr int32_t kScreenModeValue = 9000000 + 138;
    const struct {
        const char *game;
        std::function<void(Database &)> adjust;
        const char *reported;  // a text of the error log; null for no log
    } cases[] = {
        // The small game's type 10 holds three number fields.
        {"type 10 of number fields", {}, nullptr},
        {"no type 10", [](Database &system) { system.ResizeDatabaseTypes(10); }, nullptr},
        {"a missing wait icon",
         [](Database &system) {
             Database windows;
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(windows, "T", {{"file", true}, {"frames"}}, 3);
             system.types[10] = windows.types[10];
             system.SetDatabaseString(10, 0, 0, "SystemFile/Pause.png");
         },
         "SystemFile/Pause.png ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.game);
        CommonEvent change;
        change.name = "Change";
        change.trigger = 0x61;  // auto start; always
        change.commands = {EventCmd({180, 10}),
                           EventCmd({121, kScreenModeValue, 2, 0, 0}),
                           EventCmd({180, 10}),
                           EventCmd({121, kScreenModeValue, 0, 0, 0}),
                           EventCmd({180, 10}),
                           EventCmd({122, 3000009, 0x600, 0}, 0, {"done.txt"}),
                           EventCmd({180, 100000}),
                           EventCmd({-1})};
        const std::vector<CommonEvent> commons = {change};
        GameFolder game;
        for (const auto &file : BuildSmallGameFiles("Program Test Game", &commons, c.adjust))
            WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
        game.ChooseSoftwareRenderer();
        Program program(game.Root(), L"-f Data");
        ProgramWindow main;
        ASSERT_TRUE(RunUntilMarkerOrReport(game, program, &main, "done.txt")) << "no main window";
        ASSERT_FALSE(program.Exited());
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.AwaitExit(), 0);
        const fs::path log = game.Root() / "Game_ErrorLog.txt";
        const std::string errors = ReadFile(log);
        if (c.reported) {
            EXPECT_NE(errors.find(c.reported), std::string::npos) << "the windows' images were not loaded again";
        } else {
            EXPECT_TRUE(fs::exists(game.Root() / "Data" / "done.txt")) << "the screen mode was not changed in time";
            EXPECT_FALSE(fs::exists(log)) << errors;
        }
        EXPECT_EQ(errors.find("<<ERROR>>"), std::string::npos) << errors;
    }
}

namespace {

// The screen that a "shot.png" of the game folder holds, as 0x00RRGGBB values (empty when it cannot
// be read), and its size.
std::vector<uint32_t> ReadScreenPng(const fs::path &path, int *width, int *height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = int(image.width);
    *height = int(image.height);
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return pixels;
}

}  // namespace

// A message with a three-way choice over window images: a nine-slice skin of blue cells and a
// clear cursor (its pulse changes nothing), white and yellow text. A parallel common event saves
// the screen ("shot.png", the file command) once the windows stand still; the window's client area
// then shows exactly that screen, with the skin and the text on it. Down and Enter pick the second
// choice, which ends the game.
TEST(ZevudProgram, TheMessageAndChoiceWindowsShowAsTheScreenIsSaved) {
    GameFolder game;
    zvtools::CellGridImage skin;
    skin.cellWidth = skin.cellHeight = 16;
    skin.columns = skin.rows = 3;
    skin.cells = {0xFF203070, 0xFF203070, 0xFF203070, 0xFF203070, 0xFF3050C0,
                  0xFF203070, 0xFF203070, 0xFF203070, 0xFF203070};
    zvtools::CellGridImage cursor;
    cursor.cellWidth = 24;
    cursor.cellHeight = 24;
    cursor.rows = 2;
    cursor.cells = {0, 0};
    const std::vector<uint8_t> skinPng = zvtools::BuildCellGridPng(skin), cursorPng = zvtools::BuildCellGridPng(cursor);
    WriteFile(game.Root() / "Data" / "SystemFile" / "Skin.png", std::string(skinPng.begin(), skinPng.end()));
    WriteFile(game.Root() / "Data" / "SystemFile" / "Cursor.png", std::string(cursorPng.begin(), cursorPng.end()));

    CommonEvent ask;
    ask.name = "Ask";
    ask.trigger = 0x61;  // auto start; always
    ask.commands = {EventCmd({101}, 0, {"Which \\c[2]one?"}), EventCmd({102, 0x13}, 0, {"Red", "Green", "Blue"}),
                    EventCmd({401, 3}), EventCmd({175}, 1), EventCmd({499}), EventCmd({-1})};
    CommonEvent shoot;
    shoot.name = "Shoot";
    shoot.trigger = 0x03;  // parallel
    shoot.commands = {EventCmd({180, 120}), EventCmd({1000, 4}, 0, {"shot.png"}),
                      EventCmd({122, 3000009, 0x600, 0}, 0, {"shot.txt"}), EventCmd({180, 100000}), EventCmd({-1})};
    const std::vector<CommonEvent> commons = {ask, shoot};
    for (const auto &file : BuildSmallGameFiles("Program Test Game", &commons, [](Database &system) {
             // Type 10 as games have it (file, frames): the choice skin and its two-frame cursor.
             Database windows;
             for (int t = 0; t <= 10; ++t) zvtools::AddDatabaseType(windows, "T" + std::to_string(t), {{"file", true}, {"frames"}}, 3);
             system.types[10] = windows.types[10];
             system.SetDatabaseString(10, 1, 0, "SystemFile/Skin.png");
             system.SetDatabaseString(10, 2, 0, "SystemFile/Cursor.png");
             system.SetDatabaseInt(10, 2, 1, 2);
             // Colour 0 white, colour 2 yellow.
             for (int field = 0; field < 3; ++field) system.SetDatabaseInt(12, 0, field, 255);
             system.SetDatabaseInt(12, 2, 0, 255);
             system.SetDatabaseInt(12, 2, 1, 220);
         }))
        WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));

    Program program(game.Root(), L"-f Data", StandInLibrary());
    ProgramWindow main;
    ASSERT_TRUE(program.Started() && program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / "shot.txt") || program.Exited(); });
    ASSERT_TRUE(fs::exists(game.Root() / "Data" / "shot.txt")) << "the screen was not saved";
    int width = 0, height = 0;
    const std::vector<uint32_t> saved = ReadScreenPng(game.Root() / "Data" / "shot.png", &width, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    const std::vector<uint32_t> shown = ReadClientPixels(main.window, width, height);
    int mismatches = 0, skinPixels = 0, whitePixels = 0, yellowPixels = 0;
    std::string first;
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] != shown[i] && mismatches++ == 0) {
            std::ostringstream at;
            at << "(" << i % size_t(width) << ", " << i / size_t(width) << "): saved " << std::hex << saved[i]
               << ", shown " << shown[i];
            first = at.str();
        }
        const int r = int(saved[i] >> 16), g = int(saved[i] >> 8 & 0xFF), b = int(saved[i] & 0xFF);
        skinPixels += saved[i] == 0x3050C0;
        whitePixels += r >= 0xE0 && g >= 0xE0 && b >= 0xE0;
        yellowPixels += r >= 0xE0 && g >= 0xB0 && g < 0xF0 && b < 0x40;
    }
    EXPECT_EQ(mismatches, 0) << first;
    EXPECT_GT(skinPixels, 1000);
    EXPECT_GT(whitePixels, 50);
    EXPECT_GT(yellowPixels, 10);

    BringToFront(main.window);
    PressKeys(screen, {WORD(VK_DOWN), WORD(VK_RETURN)});
    EXPECT_EQ(program.AwaitExit(), 0) << "the second choice was not picked";
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The player's graphic of "Game.dat" (string 7), a sheet of yellow cells, in a game whose shadow
// images (system database type 9) hold numbers and whose shadows are on: the saved screen shows
// the player's 32 x 32 cell at its tile (10, 4), and nothing is reported (no shadow file is asked
// for).
TEST(ZevudProgram, ThePlayerGraphicShowsWithoutAShadowFile) {
    CommonEvent shoot;
    shoot.name = "Shoot";
    shoot.trigger = 0x03;  // parallel
    shoot.commands = {EventCmd({180, 60}), EventCmd({1000, 4}, 0, {"shot.png"}),
                      EventCmd({122, 3000009, 0x600, 0}, 0, {"shot.txt"}), EventCmd({180, 100000}), EventCmd({-1})};
    const std::vector<CommonEvent> commons = {shoot};
    GameFolder game;
    // The small game's type 9 holds three number fields.
    for (const auto &file : BuildSmallGameFiles("Program Test Game", &commons, {}, [](GameSettings &s) {
             s.strings[7] = "CharaChip/hero.png";
             s.bytes[5] = 1;  // shadows on
         }))
        WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    zvtools::CellGridImage hero;
    hero.columns = 6;
    hero.rows = 4;
    hero.cells.assign(24, 0xFFF0C814);
    const std::vector<uint8_t> png = zvtools::BuildCellGridPng(hero);
    WriteFile(game.Root() / "Data" / "CharaChip" / "hero.png", std::string(png.begin(), png.end()));
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ProgramWindow main;
    ASSERT_TRUE(RunUntilMarkerOrReport(game, program, &main, "shot.txt")) << "no main window";
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
    ASSERT_TRUE(fs::exists(game.Root() / "Data" / "shot.txt")) << "the screen was not saved";
    int width = 0, height = 0;
    const std::vector<uint32_t> saved = ReadScreenPng(game.Root() / "Data" / "shot.png", &width, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // The figure is drawn a shade darker than its sheet (238, 198, 19).
    auto isHero = [](uint32_t c) {
        return std::abs(int(c >> 16) - 0xF0) <= 4 && std::abs(int(c >> 8 & 0xFF) - 0xC8) <= 4 && std::abs(int(c & 0xFF) - 0x14) <= 4;
    };
    int heroPixels = 0, inCell = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!isHero(saved[size_t(y) * size_t(width) + size_t(x)])) continue;
            ++heroPixels;
            inCell += x >= 320 && x < 352 && y >= 128 && y < 160;
        }
    EXPECT_EQ(heroPixels, 32 * 32);
    EXPECT_EQ(inCell, 32 * 32);
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// A game that tints the screen (151), holds it (177), clears the tint, writes "held.txt" and
// releases the screen (178) 180 frames later: the window shows the tint, keeps it in the frames
// after the marker while the screen is held although the tone is neutral again (a held screen that
// did not hold would show black there), and is black once released. The game then tints the screen
// again and loops without end: the error panel shows over the tinted frame.
TEST(ZevudProgram, TheToneShowsAndAHeldScreenKeepsItUntilReleased) {
    CommonEvent show;
    show.name = "Show";
    show.trigger = 0x61;  // auto start; always
    show.commands = {Command({151, PackedTone(140, 120, 180), 0}), Command({180, 120}), Command({177}),
                     Command({151, PackedTone(100, 100, 100), 0}), EventCmd({122, 3000009, 0x600, 0}, 0, {"held.txt"}),
                     Command({180, 180}), Command({178}), Command({180, 60}), Command({151, PackedTone(140, 120, 180), 0}),
                     Command({180, 60}), Command({170}), Command({498}), Command({-1})};
    GameFolder game;
    const std::vector<CommonEvent> commons = {show};
    game.WriteGame("Data", &commons);
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);

    const COLORREF tinted = AwaitPixel(main.window, 320, 240, IsTint);
    ASSERT_TRUE(IsTint(tinted)) << std::hex << tinted;
    ASSERT_TRUE(AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / "held.txt") || program.Exited(); }));
    // Frames drawn after the tone went neutral, well before the release.
    ASSERT_TRUE(screen.AwaitFrames(3));
    const COLORREF held = ClientPixel(main.window, 320, 240);
    EXPECT_TRUE(IsTint(held)) << std::hex << held;
    const COLORREF released = AwaitPixel(main.window, 320, 240, IsBlack);
    EXPECT_TRUE(IsBlack(released)) << std::hex << released;
    EXPECT_TRUE(IsBlack(ClientPixel(main.window, 10, 10)));

    // The panel: (0, 50, 0) at alpha 240 over the tint, from y 192 to 288 across the screen (its
    // text begins at x 10).
    auto isPanel = [](COLORREF c) {
        return GetRValue(c) <= 8 && std::abs(GetGValue(c) - 50) <= 3 && std::abs(GetBValue(c) - 12) <= 3;
    };
    const COLORREF panel = AwaitPixel(main.window, 5, 240, isPanel);
    EXPECT_TRUE(isPanel(panel)) << std::hex << panel;
    EXPECT_TRUE(isPanel(ClientPixel(main.window, 5, 200)));
    EXPECT_TRUE(isPanel(ClientPixel(main.window, 5, 280)));
    EXPECT_TRUE(IsTint(ClientPixel(main.window, 320, 150)));
    EXPECT_TRUE(IsTint(ClientPixel(main.window, 320, 300)));

    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// In test play, holding F8 lays the debug data over the screen: a black box at alpha 180 over the
// tint, with the counts in white at its top; letting go shows the tint again.
TEST(ZevudProgram, HoldingF8InTestPlayShowsTheDebugData) {
    CommonEvent show;
    show.name = "Tint";
    show.trigger = 0x61;  // auto start; always
    show.commands = {Command({151, PackedTone(140, 120, 180), 0}), Command({170}), Command({180, 30}), Command({498}),
                     Command({-1})};
    GameFolder game;
    const std::vector<CommonEvent> commons = {show};
    game.WriteGame("Data", &commons);
    Program program(game.Root(), L"Test_Of_Main -f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    ASSERT_TRUE(IsTint(AwaitPixel(main.window, 600, 450, IsTint)));
    BringToFront(main.window);
    // 75/255 of the tint (102, 51, 204) under the box; light text pixels above it.
    auto isDarkened = [](COLORREF c) {
        return std::abs(GetRValue(c) - 30) <= 3 && std::abs(GetGValue(c) - 15) <= 3 && std::abs(GetBValue(c) - 60) <= 3;
    };
    SendKey(VK_F8, false);
    const COLORREF dark = AwaitPixel(main.window, 600, 450, isDarkened);
    int white = 0;
    HDC dc = GetDC(main.window);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 320; ++x)
            if (const COLORREF c = GetPixel(dc, x, y); GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160)
                ++white;
    ReleaseDC(main.window, dc);
    SendKey(VK_F8, true);
    EXPECT_TRUE(isDarkened(dark)) << std::hex << dark;
    EXPECT_GT(white, 20) << "the counts' text at the top";
    EXPECT_TRUE(IsTint(AwaitPixel(main.window, 600, 450, IsTint)));

    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// An auto-start common event shows a debug text's "MessageBox:" (its control codes expanded) and
// then ends the game: the box (caption "Message") holds the program until Enter, sent with
// SendInput, closes it.
TEST(ZevudProgram, AMessageBoxOfADebugTextWaitsForItsKey) {
    CommonEvent show;
    show.name = "Show";
    show.trigger = 0x61;  // auto start; always
    show.commands = {Command({121, 1600003, 42, 0, 0}), Command({106}), Command({175}), Command({-1})};
    show.commands[1].stringArgs = {"MessageBox:Value \\cself[3]"};
    GameFolder game;
    const std::vector<CommonEvent> commons = {show};
    game.WriteGame("Data", &commons);
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box)) << "no message box";
    EXPECT_EQ(box.caption, L"Message");
    EXPECT_EQ(Flat(box.text), L"Value 42");
    // Nothing to wait for: a box that did not hold the program would let it end meanwhile.
    Sleep(1000);
    ASSERT_FALSE(program.Exited()) << "the box holds the program";
    EXPECT_TRUE(PressKeyUntilGone(box.window, VK_RETURN));
    EXPECT_EQ(program.AwaitExit(), 0);
}

// A parallel common event (trigger 3, no condition) runs beside the main interpreter from the
// first frames: after half a second it ends the game.
TEST(ZevudProgram, AParallelCommonEventRuns) {
    CommonEvent parallel;
    parallel.name = "Parallel";
    parallel.trigger = 0x03;
    parallel.commands = {Command({180, 30}), Command({175}), Command({-1})};
    GameFolder game;
    const std::vector<CommonEvent> commons = {parallel};
    game.WriteGame("Data", &commons);
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt"));
}

namespace {

// The tone command's tint of a percentage triple, as it shows on the black screen.
bool IsColour(COLORREF c, int r, int g, int b) {
    return std::abs(GetRValue(c) - r) <= 2 && std::abs(GetGValue(c) - g) <= 2 && std::abs(GetBValue(c) - b) <= 2;
}

EventCommand Indented(std::vector<int32_t> args, int indent) {
    EventCommand c = Command(std::move(args));
    c.indent = static_cast<uint8_t>(indent);
    return c;
}

// An event at tile (x, y) with one page: its start kind, its commands and a graphic or none.
MapEvent PageEvent(int32_t id, int x, int y, int kind, std::vector<EventCommand> commands, const std::string &graphic = "") {
    MapEvent e;
    e.id = id;
    e.name = "Ev" + std::to_string(id);
    e.x = x;
    e.y = y;
    EventPage &page = e.pages[0];
    page.graphicFile = graphic;
    page.conditions.startType = static_cast<uint8_t>(kind);
    page.moveRoute.flags = 0;
    commands.push_back(Command({-1}));
    page.commands = std::move(commands);
    return e;
}

size_t CountColour(const std::vector<uint32_t> &pixels, uint32_t rgb) {
    return size_t(std::count(pixels.begin(), pixels.end(), rgb));
}

void SendMessageAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kOutcomeCapMs, &result);
}

}  // namespace

// The player walks a map written by the game writer with whole-tile steps, from tile (10, 4) of a
// 20 x 15 map with a wall along row 2 and column 14; keys go to the window with SendInput, held
// until what they are for shows in the frames the program presents (the stand-in library counts
// and copies them), or across a few frames. Each stage shows its tone: holding the right arrow
// walks onto a touch event at (13, 4) (red); a parallel event sees the first follower two tiles
// behind after three steps (green); holding up and left slides along the wall to a touch event at
// (9, 3) (blue), stopped by a figure at (8, 3), and once that event's wait is over ("stage3.txt")
// the left arrow turns the player to the figure, and the space key starts it (yellow). The stage
// is kept in map event 1's self variable 0.
TEST(ZevudProgram, TheArrowKeysWalkThePlayerAndTheActionKeyStartsAnEvent) {
    constexpr int32_t kStage = 1000010;      // self variable 0 of map event 1: the stage reached
    constexpr int32_t kFollowerX = 9180010;  // the first follower's tile X
    auto tone = [](int r, int g, int b, int indent = 0) { return Indented({151, PackedTone(r, g, b), 0}, indent); };
    auto nextStage = [](int indent = 0) { return Indented({121, kStage, kStage, 1, 0}, indent); };
    MapData map;
    map.ResizeMapLayers();
    for (int x = 0; x < 20; ++x) map.Tile(0, x, 2) = 1;
    for (int y = 0; y < 15; ++y) map.Tile(0, 14, y) = 1;
    map.events.push_back(PageEvent(1, 13, 4, 3, {tone(180, 100, 100), Command({180, 60}), nextStage()}));
    map.events.push_back(PageEvent(2, 0, 14, 2,
                                   {Command({111, 1, kStage, 1, 2 | 0x10}), Command({401, 1}),
                                    Indented({111, 1, kFollowerX, 11, 2 | 0x10}, 1), Indented({401, 1}, 1),
                                    tone(100, 180, 100, 2), nextStage(2), Indented({499}, 1), Command({499})}));
    map.events.push_back(PageEvent(3, 9, 3, 3,
                                   {tone(100, 100, 180), Command({180, 60}), nextStage(),
                                    EventCmd({122, 3000009, 0x600, 0}, 0, {"stage3.txt"})}));
    map.events.push_back(PageEvent(4, 8, 3, 0, {tone(180, 180, 100)}, "Guard.png"));

    GameFolder game;
    game.WriteGame();
    game.UseSoftwareRenderer();  // the pixels awaited are the software renderer's colours
    GameSettings settings;
    settings.utf8 = 1;
    settings.bytes[3] = 0;   // no MIDI
    settings.bytes[5] = 0;   // no shadows
    settings.bytes[8] = 1;   // whole-tile steps
    settings.bytes[18] = 1;
    settings.bytes[19] = 1;  // runs while inactive
    WriteFile(game.Root() / "Data/BasicData/Game.dat", [&] {
        const std::vector<uint8_t> b = zvtools::BuildGameDat(settings);
        return std::string(b.begin(), b.end());
    }());
    Tileset tiles;
    tiles.tileFlags.assign(64, 0);
    tiles.tileFlags[32 + 1] = 0x0F;  // basic tile 1 is a wall
    const std::vector<uint8_t> tileset = zvtools::BuildTilesetDat({tiles});
    WriteFile(game.Root() / "Data/BasicData/TileSetData.dat", std::string(tileset.begin(), tileset.end()));
    const std::vector<uint8_t> mapFile = zvtools::BuildMapFile(map);
    WriteFile(game.Root() / "Data/MapData/Map003.mps", std::string(mapFile.begin(), mapFile.end()));
    // The figure's sheet: 3 x 4 cells of 32 x 32, all transparent (a missing image is reported on
    // the error panel, which would hold the game).
    std::vector<uint8_t> rows;
    for (int y = 0; y < 128; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), 96 * 4, 0);
    }
    const std::vector<uint8_t> sheet = zvtools::BuildPngFile(
        {zvtools::PngHeaderChunk(96, 128, 8, 6), {"IDAT", zvtools::DeflateBytes(rows)}, {"IEND", {}}});
    WriteFile(game.Root() / "Data/Guard.png", std::string(sheet.begin(), sheet.end()));

    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    BringToFront(main.window);
    ASSERT_TRUE(screen.AwaitFrames(1)) << "no frame presented";
    auto shows = [&screen](int r, int g, int b) {
        return [&screen, r, g, b] {
            const uint32_t c = screen.Pixel(320, 240);
            return IsColour(RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF), r, g, b);
        };
    };
    auto shown = [&screen] {
        const uint32_t c = screen.Pixel(320, 240);
        return "colour " + std::to_string(c >> 16 & 0xFF) + " " + std::to_string(c >> 8 & 0xFF) + " " + std::to_string(c & 0xFF);
    };
    // The right arrow is held from the start, which may still take the first frames' polls.
    EXPECT_TRUE(screen.HoldKeysUntil({VK_RIGHT}, shows(204, 0, 0))) << "the player did not reach the touch event: " << shown();
    EXPECT_TRUE(AwaitOutcome(shows(0, 204, 0))) << "the first follower does not trail one tile behind: " << shown();
    EXPECT_TRUE(screen.HoldKeysUntil({VK_UP, VK_LEFT}, shows(0, 0, 204))) << "the player did not slide along the wall: " << shown();
    ASSERT_TRUE(AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / "stage3.txt") || program.Exited(); }));
    EXPECT_TRUE(screen.HoldKey(VK_LEFT, 3));
    EXPECT_TRUE(screen.HoldKeysUntil({VK_SPACE}, shows(204, 204, 0))) << "the action key did not start the figure's event: " << shown();
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
}

// The string command's text entry with the stand-in IME loaded into the program: "Z" and "V" sent
// with SendInput, then the IME opens and composes "にほんご" with three candidates. The screen shows
// the field with the composition and the box of candidates (its yellow frame) exactly as the program
// presented its frame; the IME's result "日本語" and Enter store "zv日本語".
TEST(ZevudProgram, TheImesCompositionAndCandidatesShowInATextEntry) {
    constexpr int32_t kString1 = 3000001;
    constexpr uint32_t kCandidateFrame = 0xFFFF00;  // the frame's default colour
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({122, kString1, 3, 20}),                             // keyboard entry of up to 20
                              EventCmd({122, kString1, 0x600, 0}, 0, {"Typed/typed.txt"}),  // write the target's text
                              EventCmd({175}), EventCmd({-1})});
    game.UseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in IME did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(AwaitReady(game, program, &main));
    StandInBlock ime(program.ProcessId());
    ASSERT_TRUE(ime);
    ASSERT_TRUE(ime.AwaitFrames(2)) << "no frame presented through SetDIBitsToDevice";

    for (WORD key : {WORD('Z'), WORD('V')}) {
        SendKey(key, false);
        SendKey(key, true);
    }
    ASSERT_TRUE(ime.AwaitFrames(3));
    int width = 0, height = 0;
    EXPECT_EQ(CountColour(ime.Frame(&width, &height), kCandidateFrame), 0u);

    ime->open = 1;
    SendMessageAndWait(main.window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    SendMessageAndWait(main.window, WM_IME_STARTCOMPOSITION, 0, 0);
    SendMessageAndWait(main.window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPCLAUSE | GCS_COMPATTR | GCS_CURSORPOS);
    SendMessageAndWait(main.window, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    ASSERT_TRUE(ime.AwaitFrames(3));
    const std::vector<uint32_t> frame = ime.Frame(&width, &height);
    ASSERT_GT(width, 0);
    // Three candidates and the count: a box taller than four lines of the entry's font.
    EXPECT_GT(CountColour(frame, kCandidateFrame), 200u);
    const std::vector<uint32_t> shown = ReadClientPixels(main.window, width, height);
    size_t differing = 0;
    for (size_t i = 0; i < frame.size(); ++i) differing += frame[i] != shown[i];
    EXPECT_EQ(differing, 0u) << "of " << frame.size() << " pixels";

    ime->resultGiven = 1;
    SendMessageAndWait(main.window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    SendMessageAndWait(main.window, WM_IME_ENDCOMPOSITION, 0, 0);
    SendMessageAndWait(main.window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0);
    ASSERT_TRUE(ime.AwaitFrames(2));
    ime.HoldKey(VK_RETURN, 3);
    EXPECT_EQ(program.AwaitExit(), 0) << "the entry did not end";
    EXPECT_EQ(ReadFile(game.Root() / "Data" / "Typed" / "typed.txt"), "zv日本語");
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// A game that uses MIDI (basic byte setting 3 = 1) with no MIDI player library beside the program:
// the start shows the "初期化失敗" box, which a key sent with SendInput answers, and the game then
// runs without MIDI to its end.
TEST(ZevudProgram, WithoutTheMidiLibraryTheStartSaysSoAndTheGameRuns) {
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({175}), EventCmd({-1})});
    GameSettings settings;  // the small game's, with MIDI
    settings.utf8 = 1;
    settings.strings[0] = "Program Test Game";
    settings.bytes[18] = 1;
    settings.bytes[19] = 1;
    settings.bytes[3] = 1;
    const std::vector<uint8_t> dat = zvtools::BuildGameDat(settings);
    WriteFile(game.Root() / "Data/BasicData/Game.dat", std::string(dat.begin(), dat.end()));
    game.ChooseSoftwareRenderer();
    ASSERT_FALSE(fs::exists(game.Root() / "GuruGuruSMF4.dll"));
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow box;
    ASSERT_TRUE(program.Await(true, &box));
    // The texts in the catalogue's language of that moment of the start: the game's own (Japanese)
    // or the system's.
    const char kCaption[] = "初期化失敗";
    const char kText[] = "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。";
    const int language = box.caption == Translated(kCaption, 0) ? 0 : SystemLanguage();
    EXPECT_EQ(box.caption, Translated(kCaption, language));
    EXPECT_EQ(Flat(box.text), Flat(Translated(kText, language)));
    EXPECT_TRUE(PressKeyUntilGone(box.window, VK_RETURN)) << "the box was not answered by the key";
    EXPECT_EQ(program.AwaitExit(), 0) << "the game did not run to its end";
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "ready.txt"));
}

namespace {

// The meadow game (tests/games/meadow.json: the demo's map as it was before the demo had a title,
// its map and player from the start) as the repository describes it, with what its screen is
// compared with.
struct DemoGame {
    DescribedGame described;
    std::vector<GameFile> files;
    std::string error;

    DemoGame() {
        const std::string json = ReadFile(fs::path(ZV_TEST_GAMES_DIR) / "meadow.json");
        if (json.empty()) error = "no meadow description";
        else if (BuildGameFromJson(json, files, error)) ReadGameDescription(json, described, error);
    }
    const zvtools::CellGridImage *Image(const std::string &file) const {
        for (const DescribedImage &i : described.images)
            if (i.file == file) return &i.image;
        return nullptr;
    }
};

// The fog's look over a colour: white at opacity 64 (the title event's system values 61 and 65).
uint32_t UnderMist(uint32_t rgb) {
    auto channel = [](uint32_t c) { return c + ((255 - c) * 64 + 127) / 255; };
    return channel(rgb >> 16 & 0xFF) << 16 | channel(rgb >> 8 & 0xFF) << 8 | channel(rgb & 0xFF);
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 3) return false;
    return true;
}

// The colours the pixel (px, py) of map cell (x, y) may show under the mist, from the map's tiles
// and the tile images: the top layer with an opaque pixel there; an autotile shows one of its two
// animation frames (the candidates are per frame), a cell with no opaque tile the panorama.
std::vector<uint32_t> ExpectedColours(const DemoGame &demo, int x, int y, int px, int py) {
    const MapData &map = demo.described.maps[0];
    const zvtools::CellGridImage &chips = *demo.Image("MapChip/field.png");
    const zvtools::CellGridImage &water = *demo.Image("AutoTile/water.png");
    const int quarter = (px >= 16) + 2 * (py >= 16);
    for (int layer = 2; layer >= 0; --layer) {
        const int32_t v = map.Tile(layer, x, y);
        if (v < 100000) {
            const uint32_t c = zvtools::CellGridPixel(chips, v % 8 * 32 + px, v / 8 * 32 + py);
            if (c >> 24) return {UnderMist(c & 0xFFFFFF)};
            continue;
        }
        // Autotile image 0: quarter q of pattern digit d, frame f lies at (32 f, 32 d) + the quarter.
        const int digits[4] = {v % 100000 / 1000, v / 100 % 10, v / 10 % 10, v % 10};
        std::vector<uint32_t> frames;
        for (int frame = 0; frame < 2; ++frame)
            frames.push_back(UnderMist(
                zvtools::CellGridPixel(water, frame * 32 + px, digits[quarter] * 32 + py) & 0xFFFFFF));
        return frames;
    }
    const zvtools::CellGridImage &sky = *demo.Image("Picture/sky.png");
    return {UnderMist(sky.cells[0] & 0xFFFFFF), UnderMist(sky.cells[1] & 0xFFFFFF)};
}

struct ProbeResult {
    int checked = 0;
    std::string firstMismatch;
    bool framesSeen[2] = {};
};

// Probes the centre of each quarter of every cell of the 20 x 15 screen outside rows 6 and 7 (where
// the player walks): each shows a colour its tiles give, and the quarters of an autotile one frame.
void ProbeTiles(const DemoGame &demo, const std::vector<uint32_t> &frame, int width, ProbeResult &result) {
    for (int y = 0; y < 15; ++y) {
        if (y == 6 || y == 7) continue;
        for (int x = 0; x < 20; ++x) {
            int cellFrame = -1;
            for (int q = 0; q < 4; ++q) {
                const int px = (q & 1) * 16 + 8, py = (q >> 1) * 16 + 8;
                const uint32_t shown = frame[size_t(y * 32 + py) * size_t(width) + size_t(x * 32 + px)];
                const std::vector<uint32_t> wanted = ExpectedColours(demo, x, y, px, py);
                ++result.checked;
                int match = -1;
                for (size_t i = 0; i < wanted.size() && match < 0; ++i)
                    if (Near(shown, wanted[i])) match = int(i);
                const bool autotile = demo.described.maps[0].Tile(0, x, y) >= 100000;
                if (autotile && match >= 0) {
                    if (cellFrame >= 0 && match != cellFrame) match = -1;
                    else cellFrame = match, result.framesSeen[match] = true;
                }
                if (match < 0 && result.firstMismatch.empty()) {
                    std::ostringstream s;
                    s << "cell (" << x << ", " << y << ") quarter " << q << " shows " << std::hex << shown << ", wanted "
                      << wanted[0];
                    result.firstMismatch = s.str();
                }
            }
        }
    }
}

// The mean X of the player's figure (its sheet's colour under the mist) in a frame; -1 when unseen.
int PlayerX(const DemoGame &demo, const std::vector<uint32_t> &frame, int width) {
    const uint32_t hero = UnderMist(demo.Image("CharaChip/hero.png")->cells[0] & 0xFFFFFF);
    int64_t sum = 0, count = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        if (Near(frame[i], hero)) sum += int64_t(i % size_t(width)), ++count;
    return count > 100 ? int(sum / count) : -1;
}

// Writes the small game with `commons` as its common events, ten normal variables and the
// player's start at tile (x, y).
void WriteGameStartingAt(GameFolder &game, const std::vector<CommonEvent> &commons, int x, int y) {
    const auto files = BuildSmallGameFiles("Program Test Game", &commons, [=](Database &system) {
        // Types 13 to 15; type 14's rows are the normal variables.
        for (int t = 13; t < 16; ++t) zvtools::AddDatabaseType(system, "T" + std::to_string(t), {{"a"}}, t == 14 ? 10 : 1);
        system.SetDatabaseInt(7, 0, 1, x);
        system.SetDatabaseInt(7, 0, 2, y);
    });
    for (const auto &file : files) WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
}

CommonEvent AutoStartEvent(const std::string &name, int32_t whenVariable0, std::vector<EventCommand> commands) {
    CommonEvent event;
    event.name = name;
    event.trigger = 0x21;  // auto start while normal variable 0 equals the value
    event.conditionValue = whenVariable0;
    commands.push_back(EventCmd({-1}));
    event.commands = std::move(commands);
    return event;
}

// The process of `exe` other than `except`, opened to be waited for; null when there is none.
HANDLE OpenOtherProcessOf(const fs::path &exe, DWORD except) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == except || _wcsicmp(entry.szExeFile, L"Zevud.exe") != 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        std::error_code ec;
        if (QueryFullProcessImageNameW(process, 0, path, &size) && fs::equivalent(fs::path(path), exe, ec))
            found = process;
        else
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace

// The meadow game, authored by the game writer from tests/games/meadow.json, plays 600 frames. Every frame the
// program presents is shared by the stand-in IME; at chosen frames the centres of the tile quarters
// show the colours the map's cells and the tile images give (a field of basic tiles, a chip above on
// layer 1, a pond of autotiles in both animation frames, clear cells showing the panorama), all under
// the fog. The left arrow, sent with SendInput, walks the player's figure to the left.
TEST(ZevudProgram, TheDemoGameShowsItsMapAndThePlayerWalks) {
    const DemoGame demo;
    ASSERT_EQ(demo.error, "");
    ASSERT_EQ(demo.described.maps.size(), 1u);
    for (const char *image : {"MapChip/field.png", "AutoTile/water.png", "Picture/sky.png", "CharaChip/hero.png"})
        ASSERT_NE(demo.Image(image), nullptr) << image;
    GameFolder game;
    for (const GameFile &file : demo.files)
        WriteFile(game.Root() / "Data" / file.name, std::string(file.bytes.begin(), file.bytes.end()));

    game.UseSoftwareRenderer();
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in IME did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen.AwaitFrames(1)) << "no frame presented";
    BringToFront(main.window);
    const LONG first = screen->frames;
    int width = 0, height = 0;
    ProbeResult probes;
    auto probeAt = [&](LONG frameNumber) {
        const LONG wait = first + frameNumber - screen->frames;
        if (wait > 0) {
            ASSERT_TRUE(screen.AwaitFrames(wait)) << "frame " << frameNumber;
        }
        const std::vector<uint32_t> frame = screen.Frame(&width, &height);
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 480);
        ProbeTiles(demo, frame, width, probes);
    };
    // The first frames: the fog and the panorama are in place once the title event has run.
    for (LONG at : {60, 80, 100}) probeAt(at);

    // The player starts at tile (10, 7); the left arrow is held until the figure has walked a tile.
    std::vector<uint32_t> frame = screen.Frame(&width, &height);
    const int startX = PlayerX(demo, frame, width);
    EXPECT_NEAR(startX, 10 * 32 + 16, 4) << "the player's figure is not at its start tile";
    int walkedX = startX;
    screen.HoldKeysUntil({VK_LEFT}, [&] {
        frame = screen.Frame(&width, &height);
        return (walkedX = PlayerX(demo, frame, width)) <= startX - 32;
    });
    EXPECT_LE(walkedX, startX - 32) << "the player did not walk left";
    EXPECT_GE(walkedX, 0) << "the player's figure is gone";
    ASSERT_LT(screen->frames - first, 500) << "the walk took too long";

    for (LONG at : {520, 560, 600}) probeAt(at);
    // A busy machine leaves frames undrawn, and the probes above may all fall on one of the
    // autotiles' two animation frames: frames are probed on until both have shown.
    for (LONG at = 607; !(probes.framesSeen[0] && probes.framesSeen[1]) && at <= 1200; at += 7) probeAt(at);
    EXPECT_EQ(probes.firstMismatch, "") << "of " << probes.checked << " probes";
    EXPECT_TRUE(probes.framesSeen[0] && probes.framesSeen[1]) << "the autotiles did not animate";
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
}

// The meadow game with no "Game.ini" in test play: the program starts on Direct3D 11, its first
// choice ("Log.txt" says so), presents 300 frames through its swap chain (counted by the stand-in
// library) and none through the software renderer's GDI present, and ends with code 0 and no error
// log. (What the map looks like is TheDemoGameShowsItsMapAndThePlayerWalks's, on the software
// renderer.)
TEST(ZevudProgram, TheDemoGameRunsOnDirect3D11ByDefault) {
    const DemoGame demo;
    ASSERT_EQ(demo.error, "");
    GameFolder game;
    for (const GameFile &file : demo.files)
        WriteFile(game.Root() / "Data" / file.name, std::string(file.bytes.begin(), file.bytes.end()));

    Program program(game.Root(), L"Test_Of_Main -f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen.AwaitFrames(300, 60000)) << screen->swapChainPresents << " frames presented";
    EXPECT_EQ(screen->swapChainPresents, screen->frames) << "frames presented by the software renderer";
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path errors = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(errors)) << ReadFile(errors);
    const std::string log = ReadFile(game.Root() / "Log.txt");
    EXPECT_NE(log.find("描画には Direct3D 11 を使用します"), std::string::npos) << log;
}

// The meadow game on Direct3D 11, its default renderer: the window's client area, read back at chosen
// frames, shows at the centres of the tile quarters the colours the map's cells and tile images
// give under the fog, as the software renderer's frames do. The panorama, drawn first in parts, must
// not leave its narrowed clip in the projection of the frame: the map then stretched along x a little
// more on every frame as the panorama scrolled.
TEST(ZevudProgram, TheDemoGameShowsItsMapOnDirect3D11) {
    const DemoGame demo;
    ASSERT_EQ(demo.error, "");
    GameFolder game;
    for (const GameFile &file : demo.files)
        WriteFile(game.Root() / "Data" / file.name, std::string(file.bytes.begin(), file.bytes.end()));

    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started()) << "the stand-in library did not load into the program";
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen.AwaitFrames(1, 60000)) << "no frame presented";
    const LONG first = screen->frames;
    ProbeResult probes;
    for (LONG at : {60, 100, 140, 300}) {
        const LONG wait = first + at - screen->frames;
        if (wait > 0) {
            ASSERT_TRUE(screen.AwaitFrames(wait, 60000)) << "frame " << at;
        }
        RECT client = {};
        GetClientRect(main.window, &client);
        ASSERT_EQ(client.right, 640);
        ASSERT_EQ(client.bottom, 480);
        ProbeTiles(demo, ReadClientPixels(main.window, 640, 480), 640, probes);
    }
    EXPECT_EQ(probes.firstMismatch, "") << "of " << probes.checked << " probes";
    EXPECT_EQ(screen->swapChainPresents, screen->frames) << "frames presented by the software renderer";
    ASSERT_FALSE(program.Exited());
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
}

// A game sets two variables and tints the screen, saves slot 3 by command (220) into the game
// folder ("Data/Save/SaveData03.sav" with "-f Data") and ends. The program is started again on the
// same game with another start tile and common events that load slot 3 (220, live load): the
// loaded variables start the checking event, which finds the second variable and the saved player
// tile (10, 4) and writes "loaded.txt"; the window shows the saved tint.
TEST(ZevudProgram, ASavedSlotIsLoadedByTheNextRun) {
    constexpr int32_t kVariable0 = 2000000, kVariable1 = 2000001;
    constexpr int32_t kPlayerX = 9180000, kPlayerY = 9180001;
    GameFolder game;
    WriteGameStartingAt(game,
                        {AutoStartEvent("Save", 0,
                                        {EventCmd({121, kVariable0, 7, 0, 0}), EventCmd({121, kVariable1, 1234, 0, 0}),
                                         EventCmd({151, PackedTone(140, 120, 180), 0}), EventCmd({180, 30}),
                                         EventCmd({220, 0, 3}), EventCmd({122, 3000009, 0x600, 0}, 0, {"saved.txt"}),
                                         EventCmd({175})})},
                        10, 4);
    game.ChooseSoftwareRenderer();
    {
        Program program(game.Root(), L"-f Data");
        ASSERT_TRUE(program.Started());
        ASSERT_EQ(program.AwaitExit(), 0) << ReadFile(game.Root() / "Game_ErrorLog.txt");
    }
    ASSERT_TRUE(fs::exists(game.Root() / "Data" / "saved.txt"));
    ASSERT_TRUE(fs::exists(game.Root() / "Data/Save/SaveData03.sav"));
    const std::string saved = ReadFile(game.Root() / "Data/Save/SaveData03.sav");

    auto ifEquals = [](int32_t variable, int32_t value, int indent) {
        return std::vector<EventCommand>{EventCmd({111, 1, variable, value, 2 | 0x10}, indent), EventCmd({401, 1}, indent)};
    };
    std::vector<EventCommand> check;
    int depth = 0;
    for (auto [variable, value] : {std::pair{kVariable1, 1234}, {kPlayerX, 10}, {kPlayerY, 4}}) {
        const auto branch = ifEquals(variable, value, depth++);
        check.insert(check.end(), branch.begin(), branch.end());
    }
    check.push_back(EventCmd({122, 3000009, 0x600, 0}, 3, {"loaded.txt"}));
    for (int indent = 2; indent >= 0; --indent) check.push_back(EventCmd({499}, indent));
    check.push_back(EventCmd({121, kVariable0, 8, 0, 0}));  // runs once
    WriteGameStartingAt(game, {AutoStartEvent("Load", 0, {EventCmd({220, 1, 3})}), AutoStartEvent("Check", 7, check)}, 5, 5);

    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / "loaded.txt") || program.Exited(); });
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "loaded.txt")) << "the loaded variables or player tile did not match";
    const COLORREF tint = AwaitPixel(main.window, 320, 240, IsTint);
    EXPECT_TRUE(IsTint(tint)) << std::hex << tint;
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_FALSE(fs::exists(log)) << ReadFile(log);
    // A load leaves the file as it was.
    EXPECT_EQ(ReadFile(game.Root() / "Data/Save/SaveData03.sav"), saved);
}

namespace {

// A WAVE file of `milliseconds` of 16-bit mono silence at 44,100 Hz.
std::string SilentWave(int milliseconds) {
    const uint32_t data = static_cast<uint32_t>(44100 * milliseconds / 1000) * 2;
    std::string w;
    auto u32 = [&w](uint32_t v) { for (int k = 0; k < 4; ++k) w += static_cast<char>(v >> (8 * k)); };
    auto u16 = [&w](uint32_t v) { w += static_cast<char>(v), w += static_cast<char>(v >> 8); };
    w += "RIFF", u32(36 + data), w += "WAVEfmt ", u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    w += "data", u32(data), w += std::string(data, '\0');
    return w;
}

}  // namespace

// A title screen that offers "Continue" when a save exists: the game saves slot 1 and then names its
// files as the string, file and sound commands name them, from the game folder (the data folder)
// where the save command writes: the save is found, a folder and a text the game ships are listed
// and read, a sound's length is measured, the save is copied beside itself, and the answers are
// written to a file of the game folder.
TEST(ZevudProgram, TheFileCommandsFindTheSavesAndTheGamesOwnFiles) {
    constexpr int32_t kString2 = 3000002, kString3 = 3000003, kString4 = 3000004, kString5 = 3000005;
    GameFolder game;
    WriteGameStartingAt(
        game,
        {AutoStartEvent("Title", 0,
                        {EventCmd({220, 0, 1}),  // save to slot 1
                         EventCmd({122, 3000001, 0x500, 0}, 0, {"<<GET_FILE_EXIST>>Save/SaveData01.sav"}),
                         EventCmd({122, kString2, 0x700, 0}, 0, {"Text"}),
                         EventCmd({122, kString3, 0x500, 0}, 0, {"Text/hello.txt"}),
                         EventCmd({122, kString4, 0x500, 0}, 0, {"<<GET_SOUNDTIME>>SE/beep.wav"}),
                         EventCmd({1000, 2}, 0, {"Save/SaveData01.sav", "Save/Backup01.sav"}),
                         EventCmd({122, kString5, 0, 0}, 0, {"\\s[1],\\s[2],\\s[3],\\s[4]"}),
                         EventCmd({122, kString5, 0x600, 0}, 0, {"answers.txt"}),
                         EventCmd({175})})},
        10, 4);
    WriteFile(game.Root() / "Data" / "Text" / "hello.txt", "Hello!");
    WriteFile(game.Root() / "Data" / "SE" / "beep.wav", SilentWave(250));
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
    const fs::path data = game.Root() / "Data";
    EXPECT_EQ(ReadFile(data / "answers.txt"), "1,hello.txt,Hello!,250");
    ASSERT_TRUE(fs::exists(data / "Save" / "SaveData01.sav"));
    EXPECT_EQ(ReadFile(data / "Save" / "Backup01.sav"), ReadFile(data / "Save" / "SaveData01.sav"));
    EXPECT_FALSE(fs::exists(game.Root() / "answers.txt"));
    EXPECT_FALSE(fs::exists(game.Root() / "Save"));
}

namespace {

constexpr int32_t kString1 = 3000001;

// Writes a game whose auto-start common event, when the file `marker` (of the game folder) exists,
// writes "second.txt" and ends the game (code 175); otherwise it runs `firstRun`.
void WriteGameOfTwoRuns(GameFolder &game, const std::string &marker, const std::vector<EventCommand> &firstRun) {
    CommonEvent event;
    event.name = "TwoRuns";
    event.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    event.conditionValue = 0;
    event.commands = {EventCmd({122, kString1, 0x500, 0}, 0, {"<<GET_FILE_EXIST>>" + marker}),
                      EventCmd({112, 1, kString1}, 0, {"1"}),
                      EventCmd({401, 1}),
                      EventCmd({122, kString1, 0x600, 0}, 1, {"second.txt"}),
                      EventCmd({175}, 1),
                      EventCmd({499})};
    event.commands.insert(event.commands.end(), firstRun.begin(), firstRun.end());
    event.commands.push_back(EventCmd({-1}));
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("Data", &commons);
}

}  // namespace

// An auto-start common event restarts the program (code 1001) unless "restarted.txt" is there,
// which it writes first. The first process ends with exit code 0 and has started a second one
// with its command line; the second finds the file, leaves "second.txt" and ends the game (code
// 175) with exit code 0.
TEST(ZevudProgram, TheRestartCommandStartsTheProgramAgain) {
    GameFolder game;
    WriteGameOfTwoRuns(game, "restarted.txt",
                       {EventCmd({122, kString1, 0x600, 0}, 0, {"restarted.txt"}), EventCmd({1001})});
    game.ChooseSoftwareRenderer();
    Program first(game.Root(), L"-f Data");
    ASSERT_TRUE(first.Started());
    EXPECT_EQ(first.AwaitExit(), 0) << "the first process did not end";
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "restarted.txt"));
    // The second process, once the system lists it.
    HANDLE second = nullptr;
    AwaitOutcome([&] {
        return fs::exists(game.Root() / "Data" / "second.txt") ||
               (second = OpenOtherProcessOf(game.Root() / "Zevud.exe", first.ProcessId())) != nullptr;
    });
    ASSERT_TRUE(second || fs::exists(game.Root() / "Data" / "second.txt")) << "no second process";
    if (second) {
        EXPECT_EQ(WaitForSingleObject(second, kOutcomeCapMs), WAIT_OBJECT_0) << "the second process did not end";
        DWORD code = 1000;
        GetExitCodeProcess(second, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(second);
    }
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "second.txt"));
    EXPECT_NE(ReadFile(game.Root() / "Game.ini").find("Start=0\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// A game whose auto-start event ends at once when "file.txt" of the game folder (the data folder)
// exists (writing "second.txt"), and otherwise downloads "file.txt" from the loopback server into
// "_NetDownloadData/" of the game folder, waits for it and ends. The first run leaves the file
// pending; the second start moves it into the data folder and removes the pending folder before
// the event looks for it.
TEST(ZevudProgram, ADownloadIntoThePendingFolderMovesIntoTheDataFolderAtTheNextStart) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    WriteGameOfTwoRuns(game, "file.txt",
                       {EventCmd({260, 2, 0, 0}, 0, {server.Url("/file.txt"), "_NetDownloadData/"}),
                        EventCmd({175})});
    game.ChooseSoftwareRenderer();
    const fs::path pending = game.Root() / "Data" / "_NetDownloadData";
    {
        Program first(game.Root(), L"-f Data");
        ASSERT_TRUE(first.Started());
        EXPECT_EQ(first.AwaitExit(300000), 0) << "the first run did not end";
    }
    EXPECT_EQ(ReadFile(pending / "file.txt"), "downloaded text\r\n");
    EXPECT_FALSE(fs::exists(game.Root() / "Data" / "file.txt"));
    {
        Program second(game.Root(), L"-f Data");
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.AwaitExit(300000), 0) << "the second run did not end";
    }
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "second.txt")) << "the second run did not find the moved file";
    EXPECT_EQ(ReadFile(game.Root() / "Data" / "file.txt"), "downloaded text\r\n");
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The game's event downloads, waiting for each, from servers of the loopback server that never
// complete (a garbage status line, an HTTP/0.9 reply, a connection closed at once, no headers,
// headers and then nothing: each server holds its connection for 100 s), and leaves a marker
// after each wait; then it ends. Each wait ends as the download fails (the last two after the
// idle timeout, 20 s of the program's own clock), nothing is downloaded, and the program ends. The
// cap on the wait for its end (minutes) only turns a hang into a failure.
TEST(ZevudProgram, WaitsForDownloadsThatNeverCompleteEnd) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    const char *paths[] = {"/garbage.txt", "/http09.txt", "/close.txt", "/no-headers.txt", "/headers-stall.txt"};
    std::vector<EventCommand> commands;
    for (size_t i = 0; i < std::size(paths); ++i) {
        commands.push_back(EventCmd({260, 2, 0, 0}, 0, {server.Url(paths[i]), "Got/"}));  // wait for it
        commands.push_back(EventCmd({122, 3000009, 0x600, 0}, 0, {"after" + std::to_string(i) + ".txt"}));
    }
    commands.push_back(EventCmd({175}));
    commands.push_back(EventCmd({-1}));
    WriteGameReadyThen(game, commands);
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(600000), 0) << "a wait for a download did not end";
    for (size_t i = 0; i < std::size(paths); ++i)
        EXPECT_TRUE(fs::exists(game.Root() / "Data" / ("after" + std::to_string(i) + ".txt"))) << paths[i];
    for (const auto &entry : fs::recursive_directory_iterator(game.Root()))
        for (const char *path : paths) EXPECT_NE(entry.path().filename().string(), path + 1) << "downloaded";
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// While the loopback server holds a download (its headers and part of its body sent, the rest
// held until the test lets it go after the program has ended), the window is closed (the game
// waiting for the download), or the game's end command runs (the download going on without a
// wait, the end command after a key the test sends): the program ends while the server still
// holds the download, with "Game.ini" written.
TEST(ZevudProgram, ADownloadThatNeverAnswersDoesNotHoldTheEnd) {
    constexpr int32_t kSelf0 = 1600000;  // the common event's self variable 0
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    for (const bool closeWindow : {true, false}) {
        SCOPED_TRACE(closeWindow ? "the window closed" : "the end command");
        GameFolder game;
        if (closeWindow)
            WriteGameReadyThen(game, {EventCmd({260, 2, 0, 0}, 0, {server.Url("/held.txt"), "Got/"}),
                                      EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({-1})});
        else
            WriteGameReadyThen(game, {EventCmd({260, 0, 0, 0}, 0, {server.Url("/held.txt"), "Got/"}),
                                      EventCmd({123, kSelf0, 0x180}),  // keyboard, wait for a new press
                                      EventCmd({122, 3000009, 0x600, 0}, 0, {"ending.txt"}), EventCmd({175}),
                                      EventCmd({-1})});
        game.ChooseSoftwareRenderer();
        Program program(game.Root(), L"-f Data", StandInLibrary());
        ProgramWindow main;
        ASSERT_TRUE(AwaitReady(game, program, &main));
        AwaitOutcome([&] { return server.Holding() != 0; });
        ASSERT_EQ(server.Holding(), 1) << "the download never reached the server";
        if (closeWindow) {
            PostMessageW(main.window, WM_CLOSE, 0, 0);
        } else {
            // The key is held across frames, again until the game has ended.
            const StandInBlock screen(program.ProcessId());
            ASSERT_TRUE(screen);
            const fs::path ending = game.Root() / "Data" / "ending.txt";
            AwaitOutcome([&] { return fs::exists(ending) || !screen.HoldKey(WORD('A'), 3) || fs::exists(ending); });
            ASSERT_TRUE(fs::exists(ending));
        }
        EXPECT_EQ(program.AwaitExit(120000), 0) << "the program did not end";
        EXPECT_EQ(server.Holding(), 1) << "the end waited for the download";
        server.Release();
        EXPECT_FALSE(fs::exists(game.Root() / "Data" / "after.txt"));
        EXPECT_FALSE(fs::exists(game.Root() / "Data" / "Got"));
        EXPECT_NE(ReadFile(game.Root() / "Game.ini").find("Start=0\r\n"), std::string::npos);
    }
}

// The game waits for a download from a server that redirects every request to itself, then
// leaves a marker and ends. The wait ends as the download fails after the request and 20
// redirects, and the program ends; Wine's WinINet, left to follow redirects itself, asked the
// server without end (1,849 times before the window was closed, and on two busy cores the loop
// went on after the close and held the end for up to 40 s).
TEST(ZevudProgram, AWaitForADownloadThatRedirectsWithoutEndEnds) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({260, 2, 0, 0}, 0, {server.Url("/loop.txt"), "Got/"}),
                              EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({175}), EventCmd({-1})});
    game.ChooseSoftwareRenderer();
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(120000), 0) << "the wait for the download did not end";
    EXPECT_TRUE(fs::exists(game.Root() / "Data" / "after.txt"));
    EXPECT_EQ(server.Requests("/loop.txt"), 21);
    EXPECT_FALSE(fs::exists(game.Root() / "Data" / "Got"));
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The game (its data folder three folders below the program's) waits for a zip download into
// "unz" from a URL whose last segment climbs out of the game folder ("x/..\..\..\..\sentinel"),
// then leaves a marker and ends. The archive unpacks into "unz", and the file "sentinel_tmp" four
// folders up, beside the program, is as it was: the archive's temporary file had been named from
// the URL, and wrote and removed that file.
TEST(ZevudProgram, AZipDownloadWritesNothingUnderANameFromItsUrl) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    CommonEvent event;
    event.name = "Downloads";
    event.trigger = 0x61;  // auto start; operator 6 with the value 0 always holds
    event.conditionValue = 0;
    event.commands = {EventCmd({260, 2, -5, 0}, 0, {server.Url("/x/..\\..\\..\\..\\sentinel"), "unz"}),
                      EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({175}), EventCmd({-1})};
    const std::vector<CommonEvent> commons = {event};
    game.WriteGame("a/b/c/Data", &commons);
    game.ChooseSoftwareRenderer();
    WriteFile(game.Root() / "sentinel_tmp", "keep");
    Program program(game.Root(), L"-f a/b/c/Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(300000), 0) << "the wait for the download did not end";
    const fs::path data = game.Root() / "a" / "b" / "c" / "Data";
    EXPECT_TRUE(fs::exists(data / "after.txt"));
    EXPECT_EQ(ReadFile(data / "unz" / "sub" / "b.txt"), "second entry");
    EXPECT_EQ(ReadFile(game.Root() / "sentinel_tmp"), "keep");
    std::vector<fs::path> named;
    for (const auto &entry : fs::recursive_directory_iterator(game.Root()))
        if (entry.path().filename().string().find("sentinel") != std::string::npos) named.push_back(entry.path());
    EXPECT_EQ(named, std::vector<fs::path>{game.Root() / "sentinel_tmp"});
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The game waits for four zip downloads, then leaves a marker and ends: an archive of no entry
// (only its end record) into "Empty/", which is not made; an archive of names real patches ship
// ("100%.png", "Thanks...txt", "v1..2/a.txt") into "Names/", where each unpacks under its name; an
// archive whose "a.txt" replaces a read-only "a.txt" of "ReadOnly/", which it replaces leaving
// nothing of the unpack there; and an archive with the longest comment (65,535 bytes, its end
// record more than 65,535 bytes from its end) into "Commented/". None of them is reported.
TEST(ZevudProgram, ZipDownloadsOfNoEntryOfPatchNamesAndOverAReadOnlyFile) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({260, 2, -5, 0}, 0, {server.Url("/empty.zip"), "Empty/"}),
                              EventCmd({260, 2, -5, 0}, 0, {server.Url("/names.zip"), "Names/"}),
                              EventCmd({260, 2, -2, 0}, 0, {server.Url("/archive.zip"), "ReadOnly/"}),
                              EventCmd({260, 2, -5, 0}, 0, {server.Url("/long-comment.zip"), "Commented/"}),
                              EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({175}), EventCmd({-1})});
    game.ChooseSoftwareRenderer();
    const fs::path data = game.Root() / "Data";
    WriteFile(data / "ReadOnly" / "a.txt", "from the disc");
    ASSERT_TRUE(SetFileAttributesW((data / "ReadOnly" / "a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(300000), 0) << "the waits for the downloads did not end";
    EXPECT_TRUE(fs::exists(data / "after.txt"));
    EXPECT_FALSE(fs::exists(data / "Empty"));
    EXPECT_EQ(ReadFile(data / "Names" / "100%.png"), "percent");
    EXPECT_EQ(ReadFile(data / "Names" / "Thanks...txt"), "dots");
    EXPECT_EQ(ReadFile(data / "Names" / "v1..2" / "a.txt"), "dots in a folder");
    std::string first;
    for (int i = 0; i < 100; ++i) first += "first entry\r\n";
    EXPECT_EQ(ReadFile(data / "ReadOnly" / "a.txt"), first);
    EXPECT_EQ(TreeOf(data / "ReadOnly"), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(ReadFile(data / "Commented" / "a.txt"), "behind a long comment");
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

// The game waits for two zip downloads of archives the test serves, each reported and confirmed,
// then leaves a marker and waits to be closed: into "Short/", an archive with an entry inside the
// short name of the unpack's own folder (".unzip1.tmp" by Wine's or Windows' short name), and into
// "Pair/", an archive of "LongFileName.txt" and its short name as two entries. Each is refused with its
// report, and both folders are as they were. Once, the first was reported done with its entry
// deleted with the unpack's folder, and the second left a file under the short name behind.
TEST(ZevudProgram, ZipDownloadsUnderShortNamesAreRefusedAndLeaveTheTargetAsItWas) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    const fs::path data = game.Root() / "Data";
    WriteFile(data / "Short" / "keep.txt", "the game's own");
    WriteFile(data / "Pair" / "keep.txt", "the game's own");
    const std::string unpackFolder = ShortNameOf(data / "Short", ".unzip1.tmp", true);
    const std::string longFile = ShortNameOf(data / "Pair", "LongFileName.txt", false);
    ASSERT_FALSE(unpackFolder.empty()) << "no short names on this volume";
    ASSERT_FALSE(longFile.empty());
    const std::string inUnpackFolder =
        server.Serve("in-unpack-folder.zip", zvtools::BuildZip({{"a.txt", "a"}, {unpackFolder + "/x.txt", "lost"}},
                                                               (game.Root() / "s.zip").string()));
    const std::string longAndShort =
        server.Serve("long-and-short.zip", zvtools::BuildZip({{"LongFileName.txt", "by the long name"}, {longFile, "by the short name"}},
                                                             (game.Root() / "s.zip").string()));
    fs::remove(game.Root() / "s.zip");
    WriteGameReadyThen(game, {EventCmd({260, 2, -5, 0}, 0, {server.Url(inUnpackFolder), "Short/"}),
                              EventCmd({260, 2, -5, 0}, 0, {server.Url(longAndShort), "Pair/"}),
                              EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({180, 6000}),
                              EventCmd({-1})});
    game.ChooseSoftwareRenderer();
    const std::vector<std::string> short_ = TreeOf(data / "Short", true), pair = TreeOf(data / "Pair", true);
    Program program(game.Root(), L"-f Data", StandInLibrary());
    ASSERT_TRUE(program.Started());
    ProgramWindow main;
    ASSERT_TRUE(program.Await(false, &main)) << "no main window";
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    const struct {
        const char *japanese, *english;
    } reports[] = {
        {"展開用の作業フォルダを別の名前で指す項目があります: ", "An entry names an unpack's own folder by another of its names: "},
        {"二つの項目が一つのファイルやフォルダを別々の名前で指しています: ", "Two entries name one file or folder by two of its names: "},
    };
    // Each report ends with a line of dashes.
    auto reported = [&] { return CountOf(ReadFile(log), "--------------------"); };
    for (size_t i = 0; i < std::size(reports); ++i) {
        SCOPED_TRACE(reports[i].english);
        AwaitOutcome([&] { return reported() > i || program.Exited(); });
        const std::string text = ReadFile(log);
        ASSERT_EQ(reported(), i + 1) << text;
        EXPECT_EQ(CountOf(text, reports[i].japanese) + CountOf(text, reports[i].english), 1u) << text;
        ASSERT_TRUE(ConfirmPanel(main.window, screen));
    }
    EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(data / "after.txt") || program.Exited(); }))
        << "the waits for the downloads did not end";
    EXPECT_TRUE(fs::exists(data / "after.txt"));
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    EXPECT_EQ(TreeOf(data / "Short", true), short_);
    EXPECT_EQ(TreeOf(data / "Pair", true), pair);
}

// The game waits for two zip downloads of "/archive.zip" (its "a.txt" and "sub/b.txt"), then
// leaves a marker and ends. Into "User/", beside a folder ".unzip1.tmp" of the user's own (its
// "new/precious.txt", "done/precious.txt" and "replaced/c.txt" beside another "c.txt"), which stays
// as it is with everything beside it. Into "Crashed/", where an unpack of another archive crashed
// once it had put its "c.txt" in place, after which the game wrote "c.txt" anew: that keeps its
// new bytes, the "d.txt" the crash came before is as it was, and nothing of the crashed unpack stays.
TEST(ZevudProgram, AZipDownloadLeavesAUsersUnpackFolderAndAFileWrittenAfterACrash) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({260, 2, -5, 0}, 0, {server.Url("/archive.zip"), "User/"}),
                              EventCmd({260, 2, -5, 0}, 0, {server.Url("/archive.zip"), "Crashed/"}),
                              EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({175}), EventCmd({-1})});
    game.ChooseSoftwareRenderer();
    const fs::path data = game.Root() / "Data";
    WriteFile(data / "User" / ".unzip1.tmp" / "new" / "precious.txt", "mine");
    WriteFile(data / "User" / ".unzip1.tmp" / "done" / "precious.txt", "mine too");
    WriteFile(data / "User" / ".unzip1.tmp" / "replaced" / "c.txt", "my c");
    WriteFile(data / "User" / "c.txt", "the game's c");
    WriteFile(data / "Crashed" / "c.txt", "old c");
    WriteFile(data / "Crashed" / "d.txt", "old d");
    // Moves: "c.txt" set aside, the new one put in place, then "d.txt" set aside: the crash.
    const std::vector<uint8_t> crashed = zvtools::BuildZip({{"c.txt", "new c"}, {"d.txt", "new d"}},
                                                           (game.Root() / "crashed.zip").string());
    SetUnzipMoveFault(2, true);
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes({std::string(crashed.begin(), crashed.end())}, "crashed.zip",
                                    (data / "Crashed").u8string(), &report));
    SetUnzipMoveFault(-1, false);
    ASSERT_EQ(ReadFile(data / "Crashed" / "c.txt"), "new c");
    WriteFile(data / "Crashed" / "c.txt", "the game's c");
    Program program(game.Root(), L"-f Data");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.AwaitExit(300000), 0) << "the waits for the downloads did not end";
    EXPECT_TRUE(fs::exists(data / "after.txt"));
    EXPECT_EQ(TreeOf(data / "User"),
              (std::vector<std::string>{".unzip1.tmp", ".unzip1.tmp/done", ".unzip1.tmp/done/precious.txt",
                                        ".unzip1.tmp/new", ".unzip1.tmp/new/precious.txt", ".unzip1.tmp/replaced",
                                        ".unzip1.tmp/replaced/c.txt", "a.txt", "c.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(ReadFile(data / "User" / ".unzip1.tmp" / "new" / "precious.txt"), "mine");
    EXPECT_EQ(ReadFile(data / "User" / ".unzip1.tmp" / "done" / "precious.txt"), "mine too");
    EXPECT_EQ(ReadFile(data / "User" / ".unzip1.tmp" / "replaced" / "c.txt"), "my c");
    EXPECT_EQ(ReadFile(data / "User" / "c.txt"), "the game's c");
    EXPECT_EQ(TreeOf(data / "Crashed"), (std::vector<std::string>{"a.txt", "c.txt", "d.txt", "sub", "sub/b.txt"}));
    EXPECT_EQ(ReadFile(data / "Crashed" / "c.txt"), "the game's c");
    EXPECT_EQ(ReadFile(data / "Crashed" / "d.txt"), "old d");
    EXPECT_EQ(ReadFile(data / "Crashed" / "sub" / "b.txt"), "second entry");
    EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << ReadFile(game.Root() / "Game_ErrorLog.txt");
}

namespace {

// The Unix path of a path under Wine; empty elsewhere.
std::string UnixPathOf(const fs::path &path) {
    using UnixName = char *(CDECL *)(const wchar_t *);
    // Through void (*)(), which every function pointer type converts from without a warning.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *name = unixName ? unixName(path.wstring().c_str()) : nullptr;
    const std::string unix = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

// Runs a shell command line on the Unix side; whether it succeeded.
bool RunOnUnixSide(const std::string &command) {
    const std::string mark = UnixTempBase("zvunixdone");
    const int code = RunUnixCommand(command, mark);
    std::remove(("Z:" + mark).c_str());
    return code == 0;
}

// Makes `at` a link to the folder `target` (relative to the link's folder): a Unix symbolic link
// under Wine, which shows it as a reparse point, else a Windows one.
bool LinkFolder(const fs::path &at, const std::string &target) {
    const std::string unix = UnixPathOf(at);
    if (unix.empty()) {
        std::wstring wide(target.begin(), target.end());
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        return CreateSymbolicLinkW(at.wstring().c_str(), wide.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2) != 0;
    }
    return RunOnUnixSide("ln -s '" + target + "' '" + unix + "'") &&
           (GetFileAttributesW(at.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes the link LinkFolder made (Wine removes no Unix link to a folder that holds files).
void UnlinkFolder(const fs::path &at) {
    const std::string unix = UnixPathOf(at);
    if (unix.empty()) RemoveDirectoryW(at.wstring().c_str());
    else RunOnUnixSide("rm '" + unix + "'");
}

}  // namespace

// The game waits for a zip download of "/archive.zip" (its "a.txt" and "sub/b.txt") into
// "Linked/", whose folder "sub" is a link to the folder "Outside/" beside it, then leaves a
// marker and ends. An unpack of another archive crashed there once it had set aside the old
// "sub/b.txt" (through the link: "Outside/b.txt"). The download is refused, the error log naming
// the crashed unpack's folder and the file in the link's way; that folder stays with its record
// and the old copy, and nothing is written through the link. Once, the clearing removed the
// folder with the only old copy, and the download wrote its own bytes through the link.
TEST(ZevudProgram, AZipDownloadLosesNoOldCopyWhereALinkStandsAlongItsPath) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    GameFolder game;
    WriteGameReadyThen(game, {EventCmd({260, 2, -5, 0}, 0, {server.Url("/archive.zip"), "Linked/"}),
                              EventCmd({122, 3000009, 0x600, 0}, 0, {"after.txt"}), EventCmd({175}), EventCmd({-1})});
    game.ChooseSoftwareRenderer();
    const fs::path data = game.Root() / "Data", linked = data / "Linked";
    WriteFile(data / "Outside" / "b.txt", "old b");
    fs::create_directories(linked);
    ASSERT_TRUE(LinkFolder(linked / "sub", "../Outside"));
    // Moves: "sub/b.txt" set aside, then the new one put in place: the crash.
    const std::vector<uint8_t> crashed = zvtools::BuildZip({{"sub/b.txt", "new b"}}, (game.Root() / "crashed.zip").string());
    SetUnzipMoveFault(1, true);
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes({std::string(crashed.begin(), crashed.end())}, "crashed.zip", linked.u8string(), &report));
    SetUnzipMoveFault(-1, false);
    const fs::path old = linked / ".unzip1.tmp" / "replaced" / "sub" / "b.txt";
    ASSERT_EQ(ReadFile(old), "old b");
    ASSERT_FALSE(fs::exists(data / "Outside" / "b.txt"));
    Program program(game.Root(), L"-f Data");
    ProgramWindow main;
    ASSERT_TRUE(RunUntilMarkerOrReport(game, program, &main, "after.txt")) << "no main window";
    const fs::path log = game.Root() / "Game_ErrorLog.txt";
    EXPECT_TRUE(AwaitOutcome([&] { return ReadFile(log).find(".unzip1.tmp") != std::string::npos || program.Exited(); }));
    if (!program.Exited()) PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 0);
    const std::string errors = ReadFile(log);
    EXPECT_NE(errors.find(".unzip1.tmp"), std::string::npos) << errors;
    EXPECT_NE(errors.find("sub/b.txt"), std::string::npos) << errors;
    EXPECT_EQ(ReadFile(old), "old b");
    EXPECT_TRUE(fs::is_regular_file(linked / ".unzip1.tmp" / "record"));
    EXPECT_FALSE(fs::exists(data / "Outside" / "b.txt"));
    EXPECT_FALSE(fs::exists(linked / "a.txt"));
    UnlinkFolder(linked / "sub");
}

namespace {

// The first file of the folder whose name starts with the prefix, or an empty path.
fs::path FileStartingWith(const fs::path &folder, const std::wstring &prefix) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().wstring().rfind(prefix, 0) == 0) return entry.path();
    return {};
}

}  // namespace

namespace {

// Whether a pixel is the debug views' blue page bar (125, 125, 255 at alpha 190 over the darkened
// black screen), not the darkened screen itself.
bool IsPageBarBlue(COLORREF c) { return GetBValue(c) >= 150 && GetBValue(c) - GetRValue(c) >= 60; }

}  // namespace

// Test play with "Use_Debug_Window": the debug window (dialog 103) opens beside the main window, or
// at the monitor's right edge - 200, and shows the debug text's line. F7 opens the picture view
// over the 12 pictures shown (two pages): Down turns to the second page, whose part of the bar at
// the right is lit, and Ctrl closes it; F9 opens the variable view (its whole bar at the bottom
// lit) and Enter closes it. Pause saves the screen as a 640 x 480 PNG in the game folder; F12
// returns to the title, whose auto-start event writes "ready.txt" again. "A" then opens a choice
// list: with "Game.ini" asking for it, F2 copies the current choice to the clipboard, and picking
// it ends the game.
TEST(ZevudProgram, TestPlayShowsTheDebugWindowTakesAScreenshotAndResets) {
    constexpr int32_t kSelf0 = 1600000, kRangeBit = 1 << 24;
    GameFolder game;
    WriteFile(game.Root() / "Game.ini", "SelectedText_to_ClipBoard_F2=1\r\nClipBoard_Use=1\r\n");
    WriteGameReadyThen(game, {EventCmd({106}, 0, {"hello debug window"}),
                              EventCmd({150, kRangeBit, 1, 0, 1, 1, 1, 255, 40, 40, 100, 0, 0, 0x646464, 0, 12}, 0,
                                       {"Picture/square.png"}),
                              EventCmd({123, kSelf0, 0x180}), EventCmd({111, 1, kSelf0, 130, 2 | 0x10}),
                              EventCmd({401, 1}), EventCmd({101}, 1, {"Pick"}),
                              EventCmd({102, 0x12}, 1, {"Copied choice", "Other"}), EventCmd({175}, 1),
                              EventCmd({499}), EventCmd({-1})});
    const std::vector<uint8_t> square = zvtools::BuildSimplePng(32, 32, 8, 2, std::vector<uint8_t>(32 * 32 * 3, 200), {1});
    WriteFile(game.Root() / "Data" / "Picture" / "square.png", std::string(square.begin(), square.end()));
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    Program program(game.Root(), L"Test_Of_Main Use_Debug_Window -f Data", StandInLibrary());
    ProgramWindow main;
    ASSERT_TRUE(AwaitReady(game, program, &main));
    StandInBlock screen(program.ProcessId());
    ASSERT_TRUE(screen);
    ProgramWindow dialog;
    ASSERT_TRUE(program.Await(true, &dialog)) << "no debug window";
    EXPECT_EQ(dialog.caption, L"\x30c7\x30d0\x30c3\x30b0\x30a6\x30a3\x30f3\x30c9\x30a6");  // "デバッグウィンドウ"
    RECT mainRect = {}, dialogRect = {};
    GetWindowRect(main.window, &mainRect);
    GetWindowRect(dialog.window, &dialogRect);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main.window, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_EQ(dialogRect.left, std::min(mainRect.right + 2, monitor.rcMonitor.right - 200));
    EXPECT_EQ(dialogRect.top, mainRect.top);
    EXPECT_TRUE(AwaitOutcome([&] {
        wchar_t text[4096] = {};
        GetDlgItemTextW(dialog.window, 1001, text, 4096);
        return std::wstring(text).find(L"hello debug window") != std::wstring::npos || program.Exited();
    })) << "the debug text is not shown";

    // F7: the picture view's bar at the right; its second page lights the bar's lower end. A view
    // presents a frame only when it draws a page: each key is held until what it does shows.
    BringToFront(main.window);
    constexpr int kThumbX = 628, kThumbY = 455;
    auto bar = [&main](int x, int y, bool lit) {
        return [&main, x, y, lit] { return IsPageBarBlue(ClientPixel(main.window, x, y)) == lit; };
    };
    EXPECT_TRUE(screen.HoldKeysUntil({VK_F7}, bar(kThumbX, 100, true))) << "no picture view";
    EXPECT_FALSE(IsPageBarBlue(ClientPixel(main.window, kThumbX, kThumbY))) << "the first page shows the second's bar";
    EXPECT_TRUE(screen.HoldKeysUntil({VK_DOWN}, bar(kThumbX, kThumbY, true))) << "no second page";
    EXPECT_TRUE(screen.HoldKeysUntil({VK_CONTROL}, bar(kThumbX, kThumbY, false))) << "the picture view did not close";

    // F9: the variable view's page bar at the bottom, all of it on the one page.
    EXPECT_TRUE(screen.HoldKeysUntil({VK_F9}, bar(320, 475, true))) << "no variable view";
    EXPECT_TRUE(screen.HoldKeysUntil({VK_RETURN}, bar(320, 475, false))) << "the variable view did not close";

    // Pause is held until the screenshot is there (written whole under its name); the notice
    // then holds the game (it presents no frame) until Enter, which is held until frames come again.
    BringToFront(main.window);
    SendKey(VK_PAUSE, false);
    fs::path shot;
    EXPECT_TRUE(AwaitOutcome([&] { return !(shot = FileStartingWith(game.Root() / "Data", L"ScreenShot_")).empty() || program.Exited(); }));
    EXPECT_TRUE(FileStartingWith(game.Root(), L"ScreenShot_").empty()) << "a screenshot beside the program";
    SendKey(VK_PAUSE, true);
    if (!shot.empty()) {
        const std::string png = ReadFile(shot);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        };
        EXPECT_EQ(be32(16), 640u);
        EXPECT_EQ(be32(20), 480u);
    }
    EXPECT_TRUE(screen.HoldKey(VK_RETURN, 2)) << "the notice was not dismissed";

    // F12 is held until the title pass shows the start-up title: let go before the pass clears the
    // input, which would take a key still held for a new press.
    const std::wstring startupTitle = Translated("起動中です、初期化処理を行っています <GUAGE>  <SOFT>", kGameLanguage);
    const std::wstring titlePass = startupTitle.substr(0, startupTitle.find(L" <GUAGE>"));
    fs::remove(game.Root() / "Data" / "ready.txt");
    SendKey(VK_F12, false);
    EXPECT_TRUE(AwaitOutcome([&] { return WindowText(main.window).find(titlePass) == 0 || program.Exited(); }, kOutcomeCapMs, 2))
        << "no title pass";
    SendKey(VK_F12, true);
    EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(game.Root() / "Data" / "ready.txt") || program.Exited(); }))
        << "no return to the title";
    ASSERT_FALSE(program.Exited());
    BringToFront(main.window);
    ASSERT_TRUE(screen.AwaitFrames(2));  // the event waits for its key
    PressKeys(screen, {WORD('A')});
    ASSERT_TRUE(screen.AwaitFrames(60));  // the message types out and the list opens after its delay
    PressKeys(screen, {WORD(VK_F2)});
    EXPECT_TRUE(AwaitOutcome([&] { return ClipboardUtf8() == "Copied choice"; }, kOutcomeCapMs, 50)) << ClipboardUtf8();
    PressKeys(screen, {WORD(VK_RETURN)});
    EXPECT_EQ(program.AwaitExit(), 0);
}

// The game folder is the program's folder followed by the data folder, for a loose game and for
// one packed into "Data.kiro", which has no data folder until it writes: each command writes its
// file there and reads it back (the string command's text first, then a CSV export, a folder and
// a copy into it, a screenshot, the save, a download and a zip download, and a sound the game
// ships played and measured), the answers are written to "answers.txt", and Print Screen saves the
// screen there under its time-stamped name. Nothing lands beside the program.
TEST(ZevudProgram, EveryCommandWritesAndReadsItsFilesInTheGameFolderLooseOrPacked) {
    LoopbackHttpServer server;
    REQUIRE_LOOPBACK_SERVER(server);
    constexpr int32_t kNote = 3000009, kVariable0 = 2000000;
    constexpr int32_t kPlaySeFile = 2 << 4 | 2 << 24;  // the sound command: an SE named by its file
    auto read = [](int32_t string, const std::string &name) { return EventCmd({122, string, 0x500, 0}, 0, {name}); };
    auto exists = [&](int32_t string, const std::string &name) { return read(string, "<<GET_FILE_EXIST>>" + name); };
    const struct {
        const char *what;
        std::vector<EventCommand> commands;  // the writes, then the read into string variable 1, 2 ...
        const char *file;                    // the file the writes leave in the game folder, or null
        const char *answer;
    } rows[] = {
        {"string write",
         {EventCmd({122, kNote, 0x600, 0}, 0, {"Notes/out.txt"}), read(3000001, "Notes/out.txt")},
         "Notes/out.txt",
         "note"},
        {"CSV export",
         {EventCmd({251, 7, 0, 0, 1 << 8 | 1 << 12, 1}, 0, {"Tables/start.csv"}), exists(3000002, "Tables/start.csv")},
         "Tables/start.csv",
         "1"},
        {"folder and copy",
         {EventCmd({1000, 1}, 0, {"Made"}), EventCmd({1000, 2}, 0, {"Notes/out.txt", "Made/copy.txt"}),
          read(3000003, "Made/copy.txt")},
         "Made/copy.txt",
         "note"},
        {"screenshot", {EventCmd({1000, 4}, 0, {"shot.png"}), exists(3000004, "shot.png")}, "shot.png", "1"},
        {"save", {EventCmd({220, 0, 1}), exists(3000005, "Save/SaveData01.sav")}, "Save/SaveData01.sav", "1"},
        {"download",
         {EventCmd({260, 2, 0, 0}, 0, {server.Url("/file.txt"), "Downloads/"}), exists(3000006, "Downloads/file.txt")},
         "Downloads/file.txt",
         "1"},
        {"zip download",
         {EventCmd({260, 2, -5, 0}, 0, {server.Url("/archive.zip"), "Unzipped/"}), read(3000007, "Unzipped/sub/b.txt")},
         "Unzipped/sub/b.txt",
         "second entry"},
        {"sound",
         {EventCmd({140, kPlaySeFile, 0, 0, 0, 100, 100, 0}, 0, {"SE/beep.wav"}),
          read(3000008, "<<GET_SOUNDTIME>>SE/beep.wav")},
         nullptr,
         "250"},
    };
    // Picture 1, a grey square the game ships, shows in the screenshots.
    std::vector<EventCommand> commands = {
        EventCmd({150, 0, 1, 0, 1, 1, 1, 255, 100, 100, 100, 0, 0, 0x646464, 0}, 0, {"Picture/square.png"}),
        EventCmd({180, 2}), EventCmd({122, kNote, 0, 0}, 0, {"note"})};
    // A screenshot holds the square and the black screen around it.
    auto showsTheSquare = [](const fs::path &png) {
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = ReadScreenPng(png, &width, &height);
        return width == 640 && height == 480 && pixels[110 * 640 + 110] == 0xC8C8C8 && pixels[300 * 640 + 400] == 0;
    };
    std::string answers, gather;
    for (size_t i = 0; i < std::size(rows); ++i) {
        commands.insert(commands.end(), rows[i].commands.begin(), rows[i].commands.end());
        answers += (i ? "|" : "") + std::string(rows[i].answer);
        gather += (i ? "|\\s[" : "\\s[") + std::to_string(i + 1) + "]";
    }
    commands.push_back(EventCmd({122, kNote, 0, 0}, 0, {gather}));
    commands.push_back(EventCmd({122, kNote, 0x600, 0}, 0, {"answers.txt"}));
    commands.push_back(EventCmd({121, kVariable0, 1, 0, 0}));  // runs once

    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed game" : "loose game");
        GameFolder game;
        WriteGameStartingAt(game, {AutoStartEvent("Files", 0, commands)}, 10, 4);
        WriteFile(game.Root() / "Data" / "SE" / "beep.wav", SilentWave(250));
        const std::vector<uint8_t> square = zvtools::BuildSimplePng(32, 32, 8, 2, std::vector<uint8_t>(32 * 32 * 3, 200), {1});
        WriteFile(game.Root() / "Data" / "Picture" / "square.png", std::string(square.begin(), square.end()));
        if (packed) {
            ASSERT_TRUE(PackGame(game));
        }
        game.ChooseSoftwareRenderer();
        Program program(game.Root(), L"");
        ASSERT_TRUE(program.Started());
        ProgramWindow main;
        ASSERT_TRUE(program.Await(false, &main)) << "no main window";
        const fs::path data = game.Root() / "Data", errorLog = game.Root() / "Game_ErrorLog.txt";
        EXPECT_TRUE(AwaitOutcome([&] { return fs::exists(data / "answers.txt") || fs::exists(errorLog) || program.Exited(); }));
        EXPECT_FALSE(fs::exists(errorLog)) << ReadFile(errorLog);
        EXPECT_EQ(ReadFile(data / "answers.txt"), answers);
        for (const auto &row : rows)
            EXPECT_TRUE(!row.file || fs::is_regular_file(data / row.file)) << row.what;
        EXPECT_EQ(ReadFile(data / "Downloads" / "file.txt"), "downloaded text\r\n");
        EXPECT_EQ(ReadFile(data / "Tables" / "start.csv").substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_TRUE(showsTheSquare(data / "shot.png"));

        // Print Screen (Pause) saves the screen under its time-stamped name (written whole under it);
        // the notice that then waits for a key ends with the window.
        BringToFront(main.window);
        SendKey(VK_PAUSE, false);
        fs::path shot;
        EXPECT_TRUE(AwaitOutcome([&] { return !(shot = FileStartingWith(data, L"ScreenShot_")).empty() || program.Exited(); }));
        SendKey(VK_PAUSE, true);
        if (!shot.empty()) {
            EXPECT_TRUE(showsTheSquare(shot));
            const std::wregex name(L"ScreenShot_[0-9]{4}_[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{2}\\.png");
            EXPECT_TRUE(std::regex_match(shot.filename().wstring(), name)) << shot;
        }
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.AwaitExit(), 0);
        // Beside the program only what it keeps there.
        for (const auto &entry : fs::directory_iterator(game.Root())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Zevud.exe" || name == "Game.ini" || name == "Data" || name == "Data.kiro") << name;
        }
    }
}

} // namespace file_ZevudProgramTest
