// Archive objects: opening an archive from a file or from memory, its table block, the walk of
// its directory tree, finding a file by its inner path, file keys, and streams over its files.
//
// Every offset of the table block is checked when the archive opens (the tree is walked once,
// each directory and each file entry reached exactly once, each file's stored bytes inside the
// archive), so a malformed archive fails to open instead of misleading later reads.
#include "MdArchive.h"

#include "MdArchiveInternal.h"
#include "MdFileInternal.h"
#include "MdPlatform.h"

#include <cstring>

// ---- names between wide text and code pages ----------------------------------------------------

size_t WideToArchiveName(int cp, const char16_t *text, size_t units, uint8_t *out, size_t cap, bool *ok) {
    *ok = false;
    const int unit = ArchiveCodePageUnitSize(cp);
    const int written = ConvertStringCharCode(text, ptrdiff_t(units), CHAR_CODE_FORMAT_UTF16LE, out, cap, cp);
    if (written < unit) return 0;
    const size_t bytes = size_t(written) - size_t(unit);
    // A character the code page lacks is dropped by the conversion: the way back shows it.
    char16_t back[1540];
    if (units >= sizeof back / sizeof back[0]) return bytes;
    const int backBytes = ConvertStringCharCode(out, ptrdiff_t(bytes / unit), cp, back, sizeof back,
                                                CHAR_CODE_FORMAT_UTF16LE);
    *ok = backBytes == int((units + 1) * sizeof(char16_t)) &&
          std::memcmp(back, text, units * sizeof(char16_t)) == 0;
    return bytes;
}

size_t ArchiveNameToWide(int cp, const uint8_t *b, size_t length, char16_t *out, size_t units) {
    if (units == 0) return 0;
    out[0] = 0;
    const int unit = ArchiveCodePageUnitSize(cp);
    const int written = ConvertStringCharCode(b, ptrdiff_t(length / unit), cp, out, units * sizeof(char16_t),
                                              CHAR_CODE_FORMAT_UTF16LE);
    return written >= 2 ? size_t(written) / 2 - 1 : 0;
}

// ---- the table block ----------------------------------------------------------------------------

static bool EntryAt(const RESOURCE_ARCHIVE *a, uint64_t offset, ARCHIVE_FILE_ENTRY *e) {
    if (offset > a->fileTableSize || a->fileTableSize - offset < ARCHIVE_FILE_ENTRY_SIZE) return false;
    ParseArchiveFileEntry(a->fileTable + offset, e);
    return true;
}

static bool DirAt(const RESOURCE_ARCHIVE *a, uint64_t offset, ARCHIVE_DIR_RECORD *r) {
    if (offset > a->dirTableSize || a->dirTableSize - offset < ARCHIVE_DIR_RECORD_SIZE) return false;
    ParseArchiveDirRecord(a->dirTable + offset, r);
    return true;
}

// The name entry at `offset`: its upper-case copy (L x 4 bytes; the written copy follows).
static const uint8_t *NameAt(const RESOURCE_ARCHIVE *a, uint64_t offset, size_t *bytes) {
    const uint64_t size = a->header.tableSize;
    if (offset > size || size - offset < 4) return nullptr;
    const uint8_t *p = a->nameTable + offset;
    const uint64_t l = uint64_t(p[0] | (p[1] << 8));
    if ((size - offset - 4) / 8 < l) return nullptr;
    *bytes = size_t(l * 4);
    return p + 4;
}

static uint16_t NameChecksum(const RESOURCE_ARCHIVE *a, uint64_t offset) {
    const uint8_t *p = a->nameTable + offset;
    return uint16_t(p[2] | (p[3] << 8));
}

// Bytes of the upper-case name of an entry without padding.
static const uint8_t *UpperName(const RESOURCE_ARCHIVE *a, const ARCHIVE_FILE_ENTRY &e,
                                size_t *length) {
    size_t bytes = 0;
    const uint8_t *upper = NameAt(a, e.nameOffset, &bytes);
    if (!upper) return nullptr;
    *length = ArchiveNameLength(upper, bytes, ArchiveCodePageUnitSize(a->codePage));
    return upper;
}

// The key of one file: the archive's key text, the file's upper-case name, then the names of its
// folders from the innermost outward (the root's not included).
static void FileKey(const RESOURCE_ARCHIVE *a, const ARCHIVE_FILE_ENTRY &e,
                    const uint64_t *folders, int depth, uint8_t key[ARCHIVE_KEY_SIZE]) {
    std::memset(key, 0, ARCHIVE_KEY_SIZE);
    if (a->noCipher) return;
    uint8_t text[ARCHIVE_FILE_KEY_TEXT_MAX];
    size_t length = 0, n = 0;
    AppendArchiveKeyText(text, &length, a->keyText, a->keyTextLength);
    if (const uint8_t *name = UpperName(a, e, &n)) AppendArchiveKeyText(text, &length, name, n);
    for (int i = depth - 1; i >= 0; --i) {
        ARCHIVE_FILE_ENTRY folder;
        if (!EntryAt(a, folders[i], &folder)) continue;
        if (const uint8_t *name = UpperName(a, folder, &n)) AppendArchiveKeyText(text, &length, name, n);
    }
    MakeArchiveKey(text, length, key);
}

// ---- the tree walk ----------------------------------------------------------------------------

enum { ARCHIVE_MAX_DEPTH = 256 };

