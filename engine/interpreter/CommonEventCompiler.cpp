// The common-event compiler (see CommonEventCompiler.h).
#include "interpreter/CommonEventCompiler.h"

#include "interpreter/CompiledDatabaseCommand.h"
#include "interpreter/ControlFlowCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/VariableStore.h"

#include <string_view>

namespace {

// Rewrites the command lists of the common events in place, so that jumps, variable operands and
// database names are worked out once instead of at each run. CompileCommonEvents hands one list
// after another to a ListCompiler, which first undoes an earlier compilation and then makes
// several passes over the list. A compiled command gets a new code in integer argument 0 and its
// extra data in jumpTargets and operandRefs; one that does not fit a compiled form mostly keeps
// its code and stays interpreted. The lists share one flag, which stops the compiling of
// conditions after the first comparison that cannot be bound.
constexpr int32_t kFirstVariableId = 1000000;
constexpr int32_t kDatabaseCellsFirst = 1000000000;
constexpr int32_t kVariableDatabaseFirst = 1100000000;
// The 100 self variables written relative to the running common event; BindVariable turns them
// into absolute IDs, so a compiled operand no longer depends on this range.
constexpr int32_t kRelativeSelfFirst = 1600000, kRelativeSelfLast = 1600099;
// Tied to the layout CompileCondition writes: operators in slots 2 to 5 and targets in slots 6 to
// 9 leave room for exactly four comparisons.
constexpr int kMaxCompiledComparisons = 4;
// One header for each of the four comparisons, and one for the else case.
constexpr int kMaxCompiledHeaders = 5;
constexpr int kEventsPerMessagePump = 40;
constexpr int kNoticeMilliseconds = 400;
enum : int32_t {
    kTypeNameBit = 1 << 16,
    kDataNameBit = 1 << 17,
    kFieldNameBit = 1 << 18,
    kDatabaseNameBits = kTypeNameBit | kDataNameBit | kFieldNameBit,
};
// The database command uses its names when it has at least this many texts.
constexpr size_t kDatabaseNameTexts = 4;

// Negative numbers count as literals too, so callers that need an index test for below zero
// themselves.
bool IsLiteral(int32_t operand) { return operand < kFirstVariableId; }

// Needs at least one integer argument; Normalize gives an empty command a 0 before any pass gets
// here.
void SetCode(EventCommand &c, int32_t code) { c.intArgs[0] = code; }

void ClearCompiled(EventCommand &c) {
    c.jumpTargets.clear();
    c.operandRefs.clear();
}

// Stores the position of the argument and not its value, so the number itself stays in the
// command's intArgs.
CompiledOperand ArgumentOperand(size_t argument) {
    CompiledOperand o;
    o.argument = static_cast<int32_t>(argument);
    return o;
}

// A variable operand bound by its absolute ID; false when it has no int storage now. Self
// variables relative to the common event become its absolute ones.
bool BindVariable(int32_t id, int32_t commonEvent, CompiledOperand &out) {
    // Example: 1600012 in common event 7 becomes 15000000 + 700 + 12 = 15000712.
    if (id >= kRelativeSelfFirst && id <= kRelativeSelfLast) id = 15000000 + commonEvent * 100 + id % 100;
    // Tested before out is touched, so a failed binding leaves the caller's operand as it was.
    if (!GetIntVariablePointer(id, commonEvent)) return false;
    out = CompiledOperand();
    out.variable = IntVariableBinding(id, commonEvent);
    return true;
}

// An operand that is the command's own argument when it is a literal, else a bound variable.
bool BindOperand(const EventCommand &c, size_t argument, int32_t commonEvent, CompiledOperand &out) {
    const int32_t operand = CommandArg(c, argument);
    if (IsLiteral(operand)) {
        out = ArgumentOperand(argument);
        return true;
    }
    return BindVariable(operand, commonEvent, out);
}

bool IsCaseHeader(int32_t code) { return code == 401 || code == 420 || code == 420000; }

// Compiles one command list in place. It holds a reference to the list and its size at
// construction, so the list must not grow, shrink or move while Compile runs; the passes change
// commands but never add or remove any, which keeps the stored indices valid.
class ListCompiler {
public:
    ListCompiler(CommandList &list, int32_t number, bool testPlay, bool &conditionsFailed)
        : list_(list), size_(static_cast<int32_t>(list.size())), number_(number), testPlay_(testPlay),
          conditionsFailed_(conditionsFailed) {}

