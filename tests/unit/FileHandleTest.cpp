// "File" handles: the engine's way of reading its data files, loose or out of archives, with and
// without asynchronous loading; and the log lines of the file layer.
#include "MdFile.h"
#include "MdArchive.h"

#include "FileTestUtil.h"
#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdChar.h"
#include "MdHandle.h"
#include "MdPlatform.h"
#include "unit/LogCapture.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

// This file's own names, apart from those of the other files in its unity group.
namespace file_FileHandleTest {

using namespace filetest;
using filetest::TempFolder; // not the one another file of the unity group brings in

namespace {
// Each test starts with a scratch folder that holds Data.kiro with packed.dat inside, and beside
// it a real folder Data with only loose.dat. A path built by Path() therefore looks the same for
// both, but packed.dat exists nowhere on disk as a file of its own. The archive settings outlive a
// test, so SetUp sets each one and TearDown puts back those that would disturb others.
struct FileHandles : ::testing::Test {
    TempFolder tmp;
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        SetFileSystemFuncs(nullptr);
        SetArchiveExtension("kiro");
        SetArchiveKeyText(nullptr);
        KiroNode root;
        root.isDirectory = true;
        root.children = {File("packed.dat", Text(60, 1), KIRO_LZ_HUFFMAN)};
        Bytes image;
        BuildKiroArchive(root, KiroOptions(), image, nullptr);
        WriteFile(tmp / "Data.kiro", image);
        WriteFile(tmp / "Data" / "loose.dat", Random(60, 2));
    }
    void TearDown() override {
        // OpenReadAndRelease leaves its loop with archive use at 0, so it has to be turned on
        // again here.
        SetUseArchive(1);
        EndArchiveLayer();
        SetArchiveExtension("");
    }
    std::string Path(const char *name) const { return (tmp / "Data" / name).u8string(); }
};
} // namespace

TEST_F(FileHandles, OpenReadAndRelease) {
    // The archive-aware table comes first and the plain one second, so the checks on a missing
    // file after the loop run with the plain table.
    for (int useArchive = 1; useArchive >= 0; --useArchive) {
        SCOPED_TRACE(useArchive ? "archive-aware table" : "plain table");
        SetUseArchive(useArchive);
        const char *names[] = {"loose.dat", "packed.dat"};
        for (const char *name : names) {
            // The plain table does not look into archives, and no Data/packed.dat lies on disk for
            // it to open.
            if (!useArchive && std::string(name) == "packed.dat") continue;
            SCOPED_TRACE(name);
            const int before = GetHandleCount(HANDLE_TYPE_FILE);
            const int h = OpenFileHandle(Path(name).c_str(), 0);
            ASSERT_GT(h, 0);
            EXPECT_EQ(GetHandleType(h), HANDLE_TYPE_FILE);
            Bytes buffer(100);
            EXPECT_EQ(ReadFileHandle(buffer.data(), 100, h), 60) << "a 60-byte file gives 60";
            buffer.resize(60);
            EXPECT_TRUE(buffer == (name[0] == 'l' ? Random(60, 2) : Text(60, 1)));
            // A read at the end gives 0, while a handle that is gone gives -1; callers can tell
            // the two apart.
            EXPECT_EQ(ReadFileHandle(buffer.data(), 10, h), 0);
            EXPECT_EQ(GetFileSizeByPath(Path(name).c_str()), 60);
            EXPECT_EQ(ReleaseHandle(h), 0);
            EXPECT_EQ(GetHandleCount(HANDLE_TYPE_FILE), before);
            EXPECT_EQ(ReadFileHandle(buffer.data(), 10, h), -1) << "a released handle";
        }
    }
    const int before = GetHandleCount(HANDLE_TYPE_FILE);
    EXPECT_EQ(OpenFileHandle(Path("missing.dat").c_str(), 0), 0) << "0, not -1";
    EXPECT_EQ(GetHandleCount(HANDLE_TYPE_FILE), before) << "no handle left behind";
    EXPECT_EQ(GetFileSizeByPath(Path("missing.dat").c_str()), -1);
    EXPECT_EQ(ReadFileHandle(nullptr, 10, 12345), -1);
}