namespace {
struct WalkFrame {
    uint64_t record, first, count, index, entryOffset;
};
// Called for each entry below the root; `folders` holds the entry offsets of its enclosing
// folders below the root, outermost first. A non-zero result stops the walk.
typedef int (*WalkFn)(RESOURCE_ARCHIVE *a, void *user, const ARCHIVE_FILE_ENTRY &e,
                      uint64_t entryOffset, const uint64_t *folders, int depth);

struct Bitmap {
    uint8_t *bits = nullptr;
    uint64_t count = 0;
    bool Init(uint64_t n) {
        count = n;
        if (n / 8 + 1 > SIZE_MAX) return false;
        bits = static_cast<uint8_t *>(LIB_ALLOC_ZEROED(size_t(n / 8 + 1)));
        return bits != nullptr;
    }
    ~Bitmap() { LIB_FREE(bits); }
    // Marks bit i; false when it was marked already or is out of range.
    bool Claim(uint64_t i) {
        if (i >= count || (bits[i / 8] & (1u << (i % 8)))) return false;
        bits[i / 8] |= uint8_t(1u << (i % 8));
        return true;
    }
};
} // namespace

// Checks a directory record reached from `parent` and its own entry.
static bool CheckDirRecord(const RESOURCE_ARCHIVE *a, uint64_t record, uint64_t parent,
                           uint64_t entryOffset, Bitmap *dirs, ARCHIVE_DIR_RECORD *dir) {
    if (!DirAt(a, record, dir) || record % ARCHIVE_DIR_RECORD_SIZE != 0) return false;
    if (!dirs->Claim(record / ARCHIVE_DIR_RECORD_SIZE)) return false; // reached twice: a cycle
    if (dir->parentOffset != parent || dir->entryOffset != entryOffset) return false;
    if (dir->firstEntryOffset % ARCHIVE_FILE_ENTRY_SIZE != 0) return false;
    if (dir->firstEntryOffset > a->fileTableSize) return false;
    return dir->count <= (a->fileTableSize - dir->firstEntryOffset) / ARCHIVE_FILE_ENTRY_SIZE;
}

static int WalkTree(RESOURCE_ARCHIVE *a, WalkFn fn, void *user, bool validate) {
    Bitmap dirs, entries;
    if (validate && (!dirs.Init(a->dirTableSize / ARCHIVE_DIR_RECORD_SIZE) ||
                     !entries.Init(a->fileTableSize / ARCHIVE_FILE_ENTRY_SIZE)))
        return -1;
    const int unit = ArchiveCodePageUnitSize(a->codePage);
    const uint64_t dataArea = a->imageSize - a->header.dataOffset; // checked at open

    ARCHIVE_DIR_RECORD dir;
    if (!DirAt(a, 0, &dir)) return -1;
    if (validate) {
        ARCHIVE_FILE_ENTRY self;
        if (!EntryAt(a, dir.entryOffset, &self) ||
            !CheckDirRecord(a, 0, ARCHIVE_NONE, dir.entryOffset, &dirs, &dir))
            return -1;
    }
    WalkFrame stack[ARCHIVE_MAX_DEPTH + 1];
    uint64_t folders[ARCHIVE_MAX_DEPTH + 1];
    int depth = 0;
    stack[0] = {0, dir.firstEntryOffset, dir.count, 0, dir.entryOffset};
    for (;;) {
        WalkFrame &f = stack[depth];
        if (f.index == f.count) {
            if (depth == 0) return 0;
            --depth;
            continue;
        }
        const uint64_t offset = f.first + f.index * ARCHIVE_FILE_ENTRY_SIZE;
        ++f.index;
        ARCHIVE_FILE_ENTRY e;
        if (!EntryAt(a, offset, &e)) return -1;
        const bool isDir = (e.attributes & ARCHIVE_ATTR_DIRECTORY) != 0;
        if (validate) {
            size_t bytes = 0;
            const uint8_t *upper = NameAt(a, e.nameOffset, &bytes);
            if (!entries.Claim(offset / ARCHIVE_FILE_ENTRY_SIZE) || !upper ||
                ArchiveNameLength(upper, bytes, unit) >= bytes)
                return -1;
            if (!isDir) {
                ARCHIVE_STORAGE st;
                if (GetArchiveStorage(&e, a->header.huffmanSpanKB, &st) != 0 ||
                    e.dataOffset > dataArea || st.storedSize > dataArea - e.dataOffset)
                    return -1;
            }
        }
        if (fn && fn(a, user, e, offset, folders, depth) != 0) return 0;
        if (!isDir) continue;
        if (depth == ARCHIVE_MAX_DEPTH) return -1;
        if (validate) {
            if (!CheckDirRecord(a, e.dataOffset, f.record, offset, &dirs, &dir)) return -1;
        } else if (!DirAt(a, e.dataOffset, &dir)) {
            return -1;
        }
        folders[depth] = offset;
        stack[++depth] = {e.dataOffset, dir.firstEntryOffset, dir.count, 0, offset};
    }
}

// ---- opening and closing ------------------------------------------------------------------------

void ClearResourceArchive(RESOURCE_ARCHIVE *a) { std::memset(a, 0, sizeof *a); }

static void SetArchiveKeyFromText(RESOURCE_ARCHIVE *a, const void *text, size_t length) {
    if (!text) {
        text = kDefaultArchiveKeyText;
        length = std::strlen(kDefaultArchiveKeyText);
    }
    if (length > ARCHIVE_KEY_TEXT_MAX) length = ARCHIVE_KEY_TEXT_MAX;
    std::memcpy(a->keyText, text, length);
    a->keyText[length] = 0;
    a->keyTextLength = length;
    MakeArchiveKey(a->keyText, length, a->key);
}

static void SetArchivePath(RESOURCE_ARCHIVE *a, const char16_t *path) {
    WideCopy(a->path, sizeof a->path / sizeof a->path[0], path ? path : u"");
}

