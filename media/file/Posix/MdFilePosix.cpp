// The POSIX half of the file layer's operating-system interface, for the native build. Wide paths
// become UTF-8 with "/" separators.
#include "MdPlatformFile.h"

#include "MdChar.h"
#include "MdFileCallFault.h"
#include "MdFileInternal.h"
#include "Posix/MdPlatformPosix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

// A path in the POSIX form.
class NativePath {
public:
    // A null path becomes the empty name, which open, stat and the like refuse with ENOENT. The
    // pointer from c_str() lives only as long as this object, so the object must outlast the
    // system call that uses it.
    explicit NativePath(const char16_t *wide) : path_(PlatPathToNative(wide ? wide : u"")) {}
    const char *c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// UTF-8 text of the system into UTF-16 (cut to fit `units`); returns false when it did not fit.
bool FromNative(const char *text, char16_t *out, size_t units) {
    // The first pass has no output buffer and only yields the bytes the whole text needs; the
    // second writes what fits. Comparing that need with the capacity tells a cut name from a whole
    // one: 260 units allow 520 bytes.
    const int need = ConvertStringCharCode(text, -1, CHAR_CODE_FORMAT_UTF8, nullptr, 0, CHAR_CODE_FORMAT_UTF16LE);
    ConvertStringCharCode(text, -1, CHAR_CODE_FORMAT_UTF8, out, units * sizeof(char16_t), CHAR_CODE_FORMAT_UTF16LE);
    return need > 0 && size_t(need) <= units * sizeof(char16_t);
}

// A handle is the descriptor plus one, so that descriptor 0 does not turn into the null pointer
// that means failure: 0 travels as 1, 5 as 6. A null handle gives -1, which the system calls
// refuse.
inline int Fd(void *file) { return int(reinterpret_cast<intptr_t>(file)) - 1; }
inline void *Handle(int fd) { return reinterpret_cast<void *>(intptr_t(fd) + 1); }

} // namespace

// ---- reading ---------------------------------------------------------------------------------

void *PlatFileOpenRead(const char16_t *path, int64_t *size) {
    // When this check says so, the call reports its ordinary failure before anything is opened, so
    // nothing has to be released.
    if (PlatFileCallFails(PlatFileCall::kOpen)) return nullptr;
    NativePath p(path);
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a folder read-only succeeds on POSIX, so the kind must be tested. Asking the
    // descriptor instead of the path makes kind and size those of the file really opened, even if
    // the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { // folders are not files here either
        close(fd);
        return nullptr;
    }
    if (size) *size = int64_t(st.st_size);
    return Handle(fd);
}

int64_t PlatFileRead(void *file, void *buffer, size_t length) {
    if (PlatFileCallFails(PlatFileCall::kRead)) return -1;
    int64_t total = 0;
    char *p = static_cast<char *>(buffer);
    while (length > 0) {
        // One read may deliver less than asked, so the loop goes on until the length is met or the
        // file ends. Each piece is at most 1 GiB.
        const ssize_t got = read(Fd(file), p, length > (1u << 30) ? (1u << 30) : length);
        if (got < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes still returns those bytes: with 4096 of 8192 read, the
            // result is 4096, and -1 comes only from a call that got nothing.
            return total ? total : -1;
        }
        if (got == 0) break;
        total += got;
        p += got;
        length -= size_t(got);
    }
    return total;
}

int PlatFileSeek(void *file, int64_t position) {
    // A position past the end is accepted; the next read there returns 0 bytes.
    return lseek(Fd(file), off_t(position), SEEK_SET) < 0 ? -1 : 0;
}

int PlatFileClose(void *file) {
    const bool fails = PlatFileCallFails(PlatFileCall::kClose);
    // The close stands first in the condition, so the descriptor is given back even when the check
    // above asks for a failure.
    return close(Fd(file)) == 0 && !fails ? 0 : -1;
}

// ---- writing ---------------------------------------------------------------------------------

