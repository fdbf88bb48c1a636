/*
 * Holds the three databases in memory and answers reads, writes, name lookups and row operations
 * on them. Rows and field kinds live in one list of types, names and default values in a parallel
 * list of definitions that may be shorter, so code that uses both checks both lengths. Reads go
 * through one check that reports the first problem, while writes look up their slot quietly and
 * report just a variable database without types. Operations that resize or replace int storage
 * raise a shared generation count, because callers may hold addresses of cells. The name maps are
 * separate state and do not follow row changes by themselves.
 */
#include "data/Database.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/VariableStore.h"

#include <algorithm>

int DatabaseAccessErrorFlag = 0;

namespace {

uint64_t g_intStorageGeneration = 0;

bool IsIntKind(int32_t kind) { return kind >= 1000 && kind <= 1999; }
bool IsStringKind(int32_t kind) { return kind >= 2000 && kind <= 2999; }

const char kNoData[] = "×NoData";

void Report(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &s = GetDataServices();
    // Without a handler the message is dropped; the callers still return their fallback values.
    if (s.reportError) s.reportError(true, line1, line2, line3);
}

} // namespace

uint64_t GetIntStorageGeneration() { return g_intStorageGeneration; }
void BumpIntStorageGeneration() { ++g_intStorageGeneration; }

int DatabaseTypeData::IntFieldCount() const {
    // This counts fields, not the highest slot. Rows are sized by the count, so slots must be
    // numbered without gaps: kinds 1000, 2000, 1001 give two int slots, 0 and 1.
    return static_cast<int>(std::count_if(fieldKinds.begin(), fieldKinds.end(), IsIntKind));
}

int DatabaseTypeData::StringFieldCount() const {
    return static_cast<int>(std::count_if(fieldKinds.begin(), fieldKinds.end(), IsStringKind));
}

Database &GetUserDatabase() {
    // Built at the first call. A new Database has the kind kVariableDatabase by default, so kind
    // must be set before DisplayName and the check for an empty variable database can tell this
    // one apart.
    static Database db;
    return db;
}

Database &GetVariableDatabase() {
    static Database db;
    return db;
}

Database &GetSystemDatabase() {
    static Database db;
    return db;
}

// ---- Counts and names ------------------------------------------------------------------------

std::string Database::DisplayName() const {
    switch (kind) {
    case kUserDatabase: return DataMessageText("ユーザDB");
    case kVariableDatabase: return DataMessageText("可変DB");
    case kSystemDatabase: return DataMessageText("システムDB");
    default: return "Error DB";
    }
}

int Database::GetDatabaseDataCount(int type) const {
    // A missing type gives -1, which callers can tell from a type with 0 rows; EraseDatabaseRows
    // relies on this.
    if (type < 0 || type >= GetDatabaseTypeCount()) return -1;
    return static_cast<int>(types[static_cast<size_t>(type)].rows.size());
}

int Database::GetDatabaseFieldCount(int type) const {
    if (type < 0 || type >= GetDatabaseTypeCount()) return 0;
    return static_cast<int>(types[static_cast<size_t>(type)].fieldKinds.size());
}

int Database::GetDatabaseFieldClass(int type, int field) const {
    if (type < 0 || type >= GetDatabaseTypeCount()) return -1;
    const DatabaseTypeData &t = types[static_cast<size_t>(type)];
    if (field < 0 || field >= static_cast<int>(t.fieldKinds.size())) return -1;
    // The thousands are the class: 1003 gives 1 (int) and 2007 gives 2 (string). A field left at
    // kind 0 by UpgradeDatabaseType gives 0.
    return t.fieldKinds[static_cast<size_t>(field)] / 1000;
}

std::string Database::GetDatabaseTypeName(int type) const {
    // The bound is the list of definitions, not the list of types, since a type can exist without
    // a definition.
    if (type < 0 || type >= static_cast<int>(defs.size())) return DataMessageText(kNoData);
    return defs[static_cast<size_t>(type)].name;
}

