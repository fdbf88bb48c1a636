#include "app/SaveWiring.h"

#include "app/SubsystemSteps.h"
#include "data/Database.h"
#include "data/ReplayRecorder.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"
#include "scene/SaveCommands.h"
#include "scene/SaveManager.h"

namespace {
void (*g_shutdownGame)() = nullptr;
}

void InstallSaveServices(void (*shutdownGame)()) {
    g_shutdownGame = shutdownGame;
    InstallSaveCommands();
    SubsystemSteps &s = g_SubsystemSteps;
    s.flushPendingSaveWrites = [] { FlushPendingSaveWrites(); };
    s.replaceSaveManager = ReplaceSaveManager;
    s.resetReplayRecorder = [] {
        if (!IsReplayPlaying()) GetReplayRecorder() = ReplayRecorder();
    };
    s.recordReplayKeys = [](const uint8_t directions[4], const uint8_t buttons[4]) {
        GetReplayRecorder().RecordReplayKeys(directions[0], directions[1], directions[2], directions[3], buttons[0],
                                             buttons[1], buttons[2], buttons[3]);
    };

    SaveLoadLinks &links = GetSaveLoadLinks();
    links.releaseGraphicsForLoad = [] {
        RUN_SUBSYSTEM_STEP(releaseEngineGraphics);
        RUN_SUBSYSTEM_STEP(releaseGraphs);
        RUN_SUBSYSTEM_STEP(recreateTransitionCaptures);
    };
    links.reloadDatabases = [] {
        ReloadDatabases(false);
        LinkDatabasesAndIndexNames();
    };
    links.livePictures = [] { return &GetPictureList(); };
    links.releasePictureSources = [] { GetPictureSourceCache().ReleaseAll(); };
    links.applyMouseCursor = [](bool) { RUN_SUBSYSTEM_STEP(applyMouseCursorByte); };
    links.shutdownGame = [] {
        if (g_shutdownGame) g_shutdownGame();
    };
}
