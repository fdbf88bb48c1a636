// The check of an archive file on arbitrary images (written to a file of this process): it ends
// cleanly, and an archive it finds whole opens and gives every file its names find whole.
#include "MdArchive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Whole {
    RESOURCE_ARCHIVE *archive;
    int files;
};

int ReadsWhole(void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
    Whole &w = *static_cast<Whole *>(user);
    if (++w.files > 200 || (e->attributes & ARCHIVE_ATTR_DIRECTORY)) return 0;
    // Found by its name (the name's two copies may disagree in a made-up archive, and then the
    // lookup finds nothing), the file reads whole: the check decoded every file.
    uint64_t offset = 0, size = 0;
    if (FindResourceArchiveEntry(w.archive, 1200, path, &offset, &size) != 0 || size > (16u << 20)) return 0;
    std::vector<uint8_t> data(size_t(size) + 1);
    if (ReadResourceArchiveFile(w.archive, path, data.data(), data.size()) != int64_t(size)) {
        std::fprintf(stderr, "fuzz_archivecheck: a file of an archive checked whole does not read\n");
        std::abort();
    }
    return 0;
}

const std::u16string &ImagePath() {
    static const std::u16string path =
        (std::filesystem::temp_directory_path() / ("zv_fuzz_archivecheck_" + std::to_string(getpid()) + ".kiro")).u16string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::filesystem::path path(ImagePath());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    ARCHIVE_CHECK check;
    const int result = CheckArchiveFile(ImagePath().c_str(), nullptr, 0, u"", &check);
    if ((result == 0) != (check.damage == ARCHIVE_INTACT)) std::abort();
    if (result == 0) {
        RESOURCE_ARCHIVE a;
        ClearResourceArchive(&a);
        if (OpenFileArchive(&a, ImagePath().c_str(), nullptr, 0) != 0) {
            std::fprintf(stderr, "fuzz_archivecheck: an archive checked whole does not open\n");
            std::abort();
        }
        Whole w = {&a, 0};
        WalkResourceArchive(&a, ReadsWhole, &w);
        CloseResourceArchive(&a);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}
