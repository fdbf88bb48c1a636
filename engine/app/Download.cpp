// The download service (see Download.h).
#include "app/Download.h"

#include "app/DownloadFiles.h"
#include "app/GameIni.h"
#include "app/StartupState.h"
#include "data/DataServices.h"
#include "data/GamePaths.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "text/EngineText.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdAtomicWrite.h"
#include "MdPlatform.h"
#include "MdPlatformFs.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

HttpTransportFactory g_transportFactory = nullptr;
// A worker let go of may still read it while a test installs another.
std::atomic<DownloadClock> g_clock{nullptr};

// The downloads' clock: the system's, or a test's.
uint32_t DownloadNow() {
    const DownloadClock clock = g_clock.load();
    return clock ? clock() : PlatTickCount();
}

// Read in pieces of this size; the progress moves on after each.
constexpr size_t kChunkBytes = 64 * 1024;
constexpr char kFormContentType[] = "application/x-www-form-urlencoded";
constexpr char kContentTag[] = "<<CONTENT>>";
constexpr char kContentEndTag[] = "<<CONTENT_END>>";
// Through the message catalogue.
constexpr char kTempFileFailedText[] = "ネット接続エラー：一時ファイルが作成できませんでした";
// Used as it stands (not translated).
constexpr char kCopyFailedText[] =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";

bool IsZipMode(int mode) { return mode == -5 || mode == -2; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(head[i])) return false;
    return true;
}

std::string Collapse(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return ReplaceAllText(std::move(path), "//", "/");
}

std::u16string Wide(const std::string &utf8) { return Utf8ToWideString(utf8); }

std::string OwnText(const char *japanese, const char *english) {
    return LanguageId == kLanguageJapanese ? japanese : english;
}

void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

}  // namespace

// ---- The worker's record ----------------------------------------------------------------------

// Where the worker is. The main thread moves a worker that still waits on the network to kLeft
// when it stops waiting for it; the worker moves itself to kLocal once the body is whole. Only
// one of the two moves succeeds.
enum : int { kStageNetwork = 0, kStageLocal = 1, kStageLeft = 2 };

struct DownloadJob final : HttpConnectionWatch {
    // Fixed before the worker starts.
    std::string url;
    bool post = false;
    std::string postData;
    bool memoryOnly = false;
    bool keepText = false;     // mode > 0: the body becomes the text of a string variable
    bool convertText = false;  // from the locale's code page to UTF-8
    bool unzip = false;
    std::string destination;   // the file written (not for zip targets)
    std::string unzipFolder;   // zip targets: the folder the archive is unpacked into
    std::string archiveName;   // zip targets: the URL's file name, for the reports
    std::string localeName;
    std::string proxy, proxyPort;
    DownloadTimeouts timeouts;
    uint32_t startMs = 0;
    std::unique_ptr<HttpTransport> transport;
    PlatThread *thread = nullptr;  // the main thread's

