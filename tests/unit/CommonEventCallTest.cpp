// The call commands (210 by number or a map event's page, 300 by name or from a ".common" file,
// 211 a request) and the common-event runners of parallel common events.
#include "interpreter/CommonEventCalls.h"
#include "interpreter/CommonEventRunner.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"
#include "unit/InterpreterTestSupport.h"

#include "data/CommonEventNames.h"
#include "data/DataServices.h"
#include "data/SceneControl.h"
#include "GameWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace interp;

namespace {

// An operand of 1600000 + n names self variable n of the common event whose list is running:
// kSelf0 + 2 inside common event 3 is commonSelfInts[3][2].
constexpr int32_t kSelf0 = 1600000;
int32_t SelfInt(int common, int slot) { return GetVariableStore().commonSelfInts[static_cast<size_t>(common)][static_cast<size_t>(slot)]; }

// Runs one frame of the interpreter. The count of commands run in a frame is kept in the shared
// scene control, so it goes back to zero first; otherwise the commands of earlier frames would
// count towards this one.
void Frame(EventInterpreter &interpreter) {
    GetSceneControl().commandsThisFrame = 0;
    RunInterpreter(interpreter);
}

class CommonEventCalls : public ::testing::Test {
protected:
    // n common events whose lists mark their number in variable 0 and end.
    void MakeCommonEvents(int n) {
        ResizeCommonEventList(static_cast<size_t>(n));
        // The self variables grow with the list, so that each common event has its own row of them
        // before it is run or read by SelfInt.
        GetVariableStore().GrowCommonSelfVariables(static_cast<size_t>(n));
        // Storing i in variable 0 lets a test read afterwards which event ran. Tests that need
        // other behaviour replace the list of one event after this call.
        for (int i = 0; i < n; ++i) Common(i).commands = {Cmd(121, {Var(0), i, 0, 0}), Cmd(-1)};
    }
    CommonEvent &Common(int i) { return GetCommonEventList()[static_cast<size_t>(i)]; }

    // An interpreter running `list` as common event `common` at the depth given.
    EventInterpreter Running(const CommandList &list, int common, int depth = 0) {
        // An interpreter holds a pointer to its commands, so the list passed in has to outlive the
        // interpreter; the tests keep theirs in named variables or in the common event list.
        EventInterpreter in;
        ResetInterpreter(in, false);
        // The -1 means that no map event is behind this interpreter. A test that needs one sets
        // mapEventId afterwards.
        StartInterpreter(in, list, -1, common);
        in.depth = depth;
        return in;
    }

    // Holds the variables (Get and Set), the reports collected and the files a command can load.
    // The test framework builds a new fixture for each test, so each starts with its own scope.
    InterpreterScope scope;
};

// ---- Calls by number ----------------------------------------------------------------------------------

TEST_F(CommonEventCalls, TheCalleeNumberIsAbsoluteOrRelativeToTheCallerAndKeptInTheList) {
    MakeCommonEvents(6);
    // 500000 + n is event n itself. From 600000 the number is relative, with 600100 as the caller:
    // 600099 called from 2 gives 2 - 1 = 1. Results outside the list of six are held to its ends:
    // 600000 from 2 gives -98, so event 0 runs, and 700000 runs event 5. A caller of -1 counts as
    // it stands, so 600101 gives -1 + 1 = 0.
    const struct {
        int32_t callee;
        int caller;
        int32_t called;  // the common event that ran (its mark in variable 0)
    } rows[] = {
        {500003, 1, 3}, {600100, 2, 2}, {600099, 2, 1}, {600000, 2, 0}, {700000, 2, 5}, {600101, -1, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.callee);
        // Event 0 marks variable 0 with 0, so the variable starts at -1 to tell its run from no
        // run at all.
        scope.Set(0, -1);
        const CommandList list = {Cmd(210, {row.callee, 0}), Cmd(-1)};
        EventInterpreter in = Running(list, row.caller);
        Frame(in);
        EXPECT_EQ(scope.Get(0), row.called);
        EXPECT_FALSE(IsInterpreterRunning(in)) << "the callee ended and the caller went on in the same frame";
    }
    EXPECT_TRUE(scope.data.reports.empty());
}

TEST_F(CommonEventCalls, ACalleeBeyondTheListIsReportedInTestPlayOnly) {
    MakeCommonEvents(3);
    const CommandList list = {Cmd(210, {500007, 0}), Cmd(-1)};
    // The reports are not cleared between the two passes, so the single report expected after the
    // loop shows that the pass without test play added none.
    for (bool testPlay : {false, true}) {
        GetGameStateSetup().testPlay = testPlay;
        EventInterpreter in = Running(list, 0);
        Frame(in);
        EXPECT_TRUE(in.child.empty());
    }
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "【テストプレイ専用エラー】");
    EXPECT_EQ(scope.data.reports[0].line2, "存在しないコモンEv7を呼び出そうとしました");
}

