// The table of open archives, the path lookup from a file path to an archive and the path inside
// it, and the archive-aware file-system table: streams, searches and preloading.
//
// One lock guards the archive table, the stream table and the lookup cache. Streams themselves
// are used by one thread at a time and read without it.
#include "MdArchive.h"

#include "MdArchiveInternal.h"
#include "MdFileInternal.h"
#include "MdPlatform.h"
#include "MdLock.h"

#include <cstring>

// Both limits size the pointer arrays below. A stream index must also stay under 2^28, or it would
// run into the tag bits of a handle.
enum { MAX_ARCHIVES = 4096, MAX_STREAMS = 32768 };
// A handle is the stream index with these top four bits set, so index 5 becomes 0xF0000005. The
// tag also keeps index 0 from looking like the 0 that a failed open returns.
static const uintptr_t STREAM_TAG = 0xF0000000u;

namespace {
// Each entry is its own allocation, so its address stays put while streams hold a pointer to the
// archive inside it. Entries with a use count of 0 stay open for reuse until CloseUnusedArchives
// sweeps them.
struct ARCHIVE_TABLE_ENTRY {
    // Counts open streams, running searches and preloads that rely on the archive.
    int useCount;
    RESOURCE_ARCHIVE archive;
    char16_t path[1024];
};

// One open file. Either `loose` is valid, or `archiveSlot` and `stream` are, as `inArchive` tells.
// An archive stream owns one use of its archive until it is closed.
struct ARCHIVE_AWARE_SLOT {
    int inArchive;
    FILE_STREAM loose;
    int archiveSlot;
    ARCHIVE_STREAM stream;
};

// State of one search. Its address is handed out as the FILE_FIND handle, for loose searches too,
// so FindNext and FindClose can tell the two kinds apart.
struct ARCHIVE_FIND {
    int inArchive;
    FILE_FIND loose;
    int archiveSlot;
    uint64_t record; // the folder searched
    uint64_t index;  // next entry; then "." and ".."
    char16_t pattern[260];
};
} // namespace

// The lock, made on first use.
static LIB_CRITICAL_SECTION *ArchiveLock() {
    static LIB_CRITICAL_SECTION lock;
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, so no thread can get the lock before it is set up. Public functions here take it
    // and then call others that take it again, so it has to be re-entrant for the owning thread.
    static const bool ready = (InitLibCriticalSection(&lock), true);
    (void)ready;
    return &lock;
}
static ARCHIVE_TABLE_ENTRY *g_archives[MAX_ARCHIVES];
static int g_archiveCount = 0;
static ARCHIVE_AWARE_SLOT *g_streams[MAX_STREAMS];
static int g_streamCount = 0;
// The last archive found: its folder (upper case), its file and its slot, and the archive
// extension it was found with (archive names change with the extension).
static char16_t g_cacheExtension[64];
static char16_t g_cacheFolder[1536];
static size_t g_cacheFolderLength = 0;
static char16_t g_cacheArchivePath[1536];
// The cache holds no use of its own. -1 means nothing is cached, and the other cache fields are
// then ignored.
static int g_cacheSlot = -1;

