// The common-event compiler: what it makes of comments, conditions, loops, jumps, variable and
// database operations, how the compiled forms run (and where they differ from the interpreted
// ones: 32-bit wrap-around, remainders by 0 in the database forms), the "ValWatch:" switch, bound
// operands that follow their storage, and random lists that must run alike compiled and not.
#include "interpreter/CommonEventCompiler.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "unit/InterpreterTestSupport.h"

#include "data/Database.h"
#include "data/SceneControl.h"
#include "EventListDifferential.h"
#include "GameWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_CommonEventCompilerTest {

using namespace interp;

namespace {

constexpr int32_t kSelf0 = 1600000;
int32_t Flags(int assign, int calc) { return assign << 8 | calc << 12; }

class CommonEventCompiler : public ::testing::Test {
protected:
    // Common event 1 holds `list`, compiled.
    CommandList &Compiled(const CommandList &list) {
        GetCommonEventList()[1].commands = list;
        CompileCommonEvents();
        return GetCommonEventList()[1].commands;
    }
    // Runs common event 1 once from its start.
    void Run() {
        EventInterpreter in;
        ResetInterpreter(in, false);
        StartInterpreter(in, GetCommonEventList()[1].commands, -1, 1);
        GetSceneControl().commandsThisFrame = 0;
        RunInterpreter(in);
    }
    int32_t Self(int slot) { return GetVariableStore().commonSelfInts[1][static_cast<size_t>(slot)]; }
    std::vector<int32_t> Codes(const CommandList &list) {
        std::vector<int32_t> codes;
        for (const EventCommand &c : list) codes.push_back(c.Code());
        return codes;
    }

    InterpreterScope scope;
};

TEST_F(CommonEventCompiler, CommentRunsBecomeOneJumpAndDebugTextsCommentsOutsideTestPlay) {
    const CommandList list = {Cmd(103), Cmd(106, {}, 0, {"a"}), Cmd(121, {Var(0), 1, 0, 0}), Cmd(103),
                              Cmd(106, {}, 0, {"MessageBox:hi"}), Cmd(106, {}, 0, {"b"}), Cmd(-1)};
    // The message box stands in a run: it is passed over with it.
    EXPECT_EQ(Codes(Compiled(list)), (std::vector<int32_t>{103000, 103, 210000, 103000, 106, 103, -1}));
    EXPECT_EQ(GetCommonEventList()[1].commands[0].jumpTargets, (std::vector<int32_t>{1}));
    EXPECT_EQ(GetCommonEventList()[1].commands[3].jumpTargets, (std::vector<int32_t>{5}));
    GetGameStateSetup().testPlay = true;
    EXPECT_EQ(Codes(Compiled(list)), (std::vector<int32_t>{103, 106, 210000, 103, 106, 106, -1}));
}

TEST_F(CommonEventCompiler, VariableOperationsRunInlineWithWrapAround) {
    GetVariableStore().variableArrays[0][1] = 1500000000;
    GetVariableStore().variableArrays[0][2] = 1;
    const struct {
        CommandList list;
        int32_t code;
        int32_t self1;
    } rows[] = {
        // self1 += v1 * v2, twice: 1,500,000,000 + 1,500,000,000 wraps.
        {{Cmd(121, {kSelf0 + 1, Var(1), Var(2), Flags(1, 2)}), Cmd(121, {kSelf0 + 1, Var(1), Var(2), Flags(1, 2)}),
          Cmd(-1)},
         210012, -1294967296},
        // self1 /= v3 (0): a variable divisor stays the variable command's fast form, which leaves it.
        {{Cmd(121, {kSelf0 + 1, 77, 0, 0}), Cmd(121, {kSelf0 + 1, Var(3), 0, Flags(4, 0)}), Cmd(-1)}, 121, 77},
        // self1 /= 5 + 3 runs inline; 5 - 5 is no divisor to compile.
        {{Cmd(121, {kSelf0 + 1, 80, 0, 0}), Cmd(121, {kSelf0 + 1, 5, 3, Flags(4, 0)}), Cmd(-1)}, 210040, 10},
        {{Cmd(121, {kSelf0 + 1, 80, 0, 0}), Cmd(121, {kSelf0 + 1, 5, 5, Flags(4, 1)}), Cmd(-1)}, 121, 80},
        // -2,147,483,648 / -1 does not trap: it wraps to itself.
        {{Cmd(121, {kSelf0 + 1, Var(4), 0, 0}), Cmd(121, {kSelf0 + 1, 0, 1, Flags(4, 1)}), Cmd(-1)}, 210041, INT32_MIN},
    };
    GetVariableStore().variableArrays[0][4] = INT32_MIN;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(Compiled(row.list)[1].Code(), row.code);
        Run();
        EXPECT_EQ(Self(1), row.self1);
    }
}

