// What the game-state records take from the start-up: the screen derived from the basic settings,
// the frame-skip level in use and the test-play flag. The start-up fills it once it knows them
// (the defaults stand for a 640 x 480 game at scale 1 with 32-pixel tiles); the screen state's
// defaults, the scene control's captures and mouse clip and the system values read it.
#pragma once

struct GameStateSetup {
    int tileSize = 32;
    int scale = 1;            // the base screen scale (1..3)
    int screenWidth = 640;    // pixels: the game's width times the scale
    int screenHeight = 480;
    int frameSkipLevel = 0;   // 0..2, kept by SetFrameSkipLevel
    bool testPlay = false;
};

GameStateSetup &GetGameStateSetup();
