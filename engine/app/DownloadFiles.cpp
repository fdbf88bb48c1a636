// The download service's files (see DownloadFiles.h).
#include "app/DownloadFiles.h"

#include "app/Download.h"
#include "data/GamePaths.h"
#include "text/EngineText.h"
#include "text/FileNameCase.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdAtomicWrite.h"
#include "MdFile.h"
#include "MdPlatformFile.h"
#include "MdPlatformFs.h"

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Entries are unpacked in pieces of this size.
constexpr size_t kUnzipChunkBytes = 81920;
// The general-purpose flag bits of an entry: enciphered, sizes and CRC-32 in a data descriptor
// after the data, and a UTF-8 name.
constexpr unsigned long kZipFlagEncrypted = 0x1;
constexpr unsigned long kZipFlagDescriptor = 0x8;
constexpr unsigned long kZipFlagUtf8Name = 0x800;
// The methods unpacked.
constexpr int kZipStored = 0, kZipDeflated = 8;
// The longest entry name read.
constexpr size_t kZipNameBytes = 4096;

std::u16string ToWide(const std::string &utf8) { return Utf8ToWideString(utf8); }

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string WithSlash(std::string folder) {
    folder = Slashed(std::move(folder));
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string ListText(const char *japanese, const char *english) {
    return LanguageId == kLanguageJapanese ? japanese : english;
}

std::string CancelledText() { return ListText("展開は中止されました", "The unpack was cancelled"); }

// ---- The archive's bytes in memory, and minizip's file access over them ------------------------

// Bytes held in pieces, read at any offset. An archive's comment is cut (see CutComment): minizip
// looks for the end record only in the last 65,535 bytes, and a comment of up to 65,535 bytes
// after its 22 bytes can put it further back.
class ZipBytes {
public:
    explicit ZipBytes(const std::vector<std::string> &pieces) : pieces_(pieces) {
        starts_.reserve(pieces.size());
        for (const std::string &piece : pieces) {
            starts_.push_back(size_);
            size_ += piece.size();
        }
        whole_ = size_;
        CutComment();
    }
    // The bytes read: up to the end of the end record when its comment was cut.
    uint64_t Size() const { return size_; }
    // All the bytes, the comment included.
    uint64_t WholeSize() const { return whole_; }
    // Copies up to `size` bytes from `offset`; the count copied.
    size_t Read(uint64_t offset, void *out, size_t size) const {
        if (offset >= size_) return 0;
        size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
        const uint64_t start = offset;
        // The piece that holds `offset`: the last that starts at or before it.
        size_t piece = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
        auto *to = static_cast<char *>(out);
        for (size_t left = size; left > 0; ++piece) {
            const std::string &bytes = pieces_[piece];
            const size_t at = static_cast<size_t>(offset - starts_[piece]);
            const size_t n = std::min(left, bytes.size() - at);
            std::memcpy(to, bytes.data() + at, n);
            to += n;
            offset += n;
            left -= n;
        }
        // The end record's comment length, once the comment is cut, reads 0.
        for (uint64_t at = commentLengthAt_; cut_ && at < commentLengthAt_ + 2; ++at)
            if (at >= start && at - start < size) static_cast<char *>(out)[at - start] = 0;
        return size;
    }

private:
    // The end record is the signature nearest the end, no further back than the record's 22 bytes
    // and the longest comment (65,535 bytes), whose comment length is the count of bytes after the
    // record. When it has a comment, the bytes read end with the record, whose comment length
    // reads 0. Without such a record every byte is read, and minizip finds what it can.
    void CutComment() {
        constexpr uint64_t kRecordBytes = 22, kLongestComment = 0xFFFF;
        if (size_ < kRecordBytes) return;
        const uint64_t from = size_ - std::min<uint64_t>(size_, kRecordBytes + kLongestComment);
        std::string tail(static_cast<size_t>(size_ - from), '\0');
        Read(from, &tail[0], tail.size());
        const auto *t = reinterpret_cast<const unsigned char *>(tail.data());
        for (size_t at = tail.size() - kRecordBytes + 1; at-- > 0;) {
            if (t[at] != 'P' || t[at + 1] != 'K' || t[at + 2] != 5 || t[at + 3] != 6) continue;
            const size_t comment = static_cast<size_t>(t[at + 20] | t[at + 21] << 8);
            if (comment != tail.size() - at - kRecordBytes) continue;
            if (comment == 0) return;
            size_ = from + at + kRecordBytes;
            commentLengthAt_ = from + at + 20;
            cut_ = true;
            return;
        }
    }

    const std::vector<std::string> &pieces_;
    std::vector<uint64_t> starts_;
    uint64_t size_ = 0, whole_ = 0;
    uint64_t commentLengthAt_ = 0;
    bool cut_ = false;
};

// One open stream of the archive; `opaque` of the functions is the ZipBytes.
struct ZipStream {
    uint64_t position = 0;
};

voidpf ZCALLBACK ZipOpen(voidpf, const void *, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new ZipStream;
}

uLong ZCALLBACK ZipRead(voidpf opaque, voidpf stream, void *buffer, uLong size) {
    ZipStream *zip = static_cast<ZipStream *>(stream);
    const size_t got = static_cast<const ZipBytes *>(opaque)->Read(zip->position, buffer, size);
    zip->position += got;
    return static_cast<uLong>(got);
}

uLong ZCALLBACK ZipWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK ZipTell(voidpf, voidpf stream) { return static_cast<ZipStream *>(stream)->position; }

long ZCALLBACK ZipSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    ZipStream *zip = static_cast<ZipStream *>(stream);
    const uint64_t size = static_cast<const ZipBytes *>(opaque)->Size();
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = zip->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (offset > size - base) return -1;
    zip->position = base + offset;
    return 0;
}

int ZCALLBACK ZipClose(voidpf, voidpf stream) {
    delete static_cast<ZipStream *>(stream);
    return 0;
}

int ZCALLBACK ZipError(voidpf, voidpf) { return 0; }

struct ZipArchive {
    unzFile file = nullptr;
    ~ZipArchive() {
        if (file) unzClose(file);
    }
};

// What the central directory says of an entry.
struct ZipEntryRecord {
    std::string name;     // UTF-8 with "/" separators
    std::string rawName;  // as stored
    bool folder = false;
    unz_file_info64 info = {};
};