TEST_F(CommonEventCalls, ArgumentsAreReadInTheCallersContextAndTheReturnValueComesBackInTheSameFrame) {
    MakeCommonEvents(4);
    // Common event 3 returns self variable 2 = its integer argument 0 + argument 1.
    Common(3).returnSlot = 2;
    // Self variable 2 becomes 30 + 12 = 42 and is handed back through returnSlot.
    Common(3).commands = {Cmd(121, {kSelf0 + 2, kSelf0, kSelf0 + 1, 0}), Cmd(-1)};
    GetVariableStore().commonSelfInts[1][4] = 30;  // the caller's own self variable 4
    GetVariableStore().stringVariables.assign(3, std::string("var"));
    // The lowest four bits count the integers and the next four the strings. Bit 12 marks the
    // first string as a text written in the command, and bit 24 says that a place for the return
    // value follows.
    const int32_t word = 2 | 2 << 4 | 1 << 12 | 1 << 24;  // 2 integers, 2 strings (the first a text), a return
    // After the callee and the word come the two integers, the two strings and the return target.
    // The first string's number is an unused 0, because its text is taken from the command's
    // strings at index 1; the second, 3000002, reads string variable 2.
    const CommandList list = {
        Cmd(210, {500003, word, kSelf0 + 4, 12, 0, 3000002, Var(7)}, 0, {"", "self4=\\cself[4]"}),
        Cmd(121, {Var(8), Var(7), 1, 0}), Cmd(-1)};
    // Running as common event 1 makes kSelf0 + 4 and \cself[4] read row 1, where 30 was stored,
    // and not the callee's row 3.
    EventInterpreter in = Running(list, 1);
    Frame(in);
    EXPECT_EQ(SelfInt(3, 0), 30) << "the caller's self variable";
    EXPECT_EQ(SelfInt(3, 1), 12);
    EXPECT_EQ(GetVariableStore().commonSelfStrings[3][0], "self4=30") << "expanded in the caller's context";
    EXPECT_EQ(GetVariableStore().commonSelfStrings[3][1], "var");
    EXPECT_EQ(scope.Get(7), 42);
    EXPECT_EQ(scope.Get(8), 43) << "the caller went on with the value stored";
    EXPECT_FALSE(IsInterpreterRunning(in));

    // A return into this map event's self variable from an interpreter without one: reported, the
    // call still made.
    scope.data.reports.clear();
    // The next call passes no arguments, so the callee's self variables stay as they are: 100 here
    // plus the 12 left in slot 1 by the first call gives the 112 expected below.
    GetVariableStore().commonSelfInts[3][0] = 100;
    const CommandList mapSelf = {Cmd(210, {500003, 1 << 24, 1100003}), Cmd(-1)};
    EventInterpreter noEvent = Running(mapSelf, 1);
    RunInterpreter(noEvent);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003");
    EXPECT_EQ(SelfInt(3, 2), 112) << "the callee ran";
    EXPECT_FALSE(IsInterpreterRunning(noEvent));
}

