// The download service's stand-in transport (see FakeHttpTransport.h).
#include "FakeHttpTransport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace zvtools {

namespace {

FakeHttpResponse g_response;
FakeHttpRecord *g_record = nullptr;

class FakeHttpTransport : public HttpTransport {
public:
    bool Send(const HttpRequest &request) override {
        g_record->request = request;
        g_record->sent = true;
        if (g_response.sendFails || cancelled_) return false;
        if (request.https) {
            // The certificate is checked unless the request's flags say to ignore that fault.
            switch (g_response.certificate) {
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
    int StatusCode() override { return g_response.status; }
    bool ContentLengthText(std::string &text) override {
        if (!g_response.hasLength) return false;
        if (!g_response.lengthText.empty()) {
            text = g_response.lengthText;
        } else {
            size_t size = 0;
            for (const std::string &chunk : g_response.chunks) size += chunk.size();
            text = std::to_string(size * g_response.repeat);
        }
        return true;
    }
    int64_t Read(void *buffer, size_t size) override {
        const int index = reads_++;
        if (cancelled_) return -1;
        if (index == g_response.failReadAt) return -1;
        while (next_ < g_response.chunks.size()) {
            const std::string &chunk = g_response.chunks[next_];
            const size_t n = std::min(size, chunk.size() - offset_);
            std::memcpy(buffer, chunk.data() + offset_, n);
            offset_ += n;
            if (offset_ == chunk.size()) {
                ++next_;
                offset_ = 0;
                if (next_ == g_response.chunks.size() && ++round_ < g_response.repeat) next_ = 0;
            }
            if (n > 0) return static_cast<int64_t>(n);
        }
        if (g_response.holdLastRead) {
            std::unique_lock<std::mutex> lock(mutex_);
            cancelSeen_.wait(lock, [this] { return cancelled_.load(); });
            return -1;
        }
        return 0;
    }
    void Cancel() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        if (g_record) g_record->cancelled = true;
        cancelSeen_.notify_all();
    }

private:
    size_t next_ = 0, offset_ = 0, round_ = 0;
    int reads_ = 0;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable cancelSeen_;
};

std::unique_ptr<HttpTransport> MakeFake() {
    ++g_record->transports;
    return std::make_unique<FakeHttpTransport>();
}

}  // namespace

std::vector<std::string> SplitBody(std::string_view body, size_t chunk) {
    std::vector<std::string> chunks;
    if (chunk == 0) chunk = 1;
    for (size_t at = 0; at < body.size(); at += chunk) chunks.emplace_back(body.substr(at, chunk));
    return chunks;
}

FakeHttpResponse ParseFakeHttpResponse(std::string_view text, size_t chunk) {
    FakeHttpResponse response;
    response.status = -1;
    response.hasLength = false;
    const size_t headEnd = text.find("\r\n\r\n");
    const std::string_view head = text.substr(0, headEnd);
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

InstallFakeHttp::InstallFakeHttp(FakeHttpResponse response) {
    g_response = std::move(response);
    g_record = new FakeHttpRecord();
    previous_ = SetHttpTransportFactory(MakeFake);
}

InstallFakeHttp::~InstallFakeHttp() {
    // A download still running holds a transport of this fake: it is ended first.
    AbortDownload();
    SetHttpTransportFactory(previous_);
    delete g_record;
    g_record = nullptr;
}

FakeHttpRecord &InstallFakeHttp::Record() { return *g_record; }

}  // namespace zvtools
