// The input poll over stand-in devices: button sources and newly-pressed bytes, key repeat,
// directions (keys, stick, hat with its diagonal rule and its start check, newest wins), the
// mouse (presses inside the screen only, drags, wheel, cursor visibility, scaling), input pressed
// and switched off by commands, the replay hooks, and the pressed-key queries.
#include "app/InputPolling.h"
#include "unit/GameStateTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using gamestate::Fake;
using gamestate::GameStateScope;

enum : int { kZ = 0x2C, kX = 0x2D, kEnter = 0x1C, kSpace = 0x39, kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB,
             kRight = 0xCD, kNum8 = 0x48, kF11 = 0x57, kF12 = 0x58, kLShift = 0x2A, kA = 0x1E };

InputState &Poll() {
    PollInput(GetGameInputState());
    return GetGameInputState();
}

TEST(InputPolling, ConfirmComesFromItsKeysAndIsNewOnlyOnceWhileHeld) {
    GameStateScope scope;
    Fake().Key(kEnter, true);
    EXPECT_EQ(Poll().buttons[0], 1);
    EXPECT_EQ(GetGameInputState().buttonsPressed[0], 1);
    Fake().Key(kSpace, true);  // a second source while the first is held is no new press
    EXPECT_EQ(Poll().buttons[0], 1);
    EXPECT_EQ(GetGameInputState().buttonsPressed[0], 0);
    Fake().Key(kEnter, false);
    Fake().Key(kSpace, false);
    EXPECT_EQ(Poll().buttons[0], 0);

    struct Row {
        const char *name;
        int key;
        int button;
    } rows[] = {{"Z is Confirm's configured key", kZ, 0}, {"X is Cancel's", kX, 1}, {"left Shift is Sub", kLShift, 2},
                {"Numpad Enter is Confirm", 0x9C, 0}, {"Escape is Cancel", 0x01, 1}, {"Insert is Cancel", 0xD2, 1}};
    for (const Row &r : rows) {
        Fake().Key(r.key, true);
        EXPECT_EQ(Poll().buttons[r.button], 1) << r.name;
        Fake().Key(r.key, false);
        EXPECT_EQ(Poll().buttons[r.button], 0) << r.name;
    }
    // Pad masks and the fourth button (the left trigger).
    Fake().padBits = 0x20;
    Fake().xinput.leftTrigger = 10;
    Poll();
    EXPECT_EQ(GetGameInputState().buttons[1], 1);
    EXPECT_EQ(GetGameInputState().buttons[3], 1);
}

TEST(InputPolling, AHeldConfirmRepeatsOnFrames24_30_36) {
    GameStateScope scope;
    GetScreenState().directionRepeatWaits[0] = 24;
    GetScreenState().directionRepeatWaits[1] = 6;
    Fake().Key(kEnter, true);
    std::vector<int> pulses;
    for (int frame = 1; frame <= 40; ++frame)
        if (Poll().confirmRepeat) pulses.push_back(frame);
    EXPECT_EQ(pulses, (std::vector<int>{24, 30, 36}));
    EXPECT_EQ(GetGameInputState().confirmHeldFrames, 40);
    // At tick step 2 the waits halve: 12, 15, 18 ...
    GetStartupState().tickStep = 2;
    Fake().Key(kEnter, false);
    Poll();
    Fake().Key(kEnter, true);
    pulses.clear();
    for (int frame = 1; frame <= 18; ++frame)
        if (Poll().confirmRepeat) pulses.push_back(frame);
    EXPECT_EQ(pulses, (std::vector<int>{12, 15, 18}));
}

