// The compiled database write and read (see CompiledDatabaseCommand.h).
#include "interpreter/CompiledDatabaseCommand.h"

#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"

#include "data/Database.h"
#include "data/DataText.h"
#include "data/VariableStore.h"

namespace {

// Applies a prepared database command to one integer cell and one variable.
// RunCompiledDatabaseCommand checks the command's lists, picks the database and rejects negative
// rows, then hands over to Write, where the cell is the left side, or Read, where the variable is.
// Both compute the result with Combine and store only when it returns true. The enumerators are
// positions in jumpTargets and operandRefs, so their order must match what the compiler leaves
// there.
enum CompiledEntry : size_t { kForm, kColumn, kOperator, kMode, kRowKnown, kSelector, kEntries };
enum CompiledOperandIndex : size_t { kDataOperand, kVariableOperand, kOperands };

// Keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// x combined with v; false when the operator stores nothing.
bool Combine(int op, int32_t x, int32_t v, int32_t &out) {
    switch (op) {
    case 0: out = v; return true;
    case 1: out = Wrap(int64_t(x) + v); return true;
    case 2: out = Wrap(int64_t(x) - v); return true;
    case 3: out = Wrap(int64_t(x) * v); return true;
    case 4:
        if (v == 0) return false;
        // Dividing in 64 bits matters for -2147483648 / -1: the quotient 2147483648 does not fit
        // an int32_t and wraps back to -2147483648.
        out = Wrap(int64_t(x) / v);
        return true;
    case 5: out = v == 0 ? 1 : static_cast<int32_t>(int64_t(x) % v); return true;
    case 6: out = x < v ? v : x; return true;
    case 7: out = x > v ? v : x; return true;
    default: return false;
    }
}

// Only the upper bound is tested; negative rows were turned away before Write and Read are called.
bool RowExists(const Database &db, int type, int32_t row) { return row < db.GetDatabaseDataCount(type); }

int32_t DefaultValue(const Database &db, int type, int field) {
    // A type or field without a stored default reads as 0.
    if (type < 0 || static_cast<size_t>(type) >= db.defs.size()) return 0;
    const std::vector<int32_t> &defaults = db.defs[static_cast<size_t>(type)].defaultValues;
    return field >= 0 && static_cast<size_t>(field) < defaults.size() ? defaults[static_cast<size_t>(field)] : 0;
}

void Write(const EventCommand &c, Database &db, int type, int32_t row, int field) {
    if (c.jumpTargets[kRowKnown] != 1 && !RowExists(db, type, row)) {
        // A type grows to the row written, but never beyond a type's row limit.
        if (row >= kMaxDatabaseRows || type >= db.GetDatabaseTypeCount()) return;
        // Writing row 7 of a type with 5 rows asks for 8 rows.
        db.ResizeDatabaseData(type, row + 1);
    }
    int32_t *cell = db.GetDatabaseIntPointer(type, row, field);
    if (!cell) return;
    const int32_t v = CompiledOperandValue(c, kVariableOperand);
    int32_t value = 0;
    if (Combine(c.jumpTargets[kOperator], *cell, v, value)) *cell = value;
}

void Read(const EventCommand &c, Database &db, int type, int32_t row, int field) {
    // Unlike a write, a read leaves the type at its size.
    const int32_t *cell = RowExists(db, type, row) ? db.GetDatabaseIntPointer(type, row, field) : nullptr;
    const int32_t v = cell ? *cell : DefaultValue(db, type, field);
    int32_t value = 0;
    if (int32_t *target = CompiledOperandTarget(c, kVariableOperand)) {
        if (Combine(c.jumpTargets[kOperator], *target, v, value)) *target = value;
        return;
    }
    // An operand with an argument index of 0 or more is a literal, which cannot receive the value.
    if (c.operandRefs.size() <= kVariableOperand || c.operandRefs[kVariableOperand].argument >= 0) return;
    // A variable that has no int storage now goes by its ID.
    const int32_t id = c.operandRefs[kVariableOperand].variable.Id();
    if (Combine(c.jumpTargets[kOperator], ReadIntVariable(id), v, value)) WriteIntVariable(id, value);
}

}  // namespace

Database *DatabaseOfSelector(int selector) {
    switch (selector) {
    case 0: return &GetVariableDatabase();
    case 1: return &GetSystemDatabase();
    case 2: return &GetUserDatabase();
    default: return nullptr;
    }
}

bool RunCompiledDatabaseCommand(EventInterpreter &interpreter) {
    const EventCommand &c = *interpreter.current;
    if (c.jumpTargets.size() < kEntries || c.jumpTargets[kForm] != 1 || c.operandRefs.size() < kOperands) return false;
    const int32_t mode = c.jumpTargets[kMode];
    Database *db = DatabaseOfSelector(c.jumpTargets[kSelector]);
    // True here means the command is finished, though nothing was done; this comes before the row
    // check, so such a command reports no negative data number.
    if ((mode != 0 && mode != 1) || !db) return true;
    const int32_t row = CompiledOperandValue(c, kDataOperand);
    if (row < 0) {
        ReportInterpreterError(FormatDataText(DataMessageText("DB操作：データ番号がマイナスです！ => データ %d"), {row}),
                               FormatExecutionLocation(), std::string());
        return true;
    }
    const int type = CommandArg(c, 1), field = CommandArg(c, 3);
    if (mode == 0) {
        Write(c, *db, type, row, field);
    } else {
        Read(c, *db, type, row, field);
    }
    return true;
}
