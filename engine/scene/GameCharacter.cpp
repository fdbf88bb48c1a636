// The character's construction, per-frame update, timed effects, placement, graphics and screen
// positions (see GameCharacter.h).
#include "scene/GameCharacter.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameSettings.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneLinks.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Ticks between pattern changes by animation speed, adapted once per run to five-pattern graphics.
int g_animationIntervals[kCharacterSpeedLevels] = {0, 6, 10, 16, 24, 60, 84};
bool g_animationIntervalsAdapted = false;

// The flag goes up before the settings are looked at, so the intervals are adapted at most once
// until ResetAnimationIntervals; a second pass would halve them again. Five patterns turn 6, 10,
// 16, 24, 60, 84 into 3, 5, 8, 12, 40, 63.
void AdaptAnimationIntervalsOnce() {
    if (g_animationIntervalsAdapted) return;
    g_animationIntervalsAdapted = true;
    if (GetGameSettings().bytes[7] != 5) return;
    for (int i = 1; i <= 4; ++i) g_animationIntervals[i] /= 2;
    g_animationIntervals[5] = 60 * 2 / 3;
    g_animationIntervals[6] = 84 * 3 / 4;
}

int ClampLevel(int level) { return std::max(0, std::min(kCharacterSpeedLevels - 1, level)); }

// a / 4 rounded toward plus infinity.
int64_t CeilQuarter(int64_t a) {
    // Division drops the fraction toward zero, which already rounds a negative value up: -5 gives
    // -1. A positive remainder needs the extra one: 5 gives 2.
    int64_t q = a / 4;
    if (a % 4 > 0) ++q;
    return q;
}

// Raises v by whole periods until it is at least `low` (the loops of the screen wraps, bounded).
int64_t RaiseTo(int64_t v, int64_t low, int64_t period) {
    if (v >= low || period <= 0) return v;
    // The quotient is rounded up to the number of periods needed: -700 raised to 0 by 320 adds
    // three of them and gives 260.
    return v + ((low - v + period - 1) / period) * period;
}

bool Contains(const std::string &name, const char *a, const char *b) {
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
}

}  // namespace

int AnimationInterval(int speedIndex) { return g_animationIntervals[ClampLevel(speedIndex)]; }

void ResetAnimationIntervals() {
    const int initial[kCharacterSpeedLevels] = {0, 6, 10, 16, 24, 60, 84};
    std::copy(initial, initial + kCharacterSpeedLevels, g_animationIntervals);
    g_animationIntervalsAdapted = false;
}

int MoveSpeedEntry(int level, bool partyTable) {
    const GameSettings &s = GetGameSettings();
    const int l = ClampLevel(level);
    return partyTable ? s.MoveSpeedTableA(l) : s.MoveSpeedTableB(l);
}

int DirectionOffsetX(int dir) {
    switch (dir) {
    case 3: case 6: case 9: return 1;
    case 1: case 4: case 7: return -1;
    default: return 0;
    }
}

int DirectionOffsetY(int dir) {
    switch (dir) {
    case 1: case 2: case 3: return 1;
    case 7: case 8: case 9: return -1;
    default: return 0;
    }
}

// ---- Construction and settings -----------------------------------------------------------------------

Game_Character::Game_Character() {
    const GameSettings &s = GetGameSettings();
    SetGraphic("");
    chipKind = 0;
    pattern = s.bytes[7] == 5 ? 2 : 1;
    eightDirectionGraphic = s.bytes[1] == 8 ? 1 : 0;
    optionBytes.assign(1, 0);
    ApplyBasicSettings();
}

void Game_Character::ApplyBasicSettings() {
    const GameSettings &s = GetGameSettings();
    extendedHitArea = s.bytes[9] == 1 ? 1 : 0;
    moveUnit = s.bytes[8] == 1 ? 2 : 1;
    if (s.bytes[7] == 3) basePattern = standingPattern = 1;
    if (s.bytes[7] == 5) basePattern = standingPattern = 2;
}

bool Game_Character::CheckMoving() {
    // x and y count half tiles, fineX and fineY quarter pixels, so one cell is 2 * ChipSize units:
    // with 32-pixel tiles x = 10 rests at 640, and a pixelOffsetX of 3 shifts that to 652. The
    // character is moving while either axis is off its rest position.
    const int64_t cell = 2 * int64_t(ChipSize());
    moving = (fineX - 4 * int64_t(pixelOffsetX) != cell * x) || (fineY - 4 * int64_t(pixelOffsetY) != cell * y);
    return moving != 0;
}

