// The engine's text helpers (see EngineText.h).
#include "EngineText.h"

#include "CodePageText.h"
#include "MdChar.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// ---- Result rings --------------------------------------------------------------------------------

template <class T>
struct ResultRing {
    // The ring owns the strings that the returned pointers point into, so a slot may be
    // overwritten only by a later Next().
    T slots[10];
    // Starts at the last slot, so the first Next() wraps round to slot 0.
    unsigned index = 9;
    T &Next() {
        index = (index + 1) % 10;
        return slots[index];
    }
};

// Moves the result into the next slot and returns a pointer to the slot's own text. The pointer
// has to be taken after the move: a short string may sit inside the string object itself, so a
// pointer into the moved-from value would not survive.
template <class T>
const typename T::value_type *Keep(ResultRing<T> &ring, T &&value) {
    T &slot = ring.Next();
    slot = std::move(value);
    return slot.c_str();
}

// Maps null to an empty view, so the pointer functions need no null check of their own. The length
// comes from the first NUL, so text after a NUL is not seen on this path.
std::string_view View(const char *text) { return text ? std::string_view(text) : std::string_view(); }

std::u16string_view View(const char16_t *text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// ---- UTF-8 and UTF-16 ----------------------------------------------------------------------------

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point that is no surrogate and no higher than 0x10FFFF, which the byte ranges in
// Utf8ToWideString ensure. Example: U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give
// 0xD83D and its low ten bits 0x200 give 0xDE00.
void AppendCodePoint(std::u16string &out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 without NULs and without unpaired surrogates, appended as UTF-8 by the media layer's
// converter. The run is at most kMaxUtf16Run units, so the converter's int result holds its size.
constexpr size_t kMaxUtf16Run = size_t(1) << 24;

// Grows the string to the worst case, lets the converter write straight into it, then cuts it back
// to what was written.
void AppendWellFormedUtf16(std::string &out, std::u16string_view run) {
    if (run.empty()) return;
    const size_t at = out.size();
    const size_t room = run.size() * 3 + 1;  // 3 bytes per unit at most, and the terminator
    out.resize(at + room);
    const int written = ConvertStringCharCode(run.data(), static_cast<ptrdiff_t>(run.size()), CHAR_CODE_FORMAT_UTF16LE,
                                              &out[at], room, CHAR_CODE_FORMAT_UTF8);
    // The converter's count includes the terminator, which is taken off here. A count of 1 or less
    // leaves the string as it was before the call.
    out.resize(at + (written > 1 ? static_cast<size_t>(written) - 1 : 0));
}

// A sign that the text holds a code block (or is one byte short of one).
constexpr char kBlockByte = 0x01;

// The byte count of the code block at text[i] (text[i] is 0x01), cut at the end of the text.
size_t BlockBytes(std::string_view text, size_t i) {
    // The length byte does not count the 0x01, hence the + 1: 01 02 09 is a block of 3 bytes. A
    // 0x01 at the very end of the text counts as 1 byte. The result is at least 1, so loops that
    // advance by it always move on.
    const size_t length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) + 1u : 1u;
    return length < text.size() - i ? length : text.size() - i;
}

}  // namespace

// Decodes one sequence per round: the lead byte fixes how many bytes must follow and the range
// allowed for the first of them, and the inner loop gathers the payload bits.
std::u16string Utf8ToWideString(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    // No more units than bytes can come out: even a 4-byte sequence gives just 2 units, so the
    // reserve above is enough.
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms; they fall to the
        // last branch, as stray continuation bytes do.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        for (; got < need && j < n; ++got, ++j) {
            const unsigned char c = static_cast<unsigned char>(s[j]);
            if (c < lo || c > hi) break;
            cp = (cp << 6) | (c & 0x3F);
            // The narrowed range applies to the second byte alone; later bytes take the full
            // 80..BF.
            lo = 0x80;
            hi = 0xBF;
        }
        if (got < need) {
            out.push_back(kReplacement);  // one replacement for the ill-formed prefix
        } else {
            AppendCodePoint(out, cp);
        }
        // The byte that broke a sequence is not consumed but read again as a possible lead.
        // Example: E2 82 41 gives one U+FFFD and then "A", so a cut character never swallows the
        // text after it.
        i = j;
    }
    return out;
}

