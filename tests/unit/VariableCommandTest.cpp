// The variable operation command (code 121): its interpreted form over integer, real and string
// targets, ranges, the database cell, literal and indirect operands, limits and reports; its two
// fast forms over compiled information filled by hand; and the two forms against each other.
#include "GameWriter.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableCommand.h"
#include "unit/InterpreterTestSupport.h"

#include "data/Database.h"
#include "data/VariableStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace interp;

namespace {

// The low bits are single switches. The operator numbers sit above them, and kRange lies just past
// the two four-bit fields that Flags fills, so the three groups can be joined with | without
// touching one another.
constexpr int32_t kLimitBit = 1, kRealBit = 2, kLiteral1 = 4, kLiteral2 = 8, kIndirectTarget = 0x10,
                  kIndirect1 = 0x20, kIndirect2 = 0x40, kRange = 0x10000;

// The assignment goes into bits 8 to 11 and the calculation into bits 12 to 15. Flags(3, 3,
// kRealBit) is 0x300 | 0x3000 | 2 = 0x3302. Both numbers must stay within 0 to 15: a calculation
// of 16 would set kRange instead.
int32_t Flags(int assign, int calc, int32_t bits = 0) { return (assign << 8) | (calc << 12) | bits; }

// Code 121 on target `target` with operands a and b.
EventCommand VarCmd(int32_t target, int32_t a, int32_t b, int32_t flags, std::vector<int32_t> more = {}) {
    // In the finished command these stand one place later, as Compiled reads them: the target in
    // intArgs[1], the operands in 2 and 3, the flags in 4.
    std::vector<int32_t> args = {target, a, b, flags};
    // What follows starts at argument 5: the last offset of a range, or the numbers that pick a
    // database cell.
    args.insert(args.end(), more.begin(), more.end());
    return Cmd(121, args);
}

// IDs of this form name string variables; as a target they switch the command from arithmetic to
// joining texts.
constexpr int32_t Str(int n) { return 3000000 + n; }

// A compiled operand: an integer variable, or the command's own argument i.
CompiledOperand Bound(int32_t id) {
    CompiledOperand o;
    o.variable = IntVariableBinding(id, -1);
    return o;
}
// The index counts as in intArgs, so 2 and 3 are the operands and 1 is the target's own slot. The
// variable binding keeps its default.
CompiledOperand OwnArgument(int i) {
    CompiledOperand o;
    o.argument = i;
    return o;
}

// The command with the compiled information of a fast form (1 full, 2 simple); its operands are
// variables unless they are below 1,000,000 (then their own argument slots).
EventCommand Compiled(EventCommand c, int form) {
    const int32_t flags = c.intArgs[4];
    // The form comes first, then the two operator numbers taken back out of the flags: 0x3302
    // gives 3 and 3. The list has to keep its full length, since a command whose list is cut to
    // two entries runs interpreted.
    c.jumpTargets = {form, (flags >> 8) & 0xF, (flags >> 12) & 0xF, 0, 0, 0, 0, 0};
    // Slot 0 is the target, slots 1 and 2 the operands. The target is bound as an integer variable
    // whatever its ID, so this helper suits integer targets only.
    c.operandRefs = {Bound(c.intArgs[1])};
    // With operands 40 and Var(2), slot 1 refers to argument 2, which holds 40, and slot 2 is
    // bound to variable 2. The flags' literal and indirect bits are not looked at here.
    for (int i : {2, 3}) c.operandRefs.push_back(c.intArgs[i] < 1000000 ? OwnArgument(i) : Bound(c.intArgs[i]));
    return c;
}

// The game's random numbers, scripted: each draw takes the next value of `values`, in a ring.
struct RandomHost : VariableHost {
    // Must not be empty, because the draw takes a remainder by its size.
    std::vector<uint32_t> values{1};
    // Counts the draws and is not wrapped itself, so a test can read from it how many were made.
    // Giving new values does not reset it.
    size_t next = 0;
    uint32_t NextRandom() override { return values[next++ % values.size()]; }
};

// Gives each test an interpreter that is already started, with scripted random numbers. A test
// sets variables through scope, hands one command to Run, and then reads the variables and the
// recorded reports.
class VariableCommand : public ::testing::Test {
protected:
    VariableCommand() {
        SetVariableHost(&host);
        ResetInterpreter(in, false);
        // The list holds a single placeholder command; the commands under test do not come from
        // it, as Run points the interpreter at them directly.
        StartInterpreter(in, list, -1, 0);
    }
    // The host is a member, so it has to be taken out here, before the members are destroyed, or
    // the global pointer would outlive it.
    ~VariableCommand() override { SetVariableHost(nullptr); }

