// The input poll (see InputPolling.h).
#include "app/InputPolling.h"

#include "app/FrameLoop.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/GameStateSetup.h"
#include "data/KeyConfig.h"
#include "data/ScreenState.h"

#include "MdWindow.h"

#include <cstring>

namespace {

// Turns the state of the keyboard, pad and mouse into one InputState per poll: held bytes, newly
// pressed bytes, direction codes and repeat pulses. PollInput first fills the pad and keyboard
// values, and the modifier, button and direction steps then read those instead of the devices.
// Next a replay may record or replace the directions and buttons, and the press edges, held counts
// and repeats are worked out from that result. The previous poll's values live in the same
// InputState, so the edges and counts hold only when it is kept from poll to poll.
constexpr unsigned kPadLeftTrigger = 0x4000, kPadRightTrigger = 0x8000;
constexpr int kTriggerThreshold = 10;
constexpr int kStickThreshold = 50;
// The order matters: functionHeld and functionPressed use the same indices, and PollInput reads
// index 8 as F10 for f10Released.
const int kFunctionKeys[11] = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, kKeyF10, kKeyF11, kKeyF12};

// Filled from the media layer on first use and handed out by reference through GetInputDevices, so
// an entry changed there applies to later polls.
InputDevices &TheDevices() {
    static InputDevices devices = MediaLayerInputDevices();
    return devices;
}

bool Key(const InputState &s, int index) { return index >= 0 && index < 256 && s.keys[index] != 0; }

// A configured keyboard code (100..355) as a held key; any other value (a save may hold one) is none.
bool ConfiguredKey(const InputState &s, int code) { return code >= 100 && code <= 355 && Key(s, code - 100); }

// A diagonal hat value becomes the cardinal that differs from the last cardinal held.
int ResolveHat(int hat, int lastCardinal) {
    // The cardinal is kept from the last poll that had one, and a diagonal does not replace it, so
    // the answer stays steady while the diagonal is held. Up (0) rolled to 4500 gives 9000; right
    // (9000) rolled to 4500 gives 0. A centred hat (-1) passes through unchanged.
    switch (hat) {
    case 4500: return lastCardinal != 0 ? 0 : 9000;
    case 13500: return lastCardinal == 18000 ? 9000 : 18000;
    case 22500: return lastCardinal == 18000 ? 27000 : 18000;
    case 31500: return lastCardinal == 0 ? 27000 : 0;
    default: return hat;
    }
}

// Neighbouring ranges share their diagonal, so 4500 would answer for both up and right. PollPad
// has already turned exact diagonals into one cardinal by the time PollDirections asks. A negative
// value is a centred hat and points nowhere.
bool HatSays(int hat, int direction) {
    if (hat < 0) return false;
    switch (direction) {
    case kDirUp: return hat <= 4500 || (hat >= 31500 && hat <= 36000);
    case kDirRight: return hat >= 4500 && hat <= 13500;
    case kDirDown: return hat >= 13500 && hat <= 22500;
    default: return hat >= 22500 && hat <= 31500;
    }
}

// The repeat rule: a pulse when the count equals the delay or exceeds it by a multiple of the interval.
bool RepeatPulse(int count, int delay, int interval) {
    // With delay 20 and interval 5 the pulses fall on counts 20, 25, 30 and so on. The interval
    // must be at least 1 because of the remainder; PollInput clamps it.
    return count == delay || (count > delay && (count - delay) % interval == 0);
}

