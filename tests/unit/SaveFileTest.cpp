// Save files: names, the round trip of every section through a real file, the cache, slot
// variables, broken and foreign files, interrupted writes, the screen-state section at every
// format version and the replay section.
#include "TempFolder.h"

#include "data/CommonEventNames.h"
#include "data/CrtRandom.h"
#include "data/GameStateSetup.h"
#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/SaveStream.h"
#include "data/SceneControl.h"
#include "MdAtomicWrite.h"
#include "MdPlatformFs.h"
#include "interpreter/EventInterpreter.h"
#include "scene/PictureList.h"
#include "scene/SaveCommands.h"
#include "scene/SaveManager.h"
#include "sound/SoundManager.h"
#include "text/MessageCatalogue.h"

#include "GameWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// This file's own names, apart from those of the other files in its unity group.
namespace file_SaveFileTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

namespace {

namespace fs = std::filesystem;

// One call of either report service. A report before the exit has a single text, so it is kept
// with flush false and two empty lines.
struct Report {
    bool flush;
    std::string l1, l2, l3;
};

// A file that cannot be opened gives an empty vector, so callers that need its bytes must know
// that it exists.
std::vector<uint8_t> ReadAll(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The folder must exist already: a stream that fails to open writes nothing and says nothing.
void WriteAll(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The plain body of a save file (descrambled with its own keys).
std::vector<uint8_t> PlainBody(std::vector<uint8_t> file) {
    // The keys lie in the 20-byte header, which stays unscrambled, so they can be read before the
    // body is. The file must have at least 10 bytes.
    const uint8_t keys[3] = {file[0], file[3], file[9]};
    DescrambleDataBuffer(file.data(), 20, static_cast<int32_t>(file.size()), 3, keys, 0, nullptr, "");
    return file;
}

// A file of the plain body `plain` with all three keys 0 (read unscrambled, sum not tested).
std::vector<uint8_t> Unscrambled(std::vector<uint8_t> plain) {
    // Byte 2, the check byte, keeps its old value, which may no longer suit the body; with zero
    // keys such a file still loads.
    plain[0] = plain[3] = plain[9] = 0;
    return plain;
}

// A file of the plain body re-scrambled with its keys and a correct check byte.
std::vector<uint8_t> Rescrambled(std::vector<uint8_t> plain) {
    const uint8_t keys[3] = {plain[0], plain[3], plain[9]};
    uint8_t check = 0;
    DescrambleDataBuffer(plain.data(), 20, static_cast<int32_t>(plain.size()), 3, keys, -1, &check, "");
    // The check byte lies before offset 20, so storing it leaves the scrambled body alone.
    plain[2] = check;
    return plain;
}

// Gives each test a game folder of its own and fresh global state. Reports and exit requests are
// collected instead of carried out, so the code under test runs on after asking for an exit, and a
// test can look at both lists afterwards.
class SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SetGameFolderText(folder.Utf8());
        GetGameSettings() = GameSettings();
        GetGameSettings().strings.resize(16);
        // The title is written into every save and compared at the load, so a test that changes it
        // turns its own saves into another game's.
        GetGameSettings().strings[0] = "Test Quest";
        DataServices s = MakeDefaultDataServices();
        s.reportError = [this](bool flush, const std::string &a, const std::string &b, const std::string &c) {
            reports.push_back({flush, a, b, c});
        };
        s.reportBeforeExit = [this](const std::string &a) { reports.push_back({false, a, "", ""}); };
        s.exitProcess = [this](int code) { exitCodes.push_back(code); };
        // Held by pointer so that TearDown can end the services at a chosen moment; their handlers
        // use this fixture's members.
        services_ = std::make_unique<ScopedDataServices>(s);
        // A new manager has an empty cache and no notes of missing files. The tests call this
        // whenever the next read must come from the disk.
        ReplaceSaveManager();
        GetScreenState() = ScreenState();
        // The variable database and its project file, which its save section reads.
        Database vars;
        // One type with one field and three data entries. The same database goes into memory and
        // into the project file, so that both agree when a save is read.
        vars.kind = kVariableDatabase;
        zvtools::AddDatabaseType(vars, "Vars", {{"value"}}, 3);
        SetDataFolderText(folder.Utf8() + "Data/");
        fs::create_directories(File("Data/BasicData"));
        WriteAll(File("Data/BasicData/CDataBase.project"), zvtools::BuildDatabaseProject(vars));
        GetVariableDatabase() = vars;
        // Type 14 of the system database sizes the normal variables of every new store.
        GetSystemDatabase().ResizeDatabaseTypes(16);
        GetSystemDatabase().ResizeDatabaseData(14, 20);
        // The store must be made after the resize above, which gives it the normal variables 0 to
        // 19; the tests write number 10, ID 2000010.
        GetVariableStore() = VariableStore();
        // Assigning a new store replaces its link to the screen state as well, so the link is set
        // again after each assignment.
        GetVariableStore().systemState = &GetScreenState();
        GetSaveLoadLinks() = SaveLoadLinks();
        SetReplayPlaying(false);
        // A constant seed keeps the scrambling keys from changing between runs.
        SaveKeySeedHook = [] { return 12345u; };
    }
    void TearDown() override {
        // The injected failure is global and a failed ASSERT leaves a test early, so it is cleared
        // here too.
        SetAtomicWriteFailure(ATOMIC_WRITE_NO_FAILURE);
        SetReplayPlaying(false);
        ReplaceSaveManager();
        SaveKeySeedHook = nullptr;
        SaveFreeBytesHook = nullptr;
        GetVariableStore() = VariableStore();
        GetScreenState() = ScreenState();
        GetVariableStore().systemState = &GetScreenState();
        GetVariableDatabase() = Database();
        GetSystemDatabase() = savedSystem_;
        GetSceneControl() = SceneControl();
        SetGameFolderText(saved_);
        SetDataFolderText(savedData_);
        // The services go last: a report made during the steps above still finds its lists, and no
        // handler outlives the fixture it points to.
        services_.reset();
    }
    fs::path File(const std::string &name) { return folder / name; }
    // A saved game in slot `slot` with some state of every section that has fields here.
    void SaveSample(int slot) {
        // String variable 2 is written below, so the list must hold at least three entries first.
        GetVariableStore().stringVariables.resize(5);
        WriteIntVariable(2000000 + 10, 500);
        WriteStringVariable(3000000 + 2, "名前");
        GetScreenState().messageWindowX = 77;
        GetScreenState().fontNames[2] = "Serif";
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(SaveGameToSlot(slot, kDefaultSavePrefix));
    }

    TempFolder folder;
    std::vector<Report> reports;
    std::vector<int> exitCodes;

private:
    // These initialisers run when the fixture is constructed, before SetUp changes anything, so
    // they hold the state to return to.
    std::string saved_ = GetGameFolderText();
    std::string savedData_ = GetDataFolderText();
    Database savedSystem_ = GetSystemDatabase();
    std::unique_ptr<ScopedDataServices> services_;
};

// Slot 0 takes the prefix as the whole file name, without number or extension. Other slots get at
// least two digits and ".sav"; 100 keeps its three digits, and -3 becomes "-03".
TEST(SaveNames, SlotsAndPrefixes) {
    struct Case {
        int slot;
        const char *prefix, *name;
    } cases[] = {
        {5, "Save/SaveData", "Save/SaveData05.sav"},   {100, "Save/SaveData", "Save/SaveData100.sav"},
        {1, "Save/SaveData", "Save/SaveData01.sav"},   {0, "Save/SaveData", "Save/SaveData"},
        {0, "Save/Other.dat", "Save/Other.dat"},       {-3, "Save/SaveData", "Save/SaveData-03.sav"},
    };
    for (const Case &c : cases) EXPECT_EQ(SaveSlotFileName(c.slot, c.prefix), c.name) << c.slot;
}

TEST_F(SaveFiles, RoundTripThroughTheFileKeepsEverySection) {
    SaveSample(3);
    ASSERT_TRUE(fs::exists(File("Save/SaveData03.sav")));
    EXPECT_EQ(GetScreenState().lastSaveSlot, 3);
    const std::vector<uint8_t> file = ReadAll(File("Save/SaveData03.sav"));
    // Byte 6 is 'U' for a file whose texts are UTF-8.
    EXPECT_EQ(file[6], 'U');
    EXPECT_EQ(file[8], 0);
    const std::vector<uint8_t> plain = PlainBody(file);
    // The value 25 opens the body at offset 20 and closes it as the last byte.
    EXPECT_EQ(plain[20], 25);
    EXPECT_EQ(plain.back(), 25);

    // Read back into the cache by another manager: the slot variables come from the file.
    ReplaceSaveManager();
    EXPECT_EQ(ReadSaveSlotIntVariable(3, 2000010, kDefaultSavePrefix), 500);
    EXPECT_EQ(ReadSaveSlotStringVariable(3, 3000002, kDefaultSavePrefix), "名前");
    // The manager is new and only slot 3 was read, so the first cache entry is that save.
    SaveStateSnapshot &entry = GetSaveManager().cache.begin()->second;
    EXPECT_EQ(entry.screenState.messageWindowX, 77);
    EXPECT_EQ(entry.screenState.fontNames[2], "Serif");
    EXPECT_EQ(entry.screenState.fullSaveFlag, 1);
    // The cached variables must refer to the screen state of their own entry. A link to the live
    // one would mix the running game with the saved one.
    EXPECT_EQ(entry.variables.systemState, &entry.screenState);

    // Written again from the cache, the body is the same byte for byte.
    const std::string path = GetSaveManager().cache.begin()->first;
    ASSERT_TRUE(WriteSaveFile(true, path));
    const std::vector<uint8_t> again = PlainBody(ReadAll(File("Save/SaveData03.sav")));
    // The comparison starts at offset 20 because the header holds the keys and the check byte,
    // which are not part of the body.
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 20, again.end()), std::vector<uint8_t>(plain.begin() + 20, plain.end()));
    EXPECT_TRUE(reports.empty());
}