static bool SameText(const char16_t *a, const char16_t *b, bool ignoreCase) {
    for (;; ++a, ++b) {
        const char16_t x = ignoreCase ? WideUpper(*a) : *a, y = ignoreCase ? WideUpper(*b) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// ---- the archive table --------------------------------------------------------------------------

static void CloseTableEntry(int slot) {
    CloseResourceArchive(&g_archives[slot]->archive);
    LIB_FREE(g_archives[slot]);
    g_archives[slot] = nullptr;
    --g_archiveCount;
    // Without a cached slot, the next lookup searches the path's folders again.
    if (g_cacheSlot == slot) g_cacheSlot = -1;
}

static void CloseUnusedArchives() {
    for (int i = 0; i < MAX_ARCHIVES; ++i)
        if (g_archives[i] && g_archives[i]->useCount <= 0) CloseTableEntry(i);
}

// Takes a use of the archive at `path`, opening it when no slot holds it. Returns the slot or -1.
static int OpenArchiveInTable(const char16_t *path, int hint, bool preload, int async) {
    // The hint saves scanning the whole table. It is compared with exact case, and on a mismatch
    // the scan below still finds the archive regardless of case.
    if (hint >= 0 && hint < MAX_ARCHIVES && g_archives[hint] && SameText(g_archives[hint]->path, path, false)) {
        ++g_archives[hint]->useCount;
        return hint;
    }
    for (int i = 0; i < MAX_ARCHIVES; ++i)
        if (g_archives[i] && SameText(g_archives[i]->path, path, true)) {
            ++g_archives[i]->useCount;
            return i;
        }
    if (WideLength(path) >= 1024) return -1;
    // Idle archives are closed only when the table is full. If all of them are in use, the second
    // test refuses the open.
    if (g_archiveCount == MAX_ARCHIVES) CloseUnusedArchives();
    if (g_archiveCount == MAX_ARCHIVES) return -1;
    // The count is below MAX_ARCHIVES here, so an empty slot exists and the loop ends inside the
    // array.
    int slot = 0;
    while (g_archives[slot]) ++slot;
    ARCHIVE_TABLE_ENTRY *e = static_cast<ARCHIVE_TABLE_ENTRY *>(LIB_ALLOC_ZEROED(sizeof(ARCHIVE_TABLE_ENTRY)));
    if (!e) return -1;
    const ARCHIVE_SETTINGS *settings = GetArchiveSettings();
    const void *keyText = settings->useKeyText ? settings->keyText : nullptr;
    const int r = preload ? OpenFileArchiveToMemory(&e->archive, path, keyText, settings->keyTextLength, async)
                          : OpenFileArchive(&e->archive, path, keyText, settings->keyTextLength);
    if (r != 0) {
        LIB_FREE(e);
        return -1;
    }
    // The entry enters the table only after a successful open, so a failed one leaves neither a
    // slot nor a count behind.
    e->useCount = 1;
    WideCopy(e->path, 1024, path);
    g_archives[slot] = e;
    ++g_archiveCount;
    return slot;
}

// Gives back one use taken by OpenArchiveInTable or LocateArchiveForPath. The archive stays open
// even at 0, so that the next file from it need not open it again.
void ReleaseArchiveSlot(int slot) {
    LIB_CS_GUARD(ArchiveLock());
    if (slot >= 0 && slot < MAX_ARCHIVES && g_archives[slot]) --g_archives[slot]->useCount;
}

int GetOpenArchiveCount() {
    LIB_CS_GUARD(ArchiveLock());
    return g_archiveCount;
}

// The initialiser is positional, so the order of these functions must follow the members of
// FILE_SYSTEM_FUNCS.
static const FILE_SYSTEM_FUNCS kArchiveAwareFuncs = {
    ArchiveAwareOpen,  ArchiveAwareClose, ArchiveAwareTell, ArchiveAwareSeek,
    ArchiveAwareRead,  ArchiveAwareEof,   ArchiveAwareIdleCheck,
    ArchiveAwareIsInArchive,
    ArchiveAwareSetCurrentDirectory, ArchiveAwareGetCurrentDirectory,
    ArchiveAwareGetCurrentDirectorySized,
    ArchiveAwareFindFirst, ArchiveAwareFindNext, ArchiveAwareFindClose,
};

int InitArchiveLayer() { return RegisterArchiveFileSystem(&kArchiveAwareFuncs); }

int EndArchiveLayer() {
    LIB_CS_GUARD(ArchiveLock());
    // Streams go first because each one points into an archive entry that the second loop frees.
    // That loop ignores use counts.
    for (int i = 0; i < MAX_STREAMS; ++i)
        if (g_streams[i]) ArchiveAwareClose(uintptr_t(i) | STREAM_TAG);
    for (int i = 0; i < MAX_ARCHIVES; ++i)
        if (g_archives[i]) CloseTableEntry(i);
    g_cacheSlot = -1;
    return 0;
}

// ---- path lookup ------------------------------------------------------------------------------

// The path inside the archive: the rest of the resolved path, and the final separator of a path
// that names a folder ("A\b.txt\"), which resolving drops but which the lookup must see.
static void SetInnerPath(char16_t *inner, size_t innerUnits, const char16_t *rest, bool namesFolder) {
    const size_t n = WideCopy(inner, innerUnits, rest);
    // Two units are needed after the copied text, for the separator and the terminator. Without
    // that room the path is left as it is.
    if (namesFolder && n + 2 <= innerUnits) {
        inner[n] = u'\\';
        inner[n + 1] = 0;
    }
}

// Finds the archive that stands in for one of the path's folders, fills `inner` with the rest of
// the path and returns the slot, or -1. On success the caller owns one use of the slot and must
// give it back, also when the file or folder is then not found inside.
int LocateArchiveForPath(const char16_t *path, char16_t *inner, size_t innerUnits) {
    char16_t full[1536], upper[1536];
    if (ResolveFullPath(path, full, sizeof full, nullptr) != 0) return -1;
    const size_t pathLength = WideLength(path);
    const bool namesFolder = pathLength > 0 && WideIsSeparator(path[pathLength - 1]);
    const size_t length = WideLength(full);
    // The upper-case copy serves only the cache comparison. Archive and inner paths are cut from
    // `full` and keep their case; the loop includes the terminator.
    for (size_t i = 0; i <= length; ++i) upper[i] = WideUpper(full[i]);

    LIB_CS_GUARD(ArchiveLock());
    const char16_t *extension = GetArchiveSettings()->extension;
    if (!SameText(extension, g_cacheExtension, false)) {
        WideCopy(g_cacheExtension, sizeof g_cacheExtension / sizeof g_cacheExtension[0], extension);
        g_cacheSlot = -1;
    }
    // The folder of the last archive found, when the path lies inside it.
    const size_t cached = g_cacheFolderLength;
    // The unit after the cached folder must be a separator, so that a cached "C:\GAME\DATA" (12
    // units) accepts "C:\GAME\DATA\A.PNG" but not "C:\GAME\DATA2\A.PNG". The inner path then
    // starts at unit 13.
    if (g_cacheSlot >= 0 && cached < length && WideIsSeparator(upper[cached]) &&
        std::memcmp(upper, g_cacheFolder, cached * sizeof(char16_t)) == 0) {
        const int slot = OpenArchiveInTable(g_cacheArchivePath, g_cacheSlot, false, 0);
        if (slot >= 0) {
            g_cacheSlot = slot;
            SetInnerPath(inner, innerUnits, full + cached + 1, namesFolder);
            return slot;
        }
    }
    // Each leading folder, shortest first. A network path skips its server and share.
    const char16_t *ext = g_cacheExtension[0] ? g_cacheExtension : u"MDA";
    const size_t extLength = WideLength(ext);
    size_t skip = 0;
    if (WideIsSeparator(full[0]) && WideIsSeparator(full[1])) {
        int parts = 0;
        // For "\\srv\share\x\y" the separators at 5 and 11 are counted and `skip` ends at 12, so
        // the first candidate is "\\srv\share\x" plus the extension.
        for (skip = 2; full[skip] && parts < 2; ++skip)
            if (WideIsSeparator(full[skip])) ++parts;
    }
    // With the extension MDA, "C:\GAME\DATA\A.PNG" tries "C:\GAME.MDA" and then
    // "C:\GAME\DATA.MDA"; the second gives the inner path "A.PNG". The last component is never
    // tried, as no separator follows it. Failures are not remembered, so a path outside all
    // archives repeats these attempts on each lookup.
    for (size_t i = skip; i < length; ++i) {
        // Only a separator that ends a folder name counts: not a leading one, not the root after a
        // drive colon, not the second of a pair.
        if (!WideIsSeparator(full[i]) || i == 0 || full[i - 1] == u':' || WideIsSeparator(full[i - 1]))
            continue;
        char16_t archivePath[1536];
        // Room is needed for the folder, the dot, the extension and the terminator. Later
        // candidates are only longer, so the loop stops.
        if (i + 1 + extLength + 1 > 1536) break;
        std::memcpy(archivePath, full, i * sizeof(char16_t));
        archivePath[i] = u'.';
        std::memcpy(archivePath + i + 1, ext, (extLength + 1) * sizeof(char16_t));
        const int slot = OpenArchiveInTable(archivePath, -1, false, 0);
        if (slot < 0) continue;
        std::memcpy(g_cacheFolder, upper, i * sizeof(char16_t));
        g_cacheFolder[i] = 0;
        g_cacheFolderLength = i;
        WideCopy(g_cacheArchivePath, 1536, archivePath);
        g_cacheSlot = slot;
        SetInnerPath(inner, innerUnits, full + i + 1, namesFolder);
        return slot;
    }
    return -1;
}

// ---- the archive-aware table --------------------------------------------------------------------

static ARCHIVE_AWARE_SLOT *SlotOf(FILE_STREAM stream) {
    // Rejects 0 and handles of other origin before the index is used. A closed handle also yields
    // NULL, until its index is given to a new stream.
    if ((uint64_t(stream) >> 28) != 0xF) return nullptr; // the tag, and nothing above it
    const uintptr_t index = stream & ~STREAM_TAG;
    return index < MAX_STREAMS ? g_streams[index] : nullptr;
}

FILE_STREAM ArchiveAwareOpen(const char16_t *path, int useCache, int reserved, int asyncRead) {
    LIB_CS_GUARD(ArchiveLock());
    if (g_streamCount >= MAX_STREAMS) {
        WriteLogUtf16(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    ARCHIVE_AWARE_SLOT *slot = static_cast<ARCHIVE_AWARE_SLOT *>(LIB_ALLOC_ZEROED(sizeof(ARCHIVE_AWARE_SLOT)));
    if (!slot) {
        WriteLogUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    // Each attempt fills the slot only as far as it succeeds. When the archive exists but the file
    // cannot be opened in it, the use taken by the lookup is returned before the other source is
    // tried.
    auto fromArchive = [&] {
        char16_t inner[1536];
        const int archive = LocateArchiveForPath(path, inner, 1536);
        if (archive < 0) return false;
        if (OpenArchiveStream(&slot->stream, &g_archives[archive]->archive, inner, asyncRead) != 0) {
            --g_archives[archive]->useCount;
            return false;
        }
        slot->inArchive = 1;
        slot->archiveSlot = archive;
        return true;
    };
    auto loose = [&] {
        slot->loose = PlainFileOpen(path, useCache, reserved, asyncRead);
        return slot->loose != 0;
    };
    // Priority 0 looks in archives first and falls back to loose files; other values reverse the
    // order. The second source is touched only when the first fails.
    const bool ok = GetArchiveSettings()->priority == 0 ? (fromArchive() || loose()) : (loose() || fromArchive());
    if (!ok) {
        LIB_FREE(slot);
        return 0;
    }
    // The limit was checked under the same lock, so a free index exists.
    int index = 0;
    while (g_streams[index]) ++index;
    g_streams[index] = slot;
    ++g_streamCount;
    return uintptr_t(index) | STREAM_TAG;
}

int ArchiveAwareClose(FILE_STREAM stream) {
    LIB_CS_GUARD(ArchiveLock());
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    if (slot->inArchive) {
        // The stream is closed before its use is dropped, since it still refers to the archive.
        CloseArchiveStream(&slot->stream);
        if (g_archives[slot->archiveSlot]) --g_archives[slot->archiveSlot]->useCount;
    } else {
        PlainFileClose(slot->loose);
    }
    LIB_FREE(slot);
    g_streams[stream & ~STREAM_TAG] = nullptr;
    --g_streamCount;
    return 0;
}

int64_t ArchiveAwareTell(FILE_STREAM stream) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->inArchive ? TellArchiveStream(&slot->stream) : PlainFileTell(slot->loose);
}

int ArchiveAwareSeek(FILE_STREAM stream, int64_t offset, int origin) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->inArchive ? SeekArchiveStream(&slot->stream, offset, origin)
                           : PlainFileSeek(slot->loose, offset, origin);
}

size_t ArchiveAwareRead(void *buffer, size_t size, size_t count, FILE_STREAM stream) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot || size == 0) return 0;
    if (!slot->inArchive) return PlainFileRead(buffer, size, count, slot->loose);
    // Caps the count so that size * count cannot wrap around.
    if (count > SIZE_MAX / size) count = SIZE_MAX / size;
    // Like fread, the result counts whole elements: 30 bytes read with a size of 4 give 7.
    return ReadArchiveStream(&slot->stream, buffer, size * count) / size;
}

int ArchiveAwareEof(FILE_STREAM stream) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->inArchive ? EofArchiveStream(&slot->stream) : PlainFileEof(slot->loose);
}