    // The order matters. Normalize must come first, because the passes look for the original codes
    // and take empty jumpTargets as unclaimed. Continue targets come before loop ends, since the
    // first pass matches the plain 498 that the second replaces, and the second fills in the slot
    // the first leaves at 0.
    void Compile() {
        Normalize();
        CompileCommentRuns();
        CompileContinueTargets();
        CompileLoopEnds();
        for (int32_t i = 0; i < size_; ++i) CompileCommand(i);
    }

private:
    EventCommand &At(int32_t i) { return list_[static_cast<size_t>(i)]; }

    // What an earlier compilation made goes back to what it stood for; the database forms keep
    // theirs (their names are numbers now).
    void Normalize() {
        for (EventCommand &c : list_) {
            if (c.intArgs.empty()) c.intArgs.push_back(0);
            const int32_t code = c.Code();
            // Skipped whole, with targets and operands kept: the code stays in this range, so
            // CompileCommand does not take the command up again.
            if (code >= 250100 && code <= 250115) continue;
            int32_t original = code;
            if (code == 103000) original = 103;
            else if (code >= 111000 && code <= 111015) original = 111;
            else if (code == 171000) original = 171;
            else if (code == 176000) original = 176;
            else if (code == 179000) original = 179;
            else if (code == 498000 || code == 498001) original = 498;
            else if (code >= 210000 && code <= 210043) original = 121;
            else if (code == 420000) original = 420;
            SetCode(c, original);
            // Done for commands that were never compiled too, so no old target can make a case
            // header look claimed.
            ClearCompiled(c);
        }
    }

    // Outside test play the debug codes 106 and 107 count as comments as well, so they can join a
    // run.
    bool IsCommentLike(int32_t i) {
        const int32_t code = At(i).Code();
        return code == 103 || (!testPlay_ && (code == 106 || code == 107));
    }

    void CompileCommentRuns() {
        for (int32_t i = 0; i < size_; ++i) {
            if (!IsCommentLike(i)) continue;
            int32_t last = i;
            while (last + 1 < size_ && IsCommentLike(last + 1)) ++last;
            // A lone comment keeps its code. With comments at 4, 5 and 6, command 4 becomes 103000
            // with target 6, the last index of the run and not the one after it.
            if (last > i) {
                SetCode(At(i), 103000);
                At(i).jumpTargets = {last};
            }
            i = last;
        }
    }

    // Walks forward with a stack of open loop starts, so the top is the innermost loop around the
    // current command. A 498 without an open start is ignored.
    void CompileContinueTargets() {
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < size_; ++i) {
            EventCommand &c = At(i);
            switch (c.Code()) {
            case 170:
            case 179: starts.push_back(i); break;
            case 498:
                if (!starts.empty()) starts.pop_back();
                break;
            case 176:
                if (!starts.empty()) {
                    SetCode(c, 176000);
                    // Slot 0 is the loop's start; slot 1 is a placeholder until CompileLoopEnds
                    // writes the loop's end there.
                    c.jumpTargets = {starts.back(), 0};
                }
                break;
            default: break;
            }
        }
    }

