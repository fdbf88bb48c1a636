// Random common-event lists and their runs (see EventListDifferential.h).
#include "EventListDifferential.h"

#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "interpreter/CommonEventCompiler.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

namespace zvtools {

namespace {

// Generates random but well-nested event lists and runs one in a fresh interpreter state,
// returning what it leaves behind. ListWriter turns each byte from the source into a choice:
// Statement picks a kind, and Condition and Block recurse through it until the depth or the
// command limit stops them. RunEventList puts the list in common event 0, resets the shared
// variables, links and scene control, optionally compiles, and runs up to the budget. Because it
// works on global state, runs must not overlap.
constexpr int32_t kCountedSelf = 1600004;  // the passes of an endless loop
// Statements at depths 0 to 2 may open a structure; at depth 3 those choices become variable
// operations, which ends the recursion.
constexpr int kMaxDepth = 3;

// The assignment goes in from bit 8 and the calculation from bit 12: Flags(1, 2) is 0x2100.
int32_t Flags(int assign, int calc) { return assign << 8 | calc << 12; }

// Holds the byte source by reference, so the function must outlive the writer. The command limit
// is tested between statements, so a structure already begun still writes its closing commands
// past it.
class ListWriter {
public:
    ListWriter(const std::function<uint8_t()> &next, size_t maxCommands) : next_(next), max_(maxCommands) {}

    CommandList Write() {
        while (list_.size() < max_) Statement(0, 0, false);
        Add(-1, {}, 0);
        return list_;
    }

private:
    uint8_t Byte() { return next_(); }
    // Small values, -9 to 9, keep results far from overflow.
    int32_t Literal() { return Byte() % 19 - 9; }
    int32_t Variable() {
        // Out of 12 kinds, 8 give a normal variable, 3 a self variable from 0 to 3 and one the
        // index beyond the array. The loop counter, self variable 4, is never picked, so random
        // operations can't disturb it.
        const uint8_t kind = Byte() % 12;
        if (kind < 8) return 2000000 + kind;
        if (kind < 11) return 1600000 + Byte() % 4;
        return 2000030;  // beyond the array: never compiled
    }
    int32_t Operand() { return Byte() % 2 ? Variable() : Literal(); }

    void Add(int32_t code, std::vector<int32_t> args, int indent, std::vector<std::string> texts = {}) {
        // The command code is the first integer argument; the others follow it.
        EventCommand c;
        c.intArgs = {code};
        c.intArgs.insert(c.intArgs.end(), args.begin(), args.end());
        c.indent = static_cast<uint8_t>(indent);
        c.stringArgs = std::move(texts);
        list_.push_back(std::move(c));
    }
    void Operation(int32_t target, int32_t a, int32_t b, int assign, int calc, int indent) {
        Add(121, {target, a, b, Flags(assign, calc)}, indent);
    }

    void VariableOperation(int indent) {
        const int32_t t = Variable();
        switch (Byte() % 8) {
        case 0: {  // t = a +- b, one of them a variable
            const bool first = Byte() % 2;
            Operation(t, first ? Variable() : Literal(), first ? Literal() : Variable(), 0, Byte() % 2, indent);
            break;
        }
        // The factor is held to -1, 0 or 1 so that repeated multiplication in loops can't make
        // values grow.
        case 1: Operation(t, Variable(), Byte() % 3 - 1, 0, 2, indent); break;              // t = a * (-1..1)
        // The divisor may be 0, as a literal or as a variable's value, so both runs meet that case
        // too.
        case 2: Operation(t, Variable(), Operand(), 0, 3 + Byte() % 2, indent); break;      // t = a / b, a % b
        case 3: Operation(t, Variable(), Operand(), 0, 5, indent); break;                   // t = a & b
        case 4: Operation(t, Literal(), Literal(), 1 + Byte() % 2, Byte() % 3, indent); break;  // t += -= (x op y)
        case 5: Operation(t, Byte() % 3 - 1, 0, 3, 0, indent); break;                       // t *= -1..1
        case 6: Operation(t, Operand(), Operand(), 4 + Byte() % 2, Byte() % 2, indent); break;  // t /= %= (x +- y)
        default: {
            static const int kAssignments[] = {6, 7, 8, 10, 11};  // raise, lower, abs, sine, cosine
            Operation(t, Variable(), Literal(), kAssignments[Byte() % 5], Byte() % 2, indent);
            break;
        }
        }
    }

    // A condition on variables with its cases; `body` writes each case's body.
    void Condition(int indent, const std::function<void(int)> &body) {
        const int count = 1 + Byte() % 4;
        std::vector<int32_t> args = {count};
        for (int i = 0; i < count; ++i) {
            const bool literal = Byte() % 2;
            // In 13 of 16 draws the operator is one of 0 to 6, otherwise one of 7 to 15. It fits
            // the low four bits, and 0x10 marks a literal right side: operator 2 against a literal
            // is 0x12.
            const int op = Byte() % 16 < 13 ? Byte() % 7 : 7 + Byte() % 9;
            args.push_back(Variable());
            args.push_back(literal ? Literal() : Variable());
            args.push_back(op | (literal ? 0x10 : 0));
        }
        Add(111, args, indent);
        for (int i = 1; i <= count; ++i) {
            // Now and then a case number out of order (or one that is missing).
            const int number = Byte() % 8 == 0 ? Byte() % (count + 1) : i;
            Add(401, {number}, indent);
            body(indent + 1);
        }
        if (Byte() % 2) {
            Add(420, {0}, indent);
            body(indent + 1);
        }
        Add(499, {}, indent);
    }

