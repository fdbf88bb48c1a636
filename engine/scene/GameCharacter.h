// Game_Character: everything that stands on the map (the player, its followers, the map events).
// It holds the grid position in half tiles and the drawn ("fine") position in quarter pixels, the
// facing and step pattern, the graphic and its overlays, the active move route, the timed visual
// effects (colour change, shake, flash, opacity change) and the pixel-movement state. UpdateFrame
// brings the drawn position toward the grid position and drives the step animation; the movement
// operations (CharacterMovement.cpp) change the grid position at once.
//
// Characters are values: followers and the map's event list hold them by value and save snapshots
// copy them, so a copy carries every field. The character record (CharacterRecord.cpp) is the form
// save sections 1 and 4 store them in.
//
// The character is also the variable access's view of a character (data/VariableStore.h): the
// event and party information fields read and write it directly.
#pragma once

#include "data/EventCommand.h"
#include "data/VariableStore.h"

#include <cstdint>
#include <string>
#include <vector>

class CharacterSprite;

// The speed levels and animation indices the tables have (0..6).
constexpr int kCharacterSpeedLevels = 7;
// Slots of the overlay graphics (1..5).
constexpr int kOverlaySlots = 5;
// The smallest character record: its fixed fields, a name of only its zero byte and two empty
// move routes (a record count is checked against the bytes left with it).
constexpr size_t kMinCharacterRecordBytes = 16 + 1 + 4 + 2 + 1 + 8 + 2 + 2 * kMinMoveRouteBytes + 12 + 3 + 4;
// A shake of this many swings or more never ends.
constexpr int32_t kEndlessShakeSwings = 100000;

class Game_Character : public VariableCharacter {
public:
    Game_Character();
    ~Game_Character() override = default;
    Game_Character(const Game_Character &) = default;
    Game_Character &operator=(const Game_Character &) = default;

    // ---- Settings and queries ---------------------------------------------------------------------
    // Hit area, move unit and the base and standing patterns from the basic settings.
    void ApplyBasicSettings();
    // Sets and returns `moving`: the drawn position differs from the grid position.
    bool CheckMoving();
    bool IsInMotion() const { return movingLastFrame || moving || movingTwoFramesAgo; }
    bool IsJumping() const { return jumpCount > 0; }
    bool IsLocked() const { return locked != 0; }
    int GetDrawPriority() const { return drawnOnTop ? 999 : 0; }
    // The map's tile tag under the character.
    uint8_t GetTileTag() const;
    // The figure's horizontal centre, its foot line with the jump arc and height, and the foot line
    // alone, in screen pixels; wrap brings positions on looping maps onto the screen.
    int GetScreenX(bool wrap) const;
    int GetScreenY(bool wrap) const;
    int GetScreenBaseY(bool wrap) const;
    // Visible to collisions: a graphic file or a graphic number.
    bool IsVisible() const { return !graphicName.empty() || graphicNumber != -1; }

    // ---- Per frame and state changes ----------------------------------------------------------------
    void UpdateFrame();
    void ResetStepAnimation();
    void ResetStopCount() { stopCount = 0; }
    void Lock();
    void Unlock();
    // Moves to (px, py): tiles (halfTiles 0) or half tiles (1); outside the map it reports and
    // clamps, negative values are wrapped on looping axes and clamped to 0 otherwise.
    void PlaceAt(int px, int py, int halfTiles);
    void SetGraphic(const std::string &name) override;
    void SetOverlayGraphic(const std::string &name, int slot);
    void StartColorChange(int packedColour, int frames);
    void StartShake(int amplitudeX, int amplitudeY, int swings, int halfPeriod);
    void StartFlash(int packedColour, int mode, int period);
    void StartOpacityChange(int target, int frames);
    // ---- Move routes (CharacterMoveRoute.cpp) -------------------------------------------------------
    // Gives the character a forced route (its own route waits in `savedRoute`) and runs it at once.
    void ForceMoveRoute(const MoveRoute &r);
    // Runs the active route as far as it goes this frame: any number of instant commands, then at
    // most one move or face command. The character's form: forced routes and the player's routes.
    void ProcessMoveRoute();

