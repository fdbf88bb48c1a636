// Zevud.exe on a game whose data is damaged: every basic data file and the start map, cut by one
// byte, cut in half, replaced by random bytes, with four flipped bits and missing, each shown once
// (a message box, or the error panel and "Game_ErrorLog.txt" once the game runs) and never taken
// silently; a map damaged mid-game, reached by a transfer; a damaged "Data.kiro" named once with
// what is wrong with it; and a sound that cannot be decoded reported as a missing one is.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GameWriter.h"
#include "KiroArchive.h"
#include "MdArchive.h"
#include "MidiFileWriter.h"
#include "TestFolders.h"
#include "WaveWriter.h"
#include "app/StartupDecisions.h"
#include "app/Windows/GameMain.h"
#include "text/EngineText.h"
#include "text/MessageCatalogue.h"
#include "unit/FileDamage.h"
#include "unit/SmallGame.h"
#include "windows/ProgramBoxes.h"
#include "windows/ZevudProcess.h"

namespace file_DamagedGameProgramTest {

namespace fs = std::filesystem;
using namespace zevudtest;
using namespace filedamage;

namespace {

std::wstring FlatText(const std::string &utf8) { return Flat(Wide(utf8)); }

// What a box must show: its caption and text in either language (the start-up speaks the system's
// language until "Game.dat" has set the game's), the text's "%s" standing for `path`.
struct Expected {
    std::string caption;  // a catalogue key, or a fixed caption ("Error!", "Error", "MsgBox")
    bool captionTranslated;
    std::string text;     // a catalogue key
    std::string path;     // put in place of %s
    bool Matches(const ProgramWindow &box) const {
        for (int language : {0, 1}) {
            if (box.caption != Wide(captionTranslated ? InLanguage(caption.c_str(), language) : caption)) continue;
            std::string shown = InLanguage(text.c_str(), language);
            const size_t at = shown.find("%s");
            if (at != std::string::npos) shown.replace(at, 2, path);
            if (Flat(box.text) == FlatText(shown)) return true;
        }
        return false;
    }
};

struct RunResult {
    std::vector<ProgramWindow> boxes;
    int exitCode = -1000;
    bool closed = false;  // the game ran on without a box and its window was closed
};

// The small game with an auto-start common event that writes "running.txt" into the data folder:
// once it is there the game runs its frames.
void WriteRunningGame(GameFolder &game) {
    CommonEvent running;
    running.name = "Running";
    running.trigger = 0x61;  // auto start; always
    running.commands = {EventCmd({122, 3000009, 0x600, 0}, 0, {"running.txt"}), EventCmd({180, 100000}), EventCmd({-1})};
    const std::vector<CommonEvent> events = {running};
    game.WriteGame("Data", &events);
}

// Runs the game to its end: each message box is kept and answered. A game that reports on the
// error panel ("Game_ErrorLog.txt"; the panel then waits for Confirm) is closed, and so is a game
// that is to go on after what it showed, once it runs ("running.txt", WriteRunningGame); any other
// must end by itself.
RunResult RunAnsweringBoxes(const GameFolder &game, bool goesOn) {
    RunResult result;
    Program program(game.Root(), L"-f Data");
    EXPECT_TRUE(program.Started());
    const fs::path running = game.Root() / "Data" / "running.txt", log = game.Root() / "Game_ErrorLog.txt";
    AwaitOutcome([&] {
        ProgramWindow box;
        if (program.Find(true, &box)) {
            result.boxes.push_back(box);
            AnswerBox(box.window);
        } else if (!result.closed && ((goesOn && fs::exists(running)) || fs::exists(log)) && program.Find(false, &box)) {
            PostMessageW(box.window, WM_CLOSE, 0, 0);
            result.closed = true;
        }
        return program.Exited();
    });
    result.exitCode = program.AwaitExit(0);
    return result;
}

std::string Describe(const RunResult &r) {
    std::string out = "exit " + std::to_string(r.exitCode) + (r.closed ? ", closed" : "") + "; boxes:";
    for (const ProgramWindow &b : r.boxes) out += " [" + Utf8(b.caption) + "] " + Utf8(b.text) + ";";
    return out;
}

using Bytes = std::vector<uint8_t>;

const char kBroken[] = "ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。";

// How the program ends after it showed a file's damage: refused (1), the game ended by itself
// (0), or the game went on (0: closed, or ended by itself when, without the system database, its
// start map was missing).
enum class End { kRefused, kEndedByItself, kGoesOn };

struct DataFileCase {
    std::string file;                // below the data folder
    std::function<Bytes()> checked;  // a readable file of its kind whose byte sum is checked (none: no sum)
    Expected missing, damaged;       // a path starting with "*" starts with the program's folder
    End missingEnd, damagedEnd;
    std::string brokenPath;          // as the broken-file report names the file ("*": as above)
};

Bytes CheckedDatabase() {
    Database db;
    zvtools::AddDatabaseType(db, "T", {{"Name", true, 0}}, 2);
    db.SetDatabaseString(0, 1, 0, kDataText);
    zvtools::DatabaseFileOptions o;
    o.file = CheckedDataFile();
    return zvtools::BuildDatabaseDat(db, o);
}

std::string Resolved(const std::string &path, const GameFolder &game) {
    return !path.empty() && path[0] == '*' ? ProgramFolder(game) + path.substr(1) : path;
}

std::vector<DataFileCase> StartFileCases() {
    std::vector<DataFileCase> cases = {
        {"BasicData/Game.dat", nullptr,
         {"読み込みエラー", true,
          "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとZevud.exeのバージョンが異なる。",
          "*Data/BasicData/Game.dat"},
         {"Error!", false, "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません", ""}, End::kRefused,
         End::kRefused, ""},
        {"BasicData/CommonEvent.dat",
         [] {
             CommonEvent e;
             e.name = kDataText;
             zvtools::CommonEventDatOptions o;
             o.file = CheckedDataFile();
             return zvtools::BuildCommonEventDat({e}, o);
         },
         {"読み込みエラー", true, "コモンイベントデータの読み込みに失敗しました", ""},
         {"Error", false, "コモンイベントファイル \"%s\"が破損しています。", "Data/BasicData/CommonEvent.dat"}, End::kRefused,
         End::kRefused, "Data/BasicData/CommonEvent.dat"},
        {"BasicData/TileSetData.dat",
         [] {
             Tileset t;
             t.name = kDataText;
             return zvtools::BuildTilesetDat({t}, 4, CheckedDataFile());
         },
         {"読み込みエラー", true, "タイルセットデータ %s が見つかりません", "*Data/BasicData/TileSetData.dat"},
         {"ファイル読み込みエラー", true, "タイルセットデータの読み込みに失敗しました", ""}, End::kRefused, End::kRefused,
         "*Data/BasicData/TileSetData.dat"},
        {"MapData/Map003.mps",
         [] {
             MapData m;
             m.header.name = kDataText;
             m.ResizeMapLayers();
             zvtools::MapFileOptions o;
             o.file = CheckedDataFile();
             return zvtools::BuildMapFile(m, o);
         },
         {"読み込みエラー", true, "マップファイル %s がありません", "*Data/MapData/Map003.mps"},
         {"マップ移動エラー", true, "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。", "MapData/Map003.mps"},
         End::kEndedByItself, End::kEndedByItself, "Data/MapData/Map003.mps"},
    };
    for (const char *name : {"DataBase", "CDataBase", "SysDataBase"}) {
        const std::string base = std::string("BasicData/") + name;
        // A damaged database is shown and the game goes on without it (the system database's
        // start map is then missing, which ends it).
        cases.push_back({base + ".dat", CheckedDatabase,
                         {"読み込みエラー", true,
                          "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
                          "Data/" + base + ".dat"},
                         {"MsgBox", false, "データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。", base},
                         End::kRefused, End::kGoesOn,
                         "Data/" + base + ".dat"});
    }
    return cases;
}

}  // namespace

// Every damage of every file the start reads is shown once, never taken silently.
TEST(DamagedGameProgram, EveryDamagedStartFileIsShownOnce) {
    for (const DataFileCase &c : StartFileCases()) {
        for (Damage damage : kEveryDamage) {
            // "Game.dat" has no byte sum: a changed value in it cannot be seen.
            if (damage == Damage::kFourFlippedBits && !c.checked) continue;
            SCOPED_TRACE(c.file + ", " + DamageName(damage));
            GameFolder game;
            WriteRunningGame(game);
            game.ChooseSoftwareRenderer();
            const fs::path target = game.Root() / "Data" / c.file;
            if (damage == Damage::kMissing) {
                fs::remove(target);
            } else {
                const std::string whole = ReadFile(target);
                const Bytes bytes = damage == Damage::kFourFlippedBits ? c.checked() : Bytes(whole.begin(), whole.end());
                const Bytes damaged = Damaged(bytes, damage, DataTextAt(bytes));
                WriteFile(target, std::string(damaged.begin(), damaged.end()));
            }
            const RunResult run = RunAnsweringBoxes(game, (damage == Damage::kMissing ? c.missingEnd : c.damagedEnd) == End::kGoesOn);
            const std::string described = Describe(run);
            const bool broken = fs::exists(target.string() + ".broken");

            if (damage == Damage::kFourFlippedBits || (damage == Damage::kRandomBytes && broken)) {
                // The byte sum finds the damage (random bytes may read as the file): the file is moved
                // aside and the program ends with 1, naming it in a box before the game runs, or on
                // the error panel (which leaves out the program's folder) once it runs.
                EXPECT_TRUE(broken) << described;
                EXPECT_EQ(run.exitCode, kExitRefused) << described;
                const std::string path = Resolved(c.brokenPath, game);
                const std::string log = ReadFile(game.Root() / "Game_ErrorLog.txt");
                size_t shown = std::count_if(run.boxes.begin(), run.boxes.end(), [&](const ProgramWindow &box) {
                    return Expected{"Error!", false, kBroken, path}.Matches(box);
                });
                // The panel's line leaves out everything up to the program's folder.
                const std::string folder = ProgramFolder(game);
                const std::string logged = path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : path;
                for (int language : {0, 1}) {
                    std::string line = InLanguage(kBroken, language);
                    line = logged + line.substr(line.find("%s") + 2, line.find('\n') - line.find("%s") - 2);
                    shown += log.find(line) != std::string::npos ? 1 : 0;
                }
                EXPECT_EQ(shown, 1u) << described << "\nthe log: " << log;
                continue;
            }
            Expected expected = damage == Damage::kMissing ? c.missing : c.damaged;
            expected.path = Resolved(expected.path, game);
            if (run.boxes.empty()) {
                ADD_FAILURE() << "nothing shown: " << described;
                continue;
            }
            EXPECT_TRUE(expected.Matches(run.boxes[0])) << described;
            EXPECT_EQ(std::count_if(run.boxes.begin(), run.boxes.end(), [&](const ProgramWindow &b) { return expected.Matches(b); }), 1)
                << "shown once: " << described;
            switch (damage == Damage::kMissing ? c.missingEnd : c.damagedEnd) {
            case End::kRefused: EXPECT_EQ(run.exitCode, kExitRefused) << described; break;
            case End::kEndedByItself:
                EXPECT_EQ(run.exitCode, 0) << described;
                EXPECT_FALSE(run.closed) << described;
                break;
            case End::kGoesOn: EXPECT_EQ(run.exitCode, 0) << described; break;
            }
        }
    }
}

// A transfer to a map damaged mid-game shows the map's box, and the game ends.
TEST(DamagedGameProgram, ATransferToADamagedMapIsShown) {
    CommonEvent transfer;
    transfer.name = "Transfer";
    transfer.trigger = 0x61;  // auto start
    transfer.commands = {EventCmd({180, 30}), EventCmd({130, -1, 1, 1, 4}), EventCmd({-1})};
    GameFolder game;
    const std::vector<CommonEvent> events = {transfer};
    for (const auto &file : BuildSmallGameFiles("Program Test Game", &events, [](Database &system) {
             system.ResizeDatabaseData(0, 5);
             system.SetDatabaseString(0, 4, 0, "MapData/Map004.mps");
         }))
        WriteFile(game.Root() / "Data" / file.first, std::string(file.second.begin(), file.second.end()));
    const std::string map = ReadFile(game.Root() / "Data/MapData/Map003.mps");
    WriteFile(game.Root() / "Data/MapData/Map004.mps", map.substr(0, map.size() - 1));
    game.ChooseSoftwareRenderer();

    const RunResult run = RunAnsweringBoxes(game, false);
    ASSERT_EQ(run.boxes.size(), 1u) << Describe(run);
    EXPECT_TRUE((Expected{"マップ移動エラー", true,
                          "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。", "MapData/Map004.mps"})
                    .Matches(run.boxes[0]))
        << Describe(run);
    EXPECT_FALSE(run.closed) << "the game ended by itself";
}

namespace {

// The small game packed into "Data.kiro" with every file compressed, under the player's key of
// archive type 12 (or another key text when given); the data folder is gone.
Bytes PackedGame(const GameFolder &game, const std::string &keyText) {
    const fs::path folder = game.Root() / "Packed";
    for (const auto &file : BuildSmallGameFiles("Program Test Game"))
        WriteFile(folder / file.first, std::string(file.second.begin(), file.second.end()));
    KiroNode root;
    std::string error;
    EXPECT_TRUE(ReadFolderTree(WideToUtf8String(folder.u16string()), &root, &error)) << error;
    fs::remove_all(folder);
    KiroOptions options;
    options.useKeyText = true;
    options.keyText = keyText;
    options.keyType = 314;
    options.compression = KIRO_LZ;
    Bytes archive;
    EXPECT_TRUE(BuildKiroArchive(root, options, archive, &error)) << error;
    return archive;
}

int VisitFirstStored(void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *entry) {
    if (!(entry->attributes & ARCHIVE_ATTR_DIRECTORY) && entry->dataOffset == 0) {
        std::string name = WideToUtf8String(path);
        std::replace(name.begin(), name.end(), '\\', '/');
        *static_cast<std::string *>(user) = name;
        return 1;
    }
    return 0;
}

// The inner path of the file whose stored bytes come first in the data area.
std::string FirstStoredFile(Bytes archive, const std::string &key) {
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    std::string name;
    if (OpenResourceArchiveInMemory(&a, archive.data(), archive.size(), 1, 0, key.c_str(), nullptr) == 0) {
        WalkResourceArchive(&a, VisitFirstStored, &name);
        CloseResourceArchive(&a);
    }
    return name;
}

}  // namespace

// A damaged "Data.kiro" is named once, with what is wrong with it, and the start ends with 1: no
// box about a file it could not give, nor about anything else.
TEST(DamagedGameProgram, ADamagedArchiveIsNamedOnceWithItsDamage) {
    const char *kHead = "以下のゲームデータのアーカイブが壊れているため、読み込めません。起動を中止します。\r\n\r\n %s\r\n\r\n%s";
    struct Case {
        const char *name;
        std::string keyText;                      // the key the archive was made with
        std::function<void(Bytes &)> damage;
        const char *reason;                       // a catalogue key, its %s the damaged file
    };
    const std::string playerKey = BuildArchiveKeyText(12);
    const Case cases[] = {
        {"header: the table's offset beyond the file", playerKey, [](Bytes &b) { b[16 + 5] ^= 0x40; },
         "ヘッダーが示す位置がファイルの外にあります（途中で切れているか、ヘッダーが壊れています）。"},
        {"cut in half", playerKey, [](Bytes &b) { b.resize(b.size() / 2); },
         "ヘッダーが示す位置がファイルの外にあります（途中で切れているか、ヘッダーが壊れています）。"},
        {"directory: the table's last bytes changed", playerKey,
         [](Bytes &b) {
             for (size_t i = b.size() - 24; i < b.size(); ++i) b[i] ^= 0x5A;
         },
         "ファイル一覧が壊れています（途中で切れているか、書き換えられています）。"},
        {"directory: cut by one byte", playerKey, [](Bytes &b) { b.pop_back(); },
         "ファイル一覧が壊れています（途中で切れているか、書き換えられています）。"},
        {"data: the first file's stored bytes changed", playerKey,
         [](Bytes &b) {
             for (size_t i = 64; i < 64 + 16; ++i) b[i] ^= 0xA5;
         },
         "中のファイル %s のデータが壊れています。"},
        {"key: made with another key", BuildArchiveKeyText(10), [](Bytes &) {},
         "このゲームの暗号キーで作られていないため、ファイル一覧を読めません。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        Bytes archive = PackedGame(game, c.keyText);
        const std::string firstFile = FirstStoredFile(archive, c.keyText);
        ASSERT_FALSE(firstFile.empty());
        c.damage(archive);
        WriteFile(game.Root() / "Data.kiro", std::string(archive.begin(), archive.end()));
        game.ChooseSoftwareRenderer();

        Program program(game.Root(), L"");
        ASSERT_TRUE(program.Started());
        const AnsweredRun run = AwaitExitAnsweringBoxes(program);
        const std::vector<ProgramWindow> &boxes = run.boxes;
        EXPECT_EQ(run.exitCode, kExitRefused);
        if (boxes.size() != 1) {
            ADD_FAILURE() << boxes.size() << " boxes, not one";
            continue;
        }
        EXPECT_EQ(boxes[0].caption, L"Error!");
        bool matched = false;
        for (int language : {0, 1}) {
            std::string reason = InLanguage(c.reason, language);
            if (reason.find("%s") != std::string::npos) reason.replace(reason.find("%s"), 2, firstFile);
            std::string text = InLanguage(kHead, language);
            text.replace(text.find("%s"), 2, ProgramFolder(game) + "Data.kiro");
            text.replace(text.find("%s"), 2, reason);
            matched |= Flat(boxes[0].text) == FlatText(text);
        }
        EXPECT_TRUE(matched) << Utf8(boxes[0].text);
    }
}

// A sound effect whose file cannot be played is reported as its missing file is: the same title
// and place lines in "Game_ErrorLog.txt", the line between naming the file and why; a file the
// sound layer decodes nothing of (a WAVE without its data), one of a format no output plays (255
// channels, 4,294,967,295 Hz) and a MIDI file (here of a track length 0xFFFFFFFF), which the
// sound layer does not play, named by its row or by a text. (A file cut in half plays what is
// there: GameSound's table of files as games ship them plays it.) The game plays the effect and
// ends; a report holds it on its panel until the window is closed.
TEST(DamagedGameProgram, ASoundThatCannotBeDecodedIsReportedAsAMissingOneIs) {
    zvtools::WaveFileSpec spec;
    const Bytes wave = zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(zvtools::MakeToneSignal(2, 22050, 44100, 1000, 0.5), 1, 16));
    // The WAVE with fields of its "fmt " chunk changed: (offset, bytes, value) little-endian.
    auto changed = [&wave](std::initializer_list<std::array<uint32_t, 3>> fields) {
        Bytes b = wave;
        for (const auto &f : fields)
            for (uint32_t i = 0; i < f[1]; ++i) b[f[0] + i] = uint8_t(f[2] >> (8 * i));
        return b;
    };
    const Bytes channels255 = changed({{22, 2, 255}, {28, 4, 44100u * 510u}, {32, 2, 510}});
    const Bytes rate4g = changed({{24, 4, 0xFFFFFFFFu}});
    Bytes noData(wave.begin(), wave.begin() + 36);  // the header and "fmt ", no "data" chunk
    noData[4] = uint8_t(noData.size() - 8);
    Bytes midi = zvtools::BuildMidiFile({{60, 64, 480}});
    std::fill(midi.begin() + 18, midi.begin() + 22, uint8_t(0xFF));  // the track's length
    const char *kRowLine = "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が音声ファイルとして認識できませんでした";
    const char *kTextLine = "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識できませんでした\n";
    const struct {
        const char *name;
        std::string file;        // below the data folder
        std::optional<Bytes> bytes;  // none: missing
        bool byText;             // the effect named by a text, not by its row
        const char *line2;       // "" : no report
    } cases[] = {
        {"whole", "Sound/se.wav", wave, false, ""},
        {"missing", "Sound/se.wav", std::nullopt, false, "ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"},
        {"a WAVE without a data chunk", "Sound/se.wav", noData, false, kRowLine},
        {"a WAVE of 255 channels", "Sound/se.wav", channels255, false, kRowLine},
        {"a WAVE of 4,294,967,295 Hz", "Sound/se.wav", rate4g, false, kRowLine},
        {"a WAVE of 4,294,967,295 Hz by a text", "Sound/se.wav", rate4g, true, kTextLine},
        {"MIDI of a track length 0xFFFFFFFF by a text", "Sound/se.mid", midi, true, kTextLine},
        {"MIDI of a track length 0xFFFFFFFF as a WAVE row", "Sound/se.wav", midi, false, kRowLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CommonEvent event;
        event.name = "Effect";
        event.trigger = 0x61;  // auto start
        const EventCommand play = c.byText ? EventCmd({140, (2 << 24) | 0x020, 0, 0, 0, 100, 100, 0}, 0, {c.file})
                                           : EventCmd({140, 0x020, 0});
        event.commands = {EventCmd({180, 20}), play, EventCmd({122, 3000009, 0x600, 0}, 0, {"played.txt"}),
                          EventCmd({180, 600}), EventCmd({-1})};
        const std::vector<CommonEvent> events = {event};
        GameFolder game;
        const std::string file = c.file;
        for (const auto &f : BuildSmallGameFiles("Program Test Game", &events, [&file](Database &system) {
                 SetSmallGameSoundTypes(system, 1);
                 system.SetDatabaseString(3, 0, 0, file);
             }))
            WriteFile(game.Root() / "Data" / f.first, std::string(f.second.begin(), f.second.end()));
        if (c.bytes) WriteFile(game.Root() / "Data" / c.file, std::string(c.bytes->begin(), c.bytes->end()));
        game.ChooseSoftwareRenderer();
        Program program(game.Root(), L"-f Data");
        ASSERT_TRUE(program.Started());
        ProgramWindow main;
        ASSERT_TRUE(program.Await(false, &main));
        // The play reports a sound it cannot use at once (its panel then holds the game), or the
        // event goes on past it.
        const fs::path logPath = game.Root() / "Game_ErrorLog.txt";
        AwaitOutcome([&] { return fs::exists(logPath) || fs::exists(game.Root() / "Data/played.txt") || program.Exited(); });
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        program.AwaitExit();
        const std::string log = ReadFile(logPath);
        if (*c.line2 == '\0') {
            EXPECT_EQ(log, "") << "a whole file is not reported";
            continue;
        }
        // The game's language is Japanese: its lines as the catalogue keys give them. The file by
        // its full path in the game folder.
        std::string line2 = c.line2;
        if (line2.find("%d") != std::string::npos) {
            line2.replace(line2.find("%d"), 2, "3");
            line2.replace(line2.find("%d"), 2, "0");
        }
        line2.replace(line2.find("%s"), 2, ProgramFolder(game) + "Data/" + c.file);
        // Each line as the log writes it: a line break in it as CR LF, then CR CR LF.
        auto logged = [](const std::string &line) {
            std::string out;
            for (char ch : line) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            return out + "\r\r\n";
        };
        // A text's report has no place line; a row's names the event.
        const std::string expectedHead =
            logged("音声ファイル読み込みエラー") + logged(line2) + (c.byText ? logged("") : std::string("処理地点:【"));
        EXPECT_EQ(log.rfind(expectedHead, 0), 0u) << log;
        EXPECT_NE(log.find("--------------------\r\r\n"), std::string::npos) << log;
    }
}

}  // namespace file_DamagedGameProgramTest