    // Progress, written by the worker and read by the main thread at any time.
    std::atomic<int32_t> received{0}, total{0}, speed{0}, elapsed{0}, remaining{0};
    std::atomic<int32_t> status{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::atomic<int> stage{kStageNetwork};
    // The connection stands; the clock of the last sign of the server (start, connection, bytes).
    std::atomic<bool> connected{false};
    std::atomic<uint32_t> activityMs{0};

    // Results, read by the main thread only after the join.
    std::string text;
    std::string error[3];
    std::string unzipNote;  // what the unpack left as it stands and names (UnzipDownloadBytes)

    void Connected() override {
        activityMs.store(DownloadNow());
        connected.store(true);
    }

    void Cancel() {
        {
            PlatMutexGuard hold(publishing);
            cancelled.store(true);
        }
        if (transport) transport->Cancel();
    }

    // Sets the HTTP status the game reads, unless the download was cancelled: a worker that the
    // main thread has let go writes nothing over the next download's. False when cancelled.
    bool PublishStatus(int32_t code) {
        PlatMutexGuard hold(publishing);
        if (cancelled.load()) return false;
        GetSceneControl().httpStatus.Store(code);
        return true;
    }
    PlatMutex publishing;  // orders a cancel and a status the worker publishes

    // True once the server has been quiet for longer than the timeout of the wait under way.
    bool Overdue(uint32_t now) const {
        if (stage.load() != kStageNetwork) return false;
        const bool standing = connected.load();
        return now - activityMs.load() > (standing ? timeouts.idleMs : timeouts.connectMs);
    }
};

namespace {

DownloadTimeouts g_timeouts;

void UpdateProgress(DownloadJob &job, int64_t received, int64_t total, bool known) {
    const uint32_t ms = DownloadNow() - job.startMs;
    const int32_t elapsed = static_cast<int32_t>(ms / 1000);
    const int64_t speed = received / (elapsed >= 1 ? elapsed : 1);
    job.received.store(static_cast<int32_t>(received));
    job.elapsed.store(elapsed);
    job.speed.store(static_cast<int32_t>(speed));
    if (known) job.remaining.store(static_cast<int32_t>((total - received) / (speed >= 1 ? speed : 1)));
}

// Points the request at `url`. False when it does not split.
bool AimRequest(const std::string &url, HttpRequest &request) {
    DownloadUrlParts parts;
    if (!SplitDownloadUrl(url, parts)) return false;
    request.https = parts.https;
    request.host = parts.host;
    request.port = parts.port;
    request.path = parts.path;
    request.flags = kHttpFlagReload | kHttpFlagNoCacheWrite | kHttpFlagNoAutoRedirect | (parts.https ? kHttpFlagSecure : 0u);
    return true;
}

void MakeGetRequest(HttpRequest &request) {
    request.verb = "GET";
    request.headers = "Accept: */*\r\n\r\n";
    request.body.clear();
}

bool BuildRequest(const DownloadJob &job, HttpRequest &request) {
    if (!AimRequest(job.url, request)) return false;
    request.connectTimeoutMs = job.timeouts.connectMs;
    request.idleTimeoutMs = job.timeouts.idleMs;
    if (job.post) {
        std::string type;
        SplitPostContent(job.postData, type, request.body);
        request.verb = "POST";
        request.headers = "Content-Type: " + type;
    } else {
        MakeGetRequest(request);
    }
    if (job.proxy == "NO") {
        request.proxyAccess = ProxyAccess::kDirect;
    } else if (job.proxy.empty()) {
        request.proxyAccess = ProxyAccess::kPreconfigured;
    } else {
        request.proxyAccess = ProxyAccess::kNamed;
        request.proxy = job.proxy + ":" + job.proxyPort;
    }
    request.userAgent = kDownloadUserAgent;
    return true;
}

bool IsRedirectStatus(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Turns the request into the one a redirect with `code` and `location` leads to from `url`
// (which becomes the new URL). A POST becomes a GET without its body after 303, and after 301 and
// 302 as browsers do; 307 and 308 keep it. False for a Location that leads nowhere or from HTTPS
// to plain HTTP.
bool FollowRedirect(HttpRequest &request, std::string &url, int code, const std::string &location) {
    const std::string next = ResolveRedirectUrl(url, location);
    const bool https = request.https;
    if (next.empty() || !AimRequest(next, request) || (https && !request.https)) return false;
    url = next;
    if (code != 307 && code != 308 && (code == 303 || request.verb == "POST")) MakeGetRequest(request);
    return true;
}

// The body as it arrives, in pieces of at most this size (no copy of the whole as it grows).
constexpr size_t kBodyPieceBytes = 1 << 20;

void AppendBody(std::vector<std::string> &pieces, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        if (pieces.empty() || pieces.back().size() == kBodyPieceBytes) {
            pieces.emplace_back();
            pieces.back().reserve(kBodyPieceBytes);
        }
        std::string &piece = pieces.back();
        const size_t n = std::min(size, kBodyPieceBytes - piece.size());
        piece.append(reinterpret_cast<const char *>(bytes), n);
        bytes += n;
        size -= n;
    }
}

// Writes the body over `path` whole. False (the old file kept) when it cannot be made or written,
// or when the download is cancelled meanwhile; `created` tells whether the file was begun.
bool WriteBody(const DownloadJob &job, const std::string &path, const std::vector<std::string> &pieces, bool &created) {
    ATOMIC_WRITE *out = BeginAtomicWrite(Wide(path).c_str());
    created = out != nullptr;
    if (!out) return false;
    for (const std::string &piece : pieces) {
        if (job.cancelled.load() || AtomicWriteBytes(out, piece.data(), piece.size(), nullptr) != 0) {
            AbandonAtomicWrite(out);
            return false;
        }
    }
    return CommitAtomicWrite(out) == 0;
}

// The exchange: the body into memory while the server is waited on, then into the file (or the
// string, or the unpacked archive). Sets the status and the error lines.
void RunDownload(DownloadJob &job) {
    auto fail = [&job] { job.status.store(-1); };

    HttpRequest request;
    if (!job.transport || !BuildRequest(job, request)) return fail();
    if (!job.PublishStatus(-1)) return fail();
    HttpTransport &transport = *job.transport;
    std::string url = job.url;
    for (int redirects = 0;; ++redirects) {
        if (job.cancelled.load() || !transport.Send(request, job)) return fail();
        job.Connected();
        const int code = transport.StatusCode();
        if (!job.PublishStatus(code)) return fail();
        if (!IsRedirectStatus(code)) {
            if (code != 200) return fail();
            break;
        }
        std::string location;
        if (redirects == kDownloadRedirectLimit || !transport.LocationText(location) ||
            !FollowRedirect(request, url, code, location))
            return fail();
    }

    int64_t total = kDownloadBodyLimit;
    std::string lengthText;
    const bool known = transport.ContentLengthText(lengthText);
    if (known) {
        total = ParseContentLength(lengthText);
        if (total < 0) return fail();
    }
    job.total.store(static_cast<int32_t>(total));
    job.received.store(0);

    // Not filled: each read writes the bytes that are then used.
    const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunkBytes]);
    const bool keepBody = job.keepText || !job.memoryOnly;
    std::vector<std::string> body;
    int64_t received = 0;
    for (;;) {
        if (job.cancelled.load()) return fail();
        const int64_t got = transport.Read(chunk.get(), kChunkBytes);
        if (got < 0 || got > static_cast<int64_t>(kChunkBytes)) return fail();
        if (got == 0) break;
        job.activityMs.store(DownloadNow());
        received += got;
        // Beyond the announced length, or beyond the limit without one.
        if (received > total) return fail();
        if (keepBody) AppendBody(body, chunk.get(), static_cast<size_t>(got));
        UpdateProgress(job, received, total, known);
    }
    // A body cut short is no download.
    if (known && received < total) return fail();
    // From here on nobody is waited on; a worker already let go stops.
    int network = kStageNetwork;
    if (!job.stage.compare_exchange_strong(network, kStageLocal)) return fail();

