/*
 * Owns the two process-wide objects, the start-up setup and the screen state, and gives the state
 * its defaults, screen tone and flash. The Start methods only record colours and frame counts;
 * UpdateScreenState, meant to run once per frame, turns them into the current tone and counts them
 * down, and the const drawing methods read the result. ResetScreenState derives its values from
 * the setup and the game settings at the moment it runs, so both must be filled in beforehand.
 */
#include "data/ScreenState.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"

#include "MdGfx.h"

#include <algorithm>
#include <cstdint>

namespace {

// Saturates instead of wrapping: 40,000 becomes 32,767, not a negative number.
int16_t ClampToInt16(int64_t v) {
    return static_cast<int16_t>(std::min<int64_t>(INT16_MAX, std::max<int64_t>(INT16_MIN, v)));
}

int Clamp255(int v) { return std::min(255, std::max(0, v)); }

// The version number of the game data from which the choice margins are settings of their own.
constexpr int kChoiceMarginVersion = 230;

}  // namespace

GameStateSetup &GetGameStateSetup() {
    static GameStateSetup setup;
    return setup;
}

// The first call constructs the state and so runs ResetScreenState; a setup filled in later has no
// effect on it until the next reset.
ScreenState &GetScreenState() {
    static ScreenState state;
    return state;
}

ScreenState::ScreenState() { ResetScreenState(); }

void ScreenState::ResetScreenState() {
    const GameStateSetup &setup = GetGameStateSetup();
    const int tile = setup.tileSize;
    const int scale = setup.scale >= 1 ? setup.scale : 1;
    // With a screen 1,280 wide at scale 2 this is 640, which gives a base font of 22 and a ruby
    // font of 10.
    const int width = setup.screenWidth / scale;  // the game's own width
    baseFontSize = width >= 800 ? 28 : width < 640 ? 12 : 22;
    rubyFontSize = width >= 640 ? 10 : 5;
    pauseCursorX = ClampToInt16(int64_t(tile) * 10);
    // The fraction is cut off, not rounded: a tile size of 32 gives 137 here, then 150 and 400 for
    // the text entry.
    pauseCursorY = ClampToInt16(static_cast<int64_t>(tile * 4.3));
    keyboardTextX = ClampToInt16(static_cast<int64_t>(tile * 4.7));
    keyboardTextY = ClampToInt16(static_cast<int64_t>(tile * 12.5));
    const bool ownMargins = GetGameSettings().VersionNumber() >= kChoiceMarginVersion;
    choiceMarginX = choiceMarginY = ownMargins ? 14 / scale : -999;
    for (int &v : volumeCorrections) v = 100;
    elapsedFrames = 0;
    frameSpeedFactor = 1.0f;
    // Replaces the factor of 1.0 set just above with the one that belongs to the setup's level.
    ApplyFrameSkipLevel(setup.frameSkipLevel);
    fontWeight = 5;
    diagonalCorrections[0] = diagonalCorrections[1] = 100;
    ClearScreenEffects();
    windowTitleOverride.clear();
    // Brings the list back to five entries even when a loaded save had made it longer.
    fontNames.assign(5, std::string());
    fontOverrideNumbers.assign(5, -1);
    languageSetting = -1;
}

void ScreenState::ApplyFrameSkipLevel(int level) {
    static const float kFactors[3] = {1.0f, 0.5f, 0.25f};
    level = std::min(2, std::max(0, level));
    frameSkipLevel = level;
    frameSpeedFactor = kFactors[level];
}

// The effect screen's handle is kept, so the next effect reuses that graph while it is still
// valid.
void ScreenState::ClearScreenEffects() {
    effectsActive = 0;
    effectModes[0] = effectModes[1] = 0;
    effectA = ScreenEffectGroup();
    effectB = ScreenEffectGroup();
}

void ScreenState::StartScreenToneChange(int r, int g, int b, int frames) {
    // The extra frame is there because an update computes the tone before it counts down. From 0
    // to -100 with frames 4, the updates at step 1 give 0, -20, -40, -60, -80 and -100.
    toneFramesLeft = toneFramesTotal = ClampToInt16(int64_t(frames) + 1);
    // Starting from the tone now shown lets a new change interrupt a running one without a jump.
    for (int i = 0; i < 3; ++i) toneStart[i] = toneCurrent[i];
    toneTarget[0] = ClampToInt16(r);
    toneTarget[1] = ClampToInt16(g);
    toneTarget[2] = ClampToInt16(b);
}

