// Database files written by the game writer and read back, reload and linking, the save section.
#include "GameWriter.h"
#include "data/Database.h"
#include "data/SaveStream.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

using zvtools::AddDatabaseType;

namespace {

// Keeps copies of the global databases and their tables during a test and puts them back
// afterwards. The copies are member initializers, so they are taken before the test body can
// change anything; the host is declared first and so outlives them.
struct FileFixture {
    FakeDataHost host;
    Database savedUser = GetUserDatabase(), savedVariable = GetVariableDatabase(), savedSystem = GetSystemDatabase();
    VariableDatabaseTables savedTables = GetVariableDatabaseTables();
    // The folder must match the "D/" prefix that Put and the tests use as keys into the host's
    // files, or the loader would not find them.
    FileFixture() { SetDataFolderText("D/"); }
    ~FileFixture() {
        SetDataFolderText("Data/");
        GetUserDatabase() = savedUser;
        GetVariableDatabase() = savedVariable;
        GetSystemDatabase() = savedSystem;
        GetVariableDatabaseTables() = savedTables;
        // Loading a database sets this global from the file's format byte, so it is put back for
        // the tests that follow.
        DatabaseFormatVersion = 0xC1;
    }
    // Stores the two files that make up one database: the ".dat" with the rows and the ".project"
    // with names, memo and defaults. Both get the same format byte and text encoding from the
    // options, while scrambling applies to the ".dat" alone.
    void Put(const std::string &name, const Database &db, const zvtools::DatabaseFileOptions &o = {}) {
        host.files["D/" + name + ".dat"] = zvtools::BuildDatabaseDat(db, o);
        host.files["D/" + name + ".project"] = zvtools::BuildDatabaseProject(db, o.formatByte, o.file.utf8);
    }
};

Database SampleDatabase() {
    Database db;
    // Row 2 never gets a price of its own, so reading 10 there later shows that the default was
    // filled in and then saved.
    AddDatabaseType(db, "Items", {{"Name", true, 0}, {"Price", false, 10}, {"Note", true, 0}}, 3);
    db.SetDatabaseString(0, 1, 0, "Potion");
    db.SetDatabaseInt(0, 1, 1, 50);
    db.SetDatabaseString(0, 2, 2, "quote \" and comma ,");
    db.defs[0].dataNames = {"none", "potion", "other"};
    db.defs[0].memo = "item memo";
    // The entries sit at different indices (byte 3, field 1, field 2, field 0), so a reader that
    // mixes up fields or positions fails the comparison.
    db.defs[0].settingBytes[3] = 9;
    db.defs[0].fieldTexts[1] = "gold";
    db.defs[0].fieldTextLists[2] = {"x", "y"};
    db.defs[0].fieldNumberLists[0] = {4, 5};
    // A type with neither fields nor rows checks that the reader moves on properly to the type
    // behind it.
    AddDatabaseType(db, "Empty", {}, 0);
    AddDatabaseType(db, "Named", {{"N", true, 0}}, 1);
    // The old layout does not bring back these two values, so the round trip expects something
    // else for them in that case.
    db.types[2].layoutCode = -3;
    db.types[2].dataNameSource = 1;
    return db;
}

} // namespace

