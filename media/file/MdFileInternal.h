// Internal glue of the file layer (MdFile, MdFileReadOnly, MdArchive): the memory manager, the
// log, text conversion and the small wide-string helpers they share. Not for use outside them.
#pragma once

#include "MdMemory.h"
#include "MdChar.h"
#include "MdLog.h"

#include <cstddef>
#include <cstdint>

// ---- wide (UTF-16) strings ----
inline size_t WideLength(const char16_t *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}
// Copies at most cap - 1 units and a terminator; returns the units copied.
inline size_t WideCopy(char16_t *dst, size_t cap, const char16_t *src) {
    if (cap == 0) return 0;
    size_t n = 0;
    if (src)
        while (src[n] && n + 1 < cap) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return n;
}
inline char16_t WideUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
inline bool WideIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
// True when the path's last component is empty, "." or "..": such a path names a folder, never a
// file (Windows would drop a final "\." and open the file before it).
inline bool WidePathNamesFolder(const char16_t *path) {
    const size_t length = WideLength(path);
    size_t start = length;
    while (start > 0 && !WideIsSeparator(path[start - 1])) --start;
    const size_t n = length - start;
    return n == 0 || (path[start] == u'.' && (n == 1 || (n == 2 && path[start + 1] == u'.')));
}

// ---- text of the narrow interface ----
// Narrow text of the layer's char format to wide text (the wide format), in a buffer of the
// memory manager when the local one is too small.
class WidePath {
public:
    explicit WidePath(const char *text);
    ~WidePath() { LIB_FREE(heap_); }
    WidePath(const WidePath &) = delete;
    WidePath &operator=(const WidePath &) = delete;
    // NULL when the conversion buffer could not be allocated.
    const char16_t *get() const { return p_; }

private:
    char16_t local_[256];
    char16_t *heap_ = nullptr;
    const char16_t *p_ = nullptr;
};

// Wide text to the layer's char format, cut to fit `bytes`. Returns the bytes written (without the
// terminator).
size_t WideToNarrow(const char16_t *text, char *out, size_t bytes);
