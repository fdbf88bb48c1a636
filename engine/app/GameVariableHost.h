// The program's variable host: the system values that need the rest of the program (the frame-skip
// level, the mouse, the cursor, test play, the event running and its place) on top of those the
// map (scene/MapSceneLinks.h: the current map, its events, the player) and the engine's data hold
// (data/SystemValues.h), and the one place where the system values wait whose values or side
// effects live in parts the player does not have yet.
#pragma once

#include "scene/MapSceneLinks.h"

class GameVariableHost : public SceneVariableHost {
public:
    int32_t ReadSystemValue(VariableStore &store, int index) override;
    void WriteSystemValue(VariableStore &store, int index, int32_t value) override;
    std::string ReadSystemString(int index) override;
    void WriteSystemString(int index, const std::string &value) override;
    // The running interpreter's place, else the last one recorded.
    bool GetExecutionLocation(ExecutionLocation &location) override;
};

// The host the program installs (SetVariableHost).
GameVariableHost &GetGameVariableHost();
