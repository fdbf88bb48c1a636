// The steps of the start-up, the title pass, the frame loop, the frame and the shutdown that belong
// to subsystems the player does not have yet. This table is the one place where they stand: the
// sequence calls each entry at its place when it is set and passes over it when it is null, so
// nothing here pretends to run. The code that builds a subsystem sets its entries (or replaces the
// call by a direct one and removes the entry).
//
// Set (SubsystemSteps.cpp): the screen state's reset and mouse-cursor byte, the deletion of
// "Game_ErrorLog.txt", the scene control's transition captures and start-up operations, the
// input state's reset, pad hat check and poll, the reset of system values 1..4, the main
// interpreter's reset, the frame's content as far as it exists: the main interpreter's turn
// (the frame loop sets the frame's command counter to 0 until the map's frame update does), and the
// error panel's default font, its text and the font size restored after a report.
//
// Null today, in sequence order:
//   graphics front end     hardware rendering request, graph-creation defaults, SetScreenMode,
//                          full-screen filter, display list and choice, graphics interface choice,
//                          software-only mode, refresh rate, restore callback, back buffer as draw
//                          target, release of graphs and soft images, FlipScreen, the number of
//                          graph handles, and the loading screen's drawing (WindowTitle.h,
//                          SetLoadingScreenCanvas; its images also want the image loader; its
//                          message is DrawLoadingMessage)
//   sound and MIDI         volume curve, MIDI player library and device, sound restart at the
//                          title, stop of the scene's sounds, deletion of sounds, MIDI list
//   download               removal of "_NetDownloadData", the per-frame poll, abort at shutdown
//   debug window and keys  message hook, debug window, its text and refresh (the error reporter's
//                          copy of a report), hot keys (RunDebugHotKeys, also from the error
//                          reporter's wait), graphics restore after device loss
//   fonts                  the reset of every font at shutdown (releaseMediaResources, with the
//                          mask screen and sounds); the text entry of the event interpreter's
//                          second part (not built yet) draws with DrawStringWithFontW
//   replay                 recorder reset and seed, end of a played replay, fast-forward buttons,
//                          the input poll's recording and playing (RecordReplayKeys,
//                          PlayReplayKeys)
//   map, pictures, windows graphic cache, mask screen, picture list, system fonts, icon list,
//                          player and map state with its tile sets, message and choice windows,
//                          the current map id
//   saves                  save manager, pending save writes (the frame's and the error reporter's)
//   interpreter            common-event compilation
//   the frame's content    map change, reset or load branch, updates of events, player,
//                          common-event runners, windows, pictures, sound and timers, and the
//                          drawing (runFrameContent runs only the main interpreter until then)
//
// Elsewhere, each in one place: mask images of transitions (SceneControlServices in
// data/SceneControl.h, with the graph loading from image files), the live system values and the
// live side effects of stored ones (app/GameVariableHost.cpp).
#pragma once

#include <cstdint>
#include <string>

struct GameScene;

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
    void (*loadTilesetData)();                       // "BasicData/TileSetData.dat" into the map state
    void (*compileCommonEvents)();
    void (*resetMainInterpreter)();

    // ---- Frame loop and frame ---------------------------------------------------------------------
    void (*reloadSceneImages)(GameScene &scene);
    void (*checkPadHat)();
    void (*flipScreen)();
    void (*pollInput)();
    bool (*replayFinished)();                        // ends a played replay (back to the title)
    void (*closeMessageWindows)();
    void (*runDebugHotKeys)();
    void (*stopSceneSounds)();                       // MIDI, sound effects, unload sounds
    int (*replayFastForwardBudget)(int baseBudget);  // the budget while a replay plays
    void (*runFrameContent)(GameScene &scene);       // update and draw everything of one frame
    int (*graphHandleCount)();
    void (*flushPendingSaveWrites)();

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
    void (*releaseMediaResources)();                 // mask screen, fonts, sounds
    void (*releaseGraphsAtEnd)();                    // every graph and soft image
    void (*clearMidiList)();
};

extern SubsystemSteps g_SubsystemSteps;

// Calls the entry when it is set.
#define RUN_SUBSYSTEM_STEP(name, ...)                                  \
    do {                                                               \
        if (g_SubsystemSteps.name) g_SubsystemSteps.name(__VA_ARGS__); \
    } while (0)
