// The database commands: cell writes with every operator and source, reads of cells, names,
// numbers and counts, names looked up, resets, the row command's inserts, removals and copies with
// the name index following them, and CSV reads and writes in a temporary game folder.
#include "interpreter/CommandDispatch.h"
#include "interpreter/DatabaseCommands.h"
#include "interpreter/EventInterpreter.h"
#include "unit/InterpreterTestSupport.h"
#include "unit/TempFolder.h"

#include "data/Database.h"
#include "data/DataServices.h"

#include "GameWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace interp;

namespace {

// The ID of string variable n. Integer variables use 2000000 + n, so a target ID below 3000000
// marks an integer in the read tests.
constexpr int32_t Str(int n) { return 3000000 + n; }
constexpr int32_t kVariableDb = 0, kSystemDb = 1, kUserDb = 2;
// Cell IDs of the three databases.
constexpr int32_t VCell(int t, int d, int f) { return 1100000000 + t * 1000000 + d * 100 + f; }
constexpr int32_t UCell(int t, int d, int f) { return 1000000000 + t * 1000000 + d * 100 + f; }

// The flags word of code 250: source kind, operator, database, mode and the by-name bits.
int32_t DbFlags(int kind, int op, int db, int mode, int32_t byName = 0) {
    // Each part has its own four bits from the bottom up, with the by-name bits from bit 16.
    // Shifts bind tighter than |, so no brackets are needed. For code 250, mode 0 writes a cell
    // and mode 1 reads one: operator 1 in mode 1 on database 0 gives 16 + 4096 = 4112.
    return kind | op << 4 | db << 8 | mode << 12 | byName;
}
// These bits replace the number of the type, data or field by a name taken from the command's
// texts at index 1, 2 or 3. Index 0 holds the literal text of a string write.
constexpr int32_t kTypeByName = 1 << 16, kDataByName = 1 << 17, kFieldByName = 1 << 18;

// The last number, arg5, is the source in a write and the target in a read. Source kind 0 uses it
// directly, kind 1 takes the ID from the variable it names, and kind 2 ignores it in favour of the
// first text.
EventCommand Db(int32_t t, int32_t d, int32_t f, int32_t flags, int32_t arg5, std::vector<std::string> texts = {}) {
    return Cmd(250, {t, d, f, flags, arg5}, 0, std::move(texts));
}
// Mode 0 inserts n rows at d, mode 1 removes n rows from d, and mode 2 copies row n to row d. So n
// is a count in the first two modes but a row number in the third.
EventCommand Rows(int32_t t, int32_t d, int mode, int32_t n, int db = 0, std::vector<std::string> texts = {}) {
    return Cmd(252, {t, d, 0, db << 8 | mode << 12, n}, 0, std::move(texts));
}
// Mode 0 reads up to n lines of the file into the rows from d on, and mode 1 writes up to n rows
// from d to the file.
EventCommand Csv(int32_t t, int32_t d, int mode, int32_t n, const std::string &path, int db = 0) {
    return Cmd(251, {t, d, 0, db << 8 | mode << 12, n}, 0, {path});
}

// The three databases of a small game, kept apart from the other tests.
class DatabaseCommands : public ::testing::Test {
protected:
    // The databases, the row counts and the name indexes are global, so they are copied before the
    // body replaces them and put back by the destructor. A new global touched by these tests needs
    // both halves.
    DatabaseCommands()
        : savedVariable_(GetVariableDatabase()), savedSystem_(GetSystemDatabase()), savedUser_(GetUserDatabase()),
          savedTables_(GetVariableDatabaseTables()) {
        for (int i = 0; i < 3; ++i) savedNames_[i] = GetDatabaseNameIndex(i);
        GetVariableStore().stringVariables.assign(20, std::string());
        Database &v = GetVariableDatabase();
        v = Database();
        v.kind = kVariableDatabase;
        // The integer field HP defaults to 3, which is what a reset cell must show. The last two
        // names hold \d codes that expand to the bracketed number plus the field's own number.
        zvtools::AddDatabaseType(v, "Items", {{"HP", false, 3}, {"Name", true}, {"Slot\\d[1]"}, {"A\\d[0]B\\d[10]"}}, 10);
        for (int d = 0; d < 10; ++d) v.defs[0].dataNames[static_cast<size_t>(d)] = "r" + std::to_string(d);
        // Two types share a name on purpose: a lookup of "Twice" must give the first one, type 1.
        zvtools::AddDatabaseType(v, "Twice", {{"x"}}, 2);
        zvtools::AddDatabaseType(v, "Twice", {{"y"}}, 2);
        // Ten rows below the limit of 10000, so that inserts and CSV reads can run into it. The
        // limit follows from the cell IDs, where a row takes 100 and a type 1000000.
        zvtools::AddDatabaseType(v, "Big", {{"n"}}, 9990);
        Database &s = GetSystemDatabase();
        s = Database();
        s.kind = kSystemDatabase;
        for (int t = 0; t < 5; ++t) zvtools::AddDatabaseType(s, "S" + std::to_string(t), {{"a"}, {"b"}}, 30);
        Database &u = GetUserDatabase();
        u = Database();
        u.kind = kUserDatabase;
        zvtools::AddDatabaseType(u, "User", {{"n"}, {"text", true}}, 3);
        // One count for each type added to the variable database above, in the same order. A
        // change to a row count there needs the same change here.
        GetVariableDatabaseTables().rowCounts = {10, 2, 2, 9990};
        // Runs last, because the name lookups depend on the type and row names filled in above.
        LinkDatabasesAndIndexNames();
    }
    ~DatabaseCommands() override {
        GetVariableDatabase() = savedVariable_;
        GetSystemDatabase() = savedSystem_;
        GetUserDatabase() = savedUser_;
        GetVariableDatabaseTables() = savedTables_;
        for (int i = 0; i < 3; ++i) GetDatabaseNameIndex(i) = savedNames_[i];
    }

