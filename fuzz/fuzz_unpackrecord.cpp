// The record an unpack keeps in its own folder, read from whatever stands there: any bytes either
// read as a record or are refused; one that reads is written back to the same bytes (its sequence
// line too, which a record without one lacks), and each of its paths is a name inside the target
// folder as it stands.
#include "app/DownloadFiles.h"
#include "app/UnpackRecord.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    UnpackRecord record;
    if (!ParseUnpackRecord(text, record)) return 0;
    if (FormatUnpackRecord(record) != text) abort();
    for (const UnpackRecordFile &file : record.files) {
        std::string path;
        if (CheckNameInFolder(file.path, false, path) != NameFault::kNone || path != file.path) abort();
    }
    return 0;
}