    // Walks backward with a stack of loop ends, so the top is the end of the innermost loop. With
    // 170 at 2, 176 at 4, 171 at 6 and 498 at 9, command 6 gets {9}, command 4 gets {2, 9} and
    // command 9 gets {2}.
    void CompileLoopEnds() {
        std::vector<int32_t> ends;
        for (int32_t i = size_ - 1; i >= 0; --i) {
            EventCommand &c = At(i);
            switch (c.Code()) {
            case 498: ends.push_back(i); break;
            case 170:
                if (ends.empty()) break;
                SetCode(At(ends.back()), 498000);
                At(ends.back()).jumpTargets = {i};
                ends.pop_back();
                break;
            case 179:
                if (ends.empty()) break;
                // Only a 179 whose argument 1 is the literal 0 gets its own compiled form, with
                // the loop's end as target; any other keeps its code. Its end becomes 498001 in
                // both cases, which tells it from the 498000 of a 170 loop.
                if (c.intArgs.size() > 1 && c.intArgs[1] == 0) {
                    SetCode(c, 179000);
                    c.jumpTargets = {ends.back()};
                }
                SetCode(At(ends.back()), 498001);
                At(ends.back()).jumpTargets = {i};
                ends.pop_back();
                break;
            case 171:
                if (ends.empty()) break;
                SetCode(c, 171000);
                c.jumpTargets = {ends.back()};
                break;
            case 176000:
                // The loop has a start but no end, so the half-filled form is taken back and the
                // command is interpreted.
                if (ends.empty()) {
                    SetCode(c, 176);
                    ClearCompiled(c);
                } else {
                    c.jumpTargets[1] = ends.back();
                }
                break;
            default: break;
            }
        }
    }

    void CompileCommand(int32_t i) {
        EventCommand &c = At(i);
        switch (c.Code()) {
        case 106:
            // Normalize does not turn 103 back into 106, so this change outlasts later
            // compilations.
            if (!testPlay_ && !StartsWith(FirstText(c), "MessageBox:")) SetCode(c, 103);
            break;
        case 111: CompileCondition(i); break;
        case 401:
        case 420:
            // Conditions stand before their headers and the list is compiled in ascending order,
            // so a compiled condition has already filled these targets.
            if (!c.jumpTargets.empty()) break;  // claimed by its condition
            c.jumpTargets = {1, NextAtIndent(i)};
            if (c.Code() == 420) SetCode(c, 420000);
            break;
        case 213: c.jumpTargets = CompileJumpToLabel(list_, i); break;
        case 121: CompileVariableOperation(c); break;
        case 250: CompileDatabaseCommand(c); break;
        default: break;
        }
    }

    static std::string FirstText(const EventCommand &c) {
        return c.stringArgs.empty() ? std::string() : c.stringArgs.front();
    }
    static bool StartsWith(std::string_view text, std::string_view prefix) {
        return text.substr(0, prefix.size()) == prefix;
    }

    // The next command at the indent of command i, or the list's end.
    int32_t NextAtIndent(int32_t i) {
        const int indent = CommandIndent(At(i));
        for (int32_t k = i + 1; k < size_; ++k)
            if (CommandIndent(At(k)) == indent) return k;
        return size_;
    }