TEST_F(SaveFiles, CacheAndMissingFilesAreNotReadTwice) {
    SaveSample(1);
    ReplaceSaveManager();
    // With the second argument false the file is only read into the cache; the running game is not
    // replaced.
    EXPECT_TRUE(LoadGameFromSlot(1, false, false, kDefaultSavePrefix));
    fs::remove(File("Save/SaveData01.sav"));
    EXPECT_TRUE(LoadGameFromSlot(1, false, false, kDefaultSavePrefix)) << "cached: no second read";

    // The failed open is remembered for the slot, and only a save or a new manager clears it. Slot
    // 9 below shows this: its file appears after the failure and is still not read.
    EXPECT_FALSE(LoadGameFromSlot(2, false, false, kDefaultSavePrefix));
    SaveSample(2);  // a save writes the file and clears the missing flag
    EXPECT_TRUE(LoadGameFromSlot(2, false, false, kDefaultSavePrefix));
    EXPECT_FALSE(LoadGameFromSlot(9, false, false, kDefaultSavePrefix));
    fs::copy_file(File("Save/SaveData02.sav"), File("Save/SaveData09.sav"));
    EXPECT_FALSE(LoadGameFromSlot(9, false, false, kDefaultSavePrefix)) << "a failed open is not retried";
    // The new manager forgets the failure of slot 9, so the zero and the empty text below come
    // from a real look for the file.
    ReplaceSaveManager();
    fs::remove(File("Save/SaveData09.sav"));
    EXPECT_EQ(ReadSaveSlotIntVariable(9, 2000010, kDefaultSavePrefix), 0) << "no file: 0";
    EXPECT_EQ(ReadSaveSlotStringVariable(9, 3000002, kDefaultSavePrefix), "");
    EXPECT_EQ(ReadSaveSlotIntVariable(-1, 2000010, kDefaultSavePrefix), 0);
}

