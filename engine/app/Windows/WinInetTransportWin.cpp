// The download service's transport over WinINet (see WinInetTransportWin.h).
//
// The request's flags are WinINet's own (app/Download.h): HTTPS requests carry the secure flag and
// never the flags that would accept a certificate with a wrong name or date, so WinINet refuses
// them; every request carries the flag that keeps WinINet from following a redirect itself (Wine's
// WinINet followed a server that redirects to itself without end, and a close of the session
// stopped it no more than a blocked call): the worker follows them, one Send each. An abort closes the session handle from the main thread, which makes a later call on its
// connection or request fail (and a blocked one on Windows); WinINet closes those child handles
// with it.
//
// The download's timeouts are given to WinINet as its connect, send and receive timeouts. Wine's
// WinINet (8.0) honours none of them, and a handle closed from another thread does not end a call
// blocked on it there either: the download service keeps the timeouts itself and lets a blocked
// worker go (app/Download.h). The status callback tells the service when the connection stands,
// and a read takes what has arrived (WinINet's own read waits until the buffer is full).
#include "app/Windows/WinInetTransportWin.h"

#include "app/Download.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// The WinINet functions the transport calls, loaded by name.
struct WinInetFunctions {
    decltype(&::InternetOpenA) InternetOpenA = nullptr;
    decltype(&::InternetConnectA) InternetConnectA = nullptr;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable = nullptr;
    decltype(&::InternetSetOptionA) InternetSetOptionA = nullptr;
    decltype(&::InternetSetStatusCallbackA) InternetSetStatusCallbackA = nullptr;
    decltype(&::InternetCloseHandle) InternetCloseHandle = nullptr;
    bool loaded = false;
};

const WinInetFunctions &WinInet() {
    static const WinInetFunctions functions = [] {
        WinInetFunctions f;
        HMODULE module = LoadLibraryW(L"wininet.dll");
        if (!module) return f;
        auto load = [module](auto &pointer, const char *name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(
                reinterpret_cast<void *>(GetProcAddress(module, name)));
            return pointer != nullptr;
        };
        f.loaded = load(f.InternetOpenA, "InternetOpenA") && load(f.InternetConnectA, "InternetConnectA") &&
                   load(f.HttpOpenRequestA, "HttpOpenRequestA") && load(f.HttpSendRequestA, "HttpSendRequestA") &&
                   load(f.HttpQueryInfoA, "HttpQueryInfoA") && load(f.InternetReadFile, "InternetReadFile") &&
                   load(f.InternetQueryDataAvailable, "InternetQueryDataAvailable") &&
                   load(f.InternetSetOptionA, "InternetSetOptionA") &&
                   load(f.InternetSetStatusCallbackA, "InternetSetStatusCallbackA") &&
                   load(f.InternetCloseHandle, "InternetCloseHandle");
        return f;
    }();
    return functions;
}

class WinInetTransport : public HttpTransport {
public:
    ~WinInetTransport() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_ || !internet_) return;  // closed with the session already
        const WinInetFunctions &api = WinInet();
        if (request_) api.InternetCloseHandle(request_);
        if (connection_) api.InternetCloseHandle(connection_);
        api.InternetCloseHandle(internet_);
    }

    bool Send(const HttpRequest &r, HttpConnectionWatch &watch) override {
        const WinInetFunctions &api = WinInet();
        if (!api.loaded) return false;
        if (!internet_) {
            DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
            if (r.proxyAccess == ProxyAccess::kDirect) access = INTERNET_OPEN_TYPE_DIRECT;
            if (r.proxyAccess == ProxyAccess::kNamed) access = INTERNET_OPEN_TYPE_PROXY;
            HINTERNET internet = api.InternetOpenA(r.userAgent.c_str(), access,
                                                   access == INTERNET_OPEN_TYPE_PROXY ? r.proxy.c_str() : nullptr,
                                                   nullptr, 0);
            if (!Keep(internet, internet_)) return false;
            SetTimeout(internet, INTERNET_OPTION_CONNECT_TIMEOUT, r.connectTimeoutMs);
            SetTimeout(internet, INTERNET_OPTION_SEND_TIMEOUT, r.idleTimeoutMs);
            SetTimeout(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, r.idleTimeoutMs);
            api.InternetSetStatusCallbackA(internet, StatusCallback);
        } else if (!EndExchange()) {
            return false;
        }
        HINTERNET connection = api.InternetConnectA(internet_, r.host.c_str(), r.port, nullptr, nullptr,
                                                    INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
        if (!Keep(connection, connection_)) return false;
        HINTERNET request = api.HttpOpenRequestA(connection, r.verb.c_str(), r.path.c_str(), nullptr, nullptr, nullptr,
                                                 r.flags, reinterpret_cast<DWORD_PTR>(this));
        if (!Keep(request, request_)) return false;
        void *body = r.body.empty() ? nullptr : const_cast<char *>(r.body.data());
        watch_ = &watch;
        const BOOL sent = api.HttpSendRequestA(request, r.headers.c_str(), static_cast<DWORD>(r.headers.size()), body,
                                               static_cast<DWORD>(r.body.size()));
        watch_ = nullptr;
        return sent != FALSE;
    }

    int StatusCode() override {
        DWORD code = 0, size = sizeof code;
        if (!WinInet().HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr))
            return -1;
        if (!HasHeaderFields()) return -1;
        return code > 999 ? -1 : static_cast<int>(code);
    }

    bool LocationText(std::string &text) override { return HeaderText(HTTP_QUERY_LOCATION, 4096, text); }

    bool ContentLengthText(std::string &text) override { return HeaderText(HTTP_QUERY_CONTENT_LENGTH, 1024, text); }

    int64_t Read(void *buffer, size_t size) override {
        const WinInetFunctions &api = WinInet();
        // Waits for the first bytes (or the end), then reads only those that have arrived.
        DWORD available = 0;
        if (!api.InternetQueryDataAvailable(request_, &available, 0, 0)) return -1;
        DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (available > 0) want = std::min(want, available);
        DWORD got = 0;
        if (!api.InternetReadFile(request_, buffer, want, &got)) return -1;
        return got;
    }

    void Cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (internet_) WinInet().InternetCloseHandle(internet_);
    }

