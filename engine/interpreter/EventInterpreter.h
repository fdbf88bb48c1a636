// The event interpreter: one command list of a map event's page or of a common event, run command
// by command once a frame, with the waits that hold it between frames, the open branches and
// loops, and the event it has called (held by value in `child`, so calls form a chain).
//
// Interpreters live in four places: the main interpreter in the screen state (GetMainInterpreter),
// the interpreters of parallel common events and of parallel map-event pages, and the callees in
// a caller's `child`. Each is driven once a frame by RunInterpreter; all interpreters of a frame
// share one command counter (SceneControl::commandsThisFrame) and its limit of 5,000,000.
//
// Operands: a value below 1,000,000 is a literal; a larger one is a variable ID, read and written
// through the interpreter (ReadInt, ReadString, WriteInt, WriteString) so that the self variables
// and event fields of "this event" name the interpreter's own event.
#pragma once

#include "data/CommonEvent.h"
#include "data/EventCommand.h"
#include "data/InterpreterLink.h"
#include "data/VariableStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class InterpreterCharacter;

// The commands all interpreters of one frame may run together.
constexpr int kFrameCommandLimit = 5000000;
// Branch slots per interpreter (one per indent); -100 marks a closed branch.
constexpr int kBranchSlots = 500;
constexpr int32_t kBranchClosed = -100;
// Slots set to 0 when a run starts.
constexpr int kBranchSlotsClearedAtStart = 50;
// Passes of a loop started by code 170.
constexpr int32_t kEndlessLoopPasses = 2000000000;
// waitCharacterId when no move route is waited for.
constexpr int32_t kNoCharacterWait = -1000;
// Stack the program's main thread reserves (and the native tests' interpreter threads): a chain
// of 502 callees is run by recursion.
constexpr size_t kInterpreterStackBytes = 5000000;

// The plain fields of an interpreter (copied as they are).
struct InterpreterFields {
    uint8_t isMain = 0;           // the main interpreter; copied into the interpreters it calls
    int32_t depth = 0;            // call depth: 0 unless a callee
    int32_t pc = 0;               // index of the current command; -1 after the end
    uint8_t waitMessage = 0;      // a message or choice window holds the interpreter
    uint8_t waitMoves = 0;        // the wait-for-moves command waits for every forced route
    uint8_t waitKey = 0;          // the key-input command waits for a key
    int32_t mapId = 0;            // the current map when the run started
    int32_t mapEventId = -1;      // the map event the run belongs to; -1 none
    int32_t commonEventId = -1;   // the common event the run belongs to; -1 none
    int32_t waitTicks = 0;        // remaining wait in 1/60-second ticks
    int32_t branchSlots[kBranchSlots] = {};
    CommandList ownCommands;      // a copy the interpreter owns (events the main interpreter starts)
    std::vector<CommonEvent> autoRunEvents;  // main interpreter: the auto-start common events
    std::vector<int32_t> loopIndents;        // indent of each open loop, innermost last
    std::vector<int32_t> loopCounts;         // remaining passes, in step with loopIndents
    int32_t prevKeyState = 0;
    int32_t prevPadState = 0;
    int32_t textEntryHandle = 0;  // the media layer's key-input handle of an open text entry; 0 none
    int32_t textEntryTarget = 0;  // string variable that receives the entered text
    std::string textEntryText;    // the entry's initial text, then the entered text
    int32_t textEntryNoCancel = 0;
    int32_t keyInputCode = 0;
    int32_t waitDownload = 0;     // nonzero while a download this interpreter waits for runs
    int32_t waitCharacterId = kNoCharacterWait;  // the character of a waited move route (as written)
    int32_t parallel = 0;         // 1 for parallel common events and pages, inherited by callees
    int32_t returnTarget = 0;     // variable that receives the callee's return value; 0 none
    int32_t returnSource = 0;     // the callee's self variable that holds the return value
    uint8_t waitScroll = 0;       // a map scroll started by this interpreter runs
};

class EventInterpreter : public LinkableInterpreter, public InterpreterFields {
public:
    // Builds an idle interpreter (no command list).
    EventInterpreter() = default;
    // A copy runs the same list at the same place; it owns no text entry (the original does).
    EventInterpreter(const EventInterpreter &other);
    EventInterpreter(EventInterpreter &&other) noexcept;
    EventInterpreter &operator=(const EventInterpreter &other);
    EventInterpreter &operator=(EventInterpreter &&other) noexcept;
    // Destroying an interpreter with an open text entry closes the entry as cancelled.
    ~EventInterpreter() override;

    void EndWindowWait() override { waitMessage = 0; }
    void StoreChoiceResult(int slot, int32_t value) override;

