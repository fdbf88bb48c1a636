// The file layer: the file-system tables, the stream-access tables, memory streams, the plain
// table over read-only files, path resolution and the archive settings.
#include "MdFile.h"

#include "MdASyncLoad.h"
#include "MdAtomicWrite.h"
#include "MdBaseFunc.h"
#include "MdFileInternal.h"
#include "MdHandle.h"
#include "MdPlatform.h"
#include "MdArchiveFormat.h"

#include <cstring>

// ---- text of the narrow interface ---------------------------------------------------------------

WidePath::WidePath(const char *text) {
    // Converts in two passes: the first, with no output buffer, only measures, and the second
    // writes. Both must use the same pair of formats, so they are read once here.
    const int from = GetCurrentCharCodeFormat(), to = GetCurrentWideCharCodeFormat();
    const int need = ConvertStringCharCode(text ? text : "", -1, from, nullptr, 0, to);
    // `p_` is set only by the last line, so returning early here or after a failed allocation is
    // how a failure reaches the callers, which test get() for null.
    if (need <= 0) return;
    char16_t *buffer = local_;
    // `need` counts bytes, terminator included, so it is compared with the size of `local_` in
    // bytes and goes to the allocator unscaled.
    if (size_t(need) > sizeof local_) {
        heap_ = static_cast<char16_t *>(LIB_ALLOC(size_t(need)));
        if (!heap_) return;
        buffer = heap_;
    }
    ConvertStringCharCode(text ? text : "", -1, from, buffer, size_t(need), to);
    p_ = buffer;
}

// Returns the bytes written without the terminator: "abc" converts to 4 bytes and gives 3. A
// failed conversion and an empty text both give 0, so the result alone does not tell them apart.
size_t WideToNarrow(const char16_t *text, char *out, size_t bytes) {
    if (bytes == 0) return 0;
    const int n = ConvertStringCharCode(text ? text : u"", -1, GetCurrentWideCharCodeFormat(), out, bytes,
                                        GetCurrentCharCodeFormat());
    return n > 0 ? size_t(n) - 1 : 0;
}

// ---- plain table over read-only files -------------------------------------------------------

static READ_ONLY_FILE *PlainRecord(FILE_STREAM s) { return reinterpret_cast<READ_ONLY_FILE *>(s); }

// The stream value is the address of the record itself, which is why 0 can stand for failure. The
// third argument is ignored by this table.
FILE_STREAM PlainFileOpen(const char16_t *path, int useCache, int, int asyncRead) {
    READ_ONLY_FILE *f = static_cast<READ_ONLY_FILE *>(LIB_ALLOC_ZEROED(sizeof(READ_ONLY_FILE)));
    if (!f) return 0;
    // Set before the open, so that OpenReadOnlyFile already finds it in the record.
    f->asyncRead = asyncRead ? 1 : 0;
    if (OpenReadOnlyFile(f, path, useCache) != 0) {
        LIB_FREE(f);
        return 0;
    }
    return reinterpret_cast<FILE_STREAM>(f);
}

// The record is freed only once CloseReadOnlyFile has succeeded; after a failure the stream value
// still refers to a live record.
int PlainFileClose(FILE_STREAM s) {
    READ_ONLY_FILE *f = PlainRecord(s);
    if (!f) return -1;
    if (CloseReadOnlyFile(f) != 0) return -1;
    LIB_FREE(f);
    return 0;
}

int64_t PlainFileTell(FILE_STREAM s) { return PlainRecord(s)->position; }

// The target of a seek, clamped to 0..size; -1 for an unknown origin.
static int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, int origin) {
    // With size 100 and position 40, offset 80 from origin 1 gives 120 and is cut to 100, while
    // offset -10 from origin 2 gives 90. Valid targets never fall below 0, which keeps -1 free for
    // the unknown origin.
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = position + offset; break;
    case 2: target = size + offset; break;
    default: return -1;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    return target;
}

// A seek beyond either end succeeds and lands on that end. The position and the end flag change
// only after the underlying seek succeeded, so a refused seek leaves the stream as it was.
int PlainFileSeek(FILE_STREAM s, int64_t offset, int origin) {
    READ_ONLY_FILE *f = PlainRecord(s);
    const int64_t target = SeekTarget(f->position, f->size, offset, origin);
    if (target < 0 || SeekReadOnlyFile(f, target) != 0) return -1;
    f->position = target;
    f->endFlag = 0;
    return 0;
}

// With 10 bytes left, a request for 5 elements of 4 bytes is cut to 2 and moves the position by 8.
// The next request finds 2 bytes, less than one element, so it returns 0 and sets the end flag. A
// read that stops exactly at the end does not set the flag; the following one does.
size_t PlainFileRead(void *buffer, size_t size, size_t count, FILE_STREAM s) {
    READ_ONLY_FILE *f = PlainRecord(s);
    if (size == 0) return 0;
    if (f->position < f->size) {
        // Dividing what is left by the element size, instead of multiplying size by count, keeps a
        // huge count from overflowing.
        const uint64_t fit = uint64_t(f->size - f->position) / size;
        if (count > fit) count = size_t(fit);
        if (count != 0) {
            // The result is a byte count. If only 6 of 8 bytes arrive for elements of 4, the
            // position moves by 6 but 1 element is reported. A negative result counts as no bytes
            // and leaves the end flag alone.
            int64_t bytes = ReadReadOnlyFile(buffer, size, count, f);
            if (bytes < 0) bytes = 0;
            f->position += bytes;
            return size_t(bytes) / size;
        }
    }
    // At the end, or less than one element left: a partial element is never delivered.
    f->endFlag = 1;
    return 0;
}

