// Files written whole: every writer of the program and its tools goes through a temporary file
// beside the old file. A write made to fail at each step in turn (open, write, flush, close,
// rename) leaves the old file byte for byte and nothing else behind, reports the failure and
// returns failure; without a failure the new bytes replace the old ones.
#include "MdAtomicWrite.h"

#include "FileTestUtil.h"
#include "GameWriter.h"
#include "KiroPackCommand.h"
#include "LogCapture.h"
#include "MdChar.h"
#include "MdFile.h"
#include "app/GameIni.h"
#include "data/Database.h"
#include "unit/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace filetest;

namespace {

// Makes every write fail at one step for the life of the object.
class ScopedWriteFailure {
public:
    explicit ScopedWriteFailure(int step) : saved_(GetAtomicWriteFailure()) { SetAtomicWriteFailure(step); }
    ~ScopedWriteFailure() { SetAtomicWriteFailure(saved_); }
    ScopedWriteFailure(const ScopedWriteFailure &) = delete;
    ScopedWriteFailure &operator=(const ScopedWriteFailure &) = delete;

private:
    int saved_;
};

std::set<std::string> Names(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().u8string());
    return names;
}

Bytes Contents(const fs::path &p) {
    Bytes b;
    EXPECT_TRUE(ReadWholeFile(p.u8string(), b)) << p.u8string();
    return b;
}

// What a writer did: whether it says it succeeded, and what it reported besides the log.
struct Outcome {
    bool ok;
    std::string report;
};

struct Writer {
    const char *name;
    // Writes new bytes over `target`; `report` is what it showed of a failure (empty: nothing).
    std::function<Outcome(const fs::path &target)> write;
    // The text its report holds on a failure (empty: the log line is its report).
    const char *reportHolds;
};

Database NameHp() {
    Database db;
    db.kind = kUserDatabase;
    zvtools::AddDatabaseType(db, "T", {{"Name", true, 0}, {"HP", false, 0}}, 2);
    db.SetDatabaseString(0, 1, 0, "Slime");
    return db;
}

std::vector<Writer> Writers() {
    return {
        {"the file layer's write-only file",
         [](const fs::path &target) {
             const std::u16string path = Wide(target);
             void *f = OpenWriteOnlyFile(path.c_str());
             if (!f) return Outcome{false, ""};
             const Bytes data = Random(3000, 9);
             bool ok = WriteWriteOnlyFile(f, data.data(), 1000, nullptr) == 0;
             ok = SeekWriteOnlyFile(f, 0, 0, 2) == 0 && ok;
             ok = WriteWriteOnlyFile(f, data.data() + 1000, 2000, nullptr) == 0 && ok;
             ok = CloseWriteOnlyFile(f) == 0 && ok;
             return Outcome{ok, ""};
         },
         ""},
        {"\"Game.ini\"",
         [](const fs::path &target) {
             RecordingServices services;
             ScopedLanguage japanese(kLanguageJapanese);
             const bool ok = WriteGameIniFile(target.u8string(), 1, 2);
             return Outcome{ok, services.boxes.empty() ? std::string() : services.boxes[0]};
         },
         "書き込みエラー|Game.iniに書き込めませんでした。"},
        {"the CSV export",
         [](const fs::path &target) {
             return Outcome{NameHp().ExportDatabaseCsv(target.u8string(), 0, 0, 2), ""};
         },
         ""},
        {"the packer's output",
         [](const fs::path &target) {
             TempFolder source;
             WriteFile(source / "Data" / "title.txt", Text(300, 5));
             std::string out, err;
             const int code = RunKiroPack({"pack", (source / "Data").u8string(), target.u8string()}, &out, &err);
             return Outcome{code == KIROPACK_DONE, err};
         },
         "kiropack: cannot write "},
    };
}

const int kSteps[] = {ATOMIC_WRITE_OPEN, ATOMIC_WRITE_WRITE, ATOMIC_WRITE_FLUSH, ATOMIC_WRITE_CLOSE,
                      ATOMIC_WRITE_RENAME};
const char *const kStepNames[] = {"", "open", "write", "flush", "close", "rename"};

} // namespace