    // Binds the comparisons, finds the case headers, and only then writes to the commands. A
    // return on the way therefore leaves the condition and its headers interpreted, with no
    // half-written targets.
    void CompileCondition(int32_t i) {
        EventCommand &c = At(i);
        const int count = CommandArg(c, 1) & 0x0F;
        if (count < 1 || count > kMaxCompiledComparisons || conditionsFailed_) return;
        std::vector<CompiledOperand> operands;
        std::vector<int32_t> operators;
        for (int k = 0; k < count; ++k) {
            // Each comparison takes three arguments, left, right and flags, from index 2 on: the
            // second one (k = 1) has them at 5, 6 and 7.
            const size_t base = static_cast<size_t>(3 * k + 2);
            const int32_t left = CommandArg(c, base), right = CommandArg(c, base + 1);
            const int32_t flags = CommandArg(c, base + 2);
            CompiledOperand l, r;
            bool bound = left < kVariableDatabaseFirst && BindVariable(left, number_, l);
            if (bound) {
                // Bit 0x10 takes the right side as a plain number even when it is large enough to
                // be a variable ID.
                if ((flags & 0x10) || IsLiteral(right)) {
                    r = ArgumentOperand(base + 1);
                } else {
                    bound = BindVariable(right, number_, r);
                }
            }
            if (!bound) {
                // From the first comparison that cannot be bound on, no condition is compiled.
                conditionsFailed_ = true;
                return;
            }
            operands.push_back(l);
            operands.push_back(r);
            operators.push_back(flags & 0x0F);
        }
        // A single comparison that never holds stays interpreted (the else case is entered).
        if (count == 1 && operators[0] >= 7) return;

        // The case headers at the condition's indent, up to its branch end.
        const int indent = CommandIndent(c);
        // Deeper commands are the bodies of the cases and are passed over. A shallower command, or
        // one at the same indent that is neither a header nor the 499, means the expected
        // structure is not there, and the condition is given up.
        std::vector<int32_t> headers;
        int32_t end = -1;
        for (int32_t k = i + 1; k < size_ && end < 0; ++k) {
            const EventCommand &h = At(k);
            const int at = CommandIndent(h);
            if (at > indent) continue;
            if (at < indent) return;
            if (h.Code() == 499) {
                end = k;
            } else if (IsCaseHeader(h.Code())) {
                headers.push_back(k);
            } else {
                return;
            }
        }
        if (end < 0 || headers.size() > static_cast<size_t>(kMaxCompiledHeaders)) return;
        // Where a comparison leads: the first header with its number (the else case is 0).
        auto headerNumbered = [&](int32_t number) {
            for (int32_t h : headers)
                if (CommandArg(At(h), 1) == number) return h;
            // Without a matching header the comparison leads to the branch end, so a missing else
            // case simply passes over the whole branch.
            return end;
        };
        // Slots: 0 a mark, 1 the count, 2 to 5 the operators, 6 to 9 the targets by comparison, 10
        // the else target. With two comparisons, headers 1 and 2 at 11 and 15, no else case and
        // the end at 19, slots 6, 7 and 10 hold 11, 15 and 19.
        std::vector<int32_t> j(12, 0);
        j[0] = 1;
        j[1] = count;
        for (int k = 0; k < count; ++k) {
            j[static_cast<size_t>(2 + k)] = operators[static_cast<size_t>(k)];
            j[static_cast<size_t>(6 + k)] = headerNumbered(k + 1);
        }
        j[10] = headerNumbered(0);
        c.jumpTargets = std::move(j);
        c.operandRefs = std::move(operands);
        // Operators 0 to 6 give 111000 to 111006. With more comparisons the code stays 111 and
        // only the targets and operands are added.
        if (count == 1) SetCode(c, 111000 + operators[0]);
        for (int32_t h : headers) {
            // A claimed header holds 2 and the branch end; an unclaimed one gets 1 and the next
            // command at its indent from CompileCommand.
            At(h).jumpTargets = {2, end};
            if (At(h).Code() == 420000) SetCode(At(h), 420);
        }
    }

