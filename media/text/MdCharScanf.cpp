// The scanning engine of the layer (ScanStringEnc) and its explicit-format form.
#include <cmath>
#include <cstring>
#include <utility>

#include "MdChar.h"
#include "MdCharInternal.h"

namespace {

// Scans text against a scanf-style format and stores the fields through the caller's pointers.
// Text and format are first decoded to zero-terminated arrays of 32-bit codes, so the parsing
// itself does not depend on their encoding. RunScan walks the format and asks one Scanner, which
// holds the text position, for each field; numbers are stored directly, while characters are
// converted to the destination's own format on the way out. The result is the number of fields
// stored, and a field that fails ends the scan with the count so far.
bool IsSpace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

enum ScanLength { kScanNone, kScanShort, kScanLong, kScan64 };

// Limits each digit run. In Float it also keeps the sums finite, since 255 decimal digits stay
// below the double limit of about 1.8e308. Digits past the limit stay in the text.
constexpr int kMaxDigits = 255;

// Returns -1 for a code that is no digit of the base, such as '8' in base 8 or the terminating 0,
// so digit loops stop at the end of the text by themselves.
int DigitValue(uint32_t c, int base) {
    int v;
    if (c >= '0' && c <= '9') {
        v = static_cast<int>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        v = static_cast<int>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = static_cast<int>(c - 'A') + 10;
    } else {
        return -1;
    }
    return v < base ? v : -1;
}

class Scanner {
public:
    // Keeps the pointer without copying, so the code array must outlive the scanner and end with
    // 0.
    Scanner(const uint32_t *text, int textFormat) : t_(text), textFormat_(textFormat) {}

    bool AtEnd() const { return t_[i_] == 0; }
    void SkipSpace() {
        while (IsSpace(t_[i_])) ++i_;
    }
    // Compares one format code with the text, consuming the text code even when it differs.
    bool Match(uint32_t code) {
        // The position must not move past the terminator, because the other methods read t_[i_]
        // unchecked.
        if (t_[i_] == 0) return false;
        return t_[i_++] == code;
    }

    // An integer field: an optional '-', then digits of the base (0: decimal, "0x" hexadecimal,
    // "0" octal). The width limits the codes read. False when no digit was read.
    bool Integer(int base, size_t width, uint64_t *value) {
        size_t limit = i_ + width;
        bool negative = false;
        if (i_ < limit && t_[i_] == '-') {
            negative = true;
            ++i_;
        }
        int digits = 0;
        if (base == 0) {
            base = 10;
            if (i_ < limit && t_[i_] == '0') {
                ++i_;
                // The leading '0' counts as a digit, so a plain "0" succeeds. For base 0, "0x1F"
                // gives 1 * 16 + 15 = 31 and "017" gives 8 + 7 = 15.
                ++digits;
                base = 8;
                if (i_ < limit && (t_[i_] == 'x' || t_[i_] == 'X')) {
                    ++i_;
                    base = 16;
                }
            }
        }
        // Unsigned arithmetic wraps modulo 2^64, so long input is well defined. "-5" becomes 2^64
        // - 5, which StoreInteger narrows to -5.
        uint64_t v = 0;
        for (int d; i_ < limit && digits < kMaxDigits && (d = DigitValue(t_[i_], base)) >= 0; ++i_, ++digits)
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (digits == 0) return false;
        *value = negative ? 0 - v : v;
        return true;
    }

