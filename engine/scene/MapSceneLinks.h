// The map's side of the layers below it: the event interpreter's map lookups (its links), and the
// variable access's view of the current map, its events, the player and the followers, with the
// system values the map owns (35 the player between two tiles, 104 and 105 the scroll) and the live
// side of the fog and panorama numbers (61, 66).
#pragma once

#include "data/VariableStore.h"

class Game_Character;
class InterpreterCharacter;

// Fills the interpreter's map entries (interpreter/InterpreterLinks.h) with the live map state, its
// events and the player.
void InstallMapInterpreterLinks();

// The map character behind a character the interpreter found (FindCharacterById), or null.
Game_Character *GameCharacterOf(const InterpreterCharacter *view);

// The variable host of a program with a map: the program derives its own from it.
class SceneVariableHost : public VariableHost {
public:
    int CurrentMapNumber() override;
    VariableCharacter *FindMapEventCharacter(int eventId) override;
    VariableCharacter *FindPartyMember(int member) override;
    void SetPartyShadowNumber(int member, int value) override;
    // A string-variable write changed a character's graphic: the sprites load their images again.
    void SetCharacterGraphicsChanged() override;
    // Strings 10..15, the graphics of the player and followers 1..5, and the rest.
    std::string ReadSystemString(int index) override;
    void WriteSystemString(int index, const std::string &value) override;
    int32_t ReadSystemValue(VariableStore &store, int index) override;
    void WriteSystemValue(VariableStore &store, int index, int32_t value) override;
};

// The system values of the map (35, 104, 105): true when `index` is one of them.
bool IsMapSystemValue(int index);
// The scroll values (104, 105) as written in pixels, clamped as the map's size and loop allow, in
// quarter pixels.
int32_t ClampedScrollOrigin(bool vertical, int32_t pixels);