// The current entry's record; false when it cannot be read.
bool ReadEntryRecord(unzFile file, ZipEntryRecord &entry) {
    std::vector<char> buffer(kZipNameBytes + 1, '\0');
    unz_file_info64 &info = entry.info;
    if (unzGetCurrentFileInfo64(file, &info, buffer.data(), kZipNameBytes, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A name longer than the buffer would be cut: that is no name of this archive.
    if (info.size_filename > kZipNameBytes) return false;
    entry.rawName.assign(buffer.data(), info.size_filename);
    std::string &name = entry.name;
    name = entry.rawName;
    if (name.find('\0') != std::string::npos) return false;
    if (!(info.flag & kZipFlagUtf8Name) && !IsValidUtf8(name.c_str()))
        name = WideToUtf8String(LocaleToWideString(name, CurrentLocaleName()));
    name = Slashed(std::move(name));
    entry.folder = !name.empty() && name.back() == '/';
    return true;
}

// A character Windows refuses in a name.
bool IsUnfitCharacter(unsigned char c) { return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr; }

}  // namespace

NameFault CheckNameInFolder(const std::string &given, bool folder, std::string &path) {
    const std::string name = Slashed(given);
    path.clear();
    if (name.empty()) return NameFault::kEmpty;
    if (name[0] == '/') return NameFault::kOutside;
    const size_t firstEnd = std::min(name.find('/'), name.size());
    if (firstEnd >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return NameFault::kOutside;
    std::vector<std::string> parts;
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string &part : parts)
        if (part == "..") return NameFault::kOutside;
    if (!IsValidUtf8(name.c_str())) return NameFault::kUnfit;
    for (const std::string &part : parts) {
        if (part.empty() || part == ".") continue;
        for (const char c : part)
            if (IsUnfitCharacter(static_cast<unsigned char>(c))) return NameFault::kUnfit;
        if (part.back() == '.' || part.back() == ' ' || IsWindowsDeviceName(part) || Utf8ToWideString(part).size() > 255)
            return NameFault::kUnfit;
        path += path.empty() ? part : "/" + part;
    }
    if (path.empty()) return folder ? NameFault::kNone : NameFault::kUnfit;
    if (folder) path.push_back('/');
    return NameFault::kNone;
}

namespace {

// What an unpack may still write: the bytes left of its limit, and its cancel flag.
struct UnpackBudget {
    uint64_t left = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool Cancelled() const { return cancel && cancel->load(); }
};

uint32_t Le16(const unsigned char *p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char *p) { return Le16(p) | Le16(p + 2) << 16; }
uint64_t Le64(const unsigned char *p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// An archive of no entry: its end record alone, at its start (with its comment), as zipfile and
// the zip tool write one. minizip takes an end record at the archive's first byte for none.
bool IsEmptyArchive(const ZipBytes &bytes) {
    unsigned char end[22];
    if (bytes.Read(0, end, sizeof end) != sizeof end || Le32(end) != 0x06054b50u) return false;
    for (size_t at = 4; at < 20; ++at)
        if (end[at] != 0) return false;
    return Le16(end + 20) == bytes.Size() - sizeof end;
}

// The entry's local header, before its data at `dataStart`, agrees with its record: the signature,
// the method and the name, and, unless a data descriptor follows the data, the CRC-32 and both
// sizes (from the zip64 extra field where the header has 0xFFFFFFFF).
bool LocalHeaderAgrees(const ZipBytes &bytes, uint64_t dataStart, uint64_t extraLength, const ZipEntryRecord &entry,
                       bool &descriptor) {
    constexpr uint64_t kHeaderBytes = 30;
    const uint64_t before = kHeaderBytes + entry.rawName.size() + extraLength;
    if (dataStart < before) return false;
    std::string header(static_cast<size_t>(before), '\0');
    if (bytes.Read(dataStart - before, &header[0], header.size()) != header.size()) return false;
    const auto *h = reinterpret_cast<const unsigned char *>(header.data());
    if (Le32(h) != 0x04034b50u || Le16(h + 8) != entry.info.compression_method ||
        Le16(h + 26) != entry.rawName.size() || Le16(h + 28) != extraLength ||
        header.compare(kHeaderBytes, entry.rawName.size(), entry.rawName) != 0)
        return false;
    descriptor = (Le16(h + 6) & kZipFlagDescriptor) != 0;
    if (descriptor) return true;
    uint64_t packed = Le32(h + 18), size = Le32(h + 22);
    if (packed == 0xFFFFFFFFu || size == 0xFFFFFFFFu) {
        // The zip64 extra field of a local header holds both sizes, the full one first.
        const unsigned char *extra = h + kHeaderBytes + entry.rawName.size();
        bool found = false;
        for (uint64_t at = 0; at + 4 <= extraLength && !found; at += 4 + Le16(extra + at + 2)) {
            if (Le16(extra + at) != 1 || Le16(extra + at + 2) < 16 || at + 4 + 16 > extraLength) continue;
            size = Le64(extra + at + 4);
            packed = Le64(extra + at + 12);
            found = true;
        }
        if (!found) return false;
    }
    return Le32(h + 14) == entry.info.crc && packed == entry.info.compressed_size &&
           size == entry.info.uncompressed_size;
}

// The data descriptor after the entry's data at `at` agrees with its record: its CRC-32 and both
// sizes, in any of its forms (with or without its signature; sizes of 4 bytes, or of 8 in zip64).
bool DescriptorAgrees(const ZipBytes &bytes, uint64_t at, const ZipEntryRecord &entry) {
    unsigned char d[24] = {};
    const size_t got = bytes.Read(at, d, sizeof d);
    for (const size_t skip : {4u, 0u}) {
        if (skip && (got < 4 || Le32(d) != 0x08074b50u)) continue;
        const unsigned char *p = d + skip;
        if (got >= skip + 12 && Le32(p) == entry.info.crc && Le32(p + 4) == entry.info.compressed_size &&
            Le32(p + 8) == entry.info.uncompressed_size)
            return true;
        if (got >= skip + 20 && Le32(p) == entry.info.crc && Le64(p + 4) == entry.info.compressed_size &&
            Le64(p + 12) == entry.info.uncompressed_size)
            return true;
    }
    return false;
}

// The entry's data as its reads give it: stored as it stands, deflated through inflate. Every
// read of the packed data (`Feed`) yields the bytes it unpacks to; `Ended` tells, once all is
// fed, whether the data was exactly one whole deflate stream.
class EntryInflater {
public:
    explicit EntryInflater(bool deflated) : deflated_(deflated) {
        if (deflated_) ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~EntryInflater() {
        if (deflated_ && ready_) inflateEnd(&stream_);
    }
    EntryInflater(const EntryInflater &) = delete;
    EntryInflater &operator=(const EntryInflater &) = delete;

    // Unpacks `size` packed bytes, giving each piece of output to `out` (which may stop it by
    // returning false). False on damaged data, data after the stream's end, or a stop.
    template <class Out>
    bool Feed(const char *packed, size_t size, char *buffer, size_t capacity, Out out) {
        if (!deflated_) return out(packed, size);
        if (!ready_ || (ended_ && size > 0)) return false;
        stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed));
        stream_.avail_in = static_cast<uInt>(size);
        // Until all input is taken and the output no longer fills the buffer: with the input taken,
        // the inflater may still hold output (and the stream's end) that a full buffer left behind.
        for (bool full = true; stream_.avail_in > 0 || full;) {
            if (ended_) return stream_.avail_in == 0;
            stream_.next_out = reinterpret_cast<Bytef *>(buffer);
            stream_.avail_out = static_cast<uInt>(capacity);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) ended_ = true;
            else if (result == Z_BUF_ERROR && stream_.avail_in == 0) return true;  // it waits for more input
            else if (result != Z_OK) return false;
            const size_t made = capacity - stream_.avail_out;
            if (made > 0 && !out(buffer, made)) return false;
            full = stream_.avail_out == 0;
        }
        return true;
    }
    // All was fed: a deflated entry's stream has ended (an empty entry may hold no data at all).
    bool Ended(uint64_t packedBytes) const { return !deflated_ || ended_ || packedBytes == 0; }

private:
    bool deflated_;
    bool ready_ = false, ended_ = false;
    z_stream stream_ = {};
};

// Unpacks the current entry into `path` (written whole), held to what the archive says of it:
// its packed data exactly as long as the record says, unpacking to exactly the declared size with
// the declared CRC-32, its local header and data descriptor agreeing; `hash` gets the UnpackHash
// of its bytes. False with the fault in `failure`, and `damaged` when the fault is the archive's.
bool ExtractEntry(unzFile file, const ZipBytes &bytes, const ZipEntryRecord &entry, const std::string &path,
                  UnpackBudget &budget, char *chunk, uint64_t &hash, std::string &failure, bool &damaged) {
    damaged = true;
    // Raw: the packed bytes as they stand, which the checks below unpack.
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(file, &method, &level, 1) != UNZ_OK) {
        failure = "local header";
        return false;
    }
    const int extraLength = unzGetLocalExtrafield(file, nullptr, 0);
    const uint64_t dataStart = unzGetCurrentFileZStreamPos64(file);
    bool descriptor = false;
    if (extraLength < 0 || !LocalHeaderAgrees(bytes, dataStart, static_cast<uint64_t>(extraLength), entry, descriptor)) {
        unzCloseCurrentFile(file);
        failure = "local header";
        return false;
    }
    damaged = false;
    if (!MakeDirectories(path)) {
        unzCloseCurrentFile(file);
        failure = "folder";
        return false;
    }
    ATOMIC_WRITE *out = BeginAtomicWrite(ToWide(path).c_str());
    if (!out) {
        unzCloseCurrentFile(file);
        failure = "create";
        return false;
    }
    auto stop = [&](const char *why, bool archive) {
        unzCloseCurrentFile(file);
        AbandonAtomicWrite(out);
        failure = why;
        damaged = archive;
        return false;
    };
    const uint64_t declared = entry.info.uncompressed_size;
    EntryInflater inflater(entry.info.compression_method == kZipDeflated);
    char *const unpacked = chunk + kUnzipChunkBytes;
    uint64_t packed = 0, written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    hash = kUnpackHashStart;
    bool tooLong = false, writeFailed = false;
    bool cancelled = false;
    auto keep = [&](const char *data, size_t size) {
        // A piece of packed data may unpack to megabytes.
        if (budget.Cancelled()) {
            cancelled = true;
            return false;
        }
        written += size;
        // Beyond what the entry declared, which the limits were held to.
        if (written > declared || size > budget.left) {
            tooLong = true;
            return false;
        }
        budget.left -= size;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), static_cast<uInt>(size));
        hash = UnpackHash(hash, data, size);
        writeFailed = AtomicWriteBytes(out, data, size, nullptr) != 0;
        return !writeFailed;
    };
    for (;;) {
        if (budget.Cancelled()) return stop("cancelled", false);
        const int got = unzReadCurrentFile(file, chunk, static_cast<unsigned>(kUnzipChunkBytes));
        // The archive ends before the packed data the record declares.
        if (got < 0) return stop("size", true);
        if (got == 0) break;
        packed += static_cast<uint64_t>(got);
        if (!inflater.Feed(chunk, static_cast<size_t>(got), unpacked, kUnzipChunkBytes, keep))
            return writeFailed || cancelled ? stop(cancelled ? "cancelled" : "write", false)
                                            : stop(tooLong ? "size" : "data", true);
    }
    if (packed != entry.info.compressed_size || !inflater.Ended(packed)) return stop("data", true);
    if (written != declared) return stop("size", true);
    if (crc != entry.info.crc) return stop("CRC-32", true);
    if (descriptor && !DescriptorAgrees(bytes, dataStart + packed, entry)) return stop("data descriptor", true);
    unzCloseCurrentFile(file);
    if (CommitAtomicWrite(out) != 0) {
        failure = "write";
        return false;
    }
    return true;
}

