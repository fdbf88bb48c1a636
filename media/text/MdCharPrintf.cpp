// The formatting engine of the layer (FormatStringEnc) and its explicit-format forms.
#include <climits>
#include <cmath>
#include <cstring>

#include "MdChar.h"
#include "MdCharInternal.h"

namespace {

// ---- Output ------------------------------------------------------------------------------------

// The output buffer: bytes used so far, always leaving room for the terminator.
class Output {
public:
    Output(int format, uint8_t *buffer, size_t bytes, size_t terminator)
        : format_(format), unit_(static_cast<size_t>(GetCodeUnitBytes(format))), buffer_(buffer), bytes_(bytes),
          t_(terminator) {}

    bool Full() const { return full_; }
    // One character (a code of the output format). False, and the output is full, when it does
    // not fit together with the terminator.
    bool Put(uint32_t code) {
        if (full_) return false;
        if (code < 0x80 && unit_ == 1) {
            // ASCII is one byte in every format with one-byte units.
            if (bytes_ - used_ <= t_) {
                full_ = true;
                return false;
            }
            buffer_[used_++] = static_cast<uint8_t>(code);
            return true;
        }
        int n = WriteCharCode(code, format_, buffer_ + used_, bytes_ - used_ - t_);
        if (n == 0) {
            full_ = true;
            return false;
        }
        used_ += static_cast<size_t>(n);
        return true;
    }
    // count copies of an ASCII character; stops as soon as the buffer is full.
    void Repeat(uint32_t code, size_t count) {
        for (size_t i = 0; i < count && Put(code); ++i) {
        }
    }
    void PutAscii(const char *s, size_t n) {
        for (size_t i = 0; i < n && Put(static_cast<unsigned char>(s[i])); ++i) {
        }
    }
    // Raw code units of the output format.
    void PutUnits(const uint8_t *units, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (bytes_ - used_ - t_ < unit_) {
                full_ = true;
                return;
            }
            std::memcpy(buffer_ + used_, units + i * unit_, unit_);
            used_ += unit_;
        }
    }
    // After each piece: formatting ends when the room left is the terminator or less.
    void EndPiece() {
        if (bytes_ - used_ <= t_) full_ = true;
    }
    int Finish() {
        WriteCharCode(0, format_, buffer_ + used_, bytes_ - used_);
        size_t units = used_ / unit_;
        return units > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(units);
    }

private:
    int format_;
    size_t unit_;
    uint8_t *buffer_;
    size_t bytes_;
    size_t t_;
    size_t used_ = 0;
    bool full_ = false;
};

// ---- Directive -------------------------------------------------------------------------------

enum Length { kLenNone, kLenShort, kLenLong, kLenLongLong, kLenWide, kLenSize, kLen32, kLen64 };

struct Spec {
    bool space = false, alternate = false, plus = false, left = false, zero = false;
    bool hasWidth = false;
    size_t width = 0;
    bool hasPrecision = false;
    int precision = 0;  // >= 0 when hasPrecision
    Length length = kLenNone;
};

// Writes fill, sign and prefix around a body according to the flags. The body is written by the
// caller-supplied function with the count of its code units known in advance.
template <class Body>
void Justify(Output &out, const Spec &spec, bool zeroFill, const char *sign, const char *prefix, size_t bodyUnits,
             Body body) {
    size_t signLen = std::strlen(sign), prefixLen = std::strlen(prefix);
    size_t len = signLen + prefixLen + bodyUnits;
    size_t fill = spec.width > len ? spec.width - len : 0;
    if (spec.left) {
        out.PutAscii(sign, signLen);
        out.PutAscii(prefix, prefixLen);
        body();
        out.Repeat(' ', fill);
    } else if (zeroFill) {
        out.PutAscii(sign, signLen);
        out.PutAscii(prefix, prefixLen);
        out.Repeat('0', fill);
        body();
    } else {
        out.Repeat(' ', fill);
        out.PutAscii(sign, signLen);
        out.PutAscii(prefix, prefixLen);
        body();
    }
}

// ---- Integers ----------------------------------------------------------------------------------