std::string Database::GetDatabaseFieldName(int type, int field) const {
    if (type < 0 || type >= static_cast<int>(defs.size())) return DataMessageText(kNoData);
    const DatabaseTypeDef &d = defs[static_cast<size_t>(type)];
    if (field < 0 || field >= static_cast<int>(d.fieldNames.size())) return DataMessageText(kNoData);
    return d.fieldNames[static_cast<size_t>(field)];
}

std::string Database::GetDatabaseDataName(int type, int data, int depth) const {
    // The depth grows by one with each redirection to another type or database, so a ring of
    // references ends here instead of recursing without end. Outside callers should start at 0.
    if (depth > 50) return DataMessageText("×LoopError");
    if (type < 0 || data < 0 || type >= static_cast<int>(defs.size()) ||
        data >= static_cast<int>(defs[static_cast<size_t>(type)].dataNames.size()))
        return DataMessageText(kNoData);
    const DatabaseTypeDef &d = defs[static_cast<size_t>(type)];
    const int source = type < GetDatabaseTypeCount() ? types[static_cast<size_t>(type)].dataNameSource : 0;
    // The type's dataNameSource picks where the name comes from: 0 the definition's own list, 1
    // the row's first string, 2 an earlier type, 10000 to 39999 a type of a linked database.
    // Whatever the source, the check above needs an entry for this row in the type's own name
    // list.
    if (source == 0) return d.dataNames[static_cast<size_t>(data)];
    if (source == 1) {
        if (type >= GetDatabaseTypeCount()) return std::string();
        const std::vector<DatabaseRow> &rows = types[static_cast<size_t>(type)].rows;
        if (data >= static_cast<int>(rows.size()) || rows[static_cast<size_t>(data)].strings.empty())
            return std::string();
        return rows[static_cast<size_t>(data)].strings[0];
    }
    if (source == 2) {
        // Skips back over a run of types that also borrow their names. If types 4 and 5 both have
        // source 2 and type 3 has source 0, a lookup in type 5 goes straight to type 3.
        int t = type - 1;
        while (t >= 0 && t < GetDatabaseTypeCount() && types[static_cast<size_t>(t)].dataNameSource == 2) --t;
        if (t >= 0 && t < static_cast<int>(defs.size()) &&
            data < static_cast<int>(defs[static_cast<size_t>(t)].dataNames.size()))
            return GetDatabaseDataName(t, data, depth + 1);
        return DataMessageText(kNoData);
    }
    if (source >= 10000 && source <= 39999) {
        // The ten-thousands pick the link and the rest is the type: 20015 reads links[1], the user
        // database, type 15.
        const Database *other = links[source / 10000 - 1]; // 1: system, 2: user, 3: variable
        if (!other) return std::string();
        const int otherType = source % 10000;
        if (otherType < static_cast<int>(other->defs.size()) &&
            data < static_cast<int>(other->defs[static_cast<size_t>(otherType)].dataNames.size())) {
            int otherSource = otherType < other->GetDatabaseTypeCount()
                                  ? other->types[static_cast<size_t>(otherType)].dataNameSource
                                  : 0;
            // Equal sources would lead back to the same type, as when system type 4 has source
            // 10004, so the lookup ends with the no-data text. Longer rings are left to the depth
            // limit.
            if (otherSource != source) return other->GetDatabaseDataName(otherType, data, depth + 1);
        }
        return DataMessageText(kNoData);
    }
    return std::string();
}

// ---- Cells -----------------------------------------------------------------------------------