TEST_F(SaveFiles, SlotVariableWritesCreateTheFileAndReachItAtTheFlush) {
    // The value goes into the cached copy of the slot, while the file itself stays at 0 bytes
    // until the flush.
    WriteSaveSlotIntVariable(7, 2000010, 500, kDefaultSavePrefix);
    ASSERT_TRUE(fs::exists(File("Save/SaveData07.sav")));
    EXPECT_EQ(fs::file_size(File("Save/SaveData07.sav")), 0u) << "made empty at once";
    WriteSaveSlotIntVariable(7, 1100000, 9, kDefaultSavePrefix);  // this event's self variable: ignored
    EXPECT_TRUE(FlushPendingSaveWrites());
    // More than the 20-byte header and the opening byte, so sections were written too.
    EXPECT_GT(fs::file_size(File("Save/SaveData07.sav")), 21u);
    ReplaceSaveManager();
    EXPECT_EQ(ReadSaveSlotIntVariable(7, 2000010, kDefaultSavePrefix), 500);

    // A file that cannot be read as a save is never truncated by a slot write.
    WriteAll(File("Save/SaveData08.sav"), {1, 2, 3});
    // Three bytes are too few even for the header, so the slot has no state that could take the
    // variable, and the file is left alone.
    WriteSaveSlotIntVariable(8, 2000010, 1, kDefaultSavePrefix);
    EXPECT_EQ(ReadAll(File("Save/SaveData08.sav")), (std::vector<uint8_t>{1, 2, 3}));

    // A live load of a file made only by slot writes ends the program with its report.
    int shutdowns = 0;
    // The link is set with a lambda without captures, so the local counter is reached through a
    // static pointer.
    static int *counter;
    counter = &shutdowns;
    GetSaveLoadLinks().shutdownGame = [] { ++*counter; };
    GetSaveLoadLinks().reloadDatabases = [] { GetVariableDatabase() = Database(); };
    EXPECT_FALSE(LoadGameFromSlot(7, true, false, kDefaultSavePrefix));
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(GetSceneControl().sceneMode, -1);
}

TEST_F(SaveFiles, EndChecksTrailingBytesKeysAndTampering) {
    SaveSample(4);
    const std::vector<uint8_t> good = ReadAll(File("Save/SaveData04.sav"));
    const std::vector<uint8_t> plain = PlainBody(good);
    // The offset of normal variable 10's value in the plain body: the 500 written above.
    size_t at = 0;
    // 500 is 0x1F4, stored as F4 01 00 00. The loop does not stop at a match, so the last one
    // counts; 0 means none, since the search starts at 21.
    for (size_t i = 21; i + 4 <= plain.size(); ++i)
        if (plain[i] == 0xF4 && plain[i + 1] == 0x01 && plain[i + 2] == 0 && plain[i + 3] == 0) at = i;
    ASSERT_NE(at, 0u);
    std::vector<uint8_t> changed = plain;
    // F5 makes the value 501, a change that leaves the layout readable, so only the sum can reveal
    // it.
    changed[at] = 0xF5;

    // Fewer than 200 extra bytes are tolerated; from 200 on the file is renamed. A wrong sum
    // renames it too and asks for exit code 1, unless the keys are 0. A file cut short is refused
    // but keeps its name.
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        bool loads;
        const char *movedTo;  // the file's new name, or ""
        int exitCode;         // -1: none
    } cases[] = {
        {"199 trailing bytes", [&] { auto f = good; f.resize(f.size() + 199, 7); return f; }(), true, "", -1},
        {"200 trailing bytes", [&] { auto f = good; f.resize(f.size() + 200, 7); return f; }(), false, ".broken", -1},
        {"zero keys", Unscrambled(plain), true, "", -1},
        {"zero keys, changed value", Unscrambled(changed), true, "", -1},
        {"one byte changed", Rescrambled(changed), false, ".broken", 1},
        {"cut before the closing byte", std::vector<uint8_t>(good.begin(), good.end() - 1), false, "", -1},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 15), false, "", -1},
    };
    // The check byte of a re-scrambled change must be correct, so only the sum tells.
    cases[4].file[2] = good[2];
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceSaveManager();
        exitCodes.clear();
        WriteAll(File("Save/SaveData04.sav"), c.file);
        // Without this, a file moved aside by an earlier row would satisfy the check below.
        fs::remove(File("Save/SaveData04.sav.broken"));
        EXPECT_EQ(LoadGameFromSlot(4, false, false, kDefaultSavePrefix), c.loads);
        // An empty suffix checks that the file still has its own name.
        EXPECT_EQ(fs::exists(File(std::string("Save/SaveData04.sav") + c.movedTo)), true);
        EXPECT_EQ(exitCodes.empty() ? -1 : exitCodes[0], c.exitCode);
    }
}

TEST_F(SaveFiles, ForeignAndNewerFilesAreMovedAside) {
    SaveSample(5);
    const std::vector<uint8_t> plain = PlainBody(ReadAll(File("Save/SaveData05.sav")));
    // The version follows the title block: opening byte, u16 length, title with its NUL.
    const size_t version = 21 + 2 + GetGameSettings().GameTitle().size() + 1;
    ASSERT_EQ(plain[version], 140);
    std::vector<uint8_t> newer = plain;
    newer[version] = 141;

    ReplaceSaveManager();
    // Scrambling again gives a matching check byte, so the file is refused for its version and not
    // for its sum.
    WriteAll(File("Save/SaveData05.sav"), Rescrambled(newer));
    EXPECT_FALSE(LoadGameFromSlot(5, false, false, kDefaultSavePrefix));
    EXPECT_TRUE(fs::exists(File("Save/SaveData05.sav.anotherGame")));

    // Another game's file; the name taken gets one more "x".
    WriteAll(File("Save/SaveData05.sav"), Rescrambled(plain));
    ReplaceSaveManager();
    GetGameSettings().strings[0] = "Other Quest";
    reports.clear();
    EXPECT_FALSE(LoadGameFromSlot(5, false, false, kDefaultSavePrefix));
    EXPECT_TRUE(fs::exists(File("Save/SaveData05.sav.anotherGamex")));
    ASSERT_EQ(reports.size(), 1u);
    // The report's second line names the title found in the file, the third the name the file was
    // given.
    EXPECT_NE(reports[0].l2.find("Test Quest"), std::string::npos);
    EXPECT_NE(reports[0].l3.find("SaveData05.sav.anotherGamex"), std::string::npos);
}