TEST(DatabaseFile, RoundTripsEveryLayoutPlainAndScrambled) {
    struct Case {
        const char *name;
        bool scramble, utf8, oldLayout;
        uint8_t format;
    };
    const Case cases[] = {
        {"plain", false, true, false, 0xC2},
        {"scrambled", true, true, false, 0xC1},
        {"code page", true, false, false, 0xC2},
        {"old layout", false, true, true, 0xC2},
    };
    for (const Case &c : cases) {
        FileFixture f;
        // Only the case with utf8 off depends on this; its texts are written and read in the
        // game's code page.
        CodePageIndex = 5;
        zvtools::DatabaseFileOptions o;
        o.file.scramble = c.scramble;
        // The first seed is 0 in the plain cases and 8 in the scrambled ones; the other two stay
        // the same.
        o.file.seeds = {{c.scramble ? uint8_t(8) : uint8_t(0), 2, 1}};
        o.file.utf8 = c.utf8;
        // The format byte stands at both ends of the ".dat", and the loader checks both; the
        // damage test below sets them apart.
        o.formatByte = o.closingByte = c.format;
        o.oldLayout = c.oldLayout;
        const Database written = SampleDatabase();
        f.Put("BasicData/DataBase", written, o);
        Database read;
        read.kind = kUserDatabase;
        ASSERT_EQ(read.LoadDatabase("BasicData/DataBase"), 1) << c.name;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseFormatVersion, c.format);
        ASSERT_EQ(read.GetDatabaseTypeCount(), 3);
        EXPECT_EQ(read.GetDatabaseString(0, 1, 0), "Potion");
        EXPECT_EQ(read.GetDatabaseInt(0, 1, 1), 50);
        EXPECT_EQ(read.GetDatabaseInt(0, 2, 1), 10);
        EXPECT_EQ(read.GetDatabaseString(0, 2, 2), "quote \" and comma ,");
        EXPECT_EQ(read.GetDatabaseDataCount(1), 0);
        // Written as -3 with name source 1, the type comes back from an old-layout file as -2 with
        // source 0.
        EXPECT_EQ(read.types[2].layoutCode, c.oldLayout ? -2 : -3);
        EXPECT_EQ(read.types[2].dataNameSource, c.oldLayout ? 0 : 1);
        ASSERT_EQ(read.defs.size(), 3u);
        EXPECT_EQ(read.defs[0].name, "Items");
        EXPECT_EQ(read.defs[0].dataNames, written.defs[0].dataNames);
        EXPECT_EQ(read.defs[0].memo, "item memo");
        EXPECT_EQ(read.defs[0].settingBytes[3], 9);
        EXPECT_EQ(read.defs[0].fieldTexts, written.defs[0].fieldTexts);
        EXPECT_EQ(read.defs[0].fieldTextLists, written.defs[0].fieldTextLists);
        EXPECT_EQ(read.defs[0].fieldNumberLists, written.defs[0].fieldNumberLists);
        // There is one default per field, string fields included, and theirs is 0; only Price has
        // 10.
        EXPECT_EQ(read.defs[0].defaultValues, (std::vector<int32_t>{0, 10, 0}));
        EXPECT_TRUE(f.host.messages.empty());
    }
}

TEST(DatabaseFile, FormatC0ProjectsEndAfterTheMemo) {
    FileFixture f;
    zvtools::DatabaseFileOptions o;
    o.formatByte = o.closingByte = 0xC0;
    f.Put("BasicData/DataBase", SampleDatabase(), o);
    Database read;
    ASSERT_EQ(read.LoadDatabase("BasicData/DataBase"), 1);
    EXPECT_EQ(read.defs[0].memo, "item memo");
    // A single 0 is left although the type has three fields, so code that looks up a default must
    // cope with a list shorter than the field count.
    EXPECT_EQ(read.defs[0].defaultValues, std::vector<int32_t>{0}) << "no default values";
    // Growing from 3 to 5 rows needs the default of field 1, which this format does not supply.
    // The new row gets 0 where the later formats would give 10.
    read.ResizeDatabaseData(0, 5);
    EXPECT_EQ(read.GetDatabaseInt(0, 4, 1), 0);
}

