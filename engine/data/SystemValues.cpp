/*
 * Maps numbered system rows onto the fields that hold them, with one read switch and one write
 * switch for integers and another pair for strings. Integer rows split between the ScreenState of
 * the store passed in, the live ScreenState, the scene control and values worked out on the spot,
 * such as the clock or the screen size. String rows use the live ScreenState and the scene control
 * and take no store. The bool result says whether the row is known here, not whether anything was
 * stored: read-only rows accept a write and drop it. Defaults written as -1 are computed from the
 * tile size and scale of the game state setup, so that setup has to be in place first.
 */
#include "data/SystemValues.h"

#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/KeyConfig.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "data/VariableStore.h"
#include "text/LocaleTable.h"
#include "text/MessageCatalogue.h"

#include "MdGfx.h"
#include "MdWindow.h"

#include <algorithm>
#include <ctime>
#include <type_traits>

namespace {

// The lower bound is applied first and the upper bound last, so Clamp(7, 0, 3) gives 3 and
// Clamp(-2, 0, 3) gives 0.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return std::min(high, std::max(low, v)); }

// The version number of the game data from which the choice margins can be written.
constexpr int kChoiceMarginVersion = 230;

// The current time plus the time offset, as UTC or local time; false when the system has none.
bool CurrentTime(std::tm &out) {
    const SceneControl &sc = GetSceneControl();
    // The offset is added in seconds before the time is split into fields, so it carries into
    // hours, days and years: 3600 at 23:30 reads as 0:30 on the next day.
    const std::time_t now = std::time(nullptr) + static_cast<std::time_t>(sc.timeOffset);
    // Both calls return a pointer to storage owned by the C library that a later call may
    // overwrite, which is why the result is copied out at once.
    const std::tm *t = sc.timeBasis == 1 ? std::gmtime(&now) : std::localtime(&now);
    if (!t) return false;
    out = *t;
    return true;
}

// Serves rows 76 to 82. Each call asks the clock again, so rows read one after another can fall on
// either side of a second or a midnight.
int32_t TimeValue(int index) {
    std::tm t{};
    // Daylight saving is taken from the real local clock, ignoring both the offset and the UTC
    // setting. tm_isdst is negative when the state is unknown, and that counts as 0.
    if (index == 76) {
        const std::time_t now = std::time(nullptr);
        const std::tm *local = std::localtime(&now);
        return local && local->tm_isdst > 0 ? 1 : 0;
    }
    // A time the library cannot convert gives 0 for each of the fields below, month and day
    // included.
    if (!CurrentTime(t)) return 0;
    switch (index) {
    // tm_year counts from 1900 and tm_mon from 0, so 100 becomes 2000 and a month of 0 becomes 1.
    case 77: return t.tm_year + 1900;
    case 78: return t.tm_mon + 1;
    case 79: return t.tm_mday;
    case 80: return t.tm_hour;
    case 81: return t.tm_min;
    default: return t.tm_sec;
    }
}

// 0 for a 320 x 240 game, 1 for 640 x 480, 2 for 800 x 600, else -1.
int32_t ScreenSizeCode() {
    // Only exact pairs match: 640 x 240 falls through to -1, as does any size between the three.
    const GameSettings &settings = GetGameSettings();
    const int w = settings.ScreenWidth(), h = settings.ScreenHeight();
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

// Key configuration rows 52..57: decide, cancel, sub on the keyboard, then on the pad.
int KeyRowButton(int index) { return (index - 52) % 3; }
// Rows 52 to 54 are the keyboard and 55 to 57 the pad. Row 56 gives button (56 - 52) % 3 = 1 with
// this false, the cancel button on the pad.
bool KeyRowIsKeyboard(int index) { return index < 55; }

}  // namespace

// The reference lets the read and the write of row 120 share one static. The range is kept by the
// write row, so code that assigns through the reference directly has to keep to 0..2 itself.
int &ResetHistoryValue() {
    static int value = 0;
    return value;
}

// On false, v is left as the caller set it, so the caller needs its own fallback. A known row of a
// store without a screen state still returns true with 0.
bool ReadStoredSystemValue(const VariableStore &store, int index, int32_t &v) {
    const ScreenState *ss = store.systemState;
    const ScreenState &live = GetScreenState();
    const SceneControl &sc = GetSceneControl();
    const GameStateSetup &setup = GetGameStateSetup();
// Guards the null screen state in one place and brings fields of different types to int32_t. The
// macro is undefined after the switch, so it stays local to this function.
#define SS(field) (ss ? static_cast<int32_t>(ss->field) : 0)
    switch (index) {
    case 0: v = SS(faceGraphic); return true;
    case 1: v = SS(messageWindowX); return true;
    case 2: v = SS(messageWindowY); return true;
    case 3: v = SS(choiceWindowX); return true;
    case 4: v = SS(choiceWindowY); return true;
    case 5: v = SS(pauseCursorX); return true;
    case 6: v = SS(pauseCursorY); return true;
    case 7: v = SS(nextChoicePosition); return true;
    case 8: v = SS(baseFontSize); return true;
    case 9: v = SS(messageSpeed); return true;
    case 10: v = SS(messageWait); return true;
    case 11: v = SS(pictureTextSpeed); return true;
    case 12: v = sc.messageShown; return true;
    case 14: v = SS(choiceWindowShown); return true;
    case 15: v = SS(directionRepeatWaits[0]); return true;
    case 16: v = SS(directionRepeatWaits[1]); return true;
    // The three rows index the sound array from 0: row 18 reads entry 1. The other grouped rows
    // subtract their first row in the same way.
    case 17: case 18: case 19: v = SS(choiceSoundEffects[index - 17]); return true;
    case 20: v = sc.choiceCursorPosition; return true;
    // These rows come from the live screen state even when the store belongs to a save slot, and
    // the write switch sends them to the same place.
    case 21: v = live.textShadow; return true;
    case 22: v = live.choiceCursorDrawMode; return true;
    case 23: v = live.rubyFontSize; return true;
    case 24: v = SS(fullSaveFlag); return true;
    case 25: v = SS(lastSaveSlot); return true;
    case 26: v = SS(choiceMarginX); return true;
    case 27: v = SS(choiceMarginY); return true;
    case 28: v = SS(elapsedFrames); return true;
    case 29: v = SS(playTime); return true;
    case 31: v = SS(internalFramesPerSecond); return true;
    case 32: v = SS(drawnFramesPerSecond); return true;
    case 33: v = SS(frameSkipLevel); return true;
    case 36: v = SS(playerShadow); return true;
    case 37: v = SS(followerSpacing); return true;
    case 39: v = SS(keyboardInputResult); return true;
    case 40: v = SS(keyboardTextX); return true;
    case 41: v = SS(keyboardTextY); return true;
    case 42: v = SS(keyboardInputAntialiasing); return true;
    case 49: v = SS(characterYOffset); return true;
    case 50: v = SS(moveRoutesWithoutWaiting); return true;
    case 51: v = sc.httpStatus.Load(); return true;
    case 52: case 53: case 54: case 55: case 56: case 57:
        // The key lookup needs a real ScreenState reference, so the null case is settled here and
        // not by the SS macro.
        v = ss ? GetKeyConfig(KeyRowButton(index), KeyRowIsKeyboard(index), *ss) : 0;
        return true;
    case 59: v = SS(decideKeyRepeat); return true;
    case 60: v = SS(cancelKeyRepeat); return true;
    case 61: v = SS(fogNumber); return true;
    case 62: v = SS(fogSpeedX); return true;
    case 63: v = SS(fogSpeedY); return true;
    case 64: v = SS(fogDrawType); return true;
    case 65: v = SS(fogOpacity); return true;
    case 66: v = SS(panoramaNumber); return true;
    case 67: v = SS(panoramaSpeedX); return true;
    case 68: v = SS(panoramaSpeedY); return true;
    case 69: v = sc.mouseClipEnabled; return true;
    case 70: v = sc.mouseClipMode; return true;
    case 73: v = SS(mouseInputForMessages); return true;
    case 74: v = SS(mousePointerShown); return true;
    case 75: v = sc.timeBasis; return true;
    case 76: case 77: case 78: case 79: case 80: case 81: case 82: v = TimeValue(index); return true;
    case 83: v = sc.timeOffset; return true;
    case 84: v = ScreenSizeCode(); return true;
    case 85: v = IsHardwareRenderingUsed() ? 0 : 1; return true;
    // The sense is inverted: 0 means hardware rendering is in use and 1 that it is not.
    case 87: case 88: case 89: case 90: case 91: {
        const size_t i = static_cast<size_t>(index - 87);
        // The list can be shorter than five entries, since writes grow it on demand. A follower
        // beyond its end reads 0, and the read does not extend the list.
        v = ss && i < ss->followerShadows.size() ? ss->followerShadows[i] : 0;
        return true;
    }
    case 95: v = live.bgmValues[0]; return true;
    case 97: v = live.bgsValues[0]; return true;
    case 100: case 101: case 102: v = SS(volumeCorrections[index - 100]); return true;
    case 108: v = sc.commandsThisFrame; return true;
    case 111: v = IsMainWindowActive() ? 1 : 0; return true;
    case 113: case 114: v = 0; return true;
    case 115: v = kPlayerEditorVersion; return true;
    // Gives the size in unscaled units: a width of 640 at scale 2 reads 320. The lower bound of 1
    // keeps an unset scale of 0 from dividing by zero.
    case 116: v = setup.screenWidth / std::max(1, setup.scale); return true;
    case 117: v = setup.screenHeight / std::max(1, setup.scale); return true;
    case 118: v = setup.tileSize; return true;
    case 119: v = setup.scale; return true;
    case 120: v = ResetHistoryValue(); return true;
    case 121: v = SS(chipImageMode); return true;
    case 122: v = SS(smoothMapZoom); return true;
    case 123: v = SS(crispNextPicture); return true;
    case 125: v = SS(fontWeight); return true;
    case 127: v = SS(mapTilesNotSaved); return true;
    case 129: case 130: v = SS(diagonalCorrections[index - 129]); return true;
    case 131: case 132: v = SS(playerCentreCorrections[index - 131]); return true;
    case 134: v = SS(hatDirectionInput); return true;
    case 135: v = SS(stickDirectionInput); return true;
    case 139: v = SS(mapBeyondEdges); return true;
    case 141: v = LanguageId.load(); return true;
    // Rows not listed are left to the caller; the default VariableHost turns this false into -1.
    default: return false;
    }
#undef SS
}

// Mirrors the read switch row by row. A row added to one usually needs a case in the other, even
// if only in the read-only list at the end.
bool WriteStoredSystemValue(VariableStore &store, int index, int32_t value) {
    ScreenState *ss = store.systemState;
    ScreenState &live = GetScreenState();
    SceneControl &sc = GetSceneControl();
    const GameStateSetup &setup = GetGameStateSetup();
    const int tile = setup.tileSize;
    // Row 4 divides by this, so a scale of 0 or less is treated as 1.
    const int scale = std::max(1, setup.scale);
    // A store without a screen state keeps nothing of the screen-state rows.
#define SET(field, expr) \
    do {                 \
        if (ss) ss->field = static_cast<std::remove_reference_t<decltype(ss->field)>>(expr); \
    } while (0)
    switch (index) {
    case 0: SET(faceGraphic, value); return true;
    // For rows 1 to 4 the value -1 asks for the default position, which is computed now and stored
    // as a plain number. A later change of tile size or scale does not move it. With 16-pixel
    // tiles the message window goes to x = 8 and y = 152.
    case 1: SET(messageWindowX, value == -1 ? tile / 2 : value); return true;
    case 2: SET(messageWindowY, value == -1 ? static_cast<int>(tile * 9.5) : value); return true;
    case 3: SET(choiceWindowX, value == -1 ? tile * 10 : value); return true;
    // The integer division drops any remainder: 170 at scale 1, 85 at scale 2, 56 at scale 3.
    case 4: SET(choiceWindowY, value == -1 ? 170 / scale : value); return true;
    case 5: SET(pauseCursorX, value); return true;
    case 6: SET(pauseCursorY, value); return true;
    case 7: SET(nextChoicePosition, value); return true;
    case 8: SET(baseFontSize, value); return true;
    case 9: SET(messageSpeed, value); return true;
    case 10: SET(messageWait, value); return true;
    case 11: SET(pictureTextSpeed, value); return true;
    case 14: SET(choiceWindowShown, value); return true;
    // The wait is kept at 1 or more, so a 0 or a negative value written by an event is stored as
    // 1.
    case 15: SET(directionRepeatWaits[0], std::max(1, value)); return true;
    case 16: SET(directionRepeatWaits[1], std::max(1, value)); return true;
    case 17: case 18: case 19: SET(choiceSoundEffects[index - 17], value); return true;
    case 21: live.textShadow = value; return true;
    case 22: live.choiceCursorDrawMode = Clamp(value, 0, 3); return true;
    case 23: live.rubyFontSize = std::max(0, value); return true;
    case 25: SET(lastSaveSlot, value); return true;
    case 26: case 27:
        // In older game data the write is accepted and has no effect. The row still returns true,
        // so it does not look unknown to the caller.
        if (GetGameSettings().VersionNumber() >= kChoiceMarginVersion) {
            // SET expands to a single do/while statement, which is what lets the else on the next
            // line belong to this if and not to the one inside the macro.
            if (index == 26) SET(choiceMarginX, value);
            else SET(choiceMarginY, value);
        }
        return true;
    case 28: SET(elapsedFrames, value); return true;
    case 29: SET(playTime, value); return true;
    case 33: SET(frameSkipLevel, value); return true;
    case 36: SET(playerShadow, value); return true;
    case 37: SET(followerSpacing, value); return true;
    case 40: SET(keyboardTextX, value); return true;
    case 41: SET(keyboardTextY, value); return true;
    case 42: SET(keyboardInputAntialiasing, Clamp(value, 0, 3)); return true;
    case 49: SET(characterYOffset, value); return true;
    case 50: SET(moveRoutesWithoutWaiting, value); return true;
    case 52: case 53: case 54: case 55: case 56: case 57:
        if (ss) SetKeyConfig(value, KeyRowButton(index), KeyRowIsKeyboard(index), *ss);
        return true;
    case 59: SET(decideKeyRepeat, value); return true;
    case 60: SET(cancelKeyRepeat, value); return true;
    case 61: SET(fogNumber, value); return true;
    case 62: SET(fogSpeedX, value); return true;
    case 63: SET(fogSpeedY, value); return true;
    case 64: SET(fogDrawType, value); return true;
    case 65: SET(fogOpacity, value); return true;
    case 66: SET(panoramaNumber, value); return true;
    case 67: SET(panoramaSpeedX, value); return true;
    case 68: SET(panoramaSpeedY, value); return true;
    case 69:
        // The new flag is stored before ApplyMouseClip runs, so the call works with the current
        // setting. The title request comes last, as it does in row 70.
        sc.mouseClipEnabled = value;
        sc.ApplyMouseClip(-1);
        sc.windowTitleRequest = -10;
        return true;
    case 70:
        // Row 70 reads back mouseClipMode, but the value is passed through ApplyMouseClip here and
        // not assigned directly.
        sc.ApplyMouseClip(value);
        sc.windowTitleRequest = -10;
        return true;
    case 73: SET(mouseInputForMessages, value); return true;
    // Any nonzero value is stored as 1, so a read gives back 1 after a write of 5.
    case 74: SET(mousePointerShown, value != 0 ? 1 : 0); return true;
    case 75: sc.timeBasis = value; return true;
    case 83: sc.timeOffset = value; return true;
    case 87: case 88: case 89: case 90: case 91: {
        const size_t i = static_cast<size_t>(index - 87);
        if (ss) {
            // Entries skipped over by the growth are filled with -1. Writing row 90 to a list of
            // one entry gives i = 3: the list becomes four long, entries 1 and 2 hold -1 and entry
            // 3 the value.
            if (ss->followerShadows.size() <= i) ss->followerShadows.resize(i + 1, -1);
            ss->followerShadows[i] = value;
        }
        return true;
    }
    case 95: live.bgmValues[0] = value; return true;
    case 97: live.bgsValues[0] = value; return true;
    // The first two corrections cannot go below 0, while the third, row 102, keeps negative
    // values.
    case 100: case 101: SET(volumeCorrections[index - 100], std::max(0, value)); return true;
    case 102: SET(volumeCorrections[2], value); return true;
    case 120: ResetHistoryValue() = Clamp(value, 0, 2); return true;
    case 121: SET(chipImageMode, value); return true;
    case 122: SET(smoothMapZoom, Clamp(value, 0, 1)); return true;
    case 123: SET(crispNextPicture, Clamp(value, 0, 1)); return true;
    case 125: SET(fontWeight, Clamp(value, 1, 10)); return true;
    case 127: SET(mapTilesNotSaved, Clamp(value, 0, 1)); return true;
    case 129: case 130: SET(diagonalCorrections[index - 129], Clamp(value, 0, 10000)); return true;
    case 131: case 132: SET(playerCentreCorrections[index - 131], Clamp(value, -99999, 99999)); return true;
    case 134: SET(hatDirectionInput, value != 0 ? 1 : 0); return true;
    case 135: SET(stickDirectionInput, value != 0 ? 1 : 0); return true;
    case 139: SET(mapBeyondEdges, Clamp(value, 0, 1)); return true;
    case 141: {
        const GameSettings &settings = GetGameSettings();
        // -1 derives the language from the two setting bytes of the game. Other values are forced
        // to 0 or 1, so 5 selects 1.
        const int language = value == -1 ? LanguageIdFromGameBytes(settings.bytes[kSettingByteCodePage],
                                                                    settings.bytes[kSettingByteLanguage])
                                         : Clamp(value, 0, 1);
        // The setting keeps -1 so that "follow the game" can still be told from a fixed choice,
        // while LanguageId receives the resolved language that row 141 reads back.
        live.languageSetting = value == -1 ? -1 : language;
        LanguageId = language;
        return true;
    }
    // Read-only rows: the value written is dropped.
    case 12: case 20: case 24: case 31: case 32: case 39: case 51: case 76: case 77: case 78: case 79:
    case 80: case 81: case 82: case 84: case 85: case 108: case 111: case 113: case 114: case 115:
    case 116: case 117: case 118: case 119:
        return true;
    default: return false;
    }
#undef SET
}

// On false, v is unchanged. As no store is passed, a save slot's strings cannot be reached through
// these rows.
bool ReadStoredSystemString(int index, std::string &v) {
    const ScreenState &live = GetScreenState();
    const SceneControl &sc = GetSceneControl();
    switch (index) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        // Rows 1 to 3 name the keyboard keys and 4 to 6 the pad buttons: row 5 gives button (5 -
        // 1) % 3 = 1 on the pad.
        v = GetKeyConfigName((index - 1) % 3, index <= 3, live);
        return true;
    case 25: v = sc.messageTextShown; return true;
    case 26: v = live.messagePrefix; return true;
    case 27: v = live.messageSuffix; return true;
    case 30: v = live.panoramaFile; return true;
    case 31: v = live.fogFile; return true;
    case 33: v = live.playingBgmFile; return true;
    case 34: v = live.playingBgsFile; return true;
    case 52: v = GetDataFolderText(); return true;
    case 54: v = sc.lastErrorText; return true;
    case 60: v = live.windowTitleOverride; return true;
    default:
        // Rows 40 to 49 are the ten choice texts, so the subtraction stays within 0..9.
        if (index >= 40 && index <= 49) {
            v = sc.choiceTexts[index - 40];
            return true;
        }
        return false;
    }
}

