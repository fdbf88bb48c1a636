/*
 * Resolves the arguments of three event commands to a save file and passes the work to the save
 * manager. Each handler turns argument 2 into a slot and prefix, then lets argument 1 choose the
 * action or the integer or string route. A handler returns true even when the path is refused or a
 * load fails, so results show only in variables, scene flags and reports.
 */
#include "scene/SaveCommands.h"

#include "data/DataText.h"
#include "data/GamePaths.h"
#include "data/SaveStream.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"
#include "scene/FontTable.h"
#include "scene/MapCommands.h"
#include "scene/SaveManager.h"

namespace {

// Compared with what ReadString gives for argument 2 of command 220: on a match the argument is
// read as a slot number, otherwise the text is the path.
constexpr char kSaveErrorText[] = "<<ERROR>>";

// The file of a command: a slot with the default prefix, or a prefix of its own with slot 0.
// False after the report of a path that could leave the game folder.
bool ChooseSaveLocation(EventInterpreter &in, bool codeSaveLoad, int &slot, std::string &prefix) {
    slot = 0;
    // With slot 0 the save manager uses the prefix as the whole file name; slot 3 would add
    // "03.sav" to it.
    prefix = kDefaultSavePrefix;
    const int32_t where = CurrentArg(in, 2);
    if (codeSaveLoad) {
        std::string text = in.ReadString(where);
        if (text == kSaveErrorText)
            slot = in.ReadInt(where);
        else
            prefix = CleanSavePrefix(text);
    } else if (IsIntVariableID(where)) {
        slot = in.ReadInt(where);
    } else {
        prefix = CleanSavePrefix(in.ReadString(where));
    }
    if (IsSafeGamePath(prefix, 1)) return true;
    ReportInterpreterError(DataMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), prefix,
                           FormatExecutionLocation());
    return false;
}

// The variable ID inside the file: argument 3, or its value when bit 0 of argument 4 says so.
int32_t SavedVariableId(EventInterpreter &in) {
    const int32_t id = CurrentArg(in, 3);
    // Bit 0 alone counts: flags 3 read the ID from a variable, flags 2 or a missing fifth argument
    // take it literally.
    if (in.current->intArgs.size() >= 5 && (CurrentArg(in, 4) & 1)) return in.ReadInt(id);
    return id;
}

} // namespace

std::string CleanSavePrefix(std::string prefix) {
    // Marks go first, since one beside a backslash leaves a pair that the next loop must still
    // join.
    for (size_t at; (at = prefix.find("\x01\x02\x01")) != std::string::npos;) prefix.replace(at, 3, "\\");
    for (size_t at; (at = prefix.find("\\\\")) != std::string::npos;) prefix.erase(at, 1);
    return prefix;
}

bool ExecSaveLoadCommand(EventInterpreter &in) {
    // A live load reads the file and then clears the cache, so variable writes still waiting there
    // would be lost without this flush.
    FlushPendingSaveWrites();
    int slot = 0;
    std::string prefix;
    if (!ChooseSaveLocation(in, true, slot, prefix)) return true;
    SceneControl &control = GetSceneControl();
    switch (CurrentArg(in, 1)) {
        case 0: SaveGameToSlot(slot, prefix); break;
        case 1:
            if (in.parallel >= 1) {
                ReportInterpreterError(
                    DataMessageText("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                    FormatExecutionLocation(), std::string());
                break;
            }
            if (LoadGameFromSlot(slot, true, false, prefix)) {
                ExecRunTransitionCommand(in);
                control.loadedFlag = 1;
                // The live load keeps the running main interpreter, so its old command list is
                // dropped here, after the transition has run. A failed load leaves the list in
                // place.
                GetMainInterpreter().commands = nullptr;
            }
            break;
        case 2:
            // Not a live load: the file is read into its cache entry, even if already cached, and
            // replay starts from there.
            if (LoadGameFromSlot(slot, false, true, prefix)) control.loadedFlag = 1;
            break;
        default: break;
    }
    return true;
}

bool ExecReadSaveVariableCommand(EventInterpreter &in) {
    int slot = 0;
    std::string prefix;
    if (!ChooseSaveLocation(in, false, slot, prefix)) return true;
    const int32_t id = SavedVariableId(in);
    const int32_t target = CurrentArg(in, 1);
    // The target's kind picks the reader, and a file that cannot be loaded yields 0 or an empty
    // string.
    if (IsIntVariableID(target))
        in.WriteInt(target, ReadSaveSlotIntVariable(slot, id, prefix));
    else
        in.WriteString(target, ReadSaveSlotStringVariable(slot, id, prefix));
    return true;
}

bool ExecWriteSaveVariableCommand(EventInterpreter &in) {
    int slot = 0;
    std::string prefix;
    if (!ChooseSaveLocation(in, false, slot, prefix)) return true;
    const int32_t id = SavedVariableId(in);
    const int32_t source = CurrentArg(in, 1);
    // The source is read now, so changing it before the flush does not alter the stored value.
    if (IsIntVariableID(source))
        WriteSaveSlotIntVariable(slot, id, in.ReadInt(source), prefix);
    else
        WriteSaveSlotStringVariable(slot, id, in.ReadString(source), prefix);
    return true;
}

void InstallSaveCommands() {
    SetCommandHandler(220, ExecSaveLoadCommand);
    SetCommandHandler(221, ExecReadSaveVariableCommand);
    SetCommandHandler(222, ExecWriteSaveVariableCommand);
    SaveLoadLinks &links = GetSaveLoadLinks();
    links.resetFonts = [] {
        FontTable &fonts = GetFontTable();
        fonts.SelectSystemFonts();
        fonts.ResetFontCache();
        fonts.LoadIconList();
    };
    // Called after the saved sections are read, so saved names replace those set by resetFonts.
    links.setFontSlotName = [](int slot, const std::string &name) { GetFontTable().SetFontSlotName(slot, name); };
    // Texts of saves before version 125 carry short code blocks; the save reader widens them.
    ExpandTwoByteCodeBlocksHook = [](const std::string &text) { return ExpandTwoByteCodeBlocks(text); };
}