namespace {

// The checks shared by the cell reads: false after a report (the flag is set).
enum class CellCheck { Ok, NoVariableDatabase, NoType, NoRow, NoField };

// Reports the first check that fails and says which one it was; the callers set
// DatabaseAccessErrorFlag. The order matters: the type must be valid before its rows are looked
// at, and an empty variable database comes first because otherwise it would be reported as a
// missing type.
CellCheck CheckCell(const Database &db, int type, int data, int field) {
    if (db.kind == kVariableDatabase && db.types.empty()) {
        Report(DataMessageText("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
               DataMessageText("※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
               FormatExecutionLocation());
        return CellCheck::NoVariableDatabase;
    }
    if (type < 0 || type >= db.GetDatabaseTypeCount()) {
        Report(FormatDataText(DataMessageText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                              {db.DisplayName(), type}),
               FormatExecutionLocation(), std::string());
        return CellCheck::NoType;
    }
    const DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
    if (data < 0 || data >= static_cast<int>(t.rows.size())) {
        Report(FormatDataText(DataMessageText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                              {db.DisplayName(), type, data}),
               FormatExecutionLocation(), std::string());
        return CellCheck::NoRow;
    }
    if (field < 0 || field >= static_cast<int>(t.fieldKinds.size())) {
        Report(DataMessageText("エラー：存在しない内容番号を読みに行っています"),
               FormatDataText(DataMessageText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                              {db.DisplayName(), type, data, field, static_cast<int>(t.fieldKinds.size())}),
               FormatExecutionLocation());
        return CellCheck::NoField;
    }
    return CellCheck::Ok;
}

} // namespace

int32_t Database::GetDatabaseInt(int type, int data, int field) const {
    CellCheck check = CheckCell(*this, type, data, field);
    if (check != CellCheck::Ok) {
        // The flag is set for every failed check, even where a default value is returned below.
        DatabaseAccessErrorFlag = 1;
        // A missing row gives the field's default value (0 where the definition has none).
        if (check == CellCheck::NoRow && type < static_cast<int>(defs.size()) && field >= 0) {
            // Default values are indexed by field number, not by slot. With kinds 2000, 1000,
            // field 1 reads defaults[1] although its int slot is 0.
            const std::vector<int32_t> &defaults = defs[static_cast<size_t>(type)].defaultValues;
            if (field < static_cast<int>(defaults.size())) return defaults[static_cast<size_t>(field)];
        }
        return 0;
    }
    const DatabaseTypeData &t = types[static_cast<size_t>(type)];
    int32_t kind = t.fieldKinds[static_cast<size_t>(field)];
    // Reading a field of another kind as a number gives 0 with no report, and the error flag stays
    // as it was.
    if (!IsIntKind(kind)) return 0;
    const std::vector<int32_t> &ints = t.rows[static_cast<size_t>(data)].ints;
    size_t slot = static_cast<size_t>(kind - 1000);
    return slot < ints.size() ? ints[slot] : 0; // a row without that slot reads 0
}

std::string Database::GetDatabaseString(int type, int data, int field, std::string *extraCopy) const {
    // On failure extraCopy is left untouched, so the caller must not rely on it without checking
    // the result.
    if (CheckCell(*this, type, data, field) != CellCheck::Ok) {
        DatabaseAccessErrorFlag = 1;
        return kDatabaseReadErrorText;
    }
    const DatabaseTypeData &t = types[static_cast<size_t>(type)];
    int32_t kind = t.fieldKinds[static_cast<size_t>(field)];
    // A field that is not a string gives the error text too, but without a report or the flag.
    if (!IsStringKind(kind)) return kDatabaseReadErrorText;
    const std::vector<std::string> &strings = t.rows[static_cast<size_t>(data)].strings;
    size_t slot = static_cast<size_t>(kind - 2000);
    // A row with fewer strings than the field's slot needs reads as empty text, which counts as
    // success.
    std::string value = slot < strings.size() ? strings[slot] : std::string();
    if (extraCopy) *extraCopy = value;
    return value;
}

std::string Database::GetDatabaseFileName(int type, int data, int field) const {
    std::string name = GetDatabaseString(type, data, field);
    // Failure is recognised by the text itself, so a cell that really holds this text also counts
    // as naming no file.
    if (name == kDatabaseReadErrorText) name.clear();
    return name;
}

namespace {

// The slot a write goes to, or nullptr (type, row, field or slot missing, or another kind).
template <class T>
T *WritableSlot(Database &db, int type, int data, int field, int32_t base,
                std::vector<T> DatabaseRow::*list) {
    // Missing places are not reported here; the caller sees just nullptr. The address points into
    // the row's own vector, so it holds until that vector is resized or replaced.
    if (type < 0 || type >= db.GetDatabaseTypeCount()) return nullptr;
    DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
    if (data < 0 || data >= static_cast<int>(t.rows.size())) return nullptr;
    if (field < 0 || field >= static_cast<int>(t.fieldKinds.size())) return nullptr;
    int32_t kind = t.fieldKinds[static_cast<size_t>(field)];
    // base and list must belong together: 1000 with ints, 2000 with strings. For base 1000 the
    // kinds 1000 to 1999 pass, and kind 1003 leads to slot 3.
    if (kind < base || kind > base + 999) return nullptr;
    std::vector<T> &slots = t.rows[static_cast<size_t>(data)].*list;
    size_t slot = static_cast<size_t>(kind - base);
    return slot < slots.size() ? &slots[slot] : nullptr;
}

bool ReportNoVariableDatabase(const Database &db) {
    if (db.kind != kVariableDatabase || !db.types.empty()) return false;
    // Called for its report alone. The zeros don't matter, because CheckCell tests for the empty
    // variable database before it looks at them.
    CheckCell(db, 0, 0, 0);
    DatabaseAccessErrorFlag = 1;
    return true;
}

} // namespace

bool Database::SetDatabaseInt(int type, int data, int field, int32_t value) {
    // True here means that the problem has been reported, not that a value was stored. False is
    // kept for a missing place or a field of another kind, which is not reported.
    if (ReportNoVariableDatabase(*this)) return true;
    int32_t *slot = WritableSlot(*this, type, data, field, 1000, &DatabaseRow::ints);
    if (!slot) return false;
    *slot = value;
    return true;
}

bool Database::SetDatabaseString(int type, int data, int field, const std::string &value) {
    if (ReportNoVariableDatabase(*this)) return true;
    std::string *slot = WritableSlot(*this, type, data, field, 2000, &DatabaseRow::strings);
    if (!slot) return false;
    *slot = value;
    return true;
}

int32_t *Database::GetDatabaseIntPointer(int type, int data, int field) {
    // Gives nullptr without a report or the flag. A holder must compare GetIntStorageGeneration
    // with the count it saw before using the address again, since resizing can move or free the
    // slot.
    return WritableSlot(*this, type, data, field, 1000, &DatabaseRow::ints);
}

// ---- Rows and types --------------------------------------------------------------------------

void Database::GiveNewRowsDefaults(int type, int firstNewRow) {
    DatabaseTypeData &t = types[static_cast<size_t>(type)];
    const int ints = t.IntFieldCount(), strings = t.StringFieldCount();
    const std::vector<int32_t> *defaults =
        type < static_cast<int>(defs.size()) ? &defs[static_cast<size_t>(type)].defaultValues : nullptr;
    for (size_t r = static_cast<size_t>(firstNewRow); r < t.rows.size(); ++r) {
        // A fresh DatabaseRow already holds one empty string, so the string list may have to
        // shrink as well as grow. The slots must exist before the loop below writes to them.
        t.rows[r].ints.resize(static_cast<size_t>(ints));
        t.rows[r].strings.resize(static_cast<size_t>(strings));
        for (int f = 0; f < ints + strings && f < static_cast<int>(t.fieldKinds.size()); ++f) {
            if (!IsIntKind(t.fieldKinds[static_cast<size_t>(f)])) continue;
            // Fields past the end of the default list, or of a type without a definition, start at
            // 0. Writing through SetDatabaseInt turns the field number into its slot.
            int32_t value = defaults && f < static_cast<int>(defaults->size()) ? (*defaults)[static_cast<size_t>(f)] : 0;
            SetDatabaseInt(type, static_cast<int>(r), f, value);
        }
    }
}

void Database::ResizeDatabaseData(int type, int count) {
    if (type < 0 || type >= GetDatabaseTypeCount()) {
        Report(FormatDataText(DataMessageText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), {type}),
               FormatExecutionLocation(), std::string());
        return;
    }
    // A negative count empties the type.
    if (count < 0) count = 0;
    BumpIntStorageGeneration();
    DatabaseTypeData &t = types[static_cast<size_t>(type)];
    const int oldCount = static_cast<int>(t.rows.size());
    t.rows.resize(static_cast<size_t>(count));
    if (hasTypeDefinitions && type < static_cast<int>(defs.size())) {
        std::vector<std::string> &names = defs[static_cast<size_t>(type)].dataNames;
        // Growing adds as many names as rows, so a difference between the two lists stays: 3 rows
        // with 2 names, resized to 5 rows, have 4 names. Shrinking cuts the names to the row count
        // if there are more.
        if (count > oldCount)
            names.resize(names.size() + static_cast<size_t>(count - oldCount));
        else if (static_cast<int>(names.size()) > count)
            names.resize(static_cast<size_t>(count));
    }
    const size_t ints = static_cast<size_t>(t.IntFieldCount()), strings = static_cast<size_t>(t.StringFieldCount());
    // Existing rows are brought to the current field counts as well. Slots they lacked become 0 or
    // empty text; the definition's default values go to the new rows alone.
    for (DatabaseRow &row : t.rows) {
        row.ints.resize(ints);
        row.strings.resize(strings);
    }
    if (count > oldCount) GiveNewRowsDefaults(type, oldCount);
}

void Database::ResizeDatabaseTypes(int count) {
    if (count < 0) count = 0;
    BumpIntStorageGeneration();
    const int oldCount = GetDatabaseTypeCount();
    if (count > oldCount) {
        for (int t = oldCount; t < count; ++t) {
            // The type and its definition must both be appended before ResizeDatabaseData runs,
            // because it rejects a type number past the end and adjusts the definition's names.
            types.emplace_back();
            if (hasTypeDefinitions) defs.emplace_back();
            // A new type gets one row (it holds one from its construction).
            ResizeDatabaseData(t, 1);
        }
    } else {
        types.resize(static_cast<size_t>(count));
        // The definitions may already be fewer than the types, and resizing them without this
        // check would add blank ones.
        if (hasTypeDefinitions && static_cast<int>(defs.size()) > count) defs.resize(static_cast<size_t>(count));
    }
}

void Database::UpgradeDatabaseType(int type, const std::vector<int> &classes, int fieldCount,
                                   const std::vector<int> &defaultPlaces) {
    if (type < 0 || type >= GetDatabaseTypeCount() || fieldCount < 0) return;
    BumpIntStorageGeneration();
    DatabaseTypeData &t = types[static_cast<size_t>(type)];
    const int oldFields = static_cast<int>(t.fieldKinds.size());
    const size_t n = static_cast<size_t>(fieldCount);
    // New fields start at kind 0, neither int nor string, and stay so if their class is neither 1
    // nor 2.
    t.fieldKinds.resize(n, 0);
    if (type < static_cast<int>(defs.size())) {
        DatabaseTypeDef &d = defs[static_cast<size_t>(type)];
        d.fieldNames.resize(n);
        d.fieldTexts.resize(n);
        d.fieldTextLists.resize(n);
        d.fieldNumberLists.resize(n);
        d.defaultValues.resize(n);
    }
    // Slots are numbered afresh in field order: classes 1, 2, 1 give kinds 1000, 2000, 1001.
    // Values already in the rows are not moved, so the old fields must keep their classes and
    // order for the values to stay with them.
    int nextInt = 1000, nextString = 2000;
    for (size_t i = 0; i < n; ++i) {
        int c = i < classes.size() ? classes[i] : 0;
        if (c == 1) t.fieldKinds[i] = nextInt++;
        if (c == 2) t.fieldKinds[i] = nextString++;
    }
    for (DatabaseRow &row : t.rows) {
        // Slots are appended for the added fields alone, in the order in which the kinds were
        // numbered above. With a smaller fieldCount this loop does nothing and the rows keep their
        // old slots.
        for (int i = oldFields; i < fieldCount; ++i) {
            int c = static_cast<size_t>(i) < classes.size() ? classes[static_cast<size_t>(i)] : 0;
            if (c == 1) {
                int32_t value = 0;
                // Without an entry the place becomes n, which is just past the default values
                // resized above, so the value stays 0. A negative place turns into a huge size_t
                // and fails the same test.
                size_t place = static_cast<size_t>(i) < defaultPlaces.size() ? static_cast<size_t>(defaultPlaces[static_cast<size_t>(i)]) : n;
                if (type < static_cast<int>(defs.size()) && place < defs[static_cast<size_t>(type)].defaultValues.size())
                    value = defs[static_cast<size_t>(type)].defaultValues[place];
                row.ints.push_back(value);
            } else if (c == 2) {
                row.strings.emplace_back();
            }
        }
    }
}

// ---- Row operations on the variable database -------------------------------------------------

void ResetDatabaseRow(int type, int data) {
    Database &db = GetVariableDatabase();
    if (type >= 0 && type < db.GetDatabaseTypeCount() && data >= 0 && data < db.GetDatabaseDataCount(type)) {
        DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
        DatabaseRow &row = t.rows[static_cast<size_t>(data)];
        // Filling keeps the vectors' size and storage, so addresses of int cells stay valid and
        // the generation count need not grow.
        std::fill(row.ints.begin(), row.ints.end(), 0);
        std::fill(row.strings.begin(), row.strings.end(), std::string());
        // The row is all zeros and empty texts by now, so int fields without a default value need
        // no write.
        const size_t fields = row.ints.size() + row.strings.size();
        const std::vector<int32_t> *defaults =
            type < static_cast<int>(db.defs.size()) ? &db.defs[static_cast<size_t>(type)].defaultValues : nullptr;
        for (size_t f = 0; f < fields && f < t.fieldKinds.size(); ++f)
            if (IsIntKind(t.fieldKinds[f]) && defaults && f < defaults->size())
                db.SetDatabaseInt(type, data, static_cast<int>(f), (*defaults)[f]);
        return;
    }
    // The two reports are independent, so both can appear for one call. A negative type, or a row
    // past the end of an existing type, is passed over without a message.
    if (type >= db.GetDatabaseTypeCount())
        Report(FormatDataText(DataMessageText("DB初期化:初期化しようとしたタイプ番号%dがありません"), {type}),
               FormatExecutionLocation(), std::string());
    if (data < 0)
        Report(FormatDataText(DataMessageText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), {data}),
               FormatExecutionLocation(), std::string());
}

