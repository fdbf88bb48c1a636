// The steps of the start-up, the title pass, the frame loop, the frame and the shutdown that other
// parts of the program own (the graphics, the scenes, the pictures, sound, saves and the debug
// aids). This table is the one place where they stand: each part sets its entries when the program
// installs it, and the sequence calls each entry at its place when it is set and passes over it
// when it is null.
//
// Set (SubsystemSteps.cpp): the screen state's reset and mouse-cursor byte, the deletion of
// "Game_ErrorLog.txt", the download service's (removal of "_NetDownloadData", the per-frame poll,
// the abort at shutdown), the scene control's transition captures and start-up operations, the
// input state's reset, pad hat check and poll, the reset of system values 1..4, the main
// interpreter's reset and its text entry, the common-event compilation, the common-event runners
// (run and text entries; the map state builds, refreshes and clears them), and the error panel's
// default font, its text and the font size restored after a report. Set by the program
// (GraphicsSteps.cpp): the graphics front end's entries (hardware rendering request, the
// graph-creation defaults, SetScreenMode, full-screen filter, display choice, Direct3D 9
// preference, software-only mode, refresh rate, back buffer as draw target, release of graphs and
// soft images, FlipScreen, the number of graph handles) and the loading screen's canvas with its
// images and message. Set by the program (SceneSteps.cpp): the picture list (clearing, update,
// drawing of its layers, the screen captures it shows), the screen effects, the graphic cache's
// releases (releaseEngineGraphics, releaseGraphicCache), the mask screen's clear with the former
// and its rebuild (rebuildMaskScreen). Set by the map (MapSceneWiring.cpp): the player, its
// followers and the map state of the title's game objects, the current map, its load, update,
// sounds, tile sets, display origin and depth scene, the character sprites, the tile layers, the
// panorama and the fog. Set by the program (TextSceneWiring.cpp): the system fonts, the icon
// list, and the message and choice windows (update, drawing, closing, images and skin). Set by
// the program (SoundSteps.cpp): the sound steps (the volume curve, the title's stop and rebuild
// of the sound manager, the scene's stop, the deletion at the end, the frame's update, the map
// change's unload and the load repair's music). Set by the program (Windows/GameMain.cpp): the
// MIDI player library and device, the MIDI list's clearing. Set by the program (SaveWiring.cpp):
// the save manager's replacement, the pending save writes, the replay recorder's reset (or the
// playing replay's seed) and recording, the input poll's playing, the end of a played replay and
// its fast-forward buttons. Set by the program (DebugHotKeys.cpp, Windows/DebugWindowWin.cpp):
// the hot keys, the screen clear the test-play reload asks for, the main window's message hook
// and the graphics restore after a lost device. Set by the program (DebugWindow.cpp): the debug
// window, its text and refresh.
//
// Every entry is set once the program has installed its parts; the sequence still passes over a
// null entry, so a test can run the sequence with only the parts it installs. The frame itself
// (app/GameScene.h) runs the main interpreter, tone, flash, timers, transitions and the frozen
// screen, and calls the entries of "The game frame" section below at their places.
//
// Elsewhere, each in one place: mask images of transitions (SceneControlServices in
// data/SceneControl.h, installed with the graphics steps), the live system values and the live side
// effects of stored ones (app/GameVariableHost.cpp).
#pragma once

#include <cstdint>
#include <string>

struct GameScene;
struct DepthOrderScene;

struct SubsystemSteps {
    // ---- Start-up ---------------------------------------------------------------------------------
    void (*requestHardwareRendering)();
    void (*enableGraphCreationDefault)();            // after the basic settings
    void (*selectVolumeCurve)(int older);            // 1 for basic-settings versions up to 210
    void (*removeDownloadFolder)();
    int (*setScreenMode)(int width, int height, int colorBits, int refreshRate);
    void (*setFullScreenFilter)(int linear);
    void (*resetScreenState)();
    void (*selectDisplay)(int displayIndex);         // -1: the display under the mouse cursor
    void (*preferDirect3D9)();                       // Old_DirectX_Use=1
    void (*useSoftwareRenderingOnly)();              // SoftModeFlag=1
    void (*installDebugMessageHook)();
    void (*disableGraphCreationDefault)();
    void (*deleteErrorLog)();
    void (*readRefreshRate)();
    void (*createDebugWindow)();
    int (*loadMidiPlayer)(int deviceParameter);      // 0, or -1 when the library is missing
    void (*setGraphRestoreCallback)();

    // ---- Title pass -------------------------------------------------------------------------------
    void (*selectBackBuffer)();                      // SelectDrawTarget(-2)
    void (*releaseEngineGraphics)();                 // the engine's graphic cache, the mask screen
    void (*releaseGraphs)();                         // every graph and soft image
    void (*recreateTransitionCaptures)();
    void (*clearPictureList)();
    void (*applyMouseCursorByte)();
    void (*stopSoundsForTitle)();                    // stop BGM, BGS and SE, three sound updates
    void (*rebuildSound)();                          // delete every sound, a new sound manager, one update
    void (*resetReplayRecorder)();                   // or seed from a playing replay
    void (*selectSystemFonts)();
    void (*loadIconList)();
    void (*startSceneControl)();                     // the scene control's two start-up operations
    void (*replaceGameObjects)();                    // player, map state, picture list
    void (*clearInputState)();
    void (*resetSystemValues)();                     // values 1..4 to -1
    void (*updatePlayer)();
    void (*replaceSaveManager)();
    void (*setNoCurrentMap)();                       // current map id -1
    bool (*loadTilesetData)();                       // "BasicData/TileSetData.dat" into the map state; false: shown
    void (*compileCommonEvents)();
    void (*resetMainInterpreter)();

