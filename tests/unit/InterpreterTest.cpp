// The event interpreter: the run loop with its command limit, waits, callees and text entry; the
// dispatcher; the control-flow commands; operand reads and writes; the main interpreter's choice
// of events; copies and locations.
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlFlowCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"
#include "unit/InterpreterTestSupport.h"

#include "data/SystemValues.h"

#include "MdInputString.h"
#include "MdChar.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace interp;

namespace {

// A wait of one tick: the interpreter stops there for the frame and goes on in the next one.
EventCommand Mark(int indent) { return Cmd(180, {1}, indent); }

// One frame as the frame loop makes it for the interpreter: the counter starts at 0.
void Frame(EventInterpreter &interpreter) {
    GetSceneControl().commandsThisFrame = 0;
    RunInterpreter(interpreter);
}

// The interpreter's place after each frame: the index after the wait it stopped at, or "end".
std::string Trace(EventInterpreter &interpreter, int frames) {
    // The list {wait, end} gives "1 end": the first frame stops at the wait at 0 with pc already
    // at 1, and the second runs into the end. The loop leaves there, so "end" appears at most once
    // however many frames are allowed.
    std::string trace;
    for (int i = 0; i < frames; ++i) {
        Frame(interpreter);
        trace += (trace.empty() ? "" : " ") + (IsInterpreterRunning(interpreter) ? std::to_string(interpreter.pc) : "end");
        if (!IsInterpreterRunning(interpreter)) break;
    }
    return trace;
}

// The variable host of the program as far as locations go: the running interpreter's place.
struct LocationHost : VariableHost {
    int map = 1;
    int CurrentMapNumber() override { return map; }
    bool GetExecutionLocation(ExecutionLocation &location) override { return GetInterpreterExecutionLocation(location); }
};

class Interpreter : public ::testing::Test {
protected:
    // Members are built before this body runs, so scope has finished its set-up when the host is
    // put in. The host is a member too and only its address is handed over, so the destructor
    // takes it out again before it dies.
    Interpreter() { SetVariableHost(&host); }
    ~Interpreter() override { SetVariableHost(nullptr); }

    // A non-main interpreter running `list` for common event 0.
    EventInterpreter Started(const CommandList &list, int common = 0) {
        EventInterpreter in;
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, common);
        return in;
    }

    InterpreterScope scope;
    LocationHost host;
};

// ---- The command limit ------------------------------------------------------------------------------

uint64_t g_elapsedMs = 0;
// Global because the link callbacks capture nothing. A test that installs such a callback sets the
// value first, since another test may have left a different step here.
int g_tickStep = 1;

TEST_F(Interpreter, AnEndlessLoopIsReportedAtTheLimitAndGoesOnThreeTicksLater) {
    // The text names 16 ms for each tick of the step, yet 33 ms at step 2 is still quiet and 34 ms
    // is not. The printed figure is therefore not the exact threshold, and these rows hold the
    // real one in place.
    struct Row {
        uint64_t elapsedMs;
        int tickStep;
        const char *second;
    } rows[] = {
        {20, 1, "1フレームの処理時間が 20 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
        {16, 1, ""},
        {34, 2, "1フレームの処理時間が 34 msになっています、1フレームの処理はなるべく32ms以下にしてください"},
        {33, 2, ""},
    };
    InterpreterLinks &links = GetInterpreterLinks();
    // The frame starts at a fixed 5,000,000 and the clock below adds the row's milliseconds times
    // 1000, so 20 ms is measured as exactly 20 whatever the real run takes.
    links.frameStartMicroseconds = [] { return uint64_t(5000000); };
    links.nowMicroseconds = [] { return 5000000 + g_elapsedMs * 1000; };
    links.tickStep = [] { return g_tickStep; };
    const CommandList list = {Cmd(170, {}, 0), Cmd(498, {}, 0), Cmd(-1)};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.elapsedMs);
        g_elapsedMs = row.elapsedMs;
        g_tickStep = row.tickStep;
        scope.data.reports.clear();
        EventInterpreter &main = GetMainInterpreter();
        StartInterpreter(main, list, -1, 0);
        Frame(main);
        ASSERT_EQ(scope.data.reports.size(), 1u);
        const RecordedReport &r = scope.data.reports[0];
        EXPECT_EQ(r.line1, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
        EXPECT_EQ(r.line2, row.second);
        EXPECT_EQ(r.line3, "処理地点:【コモンEv 0 行 1 】");
        EXPECT_TRUE(r.flushSaves);
        // The counter starts again (the report's pass counted one), the wait of 3 ticks has begun.
        EXPECT_EQ(GetSceneControl().commandsThisFrame, 0);
        // The wait of 3 ticks has already lost one step in the frame of the report: 2 are left at
        // step 1, and 1 at step 2.
        EXPECT_EQ(main.waitTicks, 3 - row.tickStep);
        EXPECT_EQ(main.pc, 1);
    }
    // At tick step 1 the event goes on three frames after the report, where it stood.
    g_tickStep = 1;
    scope.data.reports.clear();
    EventInterpreter &main = GetMainInterpreter();
    StartInterpreter(main, list, -1, 0);
    // Frame 1 reports and leaves 2 ticks, frames 2 and 3 use them up, and frame 4 spins to the
    // limit again. So the count stands at 1 for three frames and then becomes 2.
    std::vector<size_t> reportsAfterFrame;
    for (int frame = 0; frame < 4; ++frame) {
        Frame(main);
        reportsAfterFrame.push_back(scope.data.reports.size());
    }
    EXPECT_EQ(reportsAfterFrame, (std::vector<size_t>{1, 1, 1, 2}));
}

TEST_F(Interpreter, AllInterpretersOfAFrameShareTheCounter) {
    // Another interpreter has run almost the whole limit this frame.
    const CommandList list = {Cmd(170, {}, 0), Cmd(498, {}, 0), Cmd(-1)};
    EventInterpreter in = Started(list);
    // Set by hand, and RunInterpreter is called directly, because Frame would put the counter back
    // to 0. Only ten commands are left of the limit, and the small loop uses them up within a few
    // passes.
    GetSceneControl().commandsThisFrame = kFrameCommandLimit - 10;
    RunInterpreter(in);
    EXPECT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(in.waitTicks, 2);
}

// ---- The dispatcher ---------------------------------------------------------------------------------

