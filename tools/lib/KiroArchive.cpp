// The archive writer. Layout: the 64-byte header, the data area (each file's stored bytes), then
// the table block (names, file entries, directory records), LZ- and Huffman-coded and enciphered.
#include "KiroArchive.h"

#include "MdChar.h"
#include "MdFileInternal.h"
#include "MdArchive.h"
#include "MdArchiveFormat.h"
#include "MdArchiveInternal.h"
#include "MdAtomicWrite.h"
#include "text/EngineText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

// A FILETIME counts 100-nanosecond ticks from 1601-01-01, and 11644473600 is the number of seconds
// from then to 1970-01-01. Unix time 0 becomes 116444736000000000.
uint64_t UnixTimeToFileTime(int64_t seconds) { return uint64_t(seconds + 11644473600ll) * 10000000ull; }
// The division drops the fraction of a second, so a round trip from Unix time and back is exact,
// but one that starts from a file time may lose up to a second.
int64_t FileTimeToUnixTime(uint64_t fileTime) { return int64_t(fileTime / 10000000ull) - 11644473600ll; }

namespace {

// A name in the archive's code page.
bool EncodeName(const std::string &utf8, int codePage, std::vector<uint8_t> &out, std::string *error) {
    // UTF-8 text never needs more UTF-16 units than it has bytes, so its size plus one for the
    // terminator is enough room. The capacity is passed in bytes, hence the factor 2.
    std::vector<char16_t> wide(utf8.size() + 1);
    ConvertStringCharCode(utf8.c_str(), -1, CHAR_CODE_FORMAT_UTF8, wide.data(), wide.size() * 2, CHAR_CODE_FORMAT_UTF16LE);
    const size_t units = WideLength(wide.data());
    // Sized for the worst case of four bytes a unit and some spare; the next resize cuts it to the
    // length the conversion returns.
    out.resize(units * 4 + 4);
    bool ok;
    out.resize(WideToArchiveName(codePage, wide.data(), units, out.data(), out.size(), &ok));
    if (!ok && error) *error = "the name \"" + utf8 + "\" cannot be written in code page " + std::to_string(codePage);
    return ok;
}

// One node of the tree at its place in the file table: the index in `entries` is also the index of
// the written record. `node` points into the caller's tree, which must stay unchanged while the
// archive is built.
struct FlatEntry {
    const KiroNode *node;
    size_t parentDir;     // index into dirs of the folder holding it
    std::vector<uint8_t> name, upper;
    // Counted in 4-byte steps: the upper-case name and the name as written each take 4 * L bytes
    // in the table.
    int nameUnits = 0;    // L
    uint16_t checksum = 0;
    uint64_t nameOffset = 0;
    size_t dirIndex = 0;  // for folders: their record
    ARCHIVE_FILE_ENTRY entry{};
};

// One directory record. Its children are the entries first .. first + count - 1, which works
// because a folder's children are appended in one go.
struct FlatDir {
    size_t entry;       // its own file entry
    size_t parent;      // SIZE_MAX for the root
    size_t first = 0, count = 0;
};

void AppendLe(std::vector<uint8_t> &v, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(value >> (8 * i)));
}

