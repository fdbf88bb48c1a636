// The layer's scanning engine.
#include "MdBaseFunc.h"
#include "MdChar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Runs short texts through the scanning engine and checks both the returned count of stored
// conversions and the values left in the targets. The helper passes UTF-8 text with UTF-16LE as
// the wide format, so %S fills char16_t arrays. Targets are reused from scan to scan, so a failed
// scan can leave an older value behind. The last test calls the public forms instead.
int Scan(const char *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = ScanStringEnc(65001, 0, 65001, 1200, text, format, args);
    va_end(args);
    return r;
}

}  // namespace

TEST(CharScanf, Integers) {
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(Scan("12 -34 56", "%d %d %d", &a, &b, &c), 3);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -34);
    EXPECT_EQ(c, 56);
    // %i takes its base from the prefix: 0x1f is 31, 017 is octal, 1*8 + 7 = 15, and 9 is decimal.
    EXPECT_EQ(Scan("0x1f 017 9", "%i %i %i", &a, &b, &c), 3);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(b, 15);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(Scan("ff -10 777", "%x %X %o", &a, &b, &c), 3);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(b, -16);
    EXPECT_EQ(c, 511);
    EXPECT_EQ(Scan("12345", "%2d%3d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 345);
    short h = 0;
    int64_t big = 0;
    // The short keeps the low 16 bits, 70000 - 65536 = 4464; %I64d needs a 64-bit target.
    EXPECT_EQ(Scan("70000 -9000000000", "%hd %I64d", &h, &big), 2);
    EXPECT_EQ(h, 4464);
    EXPECT_EQ(big, -9000000000LL);
    a = 7;
    EXPECT_EQ(Scan("+5", "%d", &a), 0);  // only '-' is a sign
    EXPECT_EQ(a, 7);
    EXPECT_EQ(Scan("x", "%d", &a), 0);
    EXPECT_EQ(Scan("", "%d", &a), 0);
    // A starred conversion reads its number but neither stores nor counts it, so 6 goes to the
    // only target.
    EXPECT_EQ(Scan("5 6", "%*d %d", &a), 1);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(Scan("5", "%0d", &a), 0);  // a width of 0 ends the scan
}

TEST(CharScanf, FloatingPoint) {
    float f = 0;
    double d = 0;
    EXPECT_EQ(Scan("1.5 -2.25e2", "%f %lf", &f, &d), 2);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_DOUBLE_EQ(d, -225.0);
    EXPECT_EQ(Scan(".5e-1", "%lf", &d), 1);
    EXPECT_DOUBLE_EQ(d, 0.05);
    EXPECT_EQ(Scan("3e", "%lf", &d), 1);  // an 'e' without digits is left
    EXPECT_DOUBLE_EQ(d, 3.0);
    EXPECT_EQ(Scan(".", "%lf", &d), 0);
    // An exponent too large for a double still counts as a conversion and stores infinity.
    EXPECT_EQ(Scan("1e999999999", "%lf", &d), 1);
    EXPECT_TRUE(std::isinf(d));
}

TEST(CharScanf, StringsAndSets) {
    char s[32];
    char16_t w[32];
    EXPECT_EQ(Scan("  hello world", "%s %S", s, w), 2);
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(std::u16string(w), u"world");
    EXPECT_EQ(Scan("\xE3\x81\x82\xE3\x81\x84 x", "%S", w), 1);  // the other format: wide here
    EXPECT_EQ(std::u16string(w), u"\u3042\u3044");
    EXPECT_EQ(Scan("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    char c[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(Scan(" xy", "%c", c), 1);  // no skipping
    EXPECT_EQ(c[0], ' ');
    EXPECT_EQ(c[1], '-');
    EXPECT_EQ(Scan("xyz", "%2c", c), 1);
    EXPECT_EQ(c[0], 'x');
    EXPECT_EQ(c[1], 'y');
    EXPECT_EQ(c[2], '-');  // no terminator
    // A character wider than the room left is not cut.
    char c2[4] = {'-', '-', '-', '-'};
    // After the 'a' one byte of room is left and the next character needs three, yet the
    // conversion still counts.
    EXPECT_EQ(Scan("a\xE3\x81\x82", "%2c", c2), 1);
    EXPECT_EQ(c2[0], 'a');
    EXPECT_EQ(c2[1], '-');
    // Unlike the standard %[, the set skips leading blanks.
    EXPECT_EQ(Scan("  abc123", "%[a-c]%d", s, c), 2);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(Scan("xyz:rest", "%[^:]:%s", s, s + 16), 2);
    EXPECT_STREQ(s, "xyz");
    EXPECT_STREQ(s + 16, "rest");
    EXPECT_EQ(Scan("cba", "%[c-a]", s), 1);  // a range in either order
    EXPECT_STREQ(s, "cba");
    EXPECT_EQ(Scan("abc", "%l[a-c]", s), 0);
    EXPECT_EQ(Scan("abc", "%[a-c", s), 0);
    EXPECT_EQ(Scan("zzz", "%[a-c]", s), 0);
}

TEST(CharScanf, LiteralsAndPercent) {
    int a = 0, b = 0;
    EXPECT_EQ(Scan("x=1,y=2", "x=%d,y=%d", &a, &b), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // A mismatch consumes the differing code and scanning goes on with the format.
    EXPECT_EQ(Scan("q1 2", "p%d %d", &a, &b), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(Scan("50% 3", "%d%% %d", &a, &b), 2);
    EXPECT_EQ(b, 3);
    // The text ends after 5, so the percent pairs and the last %d find nothing and the count stays
    // 1.
    EXPECT_EQ(Scan("5", "%d%%%%%%%d", &a, &b), 1);  // no stall at the end
    EXPECT_EQ(Scan("1", "%y%d", &a), 0);
    EXPECT_EQ(Scan("1", "%", &a), 0);
}

TEST(CharScanf, WideAndExplicitForms) {
    SetCharCodeFormat(65001);
    int a = 0;
    char16_t w[16];
    char n[16];
    // In the wide form the roles swap: %s stores UTF-16 and %S narrow text.
    EXPECT_EQ(WideSscanf(u"7 \u3042\u3044 z", u"%d %s %S", &a, w, n), 3);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(std::u16string(w), u"\u3042\u3044");
    EXPECT_STREQ(n, "z");
    EXPECT_EQ(NarrowSscanf("9 k", "%d %s", &a, n), 2);
    EXPECT_EQ(a, 9);
    // An octal escape takes at most three digits, so \0004 is a zero byte followed by the
    // character '4', which makes big-endian units.
    EXPECT_EQ(EncSscanf(1201, "\0004\0002\0\0", "\0%\0d\0\0", &a), 1);
    EXPECT_EQ(a, 42);
}