    // ---- Movement (CharacterMovement.cpp) -----------------------------------------------------------
    bool CanMove(int cx, int cy, int dir) const;
    void StepDown(bool turnFirst);
    void StepLeft(bool turnFirst);
    void StepRight(bool turnFirst);
    void StepUp(bool turnFirst);
    void StepDownLeft(bool turnFirst);
    void StepDownRight(bool turnFirst);
    void StepUpLeft(bool turnFirst);
    void StepUpRight(bool turnFirst);
    // The step of a direction 1..9 (5 and others: none).
    void StepInDirection(int dir, bool turnFirst);
    void FaceDown();
    void FaceLeft();
    void FaceRight();
    void FaceUp();
    void FaceDownLeft();
    void FaceDownRight();
    void FaceUpLeft();
    void FaceUpRight();
    // The face operation of a direction 1..9.
    void FaceDirection(int dir);
    void TurnRight();
    void TurnLeft();
    void TurnRandom();
    void FaceRandom();
    void FaceTowardPlayer();
    void FaceAwayFromPlayer();
    void FaceAngle(int dx, int dy);
    void StepRandom();
    void StepTowardPlayer();
    void StepAwayFromPlayer();
    void StepForward();
    void StepBackward();
    void StepToward(bool byCharacter, int a, int b);
    void Jump(int dx, int dy);
    void MoveByPixels(int dx, int dy) override;

    // ---- Save record (CharacterRecord.cpp) ------------------------------------------------------------
    // The character record at the save stream's position, in the layout of the stream's format
    // version (the save writer's is the current one).
    bool WriteSaveRecord() const;
    // False (the stream's overrun flag set) when the record ends beyond the stream; the fields read
    // so far keep their new values.
    bool ReadSaveRecord();

    // ---- The variable access's view -------------------------------------------------------------------
    int HalfTileX() const override { return x; }
    int HalfTileY() const override { return y; }
    void SetHalfTileX(int v) override { x = v; }
    void SetHalfTileY(int v) override { y = v; }
    int Height() const override { return heightOffset; }
    void SetHeight(int v) override { heightOffset = v; }
    std::vector<uint8_t> &ShadowList() override { return optionBytes; }
    int Direction() const override { return direction; }
    void SetDirection(int v) override { direction = static_cast<int16_t>(v); }
    bool WalksInEightDirections() const override { return eightDirectionGraphic != 0; }
    int PixelOffsetX() const override { return pixelOffsetX; }
    int PixelOffsetY() const override { return pixelOffsetY; }
    std::string GraphicFile() const override { return graphicName; }
    // The player and the events choose their appearance again; a plain character has nothing to do.
    void Refresh() override {}

    // ---- Fields ----------------------------------------------------------------------------------------
    std::string graphicName;
    int32_t id = -2;                    // event ID, -2 the player, -3..-7 followers 0..4
    int32_t x = 0, y = 0;               // half tiles
    int32_t fineX = 0, fineY = 0;       // quarter pixels, the pixel offsets included
    int32_t graphicNumber = -1;
    int16_t opacity = 255;
    int16_t blendMode = 0;
    int16_t direction = 2;
    int16_t pattern = 1;
    int16_t standingPattern = 1;
    int16_t pageDirection = 2;
    int16_t chipKind = 0;               // 1 "T.png", 2 "TX.png", -1 "$.png", else 0
    uint8_t forcedRoute = 0;
    uint8_t passThrough = 0;
    uint8_t isPlayer = 0;
    uint8_t eightDirectionGraphic = 0;
    int16_t moveType = 0;
    int16_t moveSpeed = 3;
    int16_t animationSpeed = 2;
    int16_t moveFrequency = 6;
    int16_t animationStep = 0;
    int16_t basePattern = 1;
    int32_t stopCount = 0;
    int32_t jumpCount = 0;
    int32_t jumpPeak = 0;
    int32_t routeWait = 0;
    int32_t directionBeforeLock = 0;
    MoveRoute route;
    MoveRoute savedRoute;
    int16_t routeIndex = 0;
    int16_t savedRouteIndex = 0;
    uint8_t animateWhileMoving = 1;
    uint8_t animateWhileStanding = 0;
    uint8_t directionFixed = 0;
    uint8_t drawnOnTop = 0;
    uint8_t locked = 0;
    int32_t moveUnit = 1;               // half tiles per step
    uint8_t extendedHitArea = 0;
    uint8_t slideAlongWalls = 0;
    uint8_t slideThisStep = 0;
    int16_t appliedShadowNumber = -1;
    uint8_t erased = 0;
    uint8_t isFollower = 0;
    uint8_t steppedThisFrame = 0;
    uint8_t moving = 0;
    uint8_t movingLastFrame = 0;
    int32_t heightOffset = 0;
    std::vector<int32_t> reservedList;
    int32_t sheetCellWidth = 0, sheetCellHeight = 0;  // written by the sprite, not saved
    int32_t colourTarget = 0;
    int32_t colourTotal = 1, colourRemaining = 0;
    int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0;
    int32_t shakeSwings = 0;
    int32_t shakeHalfPeriod = 1;
    int32_t shakeTimer = 0;
    int32_t offsetX = 0, offsetY = 0;   // the shake's displacement in pixels
    int32_t flashColour = 0;
    int32_t flashPeriod = 0;
    int32_t flashPhase = 0;
    int32_t flashMode = 0;
    int32_t lastStepDirection = 0;
    uint8_t movingTwoFramesAgo = 0;
    std::vector<uint8_t> optionBytes{0};  // byte 0: the shadow number
    std::vector<int32_t> stepHistory;     // the player's steps, newest first
    int32_t opacityTarget = 0, opacityStart = 0;
    int32_t opacityRemaining = 0, opacityTotal = 0;
    std::vector<std::string> overlayGraphics;  // slots 1..5, no trailing empty names
    int32_t spriteEffect = 0;
    int32_t stepInPlace = 0;
    int32_t overlayChanged = 0;
    uint8_t spriteDrawSwitch = 0;
    CharacterSprite *sprite = nullptr;    // the sprite that drew it last; not owned
    int32_t pixelOffsetX = 0, pixelOffsetY = 0;  // 0 .. C/2 - 1
    int32_t pixelMoving = 0;
    int32_t pixelCellCrossed = 0;
    int32_t pixelRequestX = 0, pixelRequestY = 0;
    int32_t pixelMovedX = 0, pixelMovedY = 0;
    int32_t pixelMovedXLastFrame = 0, pixelMovedXTwoFramesAgo = 0;
    int32_t pixelMovedYLastFrame = 0, pixelMovedYTwoFramesAgo = 0;
    std::vector<int32_t> pixelHistoryX, pixelHistoryY;
    uint8_t pixelMovedThisFrame = 0;
    double animationCounter = 0.0;

protected:
    // The step operation the random, toward and forward steps take: the character's own steps, or
    // an event's steps with their touch check.
    using StepFunction = void (*)(Game_Character &character, int dir, bool turnFirst);
    void StepRandomUsing(StepFunction step);
    void StepTowardPlayerUsing(StepFunction step);
    void StepForwardUsing(StepFunction step);

