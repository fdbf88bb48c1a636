// The variable database's save section, widened against a fixed current project. The first byte
// (the opening byte, never tested) chooses the string form and whether texts are UTF-8.
#include "FuzzDataHost.h"
#include "GameWriter.h"
#include "data/Database.h"
#include "data/SaveStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<uint8_t> project = [] {
        Database current;
        zvtools::AddDatabaseType(current, "A", {{"I", false, 3}, {"S", true, 0}, {"J", false, 4}}, 2);
        zvtools::AddDatabaseType(current, "B", {{"X", true, 0}}, 1);
        VariableDatabaseTables &tables = GetVariableDatabaseTables();
        tables.fieldClasses = {{1, 2, 1}, {2}};
        tables.defaultPlaces = {{0, 1, 2}, {0}};
        tables.rowCounts = {2, 1};
        return zvtools::BuildDatabaseProject(current);
    }();
    FuzzDataHost host(data, 0);
    host.files["CDataBase.project"] = project;
    SaveStream &s = GetSaveStream();
    s.BeginRead(std::vector<uint8_t>(data, data + size));
    s.formatVersion = size > 0 && (data[0] & 1) ? 140 : 110; // both string forms
    s.utf8 = size > 0 && (data[0] & 0x10) ? 0 : 1;           // and code-page texts with code blocks
    Database db;
    db.ReadDatabaseSaveSection();
    s.BeginWrite(false);
    db.WriteDatabaseSaveSection();
    return 0;
}
