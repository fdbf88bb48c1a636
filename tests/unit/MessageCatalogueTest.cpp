// The message catalogue: its rows, the lookups in both languages, misses, language changes, and
// lookups from a second thread.
#include "text/MessageCatalogue.h"

#include "text/EngineText.h"
#include "unit/OutcomeWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps LanguageId as a test found it.
class MessageCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = LanguageId.load(); }
    void TearDown() override { LanguageId = saved_; }

private:
    int saved_ = 0;
};

// The printf placeholders of a text in order. A '%' that starts no placeholder (as in "音量[%]")
// counts as a token of its own, so that a translation must keep it too.
std::vector<std::string> Placeholders(const std::string &s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        size_t j = i + 1;
        while (j < s.size() && std::strchr("-+ #0", s[j])) ++j;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '*')) ++j;
        if (j < s.size() && s[j] == '.') {
            ++j;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '*')) ++j;
        }
        for (const char *len : {"I64", "ll", "hh", "l", "h", "z", "j", "t", "L"}) {
            if (s.compare(j, std::strlen(len), len) == 0) {
                j += std::strlen(len);
                break;
            }
        }
        if (j < s.size() && std::strchr("diouxXeEfgGcsSp%", s[j])) {
            out.push_back(s.substr(i, j + 1 - i));
            i = j;
        } else {
            out.push_back("%");
        }
    }
    return out;
}

bool IsValidUtf8(const char *p) {
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    while (*s) {
        int n = *s < 0x80 ? 0 : (*s >> 5) == 6 ? 1 : (*s >> 4) == 14 ? 2 : (*s >> 3) == 30 ? 3 : -1;
        if (n < 0 || (n == 1 && *s < 0xC2)) return false;
        ++s;
        for (int k = 0; k < n; ++k, ++s)
            if ((*s & 0xC0) != 0x80) return false;
    }
    return true;
}

TEST(MessageCataloguePlaceholders, TokensAsPrintfReadsThem) {
    EXPECT_EQ(Placeholders("FPS[%d=%I64d.%I64dms<%s>] %.2f %2dms %5d %.2i"),
              (std::vector<std::string>{"%d", "%I64d", "%I64d", "%s", "%.2f", "%2d", "%5d", "%.2i"}));
    EXPECT_EQ(Placeholders("音量[%] 50%%"), (std::vector<std::string>{"%", "%%"}));
    EXPECT_EQ(Placeholders("拡大率 横%d％"), (std::vector<std::string>{"%d"}));
}

// Every row: valid UTF-8 in both texts, no key twice, and the English text carries the key's
// placeholders in the key's order (a caller formats the English text with the arguments it passes
// for the Japanese one).
TEST(MessageCatalogueRows, EveryRowKeepsItsPlaceholdersInOrder) {
    ASSERT_EQ(MessageCatalogueRowCount, 719u);
    std::set<std::string> keys;
    for (size_t i = 0; i < MessageCatalogueRowCount; ++i) {
        const MessageCatalogueRow &r = MessageCatalogueRows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << r.key);
        ASSERT_NE(r.key, nullptr);
        ASSERT_NE(r.english, nullptr);
        EXPECT_GT(std::strlen(r.key), 0u);
        EXPECT_GT(std::strlen(r.english), 0u);
        EXPECT_TRUE(IsValidUtf8(r.key));
        EXPECT_TRUE(IsValidUtf8(r.english));
        EXPECT_TRUE(keys.insert(r.key).second) << "key twice";
        EXPECT_EQ(Placeholders(r.key), Placeholders(r.english)) << r.english;
        // Only \r and \n are control characters in the rows; every other backslash sequence is
        // literal (a vertical tab or form feed here would be a mis-escaped \v or \f).
        for (const char *p : {r.key, r.english})
            for (; *p; ++p)
                EXPECT_TRUE(static_cast<unsigned char>(*p) >= 0x20 || *p == '\r' || *p == '\n') << int(*p);
    }
}

struct QuotedRow {
    const char *key;
    const char *english;
};

