// The download service on a fake transport: the texts of a request (URL parts, file names, POST
// content, Content-Length), the worker's results for file, string, memory and zip targets, the
// faults it refuses (over-length, bad lengths, cut bodies, status codes, certificates), servers
// that stop answering (the timeouts, an abort that does not wait for them), the start's refusals,
// the abort, and the files of the service: zip unpacking with its limits and the pending-download
// folder.
#include "app/Download.h"
#include "app/DownloadFiles.h"
#include "app/UnpackRecord.h"
#include "app/GameIni.h"
#include "app/StartupState.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "text/LocaleTable.h"
#include "unit/EngineTestSupport.h"
#include "unit/OutcomeWait.h"
#include "unit/TempFolder.h"
#include "TestFolders.h"

#include "FakeHttpTransport.h"
#include "FolderSnapshot.h"
#include "ZipFileWriter.h"

#include "MdAtomicWrite.h"
#include "MdFileCallFault.h"
#include "MdPlatformFs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// This file's own names, apart from those of the other files in its unity group.
namespace file_DownloadTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

namespace fs = std::filesystem;
using zvtools::FakeCertificateError;
using zvtools::FakeHttpResponse;
using zvtools::FakeStall;
using zvtools::InstallFakeHttp;

namespace {

// ---- Texts of a request -----------------------------------------------------------------------

TEST(DownloadTexts, FileNameOfUrl) {
    const struct {
        const char *url, *name;
    } rows[] = {
        {"http://example.test/dir/a.png", "a.png"},
        {"http://example.test/dir/a.png?x=1", "a.png"},
        {"http://example.test/a.png?x=1/y", "a.png"},  // the query is cut before the last "/"
        {"http://example.test/dir/", "index.htm"},
        {"http://example.test/", "index.htm"},
        {"http://example.test/?q=1", "index.htm"},
        {"http://example.test", "example.test"},  // the last "/" is the second of "//"
        {"example.test", ""},
        {"", ""},
    };
    for (const auto &row : rows) EXPECT_EQ(DownloadFileNameFromUrl(row.url), row.name) << row.url;
}

TEST(DownloadTexts, SplitsUrls) {
    const struct {
        const char *url;
        bool ok, https;
        const char *host;
        int port;
        const char *path;
    } rows[] = {
        {"http://example.test/a.png?x=1", true, false, "example.test", 80, "/a.png?x=1"},
        {"HTTPS://example.test/a", true, true, "example.test", 443, "/a"},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080, "/"},
        {"http://h?q", true, false, "h", 80, "/?q"},
        {"http://h/a#frag", true, false, "h", 80, "/a"},
        {"http://user:pw@h:81/x", true, false, "h", 81, "/x"},
        {"http://[::1]:8000/x", true, false, "::1", 8000, "/x"},
        {"ftp://h/x", false, false, "", 0, ""},
        {"http:///x", false, false, "", 0, ""},
        {"http://h:0/", false, false, "", 0, ""},
        {"http://h:65536/", false, false, "", 0, ""},
        {"http://h:8x/", false, false, "", 0, ""},
        {"http://h a/", false, false, "", 0, ""},
        {"http://h/a\r\nX: y", false, false, "", 0, ""},
        {"http://[::1/", false, false, "", 0, ""},
    };
    for (const auto &row : rows) {
        DownloadUrlParts parts;
        ASSERT_EQ(SplitDownloadUrl(row.url, parts), row.ok) << row.url;
        if (!row.ok) continue;
        EXPECT_EQ(parts.https, row.https) << row.url;
        EXPECT_EQ(parts.host, row.host) << row.url;
        EXPECT_EQ(parts.port, row.port) << row.url;
        EXPECT_EQ(parts.path, row.path) << row.url;
    }
}

TEST(DownloadTexts, RedirectLocations) {
    const struct {
        const char *from, *location, *to;
    } rows[] = {
        {"http://h/dir/a.txt?q=1", "http://other/b.txt", "http://other/b.txt"},
        {"http://h/dir/a.txt", "HTTPS://other:8443/b", "HTTPS://other:8443/b"},
        {"https://h/dir/a.txt", "//other/b.txt", "https://other/b.txt"},
        {"http://h:8080/dir/a.txt", "/b.txt", "http://h:8080/b.txt"},
        {"http://h:80/dir/a.txt", "/b.txt", "http://h/b.txt"},
        {"http://h/dir/a.txt?q=1", "b.txt", "http://h/dir/b.txt"},
        {"http://h/dir/a.txt?q=/x/y", "sub/b.txt", "http://h/dir/sub/b.txt"},
        {"http://h", "b.txt", "http://h/b.txt"},
        {"http://h/dir/a.txt?q=1", "?r=2", "http://h/dir/a.txt?r=2"},
        {"http://h/dir/a.txt?q=1", "#top", "http://h/dir/a.txt?q=1"},
        {"http://[::1]:81/a", "/b", "http://[::1]:81/b"},
        {"http://h/a", "  /b  ", "http://h/b"},
        {"http://h/a", "", ""},
        {"http://h/a", "ftp://h/b", ""},
        {"http://h/a", "javascript:x()", ""},
        {"ftp://h/a", "/b", ""},
    };
    for (const auto &row : rows) EXPECT_EQ(ResolveRedirectUrl(row.from, row.location), row.to) << row.from << " " << row.location;
}

TEST(DownloadTexts, PostContent) {
    const struct {
        std::string data;
        const char *type, *body;
    } rows[] = {
        {"a=1&b=2", "application/x-www-form-urlencoded", "a=1&b=2"},
        {"drop<<CONTENT>>text/plain<<CONTENT_END>>hello", "text/plain", "hello"},
        {"<<CONTENT>>application/json<<CONTENT_END>>{}", "application/json", "{}"},
        {"<<CONTENT_END>>x<<CONTENT>>y", "application/x-www-form-urlencoded", "<<CONTENT_END>>x<<CONTENT>>y"},
        {"<<CONTENT>>text/plain", "application/x-www-form-urlencoded", "<<CONTENT>>text/plain"},
        {std::string("ab\0cd", 5), "application/x-www-form-urlencoded", "ab"},
    };
    for (const auto &row : rows) {
        std::string type, body;
        SplitPostContent(row.data, type, body);
        EXPECT_EQ(type, row.type) << row.data;
        EXPECT_EQ(body, row.body) << row.data;
    }
}

TEST(DownloadTexts, ContentLength) {
    const struct {
        const char *text;
        int64_t value;
    } rows[] = {
        {"0", 0}, {"1234", 1234}, {" 17 ", 17}, {"100000000", 100000000}, {"100000001", -1},
        {"99999999999999999999", -1}, {"-1", -1}, {"", -1}, {"12abc", -1}, {"0x10", -1}, {"1 2", -1},
    };
    for (const auto &row : rows) EXPECT_EQ(ParseContentLength(row.text), row.value) << row.text;
}

// ---- The service ----------------------------------------------------------------------------------

// A game folder, the variables and the reports of one test; the service idle before and after.
class Download : public ::testing::Test {
protected:
    Download() : savedExe_(ExeFolderText()), savedIni_(GetGameIniSettings()), savedTestPlay_(GetGameStateSetup().testPlay) {
        ExeFolderText() = folder.Utf8();
        SetGameFolderText(folder.Utf8());
        GetVariableStore().stringVariables.assign(10, std::string());
        GetGameStateSetup().testPlay = false;
    }
    ~Download() override {
        AbortDownload();
        if (GetDownloadState().busy) EndDownload();
        GetDownloadState().proxyStored = false;
        ExeFolderText() = savedExe_;
        SetGameFolderText(savedGame_);
        GetGameIniSettings() = savedIni_;
        GetGameStateSetup().testPlay = savedTestPlay_;
    }
    // Polls like the frames do until the service is free again.
    void Finish() { ASSERT_TRUE(zvtools::AwaitDownloadEnd()) << "the download never ended"; }
    bool Get(const std::string &url, const std::string &target, int mode = 0, bool memoryOnly = false) {
        return StartDownload(url, target, memoryOnly, mode, &done, false, std::string(), false);
    }
    int Status() const { return GetDownloadState().published.status; }
    static int32_t Value(int index) {
        int32_t value = 12345;
        EXPECT_TRUE(ReadDownloadSystemValue(index, value));
        return value;
    }
    std::string S(int n) const { return GetVariableStore().stringVariables[static_cast<size_t>(n)]; }
    // The folder's files (relative, "/"), sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(folder.Path()))
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder.Path()).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    TempFolder folder;
    RecordingServices services;
    int32_t done = 0;
    // No timeout passes unless a test moves the clock.
    zvtools::ManualDownloadClock clock;

private:
    std::string savedExe_;
    std::string savedGame_ = GetGameFolderText();
    GameIniSettings savedIni_;
    bool savedTestPlay_;
};

FakeHttpResponse Body(const std::string &body, size_t chunk = 5) {
    FakeHttpResponse r;
    r.chunks = zvtools::SplitBody(body, chunk);
    return r;
}

// Every folder and file below `root`, relative, sorted.
std::vector<std::string> Tree(const fs::path &root) {
    std::vector<std::string> all;
    for (const auto &e : fs::recursive_directory_iterator(root)) all.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(all.begin(), all.end());
    return all;
}

TEST_F(Download, FileTargetsArriveWhole) {
    const struct {
        const char *url, *target, *file;
    } rows[] = {
        {"http://h/dir/a.png?x=1", "got/", "got/a.png"},
        {"http://h/dir/", "deep/er/", "deep/er/index.htm"},
        {"http://h/x.bin", "named.dat", "named.dat"},
        {"http://h/y.bin", "", "y.bin"},
        {"http://h/z.bin", "sub\\inner\\", "sub/inner/z.bin"},
        // A URL's name is a file's name unless it leaves the folder or Windows cannot make it.
        {"http://h/100%25.png", "got/", "got/100%25.png"},
        {"http://h/Thanks...txt", "got/", "got/Thanks...txt"},
        {"http://h/v1..2.bin?x=..", "got/", "got/v1..2.bin"},
    };
    for (const auto &row : rows) {
        InstallFakeHttp fake(Body("0123456789abcdef", 3));
        ASSERT_TRUE(Get(row.url, row.target)) << row.url;
        EXPECT_EQ(done, 1);
        Finish();
        EXPECT_EQ(Status(), 1) << row.url;
        EXPECT_EQ(done, 0);
        EXPECT_EQ(folder.Read(row.file), "0123456789abcdef") << row.url;
        EXPECT_EQ(GetDownloadState().published.received, 16);
        EXPECT_EQ(GetDownloadState().published.total, 16);
        EXPECT_EQ(GetSceneControl().httpStatus.Load(), 200);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"deep/er/index.htm", "got/100%25.png", "got/Thanks...txt", "got/a.png",
                                                 "got/v1..2.bin", "named.dat", "sub/inner/z.bin", "y.bin"}));
    EXPECT_TRUE(services.reports.empty());
}

TEST_F(Download, RequestOfGetPostAndProxy) {
    const struct {
        const char *proxy, *port;
        ProxyAccess access;
        const char *named;
    } proxies[] = {
        {"NO", "", ProxyAccess::kDirect, ""},
        {"", "", ProxyAccess::kPreconfigured, ""},
        {"proxy.test", "3128", ProxyAccess::kNamed, "proxy.test:3128"},
    };
    for (const auto &p : proxies) {
        GetGameIniSettings().proxy = p.proxy;
        GetGameIniSettings().proxyPort = p.port;
        InstallFakeHttp fake(Body("ok"));
        ASSERT_TRUE(Get("http://h:8080/a.txt?q=1", "a.txt"));
        Finish();
        const HttpRequest &r = fake.Record().request;
        EXPECT_EQ(r.verb, "GET");
        EXPECT_EQ(r.headers, "Accept: */*\r\n\r\n");
        EXPECT_EQ(r.host, "h");
        EXPECT_EQ(r.port, 8080);
        EXPECT_EQ(r.path, "/a.txt?q=1");
        EXPECT_EQ(r.flags, kHttpFlagReload | kHttpFlagNoCacheWrite | kHttpFlagNoAutoRedirect);
        EXPECT_EQ(r.userAgent, "KIRO RPG EDITOR");
        EXPECT_EQ(r.proxyAccess, p.access);
        EXPECT_EQ(r.proxy, p.named);
    }
    // The proxy the game stores in system strings 20 and 21 replaces "Game.ini"'s, which stays.
    ASSERT_TRUE(WriteDownloadSystemString(20, "game.proxy"));
    ASSERT_TRUE(WriteDownloadSystemString(21, "8081"));
    InstallFakeHttp fake(Body("ok"));
    ASSERT_TRUE(StartDownload("http://h/form", "f.txt", false, 0, nullptr, true,
                              "x<<CONTENT>>text/plain<<CONTENT_END>>name=a b", false));
    Finish();
    const HttpRequest &r = fake.Record().request;
    EXPECT_EQ(r.verb, "POST");
    EXPECT_EQ(r.headers, "Content-Type: text/plain");
    EXPECT_EQ(r.body, "name=a b");
    EXPECT_EQ(r.proxy, "game.proxy:8081");
    EXPECT_EQ(GetGameIniSettings().proxy, "proxy.test");
    EXPECT_EQ(Status(), 1);
}

TEST_F(Download, StringAndMemoryTargets) {
    // Mode 3000002: string variable 2 gets the body up to its first NUL; memory only writes no file.
    {
        InstallFakeHttp fake(Body(std::string("text\0tail", 9)));
        ASSERT_TRUE(Get("http://h/t.txt", "t.txt", 3000002, true));
        Finish();
        EXPECT_EQ(Status(), 1);
        EXPECT_EQ(S(2), "text");
        EXPECT_TRUE(Files().empty());
    }
    // The text is converted from the locale's code page (932 here) when asked.
    const int savedRow = CodePageIndex;
    CodePageIndex = 1;
    {
        InstallFakeHttp fake(Body("\x93\xfa\x96\x7b"));  // "日本" in Shift-JIS
        ASSERT_TRUE(StartDownload("http://h/j.txt", "j.txt", false, 3000003, nullptr, false, "", true));
        Finish();
        EXPECT_EQ(S(3), "\xe6\x97\xa5\xe6\x9c\xac");
        EXPECT_EQ(folder.Read("j.txt"), "\x93\xfa\x96\x7b");  // the file keeps the bytes
    }
    CodePageIndex = savedRow;
    // Without a length the total is published as -1 and no remaining time is computed.
    FakeHttpResponse noLength = Body("abc");
    noLength.hasLength = false;
    InstallFakeHttp fake(noLength);
    ASSERT_TRUE(Get("http://h/n.txt", "n.txt"));
    Finish();
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(Value(44), -1);
    EXPECT_EQ(Value(47), 0);
    EXPECT_EQ(Value(43), 3);
    EXPECT_EQ(Value(48), 1);
}

