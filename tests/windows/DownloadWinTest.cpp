// The download service over WinINet against a loopback HTTP server (DownloadTestServer.py, started
// by the test): file and string targets arrive, a missing length is accepted, a body beyond its
// announced length and a 404 fail with nothing written, an abort of a slow body leaves no file and
// no worker, and HTTPS to a server that speaks no TLS fails cleanly.
#include "app/Download.h"
#include "app/StartupState.h"
#include "app/Windows/WinInetTransportWin.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"
#include "unit/EngineTestSupport.h"
#include "windows/UnixShell.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// The repository's Unix path, from this program's own (<repo>/build/<preset>/win_tests.exe).
std::string RepositoryUnixPath() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    fs::path exe(buffer);
    std::string path = exe.parent_path().parent_path().parent_path().generic_string();
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    return path;
}

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DownloadWin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string base = "/tmp/zevud-download-" + std::to_string(GetCurrentProcessId());
        portFile_ = base + ".port";
        stopFile_ = base + ".stop";
        doneFile_ = base + ".done";
        std::remove(("Z:" + portFile_).c_str());
        std::remove(("Z:" + stopFile_).c_str());
        RunShell("python3 " + RepositoryUnixPath() + "/tests/windows/DownloadTestServer.py " + portFile_ + " " +
                     stopFile_,
                 doneFile_);
        if (WaitForFile(portFile_, 10000)) {
            std::ifstream in("Z:" + portFile_);
            in >> port_;
        }
    }
    static void TearDownTestSuite() {
        std::ofstream("Z:" + stopFile_) << "stop";
        WaitForFile(doneFile_, 5000);
        for (const std::string &f : {portFile_, stopFile_, doneFile_}) std::remove(("Z:" + f).c_str());
    }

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
    std::string Url(const std::string &path, const char *scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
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

    static inline int port_ = 0;
    static inline std::string portFile_, stopFile_, doneFile_;
    static inline int counter_ = 0;
    fs::path folder_;
    RecordingServices services;
    int32_t done = 0;

private:
    std::string savedExe_;
};

TEST_F(DownloadWin, ResponsesOfTheLoopbackServer) {
    ASSERT_NE(port_, 0) << "the loopback server did not start";
    const struct {
        const char *path;
        int status;
        const char *file;  // null: nothing written
    } rows[] = {
        {"/file.txt", 1, "downloaded text\r\n"},
        {"/nolength.txt", 1, "downloaded text\r\n"},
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
    ASSERT_NE(port_, 0) << "the loopback server did not start";
    ASSERT_TRUE(StartDownload(Url("/file.txt"), "", true, 3000002, nullptr, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetVariableStore().ReadStringVariable(3000002), "downloaded text\r\n");
    EXPECT_TRUE(Files().empty());

    ASSERT_TRUE(StartDownload(Url("/post"), "", true, 3000003, nullptr, true,
                              "<<CONTENT>>text/plain<<CONTENT_END>>a=1", false));
    Finish();
    EXPECT_EQ(GetVariableStore().ReadStringVariable(3000003), "text/plain|a=1");

    ASSERT_TRUE(StartDownload(Url("/slow.txt"), "slow.txt", false, 0, &done, false, std::string(), false));
    for (int i = 0; i < 30; ++i) {
        PollDownload();
        Sleep(10);
    }
    // Wine's WinINet ends a blocked read only when the server goes on (a few seconds here).
    AbortDownload();
    EXPECT_FALSE(GetDownloadState().busy);
    EXPECT_EQ(GetDownloadState().job, nullptr);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(Files().empty());

    // The loopback server speaks no TLS: the secure request fails with nothing written.
    ASSERT_TRUE(StartDownload(Url("/file.txt", "https"), "tls.txt", false, 0, nullptr, false, std::string(), false));
    Finish();
    EXPECT_EQ(GetDownloadState().published.status, -1);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