TEST_F(Interpreter, TheDispatcherRunsContinueCommandsInItsLoopAndReturnsTheOthers) {
    struct Row {
        const char *name;
        CommandList list;
        bool result;
        int counted;     // continue commands counted by the dispatcher
        bool running;    // the event still runs afterwards
        // The dispatcher leaves pc on the command it stopped at, and its caller advances it. The
        // wait at index 1 therefore gives 1 here, where Trace would show 2.
        int32_t pc;
    } rows[] = {
        {"only the end", {Cmd(-1)}, true, 0, false, -1},
        {"comments and labels count once each", {Cmd(103), Cmd(212, {}, 0, {"A"}), Cmd(103), Cmd(-1)}, true, 3, false, -1},
        {"unknown codes are skipped like comments", {Cmd(0), Cmd(5000), Cmd(253), Cmd(999), Cmd(-1)}, true, 4, false, -1},
        {"a return command ends the loop", {Cmd(103), Cmd(180, {4}), Cmd(-1)}, true, 1, true, 1},
        {"a list without its end ends", {Cmd(103)}, true, 1, false, -1},
        {"the stop-main command returns true", {Cmd(1002), Cmd(-1)}, true, 0, true, 0},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        EventInterpreter in = Started(row.list);
        GetSceneControl().commandsThisFrame = 0;
        EXPECT_EQ(ExecuteEventCommands(in), row.result);
        EXPECT_EQ(GetSceneControl().commandsThisFrame, row.counted);
        EXPECT_EQ(IsInterpreterRunning(in), row.running);
        EXPECT_EQ(in.pc, row.pc);
    }
}

TEST_F(Interpreter, TheDispatcherStopsAtTheLimitAndOnTheAbortByte) {
    const CommandList list = {Cmd(103), Cmd(103), Cmd(103), Cmd(-1)};
    EventInterpreter in = Started(list);
    GetSceneControl().commandsThisFrame = kFrameCommandLimit;
    EXPECT_TRUE(ExecuteEventCommands(in));
    EXPECT_EQ(in.pc, -1);  // at its entry: the advance that follows finds the same command
    in.pc = 0;
    // Two commands fit below the limit, those at 0 and 1. pc stays at 1, so the following advance
    // goes on with the command at 2; nothing is repeated or skipped.
    GetSceneControl().commandsThisFrame = kFrameCommandLimit - 2;
    EXPECT_TRUE(ExecuteEventCommands(in));
    EXPECT_EQ(in.pc, 1);
    GetSceneControl().commandsThisFrame = 0;
    // On abort nothing runs and nothing is counted, but the event is not ended: the result is true
    // with the interpreter still running.
    GetSceneControl().abortByte = 1;
    in.pc = 0;
    EXPECT_TRUE(ExecuteEventCommands(in));
    EXPECT_TRUE(IsInterpreterRunning(in));
    EXPECT_EQ(GetSceneControl().commandsThisFrame, 0);
}