// The compiled condition goes straight to the body of the comparison that holds, to the else case
// or past the branch end; a single comparison that never holds is left to the interpreted form.
TEST_F(CommonEventCompiler, ConditionsJumpToTheirCases) {
    const auto list = [](int op, int32_t right, bool withElse) {
        CommandList l = {Cmd(111, {1, Var(1), right, op | 0x10}), Cmd(401, {1}), Cmd(121, {Var(9), 1, 0, 0}, 1)};
        if (withElse) {
            l.push_back(Cmd(420, {0}));
            l.push_back(Cmd(121, {Var(9), 2, 0, 0}, 1));
        }
        l.push_back(Cmd(499));
        l.push_back(Cmd(-1));
        return l;
    };
    scope.Set(1, 5);
    const struct {
        int op;
        int32_t right;
        bool withElse;
        int32_t code, marked;
    } rows[] = {
        {2, 5, true, 111002, 1}, {2, 6, true, 111002, 2}, {2, 6, false, 111002, 0},
        {0, 4, false, 111000, 1}, {7, 4, true, 111, 2},  // never holds: the else case
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.op * 100 + row.right);
        scope.Set(9, 0);
        EXPECT_EQ(Compiled(list(row.op, row.right, row.withElse))[0].Code(), row.code);
        Run();
        EXPECT_EQ(scope.Get(9), row.marked);
    }
}

TEST_F(CommonEventCompiler, LoopFormsWithNoOpenLoopDoNothing) {
    // A loop end, a break and a continue reached with no loop open (the run starts inside the loop).
    const CommandList list = {Cmd(170),         Cmd(121, {Var(1), 1, 0, Flags(1, 0)}, 1),
                              Cmd(176, {}, 1),  Cmd(171, {}, 1),
                              Cmd(498),         Cmd(121, {Var(2), 1, 0, 0}),
                              Cmd(-1)};
    const CommandList &compiled = Compiled(list);
    EXPECT_EQ(Codes(compiled), (std::vector<int32_t>{170, 210010, 176000, 171000, 498000, 210000, -1}));
    EventInterpreter in;
    ResetInterpreter(in, false);
    StartInterpreter(in, compiled, -1, 1);
    in.pc = 1;
    RunInterpreter(in);
    EXPECT_EQ(scope.Get(1), 1);
    EXPECT_EQ(scope.Get(2), 1) << "on through the loop end, which had no loop to go back to";
    EXPECT_FALSE(IsInterpreterRunning(in));
}

TEST_F(CommonEventCompiler, LoopsBreaksContinuesAndJumpsRunTheirPasses) {
    // v1 counts the passes of a counted loop of 3 whose second pass continues; v2 counts its last
    // commands; a jump back into the loop's body re-enters it with no passes left.
    const CommandList list = {
        Cmd(179, {3}),
        Cmd(121, {Var(1), 1, 0, Flags(1, 0)}, 1),
        Cmd(111, {1, Var(1), 2, 2 | 0x10}, 1),
        Cmd(401, {1}, 1),
        Cmd(176, {}, 2),
        Cmd(499, {}, 1),
        Cmd(212, {}, 1, {"in"}),
        Cmd(121, {Var(2), 1, 0, Flags(1, 0)}, 1),
        Cmd(498),
        Cmd(179, {0}),
        Cmd(121, {Var(3), 1, 0, 0}, 1),
        Cmd(498),
        Cmd(111, {1, Var(2), 2, 2 | 0x10}),
        Cmd(401, {1}),
        Cmd(213, {}, 1, {"in"}),
        Cmd(499),
        Cmd(-1)};
    const CommandList &compiled = Compiled(list);
    EXPECT_EQ(compiled[9].Code(), 179000);
    EXPECT_EQ(compiled[8].Code(), 498001);
    Run();
    EXPECT_EQ(scope.Get(1), 3);
    EXPECT_EQ(scope.Get(2), 3) << "two passes, then once more after the jump";
    EXPECT_EQ(scope.Get(3), 0) << "no pass of the loop of 0";
}