int CheckArchiveHeader(const void *bytes, size_t size, ARCHIVE_HEADER *header) {
    if (!bytes || size < ARCHIVE_HEADER_SIZE) return ARCHIVE_HEADER_NOT_ARCHIVE;
    ARCHIVE_HEADER h;
    ParseArchiveHeader(static_cast<const uint8_t *>(bytes), &h);
    if (header) *header = h;
    if (h.magic != ARCHIVE_MAGIC) return ARCHIVE_HEADER_NOT_ARCHIVE;
    if (h.version != ARCHIVE_VERSION) return ARCHIVE_HEADER_OTHER_VERSION;
    return ARCHIVE_HEADER_VALID;
}

// Takes the header from a->headerBytes; false unless it is a version-8 archive whose areas lie
// inside its `imageSize` bytes.
static bool AcceptHeader(RESOURCE_ARCHIVE *a) {
    if (CheckArchiveHeader(a->headerBytes, ARCHIVE_HEADER_SIZE, &a->header) != ARCHIVE_HEADER_VALID) return false;
    const ARCHIVE_HEADER &h = a->header;
    if (h.dataOffset > a->imageSize || h.tableOffset > a->imageSize) return false;
    if (h.fileTableOffset > h.tableSize || h.dirTableOffset > h.tableSize) return false;
    a->noCipher = (h.flags & ARCHIVE_FLAG_NO_CIPHER) ? 1 : 0;
    a->codePage = ArchiveNameCodePage(h.codePage);
    return true;
}

// Reads `length` bytes at `position` of a file archive; false unless all arrive.
static bool ReadArchiveFileBytes(FILE_STREAM stream, uint64_t position, void *dst, size_t length) {
    if (PlainFileSeek(stream, int64_t(position), 0) != 0) return false;
    size_t got = 0;
    while (got < length) {
        const size_t n = PlainFileRead(static_cast<uint8_t *>(dst) + got, 1, length - got, stream);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

// The table block: stored plain, or Huffman over LZ; enciphered from position 0 with the
// archive key. `image` is the archive in memory, or NULL to read from the archive file.
static bool LoadTableBlock(RESOURCE_ARCHIVE *a, const uint8_t *image) {
    const ARCHIVE_HEADER &h = a->header;
    const bool plain = (h.flags & ARCHIVE_FLAG_TABLE_PLAIN) != 0;
    const uint64_t stored = plain ? h.tableSize : a->imageSize - h.tableOffset;
    if (stored > a->imageSize - h.tableOffset || stored > SIZE_MAX) return false;
    // The decoders cannot produce more than this from `stored` bytes (Huffman: 8 bytes a byte at
    // the most, LZ: 8195 bytes from 3): a larger table size is a lie.
    if (!plain && h.tableSize / 2732 > stored * 8 + 1) return false;
    if (h.tableSize < ARCHIVE_FILE_ENTRY_SIZE) return false;

    uint8_t *buffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(stored)));
    if (!buffer) return false;
    bool ok = image ? (std::memcpy(buffer, image + h.tableOffset, size_t(stored)), true)
                    : ReadArchiveFileBytes(a->fileStream, h.tableOffset, buffer, size_t(stored));
    if (ok && !a->noCipher) CipherArchiveBytes(buffer, size_t(stored), a->key, 0);
    if (ok && plain) {
        a->table = buffer;
        buffer = nullptr;
    } else if (ok) {
        const int64_t lzSize = DecodeLibHuffman(buffer, size_t(stored), nullptr, 0);
        uint8_t *lz = nullptr;
        ok = lzSize >= LIB_LZ_HEADER_SIZE && uint64_t(lzSize) / 8 <= stored &&
             (lz = static_cast<uint8_t *>(LIB_ALLOC(size_t(lzSize)))) != nullptr &&
             DecodeLibHuffman(buffer, size_t(stored), lz, size_t(lzSize)) == lzSize;
        if (ok) {
            a->table = static_cast<uint8_t *>(LIB_ALLOC(h.tableSize));
            ok = a->table && DecodeLibLz(lz, size_t(lzSize), a->table, h.tableSize) == int64_t(h.tableSize);
        }
        LIB_FREE(lz);
    }
    LIB_FREE(buffer);
    if (!ok) return false;
    a->nameTable = a->table;
    a->fileTable = a->table + h.fileTableOffset;
    a->dirTable = a->table + h.dirTableOffset;
    a->fileTableSize = h.tableSize - h.fileTableOffset;
    a->dirTableSize = h.tableSize - h.dirTableOffset;
    return WalkTree(a, nullptr, nullptr, true) == 0;
}

static int CipherFileInImage(RESOURCE_ARCHIVE *a, void *, const ARCHIVE_FILE_ENTRY &e, uint64_t,
                             const uint64_t *folders, int depth) {
    if (e.attributes & ARCHIVE_ATTR_DIRECTORY) return 0;
    ARCHIVE_STORAGE st;
    GetArchiveStorage(&e, a->header.huffmanSpanKB, &st);
    if (st.storedSize == 0) return 0;
    uint8_t key[ARCHIVE_KEY_SIZE];
    FileKey(a, e, folders, depth, key);
    CipherArchiveBytes(a->image + a->header.dataOffset + e.dataOffset, size_t(st.storedSize), key, e.size);
    return 0;
}

// XORs every file's stored bytes of the image with its key: deciphers, or enciphers again.
static void CipherArchiveFilesInPlace(RESOURCE_ARCHIVE *a) {
    if (!a->noCipher) WalkTree(a, CipherFileInImage, nullptr, false);
}

