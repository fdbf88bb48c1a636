// The tone and flash command (see ScreenCommands.h).
#include "interpreter/ScreenCommands.h"

#include "interpreter/EventInterpreter.h"

#include "data/ScreenState.h"

#include <algorithm>

namespace {

// Bit 24 of argument 1: a flash instead of a tone change.
constexpr int32_t kFlashBit = 1 << 24;
// Integer arguments (the code included) from which the command is the long form, and those the
// long form needs to hold its three colour operands.
constexpr size_t kLongFormArguments = 4;
constexpr size_t kLongFormComplete = 6;

}  // namespace

int32_t TonePercentToComponent(int64_t percent) {
    // Operands read from variables may be any int; the result is clamped by the screen state.
    const int64_t component = (percent - 100) * 255 / 100;
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, component)));
}

bool ExecToneCommand(EventInterpreter &interpreter) {
    const EventCommand &command = *interpreter.current;
    const size_t count = command.intArgs.size();
    if (count >= kLongFormArguments && count < kLongFormComplete) return true;
    const int32_t packed = CommandArg(command, 1);
    int64_t percent[3];
    if (count >= kLongFormArguments) {
        for (int i = 0; i < 3; ++i) percent[i] = interpreter.ReadInt(CommandArg(command, 3 + i));
    } else {
        for (int i = 0; i < 3; ++i) percent[i] = (static_cast<uint32_t>(packed) >> (8 * i)) & 0xFF;
    }
    const int32_t frames = interpreter.ReadInt(CommandArg(command, 2));
    const int32_t r = TonePercentToComponent(percent[0]);
    const int32_t g = TonePercentToComponent(percent[1]);
    const int32_t b = TonePercentToComponent(percent[2]);
    ScreenState &screen = GetScreenState();
    if (packed & kFlashBit)
        screen.StartScreenFlash(r, g, b, frames);
    else
        screen.StartScreenToneChange(r, g, b, frames);
    return true;
}
