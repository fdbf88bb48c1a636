// Common events: "CommonEvent.dat" and ".common" files, the section rules, the start condition.
#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/GameSettings.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Common events are written to bytes by the GameWriter builders, put into a FakeDataHost's
// in-memory files, loaded, and then read back from the common event list. Two loaders are driven
// this way: LoadCommonEventData for the game's DAT file, which reports trouble through message
// boxes, and LoadCommonEventFile for ".common" files, which reports it through its result. The
// list, the data folder text and the game settings are shared by the whole program, so the fixture
// sets up the first two around a test, and a test that changes the settings puts them back itself.
// The start condition is tested without a file, through a callback that supplies the variable's
// value.
const char kDat[] = "BasicData/CommonEvent.dat";

// Gives a test its own host, the folder "D/" and a freshly initialised list, so that paths such as
// "D/BasicData/CommonEvent.dat" resolve to entries of host.files.
struct CommonFixture {
    FakeDataHost host;
    CommonFixture() {
        SetDataFolderText("D/");
        InitCommonEventList();
    }
    // The folder text and the list outlive the fixture; without this the next test would start
    // with "D/" and this test's events.
    ~CommonFixture() {
        SetDataFolderText("Data/");
        InitCommonEventList();
    }
    // Replaces the file under the same path, so a test can load several variants in turn. The list
    // is not reset by this and still holds what the previous load left.
    void PutDat(const std::vector<uint8_t> &bytes) { host.files[std::string("D/") + kDat] = bytes; }
};

// Fills the event with values that differ from the defaults wherever the tests compare the two,
// for example return slot 3 against -1 and extra int 42 against 0. A field the loader skips
// therefore shows up as its default.
CommonEvent SampleEvent(int32_t id, const std::string &name) {
    CommonEvent e;
    e.id = id;
    e.name = name;
    e.trigger = 0x21;
    e.conditionVariable = 2000010;
    e.conditionValue = 5;
    e.optionByte1 = 3;
    e.optionBytes = {1, 2};
    e.memo = "memo " + name;
    // Only the first command gets arguments; the round trip expects the second to come back with
    // code -1.
    e.commands.resize(2);
    e.commands[0].intArgs = {121, 2000000, 1};
    e.texts = {"t0", "t1"};
    // Twelve texts are one more than the 11 of an event read without its further sections, so a
    // size of 12 after loading must come from the file.
    e.texts.resize(12);
    e.bytes = {4, 5, 6};
    e.textLists[2] = {"a", "b"};
    e.intLists[9] = {1, 2, 3};
    e.ints = {7, 8, 9, 10, 11, 12};
    e.extraInt = 42;
    e.selfVariableNames[99] = "last";
    e.extraText1 = "x1";
    e.extraText2 = "x2";
    e.returnSlot = 3;
    return e;
}

} // namespace