TEST(DatabaseFile, FormatBytesMissingFilesAndDamage) {
    FileFixture f;
    zvtools::DatabaseFileOptions o;
    // The loader does not accept this format byte. At the start of the file it stops the load
    // before any type is read.
    o.formatByte = 0xC3;
    f.Put("BasicData/DataBase", SampleDatabase(), o);
    Database read;
    EXPECT_EQ(read.LoadDatabase("BasicData/DataBase"), 0);
    EXPECT_EQ(read.GetDatabaseTypeCount(), 0);
    // A wrong opening byte (a file overwritten) is damage the player is told of.
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].text, "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。");
    EXPECT_EQ(f.host.messages[0].caption, "MsgBox");
    // Emptied so that the next count covers only the message for the damaged closing byte.
    f.host.messages.clear();

    o.formatByte = 0xC2;
    // A bad byte at the end is met only after the types are read, so they stay in memory while the
    // load still returns 0. Callers must go by the result, not by the type count.
    o.closingByte = 0xC3;
    f.Put("BasicData/DataBase", SampleDatabase(), o);
    EXPECT_EQ(read.LoadDatabase("BasicData/DataBase"), 0);
    EXPECT_EQ(read.GetDatabaseTypeCount(), 3) << "the types read stay";
    EXPECT_TRUE(read.defs.empty()) << "the project is not read";
    EXPECT_EQ(read.GetDatabaseTypeName(0), "×NoData");
    ASSERT_EQ(f.host.messages.size(), 1u);
    EXPECT_EQ(f.host.messages[0].caption, "MsgBox");
    EXPECT_NE(f.host.messages[0].text.find("BasicData/DataBase"), std::string::npos);

    Database missing;
    EXPECT_EQ(missing.LoadDatabase("BasicData/Nothing"), 0);
    // The fake host only records the exit request, so the test runs on. The list holds exactly one
    // code, which also shows that the two bad format bytes above did not ask to end the program.
    EXPECT_EQ(f.host.exitCodes, std::vector<int>{1}) << "a missing database ends the program";
    EXPECT_NE(f.host.messages.back().text.find("D/BasicData/Nothing.dat"), std::string::npos);

    // Every cut of the ".dat" is damaged, never a crash.
    const std::vector<uint8_t> whole = zvtools::BuildDatabaseDat(SampleDatabase());
    // n is the number of bytes kept, from none up to two short of the whole. The file that lacks
    // just its last byte is loaded in the next test.
    for (size_t n = 0; n + 1 < whole.size(); ++n) {
        f.host.files["D/BasicData/Cut.dat"] = std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // The project is complete in each round, so the failure can only come from the ".dat".
        f.host.files["D/BasicData/Cut.project"] = zvtools::BuildDatabaseProject(SampleDatabase());
        Database cut;
        EXPECT_EQ(cut.LoadDatabase("BasicData/Cut"), 0) << n;
    }
    // A changed byte of a scrambled file is detected.
    zvtools::DatabaseFileOptions s;
    s.file.scramble = true;
    s.file.seeds = {{5, 6, 7}};
    std::vector<uint8_t> bytes = zvtools::BuildDatabaseDat(SampleDatabase(), s);
    // The closing byte is last, so this one ends the final text. Flipping a bit keeps the length
    // and both format bytes intact, which leaves only a check over the content to notice the
    // change.
    bytes[bytes.size() - 2] ^= 4; // the NUL of the last text
    f.host.files["D/BasicData/S.dat"] = bytes;
    f.host.files["D/BasicData/S.project"] = zvtools::BuildDatabaseProject(SampleDatabase());
    // Drops the codes recorded by the loads above, so the comparison below sees only this one.
    f.host.exitCodes.clear();
    Database scrambled;
    EXPECT_EQ(scrambled.LoadDatabase("BasicData/S"), 0);
    EXPECT_EQ(f.host.exitCodes, std::vector<int>{1});
    // The loader leaves the damaged data behind under an extra ".broken" name.
    EXPECT_TRUE(f.host.files.count("D/BasicData/S.dat.broken"));
}

// The start-up and the title pass read a database more than once: the same damage is shown once,
// other damage again, and once the file has read whole, its damage is news again.
TEST(DatabaseFile, TheSameDamageIsShownOnce) {
    FileFixture f;
    f.Put("BasicData/CDataBase", SampleDatabase());
    const std::vector<uint8_t> whole = f.host.files["D/BasicData/CDataBase.dat"];
    // Each load uses a fresh Database, so the memory of what was already shown must live outside
    // the object.
    auto load = [&](const std::vector<uint8_t> &bytes) {
        f.host.files["D/BasicData/CDataBase.dat"] = bytes;
        return Database().LoadDatabase("BasicData/CDataBase");
    };
    // The two damaged versions differ in length: one lacks the last byte, the other keeps the
    // first half. They count as different damage.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1), half(whole.begin(), whole.begin() + whole.size() / 2);
    // Traced: cut shows message 1, cut again adds none, half shows message 2, whole loads without
    // a message, and half then shows message 3. Without the whole load in between, the last step
    // would stay at 2.
    const struct {
        const std::vector<uint8_t> *bytes;
        int loads;
        size_t shown;  // messages shown so far
    } steps[] = {{&cut, 0, 1}, {&cut, 0, 1}, {&half, 0, 2}, {&whole, 1, 2}, {&half, 0, 3}};
    for (const auto &step : steps) {
        EXPECT_EQ(load(*step.bytes), step.loads);
        EXPECT_EQ(f.host.messages.size(), step.shown);
    }
}

