// The input commands (see InputCommands.h).
#include "interpreter/InputCommands.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/VariableCommand.h"

#include "data/Database.h"
#include "data/GameStateSetup.h"
#include "data/InputState.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include "MdGfx.h"
#include "MdInput.h"
#include "MdInputString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kWaitBit = 1 << 7;
constexpr int32_t kGivenCodeBit = 1 << 12;
constexpr int32_t kTextEntryOpen = 1;

enum InputMode : int { kBasicMode = 0, kKeyboardMode = 1, kPadButtonMode = 2, kMouseMode = 3, kPadAxisMode = 4,
                       kPadHatMode = 5, kTouchMode = 6 };

// The basic buttons of the command bits 0, 1, 2, 4, 5, 6, 7.
struct ButtonBit {
    int32_t bit;
    InputButton button;
};
constexpr ButtonBit kButtonBits[] = {{1 << 0, kInputConfirm}, {1 << 1, kInputCancel}, {1 << 2, kInputSub},
                                     {1 << 4, kInputDown},    {1 << 5, kInputLeft},   {1 << 6, kInputRight},
                                     {1 << 7, kInputUp}};

// The key index of a key code read as an operand, clamped to 0..255.
int KeyIndex(EventInterpreter &in, int32_t operand) {
    return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(255, int64_t(in.ReadInt(operand)) - 100)));
}

// The kind of an auto input or input enable command: bits 28..31 of argument 1.
int CommandKind(int32_t word) { return static_cast<int>(static_cast<uint32_t>(word) >> 28); }

// ---- Values of the key input command -------------------------------------------------------------

// The direction or button value of the basic mode. e is cleared while a repeat switch holds its
// button: a held OK (or cancel) with repeat on keeps the repeats of what follows from counting.
int32_t BasicValue(const InputState &s, const ScreenState &screen, int32_t flags, int sub, bool waiting) {
    int32_t r = 0;
    int e = 1;
    const int okSwitch = screen.decideKeyRepeat, cancelSwitch = screen.cancelKeyRepeat;
    if (flags & 0x10) {
        int v = waiting ? s.buttonsPressed[0] : s.buttons[0];
        if (waiting && okSwitch == 1) v = std::max<int>(v, s.confirmRepeat);
        if (v) r = 10;
    }
    if (okSwitch & s.buttons[0]) e = 0;
    if (r != 0) return r;
    if (flags & 0x20) {
        int v = waiting ? s.buttonsPressed[1] : s.buttons[1];
        if (waiting && cancelSwitch == 1) v = std::max<int>(v, e & s.cancelRepeat);
        if (v) r = 11;
    }
    if (cancelSwitch & s.buttons[1]) e = 0;
    if (r != 0) return r;
    if ((flags & 0x40) && (waiting ? s.buttonsPressed[2] : s.buttons[2])) return 12;

    // A code: while waiting its repeat form (when e holds), else as held now.
    auto code = [&](int held, int repeat) { return waiting ? (e ? repeat : 0) : held; };
    // One direction: while waiting held with a repeat pulse, or newly pressed; else held.
    auto direction = [&](InputDirection d, int32_t value) -> int32_t {
        const bool on = waiting ? (s.directions[d] && s.code4Repeat != 0 && e) || s.directionPressed[d]
                                : s.directions[d] != 0;
        return on ? value : 0;
    };
    switch (sub) {
    case 1: return code(s.code4, s.code4Repeat);
    case 2: return code(s.code8, s.code8Repeat);
    case 3: return direction(kDirUp, 8);
    case 4: return direction(kDirDown, 2);
    case 5: return direction(kDirLeft, 4);
    case 6: return direction(kDirRight, 6);
    case 7: return code(s.vertical, s.verticalRepeat);
    case 8: return code(s.horizontal, s.horizontalRepeat);
    default: return 0;
    }
}

int32_t MouseValue(const InputState &s, int32_t flags, int sub, bool waiting) {
    switch (sub) {
    case 0: {
        const uint8_t *buttons = waiting ? s.mousePressed : s.mouseHeld;
        // Left, right, middle by bits 4, 5, 6.
        for (int i = 0; i < 3; ++i)
            if ((flags & (0x10 << i)) && buttons[i]) return 20 + i;
        return 0;
    }
    case 1: return s.mouseX;
    case 2: return s.mouseY;
    case 3: return s.wheel;
    default: return 0;
    }
}

// A stick's angle in tenths of a degree: right 0, down 900, left 1800, up 2700; 0 at rest.
int32_t StickAngle(int32_t h, int32_t v) {
    if (h == 0 && v == 0) return 0;
    const double tenths = std::atan2(static_cast<double>(h), -static_cast<double>(v)) * 1800.0 / kEventCommandPi;
    return static_cast<int32_t>((2700 + static_cast<int64_t>(tenths)) % 3600);
}