TEST(CommonEvent, DatRoundTripsAndNumbersEventsByIndex) {
    for (bool scramble : {false, true}) {
        CommonFixture f;
        zvtools::CommonEventDatOptions o;
        o.file.scramble = scramble;
        o.file.seeds = {{9, 0, scramble ? uint8_t(250) : uint8_t(0)}};
        // The ids 7, 3 and 9 match neither their positions nor an ascending order. Reading back 0,
        // 1 and 2 shows that an event's id is its index, while "three" at index 1 shows that the
        // file's order is kept.
        std::vector<CommonEvent> written = {SampleEvent(7, "seven"), SampleEvent(3, "three"), SampleEvent(9, "nine")};
        f.PutDat(zvtools::BuildCommonEventDat(written, o));
        ASSERT_EQ(LoadCommonEventData(kDat), 1) << scramble;
        const CommonEventList &list = GetCommonEventList();
        ASSERT_EQ(list.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(list[static_cast<size_t>(i)].id, i);
        const CommonEvent &e = list[1];
        EXPECT_EQ(e.name, "three");
        EXPECT_EQ(e.trigger, 0x21);
        EXPECT_EQ(e.conditionVariable, 2000010);
        EXPECT_EQ(e.optionByte1, 3);
        EXPECT_EQ(e.optionBytes, (std::vector<uint8_t>{1, 2}));
        EXPECT_EQ(e.memo, "memo three");
        ASSERT_EQ(e.commands.size(), 2u);
        EXPECT_EQ(e.commands[0].intArgs, (std::vector<int32_t>{121, 2000000, 1}));
        EXPECT_EQ(e.commands[1].Code(), -1);
        EXPECT_EQ(e.texts.size(), 12u);
        EXPECT_EQ(e.texts[1], "t1");
        EXPECT_EQ(e.bytes, (std::vector<uint8_t>{4, 5, 6})) << "the byte list takes exactly the file's count";
        EXPECT_EQ(e.textLists[2], (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(e.intLists[9], (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(e.ints.size(), 6u);
        EXPECT_EQ(e.extraInt, 42);
        EXPECT_EQ(e.selfVariableNames[99], "last");
        EXPECT_EQ(e.extraText2, "x2");
        EXPECT_EQ(e.returnSlot, 3);
        EXPECT_TRUE(f.host.messages.empty());
    }
}

TEST(CommonEvent, AnEventThatEndsEarlyKeepsItsLaterFields) {
    CommonFixture f;
    CommonEvent e = SampleEvent(0, "short");
    e.optionBytes.clear(); // no option bytes: no memo in the file
    zvtools::CommonEventDatOptions o;
    // With no further section in the file, the fields stored there keep what the fresh list entry
    // held: 11 texts, return slot -1 and extra int 0.
    o.sections = 0;
    f.PutDat(zvtools::BuildCommonEventDat({e}, o));
    ASSERT_EQ(LoadCommonEventData(kDat), 1);
    CommonEvent &read = GetCommonEventList()[0];
    EXPECT_EQ(read.memo, "");
    EXPECT_EQ(read.optionBytes.size(), 1u) << "the list keeps its one default byte";
    EXPECT_EQ(read.texts.size(), 11u);
    EXPECT_EQ(read.returnSlot, -1);
    EXPECT_EQ(read.extraInt, 0);

    // A reload into a used entry keeps what the entry held beyond the end, but its lists of the
    // first further section start again from their defaults.
    read.returnSlot = 8;
    read.extraText1 = "kept";
    read.bytes = {1};
    ASSERT_EQ(LoadCommonEventData(kDat), 1);
    EXPECT_EQ(GetCommonEventList()[0].returnSlot, 8);
    EXPECT_EQ(GetCommonEventList()[0].extraText1, "kept");
    // Ten is the default count. The entry held one byte and the sample event has three, so neither
    // of those can be the source of this size.
    EXPECT_EQ(GetCommonEventList()[0].bytes.size(), 10u);

    // Each depth of sections ends the event at its own place.
    for (int depth = 1; depth <= 3; ++depth) {
        // Needed because loading keeps old values beyond the event's end: without it, return slot
        // 8 and "kept" from the reload above would still be there and the checks for -1 and ""
        // would fail.
        InitCommonEventList();
        o.sections = depth;
        f.PutDat(zvtools::BuildCommonEventDat({SampleEvent(0, "d")}, o));
        ASSERT_EQ(LoadCommonEventData(kDat), 1) << depth;
        const CommonEvent &d = GetCommonEventList()[0];
        EXPECT_EQ(d.ints.size(), 6u) << depth;
        // Each depth adds fields: the extra int arrives with the second section and the extra
        // texts with the third, while the return slot lies beyond all three. Depth 2, for
        // instance, gives 42, "" and -1.
        EXPECT_EQ(d.extraInt, depth >= 2 ? 42 : 0) << depth;
        EXPECT_EQ(d.extraText1, depth >= 3 ? "x1" : "") << depth;
        EXPECT_EQ(d.returnSlot, -1) << depth;
    }
}

TEST(CommonEvent, SectionBytes) {
    // The section bytes of one event, by where they sit in a full event.
    CommonFixture f;
    const std::vector<uint8_t> whole = zvtools::BuildCommonEventDat({SampleEvent(0, "s")});
    // The last section byte is the byte before the end byte; a zero there is a message only.
    struct Case {
        const char *name;
        size_t fromEnd; // 2: the last section byte
        uint8_t value;
        int result;
        size_t boxes;
        int style;
    };
    const Case cases[] = {
        {"unknown last section byte", 2, 0x55, 1, 1, kDataMsgOk},
        {"zero last section byte", 2, 0, 1, 1, kDataMsgOk},
    };
    for (const Case &c : cases) {
        // A host for each case starts with no messages, so the box count belongs to this one load.
        FakeDataHost host;
        SetDataFolderText("D/");
        std::vector<uint8_t> bytes = whole;
        bytes[bytes.size() - c.fromEnd] = c.value;
        host.files[std::string("D/") + kDat] = bytes;
        EXPECT_EQ(LoadCommonEventData(kDat), c.result) << c.name;
        ASSERT_EQ(host.messages.size(), c.boxes) << c.name;
        EXPECT_EQ(host.messages[0].caption, "読み込み失敗") << c.name;
        EXPECT_EQ(host.messages[0].style, c.style) << c.name;
    }
    // A zero start byte is a malformed event: the system-modal box naming the file.
    {
        FakeDataHost host;
        std::vector<uint8_t> bytes = whole;
        // The first event begins at offset 15: 10 header bytes, the version byte and the 4-byte
        // event count come before it.
        bytes[15] = 0;
        host.files[std::string("D/") + kDat] = bytes;
        EXPECT_EQ(LoadCommonEventData(kDat), 0);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "コモンイベントファイル \"D/BasicData/CommonEvent.dat\"が破損しています。");
        EXPECT_EQ(host.messages[0].caption, "Error");
        EXPECT_EQ(host.messages[0].style, kDataMsgOk | kDataMsgSystemModal);
    }
    // An unknown first section byte shows the message and reads on.
    {
        FakeDataHost host;
        CommonEvent e = SampleEvent(0, "s");
        zvtools::DataFileWriter w(true, 10);
        w.Byte(0x90);
        w.Int32(1);
        zvtools::PutCommonEvent(w, e);
        w.Byte(0x90);
        std::vector<uint8_t> bytes = w.bytes;
        zvtools::DataFileWriter head;
        // Writing the same event with 0 further sections measures it: its last byte falls where
        // the full event has its first section byte, hence the offset 15 + Size() - 1.
        zvtools::PutCommonEvent(head, e, 0);
        bytes[15 + head.Size() - 1] = 0x77; // where the 0x8F of the first further section stands
        zvtools::FinishDataFile(bytes, DataFileKind::CommonEvent, zvtools::DataFileOptions());
        host.files[std::string("D/") + kDat] = bytes;
        EXPECT_EQ(LoadCommonEventData(kDat), 1);
        EXPECT_EQ(host.messages.size(), 1u);
        // The return slot is stored after the third further section, so finding 3 here shows that
        // reading went on past the unknown byte to the end of the event.
        EXPECT_EQ(GetCommonEventList()[0].returnSlot, 3);
    }
}

TEST(CommonEvent, VersionEndAndMissingFile) {
    CommonFixture f;
    // No file has been put yet, so this is the missing-file case, which has a different text from
    // a damaged file.
    EXPECT_EQ(LoadCommonEventData(kDat), 0);
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].text, "コモンイベントデータの読み込みに失敗しました");

    for (uint8_t version : {0x8F, 0x90, 0xC9, 0x91}) {
        zvtools::CommonEventDatOptions o;
        o.versionByte = version;
        f.PutDat(zvtools::BuildCommonEventDat({SampleEvent(0, "v")}, o));
        EXPECT_EQ(LoadCommonEventData(kDat), version == 0x91 ? 0 : 1) << int(version);
    }
    for (uint8_t end : {0x8F, 0x90, 0xCF}) {
        zvtools::CommonEventDatOptions o;
        o.endByte = end;
        f.PutDat(zvtools::BuildCommonEventDat({SampleEvent(0, "v")}, o));
        EXPECT_EQ(LoadCommonEventData(kDat), end == 0xCF ? 0 : 1) << int(end);
    }
    // The start-up ends on a failed load: a wrong version or end byte (a file cut short or
    // overwritten) names the damaged file, as a malformed event does.
    ASSERT_EQ(f.host.messages.size(), 3u);
    // Message 0 is from the missing file, 1 from version byte 0x91 and 2 from end byte 0xCF; the
    // five loads that succeed add none.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(f.host.messages[i].text, "コモンイベントファイル \"D/BasicData/CommonEvent.dat\"が破損しています。");
        EXPECT_EQ(f.host.messages[i].caption, "Error");
        EXPECT_EQ(f.host.messages[i].style, kDataMsgOk | kDataMsgSystemModal);
    }
    EXPECT_FALSE(GetCommonEventList().empty());
}

// Game data of versions 200.00 to 243.99 need common events saved with version byte 0xC9: any other
// is refused, in the current language, and the start-up ends on the failed load.
TEST(CommonEvent, AVersionByteThatDoesNotFitTheGameIsRefused) {
    CommonFixture f;
    GameSettings &settings = GetGameSettings();
    // A full copy, since the settings are shared with other tests; assigning it back also undoes
    // the resize below.
    const GameSettings saved = settings;
    if (settings.int16s.size() < 16) settings.int16s.resize(16);
    // The rows stand on both sides of each bound. 19999 and 24400 still load byte 0x90, while
    // 20000 and 24399, the first and last versions of the range, refuse 0x90 and 0x8F; 24399 loads
    // with 0xC9. The version is held as a hundredfold integer, so 24399 means 243.99.
    const struct {
        int gameVersion;
        uint8_t versionByte;
        int loads;
    } rows[] = {{19999, 0x90, 1}, {20000, 0x90, 0}, {24399, 0x8F, 0}, {24399, 0xC9, 1}, {24400, 0x90, 1}, {229, 0x8F, 1}};
    const std::string japanese = "ゲーム基本設定とコモンイベントの編集時バージョンの整合性がとれませんでした。\r\n"
                                 "コモンイベントファイルが読み込めません、起動を中止します。";
    for (const auto &row : rows) {
        settings.int16s[15] = int16_t(row.gameVersion);
        zvtools::CommonEventDatOptions o;
        o.versionByte = row.versionByte;
        f.PutDat(zvtools::BuildCommonEventDat({SampleEvent(0, "v")}, o));
        f.host.messages.clear();
        EXPECT_EQ(LoadCommonEventData(kDat), row.loads) << row.gameVersion << " " << int(row.versionByte);
        if (row.loads) {
            EXPECT_TRUE(f.host.messages.empty()) << row.gameVersion;
            continue;
        }
        ASSERT_EQ(f.host.messages.size(), 1u) << row.gameVersion;
        EXPECT_EQ(f.host.messages[0].text, japanese);
        EXPECT_EQ(f.host.messages[0].caption, "Error");
        EXPECT_EQ(f.host.messages[0].style, kDataMsgOk | kDataMsgSystemModal);
        EXPECT_FALSE(GetCommonEventList().empty());
    }
    LanguageId = kLanguageEnglish;
    // No new file is put here: the last row's, with version byte 0x8F, is still in the host, and
    // game version 20000 now makes it a refused one.
    settings.int16s[15] = 20000;
    f.host.messages.clear();
    EXPECT_EQ(LoadCommonEventData(kDat), 0);
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].text,
              "The game basic settings and the version of the common event were not consistent when editing the "
              "common event.\r\nCommon Event file cannot be loaded, abort startup.");
    settings = saved;
}