// Every failure of the exchange ends with status -1, no report, and the old file as it was.
TEST_F(Download, FailedExchangesLeaveTheOldFile) {
    auto make = [](auto change) {
        FakeHttpResponse r = Body("0123456789");
        change(r);
        return r;
    };
    const struct {
        const char *what;
        FakeHttpResponse response;
        int httpStatus;
    } rows[] = {
        {"404", make([](FakeHttpResponse &r) { r.status = 404; }), 404},
        {"send fails", make([](FakeHttpResponse &r) { r.sendFails = true; }), -1},
        {"over-length", make([](FakeHttpResponse &r) { r.lengthText = "9"; }), 200},
        {"cut short", make([](FakeHttpResponse &r) { r.lengthText = "11"; }), 200},
        {"length not a number", make([](FakeHttpResponse &r) { r.lengthText = "ten"; }), 200},
        {"length beyond the limit", make([](FakeHttpResponse &r) { r.lengthText = "100000001"; }), 200},
        {"negative length", make([](FakeHttpResponse &r) { r.lengthText = "-5"; }), 200},
        {"read fails", make([](FakeHttpResponse &r) { r.failReadAt = 1; }), 200},
    };
    folder.Write("keep.txt", "old");
    for (const auto &row : rows) {
        InstallFakeHttp fake(row.response);
        ASSERT_TRUE(Get("http://h/keep.txt", "keep.txt")) << row.what;
        Finish();
        EXPECT_EQ(Status(), -1) << row.what;
        EXPECT_EQ(done, 0) << row.what;
        EXPECT_EQ(GetSceneControl().httpStatus.Load(), row.httpStatus) << row.what;
        EXPECT_EQ(Files(), std::vector<std::string>{"keep.txt"}) << row.what;
        EXPECT_EQ(folder.Read("keep.txt"), "old") << row.what;
    }
    EXPECT_TRUE(services.reports.empty());
}

// A file target's folders are made only when its file is written, and go again when it cannot
// be: a download that fails at the server or where its file is written, or that keeps its body in
// memory, leaves the game folder as it was.
TEST_F(Download, AFailedDownloadLeavesNoFolder) {
    FakeHttpResponse missing = Body("gone");
    missing.status = 404;
    const struct {
        const char *what, *target;
        FakeHttpResponse response;
        bool memoryOnly;
        int writeFailure;
        int status;
    } rows[] = {
        {"404", "new/deeper/f.txt", missing, false, ATOMIC_WRITE_NO_FAILURE, -1},
        {"memory only", "mem/x.txt", Body("kept in memory"), true, ATOMIC_WRITE_NO_FAILURE, 1},
        {"the file cannot be written", "w/f.txt", Body("refused"), false, ATOMIC_WRITE_RENAME, -1},
    };
    for (const auto &row : rows) {
        InstallFakeHttp fake(row.response);
        SetAtomicWriteFailure(row.writeFailure);
        ASSERT_TRUE(Get("http://h/f.txt", row.target, 0, row.memoryOnly)) << row.what;
        Finish();
        SetAtomicWriteFailure(ATOMIC_WRITE_NO_FAILURE);
        EXPECT_EQ(Status(), row.status) << row.what;
        EXPECT_TRUE(Tree(folder.Path()).empty()) << row.what;
    }
    // The write's failure is reported, naming the file.
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_NE(services.reports[0].find("w/f.txt"), std::string::npos) << services.reports[0];
}

TEST_F(Download, ABodyWithoutLengthStopsAtTheLimit) {
    FakeHttpResponse r;
    r.hasLength = false;
    r.chunks = {std::string(1 << 20, 'x')};
    r.repeat = kDownloadBodyLimit / (1 << 20) + 1;
    InstallFakeHttp fake(r);
    ASSERT_TRUE(Get("http://h/big", "big", 0, true));
    Finish();
    EXPECT_EQ(Status(), -1);
}

// HTTPS sets the secure flag and never the flags that ignore a certificate's name or dates, so
// every certificate error fails the download.
TEST_F(Download, HttpsRefusesEveryCertificateError) {
    {
        InstallFakeHttp fake(Body("safe"));
        ASSERT_TRUE(Get("https://h/s.txt", "s.txt"));
        Finish();
        EXPECT_EQ(Status(), 1);
        EXPECT_EQ(fake.Record().request.flags,
                  kHttpFlagReload | kHttpFlagNoCacheWrite | kHttpFlagNoAutoRedirect | kHttpFlagSecure);
        EXPECT_EQ(fake.Record().request.port, 443);
    }
    for (FakeCertificateError error : {FakeCertificateError::kNameInvalid, FakeCertificateError::kDateInvalid,
                                       FakeCertificateError::kUnknownAuthority, FakeCertificateError::kRevoked}) {
        FakeHttpResponse r = Body("forged");
        r.certificate = error;
        InstallFakeHttp fake(r);
        ASSERT_TRUE(Get("https://h/c.txt", "c.txt"));
        Finish();
        EXPECT_EQ(Status(), -1) << static_cast<int>(error);
        EXPECT_FALSE(fs::exists(folder / "c.txt"));
    }
}

