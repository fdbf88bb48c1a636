// Text conversion and formatting for the core parts. UTF-8 and UTF-16LE are converted here; other
// code pages pass ASCII through and turn every other character into U+FFFD.
#include "MdCoreText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "DaVuveda.h"

// Converts between narrow text and UTF-16 one code point at a time, and formats printf-style text
// into fixed buffers. A decoding step reads one character and reports how much input it used, and
// an encoding step writes that code point in the other form. The bounded converters repeat the two
// until the terminator or until the next whole character no longer fits. The UTF-16 formatter
// rebuilds each numeric specification in narrow form, lets the C library format it, and widens the
// result through the same decoder.
int CoreNarrowCodePage() { return CORE_CP_UTF8; }

size_t CoreUtf16Length(const char16_t *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Reads one character of the code page; returns the bytes used (0 at the terminator).
static size_t DecodeChar(const unsigned char *p, int codePage, uint32_t *code) {
    if (!*p) return 0;
    if (codePage == CORE_CP_UTF8) {
        uint32_t c = *p;
        // The high bits of the lead byte give the number of continuation bytes. A stray
        // continuation byte or a byte from 0xF8 up gives -1, and becomes U+FFFD at the cost of one
        // byte.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            *code = 0xFFFD;
            return 1;
        }
        c = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminator fails this test too, so a sequence cut off by the end of the text is
            // not read past its zero byte.
            if ((p[i] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Only the bytes that matched are used up, so the byte that broke the sequence is decoded
        // next: E3 81 41 gives U+FFFD for two bytes, then 'A'.
        if (i <= extra || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            *code = 0xFFFD;
            return static_cast<size_t>(i);
        }
        *code = c;
        return static_cast<size_t>(extra + 1);
    }
    if (*p < 0x80) {
        *code = *p;
        return 1;
    }
    if (codePage == CORE_CP_SHIFT_JIS) {
        // Half-width katakana take one byte each and map in a straight run: 0xA1 to U+FF61, 0xB1
        // to U+FF71.
        if (*p >= 0xA1 && *p <= 0xDF) {
            *code = 0xFF61 + (*p - 0xA1);
            return 1;
        }
        *code = 0xFFFD;
        // Any other byte from 0x80 up is taken as the first of two. If the terminator follows,
        // only one byte is used, so that the caller's loop still meets the terminator.
        return p[1] ? 2 : 1;
    }
    *code = 0xFFFD;
    return 1;
}

static size_t PutUtf16(uint32_t c, char16_t *out) {
    if (c >= 0x10000) {
        // For U+1F600 the rest after 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its
        // low ten bits 0x200 give 0xDE00.
        out[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(c);
    return 1;
}

static size_t GetUtf16(const char16_t *s, uint32_t *code) {
    uint32_t c = s[0];
    // s[1] can be read because s[0] is not the terminator here. If s[1] is the terminator the pair
    // test fails, and the lone surrogate becomes U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
        *code = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
        return 2;
    }
    *code = (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c;
    return 1;
}

static size_t PutNarrow(uint32_t c, int codePage, char *out) {
    if (codePage == CORE_CP_UTF8) {
        if (c < 0x80) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = static_cast<char>(0xC0 | (c >> 6));
            out[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        // Example: U+3042 is written as E3 81 82.
        if (c < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (c >> 12));
            out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    // The reverse of the katakana run in DecodeChar: U+FF71 goes back to 0xB1.
    if (codePage == CORE_CP_SHIFT_JIS && c >= 0xFF61 && c <= 0xFF9F) {
        out[0] = static_cast<char>(0xA1 + (c - 0xFF61));
        return 1;
    }
    // U+FFFD also ends up as '?', so a character that DecodeChar could not map does not come back
    // from a round trip.
    out[0] = c < 0x80 ? static_cast<char>(c) : '?';
    return 1;
}

int CoreTextToUtf16(const char *src, int codePage, char16_t *dst, size_t dstUnits) {
    if (!src || !dst || dstUnits == 0) return -1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(src);
    size_t n = 0;
    for (;;) {
        uint32_t c;
        size_t used = DecodeChar(p, codePage, &c);
        if (!used) break;
        char16_t tmp[2];
        size_t k = PutUtf16(c, tmp);
        // The extra 1 keeps room for the terminator, and a surrogate pair goes in whole or not at
        // all: with dstUnits 2, U+1F600 gives an empty string.
        if (n + k + 1 > dstUnits) break;
        for (size_t i = 0; i < k; ++i) dst[n++] = tmp[i];
        p += used;
    }
    dst[n] = 0;
    return static_cast<int>(n);
}

size_t CoreTextToUtf16Length(const char *src, int codePage) {
    if (!src) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(src);
    size_t n = 0;
    for (;;) {
        uint32_t c;
        size_t used = DecodeChar(p, codePage, &c);
        if (!used) break;
        // Must count as PutUtf16 writes; a buffer of this length plus one then holds the whole
        // conversion.
        n += c >= 0x10000 ? 2 : 1;
        p += used;
    }
    return n;
}

int CoreUtf16ToText(const char16_t *src, int codePage, char *dst, size_t dstBytes) {
    if (!src || !dst || dstBytes == 0) return -1;
    size_t n = 0;
    while (*src) {
        uint32_t c;
        size_t used = GetUtf16(src, &c);
        char tmp[4];
        size_t k = PutNarrow(c, codePage, tmp);
        // A character that does not fit is left out whole, so the text never ends inside a UTF-8
        // sequence. Four bytes hold one three-byte character and the terminator.
        if (n + k + 1 > dstBytes) break;
        std::memcpy(dst + n, tmp, k);
        n += k;
        src += used;
    }
    dst[n] = 0;
    return static_cast<int>(n);
}

size_t CoreUtf16ToUtf8(const char16_t *src, size_t units, char *out) {
    size_t n = 0, i = 0;
    while (i < units) {
        uint32_t c;
        // The input is bounded by units and not by a terminator, so i + 1 is checked before the
        // low surrogate is read, and zero units are converted like other characters.
        if (src[i] >= 0xD800 && src[i] < 0xDC00 && i + 1 < units && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000) {
            c = 0x10000 + ((src[i] - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            i += 2;
        } else {
            c = (src[i] >= 0xD800 && src[i] < 0xE000) ? 0xFFFD : src[i];
            i += 1;
        }
        // There is no bounds check on out: a single unit yields at most 3 bytes and a pair yields
        // 4 for its two units, hence the caller's units * 3 + 1 bytes.
        n += PutNarrow(c, CORE_CP_UTF8, out + n);
    }
    out[n] = 0;
    return n;
}

int CoreFormatNarrowV(char *buffer, size_t bufferBytes, int, const char *format, va_list args) {
    if (!buffer || bufferBytes == 0) return 0;
    int n = std::vsnprintf(buffer, bufferBytes, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // vsnprintf returns the length of the uncut text, so a cut result is brought down to what the
    // buffer holds: 20 characters into 8 bytes return 7.
    return static_cast<size_t>(n) < bufferBytes ? n : static_cast<int>(bufferBytes - 1);
}

// A small printf over UTF-16 format text: each conversion is formatted by the C library with a
// narrow copy of its specification; %s takes UTF-16 text, %hs narrow text of the char format.
int CoreFormatUtf16V(char16_t *buffer, size_t bufferUnits, const char16_t *format, va_list args) {
    if (!buffer || bufferUnits == 0) return 0;
    size_t n = 0;
    auto put = [&](char16_t c) -> bool {
        // Keeps one unit for the terminator. The false return travels through ok and ends the main
        // loop.
        if (n + 1 >= bufferUnits) return false;
        buffer[n++] = c;
        return true;
    };
    auto putNarrow = [&](const char *s) -> bool {
        char16_t tmp[2];
        const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
        for (;;) {
            uint32_t c;
            size_t used = DecodeChar(p, CORE_CP_UTF8, &c);
            if (!used) return true;
            size_t k = PutUtf16(c, tmp);
            for (size_t i = 0; i < k; ++i)
                if (!put(tmp[i])) return false;
            p += used;
        }
    };
    const char16_t *f = format;
    bool ok = true;
    while (ok && f && *f) {
        if (*f != u'%') {
            ok = put(*f++);
            continue;
        }
        // The limits 8, 16 and 24 on the copied flags and digits leave room in these 32 bytes for
        // "ll", the conversion letter and the zero.
        char spec[32];
        size_t sl = 0;
        spec[sl++] = '%';
        ++f;
        if (*f == u'%') {
            ok = put(u'%');
            ++f;
            continue;
        }
        while (*f && std::strchr("-+ #0", static_cast<char>(*f)) && *f < 0x80 && sl < 8) spec[sl++] = static_cast<char>(*f++);
        int width = -1, prec = -1;
        bool starWidth = false, starPrec = false;
        if (*f == u'*') {
            starWidth = true;
            spec[sl++] = '*';
            ++f;
        } else
            while (*f >= u'0' && *f <= u'9' && sl < 16) spec[sl++] = static_cast<char>(*f++);
        if (*f == u'.') {
            spec[sl++] = '.';
            ++f;
            if (*f == u'*') {
                starPrec = true;
                spec[sl++] = '*';
                ++f;
            } else
                while (*f >= u'0' && *f <= u'9' && sl < 24) spec[sl++] = static_cast<char>(*f++);
        }
        // The star values are taken before the value itself, because va_arg must follow the
        // caller's order: width, precision, value.
        if (starWidth) width = va_arg(args, int);
        if (starPrec) prec = va_arg(args, int);
        int longs = 0, shorts = 0;
        bool i64 = false, sizeT = false;
        // Length letters are counted but not copied to spec, since integers go to the C library as
        // long long whatever size was given.
        for (;;) {
            if (*f == u'l') {
                ++longs;
                ++f;
            } else if (*f == u'h') {
                ++shorts;
                ++f;
            } else if (*f == u'z') {
                sizeT = true;
                ++f;
            } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
                i64 = true;
                f += 3;
            } else
                break;
        }
        const char16_t conv = *f;
        // A format that ends inside a specification stops here, and the unfinished part writes
        // nothing.
        if (!conv) break;
        ++f;
        char out[512];
        out[0] = 0;
        // spec may still contain '*', so snprintf must get the matching ints ahead of the value.
        // The result is cut to 511 characters.
        auto fmt1 = [&](auto value) {
            if (starWidth && starPrec)
                std::snprintf(out, sizeof out, spec, width, prec, value);
            else if (starWidth)
                std::snprintf(out, sizeof out, spec, width, value);
            else if (starPrec)
                std::snprintf(out, sizeof out, spec, prec, value);
            else
                std::snprintf(out, sizeof out, spec, value);
        };
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            const bool isSigned = conv == u'd' || conv == u'i';
            spec[sl++] = 'l';
            spec[sl++] = 'l';
            spec[sl++] = static_cast<char>(conv);
            spec[sl] = 0;
            long long v;
            // The argument is read in the type the caller passed and only then widened; reading
            // another type would upset the arguments after it.
            if (i64 || longs >= 2)
                v = va_arg(args, long long);
            else if (sizeT)
                v = static_cast<long long>(va_arg(args, size_t));
            else if (longs == 1)
                v = isSigned ? static_cast<long long>(va_arg(args, long)) : static_cast<long long>(va_arg(args, unsigned long));
            else
                v = isSigned ? static_cast<long long>(va_arg(args, int)) : static_cast<long long>(va_arg(args, unsigned int));
            if (!isSigned && !(i64 || longs >= 2 || sizeT) && longs == 0) v &= 0xFFFFFFFFll;
            // A short or char argument arrives promoted to int, so the h letters cut it back: %hu
            // of 65537 prints 1, and %hhd of 255 prints -1.
            if (shorts == 1) v = isSigned ? static_cast<short>(v) : static_cast<unsigned short>(v);
            if (shorts >= 2) v = isSigned ? static_cast<signed char>(v) : static_cast<unsigned char>(v);
            fmt1(v);
            ok = putNarrow(out);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            spec[sl++] = static_cast<char>(conv);
            spec[sl] = 0;
            fmt1(va_arg(args, double));
            ok = putNarrow(out);
            break;
        }
        case u'p': {
            std::snprintf(out, sizeof out, "%p", va_arg(args, void *));
            ok = putNarrow(out);
            break;
        }
        case u'c': {
            ok = put(static_cast<char16_t>(va_arg(args, int)));
            break;
        }
        case u's':
        case u'S': {
            // %S is narrow with or without h. %ls reads UTF-16 just as %s does, since longs is not
            // looked at.
            const bool narrow = (conv == u's' && shorts > 0) || (conv == u'S');
            spec[sl] = 0;
            // Text is padded and cut by hand, so the flags, width and precision are read back out
            // of spec.
            int w = 0, pr = -1;
            bool left = std::strchr(spec, '-') != nullptr;
            // Width and precision count UTF-16 units.
            {
                const char *q = spec + 1;
                while (*q && std::strchr("-+ #0", *q)) ++q;
                if (*q == '*') {
                    w = width < 0 ? 0 : width;
                    ++q;
                } else
                    while (*q >= '0' && *q <= '9') w = w * 10 + (*q++ - '0');
                if (*q == '.') {
                    ++q;
                    if (*q == '*') {
                        // A negative star precision stays negative and means no limit, while a '.'
                        // without digits gives 0 and prints none of the text.
                        pr = prec;
                        ++q;
                    } else {
                        pr = 0;
                        while (*q >= '0' && *q <= '9') pr = pr * 10 + (*q++ - '0');
                    }
                }
            }
            char16_t tmp[1024];
            const char16_t *s;
            if (narrow) {
                const char *ns = va_arg(args, const char *);
                // Narrow text is cut to the 1,023 units that tmp holds beside its terminator;
                // UTF-16 text is used in place and has no such limit.
                CoreTextToUtf16(ns ? ns : "(null)", CORE_CP_UTF8, tmp, 1024);
                s = tmp;
            } else {
                s = va_arg(args, const char16_t *);
                if (!s) s = u"(null)";
            }
            // The full length is measured before the precision is applied, so the text must be
            // terminated even when a precision is given. Width 5 and precision 2 on "abc" give len
            // 2 and pad 3: three spaces, then "ab".
            size_t len = CoreUtf16Length(s);
            if (pr >= 0 && static_cast<size_t>(pr) < len) len = static_cast<size_t>(pr);
            size_t pad = static_cast<size_t>(w) > len ? static_cast<size_t>(w) - len : 0;
            if (!left)
                for (size_t i = 0; ok && i < pad; ++i) ok = put(u' ');
            for (size_t i = 0; ok && i < len; ++i) ok = put(s[i]);
            if (left)
                for (size_t i = 0; ok && i < pad; ++i) ok = put(u' ');
            break;
        }
        default:
            // An unknown conversion comes out as '%' and its letter, without flags or digits, and
            // takes no value argument.
            ok = put(u'%') && put(conv);
            break;
        }
    }
    // put stops at bufferUnits - 1, so the terminator has its place, and a cut text returns its
    // cut length.
    buffer[n] = 0;
    return static_cast<int>(n);
}

int CoreFormatNarrowVa(char *buffer, size_t bufferBytes, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CoreFormatNarrowV(buffer, bufferBytes, CoreNarrowCodePage(), format, args);
    va_end(args);
    return n;
}