    void Block(int indent, int depth, bool inLoop) {
        // Draws one to three statements, but writes fewer, or none, once the list is full.
        const int statements = 1 + Byte() % 3;
        for (int i = 0; i < statements && list_.size() < max_; ++i) Statement(indent, depth, inLoop);
    }

    void Statement(int indent, int depth, bool inLoop) {
        const bool nest = depth < kMaxDepth;
        // Choices 0 to 4, and those a structure can't use here, break out of the switch to a plain
        // variable operation; the others return.
        switch (Byte() % 12) {
        case 5:
            if (nest) {
                Condition(indent, [&](int in) { Block(in, depth + 1, inLoop); });
                return;
            }
            break;
        case 6:
            if (nest) {
                // The count is usually 0 to 3; one time in eight it is a variable, whose value may
                // be anything the list has computed.
                Add(179, {Byte() % 8 == 0 ? Variable() : Byte() % 4}, indent);
                Block(indent + 1, depth + 1, true);
                Add(498, {}, indent);
                return;
            }
            break;
        case 7:
            if (nest) {
                // An endless loop that counts its passes and leaves after a few.
                Operation(kCountedSelf, 0, 0, 0, 0, indent);
                Add(170, {}, indent);
                // Counts the pass before the random block, and the test after the block leaves the
                // loop. A nested endless loop resets the same counter, so an outer loop can run
                // past its own limit; the run's command budget bounds that.
                Operation(kCountedSelf, 1, 0, 1, 0, indent + 1);
                Block(indent + 1, depth + 1, true);
                Add(111, {1, kCountedSelf, 1 + Byte() % 4, 1 | 0x10}, indent + 1);
                Add(401, {1}, indent + 1);
                Add(171, {}, indent + 2);
                Add(499, {}, indent + 1);
                Add(498, {}, indent);
                return;
            }
            break;
        case 8: {
            const int comments = 1 + Byte() % 3;
            for (int i = 0; i < comments; ++i)
                Add(Byte() % 3 ? 103 : 106, {}, indent, {Byte() % 2 ? "note" : "debug \\v[1]"});
            return;
        }
        case 9: Add(212, {}, indent, {Label()}); return;
        case 10: Add(213, {}, indent, {Label()}); return;
        case 11:
            if (inLoop && nest) {
                // One command code serves the whole condition, and each body holds it about half
                // the time. These bodies call Add directly, so they nest no deeper.
                const int32_t code = Byte() % 2 ? 171 : 176;
                Condition(indent, [&](int in) {
                    if (Byte() % 2) Add(code, {}, in);
                });
                return;
            }
            break;
        default: break;
        }
        VariableOperation(indent);
    }

    // Only four names exist, so jumps often find a label, while missing and repeated ones still
    // occur.
    std::string Label() { return std::string("L") + static_cast<char>('0' + Byte() % 4); }

    const std::function<uint8_t()> &next_;
    const size_t max_;
    CommandList list_;
};

}  // namespace

CommandList WriteRandomEventList(const std::function<uint8_t()> &nextByte, size_t maxCommands) {
    return ListWriter(nextByte, maxCommands).Write();
}

DifferentialRun RunEventList(const CommandList &list, bool compiled, const std::vector<int32_t> &variables,
                             int budget) {
    DifferentialRun run;
    DataServices &services = GetDataServices();
    // The services are put back before returning, because the report callback refers to the local
    // run.
    const DataServices saved = services;
    services.reportError = [&run](bool, const std::string &line1, const std::string &, const std::string &) {
        run.reports.push_back(line1);
    };
    GetInterpreterLinks() = InterpreterLinks();
    CommonEventList &events = GetCommonEventList();
    if (events.empty()) events.emplace_back();
    events[0].commands = list;
    VariableStore &store = GetVariableStore();
    store = VariableStore();
    store.variableArrays[0] = variables;
    // Compiling must follow the assignment of the list, and the interpreter starts on the same
    // event's commands below.
    if (compiled) CompileCommonEvents();

    SceneControl &control = GetSceneControl();
    control = SceneControl();
    control.sceneMode = 1;
    // Starting the count `budget` short of the frame limit makes the interpreter's own limit serve
    // as the budget: 1000 leaves room for 1000 commands.
    control.commandsThisFrame = kFrameCommandLimit - budget;
    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    StartInterpreter(interpreter, events[0].commands, -1, 0);
    RunInterpreter(interpreter);
    run.finished = !IsInterpreterRunning(interpreter) && control.commandsThisFrame < kFrameCommandLimit;
    run.variables = store.variableArrays[0];
    // With no self variables in the store the result is an empty vector, not a row of zeros.
    run.selfVariables = store.commonSelfInts.empty() ? std::vector<int32_t>() : store.commonSelfInts[0];
    services = saved;
    return run;
}

}  // namespace zvtools