TEST_F(Download, StartRefusals) {
    InstallFakeHttp fake(Body("x"));
    // No file name: refused with its report, and false.
    EXPECT_FALSE(Get("nohost", "a.txt"));
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_NE(services.reports[0].find("|URL : nohost|"), std::string::npos) << services.reports[0];
    EXPECT_EQ(done, 0);
    // Targets outside the game folder: reported in test play only, nothing fetched.
    const char *targets[] = {"../up.txt", "C:/abs.txt", "a/../b.txt", "/rooted.txt", "CON"};
    for (const bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        for (const char *target : targets) {
            services.reports.clear();
            EXPECT_TRUE(Get("http://h/f.txt", target)) << target;
            EXPECT_FALSE(GetDownloadState().busy);
            EXPECT_EQ(Status(), -1);
            EXPECT_EQ(services.reports.size(), testPlay ? 1u : 0u) << target;
        }
    }
    // A folder target takes the URL's name, which must keep the path inside too, and be one
    // Windows can make: each has its own report.
    GetGameStateSetup().testPlay = true;
    services.reports.clear();
    ScopedLanguage japanese(kLanguageJapanese);
    const std::string outside = "絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)", unfit = "Windowsで作成できない名前";
    const struct {
        const char *url;
        const std::string &report;
    } names[] = {
        {"http://h/a/..", outside}, {"http://h/a/..\\..\\up.txt", outside}, {"http://h/a/b:c", outside},
        {"http://h/a/CON", unfit},  {"http://h/a/end.", unfit},                 {"http://h/a/x%3F|y", unfit},
    };
    for (const auto &row : names) {
        services.reports.clear();
        EXPECT_TRUE(Get(row.url, "dir/")) << row.url;
        ASSERT_EQ(services.reports.size(), 1u) << row.url;
        EXPECT_NE(services.reports[0].find(row.report), std::string::npos) << services.reports[0];
        EXPECT_EQ(services.reports[0].find(row.report == outside ? unfit : outside), std::string::npos) << services.reports[0];
    }
    // A refused host.
    DownloadRefusedHosts().push_back("refused.test");
    services.reports.clear();
    EXPECT_TRUE(Get("http://refused.test/a.txt", "a.txt"));
    DownloadRefusedHosts().clear();
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_NE(services.reports[0].find("URL : http://refused.test/a.txt"), std::string::npos);
    EXPECT_EQ(fake.Record().transports, 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(Download, OneAtATimeAndAbort) {
    FakeHttpResponse r = Body("partial");
    r.holdLastRead = true;
    InstallFakeHttp fake(r);
    folder.Write("held.txt", "old");
    ASSERT_TRUE(Get("http://h/held.txt", "held.txt"));
    int32_t other = 0;
    EXPECT_FALSE(StartDownload("http://h/b.txt", "b.txt", false, 0, &other, false, "", false));
    EXPECT_EQ(other, 0);
    for (int i = 0; i < 50; ++i) PollDownload();
    EXPECT_TRUE(GetDownloadState().busy);
    EXPECT_EQ(Value(48), 0);
    EXPECT_TRUE(WriteDownloadSystemValue(48, 0));  // ignored
    EXPECT_TRUE(GetDownloadState().busy);
    EXPECT_TRUE(WriteDownloadSystemValue(48, -1));  // aborts
    EXPECT_FALSE(GetDownloadState().busy);
    EXPECT_EQ(GetDownloadState().job, nullptr);  // joined
    EXPECT_TRUE(fake.Record().cancelled);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Value(48), -1);
    EXPECT_EQ(Files(), std::vector<std::string>{"held.txt"});
    EXPECT_EQ(folder.Read("held.txt"), "old");
    EXPECT_TRUE(services.reports.empty());
}

// Servers that stop answering, over a transport deaf to the cancel (as Wine's WinINet is); the
// timeouts are 1 s of the test's clock. Once the server has stalled and the clock has passed a
// timeout, the download fails, with the wait over, no report and the old file kept; a body whose
// pieces come within the idle timeout arrives whole, however long it takes in all.
TEST_F(Download, ServersThatStopAnsweringTimeOut) {
    const DownloadTimeouts saved = SetDownloadTimeouts({1000, 1000});
    auto make = [](auto change) {
        FakeHttpResponse r = Body("0123456789", 1);
        change(r);
        return r;
    };
    const struct {
        const char *what;
        FakeHttpResponse response;
        int status;
    } rows[] = {
        {"no connection", make([](FakeHttpResponse &r) { r.stall = FakeStall::kConnect; }), -1},
        {"no headers", make([](FakeHttpResponse &r) { r.stall = FakeStall::kHeaders; }), -1},
        {"headers, then nothing", make([](FakeHttpResponse &r) {
             r.lengthText = "10";
             r.chunks.clear();
             r.stall = FakeStall::kLastRead;
         }),
         -1},
        {"part of the body, then nothing", make([](FakeHttpResponse &r) {
             r.lengthText = "20";
             r.stall = FakeStall::kLastRead;
         }),
         -1},
        {"a piece a fifth of the idle timeout apart", make([](FakeHttpResponse &r) { r.readGapMs = 200; }), 1},
    };
    folder.Write("slow.txt", "old");
    for (const auto &row : rows) {
        InstallFakeHttp fake(row.response);
        ASSERT_TRUE(Get("http://h/slow.txt", "slow.txt")) << row.what;
        if (row.response.stall != FakeStall::kNone) {
            ASSERT_TRUE(fake.Record().AwaitStalled(1)) << row.what;
            for (int i = 0; i < 10; ++i) PollDownload();
            ASSERT_TRUE(GetDownloadState().busy) << row.what << ": failed before a timeout passed";
            zvtools::ManualDownloadClock::Advance(1001);
        }
        Finish();
        EXPECT_EQ(Status(), row.status) << row.what;
        EXPECT_EQ(done, 0) << row.what;
        EXPECT_EQ(folder.Read("slow.txt"), row.status == 1 ? "0123456789" : "old") << row.what;
        EXPECT_EQ(Files(), std::vector<std::string>{"slow.txt"}) << row.what;
        fake.Record().EndStalls();
        EXPECT_TRUE(fake.Record().AwaitNoneRunning()) << row.what;
        EXPECT_EQ(folder.Read("slow.txt"), row.status == 1 ? "0123456789" : "old") << row.what;
    }
    EXPECT_TRUE(services.reports.empty());
    SetDownloadTimeouts(saved);
}

// An abort (the F12 key, a system-value write, the program's end) while the transport is held by
// a server and deaf to the cancel returns while the stall goes on: the worker is let go, ends on
// its own when the call returns and writes nothing, and the next download is not disturbed.
TEST_F(Download, AnAbortDoesNotWaitForAStalledServer) {
    auto stall = [](auto change) {
        FakeHttpResponse r = Body("partial");
        change(r);
        return r;
    };
    const struct {
        const char *what;
        FakeHttpResponse response;
    } rows[] = {
        {"connecting", stall([](FakeHttpResponse &r) { r.stall = FakeStall::kConnect; })},
        // Answered after the stall with a status that the worker, let go, must not publish.
        {"waiting for the headers", stall([](FakeHttpResponse &r) {
             r.stall = FakeStall::kHeaders;
             r.status = 404;
         })},
        {"reading the body", stall([](FakeHttpResponse &r) {
             r.lengthText = "100";
             r.stall = FakeStall::kLastRead;
         })},
    };
    folder.Write("held.txt", "old");
    for (const auto &row : rows) {
        InstallFakeHttp fake(row.response);
        ASSERT_TRUE(Get("http://h/held.txt", "held.txt")) << row.what;
        ASSERT_TRUE(fake.Record().AwaitStalled(1)) << row.what;
        PollDownload();
        ASSERT_TRUE(GetDownloadState().busy) << row.what;
        AbortDownload();
        EXPECT_EQ(fake.Record().stalled.load(), 1) << row.what << ": the abort waited for the stalled call";
        EXPECT_FALSE(GetDownloadState().busy) << row.what;
        EXPECT_EQ(done, 0) << row.what;
        EXPECT_EQ(Value(48), -1) << row.what;

        // The next download runs while the stalled worker still waits.
        {
            InstallFakeHttp next(Body("fresh"));
            ASSERT_TRUE(Get("http://h/next.txt", "next.txt")) << row.what;
            Finish();
            EXPECT_EQ(Status(), 1) << row.what;
            EXPECT_EQ(folder.Read("next.txt"), "fresh") << row.what;
        }
        EXPECT_EQ(fake.Record().stalled.load(), 1) << row.what;
        // The stalled worker ends on its own once its call returns, and wrote nothing.
        fake.Record().EndStalls();
        EXPECT_TRUE(fake.Record().AwaitNoneRunning()) << row.what;
        EXPECT_EQ(Files(), (std::vector<std::string>{"held.txt", "next.txt"})) << row.what;
        EXPECT_EQ(folder.Read("held.txt"), "old") << row.what;
        EXPECT_EQ(GetSceneControl().httpStatus.Load(), 200) << row.what << ": the stalled worker published its status";
        fs::remove(folder / "next.txt");
    }
    EXPECT_TRUE(services.reports.empty());
}

// Redirects are followed by the worker, at most 20 of them: each Location leads to the next
// request (a POST becomes a GET after 301, 302 and 303, and stays one after 307 and 308), and the
// body at the end arrives as if asked for at once. A server that redirects without end, a
// Location that leads nowhere, and one from HTTPS to plain HTTP fail the download with nothing
// written.
TEST_F(Download, RedirectsAreFollowedAtMostTwentyTimes) {
    auto make = [](std::vector<zvtools::FakeRedirect> redirects, bool repeat = false) {
        FakeHttpResponse r = Body("arrived");
        r.redirects = std::move(redirects);
        r.redirectsRepeat = repeat;
        return r;
    };
    const std::vector<zvtools::FakeRedirect> twenty(20, {302, "/again.txt"}), twentyOne(21, {302, "/again.txt"});
    const struct {
        const char *what, *url;
        bool post;
        FakeHttpResponse response;
        int status;
        std::vector<std::string> urls;  // every request, as "VERB scheme host:port path body"
    } rows[] = {
        {"a chain", "http://h/a/r.txt", false,
         make({{301, "http://other:81/x/y.txt?q"}, {302, "z.txt"}, {307, "//third/w.txt"}, {308, "/end.txt"}}), 1,
         {"GET http h:80 /a/r.txt ", "GET http other:81 /x/y.txt?q ", "GET http other:81 /x/z.txt ",
          "GET http third:80 /w.txt ", "GET http third:80 /end.txt "}},
        {"a POST after 302", "http://h/p", true, make({{302, "/q"}}), 1, {"POST http h:80 /p form", "GET http h:80 /q "}},
        {"a POST after 303", "http://h/p", true, make({{303, "/q"}}), 1, {"POST http h:80 /p form", "GET http h:80 /q "}},
        {"a POST after 307", "http://h/p", true, make({{307, "/q"}}), 1, {"POST http h:80 /p form", "POST http h:80 /q form"}},
        {"up to HTTPS", "http://h/a", false, make({{302, "https://h/b"}}), 1, {"GET http h:80 /a ", "GET https h:443 /b "}},
        {"down to HTTP", "https://h/a", false, make({{302, "http://h/b"}}), -1, {"GET https h:443 /a "}},
        {"no Location", "http://h/a", false, make({{302, ""}}), -1, {"GET http h:80 /a "}},
        {"another scheme", "http://h/a", false, make({{302, "ftp://h/b"}}), -1, {"GET http h:80 /a "}},
        {"20 redirects", "http://h/a", false, make(twenty), 1, {}},
        {"21 redirects", "http://h/a", false, make(twentyOne), -1, {}},
        {"a redirect to itself", "http://h/loop.txt", false, make({{302, "/loop.txt"}}, true), -1, {}},
    };
    folder.Write("got.txt", "old");
    for (const auto &row : rows) {
        InstallFakeHttp fake(row.response);
        ASSERT_TRUE(StartDownload(row.url, "got.txt", false, 0, &done, row.post, "form", false)) << row.what;
        Finish();
        EXPECT_EQ(Status(), row.status) << row.what;
        EXPECT_EQ(done, 0) << row.what;
        EXPECT_EQ(folder.Read("got.txt"), row.status == 1 ? "arrived" : "old") << row.what;
        EXPECT_EQ(Files(), std::vector<std::string>{"got.txt"}) << row.what;
        const std::vector<HttpRequest> &sent = fake.Record().requests;
        if (!row.urls.empty()) {
            std::vector<std::string> urls;
            for (const HttpRequest &r : sent) {
                urls.push_back(r.verb + (r.https ? " https " : " http ") + r.host + ":" + std::to_string(r.port) + " " +
                               r.path + " " + r.body);
                EXPECT_EQ(r.flags & (kHttpFlagNoAutoRedirect | kHttpFlagSecure),
                          kHttpFlagNoAutoRedirect | (r.https ? kHttpFlagSecure : 0u)) << row.what;
            }
            EXPECT_EQ(urls, row.urls) << row.what;
        } else {
            EXPECT_EQ(sent.size(), 21u) << row.what << ": the first request and 20 redirects";
        }
        folder.Write("got.txt", "old");
    }
    EXPECT_TRUE(services.reports.empty());
}

// An abort between the redirects of a server that redirects without end stops them: the worker,
// held by the server in one of them, sends nothing more once that call returns.
TEST_F(Download, AnAbortStopsTheRedirects) {
    FakeHttpResponse r = Body("never");
    r.redirects = {{302, "/loop.txt"}};
    r.redirectsRepeat = true;
    r.stall = FakeStall::kHeaders;
    r.stallAtSend = 3;
    InstallFakeHttp fake(r);
    ASSERT_TRUE(Get("http://h/loop.txt", "loop.txt"));
    ASSERT_TRUE(fake.Record().AwaitStalled(1));
    AbortDownload();
    EXPECT_FALSE(GetDownloadState().busy);
    fake.Record().EndStalls();
    ASSERT_TRUE(fake.Record().AwaitNoneRunning());
    EXPECT_EQ(fake.Record().requests.size(), 4u) << "a redirect was followed after the abort";
    EXPECT_TRUE(Files().empty());
}

TEST_F(Download, ACopyThatCannotReplaceItsTargetIsReported) {
    fs::create_directories(folder / "taken.txt");  // a folder stands where the file would go
    InstallFakeHttp fake(Body("body"));
    ASSERT_TRUE(Get("http://h/taken.txt", "taken.txt"));
    Finish();
    EXPECT_EQ(Status(), -1);
    ASSERT_EQ(services.reports.size(), 1u);
    EXPECT_NE(services.reports[0].find("読み取り専用"), std::string::npos);
    EXPECT_NE(services.reports[0].find("taken.txt"), std::string::npos);
}

// ---- Zip targets and unpacking ------------------------------------------------------------------

std::string Zip(const TempFolder &folder, const std::vector<zvtools::ZipEntry> &entries) {
    const std::vector<uint8_t> bytes = zvtools::BuildZip(entries, (folder / "scratch.zip").string());
    EXPECT_FALSE(bytes.empty());
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Download, ZipTargetsAreUnpacked) {
    const std::string zip = Zip(folder, {{"top.txt", "top"}, {"empty/", ""}, {"sub/deeper/a.bin", std::string(100000, 'a')},
                                         {"stored.txt", "kept as is", false}});
    for (const int mode : {-5, -2}) {
        InstallFakeHttp fake(Body(zip, 4096));
        ASSERT_TRUE(Get("http://h/pack.zip", "maps/", mode));
        Finish();
        EXPECT_EQ(Status(), 1) << mode;
        EXPECT_EQ(Files(), (std::vector<std::string>{"maps/stored.txt", "maps/sub/deeper/a.bin", "maps/top.txt"}));
        EXPECT_TRUE(fs::is_directory(folder / "maps/empty"));
        EXPECT_EQ(folder.Read("maps/sub/deeper/a.bin"), std::string(100000, 'a'));
        fs::remove_all(folder / "maps");
    }
    EXPECT_TRUE(services.reports.empty());
}

// Sets the size an entry declares, in its local header and in the central directory.
void DeclareSize(std::vector<uint8_t> &zip, const std::string &name, uint32_t size) {
    auto le16 = [&zip](size_t at) { return static_cast<size_t>(zip[at] | zip[at + 1] << 8); };
    auto put32 = [&zip](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) zip[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Local header: signature PK 3 4, sizes at 18 and 22, name length at 26, name at 30. Central
    // directory: PK 1 2, sizes at 20 and 24, name length at 28, name at 46.
    const struct {
        uint8_t kind;
        size_t nameLength, name, uncompressed;
    } headers[] = {{3, 26, 30, 22}, {1, 28, 46, 24}};
    for (const auto &h : headers) {
        for (size_t at = 0; at + h.name < zip.size(); ++at) {
            if (zip[at] != 'P' || zip[at + 1] != 'K' || zip[at + 2] != h.kind || zip[at + 3] != h.kind + 1) continue;
            if (std::string(zip.begin() + static_cast<long>(at + h.name),
                            zip.begin() + static_cast<long>(at + h.name + le16(at + h.nameLength))) == name)
                put32(at + h.uncompressed, size);
        }
    }
}

TEST_F(Download, AFailedUnpackIsReportedAndWritesNothingOutside) {
    const struct {
        const char *what;
        std::string body;
    } rows[] = {
        {"no zip", "this is no zip archive"},
        {"climbs out", Zip(folder, {{"ok.txt", "1"}, {"../out.txt", "2"}})},
        {"rooted", Zip(folder, {{"/root.txt", "3"}})},
        {"backslash rooted", Zip(folder, {{"\\root.txt", "3"}})},
        {"drive", Zip(folder, {{"C:/drive.txt", "4"}})},
        {"device", Zip(folder, {{"dir/CON", "5"}})},
        {"enciphered", Zip(folder, {{"secret.txt", "6", true, true, true}})},
        {"shorter than it declares", [&] {
             std::vector<uint8_t> zip = zvtools::BuildZip({{"ok.txt", "7"}, {"short.txt", "0123456789"}},
                                                          (folder / "s.zip").string());
             DeclareSize(zip, "short.txt", 1000);
             return std::string(zip.begin(), zip.end());
         }()},
    };
    for (const auto &row : rows) {
        InstallFakeHttp fake(Body(row.body, 4096));
        ASSERT_TRUE(Get("http://h/p.zip", "unz/", -2)) << row.what;
        Finish();
        EXPECT_EQ(Status(), -1) << row.what;
        ASSERT_EQ(services.reports.size(), 1u) << row.what;
        EXPECT_NE(services.reports[0].find("zip"), std::string::npos) << services.reports[0];
        services.reports.clear();
        EXPECT_TRUE(Tree(folder.Path()).empty()) << row.what;  // nor the target folder
    }
}

// No file is named from the URL but the target it names inside the game folder: a last segment
// that climbs out of it ("..\..\..\..\sentinel", whose backslashes the file name keeps) leaves a
// file of that name four folders up as it was, nothing is written beside the game folder, and the
// zip unpacks (or the file arrives at the target named).
TEST_F(Download, NoFileIsNamedFromTheUrlOutsideTheGameFolder) {
    const std::string url = "http://h/x/..\\..\\..\\..\\sentinel";
    SetGameFolderText(folder.Utf8() + "a/b/c/game/");
    folder.Write("sentinel_tmp", "keep");
    folder.Write("sentinel", "keep");
    const std::string zip = Zip(folder, {{"inner.txt", "zipped"}});
    const struct {
        int mode;
        const char *target;
        std::string body;
        const char *file;
    } rows[] = {
        {-5, "Data/unz", zip, "a/b/c/game/Data/unz/inner.txt"},
        {-2, "unz2/", zip, "a/b/c/game/unz2/inner.txt"},
        {0, "named.bin", "plain", "a/b/c/game/named.bin"},
    };
    for (const auto &row : rows) {
        InstallFakeHttp fake(Body(row.body, 4096));
        ASSERT_TRUE(Get(url, row.target, row.mode)) << row.target;
        Finish();
        EXPECT_EQ(Status(), 1) << row.target;
        EXPECT_EQ(folder.Read(row.file), row.mode ? "zipped" : "plain") << row.target;
    }
    EXPECT_EQ(folder.Read("sentinel_tmp"), "keep");
    EXPECT_EQ(folder.Read("sentinel"), "keep");
    EXPECT_EQ(Files(), (std::vector<std::string>{"a/b/c/game/Data/unz/inner.txt", "a/b/c/game/named.bin",
                                                 "a/b/c/game/unz2/inner.txt", "sentinel", "sentinel_tmp"}));
    EXPECT_TRUE(services.reports.empty());
}

// Zip bombs through a zip target: an archive beyond a limit of unpacking (the entries, the total
// size declared, the ratio to the archive's size) is refused before anything is written, and one
// whose entry unpacks beyond its declared size stops; each is reported by the download, and
// nothing it unpacked is left: the file it would have replaced is as it was, and no folder of it
// stays.
TEST_F(Download, ZipBombsAreRefusedAndLeaveNothing) {
    std::vector<zvtools::ZipEntry> many;
    for (int i = 0; i <= 10000; ++i) many.push_back({"m/" + std::to_string(i), ""});
    std::vector<uint8_t> huge = zvtools::BuildZip({{"keep.txt", "new"}, {"huge.bin", "x"}}, (folder / "h.zip").string());
    DeclareSize(huge, "huge.bin", 0xF0000000u);
    std::vector<uint8_t> liar = zvtools::BuildZip({{"keep.txt", "new"}, {"sub/liar.bin", std::string(1 << 20, '\0')}},
                                                  (folder / "l.zip").string());
    DeclareSize(liar, "sub/liar.bin", 1000);
    const struct {
        const char *what;
        std::string body;
        const char *reason;  // in the report
    } rows[] = {
        {"more than 10,000 entries", Zip(folder, many), "10000"},
        {"20 MiB of zeros at 1,000 to 1", Zip(folder, {{"keep.txt", "new"}, {"zeros.bin", std::string(20 << 20, '\0')}}),
         "200 times"},
        {"an entry declaring 3.75 GiB", std::string(huge.begin(), huge.end()), "1073741824 bytes"},
        {"an entry unpacking beyond its declared size", std::string(liar.begin(), liar.end()), "sub/liar.bin"},
    };
    ScopedLanguage english(kLanguageEnglish);
    fs::remove(folder / "h.zip");
    fs::remove(folder / "l.zip");
    fs::remove(folder / "scratch.zip");
    folder.Write("unz/keep.txt", "old");
    for (const auto &row : rows) {
        InstallFakeHttp fake(Body(row.body, 1 << 16));
        ASSERT_TRUE(Get("http://h/bomb.zip", "unz/", -2)) << row.what;
        Finish();
        EXPECT_EQ(Status(), -1) << row.what;
        EXPECT_EQ(done, 0) << row.what;
        ASSERT_EQ(services.reports.size(), 1u) << row.what;
        EXPECT_NE(services.reports[0].find("The zip file could not be unpacked."), std::string::npos) << services.reports[0];
        EXPECT_NE(services.reports[0].find(row.reason), std::string::npos) << services.reports[0];
        services.reports.clear();
        EXPECT_EQ(Tree(folder.Path()), (std::vector<std::string>{"unz", "unz/keep.txt"})) << row.what;
        EXPECT_EQ(folder.Read("unz/keep.txt"), "old") << row.what;
    }
}

// An archive within the limits (16 MiB in all, where the ratio begins to count) replaces its
// namesakes and leaves no folder of the unpack behind, even beside a name close to the one the
// unpack takes first; each limit holds to the byte or the entry.
TEST(UnzipDownload, WithinTheLimits) {
    TempFolder folder;
    folder.Write("out/keep.txt", "old");
    const std::vector<uint8_t> zip = zvtools::BuildZip(
        {{"keep.txt", "new"}, {".unzip.tmp/a.txt", "a"}, {"zeros.bin", std::string((16 << 20) - 4, '\0')}},
        (folder / "s.zip").string());
    folder.Write("w.zip", std::string(zip.begin(), zip.end()));
    std::string report;
    ASSERT_TRUE(UnzipDownload(folder.Utf8() + "w.zip", folder.Utf8() + "out", &report)) << report;
    EXPECT_EQ(Tree(folder / "out"), (std::vector<std::string>{".unzip.tmp", ".unzip.tmp/a.txt", "keep.txt", "zeros.bin"}));
    EXPECT_EQ(folder.Read("out/keep.txt"), "new");

    const struct {
        const char *what;
        UnzipLimits limits;
        bool ok;
    } rows[] = {
        {"three entries allowed", {uint64_t(1) << 30, 3, 200, uint64_t(16) << 20}, true},
        {"two entries allowed", {uint64_t(1) << 30, 2, 200, uint64_t(16) << 20}, false},
        {"the total to the byte", {uint64_t(16) << 20, 3, 200, uint64_t(16) << 20}, true},
        {"one byte less", {(uint64_t(16) << 20) - 1, 3, 200, uint64_t(16) << 20}, false},
        {"a ratio from 1 MiB", {uint64_t(1) << 30, 3, 200, uint64_t(1) << 20}, false},
    };
    for (const auto &row : rows) {
        fs::remove_all(folder / "lim");
        EXPECT_EQ(UnzipDownload(folder.Utf8() + "w.zip", folder.Utf8() + "lim", &report, row.limits), row.ok)
            << row.what << ": " << report;
        EXPECT_EQ(fs::exists(folder / "lim"), row.ok) << row.what;
    }
}

TEST(UnzipDownload, NamesInACodePageAndDamage) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const int savedRow = CodePageIndex;
    CodePageIndex = 1;
    // A name without the UTF-8 flag is read in the locale's code page ("表" has a "\" trail byte).
    std::vector<uint8_t> zip = zvtools::BuildZip({{"\x95\x5c/a.txt", "sjis", true, false}}, (folder / "s.zip").string());
    folder.Write("s.zip", std::string(zip.begin(), zip.end()));
    std::string report;
    EXPECT_TRUE(UnzipDownload(folder.Utf8() + "s.zip", folder.Utf8() + "out", &report)) << report;
    EXPECT_EQ(folder.Read("out/\xe8\xa1\xa8/a.txt"), "sjis");
    CodePageIndex = savedRow;

    // A flipped byte in the deflated data fails the entry's check: nothing of the archive is kept,
    // nor the folder the unpack made.
    zip = zvtools::BuildZip({{"good.txt", std::string(5000, 'g')}, {"bad.txt", std::string(5000, 'b')}},
                            (folder / "d.zip").string());
    const std::string name = "bad.txt";
    const auto at = std::search(zip.begin(), zip.end(), name.begin(), name.end());
    ASSERT_NE(at, zip.end());
    *(at + static_cast<long>(name.size()) + 3) ^= 0x55;
    folder.Write("d.zip", std::string(zip.begin(), zip.end()));
    EXPECT_FALSE(UnzipDownload(folder.Utf8() + "d.zip", folder.Utf8() + "dmg", &report));
    EXPECT_NE(report.find("bad.txt"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(folder / "dmg"));
    EXPECT_FALSE(UnzipDownload(folder.Utf8() + "missing.zip", folder.Utf8() + "x", &report));
    EXPECT_FALSE(fs::exists(folder / "x"));
}

// Deflated entries of every size around the multiples of the unpack's output piece (80 KiB): the
// last bytes of a stream can still be inside the inflater when all of its input has been read, and
// such an entry unpacks whole (entries of 81,922 and 163,842 zero bytes were once refused).
TEST(UnzipDownload, DeflatedEntriesUnpackWholeWhateverTheirSize) {
    TempFolder folder;
    std::vector<zvtools::ZipEntry> entries;
    for (const size_t size : {81919u, 81920u, 81921u, 81922u, 81923u, 163840u, 163842u, 245763u})
        for (const char fill : {'\0', 'z'}) entries.push_back({std::to_string(size) + (fill ? "z" : "0"), std::string(size, fill)});
    entries.push_back({"text", [] {
                           std::string text;
                           for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i % 97) + "\r\n";
                           return text;
                       }()});
    const std::vector<uint8_t> zip = zvtools::BuildZip(entries, (folder / "s.zip").string());
    folder.Write("w.zip", std::string(zip.begin(), zip.end()));
    std::string report;
    ASSERT_TRUE(UnzipDownload(folder.Utf8() + "w.zip", folder.Utf8() + "out", &report)) << report;
    for (const zvtools::ZipEntry &e : entries) EXPECT_TRUE(folder.Read("out/" + e.name) == e.data) << e.name;
}

std::map<std::string, std::string> Snapshot(const fs::path &root) { return zvtools::SnapshotFolder(root.u8string()); }

// Moving the unpacked files into place is all or nothing: an archive whose files cannot all go
// where it says (a file where the target holds a folder, a folder where it holds a file, two names
// of one file in any letter case, as Windows compares them: "É" and "é", Cyrillic, Greek and
// full-width letters too, where the target holds one of them) is refused before anything is
// written and leaves the target folder as it was, and so does
// a move that fails at any point (a fault of the test's): what was replaced is put back. A crash
// at any point loses no file: each one replaced is in its place or set aside in the unpack's
// folder, and nothing is written outside the target folder.
TEST(UnzipDownload, MovingIntoPlaceIsAllOrNothing) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const std::map<std::string, std::string> old = {{"a.txt", "old a"},         {"sub/b.txt", "old b"},
                                                    {"c.TXT", "old c"},         {"x/y.txt", "old y"},
                                                    {"keep.txt", "kept"},       {"\xc3\xa9.txt", "old e-acute"},
                                                    {"\xd0\xb4.txt", "old de"}, {"\xcf\x83.txt", "old sigma"},
                                                    {"\xef\xbd\x81.txt", "old full-width a"}};
    auto setUp = [&] {
        fs::remove_all(folder / "out");
        for (const auto &[name, bytes] : old) folder.Write("out/" + name, bytes);
    };
    setUp();
    const std::map<std::string, std::string> before = Snapshot(folder / "out");
    // Windows (and Wine) find "c.TXT" by the name "c.txt"; Linux does not.
    const bool caseBlind = fs::exists(folder / "out/c.txt");
    const std::vector<zvtools::ZipEntry> good = {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"c.txt", "new c"},
                                                 {"d.txt", "new d"},  {"e/", ""},              {"f/g.txt", "new g"}};
    auto with = [&](std::vector<zvtools::ZipEntry> more) {
        std::vector<zvtools::ZipEntry> entries = good;
        entries.insert(entries.end(), more.begin(), more.end());
        return zvtools::BuildZip(entries, (folder / "s.zip").string());
    };
    const struct {
        const char *what;
        std::vector<uint8_t> zip;
        const char *reason;
    } refused[] = {
        {"a file where a folder is", with({{"x", "file"}}), "A folder stands where a file would go"},
        {"a folder where a file is", with({{"keep.txt/z.txt", "z"}}), "A file stands where a folder would go"},
        {"a name twice in two letter cases", with({{"Same.txt", "1"}, {"same.TXT", "2"}}), "Two entries name one file"},
        {"a file and a folder of one name", with({{"h", "1"}, {"H/i.txt", "2"}}), "Two entries name one file"},
        // "É.txt" and "é.txt", "Д.txt" and "д.txt", "Σ.txt" and "σ.txt", "Ａ.txt" and "ａ.txt".
        {"E acute in two cases", with({{"\xc3\x89.txt", "1"}, {"\xc3\xa9.txt", "2"}}), "Two entries name one file"},
        {"Cyrillic de in two cases", with({{"\xd0\x94.txt", "1"}, {"\xd0\xb4.txt", "2"}}), "Two entries name one file"},
        {"Greek sigma in two cases", with({{"\xce\xa3.txt", "1"}, {"\xcf\x83.txt", "2"}}), "Two entries name one file"},
        {"full-width a in two cases", with({{"\xef\xbc\xa1.txt", "1"}, {"\xef\xbd\x81.txt", "2"}}),
         "Two entries name one file"},
        {"a file and a folder of one name in two cases", with({{"\xc3\x89", "1"}, {"\xc3\xa9/2.txt", "2"}}), "Two entries name one file"},
    };
    for (const auto &row : refused) {
        std::vector<std::string> pieces = {std::string(row.zip.begin(), row.zip.end())};
        std::string report;
        EXPECT_FALSE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report)) << row.what;
        EXPECT_NE(report.find(row.reason), std::string::npos) << row.what << ": " << report;
        EXPECT_EQ(Snapshot(folder / "out"), before) << row.what;
    }

    const std::vector<uint8_t> zip = with({});
    const std::vector<std::string> pieces = {std::string(zip.begin(), zip.end())};
    int moves = 0;
    for (;; ++moves) {
        SetUnzipMoveFault(moves, false);
        std::string report;
        const bool ok = UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report);
        SetUnzipMoveFault(-1, false);
        if (ok) break;
        EXPECT_NE(report.find("A file cannot be replaced"), std::string::npos) << moves << ": " << report;
        EXPECT_EQ(Snapshot(folder / "out"), before) << "a fault at move " << moves;
    }
    // Each file replaced is set aside and the new one put in place, each other one put in place.
    // Where "c.txt" finds "c.TXT", that file is replaced and keeps the name it is found by.
    EXPECT_EQ(moves, caseBlind ? 8 : 7);
    std::map<std::string, std::string> after = before;
    for (const auto &[name, bytes] : std::map<std::string, std::string>{{"a.txt", "new a"}, {"sub/b.txt", "new b"},
                                                                       {caseBlind ? "c.TXT" : "c.txt", "new c"},
                                                                       {"d.txt", "new d"}, {"e/", ""}, {"f/", ""},
                                                                       {"f/g.txt", "new g"}})
        after[name] = bytes;
    EXPECT_EQ(Snapshot(folder / "out"), after);

    for (int crash = 0; crash < moves; ++crash) {
        setUp();
        SetUnzipMoveFault(crash, true);
        EXPECT_FALSE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", nullptr));
        SetUnzipMoveFault(-1, false);
        // Each old file's bytes are still below the target folder, and nothing is beside it.
        std::multiset<std::string> held;
        for (const auto &[name, bytes] : Snapshot(folder / "out")) held.insert(bytes);
        for (const auto &[name, bytes] : old) EXPECT_EQ(held.count(bytes), 1u) << name << " after a crash at move " << crash;
        for (const std::string &path : Tree(folder.Path())) EXPECT_EQ(path.substr(0, 3), "out") << path;
    }
}

