// The engine's input record: what the frame's input poll (app/InputPolling.h) reads from the
// keyboard, game pad 1 and the mouse, and the switches event commands set in it: buttons, keys and
// mouse buttons pressed by a command for the next poll (cleared at the end of every poll) and the
// enable flags. The poll fills it; the event interpreter's input commands read and switch it.
#pragma once

#include "MdInput.h"

#include <cstdint>

// DirectInput key indices the input record names.
enum InputKeyIndex : int {
    kKeyEscape = 0x01, kKeyBackspace = 0x0E, kKeyEnter = 0x1C, kKeyLeftCtrl = 0x1D, kKeyLeftShift = 0x2A,
    kKeyRightShift = 0x36, kKeyLeftAlt = 0x38, kKeySpace = 0x39, kKeyCaps = 0x3A, kKeyF2 = 0x3C, kKeyF10 = 0x44,
    kKeyScroll = 0x46, kKeyNum8 = 0x48, kKeyNum4 = 0x4B, kKeyNum6 = 0x4D, kKeyNum2 = 0x50, kKeyNum0 = 0x52,
    kKeyF11 = 0x57, kKeyF12 = 0x58, kKeyKana = 0x70, kKeyCancelExtra = 0x94, kKeyNumEnter = 0x9C,
    kKeyRightCtrl = 0x9D, kKeySysRq = 0xB7, kKeyRightAlt = 0xB8, kKeyPause = 0xC5, kKeyUp = 0xC8,
    kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0, kKeyInsert = 0xD2, kKeyLeftWin = 0xDB,
    kKeyRightWin = 0xDC,
};

// A forced mouse position or wheel value that is not set.
constexpr int kNoInjectedValue = -1000;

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

// Everything released, every enable flag on, the hat check on, no pressed-by-command input.
void ClearInputState(InputState &state);
void ClearInjectedInput(InputState &state);

// Pad 1's hat as read, in hundredths of a degree, or -1 when centred.
int ReadPadHat(const PAD_JOYSTICK_STATE &raw);

// The key asked for (code 100..355) when it is held, else 0. Otherwise the first held key of
// 2..146 but Enter, Escape, the Shift keys, Backspace, Space, Caps Lock and Kana, as a code; with
// resetLast or skipRepeat a key whose code is *lastOut or that was held in the previous poll is
// passed over (resetLast first forgets *lastOut). *lastOut receives the code found when resetLast
// is set, else 0. 0 when none.
int GetPressedKeyCode(const InputState &state, bool resetLast, bool skipRepeat, int *lastOut, int code);
// The same over the pad codes 301..315; a code of 300..320 asks for that button only.
int GetPressedPadCode(const InputState &state, bool resetLast, bool skipRepeat, int *lastOut, int code);
