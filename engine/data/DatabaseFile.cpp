// The database ".dat" and ".project" files, reload and linking, and the variable database's save
// section.
#include "data/Database.h"

#include "data/DataReader.h"
#include "data/DataServices.h"
#include "data/DataSources.h"
#include "data/DataText.h"

#include <functional>
#include <map>
#include <string_view>
#include <utility>

const char kUserDatabaseName[] = "BasicData/DataBase";
const char kVariableDatabaseName[] = "BasicData/CDataBase";
const char kSystemDatabaseName[] = "BasicData/SysDataBase";

int DatabaseFormatVersion = 0xC1;

namespace {

// Rows of a type without fields (or without int and string fields) take no bytes in the file, so a
// few bytes of type records could ask for billions of them. Such a type may have at most as many
// rows as a variable array has indices, and all such types of one file or save section together
// as many as the ten variable arrays.
constexpr int32_t kMaxFieldlessRowsPerType = 100000;
constexpr int32_t kMaxFieldlessRows = 10 * kMaxFieldlessRowsPerType;

// The rows of the types without fields, made only once every type record has been read: a file
// whose records ask for more than the limits is refused before anything is allocated for them.
class FieldlessRows {
public:
    // Takes the rows of `t`; false (refused) past the limits.
    bool Add(DatabaseTypeData &t, int32_t rows) {
        if (rows < 0 || rows > kMaxFieldlessRowsPerType || rows > kMaxFieldlessRows - total_) return false;
        total_ += rows;
        t.rows.clear();
        if (rows > 0) pending_.emplace_back(&t, rows);
        return true;
    }
    // Makes the rows taken; the types must not have moved since.
    void Make() {
        for (const auto &p : pending_) p.first->rows.assign(static_cast<size_t>(p.second), DatabaseRow{{}, {}});
        pending_.clear();
    }

private:
    std::vector<std::pair<DatabaseTypeData *, int32_t>> pending_;
    int32_t total_ = 0;
};

bool IsFormatByte(uint8_t b) { return b >= 0xC0 && b <= 0xC2; }

// A missing database file ends the program.
void ReportMissingDatabaseFile(const std::string &path) {
    const DataServices &s = GetDataServices();
    if (s.messageBox)
        s.messageBox(FormatDataText(DataMessageText("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイル"
                                                    "があるか確認してください"),
                                    {path}),
                     DataMessageText("読み込みエラー"), kDataMsgOk);
    if (s.exitProcess) s.exitProcess(1);
}

// The damaged database files already shown, by path, with a hash of the bytes they held: the
// start-up and the title pass read a database more than once, and the same damage is shown once.
std::map<std::string, size_t> &ShownDamagedDatabases() {
    static std::map<std::string, size_t> shown;
    return shown;
}

size_t HashOfBytes(const std::vector<uint8_t> &bytes) {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

void ReportDamagedDatabase(const std::string &name) {
    const DataServices &s = GetDataServices();
    if (s.messageBox)
        s.messageBox(
            FormatDataText(DataMessageText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"), {name}),
            "MsgBox", kDataMsgOk);
}

// One type-data record, from a ".dat" file or a save section. The rows of a type without fields
// are left to `fieldless`.
template <class Source> bool ReadTypeRecord(Source &src, DatabaseTypeData &t, FieldlessRows &fieldless) {
    int32_t v = 0, fields = 0;
    if (!src.Int32(v)) return false;
    if (v >= 0) {
        fields = v;
        t.layoutCode = -2;
        t.dataNameSource = 0;
    } else {
        t.layoutCode = v;
        t.dataNameSource = 0;
        if (v <= -2 && !src.Int32(t.dataNameSource)) return false;
        if (!src.Int32(fields)) return false;
    }
    if (!src.Count(fields, 4)) return false;
    t.fieldKinds.assign(static_cast<size_t>(fields), 0);
    for (int32_t &kind : t.fieldKinds)
        if (!src.Int32(kind)) return false;
    const int ints = t.IntFieldCount(), strings = t.StringFieldCount();
    int32_t rows = 0;
    if (!src.Int32(rows)) return false;
    if (ints + strings == 0) return fieldless.Add(t, rows) || src.Count(-1, 1); // refused like a bad count
    if (!src.Count(rows, 4 * static_cast<size_t>(ints + strings))) return false;
    // Rows start without slots (not with the one string slot of a new row): each is sized to the
    // type's slot counts below.
    t.rows.assign(static_cast<size_t>(rows), DatabaseRow{{}, {}});
    for (DatabaseRow &row : t.rows) {
        row.ints.resize(static_cast<size_t>(ints));
        row.strings.resize(static_cast<size_t>(strings));
        for (int32_t &value : row.ints)
            if (!src.Int32(value)) return false;
        for (std::string &text : row.strings)
            if (!src.String(text)) return false;
    }
    return true;
}

// Reads `count` strings into the first entries of `list`; entries beyond its size are read and
// dropped.
void ReadStringsInto(DataReader &r, int32_t count, std::vector<std::string> &list) {
    for (int32_t i = 0; i < count; ++i) {
        std::string s = r.ReadString();
        if (static_cast<size_t>(i) < list.size()) list[static_cast<size_t>(i)] = std::move(s);
    }
}

void ReadTypeDef(DataReader &r, DatabaseTypeDef &d) {
    d.name = r.ReadString();
    int32_t fields = r.ReadCount(4);
    d.fieldNames.assign(static_cast<size_t>(fields), std::string());
    ReadStringsInto(r, fields, d.fieldNames);
    int32_t names = r.ReadCount(4);
    d.dataNames.assign(static_cast<size_t>(names), std::string());
    ReadStringsInto(r, names, d.dataNames);
    d.memo = r.ReadString();
    if (DatabaseFormatVersion == 0xC0) return;
    // At most 100 setting bytes are kept; a longer list's surplus is read and dropped.
    int32_t n = r.ReadCount(1);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = r.ReadByte();
        if (static_cast<size_t>(i) < d.settingBytes.size()) d.settingBytes[static_cast<size_t>(i)] = b;
    }
    const size_t f = static_cast<size_t>(fields);
    d.fieldTexts.resize(f);
    d.fieldTextLists.resize(f);
    d.fieldNumberLists.resize(f);
    d.defaultValues.resize(f);
    ReadStringsInto(r, r.ReadCount(4), d.fieldTexts);
    int32_t k = r.ReadCount(4);
    for (int32_t i = 0; i < k; ++i) {
        int32_t c = r.ReadCount(4);
        std::vector<std::string> list(static_cast<size_t>(c));
        ReadStringsInto(r, c, list);
        if (static_cast<size_t>(i) < f) d.fieldTextLists[static_cast<size_t>(i)] = std::move(list);
    }
    k = r.ReadCount(4);
    for (int32_t i = 0; i < k; ++i) {
        int32_t c = r.ReadCount(4);
        std::vector<int32_t> list(static_cast<size_t>(c));
        r.ReadInt32Block(list.data(), list.size());
        if (static_cast<size_t>(i) < f) d.fieldNumberLists[static_cast<size_t>(i)] = std::move(list);
    }
    k = r.ReadCount(4);
    for (int32_t i = 0; i < k; ++i) {
        int32_t value = r.ReadInt32();
        if (static_cast<size_t>(i) < f) d.defaultValues[static_cast<size_t>(i)] = value;
    }
}

} // namespace

int Database::ReadDatabaseProject(const std::string &path) {
    if (!ReadWholeDataFile(path)) {
        ReportMissingDatabaseFile(path);
        return -1;
    }
    DataReader &r = GetDataReader();
    // The ".project" strings use the UTF-8 flag of the ".dat" header read before it.
    r.position = 0;
    bool ok = true;
    try {
        int32_t count = r.ReadCount(16);
        defs.assign(static_cast<size_t>(count), DatabaseTypeDef());
        for (DatabaseTypeDef &d : defs) ReadTypeDef(r, d);
    } catch (int) {
        ok = false;
    }
    FreeDataFileBuffer();
    return ok ? 1 : 0;
}

int Database::LoadDatabase(const std::string &name) {
    const std::string datPath = GetDataFolderText() + name + ".dat";
    if (!ReadWholeDataFile(datPath)) {
        ReportMissingDatabaseFile(datPath);
        return 0;
    }
    BumpIntStorageGeneration();
    DataReader &r = GetDataReader();
    const size_t hash = HashOfBytes(r.buffer);
    auto damaged = [&]() {
        FreeDataFileBuffer();
        auto shown = ShownDamagedDatabases().find(datPath);
        if (shown != ShownDamagedDatabases().end() && shown->second == hash) return 0;
        ShownDamagedDatabases()[datPath] = hash;
        ReportDamagedDatabase(name);
        return 0;
    };
    DataFileHeader header;
    DatabaseFormatVersion = 0xC0;
    if (!BeginDataFile(DataFileKind::Database, header)) return damaged();
    try {
        // A format byte the format does not have: a file overwritten or of another kind, which
        // the player is told of like any other damage (the database stays empty).
        uint8_t format = r.ReadByte();
        if (!IsFormatByte(format)) throw kDataFileMalformed;
        DatabaseFormatVersion = format;
        int32_t count = r.ReadCount(8);
        types.resize(static_cast<size_t>(count));
        DataFileSource src;
        FieldlessRows fieldless;
        for (DatabaseTypeData &t : types) ReadTypeRecord(src, t, fieldless);
        fieldless.Make();
        if (!IsFormatByte(r.ReadByte())) throw kDataFileMalformed;
    } catch (int) {
        return damaged();
    }
    bool intact = VerifyDataBody(header, r.position, datPath);
    FreeDataFileBuffer();
    if (!intact) return 0;
    ShownDamagedDatabases().erase(datPath);
    int project = ReadDatabaseProject(GetDataFolderText() + name + ".project");
    // A missing file has ended the program; a damaged one keeps what was read.
    if (project == 0) ReportDamagedDatabase(name);
    return project == 1 ? 1 : 0;
}

void ReloadDatabases(bool skipVariableDatabase) {
    Database &system = GetSystemDatabase();
    Database &user = GetUserDatabase();
    system = Database();
    system.kind = kSystemDatabase;
    user = Database();
    user.kind = kUserDatabase;
    system.LoadDatabase(kSystemDatabaseName);
    user.LoadDatabase(kUserDatabaseName);
    for (int type = 1; type <= 3; ++type) system.ResizeDatabaseData(type, system.GetDatabaseDataCount(type) + 10);
    if (skipVariableDatabase) return;
    Database &variable = GetVariableDatabase();
    variable = Database();
    variable.LoadDatabase(kVariableDatabaseName);
    VariableDatabaseTables &tables = GetVariableDatabaseTables();
    tables = VariableDatabaseTables();
    for (int t = 0; t < variable.GetDatabaseTypeCount(); ++t) {
        const DatabaseTypeData &type = variable.types[static_cast<size_t>(t)];
        tables.rowCounts.push_back(static_cast<int>(type.rows.size()));
        std::vector<int> classes, places;
        for (size_t f = 0; f < type.fieldKinds.size(); ++f) {
            classes.push_back(type.fieldKinds[f] / 1000);
            places.push_back(static_cast<int>(f));
        }
        tables.fieldClasses.push_back(std::move(classes));
        tables.defaultPlaces.push_back(std::move(places));
    }
}

void ForgetShownDatabaseDamage() { ShownDamagedDatabases().clear(); }

VariableDatabaseTables &GetVariableDatabaseTables() {
    static VariableDatabaseTables tables;
    return tables;
}

void LinkDatabasesAndIndexNames() {
    Database *all[3] = {&GetSystemDatabase(), &GetUserDatabase(), &GetVariableDatabase()};
    for (Database *db : all)
        for (int i = 0; i < 3; ++i) db->links[i] = all[i];
    Database *byIndex[3] = {&GetVariableDatabase(), &GetSystemDatabase(), &GetUserDatabase()};
    for (int index = 0; index < 3; ++index) {
        const Database &db = *byIndex[index];
        DatabaseNameIndex &names = GetDatabaseNameIndex(index);
        names.typeNames.clear();
        const size_t typeCount = static_cast<size_t>(db.GetDatabaseTypeCount());
        names.dataNames.assign(typeCount, std::map<std::string, int>());
        names.fieldNames.assign(typeCount, std::map<std::string, int>());
        for (int t = static_cast<int>(typeCount) - 1; t >= 0; --t) {
            names.typeNames[db.GetDatabaseTypeName(t)] = t;
            for (int d = db.GetDatabaseDataCount(t) - 1; d >= 0; --d)
                names.dataNames[static_cast<size_t>(t)][db.GetDatabaseDataName(t, d, 0)] = d;
            for (int f = db.GetDatabaseFieldCount(t) - 1; f >= 0; --f)
                names.fieldNames[static_cast<size_t>(t)][db.GetDatabaseFieldName(t, f)] = f;
        }
    }
}

void RecordSoundTableSizes(DatabaseSoundTableSizes &sizes) {
    for (int k = 1; k <= 3; ++k) {
        sizes.fileRows[k - 1] = GetSystemDatabase().GetDatabaseDataCount(k) - 10;
        sizes.counters[k - 1] = 0;
    }
}

// ---- Save section ----------------------------------------------------------------------------

bool Database::WriteDatabaseSaveSection() {
    SaveStream &s = GetSaveStream();
    s.WriteByte(0x6F);
    s.WriteInt32(GetDatabaseTypeCount());
    for (DatabaseTypeData &t : types) {
        t.layoutCode = -2;
        s.WriteInt32(-2);
        s.WriteInt32(t.dataNameSource);
        s.WriteInt32(static_cast<int32_t>(t.fieldKinds.size()));
        for (int32_t kind : t.fieldKinds) s.WriteInt32(kind);
        const size_t ints = static_cast<size_t>(t.IntFieldCount()), strings = static_cast<size_t>(t.StringFieldCount());
        s.WriteInt32(static_cast<int32_t>(t.rows.size()));
        for (DatabaseRow &row : t.rows) {
            if (row.ints.size() < ints || row.strings.size() < strings) BumpIntStorageGeneration();
            if (row.ints.size() < ints) row.ints.resize(ints);
            if (row.strings.size() < strings) row.strings.resize(strings);
            for (size_t i = 0; i < ints; ++i) s.WriteInt32(row.ints[i]);
            for (size_t i = 0; i < strings; ++i) s.WriteString(row.strings[i]);
        }
    }
    return true;
}

bool Database::ReadDatabaseSaveSection() {
    SaveStream &s = GetSaveStream();
    uint8_t opening = 0;
    int32_t count = 0;
    if (!s.ReadByte(opening) || !s.ReadInt32(count)) return false;
    SaveFileSource src;
    // Each type record takes at least its layout code, field count and row count.
    if (!src.Count(count, 8)) return false;
    BumpIntStorageGeneration();
    types.resize(static_cast<size_t>(count));
    // A section cut short keeps no rows of types without fields; the loader drops it as broken.
    FieldlessRows fieldless;
    bool complete = true;
    for (DatabaseTypeData &t : types)
        if (!(complete = ReadTypeRecord(src, t, fieldless))) break;
    if (complete) fieldless.Make();
    ReadDatabaseProject(GetDataFolderText() + kVariableDatabaseName + ".project");
    const VariableDatabaseTables &tables = GetVariableDatabaseTables();
    if (GetDatabaseTypeCount() >= 1) {
        const int projectTypes = static_cast<int>(defs.size());
        const int savedTypes = GetDatabaseTypeCount();
        if (projectTypes > savedTypes) ResizeDatabaseTypes(projectTypes);
        for (int t = 0; t < projectTypes && t < static_cast<int>(tables.fieldClasses.size()); ++t) {
            const std::vector<int> &classes = tables.fieldClasses[static_cast<size_t>(t)];
            if (t >= savedTypes) {
                // A type the game added since the save: its default row takes the game's fields
                // and their default values.
                DatabaseTypeData &added = types[static_cast<size_t>(t)];
                added.fieldKinds.clear();
                for (DatabaseRow &row : added.rows) {
                    row.ints.clear();
                    row.strings.clear();
                }
            }
            if (classes.size() > types[static_cast<size_t>(t)].fieldKinds.size())
                UpgradeDatabaseType(t, classes, static_cast<int>(classes.size()), tables.defaultPlaces[static_cast<size_t>(t)]);
        }
    }
    return true;
}