TEST(InputPolling, DirectionCodesNewestWinsAndTheirRepeat) {
    GameStateScope scope;
    GetScreenState().directionRepeatWaits[0] = 3;
    GetScreenState().directionRepeatWaits[1] = 2;
    Fake().Key(kUp, true);
    Poll();
    EXPECT_EQ(GetGameInputState().code8, 8);
    EXPECT_EQ(GetGameInputState().code4, 8);
    EXPECT_EQ(GetGameInputState().code8Repeat, 8);  // the first frame of a direction
    Fake().Key(kRight, true);
    Poll();
    EXPECT_EQ(GetGameInputState().code8, 9);
    EXPECT_EQ(GetGameInputState().code4, 6);  // pressed in this frame: the newest
    EXPECT_EQ(GetGameInputState().vertical, 8);
    EXPECT_EQ(GetGameInputState().horizontal, 6);
    std::vector<int> repeats;
    for (int i = 0; i < 6; ++i) repeats.push_back(Poll().code8Repeat);
    // The same 8-way code held: frames 2..7 of code 9 pulse at 3, 5, 7.
    EXPECT_EQ(repeats, (std::vector<int>{0, 9, 0, 9, 0, 9}));
    Fake().Key(kRight, false);
    Poll();
    EXPECT_EQ(GetGameInputState().code4, 8);  // the kept one released: the held one takes its place
    Fake().Key(kUp, false);
    Fake().Key(kNum8, true);
    Fake().Key(kDown, true);
    Poll();
    EXPECT_EQ(GetGameInputState().code8, 8);  // up wins over down in the 8-way code
    EXPECT_EQ(GetGameInputState().directionPressed[kDirDown], 1);
}

TEST(InputPolling, TheStickSteersWhileItsSettingIsOn) {
    GameStateScope scope;
    Fake().padCount = 1;
    Fake().raw.lX = -60;
    Fake().raw.lY = 49;
    Poll();
    EXPECT_EQ(GetGameInputState().directions[kDirLeft], 1);
    EXPECT_EQ(GetGameInputState().directions[kDirDown], 0);
    GetScreenState().stickDirectionInput = 0;
    Poll();
    EXPECT_EQ(GetGameInputState().directions[kDirLeft], 0);
}

TEST(InputPolling, ADiagonalHatReadsAsTheCardinalThatDiffersFromTheLastOne) {
    GameStateScope scope;
    Fake().padCount = 1;
    struct Row {
        const char *name;
        int before, diagonal;
        int direction;
    } rows[] = {
        {"4,500 after up reads as right", 0, 4500, kDirRight},
        {"4,500 after right reads as up", 9000, 4500, kDirUp},
        {"13,500 after down reads as right", 18000, 13500, kDirRight},
        {"13,500 after right reads as down", 9000, 13500, kDirDown},
        {"22,500 after down reads as left", 18000, 22500, kDirLeft},
        {"31,500 after up reads as left", 0, 31500, kDirLeft},
        {"31,500 after left reads as up", 27000, 31500, kDirUp},
    };
    for (const Row &r : rows) {
        Fake().Hat(r.before);
        Poll();
        Fake().Hat(r.diagonal);
        Poll();
        for (int d = 0; d < 4; ++d) EXPECT_EQ(GetGameInputState().directions[d], d == r.direction ? 1 : 0) << r.name;
        Fake().Hat(-1);
        Poll();
    }
    GetScreenState().hatDirectionInput = 0;
    Fake().Hat(0);
    EXPECT_EQ(Poll().directions[kDirUp], 0);
}

TEST(InputPolling, AHatOffCentreWhenTheSceneStartsDoesNotSteerUntilItCentres) {
    GameStateScope scope;
    Fake().padCount = 1;
    Fake().Hat(0);  // a pad whose hat reads up all the time
    CheckPadHatAtStart(GetGameInputState());
    EXPECT_EQ(GetGameInputState().hatCheck, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Poll().directions[kDirUp], 0);
    Fake().Hat(-1);  // once it reads centred, it steers again
    Poll();
    Fake().Hat(0);
    EXPECT_EQ(Poll().directions[kDirUp], 1);
    // An inactive window leaves the hat at -1, which steers nowhere.
    Fake().active = 0;
    EXPECT_EQ(Poll().directions[kDirUp], 0);
}

