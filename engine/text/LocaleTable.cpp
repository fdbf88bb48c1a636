// The data languages' locale table and the row in use. See LocaleTable.h.
#include "LocaleTable.h"

#include "MessageCatalogue.h"

// Holds the constant locale rows and the atomic index of the row in use, and turns Game.dat's two
// language bytes into that index and the catalogue language. Code pages are not stored separately:
// they are parsed from the locale name at each request, so the name column is their single source.
const LocaleTableColumns LocaleTable = {
    {"jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936", "ENU_USA.1252",
     "DEU_DEU.1252", "", "", ""},
    {u"日本語", u"日本語", u"韓国語/ハングル文字", u"中国語/繁体字", u"中国語/簡体字", u"英語", u"西欧文字", u"",
     u"", u""},
    {u"Japanese", u"Japanese", u"Korean (Hangul)", u"Chinese (Traditional)", u"Chinese (Simplified)", u"English",
     u"European", u"", u"", u""},
    {u"SJIS", u"SJIS", u"UHC", u"BIG5", u"GB2312", u"CP1252", u"ISO8859", u"", u"", u""},
};

std::atomic<int> CodePageIndex{1};

unsigned CodePageOfLocaleName(std::string_view localeName) {
    const size_t dot = localeName.find('.');
    if (dot == std::string_view::npos) return 0;
    unsigned value = 0;
    for (size_t i = dot + 1; i < localeName.size(); ++i) {
        const char c = localeName[i];
        if (c < '0' || c > '9') break;
        // Checked before multiplying, so value stays at most 65535009 and cannot wrap: for
        // ".99999999" it is 9999999 when the eighth digit arrives, and the result is 0.
        if (value > 6553500u) return 0;  // no code page has this many digits
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

const char *LocaleNameOfRow(int row) {
    if (row < 0 || row >= kLocaleTableRows) return "";
    return LocaleTable.localeName[row];
}

const char *CurrentLocaleName() { return LocaleNameOfRow(CodePageIndex.load(std::memory_order_relaxed)); }

// Row 4, "chs_chn.936", gives 936; the empty rows give 0.
unsigned CurrentCodePage() { return CodePageOfLocaleName(CurrentLocaleName()); }

int CodePageIndexFromGameByte(int8_t codePageByte) {
    if (codePageByte < 1) return 1;
    if (codePageByte >= kLocaleTableRows) return kLocaleRowSystemDefault;
    return codePageByte;
}

int LanguageIdFromGameBytes(int8_t codePageByte, int8_t languageByte) {
    if (codePageByte >= 2) return kLanguageEnglish;
    return languageByte == kLanguageJapanese ? kLanguageJapanese : kLanguageEnglish;
}

void ApplyGameLanguageBytes(int8_t codePageByte, int8_t languageByte) {
    // Two independent relaxed stores: another thread may briefly see the new row with the old
    // language.
    CodePageIndex.store(CodePageIndexFromGameByte(codePageByte), std::memory_order_relaxed);
    LanguageId.store(LanguageIdFromGameBytes(codePageByte, languageByte), std::memory_order_relaxed);
}
