// The game scene, its frame loop and its frame (see GameScene.h).
#include "app/GameScene.h"

#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "app/WindowTitle.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include "MdInput.h"

namespace {

void RunNoScene(GameScene &) {}

void RunGameScene(GameScene &scene) { RunGameSceneLoop(scene); }

}  // namespace

void ConstructScene(GameScene &scene) {
    scene = GameScene();
    scene.sceneTable[0] = RunNoScene;
    scene.sceneTable[1] = RunGameScene;
}

void ResetScene(GameScene &scene) {
    scene.timing = FrameTiming();
    scene.frameStop = 0;
}

void DestroyScene(GameScene &scene) {
    scene.sceneTable[0] = scene.sceneTable[1] = nullptr;
}

void RunCurrentScene(GameScene &scene) {
    const int mode = GetSceneControl().sceneMode;
    if (mode < 0 || mode > 1) return;
    if (SceneFunction run = scene.sceneTable[mode]) run(scene);
}

void RunGameSceneLoop(GameScene &scene) {
    FrameClock &clock = GetFrameClock();
    SceneControl &control = GetSceneControl();
    FrameRateState &rate = GetFrameRateState();
    FrameTiming &t = scene.timing;

    BeginFrameTiming(t, GetStartupState().tickStep);
    RUN_SUBSYSTEM_STEP(reloadSceneImages, scene);
    clock.Pump();
    RUN_SUBSYSTEM_STEP(checkPadHat);

    for (;;) {
        if (clock.Pump() != 0) return;
        if (!PaceFrame(t)) return;
        // The frame that just ended is presented now, after the wait.
        if (t.drawnFlag) RUN_SUBSYSTEM_STEP(flipScreen);
        control.commandsThisFrame = 0;
        RUN_SUBSYSTEM_STEP(pollInput);
        if (g_SubsystemSteps.replayFinished && g_SubsystemSteps.replayFinished()) {
            control.sceneMode = 0;
            RUN_SUBSYSTEM_STEP(closeMessageWindows);
            return;
        }
        for (int i = 4; i > 0; --i) rate.updateTimes[i] = rate.updateTimes[i - 1];
        rate.updateTimes[0] = static_cast<int64_t>(clock.Microseconds());

        RunFrame(scene);
        if (control.sceneMode == -1) return;

        RUN_SUBSYSTEM_STEP(runDebugHotKeys);
        UpdateFrameTiming(true);
        if (control.sceneMode != 1) {
            RUN_SUBSYSTEM_STEP(closeMessageWindows);
            RUN_SUBSYSTEM_STEP(stopSceneSounds);
            return;
        }
        t.frameBudget = g_SubsystemSteps.replayFastForwardBudget ? g_SubsystemSteps.replayFastForwardBudget(t.baseBudget)
                                                                 : t.baseBudget;
    }
}

void RunFrame(GameScene &scene) {
    FrameClock &clock = GetFrameClock();
    FrameRateState &rate = GetFrameRateState();
    FrameTiming &t = scene.timing;
    const uint64_t start = clock.Microseconds();

    RUN_SUBSYSTEM_STEP(runFrameContent, scene);
    // The updates that end the frame's updates: the scene control's timers, then the screen state.
    SceneControl &control = GetSceneControl();
    const int tickStep = GetStartupState().tickStep;
    control.UpdateSceneTimers(tickStep);
    GetScreenState().UpdateScreenState(tickStep);

    if (t.drawFlag) {
        // The end of the drawing: the screen flash, then the screen transition.
        GetScreenState().DrawScreenFlash();
        control.DrawScreenTransition();
        t.drawAccumulator = 0;
        WindowTitleInputs in;
        const StartupState &s = GetStartupState();
        in.testPlay = s.testPlay != 0;
        in.softMode = s.softMode;
        in.screenScale = s.screenScale;
        GetCursorClientPosition(&in.mouseX, &in.mouseY);
        if (g_SubsystemSteps.graphHandleCount) in.graphCount = g_SubsystemSteps.graphHandleCount();
        in.drawMicroseconds = static_cast<int64_t>(clock.Microseconds() - start);
        UpdateWindowTitle(in);
    }
    t.drawnFlag = t.drawFlag;

    // The frame's processing time replaces its start in the history; its command count goes to
    // the window title's list.
    rate.updateTimes[0] = static_cast<int64_t>(clock.Microseconds()) - rate.updateTimes[0];
    WindowTitleState &title = GetWindowTitleState();
    for (int i = 4; i > 0; --i) title.commandCounts[i] = title.commandCounts[i - 1];
    title.commandCounts[0] = GetSceneControl().commandsThisFrame;
}
