// The download service over WinINet against a loopback HTTP server (DownloadTestServer.py, started
// by the suite; without python3 the suite skips): file, string and zip targets arrive, a missing
// length is accepted, a body sent in slow pieces arrives whole, a body beyond its announced length
// and a 404 fail with nothing written, an abort of a body the server holds returns while the server
// still holds it and leaves no file and, once the server lets the blocked read go, no thread, and
// HTTPS to a server that speaks no TLS fails cleanly. Servers that never complete (a garbage status
// line, an HTTP/0.9 reply, a connection closed at once or never made, no headers, headers or part
// of the body and then nothing) fail the download once its timeouts have passed, and a slow trickle
// arrives. Redirects are followed, at most 20 of them. The timeouts are counted by the test's own
// clock: they pass when the test moves it, never because the machine is slow. The folder of an
// unpack in its target folder is hidden, and an archive of two names of one file in two cases of a
// letter beyond ASCII is refused with its target folder as it was, and so are an archive with an
// entry under a short (8.3) name of an unpack's folder and one of a long name and its short name;
// an entry under the short name of a file or folder there replaces it under its long name.
// The clearing of an earlier unpack's folder follows no link and deletes nothing where a link
// stands in its way, and leaves the folder of an unpack that another process still runs alone.
#include "app/Download.h"
#include "app/DownloadFiles.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/Windows/WinInetTransportWin.h"
#include "data/DataServices.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"
#include "unit/EngineTestSupport.h"
#include "windows/LoopbackHttpServer.h"
#include "windows/ShortNames.h"
#include "windows/TestProgramAgain.h"
#include "windows/UnixShell.h"
#include "unit/OutcomeWait.h"

#include "FakeHttpTransport.h"
#include "FolderSnapshot.h"
#include "MdPlatformFs.h"
#include "ZipFileWriter.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

class DownloadWin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<LoopbackHttpServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    DownloadWin() : savedExe_(ExeFolderText()) {
        folder_ = fs::temp_directory_path() / ("zvdl-" + std::to_string(GetCurrentProcessId()) + "-" +
                                               std::to_string(++counter_));
        fs::create_directories(folder_);
        ExeFolderText() = folder_.generic_string() + "/";
        GetVariableStore().stringVariables.assign(10, std::string());
        InstallWinInetTransport();
    }
    ~DownloadWin() override {
        AbortDownload();
        if (GetDownloadState().busy) EndDownload();
        SetHttpTransportFactory(nullptr);
        ExeFolderText() = savedExe_;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    static std::string Url(const std::string &path, const char *scheme = "http") {
        return server_->Url(path, scheme);
    }
    // Polls like the frames do until the service is free again.
    void Finish() { ASSERT_TRUE(zvtools::AwaitDownloadEnd()) << "the download never ended"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(folder_))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder_).generic_string());
        return files;
    }

    static inline std::unique_ptr<LoopbackHttpServer> server_;
    static inline int counter_ = 0;
    fs::path folder_;
    RecordingServices services;
    int32_t done = 0;
    // No timeout passes unless a test moves the clock.
    zvtools::ManualDownloadClock clock;

private:
    std::string savedExe_;
};

