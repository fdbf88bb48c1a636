// The data languages' locale table, the row in use and what Game.dat's bytes select.
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocaleTable, RowsAndTheirCodePages) {
    struct Row {
        const char *locale;
        const char16_t *japanese, *english, *charset;
        unsigned codePage;
    };
    // Rows 0 and 1 are both Japanese, and the last three are empty. If kLocaleTableRows grows,
    // rows must be added here, since missing ones would be null pointers that the comparisons
    // below read as texts.
    const Row rows[kLocaleTableRows] = {
        {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS", 932},
        {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS", 932},
        {"KOR_KOR.949", u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC", 949},
        {"cht_hkg.950", u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5", 950},
        {"chs_chn.936", u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312", 936},
        {"ENU_USA.1252", u"英語", u"English", u"CP1252", 1252},
        {"DEU_DEU.1252", u"西欧文字", u"European", u"ISO8859", 1252},
        {"", u"", u"", u"", 0},
        {"", u"", u"", u"", 0},
        {"", u"", u"", u"", 0},
    };
    for (int i = 0; i < kLocaleTableRows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(LocaleTable.localeName[i], rows[i].locale);
        EXPECT_EQ(std::u16string(LocaleTable.japaneseName[i]), rows[i].japanese);
        EXPECT_EQ(std::u16string(LocaleTable.englishName[i]), rows[i].english);
        EXPECT_EQ(std::u16string(LocaleTable.charsetName[i]), rows[i].charset);
        EXPECT_EQ(CodePageOfLocaleName(LocaleNameOfRow(i)), rows[i].codePage);
    }
}

TEST(LocaleTable, CodePageIsTheNumberAfterTheFirstDot) {
    // Reading stops at the first character that is no digit, so "x.65001.7" gives 65001 and
    // "a.12b" gives 12. A number too large gives 0 and not a wrapped value.
    const struct {
        const char *name;
        unsigned codePage;
    } cases[] = {
        {"jpn_jpn.932", 932}, {".1252", 1252}, {"x.65001.7", 65001}, {"", 0}, {"jpn_jpn", 0},
        {"jpn.", 0},          {"a.12b", 12},   {"a.99999999999999999999", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(CodePageOfLocaleName(c.name), c.codePage) << c.name;
    // One before the first row and one past the last give the empty name instead of reading
    // outside the table.
    EXPECT_STREQ(LocaleNameOfRow(-1), "");
    EXPECT_STREQ(LocaleNameOfRow(kLocaleTableRows), "");
}

// Before Game.dat is read the data texts are Japanese, code page 932.
TEST(LocaleTable, StartsOnTheJapaneseRow) {
    // Holds only while no earlier test in the process leaves another row selected, so tests that
    // change the row must restore it.
    EXPECT_EQ(CodePageIndex.load(), 1);
    EXPECT_STREQ(CurrentLocaleName(), "jpn_jpn.932");
    EXPECT_EQ(CurrentCodePage(), 932u);
}

TEST(LocaleTable, GameCodePageByteSelectsARowOfTheTable) {
    // 0 and the negative bytes select row 1, the Japanese one; the tested bytes from 1 to 9 select
    // the row of their own number, even an empty one.
    const struct {
        int byte;
        int row;
        unsigned codePage;
    } cases[] = {
        {0, 1, 932},    {-1, 1, 932},    {-128, 1, 932}, {1, 1, 932}, {2, 2, 949}, {3, 3, 950},
        {4, 4, 936},    {5, 5, 1252},    {6, 6, 1252},   {7, 7, 0},   {9, 9, 0},
        // Past the table: an empty row (system default code page), never a row that does not exist.
        {10, kLocaleRowSystemDefault, 0}, {127, kLocaleRowSystemDefault, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.byte);
        const int row = CodePageIndexFromGameByte(static_cast<int8_t>(c.byte));
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(CodePageOfLocaleName(LocaleNameOfRow(row)), c.codePage);
    }
}

TEST(LocaleTable, GameBytesSelectTheCatalogueLanguage) {
    const struct {
        // The language byte counts only while the code page byte is 1 or below: {1, 0} gives 0 and
        // {1, 1} gives 1, but {2, 0} already gives 1, English.
        int codePage, language, languageId;
    } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {-5, 0, 0}, {-5, 1, 1},
        // Data in another code page is shown in English whatever the language byte says.
        {2, 0, 1}, {5, 0, 1}, {127, 0, 1},
        // A language byte this program does not know gives English rather than an empty catalogue.
        {1, 2, 1}, {1, 127, 1}, {1, -1, 1}, {1, -128, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageIdFromGameBytes(static_cast<int8_t>(c.codePage), static_cast<int8_t>(c.language)),
                  c.languageId)
            << c.codePage << " " << c.language;
}

TEST(LocaleTable, ApplyingGameBytesKeepsMessagesReadable) {
    // Both values are global. Only EXPECT checks are used below, so the lines that restore them
    // are reached even when a check fails.
    const int savedLanguage = LanguageId.load();
    const int savedRow = CodePageIndex.load();
    ApplyGameLanguageBytes(1, 7);  // an unknown language byte
    EXPECT_EQ(LanguageId.load(), kLanguageEnglish);
    EXPECT_STREQ(TranslateText("エラー"), "Error");
    ApplyGameLanguageBytes(0, 0);
    EXPECT_EQ(CodePageIndex.load(), 1);
    EXPECT_STREQ(TranslateText("エラー"), "エラー");
    // The data row becomes Chinese while the messages turn English, although the language byte is
    // 0 as in the Japanese case above.
    ApplyGameLanguageBytes(4, 0);
    EXPECT_EQ(CodePageIndex.load(), 4);
    EXPECT_STREQ(CurrentLocaleName(), "chs_chn.936");
    EXPECT_STREQ(TranslateText("エラー"), "Error");
    LanguageId = savedLanguage;
    CodePageIndex = savedRow;
}

}  // namespace
