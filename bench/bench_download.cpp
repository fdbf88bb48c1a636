// The download service against its peers, on the same data in one run (medians of interleaved
// repetitions, ratios after the table):
//   - Download: a 64 MB body from a server of this program on 127.0.0.1 into a file, by the
//     download worker (StartDownload and the frame polls, over a plain socket transport of this
//     benchmark) against libcurl in the same process (an easy handle, the body written to a file
//     with stdio).
//   - Unzip: UnzipDownload of a 100 MB zip (text-like and image-like files deflated, media-like
//     files stored) into a folder, against minizip's reader writing the same files with stdio.
// The files go to /dev/shm where the system has it, so the disk's speed weighs on neither side.
#include "app/Download.h"
#include "app/DownloadFiles.h"
#include "app/StartupState.h"
#include "data/DataServices.h"

#include "ZipFileWriter.h"

#include "BenchRatio.h"

#include <unzip.h>

#ifdef ZV_HAVE_CURL
#include <curl/curl.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kDownloadBytes = 64u << 20;
constexpr size_t kZipBytes = 100u << 20;

fs::path WorkFolder() {
    static const fs::path folder = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path f = base / ("zvbench-download-" + std::to_string(::getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// ---- The loopback server -------------------------------------------------------------------------

// Answers every connection on 127.0.0.1 with the body (Content-Length given, then closed), until
// it is destroyed.
class LoopbackServer {
public:
    explicit LoopbackServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return port_; }
    // The processor time the server's thread has used so far, in seconds.
    double ThreadSeconds() {
        clockid_t clock;
        timespec t{};
        if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &t) != 0)
            return 0.0;
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

private:
    void Serve() {
        while (!stop_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, size_t(got));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            SendAll(client, head.data(), head.size());
            SendAll(client, body_.data(), body_.size());
            ::close(client);
        }
    }
    static void SendAll(int socket, const char *data, size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return;
            data += sent;
            size -= size_t(sent);
        }
    }

    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LoopbackServer &Server() {
    static LoopbackServer server([] {
        std::string body(kDownloadBytes, '\0');
        std::mt19937 rng(7);
        for (char &c : body) c = char(rng());
        return body;
    }());
    return server;
}

// ---- A plain socket transport for the worker -------------------------------------------------------

class SocketTransport : public HttpTransport {
public:
    ~SocketTransport() override {
        if (socket_ >= 0) ::close(socket_);
    }
    bool Send(const HttpRequest &request, HttpConnectionWatch &watch) override {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(request.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return false;
        watch.Connected();
        const std::string text = request.verb + " " + request.path + " HTTP/1.1\r\nHost: " + request.host +
                                 "\r\nUser-Agent: " + request.userAgent + "\r\nConnection: close\r\n" + request.headers;
        if (::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return false;
        // The head, and whatever of the body came with it.
        char buffer[4096];
        size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            pending_.append(buffer, size_t(got));
        }
        head_ = pending_.substr(0, end + 2);
        pending_.erase(0, end + 4);
        return true;
    }
    int StatusCode() override { return head_.size() > 12 ? std::atoi(head_.c_str() + 9) : -1; }
    bool LocationText(std::string &) override { return false; }  // the server never redirects
    bool ContentLengthText(std::string &text) override {
        const size_t at = head_.find("Content-Length: ");
        if (at == std::string::npos) return false;
        text = head_.substr(at + 16, head_.find("\r\n", at) - at - 16);
        return true;
    }
    int64_t Read(void *buffer, size_t size) override {
        if (!pending_.empty()) {
            const size_t n = std::min(size, pending_.size());
            std::memcpy(buffer, pending_.data(), n);
            pending_.erase(0, n);
            return int64_t(n);
        }
        const ssize_t got = ::recv(socket_, buffer, size, 0);
        return got < 0 ? -1 : int64_t(got);
    }
    void Cancel() override { ::shutdown(socket_, SHUT_RDWR); }

private:
    int socket_ = -1;
    std::string head_, pending_;
};

std::unique_ptr<HttpTransport> MakeSocketTransport() { return std::make_unique<SocketTransport>(); }

std::string Url() { return "http://127.0.0.1:" + std::to_string(Server().Port()) + "/body.bin"; }

// The processor time of the whole process but the server's thread, in seconds: the client's side of
// a download wherever it runs (the worker thread, the polling thread, libcurl on the calling thread).
double ClientSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9 - Server().ThreadSeconds();
}

