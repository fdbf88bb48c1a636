// The database model: cell access with its reports, names, row operations and the name maps.
#include "GameWriter.h"
#include "data/Database.h"
#include "unit/DataTestSupport.h"

#include <gtest/gtest.h>

using zvtools::AddDatabaseType;

namespace {

// Holds the global databases for a test and restores them after it.
struct DatabaseFixture {
    FakeDataHost host;
    // These copies are made before the constructor body runs, so they hold the databases as they
    // were before the clearing below.
    Database savedUser = GetUserDatabase(), savedVariable = GetVariableDatabase(), savedSystem = GetSystemDatabase();
    DatabaseFixture() {
        // Each test starts from empty databases. The user and system ones are given their kind;
        // the variable one keeps the kind a new Database has.
        GetUserDatabase() = Database();
        GetUserDatabase().kind = kUserDatabase;
        GetVariableDatabase() = Database();
        GetSystemDatabase() = Database();
        GetSystemDatabase().kind = kSystemDatabase;
        // A failed cell access sets this flag to 1, so it is cleared here and on the way out to
        // keep tests apart.
        DatabaseAccessErrorFlag = 0;
    }
    ~DatabaseFixture() {
        GetUserDatabase() = savedUser;
        GetVariableDatabase() = savedVariable;
        GetSystemDatabase() = savedSystem;
        DatabaseAccessErrorFlag = 0;
    }
};

// Type 0: Name (string), HP (int, default 30), MP (int, default 5); 3 rows named a, b, c.
Database &MonsterDatabase(Database &db) {
    AddDatabaseType(db, "Monsters", {{"Name", true, 0}, {"HP", false, 30}, {"MP", false, 5}}, 3);
    // Data names run parallel to the rows, one for each, and the row operations have to keep both
    // lists in step.
    db.defs[0].dataNames = {"a", "b", "c"};
    return db;
}

} // namespace

TEST(Database, FieldKindsMapToSlots) {
    DatabaseFixture f;
    Database &db = MonsterDatabase(GetUserDatabase());
    // Kinds from 2000 up are string slots and from 1000 up int slots, numbered separately in field
    // order. Name is 2000, HP 1000 and MP 1001, so field 2 is found in ints[1].
    EXPECT_EQ(db.types[0].fieldKinds, (std::vector<int32_t>{2000, 1000, 1001}));
    EXPECT_TRUE(db.SetDatabaseString(0, 1, 0, "Slime"));
    EXPECT_TRUE(db.SetDatabaseInt(0, 1, 2, 9));
    EXPECT_EQ(db.types[0].rows[1].strings[0], "Slime");
    EXPECT_EQ(db.types[0].rows[1].ints[1], 9);
    EXPECT_EQ(db.GetDatabaseInt(0, 1, 1), 30) << "new rows take the default values";
    std::string copy;
    // The optional last argument receives the same text as the return value.
    EXPECT_EQ(db.GetDatabaseString(0, 1, 0, &copy), "Slime");
    EXPECT_EQ(copy, "Slime");
    EXPECT_EQ(db.GetDatabaseFieldClass(0, 0), 2);
    // Fields 0 to 2 exist, so 3 is the first number outside, and the answer is -1 instead of a
    // class. The row count of a missing type is -1 as well, which keeps it apart from a type with
    // 0 rows.
    EXPECT_EQ(db.GetDatabaseFieldClass(0, 3), -1);
    EXPECT_EQ(db.GetDatabaseDataCount(1), -1);
    EXPECT_EQ(*db.GetDatabaseIntPointer(0, 1, 2), 9);
    EXPECT_EQ(db.GetDatabaseIntPointer(0, 1, 0), nullptr) << "a string field has no int address";
    EXPECT_TRUE(f.host.reports.empty());
}