// Frees what an archive holds; leaves the object cleared.
static void ReleaseArchiveObject(RESOURCE_ARCHIVE *a) {
    if (a->loadStream) PlainFileClose(a->loadStream);
    if (a->fileStream) PlainFileClose(a->fileStream);
    LIB_FREE(a->table);
    if (a->imageAllocated) LIB_FREE(a->image);
    ClearResourceArchive(a);
}

// Opens a file archive into a cleared object: ARCHIVE_INTACT, or the damage that stopped it (the
// object is then cleared again).
static int OpenFileArchiveChecked(RESOURCE_ARCHIVE *a, const char16_t *path, const void *keyText,
                                  size_t keyTextLength) {
    if (WideLength(path) >= sizeof a->path / sizeof a->path[0]) return ARCHIVE_DAMAGE_UNREADABLE; // streams reopen it
    a->fileStream = PlainFileOpen(path, 0, 1, 0);
    if (!a->fileStream) return ARCHIVE_DAMAGE_UNREADABLE;
    SetArchivePath(a, path);
    SetArchiveKeyFromText(a, keyText, keyTextLength);
    a->imageSize = uint64_t(reinterpret_cast<READ_ONLY_FILE *>(a->fileStream)->size);
    int damage = ARCHIVE_INTACT;
    if (a->imageSize < ARCHIVE_HEADER_SIZE)
        damage = ARCHIVE_DAMAGE_HEADER;
    else if (!ReadArchiveFileBytes(a->fileStream, 0, a->headerBytes, ARCHIVE_HEADER_SIZE))
        damage = ARCHIVE_DAMAGE_UNREADABLE;
    else if (!AcceptHeader(a))
        damage = CheckArchiveHeader(a->headerBytes, ARCHIVE_HEADER_SIZE, nullptr) == ARCHIVE_HEADER_VALID &&
                         (a->header.dataOffset > a->imageSize || a->header.tableOffset > a->imageSize)
                     ? ARCHIVE_DAMAGE_OUTSIDE
                     : ARCHIVE_DAMAGE_HEADER;
    else if (!LoadTableBlock(a, nullptr))
        damage = ARCHIVE_DAMAGE_DIRECTORY;
    if (damage != ARCHIVE_INTACT) ReleaseArchiveObject(a);
    return damage;
}

int OpenFileArchive(RESOURCE_ARCHIVE *a, const char16_t *path, const void *keyText, size_t keyTextLength) {
    if (a->fileStream || a->image || a->table) return -1;
    return OpenFileArchiveChecked(a, path, keyText, keyTextLength) == ARCHIVE_INTACT ? 0 : -1;
}

// The image of a preloaded archive is complete: take its table and decipher its files.
static int FinishImageLoad(RESOURCE_ARCHIVE *a) {
    if (a->loadStream) {
        PlainFileClose(a->loadStream);
        a->loadStream = 0;
    }
    a->pendingLoad = 0;
    std::memcpy(a->headerBytes, a->image, ARCHIVE_HEADER_SIZE);
    if (!AcceptHeader(a) || !LoadTableBlock(a, a->image)) {
        a->failed = 1;
        return -1;
    }
    CipherArchiveFilesInPlace(a);
    return 0;
}

int OpenFileArchiveToMemory(RESOURCE_ARCHIVE *a, const char16_t *path, const void *keyText,
                            size_t keyTextLength, int async) {
    if (a->fileStream || a->image || a->table) return -1;
    FILE_STREAM s = PlainFileOpen(path, 0, 1, async ? 1 : 0);
    if (!s) return -1;
    SetArchivePath(a, path);
    SetArchiveKeyFromText(a, keyText, keyTextLength);
    a->inMemory = 1;
    a->loadStream = s;
    a->imageSize = uint64_t(reinterpret_cast<READ_ONLY_FILE *>(s)->size);
    bool ok = a->imageSize >= ARCHIVE_HEADER_SIZE && a->imageSize <= SIZE_MAX;
    if (ok) {
        a->image = static_cast<uint8_t *>(LIB_ALLOC(size_t(a->imageSize)));
        a->imageAllocated = a->image != nullptr;
        ok = a->image != nullptr;
    }
    if (ok) {
        // The header first (waiting for it even on a background stream), then the whole file.
        ok = PlainFileRead(a->headerBytes, 1, ARCHIVE_HEADER_SIZE, s) == ARCHIVE_HEADER_SIZE;
        while (ok && !PlainFileIdleCheck(s)) PlatSleep(0);
        ok = ok && AcceptHeader(a) && PlainFileSeek(s, 0, 0) == 0 &&
             PlainFileRead(a->image, 1, size_t(a->imageSize), s) == a->imageSize;
    }
    if (!ok) {
        ReleaseArchiveObject(a);
        return -1;
    }
    if (async && !PlainFileIdleCheck(s)) {
        a->pendingLoad = 1;
        return 0;
    }
    if (FinishImageLoad(a) != 0) {
        ReleaseArchiveObject(a);
        return -1;
    }
    return 0;
}

int WaitArchiveLoad(RESOURCE_ARCHIVE *a) {
    if (a->pendingLoad) {
        while (!PlainFileIdleCheck(a->loadStream)) PlatSleep(0);
        FinishImageLoad(a);
    }
    return a->failed ? -1 : 0;
}