void Download_Ours(benchmark::State &state) {
    const fs::path game = WorkFolder() / "game";
    fs::create_directories(game);
    ExeFolderText() = game.string() + "/";
    SetHttpTransportFactory(MakeSocketTransport);
    const std::string url = Url();
    for (auto _ : state) {
        const double start = ClientSeconds();
        if (!StartDownload(url, "body.bin", false, 0, nullptr, false, std::string(), false)) {
            state.SkipWithError("the download did not start");
            return;
        }
        while (GetDownloadState().busy) {
            PollDownload();
            if (GetDownloadState().busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (GetDownloadState().published.status != 1 || fs::file_size(game / "body.bin") != kDownloadBytes) {
            state.SkipWithError("the download failed");
            return;
        }
        state.SetIterationTime(ClientSeconds() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}

#ifdef ZV_HAVE_CURL
void Download_Reference(benchmark::State &state) {
    const std::string url = Url(), out = (WorkFolder() / "curl.bin").string();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    for (auto _ : state) {
        const double start = ClientSeconds();
        std::FILE *file = std::fopen(out.c_str(), "wb");
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode code = file ? curl_easy_perform(curl) : CURLE_WRITE_ERROR;
        const bool closed = file && std::fclose(file) == 0;
        if (code != CURLE_OK || !closed || fs::file_size(out) != kDownloadBytes) {
            state.SkipWithError("libcurl did not fetch the body");
            break;
        }
        state.SetIterationTime(ClientSeconds() - start);
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}
#endif

// ---- Unzip ---------------------------------------------------------------------------------------

const fs::path &ZipPath() {
    static const fs::path path = [] {
        std::mt19937 rng(11);
        std::vector<zvtools::ZipEntry> entries;
        size_t total = 0;
        static const char *words[] = {"map", "event", "picture", "sound", "variable", "\r\n", "17", "Hero"};
        for (int i = 0; total < kZipBytes; ++i) {
            zvtools::ZipEntry e;
            e.name = "dir" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".bin";
            const size_t size = 256u << 10;
            switch (i % 3) {
            case 0:  // text-like
                while (e.data.size() < size) e.data += std::string(words[rng() % 8]) + " ";
                e.data.resize(size);
                break;
            case 1: {  // image-like rows with small steps
                e.data.resize(size);
                uint8_t v = 0;
                for (size_t k = 0; k < size; ++k) e.data[k] = char(v = uint8_t(v + (rng() % 5 == 0 ? 1 : 0)));
                break;
            }
            default:  // media-like, stored
                e.data.resize(size);
                for (char &c : e.data) c = char(rng());
                e.deflate = false;
                break;
            }
            total += size;
            entries.push_back(std::move(e));
        }
        const fs::path zip = WorkFolder() / "pack.zip";
        const std::vector<uint8_t> bytes = zvtools::BuildZip(entries, (WorkFolder() / "scratch.zip").string());
        std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return zip;
    }();
    return path;
}

void Unzip_Ours(benchmark::State &state) {
    const fs::path &zip = ZipPath();
    const fs::path out = WorkFolder() / "ours";
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        std::string report;
        if (!UnzipDownload(zip.string(), out.string() + "/", &report)) {
            state.SkipWithError(report.c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kZipBytes));
}

// minizip's reader: every entry read whole and written with stdio, its folders made first.
bool MinizipUnzip(const fs::path &zip, const fs::path &out) {
    unzFile file = unzOpen64(zip.string().c_str());
    if (!file) return false;
    std::vector<char> buffer(1 << 16);
    bool ok = unzGoToFirstFile(file) == UNZ_OK;
    while (ok) {
        char name[512];
        unz_file_info64 info;
        ok = unzGetCurrentFileInfo64(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(file) == UNZ_OK;
        if (!ok) break;
        const fs::path target = out / name;
        fs::create_directories(target.parent_path());
        FILE *f = std::fopen(target.string().c_str(), "wb");
        int got;
        while (f && (got = unzReadCurrentFile(file, buffer.data(), unsigned(buffer.size()))) > 0)
            std::fwrite(buffer.data(), 1, size_t(got), f);
        ok = f && std::fclose(f) == 0 && unzCloseCurrentFile(file) == UNZ_OK;
        const int next = unzGoToNextFile(file);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        ok = ok && next == UNZ_OK;
    }
    unzClose(file);
    return ok;
}

void Unzip_Reference(benchmark::State &state) {
    const fs::path &zip = ZipPath();
    const fs::path out = WorkFolder() / "reference";
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        if (!MinizipUnzip(zip, out)) {
            state.SkipWithError("minizip could not unpack the archive");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kZipBytes));
}

// A download runs on threads of its own (ours on the worker, both against the server's thread): its
// time is the processor time of the process but the server (ClientSeconds). An unzip runs on the
// calling thread: its time is that thread's processor time.
BENCHMARK(Download_Ours)->Name("Download/Ours")->Unit(benchmark::kMillisecond)->UseManualTime();
#ifdef ZV_HAVE_CURL
BENCHMARK(Download_Reference)->Name("Download/Reference")->Unit(benchmark::kMillisecond)->UseManualTime();
#endif
BENCHMARK(Unzip_Ours)->Name("Unzip/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Unzip_Reference)->Name("Unzip/Reference")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Reports of a failed download go nowhere.
    DataServices services = MakeDefaultDataServices();
    services.reportError = [](bool, const std::string &, const std::string &, const std::string &) {};
    ScopedDataServices scope(services);
    const int result = RunRatioBenchmarks(argc, argv);
    std::error_code ec;
    fs::remove_all(WorkFolder(), ec);
    return result;
}
