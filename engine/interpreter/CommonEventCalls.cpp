// The call commands (see CommonEventCalls.h).
#include "interpreter/CommonEventCalls.h"

#include "interpreter/CommonEventCompiler.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"
#include "interpreter/InterpreterTexts.h"

#include "data/CommonEventNames.h"
#include "data/DataText.h"
#include "data/GamePaths.h"
#include "data/GameStateSetup.h"
#include "data/SceneControl.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int32_t kCommonCallee = 500000;    // 500,000 + c: common event c
constexpr int32_t kRelativeCallee = 600000;  // 600,000 + k: k - 100 away from the caller's own
constexpr int32_t kCommonSelfBase = 15000000;
constexpr int kMaxCommonCallDepth = 500;     // a call by number from deeper is refused
constexpr int32_t kExpandNameBit = 0x100;
constexpr int kFirstTextArgumentBit = 12;
constexpr int kTextArgumentBits = 8;
constexpr int32_t kReturnBit = 1 << 24;
constexpr char kCommonFileMark[] = ".common";

int32_t CommonEventCount() {
    return static_cast<int32_t>(std::min<size_t>(GetCommonEventList().size(), INT32_MAX));
}

// Interpreters from the outermost caller down to this one (counted up to one beyond the limit).
int ChainLength(const EventInterpreter &interpreter) {
    int length = 1;
    for (const EventInterpreter *p = interpreter.parent; p && length <= kMaxCallChain; p = p->parent) ++length;
    return length;
}

// True, after the report, when a callee would make the caller's chain too long for the stack.
bool RefusesLongerChain(const EventInterpreter &caller) {
    if (ChainLength(caller) < kMaxCallChain) return false;
    ReportInterpreterError(CallChainTooLongText(kMaxCallChain), FormatExecutionLocation(), std::string());
    return true;
}

// The common event a callee value of 500,000 or more names: from 600,000 on relative to the
// caller's own and kept inside the list.
int32_t CommonCallee(const EventInterpreter &caller, int32_t value) {
    if (value < kRelativeCallee) return value % kCommonCallee;
    const int64_t number = int64_t(caller.commonEventId) + (int64_t(value) - kRelativeCallee) - 100;
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(number, CommonEventCount() - 1)));
}

int32_t CommonSelfId(int32_t number, int32_t slot) { return kCommonSelfBase + number * 100 + slot; }

EventInterpreter &MakeCallee(EventInterpreter &caller) {
    caller.child.clear();
    caller.child.emplace_back();
    EventInterpreter &callee = caller.child.back();
    callee.parent = &caller;
    callee.parallel = caller.parallel;
    return callee;
}

// The common-event call from its depth check on: arguments into the callee's self variables, the
// callee started on the common event's own list, the return value's target noted.
void CallCommonEvent(EventInterpreter &caller, const EventCommand &command, int32_t number, bool byName) {
    const CommonEvent &event = GetCommonEventList()[static_cast<size_t>(number)];
    if (caller.depth > kMaxCommonCallDepth) {
        if (!byName) {
            ReportInterpreterError(DataMessageText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                   FormatDataText(DataMessageText("コモンイベント %d [%s]"), {number % 100000, event.name}),
                   FormatExecutionLocation());
            return;
        }
        ReportInterpreterError(DataMessageText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"), FormatExecutionLocation(),
               std::string());
    }
    if (RefusesLongerChain(caller)) return;

    const int32_t word = CommandArg(command, 2);
    const int ints = word & 0x0F, strings = (word >> 4) & 0x0F;
    VariableStore &store = GetVariableStore();
    for (int k = 0; k < ints; ++k)
        store.WriteIntVariable(CommonSelfId(number, k), caller.ReadInt(CommandArg(command, static_cast<size_t>(3 + k))));
    for (int k = 0; k < strings; ++k) {
        std::string text;
        if (k < kTextArgumentBits && (word >> (kFirstTextArgumentBit + k) & 1)) {
            const size_t at = static_cast<size_t>(k + 1);
            text = caller.ExpandText(at < command.stringArgs.size() ? command.stringArgs[at] : std::string());
        } else {
            text = caller.ReadString(CommandArg(command, static_cast<size_t>(3 + ints + k)));
        }
        store.WriteStringVariable(CommonSelfId(number, 5 + k), nullptr, text);
    }

    EventInterpreter &callee = MakeCallee(caller);
    StartInterpreter(callee, event.commands, caller.mapEventId, number);
    callee.depth = caller.depth + 1;
    callee.isMain = caller.isMain;

    caller.returnTarget = caller.returnSource = 0;
    if (!(word & kReturnBit) || event.returnSlot < 0 || event.returnSlot > 99) return;
    const int32_t target = CommandArg(command, static_cast<size_t>(3 + ints + strings));
    if (caller.RefusesMapSelfVariable(target)) return;
    caller.returnTarget = caller.AbsoluteId(target, true);
    caller.returnSource = CommonSelfId(number, event.returnSlot);
}

