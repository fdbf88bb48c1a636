// Files and folders over POSIX, for the native build. Wide names are taken as UTF-8 file names.
#include "MdPlatformFs.h"

#include "MdChar.h"
#include "MdFileCallFault.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace {

// Names cross between the wide form and the system's UTF-8 through the layer's own conversion.
std::string Narrow(const char16_t *s) {
    if (!s) return std::string();
    // With no output buffer this only measures, closing zero included: "ab" gives 3, and the
    // string is cut back to 2 below. A result of 1 or less means empty text or a failed
    // conversion, and both come back empty.
    const int bytes = ConvertStringCharCode(s, -1, CHAR_CODE_FORMAT_UTF16LE, nullptr, SIZE_MAX, CHAR_CODE_FORMAT_UTF8);
    if (bytes <= 1) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    ConvertStringCharCode(s, -1, CHAR_CODE_FORMAT_UTF16LE, &out[0], out.size(), CHAR_CODE_FORMAT_UTF8);
    out.resize(static_cast<size_t>(bytes) - 1);
    return out;
}

std::u16string Widen(const std::string &s) {
    // UTF-16 never needs more units than UTF-8 needs bytes (a four-byte character takes two
    // units), so the byte count plus a closing zero is room enough.
    std::u16string out(s.size() + 1, u'\0');
    const int bytes = ConvertStringCharCode(s.c_str(), -1, CHAR_CODE_FORMAT_UTF8, &out[0], out.size() * sizeof(char16_t),
                                            CHAR_CODE_FORMAT_UTF16LE);
    // The byte count includes the closing zero: "ab" gives 6 bytes, so 6 / 2 - 1 = 2 units. A
    // failed conversion leaves an empty string.
    out.resize(bytes >= 2 ? static_cast<size_t>(bytes) / 2 - 1 : 0);
    return out;
}

}  // namespace

bool PlatPathExists(const char16_t *path) {
    struct stat st;
    return path && *path && stat(Narrow(path).c_str(), &st) == 0;
}

namespace {

bool IsFolderName(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed stat or lstat: the name is not there (it, or a folder along it, is missing or no
// folder), or the system could not tell.
PlatPathKind KindOfFailure(int error) {
    // A name too long for the system cannot exist, so it counts as missing. A refused access such
    // as EACCES is kUnknown, so that callers do not take the name for free.
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? PlatPathKind::kMissing : PlatPathKind::kUnknown;
}

PlatPathKind KindOfMode(mode_t mode) {
    // Only a mode from lstat can say link; one from stat already describes what the link leads to.
    if (S_ISLNK(mode)) return PlatPathKind::kLink;
    if (S_ISDIR(mode)) return PlatPathKind::kFolder;
    return S_ISREG(mode) ? PlatPathKind::kFile : PlatPathKind::kOther;
}

}  // namespace

bool PlatIsFolder(const char16_t *path) { return path && *path && IsFolderName(Narrow(path)); }

PlatPathKind PlatPathKindOf(const char16_t *path) {
    if (!path || !*path) return PlatPathKind::kMissing;
    if (PlatFileCallFails(PlatFileCall::kPathKind)) return PlatPathKind::kUnknown;
    struct stat st;
    if (lstat(Narrow(path).c_str(), &st) != 0) return KindOfFailure(errno);
    return KindOfMode(st.st_mode);
}

PlatPathKind PlatPathKindFollowed(const char16_t *path) {
    if (!path || !*path) return PlatPathKind::kMissing;
    if (PlatFileCallFails(PlatFileCall::kPathKind)) return PlatPathKind::kUnknown;
    const std::string name = Narrow(path);
    struct stat st;
    if (stat(name.c_str(), &st) == 0) return KindOfMode(st.st_mode);
    if (errno == ELOOP) return PlatPathKind::kLink;
    // errno is read here because the lstat below may overwrite it.
    const PlatPathKind kind = KindOfFailure(errno);
    // Nothing at the end of a link: the link itself is there.
    if (kind == PlatPathKind::kMissing && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return PlatPathKind::kLink;
    return kind;
}

PlatLookup PlatNameOnDisk(const char16_t *path, std::u16string &name) {
    // Cleared first, so that `name` is empty with each answer but kFound.
    name.clear();
    if (!path || !*path) return PlatLookup::kMissing;
    if (PlatFileCallFails(PlatFileCall::kNameOnDisk)) return PlatLookup::kFailed;
    struct stat st;
    const std::string native = Narrow(path);
    if (lstat(native.c_str(), &st) != 0)
        return KindOfFailure(errno) == PlatPathKind::kMissing ? PlatLookup::kMissing : PlatLookup::kFailed;
    // "a/b.txt" gives "b.txt". Without a slash, npos + 1 wraps to 0 and the whole name is taken.
    name = Widen(native.substr(native.find_last_of('/') + 1));
    return PlatLookup::kFound;
}

bool PlatCreateFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kCreateFolder)) return false;
    const std::string name = Narrow(path);
    // Creating first and testing afterwards leaves no gap in which another process could make the
    // folder and turn this into a failure.
    if (mkdir(name.c_str(), 0777) == 0) return true;
    // EEXIST also comes when a file has the name, so only an existing folder, or a link to one,
    // counts as success.
    return errno == EEXIST && IsFolderName(name);
}

bool PlatRemoveFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kRemoveFolder)) return false;
    return rmdir(Narrow(path).c_str()) == 0;
}