void PollPad(InputState &s, const InputDevices &d, bool active) {
    s.previousPadBits = s.padBits;
    if (active && s.padEnabled) {
        s.padBits = d.padInputWord(1);
        d.padRawState(1, &s.padRaw);
        d.padXInputState(1, &s.padXInput);
        if (s.padXInput.leftTrigger >= kTriggerThreshold) s.padBits |= kPadLeftTrigger;
        if (s.padXInput.rightTrigger >= kTriggerThreshold) s.padBits |= kPadRightTrigger;
        s.hat = ReadPadHat(s.padRaw);
        // Seeing the hat centred once proves that its readings can be used, which lifts the block
        // CheckPadHatAtStart may have set.
        if (s.hat == -1) s.hatCheck = 1;
    } else {
        // An inactive window or a disabled pad reads as a pad at rest, so nothing stays held while
        // input is withheld.
        s.padBits = 0;
        ClearPadJoystickState(&s.padRaw);
        std::memset(&s.padXInput, 0, sizeof s.padXInput);
        s.hat = -1;
    }
    s.padPresent = d.padCount() >= 1 ? 1 : 0;
    if (s.padPresent) {
        s.stick[0] = s.padRaw.lX;
        s.stick[1] = s.padRaw.lY;
        s.stick[2] = s.padXInput.leftTrigger;
        s.stick[3] = s.padXInput.rightTrigger;
    } else {
        s.stick[0] = s.stick[1] = 0;
        // A pad that is present but withheld gives 0 here from the cleared state, so -1 marks a
        // missing pad.
        s.stick[2] = s.stick[3] = -1;
    }
    if (s.hat == 0 || s.hat == 9000 || s.hat == 18000 || s.hat == 27000) s.lastCardinalHat = s.hat;
    else s.hat = ResolveHat(s.hat, s.lastCardinalHat);
}

void PollKeyboard(InputState &s, const InputDevices &d, bool active) {
    std::memcpy(s.previousKeys, s.keys, sizeof s.keys);
    unsigned char raw[256] = {};
    d.readKeys(raw);
    for (int k = 0; k < 256; ++k) {
        // The raw copy ignores the window's activity and the enable flags; PollModifiers takes the
        // Windows keys from it.
        s.rawKeys[k] = raw[k] ? 1 : 0;
        // An automatic press counts even when the window is inactive or the key is disabled; the
        // other two conditions gate only the device.
        s.keys[k] = ((active && raw[k] && s.keyEnabled[k]) || s.keyAutoPress[k]) ? 1 : 0;
    }
}

void PollMouse(InputState &s, const InputDevices &d, bool active, const ScreenState &screen) {
    const GameStateSetup &setup = GetGameStateSetup();
    const bool reads = active && s.mouseEnabled;
    for (int i = 0; i < 3; ++i) s.mouseHeld[i] = s.mousePressed[i] = 0;
    // Without a reading the cursor stays where the last poll left it. Injected coordinates replace
    // either source, each axis on its own.
    int x = s.mouseRawX, y = s.mouseRawY;
    if (reads) d.cursorPosition(&x, &y);
    if (s.injectedMouseX != kNoInjectedValue) x = s.injectedMouseX;
    if (s.injectedMouseY != kNoInjectedValue) y = s.injectedMouseY;
    const bool inside = x >= 0 && x <= setup.screenWidth && y >= 0 && y <= setup.screenHeight;
    const int bits = reads ? d.mouseButtons() : 0;
    static const int kBits[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        // A press cannot begin outside the screen, but a held button stays held when dragged out.
        const bool held = s.mouseAutoPress[i] || ((bits & kBits[i]) && (inside || s.mousePrevious[i]));
        s.mouseHeld[i] = held ? 1 : 0;
        s.mousePressed[i] = held && !s.mousePrevious[i] ? 1 : 0;
        // Must follow the edge test above, which needs the last poll's value. A button pressed
        // outside the screen and dragged in therefore counts as pressed on the poll in which it
        // enters.
        s.mousePrevious[i] = s.mouseHeld[i];
    }
    if (s.wheelInjected) {
        s.wheel = s.injectedWheel;
    } else if (reads) {
        const int turns = d.mouseWheelTurns(1);
        // Both preceding polls must have been active too, so the first two polls after the window
        // becomes active again report no wheel movement.
        s.wheel = s.activeBefore[0] && s.activeBefore[1] ? turns : 0;
    } else {
        s.wheel = 0;
    }
    s.activeBefore[1] = s.activeBefore[0];
    s.activeBefore[0] = active ? 1 : 0;
    // Kept before clamping and scaling, because the next poll may start from this position and
    // tests it against the screen in unscaled pixels.
    s.mouseRawX = x;
    s.mouseRawY = y;
    // With the game's pointer hidden, the system cursor still appears while the window is inactive
    // or the cursor is above the client area. At y = -1 neither branch acts, so the cursor does
    // not flicker at the edge.
    if (screen.mousePointerShown == 0) {
        if (!active) {
            d.setCursorVisible(1);
        } else if (y < -1 && d.cursorSetting() == 0) {
            d.setCursorVisible(1);
        } else if (y >= 0 && d.cursorSetting() == 1) {
            d.setCursorVisible(0);
        }
    }
    // Clamping comes before the division: with screenWidth 640 and scale 2, a raw x of 700 becomes
    // 640 and then 320. The upper bound itself is allowed.
    x = x < 0 ? 0 : x > setup.screenWidth ? setup.screenWidth : x;
    y = y < 0 ? 0 : y > setup.screenHeight ? setup.screenHeight : y;
    if (setup.scale >= 2) {
        x /= setup.scale;
        y /= setup.scale;
    }
    s.mouseX = x;
    s.mouseY = y;
    s.mouseDeltaX = x - s.mousePreviousX;
    s.mouseDeltaY = y - s.mousePreviousY;
    s.mousePreviousX = x;
    s.mousePreviousY = y;
}

