// The download service's transport over WinINet (see WinInetTransportWin.h).
//
// The request's flags are WinINet's own (app/Download.h): HTTPS requests carry the secure flag and
// never the flags that would accept a certificate with a wrong name or date, so WinINet refuses
// them. An abort closes the session handle from the main thread, which makes a blocked call on
// its connection or request fail; WinINet closes those child handles with it.
#include "app/Windows/WinInetTransportWin.h"

#include "app/Download.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The WinINet functions the transport calls, loaded by name.
struct WinInetFunctions {
    decltype(&::InternetOpenA) InternetOpenA = nullptr;
    decltype(&::InternetConnectA) InternetConnectA = nullptr;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA = nullptr;
    decltype(&::HttpSendRequestA) HttpSendRequestA = nullptr;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA = nullptr;
    decltype(&::InternetReadFile) InternetReadFile = nullptr;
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

    bool Send(const HttpRequest &r) override {
        const WinInetFunctions &api = WinInet();
        if (!api.loaded) return false;
        DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
        if (r.proxyAccess == ProxyAccess::kDirect) access = INTERNET_OPEN_TYPE_DIRECT;
        if (r.proxyAccess == ProxyAccess::kNamed) access = INTERNET_OPEN_TYPE_PROXY;
        HINTERNET internet = api.InternetOpenA(r.userAgent.c_str(), access,
                                               access == INTERNET_OPEN_TYPE_PROXY ? r.proxy.c_str() : nullptr, nullptr, 0);
        if (!Keep(internet, internet_)) return false;
        HINTERNET connection =
            api.InternetConnectA(internet, r.host.c_str(), r.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        if (!Keep(connection, connection_)) return false;
        HINTERNET request =
            api.HttpOpenRequestA(connection, r.verb.c_str(), r.path.c_str(), nullptr, nullptr, nullptr, r.flags, 0);
        if (!Keep(request, request_)) return false;
        void *body = r.body.empty() ? nullptr : const_cast<char *>(r.body.data());
        return api.HttpSendRequestA(request, r.headers.c_str(), static_cast<DWORD>(r.headers.size()), body,
                                    static_cast<DWORD>(r.body.size())) != FALSE;
    }

    int StatusCode() override {
        DWORD code = 0, size = sizeof code;
        if (!WinInet().HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr))
            return -1;
        return code > 999 ? -1 : static_cast<int>(code);
    }

    bool ContentLengthText(std::string &text) override {
        char buffer[1024] = {};
        DWORD size = sizeof buffer - 1;
        if (!WinInet().HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH, buffer, &size, nullptr)) return false;
        text.assign(buffer, std::min<size_t>(size, sizeof buffer - 1));
        return true;
    }

    int64_t Read(void *buffer, size_t size) override {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WinInet().InternetReadFile(request_, buffer, want, &got)) return -1;
        return got;
    }

    void Cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        if (internet_) WinInet().InternetCloseHandle(internet_);
    }

private:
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
};

std::unique_ptr<HttpTransport> MakeWinInetTransport() { return std::make_unique<WinInetTransport>(); }

}  // namespace

void InstallWinInetTransport() { SetHttpTransportFactory(MakeWinInetTransport); }
