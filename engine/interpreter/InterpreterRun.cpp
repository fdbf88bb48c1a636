// The interpreter's turn of a frame and the main interpreter's choice of its next event (see
// EventInterpreter.h).
#include "interpreter/CommandDispatch.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/TextEntry.h"

#include "data/Database.h"
#include "data/DataText.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include <algorithm>
#include <climits>

namespace {

// The step is never below 1, so a tick wait counted down by it always comes to an end.
int TickStep() {
    const InterpreterLinks &links = GetInterpreterLinks();
    const int step = links.tickStep ? links.tickStep() : 1;
    return step >= 1 ? step : 1;
}

// A running transition that waits (or runs twice) holds every interpreter.
bool TransitionHoldsEvents(const SceneControl &control) {
    return control.transitionActive && (control.transitionMaskFlag || control.capturePending);
}

// The record is what the error reports name as the place of execution, so it must be renewed
// whenever another interpreter or another command takes over.
void RecordLocation(const EventInterpreter &interpreter) {
    ExecutionLocation &location = LastExecutionLocation();
    location.mapEvent = interpreter.mapEventId;
    location.commonEvent = interpreter.commonEventId;
    location.line = interpreter.pc;
}

// More than the frame's limit of commands: a suspected endless loop.
void ReportCommandLimit() {
    const InterpreterLinks &links = GetInterpreterLinks();
    const uint64_t now = links.nowMicroseconds ? links.nowMicroseconds() : 0;
    const uint64_t start = links.frameStartMicroseconds ? links.frameStartMicroseconds() : 0;
    // The test for now > start keeps the unsigned difference from wrapping when the clocks are
    // unset or out of order; the cap makes the value fit the message's number.
    const int64_t elapsed = static_cast<int64_t>(std::min<uint64_t>(now > start ? (now - start) / 1000 : 0, INT32_MAX));
    const int step = TickStep();
    std::string second;
    // The slow-frame line is added from 17 ms per tick step: with a step of 2 it appears from 34
    // ms on and names 32 ms as the goal.
    if (elapsed >= int64_t(17) * step)
        second = FormatDataText(
            DataMessageText("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
            {static_cast<long long>(elapsed), 16 * step});
    ReportInterpreterError(DataMessageText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                           second, FormatExecutionLocation());
}

// The stop-main-event request, honoured by the main interpreter (and the callees it made).
void StopMainEvent(EventInterpreter &interpreter) {
    const InterpreterLinks &links = GetInterpreterLinks();
    interpreter.child.clear();
    if (interpreter.textEntryHandle != 0) CloseTextEntry(interpreter, TextEntryEnd::kCancelled);
    interpreter.waitDownload = 0;
    if (interpreter.waitMessage) {
        if (links.closeMessageWindows) {
            links.closeMessageWindows();
        } else {
            interpreter.waitMessage = 0;  // no window holds it
        }
        // Closes the branch slots of the levels around the command at pc: at indent 3 these are
        // slots 0, 1 and 2. The cap at kBranchSlots keeps the loop inside the array, and without a
        // command at pc no slot is touched.
        const EventCommand *command = interpreter.CommandAt(interpreter.pc);
        const int indent = command ? std::min(CommandIndent(*command), kBranchSlots) : 0;
        for (int i = 0; i < indent; ++i) interpreter.branchSlots[i] = kBranchClosed;
    }
    SceneControl &control = GetSceneControl();
    // Without the cancel, Waits would go on holding every interpreter for the transition after the
    // event has been stopped.
    if (TransitionHoldsEvents(control)) control.CancelScreenTransition();
    interpreter.waitCharacterId = kNoCharacterWait;
    if (interpreter.waitMoves) {
        if (links.clearForcedMoves) links.clearForcedMoves();
        interpreter.waitMoves = 0;
    }
    interpreter.waitScroll = 0;
    interpreter.waitKey = 0;
    interpreter.waitTicks = 0;
    EndEvent(interpreter);
}

// The callee has ended: its return value goes to the caller's target.
void FinishCall(EventInterpreter &caller, EventInterpreter &callee) {
    // A target of 0 means that the caller wants no value. The last two digits of the source choose
    // the type: a source ending in 07 is read as a string, one ending in 12 as a number. The
    // callee must still exist here, so RunInterpreter clears the child only afterwards.
    if (caller.returnTarget != 0) {
        const int32_t slot = caller.returnSource % 100;
        if (slot >= 5 && slot <= 9) {
            caller.WriteString(caller.returnTarget, callee.ReadString(caller.returnSource));
        } else {
            caller.WriteInt(caller.returnTarget, callee.ReadInt(caller.returnSource));
        }
        caller.returnTarget = caller.returnSource = 0;
    }
}

// The waits, in their order: true while one of them still holds the interpreter.
bool Waits(EventInterpreter &interpreter) {
    const InterpreterLinks &links = GetInterpreterLinks();
    const SceneControl &control = GetSceneControl();
    if (interpreter.waitDownload != 0) return true;
    if (interpreter.waitMessage) return true;
    if (TransitionHoldsEvents(control)) return true;
    if (interpreter.waitCharacterId != kNoCharacterWait) {
        // The character the waiting move route command named (its operand as written).
        const InterpreterCharacter *character = interpreter.FindCharacterById(interpreter.waitCharacterId);
        if (character && character->RunsForcedMoveRoute()) return true;
        interpreter.waitCharacterId = kNoCharacterWait;
    }
    if (interpreter.waitMoves) {
        if (links.anyForcedMoveRunning && links.anyForcedMoveRunning()) return true;
        interpreter.waitMoves = 0;
    }
    if (interpreter.waitScroll) {
        if (links.mapScrolling && links.mapScrolling()) return true;
        interpreter.waitScroll = 0;
    }
    // The evaluation clears waitKey once it has stored a nonzero value, but the turn ends here
    // either way, so the commands after the key input run on the next call at the earliest. It
    // reads the command at pc - 1, which relies on pc having already moved past that command.
    if (interpreter.waitKey) {
        EvaluateKeyInputCommand(interpreter);
        return true;
    }
    if (interpreter.waitTicks > 0) {
        // The call that uses up the last tick still waits: 3 ticks hold for three calls at step 1,
        // and for two at step 2 (3, 1, -1). The subtraction is done in 64 bits so that it cannot
        // overflow.
        interpreter.waitTicks = static_cast<int32_t>(std::max<int64_t>(INT32_MIN, int64_t(interpreter.waitTicks) - TickStep()));
        return true;
    }
    if (control.transferPending && control.transferTarget[0] != GetVariableHost().CurrentMapNumber()) return true;
    if (control.sceneMode == 0) return true;
    return false;
}

}  // namespace

// Runs commands in a loop until a wait, a running callee, a load, a scene change or the lack of an
// event ends the turn. Callees run through recursion, and all interpreters share one pass counter
// in SceneControl.
void RunInterpreter(EventInterpreter &interpreter) {
    SceneControl &control = GetSceneControl();
    if (control.loadedFlag) return;
    RecordLocation(interpreter);
    const InterpreterLinks &links = GetInterpreterLinks();
    for (;;) {
        if (++control.commandsThisFrame > kFrameCommandLimit) {
            ReportCommandLimit();
            // The tick wait makes Waits end this turn, which breaks the suspected loop for the
            // frame. The counter restarts so that the next pass does not report again at once.
            interpreter.waitTicks = 3;
            control.commandsThisFrame = 0;
        }

        ScreenState &screen = GetScreenState();
        if (screen.stopMainRequest == 1 && interpreter.isMain) {
            screen.stopMainRequest = 0;
            StopMainEvent(interpreter);
        }

        // The deepest callee runs first; the caller goes on in the same frame once it has ended.
        if (!interpreter.child.empty()) {
            // Set anew before each run, so the pointer is right even if the caller object has been
            // moved since; the database error text below depends on it.
            interpreter.child.front().parent = &interpreter;
            RunInterpreter(interpreter.child.front());
            // A load or scene change inside the callee ends the caller's turn as well, before any
            // return value is passed on.
            if (control.loadedFlag || control.sceneMode <= 0) return;
            if (!interpreter.child.empty() && !IsInterpreterRunning(interpreter.child.front())) {
                FinishCall(interpreter, interpreter.child.front());
                interpreter.child.clear();
            }
            if (!interpreter.child.empty()) return;
        }

        if (!PollTextEntry(interpreter)) return;
        if (Waits(interpreter)) return;

        if (!interpreter.commands) {
            // Only the main interpreter at depth 0 picks a new event; one started here runs its
            // first command in this same pass.
            if (interpreter.isMain && interpreter.depth == 0) StartPendingEvent(interpreter);
            if (!interpreter.commands) return;
        }

        // Recorded again because a callee or a newly started event may have changed the place
        // since the turn began.
        RecordLocation(interpreter);
        if (links.requestEventRefresh) links.requestEventRefresh();
        control.runningInterpreter.Set(&interpreter);
        if (!ExecuteEventCommands(interpreter)) return;

        if (control.sceneMode <= 0) return;
        // Tested before pc advances, so the report names the command that raised the flag;
        // clearing it keeps later commands from being blamed.
        if (DatabaseAccessErrorFlag >= 1) {
            const char *text = interpreter.parent
                                   ? "子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"
                                   : "Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました";
            ReportInterpreterError(
                FormatDataText(DataMessageText(text), {interpreter.mapEventId, interpreter.commonEventId, interpreter.pc}),
                std::string(), std::string());
            DatabaseAccessErrorFlag = 0;
        }
        // After a load, pc stays as the load left it instead of being moved on by one.
        if (control.loadedFlag) return;
        if (interpreter.pc < INT32_MAX) ++interpreter.pc;
    }
}

// Starts at most one event, in fixed priority: a requested common event, then a pending map event,
// then the first auto-run common event whose condition holds. Each list is first placed in
// ownCommands, because StartInterpreter is handed the interpreter's own list and not one that may
// change or go out of scope.
void StartPendingEvent(EventInterpreter &interpreter) {
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.refreshEventsIfRequested) links.refreshEventsIfRequested();

