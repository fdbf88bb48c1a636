// Files and folders over Win32.
#include "MdPlatformFs.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

const wchar_t *FsWide(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }

}  // namespace

bool PlatPathExists(const char16_t *path) {
    return path && *path && GetFileAttributesW(FsWide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool PlatIsFolder(const char16_t *path) {
    if (!path || !*path) return false;
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PlatPathKind PlatPathKindOf(const char16_t *path) {
    if (!path || !*path) return PlatPathKind::kMissing;
    // The attributes of the name itself: a reparse point is not followed.
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return PlatPathKind::kMissing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PlatPathKind::kLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PlatPathKind::kFolder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PlatPathKind::kOther : PlatPathKind::kFile;
}

namespace {

// The last part of a path.
const wchar_t *LastPart(const wchar_t *path) {
    const wchar_t *last = path;
    for (const wchar_t *at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/') last = at + 1;
    return last;
}

}  // namespace

std::u16string PlatNameOnDisk(const char16_t *path) {
    if (!path || !*path) return std::u16string();
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(FsWide(path), &found);
    if (find == INVALID_HANDLE_VALUE) return std::u16string();
    FindClose(find);
    // Listed under the name given as it stands: that is what the name opens.
    if (std::wcscmp(found.cFileName, LastPart(FsWide(path))) == 0)
        return reinterpret_cast<const char16_t *>(found.cFileName);
    // Another of its names (another letter case, a short name): the listing may answer another
    // file than the one the name opens (Wine lists the file whose short name a name in another
    // letter case is, where another file has that name as its own). What it opens is asked for the
    // path it stands under.
    const HANDLE file = CreateFileW(FsWide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::u16string();
    std::vector<wchar_t> full(MAX_PATH + 1);
    DWORD got = GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
    if (got >= full.size()) {
        full.resize(got + 1);
        got = GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (got == 0 || got >= full.size()) return std::u16string();
    return reinterpret_cast<const char16_t *>(LastPart(full.data()));
}

bool PlatCreateFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (CreateDirectoryW(FsWide(path), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && PlatIsFolder(path);
}

bool PlatRemoveFolder(const char16_t *path) { return path && *path && RemoveDirectoryW(FsWide(path)) != 0; }

bool PlatMakeWritable(const char16_t *path) {
    if (!path || !*path) return false;
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return !(attributes & FILE_ATTRIBUTE_READONLY) ||
           SetFileAttributesW(FsWide(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool PlatHidePath(const char16_t *path) {
    if (!path || !*path) return false;
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // Set even when it is reported already: Wine reports every name that begins with "." hidden
    // without storing the attribute, which a copy of the folder to Windows would then lack.
    return SetFileAttributesW(FsWide(path), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool PlatSetCurrentFolder(const char16_t *path) { return path && SetCurrentDirectoryW(FsWide(path)) != 0; }

std::u16string PlatGetCurrentFolder() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::u16string();
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD got = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (got == 0 || got >= buffer.size()) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t *>(buffer.data()), got);
}

FILE *PlatOpenFile(const char16_t *path, const char *mode) {
    if (!path || !*path || !mode) return nullptr;
    wchar_t wideMode[16];
    size_t i = 0;
    for (; mode[i] && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i) wideMode[i] = static_cast<unsigned char>(mode[i]);
    wideMode[i] = 0;
    return _wfopen(FsWide(path), wideMode);
}

std::u16string PlatExecutablePath() {
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) return std::u16string();
        if (got < buffer.size()) return std::u16string(reinterpret_cast<const char16_t *>(buffer.data()), got);
        if (buffer.size() >= 32768) return std::u16string();
        buffer.resize(buffer.size() * 2);
    }
}

char16_t PlatPathSeparator() { return u'\\'; }

int64_t PlatFreeBytesForCaller(const char16_t *path) {
    ULARGE_INTEGER available;
    if (!path || !*path || !GetDiskFreeSpaceExW(FsWide(path), &available, nullptr, nullptr)) return -1;
    return available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(available.QuadPart);
}

struct PlatFileMark {
    HANDLE file;
};

namespace {

// Opens the file `path` names itself, sharing it with every other opening (a reparse point is not
// followed); null when it is anything but a plain file.
HANDLE OpenMarkFile(const char16_t *path, DWORD access, DWORD disposition) {
    HANDLE file = CreateFileW(FsWide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return nullptr;
    }
    return file;
}

}  // namespace

PlatFileMark *PlatTakeFileMark(const char16_t *path, bool fresh) {
    if (!path || !*path) return nullptr;
    HANDLE file = OpenMarkFile(path, GENERIC_READ | GENERIC_WRITE, fresh ? CREATE_NEW : OPEN_ALWAYS);
    if (!file) return nullptr;
    // The first byte; a lock may lie beyond the end of the (empty) file.
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (fresh ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at)) {
        CloseHandle(file);
        return nullptr;
    }
    return new PlatFileMark{file};
}

void PlatReleaseFileMark(PlatFileMark *mark) {
    if (!mark) return;
    // At once: a lock that only the closing lets go may stay a while.
    OVERLAPPED at = {};
    UnlockFileEx(mark->file, 0, 1, 0, &at);
    CloseHandle(mark->file);
    delete mark;
}

bool PlatFileMarkHeld(const char16_t *path) {
    if (!path || !*path) return false;
    HANDLE file = OpenMarkFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!file) return false;
    // A shared lock, which other looks share, fails only against the holder's exclusive one.
    OVERLAPPED at = {};
    const bool free = LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    if (free) UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    return !free;
}
