// The download service's stand-in transport (see FakeHttpTransport.h).
#include "FakeHttpTransport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace zvtools {

// Answers the download service's requests from a scripted response and records what was asked.
// InstallFakeHttp sets the global fake and registers MakeFake, which builds transports that share
// the fake's response and record. A test steers a running transport through the record: it waits
// for a stall, ends it, or waits until no transport is left, with the record's mutex and condition
// carrying the signals. A manual clock can replace the service's time, and ParseFakeHttpResponse
// makes a response from raw text.
struct FakeHttp {
    FakeHttpResponse response;
    FakeHttpRecord record;
};

namespace {

// The fake that new transports attach to. It is global because the factory is a plain function,
// and shared so that a transport keeps its fake alive.
std::shared_ptr<FakeHttp> g_fake;

// What only a hang reaches: a stall never ended, a download that never ends.
constexpr auto kSafetyCap = std::chrono::minutes(10);

// Shared by every ManualDownloadClock and not reset by a new one, so only differences in time mean
// something.
std::atomic<uint32_t> g_manualClock{0};
uint32_t ManualClockNow() { return g_manualClock.load(); }

// Waits until `done` holds (under the record's lock), or the safety cap has passed.
template <class Done>
bool AwaitRecord(FakeHttpRecord &record, Done done) {
    std::unique_lock<std::mutex> lock(record.mutex);
    // False means the cap passed with the condition still unmet.
    return record.changed.wait_for(lock, kSafetyCap, done);
}

// Scripted transport, one per MakeFake call. Its send, read and chunk positions are its own, so
// each new transport plays the response from the start.
class FakeHttpTransport : public HttpTransport {
public:
    explicit FakeHttpTransport(std::shared_ptr<FakeHttp> fake)
        : fake_(std::move(fake)), response_(fake_->response), record_(&fake_->record) {
        ++record_->running;
    }
    ~FakeHttpTransport() override {
        {
            // The count drops under the lock so that a waiter between its test and its sleep can't
            // miss the change.
            std::lock_guard<std::mutex> lock(record_->mutex);
            --record_->running;
        }
        record_->changed.notify_all();
    }

