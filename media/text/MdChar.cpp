// Character-code formats, the code-page tables and the conversions between formats.
#include "MdChar.h"

#include <atomic>
#include <type_traits>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "MdCharInternal.h"
#include "MdCharPlatform.h"
#include "MdPlatform.h"
#include "MdUtf8.h"

namespace {

// ---- Layer state -------------------------------------------------------------------------------

int s_charFormat = 0;
// Zero in any of these three means nothing has been chosen yet. The GetCurrent functions fill in
// defaults when they find zero, while the plain getters hand the zero back.
int s_wideFormat = 0;
int s_charSetIndex = 0;

// ---- Code-page tables --------------------------------------------------------------------------

constexpr int kTableCount = 6;
// The order must match the numbers TableIndex returns. Position 0 has to stay 932, because
// ShiftJisFormat::Encode and ConvertDirect use table 0 by its literal number.
constexpr int kTableFormats[kTableCount] = {932, 936, 949, 950, 1252, 32764};

// Forward goes from a code of the page to its UTF-16 unit, reverse from the unit back to the code.
// Static storage starts as zeros, so an entry that is never filled reads as "no mapping".
uint16_t s_forward[kTableCount][65536];
uint16_t s_reverse[kTableCount][65536];
// 0 not built, 1 being built by one thread, 2 built.
std::atomic<int> s_tableState[kTableCount];

// Gives the row of the tables for a format, or -1 for a format that has none. Other functions use
// the -1 as their test for "not a table code page".
int TableIndex(int format) {
    switch (format) {
    case 932: return 0;
    case 936: return 1;
    case 949: return 2;
    case 950: return 3;
    case 1252: return 4;
    case 32764: return 5;
    default: return -1;
    }
}

// Bytes 0xA0 to 0xDF lie between the two lead ranges and are characters of one byte, so 0xB1
// stands alone while 0x82 needs a second byte.
bool IsShiftJisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// GBK, UHC and Big5 start their two-byte characters with 0x81 to 0xFE; 0x80 and 0xFF are
// characters of one byte in these code pages.
bool IsDbcsLead(unsigned b) { return b >= 0x81 && b <= 0xFE; }

void FillTables(int index) {
    BuildCodePageTables(kTableFormats[index], &PlatMultiByteToWideChar, s_forward[index], s_reverse[index]);
}

// Builds a table pair on first use. The thread that moves the state from 0 to 1 does the work and
// the others yield until it reaches 2. The build must not come back here for the same index, since
// it would then wait for itself.
void EnsureTables(int index) {
    // The acquire load pairs with the release store of 2 below: a thread that sees 2 also sees the
    // finished table contents, which are plain non-atomic writes.
    if (s_tableState[index].load(std::memory_order_acquire) == 2) return;
    int expected = 0;
    // A failed exchange means another thread has started or finished the build, so control falls
    // through to the waiting loop.
    if (s_tableState[index].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        FillTables(index);
        s_tableState[index].store(2, std::memory_order_release);
        return;
    }
    while (s_tableState[index].load(std::memory_order_acquire) != 2) PlatYield();
}

// ---- Byte order helpers ------------------------------------------------------------------------

inline uint32_t Load16LE(const uint8_t *p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
// These helpers put values together byte by byte, so pointers need no alignment and the result
// does not depend on the byte order of the machine.
inline uint32_t Load16BE(const uint8_t *p) { return static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[0]) << 8; }
inline uint32_t Load32LE(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t Load32BE(const uint8_t *p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[0]) << 24;
}
inline void Store16LE(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store16BE(uint8_t *p, uint32_t v) {
    p[1] = static_cast<uint8_t>(v);
    p[0] = static_cast<uint8_t>(v >> 8);
}
inline void Store32LE(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void Store32BE(uint8_t *p, uint32_t v) {
    p[3] = static_cast<uint8_t>(v);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[0] = static_cast<uint8_t>(v >> 24);
}

// ---- Readers and writers of each format, for the direct converters -----------------------------
// Read: decodes the character at p with `avail` bytes left (SIZE_MAX: up to the terminator).
// Returns the bytes consumed, 0 at the end (terminator, invalid first byte, cut-off character or
// the limit). Encode: writes the character into out (room for 6 bytes) and returns its length,
// 0 when the format cannot hold it.

struct ShiftJisFormat {
    static constexpr int kUnit = 1;
    // The code returned is the Shift-JIS code, not Unicode: bytes 0x82 0xA0 give 0x82A0.
    // ConvertDirect maps it through the forward table afterwards.
    static size_t Read(const uint8_t *p, size_t avail, uint32_t &code) {
        if (avail < 1 || p[0] == 0) return 0;
        uint32_t b = p[0];
        if (!IsShiftJisLead(b)) {
            code = b;
            return 1;
        }
        // A lead byte followed by the terminator, or by the limit, ends the text. Taking the zero
        // as a second byte would carry the caller past the end of the string.
        if (avail < 2 || p[1] == 0) return 0;
        code = b << 8 | p[1];
        return 2;
    }
    // Takes a Unicode code and looks it up in reverse table 0, which must be built before the
    // call. U+3042 finds 0x82A0 and is written as the bytes 0x82 0xA0, high byte first.
    static int Encode(uint32_t code, uint8_t *out) {
        if (code > 0xFFFF) return 0;
        uint32_t c = s_reverse[0][code];
        // A zero entry means the page lacks this character. The result 0 makes the converter skip
        // it.
        if (c == 0) return 0;
        if (c < 256) {
            out[0] = static_cast<uint8_t>(c);
            return 1;
        }
        out[0] = static_cast<uint8_t>(c >> 8);
        out[1] = static_cast<uint8_t>(c);
        return 2;
    }
};

// Has no Read, so it can serve only as a destination. Codes up to 255 are written as one byte of
// the same value, and larger ones are refused.
struct AsciiFormat {
    static constexpr int kUnit = 1;
    static int Encode(uint32_t code, uint8_t *out) {
        if (code > 255) return 0;
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
};

struct Utf8Format {
    static constexpr int kUnit = 1;
    // Judges the length by the first byte alone. Continuation bytes (0x80 to 0xBF) and 0xFE and
    // 0xFF cannot start a character and give -1; the long forms of five and six bytes are
    // accepted.
    static int SequenceLength(uint32_t b) {
        if (b < 0x80) return 1;
        if (b < 0xC0) return -1;
        if (b < 0xE0) return 2;
        if (b < 0xF0) return 3;
        if (b < 0xF8) return 4;
        if (b < 0xFC) return 5;
        if (b < 0xFE) return 6;
        return -1;
    }
    static size_t Read(const uint8_t *p, size_t avail, uint32_t &code) {
        if (avail < 1 || p[0] == 0) return 0;
        uint32_t b = p[0];
        if (b < 0x80) {
            code = b;
            return 1;
        }
        int n = SequenceLength(b);
        // With a limit, a sequence that would run past it counts as cut off and ends the text,
        // before any of its further bytes is read.
        if (n < 0 || avail < static_cast<size_t>(n)) return 0;
        static const uint32_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        // Keeps the payload bits of the lead byte, then each further byte adds six. For E3 81 82
        // the value goes 0x03, 0xC1, 0x3042.
        uint32_t c = b & kLeadMask[n];
        for (int i = 1; i < n; ++i) {
            // When `avail` is SIZE_MAX, this test is what stops a truncated sequence at the
            // terminator instead of reading beyond it.
            if (p[i] == 0) return 0;
            c = c << 6 | (p[i] & 0x3F);
        }
        if (c == 0) return 0;  // an overlong form of the terminator ends the string too
        code = c;
        return static_cast<size_t>(n);
    }
    static int Encode(uint32_t code, uint8_t *out) { return EncodeUtf8(code, out); }
};

// The byte order is a template argument, so both orders share one body and the choice is settled
// at compile time.
template <bool kBigEndian>
struct Utf16Format {
    static constexpr int kUnit = 2;
    static uint32_t Load(const uint8_t *p) { return kBigEndian ? Load16BE(p) : Load16LE(p); }
    static void Store(uint8_t *p, uint32_t v) { kBigEndian ? Store16BE(p, v) : Store16LE(p, v); }
    static size_t Read(const uint8_t *p, size_t avail, uint32_t &code) {
        if (avail < 2) return 0;
        uint32_t u = Load(p);
        if (u == 0) return 0;
        // Only a high surrogate opens a pair. Any other unit, a low surrogate on its own included,
        // is returned as its own value.
        if (u < 0xD800 || u > 0xDBFF) {
            code = u;
            return 2;
        }
        if (avail < 4) return 0;
        uint32_t low = Load(p + 2);
        if (low == 0) return 0;
        // Each surrogate carries ten bits. D83D DE00 gives (0x3D << 10 | 0x200) = 0xF600, and
        // adding 0x10000 makes U+1F600.
        code = (((u & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
        return 4;
    }
    static int Encode(uint32_t code, uint8_t *out) {
        if (code <= 0xFFFF) {
            Store(out, code);
            return 2;
        }
        // Two surrogates reach no further than 0x10FFFF, so a larger code, which the UTF-32 reader
        // can deliver, is reported as not representable.
        if (code > 0x10FFFF) return 0;
        Store(out, 0xD800 | ((code - 0x10000) >> 10));
        // The low half needs no subtraction, because 0x10000 has its lowest ten bits clear.
        // U+1F600 gives 0x200 here and so DE00, after D83D from the line above.
        Store(out + 2, 0xDC00 | (code & 0x3FF));
        return 4;
    }
};

template <bool kBigEndian>
struct Utf32Format {
    static constexpr int kUnit = 4;
    static size_t Read(const uint8_t *p, size_t avail, uint32_t &code) {
        if (avail < 4) return 0;
        uint32_t v = kBigEndian ? Load32BE(p) : Load32LE(p);
        if (v == 0) return 0;
        code = v;
        return 4;
    }
    // Stores the 32 bits as they are and never refuses a code, so the length is always 4.
    static int Encode(uint32_t code, uint8_t *out) {
        kBigEndian ? Store32BE(out, code) : Store32LE(out, code);
        return 4;
    }
};

// The direct converter of one pair. Characters that do not fit are skipped, and later ones that
// fit are still written.
template <class Src, class Dst>
size_t ConvertDirect(const uint8_t *src, ptrdiff_t srcLength, uint8_t *dst, size_t dstBytes) {
    // Size of the terminator in the destination. Throughout the loop, written + t <= dstBytes
    // holds when there is a destination, which keeps the subtractions below from wrapping and
    // leaves room for the final terminator.
    constexpr size_t t = Dst::kUnit;
    if (dst && dstBytes < t) return 0;
    // The source length counts code units, not bytes, so it is scaled here. A negative length
    // means the text runs to its terminator.
    size_t avail = srcLength < 0 ? SIZE_MAX : static_cast<size_t>(srcLength) * Src::kUnit;
    size_t written = 0;
    for (;;) {
        uint32_t code;
        size_t n = Src::Read(src, avail, code);
        if (n == 0) break;
        src += n;
        avail -= n;
        // Shift-JIS is the one source whose reader does not deliver Unicode, so its code is mapped
        // first. The table is read without being built here; the caller has to ensure it. Codes
        // without a mapping are dropped.
        if (std::is_same<Src, ShiftJisFormat>::value) {
            code = s_forward[0][code];
            if (code == 0) continue;
        }
        // Counting encodes into a scratch buffer and keeps only the length, so each character is
        // measured by the same code that would write it.
        if (dst == nullptr) {
            uint8_t tmp[8];
            written += static_cast<size_t>(Dst::Encode(code, tmp));
        } else if (dstBytes - written >= 6 + t) {
            // With room for the longest character (6 bytes) and the terminator, encoding goes
            // straight into the destination. With t = 1, seven free bytes are enough for this
            // path.
            written += static_cast<size_t>(Dst::Encode(code, dst + written));
        } else {
            uint8_t tmp[8];
            size_t m = static_cast<size_t>(Dst::Encode(code, tmp));
            // Near the end each character is tried in the scratch buffer first. With 3 bytes of
            // UTF-8 room, a three-byte character needs 3 + 1 and is skipped, but a following "a"
            // needs 1 + 1 and is still written.
            if (m != 0 && m + t <= dstBytes - written) {
                std::memcpy(dst + written, tmp, m);
                written += m;
            }
        }
    }
    if (dst) std::memset(dst + written, 0, t);
    // The result is in bytes and includes the terminator, so a counting call returns the size of
    // buffer to provide.
    return written + t;
}

enum DirectKind { kDirectNone = -1, kDirectShiftJis, kDirectUtf8, kDirectUtf16LE, kDirectUtf16BE, kDirectUtf32LE,
                  kDirectUtf32BE, kDirectAscii };

DirectKind DirectKindOf(int format) {
    switch (format) {
    case 932: return kDirectShiftJis;
    case 65001: return kDirectUtf8;
    case 1200: return kDirectUtf16LE;
    case 1201: return kDirectUtf16BE;
    case 32766: return kDirectUtf32LE;
    case 32767: return kDirectUtf32BE;
    case 32765: return kDirectAscii;
    default: return kDirectNone;
    }
}

// One signature for all pairs: source, source length in units (negative for terminated),
// destination or null, destination size in bytes.
typedef size_t (*DirectConverter)(const uint8_t *, ptrdiff_t, uint8_t *, size_t);

// Second half of a two-step choice. The source type is fixed by the template argument and the
// destination by the switch, so each pair gets its own ConvertDirect instance.
template <class Src>
DirectConverter PickDestination(DirectKind dst) {
    switch (dst) {
    case kDirectShiftJis: return &ConvertDirect<Src, ShiftJisFormat>;
    case kDirectUtf8: return &ConvertDirect<Src, Utf8Format>;
    case kDirectUtf16LE: return &ConvertDirect<Src, Utf16Format<false>>;
    case kDirectUtf16BE: return &ConvertDirect<Src, Utf16Format<true>>;
    case kDirectUtf32LE: return &ConvertDirect<Src, Utf32Format<false>>;
    case kDirectUtf32BE: return &ConvertDirect<Src, Utf32Format<true>>;
    case kDirectAscii: return &ConvertDirect<Src, AsciiFormat>;
    default: return nullptr;
    }
}

// Null means the pair has no direct converter, and ConvertStringCharCode then takes the generic
// path. A new format of the family needs an entry in DirectKindOf, here and in PickDestination.
DirectConverter PickDirect(int srcFormat, int dstFormat) {
    DirectKind src = DirectKindOf(srcFormat);
    DirectKind dst = DirectKindOf(dstFormat);
    if (dst == kDirectNone) return nullptr;
    switch (src) {
    case kDirectShiftJis: return PickDestination<ShiftJisFormat>(dst);
    case kDirectUtf8: return PickDestination<Utf8Format>(dst);
    case kDirectUtf16LE: return PickDestination<Utf16Format<false>>(dst);
    case kDirectUtf16BE: return PickDestination<Utf16Format<true>>(dst);
    case kDirectUtf32LE: return PickDestination<Utf32Format<false>>(dst);
    case kDirectUtf32BE: return PickDestination<Utf32Format<true>>(dst);
    default: return nullptr;  // ASCII is a destination of the family only
    }
}

// ---- Reading one character of any format ---------------------------------------------------------

// Decodes the character at p, reading at most `avail` bytes. Returns its code and stores its byte
// length in bytes (0 at the end: terminator, invalid first byte, cut-off character, unlisted format).
uint32_t ReadAny(const uint8_t *p, size_t avail, int format, int &bytes) {
    uint32_t code = 0;
    size_t n = 0;
    switch (format) {
    // For the code pages the value returned is the code of the page, such as 0x82A0, and not
    // Unicode. Mapping is left to ConvertCharCode.
    case 932: n = ShiftJisFormat::Read(p, avail, code); break;
    case 936:
    case 949:
    case 950:
        if (avail >= 1 && p[0] != 0) {
            if (!IsDbcsLead(p[0])) {
                code = p[0];
                n = 1;
            } else if (avail >= 2 && p[1] != 0) {
                // Two-byte codes are kept with the first byte on top, the same layout by which the
                // forward tables are indexed. A lead byte without a second byte leaves n at 0.
                code = static_cast<uint32_t>(p[0]) << 8 | p[1];
                n = 2;
            }
        }
        break;
    case 1252:
    case 32764:
    case 32765:
        if (avail >= 1 && p[0] != 0) {
            code = p[0];
            n = 1;
        }
        break;
    case 65001: n = Utf8Format::Read(p, avail, code); break;
    case 1200: n = Utf16Format<false>::Read(p, avail, code); break;
    case 1201: n = Utf16Format<true>::Read(p, avail, code); break;
    case 32766: n = Utf32Format<false>::Read(p, avail, code); break;
    case 32767: n = Utf32Format<true>::Read(p, avail, code); break;
    default: break;
    }
    bytes = static_cast<int>(n);
    return n ? code : 0;
}

// Converts a byte length to code units: a surrogate pair of 4 bytes in UTF-16 is 2 units. An
// unlisted format gives 0.
size_t UnitsOf(int format, int bytes) {
    int unit = GetCodeUnitBytes(format);
    return unit > 0 ? static_cast<size_t>(bytes / unit) : 0;
}

// Lengths are computed as size_t but returned as int; a value that does not fit becomes INT_MAX
// instead of turning negative.
int SaturateToInt(size_t v) { return v > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v); }

}  // namespace

// ---- Internal interface (MdCharInternal.h) -------------------------------------------------------

void BuildCodePageTables(int format, CodePageConverter convert, uint16_t *forward, uint16_t *reverse) {
    // Format 32764 has no page of its own to ask for here. It is built from 1252, and the
    // positions that differ are replaced at the end.
    const unsigned codePage = format == 32764 ? 1252u : static_cast<unsigned>(format);
    // Asks the converter about one code and records the answer in both directions. A code it
    // rejects leaves its entries untouched, so the caller must pass zeroed tables for "no mapping"
    // to read as 0.
    auto ask = [&](uint32_t code) {
        char bytes[3];
        if (code < 256) {
            bytes[0] = static_cast<char>(code);
            bytes[1] = 0;
        } else {
            // A two-byte code whose second byte is zero would be the first byte alone.
            if ((code & 0xFF) == 0) return;
            bytes[0] = static_cast<char>(code >> 8);
            bytes[1] = static_cast<char>(code & 0xFF);
            bytes[2] = 0;
        }
        char16_t out[8];
        // Exactly one UTF-16 unit and the terminator: the bytes form one character. Two characters
        // (a one-byte character followed by another byte) are not this code's mapping.
        if (convert(codePage, PLAT_MB_ERR_INVALID_CHARS, bytes, -1, out, 8) != 2) return;
        forward[code] = out[0];
        // If several codes give the same unit, the last one asked stays. The loops run upwards, so
        // the reverse table prefers the highest such code.
        reverse[out[0]] = static_cast<uint16_t>(code);
    };
    for (uint32_t c = 0; c < 256; ++c) ask(c);
    if (format == 932) {
        for (uint32_t lead = 0x81; lead <= 0xFC; ++lead)
            if (IsShiftJisLead(lead))
                for (uint32_t trail = 0; trail < 256; ++trail) ask(lead << 8 | trail);
    } else if (format == 936 || format == 949 || format == 950) {
        // This range is wider than IsDbcsLead by 0x80 and 0xFF. That is harmless to the tables,
        // since a pair the converter does not turn into exactly one unit is not recorded.
        for (uint32_t lead = 0x80; lead <= 0xFF; ++lead)
            for (uint32_t trail = 0; trail < 256; ++trail) ask(lead << 8 | trail);
    }
    if (format == 32764) {
        static const uint16_t kIso885915[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                                  {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
        // Has to run after the loop over single bytes, which would otherwise put the 1252 values
        // back. For the euro sign, U+20AC, the reverse entry becomes 0xA4 in place of the 0x80 of
        // 1252.
        for (const auto &e : kIso885915) {
            forward[e[0]] = e[1];
            reverse[e[1]] = e[0];
        }
    }
}

// Does nothing for formats without tables, so callers may pass any format without checking it
// first.
void CharCodeTablesEnsure(int format) {
    int index = TableIndex(format);
    if (index >= 0) EnsureTables(index);
}

// The table is built before its address is handed out. It has 65536 entries indexed by code, lives
// in static storage and must not be freed; a format without a table gives null.
const uint16_t *CharCodeForwardTable(int format) {
    int index = TableIndex(format);
    if (index < 0) return nullptr;
    EnsureTables(index);
    return s_forward[index];
}

// Indexed by UTF-16 unit, 0 to 0xFFFF. Codes above that need a check by the caller before the
// lookup.
const uint16_t *CharCodeReverseTable(int format) {
    int index = TableIndex(format);
    if (index < 0) return nullptr;
    EnsureTables(index);
    return s_reverse[index];
}

// Unlike ReadCharCode, this reports a length of 0 at the terminator too, so a caller cannot tell
// the end from an invalid character by the length.
uint32_t ReadCharCodeLimited(const void *text, size_t availBytes, int format, int *bytesOut) {
    int bytes = 0;
    uint32_t code = ReadAny(static_cast<const uint8_t *>(text), availBytes, format, bytes);
    if (bytesOut) *bytesOut = bytes;
    return code;
}

// Only the chosen formats go back to "not set". Tables already built stay built.
void ResetCharCodeFormatsForTest() {
    s_charFormat = 0;
    s_wideFormat = 0;
    s_charSetIndex = 0;
}

void InitDefaultCharCodeFormatsFrom(unsigned oemCodePage) {
    // A choice made earlier through SetCharCodeFormat is kept; defaults fill in only while no
    // character set has been selected.
    if (s_charSetIndex != 0) return;
    s_wideFormat = CHAR_CODE_FORMAT_UTF16LE;
    int format;
    switch (oemCodePage) {
    case 936:
    case 949:
    case 950:
    case 1252:
    case 32764: format = static_cast<int>(oemCodePage); break;
    // Every other page falls back to Shift-JIS. An OEM page of 437, for instance, ends up as
    // format 932.
    default: format = CHAR_CODE_FORMAT_SHIFTJIS; break;
    }
    SetCharCodeFormat(format);
}

// ---- Memory and shared buffers -------------------------------------------------------------------

namespace {

// The file name and line are part of the allocator signature for replacements that record them;
// malloc has no use for them.
void *DefaultAllocate(size_t bytes, const char *, int) { return std::malloc(bytes); }
void DefaultRelease(void *block) { std::free(block); }

CharCodeAllocator s_allocate = &DefaultAllocate;
CharCodeDeallocator s_release = &DefaultRelease;

}  // namespace

// The two functions are replaced as a pair. If either is null, both defaults return, so malloc is
// not matched with a foreign release. Blocks are released by whatever function is current at that
// time, so change the pair only while no block is held.
void SetCharCodeAllocator(CharCodeAllocator allocate, CharCodeDeallocator release) {
    if (allocate == nullptr || release == nullptr) {
        allocate = &DefaultAllocate;
        release = &DefaultRelease;
    }
    s_allocate = allocate;
    s_release = release;
}

void *CharCodeAllocate(size_t bytes, const char *file, int line) { return s_allocate(bytes, file, line); }

// Null is filtered out here, so a replacement release function is never called with it.
void CharCodeRelease(void *block) {
    if (block) s_release(block);
}

// Counts units before the terminator, not bytes or characters. A wide unit ends the text only if
// all its bytes are zero, so the bytes 41 00 count as one unit. Unsupported unit sizes give 0.
size_t CharCodeUnitLength(const void *text, int unitBytes) {
    const uint8_t *p = static_cast<const uint8_t *>(text);
    size_t n = 0;
    switch (unitBytes) {
    case 1: return std::strlen(static_cast<const char *>(text));
    case 2:
        while (p[2 * n] != 0 || p[2 * n + 1] != 0) ++n;
        return n;
    case 4:
        while (p[4 * n] != 0 || p[4 * n + 1] != 0 || p[4 * n + 2] != 0 || p[4 * n + 3] != 0) ++n;
        return n;
    default: return 0;
    }
}

bool CharCodeArray::Decode(const void *text, int format) {
    // Decode straight into the stack array; only a longer text is counted and allocated for.
    const uint8_t *p = static_cast<const uint8_t *>(text);
    uint32_t *codes = stack_;
    const size_t capacity = sizeof stack_ / sizeof stack_[0];
    size_t count = 0;
    // In the one-byte-unit formats a nonzero byte below 0x80 is its own code, which lets the loop
    // take such bytes without calling ReadAny. An unlisted format gets no shortcut and decodes as
    // empty.
    const bool byteUnits = GetCodeUnitBytes(format) == 1;
    for (;;) {
        uint32_t code;
        if (byteUnits && *p != 0 && *p < 0x80) {
            code = *p++;
        } else {
            int bytes = 0;
            code = ReadAny(p, SIZE_MAX, format, bytes);
            if (bytes == 0 || code == 0) break;
            p += bytes;
        }
        // The last slot is reserved for the closing zero. If the array had 4 slots, three codes
        // would fit and a fourth would lead here.
        if (count + 1 == capacity) {
            // The text is walked again from its start, once to learn the size in bytes with the
            // closing zero and once to fill the buffer. A failed Reserve is the only way this
            // function returns false.
            size_t total = StringToCharCodeArray(text, format, nullptr);
            if (!buffer_.Reserve(total)) return false;
            StringToCharCodeArray(text, format, reinterpret_cast<uint32_t *>(buffer_.Data()));
            return true;
        }
        codes[count++] = code;
    }
    codes[count] = 0;
    return true;
}

// ---- Formats -------------------------------------------------------------------------------------

int SetCharCodeFormat(int format) {
    // The value is stored unchecked and the function returns 0 whatever it is given.
    s_charFormat = format;
    switch (format) {
    case 932: s_charSetIndex = CHAR_SET_INDEX_SHIFTJIS; break;
    case 949: s_charSetIndex = CHAR_SET_INDEX_UHC; break;
    case 950: s_charSetIndex = CHAR_SET_INDEX_BIG5; break;
    case 936: s_charSetIndex = CHAR_SET_INDEX_GBK; break;
    case 1252: s_charSetIndex = CHAR_SET_INDEX_WINDOWS_1252; break;
    case 32764: s_charSetIndex = CHAR_SET_INDEX_ISO_8859_15; break;
    case 65001: s_charSetIndex = CHAR_SET_INDEX_UTF8; break;
    default:
        // Formats without a character set of their own, such as UTF-16, keep the previous one:
        // after 936 and then 1200 the index is still that of GBK. Shift-JIS is used only if none
        // was set.
        if (s_charSetIndex == 0) s_charSetIndex = CHAR_SET_INDEX_SHIFTJIS;
        break;
    }
    if (s_wideFormat == 0) s_wideFormat = CHAR_CODE_FORMAT_UTF16LE;
    return 0;
}

void InitDefaultCharCodeFormats() {
    // Tested here as well as in the called function, so that the platform is not asked for its
    // code page when the answer would be ignored.
    if (s_charSetIndex != 0) return;
    InitDefaultCharCodeFormatsFrom(PlatGetOEMCodePage());
}

int GetCharCodeFormat() { return s_charFormat; }
int GetWideCharCodeFormat() { return s_wideFormat; }

int GetCurrentCharCodeFormat() {
    // The defaults are set on first request, so this getter can change the state.
    // GetCharCodeFormat only reads it.
    if (s_charFormat == 0) InitDefaultCharCodeFormats();
    return s_charFormat;
}

int GetCurrentWideCharCodeFormat() {
    if (s_wideFormat == 0) InitDefaultCharCodeFormats();
    return s_wideFormat;
}

int GetCharSetIndex() { return s_charSetIndex; }

// Size of one code unit, not of one character. The -1 for unlisted formats also serves other
// functions as their validity test.
int GetCodeUnitBytes(int format) {
    switch (format) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1252:
    case 32764:
    case 32765:
    case 65001: return 1;
    case 1200:
    case 1201: return 2;
    case 32766:
    case 32767: return 4;
    default: return -1;
    }
}

bool IsTableCodePage(int format) { return TableIndex(format) >= 0; }

// True for the formats whose codes are Unicode values, between which ConvertCharCode can pass a
// code on unchanged.
bool IsUnicodeCharCodeFormat(int format) {
    return format == 65001 || format == 1200 || format == 1201 || format == 32766 || format == 32767;
}

// ---- One character -------------------------------------------------------------------------------

int GetCharBytes(const void *text, int format) {
    // Judges by the first unit alone: nothing checks that the rest of the character is there, and
    // a terminator counts as one unit. Stepping through text by this length needs a separate test
    // for the end and for -1.
    const uint8_t *p = static_cast<const uint8_t *>(text);
    switch (format) {
    case 932: return IsShiftJisLead(p[0]) ? 2 : 1;
    case 936:
    case 949:
    case 950: return IsDbcsLead(p[0]) ? 2 : 1;
    case 1252:
    case 32764:
    case 32765: return 1;
    case 32766:
    case 32767: return 4;
    case 1200: {
        uint32_t u = Load16LE(p);
        return u >= 0xD800 && u <= 0xDBFF ? 4 : 2;
    }
    case 1201: {
        uint32_t u = Load16BE(p);
        return u >= 0xD800 && u <= 0xDBFF ? 4 : 2;
    }
    case 65001: return Utf8Format::SequenceLength(p[0]);
    default: return -1;
    }
}

int CountCharBytes(int format, const void *text) { return GetCharBytes(text, format); }

uint32_t ReadCharCode(const void *text, int format, int *bytesOut) {
    int bytes = 0;
    uint32_t code = ReadAny(static_cast<const uint8_t *>(text), SIZE_MAX, format, bytes);
    if (bytes == 0) {
        // At the terminator the length is one unit; an invalid or cut-off character gives 0.
        int unit = GetCodeUnitBytes(format);
        if (unit > 0) {
            const uint8_t *p = static_cast<const uint8_t *>(text);
            bool zero = true;
            // The first read gave no length, so the unit is inspected to tell a terminator from a
            // bad character. Each byte is tested only while all before it were zero.
            for (int i = 0; i < unit; ++i) zero = zero && p[i] == 0;
            if (zero) bytes = unit;
        }
    }
    if (bytesOut) *bytesOut = bytes;
    return code;
}

uint32_t ReadCharCodeCounted(const void *text, int format, int *bytesOut, size_t *unitCount) {
    int bytes = 0;
    uint32_t code = ReadCharCode(text, format, &bytes);
    if (bytesOut) *bytesOut = bytes;
    // Adds to the caller's total instead of setting it, so the total must be initialised. Reading
    // the terminator adds one unit as well.
    if (unitCount) *unitCount += UnitsOf(format, bytes);
    return code;
}

// The code must already belong to the target format; no conversion happens here. The result is the
// length in bytes, or 0 if the format is unlisted, cannot hold the code or needs more than
// bufferBytes. A null buffer only measures.
int WriteCharCode(uint32_t code, int format, void *buffer, size_t bufferBytes) {
    uint8_t tmp[8];
    int n;
    switch (format) {
    case 932:
    case 936:
    case 949:
    case 950:
        // Codes below 256 are one byte, all others two with the high byte first: 0x41 gives 41,
        // and 0x82A0 gives 82 A0.
        if (code < 256) {
            tmp[0] = static_cast<uint8_t>(code);
            n = 1;
        } else {
            tmp[0] = static_cast<uint8_t>(code >> 8);
            tmp[1] = static_cast<uint8_t>(code);
            n = 2;
        }
        break;
    case 1252:
    case 32764:
    case 32765:
        // Only the low eight bits are kept, so the caller has to make sure that the code is below
        // 256.
        tmp[0] = static_cast<uint8_t>(code);
        n = 1;
        break;
    case 65001: n = Utf8Format::Encode(code, tmp); break;
    case 1200: n = Utf16Format<false>::Encode(code, tmp); break;
    case 1201: n = Utf16Format<true>::Encode(code, tmp); break;
    case 32766: n = Utf32Format<false>::Encode(code, tmp); break;
    case 32767: n = Utf32Format<true>::Encode(code, tmp); break;
    default: return 0;
    }
    // Encoding went to the scratch buffer, so a character that does not fit leaves the destination
    // untouched instead of half written.
    if (n == 0 || static_cast<size_t>(n) > bufferBytes) return 0;
    if (buffer) std::memcpy(buffer, tmp, static_cast<size_t>(n));
    return n;
}

int WriteCharCodeUnbounded(uint32_t code, int format, void *buffer) {
    return WriteCharCode(code, format, buffer, SIZE_MAX);
}

uint32_t ConvertCharCode(uint32_t code, int srcFormat, int dstFormat) {
    // Zero doubles as "no equivalent" and as "format not listed"; string conversion skips a
    // character for which it gets 0.
    if (GetCodeUnitBytes(srcFormat) < 0 || GetCodeUnitBytes(dstFormat) < 0) return 0;
    if (srcFormat == dstFormat) return code;
    const int srcTable = TableIndex(srcFormat);
    const int dstTable = TableIndex(dstFormat);
    if (srcTable >= 0) {
        if (dstFormat == CHAR_CODE_FORMAT_ASCII) return code < 256 ? code : 0;
        // Keeps the index inside the 65536 entries of the forward table.
        if (code > 0xFFFF) return 0;
        EnsureTables(srcTable);
        uint32_t u = s_forward[srcTable][code];
        // Two code pages are joined through UTF-16. From 932 to 936, 0x82A0 becomes U+3042 and
        // then 0xA4A2.
        if (dstTable >= 0) {
            EnsureTables(dstTable);
            return s_reverse[dstTable][u];
        }
        return IsUnicodeCharCodeFormat(dstFormat) ? u : 0;
    }
    if (IsUnicodeCharCodeFormat(srcFormat)) {
        if (dstTable >= 0) {
            // The reverse tables cover single UTF-16 units only, so characters beyond U+FFFF have
            // no equivalent in a code page.
            if (code > 0xFFFF) return 0;
            EnsureTables(dstTable);
            return s_reverse[dstTable][code];
        }
        if (IsUnicodeCharCodeFormat(dstFormat)) return code;
        if (dstFormat == CHAR_CODE_FORMAT_ASCII) return code < 256 ? code : 0;
        return 0;
    }
    if (srcFormat == CHAR_CODE_FORMAT_ASCII) return code;
    return 0;
}

// ---- Strings -------------------------------------------------------------------------------------

namespace {

// Copies whole units and returns the bytes used with the terminator. With a destination, the
// caller must have checked that at least one unit fits, because the terminator is written without
// a further test.
size_t CopySameFormat(const uint8_t *src, ptrdiff_t srcLength, int unit, uint8_t *dst, size_t dstBytes) {
    const size_t u = static_cast<size_t>(unit);
    size_t limit = srcLength < 0 ? SIZE_MAX : static_cast<size_t>(srcLength);
    size_t copied = 0;  // units
    for (; copied < limit; ++copied) {
        const uint8_t *s = src + copied * u;
        bool zero = true;
        for (size_t i = 0; i < u; ++i) zero = zero && s[i] == 0;
        if (zero) break;
        if (dst) {
            // With 2-byte units and 6 bytes of room, units 0 and 1 pass (4 and 6 bytes), and unit
            // 2 would need 8, so two units and the terminator are stored.
            if ((copied + 2) * u > dstBytes) break;  // this unit and the terminator
            std::memcpy(dst + copied * u, s, u);
        }
    }
    if (dst) std::memset(dst + copied * u, 0, u);
    return (copied + 1) * u;
}

// Takes each character through ReadAny, ConvertCharCode and WriteCharCode, so it handles pairs
// without a direct converter. Unlike ConvertDirect it stops at the first character that does not
// fit, and nothing after it is written.
size_t ConvertGeneric(const uint8_t *src, ptrdiff_t srcLength, int srcFormat, uint8_t *dst, size_t dstBytes,
                      int dstFormat) {
    // A count without a destination is unbounded, as on the other paths: callers size their buffer
    // by it, and a size of 0 would otherwise count nothing.
    if (!dst) dstBytes = SIZE_MAX;
    // Writing code 0 does two things: it yields the terminator's size and leaves the destination
    // as an empty string. A result of 0 means the format is unlisted or not even the terminator
    // fits.
    const size_t t = static_cast<size_t>(WriteCharCode(0, dstFormat, dst, dstBytes));
    if (t == 0) return 0;
    // An unlisted source format gets a unit of 1 only to keep the arithmetic defined; ReadAny then
    // returns no character and the result is empty.
    const size_t srcUnit = static_cast<size_t>(GetCodeUnitBytes(srcFormat) > 0 ? GetCodeUnitBytes(srcFormat) : 1);
    const size_t avail = srcLength < 0 ? SIZE_MAX : static_cast<size_t>(srcLength) * srcUnit;
    size_t consumed = 0;  // bytes
    size_t written = 0;
    for (;;) {
        if (srcLength >= 0 && consumed >= avail) break;
        int bytes = 0;
        uint32_t code = ReadAny(src + consumed, avail - consumed, srcFormat, bytes);
        if (bytes == 0) break;
        consumed += static_cast<size_t>(bytes);
        uint32_t converted = ConvertCharCode(code, srcFormat, dstFormat);
        if (converted == 0) continue;
        const size_t room = dstBytes - written;
        const size_t n = static_cast<size_t>(WriteCharCode(converted, dstFormat, dst ? dst + written : nullptr, room));
        if (n == 0) break;
        // The character is already in the buffer at this point, but without room for the
        // terminator behind it. Since `written` is not advanced, the terminator below overwrites
        // its start.
        if (dst && room < n + t) break;
        written += n;
        // No character can follow once only the terminator's room is left, so the rest of the
        // source need not be read.
        if (dst && dstBytes - written <= t) break;
    }
    if (dst) WriteCharCode(0, dstFormat, dst + written, dstBytes - written);
    return written + t;
}

}  // namespace

int ConvertStringCharCode(const void *src, ptrdiff_t srcLength, int srcFormat, void *dst, size_t dstBytes,
                          int dstFormat) {
    // Four zero bytes make a terminator for the widest unit, so the empty text works for each
    // source format.
    static const uint8_t kEmpty[4] = {0, 0, 0, 0};
    const uint8_t *s = src ? static_cast<const uint8_t *>(src) : kEmpty;  // a null source is empty
    uint8_t *d = static_cast<uint8_t *>(dst);
    // Must come before the conversion, since the direct converters read the Shift-JIS tables
    // without building them.
    CharCodeTablesEnsure(srcFormat);
    CharCodeTablesEnsure(dstFormat);
    if (srcFormat == dstFormat) {
        int unit = GetCodeUnitBytes(srcFormat);
        if (unit < 0) return -1;
        // CopySameFormat writes its terminator unconditionally, so a destination too small for one
        // unit is turned away here.
        if (d && dstBytes < static_cast<size_t>(unit)) return 0;
        return SaturateToInt(CopySameFormat(s, srcLength, unit, d, dstBytes));
    }
    if (DirectConverter direct = PickDirect(srcFormat, dstFormat))
        return SaturateToInt(direct(s, srcLength, d, dstBytes));
    return SaturateToInt(ConvertGeneric(s, srcLength, srcFormat, d, dstBytes, dstFormat));
}

// Skips the direct converters and the same-format copy, so every pair runs through ConvertGeneric.
// A null source gives 0 here, where ConvertStringCharCode treats it as an empty text.
int ConvertStringCharCodeGeneric(const void *src, ptrdiff_t srcLength, int srcFormat, void *dst, size_t dstBytes,
                                 int dstFormat) {
    CharCodeTablesEnsure(srcFormat);
    CharCodeTablesEnsure(dstFormat);
    if (src == nullptr) return 0;
    return SaturateToInt(ConvertGeneric(static_cast<const uint8_t *>(src), srcLength, srcFormat,
                                        static_cast<uint8_t *>(dst), dstBytes, dstFormat));
}

int CountStringChars(const void *text, int format) {
    // The byte size includes the closing zero, hence the minus one: three characters give 16 / 4 -
    // 1 = 3. A surrogate pair counts as one character.
    return SaturateToInt(StringToCharCodeArray(text, format, nullptr) / sizeof(uint32_t) - 1);
}

const void *GetStringCharPointer(const void *text, int format, int index) {
    if (index < 0) return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(text);
    // Characters vary in length, so the text is walked from the start and the cost grows with the
    // index. An index equal to the number of characters returns the address of the terminator.
    for (int i = 0; i < index; ++i) {
        int bytes = 0;
        ReadAny(p, SIZE_MAX, format, bytes);
        if (bytes == 0) return nullptr;  // terminator or invalid character before the index
        p += bytes;
    }
    return p;
}

// Meant for two calls: a null `codes` only returns the size in bytes, then the same text is
// decoded into a buffer of that size. The codes stay in the text's own format, and decoding ends
// at the terminator or at the first invalid character.
size_t StringToCharCodeArray(const void *text, int format, uint32_t *codes) {
    const uint8_t *p = static_cast<const uint8_t *>(text);
    size_t count = 0;
    for (;;) {
        int bytes = 0;
        uint32_t code = ReadAny(p, SIZE_MAX, format, bytes);
        if (bytes == 0 || code == 0) break;
        if (codes) codes[count] = code;
        p += bytes;
        ++count;
    }
    if (codes) codes[count] = 0;
    return (count + 1) * sizeof(uint32_t);
}