TEST(AtomicWrite, AFailureAtAnyStepLeavesTheOldFileAndReportsIt) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    const Bytes old = Random(777, 4);
    for (const Writer &w : Writers()) {
        for (int step : kSteps) {
            SCOPED_TRACE(std::string(w.name) + ", failing at " + kStepNames[step]);
            TempFolder tmp;
            const fs::path target = tmp / "target.dat";
            WriteFile(target, old);
            const std::set<std::string> before = Names(tmp.path());
            LogCapture log;
            Outcome outcome;
            {
                ScopedWriteFailure failure(step);
                outcome = w.write(target);
            }
            EXPECT_FALSE(outcome.ok) << "the writer returns failure";
            EXPECT_TRUE(Contents(target) == old) << "the old file byte for byte";
            EXPECT_EQ(Names(tmp.path()), before) << "no temporary file left";
            EXPECT_TRUE(log.Contains(std::string("ファイルの書き込みに失敗しました (") + kStepNames[step] + ") "))
                << log.Bytes();
            EXPECT_NE(outcome.report.find(w.reportHolds), std::string::npos) << outcome.report;
        }
    }
}

TEST(AtomicWrite, WithoutAFailureTheNewBytesReplaceTheOldOnes) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    const Bytes old = Random(777, 4);
    for (const Writer &w : Writers()) {
        SCOPED_TRACE(w.name);
        TempFolder tmp;
        for (bool existed : {true, false}) {
            const fs::path target = tmp / (existed ? "old.dat" : "new.dat");
            if (existed) WriteFile(target, old);
            const Outcome outcome = w.write(target);
            EXPECT_TRUE(outcome.ok);
            EXPECT_EQ(outcome.report, "");
            const Bytes now = Contents(target);
            EXPECT_FALSE(now.empty());
            EXPECT_FALSE(now == old);
        }
        EXPECT_EQ(Names(tmp.path()), (std::set<std::string>{"new.dat", "old.dat"})) << "no temporary file left";
    }
}

// The writes the system itself refuses: the target is a folder, or its folder is missing. The
// new bytes are written in full before the old file goes, so a short write never shows.
TEST(AtomicWrite, RefusedByTheSystem) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    fs::create_directories(tmp / "folder" / "inside");
    const Bytes data = Random(100, 1);
    LogCapture log;
    EXPECT_EQ(WriteFileAtomically(Wide(tmp / "folder").c_str(), data.data(), data.size()), -1);
    EXPECT_TRUE(fs::is_directory(tmp / "folder" / "inside"));
    EXPECT_EQ(Names(tmp.path()), (std::set<std::string>{"folder"}));
    EXPECT_TRUE(log.Contains("(rename)")) << log.Bytes();
    EXPECT_EQ(WriteFileAtomically(Wide(tmp / "missing" / "x.dat").c_str(), data.data(), data.size()), -1);
    EXPECT_TRUE(log.Contains("(open)")) << log.Bytes();
    EXPECT_EQ(WriteFileAtomically(Wide(tmp.path()).append(u"/").c_str(), data.data(), data.size()), -1)
        << "a path that ends in a separator names no file";
    EXPECT_EQ(Names(tmp.path()), (std::set<std::string>{"folder"}));
}

// The layer's write-only file keeps the old file whole while it is being written, and a failed
// write makes its close fail even when the later writes succeed.
TEST(AtomicWrite, TheOldFileStaysUntilTheClose) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    TempFolder tmp;
    const fs::path target = tmp / "save.dat";
    const Bytes old = Random(50, 2);
    WriteFile(target, old);
    const std::u16string path = Wide(target);
    void *f = OpenWriteOnlyFile(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteWriteOnlyFile(f, "new", 3, nullptr), 0);
    EXPECT_TRUE(Contents(target) == old) << "not replaced before the close";
    {
        ScopedWriteFailure failure(ATOMIC_WRITE_WRITE);
        size_t written = 99;
        EXPECT_EQ(WriteWriteOnlyFile(f, "lost", 4, &written), -1);
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(WriteWriteOnlyFile(f, "more", 4, nullptr), -1) << "a failed file stays failed";
    EXPECT_EQ(CloseWriteOnlyFile(f), -1);
    EXPECT_TRUE(Contents(target) == old);
    EXPECT_EQ(Names(tmp.path()), (std::set<std::string>{"save.dat"}));
    EXPECT_EQ(WriteWriteOnlyFile(nullptr, "x", 1, nullptr), -1);
    EXPECT_EQ(SeekWriteOnlyFile(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(CloseWriteOnlyFile(nullptr), -1);
    EXPECT_EQ(RemoveFile(Wide(tmp / "absent").c_str()), -1);
}

#ifndef _WIN32
// A replaced file keeps its permissions.
TEST(AtomicWrite, AReplacedFileKeepsItsPermissions) {
    TempFolder tmp;
    const fs::path target = tmp / "Game.ini";
    WriteFile(target, Random(10, 1));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Bytes data = Random(20, 2);
    ASSERT_EQ(WriteFileAtomically(Wide(target).c_str(), data.data(), data.size()), 0);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(Contents(target) == data);
}
#endif
