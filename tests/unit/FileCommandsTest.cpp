// The download, file and special commands: the map-setting text, the paths the file and special
// commands refuse (outside the game folder, the data folder for deletions), copies that replace
// their destination only whole, the frame wait, and the download command's URL, form and browser
// handling on the download service's fake transport.
#include "app/Download.h"
#include "app/FileCommands.h"
#include "app/FrameLoop.h"
#include "app/InterpreterWiring.h"
#include "app/StartupState.h"
#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/MapSettingTable.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/OutcomeWait.h"
#include "unit/TempFolder.h"

#include "FakeHttpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace interp;
using zvtools::InstallFakeHttp;

namespace {

// ---- The map-setting text ---------------------------------------------------------------------

TEST(MapSettingText, FieldsSlotsAndRefusals) {
    // The form is "file=>slot,x,y/frames,step", and slot 3 fills entry 4. A missing x or y takes
    // the last number text there was: "5" alone gives slot 5, x 5 and y 5, and "2,7" gives x 7 and
    // y 7. Frames and step are 1 when left out or below 1, so "/0,-9" stores 1 and 1, and the
    // extra ",99" is dropped. Slots of 0 or less are ignored without storing, while 10000 has a
    // result of its own.
    const struct {
        const char *text;
        MapSettingResult result;
        size_t entry;  // the filled entry (slot + 1)
        const char *file;
        int x, y, frames, step;
    } rows[] = {
        {"w.png=>3,8,-4/4,10", MapSettingResult::kStored, 4, "w.png", 8, -4, 4, 10},
        {"w.png=>3,8,-4", MapSettingResult::kStored, 4, "w.png", 8, -4, 1, 1},
        {"w.png=>5", MapSettingResult::kStored, 6, "w.png", 5, 5, 1, 1},  // the slot's text read three times
        {"w.png=>2,7", MapSettingResult::kStored, 3, "w.png", 7, 7, 1, 1},
        {"w.png=> 1, 2 ,3/0,-9,99", MapSettingResult::kStored, 2, "w.png", 2, 3, 1, 1},
        {"a=>1=>2", MapSettingResult::kStored, 2, "a", 1, 1, 1, 1},  // the file name ends at the first "=>"
        {"a=>b=>1,2", MapSettingResult::kIgnored, 0, "", 0, 0, 0, 0},  // "b=>1" reads as 0
        {"w.png=>1,2,3/4", MapSettingResult::kStored, 2, "w.png", 2, 3, 4, 1},
        {"=>1,2,3/4,5", MapSettingResult::kStored, 2, "", 2, 3, 4, 5},
        {"w.png=>0,8,-4/4,10", MapSettingResult::kIgnored, 0, "", 0, 0, 0, 0},
        {"w.png=>-3,8", MapSettingResult::kIgnored, 0, "", 0, 0, 0, 0},
        {"w.png=>10000,1,1", MapSettingResult::kSlotTooLarge, 0, "", 0, 0, 0, 0},
        {"w.png=>2147483647", MapSettingResult::kSlotTooLarge, 0, "", 0, 0, 0, 0},
        {"w.png>3,8", MapSettingResult::kNoArrow, 0, "", 0, 0, 0, 0},
        {"reset", MapSettingResult::kNoArrow, 0, "", 0, 0, 0, 0},
    };
    for (const auto &row : rows) {
        // A fresh table for each row, so an entry stored by one text cannot hide that the next one
        // stored nothing.
        MapSettingTable table;
        EXPECT_EQ(ApplyMapSettingText(table, row.text), row.result) << row.text;
        if (row.result != MapSettingResult::kStored) {
            EXPECT_TRUE(table.file.empty()) << row.text;
            continue;
        }
        ASSERT_GT(table.file.size(), row.entry) << row.text;
        // The lists are parallel and share one index, so they have to grow together; a shorter one
        // would be read past its end at the same entry.
        for (const auto *list : {&table.x, &table.y, &table.frames, &table.step})
            EXPECT_EQ(list->size(), table.file.size()) << row.text;
        EXPECT_EQ(table.file[row.entry], row.file) << row.text;
        EXPECT_EQ(table.x[row.entry], row.x) << row.text;
        EXPECT_EQ(table.y[row.entry], row.y) << row.text;
        EXPECT_EQ(table.frames[row.entry], row.frames) << row.text;
        EXPECT_EQ(table.step[row.entry], row.step) << row.text;
    }
}

TEST(MapSettingText, EntriesStayUntilReset) {
    MapSettingTable table;
    ASSERT_EQ(ApplyMapSettingText(table, "a.png=>5,1,1"), MapSettingResult::kStored);
    ASSERT_EQ(ApplyMapSettingText(table, "b.png=>1,2,2"), MapSettingResult::kStored);
    // Slot 5 fills entry 6, which needs 7 places. Slot 1 then fills entry 2 inside the existing
    // size.
    EXPECT_EQ(table.file.size(), 7u);  // not shortened by the lower slot
    EXPECT_EQ(table.file[6], "a.png");
    EXPECT_EQ(table.file[2], "b.png");
    // Only the upper-case word resets; "reset" in the table above is taken as a text without an
    // arrow.
    EXPECT_EQ(ApplyMapSettingText(table, "RESET"), MapSettingResult::kReset);
    EXPECT_TRUE(table.file.empty());
    EXPECT_TRUE(table.step.empty());
}

// ---- The commands ------------------------------------------------------------------------------

// A game folder as the current folder, the interpreter and the recorded reports.
class FileCommands : public ::testing::Test {
protected:
    // The folders, the opener, the pending wait and the reload request are program-wide, so the
    // old folders and opener are kept here and put back by the destructor. With the temporary
    // folder as both current and executable folder, the relative paths in the tests land inside
    // it.
    FileCommands() : savedFolder_(GetDataFolderText()), savedExe_(ExeFolderText()) {
        InstallFileCommands();
        SetDataFolderText("Data/");
        ExeFolderText() = folder.Utf8();
        fs::current_path(folder.Path());
        GetScreenState().chipImages = MapSettingTable();
        GetSceneControl().reloadRequest = 0;
        GetFrameRateState().pendingWait = 0;
        // Ten empty string variables, so the indexes 1 to 3 used by the tests exist.
        GetVariableStore().stringVariables.assign(10, std::string());
        // Stands in for the browser: the URL is recorded, and true reports it as opened.
        previousOpener_ = SetUrlOpener([](const std::string &url) {
            OpenedUrls().push_back(url);
            return true;
        });
        OpenedUrls().clear();
    }
    // Ends a download that a failed test left running before the opener and folders are restored,
    // so that it cannot carry over into the next test.
    ~FileCommands() override {
        AbortDownload();
        if (GetDownloadState().busy) EndDownload();
        SetUrlOpener(previousOpener_);
        GetScreenState().chipImages = MapSettingTable();
        GetSceneControl().reloadRequest = 0;
        GetFrameRateState().pendingWait = 0;
        SetDataFolderText(savedFolder_);
        ExeFolderText() = savedExe_;
    }
    // Static because the opener captures nothing and so cannot reach the fixture. The constructor
    // empties it, since it outlives a single test.
    static std::vector<std::string> &OpenedUrls() {
        static std::vector<std::string> urls;
        return urls;
    }
    // Runs one command as the dispatcher does; it always completes.
    void Exec(int code, std::vector<int32_t> args, std::vector<std::string> texts) {
        // The command is followed by code -1, the end of the event, as in a list that was read
        // from a file.
        list = {Cmd(code, std::move(args), 0, std::move(texts)), Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        // The handler is called directly and no interpreter loop runs, so the current command has
        // to be set by hand after the start.
        in.current = &list[0];
        const CommandEntry *entry = FindCommandEntry(code);
        ASSERT_TRUE(entry && entry->handler) << code;
        EXPECT_TRUE(entry->handler(in));
    }
    // Each check polls the service first and then looks at its busy flag. If the cap runs out, the
    // assertion fails here, but the calling test continues.
    void Finish() {
        zvwait::AwaitOutcome(
            [] {
                PollDownload();
                return !GetDownloadState().busy;
            },
            zvwait::kOutcomeCapMs, 1);
        ASSERT_FALSE(GetDownloadState().busy);
    }
    bool Exists(const std::string &relative) const { return fs::exists(folder / relative); }

    TempFolder folder;
    InterpreterScope scope;
    CommandList list;
    EventInterpreter in;

private:
    std::string savedFolder_, savedExe_;
    UrlOpener previousOpener_ = nullptr;
};

// Says that files outside the game folder cannot be written or read and that "./" is not allowed
// either.
const char kUnsafe[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
// Says that operations inside the Data folder, "../" and "./" are refused. It mentions "../" too,
// yet such a path gets the text above, so the two texts show which check refused a path.
const char kDataRefused[] = "Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。";

TEST_F(FileCommands, DeleteRefusesTheDataFolderAndPathsOutside) {
    const struct {
        const char *path;
        const char *report;  // null: deleted without a report
    } rows[] = {
        {"Data/a.txt", kDataRefused}, {"data/a.txt", kDataRefused}, {"DATA/a.txt", kDataRefused},
        {"Data\\a.txt", kDataRefused}, {"../a.txt", kUnsafe}, {"./Save/a.txt", kUnsafe},
        {"Save/a.txt", nullptr}, {"Save\\b.txt", nullptr}, {"Save/missing.txt", nullptr},
    };
    for (const auto &row : rows) {
        // Written again for each row, because the rows that are allowed to delete remove the files
        // in Save.
        folder.Write("Data/a.txt", "d");
        folder.Write("Save/a.txt", "s");
        folder.Write("Save/b.txt", "s");
        scope.data.reports.clear();
        // Operation 3 deletes. The Data folder is recognised in any letter case and with either
        // slash, and deleting a file that does not exist is not reported.
        Exec(1000, {3}, {row.path});
        if (row.report) {
            ASSERT_EQ(scope.ReportLines(), std::vector<std::string>{row.report}) << row.path;
            // The report shows the path as the event gave it, with its own slashes and letter
            // case.
            EXPECT_EQ(scope.data.reports[0].line2, row.path);
        } else {
            EXPECT_TRUE(scope.data.reports.empty()) << row.path;
            std::string path = row.path;
            // Outside Windows a backslash is an ordinary character in a name, so the check has to
            // look for the path with forward slashes.
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_FALSE(Exists(path)) << row.path;
        }
        EXPECT_TRUE(Exists("Data/a.txt")) << row.path;
    }
}

// In the program the file, string and CSV commands name their files from the game folder (the
// program's folder followed by the data folder), where the save command writes; the current folder
// stays the program's.
TEST_F(FileCommands, TheProgramNamesFilesFromTheGameFolderAsTheSavesAre) {
    const InterpreterLinks savedLinks = GetInterpreterLinks();
    const std::string savedGame = GetGameFolderText();
    // Replaces the links for the whole program, hence the copy taken above and put back at the
    // end. The checks between do not leave the test, so the restoring lines are reached even when
    // one fails.
    InstallProgramInterpreterLinks(nullptr);
    // The game folder now lies one level below the current folder. A command that still used the
    // current folder would miss the save or write next to Data.
    SetGameFolderText(folder.Utf8() + "Data/");
    folder.Write("Data/Save/SaveData01.sav", "save");
    Exec(1000, {2}, {"Save/SaveData01.sav", "Save/Backup01.sav"});
    EXPECT_EQ(folder.Read("Data/Save/Backup01.sav"), "save");
    auto &strings = GetVariableStore().stringVariables;
    // 3000001 stands for string variable 1. The file is found only from the game folder, and the
    // answer "1" is stored in that variable.
    Exec(122, {3000001, 0x500, 0}, {"<<GET_FILE_EXIST>>Save/SaveData01.sav"});
    EXPECT_EQ(strings[1], "1");
    Exec(122, {3000002, 0x700, 0}, {"Save"});
    EXPECT_EQ(strings[2].find("SaveData01.sav") != std::string::npos, true) << strings[2];
    // Writes string variable 1 to the file. It still holds the "1" from the existence test, which
    // is the content expected below.
    Exec(122, {3000001, 0x600, 0}, {"Notes/out.txt"});
    EXPECT_EQ(folder.Read("Data/Notes/out.txt"), "1");
    EXPECT_FALSE(Exists("Notes"));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.Path()));
    EXPECT_TRUE(scope.data.reports.empty());
    SetGameFolderText(savedGame);
    GetInterpreterLinks() = savedLinks;
}

// A game packed into archives has no game folder until it writes something: each command that
// writes makes it first, and writes where it would for a loose game.
TEST_F(FileCommands, WritesMakeTheMissingGameFolderOfAPackedGame) {
    const std::string savedGame = GetGameFolderText();
    // Gives the string write of the first row something to put in its file.
    GetVariableStore().stringVariables[1] = "text";
    const struct {
        const char *what;
        int code;
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        const char *made;
    } rows[] = {
        {"string write", 122, {3000001, 0x600, 0}, {"Notes/out.txt"}, "Data/Notes/out.txt"},
        {"folder", 1000, {1}, {"Made"}, "Data/Made"},
        {"special folder", 10001, {16}, {"Made"}, "Data/Made"},
    };
    for (const auto &row : rows) {
        // Removed before each row, so that each command has to make the game folder itself and
        // none profits from the one before.
        fs::remove_all(folder / "Data");
        SetGameFolderText(folder.Utf8() + "Data/");
        Exec(row.code, row.args, row.texts);
        EXPECT_TRUE(Exists(row.made)) << row.what;
    }
    EXPECT_TRUE(scope.data.reports.empty());
    SetGameFolderText(savedGame);
}

TEST_F(FileCommands, CopyReplacesWholeOrKeepsTheDestination) {
    folder.Write("src.txt", "new");
    folder.Write("Save/dst.txt", "old");
    // Operation 2 copies the first path to the second and replaces an existing file.
    Exec(1000, {2}, {"src.txt", "Save/dst.txt"});
    EXPECT_TRUE(scope.data.reports.empty());
    EXPECT_EQ(folder.Read("Save/dst.txt"), "new");
    // A missing source is reported and the destination stays as it was.
    folder.Write("Save/dst.txt", "old");
    Exec(1000, {2}, {"none.txt", "Save/dst.txt"});
    ASSERT_EQ(scope.ReportLines(), std::vector<std::string>{"ファイルのコピーに失敗しました。"});
    // The second line of a failed copy joins both paths, so the report tells which copy it was.
    EXPECT_EQ(scope.data.reports[0].line2, "none.txt => Save/dst.txt");
    EXPECT_EQ(folder.Read("Save/dst.txt"), "old");
    // The source is tested first, then the destination.
    for (const auto &pair : {std::pair<const char *, const char *>{"../x", "C:/y"}, {"src.txt", "C:/y"}}) {
        scope.data.reports.clear();
        Exec(1000, {2}, {pair.first, pair.second});
        ASSERT_EQ(scope.ReportLines(), std::vector<std::string>{kUnsafe});
        // Both paths of the first pair are bad, yet a single report comes and it names the source.
        // In the second pair the source is allowed, so the destination is named.
        EXPECT_EQ(scope.data.reports[0].line2, std::string(pair.first) == "../x" ? "../x" : "C:/y");
    }
}

TEST_F(FileCommands, FoldersWaitAndOtherOperations) {
    Exec(1000, {1}, {"Shots"});
    EXPECT_TRUE(fs::is_directory(folder / "Shots"));
    Exec(1000, {1}, {"No/Deeper"});  // one level only, silently
    EXPECT_FALSE(Exists("No"));
    Exec(1000, {1}, {"../Out"});
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "Out"));
    // Three folders were asked for and one report came: the missing parent "No" fails without a
    // word, only the path outside is reported.
    EXPECT_EQ(scope.ReportLines(), std::vector<std::string>{kUnsafe});

    // Operation 5 adds to the pending wait and never lets it fall below 0: 30 - 100 would be -70
    // and becomes 0, while 30 + 50 gives 80.
    const struct {
        int pending, add, expected;
    } waits[] = {{30, -100, 0}, {30, 50, 80}, {0, 0, 0}};
    for (const auto &w : waits) {
        GetFrameRateState().pendingWait = w.pending;
        Exec(1000, {5, w.add}, {});
        EXPECT_EQ(GetFrameRateState().pendingWait, w.expected) << w.pending << " " << w.add;
    }
    scope.data.reports.clear();
    folder.Write("keep.txt", "k");
    // Operation numbers next to the known ones have to do nothing. The texts have the form of a
    // valid copy, so a number that slipped through to the copy would leave copy.txt behind.
    for (int operation : {-1, 6}) Exec(1000, {operation}, {"keep.txt", "copy.txt"});
    for (int operation : {15, 19, 0}) Exec(10001, {operation}, {"keep.txt>>copy.txt"});
    EXPECT_TRUE(scope.data.reports.empty());
    EXPECT_FALSE(Exists("copy.txt"));
}