// The edge is taken from the old held value, so the pressed byte has to be written first. Call it
// once per poll for each pair; a second call with the same input would clear the press.
void SetHeldAndPressed(uint8_t &held, uint8_t &pressed, bool now) {
    pressed = now && !held ? 1 : 0;
    held = now ? 1 : 0;
}

void PollModifiers(InputState &s, bool active) {
    const bool ctrl = active && (Key(s, kKeyLeftCtrl) || Key(s, kKeyRightCtrl));
    const bool shift = active && (Key(s, kKeyLeftShift) || Key(s, kKeyRightShift));
    const bool shot = active && (Key(s, kKeySysRq) || Key(s, kKeyScroll) || Key(s, kKeyPause));
    SetHeldAndPressed(s.ctrlHeld, s.ctrlPressed, ctrl);
    SetHeldAndPressed(s.shiftHeld, s.shiftPressed, shift);
    SetHeldAndPressed(s.screenshotHeld, s.screenshotPressed, shot);
    s.altHeld = active && (Key(s, kKeyLeftAlt) || Key(s, kKeyRightAlt)) ? 1 : 0;
    // Enter has no activity test of its own, so an automatic press of it counts in an inactive
    // window as well.
    SetHeldAndPressed(s.enterHeld, s.enterPressed, Key(s, kKeyEnter));
    SetHeldAndPressed(s.windowsKeyHeld, s.windowsKeyPressed, s.rawKeys[kKeyLeftWin] || s.rawKeys[kKeyRightWin]);
}