TEST(DatabaseFile, RowsWithoutFieldsAreLimitedPerTypeAndPerFileAndSection) {
    // Such rows take no bytes, so the limits bound what a short file can ask for: 100,000 rows a
    // type (a variable array's indices) and 1,000,000 in one file or section.
    struct Case {
        const char *name;
        std::vector<int> fieldlessRows;
        bool accepted;
    } cases[] = {
        {"one type at the limit", {100000}, true},
        {"one type past it", {100001}, false},
        {"ten types together at the file limit", std::vector<int>(10, 100000), true},
        {"eleven types together past it", std::vector<int>(11, 100000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileFixture f;
        Database written;
        // This type has a field and takes index 0, so the types without fields start at index 1.
        AddDatabaseType(written, "Fields", {{"N", false, 0}}, 2);
        for (int rows : c.fieldlessRows) {
            DatabaseTypeData type;
            // Emptied explicitly, so that the type has no fields whatever a new DatabaseTypeData
            // starts with.
            type.fieldKinds.clear();
            // Each row has an empty int list and an empty string list, matching a type without
            // fields.
            type.rows.assign(static_cast<size_t>(rows), DatabaseRow{{}, {}});
            written.types.push_back(std::move(type));
        }
        // The types pushed by hand have no definitions, so the project file is written without any
        // instead of describing only the first type.
        written.defs.clear();
        f.Put("BasicData/DataBase", written);
        Database read;
        EXPECT_EQ(read.LoadDatabase("BasicData/DataBase"), c.accepted ? 1 : 0);
        EXPECT_EQ(f.host.messages.empty(), c.accepted) << "a refused file is reported damaged";
        if (c.accepted) {
            // The number of types without fields is also the index of the last one, because type 0
            // comes before them. With ten of them, type 10 is checked.
            EXPECT_EQ(read.GetDatabaseDataCount(static_cast<int>(c.fieldlessRows.size())), c.fieldlessRows.back());
        }

        // The second half sends the same types through the save section, which has to keep to the
        // same limits.
        SaveStream &s = GetSaveStream();
        s.BeginWrite(false);
        written.WriteDatabaseSaveSection();
        s.BeginRead(s.buffer);
        // The game's variable database file gets the same types, so that the section and the file
        // agree.
        f.Put(kVariableDatabaseName, written);
        Database fromSave;
        fromSave.ReadDatabaseSaveSection();
        // A save section has no message of its own for too many rows; a refusal shows in the
        // stream's overrun flag, which the caller must check.
        EXPECT_EQ(s.overrun, c.accepted ? 0 : 1);
        if (c.accepted) {
            EXPECT_EQ(fromSave.GetDatabaseDataCount(1), c.fieldlessRows[0]);
        }
    }
}

TEST(DatabaseFile, ReloadLinkAndSoundTables) {
    FileFixture f;
    Database system;
    // Four types named S0 to S3, each with 2 rows and the default 3, so that spare rows can be
    // told from zeroed ones.
    for (int t = 0; t < 4; ++t) AddDatabaseType(system, "S" + std::to_string(t), {{"V", false, 3}}, 2);
    Database user = SampleDatabase();
    Database variable;
    AddDatabaseType(variable, "V", {{"I", false, 4}, {"S", true, 0}}, 6);
    f.Put(kSystemDatabaseName, system);
    f.Put(kUserDatabaseName, user);
    f.Put(kVariableDatabaseName, variable);
    ReloadDatabases(false);
    // Runs after the reload because it builds the links and name maps from the databases as they
    // are now; the lookups below depend on it.
    LinkDatabasesAndIndexNames();
    EXPECT_EQ(GetSystemDatabase().kind, kSystemDatabase);
    EXPECT_EQ(GetUserDatabase().kind, kUserDatabase);
    EXPECT_EQ(GetVariableDatabase().kind, kVariableDatabase);
    EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(0), 2);
    // The 2 rows of the file plus ten spare ones make 12, so row 11 is the last. Type 0 above
    // keeps just its 2.
    EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(1), 12);
    EXPECT_EQ(GetSystemDatabase().GetDatabaseInt(0, 0, 0), 3);
    EXPECT_EQ(GetSystemDatabase().GetDatabaseInt(3, 11, 0), 3) << "the ten spare rows take the defaults";
    DatabaseSoundTableSizes sizes;
    // Starts at 4 so that the 0 expected below proves that recording the sizes resets the
    // counters.
    sizes.counters[1] = 4;
    RecordSoundTableSizes(sizes);
    EXPECT_EQ(sizes.fileRows[0], 2);
    EXPECT_EQ(sizes.counters[1], 0);
    const VariableDatabaseTables &tables = GetVariableDatabaseTables();
    EXPECT_EQ(tables.rowCounts, std::vector<int>{6});
    // Class 1 is an int field and class 2 a string field, in the order of the type's fields.
    EXPECT_EQ(tables.fieldClasses[0], (std::vector<int>{1, 2}));
    // Name maps are numbered 0 for the variable, 1 for the system and 2 for the user database. The
    // links use another order, in which 1 is the user database, so the two indices must not be
    // swapped.
    EXPECT_EQ(GetDatabaseNameIndex(2).typeNames.at("Items"), 0);
    EXPECT_EQ(GetDatabaseNameIndex(2).dataNames[0].at("potion"), 1);
    EXPECT_EQ(GetDatabaseNameIndex(1).typeNames.at("S3"), 3);
    EXPECT_EQ(GetUserDatabase().links[1], &GetUserDatabase());

    // The test-play reload keeps the variable database as it is.
    GetVariableDatabase().SetDatabaseInt(0, 0, 0, 123);
    ReloadDatabases(true);
    // The file still holds the default 4, so 123 can only come from the copy in memory.
    EXPECT_EQ(GetVariableDatabase().GetDatabaseInt(0, 0, 0), 123);
}