int ArchiveAwareIdleCheck(FILE_STREAM stream) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->inArchive ? IdleCheckArchiveStream(&slot->stream) : PlainFileIdleCheck(slot->loose);
}

int ArchiveAwareIsInArchive(FILE_STREAM stream) {
    ARCHIVE_AWARE_SLOT *slot = SlotOf(stream);
    if (!slot) return -1;
    return slot->inArchive ? 1 : 0;
}

// The current directory belongs to the plain file layer, and these calls pass straight through.
int ArchiveAwareSetCurrentDirectory(const char16_t *path) { return PlainSetCurrentDir(path); }
int ArchiveAwareGetCurrentDirectory(char16_t *buffer) { return PlainGetCurrentDir(buffer); }
int ArchiveAwareGetCurrentDirectorySized(char16_t *buffer, size_t bufferBytes) {
    return PlainGetCurrentDirSized(buffer, bufferBytes);
}

// ---- searching inside archives ----------------------------------------------------------------

bool MatchArchivePattern(const char16_t *name, const char16_t *pattern) {
    size_t i = 0, j = 0;
    while (pattern[j]) {
        if (pattern[j] == u'*') {
            ++j;
            if (!pattern[j]) return true; // a trailing star takes the rest
            // Before "?" the star takes nothing and the "?" consumes one unit.
            if (pattern[j] != u'?') {
                while (name[i] && name[i] != pattern[j]) ++i;
                if (!name[i]) return false;
            }
            continue;
        }
        if (!name[i]) return false;
        if (pattern[j] != u'?' && pattern[j] != name[i]) return false;
        ++i;
        ++j;
    }
    return name[i] == 0;
}