    // A floating-point field: '-', integer digits, '.', fraction digits, 'e' or 'E' with an
    // optional sign and exponent digits. False when no digit was read.
    bool Float(size_t width, double *value) {
        size_t limit = i_ + width;
        bool negative = false;
        if (i_ < limit && t_[i_] == '-') {
            negative = true;
            ++i_;
        }
        double integer = 0, fraction = 0, scale = 1;
        int digits = 0, count = 0;
        for (int d; i_ < limit && count < kMaxDigits && (d = DigitValue(t_[i_], 10)) >= 0; ++i_, ++count)
            integer = integer * 10 + d;
        digits += count;
        if (i_ < limit && t_[i_] == '.') {
            ++i_;
            count = 0;
            for (int d; i_ < limit && count < kMaxDigits && (d = DigitValue(t_[i_], 10)) >= 0; ++i_, ++count) {
                // For ".25" the scale goes 0.1, then 0.01, and the fraction grows 0.2, then 0.25.
                scale /= 10;
                fraction += d * scale;
            }
            digits += count;
        }
        // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "-"
        // fail.
        if (digits == 0) return false;
        long exponent = 0;
        if (i_ < limit && (t_[i_] == 'e' || t_[i_] == 'E')) {
            // Remembers the 'e' so that a sign after it can be given back too: "12e+" yields 12
            // and leaves the text at 'e'.
            size_t mark = i_++;
            bool negativeExponent = false;
            if (i_ < limit && (t_[i_] == '+' || t_[i_] == '-')) negativeExponent = t_[i_++] == '-';
            count = 0;
            for (int d; i_ < limit && count < kMaxDigits && (d = DigitValue(t_[i_], 10)) >= 0; ++i_, ++count)
                if (exponent < 100000) exponent = exponent * 10 + d;
            if (count == 0) {
                i_ = mark;  // an 'e' without digits is not part of the number
            } else if (negativeExponent) {
                exponent = -exponent;
            }
        }
        double v = (integer + fraction) * std::pow(10.0, static_cast<double>(exponent));
        *value = negative ? -v : v;
        return true;
    }