int OpenResourceArchiveInMemory(RESOURCE_ARCHIVE *a, void *image, size_t size, int copy,
                                int keepEnciphered, const char *keyText, const char16_t *path) {
    if (a->fileStream || a->image || a->table || !image) return -1;
    SetArchiveKeyFromText(a, keyText, keyText ? std::strlen(keyText) : 0);
    SetArchivePath(a, path);
    a->inMemory = 1;
    a->imageSize = size;
    a->callerImage = image;
    if (copy) {
        a->image = static_cast<uint8_t *>(LIB_ALLOC(size));
        if (!a->image) return -1;
        std::memcpy(a->image, image, size);
        a->imageAllocated = 1;
    } else {
        a->image = static_cast<uint8_t *>(image);
        a->imageOwnedByCaller = 1;
    }
    if (size < ARCHIVE_HEADER_SIZE) {
        ReleaseArchiveObject(a);
        return -1;
    }
    std::memcpy(a->headerBytes, a->image, ARCHIVE_HEADER_SIZE);
    if (!AcceptHeader(a) || !LoadTableBlock(a, a->image)) {
        ReleaseArchiveObject(a);
        return -1;
    }
    if (!a->noCipher) {
        if (copy || !keepEnciphered) {
            CipherArchiveFilesInPlace(a);
            a->decipheredInPlace = copy ? 0 : 1;
        } else {
            a->stillEnciphered = 1;
        }
    }
    return 0;
}

int CloseResourceArchive(RESOURCE_ARCHIVE *a) {
    WaitArchiveLoad(a);
    if (a->decipheredInPlace && a->imageOwnedByCaller && a->table) CipherArchiveFilesInPlace(a);
    ReleaseArchiveObject(a);
    return 0;
}

const void *GetResourceArchiveImage(RESOURCE_ARCHIVE *a) {
    if (WaitArchiveLoad(a) != 0) return nullptr;
    return a->inMemory ? a->image : nullptr;
}

// ---- finding entries ---------------------------------------------------------------------------

namespace {
struct Lookup {
    ARCHIVE_FILE_ENTRY entry;
    uint64_t record;                       // the directory the search ended in
    uint64_t folders[ARCHIVE_MAX_DEPTH];   // entry offsets of the folders below the root
    uint64_t records[ARCHIVE_MAX_DEPTH + 1];
    int depth;
};
} // namespace

// Looks up one name in the current directory of the lookup; `wantDir` selects folders or files.
static bool FindInDirectory(RESOURCE_ARCHIVE *a, Lookup *l, const char16_t *name, size_t units,
                            bool wantDir, uint64_t *entryOffset) {
    uint8_t bytes[1536 * 4], search[1536 * 4 + 8];
    bool ok;
    const size_t n = WideToArchiveName(a->codePage, name, units, bytes, sizeof bytes, &ok);
    uint16_t checksum;
    const int length = ok ? MakeArchiveSearchName(bytes, n, a->codePage, search, sizeof search, &checksum) : -1;
    if (length < 0) return false;
    ARCHIVE_DIR_RECORD dir;
    if (!DirAt(a, l->records[l->depth], &dir)) return false;
    for (uint64_t i = 0; i < dir.count; ++i) {
        const uint64_t offset = dir.firstEntryOffset + i * ARCHIVE_FILE_ENTRY_SIZE;
        ARCHIVE_FILE_ENTRY e;
        size_t bytesL = 0;
        if (!EntryAt(a, offset, &e)) return false;
        if (((e.attributes & ARCHIVE_ATTR_DIRECTORY) != 0) != wantDir) continue;
        const uint8_t *upper = NameAt(a, e.nameOffset, &bytesL);
        if (!upper || bytesL != size_t(length) * 4 || NameChecksum(a, e.nameOffset) != checksum) continue;
        if (std::memcmp(upper, search, bytesL) != 0) continue;
        l->entry = e;
        *entryOffset = offset;
        return true;
    }
    return false;
}

// Walks an inner path from the root: "." stays, ".." goes up (never above the root). Every
// component a separator follows must be a folder; a run of separators counts as one, as it does
// for the file systems (so "A//b.txt" is "A/b.txt" and a leading separator is the root). A path
// that ends in a separator names a folder. With `wantFile` the path must name a file, else a
// folder.
static bool WalkInnerPath(RESOURCE_ARCHIVE *a, const char16_t *path, bool wantFile, Lookup *l) {
    l->depth = 0;
    l->records[0] = 0;
    const char16_t *p = path ? path : u"";
    for (;;) {
        while (WideIsSeparator(*p)) ++p;
        const char16_t *s = p;
        while (*p && !WideIsSeparator(*p)) ++p;
        const size_t n = size_t(p - s);
        if (n == 0) return !wantFile; // nothing after the last separator: a folder
        const bool last = *p == 0;
        if (n > 1535) return false;
        const bool dot = n == 1 && s[0] == u'.', dotdot = n == 2 && s[0] == u'.' && s[1] == u'.';
        if (dot || dotdot) {
            if (dotdot) {
                if (l->depth == 0) return false; // nothing above the root
                --l->depth;
            }
            if (last) return !wantFile;
            continue;
        }
        uint64_t offset;
        if (last && wantFile) return FindInDirectory(a, l, s, n, false, &offset);
        if (!FindInDirectory(a, l, s, n, true, &offset) || l->depth == ARCHIVE_MAX_DEPTH) return false;
        l->folders[l->depth] = offset;
        l->records[++l->depth] = l->entry.dataOffset;
        if (last) return true;
    }
}

int FindArchiveDirectory(RESOURCE_ARCHIVE *a, const char16_t *innerPath, uint64_t *record) {
    Lookup l;
    if (WaitArchiveLoad(a) != 0 || !WalkInnerPath(a, innerPath, false, &l)) return -1;
    *record = l.records[l.depth];
    return 0;
}

int GetArchiveDirRecord(RESOURCE_ARCHIVE *a, uint64_t record, ARCHIVE_DIR_RECORD *dir) {
    return DirAt(a, record, dir) ? 0 : -1;
}