TEST_F(FileCommands, SpecialCopyFolderAndMapSetting) {
    folder.Write("a.txt", "A");
    // The destination is therefore "b.txt>>c", and no file b.txt may appear.
    Exec(10001, {18}, {"a.txt>>b.txt>>c"});  // everything after the first ">>" names the file
    EXPECT_FALSE(Exists("b.txt"));
#ifndef _WIN32
    EXPECT_EQ(folder.Read("b.txt>>c"), "A");  // Windows allows no ">" in a name: the copy fails silently
#endif
    Exec(10001, {18}, {"a.txt>>d.txt"});
    EXPECT_EQ(folder.Read("d.txt"), "A");
    EXPECT_TRUE(scope.data.reports.empty());
    // "=>" belongs to the map setting; the copy looks for ">>" and reports that it is missing.
    Exec(10001, {18}, {"a.txt=>e.txt"});
    ASSERT_EQ(scope.ReportLines(), std::vector<std::string>{"[Copy Error] Not found \">>\""});
    EXPECT_EQ(scope.data.reports[0].line3, "");
    // Both paths stay inside the game folder; the special folder and screenshot too.
    for (const auto &[op, text] : std::vector<std::pair<int, std::string>>{
             {18, "a.txt>>../e.txt"}, {18, "../a.txt>>e.txt"}, {16, "../Out"}, {16, "C:\\Out"}, {17, "../s.jpg"}}) {
        // Cleared for each path, so that exactly one report per refusal is checked and not a sum
        // of them.
        scope.data.reports.clear();
        Exec(10001, {op}, {text});
        EXPECT_EQ(scope.ReportLines(), std::vector<std::string>{kUnsafe}) << text;
    }
    EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "e.txt"));
    Exec(10001, {16}, {"Made"});
    EXPECT_TRUE(fs::is_directory(folder / "Made"));

    scope.data.reports.clear();
    const MapSettingTable &chips = GetScreenState().chipImages;
    Exec(10001, {20}, {"w.png=>3,8,-4/4,10"});
    // Slot 3 fills entry 4, so the lists have five places.
    ASSERT_EQ(chips.file.size(), 5u);
    EXPECT_EQ(chips.frames[4], 4);
    EXPECT_EQ(GetSceneControl().reloadRequest, 1);
    // Set back by hand, so the check at the end shows whether one of the later texts raises it
    // again.
    GetSceneControl().reloadRequest = 0;
    Exec(10001, {20}, {"w.png=>99999"});
    Exec(10001, {20}, {"w.png"});
    // One report for the slot that is too large and one for the missing arrow. Neither text
    // changes the table, which keeps its five places.
    EXPECT_EQ(scope.ReportLines().size(), 2u);
    EXPECT_EQ(scope.ReportLines()[1], "[MapSetting Error] Not found \"=>\"");
    EXPECT_EQ(chips.file.size(), 5u);
    Exec(10001, {20}, {"RESET"});
    EXPECT_TRUE(chips.file.empty());
    EXPECT_EQ(GetSceneControl().reloadRequest, 0) << "only a stored entry reloads the tile images";
}