// The end is reported as -1 here, while memory streams return their flag of 1, so callers should
// test for nonzero and not for one value.
int PlainFileEof(FILE_STREAM s) { return PlainRecord(s)->endFlag ? -1 : 0; }
int PlainFileIdleCheck(FILE_STREAM s) { return IdleCheckReadOnlyFile(PlainRecord(s)); }

int PlainSetCurrentDir(const char16_t *path) { return PlatSetCurrentDirectory(path) ? 0 : -1; }
int PlainGetCurrentDir(char16_t *buffer) {
    if (PlatGetCurrentDirectory(buffer, 1024) == 0) buffer[0] = 0; // callers pass at least 2 KB
    return 0;
}
// Returns 0 even when the folder cannot be read; the empty string is the only sign of failure, and
// ResolveFullPath tests for it. A buffer too small for one unit is left untouched.
int PlainGetCurrentDirSized(char16_t *buffer, size_t bufferBytes) {
    if (bufferBytes >= sizeof(char16_t) && PlatGetCurrentDirectory(buffer, bufferBytes / sizeof(char16_t)) == 0)
        buffer[0] = 0;
    return 0;
}

// The platform layer reports failure as null, callers of the table expect FIND_INVALID; the
// translation is made here so that other tables can use their own handle values.
FILE_FIND PlainFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record) {
    void *h = PlatFindFirst(pattern, record);
    return h ? reinterpret_cast<FILE_FIND>(h) : FIND_INVALID;
}
int PlainFindNext(FILE_FIND find, FIND_FILE_RECORD_W *record) {
    return PlatFindNext(reinterpret_cast<void *>(find), record);
}
int PlainFindClose(FILE_FIND find) {
    PlatFindClose(reinterpret_cast<void *>(find));
    return 0;
}

// The entries are matched to the members of FILE_SYSTEM_FUNCS by position, so a new member must be
// added at the same place here. The unnamed entry answers the in-archive question: 0 for each file
// of this table.
static constexpr FILE_SYSTEM_FUNCS kPlainFuncs = {
    PlainFileOpen,      PlainFileClose,     PlainFileTell,  PlainFileSeek,
    PlainFileRead,      PlainFileEof,       PlainFileIdleCheck,
    [](FILE_STREAM) { return 0; },
    PlainSetCurrentDir, PlainGetCurrentDir, PlainGetCurrentDirSized,
    PlainFindFirst,     PlainFindNext,      PlainFindClose,
};

// ---- the current table and the archive settings --------------------------------------------

// All three are constant-initialised: a table is in place before any constructor of the program
// runs, whatever the order of their files.
static ARCHIVE_SETTINGS g_settings = {1, 0, 0, {0}, 0, {0}};
// A copy of the table in use, not a pointer to the caller's. Streams do not remember which table
// opened them: each later call goes to whatever stands here, so the table should change only while
// no stream is open.
static FILE_SYSTEM_FUNCS g_funcs = kPlainFuncs;
// Kept as a pointer, so the registered table has to outlive its use. Null means that none is
// registered, and BuiltInFuncs then falls back to the plain table.
static const FILE_SYSTEM_FUNCS *g_archiveFuncs = nullptr; // the archive reader's table

static const FILE_SYSTEM_FUNCS &BuiltInFuncs(int useArchive) {
    return useArchive && g_archiveFuncs ? *g_archiveFuncs : kPlainFuncs;
}

