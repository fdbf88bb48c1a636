// The engine's input poll: once per frame PollInput reads the keyboard, game pad 1 and the mouse
// through the media layer and turns them into the input record (data/InputState.h): four
// directions with a newest-wins rule and numeric direction codes, the buttons Confirm, Cancel, Sub
// and a fourth pad button, the function keys, modifiers, mouse buttons, position and wheel, each
// held and newly pressed ("newly pressed" always means held in this poll and not in the previous
// one), and key repeat. Event commands read the record; they also press buttons, keys and mouse
// buttons for one poll (the auto-press values, cleared at the end of every poll) and switch inputs
// off (the enable flags). The key configuration is the screen state's (data/KeyConfig.h).
#pragma once

#include "data/InputState.h"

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