// A call by number is made at depth 500 and refused with a report at 501. A call by name at 501 is
// reported too, but still made.
TEST_F(CommonEventCalls, DepthsFiveHundredToFiveHundredTwo) {
    MakeCommonEvents(2);
    Common(1).name = "Deep";
    // Calls by name look in this index and not through the names in the list, so a test has to
    // fill it by hand.
    CommonEventNameIndex()["Deep"] = 1;
    // The wait keeps the callee alive at the end of the frame, so that it can be found in child
    // and its depth read.
    Common(1).commands = {Cmd(180, {5}), Cmd(-1)};
    const CommandList byNumber = {Cmd(210, {500001, 0}), Cmd(-1)};
    const CommandList byName = {Cmd(300, {0, 0}, 0, {"Deep"}), Cmd(-1)};
    const struct {
        const CommandList *list;
        int depth;
        bool called;
        const char *report;
    } rows[] = {
        {&byNumber, 500, true, nullptr},
        {&byNumber, 501, false, "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"},
        {&byName, 501, true, "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.depth);
        scope.data.reports.clear();
        EventInterpreter in = Running(*row.list, 0, row.depth);
        Frame(in);
        ASSERT_EQ(in.child.size(), row.called ? 1u : 0u);
        // A called common event stands one level deeper than its caller: 501 when called from 500.
        if (row.called) { EXPECT_EQ(in.child[0].depth, row.depth + 1); }
        if (!row.report) {
            EXPECT_TRUE(scope.data.reports.empty());
            continue;
        }
        ASSERT_EQ(scope.data.reports.size(), 1u);
        EXPECT_EQ(scope.data.reports[0].line1, row.report);
        if (!row.called) { EXPECT_EQ(scope.data.reports[0].line2, "コモンイベント 1 [Deep]"); }
    }
}

// Calls that would nest without end (a page or a name call calling itself) stop at the chain's
// limit with a report, on the program's stack, instead of overflowing it.
TEST_F(CommonEventCalls, EndlessNestingStopsAtTheChainLimit) {
    MakeCommonEvents(1);
    Common(0).name = "Again";
    CommonEventNameIndex()["Again"] = 0;
    // Each waits after its call, so the chain stands at the end of the frame.
    Common(0).commands = {Cmd(300, {0, 0}, 0, {"Again"}), Cmd(180, {1}), Cmd(-1)};
    // The call to event -1, page 0 means the first page of the event that is running, so the page
    // calls itself. The list is static because the lambda below captures nothing and could not
    // name a local variable otherwise.
    static const CommandList page = {Cmd(210, {-1, 0}), Cmd(180, {1}), Cmd(-1)};
    GetInterpreterLinks().copyMapEventPage = [](int32_t eventId, int32_t pageNumber, CommandList &out) {
        if (eventId != 4 || pageNumber != 0) return false;
        out = page;
        return true;
    };
    for (bool byName : {true, false}) {
        SCOPED_TRACE(byName ? "by name" : "page calls");
        scope.data.reports.clear();
        // The nested interpreters own one another through child, so both running and destroying
        // them recurses once for each level. The outermost one is therefore created and destroyed
        // inside this function, on the same stack.
        RunOnInterpreterStack([&] {
            EventInterpreter in;
            ResetInterpreter(in, false);
            if (byName) {
                StartInterpreter(in, Common(0).commands, -1, 0);
            } else {
                StartInterpreter(in, page, 4, -1);
            }
            Frame(in);
            // The outermost interpreter counts as the first link, so the limit includes it.
            int chain = 1;
            for (const EventInterpreter *at = &in; !at->child.empty(); at = &at->child.front()) ++chain;
            EXPECT_EQ(chain, kMaxCallChain);
        });
        ASSERT_FALSE(scope.data.reports.empty());
        // Only the last report is compared, because calls by name can also report their depth
        // before the chain reaches its limit.
        EXPECT_EQ(scope.data.reports.back().line1, CallChainTooLongText(kMaxCallChain));
    }
}

// ---- Page calls and requests ----------------------------------------------------------------------------

TEST_F(CommonEventCalls, APageCallRunsACopyOfThePageForThatEvent) {
    MakeCommonEvents(1);
    static const CommandList page = {Cmd(121, {Var(1), 5, 0, 0}), Cmd(180, {1}), Cmd(-1)};
    GetInterpreterLinks().copyMapEventPage = [](int32_t eventId, int32_t pageNumber, CommandList &out) {
        // Page 0 and the active page, asked for as -1, are both found; any higher page is missing.
        if (eventId != 9 || pageNumber > 0) return false;
        out = page;
        return true;
    };
    GetGameStateSetup().testPlay = true;
    // The first call succeeds and waits. The other two are reached only in the second frame, once
    // that page has ended.
    const CommandList list = {Cmd(210, {9, 0}), Cmd(210, {9, 3}), Cmd(210, {-1, -1}), Cmd(-1)};
    EventInterpreter in = Running(list, 0);
    // Event -1 in a call is resolved through this field, which Running left at -1.
    in.mapEventId = 9;
    Frame(in);
    ASSERT_EQ(in.child.size(), 1u);
    EXPECT_EQ(in.child[0].mapEventId, 9);
    EXPECT_EQ(in.child[0].commonEventId, -1);
    // Unlike a call to a common event, a page call does not raise the depth.
    EXPECT_EQ(in.child[0].depth, 0);
    // The child runs its own copy of the page, so the pointer has to lead into that same child and
    // not to the list the copy was made from.
    EXPECT_EQ(in.child[0].commands, &in.child[0].ownCommands);
    EXPECT_EQ(scope.Get(1), 5);
    Frame(in);  // the page ends; page 3 is not there
    // The report counts pages from 1, so page 3 of the command appears as 4.
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line2, "存在しないマップEv9,ページ4を呼び出そうとしました");
    ASSERT_EQ(in.child.size(), 1u) << "-1 is this event, its active page";
}