    void CompileVariableOperation(EventCommand &c) {
        const int32_t target = CommandArg(c, 1), a = CommandArg(c, 2), b = CommandArg(c, 3);
        const int32_t flags = CommandArg(c, 4);
        // The low flag byte and bit 16 must be clear; with any of them set the command stays
        // interpreted.
        if (target == kVariableDatabaseFirst || (flags & 0xFF) != 0 || (flags & (1 << 16)) != 0) return;
        if (!IsIntVariableID(a) || !IsIntVariableID(b) || a >= kDatabaseCellsFirst || b >= kDatabaseCellsFirst) return;
        CompiledOperand t, x, y;
        if (IsLiteral(target) || !BindVariable(target, number_, t) || !BindOperand(c, 2, number_, x) ||
            !BindOperand(c, 3, number_, y))
            return;
        const int assign = (flags >> 8) & 0x0F, calc = (flags >> 12) & 0x0F;
        // Adding or subtracting a literal 0 leaves the first operand unchanged, so slot 0 marks
        // these with 2 instead of 1.
        const bool simple = (calc == 0 || calc == 1) && b == 0;
        c.jumpTargets = {simple ? 2 : 1, assign, calc, 0, 0, 0, 0, 0};
        c.operandRefs = {t, x, y};
        if (assign <= 3 && calc <= 2) {
            // Flags 0x1200 give assign 2 and calc 1, so the code becomes 210021. Other
            // combinations keep code 121 but still carry the targets and operands set above.
            SetCode(c, 210000 + 10 * assign + calc);
        } else if (assign == 4 && calc <= 1 && IsLiteral(a) && IsLiteral(b)) {
            // Both operands are literals, so a zero divisor is ruled out here once: 7 + -7 keeps
            // code 121. The 64-bit sum cannot overflow, even for large negative literals.
            const int64_t divisor = calc == 0 ? int64_t(a) + b : int64_t(a) - b;
            if (divisor != 0) SetCode(c, 210040 + calc);
        }
    }

    // Writes the names the database indexes into the command as numbers; false when a name of the
    // command is not there (it then stays as it is).
    static bool WriteNamesAsNumbers(EventCommand &c, int selector) {
        // Needs five integer arguments, which the caller has checked. It is a reference, so
        // clearing a name bit changes the command itself, and that name is not looked up again.
        int32_t &flags = c.intArgs[4];
        if (!(flags & kDatabaseNameBits) || c.stringArgs.size() < kDatabaseNameTexts) return true;
        const DatabaseNameIndex &names = GetDatabaseNameIndex(selector);
        // Read before any lookup, because the lookups below can overwrite arguments 2 and 3. A -3
        // there keeps the type name's bit set, and the caller then leaves the command interpreted.
        const bool readsTypeName = c.intArgs[2] == -3 || c.intArgs[3] == -3;
        auto find = [](const std::map<std::string, int> &map, const std::string &name, int32_t &out) {
            const auto found = map.find(name);
            if (found == map.end()) return false;
            out = found->second;
            return true;
        };
        if (flags & kTypeNameBit) {
            if (!find(names.typeNames, c.stringArgs[1], c.intArgs[1])) return false;
            if (!readsTypeName) flags &= ~kTypeNameBit;
        }
        const int32_t type = c.intArgs[1];
        // Data and field names are indexed per type, so without a known type number they cannot be
        // looked up. Their bits stay set, which also keeps the command interpreted.
        if (!IsLiteral(type) || type < 0) return true;
        const size_t t = static_cast<size_t>(type);
        // For selector 0 a data name is not replaced; its bit stays and the command is
        // interpreted.
        if (selector != 0 && (flags & kDataNameBit)) {
            if (t >= names.dataNames.size() || !find(names.dataNames[t], c.stringArgs[2], c.intArgs[2])) return false;
            if (c.intArgs[3] != -3) flags &= ~kDataNameBit;
        }
        if (flags & kFieldNameBit) {
            if (t >= names.fieldNames.size() || !find(names.fieldNames[t], c.stringArgs[3], c.intArgs[3])) return false;
            if (c.intArgs[2] != -3) flags &= ~kFieldNameBit;
        }
        return true;
    }

