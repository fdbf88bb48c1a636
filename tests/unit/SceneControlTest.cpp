// The scene control: transitions frame by frame on the software screen, the transition mask's
// ownership, the mouse clip, the start-up operations and the interpreters that wait for windows,
// also when those interpreters are destroyed, moved or overwritten while they wait.
#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/InterpreterLink.h"
#include "data/SceneControl.h"
#include "unit/GameStateTestSupport.h"
#include "unit/GfxTestUtil.h"

#include "MdWindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

using gamestate::GameStateScope;

// Drives the shared SceneControl record and reads its fields back after each step. The interpreter
// double declared here takes the place of a waiting interpreter: the record reaches it through the
// two overrides, and its fields then show whether a wait ended or a choice arrived. The
// frame-by-frame transition tests depend on one order of calls: SelectTransitionMask chooses mask
// and duration, BeginScreenTransition starts the run, and each frame then calls UpdateSceneTimers
// before DrawScreenTransition, since the draw is what ends or restarts a transition that has run
// out. Cursor and mask-loading calls are observed through hooks replaced in
// GetSceneControlServices.
class TestInterpreter : public LinkableInterpreter {
public:
    // Starts at 1, so a 0 read later proves that EndWindowWait was called.
    uint8_t waitMessage = 1;
    int32_t branchSlots[8] = {};
    void EndWindowWait() override { waitMessage = 0; }
    void StoreChoiceResult(int slot, int32_t value) override {
        // A slot outside 0 to 7 is dropped, so a wrong slot number shows up as a missing value and
        // not as a write past the array.
        if (slot >= 0 && slot < 8) branchSlots[slot] = value;
    }
};

TEST(SceneControlWaiters, AReleasedWaiterStopsWaitingAndAChoiceReachesItsSlot) {
    GameStateScope scope;
    SceneControl &sc = GetSceneControl();
    // Declared after the scope, so both interpreters are destroyed before the scope ends.
    TestInterpreter message, choice;
    sc.SetMessageWaiter(0, &message);
    sc.ReleaseMessageWaiter();
    EXPECT_EQ(message.waitMessage, 1);  // state 0: nobody waits
    sc.SetMessageWaiter(1, &message);
    sc.ReleaseMessageWaiter();
    EXPECT_EQ(message.waitMessage, 0);

    // The slot is fixed when the waiter is set; the later return passes only the value. Here 5
    // must land in slot 3, and the same call must also end the window wait.
    sc.SetChoiceWaiter(3, &choice);
    sc.ReturnChoiceToWaiter(5);
    EXPECT_EQ(choice.branchSlots[3], 5);
    EXPECT_EQ(choice.waitMessage, 0);
}

TEST(SceneControlWaiters, AWaiterEmptiesItselfWhenItsInterpreterDiesMovesOrIsOverwritten) {
    GameStateScope scope;
    SceneControl &sc = GetSceneControl();
    // Each case is one way for an interpreter to leave its address while both waiters still link
    // to it. The lambdas capture nothing, so they fit the plain function pointer.
    struct Case {
        const char *name;
        void (*change)(std::vector<TestInterpreter> &stack);
    } cases[] = {
        {"destroyed", [](std::vector<TestInterpreter> &stack) { stack.clear(); }},
        {"moved by the call stack's growth",
         [](std::vector<TestInterpreter> &stack) {
             // With a capacity of 1 this asks for 12, which is above the current capacity and
             // therefore forces a reallocation.
             stack.reserve(stack.capacity() * 4 + 8);  // the elements move to new storage
         }},
        {"moved from", [](std::vector<TestInterpreter> &stack) { TestInterpreter taken(std::move(stack[0])); }},
        {"overwritten by assignment", [](std::vector<TestInterpreter> &stack) { stack[0] = TestInterpreter(); }},
    };
    for (const Case &c : cases) {
        std::vector<TestInterpreter> stack(1);
        sc.SetMessageWaiter(1, &stack[0]);
        sc.SetChoiceWaiter(2, &stack[0]);
        c.change(stack);
        // After a move the waiter has to be empty; it must not follow the interpreter to its new
        // address.
        EXPECT_TRUE(sc.messageWaiter.IsEmpty()) << c.name;
        EXPECT_TRUE(sc.choiceWaiter.IsEmpty()) << c.name;
        sc.ReleaseMessageWaiter();  // nothing to release, and nothing freed is touched
        sc.ReturnChoiceToWaiter(4);
        // Only the destroyed case leaves the vector empty. In the others element 0 is still a live
        // object, and its starting values show that neither the release nor the choice value 4
        // reached it.
        if (!stack.empty()) {
            EXPECT_EQ(stack[0].waitMessage, 1) << c.name;
            EXPECT_EQ(stack[0].branchSlots[2], 0) << c.name;
        }
    }
}