int GetArchiveDirEntry(RESOURCE_ARCHIVE *a, uint64_t record, uint64_t index, ARCHIVE_FILE_ENTRY *e,
                       char16_t *upper, char16_t *written, size_t units) {
    ARCHIVE_DIR_RECORD dir;
    if (!DirAt(a, record, &dir) || index >= dir.count ||
        !EntryAt(a, dir.firstEntryOffset + index * ARCHIVE_FILE_ENTRY_SIZE, e))
        return -1;
    size_t bytes = 0;
    const uint8_t *name = NameAt(a, e->nameOffset, &bytes);
    if (!name) return -1;
    const int unit = ArchiveCodePageUnitSize(a->codePage);
    if (upper) ArchiveNameToWide(a->codePage, name, ArchiveNameLength(name, bytes, unit), upper, units);
    if (written)
        ArchiveNameToWide(a->codePage, name + bytes, ArchiveNameLength(name + bytes, bytes, unit), written, units);
    return 0;
}

int FindResourceArchiveEntry(RESOURCE_ARCHIVE *a, int codePage, const void *name, uint64_t *offset,
                             uint64_t *size) {
    if (!name || WaitArchiveLoad(a) != 0) return -1;
    char16_t wide[2048];
    if (codePage == 1200) {
        WideCopy(wide, 2048, static_cast<const char16_t *>(name));
    } else {
        const uint8_t *b = static_cast<const uint8_t *>(name);
        ArchiveNameToWide(codePage, b, std::strlen(static_cast<const char *>(name)), wide, 2048);
    }
    Lookup l;
    if (!WalkInnerPath(a, wide, true, &l)) return -1;
    if (offset) *offset = a->header.dataOffset + l.entry.dataOffset;
    if (size) *size = l.entry.size;
    return 0;
}

// ---- decoding a file ----------------------------------------------------------------------------

// Decodes the plain stored bytes of a file (Huffman, partly Huffman, LZ or both) into `out`
// (entry size bytes).
static bool DecodeStoredData(const uint8_t *stored, const ARCHIVE_FILE_ENTRY &e,
                             const ARCHIVE_STORAGE &st, int spanKB, uint8_t *out) {
    const bool lz = e.lzSize != ARCHIVE_NONE;
    if (e.huffmanSize == ARCHIVE_NONE)
        return lz && DecodeLibLz(stored, size_t(e.lzSize), out, size_t(e.size)) == int64_t(e.size);

    // Huffman: into the LZ stream (a buffer of its own), or straight into the output.
    if (st.huffmanInput > SIZE_MAX) return false;
    uint8_t *dest = out;
    if (lz) {
        dest = static_cast<uint8_t *>(LIB_ALLOC(size_t(st.huffmanInput)));
        if (!dest) return false;
    } else if (st.huffmanInput != e.size) {
        return false;
    }
    bool ok = DecodeLibHuffman(stored, size_t(e.huffmanSize), dest, size_t(st.huffmanOutput)) ==
              int64_t(st.huffmanOutput);
    if (ok && st.rawMiddle) {
        // First and last span were coded as one stream; the middle follows it unchanged.
        const size_t span = size_t(spanKB) * 1024;
        std::memmove(dest + st.huffmanInput - span, dest + span, span);
        std::memcpy(dest + span, stored + e.huffmanSize, size_t(st.rawMiddle));
    }
    if (ok && lz) ok = DecodeLibLz(dest, size_t(e.lzSize), out, size_t(e.size)) == int64_t(e.size);
    if (lz) LIB_FREE(dest);
    return ok;
}

static bool IsCompressed(const ARCHIVE_FILE_ENTRY &e) {
    return e.lzSize != ARCHIVE_NONE || e.huffmanSize != ARCHIVE_NONE;
}

// Deciphers and decodes `work` (the stored bytes) into the stream's data buffer.
static bool FinishWholeFile(ARCHIVE_STREAM *s, uint8_t *work) {
    if (!s->noCipher) CipherArchiveBytes(work, size_t(s->storage.storedSize), s->key, s->entry.size);
    return DecodeStoredData(work, s->entry, s->storage, s->archive->header.huffmanSpanKB, s->data);
}

int OpenArchiveStream(ARCHIVE_STREAM *s, RESOURCE_ARCHIVE *a, const char16_t *innerPath, int async) {
    std::memset(s, 0, sizeof *s);
    Lookup l;
    if (WaitArchiveLoad(a) != 0 || !WalkInnerPath(a, innerPath, true, &l)) return -1;
    s->archive = a;
    s->entry = l.entry;
    GetArchiveStorage(&s->entry, a->header.huffmanSpanKB, &s->storage);
    s->noCipher = a->noCipher || (a->inMemory && !a->stillEnciphered);
    FileKey(a, s->entry, l.folders, l.depth, s->key);
    s->dataPosition = a->header.dataOffset + s->entry.dataOffset;
    if (!a->inMemory) {
        s->fileStream = PlainFileOpen(a->path, 0, 1, async ? 1 : 0);
        if (!s->fileStream) return -1;
        s->async = async ? 1 : 0;
        s->filePointer = 0;
    }
    if (!IsCompressed(s->entry)) return 0; // read straight from the archive

    const uint64_t stored = s->storage.storedSize;
    if (s->entry.size > SIZE_MAX || stored > SIZE_MAX) {
        CloseArchiveStream(s);
        return -1;
    }
    s->data = static_cast<uint8_t *>(LIB_ALLOC(size_t(s->entry.size)));
    bool ok = s->data != nullptr;
    if (ok && a->inMemory && s->noCipher) {
        ok = DecodeStoredData(a->image + s->dataPosition, s->entry, s->storage, a->header.huffmanSpanKB, s->data);
    } else if (ok) {
        uint8_t *work = static_cast<uint8_t *>(LIB_ALLOC(size_t(stored)));
        ok = work != nullptr;
        if (ok && a->inMemory) {
            std::memcpy(work, a->image + s->dataPosition, size_t(stored));
        } else if (ok && s->async) {
            // Only the stored bytes now, in the background; the decoding waits for first use.
            ok = PlainFileSeek(s->fileStream, int64_t(s->dataPosition), 0) == 0 &&
                 PlainFileRead(work, 1, size_t(stored), s->fileStream) == stored;
            if (ok) {
                s->work = work;
                s->pending = 1;
                return 0;
            }
        } else if (ok) {
            ok = ReadArchiveFileBytes(s->fileStream, s->dataPosition, work, size_t(stored));
        }
        ok = ok && FinishWholeFile(s, work);
        LIB_FREE(work);
    }
    if (!ok) {
        CloseArchiveStream(s);
        return -1;
    }
    return 0;
}

