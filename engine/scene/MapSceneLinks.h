// The map's side of the layers below it: the event interpreter's map lookups (its links), and the
// variable access's view of the current map, its events, the player and the followers, with the
// system values the map owns (35 the player between two tiles, 104 and 105 the scroll).
#pragma once

#include "data/VariableStore.h"

// Fills the interpreter's map entries (interpreter/InterpreterLinks.h) with the live map state, its
// events and the player.
void InstallMapInterpreterLinks();

// The variable host of a program with a map: the program derives its own from it.
class SceneVariableHost : public VariableHost {
public:
    int CurrentMapNumber() override;
    VariableCharacter *FindMapEventCharacter(int eventId) override;
    VariableCharacter *FindPartyMember(int member) override;
    void SetPartyShadowNumber(int member, int value) override;
    int32_t ReadSystemValue(VariableStore &store, int index) override;
    void WriteSystemValue(VariableStore &store, int index, int32_t value) override;
};

// The system values of the map (35, 104, 105): true when `index` is one of them.
bool IsMapSystemValue(int index);
// The scroll values (104, 105) as written in pixels, clamped as the map's size and loop allow, in
// quarter pixels.
int32_t ClampedScrollOrigin(bool vertical, int32_t pixels);