// Archives as real tools write them unpack: Python's zipfile (deflated, stored, with data
// descriptors, with zip64 extra fields and end records, with both, with the longest comment, which
// puts the end record more than 65,535 bytes from the end) and the zip tool (on a folder, to a
// pipe, from its standard input). Archives whose fields disagree with their data are refused
// as damaged, naming the entry and the field, and leave the target folder as it was: an entry
// shorter than it declares (1,000 bytes; 268,435,456 bytes three times), a wrong CRC-32, a
// deflate stream cut short or followed by more bytes, two sizes of a stored entry that differ, a
// local header or a data descriptor that differs from the central directory
// (tests/unit/make_zip_archives.py, at build time).
TEST(UnzipDownload, ArchivesOfRealToolsUnpackAndDamagedOnesAreRefused) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const std::string data = std::string(ZV_ZIP_DATA_DIR) + "/";
    ASSERT_TRUE(fs::exists(fs::u8path(data + "zip-tool.zip"))) << "made by cmake/ZipTestData.cmake (python3 and zip)";
    std::string first, bytes;
    for (int i = 0; i < 100; ++i) first += "first entry\r\n";
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
    const std::map<std::string, std::string> tree = {{"a.txt", first},        {"empty/", ""},          {"sub/", ""},
                                                     {"sub/b.txt", "second entry"}, {"sub/deeper/", ""}, {"sub/deeper/c.bin", bytes}};
    const struct {
        const char *archive;
        std::map<std::string, std::string> files;
    } good[] = {
        {"zipfile-deflated.zip", tree},    {"zipfile-stored.zip", tree}, {"zipfile-descriptors.zip", tree},
        {"zipfile-zip64.zip", tree},       {"zipfile-zip64-descriptors.zip", tree},
        {"zip-tool.zip", tree},            {"zip-tool-pipe.zip", tree},
        {"zip-tool-stdin.zip", {{"-", "from standard input\n"}}},
        // The end record more than 65,535 bytes from the end, behind the longest comment.
        {"zipfile-long-comment.zip", tree},
        {"zipfile-zip64-long-comment.zip", tree},
    };
    for (const auto &row : good) {
        fs::remove_all(folder / "out");
        std::string report;
        EXPECT_TRUE(UnzipDownload(data + row.archive, folder.Utf8() + "out", &report)) << row.archive << ": " << report;
        EXPECT_EQ(Snapshot(folder / "out"), row.files) << row.archive;
    }

    const struct {
        const char *archive, *entry, *field;
    } damaged[] = {
        {"short-entry.zip", "short.txt", "size"},
        {"short-entries-268mb.zip", "big0.bin", "size"},
        {"bad-crc.zip", "crc.txt", "CRC-32"},
        {"cut-deflate.zip", "cut.txt", "data"},
        {"bytes-after-deflate.zip", "tail.txt", "data"},
        {"stored-sizes-differ.zip", "stored.txt", "size"},
        {"local-size.zip", "local.txt", "local header"},
        {"local-name.zip", "name1.txt", "local header"},
        {"zip64-local-size.zip", "z64.txt", "local header"},
        {"descriptor-crc.zip", "described.txt", "data descriptor"},
    };
    fs::remove_all(folder / "out");
    folder.Write("out/ok.txt", "old");
    const std::map<std::string, std::string> before = Snapshot(folder / "out");
    for (const auto &row : damaged) {
        std::string report;
        EXPECT_FALSE(UnzipDownload(data + row.archive, folder.Utf8() + "out", &report)) << row.archive;
        EXPECT_EQ(report, std::string("The zip file is damaged (") + row.field + "): " + row.entry) << row.archive;
        // Compared whole, not printed: an entry holds megabytes.
        EXPECT_TRUE(Snapshot(folder / "out") == before) << row.archive << ": the target folder changed";
    }
}

// ---- Archives real patches ship, and nothing of an unpack left behind ---------------------------

