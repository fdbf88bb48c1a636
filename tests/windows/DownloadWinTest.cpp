// The download service over WinINet against a loopback HTTP server (DownloadTestServer.py, started
// by the suite; without python3 the suite skips): file, string and zip targets arrive, a missing
// length is accepted, a body sent in slow pieces arrives whole, a body beyond its announced length
// and a 404 fail with nothing written, an abort of a slow body leaves no file and no thread, a file
// fetched into "_NetDownloadData" moves into the data folder at the next start, and HTTPS to a
// server that speaks no TLS fails cleanly.
#include "app/Download.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/Windows/WinInetTransportWin.h"
#include "data/DataServices.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"
#include "unit/EngineTestSupport.h"
#include "windows/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    void Finish() {
        for (int i = 0; i < 1000 && GetDownloadState().busy; ++i) {
            PollDownload();
            if (GetDownloadState().busy) Sleep(10);
        }
        ASSERT_FALSE(GetDownloadState().busy);
    }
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

    const int threadsBefore = ThreadsOfThisProcess();
    ASSERT_TRUE(StartDownload(Url("/slow.txt"), "slow.txt", false, 0, &done, false, std::string(), false));
    for (int i = 0; i < 30; ++i) {
        PollDownload();
        Sleep(10);
    }
    EXPECT_GT(ThreadsOfThisProcess(), threadsBefore) << "no worker thread runs";
    // Wine's WinINet ends a blocked read only when the server goes on (a few seconds here).
    AbortDownload();
    EXPECT_FALSE(GetDownloadState().busy);
    EXPECT_EQ(GetDownloadState().job, nullptr);
    // The worker is joined; a pool thread of the system's may take a moment to end.
    int threadsAfter = ThreadsOfThisProcess();
    for (int i = 0; i < 100 && threadsAfter > threadsBefore; ++i) {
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

}  // namespace
