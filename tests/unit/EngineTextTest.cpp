// The engine's text helpers: converters, result rings, code blocks and the small encoders.
#include "text/EngineText.h"
#include "text/FileNameCase.h"
#include "MdPlatform.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace

TEST(EngineText, Utf8AndWideConvertBothWays) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE3\x81\x82", u"\u3042"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xEF\xBD\xB1z", u"a\uFF71z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8ToWideString(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(WideToUtf8String(c.wide), c.utf8) << c.utf8;
        EXPECT_EQ(std::u16string(Utf8ToWide(c.utf8.c_str())), c.wide);
        EXPECT_EQ(std::string(WideToUtf8(c.wide.c_str())), c.utf8);
    }
    EXPECT_EQ(std::u16string(Utf8ToWide(nullptr)), u"");
    EXPECT_EQ(std::string(WideToUtf8(nullptr)), "");
}

TEST(EngineText, IllFormedTextBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"a\x80" "b", u"a\uFFFDb"},              // stray continuation byte
        {"\xC3", u"\uFFFD"},                     // cut short by the end
        {"\xE3\x81" "A", u"\uFFFDA"},            // one replacement for the valid prefix
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong lead bytes are never valid
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
    };
    for (const Case &c : cases) EXPECT_EQ(Utf8ToWideString(c.utf8), c.wide) << testing::PrintToString(c.utf8);
    // Unpaired surrogates in UTF-16 become U+FFFD each; pairs around them and NULs are kept.
    const Case wideCases[] = {
        {"\xEF\xBF\xBDx", {0xD800, u'x'}},
        {"\xEF\xBF\xBD", {0xDC00}},
        {"a\xEF\xBF\xBD", {u'a', 0xDBFF}},                                // cut by the end
        {"\xEF\xBF\xBD\xF0\x90\x80\x80", {0xD800, 0xD800, 0xDC00}},       // the second high one pairs
        {"\xEF\xBF\xBD\xEF\xBF\xBD", {0xDC00, 0xD800}},                     // low before high
        {std::string("a\0\xF4\x8F\xBF\xBF", 6), {u'a', 0, 0xDBFF, 0xDFFF}},  // NUL, then U+10FFFF
    };
    for (const Case &c : wideCases)
        EXPECT_EQ(WideToUtf8String(c.wide), c.utf8) << testing::PrintToString(c.utf8);
}

TEST(EngineText, RingResultSurvivesNineCallsOfTheSameFunction) {
    const char16_t *first = Utf8ToWide("first");
    const std::u16string kept(first);
    for (int i = 0; i < 9; ++i) {
        Utf8ToWide("some other text that is long enough to need its own allocation");
        WideToUtf8(u"other converters use rings of their own");
        IntToText(i);
    }
    EXPECT_EQ(std::u16string(first), kept);
    const char16_t *tenth = Utf8ToWide("tenth");
    EXPECT_EQ(tenth, first);  // the same slot again
    EXPECT_EQ(std::u16string(first), u"tenth");
}

TEST(EngineText, RingsAreSeparatePerThread) {
    const char16_t *mine = Utf8ToWide("main thread");
    PlatThread *worker = PlatThreadCreate(
        [](void *) {
            for (int i = 0; i < 25; ++i) Utf8ToWide("worker");
        },
        nullptr);
    ASSERT_NE(worker, nullptr);
    PlatThreadJoin(worker);
    EXPECT_EQ(std::u16string(mine), u"main thread");
}

TEST(EngineText, LocaleNameNamesItsCodePage) {
    struct Case {
        const char *name;
        int codePage;
    };
    const Case cases[] = {
        {"jpn_jpn.932", 932}, {"KOR_KOR.949", 949}, {"ENU_USA.1252", 1252}, {"1252", 1252},
        {"japanese", 0},      {"", 0},              {nullptr, 0},           {"a.b.936", 0},
        {"x.99999999999", INT_MAX},
    };
    for (const Case &c : cases) EXPECT_EQ(LocaleCodePage(c.name), c.codePage) << (c.name ? c.name : "(null)");
}

TEST(EngineText, EmptyLocaleTextGivesEmptyUtf8AndLengthZero) {
    int length = 77;
    EXPECT_EQ(ConvertLocaleTextToUtf8("", &length, "jpn_jpn.932"), "");
    EXPECT_EQ(length, 0);
    length = 77;
    EXPECT_EQ(ConvertLocaleTextToUtf8(nullptr, &length, "jpn_jpn.932"), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ConvertLocaleTextToUtf8("abc", &length, "jpn_jpn.932"), "abc");
    EXPECT_EQ(length, 3);
}

