// The dispatch of event commands (see CommandDispatch.h).
//
// The tables below list every command code of the game data with its handler. A null handler is a
// command whose handler comes with a later part; until then the code is passed over like a code no
// table holds. The codes the common-event compiler writes (CommonEventCompiler.h) are continue
// commands picked by comparison; those it never writes are passed over.
#include "interpreter/CommandDispatch.h"

#include "interpreter/CommonEventCalls.h"
#include "interpreter/CompiledDatabaseCommand.h"
#include "interpreter/ControlFlowCommands.h"
#include "interpreter/DatabaseCommands.h"
#include "interpreter/DebugTextCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"
#include "interpreter/ScreenCommands.h"
#include "interpreter/SoundCommands.h"
#include "interpreter/StringCommand.h"
#include "interpreter/VariableCommand.h"

#include "data/SceneControl.h"

#include <algorithm>
#include <climits>

namespace {

constexpr AfterCommand kC = AfterCommand::kContinue;
constexpr AfterCommand kR = AfterCommand::kReturn;

struct CommandTables {
    // Codes -1 .. 252 by code + 1, and 270 .. 499 by code - 270.
    CommandEntry low[254] = {};
    CommandEntry high[230] = {};
    CommandEntry download = {nullptr, kR};         // 260 ExecDownloadCommand (app/FileCommands.h)
    CommandEntry file = {nullptr, kC};             // 1000 ExecFileCommand (app/FileCommands.h)
    CommandEntry restart = {nullptr, kC};          // 1001 ExecRestartProgramCommand: Files in and out
    CommandEntry stopMain = {ExecStopMainEventCommand, AfterCommand::kReturnTrue};  // 1002
    CommandEntry special = {nullptr, kR};          // 10001 ExecSpecialCommand (app/FileCommands.h)

    CommandTables() {
        for (CommandEntry &e : low) e = {nullptr, kC};
        for (CommandEntry &e : high) e = {nullptr, kC};
        auto set = [this](int32_t code, CommandHandler handler, AfterCommand after) {
            CommandEntry &e = code <= 252 ? low[code + 1] : high[code - 270];
            e = {handler, after};
        };
        set(-1, ExecEndOfListCommand, AfterCommand::kReturnTrue);
        set(101, nullptr, kR);  // ExecMessageCommand: Text and windows
        set(102, nullptr, kR);  // ExecChoiceCommand: Text and windows
        // 103 comment: no handler, continue.
        set(104, ExecCloseChoiceCommand, kR);
        set(105, ExecCloseMessageCommand, kR);
        set(106, ExecDebugTextCommand, kC);
        set(107, ExecClearDebugTextCommand, kC);
        set(111, ExecVariableConditionCommand, kC);
        set(112, ExecStringConditionCommand, kC);
        set(121, ExecVariableCommand, kC);
        set(122, ExecStringCommand, kR);
        set(123, ExecKeyInputCommand, kR);
        set(124, nullptr, kC);  // ExecVariablePlusCommand: Event interpreter III
        set(125, ExecAutoInputCommand, kC);
        set(126, ExecInputEnableCommand, kC);
        set(130, nullptr, kR);  // ExecTransferCommand: Map II
        set(140, ExecSoundCommand, kC);
        set(141, ExecVoiceCommand, kC);
        set(150, nullptr, kC);  // ExecPictureCommand: Pictures II
        set(151, ExecToneCommand, kR);
        set(160, nullptr, kR);  // ExecTransitionSettingCommand: Map II
        set(161, nullptr, kR);  // ExecPrepareTransitionCommand: Map II
        set(162, nullptr, kR);  // ExecRunTransitionCommand: Map II
        set(170, ExecLoopCommand, kC);
        set(171, ExecBreakLoopCommand, kC);
        set(172, ExecStopEventCommand, kR);
        set(173, ExecEraseEventCommand, kR);
        set(174, ExecReturnToTitleCommand, kR);
        set(175, ExecGameEndCommand, AfterCommand::kEndsProgram);
        set(176, ExecLoopContinueCommand, kC);
        set(177, ExecHoldScreenCommand, kR);
        set(178, ExecReleaseScreenCommand, kR);
        set(179, ExecCountedLoopCommand, kC);
        set(180, ExecWaitCommand, kR);
        set(201, ExecMoveRouteCommand, kR);
        set(202, ExecWaitForMovesCommand, kR);
        set(210, ExecCallEventCommand, kR);
        set(211, ExecRequestEventStartCommand, kR);
        // 212 label: no handler, continue.
        set(213, ExecJumpToLabelCommand, kC);
        set(220, nullptr, kR);  // ExecSaveLoadCommand: Game state II
        set(221, nullptr, kR);  // ExecReadSaveVariableCommand: Game state II
        set(222, nullptr, kR);  // ExecWriteSaveVariableCommand: Game state II
        set(230, ExecMoveDuringEventsOnCommand, kR);
        set(231, ExecMoveDuringEventsOffCommand, kR);
        set(240, nullptr, kR);  // ExecChipSettingCommand: The map scene
        set(241, nullptr, kR);  // ExecTilesetCommand: The map scene
        set(242, nullptr, kR);  // ExecSetMapChipsCommand: The map scene
        set(250, ExecDatabaseCommand, kC);
        set(251, ExecDatabaseCsvCommand, kC);
        set(252, ExecDatabaseRowCommand, kC);
        set(270, nullptr, kR);  // ExecPartyCommand: Map II
        set(280, nullptr, kR);  // ExecShakeCommand: Map II
        set(281, nullptr, kR);  // ExecScrollCommand: Map II
        set(290, nullptr, kR);  // ExecPictureEffectCommand: Pictures II
        set(300, ExecCallEventByNameCommand, kR);
        set(401, ExecBranchCaseCommand, kC);
        set(402, ExecBranchOtherCommand, kC);
        set(420, ExecBranchCaseCommand, kC);
        set(421, ExecBranchOtherCommand, kC);
        set(498, ExecLoopEndCommand, kC);
        set(499, ExecBranchEndCommand, kC);
    }
};

CommandTables &Tables() {
    static CommandTables tables;
    return tables;
}

CommandEntry *Find(CommandTables &t, int32_t code) {
    if (code >= -1 && code <= 252) return &t.low[code + 1];
    if (code >= 270 && code <= 499) return &t.high[code - 270];
    switch (code) {
    case 260: return &t.download;
    case 1000: return &t.file;
    case 1001: return &t.restart;
    case 1002: return &t.stopMain;
    case 10001: return &t.special;
    default: return nullptr;
    }
}

// The compiled comment run: on after its last comment.
bool SkipCommentRun(EventInterpreter &interpreter) {
    const std::vector<int32_t> &j = interpreter.current->jumpTargets;
    if (!j.empty()) interpreter.pc = j[0];
    return true;
}

bool RunCompiledDatabase(EventInterpreter &interpreter) {
    RunCompiledDatabaseCommand(interpreter);
    return true;
}

// The handler of a code the common-event compiler writes; null for any other code.
CommandHandler CompiledCommandHandler(int32_t code) {
    if (code >= 111000 && code <= 111006) return ExecCompiledConditionCommand;
    if (code >= 210000 && code <= 210041) {
        const int32_t assign = (code - 210000) / 10, calc = code % 10;
        return (assign <= 3 && calc <= 2) || (assign == 4 && calc <= 1) ? ExecVariableCommand : nullptr;
    }
    switch (code) {
    case 103000: return SkipCommentRun;
    case 171000:
    case 176000:
    case 179000:
    case 498000:
    case 498001: return ExecCompiledLoopCommand;
    case 250100:
    case 250101: return RunCompiledDatabase;
    case 420000: return ExecBranchCaseCommand;
    default: return nullptr;
    }
}

}  // namespace