// Command 211 only leaves a request: a common event is noted in the scene control for the main
// interpreter, and a map event's page goes through the link.
TEST_F(CommonEventCalls, RequestsAskTheMainInterpreterOrTheMapEvent) {
    MakeCommonEvents(3);
    // Static so that the lambda without captures can reach it, and cleared because its contents
    // would outlast the test.
    static std::vector<std::pair<int32_t, int32_t>> requested;
    requested.clear();
    GetInterpreterLinks().requestMapEventStart = [](int32_t eventId, int32_t page) {
        requested.push_back({eventId, page});
        return true;
    };
    // 600099 from caller 2 is common event 1, by the same relative numbering as command 210; 6 is
    // a map event, with page 2.
    const CommandList list = {Cmd(211, {600099, 0}), Cmd(211, {6, 2}), Cmd(-1)};
    EventInterpreter in = Running(list, 2);
    Frame(in);
    EXPECT_EQ(GetSceneControl().requestedCommonEvent, 1);
    EXPECT_EQ(requested, (std::vector<std::pair<int32_t, int32_t>>{{6, 2}}));

    // A request beyond the list starts nothing.
    const CommandList beyond = {Cmd(211, {500009, 0}), Cmd(-1)};
    EventInterpreter other = Running(beyond, 0);
    Frame(other);
    EventInterpreter &main = GetMainInterpreter();
    // The main interpreter takes up whatever is still requested in its own frame; -1 afterwards
    // means that no request is left.
    Frame(main);
    EXPECT_FALSE(IsInterpreterRunning(main));
    EXPECT_EQ(GetSceneControl().requestedCommonEvent, -1);
}

// ---- Calls by name and ".common" files ------------------------------------------------------------------

