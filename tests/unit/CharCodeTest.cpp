// Character-code formats and conversions.
#include "MdChar.h"
#include "MdCharInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs the character-code functions on literal byte tables and compares the sizes they return and
// the bytes they write. Texts are built by B or S, closed by Z with one zero code unit of the
// format's width, and printed through Hex when a comparison fails. The earlier tests pin single
// rules with hand-made rows, while the last two use Encode and Convert to send whole code pages
// and random text through the same functions. String conversions return bytes with the terminator
// counted, whereas WriteCharCode returns the bytes of the one character. DefaultFormats changes
// formats shared by the whole process and sets the character format back at its end.
typedef std::vector<uint8_t> Bytes;

Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Stops at the first zero byte, as strlen does, and adds no terminator; callers pass the result to
// Z when they need one.
Bytes S(const char *s) { return Bytes(s, s + std::strlen(s)); }

// Appends the terminator of the format.
Bytes Z(Bytes b, int format) {
    // The format must be a listed one: GetCodeUnitBytes gives -1 for others, which the cast would
    // turn into a huge count. Rows that test an unlisted source format therefore close their text
    // as 65001.
    b.insert(b.end(), static_cast<size_t>(GetCodeUnitBytes(format)), 0);
    return b;
}

// Two digits, a space and the closing zero fill the four bytes of buf exactly.
std::string Hex(const Bytes &b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// One call of ConvertStringCharCode and its outcome. srcLength counts code units of the source,
// not bytes or characters, and -1 means up to the terminator. dstBytes is the capacity the
// function is told, while the real buffer is larger. An empty expect with result 0 or -1 stands
// for a call that fails as a whole.
struct ConvertCase {
    const char *name;
    Bytes src;
    int srcFormat;
    ptrdiff_t srcLength;
    int dstFormat;
    size_t dstBytes;
    Bytes expect;  // bytes written, terminator included
    int result;
};

}  // namespace

