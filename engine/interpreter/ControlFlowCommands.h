// The commands that steer an event: conditions and their case headers, loops, labels and jumps,
// waits, the end, stop, erase, title and game-end commands, the screen hold, the closing of the
// message and choice windows, move routes and the wait for moves. Each takes the running
// interpreter (its command is `current`) and returns what the dispatcher's table makes of it.
#pragma once

#include "data/EventCommand.h"

#include <cstdint>
#include <vector>

class EventInterpreter;

bool ExecEndOfListCommand(EventInterpreter &interpreter);          // -1
bool ExecCloseChoiceCommand(EventInterpreter &interpreter);        // 104
bool ExecCloseMessageCommand(EventInterpreter &interpreter);       // 105
bool ExecVariableConditionCommand(EventInterpreter &interpreter);  // 111
bool ExecStringConditionCommand(EventInterpreter &interpreter);    // 112
bool ExecLoopCommand(EventInterpreter &interpreter);               // 170
bool ExecBreakLoopCommand(EventInterpreter &interpreter);          // 171
bool ExecStopEventCommand(EventInterpreter &interpreter);          // 172
bool ExecEraseEventCommand(EventInterpreter &interpreter);         // 173
bool ExecReturnToTitleCommand(EventInterpreter &interpreter);      // 174
bool ExecGameEndCommand(EventInterpreter &interpreter);            // 175
bool ExecLoopContinueCommand(EventInterpreter &interpreter);       // 176
bool ExecHoldScreenCommand(EventInterpreter &interpreter);         // 177
bool ExecReleaseScreenCommand(EventInterpreter &interpreter);      // 178
bool ExecCountedLoopCommand(EventInterpreter &interpreter);        // 179
bool ExecWaitCommand(EventInterpreter &interpreter);               // 180
bool ExecMoveRouteCommand(EventInterpreter &interpreter);          // 201
bool ExecWaitForMovesCommand(EventInterpreter &interpreter);       // 202
bool ExecJumpToLabelCommand(EventInterpreter &interpreter);        // 213
bool ExecBranchCaseCommand(EventInterpreter &interpreter);         // 401, 420
bool ExecBranchOtherCommand(EventInterpreter &interpreter);        // 402, 421
bool ExecLoopEndCommand(EventInterpreter &interpreter);            // 498
bool ExecBranchEndCommand(EventInterpreter &interpreter);          // 499
bool ExecStopMainEventCommand(EventInterpreter &interpreter);      // 1002

// The compiled forms the dispatcher runs inline (see CommonEventCompiler.h): a condition of one
// comparison (111000 + operator); and the loop forms 171000 (break), 176000 (continue), 179000 (a
// counted loop of no passes), 498000 and 498001 (loop ends), which do nothing while no loop is
// open.
bool ExecCompiledConditionCommand(EventInterpreter &interpreter);
bool ExecCompiledLoopCommand(EventInterpreter &interpreter);

// The compiled form of the jump to a label at index `jump` of the list, its label found by the
// texts as written: {1, the label, the loop changes' count, then (-1, -1) for a pop or (indent,
// passes) for a push each}; empty when the text holds a backslash (a control code) or no label
// has it.
std::vector<int32_t> CompileJumpToLabel(const CommandList &list, int32_t jump);

// Break: leaves the innermost loop through its loop end (nothing when no loop is open or its end
// is not found). Repeat: back to the innermost loop's start.
void LeaveLoop(EventInterpreter &interpreter);
void RepeatLoop(EventInterpreter &interpreter);