std::string ReadBinary(const std::string &path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Read-only as files copied from a disc are (Windows's attribute; no write permission on POSIX).
void SetReadOnly(const fs::path &file, bool readOnly) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

bool IsReadOnly(const fs::path &file) { return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none; }

// Every file below `root` writable again, so that the temporary folder can go.
void MakeAllWritable(const fs::path &root) {
    std::error_code ec;
    for (auto e = fs::recursive_directory_iterator(root, ec); !ec && e != fs::recursive_directory_iterator(); e.increment(ec))
        if (e->is_regular_file()) SetReadOnly(e->path(), false);
}

// The names below `root` that an unpack's own folder left (".unzip1.tmp" and what it holds).
std::vector<std::string> UnpackLeftovers(const fs::path &root) {
    std::vector<std::string> left;
    for (const std::string &path : Tree(root))
        if (std::regex_search(path, std::regex(R"((^|/)\.unzip[0-9]+\.tmp(/|$))"))) left.push_back(path);
    return left;
}

// An archive that holds only its end record (as zipfile writes one, with a comment, the longest
// too, and as the zip tool leaves one when its last entry is deleted) has nothing to unpack: the
// download succeeds without a report, and the target folder stays as it was, made by nothing when
// it is missing.
TEST_F(Download, AnEmptyZipSucceedsAndLeavesTheFolderAsItWas) {
    const std::string data = std::string(ZV_ZIP_DATA_DIR) + "/";
    for (const char *archive :
         {"zipfile-empty.zip", "zipfile-empty-comment.zip", "zipfile-empty-long-comment.zip", "zip-tool-empty.zip"}) {
        const std::string bytes = ReadBinary(data + archive);
        ASSERT_GE(bytes.size(), 22u) << archive << ": made by cmake/ZipTestData.cmake (python3 and zip)";
        for (const bool existing : {false, true}) {
            fs::remove_all(folder / "unz");
            if (existing) folder.Write("unz/keep.txt", "kept");
            const std::map<std::string, std::string> before = Snapshot(folder.Path());
            InstallFakeHttp fake(Body(bytes, 4096));
            ASSERT_TRUE(Get("http://h/empty.zip", "unz/", -5)) << archive;
            Finish();
            EXPECT_EQ(Status(), 1) << archive;
            EXPECT_EQ(done, 0) << archive;
            EXPECT_EQ(Snapshot(folder.Path()), before) << archive << (existing ? ", into a folder" : ", into none");
        }
    }
    EXPECT_EQ(services.reports, std::vector<std::string>());
}

// An entry name is refused only when it is empty, leaves the target folder (a ".." part, a root, a
// drive) or names what Windows cannot make (a device name in any part, with or without an
// extension; a character Windows refuses; a part ending in a dot or a blank, which Windows would
// drop; a part longer than 255 characters), each with its own report naming it (the empty one
// naming the archive), and the archive is refused whole with the folder as it was. Every other
// name unpacks as it stands: "%", dots inside a part, a leading dot or blank; "." parts and
// doubled separators name what Windows makes of them.
TEST(UnzipDownload, NamesUnpackUnlessTheyLeaveTheFolderOrWindowsCannotMakeThem) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const struct {
        const char *name, *lands;
    } fit[] = {
        {"100%.png", "100%.png"},
        {"Thanks...txt", "Thanks...txt"},
        {"v1..2/a.txt", "v1..2/a.txt"},
        {"..a", "..a"},
        {"b/..c/d..e", "b/..c/d..e"},
        {"%TEMP%.txt", "%TEMP%.txt"},
        {".hidden", ".hidden"},
        {" leading blank.txt", " leading blank.txt"},
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
        {"con-fig.txt", "con-fig.txt"},
        {"COM10.txt", "COM10.txt"},
        {"CONSOLE/nul2.txt", "CONSOLE/nul2.txt"},
        {"a;b,c=d[e]f{g}h'i`j~k!l@m#n$o^p&q(r)s+t.txt", "a;b,c=d[e]f{g}h'i`j~k!l@m#n$o^p&q(r)s+t.txt"},
        // Names Windows takes as two: "ß" has no one-letter upper case, "ı" none that goes back.
        {"stra\xc3\x9f" "e.txt", "stra\xc3\x9f" "e.txt"},
        {"STRASSE.txt", "STRASSE.txt"},
        {"\xc4\xb1.txt", "\xc4\xb1.txt"},
        {"I.txt", "I.txt"},
        {"back\\slash.txt", "back/slash.txt"},
        {"./dot.txt", "dot.txt"},
        {"x//y.txt", "x/y.txt"},
        {"x/./z.txt", "x/z.txt"},
        {".unzip.tmp/a.txt", ".unzip.tmp/a.txt"},
        {".unzip1.tmpx/a.txt", ".unzip1.tmpx/a.txt"},
        {"x.unzip1.tmp", "x.unzip1.tmp"},
        {"./", nullptr},  // the folder itself
    };
    std::vector<zvtools::ZipEntry> entries;
    for (const auto &row : fit) entries.push_back({row.name, row.lands ? row.name : ""});
    std::vector<uint8_t> zip = zvtools::BuildZip(entries, (folder / "s.zip").string());
    std::string report;
    ASSERT_TRUE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.Utf8() + "out", &report))
        << report;
    for (const auto &row : fit) {
        if (row.lands) {
            EXPECT_EQ(folder.Read("out/" + std::string(row.lands)), row.name) << row.name;
        }
    }
    EXPECT_EQ(UnpackLeftovers(folder / "out"), std::vector<std::string>());

    const std::string outside = "An entry names a place outside the folder: ";
    const std::string unfit = "An entry has a name Windows cannot make: ";
    const std::string nameless = "An entry has no name: ";
    const std::string unpackOwn = "An entry lies in a folder named as an unpack's own: ";
    const struct {
        std::string name;
        const std::string &reason;
        std::string shown;  // in the report, when not the name
    } refused[] = {
        {"", nameless, "s.zip"},
        {"../x.txt", outside, ""},
        {"a/../../x.txt", outside, ""},
        {"a/..", outside, ""},
        {"..", outside, ""},
        {"a/../b.txt", outside, ""},
        {"/abs.txt", outside, ""},
        {"\\abs.txt", outside, "/abs.txt"},
        {"//server/share/x.txt", outside, ""},
        {"C:/x.txt", outside, ""},
        {"c:x.txt", outside, ""},
        {"a:b.txt", outside, ""},
        {"C:\\x.txt", outside, "C:/x.txt"},
        {"CON", unfit, ""},
        {"dir/nul.txt", unfit, ""},
        {"COM1.log", unfit, ""},
        {"lpt9", unfit, ""},
        {"aux .txt", unfit, ""},
        {"CONIN$", unfit, ""},
        {"dir/PRN/x.txt", unfit, ""},
        {"a<b.txt", unfit, ""},
        {"a>b.txt", unfit, ""},
        {"ab:stream.txt", unfit, ""},
        {"dir/a:b.txt", unfit, ""},
        {"a\"b.txt", unfit, ""},
        {"a|b.txt", unfit, ""},
        {"a?b.txt", unfit, ""},
        {"a*b.txt", unfit, ""},
        {"tab\tname.txt", unfit, ""},
        {"bell\x07.txt", unfit, ""},
        {"end.", unfit, ""},
        {"end ", unfit, ""},
        {"dir./x.txt", unfit, ""},
        {"dir /x.txt", unfit, ""},
        {"...", unfit, ""},
        {".", unfit, ""},
        {std::string(256, 'n'), unfit, ""},
        // What lies there would be taken for what an unpack set aside, and put over the game's files.
        {".unzip2.tmp/replaced/save.dat", unpackOwn, ""},
        {".unzip1.tmp/record", unpackOwn, ""},
        {".UNZIP7.TMP/", unpackOwn, ""},
        {"sub/.unzip100.tmp/new/a.txt", unpackOwn, ""},
        {"./.unzip123456.tmp/a.txt", unpackOwn, ""},
    };
    folder.Write("out2/keep.txt", "kept");
    const std::map<std::string, std::string> before = Snapshot(folder / "out2");
    for (const auto &row : refused) {
        zip = zvtools::BuildZip({{"ok.txt", "ok"}, {row.name, "x"}}, (folder / "s.zip").string());
        ASSERT_FALSE(zip.empty()) << row.name;
        EXPECT_FALSE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.Utf8() + "out2", &report))
            << row.name;
        EXPECT_EQ(report, row.reason + (row.shown.empty() ? row.name : row.shown));
        EXPECT_EQ(Snapshot(folder / "out2"), before) << row.name;
    }
    // A part of 255 characters is made.
    const std::string longest(255, 'n');
    zip = zvtools::BuildZip({{longest, "x"}}, (folder / "s.zip").string());
    EXPECT_TRUE(UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.Utf8() + "l", &report)) << report;
    EXPECT_EQ(folder.Read("l/" + longest), "x");
}

// The names real patches ship unpack through a zip target, as zipfile wrote them.
TEST_F(Download, ZipsOfNamesRealPatchesShipUnpack) {
    const std::string bytes = ReadBinary(std::string(ZV_ZIP_DATA_DIR) + "/zipfile-names.zip");
    ASSERT_FALSE(bytes.empty()) << "made by cmake/ZipTestData.cmake (python3)";
    InstallFakeHttp fake(Body(bytes, 4096));
    ASSERT_TRUE(Get("http://h/names.zip", "unz/", -2));
    Finish();
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(services.reports, std::vector<std::string>());
    EXPECT_EQ(Snapshot(folder / "unz"), (std::map<std::string, std::string>{{"..a/", ""},
                                                                            {"..a/b..c", "dots before and between"},
                                                                            {"100%.png", "percent"},
                                                                            {"Thanks...txt", "dots"},
                                                                            {"v1..2/", ""},
                                                                            {"v1..2/a.txt", "dots in a folder"}}));
}

// A file that is read-only (as game files copied from a disc are) is replaced, and nothing of the
// unpack stays: the file set aside is deleted too. Round after round, the target folder holds only
// the archive's files (once a leftover folder stayed each time, and after 100 of them every unpack
// into the folder failed). A move that fails puts the read-only files back, read-only.
TEST(UnzipDownload, AReadOnlyFileIsReplacedAndNothingOfTheUnpackStays) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const std::vector<uint8_t> zip =
        zvtools::BuildZip({{"ro.txt", "new"}, {"sub/ro.txt", "new sub"}, {"plain.txt", "new plain"}}, (folder / "s.zip").string());
    const std::vector<std::string> pieces = {std::string(zip.begin(), zip.end())};
    const fs::path out = folder / "out";
    auto setUp = [&] {
        MakeAllWritable(folder.Path());
        fs::remove_all(out);
        folder.Write("out/ro.txt", "old");
        folder.Write("out/sub/ro.txt", "old sub");
        SetReadOnly(out / "ro.txt", true);
        SetReadOnly(out / "sub/ro.txt", true);
    };
    const std::map<std::string, std::string> after = {
        {"plain.txt", "new plain"}, {"ro.txt", "new"}, {"sub/", ""}, {"sub/ro.txt", "new sub"}};
    for (int round = 0; round < 3; ++round) {
        setUp();
        std::string report;
        ASSERT_TRUE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report)) << report;
        EXPECT_EQ(Snapshot(out), after) << "round " << round;
    }
    setUp();
    const std::map<std::string, std::string> before = Snapshot(out);
    for (int move = 0;; ++move) {
        setUp();
        SetUnzipMoveFault(move, false);
        std::string report;
        const bool ok = UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report);
        SetUnzipMoveFault(-1, false);
        if (ok) break;
        EXPECT_EQ(report, "A file cannot be replaced: " + folder.Utf8() + "out/" + (move < 2 ? "ro.txt" : move < 4 ? "sub/ro.txt" : "plain.txt"))
            << move;
        EXPECT_EQ(Snapshot(out), before) << "a fault at move " << move;
        EXPECT_TRUE(IsReadOnly(out / "ro.txt") && IsReadOnly(out / "sub/ro.txt")) << "a fault at move " << move;
    }
    MakeAllWritable(folder.Path());
}

// A crash in the middle of an unpack leaves its folder, holding what it set aside. The next
// unpack into the same folder puts each file set aside back in its place (over the file the
// crashed unpack had put there, which a new download brings again) and removes the folder: the
// files the crashed unpack replaced are as they were, read-only ones read-only, and no folder of
// an unpack stays. A folder of that kind of name that holds anything else (a game's own) stays.
TEST(UnzipDownload, TheNextUnpackPutsBackWhatACrashSetAsideAndRemovesItsFolder) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    const std::map<std::string, std::string> old = {
        {"a.txt", "old a"}, {"sub/b.txt", "old b"}, {"keep.txt", "kept"}, {".unzip2.tmp/notes.txt", "the game's own"}};
    const std::vector<uint8_t> zip = zvtools::BuildZip(
        {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"d.txt", "new d"}, {"f/g.txt", "new g"}}, (folder / "s.zip").string());
    const std::vector<uint8_t> other = zvtools::BuildZip({{"z.txt", "z"}}, (folder / "o.zip").string());
    // What the crashed unpack may have added (its new files where there were none) besides the old files.
    const std::set<std::string> added = {"d.txt", "f", "f/g.txt", "z.txt"};
    int crash = 0;
    for (;; ++crash) {
        MakeAllWritable(folder.Path());
        fs::remove_all(out);
        for (const auto &[name, bytes] : old) folder.Write("out/" + name, bytes);
        SetReadOnly(out / "a.txt", true);
        SetUnzipMoveFault(crash, true);
        const bool ok = UnzipDownloadBytes({std::string(zip.begin(), zip.end())}, "s.zip", folder.Utf8() + "out", nullptr);
        SetUnzipMoveFault(-1, false);
        if (ok) break;
        ASSERT_TRUE(fs::is_directory(out / ".unzip1.tmp")) << "a crash at move " << crash;
        std::string report;
        ASSERT_TRUE(UnzipDownloadBytes({std::string(other.begin(), other.end())}, "o.zip", folder.Utf8() + "out", &report))
            << report;
        for (const auto &[name, bytes] : old) EXPECT_EQ(folder.Read("out/" + name), bytes) << name << ", a crash at move " << crash;
        EXPECT_TRUE(IsReadOnly(out / "a.txt")) << "a crash at move " << crash;
        EXPECT_EQ(folder.Read("out/z.txt"), "z");
        for (const std::string &path : Tree(out))
            EXPECT_TRUE(old.count(path) || added.count(path) || path == "sub" || path == ".unzip2.tmp")
                << path << " after a crash at move " << crash;
    }
    EXPECT_EQ(crash, 6);  // two files set aside and put in place, two put in place
    MakeAllWritable(folder.Path());
}

// The zip of `entries` as the pieces of a download's body.
std::vector<std::string> ZipPieces(const TempFolder &folder, const std::vector<zvtools::ZipEntry> &entries) {
    const std::vector<uint8_t> zip = zvtools::BuildZip(entries, (folder / "pieces.zip").string());
    return {std::string(zip.begin(), zip.end())};
}

// Unpacks `pieces` into "out" with the move (or, with `deletion`, the deletion of a file set
// aside) number `fault` crashing: what the crash leaves in "out".
void CrashAnUnpack(const TempFolder &folder, const std::vector<std::string> &pieces, int fault, bool deletion = false) {
    if (deletion) SetUnzipDeleteFault(fault, true);
    else SetUnzipMoveFault(fault, true);
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report));
    EXPECT_EQ(report, "crash");
    SetUnzipMoveFault(-1, false);
    SetUnzipDeleteFault(-1, false);
}