TEST_F(CommonEventCalls, ANameCallsItsEventAndAMissingNameNothing) {
    MakeCommonEvents(3);
    CommonEventNameIndex()["Two"] = 2;
    GetVariableStore().stringVariables.assign(2, std::string("Two"));
    // Bit 0x100 has the special codes in the name expanded first: \s[1] becomes the text of string
    // variable 1, "Two", and event 2 runs. Without the bit the same text is looked up as written
    // and no event matches.
    const struct {
        const char *name;
        int32_t word;
        int32_t called;
    } rows[] = {{"Two", 0, 2}, {"Nobody", 0, -1}, {"\\s[1]", 0x100, 2}, {"\\s[1]", 0, -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        scope.Set(0, -1);
        const CommandList list = {Cmd(300, {0, row.word}, 0, {row.name}), Cmd(-1)};
        EventInterpreter in = Running(list, 0);
        Frame(in);
        EXPECT_EQ(scope.Get(0), row.called);
    }
    // A name that matches no event is passed over without a report.
    EXPECT_TRUE(scope.data.reports.empty());
}

// Adds to the three common events a file "More.common" holding two more, which therefore become
// events 3 and 4 once it is loaded.
class CommonFiles : public CommonEventCalls {
protected:
    void SetUp() override {
        MakeCommonEvents(3);
        CommonEvent a, b;
        a.name = "Added";
        // Variable 2 ends up as argument 0 plus 1, so a run with an argument of 0 leaves 1 there,
        // while 0 means that the event did not run.
        a.commands = {Cmd(121, {kSelf0 + 1, kSelf0, 1, 0}), Cmd(121, {Var(2), kSelf0 + 1, 0, 0}), Cmd(-1)};
        b.name = "Second";
        scope.data.files["More.common"] = zvtools::BuildCommonFile({a, b});
    }
};

TEST_F(CommonFiles, AFileIsLoadedOnceItsEventsNamedAndCompiledAndItsFirstCalled) {
    // The same file is called twice and then its second event by name, which works only if loading
    // has put the new names into the index.
    const CommandList list = {Cmd(300, {0, 1}, 0, {"More.common"}), Cmd(300, {0, 1}, 0, {"More.common"}),
                              Cmd(300, {0, 0}, 0, {"Second"}), Cmd(-1)};
    EventInterpreter in = Running(list, 0);
    // Only an interpreter marked as main may load a file; without this the call would be reported
    // and nothing added.
    in.isMain = 1;
    Frame(in);
    // Three events plus the two from the file. Loading it again at the second call would have made
    // seven.
    ASSERT_EQ(GetCommonEventList().size(), 5u);
    // The cache keeps the number of the file's first event, which later calls of the same file use
    // instead of reading it again.
    EXPECT_EQ(CommonEventCallCache().at("More.common"), 3);
    EXPECT_EQ(CommonEventNameIndex().at("Added"), 3);
    EXPECT_EQ(CommonEventNameIndex().at("Second"), 4);
    // The self variables have to grow along with the list, or the loaded events would have no rows
    // to run with.
    ASSERT_GE(GetVariableStore().commonSelfInts.size(), 5u);
    EXPECT_EQ(GetVariableStore().commonSelfStrings[4].size(), 5u);
    // The event was built with command 121; its code has changed because loaded lists are compiled
    // like the others.
    EXPECT_EQ(GetCommonEventList()[3].commands[0].Code(), 210000) << "compiled";
    EXPECT_EQ(scope.Get(2), 1) << "the first added event ran with its argument";
    EXPECT_FALSE(IsInterpreterRunning(in));
    EXPECT_TRUE(scope.data.reports.empty());
}

// The file's name is relative to the game folder (the program's folder followed by the data
// folder), as every file a command names.
TEST_F(CommonFiles, AFileIsNamedFromTheGameFolder) {
    // The folder is global and would carry over into later tests, so it is put back as soon as the
    // frame has run.
    const std::string saved = GetGameFolderText();
    SetGameFolderText("Game/Data/");
    scope.data.files["Game/Data/More.common"] = scope.data.files["More.common"];
    // With the bare name gone, the file is found only if the folder is put in front of it.
    scope.data.files.erase("More.common");
    const CommandList list = {Cmd(300, {0, 1}, 0, {"More.common"}), Cmd(-1)};
    EventInterpreter in = Running(list, 0);
    in.isMain = 1;
    Frame(in);
    SetGameFolderText(saved);
    EXPECT_EQ(GetCommonEventList().size(), 5u);
    EXPECT_EQ(scope.Get(2), 1);
}

// The first interpreter is not main: it gets an error and the list stays at three. The second one
// loads the file, and its single report comes from test play.
TEST_F(CommonFiles, OnlyTheMainChainLoadsAndTestPlaySaysTheFormIsOld) {
    const CommandList list = {Cmd(300, {0, 0}, 0, {"More.common"}), Cmd(-1)};
    EventInterpreter parallel = Running(list, 0);
    Frame(parallel);
    EXPECT_EQ(GetCommonEventList().size(), 3u);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");

    GetGameStateSetup().testPlay = true;
    scope.data.reports.clear();
    EventInterpreter main = Running(list, 0);
    main.isMain = 1;
    Frame(main);
    EXPECT_EQ(GetCommonEventList().size(), 5u);
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line2, "正常動作は保証できませんのでご了承ください");
}

