// The input commands: the key input command's value for each mode and its wait, the auto input
// and input enable switches as the next input poll sees them, and the move-during-events flag.
#include "app/InputPolling.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"
#include "unit/InterpreterTestSupport.h"

#include "data/InputState.h"
#include "data/KeyConfig.h"
#include "data/ScreenState.h"

#include "MdInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace interp;

namespace {

// Builds single event commands and short lists, runs them through the interpreter and checks what
// they leave in variable 0 or in the shared input and screen state. Exec calls a command's handler
// directly for effects that are complete at once, while Start and Frame drive the run loop for
// waits that span frames. Since Frame does not poll input, a wait test edits the input state by
// hand between frames; the tests of command 125 and 126 call PollInput where the next poll
// matters. The wait bit 0x80 is kept out of Mode so that each row adds it explicitly.
constexpr int32_t kWait = 0x80;
// Packs the second argument of command 123: the mode from bit 8 up, the sub-mode in the low
// digits, and the other flags ORed in. Mode(1, 0, 0x1000) gives 0x1100.
int32_t Mode(int mode, int sub, int32_t bits = 0) { return (mode << 8) | sub | bits; }

class InputCommands : public ::testing::Test {
protected:
    // The input layer started, whatever a suite before this one in the process left (under
    // Windows a getter of a layer not started returns the start's result instead of its value).
    InputCommands() {
        InitInputDevices();
        ClearTouches();
    }
    ~InputCommands() override { ClearTouches(); }

    static void ClearTouches() {
        // A zeroed record has a point count of 0, so storing it replaces the touches of an earlier
        // test through the same call that sets them.
        TOUCH_INPUT_RECORD none = {};
        StoreTouchInput(&none);
    }
    // An interpreter at the first command of `list`.
    void Start(const CommandList &commands) {
        // Copied into the fixture because callers pass braced temporaries, while Exec keeps a
        // pointer into the list. Each Start overwrites the list, so a pointer taken before it must
        // not be used afterwards.
        list = commands;
        ResetInterpreter(in, false);
        StartInterpreter(in, list, -1, 0);
    }
    // The command run by the dispatcher's handler, as the run loop does.
    void Exec(const EventCommand &c) {
        Start({c, Cmd(-1)});
        // Set after Start, which has just refilled the list. The handler receives only the
        // interpreter, so this pointer is how it reaches the command's arguments.
        in.current = &list[0];
        const CommandEntry *entry = FindCommandEntry(c.Code());
        // A failed ASSERT leaves only Exec, not the calling test; it does prevent the call through
        // a null entry or handler below.
        ASSERT_TRUE(entry && entry->handler);
        EXPECT_TRUE(entry->handler(in));
    }
    void Frame() {
        // The count lives in the scene control, outside the interpreter, and is zeroed here so
        // that successive calls act as separate frames instead of adding up within one.
        GetSceneControl().commandsThisFrame = 0;
        RunInterpreter(in);
    }