TEST(Database, CellReadsAndWritesWithTheirReports) {
    DatabaseFixture f;
    Database &db = MonsterDatabase(GetUserDatabase());
    struct Case {
        const char *name;
        int type, data, field;
        int32_t intResult;
        std::string stringResult;
        // An empty text here means that the int read must neither report nor set the error flag.
        std::string line1;
    };
    const Case cases[] = {
        {"int from a string field", 0, 0, 0, 0, "", ""},
        {"string from an int field", 0, 0, 1, 30, "<<ERROR>>", ""},
        {"missing type", 4, 0, 0, 0, "<<ERROR>>", "【ユーザDB】エラー：存在しないタイプ番号 4 を読みに行っています"},
        {"missing row", 0, 7, 1, 30, "<<ERROR>>", "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 7 を読みに行っています"},
        {"missing field", 0, 0, 9, 0, "<<ERROR>>", "エラー：存在しない内容番号を読みに行っています"},
    };
    for (const Case &c : cases) {
        // Both are cleared for each case, since a failed read in the case before would otherwise
        // be counted again.
        f.host.reports.clear();
        DatabaseAccessErrorFlag = 0;
        // A missing row still gives the field's default, 30 for HP, while a missing type or field
        // gives 0. Reading the wrong kind gives 0 as well, but without a report.
        EXPECT_EQ(db.GetDatabaseInt(c.type, c.data, c.field), c.intResult) << c.name;
        if (c.line1.empty()) {
            EXPECT_TRUE(f.host.reports.empty()) << c.name;
            EXPECT_EQ(DatabaseAccessErrorFlag, 0) << c.name;
        } else {
            // Exactly one report is expected, so this check has to come before the string read
            // below, which can add its own.
            ASSERT_EQ(f.host.reports.size(), 1u) << c.name;
            EXPECT_EQ(f.host.reports[0].line1, c.line1) << c.name;
            EXPECT_EQ(DatabaseAccessErrorFlag, 1) << c.name;
        }
        if (c.type == 0 && c.field == 1 && c.data == 0) {
            EXPECT_EQ(db.GetDatabaseString(c.type, c.data, c.field), "<<ERROR>>");
            continue;
        }
        EXPECT_EQ(db.GetDatabaseString(c.type, c.data, c.field), c.stringResult) << c.name;
    }
    f.host.reports.clear();
    EXPECT_EQ(db.GetDatabaseString(0, 0, 9), "<<ERROR>>");
    // The second line names the type, the row and the field asked for, with the number of fields
    // the type has, here 3.
    EXPECT_EQ(f.host.reports[0].line2, "【ユーザDB】タイプ 0 データ番号0 項目9(Max3種)");

    // Writes outside the database or into the wrong kind store nothing and report nothing.
    f.host.reports.clear();
    // The four refusals are a row past the 3 that exist, an int into a string field, a string into
    // an int field, and a negative type.
    EXPECT_FALSE(db.SetDatabaseInt(0, 5, 1, 1));
    EXPECT_FALSE(db.SetDatabaseInt(0, 0, 0, 1));
    EXPECT_FALSE(db.SetDatabaseString(0, 0, 1, "x"));
    EXPECT_FALSE(db.SetDatabaseString(-1, 0, 0, "x"));
    EXPECT_TRUE(f.host.reports.empty());

    // A variable database without types: reads and writes report, writes still say true.
    Database &variable = GetVariableDatabase();
    EXPECT_EQ(variable.GetDatabaseInt(0, 0, 0), 0);
    // The result is true although there is no cell to write, so callers cannot take it as proof
    // that the value was stored. The two reports counted next are one from the read and one from
    // this write.
    EXPECT_TRUE(variable.SetDatabaseInt(0, 0, 0, 1));
    ASSERT_EQ(f.host.reports.size(), 2u);
    EXPECT_EQ(f.host.reports[0].line1, "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！");
}

