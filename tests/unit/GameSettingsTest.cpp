// "Game.dat": round trips through the game writer, the clamps, the code-page and language rules,
// the version warning and the failure paths.
#include "GameWriter.h"
#include "data/GameSettings.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test stores its bytes in the fake host under this key and passes the same path to the
// loader. If the two differed, the load would take the missing-file branch checked in
// MissingAndDamagedFiles and return 0.
const char kPath[] = "Data/BasicData/Game.dat";

// The values differ on purpose from the defaults pinned in the first test, such as 800 x 600
// against 640 x 480 and version 250 against 10000. A load that left its target untouched would
// therefore fail the round trip. strings[2] is not set here because the tests supply it through
// the writer's `assembled` option.
GameSettings SampleSettings() {
    GameSettings s;
    // Mode 1 makes the stored width and height count. With mode 0 the screen follows the tile size
    // instead, as the 960 x 720 case below shows.
    s.bytes[kSettingByteScreenSizeMode] = 1;
    s.strings[0] = "My Game";
    s.strings[3] = "Font A";
    s.strings[12] = "<TITLE_PLUS> title";
    s.int16s[kSettingInt16ScreenWidth] = 800;
    s.int16s[kSettingInt16ScreenHeight] = 600;
    s.int16s[kSettingInt16Version] = 250;
    // Read back through LoadingGaugeX(), which must then give 12.
    s.int16s[19] = 12;
    return s;
}

} // namespace

TEST(GameSettings, DefaultsBeforeAnyFile) {
    GameSettings s;
    EXPECT_EQ(s.bytes.size(), 35u);
    EXPECT_EQ(s.int16s.size(), 22u);
    EXPECT_EQ(s.strings.size(), 13u);
    EXPECT_EQ(s.TileSize(), 32);
    EXPECT_EQ(s.FrameRate(), 60);
    EXPECT_EQ(s.ScreenWidth(), 640);
    EXPECT_EQ(s.ScreenHeight(), 480);
    EXPECT_EQ(s.VersionNumber(), 10000);
    EXPECT_EQ(s.EditorVersion(), 314);
    EXPECT_EQ(s.CodePageSetting(), 1);
    EXPECT_EQ(s.bytes[15], 4);
    EXPECT_EQ(s.bytes[33], 1);
    EXPECT_EQ(s.bytes[34], 0);
    EXPECT_EQ(s.MoveSpeedTableA(6), 64);
    EXPECT_EQ(s.MoveSpeedTableB(0), 1);
    EXPECT_EQ(s.strings[2], std::string(12, '\0'));
    // -1 holds only until a file is read; a load sets 1 for a UTF-8 file and 0 for a code-page
    // file.
    EXPECT_EQ(s.utf8, -1);
}

TEST(GameSettings, RoundTripsPlainAndScrambled) {
    struct Case {
        const char *name;
        bool scramble;
        std::array<uint8_t, 3> seeds;
        bool utf8;
    };
    const Case cases[] = {
        {"plain", false, {{0, 0, 0}}, true},
        {"scrambled", true, {{17, 200, 3}}, true},
        {"scrambled with a zero seed", true, {{0, 9, 0}}, true},
        {"code page", true, {{1, 2, 3}}, false},
    };
    for (const Case &c : cases) {
        // A new host for each case keeps the checks for empty messages and reports from seeing
        // what an earlier case left behind.
        FakeDataHost host;
        GameSettings written = SampleSettings();
        zvtools::GameDatOptions o;
        o.file.scramble = c.scramble;
        o.file.seeds = c.seeds;
        o.file.utf8 = c.utf8;
        // The length is passed explicitly because the literal contains a zero byte. Without it the
        // string would end after "key", and the comparison with strings[2] would no longer cover
        // all 7 bytes.
        o.assembled = std::string("key\0val", 7);
        host.files[kPath] = zvtools::BuildGameDat(written, o);
        GameSettings read;
        read.bytes[0] = 99; // overwritten by the file
        // A failed ASSERT leaves the whole test, so the remaining cases do not run; the EXPECT
        // lines after it let the loop go on.
        ASSERT_EQ(LoadGameSettingsInto(read, kPath, true), 1) << c.name;
        EXPECT_EQ(read.bytes, written.bytes) << c.name;
        EXPECT_EQ(read.strings[0], "My Game") << c.name;
        EXPECT_EQ(read.strings[3], "Font A") << c.name;
        EXPECT_EQ(read.strings[12], "<TITLE_PLUS> title") << c.name;
        EXPECT_EQ(read.strings[2], o.assembled) << c.name;
        EXPECT_EQ(read.ScreenWidth(), 800) << c.name;
        EXPECT_EQ(read.VersionNumber(), 250) << c.name;
        EXPECT_EQ(read.LoadingGaugeX(), 12) << c.name;
        EXPECT_EQ(read.utf8, c.utf8 ? 1 : 0) << c.name;
        EXPECT_TRUE(host.messages.empty()) << c.name;
        EXPECT_TRUE(host.reports.empty()) << c.name;
    }
}

