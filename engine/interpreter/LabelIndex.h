// The labels (code 212) of a command list, resolved once per list for the jumps (code 213) that
// run on it. A label or jump text without a backslash holds no control code that reads the game's
// state, so its expansion is made once and kept; texts with control codes are expanded at every
// jump, as their values may have changed. The index is kept with the list's version and built again
// when the list has another (every change to a list gives it a new one), so a list that is replaced,
// grown or edited while it runs is read as it is now, and a jump on an unchanged list costs lookups.
#pragma once

#include "data/EventCommand.h"

#include <cstdint>

class EventInterpreter;

// The index of the first label of the interpreter's list whose expanded text equals the expanded
// text of the jump command, or -1 when no label matches: the result of expanding and comparing
// every label from the top, without expanding again the texts that hold no control code.
int32_t FindJumpLabel(EventInterpreter &interpreter, const EventCommand &jump);
