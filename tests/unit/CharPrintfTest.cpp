// The layer's formatting engine.
#include "MdChar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Formats into UTF-8 in the narrow form with a UTF-8 char format and a UTF-16LE wide format.
std::string Fmt(size_t units, const char *format, ...) {
    std::string buf(units + 16, '\xCC');
    va_list args;
    va_start(args, format);
    int r = FormatStringEnc(65001, 0, 65001, 1200, &buf[0], units, format, args);
    va_end(args);
    EXPECT_GE(r, 0);
    EXPECT_EQ(buf[static_cast<size_t>(r)], '\0') << "terminator";
    return buf.substr(0, static_cast<size_t>(r > 0 ? r : 0));
}

#define F(...) Fmt(4096, __VA_ARGS__)

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(CharPrintf, Integers) {
    const struct {
        std::string got, expect;
    } cases[] = {
        {F("%5d", 42), "   42"},
        {F("%-5d|", 42), "42   |"},
        {F("%05d", -42), "-0042"},
        {F("%+d", 0), "+0"},
        {F("% d", 7), " 7"},
        {F("%#x", 0), "0x0"},
        {F("%#X", 255), "0XFF"},
        {F("%#o", 8), "010"},
        {F("%.0d", 0), "0"},
        {F("%.5d", -42), "-00042"},
        {F("%8.5d", 42), "   00042"},
        {F("%08.5d", 42), "   00042"},  // zero flag ignored with a precision
        {F("%-08d|", 42), "42      |"},  // and with '-'
        {F("%d", -2147483647 - 1), "-2147483648"},
        {F("%u", 4294967295u), "4294967295"},
        {F("%hd", 70000), "4464"},
        {F("%hu", -1), "65535"},
        {F("%I64d", -9223372036854775807LL - 1), "-9223372036854775808"},
        {F("%lld", 123456789012345LL), "123456789012345"},
        {F("%llx", 0xFEDCBA9876543210ULL), "fedcba9876543210"},
        {F("%I32d", 5), "5"},
        {F("%Iu", static_cast<size_t>(77)), "77"},
        {F("%ld", 5L), "5"},
        {F("%*d", 4, 1), "   1"},
        {F("%*d", -4, 1), "1"},  // a negative width means no fill
        {F("%.*d", 3, 1), "001"},
        {F("%.*d", -3, 1), "1"},
        {F("%o", 8), "10"},
        {F("%p", reinterpret_cast<void *>(0x12AB)), "000012AB"},
        {F("%5.3x", 10), "  00a"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expect);
    // A pointer wider than 32 bits prints in full.
    if (sizeof(void *) == 8) {
        EXPECT_EQ(F("%p", reinterpret_cast<void *>(static_cast<uintptr_t>(0x1234567890ULL))), "1234567890");
    }
}

TEST(CharPrintf, FloatingPoint) {
    const struct {
        std::string got, expect;
    } cases[] = {
        {F("%.2f", 0.125), "0.12"},  // a rest of exactly one half leaves the digits
        {F("%.2f", 0.126), "0.13"},
        {F("%f", 1.5), "1.500000"},
        {F("%.0f", 2.5), "2"},
        {F("%.0f", 2.6), "3"},
        {F("%#.0f", 2.0), "2."},
        {F("%.1f", 9.96), "10.0"},
        {F("%f", 0.0), "0.000000"},
        {F("%f", -0.0), "0.000000"},
        {F("%.3f", -1.0005), "-1.000"},
        {F("%10.2f|", 3.14159), "      3.14|"},
        {F("%-10.2f|", 3.14159), "3.14      |"},
        {F("%010.2f", -3.14159), "-000003.14"},
        {F("%+.1f", 2.0), "+2.0"},
        {F("%f", 1e15), "1000000000000000.000000"},
        {F("%e", 12345.678), "1.234568e+004"},
        {F("%E", 0.000123), "1.230000E-004"},
        {F("%.0e", 5.0), "5e+000"},
        {F("%#.0e", 5.0), "5.e+000"},
        {F("%e", 0.0), "0.000000e+000"},
        {F("%.2e", 9.999), "1.00e+001"},
        {F("%e", 1e300), "1.000000e+300"},
        {F("%e", 1e-300), "1.000000e-300"},
        {F("%g", 0.5), "0.5"},
        {F("%g", 0.0001), "0.0001"},
        {F("%g", 0.00001), "1e-005"},
        {F("%g", 123456789.0), "1.23457e+008"},
        {F("%g", 100000.0), "100000"},
        {F("%g", 1000000.0), "1e+006"},
        {F("%g", 0.0), "0"},
        {F("%G", 1.5e-10), "1.5E-010"},
        {F("%#g", 0.5), "0.500000"},
        {F("%#g", 1e6), "1.00000e+006"},
        {F("%.0g", 3.7), "4"},
        {F("%.3g", 2.5), "2.5"},
        {F("%g", 3.14159265), "3.14159"},
        {F("%.2g", 1.26), "1.3"},
        {F("%g", 0.000123456789), "0.000123457"},
        {F("%g", 999999.5), "999999"},  // one half rounds down
        {F("%g", 999999.6), "1e+006"},
        {F("%g", 99999.96), "100000"},
        {F("%.3g", 0.0009995), "0.001"},
        {F("%a", 1.0), "0x1.000000p+0"},
        {F("%.1a", 1.0), "0x1.0p+0"},
        {F("%A", 255.5), "0x1.FF0000P+7"},
        {F("%.0a", 0.0), "0x0p+0"},
        {F("%a", 0.5), "0x1.000000p-1"},
        {F("%.1a", 1.96875), "0x1.fp+0"},  // the next digit 8 does not round
        {F("%.1a", 1.97265625), "0x1.0p+1"},  // rounding carries into the exponent
        {F("%f", kInf), "1.#INF00"},
        {F("%f", -kInf), "-1.#INF00"},
        {F("%+f", kInf), "+1.#INF00"},
        {F("%.1f", kInf), "1.$"},
        {F("%.2f", kInf), "1.#J"},
        {F("%.3f", kInf), "1.#IO"},
        {F("%.4f", kInf), "1.#INF"},
        {F("%.0f", kInf), "1"},
        {F("%#.0f", kInf), "1."},
        {F("%e", kNan), "1.#QNAN0e+000"},
        {F("%+f", kNan), "1.#QNAN0"},
        {F("%.2f", kNan), "1.#R"},
        {F("%.4f", kNan), "1.#QNB"},
        {F("%E", kInf), "1.#INF00E+000"},
        {F("%g", kInf), "1.#INF"},
        {F("%g", kNan), "1.#QNAN"},
        {F("%.1g", kInf), "1"},
        {F("%.3g", kInf), "1.#J"},
        {F("%a", kInf), "0x1.#INF00p+0"},
        {F("%10f|", kInf), "  1.#INF00|"},
        {F("%010f", -kInf), "-01.#INF00"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expect);
}

TEST(CharPrintf, LongFloatOutputs) {
    // Every digit of the largest double, and a thousand fraction digits: no buffer overflow.
    std::string s = F("%.1000f", 1e308);
    EXPECT_EQ(s.size(), 309u + 1 + 1000);
    EXPECT_EQ(s.substr(0, 1), "1");
    EXPECT_EQ(s.substr(309, 3), ".00");
    std::string m = F("%f", 1.7976931348623157e308);
    EXPECT_EQ(m.size(), 309u + 7);
    std::string tiny = F("%.1100f", 4.9406564584124654e-324);
    EXPECT_EQ(tiny.size(), 1102u);
    EXPECT_EQ(tiny.substr(0, 10), "0.00000000");
    EXPECT_NE(tiny.find_first_not_of("0.", 0), std::string::npos);
    std::string e = F("%.2000e", 1.0 / 3.0);
    EXPECT_EQ(e.size(), 2u + 2000 + 5);
    EXPECT_EQ(e.substr(0, 8), "3.333333");
    EXPECT_EQ(e.substr(e.size() - 5), "e-001");
    EXPECT_EQ(F("%.3000g", 0.1), "0.1");
    EXPECT_EQ(F("%#.30g", 0.5), "0.500000000000000000000000000000");
    // Huge precision and width stop at the end of the buffer.
    EXPECT_EQ(Fmt(8, "%.2000000000f", 1.0), "1.00000");
    EXPECT_EQ(Fmt(8, "%2000000000d", 1), "       ");
    EXPECT_EQ(Fmt(8, "%.2000000000d", 1), "0000000");
    EXPECT_EQ(F("%.0e", 9.5e307), "1e+308");
    EXPECT_EQ(F("%.0e", 1.7e308), "2e+308");  // rounding at the top of the range
}

TEST(CharPrintf, CharactersAndStrings) {
    const char16_t wide[] = u"w\u00e9";
    const struct {
        std::string got, expect;
    } cases[] = {
        {F("%s", "abc"), "abc"},
        {F("%5s|", "ab"), "   ab|"},
        {F("%-5s|", "ab"), "ab   |"},
        {F("%05s", "ab"), "000ab"},
        {F("%.2s", "abcdef"), "ab"},
        {F("%s", static_cast<const char *>(nullptr)), ""},
        {F("%5s|", static_cast<const char *>(nullptr)), "|"},
        {F("%S", wide), "w\xC3\xA9"},
        {F("%3c|", 'x'), "  x|"},
        {F("%-3c|", 'x'), "x  |"},
        {F("%03c", 'x'), "00x"},
        {F("%C", 0x3042), "\xE3\x81\x82"},
        {F("%c", 0xC3), "\xC3\x83"},  // one byte of the char format, converted as a code
        {F("%%"), "%"},
        {F("100%%"), "100%"},
        {F("%y"), "y"},
        {F("%5y"), "y"},
        {F("%-%"), "%"},
        {F("%n%d", 5), "5"},
        {F("a%Zb"), "ab"},
        {F("%l5d", 3), "5d"},  // no width after a length
        {F("%.3-d", 3), "-d"},
        {F("%"), ""},
        {F("%wc", 'q'), "q"},
        {F("%hs", "x"), "x"},
        {F("\xE3\x81\x82%d", 1), "\xE3\x81\x82" "1"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expect);
}

TEST(CharPrintf, Truncation) {
    EXPECT_EQ(Fmt(4, "%s", "abcdef"), "abc");
    EXPECT_EQ(Fmt(4, "abcdef"), "abc");
    EXPECT_EQ(Fmt(4, "%d", 123456), "123");
    EXPECT_EQ(Fmt(4, "%f", 1.5), "1.5");
    EXPECT_EQ(Fmt(1, "%d", 1), "");
    EXPECT_EQ(Fmt(3, "\xE3\x81\x82"), "");  // a character that does not fit with the terminator
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(EncSnprintf(65001, buf, 0, "abc"), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST(CharPrintf, OtherOutputFormats) {
    SetCharCodeFormat(65001);
    // UTF-16LE output in the wide form: %s takes wide strings, %S narrow ones.
    char16_t out[32];
    const char16_t fmt[] = u"%s|%S|%5.1f|%c";
    EXPECT_EQ(EncSnprintf(1200, out, 32, fmt, u"\u3042b", "\xE3\x81\x84", 2.25, u'z'), 12);
    EXPECT_EQ(std::u16string(out), u"\u3042b|\u3044|  2.2|z");
    // Truncation counts units of the output format.
    EXPECT_EQ(EncSnprintf(1200, out, 3, u"abcdef"), 2);
    EXPECT_EQ(std::u16string(out), u"ab");
    // UTF-32BE.
    uint8_t u32[64];
    const uint8_t fmt32[] = {0, 0, 0, '%', 0, 0, 0, 'd', 0, 0, 0, 0};
    EXPECT_EQ(EncSnprintf(32767, u32, 16, fmt32, 42), 2);
    const uint8_t expect32[] = {0, 0, 0, '4', 0, 0, 0, '2', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(u32, expect32, sizeof expect32), 0);
    // Shift-JIS output converts a UTF-8 narrow argument.
    char sj[16];
    EXPECT_EQ(EncSnprintf(932, sj, 16, "%S", u"\u3042"), 2);
    EXPECT_EQ(std::string(sj), "\x82\xA0");
}

TEST(CharPrintf, LongFormatsAndAllocationFailure) {
    std::string longFormat(3000, 'a');
    longFormat += "%d";
    std::string r = F(longFormat.c_str(), 7);
    EXPECT_EQ(r.size(), 3001u);
    EXPECT_EQ(r.back(), '7');
    // Allocation failure: the format array of a long text cannot be made.
    SetCharCodeAllocator([](size_t, const char *, int) -> void * { return nullptr; }, [](void *) {});
    char buf[16];
    EXPECT_EQ(EncSnprintf(65001, buf, sizeof buf, longFormat.c_str(), 7), -1);
    // A %s that needs a large conversion buffer prints nothing.
    std::u16string longWide(200, u'x');
    EXPECT_EQ(Fmt(16, "[%S]", longWide.c_str()), "[]");
    SetCharCodeAllocator(nullptr, nullptr);
    EXPECT_EQ(Fmt(300, "[%S]", longWide.c_str()).size(), 202u);
}

// Integer digits of values above 2^53 come from the repeated division by ten, as the engine
// defines them, not from the exact decimal expansion.
TEST(CharPrintf, LargeIntegerDigits) {
    EXPECT_EQ(F("%.0f", 9007199254740993.0), "9007199254740992");
    EXPECT_EQ(F("%.0f", 1e22), "10000000000000000000000");
    EXPECT_EQ(F("%.0f", 123456789012345678901234567890.0), "123456789012345706468408804666");
    std::string big = F("%.0f", 1.7976931348623157e308);
    EXPECT_EQ(big.size(), 309u);
    EXPECT_EQ(big.substr(0, 40), "1797693134862316800886484642206468426866");
}