TEST_F(CommonEventCompiler, AValueWatchInTestPlayLeavesEveryCommonEventAsItIs) {
    static std::string title;
    GetInterpreterLinks().showWindowTitle = [](const std::string &text) { title = text; };
    const CommandList plain = {Cmd(103), Cmd(103), Cmd(121, {Var(0), 1, 0, 0}), Cmd(-1)};
    GetCommonEventList()[0].commands = plain;
    GetCommonEventList()[3].commands = {Cmd(106, {}, 0, {"ValWatch:ON=2000000"}), Cmd(-1)};
    GetGameStateSetup().testPlay = true;
    EXPECT_EQ(Codes(Compiled(plain)), Codes(plain));
    EXPECT_EQ(Codes(GetCommonEventList()[0].commands), Codes(plain));
    EXPECT_EQ(title, "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
    GetGameStateSetup().testPlay = false;
    EXPECT_EQ(Compiled(plain)[0].Code(), 103000) << "outside test play the watch does nothing";
}

// A bound operand follows its storage when the storage moves (an array that grows, a common event
// list that grows), and reads by its ID where the storage has gone.
TEST_F(CommonEventCompiler, BoundOperandsFollowTheirStorage) {
    const CommandList list = {Cmd(121, {Var(5), Var(6), 1, 0}), Cmd(121, {kSelf0 + 2, Var(5), 0, 0}), Cmd(-1)};
    EXPECT_EQ(Compiled(list)[0].Code(), 210000);
    std::vector<int32_t> &array = GetVariableStore().variableArrays[0];
    array.assign(5000, 0);  // a new block of storage
    BumpIntStorageGeneration();
    array[6] = 41;
    Run();
    EXPECT_EQ(GetVariableStore().variableArrays[0][5], 42);
    EXPECT_EQ(Self(2), 42);
    GetVariableStore().GrowCommonSelfVariables(500);
    Run();
    EXPECT_EQ(Self(2), 42);
}

TEST_F(CommonEventCompiler, CompilingAgainGivesTheSameLists) {
    const CommandList list = {Cmd(103),       Cmd(103),       Cmd(179, {2}),        Cmd(111, {1, Var(1), 0, 0}, 1),
                              Cmd(401, {1}, 1), Cmd(171, {}, 2), Cmd(420, {0}, 1),   Cmd(176, {}, 2),
                              Cmd(499, {}, 1), Cmd(498),       Cmd(213, {}, 0, {"x"}), Cmd(212, {}, 0, {"x"}),
                              Cmd(121, {Var(1), Var(2), 3, Flags(3, 1)}), Cmd(-1)};
    const CommandList once = Compiled(list);
    CompileCommonEvents();
    const CommandList &twice = GetCommonEventList()[1].commands;
    ASSERT_EQ(twice.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(twice[i].intArgs, once[i].intArgs) << i;
        EXPECT_EQ(twice[i].jumpTargets, once[i].jumpTargets) << i;
        EXPECT_EQ(twice[i].operandRefs.size(), once[i].operandRefs.size()) << i;
    }
}

// ---- The database forms ------------------------------------------------------------------------------

class CompiledDatabase : public CommonEventCompiler {
protected:
    CompiledDatabase() : saved_(GetVariableDatabase()) {
        Database &db = GetVariableDatabase();
        db = Database();
        zvtools::AddDatabaseType(db, "Items", {{"price"}, {"name", true}, {"stock", false, 9}}, 2);
        LinkDatabasesAndIndexNames();
    }
    ~CompiledDatabase() override {
        GetVariableDatabase() = saved_;
        LinkDatabasesAndIndexNames();
    }
    // A database command on variable-database type 0, field 2 ("stock"), operator op, mode.
    static EventCommand Command(int32_t data, int op, int mode, int32_t variable) {
        return Cmd(250, {0, data, 2, op << 4 | mode << 12, variable});
    }
    static int32_t Stock(int row) { return GetVariableDatabase().GetDatabaseInt(0, row, 2); }

private:
    Database saved_;
};

TEST_F(CompiledDatabase, WritesAndReadsOneIntegerField) {
    scope.Set(1, 5);
    const CommandList list = {Command(1, 1, 0, Var(1)), Command(1, 0, 1, Var(2)), Command(5, 0, 0, 7),
                              Command(4, 0, 1, Var(3)), Cmd(-1)};
    EXPECT_EQ(Codes(Compiled(list)), (std::vector<int32_t>{250100, 250101, 250100, 250101, -1}));
    Run();
    EXPECT_EQ(Stock(1), 14) << "9 + 5";
    EXPECT_EQ(scope.Get(2), 14);
    EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 6) << "the type grew to the row written";
    EXPECT_EQ(Stock(5), 7);
    EXPECT_EQ(scope.Get(3), 9) << "a new row has the field's default value";
}

