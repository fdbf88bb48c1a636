// The program's variable host (see GameVariableHost.h).
#include "app/GameVariableHost.h"

#include "app/Download.h"
#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "data/SceneControl.h"
#include "data/SystemValues.h"
#include "interpreter/EventInterpreter.h"
#include "scene/FontTable.h"
#include "sound/SoundManager.h"

#include "MdInput.h"
#include "MdWindow.h"

#include <cstdint>

namespace {

// The system values that wait for the parts that own them; Game state II and the issues of those
// parts fill them in. Until then a read gives 0 (no event runs, there is no map) or the empty text,
// and a write keeps only what the screen state stores for the row:
//   30 milliseconds into the frame timing (frame timing), 110 the random seed, 137 window scale and
//   138 screen mode (window).
// Strings: 57 the clipboard.
// The download's values (43..48) and strings (20, 21, 51) are the download service's (Download.h);
// 61 and 66 change the map scene's fog or panorama at once; 125 resets the font cache, and strings
// 62..65 and 67 are the font slots' faces (FontTable.h).
bool IsWaitingSystemValue(int index) {
    switch (index) {
    case 30: case 110: case 137: case 138:
        return true;
    default: return false;
    }
}

bool IsWaitingSystemString(int index) {
    return index == 57;
}

// The font slot of a font-override string (62..65 slots 0..3, 67 slot 4), or -1.
int FontSlotOfString(int index) {
    if (index >= 62 && index <= 65) return index - 62;
    return index == 67 ? 4 : -1;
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
    case 96: return GetSoundManager().bgmTempo;
    case 98: return GetSoundManager().bgsTempo;
    default: break;
    }
    int32_t download = 0;
    if (ReadDownloadSystemValue(index, download)) return download;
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
    // The playing BGM and BGS: volume, tempo and (on the live screen state) master volume.
    case 95: VariableHost::WriteSystemValue(store, index, value); GetSoundManager().ChangeBgmVolume(value); return;
    case 97: VariableHost::WriteSystemValue(store, index, value); GetSoundManager().ChangeBgsVolume(value); return;
    case 96: GetSoundManager().ChangeBgmTempo(value); return;
    case 98: GetSoundManager().ChangeBgsTempo(value); return;
    case 125: {
        // A new font weight makes every font of the text again.
        const int32_t before = SceneVariableHost::ReadSystemValue(store, index);
        SceneVariableHost::WriteSystemValue(store, index, value);
        if (value != before) GetFontTable().ResetFontCache();
        return;
    }
    case 100: case 101:
        if (store.systemState == &GetScreenState() && index == 100) GetSoundManager().ChangeBgmMasterVolume(value);
        if (store.systemState == &GetScreenState() && index == 101) GetSoundManager().ChangeBgsMasterVolume(value);
        VariableHost::WriteSystemValue(store, index, value);
        return;
    default: break;
    }
    if (WriteDownloadSystemValue(index, value)) return;
    if (IsWaitingSystemValue(index)) return;
    SceneVariableHost::WriteSystemValue(store, index, value);
}

std::string GameVariableHost::ReadSystemString(int index) {
    // The running event's place: the chain of the interpreter whose commands run now.
    if (index == 55)
        return FormatInterpreterLocation(dynamic_cast<const EventInterpreter *>(GetSceneControl().runningInterpreter.Get()),
                                         false);
    std::string download;
    if (ReadDownloadSystemString(index, download)) return download;
    if (IsWaitingSystemString(index)) return std::string();
    const int slot = FontSlotOfString(index);
    if (slot >= 0) {
        const ScreenState &screen = GetScreenState();
        const size_t s = size_t(slot);
        if (s < screen.fontOverrideNumbers.size() && s < screen.fontNames.size() && screen.fontOverrideNumbers[s] != -1)
            return screen.fontNames[s];
        return "<<NotFound>>";
    }
    return SceneVariableHost::ReadSystemString(index);
}

void GameVariableHost::WriteSystemString(int index, const std::string &value) {
    if (index == 55 || WriteDownloadSystemString(index, value) || IsWaitingSystemString(index)) return;
    const int slot = FontSlotOfString(index);
    if (slot >= 0) {
        GetFontTable().SetFontSlotName(slot, value);
        return;
    }
    SceneVariableHost::WriteSystemString(index, value);
}

bool GameVariableHost::GetExecutionLocation(ExecutionLocation &location) { return GetInterpreterExecutionLocation(location); }