// An unpack into "out" of an archive that shares no name with anything there.
void UnpackAnotherArchive(const TempFolder &folder, const std::atomic<bool> *cancel = nullptr, bool ok = true) {
    std::string report;
    EXPECT_EQ(UnzipDownloadBytes(ZipPieces(folder, {{"z.txt", "z"}}), "o.zip", folder.Utf8() + "out", &report,
                                 UnzipLimits(), cancel),
              ok)
        << report;
}

// A crash after every file of an unpack was in place, while the files it replaced were deleted,
// and a file set aside that could not be deleted (one held open) leave the unpack's folder, whose
// record says every file is in place: the next unpack deletes what was set aside and keeps the
// new files. A crash before, or a move that fails with a file that cannot be put back, leaves a
// record of files being placed: the next unpack puts them back.
TEST(UnzipDownload, TheNextUnpackDeletesWhatAWholeUnpackSetAside) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    const std::vector<std::string> pieces = ZipPieces(folder, {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    auto setUp = [&] {
        fs::remove_all(out);
        folder.Write("out/a.txt", "old a");
        folder.Write("out/sub/b.txt", "old b");
    };
    const struct {
        const char *what;
        int deletion;
        bool crash;
    } rows[] = {{"a crash at the first deletion", 0, true},
                {"a crash at the second deletion", 1, true},
                {"a file that cannot be deleted", 0, false},
                {"the second file cannot be deleted", 1, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        setUp();
        if (row.crash) {
            CrashAnUnpack(folder, pieces, row.deletion, true);
        } else {
            SetUnzipDeleteFault(row.deletion, false);
            std::string report;
            EXPECT_TRUE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report)) << report;
            SetUnzipDeleteFault(-1, false);
            EXPECT_EQ(report, "");
        }
        ASSERT_TRUE(fs::exists(out / ".unzip1.tmp/record"));
        UnpackAnotherArchive(folder);
        EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{
                                     {"a.txt", "new a"}, {"sub/", ""}, {"sub/b.txt", "new b"}, {"z.txt", "z"}}));
    }
}

// The record of an unpack reads back as it was written, and nothing else reads as one: another
// version, a line out of place or missing, a number in another form, a path that leaves the
// target folder or lies in an unpack's folder.
TEST(UnzipDownload, TheRecordOfAnUnpackReadsOnlyAsWritten) {
    UnpackRecord written;
    written.placed = true;
    written.files = {{"a.txt", 0, 0}, {"sub dir/b c.txt", 18446744073709551615ull, 0xfedcba9876543210ull},
                     {"\xe6\x97\xa5/x", 12, UnpackHash(kUnpackHashStart, "x", 1)}};
    const std::string text = FormatUnpackRecord(written);
    EXPECT_EQ(text, "ZEVUD UNPACK RECORD 1\nplaced\nfile 0 0000000000000000 a.txt\n"
                    "file 18446744073709551615 fedcba9876543210 sub dir/b c.txt\n"
                    "file 12 " + [] {
                        char hash[17];
                        std::snprintf(hash, sizeof hash, "%016llx",
                                      static_cast<unsigned long long>(UnpackHash(kUnpackHashStart, "x", 1)));
                        return std::string(hash);
                    }() + " \xe6\x97\xa5/x\nend\n");
    UnpackRecord read;
    ASSERT_TRUE(ParseUnpackRecord(text, read));
    EXPECT_TRUE(read.placed);
    ASSERT_EQ(read.files.size(), written.files.size());
    for (size_t i = 0; i < read.files.size(); ++i) {
        EXPECT_EQ(read.files[i].path, written.files[i].path);
        EXPECT_EQ(read.files[i].size, written.files[i].size);
        EXPECT_EQ(read.files[i].hash, written.files[i].hash);
    }
    ASSERT_TRUE(ParseUnpackRecord("ZEVUD UNPACK RECORD 1\nplacing\nend\n", read));
    EXPECT_FALSE(read.placed);
    EXPECT_TRUE(read.files.empty());
    EXPECT_EQ(read.sequence, 0u);
    // The sequence, after the state; none is written for 0, a record of before it was kept.
    written.placed = false;
    written.sequence = 18446744073709551615ull;
    written.files.resize(1);
    EXPECT_EQ(FormatUnpackRecord(written),
              "ZEVUD UNPACK RECORD 1\nplacing\nsequence 18446744073709551615\nfile 0 0000000000000000 a.txt\nend\n");
    ASSERT_TRUE(ParseUnpackRecord("ZEVUD UNPACK RECORD 1\nplaced\nsequence 3\nend\n", read));
    EXPECT_TRUE(read.placed);
    EXPECT_EQ(read.sequence, 3u);
    EXPECT_TRUE(read.files.empty());

    const std::string head = "ZEVUD UNPACK RECORD 1\nplacing\n", hash = " 0123456789abcdef ";
    for (const std::string &bad : std::vector<std::string>{
             std::string(),
             "ZEVUD UNPACK RECORD 2\nplacing\nend\n",
             "ZEVUD UNPACK RECORD 1\r\nplacing\r\nend\r\n",
             "ZEVUD UNPACK RECORD 1\nend\n",
             "ZEVUD UNPACK RECORD 1\ndone\nend\n",
             "ZEVUD UNPACK RECORD 1\nplacing\nplaced\nend\n",
             head + "end",
             head + "end\n\n",
             head + "end\nfile 1" + hash + "a.txt\n",
             head + "file 1" + hash + "a.txt\n",
             head + "file 01" + hash + "a.txt\nend\n",
             head + "file -1" + hash + "a.txt\nend\n",
             head + "file 18446744073709551616" + hash + "a.txt\nend\n",
             head + "file 1 0123456789ABCDEF a.txt\nend\n",
             head + "file 1 0123456789abcde a.txt\nend\n",
             head + "file 1  0123456789abcdef a.txt\nend\n",
             head + "file 1" + hash + "\nend\n",
             head + "file 1" + hash + "../a.txt\nend\n",
             head + "file 1" + hash + "/a.txt\nend\n",
             head + "file 1" + hash + "C:/a.txt\nend\n",
             head + "file 1" + hash + "a\\b.txt\nend\n",
             head + "file 1" + hash + "./a.txt\nend\n",
             head + "file 1" + hash + "a//b.txt\nend\n",
             head + "file 1" + hash + "sub/\nend\n",
             head + "file 1" + hash + "a.txt \nend\n",
             head + "file 1" + hash + ".unzip1.tmp/a.txt\nend\n",
             head + "files 1" + hash + "a.txt\nend\n",
             head + "sequence 0\nend\n",
             head + "sequence 01\nend\n",
             head + "sequence -1\nend\n",
             head + "sequence \nend\n",
             head + "sequence 18446744073709551616\nend\n",
             head + "sequence 1\nsequence 2\nend\n",
             head + "file 1" + hash + "a.txt\nsequence 1\nend\n",
             "ZEVUD UNPACK RECORD 1\nsequence 1\nplacing\nend\n",
             std::string("ZEVUD UNPACK RECORD 1\0\nplacing\nend\n", 35),
         }) {
        EXPECT_FALSE(ParseUnpackRecord(bad, read)) << bad;
    }
}

// A folder of an unpack's name that holds no record of an unpack (a user's or a game's, one of an
// older version, one whose record does not read) is no unpack's: a later unpack into its folder
// leaves it and everything beside it as it is (such folders were once taken for an unpack's by
// their shape, emptied, and their "replaced/" files put over the target folder's). One that holds
// nothing but what an unpack makes before its first record (its mark's file, the record's
// temporary file, which a crash between them leaves), or nothing at all, is an unpack's that
// stopped there: it goes. Once, it kept its name for ever and was named nowhere.
TEST(UnzipDownload, AFolderOfAnUnpacksNameWithoutItsRecordIsLeftAsItIs) {
    TempFolder folder;
    const fs::path out = folder / "out";
    UnpackRecord placing;
    placing.files.push_back({"a.txt", 5, UnpackHash(kUnpackHashStart, "new a", 5)});
    const std::string record = FormatUnpackRecord(placing);
    const std::string temporary = ".unzip3.tmp/.record.0123456789abcdef.tmp";
    const struct {
        const char *what;
        std::map<std::string, std::string> files;
        bool gone;  // the folder ".unzip3.tmp" goes
    } rows[] = {
        {"a user's new/", {{".unzip1.tmp/new/precious.txt", "mine"}}, false},
        {"a user's done/", {{".unzip1.tmp/done/precious.txt", "mine"}}, false},
        {"a user's replaced/ beside a different file", {{".unzip1.tmp/replaced/a.txt", "mine"}, {"a.txt", "the game's"}}, false},
        {"an older version's leftover", {{".unzip2.tmp/replaced/a.txt", "old a"}, {".unzip2.tmp/new/", ""}, {"a.txt", "new a"}}, false},
        {"a record of another version",
         {{".unzip1.tmp/record", "ZEVUD UNPACK RECORD 2" + record.substr(record.find('\n'))},
          {".unzip1.tmp/replaced/a.txt", "old a"},
          {"a.txt", "new a"}},
         false},
        {"a record cut short",
         {{".unzip1.tmp/record", record.substr(0, record.size() - 4)}, {".unzip1.tmp/replaced/a.txt", "old a"}, {"a.txt", "new a"}},
         false},
        {"a record that is a folder", {{".unzip1.tmp/record/", ""}, {".unzip1.tmp/replaced/a.txt", "old a"}, {"a.txt", "new a"}}, false},
        {"a mark's file beside a user's", {{".unzip3.tmp/lock", ""}, {".unzip3.tmp/mine.txt", "mine"}}, false},
        {"a file of the mark's name with a user's bytes", {{".unzip3.tmp/lock", "mine"}}, false},
        {"a file of the record's temporary name in a folder", {{".unzip3.tmp/lock", ""}, {temporary + "/x", "mine"}}, false},
        {"an empty folder", {{".unzip3.tmp/", ""}}, true},
        {"a mark's file alone", {{".unzip3.tmp/lock", ""}}, true},
        {"a mark's file and a record's temporary file", {{".unzip3.tmp/lock", ""}, {temporary, "ZEVUD UNPACK"}}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::create_directories(out);
        for (const auto &[name, bytes] : row.files) {
            if (name.back() == '/') fs::create_directories(out / name);
            else folder.Write("out/" + name, bytes);
        }
        std::map<std::string, std::string> after = Snapshot(out);
        if (row.gone)
            for (auto at = after.begin(); at != after.end();) at = at->first.rfind(".unzip3.tmp/", 0) == 0 ? after.erase(at) : std::next(at);
        after["z.txt"] = "z";
        std::string report, note;
        EXPECT_TRUE(UnzipDownloadBytes(ZipPieces(folder, {{"z.txt", "z"}}), "o.zip", folder.Utf8() + "out", &report,
                                       UnzipLimits(), nullptr, &note))
            << report;
        EXPECT_EQ(Snapshot(out), after);
        // A record that does not read is named; a folder without one is nobody's to name.
        const std::string named = folder.Utf8() + "out/.unzip1.tmp";
        if (after.count(".unzip1.tmp/record") || after.count(".unzip1.tmp/record/"))
            EXPECT_EQ(note.substr(note.find(": " + named) + 2), named) << note;
        else
            EXPECT_EQ(note, "");
    }
}

// After a crash at any point of an unpack, the files that it replaced and that the game then wrote
// anew keep their new bytes: the next unpack puts a file set aside back only where what stands in
// its place is what the crashed unpack put there, and otherwise deletes the old copy (once, every
// file set aside went back, over whatever stood there). The one not rewritten is put back.
TEST(UnzipDownload, AFileWrittenAfterACrashKeepsItsNewBytes) {
    TempFolder folder;
    const fs::path out = folder / "out";
    const std::vector<std::string> pieces =
        ZipPieces(folder, {{"a.txt", "new a"}, {"sub/b.txt", "new b"}, {"c.txt", "new c"}});
    for (int crash = 0; crash < 6; ++crash) {
        SCOPED_TRACE("a crash at move " + std::to_string(crash));
        fs::remove_all(out);
        folder.Write("out/a.txt", "old a");
        folder.Write("out/sub/b.txt", "old b");
        folder.Write("out/c.txt", "old c");
        CrashAnUnpack(folder, pieces, crash);
        // The game writes two of them anew, one of the same size as the archive's.
        folder.Write("out/a.txt", "the game's a");
        folder.Write("out/sub/b.txt", "B new");
        UnpackAnotherArchive(folder);
        EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"a.txt", "the game's a"},
                                                                     {"c.txt", "old c"},
                                                                     {"sub/", ""},
                                                                     {"sub/b.txt", "B new"},
                                                                     {"z.txt", "z"}}));
    }
}

// An abort stops the clearing of an earlier unpack's folder before its next file, and the
// deletion of the files an unpack set aside once every file is in place: what is left stays
// with its record, and the next unpack finishes the work.
const std::atomic<bool> *g_cancelToSet = nullptr;
std::atomic<int> g_cancelAtStep{-1};

void SetCancelAtStep(int step, const std::atomic<bool> *) {
    if (step == g_cancelAtStep.load()) const_cast<std::atomic<bool> *>(g_cancelToSet)->store(true);
}

TEST(UnzipDownload, AnAbortStopsTheClearingOfEarlierUnpacks) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    const std::vector<std::string> pieces = ZipPieces(folder, {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    fs::create_directories(out);
    folder.Write("out/a.txt", "old a");
    folder.Write("out/sub/b.txt", "old b");
    CrashAnUnpack(folder, pieces, 3);
    const std::map<std::string, std::string> crashed = Snapshot(out);
    std::atomic<bool> cancel{true};
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes(ZipPieces(folder, {{"z.txt", "z"}}), "o.zip", folder.Utf8() + "out", &report,
                                    UnzipLimits(), &cancel));
    EXPECT_EQ(report, "The unpack was cancelled");
    EXPECT_EQ(Snapshot(out), crashed);
    UnpackAnotherArchive(folder);
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{
                                 {"a.txt", "old a"}, {"sub/", ""}, {"sub/b.txt", "old b"}, {"z.txt", "z"}}));

    // Steps 0 and 1 unpack the entries, 2 and 3 put them in place, 4 deletes what was set aside.
    cancel.store(false);
    g_cancelToSet = &cancel;
    g_cancelAtStep.store(4);
    SetUnzipStepHook(SetCancelAtStep);
    EXPECT_TRUE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report, UnzipLimits(), &cancel)) << report;
    SetUnzipStepHook(nullptr);
    const std::map<std::string, std::string> placed = {
        {"a.txt", "new a"}, {"sub/", ""}, {"sub/b.txt", "new b"}, {"z.txt", "z"}};
    EXPECT_EQ(Snapshot(out).count(".unzip1.tmp/replaced/a.txt"), 1u);
    for (const auto &[name, bytes] : placed) EXPECT_EQ(Snapshot(out)[name], bytes) << name;
    cancel.store(false);
    UnpackAnotherArchive(folder);
    EXPECT_EQ(Snapshot(out), placed);
}