bool InsertDatabaseRows(int type, int position, int count) {
    Database &db = GetVariableDatabase();
    if (type < 0 || position < 0 || count < 0 || type >= db.GetDatabaseTypeCount()) return false;
    // The rows added before the position count too.
    if (static_cast<int64_t>(std::max(db.GetDatabaseDataCount(type), position)) + count > kMaxDatabaseRows) return false;
    // A position past the end first appends rows up to it. With 3 rows, position 5 and count 2,
    // the type grows to 5 rows and then to 7, the total that the limit above checks in 64 bits so
    // that it cannot overflow.
    if (db.GetDatabaseDataCount(type) <= position) db.ResizeDatabaseData(type, position);
    BumpIntStorageGeneration();
    DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
    t.rows.insert(t.rows.begin() + position, static_cast<size_t>(count), DatabaseRow());
    if (db.hasTypeDefinitions && type < static_cast<int>(db.defs.size())) {
        std::vector<std::string> &names = db.defs[static_cast<size_t>(type)].dataNames;
        // The name list may be shorter than the rows; the blank names then go at its end.
        size_t at = std::min(names.size(), static_cast<size_t>(position));
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(count), std::string());
    }
    // The new rows: slot counts and default values, as when rows are appended.
    const size_t ints = static_cast<size_t>(t.IntFieldCount()), strings = static_cast<size_t>(t.StringFieldCount());
    const std::vector<int32_t> *defaults =
        type < static_cast<int>(db.defs.size()) ? &db.defs[static_cast<size_t>(type)].defaultValues : nullptr;
    for (int r = position; r < position + count; ++r) {
        DatabaseRow &row = t.rows[static_cast<size_t>(r)];
        // The inserted rows hold one empty string from their construction, so both lists are set
        // to the type's slot counts before the default values are written.
        row.ints.assign(ints, 0);
        row.strings.assign(strings, std::string());
        for (size_t f = 0; f < ints + strings && f < t.fieldKinds.size(); ++f)
            if (IsIntKind(t.fieldKinds[f]))
                db.SetDatabaseInt(type, r, static_cast<int>(f), defaults && f < defaults->size() ? (*defaults)[f] : 0);
    }
    return true;
}

