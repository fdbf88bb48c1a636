// Files and folders over POSIX, for the native build. Wide names are taken as UTF-8 file names.
#include "MdPlatformFs.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(const char16_t *s) {
    std::string out;
    if (!s) return out;
    for (; *s; ++s) {
        uint32_t cp = *s;
        // *s is not the terminator inside the loop, so s[1] can be read; a terminator there fails
        // the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
            // A pair takes two units: this step passes the high one and the loop's own step passes
            // the low one.
            ++s;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// UTF-8 to UTF-16 for names the system hands back; bytes that are not UTF-8 pass as Latin-1.
std::u16string Widen(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // Stray continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up get 0 here, so they pass
        // through with their own value as the code point.
        int follow = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
        uint32_t cp = follow == 3 ? b & 7u : follow == 2 ? b & 15u : follow == 1 ? b & 31u : b;
        size_t j = i + 1;
        for (int k = 0; k < follow; ++k, ++j) {
            if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
                // Marks a broken or cut-off sequence. Only its lead byte then passes as Latin-1
                // and reading resumes at the next byte: C3 41 gives U+00C3, then 'A'.
                follow = -1;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
        }
        if (follow < 0) {
            cp = b;
            j = i + 1;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

}  // namespace

bool PlatPathExists(const char16_t *path) {
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return path && *path && stat(Narrow(path).c_str(), &st) == 0;
}

bool PlatIsFolder(const char16_t *path) {
    struct stat st;
    return path && *path && stat(Narrow(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatCreateFolder(const char16_t *path) {
    if (!path || !*path) return false;
    if (mkdir(Narrow(path).c_str(), 0777) == 0) return true;
    // mkdir reports EEXIST for a plain file too, so only an existing folder counts as success.
    // errno is tested first because the stat in PlatIsFolder may change it.
    return errno == EEXIST && PlatIsFolder(path);
}

bool PlatSetCurrentFolder(const char16_t *path) { return path && *path && chdir(Narrow(path).c_str()) == 0; }

std::u16string PlatGetCurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    // A failure, such as a current folder that has been removed, gives an empty string.
    if (!getcwd(buffer.data(), buffer.size())) return std::u16string();
    return Widen(buffer.data());
}

FILE *PlatOpenFile(const char16_t *path, const char *mode) {
    if (!path || !*path || !mode) return nullptr;
    FILE *f = std::fopen(Narrow(path).c_str(), mode);
    if (!f) return nullptr;
    struct stat st;
    // On POSIX systems fopen can open a folder for reading, so folders are turned away here.
    // Testing the open handle and not the path makes the answer apply to the very file that was
    // opened.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::u16string PlatExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminator, so the string is built from the returned length. On Linux
    // this link names the running program; if it cannot be read, the result is empty.
    const ssize_t got = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (got <= 0) return std::u16string();
    return Widen(std::string(buffer.data(), static_cast<size_t>(got)));
}

char16_t PlatPathSeparator() { return u'/'; }
