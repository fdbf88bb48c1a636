// The Win32 half of the file layer's operating-system interface.
#include "MdPlatformFile.h"

#include "MdFileCallFault.h"
#include "MdFileInternal.h"

#include <windows.h>

// Opens, reads, writes, renames and searches files through Win32 calls, with the system's HANDLE
// as the caller's opaque pointer and INVALID_HANDLE_VALUE turned into null. Where
// PlatFileCallFails is asked and says so, the function reports failure without making its system
// call, except PlatFileClose, which still closes. A search starts in PlatFindStart, which already
// delivers the first match, and goes on in PlatFindNext; both fill the record through
// ConvertFindData. Search handles must go to PlatFindClose and file handles to PlatFileClose, as
// Win32 closes the two kinds with different calls.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide paths are UTF-16 on Windows");

// Only the pointer's type changes; nothing is copied, so the result lives as long as the argument.
static inline const wchar_t *W(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }

// ---- reading ---------------------------------------------------------------------------------

void *PlatFileOpenRead(const char16_t *path, int64_t *size) {
    if (PlatFileCallFails(PlatFileCall::kOpen)) return nullptr;
    // While this handle is open, others can open the file for reading but not for writing or
    // deleting. CreateFileW with these flags refuses a folder, so no test of the kind is needed.
    HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h, &li)) {
        CloseHandle(h);
        return nullptr;
    }
    if (size) *size = li.QuadPart;
    return h;
}

int64_t PlatFileRead(void *file, void *buffer, size_t length) {
    if (PlatFileCallFails(PlatFileCall::kRead)) return -1;
    int64_t total = 0;
    char *p = static_cast<char *>(buffer);
    while (length > 0) {
        // ReadFile counts in 32 bits while the length may have 64, so the work goes in pieces of
        // at most 1 GiB: 2.5 GiB takes pieces of 1, 1 and 0.5.
        const DWORD piece = length > 0x40000000u ? 0x40000000u : DWORD(length);
        DWORD got = 0;
        // Bytes read before an error are still returned; -1 means that this call got none.
        if (!ReadFile(static_cast<HANDLE>(file), p, piece, &got, nullptr)) return total ? total : -1;
        // A successful read of 0 bytes is the end of the file.
        if (got == 0) break;
        total += got;
        p += got;
        length -= got;
    }
    return total;
}

int PlatFileSeek(void *file, int64_t position) {
    LARGE_INTEGER li;
    li.QuadPart = position;
    return SetFilePointerEx(static_cast<HANDLE>(file), li, nullptr, FILE_BEGIN) ? 0 : -1;
}

int PlatFileClose(void *file) {
    const bool fails = PlatFileCallFails(PlatFileCall::kClose);
    // CloseHandle stands first so that it runs even when the check above asks for a failure.
    return CloseHandle(static_cast<HANDLE>(file)) && !fails ? 0 : -1;
}

// ---- writing ---------------------------------------------------------------------------------