    // Records the request before anything can fail, so refused sends are listed too. The scripted
    // connect stall comes first, then failure or cancellation, then the connected signal, the
    // header stall and the certificate check.
    bool Send(const HttpRequest &request, HttpConnectionWatch &watch) override {
        record_->request = request;
        record_->requests.push_back(request);
        record_->sent = true;
        const size_t send = sends_++;
        const std::vector<FakeRedirect> &redirects = response_.redirects;
        // With two redirects, sends 0 and 1 get them and send 2 gets the response itself; if they
        // repeat, send 2 gets the first again, as 2 % 2 is 0.
        redirect_ = nullptr;
        if (!redirects.empty() && (response_.redirectsRepeat || send < redirects.size()))
            redirect_ = &redirects[send % redirects.size()];
        const bool stallHere = send == response_.stallAtSend;
        if (stallHere && response_.stall == FakeStall::kConnect) {
            // The connection is never reported here, and the send fails once the stall is ended.
            Stall();
            return false;
        }
        if (response_.sendFails || cancelled_) return false;
        watch.Connected();
        if (stallHere && response_.stall == FakeStall::kHeaders) Stall();
        if (request.https) {
            // The certificate is checked unless the request's flags say to ignore that fault.
            switch (response_.certificate) {
            case FakeCertificateError::kNone: break;
            case FakeCertificateError::kNameInvalid:
                if (!(request.flags & kHttpFlagIgnoreCertNameInvalid)) return false;
                break;
            case FakeCertificateError::kDateInvalid:
                if (!(request.flags & kHttpFlagIgnoreCertDateInvalid)) return false;
                break;
            default: return false;
            }
        }
        return true;
    }
    int StatusCode() override { return redirect_ ? redirect_->status : response_.status; }
    bool LocationText(std::string &text) override {
        if (!redirect_ || redirect_->location.empty()) return false;
        text = redirect_->location;
        return true;
    }
    // A given length text wins, even if it doesn't fit the body. Otherwise chunks of 3 and 2 bytes
    // with a repeat of 2 give "10".
    bool ContentLengthText(std::string &text) override {
        if (!response_.hasLength) return false;
        if (!response_.lengthText.empty()) {
            text = response_.lengthText;
        } else {
            size_t size = 0;
            for (const std::string &chunk : response_.chunks) size += chunk.size();
            text = std::to_string(size * response_.repeat);
        }
        return true;
    }
    // Hands out at most the rest of the current chunk: a 5-byte chunk read with size 4 gives 4,
    // then 1. The size must be above 0, or the loop would not move on. Failure gives -1, the end
    // of the body 0.
    int64_t Read(void *buffer, size_t size) override {
        // Counts every call from 0, including the one that meets the end, so failReadAt may name
        // that one too.
        const int index = reads_++;
        if (response_.readGapMs > 0) ManualDownloadClock::Advance(response_.readGapMs);
        if (cancelled_) return -1;
        if (index == response_.failReadAt) return -1;
        while (next_ < response_.chunks.size()) {
            const std::string &chunk = response_.chunks[next_];
            const size_t n = std::min(size, chunk.size() - offset_);
            std::memcpy(buffer, chunk.data() + offset_, n);
            offset_ += n;
            if (offset_ == chunk.size()) {
                ++next_;
                offset_ = 0;
                // Starts the chunks over until `repeat` rounds are done; after the last, next_
                // stays at the end. An empty chunk yields no bytes and the loop goes on to the
                // next, so it isn't taken for the end.
                if (next_ == response_.chunks.size() && ++round_ < response_.repeat) next_ = 0;
            }
            if (n > 0) return static_cast<int64_t>(n);
        }
        if (response_.stall == FakeStall::kLastRead) {
            Stall();
            return -1;
        }
        if (response_.holdLastRead) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Unlike a stall, this wait is ended by Cancel, and it has no time cap.
            cancelSeen_.wait(lock, [this] { return cancelled_.load(); });
            return -1;
        }
        return 0;
    }
    void Cancel() override {
        {
            // The flag is set under the mutex so that a held read can't test it and then sleep
            // through the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        record_->cancelled = true;
        cancelSeen_.notify_all();
    }

private:
    // Deaf to Cancel: only the test ends it.
    void Stall() {
        {
            // Raises the count and notifies first, so AwaitStalled can see the stall before the
            // test ends it.
            std::lock_guard<std::mutex> lock(record_->mutex);
            ++record_->stalled;
        }
        record_->changed.notify_all();
        AwaitRecord(*record_, [this] { return record_->stallsEnded; });
        {
            std::lock_guard<std::mutex> lock(record_->mutex);
            --record_->stalled;
        }
        record_->changed.notify_all();
    }

    // Declared first on purpose: response_ and record_ are initialised from it and point into what
    // it keeps alive.
    const std::shared_ptr<FakeHttp> fake_;
    const FakeHttpResponse &response_;
    FakeHttpRecord *const record_;
    size_t next_ = 0, offset_ = 0, round_ = 0, sends_ = 0;
    const FakeRedirect *redirect_ = nullptr;  // the redirect the last Send answered with
    int reads_ = 0;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable cancelSeen_;
};

std::unique_ptr<HttpTransport> MakeFake() {
    ++g_fake->record.transports;
    return std::make_unique<FakeHttpTransport>(g_fake);
}

}  // namespace

// "abcdefg" in chunks of 3 gives "abc", "def" and "g"; an empty body gives no chunks. A size of 0
// is taken as 1, as the loop would otherwise never advance.
std::vector<std::string> SplitBody(std::string_view body, size_t chunk) {
    std::vector<std::string> chunks;
    if (chunk == 0) chunk = 1;
    for (size_t at = 0; at < body.size(); at += chunk) chunks.emplace_back(body.substr(at, chunk));
    return chunks;
}