TEST_F(Interpreter, EveryCodeOfTheTwoTablesAndTheComparisonsIsFound) {
    // 252 and 270 are the inner edges of the two tables. 253 and 269 lie one step beyond them and
    // must not be found, and the two extremes of int32_t try the range check at its greatest
    // distances.
    for (int32_t code = -1; code <= 252; ++code) EXPECT_NE(FindCommandEntry(code), nullptr) << code;
    for (int32_t code = 270; code <= 499; ++code) EXPECT_NE(FindCommandEntry(code), nullptr) << code;
    for (int32_t code : {260, 1000, 1001, 1002, 10001}) EXPECT_NE(FindCommandEntry(code), nullptr) << code;
    for (int32_t code : {-2, 253, 269, 500, 999, 1003, 10000, 111000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(FindCommandEntry(code), nullptr) << code;
    // kContinue keeps the dispatcher in its loop, and kReturn hands the handler's result to the
    // run loop, where false means the same command again next frame. kReturnTrue leaves with true.
    EXPECT_EQ(FindCommandEntry(111)->after, AfterCommand::kContinue);
    EXPECT_EQ(FindCommandEntry(180)->after, AfterCommand::kReturn);
    EXPECT_EQ(FindCommandEntry(1002)->after, AfterCommand::kReturnTrue);
    EXPECT_EQ(FindCommandEntry(-1)->after, AfterCommand::kReturnTrue);
}

TEST_F(Interpreter, AnInstalledHandlerRunsWithItsTablesKindAndCanBeRemoved) {
    // Static, so that handlers without captures can count in them. They outlive the test body, so
    // they are set back to 0 at the start for repeated runs.
    static int continueCalls, returnCalls;
    continueCalls = returnCalls = 0;
    // 150 is a continue command: its false result is not waited on.
    ASSERT_TRUE(SetCommandHandler(150, [](EventInterpreter &) { return ++continueCalls < 0; }));
    // 280 is a return command: false runs it again next frame.
    ASSERT_TRUE(SetCommandHandler(280, [](EventInterpreter &) { return ++returnCalls > 1; }));
    EXPECT_FALSE(SetCommandHandler(111000, [](EventInterpreter &) { return true; }));
    const CommandList list = {Cmd(150), Cmd(280), Cmd(-1)};
    EventInterpreter in = Started(list);
    Frame(in);
    // 150 returned false and was passed all the same, while 280 returned false and holds pc at 1.
    // In the second frame 280 returns true and the event ends.
    EXPECT_EQ(in.pc, 1);
    EXPECT_EQ(continueCalls, 1);
    EXPECT_EQ(returnCalls, 1);
    Frame(in);
    EXPECT_EQ(returnCalls, 2);
    EXPECT_FALSE(IsInterpreterRunning(in));
    // The handlers sit in tables that outlive this test. Removing one clears the handler but
    // leaves the entry and its kind.
    SetCommandHandler(150, nullptr);
    SetCommandHandler(280, nullptr);
    EXPECT_EQ(FindCommandEntry(150)->handler, nullptr);
    EXPECT_EQ(FindCommandEntry(280)->after, AfterCommand::kReturn);
}

TEST_F(Interpreter, ACommandThatMustWaitRunsAgainNextFrame) {
    // Erasing "this event" inside a common event is refused, reported and tried again each frame.
    const CommandList list = {Cmd(173, {-1, 0}), Cmd(-1)};
    EventInterpreter in = Started(list, 2);
    Frame(in);
    Frame(in);
    EXPECT_EQ(in.pc, 0);
    ASSERT_EQ(scope.data.reports.size(), 2u);
    EXPECT_EQ(scope.data.reports[0].line1, "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
    EXPECT_EQ(scope.data.reports[0].line2, "処理地点:【コモンEv 2 行 0 】");
}

// ---- Callees --------------------------------------------------------------------------------------

TEST_F(Interpreter, ACalleeThatEndsLetsItsCallerGoOnInTheSameFrameWithItsReturnValue) {
    GetVariableStore().commonSelfInts[2][1] = 42;
    GetVariableStore().commonSelfStrings[2][0] = "text";
    struct Row {
        // Read on the callee's side: 1600001 is variable 1 of common event 2 and gives 42, while
        // 1600005 reaches its first string, "text". The target is written for the caller, to
        // variable 5 and string variable 2.
        int32_t source;
        int32_t target;
    } rows[] = {{1600001, Var(5)}, {1600005, 3000002}};
    GetVariableStore().stringVariables.assign(5, std::string());
    const CommandList caller = {Cmd(103), Cmd(180, {7}), Cmd(-1)};
    const CommandList callee = {Cmd(103), Cmd(-1)};
    for (const Row &row : rows) {
        EventInterpreter in = Started(caller, 0);
        in.pc = 1;  // the command after the call
        in.returnTarget = row.target;
        in.returnSource = row.source;
        in.child.emplace_back(Started(callee, 2));
        Frame(in);
        EXPECT_TRUE(in.child.empty());
        EXPECT_EQ(in.returnTarget, 0);
        EXPECT_EQ(in.waitTicks, 6);  // the caller's wait began in the same frame
    }
    EXPECT_EQ(scope.Get(5), 42);
    EXPECT_EQ(GetVariableStore().stringVariables[2], "text");
}

TEST_F(Interpreter, ACallerWaitsWhileItsCalleeRuns) {
    const CommandList caller = {Cmd(103), Cmd(180, {7}), Cmd(-1)};
    const CommandList callee = {Cmd(180, {2}), Cmd(-1)};
    EventInterpreter in = Started(caller);
    in.pc = 1;
    in.child.emplace_back(Started(callee, 1));
    Frame(in);
    // The callee has begun its wait of 2 ticks, and the caller has not moved on: its own waitTicks
    // is still 0. This test never sets parent, so the run itself links a callee to its caller.
    EXPECT_EQ(in.child.size(), 1u);
    EXPECT_EQ(in.waitTicks, 0);
    EXPECT_EQ(in.child[0].parent, &in);
    Frame(in);
    Frame(in);  // the callee's wait is over: it ends, and the caller goes on
    EXPECT_TRUE(in.child.empty());
    EXPECT_EQ(in.waitTicks, 6);
}

TEST_F(Interpreter, AChainOf502CalleesRunsOnTheProgramsStack) {
    RunOnInterpreterStack([] {
        const CommandList list = {Cmd(180, {5}), Cmd(-1)};
        EventInterpreter root;
        ResetInterpreter(root, false);
        StartInterpreter(root, list, -1, 0);
        // Follows the newest callee down. The pointer stays good because each child list gets a
        // single entry, and no interpreter above it is moved after that.
        EventInterpreter *at = &root;
        // 501 callees below the root make a chain of 502 interpreters. A frame goes down through
        // all of them, one call inside the other, so the test runs on the stack that
        // RunOnInterpreterStack provides.
        for (int depth = 1; depth <= 501; ++depth) {
            EventInterpreter callee;
            ResetInterpreter(callee, false);
            StartInterpreter(callee, list, -1, depth % 4);
            callee.depth = depth;
            at->child.push_back(std::move(callee));
            at = &at->child.back();
        }
        Frame(root);
        EXPECT_EQ(at->depth, 501);
        EXPECT_EQ(at->waitTicks, 4);  // only the deepest callee ran
        EXPECT_EQ(root.waitTicks, 0);
        EXPECT_EQ(root.child[0].waitTicks, 0);
    });
}

// ---- The stop-main command --------------------------------------------------------------------------

TEST_F(Interpreter, StopMainEndsTheMainEventOrTheCalleeThatCarriesIsMain) {
    const CommandList stop = {Cmd(1002), Mark(0), Cmd(-1)};
    const CommandList waits = {Cmd(180, {9}), Mark(0), Cmd(-1)};
    {
        SCOPED_TRACE("in the main event");
        EventInterpreter &main = GetMainInterpreter();
        StartInterpreter(main, stop, -1, 0);
        Frame(main);
        EXPECT_FALSE(IsInterpreterRunning(main));
        EXPECT_EQ(GetScreenState().stopMainRequest, 0);
    }
    {
        SCOPED_TRACE("in a common event the main event called: only the callee stops");
        EventInterpreter &main = GetMainInterpreter();
        StartInterpreter(main, waits, -1, 0);
        main.pc = 1;
        EventInterpreter callee = Started(stop, 1);
        // Started makes a non-main interpreter, so the flag is set by hand. With it the command
        // stops the callee itself, and the caller above stays running.
        callee.isMain = 1;
        callee.depth = 1;
        main.child.push_back(std::move(callee));
        Frame(main);
        EXPECT_TRUE(main.child.empty());
        EXPECT_TRUE(IsInterpreterRunning(main));
        EXPECT_EQ(main.pc, 2);  // the caller went on to the next wait
    }
    {
        SCOPED_TRACE("in a parallel event: the main event stops at its next turn");
        EventInterpreter &main = GetMainInterpreter();
        StartInterpreter(main, waits, -1, 0);
        // The main event is now in a wait with 8 ticks left. The request must end it at its next
        // turn even so, and clear those ticks.
        Frame(main);
        EventInterpreter parallel = Started(stop, 3);
        // A parallel event does not end the main event itself: it leaves a request of 1 and goes
        // on, and the main interpreter acts on it in its own frame.
        RunInterpreter(parallel);
        EXPECT_EQ(GetScreenState().stopMainRequest, 1);
        EXPECT_TRUE(IsInterpreterRunning(parallel));  // it goes on
        Frame(main);
        EXPECT_FALSE(IsInterpreterRunning(main));
        EXPECT_EQ(main.waitTicks, 0);
    }
    {
        SCOPED_TRACE("without a running main event nothing is asked");
        // A request posted with no main event running could hit the next one to start, so none may
        // be left behind.
        ResetInterpreter(GetMainInterpreter(), true);
        EventInterpreter parallel = Started(stop, 3);
        RunInterpreter(parallel);
        EXPECT_EQ(GetScreenState().stopMainRequest, 0);
    }
}

// ---- Text entry -------------------------------------------------------------------------------------

class InterpreterTextEntry : public Interpreter {
protected:
    void SetUp() override {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        ResetTextInputCore();
        GetVariableStore().stringVariables.assign(3, std::string());
    }
    void TearDown() override { ResetTextInputCore(); }

    // An interpreter waiting in an open entry with the initial text "start" for string variable 1.
    EventInterpreter Entering(int noCancel) {
        EventInterpreter in = Started(list_);
        // As if the command at 0 had opened the entry. pc already points at the wait that follows
        // it, whose 9 ticks show as 8 when the event goes on.
        in.pc = 1;
        in.textEntryHandle = CreateKeyInputField(40, 1, 0, 0, 0, 0);
        EXPECT_GT(in.textEntryHandle, 0);
        in.textEntryTarget = 3000001;
        in.textEntryText = "start";
        in.textEntryNoCancel = noCancel;
        GetSceneControl().textEntryOpen = 1;
        GetScreenState().textEntryState = 1;
        // Leaves by move or elision. A copy would come back with textEntryHandle 0, since the
        // entry stays with the original.
        return in;
    }
    const CommandList list_ = {Cmd(103), Cmd(180, {9}), Cmd(-1)};
};

bool g_escape = false;

TEST_F(InterpreterTextEntry, AnEntryWaitsThenFinishesOrIsCancelled) {
    GetInterpreterLinks().escapePressed = [] { return g_escape; };
    struct Row {
        const char *name;
        int noCancel;
        int version;
        bool escape;
        int fieldState;  // 0 editing, 1 Enter, 2 escape in the field
        // Null means that the entry stays open and the variable keeps "before". Otherwise it is
        // the text expected in string variable 1: what was typed after Enter, the initial "start"
        // after a cancel.
        const char *stored;
        int state;
    } rows[] = {
        {"typed and ended with Enter", 0, 250, false, 1, "a\x01\x02\x01" "b", 0},
        {"cancelled in the field", 0, 250, false, 2, "start", -1},
        {"escape of the frame", 0, 250, true, 0, "start", -1},
        {"escape when cancelling is not allowed: it goes on", 1, 250, true, 0, nullptr, 1},
        {"escape in old game data cancels even so", 1, 202, true, 0, "start", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GetGameSettings().int16s[kSettingInt16Version] = static_cast<int16_t>(row.version);
        GetVariableStore().stringVariables[1] = "before";
        EventInterpreter in = Entering(row.noCancel);
        // The text is a, backslash, b. On storing, the backslash becomes the bytes 1, 2, 1, as the
        // first row expects.
        ASSERT_EQ(SetKeyInputFieldText("a\\b", in.textEntryHandle), 0);
        if (row.fieldState) {
            GetKeyInputField(in.textEntryHandle)->ended = 1;
            GetKeyInputField(in.textEntryHandle)->cancelled = row.fieldState == 2;
        }
        g_escape = row.escape;
        Frame(in);
        if (!row.stored) {
            EXPECT_NE(in.textEntryHandle, 0);
            EXPECT_EQ(in.waitTicks, 0);
            EXPECT_EQ(GetVariableStore().stringVariables[1], "before");
            EXPECT_EQ(GetSceneControl().textEntryOpen, 1);
            // Closed by hand. With the handle at 0, the destructor at the end of this pass finds
            // no entry to cancel.
            DestroyKeyInputHandle(in.textEntryHandle);
            in.textEntryHandle = 0;
            continue;
        }
        EXPECT_EQ(in.textEntryHandle, 0);
        EXPECT_EQ(GetVariableStore().stringVariables[1], row.stored);
        EXPECT_EQ(GetScreenState().textEntryState, row.state);
        EXPECT_EQ(GetSceneControl().textEntryOpen, 0);
        EXPECT_EQ(in.waitTicks, 8);  // the event went on in the same frame
    }
}

TEST_F(InterpreterTextEntry, DestroyingAnInterpreterWithAnOpenEntryCancelsIt) {
    {
        EventInterpreter in = Entering(0);
        // The copy holds no handle, so only the original's destructor cancels: it stores the
        // initial text, closes the entry and sets the state to -1.
        EventInterpreter copy = in;
        EXPECT_EQ(copy.textEntryHandle, 0);  // the entry stays with the original
    }
    EXPECT_EQ(GetVariableStore().stringVariables[1], "start");
    EXPECT_EQ(GetSceneControl().textEntryOpen, 0);
    EXPECT_EQ(GetScreenState().textEntryState, -1);
}

// ---- Conditions, loops and jumps ----------------------------------------------------------------

TEST_F(Interpreter, ConditionsSelectTheCaseWhoseNumberHeld) {
    // Case 1 waits at 3, case 2 at 5, the else case (0) at 7; every body goes on to the end.
    auto branch = [](EventCommand condition) {
        return CommandList{condition,   Cmd(401, {1}), Mark(1), Cmd(401, {2}), Mark(1),
                           Cmd(401, {0}), Mark(1),     Cmd(499), Cmd(-1)};
    };
    // The first number counts the comparisons, and each takes three more: left, right, and
    // operator with flags. The row with two tests 10 against 11, which fails, and then 6 against
    // 6, which holds, so case 2 is taken.
    auto compare = [](std::vector<int32_t> args) { return Cmd(111, args); };
    scope.Set(1, 10);
    scope.Set(2, 6);
    // This bit marks the right side as a plain number. Without it the value is read as an operand,
    // which makes no difference below 1,000,000 because such numbers stand for themselves.
    const int literal = 0x10;
    // For strings, the operator sits from bit 28 up in the same number as the target. Bit 24 takes
    // the other text from a string variable: in the last row 3000001 is "ab", and "abc10" starts
    // with it. The expanded row turns \v[1] into 10, which "abc10" contains.
    struct Row {
        const char *name;
        EventCommand condition;
        const char *trace;
    } rows[] = {
        {"= holds", compare({1, Var(1), 10, 2 | literal}), "3 end"},
        {"> against a variable", compare({1, Var(1), Var(2), 0}), "3 end"},
        {"the second comparison", compare({2, Var(1), 11, 2 | literal, Var(2), 6, 1 | literal}), "5 end"},
        {"none holds: the else case", compare({2, Var(1), 11, 2 | literal, Var(2), 7, 0 | literal}), "7 end"},
        {"all bits of b in a", compare({1, Var(1), 8, 6 | literal}), "3 end"},
        {"operators 7 and above never hold", compare({1, Var(1), 10, 7 | literal}), "7 end"},
        {"a literal below 1,000,000 without the flag", compare({1, Var(1), 9, 5}), "3 end"},
        {"strings: equal", Cmd(112, {1, 3000000 | (0 << 28)}, 0, {"abc10"}), "3 end"},
        {"strings: not equal", Cmd(112, {1, 3000000 | (1 << 28)}, 0, {"abc10"}), "7 end"},
        {"strings: contains, expanded", Cmd(112, {1, 3000000 | (2 << 28)}, 0, {"\\v[1]"}), "3 end"},
        {"strings: contains, as written", Cmd(112, {1, 3000000 | (2 << 28)}, 0, {"v[1]"}), "7 end"},
        {"strings: starts with a variable's text", Cmd(112, {1, 3000000 | (3 << 28) | (1 << 24), 3000001}), "3 end"},
    };
    GetVariableStore().stringVariables = {"abc10", "ab"};
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandList list = branch(row.condition);
        EventInterpreter in = Started(list);
        EXPECT_EQ(Trace(in, 4), row.trace);
    }
}

TEST_F(Interpreter, LoopsRunTheirPassesAndBreakAndContinueLeaveOrRepeatTheInnermost) {
    struct Row {
        const char *name;
        CommandList list;
        int frames;
        // In the break row the first break leaves the inner loop and the wait at 4 gives 5; the
        // second leaves the outer loop and the wait at 7 gives 8. In the continue row the wait at
        // 3 must never be reached, or a 4 would appear.
        const char *trace;
    } rows[] = {
        {"three passes", {Cmd(179, {3}), Mark(1), Cmd(498), Cmd(-1)}, 6, "2 2 2 end"},
        {"no passes", {Cmd(179, {0}), Mark(1), Cmd(498), Mark(0), Cmd(-1)}, 6, "4 end"},
        {"a negative count", {Cmd(179, {-5}), Mark(1), Cmd(498), Mark(0), Cmd(-1)}, 6, "4 end"},
        {"a count read from a variable", {Cmd(179, {Var(3)}), Mark(1), Cmd(498), Cmd(-1)}, 6, "2 2 end"},
        {"break leaves the inner loop only",
         {Cmd(170), Cmd(179, {2}, 1), Cmd(171, {}, 2), Cmd(498, {}, 1), Mark(1), Cmd(171, {}, 1), Cmd(498), Mark(0),
          Cmd(-1)},
         6,
         "5 8 end"},
        {"continue repeats, then leaves a finished loop",
         {Cmd(179, {2}), Mark(1), Cmd(176, {}, 1), Mark(1), Cmd(498), Cmd(-1)},
         6,
         "2 2 end"},
        {"an endless loop ends by a jump out of it",
         {Cmd(170), Mark(1), Cmd(213, {}, 1, {"out"}), Cmd(498), Cmd(212, {}, 0, {"out"}), Mark(0), Cmd(-1)},
         6,
         "2 6 end"},
        {"a loop end with no open loop does nothing", {Cmd(498), Mark(0), Cmd(-1)}, 6, "2 end"},
        {"the scan back to a missing loop start stops at the first command",
         {Cmd(170, {}, 1), Mark(2), Cmd(498), Cmd(-1)},
         3,
         "2 2 2"},
        {"a break with no open loop does nothing", {Cmd(171), Mark(0), Cmd(-1)}, 6, "2 end"},
    };
    scope.Set(3, 2);
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        EventInterpreter in = Started(row.list);
        EXPECT_EQ(Trace(in, row.frames), row.trace);
        if (!IsInterpreterRunning(in)) {
            EXPECT_TRUE(in.loopIndents.empty());
        }
        // The two lists are parallel stacks with one entry for each open loop, its indent and its
        // passes left; an ended event has none.
        EXPECT_EQ(in.loopIndents.size(), in.loopCounts.size());
    }
}

TEST_F(Interpreter, JumpsChangeTheOpenLoopsOnTheirWay) {
    struct Row {
        const char *name;
        CommandList list;
        int32_t jumpAt;
        // Set by hand to what the run would have built up on the way to jumpAt, outermost loop
        // first. kEndlessLoopPasses stands for a loop without a count.
        std::vector<int32_t> indentsBefore, countsBefore;
        // The index of the label, or of the jump itself when no label matches. The advance that
        // follows adds one, so in the last row the event goes on with command 1.
        int32_t pcAfter;
        // Loops left by the jump are dropped and loops entered by it are added, outermost first. A
        // counted loop entered this way has 0 passes left, so its end leaves it instead of
        // repeating, while an endless loop stays endless.
        std::vector<int32_t> indentsAfter, countsAfter;
    } rows[] = {
        {"ahead, out of a loop",
         {Cmd(170), Cmd(213, {}, 1, {"A"}), Cmd(498), Cmd(212, {}, 0, {"A"}), Cmd(-1)},
         1, {0}, {kEndlessLoopPasses}, 3, {}, {}},
        {"behind, out of a loop to before it",
         {Cmd(212, {}, 0, {"A"}), Cmd(170), Cmd(213, {}, 1, {"A"}), Cmd(498), Cmd(-1)},
         2, {0}, {kEndlessLoopPasses}, 0, {}, {}},
        {"ahead, into a counted loop: no passes left",
         {Cmd(213, {}, 0, {"A"}), Cmd(179, {3}), Cmd(212, {}, 1, {"A"}), Cmd(498), Cmd(-1)},
         0, {}, {}, 2, {0}, {0}},
        {"behind, into a loop that ended before the jump",
         {Cmd(170), Cmd(212, {}, 1, {"A"}), Cmd(498), Cmd(213, {}, 0, {"A"}), Cmd(-1)},
         3, {}, {}, 1, {0}, {kEndlessLoopPasses}},
        {"behind, into two nested loops that ended before the jump: the outer one first",
         {Cmd(170), Cmd(179, {2}, 1), Cmd(212, {}, 2, {"A"}), Cmd(498, {}, 1), Cmd(498), Cmd(213, {}, 0, {"A"}), Cmd(-1)},
         5, {}, {}, 2, {0, 1}, {kEndlessLoopPasses, 0}},
        {"behind, over a whole loop: nothing changes",
         {Cmd(212, {}, 0, {"A"}), Cmd(179, {2}), Cmd(498), Cmd(213, {}, 0, {"A"}), Cmd(-1)},
         3, {}, {}, 0, {}, {}},
        {"a label whose expanded text matches",
         {Cmd(213, {}, 0, {"L\\v[4]"}), Cmd(212, {}, 0, {"L3"}), Cmd(212, {}, 0, {"L\\v[3]"}), Cmd(-1)},
         0, {}, {}, 2, {}, {}},
        {"no such label: the next command",
         {Cmd(213, {}, 0, {"B"}), Cmd(212, {}, 0, {"A"}), Cmd(-1)},
         0, {}, {}, 0, {}, {}},
    };
    // Both variables are 5, so the label sought is "L5". "L3" is passed over, and "L\v[3]", which
    // also expands to L5, matches at 2.
    scope.Set(3, 5);
    scope.Set(4, 5);
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        EventInterpreter in = Started(row.list);
        in.pc = row.jumpAt;
        in.current = &row.list[static_cast<size_t>(row.jumpAt)];
        in.loopIndents = row.indentsBefore;
        in.loopCounts = row.countsBefore;
        ExecJumpToLabelCommand(in);
        EXPECT_EQ(in.pc, row.pcAfter);
        EXPECT_EQ(in.loopIndents, row.indentsAfter);
        EXPECT_EQ(in.loopCounts, row.countsAfter);
    }
}

// Labels are found as the list holds them at the moment of the jump: the first of equal labels, a
// label renamed, removed or added since the last jump, a list replaced by another in the same
// storage, and labels whose control codes read values that have changed.
TEST_F(Interpreter, JumpsFindTheLabelsAsTheListHoldsThemNow) {
    CommandList list = {Cmd(213, {}, 0, {"A"}), Cmd(212, {}, 0, {"B"}), Cmd(212, {}, 0, {"A"}),
                        Cmd(212, {}, 0, {"A"}),  Cmd(212, {}, 0, {"L\\v[3]"}), Cmd(-1)};
    // A new interpreter for each jump, on the same list. Anything remembered from an earlier jump
    // must not outlast a change to the list.
    auto jump = [&] {
        EventInterpreter in = Started(list);
        in.current = &list[0];
        ExecJumpToLabelCommand(in);
        return in.pc;
    };
    scope.Set(3, 5);
    EXPECT_EQ(jump(), 2) << "the first of two equal labels";
    EXPECT_EQ(jump(), 2) << "again";
    list[1].stringArgs[0] = "A";
    EXPECT_EQ(jump(), 1) << "a label renamed";
    // intArgs[0] holds the command's code, so this turns the label into a comment without changing
    // the list's length.
    list[1].intArgs[0] = 103;
    EXPECT_EQ(jump(), 2) << "a label made a comment";
    list[1].intArgs[0] = 212;
    list[1].stringArgs[0] = "B";
    list.insert(list.begin() + 1, Cmd(212, {}, 0, {"A"}));
    // A capacity beyond the present one makes the vector move its elements to new storage, so
    // addresses from before no longer lead to the labels.
    list.reserve(list.capacity() + 8); // the list moves
    EXPECT_EQ(jump(), 1) << "a label added";
    list[0].stringArgs[0] = "L5";
    EXPECT_EQ(jump(), 5) << "a label with a control code";
    // The label now expands to "L6" while the jump still asks for "L5", so pc stays at 0. Neither
    // text was edited, so an answer kept from the last jump would be wrong here.
    scope.Set(3, 6);
    EXPECT_EQ(jump(), 0) << "its value changed: no label matches";
    list[0].stringArgs[0] = "L\\v[3]";
    EXPECT_EQ(jump(), 5) << "both texts with control codes";
    const CommandList other = {Cmd(213, {}, 0, {"A"}), Cmd(212, {}, 0, {"C"}), Cmd(103), Cmd(212, {}, 0, {"A"}),
                               Cmd(103),               Cmd(103),               Cmd(-1)};
    ASSERT_EQ(other.size(), list.size());
    // Both lists have 7 commands, so the assignment can reuse the storage: address and size stay
    // equal and only the contents differ.
    const EventCommand *storage = list.data();
    list = other;
    ASSERT_EQ(list.data(), storage);
    EXPECT_EQ(jump(), 3) << "another list in the same storage";
}

TEST_F(Interpreter, CompiledHeadersAndJumpsFollowTheirStoredTargets) {
    CommandList list = {Cmd(111), Cmd(401, {1}), Mark(1), Cmd(401, {2}), Mark(1), Cmd(499), Cmd(213, {}, 0, {"X"}),
                        Cmd(-1)};
    list[3].jumpTargets = {2, 5};        // a header claimed by a compiled condition: on to the end
    list[6].jumpTargets = {1, 1, 2, -1, -1, 4, 7};  // to index 1, popping one loop, pushing (4, 7)
    EventInterpreter in = Started(list);
    in.pc = 3;
    in.current = &list[3];
    ExecBranchCaseCommand(in);
    // One short of the stored target 5, because the advance that follows adds one. A jump, below,
    // lands on its target itself.
    EXPECT_EQ(in.pc, 4);
    in.pc = 6;
    in.current = &list[6];
    // Two loops are open. Popping one leaves indent 0 with 5 passes, and the push adds indent 4
    // with 7, which gives {0, 4} and {5, 7}.
    in.loopIndents = {0, 1};
    in.loopCounts = {5, 5};
    ExecJumpToLabelCommand(in);
    EXPECT_EQ(in.pc, 1);
    EXPECT_EQ(in.loopIndents, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(in.loopCounts, (std::vector<int32_t>{5, 7}));
    // Targets beyond the list end it rather than leave it.
    list[6].jumpTargets = {1, 1000, 0};
    in.pc = 6;
    ExecJumpToLabelCommand(in);
    // The list's size is one past the last command. The dispatcher finds no command there and ends
    // the event.
    EXPECT_EQ(in.pc, static_cast<int32_t>(list.size()));
    GetSceneControl().commandsThisFrame = 0;
    ExecuteEventCommands(in);
    EXPECT_FALSE(IsInterpreterRunning(in));
}

TEST_F(Interpreter, ANegativeIndentIsReportedOnceAndEndsTheEvent) {
    const CommandList lists[] = {
        {Cmd(111, {1, Var(1), 0, 2 | 0x10}, -1), Mark(0), Cmd(-1)},
        {Cmd(499, {}, -3), Mark(0), Cmd(-1)},
        {Cmd(402, {0}, -128), Mark(0), Cmd(-1)},
    };
    for (const CommandList &list : lists) {
        scope.data.reports.clear();
        EventInterpreter in = Started(list);
        EXPECT_EQ(Trace(in, 3), "end");
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line1, NegativeIndentText(CommandIndent(list[0])));
    }
}

// ---- Waits and the other control commands ------------------------------------------------------------

TEST_F(Interpreter, WaitsHoldTheInterpreterForTheirTicks) {
    struct Row {
        int32_t ticks;
        int tickStep;
        // With 5 ticks at step 2 the wait goes to 3, to 1 and is used up in the third frame, so
        // the next command runs in the fourth. 4 ticks at step 2 are gone after two frames.
        int frames;  // frames until the command after the wait runs
    } rows[] = {{0, 1, 1}, {-4, 1, 1}, {1, 1, 2}, {3, 1, 4}, {4, 2, 3}, {5, 2, 4}};
    InterpreterLinks &links = GetInterpreterLinks();
    links.tickStep = [] { return g_tickStep; };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ticks);
        g_tickStep = row.tickStep;
        // The second wait is long enough to hold the event there, so pc 2 shows that it was
        // reached. The bound of 10 frames below ends the loop if that never happens.
        const CommandList list = {Cmd(180, {row.ticks}), Cmd(180, {1000}), Cmd(-1)};
        EventInterpreter in = Started(list);
        int frames = 0;
        while (in.pc < 2 && frames < 10) {
            Frame(in);
            ++frames;
        }
        EXPECT_EQ(frames, row.frames);
    }
}