// Confirm, Cancel, Sub and the fourth button from the devices. While a replay plays the buttons
// only steer the replay: no command input, no enable flags, and their own set of keys.
void PollButtons(InputState &s, bool active, bool replay, const ScreenState &screen) {
    // Entries 0 to 2 are keyboard codes for Confirm, Cancel and Sub; entries 3 to 5 are the pad
    // bit masks for the same buttons.
    const int *cfg = screen.keyConfig;
    const unsigned pad = s.padBits;
    bool held[4];
    if (!replay) {
        held[0] = (pad & unsigned(cfg[3])) || ConfiguredKey(s, cfg[0]) || Key(s, kKeyEnter) || Key(s, kKeySpace) ||
                  Key(s, kKeyNumEnter);
        held[1] = (pad & unsigned(cfg[4])) || ConfiguredKey(s, cfg[1]) || Key(s, kKeyNum0) || Key(s, kKeyInsert) ||
                  Key(s, kKeyEscape) || Key(s, kKeyBackspace);
        held[2] = (pad & unsigned(cfg[5])) || Key(s, kKeyLeftShift) || Key(s, kKeyRightShift) ||
                  ConfiguredKey(s, cfg[2]);
        for (int b = 0; b < 3; ++b)
            held[b] = s.buttonSwitches[b].autoPress || (s.buttonSwitches[b].inputEnabled && held[b]);
    } else {
        held[0] = (pad & unsigned(cfg[3])) || ConfiguredKey(s, cfg[0]) || Key(s, kKeyEnter) || Key(s, kKeySpace);
        held[1] = (pad & unsigned(cfg[4])) || ConfiguredKey(s, cfg[1]) || Key(s, kKeyNum0) || Key(s, kKeyInsert) ||
                  Key(s, kKeyCancelExtra) || Key(s, kKeyEscape) || Key(s, kKeyBackspace);
        held[2] = (pad & unsigned(cfg[5])) || Key(s, kKeyLeftShift) || Key(s, kKeyRightShift) ||
                  ConfiguredKey(s, cfg[2]);
    }
    // The fourth button comes from the left trigger bit alone and passes through no button switch.
    held[3] = active && (pad & kPadLeftTrigger);
    for (int b = 0; b < 4; ++b) SetHeldAndPressed(s.deviceButtons[b], s.devicePressed[b], held[b]);
    SetHeldAndPressed(s.escapeHeld, s.escapePressed, Key(s, kKeyEscape));
}

void PollDirections(InputState &s, bool active, const ScreenState &screen) {
    // These tables share the index order up, down, left, right with the directions array and
    // kDirectionCodes; reorder them only together.
    static const int kArrowKeys[4] = {kKeyUp, kKeyDown, kKeyLeft, kKeyRight};
    static const int kPadKeys[4] = {kKeyNum8, kKeyNum2, kKeyNum4, kKeyNum6};
    static const int kAutoButtons[4] = {kInputUp, kInputDown, kInputLeft, kInputRight};
    const bool stickOn = screen.stickDirectionInput != 0;
    const bool stick[4] = {s.stick[1] <= -kStickThreshold, s.stick[1] >= kStickThreshold,
                           s.stick[0] <= -kStickThreshold, s.stick[0] >= kStickThreshold};
    const bool hatOn = screen.hatDirectionInput != 0 && s.hatCheck;
    for (int d = 0; d < 4; ++d) {
        const InputButtonSwitches &sw = s.buttonSwitches[kAutoButtons[d]];
        const bool devices = active && sw.inputEnabled &&
                             (Key(s, kArrowKeys[d]) || Key(s, kPadKeys[d]) || (stickOn && stick[d]));
        // The hat is tested apart from the activity check, but PollPad sets it to -1 for an
        // inactive window, so it then adds nothing.
        s.directions[d] = sw.autoPress || devices || (hatOn && HatSays(s.hat, d)) ? 1 : 0;
    }
}

// Codes follow the numeric keypad. Of two opposite directions up beats down and left beats right,
// so up, down and right together give 9.
int Code8(const uint8_t d[4]) {
    if (d[kDirUp]) return d[kDirLeft] ? 7 : d[kDirRight] ? 9 : 8;
    if (d[kDirDown]) return d[kDirLeft] ? 1 : d[kDirRight] ? 3 : 2;
    if (d[kDirLeft]) return 4;
    if (d[kDirRight]) return 6;
    return 0;
}

const int kDirectionCodes[4] = {8, 2, 4, 6};

// The newest of the held directions among `members`: a direction pressed in this poll replaces the
// kept one; when the kept one is released, the next held one in the order up, down, left, right
// after it takes its place.
int KeepNewest(const InputState &s, const int *members, int count, int kept) {
    // When several members are pressed in the same poll, the earliest in the list wins: up and
    // left together give up.
    for (int i = 0; i < count; ++i)
        if (s.directionPressed[members[i]]) return members[i];
    if (kept >= 0 && s.directions[kept]) return kept;
    // The search starts just after the released member and wraps around. If left is released while
    // up and right are held, start is 3 and right is chosen; after right it wraps to up. With
    // nothing kept it starts at the first member.
    int start = 0;
    for (int i = 0; i < count; ++i)
        if (members[i] == kept) start = i + 1;
    for (int i = 0; i < count; ++i) {
        const int d = members[(start + i) % count];
        if (s.directions[d]) return d;
    }
    return -1;
}

