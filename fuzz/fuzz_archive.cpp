// The archive opener on arbitrary images: opening, walking the tree, reading every file (decoded
// and deciphered), searching by name. A malformed image must fail cleanly.
#include "MdArchive.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
struct Ctx {
    RESOURCE_ARCHIVE *archive;
    int files;
};

int ReadEach(void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
    Ctx &c = *static_cast<Ctx *>(user);
    if (++c.files > 200) return 1;
    if (e->attributes & ARCHIVE_ATTR_DIRECTORY) return 0;
    const int64_t size = ReadResourceArchiveFile(c.archive, path, nullptr, 0);
    if (size < 0 || size > (16 << 20)) return 0;
    std::vector<uint8_t> data(size_t(size) + 1);
    ReadResourceArchiveFile(c.archive, path, data.data(), data.size());
    uint64_t offset, bytes;
    FindResourceArchiveEntry(c.archive, 1200, path, &offset, &bytes);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Copied, or used in place kept enciphered (the image must then come back unchanged).
    std::vector<uint8_t> image(data, data + size);
    const int inPlace = size > 0 && (data[size - 1] & 1);
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    if (OpenResourceArchiveInMemory(&a, image.empty() ? nullptr : image.data(), image.size(), !inPlace, 1,
                                    nullptr, nullptr) != 0)
        return 0;
    Ctx c = {&a, 0};
    WalkResourceArchive(&a, ReadEach, &c);
    ReadResourceArchiveFile(&a, u"..\\x", nullptr, 0);
    CloseResourceArchive(&a);
    if (inPlace && (image.size() != size || std::memcmp(image.data(), data, size) != 0)) __builtin_trap();
    return 0;
}