// Compares the whole table, so replacing even one function makes it count as a custom one, which
// the settings below then leave in place.
static bool SameFuncs(const FILE_SYSTEM_FUNCS &a, const FILE_SYSTEM_FUNCS &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const ARCHIVE_SETTINGS *GetArchiveSettings() { return &g_settings; }
const FILE_SYSTEM_FUNCS *GetFileSystemFuncs() { return &g_funcs; }

// Null brings back the built-in table that matches the current archive setting, which is not
// necessarily the plain one.
int SetFileSystemFuncsW(const FILE_SYSTEM_FUNCS *funcs) {
    g_funcs = funcs ? *funcs : BuiltInFuncs(g_settings.useArchive);
    return 0;
}
int SetFileSystemFuncs(const FILE_SYSTEM_FUNCS *funcs) { return SetFileSystemFuncsW(funcs); }
int IsDefaultFileSystemFuncs() { return SameFuncs(g_funcs, BuiltInFuncs(g_settings.useArchive)) ? 1 : 0; }

int RegisterArchiveFileSystem(const FILE_SYSTEM_FUNCS *archiveAware) {
    // Must be worked out before `g_archiveFuncs` changes: afterwards BuiltInFuncs could return the
    // new table, and the one in use would be mistaken for a custom table and never replaced.
    const bool builtIn = SameFuncs(g_funcs, BuiltInFuncs(g_settings.useArchive));
    g_archiveFuncs = archiveAware;
    if (builtIn) g_funcs = BuiltInFuncs(g_settings.useArchive);
    return 0;
}

// A null extension becomes an empty text, which the wide version takes as a request to clear the
// setting.
int SetArchiveExtension(const char *extension) {
    WidePath w(extension ? extension : "");
    if (!w.get()) return -1;
    return SetArchiveExtensionWide(w.get());
}

// An extension of more than 63 units is not cut but cleared, just like an empty one, and the call
// still returns 0.
int SetArchiveExtensionWide(const char16_t *extension) {
    const size_t n = WideLength(extension);
    if (n == 0 || n > 63)
        g_settings.extension[0] = 0;
    else
        WideCopy(g_settings.extension, sizeof g_settings.extension / sizeof g_settings.extension[0], extension);
    return 0;
}

// Null switches the key text off and wipes the stored copy. A longer text is cut to
// ARCHIVE_KEY_TEXT_MAX bytes, and the buffer needs one byte more than that for the terminator. The
// length is stored beside the text and must be kept in step with it.
int SetArchiveKeyText(const char *keyText) {
    if (!keyText) {
        g_settings.useKeyText = 0;
        g_settings.keyText[0] = 0;
        g_settings.keyTextLength = 0;
        return 0;
    }
    size_t n = std::strlen(keyText);
    if (n > ARCHIVE_KEY_TEXT_MAX) n = ARCHIVE_KEY_TEXT_MAX;
    std::memcpy(g_settings.keyText, keyText, n);
    g_settings.keyText[n] = 0;
    g_settings.keyTextLength = n;
    g_settings.useKeyText = 1;
    return 0;
}

int SetArchivePriority(int looseFirst) {
    g_settings.priority = looseFirst ? 1 : 0;
    return 0;
}

int SetUseArchive(int use) {
    // Brought to 0 or 1 first, because the next line compares it with the stored value; otherwise
    // 2 would look like a change from 1.
    use = use ? 1 : 0;
    if (use == g_settings.useArchive) return 0;
    // Asked while the old setting still holds, since BuiltInFuncs depends on it. A custom table
    // survives the switch; only a built-in one is exchanged for the other.
    const bool builtIn = SameFuncs(g_funcs, BuiltInFuncs(g_settings.useArchive));
    g_settings.useArchive = use;
    if (builtIn) g_funcs = BuiltInFuncs(use);
    return 0;
}

// ---- streams through the current table ------------------------------------------------------

FILE_STREAM OpenFileStream(const char16_t *path, int useCache, int reserved, int asyncRead) {
    return g_funcs.Open(path, useCache, reserved, asyncRead);
}
int CloseFileStream(FILE_STREAM s) { return g_funcs.Close(s); }
int64_t TellFileStream(FILE_STREAM s) { return g_funcs.Tell(s); }
int SeekFileStream(FILE_STREAM s, int64_t offset, int origin) { return g_funcs.Seek(s, offset, origin); }
size_t ReadFileStream(void *buffer, size_t size, size_t count, FILE_STREAM s) {
    return g_funcs.Read(buffer, size, count, s);
}
int EofFileStream(FILE_STREAM s) { return g_funcs.Eof(s); }
int IdleCheckFileStream(FILE_STREAM s) { return g_funcs.IdleCheck(s); }
int IsInArchiveFileStream(FILE_STREAM s) { return g_funcs.IsInArchive(s); }

static inline FILE_STREAM AsStream(void *p) { return reinterpret_cast<FILE_STREAM>(p); }

// Adapts the file-system table to the stream-access interface. The void pointer is the stream
// value itself, not the address of one. Each entry looks `g_funcs` up when it is called, so a copy
// of this set, such as the one in a file handle, still follows the current table.
static const STREAM_ACCESS_FUNCS kFileStreamFuncs = {
    [](void *s) { return g_funcs.Tell(AsStream(s)); },
    [](void *s, int64_t offset, int origin) { return g_funcs.Seek(AsStream(s), offset, origin); },
    [](void *buffer, size_t size, size_t count, void *s) {
        return g_funcs.Read(buffer, size, count, AsStream(s));
    },
    [](void *s) { return g_funcs.Eof(AsStream(s)); },
    [](void *s) { return g_funcs.IdleCheck(AsStream(s)); },
    [](void *s) { return g_funcs.Close(AsStream(s)); },
};

// ---- memory streams -------------------------------------------------------------------------

static int64_t MemoryTell(void *s) { return int64_t(static_cast<MEMORY_STREAM *>(s)->position); }

// Unlike PlainFileSeek this cannot fail: an unknown origin is turned into a move to the start and
// still reports 0.
static int MemorySeek(void *sv, int64_t offset, int origin) {
    MEMORY_STREAM *s = static_cast<MEMORY_STREAM *>(sv);
    int64_t target = SeekTarget(int64_t(s->position), int64_t(s->size), offset, origin);
    if (target < 0) target = 0; // any other origin goes to the start
    s->position = size_t(target);
    s->endFlag = 0;
    return 0;
}

// With 10 bytes left, 5 elements of 4 bytes are cut to 2 (8 bytes). The next call copies the last
// 2 bytes and returns 1, and the one after that returns 0 and sets the end flag. PlainFileRead
// would withhold those 2 bytes. The count does not show that the last element was short; only the
// position does.
static size_t MemoryRead(void *buffer, size_t size, size_t count, void *sv) {
    MEMORY_STREAM *s = static_cast<MEMORY_STREAM *>(sv);
    if (size == 0 || count == 0) return 0;
    if (s->position >= s->size) {
        s->endFlag = 1;
        return 0;
    }
    const size_t remaining = s->size - s->position;
    size_t bytes;
    if (count > remaining / size) count = remaining / size;
    if (count == 0) {
        // Less than one element left: the rest is delivered as one element.
        bytes = remaining;
        count = 1;
    } else {
        bytes = count * size;
    }
    std::memcpy(buffer, s->data + s->position, bytes);
    s->position += bytes;
    s->endFlag = 0;
    return count;
}

// The idle check answers 1 at any time, since a memory read is complete when it returns. Closing
// frees the stream record but not the data it reads from.
static const STREAM_ACCESS_FUNCS kMemoryStreamFuncs = {
    MemoryTell,
    MemorySeek,
    MemoryRead,
    [](void *s) { return static_cast<MEMORY_STREAM *>(s)->endFlag; },
    [](void *) { return 1; },
    [](void *s) {
        LIB_FREE(s);
        return 0;
    },
};

const STREAM_ACCESS_FUNCS *GetFileHandleStreamFuncs() { return &kFileStreamFuncs; }
const STREAM_ACCESS_FUNCS *GetMemoryStreamFuncs() { return &kMemoryStreamFuncs; }

// Keeps the caller's pointer without copying, so the data must stay in place until the stream is
// closed. The zeroed allocation supplies the start position and a clear end flag.
MEMORY_STREAM *OpenMemoryStream(const void *data, size_t size) {
    MEMORY_STREAM *s = static_cast<MEMORY_STREAM *>(LIB_ALLOC_ZEROED(sizeof(MEMORY_STREAM)));
    if (!s) return nullptr;
    s->data = static_cast<const uint8_t *>(data);
    s->size = size;
    return s;
}

// ---- folders and searching ------------------------------------------------------------------

int SetCurrentDirectoryStream(const char16_t *path) { return g_funcs.SetCurrentDir(path); }

int GetCurrentDirectoryStream(char16_t *buffer, size_t bufferBytes) {
    // The sized function is optional in a custom table. Without it the buffer size cannot be
    // passed on, and the buffer must be large enough for whatever the unsized function writes.
    if (g_funcs.GetCurrentDirSized) return g_funcs.GetCurrentDirSized(buffer, bufferBytes);
    return g_funcs.GetCurrentDir(buffer);
}

// Only the name needs converting. A field added to both record types has to be copied here as
// well, or narrow searches will not deliver it.
static void NarrowFindRecord(const FIND_FILE_RECORD_W &w, FIND_FILE_RECORD *n) {
    WideToNarrow(w.name, n->name, sizeof n->name);
    n->isDirectory = w.isDirectory;
    n->size = w.size;
    n->creationTime = w.creationTime;
    n->lastWriteTime = w.lastWriteTime;
}

// `record` may be null when only the existence of a match matters. It is filled only after a
// successful search, so on failure its old contents remain.
FILE_FIND FindFirstFileStream(const char *pattern, FIND_FILE_RECORD *record) {
    WidePath w(pattern);
    if (!w.get()) return FIND_INVALID;
    FIND_FILE_RECORD_W wide;
    const FILE_FIND find = g_funcs.FindFirst(w.get(), record ? &wide : nullptr);
    if (find != FIND_INVALID && record) NarrowFindRecord(wide, record);
    return find;
}

int FindNextFileStream(FILE_FIND find, FIND_FILE_RECORD *record) {
    FIND_FILE_RECORD_W wide;
    const int r = g_funcs.FindNext(find, record ? &wide : nullptr);
    if (r == 0 && record) NarrowFindRecord(wide, record);
    return r;
}

int FindCloseFileStream(FILE_FIND find) { return g_funcs.FindClose(find); }

// ---- paths ----------------------------------------------------------------------------------

// Length of a leading "letters or digits followed by ':'" (a drive), or 0.
static size_t DrivePrefixLength(const char16_t *p) {
    // "c:\x" gives 2 and "ab1:\x" gives 4, the colon included. "data.txt" stops at the dot and
    // ":x" has nothing before the colon, so both give 0.
    size_t n = 0;
    while ((p[n] >= u'A' && p[n] <= u'Z') || (p[n] >= u'a' && p[n] <= u'z') ||
           (p[n] >= u'0' && p[n] <= u'9'))
        ++n;
    return (n > 0 && p[n] == u':') ? n + 1 : 0;
}

namespace {
// Builds a resolved path; `floor` is the part ".." never removes (a drive, the root).
struct PathBuilder {
    // The text is not terminated while it is being built; ResolveFullPath adds the terminator at
    // the end.
    char16_t *out;
    size_t cap; // units, terminator included
    size_t len = 0;
    size_t floor = 0;
    // Stays set once an Append did not fit. Later, shorter pieces may still be added after the
    // gap, so the text is worthless from then on and has to be rejected as a whole.
    bool overflow = false;

    void Append(const char16_t *s, size_t n) {
        // The extra 1 reserves the terminator's place, so writing at `len` afterwards stays inside
        // the buffer.
        if (len + n + 1 > cap) {
            overflow = true;
            return;
        }
        std::memcpy(out + len, s, n * sizeof(char16_t));
        len += n;
    }
    void AppendComponent(const char16_t *s, size_t n) {
        if (len == 0 || !WideIsSeparator(out[len - 1])) Append(u"\\", 1);
        Append(s, n);
    }
    // Drops the last component and the separator before it, down to the floor. With "c:" as the
    // floor, "c:\a\b" becomes "c:\a", then "c:", and stays there however many ".." follow.
    void RemoveLast() {
        while (len > floor && !WideIsSeparator(out[len - 1])) --len;
        if (len > floor) --len;
    }
};
} // namespace

// Works on the text alone and never asks whether the folders exist. With base "c:\game\data",
// "..\img\a.png" first loses "data", then gains the other parts: "c:\game\img\a.png". The base is
// not cleaned of "." or ".." itself. On -1 the contents of `out` must not be used; they may be
// partial and unterminated.
int ResolveFullPath(const char16_t *path, char16_t *out, size_t outBytes, const char16_t *base) {
    const size_t cap = outBytes / sizeof(char16_t);
    if (!out || cap == 0) return -1;
    char16_t current[1536];
    if (!base) {
        // Emptied beforehand and tested afterwards because the call's result says nothing:
        // PlainGetCurrentDirSized returns 0 even when it fails.
        current[0] = 0;
        GetCurrentDirectoryStream(current, sizeof current);
        if (!current[0]) return -1;
        base = current;
    }
    PathBuilder b{out, cap};
    const char16_t *p = path ? path : u"";
    if (!*p) {
        b.Append(base, WideLength(base));
    } else if (const size_t drive = DrivePrefixLength(p)) {
        // The base is not used once a drive is given. "c:x" is therefore taken from the root of
        // the drive and becomes "c:\x", not a path relative to that drive's current folder.
        b.Append(p, drive);
        b.floor = drive;
        p += drive;
        if (WideIsSeparator(*p)) ++p;
    } else if (WideIsSeparator(p[0]) && WideIsSeparator(p[1])) {
        b.Append(u"\\\\", 2); // a network path: "\\server\share\..."
        b.floor = 2;
        p += 2;
    } else if (WideIsSeparator(p[0])) {
        // With base "c:\game", "\x" becomes "c:\x". A base without a drive gives a floor of 0, and
        // the result is just "\x".
        b.floor = DrivePrefixLength(base); // from the root of the base folder's drive
        b.Append(base, b.floor);
        ++p;
    } else {
        // Trailing separators have to go: with "c:\game\" kept as it is, the first ".." would
        // remove only the last separator and leave "game" in place.
        size_t n = WideLength(base);
        while (n > 0 && WideIsSeparator(base[n - 1])) --n;
        b.Append(base, n);
        b.floor = DrivePrefixLength(base);
        if (WideIsSeparator(base[0]) && WideIsSeparator(base[1])) b.floor = 2;
    }
    while (*p) {
        const char16_t *s = p;
        while (*p && !WideIsSeparator(*p)) ++p;
        const size_t n = size_t(p - s);
        if (n > 1535) return -1;
        // So "a\.." keeps its "..", while in "a\..\" it is followed by a separator and gets
        // resolved. A separator at the very end is not carried over: "a\b\" ends in "\a\b".
        if (!*p) { // the last component is kept as it is, "." and ".." included
            b.AppendComponent(s, n);
            break;
        }
        ++p;
        // Empty components come from doubled separators, so "a//b" and "a\.\b" both come out as
        // "a\b".
        if (n == 0 || (n == 1 && s[0] == u'.')) continue;
        if (n == 2 && s[0] == u'.' && s[1] == u'.') {
            b.RemoveLast();
            continue;
        }
        b.AppendComponent(s, n);
    }
    if (b.len == 0) b.Append(u"\\", 1); // everything removed: the root
    // Tested after the last possible Append, so that one failed piece anywhere is caught by this
    // single check.
    if (b.overflow) return -1;
    out[b.len] = 0;
    return 0;
}

int ResolveFullPathNarrow(const char *path, char *out, size_t outBytes, const char *base) {
    WidePath p(path ? path : "");
    WidePath b(base ? base : "");
    if (!p.get() || !b.get()) return -1;
    // Room in units for the base folder plus the path. It need not be exact: ResolveFullPath
    // checks against it and fails when the result does not fit.
    const size_t cap = 3 * 1536 + std::strlen(path ? path : "");
    char16_t *wide = static_cast<char16_t *>(LIB_ALLOC(cap * sizeof(char16_t)));
    if (!wide) return -1;
    // A null base must stay null to mean the current folder; `b` was then built from an empty text
    // only so that the check above can pass.
    int r = ResolveFullPath(p.get(), wide, cap * sizeof(char16_t), base ? b.get() : nullptr);
    if (r == 0) {
        // Measured before anything is written, so a result that does not fit is refused whole and
        // `out` keeps its old contents.
        const int need = ConvertStringCharCode(wide, -1, GetCurrentWideCharCodeFormat(), nullptr, 0,
                                               GetCurrentCharCodeFormat());
        if (need <= 0 || size_t(need) > outBytes)
            r = -1;
        else
            WideToNarrow(wide, out, outBytes);
    }
    LIB_FREE(wide);
    return r;
}

// Copies units [s, s + n) into a buffer of `bytes` bytes (cut to fit) when the buffer is given.
static void CopyPart(char16_t *dst, size_t bytes, const char16_t *s, size_t n) {
    if (!dst || bytes < sizeof(char16_t)) return;
    // Rounds down to whole units and keeps one for the terminator: 9 bytes make 4 units, so at
    // most 3 are copied. A null or too small buffer is skipped, which lets callers ask for one
    // part only.
    const size_t cap = bytes / sizeof(char16_t);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, s, n * sizeof(char16_t));
    dst[n] = 0;
}

