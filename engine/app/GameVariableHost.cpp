// The program's variable host (see GameVariableHost.h).
#include "app/GameVariableHost.h"

#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "data/SceneControl.h"
#include "data/SystemValues.h"
#include "interpreter/EventInterpreter.h"

#include "MdInput.h"
#include "MdWindow.h"

#include <cstdint>

namespace {

// The system values that wait for the parts that own them; Game state II and the issues of those
// parts fill them in. Until then a read gives 0 (no event runs, no download has run, there is no
// map) or the empty text, and a write keeps only what the screen state stores for the row:
//   30 milliseconds into the frame timing (frame timing), 43..48 download, 96 and 98 BGM and BGS
//   tempo (sound), 110 the random seed, 137 window scale and 138 screen mode (window);
//   and the live side effects of stored rows: 61 and 66 change an existing fog or panorama layer
//   (map scene), 95, 97, 100 and 101 recompute the playing BGM and BGS volumes (sound), 125 resets
//   the font cache (fonts).
// Strings: 10..15 player and follower graphics (map), 20, 21 and 51 the download's proxy and text,
// 57 the clipboard, 62..65 and 67 font overrides
// (fonts).
bool IsWaitingSystemValue(int index) {
    switch (index) {
    case 30: case 43: case 44: case 45: case 46: case 47: case 48: case 96: case 98:
    case 110: case 137: case 138:
        return true;
    default: return false;
    }
}

bool IsWaitingSystemString(int index) {
    return (index >= 10 && index <= 15) || index == 20 || index == 21 || index == 51 || index == 57 || (index >= 62 && index <= 65) || index == 67;
}

// A game position in screen pixels, kept inside the int range.
int Scaled(int value, int scale) {
    const int64_t v = int64_t(value) * scale;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

}  // namespace

GameVariableHost &GetGameVariableHost() {
    static GameVariableHost host;
    return host;
}

int32_t GameVariableHost::ReadSystemValue(VariableStore &store, int index) {
    const InputState &input = GetGameInputState();
    switch (index) {
    case 71: return input.mouseX;
    case 72: return input.mouseY;
    case 112: return GetStartupState().testPlay ? 1 : 0;
    case 13: return IsInterpreterRunning(GetMainInterpreter()) ? 1 : 0;  // writes are ignored
    default: break;
    }
    if (IsWaitingSystemValue(index)) return 0;
    return SceneVariableHost::ReadSystemValue(store, index);
}

void GameVariableHost::WriteSystemValue(VariableStore &store, int index, int32_t value) {
    InputState &input = GetGameInputState();
    const int scale = GetGameStateSetup().scale >= 1 ? GetGameStateSetup().scale : 1;
    switch (index) {
    case 33:
        SceneVariableHost::WriteSystemValue(store, index, value);
        SetFrameSkipLevel(value);
        return;
    case 71:
        SetCursorScreenPosition(Scaled(value, scale), Scaled(input.mouseY, scale));
        input.mouseX = value;
        return;
    case 72:
        SetCursorScreenPosition(Scaled(input.mouseX, scale), Scaled(value, scale));
        input.mouseY = value;
        return;
    case 74:
        SceneVariableHost::WriteSystemValue(store, index, value);
        if (input.mouseEnabled)
            SetMouseCursorVisible(IsMainWindowActive() ? GetScreenState().mousePointerShown : 1);
        return;
    case 13: return;
    default: break;
    }
    if (IsWaitingSystemValue(index)) return;
    SceneVariableHost::WriteSystemValue(store, index, value);
}

std::string GameVariableHost::ReadSystemString(int index) {
    // The running event's place: the chain of the interpreter whose commands run now.
    if (index == 55)
        return FormatInterpreterLocation(dynamic_cast<const EventInterpreter *>(GetSceneControl().runningInterpreter.Get()),
                                         false);
    if (IsWaitingSystemString(index)) return std::string();
    return SceneVariableHost::ReadSystemString(index);
}

void GameVariableHost::WriteSystemString(int index, const std::string &value) {
    if (index == 55 || IsWaitingSystemString(index)) return;
    SceneVariableHost::WriteSystemString(index, value);
}

bool GameVariableHost::GetExecutionLocation(ExecutionLocation &location) { return GetInterpreterExecutionLocation(location); }