std::string WideToUtf8String(std::u16string_view s) {
    // The media layer's converter would join a high surrogate with whatever follows it, write a
    // lone low surrogate as three bytes and stop at a NUL. Here an unpaired surrogate becomes
    // U+FFFD and a NUL is kept, so the text goes to the converter in runs it takes as they are.
    static constexpr char16_t kReplacementText[] = {kReplacement};
    std::string out;
    out.reserve(s.size() * 3 / 2 + 1);
    size_t runStart = 0;
    size_t i = 0;
    while (i < s.size()) {
        // Tested only between whole characters, so a long text is never split in the middle of a
        // surrogate pair.
        if (i - runStart >= kMaxUtf16Run) {
            AppendWellFormedUtf16(out, s.substr(runStart, i - runStart));
            runStart = i;
        }
        const char16_t u = s[i];
        if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            i += 2;
        } else if (u != 0 && !IsHighSurrogate(u) && !IsLowSurrogate(u)) {
            ++i;
        } else {
            // The pending run has to be written before the NUL or replacement, or the output would
            // be out of order. The next run then starts after this unit.
            AppendWellFormedUtf16(out, s.substr(runStart, i - runStart));
            if (u == 0) out.push_back('\0');
            else AppendWellFormedUtf16(out, std::u16string_view(kReplacementText, 1));
            runStart = ++i;
        }
    }
    AppendWellFormedUtf16(out, s.substr(runStart));
    return out;
}

// Each pointer function declares its own ring, so calls of one do not use up the slots of another.
const char16_t *Utf8ToWide(const char *text) {
    thread_local ResultRing<std::u16string> ring;
    return Keep(ring, Utf8ToWideString(View(text)));
}

const char *WideToUtf8(const char16_t *text) {
    thread_local ResultRing<std::string> ring;
    return Keep(ring, WideToUtf8String(View(text)));
}

// ---- Locale code page ----------------------------------------------------------------------------

int LocaleCodePage(const char *localeName) {
    // A null name reads like one without digits: code page 0.
    if (!localeName) return 0;
    const char *p = std::strchr(localeName, '.');
    p = p ? p + 1 : localeName;
    // atoi's reading: optional blanks and sign, then digits; clamped instead of overflowing.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamped after each digit, so the value before the next multiplication is at most INT_MAX
        // and the long long cannot overflow however many digits follow.
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string WideToLocaleString(std::u16string_view text, const char *localeName) {
    // Only the mark is dropped; after U+FFFE the remaining units are converted in the order they
    // stand, without swapping bytes.
    if (text.size() >= 2 && (text[0] == 0xFEFF || text[0] == 0xFFFE)) text.remove_prefix(1);
    return WideToCodePageText(text, LocaleCodePage(localeName));
}

std::u16string LocaleToWideString(std::string_view text, const char *localeName) {
    return CodePageTextToWide(text, LocaleCodePage(localeName));
}

std::string Utf8ToLocaleString(std::string_view text, const char *localeName) {
    return WideToCodePageText(Utf8ToWideString(text), LocaleCodePage(localeName));
}

const char *ConvertWideToLocaleText(const char16_t *text, const char *localeName) {
    thread_local ResultRing<std::string> ring;
    return Keep(ring, WideToLocaleString(View(text), localeName));
}

const char16_t *ConvertLocaleTextToWide(const char *text, const char *localeName) {
    thread_local ResultRing<std::u16string> ring;
    return Keep(ring, LocaleToWideString(View(text), localeName));
}

std::string ConvertLocaleTextToUtf8(const char *text, int *lengthOut, const char *localeName) {
    std::string out;
    if (text && *text) out = WideToUtf8String(LocaleToWideString(text, localeName));
    // The count saturates at INT_MAX, since the size may not fit an int; the returned string is
    // still whole.
    if (lengthOut) *lengthOut = static_cast<int>(out.size() < INT_MAX ? out.size() : INT_MAX);
    return out;
}

const char *ConvertUtf8ToLocaleText(const char *text, const char *localeName) {
    thread_local ResultRing<std::string> ring;
    return Keep(ring, Utf8ToLocaleString(View(text), localeName));
}

// Cuts the text at the code blocks, converts each stretch between them on its own and copies the
// blocks byte for byte, since their operands would be altered by a code page conversion.
std::string ConvertCodedTextToUtf8(const char *text, const char *localeName) {
    const std::string_view s = View(text);
    if (s.find(kBlockByte) == std::string_view::npos) return ConvertLocaleTextToUtf8(text, nullptr, localeName);
    const int codePage = LocaleCodePage(localeName);
    std::string out;
    out.reserve(4 * s.size() + 2);
    size_t runStart = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != kBlockByte) {
            ++i;
            continue;
        }
        out += WideToUtf8String(CodePageTextToWide(s.substr(runStart, i - runStart), codePage));
        // Must be tested before the block is copied. On giving up, everything gathered so far is
        // dropped and the text is converted again from its start, so the result is never a mixture
        // of both ways.
        if (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 16)
            return ConvertLocaleTextToUtf8(text, nullptr, localeName);
        // A block cut off by the end of the text is copied as far as it goes.
        const size_t block = BlockBytes(s, i);
        out.append(s.data() + i, block);
        i += block;
        runStart = i;
    }
    out += WideToUtf8String(CodePageTextToWide(s.substr(runStart), codePage));
    return out;
}