uint8_t Game_Character::GetTileTag() const { return GetMapState().GetTileTagAt(x, y); }

// ---- Screen positions --------------------------------------------------------------------------------

int Game_Character::GetScreenX(bool wrap) const {
    const MapState &map = GetMapState();
    const int64_t c = ChipSize();
    const int64_t mapWidth = int64_t(map.GetWidth()) * c;
    const int64_t screenWidth = LogicalScreenWidth();
    int64_t sx = CeilQuarter(int64_t(fineX) - map.displayX) + c / 2;
    if (map.loopX && mapWidth > 0) {
        if (wrap) sx = RaiseTo(sx, 0, mapWidth);
        // On a looping map a character far to the right is shown one map width further left. With
        // a 640-pixel map and a 320-pixel screen the limit is 480, so 500 becomes -140.
        if (sx > std::max<int64_t>(0, (mapWidth - screenWidth) / 2) + screenWidth) sx -= mapWidth;
    }
    return ClampToInt32(sx + offsetX);
}

namespace {

// The top limit of the vertical screen wraps: one tile row above the first drawn row.
int64_t ScreenWrapTop() {
    if (GetScreenState().mapBeyondEdges < 1) return 0;
    const SceneLinks &links = GetSceneLinks();
    const int64_t row = links.firstDrawnTileRow ? links.firstDrawnTileRow() : 0;
    return std::min<int64_t>(0, 4 * int64_t(ChipSize()) * (row + 1));
}

}  // namespace

int Game_Character::GetScreenY(bool wrap) const {
    const MapState &map = GetMapState();
    const int64_t c = ChipSize();
    const int64_t p = jumpPeak, n = jumpCount;
    const int64_t divisor = std::max<int64_t>(1, 160 / c);
    // A parabola over the jump count: 0 at n = 0 and n = 2p, and highest on the screen at n = p.
    // With 32-pixel tiles the divisor is 5, so a peak of 10 lifts the character by 60 pixels. The
    // lower bound of 1 keeps the divisor from becoming 0 for tiles above 160 pixels.
    const int64_t arc = 3 * ((std::llabs(n - p) * std::llabs(n - p)) - p * p) / divisor;
    int64_t sy = arc + CeilQuarter(int64_t(fineY) - map.displayY) - heightOffset + c;
    const int64_t mapHeight = int64_t(map.GetHeight()) * c;
    if (map.loopY && mapHeight > 0) {
        const int64_t top = ScreenWrapTop();
        if (wrap) sy = RaiseTo(sy, top, mapHeight);
        if (sy > mapHeight) sy -= mapHeight;
        if (sy <= top) sy += mapHeight;
    }
    return ClampToInt32(sy + offsetY);
}

// This is the character's ground line: the jump arc and heightOffset are left out, so neither
// lifts it. The flag is ignored, and on a vertically looping map the position is raised into range
// regardless.
int Game_Character::GetScreenBaseY(bool) const {
    const MapState &map = GetMapState();
    const int64_t c = ChipSize();
    int64_t sy = CeilQuarter(int64_t(fineY) - map.displayY) + c;
    const int64_t mapHeight = int64_t(map.GetHeight()) * c;
    if (map.loopY && mapHeight > 0) {
        const int64_t top = ScreenWrapTop();
        sy = RaiseTo(sy, top, mapHeight);
        if (sy > mapHeight - map.displayY / 4) sy -= mapHeight;
        if (sy <= top) sy += mapHeight;
        if (sy > mapHeight) sy -= mapHeight;
    }
    return ClampToInt32(sy + offsetY);
}

// ---- Per frame -----------------------------------------------------------------------------------------

