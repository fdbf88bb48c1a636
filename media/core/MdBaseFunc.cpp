// The media layer's base functions (see MdBaseFunc.h).
#include "MdBaseFunc.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

// ---- Memory blocks -----------------------------------------------------------------------------

void FillMemoryBytes(void *block, int value, size_t size) { std::memset(block, value, size); }

// The value is written in the machine's own byte order. Going through memcpy lets the block start
// at an address that is not a multiple of 4.
void FillMemoryWords(void *block, uint32_t value, size_t count) {
    uint8_t *p = static_cast<uint8_t *>(block);
    for (size_t i = 0; i < count; ++i) std::memcpy(p + 4 * i, &value, 4);
}

void CopyMemoryBytes(void *destination, const void *source, size_t size) {
    // memcpy requires valid pointers even for a size of 0, so an empty copy skips the call and may
    // come with NULL blocks.
    if (size) std::memcpy(destination, source, size);
}

int MoveMemoryBytes(void *destination, const void *source, size_t size) {
    if (size) std::memmove(destination, source, size);
    return 0;
}

int CompareMemoryBytes(const void *first, const void *second, size_t size) {
    const uint8_t *a = static_cast<const uint8_t *>(first), *b = static_cast<const uint8_t *>(second);
    // The bytes are compared unsigned, so 0x80 counts as greater than 0x7F. A size of 0 never
    // enters the loop and compares as equal.
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
    return 0;
}

// ---- 128-bit arithmetic --------------------------------------------------------------------------

void Multiply128(uint64_t a, uint64_t b, uint32_t out[4]) {
    // Each factor is split into 32-bit halves, because a product of two such halves always fits
    // into 64 bits.
    const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Word 1 collects the high half of p00 and the low halves of the cross products.
    uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    // mid is a sum of three values below 2^32, so it carries at most 2 into this half. The sum
    // cannot overflow, since the whole product fits into 128 bits. With a = b = 2^64 - 1, mid is
    // 0x100000000 and high is 0xFFFFFFFFFFFFFFFE, which gives the words 1, 0, 0xFFFFFFFE,
    // 0xFFFFFFFF.
    uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    out[0] = static_cast<uint32_t>(p00);
    out[1] = static_cast<uint32_t>(mid);
    out[2] = static_cast<uint32_t>(high);
    out[3] = static_cast<uint32_t>(high >> 32);
}

int Divide128(const uint32_t n[4], uint64_t d, uint64_t *quotient) {
    // Without this test a zero divisor would pass rest >= d at every step and set all the quotient
    // bits.
    if (d == 0) {
        *quotient = 0;
        return -1;
    }
    // Long division bit by bit, most significant first. The remainder stays below 2·d, so it
    // fits into 64 bits and a carry.
    uint64_t rest = 0, q = 0;
    for (int bit = 127; bit >= 0; --bit) {
        // The shift below pushes out the top bit of rest, so it is saved first. When it is set,
        // the true remainder is 2^64 + rest and so exceeds d; the unsigned subtraction then wraps
        // around to the correct 64-bit remainder.
        const uint64_t carry = rest >> 63;
        // bit >> 5 picks the word and bit & 31 the position in it: bit 70 is bit 6 of n[2]. For 7
        // / 2 the last three steps bring rest to 1, 3 and 3; the latter two subtract 2 and set
        // quotient bits 1 and 0, giving 3.
        rest = rest << 1 | ((n[bit >> 5] >> (bit & 31)) & 1u);
        if (carry || rest >= d) {
            rest -= d;
            if (bit < 64) q |= uint64_t(1) << bit;  // higher quotient bits do not fit and are dropped
        }
    }
    *quotient = q;
    return 0;
}

// ---- Math ----------------------------------------------------------------------------------------

namespace {

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined in C++. A value just below -limit, such as -2147483648.5 for int, also returns lowest,
// which is what truncation would give.
template <class Int>
Int Truncate(double v, Int lowest, double limit) {
    // In range when -limit <= v < limit (limit = 2^(bits-1)); NaN fails both tests.
    if (!(v >= -limit && v < limit)) return lowest;
    return static_cast<Int>(v);
}

}  // namespace

// The limit is 2^63, which a double holds exactly; INT64_MAX itself has no exact double, hence the
// exclusive upper bound. 2.9 gives 2 and -2.9 gives -2.
int64_t DoubleToInt64(double value) { return Truncate<int64_t>(value, INT64_MIN, 9223372036854775808.0); }

void ConvertFloat4ToInt4(const float in[4], int out[4]) {
    // Widening float to double is exact, so the limit test sees the original value.
    for (int i = 0; i < 4; ++i) out[i] = Truncate<int>(in[i], INT32_MIN, 2147483648.0);
}

