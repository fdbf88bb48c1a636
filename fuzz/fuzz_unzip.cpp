// Unpacking a downloaded zip archive: any bytes either unpack or fail with a report, nothing is
// ever written outside the target folder, and a failed unpack leaves nothing in it.
#include "app/DownloadFiles.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // In memory where the system has such a folder: the replay writes and removes files each run.
    static const fs::path root = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                                 ("zvfuzz-unzip-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path out = root / "x" / "y" / "out";
    fs::create_directories(out);
    std::string report;
    const bool ok = UnzipDownloadBytes({std::string(reinterpret_cast<const char *>(data), size)}, "in.zip",
                                       out.generic_string() + "/", &report);
    if (!ok && report.empty()) abort();
    if (!ok && !fs::is_empty(out)) abort();
    // Every file lies in the target folder.
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string file = e.path().generic_string(), inside = out.generic_string() + "/";
        if (file.compare(0, inside.size(), inside) != 0) abort();
    }
    fs::remove_all(root, ec);
    return 0;
}