TEST_F(SaveFiles, AFailedWriteLeavesTheOldFileWhole) {
    SaveSample(6);
    const std::vector<uint8_t> old = ReadAll(File("Save/SaveData06.sav"));
    // The new value makes any part of an unfinished write show up as a difference from the old
    // bytes.
    WriteIntVariable(2000010, 600);
    // Each stage of the write fails once, from opening the file to the final rename; even at the
    // last one the old file must still be under its name.
    for (int step = ATOMIC_WRITE_OPEN; step <= ATOMIC_WRITE_RENAME; ++step) {
        SCOPED_TRACE(step);
        reports.clear();
        SetAtomicWriteFailure(step);
        EXPECT_FALSE(SaveGameToSlot(6, kDefaultSavePrefix));
        EXPECT_EQ(ReadAll(File("Save/SaveData06.sav")), old);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].flush) << "no flush from a failed save's report";
    }
    SetAtomicWriteFailure(ATOMIC_WRITE_NO_FAILURE);
    EXPECT_TRUE(SaveGameToSlot(6, kDefaultSavePrefix));
    // Reading through a new manager shows that the 600 is on the disk and not just in the cache.
    ReplaceSaveManager();
    EXPECT_EQ(ReadSaveSlotIntVariable(6, 2000010, kDefaultSavePrefix), 600);
}

// The hook captures nothing, so its answer and the path it was asked about are kept in globals; -1
// stands for free space that cannot be told.
int64_t g_freeBytes = -1;
std::string g_freeBytesPath;

// A save needs its size less 200 free bytes: with one byte fewer the save command is refused with
// the free-space report and the old file stays; the flush of a slot-variable write is refused
// without a report. Free space the system cannot tell does not stop a save.
TEST_F(SaveFiles, TooLittleFreeSpaceRefusesTheSave) {
    // The file system's own answer, on a save folder that does not exist yet.
    SaveSample(7);
    const std::vector<uint8_t> old = ReadAll(File("Save/SaveData07.sav"));
    const int64_t size = static_cast<int64_t>(old.size());
    EXPECT_GT(PlatFreeBytesForCaller(folder.Path().u16string().c_str()), 0);
    EXPECT_EQ(PlatFreeBytesForCaller((folder.Path() / "missing").u16string().c_str()), -1);

    SaveFreeBytesHook = [](const std::string &path) {
        g_freeBytesPath = path;
        return g_freeBytes;
    };
    // The limit is size - 200, so this is one byte too few.
    g_freeBytes = size - 201;
    // An integer takes the same four bytes whatever its value, so the new save would be exactly as
    // long as the old one and `size` stays valid.
    WriteIntVariable(2000010, 700);
    reports.clear();
    EXPECT_FALSE(SaveGameToSlot(7, kDefaultSavePrefix));
    EXPECT_EQ(g_freeBytesPath, folder.Utf8() + "Save/SaveData07.sav");
    EXPECT_EQ(ReadAll(File("Save/SaveData07.sav")), old);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].flush);
    EXPECT_EQ(reports[0].l1, DataMessageText("セーブ処理エラー：ハードディスク容量が足りませんでした"));
    EXPECT_EQ(reports[0].l2, DataMessageText("不要なデータを削除して、ファイル容量を増やしてください"));

    reports.clear();
    WriteSaveSlotIntVariable(7, 2000011, 5, kDefaultSavePrefix);
    FlushPendingSaveWrites();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ReadAll(File("Save/SaveData07.sav")), old);

    // The first amount is exactly enough; the second is the answer for unknown free space.
    for (int64_t room : {size - 200, int64_t(-1)}) {
        SCOPED_TRACE(room);
        g_freeBytes = room;
        EXPECT_TRUE(SaveGameToSlot(7, kDefaultSavePrefix));
        ReplaceSaveManager();
        EXPECT_EQ(ReadSaveSlotIntVariable(7, 2000010, kDefaultSavePrefix), 700);
        EXPECT_EQ(static_cast<int64_t>(ReadAll(File("Save/SaveData07.sav")).size()), size);
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(SaveFiles, ALiveLoadOfABadFileLeavesTheGameAsItWas) {
    SaveSample(2);
    std::vector<uint8_t> file = ReadAll(File("Save/SaveData02.sav"));
    // 300 extra bytes are above the tolerated 199, so the file counts as broken.
    file.resize(file.size() + 300, 1);
    WriteAll(File("Save/SaveData02.sav"), file);
    // The live values now differ from the saved 500 and 77, so even a partly applied load would be
    // noticed.
    WriteIntVariable(2000010, 42);
    GetScreenState().messageWindowX = 5;
    EXPECT_FALSE(LoadGameFromSlot(2, true, false, kDefaultSavePrefix));
    EXPECT_EQ(ReadIntVariable(2000010), 42);
    EXPECT_EQ(GetScreenState().messageWindowX, 5);
    EXPECT_EQ(GetSceneControl().abortByte, 0);
    EXPECT_TRUE(fs::exists(File("Save/SaveData02.sav.broken")));
}

TEST_F(SaveFiles, ALiveLoadRestoresTheGame) {
    SaveSample(2);
    WriteIntVariable(2000010, 42);
    GetScreenState().messageWindowX = 5;
    // Static because the reload link below captures nothing. It gives back this copy, so the
    // databases are in place when the saved variables are applied.
    static Database loaded;
    loaded = GetVariableDatabase();
    GetSaveLoadLinks().reloadDatabases = [] { GetVariableDatabase() = loaded; };
    ASSERT_TRUE(LoadGameFromSlot(2, true, false, kDefaultSavePrefix));
    EXPECT_EQ(ReadIntVariable(2000010), 500);
    EXPECT_EQ(ReadStringVariable(3000002), "名前");
    EXPECT_EQ(GetScreenState().messageWindowX, 77);
    EXPECT_EQ(GetScreenState().lastSaveSlot, 2);
    EXPECT_EQ(GetVariableStore().systemState, &GetScreenState());
    // A live load drops the cached saves, so later slot reads go to the files again.
    EXPECT_TRUE(GetSaveManager().cache.empty());
}

// A live load in test play reads the common events again (the author may have changed them since
// the save), with their names; every live load empties the sound effects' instance lists.
TEST_F(SaveFiles, ALiveLoadReadsTheCommonEventsAgainInTestPlayAndEmptiesTheSoundSlots) {
    SaveSample(2);
    static Database loaded;
    loaded = GetVariableDatabase();
    GetSaveLoadLinks().reloadDatabases = [] { GetVariableDatabase() = loaded; };
    CommonEvent zero, named;
    named.name = "Changed";
    WriteAll(File("Data/BasicData/CommonEvent.dat"), zvtools::BuildCommonEventDat({zero, named}));
    const CommonEventList savedList = GetCommonEventList();
    for (bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        // The list starts each pass with one event and the file holds two, so its size tells
        // whether the file was read: 1 when kept, 2 when read again.
        GetCommonEventList() = CommonEventList(1);
        CommonEventNameIndex().clear();
        // Added in each pass, because the load of the pass before has emptied the list.
        GetSoundManager().seInstances.push_back({7, 3, 1});
        ASSERT_TRUE(LoadGameFromSlot(2, true, false, kDefaultSavePrefix)) << testPlay;
        EXPECT_TRUE(GetSoundManager().seInstances.empty()) << testPlay;
        EXPECT_EQ(GetCommonEventList().size(), testPlay ? 2u : 1u);
        EXPECT_EQ(CommonEventNameIndex().count("Changed"), testPlay ? 1u : 0u);
    }
    GetGameStateSetup().testPlay = false;
    GetCommonEventList() = savedList;
    CommonEventNameIndex().clear();
}

// The language setting a save holds becomes the catalogue's language when the save is loaded into
// the game: -1 keeps the language the game runs in, 1 or more is English, anything else
// Japanese. Reading the file into the cache changes nothing.
TEST_F(SaveFiles, ALiveLoadTakesTheSavedLanguage) {
    static Database loaded;
    loaded = GetVariableDatabase();
    GetSaveLoadLinks().reloadDatabases = [] { GetVariableDatabase() = loaded; };
    const int running = LanguageId;
    // The row {5, 0, 1} saves 5, runs in language 0 and must end in 1; {-3, 1, 0} shows that of
    // the negative values only -1 keeps the running language.
    const struct {
        int stored, before, after;
    } rows[] = {{-1, 0, 0}, {-1, 1, 1}, {0, 1, 0}, {1, 0, 1}, {5, 0, 1}, {-3, 1, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored);
        GetScreenState().languageSetting = row.stored;
        SaveSample(3);
        // SaveSample leaves its state with the manager; a new one makes the next load read the
        // setting from the file.
        ReplaceSaveManager();
        LanguageId = row.before;
        ASSERT_TRUE(LoadGameFromSlot(3, false, false, kDefaultSavePrefix));
        EXPECT_EQ(LanguageId, row.before) << "a read into the cache";
        ASSERT_TRUE(LoadGameFromSlot(3, true, false, kDefaultSavePrefix));
        EXPECT_EQ(LanguageId, row.after);
        // The stored number stays as it was: a 5 remains 5 and only LanguageId becomes 1, so the
        // next save writes the 5 again.
        EXPECT_EQ(GetScreenState().languageSetting, row.stored);
    }
    LanguageId = running;
}

namespace {

// The bytes of a save body laid out by hand, little-endian.
struct BodyBytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    // The low byte comes first: 110 becomes 6E 00.
    void I16(int v) { U8(static_cast<uint8_t>(v)), U8(static_cast<uint8_t>(v >> 8)); }
    void I32(int32_t v) {
        for (int k = 0; k < 4; ++k) U8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    }
    void Text(const std::string &t, bool wide) {
        // The length counts the closing NUL, so "Test Quest" is stored with 11 and an empty text
        // with 1.
        if (wide) I32(static_cast<int32_t>(t.size() + 1));
        else I16(static_cast<int>(t.size() + 1));
        b.insert(b.end(), t.begin(), t.end());
        U8(0);
    }
    void Append(const std::vector<uint8_t> &more) { b.insert(b.end(), more.begin(), more.end()); }
};

// Lets the program's own writer produce one section in an older format. The stream is shared, so
// the version is put back to 140 before the bytes are returned.
std::vector<uint8_t> SectionAt(int version, bool (*write)()) {
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    s.formatVersion = static_cast<uint16_t>(version);
    write();
    std::vector<uint8_t> bytes(s.buffer.begin(), s.buffer.begin() + s.position);
    s.formatVersion = 140;
    return bytes;
}

}  // namespace