// Position of the last unit of text[0, len) that `is` accepts, or len when there is none.
template <class Is> static size_t LastIndex(const char16_t *text, size_t len, Is is) {
    // Runs from `len` down to 1 and looks at `i - 1`, because an unsigned index counted down to 0
    // could never fall below it to end the loop.
    for (size_t i = len; i > 0; --i)
        if (is(text[i - 1])) return i - 1;
    return len;
}

// Splits text[0, len) at `cut` (the unit there is dropped) into the part before (`head`) and the
// part after (`tail`). Without a cut (cut == len) the whole text is the head, or with
// `wholeIsTail` the tail, and the other part is empty.
static void SplitText(const char16_t *text, size_t len, size_t cut, bool wholeIsTail, char16_t *head,
                      size_t headBytes, char16_t *tail, size_t tailBytes) {
    if (cut == len) {
        CopyPart(head, headBytes, text, wholeIsTail ? 0 : len);
        CopyPart(tail, tailBytes, text, wholeIsTail ? len : 0);
    } else {
        CopyPart(head, headBytes, text, cut);
        CopyPart(tail, tailBytes, text + cut + 1, len - cut - 1);
    }
}

int SplitFileNameAndFolder(const char16_t *path, char16_t *name, size_t nameBytes,
                           char16_t *folder, size_t folderBytes) {
    const size_t len = WideLength(path);
    // In "c:\a\b.png" the cut is at 4, giving folder "c:\a" and name "b.png". Without a separator
    // or colon the whole text is the name and the folder is empty.
    const size_t cut = LastIndex(path, len, [](char16_t c) { return WideIsSeparator(c) || c == u':'; });
    SplitText(path, len, cut, true, folder, folderBytes, name, nameBytes);
    return 0;
}