private:
    static void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void *, DWORD) {
        if (status != INTERNET_STATUS_CONNECTED_TO_SERVER || !context) return;
        // Only while Send runs, on its own thread.
        HttpConnectionWatch *watch = reinterpret_cast<WinInetTransport *>(context)->watch_;
        if (watch) watch->Connected();
    }

    static void SetTimeout(HINTERNET handle, DWORD option, uint32_t ms) {
        DWORD value = ms;
        if (ms > 0) WinInet().InternetSetOptionA(handle, option, &value, sizeof value);
    }

    // WinINet gives a reply without a status line (an HTTP/0.9 reply, or garbage) the line
    // "HTTP/1.0 200 OK" and no header field; a server's real reply always has some. True when
    // the response has a header field after its status line.
    bool HasHeaderFields() {
        char buffer[512] = {};
        DWORD size = sizeof buffer - 1;
        if (!WinInet().HttpQueryInfoA(request_, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &size, nullptr))
            return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        const std::string_view raw(buffer, std::min<size_t>(size, sizeof buffer - 1));
        const size_t lineEnd = raw.find("\r\n");
        if (lineEnd == std::string_view::npos) return false;
        const std::string_view rest = raw.substr(lineEnd + 2);
        return !rest.empty() && rest.substr(0, 2) != "\r\n";
    }

    // A header's text, when the response has it and it fits in `capacity` bytes.
    bool HeaderText(DWORD query, size_t capacity, std::string &text) {
        std::string buffer(capacity, '\0');
        DWORD size = static_cast<DWORD>(capacity - 1);
        if (!WinInet().HttpQueryInfoA(request_, query, &buffer[0], &size, nullptr)) return false;
        text.assign(buffer.data(), std::min<size_t>(size, capacity - 1));
        return true;
    }

    // Closes the request and connection of the exchange a redirect ended, for the next one on the
    // same session. False once the download was cancelled (the session is closed).
    bool EndExchange() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return false;
        const WinInetFunctions &api = WinInet();
        if (request_) api.InternetCloseHandle(request_);
        if (connection_) api.InternetCloseHandle(connection_);
        request_ = connection_ = nullptr;
        return true;
    }

    // Keeps a new handle unless it is null or the download was cancelled meanwhile.
    bool Keep(HINTERNET handle, HINTERNET &slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!handle) return false;
        if (cancelled_) {
            // The session is closed: a handle made from it goes with it; a session made after the
            // cancel is closed here.
            if (&slot == &internet_) WinInet().InternetCloseHandle(handle);
            return false;
        }
        slot = handle;
        return true;
    }

    std::mutex mutex_;
    bool cancelled_ = false;
    HINTERNET internet_ = nullptr, connection_ = nullptr, request_ = nullptr;
    HttpConnectionWatch *watch_ = nullptr;
};

std::unique_ptr<HttpTransport> MakeWinInetTransport() { return std::make_unique<WinInetTransport>(); }

}  // namespace

void InstallWinInetTransport() { SetHttpTransportFactory(MakeWinInetTransport); }
