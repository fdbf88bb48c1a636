// The screen's whole-screen effect commands that the frame draws: the colour tone and the flash.
// Each takes the running interpreter (its command is `current`) and returns what the dispatcher's
// table makes of it.
#pragma once

#include <cstdint>

class EventInterpreter;

// Code 151: a tone change or a flash of the colour given in percent (100 neutral), over the frames
// given. Short form: red, green and blue in the bytes of argument 1; long form (four or more
// integer arguments): red, green and blue as operands in arguments 3, 4 and 5. A long form without
// all three is refused: the command completes without effect.
bool ExecToneCommand(EventInterpreter &interpreter);

// A tone percentage as a tone component: trunc((percent - 100) x 255 / 100), so 0 gives -255,
// 100 gives 0, 150 gives 127 and 200 gives 255.
int32_t TonePercentToComponent(int64_t percent);
