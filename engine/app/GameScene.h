// The game scene: the object the main loop runs, its scene table, the frame loop and one frame.
//
// A frame (RunFrame) changes the map when one is pending, repairs the state after a load, updates
// the map, the player, the interpreters, the windows, pictures, sound and timers in the order the
// game data's version chooses, and, when the pacing chose to draw it, draws the scene: the tone
// passes, the map with its characters in depth order (or the frozen screen while the screen is
// held), pictures, windows, the flash and the transition. The objects later parts build (map,
// characters and sprites, tiles, panorama, fog, windows, pictures, sounds, common-event runners,
// download) are reached through the game-frame entries of app/SubsystemSteps.h.
#pragma once

#include "app/DepthOrder.h"
#include "app/FrameLoop.h"

#include <cstdint>

struct GameScene;
using SceneFunction = void (*)(GameScene &scene);

struct GameScene {
    SceneFunction sceneTable[2] = {nullptr, nullptr};  // by scene mode: 0 nothing, 1 the game scene
    FrameTiming timing;
    uint8_t frameStop = 0;       // the frame's updates are held (a load ran in the middle of a frame)
    DepthOrderBuckets depthOrder;  // rebuilt every drawn frame
    int displayOriginX = 0, displayOriginY = 0;  // the map's display origin in pixels, for the sprites
    int64_t drawMicroseconds = 0;  // the drawing time of the last drawn frame
};

// Scene set-up (the map-scene parts, the sprites, the timing defaults, the scene table), reset
// between title passes (window images, mask screen), and tear-down.
void ConstructScene(GameScene &scene);
void ResetScene(GameScene &scene);
void DestroyScene(GameScene &scene);
// New sprites for the player, the followers and every map event (each drawn once), and a new
// tile renderer, panorama and fog.
void RebuildMapSprites(GameScene &scene);

// Calls the scene table's entry for the current scene mode (0 or 1); other modes do nothing.
void RunCurrentScene(GameScene &scene);

// The frame loop: runs while the scene mode is 1; returns when the window ends, when a frame leaves
// the mode at -1, or when the mode is no longer 1.
void RunGameSceneLoop(GameScene &scene);

// One frame: its updates, and its drawing when the pacing chose to draw it.
void RunFrame(GameScene &scene);

// The map change: the target map of the scene control is loaded when it is not the current one,
// the player is placed at the target and the followers gather behind it.
void ChangeMapIfPending(GameScene &scene);
// The panorama's scroll, then the fog's.
void UpdateScrollLayers(GameScene &scene);
// The map with its characters: panorama, lower tiles, the characters and the middle tile rows in
// depth order, upper tiles and fog, with the tone passes between them.
void DrawMapScene(GameScene &scene);

// The game data versions after which the player moves before the interpreters run.
constexpr int kPlayerFirstVersion = 230;
// The frame counter of the screen state wraps here.
constexpr int kFrameCounterWrap = 10000000;
