// The game scene, its frame loop and its frame (see GameScene.h).
#include "app/GameScene.h"

#include "app/DebugWindow.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/GameSettings.h"
#include "data/InputState.h"
#include "data/ReplayRecorder.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/EventInterpreter.h"

#include "MdGfx.h"
#include "MdInput.h"

namespace {

// The tile renderer's row argument for a whole layer.
constexpr int kWholeTileLayer = -1;
constexpr int kLowerTileLayer = 0, kMiddleTileLayer = 1, kUpperTileLayer = 2;
// Sprite ids of the depth order below this are tile rows; from here to the player characters.
constexpr int kLowestCharacterId = -19;
constexpr int kHighestTileRowId = -20;

void RunNoScene(GameScene &) {}

void RunGameScene(GameScene &scene) { RunGameSceneLoop(scene); }

// RunFrame takes -1 as having no map and changes to the transfer target; the same value is given
// when the step is not installed.
int CurrentMapId() { return g_SubsystemSteps.currentMapId ? g_SubsystemSteps.currentMapId() : -1; }

bool FrameStopped(const GameScene &scene) {
    const SceneControl &control = GetSceneControl();
    return scene.frameStop != 0 || control.abortByte != 0 || control.sceneMode == -1;
}

void LinkVariableDatabase() {
    Database *all[3] = {&GetSystemDatabase(), &GetUserDatabase(), &GetVariableDatabase()};
    for (int i = 0; i < 3; ++i) GetVariableDatabase().links[i] = all[i];
}

// The repair after a save was loaded (or at a return to the title): the windows, sprites and
// sounds come back, the common events are read and compiled again and the main interpreter starts
// over.
void RepairAfterResetOrLoad(GameScene &scene) {
    SceneControl &control = GetSceneControl();
    ScreenState &screen = GetScreenState();
    control.textEntryOpen = 0;
    screen.textEntryState = -1;
    RUN_SUBSYSTEM_STEP(closeChoiceWindow);
    RUN_SUBSYSTEM_STEP(releaseGraphicCache);
    RebuildMapSprites(scene);
    RUN_SUBSYSTEM_STEP(reloadChoiceWindowImages);
    RUN_SUBSYSTEM_STEP(closeMessageWindowAndReloadSkin);

    // Both ids are read before the state is overwritten with -100, because replaySavedSounds needs
    // the old ones; with the lines swapped it would get -100 twice.
    const int bgm = screen.currentBgmId, bgs = screen.currentBgsId;
    screen.currentBgmId = screen.currentBgsId = -100;
    // Left set, it would stop every frame after the interpreters and bring this repair back on the
    // next one.
    control.abortByte = 0;
    control.loadedFlag = 0;  // the load's frame is over: the interpreters run again
    scene.frameStop = 0;
    RUN_SUBSYSTEM_STEP(replaySavedSounds, bgm, bgs);

    LinkVariableDatabase();
    if (GetCommonEventList().empty()) InitCommonEventList();
    LoadCommonEventData("BasicData/CommonEvent.dat");
    RUN_SUBSYSTEM_STEP(compileCommonEvents);
    RUN_SUBSYSTEM_STEP(reloadTileLayersAfterLoad);
    ResetInterpreter(GetMainInterpreter(), true);
    RUN_SUBSYSTEM_STEP(updateMapOnce, true);
    if (g_SubsystemSteps.takeScreenClearRequest && g_SubsystemSteps.takeScreenClearRequest()) {
        ClearDrawTarget(nullptr);
        FlipScreen();
    }
}

// The updates of a frame in the order of the game data's version; false when the frame stopped
// after the interpreters (nothing more is updated or drawn).
bool RunFrameUpdates(GameScene &scene) {
    SceneControl &control = GetSceneControl();
    // Newer data splits the player update around the interpreters, with the flags (false, true)
    // before and (true, false) after; older data makes one call with both flags after them. The
    // scroll layers and the download poll run once either way, first or last, so a stopped frame
    // has already done them with newer data and skips them with older data.
    const bool playerFirst = GetGameSettings().VersionNumber() > kPlayerFirstVersion;
    RUN_SUBSYSTEM_STEP(updateMapFrame);
    if (playerFirst) {
        RUN_SUBSYSTEM_STEP(updatePlayerByInput, false, true);
        UpdateScrollLayers(scene);
        RUN_SUBSYSTEM_STEP(pollDownload);
    }
    RunInterpreter(GetMainInterpreter());
    RUN_SUBSYSTEM_STEP(runCommonEventRunners);
    // An abort set by now is repaired by the next RunFrame, before its interpreters run.
    if (FrameStopped(scene)) return false;
    if (playerFirst)
        RUN_SUBSYSTEM_STEP(updatePlayerByInput, true, false);
    else
        RUN_SUBSYSTEM_STEP(updatePlayerByInput, true, true);
    if (control.transferPending) ChangeMapIfPending(scene);
    RUN_SUBSYSTEM_STEP(updateChoiceWindow);
    RUN_SUBSYSTEM_STEP(updateMessageWindow);
    RUN_SUBSYSTEM_STEP(updatePictures);
    RUN_SUBSYSTEM_STEP(updateSounds);
    const int tickStep = GetStartupState().tickStep;
    GetSceneControl().UpdateSceneTimers(tickStep);
    GetScreenState().UpdateScreenState(tickStep);
    if (!playerFirst) {
        UpdateScrollLayers(scene);
        RUN_SUBSYSTEM_STEP(pollDownload);
    }
    return true;
}

// The drawing of a frame, from the cleared screen to the screen's last layers.
void DrawFrame(GameScene &scene) {
    SceneControl &control = GetSceneControl();
    ScreenState &screen = GetScreenState();
    RUN_SUBSYSTEM_STEP(applyScreenEffects, 0);
    ClearDrawTarget(nullptr);
    // Cleared only when a frame is drawn: at a factor of 0.25 four frames add up to 1.0 and the
    // fourth is drawn. A due frame that is not drawn keeps its sum, so the next one is due as
    // well.
    scene.timing.drawAccumulator = 0;
    ApplyDrawMode(0);
    if (g_SubsystemSteps.transferDrawsOnlyTransition && g_SubsystemSteps.transferDrawsOnlyTransition()) {
        control.DrawScreenTransition();
        return;
    }
    screen.ApplyScreenTone(false, false);
    if (screen.liveMap)
        DrawMapScene(scene);
    else
        control.DrawFrozenScreen();
    screen.ApplyScreenTone(true, false);
    screen.ApplyScreenTone(false, true);
    ApplyDrawMode(GetStartupState().drawMode);
    RUN_SUBSYSTEM_STEP(applyScreenEffects, 1);
    RUN_SUBSYSTEM_STEP(captureScreenForPictures);
    RUN_SUBSYSTEM_STEP(drawPictures, 0);
    // Full brightness is set so that the windows do not depend on what the drawing before them
    // left. The pictures of pass 1 come after the windows and so cover them.
    ApplyDrawBright(255, 255, 255);
    RUN_SUBSYSTEM_STEP(drawMessageWindow);
    RUN_SUBSYSTEM_STEP(drawChoiceWindow);
    RUN_SUBSYSTEM_STEP(drawPictures, 1);
    ApplyDrawMode(0);
    screen.DrawScreenFlash();
    control.DrawScreenTransition();
    RUN_SUBSYSTEM_STEP(drawTextEntries);
}

// F8 among the function keys F2..F12 of the input state.
constexpr int kDebugDataKey = 6;

void UpdateTitle(int64_t drawMicroseconds) {
    WindowTitleInputs in;
    const StartupState &s = GetStartupState();
    in.testPlay = s.testPlay != 0;
    in.softMode = s.softMode;
    in.screenScale = s.screenScale;
    in.screenStateTitle = GetScreenState().windowTitleOverride;
    GetCursorClientPosition(&in.mouseX, &in.mouseY);
    if (g_SubsystemSteps.graphHandleCount) in.graphCount = g_SubsystemSteps.graphHandleCount();
    in.drawMicroseconds = drawMicroseconds;
    in.debugDataKeyHeld = GetGameInputState().functionHeld[kDebugDataKey] != 0;
    in.replayPlaying = IsReplayPlaying();
    in.replayFramesPlayed = GetReplayRecorder().framesPlayed;
    in.screenWidth = s.screenWidth;
    in.screenHeight = s.screenHeight;
    UpdateWindowTitle(in);
}

}  // namespace