// A save of format version 110, its map, variables, pictures, variable database and replay sections
// laid out by hand: the map's texts have an int32 length, the string variables a 16-bit one, and
// the texts' short code blocks are widened. Its variables are read, and the file stays where it is.
TEST_F(SaveFiles, AVersion110FileIsReadAndKeptWhole) {
    InstallSaveCommands();  // the save reader's widening of short code blocks
    BodyBytes body;
    for (int i = 0; i < 20; ++i) body.U8(i == 6 ? 'U' : 0);  // keys 0: not scrambled; UTF-8 texts
    body.U8(25);
    body.Text("Test Quest", false);
    body.I16(110);
    // Map state: map, display X and Y, 1 x 1 tiles, the tile set image and seven autotile names,
    // no attribute words, no events, no reserved values.
    for (int32_t v : {1, 0, 0, 1, 1, 100000, 100000, 100000}) body.I32(v);
    body.Text("MapChip/old.png", true);
    for (int i = 0; i < 7; ++i) body.Text("", true);
    body.I32(0), body.I32(0), body.I32(0);
    body.Append(SectionAt(110, [] { return WriteScreenStateSection(ScreenState()); }));
    // Variables: the generator, no map self variables, one array of 11 values, three strings,
    // no common events.
    body.I32(12345), body.I32(0), body.I32(1), body.I32(11);
    // Every other entry holds its own index, so a read that is off by one place gives 9 and not
    // 500.
    for (int32_t v = 0; v < 11; ++v) body.I32(v == 10 ? 500 : v);
    body.I32(3);
    body.Text("", false), body.Text(std::string("\x01\x03") + "123", false), body.Text("名前", false);
    body.I32(0), body.I32(0);
    body.Append(SectionAt(110, [] { return Game_Player().WriteSave(); }));
    body.I16(0);                // no pictures
    body.U8(0x6F), body.I32(0); // a variable database without types
    body.U8(0);                 // no replay
    body.U8(25);
    fs::create_directories(File("Save"));
    WriteAll(File("Save/SaveData01.sav"), body.b);

    EXPECT_EQ(ReadSaveSlotIntVariable(1, 2000010, kDefaultSavePrefix), 500);
    EXPECT_EQ(ReadSaveSlotStringVariable(1, 3000002, kDefaultSavePrefix), "名前");
    // The two bytes 01 03 come back as the three bytes 01 05 03, with the text behind them
    // unchanged. The literal is split so that "123" is not taken as part of the hexadecimal
    // escape.
    EXPECT_EQ(ReadSaveSlotStringVariable(1, 3000001, kDefaultSavePrefix), "\x01\x05\x03" "123");
    EXPECT_EQ(GetSaveManager().cache[SaveSlotPath(1, kDefaultSavePrefix)].mapState.tilesetImageName, "MapChip/old.png");
    EXPECT_TRUE(fs::exists(File("Save/SaveData01.sav")));
    EXPECT_FALSE(fs::exists(File("Save/SaveData01.sav.broken")));
    // The streamed text is evaluated only when the check fails, so reports[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(reports.empty()) << reports[0].l1;
    // The hook is global and TearDown does not reset it.
    ExpandTwoByteCodeBlocksHook = nullptr;
}