    // ---- Frame loop and frame ---------------------------------------------------------------------
    void (*checkPadHat)();
    void (*flipScreen)();
    void (*pollInput)();
    bool (*replayFinished)();                        // ends a played replay (back to the title)
    void (*closeMessageWindows)();
    void (*runDebugHotKeys)();
    void (*stopSceneSounds)();                       // MIDI, sound effects, unload sounds
    int (*replayFastForwardBudget)(int baseBudget);  // the budget while a replay plays
    int (*graphHandleCount)();
    void (*flushPendingSaveWrites)();

    // ---- The game frame (app/GameScene.h): objects later parts build -----------------------------
    // Map I: the map state.
    int (*currentMapId)();                           // null: -1, no map
    void (*loadMap)(int mapId);                      // MapState::LoadMap (may set the scene mode to -1)
    void (*updateMapFrame)();                        // MapState::UpdateFrame: events, scroll, shake, zoom
    void (*updateMapOnce)(bool refreshAfterLoad);
    void (*displayOrigin)(int *x, int *y);           // the map's display origin in quarter pixels
    // The map's rows, loop, zoom and top margin row and its characters for the depth order (Map I,
    // Map II, the map scene).
    void (*describeDepthScene)(DepthOrderScene &scene);
    // Map II: the player, the followers and the character sprites.
    void (*updatePlayerByInput)(bool eventStarts, bool movement);  // Game_Player::UpdateByInput
    // Game_Player::TransferTo at x, y (half tiles), step animation reset, map entered, last tag -1.
    void (*transferPlayer)(int x, int y);
    void (*gatherFollowers)();
    void (*rebuildCharacterSprites)();               // player, five followers, every event; each drawn once
    void (*drawCharacterSprite)(int depthId);        // an event (0 and up), the player or a follower
    bool (*characterGraphicsChanged)();              // an event image reload was asked for
    void (*reloadEventSpriteChips)();
    void (*clearCharacterGraphicsChanged)();
    bool (*transferDrawsOnlyTransition)();           // a transfer runs: only its transition is drawn
    // The map scene: the tile renderer, panorama and fog.
    void (*replaceMapLayers)();                      // a new tile renderer, panorama and fog
    void (*refreshTileset)(bool reloadImages);
    void (*reloadTileLayersAfterLoad)();             // when the loaded map state asks for it
    void (*updateScrollLayers)();                    // the panorama's scroll, then the fog's
    void (*drawPanorama)();
    void (*markTileRangeStale)();                    // the per-frame range cache: -99,999
    void (*drawTileLayer)(int layer, int row);       // row -1: the whole layer
    void (*drawFog)();
    // Text and windows: the message and choice windows.
    void (*updateChoiceWindow)();
    void (*updateMessageWindow)();
    void (*drawMessageWindow)();
    void (*drawChoiceWindow)();
    void (*closeChoiceWindow)();
    void (*reloadChoiceWindowImages)();
    void (*closeMessageWindowAndReloadSkin)();
    void (*reloadMessageWindowSkin)();
    void (*rebuildMaskScreen)();                     // and mask use off
    // Pictures.
    void (*releaseGraphicCache)();
    void (*updatePictures)();
    void (*drawPictures)(int layer);                 // -2, -1, 0, 1
    void (*captureScreenForPictures)();              // invalidates "<MAP_SCREENSHOT>" on a new capture
    // Sound: the game's sound manager.
    void (*updateSounds)();
    void (*unloadMapSounds)();
    void (*playMapSounds)();
    // The load repair's BGM and BGS (saved ids, -3 by file name): re-entered into the system
    // database when needed and played with a 20-frame fade.
    void (*replaySavedSounds)(int bgmId, int bgsId);
    // Event interpreter IV, Files in and out, screen effects, text entry on screen.
    void (*runCommonEventRunners)();
    void (*pollDownload)();
    void (*applyScreenEffects)(int pass);            // 0 to the effect screen, 1 the filters, 2 the end
    void (*drawTextEntries)();                       // set: the main interpreter's; map events' and runners' wait
    bool (*takeScreenClearRequest)();                // the test-play reload's screen clear

    // ---- Error reporter and input poll ------------------------------------------------------------
    void (*setDefaultFont)(const char *face, int size, int fontType, int thickness);
    int (*measureDefaultFontText)(const char *text, int byteLength);  // drawn width in pixels
    void (*drawDefaultFontText)(int x, int y, const char *text, unsigned color);
    void (*setDefaultFontSize)(int size);
    void (*appendDebugText)(const std::string &localeText);          // the debug window's text list
    void (*refreshDebugWindow)();
    bool (*replayPlaying)();
    bool (*replayReachedEnd)();
    // Directions up, down, left, right and the buttons Confirm, Cancel, Sub and the fourth one.
    void (*recordReplayKeys)(const uint8_t directions[4], const uint8_t buttons[4]);
    void (*playReplayKeys)(uint8_t directions[4], uint8_t buttons[4]);

    // ---- Shutdown ---------------------------------------------------------------------------------
    void (*destroyDebugWindow)();
    void (*abortDownload)();
    void (*releaseMediaResources)();                 // sounds, then the mask screen (fonts: ResetAllFonts)
    void (*releaseGraphsAtEnd)();                    // every graph and soft image
    void (*clearMidiList)();
};

extern SubsystemSteps g_SubsystemSteps;

// Calls the entry when it is set.
#define RUN_SUBSYSTEM_STEP(name, ...)                                  \
    do {                                                               \
        if (g_SubsystemSteps.name) g_SubsystemSteps.name(__VA_ARGS__); \
    } while (0)
