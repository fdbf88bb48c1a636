// The shared part of the input: the mapping arithmetic of pads, POV, the key-to-pad table, virtual
// keys, wheel and touch, and the mouse button logs.
#include <cstring>

#include "MdInput.h"

// Turns raw device values into the layer's common input forms and keeps the mouse button logs. An
// XInput report passes through MapXInputGamepad, which applies the dead zones and fills a joystick
// state; ComputePadInputWord reduces such a state to direction and button bits.
// ComputeKeyTableInputWord produces a word with the same bit layout from the keyboard. These
// conversions work only on their arguments, whereas the mouse functions share two ring buffers in
// this module.
int MapXInputThumb(int value, int deadZone) {
    if (value <= -32768) return -1000;
    // Also catches 32768, which a negated Y axis reaches when the thumb reports -32768.
    if (value >= 32767) return 1000;
    // The default dead zone of 22937 gives h = 11468. A value of 20000 then maps to 8532 * 1000 /
    // 21299 = 400, so the output starts near 0 at the zone's edge instead of jumping.
    const int h = static_cast<int>(static_cast<int64_t>(deadZone) * 32767 / 65536);
    // A full dead zone would make the divisor below zero.
    if (h >= 32767) return 0;
    if (value > h) return (value - h) * 1000 / (32767 - h);
    if (value < -h) return (value + h) * 1000 / (32767 - h);
    return 0;
}

int MapXInputTriggers(int leftTrigger, int rightTrigger, int deadZone) {
    // The default dead zone gives t = 89, so a left trigger at 172 yields 83 * 1000 / 166 = 500.
    const int t = static_cast<int>(static_cast<int64_t>(deadZone) * 255 / 65536);
    int z = 0;
    // Guards the division: at t = 255 both triggers are ignored.
    if (t < 255) {
        if (leftTrigger - t > 0) z += (leftTrigger - t) * 1000 / (255 - t);
        // Both triggers share one axis, so pressing them equally cancels out to 0.
        if (rightTrigger - t > 0) z -= (rightTrigger - t) * 1000 / (255 - t);
    }
    return z;
}

uint32_t MapXInputDPadToPov(unsigned buttons) {
    // Only a single direction or two adjacent ones match a case below. Opposite directions, or
    // three at once, fall through to centred.
    const bool up = buttons & XINPUT_BIT_DPAD_UP, down = buttons & XINPUT_BIT_DPAD_DOWN;
    const bool left = buttons & XINPUT_BIT_DPAD_LEFT, right = buttons & XINPUT_BIT_DPAD_RIGHT;
    if (up && !down && !left && !right) return 0;
    if (up && !down && right && !left) return 4500;
    if (right && !left && !up && !down) return 9000;
    if (down && !up && right && !left) return 13500;
    if (down && !up && !left && !right) return 18000;
    if (down && !up && left && !right) return 22500;
    if (left && !right && !up && !down) return 27000;
    if (up && !down && left && !right) return 31500;
    return 0xFFFFFFFFu;
}

void ClearPadJoystickState(PAD_JOYSTICK_STATE *joy) {
    std::memset(joy, 0, sizeof *joy);
    // Zero would mean up, so the hats need their own centred value after the memset.
    for (uint32_t &pov : joy->rgdwPOV) pov = 0xFFFFFFFFu;
}

