// HTTP download: an event command fetches one URL over HTTP or HTTPS into a file of the game
// folder, into a string variable, or as a zip archive unpacked into a folder (DownloadFiles.h).
// One download runs at a time, on a worker thread; the main thread starts it, polls it once a
// frame and can abort it.
//
// The worker's exchange is portable code over an HttpTransport: WinINet in the program
// (Windows/WinInetTransportWin.cpp), a fake in the tests. The worker and the main thread share its
// record; the main thread reads only the published progress (single atomic ints) while it runs
// and takes the results after joining it.
//
// A download has two timeouts (DownloadTimeouts): one for the connection to the server, and one
// for every later wait for bytes (the response's headers, each piece of the body). The main
// thread keeps them itself, whatever the transport honours: a download that overruns one ends
// as failed, like any other network failure. While the worker waits on the network it holds no
// file (the body is kept in memory), so an abort, a timeout or the program's end cancels the
// transport and lets the worker go at once: a worker held by a call that the cancel cannot end
// finishes on its own later, writing nothing. The worker follows redirects itself, at most
// kDownloadRedirectLimit, and looks at the cancel before each. Once the body is whole, the files
// are written and archives unpacked from memory; an abort then stops that work and waits for it.
//
// Files are written through the whole-file writer (MdAtomicWrite.h), their folders made only then:
// a download that fails or is aborted leaves the old file (or its absence) and the folders as they
// were. No file is ever named from the URL but the one a folder target names inside the game
// folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- The transport ------------------------------------------------------------------------------

// Request flags, with the values of WinINet's, which the Windows transport passes on as they are.
// HTTPS sets kHttpFlagSecure and never the flags that would ignore a certificate's name or dates.
// Every request sets kHttpFlagNoAutoRedirect: the worker follows redirects itself, a bounded number
// of times, and stops between them when the download is cancelled.
enum : uint32_t {
    kHttpFlagReload = 0x80000000u,
    kHttpFlagNoCacheWrite = 0x04000000u,
    kHttpFlagNoAutoRedirect = 0x00200000u,
    kHttpFlagSecure = 0x00800000u,
    kHttpFlagIgnoreCertNameInvalid = 0x00001000u,  // never set
    kHttpFlagIgnoreCertDateInvalid = 0x00002000u,  // never set
};

enum class ProxyAccess {
    kDirect,         // "Proxy=NO"
    kPreconfigured,  // "Proxy=" empty: the system's settings
    kNamed,          // Proxy + ":" + ProxyPort
};

struct HttpRequest {
    // The download's timeouts, for a transport whose system takes them; the worker's owner keeps
    // them either way.
    uint32_t connectTimeoutMs = 0;
    uint32_t idleTimeoutMs = 0;
    bool https = false;
    std::string host;
    uint16_t port = 0;
    std::string path;  // the URL's path and query, beginning with "/"
    std::string verb;  // "GET" or "POST"
    std::string headers;
    std::string body;  // POST only
    uint32_t flags = 0;
    ProxyAccess proxyAccess = ProxyAccess::kPreconfigured;
    std::string proxy;  // kNamed: "host:port"
    std::string userAgent;
};

// Told by a transport, from the worker's thread while Send runs, that the connection to the
// server (or the proxy) stands: the connect timeout ends there and the idle timeout begins. A
// transport that cannot tell leaves it to the end of Send.
class HttpConnectionWatch {
public:
    virtual void Connected() = 0;

protected:
    ~HttpConnectionWatch() = default;
};

// One exchange, or a few when the server redirects. All calls but Cancel come from the worker
// thread, in the order Send, StatusCode, ContentLengthText, Read..., or Send, StatusCode,
// LocationText and Send again for the request a redirect leads to; Cancel may come from the main
// thread at any time and makes a later call fail, and a blocked one too where the system allows it.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Connects, sends the request and receives the response's headers, never following a
    // redirect. False on any failure (a certificate refused included). A later Send ends the
    // exchange before it.
    virtual bool Send(const HttpRequest &request, HttpConnectionWatch &watch) = 0;
    // The response's status code, or -1 when it cannot be read (no status line, as in an
    // HTTP/0.9 reply or a garbled one).
    virtual int StatusCode() = 0;
    // The Location header's text; false when the response has none.
    virtual bool LocationText(std::string &text) = 0;
    // The Content-Length header's text; false when the response has none.
    virtual bool ContentLengthText(std::string &text) = 0;
    // Reads body bytes as soon as any have arrived: the count (> 0), 0 at the end of the body, -1
    // on a failure.
    virtual int64_t Read(void *buffer, size_t size) = 0;
    virtual void Cancel() = 0;
};

using HttpTransportFactory = std::unique_ptr<HttpTransport> (*)();
// The program's transport (null: every download fails at its connection, as without a network).
// Returns the previous factory.
HttpTransportFactory SetHttpTransportFactory(HttpTransportFactory factory);

// ---- Texts of a request ---------------------------------------------------------------------------

// The total published while the server sent no length, and the most a body may hold: a length
// text beyond it, or a body that grows beyond it, fails the download.
constexpr int32_t kDownloadBodyLimit = 100000000;
constexpr char kDownloadUserAgent[] = "KIRO RPG EDITOR";
// The redirects a download follows at most, as browsers do; the next one fails it.
constexpr int kDownloadRedirectLimit = 20;
constexpr char kDownloadFolderName[] = "_NetDownloadData";

