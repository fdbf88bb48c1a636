// The message and choice commands (see MessageCommands.h).
#include "scene/MessageCommands.h"

#include "data/EventCommand.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "scene/ChoiceWindow.h"

#include <algorithm>

namespace {

// Turns message and choice commands into texts and settings in the scene control, where the
// windows pick them up, and registers the interpreter as the waiter. Both handlers return false
// and change nothing while an earlier text is still pending there. A message looks one command
// ahead and starts a directly following choice itself, moving the program counter onto it.
// SetMessageTextCopy can add a second receiver for message texts.
constexpr int32_t kMessageCode = 101, kChoiceCode = 102;

void (*g_messageTextCopy)(const std::string &) = nullptr;

bool WindowTextPending() {
    const SceneControl &control = GetSceneControl();
    // The message window empties messageText when it closes, which lets the next command start.
    return !control.messageText.empty() || !control.choiceText.empty();
}

ControlCodeContext ContextOf(const EventInterpreter &interpreter) {
    return ControlCodeContext{interpreter.mapEventId, interpreter.commonEventId, interpreter.mapId};
}

int CurrentIndent(const EventInterpreter &interpreter) {
    return interpreter.current ? int(interpreter.current->indent) : 0;
}

}  // namespace

void SetMessageTextCopy(void (*copy)(const std::string &text)) { g_messageTextCopy = copy; }

void StartMessageWait(EventInterpreter &interpreter, const std::string &text) {
    SceneControl &control = GetSceneControl();
    // The wait flag and the waiter go together: the window releases the interpreter through the
    // waiter when it closes.
    interpreter.waitMessage = 1;
    control.SetMessageWaiter(1, &interpreter);
    control.messageText = text;
}

bool StartChoiceWait(EventInterpreter &interpreter, const EventCommand &command) {
    SceneControl &control = GetSceneControl();
    // The second number packs three 4-bit fields, lowest first: choice count, cancel setting plus
    // 2, options. 291 (hex 123) gives 3 choices, cancel index 2 - 2 = 0 and options 1. A missing
    // number counts as 0.
    const int32_t packed = command.intArgs.size() > 1 ? command.intArgs[1] : 0;
    control.choiceCount = packed & 15;
    control.closeChoiceRequest = 0;
    // Clears all slots, since a shorter list would otherwise keep texts of the previous choice.
    for (std::string &t : control.choiceTexts) t.clear();
    control.choiceText.clear();
    bool allEmpty = true;
    const size_t taken = std::min<size_t>(command.stringArgs.size(), kMaxChoices);
    for (size_t i = 0; i < taken; ++i) {
        std::string t = ExpandControlCodes(command.stringArgs[i], ContextOf(interpreter), false);
        allEmpty = allEmpty && t.empty();
        control.choiceText += t;
        // Each text adds its line break even when empty, so choiceText is not empty once a text
        // was taken. The all-empty case therefore needs its own flag and has to clear choiceText
        // below.
        control.choiceText += '\n';
        control.choiceTexts[i] = std::move(t);
    }
    interpreter.waitMessage = 1;
    control.choiceCancelIndex = ((packed >> 4) & 15) - 2;
    control.choiceOptions = (packed >> 8) & 15;
    control.SetChoiceWaiter(CurrentIndent(interpreter), &interpreter);
    if (!allEmpty) return true;
    control.closeChoiceRequest = 1;
    control.closeMessageRequest = 0;
    control.choiceText.clear();
    // Adding 2 again returns the cancel field as packed, 0 to 15. The waiter had to be set first,
    // as the result goes to it.
    control.ReturnChoiceToWaiter(control.choiceCancelIndex + 2);
    return false;
}

bool ExecMessageCommand(EventInterpreter &interpreter) {
    if (WindowTextPending()) return false;
    SceneControl &control = GetSceneControl();
    const ScreenState &screen = GetScreenState();
    const EventCommand &command = *interpreter.current;
    const std::string written = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
    std::string text = ExpandControlCodes(written, ContextOf(interpreter), false, true, screen.messagePrefix,
                                          screen.messageSuffix, true);
    // The window opens on a non-empty messageText; a space lets an empty message open it and wait
    // as usual.
    if (text.empty()) text = " ";
    StartMessageWait(interpreter, text);
    control.messageTextShown = text;
    // Taken now, so a later change of the system value does not alter the delay of this message.
    control.messageValue = screen.messageWait;
    if (g_messageTextCopy) g_messageTextCopy(text);
    control.closeMessageRequest = 0;
    const EventCommand *next = interpreter.CommandAt(interpreter.pc + 1);
    if (next && next->Code() == kChoiceCode) {
        // The interpreter now stands on the choice command, so the normal advance goes past it,
        // and CurrentIndent is read after this step.
        interpreter.pc += 1;
        control.choiceWithMessage = 1;
        control.attachedChoiceClosed = 0;
        const EventCommand choice = *next;
        // With all choices empty there is no choice window to wait for; clearing the flag lets the
        // message close by key again.
        if (!StartChoiceWait(interpreter, choice)) control.choiceWithMessage = 0;
    }
    return true;
}

bool ExecChoiceCommand(EventInterpreter &interpreter) {
    if (WindowTextPending()) return false;
    SceneControl &control = GetSceneControl();
    // A choice on its own must not inherit the link to a message, which would tie the message
    // window to it.
    control.choiceWithMessage = 0;
    control.attachedChoiceClosed = 0;
    const EventCommand command = *interpreter.current;
    StartChoiceWait(interpreter, command);
    return true;
}

void InstallMessageCommands() {
    SetCommandHandler(kMessageCode, ExecMessageCommand);
    SetCommandHandler(kChoiceCode, ExecChoiceCommand);
}