// A stick's length, truncated; the sum of squares in 64 bits (the same as in 32 bits for axes up
// to +-32,767, where a 32-bit sum cannot wrap).
int32_t StickLength(int32_t h, int32_t v) {
    const double length = std::sqrt(static_cast<double>(int64_t(h) * h + int64_t(v) * v));
    return static_cast<int32_t>(std::min<double>(length, INT32_MAX));
}

int32_t PadAxisValue(const InputState &s, int sub) {
    const PAD_JOYSTICK_STATE &p = s.padRaw;
    switch (sub) {
    case 1: return p.lY;
    case 2: return p.lX;
    case 3: return StickAngle(p.lX, p.lY);
    case 4: return StickLength(p.lX, p.lY);
    case 5: return p.lRy;
    case 6: return p.lRx;
    case 7: return StickAngle(p.lRx, p.lRy);
    case 8: return StickLength(p.lRx, p.lRy);
    case 9: return static_cast<int32_t>(int64_t(s.stick[2]) * 1000 / 255);
    case 10: return static_cast<int32_t>(int64_t(s.stick[3]) * 1000 / 255);
    case 11: return p.lZ;
    default: return 0;
    }
}

// The hat as numeric-keypad directions (8 up, 9 up-right, 6 right, ...); 0 when centred.
int32_t PadHatValue(const InputState &s, int sub) {
    const int raw = ReadPadHat(s.padRaw);
    if (raw == -1) return 0;
    const bool up = raw <= 4500 || raw >= 31500, right = raw >= 4500 && raw <= 13500;
    const bool down = raw >= 13500 && raw <= 22500, left = raw >= 22500 && raw <= 31500;
    switch (sub) {
    case 1:
        switch (s.hat) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
        }
    case 2: {
        static const int kEighths[8] = {8, 9, 6, 3, 2, 1, 4, 7};
        return raw % 4500 == 0 && raw < 36000 ? kEighths[raw / 4500] : 0;
    }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
    }
}

// Touch n's position in game pixels or its identifier; -1 when there is no such touch.
int32_t TouchValue(int32_t n, int sub) {
    int x = 0, y = 0, id = 0, device = 0;
    if (GetTouchPointCount() <= n || GetTouchPoint(n, &x, &y, &id, &device, nullptr) != 0) return -1;
    const GameStateSetup &setup = GetGameStateSetup();
    const int scale = std::max(1, setup.scale);
    switch (sub) {
    case 1: return std::max(0, std::min(x / scale, setup.screenWidth / scale));
    case 2: return std::max(0, std::min(y / scale, setup.screenHeight / scale));
    case 3: return static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t(id)), INT32_MAX));
    default: return -1;
    }
}

}  // namespace

void EvaluateKeyInputCommand(EventInterpreter &in) {
    if (GetSceneControl().loadedFlag || GetScreenState().textEntryState == kTextEntryOpen) return;
    const bool waiting = in.waitKey != 0;
    const EventCommand *c = in.CommandAt(waiting ? in.pc - 1 : in.pc);
    if (!c) return;
    const InputState &s = GetGameInputState();
    const int32_t flags = CommandArg(*c, 2);
    const int sub = flags & 0x0F;
    int32_t r = 0;
    switch ((flags >> 8) & 0x0F) {
    case kKeyboardMode: r = GetPressedKeyCode(s, false, waiting, &in.prevKeyState, in.keyInputCode); break;
    case kPadButtonMode: r = GetPressedPadCode(s, false, waiting, &in.prevPadState, in.keyInputCode); break;
    case kMouseMode: r = MouseValue(s, flags, sub, waiting); break;
    case kPadAxisMode: r = PadAxisValue(s, sub); break;
    case kPadHatMode: r = PadHatValue(s, sub); break;
    case kTouchMode: r = TouchValue(in.ReadInt(CommandArg(*c, 3)), sub); break;
    case kBasicMode: r = BasicValue(s, GetScreenState(), flags, sub, waiting); break;
    default: break;
    }
    if (waiting && r == 0) return;
    in.WriteInt(CommandArg(*c, 1), r);
    in.waitKey = 0;
}

bool ExecKeyInputCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flags = CommandArg(c, 2);
    in.keyInputCode = 0;
    if ((flags & kGivenCodeBit) && c.intArgs.size() >= 4) in.keyInputCode = in.ReadInt(CommandArg(c, 3));
    if (!(flags & kWaitBit)) {
        EvaluateKeyInputCommand(in);
        return true;
    }
    in.waitKey = 1;
    // What is held as the wait begins is not a new press.
    const InputState &s = GetGameInputState();
    const int mode = (flags >> 8) & 0x0F;
    if (mode == kKeyboardMode) GetPressedKeyCode(s, true, false, &in.prevKeyState, 0);
    if (mode == kPadButtonMode) GetPressedPadCode(s, true, false, &in.prevPadState, 0);
    return true;
}

