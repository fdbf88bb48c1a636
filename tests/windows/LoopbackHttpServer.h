// The loopback HTTP server of the download tests (DownloadTestServer.py), run by python3 from a
// Windows test under Wine: started once per suite, stopped by a marker file. Without python3 the
// suites skip with a message.
#pragma once

#include "windows/UnixShell.h"

#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class LoopbackHttpServer {
public:
    LoopbackHttpServer() {
        const std::string base = UnixTempBase("zevud-http");
        portFile_ = base + ".port";
        stopFile_ = base + ".stop";
        doneFile_ = base + ".done";
        servedFolder_ = base + ".served";
        const std::string haveFile = base + ".python";
        for (const std::string &f : {portFile_, stopFile_, haveFile}) std::remove(("Z:" + f).c_str());
        RunShell("command -v python3 >/dev/null && touch " + haveFile, doneFile_);
        WaitForFile(doneFile_, 10000);
        havePython_ = UnixFileExists(haveFile);
        std::remove(("Z:" + haveFile).c_str());
        if (!havePython_) return;
        std::filesystem::create_directories("Z:" + servedFolder_);
        RunShell("python3 " + RepositoryUnixPath() + "/tests/windows/DownloadTestServer.py " + portFile_ + " " +
                     stopFile_ + " " + servedFolder_,
                 doneFile_);
        if (WaitForFile(portFile_, 10000)) {
            std::ifstream in("Z:" + portFile_);
            in >> port_ >> unansweredPort_;
        }
    }
    ~LoopbackHttpServer() {
        if (havePython_) {
            std::ofstream("Z:" + stopFile_) << "stop";
            WaitForFile(doneFile_, 5000);
        }
        for (const std::string &f : {portFile_, stopFile_, doneFile_}) std::remove(("Z:" + f).c_str());
        std::error_code ec;
        std::filesystem::remove_all("Z:" + servedFolder_, ec);
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    bool HavePython() const { return havePython_; }
    int Port() const { return port_; }  // 0 when the server did not start
    // A port on which a connection is never made (the listener's queue is full).
    int UnansweredPort() const { return unansweredPort_; }
    std::string Url(const std::string &path, const char *scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Serves `bytes` (a zip the test made) at the path "/served/<name>" (a name without "/"); the
    // path, which Url turns into the URL.
    std::string Serve(const std::string &name, const std::vector<uint8_t> &bytes) const {
        std::ofstream("Z:" + servedFolder_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return "/served/" + name;
    }

    // The answer of the server's control path "/control/<what>" (DownloadTestServer.py), "" when
    // there is none.
    std::string Control(const std::string &what) const {
        std::string body;
        HINTERNET internet = InternetOpenA("zevud-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!internet) return body;
        HINTERNET url = InternetOpenUrlA(internet, Url("/control/" + what).c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
        if (url) {
            char buffer[256];
            DWORD got = 0;
            while (InternetReadFile(url, buffer, sizeof buffer, &got) && got > 0) body.append(buffer, got);
            InternetCloseHandle(url);
        }
        InternetCloseHandle(internet);
        return body;
    }
    // The requests the path has had; the connections of "/held.txt" held now; their release.
    int Requests(const std::string &path) const { return std::atoi(Control("count?" + path).c_str()); }
    int Holding() const { return std::atoi(Control("holding").c_str()); }
    void Release() const { Control("release"); }

    // The repository's Unix path, from this program's own (<repo>/build/<preset>/win_tests.exe).
    static std::string RepositoryUnixPath() {
        wchar_t buffer[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        std::string path = std::filesystem::path(buffer).parent_path().parent_path().parent_path().generic_string();
        if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
        return path;
    }

private:
    std::string portFile_, stopFile_, doneFile_, servedFolder_;
    bool havePython_ = false;
    int port_ = 0, unansweredPort_ = 0;
};

// In a test: skips without python3, fails when the server did not start.
#define REQUIRE_LOOPBACK_SERVER(server)                                                   \
    do {                                                                                  \
        if (!(server).HavePython()) GTEST_SKIP() << "python3 is missing: no loopback HTTP server"; \
        ASSERT_NE((server).Port(), 0) << "the loopback HTTP server did not start";        \
    } while (0)
