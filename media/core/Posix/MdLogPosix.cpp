// The POSIX half of the log, for the native build: the file (path in UTF-8, "\" as "/"). There is
// no debugger output channel here.
#include "MdLog.h"

#include <cstdio>

#include "Posix/MdPlatformPosix.h"

static bool WriteAll(FILE *f, const void *bytes, size_t byteCount) {
    return byteCount == 0 || std::fwrite(bytes, 1, byteCount, f) == byteCount;
}

bool PlatLogCreateFile(const char16_t *path, const void *bytes, size_t byteCount) {
    const std::string p = PlatPathToNative(path);
    std::remove(p.c_str());
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    const bool ok = WriteAll(f, bytes, byteCount);
    return std::fclose(f) == 0 && ok;
}

bool PlatLogAppendFile(const char16_t *path, const void *bytes, size_t byteCount) {
    FILE *f = std::fopen(PlatPathToNative(path).c_str(), "ab");
    if (!f) return false;
    const bool ok = WriteAll(f, bytes, byteCount);
    return std::fclose(f) == 0 && ok;
}

void PlatLogDebugOutput(const char16_t *) {}