static void ZeroDate(FILE_DATE_RECORD *d) { std::memset(d, 0, sizeof *d); }

// The next entry of the searched folder that matches; 0, or -1 at the end.
static int NextArchiveMatch(ARCHIVE_FIND *f, FIND_FILE_RECORD_W *record) {
    RESOURCE_ARCHIVE *a = &g_archives[f->archiveSlot]->archive;
    ARCHIVE_DIR_RECORD dir;
    if (GetArchiveDirRecord(a, f->record, &dir) != 0) return -1;
    for (; f->index < dir.count; ++f->index) {
        ARCHIVE_FILE_ENTRY e;
        char16_t upper[260], written[260];
        if (GetArchiveDirEntry(a, f->record, f->index, &e, upper, written, 260) != 0) return -1;
        if (!MatchArchivePattern(upper, f->pattern)) continue;
        // Stepped before returning, because the early return skips the loop's own increment and
        // the next call would find the same entry again.
        ++f->index;
        if (record) {
            WideCopy(record->name, 260, written);
            record->isDirectory = (e.attributes & ARCHIVE_ATTR_DIRECTORY) ? 1 : 0;
            record->size = int64_t(e.size);
            PlatFileTimeToLocalDate(e.creationTime, &record->creationTime);
            PlatFileTimeToLocalDate(e.lastWriteTime, &record->lastWriteTime);
        }
        return 0;
    }
    // Then the pseudo-entries "." and, below the root, "..".
    while (f->index < dir.count + 2) {
        const bool parent = f->index == dir.count + 1;
        ++f->index;
        // Record 0 is the root directory, which has no parent to list.
        if (parent && f->record == 0) continue;
        const char16_t *name = parent ? u".." : u".";
        if (!MatchArchivePattern(name, f->pattern)) continue;
        if (record) {
            WideCopy(record->name, 260, name);
            record->isDirectory = 1;
            record->size = 0;
            ZeroDate(&record->creationTime);
            ZeroDate(&record->lastWriteTime);
        }
        return 0;
    }
    return -1;
}