TEST_F(FileHandles, AsynchronousLoading) {
    // Started here unless the loading tests have started it; then ended again, as it was.
    const bool startedHere = StartASyncLoad(PlatCurrentThreadId()) == 0;
    // Threads that an earlier test left running are closed first, so that the four started next
    // are the only ones.
    CloseASyncLoadThreads();
    ASSERT_EQ(SetupASyncLoadThreads(4), 0);
    SetASyncLoadEnabled(1);
    const int h = OpenFileHandle(Path("packed.dat").c_str(), 0);
    const int missing = OpenFileHandle(Path("missing.dat").c_str(), 0);
    ASSERT_GT(h, 0);
    EXPECT_GT(missing, 0) << "the open itself runs later";
    Bytes buffer(100, 0);
    // With loading switched on, the 0 only says that the read was queued. The byte count comes
    // later in asyncLoadResult, and the buffer must keep its place and size until AwaitHandleLoad
    // returns.
    EXPECT_EQ(ReadFileHandle(buffer.data(), 100, h), 0) << "queued";
    EXPECT_EQ(AwaitHandleLoad(h), 0);
    EXPECT_EQ(GetHandleRecord(h)->asyncLoadResult, 60);
    buffer.resize(60);
    EXPECT_TRUE(buffer == Text(60, 1));
    // The wait serves the main thread's requests on every poll, as this thread was named the main
    // one and would otherwise leave them lying.
    zvwait::AwaitOutcome(
        [missing] {
            ServiceMainThreadRequests();
            return GetHandleRecord(missing) == nullptr;
        },
        zvwait::kOutcomeCapMs, 1);
    EXPECT_EQ(GetHandleRecord(missing), nullptr) << "a failed open deletes its handle";
    SetASyncLoadEnabled(0);
    ReleaseHandle(h);
    CloseASyncLoadThreads();
    if (startedHere) EndASyncLoad();
}

TEST_F(FileHandles, LogLines) {
    LogCapture log;
    // The result is not checked, because it depends on what ran before. After this call the layer
    // is surely ended, so the second call must give -1.
    EndFileAccess();
    EXPECT_EQ(EndFileAccess(), -1);
    EXPECT_EQ(InitFileAccess(), 0);
    EXPECT_EQ(InitFileAccess(), -1);
    EXPECT_TRUE(log.Contains("ファイルアクセス処理の初期化...成功"));

    const int h = OpenFileHandle(Path("loose.dat").c_str(), 0);
    Bytes buffer(25);
    // 25 of the 60 bytes are read, which gives the CurrentPos:25 expected below and leaves enough
    // for a full read of 5 after the dump.
    ReadFileHandle(buffer.data(), 25, h);
    HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_FILE];
    t.dumpCallback(GetHandleRecord(h));
    char expected[128];
    snprintf(expected, sizeof expected, "Handle:0x%08x Type:Normal    FileSize:60 CurrentPos:25", h);
    EXPECT_TRUE(log.Contains(expected)) << log.Bytes();
    EXPECT_EQ(ReadFileHandle(buffer.data(), 5, h), 5) << "the dump put the position back";

    // The reader thread of a cached file that cannot be opened.
    READ_ONLY_FILE f = {};
    EXPECT_EQ(OpenReadOnlyFile(&f, Wide(tmp / "none").c_str(), 1), -1);
    EXPECT_TRUE(log.Contains("ファイルのオープンに失敗しました"));
    // The handle h is still open at this point, so ending the layer has to delete it.
    EXPECT_EQ(EndFileAccess(), 0);
    EXPECT_EQ(GetHandleRecord(h), nullptr) << "ended with its handles";
}

} // namespace file_FileHandleTest
