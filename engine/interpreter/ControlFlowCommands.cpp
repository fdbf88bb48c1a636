// The control-flow commands (see ControlFlowCommands.h). Handlers move pc to the command before
// their target: the dispatcher advances pc before it runs the next command.
#include "interpreter/ControlFlowCommands.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/LabelIndex.h"

#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/MapData.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include "text/EngineText.h"

#include "MdGfx.h"

#include <algorithm>
#include <climits>

namespace {

// From this game-data version a move route's arguments are operands.
constexpr int kRouteOperandsVersion = 230;

// The move route command waits for its route (bit 2 of the route's options byte).
bool RouteWaits(const MoveRoute &route) { return (route.option5 & 0x04) != 0; }

int32_t ListSize(const EventInterpreter &interpreter) {
    return static_cast<int32_t>(std::min<size_t>(interpreter.commands->size(), INT32_MAX - 1));
}

// pc := the command before `target`, kept within the list (its end when beyond it).
void JumpBefore(EventInterpreter &interpreter, int32_t target) {
    interpreter.pc = std::max(0, std::min(target, ListSize(interpreter))) - 1;
}

// pc := a stored target (the command before the one that runs next), kept within the list.
void JumpTo(EventInterpreter &interpreter, int32_t target) {
    interpreter.pc = std::max(-1, std::min(target, ListSize(interpreter)));
}

// The branch slot of the current command's indent. A negative indent names no slot: it is
// reported and the event ends (null).
int32_t *BranchSlot(EventInterpreter &interpreter) {
    const int indent = CommandIndent(*interpreter.current);
    if (indent >= 0 && indent < kBranchSlots) return &interpreter.branchSlots[indent];
    ReportInterpreterError(NegativeIndentText(indent), FormatExecutionLocation(), std::string());
    EndEvent(interpreter);
    return nullptr;
}

bool IsLoopEnd(int32_t code) { return code == 498 || (code >= 498000 && code <= 498999); }
bool IsLoopStart(int32_t code) { return code == 170 || code == 179 || code == 179000; }

int32_t SaturatedDecrement(int32_t v) { return v > INT32_MIN ? v - 1 : v; }

void PushLoop(EventInterpreter &interpreter, int32_t indent, int32_t passes) {
    interpreter.loopIndents.push_back(indent);
    interpreter.loopCounts.push_back(passes);
}

void PopLoop(EventInterpreter &interpreter) {
    if (interpreter.loopIndents.empty()) return;
    interpreter.loopIndents.pop_back();
    interpreter.loopCounts.pop_back();
}

// ---- Jumps ------------------------------------------------------------------------------------

// One change of the loop stacks on the way to a label: a pop, or a push of a loop re-entered.
struct LoopStep {
    bool pop = true;
    int32_t indent = 0;
    int32_t passes = 0;
};

// The loop a loop start opens when it is entered again by a jump: endless for code 170, no passes
// left for a counted loop (it ends at its next loop end).
LoopStep ReenteredLoop(const EventCommand &start) {
    return LoopStep{false, CommandIndent(start), start.Code() == 170 ? kEndlessLoopPasses : 0};
}

// The changes of the loop stacks for a jump from `from` to the label at `label`.
std::vector<LoopStep> StepsToLabel(const CommandList &list, int32_t from, int32_t label) {
    std::vector<LoopStep> steps;
    std::vector<LoopStep> open;
    if (label > from) {
        // Ahead: loops started on the way are entered, loops ended on the way are left.
        for (int32_t k = from + 1; k < label; ++k) {
            const EventCommand &c = list[static_cast<size_t>(k)];
            if (IsLoopStart(c.Code())) {
                open.push_back(ReenteredLoop(c));
                steps.push_back(open.back());
            } else if (IsLoopEnd(c.Code())) {
                if (!open.empty()) open.pop_back();
                steps.push_back(LoopStep{});
            }
        }
        return steps;
    }
    // Behind: each loop start between the label and the jump is undone, each loop end re-enters
    // its loop; the undoing runs from the jump back to the label.
    std::vector<LoopStep> reversed;
    for (int32_t k = label + 1; k < from; ++k) {
        const EventCommand &c = list[static_cast<size_t>(k)];
        if (IsLoopStart(c.Code())) {
            open.push_back(ReenteredLoop(c));
            reversed.push_back(LoopStep{});
        } else if (IsLoopEnd(c.Code())) {
            if (!open.empty()) {
                reversed.push_back(open.back());
                open.pop_back();
                continue;
            }
            // The loop began before the label: its start is the last command before the label at
            // the loop end's indent.
            const int indent = CommandIndent(c);
            for (int32_t s = label - 1; s >= 0; --s) {
                const EventCommand &start = list[static_cast<size_t>(s)];
                if (CommandIndent(start) != indent) continue;
                if (IsLoopStart(start.Code())) reversed.push_back(ReenteredLoop(start));
                break;
            }
        }
    }
    steps.assign(reversed.rbegin(), reversed.rend());
    return steps;
}

void ApplyLoopSteps(EventInterpreter &interpreter, const std::vector<LoopStep> &steps) {
    for (const LoopStep &step : steps) {
        if (step.pop) {
            PopLoop(interpreter);
        } else {
            PushLoop(interpreter, step.indent, step.passes);
        }
    }
}

std::string FirstString(const EventCommand &command) {
    return command.stringArgs.empty() ? std::string() : command.stringArgs.front();
}

}  // namespace

