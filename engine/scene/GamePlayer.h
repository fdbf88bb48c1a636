// Game_Player: the character the user steers, the party leader with its five followers. Each frame
// it turns the direction input into steps, starts map events by the action key, by contact and by
// standing on them, lets the camera follow, wraps on looping maps, runs its move routes and leads
// the followers, which replay its steps and pixel moves at a distance. It places itself after a
// transfer and is saved in section 4 (PlayerSave.cpp).
#pragma once

#include "scene/GameCharacter.h"

#include <cstdint>
#include <string>
#include <vector>

class Game_Event;

constexpr int kFollowerCount = 5;

// Which event start kinds (0 action key, 3 player touch, 4 event touch) a start check accepts.
enum EventStartKinds : unsigned {
    kStartByActionKey = 1u << 0,
    kStartByPlayerTouch = 1u << 3,
    kStartByEventTouch = 1u << 4,
};

class Game_Player : public Game_Character {
public:
    Game_Player();

    // The player keeps full opacity and the normal blend.
    void Refresh() override;
    // The frame's player update: the input half (steps by the direction input, the action key)
    // and the update half (motion, followers, camera, wrap, routes, arrival checks). The frame
    // calls both at once or in two calls by the game data's version.
    void UpdateByInput(bool doInput, bool doUpdate);
    // Places the player on half-tile cell (cx, cy) and centres the view on it.
    void TransferTo(int cx, int cy);
    // Every follower stands where the player stands; the step history becomes 100 empty steps.
    void GatherFollowers();

    // Event starts at the player's cell, in front of it and at a cell it moves into; true when one
    // matched. Nothing starts while the main interpreter runs an event.
    bool CheckEventStartHere(unsigned kinds);
    bool CheckEventStartInFront(unsigned kinds);
    bool CheckEventStartTouch(int cx, int cy, int dir);

    // The player's steps in a direction 1..9 (MoveDown and its kin): the touch check of the target
    // cell, then the character step.
    void MoveInDirection(int dir, bool turnFirst);

    // Every successful player step: into the step history the followers replay (or as the last
    // step while the followers move in step), and the player stepped this frame.
    void RecordPlayerStep(int dir);
    // A frame's pixel move into the pixel histories the followers replay.
    void RecordPixelMove(int dx, int dy);
    void UpdateFollowers();

    // Save section 4: the player's record, the followers' records and the follow histories. The
    // reader keeps five followers: stored records beyond them are skipped, missing ones leave
    // fresh followers; false (the stream's overrun flag set) when the section ends early.
    bool WriteSave() const;
    bool ReadSave();

    uint8_t movedThisFrame = 0;
    uint8_t followersInStep = 0;
    int32_t lastPlayerStep = 0;
    std::vector<Game_Character> followers;

private:
    void MoveByInput();
    void UpdateAfterInput(bool wasMoving, int32_t startX, int32_t startY);
    void WrapOnLoopingMap();
    void CheckPixelContact();
    // An event of an accepted kind whose contact range around (cx, cy) holds it, and which is
    // solid there (the front and touch checks).
    bool EventAhead(const Game_Event &e, unsigned kinds, int64_t cx, int64_t cy, int pe, int ay, int ax) const;
};

// A follower as the party command and the variable access make it: its ID, pass-through and
// follower flags.
Game_Character MakeFollower(int index);

// Sets the map's display origin so that half-tile cell (cx, cy) lies in the view's centre.
void CenterViewOn(int cx, int cy);
// The display origin (quarter pixels) on one axis that centres half-tile cell `cell` in the view,
// shifted by the camera offset; on an axis that does not loop it stays within the map, and a map
// smaller than the screen gets 0.
int32_t CenteredOrigin(int cell, bool vertical);
// The same origin before it is kept within the map.
int64_t UnboundedCenteredOrigin(int cell, bool vertical);

// Option byte 0 of follower i by the screen state's shadow list: the player's shadow number for
// -1 (and for a follower the list does not reach), none (255) for -2 and below, else the entry.
uint8_t FollowerShadowByte(size_t i);

// A graphic name as the party and the party's graphic strings take it: every embedded backslash
// block becomes `separator`, then every run of the separator one.
std::string CollapseSeparators(const std::string &text, char separator);

// The one player of the run.
Game_Player &GetGamePlayer();

// The character an ID names on the current map: -2 the player, -3..-7 followers 0..4, 0 and up a
// map event; null when there is none.
Game_Character *FindMapCharacter(int32_t id);
