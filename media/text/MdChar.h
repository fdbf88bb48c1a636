// Character codes of the media layer: the CHAR_CODE_FORMAT values, the layer's char and wide
// formats, reading and writing one character, converting a character code or a whole string
// between any two formats, and the code-page aware string, number and formatting functions.
//
// Every text that crosses the layer carries its format. Narrow text is a string of 8-bit units in
// the char format (UTF-8 once the engine has set it); wide text is a string of 16-bit units
// (char16_t) in the wide format, UTF-16LE. A string ends with one zero unit of its format.
// Lengths are counted in code units of the string's format, buffer sizes in bytes, unless a
// function says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Formats ---------------------------------------------------------------------------------

typedef int CHAR_CODE_FORMAT;

enum : int {
    CHAR_CODE_FORMAT_SHIFTJIS = 932,     // Shift-JIS (Windows code page 932)
    CHAR_CODE_FORMAT_GBK = 936,          // GBK, simplified Chinese
    CHAR_CODE_FORMAT_UHC = 949,          // UHC, Korean
    CHAR_CODE_FORMAT_BIG5 = 950,         // Big5, traditional Chinese
    CHAR_CODE_FORMAT_WINDOWS_1252 = 1252,
    CHAR_CODE_FORMAT_ISO_8859_15 = 32764,
    CHAR_CODE_FORMAT_ASCII = 32765,      // one byte, codes 0 to 255 taken as they are
    CHAR_CODE_FORMAT_UTF32LE = 32766,
    CHAR_CODE_FORMAT_UTF32BE = 32767,
    CHAR_CODE_FORMAT_UTF16LE = 1200,
    CHAR_CODE_FORMAT_UTF16BE = 1201,
    CHAR_CODE_FORMAT_UTF8 = 65001,
};

// Character-set index that the font code reads, derived from the char format.
enum : int {
    CHAR_SET_INDEX_NONE = 0,
    CHAR_SET_INDEX_SHIFTJIS = 1,
    CHAR_SET_INDEX_UHC = 2,
    CHAR_SET_INDEX_BIG5 = 3,
    CHAR_SET_INDEX_GBK = 4,
    CHAR_SET_INDEX_WINDOWS_1252 = 5,
    CHAR_SET_INDEX_ISO_8859_15 = 6,
    CHAR_SET_INDEX_UTF8 = 7,
};

// Sets the char format and its char-set index (a format without an index of its own keeps an
// index already set, else takes 1), and the wide format to UTF-16LE when still unset. Returns 0.
int SetCharCodeFormat(int format);
// Sets the defaults once when no char format has been set: wide format UTF-16LE, char format from
// the system's OEM code page (936, 949, 950, 1252 and 32764 as they are, anything else 932).
void InitDefaultCharCodeFormats();
// The current char format and wide format (0 until set).
int GetCharCodeFormat();
int GetWideCharCodeFormat();
// The current char format / wide format, setting the defaults first when still unset.
int GetCurrentCharCodeFormat();
int GetCurrentWideCharCodeFormat();
int GetCharSetIndex();

// ---- One character -----------------------------------------------------------------------------

// Bytes of one code unit: 1, 2 or 4; -1 for an unlisted format.
int GetCodeUnitBytes(int format);
// True for the six formats converted through code-page tables (932, 936, 949, 950, 1252, 32764).
bool IsTableCodePage(int format);
// True for the Unicode formats (UTF-8, UTF-16LE/BE, UTF-32LE/BE).
bool IsUnicodeCharCodeFormat(int format);

// Byte length of the character at text, judged by its first unit; -1 for an invalid first byte
// (UTF-8) or an unlisted format. CountCharBytes takes the arguments in the other order.
int GetCharBytes(const void *text, int format);
int CountCharBytes(int format, const void *text);

// Code of the character at text; its byte length goes to *bytesOut when given. At the terminator
// the result is 0 with the unit size as the length; an invalid first byte, a character cut off by
// the terminator or an unlisted format give 0 with length 0.
uint32_t ReadCharCode(const void *text, int format, int *bytesOut);
// The same, adding the character's length in code units to *unitCount.
uint32_t ReadCharCodeCounted(const void *text, int format, int *bytesOut, size_t *unitCount);

// Writes one character and returns its byte length; with a null buffer only the length. Returns 0
// when it does not fit into bufferBytes (tested also with a null buffer) or cannot be encoded.
int WriteCharCode(uint32_t code, int format, void *buffer, size_t bufferBytes);
// The same without a size limit.
int WriteCharCodeUnbounded(uint32_t code, int format, void *buffer);

// The code in the destination format, or 0 when it has none there.
uint32_t ConvertCharCode(uint32_t code, int srcFormat, int dstFormat);

// ---- Strings -----------------------------------------------------------------------------------

// Converts src (srcLength code units, or up to its terminator when negative) into dst of dstBytes
// bytes, always terminated. Characters without a mapping are dropped. A null dst writes nothing
// and gives the bytes needed. Result: the bytes written including the terminator; 0 when dst
// cannot hold the terminator; -1 for a same-format copy in an unlisted format.
int ConvertStringCharCode(const void *src, ptrdiff_t srcLength, int srcFormat, void *dst, size_t dstBytes,
                          int dstFormat);

// Number of characters before the terminator (counting also ends at an invalid first byte).
int CountStringChars(const void *text, int format);
// Pointer to the character with this 0-based index; the index equal to the character count gives
// the terminator; a larger one, or an invalid first byte before it, gives null.
const void *GetStringCharPointer(const void *text, int format, int index);
inline void *GetStringCharPointer(void *text, int format, int index) {
    return const_cast<void *>(GetStringCharPointer(static_cast<const void *>(text), format, index));
}
// Stores the code of every character (in the string's own format) into codes, ended by 0, and
// returns the array's size in bytes, 4 × (characters + 1); a null codes gives only the size.
size_t StringToCharCodeArray(const void *text, int format, uint32_t *codes);