// Code 0, no direction, gives -1, which KeepNewest takes as nothing kept.
int DirectionOfCode(int code) {
    for (int d = 0; d < 4; ++d)
        if (kDirectionCodes[d] == code) return d;
    return -1;
}

void UpdateDirectionCodes(InputState &s, int delay, int interval) {
    static const int kAll[4] = {kDirUp, kDirDown, kDirLeft, kDirRight};
    static const int kVertical[2] = {kDirUp, kDirDown};
    static const int kHorizontal[2] = {kDirLeft, kDirRight};
    const int previousCode8 = s.code8;
    s.code8 = Code8(s.directions);
    // The kept direction is recovered from last poll's code, so code4, vertical and horizontal are
    // themselves the memory between polls.
    const int newest = KeepNewest(s, kAll, 4, DirectionOfCode(s.code4));
    for (int d = 0; d < 4; ++d) s.newestDirection[d] = d == newest ? 1 : 0;
    s.code4 = newest < 0 ? 0 : kDirectionCodes[newest];
    const int v = KeepNewest(s, kVertical, 2, DirectionOfCode(s.vertical));
    const int h = KeepNewest(s, kHorizontal, 2, DirectionOfCode(s.horizontal));
    s.vertical = v < 0 ? 0 : kDirectionCodes[v];
    s.horizontal = h < 0 ? 0 : kDirectionCodes[h];

    // Any change of the eight-way code restarts the count at 1: adding right to a long-held up
    // turns 8 into 9 and pulses at once. The count stops at the largest int instead of
    // overflowing.
    if (s.code8 == 0 || s.code8 != previousCode8) s.directionHeldFrames = s.code8 == 0 ? 0 : 1;
    else if (s.directionHeldFrames < 0x7FFFFFFF) ++s.directionHeldFrames;
    // One pulse drives all four repeat codes. With delay 20 and interval 5 it comes on frames 1,
    // 20, 25, 30.
    const bool pulse = s.directionHeldFrames == 1 || RepeatPulse(s.directionHeldFrames, delay, interval);
    s.code8Repeat = pulse ? s.code8 : 0;
    s.code4Repeat = pulse ? s.code4 : 0;
    s.verticalRepeat = pulse ? s.vertical : 0;
    s.horizontalRepeat = pulse ? s.horizontal : 0;
}

void CountHeld(int &frames, bool held) {
    if (!held) frames = 0;
    else if (frames < 0x7FFFFFFF) ++frames;
}

}  // namespace

InputDevices &GetInputDevices() { return TheDevices(); }

InputDevices MediaLayerInputDevices() {
    InputDevices d;
    d.isWindowActive = IsMainWindowActive;
    d.readKeys = GetAllKeyStates;
    d.padInputWord = GetPadInputWord;
    d.padRawState = GetPadRawState;
    d.padXInputState = GetPadXInputState;
    d.padCount = GetPadCount;
    d.setPadDeadZone = SetPadDeadZone;
    d.mouseButtons = GetMouseButtons;
    d.mouseWheelTurns = GetMouseWheelTurns;
    d.cursorPosition = GetCursorClientPosition;
    d.setCursorVisible = SetMouseCursorVisible;
    d.cursorSetting = GetMouseCursorSetting;
    return d;
}

void CheckPadHatAtStart(InputState &s) {
    const InputDevices &d = GetInputDevices();
    s.hatCheck = 1;
    GetFrameClock().Pump();
    PAD_JOYSTICK_STATE raw;
    d.padRawState(1, &raw);
    // A pad that already reports a direction here has its hat ignored by PollDirections until
    // PollPad sees it centred.
    if (ReadPadHat(raw) != -1) s.hatCheck = 0;
}

