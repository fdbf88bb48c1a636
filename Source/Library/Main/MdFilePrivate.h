// Internal glue of the file layer (MdFile, MdFileReadOnly, RoZiravur_): memory, log and the
// small wide-string helpers they share. Not for use outside these files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Memory of the file layer and the archive reader.
inline void *MdFileAlloc(size_t size) { return std::malloc(size ? size : 1); }
inline void *MdFileAllocZeroed(size_t size) { return std::calloc(1, size ? size : 1); }
inline void MdFileFree(void *p) { std::free(p); }

// A line for the layer's log (UTF-8 text).
inline void MdFileLog(const char *) {}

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

// UTF-16 to UTF-8 and back; invalid sequences become U+FFFD. Return the units written (without
// the terminator, which is always written when cap > 0).
size_t MdFileUtf16ToUtf8(const char16_t *src, char *dst, size_t cap);
size_t MdFileUtf8ToUtf16(const char *src, char16_t *dst, size_t cap);