TEST(EngineText, LocaleTextConvertsThroughItsCodePage) {
    struct Case {
        const char *locale;
        std::string local;  // in the locale's code page
        std::string utf8;
    };
    const Case cases[] = {
        {"jpn_jpn.932", Bytes({0x82, 0xA0, 'A', 0x83, 0x41}), "\xE3\x81\x82" "A\xE3\x82\xA2"},  // あAア
        {"jpn_jpn.932", Bytes({0xB1}), "\xEF\xBD\xB1"},                                        // half-width ｱ
        {"KOR_KOR.949", Bytes({0xB0, 0xA1}), "\xEA\xB0\x80"},                                  // 가
        {"cht_hkg.950", Bytes({0xA4, 0x40}), "\xE4\xB8\x80"},                                  // 一
        {"chs_chn.936", Bytes({0xD6, 0xD0}), "\xE4\xB8\xAD"},                                  // 中
        {"ENU_USA.1252", Bytes({0x80, 0xE9}), "\xE2\x82\xAC\xC3\xA9"},                         // €é
        {"DEU_DEU.1252", "plain", "plain"},
        {"x.65001", "\xE3\x81\x82", "\xE3\x81\x82"},
        {"x.437", Bytes({0xE9}), "\xC3\xA9"},  // an unlisted code page reads as Windows-1252
    };
    for (const Case &c : cases) {
        int length = -1;
        EXPECT_EQ(ConvertLocaleTextToUtf8(c.local.c_str(), &length, c.locale), c.utf8) << c.locale;
        EXPECT_EQ(length, static_cast<int>(c.utf8.size()));
        EXPECT_EQ(std::string(ConvertUtf8ToLocaleText(c.utf8.c_str(), c.locale)), c.local) << c.locale;
        EXPECT_EQ(Utf8ToLocaleString(c.utf8, c.locale), c.local) << c.locale;
        EXPECT_EQ(std::u16string(ConvertLocaleTextToWide(c.local.c_str(), c.locale)), Utf8ToWideString(c.utf8));
        EXPECT_EQ(std::string(ConvertWideToLocaleText(Utf8ToWide(c.utf8.c_str()), c.locale)), c.local);
    }
    // Characters the code page lacks are dropped, the rest kept.
    EXPECT_EQ(Utf8ToLocaleString("a\xF0\x9F\x98\x80" "b", "jpn_jpn.932"), "ab");
    EXPECT_EQ(Utf8ToLocaleString("a\xE3\x81\x82" "b", "ENU_USA.1252"), "ab");
}

TEST(EngineText, WideToLocaleSkipsByteOrderMarkOfLongerTexts) {
    EXPECT_EQ(WideToLocaleString(u"\uFEFFab", "x.65001"), "ab");
    EXPECT_EQ(WideToLocaleString(std::u16string{0xFFFE, u'a'}, "x.65001"), "a");
    EXPECT_EQ(WideToLocaleString(u"\uFEFF", "x.65001"), "\xEF\xBB\xBF");  // a lone mark stays
    EXPECT_EQ(std::string(ConvertWideToLocaleText(u"\uFEFFz", "x.65001")), "z");
}

TEST(EngineText, CodedTextKeepsItsCodeBlocks) {
    // "A", a block with L = 3, "B".
    const std::string coded = Bytes({0x41, 0x01, 0x03, 0x05, 0x07, 0x42});
    EXPECT_EQ(ConvertCodedTextToUtf8(coded.c_str(), "jpn_jpn.932"), coded);
    // Shift-JIS text around a block converts; the block's bytes, high or not, stay as they are.
    const std::string sjis = Bytes({0x82, 0xA0, 0x01, 0x03, 0x09, 0x82, 0x83, 0x41});
    EXPECT_EQ(ConvertCodedTextToUtf8(sjis.c_str(), "jpn_jpn.932"),
              "\xE3\x81\x82" + Bytes({0x01, 0x03, 0x09, 0x82}) + "\xE3\x82\xA2");
    // A block cut short by the end of the text is kept as far as it goes.
    const std::string cut = Bytes({0x41, 0x01, 0x09, 0x05});
    EXPECT_EQ(ConvertCodedTextToUtf8(cut.c_str(), "x.65001"), cut);
    const std::string lone = Bytes({0x41, 0x01});
    EXPECT_EQ(ConvertCodedTextToUtf8(lone.c_str(), "x.65001"), lone);
    // A length of 16 or more converts the whole text as plain text.
    const std::string big = Bytes({0x41, 0x01, 0x10, 0x42});
    EXPECT_EQ(ConvertCodedTextToUtf8(big.c_str(), "x.65001"), big);
}

