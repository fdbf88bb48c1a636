// The engine's input: once per frame PollInput reads the keyboard, game pad 1 and the mouse
// through the media layer and turns them into the input state: four directions with a newest-wins
// rule and numeric direction codes, the buttons Confirm, Cancel, Sub and a fourth pad button, the
// function keys, modifiers, mouse buttons, position and wheel, each held and newly pressed ("newly
// pressed" always means held in this poll and not in the previous one), and key repeat. Event
// commands read the state; they also press buttons, keys and mouse buttons for one poll (the
// auto-press values, cleared at the end of every poll) and switch inputs off (the enable flags).
// The key configuration is the screen state's (data/KeyConfig.h).
#pragma once

#include "MdInput.h"

#include <cstdint>

// The seven basic buttons of the auto-press and enable switches, in their order.
enum InputButton : int {
    kInputConfirm = 0,
    kInputCancel = 1,
    kInputSub = 2,
    kInputUp = 3,
    kInputDown = 4,
    kInputLeft = 5,
    kInputRight = 6,
    kInputButtonCount = 7,
};

// Directions in the order of the direction arrays: up, down, left, right.
enum InputDirection : int { kDirUp = 0, kDirDown = 1, kDirLeft = 2, kDirRight = 3 };

// A basic button's switches: pressed by a command for the next poll; read at all; read by the
// player's own movement and action.
struct InputButtonSwitches {
    uint8_t autoPress = 0;
    uint8_t inputEnabled = 1;
    uint8_t playerEnabled = 1;
};

struct InputState {
    uint8_t mousePrevious[3] = {};       // left, right, middle of the previous poll
    uint8_t directions[4] = {};          // up, down, left, right held
    uint8_t ctrlHeld = 0, shiftHeld = 0, ctrlPressed = 0, shiftPressed = 0, altHeld = 0;
    uint8_t directionPressed[4] = {};    // newly pressed
    uint8_t newestDirection[4] = {};     // the one direction the 4-way code keeps
    uint8_t mouseHeld[3] = {};           // left, right, middle
    uint8_t mousePressed[3] = {};
    int mouseX = 0, mouseY = 0;          // game pixels
    // Direction codes: 8 up, 2 down, 4 left, 6 right, 7/9/1/3 diagonals, 0 none.
    int code8 = 0, code4 = 0, code8Repeat = 0, code4Repeat = 0;
    int vertical = 0, horizontal = 0, verticalRepeat = 0, horizontalRepeat = 0;
    int wheel = 0;                       // notches turned in this poll
    int mouseDeltaX = 0, mouseDeltaY = 0, mousePreviousX = 0, mousePreviousY = 0;
    int mouseRawX = 0, mouseRawY = 0;    // before clamping and scaling
    // Confirm, Cancel, Sub and the fourth button: as read from the devices, then the final values
    // (a playing replay replaces them), each held and newly pressed.
    uint8_t deviceButtons[4] = {}, devicePressed[4] = {};
    uint8_t buttons[4] = {}, buttonsPressed[4] = {};
    uint8_t functionHeld[11] = {}, functionPressed[11] = {};  // F2..F12, while the window is active
    uint8_t f10Released = 0;
    uint8_t screenshotHeld = 0, screenshotPressed = 0;  // Print Screen, Scroll Lock or Pause
    uint8_t keys[256] = {};              // current: held and enabled, or pressed by a command
    uint8_t rawKeys[256] = {};           // as the devices read
    uint8_t previousKeys[256] = {};
    unsigned padBits = 0, previousPadBits = 0;
    int padPresent = 0;
    PAD_JOYSTICK_STATE padRaw = {};
    PAD_XINPUT_STATE padXInput = {};
    int hat = -1;                        // hundredths of a degree, -1 centred
    int lastCardinalHat = -1;
    int stick[4] = {-1, -1, -1, -1};     // x, y, left trigger, right trigger
    // Switches of the auto-input and input-enable commands.
    InputButtonSwitches buttonSwitches[kInputButtonCount];
    uint8_t keyAutoPress[256] = {};
    uint8_t keyEnabled[256] = {};
    uint8_t mouseAutoPress[3] = {};      // left, right, middle
    uint8_t wheelInjected = 0;
    int injectedWheel = -1000;
    int injectedMouseX = -1000, injectedMouseY = -1000;  // -1000: none
    uint8_t mouseEnabled = 1, padEnabled = 1;
    uint8_t hatCheck = 1;                // pad 1's hat read centred: the hat may steer
    uint8_t escapeHeld = 0, escapePressed = 0;
    uint8_t enterHeld = 0, enterPressed = 0;
    uint8_t windowsKeyHeld = 0, windowsKeyPressed = 0;
    int confirmHeldFrames = 0, cancelHeldFrames = 0;
    uint8_t confirmRepeat = 0, cancelRepeat = 0;
    int directionHeldFrames = 0;         // polls the same 8-way code has been held
    uint8_t activeBefore[2] = {};        // the window was active at the two previous polls
    uint8_t deadZoneSet = 0;
};

// The process-wide input state.
InputState &GetGameInputState();

// Where the poll reads the devices and shows the cursor: the media layer, or a test's stand-ins.
struct InputDevices {
    int (*isWindowActive)();
    int (*readKeys)(unsigned char keys[256]);  // 0 or 1 per key
    unsigned (*padInputWord)(int pad);
    int (*padRawState)(int pad, PAD_JOYSTICK_STATE *state);
    int (*padXInputState)(int pad, PAD_XINPUT_STATE *state);
    int (*padCount)();
    int (*setPadDeadZone)(int pad, double fraction);
    int (*mouseButtons)();
    int (*mouseWheelTurns)(int reset);
    int (*cursorPosition)(int *x, int *y);
    int (*setCursorVisible)(int shown);
    int (*cursorSetting)();
};
InputDevices &GetInputDevices();
// The media layer's functions.
InputDevices MediaLayerInputDevices();

void PollInput(InputState &state);
// The hat check for the frame loop's entry: true unless pad 1's hat is off centre now.
void CheckPadHatAtStart(InputState &state);
// Everything released, every enable flag on, the hat check on, no pressed-by-command input.
void ClearInputState(InputState &state);
void ClearInjectedInput(InputState &state);

// The key asked for (code 100..355) when it is held, else 0. Otherwise the first held key of
// 2..146 but Enter, Escape, the Shift keys, Backspace, Space, Caps Lock and Kana, as a code; with
// resetLast or skipRepeat a key whose code is *lastOut or that was held in the previous poll is
// passed over (resetLast first forgets *lastOut). *lastOut receives the code found when resetLast
// is set, else 0. 0 when none.
int GetPressedKeyCode(const InputState &state, bool resetLast, bool skipRepeat, int *lastOut, int code);
// The same over the pad codes 301..315; a code of 300..320 asks for that button only.
int GetPressedPadCode(const InputState &state, bool resetLast, bool skipRepeat, int *lastOut, int code);