// Completes background work of the stream (waiting for it when `wait` is set). Returns false
// while work is still pending.
static bool FinishPending(ARCHIVE_STREAM *s, bool wait) {
    if (!s->pending) return true;
    while (!PlainFileIdleCheck(s->fileStream)) {
        if (!wait) return false;
        PlatSleep(1);
    }
    if (s->pending == 1) {
        if (!FinishWholeFile(s, s->work)) {
            // Malformed data: the file reads as empty from here on.
            LIB_FREE(s->data);
            s->data = nullptr;
            s->entry.size = 0;
            s->position = 0;
        }
        LIB_FREE(s->work);
        s->work = nullptr;
    } else if (!s->noCipher) {
        CipherArchiveBytes(s->pendingDest, s->pendingLength, s->key, s->pendingKeyPosition);
    }
    s->pending = 0;
    return true;
}

void CloseArchiveStream(ARCHIVE_STREAM *s) {
    FinishPending(s, true);
    if (s->fileStream) PlainFileClose(s->fileStream);
    LIB_FREE(s->data);
    LIB_FREE(s->work);
    std::memset(s, 0, sizeof *s);
}

size_t ReadArchiveStream(ARCHIVE_STREAM *s, void *buffer, size_t length) {
    FinishPending(s, true);
    if (s->endFlag) return 0;
    const uint64_t size = s->entry.size;
    if (uint64_t(s->position) >= size) {
        s->endFlag = 1;
        return 0;
    }
    if (length > size - uint64_t(s->position)) length = size_t(size - uint64_t(s->position));
    const uint64_t keyPosition = size + uint64_t(s->position);
    if (s->data) {
        std::memcpy(buffer, s->data + s->position, length);
    } else if (s->archive->inMemory) {
        std::memcpy(buffer, s->archive->image + s->dataPosition + uint64_t(s->position), length);
        if (!s->noCipher) CipherArchiveBytes(buffer, length, s->key, keyPosition);
    } else {
        const uint64_t at = s->dataPosition + uint64_t(s->position);
        if (s->filePointer != at && PlainFileSeek(s->fileStream, int64_t(at), 0) != 0) return 0;
        const size_t got = PlainFileRead(buffer, 1, length, s->fileStream);
        s->filePointer = at + got;
        if (s->async && got) {
            s->pending = 2;
            s->pendingDest = static_cast<uint8_t *>(buffer);
            s->pendingLength = got;
            s->pendingKeyPosition = keyPosition;
        } else if (!s->noCipher) {
            CipherArchiveBytes(buffer, got, s->key, keyPosition);
        }
        length = got;
    }
    s->endFlag = 0;
    s->position += int64_t(length);
    return length;
}

int SeekArchiveStream(ARCHIVE_STREAM *s, int64_t offset, int origin) {
    FinishPending(s, true);
    const int64_t size = int64_t(s->entry.size);
    int64_t target = origin == 1 ? s->position + offset : origin == 2 ? size + offset : offset;
    if (target < 0) target = 0;
    if (target > size) target = size;
    s->position = target;
    s->endFlag = 0;
    return 0;
}

int64_t TellArchiveStream(ARCHIVE_STREAM *s) {
    FinishPending(s, true);
    return s->position;
}

int EofArchiveStream(ARCHIVE_STREAM *s) {
    FinishPending(s, true);
    return s->endFlag;
}

int IdleCheckArchiveStream(ARCHIVE_STREAM *s) { return FinishPending(s, false) ? 1 : 0; }

int64_t ReadResourceArchiveFile(RESOURCE_ARCHIVE *a, const char16_t *innerPath, void *buffer, size_t cap) {
    ARCHIVE_STREAM s;
    if (OpenArchiveStream(&s, a, innerPath, 0) != 0) return -1;
    int64_t result = int64_t(s.entry.size);
    if (buffer) {
        if (s.entry.size > cap) {
            result = -1;
        } else {
            size_t got = 0;
            while (got < s.entry.size) {
                const size_t n = ReadArchiveStream(&s, static_cast<uint8_t *>(buffer) + got, size_t(s.entry.size) - got);
                if (n == 0) break;
                got += n;
            }
            if (got != s.entry.size) result = -1;
        }
    }
    CloseArchiveStream(&s);
    return result;
}

// ---- walking for the packer's listing -----------------------------------------------------------

namespace {
struct WalkUser {
    ARCHIVE_VISIT visit;
    void *user;
};
} // namespace

