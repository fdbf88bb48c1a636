// The code-page aware string functions and number conversions.
#include <climits>
#include <cstring>

#include "MdChar.h"
#include "MdCharInternal.h"

namespace {

// A unit of the format as an unsigned number.
inline uint32_t UnitAt(const uint8_t *p, size_t i, int unit, int format) {
    // The unit is put together from single bytes, so neither the host's byte order nor the
    // pointer's alignment matters. A wide format other than the big-endian ones is read low byte
    // first: the bytes 0x42, 0x30 give 0x3042.
    switch (unit) {
    case 1: return p[i];
    case 2: {
        const uint8_t *q = p + 2 * i;
        return format == CHAR_CODE_FORMAT_UTF16BE ? (uint32_t(q[0]) << 8 | q[1]) : (uint32_t(q[1]) << 8 | q[0]);
    }
    default: {
        const uint8_t *q = p + 4 * i;
        return format == CHAR_CODE_FORMAT_UTF32BE
                   ? (uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3])
                   : (uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
    }
    }
}

inline bool ZeroUnit(const uint8_t *p, size_t i, int unit) {
    for (int k = 0; k < unit; ++k)
        if (p[i * static_cast<size_t>(unit) + static_cast<size_t>(k)] != 0) return false;
    return true;
}

// Units before the terminator, looking at no more than `limit` units.
size_t BoundedLength(const uint8_t *p, int unit, size_t limit) {
    // The limit is tested before the unit is read, so nothing at or past it is touched. A result
    // equal to the limit means no terminator was found before it.
    size_t n = 0;
    while (n < limit && !ZeroUnit(p, n, unit)) ++n;
    return n;
}

int Sign(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

const uint8_t *Bytes(const void *p) { return static_cast<const uint8_t *>(p); }
uint8_t *Bytes(void *p) { return static_cast<uint8_t *>(p); }

}  // namespace

// Counts code units, not characters: a surrogate pair in UTF-16 adds two. A format with a negative
// unit size gives 0, as a null string does.
size_t EncStrLen(int format, const void *s) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0 || s == nullptr) return 0;
    return CharCodeUnitLength(s, unit);
}

void EncStrCpy(int format, void *dst, const void *src) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return;
    std::memmove(dst, src, (CharCodeUnitLength(src, unit) + 1) * static_cast<size_t>(unit));
}

void EncStrCpyS(int format, void *dst, size_t size, const void *src) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0 || size < static_cast<size_t>(unit)) return;
    const size_t u = static_cast<size_t>(unit);
    // One unit is held back for the terminator. With 7 bytes and 2-byte units, 7 / 2 - 1 = 2 units
    // are copied at most; the terminator then fills bytes 4 and 5, and byte 6 stays as it was.
    size_t n = BoundedLength(Bytes(src), unit, size / u - 1);
    std::memmove(dst, src, n * u);
    std::memset(Bytes(dst) + n * u, 0, u);
}

void EncStrNCpy(int format, void *dst, const void *src, size_t n) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return;
    const size_t u = static_cast<size_t>(unit);
    size_t len = BoundedLength(Bytes(src), unit, n);
    std::memmove(dst, src, len * u);
    // As with strncpy, the rest of the n units is zeroed, and a source of n or more units leaves
    // dst without a terminator.
    if (len < n) std::memset(Bytes(dst) + len * u, 0, (n - len) * u);
}

void EncStrNCpyS(int format, void *dst, size_t size, const void *src, size_t n) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return;
    size_t fit = size / static_cast<size_t>(unit);
    EncStrNCpy(format, dst, src, n < fit ? n : fit);
}

void EncStrCat(int format, void *dst, const void *src) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return;
    EncStrCpy(format, Bytes(dst) + CharCodeUnitLength(dst, unit) * static_cast<size_t>(unit), src);
}

void EncStrCatS(int format, void *dst, size_t size, const void *src) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return;
    const size_t u = static_cast<size_t>(unit);
    // The end of dst, looking no further than the buffer.
    size_t len = BoundedLength(Bytes(dst), unit, size / u);
    // There has to be room for one more unit and the terminator, else dst stays unchanged; this
    // also covers a dst with no terminator inside the buffer. In 8 bytes of UTF-16, three units
    // already there give 6 + 2 >= 8, so nothing is added.
    if (len * u + u >= size) return;
    EncStrCpyS(format, Bytes(dst) + len * u, size - len * u, src);
}

int EncStrCmp(int format, const void *a, const void *b) { return EncStrNCmp(format, a, b, SIZE_MAX); }

int EncStrNCmp(int format, const void *a, const void *b, size_t n) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return 0;
    for (size_t i = 0; i < n; ++i) {
        // Units are compared, not characters, so in UTF-16 U+10000 (first unit 0xD800) sorts
        // before U+FF01.
        uint32_t x = UnitAt(Bytes(a), i, unit, format), y = UnitAt(Bytes(b), i, unit, format);
        if (x != y) return Sign(x, y);
        if (x == 0) return 0;
    }
    return 0;
}

int EncStrCmpAscii(int format, const void *a, const char *b) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return 0;
    for (size_t i = 0;; ++i) {
        uint32_t x = UnitAt(Bytes(a), i, unit, format), y = static_cast<unsigned char>(b[i]);
        if (x != y) return Sign(x, y);
        if (x == 0) return 0;
    }
}

int EncStrICmp(int format, const void *a, const void *b) {
    if (GetCodeUnitBytes(format) < 0) return 0;
    const uint8_t *p = Bytes(a), *q = Bytes(b);
    for (;;) {
        int na = 0, nb = 0;
        uint32_t x = ReadCharCode(p, format, &na), y = ReadCharCode(q, format, &nb);
        // Only ASCII letters are folded, and upward: 'a' (97) becomes 65 and so sorts before '_'
        // (95).
        if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
        // A difference in encoded length decides before the codes do, so past this line both
        // cursors advance by the same amount.
        if (na != nb) return na < nb ? -1 : 1;
        if (x != y) return Sign(x, y);
        if (x == 0 || na == 0) return 0;  // both ended (or both stopped at an unreadable character)
        p += na;
        q += nb;
    }
}