TEST_F(CompiledDatabase, NamesBecomeNumbers) {
    EventCommand byName = Cmd(250, {0, 1, 0, 0 << 4 | 1 << 12 | 1 << 16 | 1 << 18, Var(2)}, 0, {"", "Items", "", "stock"});
    const EventCommand &compiled = Compiled({byName, Cmd(-1)})[0];
    EXPECT_EQ(compiled.Code(), 250101);
    EXPECT_EQ(compiled.intArgs[3], 2);
    Run();
    EXPECT_EQ(scope.Get(2), 9);
}

TEST_F(CompiledDatabase, OperatorsWrapAndARemainderByZeroStoresOne) {
    const struct {
        int32_t cell, v;
        int op;
        int32_t result;
    } rows[] = {
        {7, 5, 1, 12}, {7, 0, 4, 7}, {7, 0, 5, 1}, {7, 3, 5, 1}, {INT32_MIN, -1, 4, INT32_MIN}, {INT32_MIN, -1, 5, 0},
        {INT32_MAX, 1, 1, INT32_MIN}, {7, 9, 6, 9}, {7, 9, 7, 7}, {7, 9, 9, 7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.op);
        GetVariableDatabase().SetDatabaseInt(0, 0, 2, row.cell);
        scope.Set(1, row.v);
        Compiled({Command(0, row.op, 0, Var(1)), Cmd(-1)});
        Run();
        EXPECT_EQ(Stock(0), row.result);
    }
}

TEST_F(CompiledDatabase, ANegativeRowIsReportedAndARowBeyondTheLimitNeverGrown) {
    scope.Set(1, -3);
    scope.Set(2, 20000000);
    Compiled({Command(Var(1), 0, 0, 1), Command(Var(2), 0, 0, 1), Command(Var(2), 0, 1, Var(3)), Cmd(-1)});
    scope.Set(3, 4);
    Run();
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "DB操作：データ番号がマイナスです！ => データ -3");
    EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 2);
    EXPECT_EQ(scope.Get(3), 9) << "a missing row reads the default";
}

// ---- Compiled and interpreted alike -------------------------------------------------------------------

TEST(CommonEventCompilerDifferential, RandomListsRunAlikeCompiledAndInterpreted) {
    InterpreterScope scope;
    std::mt19937 random(20240611);
    auto next = [&random] { return static_cast<uint8_t>(random()); };
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const CommandList list = zvtools::WriteRandomEventList(next, 40);
        std::vector<int32_t> variables(16);
        for (int32_t &v : variables) v = static_cast<int32_t>(random() % 21) - 10;
        const zvtools::DifferentialRun plain = zvtools::RunEventList(list, false, variables, 20000);
        const zvtools::DifferentialRun compiled = zvtools::RunEventList(list, true, variables, 20000);
        if (!plain.finished || !compiled.finished) continue;
        ++compared;
        if (compiled.selfVariables != plain.selfVariables || compiled.variables != plain.variables) {
            for (size_t k = 0; k < list.size(); ++k) {
                std::string line = std::to_string(k) + ": " + std::string(2 * CommandIndent(list[k]), ' ');
                for (int32_t a : list[k].intArgs) line += std::to_string(a) + " ";
                for (const std::string &t : list[k].stringArgs) line += "'" + t + "' ";
                std::printf("%s\n", line.c_str());
            }
        }
        ASSERT_EQ(compiled.variables, plain.variables) << "list " << i;
        ASSERT_EQ(compiled.selfVariables, plain.selfVariables) << "list " << i;
        ASSERT_EQ(compiled.reports, plain.reports) << "list " << i;
    }
    EXPECT_GT(compared, 300);
}

}  // namespace

} // namespace file_CommonEventCompilerTest
