// The zip reader (see ZipReader.h).
#include "app/ZipReader.h"

#include "app/UnpackRecord.h"
#include "text/EngineText.h"
#include "text/LocaleTable.h"

#include "MdAtomicWrite.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace unpack {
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

}  // namespace

// Two entries that would land on one file, or a file and a folder of one name: the index of the
// second of them, or names.size() when there is none.
size_t ClashingName(const std::vector<std::string> &names, const std::vector<bool> &folders) {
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

struct ZipReader::State {
    explicit State(const std::vector<std::string> &pieces)
        : bytes(pieces), functions{ZipOpen, ZipRead, ZipWrite, ZipTell, ZipSeek, ZipClose, ZipError,
                                   const_cast<ZipBytes *>(&bytes)} {}
    ~State() {
        if (file) unzClose(file);
    }
    ZipBytes bytes;
    zlib_filefunc64_def functions;
    unzFile file = nullptr;
    std::vector<ZipEntryRecord> entries;  // the plan's, in its order
};

ZipReader::ZipReader(const std::vector<std::string> &pieces) : state_(new State(pieces)) {}

ZipReader::~ZipReader() = default;

bool ZipReader::Open(bool &empty) {
    state_->file = unzOpen2_64("", &state_->functions);
    empty = !state_->file && IsEmptyArchive(state_->bytes);
    return state_->file != nullptr;
}

bool ZipReader::Plan(const std::string &zip, const UnzipLimits &limits, ArchivePlan &plan, std::string &why) {
    unzFile file = state_->file;
    std::vector<ZipEntryRecord> &entries = state_->entries;
    entries.clear();
    plan = ArchivePlan();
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
        plan.given.push_back(entry.name);
        plan.sizes.push_back(size);
        entries.push_back(std::move(entry));
    }
    const uint64_t archiveSize = state_->bytes.WholeSize();
    if (declared > limits.ratioFromBytes && limits.ratio > 0 && (declared - 1) / limits.ratio >= archiveSize) {
        why = ListText("zipファイルの展開後の大きさが元の ", "The zip file unpacks to more than ") +
              std::to_string(limits.ratio) + ListText(" 倍を超えます: ", " times its size: ") + zip;
        return false;
    }
    const size_t clash = ClashingName(plan.names, plan.folders);
    if (clash < plan.names.size()) {
        why = ListText("同じ名前のファイルやフォルダが二つあります: ", "Two entries name one file or folder: ") +
              plan.names[clash];
        return false;
    }
    return true;
}

bool ZipReader::UnpackEntries(const std::string &zip, const ArchivePlan &plan, const std::string &unpacked,
                              UnpackBudget &budget, std::vector<uint64_t> &hashes, std::string &why) {
    unzFile file = state_->file;
    // Packed and unpacked bytes; not filled: each read writes the bytes that are then used.
    const std::unique_ptr<char[]> chunk(new char[2 * kUnzipChunkBytes]);
    const std::vector<std::string> &names = plan.names;
    size_t index = 0;
    for (int result = unzGoToFirstFile(file); result == UNZ_OK && index < names.size();
         result = unzGoToNextFile(file), ++index) {
        CallStepHook(static_cast<int>(index), budget.cancel);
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
        if (!ExtractEntry(file, state_->bytes, state_->entries[index], path, budget, chunk.get(), hash, failure, damaged)) {
            why = damaged ? ListText("zipファイルが壊れています (", "The zip file is damaged (") + failure + "): " + names[index]
                          : ListText("ファイルを展開できませんでした (", "An entry cannot be unpacked (") + failure + "): " + path;
            return false;
        }
        hashes.push_back(hash);
    }
    if (index == names.size()) return true;
    why = ListText("zipファイルの目次が壊れています: ", "The zip file's directory is damaged: ") + zip;
    return false;
}

}  // namespace unpack
