// The Win32 half of the log: the file and the debugger output.
#include "MdLog.h"

#include <windows.h>

// Writes log bytes to a file and log text to the debugger through the wide Win32 functions,
// casting char16_t text to the 16-bit wchar_t. Both file functions open, write and close within
// one call, so no handle is kept between messages.
static const wchar_t *W(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }

static bool WriteAll(HANDLE file, const void *bytes, size_t byteCount) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    while (byteCount > 0) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
        DWORD chunk = byteCount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(byteCount);
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop would never end.
        if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        byteCount -= written;
    }
    return true;
}

bool PlatLogCreateFile(const char16_t *path, const void *bytes, size_t byteCount) {
    DeleteFileW(W(path));
    HANDLE f = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(f, bytes, byteCount);
    CloseHandle(f);
    return ok;
}

bool PlatLogAppendFile(const char16_t *path, const void *bytes, size_t byteCount) {
    HANDLE f = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    // OPEN_ALWAYS keeps existing content but starts at offset 0, so without this move the old text
    // would be overwritten.
    SetFilePointer(f, 0, nullptr, FILE_END);
    const bool ok = WriteAll(f, bytes, byteCount);
    CloseHandle(f);
    return ok;
}

void PlatLogDebugOutput(const char16_t *text) { OutputDebugStringW(W(text)); }