TEST(SceneControlWaiters, ACopiedInterpreterIsANewOneAndAReplacedRecordForgetsItsWaiters) {
    GameStateScope scope;
    SceneControl &sc = GetSceneControl();
    TestInterpreter original;
    sc.SetMessageWaiter(1, &original);
    // The copy is made while the original is being waited for. The link must stay with the
    // original, and the copy needs an identity of its own, or ending one of them could empty or
    // answer the wait of the other.
    TestInterpreter copy(original);
    EXPECT_EQ(sc.messageWaiter.Get(), &original);
    EXPECT_NE(copy.LinkIdentity(), original.LinkIdentity());
    // The original is still alive here, so the waiter is emptied by the replacement of the record
    // and not by the interpreter's end.
    sc = SceneControl();
    EXPECT_TRUE(sc.messageWaiter.IsEmpty());
    EXPECT_EQ(sc.messageWaiterState, -1);
}

TEST(SceneControl, StartUpRecordsTheSoundTablesAndTheTextFormatOfOldGameData) {
    GameStateScope scope;
    // The version is written into the global settings, so the whole record is saved here and put
    // back after the loop.
    const GameSettings saved = GetGameSettings();
    // The two versions lie on either side of the limit: 202 still gets the old text format (flag
    // 1, value -1), 203 does not (0 and 0).
    for (int version : {202, 203}) {
        GetGameSettings().int16s[kSettingInt16Version] = static_cast<int16_t>(version);
        SceneControl sc;
        // A value other than 0, so that the 0 expected below can only come from the start-up.
        sc.soundTableSizes.counters[1] = 7;
        sc.StartSceneControl();
        EXPECT_EQ(sc.soundTableSizes.counters[1], 0) << version;
        EXPECT_EQ(sc.oldTextFormatFlag, version <= 202 ? 1 : 0) << version;
        EXPECT_EQ(sc.oldTextFormatValue, version <= 202 ? -1 : 0) << version;
    }
    GetGameSettings() = saved;
}

