// The program's variable host (see GameVariableHost.h).
#include "app/GameVariableHost.h"

#include "app/Clipboard.h"
#include "app/DebugHotKeys.h"
#include "app/Download.h"
#include "app/GameIni.h"
#include "app/FrameLoop.h"
#include "app/InputPolling.h"
#include "app/StartupState.h"
#include "data/GameStateSetup.h"
#include "data/ParkMillerRandom.h"
#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/ScreenState.h"
#include "data/SceneControl.h"
#include "data/SystemValues.h"
#include "interpreter/EventInterpreter.h"
#include "scene/FontTable.h"
#include "sound/SoundManager.h"
#include "text/EngineText.h"

#include "MdInput.h"
#include "MdWindow.h"

#include <cstdint>

namespace {

// The download's values (43..48) and strings (20, 21, 51) are the download service's (Download.h);
// 61 and 66 change the map scene's fog or panorama at once; 125 resets the font cache, and strings
// 62..65 and 67 are the font slots' faces (FontTable.h); 137 and 138 are the window's scale and
// screen mode (DebugHotKeys.h).

std::string ClipboardUtf8() { return WideToUtf8String(GetClipboardText()); }

// The clipboard as the game reads it. Without clipboard use the game gets back what it wrote. Outside
// test play the player is asked once, at the first read, whether the game may read the clipboard.
// While the clipboard still holds what it held when the game started, a game that wrote nothing is
// told so instead of being given the player's text; the first real read forgets that text.
std::string ReadClipboardValue() {
    ClipboardValueState &state = GetClipboardValueState();
    if (GetGameIniSettings().clipBoardUse <= 0) return state.written;
    if (!GetStartupState().testPlay && !state.asked) {
        state.asked = true;
        const DataServices &services = GetDataServices();
        const int answer =
            services.messageBox
                ? services.messageBox(DataMessageTextWide("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても"
                                                          "問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"),
                                      DataMessageTextWide("確認"), kDataMsgYesNo)
                : 0;
        state.refused = answer != kDataMsgAnswerYes;
    }
    std::string &atStart = ClipboardTextAtStart();
    if (!atStart.empty() && state.written.empty() && ClipboardUtf8() == atStart) return "<<StartClipBoard>>";
    if (state.refused) return "<<AccessDenied>>";
    atStart.clear();
    return ClipboardUtf8();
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

ClipboardValueState &GetClipboardValueState() {
    static ClipboardValueState state;
    return state;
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
    case 110: return static_cast<int32_t>(RandomParkMiller(1));  // the generator's state, not advanced
    case 137: return ReadWindowScalePercent();
    case 138: return ReadScreenModeValue();
    case 30: {  // writes are ignored
        const int ms = GetFrameRateState().millisecondsIntoSecond;
        return ms < 0 ? 0 : ms > 1999 ? 1999 : ms;
    }
    default: break;
    }
    int32_t download = 0;
    if (ReadDownloadSystemValue(index, download)) return download;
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
    case 110: RandomParkMiller(2, static_cast<uint32_t>(value)); return;
    case 137: WriteWindowScalePercent(value); return;
    case 138: WriteScreenModeValue(value); return;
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
    SceneVariableHost::WriteSystemValue(store, index, value);
}

std::string GameVariableHost::ReadSystemString(int index) {
    // The running event's place: the chain of the interpreter whose commands run now.
    if (index == 55)
        return FormatInterpreterLocation(dynamic_cast<const EventInterpreter *>(GetSceneControl().runningInterpreter.Get()),
                                         false);
    std::string download;
    if (ReadDownloadSystemString(index, download)) return download;
    if (index == 57) return ReadClipboardValue();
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
    if (index == 55 || WriteDownloadSystemString(index, value)) return;
    if (index == 57) {
        GetClipboardValueState().written = value;
        if (GetGameIniSettings().clipBoardUse >= 1) SetClipboardText(value);
        return;
    }
    const int slot = FontSlotOfString(index);
    if (slot >= 0) {
        GetFontTable().SetFontSlotName(slot, value);
        return;
    }
    SceneVariableHost::WriteSystemString(index, value);
}

bool GameVariableHost::GetExecutionLocation(ExecutionLocation &location) { return GetInterpreterExecutionLocation(location); }