// A file that appears where an entry goes while the files are put in place (another name of a
// file the unpack placed, as a short name the system gives a placed file can be, or another
// program's) stops the placing: what was moved is put back, and that file stays with its bytes.
// Once, it was set aside as a file to replace and deleted, and the unpack was reported done.
std::string g_appearingFile;
std::atomic<int> g_appearAtStep{-1};

void WriteAFileAtStep(int step, const std::atomic<bool> *) {
    if (step != g_appearAtStep.load()) return;
    fs::create_directories(fs::u8path(g_appearingFile).parent_path());
    std::ofstream(fs::u8path(g_appearingFile), std::ios::binary) << "another's";
}

TEST(UnzipDownload, AFileThatAppearsWhereAnEntryGoesStopsThePlacingAndStays) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    // Steps 0 to 2 unpack the entries, 3 to 5 put them in place.
    const std::vector<std::string> pieces =
        ZipPieces(folder, {{"a.txt", "new a"}, {"b.txt", "new b"}, {"sub/c.txt", "new c"}});
    const struct {
        int step;
        const char *file;
    } rows[] = {{4, "b.txt"}, {5, "sub/c.txt"}};
    for (const auto &row : rows) {
        fs::remove_all(out);
        folder.Write("out/a.txt", "old a");
        g_appearingFile = folder.Utf8() + "out/" + row.file;
        g_appearAtStep.store(row.step);
        SetUnzipStepHook(WriteAFileAtStep);
        std::string report;
        EXPECT_FALSE(UnzipDownloadBytes(pieces, "s.zip", folder.Utf8() + "out", &report)) << row.file;
        SetUnzipStepHook(nullptr);
        EXPECT_EQ(report, "A file appeared where an entry goes while the files were put in place: " + g_appearingFile);
        std::map<std::string, std::string> expected = {{"a.txt", "old a"}, {row.file, "another's"}};
        if (std::string(row.file).find('/') != std::string::npos) expected["sub/"] = "";
        EXPECT_EQ(Snapshot(out), expected) << row.file;
    }
}

#ifndef _WIN32
// A link in or around an unpack's folder is never followed: an unpack's folder that is a link is
// left as it is, a link inside one goes as a link (what it leads to stays), a file set aside is
// never taken through a link nor put back through one. Once, a "replaced/" folder that led
// outside the target folder had the files there moved into it. Where a link stands along the path
// of a file set aside, or where it goes back, nothing of that unpack's folder is deleted: it stays
// with its record and the old copy, and the next unpack is refused, naming it, until the link is
// gone; then the old copy goes back. Once, the folder was removed with the only old copy in it,
// while the file kept the crashed patch's bytes, written through the link.
TEST(UnzipDownload, TheClearingOfAnEarlierUnpackFollowsNoLink) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out", outside = folder / "outside";
    const std::vector<std::string> pieces = ZipPieces(folder, {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    auto link = [](const fs::path &target, const fs::path &at) {
        std::error_code ec;
        fs::remove_all(at, ec);
        fs::create_symlink(target, at, ec);
        ASSERT_FALSE(ec) << ec.message();
    };
    const std::string kept = "An earlier unpack's files set aside cannot all be put back (a link or another file stands in "
                             "the way: ";
    const struct {
        const char *what;
        std::function<void()> make;  // changes what a crash left in "out"
        const char *stuck;           // the path the report names where the unpack's folder is kept; null: cleared
        std::map<std::string, std::string> old;  // old copies: where they are once the next unpack is done
    } rows[] = {
        {"replaced/ leads outside", [&] { link(outside, out / ".unzip1.tmp/replaced"); }, "a.txt", {}},
        {"new/ leads outside", [&] { link(outside, out / ".unzip1.tmp/new"); }, nullptr,
         {{"a.txt", "old a"}, {"sub/b.txt", "old b"}}},
        {"the unpack's folder leads to a copy of itself",
         [&] {
             fs::copy(out / ".unzip1.tmp", outside / ".unzip1.tmp", fs::copy_options::recursive);
             link(outside / ".unzip1.tmp", out / ".unzip1.tmp");
         },
         nullptr, {{"outside/.unzip1.tmp/replaced/a.txt", "old a"}, {"outside/.unzip1.tmp/replaced/sub/b.txt", "old b"}}},
        {"the target's folder leads outside",
         [&] {
             folder.Write("outside/b.txt", "new b");
             fs::remove_all(out / "sub");
             link(outside, out / "sub");
         },
         "sub/b.txt", {{"a.txt", "old a"}, {".unzip1.tmp/replaced/sub/b.txt", "old b"}}},
        {"a link stands where the file goes back",
         [&] {
             fs::remove(out / "sub/b.txt");
             link(outside / "keep.txt", out / "sub/b.txt");
         },
         "sub/b.txt", {{"a.txt", "old a"}, {".unzip1.tmp/replaced/sub/b.txt", "old b"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(out);
        fs::remove_all(outside);
        folder.Write("out/a.txt", "old a");
        folder.Write("out/sub/b.txt", "old b");
        folder.Write("outside/a.txt", "new a");
        folder.Write("outside/keep.txt", "kept");
        CrashAnUnpack(folder, pieces, 3);  // both set aside, "a.txt" in place
        row.make();
        const std::map<std::string, std::string> beside = Snapshot(outside);
        std::string report;
        const std::vector<std::string> other = ZipPieces(folder, {{"z.txt", "z"}});
        EXPECT_EQ(UnzipDownloadBytes(other, "o.zip", folder.Utf8() + "out", &report), !row.stuck) << report;
        EXPECT_EQ(Snapshot(outside), beside);
        for (const auto &[path, bytes] : row.old)
            EXPECT_EQ(folder.Read(path.rfind("outside/", 0) == 0 ? path : "out/" + path), bytes) << path;
        if (!row.stuck) {
            EXPECT_EQ(folder.Read("out/z.txt"), "z");
            continue;
        }
        EXPECT_EQ(report, kept + row.stuck + "); they are kept, with its record, in " + folder.Utf8() + "out/.unzip1.tmp");
        EXPECT_FALSE(fs::exists(out / "z.txt"));
        EXPECT_TRUE(fs::is_regular_file(out / ".unzip1.tmp/record"));
        // Once the link is gone, the old copy goes back.
        std::error_code ec;
        fs::remove(out / "sub", ec);
        fs::remove(out / ".unzip1.tmp/replaced", ec);
        fs::remove(out / "sub/b.txt", ec);
        UnpackAnotherArchive(folder);
        EXPECT_EQ(UnpackLeftovers(out), std::vector<std::string>());
        if (row.old.count(".unzip1.tmp/replaced/sub/b.txt")) EXPECT_EQ(folder.Read("out/sub/b.txt"), "old b");
    }
}

// A file a patch replaced that was a link is set aside as the link itself (a rename follows
// nothing), and after a crash the next unpack puts it back as a link, leading where it led, with
// what it leads to untouched. Once, such a copy blocked every later unpack, reported as "a link or
// another file stands in the way" though nothing stood there.
TEST(UnzipDownload, ALinkAPatchReplacedGoesBackAsALink) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    const std::vector<std::string> pieces = ZipPieces(folder, {{"a.txt", "new a"}, {"b.txt", "new b"}});
    for (const int crash : {1, 2}) {  // after the link is set aside; after the new file is placed over it
        SCOPED_TRACE("a crash at move " + std::to_string(crash));
        fs::remove_all(out);
        fs::remove_all(folder / "outside");
        folder.Write("outside/target.txt", "the link's");
        fs::create_directories(out);
        fs::create_symlink(folder / "outside/target.txt", out / "a.txt");
        CrashAnUnpack(folder, pieces, crash);
        ASSERT_TRUE(fs::is_symlink(out / ".unzip1.tmp/replaced/a.txt"));
        UnpackAnotherArchive(folder);
        EXPECT_TRUE(fs::is_symlink(out / "a.txt"));
        EXPECT_EQ(fs::read_symlink(out / "a.txt"), folder / "outside/target.txt");
        EXPECT_EQ(folder.Read("outside/target.txt"), "the link's");
        EXPECT_EQ(UnpackLeftovers(out), std::vector<std::string>());
    }
}
#endif

// Two earlier unpacks that a crash each stopped, the second over the file the first had put in
// place: "x.txt" was "old x", the first unpack put "x of A" there (setting aside "old x"), the
// second "x of B" (setting aside "x of A"). Cleared the newest first, each puts back what it set
// aside over what it put there: "old x" is back, and both folders are gone, in whichever number
// each folder has. The order is the records' sequence; a record written without one is older than
// any with one, and among records without one the higher number is the newer (each unpack took
// the lowest free number beside the earlier one's). Once, they were cleared in number order: the
// older one saw "x of B", a newer file, and deleted "old x", and the newer one then put back "x
// of A". An unpack writes a sequence after every record it found.
TEST(UnzipDownload, EarlierUnpacksAreClearedTheNewestFirst) {
    TempFolder folder;
    const fs::path out = folder / "out";
    // Leaves the folder of an unpack that put `bytes` in "x.txt" over `aside`.
    auto leave = [&](int number, uint64_t sequence, const std::string &bytes, const std::string &aside) {
        UnpackRecord record;
        record.sequence = sequence;
        record.files.push_back({"x.txt", bytes.size(), UnpackHash(kUnpackHashStart, bytes.data(), bytes.size())});
        const std::string unpack = "out/.unzip" + std::to_string(number) + ".tmp/";
        folder.Write(unpack + "record", FormatUnpackRecord(record));
        folder.Write(unpack + "replaced/x.txt", aside);
    };
    const struct {
        int firstNumber;
        uint64_t firstSequence;
        int secondNumber;
        uint64_t secondSequence;
    } rows[] = {{1, 1, 2, 2}, {2, 1, 1, 2}, {1, 0, 2, 0}, {2, 0, 1, 1}, {3, 0, 1, 5}};
    for (const auto &row : rows) {
        SCOPED_TRACE("the first in " + std::to_string(row.firstNumber) + " of sequence " + std::to_string(row.firstSequence) +
                     ", the second in " + std::to_string(row.secondNumber) + " of sequence " +
                     std::to_string(row.secondSequence));
        fs::remove_all(out);
        leave(row.firstNumber, row.firstSequence, "x of A", "old x");
        leave(row.secondNumber, row.secondSequence, "x of B", "x of A");
        folder.Write("out/x.txt", "x of B");
        UnpackAnotherArchive(folder);
        EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"x.txt", "old x"}, {"z.txt", "z"}}));
    }

    // A crashed unpack's record: of sequence 1 in a folder of none, after that of an earlier one.
    for (const uint64_t earlier : {0, 5}) {
        fs::remove_all(out);
        if (earlier) {
            UnpackRecord placed;
            placed.placed = true;
            placed.sequence = earlier;
            folder.Write("out/.unzip1.tmp/record", FormatUnpackRecord(placed));
        }
        CrashAnUnpack(folder, ZipPieces(folder, {{"y.txt", "new y"}}), 0);
        UnpackRecord record;
        ASSERT_TRUE(ParseUnpackRecord(folder.Read("out/.unzip1.tmp/record"), record));
        EXPECT_EQ(record.sequence, earlier + 1);
    }
}

// An unpack that still runs (its mark held) is no leftover: another unpack into the same folder,
// started here while the first waits between two moves into place, leaves its folder alone and is
// refused, naming it; the first then ends as if alone. Once, the second took the first for a
// crashed one, put back the file it had replaced and removed its folder, and the first one's undo
// then deleted the file put back.
struct SecondUnpack {
    std::string folder;
    std::vector<std::string> pieces;
    std::atomic<bool> started{false};
    bool unpacked = true;
    std::string report;
    std::map<std::string, std::string> before, after;
} g_second;

void UnpackASecondTime(int step, const std::atomic<bool> *) {
    // Steps 0 and 1 unpack the entries, 2 and 3 put them in place: "a.txt" is set aside and placed.
    if (step != 3 || g_second.started.exchange(true)) return;
    g_second.before = zvtools::SnapshotFolder(g_second.folder);
    g_second.unpacked = UnzipDownloadBytes(g_second.pieces, "o.zip", g_second.folder, &g_second.report);
    g_second.after = zvtools::SnapshotFolder(g_second.folder);
}

TEST(UnzipDownload, AnUnpackThatStillRunsIsLeftAlone) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    folder.Write("out/a.txt", "old a");
    folder.Write("out/sub/b.txt", "old b");
    g_second.folder = folder.Utf8() + "out";
    g_second.pieces = ZipPieces(folder, {{"a.txt", "other a"}});
    g_second.started.store(false);
    SetUnzipStepHook(UnpackASecondTime);
    std::string report;
    EXPECT_TRUE(UnzipDownloadBytes(ZipPieces(folder, {{"a.txt", "new a"}, {"sub/b.txt", "new b"}}), "s.zip",
                                   folder.Utf8() + "out", &report))
        << report;
    SetUnzipStepHook(nullptr);
    ASSERT_TRUE(g_second.started.load());
    EXPECT_FALSE(g_second.unpacked);
    EXPECT_EQ(g_second.report, "Another unpack into the same folder is still running: " + folder.Utf8() + "out/.unzip1.tmp");
    EXPECT_EQ(g_second.after, g_second.before);
    EXPECT_EQ(Snapshot(folder / "out"),
              (std::map<std::string, std::string>{{"a.txt", "new a"}, {"sub/", ""}, {"sub/b.txt", "new b"}}));
}