// The timeouts of a download, in milliseconds.
struct DownloadTimeouts {
    uint32_t connectMs = 15000;  // from the start until the connection to the server stands
    uint32_t idleMs = 20000;     // then, each wait for bytes: the headers, every piece of the body
};
// The timeouts of the downloads started from now on (the defaults above unless a test changed
// them); returns the previous ones.
DownloadTimeouts SetDownloadTimeouts(DownloadTimeouts timeouts);
// The clock, in milliseconds, that the timeouts and the progress's times are counted by: the
// system's tick count (null), or a test's, under which time passes only as the test says. Install
// it while no download runs. Returns the previous one.
using DownloadClock = uint32_t (*)();
DownloadClock SetDownloadClock(DownloadClock clock);

struct DownloadUrlParts {
    bool https = false;
    std::string host;
    uint16_t port = 0;
    std::string path;  // with the query, "/" at least; no fragment
};
// Splits an "http://" or "https://" URL (scheme in any letter case). False for another scheme, an
// empty or malformed host, or a port outside 1..65535. A user name before "@" is dropped.
bool SplitDownloadUrl(std::string_view url, DownloadUrlParts &parts);

// The URL that a redirect's Location text leads to from `from` (a URL SplitDownloadUrl accepts):
// a full "http://" or "https://" URL as it stands, "//host/path" on the scheme of `from`, "/path"
// on its server, "?query" on its path, or a path relative to the folder of its path. Empty for an
// empty text, another scheme, or a `from` that does not split.
std::string ResolveRedirectUrl(std::string_view from, std::string_view location);

// The file name of a URL: its last path segment with the query removed, "index.htm" when the path
// ends in "/", or "" when the URL holds no "/" at all. "http://host" gives "host".
std::string DownloadFileNameFromUrl(std::string_view url);

// The POST body and its content type: the form type, unless the data holds "<<CONTENT>>" and,
// after it, "<<CONTENT_END>>": then the text between them is the type and only the text after the
// end tag is sent. The body ends at its first NUL.
void SplitPostContent(std::string_view postData, std::string &contentType, std::string &body);

// Reads a Content-Length text: decimal digits with blanks around them, within 0..kDownloadBodyLimit.
// -1 for anything else.
int64_t ParseContentLength(std::string_view text);

// ---- The service --------------------------------------------------------------------------------

// What the poll publishes each frame (system values 43..48).
struct DownloadProgress {
    int32_t received = 0;
    int32_t total = 0;  // -1 when the server sent no length
    int32_t speed = 0;
    int32_t elapsed = 0;
    int32_t remaining = 0;
    int32_t status = -1;  // -1 idle or failed, 0 running, 1 finished
};

struct DownloadJob;

struct DownloadState {
    bool busy = false;
    bool memoryOnly = false;
    int32_t mode = 0;
    std::string fileName;    // of the URL
    std::string targetPath;  // game folder + target, UTF-8
    std::string url;
    std::string baseFolder;  // the game folder, ending in "/"
    int32_t *doneFlag = nullptr;
    DownloadProgress published;
    std::string stateText;   // system string 51, stored by the game
    // The proxy the game stored (system strings 20 and 21); until then "Game.ini"'s.
    bool proxyStored = false;
    std::string proxy, proxyPort;
    std::shared_ptr<DownloadJob> job;  // the running or finished worker, shared with it

    DownloadState();
    ~DownloadState();
    DownloadState(const DownloadState &) = delete;
    DownloadState &operator=(const DownloadState &) = delete;
};

DownloadState &GetDownloadState();

// The host names whose URLs are refused (the makers' own sites); empty unless the program or a test
// fills it.
std::vector<std::string> &DownloadRefusedHosts();

// Starts a download (main thread). `target` is relative to the game folder; when the joined path
// ends in "/" or "\" the URL's file name is appended. Mode: a positive value is the string
// variable that receives the body as text; -5 and -2 unpack the body as a zip archive into the
// target folder; any other value writes the file. `doneFlag` (may be null) is set to 1 now and
// to 0 when the download has ended. False when a download is already running or the URL names no
// file; true when it was started or refused with its own report.
bool StartDownload(const std::string &url, const std::string &target, bool memoryOnly, int mode, int32_t *doneFlag,
                   bool post, const std::string &postData, bool convertText);
// Once a frame: publishes the progress and takes over the result of a worker that has ended; a
// download that overran a timeout ends as failed.
void PollDownload();
// Cancels a running download and lets its worker go (joined when it was past the network); nothing
// is written. Returns at once, whatever the transfer is doing. The result of a worker that had
// already ended is left for the next poll.
void AbortDownload();
// The common end: reports the lines (when any is not empty), releases the worker's record and
// resets the state; the done flag becomes 0 and is forgotten.
void EndDownload(const std::string &line1 = std::string(), const std::string &line2 = std::string(),
                 const std::string &line3 = std::string());
// Forgets the done flag when it is `flag` (its interpreter is going away).
void ForgetDownloadDoneFlag(const int32_t *flag);
// The system values of the download: 43..48 the published progress (received, total, speed,
// elapsed, remaining, status); a write of -1 to 48 aborts the download, other writes are ignored.
// False for an index that is not the download's.
bool ReadDownloadSystemValue(int index, int32_t &value);
bool WriteDownloadSystemValue(int index, int32_t value);
// Strings 20 and 21 the proxy's host and port, 51 the state text the game stores.
bool ReadDownloadSystemString(int index, std::string &value);
bool WriteDownloadSystemString(int index, const std::string &value);
