// The kiropack command (see KiroPackCommand.h).
#include "KiroPackCommand.h"

#include "KiroArchive.h"

#include "MdArchive.h"
#include "MdChar.h"
#include "text/EngineText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Text beyond 2047 bytes is cut. vsnprintf returns the length it wanted, not the length it wrote,
// so the count is limited before the buffer is read.
void Append(std::string *to, const char *format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[2048];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) to->append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

int Usage(std::string *err) {
    err->append("usage: kiropack pack <folder> <archive> [--key TEXT] [--no-cipher] [--span KB]\n"
                "                     [--store|--lz|--huffman|--lz-huffman] [--code-page N]\n"
                "                     [--key-type N] [--plain-table]\n"
                "       kiropack list <archive> [--key TEXT]\n"
                "       kiropack extract <archive> <folder> [--key TEXT] [--overwrite]\n");
    return KIROPACK_USAGE;
}

// Returns the exit code so that a caller can report and leave in one statement. OpenArchive and
// Extract use it for the message alone.
int Failed(std::string *err, const std::string &message) {
    err->append("kiropack: " + message + "\n");
    return KIROPACK_FAILED;
}

struct Args {
    std::string command;
    std::vector<std::string> positional;
    KiroOptions options;
    // Tells an empty `--key ""` from no key at all.
    bool hasKey = false;
    std::string key;
    bool overwrite = false;
};

// Sets `*value` only on success. The check of `*end` refuses trailing text such as "12k", and a
// number too large for strtol comes back as the largest long, which the range check refuses for
// the limits used here.
bool ParseNumber(const std::string &text, long low, long high, long *value) {
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

// Reads `args[0]` unchecked, so the caller must rule out an empty list. Options and positional
// arguments may be mixed in any order, and of several coding options the last one wins.
bool ParseArgs(const std::vector<std::string> &args, Args *a, std::string *err) {
    a->command = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &s = args[i];
        const bool more = i + 1 < args.size();
        long n = 0;
        if (s == "--key" && more) {
            a->hasKey = true;
            a->key = args[++i];
        } else if (s == "--no-cipher") {
            a->options.encipher = false;
        } else if (s == "--span" && more && ParseNumber(args[++i], 0, 255, &n)) {
            a->options.huffmanSpanKB = int(n);
        } else if (s == "--store") {
            a->options.compression = KIRO_STORE;
        } else if (s == "--lz") {
            a->options.compression = KIRO_LZ;
        } else if (s == "--huffman") {
            a->options.compression = KIRO_HUFFMAN;
        } else if (s == "--lz-huffman") {
            a->options.compression = KIRO_LZ_HUFFMAN;
        } else if (s == "--code-page" && more && ParseNumber(args[++i], 1, 65535, &n)) {
            a->options.codePage = int(n);
        } else if (s == "--key-type" && more && ParseNumber(args[++i], 0, 65535, &n)) {
            a->options.keyType = uint16_t(n);
        } else if (s == "--plain-table") {
            a->options.compressTable = false;
        } else if (s == "--overwrite") {
            a->overwrite = true;
        } else if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            // Options with a missing or refused value end here too. `s` still names the option
            // even when `i` has moved on to the value, so `--span 300` is reported as --span.
            Append(err, "kiropack: unknown or incomplete option %s\n", s.c_str());
            return false;
        } else {
            // A lone "--" and words with a single dash count as positional.
            a->positional.push_back(s);
        }
    }
    // Pack takes the key from the options, while list and extract read `key` and `hasKey` directly
    // through OpenArchive.
    if (a->hasKey) {
        a->options.useKeyText = true;
        a->options.keyText = a->key;
    }
    return true;
}

int Pack(const Args &a, std::string *out, std::string *err) {
    if (a.positional.size() != 2) return Usage(err);
    size_t size = 0;
    std::string error;
    if (!PackKiroFolder(a.positional[0], a.positional[1], a.options, &size, &error)) return Failed(err, error);
    Append(out, "%s: %zu bytes\n", a.positional[1].c_str(), size);
    return KIROPACK_DONE;
}