void MapXInputGamepad(unsigned buttons, int leftTrigger, int rightTrigger, int thumbLX, int thumbLY, int thumbRX,
                      int thumbRY, int deadZone, PAD_JOYSTICK_STATE *joy, PAD_XINPUT_STATE *xinput) {
    // Either output may be null. This one gets the raw values without a dead zone; bit i goes to
    // buttons[i], so A (0x1000) lands in buttons[12].
    if (xinput) {
        for (int i = 0; i < 16; ++i) xinput->buttons[i] = (buttons >> i) & 1;
        xinput->leftTrigger = static_cast<uint8_t>(leftTrigger);
        xinput->rightTrigger = static_cast<uint8_t>(rightTrigger);
        xinput->thumbLX = static_cast<int16_t>(thumbLX);
        xinput->thumbLY = static_cast<int16_t>(thumbLY);
        xinput->thumbRX = static_cast<int16_t>(thumbRX);
        xinput->thumbRY = static_cast<int16_t>(thumbRY);
    }
    if (!joy) return;
    // Clears what the report does not supply: the sliders, Rz, POVs 1 to 3 and buttons 10 to 31.
    ClearPadJoystickState(joy);
    // The Y axes are negated: XInput counts up as positive, the joystick state down.
    joy->lX = MapXInputThumb(thumbLX, deadZone);
    joy->lY = MapXInputThumb(-thumbLY, deadZone);
    joy->lRx = MapXInputThumb(thumbRX, deadZone);
    joy->lRy = MapXInputThumb(-thumbRY, deadZone);
    joy->lZ = MapXInputTriggers(leftTrigger, rightTrigger, deadZone);
    joy->rgdwPOV[0] = MapXInputDPadToPov(buttons);
    static const unsigned kButtonBits[10] = {XINPUT_BIT_A,           XINPUT_BIT_B,         XINPUT_BIT_X,
                                             XINPUT_BIT_Y,           XINPUT_BIT_LEFT_SHOULDER,
                                             XINPUT_BIT_RIGHT_SHOULDER, XINPUT_BIT_BACK,  XINPUT_BIT_START,
                                             XINPUT_BIT_LEFT_THUMB,  XINPUT_BIT_RIGHT_THUMB};
    // The table's order sets the button numbers: A becomes button 0, which ComputePadInputWord
    // reports as 16.
    for (int i = 0; i < 10; ++i) joy->rgbButtons[i] = (buttons & kButtonBits[i]) ? 0x80 : 0;
}

// The centre lies near 32768. With the default dead zone h is 11468 and g is 21300, so 21300 to
// 44236 reads as 0, 10000 gives -530 and 50000 gives 270.
int MapWinmmAxis(unsigned value, int deadZone) {
    const int p = static_cast<int>(value & 0xFFFF);
    // The end positions are answered before the dead zone is applied, so they give full deflection
    // even when it covers the whole range.
    if (p == 0) return -1000;
    if (p == 32767) return 0;
    if (p == 65535) return 1000;
    const int h = deadZone / 2;
    const int g = 32768 - h;
    // Prevents a division by zero when the dead zone is full.
    if (g <= 0) return 0;
    if (p < g) return -((g - p) * 1000 / g);
    if (p > 32768 + h) return (p - h - 32768) * 1000 / g;
    return 0;
}

unsigned PovToDirectionBits(uint32_t pov) {
    // These are the exact angles MapXInputDPadToPov produces; nothing is rounded to the nearest
    // direction.
    switch (pov) {
    case 0: return PAD_INPUT_UP;
    case 4500: return PAD_INPUT_UP | PAD_INPUT_RIGHT;
    case 9000: return PAD_INPUT_RIGHT;
    case 13500: return PAD_INPUT_RIGHT | PAD_INPUT_DOWN;
    case 18000: return PAD_INPUT_DOWN;
    case 22500: return PAD_INPUT_DOWN | PAD_INPUT_LEFT;
    case 27000: return PAD_INPUT_LEFT;
    case 31500: return PAD_INPUT_LEFT | PAD_INPUT_UP;
    default: return 0;
    }
}

unsigned ComputePadInputWord(const PAD_JOYSTICK_STATE &joy) {
    unsigned word = 0;
    // Any nonzero axis counts as a direction, because the mapping functions have already removed
    // the dead zone.
    if (joy.lX < 0) word |= PAD_INPUT_LEFT;
    if (joy.lX > 0) word |= PAD_INPUT_RIGHT;
    if (joy.lY < 0) word |= PAD_INPUT_UP;
    if (joy.lY > 0) word |= PAD_INPUT_DOWN;
    // The hat is added to the stick, so a stick held left and a hat held right set both bits.
    word |= PovToDirectionBits(joy.rgdwPOV[0]);
    // Button 23 ends at bit 27; buttons 24 to 31 of the state have no bit in the word.
    for (int i = 0; i < 24; ++i)
        if (joy.rgbButtons[i] & 0x80) word |= 16u << i;
    return word;
}

