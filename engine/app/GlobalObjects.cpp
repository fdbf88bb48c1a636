// The engine's process-wide objects and the order in which they come to be.
//
// Each object is a function-local static behind its accessor, so it exists from its first use to
// the end of the process and is destroyed after the program's end in the reverse order of
// construction. The table below uses every accessor once, in the engine's order, before the entry
// point runs: a constructor may rely on every object above it and on nothing below it.
#include "app/GlobalObjects.h"

#include "app/DebugWindow.h"
#include "app/Download.h"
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
#include "data/ReplayRecorder.h"
#include "data/VariableStore.h"
#include "interpreter/DebugTextCommands.h"
#include "scene/CachedImageFiles.h"
#include "scene/FontTable.h"
#include "scene/GamePlayer.h"
#include "scene/GraphicCache.h"
#include "scene/MapState.h"
#include "scene/MaskScreen.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"
#include "scene/SaveManager.h"
#include "sound/SoundManager.h"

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
    {"picture watches", [] { PictureWatchSet(); }},
    {"variable watches", [] { ValueWatchSet(); }},
    {"clipboard text", [] { ClipboardTextAtStart(); }},
    // "Proxy=" and "ProxyPort=": with the other "Game.ini" values (app/GameIni.h).
    // Two text values of the system-value strings: with the system values.
    {"preloaded archives", [] { PreloadedArchives(); }},
    {"common-event name index", [] { CommonEventNameIndex(); }},
    {"common-event call cache", [] { CommonEventCallCache(); }},
    {"database name maps", [] { GetDatabaseNameIndex(0); }},
    {"database reload tables", [] { GetVariableDatabaseTables(); }},
    {"debug window text", [] { GetDebugWindowState(); }},
    {"replay recorder", [] { GetReplayRecorder(); }},
    {"variable store", [] { GetVariableStore(); }},
    // The data folder text is the data services'.
    {"archive extension", [] { ArchiveExtensionText(); }},
    // Locale tables: constant tables of the message catalogue.
    {"graphic cache", [] { GetGraphicCache(); }},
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
    {"sound manager", [] { GetSoundManager(); }},  // its sound caches with it
    {"font table", [] { GetFontTable(); }},
    {"picture source cache", [] { GetPictureSourceCache(); }},
    {"loaded-file registry", [] { ReleasedPictureFileRegistry(); }},
    {"mask screen", [] { GetMaskScreenState(); }},
    {"picture list", [] { GetPictureList(); }},
    {"download state", [] { GetDownloadState(); }},
    {"save manager", [] { GetSaveManager(); }},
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