    if (job.keepText) {
        std::string text;
        for (const std::string &piece : body) text += piece;
        text.resize(std::strlen(text.c_str()));
        job.text = job.convertText ? WideToUtf8String(LocaleToWideString(text, job.localeName.c_str())) : text;
    }
    if (job.memoryOnly) {
        job.status.store(1);
        return;
    }
    // An archive is unpacked from memory: no file of it is written, under any name.
    if (job.unzip) {
        std::string report;
        if (!UnzipDownloadBytes(body, job.archiveName, job.unzipFolder, &report, UnzipLimits(), &job.cancelled,
                                &job.unzipNote)) {
            if (job.cancelled.load()) return fail();
            job.error[0] = OwnText("[ダウンロード] zipファイルを展開できませんでした。",
                                   "[Download] The zip file could not be unpacked.");
            job.error[1] = report;
            return fail();
        }
        job.status.store(1);
        return;
    }
    // The target's folders are made now, and go again when the file cannot be written.
    std::vector<std::string> made;
    MakeDirectories(job.destination, &made);
    bool created = false;
    if (!WriteBody(job, job.destination, body, created)) {
        RemoveFolders(std::move(made));
        if (job.cancelled.load()) return fail();
        // A target that cannot be replaced is the player's to mend (a read-only file); else no
        // file could be made at all.
        job.error[0] = created ? std::string(kCopyFailedText) : TranslateText(kTempFileFailedText);
        job.error[1] = job.destination;
        return fail();
    }
    job.status.store(1);
}

// The worker's thread: it holds its own share of the record, which outlives the main thread's
// when the main thread let it go.
void WorkerEntry(void *argument) {
    const std::unique_ptr<std::shared_ptr<DownloadJob>> share(static_cast<std::shared_ptr<DownloadJob> *>(argument));
    DownloadJob &job = **share;
    RunDownload(job);
    job.finished.store(true, std::memory_order_release);
}