// Creates the missing folders along `path` up to its last "/", adding each one made to `made`
// (may be null).
bool MakeDirectoriesNoting(const std::string &path, std::vector<std::string> *made) {
    const std::string p = Slashed(path);
    std::string last;
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        if (slash == 0 || p[slash - 1] == '/') continue;  // the root, a share's "//", a doubled "/"
        last = p.substr(0, slash);
        if (last.back() == ':') continue;  // a drive
        const std::u16string wide = ToWide(last);
        // A level that cannot be made may still be there to the system (a share's server name).
        if (PlatPathExists(wide.c_str()) || !PlatCreateFolder(wide.c_str())) continue;
        if (made) made->push_back(last);
    }
    return last.empty() || last.back() == ':' || PlatIsFolder(ToWide(last).c_str());
}

// The names an unpack's own folder may take inside the target folder, ".unzip1.tmp" to
// ".unzip100.tmp". Inside it, its record (kRecordName) tells what it is doing; the entries are
// unpacked below "new/" and each file they replace is set aside below "replaced/" under its own
// path in the target folder. The running unpack holds its mark (PlatFileMark) on the file "lock"
// in it, which the system lets go when the process ends.
constexpr int kUnpackFolders = 100;
std::string UnpackFolderName(int n) { return ".unzip" + std::to_string(n) + ".tmp"; }
constexpr char kUnpackedPart[] = "new", kReplacedPart[] = "replaced", kRecordName[] = "record", kMarkName[] = "lock";