    // The camera's follow after the drawn position moved from (oldFineX, oldFineY): the map
    // scrolls by the move once the character is past the screen's centre line.
    void FollowWithCamera(int32_t oldFineX, int32_t oldFineY);

    // The route loop of both forms: the character's and an event's own route.
    struct RouteForm;
    void RunMoveRoute(const RouteForm &form);

private:
    enum class CommandClass { kMove, kFace, kInstant };
    CommandClass ExecuteMoveCommand(const MoveCommand &command, const RouteForm &form);
    // A route argument as the command reads it: this event's self variables and information become
    // the character's own event's; common self variables and, for the party, self variables are
    // reported and read as 0.
    int32_t TranslateRouteArgument(int32_t a, bool event, bool infoRule) const;
    void UpdateJump();
    void UpdateMove();
    void UpdateStop();
    void UpdateEffects();
    void UpdateStepAnimation();
    // The step after a successful grid or slide step: stop count, player record, last direction.
    void AfterStep(int dir);
    // The offset along dir (2 down, 6 right) becomes 0 when it is 1 or more and the way on is shut.
    void CheckOffsetAfterStep(int dir);
    bool TryStraightStep(int dir, bool turnFirst);
    void StepDiagonal(int dir, bool turnFirst);
    // One step toward (or away from) a point dx, dy half tiles away (dx = own x - target x).
    void StepTowardOrAway(int dx, int dy, bool toward, StepFunction step);
    // The difference (own position - target) shortest across the wrap of a looping map; `adjusted`
    // replaces the plain difference unless a wrap candidate is shorter.
    void WrappedDifference(int64_t plainX, int64_t plainY, int64_t adjustedX, int64_t adjustedY, int &dx,
                           int &dy) const;
    void DifferenceToPlayer(int &dx, int &dy, bool pixelAdjusted) const;
    // One axis of MoveByPixels: d pixels with h pixels to a half tile.
    void MovePixelsAlong(bool horizontal, int d, int h);
};

// The animation-interval table (ticks between pattern changes by animation speed). The first
// character update of a run adapts it to five-pattern graphics; ResetAnimationIntervals starts a
// run again (tests).
int AnimationInterval(int speedIndex);
void ResetAnimationIntervals();

// The speed-table entry of a level (quarter pixels per tick) for the player and followers or for
// the other characters; levels outside 0..6 take the nearest level.
int MoveSpeedEntry(int level, bool partyTable);

// The offsets of a numpad direction: +1 right / down, -1 left / up, 0 none.
int DirectionOffsetX(int dir);
int DirectionOffsetY(int dir);

// No visible, solid map event covers cell (cx, cy) (the variable command's cell query).
bool IsCellFreeOfEvents(int cx, int cy);