// Cancels the worker and forgets it: joined when it has ended or is past the network (its local
// work stops at the cancel), otherwise detached to end on its own.
void LetGoOfWorker(std::shared_ptr<DownloadJob> &job) {
    if (!job) return;
    if (!job->finished.load(std::memory_order_acquire)) job->Cancel();
    int network = kStageNetwork;
    if (job->finished.load(std::memory_order_acquire) || !job->stage.compare_exchange_strong(network, kStageLeft))
        PlatThreadJoin(job->thread);
    else
        PlatThreadDetach(job->thread);
    job->thread = nullptr;
    job.reset();
}

// The download names its files by full paths below the game folder; the current folder stays the
// program's, which the loads of the data folder rely on.
void KeepProgramFolderCurrent() {
    if (!ExeFolderText().empty()) PlatSetCurrentFolder(Wide(ExeFolderText()).c_str());
}

}  // namespace

// ---- Texts of a request -------------------------------------------------------------------------

DownloadTimeouts SetDownloadTimeouts(DownloadTimeouts timeouts) {
    const DownloadTimeouts previous = g_timeouts;
    g_timeouts = timeouts;
    return previous;
}

DownloadClock SetDownloadClock(DownloadClock clock) { return g_clock.exchange(clock); }

HttpTransportFactory SetHttpTransportFactory(HttpTransportFactory factory) {
    const HttpTransportFactory previous = g_transportFactory;
    g_transportFactory = factory;
    return previous;
}

bool SplitDownloadUrl(std::string_view url, DownloadUrlParts &parts) {
    parts = DownloadUrlParts();
    size_t at;
    if (StartsWithNoCase(url, "http://")) {
        at = 7;
    } else if (StartsWithNoCase(url, "https://")) {
        at = 8;
        parts.https = true;
    } else {
        return false;
    }
    const size_t authorityEnd = std::min(url.find_first_of("/?#", at), url.size());
    std::string_view authority = url.substr(at, authorityEnd - at);
    const size_t user = authority.rfind('@');
    if (user != std::string_view::npos) authority.remove_prefix(user + 1);
    std::string_view host = authority, port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty()) return false;
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '@') return false;
    parts.host.assign(host);
    parts.port = parts.https ? 443 : 80;
    if (!port.empty()) {
        if (port.size() > 5) return false;
        unsigned value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value < 1 || value > 65535) return false;
        parts.port = static_cast<uint16_t>(value);
    }
    std::string_view path = url.substr(authorityEnd);
    path = path.substr(0, path.find('#'));
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    parts.path = path.empty() || path[0] != '/' ? "/" + std::string(path) : std::string(path);
    return true;
}

std::string ResolveRedirectUrl(std::string_view from, std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    DownloadUrlParts parts;
    if (location.empty() || !SplitDownloadUrl(from, parts)) return std::string();
    if (StartsWithNoCase(location, "http://") || StartsWithNoCase(location, "https://")) return std::string(location);
    const std::string scheme = parts.https ? "https:" : "http:";
    if (location.substr(0, 2) == "//") return scheme + std::string(location);
    // A scheme before the first "/", "?" or "#" is another one's.
    const size_t colon = location.find(':');
    if (colon != std::string_view::npos && colon < location.find_first_of("/?#")) return std::string();
    std::string origin = scheme + "//" + (parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host);
    if (parts.port != (parts.https ? 443 : 80)) origin += ":" + std::to_string(parts.port);
    if (location.front() == '/') return origin + std::string(location);
    const std::string path = parts.path.substr(0, parts.path.find('?'));
    if (location.front() == '?') return origin + path + std::string(location);
    if (location.front() == '#') return origin + parts.path;
    return origin + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

std::string DownloadFileNameFromUrl(std::string_view url) {
    url = url.substr(0, url.find('?'));
    const size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    if (slash + 1 == url.size()) return "index.htm";
    return std::string(url.substr(slash + 1));
}

void SplitPostContent(std::string_view postData, std::string &contentType, std::string &body) {
    contentType = kFormContentType;
    std::string_view sent = postData;
    const size_t open = postData.find(kContentTag);
    if (open != std::string_view::npos) {
        const size_t typeStart = open + std::strlen(kContentTag);
        const size_t close = postData.find(kContentEndTag, typeStart);
        if (close != std::string_view::npos) {
            contentType.assign(postData.substr(typeStart, close - typeStart));
            sent = postData.substr(close + std::strlen(kContentEndTag));
        }
    }
    body.assign(sent.substr(0, sent.find('\0')));
}

int64_t ParseContentLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t digits = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kDownloadBodyLimit) return -1;
    }
    if (i == digits) return -1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i == text.size() ? value : -1;
}