TEST_F(CommonFiles, AMissingOrUnsafeFileCallsNothing) {
    GetInterpreterLinks().isSafeGamePath = [](const std::string &path) { return path.find("..") == std::string::npos; };
    // This file exists under its name, so its refusal comes from the path check and not from a
    // failed read.
    scope.data.files["../Out.common"] = scope.data.files["More.common"];
    const CommandList list = {Cmd(300, {0, 0}, 0, {"Gone.common"}), Cmd(300, {0, 0}, 0, {"../Out.common"}), Cmd(-1)};
    EventInterpreter in = Running(list, 0);
    in.isMain = 1;
    Frame(in);
    EXPECT_EQ(GetCommonEventList().size(), 3u);
    EXPECT_TRUE(in.child.empty());
    // Names that failed are not remembered, so a later call would try the file again.
    EXPECT_TRUE(CommonEventCallCache().empty());
}

// A damaged file (here cut to a tenth of its bytes) adds no event, calls nothing, is reported with
// its name and is not taken as loaded.
TEST_F(CommonFiles, ADamagedFileIsReportedAndCallsNothing) {
    const std::vector<uint8_t> &whole = scope.data.files["More.common"];
    scope.data.files["Cut.common"] = std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 10);
    const CommandList list = {Cmd(300, {0, 1}, 0, {"Cut.common"}), Cmd(-1)};
    EventInterpreter in = Running(list, 0);
    in.isMain = 1;
    Frame(in);
    EXPECT_EQ(GetCommonEventList().size(), 3u);
    EXPECT_TRUE(in.child.empty());
    EXPECT_EQ(scope.Get(2), 0) << "no event ran";
    EXPECT_TRUE(CommonEventCallCache().empty());
    ASSERT_EQ(scope.data.reports.size(), 1u);
    EXPECT_EQ(scope.data.reports[0].line1, "コモンイベントファイル \"Cut.common\"が破損しています。");
}