// Loose folders are searched only when no archive is found for the path. A search in an archive
// keeps the use taken by the lookup until ArchiveAwareFindClose; each failure here returns it.
FILE_FIND ArchiveAwareFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record) {
    LIB_CS_GUARD(ArchiveLock());
    ARCHIVE_FIND *f = static_cast<ARCHIVE_FIND *>(LIB_ALLOC_ZEROED(sizeof(ARCHIVE_FIND)));
    if (!f) return FIND_INVALID;
    char16_t inner[1536];
    const int slot = LocateArchiveForPath(pattern, inner, 1536);
    if (slot < 0) {
        f->loose = PlainFindFirst(pattern, record);
        if (f->loose == FIND_INVALID) {
            LIB_FREE(f);
            return FIND_INVALID;
        }
        return reinterpret_cast<FILE_FIND>(f);
    }
    // The folder part names the folder inside the archive, the rest is the name pattern.
    size_t cut = WideLength(inner);
    while (cut > 0 && !WideIsSeparator(inner[cut - 1])) --cut;
    // For the inner path "BG\*.PNG", `cut` is 3: the pattern is "*.PNG", and the separator at 2 is
    // overwritten to leave "BG". Without a separator the root is searched.
    const char16_t *namePattern = inner + cut;
    if (WideLength(namePattern) >= 260) {
        --g_archives[slot]->useCount;
        LIB_FREE(f);
        return FIND_INVALID;
    }
    // The terminator is not copied; the zeroed allocation supplies it, as the pattern has at most
    // 259 units.
    for (size_t i = 0; namePattern[i]; ++i) f->pattern[i] = WideUpper(namePattern[i]);
    if (cut > 0) inner[cut - 1] = 0;
    else inner[0] = 0;
    f->inArchive = 1;
    f->archiveSlot = slot;
    if (FindArchiveDirectory(&g_archives[slot]->archive, inner, &f->record) != 0 ||
        NextArchiveMatch(f, record) != 0) {
        --g_archives[slot]->useCount;
        LIB_FREE(f);
        return FIND_INVALID;
    }
    return reinterpret_cast<FILE_FIND>(f);
}