// ---- Loops ----------------------------------------------------------------------------------------

void LeaveLoop(EventInterpreter &interpreter) {
    if (interpreter.loopIndents.empty()) return;
    const int32_t indent = interpreter.loopIndents.back();
    const CommandList &list = *interpreter.commands;
    const int32_t last = ListSize(interpreter) - 2;
    for (int32_t k = std::max(interpreter.pc + 1, 0); k <= last; ++k) {
        const EventCommand &c = list[static_cast<size_t>(k)];
        if (IsLoopEnd(c.Code()) && CommandIndent(c) == indent) {
            interpreter.pc = k;
            PopLoop(interpreter);
            return;
        }
    }
}

void RepeatLoop(EventInterpreter &interpreter) {
    if (interpreter.loopIndents.empty()) return;
    interpreter.loopCounts.back() = SaturatedDecrement(interpreter.loopCounts.back());
    const int32_t indent = interpreter.loopIndents.back();
    // Back to the loop start; the scan stops at the first command.
    while (interpreter.pc > 0) {
        const EventCommand *c = interpreter.CommandAt(interpreter.pc);
        if (c && CommandIndent(*c) == indent) break;
        --interpreter.pc;
    }
}

bool ExecLoopCommand(EventInterpreter &interpreter) {
    PushLoop(interpreter, CommandIndent(*interpreter.current), kEndlessLoopPasses);
    return true;
}

bool ExecCountedLoopCommand(EventInterpreter &interpreter) {
    const int32_t count = interpreter.ReadInt(CommandArg(*interpreter.current, 1));
    PushLoop(interpreter, CommandIndent(*interpreter.current), SaturatedDecrement(count));
    if (count < 1) LeaveLoop(interpreter);
    return true;
}

bool ExecBreakLoopCommand(EventInterpreter &interpreter) {
    LeaveLoop(interpreter);
    return true;
}

bool ExecLoopContinueCommand(EventInterpreter &interpreter) {
    if (!interpreter.loopCounts.empty() && interpreter.loopCounts.back() <= 0) {
        LeaveLoop(interpreter);
    } else {
        RepeatLoop(interpreter);
    }
    return true;
}

bool ExecCompiledLoopCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const std::vector<int32_t> &j = c.jumpTargets;
    if (j.empty()) return true;
    if (c.Code() == 179000) {
        JumpTo(interpreter, j[0]);  // no passes: on after the loop end
        return true;
    }
    if (interpreter.loopCounts.empty()) return true;
    int32_t &count = interpreter.loopCounts.back();
    switch (c.Code()) {
    case 171000:
        JumpTo(interpreter, j[0]);
        PopLoop(interpreter);
        break;
    case 176000:
        if (j.size() < 2) break;
        if (count <= 0) {
            JumpTo(interpreter, j[1]);
            PopLoop(interpreter);
        } else {
            --count;
            JumpTo(interpreter, j[0]);
        }
        break;
    case 498000: JumpTo(interpreter, j[0]); break;
    case 498001:
        if (count > 0) {
            --count;
            JumpTo(interpreter, j[0]);
        } else {
            PopLoop(interpreter);
        }
        break;
    default: break;
    }
    return true;
}