    // Names are replaced first, and that result stays even when a later test refuses the compiled
    // form. Type and field must be literals, while the data number may be a variable.
    void CompileDatabaseCommand(EventCommand &c) {
        if (c.intArgs.size() < 6) return;
        // Flags 0x1210 give mode 1, selector 2 and 1 in bits 4 to 7, so the code becomes 250101.
        const int selector = (c.intArgs[4] >> 8) & 0x0F;
        Database *db = DatabaseOfSelector(selector);
        if (!db || !WriteNamesAsNumbers(c, selector)) return;
        const int32_t flags = c.intArgs[4];
        const int32_t type = c.intArgs[1], data = c.intArgs[2], field = c.intArgs[3], variable = c.intArgs[5];
        const int32_t mode = (flags >> 12) & 0x0F;
        // Every name a number, a literal type and field, an integer source or target by its ID.
        if ((flags & kDatabaseNameBits) || (flags & 0x0F) != 0) return;
        if (!IsLiteral(type) || type < 0 || !IsLiteral(field) || field < 0 || data < 0) return;
        if (variable >= kDatabaseCellsFirst || !IsIntVariableID(variable)) return;
        // A read into a literal stores nothing.
        if (mode == 1 && IsLiteral(variable)) return;
        // Must come before fieldKinds is read, since type and field index its vectors directly.
        if (type >= db->GetDatabaseTypeCount() || field >= db->GetDatabaseFieldCount(type)) return;
        const int32_t kind = db->types[static_cast<size_t>(type)].fieldKinds[static_cast<size_t>(field)];
        if (kind < 1000 || kind > 1999) return;
        CompiledOperand dataOperand, variableOperand;
        if (!BindOperand(c, 2, number_, dataOperand) || !BindOperand(c, 5, number_, variableOperand)) return;
        // Set only when a literal data number is inside the type's present row count. A row
        // outside it does not stop the compilation; the slot then just holds 0.
        const bool rowKnown = selector != 0 && IsLiteral(data) && data < db->GetDatabaseDataCount(type);
        c.jumpTargets = {1, kind % 1000, (flags >> 4) & 0x0F, mode, rowKnown ? 1 : 0, selector};
        c.operandRefs = {dataOperand, variableOperand};
        SetCode(c, 250100 + mode);
    }

    CommandList &list_;
    const int32_t size_;
    const int32_t number_;
    const bool testPlay_;
    // Owned by CompileCommonEvents and shared by the compilers of all lists in one run.
    bool &conditionsFailed_;
};

// In test play a "ValWatch:" debug text in any common event keeps them all interpreted.
bool AnyValueWatchText(const CommonEventList &events) {
    for (const CommonEvent &event : events)
        for (const EventCommand &c : event.commands)
            if (c.Code() == 106 && !c.stringArgs.empty() && c.stringArgs.front().compare(0, 9, "ValWatch:") == 0)
                return true;
    return false;
}

// The links are optional and each is skipped when unset. The messages are pumped before the wait,
// so the window can handle them before the pause of 400 ms.
void ShowCompilerOffNotice() {
    const InterpreterLinks &links = GetInterpreterLinks();
    if (links.showWindowTitle)
        links.showWindowTitle(DataMessageText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
    if (links.pumpMessages) links.pumpMessages();
    if (links.waitMilliseconds) links.waitMilliseconds(kNoticeMilliseconds);
}

}  // namespace

// Can run again on lists already compiled, as happens after a common-event file is loaded, because
// Normalize restores the codes first.
void CompileCommonEvents() {
    CommonEventList &events = GetCommonEventList();
    const bool testPlay = GetGameStateSetup().testPlay;
    if (testPlay && AnyValueWatchText(events)) {
        ShowCompilerOffNotice();
        // Returns before any list is touched, so the commands stay as they are.
        return;
    }
    const InterpreterLinks &links = GetInterpreterLinks();
    // Starts false in each run, so a comparison that could not be bound last time is tried again.
    bool conditionsFailed = false;
    for (size_t i = 0; i < events.size(); ++i) {
        // Runs at events 0, 40, 80 and so on, to keep the window responding during a long
        // compilation.
        if (i % kEventsPerMessagePump == 0 && links.pumpMessages) links.pumpMessages();
        // The index is the common event's number, from which its relative self variables are
        // bound, so the list's order must match the numbering.
        ListCompiler(events[i].commands, static_cast<int32_t>(i), testPlay, conditionsFailed).Compile();
    }
}
