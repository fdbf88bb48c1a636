// Text conversion and formatting for the core parts, through the layer's character codes.
#include "MdCoreText.h"

// Wraps the layer's conversion and printf calls so that callers get lengths without the
// terminator. The converters turn the byte count from ConvertStringCharCode into units or bytes of
// text, and the formatters pass on FormatStringEnc's count. When a call yields nothing usable, the
// output is cut to an empty string, so a non-empty buffer stays terminated.
int CoreNarrowCodePage() { return GetCurrentCharCodeFormat(); }

size_t CoreUtf16Length(const char16_t *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

int CoreTextToUtf16(const char *src, int format, char16_t *dst, size_t dstUnits) {
    if (!src || !dst || dstUnits == 0) return -1;
    const int bytes = ConvertStringCharCode(src, -1, format, dst, dstUnits * 2, CHAR_CODE_FORMAT_UTF16LE);
    if (bytes < 2) {
        dst[0] = 0;
        return bytes < 0 ? -1 : 0;
    }
    // The byte count includes the two-byte terminator: 8 bytes give 8 / 2 - 1 = 3 units.
    return bytes / 2 - 1;
}

int CoreTextToUtf16Piece(const char **src, int format, char16_t *dst, size_t dstUnits) {
    const int unit = GetCodeUnitBytes(format);
    if (!src || !*src || !dst || dstUnits < 3 || unit <= 0) return -1;
    // Whole characters, each giving at most two units, up to the room before the terminator. The
    // conversion reads characters the same way and ends where this walk ends.
    const char *start = *src;
    const char *p = start;
    // Each character reserves two units, since one above U+FFFF needs a surrogate pair. With
    // dstUnits 8 the walk takes at most three characters, even if each fills one unit.
    for (size_t units = 0; units + 2 <= dstUnits - 1; units += 2) {
        int bytes = 0;
        if (ReadCharCode(p, format, &bytes) == 0 || bytes <= 0) break;
        p += bytes;
    }
    // *src stays unmoved here, so a loop over the pieces can end on -1.
    if (p == start) return -1;
    *src = p;
    // The source length is counted in code units of the format, hence the division.
    const int bytes = ConvertStringCharCode(start, (p - start) / unit, format, dst, dstUnits * 2,
                                            CHAR_CODE_FORMAT_UTF16LE);
    if (bytes < 2) {
        dst[0] = 0;
        return 0;
    }
    return bytes / 2 - 1;
}

int CoreUtf16ToText(const char16_t *src, int format, char *dst, size_t dstBytes) {
    if (!src || !dst || dstBytes == 0) return -1;
    const int bytes = ConvertStringCharCode(src, -1, CHAR_CODE_FORMAT_UTF16LE, dst, dstBytes, format);
    const int unit = GetCodeUnitBytes(format);
    // The terminator is one code unit of the target format, so its size varies with the format.
    if (bytes < unit || unit <= 0) {
        dst[0] = 0;
        return bytes < 0 ? -1 : 0;
    }
    return bytes - unit;
}

size_t CoreUtf16ToUtf8(const char16_t *src, size_t units, char *dst) {
    // Three bytes per unit are enough: a surrogate pair takes two units but only four bytes.
    const int bytes = ConvertStringCharCode(src, static_cast<ptrdiff_t>(units), CHAR_CODE_FORMAT_UTF16LE, dst,
                                            units * 3 + 1, CHAR_CODE_FORMAT_UTF8);
    if (bytes < 1) {
        dst[0] = 0;
        return 0;
    }
    return static_cast<size_t>(bytes - 1);
}

int CoreFormatNarrowV(char *buffer, size_t bufferBytes, int format, const char *formatText, va_list args) {
    if (!buffer || bufferBytes == 0) return 0;
    const int n = FormatStringEnc(format, 0, format, CHAR_CODE_FORMAT_UTF16LE, buffer, bufferBytes, formatText, args);
    // Failure also returns 0, so callers cannot tell it from empty output.
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n;
}

int CoreFormatNarrowVa(char *buffer, size_t bufferBytes, int format, const char *formatText, ...) {
    va_list args;
    va_start(args, formatText);
    const int n = CoreFormatNarrowV(buffer, bufferBytes, format, formatText, args);
    va_end(args);
    return n;
}

int CoreFormatUtf16V(char16_t *buffer, size_t bufferUnits, const char16_t *formatText, va_list args) {
    if (!buffer || bufferUnits == 0) return 0;
    // The size is passed in units here, not in bytes as for ConvertStringCharCode.
    const int n = FormatStringEnc(CHAR_CODE_FORMAT_UTF16LE, 1, GetCurrentCharCodeFormat(), CHAR_CODE_FORMAT_UTF16LE,
                                  buffer, bufferUnits, formatText, args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n;
}
