// The code-page aware string functions, number conversions and their narrow and wide forms.
#include "MdBaseFunc.h"
#include "MdChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks the string functions that take a code page number as their first argument, then the
// Narrow and Wide forms, which go without it. Several copies write into buffers filled with a
// marker, so the checks also see which bytes were left alone. Sizes given to the bounded copies
// are bytes, even for UTF-16, while lengths count units of the format. Many checks build on the
// text an earlier call left in the buffer, so their order matters.
TEST(CharString, CopiesAndLengths) {
    char16_t w[8];
    std::memset(w, 0xEE, sizeof w);
    EncStrCpyS(1200, w, 6, u"abcdef");  // 6 bytes: two units and the terminator
    EXPECT_EQ(std::u16string(w), u"ab");
    EXPECT_EQ(w[3], 0xEEEE);
    std::memset(w, 0xEE, sizeof w);
    EncStrCpyS(1200, w, 1, u"ab");  // below one unit: nothing
    EXPECT_EQ(w[0], 0xEEEE);

    char n[8];
    std::memset(n, 'x', sizeof n);
    // The count is filled up with zeros: two letters, two zeros, and the four bytes after them
    // stay 'x'.
    EncStrNCpy(65001, n, "ab", 4);
    EXPECT_EQ(std::memcmp(n, "ab\0\0xxxx", 8), 0);
    std::memset(n, 'x', sizeof n);
    EncStrNCpy(65001, n, "ab", 2);
    EXPECT_EQ(std::memcmp(n, "abxxxxxx", 8), 0);  // no terminator
    std::memset(n, 'x', sizeof n);
    EncStrNCpyS(65001, n, 3, "abcdef", 10);  // n reduced to the size: fills without terminator
    EXPECT_EQ(std::memcmp(n, "abcxxxxx", 8), 0);

    char s[8] = "ab";
    // Of the 8 bytes, 2 are taken and 1 goes to the terminator, so 5 letters are appended.
    EncStrCatS(65001, s, sizeof s, "cdefghij");
    EXPECT_STREQ(s, "abcdefg");
    EncStrCatS(65001, s, sizeof s, "z");  // already full
    EXPECT_STREQ(s, "abcdefg");
    char t[16] = "ab";
    EncStrCat(65001, t, "cd");
    EXPECT_STREQ(t, "abcd");
    EncStrCpy(65001, t, "xyz");
    EXPECT_STREQ(t, "xyz");
    EXPECT_EQ(EncStrLen(65001, "\xE3\x81\x82"), 3u);
    // A character beyond the 16-bit range is a surrogate pair and counts as two units.
    EXPECT_EQ(EncStrLen(1200, u"\U0001F600"), 2u);
    const char32_t u32[] = U"abc";
    EXPECT_EQ(EncStrLen(32766, u32), 3u);
    EXPECT_EQ(EncStrLen(12345, "abc"), 0u);  // unlisted format
}

TEST(CharString, Comparisons) {
    EXPECT_EQ(EncStrCmp(65001, "abc", "abd"), -1);
    EXPECT_EQ(EncStrCmp(65001, "abc", "abc"), 0);
    // 0xE3 is 227 and sorts after 'a', 97; as a signed char it would be -29 and sort before it.
    EXPECT_EQ(EncStrCmp(65001, "\xE3", "a"), 1);  // unsigned units
    EXPECT_EQ(EncStrCmp(1201, "\0a\0\0", "\0b\0\0"), -1);
    EXPECT_EQ(EncStrCmp(1200, u"\xFFFF", u"a"), 1);
    EXPECT_EQ(EncStrNCmp(65001, "abcx", "abcy", 3), 0);
    EXPECT_EQ(EncStrCmpAscii(1200, u"key", "key"), 0);
    EXPECT_EQ(EncStrCmpAscii(1200, u"ke", "key"), -1);
    EXPECT_EQ(EncStrICmp(65001, "abc", "ABD"), -1);
    EXPECT_EQ(EncStrICmp(65001, "Hello", "hELLO"), 0);
    EXPECT_EQ(EncStrICmp(65001, "\xC3\xA9", "\xC3\x89"), 1);  // no folding beyond a to z
    EXPECT_EQ(EncStrICmp(65001, "\xC3\xA9", "z"), 1);         // fewer bytes sort first
    EXPECT_EQ(EncStrICmp(65001, "ab", "abc"), -1);
    // Shift-JIS: a trail byte in the letter range is not folded.
    EXPECT_EQ(EncStrICmp(932, "\x83\x61", "\x83\x41"), 1);
}

TEST(CharString, Searches) {
    const char *s = "a\xE3\x81\x82" "b\xE3\x81\x82";
    EXPECT_EQ(EncStrChr(65001, s, 0x3042), s + 1);
    EXPECT_EQ(EncStrChr(65001, s, 'b'), s + 4);
    // Unlike strchr, a search for 0 does not return the terminator.
    EXPECT_EQ(EncStrChr(65001, s, 0), nullptr);
    EXPECT_EQ(EncStrChr(65001, s, 'z'), nullptr);
    // Shift-JIS: '\' (0x5C) as the trail byte of a character is not found.
    const char *sj = "\x83\x5C" "\\";
    EXPECT_EQ(EncStrChr(932, sj, '\\'), sj + 2);
    EXPECT_EQ(EncStrStr(65001, "hello", "ll"), static_cast<const void *>(static_cast<const char *>("hello") + 2));
    const char *h = "hello";
    EXPECT_EQ(EncStrStr(65001, h, ""), h);
    EXPECT_EQ(EncStrStr(65001, "", "a"), nullptr);
    EXPECT_EQ(EncStrStr(65001, h, "lo!"), nullptr);
    // The try at the start fails on the third unit, 'c' against 'd', and the search goes on to
    // match at unit 3.
    const char16_t *w = u"abcabd";
    EXPECT_EQ(EncStrStr(1200, w, u"abd"), w + 3);
}