void ConstructScene(GameScene &scene) {
    scene = GameScene();
    RebuildMapSprites(scene);
    // The timing's defaults until the frame loop's entry computes them.
    FrameTiming &t = scene.timing;
    t.drawAccumulator = GetFrameSpeedFactor();
    t.frameBudget = t.baseBudget = 16;
    t.threeFrameBudget = 49;
    for (int &d : t.lastDurations) d = 16;
    t.frameStartMicros = 0;
    t.drawnFlag = false;
    scene.sceneTable[0] = RunNoScene;
    scene.sceneTable[1] = RunGameScene;
}

void ResetScene(GameScene &scene) {
    // This also clears drawnFlag, so the next loop does not flip a frame from before the reset.
    // The scene table is kept, so the scene can run again without ConstructScene.
    scene.timing = FrameTiming();
    scene.frameStop = 0;
    RUN_SUBSYSTEM_STEP(reloadMessageWindowSkin);
    RUN_SUBSYSTEM_STEP(reloadChoiceWindowImages);
    RUN_SUBSYSTEM_STEP(rebuildMaskScreen);
}

void DestroyScene(GameScene &scene) {
    scene.depthOrder = DepthOrderBuckets();
    scene.sceneTable[0] = scene.sceneTable[1] = nullptr;
}