// ---- Code blocks and searches ----------------------------------------------------------------

bool IsValidUtf8(const char *text) {
    // Looser than Utf8ToWideString: the bytes C0 80 pass here, yet convert to two U+FFFD.
    if (!text) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        const unsigned char b = *p++;
        int follow;
        if (b < 0x80) follow = 0;
        else if ((b & 0xE0) == 0xC0) follow = 1;
        else if ((b & 0xF0) == 0xE0) follow = 2;
        else if ((b & 0xF8) == 0xF0) follow = 3;
        else return false;
        for (; follow > 0; --follow, ++p) {
            if ((*p & 0xC0) != 0x80) return false;  // also stops at the NUL
        }
    }
    return true;
}

int FindTextSkippingCodeBlocks(std::string_view text, std::string_view pattern, int start) {
    // Longer texts are refused because the index is returned as an int.
    if (pattern.empty() || text.size() > static_cast<size_t>(INT_MAX)) return -1;
    // A negative start searches from the beginning. For short patterns, start should not lie
    // inside a block: blocks are recognised only from their 0x01, so the remaining operands would
    // be searched as text.
    const size_t from = start > 0 ? static_cast<size_t>(start) : 0;
    // This plain search does look inside blocks, so a long pattern can match there.
    if (pattern.size() > 3) {
        const size_t at = text.find(pattern, from);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    }
    const bool patternIsBlock = pattern[0] == kBlockByte;
    size_t i = from;
    // Written as a sum because text.size() - pattern.size() would wrap round when the pattern is
    // longer than the text.
    while (i + pattern.size() <= text.size()) {
        // Example: searching "A" in 01 02 41 41 skips the 3-byte block, whose operand is also 41,
        // and returns 3. A pattern that starts with 0x01 is instead compared at every byte.
        if (text[i] == kBlockByte && !patternIsBlock) {
            i += BlockBytes(text, i);
        } else if (text.compare(i, pattern.size(), pattern) == 0) {
            return static_cast<int>(i);
        } else {
            ++i;
        }
    }
    return -1;
}

std::string StripCodeBlocks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != kBlockByte) {
            out.push_back(text[i++]);
            continue;
        }
        // The kind is the third byte of a block; -1, which matches no kind, stands for a text that
        // ends before it.
        const int kind = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : -1;
        // Kind 1 advances by a fixed 3 bytes and does not consult the length byte.
        if (kind == 1) {
            out.push_back('\\');
            i += 3;
            continue;
        }
        i += BlockBytes(text, i);
        // Example: a kind 9 block followed by "Sword,12]ok" leaves "Swordok". Without a comma, all
        // the remaining text is kept and the loop ends. The search for "]" starts at the comma, so
        // a "]" before it stays as text.
        if (kind == 9) {
            const size_t comma = text.find(',', i);
            out.append(text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i));
            if (comma == std::string_view::npos) break;
            i = comma;
        }
        if (kind == 9 || kind == 23 || kind == 34) {
            const size_t close = text.find(']', i);
            // With no closing "]" the rest of the text is dropped.
            if (close == std::string_view::npos) break;
            i = close + 1;
        }
    }
    return out;
}

// ---- Small helpers -----------------------------------------------------------------------------

namespace {

// Shared by the byte and UTF-16 versions. The views must not point into a string that was moved in
// as text, because replacing rewrites or reallocates that buffer.
template <class S, class V>
S ReplaceAll(S text, V from, V to) {
    if (from.empty()) return text;
    size_t p = text.find(from);
    while (p != S::npos) {
        text.replace(p, from.size(), to);
        // Continues behind the inserted text, so replacing "a" by "aa" ends instead of growing for
        // ever.
        p = text.find(from, p + to.size());
    }
    return text;
}

}  // namespace