int SplitFileNameAndExtension(const char16_t *path, char16_t *name, size_t nameBytes,
                              char16_t *extension, size_t extensionBytes) {
    // The folder is removed first so that a dot in it, as in "v1.2\readme", is not taken for the
    // start of an extension. The name is cut to 255 units before the dot is looked for.
    char16_t part[256];
    SplitFileNameAndFolder(path, part, sizeof part, nullptr, 0);
    const size_t len = WideLength(part);
    // The last dot decides: "a.tar.gz" gives "a.tar" and "gz". Without a dot the whole name is
    // kept and the extension is empty.
    SplitText(part, len, LastIndex(part, len, [](char16_t c) { return c == u'.'; }), false, name, nameBytes,
              extension, extensionBytes);
    return 0;
}

// ---- write-only and temporary files ---------------------------------------------------------

namespace {
// A write-only file replaces its file whole when it is closed (an atomic write); a temporary file
// is written where it was made.
struct WRITE_ONLY_FILE {
    // Exactly one of the two members is set, and the functions below choose their path by testing
    // this one.
    ATOMIC_WRITE *replace;
    void *plain;
};
} // namespace

// Takes over whichever of the two it is given: if the record cannot be allocated, that one is
// given up here, so callers have nothing left to release.
static WRITE_ONLY_FILE *NewWriteOnlyFile(ATOMIC_WRITE *replace, void *plain) {
    WRITE_ONLY_FILE *f = static_cast<WRITE_ONLY_FILE *>(LIB_ALLOC_ZEROED(sizeof(WRITE_ONLY_FILE)));
    if (!f) {
        AbandonAtomicWrite(replace);
        if (plain) PlatFileClose(plain);
        return nullptr;
    }
    f->replace = replace;
    f->plain = plain;
    return f;
}