// The English texts that are fixed for these rows, copied as they are quoted.
const QuotedRow kQuotedRows[] = {
    {"Meiryo", "MS Gothic"},
    {"ＭＳ ゴシック", "MS UI Gothic"},
    {"□ ", "|"},
    {"■ ", "/"},
    {"★", "*"},
    {"■", "@"},
    {"エラー", "Error"},
    {"左Shift", "Left Shift"},
    {"ボタン1", "Button 1"},
    {"ｺﾓﾝ%d/", "Common%d/"},
    {"%d行]", "%dline]"},
    {"Main 初期化開始\n", "Main Initializing System\n"},
    {"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。",
     "Window mode is unavailable\r\nin 24bit Color mode. \r\nSwitching to full-screen."},
    {"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
     "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
    {"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s",
     "FPS[Screen%d=%I64d.%I64dms<%s>/Inner%d]MouseX%d Y%d/Sprite%d [(%d.%dk)Ev time]=%s"},
    {"■V%d-%.2i:%5d(%s)", "* V%d-%.2i:%5d(%s)"},
    {"Delay Reset", "Reset Delay"},
    {"ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました",
     "ERROR: Set key(Pad) is outside the allowed range(301-308)"},
    {"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
     "Unable to write to %s\r\nPlease check access permissions."},
    {"%s が見つかりません", "Cannot find  %s"},
    {"乱数シードが違います 保存=%d 現在=%d", "Random Seed differs Saved=%d Current=%d"},
    {"リプレイデータが終了しました", "Replay Completed"},
    {"デバッグウィンドウの内容をDebugLog.txtにセーブしました",
     "Saved the contents of the debug window to DebugLog.txt"},
    {"Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
     "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
     "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n",
     "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM "
     "ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
     "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n"},
    {"確認", "Confirmation"},
    {"ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n"
     "「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。",
     "The game is requesting clipboard information.\r\nIs it safe to send clipboard information ?\r\nIf you "
     "choose No, the game will not pass clipboard information during this play."},
    {"ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\n"
     "コモンイベントファイルが読み込めません、起動を中止します。",
     "The game basic settings and the version of the common event were not consistent when editing the "
     "common event.\r\nCommon Event file cannot be loaded, abort startup."},
    {"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
     "The following game data folder could not be found, abort startup.\r\n\r\n %s"},
    {"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
     "Failed to load the following game data. Abort startup.\r\n\r\n %s"},
    {"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。"
     "起動を中止します。\r\n\r\n %s",
     "The following game data could not be read or recognized as game data due to too old versions. Abort "
     "startup.\r\n\r\n %s"},
    {"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込む"
     "ことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
     "The following two types of encrypted data are different Data cannot be read unless the encryption "
     "versions are unified.\r\nStartup has been aborted.\r\n\r\n %s\r\n\r\n %s"},
    {"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。"
     "\r\n\r\n %s",
     "The following encrypted data is too old format and The following encrypted data could not be "
     "read.\r\nStartup has been aborted.\r\n\r\n %s"},
    {"以下の暗号化データは、現在の Zevud.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n"
     "起動を中断します。\r\n\r\n %s",
     "The following encrypted data cannot be loaded because of unknown versions that cannot be made to work "
     "with the current Zevud.exe.\r\nStartup has been aborted.\r\n\r\n %s"},
    // Rows whose English text is the key itself. The arrow keys map to themselves (not "Left"...).
    {"←", "←"},
    {"↑", "↑"},
    {"→", "→"},
    {"↓", "↓"},
    {";", ";"},
    {":", ":"},
    {",", ","},
    {"New", "New"},
    {"Move", "Move"},
    {"Delete", "Delete"},
    {"D", "D"},
    {"Effect", "Effect"},
    {"# PictureWatch=> %d <%s>", "# PictureWatch=> %d <%s>"},
    {" -----", " -----"},
    {"比較シード保存 %d", "比較シード保存 %d"},
    {"圧縮の初期化を失敗しました。", "圧縮の初期化を失敗しました。"},
    {"ファイルがないですよ", "ファイルがないですよ"},
    {"This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\n"
     "Your System Locale => %s",
     "This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\n"
     "Your System Locale => %s"},
};

TEST_F(MessageCatalogueTest, QuotedRowsGiveTheirTextsInBothLanguages) {
    for (const QuotedRow &q : kQuotedRows) {
        SCOPED_TRACE(q.key);
        LanguageId = kLanguageEnglish;
        EXPECT_STREQ(TranslateText(q.key), q.english);
        EXPECT_EQ(WideToUtf8String(TranslateTextWide(q.key)), q.english);
        LanguageId = kLanguageJapanese;
        EXPECT_STREQ(TranslateText(q.key), q.key);
        EXPECT_EQ(WideToUtf8String(TranslateTextWide(q.key)), q.key);
    }
}

// Keys that hold a message code keep its backslash: the engine passes "\\v[" (backslash, v), not a
// vertical tab.
TEST_F(MessageCatalogueTest, LiteralBackslashesArePartOfTheKey) {
    LanguageId = kLanguageEnglish;
    EXPECT_STREQ(TranslateText("エラー：\\v[の「]」が見つかりません"), "Error: the \"]\" of \\v[ was not found");
    EXPECT_STREQ(TranslateText(u"エラー：\\f+[の「]」が見つかりません"), "Error: the \"]\" of \\f+[ was not found");
    EXPECT_STREQ(TranslateText("BasicData\\MapTree.datのファイルが破損しています/End"),
                 "The file BasicData\\MapTree.dat is corrupted/End");
    EXPECT_STREQ(TranslateText("＼"), "\\");
    // The same texts with control characters are other keys.
    EXPECT_STREQ(TranslateText("エラー：\v[の「]」が見つかりません"), "<ERROR STRING>");
    EXPECT_STREQ(TranslateText("エラー：\f+[の「]」が見つかりません"), "<ERROR STRING>");
}

TEST_F(MessageCatalogueTest, JapaneseGivesTheKeyItself) {
    LanguageId = kLanguageJapanese;
    for (size_t i = 0; i < MessageCatalogueRowCount; ++i) {
        const char *key = MessageCatalogueRows[i].key;
        ASSERT_STREQ(TranslateText(key), key);
        ASSERT_EQ(WideToUtf8String(TranslateTextWide(key)), key);
    }
}

TEST_F(MessageCatalogueTest, WideAndNarrowKeysFindTheSameRow) {
    LanguageId = kLanguageEnglish;
    EXPECT_STREQ(TranslateText(u"エラー"), "Error");
    EXPECT_STREQ(TranslateText(std::u16string(u"確認")), "Confirmation");
    EXPECT_EQ(std::u16string(TranslateTextWide(u"確認")), u"Confirmation");
    EXPECT_EQ(std::u16string(TranslateTextWide("←")), u"←");
    EXPECT_STREQ(TranslateText(u"%s が見つかりません"), "Cannot find  %s");
    // A key is the whole text, not a prefix: std::string_view carries its length.
    EXPECT_STREQ(TranslateText(std::string_view("エラー：", 6)), "<ERROR STRING>");
    EXPECT_STREQ(TranslateText(std::string_view("エラーX", 9)), "Error");
}

TEST_F(MessageCatalogueTest, MissesGiveErrorStringInEveryLanguage) {
    // Case, blanks and the trailing line break all count.
    const char *misses[] = {"Error", "エラー ", " エラー", "Main 初期化開始", "main 初期化開始\n", "", "delay reset"};
    for (int lang : {0, 1, 2, -1}) {
        LanguageId = lang;
        for (const char *m : misses) {
            SCOPED_TRACE(testing::Message() << "language " << lang << " key " << m);
            EXPECT_EQ(TranslateText(m), MessageCatalogueMissText);
            EXPECT_EQ(TranslateTextWide(m), MessageCatalogueMissTextWide);
        }
    }
    EXPECT_STREQ(MessageCatalogueMissText, "<ERROR STRING>");
    EXPECT_EQ(std::u16string(MessageCatalogueMissTextWide), u"<ERROR STRING>");
    // A UTF-16 key with a lone surrogate finds nothing and does no harm.
    const char16_t lone[] = {u'エ', 0xD800, u'ー', 0};
    EXPECT_EQ(TranslateText(lone), MessageCatalogueMissText);
}

TEST_F(MessageCatalogueTest, OtherLanguagesLeaveTheCatalogueEmptyUntilZeroOrOne) {
    for (int lang : {2, -1, 100}) {
        LanguageId = lang;
        EXPECT_STREQ(TranslateText("エラー"), "<ERROR STRING>");
        EXPECT_EQ(std::u16string(TranslateTextWide(u"エラー")), u"<ERROR STRING>");
    }
    LanguageId = kLanguageEnglish;
    EXPECT_STREQ(TranslateText("エラー"), "Error");
    EXPECT_EQ(std::u16string(TranslateTextWide(u"エラー")), u"Error");
}

// A language change takes effect at the next lookup of each form, and results handed out before
// stay readable and unchanged.
TEST_F(MessageCatalogueTest, LanguageSwitchKeepsEarlierResults) {
    LanguageId = kLanguageEnglish;
    const char *english = TranslateText("エラー");
    const char16_t *englishWide = TranslateTextWide("エラー");
    EXPECT_EQ(TranslateTextWide("エラー"), englishWide);  // the same entry each time
    LanguageId = kLanguageJapanese;
    const char *japanese = TranslateText("エラー");
    const char16_t *japaneseWide = TranslateTextWide("エラー");
    EXPECT_STREQ(japanese, "エラー");
    EXPECT_EQ(std::u16string(japaneseWide), u"エラー");
    LanguageId = kLanguageEnglish;
    EXPECT_STREQ(TranslateText("エラー"), "Error");
    for (size_t i = 0; i < 3 * MessageCatalogueRowCount; ++i) TranslateText(MessageCatalogueRows[i % MessageCatalogueRowCount].key);
    EXPECT_STREQ(english, "Error");
    EXPECT_EQ(std::u16string(englishWide), u"Error");
    EXPECT_STREQ(japanese, "エラー");
    EXPECT_EQ(std::u16string(japaneseWide), u"エラー");
}

// Results that a caller holds at once, e.g. several arguments of one formatting call.
TEST_F(MessageCatalogueTest, ManyResultsHeldAtOnceStayIntact) {
    LanguageId = kLanguageEnglish;
    std::vector<const char *> held;
    for (int i = 0; i < 100; ++i) held.push_back(TranslateText(i % 2 ? "確認" : "エラー"));
    for (int i = 0; i < 100; ++i) EXPECT_STREQ(held[i], i % 2 ? "Confirmation" : "Error");
}

// The download thread looks texts up while the main thread looks up others and changes the
// language: each result is whole, in one of the two languages. The main thread goes on changing
// until the other thread has read both languages meanwhile, so that the lookups did overlap the
// changes however the two threads were scheduled.
TEST_F(MessageCatalogueTest, LookupsFromAnotherThreadAreSafe) {
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, japanese{0}, english{0};
    std::thread worker([&] {
        const char *url = "ファイル %s のダウンロードに失敗しました";
        while (!stop.load()) {
            const char *t = TranslateText(url);
            const std::string copy = t;
            if (copy == url) ++japanese;
            else if (copy == "Failed to download the file %s") ++english;
            else ++bad;
            const char16_t *w = TranslateTextWide(u"確認");
            if (std::u16string(w) != u"確認" && std::u16string(w) != u"Confirmation") ++bad;
        }
    });
    int changes = 0;
    const bool overlapped = zvwait::AwaitOutcome(
        [&] {
            for (int i = 0; i < 2000; ++i, ++changes) {
                LanguageId = changes & 1;
                if (!TranslateText(MessageCatalogueRows[changes % MessageCatalogueRowCount].key)) ++bad;
            }
            return changes >= 20000 && japanese.load() > 0 && english.load() > 0;
        },
        zvwait::kOutcomeCapMs, 0);
    stop = true;
    worker.join();
    EXPECT_TRUE(overlapped) << "the other thread never read both languages";
    EXPECT_EQ(bad.load(), 0);
}

// The index over any set of rows: a key that occurs in several rows takes its last row's text.
TEST(MessageCatalogueIndex, LaterRowWinsAndLanguagesSelectColumns) {
    const MessageCatalogueRow rows[] = {
        {"←", "Left"}, {"エラー", "Error"}, {"←", "←"}, {"確認", "Confirmation"},
    };
    MessageCatalogueIndex index(rows, 4);
    EXPECT_EQ(index.KeyCount(), 3u);
    EXPECT_EQ(index.Find("←"), 2);
    EXPECT_EQ(index.Find(u"←"), 2);
    EXPECT_STREQ(index.Text(2, kLanguageEnglish), "←");
    EXPECT_STREQ(index.Text(1, kLanguageJapanese), "エラー");
    EXPECT_EQ(std::u16string(index.WideText(3, kLanguageEnglish)), u"Confirmation");
    EXPECT_EQ(index.Text(1, 2), nullptr);
    EXPECT_EQ(index.WideText(1, -1), nullptr);
    EXPECT_EQ(index.Text(4, kLanguageEnglish), nullptr);
    EXPECT_EQ(index.Find("Left"), -1);
}

// A text outside the Basic Multilingual Plane takes a surrogate pair in its wide form; malformed
// UTF-8 (no row holds any; the row test checks that) builds without harm and is found by its bytes.
TEST(MessageCatalogueIndex, WideFormsOfUnusualTexts) {
    const MessageCatalogueRow rows[] = {
        {"\xF0\x9F\x98\x80", "smile"},  // U+1F600
        {"a\xC0\xAF" "b", "overlong"},
        {"c\xE3\x81", "cut short"},
        {"\xED\xA0\x80", "surrogate"},
    };
    MessageCatalogueIndex index(rows, 4);
    EXPECT_EQ(std::u16string(index.WideText(0, 0)), u"\U0001F600");
    EXPECT_EQ(std::u16string(index.WideText(0, 1)), u"smile");
    EXPECT_EQ(index.Find(u"\U0001F600"), 0);
    for (ptrdiff_t i = 1; i < 4; ++i) {
        EXPECT_EQ(index.Find(rows[i].key), i);
        EXPECT_NE(index.WideText(static_cast<size_t>(i), 0), nullptr);
    }
}

}  // namespace