bool WriteStoredSystemString(int index, const std::string &value) {
    ScreenState &live = GetScreenState();
    SceneControl &sc = GetSceneControl();
    switch (index) {
    case 26: live.messagePrefix = value; return true;
    case 27: live.messageSuffix = value; return true;
    case 30:
        live.panoramaFile = value;
        // The flag is set with the name, even when the name is the same as before. The fog row
        // below does likewise with its own flag.
        sc.panoramaFileNameFlag = 1;
        return true;
    case 31:
        live.fogFile = value;
        sc.fogFileNameFlag = 1;
        return true;
    case 60:
        live.windowTitleOverride = value;
        // Storing the text alone raises no request; this is the same request value that the mouse
        // clip rows set.
        sc.windowTitleRequest = -10;
        return true;
    // Read-only rows: the text written is dropped.
    case 1: case 2: case 3: case 4: case 5: case 6: case 25: case 33: case 34: case 52: case 54:
        return true;
    // The choice texts are read-only too: a write to 40..49 is accepted and dropped, and other
    // rows are reported as unknown.
    default: return index >= 40 && index <= 49;
    }
}

// Works on the global store, and -1 makes each write compute its default. With 16-pixel tiles at
// scale 1 the four rows become 8, 152, 160 and 170. Without a screen state the calls change
// nothing.
void ResetWindowPositionValues() {
    VariableStore &store = GetVariableStore();
    for (int index = 1; index <= 4; ++index) WriteStoredSystemValue(store, index, -1);
}
