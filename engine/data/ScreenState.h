// The screen state: the screen and system settings that belong to the saved game (window and
// choice placement, screen tone and flash, panorama and fog, sound settings, key configuration,
// font overrides, screen effects, the captures pictures show, play time and frame counters). Most
// fields are the storage of system values (data/SystemValues.h), named "sys n" (integer value n)
// or "sysS n" (string value n) below.
//
// One global instance lives for the process and is replaced by a freshly built one at every
// return to the title; every save snapshot holds a copy of its own. Handles held here (the
// captures, the effect screen) are values: neither a copy nor the destruction of a screen state
// releases them; the title pass releases every graph and soft image before it builds a new one.
//
// The main event interpreter lives here (the interpreter's layer, above this one, fills the slot:
// interpreter/EventInterpreter.h, GetMainInterpreter); it is copied with the screen state.
#pragma once

#include "data/InterpreterLink.h"
#include "data/MapSettingTable.h"

#include <cstdint>
#include <string>
#include <vector>

// One group of screen effects: a colour filter (hue, saturation, brightness) and a blur, each
// moving from its start to its target over its frames.
struct ScreenEffectGroup {
    int colorTarget[3] = {0, 0, 0};
    int colorStart[3] = {0, 0, 0};
    int spare[4] = {0, 0, 0, 0};  // group A only: copied with the record, read by nothing
    int blurTarget = 0;
    int blurStart = 0;
    int colorFramesLeft = 0, colorFramesTotal = 0;
    int blurFramesLeft = 0, blurFramesTotal = 0;
};

struct ScreenState {
    float frameSpeedFactor = 1.0f;       // 1.0, 0.5 or 0.25 by the frame-skip level
    uint8_t statusBytes[2] = {0, 0};     // kept only for the save file
    uint8_t spareByte = 0;
    int playTime = 0;                    // seconds (sys 29)
    int spareInt = 0;                    // kept only for the save file
    int timingField = 0;                 // ms, stored every frame by the frame timing
    int currentBgmId = -1;               // system database type 1 entry playing
    int currentBgsId = -1;               // type 2
    int internalFramesPerSecond = 0;     // sys 31
    int drawnFramesPerSecond = 0;        // sys 32
    int faceGraphic = 0;                 // sys 0
    int messageWindowX = -1, messageWindowY = -1;  // sys 1, 2
    int choiceWindowX = -1, choiceWindowY = -1;    // sys 3, 4
    int choiceSoundEffects[3] = {-1, -1, -1};      // decide, select, cancel (sys 17..19)
    int nextChoicePosition = 0;          // sys 7

    // Screen tone: each component -255..255; frames left -1 when no change runs.
    int16_t toneCurrent[3] = {0, 0, 0};
    int16_t toneTarget[3] = {0, 0, 0};
    int16_t toneStart[3] = {0, 0, 0};
    int16_t toneFramesLeft = -1;
    int16_t toneFramesTotal = -1;
    // Screen flash: the colour given plus 255.
    int16_t flashColor[3] = {0, 0, 0};
    int16_t flashFramesLeft = -1;
    int16_t flashFramesTotal = -1;