void *PlatFileCreateNew(const char16_t *path, const char16_t *) {
    if (PlatFileCallFails(PlatFileCall::kCreate)) return nullptr;
    // CREATE_NEW tests for the name and creates the file in one step. The second path, from which
    // the POSIX half takes permissions, is not used here.
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

int PlatFileWrite(void *file, const void *data, size_t size, size_t *written) {
    if (PlatFileCallFails(PlatFileCall::kWrite)) {
        if (written) *written = 0;
        return -1;
    }
    size_t total = 0;
    const char *p = static_cast<const char *>(data);
    int result = 0;
    while (total < size) {
        const DWORD piece = size - total > 0x40000000u ? 0x40000000u : DWORD(size - total);
        DWORD put = 0;
        // A write that succeeds with 0 bytes is treated as a failure, since the loop would
        // otherwise make no progress.
        if (!WriteFile(static_cast<HANDLE>(file), p + total, piece, &put, nullptr) || put == 0) {
            result = -1;
            break;
        }
        total += put;
    }
    // Set on failure too, so the caller learns how much reached the file.
    if (written) *written = total;
    return result;
}

int PlatFileSeekWrite(void *file, int64_t offset, int origin) {
    LARGE_INTEGER li;
    li.QuadPart = offset;
    const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    return SetFilePointerEx(static_cast<HANDLE>(file), li, nullptr, method) ? 0 : -1;
}

int PlatFileFlush(void *file) {
    if (PlatFileCallFails(PlatFileCall::kFlush)) return -1;
    // FlushFileBuffers needs a handle with write access, so it takes handles from the create
    // functions, not from PlatFileOpenRead.
    return FlushFileBuffers(static_cast<HANDLE>(file)) ? 0 : -1;
}

int PlatFileReplace(const char16_t *from, const char16_t *to) {
    if (PlatFileCallFails(PlatFileCall::kReplace)) return -1;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy. The
    // write-through flag makes the call return only once the move is on the disk.
    return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int PlatFileMoveNew(const char16_t *from, const char16_t *to) {
    if (PlatFileCallFails(PlatFileCall::kMove)) return -1;
    // With no replace flag, an existing `to` makes the call fail and both files stay.
    return MoveFileExW(W(from), W(to), MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int PlatFileRemove(const char16_t *path) {
    if (PlatFileCallFails(PlatFileCall::kRemove)) return -1;
    // DeleteFileW refuses a folder, and also a file with the read-only attribute.
    return DeleteFileW(W(path)) ? 0 : -1;
}

void *PlatFileCreateTemp(char16_t *path, size_t pathUnits, const char16_t *extension) {
    // The two extra units leave room for a backslash and the closing zero added below.
    wchar_t folder[1536 + 2];
    DWORD n = GetTempPathW(1536, folder);
    // When the buffer is too small, GetTempPathW returns the size it needs, so a value of 1536 or
    // more means that no path was written.
    if (n == 0 || n >= 1536) return nullptr;
    if (folder[n - 1] != L'\\') {
        folder[n++] = L'\\';
        folder[n] = 0;
    }
    wchar_t unique[MAX_PATH + 1];
    // The 0 lets the system pick a number that gives an unused name, and it creates the file to
    // claim it.
    if (!GetTempFileNameW(folder, L"tmp", 0, unique)) return nullptr;
    // The call has created the unique file; the file we open is that name plus the extension.
    DeleteFileW(unique);
    const size_t base = WideLength(reinterpret_cast<const char16_t *>(unique));
    const size_t ext = extension ? WideLength(extension) : 0;
    // Counts the dot and the closing zero: a base of 30 units with "png" needs 30 + 4 + 1 = 35,
    // without an extension 31.
    if (base + (ext ? ext + 1 : 0) + 1 > pathUnits) return nullptr;
    WideCopy(path, pathUnits, reinterpret_cast<const char16_t *>(unique));
    if (ext) {
        // The dot overwrites the closing zero of the copied base; the next copy ends the path
        // again.
        path[base] = u'.';
        WideCopy(path + base + 1, pathUnits - base - 1, extension);
    }
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// ---- folders and searching -------------------------------------------------------------------

void PlatFileTimeToLocalDate(uint64_t fileTime, FILE_DATE_RECORD *date) {
    FILETIME ft, local;
    // A FILETIME holds the 64-bit count as two 32-bit halves; FileTimeValue below joins them
    // again.
    ft.dwLowDateTime = DWORD(fileTime);
    ft.dwHighDateTime = DWORD(fileTime >> 32);
    SYSTEMTIME st = {};
    FileTimeToLocalFileTime(&ft, &local);
    FileTimeToSystemTime(&local, &st);
    date->year = st.wYear;
    date->month = st.wMonth;
    date->day = st.wDay;
    date->hour = st.wHour;
    date->minute = st.wMinute;
    date->second = st.wSecond;
}

static uint64_t FileTimeValue(const FILETIME &ft) {
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

static void ConvertFindData(const WIN32_FIND_DATAW &fd, FIND_FILE_RECORD_W *r) {
    // A null record is allowed: the match is still consumed, just not described.
    if (!r) return;
    // 260 and 14 units are also the sizes of the system's own fields, so both names fit whole.
    WideCopy(r->name, 260, reinterpret_cast<const char16_t *>(fd.cFileName));
    WideCopy(r->shortName, 14, reinterpret_cast<const char16_t *>(fd.cAlternateFileName));
    r->isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    // Joins the halves of the size: a high part of 1 with a low part of 0 is 4 GiB. The high half
    // must be widened before the shift, or its bits would be lost.
    r->size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    PlatFileTimeToLocalDate(FileTimeValue(fd.ftCreationTime), &r->creationTime);
    PlatFileTimeToLocalDate(FileTimeValue(fd.ftLastWriteTime), &r->lastWriteTime);
}

int PlatFindStart(const char16_t *pattern, FIND_FILE_RECORD_W *record, void **find) {
    *find = nullptr;
    if (PlatFileCallFails(PlatFileCall::kFind)) return -1;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(pattern), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        // Nothing matches, or the folder (or one along it) is missing: nothing to list.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 1 : -1;
    }
    ConvertFindData(fd, record);
    *find = h;
    return 0;
}

void *PlatFindFirst(const char16_t *pattern, FIND_FILE_RECORD_W *record) {
    void *find = nullptr;
    // Folds "nothing matches" and "the system failed" into null; callers who need the difference
    // use PlatFindStart.
    return PlatFindStart(pattern, record, &find) == 0 ? find : nullptr;
}

int PlatFindNext(void *find, FIND_FILE_RECORD_W *record) {
    if (PlatFileCallFails(PlatFileCall::kFind)) return -2;
    WIN32_FIND_DATAW fd;
    // FindNextFileW fails the same way at the end and on an error, so the error code decides
    // between -1 and -2. The search stays open in both cases.
    if (!FindNextFileW(static_cast<HANDLE>(find), &fd)) return GetLastError() == ERROR_NO_MORE_FILES ? -1 : -2;
    ConvertFindData(fd, record);
    return 0;
}

int PlatFindClose(void *find) { return FindClose(static_cast<HANDLE>(find)) ? 0 : -1; }

bool PlatIsDirectory(const char16_t *path) {
    const DWORD a = GetFileAttributesW(W(path));
    // INVALID_FILE_ATTRIBUTES has all its bits set, the folder bit among them, so without the
    // first test a missing path would pass for a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

