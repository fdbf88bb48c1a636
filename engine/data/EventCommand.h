// Event commands, command lists and move routes: the records, their data-file encoding and the
// save encoding of move routes.
#pragma once

#include "data/VariableStore.h"

#include <cstdint>
#include <string>
#include <vector>

struct MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> args;
    std::string text;
};

struct MoveRoute {
    uint8_t moveType = 0;
    uint8_t animationSpeed = 3;
    uint8_t moveSpeed = 3;
    uint8_t moveFrequency = 3;
    uint8_t flags = 3;
    uint8_t option5 = 2;
    std::vector<MoveCommand> commands;

    int HasIdleAnimation() const { return (flags >> 0) & 1; }
    int HasMoveAnimation() const { return (flags >> 1) & 1; }
    int HasFixedDirection() const { return (flags >> 2) & 1; }
    int HasPassThrough() const { return (flags >> 3) & 1; }
    int IsDrawnOnTop() const { return (flags >> 4) & 1; }
    int HasExtendedHitArea() const { return (flags >> 5) & 1; }
    int IsPlacedHalfTileUp() const { return (flags >> 6) & 1; }
    int IsPlacedHalfTileLeft() const { return (flags >> 7) & 1; }
};

// One operand slot of a compiled command (filled by the common-event compiler): the command's own
// argument `argument` (a literal operand), or, when `argument` is -1, the integer variable bound in
// `variable` (re-resolved whenever the storage behind it may have moved).
struct CompiledOperand {
    int32_t argument = -1;
    IntVariableBinding variable;
};

struct EventCommand {
    std::vector<int32_t> intArgs{0}; // intArgs[0] is the command code
    uint8_t indent = 0;
    std::vector<std::string> stringArgs;
    std::vector<MoveRoute> moveRoute; // 0 or 1 entries
    std::vector<int32_t> jumpTargets; // filled by the common-event compiler
    std::vector<CompiledOperand> operandRefs; // filled by the common-event compiler

    int32_t Code() const { return intArgs.empty() ? 0 : intArgs[0]; }
};

typedef std::vector<EventCommand> CommandList;

// The int behind compiled operand i of a command: its own argument, or the bound variable's
// storage; null when the command has no such operand or the variable has no int storage now.
const int32_t *CompiledOperandSlot(const EventCommand &command, size_t i);
// The storage of a compiled operand that is a bound variable (never the command's own argument);
// null as above.
int32_t *CompiledOperandTarget(const EventCommand &command, size_t i);
// The value of compiled operand i: its slot's, or, for a variable with no storage now, the value
// read by its ID; 0 for a missing operand.
int32_t CompiledOperandValue(const EventCommand &command, size_t i);

// The most move commands a route may hold.
constexpr int32_t kMaxMoveCommands = 65536;
// The smallest encodings, for checking counts against what remains of a file.
constexpr size_t kMinEventCommandBytes = 4; // N, indent, M, R
constexpr size_t kMinMoveCommandBytes = 3;  // code, A, T
constexpr size_t kMinMoveRouteBytes = 10;   // six setting bytes, K

void InitEventCommand(EventCommand &command);
void InitMoveRoute(MoveRoute &route);
void InitMoveCommand(MoveCommand &command);
void DestroyEventCommand(EventCommand &command);
void DestroyMoveRoute(MoveRoute &route);

// Reads one command at the data reader's position. Throws kDataFileMalformed on a short or
// malformed command (argument counts of 128 or more included).
bool ReadEventCommand(EventCommand &command);
// Reads `count` commands into `list` and sets the code of the last one to -1. A count of 0 gives
// one command with code -1 (every list ends with one); a negative count is malformed.
void ReadCommandList(int32_t count, CommandList &list);

// fromSave false reads through the data reader (throws on a short file); true through the save
// stream (false and its overrun flag set on a short stream). A route of more than 65,536 commands
// (or a negative count) is refused: false, the commands left as they were.
bool ReadMoveRoute(MoveRoute &route, bool fromSave);
bool ReadMoveCommand(MoveCommand &command, bool fromSave);
// Write into the save stream at its position.
bool WriteMoveRoute(const MoveRoute &route);
bool WriteMoveCommand(const MoveCommand &command);

// The longest move text a length byte can carry (254 bytes and the NUL). Longer texts are cut at
// a UTF-8 character boundary when written.
constexpr size_t kMaxMoveText = 254;
std::string CutMoveText(const std::string &text);