#ifndef _WIN32
// The mark of an unpack that runs in another process: that process (this test program again, told
// so by its environment) holds the mark of a folder a crash left, as a running unpack holds its
// own. An unpack here leaves the folder alone and is refused, naming it, as long as that process
// lives; once it is killed, as by a crash, the system has let the mark go, and the next unpack
// clears the folder.
TEST(UnzipDownload, TheMarkOfAnUnpackInAnotherProcessHoldsUntilItEnds) {
    static const char kHolder[] = "ZEVUD_UNPACK_MARK_HOLDER";
    if (const char *lock = std::getenv(kHolder)) {
        PlatFileMark *mark = PlatTakeFileMark(fs::u8path(lock).u16string().c_str(), false);
        std::ofstream(std::string(lock) + ".ready") << (mark ? "held" : "refused");
        // Until killed; the cap only ends a process that was forgotten.
        zvwait::AwaitOutcome([] { return false; }, zvwait::kOutcomeCapMs, 1000);
        return;
    }
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    folder.Write("out/a.txt", "old a");
    CrashAnUnpack(folder, ZipPieces(folder, {{"a.txt", "new a"}}), 1);  // set aside, then the crash
    const std::string lock = (out / ".unzip1.tmp/lock").u8string();
    const std::string variable = std::string(kHolder) + "=" + lock, filter =
                                 "--gtest_filter=UnzipDownload.TheMarkOfAnUnpackInAnotherProcessHoldsUntilItEnds";
    std::vector<char *> environment;
    for (char **e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back(const_cast<char *>(variable.c_str()));
    environment.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char *arguments[] = {self, const_cast<char *>(filter.c_str()), nullptr};
    // The holder ends with the test however the test ends: an assertion that stops it midway does
    // not leave the holder waiting out its cap.
    struct Holder {
        pid_t pid = 0;
        ~Holder() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } holder;
    ASSERT_EQ(posix_spawn(&holder.pid, self, nullptr, nullptr, arguments, environment.data()), 0);
    ASSERT_TRUE(zvwait::AwaitOutcome([&] { return fs::exists(fs::u8path(lock + ".ready")); }));
    zvwait::AwaitOutcome([&] { return !folder.Read("out/.unzip1.tmp/lock.ready").empty(); });
    EXPECT_EQ(folder.Read("out/.unzip1.tmp/lock.ready"), "held");
    fs::remove(fs::u8path(lock + ".ready"));
    const std::map<std::string, std::string> crashed = Snapshot(out);
    EXPECT_EQ(PlatFileMarkStateOf(fs::u8path(lock).u16string().c_str()), PlatMarkState::kHeld);
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes(ZipPieces(folder, {{"z.txt", "z"}}), "o.zip", folder.Utf8() + "out", &report));
    EXPECT_EQ(report, "Another unpack into the same folder is still running: " + folder.Utf8() + "out/.unzip1.tmp");
    EXPECT_EQ(Snapshot(out), crashed);
    kill(holder.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder.pid, &status, 0), holder.pid);
    holder.pid = 0;
    EXPECT_EQ(PlatFileMarkStateOf(fs::u8path(lock).u16string().c_str()), PlatMarkState::kFree);
    UnpackAnotherArchive(folder);
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"z.txt", "z"}}));
}
#endif

// An abort stops the clearing of an earlier unpack's folder between two of its deletions, up to
// the whole of a stopped unpack's files: the rest stays with its record, and the next unpack
// finishes the work. Once, the clearing looked at the cancel only before each folder.
std::atomic<int> g_clearDeletions{0};

void CancelAtTheFirstDeletion(int deleted, const std::atomic<bool> *cancel) {
    g_clearDeletions.fetch_add(1);
    if (deleted == 0) const_cast<std::atomic<bool> *>(cancel)->store(true);
}

TEST(UnzipDownload, AnAbortStopsTheClearingBetweenTwoDeletions) {
    TempFolder folder;
    ScopedLanguage english(kLanguageEnglish);
    const fs::path out = folder / "out";
    folder.Write("out/a.txt", "old a");
    std::vector<zvtools::ZipEntry> entries = {{"a.txt", "new a"}};
    for (int i = 0; i < 20; ++i) entries.push_back({"many/" + std::to_string(i) + ".txt", "new"});
    CrashAnUnpack(folder, ZipPieces(folder, entries), 1);  // "a.txt" set aside: the 21 files unpacked not placed
    g_clearDeletions.store(0);
    SetUnzipClearHook(CancelAtTheFirstDeletion);
    std::atomic<bool> cancel{false};
    std::string report;
    EXPECT_FALSE(UnzipDownloadBytes(ZipPieces(folder, {{"z.txt", "z"}}), "o.zip", folder.Utf8() + "out", &report,
                                    UnzipLimits(), &cancel));
    SetUnzipClearHook(nullptr);
    EXPECT_EQ(report, "The unpack was cancelled");
    EXPECT_EQ(g_clearDeletions.load(), 1);
    EXPECT_EQ(folder.Read("out/a.txt"), "old a");
    EXPECT_TRUE(fs::is_regular_file(out / ".unzip1.tmp/record"));
    EXPECT_GE(UnpackLeftovers(out).size(), 20u);
    UnpackAnotherArchive(folder);
    EXPECT_EQ(Snapshot(out), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"z.txt", "z"}}));
}

// A folder of an unpack's name whose record does not read is left as it is, and named (old copies
// of files may lie in it), in the unpack's note and, through the download, in the error log; one
// without a record is named nowhere. Once all 100 names are taken, an unpack into the folder is
// refused, saying why. An unpack into no folder at all is refused: "/" would be the root's.
TEST_F(Download, FoldersOfEarlierUnpacksLeftAsTheyAreAreNamed) {
    ScopedLanguage english(kLanguageEnglish);
    const std::string unz = folder.Utf8() + "unz/";
    folder.Write("unz/.unzip1.tmp/record", "ZEVUD UNPACK RECORD 1\nplacing\nfile 1");
    folder.Write("unz/.unzip1.tmp/replaced/a.txt", "old a");
    folder.Write("unz/.unzip2.tmp/mine.txt", "a user's");
    fs::create_directories(folder / "unz/.unzip3.tmp/record");
    InstallFakeHttp fake(Body(Zip(folder, {{"z.txt", "z"}}), 4096));
    ASSERT_TRUE(Get("http://h/z.zip", "unz/", -5));
    Finish();
    EXPECT_EQ(Status(), 1);
    const std::string note = "The record of an earlier unpack's folder does not read: it is left as it is (old copies of "
                             "files may lie in it): " + unz + ".unzip1.tmp, " + unz + ".unzip3.tmp";
    EXPECT_EQ(services.reports, std::vector<std::string>{"[Download] A folder of an earlier unpack was left as it is.|" + note + "|"});
    EXPECT_EQ(folder.Read("unz/z.txt"), "z");
    EXPECT_EQ(folder.Read("unz/.unzip1.tmp/replaced/a.txt"), "old a");
    EXPECT_EQ(folder.Read("unz/.unzip2.tmp/mine.txt"), "a user's");

    std::string allNames;
    for (int n = 4; n <= 100; ++n) {
        folder.Write("unz/.unzip" + std::to_string(n) + ".tmp/record", "damaged");
    }
    for (int n = 1; n <= 100; ++n)
        if (n != 2) allNames += (allNames.empty() ? "" : ", ") + unz + ".unzip" + std::to_string(n) + ".tmp";
    const std::map<std::string, std::string> full = Snapshot(folder / "unz");
    std::string report, unpackNote;
    EXPECT_FALSE(UnzipDownloadBytes(ZipPieces(folder, {{"y.txt", "y"}}), "o.zip", folder.Utf8() + "unz", &report,
                                    UnzipLimits(), nullptr, &unpackNote));
    EXPECT_EQ(report, "No folder of the unpack's own can be made: the names .unzip1.tmp to .unzip100.tmp are all taken (by "
                      "folders of earlier unpacks whose record does not read, or other folders of such names; remove "
                      "those no longer needed) in " + unz);
    EXPECT_EQ(unpackNote, note.substr(0, note.find(unz)) + allNames);
    EXPECT_EQ(Snapshot(folder / "unz"), full);

    EXPECT_FALSE(UnzipDownloadBytes(ZipPieces(folder, {{"y.txt", "y"}}), "o.zip", "", &report));
    EXPECT_EQ(report, "The folder cannot be created: ");
}

// An abort (closing the window, the game's end) during an unpack's local work stops it before its
// next step: the next entry unpacked, or the next one put in place, in which case every file it
// moved is put back. The abort returns with the target folder as it was, and nothing reported.
std::atomic<int> g_stopAtStep{-1}, g_lastStep{-1};
std::atomic<bool> g_stepReached{false};

void HoldStepUntilCancelled(int step, const std::atomic<bool> *cancel) {
    g_lastStep.store(step);
    if (step != g_stopAtStep.load()) return;
    g_stepReached.store(true);
    // Bounded only so that a hang fails.
    for (int i = 0; i < 600000 && !(cancel && cancel->load()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(Download, AnAbortStopsAnUnpackBeforeItsNextStepAndPutsBackWhatItMoved) {
    const std::string zip = Zip(folder, {{"a.txt", "new a"}, {"e/", ""}, {"sub/b.txt", "new b"}, {"c.txt", "new c"}});
    fs::remove(folder / "scratch.zip");
    folder.Write("unz/a.txt", "old a");
    folder.Write("unz/sub/b.txt", "old b");
    const std::map<std::string, std::string> before = Snapshot(folder.Path());
    struct Unhook {
        ~Unhook() { SetUnzipStepHook(nullptr); }
    } unhook;
    SetUnzipStepHook(HoldStepUntilCancelled);
    // Steps 0 to 3 unpack the four entries, 4 to 7 put them in place.
    for (const int step : {0, 1, 3, 4, 5, 6, 7}) {
        g_stopAtStep.store(step);
        g_lastStep.store(-1);
        g_stepReached.store(false);
        InstallFakeHttp fake(Body(zip, 4096));
        ASSERT_TRUE(Get("http://h/p.zip", "unz/", -5)) << step;
        for (int i = 0; i < 600000 && !g_stepReached.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(g_stepReached.load()) << "the unpack never reached step " << step;
        AbortDownload();
        EXPECT_FALSE(GetDownloadState().busy);
        EXPECT_EQ(g_lastStep.load(), step) << "the unpack went on after the abort";
        EXPECT_EQ(Snapshot(folder.Path()), before) << "an abort at step " << step;
        EXPECT_EQ(Status(), -1);
        EXPECT_EQ(done, 0);
    }
    EXPECT_EQ(services.reports, std::vector<std::string>());
}

// The game folder is the program's folder followed by the data folder text; a packed game has
// none until something is written. File, zip and pending targets are made in it, never beside the
// program, and what was left pending moves into it at the next start.
TEST_F(Download, TargetsLandInTheGameFolderMadeOnDemand) {
    SetGameFolderText(folder.Utf8() + "Data/");
    const struct {
        const char *url, *target;
        int mode;
        std::string body;
    } rows[] = {
        {"http://h/a.txt", "got/", 0, "file"},
        {"http://h/p.txt", "_NetDownloadData/", 0, "pending"},
        {"http://h/z.zip", "unzipped/", -5, Zip(folder, {{"inner.txt", "zipped"}})},
    };
    for (const auto &row : rows) {
        InstallFakeHttp fake(Body(row.body, 4096));
        ASSERT_TRUE(Get(row.url, row.target, row.mode)) << row.url;
        Finish();
        EXPECT_EQ(Status(), 1) << row.url;
    }
    RemoveDownloadFolder(PathInGameFolder(std::string()));
    EXPECT_EQ(Files(), (std::vector<std::string>{"Data/got/a.txt", "Data/p.txt", "Data/unzipped/inner.txt"}));
    EXPECT_EQ(folder.Read("Data/p.txt"), "pending");
    EXPECT_TRUE(services.reports.empty());
}

// ---- The pending-download folder --------------------------------------------------------------

TEST(DownloadFolder, PendingDownloadsMoveIntoTheDataFolderAtStart) {
    TempFolder folder;
    folder.Write("Data/_NetDownloadData/new.txt", "new");
    folder.Write("Data/_NetDownloadData/Map/m.mps", "map");
    folder.Write("Data/_NetDownloadData/.hidden", "stays");
    folder.Write("Data/Map/m.mps", "old map");
    folder.Write("Data/Map/other.mps", "other");
    RemoveDownloadFolder(folder.Utf8() + "Data/");
    EXPECT_EQ(folder.Read("Data/new.txt"), "new");
    EXPECT_EQ(folder.Read("Data/Map/m.mps"), "map");
    EXPECT_EQ(folder.Read("Data/Map/other.mps"), "other");
    EXPECT_FALSE(fs::exists(folder / "Data/_NetDownloadData/Map"));
    // What was left keeps the folder.
    EXPECT_EQ(folder.Read("Data/_NetDownloadData/.hidden"), "stays");
    fs::remove(folder / "Data/_NetDownloadData/.hidden");
    RemoveDownloadFolder(folder.Utf8() + "Data/");
    EXPECT_FALSE(fs::exists(folder / "Data/_NetDownloadData"));
    RemoveDownloadFolder(folder.Utf8() + "Data/");  // none: nothing happens

    EXPECT_FALSE(MoveFolderTree("", folder.Utf8()));
    EXPECT_FALSE(MoveFolderTree(folder.Utf8() + "absent", folder.Utf8() + "Data"));
    EXPECT_FALSE(MoveFolderTree(folder.Utf8() + "Data", folder.Utf8() + "DATA/"));
}

// The pending downloads' move with each of its file calls failing in turn: no file is lost, success
// means every file moved, and the next start moves what is left.
TEST(DownloadFolder, PendingDownloadsLoseNothingWhicheverCallFails) {
    const std::map<std::string, std::string> pending = {
        {"new.txt", "new"}, {"Map/m.mps", "map"}, {"Map/deep/d.mps", "deep"}};
    uint64_t failAt = 1;
    for (bool faultMet = true; faultMet; ++failAt) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " failing");
        TempFolder folder;
        for (const auto &[path, bytes] : pending) folder.Write("Data/_NetDownloadData/" + path, bytes);
        folder.Write("Data/Map/m.mps", "old map");
        PlatArmFileFault(failAt);
        const bool moved = MoveFolderTree(folder.Utf8() + "Data/_NetDownloadData", folder.Utf8() + "Data");
        faultMet = PlatDisarmFileFault().failed;
        for (const auto &[path, bytes] : pending) {
            const bool placed = fs::exists(folder / ("Data/" + path)) && folder.Read("Data/" + path) == bytes;
            const bool waiting = fs::exists(folder / ("Data/_NetDownloadData/" + path));
            EXPECT_TRUE(placed || (waiting && folder.Read("Data/_NetDownloadData/" + path) == bytes)) << path;
            if (moved) EXPECT_TRUE(placed && !waiting) << path << ": success reported, the file not moved";
        }
        if (!fs::exists(folder / "Data/Map/m.mps") || folder.Read("Data/Map/m.mps") != "map")
            EXPECT_EQ(folder.Read("Data/Map/m.mps"), "old map");
        RemoveDownloadFolder(folder.Utf8() + "Data/");
        for (const auto &[path, bytes] : pending) EXPECT_EQ(folder.Read("Data/" + path), bytes) << path;
        EXPECT_FALSE(fs::exists(folder / "Data/_NetDownloadData"));
    }
    EXPECT_GT(failAt, 4u);
}

}  // namespace

} // namespace file_DownloadTest