void FillDefaultPadKeyTable(PAD_KEY_TABLE table) {
    for (int p = 0; p < MAX_PAD_NUM; ++p)
        for (int b = 0; b < PAD_INPUT_BIT_NUM; ++b)
            for (int k = 0; k < PAD_KEY_ASSIGN_NUM; ++k) table[p][b][k] = -1;
    int(*pad1)[PAD_KEY_ASSIGN_NUM] = table[0];
    // The row is the bit number in the input word, so rows 0 to 3 are down, left, right and up.
    // Slots 2 and 3 stay free.
    pad1[0][0] = MD_DIK_NUMPAD2, pad1[0][1] = MD_DIK_DOWN;
    pad1[1][0] = MD_DIK_NUMPAD4, pad1[1][1] = MD_DIK_LEFT;
    pad1[2][0] = MD_DIK_NUMPAD6, pad1[2][1] = MD_DIK_RIGHT;
    pad1[3][0] = MD_DIK_NUMPAD8, pad1[3][1] = MD_DIK_UP;
    static const int kButtons[10] = {MD_DIK_Z, MD_DIK_X, MD_DIK_C, MD_DIK_A,      MD_DIK_S,
                                     MD_DIK_D, MD_DIK_Q, MD_DIK_W, MD_DIK_ESCAPE, MD_DIK_SPACE};
    // Row 4 + i is the bit 16 << i: Z in row 4 sets 16, Space in row 13 sets 8192.
    for (int i = 0; i < 10; ++i) pad1[4 + i][0] = kButtons[i];
}

unsigned ComputeKeyTableInputWord(const PAD_KEY_TABLE table, int padIndex, const unsigned char keyState[256]) {
    // A negative index is read as the first pad, while one past the last pad gives an empty word.
    if (padIndex < 0) padIndex = 0;
    if (padIndex >= MAX_PAD_NUM) return 0;
    unsigned word = 0;
    for (int b = 0; b < PAD_INPUT_BIT_NUM; ++b)
        for (int k = 0; k < PAD_KEY_ASSIGN_NUM; ++k) {
            const int key = table[padIndex][b][k];
            // The range check skips the -1 of a free slot, so a used slot may follow a free one,
            // and it keeps other values inside keyState.
            if (key >= 0 && key < 256 && (keyState[key] & 0x80)) {
                word |= 1u << b;
                // One held key is enough to set the bit.
                break;
            }
        }
    return word;
}