void RebuildMapSprites(GameScene &) {
    RUN_SUBSYSTEM_STEP(rebuildCharacterSprites);
    RUN_SUBSYSTEM_STEP(replaceMapLayers);
}

void RunCurrentScene(GameScene &scene) {
    const int mode = GetSceneControl().sceneMode;
    // Checked before the table is read, because -1 is an expected value here: the frame loop takes
    // it as the sign to stop.
    if (mode < 0 || mode > 1) return;
    if (SceneFunction run = scene.sceneTable[mode]) run(scene);
}

void RunGameSceneLoop(GameScene &scene) {
    FrameClock &clock = GetFrameClock();
    SceneControl &control = GetSceneControl();
    FrameRateState &rate = GetFrameRateState();
    FrameTiming &t = scene.timing;

    BeginFrameTiming(t, GetStartupState().tickStep);
    RebuildMapSprites(scene);
    clock.Pump();
    RUN_SUBSYSTEM_STEP(checkPadHat);

    for (;;) {
        if (clock.Pump() != 0) return;
        if (!PaceFrame(t)) return;
        // The frame that just ended is presented now, after the wait.
        if (t.drawnFlag) RUN_SUBSYSTEM_STEP(flipScreen);
        control.commandsThisFrame = 0;
        RUN_SUBSYSTEM_STEP(pollInput);
        // Mode 0 selects the empty scene function, so RunCurrentScene does not enter this loop
        // again after a finished replay.
        if (g_SubsystemSteps.replayFinished && g_SubsystemSteps.replayFinished()) {
            control.sceneMode = 0;
            RUN_SUBSYSTEM_STEP(closeMessageWindows);
            return;
        }
        // Shifted from the oldest end. Slot 0 then holds a clock reading until RunFrame turns it
        // into a duration: a start at 5,000,000 and an end at 5,004,000 leave 4,000.
        for (int i = 4; i > 0; --i) rate.updateTimes[i] = rate.updateTimes[i - 1];
        rate.updateTimes[0] = static_cast<int64_t>(clock.Microseconds());

        RunFrame(scene);
        // Mode -1 leaves at once, with no hot keys, frame count or window closing; another mode
        // than 1 goes through the cleanup below.
        if (control.sceneMode == -1) return;

        RUN_SUBSYSTEM_STEP(runDebugHotKeys);
        UpdateFrameTiming(true);
        if (control.sceneMode != 1) {
            RUN_SUBSYSTEM_STEP(closeMessageWindows);
            RUN_SUBSYSTEM_STEP(stopSceneSounds);
            return;
        }
        // Computed from the base budget and not from the last result, so fast-forwarding does not
        // build up from turn to turn. Only coarse pacing reads it; precise pacing uses its fixed
        // interval.
        t.frameBudget = g_SubsystemSteps.replayFastForwardBudget ? g_SubsystemSteps.replayFastForwardBudget(t.baseBudget)
                                                                 : t.baseBudget;
    }
}