// Steps by whole characters, so that a trailing byte of a multi-byte character is not taken for
// the code sought. Unlike strchr, a search for 0 finds nothing rather than the terminator.
const void *EncStrChr(int format, const void *s, uint32_t code) {
    if (GetCodeUnitBytes(format) < 0 || code == 0) return nullptr;
    const uint8_t *p = Bytes(s);
    for (;;) {
        int n = 0;
        uint32_t c = ReadCharCode(p, format, &n);
        if (c == 0) return nullptr;
        if (c == code) return p;
        p += n;
    }
}

const void *EncStrStr(int format, const void *s, const void *sub) {
    int unit = GetCodeUnitBytes(format);
    if (unit < 0) return nullptr;
    const size_t u = static_cast<size_t>(unit);
    const size_t m = CharCodeUnitLength(sub, unit);
    if (m == 0) return s;
    const uint8_t *p = Bytes(s);
    for (size_t i = 0; !ZeroUnit(p, i, unit); ++i) {
        if (std::memcmp(p + i * u, sub, u) != 0) continue;
        size_t k = 1;
        while (k < m && !ZeroUnit(p, i + k, unit) && std::memcmp(p + (i + k) * u, Bytes(sub) + k * u, u) == 0) ++k;
        if (k == m) return p + i * u;
    }
    return nullptr;
}

namespace {

void *ChangeCase(int format, void *s, uint32_t first, uint32_t last, int delta) {
    if (GetCodeUnitBytes(format) < 0) return nullptr;
    uint8_t *p = Bytes(s);
    for (;;) {
        int n = 0;
        uint32_t c = ReadCharCode(p, format, &n);
        if (c == 0) break;
        // The sum is taken signed because delta is -32 for upper case. The cursor then moves by
        // the length of the character read, so the replacement has to take as many bytes, as ASCII
        // letters of either case do.
        if (c >= first && c <= last) WriteCharCode(static_cast<uint32_t>(static_cast<int>(c) + delta), format, p, n);
        p += n;
    }
    return s;
}

}  // namespace

void *EncStrUpr(int format, void *s) { return ChangeCase(format, s, 'a', 'z', 'A' - 'a'); }
void *EncStrLwr(int format, void *s) { return ChangeCase(format, s, 'A', 'Z', 'a' - 'A'); }

namespace {

// The characters of a number: white space skipped, the sign read; digits follow at the cursor.
struct NumberScan {
    const uint8_t *p;
    int format;
    uint32_t Peek(int *n) const { return ReadCharCode(p, format, n); }
    bool Start() {
        int n;
        uint32_t c;
        while ((c = Peek(&n)) == 32 || (c >= 9 && c <= 13)) p += n;
        bool negative = false;
        // At most one sign is taken: in "+-5" the minus stays at the cursor, Digit returns -1 and
        // the number is 0.
        if (c == '+' || c == '-') {
            negative = c == '-';
            p += n;
        }
        return negative;
    }
    // The next decimal digit, or -1.
    int Digit() {
        int n;
        uint32_t c = Peek(&n);
        if (c < '0' || c > '9') return -1;
        p += n;
        return static_cast<int>(c - '0');
    }
};

}  // namespace

int EncAtoi(int format, const void *s) {
    if (s == nullptr || GetCodeUnitBytes(format) < 0) return 0;
    NumberScan scan{Bytes(s), format};
    bool negative = scan.Start();
    long long v = 0;
    for (int d; (d = scan.Digit()) >= 0;) {
        v = v * 10 + d;
        if (v > 2147483648LL) v = 2147483648LL;  // saturated; more digits change nothing
    }
    // The cap is one above INT_MAX so that -2147483648 comes out exact; a positive value at the
    // cap is lowered to INT_MAX.
    if (negative) return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int64_t EncAtoi64(int format, const void *s) {
    if (s == nullptr || GetCodeUnitBytes(format) < 0) return 0;
    NumberScan scan{Bytes(s), format};
    bool negative = scan.Start();
    uint64_t v = 0;
    int digits = 0;
    for (int d; (d = scan.Digit()) >= 0;) {
        // Up to 255 digits the value wraps modulo 2^64 instead of saturating as in EncAtoi; the
        // 256th digit, leading zeros counted, gives -1.
        if (++digits >= 256) return -1;
        v = v * 10 + static_cast<uint64_t>(d);
    }
    if (negative) v = 0 - v;
    return static_cast<int64_t>(v);
}

void *EncItoa(int format, int value, void *buffer, int radix) {
    if (GetCodeUnitBytes(format) < 0) return nullptr;
    uint8_t *p = Bytes(buffer);
    if (radix < 2 || radix > 36) {
        WriteCharCodeUnbounded(0, format, p);
        return buffer;
    }
    char digits[40];
    size_t n = 0;
    // Negating in unsigned arithmetic keeps INT_MIN defined: its magnitude is 2147483648. The
    // longest result, in radix 2, has 32 digits and fits the 40 held.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first and are written in reverse: -26 in radix 16 collects 'a', '1'
    // and becomes "-1a". Testing at the end gives 0 its one digit.
    do {
        digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    if (value < 0) p += WriteCharCodeUnbounded('-', format, p);
    while (n > 0) p += WriteCharCodeUnbounded(static_cast<unsigned char>(digits[--n]), format, p);
    WriteCharCodeUnbounded(0, format, p);
    return buffer;
}