void ConvertDouble4ToInt4(const double in[4], int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Truncate<int>(in[i], INT32_MIN, 2147483648.0);
}

// The float wrappers compute in double and round to float once, at the end.
float SqrtFloat(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
double SqrtDouble(double x) { return std::sqrt(x); }
float PowFloat(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}
float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float AcosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double Log10Double(double x) { return std::log10(x); }
double Atan2Double(double y, double x) { return std::atan2(y, x); }

void SinCosFloat(float angle, float *sine, float *cosine) {
    const double a = static_cast<double>(angle);
    *sine = static_cast<float>(std::sin(a));
    *cosine = static_cast<float>(std::cos(a));
}

void SinCosDouble(double angle, double *sine, double *cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

namespace {
// All zero until BuildSineTable has run; before that, SinCosFromTable returns 0 for both results
// at small angles.
float s_sineTable[kSineTableSize];
}

void BuildSineTable() {
    for (size_t i = 0; i < kSineTableSize; ++i) {
        // The angle in single precision, rounded after each multiplication.
        volatile float angle = static_cast<float>(i) * 3.1415927f;
        // volatile makes the compiler store each step as a float instead of merging the factors.
        // Entry 16384 works out to an angle of about π/2, so its sine is about 1.
        angle = angle * 2.0f;
        angle = angle * (1.0f / 65536.0f);
        s_sineTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
}

const float *GetSineTable() { return s_sineTable; }

void SinCosFromTable(float angle, float *sine, float *cosine) {
    // Written as a negated range test so that NaN also takes this branch and never reaches the
    // index calculation.
    if (!(angle >= -10.0f && angle <= 10.0f)) {
        SinCosFloat(angle, sine, cosine);
        return;
    }
    const long index = std::lround(static_cast<double>(angle) * 10430.378);
    // The mask works as a modulo because the table size is a power of two, and it wraps negative
    // indices too. For -π/2 the index is -16384, which becomes 49152 (sine -1); the cosine entry
    // wraps to 0 (cosine 0).
    const size_t i = static_cast<size_t>(index) & (kSineTableSize - 1);
    *sine = s_sineTable[i];
    *cosine = s_sineTable[(i + 16384) & (kSineTableSize - 1)];
}

// ---- Flags -----------------------------------------------------------------------------------------

namespace {
// Atomic, so that threads may set and poll the flags without a lock. The relaxed order publishes
// nothing but the flag itself: other data written before a store needs its own synchronisation.
std::atomic<int> s_endRequest{0};
std::atomic<int> s_asyncLoad{0};
LibErrorReportFunc s_errorReport = nullptr;
}  // namespace

int SetEndRequestFlag() {
    s_endRequest.store(1, std::memory_order_relaxed);
    return 0;
}

int ClearEndRequestFlag() {
    s_endRequest.store(0, std::memory_order_relaxed);
    return 0;
}

int GetEndRequestFlag() { return s_endRequest.load(std::memory_order_relaxed); }

int SetASyncLoadEnabled(int flag) {
    s_asyncLoad.store(flag, std::memory_order_relaxed);
    return 0;
}

// The flag is stored as given and reduced to 0 or 1 here, so a stored 5 reads as 1.
int IsASyncLoadEnabled() { return s_asyncLoad.load(std::memory_order_relaxed) != 0 ? 1 : 0; }

// ---- Error messages --------------------------------------------------------------------------------

void SetLibErrorReportFunc(LibErrorReportFunc report) { s_errorReport = report; }

int FormatErrorMessage(const char16_t *format, ...) {
    char16_t text[1024];
    va_list args;
    va_start(args, format);
    // The output and the format text are fixed to UTF-16LE, whatever the current wide format is;
    // narrow arguments follow the current char format. The text lives on this stack, so it is
    // valid just until the report function returns.
    FormatStringEnc(CHAR_CODE_FORMAT_UTF16LE, 1, GetCurrentCharCodeFormat(), CHAR_CODE_FORMAT_UTF16LE, text, 1024,
                    format, args);
    va_end(args);
    return s_errorReport ? s_errorReport(text) : -1;
}

// ---- Narrow forms ------------------------------------------------------------------------------------

size_t NarrowStrLen(const char *s) { return EncStrLen(GetCurrentCharCodeFormat(), s); }
// No size is passed on, so dst must have room for the whole string and its terminator.
void NarrowStrCpy(char *dst, const char *src) { EncStrCpy(GetCurrentCharCodeFormat(), dst, src); }
void NarrowStrCpyS(char *dst, size_t size, const char *src) { EncStrCpyS(GetCurrentCharCodeFormat(), dst, size, src); }
void NarrowStrCatS(char *dst, size_t size, const char *src) { EncStrCatS(GetCurrentCharCodeFormat(), dst, size, src); }
int NarrowStrCmp(const char *a, const char *b) { return EncStrCmp(GetCurrentCharCodeFormat(), a, b); }

int NarrowVsnprintf(char *buffer, size_t size, const char *format, va_list args) {
    const int charFormat = GetCurrentCharCodeFormat();
    // The second argument selects the form: 0 here for narrow, 1 in WideVsnprintf. Both current
    // formats are passed because a format text can mix narrow and wide arguments.
    return FormatStringEnc(charFormat, 0, charFormat, GetCurrentWideCharCodeFormat(), buffer, size, format, args);
}

int NarrowSnprintf(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = NarrowVsnprintf(buffer, size, format, args);
    va_end(args);
    return r;
}

int NarrowSscanf(const char *text, const char *format, ...) {
    const int charFormat = GetCurrentCharCodeFormat();
    va_list args;
    va_start(args, format);
    int r = ScanStringEnc(charFormat, 0, charFormat, GetCurrentWideCharCodeFormat(), text, format, args);
    va_end(args);
    return r;
}

// ---- Wide forms --------------------------------------------------------------------------------------

size_t WideStrLen(const char16_t *s) { return EncStrLen(GetCurrentWideCharCodeFormat(), s); }
// Each wide call looks up the current wide format anew, so strings made before a change of format
// would be read in the new one.
void WideStrCpy(char16_t *dst, const char16_t *src) { EncStrCpy(GetCurrentWideCharCodeFormat(), dst, src); }
void WideStrCpyS(char16_t *dst, size_t size, const char16_t *src) {
    EncStrCpyS(GetCurrentWideCharCodeFormat(), dst, size, src);
}
void WideStrCat(char16_t *dst, const char16_t *src) { EncStrCat(GetCurrentWideCharCodeFormat(), dst, src); }
void WideStrCatS(char16_t *dst, size_t size, const char16_t *src) {
    EncStrCatS(GetCurrentWideCharCodeFormat(), dst, size, src);
}
int WideStrCmp(const char16_t *a, const char16_t *b) { return EncStrCmp(GetCurrentWideCharCodeFormat(), a, b); }
int WideStrICmp(const char16_t *a, const char16_t *b) { return EncStrICmp(GetCurrentWideCharCodeFormat(), a, b); }
const char16_t *WideStrChr(const char16_t *s, uint32_t code) {
    return static_cast<const char16_t *>(EncStrChr(GetCurrentWideCharCodeFormat(), s, code));
}
const char16_t *WideStrStr(const char16_t *s, const char16_t *sub) {
    return static_cast<const char16_t *>(EncStrStr(GetCurrentWideCharCodeFormat(), s, sub));
}
void WideStrNCpyS(char16_t *dst, size_t size, const char16_t *src, size_t n) {
    EncStrNCpyS(GetCurrentWideCharCodeFormat(), dst, size, src, n);
}
char16_t *WideStrUpr(char16_t *s) { return static_cast<char16_t *>(EncStrUpr(GetCurrentWideCharCodeFormat(), s)); }
char16_t *WideItoa(int value, char16_t *buffer, int radix) {
    return static_cast<char16_t *>(EncItoa(GetCurrentWideCharCodeFormat(), value, buffer, radix));
}

int WideVsnprintf(char16_t *buffer, size_t size, const char16_t *format, va_list args) {
    const int wideFormat = GetCurrentWideCharCodeFormat();
    return FormatStringEnc(wideFormat, 1, GetCurrentCharCodeFormat(), wideFormat, buffer, size, format, args);
}

int WideSnprintf(char16_t *buffer, size_t size, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    int r = WideVsnprintf(buffer, size, format, args);
    va_end(args);
    return r;
}

int WideSprintf(char16_t *buffer, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    // The size is the largest int and so sets no practical limit; the caller must supply a buffer
    // that holds the whole result.
    int r = WideVsnprintf(buffer, 0x7FFFFFFF, format, args);
    va_end(args);
    return r;
}

int WideSscanf(const char16_t *text, const char16_t *format, ...) {
    const int wideFormat = GetCurrentWideCharCodeFormat();
    va_list args;
    va_start(args, format);
    // As in the wide formatting call, 1 selects the wide form, and the text and format are both
    // read in the current wide format.
    int r = ScanStringEnc(wideFormat, 1, GetCurrentCharCodeFormat(), wideFormat, text, format, args);
    va_end(args);
    return r;
}
