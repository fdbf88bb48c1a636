// Files and folders over Win32.
#include "MdPlatformFs.h"

#include "MdFileCallFault.h"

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

namespace {

// The system's answer when a name cannot be looked at: nothing is there (the name, or a folder
// along it, missing; a name no file can have), or it cannot tell (a refused access, a sharing
// violation, a failing disk or network).
bool NothingThere(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
        return true;
    default:
        return false;
    }
}

PlatPathKind KindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PlatPathKind::kFolder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PlatPathKind::kOther : PlatPathKind::kFile;
}

}  // namespace

PlatPathKind PlatPathKindOf(const char16_t *path) {
    if (!path || !*path) return PlatPathKind::kMissing;
    if (PlatFileCallFails(PlatFileCall::kPathKind)) return PlatPathKind::kUnknown;
    // The attributes of the name itself: a reparse point is not followed.
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NothingThere(GetLastError()) ? PlatPathKind::kMissing : PlatPathKind::kUnknown;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PlatPathKind::kLink;
    return KindOfAttributes(attributes);
}

PlatPathKind PlatPathKindFollowed(const char16_t *path) {
    if (!path || !*path) return PlatPathKind::kMissing;
    if (PlatFileCallFails(PlatFileCall::kPathKind)) return PlatPathKind::kUnknown;
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return NothingThere(GetLastError()) ? PlatPathKind::kMissing : PlatPathKind::kUnknown;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return KindOfAttributes(attributes);
    // What the reparse point leads to: opened through it.
    const HANDLE file = CreateFileW(FsWide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return NothingThere(error) || error == ERROR_CANT_RESOLVE_FILENAME ? PlatPathKind::kLink : PlatPathKind::kUnknown;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known ? KindOfAttributes(info.dwFileAttributes) : PlatPathKind::kUnknown;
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

PlatLookup PlatNameOnDisk(const char16_t *path, std::u16string &name) {
    name.clear();
    if (!path || !*path) return PlatLookup::kMissing;
    if (PlatFileCallFails(PlatFileCall::kNameOnDisk)) return PlatLookup::kFailed;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(FsWide(path), &found);
    if (find == INVALID_HANDLE_VALUE) return NothingThere(GetLastError()) ? PlatLookup::kMissing : PlatLookup::kFailed;
    FindClose(find);
    // Listed under the name given as it stands: that is what the name opens.
    if (std::wcscmp(found.cFileName, LastPart(FsWide(path))) == 0) {
        name = reinterpret_cast<const char16_t *>(found.cFileName);
        return PlatLookup::kFound;
    }
    // Another of its names (another letter case, a short name): the listing may answer another
    // file than the one the name opens (Wine lists the file whose short name a name in another
    // letter case is, where another file has that name as its own). What it opens is asked for the
    // path it stands under.
    const HANDLE file = CreateFileW(FsWide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return PlatLookup::kFailed;
    std::vector<wchar_t> full(MAX_PATH + 1);
    DWORD got = GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
    if (got >= full.size()) {
        full.resize(got + 1);
        got = GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (got == 0 || got >= full.size()) return PlatLookup::kFailed;
    name = reinterpret_cast<const char16_t *>(LastPart(full.data()));
    return PlatLookup::kFound;
}

bool PlatCreateFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kCreateFolder)) return false;
    if (CreateDirectoryW(FsWide(path), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && PlatIsFolder(path);
}

bool PlatRemoveFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kRemoveFolder)) return false;
    return RemoveDirectoryW(FsWide(path)) != 0;
}

bool PlatMakeWritable(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kAttributes)) return false;
    const DWORD attributes = GetFileAttributesW(FsWide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return !(attributes & FILE_ATTRIBUTE_READONLY) ||
           SetFileAttributesW(FsWide(path), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

bool PlatHidePath(const char16_t *path) {
    if (!path || !*path) return false;
    if (PlatFileCallFails(PlatFileCall::kAttributes)) return false;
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
// followed); null when it cannot be opened (`opened` false: the system's error tells why), or when
// it is anything but a plain file (`opened` true). `existed`: the open found the file there (an
// open that may create it made it otherwise).
HANDLE OpenMarkFile(const char16_t *path, DWORD access, DWORD disposition, bool &opened, bool &existed) {
    HANDLE file = CreateFileW(FsWide(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    opened = file != INVALID_HANDLE_VALUE;
    existed = disposition == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
    if (!opened) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return nullptr;
    }
    return file;
}

}  // namespace

PlatFileMark *PlatTakeFileMark(const char16_t *path, bool fresh, PlatMarkRefusal *why) {
    PlatMarkRefusal ignored;
    PlatMarkRefusal &refusal = why ? *why : ignored;
    refusal = PlatMarkRefusal::kFailed;
    if (!path || !*path) return nullptr;
    if (PlatFileCallFails(PlatFileCall::kTakeMark)) return nullptr;
    bool opened = false, existed = false;
    HANDLE file = OpenMarkFile(path, GENERIC_READ | GENERIC_WRITE, fresh ? CREATE_NEW : OPEN_ALWAYS, opened, existed);
    if (!file) {
        const DWORD error = GetLastError();
        if (!opened && fresh && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
            refusal = PlatMarkRefusal::kExists;
        return nullptr;
    }
    const bool made = !existed;
    // The first byte; a lock may lie beyond the end of the (empty) file.
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (fresh ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0, 1, 0, &at)) {
        if (!fresh && GetLastError() == ERROR_LOCK_VIOLATION) refusal = PlatMarkRefusal::kHeld;
        CloseHandle(file);
        if (made) DeleteFileW(FsWide(path));
        return nullptr;
    }
    refusal = PlatMarkRefusal::kNone;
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

PlatMarkState PlatFileMarkStateOf(const char16_t *path) {
    if (!path || !*path) return PlatMarkState::kFree;
    if (PlatFileCallFails(PlatFileCall::kTestMark)) return PlatMarkState::kUnknown;
    bool opened = false, existed = false;
    HANDLE file = OpenMarkFile(path, GENERIC_READ, OPEN_EXISTING, opened, existed);
    // No file, or no file to mark (a link): no mark.
    if (!file) return opened || NothingThere(GetLastError()) ? PlatMarkState::kFree : PlatMarkState::kUnknown;
    // A shared lock, which other looks share, fails only against the holder's exclusive one.
    OVERLAPPED at = {};
    PlatMarkState state = PlatMarkState::kFree;
    if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) UnlockFileEx(file, 0, 1, 0, &at);
    else state = GetLastError() == ERROR_LOCK_VIOLATION ? PlatMarkState::kHeld : PlatMarkState::kUnknown;
    CloseHandle(file);
    return state;
}
