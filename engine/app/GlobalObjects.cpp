// The engine's process-wide objects and the order in which they come to be.
//
// Each object is a function-local static behind its accessor, so it exists from its first use to
// the end of the process and is destroyed after the program's end in the reverse order of
// construction. The table below uses every accessor once, in the engine's order, before the entry
// point runs: a constructor may rely on every object above it and on nothing below it. Objects of
// parts the player does not have yet are named where they belong and join when they are built.
#include "app/GlobalObjects.h"

#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "app/WindowTitle.h"
#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"

StartupState &GetStartupState() {
    static StartupState state;
    return state;
}

std::string &ExeFolderText() {
    static std::string text;
    return text;
}

std::vector<std::u16string> &RegisteredFontFiles() {
    static std::vector<std::u16string> files;
    return files;
}

std::string &CommandLineText() {
    static std::string text;
    return text;
}

std::string &ClipboardTextAtStart() {
    static std::string text;
    return text;
}

std::vector<std::string> &PreloadedArchives() {
    static std::vector<std::string> archives;
    return archives;
}

std::string &ArchiveExtensionText() {
    static std::string text = ".kiro";
    return text;
}

namespace {

const GlobalObjectEntry kGlobalObjects[] = {
    {"executable folder", [] { ExeFolderText(); }},
    // The game folder is the data services' (data/DataServices.h).
    {"registered font files", [] { RegisteredFontFiles(); }},
    {"command-line text", [] { CommandLineText(); }},
    // Picture and variable watches of the debug-text command: with the interpreter.
    {"clipboard text", [] { ClipboardTextAtStart(); }},
    // "Proxy=" and "ProxyPort=": with the other "Game.ini" values (app/GameIni.h).
    // Two text values of the system-value strings: with the system values.
    {"preloaded archives", [] { PreloadedArchives(); }},
    {"common-event name index", [] { CommonEventNameIndex(); }},
    {"common-event call cache", [] { CommonEventCallCache(); }},
    {"database name maps", [] { GetDatabaseNameIndex(0); }},
    {"database reload tables", [] { GetVariableDatabaseTables(); }},
    // Debug window text: with the debug window. Replay recorder: with the replays.
    {"variable store", [] { GetVariableStore(); }},
    // The data folder text is the data services'.
    {"archive extension", [] { ArchiveExtensionText(); }},
    // Locale tables: constant tables of the message catalogue. Graphic cache: with the map code.
    {"basic settings", [] { GetGameSettings(); }},
    {"input state", [] { GetGameInputState(); }},
    {"system database", [] { GetSystemDatabase(); }},
    {"user database", [] { GetUserDatabase(); }},
    {"variable database", [] { GetVariableDatabase(); }},
    {"common-event list", [] { GetCommonEventList(); }},
    {"map state", [] { GetMapState(); }},
    {"player", [] { GetGamePlayer(); }},
    // The database command's list: with the interpreter.
    {"screen state", [] { GetVariableStore().systemState = &GetScreenState(); }},
    {"scene control", [] { GetSceneControl(); }},
    // Sound caches and the sound manager, the font table, the picture source cache, the loaded-file
    // registry, the mask screen, the picture list, the download state and the save manager: with
    // their parts.
    {"start-up state", [] { GetStartupState(); }},
    {"frame-rate state", [] { GetFrameRateState(); }},
    {"window title state", [] { GetWindowTitleState(); }},
    {"loading screen state", [] { GetLoadingScreenState(); }},
};

// Before the entry point.
[[maybe_unused]] const int g_globalObjectsConstructed = ConstructGlobalObjects();

}  // namespace

const GlobalObjectEntry *GetGlobalObjectTable(size_t *count) {
    *count = sizeof kGlobalObjects / sizeof kGlobalObjects[0];
    return kGlobalObjects;
}

int ConstructGlobalObjects() {
    static const int constructed = [] {
        for (const GlobalObjectEntry &entry : kGlobalObjects) entry.construct();
        return 1;
    }();
    return constructed;
}
