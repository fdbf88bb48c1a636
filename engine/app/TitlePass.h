// The title point and the main loop. The title pass rebuilds the whole game state (every return
// to the title comes back to it); the main loop then calls the scene of the scene mode until the
// program is to end.
#pragma once

struct GameScene;

// Fade values of the loading screen.
constexpr int kFirstFadeInValues[11] = {-100, -90, -80, -70, -60, -50, -40, -30, -20, -10, 0};
constexpr int kTitleFadeInValues[4] = {-100, -67, -34, -1};
constexpr int kFadeOutValues[4] = {100, 130, 160, 190};

// Reads the basic settings "Game.dat": the data folder's (from "BasicData/", in the archive that holds
// the basic data when the game is packed), or where there is none the one beside the program. A
// damaged file is shown; so is a file in neither place, in one box that names where the data
// folder's was looked for. `showMessages` asks for the loader's own messages (the version warning).
// False when no settings were read: the game is not run on defaults.
bool LoadGameSettingsOrShowWhy(bool showMessages);

// One title pass. False when the basic settings, "BasicData/CommonEvent.dat" or
// "BasicData/TileSetData.dat" could not be loaded (the loader has shown why): the program must end
// at once.
bool RunTitlePass(GameScene &scene, bool firstPass);

enum MainLoopEnd {
    kMainLoopEnded = 0,        // the window ended or a frame asked to quit
    kMainLoopDataFailed = -2,  // the title pass could not load the basic settings, common events or tile sets
};
// The title passes and the main loop, from the first title pass on.
MainLoopEnd RunTitleAndMainLoop(GameScene &scene);
