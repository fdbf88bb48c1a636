/*
 * Builds a list file of fixed size in memory and writes it in one step. Noise fills the buffer
 * first, the options then overwrite their fixed places, and scrambling comes last because it
 * covers them all. An empty buffer means refused options, and then nothing is written.
 */
#include "ListFileWriter.h"

#include "MdAtomicWrite.h"
#include "app/DataLocation.h"
#include "text/EngineText.h"

namespace zvtools {

std::vector<uint8_t> BuildListFile(const ListFileOptions &options) {
    const size_t length = options.keyText.size();
    if (length > kListFileMaxKeyLength || options.extensionIndex < 0 ||
        options.extensionIndex >= kListFileExtensionCount)
        return {};
    std::vector<uint8_t> bytes(kListFileSize);
    // Noise everywhere first, so the key characters do not stand out among zeros.
    uint32_t noise = options.fillerSeed;
    for (uint8_t &b : bytes) {
        noise = noise * 1103515245u + 12345u;
        // Takes bits from the upper part, since the low bits of such a generator repeat after
        // short periods.
        b = static_cast<uint8_t>(noise >> 23);
    }
    bytes[2] = static_cast<uint8_t>(options.extensionIndex);
    bytes[4] = options.seed;
    bytes[19] = static_cast<uint8_t>(length);
    if (length > 0) {
        // Spreads the characters evenly over the span. The test above keeps an empty key from
        // dividing by zero.
        const size_t step = kListFileKeySpan / length;
        for (size_t k = 0; k < length; ++k) bytes[kListFileKeyBegin + k * step] = static_cast<uint8_t>(options.keyText[k]);
    }
    bytes[kListFileSize - 1] = kListFileCheckByte;
    ScrambleListFileBytes(bytes.data(), bytes.size());
    return bytes;
}

bool WriteListFile(const std::string &path, const ListFileOptions &options) {
    const std::vector<uint8_t> bytes = BuildListFile(options);
    if (bytes.empty()) return false;
    return WriteFileAtomically(Utf8ToWideString(path).c_str(), bytes.data(), bytes.size()) == 0;
}

}  // namespace zvtools
