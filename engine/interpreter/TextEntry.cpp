// The string command's text entry on an interpreter (see TextEntry.h).
#include "interpreter/TextEntry.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InputCommands.h"
#include "interpreter/InterpreterLinks.h"

#include "data/GameSettings.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"

#include "text/EngineText.h"

#include "MdFont.h"
#include "MdInputString.h"

#include <algorithm>
#include <vector>

namespace {

// Up to this game-data version escape always cancels an entry.
constexpr int kEscapeAlwaysCancelsVersion = 202;
// From this game-data version on a UTF-8 game's entry lengths count characters as asked.
constexpr int kExactEntryLengthVersion = 230;
constexpr int32_t kShortestEntry = 4, kLongestEntry = 5000;
// The code block of an entered backslash (EscapeEnteredText).
const char kEntryBackslashBlock[] = "\x01\x02\x01";

// The field's text in the layer's character format (UTF-8 in the program); empty when it has none.
std::string FieldText(int handle) {
    const KEY_INPUT_FIELD *field = GetKeyInputField(handle);
    if (!field || field->maxLength < 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(field->maxLength) + 4, '\0');
    if (GetKeyInputFieldText(buffer.data(), handle) != 0) return std::string();
    buffer.back() = '\0';
    return std::string(buffer.data());
}

}  // namespace

int32_t TextEntryMaxLength(int32_t requested) {
    int64_t length = requested;
    const GameSettings &settings = GetGameSettings();
    if (settings.VersionNumber() < kExactEntryLengthVersion || settings.utf8 != 1) length = length * 3 / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(length, kShortestEntry, kLongestEntry));
}

void OpenTextEntry(EventInterpreter &interpreter, int32_t target, int32_t maxLength, bool cancelAllowed,
                   const std::string *shownText, const std::string &keptText) {
    GetSceneControl().textEntryOpen = 1;
    ScreenState &screen = GetScreenState();
    screen.textEntryState = 1;

    // The entry box's font: the screen's base size and weight, smoothed when the game draws plain.
    const InterpreterLinks &links = GetInterpreterLinks();
    SetDefaultFontSize(GetGameStateSetup().scale * screen.baseFontSize);
    if (links.textEntryFontFace) SetDefaultFontFace(links.textEntryFontFace().c_str(), -1);
    SetDefaultFontThickness(screen.fontWeight);
    SetDefaultFontType((links.fontRenderMode ? links.fontRenderMode() : 0) == 0 ? 2 : 0);
    SetImeInputEnabled(1);

    const int handle = CreateKeyInputField(TextEntryMaxLength(maxLength), cancelAllowed ? 1 : 0, 0, 0, 0, 0);
    interpreter.textEntryHandle = handle;
    interpreter.textEntryNoCancel = cancelAllowed ? 0 : 1;
    ActivateKeyInputField(handle);
    if (shownText) SetKeyInputFieldText(ReplaceAllText(*shownText, kEntryBackslashBlock, "\\").c_str(), handle);
    interpreter.textEntryTarget = target;
    interpreter.textEntryText = keptText;
}

std::string EscapeEnteredText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\x01') continue;
        if (c == '\\') {
            out += kEntryBackslashBlock;
        } else {
            out += c;
        }
    }
    return out;
}

void CloseTextEntry(EventInterpreter &interpreter, TextEntryEnd end) {
    GetSceneControl().textEntryOpen = 0;
    const int handle = interpreter.textEntryHandle;
    if (end == TextEntryEnd::kFinished) {
        GetScreenState().textEntryState = 0;
        interpreter.textEntryText = EscapeEnteredText(FieldText(handle));
        DestroyKeyInputHandle(handle);
        interpreter.WriteString(interpreter.textEntryTarget, interpreter.textEntryText);
        interpreter.textEntryHandle = 0;
        return;
    }
    DestroyKeyInputHandle(handle);
    GetScreenState().textEntryState = -1;
    interpreter.WriteString(interpreter.textEntryTarget, interpreter.textEntryText);
    interpreter.textEntryHandle = 0;
    interpreter.textEntryNoCancel = 0;
}

bool PollTextEntry(EventInterpreter &interpreter) {
    if (interpreter.textEntryHandle == 0) return true;
    const InterpreterLinks &links = GetInterpreterLinks();
    const bool escape = links.escapePressed && links.escapePressed();
    int state = 0;
    if (escape && (GetGameSettings().VersionNumber() <= kEscapeAlwaysCancelsVersion || interpreter.textEntryNoCancel == 0)) {
        // Ends at once.
    } else if (AutoInputPressedEnter()) {
        state = 1;
    } else {
        state = GetKeyInputFieldState(interpreter.textEntryHandle);
        if (state == 0) return false;
    }
    // A field the layer no longer knows (-1) keeps the initial text, like a cancelled one.
    const bool cancelled = escape || state == 2 || state < 0;
    CloseTextEntry(interpreter, cancelled ? TextEntryEnd::kCancelled : TextEntryEnd::kFinished);
    return true;
}
