// The debug text and its clear, and the watches (see DebugTextCommands.h).
#include "interpreter/DebugTextCommands.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

#include "data/DataServices.h"
#include "data/DataText.h"

#include "text/EngineText.h"
#include "text/LocaleTable.h"

#include <string_view>

namespace {

constexpr std::string_view kMessageBoxPrefix = "MessageBox:";
constexpr std::string_view kPictureWatchPrefix = "PictureWatch:";
constexpr std::string_view kValueWatchPrefix = "ValWatch:";
constexpr char kMessageBoxCaption[] = "Message";

// substr clamps its length to the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool DebugWindowOpen() {
    const InterpreterLinks &links = GetInterpreterLinks();
    return links.debugWindowOpen && links.debugWindowOpen();
}

void RequestRefresh() {
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.requestDebugWindowRefresh) links.requestDebugWindowRefresh();
}

// Appends UTF-8 text to the window's kept text in its code page (the window is open).
void Append(std::string_view utf8) {
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.appendDebugText) links.appendDebugText(Utf8ToLocaleString(utf8, CurrentLocaleName()));
}

// A watch line with CR LF, when the window is open; the refresh request in any case.
void AppendWatchLine(const std::string &line) {
    if (DebugWindowOpen()) Append(line + "\r\n");
    RequestRefresh();
}

// The rest of a watch text after its prefix: true for "ON=", false for "OFF=" or neither; the
// switch's letters are dropped.
bool TakeSwitch(std::string_view &rest) {
    if (StartsWith(rest, "ON=")) {
        rest.remove_prefix(3);
        return true;
    }
    if (StartsWith(rest, "OFF=")) rest.remove_prefix(4);
    return false;
}

// A watch text "PictureWatch:ON=12" arrives here as "ON=12"; TakeSwitch strips it to "12" and
// returns true, so 12 is inserted. Since the rest is expanded before the number is read, control
// codes may supply the number. Inserting a number twice or erasing an unwatched one leaves the set
// as it was, but the line is still written.
void RunPictureWatch(EventInterpreter &interpreter, std::string_view rest) {
    const bool on = TakeSwitch(rest);
    const int32_t number = ReadLeadingDecimal(interpreter.ExpandText(std::string(rest)));
    if (on) {
        PictureWatchSet().insert(number);
    } else {
        PictureWatchSet().erase(number);
    }
    AppendWatchLine(FormatDataText(DataMessageText(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d"), {number}));
}

void RunValueWatch(EventInterpreter &interpreter, std::string_view rest) {
    const bool on = TakeSwitch(rest);
    const int32_t named = ReadLeadingDecimal(interpreter.ExpandText(std::string(rest)));
    // This tests the ID as written, because the range it looks for is gone once AbsoluteId has
    // converted it. A refusal leaves the set unchanged and writes no line.
    if (interpreter.RefusesMapSelfVariable(named)) return;
    // The set must hold absolute IDs, since WriteInt and WriteString pass absolute IDs to the log.
    // Run by map event 12, 1100003 is watched as 1000123.
    const int32_t id = interpreter.AbsoluteId(named, true);
    if (on) {
        ValueWatchSet().insert(id);
    } else {
        ValueWatchSet().erase(id);
    }
    AppendWatchLine(FormatDataText(DataMessageText(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d"), {id}));
}

// A plain text (and a message box's): expanded, its line feeds as CR LF, its code blocks removed,
// then its place.
void AppendText(EventInterpreter &interpreter, const std::string &text) {
    if (!DebugWindowOpen()) return;
    // Expansion comes first so that line feeds brought in by control codes also become CR LF.
    const std::string expanded = ReplaceAllText(interpreter.ExpandText(text), "\n", "\r\n");
    Append(StripCodeBlocks(expanded));
    Append(FormatDebugPlace() + "\r\n");
    RequestRefresh();
}

// Shared by the integer and string logs. The place comes from LastExecutionLocation, so the second
// line names the command recorded there.
void LogWatchedWrite(int32_t id, const std::string &valueText) {
    if (ValueWatchSet().count(id) == 0 || !DebugWindowOpen()) return;
    Append(FormatDataText(DataMessageText("# ValWatch=>  %d = %s"), {id, valueText}) + "\r\n    " + FormatDebugPlace() +
           "\r\n");
    RequestRefresh();
}

}  // namespace

std::set<int32_t> &PictureWatchSet() {
    // Built on first use, so the set exists whichever function asks for it first.
    static std::set<int32_t> set;
    return set;
}

std::set<int32_t> &ValueWatchSet() {
    static std::set<int32_t> set;
    return set;
}

std::string FormatDebugPlace() {
    const ExecutionLocation &place = LastExecutionLocation();
    std::string text = " -->[";
    if (place.mapEvent != -1) text += FormatDataText("MapEv%d/", {place.mapEvent});
    if (place.commonEvent != -1) text += FormatDataText(DataMessageText("ｺﾓﾝ%d/"), {place.commonEvent});
    return text + FormatDataText(DataMessageText("%d行]"), {place.line});
}

void LogWatchedIntWrite(int32_t id, int32_t value) { LogWatchedWrite(id, std::to_string(value)); }

void LogWatchedStringWrite(int32_t id, const std::string &text) { LogWatchedWrite(id, text); }

bool ExecDebugTextCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    // A command without texts counts as an empty text and goes to AppendText, which then adds only
    // the place.
    const std::string text = c.stringArgs.empty() ? std::string() : c.stringArgs.front();
    // This branch does not return, unlike the two watches: after the box, the whole text, prefix
    // included, also goes to AppendText. The box shows the expanded text without the prefix,
    // whether or not the debug window is open.
    if (StartsWith(text, kMessageBoxPrefix)) {
        const std::string shown = interpreter.ExpandText(text.substr(kMessageBoxPrefix.size()));
        const DataServices &services = GetDataServices();
        if (services.messageBox) services.messageBox(shown, kMessageBoxCaption, kDataMsgOk);
    } else if (StartsWith(text, kPictureWatchPrefix)) {
        RunPictureWatch(interpreter, std::string_view(text).substr(kPictureWatchPrefix.size()));
        return true;
    } else if (StartsWith(text, kValueWatchPrefix)) {
        RunValueWatch(interpreter, std::string_view(text).substr(kValueWatchPrefix.size()));
        return true;
    }
    AppendText(interpreter, text);
    return true;
}

bool ExecClearDebugTextCommand(EventInterpreter &) {
    // With the window closed nothing is cleared and no refresh is requested, so the kept text
    // stays.
    if (!DebugWindowOpen()) return true;
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.clearDebugText) links.clearDebugText();
    RequestRefresh();
    return true;
}
