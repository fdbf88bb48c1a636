// The base functions: memory blocks, 128-bit arithmetic, math, the sine table and the flags.
#include "MdBaseFunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

// The checks run on one buffer in sequence, so each expected value depends on what the steps
// before it left in `b`.
TEST(BaseFunc, MemoryBlocks) {
    uint8_t b[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Source and destination share seven bytes, with the destination higher. A plain ascending
    // byte copy would overwrite each source byte before reading it and spread the 1 through the
    // block.
    EXPECT_EQ(MoveMemoryBytes(b + 1, b, 8), 0);
    const uint8_t shifted[9] = {1, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(b, shifted, 9), 0);
    // The overlap the other way round: here a descending copy would spread the last byte instead.
    // b[8] lies outside the destination, so the 8 appears twice.
    MoveMemoryBytes(b, b + 1, 8);
    const uint8_t back[9] = {1, 2, 3, 4, 5, 6, 7, 8, 8};
    EXPECT_EQ(std::memcmp(b, back, 9), 0);
    const uint8_t x[2] = {1, 2}, y[2] = {1, 3};
    EXPECT_EQ(CompareMemoryBytes(x, y, 2), 1);  // the reverse of memcmp
    EXPECT_EQ(CompareMemoryBytes(y, x, 2), -1);
    EXPECT_EQ(CompareMemoryBytes(x, x, 2), 0);
    EXPECT_EQ(CompareMemoryBytes(x, y, 0), 0);
    uint32_t words[3] = {};
    // The count is in 32-bit words, not bytes: 2 fills words[0] and words[1] and leaves words[2]
    // at zero.
    FillMemoryWords(words, 0xDEADBEEF, 2);
    EXPECT_EQ(words[1], 0xDEADBEEFu);
    EXPECT_EQ(words[2], 0u);
    FillMemoryBytes(b, 0xAB, 3);
    EXPECT_EQ(b[2], 0xAB);
    EXPECT_EQ(b[3], 4);
    CopyMemoryBytes(b, x, 2);
    EXPECT_EQ(b[1], 2);
}

TEST(BaseFunc, Multiply128) {
    uint32_t out[4];
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high half is 0xFFFFFFFFFFFFFFFE and the low half is
    // 1. The result is stored least significant word first.
    Multiply128(~0ULL, ~0ULL, out);
    EXPECT_EQ(out[0], 0x00000001u);
    EXPECT_EQ(out[1], 0x00000000u);
    EXPECT_EQ(out[2], 0xFFFFFFFEu);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
}

TEST(BaseFunc, Divide128) {
    uint32_t n[4];
    Multiply128(1000000, 1ULL << 40, n);
    uint64_t q = 0;
    EXPECT_EQ(Divide128(n, 1ULL << 40, &q), 0);
    EXPECT_EQ(q, 1000000u);
    EXPECT_EQ(Divide128(n, 0, &q), -1);  // no endless loop on a zero divisor
    // `q` still held 1000000 from the division above, so the zero shows that a refused division
    // clears the quotient.
    EXPECT_EQ(q, 0u);
}

#ifdef __SIZEOF_INT128__
// Both against the compiler's 128-bit integers, with random and edge operands.
TEST(BaseFunc, ArithmeticAgainstInt128) {
    std::mt19937_64 rng(99);
    const uint64_t edges[] = {0, 1, 2, 3, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                              ~0ull, 10000000ull, 1ull << 40};
    // The kind of operand follows i % 3: an edge value, a random value of varying bit length, or a
    // full 64-bit one. Since a, b and d use consecutive indices, each round has one of each kind.
    auto pick = [&](int i) -> uint64_t {
        if (i % 3 == 0) return edges[rng() % (sizeof edges / sizeof edges[0])];
        if (i % 3 == 1) return rng() >> (rng() % 64);
        return rng();
    };
    for (int i = 0; i < 20000; ++i) {
        uint64_t a = pick(i), b = pick(i + 1);
        uint32_t out[4];
        Multiply128(a, b, out);
        unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        ASSERT_EQ(out[0], static_cast<uint32_t>(p));
        ASSERT_EQ(out[1], static_cast<uint32_t>(p >> 32));
        ASSERT_EQ(out[2], static_cast<uint32_t>(p >> 64));
        ASSERT_EQ(out[3], static_cast<uint32_t>(p >> 96));
        uint64_t d = pick(i + 2);
        // Zero is refused by Divide128 and would make the reference division below undefined.
        if (d == 0) d = 1;
        unsigned __int128 n = (static_cast<unsigned __int128>(pick(i + 3)) << 64) | pick(i + 4);
        uint32_t w[4] = {static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n >> 64),
                         static_cast<uint32_t>(n >> 96)};
        uint64_t q;
        ASSERT_EQ(Divide128(w, d, &q), 0);
        // The quotient may need more than 64 bits, and then its low 64 are expected: 2^64 / 1
        // gives 0.
        ASSERT_EQ(q, static_cast<uint64_t>(n / d)) << std::hex << static_cast<uint64_t>(n >> 64) << " "
                                                   << static_cast<uint64_t>(n) << " / " << d;
    }
}
#endif