bool OpenArchive(const Args &a, RESOURCE_ARCHIVE *archive, std::string *err) {
    ClearResourceArchive(archive);
    const std::u16string path = Utf8ToWideString(a.positional[0]);
    // Without --key the pointer is null, so an empty key text stays distinct from none.
    if (OpenFileArchive(archive, path.c_str(), a.hasKey ? a.key.data() : nullptr, a.key.size()) != 0) {
        Failed(err, a.positional[0] + " is no archive this key opens");
        return false;
    }
    return true;
}

// Names the stages an entry went through, ARCHIVE_NONE marking one that was not used: "lz",
// "huffman", "lz+huffman" or "stored". "(part)" follows when the storage has a raw middle.
std::string Coding(const ARCHIVE_FILE_ENTRY &e, int span) {
    ARCHIVE_STORAGE st;
    GetArchiveStorage(&e, span, &st);
    std::string s;
    if (e.lzSize != ARCHIVE_NONE) s = "lz";
    if (e.huffmanSize != ARCHIVE_NONE) s += s.empty() ? "huffman" : "+huffman";
    if (st.rawMiddle) s += "(part)";
    return s.empty() ? "stored" : s;
}

int List(const Args &a, std::string *out, std::string *err) {
    if (a.positional.size() != 1) return Usage(err);
    RESOURCE_ARCHIVE archive;
    if (!OpenArchive(a, &archive, err)) return KIROPACK_FAILED;
    Append(out, "code page %d, %s, Huffman span %d\n", archive.codePage,
           archive.noCipher ? "not enciphered" : "enciphered", archive.header.huffmanSpanKB);
    // The callback captures nothing, so the span and the output text reach it through the user
    // pointer.
    struct Listing {
        int span;
        std::string *out;
    } listing = {archive.header.huffmanSpanKB, out};
    const int walked = WalkResourceArchive(&archive, [](void *u, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
        const Listing &l = *static_cast<Listing *>(u);
        const std::string name = WideToUtf8String(path);
        const time_t t = time_t(FileTimeToUnixTime(e->lastWriteTime));
        char when[32] = "";
        // gmtime returns null for a time it cannot represent; the column then stays blank. Times
        // are shown in UTC.
        if (struct tm *tm = std::gmtime(&t)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", tm);
        if (e->attributes & ARCHIVE_ATTR_DIRECTORY) {
            // Folders show no sizes and end in a backslash.
            Append(l.out, "%12s %12s %-16s %s  %s\\\n", "", "", "folder", when, name.c_str());
        } else {
            ARCHIVE_STORAGE st;
            GetArchiveStorage(e, l.span, &st);
            Append(l.out, "%12llu %12llu %-16s %s  %s\n", static_cast<unsigned long long>(e->size),
                   static_cast<unsigned long long>(st.storedSize), Coding(*e, l.span).c_str(), when, name.c_str());
        }
        return 0;
    }, &listing);
    // The archive is closed before the result is looked at, so a damaged one is closed as well.
    // Lines listed before the walk failed stay in `*out`.
    CloseResourceArchive(&archive);
    return walked == 0 ? KIROPACK_DONE : Failed(err, "the archive is damaged");
}

int Extract(const Args &a, std::string *out, std::string *err) {
    if (a.positional.size() != 2) return Usage(err);
    RESOURCE_ARCHIVE archive;
    if (!OpenArchive(a, &archive, err)) return KIROPACK_FAILED;
    std::vector<std::string> problems;
    // Problems do not stop the extraction. Each becomes a message of its own, and a single one
    // makes the exit code KIROPACK_FAILED even though other files were written and counted.
    const int files = ExtractKiroArchive(&archive, a.positional[1], &problems, a.overwrite);
    CloseResourceArchive(&archive);
    for (const std::string &p : problems) Failed(err, p);
    Append(out, "%d files extracted\n", files);
    return problems.empty() ? KIROPACK_DONE : KIROPACK_FAILED;
}

} // namespace

// The options are parsed before the command word is checked, so a bad option is reported first
// even when the command is unknown too. Each command checks its own number of positional
// arguments.
int RunKiroPack(const std::vector<std::string> &args, std::string *out, std::string *err) {
    if (args.empty()) return Usage(err);
    Args a;
    if (!ParseArgs(args, &a, err)) return KIROPACK_USAGE;
    if (a.command == "pack") return Pack(a, out, err);
    if (a.command == "list") return List(a, out, err);
    if (a.command == "extract") return Extract(a, out, err);
    return Usage(err);
}