// Runners and callers keep running the lists they point into while a file appends events.
TEST_F(CommonFiles, ALoadWhileRunnersWaitLeavesThemRunning) {
    Common(1).trigger = 0x03;  // parallel always
    // The fourth value 1 << 8 makes command 121 add instead of set. Variable 4 therefore counts
    // how often the runner passed its wait, and a run started over would show.
    Common(1).commands = {Cmd(180, {2}), Cmd(121, {Var(4), 1, 0, 1 << 8}), Cmd(-1)};
    Common(2).commands = {Cmd(300, {0, 0}, 0, {"More.common"}), Cmd(121, {Var(5), 1, 0, 1 << 8}), Cmd(-1)};
    CreateCommonEventRunners();
    ASSERT_EQ(GetCommonEventRunners().size(), 1u);
    // The first run uses one of the two ticks of the wait, so the runner is in the middle of its
    // list when the file is loaded.
    RunCommonEventRunners();  // the runner waits
    EventInterpreter main;
    ResetInterpreter(main, true);
    // The main interpreter runs event 2's own list, which has to stay valid while the load makes
    // the common event list grow from three to five.
    StartInterpreter(main, Common(2).commands, -1, 2);
    main.isMain = 1;
    Frame(main);
    ASSERT_EQ(GetCommonEventList().size(), 5u);
    EXPECT_EQ(scope.Get(5), 1) << "the caller went on after the loaded event";
    RunCommonEventRunners();
    // The second run uses up the last tick, and this third one reaches the command after the wait.
    RunCommonEventRunners();
    EXPECT_EQ(scope.Get(4), 1) << "the runner's wait ended and it went on";
}

// ---- Runners ------------------------------------------------------------------------------------------------

class CommonEventRunners : public CommonEventCalls {};

TEST_F(CommonEventRunners, ParallelEventsGetRunnersInListOrderOnce) {
    MakeCommonEvents(5);
    // The low four bits of the trigger choose how the event starts: 1 automatically, 2 parallel
    // under a condition, 3 parallel always. The high four bits hold the condition's operator, so
    // 0x13 is still an always parallel event.
    Common(1).trigger = 0x03;
    Common(2).trigger = 0x01;  // auto start: the main interpreter's
    Common(3).trigger = 0x22;
    Common(4).trigger = 0x13;
    CreateCommonEventRunners();
    std::vector<int32_t> numbers;
    for (const CommonEventRunner &r : GetCommonEventRunners()) numbers.push_back(r.commonEventNumber);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 4}));
    // Event 0 would now qualify too, but runners that exist are kept, so the number stays at
    // three.
    Common(0).trigger = 0x03;
    CreateCommonEventRunners();
    EXPECT_EQ(GetCommonEventRunners().size(), 3u) << "existing runners are not rebuilt";
}

TEST_F(CommonEventRunners, AlwaysParallelRunsFromTheFirstFrameAndStartsAgainAfterItEnds) {
    MakeCommonEvents(2);
    Common(1).trigger = 0x03;
    // The first command adds 1 to variable 3, so the variable counts the starts of the event.
    Common(1).commands = {Cmd(121, {Var(3), 1, 0, 1 << 8}), Cmd(180, {1}), Cmd(-1)};
    CreateCommonEventRunners();
    std::vector<int32_t> counts;
    for (int frame = 0; frame < 4; ++frame) {
        RunCommonEventRunners();
        counts.push_back(scope.Get(3));
        // In frame 2 the event has just started again and stands in its wait, so its interpreter
        // can be looked at.
        if (frame != 2) continue;
        const EventInterpreter &runner = GetCommonEventRunners()[0].interpreter[0];
        EXPECT_EQ(runner.parallel, 1);
        EXPECT_EQ(runner.isMain, 0);
        EXPECT_EQ(runner.commands, &Common(1).commands) << "the event's own list, not a copy";
    }
    // Frame 0 counts and waits, frame 1 only ends the list, and frame 2 starts it again. Ending
    // and restarting take separate frames, so the count rises every second frame.
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 1, 2, 2}));
}