std::string ReplaceAllText(std::string text, std::string_view from, std::string_view to) {
    return ReplaceAll(std::move(text), from, to);
}

std::u16string ReplaceAllWide(std::u16string text, std::u16string_view from, std::u16string_view to) {
    return ReplaceAll(std::move(text), from, to);
}

// Keeps its own ring of plain buffers, so no allocation is needed and a result lasts for nine
// further calls on the same thread.
const char *IntToText(int value) {
    thread_local char buffers[10][256];
    thread_local unsigned index = 9;
    index = (index + 1) % 10;
    char *out = buffers[index];
    char digits[16];
    int n = 0;
    // Through unsigned arithmetic, so INT_MIN needs no special case.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Collects the digits from the lowest up, to be copied out in reverse below. The test comes at
    // the end so that 0 still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char *p = out;
    if (value < 0) *p++ = '-';
    while (n > 0) *p++ = digits[--n];
    *p = '\0';
    return out;
}

// Because "&" and "=" pass unchanged, a whole "key=value&key=value" string can be given; a value
// that contains them itself is not escaped.
std::string EncodeUrl(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, since a byte from 0x80 up could be negative as a char and would then index
        // outside the digit table. UTF-8 text is encoded byte by byte: C3 A9 becomes "%C3%A9".
        const unsigned char b = static_cast<unsigned char>(ch);
        const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (alnum || b == '*' || b == '.' || b == '-' || b == '_' || b == '&' || b == '=') {
            out.push_back(ch);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::string EncodeBase64(const void *bytes, size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!bytes || length == 0) return std::string();
    // Keeps the output size computed below from wrapping round; such a length gives an empty
    // string.
    if (length > (SIZE_MAX / 4) * 3 - 3) return std::string();
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    // Filled with "=" beforehand, so the tail only writes its data characters and the padding is
    // already there.
    std::string out((length + 2) / 3 * 4, '=');
    char *o = &out[0];
    size_t i = 0;
    // Each 3 bytes become four 6-bit indexes: "Man" is 4D 61 6E and gives "TWFu".
    for (; i + 3 <= length; i += 3, o += 4) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    // One or two bytes are left, with zero bits in place of the absent ones. "M" gives "TQ==", and
    // a second byte fills the third character too.
    if (i < length) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (i + 1 < length ? uint32_t(p[i + 1]) << 8 : 0u);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (i + 1 < length) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Walks the text by lead bytes: "A" counts 1, U+30A2 (E3 82 A2) counts 2 and U+FF71 (EF BD B1)
// counts 1. The bytes after a lead are not checked, only kept from running past the NUL.
int CountHalfWidthUnits(const char *text) {
    if (!text) return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int width = 0;
    while (*p) {
        const unsigned char b = *p;
        if (b >= 0x20 && b <= 0x7E) {
            ++width;
            ++p;
            continue;
        }
        int length;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) length = 3;
        else if (b >= 0xF0 && b <= 0xF4) length = 4;
        else {
            ++p;  // control bytes, stray continuation bytes and impossible lead bytes
            continue;
        }
        // The character spans the bytes its lead byte announces, cut short at the NUL.
        int got = 1;
        while (got < length && p[got] != 0) ++got;
        // The three byte ranges are U+FF66..U+FF7F, U+FF80..U+FFBF and U+FFC0..U+FFDF. The test on
        // got comes first, so a character cut short is not taken for one of these and counts 2.
        const bool halfWidthForm = got == 3 && p[0] == 0xEF &&
                                   ((p[1] == 0xBD && p[2] >= 0xA6 && p[2] <= 0xBF) || (p[1] == 0xBE && p[2] >= 0x80 && p[2] <= 0xBF) ||
                                    (p[1] == 0xBF && p[2] >= 0x80 && p[2] <= 0x9F));
        width += halfWidthForm ? 1 : 2;
        p += got;
    }
    return width;
}

// Unlike LocaleCodePage it takes a view, so each read is checked against the end rather than
// stopped by a NUL.
int ReadLeadingDecimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // The limit is one above INT_MAX so that "-2147483648" still reaches INT_MIN; a positive
        // value of that size is brought down to INT_MAX after the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The byte at end is the first one left out, and it exists because the text is longer than the
    // limit. Example: 61 C3 A9 with a limit of 2 finds the continuation byte A9 there, steps back
    // to C3 and keeps just "a".
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character the limit cuts (at most
    // three: stray continuation bytes are bytes of their own).
    while (end > 0 && maxBytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