    // Operand reads and variable writes in this interpreter's context.
    int32_t ReadInt(int32_t operand);
    std::string ReadString(int32_t operand);
    void WriteInt(int32_t id, int32_t value);
    void WriteString(int32_t id, const std::string &text);

    // The character an operand names: -2 the player, -3..-7 followers 0..4, -1 this event, 0 and
    // up a map event of the current map; null when there is none.
    InterpreterCharacter *FindCharacterById(int32_t operand);
    // Moves pc to the last command before the next command at the current command's indent.
    bool SkipToSameIndent();

    // The text with its control codes expanded in this interpreter's context.
    std::string ExpandText(const std::string &text, bool variablesOnly = false);

    // The command at index i, or null outside the list.
    const EventCommand *CommandAt(int32_t i) const;

    // The absolute variable ID of an operand in this interpreter's context: this common event's
    // and this event's self variables and fields (map-event self variables for the integer forms
    // only).
    int32_t AbsoluteId(int32_t id, bool integer) const;
    // True, after the report, when `id` names a map event's self variable while the interpreter
    // runs for no map event (a store there is refused).
    bool RefusesMapSelfVariable(int32_t id) const;

    const CommandList *commands = nullptr;  // the list being run; null when idle
    const EventCommand *current = nullptr;  // the command being executed
    EventInterpreter *parent = nullptr;     // the caller; null unless a callee
    std::vector<EventInterpreter> child;    // at most one: the callee

private:
    // The variable store, with its one-shot map selector set to this interpreter's map.
    VariableStore &StoreOnOwnMap();
    void TakePointersFrom(const EventInterpreter &other);
    // After a move from `from` (its fields and callees already taken): the pointers, and `from`
    // left idle without a text entry.
    void TakePointersOfMoved(EventInterpreter &from);
    void CloseTextEntryOnDestruction();
};

// The signed indent of a command.
inline int CommandIndent(const EventCommand &command) { return static_cast<int8_t>(command.indent); }
// Argument i of a command, 0 when the command has fewer.
inline int32_t CommandArg(const EventCommand &command, size_t i) {
    return i < command.intArgs.size() ? command.intArgs[i] : 0;
}
// Argument i of the interpreter's current command, 0 when it has fewer.
inline int32_t CurrentArg(const EventInterpreter &in, size_t i) { return CommandArg(*in.current, i); }
// Text i of a command, empty when the command has fewer.
const std::string &CommandText(const EventCommand &command, size_t i);

// ---- Life cycle ----------------------------------------------------------------------------------

// Idle with no command list; the main interpreter (isMain 1) rebuilds its auto-start events.
void ResetInterpreter(EventInterpreter &interpreter, bool isMain);
void ClearInterpreterStack(EventInterpreter &interpreter);
// Starts a run of `commands` (which must outlive it) for the map event and common event given.
void StartInterpreter(EventInterpreter &interpreter, const CommandList &commands, int32_t mapEventId,
                      int32_t commonEventId);
bool IsInterpreterRunning(const EventInterpreter &interpreter);
// Ends the run (command -1 and the stop, erase, title and game-end commands).
void EndEvent(EventInterpreter &interpreter);

// One turn of this frame: the deepest callee first, then the waits, then the commands.
void RunInterpreter(EventInterpreter &interpreter);
// The main interpreter's choice of the next event when it is idle.
void StartPendingEvent(EventInterpreter &interpreter);

// The main interpreter, in the screen state (made and reset as the main one on first use).
EventInterpreter &GetMainInterpreter();

// The start kind of a common event: the low 4 bits of its trigger byte (1 auto start, 2 parallel
// while its condition holds, 3 parallel always).
int GetCommonEventTrigger(const CommonEvent &event);

// A move route with its move commands' arguments read as operands (game data 230 and later), with
// the interpreter's map event taken for a while as the character's own.
MoveRoute ResolveMoveRouteOperands(EventInterpreter &interpreter, const MoveRoute &route,
                                   const InterpreterCharacter *character);

// From here on a destroyed interpreter leaves its open text entry alone (the program is ending).
void DetachInterpretersAtExit();

// ---- Where the running interpreter stands ----------------------------------------------------------

// The last recorded place: the map event, common event and line the interpreters last ran.
ExecutionLocation &LastExecutionLocation();
// The running interpreter's place (true) or the last recorded one (false), for error locations.
bool GetInterpreterExecutionLocation(ExecutionLocation &location);
// "Ev%d " / "Common%d" / " line%d" entries of an interpreter; the whole chain from it out to its
// outermost caller, or from the outermost caller down through the callees.
std::string FormatInterpreterLocation(const EventInterpreter *interpreter, bool wholeChain);
