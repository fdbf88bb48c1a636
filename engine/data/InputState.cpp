// The input record and what is computed from it alone (see InputState.h).
#include "data/InputState.h"

#include "data/KeyConfig.h"

#include <cstring>

InputState &GetGameInputState() {
    static InputState state = [] {
        InputState s;
        ClearInputState(s);
        return s;
    }();
    return state;
}

// The angle passes through unchanged up to and including 36000; the centred value and anything
// larger give -1.
int ReadPadHat(const PAD_JOYSTICK_STATE &raw) {
    return raw.rgdwPOV[0] == 0xFFFFFFFFu || raw.rgdwPOV[0] > 36000 ? -1 : static_cast<int>(raw.rgdwPOV[0]);
}

void ClearInjectedInput(InputState &s) {
    for (InputButtonSwitches &b : s.buttonSwitches) b.autoPress = 0;
    std::memset(s.keyAutoPress, 0, sizeof s.keyAutoPress);
    std::memset(s.mouseAutoPress, 0, sizeof s.mouseAutoPress);
    s.wheelInjected = 0;
    s.injectedWheel = kNoInjectedValue;
    s.injectedMouseX = s.injectedMouseY = kNoInjectedValue;
}

// The assignment resets the whole record, so the values set one by one have to come after it.
void ClearInputState(InputState &s) {
    s = InputState();
    std::memset(s.keyEnabled, 1, sizeof s.keyEnabled);
    for (InputButtonSwitches &b : s.buttonSwitches) b.inputEnabled = b.playerEnabled = 1;
    s.mouseEnabled = s.padEnabled = 1;
    s.hatCheck = 1;
    for (int &v : s.stick) v = -1;
    ClearPadJoystickState(&s.padRaw);
    ClearInjectedInput(s);
}

// A code from 100 to 355 asks about that one key and ignores the other arguments. Any other code
// scans for the lowest pressed key, so key 30 is returned as 130, and 0 means none.
int GetPressedKeyCode(const InputState &s, bool resetLast, bool skipRepeat, int *lastOut, int code) {
    if (code >= 100 && code <= 355) return s.keys[code - 100] ? code : 0;
    int unused = 0;
    int &last = lastOut ? *lastOut : unused;
    if (resetLast) last = 0;
    const bool skip = resetLast || skipRepeat;
    for (int k = 2; k <= 146; ++k) {
        if (k == kKeyEnter || k == kKeyEscape || k == kKeyLeftShift || k == kKeyRightShift || k == kKeyBackspace ||
            k == kKeySpace || k == kKeyCaps || k == kKeyKana)
            continue;
        if (!s.keys[k]) continue;
        // Passes over a key that was already down in the previous state or is the remembered one.
        // With resetLast the memory was just cleared, so only the previous state counts.
        if (skip && (100 + k == last || s.previousKeys[k])) continue;
        // The key is remembered only under resetLast; otherwise finding one clears the memory.
        last = resetLast ? 100 + k : 0;
        return 100 + k;
    }
    last = 0;
    return 0;
}

// Works as the key scan does, but codes 300 and 316 to 320 are answered only when asked for
// directly. Codes from 300 up also name keys in GetPressedKeyCode, so a code alone does not tell
// the device.
int GetPressedPadCode(const InputState &s, bool resetLast, bool skipRepeat, int *lastOut, int code) {
    if (code >= 300 && code <= 320) return (s.padBits & PadMaskOfCode(code)) ? code : 0;
    int unused = 0;
    int &last = lastOut ? *lastOut : unused;
    if (resetLast) last = 0;
    const bool skip = resetLast || skipRepeat;
    for (int c = 301; c <= 315; ++c) {
        const unsigned mask = PadMaskOfCode(c);
        if (!(s.padBits & mask)) continue;
        if (skip && (c == last || (s.previousPadBits & mask))) continue;
        last = resetLast ? c : 0;
        return c;
    }
    last = 0;
    return 0;
}
