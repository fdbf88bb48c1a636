// The event interpreter: life cycle, operand services, the main interpreter and the location
// texts (see EventInterpreter.h). The run loop is InterpreterRun.cpp.
#include "interpreter/EventInterpreter.h"

#include "interpreter/ControlCodes.h"
#include "interpreter/DebugTextCommands.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/TextEntry.h"

#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include <climits>

namespace {

// Both ends of these ranges belong to them. They cover the relative IDs that AbsoluteId turns into
// the IDs of one particular event.
constexpr int32_t kMapSelfFirst = 1100000, kMapSelfLast = 1199999;
constexpr int32_t kCommonSelfFirst = 1600000, kCommonSelfLast = 1699999;
constexpr int32_t kEventInfoFirst = 9190000, kEventInfoLast = 9199999;

// An ID computed from a base, wrapping like the 32-bit arithmetic it stands for.
int32_t WrapEventId(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

bool InRange(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

// The last two digits pick the variable within a block of 100 per common event: 1600005 in common
// event 12 becomes 15000000 + 1200 + 5 = 15001205.
int32_t CommonSelfVariableId(int32_t id, int32_t commonEventId) {
    return WrapEventId(15000000 + int64_t(commonEventId) * 100 + id % 100);
}
// Each map event has a block of 10 here: 9190003 for map event 12 becomes 9100000 + 120 + 3 =
// 9100123.
int32_t EventInfoId(int32_t id, int32_t mapEventId) { return WrapEventId(9100000 + int64_t(mapEventId) * 10 + id % 10); }
int32_t MapSelfId(int32_t id, int32_t mapEventId) { return WrapEventId(1000000 + int64_t(mapEventId) * 10 + id % 10); }

// Destroying an interpreter closes its open text entry, unless the program is ending (the media
// layer and the variables may be gone by then).
bool g_closeEntriesOnDestruction = true;

}  // namespace

// ---- Copies -------------------------------------------------------------------------------------

EventInterpreter::EventInterpreter(const EventInterpreter &other)
    : LinkableInterpreter(other), InterpreterFields(other), child(other.child) {
    // The base copies leave `commands` and `current` unset and the copied callees without a
    // parent, so this must run after the members are copied.
    TakePointersFrom(other);
    parent = nullptr;  // the owner of the copy sets it
    // The handle came along with the plain fields. Left in place, destroying the copy would close
    // the entry the original still owns.
    textEntryHandle = 0;
}

EventInterpreter::EventInterpreter(EventInterpreter &&other) noexcept
    : LinkableInterpreter(std::move(other)), InterpreterFields(std::move(other)), child(std::move(other.child)) {
    TakePointersOfMoved(other);
}

EventInterpreter &EventInterpreter::operator=(const EventInterpreter &other) {
    // The copy is complete before this interpreter changes, so `other` may be one of its own
    // callees, which the move assignment destroys.
    if (this != &other) *this = EventInterpreter(other);
    return *this;
}

EventInterpreter &EventInterpreter::operator=(EventInterpreter &&other) noexcept {
    if (this == &other) return *this;
    // Taken out first: `other` may belong to this interpreter's own callee chain.
    EventInterpreter taken(std::move(other));
    // This interpreter's own entry has to be closed before the fields are overwritten, as its
    // handle would be lost with them.
    CloseTextEntryOnDestruction();
    LinkableInterpreter::operator=(std::move(taken));
    InterpreterFields::operator=(std::move(taken));
    child = std::move(taken.child);
    // Besides setting the pointers, this zeroes the handle in `taken`; otherwise its destructor at
    // the end of this function would close the entry just taken over.
    TakePointersOfMoved(taken);
    return *this;
}

EventInterpreter::~EventInterpreter() { CloseTextEntryOnDestruction(); }

void EventInterpreter::TakePointersFrom(const EventInterpreter &other) {
    // A list the other interpreter owns was copied into ownCommands, so the pointer must go to
    // this copy. A list owned elsewhere is shared.
    commands = other.commands == &other.ownCommands ? &ownCommands : other.commands;
    current = nullptr;
    if (other.current && other.commands && commands) {
        // `current` is carried over as an index: if it was element 7 of the other list, it becomes
        // element 7 of this one. An index outside the list leaves it null.
        const ptrdiff_t index = other.current - other.commands->data();
        if (index >= 0 && static_cast<size_t>(index) < commands->size()) current = commands->data() + index;
    }
    // Copying or moving an interpreter gives it a new address, so the direct callees must be
    // pointed at this one. Deeper callees were already linked when their own callers were built.
    for (EventInterpreter &c : child) c.parent = this;
}

void EventInterpreter::TakePointersOfMoved(EventInterpreter &from) {
    // The command vector moved with its storage, so `current` still points into it.
    commands = from.commands == &from.ownCommands ? &ownCommands : from.commands;
    current = from.current;
    parent = from.parent;
    for (EventInterpreter &c : child) c.parent = this;
    // The open text entry, the list and the callees are this interpreter's now.
    from.textEntryHandle = 0;
    from.commands = nullptr;
    from.current = nullptr;
    from.child.clear();
}

void EventInterpreter::CloseTextEntryOnDestruction() {
    if (textEntryHandle != 0 && g_closeEntriesOnDestruction) CloseTextEntry(*this, TextEntryEnd::kCancelled);
}

void DetachInterpretersAtExit() { g_closeEntriesOnDestruction = false; }

// Slots outside 0..499 are ignored, so a result for a deeper indent cannot write past the array.
void EventInterpreter::StoreChoiceResult(int slot, int32_t value) {
    if (slot >= 0 && slot < kBranchSlots) branchSlots[slot] = value;
}

// ---- Operands -------------------------------------------------------------------------------------

int32_t EventInterpreter::AbsoluteId(int32_t id, bool integer) const {
    // Only integer operands convert here; as a string operand, an ID in this range is returned
    // unchanged.
    if (integer && InRange(id, kMapSelfFirst, kMapSelfLast)) return MapSelfId(id, mapEventId);
    if (InRange(id, kCommonSelfFirst, kCommonSelfLast)) return CommonSelfVariableId(id, commonEventId);
    if (InRange(id, kEventInfoFirst, kEventInfoLast)) return EventInfoId(id, mapEventId);
    return id;
}

VariableStore &EventInterpreter::StoreOnOwnMap() {
    VariableStore &store = GetVariableStore();
    // The selector is set again for every access because interpreters started on different maps
    // share the one store.
    store.selfVariableMap = mapId;
    return store;
}

bool EventInterpreter::RefusesMapSelfVariable(int32_t id) const {
    if (!InRange(id, kMapSelfFirst, kMapSelfLast) || mapEventId >= 0) return false;
    ReportInterpreterError(
        FormatDataText(DataMessageText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), {id}),
        FormatExecutionLocation(), std::string());
    return true;
}

int32_t EventInterpreter::ReadInt(int32_t operand) {
    // Negative numbers are literals too, so -1 comes back as -1 and FindCharacterById can use it
    // as a character number.
    if (operand < 1000000) return operand;
    // Without a map event a map event's self variable becomes 999,990 + slot, read as that number.
    if (InRange(operand, kMapSelfFirst, kMapSelfLast) && mapEventId < 0 && GetGameStateSetup().testPlay)
        ReportInterpreterError(SelfVariableReadWithoutEventText(operand), FormatExecutionLocation(), std::string());
    return StoreOnOwnMap().ReadIntVariable(AbsoluteId(operand, true));
}

// Unlike ReadInt this has no literal case: an operand below 1,000,000 also goes to the store as an
// ID.
std::string EventInterpreter::ReadString(int32_t operand) {
    return StoreOnOwnMap().ReadStringVariable(AbsoluteId(operand, false));
}

void EventInterpreter::WriteInt(int32_t id, int32_t value) {
    // The refusal must precede the conversion: with event number -1, 1100007 would become 999997
    // and lose its meaning as a self variable. A refused write is neither logged nor stored.
    if (InRange(id, kMapSelfFirst, kMapSelfLast) && mapEventId < 0) {
        ReportInterpreterError(
            FormatDataText(DataMessageText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                           {id}),
            std::string(), FormatExecutionLocation());
        return;
    }
    const int32_t target = AbsoluteId(id, true);
    // The watch set is keyed by absolute IDs, so the converted target is passed. The log gets the
    // value as given, before the store sees it.
    if (AnyValueWatched()) LogWatchedIntWrite(target, value);
    StoreOnOwnMap().WriteIntVariable(target, value);
}

void EventInterpreter::WriteString(int32_t id, const std::string &text) {
    const int32_t target = AbsoluteId(id, false);
    if (AnyValueWatched()) LogWatchedStringWrite(target, text);
    StoreOnOwnMap().WriteStringVariable(target, nullptr, text);
}

InterpreterCharacter *EventInterpreter::FindCharacterById(int32_t operand) {
    // The operand is read first, so a variable may hold the character number. Values -2 to -7 and
    // 0 upwards go to the lookup unchanged, and anything below -7 is rejected.
    const int32_t value = ReadInt(operand);
    int32_t id = value;
    if (value == -1) {
        if (mapEventId < 0) return nullptr;
        id = mapEventId;
    } else if (value < -7) {
        return nullptr;
    }
    const InterpreterLinks &links = GetInterpreterLinks();
    return links.findCharacter ? links.findCharacter(id) : nullptr;
}

const std::string &CommandText(const EventCommand &command, size_t i) {
    // It is static so that the returned reference stays valid after the call.
    static const std::string kEmpty;
    return i < command.stringArgs.size() ? command.stringArgs[i] : kEmpty;
}

const EventCommand *EventInterpreter::CommandAt(int32_t i) const {
    if (!commands || i < 0 || static_cast<size_t>(i) >= commands->size()) return nullptr;
    return &(*commands)[static_cast<size_t>(i)];
}

bool EventInterpreter::SkipToSameIndent() {
    if (!commands || !current) return true;
    const int indent = CommandIndent(*current);
    const int32_t last = static_cast<int32_t>(commands->size()) - 1;
    // A pc of -1 is allowed because the search starts at pc + 1, which is then the first command.
    // At or past the last command there is nothing to skip.
    if (pc < -1 || pc >= last) return true;
    while (pc < last && CommandIndent((*commands)[static_cast<size_t>(pc + 1)]) != indent) ++pc;
    // With the current command at index 4, indent 1, and indents 2, 2, 1 after it, pc stops at 6,
    // just before the match at 7. Without a match it stops at the last command. The result is true
    // in every case.
    return true;
}

std::string EventInterpreter::ExpandText(const std::string &text, bool variablesOnly) {
    return ExpandControlCodes(text, ControlCodeContext{mapEventId, commonEventId, mapId}, variablesOnly);
}

// ---- Life cycle -----------------------------------------------------------------------------------

int GetCommonEventTrigger(const CommonEvent &event) { return event.trigger & 0x0F; }

void ResetInterpreter(EventInterpreter &interpreter, bool isMain) {
    interpreter.textEntryHandle = 0;
    interpreter.depth = 0;
    interpreter.isMain = isMain ? 1 : 0;
    if (isMain) {
        // The list holds copies taken at this reset, so it is emptied first to keep a second reset
        // from entering each event twice.
        interpreter.autoRunEvents.clear();
        for (const CommonEvent &event : GetCommonEventList())
            if (GetCommonEventTrigger(event) == 1) interpreter.autoRunEvents.push_back(event);
    }
    ClearInterpreterStack(interpreter);
}

// Fields not set here keep their values, among them pc, parallel, ownCommands and waitCharacterId.
// StartInterpreter sets pc itself.
void ClearInterpreterStack(EventInterpreter &interpreter) {
    interpreter.mapId = 0;
    interpreter.mapEventId = -1;
    interpreter.commonEventId = -1;
    interpreter.waitMessage = interpreter.waitMoves = interpreter.waitKey = 0;
    interpreter.waitTicks = 0;
    interpreter.commands = nullptr;
    interpreter.current = nullptr;
    // This destroys the whole callee chain, and a callee with an open text entry closes it as
    // cancelled.
    interpreter.child.clear();
    // Only the first 50 of the 500 slots are zeroed; those for deeper indents keep what an earlier
    // run left.
    for (int i = 0; i < kBranchSlotsClearedAtStart; ++i) interpreter.branchSlots[i] = 0;
    interpreter.loopIndents.clear();
    interpreter.loopCounts.clear();
    interpreter.prevKeyState = interpreter.prevPadState = 0;
    interpreter.returnTarget = interpreter.returnSource = 0;
}

void StartInterpreter(EventInterpreter &interpreter, const CommandList &commands, int32_t mapEventId,
                      int32_t commonEventId) {
    // The clear must come first, since it resets the map, the event numbers and the list set
    // below. `commands` may be this interpreter's own ownCommands, which the clear leaves alone,
    // but not a list owned by one of its callees, which it destroys.
    ClearInterpreterStack(interpreter);
    interpreter.mapId = GetVariableHost().CurrentMapNumber();
    interpreter.mapEventId = mapEventId;
    interpreter.commonEventId = commonEventId;
    interpreter.commands = &commands;
    interpreter.pc = 0;
    for (int i = 0; i < kBranchSlotsClearedAtStart; ++i) interpreter.branchSlots[i] = 0;
}

// The list pointer alone decides this; an interpreter held by a wait still counts as running.
bool IsInterpreterRunning(const EventInterpreter &interpreter) { return interpreter.commands != nullptr; }

// Callees and waits are not touched here. Clearing `commands` is what makes the interpreter idle,
// while pc -1 marks the end.
void EndEvent(EventInterpreter &interpreter) {
    interpreter.commands = nullptr;
    interpreter.current = nullptr;
    interpreter.pc = -1;
    interpreter.loopIndents.clear();
    interpreter.loopCounts.clear();
    // While the scene is being aborted the map event is not unlocked, and mapEventId keeps its
    // number.
    if (GetSceneControl().abortByte) return;
    // The main event's map event takes back the direction it had before it turned to the player.
    const InterpreterLinks &links = GetInterpreterLinks();
    // Callees of the main interpreter also carry isMain, so depth 0 is needed to pick the
    // outermost one. mapEventId is dropped only when the unlock reports true.
    if (interpreter.isMain && interpreter.depth == 0 && interpreter.mapEventId >= 0 && links.unlockMapEvent &&
        links.unlockMapEvent(interpreter.mapEventId))
        interpreter.mapEventId = -1;
}

EventInterpreter &GetMainInterpreter() {
    InterpreterSlot &slot = GetScreenState().mainInterpreter;
    // An empty slot or one holding another type fails the cast and gets a new interpreter.
    // Resetting it as the main one also collects the auto-start common events.
    if (auto *main = dynamic_cast<EventInterpreter *>(slot.Get())) return *main;
    EventInterpreter &made = slot.Emplace<EventInterpreter>();
    ResetInterpreter(made, true);
    return made;
}

MoveRoute ResolveMoveRouteOperands(EventInterpreter &interpreter, const MoveRoute &route,
                                   const InterpreterCharacter *character) {
    // The work is done on a copy, so the route in the event data keeps its operands and can
    // resolve to new values next time.
    MoveRoute resolved = route;
    const int32_t saved = interpreter.mapEventId;
    // "This event" in the arguments must mean the character being moved, not the event that gave
    // the command. Without a character, self variables resolve as for no map event.
    interpreter.mapEventId = character ? character->MapEventId() : -1;
    for (MoveCommand &move : resolved.commands) {
        const bool keepsFirst = move.code == 28 || move.code == 55;
        for (size_t j = 0; j < move.args.size(); ++j) {
            // The first argument of codes 28 and 55 stays as written, even when it lies in the
            // range of variable IDs.
            if (keepsFirst && j == 0) continue;
            move.args[j] = interpreter.ReadInt(move.args[j]);
            // These two codes read their further arguments once more.
            if (keepsFirst) move.args[j] = interpreter.ReadInt(move.args[j]);
        }
    }
    // Later commands of the calling event need their own event number back.
    interpreter.mapEventId = saved;
    return resolved;
}

// ---- Locations ----------------------------------------------------------------------------------

ExecutionLocation &LastExecutionLocation() {
    static ExecutionLocation location;
    return location;
}

bool GetInterpreterExecutionLocation(ExecutionLocation &location) {
    const auto *running = dynamic_cast<const EventInterpreter *>(GetSceneControl().runningInterpreter.Get());
    if (!running) {
        // With nothing running, only the last recorded numbers are known, so the caller fields are
        // reset to keep a reused `location` from showing an old chain.
        const ExecutionLocation &last = LastExecutionLocation();
        location.mapEvent = last.mapEvent;
        location.commonEvent = last.commonEvent;
        location.line = last.line;
        location.calledByAnother = false;
        location.callerChain.clear();
        return false;
    }
    location.mapEvent = running->mapEventId;
    location.commonEvent = running->commonEventId;
    location.line = running->pc;
    location.calledByAnother = running->parent != nullptr;
    // Called with false, the formatter climbs from the parent to the outermost caller and then
    // descends to the deepest callee, so the text covers more than the parent alone.
    location.callerChain = running->parent ? FormatInterpreterLocation(running->parent, false) : std::string();
    return true;
}

namespace {

// Numbers of -1 are left out: map event 3 and common event 12 at pc 8 give "Ev3 Common12 line8".
std::string LocationEntry(const EventInterpreter &interpreter) {
    std::string text;
    if (interpreter.mapEventId != -1) text += "Ev" + std::to_string(interpreter.mapEventId) + " ";
    if (interpreter.commonEventId != -1) text += "Common" + std::to_string(interpreter.commonEventId);
    const int64_t line = int64_t(interpreter.pc) - (interpreter.child.empty() ? 0 : 1);
    return text + " line" + std::to_string(line);
}

}  // namespace

std::string FormatInterpreterLocation(const EventInterpreter *interpreter, bool wholeChain) {
    if (!interpreter) return std::string();
    std::string text;
    if (wholeChain) {
        // This direction lists the given interpreter first and its callers after it; its callees
        // do not appear.
        for (const EventInterpreter *i = interpreter; i; i = i->parent) {
            if (i != interpreter) text += " <- \r\n";
            text += LocationEntry(*i);
        }
        return text;
    }
    // The given interpreter only serves to find the chain: starting from a middle one gives the
    // same text as starting from the outermost.
    const EventInterpreter *outer = interpreter;
    while (outer->parent) outer = outer->parent;
    text = LocationEntry(*outer);
    // Each caller holds at most one callee, so following the front element visits the whole chain
    // down to the one without a callee.
    for (const EventInterpreter *i = outer; !i->child.empty();) {
        i = &i->child.front();
        text += " -> \r\n" + LocationEntry(*i);
    }
    return text;
}