// The file at `path` is not touched until CloseWriteOnlyFile commits the new contents.
void *OpenWriteOnlyFile(const char16_t *path) {
    ATOMIC_WRITE *w = BeginAtomicWrite(path);
    return w ? NewWriteOnlyFile(w, nullptr) : nullptr;
}

int WriteWriteOnlyFile(void *file, const void *data, size_t size, size_t *written) {
    WRITE_ONLY_FILE *f = static_cast<WRITE_ONLY_FILE *>(file);
    if (!f) {
        if (written) *written = 0;
        return -1;
    }
    return f->replace ? AtomicWriteBytes(f->replace, data, size, written) : PlatFileWrite(f->plain, data, size, written);
}

// The third argument is ignored; the origin is the last one.
int SeekWriteOnlyFile(void *file, int64_t offset, int, int origin) {
    WRITE_ONLY_FILE *f = static_cast<WRITE_ONLY_FILE *>(file);
    if (!f) return -1;
    return f->replace ? AtomicWriteSeek(f->replace, offset, origin) : PlatFileSeekWrite(f->plain, offset, origin);
}

// The record is freed whatever the result, so `file` must not be used again even after -1. For a
// replacing file this is where success is decided: a write that failed earlier makes the close
// fail too, and the old file stays.
int CloseWriteOnlyFile(void *file) {
    WRITE_ONLY_FILE *f = static_cast<WRITE_ONLY_FILE *>(file);
    if (!f) return -1;
    const int r = f->replace ? CommitAtomicWrite(f->replace) : PlatFileClose(f->plain);
    LIB_FREE(f);
    return r;
}