void FormatInteger(Output &out, const Spec &spec, uint32_t conv, uint64_t magnitude, bool negative) {
    const bool upper = conv == 'X' || conv == 'p';
    const char *digitsTable = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned radix = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    char digits[32];
    size_t n = 0;
    // Constant divisors let the compiler avoid a division per digit.
    if (radix == 10) {
        do {
            digits[n++] = digitsTable[magnitude % 10];
            magnitude /= 10;
        } while (magnitude != 0);
    } else {
        const unsigned shift = radix == 16 ? 4 : 3;
        do {
            digits[n++] = digitsTable[magnitude & (radix - 1)];
            magnitude >>= shift;
        } while (magnitude != 0);
    }
    // Minimum digit count; a zero value still prints one digit, even with precision 0.
    size_t precision = 1;
    if (conv == 'p') {
        precision = 8;
    } else if (spec.hasPrecision) {
        precision = static_cast<size_t>(spec.precision);
    }
    size_t zeros = precision > n ? precision - n : 0;
    const char *sign = "";
    if (conv == 'd' || conv == 'i') sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    const char *prefix = "";
    if (spec.alternate && conv == 'o') prefix = "0";
    if (spec.alternate && conv == 'x') prefix = "0x";
    if (spec.alternate && conv == 'X') prefix = "0X";
    const bool zeroFill = spec.zero && !spec.left && !spec.hasPrecision;
    Justify(out, spec, zeroFill, sign, prefix, zeros + n, [&] {
        out.Repeat('0', zeros);
        while (n > 0 && out.Put(static_cast<unsigned char>(digits[n - 1]))) --n;
    });
}

// ---- Floating point ----------------------------------------------------------------------------

// Digits as generated: stored ones, then `zeros` more zeros that are only counted, so any
// precision fits. A double's fraction runs out long before the store does (its binary fraction
// ends after at most 1,074 bits, and each decimal digit consumes at least one).
struct DigitRun {
    static constexpr size_t kCapacity = 1500;
    char d[kCapacity];
    size_t n = 0;
    size_t zeros = 0;
    void Clear() { n = zeros = 0; }
    void Add(char c) {
        if (n < kCapacity) d[n++] = c;
    }
};

// The text of a number without its sign: head, then `zeros` zeros, then tail.
struct FloatText {
    char head[DigitRun::kCapacity + 8];
    size_t headLen = 0;
    size_t zeros = 0;
    char tail[16];
    size_t tailLen = 0;

    void Add(char c) {
        if (headLen < sizeof head) head[headLen++] = c;
    }
    void Add(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i) Add(s[i]);
    }
    void AddTail(const char *s) {
        while (*s && tailLen < sizeof tail) tail[tailLen++] = *s++;
    }
    size_t Length() const { return headLen + zeros + tailLen; }
};

// Appends P fraction digits of frac (0 <= frac < 1) in base 10 or 16: each step multiplies the
// rest by the base and takes its integer part. Digits after the rest has run out are zeros and
// only counted. Returns true when the digit after the last asks to round up (greater than 5, in
// base 16 greater than 8); *unit is then the value of one unit of the last digit (relative to 1).
bool FractionDigits(DigitRun &run, double frac, size_t precision, double base, double *unit) {
    static const char kTable[] = "0123456789abcdef";
    double u = 1.0;
    size_t k = 0;
    // frac stays below 1, so frac × base stays below the base and fmod(frac × base, base) is
    // frac × base itself.
    for (; k < precision && frac != 0.0 && run.n < DigitRun::kCapacity; ++k) {
        u = u / base;
        frac = frac * base;
        double d = std::trunc(frac);
        frac = frac - d;
        run.Add(kTable[static_cast<int>(d)]);
    }
    run.zeros = precision - k;
    if (frac == 0.0 || k < precision) return false;  // no rest at the last digit
    *unit = u;
    return frac * base > (base == 16.0 ? 8.0 : 5.0);
}

// fmod(ip, 10) of an integer-valued double: ip = m × 2^k exactly, so the remainder is
// (m mod 10) × (2^k mod 10) mod 10, computed without rounding.
double IntegerMod10(double ip) {
    int e;
    double m = std::frexp(ip, &e);  // ip = m × 2^e, 0.5 <= m < 1
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
    int k = e - 53;
    if (k <= 0) return static_cast<double>((mantissa >> -k) % 10);
    static const unsigned kPow2Mod10[4] = {6, 2, 4, 8};  // 2^k mod 10 for k mod 4 (k >= 1)
    return static_cast<double>((mantissa % 10) * kPow2Mod10[k % 4] % 10);
}