bool ExecLoopEndCommand(EventInterpreter &interpreter) {
    // A loop end with no open loop does nothing.
    if (interpreter.loopCounts.empty()) return true;
    if (interpreter.loopCounts.back() <= 0) {
        PopLoop(interpreter);
        return true;
    }
    --interpreter.loopCounts.back();
    const int indent = CommandIndent(*interpreter.current);
    int32_t k = std::max(interpreter.pc - 1, 0);
    while (k > 0 && CommandIndent((*interpreter.commands)[static_cast<size_t>(k)]) != indent) --k;
    interpreter.pc = k;
    return true;
}

// ---- Conditions -----------------------------------------------------------------------------------

namespace {

// The branch slot of the command's indent := the number (1 ..) of the first of its comparisons
// that holds, or 0 when none does. The comparison count is the low 4 bits of argument 1.
template <class Holds> bool SelectHeldCase(EventInterpreter &interpreter, Holds holds) {
    int32_t *slot = BranchSlot(interpreter);
    if (!slot) return true;
    const int count = CommandArg(*interpreter.current, 1) & 0x0F;
    int32_t held = 0;
    for (int i = 1; i <= count && held == 0; ++i)
        if (holds(i)) held = i;
    *slot = held;
    return true;
}

}  // namespace

namespace {

// A condition the compiler prepared: {1, count, operators, where each comparison leads, where none
// leads} with a left and a right operand per comparison.
bool HasCompiledCondition(const EventCommand &c) {
    const std::vector<int32_t> &j = c.jumpTargets;
    return j.size() >= 11 && j[0] == 1 && j[1] >= 1 && j[1] <= 4 && c.operandRefs.size() >= static_cast<size_t>(2 * j[1]);
}

// The branch is closed at once and the first comparison that holds leads straight into its case
// body (pc on its header), or where none leads.
bool RunCompiledCondition(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const std::vector<int32_t> &j = c.jumpTargets;
    int32_t *slot = BranchSlot(interpreter);
    if (!slot) return true;
    *slot = kBranchClosed;
    for (int i = 0; i < j[1]; ++i) {
        const size_t at = static_cast<size_t>(i);
        const int32_t right = CompiledOperandValue(c, 2 * at + 1);
        if (CompareConditionValues(j[2 + at], CompiledOperandValue(c, 2 * at), right, right)) {
            JumpTo(interpreter, j[6 + at]);
            return true;
        }
    }
    JumpTo(interpreter, j[10]);
    return true;
}

bool RunInterpretedCondition(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    return SelectHeldCase(interpreter, [&](int i) {
        const size_t base = static_cast<size_t>(3 * i);
        const int32_t flags = CommandArg(c, base + 1);
        const int32_t left = interpreter.ReadInt(CommandArg(c, base - 1));
        const int32_t right = (flags & 0x10) ? CommandArg(c, base) : interpreter.ReadInt(CommandArg(c, base));
        return CompareConditionValues(flags & 0x0F, left, right, right);
    });
}

}  // namespace

bool ExecVariableConditionCommand(EventInterpreter &interpreter) {
    if (HasCompiledCondition(*interpreter.current)) return RunCompiledCondition(interpreter);
    return RunInterpretedCondition(interpreter);
}

bool ExecCompiledConditionCommand(EventInterpreter &interpreter) { return ExecVariableConditionCommand(interpreter); }

bool ExecStringConditionCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const int count = CommandArg(c, 1) & 0x0F;
    return SelectHeldCase(interpreter, [&](int number) {
        const size_t i = static_cast<size_t>(number - 1);
        const uint32_t word = static_cast<uint32_t>(CommandArg(c, 2 + i));
        const std::string left = interpreter.ReadString(static_cast<int32_t>(word & 0xFFFFFF));
        std::string right;
        if (((word >> 24) & 0x0F) == 0) {
            right = i < c.stringArgs.size() ? c.stringArgs[i] : std::string();
        } else {
            right = interpreter.ReadString(CommandArg(c, 2 + static_cast<size_t>(count) + i));
        }
        right = interpreter.ExpandText(right);
        switch (word >> 28) {
        case 0: return left == right;
        case 1: return left != right;
        case 2: return FindTextSkippingCodeBlocks(left, right, 0) != -1;
        case 3: return FindTextSkippingCodeBlocks(left, right, 0) == 0;
        default: return false;
        }
    });
}