void AbandonWriteOnlyFile(void *file) {
    WRITE_ONLY_FILE *f = static_cast<WRITE_ONLY_FILE *>(file);
    if (!f) return;
    // A replacement is thrown away with its temporary file, while a plain temporary file is only
    // closed.
    if (f->replace) AbandonAtomicWrite(f->replace);
    else PlatFileClose(f->plain);
    LIB_FREE(f);
}

int RemoveFile(const char16_t *path) { return PlatFileRemove(path); }

void *CreateTempFile(char *path, size_t pathBytes, const char *extension) {
    WidePath ext(extension ? extension : "");
    char16_t wide[1536 * 2];
    void *file = CreateTempFileWide(wide, sizeof wide / sizeof wide[0], extension && *extension ? ext.get() : nullptr);
    // The path is handed back only when the file was really made; otherwise `wide` may hold
    // nothing usable.
    if (file && path && pathBytes) WideToNarrow(wide, path, pathBytes);
    return file;
}

// The size here is in units, whereas CreateTempFile takes its own in bytes.
void *CreateTempFileWide(char16_t *path, size_t pathUnits, const char16_t *extension) {
    void *file = PlatFileCreateTemp(path, pathUnits, extension && *extension ? extension : nullptr);
    return file ? NewWriteOnlyFile(nullptr, file) : nullptr;
}

// ---- "File" handles ---------------------------------------------------------------------------

namespace {
struct FILE_HANDLE_RECORD {
    // Must stay the first member: the handle functions pass HANDLE_RECORD pointers that are cast
    // straight to this type.
    HANDLE_RECORD header;
    int kind;                   // 0: a stream of the file-system table (the only kind made here)
    STREAM_ACCESS_FUNCS funcs;  // a copy of the file set
    void *stream;               // their stream argument
    // Holds the same value as `stream` once the open has succeeded. The delete function tests it,
    // so records have to start zeroed: OpenFileHandle sets only `kind` before the stream is
    // opened.
    FILE_STREAM closeStream;    // closed when the handle is deleted
};
} // namespace

static int g_fileAccessReady = 0;

// Registered with the handle type and run when a handle is deleted. A handle whose open failed has
// no stream to close, and clearing the field keeps a second call from closing the stream twice.
static int DeleteFileHandleRecord(HANDLE_RECORD *record) {
    FILE_HANDLE_RECORD *f = reinterpret_cast<FILE_HANDLE_RECORD *>(record);
    if (f->closeStream && f->funcs.Close) f->funcs.Close(reinterpret_cast<void *>(f->closeStream));
    f->closeStream = 0;
    return 0;
}

// Measures the size by seeking to the end and then returns to the saved position. The seeks go
// through the handle's real stream, so with the plain table they also clear its end flag.
static int DumpFileHandle(HANDLE_RECORD *record) {
    FILE_HANDLE_RECORD *f = reinterpret_cast<FILE_HANDLE_RECORD *>(record);
    if (!f->stream || !f->funcs.Tell) return 0;
    const int64_t position = f->funcs.Tell(f->stream);
    f->funcs.Seek(f->stream, 0, 2);
    const int64_t size = f->funcs.Tell(f->stream);
    f->funcs.Seek(f->stream, position, 0);
    WriteLogFormatUtf16(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", record->handle,
                        static_cast<long long>(size), static_cast<long long>(position));
    return 0;
}

// Returns -1 when already initialised. The flag is set only after the type was registered, so
// after a failure the next OpenFileHandle tries again.
int InitFileAccess() {
    if (g_fileAccessReady) return -1;
    WriteLogUtf16(u"ファイルアクセス処理の初期化...");
    if (RegisterHandleType(HANDLE_TYPE_FILE, sizeof(FILE_HANDLE_RECORD), MAX_FILE_HANDLE_NUM, nullptr,
                           DeleteFileHandleRecord, DumpFileHandle, u"File") != 0)
        return -1;
    WriteLogUtf16(u"成功\n");
    g_fileAccessReady = 1;
    return 0;
}

int EndFileAccess() {
    if (!g_fileAccessReady) return -1;
    // Deleting the handles also closes their streams, through DeleteFileHandleRecord.
    DeleteAllHandlesOfType(HANDLE_TYPE_FILE);
    g_fileAccessReady = 0;
    return 0;
}

// Opens the stream of a "File" handle. Called on the creating thread, or on a loader thread while
// the handle's load is pending (so the record is taken without waiting for that load).
static int OpenFileHandleStream(int handle, const char16_t *path, int asyncRead) {
    FILE_HANDLE_RECORD *f = reinterpret_cast<FILE_HANDLE_RECORD *>(GetHandleRecord(handle));
    if (!f || GetHandleType(handle) != HANDLE_TYPE_FILE || f->kind != 0) return -1;
    const FILE_STREAM s = g_funcs.Open(path, 0, 1, asyncRead ? 1 : 0);
    if (!s) return -1;
    // The record is filled only after the open succeeded, so a failed open leaves nothing behind
    // to be closed.
    f->funcs = kFileStreamFuncs;
    f->stream = reinterpret_cast<void *>(s);
    f->closeStream = s;
    return 0;
}