bool PlatMakeWritable(const char16_t *path) {
    struct stat st;
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kAttributes)) return false;
    const std::string name = Narrow(path);
    if (stat(name.c_str(), &st) != 0) return false;
    // If the owner can write already, nothing is changed. Otherwise just that bit is added and the
    // others stay: 0444 becomes 0644.
    return (st.st_mode & S_IWUSR) || chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool PlatHidePath(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kAttributes)) return false;
    struct stat st;
    // With lstat, a link that leads nowhere still counts as an existing path.
    return lstat(Narrow(path).c_str(), &st) == 0;
}

bool PlatSetCurrentFolder(const char16_t *path) { return path && *path && chdir(Narrow(path).c_str()) == 0; }

std::u16string PlatGetCurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (!getcwd(buffer.data(), buffer.size())) return std::u16string();
    return Widen(buffer.data());
}

FILE *PlatOpenFile(const char16_t *path, const char *mode) {
    if (!path || !*path || !mode) return nullptr;
    FILE *f = std::fopen(Narrow(path).c_str(), mode);
    if (!f) return nullptr;
    struct stat st;
    // fopen can open a folder for reading, so the stream's own descriptor is asked what it is
    // before the stream is handed out. The caller closes the stream.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::u16string PlatExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (got <= 0) return std::u16string();
    // readlink writes no closing zero, so the string is built from the returned length.
    return Widen(std::string(buffer.data(), static_cast<size_t>(got)));
}

char16_t PlatPathSeparator() { return u'/'; }

int64_t PlatFreeBytesForCaller(const char16_t *path) {
    struct statvfs st;
    if (!path || !*path || statvfs(Narrow(path).c_str(), &st) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // make 4096000 bytes.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    // Capped, because a larger value would turn negative in the signed result and could pass for
    // the failure -1.
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

// Owns the open descriptor that carries the flock lock. PlatTakeFileMark creates it and
// PlatReleaseFileMark ends it; losing the pointer would keep the file locked until the process
// ends.
struct PlatFileMark {
    int fd;
};

namespace {

// flock, again when a signal interrupted it.
int LockFile(int fd, int operation) {
    int result;
    do result = flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

bool IsPlainFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PlatFileMark *PlatTakeFileMark(const char16_t *path, bool fresh, PlatMarkRefusal *why) {
    PlatMarkRefusal ignored;
    PlatMarkRefusal &refusal = why ? *why : ignored;
    // Set in advance, so that each early return without a reason of its own reports kFailed.
    refusal = PlatMarkRefusal::kFailed;
    if (!path || !*path) return nullptr;
    if (PlatFileCallFails(PlatFileCall::kTakeMark)) return nullptr;
    const std::string name = Narrow(path);
    // O_NOFOLLOW makes the open fail on a link, so the mark never lands on a link's target.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // The file as it is; else made here, so that a take that fails removes what it made.
    int fd = fresh ? -1 : open(name.c_str(), kFlags);
    bool made = false;
    // With `fresh` no open has run, so errno is not consulted.
    if (fd < 0 && (fresh || errno == ENOENT)) {
        // O_EXCL makes success mean that this very call created the file, which `made` records for
        // the clean-up below.
        fd = open(name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            if (fresh) {
                refusal = PlatMarkRefusal::kExists;
                return nullptr;
            }
            // `made` stays false on this path, so a failed take does not delete the other
            // process's file.
            fd = open(name.c_str(), kFlags);  // made by another meanwhile
        }
    }
    if (fd < 0) return nullptr;
    // flock's lock belongs to this opening: another open of the file, in any process, conflicts.
    if (!IsPlainFile(fd)) {
        close(fd);
        return nullptr;
    }
    // A fresh take waits, because a look by PlatFileMarkStateOf may hold its shared lock on the
    // new file for a moment. Any other take returns at once, and such a look makes it report
    // kHeld.
    if (LockFile(fd, LOCK_EX | (fresh ? 0 : LOCK_NB)) != 0) {
        if (!fresh && errno == EWOULDBLOCK) refusal = PlatMarkRefusal::kHeld;
        close(fd);
        if (made) unlink(name.c_str());
        return nullptr;
    }
    refusal = PlatMarkRefusal::kNone;
    return new PlatFileMark{fd};
}

void PlatReleaseFileMark(PlatFileMark *mark) {
    if (!mark) return;
    // The lock goes with the close, so no separate unlock is made.
    close(mark->fd);
    delete mark;
}

PlatMarkState PlatFileMarkStateOf(const char16_t *path) {
    if (!path || !*path) return PlatMarkState::kFree;
    if (PlatFileCallFails(PlatFileCall::kTestMark)) return PlatMarkState::kUnknown;
    // Read access is enough for flock, and without O_CREAT a look leaves no file behind.
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe.
    const int fd = open(Narrow(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // No file, or a link (no file to mark): no mark.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? PlatMarkState::kFree : PlatMarkState::kUnknown;
    // Stays kFree when the name is no regular file or the shared lock is granted.
    PlatMarkState state = PlatMarkState::kFree;
    // A shared lock, which other looks share, fails only against the holder's exclusive one.
    if (IsPlainFile(fd) && LockFile(fd, LOCK_SH | LOCK_NB) != 0)
        state = errno == EWOULDBLOCK ? PlatMarkState::kHeld : PlatMarkState::kUnknown;
    // Closing also drops the shared lock. Until then a fresh take waits and any other reports
    // kHeld.
    close(fd);
    return state;
}