void *PlatFileCreateNew(const char16_t *path, const char16_t *modeOf) {
    if (PlatFileCallFails(PlatFileCall::kCreate)) return nullptr;
    NativePath p(path);
    // O_CREAT with O_EXCL makes the existence test and the creation one step, and a link of that
    // name counts as existing. The umask narrows 0666.
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    // The umask does not apply to fchmod, so the old file's mode arrives exactly: 0600 stays 0600.
    // If `modeOf` is missing or no regular file, the mode from the creation stays.
    if (modeOf && stat(NativePath(modeOf).c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    return Handle(fd);
}

int PlatFileWrite(void *file, const void *data, size_t size, size_t *written) {
    if (PlatFileCallFails(PlatFileCall::kWrite)) {
        if (written) *written = 0;
        return -1;
    }
    size_t total = 0;
    int result = 0;
    while (total < size) {
        // The system may take only part: if 6 of 10 bytes go out, the next round starts at data +
        // 6 with 4 left. A size of 0 succeeds without a write.
        const ssize_t put = write(Fd(file), static_cast<const char *>(data) + total, size - total);
        if (put < 0 && errno == EINTR) continue;
        // Zero bytes taken counts as a failure too, since retrying without progress could loop
        // forever.
        if (put <= 0) {
            result = -1;
            break;
        }
        total += size_t(put);
    }
    if (written) *written = total;
    return result;
}

int PlatFileSeekWrite(void *file, int64_t offset, int origin) {
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    // The offset may be negative for origins 1 and 2; a result before the start of the file fails.
    return lseek(Fd(file), off_t(offset), whence) < 0 ? -1 : 0;
}

int PlatFileFlush(void *file) {
    if (PlatFileCallFails(PlatFileCall::kFlush)) return -1;
    while (fsync(Fd(file)) != 0)
        if (errno != EINTR) return -1;
    return 0;
}

namespace {

// Makes a rename to `target` durable: its folder is flushed (where the system allows).
void SyncFolderOf(const std::string &target) {
    const size_t slash = target.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : target.substr(0, slash);
    // A folder that cannot be opened or flushed is passed over, because the rename has already
    // taken place by now.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int PlatFileReplace(const char16_t *from, const char16_t *to) {
    if (PlatFileCallFails(PlatFileCall::kReplace)) return -1;
    NativePath source(from), target(to);
    // The system swaps the name in one step, so a reader of `to` finds the old file or the new
    // one. Both names must lie on the same file system.
    if (rename(source.c_str(), target.c_str()) != 0) return -1;
    SyncFolderOf(target.c_str());
    return 0;
}

int PlatFileMoveNew(const char16_t *from, const char16_t *to) {
    if (PlatFileCallFails(PlatFileCall::kMove)) return -1;
    NativePath source(from), target(to);
    // The flag lets the system test for `to` and rename in one step, so a file created there
    // meanwhile is not overwritten.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the flag: a second link fails where the name exists.
        if (errno != EINVAL && errno != ENOSYS) return -1;
        if (link(source.c_str(), target.c_str()) != 0) return -1;
        // For a moment the file has both names. If the old one cannot be removed, the new one is
        // taken back, which keeps the promise that a failure leaves both names as they were.
        if (unlink(source.c_str()) != 0) {
            unlink(target.c_str());
            return -1;
        }
    }
    SyncFolderOf(target.c_str());
    return 0;
}

int PlatFileRemove(const char16_t *path) {
    if (PlatFileCallFails(PlatFileCall::kRemove)) return -1;
    NativePath p(path);
    return unlink(p.c_str()) == 0 ? 0 : -1;
}

void *PlatFileCreateTemp(char16_t *path, size_t pathUnits, const char16_t *extension) {
    const char *dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string ext;
    if (extension && *extension) ext = "." + PlatPathToNative(extension);
    char name[4096];
    const size_t dirLen = strlen(dir);
    // With TMPDIR "/var/tmp/" and the extension "png" this makes "/var/tmp/tmpXXXXXX.png"; the
    // slash is added only where the folder lacks it.
    const int n = snprintf(name, sizeof name, "%s%stmpXXXXXX%s", dir,
                           dirLen && dir[dirLen - 1] == '/' ? "" : "/", ext.c_str());
    if (n < 0 || size_t(n) >= sizeof name) return nullptr;
    // mkstemps fills in the six X and creates the file exclusively. It needs the suffix length in
    // bytes, dot included: 4 for ".png".
    const int fd = mkstemps(name, int(ext.size()));
    if (fd < 0) return nullptr;
    if (!FromNative(name, path, pathUnits)) { // does not fit: give it up
        close(fd);
        unlink(name);
        return nullptr;
    }
    return Handle(fd);
}

// ---- folders and searching -------------------------------------------------------------------

void PlatFileTimeToLocalDate(uint64_t fileTime, FILE_DATE_RECORD *date) {
    // Ticks of 100 ns become seconds, then the seconds from 1601 to 1970 are taken off:
    // 116444736000000000 gives 0, the start of 1970 in UTC. The subtraction is signed so that
    // earlier dates come out negative.
    const time_t t = time_t(int64_t(fileTime / 10000000ull) - 11644473600ll);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    localtime_r(&t, &tm);
    date->year = tm.tm_year + 1900;
    date->month = tm.tm_mon + 1;
    date->day = tm.tm_mday;
    date->hour = tm.tm_hour;
    date->minute = tm.tm_min;
    date->second = tm.tm_sec;
}

static uint64_t UnixToFileTime(const struct timespec &ts) {
    // The reverse of the step above. A negative tv_sec wraps as unsigned, but the addition brings
    // it back: -1 gives 11644473599.
    return (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

namespace {
// The state of one search: the open folder, its path for building each entry's full name, and the
// pattern for the last part. PlatFindStart allocates it and PlatFindClose frees it.
struct PosixFind {
    DIR *dir;
    char folder[4096];
    char pattern[1024];
};
} // namespace

// The next entry of the folder that matches the pattern (without regard to case, as Windows does):
// 0, -1 at the end, -2 when the folder cannot be read on (or an entry's kind cannot be told).
static int NextMatch(PosixFind *f, FIND_FILE_RECORD_W *record) {
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be 0 beforehand.
        errno = 0;
        dirent *e = readdir(f->dir);
        if (!e) return errno == 0 ? -1 : -2;
        if (fnmatch(f->pattern, e->d_name, FNM_CASEFOLD) != 0) continue;
        if (record) {
            // Just enough for the longest case: 4095 bytes of folder, the slash, 255 of name and
            // the closing zero.
            char full[4096 + 256];
            snprintf(full, sizeof full, "%s/%s", f->folder, e->d_name);
            struct stat st;
            // Where stat fails with ENOENT or ELOOP the zeros stay, and the entry is listed as a
            // file of size 0.
            memset(&st, 0, sizeof st);
            // A link is listed as what it leads to; one that leads nowhere, or a name gone
            // meanwhile, as a file.
            if (stat(full, &st) != 0 && errno != ENOENT && errno != ELOOP) return -2;
            FromNative(e->d_name, record->name, 260);
            record->shortName[0] = 0;
            record->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
            record->size = record->isDirectory ? 0 : int64_t(st.st_size);
            // This is the time of the last status change, which a chmod also moves.
            PlatFileTimeToLocalDate(UnixToFileTime(st.st_ctim), &record->creationTime);
            PlatFileTimeToLocalDate(UnixToFileTime(st.st_mtim), &record->lastWriteTime);
        }
        return 0;
    }
}

int PlatFindStart(const char16_t *pattern, FIND_FILE_RECORD_W *record, void **find) {
    *find = nullptr;
    if (PlatFileCallFails(PlatFileCall::kFind)) return -1;
    NativePath p(pattern);
    const char *full = p.c_str();
    const char *slash = strrchr(full, '/');
    // The zeroed memory matters: the memcpy below writes no closing zero of its own.
    PosixFind *f = static_cast<PosixFind *>(LIB_ALLOC_ZEROED(sizeof(PosixFind)));
    if (!f) return -1;
    if (slash) {
        const size_t n = size_t(slash - full);
        if (n == 0) {
            strcpy(f->folder, "/");
        } else {
            memcpy(f->folder, full, n < sizeof f->folder ? n : sizeof f->folder - 1);
        }
        snprintf(f->pattern, sizeof f->pattern, "%.1023s", slash + 1);
    } else {
        strcpy(f->folder, ".");
        snprintf(f->pattern, sizeof f->pattern, "%.1023s", full);
    }
    f->dir = opendir(f->folder);
    const int result = f->dir ? NextMatch(f, record) : errno == ENOENT || errno == ENOTDIR ? -1 : -2;
    if (result != 0) {
        if (f->dir) closedir(f->dir);
        LIB_FREE(f);
        // NextMatch's codes change meaning here: its end (-1) becomes 1, no match, and its failure
        // (-2) becomes -1. The folder is already closed, so the caller has nothing to close.
        return result == -1 ? 1 : -1;
    }
    *find = f;
    return 0;
}

void *PlatFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record) {
    void *find = nullptr;
    return PlatFindStart(pattern, record, &find) == 0 ? find : nullptr;
}

int PlatFindNext(void *find, FIND_FILE_RECORD_W *record) {
    // A failure here leaves the search open; the caller still has to pass it to PlatFindClose.
    if (PlatFileCallFails(PlatFileCall::kFind)) return -2;
    return NextMatch(static_cast<PosixFind *>(find), record);
}

int PlatFindClose(void *find) {
    PosixFind *f = static_cast<PosixFind *>(find);
    if (!f) return -1;
    closedir(f->dir);
    LIB_FREE(f);
    return 0;
}

bool PlatIsDirectory(const char16_t *path) {
    NativePath p(path);
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