    InterpreterScope scope;
    CommandList list;
    EventInterpreter in;
    // This is the game's one input state, not a copy, so values survive from one Exec to the next.
    // Tests call ClearInputState where they need a fresh start.
    InputState &input = GetGameInputState();
};

TEST_F(InputCommands, KeyInputStoresTheValueOfEachMode) {
    struct Row {
        const char *what;
        std::function<void(InputState &)> set;
        int32_t flags;
        // Directions use the keypad layout (8 up, 6 right, 2 down, 4 left, 9 up and right), keys
        // are 100 plus their index (0x1E is 30, giving 130), and stick angles run clockwise from
        // right at 900 a quarter turn, so up is 2700. The stick length is the root of the squares:
        // 3 and -4 give 5.
        int32_t expected;
        // Counts only together with flag 0x1000, which asks about one key: with 0x10 and 0x1E both
        // held, code 130 still gives 130, and with 0x10 alone it gives 0.
        int32_t code = 0;  // argument 3
    } rows[] = {
        {"nothing pressed stores 0", [](InputState &) {}, Mode(0, 1, 0x70), 0},
        {"OK held", [](InputState &s) { s.buttons[0] = 1; }, Mode(0, 0, 0x10), 10},
        {"OK not asked for", [](InputState &s) { s.buttons[0] = 1; }, Mode(0, 0, 0x20), 0},
        {"cancel held", [](InputState &s) { s.buttons[1] = 1; }, Mode(0, 0, 0x70), 11},
        {"sub held", [](InputState &s) { s.buttons[2] = 1; }, Mode(0, 0, 0x70), 12},
        {"OK before cancel", [](InputState &s) { s.buttons[0] = s.buttons[1] = 1; }, Mode(0, 0, 0x70), 10},
        {"four-way direction", [](InputState &s) { s.code4 = 6; }, Mode(0, 1), 6},
        {"eight-way direction", [](InputState &s) { s.code8 = 9; }, Mode(0, 2), 9},
        {"up held", [](InputState &s) { s.directions[kDirUp] = 1; }, Mode(0, 3), 8},
        {"down not held", [](InputState &s) { s.directions[kDirUp] = 1; }, Mode(0, 4), 0},
        {"right held", [](InputState &s) { s.directions[kDirRight] = 1; }, Mode(0, 6), 6},
        {"vertical only", [](InputState &s) { s.vertical = 2; }, Mode(0, 7), 2},
        {"a key", [](InputState &s) { s.keys[0x1E] = 1; }, Mode(1, 0), 130},
        {"Enter is no key here", [](InputState &s) { s.keys[kKeyEnter] = 1; }, Mode(1, 0), 0},
        {"the given key held", [](InputState &s) { s.keys[0x1E] = s.keys[0x10] = 1; }, Mode(1, 0, 0x1000), 130, 130},
        {"the given key not held", [](InputState &s) { s.keys[0x10] = 1; }, Mode(1, 0, 0x1000), 0, 130},
        {"a pad button", [](InputState &s) { s.padBits = PadMaskOfCode(303); }, Mode(2, 0), 303},
        {"the right mouse button", [](InputState &s) { s.mouseHeld[1] = 1; }, Mode(3, 0, 0x70), 21},
        {"the middle mouse button", [](InputState &s) { s.mouseHeld[2] = 1; }, Mode(3, 0, 0x40), 22},
        {"mouse X", [](InputState &s) { s.mouseX = 33; }, Mode(3, 1), 33},
        {"wheel", [](InputState &s) { s.wheel = -2; }, Mode(3, 3), -2},
        {"stick Y", [](InputState &s) { s.padRaw.lY = -300; }, Mode(4, 1), -300},
        {"stick down", [](InputState &s) { s.padRaw.lY = 10; }, Mode(4, 3), 900},
        {"stick left", [](InputState &s) { s.padRaw.lX = -10; }, Mode(4, 3), 1800},
        {"stick right", [](InputState &s) { s.padRaw.lX = 10; }, Mode(4, 3), 0},
        {"stick up", [](InputState &s) { s.padRaw.lY = -10; }, Mode(4, 3), 2700},
        {"stick at rest", [](InputState &) {}, Mode(4, 3), 0},
        {"stick length", [](InputState &s) { s.padRaw.lX = 3, s.padRaw.lY = -4; }, Mode(4, 4), 5},
        {"rotation stick left", [](InputState &s) { s.padRaw.lRx = -10; }, Mode(4, 7), 1800},
        {"first trigger", [](InputState &s) { s.stick[2] = 255; }, Mode(4, 9), 1000},
        {"no trigger", [](InputState &s) { s.stick[3] = -1; }, Mode(4, 10), -3},
        {"Z axis", [](InputState &s) { s.padRaw.lZ = 77; }, Mode(4, 11), 77},
        {"hat 4500, eight ways", [](InputState &s) { s.padRaw.rgdwPOV[0] = 4500; }, Mode(5, 2), 9},
        {"hat 4500, up", [](InputState &s) { s.padRaw.rgdwPOV[0] = 4500; }, Mode(5, 3), 8},
        {"hat 4500, right", [](InputState &s) { s.padRaw.rgdwPOV[0] = 4500; }, Mode(5, 6), 6},
        {"hat 4500, horizontal", [](InputState &s) { s.padRaw.rgdwPOV[0] = 4500; }, Mode(5, 8), 6},
        {"hat 22500, vertical", [](InputState &s) { s.padRaw.rgdwPOV[0] = 22500; }, Mode(5, 7), 2},
        {"hat four ways", [](InputState &s) { s.padRaw.rgdwPOV[0] = 9000, s.hat = 9000; }, Mode(5, 1), 6},
        {"hat centred", [](InputState &s) { s.hat = 0; }, Mode(5, 1), 0},
        {"no touch", [](InputState &) {}, Mode(6, 1), -1},
    };
    for (const Row &r : rows) {
        ClearInputState(input);
        r.set(input);
        // A marker no row expects, so a row expecting 0 passes only if the command really stored
        // 0.
        scope.Set(0, 12345);
        Exec(Cmd(123, {Var(0), r.flags, r.code}));
        EXPECT_EQ(scope.Get(0), r.expected) << r.what;
        // No row sets the wait bit, so even a result of 0 must not leave the interpreter waiting.
        EXPECT_EQ(in.waitKey, 0) << r.what;
    }
}

TEST_F(InputCommands, KeyInputReadsTouchesInGamePixels) {
    TOUCH_INPUT_RECORD touches = {};
    touches.pointCount = 1;
    touches.points[0].x = 100;
    touches.points[0].y = 5000;
    touches.points[0].id = -7;
    ASSERT_EQ(StoreTouchInput(&touches), 0);
    // Window pixels are divided by the scale: x 100 becomes 50. For y, 5000 / 2 = 2500 lies beyond
    // the scaled height of 480 / 2 = 240, so 240 is stored.
    GetGameStateSetup().scale = 2;
    GetGameStateSetup().screenWidth = 640;
    GetGameStateSetup().screenHeight = 480;
    struct Row {
        // Sub-modes 1, 2 and 3 ask for x, y and the id, where -7 is reported as 7. One touch is
        // stored, so index 1 and the negative index both give -1.
        int32_t sub, touch, expected;
    } rows[] = {{1, 0, 50}, {2, 0, 240}, {3, 0, 7}, {1, 1, -1}, {1, -1, -1}};
    for (const Row &r : rows) {
        Exec(Cmd(123, {Var(0), Mode(6, r.sub), r.touch}));
        EXPECT_EQ(scope.Get(0), r.expected) << r.sub << " " << r.touch;
    }
}

TEST_F(InputCommands, AWaitEndsWithANewPressOnly) {
    // OK held when the wait begins does not count; a new press does.
    ClearInputState(input);
    input.buttons[0] = 1;
    // Command 180 follows the wait as a probe: its tick count shows when the event moved on.
    Start({Cmd(123, {Var(0), Mode(0, 0, 0x10 | kWait)}), Cmd(180, {5}), Cmd(-1)});
    Frame();
    EXPECT_EQ(in.waitKey, 1);
    EXPECT_EQ(scope.Get(0), 0);
    Frame();
    EXPECT_EQ(in.waitKey, 1);
    // With the OK repeat switch on, the repeat pulse of the held button counts.
    GetScreenState().decideKeyRepeat = 1;
    input.confirmRepeat = 1;
    Frame();
    EXPECT_EQ(in.waitKey, 0);
    EXPECT_EQ(scope.Get(0), 10);
    Frame();
    EXPECT_EQ(in.waitTicks, 4) << "the event goes on in the next frame";

    // A key held since before the wait does not count; a key newly pressed does.
    ClearInputState(input);
    // Set in both the current and the previous keys, which makes it a held key and not a new
    // press.
    input.keys[0x1E] = input.previousKeys[0x1E] = 1;
    Start({Cmd(123, {Var(0), Mode(1, 0, kWait)}), Cmd(-1)});
    Frame();
    Frame();
    EXPECT_EQ(in.waitKey, 1);
    // The previous state of key 0x30 is still 0, so it counts as new. The result is 148 (100 +
    // 48), not the 130 of the key that is still held.
    input.keys[0x30] = 1;
    Frame();
    EXPECT_EQ(in.waitKey, 0);
    EXPECT_EQ(scope.Get(0), 148);

    // While the string command's text entry is open the wait does not advance.
    ClearInputState(input);
    Start({Cmd(123, {Var(0), Mode(0, 0, 0x10 | kWait)}), Cmd(-1)});
    Frame();
    GetScreenState().textEntryState = 1;
    // No poll runs in Frame, so this press stays set while text entry is open and ends the wait in
    // the first frame after it closes.
    input.buttonsPressed[0] = 1;
    Frame();
    EXPECT_EQ(in.waitKey, 1);
    GetScreenState().textEntryState = 0;
    Frame();
    EXPECT_EQ(in.waitKey, 0);
    EXPECT_EQ(scope.Get(0), 10);

    // A waited touch query with no touch stores -1 at once.
    scope.Set(0, 0);
    // The wait bit is set, yet the query finishes in its first frame: nothing is left to wait for
    // when there is no touch.
    Start({Cmd(123, {Var(0), Mode(6, 1, kWait), 0}), Cmd(-1)});
    Frame();
    EXPECT_EQ(in.waitKey, 0);
    EXPECT_EQ(scope.Get(0), -1);
}

TEST_F(InputCommands, AutoInputPressesForTheNextPoll) {
    ClearInputState(input);
    // 0x90 combines up (0x80) and down (0x10).
    Exec(Cmd(125, {0x90}));
    EXPECT_EQ(input.buttonSwitches[kInputUp].autoPress, 1);
    EXPECT_EQ(input.buttonSwitches[kInputDown].autoPress, 1);
    EXPECT_EQ(input.buttonSwitches[kInputConfirm].autoPress, 0);
    // Adds to the presses already queued: the poll below reports up and down as well as the three
    // buttons.
    Exec(Cmd(125, {0x07}));
    for (InputButton b : {kInputConfirm, kInputCancel, kInputSub}) EXPECT_EQ(input.buttonSwitches[b].autoPress, 1);
    PollInput(input);
    EXPECT_EQ(input.directions[kDirUp], 1);
    EXPECT_EQ(input.directions[kDirDown], 1);
    EXPECT_EQ(input.buttons[0], 1);
    EXPECT_EQ(input.buttonSwitches[kInputUp].autoPress, 0) << "one poll only";

    struct Row {
        int32_t code;
        // The index is the code minus 100, held within 0 to 255: 99 gives 0, 400 gives 255 and 130
        // gives 30. INT32_MIN must also end at 0, although subtracting 100 from it would overflow
        // 32 bits.
        int index;
    } keys[] = {{99, 0}, {400, 255}, {130, 30}, {INT32_MIN, 0}};
    for (const Row &r : keys) {
        ClearInputState(input);
        Exec(Cmd(125, {0x10000000, r.code}));
        for (int k = 0; k < 256; ++k) EXPECT_EQ(input.keyAutoPress[k], k == r.index ? 1 : 0) << r.code;
    }
    // The last row above pressed key 0 only, so Enter is not among the pending presses yet.
    EXPECT_TRUE(AutoInputPressedEnter() == false);
    Exec(Cmd(125, {0x10000000, 100 + kKeyEnter}));
    EXPECT_TRUE(AutoInputPressedEnter());

    ClearInputState(input);
    scope.Set(1, 77);
    // The top digit 2 selects the mouse. The low bits 0x1D leave out 0x02, so button 1 stays
    // unpressed. Argument 2 is read through variable 1 and serves both as x and as the wheel
    // amount, hence 77 twice.
    Exec(Cmd(125, {0x20000000 | 0x1D, Var(1), 88}));
    EXPECT_EQ(input.mouseAutoPress[0], 1);
    EXPECT_EQ(input.mouseAutoPress[1], 0);
    EXPECT_EQ(input.mouseAutoPress[2], 1);
    EXPECT_EQ(input.injectedMouseX, 77);
    EXPECT_EQ(input.injectedMouseY, 88);
    EXPECT_EQ(input.wheelInjected, 1);
    EXPECT_EQ(input.injectedWheel, 77);
    Exec(Cmd(125, {0x30000000 | 0xFF, 1}));  // another kind does nothing
    EXPECT_EQ(input.buttonSwitches[kInputConfirm].autoPress, 0);
}

TEST_F(InputCommands, InputEnableSwitchesButtonsKeysMouseAndPad) {
    // Level 1 on down: events still read it, the player does not.
    ClearInputState(input);
    // The 0x100 digit is the level and the low bits choose buttons as in command 125, here 0x10
    // for down.
    Exec(Cmd(126, {0x100 | 0x10}));
    EXPECT_EQ(input.buttonSwitches[kInputDown].inputEnabled, 1);
    EXPECT_EQ(input.buttonSwitches[kInputDown].playerEnabled, 0);
    EXPECT_EQ(input.buttonSwitches[kInputUp].playerEnabled, 1);
    gamestate::Fake().Key(kKeyDown, true);
    PollInput(input);
    Exec(Cmd(123, {Var(0), Mode(0, 4)}));
    EXPECT_EQ(scope.Get(0), 2);
    // The faked key stays down until released and would otherwise show up in later polls.
    gamestate::Fake().Key(kKeyDown, false);
    // Level 2 takes it from both; level 0 gives it back.
    Exec(Cmd(126, {0x200 | 0x91}));
    for (InputButton b : {kInputConfirm, kInputDown, kInputUp})
        EXPECT_EQ(input.buttonSwitches[b].inputEnabled + input.buttonSwitches[b].playerEnabled, 0);
    // Level 0 with up and down only; the sum of 2 means that both switches are on again.
    Exec(Cmd(126, {0x90}));
    EXPECT_EQ(input.buttonSwitches[kInputUp].inputEnabled + input.buttonSwitches[kInputUp].playerEnabled, 2);

    // Every key off: no key counts, an auto-pressed key still does.
    ClearInputState(input);
    // Code -1 stands for the whole keyboard, and 0x100 turns it off.
    Exec(Cmd(126, {0x10000100, -1}));
    for (int k = 0; k < 256; ++k) ASSERT_EQ(input.keyEnabled[k], 0);
    gamestate::Fake().Key(0x1E, true);
    // Code 131 is key 0x1F, a different key from the one held, so the poll can show the held key
    // blocked and the injected one let through.
    Exec(Cmd(125, {0x10000000, 131}));
    PollInput(input);
    EXPECT_EQ(input.keys[0x1E], 0);
    EXPECT_EQ(input.keys[0x1F], 1);
    gamestate::Fake().Key(0x1E, false);
    // Code 400 is limited to index 255 as in command 125, and the other keys stay off, as key 0
    // shows.
    Exec(Cmd(126, {0x10000000, 400}));  // on again, key 255 only
    EXPECT_EQ(input.keyEnabled[255], 1);
    EXPECT_EQ(input.keyEnabled[0], 0);

    struct Row {
        int32_t word;
        int mouse, pad, key0;
    } rows[] = {{0x10000101, 0, 1, 1}, {0x10000102, 1, 0, 1}, {0x10000103, 0, 0, 0}, {0x10000104, 1, 1, 1}};
    for (const Row &r : rows) {
        ClearInputState(input);
        // Code 100 names key 0, so a word that wrongly fell back to switching a single key would
        // show there. Low digit 1 turns off the mouse, 2 the pad and 3 both along with key 0,
        // while 4 changes nothing.
        Exec(Cmd(126, {r.word, 100}));
        EXPECT_EQ(input.mouseEnabled, r.mouse) << std::hex << r.word;
        EXPECT_EQ(input.padEnabled, r.pad) << std::hex << r.word;
        EXPECT_EQ(input.keyEnabled[0], r.key0) << std::hex << r.word;
    }
}

TEST_F(InputCommands, MoveDuringEventsIsOnUntilTurnedOff) {
    // Checks a newly made ScreenState, not the live one. The default 3 differs from the 1 that
    // command 230 stores, so turning the flag off and on again does not bring back the starting
    // value.
    EXPECT_EQ(ScreenState().moveDuringEvents, 3);
    Exec(Cmd(231));
    EXPECT_EQ(GetScreenState().moveDuringEvents, 0);
    Exec(Cmd(230));
    EXPECT_EQ(GetScreenState().moveDuringEvents, 1);
}

}  // namespace