int ArchiveAwareFindNext(FILE_FIND find, FIND_FILE_RECORD_W *record) {
    if (find == FIND_INVALID || !find) return -1;
    ARCHIVE_FIND *f = reinterpret_cast<ARCHIVE_FIND *>(find);
    if (!f->inArchive) return PlainFindNext(f->loose, record);
    LIB_CS_GUARD(ArchiveLock());
    return NextArchiveMatch(f, record);
}

int ArchiveAwareFindClose(FILE_FIND find) {
    if (find == FIND_INVALID || !find) return -1;
    ARCHIVE_FIND *f = reinterpret_cast<ARCHIVE_FIND *>(find);
    if (f->inArchive) {
        // The lock is not held here; ReleaseArchiveSlot takes it itself.
        ReleaseArchiveSlot(f->archiveSlot);
    } else {
        PlainFindClose(f->loose);
    }
    LIB_FREE(f);
    return 0;
}

// ---- preloading -------------------------------------------------------------------------------

// The full path of a narrow path, or false.
static bool FullWidePath(const char *path, char16_t *full, size_t units) {
    WidePath wide(path);
    // ResolveFullPath takes the buffer size in bytes, hence the multiplication.
    return path && wide.get() && ResolveFullPath(wide.get(), full, units * sizeof(char16_t), nullptr) == 0;
}

// `path` names the archive file itself, not a folder it stands in for. The use taken here is kept
// on success, so the archive survives sweeps until ReleasePreloadedArchive.
int PreloadArchive(const char *path, int async) {
    char16_t full[1536];
    if (!FullWidePath(path, full, 1536)) return -1;
    LIB_CS_GUARD(ArchiveLock());
    return OpenArchiveInTable(full, -1, true, async) >= 0 ? 0 : -1;
}

// Returns 0 even when the path cannot be resolved or is not in the table.
int ReleasePreloadedArchive(const char *path) {
    char16_t full[1536];
    if (!FullWidePath(path, full, 1536)) return 0;
    LIB_CS_GUARD(ArchiveLock());
    for (int i = 0; i < MAX_ARCHIVES; ++i)
        if (g_archives[i] && SameText(g_archives[i]->path, full, true)) {
            --g_archives[i]->useCount;
            break;
        }
    // This closes every archive without uses, not just the one named. If streams or searches still
    // use the named one, it stays open until a later sweep.
    CloseUnusedArchives();
    return 0;
}
