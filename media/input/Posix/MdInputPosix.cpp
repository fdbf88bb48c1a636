// The input for the native build: a key state, mouse and cursor that tests set; no pads.
#include "Posix/MdInputPosix.h"

#include <cstring>

#include "MdInput.h"

namespace {

// Keeps keyboard, mouse, wheel, cursor and touch input in one static record and answers the input
// layer's queries from it, with no device behind it. The setters write the record and the queries
// read it back, so a key or button stays as set until the next write; the wheel goes through
// AccumulateWheelDelta and TakeWheelTurns instead. Pad queries report no hardware, and a pad's
// input word can come only from keys mapped through the key table. Device calls such as
// InitInputDevices do nothing and return 0.
struct HeadlessInput {
    unsigned char keys[256];
    int mouseButtons;
    int wheel;
    int cursorX, cursorY;
    int keyTableSet;
    PAD_KEY_TABLE keyTable;
    TOUCH_INPUT_RECORD touch;
};

HeadlessInput g_input;

// The table gets its defaults on first use. Reads and writes must go through here: a key stored
// directly in g_input.keyTable before the first call would be overwritten by the defaults.
PAD_KEY_TABLE &KeyTable() {
    if (!g_input.keyTableSet) {
        FillDefaultPadKeyTable(g_input.keyTable);
        g_input.keyTableSet = 1;
    }
    return g_input.keyTable;
}

} // namespace

int SetHeadlessKeyState(int dikCode, int down) {
    if (dikCode < 0 || dikCode > 255) return -1;
    // Bit 0x80 is the down mark that IsKeyDown and GetAllKeyStates test.
    g_input.keys[dikCode] = down ? 0x80 : 0;
    return 0;
}

int SetHeadlessMouseButtons(int buttons) {
    g_input.mouseButtons = buttons;
    return 0;
}

int AddHeadlessWheelDelta(int delta) {
    AccumulateWheelDelta(&g_input.wheel, delta);
    return 0;
}

int SetHeadlessCursorPosition(int x, int y) {
    g_input.cursorX = x;
    g_input.cursorY = y;
    return 0;
}

int InitInputDevices() { return 0; }
int TerminateInputDevices() { return 0; }
int IsKeyDown(int dikCode) { return dikCode >= 0 && dikCode < 256 && (g_input.keys[dikCode] & 0x80) ? 1 : 0; }

int GetAllKeyStates(unsigned char buffer[256]) {
    if (!buffer) return -1;
    for (int i = 0; i < 256; ++i) buffer[i] = (g_input.keys[i] & 0x80) ? 1 : 0;
    return 0;
}

unsigned GetPadInputWord(int padNumber) {
    if (!(padNumber & PAD_NUMBER_ADD_KEYS)) return 0;
    // The low 12 bits carry the pad number counted from 1, so pad 1 becomes index 0.
    return ComputeKeyTableInputWord(KeyTable(), (padNumber & 0xFFF) - 1, g_input.keys);
}

int GetPadRawState(int, PAD_JOYSTICK_STATE *state) {
    if (state) ClearPadJoystickState(state);
    return -1;
}

int GetPadXInputState(int, PAD_XINPUT_STATE *state) {
    if (state) std::memset(state, 0, sizeof *state);
    return -1;
}

int IsXInputPad(int) { return -1; }
int GetPadCount() { return 0; }
int SetPadDeadZone(int, double) { return -1; }
int GetMouseButtons() { return g_input.mouseButtons; }
int GetMouseWheelTurns(int reset) { return TakeWheelTurns(&g_input.wheel, reset); }

int GetCursorClientPosition(int *x, int *y) {
    if (x) *x = g_input.cursorX;
    if (y) *y = g_input.cursorY;
    return 0;
}

int SetCursorScreenPosition(int x, int y) { return SetHeadlessCursorPosition(x, y); }
int GetTouchPointCount() { return g_input.touch.pointCount; }

int GetTouchPoint(int index, int *x, int *y, int *id, int *device, void *reserved16) {
    return ReadTouchPoint(g_input.touch, index, x, y, id, device, reserved16);
}

int StoreTouchInput(const TOUCH_INPUT_RECORD *record) {
    if (!record) return -1;
    g_input.touch = *record;
    // The stored count is held within 0 to MAX_TOUCH_POINT_NUM, whatever the record claimed.
    if (g_input.touch.pointCount < 0) g_input.touch.pointCount = 0;
    if (g_input.touch.pointCount > MAX_TOUCH_POINT_NUM) g_input.touch.pointCount = MAX_TOUCH_POINT_NUM;
    return 0;
}

int SetDirectInputWanted(int) { return 0; }
int RefreshKeyboardState() { return 0; }
int ServicePads() { return 0; }
int ResetPads() { return 0; }
int ReacquireInputDevices() { return 0; }

int SetPadKeyAssignment(int padNumber, int inputBit, const int keys[PAD_KEY_ASSIGN_NUM]) {
    if (padNumber < 1 || padNumber > MAX_PAD_NUM || inputBit < 0 || inputBit >= PAD_INPUT_BIT_NUM || !keys) return -1;
    for (int k = 0; k < PAD_KEY_ASSIGN_NUM; ++k) KeyTable()[padNumber - 1][inputBit][k] = keys[k];
    return 0;
}
