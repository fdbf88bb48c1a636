// The list-file reader: stored bytes as they come, and small inputs laid out as a whole list file
// (header fields and key characters from the input) so the key extraction is reached too.
#include "ListFileWriter.h"
#include "app/DataLocation.h"

#include <cstdlib>
#include <vector>

static void Check(const uint8_t *data, size_t size) {
    std::string key;
    int extension = -1;
    if (!DecodeListFile(data, size, &key, &extension)) return;
    if (extension < 0 || extension >= kListFileExtensionCount || key.size() > kListFileMaxKeyLength) std::abort();
    // What was read can be written again and reads back the same.
    zvtools::ListFileOptions options;
    options.keyText = key;
    options.extensionIndex = extension;
    options.seed = data[4];
    const std::vector<uint8_t> again = zvtools::BuildListFile(options);
    std::string key2;
    int extension2 = -1;
    if (!DecodeListFile(again.data(), again.size(), &key2, &extension2) || key2 != key || extension2 != extension)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Check(data, size);
    if (size >= 3 && size < kListFileSize) {
        std::vector<uint8_t> file(kListFileSize);
        for (size_t i = 0; i < file.size(); ++i) file[i] = data[i % size];
        file[2] = data[0];
        file[4] = data[1];
        file[19] = data[2];
        file[kListFileSize - 1] = kListFileCheckByte;
        ScrambleListFileBytes(file.data(), file.size());
        Check(file.data(), file.size());
    }
    return 0;
}