    // Runs one command through the dispatch table, so a code missing from the table fails here
    // too. The interpreter is reset each time, but variables, strings and databases carry over
    // from one call to the next. The list is a member because in.current keeps pointing into it
    // after the call returns. A failed ASSERT leaves only this function, not the test that called
    // it.
    void Run(const EventCommand &c) {
        list = {c, Cmd(-1)};
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        const CommandEntry *entry = FindCommandEntry(c.Code());
        ASSERT_TRUE(entry && entry->handler);
        EXPECT_TRUE(entry->handler(in));
    }
    int32_t Cell(int t, int d, int f) { return GetVariableDatabase().GetDatabaseInt(t, d, f); }
    std::string S(int n) const { return GetVariableStore().stringVariables[static_cast<size_t>(n)]; }
    void SetS(int n, const std::string &text) { GetVariableStore().stringVariables[static_cast<size_t>(n)] = text; }
    std::vector<std::string> Reports() const { return scope.ReportLines(); }

    InterpreterScope scope;
    CommandList list;
    EventInterpreter in;

private:
    Database savedVariable_, savedSystem_, savedUser_;
    VariableDatabaseTables savedTables_;
    DatabaseNameIndex savedNames_[3];
};

// ---- Writes ---------------------------------------------------------------------------------------------

TEST_F(DatabaseCommands, IntegerWritesWithEachOperatorWrapIn32Bits) {
    // Operators 0 to 3 set, add, subtract and multiply: 65536 * 65536 is 2^32, which wraps to 0.
    // Operator 4 divides, and a divisor of 0 leaves the cell as it was. Operator 5 takes the
    // remainder with the sign of the cell, -7 by 2 giving -1, and 0 for a divisor of 0. Operators
    // 6 and 7 keep the larger and the smaller value, and 8 leaves the cell alone.
    struct Row {
        int op;
        int32_t before, value, after;
    } rows[] = {
        {0, 7, 5, 5},         {1, 7, 5, 12},        {1, INT32_MAX, 1, INT32_MIN}, {2, 7, 5, 2},
        {3, 65536, 65536, 0}, {4, 7, 2, 3},         {4, 7, 0, 7},                {4, INT32_MIN, -1, INT32_MIN},
        {5, -7, 2, -1},       {5, 7, 0, 0},         {5, INT32_MIN, -1, 0},       {6, 3, 5, 5},
        {6, 8, 5, 8},         {7, 3, 5, 3},         {7, 8, 5, 5},                {8, 3, 5, 3},
    };
    for (const Row &row : rows) {
        // The old value is put in directly, while the operand goes through variable 1, so the
        // command has to resolve a variable ID as well. INT32_MIN with -1 is in the table for both
        // division and remainder because the plain C++ expression overflows there.
        GetVariableDatabase().SetDatabaseInt(0, 2, 0, row.before);
        scope.Set(1, row.value);
        Run(Db(0, 2, 0, DbFlags(0, row.op, kVariableDb, 0), Var(1)));
        EXPECT_EQ(Cell(0, 2, 0), row.after) << "operator " << row.op << " on " << row.before << ", " << row.value;
    }
    // A literal source, and an indirect one (variable 2 holds variable 1's ID).
    Run(Db(0, 3, 0, DbFlags(0, 0, kVariableDb, 0), 44));
    EXPECT_EQ(Cell(0, 3, 0), 44);
    scope.Set(2, Var(1));
    // Variable 1 still holds 5 from the last table row, and that is what must arrive. Storing the
    // ID found in variable 2 would give 2000001.
    Run(Db(0, 3, 0, DbFlags(1, 0, kVariableDb, 0), Var(2)));
    EXPECT_EQ(Cell(0, 3, 0), scope.Get(1));
    // The user database's cell, not the variable database's.
    Run(Db(0, 1, 0, DbFlags(0, 0, kUserDb, 0), 99));
    EXPECT_EQ(GetUserDatabase().GetDatabaseInt(0, 1, 0), 99);
    EXPECT_NE(Cell(0, 1, 0), 99);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommands, StringWritesAndWrongKindsOfSource) {
    SetS(1, "text\\v[1]");
    scope.Set(1, 6);
    Run(Db(0, 4, 1, DbFlags(0, 0, kVariableDb, 0), Str(1)));
    EXPECT_EQ(GetVariableDatabase().GetDatabaseString(0, 4, 1), "text\\v[1]") << "stored as it is";
    // A string variable is copied with its codes intact, but the command's own text is expanded
    // before it is appended: \v[1] becomes 6 here, while the one already in the cell stays.
    Run(Db(0, 4, 1, DbFlags(2, 1, kVariableDb, 0), 0, {"+\\v[1]"}));
    EXPECT_EQ(GetVariableDatabase().GetDatabaseString(0, 4, 1), "text\\v[1]+6") << "appended, expanded";
    Run(Db(0, 4, 1, DbFlags(2, 2, kVariableDb, 0), 0, {"x"}));
    EXPECT_EQ(GetVariableDatabase().GetDatabaseString(0, 4, 1), "text\\v[1]+6") << "operator 2 stores no text";
    EXPECT_TRUE(Reports().empty());

    // For the indirect rows: variable 2 leads to a string variable and variable 3 to an integer
    // one, so the kind can only be checked after the ID has been followed.
    scope.Set(2, Str(1));
    scope.Set(3, Var(1));
    struct Row {
        EventCommand command;
        const char *report;
    } rows[] = {
        {Db(0, 4, 0, DbFlags(0, 0, kVariableDb, 0), Str(1)), "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"},
        {Db(0, 4, 1, DbFlags(0, 0, kVariableDb, 0), Var(1)), "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"},
        {Db(0, 4, 0, DbFlags(1, 0, kVariableDb, 0), Var(2)), "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"},
        {Db(0, 4, 1, DbFlags(1, 0, kVariableDb, 0), Var(3)), "DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"},
        {Db(0, 4, 0, DbFlags(2, 0, kVariableDb, 0), 0, {"5"}), "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"},
        {Db(-1, -2 + 1, -1, DbFlags(0, 0, kVariableDb, 0), 1), "DB操作：タイプ番号がマイナスです！"},
        {Db(0, 10000, 0, DbFlags(0, 0, kVariableDb, 0), 1), nullptr},
        {Db(0, 0, 100, DbFlags(0, 0, kVariableDb, 0), 1), nullptr},
    };
    for (const Row &row : rows) {
        // Reports pile up in the scope, so without this a silent command would pass on the report
        // of the row before it.
        scope.data.reports.clear();
        const Database before = GetVariableDatabase();
        Run(row.command);
        ASSERT_FALSE(Reports().empty());
        if (row.report) {
            EXPECT_EQ(Reports()[0], row.report);
        }
        EXPECT_EQ(GetVariableDatabase().types[0].rows.size(), before.types[0].rows.size());
        EXPECT_EQ(Cell(0, 4, 0), before.GetDatabaseInt(0, 4, 0));
        // In a packed cell ID, row 0 field 100 is the same number as row 1 field 0. The field has
        // to be refused before an ID is formed from it, or the write would land in the next row.
        EXPECT_EQ(Cell(0, 1, 0), before.GetDatabaseInt(0, 1, 0)) << "an out-of-range field names no neighbour";
    }
}

TEST_F(DatabaseCommands, ResetsRestoreTheLoadedRowsAndDefaults) {
    Database &v = GetVariableDatabase();
    v.SetDatabaseInt(0, 1, 0, 50);
    v.SetDatabaseInt(0, 2, 0, 60);
    // Five rows inserted at the end, so the whole-type reset below has to bring back the row count
    // and not just the values.
    Run(Rows(0, 10, 0, 5));
    ASSERT_EQ(v.GetDatabaseDataCount(0), 15);
    Run(Db(0, 1, -2, DbFlags(0, 0, kUserDb, 0), 0));  // one row; the selector plays no role
    EXPECT_EQ(Cell(0, 1, 0), 3);
    EXPECT_EQ(Cell(0, 2, 0), 60);
    // A data number of -2 resets the whole type, whereas -2 as the field resets one row. The row
    // count falls from 15 to 10 and row 2 loses the 60 that the one-row reset left alone.
    Run(Db(0, -2, 0, DbFlags(0, 0, kVariableDb, 0), 0));  // the whole type
    EXPECT_EQ(v.GetDatabaseDataCount(0), 10);
    EXPECT_EQ(Cell(0, 2, 0), 3);
    EXPECT_TRUE(Reports().empty());
    Run(Db(7, -2, 0, DbFlags(0, 0, kVariableDb, 0), 0));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"DB初期化:初期化しようとしたタイプ番号7がありません"}));
}

