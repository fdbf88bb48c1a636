// kiropack: packs a folder into a resource archive, lists an archive, extracts one.
//
//   kiropack pack <folder> <archive> [options]
//   kiropack list <archive> [--key TEXT]
//   kiropack extract <archive> <folder> [--key TEXT]
//
// Options of pack:
//   --key TEXT        key text (default: the built-in one)
//   --no-cipher       store nothing enciphered
//   --span KB         Huffman-code only the first and last KB of larger streams (0..254; 255 = all)
//   --store | --lz | --huffman | --lz-huffman
//                     one coding for every file (default: LZ and Huffman where they pay)
//   --code-page N     code page of the names (65001, 932, 1200, ...; default 65001)
//   --key-type N      the key type kept in the header (0, 300, 314)
//   --plain-table     store the table block without compression
#include "KiroArchive.h"

#include "MdChar.h"
#include "MdFileInternal.h"
#include "MdArchive.h"
#include "text/EngineText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static int Usage() {
    std::fprintf(stderr,
                 "usage: kiropack pack <folder> <archive> [--key TEXT] [--no-cipher] [--span KB]\n"
                 "                     [--store|--lz|--huffman|--lz-huffman] [--code-page N]\n"
                 "                     [--key-type N] [--plain-table]\n"
                 "       kiropack list <archive> [--key TEXT]\n"
                 "       kiropack extract <archive> <folder> [--key TEXT]\n");
    return 2;
}

static std::u16string ToWide(const std::string &utf8) {
    std::vector<char16_t> out(utf8.size() + 1);
    ConvertStringCharCode(utf8.c_str(), -1, CHAR_CODE_FORMAT_UTF8, out.data(), out.size() * 2, CHAR_CODE_FORMAT_UTF16LE);
    return out.data();
}

namespace {
struct Args {
    std::vector<std::string> positional;
    KiroOptions options;
    bool hasKey = false;
    std::string key;
};
} // namespace

static bool ParseNumber(const char *text, long low, long high, long *value) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

static bool ParseArgs(int argc, char **argv, Args *a) {
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        const bool more = i + 1 < argc;
        long n = 0;
        if (s == "--key" && more) {
            a->hasKey = true;
            a->key = argv[++i];
        } else if (s == "--no-cipher") {
            a->options.encipher = false;
        } else if (s == "--span" && more && ParseNumber(argv[++i], 0, 255, &n)) {
            a->options.huffmanSpanKB = int(n);
        } else if (s == "--store") {
            a->options.compression = KIRO_STORE;
        } else if (s == "--lz") {
            a->options.compression = KIRO_LZ;
        } else if (s == "--huffman") {
            a->options.compression = KIRO_HUFFMAN;
        } else if (s == "--lz-huffman") {
            a->options.compression = KIRO_LZ_HUFFMAN;
        } else if (s == "--code-page" && more && ParseNumber(argv[++i], 1, 65535, &n)) {
            a->options.codePage = int(n);
        } else if (s == "--key-type" && more && ParseNumber(argv[++i], 0, 65535, &n)) {
            a->options.keyType = uint16_t(n);
        } else if (s == "--plain-table") {
            a->options.compressTable = false;
        } else if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "kiropack: unknown or incomplete option %s\n", s.c_str());
            return false;
        } else {
            a->positional.push_back(s);
        }
    }
    if (a->hasKey) {
        a->options.useKeyText = true;
        a->options.keyText = a->key;
    }
    return true;
}

static int Pack(const Args &a) {
    if (a.positional.size() != 2) return Usage();
    KiroNode root;
    std::string error;
    if (!ReadFolderTree(a.positional[0], &root, &error)) {
        std::fprintf(stderr, "kiropack: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> image;
    if (!BuildKiroArchive(root, a.options, image, &error)) {
        std::fprintf(stderr, "kiropack: %s\n", error.c_str());
        return 1;
    }
    if (!WriteWholeFile(a.positional[1], image)) {
        std::fprintf(stderr, "kiropack: cannot write %s\n", a.positional[1].c_str());
        return 1;
    }
    std::printf("%s: %zu bytes\n", a.positional[1].c_str(), image.size());
    return 0;
}

static bool OpenArchive(const Args &a, RESOURCE_ARCHIVE *archive) {
    ClearResourceArchive(archive);
    const std::u16string path = ToWide(a.positional[0]);
    if (OpenFileArchive(archive, path.c_str(), a.hasKey ? a.key.data() : nullptr, a.key.size()) != 0) {
        std::fprintf(stderr, "kiropack: %s is no archive this key opens\n", a.positional[0].c_str());
        return false;
    }
    return true;
}

static std::string Coding(const ARCHIVE_FILE_ENTRY &e, int span) {
    ARCHIVE_STORAGE st;
    GetArchiveStorage(&e, span, &st);
    std::string s;
    if (e.lzSize != ARCHIVE_NONE) s = "lz";
    if (e.huffmanSize != ARCHIVE_NONE) s += s.empty() ? "huffman" : "+huffman";
    if (st.rawMiddle) s += "(part)";
    return s.empty() ? "stored" : s;
}

static int List(const Args &a) {
    if (a.positional.size() != 1) return Usage();
    RESOURCE_ARCHIVE archive;
    if (!OpenArchive(a, &archive)) return 1;
    std::printf("code page %d, %s, Huffman span %d\n", archive.codePage,
                archive.noCipher ? "not enciphered" : "enciphered", archive.header.huffmanSpanKB);
    struct Ctx {
        int span;
    } ctx = {archive.header.huffmanSpanKB};
    WalkResourceArchive(&archive, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
        const int span = static_cast<Ctx *>(u)->span;
        const std::string name = WideToUtf8String(path);
        const time_t t = time_t(FileTimeToUnixTime(e->lastWriteTime));
        char when[32] = "";
        if (struct tm *tm = std::gmtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", tm);
        if (e->attributes & ARCHIVE_ATTR_DIRECTORY) {
            std::printf("%12s %12s %-16s %s  %s\\\n", "", "", "folder", when, name.c_str());
        } else {
            ARCHIVE_STORAGE st;
            GetArchiveStorage(e, span, &st);
            std::printf("%12llu %12llu %-16s %s  %s\n", static_cast<unsigned long long>(e->size),
                        static_cast<unsigned long long>(st.storedSize), Coding(*e, span).c_str(), when, name.c_str());
        }
        return 0;
    }, &ctx);
    CloseResourceArchive(&archive);
    return 0;
}

static int Extract(const Args &a) {
    if (a.positional.size() != 2) return Usage();
    RESOURCE_ARCHIVE archive;
    if (!OpenArchive(a, &archive)) return 1;
    std::vector<std::string> problems;
    const int files = ExtractKiroArchive(&archive, a.positional[1], &problems);
    CloseResourceArchive(&archive);
    for (const std::string &p : problems) std::fprintf(stderr, "kiropack: %s\n", p.c_str());
    std::printf("%d files extracted\n", files);
    return problems.empty() ? 0 : 1;
}

int main(int argc, char **argv) {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    if (argc < 2) return Usage();
    Args a;
    if (!ParseArgs(argc, argv, &a)) return 2;
    const std::string command = argv[1];
    if (command == "pack") return Pack(a);
    if (command == "list") return List(a);
    if (command == "extract") return Extract(a);
    return Usage();
}