    int fullSaveFlag = 0;                // sys 24: written to or read from a save file
    int frameSkipLevel = 0;              // sys 33
    int baseFontSize = 22;               // sys 8
    int panoramaNumber = -1, panoramaSpeedX = 0, panoramaSpeedY = 0;  // sys 66..68
    int fogNumber = -1, fogSpeedX = 0, fogSpeedY = 0, fogDrawType = 0, fogOpacity = 255;  // sys 61..65
    int16_t playerShadow = 0;            // sys 36
    int directionRepeatWaits[2] = {16, 5};  // first and next wait in frames (sys 15, 16)
    int lastSaveSlot = -1;               // sys 25
    uint8_t moveDuringEvents = 3;
    int16_t pauseCursorX = 320, pauseCursorY = 137;  // sys 5, 6
    uint8_t liveMap = 1;                 // cleared while the screen is held
    int16_t followerSpacing = 2;         // sys 37
    int keyboardInputResult = 0;         // sys 39
    int16_t keyboardTextX = 150, keyboardTextY = 400;  // sys 40, 41
    int messageSpeed = 120;              // characters per second (sys 9)
    int pictureTextSpeed = 1000000;      // sys 11
    int messageWait = 1;                 // frames (sys 10)
    uint8_t choiceWindowShown = 1;       // sys 14
    int scrollLock = 0;
    int textShadow = 0;                  // sys 21
    int mouseInputForMessages = 0;       // sys 73
    int transitionMaskId = -1;           // the mask of screen transitions
    int transitionMaskDuration = 20;
    uint8_t transitionMaskFlag = 3;
    std::vector<std::string> partyGraphics;  // player and followers 1..5
    std::vector<int> followerShadows = std::vector<int>(5, -1);  // sys 87..91
    int choiceCursorDrawMode = 0;        // sys 22
    int panoramaParallaxDivisor = 0, fogParallaxDivisor = 0;
    int decideKeyRepeat = 0, cancelKeyRepeat = 0;  // sys 59, 60
    // Keyboard codes of decide, cancel and sub, then the pad masks of the same (sys 52..57).
    int keyConfig[6] = {144, 145, 146, 16, 32, 64};
    int elapsedFrames = 0;               // wraps at 10,000,000 (sys 28)
    std::string messagePrefix, messageSuffix;  // sysS 26, 27
    int volumeCorrections[3] = {100, 100, 100};  // BGM, BGS, SE percent (sys 100..102)
    std::string playingBgmFile;          // sysS 33
    std::string playingBgsFile;          // sysS 34
    int bgmValues[3] = {0, 0, 0};        // volume percent (sys 95) and two values of the sound manager
    int bgsValues[3] = {0, 0, 0};        // sys 97
    std::string panoramaFile;            // sysS 30
    std::string fogFile;                 // sysS 31
    std::string spareTexts[3];           // kept only for the save file
    uint8_t mousePointerShown = 1;       // sys 74
    uint8_t followersShown = 1;
    int characterYOffset = 0;            // sys 49
    int keyboardInputAntialiasing = 1;   // sys 42
    int moveRoutesWithoutWaiting = 0;    // sys 50
    int rubyFontSize = 10;               // sys 23
    int chipImageMode = 0;               // sys 121
    MapSettingTable chipImages;          // the map setting of the special command; not saved
    std::vector<int> chipImageWork;      // per slot, width * 10000 + height of one frame
    int crispNextPicture = 0;            // sys 123
    int smoothMapZoom = 0;               // sys 122
    int fontWeight = 5;                  // 1..10 (sys 125)
    int mapTilesNotSaved = 0;            // sys 127
    int diagonalCorrections[2] = {100, 100};  // percent (sys 129, 130)
    int playerCentreCorrections[2] = {0, 0};  // sys 131, 132
    uint8_t hatDirectionInput = 1;       // sys 134
    uint8_t stickDirectionInput = 1;     // sys 135
    int mapBeyondEdges = 1;              // sys 139
    int effectScreen = -1;               // graph handle
    int effectsActive = 0;
    int effectModes[2] = {0, 0};         // hue mode of groups A and B (0 relative, 1 absolute)
    ScreenEffectGroup effectA, effectB;
    int captureSoftImages[2] = {-1, -1}; // whole screen, map screen
    int captureGraphs[2] = {-1, -1};
    int captureRefreshRequests[2] = {0, 0};
    int capturesThisFrame[2] = {0, 0};
    int mapMaskUse = 0;
    int choiceMarginX = 14, choiceMarginY = 14;  // sys 26, 27
    std::string windowTitleOverride;     // sysS 60
    std::vector<std::string> fontNames = std::vector<std::string>(5);  // sysS 62..65, 67
    std::string defaultFontText;
    std::vector<int> fontOverrideNumbers = std::vector<int>(5, -1);
    int languageSetting = -1;            // sys 141
    InterpreterSlot mainInterpreter;     // the main event interpreter (not saved)
    int stopMainRequest = 0;             // 1: the stop-main-event command asks the main event to stop
    int textEntryState = -1;             // the string command's text entry: 1 open, 0 finished, -1 cancelled or none