TEST_F(Interpreter, TheEndingScreenAndWindowCommandsSetTheirState) {
    const int savedHistory = ResetHistoryValue();
    static int shutdowns = 0;
    shutdowns = 0;
    GetInterpreterLinks().shutdownGame = [] { ++shutdowns; };
    struct Row {
        const char *name;
        EventCommand command;
        std::function<bool()> check;
    } rows[] = {
        {"stop", Cmd(172), [] { return true; }},
        {"return to the title", Cmd(174), [] { return GetSceneControl().sceneMode == 0 && ResetHistoryValue() == 2; }},
        {"end the game", Cmd(175), [] { return GetSceneControl().sceneMode == -1 && shutdowns == 1; }},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        GetSceneControl().sceneMode = 1;
        const CommandList list = {row.command, Mark(0), Cmd(-1)};
        EventInterpreter in = Started(list);
        Frame(in);
        EXPECT_FALSE(IsInterpreterRunning(in));
        EXPECT_TRUE(row.check());
    }
    GetSceneControl().sceneMode = 1;
    // The waits at 2 and 6 split the list into two frames, so each half can be checked alone:
    // after the first, the choice is asked to close and the message is not yet.
    const CommandList screen = {Cmd(177), Cmd(104), Mark(0), Cmd(178), Cmd(105), Cmd(202), Mark(0), Cmd(-1)};
    EventInterpreter in = Started(screen);
    Frame(in);
    EXPECT_EQ(GetScreenState().liveMap, 0);
    EXPECT_EQ(GetSceneControl().closeChoiceRequest, 1);
    EXPECT_EQ(GetSceneControl().closeMessageRequest, 0);
    Frame(in);
    EXPECT_EQ(GetScreenState().liveMap, 1);
    EXPECT_EQ(GetSceneControl().closeMessageRequest, 1);
    EXPECT_EQ(in.waitMoves, 0);  // no character moves: the wait for moves ended at once
    EXPECT_EQ(in.pc, 7);
    ResetHistoryValue() = savedHistory;
}