void PollInput(InputState &s) {
    const bool replay = g_SubsystemSteps.replayPlaying && g_SubsystemSteps.replayPlaying();
    // At the end of a replay the whole state stays as the last poll left it, including held
    // buttons and injected values.
    if (replay && g_SubsystemSteps.replayReachedEnd && g_SubsystemSteps.replayReachedEnd()) return;
    const InputDevices &d = GetInputDevices();
    const ScreenState &screen = GetScreenState();
    const bool active = d.isWindowActive() != 0;
    // Every held value below is computed afresh; the previous ones give the newly-pressed bytes.
    uint8_t directionsBefore[4];
    std::memcpy(directionsBefore, s.directions, sizeof directionsBefore);
    if (!s.deadZoneSet) {
        d.setPadDeadZone(1, 0.15);
        s.deadZoneSet = 1;
    }

    // The pad and keyboard must be polled first: the modifiers read the keys, and the buttons and
    // directions read both.
    PollPad(s, d, active);
    PollKeyboard(s, d, active);
    PollMouse(s, d, active, screen);
    PollModifiers(s, active);
    PollButtons(s, active, replay, screen);
    PollDirections(s, active, screen);
    uint8_t finalButtons[4];
    // The replay works on a copy, so deviceButtons keeps what the player really holds while the
    // replay supplies the game's buttons.
    std::memcpy(finalButtons, s.deviceButtons, sizeof finalButtons);
    if (!replay) {
        RUN_SUBSYSTEM_STEP(recordReplayKeys, s.directions, finalButtons);
    } else if (g_SubsystemSteps.playReplayKeys) {
        g_SubsystemSteps.playReplayKeys(s.directions, finalButtons);
    }
    // Taken after the replay step so that replayed directions also give presses, and before
    // UpdateDirectionCodes, which picks the newest direction from them.
    for (int i = 0; i < 4; ++i) s.directionPressed[i] = s.directions[i] && !directionsBefore[i] ? 1 : 0;
    for (int b = 0; b < 4; ++b) SetHeldAndPressed(s.buttons[b], s.buttonsPressed[b], finalButtons[b] != 0);
    CountHeld(s.confirmHeldFrames, s.buttons[0] != 0);
    CountHeld(s.cancelHeldFrames, s.buttons[1] != 0);

    const int step = GetStartupState().tickStep >= 1 ? GetStartupState().tickStep : 1;
    // The waits are divided by the tick step: a wait of 20 at step 2 becomes 10 polls. A wait of 1
    // would become 0 and is raised to 1, which also keeps RepeatPulse from dividing by zero.
    const int delay = screen.directionRepeatWaits[0] / step >= 1 ? screen.directionRepeatWaits[0] / step : 1;
    const int interval = screen.directionRepeatWaits[1] / step >= 1 ? screen.directionRepeatWaits[1] / step : 1;
    UpdateDirectionCodes(s, delay, interval);
    // Unlike the directions, the first held frame gives no pulse here unless the delay is 1;
    // buttonsPressed reports the initial press.
    s.confirmRepeat = s.buttons[0] && RepeatPulse(s.confirmHeldFrames, delay, interval) ? 1 : 0;
    s.cancelRepeat = s.buttons[1] && RepeatPulse(s.cancelHeldFrames, delay, interval) ? 1 : 0;

    // Saved before the loop overwrites it. Losing the window's activity while F10 is down also
    // counts as a release.
    const bool f10Before = s.functionHeld[8] != 0;
    for (int i = 0; i < 11; ++i) SetHeldAndPressed(s.functionHeld[i], s.functionPressed[i], active && Key(s, kFunctionKeys[i]));
    s.f10Released = f10Before && !s.functionHeld[8] ? 1 : 0;
    // Has to come last, since the mouse poll above still reads the injected values.
    ClearInjectedInput(s);
}
