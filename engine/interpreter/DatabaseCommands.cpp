// The database commands (see DatabaseCommands.h).
#include "interpreter/DatabaseCommands.h"

#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/InterpreterTexts.h"
#include "interpreter/StringFileAccess.h"

#include "data/Database.h"
#include "data/DataText.h"
#include "data/GamePaths.h"
#include "data/VariableStore.h"

#include "text/EngineText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// Carries out the event commands that read, write and reset database cells, insert, erase and copy
// rows, and move rows to and from CSV files. The three commands at the end unpack one flags
// argument into a mode, a database selector, an operator and a source kind, then swap names for
// numbers before anything else uses those numbers. A cell is then turned into a variable ID, so
// its value travels through the interpreter's ordinary integer and string access, and that ID also
// decides whether the cell holds a number or a text. Raw arguments of -1, -2 and -3 ask for a
// count, a reset or a name, and are handled before negative numbers are refused. A bad argument is
// reported and ends the command without stopping the event.
enum : int32_t {
    kTypeByName = 1 << 16,
    kDataByName = 1 << 17,
    kFieldByName = 1 << 18,
};
// Raw data and field arguments with their own meaning.
constexpr int32_t kCountArg = -1, kResetArg = -2, kNameArg = -3;
// The numbers a cell ID holds.
constexpr int32_t kTypesPerDatabase = 100, kRowsPerType = 10000, kFieldsPerRow = 100;

// The low 16 bits of the flags hold four fields of four bits each. For example 0x1210 gives source
// kind 0, operator 1, selector 2 and mode 1. The mask follows the shift, so a negative flags value
// still yields 0 to 15.
int32_t SourceKind(int32_t flags) { return flags & 0x0F; }
int32_t Operator(int32_t flags) { return (flags >> 4) & 0x0F; }
int32_t Selector(int32_t flags) { return (flags >> 8) & 0x0F; }
int32_t Mode(int32_t flags) { return (flags >> 12) & 0x0F; }

// The pointer refers to one of the global databases and is not owned. All three members must
// describe the same database, because names are looked up by `selector` while values go through
// `firstCell`.
struct DatabaseRef {
    Database *db;
    int selector;       // 0 variable, 1 system, 2 user: also the name index's number
    int32_t firstCell;  // the ID of type 0, data 0, field 0
};

// An unknown selector leaves `ref` unset, so a caller must not use it after false. The ID bases
// tell the databases apart: type 3, data 12, field 5 is 1003001205 in the user database and
// 1103001205 in the variable database.
bool SelectDatabase(int32_t selector, DatabaseRef &ref) {
    switch (selector) {
    case 0: ref = {&GetVariableDatabase(), 0, 1100000000}; return true;
    case 1: ref = {&GetSystemDatabase(), 1, 1300000000}; return true;
    case 2: ref = {&GetUserDatabase(), 2, 1000000000}; return true;
    default: return false;
    }
}

void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    ReportInterpreterError(line1, line2, line3);
}
void ReportAtLocation(const char *japanese) { Report(DataMessageText(japanese), FormatExecutionLocation(), std::string()); }