// Codes one file's data; fills the entry's size fields and returns the stored bytes.
std::vector<uint8_t> StoreData(const std::vector<uint8_t> &data, int mode, const KiroOptions &o,
                               ARCHIVE_FILE_ENTRY *e) {
    // ARCHIVE_NONE in a size field means that stage was not applied, so both start that way and
    // are set only when a stage's result is kept.
    e->size = data.size();
    e->lzSize = ARCHIVE_NONE;
    e->huffmanSize = ARCHIVE_NONE;
    const bool autoMode = mode == KIRO_AUTO;
    std::vector<uint8_t> stage = data;
    if (autoMode || mode == KIRO_LZ || mode == KIRO_LZ_HUFFMAN) {
        std::vector<uint8_t> lz;
        EncodeLibLz(data.data(), data.size(), lz, o.lz);
        // A forced mode keeps the LZ result even when it grew; automatic mode wants it strictly
        // smaller. An empty file in automatic mode therefore stays plain.
        if (!autoMode || lz.size() < data.size()) {
            e->lzSize = lz.size();
            stage.swap(lz);
        }
    }
    if (autoMode || mode == KIRO_HUFFMAN || mode == KIRO_LZ_HUFFMAN) {
        const size_t span = size_t(o.huffmanSpanKB) * 1024;
        // Only the first and last `span` bytes are coded when the two do not meet. With a span of
        // 10 KB, 30000 bytes are coded in part, while 20480 bytes (exactly two spans) are coded
        // whole.
        const bool partial = o.huffmanSpanKB != ARCHIVE_SPAN_WHOLE && stage.size() > 2 * span;
        std::vector<uint8_t> coded;
        if (partial) {
            std::vector<uint8_t> ends(stage.begin(), stage.begin() + span);
            ends.insert(ends.end(), stage.end() - span, stage.end());
            EncodeLibHuffman(ends.data(), ends.size(), coded);
        } else {
            EncodeLibHuffman(stage.data(), stage.size(), coded);
        }
        // Taken before the plain middle is appended: the field holds the length of the coded ends
        // alone, which is also where the middle begins in the stored bytes.
        const size_t huffmanSize = coded.size();
        if (partial) coded.insert(coded.end(), stage.begin() + span, stage.end() - span);
        // The most bytes the result may have for automatic mode to keep it. For 1000 bytes and a
        // minimum saving of 10 percent that is 900, with the plain middle counted in. The clamp
        // keeps 100 minus the percentage from going below zero.
        const uint64_t worth = uint64_t(stage.size()) * uint64_t(100 - std::clamp(o.huffmanMinSavingPercent, 0, 100)) / 100;
        if (!autoMode || (coded.size() < stage.size() && coded.size() <= worth)) {
            e->huffmanSize = huffmanSize;
            stage.swap(coded);
        }
    }
    return stage;
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message.
bool Fail(std::string *error, const std::string &message) {
    if (error) *error = message;
    return false;
}

// How a message names a folder of the tree.
std::string FolderText(const std::string &path) { return path.empty() ? "the top folder" : "\"" + path + "\""; }

} // namespace

// Null means the name is usable. The text is worded to end a message when building; extraction
// only asks whether there is one.
const char *KiroNameProblem(const std::string &name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "a name that stands for a folder";
    // The bytes are taken as unsigned so that those of multi-byte UTF-8 characters (128 and up) do
    // not count as below 32.
    for (unsigned char c : name) {
        if (c == '\\' || c == '/') return "a name with a path separator (\\ or /) can never be read back";
        // The test for control characters has to come first: strchr also finds the terminator, so
        // it would match a zero byte.
        if (c < 32 || std::strchr(":*?\"<>|", c)) return "a name with a character no Windows file name holds";
    }
    return nullptr;
}