FakeHttpResponse ParseFakeHttpResponse(std::string_view text, size_t chunk) {
    FakeHttpResponse response;
    // Status -1 and no length stand until a valid status line or a length header is found.
    response.status = -1;
    response.hasLength = false;
    const size_t headEnd = text.find("\r\n\r\n");
    const std::string_view head = text.substr(0, headEnd);
    // Without a blank line the whole text is head and the body is empty.
    const std::string_view body = headEnd == std::string_view::npos ? std::string_view() : text.substr(headEnd + 4);
    size_t lineStart = 0;
    bool first = true;
    while (lineStart <= head.size()) {
        const size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (first) {
            first = false;
            // "HTTP/1.x NNN reason"
            if (line.size() >= 12 && line.substr(0, 5) == "HTTP/" && line[8] == ' ') {
                int status = 0;
                bool digits = true;
                for (size_t i = 9; i < 12; ++i) {
                    // Any non-digit leaves the status at -1; "404" builds up as 4, 40, 404.
                    if (line[i] < '0' || line[i] > '9') digits = false;
                    status = status * 10 + (line[i] - '0');
                }
                if (digits) response.status = status;
            }
        } else {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(line.substr(0, colon));
                for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name == "content-length") {
                    std::string_view value = line.substr(colon + 1);
                    while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
                    // The value stays text, less its leading spaces, so malformed lengths reach
                    // the service unchanged. If the header is repeated, the last one counts.
                    response.hasLength = true;
                    response.lengthText.assign(value);
                    // An empty length text would stand for the body's own size.
                    if (response.lengthText.empty()) response.lengthText = " ";
                }
            }
        }
        if (lineEnd == head.size()) break;
        lineStart = lineEnd + 2;
    }
    response.chunks = SplitBody(body, chunk);
    return response;
}

// Remembers the fake and factory it replaces, so installs can nest if they are destroyed in
// reverse order. The fake is set before the factory that reads it.
InstallFakeHttp::InstallFakeHttp(FakeHttpResponse response) : fake_(std::make_shared<FakeHttp>()), previousFake_(g_fake) {
    fake_->response = std::move(response);
    g_fake = fake_;
    previous_ = SetHttpTransportFactory(MakeFake);
}

InstallFakeHttp::~InstallFakeHttp() {
    // A download still running holds a transport of this fake: it is ended first.
    AbortDownload();
    SetHttpTransportFactory(previous_);
    g_fake = previousFake_;
}

FakeHttpRecord &InstallFakeHttp::Record() { return fake_->record; }

// Waits for exactly this number of stalled transports, not for at least that many.
bool FakeHttpRecord::AwaitStalled(int count) {
    return AwaitRecord(*this, [this, count] { return stalled.load() == count; });
}

void FakeHttpRecord::EndStalls() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stays set for this record, so a later stall ends at once.
        stallsEnded = true;
    }
    changed.notify_all();
}

bool FakeHttpRecord::AwaitNoneRunning() {
    return AwaitRecord(*this, [this] { return running.load() == 0; });
}

ManualDownloadClock::ManualDownloadClock() : previous_(SetDownloadClock(ManualClockNow)) {}
ManualDownloadClock::~ManualDownloadClock() { SetDownloadClock(previous_); }
void ManualDownloadClock::Advance(uint32_t ms) { g_manualClock.fetch_add(ms); }

// Polls until the service is no longer busy, sleeping briefly between rounds; false means the
// safety cap passed first.
bool AwaitDownloadEnd() {
    const auto cap = std::chrono::steady_clock::now() + kSafetyCap;
    while (GetDownloadState().busy) {
        if (std::chrono::steady_clock::now() > cap) return false;
        PollDownload();
        if (GetDownloadState().busy) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

}  // namespace zvtools