TEST(Database, RowsResizeWithDefaultsAndDataNames) {
    DatabaseFixture f;
    Database &db = MonsterDatabase(GetUserDatabase());
    db.SetDatabaseInt(0, 2, 1, 99);
    // Rows 3 and 4 are added with the defaults of their fields, and the data names are extended to
    // the same length.
    db.ResizeDatabaseData(0, 5);
    EXPECT_EQ(db.GetDatabaseDataCount(0), 5);
    EXPECT_EQ(db.GetDatabaseInt(0, 4, 1), 30);
    EXPECT_EQ(db.GetDatabaseInt(0, 4, 2), 5);
    EXPECT_EQ(db.GetDatabaseString(0, 4, 0), "");
    EXPECT_EQ(db.defs[0].dataNames.size(), 5u);
    // Shrinking cuts from the end: rows 2 to 4 go with their names, and the first two stay as they
    // were.
    db.ResizeDatabaseData(0, 2);
    EXPECT_EQ(db.GetDatabaseDataCount(0), 2);
    EXPECT_EQ(db.defs[0].dataNames, (std::vector<std::string>{"a", "b"}));
    // Only type 0 exists, so this changes nothing and leaves one report.
    db.ResizeDatabaseData(3, 1);
    ASSERT_EQ(f.host.reports.size(), 1u);
    EXPECT_EQ(f.host.reports[0].line1, "このDBにタイプ3は存在しません、対象DBを間違えていないかご確認下さい");

    // Each added type gets a definition and starts with 1 row, so no new type is left without
    // data.
    db.ResizeDatabaseTypes(3);
    EXPECT_EQ(db.GetDatabaseTypeCount(), 3);
    EXPECT_EQ(db.GetDatabaseDataCount(2), 1);
    EXPECT_EQ(db.defs.size(), 3u);
    db.ResizeDatabaseTypes(1);
    EXPECT_EQ(db.GetDatabaseTypeCount(), 1);
    EXPECT_EQ(db.defs.size(), 1u);
}

TEST(Database, RowOperationsOnTheVariableDatabase) {
    DatabaseFixture f;
    // The row functions take no database argument and work on the global variable database, so
    // this reference shows their effect directly.
    Database &db = MonsterDatabase(GetVariableDatabase());
    // Insert past the end: the rows up to the place exist first.
    EXPECT_TRUE(InsertDatabaseRows(0, 5, 2));
    // The type had 3 rows: two are added to reach place 5, then the two asked for, which makes 7.
    EXPECT_EQ(db.GetDatabaseDataCount(0), 7);
    EXPECT_EQ(db.defs[0].dataNames.size(), 7u);
    EXPECT_EQ(db.GetDatabaseInt(0, 6, 1), 30);
    db.SetDatabaseString(0, 1, 0, "b-row");
    // The new row takes place 1, and the old row 1 moves to 2 together with its name "b".
    EXPECT_TRUE(InsertDatabaseRows(0, 1, 1));
    EXPECT_EQ(db.GetDatabaseString(0, 2, 0), "b-row");
    EXPECT_EQ(db.defs[0].dataNames[2], "b");
    // The limit applies to the total: 8 rows plus 10,000 would pass it. In the next call place
    // 9,999 plus 2 rows would need 10,001. Both are refused whole, and the count stays 8.
    EXPECT_FALSE(InsertDatabaseRows(0, 0, kMaxDatabaseRows)) << "would pass 10,000 rows";
    EXPECT_FALSE(InsertDatabaseRows(0, kMaxDatabaseRows - 1, 2)) << "with the rows up to the place";
    EXPECT_EQ(db.GetDatabaseDataCount(0), 8);
    EXPECT_FALSE(InsertDatabaseRows(1, 0, 1));
    EXPECT_FALSE(InsertDatabaseRows(0, -1, 1));

    // Of the 100 rows asked for only rows 6 and 7 exist, so 8 becomes 6. Starting at row 6 again
    // then fails, as nothing is left there.
    EXPECT_TRUE(EraseDatabaseRows(0, 6, 100)) << "cut at the last row";
    EXPECT_EQ(db.GetDatabaseDataCount(0), 6);
    EXPECT_FALSE(EraseDatabaseRows(0, 6, 1)) << "at or past the last row";
    EXPECT_TRUE(EraseDatabaseRows(0, 0, 1));
    EXPECT_EQ(db.defs[0].dataNames[1], "b") << "the names follow their rows";

    db.SetDatabaseInt(0, 3, 1, 77);
    // The destination comes before the source. Row 20 does not exist yet, so the type grows to 21
    // rows before row 3 is copied there.
    EXPECT_TRUE(CopyDatabaseRow(0, 20, 3));
    EXPECT_EQ(db.GetDatabaseDataCount(0), 21);
    EXPECT_EQ(db.GetDatabaseInt(0, 20, 1), 77);
    // Row numbers end at 9,999, so this destination is refused. The next call fails on its source,
    // since 21 rows end at number 20.
    EXPECT_FALSE(CopyDatabaseRow(0, 10000, 3));
    EXPECT_FALSE(CopyDatabaseRow(0, 1, 21));

    db.SetDatabaseInt(0, 0, 1, 1);
    db.SetDatabaseString(0, 0, 0, "x");
    // A reset gives the int cells their defaults and empties the strings, without removing the
    // row.
    ResetDatabaseRow(0, 0);
    EXPECT_EQ(db.GetDatabaseInt(0, 0, 1), 30);
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0), "");
    EXPECT_TRUE(f.host.reports.empty());
    ResetDatabaseRow(5, -1);
    // The type and the row are checked separately, so one call with both wrong leaves two reports.
    ASSERT_EQ(f.host.reports.size(), 2u);
    EXPECT_EQ(f.host.reports[0].line1, "DB初期化:初期化しようとしたタイプ番号5がありません");
    EXPECT_EQ(f.host.reports[1].line1, "DB初期化:初期化しようとしたデータ番号 -1 はマイナスです");
    ResetDatabaseRow(-1, 999);
    EXPECT_EQ(f.host.reports.size(), 2u) << "a negative type or a row past the end is ignored";
}