// Works in passes that depend on each other: flatten the tree, encode the names, look for
// duplicates, store the data, then write the tables and the header. The names must be ready before
// the data, because a file's key is made from its upper-case name and those of its folders.
bool BuildKiroArchive(const KiroNode &root, const KiroOptions &o, std::vector<uint8_t> &out,
                      std::string *error) {
    // The header keeps the span in a single byte.
    if (o.huffmanSpanKB < 0 || o.huffmanSpanKB > 255) {
        if (error) *error = "the Huffman span must be 0 to 255 KB";
        return false;
    }
    // Entries: the root's own entry first, then each folder's entries together, folders in
    // breadth-first order.
    std::vector<FlatEntry> entries;
    std::vector<FlatDir> dirs;
    std::vector<std::string> dirPaths{std::string()}; // for messages: "A/B"
    entries.push_back({&root, SIZE_MAX, {}, {}});
    dirs.push_back({0, SIZE_MAX});
    entries[0].dirIndex = 0;
    // `dirs` is the breadth-first queue and grows inside the loop, so it is walked by index. A
    // root holding file a and folder B, with c in B, gives the entries root, a, B, c; the root's
    // record has first 1 and count 2, B's has entry 2, first 3 and count 1.
    for (size_t d = 0; d < dirs.size(); ++d) {
        const KiroNode *folder = entries[dirs[d].entry].node;
        std::vector<const KiroNode *> children;
        for (const KiroNode &c : folder->children) children.push_back(&c);
        dirs[d].first = entries.size();
        dirs[d].count = children.size();
        for (const KiroNode *c : children) {
            if (o.checkNames)
                if (const char *problem = KiroNameProblem(c->name))
                    return Fail(error, "the name \"" + c->name + "\" in " + FolderText(dirPaths[d]) + ": " + problem);
            FlatEntry fe{c, d, {}, {}};
            if (c->isDirectory) {
                fe.dirIndex = dirs.size();
                // entries.size() is the index this folder's own entry is about to get, so the
                // record must be added before the entry is pushed.
                dirs.push_back({entries.size(), d});
                dirPaths.push_back(dirPaths[d].empty() ? c->name : dirPaths[d] + "/" + c->name);
            }
            entries.push_back(std::move(fe));
        }
    }

    // Names.
    std::vector<uint8_t> names;
    for (FlatEntry &fe : entries) {
        if (!EncodeName(fe.node->name, o.codePage, fe.name, error)) return false;
        fe.upper.resize(fe.name.size() + 8);
        fe.nameUnits = MakeArchiveSearchName(fe.name.data(), fe.name.size(), o.codePage, fe.upper.data(),
                                             fe.upper.size(), &fe.checksum);
        if (fe.nameUnits < 0) {
            if (error) *error = "the name \"" + fe.node->name + "\" is too long";
            return false;
        }
        fe.upper.resize(size_t(fe.nameUnits) * 4);
        // A name record is L and the checksum (2 bytes each), then the upper-case name and the
        // name as written, 4 * L bytes each. With L = 2 it takes 20 bytes.
        fe.nameOffset = names.size();
        AppendLe(names, uint64_t(fe.nameUnits), 2);
        AppendLe(names, fe.checksum, 2);
        names.insert(names.end(), fe.upper.begin(), fe.upper.end());
        // Brought to the length of the upper-case form with zeros, so that the one count L covers
        // both.
        std::vector<uint8_t> written = fe.name;
        written.resize(fe.upper.size(), 0);
        names.insert(names.end(), written.begin(), written.end());
    }
    while (names.size() % 8) names.push_back(0);

    // Lookups compare the upper-case names: two names of one folder that differ only in case
    // would both find the first one's entry.
    if (o.checkNames)
        for (size_t d = 0; d < dirs.size(); ++d) {
            // A new map for each folder: the same name may stand in different folders.
            std::map<std::vector<uint8_t>, const KiroNode *> seen;
            for (size_t i = dirs[d].first; i < dirs[d].first + dirs[d].count; ++i) {
                // emplace leaves an earlier node in place when the key is taken, so found.first
                // then names the first of the two for the message.
                const auto found = seen.emplace(entries[i].upper, entries[i].node);
                if (found.second) continue;
                const std::string &first = found.first->second->name, &second = entries[i].node->name;
                if (first == second)
                    return Fail(error, "the name \"" + first + "\" stands twice in " + FolderText(dirPaths[d]));
                return Fail(error, "the names \"" + first + "\" and \"" + second + "\" in " + FolderText(dirPaths[d]) +
                                       " differ only in case: the archive would give one for the other");
            }
        }

    // Keys and data.
    const std::string keyText = o.useKeyText ? o.keyText.substr(0, ARCHIVE_KEY_TEXT_MAX) : kDefaultArchiveKeyText;
    uint8_t archiveKey[ARCHIVE_KEY_SIZE];
    // This key enciphers the table block alone; each file's data gets a key of its own below.
    MakeArchiveKey(keyText.data(), keyText.size(), archiveKey);
    const int unit = ArchiveCodePageUnitSize(o.codePage);
    std::vector<uint8_t> dataArea;
    for (FlatEntry &fe : entries) {
        const KiroNode &n = *fe.node;
        ARCHIVE_FILE_ENTRY &e = fe.entry;
        e.nameOffset = fe.nameOffset;
        e.attributes = n.isDirectory ? ARCHIVE_ATTR_DIRECTORY : 0x20; // archive bit for files
        e.creationTime = n.creationTime;
        e.lastAccessTime = n.lastAccessTime;
        e.lastWriteTime = n.lastWriteTime;
        if (n.isDirectory) {
            // For a folder this field is the byte offset of its record in the directory table, not
            // a place in the data area.
            e.dataOffset = uint64_t(fe.dirIndex) * ARCHIVE_DIR_RECORD_SIZE;
            e.size = 0;
            e.lzSize = e.huffmanSize = ARCHIVE_NONE;
            continue;
        }
        // The limit is 2147483647 bytes of unpacked data.
        if (uint64_t(n.data.size()) > 0xFFFFFFFFull / 2) {
            if (error) *error = "the file \"" + n.name + "\" is too large";
            return false;
        }
        // A file set to KIRO_AUTO takes the archive's mode; if that is KIRO_AUTO too, StoreData
        // chooses by size.
        std::vector<uint8_t> stored = StoreData(n.data, n.compression == KIRO_AUTO ? o.compression : n.compression, o, &e);
        if (o.encipher) {
            uint8_t text[ARCHIVE_FILE_KEY_TEXT_MAX];
            size_t length = 0;
            AppendArchiveKeyText(text, &length, keyText.data(), keyText.size());
            AppendArchiveKeyText(text, &length, fe.upper.data(), ArchiveNameLength(fe.upper.data(), fe.upper.size(), unit));
            // Folder names follow from the innermost outwards, and the root (record 0) is left
            // out. For A/B/c.txt the key text is the archive's text, then the upper-case names of
            // c.txt, B and A. Moving or renaming a file thus changes its key, and a reader must
            // join the parts in the same order.
            for (size_t d = fe.parentDir; d != 0 && d != SIZE_MAX; d = dirs[d].parent) {
                const FlatEntry &folder = entries[dirs[d].entry];
                AppendArchiveKeyText(text, &length, folder.upper.data(),
                                     ArchiveNameLength(folder.upper.data(), folder.upper.size(), unit));
            }
            uint8_t key[ARCHIVE_KEY_SIZE];
            MakeArchiveKey(text, length, key);
            // Enciphering comes after the coding, and takes the unpacked size that StoreData has
            // just put in the entry.
            CipherArchiveBytes(stored.data(), stored.size(), key, e.size);
        }
        // Counted from the start of the data area; the header's dataOffset gives where that area
        // begins.
        e.dataOffset = dataArea.size();
        dataArea.insert(dataArea.end(), stored.begin(), stored.end());
    }

    // The table block.
    std::vector<uint8_t> table = names;
    const uint64_t fileTableOffset = table.size();
    for (const FlatEntry &fe : entries) {
        uint8_t b[ARCHIVE_FILE_ENTRY_SIZE];
        WriteArchiveFileEntry(&fe.entry, b);
        table.insert(table.end(), b, b + sizeof b);
    }
    const uint64_t dirTableOffset = table.size();
    for (const FlatDir &d : dirs) {
        ARCHIVE_DIR_RECORD r;
        r.entryOffset = uint64_t(d.entry) * ARCHIVE_FILE_ENTRY_SIZE;
        r.parentOffset = d.parent == SIZE_MAX ? ARCHIVE_NONE : uint64_t(d.parent) * ARCHIVE_DIR_RECORD_SIZE;
        r.count = d.count;
        // An empty folder gets an offset too, which may be the very end of the file table, so a
        // reader has to go by `count`.
        r.firstEntryOffset = uint64_t(d.first) * ARCHIVE_FILE_ENTRY_SIZE;
        uint8_t b[ARCHIVE_DIR_RECORD_SIZE];
        WriteArchiveDirRecord(&r, b);
        table.insert(table.end(), b, b + sizeof b);
    }
    if (table.size() > 0xFFFFFFFFull / 2) {
        if (error) *error = "too many entries";
        return false;
    }
    std::vector<uint8_t> storedTable;
    if (o.compressTable) {
        std::vector<uint8_t> lz;
        EncodeLibLz(table.data(), table.size(), lz, o.lz);
        // Unlike file data, the table is coded by both stages whatever the gain, and the Huffman
        // stage covers all of it.
        EncodeLibHuffman(lz.data(), lz.size(), storedTable);
    } else {
        storedTable = table;
    }
    if (o.encipher) CipherArchiveBytes(storedTable.data(), storedTable.size(), archiveKey, 0);

    ARCHIVE_HEADER h{};
    h.magic = ARCHIVE_MAGIC;
    h.version = ARCHIVE_VERSION;
    // The size before coding. The stored block has no size set here: it runs from tableOffset to
    // the end of the file.
    h.tableSize = uint32_t(table.size());
    h.dataOffset = ARCHIVE_HEADER_SIZE;
    h.tableOffset = ARCHIVE_HEADER_SIZE + dataArea.size();
    h.fileTableOffset = fileTableOffset;
    h.dirTableOffset = dirTableOffset;
    h.codePage = uint32_t(o.codePage);
    // The two low flags say what was left out, so an enciphered archive with a coded table has
    // neither. The key type goes in the upper 16 bits.
    h.flags = (o.encipher ? 0u : uint32_t(ARCHIVE_FLAG_NO_CIPHER)) |
              (o.compressTable ? 0u : uint32_t(ARCHIVE_FLAG_TABLE_PLAIN)) | (uint32_t(o.keyType) << 16);
    h.huffmanSpanKB = uint8_t(o.huffmanSpanKB);
    // `out` is first touched here, so a failed build leaves the caller's buffer as it was.
    out.resize(ARCHIVE_HEADER_SIZE);
    WriteArchiveHeader(&h, out.data());
    out.insert(out.end(), dataArea.begin(), dataArea.end());
    out.insert(out.end(), storedTable.begin(), storedTable.end());
    return true;
}