TEST(CommonEvent, TruncatedFilesAreMalformedAndAChangedByteIsDetected) {
    CommonFixture f;
    const std::vector<uint8_t> whole = zvtools::BuildCommonEventDat({SampleEvent(0, "a"), SampleEvent(1, "b")});
    // Tries every proper prefix, from the empty file to the one that lacks just its last byte. The
    // complete file is left out, as it would load.
    for (size_t n = 0; n < whole.size(); ++n) {
        f.PutDat(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_EQ(LoadCommonEventData(kDat), 0) << n;
        EXPECT_FALSE(GetCommonEventList().empty());
    }
    zvtools::CommonEventDatOptions o;
    o.file.scramble = true;
    o.file.seeds = {{11, 22, 33}};
    std::vector<uint8_t> bytes = zvtools::BuildCommonEventDat({SampleEvent(0, "a")}, o);
    // Flips a single bit and leaves the length alone, so unlike the cuts above this damage cannot
    // be noticed by running out of bytes.
    bytes[bytes.size() - 8] ^= 0x02; // inside the return slot
    f.PutDat(bytes);
    EXPECT_EQ(LoadCommonEventData(kDat), 0);
    // Exactly one exit code over the whole test: the changed byte asks for an exit with 1, and
    // none of the truncated loads before it did.
    EXPECT_EQ(f.host.exitCodes, std::vector<int>{1});
}

TEST(CommonEvent, CommonFilesAppendFromTheirFirstSlot) {
    CommonFixture f;
    ResizeCommonEventList(40);
    f.host.files["ev.common"] = zvtools::BuildCommonFile({SampleEvent(5, "x"), SampleEvent(6, "y")}, true);
    // Slot 40 is the end of the list, so the two events make it grow to 42. The result is the
    // number of events loaded, and their ids 5 and 6 give way to their slot numbers.
    EXPECT_EQ(LoadCommonEventFile("ev.common", 40), 2);
    ASSERT_EQ(GetCommonEventList().size(), 42u);
    EXPECT_EQ(GetCommonEventList()[40].name, "x");
    EXPECT_EQ(GetCommonEventList()[41].id, 41);
    // Into existing slots: the list keeps its size.
    EXPECT_EQ(LoadCommonEventFile("ev.common", 3), 2);
    EXPECT_EQ(GetCommonEventList().size(), 42u);
    EXPECT_EQ(GetCommonEventList()[4].name, "y");

    CodePageIndex = 5;
    f.host.files["cp.common"] = zvtools::BuildCommonFile({SampleEvent(0, "caf\xC3\xA9")}, false);
    // The name ends in a two-byte UTF-8 character, which has to come back byte for byte.
    EXPECT_EQ(LoadCommonEventFile("cp.common", 0), 1);
    EXPECT_EQ(GetCommonEventList()[0].name, "caf\xC3\xA9");

    EXPECT_EQ(LoadCommonEventFile("missing.common", 0), -1);
    std::vector<uint8_t> bad = f.host.files["ev.common"];
    bad[0] ^= 2;
    f.host.files["bad.common"] = bad;
    EXPECT_EQ(LoadCommonEventFile("bad.common", 0), -1);
    EXPECT_EQ(LoadCommonEventFile("ev.common", -1), -1);
    // The first slot alone would fit, but two events from 9999 would need 10,001 slots.
    EXPECT_EQ(LoadCommonEventFile("ev.common", 9999), -1) << "beyond the 10,000 common events";
    // None of the failures above shows a box, so a caller learns of them from the result.
    EXPECT_TRUE(f.host.messages.empty());
}

// A ".common" file cut short anywhere, even after its count, or with a zero section byte is
// damaged: the list keeps its size and every event as it was.
TEST(CommonEvent, ADamagedCommonFileChangesNothing) {
    CommonFixture f;
    ResizeCommonEventList(5);
    GetCommonEventList()[4].name = "kept";
    const std::vector<uint8_t> whole = zvtools::BuildCommonFile({SampleEvent(0, "x"), SampleEvent(1, "y")}, true);
    std::vector<uint8_t> zeroSection = zvtools::BuildCommonFile({SampleEvent(0, "x")}, true);
    zeroSection[8] = 0;  // the first event's start byte
    struct Row {
        const char *what;
        std::vector<uint8_t> bytes;
        // The slot the load starts from: 5 would append to the list of five, 3 would overwrite
        // slots 3 and 4.
        int32_t first;
    } rows[] = {
        {"a tenth of the file", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 10), 5},
        {"the second event cut", std::vector<uint8_t>(whole.begin(), whole.end() - 20), 5},
        {"into existing slots", std::vector<uint8_t>(whole.begin(), whole.end() - 20), 3},
        {"a zero start byte", zeroSection, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        f.host.files["bad.common"] = row.bytes;
        EXPECT_EQ(LoadCommonEventFile("bad.common", row.first), kCommonFileDamaged);
        ASSERT_EQ(GetCommonEventList().size(), 5u);
        EXPECT_EQ(GetCommonEventList()[4].name, "kept");
        // This matters most for the row that starts at slot 3: the cut is in the second event, so
        // the first, "x", is complete in the file and still must not reach its slot. Events may be
        // stored only once the whole file has been read.
        EXPECT_EQ(GetCommonEventList()[3].name, "");
    }
    f.host.files["good.common"] = whole;
    // The same list takes an intact file straight after the failed loads, growing from 5 to 7.
    EXPECT_EQ(LoadCommonEventFile("good.common", 5), 2);
    EXPECT_EQ(GetCommonEventList().size(), 7u);
    EXPECT_EQ(GetCommonEventList()[6].name, "y");
}

TEST(CommonEvent, StartCondition) {
    int32_t readId = 0;
    // Stands in for the variable store: it records which variable was asked for and answers 15 for
    // any.
    auto read = [&](int32_t id) {
        readId = id;
        return int32_t(0x0F);
    };
    CommonEvent e;
    e.id = 12;
    e.conditionVariable = 1600005;
    e.trigger = 0x21;
    e.conditionValue = 15;
    EXPECT_TRUE(TestCommonEventStartCondition(e, read));
    // An id from 1600000 up means the event's own variable and is turned into a full id before
    // reading: 15000000 + 12 * 100 + 5 for event 12 and variable 5. The high hex digit of the
    // trigger picks the comparison, here 2, which holds as 15 equals 15.
    EXPECT_EQ(readId, 15001205);
    e.trigger = 0x61;
    e.conditionValue = 0x05;
    // Comparison 6 tests bits: 0x0F contains both bits of 0x05. It needs all of them, so 0x15
    // fails below, because 0x10 is missing although 0x05 is there.
    EXPECT_TRUE(TestCommonEventStartCondition(e, read));
    e.conditionValue = 0x15;
    EXPECT_FALSE(TestCommonEventStartCondition(e, read));
    e.trigger = 0x71;
    EXPECT_FALSE(TestCommonEventStartCondition(e, read));
    e.conditionVariable = 2000000;
    e.trigger = 0x40;
    e.conditionValue = 16;
    EXPECT_TRUE(TestCommonEventStartCondition(e, read));
    // An ordinary variable id reaches the callback unchanged.
    EXPECT_EQ(readId, 2000000);
}
