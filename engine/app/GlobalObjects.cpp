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
#include "app/GameIni.h"
#include "app/GameVariableHost.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "app/WindowTitle.h"
#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/DataServices.h"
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
#include "text/LocaleTable.h"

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

// The engine's objects by their order numbers; the program's own objects (order 0) sit among them,
// never after the save manager, which is constructed last and so destroyed first.
const GlobalObjectEntry kGlobalObjects[] = {
    {1, 1, "executable folder", [] { ExeFolderText(); }},
    {2, 2, "game folder", [] { GetGameFolderText(); }},
    {3, 3, "registered font files", [] { RegisteredFontFiles(); }},
    {4, 4, "command-line text", [] { CommandLineText(); }},
    {0, 0, "start-up state", [] { GetStartupState(); }},
    {5, 5, "picture watches", [] { PictureWatchSet(); }},
    {6, 6, "variable watches", [] { ValueWatchSet(); }},
    {7, 7, "clipboard text", [] { ClipboardTextAtStart(); }},
    // "Proxy=" and "ProxyPort=" are two of the "Game.ini" values, which come to be together.
    {8, 9, "Game.ini values", [] { GetGameIniSettings(); }},
    // The text the game last wrote to the clipboard's string value, with what the player answered.
    {10, 11, "clipboard value", [] { GetClipboardValueState(); }},
    {12, 12, "preloaded archives", [] { PreloadedArchives(); }},
    {13, 13, "common-event name index", [] { CommonEventNameIndex(); }},
    {14, 14, "common-event call cache", [] { CommonEventCallCache(); }},
    // Each database's type, data and field names are one index.
    {15, 17, "database name maps", [] { for (int i = 0; i < 3; ++i) GetDatabaseNameIndex(i); }},
    {18, 19, "database reload tables", [] { GetVariableDatabaseTables(); }},
    {20, 20, "debug window text", [] { GetDebugWindowState(); }},
    {0, 0, "frame-rate state", [] { GetFrameRateState(); }},
    {0, 0, "window title state", [] { GetWindowTitleState(); }},
    {0, 0, "loading screen state", [] { GetLoadingScreenState(); }},
    {21, 21, "replay recorder", [] { GetReplayRecorder(); }},
    {22, 22, "variable store", [] { GetVariableStore(); }},
    {23, 23, "data folder text", [] { GetDataFolderText(); }},
    {24, 24, "archive extension", [] { ArchiveExtensionText(); }},
    // Constant tables: nothing to construct or destroy.
    {25, 25, "locale tables", [] { (void)LocaleTable; }},
    {26, 28, "graphic cache", [] { GetGraphicCache(); }},
    {29, 29, "basic settings", [] { GetGameSettings(); }},
    {30, 30, "input state", [] { GetGameInputState(); }},
    {31, 31, "system database", [] { GetSystemDatabase(); }},
    {32, 32, "user database", [] { GetUserDatabase(); }},
    {33, 33, "variable database", [] { GetVariableDatabase(); }},
    {34, 34, "common-event list", [] { GetCommonEventList(); }},
    {35, 35, "map state", [] { GetMapState(); }},
    {36, 36, "player", [] { GetGamePlayer(); }},
    // The database command works on the databases and their name index alone.
    {37, 37, "database command list (the command keeps none)", nullptr},
    {38, 38, "screen state", [] { GetVariableStore().systemState = &GetScreenState(); }},
    {39, 39, "scene control", [] { GetSceneControl(); }},
    {40, 41, "sound manager", [] { GetSoundManager(); }},  // its sound caches with it
    {42, 42, "font table", [] { GetFontTable(); }},
    {43, 52, "picture source cache", [] { GetPictureSourceCache(); }},
    // A file to drop leaves the caches at once, when the drop is asked for.
    {53, 53, "cached image files to drop (dropped at once, none kept)", nullptr},
    {54, 55, "loaded-file registry", [] { ReleasedPictureFileRegistry(); }},
    {56, 56, "mask screen", [] { GetMaskScreenState(); }},
    {57, 57, "picture list", [] { GetPictureList(); }},
    {58, 58, "download state", [] { GetDownloadState(); }},
    {59, 59, "save manager", [] { GetSaveManager(); }},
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
        for (const GlobalObjectEntry &entry : kGlobalObjects)
            if (entry.construct) entry.construct();
        return 1;
    }();
    return constructed;
}