void Game_Character::UpdateFrame() {
    AdaptAnimationIntervalsOnce();
    // A jump replaces the ordinary step, since both write fineX and fineY toward the same target.
    // Otherwise CheckMoving has to run first, because `moving` picks the branch.
    if (IsJumping()) {
        UpdateJump();
    } else {
        CheckMoving();
        if (moving || pixelMoving != 0)
            UpdateMove();
        else
            UpdateStop();
    }
    UpdateEffects();
    UpdateStepAnimation();
    const int s = TickStep();
    // The route stands still while a wait runs, and the frame that uses up the wait does not act
    // on the route yet.
    if (routeWait > 0)
        routeWait -= s;
    else if (!isPlayer && forcedRoute)
        ProcessMoveRoute();
    // The older copies are taken first; the other way round both would hold this frame's value.
    movingTwoFramesAgo = movingLastFrame;
    movingLastFrame = moving;
    pixelMovedXTwoFramesAgo = pixelMovedXLastFrame;
    pixelMovedYTwoFramesAgo = pixelMovedYLastFrame;
    pixelMovedXLastFrame = pixelMovedX;
    pixelMovedYLastFrame = pixelMovedY;
}

void Game_Character::UpdateJump() {
    const int64_t c = std::max(0, jumpCount - TickStep());
    jumpCount = static_cast<int32_t>(c);
    const int64_t cell = 2 * int64_t(ChipSize());
    const int64_t tx = cell * x + 4 * int64_t(pixelOffsetX), ty = cell * y + 4 * int64_t(pixelOffsetY);
    // A weighted mean that spreads the way evenly over the counts left: from 0 to 100 with a
    // jumpCount of 4 and a step of 1 it gives 25, 50, 75, 100. At count 0 the divisor is 1 and the
    // position lands exactly on the target.
    fineX = ClampToInt32((int64_t(fineX) * c + tx) / (c + 1));
    fineY = ClampToInt32((int64_t(fineY) * c + ty) / (c + 1));
}

void Game_Character::UpdateMove() {
    const int s = TickStep();
    const ScreenState &screen = GetScreenState();
    const int64_t d = int64_t(MoveSpeedEntry(moveSpeed, isPlayer || isFollower)) * s;
    const int64_t ph = std::max(0, std::min(10000, screen.diagonalCorrections[0]));
    const int64_t pv = std::max(0, std::min(10000, screen.diagonalCorrections[1]));
    const int64_t cell = 2 * int64_t(ChipSize());
    const int64_t tx = cell * x + 4 * int64_t(pixelOffsetX), ty = cell * y + 4 * int64_t(pixelOffsetY);
    int64_t fx = fineX, fy = fineY;
    // A diagonal move uses the percentages until one axis arrives, the full speed afterwards; each
    // axis uses the other as the steps before it left it.
    auto diagonal = [d](int64_t percent) { return std::max<int64_t>(1, d * percent / 100); };
    // Each step is cut off at the target, which the equality tests for arrival below rely on.
    auto toward = [](int64_t from, int64_t to, int64_t e) { return from < to ? std::min(from + e, to) : std::max(from - e, to); };
    if (ty > fy) fy = toward(fy, ty, fx == tx ? d : diagonal(pv));
    if (tx != fx) fx = toward(fx, tx, fy == ty ? d : diagonal(ph));
    if (ty < fy) fy = toward(fy, ty, fx == tx ? d : diagonal(pv));
    fineX = ClampToInt32(fx);
    fineY = ClampToInt32(fy);
    if (fx - 4 * int64_t(pixelOffsetX) > cell * x && fy - 4 * int64_t(pixelOffsetY) == cell * y) slideThisStep = 0;
    if (fx == tx && fy == ty) stopCount += s;
    if (animateWhileMoving)
        animationCounter += s;
    else if (animateWhileStanding)
        animationCounter += 0.75 * s;
}

void Game_Character::UpdateStop() {
    const int s = TickStep();
    // The last case serves a character that has halted between patterns: the counter must go on
    // until UpdateStepAnimation can bring the standing pattern back.
    if (stepInPlace == 1 && animateWhileMoving)
        animationCounter += s;
    else if (animateWhileStanding)
        animationCounter += 0.75 * s;
    else if (pattern != standingPattern)
        animationCounter += s;
    stopCount += s;
}