// The condition is checked at a refresh and not at each run. A change of the variable alone
// neither starts the runner nor stops it.
TEST_F(CommonEventRunners, AConditionSwitchesTheRunnerAtRefreshesEvenInTheMiddleOfAWait) {
    MakeCommonEvents(13);
    Common(12).trigger = 0x22;  // while the value = 4
    // This is self variable 3 of the event itself. The test writes it from outside as 15000000 +
    // 12 * 100 + 3 = 15001203.
    Common(12).conditionVariable = 1600003;
    Common(12).conditionValue = 4;
    Common(12).commands = {Cmd(180, {100}), Cmd(121, {Var(1), 1, 0, 0}), Cmd(-1)};
    CreateCommonEventRunners();
    CommonEventRunner &runner = GetCommonEventRunners()[0];
    EXPECT_TRUE(runner.interpreter.empty());
    GetVariableStore().WriteIntVariable(15001203, 4);  // self variable 3 of common event 12
    RunCommonEventRunners();
    EXPECT_TRUE(runner.interpreter.empty()) << "only a refresh switches it on";
    RefreshCommonEventRunners();
    RunCommonEventRunners();
    ASSERT_EQ(runner.interpreter.size(), 1u);
    // The first run started the wait of 100 and used one tick. A refresh that restarted the event
    // would put the wait back, so the same 99 is expected after the next refresh.
    EXPECT_EQ(runner.interpreter[0].waitTicks, 99);
    RefreshCommonEventRunners();
    EXPECT_EQ(runner.interpreter[0].waitTicks, 99) << "a running event is left alone";
    GetVariableStore().WriteIntVariable(15001203, 5);
    RefreshCommonEventRunners();
    EXPECT_TRUE(runner.interpreter.empty()) << "cut off in its wait";
    // The command behind the wait was not reached before the runner was switched off.
    EXPECT_EQ(scope.Get(1), 0);
}

// Operator 6 compares bits: 5 holds for 4, whose bit it has, but not for 2, and a condition value
// of 0 asks for no bits and holds. Operators 7 and 15 stay off, even for equal values.
TEST_F(CommonEventRunners, ConditionOperators) {
    MakeCommonEvents(1);
    CommonEvent &e = Common(0);
    e.conditionVariable = Var(2);
    const struct {
        int op;
        int32_t value, c;
        bool on;
    } rows[] = {{6, 0, 0, true}, {6, 5, 0, true}, {6, 5, 4, true}, {6, 5, 2, false}, {0, 3, 2, true},
                {4, 3, 2, false}, {5, 3, 2, true}, {7, 3, 2, false}, {15, 3, 3, false}};
    for (const auto &row : rows) {
        // The operator goes into the high four bits above kind 2, so operator 6 gives 0x62; the
        // largest, 15, gives 0xF2 and still fits the byte.
        e.trigger = static_cast<uint8_t>(row.op << 4 | 2);
        e.conditionValue = row.c;
        scope.Set(2, row.value);
        // Creating a runner already checks the condition, so it holds an interpreter from the
        // start exactly when the condition is met.
        EXPECT_EQ(CommonEventRunner(0).interpreter.size(), row.on ? 1u : 0u) << row.op << " " << row.value << " " << row.c;
    }
}

// The first command breaks the event's own condition, and the refresh it asks for arrives while
// the runner's interpreter is still executing. The interpreter may be removed only once its turn
// is over, since its remaining commands still run.
TEST_F(CommonEventRunners, ARunnerSwitchedOffFromItsOwnCommandEndsAfterItsTurn) {
    MakeCommonEvents(2);
    Common(1).trigger = 0x22;  // while variable 2 = 0
    Common(1).conditionVariable = Var(2);
    Common(1).commands = {Cmd(121, {Var(2), 1, 0, 0}), Cmd(121, {Var(3), 7, 0, 0}), Cmd(180, {5}), Cmd(-1)};
    // The map refreshes its events as the variable command asks (as a map event's command may).
    GetInterpreterLinks().requestEventRefresh = [] { RefreshCommonEventRunners(); };
    CreateCommonEventRunners();
    RunCommonEventRunners();
    EXPECT_EQ(scope.Get(3), 7) << "its turn went on to its wait";
    // The wait of 5 is not served out: the runner is emptied at the end of the same turn.
    EXPECT_TRUE(GetCommonEventRunners()[0].interpreter.empty());
}

}  // namespace