// ---- The service --------------------------------------------------------------------------------

DownloadState::DownloadState() = default;
// At the program's end: a worker still waiting on the network ends with the process.
DownloadState::~DownloadState() { LetGoOfWorker(job); }

DownloadState &GetDownloadState() {
    static DownloadState state;
    return state;
}

std::vector<std::string> &DownloadRefusedHosts() {
    static std::vector<std::string> hosts;
    return hosts;
}

bool StartDownload(const std::string &url, const std::string &target, bool memoryOnly, int mode, int32_t *doneFlag,
                   bool post, const std::string &postData, bool convertText) {
    DownloadState &state = GetDownloadState();
    if (state.busy) return false;
    // A finished worker whose result no poll took is replaced.
    LetGoOfWorker(state.job);
    state.busy = true;
    state.doneFlag = doneFlag;
    if (doneFlag) *doneFlag = 1;
    state.memoryOnly = memoryOnly;
    state.mode = mode;
    state.url = url;
    state.baseFolder = PathInGameFolder(std::string());

    for (const std::string &host : DownloadRefusedHosts()) {
        if (host.empty() || url.find(host) == std::string::npos) continue;
        EndDownload(TranslateText("公式サイトのURLには接続できません"), "URL : " + url, FormatExecutionLocation());
        return true;
    }
    std::string name = DownloadFileNameFromUrl(url);
    if (name.empty()) {
        EndDownload(TranslateText("URLにファイル名が指定されていません"), "URL : " + url);
        return false;
    }
    if (!IsValidUtf8(name.c_str())) name = ConvertLocaleTextToUtf8(name.c_str(), nullptr, CurrentLocaleName());
    state.fileName = name;

    // The target, and the file the URL's name makes of a folder target, stay inside the game folder:
    // the target as the game's paths do, the URL's name as a file the folder can hold ("100%.png"
    // and "Thanks...txt" are names; "..\..\x" and "CON" are not). A zip target is a folder: the
    // URL's name names nothing there.
    const bool zip = IsZipMode(mode);
    const std::string relative = Collapse(target);
    std::string file = relative;
    NameFault nameFault = NameFault::kNone;
    if (!zip && (file.empty() || file.back() == '/')) {
        std::string path;
        nameFault = CheckNameInFolder(name, false, path);
        file += path;
    }
    const bool targetInside = relative.find(':') == std::string::npos && relative.find("..") == std::string::npos &&
                              IsSafeGamePath(relative, 1);
    if (!targetInside || nameFault != NameFault::kNone) {
        // A name that stays inside but that Windows cannot make ("CON", "a.") has its own report.
        if (!GetGameStateSetup().testPlay)
            EndDownload();
        else if (targetInside && nameFault == NameFault::kUnfit)
            EndDownload(OwnText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:URLのファイル名はWindowsで作成できない名前です。",
                                "[Download] Test play error: the URL's file name is a name Windows cannot make."),
                        "URL : " + url, FormatExecutionLocation());
        else
            EndDownload(TranslateText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                        TranslateText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                        FormatExecutionLocation());
        return true;
    }
    // The worker makes the target's folders when it writes the file (the unpack, a zip target's),
    // and removes them again when that fails.
    state.targetPath = PathInGameFolder(relative);

    auto job = std::make_shared<DownloadJob>();
    job->url = url;
    job->post = post;
    job->postData = postData;
    job->memoryOnly = memoryOnly;
    job->keepText = mode > 0;
    job->convertText = convertText;
    job->unzip = zip;
    job->destination = PathInGameFolder(Collapse(file));
    job->unzipFolder = state.targetPath;
    job->archiveName = name;
    job->localeName = CurrentLocaleName();
    ReadDownloadSystemString(20, job->proxy);
    ReadDownloadSystemString(21, job->proxyPort);
    job->timeouts = g_timeouts;
    job->startMs = DownloadNow();
    job->activityMs.store(job->startMs);
    job->transport = g_transportFactory ? g_transportFactory() : nullptr;
    state.published = DownloadProgress();
    state.published.status = 0;
    auto share = std::make_unique<std::shared_ptr<DownloadJob>>(job);
    job->thread = PlatThreadCreate(WorkerEntry, share.get());
    if (!job->thread) {
        EndDownload();
        return true;
    }
    share.release();  // the worker's now
    state.job = std::move(job);
    return true;
}

