// Database ".dat" and ".project" readers. The input is both files: a little-endian uint16 length
// of the ".dat" part, the ".dat" bytes, then the ".project" bytes.
#include "FuzzDataHost.h"
#include "data/Database.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t datLength = std::min<size_t>(static_cast<size_t>(data[0] | (data[1] << 8)), size - 2);
    const uint8_t *dat = data + 2, *project = dat + datLength;
    FuzzDataHost host(project, size - 2 - datLength); // every other path reads the ".project" part
    host.files["Fuzz.dat"] = std::vector<uint8_t>(dat, dat + datLength);
    Database db;
    db.kind = kUserDatabase;
    if (db.LoadDatabase("BasicData/Fuzz")) {
        // Whatever was read must be safe to use.
        for (int t = 0; t < db.GetDatabaseTypeCount() && t < 4; ++t) {
            db.ResizeDatabaseData(t, db.GetDatabaseDataCount(t) + 1);
            for (int f = 0; f < db.GetDatabaseFieldCount(t) && f < 4; ++f) {
                db.GetDatabaseInt(t, 0, f);
                db.GetDatabaseString(t, 0, f);
                db.GetDatabaseDataName(t, 0, 0);
            }
        }
    }
    return 0;
}