TEST(GameSettings, ClampsCodePagesAndLanguages) {
    struct Case {
        const char *name;
        // Runs on the settings before they are written, so each odd value reaches the loader
        // through the file. `check` then sees the loaded settings and the host that took the
        // messages and language changes.
        std::function<void(GameSettings &)> edit;
        bool utf8;
        std::function<void(const GameSettings &, const FakeDataHost &)> check;
    };
    const Case cases[] = {
        {"code page 0 is Japanese and keeps the language",
         [](GameSettings &s) {
             s.bytes[kSettingByteCodePage] = 0;
             s.bytes[kSettingByteLanguage] = 1;
         },
         true,
         [](const GameSettings &, const FakeDataHost &h) {
             EXPECT_EQ(GameCodePageIndex, 1);
             // Comparing the whole vector also demands that the load set the language exactly
             // once.
             EXPECT_EQ(h.languageIds, std::vector<int>{1});
         }},
        {"code page 5 gives English messages",
         [](GameSettings &s) {
             s.bytes[kSettingByteCodePage] = 5;
             // The file asks for language 0, so the 1 expected below cannot come from this byte;
             // it follows from the code page.
             s.bytes[kSettingByteLanguage] = 0;
         },
         true,
         [](const GameSettings &, const FakeDataHost &h) {
             EXPECT_EQ(GameCodePageIndex, 5);
             EXPECT_EQ(h.languageIds, std::vector<int>{1});
         }},
        {"width 3000 with its own screen size is 1920",
         [](GameSettings &s) {
             s.bytes[kSettingByteScreenSizeMode] = 1;
             // Both limits are crossed at once: 3000 comes down to 1920 and 50 goes up to 100.
             s.int16s[kSettingInt16ScreenWidth] = 3000;
             s.int16s[kSettingInt16ScreenHeight] = 50;
         },
         true,
         [](const GameSettings &s, const FakeDataHost &) {
             EXPECT_EQ(s.ScreenWidth(), 1920);
             EXPECT_EQ(s.ScreenHeight(), 100);
         }},
        {"tile size 48 makes the screen 960 x 720",
         [](GameSettings &s) {
             s.bytes[kSettingByteScreenSizeMode] = 0;
             s.bytes[kSettingByteTileSize] = 48;
             // Mode 0 must ignore this width. The result is 20 x 15 tiles: 20 * 48 = 960 and 15 *
             // 48 = 720, just as the default tile size of 32 gives 640 x 480.
             s.int16s[kSettingInt16ScreenWidth] = 3000;
         },
         true,
         [](const GameSettings &s, const FakeDataHost &) {
             EXPECT_EQ(s.ScreenWidth(), 960);
             EXPECT_EQ(s.ScreenHeight(), 720);
         }},
        {"movement entries below 1 read 1",
         [](GameSettings &s) {
             // Entry 1 is the first of table A and entry 14 is index 6 of table B, so zero and a
             // negative value are each tried in a different table.
             s.int16s[1] = 0;
             s.int16s[14] = -5;
         },
         true,
         [](const GameSettings &s, const FakeDataHost &) {
             EXPECT_EQ(s.MoveSpeedTableA(0), 1);
             EXPECT_EQ(s.MoveSpeedTableB(6), 1);
         }},
        {"a code-page file of version 10000 reads 229",
         [](GameSettings &s) { s.int16s[kSettingInt16Version] = 10000; }, false,
         [](const GameSettings &s, const FakeDataHost &) { EXPECT_EQ(s.VersionNumber(), 229); }},
        {"a UTF-8 file keeps version 10000",
         [](GameSettings &s) { s.int16s[kSettingInt16Version] = 10000; }, true,
         [](const GameSettings &s, const FakeDataHost &) { EXPECT_EQ(s.VersionNumber(), 10000); }},
        {"editor version 314 gives no warning",
         [](GameSettings &s) { s.int16s[kSettingInt16EditorVersion] = 314; }, true,
         [](const GameSettings &, const FakeDataHost &h) { EXPECT_TRUE(h.messages.empty()); }},
        {"editor version 315 warns with both versions",
         [](GameSettings &s) { s.int16s[kSettingInt16EditorVersion] = 315; }, true,
         [](const GameSettings &, const FakeDataHost &h) {
             // Guards the indexing below. Inside the lambda a failed ASSERT returns only from the
             // lambda, so the next case still runs.
             ASSERT_EQ(h.messages.size(), 1u);
             EXPECT_NE(h.messages[0].text.find("3.15"), std::string::npos);
             EXPECT_NE(h.messages[0].text.find("3.14"), std::string::npos);
             EXPECT_EQ(h.messages[0].caption, "エラー");
         }},
    };
    for (const Case &c : cases) {
        FakeDataHost host;
        GameSettings written;
        c.edit(written);
        zvtools::GameDatOptions o;
        o.file.utf8 = c.utf8;
        host.files[kPath] = zvtools::BuildGameDat(written, o);
        GameSettings read;
        ASSERT_EQ(LoadGameSettingsInto(read, kPath, true), 1) << c.name;
        // The checks inside the lambdas do not print the case name themselves; this trace adds it
        // to their failures.
        SCOPED_TRACE(c.name);
        c.check(read, host);
    }
}