TEST(SceneControl, MouseClipConfinesTheCursorToTheScaledClientAreaInWindowModeOnly) {
    GameStateScope scope;
    // Static because the hook's lambda captures nothing. It outlives the test, which is why it is
    // cleared before use.
    static std::vector<std::vector<int>> confined;  // {} for a lifted confinement
    confined.clear();
    SceneControlServices &services = GetSceneControlServices();
    services.clientOrigin = [](int *x, int *y) {
        *x = 100;
        *y = 50;
        return true;
    };
    services.confineCursor = [](const int *rect) {
        confined.push_back(rect ? std::vector<int>(rect, rect + 4) : std::vector<int>());
    };
    const int savedWindowed = IsWindowedMode();
    double savedScale = GetWindowScale(nullptr, nullptr);
    // The rectangle is expected at the client origin with the 640 x 480 screen times the scale, so
    // scale 2 gives a width of 1280 and a height of 960.
    ChangeWindowMode(1);
    SetWindowScale(2.0, 2.0);
    SceneControl &sc = GetSceneControl();

    // An argument of 5 is stored as mode 1. The system is still called once, with a null
    // rectangle, because the setting is off.
    sc.ApplyMouseClip(5);
    EXPECT_EQ(sc.mouseClipMode, 1);
    ASSERT_EQ(confined.size(), 1u);
    EXPECT_TRUE(confined.back().empty());  // the clip setting (system value 69) is off

    sc.mouseClipEnabled = 1;
    // -1 keeps the stored mode and applies it again, which is how the changed setting takes
    // effect.
    sc.ApplyMouseClip(-1);
    EXPECT_EQ(confined.back(), (std::vector<int>{100, 50, 100 + 1280, 50 + 960}));

    // A negative value other than -1 is stored as mode 0, and that lifts the confinement even with
    // the setting on.
    sc.ApplyMouseClip(-7);
    EXPECT_EQ(sc.mouseClipMode, 0);
    EXPECT_TRUE(confined.back().empty());

    sc.ApplyMouseClip(1);
    ChangeWindowMode(0);
    sc.ApplyMouseClip(-1);
    EXPECT_TRUE(confined.back().empty());  // full screen always lifts it

    // The scene timers apply it while the window is active (the native build's window always is;
    // under Windows no window is open here, so none is): when it changed since it was last given,
    // and not again while it stays the same.
    ChangeWindowMode(1);
    // The number of system calls expected for each change: 1 with an active main window, otherwise
    // 0. The checks of the rectangle are skipped in the second case, since the last entry would
    // then be an older one.
    const size_t perChange = IsMainWindowActive() ? 1 : 0;
    size_t before = confined.size();
    // The first update notices the return to window mode; the second finds the same rectangle and
    // must add nothing.
    sc.UpdateSceneTimers(1);
    sc.UpdateSceneTimers(1);
    EXPECT_EQ(confined.size(), before + perChange);
    if (perChange) { EXPECT_EQ(confined.back(), (std::vector<int>{100, 50, 100 + 1280, 50 + 960})); }
    SetWindowScale(1.0, 1.0);  // a new size, a new rectangle
    before = confined.size();
    sc.UpdateSceneTimers(1);
    sc.UpdateSceneTimers(1);
    EXPECT_EQ(confined.size(), before + perChange);
    if (perChange) { EXPECT_EQ(confined.back(), (std::vector<int>{100, 50, 100 + 640, 50 + 480})); }
    sc.mouseClipEnabled = 0;  // lifted once
    before = confined.size();
    sc.UpdateSceneTimers(1);
    sc.UpdateSceneTimers(1);
    EXPECT_EQ(confined.size(), before + perChange);
    if (perChange) { EXPECT_TRUE(confined.back().empty()); }
    // A mode given by a command or a key is given to the system even when it is the same.
    before = confined.size();
    // The mode is 1 already and nothing has changed, yet exactly one call is expected, unlike with
    // the timers.
    sc.ApplyMouseClip(1);
    EXPECT_EQ(confined.size(), before + 1);

    ChangeWindowMode(savedWindowed);
    SetWindowScale(savedScale, savedScale);
}

class SceneTransitions : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        gfxtest::GfxTest::SetUp();
        Start(640, 480, 32);
        // Comes after Start, because the captures are graphs of the screen opened there. The tests
        // expect both handles to be 0 or above.
        GetSceneControl().RecreateTransitionCaptures();
    }
    void TearDown() override {
        // The record is replaced before the base class tears down, so no handle or running
        // transition of this test is left in it for the next one.
        GetSceneControl() = SceneControl();
        gfxtest::GfxTest::TearDown();
    }
    // The alpha the transition drew with, or -1 when nothing was drawn.
    static int DrawnAlpha() {
        ApplyBlendMode(0, 77);  // a marker the transition's own blend mode replaces
        GetSceneControl().DrawScreenTransition();
        int mode = 0, parameter = 0;
        QueryBlendMode(&mode, &parameter);
        // Mode 0 means the marker is still in place and nothing was drawn. Returning -1 for it
        // keeps that apart from a real draw with alpha 0, as in frame 19 of a 20-frame transition.
        return mode == 1 ? parameter : -1;
    }
    // As a fixture member it is constructed before SetUp and destroyed after TearDown, so it spans
    // both.
    GameStateScope scope;
};

