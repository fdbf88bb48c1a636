// The database, data-row and database CSV commands (codes 250, 252, 251) on random arguments:
// types, rows and fields from the edges of each database (negative, missing, at and beyond the
// numbers a cell ID holds), any flags word with names looked up, and CSV files made of the input's
// bytes. No run may trap, no type may pass 10,000 rows and the databases keep their types.
//
// Input: commands, each a code byte, four operands and a flags word; the input itself is also the
// CSV file every read finds.
#include "interpreter/DatabaseCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterLinks.h"

#include "data/Database.h"
#include "data/EventCommand.h"
#include "data/VariableStore.h"
#include "FuzzDataHost.h"
#include "FuzzInterpreter.h"
#include "GameWriter.h"

#include "MdChar.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_databasecommands: %s\n", what);
    std::abort();
}

class Reader : public FuzzBytes {
public:
    using FuzzBytes::FuzzBytes;
    // A number from the edges of the databases' ranges, or a variable holding one.
    int32_t Operand() {
        const uint8_t kind = Byte();
        switch (kind % 10) {
        case 0: return -static_cast<int32_t>(Byte() % 4);   // -3 .. 0: the special arguments
        case 1: return 9990 + Byte() % 20;                   // rows about the limit
        case 2: return 95 + Byte() % 10;                     // types and fields about 99
        case 3: return kind & 0x80 ? INT32_MIN : INT32_MAX;
        case 4: return Word();
        case 5: return 2000000 + Byte() % 4;                 // a variable
        default: return Byte() % 12;
        }
    }
};

const char *const kNames[] = {"", "T0", "r1", "f0", "None", "T1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
        EnterFuzzGameFolder("fuzz_databasecommands");
        return true;
    }();
    (void)once;
    FuzzDataHost host(data, size);
    Database *all[3] = {&GetVariableDatabase(), &GetSystemDatabase(), &GetUserDatabase()};
    const int kinds[3] = {kVariableDatabase, kSystemDatabase, kUserDatabase};
    for (int i = 0; i < 3; ++i) {
        *all[i] = Database();
        all[i]->kind = kinds[i];
        zvtools::AddDatabaseType(*all[i], "T0", {{"f0"}, {"f1", true}, {"\\d[1]\\d["}}, 12);
        zvtools::AddDatabaseType(*all[i], "T1", {{"g0", true}}, 3);
        all[i]->defs[0].dataNames[1] = "r1";
    }
    GetVariableDatabaseTables().rowCounts = {12, 3};
    LinkDatabasesAndIndexNames();
    VariableStore &store = GetVariableStore();
    store = VariableStore();
    store.variableArrays[0].assign(4, 1);
    store.stringVariables.assign(4, std::string("s"));

    Reader in(data, size);
    CommandList list;
    for (int n = 0; n < 12 && in.More(); ++n) {
        EventCommand c;
        const int32_t code = 250 + in.Byte() % 3;
        c.intArgs = {code, in.Operand(), in.Operand(), in.Operand(), in.Word(), in.Operand()};
        const uint8_t names = in.Byte();
        c.stringArgs = {code == 251 ? "fuzz.csv" : "\\v[1]", kNames[names % 6], kNames[names / 6 % 6], kNames[names / 36 % 6]};
        list.push_back(c);
    }
    list.push_back(EventCommand());
    list.back().intArgs = {-1};
    host.files["fuzz.csv"] = std::vector<uint8_t>(data, data + size);

    EventInterpreter interpreter;
    ResetInterpreter(interpreter, false);
    StartInterpreter(interpreter, list, -1, 0);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        interpreter.pc = static_cast<int32_t>(i);
        interpreter.current = &list[i];
        switch (list[i].Code()) {
        case 250: ExecDatabaseCommand(interpreter); break;
        case 251: ExecDatabaseCsvCommand(interpreter); break;
        default: ExecDatabaseRowCommand(interpreter); break;
        }
    }
    for (Database *db : all) {
        if (db->GetDatabaseTypeCount() != 2) Fail("a database gained or lost types");
        for (int t = 0; t < 2; ++t)
            if (db->GetDatabaseDataCount(t) > kMaxDatabaseRows) Fail("a type passed 10,000 rows");
    }
    if (store.variableArrays[0].size() != 4) Fail("a write beyond the variables");
    return 0;
}