TEST(GameSettings, AShortListLeavesTheLaterEntriesAsTheyWere) {
    FakeDataHost host;
    GameSettings written;
    // The file now carries entries 0 to 19 only. Entry 20, the first one it lacks, and entry 34,
    // the last of the default list, are given marker values in `read` below and must survive the
    // load.
    written.bytes.resize(20);
    written.bytes[3] = 0;
    host.files[kPath] = zvtools::BuildGameDat(written);
    GameSettings read;
    read.bytes[20] = 1;
    read.bytes[34] = 7;
    ASSERT_EQ(LoadGameSettingsInto(read, kPath, false), 1);
    EXPECT_EQ(read.bytes.size(), 35u);
    EXPECT_EQ(read.MidiUse(), 0);
    EXPECT_EQ(read.bytes[20], 1);
    EXPECT_EQ(read.bytes[34], 7);

    // A longer list grows.
    written = GameSettings();
    written.bytes.resize(40, 5);
    written.strings.resize(15, "extra");
    host.files[kPath] = zvtools::BuildGameDat(written);
    // The same `read` is loaded again, so its lists have to grow in place: bytes from 35 to 40 and
    // strings from 13 to 15.
    ASSERT_EQ(LoadGameSettingsInto(read, kPath, false), 1);
    EXPECT_EQ(read.bytes.size(), 40u);
    EXPECT_EQ(read.strings.size(), 15u);
}

TEST(GameSettings, MissingAndDamagedFiles) {
    // One host serves the whole test, so its message and report counts add up from step to step.
    FakeDataHost host;
    GameSettings read;
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, false), 0);
    EXPECT_TRUE(host.messages.empty()) << "silent without showMessages";
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, true), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(kPath), std::string::npos);
    EXPECT_EQ(host.messages[0].caption, "読み込みエラー");
    EXPECT_EQ(host.messages[0].style, kDataMsgOkCancel);

    const std::string damaged = "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";
    zvtools::GameDatOptions bad;
    // The settings stay at their defaults and only the end byte is changed. The refusal arrives as
    // a report, not as a message like that of a missing file.
    bad.endByte = 0xC4;
    host.files[kPath] = zvtools::BuildGameDat(GameSettings(), bad);
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, true), 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].line1, damaged);
    EXPECT_TRUE(host.reports[0].flushSaves);

    // A code page beyond the locale table is refused the same way.
    GameSettings far;
    // Code page 5 loads in the clamp test, while 7 makes the load return 0 and adds the second
    // report.
    far.bytes[kSettingByteCodePage] = 7;
    host.files[kPath] = zvtools::BuildGameDat(far);
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, true), 0);
    EXPECT_EQ(host.reports.size(), 2u);
}

TEST(GameSettings, EveryTruncationIsReportedWithoutReadingPastTheEnd) {
    FakeDataHost host;
    zvtools::GameDatOptions o;
    o.assembled = "abc";
    const std::vector<uint8_t> whole = zvtools::BuildGameDat(SampleSettings(), o);
    // Starts with an empty file and stops one byte short of the whole one, which would load.
    for (size_t n = 0; n < whole.size(); ++n) {
        // The copy is exactly n bytes long, with none of the remaining file behind it for the
        // loader to pick up unnoticed.
        host.files[kPath] = std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        GameSettings read;
        EXPECT_EQ(LoadGameSettingsInto(read, kPath, false), 0) << n;
    }
    // One report for each prefix, the empty one included, although showMessages is false: that
    // flag silences the message for a missing file but not these reports.
    EXPECT_EQ(host.reports.size(), whole.size());
}

TEST(GameSettings, GameDatWithAnotherKindLetterIsTreatedAsScrambled) {
    FakeDataHost host;
    std::vector<uint8_t> file = zvtools::BuildGameDat(SampleSettings());
    file[8] = 'C'; // a "seed" of 'C': the body is descrambled with it and no longer parses
    host.files[kPath] = file;
    GameSettings read;
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, false), 0);
    // The same body scrambled with that seed reads.
    zvtools::GameDatOptions o;
    o.file.scramble = true;
    // The second seed is the one stored at byte 8, as the check on file[8] confirms. This file
    // thus has the same letter there as the patched one, but its body really was scrambled with
    // it.
    o.file.seeds = {{0, 'C', 0}};
    file = zvtools::BuildGameDat(SampleSettings(), o);
    EXPECT_EQ(file[8], 'C');
    host.files[kPath] = file;
    // `read` has already been through the failed load above, so this also shows that a refused
    // file does not stop the same object from being loaded later.
    EXPECT_EQ(LoadGameSettingsInto(read, kPath, false), 1);
    EXPECT_EQ(read.GameTitle(), "My Game");
}