// ---- folders and files -------------------------------------------------------------------------

static uint64_t ModifiedTime(const fs::path &p) {
#ifdef _WIN32
    struct _stat64 st;
    if (_wstat64(p.wstring().c_str(), &st) != 0) return 0;
#else
    struct stat st;
    // stat follows links, so a linked file gets its target's time. A failure gives 0 instead of
    // stopping the reading.
    if (stat(p.string().c_str(), &st) != 0) return 0;
#endif
    return UnixTimeToFileTime(int64_t(st.st_mtime));
}

namespace {

// Reads a folder tree, following symbolic links only inside the top folder.
struct FolderReader {
    fs::path top;                  // canonical
    std::vector<fs::path> reading; // the canonical folders being read, outermost first
    std::string *error;

    // True when the canonical path is the top folder or lies below it.
    bool Inside(const fs::path &path) const {
        // Compared component by component, not as text: /data/ab starts with the letters of
        // /data/a but does not lie below it.
        auto p = path.begin();
        for (const fs::path &part : top) {
            if (part.empty()) continue; // a trailing separator
            if (p == path.end() || *p != part) return false;
            ++p;
        }
        return true;
    }

    // `folder` is the path as reached, perhaps through a link, and serves for listing and
    // messages; `canonical` is the real place, used to detect loops. A failure leaves `reading` as
    // it stands, since the whole reading ends with it.
    bool Read(const fs::path &folder, const fs::path &canonical, KiroNode *node) {
        if (reading.size() > 200) return Fail(error, "folders nested too deeply");
        reading.push_back(canonical);
        std::error_code ec;
        std::vector<fs::directory_entry> items;
        // The error_code forms keep the iterator from throwing. An error in the middle of the
        // listing ends the loop and is caught by the test after it, so a partial list is not
        // packed.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
        if (ec) return Fail(error, "cannot read the folder " + folder.u8string());
        // The order of a directory listing is unspecified; sorting by the UTF-8 bytes gives the
        // same entry order for the same names. "B" comes before "a".
        std::sort(items.begin(), items.end(), [](const fs::directory_entry &a, const fs::directory_entry &b) {
            return a.path().filename().u8string() < b.path().filename().u8string();
        });
        for (const fs::directory_entry &item : items) {
            const std::string shown = item.path().u8string();
            KiroNode child;
            child.name = item.path().filename().u8string();
            child.lastWriteTime = child.creationTime = child.lastAccessTime = ModifiedTime(item.path());
            fs::path target;
            if (item.is_symlink(ec)) {
                // canonical resolves the whole chain of links, so the test below sees the final
                // target and not a link along the way.
                target = fs::canonical(item.path(), ec);
                if (ec) return Fail(error, "the link " + shown + " leads nowhere or into a loop of links");
                if (!Inside(target))
                    return Fail(error, "the link " + shown + " leads out of the folder " + top.u8string());
            }
            const fs::file_status status = item.status(ec);
            if (fs::is_directory(status)) {
                // Still empty for a folder that is not itself a link.
                if (target.empty()) target = fs::canonical(item.path(), ec);
                if (ec) return Fail(error, "cannot read the folder " + shown);
                // `reading` holds just the folders above this item, so two links to one folder
                // side by side are allowed, and its contents are stored twice. Only a link to a
                // folder still being read would never end.
                if (std::find(reading.begin(), reading.end(), target) != reading.end())
                    return Fail(error, "the link " + shown + " leads back to a folder it lies in: a loop");
                child.isDirectory = true;
                if (!Read(item.path(), target, &child)) return false;
            } else if (fs::is_regular_file(status)) {
                if (!ReadWholeFile(shown, child.data)) return Fail(error, "cannot read " + shown);
            } else {
                return Fail(error, shown + " is neither a file nor a folder");
            }
            node->children.push_back(std::move(child));
        }
        // Taken off again so that a later sibling may link to this folder.
        reading.pop_back();
        return true;
    }
};

} // namespace

