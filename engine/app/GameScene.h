// The game scene: the object the main loop runs, its scene table and the frame loop with its frame.
// The message windows and the tile renderer of the map scene join it with the map code; until then
// a frame updates and draws what the player has (SubsystemSteps.h names the rest).
#pragma once

#include "app/FrameLoop.h"

#include <cstdint>

struct GameScene;
using SceneFunction = void (*)(GameScene &scene);

struct GameScene {
    SceneFunction sceneTable[2] = {nullptr, nullptr};  // by scene mode: 0 nothing, 1 the game scene
    FrameTiming timing;
    uint8_t frameStop = 0;   // the frame's updates are held
};

// Scene table set-up, reset between title passes, and tear-down.
void ConstructScene(GameScene &scene);
void ResetScene(GameScene &scene);
void DestroyScene(GameScene &scene);

// Calls the scene table's entry for the current scene mode (0 or 1); other modes do nothing.
void RunCurrentScene(GameScene &scene);

// The frame loop: runs while the scene mode is 1; returns when the window ends, when a frame leaves
// the mode at -1, or when the mode is no longer 1.
void RunGameSceneLoop(GameScene &scene);

// One frame: its updates, and its drawing when the pacing chose to draw it.
void RunFrame(GameScene &scene);