// The inner path of an entry as written ("A\B.png"), within `units` (with its terminator); false
// when a name of it cannot be read.
static bool EntryPath(const RESOURCE_ARCHIVE *a, const ARCHIVE_FILE_ENTRY &e, const uint64_t *folders, int depth,
                      char16_t *path, size_t units) {
    size_t len = 0;
    const int unit = ArchiveCodePageUnitSize(a->codePage);
    for (int i = 0; i <= depth; ++i) {
        ARCHIVE_FILE_ENTRY item = e;
        if (i < depth && !EntryAt(a, folders[i], &item)) return false;
        size_t bytes = 0;
        const uint8_t *name = NameAt(a, item.nameOffset, &bytes);
        if (!name) return false;
        if (i > 0 && len + 1 < units) path[len++] = u'\\';
        len += ArchiveNameToWide(a->codePage, name + bytes, ArchiveNameLength(name + bytes, bytes, unit),
                                 path + len, units - len);
    }
    path[len] = 0;
    return true;
}

static int VisitWithPath(RESOURCE_ARCHIVE *a, void *u, const ARCHIVE_FILE_ENTRY &e, uint64_t,
                         const uint64_t *folders, int depth) {
    WalkUser *w = static_cast<WalkUser *>(u);
    char16_t path[4096];
    if (!EntryPath(a, e, folders, depth, path, 4096)) return 1;
    return w->visit(w->user, path, &e);
}

int WalkResourceArchive(RESOURCE_ARCHIVE *a, ARCHIVE_VISIT visit, void *user) {
    if (WaitArchiveLoad(a) != 0 || !a->table) return -1;
    WalkUser w = {visit, user};
    return WalkTree(a, VisitWithPath, &w, false);
}

// ---- checking an archive file ------------------------------------------------------------------

namespace {

struct StoredFileCheck {
    ARCHIVE_CHECK *check;
    const char16_t *decodeBelow; // "" for every file, else a folder of the archive
};

// Whether the inner path `path` lies in `folder` (letters compared without case; either "\\" or
// "/" separates): "" holds every path.
bool PathIsBelow(const char16_t *path, const char16_t *folder) {
    size_t i = 0;
    for (; folder[i]; ++i) {
        const bool same = WideIsSeparator(path[i]) ? WideIsSeparator(folder[i]) : WideUpper(path[i]) == WideUpper(folder[i]);
        if (!same) return false;
    }
    return i == 0 || WideIsSeparator(path[i]);
}

} // namespace

// Decodes the stored bytes of each compressed file below the check's folder; the first that does
// not decode to its size stops the walk with its inner path in the check.
static int CheckStoredFile(RESOURCE_ARCHIVE *a, void *u, const ARCHIVE_FILE_ENTRY &e, uint64_t,
                           const uint64_t *folders, int depth) {
    if ((e.attributes & ARCHIVE_ATTR_DIRECTORY) || !IsCompressed(e)) return 0;
    const StoredFileCheck *walk = static_cast<const StoredFileCheck *>(u);
    ARCHIVE_CHECK *check = walk->check;
    if (walk->decodeBelow[0]) {
        if (!EntryPath(a, e, folders, depth, check->innerPath, sizeof check->innerPath / sizeof check->innerPath[0]) ||
            !PathIsBelow(check->innerPath, walk->decodeBelow))
            return 0;
    }
    ARCHIVE_STORAGE st;
    bool ok = GetArchiveStorage(&e, a->header.huffmanSpanKB, &st) == 0 && e.size <= SIZE_MAX && st.storedSize <= SIZE_MAX;
    uint8_t *work = ok ? static_cast<uint8_t *>(LIB_ALLOC(size_t(st.storedSize) + 1)) : nullptr;
    uint8_t *out = ok ? static_cast<uint8_t *>(LIB_ALLOC(size_t(e.size) + 1)) : nullptr;
    ok = work && out && ReadArchiveFileBytes(a->fileStream, a->header.dataOffset + e.dataOffset, work, size_t(st.storedSize));
    if (ok && !a->noCipher) {
        uint8_t key[ARCHIVE_KEY_SIZE];
        FileKey(a, e, folders, depth, key);
        CipherArchiveBytes(work, size_t(st.storedSize), key, e.size);
    }
    ok = ok && DecodeStoredData(work, e, st, a->header.huffmanSpanKB, out);
    LIB_FREE(work);
    LIB_FREE(out);
    if (ok) {
        check->innerPath[0] = 0;
        return 0;
    }
    check->damage = ARCHIVE_DAMAGE_FILE_DATA;
    if (!EntryPath(a, e, folders, depth, check->innerPath, sizeof check->innerPath / sizeof check->innerPath[0]))
        check->innerPath[0] = 0;
    return 1;
}

int CheckArchiveFile(const char16_t *path, const void *keyText, size_t keyTextLength, const char16_t *decodeBelow,
                     ARCHIVE_CHECK *check) {
    std::memset(check, 0, sizeof *check);
    RESOURCE_ARCHIVE *a = static_cast<RESOURCE_ARCHIVE *>(LIB_ALLOC_ZEROED(sizeof(RESOURCE_ARCHIVE)));
    if (!a) {
        check->damage = ARCHIVE_DAMAGE_UNREADABLE;
        return -1;
    }
    check->damage = OpenFileArchiveChecked(a, path, keyText, keyTextLength);
    if (check->damage == ARCHIVE_INTACT && decodeBelow) {
        StoredFileCheck walk = {check, decodeBelow};
        WalkTree(a, CheckStoredFile, &walk, false);
    }
    ReleaseArchiveObject(a);
    LIB_FREE(a);
    return check->damage == ARCHIVE_INTACT ? 0 : -1;
}