void Game_Character::UpdateEffects() {
    if (colourRemaining > 0) --colourRemaining;

    if (flashPeriod > 0) {
        // Mode 0 runs through twice the period and mode 1 through one; in other modes the phase
        // stays as it is. With a period of 10, mode 0 counts 0 to 19 and starts again.
        const int64_t cycle = flashMode == 0 ? 2 * int64_t(flashPeriod) : flashMode == 1 ? flashPeriod : 0;
        if (cycle > 0) flashPhase = static_cast<int32_t>((int64_t(flashPhase) + 1) % cycle);
    }

    if (shakeSwings > 0) {
        // A triangle pulse of 2h frames per swing, on alternating sides.
        const int64_t h = std::max(1, shakeHalfPeriod), t = shakeTimer;
        const int sign = (shakeSwings & 1) ? 1 : -1;
        // The timer runs down from 2h: with h = 4 and an amplitude of 8 the offsets are 0, 2, 4,
        // 6, 8, 6, 4, 2. An odd number of swings left puts them on the positive side.
        auto displacement = [&](int64_t amplitude) {
            return t >= h ? amplitude - amplitude * (t - h) / h : t * amplitude / h;
        };
        offsetX = ClampToInt32(sign * displacement(shakeAmplitudeX));
        offsetY = ClampToInt32(sign * displacement(shakeAmplitudeY));
        shakeTimer = static_cast<int32_t>(t - 1);
        if (shakeTimer <= 0) {
            // An even count N in the endless range becomes N + 1, and the swing after that brings
            // it back to N, so the count does not run out and the sides still alternate.
            if (shakeSwings >= kEndlessShakeSwings && (shakeSwings & 1) == 0) shakeSwings += 2;
            --shakeSwings;
            shakeTimer = static_cast<int32_t>(2 * h);
        }
    } else {
        offsetX = offsetY = 0;
    }

    if (opacityRemaining > 0) --opacityRemaining;
}

void Game_Character::UpdateStepAnimation() {
    // The counter has to pass the interval, not just reach it: an interval of 10 counted by ones
    // changes the pattern on the eleventh.
    if (!(animationCounter > AnimationInterval(animationSpeed))) return;
    const GameSettings &settings = GetGameSettings();
    const int patterns = settings.bytes[7];
    if (!animateWhileStanding && stopCount > TickStep() && stepInPlace == 0) {
        pattern = standingPattern;
        animationStep = 0;
    } else if (settings.bytes[34] == 0) {
        // To and fro: 1, 2, 1, 0 around base 1; 2, 3, 4, 3, 2, 1, 0, 1 around base 2.
        if (patterns == 3) {
            animationStep = static_cast<int16_t>((animationStep + 1) % 4);
            pattern = static_cast<int16_t>(animationStep <= 1 ? basePattern + animationStep
                                                              : basePattern + 2 - animationStep);
        } else if (patterns == 5) {
            animationStep = static_cast<int16_t>((animationStep + 1) % 8);
            pattern = static_cast<int16_t>(animationStep <= 4 ? basePattern + 2 - std::abs(2 - animationStep)
                                                              : basePattern - 2 + std::abs(6 - animationStep));
        }
    } else if (patterns >= 1) {
        // This mode runs one way round instead of to and fro: three patterns from base 1 give 2,
        // 0, 1.
        animationStep = static_cast<int16_t>(WrapInto(animationStep + 1, patterns));
        pattern = static_cast<int16_t>(WrapInto(basePattern + animationStep, patterns));
    }
    animationCounter = 0.0;
}

// ---- State changes ---------------------------------------------------------------------------------------

void Game_Character::ResetStepAnimation() {
    if (animateWhileMoving || animateWhileStanding) pattern = standingPattern;
    // 0 means that no direction is remembered, so a later Unlock leaves the character facing as it
    // does.
    directionBeforeLock = 0;
    animationCounter = 0.0;
}

void Game_Character::Lock() {
    // A second lock must not get through: it would store the direction toward the player as the
    // one to restore.
    if (locked) return;
    directionBeforeLock = direction;
    FaceTowardPlayer();
    locked = 1;
}

void Game_Character::Unlock() {
    if (!locked) return;
    locked = 0;
    if (!directionFixed && directionBeforeLock != 0) direction = static_cast<int16_t>(directionBeforeLock);
}