TEST(DatabaseFile, SaveSectionRoundTripsAndWidensOlderSaves) {
    FileFixture f;
    // The game's current variable database: type 0 has 4 fields now, and there is a type 1.
    Database current;
    AddDatabaseType(current, "V", {{"A", false, 1}, {"B", true, 0}, {"C", false, 7}, {"D", true, 0}}, 2);
    AddDatabaseType(current, "New", {{"X", false, 9}}, 3);
    f.Put(kVariableDatabaseName, current);
    // Makes the widened layout the game's current one before the older section is read, because
    // the section is fitted to it.
    ReloadDatabases(false);

    // A save made when type 0 had 2 fields.
    Database old;
    AddDatabaseType(old, "V", {{"A", false, 1}, {"B", true, 0}}, 2);
    old.SetDatabaseInt(0, 1, 0, 55);
    old.SetDatabaseString(0, 1, 1, "kept");
    SaveStream &s = GetSaveStream();
    s.BeginWrite(false);
    EXPECT_TRUE(old.WriteDatabaseSaveSection());
    EXPECT_EQ(s.buffer[0], 0x6F);
    // A copy is kept because the stream's buffer is replaced by each read below, and the shortened
    // sections are cut from this one.
    std::vector<uint8_t> section = s.buffer;

    s.BeginRead(section);
    Database read;
    EXPECT_TRUE(read.ReadDatabaseSaveSection());
    EXPECT_EQ(s.overrun, 0);
    // The reader has to stop exactly at the end of its section, or whatever follows in a save
    // would be read from the wrong place.
    EXPECT_EQ(s.position, static_cast<int>(section.size()));
    ASSERT_EQ(read.GetDatabaseTypeCount(), 2);
    EXPECT_EQ(read.GetDatabaseInt(0, 1, 0), 55);
    EXPECT_EQ(read.GetDatabaseString(0, 1, 1), "kept");
    EXPECT_EQ(read.GetDatabaseInt(0, 1, 2), 7) << "a new int field takes its default";
    EXPECT_EQ(read.GetDatabaseString(0, 1, 3), "") << "a new string field is empty";
    // The game file has 3 rows for this type, but the section knows nothing of it, so the row
    // count does not carry over.
    EXPECT_EQ(read.GetDatabaseDataCount(1), 1) << "a type the game added gets one default row";
    EXPECT_EQ(read.GetDatabaseInt(1, 0, 0), 9);

    // A section that ends early sets the overrun flag.
    for (size_t n : {size_t(0), size_t(3), size_t(9), section.size() - 1}) {
        s.BeginRead(std::vector<uint8_t>(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(n)));
        Database cut;
        // The return value is not used here; the overrun flag is what reports a section that ended
        // too early.
        cut.ReadDatabaseSaveSection();
        EXPECT_EQ(s.overrun, 1) << n;
    }
}