void RunFrame(GameScene &scene) {
    FrameClock &clock = GetFrameClock();
    FrameRateState &rate = GetFrameRateState();
    FrameTiming &t = scene.timing;
    SceneControl &control = GetSceneControl();
    ScreenState &screen = GetScreenState();

    // Without a map the change runs even if no transfer is pending, since the updates below need
    // one. A load that ends the scene shows as mode -1.
    if (CurrentMapId() == -1) ChangeMapIfPending(scene);
    if (control.sceneMode == -1) return;
    if (control.abortByte) RepairAfterResetOrLoad(scene);
    screen.elapsedFrames = (screen.elapsedFrames + 1) % kFrameCounterWrap;
    if (GetDebugWindowState().refreshPending) RefreshDebugWindow();
    if (control.reloadRequest) {
        control.reloadRequest = 0;
        RUN_SUBSYSTEM_STEP(refreshTileset, screen.chipImageMode == 1);
    }

    const bool completed = RunFrameUpdates(scene);
    // A stopped frame leaves its save writes pending for a later completed frame.
    if (completed) {
        RUN_SUBSYSTEM_STEP(flushPendingSaveWrites);
    }
    // The frame's processing time replaces its start in the history (also for a frame that
    // stopped, so the history never keeps a clock reading); its command count goes to the window
    // title's list.
    rate.updateTimes[0] = static_cast<int64_t>(clock.Microseconds()) - rate.updateTimes[0];
    WindowTitleState &title = GetWindowTitleState();
    for (int i = 4; i > 0; --i) title.commandCounts[i] = title.commandCounts[i - 1];
    title.commandCounts[0] = control.commandsThisFrame;
    if (!completed) return;

    int originX = 0, originY = 0;
    RUN_SUBSYSTEM_STEP(displayOrigin, &originX, &originY);
    // Four units of the step make one of the scene's, and the integer division drops the rest, so
    // 103 becomes 25.
    scene.displayOriginX = originX / 4;
    scene.displayOriginY = originY / 4;
    if (g_SubsystemSteps.characterGraphicsChanged && g_SubsystemSteps.characterGraphicsChanged())
        RUN_SUBSYSTEM_STEP(reloadEventSpriteChips);

    // Cleared before the return below, because the loop flips, and PaceCoarsely carries lag on,
    // only after a drawn frame. A starting transition suppresses the drawing even if the frame was
    // due.
    t.drawnFlag = false;
    if (!t.drawFlag || control.transitionStartedThisFrame) return;
    t.drawnFlag = true;
    const uint64_t drawStart = clock.Microseconds();
    DrawFrame(scene);
    // The title gets the time of the drawing alone, while scene.drawMicroseconds, taken at the
    // end, also includes the title update and the last effects.
    UpdateTitle(static_cast<int64_t>(clock.Microseconds() - drawStart));
    RUN_SUBSYSTEM_STEP(applyScreenEffects, 2);
    RUN_SUBSYSTEM_STEP(clearCharacterGraphicsChanged);
    scene.drawMicroseconds = static_cast<int64_t>(clock.Microseconds() - drawStart);
}