TEST_F(SceneTransitions, ATransitionOfTwentyFramesIsDrawnWithEighteenDownToZeroThenEnds) {
    SceneControl &sc = GetSceneControl();
    EXPECT_GE(sc.fromScreenCapture, 0);
    EXPECT_GE(sc.frozenScreenCapture, 0);
    // Mask -1 selects a transition without a mask, which shows as kind 1 once it has begun; with a
    // mask the kind is 0, and after the end it is -1.
    sc.SelectTransitionMask(-1, 20, 0);
    sc.PrepareScreenTransition();
    EXPECT_EQ(sc.transitionStartedThisFrame, 1);
    sc.BeginScreenTransition();
    EXPECT_EQ(sc.transitionStartedThisFrame, 0);
    EXPECT_EQ(sc.transitionKind, 1);
    // The alpha is frames left x 255 / 20, rounded down: 18 gives 229 (from 229.5) and 9 gives
    // 114. The first update already leaves 18, two below the duration; each later one takes off 1.
    // With 0 left it is still drawn, and -1 ends it.
    struct Row {
        int frame, framesLeft, alpha;  // alpha -1: the transition ended in this draw phase
    } rows[] = {{1, 18, 229}, {2, 17, 216}, {10, 9, 114}, {18, 1, 12}, {19, 0, 0}, {20, -1, -1}};
    int frame = 0;
    for (const Row &r : rows) {
        // Matches no row, so a row that advances no frame would fail.
        int alpha = -2;
        while (frame < r.frame) {
            ++frame;
            sc.UpdateSceneTimers(1);
            alpha = DrawnAlpha();
        }
        EXPECT_EQ(sc.transitionFramesLeft, r.framesLeft) << "frame " << r.frame;
        EXPECT_EQ(alpha, r.alpha) << "frame " << r.frame;
        EXPECT_EQ(sc.transitionActive, r.alpha >= 0 ? 1 : 0) << "frame " << r.frame;
    }
    EXPECT_EQ(sc.transitionKind, -1);
}

TEST_F(SceneTransitions, APendingCaptureRunsTheTransitionAgainFromANewCapture) {
    SceneControl &sc = GetSceneControl();
    sc.SelectTransitionMask(-1, 2, 0);
    sc.BeginScreenTransition();
    // Set by hand to ask for another run while this one is still active. The request must be used
    // up when the run ends, leaving the clock and the frames left at the full duration of 2.
    sc.capturePending = 1;
    sc.transitionStartedThisFrame = 1;
    // Frame 1 draws with 0 frames left; frame 2 finds it run out and takes the new capture.
    for (int i = 0; i < 2; ++i) {
        sc.UpdateSceneTimers(1);
        sc.DrawScreenTransition();
    }
    EXPECT_EQ(sc.capturePending, 0);
    EXPECT_EQ(sc.transitionStartedThisFrame, 0);
    EXPECT_EQ(sc.transitionActive, 1);
    EXPECT_EQ(sc.transitionFramesLeft, 2);
    EXPECT_EQ(sc.transitionClock, 2);
}