TEST_F(DownloadWin, ResponsesOfTheLoopbackServer) {
    REQUIRE_LOOPBACK_SERVER(*server_);
    const struct {
        const char *path;
        int status;
        const char *file;  // null: nothing written
    } rows[] = {
        {"/file.txt", 1, "downloaded text\r\n"},
        {"/nolength.txt", 1, "downloaded text\r\n"},
        {"/pieces.txt", 1, "downloaded text\r\ndownloaded text\r\ndownloaded text\r\n"},
        {"/over.txt", -1, nullptr},
        {"/missing.txt", -1, nullptr},
    };
    for (const auto &row : rows) {
        for (const auto &e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
        ASSERT_TRUE(StartDownload(Url(row.path), "got.txt", false, 0, &done, false, std::string(), false)) << row.path;
        Finish();
        EXPECT_EQ(GetDownloadState().published.status, row.status) << row.path;
        EXPECT_EQ(done, 0) << row.path;
        if (row.file) {
            EXPECT_EQ(ReadAll(folder_ / "got.txt"), row.file) << row.path;
        } else {
            EXPECT_TRUE(Files().empty()) << row.path;
        }
    }
}

TEST_F(DownloadWin, StringTargetPostAbortAndHttps) {
    REQUIRE_LOOPBACK_SERVER(*server_);
    ASSERT_TRUE(StartDownload(Url("/file.txt"), "", true, 3000002, nullptr, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetVariableStore().ReadStringVariable(3000002), "downloaded text\r\n");
    EXPECT_TRUE(Files().empty());

    ASSERT_TRUE(StartDownload(Url("/post"), "", true, 3000003, nullptr, true,
                              "<<CONTENT>>text/plain<<CONTENT_END>>a=1", false));
    Finish();
    EXPECT_EQ(GetVariableStore().ReadStringVariable(3000003), "text/plain|a=1");

    // The server sends the headers and 10 of 100 bytes, then holds the connection until the test
    // lets it go. Wine's WinINet ends a blocked read only when the server goes on: the abort
    // returns while the server still holds it.
    const int threadsBefore = ThreadsOfThisProcess();
    ASSERT_TRUE(StartDownload(Url("/held.txt"), "held.txt", false, 0, &done, false, std::string(), false));
    for (int i = 0; i < 3000 && server_->Holding() == 0; ++i) {
        PollDownload();
        Sleep(20);
    }
    ASSERT_EQ(server_->Holding(), 1) << "the server never held the download";
    EXPECT_GT(ThreadsOfThisProcess(), threadsBefore) << "no worker thread runs";
    AbortDownload();
    EXPECT_EQ(server_->Holding(), 1) << "the abort waited for the blocked read";
    EXPECT_FALSE(GetDownloadState().busy);
    EXPECT_EQ(GetDownloadState().job, nullptr);
    server_->Release();
    // The worker ends once its read returns; a pool thread of the system's may take a moment more.
    int threadsAfter = ThreadsOfThisProcess();
    for (int i = 0; i < 6000 && threadsAfter > threadsBefore; ++i) {
        Sleep(20);
        threadsAfter = ThreadsOfThisProcess();
    }
    EXPECT_LE(threadsAfter, threadsBefore) << "a thread outlived the abort";
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(Files().empty());

    // The loopback server speaks no TLS: the secure request fails with nothing written.
    ASSERT_TRUE(StartDownload(Url("/file.txt", "https"), "tls.txt", false, 0, nullptr, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetDownloadState().published.status, -1);
    EXPECT_TRUE(Files().empty());
}

// Each server sends what its row says and then holds the connection for 100 s (or closes it, or
// never accepts it). Once the request has reached the server, the test's clock passes the
// timeouts (1.5 s here): the download fails with nothing written and the wait over. A body that
// trickles in (a byte every 0.25 s) arrives whole, however slow the machine.
TEST_F(DownloadWin, ServersThatNeverCompleteFailOnceTheTimeoutsPass) {
    REQUIRE_LOOPBACK_SERVER(*server_);
    ASSERT_NE(server_->UnansweredPort(), 0);
    const DownloadTimeouts saved = SetDownloadTimeouts({1500, 1500});
    const std::string unanswered = "http://127.0.0.1:" + std::to_string(server_->UnansweredPort()) + "/file.txt";
    const struct {
        std::string url;
        const char *path;  // the server's path, or null (never accepted, or completing)
        int status;
        const char *file;  // null: nothing written
    } rows[] = {
        {Url("/garbage.txt"), "/garbage.txt", -1, nullptr},
        {Url("/garbage-closed.txt"), "/garbage-closed.txt", -1, nullptr},
        {Url("/http09.txt"), "/http09.txt", -1, nullptr},
        {Url("/http09-closed.txt"), "/http09-closed.txt", -1, nullptr},
        {Url("/close.txt"), "/close.txt", -1, nullptr},
        {unanswered, nullptr, -1, nullptr},
        {Url("/no-headers.txt"), "/no-headers.txt", -1, nullptr},
        {Url("/headers-stall.txt"), "/headers-stall.txt", -1, nullptr},
        {Url("/body-stall.txt"), "/body-stall.txt", -1, nullptr},
        {Url("/trickle.txt"), nullptr, 1, "trickle body"},
        {Url("/file.txt"), nullptr, 1, "downloaded text\r\n"},
    };
    for (const auto &row : rows) {
        for (const auto &e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
        done = 0;
        const int before = row.path ? server_->Requests(row.path) : 0;
        ASSERT_TRUE(StartDownload(row.url, "got.txt", false, 0, &done, false, std::string(), false)) << row.url;
        if (row.status == -1) {
            // The request reached the server (one never accepted has nothing to wait for); from
            // then on the clock passes the timeouts at every poll.
            for (int i = 0; i < 3000 && row.path && server_->Requests(row.path) == before; ++i) Sleep(20);
            if (row.path) {
                EXPECT_GT(server_->Requests(row.path), before) << row.url;
            }
            for (int i = 0; i < 30000 && GetDownloadState().busy; ++i) {
                zvtools::ManualDownloadClock::Advance(1501);
                PollDownload();
                Sleep(5);
            }
        }
        Finish();
        EXPECT_EQ(GetDownloadState().published.status, row.status) << row.url;
        EXPECT_EQ(done, 0) << row.url;
        if (row.file) {
            EXPECT_EQ(ReadAll(folder_ / "got.txt"), row.file) << row.url;
        } else {
            EXPECT_TRUE(Files().empty()) << row.url;
        }
    }
    EXPECT_TRUE(services.reports.empty());
    SetDownloadTimeouts(saved);
}

// Redirects over Wine's WinINet: a chain of them (a full URL, then a path) arrives, and so does
// the archive a 303 names by a relative name; a server that redirects every request to itself is
// asked 21 times (the request and 20 redirects), and then the download fails with nothing
// written. Left to follow redirects itself, Wine's WinINet asked it without end.
TEST_F(DownloadWin, RedirectsAreFollowedAtMostTwentyTimes) {
    REQUIRE_LOOPBACK_SERVER(*server_);
    ASSERT_TRUE(StartDownload(Url("/to-to-file.txt"), "got.txt", false, 0, &done, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetDownloadState().published.status, 1);
    EXPECT_EQ(ReadAll(folder_ / "got.txt"), "downloaded text\r\n");
    ASSERT_TRUE(StartDownload(Url("/to-archive.zip"), "unz/", false, -5, &done, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetDownloadState().published.status, 1);
    EXPECT_EQ(ReadAll(folder_ / "unz/sub/b.txt"), "second entry");

    const int before = server_->Requests("/loop.txt");
    ASSERT_TRUE(StartDownload(Url("/loop.txt"), "loop.txt", false, 0, &done, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetDownloadState().published.status, -1);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(server_->Requests("/loop.txt") - before, 21);
    EXPECT_FALSE(fs::exists(folder_ / "loop.txt"));
    EXPECT_TRUE(services.reports.empty());
}

TEST_F(DownloadWin, AZipTargetIsUnpackedIntoItsFolder) {
    REQUIRE_LOOPBACK_SERVER(*server_);
    for (const int mode : {-5, -2}) {
        for (const auto &e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
        ASSERT_TRUE(StartDownload(Url("/archive.zip"), "unz/", false, mode, &done, false, std::string(), false));
        Finish();
        EXPECT_EQ(GetDownloadState().published.status, 1) << mode;
        EXPECT_EQ(done, 0);
        std::string first;
        for (int i = 0; i < 100; ++i) first += "first entry\r\n";
        EXPECT_EQ(ReadAll(folder_ / "unz/a.txt"), first);
        EXPECT_EQ(ReadAll(folder_ / "unz/sub/b.txt"), "second entry");
        std::vector<std::string> files = Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"unz/a.txt", "unz/sub/b.txt"})) << "the archive stayed";
    }
}

// The unpack's own folder in the target folder is hidden (Windows's attribute) while the entries
// are put in place, and gone afterwards. Wine reports every name that begins with "." hidden; the
// attribute set is what it stores, in the folder's extended attribute "user.DOSATTRIB" (read by
// python3 on the Unix side), which holds 0x2 once the hidden attribute has been set.
std::atomic<DWORD> g_unpackFolderAttributes{INVALID_FILE_ATTRIBUTES};
std::string g_unpackFolderUnix, g_storedAttributes;

void NoteTheUnpackFolder(int step, const std::atomic<bool> *) {
    if (step != 1) return;
    const std::wstring folder = L"Z:" + fs::u8path(g_unpackFolderUnix).wstring();
    g_unpackFolderAttributes.store(GetFileAttributesW(folder.c_str()));
    const std::string out = g_unpackFolderUnix + ".attributes";
    RunUnixCommand("python3 -c 'import os,sys;sys.stdout.buffer.write(os.getxattr(sys.argv[1],sys.argv[2]))' " +
                       g_unpackFolderUnix + " user.DOSATTRIB > " + out + " 2>/dev/null",
                   out + ".done");
    g_storedAttributes = ReadAll("Z:" + out);
    std::remove(("Z:" + out).c_str());
    std::remove(("Z:" + out + ".done").c_str());
}

TEST(DownloadWinUnpack, TheUnpackFolderIsHidden) {
    const std::string base = UnixTempBase("zvunz");
    const fs::path folder = "Z:" + base;
    fs::create_directories(folder);
    const std::vector<uint8_t> zip = zvtools::BuildZip({{"a.txt", "a"}}, (folder / "s.zip").string());
    ASSERT_FALSE(zip.empty());
    g_unpackFolderUnix = base + "/out/.unzip1.tmp";
    SetUnzipStepHook(NoteTheUnpackFolder);  // steps: 0 unpacks "a.txt", 1 puts it in place
    std::string report;
    const bool ok = UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.generic_string() + "/out", &report);
    SetUnzipStepHook(nullptr);
    EXPECT_TRUE(ok) << report;
    const DWORD attributes = g_unpackFolderAttributes.load();
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no unpack folder";
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine) {
        EXPECT_EQ(g_storedAttributes, "0x2") << "the hidden attribute was never set";
    }
    EXPECT_EQ(ReadAll(folder / "out" / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(folder / "out" / ".unzip1.tmp"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Two entries that name one file in two cases of a letter beyond ASCII ("É.txt" and "é.txt",
// Cyrillic, Greek, full-width), unpacked where the target holds one of them, are refused before
// anything is written: the target folder is as it was, and nothing of the unpack stays. Once the
// archive's first file was put in place and the second set the first aside over the game's own,
// which was lost.
TEST(DownloadWinUnpack, TwoNamesOfOneFileInLettersBeyondAsciiLeaveTheTargetAsItWas) {
    ScopedLanguage english(kLanguageEnglish);
    const fs::path folder = fs::temp_directory_path() / ("zvcase-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const struct {
        const char *held, *other;  // UTF-8
    } pairs[] = {
        {"\xc3\xa9.txt", "\xc3\x89.txt"},          // é, É
        {"\xd0\xb4.txt", "\xd0\x94.txt"},          // д, Д
        {"\xcf\x83.txt", "\xce\xa3.txt"},          // σ, Σ
        {"\xef\xbd\x81.txt", "\xef\xbc\xa1.txt"},  // ａ, Ａ
    };
    for (const auto &row : pairs) {
        for (const bool heldFirst : {false, true}) {
            const fs::path out = folder / "out";
            fs::remove_all(out);
            fs::create_directories(out);
            std::ofstream(out / fs::u8path(row.held), std::ios::binary) << "the game's own";
            ASSERT_TRUE(fs::exists(out / fs::u8path(row.other))) << row.other << ": the system takes it as another file";
            const std::vector<uint8_t> zip = heldFirst
                                                 ? zvtools::BuildZip({{row.held, "new 1"}, {row.other, "new 2"}}, (folder / "s.zip").string())
                                                 : zvtools::BuildZip({{row.other, "new 1"}, {row.held, "new 2"}}, (folder / "s.zip").string());
            ASSERT_FALSE(zip.empty());
            std::string report;
            EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.generic_string(), &report))
                << row.other;
            EXPECT_NE(report.find("Two entries name one file"), std::string::npos) << report;
            std::vector<std::string> names;
            for (const auto &e : fs::directory_iterator(out)) names.push_back(e.path().filename().u8string());
            EXPECT_EQ(names, std::vector<std::string>{row.held}) << row.other;
            EXPECT_EQ(ReadAll(out / fs::u8path(row.held)), "the game's own") << row.other;
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A link in or around an unpack's folder is never followed, and where one stands along the path of
// a file a crashed unpack set aside, nothing of that unpack's folder is deleted: it stays with its
// record and the old copy, and the next unpack is refused, naming it. Windows shows a junction or a
// symbolic link as a reparse point, and Wine shows a Unix symbolic link as one. Rows: a crash
// leaves the "a.txt" it replaced set aside, and its "replaced" folder then becomes a link to a
// folder outside the target folder (once, the files there were moved into the target folder);
// the target's folder "sub" is a link to a folder outside, through which the crashed unpack set
// aside its "b.txt" (once, the clearing then removed the folder with the only old copy, and the
// download wrote the new bytes through the link). What the links lead to stays as it is.
TEST(DownloadWinUnpack, TheClearingOfAnEarlierUnpackFollowsNoLink) {
    ScopedLanguage english(kLanguageEnglish);
    const struct {
        const char *what;
        std::vector<zvtools::ZipEntry> crashed;
        int crash;                                  // the move the crash comes at
        const char *before, *after, *stuck;         // Unix commands in the test's folder; the path named
        std::map<std::string, std::string> files;   // below the test's folder, once the next unpack is refused
    } rows[] = {
        // Moves: "a.txt" set aside, the new one put in place, then "b.txt" put in place: the crash.
        {"replaced/ leads outside", {{"a.txt", "new a"}, {"b.txt", "new b"}}, 2, "",
         "rm -rf out/.unzip1.tmp/replaced && ln -s ../../outside out/.unzip1.tmp/replaced", "a.txt",
         {{"outside/a.txt", "outside a"}, {"outside/keep.txt", "kept"}, {"out/a.txt", "new a"}}},
        // Moves: "sub/b.txt" set aside through the link, then the crash.
        {"the target's folder leads outside", {{"sub/b.txt", "new b"}}, 1, "ln -s ../outside out/sub", "", "sub/b.txt",
         {{"outside/keep.txt", "kept"}, {"out/.unzip1.tmp/replaced/sub/b.txt", "old b"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string base = UnixTempBase("zvlink");
        const fs::path folder = "Z:" + base;
        fs::create_directories(folder / "out");
        fs::create_directories(folder / "outside");
        std::ofstream(folder / "out" / "a.txt", std::ios::binary) << "old a";
        std::ofstream(folder / "outside" / "a.txt", std::ios::binary) << "outside a";
        std::ofstream(folder / "outside" / "b.txt", std::ios::binary) << "old b";
        std::ofstream(folder / "outside" / "keep.txt", std::ios::binary) << "kept";
        ASSERT_EQ(RunUnixCommand(std::string("cd ") + base + " && true " + (*row.before ? "&& " : "") + row.before, base + ".done"), 0);
        const std::vector<uint8_t> zip = zvtools::BuildZip(row.crashed, (folder / "s.zip").string());
        SetUnzipMoveFault(row.crash, true);
        std::string report;
        EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.generic_string() + "/out", &report));
        SetUnzipMoveFault(-1, false);
        ASSERT_EQ(RunUnixCommand(std::string("cd ") + base + " && true " + (*row.after ? "&& " : "") + row.after, base + ".done"), 0);
        const std::string link = *row.after ? "/out/.unzip1.tmp/replaced" : "/out/sub";
        const DWORD attributes = GetFileAttributesW((L"Z:" + fs::u8path(base + link).wstring()).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
        const std::vector<uint8_t> other = zvtools::BuildZip({{"z.txt", "z"}}, (folder / "o.zip").string());
        EXPECT_FALSE(UnzipDownloadBytes({std::string(other.begin(), other.end())}, "o.zip", folder.generic_string() + "/out", &report));
        EXPECT_EQ(report, std::string("An earlier unpack's files set aside cannot all be put back (a link or another file stands in the "
                                      "way: ") + row.stuck + "); they are kept, with its record, in " + folder.generic_string() +
                              "/out/.unzip1.tmp");
        for (const auto &[path, bytes] : row.files) EXPECT_EQ(ReadAll(folder / path), bytes) << path;
        EXPECT_TRUE(fs::is_regular_file(folder / "out" / ".unzip1.tmp" / "record"));
        EXPECT_FALSE(fs::exists(folder / "out" / "z.txt"));
        EXPECT_FALSE(fs::exists(folder / "out" / "keep.txt"));
        // Removed on the Unix side, where the link is one.
        RunUnixCommand("rm -rf " + base, base + ".done");
        std::remove(("Z:" + base + ".done").c_str());
    }
}

// The mark of an unpack that runs in another process: that process (this test program again,
// told so by its environment) holds the mark of a folder a crash left, as a running unpack holds
// its own. An unpack here leaves the folder alone and is refused, naming it, as long as that
// process lives; once it is ended as a crash ends it, the system has let the mark go, and the next
// unpack puts back what the crash set aside.
TEST(DownloadWinUnpack, TheMarkOfAnUnpackInAnotherProcessHoldsUntilItEnds) {
    static const wchar_t kHolder[] = L"ZEVUD_UNPACK_MARK_HOLDER";
    wchar_t held[MAX_PATH] = {};
    if (GetEnvironmentVariableW(kHolder, held, MAX_PATH)) {
        PlatFileMark *mark = PlatTakeFileMark(reinterpret_cast<const char16_t *>(held), false);
        std::ofstream(fs::path(std::wstring(held) + L".ready")) << (mark ? "held" : "refused");
        // Until ended; the cap only ends a process that was forgotten.
        zvwait::AwaitOutcome([] { return false; }, zvwait::kOutcomeCapMs, 1000);
        return;
    }
    ScopedLanguage english(kLanguageEnglish);
    const fs::path folder = fs::temp_directory_path() / ("zvmark-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    std::ofstream(folder / "out" / "a.txt", std::ios::binary) << "old a";
    const std::vector<uint8_t> zip = zvtools::BuildZip({{"a.txt", "new a"}}, (folder / "s.zip").string());
    SetUnzipMoveFault(1, true);  // "a.txt" set aside, then the crash
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.generic_string() + "/out", &report));
    SetUnzipMoveFault(-1, false);
    const fs::path lock = folder / "out" / ".unzip1.tmp" / "lock";
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(StartTestProgramAgain(L"DownloadWinUnpack.TheMarkOfAnUnpackInAnotherProcessHoldsUntilItEnds", kHolder,
                                      lock.wstring(), pi));
    const fs::path ready = lock.wstring() + L".ready";
    EXPECT_TRUE(zvwait::AwaitOutcome([&] { return !ReadAll(ready).empty() || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
    EXPECT_EQ(ReadAll(ready), "held");
    fs::remove(ready);
    EXPECT_EQ(PlatFileMarkStateOf(lock.u16string().c_str()), PlatMarkState::kHeld);
    const std::vector<uint8_t> other = zvtools::BuildZip({{"z.txt", "z"}}, (folder / "o.zip").string());
    EXPECT_FALSE(UnzipDownloadBytes({std::string(other.begin(), other.end())}, "o.zip", folder.generic_string() + "/out", &report));
    EXPECT_EQ(report, "Another unpack into the same folder is still running: " + folder.generic_string() + "/out/.unzip1.tmp");
    EXPECT_TRUE(fs::exists(folder / "out" / ".unzip1.tmp" / "replaced" / "a.txt"));
    EXPECT_FALSE(fs::exists(folder / "out" / "z.txt"));
    TerminateProcess(pi.hProcess, 1);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, zvwait::kOutcomeCapMs), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(zvwait::AwaitOutcome([&] { return PlatFileMarkStateOf(lock.u16string().c_str()) == PlatMarkState::kFree; }));
    EXPECT_TRUE(UnzipDownloadBytes({std::string(other.begin(), other.end())}, "o.zip", folder.generic_string() + "/out", &report))
        << report;
    EXPECT_EQ(ReadAll(folder / "out" / "a.txt"), "old a");
    EXPECT_EQ(ReadAll(folder / "out" / "z.txt"), "z");
    EXPECT_FALSE(fs::exists(folder / "out" / ".unzip1.tmp"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// ASCII letters in lower case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return text;
}

// An entry under a short name of an unpack's own folder (".unzip1.tmp", in either letter case, as
// a folder or as the file itself, and of a folder of that name that a user left, beside which the
// unpack takes ".unzip2.tmp") is refused with its report, and the target folder is as it was.
// Once, such an entry landed inside the unpack's folder and was deleted with it, and the unpack
// was reported done. Names with tildes that lead to no unpack's folder unpack under their names,
// the short name ".unzip2.tmp" would have where no such folder is too.
TEST(DownloadWinUnpack, AnEntryUnderAShortNameOfAnUnpackFolderIsRefused) {
    ScopedLanguage english(kLanguageEnglish);
    const fs::path folder = fs::temp_directory_path() / ("zvshort-" + std::to_string(GetCurrentProcessId()));
    const fs::path out = folder / "out";
    fs::create_directories(out);
    // Asked in the target folder, where the unpack makes its folder.
    const std::string first = ShortNameOf(out, ".unzip1.tmp", true), second = ShortNameOf(out, ".unzip2.tmp", true);
    ASSERT_FALSE(first.empty()) << "no short names on this volume";
    ASSERT_FALSE(second.empty());
    const struct {
        const char *what;
        std::vector<zvtools::ZipEntry> entries;
        bool usersFolder;  // the target holds a ".unzip1.tmp" of the user's, without a record
    } refused[] = {
        {"a file in the unpack's folder", {{"a.txt", "a"}, {first + "/x.txt", "lost"}}, false},
        {"a folder and a file in it", {{first + "/", ""}, {first + "/replaced/keep.txt", "planted"}}, false},
        {"in lower case", {{Lower(first) + "/x.txt", "lost"}, {"a.txt", "a"}}, false},
        {"the folder's name as a file", {{"a.txt", "a"}, {first, "a file"}}, false},
        {"the user's folder", {{first + "/new/precious.txt", "planted"}}, true},
        {"the unpack's folder beside the user's", {{second + "/x.txt", "lost"}}, true},
    };
    for (const auto &row : refused) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::ofstream(out / "keep.txt", std::ios::binary) << "the game's own";
        if (row.usersFolder) {
            fs::create_directories(out / ".unzip1.tmp" / "new");
            std::ofstream(out / ".unzip1.tmp" / "new" / "precious.txt", std::ios::binary) << "mine";
        }
        const std::map<std::string, std::string> before = zvtools::SnapshotFolder(out.u8string());
        const std::vector<uint8_t> zip = zvtools::BuildZip(row.entries, (folder / "s.zip").string());
        ASSERT_FALSE(zip.empty()) << row.what;
        std::string report;
        EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.u8string(), &report))
            << row.what;
        EXPECT_NE(report.find("An entry names an unpack's own folder by another of its names"), std::string::npos)
            << row.what << ": " << report;
        EXPECT_EQ(zvtools::SnapshotFolder(out.u8string()), before) << row.what;
    }

    const struct {
        const char *what;
        std::vector<zvtools::ZipEntry> entries;
    } unpacked[] = {
        {"names of tildes", {{"a~1.txt", "tilde"}, {"X~1/b.txt", "tilde folder"}, {"~1/c.txt", "c"}}},
        {"another unpack's short name where no such folder is", {{second + "/x.txt", "kept"}}},
    };
    for (const auto &row : unpacked) {
        fs::remove_all(out);
        fs::create_directories(out);
        const std::vector<uint8_t> zip = zvtools::BuildZip(row.entries, (folder / "s.zip").string());
        std::string report;
        EXPECT_TRUE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.u8string(), &report))
            << row.what << ": " << report;
        std::map<std::string, std::string> expected;
        for (const zvtools::ZipEntry &entry : row.entries) {
            expected[entry.name] = entry.data;
            for (size_t slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1))
                expected[entry.name.substr(0, slash + 1)] = "";
        }
        EXPECT_EQ(zvtools::SnapshotFolder(out.u8string()), expected) << row.what;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The long names the short-name tests use in `out` (made empty), and the short names the system
// gives them there; the short names empty where it gives none.
struct LongAndShortNames {
    std::string longFile = "LongFileName.txt", longFolder = "LongFolderName";
    std::string shortFile, shortFolder;
};

LongAndShortNames NamesIn(const fs::path &out) {
    fs::remove_all(out);
    fs::create_directories(out);
    LongAndShortNames names;
    names.shortFile = ShortNameOf(out, names.longFile, false);
    names.shortFolder = ShortNameOf(out, names.longFolder, true);
    return names;
}

// A long name and its short name as two entries (two names of one file), of a file or of a
// folder, in either order, where the target holds the file or folder and where it does not, are
// refused with their report, and the target folder is as it was. Once, where the target held
// neither, the archive was refused with the files partly moved and left a file under the short
// name behind.
TEST(DownloadWinUnpack, ALongNameAndItsShortNameAsTwoEntriesLeaveTheTargetAsItWas) {
    ScopedLanguage english(kLanguageEnglish);
    const fs::path folder = fs::temp_directory_path() / ("zvpair-" + std::to_string(GetCurrentProcessId()));
    const fs::path out = folder / "out";
    const LongAndShortNames names = NamesIn(out);
    const std::string &longFile = names.longFile, &longFolder = names.longFolder;
    const std::string &shortFile = names.shortFile, &shortFolder = names.shortFolder;
    ASSERT_FALSE(shortFile.empty() || shortFolder.empty()) << "no short names on this volume";
    const struct {
        const char *what;
        std::vector<zvtools::ZipEntry> entries;
    } pairs[] = {
        {"the long name first", {{longFile, "by the long name"}, {shortFile, "by the short name"}}},
        {"the short name first", {{shortFile, "by the short name"}, {longFile, "by the long name"}}},
        {"through a folder, the long name first",
         {{longFolder + "/a.txt", "by the long name"}, {shortFolder + "/a.txt", "by the short name"}}},
        {"through a folder, the short name first",
         {{shortFolder + "/a.txt", "by the short name"}, {longFolder + "/a.txt", "by the long name"}}},
    };
    for (const bool held : {false, true}) {
        for (const auto &row : pairs) {
            fs::remove_all(out);
            fs::create_directories(out);
            std::ofstream(out / "keep.txt", std::ios::binary) << "the game's own";
            if (held) {
                std::ofstream(out / longFile, std::ios::binary) << "the game's file";
                fs::create_directories(out / longFolder);
                std::ofstream(out / longFolder / "a.txt", std::ios::binary) << "the game's a";
            }
            const std::map<std::string, std::string> before = zvtools::SnapshotFolder(out.u8string());
            const std::vector<uint8_t> zip = zvtools::BuildZip(row.entries, (folder / "s.zip").string());
            ASSERT_FALSE(zip.empty()) << row.what;
            std::string report;
            EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.u8string(), &report))
                << row.what << (held ? ", held" : "");
            EXPECT_NE(report.find("Two entries name one file or folder by two of its names"), std::string::npos)
                << row.what << (held ? ", held: " : ": ") << report;
            EXPECT_EQ(zvtools::SnapshotFolder(out.u8string()), before) << row.what << (held ? ", held" : "");
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// An entry under the short name of a file the target holds under its long name (the archive does
// not name the long one, as zips of old tools do) replaces that file under its long name, through
// a folder's short name too, and a new file under a folder's short name lands in that folder: the
// game finds each by the name it always had. A crash after the file was set aside, and the next
// unpack, give the old file back under its long name. Once, the entry landed as a new file whose
// long name was the short name, the game's long name found nothing, and its old bytes went with
// the unpack's folder.
TEST(DownloadWinUnpack, AnEntryUnderTheShortNameOfAFileThereReplacesItUnderItsLongName) {
    ScopedLanguage english(kLanguageEnglish);
    const fs::path folder = fs::temp_directory_path() / ("zvlong-" + std::to_string(GetCurrentProcessId()));
    const fs::path out = folder / "out";
    const LongAndShortNames names = NamesIn(out);
    const std::string &longFile = names.longFile, &longFolder = names.longFolder;
    const std::string &shortFile = names.shortFile, &shortFolder = names.shortFolder;
    ASSERT_FALSE(shortFile.empty() || shortFolder.empty()) << "no short names on this volume";
    auto setUp = [&] {
        fs::remove_all(out);
        fs::create_directories(out / longFolder);
        std::ofstream(out / longFile, std::ios::binary) << "the game's file";
        std::ofstream(out / longFolder / "a.txt", std::ios::binary) << "the game's a";
        std::ofstream(out / "keep.txt", std::ios::binary) << "kept";
    };
    const struct {
        const char *what;
        std::vector<zvtools::ZipEntry> entries;
    } rows[] = {
        {"the file's short name", {{shortFile, "new file"}}},
        {"the file's short name in lower case", {{Lower(shortFile), "new file"}}},
        {"a file through the folder's short name", {{shortFolder + "/a.txt", "new a"}, {shortFolder + "/b.txt", "new b"}}},
        {"both", {{shortFolder + "/A.TXT", "new a"}, {shortFile, "new file"}}},
    };
    auto after = [&](const std::vector<zvtools::ZipEntry> &entries) {
        std::map<std::string, std::string> files = {{longFile, "the game's file"}, {longFolder + "/", ""},
                                                    {longFolder + "/a.txt", "the game's a"}, {"keep.txt", "kept"}};
        for (const zvtools::ZipEntry &entry : entries) {
            std::string name = entry.name;
            if (Lower(name) == Lower(shortFile)) name = longFile;
            if (Lower(name).rfind(Lower(shortFolder) + "/", 0) == 0) name = longFolder + Lower(name.substr(shortFolder.size()));
            files[name] = entry.data;
        }
        return files;
    };
    for (const auto &row : rows) {
        setUp();
        const std::vector<uint8_t> zip = zvtools::BuildZip(row.entries, (folder / "s.zip").string());
        std::string report;
        EXPECT_TRUE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.u8string(), &report))
            << row.what << ": " << report;
        EXPECT_EQ(zvtools::SnapshotFolder(out.u8string()), after(row.entries)) << row.what;
    }

    // A crash once the file is set aside: the next unpack puts it back under its long name.
    setUp();
    const std::map<std::string, std::string> before = zvtools::SnapshotFolder(out.u8string());
    const std::vector<uint8_t> zip = zvtools::BuildZip({{shortFile, "new file"}}, (folder / "s.zip").string());
    SetUnzipMoveFault(1, true);
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", out.u8string(), &report));
    SetUnzipMoveFault(-1, false);
    EXPECT_EQ(report, "crash");
    EXPECT_FALSE(fs::exists(out / longFile));
    const std::vector<uint8_t> other = zvtools::BuildZip({{"z.txt", "z"}}, (folder / "o.zip").string());
    EXPECT_TRUE(UnzipDownloadBytes({std::string(other.begin(), other.end())}, "o.zip", out.u8string(), &report)) << report;
    std::map<std::string, std::string> expected = before;
    expected["z.txt"] = "z";
    EXPECT_EQ(zvtools::SnapshotFolder(out.u8string()), expected);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace

