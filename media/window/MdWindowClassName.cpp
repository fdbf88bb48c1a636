// The main window's class name and the cut of its title (see MdWindowClassName.h).
#include "MdWindowClassName.h"

#include <cstdint>

namespace {

size_t Utf16Length(const char16_t *text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// FNV-1a over the UTF-16 units, low byte first.
uint64_t HashUtf16(const char16_t *text, size_t length) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ (text[i] & 0xFFu)) * 0x100000001B3ull;
        hash = (hash ^ (text[i] >> 8)) * 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

size_t CutUtf16AtCharBoundary(const char16_t *text, size_t limit) {
    size_t n = 0;
    while (n < limit && text && text[n]) ++n;
    // A unit left at n means the limit made the cut, not the end of the text. If the unit before
    // it is a high surrogate, its other half would be lost, so it is dropped too.
    if (n > 0 && text[n] && IsHighSurrogate(text[n - 1])) --n;
    return n;
}

size_t MakeWindowClassName(const char16_t *title, char16_t *out) {
    const size_t length = Utf16Length(title);
    if (length <= WINDOW_CLASS_NAME_MAX) {
        for (size_t i = 0; i < length; ++i) out[i] = title[i];
        out[length] = 0;
        return length;
    }
    constexpr size_t kSuffix = 1 + 16;  // "#" and the hash
    // At most 128 - 17 = 111 units of the title are kept, so with the suffix the name never
    // exceeds the maximum and the terminator still fits.
    size_t n = CutUtf16AtCharBoundary(title, WINDOW_CLASS_NAME_MAX - kSuffix);
    for (size_t i = 0; i < n; ++i) out[i] = title[i];
    out[n++] = u'#';
    const uint64_t hash = HashUtf16(title, length);
    // The highest four bits go first, and leading zeros are kept, so there are 16 digits whatever
    // the hash.
    for (int shift = 60; shift >= 0; shift -= 4) out[n++] = u"0123456789abcdef"[(hash >> shift) & 0xF];
    out[n] = 0;
    return n;
}