int VirtualKeyToDik(int vk, int extended) {
    // Letters and digits.
    if (vk >= 'A' && vk <= 'Z') {
        // DirectInput codes follow the rows of the keyboard, not the alphabet, so letters need a
        // table.
        static const unsigned char kLetters[26] = {
            MD_DIK_A, MD_DIK_B, MD_DIK_C, MD_DIK_D, MD_DIK_E, MD_DIK_F, MD_DIK_G, MD_DIK_H, MD_DIK_I,
            MD_DIK_J, MD_DIK_K, MD_DIK_L, MD_DIK_M, MD_DIK_N, MD_DIK_O, MD_DIK_P, MD_DIK_Q, MD_DIK_R,
            MD_DIK_S, MD_DIK_T, MD_DIK_U, MD_DIK_V, MD_DIK_W, MD_DIK_X, MD_DIK_Y, MD_DIK_Z};
        return kLetters[vk - 'A'];
    }
    // The codes run 1 to 9 and then 0, so '5' gives 0x06 while '0' is handled apart.
    if (vk >= '1' && vk <= '9') return MD_DIK_1 + (vk - '1');
    if (vk == '0') return MD_DIK_0;
    // F1..F10 are consecutive, F11 and F12 apart; F13..F15 on DIK 0x64..0x66.
    if (vk >= 0x70 && vk <= 0x79) return MD_DIK_F1 + (vk - 0x70);
    if (vk == 0x7A) return MD_DIK_F11;
    if (vk == 0x7B) return MD_DIK_F12;
    if (vk >= 0x7C && vk <= 0x7E) return 0x64 + (vk - 0x7C);
    switch (vk) {
    case 0x08: return MD_DIK_BACK;
    case 0x09: return MD_DIK_TAB;
    // Enter is the only key for which the extended flag matters.
    case 0x0D: return extended ? MD_DIK_NUMPADENTER : MD_DIK_RETURN;
    // The codes without a side are reported as the left key; 0xA0 to 0xA5 below tell left from
    // right.
    case 0x10: return MD_DIK_LSHIFT;          // VK_SHIFT
    case 0x11: return MD_DIK_LCONTROL;        // VK_CONTROL
    case 0x12: return MD_DIK_LMENU;           // VK_MENU
    case 0x13: return MD_DIK_PAUSE;
    case 0x14: return MD_DIK_CAPITAL;
    case 0x15: return 0x70;                   // VK_KANA: DIK_KANA
    case 0x19: return 0x94;                   // VK_KANJI: DIK_KANJI
    case 0x1B: return MD_DIK_ESCAPE;
    case 0x1C: return 0x79;                   // VK_CONVERT: DIK_CONVERT
    case 0x1D: return 0x7B;                   // VK_NONCONVERT: DIK_NOCONVERT
    case 0x20: return MD_DIK_SPACE;
    case 0x21: return MD_DIK_PRIOR;
    case 0x22: return MD_DIK_NEXT;
    case 0x23: return MD_DIK_END;
    case 0x24: return MD_DIK_HOME;
    case 0x25: return MD_DIK_LEFT;
    case 0x26: return MD_DIK_UP;
    case 0x27: return MD_DIK_RIGHT;
    case 0x28: return MD_DIK_DOWN;
    case 0x2C: return MD_DIK_SYSRQ;           // VK_SNAPSHOT
    case 0x2D: return MD_DIK_INSERT;
    case 0x2E: return MD_DIK_DELETE;
    case 0x5B: return MD_DIK_LWIN;
    case 0x5C: return MD_DIK_RWIN;
    case 0x5D: return MD_DIK_APPS;
    case 0x60: return MD_DIK_NUMPAD0;
    case 0x61: return MD_DIK_NUMPAD1;
    case 0x62: return MD_DIK_NUMPAD2;
    case 0x63: return MD_DIK_NUMPAD3;
    case 0x64: return MD_DIK_NUMPAD4;
    case 0x65: return MD_DIK_NUMPAD5;
    case 0x66: return MD_DIK_NUMPAD6;
    case 0x67: return MD_DIK_NUMPAD7;
    case 0x68: return MD_DIK_NUMPAD8;
    case 0x69: return MD_DIK_NUMPAD9;
    case 0x6A: return MD_DIK_MULTIPLY;
    case 0x6B: return MD_DIK_ADD;
    case 0x6D: return MD_DIK_SUBTRACT;
    case 0x6E: return MD_DIK_DECIMAL;
    case 0x6F: return MD_DIK_DIVIDE;
    case 0x90: return MD_DIK_NUMLOCK;
    case 0x91: return MD_DIK_SCROLL;
    case 0xA0: return MD_DIK_LSHIFT;
    case 0xA1: return MD_DIK_RSHIFT;
    case 0xA2: return MD_DIK_LCONTROL;
    case 0xA3: return MD_DIK_RCONTROL;
    case 0xA4: return MD_DIK_LMENU;
    case 0xA5: return MD_DIK_RMENU;
    case 0xBA: return MD_DIK_SEMICOLON;       // VK_OEM_1
    case 0xBB: return MD_DIK_EQUALS;          // VK_OEM_PLUS
    case 0xBC: return MD_DIK_COMMA;
    case 0xBD: return MD_DIK_MINUS;
    case 0xBE: return MD_DIK_PERIOD;
    case 0xBF: return MD_DIK_SLASH;           // VK_OEM_2
    case 0xC0: return MD_DIK_GRAVE;           // VK_OEM_3
    case 0xDB: return MD_DIK_LBRACKET;        // VK_OEM_4
    case 0xDC: return MD_DIK_BACKSLASH;       // VK_OEM_5
    case 0xDD: return MD_DIK_RBRACKET;        // VK_OEM_6
    case 0xDE: return MD_DIK_APOSTROPHE;      // VK_OEM_7
    case 0xE2: return 0x56;                   // VK_OEM_102: DIK_OEM_102
    default: return 0;
    }
}