void PollDownload() {
    DownloadState &state = GetDownloadState();
    if (state.job) {
        const DownloadJob &job = *state.job;
        DownloadProgress &p = state.published;
        p.received = job.received.load();
        const int32_t total = job.total.load();
        p.total = total == kDownloadBodyLimit ? -1 : total;
        p.speed = job.speed.load();
        p.elapsed = job.elapsed.load();
        p.remaining = job.remaining.load();
        p.status = job.status.load();
    }
    if (!state.busy) return;
    if (!state.job || !state.job->finished.load(std::memory_order_acquire)) {
        // A server quiet for longer than its timeout fails the download, as a lost connection does.
        if (state.job && state.job->Overdue(DownloadNow())) {
            AbortDownload();
            return;
        }
        KeepProgramFolderCurrent();
        return;
    }
    DownloadJob &job = *state.job;
    PlatThreadJoin(job.thread);
    job.thread = nullptr;
    state.published.status = job.status.load();
    // Before the download's own end: an earlier unpack's folder left as it stands, whose old
    // copies of files the player may look for.
    if (!job.unzipNote.empty())
        Report(OwnText("[ダウンロード] 以前の展開のフォルダをそのまま残しました。", "[Download] A folder of an earlier unpack was left as it is."),
               job.unzipNote, std::string());
    if (job.status.load() != 1) {
        const std::string lines[3] = {job.error[0], job.error[1], job.error[2]};
        EndDownload(lines[0], lines[1], lines[2]);
        return;
    }
    if (state.mode > 0) WriteStringVariable(state.mode, job.text);
    state.busy = false;
    if (state.doneFlag) *state.doneFlag = 0;
    state.doneFlag = nullptr;
    state.job.reset();
    KeepProgramFolderCurrent();
}

void AbortDownload() {
    DownloadState &state = GetDownloadState();
    if (state.job && !state.job->finished.load(std::memory_order_acquire)) {
        LetGoOfWorker(state.job);
        EndDownload();
        state.published.status = -1;
    }
    KeepProgramFolderCurrent();
}

void EndDownload(const std::string &line1, const std::string &line2, const std::string &line3) {
    DownloadState &state = GetDownloadState();
    if (!line1.empty() || !line2.empty() || !line3.empty()) Report(line1, line2, line3);
    // The worker has ended (or never started, or was let go): the main thread's share goes.
    LetGoOfWorker(state.job);
    KeepProgramFolderCurrent();
    state.published.status = -1;
    state.published.received = -1;
    state.published.total = -1;
    state.busy = false;
    if (state.doneFlag) *state.doneFlag = 0;
    state.doneFlag = nullptr;
}

void ForgetDownloadDoneFlag(const int32_t *flag) {
    DownloadState &state = GetDownloadState();
    if (flag && state.doneFlag == flag) state.doneFlag = nullptr;
}

bool ReadDownloadSystemValue(int index, int32_t &value) {
    const DownloadProgress &p = GetDownloadState().published;
    switch (index) {
    case 43: value = p.received; return true;
    case 44: value = p.total; return true;
    case 45: value = p.speed; return true;
    case 46: value = p.elapsed; return true;
    case 47: value = p.remaining; return true;
    case 48: value = p.status; return true;
    default: return false;
    }
}

bool WriteDownloadSystemValue(int index, int32_t value) {
    if (index < 43 || index > 48) return false;
    if (index == 48 && value == -1) AbortDownload();
    return true;
}

bool ReadDownloadSystemString(int index, std::string &value) {
    const DownloadState &state = GetDownloadState();
    switch (index) {
    case 20: value = state.proxyStored ? state.proxy : GetGameIniSettings().proxy; return true;
    case 21: value = state.proxyStored ? state.proxyPort : GetGameIniSettings().proxyPort; return true;
    case 51: value = state.stateText; return true;
    default: return false;
    }
}

bool WriteDownloadSystemString(int index, const std::string &value) {
    DownloadState &state = GetDownloadState();
    if (index == 20 || index == 21) {
        if (!state.proxyStored) {
            state.proxy = GetGameIniSettings().proxy;
            state.proxyPort = GetGameIniSettings().proxyPort;
            state.proxyStored = true;
        }
        (index == 20 ? state.proxy : state.proxyPort) = value;
        return true;
    }
    if (index == 51) {
        state.stateText = value;
        return true;
    }
    return false;
}