TEST_F(SaveFiles, TheLivePictureListIsSavedLoadedAndRefusedWhenTooLong) {
    // Static both for the lambda without captures and because the link still points here after the
    // test body has ended.
    static PictureList live;
    live = PictureList();
    GetSaveLoadLinks().livePictures = [] { return &live; };
    for (int32_t number : {5, 100001}) {
        Picture p;
        p.Number = number;
        // The two pictures get different positions, 5 and 1, so that mixing them up would show.
        p.TargetX = number % 1000;
        live.pictures.push_back(p);
    }
    // The pictures were pushed straight into the vector, so the index that finds them by number
    // has to be built anew.
    live.RebuildIndex();
    SaveSample(4);
    // The list is emptied, so the two pictures found after the load can only come from the file.
    live.Clear(false);
    static Database loaded;
    loaded = GetVariableDatabase();
    GetSaveLoadLinks().reloadDatabases = [] { GetVariableDatabase() = loaded; };
    ASSERT_TRUE(LoadGameFromSlot(4, true, false, kDefaultSavePrefix));
    ASSERT_EQ(live.pictures.size(), 2u);
    ASSERT_NE(live.Find(100001), nullptr);
    EXPECT_EQ(live.Find(5)->TargetX, 5.0);

    // More pictures than the section's 16-bit count holds: reported, and the old file stays.
    const std::vector<uint8_t> before = ReadAll(File("Save/SaveData04.sav"));
    const size_t reported = reports.size();
    // One more than 32,767, the highest signed 16-bit number.
    live.pictures.resize(32768);
    EXPECT_FALSE(SaveGameToSlot(4, kDefaultSavePrefix));
    EXPECT_EQ(ReadAll(File("Save/SaveData04.sav")), before);
    EXPECT_EQ(reports.size(), reported + 1);
    live = PictureList();
}

TEST_F(SaveFiles, SavesDuringReplayAndUnsafeSlotZeroPrefixes) {
    // During a replay a save reports success but writes nothing, so the replayed events go on as
    // they did when recorded without touching the player's files.
    SetReplayPlaying(true);
    EXPECT_TRUE(SaveGameToSlot(1, kDefaultSavePrefix));
    EXPECT_FALSE(fs::exists(File("Save/SaveData01.sav")));
    SetReplayPlaying(false);
    // Slot 0 uses the prefix as the path itself, so one that climbs out of the game folder or
    // names a drive is refused.
    EXPECT_FALSE(SaveGameToSlot(0, "../Outside.sav"));
    EXPECT_FALSE(SaveGameToSlot(0, "C:/Outside.sav"));
    EXPECT_TRUE(SaveGameToSlot(0, "Save/Named.sav"));
    EXPECT_TRUE(fs::exists(File("Save/Named.sav")));
}

TEST(SaveCommandPrefix, BackslashRunsBecomeOne) {
    // The bytes 01 02 01 count as a backslash. In the fourth row they stand before two real ones,
    // and the three together become one.
    const struct {
        const char *text, *prefix;
    } rows[] = {
        {"Save/SaveData", "Save/SaveData"},     {"a\x01\x02\x01" "z", "a\\z"},
        {"dir\\\\\\\\file", "dir\\file"}, {"x\x01\x02\x01\\\\y", "x\\y"},
        {"\\\\\\", "\\"},
    };
    for (const auto &r : rows) EXPECT_EQ(CleanSavePrefix(r.text), r.prefix) << r.text;
}

class SaveCommands : public SaveFiles {
protected:
    // Runs one command as the dispatcher would.
    void Exec(bool (*handler)(EventInterpreter &), int32_t code, std::vector<int32_t> args) {
        command = EventCommand();
        // The command code takes argument 0, so the values passed in start at argument 1.
        command.intArgs = {code};
        command.intArgs.insert(command.intArgs.end(), args.begin(), args.end());
        // The interpreter keeps a pointer, so the command is a member that lives on after this
        // call.
        in.current = &command;
        EXPECT_TRUE(handler(in));
    }
    EventCommand command;
    EventInterpreter in;
};

TEST_F(SaveCommands, LocationsSavesAndRefusals) {
    const int32_t text = 3000001;
    GetVariableStore().stringVariables.resize(5);
    // A slot argument in the range of the string variables, such as 3000001, is replaced by that
    // variable's text, which then serves as the whole file name. A small number is the slot
    // itself.
    const struct {
        const char *prefixText;  // null: the slot argument is a number
        int32_t slot;
        const char *file;        // null: refused with a report
    } rows[] = {
        {nullptr, 3, "Save/SaveData03.sav"}, {nullptr, 12, "Save/SaveData12.sav"},
        {"Save/Mine", 0, "Save/Mine"},       {"//Server/x", 0, nullptr},
        {"Save/../../x", 0, nullptr},        {"C:/x", 0, nullptr},
    };
    for (const auto &r : rows) {
        // Rows with a plain slot number all have a file, so the text chosen here is not null.
        SCOPED_TRACE(r.file ? r.file : r.prefixText);
        reports.clear();
        if (r.prefixText) WriteStringVariable(text, r.prefixText);
        Exec(ExecSaveLoadCommand, 220, {0, r.prefixText ? text : r.slot});
        if (r.file) {
            EXPECT_TRUE(fs::exists(File(r.file)));
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_TRUE(reports[0].flush);
            // The second line of the report repeats the location that was refused.
            EXPECT_EQ(reports[0].l2, r.prefixText);
        }
    }
}

