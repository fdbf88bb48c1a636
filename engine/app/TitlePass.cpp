// The title point and the main loop (see TitlePass.h).
#include "app/TitlePass.h"

#include "app/FrameLoop.h"
#include "app/GameIni.h"
#include "app/GameScene.h"
#include "app/ProgramServices.h"
#include "app/StartupDataLocation.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/CommonEvent.h"
#include "data/CommonEventNames.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "text/MessageCatalogue.h"

#include "MdLog.h"
#include "MdWindow.h"

namespace {

// Draws one loading-screen step per value with a wait of 16 after each, so a four-value fade
// blocks the caller for four waits. `count` must not exceed the array's length; a count of 0 draws
// nothing.
void Fade(const int *values, int count) {
    for (int i = 0; i < count; ++i) {
        DrawLoadingScreen(values[i]);
        GetFrameClock().Wait(16);
    }
}

// Gives each database the same table: link 0 is the system database, 1 the user database, 2 the
// variable database, its own entry included. The links are plain pointers to the global objects,
// so they hold only while those objects stay in place.
void LinkDatabasesToEachOther() {
    Database *all[3] = {&GetSystemDatabase(), &GetUserDatabase(), &GetVariableDatabase()};
    for (Database *db : all)
        for (int i = 0; i < 3; ++i) db->links[i] = all[i];
}

}  // namespace

// The first read only finds out which file exists: `bytes` is dropped, and the loader gets `path`,
// which then names the file that could be read.
bool LoadGameSettingsOrShowWhy(bool showMessages) {
    const DataServices &services = GetDataServices();
    const std::string own = ExeFolderText() + GetDataFolderText() + "BasicData/Game.dat";
    std::string path = own;
    std::vector<uint8_t> bytes;
    if (!services.readFile(own, bytes)) {
        path = ExeFolderText() + "Game.dat";
        if (!services.readFile(path, bytes)) {
            // The box names the data folder's path, not the fallback beside the program. The
            // loader is not called in this case.
            services.messageBox(MissingGameSettingsMessage(GetStartupState().basicData, own),
                                TranslateText(kGameSettingsMissingCaption), kDataMsgOkCancel);
            return false;
        }
    }
    return LoadGameSettingsShowingDamage(path, showMessages) != 0;
}