TEST(CharCode, ConvertStringCases) {
    // Short destinations show the two paths apart. With 5 bytes, the first Shift-JIS character
    // takes 3 and the terminator needs 1, so the second one, another 3, is left out and the result
    // is 4. With 3 bytes, the direct path skips the first character and still writes x, giving 2,
    // but the generic path used for 936 stops there and gives 1. Malformed or cut input ends the
    // text at the last whole character, and a character the destination code page lacks is dropped
    // without ending it.
    const ConvertCase cases[] = {
        {"utf8 A to gbk", Z(S("A"), 65001), 65001, -1, 936, 16, B({0x41, 0}), 2},
        {"sjis to utf8", Z(B({0x82, 0xA0}), 932), 932, -1, 65001, 16, B({0xE3, 0x81, 0x82, 0}), 4},
        {"emoji to utf16le", Z(B({0xF0, 0x9F, 0x98, 0x80}), 65001), 65001, -1, 1200, 16,
         B({0x3D, 0xD8, 0x00, 0xDE, 0, 0}), 6},
        {"emoji to sjis dropped", Z(B({0xF0, 0x9F, 0x98, 0x80}), 65001), 65001, -1, 932, 16, B({0}), 1},
        {"utf16le to ascii keeps latin1", Z(B({0xE9, 0x00, 0xAC, 0x20}), 1200), 1200, -1, 32765, 16, B({0xE9, 0}), 2},
        {"1252 0x80 to ascii", Z(B({0x80}), 1252), 1252, -1, 32765, 16, B({0x80, 0}), 2},
        {"utf8 invalid ends", Z(B({'a', 0x80, 'b'}), 65001), 65001, -1, 1200, 16, B({'a', 0, 0, 0}), 4},
        {"utf16 dst of 1 byte", Z(S("ab"), 65001), 65001, -1, 1200, 1, Bytes(), 0},
        {"same format length 3", Z(S("abcdef"), 65001), 65001, 3, 65001, 16, B({'a', 'b', 'c', 0}), 4},
        {"sjis second char skipped", Z(B({0x82, 0xA0, 0x82, 0xA2}), 932), 932, -1, 65001, 5,
         B({0xE3, 0x81, 0x82, 0}), 4},
        {"direct keeps later chars that fit", Z(B({0x82, 0xA0, 'x'}), 932), 932, -1, 65001, 3, B({'x', 0}), 2},
        {"generic stops at first that does not fit", Z(B({0x82, 0xA0, 'x'}), 936), 936, -1, 65001, 3, B({0}), 1},
        {"utf16be to utf32le", Z(B({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41}), 1201), 1201, -1, 32766, 64,
         B({0x00, 0xF6, 0x01, 0x00, 0x41, 0, 0, 0, 0, 0, 0, 0}), 12},
        {"src length in utf16 units, pair counts 2", Z(B({0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}), 1200), 1200, 2, 65001,
         16, B({0xF0, 0x9F, 0x98, 0x80, 0}), 5},
        {"high surrogate cut by length", Z(B({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), 1200), 1200, 2, 65001, 16,
         B({'A', 0}), 2},
        {"utf8 cut by terminator", Z(B({'a', 0xE3, 0x81}), 65001), 65001, -1, 1200, 16, B({'a', 0, 0, 0}), 4},
        {"sjis lead before terminator", Z(B({'a', 0x82}), 932), 932, -1, 65001, 16, B({'a', 0}), 2},
        {"overlong zero ends utf8", Z(B({'a', 0xC0, 0x80, 'b'}), 65001), 65001, -1, 1200, 16, B({'a', 0, 0, 0}), 4},
        {"bom is a character", Z(B({0xEF, 0xBB, 0xBF, 'a'}), 65001), 65001, -1, 1200, 16, B({0xFF, 0xFE, 'a', 0, 0, 0}),
         6},
        {"gbk euro single byte", Z(B({0x80, 'A'}), 936), 936, -1, 65001, 16, B({0xE2, 0x82, 0xAC, 'A', 0}), 5},
        {"1252 to iso-8859-15 euro", Z(B({0x80, 0xA4}), 1252), 1252, -1, 32764, 16, B({0xA4, 0xA4, 0}), 3},
        {"iso-8859-15 A4 to utf16", Z(B({0xA4, 0xBE}), 32764), 32764, -1, 1200, 16, B({0xAC, 0x20, 0x78, 0x01, 0, 0}),
         6},
        {"utf8 to 1252 drops unmapped", Z(S("a\xE3\x81\x82z"), 65001), 65001, -1, 1252, 16, B({'a', 'z', 0}), 3},
        {"big5 to sjis", Z(B({0xA4, 0x40}), 950), 950, -1, 932, 16, B({0x88, 0xEA, 0}), 3},
        {"uhc to utf16", Z(B({0xB0, 0xA1}), 949), 949, -1, 1200, 16, B({0x00, 0xAC, 0, 0}), 4},
        {"unlisted destination", Z(S("a"), 65001), 65001, -1, 1234, 16, Bytes(), 0},
        {"unlisted source gives empty string", Z(S("a"), 65001), 1234, -1, 65001, 16, B({0}), 1},
        {"unlisted same format", Z(S("a"), 65001), 1234, -1, 1234, 16, Bytes(), -1},
        {"utf8 six-byte form", Z(B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 65001), 65001, -1, 32767, 16,
         B({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 8},
    };
    for (const ConvertCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is at least as large as the capacity in each row, and its filling of 0xCC
        // makes a write beyond that capacity visible.
        Bytes dst(64, 0xCC);
        int r = ConvertStringCharCode(c.src.data(), c.srcLength, c.srcFormat, dst.data(), c.dstBytes, c.dstFormat);
        EXPECT_EQ(r, c.result);
        Bytes got(dst.begin(), dst.begin() + static_cast<ptrdiff_t>(c.expect.size()));
        EXPECT_EQ(Hex(got), Hex(c.expect));
        // Bytes between the expected end and the stated capacity are not checked. For a capacity
        // of 16, bytes 16 to 63 must still hold 0xCC.
        for (size_t k = std::max(c.dstBytes, c.expect.size()); k < dst.size(); ++k)
            ASSERT_EQ(dst[k], 0xCC) << "wrote past the buffer at " << k;
        if (c.result > 0 && c.srcFormat != c.dstFormat) {
            // The count without a destination agrees when everything fits.
            if (c.dstBytes >= 16) {
                // Rows with a small capacity are left out because the count ignores the size: the
                // two Shift-JIS characters that give 4 in 5 bytes would count 3 + 3 + 1 = 7 here.
                EXPECT_EQ(ConvertStringCharCode(c.src.data(), c.srcLength, c.srcFormat, nullptr, c.dstBytes,
                                                c.dstFormat),
                          c.result);
            }
        }
    }
}

// A null source converts to just a terminator, whatever length is passed: 2 bytes for UTF-16 and 1
// byte for UTF-8, also when both formats are the same.
TEST(CharCode, NullSourceIsEmpty) {
    // Filled with nonzero values, so that the zeros checked below must have been written by the
    // call.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(ConvertStringCharCode(nullptr, -1, 932, out, sizeof out, 1200), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(ConvertStringCharCode(nullptr, 5, 936, out, sizeof out, 65001), 1);
    EXPECT_EQ(ConvertStringCharCode(nullptr, -1, 65001, out, sizeof out, 65001), 1);
}

TEST(CharCode, NullDestinationCounts) {
    // Without a destination every character counts whatever the size says, on the direct path and
    // on the generic one (a size of 0 there once counted nothing, and callers that size a buffer by
    // the count got none), both ways between each table code page and UTF-8 or UTF-16.
    struct Case {
        const char *name;
        Bytes text;
        int format;
        int utf8Bytes, utf16Bytes; // with the terminator
    };
    // Each text holds two characters. Two three-byte characters make 3 + 3 + 1 = 7 bytes of UTF-8,
    // and 2 + 2 + 2 = 6 of UTF-16. In the Windows-1252 row the euro sign takes 3 bytes and the
    // letter 1, so UTF-8 needs 3 + 1 + 1 = 5.
    const Case cases[] = {
        {"Shift-JIS", B({0x82, 0xA0, 0x82, 0xA2}), 932, 7, 6},
        {"GBK", B({0xC4, 0xE3, 0xBA, 0xC3}), 936, 7, 6},
        {"UHC", B({0xC7, 0xD1, 0xB1, 0xDB}), 949, 7, 6},
        {"Big5", B({0xA4, 0xA4, 0xA4, 0xE5}), 950, 7, 6},
        {"Windows-1252", B({0x80, 0x41}), 1252, 5, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes text = Z(c.text, c.format);
        for (const size_t size : {size_t(0), size_t(1), size_t(64)}) {
            EXPECT_EQ(ConvertStringCharCode(text.data(), -1, c.format, nullptr, size, 65001), c.utf8Bytes) << size;
            EXPECT_EQ(ConvertStringCharCode(text.data(), -1, c.format, nullptr, size, 1200), c.utf16Bytes) << size;
        }
        // Back from UTF-8: the code page's own bytes and its terminator.
        Bytes utf8(size_t(c.utf8Bytes), 0);
        // The buffer is exactly as large as the count, so this also proves that a counted size is
        // enough. It must succeed before the next call, which reads these bytes as its source.
        ASSERT_EQ(ConvertStringCharCode(text.data(), -1, c.format, utf8.data(), utf8.size(), 65001), c.utf8Bytes);
        // The size of text already includes the terminator added by Z, as the returned count does.
        EXPECT_EQ(ConvertStringCharCode(utf8.data(), -1, 65001, nullptr, 0, c.format), int(text.size()));
    }
}

// The text is given without its terminator. A code of 0 is told apart by bytes: one code unit
// means the terminator was read, and 0 means no character could be read.
struct CharCase {
    Bytes text;
    int format;
    uint32_t code;
    int bytes;
};

TEST(CharCode, ReadCharCode) {
    // The odd rows follow from the bit arithmetic. 0xE3 0x01 0x02 gives (3 << 12) + (1 << 6) + 2 =
    // 0x3042, although the last two are not proper continuation bytes. The units 0xD83D and 0x0041
    // give 0x10000 + (0x3D << 10) + 0x41 = 0x1F441. A lead byte or high surrogate directly before
    // a zero unit is refused instead, so a reader does not step over the end of the string.
    const CharCase cases[] = {
        {B({0x82, 0xA0}), 932, 0x82A0, 2},
        {B({0x41}), 932, 0x41, 1},
        {B({0xA0}), 932, 0xA0, 1},
        {B({0xB0, 0xA1}), 949, 0xB0A1, 2},
        {B({0x80, 0x41}), 936, 0x80, 1},
        {B({0xE9}), 1252, 0xE9, 1},
        {B({0xE3, 0x81, 0x82}), 65001, 0x3042, 3},
        {B({0xE3, 0x01, 0x02}), 65001, 0x3042, 3},  // following bytes' top bits are not tested
        {B({0xC0, 0x81}), 65001, 0x01, 2},          // overlong forms are read as they are
        {B({0x80}), 65001, 0, 0},
        {B({0xFE}), 65001, 0, 0},
        {B({0x3D, 0xD8, 0x00, 0xDE}), 1200, 0x1F600, 4},
        {B({0x00, 0xDE}), 1200, 0xDE00, 2},  // a lone low surrogate
        {B({0x3D, 0xD8, 0x41, 0x00}), 1200, 0x1F441, 4},  // the second unit is not tested
        {B({0xD8, 0x3D, 0xDE, 0x00}), 1201, 0x1F600, 4},
        {B({0x00, 0xF6, 0x01, 0x00}), 32766, 0x1F600, 4},
        {B({0x00, 0x01, 0xF6, 0x00}), 32767, 0x1F600, 4},
        {B({0x41}), 1234, 0, 0},
        {B({}), 65001, 0, 1},  // terminator
        {B({}), 1200, 0, 2},
        {B({0x82}), 932, 0, 0},         // lead byte before the terminator
        {B({0x3D, 0xD8}), 1200, 0, 0},  // high surrogate before the terminator
    };
    for (const CharCase &c : cases) {
        // Z cannot close a text in the unlisted format 1234, which has no unit size.
        Bytes t = Z(c.text, c.format == 1234 ? 65001 : c.format);
        // Spare zeros keep a read of several bytes from a cut character inside the vector.
        t.resize(t.size() + 8, 0);
        // A value no row expects, so a call that leaves the size unset fails the check.
        int bytes = -5;
        EXPECT_EQ(ReadCharCode(t.data(), c.format, &bytes), c.code) << Hex(c.text) << " in " << c.format;
        EXPECT_EQ(bytes, c.bytes) << Hex(c.text) << " in " << c.format;
        // Starts above zero to show that the units are added to the counter rather than stored in
        // it. A surrogate pair of 4 bytes in UTF-16 moves it from 10 to 12, the terminator adds 1,
        // and unreadable input leaves it alone.
        size_t units = 10;
        ReadCharCodeCounted(t.data(), c.format, nullptr, &units);
        int unit = GetCodeUnitBytes(c.format);
        EXPECT_EQ(units, 10 + (unit > 0 ? static_cast<size_t>(c.bytes / unit) : 0));
    }
}

TEST(CharCode, CharBytes) {
    // The size comes from the first unit alone: 0x81 in 932 counts 2 even though a zero follows,
    // where ReadCharCode would refuse the character. Unreadable first bytes and unlisted formats
    // give -1 here, not 0.
    const struct {
        Bytes text;
        int format;
        int bytes;
    } cases[] = {
        {B({0x81}), 932, 2}, {B({0x9F}), 932, 2}, {B({0xA0}), 932, 1}, {B({0xE0}), 932, 2}, {B({0xFC}), 932, 2},
        {B({0xFD}), 932, 1}, {B({0x81}), 936, 2}, {B({0x7F}), 950, 1}, {B({0xFF}), 949, 1}, {B({0xFF}), 1252, 1},
        {B({0x41, 0}), 32766, 4}, {B({0x00, 0xD8}), 1200, 4}, {B({0xD8, 0x00}), 1201, 4}, {B({0x00, 0xDC}), 1200, 2},
        {B({0x7F}), 65001, 1}, {B({0xC2}), 65001, 2}, {B({0xE0}), 65001, 3}, {B({0xF0}), 65001, 4},
        {B({0xF8}), 65001, 5}, {B({0xFC}), 65001, 6}, {B({0xBF}), 65001, -1}, {B({0xFE}), 65001, -1},
        {B({0x41}), 0, -1},
    };
    for (const auto &c : cases) {
        Bytes t = c.text;
        // Filled up to 8 bytes, more than the longest form of 6, so looking at the following bytes
        // stays inside the vector.
        t.resize(8, 0);
        EXPECT_EQ(GetCharBytes(t.data(), c.format), c.bytes) << Hex(c.text) << " in " << c.format;
        // The same answer is expected from the function that takes its arguments in the other
        // order.
        EXPECT_EQ(CountCharBytes(c.format, t.data()), c.bytes);
    }
    EXPECT_EQ(GetCodeUnitBytes(932), 1);
    EXPECT_EQ(GetCodeUnitBytes(1201), 2);
    EXPECT_EQ(GetCodeUnitBytes(32767), 4);
    EXPECT_EQ(GetCodeUnitBytes(0), -1);
}

TEST(CharCode, WriteCharCode) {
    // An empty expect means the code cannot be written and the result is 0. The UTF-8 rows sit at
    // the top of each length, up to 31 bits in six bytes. For UTF-16, 0x10FFFF less 0x10000 is
    // 0xFFFFF; its upper and lower ten bits are both 0x3FF, giving the units 0xDBFF and 0xDFFF,
    // stored low byte first in 1200.
    const struct {
        uint32_t code;
        int format;
        Bytes expect;
    } cases[] = {
        {0x41, 932, B({0x41})},
        {0x82A0, 932, B({0x82, 0xA0})},
        {0x1234E9, 1252, B({0xE9})},  // the low byte, no range test
        {0x7F, 65001, B({0x7F})},
        {0x80, 65001, B({0xC2, 0x80})},
        {0x7FF, 65001, B({0xDF, 0xBF})},
        {0xFFFF, 65001, B({0xEF, 0xBF, 0xBF})},
        {0x1FFFFF, 65001, B({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x3FFFFFF, 65001, B({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x7FFFFFFF, 65001, B({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x80000000, 65001, B({})},
        {0xFFFF, 1200, B({0xFF, 0xFF})},
        {0x10FFFF, 1200, B({0xFF, 0xDB, 0xFF, 0xDF})},
        {0x10000, 1201, B({0xD8, 0x00, 0xDC, 0x00})},
        {0x110000, 1200, B({})},
        {0xFFFFFFFF, 32766, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {0x12345678, 32767, B({0x12, 0x34, 0x56, 0x78})},
        {0x41, 7, B({})},
    };
    for (const auto &c : cases) {
        uint8_t buf[8] = {};
        EXPECT_EQ(WriteCharCode(c.code, c.format, buf, sizeof buf), static_cast<int>(c.expect.size()))
            << std::hex << c.code << " in " << std::dec << c.format;
        EXPECT_EQ(Hex(Bytes(buf, buf + c.expect.size())), Hex(c.expect));
        EXPECT_EQ(WriteCharCode(c.code, c.format, nullptr, 8), static_cast<int>(c.expect.size()));
        // Refused codes are left out because the size of an empty expect less 1 would wrap round
        // to the largest size_t.
        if (!c.expect.empty()) {
            // Too small: nothing written, also without a buffer.
            uint8_t small[8] = {};
            EXPECT_EQ(WriteCharCode(c.code, c.format, small, c.expect.size() - 1), 0);
            EXPECT_EQ(WriteCharCode(c.code, c.format, nullptr, c.expect.size() - 1), 0);
            EXPECT_EQ(small[0], 0);
        }
    }
}

TEST(CharCode, ConvertCharCodeRules) {
    // A result of 0 means there is no such character or format. Between two code pages the code
    // goes by way of Unicode: 0x82A0 in 932 is 0x3042, which 936 holds as 0xA4A2. In 32764 both
    // 0x20AC and 0xA4 become 0xA4, but 0xA4 comes back as 0x20AC, so that page does not return
    // each character it accepts.
    const struct {
        uint32_t code;
        int src, dst;
        uint32_t expect;
    } cases[] = {
        {0x82A0, 932, 932, 0x82A0},      // same format
        {0x82A0, 932, 65001, 0x3042},    // table to Unicode
        {0x82A0, 932, 32765, 0},         // table to ASCII: the code itself below 256 only
        {0xE9, 1252, 32765, 0xE9},
        {0x80, 1252, 32765, 0x80},
        {0x80, 1252, 1200, 0x20AC},
        {0x82A0, 932, 936, 0xA4A2},      // table to table through UTF-16
        {0x3042, 1200, 932, 0x82A0},     // Unicode to table
        {0x1F600, 1200, 932, 0},
        {0x1F600, 65001, 32767, 0x1F600},
        {0x1F600, 65001, 32765, 0},
        {0xFF, 65001, 32765, 0xFF},
        {0x1234, 32765, 932, 0x1234},    // ASCII source: unchanged
        {0x41, 1234, 65001, 0},          // unlisted source
        {0x41, 65001, 1234, 0},          // unlisted destination
        {0x12345, 932, 65001, 0},        // above the table: no read outside it
        {0x20AC, 1200, 32764, 0xA4},
        {0xA4, 1200, 32764, 0xA4},       // the replaced Latin-1 character keeps its code
        {0xA4, 32764, 1200, 0x20AC},
        {0x80, 32764, 1200, 0x20AC},     // forward 0x80 to 0x9F stay those of 1252
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertCharCode(c.code, c.src, c.dst), c.expect)
            << std::hex << c.code << " " << std::dec << c.src << " -> " << c.dst;
}

TEST(CharCode, StringWalks) {
    // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
    // The characters start at bytes 0, 1 and 4, with the terminator at 5.
    Bytes t = Z(S("a\xE3\x81\x82" "b"), 65001);
    EXPECT_EQ(CountStringChars(t.data(), 65001), 3);
    EXPECT_EQ(GetStringCharPointer(t.data(), 65001, 0), t.data());
    EXPECT_EQ(GetStringCharPointer(t.data(), 65001, 2), t.data() + 4);
    EXPECT_EQ(GetStringCharPointer(t.data(), 65001, 3), t.data() + 5);  // the terminator
    EXPECT_EQ(GetStringCharPointer(t.data(), 65001, 4), nullptr);
    EXPECT_EQ(GetStringCharPointer(t.data(), 65001, -1), nullptr);
    Bytes bad = Z(S("a\x80z"), 65001);
    // The walk ends at the stray 0x80, so the z behind it is neither counted nor reachable by
    // index.
    EXPECT_EQ(CountStringChars(bad.data(), 65001), 1);
    EXPECT_EQ(GetStringCharPointer(bad.data(), 65001, 2), nullptr);

    uint32_t codes[8];
    // The result is in bytes, four for each code with the closing 0 included: (3 + 1) * 4 = 16. A
    // null array gives the same size, so a caller can ask first and allocate afterwards.
    EXPECT_EQ(StringToCharCodeArray(t.data(), 65001, nullptr), 16u);
    EXPECT_EQ(StringToCharCodeArray(t.data(), 65001, codes), 16u);
    EXPECT_EQ(codes[0], 'a');
    EXPECT_EQ(codes[1], 0x3042u);
    EXPECT_EQ(codes[2], 'b');
    EXPECT_EQ(codes[3], 0u);
    Bytes sjis = Z(B({0x82, 0xA0, 0x41}), 932);
    EXPECT_EQ(StringToCharCodeArray(sjis.data(), 932, codes), 12u);
    EXPECT_EQ(codes[0], 0x82A0u);  // the string's own code, not converted
}

TEST(CharCode, DefaultFormats) {
    // The formats are shared by the process, so the one in force is kept to be set again at the
    // end.
    const int savedChar = GetCharCodeFormat();
    ResetCharCodeFormatsForTest();
    // 437 is not among the code pages taken over as they are, so the format falls back to 932, as
    // it does for 850 below.
    InitDefaultCharCodeFormatsFrom(437);
    EXPECT_EQ(GetCharCodeFormat(), 932);
    EXPECT_EQ(GetCharSetIndex(), 1);
    EXPECT_EQ(GetWideCharCodeFormat(), 1200);
    InitDefaultCharCodeFormatsFrom(936);  // already set: nothing changes
    EXPECT_EQ(GetCharCodeFormat(), 932);

    const struct {
        unsigned oem;
        int format, index;
    } cases[] = {{936, 936, 4}, {949, 949, 2}, {950, 950, 3}, {1252, 1252, 5}, {32764, 32764, 6}, {850, 932, 1}};
    for (const auto &c : cases) {
        // Without the reset, the format set by the row before would stay and the new code page
        // would be ignored.
        ResetCharCodeFormatsForTest();
        InitDefaultCharCodeFormatsFrom(c.oem);
        EXPECT_EQ(GetCharCodeFormat(), c.format) << c.oem;
        EXPECT_EQ(GetCharSetIndex(), c.index) << c.oem;
    }
    // A format without an index keeps the one set; SetCharCodeFormat leaves a set wide format.
    ResetCharCodeFormatsForTest();
    EXPECT_EQ(SetCharCodeFormat(1200), 0);
    EXPECT_EQ(GetCharSetIndex(), 1);
    EXPECT_EQ(GetWideCharCodeFormat(), 1200);
    // 949 sets index 2, and 32766, which has no index of its own, must leave that 2 in place.
    SetCharCodeFormat(949);
    SetCharCodeFormat(32766);
    EXPECT_EQ(GetCharSetIndex(), 2);
    SetCharCodeFormat(65001);
    EXPECT_EQ(GetCharSetIndex(), 7);

    ResetCharCodeFormatsForTest();
    // A saved 0 stands for no format set, which is the state the reset has just left.
    if (savedChar != 0) SetCharCodeFormat(savedChar);
}

namespace {

// Writes the codes as they are, without converting them, so they must already belong to the
// format. A code that WriteCharCode refuses adds nothing, and a 0 among them would end the text
// early for the functions that read it.
Bytes Encode(const std::vector<uint32_t> &codes, int format) {
    Bytes out;
    for (uint32_t c : codes) {
        uint8_t buf[8];
        int n = WriteCharCode(c, format, buf, sizeof buf);
        out.insert(out.end(), buf, buf + n);
    }
    return Z(out, format);
}

// Asks for the size first, then converts with 8 bytes to spare, so that neither path drops
// characters for lack of room, where the two behave differently. The size always comes from
// ConvertStringCharCode, so with generic set the check also holds the generic path to that count.
// The result keeps its terminator and can be passed straight in as the next source.
Bytes Convert(const Bytes &src, int srcFormat, int dstFormat, bool generic = false) {
    int need = ConvertStringCharCode(src.data(), -1, srcFormat, nullptr, 1 << 24, dstFormat);
    EXPECT_GT(need, 0);
    Bytes dst(static_cast<size_t>(need) + 8, 0xCC);
    int r = generic ? ConvertStringCharCodeGeneric(src.data(), -1, srcFormat, dst.data(), dst.size(), dstFormat)
                    : ConvertStringCharCode(src.data(), -1, srcFormat, dst.data(), dst.size(), dstFormat);
    EXPECT_EQ(r, need);
    dst.resize(static_cast<size_t>(r > 0 ? r : 0));
    return dst;
}

}  // namespace

// Every code of each code page converts to Unicode and back; where several codes share one
// character, the way back gives the highest of them.
TEST(CharCode, WholeTableRoundTrips) {
    const int formats[] = {932, 936, 949, 950, 1252, 32764};
    for (int format : formats) {
        const uint16_t *forward = CharCodeForwardTable(format);
        const uint16_t *reverse = CharCodeReverseTable(format);
        ASSERT_NE(forward, nullptr);
        std::vector<uint32_t> codes, canonical;
        // Indexed by Unicode character. The codes are visited in rising order and later ones
        // overwrite earlier ones, which leaves the highest code of each character. Code 0 is
        // skipped because it is the terminator.
        std::vector<uint32_t> highest(65536, 0);
        for (uint32_t c = 1; c < 65536; ++c)
            if (forward[c]) highest[forward[c]] = c;
        for (uint32_t c = 1; c < 65536; ++c) {
            if (!forward[c]) continue;
            codes.push_back(c);
            uint32_t u = ConvertCharCode(c, format, 1200);
            ASSERT_EQ(u, forward[c]);
            uint32_t back = ConvertCharCode(u, 1200, format);
            // For this page the way back need not give the highest code, but it must give one that
            // stands for the same character.
            if (format == 32764) {
                ASSERT_EQ(forward[back], u) << std::hex << c;
            } else {
                ASSERT_EQ(back, highest[u]) << format << " " << std::hex << c;
            }
            ASSERT_EQ(back, reverse[u]);
            // What a round trip should return for this code; it differs from the code itself where
            // several share one character.
            canonical.push_back(back);
        }
        // Guards against a table that is mostly empty, for which the loop above would pass with
        // little or nothing checked.
        EXPECT_GT(codes.size(), format == 1252 || format == 32764 ? 250u : 9000u) << format;
        // The same as whole strings, through UTF-8 and UTF-16BE.
        Bytes text = Encode(codes, format);
        Bytes expect = Encode(canonical, format);
        EXPECT_EQ(Convert(Convert(text, format, 65001), 65001, format), expect) << format;
        EXPECT_EQ(Convert(Convert(text, format, 1201), 1201, format), expect) << format;
        // Counts characters rather than bytes and leaves the terminator out, so the two-byte codes
        // must each be stepped over whole.
        EXPECT_EQ(CountStringChars(text.data(), format), static_cast<int>(codes.size()));
    }
}

// The direct converters and the generic path give the same result when the destination is large
// enough, for every pair of the direct family. Shift-JIS to ASCII is left out: the direct
// converter maps through Unicode (half-width katakana are dropped), the generic path keeps codes
// below 256 as they are.
TEST(CharCode, DirectAndGenericPathsAgree) {
    const int formats[] = {932, 65001, 1200, 1201, 32766, 32767};
    const uint16_t *sjis = CharCodeForwardTable(932);
    std::vector<uint32_t> sjisCodes;
    for (uint32_t c = 1; c < 65536; ++c)
        if (sjis[c]) sjisCodes.push_back(c);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint32_t> unicode, sjisText;
        for (int i = 0; i < 200; ++i) {
            // Picks one of six kinds: codes up to 0x7F, those of two UTF-8 bytes (0x80 to 0x7FF),
            // 0x3000 to 0x8FFF, those needing a surrogate pair (0x10000 to 0x10FFFF), characters
            // Shift-JIS is sure to hold, and anything up to 0xFFFF. The fifth kind matters for 932
            // as destination, where many of the others have no code and are dropped.
            uint32_t r = rng() % 6;
            uint32_t c = r == 0 ? 1 + rng() % 0x7F
                       : r == 1 ? 0x80 + rng() % 0x780
                       : r == 2 ? 0x3000 + rng() % 0x6000
                       : r == 3 ? 0x10000 + rng() % 0x100000
                       : r == 4 ? sjis[sjisCodes[rng() % sjisCodes.size()]]
                                : 1 + rng() % 0xFFFF;
            if (c >= 0xD800 && c <= 0xDFFF) c = 'x';  // surrogates do not survive UTF-16
            unicode.push_back(c);
            sjisText.push_back(sjisCodes[rng() % sjisCodes.size()]);
        }
        for (int src : formats) {
            // Shift-JIS needs a text of its own codes, since Encode would write Unicode values
            // unconverted.
            Bytes text = Encode(src == 932 ? sjisText : unicode, src);
            for (int dst : formats) {
                if (dst == src) continue;
                EXPECT_EQ(Convert(text, src, dst), Convert(text, src, dst, true)) << src << " -> " << dst;
            }
            // ASCII is tried only as a destination, apart from the pairs above, and not from
            // Shift-JIS, where the two paths differ.
            if (src != 932) {
                EXPECT_EQ(Convert(text, src, 32765), Convert(text, src, 32765, true)) << src;
            }
        }
    }
}