TEST(InputPolling, CommandsPressInputForOnePollAndSwitchInputOff) {
    GameStateScope scope;
    InputState &s = GetGameInputState();
    s.buttonSwitches[kInputConfirm].autoPress = 1;
    s.buttonSwitches[kInputDown].autoPress = 1;
    s.keyAutoPress[kA] = 1;
    s.mouseAutoPress[0] = 1;
    s.injectedMouseX = 700;
    s.wheelInjected = 1;
    s.injectedWheel = -3;
    Poll();
    EXPECT_EQ(s.buttons[0], 1);
    EXPECT_EQ(s.directions[kDirDown], 1);
    EXPECT_EQ(s.keys[kA], 1);
    EXPECT_EQ(s.mouseHeld[0], 1);
    EXPECT_EQ(s.mouseX, 640);  // clamped to the screen
    EXPECT_EQ(s.wheel, -3);
    EXPECT_EQ(s.injectedMouseX, -1000);  // cleared for the next poll
    Poll();
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.keys[kA], 0);

    // Switched off: a held key no longer counts, but a key pressed by a command still does.
    std::memset(s.keyEnabled, 0, sizeof s.keyEnabled);
    Fake().Key(kEnter, true);
    EXPECT_EQ(Poll().buttons[0], 0);
    s.keyAutoPress[kEnter] = 1;
    EXPECT_EQ(Poll().buttons[0], 1);
    std::memset(s.keyEnabled, 1, sizeof s.keyEnabled);
    s.buttonSwitches[kInputConfirm].inputEnabled = 0;
    EXPECT_EQ(Poll().buttons[0], 0);
    s.buttonSwitches[kInputConfirm].inputEnabled = 1;
    s.padEnabled = 0;
    Fake().Key(kEnter, false);
    Fake().padBits = 0x10;
    EXPECT_EQ(Poll().buttons[0], 0);
    ClearInputState(s);
    EXPECT_EQ(Poll().buttons[0], 1);
    EXPECT_EQ(s.keyEnabled[200], 1);
    EXPECT_EQ(s.stick[0], 0);
}

TEST(InputPolling, MousePressesBeginInsideTheScreenAndDragsStayHeld) {
    GameStateScope scope;
    GetGameStateSetup().screenWidth = 640;
    GetGameStateSetup().screenHeight = 480;
    InputState &s = GetGameInputState();
    Fake().cursorX = 700;  // outside
    Fake().mouseButtons = 1;
    Poll();
    EXPECT_EQ(s.mouseHeld[0], 0);
    Fake().mouseButtons = 0;
    Poll();
    Fake().cursorX = 600;
    Fake().mouseButtons = 1;
    Poll();
    EXPECT_EQ(s.mouseHeld[0], 1);
    EXPECT_EQ(s.mousePressed[0], 1);
    Fake().cursorX = 900;  // dragged out: still held
    Poll();
    EXPECT_EQ(s.mouseHeld[0], 1);
    EXPECT_EQ(s.mousePressed[0], 0);
    EXPECT_EQ(s.mouseRawX, 900);
    EXPECT_EQ(s.mouseX, 640);
    EXPECT_EQ(s.mouseDeltaX, 40);
    // Scale 2: the position is in game pixels.
    GetGameStateSetup().scale = 2;
    Fake().cursorX = 301;
    Fake().cursorY = 99;
    Poll();
    EXPECT_EQ(s.mouseX, 150);
    EXPECT_EQ(s.mouseY, 49);
}

TEST(InputPolling, TheWheelCountsOnlyAfterTwoActivePolls) {
    GameStateScope scope;
    Fake().active = 0;
    Poll();
    Fake().active = 1;
    Fake().wheel = 2;
    EXPECT_EQ(Poll().wheel, 0);  // the window was not active at the previous poll
    Fake().wheel = 2;
    EXPECT_EQ(Poll().wheel, 0);  // nor at the one before
    Fake().wheel = 2;
    EXPECT_EQ(Poll().wheel, 2);
}

TEST(InputPolling, AHiddenCursorShowsAboveTheScreenAndWhileInactive) {
    GameStateScope scope;
    GetScreenState().mousePointerShown = 0;
    struct Row {
        int active, y, settingBefore;
        std::vector<int> calls;
    } rows[] = {{1, 5, 1, {0}}, {1, 5, 0, {}}, {1, -1, 0, {}}, {1, -2, 0, {1}}, {1, -2, 1, {}}, {0, 5, 0, {1}}};
    for (const Row &r : rows) {
        Fake().active = r.active;
        Fake().cursorY = r.y;
        Fake().cursorSetting = r.settingBefore;
        Fake().visibilityCalls.clear();
        Poll();
        EXPECT_EQ(Fake().visibilityCalls, r.calls) << "active " << r.active << " y " << r.y;
    }
    GetScreenState().mousePointerShown = 1;  // the game shows the cursor: the poll leaves it alone
    Fake().visibilityCalls.clear();
    Fake().active = 0;
    Poll();
    EXPECT_TRUE(Fake().visibilityCalls.empty());
}