// Rebuilds the state in dependency order: settings, common events, sound, databases, then the game
// objects. A false return leaves the state half rebuilt, so the caller must not go on to run a
// scene.
bool RunTitlePass(GameScene &scene, bool firstPass) {
    StartupState &start = GetStartupState();
    GameSettings &settings = GetGameSettings();

    // The back buffer becomes the draw target before the graphs are released, so no released graph
    // is still being drawn to.
    RUN_SUBSYSTEM_STEP(selectBackBuffer);
    DrawLoadingScreen(-999);
    RUN_SUBSYSTEM_STEP(releaseEngineGraphics);
    RUN_SUBSYSTEM_STEP(releaseGraphs);
    DrawLoadingScreen(-1000);
    if (!firstPass) Fade(kTitleFadeInValues, 4);
    DrawLoadingScreen(20);

    RUN_SUBSYSTEM_STEP(recreateTransitionCaptures);
    RUN_SUBSYSTEM_STEP(clearPictureList);
    ResetScene(scene);

    if (!LoadGameSettingsOrShowWhy(false)) return false;
    // Read only after the load above, because `settings` refers to the global object which that
    // load fills.
    start.drawMode = settings.DrawMode();
    DrawLoadingScreen(30);
    SetRunWhileInactive(settings.RunWhileInactive());
    RUN_SUBSYSTEM_STEP(applyMouseCursorByte);

    // Both lookups are emptied before the list is set up anew, so nothing found under the old list
    // survives. The name index is filled again only once the new list has loaded.
    CommonEventCallCache().clear();
    CommonEventNameIndex().clear();
    InitCommonEventList();
    DrawLoadingScreen(33);
    if (!LoadCommonEventData("BasicData/CommonEvent.dat")) return false;
    DrawLoadingScreen(37);
    RebuildCommonEventNameIndex(GetCommonEventList());
    DrawLoadingScreen(40);
    SetStartupWindowTitle(2);

    RUN_SUBSYSTEM_STEP(stopSoundsForTitle);
    DrawLoadingScreen(45);
    RUN_SUBSYSTEM_STEP(rebuildSound);
    DrawLoadingScreen(50);

    scene.frameStop = 0;
    RUN_SUBSYSTEM_STEP(resetReplayRecorder);
    // The first pass outside test play uses the databases the start-up has just read.
    if (!firstPass || start.testPlay) ReloadDatabases(false);

    DrawLoadingScreen(55);
    RUN_SUBSYSTEM_STEP(selectSystemFonts);
    DrawLoadingScreen(63);
    RUN_SUBSYSTEM_STEP(loadIconList);
    RUN_SUBSYSTEM_STEP(recreateTransitionCaptures);
    DrawLoadingScreen(67);

    // Assigned into the existing object, so references to it, such as the main loop's `control`,
    // stay valid and see the new values.
    GetSceneControl() = SceneControl();
    RUN_SUBSYSTEM_STEP(startSceneControl);
    DrawLoadingScreen(71);
    // Unlike the reload above, this happens on every pass, the first included, so variable data
    // changed during play do not carry over.
    GetVariableDatabase() = Database();
    GetVariableDatabase().LoadDatabase(kVariableDatabaseName);

    GetVariableStore() = VariableStore();
    GetScreenState() = ScreenState();
    RUN_SUBSYSTEM_STEP(replaceGameObjects);
    RUN_SUBSYSTEM_STEP(clearInputState);
    // The store was just replaced, so its pointer to the screen state has to be set again.
    GetVariableStore().systemState = &GetScreenState();
    DrawLoadingScreen(77);
    RUN_SUBSYSTEM_STEP(resetSystemValues);
    RUN_SUBSYSTEM_STEP(updatePlayer);
    SetFrameSkipLevel(GetGameIniSettings().frameSkip);
    DrawLoadingScreen(80);
    RUN_SUBSYSTEM_STEP(replaceSaveManager);

    SceneControl &control = GetSceneControl();
    // The main loop tests this after each scene call: 0 would lead straight back to the title and
    // -1 would end the program.
    control.sceneMode = 1;
    RUN_SUBSYSTEM_STEP(setNoCurrentMap);
    control.transferPending = 0;
    // The start position of the system database (positions count half tiles).
    const Database &system = GetSystemDatabase();
    control.transferTarget[0] = system.GetDatabaseInt(7, 0, 0);
    // Doubled to get half tiles: a stored 10 becomes 20. The first value, above, is taken
    // unchanged.
    control.transferTarget[1] = system.GetDatabaseInt(7, 0, 1) * 2;
    control.transferTarget[2] = system.GetDatabaseInt(7, 0, 2) * 2;
    RUN_SUBSYSTEM_STEP(recreateTransitionCaptures);
    // Without its tile sets no map of the game can be drawn: a failed load has shown why.
    if (g_SubsystemSteps.loadTilesetData && !g_SubsystemSteps.loadTilesetData()) return false;
    DrawLoadingScreen(85);

    if (start.testPlay) {
        LinkDatabasesAndIndexNames();
        GetSceneControl().windowTitleRequest = 1;
    } else {
        GetSceneControl().windowTitleRequest = -10;
    }
    SetStartupWindowTitle(3);
    DrawLoadingScreen(90);
    RUN_SUBSYSTEM_STEP(compileCommonEvents);
    DrawLoadingScreen(100);
    SetStartupWindowTitle(4);
    RUN_SUBSYSTEM_STEP(resetMainInterpreter);
    // Done after the variable database has been replaced and loaded, so the links are set on its
    // new contents.
    LinkDatabasesToEachOther();
    Fade(kFadeOutValues, 4);
    DrawLoadingScreen(-999);
    return true;
}

// The outer loop runs one title pass per turn, the inner one a scene per pumped frame. Only the
// first pass gets `firstPass` true, which skips the fade-in and, outside test play, the database
// reload.
MainLoopEnd RunTitleAndMainLoop(GameScene &scene) {
    DrawLoadingScreen(17);
    if (GetStartupState().testPlay) WriteLogUtf8("タイトル処理開始\n");
    bool firstPass = true;
    SceneControl &control = GetSceneControl();
    for (;;) {
        if (!RunTitlePass(scene, firstPass)) return kMainLoopDataFailed;
        firstPass = false;
        for (;;) {
            if (GetFrameClock().Pump() == -1) return kMainLoopEnded;
            RunCurrentScene(scene);
            if (control.sceneMode == 0) {
                // Set before leaving the inner loop, so the next title pass starts with it at 1
                // until that pass replaces the scene control.
                control.abortByte = 1;
                break;  // back to the title point
            }
            // A scene mode other than 0 and -1 keeps the inner loop running.
            if (control.sceneMode == -1) return kMainLoopEnded;
        }
    }
}
