// The database CSV reader, counting and storing.
#include "FuzzDataHost.h"
#include "GameWriter.h"
#include "data/Database.h"

// Parses the input against one three-field type: the first pass's result sizes the rows for the
// second, then a file import runs on the same database.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzDataHost host(data, size);
    Database db;
    db.kind = kUserDatabase;
    zvtools::AddDatabaseType(db, "T", {{"Name", true, 0}, {"HP", false, 5}, {"Note", true, 0}}, 4);
    const std::string text(reinterpret_cast<const char *>(data), size);
    int rows = db.ParseDatabaseCsv(text, 0, 0, 1000, false);
    // A count outside 1 to 1000 skips the resize, yet the storing pass still runs.
    if (rows > 0 && rows <= 1000) db.ResizeDatabaseData(0, rows);
    db.ParseDatabaseCsv(text, 0, 0, 1000, true);
    db.ImportDatabaseCsv("in.csv", 0, 2, 3, true);
    return 0;
}