// ---- Memory for large buffers ------------------------------------------------------------------

// The string and formatting functions keep their work buffers on the stack; longer format texts
// and converted %s arguments take memory from this allocator: the C run time's until the layer's
// memory manager installs its own. Both functions must be given; nulls restore the default.
typedef void *(*CharCodeAllocator)(size_t bytes, const char *file, int line);
typedef void (*CharCodeDeallocator)(void *block);
void SetCharCodeAllocator(CharCodeAllocator allocate, CharCodeDeallocator release);

// ---- Formatted text ------------------------------------------------------------------------------

// The formatting engine. The format text and the output are in outFormat; bufferUnits is the
// buffer's size in code units of outFormat. wide says whether this is the wide form: %c and %s
// then take characters and strings of wideFormat and %C and %S of charFormat, and the other way
// round in the narrow form. The output always ends with a terminator. Result: the code units
// written, terminator excluded; 0 when the buffer cannot hold even the terminator; -1 when the
// format text cannot be decoded for lack of memory.
//
// Conversions: c C d i o u x X e E f g G a A p s S n, flags ' ' # + - 0, width and precision
// (digits or *), lengths h l ll w I I32 I64. Differences from the C library: floating-point
// exponents have three digits ("1.000000e+000"), a rest of exactly one half rounds down ("%.2f"
// of 0.125 gives "0.12"), infinity and NaN print as "1.#INF" and "1.#QNAN", %p prints at least
// eight upper-case hexadecimal digits without a prefix, %n stores nothing and takes no argument,
// and a malformed directive prints its last character as text.
int FormatStringEnc(int outFormat, int wide, int charFormat, int wideFormat, void *buffer, size_t bufferUnits,
                    const void *format, va_list args);

// The scanning engine: reads text (in textFormat) by the format text (also in textFormat) and
// stores through the pointer arguments; returns the number of values stored.
int ScanStringEnc(int textFormat, int wide, int charFormat, int wideFormat, const void *text, const void *format,
                  va_list args);

// Explicit-format forms; buffer sizes in code units of the format. %s and %c take strings and
// characters of the current wide format when the format has 16-bit units, else of the current
// char format; %S and %C the other one.
int EncSnprintf(int format, void *buffer, size_t bufferUnits, const void *formatText, ...);
int EncVsnprintf(int format, void *buffer, size_t bufferUnits, const void *formatText, va_list args);
int EncSprintf(int format, void *buffer, const void *formatText, ...);
int EncSscanf(int format, const void *text, const void *formatText, ...);

// ---- String functions ----------------------------------------------------------------------------
// The format comes first; dst and src are strings of that format. n counts code units, size counts
// bytes. With an unlisted format every function does nothing and returns 0 (null for pointers).

// Code units before the terminator.
size_t EncStrLen(int format, const void *s);
// Copies src with its terminator.
void EncStrCpy(int format, void *dst, const void *src);
// Copies as many whole units as fit together with the terminator into size bytes; always
// terminates (nothing is written when not even the terminator fits).
void EncStrCpyS(int format, void *dst, size_t size, const void *src);
// Copies at most n units, zero-filling the rest of the n units when src ends first; writes no
// terminator when src has n units or more.
void EncStrNCpy(int format, void *dst, const void *src, size_t n);
// EncStrNCpy with n first reduced to the units that fit into size bytes.
void EncStrNCpyS(int format, void *dst, size_t size, const void *src, size_t n);
void EncStrCat(int format, void *dst, const void *src);
// Appends with EncStrCpyS into the room after the end of dst; nothing when dst already fills
// size bytes up to one unit.
void EncStrCatS(int format, void *dst, size_t size, const void *src);
// Unit by unit as unsigned numbers: -1, 0 or 1.
int EncStrCmp(int format, const void *a, const void *b);
int EncStrNCmp(int format, const void *a, const void *b, size_t n);
// A string of the format against a one-byte string, unit against byte: -1, 0 or 1.
int EncStrCmpAscii(int format, const void *a, const char *b);
// Character by character with 'a' to 'z' folded to 'A' to 'Z' (no other folding). At the first
// difference a character of fewer bytes sorts first, then the smaller folded code.
int EncStrICmp(int format, const void *a, const void *b);
// The first character whose code is `code` (never 0); null when none.
const void *EncStrChr(int format, const void *s, uint32_t code);
// The first place where sub occurs unit by unit; an empty sub gives s, an empty s null.
const void *EncStrStr(int format, const void *s, const void *sub);
// 'a'..'z' to 'A'..'Z' (and back) in place, character by character; returns s.
void *EncStrUpr(int format, void *s);
void *EncStrLwr(int format, void *s);

// ---- Number conversions --------------------------------------------------------------------------

// Skips codes 9 to 13 and 32, an optional sign, then decimal digits. EncAtoi saturates at the int
// range; EncAtoi64 wraps, and gives -1 for 256 digits or more. No digits (or a null s) give 0.
int EncAtoi(int format, const void *s);
int64_t EncAtoi64(int format, const void *s);
// '-' for a negative value, then the digits of the magnitude in the radix (2 to 36; digits above
// 9 are 'a' onwards), then the terminator, encoded in the format. Returns buffer. An invalid radix
// writes an empty string.
void *EncItoa(int format, int value, void *buffer, int radix);