// The download command: the URL and form it hands to the service, the browser form, the result
// variable and the busy service.
TEST_F(FileCommands, DownloadCommandUrlsAndForms) {
    // The third argument holds the flags. Bit 2 (4) encodes the query: "x=a b&y=1" becomes
    // "x=a+b&y=1", with "=" and "&" kept as separators. Bit 4 (16) asks for a POST with the third
    // text as its form, and bit 6 (64) encodes that form: "n=a b!" becomes "n=a+b%21". Without the
    // encoding bits the blanks go through as they are.
    const struct {
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        const char *path, *body;
    } rows[] = {
        // Flags B bit 2: the query is form-encoded, the part up to "?" stays.
        {{0, 0, 1 << 2}, {"http://h/ab?x=a b&y=1", "f.txt"}, "/ab?x=a+b&y=1", ""},
        {{0, 0}, {"http://h/a?x=a b", "f.txt"}, "/a?x=a b", ""},
        // POST with a form encoded by bit 6.
        {{0, 0, 1 << 4 | 1 << 6}, {"http://h/p", "f.txt", "n=a b!"}, "/p", "n=a+b%21"},
        {{0, 0, 1 << 4}, {"http://h/p", "f.txt", "n=a b"}, "/p", "n=a b"},
        {{0, 0, 1 << 4}, {"http://h/p", "f.txt"}, "/p", ""},  // no third text: a GET
    };
    for (const auto &row : rows) {
        // Lives for one row, so its record holds the request of that row alone.
        InstallFakeHttp fake(zvtools::FakeHttpResponse{});
        Exec(260, row.args, row.texts);
        // The record is read only after the download has ended; before that the request may not
        // have been made.
        Finish();
        EXPECT_EQ(fake.Record().request.path, row.path) << row.texts[0];
        EXPECT_EQ(fake.Record().request.body, row.body) << row.texts[0];
        // The POST flag alone is not enough: the last row sets it but has no third text, and goes
        // out as a GET.
        EXPECT_EQ(fake.Record().request.verb, *row.body || row.texts.size() == 3 ? "POST" : "GET") << row.texts[0];
    }
    EXPECT_TRUE(scope.data.reports.empty());
}

