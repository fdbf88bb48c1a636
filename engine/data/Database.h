// The three databases of typed records (user, variable, system): the model, cell access with its
// error reports, names, row operations, the ".dat"/".project" files, reload and linking, the save
// section and the CSV import and export.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DatabaseRow {
    std::vector<int32_t> ints;
    std::vector<std::string> strings{std::string()};
};

struct DatabaseTypeData {
    std::vector<int32_t> fieldKinds{2000}; // 1000 + k: int slot k; 2000 + k: string slot k
    std::vector<DatabaseRow> rows{DatabaseRow()};
    int32_t layoutCode = -2;
    int32_t dataNameSource = 0;

    // The int slots (kinds 1000..1999) and string slots (2000..2999) of a row.
    int IntFieldCount() const;
    int StringFieldCount() const;
};

struct DatabaseTypeDef {
    std::string name;
    std::string memo;
    std::vector<std::string> dataNames{std::string()};
    std::vector<std::string> fieldNames{std::string()};
    std::vector<uint8_t> settingBytes = std::vector<uint8_t>(100);
    std::vector<std::string> fieldTexts{std::string()};
    std::vector<std::vector<std::string>> fieldTextLists{std::vector<std::string>()};
    std::vector<std::vector<int32_t>> fieldNumberLists{std::vector<int32_t>()};
    std::vector<int32_t> defaultValues{0};
};

enum DatabaseKind : int { kUserDatabase = 0, kVariableDatabase = 1, kSystemDatabase = 2 };

// Whenever a container that can hold an int handed out by GetIntVariablePointer or
// GetDatabaseIntPointer is resized or replaced, this count grows; holders of such an address
// compare it with the count they saw and resolve the ID again (see IntVariableBinding).
uint64_t GetIntStorageGeneration();
void BumpIntStorageGeneration();

// A member that bumps the count when the record holding it is assigned to or destroyed, so a
// replaced database or store never leaves a holder with a stale address.
struct IntStorageGenerationMark {
    IntStorageGenerationMark() = default;
    IntStorageGenerationMark(const IntStorageGenerationMark &) {}
    IntStorageGenerationMark &operator=(const IntStorageGenerationMark &) {
        BumpIntStorageGeneration();
        return *this;
    }
    ~IntStorageGenerationMark() { BumpIntStorageGeneration(); }
};

// The text a failed string read of a cell answers: a missing cell, or a cell that holds a number.
constexpr char kDatabaseReadErrorText[] = "<<ERROR>>";

class Database {
public:
    uint8_t hasTypeDefinitions = 1;
    int kind = kVariableDatabase;
    Database *links[3] = {nullptr, nullptr, nullptr}; // system, user, variable
    std::vector<DatabaseTypeData> types;
    std::vector<DatabaseTypeDef> defs;
    IntStorageGenerationMark generationMark;

    // Counts and names.
    int GetDatabaseTypeCount() const { return static_cast<int>(types.size()); }
    int GetDatabaseDataCount(int type) const;
    int GetDatabaseFieldCount(int type) const; // 0 for a missing type
    int GetDatabaseFieldClass(int type, int field) const;
    std::string GetDatabaseTypeName(int type) const;
    std::string GetDatabaseFieldName(int type, int field) const;
    std::string GetDatabaseDataName(int type, int data, int depth) const;
    // The text that names this database in messages.
    std::string DisplayName() const;

    // Cells.
    int32_t GetDatabaseInt(int type, int data, int field) const;
    std::string GetDatabaseString(int type, int data, int field, std::string *extraCopy = nullptr) const;
    // The file a cell names, read as GetDatabaseString reads it (a missing cell is reported); empty
    // when the read fails, so that the failure text is never taken for a file name.
    std::string GetDatabaseFileName(int type, int data, int field) const;
    bool SetDatabaseInt(int type, int data, int field, int32_t value);
    bool SetDatabaseString(int type, int data, int field, const std::string &value);
    int32_t *GetDatabaseIntPointer(int type, int data, int field);

    // Rows and types.
    void ResizeDatabaseData(int type, int count);
    void ResizeDatabaseTypes(int count);
    void UpgradeDatabaseType(int type, const std::vector<int> &classes, int fieldCount,
                             const std::vector<int> &defaultPlaces);

    // Files.
    int LoadDatabase(const std::string &name);
    bool WriteDatabaseSaveSection();
    bool ReadDatabaseSaveSection();

    // CSV.
    bool ExportDatabaseCsv(const std::string &path, int type, int firstRow, int rowCount) const;
    void BuildDatabaseCsvText(std::string &out, int type, int firstRow, int rowCount) const;
    int ImportDatabaseCsv(const std::string &path, int type, int firstRow, int rowLimit, bool store);
    int ParseDatabaseCsv(const std::string &text, int type, int firstRow, int rowLimit, bool store);

private:
    // 1 read, 0 damaged (the definitions read so far stay), -1 missing (reported as fatal).
    int ReadDatabaseProject(const std::string &path);
    void GiveNewRowsDefaults(int type, int firstNewRow);
};

// The global databases.
Database &GetUserDatabase();
Database &GetVariableDatabase();
Database &GetSystemDatabase();

// Set by every cell access that reports an error; the interpreter reports and clears it.
extern int DatabaseAccessErrorFlag;

// Row operations on the global variable database.
void ResetDatabaseRow(int type, int data);
bool InsertDatabaseRows(int type, int position, int count);
bool EraseDatabaseRows(int type, int position, int count);
bool CopyDatabaseRow(int type, int target, int source);

// Name-to-index maps, indexed 0 variable, 1 system, 2 user database.
struct DatabaseNameIndex {
    std::map<std::string, int> typeNames;
    std::vector<std::map<std::string, int>> dataNames;  // per type
    std::vector<std::map<std::string, int>> fieldNames; // per type
};
DatabaseNameIndex &GetDatabaseNameIndex(int databaseIndex);
void ShiftDatabaseDataNameIndex(int databaseIndex, int type, int position, int delta);
void DestroyDatabaseIndexMap(std::map<std::string, int> &map);

// The most rows the row commands let a type reach.
constexpr int kMaxDatabaseRows = 10000;

// The format byte of the ".dat" file read last (0xC0..0xC2); 0xC1 until one is read.
extern int DatabaseFormatVersion;

// The variable database's tables, rebuilt by ReloadDatabases: per type, per field, the field class
// (1 int, 2 string) and the place of its default value (the field's index in the type
// definition's default values), and per type the number of rows the file had.
struct VariableDatabaseTables {
    std::vector<std::vector<int>> fieldClasses;
    std::vector<std::vector<int>> defaultPlaces;
    std::vector<int> rowCounts;
};
VariableDatabaseTables &GetVariableDatabaseTables();

void ReloadDatabases(bool skipVariableDatabase);
// A damaged ".dat" file is shown once: its path and bytes are kept until it loads whole. This
// forgets what was shown (tests start from nothing).
void ForgetShownDatabaseDamage();
void LinkDatabasesAndIndexNames();

// The rows of system database types 1, 2 and 3 as their file had them, and one counter each.
struct DatabaseSoundTableSizes {
    int fileRows[3] = {0, 0, 0};
    int counters[3] = {0, 0, 0};
};
void RecordSoundTableSizes(DatabaseSoundTableSizes &sizes);

// Database file names below the data folder.
extern const char kUserDatabaseName[];     // "BasicData/DataBase"
extern const char kVariableDatabaseName[]; // "BasicData/CDataBase"
extern const char kSystemDatabaseName[];   // "BasicData/SysDataBase"
