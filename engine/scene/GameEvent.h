// Game_Event: a map event brought to life. It shows the graphic, movement and commands of its
// active page, which Refresh chooses by the page conditions (the last page whose conditions hold);
// the page's trigger decides how it starts: 0 by the action key, 1 automatically, 2 as a parallel
// process with an interpreter of its own, 3 by the player touching it, 4 by touch from either side.
// The map state owns the events of the current map by value (in map-event order) and updates them
// once a frame.
#pragma once

#include "data/MapData.h"
#include "interpreter/EventInterpreter.h"
#include "scene/GameCharacter.h"

#include <cstdint>
#include <vector>

class Game_Event : public Game_Character {
public:
    explicit Game_Event(const MapEvent &ev = MapEvent());

    // Chooses the active page again and applies it.
    void Refresh() override;
    void UpdateFrame();
    void RequestStart();
    void ClearStartRequest() { startRequested = 0; }
    // Fades the event out over n frames; it is erased (no page) when the fade ends.
    void BeginErase(int n);
    // No graphic or pass-through, standing on a cell the player may walk onto.
    bool CanBeTouched() const;
    // The event-touch check for a cell the event is about to enter.
    void CheckTouchAt(int tx, int ty);
    // The checks of triggers 4 and 1.
    void CheckStartTriggers();
    // Draws the parallel interpreter's open text entry.
    void DrawKeyInput() const;
    // The active page's contact-range extension in half tiles (option bytes 1 and 2).
    int GetContactExtension(bool vertical) const;
    // The page index Refresh would choose now (-1: none).
    int ChoosePage() const;
    // The event's own move route (Map II's move routes).
    void ProcessMoveRoute();

    // The event forms of the steps: the touch check of the target cell, then the character step.
    void MoveDown(bool turnFirst) { MoveInDirection(2, turnFirst); }
    void MoveLeft(bool turnFirst) { MoveInDirection(4, turnFirst); }
    void MoveRight(bool turnFirst) { MoveInDirection(6, turnFirst); }
    void MoveUp(bool turnFirst) { MoveInDirection(8, turnFirst); }
    void MoveDownLeft(bool turnFirst) { MoveInDirection(1, turnFirst); }
    void MoveDownRight(bool turnFirst) { MoveInDirection(3, turnFirst); }
    void MoveUpLeft(bool turnFirst) { MoveInDirection(7, turnFirst); }
    void MoveUpRight(bool turnFirst) { MoveInDirection(9, turnFirst); }
    void MoveInDirection(int dir, bool turnFirst);
    void MoveRandom();
    void MoveTowardPlayer();
    void MoveForward();

    std::vector<EventInterpreter> interpreters;  // the parallel process: one while the trigger is 2
    int32_t pageIndex = -1;
    EventPage page;
    int32_t trigger = 0;
    uint8_t startRequested = 0;
    MapEvent mapEvent;
    CommandList commands;
    int32_t eraseFramesLeft = -1;
    int32_t eraseFrames = -1;                    // -1: no erase runs
    int32_t eraseBaseOpacity = 0;

private:
    void ApplyPage();
    // Empties `interpreters` and, for a parallel page, gives it a fresh interpreter; while the
    // interpreter runs its turn the change waits for the turn's end.
    void ReplaceInterpreter(bool parallel);
    void UpdateRandomMovement();
    void UpdateApproachMovement();
    void WrapAroundLoopingMap();
    // The player's contact range around (cx, cy) for the touch checks.
    bool PlayerWithinContact(int cx, int cy, bool ownExtendedArea) const;

    uint8_t parallelRunning = 0;      // the parallel interpreter is in its turn
    int8_t pendingInterpreter = -1;   // a replacement waiting for that turn's end (0 none, 1 parallel)
};