bool ReadFolderTree(const std::string &folder, KiroNode *root, std::string *error) {
    *root = KiroNode();
    root->isDirectory = true;
    std::error_code ec;
    const fs::path path = fs::u8path(folder);
    FolderReader reader{fs::canonical(path, ec), {}, error};
    // `ec` is tested before is_directory reuses it, so a failed canonical call is not forgotten.
    if (ec || !fs::is_directory(reader.top, ec)) return Fail(error, "cannot read the folder " + folder);
    return reader.Read(path, reader.top, root);
}

// `folder` is the place of the node itself, whose own name is not used. Stops at the first failure
// and leaves what was already written.
bool WriteFolderTree(const KiroNode &node, const std::string &folder) {
    std::error_code ec;
    fs::create_directories(fs::u8path(folder), ec);
    for (const KiroNode &c : node.children) {
        const std::string path = (fs::u8path(folder) / fs::u8path(c.name)).u8string();
        if (c.isDirectory ? !WriteFolderTree(c, path) : !WriteWholeFile(path, c.data)) return false;
    }
    return true;
}

// The tree and the finished archive are both held in memory, and the archive file is written only
// after the build has succeeded. `size` is set on success alone.
bool PackKiroFolder(const std::string &folder, const std::string &archivePath, const KiroOptions &options,
                    size_t *size, std::string *error) {
    KiroNode root;
    std::vector<uint8_t> image;
    if (!ReadFolderTree(folder, &root, error) || !BuildKiroArchive(root, options, image, error)) return false;
    if (!WriteWholeFile(archivePath, image)) return Fail(error, "cannot write " + archivePath);
    if (size) *size = image.size();
    return true;
}