bool EraseDatabaseRows(int type, int position, int count) {
    Database &db = GetVariableDatabase();
    if (type < 0 || position < 0 || count < 0) return false;
    const int rows = db.GetDatabaseDataCount(type);
    // A missing type shows up as -1 rows. Unlike an insert, an erase must start at an existing
    // row.
    if (rows < 0 || position >= rows) return false;
    BumpIntStorageGeneration();
    // The end is cut to the last row: with 10 rows, position 8 and count 5, rows 8 and 9 go. The
    // sum is taken in 64 bits because position plus count may not fit an int.
    const int end = static_cast<int>(std::min<int64_t>(rows, int64_t(position) + count));
    DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
    t.rows.erase(t.rows.begin() + position, t.rows.begin() + end);
    if (type < static_cast<int>(db.defs.size())) {
        std::vector<std::string> &names = db.defs[static_cast<size_t>(type)].dataNames;
        // Both ends are clamped to the name list, so with fewer names than rows just the names
        // that exist in the range are removed.
        size_t from = std::min(names.size(), static_cast<size_t>(position));
        size_t to = std::min(names.size(), static_cast<size_t>(end));
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(from), names.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return true;
}

bool CopyDatabaseRow(int type, int target, int source) {
    Database &db = GetVariableDatabase();
    if (type < 0 || type >= db.GetDatabaseTypeCount()) return false;
    // The limit of 9999 keeps target + 1 within kMaxDatabaseRows. The source must exist before the
    // type grows, so a row added by this call cannot be the source.
    if (target < 0 || target > 9999 || source < 0 || source >= db.GetDatabaseDataCount(type)) return false;
    // With 10 rows and target 12 the type grows to 13 rows; rows 10 and 11 keep the default
    // values.
    if (db.GetDatabaseDataCount(type) <= target) db.ResizeDatabaseData(type, target + 1);
    DatabaseTypeData &t = db.types[static_cast<size_t>(type)];
    if (target != source) {
        // Assigning a vector may give the target row new storage, so addresses into it have to be
        // looked up again. The row's name is not copied.
        BumpIntStorageGeneration();
        t.rows[static_cast<size_t>(target)].ints = t.rows[static_cast<size_t>(source)].ints;
        t.rows[static_cast<size_t>(target)].strings = t.rows[static_cast<size_t>(source)].strings;
    }
    return true;
}

// ---- Name maps -------------------------------------------------------------------------------

DatabaseNameIndex &GetDatabaseNameIndex(int databaseIndex) {
    static DatabaseNameIndex indexes[3];
    // The order differs from DatabaseKind, so a kind must not be passed as the index:
    // kUserDatabase is 0, which is the variable database here. An index out of range also gives
    // the variable database's maps.
    return indexes[databaseIndex < 0 || databaseIndex > 2 ? 0 : databaseIndex];
}

void ShiftDatabaseDataNameIndex(int databaseIndex, int type, int position, int delta) {
    DatabaseNameIndex &index = GetDatabaseNameIndex(databaseIndex);
    // This adjusts the map alone, so it has to be called with the same position and count as the
    // row change it follows.
    if (type < 0 || type >= static_cast<int>(index.dataNames.size()) || delta == 0) return;
    for (auto &entry : index.dataNames[static_cast<size_t>(type)]) {
        int &i = entry.second;
        if (delta > 0) {
            // For 2 rows inserted at 3, an entry for row 3 moves to 5 and one for row 2 stays.
            if (i >= position) i += delta;
        } else {
            const int n = -delta;
            // For 2 rows erased at 3, entries for rows 3 and 4 become -1 and row 5 becomes 3. The
            // names stay in the map, so a lookup has to treat -1 as no row; later shifts at
            // positions from 0 up leave -1 alone.
            if (i >= position && i < position + n)
                i = -1;
            else if (i >= position + n)
                i -= n;
        }
    }
}

// The old entries move into the temporary and are freed with it at the end of the statement,
// leaving the caller's map empty but usable.
void DestroyDatabaseIndexMap(std::map<std::string, int> &map) { std::map<std::string, int>().swap(map); }