    uint32_t Peek() const { return t_[i_]; }
    // Has no end check, so callers test AtEnd first.
    void Advance() { ++i_; }
    size_t Position() const { return i_; }
    int TextFormat() const { return textFormat_; }

private:
    const uint32_t *t_;
    size_t i_ = 0;
    int textFormat_;
};

// Writes one text code into a destination string of dstFormat; advances dst. Dropped codes
// (no mapping) write nothing.
void StoreCode(uint32_t code, int textFormat, int dstFormat, uint8_t *&dst) {
    uint32_t c = ConvertCharCode(code, textFormat, dstFormat);
    // A null dst marks a suppressed field: its codes are consumed by the caller but written
    // nowhere.
    if (c != 0 && dst) dst += WriteCharCodeUnbounded(c, dstFormat, dst);
}

// Membership of a code in the scan set between set and its ']' ('^' already taken off).
bool InSet(const uint32_t *set, size_t length, uint32_t code) {
    for (size_t k = 0; k < length; ++k) {
        // A '-' forms a range only with a code on both sides. In "a-f-" the first three codes are
        // the range a to f and the last '-' stands for itself. Reversed bounds such as "z-a" are
        // swapped.
        if (k + 2 < length && set[k + 1] == '-') {
            uint32_t a = set[k], b = set[k + 2];
            if (a > b) std::swap(a, b);
            if (code >= a && code <= b) return true;
            k += 2;
            continue;
        }
        if (set[k] == code) return true;
    }
    return false;
}

void StoreInteger(void *target, ScanLength length, uint64_t v) {
    switch (length) {
    case kScanShort: *static_cast<short *>(target) = static_cast<short>(v); break;
    case kScanLong: *static_cast<long *>(target) = static_cast<long>(v); break;
    case kScan64: *static_cast<int64_t *>(target) = static_cast<int64_t>(v); break;
    default: *static_cast<int *>(target) = static_cast<int>(v); break;
    }
}

// Takes args by reference and fetches a pointer only for fields that are not suppressed, so the
// pointers must follow the order of those fields.
int RunScan(const uint32_t *f, Scanner &in, int charFormat, int wideFormat, bool wide, va_list &args) {
    int stored = 0;
    size_t fi = 0;
    while (f[fi] != 0) {
        // Space in the format matches any amount of space in the text, including none.
        if (IsSpace(f[fi])) {
            while (IsSpace(f[fi])) ++fi;
            in.SkipSpace();
            continue;
        }
        if (f[fi] != '%' || f[fi + 1] == '%') {
            // A run of ordinary codes ("%%" stands for one '%'), compared with the text up to and
            // including the first mismatch.
            bool matching = true;
            while (f[fi] != 0 && !IsSpace(f[fi]) && (f[fi] != '%' || f[fi + 1] == '%')) {
                uint32_t code = f[fi];
                fi += f[fi] == '%' ? 2 : 1;
                // After a mismatch the rest of the run is skipped in the format only, and the scan
                // goes on. With "abc%d" and "ax5", 'x' is consumed, 'c' is passed over and %d
                // reads 5.
                if (matching) matching = in.Match(code);
            }
            continue;
        }
        ++fi;
        const bool suppress = f[fi] == '*';
        if (suppress) ++fi;
        bool hasWidth = false;
        size_t width = 0;
        while (f[fi] >= '0' && f[fi] <= '9') {
            hasWidth = true;
            // Stops growing at 0x10000000, so the product cannot overflow even a 32-bit size_t.
            if (width < 0x10000000) width = width * 10 + (f[fi] - '0');
            ++fi;
        }
        if (hasWidth && width == 0) break;
        // Half of SIZE_MAX leaves room for Scanner to add its position to the width without
        // wrapping.
        const size_t limit = hasWidth ? width : SIZE_MAX / 2;
        ScanLength length = kScanNone;
        if (f[fi] == 'h' || f[fi] == 'H') {
            length = kScanShort;
            ++fi;
        } else if (f[fi] == 'l' || f[fi] == 'L') {
            length = kScanLong;
            ++fi;
        } else if (f[fi] == 'I' && f[fi + 1] == '6' && f[fi + 2] == '4') {
            length = kScan64;
            fi += 3;
        }
        const uint32_t conv = f[fi];
        if (conv == 0) break;
        ++fi;
        switch (conv) {
        case 'd': case 'D': case 'u': case 'U': case 'i': case 'I': case 'o': case 'O': case 'x': case 'X': {
            const int base = (conv == 'i' || conv == 'I') ? 0 : (conv == 'o' || conv == 'O') ? 8
                             : (conv == 'x' || conv == 'X') ? 16 : 10;
            in.SkipSpace();
            uint64_t v;
            // The argument is fetched only after success, so a failed number leaves its target
            // untouched.
            if (in.AtEnd() || !in.Integer(base, limit, &v)) return stored;
            if (!suppress) {
                StoreInteger(va_arg(args, void *), length, v);
                ++stored;
            }
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': {
            in.SkipSpace();
            double v;
            if (in.AtEnd() || !in.Float(limit, &v)) return stored;
            if (!suppress) {
                void *target = va_arg(args, void *);
                // The target type depends on the modifier: "%lf" needs a double, "%f" a float.
                if (length == kScanLong) {
                    *static_cast<double *>(target) = v;
                } else {
                    *static_cast<float *>(target) = static_cast<float>(v);
                }
                ++stored;
            }
            break;
        }
        case 's': case 'S': {
            in.SkipSpace();
            if (in.AtEnd()) return stored;
            // The capital letter flips the width of the scan: in a wide scan 's' stores wideFormat
            // and 'S' charFormat, in a narrow one the reverse.
            const int dstFormat = (wide != (conv == 'S')) ? wideFormat : charFormat;
            uint8_t *dst = suppress ? nullptr : static_cast<uint8_t *>(va_arg(args, void *));
            // The width counts text codes, not units written, so the output is longer than the
            // width when a code needs several units in dstFormat.
            for (size_t n = 0; n < limit && !in.AtEnd() && !IsSpace(in.Peek()); ++n, in.Advance())
                StoreCode(in.Peek(), in.TextFormat(), dstFormat, dst);
            if (dst) {
                WriteCharCodeUnbounded(0, dstFormat, dst);
                ++stored;
            }
            break;
        }
        // Unlike 's', this neither skips leading space nor writes a terminator.
        case 'c': case 'C': {
            if (in.AtEnd()) return stored;
            const int dstFormat = (wide != (conv == 'C')) ? wideFormat : charFormat;
            const size_t unit = static_cast<size_t>(GetCodeUnitBytes(dstFormat));
            const size_t units = hasWidth ? width : 1;
            uint8_t *dst = suppress ? nullptr : static_cast<uint8_t *>(va_arg(args, void *));
            size_t written = 0;
            while (written < units && !in.AtEnd()) {
                uint32_t c = ConvertCharCode(in.Peek(), in.TextFormat(), dstFormat);
                // The call with a null destination only measures the character. A code without a
                // mapping has size 0 and is consumed without output.
                size_t n = c ? static_cast<size_t>(WriteCharCode(c, dstFormat, nullptr, 8)) / unit : 0;
                // Here the width counts destination units. With width 3 and two-unit characters,
                // the first gives written = 2; the second would make 4, so it stays in the text.
                if (written + n > units) break;  // the character does not fit into the width
                if (n && dst) WriteCharCodeUnbounded(c, dstFormat, dst + written * unit);
                written += n;
                in.Advance();
            }
            if (dst) ++stored;
            break;
        }
        case '[': {
            if (length != kScanNone) return stored;
            const bool negate = f[fi] == '^';
            if (negate) ++fi;
            const size_t setStart = fi;
            while (f[fi] != 0 && f[fi] != ']') ++fi;
            if (f[fi] == 0) return stored;  // no end of the set
            const size_t setLength = fi - setStart;
            ++fi;
            in.SkipSpace();
            if (in.AtEnd()) return stored;
            const int dstFormat = wide ? wideFormat : charFormat;
            uint8_t *dst = suppress ? nullptr : static_cast<uint8_t *>(va_arg(args, void *));
            size_t n = 0;
            // Comparing with negate serves both forms: a plain set continues on members, a '^' set
            // on non-members.
            for (; n < limit && !in.AtEnd() && InSet(f + setStart, setLength, in.Peek()) != negate; ++n, in.Advance())
                StoreCode(in.Peek(), in.TextFormat(), dstFormat, dst);
            // An empty match ends the scan before the terminator is written, so the target stays
            // unchanged.
            if (n == 0) return stored;
            if (dst) {
                WriteCharCodeUnbounded(0, dstFormat, dst);
                ++stored;
            }
            break;
        }
        default: return stored;
        }
    }
    return stored;
}

}  // namespace