    // Construction sets the defaults of the fields and runs ResetScreenState.
    ScreenState();

    // The defaults that depend on the screen, the settings and "Game.ini" (GameStateSetup.h):
    // font sizes, pause cursor, text-entry position, choice margins, volume corrections, elapsed
    // frames, the frame-skip level and its speed factor, font weight, diagonal corrections, screen
    // effects, window title override, font names and override numbers, language setting.
    void ResetScreenState();

    // The frame-skip level (clamped to 0..2) and its speed factor 1.0, 0.5 or 0.25.
    void ApplyFrameSkipLevel(int level);
    void SetFrameSpeedFactor(float factor) { frameSpeedFactor = factor; }
    float GetFrameSpeedFactor() const { return frameSpeedFactor; }

    // A tone change from the current tone to (r, g, b) over frames + 1 updates; a flash of the
    // colour (r, g, b) fading over frames + 1 updates. Values beyond the 16-bit fields are
    // clamped to them.
    void StartScreenToneChange(int r, int g, int b, int frames);
    void StartScreenFlash(int r, int g, int b, int frames);

    // The tone's drawing passes. reset: the draw brightness back to white. Darkening pass
    // (additive false): unless every component is above 0, the draw brightness takes the negative
    // components (255 + component, 255 for a positive one) and, when asked, brightnessOut
    // receives them. Additive pass: a box over the whole screen adds the positive components.
    void ApplyScreenTone(bool additive, bool reset, int brightnessOut[3] = nullptr) const;
    // The flash box over the whole screen while the flash runs.
    void DrawScreenFlash() const;

    // The per-frame step with the tick step S: tone, flash, effect timers, capture flags.
    void UpdateScreenState(int tickStep);

    // ---- Screen effects and captures (data/ScreenEffects.cpp) ----------------------------------------
    // Kind -1 clears every effect; 1 and 2 start group A's colour filter (hue relative, absolute)
    // towards (v1, v2, v3) over frames, 6 and 7 group B's; 3 and 8 the blurs of A and B towards v1.
    // Any kind but -1 makes the effect screen when missing and turns the effects on.
    void SetScreenEffect(int kind, int v1, int v2, int v3, int frames);
    // Pass 0 (before the map) points drawing at the effect screen while effects are on (making it
    // when missing, as after loading a save), else at the back screen; pass 1 (before the pictures) filters the effect screen with group A, pass 2
    // (the frame's end) with group B, then draws it onto the back screen.
    void DrawScreenEffects(int pass);
    // Kind 1 the whole screen, 2 the map screen: copies the current draw target into the kind's
    // soft image and makes its graph anew when it has none, or when a refresh was asked for and
    // none was taken this frame; 1 when it did. Kind 99 remakes both graphs from their soft images
    // (after the device was rebuilt); 0.
    int CaptureScreenForPicture(int kind);

private:
    void ClearScreenEffects();
};

// The process-wide screen state.
ScreenState &GetScreenState();

// Save section 2 at the save stream's position (data/SaveStream.h). The writer writes the groups
// of the stream's format version (the save file's is the current one); the reader takes the
// groups the file's version holds (later ones keep their values) and is false, with the stream's overrun flag set, at the first field that does not fit.
// The frame-speed factor and the frame-skip level are written and skipped on reading; a BGM or
// BGS id among the last ten entries of its system database type is written as -3.
bool WriteScreenStateSection(const ScreenState &state);
bool ReadScreenStateSection(ScreenState &state);

// What a screen-effect pass applies of one group at this frame. colour: whether the colour
// filter applies, and its hue (into -180..180 for mode 0, 0..360 for mode 1), saturation and
// brightness; blur: the strength x 100 (at most 1,600) and the pixel width (8 or 16), or 0 for none.
struct ScreenEffectFrame {
    bool color = false;
    int hue = 0, saturation = 0, brightness = 0;
    int blurStrength = 0, blurWidth = 0;
};
ScreenEffectFrame ComputeScreenEffectFrame(const ScreenEffectGroup &group, int mode);
