// Files written whole through a temporary file beside them (see MdAtomicWrite.h).
#include "MdAtomicWrite.h"

#include "MdFileInternal.h"
#include "MdPlatform.h"
#include "MdPlatformFile.h"

#include <atomic>

namespace {

std::atomic<int> g_failureStep{ATOMIC_WRITE_NO_FAILURE};
std::atomic<uint32_t> g_tempCounter{0};

// The temporary name's own part: "." + at most this much of the file's name + ".<16 hex>.tmp".
constexpr size_t kTempNameKept = 64;
constexpr size_t kTempSuffixUnits = 1 + 16 + 4;
constexpr int kTempNameAttempts = 64;

const char16_t *StepName(int step) {
    switch (step) {
    case ATOMIC_WRITE_OPEN: return u"open";
    case ATOMIC_WRITE_WRITE: return u"write";
    case ATOMIC_WRITE_FLUSH: return u"flush";
    case ATOMIC_WRITE_CLOSE: return u"close";
    default: return u"rename";
    }
}

// True when a test asked this step to fail.
bool Refused(int step) { return g_failureStep.load(std::memory_order_relaxed) == step; }

void LogFailure(int step, const char16_t *path) {
    WriteLogFormatUtf16(u"ファイルの書き込みに失敗しました (%s) %s\n", StepName(step), path);
}

char16_t HexDigit(unsigned v) { return char16_t(v < 10 ? u'0' + v : u'a' + (v - 10)); }

} // namespace

struct ATOMIC_WRITE {
    void *file;          // the temporary file, open for writing (NULL once closed)
    bool failed;         // a write failed: the commit fails too
    int failedStep;
    char16_t *path;      // the file to replace
    char16_t *tempPath;  // the temporary file beside it
};

void SetAtomicWriteFailure(int step) { g_failureStep.store(step, std::memory_order_relaxed); }
int GetAtomicWriteFailure() { return g_failureStep.load(std::memory_order_relaxed); }

static void FreeRecord(ATOMIC_WRITE *w) {
    LIB_FREE(w->path);
    LIB_FREE(w->tempPath);
    LIB_FREE(w);
}

// Makes a new file in the folder of w->path under a name no file has; its name goes to w->tempPath.
static bool CreateTempBeside(ATOMIC_WRITE *w) {
    const size_t length = WideLength(w->path);
    size_t nameStart = length;
    while (nameStart > 0 && !WideIsSeparator(w->path[nameStart - 1]) && w->path[nameStart - 1] != u':') --nameStart;
    const size_t nameLength = length - nameStart;
    if (WidePathNamesFolder(w->path)) return false;
    const size_t kept = nameLength < kTempNameKept ? nameLength : kTempNameKept;
    char16_t *t = w->tempPath;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        size_t n = 0;
        for (size_t i = 0; i < nameStart; ++i) t[n++] = w->path[i];
        t[n++] = u'.';
        for (size_t i = 0; i < kept; ++i) t[n++] = w->path[nameStart + i];
        t[n++] = u'.';
        const uint64_t unique = (PlatPerformanceCounter() << 20) ^
                                (uint64_t(g_tempCounter.fetch_add(1, std::memory_order_relaxed)) << 1) ^
                                (uint64_t(PlatCurrentThreadId()) << 40);
        for (int shift = 60; shift >= 0; shift -= 4) t[n++] = HexDigit(unsigned(unique >> shift) & 15u);
        for (const char16_t *s = u".tmp"; *s; ++s) t[n++] = *s;
        t[n] = 0;
        w->file = PlatFileCreateNew(t, w->path);
        if (w->file) return true;
    }
    return false;
}