// Replaces the type, data and field given by name (the flag bits that `bits` lets through). False
// after a report: the command ends.
bool LookUpNames(const EventCommand &c, int32_t flags, int32_t bits, int selector, int32_t &t, int32_t &d, int32_t &f) {
    flags &= bits;
    // The names sit in string arguments 1 to 3, while argument 0 is left for a text value or a
    // path. With fewer than four strings the numbers stay as they are and the command goes on.
    if (c.stringArgs.size() < 4 || (flags & (kTypeByName | kDataByName | kFieldByName)) == 0) return true;
    const DatabaseNameIndex &index = GetDatabaseNameIndex(selector);
    // A type number outside the index gives null, which `find` treats as a name not found. A bad
    // type number is therefore reported as a missing data or field name.
    auto typeMap = [&](const std::vector<std::map<std::string, int>> &maps) {
        return t >= 0 && static_cast<size_t>(t) < maps.size() ? &maps[static_cast<size_t>(t)] : nullptr;
    };
    auto find = [](const std::map<std::string, int> *map, const std::string &name, int32_t &out) {
        if (!map) return false;
        const auto found = map->find(name);
        if (found == map->end()) return false;
        out = found->second;
        return true;
    };
    // The type must be resolved first, because `t` picks the map in which the data and field names
    // are searched. Names are compared exactly as written, without expanding control codes.
    if ((flags & kTypeByName) && !find(&index.typeNames, c.stringArgs[1], t)) {
        Report(DataMessageText("【DB操作】 以下のタイプ名は存在しません"), c.stringArgs[1], FormatExecutionLocation());
        return false;
    }
    if ((flags & kDataByName) && !find(typeMap(index.dataNames), c.stringArgs[2], d)) {
        Report(FormatDataText(DataMessageText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), {t}),
               c.stringArgs[2], FormatExecutionLocation());
        return false;
    }
    if ((flags & kFieldByName) && !find(typeMap(index.fieldNames), c.stringArgs[3], f)) {
        Report(FormatDataText(DataMessageText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), {t, d}),
               c.stringArgs[3], FormatExecutionLocation());
        return false;
    }
    return true;
}

// Reports each negative number; true when one was. With `ownDetail` the type and field reports
// show the number in line 2 and the location in line 3; otherwise the location is line 2.
bool ReportNegativeNumbers(int32_t t, int32_t d, const int32_t *f, bool ownDetail) {
    if (t >= 0 && d >= 0 && (!f || *f >= 0)) return false;
    const std::string location = FormatExecutionLocation();
    auto report = [&](const char *japanese, int32_t number) {
        if (ownDetail) {
            Report(DataMessageText(japanese), IntToText(number), location);
        } else {
            Report(DataMessageText(japanese), location, std::string());
        }
    };
    if (t < 0) report("DB操作：タイプ番号がマイナスです！", t);
    if (d < 0) Report(FormatDataText(DataMessageText("DB操作：データ番号がマイナスです！ => データ %d"), {d}), location, std::string());
    if (f && *f < 0) report("DB操作：内容番号がマイナスです！", *f);
    return t < 0 || d < 0 || (f && *f < 0);
}

// The cell's variable ID; false (reported) when a number lies beyond what a cell ID holds, where
// the ID would name another cell or no cell.
bool CellId(const DatabaseRef &ref, int32_t t, int32_t d, int32_t f, int32_t &id) {
    if (t >= kTypesPerDatabase || d >= kRowsPerType || f >= kFieldsPerRow) {
        Report(DatabaseCellOutOfRangeText(t, d, f), FormatExecutionLocation(), std::string());
        return false;
    }
    // The sum fits in 32 bits: the highest base, 1300000000, plus 99999999 is 1399999999.
    id = ref.firstCell + t * 1000000 + d * 100 + f;
    return true;
}

// x (operator) v in 32 bits with wrap-around; false for the operators that store nothing.
bool CombineDatabaseValue(int32_t op, int32_t x, int32_t v, int32_t &result) {
    // Signed overflow is undefined in C++, so adding, subtracting and multiplying are done
    // unsigned: 2147483647 + 1 becomes -2147483648.
    const uint32_t ux = static_cast<uint32_t>(x), uv = static_cast<uint32_t>(v);
    // A zero divisor counts as 1, so 7 / 0 stores 7 and 7 % 0 stores 0.
    if (v == 0 && (op == 4 || op == 5)) v = 1;
    switch (op) {
    case 0: result = v; return true;
    case 1: result = static_cast<int32_t>(ux + uv); return true;
    case 2: result = static_cast<int32_t>(ux - uv); return true;
    case 3: result = static_cast<int32_t>(ux * uv); return true;
    // INT32_MIN / -1 has no 32-bit result and can trap, so the wrapped value is given directly;
    // the remainder by -1 below avoids the same division.
    case 4: result = (x == INT32_MIN && v == -1) ? INT32_MIN : x / v; return true;
    case 5: result = v == -1 ? 0 : x % v; return true;
    // Operator 6 keeps the larger of the two and operator 7 the smaller: with x 5 and v 8 they
    // give 8 and 5.
    case 6: result = x < v ? v : x; return true;
    case 7: result = x > v ? v : x; return true;
    default: return false;
    }
}