// ---- Operands ----------------------------------------------------------------------------------------

TEST_F(Interpreter, OperandsNameThisEventsSelfVariablesAndFields) {
    GetVariableStore().commonSelfInts[3][3] = 37;
    GetVariableStore().mapSelfVariables.assign(2, std::vector<std::vector<int32_t>>(5, std::vector<int32_t>(10, 0)));
    GetVariableStore().mapSelfVariables[1][4][2] = 42;
    const CommandList end = {Cmd(-1)};
    EventInterpreter in = Started(end, 3);
    in.mapId = 1;
    in.mapEventId = 4;
    struct Row {
        // Numbers below 1,000,000 stand for themselves. In the 1100000 range the last digit picks
        // the map event's variable, so 1100002 and 1199992 both read index 2. In the 1600000 range
        // the last two digits pick the common event's, so 1600103 reads index 3.
        int32_t operand;
        int32_t value;
    } rows[] = {{999999, 999999}, {-5, -5}, {1100002, 42}, {1199992, 42}, {1600003, 37}, {1600103, 37}};
    for (const Row &row : rows) EXPECT_EQ(in.ReadInt(row.operand), row.value) << row.operand;
    in.WriteInt(1100003, 9);
    EXPECT_EQ(GetVariableStore().mapSelfVariables[1][4][3], 9);
    in.WriteInt(1600012, 8);
    EXPECT_EQ(GetVariableStore().commonSelfInts[3][12], 8);
    EXPECT_TRUE(scope.data.reports.empty());
}