// A part of a name that is an unpack's own folder's, ".unzip" + digits + ".tmp" in any letter
// case (more numbers than it takes: an archive has no business there).
bool IsUnpackFolderPart(const std::string &part) {
    const std::string upper = FileNameUpperCaseUtf8(part);
    const size_t digits = upper.size() > 10 ? upper.size() - 10 : 0;
    if (digits == 0 || upper.compare(0, 6, ".UNZIP") != 0 || upper.compare(6 + digits, 4, ".TMP") != 0) return false;
    return std::all_of(upper.begin() + 6, upper.begin() + 6 + static_cast<long>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// True when a part of `path` ("/" separators) is an unpack's own folder's name.
bool InUnpackFolderName(const std::string &path) {
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (IsUnpackFolderPart(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// A new folder for the unpack inside `folder` (ending in "/"), named apart from every name there,
// hidden, with the unpack's mark on it taken into `mark`; empty when none can be made, with
// `taken` when every name is in use.
std::string MakeUnpackFolder(const std::string &folder, PlatFileMark *&mark, bool &taken) {
    taken = true;
    for (int n = 1; n <= kUnpackFolders; ++n) {
        const std::string unpack = folder + UnpackFolderName(n);
        const std::u16string wide = ToWide(unpack);
        if (PlatPathKindOf(wide.c_str()) != PlatPathKind::kMissing) continue;
        taken = false;
        // Another process may make the same folder at the same moment: the one whose mark makes
        // the file owns it.
        if (!PlatCreateFolder(wide.c_str()) ||
            !(mark = PlatTakeFileMark(ToWide(unpack + "/" + kMarkName).c_str(), true)))
            continue;
        PlatHidePath(wide.c_str());
        return unpack + "/";
    }
    return std::string();
}

// The names in the folder `folder` (ending in "/"); none for an empty path, which would name the
// root.
std::vector<std::string> ListFolder(const std::string &folder) {
    std::vector<std::string> names;
    if (folder.empty() || folder == "/") return names;
    FIND_FILE_RECORD_W record;
    void *find = PlatFindFirst(ToWide(folder + "*").c_str(), &record);
    for (int more = find ? 0 : -1; more == 0; more = PlatFindNext(find, &record)) {
        const std::string name = WideToUtf8String(record.name);
        if (name != "." && name != "..") names.push_back(name);
    }
    if (find) PlatFindClose(find);
    return names;
}

std::atomic<UnzipStepHook> g_clearHook{nullptr};

// The deletions of the clearing of an earlier unpack's folder: they stop at the unpack's cancel,
// before the next one, and each is told to the test hook.
struct ClearingWork {
    const std::atomic<bool> *cancel = nullptr;
    int deletions = 0;
    bool Stopped() const { return cancel && cancel->load(); }
    void Deleted() {
        if (const UnzipStepHook hook = g_clearHook.load()) hook(deletions, cancel);
        ++deletions;
    }
};

// Removes `path` with all it holds, read-only files included. A link (to a folder or a file) goes
// as a link: it is never entered, and what it leads to stays. With `work`, it stops at its cancel
// before the next deletion. False when something stays.
bool RemoveTree(const std::string &path, ClearingWork *work = nullptr) {
    if (path.empty() || (work && work->Stopped())) return false;
    const std::u16string wide = ToWide(path);
    auto removed = [work](bool gone) {
        if (gone && work) work->Deleted();
        return gone;
    };
    switch (PlatPathKindOf(wide.c_str())) {
    case PlatPathKind::kMissing:
        return true;
    case PlatPathKind::kFolder:
        break;
    case PlatPathKind::kFile:
        PlatMakeWritable(wide.c_str());
        return removed(RemoveFile(wide.c_str()) == 0);
    default:
        // A link to a folder is one on Windows, removed as a folder; elsewhere a link is a file.
        return removed(RemoveFile(wide.c_str()) == 0 || PlatRemoveFolder(wide.c_str()));
    }
    if (removed(PlatRemoveFolder(wide.c_str()))) return true;
    bool whole = true;
    for (const std::string &name : ListFolder(path + "/")) whole = RemoveTree(path + "/" + name, work) && whole;
    return whole && removed(PlatRemoveFolder(wide.c_str()));
}

// What stands at `path` below `base` (ending in "/"), no link followed, the folders along it
// looked at on the way: kMissing when one of them is missing (nothing below it is there either),
// kOther when one is anything but a folder (a link, a file), else the kind of `path` itself.
PlatPathKind KindAlong(const std::string &base, const std::string &path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const PlatPathKind kind = PlatPathKindOf(ToWide(base + path.substr(0, slash)).c_str());
        if (kind == PlatPathKind::kMissing) return kind;
        if (kind != PlatPathKind::kFolder) return PlatPathKind::kOther;
    }
    return PlatPathKindOf(ToWide(base + path).c_str());
}

}  // namespace

// ---- The unpack's record -----------------------------------------------------------------------
//
// A text file "record" in the unpack's own folder, UTF-8, each line ending in "\n" and nothing
// after the last:
//
//   ZEVUD UNPACK RECORD 1        the magic line, with the format's version (no other is read)
//   placing | placed             the state: files are being put in place, or every one is
//   sequence N                   (may be missing) where the unpack stands among the unpacks into
//                                its target folder: N in decimal (no sign, no leading zero), 1 or
//                                more, greater than that of every record there when it started.
//                                A record without it (one written before it was kept) comes
//                                before every record with it. Earlier unpacks are cleared in this
//                                order, the newest first
//   file SIZE HASH PATH          one line for each file the unpack puts in place (none before its
//                                entries are unpacked): SIZE its bytes in decimal (no sign, no
//                                leading zero), HASH their UnpackHash as 16 lower-case hex digits,
//                                PATH its path below the target folder ("/" separators; a name
//                                CheckNameInFolder takes as it stands, no ".", ".." or empty part,
//                                no part of an unpack folder's name)
//   end                          the record is whole
//
// It is written whole through a temporary file (MdAtomicWrite.h): a crash leaves the old record or
// the new one. Anything else in the file (another version, a line out of place, a path that
// leaves the folder) is no record, and the folder that holds it is left as it is.

namespace {

constexpr char kRecordMagic[] = "ZEVUD UNPACK RECORD 1";
constexpr char kRecordSequence[] = "sequence ";

bool ParseDecimal(const std::string &text, uint64_t &value) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool ParseHash(const std::string &text, uint64_t &value) {
    if (text.size() != 16) return false;
    value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

uint64_t UnpackHash(uint64_t hash, const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

std::string FormatUnpackRecord(const UnpackRecord &record) {
    std::string text = std::string(kRecordMagic) + "\n" + (record.placed ? "placed\n" : "placing\n");
    if (record.sequence > 0) text += std::string(kRecordSequence) + std::to_string(record.sequence) + "\n";
    for (const UnpackRecordFile &file : record.files) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
        text += "file " + std::to_string(file.size) + " " + hash + " " + file.path + "\n";
    }
    return text + "end\n";
}

bool ParseUnpackRecord(const std::string &text, UnpackRecord &record) {
    record = UnpackRecord();
    if (text.size() > kUnpackRecordMaxBytes || text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 3 || lines[0] != kRecordMagic || lines.back() != "end") return false;
    if (lines[1] != "placing" && lines[1] != "placed") return false;
    record.placed = lines[1] == "placed";
    size_t first = 2;
    const size_t sequenceBytes = sizeof kRecordSequence - 1;
    if (lines[first].compare(0, sequenceBytes, kRecordSequence) == 0) {
        if (!ParseDecimal(lines[first].substr(sequenceBytes), record.sequence) || record.sequence == 0) return false;
        ++first;
    }
    for (size_t i = first; i + 1 < lines.size(); ++i) {
        const std::string &line = lines[i];
        const size_t sizeEnd = line.find(' ', 5);
        if (line.compare(0, 5, "file ") != 0 || sizeEnd == std::string::npos || line.size() < sizeEnd + 18 ||
            line[sizeEnd + 17] != ' ')
            return false;
        UnpackRecordFile file;
        file.path = line.substr(sizeEnd + 18);
        std::string path;
        if (!ParseDecimal(line.substr(5, sizeEnd - 5), file.size) || !ParseHash(line.substr(sizeEnd + 1, 16), file.hash) ||
            CheckNameInFolder(file.path, false, path) != NameFault::kNone || path != file.path ||
            InUnpackFolderName(path))
            return false;
        record.files.push_back(std::move(file));
    }
    return true;
}

namespace {

bool WriteRecord(const std::string &unpack, const UnpackRecord &record) {
    const std::string text = FormatUnpackRecord(record);
    return WriteFileAtomically(ToWide(unpack + kRecordName).c_str(), text.data(), text.size()) == 0;
}

// The record in the unpack folder `unpack` (ending in "/"): false when there is none that reads
// (a link is not followed).
bool ReadRecord(const std::string &unpack, UnpackRecord &record) {
    const std::u16string path = ToWide(unpack + kRecordName);
    if (PlatPathKindOf(path.c_str()) != PlatPathKind::kFile) return false;
    int64_t size = 0;
    void *file = PlatFileOpenRead(path.c_str(), &size);
    if (!file) return false;
    std::string text;
    bool read = size > 0 && static_cast<uint64_t>(size) <= kUnpackRecordMaxBytes;
    if (read) {
        text.resize(static_cast<size_t>(size));
        read = PlatFileRead(file, &text[0], text.size()) == size;
    }
    PlatFileClose(file);
    return read && ParseUnpackRecord(text, record);
}

// True when `path` is a file (no link) of `size` bytes whose bytes hash to `hash`.
bool HoldsBytes(const std::string &path, uint64_t size, uint64_t hash) {
    const std::u16string wide = ToWide(path);
    if (PlatPathKindOf(wide.c_str()) != PlatPathKind::kFile) return false;
    int64_t length = 0;
    void *file = PlatFileOpenRead(wide.c_str(), &length);
    if (!file) return false;
    bool same = length >= 0 && static_cast<uint64_t>(length) == size;
    uint64_t got = kUnpackHashStart;
    std::vector<char> piece(same ? std::min<uint64_t>(size, 1 << 20) : 0);
    for (uint64_t left = size; same && left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        same = PlatFileRead(file, piece.data(), n) == static_cast<int64_t>(n);
        got = UnpackHash(got, piece.data(), n);
        left -= n;
    }
    PlatFileClose(file);
    return same && got == hash;
}

// Removes an unpack's own folder `unpack` (no "/" at its end) with all it holds, letting go of the
// unpack's mark on it (`mark`, may be null) once all else is gone, its record last: a crash midway
// leaves the record with what it still governs. With `work`, it stops at its cancel before the
// next deletion. False when something stays.
bool RemoveUnpackFolder(const std::string &unpack, PlatFileMark *&mark, ClearingWork *work) {
    // An empty path would name the root: nothing there is listed or deleted.
    if (unpack.empty()) return false;
    bool whole = true;
    for (const std::string &name : ListFolder(unpack + "/"))
        if (name != kRecordName && name != kMarkName) whole = RemoveTree(unpack + "/" + name, work) && whole;
    PlatReleaseFileMark(mark);
    mark = nullptr;
    return whole && RemoveTree(unpack + "/" + kMarkName, work) && RemoveTree(unpack + "/" + kRecordName, work) &&
           PlatRemoveFolder(ToWide(unpack).c_str());
}

std::string RunningText(const std::string &unpack) {
    return ListText("同じフォルダへの別の展開が実行中です: ", "Another unpack into the same folder is still running: ") + unpack;
}

// What keeps a file set aside from going back: nothing, something in its way (a link along its
// path or where it goes, anything but a file there), or a move that failed.
enum class PutBack { kDone, kInTheWay, kFailed };

// Puts the file a stopped unpack (its folder `unpack`) set aside for `file` back at its path in
// `folder`, where what stands there is still what that unpack put there, or nothing (the crash
// came between the two moves, or the file could not be put back after a failure). Where a newer
// file stands (one written since), that stays, and the copy set aside goes with the folder. A
// link along either path, or where either file is, stands in the way: no link is followed, and
// the copy stays.
PutBack PutBackSetAside(const std::string &folder, const std::string &unpack, const UnpackRecordFile &file) {
    const std::string setAside = std::string(kReplacedPart) + "/" + file.path;
    const PlatPathKind aside = KindAlong(unpack, setAside);
    // Nothing was set aside there.
    if (aside == PlatPathKind::kMissing) return PutBack::kDone;
    if (aside != PlatPathKind::kFile) return PutBack::kInTheWay;
    const std::string target = folder + file.path;
    const PlatPathKind kind = KindAlong(folder, file.path);
    if (kind == PlatPathKind::kFile && !HoldsBytes(target, file.size, file.hash)) return PutBack::kDone;
    if (kind != PlatPathKind::kMissing && kind != PlatPathKind::kFile) return PutBack::kInTheWay;
    return MakeDirectoriesNoting(target, nullptr) &&
                   PlatFileReplace(ToWide(unpack + setAside).c_str(), ToWide(target).c_str()) == 0
               ? PutBack::kDone
               : PutBack::kFailed;
}

// What the clearing of earlier unpacks found besides what it cleared.
struct EarlierUnpacks {
    uint64_t sequence = 1;            // the new unpack's: after every record there
    std::vector<std::string> unread;  // folders whose record does not read, left as they are
};

// Clears what earlier unpacks into `folder` (ending in "/") left: the folder of one that a crash
// stopped, or that a failure or a held file kept, the newest first (UnpackRecord::sequence, then
// the higher number). Only a folder of an unpack's name (no link to one) that holds a record that
// reads is one: any other is left as it is, and one holding a record that does not read is named
// in `found`. Where the record says every file was in place, what was set aside is no longer
// needed and goes. Otherwise each file set aside goes back in its place, where what stands there
// is what that unpack put there (which the download brings again) or nothing, so that each file
// that unpack replaced is as it was (the files it added where there were none stay); a newer
// file stays, and the old copy goes. Then the folder goes, with its mark held meanwhile.
// False with the reason in `why`, and nothing more cleared, when an unpack still runs there (its
// mark is held), when a copy set aside could not be put back (that folder stays, its record
// unchanged: no later unpack may start beside it), or when `budget`'s cancel stopped it before
// its next file (the rest stays for the next unpack).
bool ClearEarlierUnpacks(const std::string &folder, const UnpackBudget &budget, EarlierUnpacks &found, std::string &why) {
    struct Leftover {
        int number;
        std::string path;
        UnpackRecord record;
    };
    std::vector<Leftover> leftovers;
    ClearingWork work{budget.cancel};
    auto cancelled = [&why] {
        why = CancelledText();
        return false;
    };
    for (int n = 1; n <= kUnpackFolders; ++n) {
        if (work.Stopped()) return cancelled();
        const std::string unpack = folder + UnpackFolderName(n);
        if (PlatPathKindOf(ToWide(unpack).c_str()) != PlatPathKind::kFolder) continue;
        if (PlatFileMarkStateOf(ToWide(unpack + "/" + kMarkName).c_str()) != PlatMarkState::kFree) {
            why = RunningText(unpack);
            return false;
        }
        UnpackRecord record;
        if (ReadRecord(unpack + "/", record)) {
            found.sequence = std::max(found.sequence, record.sequence + (record.sequence < UINT64_MAX));
            leftovers.push_back({n, unpack, std::move(record)});
        } else if (PlatPathKindOf(ToWide(unpack + "/" + kRecordName).c_str()) != PlatPathKind::kMissing) {
            found.unread.push_back(unpack);
        }
    }
    std::sort(leftovers.begin(), leftovers.end(), [](const Leftover &a, const Leftover &b) {
        return a.record.sequence != b.record.sequence ? a.record.sequence > b.record.sequence : a.number > b.number;
    });
    for (const Leftover &leftover : leftovers) {
        if (work.Stopped()) return cancelled();
        PlatFileMark *mark = PlatTakeFileMark(ToWide(leftover.path + "/" + kMarkName).c_str(), false);
        if (!mark) {
            why = RunningText(leftover.path);
            return false;
        }
        std::string stuck;
        const std::vector<UnpackRecordFile> &files = leftover.record.files;
        for (size_t i = 0; !leftover.record.placed && i < files.size() && !work.Stopped(); ++i) {
            const PutBack result = PutBackSetAside(folder, leftover.path + "/", files[i]);
            if (result == PutBack::kDone || !stuck.empty()) continue;
            stuck = result == PutBack::kInTheWay
                        ? ListText("リンクなどが途中にあります: ", "a link or another file stands in the way: ") + files[i].path
                        : ListText("移動できません: ", "it cannot be moved: ") + files[i].path;
        }
        if (!stuck.empty()) {
            PlatReleaseFileMark(mark);
            why = ListText("以前の展開で退避したファイルをすべて元に戻すことはできません (",
                           "An earlier unpack's files set aside cannot all be put back (") +
                  stuck + ListText(")。記録とともに次のフォルダに残してあります: ", "); they are kept, with its record, in ") +
                  leftover.path;
            return false;
        }
        RemoveUnpackFolder(leftover.path, mark, &work);
    }
    return !work.Stopped() || cancelled();
}

// Another unpack's folder in `folder` (ending in "/") than `own`, whose mark is held: an unpack
// that still runs there; empty when there is none.
std::string RunningBeside(const std::string &folder, const std::string &own) {
    for (int n = 1; n <= kUnpackFolders; ++n) {
        const std::string unpack = folder + UnpackFolderName(n);
        if (unpack + "/" != own && PlatPathKindOf(ToWide(unpack).c_str()) == PlatPathKind::kFolder &&
            PlatFileMarkStateOf(ToWide(unpack + "/" + kMarkName).c_str()) != PlatMarkState::kFree)
            return unpack;
    }
    return std::string();
}

// A name as Windows compares it: each component in the upper case it compares names in (every
// letter, not only ASCII ones), without the trailing dots and blanks it drops. Two names of one
// key name one file.
std::string NameKey(const std::string &name) {
    std::string key;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find('/', start), name.size());
        std::string component = FileNameUpperCaseUtf8(name.substr(start, end - start));
        while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
        key += component;
        if (end == name.size()) break;
        key.push_back('/');
        start = end + 1;
    }
    return key;
}

// The folders along a name, the name itself when it is one (without its "/").
void AddFoldersOf(const std::string &name, bool folder, std::vector<std::string> &out) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        out.push_back(name.substr(0, slash));
    if (folder && !name.empty()) out.push_back(name.substr(0, name.size() - 1));
}

// Two entries that would land on one file, or a file and a folder of one name: the index of the
// second of them, or names.size() when there is none.
size_t ClashingEntry(const std::vector<std::string> &names, const std::vector<bool> &folders) {
    std::set<std::string> files, folderKeys;
    std::vector<std::string> along;
    for (size_t i = 0; i < names.size(); ++i) {
        along.clear();
        AddFoldersOf(names[i], folders[i], along);
        for (const std::string &f : along) folderKeys.insert(NameKey(f));
        if (!folders[i] && !files.insert(NameKey(names[i])).second) return i;
    }
    for (size_t i = 0; i < names.size(); ++i)
        if (!folders[i] && folderKeys.count(NameKey(names[i]))) return i;
    return names.size();
}

// The path of the existing file `path` names, with its last component as the file system has it:
// the same path where its name is there as it stands, else the name it stands under where `path`
// gives it by another (another letter case, where the file system ignores case; its short name).
std::string NameOnDisk(const std::string &path) {
    std::u16string name;
    PlatNameOnDisk(ToWide(path).c_str(), name);
    return name.empty() ? path : path.substr(0, path.rfind('/') + 1) + WideToUtf8String(name);
}

// `name` (below `folder`, "/" separators) with each part that is there on disk named as it stands
// there: where a part gives a file or folder by another of its names (a Windows short name, another
// letter case), the name it stands under. The parts from the first that is missing stay as they
// are. `known` keeps the parts resolved (by the name given up to them) for the next names.
std::string NameResolvedOnDisk(const std::string &folder, const std::string &name,
                               std::map<std::string, std::string> &known) {
    std::string resolved;
    for (size_t start = 0; start < name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string given = name.substr(0, end);
        auto at = known.find(given);
        if (at == known.end()) {
            const std::string part = folder + resolved + name.substr(start, end - start);
            std::u16string onDisk;
            PlatNameOnDisk(ToWide(part).c_str(), onDisk);
            at = known.emplace(given, onDisk.empty() ? std::string() : resolved + WideToUtf8String(onDisk)).first;
        }
        if (at->second.empty()) return resolved + name.substr(start);
        resolved = at->second + name.substr(end, 1);
        start = end + 1;
    }
    return resolved;
}

std::string OtherNamesText() {
    return ListText("二つの項目が一つのファイルやフォルダを別々の名前で指しています: ",
                    "Two entries name one file or folder by two of its names: ");
}

std::atomic<int> g_moveFault{-1}, g_deleteFault{-1};
std::atomic<UnzipStepHook> g_stepHook{nullptr};
std::atomic<bool> g_moveFaultCrashes{false}, g_deleteFaultCrashes{false};

// Moves the unpacked files into place all or nothing: a file that one replaces is set aside in
// the unpack's folder first, under its own path below "replaced/", and deleted only when the
// record says that every file is in place; Undo puts back what was done. Every file it replaced
// lies, at any moment, in its place or set aside where the next unpack finds it
// (ClearEarlierUnpacks).
class Placement {
public:
    Placement(const std::string &folder, const std::string &unpack)
        : folder_(folder), unpack_(unpack), aside_(unpack + kReplacedPart + "/") {}

    // Moves `from` to the target folder's `name`, setting aside the file there, whose path there
    // the record holds as `recorded`; `stood` tells that a file stood there when the record was
    // made. False when a move fails (the file set aside is then put back by Undo), when a file
    // stands there that did not then (Appeared), or when a test's fault stops the unpack as a crash.
    bool Place(const std::string &from, const std::string &name, const std::string &recorded, bool stood) {
        const std::string target = folder_ + name;
        Step step;
        if (PlatPathExists(ToWide(target).c_str())) {
            // Another name of a file this unpack placed (a short name the system gave it here), or
            // another program's file: neither is set aside, which would delete it.
            if (!stood) {
                appeared_ = true;
                return false;
            }
            // A file already set aside under that path is never replaced: the move fails.
            step.target = folder_ + recorded;
            step.aside = aside_ + recorded;
            if (!MakeDirectoriesNoting(step.aside, nullptr) || !Move(step.target, step.aside, false)) return false;
        }
        steps_.push_back(step);
        if (!Move(from, target, true)) return false;
        steps_.back().placed = target;
        return true;
    }
    // Makes the missing folders along `path`, to be removed again by Undo.
    bool MakeFolders(const std::string &path) { return MakeDirectoriesNoting(path, &made_); }
    bool Crashed() const { return crashed_; }
    bool Appeared() const { return appeared_; }

    // Puts back what was done; false when a file set aside could not be put back (it is left in
    // the unpack's folder, which must then stay).
    bool Undo() {
        bool whole = true;
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            if (!step->placed.empty()) RemoveFile(ToWide(step->placed).c_str());
            if (!step->aside.empty() && PlatFileReplace(ToWide(step->aside).c_str(), ToWide(step->target).c_str()) != 0)
                whole = false;
        }
        RemoveFolders(made_);
        return whole;
    }
    // Every file is in place: the record says so (false when it cannot: nothing is deleted), then
    // the files it replaced go, read-only ones too, until `budget`'s cancel. True when all went:
    // otherwise the folder stays with its record for the next unpack, which deletes the rest.
    bool Finish(UnpackRecord &record, const UnpackBudget &budget, bool &recorded) {
        record.placed = true;
        recorded = WriteRecord(unpack_, record);
        if (!recorded) return false;
        for (const Step &step : steps_) {
            if (step.aside.empty()) continue;
            if (budget.Cancelled()) return false;
            if (deletions_++ == g_deleteFault.load()) {
                crashed_ = g_deleteFaultCrashes.load();
                return false;
            }
            PlatMakeWritable(ToWide(step.aside).c_str());
            if (RemoveFile(ToWide(step.aside).c_str()) != 0) return false;
        }
        return true;
    }

private:
    struct Step {
        std::string target;  // the file there, as on disk
        std::string aside;   // where it was set aside; empty when there was none
        std::string placed;  // the target once the new file is there
    };

    // Moves `from` to `to`, over a file there only with `replace`.
    bool Move(const std::string &from, const std::string &to, bool replace) {
        if (moves_++ == g_moveFault.load()) {
            crashed_ = g_moveFaultCrashes.load();
            return false;
        }
        return (replace ? PlatFileReplace : PlatFileMoveNew)(ToWide(from).c_str(), ToWide(to).c_str()) == 0;
    }

    std::string folder_;
    std::string unpack_;
    std::string aside_;
    std::vector<Step> steps_;
    std::vector<std::string> made_;
    int moves_ = 0, deletions_ = 0;
    bool crashed_ = false, appeared_ = false;
};

// What an archive holds, read and checked before anything is written.
struct ArchivePlan {
    std::vector<ZipEntryRecord> entries;
    std::vector<std::string> names;  // the checked paths below the target folder, "/" separators
    std::vector<bool> folders;
};

// Reads every entry's record from the central directory and checks it: its name, its method,
// the sizes it declares against `limits`, and that no two entries land on one file. False with
// the reason in `why`.
bool PlanArchive(unzFile file, uint64_t archiveSize, const std::string &zip, const UnzipLimits &limits,
                 ArchivePlan &plan, std::string &why) {
    uint64_t declared = 0;
    for (int result = unzGoToFirstFile(file); result != UNZ_END_OF_LIST_OF_FILE; result = unzGoToNextFile(file)) {
        if (plan.names.size() == limits.entries) {
            why = ListText("zipファイルの項目が多すぎます (上限 ", "The zip file holds more entries than ") +
                  std::to_string(limits.entries) + ListText(" 個): ", ": ") + zip;
            return false;
        }
        ZipEntryRecord entry;
        if (result != UNZ_OK || !ReadEntryRecord(file, entry)) {
            why = ListText("zipファイルの目次が壊れています: ", "The zip file's directory is damaged: ") + zip;
            return false;
        }
        const unz_file_info64 &info = entry.info;
        std::string name;
        const NameFault fault = CheckNameInFolder(entry.name, entry.folder, name);
        if (fault == NameFault::kOutside) {
            why = ListText("展開先フォルダの外を指す名前があります: ", "An entry names a place outside the folder: ") + entry.name;
            return false;
        }
        if (fault == NameFault::kUnfit) {
            why = ListText("Windowsで作成できない名前があります: ", "An entry has a name Windows cannot make: ") + entry.name;
            return false;
        }
        if (fault == NameFault::kEmpty) {
            why = ListText("名前のない項目があります: ", "An entry has no name: ") + zip;
            return false;
        }
        // Such a folder is the unpack's own: what lies in it would be taken for what an unpack set aside.
        if (InUnpackFolderName(name)) {
            why = ListText("展開用の作業フォルダの名前を含む項目があります: ", "An entry lies in a folder named as an unpack's own: ") +
                  entry.name;
            return false;
        }
        if (info.flag & kZipFlagEncrypted) {
            why = ListText("暗号化されたファイルは展開できません: ", "An enciphered entry cannot be unpacked: ") + name;
            return false;
        }
        const bool folder = entry.folder;
        if (!folder && info.compression_method != kZipStored && info.compression_method != kZipDeflated) {
            why = ListText("展開できない圧縮方式の項目があります (方式 ", "An entry is packed by a method that cannot be unpacked (") +
                  std::to_string(info.compression_method) + "): " + name;
            return false;
        }
        const uint64_t size = folder ? 0 : static_cast<uint64_t>(info.uncompressed_size);
        if (size > limits.totalBytes - declared) {
            why = ListText("zipファイルの展開後の大きさが上限を超えます (", "The zip file unpacks to more than ") +
                  std::to_string(limits.totalBytes) + ListText(" バイト): ", " bytes: ") + zip;
            return false;
        }
        declared += size;
        plan.folders.push_back(folder);
        plan.names.push_back(name);
        plan.entries.push_back(std::move(entry));
    }
    if (declared > limits.ratioFromBytes && limits.ratio > 0 && (declared - 1) / limits.ratio >= archiveSize) {
        why = ListText("zipファイルの展開後の大きさが元の ", "The zip file unpacks to more than ") +
              std::to_string(limits.ratio) + ListText(" 倍を超えます: ", " times its size: ") + zip;
        return false;
    }
    const size_t clash = ClashingEntry(plan.names, plan.folders);
    if (clash < plan.names.size()) {
        why = ListText("同じ名前のファイルやフォルダが二つあります: ", "Two entries name one file or folder: ") +
              plan.names[clash];
        return false;
    }
    return true;
}

// The entries as the names standing in `folder` (ending in "/", the unpack's own folder made)
// lead them, where a name there has others (a Windows short name): none into an unpack's own
// folder, no two onto one file or folder. False with the reason in `why`.
bool FitsTheNamesOnDisk(const std::string &folder, const ArchivePlan &plan, std::string &why) {
    std::map<std::string, std::string> known;
    std::vector<std::string> resolved;
    resolved.reserve(plan.names.size());
    for (size_t i = 0; i < plan.names.size(); ++i) {
        resolved.push_back(NameResolvedOnDisk(folder, plan.names[i], known));
        if (InUnpackFolderName(resolved.back())) {
            why = ListText("展開用の作業フォルダを別の名前で指す項目があります: ",
                           "An entry names an unpack's own folder by another of its names: ") +
                  plan.entries[i].name;
            return false;
        }
    }
    const size_t clash = ClashingEntry(resolved, plan.folders);
    if (clash == plan.names.size()) return true;
    why = OtherNamesText() + plan.names[clash];
    return false;
}

// What lies below `folder` (ending in "/") + `below` (empty, or ending in "/"), each path from
// `folder` ("/" separators, as listed) by its NameKey, with the NameKey of the short name the
// system gave it there (empty where there is none).
void ListWithShortNames(const std::string &folder, const std::string &below,
                        std::map<std::string, std::string> &listed) {
    std::vector<std::string> folders;
    FIND_FILE_RECORD_W record;
    void *find = PlatFindFirst(ToWide(folder + below + "*").c_str(), &record);
    for (int more = find ? 0 : -1; more == 0; more = PlatFindNext(find, &record)) {
        const std::string name = WideToUtf8String(record.name);
        if (name == "." || name == "..") continue;
        listed[NameKey(below + name)] = record.shortName[0] ? NameKey(below + WideToUtf8String(record.shortName)) : "";
        if (record.isDirectory) folders.push_back(below + name + "/");
    }
    if (find) PlatFindClose(find);
    for (const std::string &f : folders) ListWithShortNames(folder, f, listed);
}

// Every entry unpacked below `unpacked` (ending in "/") stands apart: each file and folder an
// entry names is there under that name (none took over what another made under another of its
// names, which leaves it under the other's name or renames it), and no short name the system gave
// one there is another's name (in the target folder, one of the two would take the other's
// place). False with the reason in `why`.
bool StandApartWhenUnpacked(const std::string &unpacked, const ArchivePlan &plan, std::string &why) {
    // Every path the entries name, folders along them included: the entry that names it first.
    std::map<std::string, size_t> named;
    std::vector<std::string> along;
    for (size_t i = 0; i < plan.names.size(); ++i) {
        along.clear();
        AddFoldersOf(plan.names[i], plan.folders[i], along);
        if (!plan.folders[i]) along.push_back(plan.names[i]);
        for (const std::string &path : along) named.emplace(NameKey(path), i);
    }
    std::map<std::string, std::string> listed;
    ListWithShortNames(unpacked, "", listed);
    size_t clash = plan.names.size();
    for (const auto &[key, entry] : named)
        if (listed.count(key) == 0) clash = std::min(clash, entry);
    for (const auto &[key, alias] : listed) {
        const auto other = alias.empty() || alias == key ? named.end() : named.find(alias);
        if (other != named.end()) clash = std::min(clash, other->second);
    }
    if (clash == plan.names.size()) return true;
    why = OtherNamesText() + plan.names[clash];
    return false;
}

// Nothing of the archive may replace a folder of `folder` by a file or a file by a folder.
bool FitsTheFolder(const std::string &folder, const ArchivePlan &plan, std::string &why) {
    for (size_t i = 0; i < plan.names.size(); ++i) {
        std::vector<std::string> along;
        AddFoldersOf(plan.names[i], plan.folders[i], along);
        for (const std::string &f : along) {
            const std::u16string wide = ToWide(folder + f);
            if (PlatPathExists(wide.c_str()) && !PlatIsFolder(wide.c_str())) {
                why = ListText("フォルダの場所にファイルがあります: ", "A file stands where a folder would go: ") + folder + f;
                return false;
            }
        }
        if (!plan.folders[i] && PlatIsFolder(ToWide(folder + plan.names[i]).c_str())) {
            why = ListText("ファイルの場所にフォルダがあります: ", "A folder stands where a file would go: ") + folder + plan.names[i];
            return false;
        }
    }
    return true;
}

std::string CannotCreateText(const std::string &folder) {
    return ListText("フォルダを作成できませんでした: ", "The folder cannot be created: ") + folder;
}

// The unpack's own folder in the target folder, with its mark held while the unpack runs, and the
// folders made for the target folder.
class UnpackFolder {
public:
    UnpackFolder() = default;
    UnpackFolder(const UnpackFolder &) = delete;
    UnpackFolder &operator=(const UnpackFolder &) = delete;
    // The folder stays where the unpack left it (a file set aside that could not be deleted, a
    // test's crash): the mark goes, as it would with the process.
    ~UnpackFolder() { PlatReleaseFileMark(mark_); }

    // Makes the target folder `folder` (ending in "/") where missing and the unpack's folder in
    // it, marked as running, holding its record (of `sequence`) from the start and the folder
    // "new/" the entries are unpacked into. Refused when another unpack started there meanwhile.
    bool Make(const std::string &folder, uint64_t sequence, std::string &why) {
        bool taken = false;
        unpack_ = MakeDirectoriesNoting(folder, &made_) ? MakeUnpackFolder(folder, mark_, taken) : std::string();
        if (unpack_.empty()) {
            RemoveFolders(made_);
            why = taken ? ListText("展開用の作業フォルダを作成できません: .unzip1.tmp から .unzip100.tmp までの名前がすべて使われています "
                                   "(記録を読めない以前の展開のフォルダ、またはその名前の別のフォルダ。不要なものを削除してください): ",
                                   "No folder of the unpack's own can be made: the names .unzip1.tmp to .unzip100.tmp are all "
                                   "taken (by folders of earlier unpacks whose record does not read, or other folders of such "
                                   "names; remove those no longer needed) in ") +
                              folder
                        : CannotCreateText(folder);
            return false;
        }
        sequence_ = sequence;
        UnpackRecord record;
        record.sequence = sequence;
        if (!WriteRecord(unpack_, record) || !PlatCreateFolder(ToWide(Unpacked()).c_str()))
            return Fail(why, CannotCreateText(unpack_));
        // Two unpacks that start at once each look for the other once their own mark is held: at
        // least one of them sees the other and gives way.
        const std::string running = RunningBeside(folder, unpack_);
        if (!running.empty()) return Fail(why, RunningText(running));
        return true;
    }
    // Ends in "/".
    const std::string &Path() const { return unpack_; }
    std::string Unpacked() const { return unpack_ + kUnpackedPart + "/"; }
    uint64_t Sequence() const { return sequence_; }
    // Removes the unpack's folder (none before Make); with `failed`, the folders made for the
    // target folder too.
    bool Remove(bool failed) {
        const bool whole = RemoveUnpackFolder(unpack_.substr(0, unpack_.size() - 1), mark_, nullptr);
        if (failed) RemoveFolders(made_);
        return whole;
    }
    // Nothing of the unpack stays: false with `reason` in `why`.
    bool Fail(std::string &why, std::string reason) {
        Remove(true);
        why = std::move(reason);
        return false;
    }

private:
    std::string unpack_;
    std::vector<std::string> made_;
    PlatFileMark *mark_ = nullptr;
    uint64_t sequence_ = 0;
};

// Unpacks every entry of `plan` below `unpacked` (ending in "/"); `hashes` gets the UnpackHash of
// each file's bytes, in order. False with the reason in `why`.
bool UnpackEntries(unzFile file, const ZipBytes &source, const std::string &zip, const ArchivePlan &plan,
                   const std::string &unpacked, UnpackBudget &budget, std::vector<uint64_t> &hashes, std::string &why) {
    // Packed and unpacked bytes; not filled: each read writes the bytes that are then used.
    const std::unique_ptr<char[]> chunk(new char[2 * kUnzipChunkBytes]);
    const std::vector<std::string> &names = plan.names;
    size_t index = 0;
    for (int result = unzGoToFirstFile(file); result == UNZ_OK && index < names.size();
         result = unzGoToNextFile(file), ++index) {
        if (const UnzipStepHook hook = g_stepHook.load()) hook(static_cast<int>(index), budget.cancel);
        if (budget.Cancelled()) {
            why = CancelledText();
            return false;
        }
        const std::string path = unpacked + names[index];
        if (plan.folders[index]) {
            if (MakeDirectories(path)) continue;
            why = CannotCreateText(path);
            return false;
        }
        std::string failure;
        bool damaged = false;
        uint64_t hash = 0;
        if (!ExtractEntry(file, source, plan.entries[index], path, budget, chunk.get(), hash, failure, damaged)) {
            why = (damaged ? ListText("zipファイルが壊れています (", "The zip file is damaged (")
                           : ListText("ファイルを展開できませんでした (", "An entry cannot be unpacked (")) +
                  failure + "): " + names[index];
            return false;
        }
        hashes.push_back(hash);
    }
    if (index == names.size()) return true;
    why = ListText("zipファイルの目次が壊れています: ", "The zip file's directory is damaged: ") + zip;
    return false;
}

// The record of the unpack before its files are put in place: each file with its size and hash,
// under the name of the file it replaces as the file system has it (in another letter case,
// where the file system ignores case, or its long name for a short one), else under its own.
// `stood` tells, for each, whether there was such a file.
UnpackRecord RecordOfPlacing(const std::string &folder, const ArchivePlan &plan, const std::vector<uint64_t> &hashes,
                             uint64_t sequence, std::vector<bool> &stood) {
    UnpackRecord record;
    record.sequence = sequence;
    for (size_t i = 0, file = 0; i < plan.names.size(); ++i) {
        if (plan.folders[i]) continue;
        UnpackRecordFile entry;
        const std::string target = folder + plan.names[i];
        stood.push_back(PlatPathExists(ToWide(target).c_str()));
        entry.path = stood.back() ? NameOnDisk(target).substr(folder.size()) : plan.names[i];
        entry.size = plan.entries[i].info.uncompressed_size;
        entry.hash = hashes[file++];
        record.files.push_back(std::move(entry));
    }
    return record;
}

// Moves every unpacked entry into place, each file replacing its namesake, all or nothing, and
// clears the unpack's folder once the record says every file is in place. A cancel between two
// moves puts back what was moved; one while the files set aside are deleted leaves the rest to
// the next unpack. False with the reason in `why`.
bool PlaceEntries(const std::string &folder, UnpackFolder &unpack, const ArchivePlan &plan, UnpackRecord &record,
                  const std::vector<bool> &stood, const UnpackBudget &budget, std::string &why) {
    const std::string unpacked = unpack.Unpacked();
    Placement placement(folder, unpack.Path());
    auto undo = [&](const std::string &reason) {
        if (placement.Undo()) return unpack.Fail(why, reason);
        // A file set aside could not be put back: it stays in the unpack's folder, with its record.
        why = reason + ListText(" (元のファイルは次のフォルダにあります: ", " (the files it replaced are in ") + unpack.Path() + ")";
        return false;
    };
    const size_t count = plan.names.size();
    for (size_t i = 0, file = 0; i < count; ++i) {
        if (const UnzipStepHook hook = g_stepHook.load()) hook(static_cast<int>(count + i), budget.cancel);
        const std::string target = folder + plan.names[i];
        const bool cancelled = budget.Cancelled();
        bool moved = !cancelled && placement.MakeFolders(target);
        if (moved && !plan.folders[i]) {
            moved = placement.Place(unpacked + plan.names[i], plan.names[i], record.files[file].path, stood[file]);
            ++file;
        }
        if (moved) continue;
        if (placement.Crashed()) {
            why = "crash";
            return false;
        }
        if (placement.Appeared())
            return undo(ListText("ファイルの配置中に置き場所にファイルが現れました: ",
                                 "A file appeared where an entry goes while the files were put in place: ") +
                        target);
        return undo(cancelled ? CancelledText() : ListText("ファイルを置き換えられませんでした: ", "A file cannot be replaced: ") + target);
    }
    if (const UnzipStepHook hook = g_stepHook.load()) hook(static_cast<int>(2 * count), budget.cancel);
    bool recorded = false;
    const bool cleared = placement.Finish(record, budget, recorded);
    if (placement.Crashed()) {
        why = "crash";
        return false;
    }
    if (!recorded)
        return undo(ListText("展開の記録を書き込めませんでした: ", "The unpack's record cannot be written: ") + unpack.Path() + kRecordName);
    // A file set aside that could not be deleted (one held open), or a cancel, leaves the folder
    // with its record: the next unpack deletes the rest.
    if (cleared) unpack.Remove(false);
    else RemoveTree(unpacked.substr(0, unpacked.size() - 1));
    return true;
}

}  // namespace

void SetUnzipStepHook(UnzipStepHook hook) { g_stepHook.store(hook); }

void SetUnzipClearHook(UnzipStepHook hook) { g_clearHook.store(hook); }

void SetUnzipMoveFault(int move, bool crash) {
    g_moveFaultCrashes.store(crash);
    g_moveFault.store(move);
}

void SetUnzipDeleteFault(int deletion, bool crash) {
    g_deleteFaultCrashes.store(crash);
    g_deleteFault.store(deletion);
}

bool MakeDirectories(const std::string &path, std::vector<std::string> *made) { return MakeDirectoriesNoting(path, made); }

void RemoveFolders(std::vector<std::string> folders) {
    std::sort(folders.begin(), folders.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &folder : folders) PlatRemoveFolder(ToWide(folder).c_str());
}

bool UnzipDownloadBytes(const std::vector<std::string> &bytes, const std::string &zip, const std::string &destination,
                        std::string *report, const UnzipLimits &limits, const std::atomic<bool> *cancel,
                        std::string *note) {
    std::string ignored;
    std::string &why = report ? *report : ignored;
    why.clear();
    if (note) note->clear();
    const ZipBytes source(bytes);
    zlib_filefunc64_def functions = {ZipOpen, ZipRead, ZipWrite, ZipTell, ZipSeek, ZipClose, ZipError,
                                     const_cast<ZipBytes *>(&source)};
    ZipArchive archive;
    archive.file = unzOpen2_64("", &functions);
    // Nothing to unpack: the folder stays as it was.
    if (!archive.file && IsEmptyArchive(source)) return true;
    if (!archive.file) {
        why = ListText("zipファイルを開けませんでした: ", "The zip file cannot be opened: ") + zip;
        return false;
    }
    // Every entry is checked before anything is written.
    ArchivePlan plan;
    if (!PlanArchive(archive.file, source.WholeSize(), zip, limits, plan, why)) return false;
    if (plan.names.empty()) return true;
    // No folder: "/" would name the root.
    if (destination.empty()) {
        why = CannotCreateText(destination);
        return false;
    }
    const std::string folder = WithSlash(destination);
    UnpackBudget budget{limits.totalBytes, cancel};
    EarlierUnpacks earlier;
    const bool cleared = ClearEarlierUnpacks(folder, budget, earlier, why);
    if (note && !earlier.unread.empty()) {
        *note = ListText("以前の展開のフォルダの記録を読めないため、そのまま残しました (元のファイルが残っている場合があります): ",
                         "The record of an earlier unpack's folder does not read: it is left as it is (old copies of "
                         "files may lie in it): ");
        for (size_t i = 0; i < earlier.unread.size(); ++i) *note += (i ? ", " : "") + earlier.unread[i];
    }
    if (!cleared || !FitsTheFolder(folder, plan, why)) return false;
    // Unpacked whole into the unpack's own folder, then recorded, then put in place.
    UnpackFolder unpack;
    if (!unpack.Make(folder, earlier.sequence, why)) return false;
    // With the unpack's folder made, which has a short name too where names have them.
    std::string reason;
    if (!FitsTheNamesOnDisk(folder, plan, reason)) return unpack.Fail(why, reason);
    std::vector<uint64_t> hashes;
    if (!UnpackEntries(archive.file, source, zip, plan, unpack.Unpacked(), budget, hashes, reason) ||
        !StandApartWhenUnpacked(unpack.Unpacked(), plan, reason))
        return unpack.Fail(why, reason);
    std::vector<bool> stood;
    UnpackRecord record = RecordOfPlacing(folder, plan, hashes, unpack.Sequence(), stood);
    if (!WriteRecord(unpack.Path(), record))
        return unpack.Fail(why, ListText("展開の記録を書き込めませんでした: ", "The unpack's record cannot be written: ") +
                                    unpack.Path() + kRecordName);
    return PlaceEntries(folder, unpack, plan, record, stood, budget, why);
}

bool UnzipDownload(const std::string &zip, const std::string &destination, std::string *report,
                   const UnzipLimits &limits, const std::atomic<bool> *cancel, std::string *note) {
    // The file's bytes in pieces of a mebibyte.
    std::vector<std::string> pieces;
    int64_t size = 0;
    void *file = PlatFileOpenRead(ToWide(zip).c_str(), &size);
    bool read = file != nullptr;
    for (int64_t left = size; read && left > 0;) {
        std::string &piece = pieces.emplace_back(static_cast<size_t>(std::min<int64_t>(left, 1 << 20)), '\0');
        read = PlatFileRead(file, &piece[0], piece.size()) == static_cast<int64_t>(piece.size());
        left -= static_cast<int64_t>(piece.size());
    }
    if (file) PlatFileClose(file);
    if (!read) {
        if (report) *report = ListText("zipファイルを開けませんでした: ", "The zip file cannot be opened: ") + zip;
        return false;
    }
    return UnzipDownloadBytes(pieces, zip, destination, report, limits, cancel, note);
}

namespace {

bool SameFolderIgnoringCase(const std::string &a, const std::string &b) {
    return FileNameUpperCaseUtf8(a) == FileNameUpperCaseUtf8(b);
}

}  // namespace

bool MoveFolderTree(const std::string &sourceFolder, const std::string &destinationFolder) {
    if (sourceFolder.empty() || destinationFolder.empty()) return false;
    const std::string source = WithSlash(sourceFolder);
    const std::string destination = WithSlash(destinationFolder);
    if (!PlatIsFolder(ToWide(source.substr(0, source.size() - 1)).c_str())) return false;
    if (SameFolderIgnoringCase(source, destination)) return false;
    PlatCreateFolder(ToWide(destination.substr(0, destination.size() - 1)).c_str());

    // The names first: the moves change the folder being listed.
    std::vector<std::pair<std::string, bool>> entries;
    FIND_FILE_RECORD_W record;
    void *find = PlatFindFirst(ToWide(source + "*").c_str(), &record);
    if (find) {
        do {
            const std::string name = WideToUtf8String(record.name);
            if (!name.empty() && name[0] != '.') entries.emplace_back(name, record.isDirectory != 0);
        } while (PlatFindNext(find, &record) == 0);
        PlatFindClose(find);
    }
    for (const auto &[name, isFolder] : entries) {
        const std::string from = source + name, to = destination + name;
        if (isFolder) {
            if (!MoveFolderTree(from, to)) return false;
            PlatRemoveFolder(ToWide(from).c_str());
        } else {
            // A move within one volume: the file replaces its namesake whole, or nothing changes.
            if (PlatFileReplace(ToWide(from).c_str(), ToWide(to).c_str()) != 0) {
                if (CopyFileAtomically(ToWide(from).c_str(), ToWide(to).c_str()) != 0) return false;
                RemoveFile(ToWide(from).c_str());
            }
        }
    }
    return true;
}

void RemoveDownloadFolder(const std::string &dataFolder) {
    const std::string data = WithSlash(dataFolder);
    const std::string pending = data + kDownloadFolderName;
    if (!PlatIsFolder(ToWide(pending).c_str())) return;
    MoveFolderTree(pending, data.substr(0, data.size() - 1));
    PlatRemoveFolder(ToWide(pending).c_str());
}