void ScreenState::StartScreenFlash(int r, int g, int b, int frames) {
    flashFramesLeft = flashFramesTotal = ClampToInt16(int64_t(frames) + 1);
    flashColor[0] = ClampToInt16(int64_t(r) + 255);
    flashColor[1] = ClampToInt16(int64_t(g) + 255);
    flashColor[2] = ClampToInt16(int64_t(b) + 255);
}

void ScreenState::ApplyScreenTone(bool additive, bool reset, int brightnessOut[3]) const {
    if (reset) {
        ApplyDrawBright(255, 255, 255);
        return;
    }
    if (!additive) {
        // Nothing is set on this path, brightnessOut included, so a caller that reads it must fill
        // it beforehand.
        if (toneCurrent[0] > 0 && toneCurrent[1] > 0 && toneCurrent[2] > 0) return;
        int bright[3];
        for (int i = 0; i < 3; ++i) bright[i] = toneCurrent[i] > 0 ? 255 : 255 + toneCurrent[i];
        ApplyDrawBright(bright[0], bright[1], bright[2]);
        if (brightnessOut)
            for (int i = 0; i < 3; ++i) brightnessOut[i] = bright[i];
        return;
    }
    // Blend mode and brightness are set even when no box follows, and they stay set for later
    // draws.
    ApplyBlendMode(2, 255);
    ApplyDrawBright(255, 255, 255);
    if (toneCurrent[0] > 0 || toneCurrent[1] > 0 || toneCurrent[2] > 0) {
        const GameStateSetup &setup = GetGameStateSetup();
        DrawBoxShape(0, 0, setup.screenWidth, setup.screenHeight,
                     PackScreenColor(Clamp255(toneCurrent[0]), Clamp255(toneCurrent[1]), Clamp255(toneCurrent[2])), 1);
    }
}

void ScreenState::DrawScreenFlash() const {
    if (flashFramesLeft <= 0) return;
    // Frames left never exceeds the total it started from, so a left above 0 means a total above 0.
    const int total = std::max<int>(flashFramesTotal, flashFramesLeft);
    // The opacity falls with the frames left: 5 of 10 gives 127.
    ApplyBlendMode(1, flashFramesLeft * 255 / total);
    ApplyDrawBright(255, 255, 255);
    const GameStateSetup &setup = GetGameStateSetup();
    DrawBoxShape(0, 0, setup.screenWidth, setup.screenHeight,
                 PackScreenColor(Clamp255(flashColor[0]), Clamp255(flashColor[1]), Clamp255(flashColor[2])), 1);
}

void ScreenState::UpdateScreenState(int tickStep) {
    if (toneFramesLeft >= 0) {
        for (int i = 0; i < 3; ++i) {
            // A change over 0 frames (frames -1) reaches its target at once instead of dividing by 0.
            toneCurrent[i] = toneFramesTotal > 0
                                 ? ClampToInt16(toneTarget[i] + int64_t(toneStart[i] - toneTarget[i]) * toneFramesLeft /
                                                                    toneFramesTotal)
                                 : toneTarget[i];
        }
        // Stopping at 0 before going to -1 guarantees one update with 0 left, which lands exactly
        // on the target even when the step overshoots: 2 left with a step of 5 gives 0, then -1.
        toneFramesLeft = toneFramesLeft == 0 ? int16_t(-1) : ClampToInt16(std::max<int64_t>(0, int64_t(toneFramesLeft) - tickStep));
    }
    if (flashFramesLeft > 0) flashFramesLeft = ClampToInt16(int64_t(flashFramesLeft) - tickStep);
    if (effectsActive) {
        // These timers drop by one per call whatever the tick step is, and rest at 0, where the
        // targets apply in full.
        for (int *timer : {&effectA.colorFramesLeft, &effectA.blurFramesLeft, &effectB.colorFramesLeft,
                           &effectB.blurFramesLeft})
            *timer = *timer > 0 ? *timer - 1 : 0;
    }
    // Allows CaptureScreenForPicture to serve one requested refresh of each kind again in the next
    // frame.
    capturesThisFrame[0] = capturesThisFrame[1] = 0;
}
