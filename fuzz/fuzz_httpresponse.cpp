// The download worker on any HTTP response: the input is what a server sends (status line,
// headers, body), served by the fake transport in reads of a chosen size. Every download ends, as
// finished (status 1) or failed (-1). A finished one took exactly a complete 200 response whose
// length, when it gave one, was the body's: the file holds the body, the string variable the body
// up to its first NUL. A failed one leaves the old file and the old string as they were. A zip
// target writes nothing outside its folder, and a complete 200 response that fails to unpack is
// reported.
//
// The download's timeouts are counted by a clock of the target's own that never moves: a worker
// slowed by a busy machine never times out, so every outcome is the response's.
//
// Input: byte 0 the target (mod 3: 0 a file, 1 a string variable, 2 a zip archive into a folder),
// byte 1 the size of each read minus 1, then the response's bytes.
#include "app/Download.h"
#include "app/StartupState.h"
#include "data/DataServices.h"
#include "data/VariableStore.h"

#include "FakeHttpTransport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_httpresponse: %s\n", what);
    std::abort();
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr char kOld[] = "old";

// The runs' folder, removed when the process ends.
struct RunFolder {
    fs::path path;
    ~RunFolder() {
        std::error_code ec;
        fs::current_path(path.parent_path(), ec);
        fs::remove_all(path, ec);
    }
};
constexpr int32_t kStringMode = 3000002;  // string variable 2

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // In memory where the system has such a folder: each run writes and removes files.
    static const zvtools::ManualDownloadClock clock;
    static const RunFolder folder{(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                                  ("zvfuzz-http-" + std::to_string(::getpid()))};
    const fs::path &root = folder.path;
    const int target = data[0] % 3;
    const size_t chunk = static_cast<size_t>(data[1]) + 1;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    zvtools::FakeHttpResponse response = zvtools::ParseFakeHttpResponse(text, chunk);
    std::string body;
    for (const std::string &c : response.chunks) body += c;

    std::error_code ec;
    const fs::path game = root / "game";
    fs::remove_all(game / "unz", ec);
    fs::create_directories(game);
    std::ofstream(game / "got.bin", std::ios::binary | std::ios::trunc) << kOld;
    ExeFolderText() = game.generic_string() + "/";
    GetVariableStore().stringVariables.assign(3, kOld);
    int reports = 0;
    DataServices services = MakeDefaultDataServices();
    services.reportError = [&reports](bool, const std::string &, const std::string &, const std::string &) { ++reports; };
    ScopedDataServices scope(services);

    const bool complete = response.status == 200 &&
                          (!response.hasLength || ParseContentLength(response.lengthText) == static_cast<int64_t>(body.size()));
    {
        zvtools::InstallFakeHttp fake(std::move(response));
        const int mode = target == 1 ? kStringMode : target == 2 ? -2 : 0;
        const std::string where = target == 2 ? "unz/" : "got.bin";
        if (!StartDownload("http://h/got.bin", where, target == 1, mode, nullptr, false, std::string(), false))
            Fail("the download did not start");
        if (!zvtools::AwaitDownloadEnd()) Fail("the download never ended");
    }
    const int status = GetDownloadState().published.status;
    if (status != 1 && status != -1) Fail("a download ended with neither status");
    if (status == 1 && !complete) Fail("an incomplete response was taken");
    const std::string &string = GetVariableStore().stringVariables[2];
    switch (target) {
    case 0:
        if (status != (complete ? 1 : -1)) Fail("a complete response failed");
        if (ReadFile(game / "got.bin") != (status == 1 ? body : kOld)) Fail("the file is not the body or the old file");
        break;
    case 1:
        if (status != (complete ? 1 : -1)) Fail("a complete response failed");
        if (string != (status == 1 ? std::string(body.c_str()) : std::string(kOld))) Fail("the string variable");
        break;
    default:
        if (status == -1 && complete && reports == 0) Fail("a failed unpack was not reported");
        for (const auto &e : fs::recursive_directory_iterator(root)) {
            const std::string file = e.path().generic_string(), inside = (game / "unz").generic_string() + "/";
            if (e.is_regular_file() && e.path() != game / "got.bin" && file.compare(0, inside.size(), inside) != 0)
                Fail("a file outside the zip's folder");
        }
        break;
    }
    if (target != 1 && string != kOld) Fail("a string variable changed");
    if (ReadFile(game / "got.bin") != kOld && !(target == 0 && status == 1)) Fail("the old file changed");
    return 0;
}