TEST(CharString, CaseChange) {
    char s[] = "abXY\x83\x61z";
    EncStrUpr(932, s);
    EXPECT_STREQ(s, "ABXY\x83\x61Z");  // the trail byte 0x61 stays
    EncStrLwr(932, s);
    EXPECT_STREQ(s, "abxy\x83\x61z");
    char16_t w[] = u"aB\u00e9";
    EncStrUpr(1200, w);
    EXPECT_EQ(std::u16string(w), u"AB\u00e9");
}

TEST(CharString, Numbers) {
    // The 32-bit result clamps at its limits while the 64-bit one wraps: 2^64 + 1 gives 2147483647
    // and 1.
    const struct {
        const char *text;
        int value;
        int64_t value64;
    } cases[] = {
        {"  -99999999999", -2147483647 - 1, -99999999999LL},
        {"99999999999", 2147483647, 99999999999LL},
        {"+x", 0, 0},
        {"-", 0, 0},
        {"\t\n\v\f\r 42abc", 42, 42},
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483647 - 1, -2147483648LL},
        {"18446744073709551617", 2147483647, 1},  // 64-bit wraps
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EncAtoi(65001, c.text), c.value) << c.text;
        EXPECT_EQ(EncAtoi64(65001, c.text), c.value64) << c.text;
    }
    EXPECT_EQ(EncAtoi(65001, nullptr), 0);
    EXPECT_EQ(EncAtoi(1200, u" 12"), 12);
    std::string many(300, '1');
    // Very long digit runs do not simply wrap: 300 ones give -1 here, which is not their value
    // modulo 2^64. The 32-bit form still clamps.
    EXPECT_EQ(EncAtoi64(65001, many.c_str()), -1);
    EXPECT_EQ(EncAtoi(65001, many.c_str()), 2147483647);

    char buf[40];
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, 255, buf, 16)), "ff");
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, -2147483647 - 1, buf, 10)), "-2147483648");
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, 0, buf, 10)), "0");
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, 35, buf, 36)), "z");
    // A negative value prints as a minus sign and its magnitude, 101 for 5, not as two's
    // complement bits.
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, -5, buf, 2)), "-101");
    // A base of 1 gives an empty string.
    EXPECT_STREQ(static_cast<char *>(EncItoa(65001, 5, buf, 1)), "");
    char16_t wbuf[40];
    EXPECT_EQ(std::u16string(WideItoa(-42, wbuf, 10)), u"-42");
}

TEST(CharString, NarrowAndWideForms) {
    // The Narrow and Wide calls take no code page, so the narrow one is set first.
    SetCharCodeFormat(65001);
    char n[16];
    EXPECT_EQ(NarrowSnprintf(n, sizeof n, "%s=%d", "k", 5), 3);
    EXPECT_STREQ(n, "k=5");
    EXPECT_EQ(NarrowSnprintf(n, sizeof n, "%S", u"\u3042"), 3);
    EXPECT_STREQ(n, "\xE3\x81\x82");
    NarrowStrCpyS(n, 4, "abcdef");
    EXPECT_STREQ(n, "abc");
    NarrowStrCatS(n, sizeof n, "de");
    EXPECT_STREQ(n, "abcde");
    EXPECT_EQ(NarrowStrLen(n), 5u);
    EXPECT_EQ(NarrowStrCmp(n, "abcde"), 0);
    NarrowStrCpy(n, "q");
    EXPECT_STREQ(n, "q");

    char16_t w[32];
    EXPECT_EQ(WideSnprintf(w, 32, u"%s|%S|%c|%C", u"\u3042", "\xE3\x81\x84", u'x', 'y'), 7);
    EXPECT_EQ(std::u16string(w), u"\u3042|\u3044|x|y");
    // 2.75 lies exactly halfway, which leaves the digits at 2.7, and zeros fill the width of 5.
    EXPECT_EQ(WideSprintf(w, u"%05.1f", 2.75), 5);
    EXPECT_EQ(std::u16string(w), u"002.7");
    WideStrCpy(w, u"abc");
    WideStrCat(w, u"def");
    EXPECT_EQ(std::u16string(w), u"abcdef");
    WideStrCpyS(w, 8, u"abcdef");  // bytes: three units and the terminator
    EXPECT_EQ(std::u16string(w), u"abc");
    // 12 bytes are 6 units: "abc", two more letters and the terminator.
    WideStrCatS(w, 12, u"xyz");
    EXPECT_EQ(std::u16string(w), u"abcxy");
    EXPECT_EQ(WideStrLen(w), 5u);
    EXPECT_EQ(WideStrCmp(w, u"abcxy"), 0);
    EXPECT_EQ(WideStrICmp(w, u"ABCXY"), 0);
    EXPECT_EQ(WideStrChr(w, 'x'), w + 3);
    EXPECT_EQ(WideStrStr(w, u"cx"), w + 2);
    EXPECT_EQ(std::u16string(WideStrUpr(w)), u"ABCXY");
    // 4 bytes are two units, and the count of 10 is cut to them. Both hold letters, so there is no
    // terminator and the older text follows; only these two units are checked.
    WideStrNCpyS(w, 4, u"pqrs", 10);
    EXPECT_EQ(w[0], u'p');
    EXPECT_EQ(w[1], u'q');
}