ATOMIC_WRITE *BeginAtomicWrite(const char16_t *path) {
    const size_t length = WideLength(path);
    ATOMIC_WRITE *w = static_cast<ATOMIC_WRITE *>(LIB_ALLOC_ZEROED(sizeof(ATOMIC_WRITE)));
    if (!w) return nullptr;
    w->path = static_cast<char16_t *>(LIB_ALLOC((length + 1) * sizeof(char16_t)));
    w->tempPath = static_cast<char16_t *>(LIB_ALLOC((length + kTempNameKept + kTempSuffixUnits + 8) * sizeof(char16_t)));
    if (!w->path || !w->tempPath) {
        FreeRecord(w);
        return nullptr;
    }
    WideCopy(w->path, length + 1, path);
    if (Refused(ATOMIC_WRITE_OPEN) || !CreateTempBeside(w)) {
        LogFailure(ATOMIC_WRITE_OPEN, w->path);
        FreeRecord(w);
        return nullptr;
    }
    return w;
}

int AtomicWriteBytes(ATOMIC_WRITE *w, const void *data, size_t size, size_t *written) {
    if (written) *written = 0;
    if (!w || !w->file) return -1;
    if (w->failed) return -1;
    if (Refused(ATOMIC_WRITE_WRITE) || PlatFileWrite(w->file, data, size, written) != 0) {
        w->failed = true;
        w->failedStep = ATOMIC_WRITE_WRITE;
        return -1;
    }
    return 0;
}

int AtomicWriteSeek(ATOMIC_WRITE *w, int64_t offset, int origin) {
    if (!w || !w->file) return -1;
    return PlatFileSeekWrite(w->file, offset, origin);
}

void AbandonAtomicWrite(ATOMIC_WRITE *w) {
    if (!w) return;
    if (w->file) PlatFileClose(w->file);
    PlatFileRemove(w->tempPath);
    FreeRecord(w);
}

// Ends a write that failed at `step`: the temporary file goes, the old file stays.
static int FailCommit(ATOMIC_WRITE *w, int step) {
    LogFailure(step, w->path);
    AbandonAtomicWrite(w);
    return -1;
}

int CommitAtomicWrite(ATOMIC_WRITE *w) {
    if (!w) return -1;
    if (w->failed) return FailCommit(w, w->failedStep);
    if (Refused(ATOMIC_WRITE_FLUSH) || PlatFileFlush(w->file) != 0) return FailCommit(w, ATOMIC_WRITE_FLUSH);
    void *file = w->file;
    w->file = nullptr;
    // The close is checked: a file system may report a failed write only here.
    if (PlatFileClose(file) != 0 || Refused(ATOMIC_WRITE_CLOSE)) return FailCommit(w, ATOMIC_WRITE_CLOSE);
    if (Refused(ATOMIC_WRITE_RENAME) || PlatFileReplace(w->tempPath, w->path) != 0)
        return FailCommit(w, ATOMIC_WRITE_RENAME);
    FreeRecord(w);
    return 0;
}

int WriteFileAtomically(const char16_t *path, const void *data, size_t size) {
    ATOMIC_WRITE *w = BeginAtomicWrite(path);
    if (!w) return -1;
    AtomicWriteBytes(w, data, size, nullptr);
    return CommitAtomicWrite(w);
}

int CopyFileAtomically(const char16_t *from, const char16_t *to) {
    int64_t size = 0;
    void *source = PlatFileOpenRead(from, &size);
    if (!source) return -1;
    ATOMIC_WRITE *w = BeginAtomicWrite(to);
    if (!w) {
        PlatFileClose(source);
        return -1;
    }
    // Large enough that a big file costs few calls, small enough for any stack.
    static constexpr size_t kChunk = 64 * 1024;
    unsigned char chunk[kChunk];
    for (;;) {
        const int64_t got = PlatFileRead(source, chunk, kChunk);
        if (got < 0) {
            PlatFileClose(source);
            AbandonAtomicWrite(w);
            return -1;
        }
        if (got == 0) break;
        if (AtomicWriteBytes(w, chunk, static_cast<size_t>(got), nullptr) != 0) break;  // the commit fails
    }
    PlatFileClose(source);
    return CommitAtomicWrite(w);
}