TEST_F(Interpreter, AMapEventSelfVariableWithoutAMapEvent) {
    const CommandList end = {Cmd(-1)};
    // With no map event the id is -1, and 1000000 + (-1) * 10 + 3 = 999993. That lies below
    // 1,000,000, so the read returns the number itself.
    EventInterpreter in = Started(end, 1);
    // A read keeps the number the mapping gives; test play reports it.
    EXPECT_EQ(in.ReadInt(1100003), 999993);
    EXPECT_TRUE(scope.data.reports.empty());
    GetGameStateSetup().testPlay = true;
    EXPECT_EQ(in.ReadInt(1100003), 999993);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, SelfVariableReadWithoutEventText(1100003));
    // A write is refused with the game's own message, in every mode.
    GetGameStateSetup().testPlay = false;
    in.WriteInt(1100003, 5);
    ASSERT_EQ(scope.data.reports.size(), 2u);
    EXPECT_EQ(scope.data.reports[1].line1,
              "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003");
}

struct FakeCharacter : InterpreterCharacter {
    int id = -1;
    int refreshes = 0, forced = 0, processed = 0;
    bool running = false;
    MoveRoute given;
    int MapEventId() const override { return id; }
    bool RunsForcedMoveRoute() const override { return running; }
    void Refresh() override { ++refreshes; }
    void ForceMoveRoute(const MoveRoute &route) override {
        ++forced;
        given = route;
    }
    void ProcessMoveRoute() override { ++processed; }
};

