// The variable command (code 121) over random argument vectors: targets, operands and argument 5..7
// from the variable space's edges (normal variables inside and beyond their array, string
// variables, the variable-database cell, self variables, literals and the int32 extremes), any
// flags word, and sometimes compiled information of a fast form with random operators and
// operand slots. A range's last offset is kept below 64 so a run stays short (the command itself
// runs any range). No run may trap (the sanitizer build checks every access), and no write may
// reach beyond the variable space: the normal variables keep their size, and string variables and
// database rows grow only inside their IDs.
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableCommand.h"

#include "data/Database.h"
#include "data/EventCommand.h"
#include "data/VariableStore.h"
#include "FuzzDataHost.h"
#include "GameWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    // An ID or a value from the edges of the variable space.
    int32_t Operand() {
        const uint8_t kind = Byte();
        switch (kind % 10) {
        case 0: return 2000000 + Byte() % 40;  // normal variables, some beyond the array of 32
        case 1: return 3000000 + Byte() % 8;   // string variables
        case 2: return 1100000000 + Byte() % 4 * 100 + Byte() % 4;  // variable-database cells
        case 3: return 1600000 + Byte() % 12;  // this common event's self variables (5..9 strings)
        case 4: return kind & 0x80 ? INT32_MIN : INT32_MAX;
        case 5: return Word();
        case 6: return -static_cast<int32_t>(Byte());
        default: return Byte() % 16;
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr size_t kNormalVariables = 32;

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_variablecommand: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    static bool once = [] {
        ResizeCommonEventList(2);
        Database &db = GetVariableDatabase();
        db = Database();
        zvtools::AddDatabaseType(db, "V", {{"a"}, {"b", true}, {"c"}}, 4);
        return true;
    }();
    (void)once;
    VariableStore &store = GetVariableStore();
    store = VariableStore();
    store.variableArrays[0].assign(kNormalVariables, 0);
    store.stringVariables.assign(8, std::string("12"));
    const size_t arrays = store.variableArrays.size(), strings = store.stringVariables.size();

    Reader in(data, size);
    CommandList list;
    while (list.size() < 16) {
        EventCommand c;
        c.intArgs = {121, in.Operand(), in.Operand(), in.Operand(), in.Word()};
        const int more = in.Byte() % 4;
        for (int i = 0; i < more; ++i) c.intArgs.push_back(i == 0 ? in.Byte() % 64 - 2 : in.Operand());
        if (in.Byte() % 3 == 0) {
            c.jumpTargets = {in.Byte() % 4, in.Byte() % 16, in.Byte() % 16};
            const int slots = in.Byte() % 4;
            for (int i = 0; i < slots; ++i) {
                CompiledOperand o;
                if (in.Byte() % 2) {
                    o.argument = in.Byte() % 8 - 1;
                } else {
                    o.variable = IntVariableBinding(in.Operand(), 1);
                }
                c.operandRefs.push_back(o);
            }
        }
        list.push_back(c);
        if (in.Byte() == 0) break;
    }
    list.push_back(EventCommand());
    list.back().intArgs = {-1};

    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    StartInterpreter(interpreter, list, -1, 1);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        interpreter.pc = static_cast<int32_t>(i);
        interpreter.current = &list[i];
        if (!ExecVariableCommand(interpreter)) Fail("the command asked to wait");
    }
    if (store.variableArrays.size() != arrays || store.variableArrays[0].size() != kNormalVariables)
        Fail("the variable arrays changed size");
    if (store.stringVariables.size() < strings || store.stringVariables.size() > 1000000)
        Fail("a string variable beyond the space");
    // A cell's ID holds a data number below 10,000: a type grows no further.
    for (int t = 0; t < GetVariableDatabase().GetDatabaseTypeCount(); ++t)
        if (GetVariableDatabase().GetDatabaseDataCount(t) > 10000) Fail("a database row beyond the space");
    return 0;
}
