// Unpacking a downloaded zip archive: any bytes either unpack or fail with a report, nothing is
// ever written outside the target folder, and a failed unpack leaves the target folder, which
// holds files of the names the seeds use, byte for byte as it was.
#include "app/DownloadFiles.h"

#include "FolderSnapshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The runs' folder, removed when the process ends.
struct RunFolder {
    fs::path path;
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // In memory where the system has such a folder: the replay writes and removes files each run.
    static const RunFolder folder{(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                                  ("zvfuzz-unzip-" + std::to_string(::getpid()))};
    const fs::path &root = folder.path;
    static const fs::path out = root / "x" / "y" / "out";
    static const std::map<std::string, std::string> before = {
        {"a.txt", "old a"}, {"dir/", ""}, {"dir/b.txt", "old b"}, {"keep.txt", "kept"}};
    // Made again only after an unpack changed it: a failed one leaves it as it was (checked).
    static bool asBefore = false;
    std::error_code ec;
    if (!asBefore) {
        fs::remove_all(root, ec);
        fs::create_directories(out / "dir");
        for (const auto &[name, bytes] : before)
            if (name.back() != '/') std::ofstream(out / name, std::ios::binary) << bytes;
        asBefore = true;
    }
    std::string report;
    const bool ok = UnzipDownloadBytes({std::string(reinterpret_cast<const char *>(data), size)}, "in.zip",
                                       out.generic_string() + "/", &report);
    if (!ok && report.empty()) abort();
    if (!ok && zvtools::SnapshotFolder(out.generic_string()) != before) abort();
    if (ok) asBefore = false;
    // Every file lies in the target folder.
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string file = e.path().generic_string(), inside = out.generic_string() + "/";
        if (file.compare(0, inside.size(), inside) != 0) abort();
    }
    return 0;
}
