// Archives opened from a file (the table read through the file, files read straight from it or
// decoded whole) and from memory, read through their streams: every file of every folder listed
// by the folder search, read in pieces with seeks between them. The last byte of the input steers
// the reads and is not part of the image. A malformed archive must fail cleanly, and a file that
// opens must read back the same bytes as the whole-file read.
#include "MdArchive.h"
#include "MdArchiveInternal.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Steer {
    uint32_t state;
    uint32_t Next(uint32_t range) {
        state = state * 1103515245u + 12345u;
        return range ? (state >> 8) % range : 0;
    }
};

// The archive file: one per process, in the temporary folder, removed after each input (libFuzzer
// may end the process without running exit handlers).
struct ArchiveFile {
    std::string narrow = std::string(P_tmpdir) + "/zv_fuzz_archive_" + std::to_string(getpid()) + ".kiro";
    std::u16string wide = std::u16string(narrow.begin(), narrow.end());
    bool Write(const uint8_t *data, size_t size) const {
        FILE *f = std::fopen(narrow.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }
    ~ArchiveFile() { std::remove(narrow.c_str()); }
};

// A listed name may occur twice in a malformed folder; the path then reaches the first of them.
void ReadFile(RESOURCE_ARCHIVE *a, const std::u16string &inner, Steer &steer) {
    const int64_t whole = ReadResourceArchiveFile(a, inner.c_str(), nullptr, 0);
    if (whole < 0 || whole > (4 << 20)) return;
    std::vector<uint8_t> expected(size_t(whole) + 1);
    if (ReadResourceArchiveFile(a, inner.c_str(), expected.data(), expected.size()) != whole) __builtin_trap();

    ARCHIVE_STREAM s;
    if (OpenArchiveStream(&s, a, inner.c_str(), 0) != 0) __builtin_trap(); // it opened a moment ago
    std::vector<uint8_t> piece(4096);
    for (int step = 0; step < 12; ++step) {
        switch (steer.Next(4)) {
        case 0: SeekArchiveStream(&s, int64_t(steer.Next(uint32_t(whole) + 2)) - 1, 0); break;
        case 1: SeekArchiveStream(&s, int64_t(steer.Next(64)) - 32, 1); break;
        case 2: SeekArchiveStream(&s, -int64_t(steer.Next(64)), 2); break;
        default: break;
        }
        const int64_t at = TellArchiveStream(&s);
        if (at < 0 || at > whole) __builtin_trap();
        const size_t want = steer.Next(uint32_t(piece.size()));
        const size_t got = ReadArchiveStream(&s, piece.data(), want);
        if (got > want || uint64_t(at) + got > uint64_t(whole)) __builtin_trap();
        if (std::memcmp(piece.data(), expected.data() + at, got) != 0) __builtin_trap();
        if (got < want && !EofArchiveStream(&s) && want > 0 && uint64_t(at) + got < uint64_t(whole)) __builtin_trap();
    }
    CloseArchiveStream(&s);
}

// Every folder reached by the folder search, breadth first, at most `budget` entries in all.
void ListAndRead(RESOURCE_ARCHIVE *a, Steer &steer) {
    std::vector<std::u16string> folders = {u""};
    int budget = 64;
    for (size_t f = 0; f < folders.size() && budget > 0; ++f) {
        uint64_t record = 0;
        if (FindArchiveDirectory(a, folders[f].c_str(), &record) != 0) continue;
        ARCHIVE_DIR_RECORD dir;
        if (GetArchiveDirRecord(a, record, &dir) != 0) continue;
        for (uint64_t i = 0; i < dir.count && budget > 0; ++i, --budget) {
            ARCHIVE_FILE_ENTRY e;
            char16_t upper[260], written[260];
            if (GetArchiveDirEntry(a, record, i, &e, upper, written, 260) != 0) break;
            const std::u16string inner = folders[f].empty() ? std::u16string(written) : folders[f] + u"\\" + written;
            if (e.attributes & ARCHIVE_ATTR_DIRECTORY)
                folders.push_back(inner);
            else
                ReadFile(a, inner, steer);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Steer steer{data[size - 1] * 2654435761u + 1};
    --size;
    const int fromFile = data[size] & 1;
    RESOURCE_ARCHIVE a;
    ClearResourceArchive(&a);
    std::vector<uint8_t> image(data, data + size);
    ArchiveFile file;
    if (fromFile) {
        if (!file.Write(data, size)) return 0;
        if (OpenFileArchive(&a, file.wide.c_str(), nullptr, 0) != 0) return 0;
    } else if (OpenResourceArchiveInMemory(&a, image.empty() ? nullptr : image.data(), image.size(), 0,
                                           (data[size] >> 1) & 1, nullptr, nullptr) != 0) {
        return 0;
    }
    ListAndRead(&a, steer);
    CloseResourceArchive(&a);
    if (!fromFile && (image.size() != size || (size && std::memcmp(image.data(), data, size) != 0))) __builtin_trap();
    return 0;
}