// A map keeps its elements in place, so a pointer from FindFake and the reference a test holds
// stay valid while others are added.
std::map<int32_t, FakeCharacter> g_characters;
std::vector<int32_t> g_lookups;

InterpreterCharacter *FindFake(int32_t id) {
    g_lookups.push_back(id);
    auto it = g_characters.find(id);
    return it == g_characters.end() ? nullptr : &it->second;
}

TEST_F(Interpreter, CharactersAreFoundByOperand) {
    GetInterpreterLinks().findCharacter = FindFake;
    g_characters.clear();
    const CommandList end = {Cmd(-1)};
    EventInterpreter in = Started(end);
    struct Row {
        int32_t operand;
        int32_t mapEvent;
        // -1 means this event: with map event 6 it asks for 6, without one for nothing. -8 asks
        // for nothing either, while -7 is still passed on. Var(1) is read first and gives 5.
        std::vector<int32_t> lookups;
    } rows[] = {{-2, -1, {-2}}, {-3, -1, {-3}}, {-7, -1, {-7}}, {-8, -1, {}},     {-1, 6, {6}},
                {-1, -1, {}},   {0, -1, {0}},   {12, 3, {12}},  {Var(1), -1, {5}}};
    scope.Set(1, 5);
    for (const Row &row : rows) {
        g_lookups.clear();
        in.mapEventId = row.mapEvent;
        EXPECT_EQ(in.FindCharacterById(row.operand), nullptr);
        EXPECT_EQ(g_lookups, row.lookups) << row.operand;
    }
}

TEST_F(Interpreter, AMoveRouteIsGivenToItsCharacterAndMayBeWaitedFor) {
    GetInterpreterLinks().findCharacter = FindFake;
    g_characters.clear();
    g_characters[4].id = 4;
    scope.Set(1, 33);
    EventCommand route = Cmd(201, {4});
    route.moveRoute.resize(1);
    route.moveRoute[0].option5 = 4;  // wait
    route.moveRoute[0].commands.resize(2);
    route.moveRoute[0].commands[0].code = 3;
    route.moveRoute[0].commands[0].args = {Var(1), 7};
    route.moveRoute[0].commands[1].code = 28;
    // Variable 2 holds the number Var(1), and variable 1 holds 33. Reading once would give Var(1);
    // reading twice gives 33.
    route.moveRoute[0].commands[1].args = {Var(1), Var(2)};
    scope.Set(2, Var(1));
    GetGameSettings().int16s[kSettingInt16Version] = 230;
    GetScreenState().moveRoutesWithoutWaiting = 1;
    const CommandList list = {route, Mark(0), Cmd(-1)};
    EventInterpreter in = Started(list);
    FakeCharacter &c = g_characters[4];
    c.running = true;
    Frame(in);
    EXPECT_EQ(c.refreshes, 1);
    EXPECT_EQ(c.forced, 1);
    EXPECT_EQ(c.processed, 1);
    EXPECT_EQ(c.given.commands[0].args, (std::vector<int32_t>{33, 7}));
    // Code 28 keeps its first argument and reads the others twice.
    EXPECT_EQ(c.given.commands[1].args, (std::vector<int32_t>{Var(1), 33}));
    EXPECT_EQ(in.waitCharacterId, 4);
    // The route was handed over and pc advanced, but the wait at 1 has not run. A frame reaches it
    // only once running is false, and that moves pc to 2.
    EXPECT_EQ(in.pc, 1);
    Frame(in);
    EXPECT_EQ(in.pc, 1);  // the route still runs
    c.running = false;
    Frame(in);
    EXPECT_EQ(in.waitCharacterId, kNoCharacterWait);
    EXPECT_EQ(in.pc, 2);
    // Before game data 230 the route is given as written.
    GetGameSettings().int16s[kSettingInt16Version] = 229;
    EventInterpreter older = Started(list);
    Frame(older);
    EXPECT_EQ(c.given.commands[0].args, (std::vector<int32_t>{Var(1), 7}));
}

// ---- The main interpreter ---------------------------------------------------------------------------