const CommandEntry *FindCommandEntry(int32_t code) { return Find(Tables(), code); }

bool SetCommandHandler(int32_t code, CommandHandler handler) {
    CommandEntry *entry = Find(Tables(), code);
    if (!entry) return false;
    entry->handler = handler;
    return true;
}

bool ExecuteEventCommands(EventInterpreter &interpreter) {
    CommandTables &tables = Tables();
    SceneControl &control = GetSceneControl();
    ExecutionLocation &location = LastExecutionLocation();
    const CommandList *list = interpreter.commands;
    if (!list) return true;
    const int32_t size = static_cast<int32_t>(std::min<size_t>(list->size(), INT32_MAX - 1));
    // The loop advances pc before each command: the first one run is the one at the entry pc.
    if (interpreter.pc < 0 || interpreter.pc > size) interpreter.pc = size;
    --interpreter.pc;
    if (control.commandsThisFrame >= kFrameCommandLimit) return true;
    for (;;) {
        if (control.abortByte) return true;
        const int32_t pc = ++interpreter.pc;
        location.line = pc;
        if (pc >= size) {
            // A list that lacks its closing command ends here.
            EndEvent(interpreter);
            return true;
        }
        const EventCommand &command = (*list)[static_cast<size_t>(pc)];
        interpreter.current = &command;
        const CommandEntry *entry = Find(tables, command.Code());
        // The codes the compiler writes are continue commands outside the tables.
        CommandHandler continued = entry ? nullptr : CompiledCommandHandler(command.Code());
        if (entry && entry->handler) {
            switch (entry->after) {
            case AfterCommand::kReturn: return entry->handler(interpreter);
            case AfterCommand::kReturnTrue:
            case AfterCommand::kEndsProgram: entry->handler(interpreter); return true;
            case AfterCommand::kContinue: continued = entry->handler; break;
            }
        }
        if (continued) {
            continued(interpreter);
            // A handler that ended the event (or started another list) ends the loop.
            if (interpreter.commands != list) return true;
            // A handler may have moved pc anywhere; the loop's advance keeps it in the list.
            if (interpreter.pc < -1 || interpreter.pc > size) interpreter.pc = size;
        }
        if (++control.commandsThisFrame >= kFrameCommandLimit) return true;
    }
}