void Game_Character::PlaceAt(int px, int py, int halfTiles) {
    const MapState &map = GetMapState();
    const int h = halfTiles ? 1 : 0;
    const int d = h + 1;
    const int64_t w = map.GetWidth(), hgt = map.GetHeight();
    if (w > 0 && hgt > 0 && (px / d >= w || py / d >= hgt)) {
        const DataServices &services = GetDataServices();
        if (services.reportError)
            services.reportError(
                true,
                FormatDataText(DataMessageText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"),
                               {id, px, py, map.mapId}),
                FormatDataText(DataMessageText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"),
                               {static_cast<int>(w - 1), static_cast<int>(hgt - 1)}),
                FormatExecutionLocation());
        // Tiles to the last tile; half tiles so that the character's tile-sized box stays inside.
        px = static_cast<int>(std::min<int64_t>(px, h ? 2 * w - 2 : w - 1));
        // In half tiles the character's box covers two cells: on a map 20 tiles high the last
        // start is 38, which leaves cells 38 and 39 for it.
        py = static_cast<int>(std::min<int64_t>(py, h ? 2 * hgt - 2 : hgt - 1));
    }
    // Negative positions come into the map: around a looping axis, to its first cell otherwise.
    const int64_t cellsX = h ? 2 * w : w, cellsY = h ? 2 * hgt : hgt;
    if (px < 0) px = map.loopX ? WrapInto(px, cellsX) : 0;
    if (py < 0) py = map.loopY ? WrapInto(py, cellsY) : 0;
    // Whole tiles are doubled into half tiles, so tile 5 becomes x = 10, while a half-tile
    // position of 5 stays 5.
    const int64_t gx = (w > 0 ? px % (2 * w) : px) * (2 - h);
    const int64_t gy = (hgt > 0 ? py % (2 * hgt) : py) * (2 - h);
    x = ClampToInt32(gx);
    y = ClampToInt32(gy);
    const int64_t cell = 2 * int64_t(ChipSize());
    // The fine position is set straight to the rest position and the pixel offsets are cleared, so
    // CheckMoving finds the character at rest and it does not slide over from its old place.
    fineX = ClampToInt32(cell * x);
    fineY = ClampToInt32(cell * y);
    pixelOffsetX = pixelOffsetY = 0;
    directionBeforeLock = 0;
}

void Game_Character::SetGraphic(const std::string &name) {
    graphicName = name;
    // The kind comes from a mark in the name, and a later match overrides an earlier one. "TX.png"
    // does not contain "T.png", so kinds 1 and 2 stay apart. Mixed case such as ".Png" is not
    // recognised.
    chipKind = 0;
    if (Contains(name, "T.png", "T.PNG")) chipKind = 1;
    if (Contains(name, "TX.png", "TX.PNG")) chipKind = 2;
    if (Contains(name, "$.png", "$.PNG")) chipKind = -1;
}

// Slots count from 1 and are clamped. Empty names at the end are trimmed, so clearing the highest
// slot shortens the list, while an empty slot in the middle stays as a gap that keeps the later
// ones in place.
void Game_Character::SetOverlayGraphic(const std::string &name, int slot) {
    slot = std::max(1, std::min(kOverlaySlots, slot));
    if (overlayGraphics.size() < static_cast<size_t>(slot)) overlayGraphics.resize(static_cast<size_t>(slot));
    overlayGraphics[static_cast<size_t>(slot - 1)] = name;
    overlayChanged = 1;
    while (!overlayGraphics.empty() && overlayGraphics.back().empty()) overlayGraphics.pop_back();
}

void Game_Character::StartColorChange(int packedColour, int frames) {
    colourTarget = packedColour;
    colourTotal = colourRemaining = frames;
}

void Game_Character::StartShake(int amplitudeX, int amplitudeY, int swings, int halfPeriod) {
    shakeAmplitudeX = amplitudeX;
    shakeAmplitudeY = amplitudeY;
    shakeSwings = swings;
    shakeHalfPeriod = std::max(1, halfPeriod);
    // The timer starts at a full swing of 2h frames, where the displacement is 0, so the shake
    // sets in without a jerk.
    shakeTimer = ClampToInt32(2 * int64_t(shakeHalfPeriod));
}

void Game_Character::StartFlash(int packedColour, int mode, int period) {
    flashColour = packedColour;
    flashMode = mode;
    flashPeriod = period;
    flashPhase = 0;
}

void Game_Character::StartOpacityChange(int target, int frames) {
    // The new change starts from wherever the previous one stands.
    const int64_t shown = int64_t(opacityTarget) - (int64_t(opacityTarget) - opacityStart) * opacityRemaining /
                                                       std::max(1, opacityTotal);
    // The shown value rests on the old target, total and remainder, so it must be worked out
    // before they are overwritten. Going from 0 to 200 over 10 frames with 4 left gives 120.
    opacityStart = ClampToInt32(shown);
    opacityTarget = target;
    opacityRemaining = opacityTotal = frames;
}