    void Run(const EventCommand &c) {
        // Only the address is kept. A temporary passed to Run lives until the call has ended, and
        // the next Run sets the pointer anew.
        in.current = &c;
        // True is expected for refused commands too; a refusal shows in the reports and in the
        // target that keeps its value.
        EXPECT_TRUE(ExecVariableCommand(in));
    }
    std::string Text(int n) const { return GetVariableStore().ReadStringVariable(Str(n)); }

    // Declared first, so it is built before the constructor body uses the interpreter and is
    // destroyed after the other members.
    InterpreterScope scope;
    RandomHost host;
    CommandList list{Cmd(-1)};
    EventInterpreter in;
};

// ---- Integer and real arithmetic ------------------------------------------------------------------

TEST_F(VariableCommand, ComputesEachOperatorInIntegerAndRealMode) {
    // Variable 0 is the target (t), variables 1 and 2 the operands (a, b).
    struct Row {
        const char *what;
        int32_t t, a, b;
        int assign, calc;
        int32_t bits, expected;
    } rows[] = {
        {"7 / 0 counts the divisor as 1", 0, 7, 0, 0, 3, 0, 7},
        {"remainder by 0 is the remainder by 1", 9, 7, 0, 0, 4, 0, 0},
        {"t /= 0 leaves t", 9, 0, 0, 4, 0, 0, 9},
        {"t %= 0 stores 0", 9, 0, 0, 5, 0, 0, 0},
        {"1,500,000,000 + 1,500,000,000 saturates", 0, 1500000000, 1500000000, 0, 0, 0, 2000000000},
        {"t += r saturates", 1500000000, 1500000000, 0, 1, 0, 0, 2000000000},
        {"a - b saturates below", 0, -1500000000, 1500000000, 0, 1, 0, -2000000000},
        {"a * b saturates", 0, -100000, 100000, 0, 2, 0, -2000000000},
        {"t *= r saturates", 70000, 70000, 0, 3, 0, 0, 2000000000},
        {"-2,147,483,648 / -1 saturates", 0, INT32_MIN, -1, 0, 3, 0, 2000000000},
        {"-2,147,483,648 % -1 is 0", 5, INT32_MIN, -1, 0, 4, 0, 0},
        {"t /= -1 of -2,147,483,648 saturates", INT32_MIN, -1, 0, 4, 0, 0, 2000000000},
        {"t %= -1 of -2,147,483,648 is 0", INT32_MIN, -1, 0, 5, 0, 0, 0},
        {"the remainder takes the sign of a", 0, -7, 3, 0, 4, 0, -1},
        {"AND", 0, 12, 10, 0, 5, 0, 8},
        {"calculation 7 gives 0", 5, 8, 9, 0, 7, 0, 0},
        {"calculation 15 gives 0", 5, 8, 9, 0, 15, 0, 0},
        {"lower bound keeps a larger t", 5, 3, 0, 6, 0, 0, 5},
        {"lower bound raises a smaller t", 2, 3, 0, 6, 0, 0, 3},
        {"upper bound lowers a larger t", 5, 3, 0, 7, 0, 0, 3},
        {"abs", 0, -7, 0, 8, 0, 0, 7},
        {"abs of -2,147,483,648 saturates", 0, INT32_MIN, -1, 8, 5, 0, 2000000000},
        {"angle of (0, 10)", 0, 0, 10, 9, 0, 0, 900},
        {"angle of (-10, 0)", 0, -10, 0, 9, 0, 0, 1800},
        {"angle of (1, -1) truncates toward zero", 0, 1, -1, 9, 0, 0, 3150},
        {"angle of (0, 0)", 7, 0, 0, 9, 0, 0, 0},
        {"sin 90 degrees", 0, 900, 0, 10, 0, 0, 1000},
        {"sin 30 degrees with the short pi", 0, 300, 0, 10, 0, 0, 499},
        {"cos 0", 0, 0, 0, 11, 0, 0, 1000},
        {"cos 90 degrees", 5, 900, 0, 11, 0, 0, 0},
        {"assignment 12 stores nothing", 5, 1, 1, 12, 0, 0, 5},
        {"limit above", 0, 2000000, 0, 0, 0, kLimitBit, 999999},
        {"limit below", 0, -3000000, 0, 0, 0, kLimitBit, -999999},
        {"limit of a kept bound", 5000000, 1, 0, 6, 0, kLimitBit, 999999},
        {"real: 7 *= 1 / 2 stores trunc(3.5)", 7, 1, 2, 3, 3, kRealBit, 3},
        {"real: random is 0.0", 9, 3, 10, 0, 6, kRealBit, 0},
        {"real: 7 / 2 stored truncated", 0, 7, 2, 0, 3, kRealBit, 3},
        {"real: -7 / 2 truncates toward zero", 0, -7, 2, 0, 3, kRealBit, -3},
        {"real: 1 += 3.5", 1, 7, 2, 1, 3, kRealBit, 4},
        {"real: 7 /= 0.5", 7, 1, 2, 4, 3, kRealBit, 14},
        {"real: t /= 0.0 counts as 1", 7, 0, 2, 4, 3, kRealBit, 7},
        {"real: 7 %= trunc(3.5)", 7, 7, 2, 5, 3, kRealBit, 1},
        {"real: t %= trunc(0.5) counts as 1", 7, 1, 2, 5, 3, kRealBit, 0},
        {"real: 3.5 > 2 raises to trunc(3.5)", 2, 7, 2, 6, 3, kRealBit, 3},
        {"real: 3.5 < 4 lowers", 4, 7, 2, 7, 3, kRealBit, 3},
        {"real: abs(-3.5)", 0, -7, 2, 8, 3, kRealBit, 3},
        {"real: -3 *= 2.5", -3, 5, 2, 3, 3, kRealBit, -7},
        {"real: a product saturates", 0, 100000, 100000, 0, 2, kRealBit, 2000000000},
        {"real: a saturated product *= 2", 2, 100000, 100000, 3, 2, kRealBit, 2000000000},
        {"real: a sum beyond 2,000,000,000", 0, INT32_MAX, INT32_MAX, 0, 0, kRealBit, 2000000000},
        {"real: t *= a sum far beyond saturates", INT32_MIN, INT32_MIN, INT32_MIN, 3, 0, kRealBit, 2000000000},
        {"real: AND", 0, 12, 10, 0, 5, kRealBit, 8},
        {"real: remainder", 0, 7, 4, 0, 4, kRealBit, 3},
        {"real: angle", 0, 1, -1, 9, 0, kRealBit, 3150},
        {"real: sin of 3.5 tenths", 0, 7, 2, 10, 3, kRealBit, 6},
        {"real: limit", 0, 3000000, 0, 0, 0, kRealBit | kLimitBit, 999999},
    };
    // A row computes d = a calc b and then t assign d. In real mode d keeps its fraction until the
    // store: 7 *= 1 / 2 is 7 * 0.5 = 3.5, stored as 3, where integer mode would make d 0. Angles
    // are in tenths of a degree, sines and cosines in thousandths.
    for (const Row &r : rows) {
        // The target is set anew for each row, as the rows share one variable and many assignments
        // read it.
        scope.Set(0, r.t);
        scope.Set(1, r.a);
        scope.Set(2, r.b);
        Run(VarCmd(Var(0), Var(1), Var(2), Flags(r.assign, r.calc, r.bits)));
        EXPECT_EQ(scope.Get(0), r.expected) << r.what;
    }
    // Saturating, dividing by 0 and unknown operator numbers are part of the arithmetic and must
    // report nothing.
    EXPECT_TRUE(scope.ReportLines().empty());
}

TEST_F(VariableCommand, DrawsRandomNumbersBetweenTheOperands) {
    // The ring has four values and the rows come in groups of four, so the four rows of a group
    // meet 1, 7, 8 and 2,000,000,000 in that order. Adding a single row would shift the draws of
    // the rows after it.
    host.values = {1, 7, 8, 2000000000};
    struct Row {
        int32_t a, b, expected;
    } rows[] = {
        {10, 3, 4},   {10, 3, 10},  {3, 10, 3},  {3, 10, 3},  // 3 + R % 8 for R = 1, 7, 8, 2e9
        {5, 5, 5},    {5, 5, 5},    {5, 5, 5},   {5, 5, 5},
        // The span of the whole 32-bit range is formed in 64 bits: the number stays inside it.
        {INT32_MIN, INT32_MAX, INT32_MIN + 1}, {INT32_MIN, INT32_MAX, INT32_MIN + 7},
        {INT32_MIN, INT32_MAX, INT32_MIN + 8}, {INT32_MAX, INT32_MIN, INT32_MIN + 2000000000},
    };
    // The result is the smaller operand + R % (difference + 1), whichever operand is larger. For
    // 10 and 3 the span is 8: R = 7 gives 3 + 7 = 10, and R = 8 gives 3 again. For the whole
    // 32-bit range the span is 4,294,967,296, which would be 0 in 32 bits.
    for (const Row &r : rows) {
        scope.Set(1, r.a);
        scope.Set(2, r.b);
        Run(VarCmd(Var(0), Var(1), Var(2), Flags(0, 6)));
        EXPECT_EQ(scope.Get(0), r.expected) << r.a << ".." << r.b;
    }
    // Equal operands draw too, although their result is fixed; skipping that draw would change the
    // numbers that later commands get.
    EXPECT_EQ(host.next, 12u) << "one draw each";
}

TEST_F(VariableCommand, ReadsLiteralsVariablesAndTexts) {
    scope.Set(5, 55);
    GetVariableStore().WriteStringVariable(Str(1), nullptr, "  -42abc");
    GetVariableStore().WriteStringVariable(Str(2), nullptr, "x9");
    struct Row {
        const char *what;
        int32_t a, bits, expected;
    } rows[] = {
        {"999,999 is a literal", 999999, 0, 999999},
        {"-5 is a literal", -5, 0, -5},
        {"variable 5 is read", Var(5), 0, 55},
        {"with the literal bit the ID is the number", Var(5), kLiteral1, Var(5)},
        {"a string operand gives its leading number", Str(1), 0, -42},
        {"a string without digits gives 0", Str(2), 0, 0},
    };
    for (const Row &r : rows) {
        // No row expects 1, so a command that stored nothing would show, even in the row whose
        // result is 0.
        scope.Set(0, 1);
        Run(VarCmd(Var(0), r.a, 0, Flags(0, 0, r.bits)));
        EXPECT_EQ(scope.Get(0), r.expected) << r.what;
    }
    // Operand 2's literal bit likewise.
    Run(VarCmd(Var(0), 0, Var(5), Flags(0, 0, kLiteral2)));
    // Without the bit this would be 0 + 55, the content of variable 5.
    EXPECT_EQ(scope.Get(0), Var(5));
}

TEST_F(VariableCommand, FollowsIndirectOperandsAndTargets) {
    scope.Set(1, Var(2));  // operand 1 names variable 2
    scope.Set(2, 40);
    scope.Set(3, Var(4));  // the target names variable 4
    // Operand 1 goes from variable 1 to variable 2 and gives 40; the literal 2 makes it 42. The
    // target goes through variable 3, so the sum lands in variable 4.
    Run(VarCmd(Var(3), Var(1), 2, Flags(0, 0, kIndirect1 | kIndirectTarget)));
    EXPECT_EQ(scope.Get(4), 42);
    // The variable that names the target is only read and keeps the ID.
    EXPECT_EQ(scope.Get(3), Var(4));
    Run(VarCmd(Var(3), 1, Var(1), Flags(1, 0, kIndirect2 | kIndirectTarget)));
    // The second command adds d = 1 + 40 = 41, read through operand 2, to the 42 stored before.
    EXPECT_EQ(scope.Get(4), 42 + 41);

    // Below 1,000,000 an indirection is refused with a report; nothing is stored and a range ends.
    scope.Set(1, 7);
    scope.Set(3, 7);
    // The -1 in both variables shows whether a refused command stored something, since a sum built
    // from a failed operand could well be 0.
    scope.Set(10, -1);
    scope.Set(11, -1);
    // The range would reach variables 10 and 11. One report, not two, is expected from it: the
    // refusal ends the whole range, not just the pass.
    Run(VarCmd(Var(10), Var(1), 0, Flags(0, 0, kIndirect1 | kRange), {1}));
    Run(VarCmd(Var(10), 0, Var(1), Flags(0, 0, kIndirect2)));
    Run(VarCmd(Var(3), 5, 0, Flags(0, 0, kIndirectTarget)));
    EXPECT_EQ(scope.Get(10), -1);
    EXPECT_EQ(scope.Get(11), -1);
    // The refused target number was 7; it must not be taken as variable 7 either.
    EXPECT_EQ(scope.Get(7), 0);
    const std::vector<std::string> expected = {"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 7",
                                               "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 7",
                                               "変数操作エラーD：999999以下の場所に格納しようとしました > 7"};
    // The complete lists are compared, so an additional report from a second pass fails here as
    // well.
    EXPECT_EQ(scope.ReportLines(), expected);
    for (const RecordedReport &r : scope.data.reports) {
        EXPECT_TRUE(r.flushSaves);
        EXPECT_EQ(r.line3, "");
    }
}

TEST_F(VariableCommand, RunsOverARangeWithOperandsReadAfresh) {
    struct Row {
        int32_t last;
        std::vector<int32_t> expected;  // variables 10..15
    } rows[] = {{4, {9, 9, 9, 9, 9, 0}}, {-3, {9, 0, 0, 0, 0, 0}}, {0, {9, 0, 0, 0, 0, 0}}};
    // The last offset is included: 4 fills variables 10 to 14 and leaves 15 alone. An offset of 0
    // or below still makes one pass.
    for (const Row &r : rows) {
        for (int n = 10; n <= 15; ++n) scope.Set(n, 0);
        Run(VarCmd(Var(10), 9, 0, Flags(0, 0, kRange), {r.last}));
        for (int n = 10; n <= 15; ++n) EXPECT_EQ(scope.Get(n), r.expected[n - 10]) << "last " << r.last << " var " << n;
    }
    // Each pass reads its operands again: a target written by an earlier pass is seen.
    scope.Set(10, 1);
    Run(VarCmd(Var(10), Var(10), 1, Flags(0, 0, kRange), {2}));
    // Only the target moves along the range; the operand stays variable 10. The first pass makes
    // it 1 + 1 = 2, and the next two store 2 + 1 = 3. Operands read once before the range would
    // give 2 in all three.
    EXPECT_EQ(scope.Get(10), 2);
    EXPECT_EQ(scope.Get(11), 3);
    EXPECT_EQ(scope.Get(12), 3);
    // Without the range bit argument 5 is not a range.
    scope.Set(11, 0);
    Run(VarCmd(Var(10), 4, 0, Flags(0, 0), {3}));
    EXPECT_EQ(scope.Get(11), 0);
}

TEST_F(VariableCommand, StoresIntoOneCellOfTheVariableDatabase) {
    // The variable database is global, so the test works on it directly and puts this copy back at
    // the end. The checks between are EXPECTs, which do not leave the test early.
    const Database saved = GetVariableDatabase();
    Database &db = GetVariableDatabase();
    db = Database();
    // This type only takes number 0, so that the type under test has number 1 and a type number
    // that was ignored would show.
    zvtools::AddDatabaseType(db, "A", {{"x"}}, 1);
    zvtools::AddDatabaseType(db, "B", {{"x"}, {"y"}, {"z"}}, 4);
    scope.Set(1, 3);  // the data number, read as an operand
    // The command's range makes two passes, because argument 5 is 1. Both add 5 to the same cell,
    // so the two runs give 2 * 2 * 5 = 20; a pass that moved on would leave less there.
    for (int pass = 0; pass < 2; ++pass)
        Run(VarCmd(1100000000, 5, 0, Flags(1, 0, kRange), {1, Var(1), 2, 0}));  // no range offset on a cell
    EXPECT_EQ(db.GetDatabaseInt(1, 3, 2), 20) << "two passes of += 5, twice";
    EXPECT_EQ(db.GetDatabaseInt(1, 3, 1), 0);
    GetVariableDatabase() = saved;
}

// ---- String targets -------------------------------------------------------------------------------

TEST_F(VariableCommand, JoinsTextsIntoAStringTarget) {
    GetVariableStore().WriteStringVariable(Str(2), nullptr, "abc");
    GetVariableStore().WriteStringVariable(Str(3), nullptr, "def");
    GetVariableStore().WriteStringVariable(Str(4), nullptr, "<<ERROR>>");
    GetVariableStore().WriteStringVariable(Str(5), nullptr, "n=\\v[1]");
    scope.Set(1, 42);
    // An indirect operand may lead to a string: this integer variable holds the ID of string
    // variable 2.
    scope.Set(9, Str(2));
    struct Row {
        const char *what;
        std::string before;
        int32_t a, b, flags;
        std::string expected;
    } rows[] = {
        {"a + b", "X", Str(2), Str(3), Flags(0, 0), "abcdef"},
        {"+= appends", "X", Str(2), Str(3), Flags(1, 0), "Xabcdef"},
        {"other calculations leave b out", "X", Str(2), Str(3), Flags(0, 1), "abc"},
        {"operand 1 = 0 and operator =", "X", 0, 0, Flags(0, 0), ""},
        {"operand 1 = 0 takes operand 2", "X", 0, Str(3), Flags(0, 0), "def"},
        {"the failure text is left out", "X", Str(4), Str(2), Flags(0, 0), "abc"},
        {"control codes expand", "X", Str(5), 0, Flags(0, 0), "n=42"},
        {"indirect operand 1", "X", Var(9), 0, Flags(0, 0, kIndirect1), "abc"},
        {"a number refused", "X", Var(1), 0, Flags(0, 0), "X"},
        {"a number with the literal bit refused", "X", Str(2), 0, Flags(0, 0, kLiteral1), "X"},
    };
    for (const Row &r : rows) {
        // The target is written afresh, since += reads it and the refused rows must find it
        // unchanged.
        GetVariableStore().WriteStringVariable(Str(1), nullptr, r.before);
        Run(VarCmd(Str(1), r.a, r.b, r.flags));
        EXPECT_EQ(Text(1), r.expected) << r.what;
    }
    // Only the two rows with a number as operand 1 report; the other rows must not. An ASSERT,
    // because the next lines index into the list.
    ASSERT_EQ(scope.data.reports.size(), 2u);
    EXPECT_EQ(scope.data.reports[0].line1, "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
    EXPECT_EQ(scope.data.reports[0].line2, "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");

    // In a range string slots are passed over without a report.
    GetVariableStore().WriteStringVariable(Str(1), nullptr, "kept");
    // The range covers string variables 1 and 2. Joining would have put "abc" into the first, so
    // "kept" shows that no pass stored.
    Run(VarCmd(Str(1), Str(2), 0, Flags(0, 0, kRange), {1}));
    EXPECT_EQ(Text(1), "kept");
    EXPECT_EQ(Text(2), "abc");
    EXPECT_EQ(scope.data.reports.size(), 2u);
}

// ---- Fast forms ----------------------------------------------------------------------------------

TEST_F(VariableCommand, RunsTheFastFormsIn32BitsWithTheirOwnAngle) {
    struct Row {
        const char *what;
        int form;
        int32_t t, a, b;
        int assign, calc;
        int32_t expected;
    } rows[] = {
        {"7 / 0 is 7", 1, 0, 7, 0, 0, 3, 7},
        {"remainder by 0 is 0", 1, 5, 7, 0, 0, 4, 0},
        {"t /= 0 leaves t", 1, 9, 0, 0, 4, 0, 9},
        {"t %= 0 stores 0", 1, 9, 0, 0, 5, 0, 0},
        {"1,500,000,000 + 1,500,000,000 wraps", 1, 0, 1500000000, 1500000000, 0, 0, -1294967296},
        {"t *= d wraps", 1, 65536, 65536, 0, 3, 0, 0},
        {"-2,147,483,648 / -1 wraps", 1, 0, INT32_MIN, -1, 0, 3, INT32_MIN},
        {"-2,147,483,648 % -1 is 0", 1, 3, INT32_MIN, -1, 0, 4, 0},
        {"t /= -1 of -2,147,483,648 wraps", 1, INT32_MIN, -1, 0, 4, 0, INT32_MIN},
        {"abs of -2,147,483,648 wraps", 1, 0, INT32_MIN, 0, 8, 0, INT32_MIN},
        {"calculation 9 gives 0", 1, 5, 3, 4, 0, 9, 0},
        {"angle of (1, -1) rounds down", 1, 0, 1, -1, 9, 0, 3149},
        {"angle of (0, 10)", 1, 0, 0, 10, 9, 0, 900},
        {"angle ignores d", 1, 0, -10, 0, 9, 1, 1800},
        {"sin", 1, 0, 900, 0, 10, 0, 1000},
        {"bounds", 1, 5, 3, 0, 7, 0, 3},
        {"assignment 13 stores nothing", 1, 5, 3, 0, 13, 0, 5},
        {"simple: t -= a", 2, 10, 3, 0, 2, 0, 7},
        {"simple: t /= 0 leaves t", 2, 10, 0, 0, 4, 0, 10},
        {"simple: t %= 0 stores 0", 2, 10, 0, 0, 5, 0, 0},
        {"simple: angle of (a, 0)", 2, 0, -5, 0, 9, 0, 1800},
        {"simple: t += a wraps", 2, INT32_MAX, 1, 0, 1, 0, INT32_MIN},
    };
    // These sums keep their low 32 bits instead of saturating: 3,000,000,000 - 4,294,967,296 =
    // -1,294,967,296, and 65,536 * 65,536 leaves 0. Division by 0 still counts as division by 1.
    // The simple form has no calculation: its d is operand 1 alone, and its angle is that of (a,
    // 0).
    for (const Row &r : rows) {
        scope.Set(0, r.t);
        scope.Set(1, r.a);
        scope.Set(2, r.b);
        Run(Compiled(VarCmd(Var(0), Var(1), Var(2), Flags(r.assign, r.calc)), r.form));
        EXPECT_EQ(scope.Get(0), r.expected) << r.what;
    }
    // A literal operand is read from the command's own argument slot.
    Run(Compiled(VarCmd(Var(0), 40, 2, Flags(0, 0)), 1));
    EXPECT_EQ(scope.Get(0), 42);
    // The random number of the full form is drawn like the interpreted one.
    host.values = {7};
    Run(Compiled(VarCmd(Var(0), 10, 3, Flags(0, 6)), 1));
    // The span from 3 to 10 is 8, so 3 + 7 % 8 = 10.
    EXPECT_EQ(scope.Get(0), 10);
}

TEST_F(VariableCommand, RunsInterpretedWithoutUsableCompiledInformation) {
    // The sum tells which form ran: interpreted it saturates at 2,000,000,000, in a fast form it
    // wraps to -1,294,967,296. Operands with a small sum would pass either way.
    auto sum = [] { return VarCmd(Var(0), Var(1), Var(2), Flags(0, 0)); };
    std::vector<EventCommand> commands;
    // The cases below start again from a good command and spoil one thing, so that one check
    // cannot hide that another is absent.
    EventCommand c = Compiled(sum(), 1);
    c.jumpTargets.resize(2);  // short
    commands.push_back(c);
    c = Compiled(sum(), 3);  // no such form
    commands.push_back(c);
    c = Compiled(sum(), 1);
    c.operandRefs.pop_back();  // a slot missing
    commands.push_back(c);
    c = Compiled(sum(), 1);
    c.operandRefs[1] = OwnArgument(40);  // beyond the arguments
    commands.push_back(c);
    c = Compiled(sum(), 1);
    c.operandRefs[0] = OwnArgument(1);  // a target that is no variable
    commands.push_back(c);
    c = Compiled(sum(), 1);
    c.operandRefs[2] = Bound(Var(500));  // a variable with no storage
    commands.push_back(c);
    for (const EventCommand &command : commands) {
        scope.Set(0, 0);
        scope.Set(1, 1500000000);
        scope.Set(2, 1500000000);
        Run(command);
        EXPECT_EQ(scope.Get(0), 2000000000) << "saturated, not wrapped";
    }
}

// The forms agree wherever no step leaves +-2,000,000,000 (the interpreted form saturates, the fast
// forms wrap in 32 bits) and but for the fast angle's rounding down by one tenth.
TEST_F(VariableCommand, InterpretedAndFastFormsAgreeOverRandomOperands) {
    // The seed is fixed and the numbers are reduced with % rather than a library distribution,
    // whose results may differ between platforms; a failure therefore comes back with the same
    // operands.
    std::mt19937 rng(28);
    // Uniform 32-bit numbers alone would rarely meet the edges. The mix adds small values, the two
    // extremes, numbers within the saturation bounds, and -2 to 2, which supplies divisors of 0
    // and -1.
    auto pick = [&rng]() -> int32_t {
        switch (rng() % 6) {
        case 0: return static_cast<int32_t>(rng() % 201) - 100;
        case 1: return static_cast<int32_t>(rng() % 200001) - 100000;
        case 2: return static_cast<int32_t>(rng());
        case 3: return rng() % 2 ? INT32_MIN : INT32_MAX;
        case 4: return static_cast<int32_t>(rng() % 5) - 2;
        default: return static_cast<int32_t>(static_cast<int64_t>(rng() % 4000000001u) - 2000000000);
        }
    };
    // d fits in 64 bits; t combined with it is judged in double precision, which holds every
    // integer near the saturation bounds exactly.
    using Wide = int64_t;
    auto beyond = [](double v) { return v > 2000000000.0 || v < -2000000000.0; };
    auto saturate = [](Wide v) { return v > 2000000000 ? Wide(2000000000) : v < -2000000000 ? Wide(-2000000000) : v; };
    // Keeps the low 32 bits and reads them as signed, as the fast forms do: 2,147,483,648 becomes
    // -2,147,483,648.
    auto wrap = [](Wide v) { return Wide(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)))); };
    // t combined with d exactly (the operators that can leave the range).
    auto combine = [](int op, Wide t, Wide d) -> double {
        // An assignment not listed gives 0 and so counts as staying in range. For plain = this
        // loses nothing, as d is judged by itself as well.
        switch (op) {
        case 1: return double(t) + double(d);
        case 2: return double(t) - double(d);
        case 3: return double(t) * double(d);
        case 4: return double(d == 0 ? t : t / d);
        case 8: return double(d < 0 ? -d : d);
        default: return 0;
        }
    };
    int differing = 0;
    for (int k = 0; k < 20000; ++k) {
        // About a quarter of the rounds test the simple form, which can only stand for a command
        // with calculation 0 and a literal 0 as operand 2; calc, b and the command below are
        // chosen to fit.
        const bool simple = rng() % 4 == 0;
        const int assign = static_cast<int>(rng() % 12), calc = simple ? 0 : static_cast<int>(rng() % 7);
        const int32_t t = pick(), a = pick(), b = simple ? 0 : pick();
        const EventCommand interpreted = VarCmd(Var(0), Var(1), simple ? 0 : Var(2), Flags(assign, calc));
        const EventCommand fast = Compiled(interpreted, simple ? 2 : 1);
        scope.Set(1, a);
        scope.Set(2, b);
        int32_t results[2];
        for (int form = 0; form < 2; ++form) {
            scope.Set(0, t);
            // Both forms must draw the same number, so the ring is set and rewound before each
            // run. The exact d below uses the same 1 + k.
            host.values = {static_cast<uint32_t>(1 + k)};
            host.next = 0;
            Run(form == 0 ? interpreted : fast);
            results[form] = scope.Get(0);
        }
        if (results[0] == results[1]) continue;
        ++differing;
        if (assign == 9) {
            // The interpreted angle less one tenth, in a circle of 3600: 3150 must become 3149,
            // and 0 must become 3599.
            EXPECT_EQ((results[0] + 3599) % 3600, results[1]) << "angle of " << a << ", " << b;
            continue;
        }
        // From here the results differ, so d is worked out again in 64 bits, where even the
        // product of two 32-bit extremes fits, to see whether a step left the range.
        Wide d = 0;
        switch (calc) {
        case 0: d = Wide(a) + b; break;
        case 1: d = Wide(a) - b; break;
        case 2: d = Wide(a) * b; break;
        case 3: d = b == 0 ? Wide(a) : Wide(a) / b; break;
        case 4: d = b == 0 ? 0 : Wide(a) % b; break;
        case 5: d = a & b; break;
        default: {
            // The 1 counts both ends, and the subtraction is made in 64 bits because the distance
            // between the operands can reach 4,294,967,295.
            const Wide span = (a > b ? Wide(a) - b : Wide(b) - a) + 1;
            d = Wide(a < b ? a : b) + Wide(static_cast<uint32_t>(1 + k)) % span;
            break;
        }
        }
        // If d is in range, saturate and wrap both return it unchanged, and its combination with t
        // decides: 1,500,000,000 + 1,000,000,000 becomes 2,000,000,000 interpreted and
        // -1,794,967,296 fast. If d is out of range, the first test already settles it.
        const bool leaves = beyond(double(d)) || beyond(combine(assign, t, saturate(d))) || beyond(combine(assign, t, wrap(d)));
        EXPECT_TRUE(leaves) << "t " << t << " a " << a << " b " << b << " assign " << assign << " calc " << calc
                            << ": " << results[0] << " vs " << results[1];
    }
    // Guards the test itself: if both runs took the same form, or the operands stayed tame, no
    // result would differ and the loop would prove nothing.
    EXPECT_GT(differing, 100) << "the operands reach the saturation";
}

}  // namespace
