// Converter over the generated code-page data (see MdCharCodePageData.h).
#include "MdCharCodePageData.h"

#include <memory>

namespace {

// Converts code-page text to UTF-16 from compact word arrays, each holding a lead-byte bitmap
// followed by mapping records. The first lookup or conversion for a known code page expands the
// records of all code pages into direct tables, which later calls share. Lead-byte tests read the
// bitmap directly and need no expansion. One index selects both the raw data and the expanded
// table.
struct CodePageData {
    unsigned codePage;
    const uint16_t *words;
    unsigned count;
};

#include "MdCharCodePageData.inc"

constexpr unsigned kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

// The data of each code page expanded into a direct table, code to unit.
struct Expanded {
    std::unique_ptr<char16_t[]> table[kCodePageCount];
    Expanded() {
        for (unsigned i = 0; i < kCodePageCount; ++i) {
            // The zero fill matters: an entry no record covers stays 0, which callers take as no
            // character.
            table[i].reset(new char16_t[65536]());
            const uint16_t *w = kCodePages[i].words;
            const uint16_t *end = w + kCodePages[i].count;
            w += 16;  // lead-byte bitmap
            while (end - w >= 3) {
                uint32_t code = w[0];
                uint32_t header = w[1];
                w += 2;
                // The high bit marks a run of consecutive units stored as one start value: words
                // 0x0041, 0x801A, 0x0041 map the 26 codes 0x41 to 0x5A to U+0041 to U+005A.
                // Without it, the header counts the units that follow one by one.
                if (header & 0x8000) {
                    uint32_t n = header & 0x7FFF;
                    char16_t u = static_cast<char16_t>(*w++);
                    for (uint32_t k = 0; k < n && code + k < 65536; ++k)
                        table[i][code + k] = static_cast<char16_t>(u + k);
                } else {
                    for (uint32_t k = 0; k < header && w < end; ++k, ++w)
                        if (code + k < 65536) table[i][code + k] = static_cast<char16_t>(*w);
                }
            }
        }
    }
};

int FindCodePage(unsigned codePage) {
    for (unsigned i = 0; i < kCodePageCount; ++i)
        if (kCodePages[i].codePage == codePage) return static_cast<int>(i);
    return -1;
}

const Expanded &Tables() {
    // Built on first use; C++ initialises a local static once even when threads race here.
    static const Expanded tables;
    return tables;
}

bool IsLead(int index, unsigned char byte) {
    // Sixteen bytes per word, lowest bit first: byte 0x81 is bit 1 of word 8.
    return (kCodePages[index].words[byte >> 4] >> (byte & 15)) & 1;
}

}  // namespace

bool CodePageDataHas(unsigned codePage) { return FindCodePage(codePage) >= 0; }

char16_t CodePageDataLookup(unsigned codePage, uint32_t code) {
    int index = FindCodePage(codePage);
    if (index < 0 || code > 0xFFFF) return 0;
    return Tables().table[index][code];
}

bool CodePageDataIsLeadByte(unsigned codePage, unsigned char byte) {
    int index = FindCodePage(codePage);
    return index >= 0 && IsLead(index, byte);
}

int CodePageDataMultiByteToWideChar(unsigned codePage, uint32_t flags, const char *src, int srcBytes, char16_t *dst,
                                    int dstUnits) {
    int index = FindCodePage(codePage);
    if (index < 0 || src == nullptr || dstUnits < 0 || srcBytes == 0 || srcBytes < -1) return 0;
    const char16_t *table = Tables().table[index].get();
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t length = 0;
    if (srcBytes < 0) {
        while (s[length] != 0) ++length;
        ++length;  // the zero byte is converted too
    } else {
        length = static_cast<size_t>(srcBytes);
    }
    const bool strict = (flags & CODE_PAGE_DATA_ERR_INVALID_CHARS) != 0;
    int written = 0;
    for (size_t i = 0; i < length;) {
        char16_t u;
        unsigned char b = s[i];
        // Must come before the table lookup, where the unit 0 would count as unmapped.
        if (b == 0) {
            u = 0;
            i += 1;
        } else if (IsLead(index, b)) {
            // A zero trail byte is not consumed, so the terminator still gets converted: 0x81 0x00
            // yields '?' and then 0.
            if (i + 1 < length && s[i + 1] != 0) {
                u = table[(static_cast<uint32_t>(b) << 8) | s[i + 1]];
                i += 2;
            } else {
                u = 0;  // a lead byte at the end: no character
                i += 1;
            }
            if (u == 0) {
                if (strict) return 0;
                u = u'?';
            }
        } else {
            u = table[b];
            i += 1;
            if (u == 0) {
                if (strict) return 0;
                u = u'?';
            }
        }
        // With dstUnits 0 the loop only counts, so dst is never touched.
        if (dstUnits > 0) {
            // Units stored before this point remain in dst although the result is 0.
            if (written >= dstUnits) return 0;  // output too small
            dst[written] = u;
        }
        ++written;
    }
    return written;
}