// Runs for a queued open. The parameters must be unpacked in the order and with the types that
// OpenFileHandle packed: handle, path, asyncRead.
static void OpenFileHandleProcess(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    const int handle = UnpackLoadParamInt(record->data, &at);
    const char16_t *path = UnpackLoadParamString(record->data, &at);
    const int asyncRead = UnpackLoadParamInt(record->data, &at);
    const int result = OpenFileHandleStream(handle, path, asyncRead) == 0 ? 0 : -1;
    EndHandleASyncLoad(handle, result, result < 0);
}

static void ReadFileHandleProcess(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    const int handle = UnpackLoadParamInt(record->data, &at);
    // The address travels through the queue as a 64-bit integer, so the caller's buffer must stay
    // valid until this load has ended.
    void *buffer = reinterpret_cast<void *>(static_cast<intptr_t>(UnpackLoadParamInt64(record->data, &at)));
    const size_t size = size_t(UnpackLoadParamInt64(record->data, &at));
    FILE_HANDLE_RECORD *f = reinterpret_cast<FILE_HANDLE_RECORD *>(GetHandleRecord(handle));
    // An element size of 1 makes the returned count a byte count, and no remainder at the end of
    // the file is withheld.
    const int result = f ? int(f->funcs.Read(buffer, 1, size, f->stream)) : -1;
    EndHandleASyncLoad(handle, result, 0);
}

// Returns the handle, 0 when the handle or the stream could not be made, and -1 when the path
// could not be converted. With asynchronous loading on, a handle is returned before the file is
// opened, so a missing file shows up only when the load ends.
int OpenFileHandle(const char *path, int asyncRead) {
    WidePath wide(path);
    if (!wide.get()) return -1;
    if (!g_fileAccessReady) InitFileAccess();
    const int handle = CreateTypedHandle(HANDLE_TYPE_FILE, 0, -1);
    if (handle == -1) return 0;
    reinterpret_cast<FILE_HANDLE_RECORD *>(GetHandleRecord(handle))->kind = 0;

    if (IsASyncLoadEnabled()) {
        char16_t full[1024];
        // Made absolute now because the file is opened later, when the current folder may have
        // changed. If that fails, the path is queued as it was given.
        if (ResolveFullPath(wide.get(), full, sizeof full, nullptr) != 0) WideCopy(full, 1024, wide.get());
        int size = 0;
        // With a null buffer the pack functions only add up the size. This sequence and the
        // writing one below must match in order and types, or the record is too small.
        PackLoadParamInt(nullptr, &size, handle);
        PackLoadParamString(nullptr, &size, full);
        PackLoadParamInt(nullptr, &size, asyncRead);
        ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(size);
        if (r) {
            int at = 0;
            PackLoadParamInt(r->data, &at, handle);
            PackLoadParamString(r->data, &at, full);
            PackLoadParamInt(r->data, &at, asyncRead);
            r->processFunction = OpenFileHandleProcess;
            // After a successful queueing the record is no longer freed here; after a failed one
            // it still belongs to this function.
            if (QueueHandleASyncLoad(handle, r) == 0) return handle;
            LIB_FREE(r);
        }
        DeleteTypedHandle(handle);
        return 0;
    }
    if (OpenFileHandleStream(handle, wide.get(), asyncRead) != 0) {
        DeleteTypedHandle(handle);
        return 0;
    }
    return handle;
}

// Returns the bytes read, or -1. With asynchronous loading on, 0 means only that the read was
// queued, and the byte count is passed to EndHandleASyncLoad when it is done.
int64_t ReadFileHandle(void *buffer, size_t size, int handle) {
    FILE_HANDLE_RECORD *f =
        reinterpret_cast<FILE_HANDLE_RECORD *>(GetHandleRecordForUse(handle, HANDLE_TYPE_FILE));
    if (!f || !f->funcs.Read) return -1;
    if (IsASyncLoadEnabled()) {
        int bytes = 0;
        PackLoadParamInt(nullptr, &bytes, handle);
        // Zeros serve for measuring, because a 64-bit parameter takes the same space whatever its
        // value.
        PackLoadParamInt64(nullptr, &bytes, 0);
        PackLoadParamInt64(nullptr, &bytes, 0);
        ASYNC_LOAD_RECORD *r = NewASyncLoadRecord(bytes);
        if (!r) return -1;
        int at = 0;
        PackLoadParamInt(r->data, &at, handle);
        PackLoadParamInt64(r->data, &at, static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
        PackLoadParamInt64(r->data, &at, static_cast<int64_t>(size));
        r->processFunction = ReadFileHandleProcess;
        if (QueueHandleASyncLoad(handle, r) != 0) {
            LIB_FREE(r);
            return -1;
        }
        return 0;
    }
    return int64_t(f->funcs.Read(buffer, 1, size, f->stream));
}

int64_t GetFileSizeByPath(const char *path) {
    WidePath wide(path);
    if (!wide.get()) return -1;
    // Opened through the current table, so the size comes from the same place a normal open would
    // read, an archive included when that table handles archives.
    const FILE_STREAM s = g_funcs.Open(wide.get(), 0, 1, 0);
    if (!s) return -1;
    // The position after moving to the end is the size, which spares the table a size function of
    // its own.
    g_funcs.Seek(s, 0, 2);
    const int64_t size = g_funcs.Tell(s);
    g_funcs.Close(s);
    return size;
}