void AccumulateWheelDelta(int *counter, int delta) {
    if (!counter) return;
    // A change of direction takes effect at once: with 240 pending, a delta of -120 leaves -120,
    // not 120.
    if ((delta > 0 && *counter < 0) || (delta < 0 && *counter > 0)) *counter = delta;
    else *counter += delta;
}

int TakeWheelTurns(int *counter, int reset) {
    if (!counter) return 0;
    // Division and remainder both truncate toward zero: 300 gives 2 turns and leaves 60, -300
    // gives -2 and leaves -60.
    const int turns = *counter / WHEEL_NOTCH;
    if (reset) *counter %= WHEEL_NOTCH;
    return turns;
}

int ReadTouchPoint(const TOUCH_INPUT_RECORD &record, int index, int *x, int *y, int *id, int *device,
                   void *reserved16) {
    // The second upper bound keeps the read inside the array even if pointCount is larger than 16.
    if (index < 0 || index >= record.pointCount || index >= MAX_TOUCH_POINT_NUM) return -1;
    const TOUCH_INPUT_POINT &p = record.points[index];
    // Each output is optional; reserved16 has to have room for 16 bytes when given.
    if (x) *x = p.x;
    if (y) *y = p.y;
    if (id) *id = p.id;
    if (device) *device = p.device;
    if (reserved16) std::memcpy(reserved16, p.reserved, sizeof p.reserved);
    return 0;
}

// ---- Mouse button logs -----------------------------------------------------------------------

namespace {

struct MouseLogEntry {
    int button, x, y, state;
};

// A ring buffer: first is the oldest entry, and the next free slot is (first + count) % 64. With
// first = 60 and count = 10 that is slot 6.
struct MouseLog {
    MouseLogEntry entries[MOUSE_LOG_SIZE];
    int first, count;

    void Push(const MouseLogEntry &e) {
        // In a full ring the next slot is the oldest entry, so that one is given up before the
        // write.
        if (count == MOUSE_LOG_SIZE) {
            first = (first + 1) % MOUSE_LOG_SIZE;
            --count;
        }
        entries[(first + count) % MOUSE_LOG_SIZE] = e;
        ++count;
    }
    // With remove zero this only peeks, and the same entry comes back next time. An empty log
    // leaves *e untouched.
    bool Take(MouseLogEntry *e, int remove) {
        if (count == 0) return false;
        *e = entries[first];
        if (remove) {
            first = (first + 1) % MOUSE_LOG_SIZE;
            --count;
        }
        return true;
    }
};

// Static storage starts zeroed, so both logs are empty before any call to ClearMouseLogs.
MouseLog g_buttonLog, g_clickLog;

} // namespace

int StoreMouseButtonEvent(int button, int x, int y, int state) {
    g_buttonLog.Push({button, x, y, state});
    // The press is stored twice, so taking it from one log leaves it in the other.
    if (state == 0) g_clickLog.Push({button, x, y, 0});
    return 0;
}

int GetMouseButtonLog(int *button, int *x, int *y, int *state, int remove) {
    MouseLogEntry e;
    // e has no value until Take succeeds, so an empty log returns before any output is written.
    if (!g_buttonLog.Take(&e, remove)) return -1;
    if (button) *button = e.button;
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (state) *state = e.state;
    return 0;
}

// There is no state output because this log holds presses only.
int GetMouseClickLog(int *button, int *x, int *y, int remove) {
    MouseLogEntry e;
    if (!g_clickLog.Take(&e, remove)) return -1;
    if (button) *button = e.button;
    if (x) *x = e.x;
    if (y) *y = e.y;
    return 0;
}

int GetMouseButtonLogCount() { return g_buttonLog.count; }
int GetMouseClickLogCount() { return g_clickLog.count; }

int ClearMouseLogs() {
    // Resetting the indices is enough; old entries stay in memory but cannot be reached.
    g_buttonLog.first = g_buttonLog.count = 0;
    g_clickLog.first = g_clickLog.count = 0;
    return 0;
}