TEST(BaseFunc, MathWrappers) {
    EXPECT_EQ(DoubleToInt64(-2.9), -2);
    EXPECT_EQ(DoubleToInt64(1e18), 1000000000000000000LL);
    // Out-of-range values and NaN, for which a plain cast is undefined, must give INT64_MIN.
    EXPECT_EQ(DoubleToInt64(1e30), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(std::nan("")), INT64_MIN);
    const float fin[4] = {1.9f, -1.9f, 3e9f, 0.0f};
    int iout[4];
    ConvertFloat4ToInt4(fin, iout);
    EXPECT_EQ(iout[0], 1);
    EXPECT_EQ(iout[1], -1);
    EXPECT_EQ(iout[2], INT32_MIN);
    EXPECT_EQ(iout[3], 0);
    const double din[4] = {2.5, -2.5, -2147483648.0, 2147483647.9};
    ConvertDouble4ToInt4(din, iout);
    EXPECT_EQ(iout[0], 2);
    EXPECT_EQ(iout[1], -2);
    // This INT32_MIN is a true conversion, unlike the one for 3e9f above, so the result alone
    // doesn't reveal an overflow.
    EXPECT_EQ(iout[2], INT32_MIN);
    // Shows truncation: rounding to nearest would give 2147483648, which doesn't fit an int.
    EXPECT_EQ(iout[3], 2147483647);
    EXPECT_FLOAT_EQ(SqrtFloat(2.0f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_DOUBLE_EQ(SqrtDouble(2.0), std::sqrt(2.0));
    EXPECT_FLOAT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(ExpFloat(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(AcosFloat(-1.0f), static_cast<float>(std::acos(-1.0)));
    EXPECT_DOUBLE_EQ(Log10Double(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(Atan2Double(1.0, -1.0), std::atan2(1.0, -1.0));
    EXPECT_TRUE(std::isnan(SqrtDouble(-1.0)));
    float s, c;
    SinCosFloat(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    double ds, dc;
    SinCosDouble(1.0, &ds, &dc);
    EXPECT_DOUBLE_EQ(ds, std::sin(1.0));
    EXPECT_DOUBLE_EQ(dc, std::cos(1.0));
}

TEST(BaseFunc, SineTable) {
    BuildSineTable();
    const float *t = GetSineTable();
    EXPECT_EQ(t[0], 0.0f);
    // A quarter turn is 16384 entries, so a full turn is 65536. One step is about 0.000096
    // radians, just under the 1e-4 allowed for the lookups below.
    EXPECT_EQ(t[16384], 1.0f);
    EXPECT_NEAR(t[32768], 0.0f, 1e-6f);
    EXPECT_NEAR(t[49152], -1.0f, 1e-6f);
    float s, c;
    SinCosFromTable(0.5f, &s, &c);
    EXPECT_NEAR(s, std::sin(0.5), 1e-4);
    EXPECT_NEAR(c, std::cos(0.5), 1e-4);
    // About 1.43 turns below zero, so negative angles past a full turn must work too.
    SinCosFromTable(-9.0f, &s, &c);
    EXPECT_NEAR(s, std::sin(-9.0), 1e-4);
    EXPECT_NEAR(c, std::cos(-9.0), 1e-4);
    SinCosFromTable(100.0f, &s, &c);  // beyond the table's range
    EXPECT_FLOAT_EQ(s, static_cast<float>(std::sin(100.0)));
}

TEST(BaseFunc, Flags) {
    EXPECT_EQ(SetEndRequestFlag(), 0);
    EXPECT_EQ(GetEndRequestFlag(), 1);
    EXPECT_EQ(ClearEndRequestFlag(), 0);
    EXPECT_EQ(GetEndRequestFlag(), 0);
    EXPECT_EQ(IsASyncLoadEnabled(), 0);
    EXPECT_EQ(SetASyncLoadEnabled(5), 0);
    // Any non-zero setting reads back as 1, here from 5.
    EXPECT_EQ(IsASyncLoadEnabled(), 1);
    SetASyncLoadEnabled(0);
}

namespace {
// Filled by the report handler, which captures nothing and so needs a variable at file level. It
// keeps its own copy of the text.
std::u16string g_reported;
}

TEST(BaseFunc, FormatErrorMessage) {
    SetCharCodeFormat(65001);
    SetLibErrorReportFunc(nullptr);
    EXPECT_EQ(FormatErrorMessage(u"x"), -1);
    SetLibErrorReportFunc([](const char16_t *text) {
        g_reported = text;
        // An arbitrary value, to show that the handler's result becomes the return value of
        // FormatErrorMessage.
        return 7;
    });
    // `%s` takes a wide string and `%S` a narrow one.
    EXPECT_EQ(FormatErrorMessage(u"%s %S %d", u"wide", "narrow", 3), 7);
    EXPECT_EQ(g_reported, u"wide narrow 3");
    std::u16string longText(3000, u'a');
    // Overlong text is cut to 1023 characters and still reported.
    FormatErrorMessage(u"%s", longText.c_str());
    EXPECT_EQ(g_reported.size(), 1023u);
    SetLibErrorReportFunc(nullptr);
}