// Windows' fopen does not by default take UTF-8 paths, so the wide form is used there.
static FILE *OpenUtf8(const std::string &path) {
#ifdef _WIN32
    return _wfopen(fs::u8path(path).wstring().c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// `data` keeps its old content when the file cannot be opened; after a read error it holds the
// bytes read so far and the result is false.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &data) {
    FILE *f = OpenUtf8(path);
    if (!f) return false;
    data.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data) {
    return WriteFileAtomically(Utf8ToWideString(path).c_str(), data.data(), data.size()) == 0;
}

// ---- extracting ----------------------------------------------------------------------------------

namespace {
// The state ExtractOne needs, handed through the walker's `user` pointer. It lives on
// ExtractKiroArchive's stack for the length of the walk.
struct ExtractContext {
    RESOURCE_ARCHIVE *archive;
    fs::path target;
    bool overwrite;
    int files;
    std::vector<std::string> *problems;
    void Problem(const std::string &text) {
        if (problems) problems->push_back(text);
    }
};
} // namespace

// Called for each entry of the walk. It returns 0 even when it skips something: the trouble goes
// to the problem list, and a non-zero walk result is left to mean a damaged archive.
static int ExtractOne(void *user, const char16_t *path, const ARCHIVE_FILE_ENTRY *e) {
    ExtractContext &c = *static_cast<ExtractContext *>(user);
    const std::string inner = WideToUtf8String(path);
    // The output path, component by component; none may be a link already there.
    fs::path out = c.target;
    std::error_code error;
    size_t start = 0;
    for (;;) {
        // Both separators split the path: A\B/c.txt gives A, B and c.txt. A leading or doubled
        // separator gives an empty component, which KiroNameProblem refuses just as it does ".."
        // and a drive letter's colon.
        const size_t end = inner.find_first_of("\\/", start);
        const std::string component = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (KiroNameProblem(component)) {
            c.Problem("skipped the unsafe name " + inner);
            return 0;
        }
        out /= fs::u8path(component);
        // symlink_status looks at the path itself and does not follow it. A component that does
        // not exist yet is no link and passes.
        if (fs::is_symlink(fs::symlink_status(out, error))) {
            c.Problem("did not write " + inner + ": " + out.u8string() + " is a symbolic link");
            return 0;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (e->attributes & ARCHIVE_ATTR_DIRECTORY) {
        fs::create_directories(out, error);
        // create_directories also returns false for a folder that already exists, so the outcome
        // is judged by what is there afterwards.
        if (!fs::is_directory(out, error)) c.Problem("cannot make the folder " + out.u8string());
        return 0;
    }
    const fs::file_status existing = fs::symlink_status(out, error);
    if (fs::exists(existing)) {
        if (!fs::is_regular_file(existing)) {
            c.Problem("did not write " + inner + ": " + out.u8string() + " is not a file");
            return 0;
        }
        if (!c.overwrite) {
            c.Problem("did not replace " + out.u8string() + " (--overwrite replaces existing files)");
            return 0;
        }
    }
    // Makes the file independent of whether its folder's entry came earlier in the walk.
    fs::create_directories(out.parent_path(), error);
    // The call without a buffer asks for the size; a negative result is a failure.
    const int64_t size = ReadResourceArchiveFile(c.archive, path, nullptr, 0);
    std::vector<uint8_t> data(size > 0 ? size_t(size) : 0);
    // The order matters: the file is written only when the second read returned exactly the size
    // announced, so a failed read leaves an existing file alone.
    if (size < 0 || ReadResourceArchiveFile(c.archive, path, data.data(), data.size()) != size ||
        !WriteWholeFile(out.u8string(), data)) {
        c.Problem("cannot extract " + inner);
        return 0;
    }
    ++c.files;
    return 0;
}

// Returns the number of files written, folders not counted, also when there were problems; a
// caller has to look at `problems` to learn whether everything came out.
int ExtractKiroArchive(RESOURCE_ARCHIVE *archive, const std::string &folder, std::vector<std::string> *problems,
                       bool overwrite) {
    ExtractContext c = {archive, fs::u8path(folder), overwrite, 0, problems};
    std::error_code error;
    fs::create_directories(c.target, error);
    // Files written before the damage was met stay on disk and stay counted.
    if (WalkResourceArchive(archive, ExtractOne, &c) != 0) c.Problem("the archive is damaged");
    return c.files;
}