bool ExecBranchCaseCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const std::vector<int32_t> &jumps = c.jumpTargets;
    int32_t *slot = BranchSlot(interpreter);
    if (!slot) return true;
    // A header claimed by a compiled condition closes the case body its condition entered (the
    // branch is closed then): on to the branch end. Reached another way (a jump into a case body),
    // it tests its case as any header does.
    if (jumps.size() >= 2 && jumps[0] == 2) {
        if (*slot == kBranchClosed) {
            JumpBefore(interpreter, jumps[1]);
        } else if (*slot == CommandArg(c, 1)) {
            *slot = kBranchClosed;
        } else {
            interpreter.SkipToSameIndent();
        }
        return true;
    }
    if (*slot == CommandArg(c, 1)) {
        *slot = kBranchClosed;
        return true;
    }
    if (jumps.size() >= 2 && jumps[0] == 1) {
        JumpBefore(interpreter, jumps[1]);
    } else {
        interpreter.SkipToSameIndent();
    }
    return true;
}

bool ExecBranchOtherCommand(EventInterpreter &interpreter) {
    int32_t *slot = BranchSlot(interpreter);
    if (!slot) return true;
    if (*slot == CommandArg(*interpreter.current, 1)) {
        *slot = kBranchClosed;
    } else {
        interpreter.SkipToSameIndent();
    }
    return true;
}

bool ExecBranchEndCommand(EventInterpreter &interpreter) {
    if (int32_t *slot = BranchSlot(interpreter)) *slot = kBranchClosed;
    return true;
}

// ---- Labels and jumps -----------------------------------------------------------------------------

bool ExecJumpToLabelCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const std::vector<int32_t> &jumps = c.jumpTargets;
    if (jumps.size() >= 3 && jumps[0] == 1) {
        // The compiled form: the label's index and the loop changes, as pairs.
        const size_t pairs = static_cast<size_t>(std::max(0, jumps[2]));
        std::vector<LoopStep> steps;
        for (size_t k = 0; k < pairs && 3 + 2 * k + 1 < jumps.size(); ++k) {
            const int32_t indent = jumps[3 + 2 * k], passes = jumps[4 + 2 * k];
            steps.push_back(indent == -1 && passes == -1 ? LoopStep{} : LoopStep{false, indent, passes});
        }
        ApplyLoopSteps(interpreter, steps);
        JumpTo(interpreter, jumps[1]);
        return true;
    }
    const int32_t k = FindJumpLabel(interpreter, c);
    if (k < 0 || k >= ListSize(interpreter)) return true;  // no such label: the next command runs
    ApplyLoopSteps(interpreter, StepsToLabel(*interpreter.commands, interpreter.pc, k));
    interpreter.pc = k;
    return true;
}

std::vector<int32_t> CompileJumpToLabel(const CommandList &list, int32_t jump) {
    if (jump < 0 || static_cast<size_t>(jump) >= list.size()) return {};
    const std::string wanted = FirstString(list[static_cast<size_t>(jump)]);
    if (wanted.find('\\') != std::string::npos) return {};
    const int32_t size = static_cast<int32_t>(std::min<size_t>(list.size(), INT32_MAX - 1));
    for (int32_t k = 0; k < size; ++k) {
        const EventCommand &label = list[static_cast<size_t>(k)];
        if (label.Code() != 212 || FirstString(label) != wanted) continue;
        const std::vector<LoopStep> steps = StepsToLabel(list, jump, k);
        std::vector<int32_t> compiled = {1, k, static_cast<int32_t>(steps.size())};
        for (const LoopStep &step : steps) {
            compiled.push_back(step.pop ? -1 : step.indent);
            compiled.push_back(step.pop ? -1 : step.passes);
        }
        return compiled;
    }
    return {};
}

// ---- Waits and moves ------------------------------------------------------------------------------