    SceneControl &control = GetSceneControl();
    const int32_t requested = control.requestedCommonEvent;
    if (requested >= 0) {
        // The request is used up even when its number is beyond the list, and the return below
        // then leaves map and auto-run events for a later call.
        control.requestedCommonEvent = -1;
        const CommonEventList &list = GetCommonEventList();
        // A request beyond the list starts nothing.
        if (static_cast<size_t>(requested) < list.size()) {
            interpreter.ownCommands = list[static_cast<size_t>(requested)].commands;
            StartInterpreter(interpreter, interpreter.ownCommands, interpreter.mapEventId, requested);
        }
        return;
    }

    CommandList pending;
    int32_t eventId = -1;
    if (links.takePendingMapEvent && links.takePendingMapEvent(pending, eventId)) {
        interpreter.ownCommands = std::move(pending);
        StartInterpreter(interpreter, interpreter.ownCommands, eventId, -1);
        return;
    }

    // List order decides: while an earlier event's condition holds, later ones are not reached.
    for (const CommonEvent &event : interpreter.autoRunEvents) {
        if (!TestCommonEventStartCondition(event)) continue;
        interpreter.ownCommands = event.commands;
        StartInterpreter(interpreter, interpreter.ownCommands, -1, event.id);
        return;
    }
}