TEST(EngineText, IsValidUtf8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abc", true},
        {"\xE3\x81\x82", true},
        {"\xC0\xAF", true},          // overlong forms pass
        {"\xED\xA0\x80", true},      // surrogates pass
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},
        {"\xC3", false},             // NUL inside the sequence
        {"\xE3\x81" "A", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IsValidUtf8(c.text.c_str()), c.valid) << testing::PrintToString(c.text);
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(EngineText, FindStepsOverCodeBlocksForShortPatterns) {
    // "ab", a block 01 04 07 'x' 'y' 'z' (L = 4 -> 5 bytes: 01 04 07 78 79), "z", "xyz!".
    const std::string text = Bytes({'a', 'b', 0x01, 0x04, 0x07, 'x', 'y', 'z', 'x', 'y', 'z', '!'});
    struct Case {
        std::string pattern;
        int start;
        int found;
    };
    const Case cases[] = {
        {"x", 0, 8},          // the x inside the block is not found
        {"xy", 0, 8},
        {"ab", 0, 0},
        {"ab", 1, -1},
        {"z", 0, 7},          // first byte after the block
        {"xyz!", 0, 8},
        {"\x07xyz", 0, 4},    // a 4-byte pattern is found even inside the block
        {"\x01", 0, 2},       // a pattern that begins with 0x01 does not skip blocks
        {"", 0, -1},
        {"!", 11, 11},
        {"!", 12, -1},
        {"!", 1000, -1},
        {"a", -5, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindTextSkippingCodeBlocks(text, c.pattern, c.start), c.found) << testing::PrintToString(c.pattern) << " from " << c.start;
    // A block whose length runs past the end of the text ends the search.
    EXPECT_EQ(FindTextSkippingCodeBlocks(Bytes({'a', 0x01, 0x7F, 'b'}), "b", 0), -1);
}

TEST(EngineText, StripCodeBlocksByKind) {
    struct Case {
        std::string text;
        std::string stripped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {Bytes({'a', 0x01, 0x02, 0x01, 'b'}), "a\\b"},                  // kind 1: "\" and three bytes
        {Bytes({'a', 0x01, 0x03, 0x05, 0x06}) + "c", "ac"},                // L + 1 bytes vanish
        {Bytes({'a', 0x01, 0x02, 0x09}) + "keep,drop]z", "akeepz"},     // kind 9
        {Bytes({'a', 0x01, 0x02, 0x09}) + "keep only", "akeep only"},
        {Bytes({'a', 0x01, 0x02, 0x09}) + "keep,no close", "akeep"},
        {Bytes({'a', 0x01, 0x02, 23}) + "drop]z", "az"},                 // kind 23
        {Bytes({'a', 0x01, 0x02, 34}) + "drop]z", "az"},                 // kind 34
        {Bytes({'a', 0x01, 0x02, 34}) + "no close", "a"},
        {Bytes({'a', 0x01, 0x05, 0x07, 9, 9, 9, 'z'}), "az"},            // other kinds vanish
        {Bytes({'a', 0x01, 0x7F, 0x07}), "a"},                           // cut short by the end
        {Bytes({'a', 0x01}), "a"},
    };
    for (const Case &c : cases) EXPECT_EQ(StripCodeBlocks(c.text), c.stripped) << testing::PrintToString(c.text);
}

TEST(EngineText, ReplaceAllNeverSearchesTheReplacement) {
    EXPECT_EQ(ReplaceAllText("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAllText("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(ReplaceAllText("abcabc", "bc", ""), "aa");
    EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");  // an empty pattern changes nothing
    EXPECT_EQ(ReplaceAllText("", "a", "b"), "");
    EXPECT_EQ(ReplaceAllWide(u"x\\y\\z", u"\\", u"/"), u"x/y/z");
    EXPECT_EQ(ReplaceAllWide(u"abc", u"", u"x"), u"abc");
}

TEST(EngineText, IntToText) {
    EXPECT_STREQ(IntToText(-5), "-5");
    EXPECT_STREQ(IntToText(0), "0");
    EXPECT_STREQ(IntToText(2000000000), "2000000000");
    EXPECT_STREQ(IntToText(INT_MIN), "-2147483648");
    EXPECT_STREQ(IntToText(INT_MAX), "2147483647");
}

TEST(EngineText, EncodeUrl) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"aZ09", "aZ09"},
        {"name=value&x=y", "name=value&x=y"},
        {"*.-_", "*.-_"},
        {"a b", "a+b"},
        {"a/b", "a%2Fb"},
        {"\xC3\xA9", "%C3%A9"},
        {"~?#+%", "%7E%3F%23%2B%25"},
        {std::string(1, '\0'), "%00"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(EncodeUrl(c.text), c.encoded) << testing::PrintToString(c.text);
}

TEST(EngineText, EncodeBase64) {
    // RFC 4648 test vectors.
    struct Case {
        std::string bytes;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {Bytes({0xFF, 0xFE, 0x00, 0x3E, 0x3F}), "//4APj8="},
    };
    for (const Case &c : cases) EXPECT_EQ(EncodeBase64(c.bytes.data(), c.bytes.size()), c.encoded);
    // No line breaks, however long.
    const std::string big(1000, 'x');
    EXPECT_EQ(EncodeBase64(big.data(), big.size()).find('\n'), std::string::npos);
    EXPECT_EQ(EncodeBase64(nullptr, 3), "");
}

TEST(EngineText, CountHalfWidthUnits) {
    struct Case {
        std::string text;
        int width;
    };
    const Case cases[] = {
        {"A\xEF\xBD\xB1\xE3\x81\x82", 4},      // letter, half-width katakana, hiragana
        {"", 0},
        {"hello", 5},
        {"\xEF\xBD\xA1", 2},                   // U+FF61 counts 2
        {"\xEF\xBD\xA5", 2},                   // U+FF65 counts 2
        {"\xEF\xBD\xA6", 1},                   // U+FF66
        {"\xEF\xBE\x80\xEF\xBE\xBF", 2},       // U+FF80, U+FFBF
        {"\xEF\xBF\x9F", 1},                   // U+FFDF
        {"\xEF\xBF\xA0", 2},                   // U+FFE0
        {"\xC3\xA9", 2},
        {"\xF0\x9F\x98\x80", 2},
        {"a\tb\x7F", 2},                       // control bytes count nothing
        {"\x80\xC1\xF5\xFF" "a", 1},           // stray bytes count nothing
        {"a\xE3\x81", 3},                      // a sequence cut short by the end counts as a character
    };
    for (const Case &c : cases) EXPECT_EQ(CountHalfWidthUnits(c.text.c_str()), c.width) << testing::PrintToString(c.text);
    EXPECT_EQ(CountHalfWidthUnits(nullptr), 0);
}

// File names are compared as Windows compares them: every letter with a one-to-one upper case that
// goes back to it is upper-cased (Latin, Greek, Cyrillic, Armenian, full-width...), one UTF-16 unit
// at a time; "ß" (upper case "SS"), dotless "ı", long "ſ", micro "µ" and final "ς" (whose upper
// case goes back to other letters) stay, and so does everything outside the Basic Multilingual
// Plane.
TEST(EngineText, FileNameUpperCaseIsWindows) {
    const struct {
        char16_t unit, upper;
    } units[] = {
        {u'a', u'A'},          {u'z', u'Z'},          {u'A', u'A'},          {u'0', u'0'},
        {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'}, {u'\u0100', u'\u0100'},
        {u'\u03C3', u'\u03A3'}, {u'\u03C2', u'\u03C2'}, {u'\u0434', u'\u0414'}, {u'\u0451', u'\u0401'},
        {u'\u0561', u'\u0531'}, {u'\uFF41', u'\uFF21'}, {u'\uFF5A', u'\uFF3A'}, {u'\u1FB3', u'\u1FBC'},
        {u'\u00DF', u'\u00DF'}, {u'\u0131', u'\u0131'}, {u'\u017F', u'\u017F'}, {u'\u00B5', u'\u00B5'},
        {u'\u3042', u'\u3042'}, {char16_t(0xD801), char16_t(0xD801)}, {char16_t(0xDC28), char16_t(0xDC28)}, {u'\uFFFF', u'\uFFFF'},
    };
    for (const auto &row : units)
        EXPECT_EQ(static_cast<int>(FileNameUpperCase(row.unit)), static_cast<int>(row.upper)) << static_cast<int>(row.unit);

    const struct {
        std::string name, upper;
    } names[] = {
        {"", ""},
        {"abc/Def.txt", "ABC/DEF.TXT"},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT"},          // "été.txt"
        {"\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90"},                    // Cyrillic "да"
        {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                              // full-width "ａ"
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},                        // "ß" stays
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8"},                      // U+10428 stays
        {"a\xFF\xC3" "b\xE0\x80\x80\xED\xA0\x80", "A\xFF\xC3" "B\xE0\x80\x80\xED\xA0\x80"},  // no UTF-8
        {"\xC3", "\xC3"},
    };
    for (const auto &row : names) EXPECT_EQ(FileNameUpperCaseUtf8(row.name), row.upper) << row.name;
}