bool ExecWaitCommand(EventInterpreter &interpreter) {
    interpreter.waitTicks = std::max(0, interpreter.ReadInt(CommandArg(*interpreter.current, 1)));
    return true;
}

bool ExecWaitForMovesCommand(EventInterpreter &interpreter) {
    interpreter.waitMoves = 1;
    return true;
}

bool ExecMoveRouteCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const int32_t operand = CommandArg(c, 1);
    InterpreterCharacter *character = interpreter.FindCharacterById(operand);
    if (!character || c.moveRoute.empty()) return true;
    if (character->MapEventId() >= 0) character->Refresh();
    const MoveRoute &route = c.moveRoute.front();
    if (RouteWaits(route)) interpreter.waitCharacterId = operand;
    const MoveRoute given = GetGameSettings().VersionNumber() >= kRouteOperandsVersion
                                ? ResolveMoveRouteOperands(interpreter, route, character)
                                : route;
    character->ForceMoveRoute(given);
    // System value 50: routes are processed a second time in the same frame.
    if (GetVariableStore().ReadIntVariable(9000050) != 0) character->ProcessMoveRoute();
    return true;
}

// ---- Ending commands ------------------------------------------------------------------------------

bool ExecEndOfListCommand(EventInterpreter &interpreter) {
    EndEvent(interpreter);
    return true;
}

bool ExecStopEventCommand(EventInterpreter &interpreter) {
    EndEvent(interpreter);
    return true;
}

bool ExecEraseEventCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const InterpreterLinks &links = GetInterpreterLinks();
    const int32_t target = CommandArg(c, 1);
    if (target >= 0) {
        // Another event: erased when it is on the map; the turn ends after this command.
        const int32_t id = interpreter.ReadInt(target);
        if (id >= 0 && links.findCharacter && links.findCharacter(id) && links.eraseMapEvent)
            links.eraseMapEvent(id, std::max(0, interpreter.ReadInt(CommandArg(c, 2))));
        ++interpreter.pc;
        return false;
    }
    if (interpreter.mapEventId < 0) {
        // A common event cannot be erased; the command stays current.
        if (interpreter.commonEventId >= 0)
            ReportInterpreterError(
                DataMessageText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                FormatExecutionLocation(), std::string());
        return false;
    }
    if (interpreter.mapId != GetVariableHost().CurrentMapNumber()) {
        EndEvent(interpreter);
        return false;
    }
    const int32_t frames = std::max(0, interpreter.ReadInt(CommandArg(c, 2)));
    if (links.eraseMapEvent) links.eraseMapEvent(interpreter.mapEventId, frames);
    EndEvent(interpreter);
    if (interpreter.isMain && interpreter.depth == 0) StartPendingEvent(interpreter);
    return false;
}

bool ExecReturnToTitleCommand(EventInterpreter &interpreter) {
    GetSceneControl().sceneMode = 0;
    GetVariableStore().WriteIntVariable(9000120, 2);  // reset history: by command
    EndEvent(interpreter);
    return true;
}

bool ExecGameEndCommand(EventInterpreter &interpreter) {
    GetSceneControl().sceneMode = -1;
    EndEvent(interpreter);
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.shutdownGame) links.shutdownGame();
    return true;
}

bool ExecStopMainEventCommand(EventInterpreter &) {
    if (IsInterpreterRunning(GetMainInterpreter())) GetScreenState().stopMainRequest = 1;
    return true;
}

// ---- Screen and windows ---------------------------------------------------------------------------

bool ExecHoldScreenCommand(EventInterpreter &) {
    GetScreenState().liveMap = 0;
    const GameStateSetup &setup = GetGameStateSetup();
    CaptureDrawTargetToGraph(0, 0, setup.screenWidth, setup.screenHeight, GetSceneControl().frozenScreenCapture);
    return true;
}

bool ExecReleaseScreenCommand(EventInterpreter &) {
    GetScreenState().liveMap = 1;
    return true;
}

bool ExecCloseChoiceCommand(EventInterpreter &) {
    GetSceneControl().closeChoiceRequest = 1;
    return true;
}

bool ExecCloseMessageCommand(EventInterpreter &) {
    GetSceneControl().closeMessageRequest = 1;
    return true;
}