int ScanStringEnc(int textFormat, int wide, int charFormat, int wideFormat, const void *text, const void *format,
                  va_list args) {
    if (GetCodeUnitBytes(textFormat) < 0 || text == nullptr || format == nullptr) return 0;
    // Both arrays must live until RunScan returns, since it and the Scanner work on their raw
    // pointers.
    CharCodeArray textCodes, formatCodes;
    if (!textCodes.Decode(text, textFormat) || !formatCodes.Decode(format, textFormat)) return 0;
    Scanner in(textCodes.Data(), textFormat);
    va_list copy;
    // Where va_list is an array type, the parameter is really a pointer and could not bind to
    // RunScan's va_list reference; a local copy can.
    va_copy(copy, args);
    int r = RunScan(formatCodes.Data(), in, charFormat, wideFormat, wide != 0, copy);
    va_end(copy);
    return r;
}

int EncSscanf(int format, const void *text, const void *formatText, ...) {
    va_list args;
    va_start(args, formatText);
    // The scan counts as wide exactly when the format has two-byte units. Text and format string
    // share that format, while stored strings use the current char and wide formats.
    int r = ScanStringEnc(format, GetCodeUnitBytes(format) == 2, GetCurrentCharCodeFormat(),
                          GetCurrentWideCharCodeFormat(), text, formatText, args);
    va_end(args);
    return r;
}
