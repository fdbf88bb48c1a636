// The dispatch of event commands: ExecuteEventCommands runs the interpreter's commands from its
// pc, each by its command code's handler, until one of them has to wait, ends the frame's work of
// this interpreter, or the frame's command limit is reached.
//
// Continue commands do their work and the loop goes straight on (one count of the frame's command
// counter each); return commands hand their handler's result back: true, the command is complete
// (RunInterpreter advances and loops again), false, it runs again next frame. Codes no table holds
// do nothing and count as continue commands.
#pragma once

#include <cstdint>

class EventInterpreter;

// A command's handler: it reads its command from the interpreter's `current`.
using CommandHandler = bool (*)(EventInterpreter &interpreter);

// What the dispatcher does after a handler.
enum class AfterCommand : uint8_t {
    kContinue,     // the next command, in the same loop
    kReturn,       // return the handler's result
    kReturnTrue,   // return true whatever the handler gives
    kEndsProgram,  // the handler ends the program (returns true when the program goes on after all)
};

struct CommandEntry {
    CommandHandler handler;  // null: not built yet, the code is passed over like an unknown one
    AfterCommand after;
};

// The entry of a command code, or null for a code no table holds.
const CommandEntry *FindCommandEntry(int32_t code);

// Installs the handler of a command code that the tables hold (the parts above the interpreter
// install theirs at start-up; null passes the code over again). The code keeps its table's
// after-command kind. False, and nothing changed, for a code no table holds.
bool SetCommandHandler(int32_t code, CommandHandler handler);

// Runs commands from the interpreter's pc (see above). True when the last command it ran is
// complete, or when it stopped for the command limit or the abort byte; false when the last
// command must run again in the next frame.
bool ExecuteEventCommands(EventInterpreter &interpreter);