TEST_F(SaveCommands, LoadsFromParallelEventsAndSlotVariables) {
    Exec(ExecSaveLoadCommand, 220, {0, 4});
    // Stays set for the rest of the test; the slot-variable commands below work from a parallel
    // event as well.
    in.parallel = 1;
    reports.clear();
    Exec(ExecSaveLoadCommand, 220, {1, 4});
    EXPECT_EQ(reports.size(), 1u) << "a load now from a parallel event is refused";
    EXPECT_EQ(GetSceneControl().loadedFlag, 0);
    Exec(ExecSaveLoadCommand, 220, {2, 4});
    EXPECT_EQ(GetSceneControl().loadedFlag, 1) << "the load through the restart point is not";
    EXPECT_TRUE(IsReplayPlaying());
    // Needed before the following commands: while a replay counts as playing, saves do not reach
    // the disk.
    SetReplayPlaying(false);

    // The literal 500 into normal variable 10 of slot 1: on disk only after the next flush.
    Exec(ExecWriteSaveVariableCommand, 222, {500, 1, 2000010});
    ASSERT_TRUE(fs::exists(File("Save/SaveData01.sav")));
    EXPECT_EQ(fs::file_size(File("Save/SaveData01.sav")), 0u);
    Exec(ExecSaveLoadCommand, 220, {3, 9});  // any save command flushes first
    EXPECT_GT(fs::file_size(File("Save/SaveData01.sav")), 0u);
    ReplaceSaveManager();
    Exec(ExecReadSaveVariableCommand, 221, {2000005, 1, 2000010});
    EXPECT_EQ(ReadIntVariable(2000005), 500);
    // Variable 7 now holds the ID of variable 10. With the flag set, the command looks up 2000010
    // in the slot and finds 500; without it, the slot's own variable 7 would be read.
    WriteIntVariable(2000007, 2000010);
    Exec(ExecReadSaveVariableCommand, 221, {2000006, 1, 2000007, 1});
    EXPECT_EQ(ReadIntVariable(2000006), 500) << "bit 0 of argument 4: the ID is a variable's value";
    // Variable 6 still holds 500 from the line above, so the 0 shows that the command really
    // overwrites its target.
    Exec(ExecReadSaveVariableCommand, 221, {2000006, 2, 2000010});
    EXPECT_EQ(ReadIntVariable(2000006), 0) << "a slot without a file reads 0";
}

// Screen-state fields, one per format-version group, set to a value that is not the default.
struct VersionedField {
    // The first format version that stores the field; 0 marks one that every tested version has.
    // The getters return int so that one comparison suits all fields, and texts are compared by
    // their length.
    int since;
    int (*get)(const ScreenState &);
    void (*set)(ScreenState &);
};

