// Game_Player: the character the user steers, the party leader with its five followers. Here it is
// a character with a position, the step record the followers replay and the followers themselves;
// its update by input, the followers' update, the event starts by the player, the camera and save
// section 4 come with Map II.
#pragma once

#include "scene/GameCharacter.h"

#include <cstdint>
#include <vector>

constexpr int kFollowerCount = 5;

class Game_Player : public Game_Character {
public:
    Game_Player();

    // The player keeps full opacity and the normal blend.
    void Refresh() override;
    // Every successful player step: into the step history the followers replay (or as the last
    // step while the followers move in step), and the player stepped this frame.
    void RecordPlayerStep(int dir);

    uint8_t movedThisFrame = 0;
    uint8_t followersInStep = 0;
    int32_t lastPlayerStep = 0;
    std::vector<Game_Character> followers;
};

// The one player of the run.
Game_Player &GetGamePlayer();