TEST(InputPolling, FunctionKeysCountOnlyWhileTheWindowIsActiveAndF10ReportsItsRelease) {
    GameStateScope scope;
    Fake().Key(kF12, true);
    Fake().Key(0x44, true);
    EXPECT_EQ(Poll().functionHeld[10], 1);
    EXPECT_EQ(GetGameInputState().functionPressed[10], 1);
    Fake().Key(0x44, false);
    Poll();
    EXPECT_EQ(GetGameInputState().f10Released, 1);
    Fake().active = 0;
    EXPECT_EQ(Poll().functionHeld[10], 0);
    EXPECT_EQ(GetGameInputState().keys[kF12], 0);
}

TEST(InputPolling, AReplayRecordsThePolledKeysOrPlaysItsOwn) {
    GameStateScope scope;
    static std::vector<int> recorded;
    static bool playing = false, atEnd = false;
    recorded.clear();
    playing = atEnd = false;
    g_SubsystemSteps.replayPlaying = [] { return playing; };
    g_SubsystemSteps.replayReachedEnd = [] { return atEnd; };
    g_SubsystemSteps.recordReplayKeys = [](const uint8_t dirs[4], const uint8_t buttons[4]) {
        recorded.push_back(dirs[kDirLeft] * 10 + buttons[0]);
    };
    g_SubsystemSteps.playReplayKeys = [](uint8_t dirs[4], uint8_t buttons[4]) {
        const uint8_t recordedDirs[4] = {0, 0, 0, 1}, recordedButtons[4] = {0, 1, 0, 0};
        std::memcpy(dirs, recordedDirs, 4);
        std::memcpy(buttons, recordedButtons, 4);
    };
    Fake().Key(kLeft, true);
    Fake().Key(kEnter, true);
    Poll();
    EXPECT_EQ(recorded, (std::vector<int>{11}));
    playing = true;
    GetGameInputState().buttonSwitches[kInputConfirm].autoPress = 1;  // a playing replay ignores commands
    Fake().Key(kEnter, false);
    Poll();
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_EQ(GetGameInputState().deviceButtons[0], 0);
    EXPECT_EQ(GetGameInputState().buttons[1], 1);
    EXPECT_EQ(GetGameInputState().directions[kDirRight], 1);
    EXPECT_EQ(GetGameInputState().code8, 6);
    atEnd = true;  // a replay at its end: the poll does nothing
    Fake().Key(kEnter, true);
    Poll();
    EXPECT_EQ(GetGameInputState().keys[kEnter], 0);
}

TEST(InputPolling, PressedKeyAndPadCodes) {
    GameStateScope scope;
    InputState &s = GetGameInputState();
    Fake().Key(kEnter, true);  // never counted by the scan
    Fake().Key(kA, true);
    Poll();
    int last = 99;
    EXPECT_EQ(GetPressedKeyCode(s, false, false, &last, 0), 100 + kA);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(GetPressedKeyCode(s, false, false, nullptr, 100 + kEnter), 100 + kEnter);
    EXPECT_EQ(GetPressedKeyCode(s, false, false, nullptr, 100 + kZ), 0);
    // A key held before: resetLast and skipRepeat pass over it while it stays held.
    Poll();
    EXPECT_EQ(GetPressedKeyCode(s, true, false, &last, 0), 0);
    Fake().Key(kZ, true);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(s, true, false, &last, 0), 100 + kZ);
    EXPECT_EQ(last, 100 + kZ);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(s, false, true, &last, 0), 0);

    Fake().padBits = 0x40 | 0x400;
    Poll();
    EXPECT_EQ(GetPressedPadCode(s, false, false, &last, 0), 303);
    EXPECT_EQ(GetPressedPadCode(s, false, false, nullptr, 318), 318);
    EXPECT_EQ(GetPressedPadCode(s, false, false, nullptr, 300), 0);
    Poll();
    EXPECT_EQ(GetPressedPadCode(s, false, true, &last, 0), 0);
}

TEST(InputPolling, TheFirstPollSetsPadOnesDeadZone) {
    GameStateScope scope;
    Poll();
    EXPECT_DOUBLE_EQ(Fake().deadZone, 0.15);
    Fake().deadZone = -1;
    Poll();
    EXPECT_EQ(Fake().deadZone, -1);
}

}  // namespace