// The integer digits of x >= 0, most significant first ("0" below 1); returns their count.
size_t IntegerDigits(DigitRun &run, double x) {
    if (x < 1.0) {
        run.Add('0');
        return 1;
    }
    char rev[330];
    size_t n = 0;
    double ip = x - std::fmod(x, 1.0);
    if (ip < 9007199254740992.0) {
        // Below 2^53 every step is exact, so integer arithmetic gives the same digits.
        uint64_t v = static_cast<uint64_t>(ip);
        do {
            rev[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (size_t i = n; i > 0; --i) run.Add(rev[i - 1]);
        return n;
    }
    do {
        double d = IntegerMod10(ip);
        ip = (ip - d) / 10.0;
        if (n < sizeof rev) rev[n++] = static_cast<char>('0' + static_cast<int>(d));
    } while (ip >= 1.0);
    for (size_t i = n; i > 0; --i) run.Add(rev[i - 1]);
    return n;
}

// f style digits of x >= 0: integer digits (their count to *intCount), then P fraction digits.
// A rest above one half at the last digit adds one unit and makes a second pass.
void FixedDigits(DigitRun &run, double x, size_t precision, size_t *intCount) {
    for (int pass = 0; pass < 2; ++pass) {
        run.Clear();
        *intCount = IntegerDigits(run, x);
        double unit = 0;
        bool roundUp = FractionDigits(run, std::fmod(x, 1.0), precision, 10.0, &unit);
        if (pass == 0 && roundUp) {
            x = x + unit;
            continue;
        }
        return;
    }
}

// Normalises x >= 0 to 1 <= x < base by repeated multiplication or division (0 stays 0),
// counting the exponent.
double Normalise(double x, double base, int *exponent) {
    int e = 0;
    if (x != 0.0) {
        while (x >= base) {
            x = x / base;
            ++e;
        }
        while (x < 1.0) {
            x = x * base;
            --e;
        }
    }
    *exponent = e;
    return x;
}

// 10^n by repeated multiplication or division; 0 far below the smallest double.
double PowerOf10(long long n) {
    if (n < -400) return 0.0;
    double u = 1.0;
    for (; n > 0; --n) u = u * 10.0;
    for (; n < 0; ++n) u = u / 10.0;
    return u;
}

// e style digits of x >= 0: the first digit and P fraction digits. A rest above one half adds
// 10^(exponent - P) to x and makes a second pass, which normalises again. The exponent goes to
// *exponent and the value after the rounding to *rounded.
void ExponentDigits(DigitRun &run, double x, size_t precision, int *exponent, double *rounded) {
    for (int pass = 0; pass < 2; ++pass) {
        run.Clear();
        int e;
        double n = Normalise(x, 10.0, &e);
        double first = std::trunc(n);
        run.Add(static_cast<char>('0' + static_cast<int>(first)));
        double unit = 0;
        bool roundUp = FractionDigits(run, n - first, precision, 10.0, &unit);
        *exponent = e;
        *rounded = x;
        if (pass == 0 && roundUp) {
            double sum = x + PowerOf10(static_cast<long long>(e) - static_cast<long long>(precision));
            if (!std::isinf(sum)) {
                x = sum;
                continue;
            }
            // At the top of the range the sum overflows: round the normalised digits instead.
            n = n + unit;
            if (n >= 10.0) {
                n = n / 10.0;
                ++*exponent;
            }
            run.Clear();
            first = std::trunc(n);
            run.Add(static_cast<char>('0' + static_cast<int>(first)));
            FractionDigits(run, n - first, precision, 10.0, &unit);
        }
        return;
    }
}

void AddExponent(FloatText &text, char letter, int exponent, int minDigits) {
    char buf[16];
    size_t n = 0;
    buf[n++] = letter;
    buf[n++] = exponent < 0 ? '-' : '+';
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    char rev[12];
    int k = 0;
    do {
        rev[k++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (k < minDigits) rev[k++] = '0';
    while (k > 0) buf[n++] = rev[--k];
    buf[n] = 0;
    text.AddTail(buf);
}

// head: integer digits, '.' when there are fraction digits or with '#', fraction digits.
void AssembleFixed(FloatText &text, const DigitRun &run, size_t intCount, size_t precision, bool alternate) {
    text.Add(run.d, intCount);
    if (precision > 0 || alternate) text.Add('.');
    text.Add(run.d + intCount, run.n - intCount);
    text.zeros = run.zeros;
}

// head: first digit, '.' when fraction digits follow or with '#', `keep` fraction digits.
void AssembleExponent(FloatText &text, const DigitRun &run, size_t keep, bool alternate, char letter,
                      int exponent) {
    text.Add(run.d[0]);
    if (keep > 0 || alternate) text.Add('.');
    size_t stored = run.n - 1;
    size_t fromStore = keep < stored ? keep : stored;
    text.Add(run.d + 1, fromStore);
    text.zeros = keep - fromStore;
    AddExponent(text, letter, exponent, 3);
}

void FormatFixed(FloatText &text, double x, size_t precision, bool alternate) {
    DigitRun run;
    size_t intCount;
    FixedDigits(run, x, precision, &intCount);
    AssembleFixed(text, run, intCount, precision, alternate);
}

void FormatExponent(FloatText &text, double x, size_t precision, bool alternate, bool upper) {
    DigitRun run;
    int exponent;
    double rounded;
    ExponentDigits(run, x, precision, &exponent, &rounded);
    AssembleExponent(text, run, precision, alternate, upper ? 'E' : 'e', exponent);
}

void FormatGeneral(FloatText &text, double x, size_t precision, bool alternate, bool upper) {
    if (precision == 0) precision = 1;
    DigitRun run;
    int exponent;
    double rounded;
    ExponentDigits(run, x, precision - 1, &exponent, &rounded);
    // Index of the last non-zero significant digit (0 when all are zero).
    size_t lastNonZero = 0;
    for (size_t i = 0; i < run.n; ++i)
        if (run.d[i] != '0') lastNonZero = i;
    const long long p = static_cast<long long>(precision > 0x7FFFFFFF ? 0x7FFFFFFF : precision);
    if (exponent >= -4 && exponent < p) {
        // f style from the rounded digits: fraction digits up to the last non-zero one, or to the
        // precision with '#'.
        long long fraction = alternate ? p - exponent - 1 : static_cast<long long>(lastNonZero) - exponent;
        if (fraction < 0) fraction = 0;
        auto digit = [&](long long index) {
            return index >= 0 && index < static_cast<long long>(run.n) ? run.d[index] : '0';
        };
        if (exponent < 0) {
            text.Add('0');
        } else {
            for (long long i = 0; i <= exponent; ++i) text.Add(digit(i));
        }
        if (fraction > 0 || alternate) text.Add('.');
        long long j = 1;
        for (; j <= fraction && exponent + j < static_cast<long long>(run.n); ++j) text.Add(digit(exponent + j));
        text.zeros = static_cast<size_t>(fraction - (j - 1));
        return;
    }
    size_t keep = alternate ? precision - 1 : lastNonZero;
    AssembleExponent(text, run, keep, alternate, upper ? 'E' : 'e', exponent);
}

void FormatHex(FloatText &text, double x, size_t precision, bool alternate, bool upper) {
    int exponent;
    double n = Normalise(x, 2.0, &exponent);
    DigitRun run;
    double unit = 0;
    // Rounding in the normalised range, where the powers of two are exact.
    if (FractionDigits(run, n - std::trunc(n), precision, 16.0, &unit)) {
        n = n + unit;
        if (n >= 2.0) {
            n = n / 2.0;
            ++exponent;
        }
        run.Clear();
        FractionDigits(run, n - std::trunc(n), precision, 16.0, &unit);
    }
    if (upper)
        for (size_t i = 0; i < run.n; ++i)
            if (run.d[i] >= 'a') run.d[i] = static_cast<char>(run.d[i] - 'a' + 'A');
    text.Add("0x", 2);
    text.Add(static_cast<char>('0' + static_cast<int>(std::trunc(n))));
    if (precision > 0 || alternate) text.Add('.');
    text.Add(run.d, run.n);
    text.zeros = run.zeros;
    AddExponent(text, upper ? 'P' : 'p', exponent, 1);
}

// "1.#INF" and "1.#QNAN", shortened for a small precision as if rounded there.
void FormatSpecial(FloatText &text, bool nan, uint32_t conv, const Spec &spec) {
    static const char kNan[7][8] = {"", "", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char kInf[7][8] = {"", "", "1.$", "1.#J", "1.#IO", "1.#INF", ""};
    const bool given = spec.hasPrecision;
    long long p = given ? spec.precision : 6;
    const bool general = conv == 'g' || conv == 'G';
    if (general) p = !given ? 5 : p == 0 ? 0 : p - 1;
    const char *s;
    if (p == 0) {
        s = spec.alternate ? "1." : "1";
    } else {
        const long long last = nan ? 5 : 4;
        s = nan ? kNan[(p < last ? p : last) + 1] : kInf[(p < last ? p : last) + 1];
    }
    const size_t len = std::strlen(s);
    if (conv == 'a' || conv == 'A') text.Add("0x", 2);
    text.Add(s, len);
    if (!general && p > 0 && static_cast<unsigned long long>(p) + 2 > len)
        text.zeros = static_cast<size_t>(p) + 2 - len;
    if (conv == 'e') text.AddTail("e+000");
    if (conv == 'E') text.AddTail("E+000");
    if (conv == 'a') text.AddTail("p+0");
    if (conv == 'A') text.AddTail("P+0");
}

void FormatFloat(Output &out, const Spec &spec, uint32_t conv, double value) {
    FloatText text;
    const size_t precision = spec.hasPrecision ? static_cast<size_t>(spec.precision) : 6;
    const char *sign = "";
    if (std::isnan(value)) {
        FormatSpecial(text, true, conv, spec);
    } else {
        bool negative = value < 0;
        double x = negative ? -value : value;
        sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
        const bool upper = conv == 'E' || conv == 'G' || conv == 'A';
        if (std::isinf(x)) {
            FormatSpecial(text, false, conv, spec);
        } else if (conv == 'f') {
            FormatFixed(text, x, precision, spec.alternate);
        } else if (conv == 'e' || conv == 'E') {
            FormatExponent(text, x, precision, spec.alternate, upper);
        } else if (conv == 'g' || conv == 'G') {
            FormatGeneral(text, x, precision, spec.alternate, upper);
        } else {
            FormatHex(text, x, precision, spec.alternate, upper);
        }
    }
    Justify(out, spec, spec.zero, sign, "", text.Length(), [&] {
        out.PutAscii(text.head, text.headLen);
        out.Repeat('0', text.zeros);
        out.PutAscii(text.tail, text.tailLen);
    });
}

// ---- Characters and strings --------------------------------------------------------------------

struct Formats {
    int out, charFormat, wideFormat;
    bool wide;
    // The format of %c / %s (upper false) or of %C / %S (upper true).
    int ArgumentFormat(bool upper) const { return (wide != upper) ? wideFormat : charFormat; }
};

void FormatChar(Output &out, const Spec &spec, const Formats &f, bool upper, uint32_t unit) {
    uint32_t code = ConvertCharCode(unit, f.ArgumentFormat(upper), f.out);
    size_t fill = spec.width > 1 ? spec.width - 1 : 0;
    uint32_t pad = spec.zero ? '0' : ' ';
    if (!spec.left) out.Repeat(pad, fill);
    if (code != 0) out.Put(code);
    if (spec.left) out.Repeat(pad, fill);
}

void FormatString(Output &out, const Spec &spec, const Formats &f, bool upper, const void *arg) {
    if (arg == nullptr) return;
    const int srcFormat = f.ArgumentFormat(upper);
    const int outUnit = GetCodeUnitBytes(f.out);
    const uint8_t *units = static_cast<const uint8_t *>(arg);
    size_t count;  // code units of the output format
    uint8_t stackBuffer[512];
    CharCodeBuffer converted(stackBuffer, sizeof stackBuffer);
    if (srcFormat != f.out) {
        const int srcUnit = GetCodeUnitBytes(srcFormat);
        if (srcUnit < 0) return;
        size_t length = CharCodeUnitLength(arg, srcUnit);
        size_t bytes = (length + 1) * static_cast<size_t>(outUnit) * 8;
        if (!converted.Reserve(bytes)) return;
        int r = ConvertStringCharCode(arg, -1, srcFormat, converted.Data(), bytes, f.out);
        if (r <= 0) return;
        units = converted.Data();
        count = static_cast<size_t>(r) / static_cast<size_t>(outUnit) - 1;
    } else {
        count = CharCodeUnitLength(arg, outUnit);
    }
    if (spec.hasPrecision && static_cast<size_t>(spec.precision) < count)
        count = static_cast<size_t>(spec.precision);
    const size_t fill = spec.width > count ? spec.width - count : 0;
    if (spec.left) {
        out.PutUnits(units, count);
        out.Repeat(' ', fill);
    } else {
        out.Repeat(spec.zero ? '0' : ' ', fill);
        out.PutUnits(units, count);
    }
}

// ---- The engine ----------------------------------------------------------------------------------

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, saturating at INT_MAX.
int ReadNumber(const uint32_t *codes, size_t &i) {
    long long v = 0;
    while (IsDigit(codes[i])) {
        v = v * 10 + (codes[i] - '0');
        if (v > INT_MAX) v = INT_MAX;
        ++i;
    }
    return static_cast<int>(v);
}

int64_t SignedArgument(Length length, va_list &args) {
    switch (length) {
    case kLenShort: return static_cast<short>(va_arg(args, int));
    case kLenLong: return va_arg(args, long);
    case kLenLongLong:
    case kLen64: return va_arg(args, long long);
    case kLenSize: return va_arg(args, ptrdiff_t);
    default: return va_arg(args, int);
    }
}

uint64_t UnsignedArgument(Length length, va_list &args) {
    switch (length) {
    case kLenShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case kLenLong: return va_arg(args, unsigned long);
    case kLenLongLong:
    case kLen64: return va_arg(args, unsigned long long);
    case kLenSize: return va_arg(args, size_t);
    default: return va_arg(args, unsigned);
    }
}

// Parses the directive after a '%' at codes[i]; returns the conversion character with i on
// it, or 0 when the directive ends without one (i then on the character that ended it).
uint32_t ParseSpec(const uint32_t *codes, size_t &i, Spec &spec, va_list &args) {
    while (codes[i] == ' ' || codes[i] == '#' || codes[i] == '+' || codes[i] == '-') {
        if (codes[i] == ' ') spec.space = true;
        if (codes[i] == '#') spec.alternate = true;
        if (codes[i] == '+') spec.plus = true;
        if (codes[i] == '-') spec.left = true;
        ++i;
    }
    if (codes[i] == '*') {
        int w = va_arg(args, int);
        spec.hasWidth = true;
        spec.width = w < 0 ? 0 : static_cast<size_t>(w);
        ++i;
    } else if (IsDigit(codes[i])) {
        if (codes[i] == '0') {
            spec.zero = true;
            ++i;
        }
        spec.hasWidth = true;
        spec.width = static_cast<size_t>(ReadNumber(codes, i));
    }
    if (codes[i] == '.') {
        ++i;
        spec.hasPrecision = true;
        if (codes[i] == '*') {
            spec.precision = va_arg(args, int);
            if (spec.precision < 0) spec.hasPrecision = false;  // as if none
            ++i;
        } else {
            spec.precision = ReadNumber(codes, i);
        }
    }
    switch (codes[i]) {
    case 'h': spec.length = kLenShort; ++i; break;
    case 'l':
        ++i;
        if (codes[i] == 'l') {
            spec.length = kLenLongLong;
            ++i;
        } else {
            spec.length = kLenLong;
        }
        break;
    case 'w': spec.length = kLenWide; ++i; break;
    case 'I':
        ++i;
        if (codes[i] == '3' && codes[i + 1] == '2') {
            spec.length = kLen32;
            i += 2;
        } else if (codes[i] == '6' && codes[i + 1] == '4') {
            spec.length = kLen64;
            i += 2;
        } else {
            spec.length = kLenSize;
        }
        break;
    default: break;
    }
    switch (codes[i]) {
    case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'e': case 'E':
    case 'f': case 'g': case 'G': case 'a': case 'A': case 'p': case 's': case 'S': case 'n': case 'Z':
        return codes[i];
    default: return 0;
    }
}

int RunFormat(const Formats &f, Output &out, const uint32_t *codes, va_list &args) {
    size_t i = 0;
    while (codes[i] != 0 && !out.Full()) {
        if (codes[i] != '%') {
            out.Put(codes[i++]);
            out.EndPiece();
            continue;
        }
        if (codes[i + 1] == '%') {
            out.Put('%');
            i += 2;
            out.EndPiece();
            continue;
        }
        ++i;
        Spec spec;
        uint32_t conv = ParseSpec(codes, i, spec, args);
        if (conv == 0) {
            // Not a directive: its last character is ordinary text.
            if (codes[i] == 0) break;
            out.Put(codes[i++]);
            out.EndPiece();
            continue;
        }
        ++i;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v = SignedArgument(spec.length, args);
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            FormatInteger(out, spec, conv, magnitude, v < 0);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': FormatInteger(out, spec, conv, UnsignedArgument(spec.length, args), false); break;
        case 'p': {
            uintptr_t p = reinterpret_cast<uintptr_t>(va_arg(args, void *));
            FormatInteger(out, spec, conv, static_cast<uint64_t>(p), false);
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
            FormatFloat(out, spec, conv, va_arg(args, double));
            break;
        case 'c':
        case 'C': {
            // One code unit of the argument's format (a char arrives sign-extended).
            uint32_t unit = static_cast<uint32_t>(va_arg(args, int));
            int unitBytes = GetCodeUnitBytes(f.ArgumentFormat(conv == 'C'));
            if (unitBytes == 1) unit &= 0xFF;
            if (unitBytes == 2) unit &= 0xFFFF;
            FormatChar(out, spec, f, conv == 'C', unit);
            break;
        }
        case 's':
        case 'S': FormatString(out, spec, f, conv == 'S', va_arg(args, const void *)); break;
        default: break;  // n and Z: nothing
        }
        out.EndPiece();
    }
    return 0;
}

size_t UnitsToBytes(size_t units, int unit) {
    size_t u = static_cast<size_t>(unit);
    return units > SIZE_MAX / u ? SIZE_MAX / u * u : units * u;
}

}  // namespace

// ---- Public forms ------------------------------------------------------------------------------

int FormatStringEnc(int outFormat, int wide, int charFormat, int wideFormat, void *buffer, size_t bufferUnits,
                    const void *format, va_list args) {
    const int unit = GetCodeUnitBytes(outFormat);
    if (unit < 0 || buffer == nullptr || format == nullptr) return 0;
    const size_t bytes = UnitsToBytes(bufferUnits, unit);
    const int t = WriteCharCode(0, outFormat, buffer, bytes);
    if (t == 0) return 0;
    CharCodeArray codes;
    if (!codes.Decode(format, outFormat)) return -1;
    Formats f{outFormat, charFormat, wideFormat, wide != 0};
    Output out(outFormat, static_cast<uint8_t *>(buffer), bytes, static_cast<size_t>(t));
    va_list copy;
    va_copy(copy, args);
    RunFormat(f, out, codes.Data(), copy);
    va_end(copy);
    return out.Finish();
}

int EncVsnprintf(int format, void *buffer, size_t bufferUnits, const void *formatText, va_list args) {
    return FormatStringEnc(format, GetCodeUnitBytes(format) == 2, GetCurrentCharCodeFormat(),
                           GetCurrentWideCharCodeFormat(), buffer, bufferUnits, formatText, args);
}

int EncSnprintf(int format, void *buffer, size_t bufferUnits, const void *formatText, ...) {
    va_list args;
    va_start(args, formatText);
    int r = EncVsnprintf(format, buffer, bufferUnits, formatText, args);
    va_end(args);
    return r;
}

int EncSprintf(int format, void *buffer, const void *formatText, ...) {
    va_list args;
    va_start(args, formatText);
    int r = EncVsnprintf(format, buffer, 0x7FFFFFFF, formatText, args);
    va_end(args);
    return r;
}