TEST_F(Interpreter, TheMainInterpreterStartsRequestedThenAutoStartCommonEvents) {
    CommonEventList &commons = GetCommonEventList();
    commons[1].trigger = 0x21;  // auto start while variable 9 = 0
    commons[1].conditionVariable = Var(9);
    commons[1].conditionValue = 0;
    commons[1].commands = {Cmd(180, {11}), Cmd(-1)};
    commons[2].commands = {Cmd(180, {22}), Cmd(-1)};
    commons[3].trigger = 0x32;  // parallel: not the main interpreter's
    commons[3].commands = {Cmd(180, {33}), Cmd(-1)};
    EXPECT_EQ(GetCommonEventTrigger(commons[1]), 1);
    EXPECT_EQ(GetCommonEventTrigger(commons[3]), 2);
    EventInterpreter &main = GetMainInterpreter();
    ResetInterpreter(main, true);
    // The reset collects the auto-start events, so the common events must be filled in before it.
    // The parallel one is not taken in.
    ASSERT_EQ(main.autoRunEvents.size(), 1u);

    // Event 1 could start as well, since its condition holds, but the request goes first. The
    // waits of 11, 22 and 33 ticks tell the events apart: 21 left means event 2.
    GetSceneControl().requestedCommonEvent = 2;
    Frame(main);
    EXPECT_EQ(main.commonEventId, 2);
    EXPECT_EQ(main.waitTicks, 21);
    EXPECT_EQ(GetSceneControl().requestedCommonEvent, -1);

    ResetInterpreter(main, true);
    Frame(main);
    EXPECT_EQ(main.commonEventId, 1);
    EXPECT_EQ(main.waitTicks, 10);

    scope.Set(9, 1);  // the condition no longer holds
    ResetInterpreter(main, true);
    Frame(main);
    EXPECT_FALSE(IsInterpreterRunning(main));

    // The request is cleared all the same, so it is not tried again frame after frame.
    GetSceneControl().requestedCommonEvent = 77;  // beyond the list: nothing starts
    Frame(main);
    EXPECT_FALSE(IsInterpreterRunning(main));
    EXPECT_EQ(GetSceneControl().requestedCommonEvent, -1);
}

TEST_F(Interpreter, TheMainEventsMapEventIsUnlockedWhenItEnds) {
    static std::vector<int32_t> unlocked;
    unlocked.clear();
    GetInterpreterLinks().unlockMapEvent = [](int32_t id) {
        unlocked.push_back(id);
        return id == 5;
    };
    static int calls = 0;
    calls = 0;
    GetInterpreterLinks().takePendingMapEvent = [](CommandList &commands, int32_t &id) {
        if (calls++ > 0) return false;
        commands = {Cmd(103), Cmd(-1)};
        id = 5;
        return true;
    };
    EventInterpreter &main = GetMainInterpreter();
    Frame(main);
    EXPECT_EQ(unlocked, (std::vector<int32_t>{5}));
    EXPECT_EQ(main.mapEventId, -1);
    EXPECT_FALSE(IsInterpreterRunning(main));
    // Another interpreter's event stays locked; so does the main event's while aborting.
    const CommandList end = {Cmd(-1)};
    EventInterpreter other = Started(end);
    other.mapEventId = 5;
    Frame(other);
    GetSceneControl().abortByte = 1;
    StartInterpreter(main, other.ownCommands, 5, -1);
    EndEvent(main);
    EXPECT_EQ(unlocked.size(), 1u);
    EXPECT_EQ(main.mapEventId, 5);
}

// ---- Copies and locations ----------------------------------------------------------------------------

TEST_F(Interpreter, ACopyRunsItsOwnListFromTheSamePlace) {
    EventInterpreter &main = GetMainInterpreter();
    main.ownCommands = {Cmd(103), Cmd(180, {4}), Cmd(-1)};
    StartInterpreter(main, main.ownCommands, -1, 1);
    main.pc = 1;
    // current points into the interpreter's own list. Copied as it is, it would still lead into
    // the original, so a copy has to point it and commands at its own list.
    main.current = &main.ownCommands[1];
    const CommandList end = {Cmd(-1)};
    main.child.push_back(Started(end));
    const ScreenState snapshot = GetScreenState();
    const auto *copy = dynamic_cast<const EventInterpreter *>(snapshot.mainInterpreter.Get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &main);
    EXPECT_EQ(copy->commands, &copy->ownCommands);
    EXPECT_EQ(copy->current, &copy->ownCommands[1]);
    EXPECT_EQ(copy->child[0].parent, copy);
    // A move has to redirect the same pointers, because the list now belongs to another object,
    // and it leaves the source not running.
    EventInterpreter moved = std::move(main);
    EXPECT_EQ(moved.commands, &moved.ownCommands);
    EXPECT_EQ(moved.child[0].parent, &moved);
    EXPECT_FALSE(IsInterpreterRunning(main));
}

TEST_F(Interpreter, LocationsNameTheRunningInterpreterAndItsCallers) {
    const CommandList list = {Cmd(103), Cmd(103), Cmd(-1)}, end = {Cmd(-1)};
    EventInterpreter outer = Started(list, 12);
    // Both interpreters have pc 5, but the caller is shown at 4: it waits on its call, and its pc
    // already stands behind it.
    outer.pc = 5;
    outer.child.push_back(Started(end, -1));
    EventInterpreter &inner = outer.child[0];
    inner.parent = &outer;
    inner.mapEventId = 3;
    inner.commonEventId = -1;
    inner.pc = 5;
    EXPECT_EQ(FormatInterpreterLocation(&outer, false), "Common12 line4 -> \r\nEv3  line5");
    EXPECT_EQ(FormatInterpreterLocation(&inner, true), "Ev3  line5 <- \r\nCommon12 line4");
    EXPECT_EQ(FormatInterpreterLocation(nullptr, true), "");
    GetSceneControl().runningInterpreter.Set(&inner);
    EXPECT_EQ(FormatExecutionLocation(), "処理地点:【マップEv 3 行 5 】       <=[ Common12 line4 -> Ev3  line5 ]");
    // Without a running interpreter the text falls back to the last place that was noted, with no
    // chain of callers.
    GetSceneControl().runningInterpreter.Clear();
    LastExecutionLocation().commonEvent = 2;
    LastExecutionLocation().line = 9;
    EXPECT_EQ(FormatExecutionLocation(), "処理地点:【コモンEv 2 行 9 】");
}

TEST_F(Interpreter, EveryCatalogueTextOfTheInterpreterIsInTheCatalogue) {
    // A text that is not in the catalogue comes back as MessageCatalogueMissText, so a key that
    // differs by a single character, such as the wide blank in the fifth one, fails here.
    const char *keys[] = {
        "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります",
        "1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください",
        "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d",
        "Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
        "子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
        "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。",
    };
    for (const char *key : keys) EXPECT_STRNE(TranslateText(std::string_view(key)), MessageCatalogueMissText) << key;
}

TEST_F(Interpreter, AMissingDatabasePartIsReportedOncePerCommand) {
    const CommandList list = {Cmd(180, {1}), Cmd(-1)};
    EventInterpreter in = Started(list, 3);
    // Set by hand in place of a failed database access. The run reports it with the place of the
    // command, here no map event, common event 3 and index 0, and clears it so that the next
    // command starts afresh.
    DatabaseAccessErrorFlag = 1;
    Frame(in);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "Ev-1 Common3 Line0 DBの存在しない部分を読みに行こうとしました");
    EXPECT_EQ(DatabaseAccessErrorFlag, 0);
}

}  // namespace