void CallMapEventPage(EventInterpreter &caller, int32_t value) {
    const int32_t page = caller.ReadInt(CommandArg(*caller.current, 2));
    const int32_t eventId = value == -1 ? caller.mapEventId : value;
    const InterpreterLinks &links = GetInterpreterLinks();
    CommandList commands;
    if (eventId < 0 || !links.copyMapEventPage || !links.copyMapEventPage(eventId, page, commands)) {
        if (GetGameStateSetup().testPlay)
            ReportInterpreterError(DataMessageText("【テストプレイ専用エラー】"),
                   FormatDataText(DataMessageText("存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                  {value, static_cast<long long>(page) + 1}),
                   std::string());
        return;
    }
    if (RefusesLongerChain(caller)) return;
    EventInterpreter &callee = MakeCallee(caller);
    callee.ownCommands = std::move(commands);
    StartInterpreter(callee, callee.ownCommands, eventId, -1);
}

// Loads a ".common" file once: its events join the list with their self variables and names, and
// every common event is compiled again. The number of its first event, or -1; a damaged file adds
// nothing, is reported and is tried again at the next call.
int32_t LoadCommonFile(EventInterpreter &caller, const std::string &name) {
    std::map<std::string, int> &files = CommonEventCallCache();
    const auto known = files.find(name);
    if (known != files.end()) return known->second < CommonEventCount() ? known->second : -1;
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.isSafeGamePath && !links.isSafeGamePath(name)) return -1;

    CommonEventList &list = GetCommonEventList();
    const int32_t first = CommonEventCount();
    const int32_t loaded = LoadCommonEventFile(PathInGameFolder(name), first);
    if (loaded == kCommonFileDamaged)
        ReportInterpreterError(FormatDataText(DataMessageText("コモンイベントファイル \"%s\"が破損しています。"), {name}),
                               FormatExecutionLocation(), std::string());
    if (loaded <= 0 || CommonEventCount() <= first) return -1;
    GetVariableStore().GrowCommonSelfVariables(list.size());
    files[name] = first;
    std::map<std::string, int> &names = CommonEventNameIndex();
    for (int32_t i = first; i < CommonEventCount(); ++i) {
        const std::string &eventName = list[static_cast<size_t>(i)].name;
        if (!eventName.empty()) names[eventName] = i;
    }
    // A caller that runs a copy of its common event runs the event itself from now on, so the
    // compiled list is the one it runs.
    const int32_t own = caller.commonEventId;
    if (own >= 0 && own < first && caller.commands &&
        caller.commands->size() == list[static_cast<size_t>(own)].commands.size())
        caller.commands = &list[static_cast<size_t>(own)].commands;
    CompileCommonEvents();
    return first;
}

}  // namespace

bool ExecCallEventCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const int32_t value = interpreter.ReadInt(CommandArg(c, 1));
    if (value < kCommonCallee) {
        CallMapEventPage(interpreter, value);
        return true;
    }
    const int32_t number = CommonCallee(interpreter, value);
    if (number >= CommonEventCount()) {
        if (GetGameStateSetup().testPlay)
            ReportInterpreterError(DataMessageText("【テストプレイ専用エラー】"),
                   FormatDataText(DataMessageText("存在しないコモンEv%dを呼び出そうとしました"), {value % kCommonCallee}),
                   std::string());
        return true;
    }
    CallCommonEvent(interpreter, c, number, false);
    return true;
}

bool ExecRequestEventStartCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    const int32_t value = interpreter.ReadInt(CommandArg(c, 1));
    if (value >= kCommonCallee) {
        // A number beyond the list is taken by the main interpreter, which starts nothing for it.
        GetSceneControl().requestedCommonEvent = CommonCallee(interpreter, value);
        return true;
    }
    const int32_t page = interpreter.ReadInt(CommandArg(c, 2));
    const int32_t eventId = value == -1 ? interpreter.mapEventId : value;
    const InterpreterLinks &links = GetInterpreterLinks();
    if (eventId >= 0 && links.requestMapEventStart) links.requestMapEventStart(eventId, page);
    return true;
}

bool ExecCallEventByNameCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    std::string name = c.stringArgs.empty() ? std::string() : c.stringArgs.front();
    if (CommandArg(c, 2) & kExpandNameBit) name = interpreter.ExpandText(name);
    int32_t number = -1;
    if (name.find(kCommonFileMark) != std::string::npos) {
        if (!interpreter.isMain) {
            ReportInterpreterError(DataMessageText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"), FormatExecutionLocation(),
                   std::string());
            return true;
        }
        if (GetGameStateSetup().testPlay)
            ReportInterpreterError(DataMessageText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                   DataMessageText("正常動作は保証できませんのでご了承ください"), FormatExecutionLocation());
        number = LoadCommonFile(interpreter, name);
    } else {
        const std::map<std::string, int> &names = CommonEventNameIndex();
        const auto found = names.find(name);
        if (found != names.end()) number = found->second;
    }
    if (number < 0 || number >= CommonEventCount()) return true;
    CallCommonEvent(interpreter, c, number, true);
    return true;
}