TEST(Database, DataNamesBySource) {
    DatabaseFixture f;
    Database &user = MonsterDatabase(GetUserDatabase());
    Database &system = GetSystemDatabase();
    AddDatabaseType(system, "Sys", {{"Name", true, 0}}, 2);
    system.defs[0].dataNames = {"s0", "s1"};
    AddDatabaseType(user, "ByRow", {{"Title", true, 0}}, 2);   // type 1: source 1
    AddDatabaseType(user, "Inherit", {{"X", false, 0}}, 2);    // type 2: source 2
    AddDatabaseType(user, "Inherit2", {{"X", false, 0}}, 2);   // type 3: source 2
    AddDatabaseType(user, "FromSystem", {{"X", false, 0}}, 2); // type 4: source 10000
    AddDatabaseType(user, "Loop", {{"X", false, 0}}, 2);       // type 5: source 20005
    // The source number picks where data names come from: 0 the type's own list, 1 the row's text,
    // 2 the type before it, 10000 plus n type n of the system database, and 20000 plus n type n of
    // the user database.
    user.types[1].dataNameSource = 1;
    user.types[2].dataNameSource = 2;
    user.types[3].dataNameSource = 2;
    user.types[4].dataNameSource = 10000;
    user.types[5].dataNameSource = 20005;
    user.SetDatabaseString(1, 1, 0, "row title");
    user.types[0].dataNameSource = 0;
    // Called once all types are in place, so that the links and name maps cover them.
    LinkDatabasesAndIndexNames();

    EXPECT_EQ(user.GetDatabaseDataName(0, 1, 0), "b");
    EXPECT_EQ(user.GetDatabaseDataName(1, 1, 0), "row title");
    // Type 3 defers to type 2, which defers to type 1, whose names are the row texts.
    EXPECT_EQ(user.GetDatabaseDataName(3, 1, 0), "row title") << "back over the source-2 types to type 1";
    // Source 10000 leads to system type 0, whose list holds "s1" for row 1.
    EXPECT_EQ(user.GetDatabaseDataName(4, 1, 0), "s1");
    // Type 5 names itself as its source, which is noticed at once instead of running into the loop
    // limit.
    EXPECT_EQ(user.GetDatabaseDataName(5, 1, 0), "×NoData") << "the other type has the same source";
    EXPECT_EQ(user.GetDatabaseDataName(0, 9, 0), "×NoData");
    // The last argument is the current depth of the search. Callers start at 0, and 51 is past the
    // 50 levels allowed.
    EXPECT_EQ(user.GetDatabaseDataName(0, 0, 51), "×LoopError");
    user.types[0].dataNameSource = 2;
    // Type 0 has no type before it to take names from, so the search ends there.
    EXPECT_EQ(user.GetDatabaseDataName(0, 0, 0), "×NoData") << "source 2 at type 0";
    // A chain that leads back to itself stops after 50 levels.
    user.types[0].dataNameSource = 20001;
    user.types[1].dataNameSource = 20000;
    // Type 0 points to type 1 and type 1 back to type 0. Neither points to itself, so only the
    // depth limit ends the search.
    EXPECT_EQ(user.GetDatabaseDataName(0, 0, 0), "×LoopError");
    EXPECT_EQ(user.GetDatabaseTypeName(9), "×NoData");
    EXPECT_EQ(user.GetDatabaseFieldName(0, 2), "MP");
}