TEST_F(SceneTransitions, AMaskOwnedByTheSelectionOutlivesTheTransitionsThatUseIt) {
    // Static so that the hook, which captures nothing, can reach them; the paths are cleared
    // because they last beyond the test.
    static int loadedMask = -1;
    static std::vector<std::string> paths;
    paths.clear();
    loadedMask = gfxtest::MakeGraph(640, 480);
    GetSceneControlServices().loadBlendGraphFile = [](const std::string &path) {
        paths.push_back(path);
        return loadedMask;
    };
    // Kept across the selection and written back, so the call leaves no change in this global
    // flag.
    const int savedFlag = DatabaseAccessErrorFlag;
    SceneControl &sc = GetSceneControl();
    sc.SelectTransitionMask(3, 4, 1);
    DatabaseAccessErrorFlag = savedFlag;
    ASSERT_EQ(paths.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // path begins with the data folder.
    EXPECT_EQ(paths[0].rfind(GetDataFolderText(), 0), 0u);
    EXPECT_EQ(sc.selectedMask, loadedMask);
    EXPECT_EQ(sc.withoutMask, 0);
    EXPECT_EQ(sc.maskDuration, 4);
    EXPECT_EQ(sc.transitionMaskFlag, 1);

    sc.BeginScreenTransition();
    EXPECT_EQ(sc.transitionKind, 0);
    EXPECT_EQ(sc.transitionMask, loadedMask);
    // Four frames are enough for a duration of 4, which leaves 2, 1, 0 and then -1. The limit of 6
    // keeps a transition that never ends from hanging the test.
    for (int i = 0; i < 6 && sc.transitionActive; ++i) {
        sc.UpdateSceneTimers(1);
        sc.DrawScreenTransition();
    }
    EXPECT_EQ(sc.transitionActive, 0);
    EXPECT_EQ(sc.transitionMask, loadedMask);  // the selection's mask: kept
    EXPECT_TRUE(GetGraphRecord(loadedMask, 0) != nullptr);

    // -2 reloads the named mask; with no name it leaves everything as it was.
    sc.SelectTransitionMask(-2, 99, 0);
    // The second path shows that the file was loaded again, while the 99 passed with -2 is ignored
    // and the duration stays 4.
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(sc.maskDuration, 4);
    // Selecting no mask also clears the stored name, so the -2 that follows has nothing to load
    // and must ignore its 50 too.
    sc.SelectTransitionMask(-1, 20, 0);
    EXPECT_TRUE(sc.transitionMaskFileName.empty());
    const int selected = sc.selectedMask, duration = sc.maskDuration;
    sc.SelectTransitionMask(-2, 50, 0);
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(sc.selectedMask, selected);
    EXPECT_EQ(sc.maskDuration, duration);
}

TEST_F(SceneTransitions, DurationsBeyondTheIntRangeNeitherOverflowNorDivideByZero) {
    SceneControl &sc = GetSceneControl();
    sc.SelectTransitionMask(-1, INT_MAX, 0);
    sc.BeginScreenTransition();
    sc.UpdateSceneTimers(1);
    EXPECT_EQ(DrawnAlpha(), 254);  // (INT_MAX - 2) × 255 / INT_MAX, in 64 bits
    // Three frames less would pass below INT_MIN. The clock and the frames left are both expected
    // to be held at -10.
    sc.transitionClock = INT_MIN + 1;
    sc.UpdateSceneTimers(3);
    EXPECT_EQ(sc.transitionClock, -10);
    EXPECT_EQ(sc.transitionFramesLeft, -10);

    // With these durations the transition must end in its first draw without setting an alpha,
    // since the alpha calculation would divide by the duration.
    for (int duration : {0, -5}) {
        sc.SelectTransitionMask(-1, duration, 0);
        sc.BeginScreenTransition();
        sc.UpdateSceneTimers(1);
        EXPECT_EQ(DrawnAlpha(), -1) << duration;
        EXPECT_EQ(sc.transitionActive, 0) << duration;
    }
}

TEST_F(SceneTransitions, CancellingFreesATransitionMaskTheSelectionNoLongerOwns) {
    SceneControl &sc = GetSceneControl();
    const int mask = gfxtest::MakeGraph(640, 480);
    sc.transitionActive = 1;
    sc.transitionKind = 0;
    sc.transitionMask = mask;
    // Differs from the transition's mask, so the selection no longer owns that graph and
    // cancelling has to release it; otherwise nothing would.
    sc.selectedMask = 0;
    sc.capturePending = 1;
    sc.CancelScreenTransition();
    EXPECT_EQ(sc.transitionActive, 0);
    EXPECT_EQ(sc.capturePending, 0);
    EXPECT_EQ(sc.transitionMask, -1);
    EXPECT_TRUE(GetGraphRecord(mask, 0) == nullptr);
}

}  // namespace