// Plain assignment passes 0 for the old value instead of reading the target. An operator above 7
// writes nothing.
void StoreInt(EventInterpreter &in, int32_t op, int32_t target, int32_t value) {
    int32_t result = 0;
    if (CombineDatabaseValue(op, op == 0 ? 0 : in.ReadInt(target), value, result)) in.WriteInt(target, result);
}

// Operator 0 replaces the text and 1 appends to it; other operators leave the target alone.
void StoreString(EventInterpreter &in, int32_t op, int32_t target, const std::string &value) {
    if (op == 0) in.WriteString(target, value);
    if (op == 1) in.WriteString(target, in.ReadString(target) + value);
}

// A field name with each "\d[N]" replaced by the decimal text of N + f.
std::string NumberedFieldName(std::string name, int32_t f) {
    // Each pass removes one backslash and puts none back, so restarting the search from the front
    // comes to an end. With f 4, "Item \d[1]" becomes "Item 5".
    for (size_t at = name.find("\\d["); at != std::string::npos; at = name.find("\\d[")) {
        const size_t close = name.find(']', at + 3);
        if (close == std::string::npos) {
            name.erase(at, 3);  // a code without its "]" is dropped
            continue;
        }
        const int64_t n = ReadLeadingDecimal(std::string_view(name).substr(at + 3, close - at - 3));
        name.replace(at, close + 1 - at, std::to_string(n + f));
    }
    return name;
}

// ---- Code 250, write -------------------------------------------------------------------------------

void ResetWholeType(int32_t t) {
    const std::vector<int> &loaded = GetVariableDatabaseTables().rowCounts;
    Database &db = GetVariableDatabase();
    if (t < 0 || static_cast<size_t>(t) >= loaded.size() || t >= db.GetDatabaseTypeCount()) {
        Report(FormatDataText(DataMessageText("DB初期化:初期化しようとしたタイプ番号%dがありません"), {t}),
               FormatExecutionLocation(), std::string());
        return;
    }
    db.ResizeDatabaseData(t, loaded[static_cast<size_t>(t)]);
    // The count is read again after resizing, so the loop covers the rows that really exist,
    // including those just added.
    const int rows = db.GetDatabaseDataCount(t);
    for (int r = 0; r < rows; ++r) ResetDatabaseRow(t, r);
}