void ChangeMapIfPending(GameScene &scene) {
    SceneControl &control = GetSceneControl();
    // Cleared first, so a load that ends in scene mode -1 does not leave the request standing.
    control.transferPending = 0;
    bool changed = false;
    // A transfer within the same map skips the loading, the sounds and the sprite rebuilding, and
    // goes straight to placing the player.
    if (CurrentMapId() != control.transferTarget[0]) {
        RUN_SUBSYSTEM_STEP(unloadMapSounds);
        RUN_SUBSYSTEM_STEP(loadMap, control.transferTarget[0]);
        if (control.sceneMode == -1) return;
        RUN_SUBSYSTEM_STEP(playMapSounds);
        changed = true;
    }
    RUN_SUBSYSTEM_STEP(transferPlayer, control.transferTarget[1], control.transferTarget[2]);
    RUN_SUBSYSTEM_STEP(updateMapOnce, false);
    if (changed) {
        RUN_SUBSYSTEM_STEP(releaseGraphicCache);
        RebuildMapSprites(scene);
    }
    RUN_SUBSYSTEM_STEP(gatherFollowers);
}

void UpdateScrollLayers(GameScene &) { RUN_SUBSYSTEM_STEP(updateScrollLayers); }

void DrawMapScene(GameScene &scene) {
    ScreenState &screen = GetScreenState();
    const StartupState &start = GetStartupState();
    const bool smooth = screen.smoothMapZoom == 1;
    screen.ApplyScreenTone(false, false);
    RUN_SUBSYSTEM_STEP(drawPanorama);
    RUN_SUBSYSTEM_STEP(drawPictures, -2);
    screen.ApplyScreenTone(false, false);
    // Smooth zoom uses draw mode 2 for the lower layer and 1 for the depth-ordered sprites and
    // rows. The pictures between them are drawn in the startup mode, so the mode is set anew
    // around each part.
    if (smooth) ApplyDrawMode(2);
    RUN_SUBSYSTEM_STEP(markTileRangeStale);
    RUN_SUBSYSTEM_STEP(drawTileLayer, kLowerTileLayer, kWholeTileLayer);
    ApplyDrawMode(start.drawMode);
    RUN_SUBSYSTEM_STEP(drawPictures, -1);
    ApplyDrawMode(0);
    if (smooth) ApplyDrawMode(1);
    screen.ApplyScreenTone(false, false);

    DepthOrderScene depth;
    depth.tileSize = start.tileSize;
    depth.screenHeight = start.screenHeight;
    depth.screenScale = start.screenScale;
    depth.mapBeyondEdges = screen.mapBeyondEdges;
    depth.chipImageMode = screen.chipImageMode;
    // mapRows is not set above, so the step has to supply it before BuildDepthOrder and StartRowY
    // get the description.
    RUN_SUBSYSTEM_STEP(describeDepthScene, depth);
    BuildDepthOrder(scene.depthOrder, depth);
    int bright[3] = {255, 255, 255};
    // Takes the tone's brightness as numbers, so the loop can set it again before each item and
    // none depends on what the one before left.
    screen.ApplyScreenTone(false, false, bright);

    // At least 1, to avoid dividing by zero; a screen height of 480 at scale 2 gives 240 unscaled
    // pixels.
    const int scale = start.screenScale >= 1 ? start.screenScale : 1;
    const int startY =
        StartRowY(scene.displayOriginY, depth.mapRows, depth.tileSize, start.screenHeight / scale, screen.chipImageMode);
    for (;;) {
        ApplyDrawBright(bright[0], bright[1], bright[2]);
        const int id = NextInDepthOrder(scene.depthOrder, startY);
        // The end id must lie outside both ranges tested first, or the loop would never return. An
        // id that matches no branch draws nothing, and the loop goes on to the next.
        if (id >= 0 || (id >= kLowestCharacterId && id <= kDepthPlayerId)) {
            RUN_SUBSYSTEM_STEP(drawCharacterSprite, id);
        } else if (id <= kHighestTileRowId) {
            // The subtraction turns the id back into its row, so an id lower by 1 is the row with
            // the next higher number.
            RUN_SUBSYSTEM_STEP(drawTileLayer, kMiddleTileLayer, kDepthRowBase - id);
        } else if (id == kDepthEndId) {
            RUN_SUBSYSTEM_STEP(drawTileLayer, kUpperTileLayer, kWholeTileLayer);
            RUN_SUBSYSTEM_STEP(drawFog);
            return;
        }
    }
}