bool ExecAutoInputCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t word = CommandArg(c, 1);
    InputState &s = GetGameInputState();
    switch (CommandKind(word)) {
    case 0:
        for (const ButtonBit &b : kButtonBits)
            if (word & b.bit) s.buttonSwitches[b.button].autoPress = 1;
        break;
    case 1: s.keyAutoPress[KeyIndex(in, CommandArg(c, 2))] = 1; break;
    case 2:
        // Left, right, middle by bits 0, 1, 2.
        for (int i = 0; i < 3; ++i)
            if (word & (1 << i)) s.mouseAutoPress[i] = 1;
        if (word & 0x08) {
            s.injectedMouseX = in.ReadInt(CommandArg(c, 2));
            s.injectedMouseY = in.ReadInt(CommandArg(c, 3));
        }
        if (word & 0x10) {
            s.wheelInjected = 1;
            s.injectedWheel = in.ReadInt(CommandArg(c, 2));
        }
        break;
    default: break;
    }
    return true;
}

bool ExecInputEnableCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t word = CommandArg(c, 1);
    InputState &s = GetGameInputState();
    switch (CommandKind(word)) {
    case 0: {
        // 0 on; 1 readable by events but not by the player; 2 and 3 off.
        const int level = (word >> 8) & 0x03;
        for (const ButtonBit &b : kButtonBits) {
            if (!(word & b.bit)) continue;
            s.buttonSwitches[b.button].inputEnabled = level <= 1 ? 1 : 0;
            s.buttonSwitches[b.button].playerEnabled = level == 0 ? 1 : 0;
        }
        break;
    }
    case 1: {
        const uint8_t on = (word & 0x100) ? 0 : 1;
        switch (word & 0x0F) {
        case 0:
            if (CommandArg(c, 2) == -1) {
                std::fill(std::begin(s.keyEnabled), std::end(s.keyEnabled), on);
            } else {
                s.keyEnabled[KeyIndex(in, CommandArg(c, 2))] = on;
            }
            break;
        case 1: s.mouseEnabled = on; break;
        case 2: s.padEnabled = on; break;
        case 3:
            std::fill(std::begin(s.keyEnabled), std::end(s.keyEnabled), on);
            s.mouseEnabled = s.padEnabled = on;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return true;
}

bool ExecMoveDuringEventsOnCommand(EventInterpreter &) {
    GetScreenState().moveDuringEvents = 1;
    return true;
}

bool ExecMoveDuringEventsOffCommand(EventInterpreter &) {
    GetScreenState().moveDuringEvents = 0;
    return true;
}

bool AutoInputPressedEnter() { return GetGameInputState().keyAutoPress[kKeyEnter] != 0; }

void DrawInterpreterKeyInput(const EventInterpreter &interpreter) {
    const EventInterpreter *deepest = &interpreter;
    while (!deepest->child.empty()) deepest = &deepest->child.front();
    if (deepest->textEntryHandle == 0) return;

    // Seven colours of system database type 12 (rows 10, 11, 12: red, green, blue in fields
    // 0..2), three zeros, and seven slots kept; each a pair of the low and high word.
    const Database &system = GetSystemDatabase();
    auto colour = [&system](int row) {
        auto channel = [&](int field) { return std::max(0, system.GetDatabaseInt(12, row, field)); };
        return static_cast<int>(PackScreenColor(channel(0), channel(1), channel(2)));
    };
    static const int kRows[7] = {10, 10, 11, 10, 12, 10, 12};
    int pairs[KEY_INPUT_COLOR_PAIR_NUM * 2];
    for (int i = 0; i < KEY_INPUT_COLOR_PAIR_NUM; ++i) {
        pairs[2 * i] = i < 7 ? colour(kRows[i]) : i < 10 ? 0 : -1;
        pairs[2 * i + 1] = i < 10 ? 0 : -1;
    }
    SetKeyInputColors(pairs);

    const ScreenState &screen = GetScreenState();
    static const int kFontTypes[4] = {0, 34, 1, 35};
    const InterpreterLinks &links = GetInterpreterLinks();
    const int mode = screen.keyboardInputAntialiasing;
    if (mode >= 0 && mode <= 3 && links.setTextEntryFontType) links.setTextEntryFontType(kFontTypes[mode]);

    const int scale = GetGameStateSetup().scale;
    DrawKeyInputField(screen.keyboardTextX * scale, screen.keyboardTextY * scale, deepest->textEntryHandle, 1);
}