TEST(Database, NameMapsAndTheirShift) {
    DatabaseFixture f;
    Database &variable = GetVariableDatabase();
    AddDatabaseType(variable, "Twin", {{"F", false, 0}, {"F", false, 0}}, 8);
    AddDatabaseType(variable, "Twin", {{"G", false, 0}}, 1);
    for (int i = 0; i < 8; ++i) variable.defs[0].dataNames[static_cast<size_t>(i)] = "row" + std::to_string(i);
    LinkDatabasesAndIndexNames();
    // Held by reference, so the shifts below show up in it without another lookup.
    const DatabaseNameIndex &names = GetDatabaseNameIndex(0);
    EXPECT_EQ(names.typeNames.at("Twin"), 0) << "the lower number wins";
    // Both fields are called "F", and here too the first one keeps the name.
    EXPECT_EQ(names.fieldNames[0].at("F"), 0);
    EXPECT_EQ(names.dataNames[0].at("row7"), 7);
    // Links are ordered system, user, variable, while the name maps count from the variable
    // database. Link 2 and map 0 therefore mean the same database.
    EXPECT_EQ(variable.links[0], &GetSystemDatabase());
    EXPECT_EQ(variable.links[2], &GetVariableDatabase());

    // The arguments are the database, the type, the first row affected and the shift. A shift of
    // -3 from row 2 removes rows 2 to 4, whose names then map to -1, and row 7 becomes 4.
    ShiftDatabaseDataNameIndex(0, 0, 2, -3);
    EXPECT_EQ(names.dataNames[0].at("row2"), -1);
    EXPECT_EQ(names.dataNames[0].at("row4"), -1);
    EXPECT_EQ(names.dataNames[0].at("row7"), 4);
    EXPECT_EQ(names.dataNames[0].at("row1"), 1);
    // A positive shift makes room: numbers from 1 up grow by 2, so row1 goes from 1 to 3 and row0
    // stays at 0.
    ShiftDatabaseDataNameIndex(0, 0, 1, 2);
    EXPECT_EQ(names.dataNames[0].at("row1"), 3);
    EXPECT_EQ(names.dataNames[0].at("row0"), 0);
}

TEST(Database, UpgradeWidensAnOlderType) {
    DatabaseFixture f;
    Database &db = GetVariableDatabase();
    AddDatabaseType(db, "T", {{"A", false, 1}, {"B", true, 0}}, 2);
    // The defaults for all four fields are set before the upgrade, because the new int field at
    // index 3 is filled from here.
    db.defs[0].defaultValues = {1, 0, 0, 7};
    // The first list gives the class of each field after the upgrade, 1 for int and 2 for string,
    // so a string and an int are added behind the two old fields.
    db.UpgradeDatabaseType(0, {1, 2, 2, 1}, 4, {0, 1, 2, 3});
    EXPECT_EQ(db.types[0].fieldKinds, (std::vector<int32_t>{1000, 2000, 2001, 1001}));
    // The old int keeps its slot and its value 1, and the added field takes the next slot with its
    // default 7.
    EXPECT_EQ(db.types[0].rows[1].ints, (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(db.types[0].rows[1].strings.size(), 2u);
    // The definition had two field names and is widened with the rows, so a name exists for every
    // field number.
    EXPECT_EQ(db.defs[0].fieldNames.size(), 4u);
    EXPECT_EQ(db.GetDatabaseInt(0, 0, 3), 7);
}