// ---- Reads ------------------------------------------------------------------------------------------------

TEST_F(DatabaseCommands, ReadsCellsNamesNumbersAndCounts) {
    GetVariableDatabase().SetDatabaseInt(0, 5, 0, 21);
    GetVariableDatabase().SetDatabaseString(0, 5, 1, "n\\v[1]");
    scope.Set(1, 4);
    // The order of the rows matters. "added to the target" raises variable 1 from 4 to 4 + 21 =
    // 25, and the next row expands \v[1] to that 25. Row 5 is read by several entries, so its 21
    // must stay. Numbers and texts are both compared as strings.
    struct Row {
        const char *what;
        EventCommand command;
        int32_t target;
        std::string expected;
    } rows[] = {
        {"an integer cell", Db(0, 5, 0, DbFlags(0, 0, kVariableDb, 1), Var(9)), Var(9), "21"},
        {"added to the target", Db(0, 5, 0, DbFlags(0, 1, kVariableDb, 1), Var(1)), Var(1), "25"},
        {"a string cell, expanded", Db(0, 5, 1, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "n25"},
        {"the type's name", Db(0, -3, -3, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "Items"},
        {"the data's name", Db(0, 7, -3, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "r7"},
        {"the field's name", Db(0, -3, 1, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "Name"},
        {"a numbered field name", Db(0, -3, 2, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "Slot3"},
        {"two numbered codes", Db(0, -3, 3, DbFlags(0, 0, kVariableDb, 1), Str(2)), Str(2), "A3B13"},
        {"the type number by name", Db(0, -3, -3, DbFlags(0, 0, kVariableDb, 1, kTypeByName), Var(9), {"", "Twice", "", ""}), Var(9), "1"},
        {"the data number by name", Db(0, 0, -3, DbFlags(0, 0, kVariableDb, 1, kDataByName), Var(9), {"", "", "r6", ""}), Var(9), "6"},
        {"the field number by name", Db(0, -3, 0, DbFlags(0, 0, kVariableDb, 1, kFieldByName), Var(9), {"", "", "", "Name"}), Var(9), "1"},
        {"a cell by names", Db(0, 0, 0, DbFlags(0, 0, kVariableDb, 1, kTypeByName | kDataByName | kFieldByName), Var(9), {"", "Items", "r5", "HP"}), Var(9), "21"},
        {"the row count", Db(0, -1, 0, DbFlags(0, 0, kVariableDb, 1), Var(9)), Var(9), "10"},
        {"the field count wins", Db(0, -1, -1, DbFlags(0, 0, kVariableDb, 1), Var(9)), Var(9), "4"},
        {"a sound table's own rows are not counted", Db(2, -1, 0, DbFlags(0, 0, kSystemDb, 1), Var(9)), Var(9), "20"},
        {"other system types count all", Db(4, -1, 0, DbFlags(0, 0, kSystemDb, 1), Var(9)), Var(9), "30"},
        {"an indirect target", Db(0, 5, 0, DbFlags(1, 0, kVariableDb, 1), Var(8)), Var(7), "21"},
    };
    scope.Set(8, Var(7));
    // In these rows -3 asks for a name or, with a by-name bit, for the number found, and -1 asks
    // for a count. With -1 in both places the field count is given: 4, not 10. The field at index
    // 2 turns Slot\d[1] into 1 + 2 = 3, and the one at index 3 gives 0 + 3 = 3 and 10 + 3 = 13.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Run(row.command);
        // Picks the variable table from the ID range. The offset is then taken off again to get
        // the plain index.
        const bool integer = row.target < 3000000;
        EXPECT_EQ(integer ? std::to_string(scope.Get(row.target - 2000000)) : S(row.target - 3000000), row.expected);
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommands, ReadsIntoTheWrongKindOfTargetAndMissingNamesAreReported) {
    // The first message quotes IDs in full: 1100000501 is type 0, row 5, field 1 of the variable
    // database and 2000009 is variable 9. Where a name is read instead of a cell, the message
    // names what was read.
    struct Row {
        EventCommand command;
        std::string report;
    } rows[] = {
        {Db(0, 5, 1, DbFlags(0, 0, kVariableDb, 1), Var(9)), "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (1100000501を2000009に)"},
        {Db(0, 5, 0, DbFlags(0, 0, kVariableDb, 1), Str(2)), "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"},
        {Db(0, -3, -3, DbFlags(0, 0, kVariableDb, 1), Var(9)), "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を2000009に)"},
        {Db(0, -3, -3, DbFlags(0, 0, kVariableDb, 1, kTypeByName), Str(2), {"", "Items", "", ""}), "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"},
        {Db(9, -1, 0, DbFlags(0, 0, kSystemDb, 1), Var(9)), "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "},
        {Db(0, 0, 0, DbFlags(0, 0, kVariableDb, 1, kTypeByName), Var(9), {"", "None", "", ""}), "【DB操作】 以下のタイプ名は存在しません"},
        {Db(0, 0, 0, DbFlags(0, 0, kVariableDb, 1, kDataByName), Var(9), {"", "", "None", ""}), "【DB操作】 タイプ0  には以下のデータ名は存在しません"},
        {Db(0, 5, 0, DbFlags(0, 0, kVariableDb, 1, kFieldByName), Var(9), {"", "", "", "None"}), "【DB操作】 タイプ0 データ5 には以下の項目名は存在しません"},
        {Db(0, -5, 0, DbFlags(0, 0, kVariableDb, 1), Var(9)), "DB操作：データ番号がマイナスです！ => データ -5"},
    };
    // A marker that every row must leave in place: a refused read writes neither 0 nor an error
    // value to its target.
    scope.Set(9, 123);
    for (const Row &row : rows) {
        scope.data.reports.clear();
        Run(row.command);
        // Exactly one report, so a failed name lookup must end the command before a later check
        // can add a second one.
        ASSERT_EQ(Reports().size(), 1u) << row.report;
        EXPECT_EQ(Reports()[0], row.report);
        EXPECT_EQ(scope.Get(9), 123);
    }
}

TEST(DatabaseFieldNames, ACodeWithoutItsBracketEnds) {
    InterpreterScope scope;
    const Database saved = GetVariableDatabase();
    Database &v = GetVariableDatabase();
    v = Database();
    // The unclosed code in field 0 still counts as 5 + 0 = 5. In field 1 the result "1]" fits an
    // argument that ends at the first bracket and reads as 0: 0 + 1 = 1, with the second bracket
    // left over as text.
    zvtools::AddDatabaseType(v, "T", {{"X\\d[5"}, {"\\d[\\d[2]]"}}, 1);
    EventInterpreter in;
    ResetInterpreter(in, false);
    GetVariableStore().stringVariables.assign(4, std::string());
    for (int f = 0; f < 2; ++f) {
        const CommandList list = {Cmd(250, {0, -3, f, DbFlags(0, 0, kVariableDb, 1), Str(1)})};
        // Needed in each round, because the list lives only for one pass of the loop and the
        // interpreter must not keep pointing at the old one.
        StartInterpreter(in, list, -1, 0);
        in.current = &list[0];
        ExecDatabaseCommand(in);
        EXPECT_EQ(GetVariableStore().stringVariables[1], f == 0 ? "X5" : "1]") << f;
    }
    v = saved;
}

// ---- Rows ----------------------------------------------------------------------------------------------

TEST_F(DatabaseCommands, RowCommandsKeepTheLimitAndTheNameIndex) {
    Database &v = GetVariableDatabase();
    Run(Rows(3, 0, 0, 50));
    EXPECT_EQ(v.GetDatabaseDataCount(3), 10000) << "50 rows into 9990 insert 10";
    // A full type takes no further row, and the insert is dropped without a report, as the empty
    // report list further down shows.
    Run(Rows(3, 0, 0, 1));
    EXPECT_EQ(v.GetDatabaseDataCount(3), 10000);
    // Type 2 has only 2 rows, so it is first padded to 9998. Of the 10 rows asked for, only 2 then
    // fit below the limit.
    Run(Rows(2, 9998, 0, 10));
    EXPECT_EQ(v.GetDatabaseDataCount(2), 10000) << "rows added up to the position count too";
    Run(Rows(0, 8, 1, 5));
    EXPECT_EQ(v.GetDatabaseDataCount(0), 8) << "5 rows at 8 of 10 remove 2";

    // Removing rows 3..4: row 5's name finds row 3, old row 3's name is gone.
    v.SetDatabaseInt(0, 5, 0, 55);
    // The type has 8 rows by now. Rows 5 to 7 move down by two, and both their cells and their
    // index entries must move together.
    Run(Rows(0, 3, 1, 2));
    EXPECT_EQ(GetDatabaseNameIndex(0).dataNames[0].at("r5"), 3);
    // A removed name stays in the index with -1 instead of being erased. That is why the lookup
    // below is reported as a negative data number and not as a name that does not exist.
    EXPECT_EQ(GetDatabaseNameIndex(0).dataNames[0].at("r3"), -1);
    Run(Db(0, 0, 0, DbFlags(0, 0, kVariableDb, 1, kDataByName), Var(9), {"", "", "r5", ""}));
    EXPECT_EQ(scope.Get(9), 55);
    EXPECT_TRUE(Reports().empty());
    Run(Db(0, 0, 0, DbFlags(0, 0, kVariableDb, 1, kDataByName), Var(9), {"", "", "r3", ""}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"DB操作：データ番号がマイナスです！ => データ -1"}));

    // Inserting shifts the names behind the position.
    Run(Cmd(252, {0, 1, 0, kDataByName, 2}, 0, {"", "", "r5", ""}));  // the position by name: 3
    // The name overrides the data number 1 in the command, so the two rows go in at row 3. Row r5
    // moves from 3 to 3 + 2 = 5, with its value 55.
    EXPECT_EQ(GetDatabaseNameIndex(0).dataNames[0].at("r5"), 5);
    EXPECT_EQ(v.GetDatabaseInt(0, 5, 0), 55);
}

TEST_F(DatabaseCommands, RowCopiesAndRefusals) {
    Database &v = GetVariableDatabase();
    v.SetDatabaseInt(0, 2, 0, 22);
    // Copies row 2 to row 12 of a type with 10 rows. The type grows just far enough to hold the
    // target, to 13 rows.
    Run(Rows(0, 12, 2, 2));
    EXPECT_EQ(v.GetDatabaseDataCount(0), 13);
    EXPECT_EQ(v.GetDatabaseInt(0, 12, 0), 22);
    EXPECT_TRUE(Reports().empty());
    // A null report means only that the wording is not checked. Row 10000 is the first one past
    // the limit, and selector 1 is refused because rows can be inserted or removed only in the
    // variable database.
    struct Row {
        EventCommand command;
        const char *report;
    } rows[] = {
        {Rows(0, 1, 2, 50), nullptr},  // no such source row
        {Rows(0, 10000, 2, 1), nullptr},
        {Rows(0, 1, 0, 5, 1), "DB操作：データの挿入/抜き取り\u3000CDB以外のデータベース操作はできません"},
        {Rows(-1, 0, 0, 5), "DB操作：タイプ番号がマイナスです！"},
        {Rows(0, -4, 1, 5), "DB操作：データ番号がマイナスです！ => データ -4"},
        {Rows(9, 0, 0, 5), nullptr},
    };
    for (const Row &row : rows) {
        scope.data.reports.clear();
        const Database before = v;
        Run(row.command);
        if (row.report) {
            EXPECT_EQ(Reports(), (std::vector<std::string>{row.report}));
        }
        // All types are compared, not just the one named, since a wrong type number could
        // otherwise change a neighbour unseen.
        for (int t = 0; t < v.GetDatabaseTypeCount(); ++t)
            EXPECT_EQ(v.GetDatabaseDataCount(t), before.GetDatabaseDataCount(t)) << "type " << t;
    }
}

// ---- CSV ---------------------------------------------------------------------------------------------------

class DatabaseCsvCommand : public DatabaseCommands {
protected:
    // Runs after the base class has set up the databases. The working folder and the game folder
    // both point into the temporary folder, and files are read from disk instead of from the
    // fake's memory.
    DatabaseCsvCommand() {
        std::filesystem::current_path(folder.Path());
        SetGameFolderText(folder.Utf8());
        GetDataServices().readFile = ReadLooseFile;
    }
    ~DatabaseCsvCommand() override { SetGameFolderText(savedGameFolder_); }
    // A CSV file of `lines` rows for type 0 (HP and Name, and the two numbered fields).
    void WriteCsv(const std::string &name, int lines) {
        // The columns follow the field order of type 0. Line i holds 100 + i and "n" + i, so a
        // test can tell which line ended up in which row. The header line is not counted in lines.
        std::string text = "HP,Name,Slot,AB\r\n";
        for (int i = 0; i < lines; ++i) text += std::to_string(100 + i) + ",\"n" + std::to_string(i) + "\",0,0\r\n";
        folder.Write(name, text);
    }
    TempFolder folder;
    // This initializer runs before the constructor's body, so it catches the folder text as it was
    // before the body changes it.
    std::string savedGameFolder_ = GetGameFolderText();
};

TEST_F(DatabaseCsvCommand, ReadsGrowTheTypeToTheRowsTheFileProvides) {
    Database &v = GetVariableDatabase();
    struct Row {
        // The expected count is the larger of 10 and first + min(lines, count): 8 + 3 = 11, 8 + 5
        // = 13, and 2 + 5 = 7, which stays at 10. A short file must not leave empty rows behind,
        // and a read never shrinks the type.
        int lines, first, count, rowsAfter;
    } rows[] = {{3, 8, 5, 11}, {7, 8, 5, 13}, {7, 2, 5, 10}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.lines);
        // Undoes the growth of the round before, since each expected count starts from 10 rows.
        v.ResizeDatabaseData(0, 10);
        WriteCsv("Csv/in.csv", row.lines);
        Run(Csv(0, row.first, 0, row.count, "Csv/in.csv"));
        EXPECT_EQ(v.GetDatabaseDataCount(0), row.rowsAfter);
        const int filled = std::min(row.lines, row.count);
        for (int i = 0; i < filled; ++i) {
            EXPECT_EQ(v.GetDatabaseInt(0, row.first + i, 0), 100 + i);
            EXPECT_EQ(v.GetDatabaseString(0, row.first + i, 1), "n" + std::to_string(i));
        }
    }
    // The type never grows beyond the rows a cell ID reaches.
    WriteCsv("Csv/many.csv", 40);
    Run(Csv(3, 9980, 0, 40, "Csv/many.csv"));
    EXPECT_EQ(v.GetDatabaseDataCount(3), 10000);
    EXPECT_EQ(v.GetDatabaseInt(3, 9999, 0), 119);
    EXPECT_TRUE(Reports().empty());
    // A missing file is reported once.
    Run(Csv(0, 9, 0, 5, "Csv/none.csv"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"読み込みエラー"}));
}

// The game folder too, which a packed game lacks until it writes.
TEST_F(DatabaseCsvCommand, WritesTheRowsAndTheFoldersOfThePath) {
    SetGameFolderText(folder.Utf8() + "Game/");
    Database &s = GetSystemDatabase();
    for (int d = 0; d < 30; ++d) s.SetDatabaseInt(0, d, 0, d);
    // Twenty rows are asked for from row 15 on, but the type ends at row 29, so fifteen lines are
    // written.
    Run(Csv(0, 15, 1, 20, "Out/Sub/rows.csv", kSystemDb));
    const std::string text = folder.Read("Game/Out/Sub/rows.csv");
    // The file starts with the UTF-8 byte order mark, and a header line comes before the rows. The
    // searches below rely on a line break in front of each row.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(text.find("\r\n15,0,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n29,0,\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\n14,0,\r\n"), std::string::npos);
    // Read back into the user database's type.
    Database &u = GetUserDatabase();
    // Unlike the row command, CSV reads also accept the user database. The file starts with row
    // 15, so row 2 here receives 17.
    Run(Csv(0, 0, 0, 3, "Out/Sub/rows.csv", kUserDb));
    EXPECT_EQ(u.GetDatabaseInt(0, 2, 0), 17);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCsvCommand, RefusalsChangeNothing) {
    // The file exists, so the reads refused for their arguments cannot be passing merely because
    // nothing was there to open.
    folder.Write("in.csv", "a\r\n1,\r\n");
    struct Row {
        const char *what;
        EventCommand command;
        const char *report;
    } rows[] = {
        {"leaves the game folder", Csv(0, 0, 1, 5, "../out.csv"), "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"a drive", Csv(0, 0, 1, 5, "C:/out.csv"), "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"between folders", Csv(0, 0, 0, 5, "a/../in.csv"), "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"rooted", Csv(0, 0, 1, 5, "/tmp/out.csv"), "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
        {"game data", Csv(0, 0, 1, 5, "Data/BasicData/CDataBase.dat"), "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"},
        {"no rows", Csv(0, 0, 1, 0, "out.csv"), nullptr},
        {"negative rows", Csv(0, 0, 0, -3, "in.csv"), nullptr},
        {"selector 3", Csv(0, 0, 1, 5, "out.csv", 3), "DB操作：CSV読み書き\u3000データベース指定がおかしいです"},
        {"a negative type", Csv(-1, 0, 0, 5, "in.csv"), "DB操作：タイプ番号がマイナスです！"},
        {"a negative row", Csv(0, -1, 0, 5, "in.csv"), "DB操作：データ番号がマイナスです！ => データ -1"},
        {"a missing type", Csv(9, 0, 1, 5, "out.csv"), "このDBにタイプ9は存在しません、対象DBを間違えていないかご確認下さい"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        scope.data.reports.clear();
        const Database before = GetVariableDatabase();
        Run(row.command);
        if (row.report) {
            EXPECT_EQ(Reports(), (std::vector<std::string>{row.report}));
        } else {
            // A row count of zero or less is ignored without a word, unlike the other refusals.
            EXPECT_TRUE(Reports().empty());
        }
        EXPECT_EQ(GetVariableDatabase().GetDatabaseInt(0, 0, 0), before.GetDatabaseInt(0, 0, 0));
        EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), before.GetDatabaseDataCount(0));
    }
    // The walk lists folders as well as files, so a refused write that had already created a
    // folder or an empty file would show up here.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        files.push_back(entry.path().filename().u8string());
    EXPECT_EQ(files, (std::vector<std::string>{"in.csv"}));
    // A file that cannot be written is reported.
    std::filesystem::create_directories(folder / "taken.csv");
    scope.data.reports.clear();
    // A folder already has this name, so opening the file fails although the path itself is
    // allowed.
    Run(Csv(0, 0, 1, 5, "taken.csv"));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"【テキスト出力】 ファイルを出力できませんでした。"}));
}

}  // namespace