void WriteCell(EventInterpreter &in, const EventCommand &c, const DatabaseRef &ref, int32_t flags, int32_t t, int32_t d, int32_t f) {
    const int32_t raw2 = CommandArg(c, 2), raw3 = CommandArg(c, 3);
    // The raw arguments are compared, so a variable that happens to hold -2 does not start a
    // reset. This must come before the negative check, which would report the -2. The data
    // argument is tested first: it resets the whole type, while the field argument resets one row.
    if (raw2 == kResetArg || raw3 == kResetArg) {
        // Resets act on the variable database, whatever the selector.
        if (in.ReadInt(raw2) == kResetArg) {
            ResetWholeType(t);
        } else if (in.ReadInt(raw3) == kResetArg) {
            ResetDatabaseRow(t, d);
        }
        return;
    }
    if (ReportNegativeNumbers(t, d, &f, true)) return;
    int32_t cell = 0;
    if (!CellId(ref, t, d, f, cell)) return;
    // Kind 0 takes the value from `source` itself, kind 1 from the variable whose ID `source`
    // holds, and kind 2 from the command's own text. If reading `source` gives 1100000203 under
    // kind 1, the value comes from that cell.
    const int32_t kind = SourceKind(flags), op = Operator(flags), source = CommandArg(c, 5);
    // The kind of the cell follows from its ID. Numbers and texts are not converted into each
    // other: a source of the other kind is reported and the cell keeps its value.
    if (IsIntVariableID(cell)) {
        int32_t from = source;
        if (kind == 0) {
            if (!IsIntVariableID(source)) return ReportAtLocation("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました");
        } else if (kind == 1) {
            from = in.ReadInt(source);
            if (!IsIntVariableID(from))
                return Report(DataMessageText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                              FormatDataText(DataMessageText("代入先 %d"), {cell}), FormatExecutionLocation());
        } else if (kind == 2) {
            return ReportAtLocation("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました");
        } else {
            return;
        }
        StoreInt(in, op, cell, in.ReadInt(from));
        return;
    }
    std::string value;
    if (kind == 0) {
        if (IsIntVariableID(source))
            return Report(DataMessageText("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
                          FormatExecutionLocation(), IntToText(cell));
        value = in.ReadString(source);
    } else if (kind == 1) {
        const int32_t from = in.ReadInt(source);
        if (IsIntVariableID(from)) return ReportAtLocation("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました");
        value = in.ReadString(from);
    } else if (kind == 2) {
        // The command's own text has its control codes expanded before it is stored; a text copied
        // from a string variable above is passed on as read.
        value = in.ExpandText(CommandText(c, 0));
    } else {
        return;
    }
    StoreString(in, op, cell, value);
}

// ---- Code 250, read -------------------------------------------------------------------------------

const char *const kTargetTakesNoText = "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました";

// A number read into the target (type, data or field number by name); the target must hold integers.
void ReadNumber(EventInterpreter &in, int32_t op, int32_t target, int32_t value) {
    if (!IsIntVariableID(target)) return ReportAtLocation(kTargetTakesNoText);
    StoreInt(in, op, target, value);
}

// A name read into the target, its control codes expanded; the target must hold a text.
void ReadName(EventInterpreter &in, int32_t op, int32_t target, const std::string &name, const char *refusal) {
    if (IsIntVariableID(target))
        return Report(FormatDataText(DataMessageText(refusal), {target}), FormatExecutionLocation(), std::string());
    StoreString(in, op, target, in.ExpandText(name));
}

void ReadCount(EventInterpreter &in, const EventCommand &c, const DatabaseRef &ref, int32_t op, int32_t target, int32_t t) {
    // Counts are taken before the general negative check, so the type is checked here. It also
    // keeps a missing type from reaching the count calls.
    if (t < 0 || t >= ref.db->GetDatabaseTypeCount()) {
        static const char *const kLines[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};
        Report(DataMessageText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
               FormatDataText(DataMessageText(kLines[ref.selector]), {t}), FormatExecutionLocation());
        return;
    }
    int32_t count;
    // When both the data and field arguments are -1, the field count wins.
    if (CommandArg(c, 3) == kCountArg) {
        count = ref.db->GetDatabaseFieldCount(t);
    } else {
        count = ref.db->GetDatabaseDataCount(t);
        // The system database's sound tables keep ten rows of their own.
        if (ref.selector == 1 && t >= 1 && t <= 3) count -= 10;
    }
    StoreInt(in, op, target, count);
}

void ReadCell(EventInterpreter &in, const EventCommand &c, const DatabaseRef &ref, int32_t flags, int32_t t, int32_t d, int32_t f) {
    const int32_t op = Operator(flags);
    // With source kind 1 the argument holds the ID of the target instead of being the target.
    const int32_t target = SourceKind(flags) == 1 ? in.ReadInt(CommandArg(c, 5)) : CommandArg(c, 5);
    const int32_t raw2 = CommandArg(c, 2), raw3 = CommandArg(c, 3);
    // -3 asks for the counterpart of what was given: a type given by number yields its name, one
    // given by name yields its number. Both arguments at -3 mean the type, the field argument
    // alone means the data row, and the data argument alone means the field. The double case must
    // be tested first, or the next test would catch it.
    if (raw2 == kNameArg && raw3 == kNameArg) {
        if (flags & kTypeByName) return ReadNumber(in, op, target, t);
        return ReadName(in, op, target, ref.db->GetDatabaseTypeName(in.ReadInt(CommandArg(c, 1))),
                        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
    }
    if (raw3 == kNameArg) {
        if (flags & kDataByName) return ReadNumber(in, op, target, d);
        return ReadName(in, op, target, ref.db->GetDatabaseDataName(t, d, 0),
                        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
    }
    if (raw2 == kNameArg) {
        if (flags & kFieldByName) return ReadNumber(in, op, target, f);
        return ReadName(in, op, target, NumberedFieldName(ref.db->GetDatabaseFieldName(t, f), in.ReadInt(raw3)),
                        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
    }
    // This must stay above the negative check, which would report the -1 as an error.
    if (raw2 == kCountArg || raw3 == kCountArg) return ReadCount(in, c, ref, op, target, t);

    if (ReportNegativeNumbers(t, d, &f, false)) return;
    int32_t cell = 0;
    if (!CellId(ref, t, d, f, cell)) return;
    if (!IsIntVariableID(cell)) {
        // Cell and target must be of the same kind. A text is expanded on its way out, so control
        // codes stored in the cell take effect at the time of reading.
        if (IsIntVariableID(target))
            return Report(FormatDataText(DataMessageText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                                         {cell, target}),
                          FormatExecutionLocation(), std::string());
        StoreString(in, op, target, in.ExpandText(in.ReadString(cell)));
        return;
    }
    if (!IsIntVariableID(target))
        return Report(DataMessageText("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                      FormatDataText(DataMessageText("代入先 %d 代入元 %d"), {target, cell}), FormatExecutionLocation());
    StoreInt(in, op, target, in.ReadInt(cell));
}

}  // namespace

// ---- The commands ------------------------------------------------------------------------------

bool ExecDatabaseCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flags = CommandArg(c, 4);
    // The numbers are read even when names will replace them, since a type by number can be
    // combined with a data or field by name.
    int32_t t = in.ReadInt(CommandArg(c, 1));
    int32_t d = in.ReadInt(CommandArg(c, 2));
    int32_t f = in.ReadInt(CommandArg(c, 3));
    DatabaseRef ref;
    if (!SelectDatabase(Selector(flags), ref)) return true;
    if (!LookUpNames(c, flags, kTypeByName | kDataByName | kFieldByName, ref.selector, t, d, f)) return true;
    switch (Mode(flags)) {
    case 0: WriteCell(in, c, ref, flags, t, d, f); break;
    case 1: ReadCell(in, c, ref, flags, t, d, f); break;
    default: break;
    }
    return true;
}

bool ExecDatabaseRowCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flags = CommandArg(c, 4);
    int32_t t = in.ReadInt(CommandArg(c, 1));
    int32_t d = in.ReadInt(CommandArg(c, 2));
    int32_t unusedField = 0;
    // Rows can be inserted, erased or copied in the variable database only, which is why the index
    // calls below use selector 0.
    if (Selector(flags) != 0) {
        ReportAtLocation("DB操作：データの挿入/抜き取り\u3000CDB以外のデータベース操作はできません");
        return true;
    }
    if (!LookUpNames(c, flags, kTypeByName | kDataByName, 0, t, d, unusedField)) return true;
    // The row operations refuse negative numbers themselves and change nothing.
    ReportNegativeNumbers(t, d, nullptr, false);
    // Held in 64 bits so that the differences below cannot overflow with extreme arguments. In
    // modes 0 and 1 this is a number of rows; in mode 2 it is the row to copy from.
    const int64_t n = in.ReadInt(CommandArg(c, 5));
    const int64_t rows = GetVariableDatabase().GetDatabaseDataCount(t);
    switch (Mode(flags)) {
    case 0: {
        // No type grows beyond the rows a cell ID can reach, even when the rows before the
        // position are added first.
        const int64_t count = std::min<int64_t>(n, kMaxDatabaseRows - std::max<int64_t>(rows, d));
        // The name index is shifted only after the rows have really moved, and by the same count.
        // Otherwise a lookup by name would find the wrong row.
        if (count > 0 && InsertDatabaseRows(t, d, static_cast<int>(count))) ShiftDatabaseDataNameIndex(0, t, d, static_cast<int>(count));
        break;
    }
    case 1: {
        // Erasing stops at the last row: with 10 rows, position 7 and n 5, three rows go and the
        // index shifts by -3.
        const int64_t count = std::min<int64_t>(n, rows - d);
        if (n > 0 && count > 0 && EraseDatabaseRows(t, d, static_cast<int>(count)))
            ShiftDatabaseDataNameIndex(0, t, d, -static_cast<int>(count));
        break;
    }
    case 2: {
        // A negative source number is taken as row 0.
        const int32_t from = static_cast<int32_t>(std::max<int64_t>(n, 0));
        if (!CopyDatabaseRow(t, d, from)) Report(DatabaseRowCopyRefusedText(t, d, from), FormatExecutionLocation(), std::string());
        break;
    }
    default: break;
    }
    return true;
}

bool ExecDatabaseCsvCommand(EventInterpreter &in) {
    const EventCommand &c = *in.current;
    const int32_t flags = CommandArg(c, 4);
    int32_t t = in.ReadInt(CommandArg(c, 1));
    int32_t d = in.ReadInt(CommandArg(c, 2));
    int32_t unusedField = 0;
    DatabaseRef ref;
    if (!SelectDatabase(Selector(flags), ref)) {
        ReportAtLocation("DB操作：CSV読み書き\u3000データベース指定がおかしいです");
        return true;
    }
    if (!LookUpNames(c, flags, kTypeByName | kDataByName, ref.selector, t, d, unusedField)) return true;
    // The result is kept instead of ending here, so a bad path is reported too.
    const bool negative = ReportNegativeNumbers(t, d, nullptr, false);
    int64_t n = in.ReadInt(CommandArg(c, 5));
    if (n <= 0) return true;
    // The path is checked after expansion and decoding, so the check sees the same text that later
    // opens the file.
    const std::string path = DecodeControlCodesToText(in.ExpandText(CommandText(c, 0)));
    if (!IsSafeGamePath(path, 1)) {
        Report(DataMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
               FormatExecutionLocation());
        return true;
    }
    const int mode = Mode(flags);
    if (mode != 0 && mode != 1) return true;
    // A negative number (reported above) or a type the database lacks changes nothing.
    if (negative) return true;
    Database &db = *ref.db;
    const int64_t rows = db.GetDatabaseDataCount(t);
    // A negative row count means the type doesn't exist; a type with no rows gives 0 and passes.
    if (rows < 0) {
        Report(FormatDataText(DataMessageText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), {t}),
               FormatExecutionLocation(), std::string());
        return true;
    }
    if (mode == 0) {
        // Rows beyond the last one a cell ID reaches are never added.
        n = std::min<int64_t>(n, kMaxDatabaseRows - d);
        if (n <= 0) return true;
        // When the range reaches the last row or beyond, a first pass with `false` only counts
        // what the file provides, so the type grows by real rows and not by the number asked for.
        // With 10 rows, start 8 and n 5, a file of four rows resizes the type to 12, while a file
        // of one row leaves it at 10. A shorter range cannot need new rows and skips the count.
        if (d + n >= rows) {
            const int provided = db.ImportDatabaseCsv(PathInGameFolder(path), t, d, static_cast<int>(n), false);
            // Nothing to store (a missing file has been reported by the count).
            if (provided <= 0) return true;
            if (d + provided >= rows) db.ResizeDatabaseData(t, static_cast<int>(d + provided));
        }
        // The storing pass must follow the resize, so that the rows it fills exist.
        db.ImportDatabaseCsv(PathInGameFolder(path), t, d, static_cast<int>(n), true);
        return true;
    }
    // A start beyond the last row makes this negative; the export call raises it to 0.
    n = std::min<int64_t>(n, rows - d);
    // A non-empty text is the reason for refusing. It is asked for before any folder is made, so a
    // refused path leaves no folders behind.
    const std::string refused = RefusedWriteText(path);
    if (!refused.empty()) {
        Report(refused, path, FormatExecutionLocation());
        return true;
    }
    MakeFoldersInGameFolder(path);
    if (!db.ExportDatabaseCsv(PathInGameFolder(path), t, d, static_cast<int>(std::max<int64_t>(n, 0))))
        Report(DataMessageText("【テキスト出力】 ファイルを出力できませんでした。"),
               DataMessageText("フォルダが存在しないか、アクセス制限されている可能性があります"), path);
    return true;
}