TEST(ScreenStateSection, EveryVersionKeepsItsGroupsAndDefaultsTheRest) {
    const VersionedField fields[] = {
        {0, [](const ScreenState &s) { return s.messageWindowX; }, [](ScreenState &s) { s.messageWindowX = 11; }},
        {96, [](const ScreenState &s) { return s.scrollLock; }, [](ScreenState &s) { s.scrollLock = 1; }},
        {98, [](const ScreenState &s) { return s.textShadow; }, [](ScreenState &s) { s.textShadow = 3; }},
        {100, [](const ScreenState &s) { return s.transitionMaskId; }, [](ScreenState &s) { s.transitionMaskId = 4; }},
        {101, [](const ScreenState &s) { return s.keyConfig[3]; }, [](ScreenState &s) { s.keyConfig[3] = 99; }},
        {102, [](const ScreenState &s) { return int(s.followerSpacing); }, [](ScreenState &s) { s.followerSpacing = 7; }},
        {103, [](const ScreenState &s) { return int(s.messagePrefix.size()); }, [](ScreenState &s) { s.messagePrefix = "ab"; }},
        {104, [](const ScreenState &s) { return s.elapsedFrames; }, [](ScreenState &s) { s.elapsedFrames = 1234; }},
        {106, [](const ScreenState &s) { return s.volumeCorrections[1]; }, [](ScreenState &s) { s.volumeCorrections[1] = 50; }},
        {108, [](const ScreenState &s) { return s.bgsValues[2]; }, [](ScreenState &s) { s.bgsValues[2] = 8; }},
        {109, [](const ScreenState &s) { return int(s.mousePointerShown); }, [](ScreenState &s) { s.mousePointerShown = 0; }},
        {110, [](const ScreenState &s) { return int(s.followersShown); }, [](ScreenState &s) { s.followersShown = 0; }},
        {119, [](const ScreenState &s) { return int(s.spareTexts[2].size()); }, [](ScreenState &s) { s.spareTexts[2] = "xyz"; }},
        {121, [](const ScreenState &s) { return s.characterYOffset; }, [](ScreenState &s) { s.characterYOffset = -4; }},
        {122, [](const ScreenState &s) { return s.keyboardInputAntialiasing; }, [](ScreenState &s) { s.keyboardInputAntialiasing = 0; }},
        {124, [](const ScreenState &s) { return s.moveRoutesWithoutWaiting; }, [](ScreenState &s) { s.moveRoutesWithoutWaiting = 1; }},
        {126, [](const ScreenState &s) { return s.rubyFontSize; }, [](ScreenState &s) { s.rubyFontSize = 13; }},
        {128, [](const ScreenState &s) { return s.chipImageMode; }, [](ScreenState &s) { s.chipImageMode = 1; }},
        {129, [](const ScreenState &s) { return s.fontWeight; }, [](ScreenState &s) { s.fontWeight = 9; }},
        {130, [](const ScreenState &s) { return s.smoothMapZoom; }, [](ScreenState &s) { s.smoothMapZoom = 1; }},
        {131, [](const ScreenState &s) { return s.mapTilesNotSaved; }, [](ScreenState &s) { s.mapTilesNotSaved = 1; }},
        {132, [](const ScreenState &s) { return s.playerCentreCorrections[1]; }, [](ScreenState &s) { s.playerCentreCorrections[1] = 6; }},
        {134, [](const ScreenState &s) { return int(s.hatDirectionInput); }, [](ScreenState &s) { s.hatDirectionInput = 0; }},
        {136, [](const ScreenState &s) { return int(s.stickDirectionInput); }, [](ScreenState &s) { s.stickDirectionInput = 0; }},
        {137, [](const ScreenState &s) { return s.effectB.blurFramesTotal; }, [](ScreenState &s) { s.effectB.blurFramesTotal = 30; }},
        {138, [](const ScreenState &s) { return int(s.fontNames[4].size()); }, [](ScreenState &s) { s.fontNames[4] = "Mono"; }},
    };
    ScreenState changed;
    for (const VersionedField &f : fields) f.set(changed);
    const ScreenState defaults;
    SaveStream &s = GetSaveStream();
    // The list has versions on both sides of a change, such as 95 and 96 or 105 and 106, so a
    // group that starts one version early or late is noticed.
    for (int version : {95, 96, 99, 100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 118, 119, 121, 122, 124, 126, 128,
                        129, 130, 131, 132, 134, 136, 137, 138, 140}) {
        SCOPED_TRACE(version);
        s.BeginWrite(false);
        s.formatVersion = static_cast<uint16_t>(version);
        WriteScreenStateSection(changed);
        std::vector<uint8_t> bytes(s.buffer.begin(), s.buffer.begin() + s.position);
        s.BeginRead(bytes);
        // The section carries no version of its own, so the reader must be given the one it was
        // written with, after BeginRead.
        s.formatVersion = static_cast<uint16_t>(version);
        ScreenState read;
        ASSERT_TRUE(ReadScreenStateSection(read));
        // If reader and writer disagreed about a group, the position would stop short of the end
        // or run past it.
        EXPECT_EQ(s.position, s.size) << "the reader takes what the writer wrote";
        // At version 105, for example, elapsedFrames (since 104) comes back as 1234, while
        // volumeCorrections (since 106) has its default.
        for (const VersionedField &f : fields)
            EXPECT_EQ(f.get(read), version >= f.since ? f.get(changed) : f.get(defaults)) << "since " << f.since;
        // Every shorter body overruns.
        for (size_t cut : {size_t(0), bytes.size() / 2, bytes.size() - 1}) {
            // Nothing, half, and all but the last byte: even a single missing byte must make the
            // read fail and set the overrun mark.
            s.BeginRead(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            s.formatVersion = static_cast<uint16_t>(version);
            ScreenState partial;
            EXPECT_FALSE(ReadScreenStateSection(partial));
            EXPECT_EQ(s.overrun, 1);
        }
    }
    s.formatVersion = 140;
}

TEST(VariableSection, CountsAreBoundedAndTextsCutOnCharacters) {
    SaveStream &s = GetSaveStream();
    VariableStore store;
    store.variableArrays.assign(2, std::vector<int32_t>(3, 9));
    // The two bytes of "é" are the 32,000th and 32,001st of the text. Keeping just the first would
    // leave half a character, so the text ends at 31,999.
    store.stringVariables = {"a", std::string(31999, 'x') + "é" + "tail"};
    s.BeginWrite(false);
    s.formatVersion = 140;
    WriteVariableStoreSection(store);
    std::vector<uint8_t> bytes(s.buffer.begin(), s.buffer.begin() + s.position);
    s.BeginRead(bytes);
    VariableStore read;
    ASSERT_TRUE(ReadVariableStoreSection(read, false));
    EXPECT_EQ(read.variableArrays, store.variableArrays);
    EXPECT_EQ(read.stringVariables[1], std::string(31999, 'x')) << "cut before the two-byte character";

    // The bytes are int32 values: the generator, the map count, the array count and then each
    // array's length. FF FF FF FF is -1, 10 27 00 00 is 10,000, and FF FF 00 00 asks for 65,535
    // values where none follow.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative map count", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"map count beyond the bytes", {0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"10,000 arrays", {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0, 0}},
        {"array count beyond the bytes", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s.BeginRead(c.bytes);
        // A new store for each row, so that nothing from a read that failed halfway reaches the
        // next one.
        VariableStore target;
        EXPECT_FALSE(ReadVariableStoreSection(target, false));
        EXPECT_EQ(s.overrun, 1);
    }
}

TEST(ReplaySection, FormsAndRecording) {
    // The recorder starts with one seed record of 77. A flag other than 1 leaves it, and so does a
    // count that the bytes cannot hold; an empty record clears it. The short seed fails after the
    // lists were resized, which leaves the code 250 with the value 0.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint8_t> codes;
        std::vector<int32_t> values;
    } cases[] = {
        {"no record", {0}, true, {kReplaySeedCode}, {77}},
        {"other flag", {2}, true, {kReplaySeedCode}, {77}},
        {"empty record", {1, 0, 0, 0, 0}, true, {}, {}},
        {"seed and run", {1, 2, 0, 0, 0, 0xFA, 0x78, 0x56, 0x34, 0x12, 5, 3}, true, {250, 5}, {305419896, 3}},
        {"short seed", {1, 1, 0, 0, 0, 0xFA, 0x78}, false, {250}, {0}},
        {"count beyond the bytes", {1, 9, 0, 0, 0, 1, 1}, false, {kReplaySeedCode}, {77}},
        {"nothing", {}, false, {kReplaySeedCode}, {77}},
    };
    SaveStream &s = GetSaveStream();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ReplayRecorder r;
        r.codes = {kReplaySeedCode};
        r.values = {77};
        s.BeginRead(c.bytes);
        EXPECT_EQ(r.ReadReplaySection(), c.ok);
        EXPECT_EQ(r.codes, c.codes);
        EXPECT_EQ(r.values, c.values);
    }

    s.BeginWrite(false);
    WriteEmptyReplaySection();
    EXPECT_EQ(std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position), std::vector<uint8_t>{0});

    ReplayRecorder r;
    // The record is emptied first, so that the lists below hold nothing but the recorded frames.
    r.codes.clear();
    r.values.clear();
    // A run ends at 240 frames, so 600 equal ones become 240, 240 and 120.
    for (int i = 0; i < 600; ++i) r.RecordReplayKeys(0, 0, 0, 0, 0, 0, 0, 0);
    r.RecordReplayKeys(0, 0, 0, 0, 1, 0, 0, 0);
    r.RecordReplayKeys(1, 1, 0, 0, 0, 0, 0, 0);
    // A run is added when the buttons change or here, so the last frame, with the byte 3, would
    // otherwise be missing.
    r.FlushReplayRun();
    EXPECT_EQ(r.codes, (std::vector<uint8_t>{240, 240, 120, 1, 1}));
    EXPECT_EQ(r.values, (std::vector<int32_t>{0, 0, 0, 16, 3}));
}

} // namespace

} // namespace file_SaveFileTest
