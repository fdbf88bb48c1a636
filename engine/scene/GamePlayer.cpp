// The player as a character with a position (see GamePlayer.h).
#include "scene/GamePlayer.h"

#include "data/ScreenState.h"

Game_Player::Game_Player() {
    ApplyBasicSettings();
    graphicName.clear();
    isPlayer = 1;
    slideAlongWalls = 1;
    optionBytes[0] = static_cast<uint8_t>(GetScreenState().playerShadow & 0xFF);
    appliedShadowNumber = -1;
    steppedThisFrame = 0;
    stepHistory.clear();
    route.commands.clear();
    pixelHistoryX.clear();
    pixelHistoryY.clear();
    followers.resize(kFollowerCount);
    for (int i = 0; i < kFollowerCount; ++i) {
        Game_Character &f = followers[static_cast<size_t>(i)];
        f.id = -3 - i;
        f.passThrough = 1;
        f.isFollower = 1;
    }
}

void Game_Player::Refresh() {
    opacity = 255;
    blendMode = 0;
}

void Game_Player::RecordPlayerStep(int dir) {
    if (!followersInStep)
        stepHistory.insert(stepHistory.begin(), dir);
    else
        lastPlayerStep = dir;
    steppedThisFrame = 1;
}

Game_Player &GetGamePlayer() {
    static Game_Player player;
    return player;
}