TEST_F(FileCommands, DownloadCommandBrowserResultAndBusy) {
    const char kScheme[] = "【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。";
    // The start of the URL is compared exactly, so a leading blank or upper-case letters are
    // refused like another scheme.
    for (const char *url : {"ftp://h/x", " http://h/x", "HTTP://h/x"}) {
        scope.data.reports.clear();
        Exec(260, {0, -4}, {url});
        EXPECT_EQ(scope.ReportLines(), std::vector<std::string>{kScheme}) << url;
    }
    // A second argument of -1 or -4 hands the URL to the browser. The service stays idle, so
    // nothing has to be waited for.
    Exec(260, {0, -1}, {"https://h/page"});
    Exec(260, {0, -4}, {"http://h/page"});
    EXPECT_EQ(OpenedUrls(), (std::vector<std::string>{"https://h/page", "http://h/page"}));
    EXPECT_FALSE(GetDownloadState().busy);

    // The received text goes to a result variable above 0 only.
    zvtools::FakeHttpResponse body;
    body.chunks = {"text"};
    for (int32_t result : {0, -2, 3}) {
        InstallFakeHttp fake(body);
        GetVariableStore().stringVariables.assign(10, std::string());
        // Variable 3 is passed as 3000003, the number that stands for string variable 3; 0 and -2
        // are passed as they are and store nothing.
        Exec(260, {1, result == 3 ? 3000003 : result}, {"http://h/t.txt", ""});
        Finish();
        EXPECT_EQ(GetVariableStore().stringVariables[3], result == 3 ? "text" : "") << result;
    }

    // A second download while one runs is refused with the busy text and holds no event.
    zvtools::FakeHttpResponse held = body;
    // Keeps the transfer from finishing, so the service is certain to be busy when the second
    // command arrives.
    held.holdLastRead = true;
    InstallFakeHttp fake(held);
    scope.data.reports.clear();
    Exec(260, {2, 0}, {"http://h/one.txt", "one.txt"});
    // The first event is now held until its download ends.
    EXPECT_EQ(in.waitDownload, 1);
    // Exec works on the fixture's interpreter and resets it, so the second event gets one of its
    // own.
    EventInterpreter other;
    list = {Cmd(260, {2, 0}, 0, {"http://h/\\v[1].txt", "two.txt"}), Cmd(-1)};
    StartInterpreter(other, list, -1, 0);
    other.current = &list[0];
    // The command completes although the download was refused, so the second event simply goes on.
    EXPECT_TRUE(ExecDownloadCommand(other));
    EXPECT_EQ(other.waitDownload, 0);
    ASSERT_EQ(scope.ReportLines(), std::vector<std::string>{"前のインターネット接続が未終了です、以下のURLに接続できませんでした"});
    // The URL is reported as it was written, with "\v[1]" not replaced by a value.
    EXPECT_EQ(scope.data.reports[0].line2, "http://h/\\v[1].txt");
    EXPECT_EQ(scope.data.reports[0].line3, "");
    AbortDownload();
    // An aborted download leaves no partial file under the target's name.
    EXPECT_FALSE(Exists("one.txt"));
    // An unsafe target is refused before the service starts.
    scope.data.reports.clear();
    Exec(260, {2, 0}, {"http://h/x", "../x.txt"});
    EXPECT_EQ(scope.ReportLines(), std::vector<std::string>{kUnsafe});
    // Exec reset the interpreter, so 0 here means that the refused download set no new wait.
    EXPECT_EQ(in.waitDownload, 0);
    EXPECT_FALSE(GetDownloadState().busy);
}

}  // namespace
