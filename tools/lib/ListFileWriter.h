// Writes the list file that names a game's archive key text and archive extension, as the start-up
// looks for it beside the executable or in the data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

struct ListFileOptions {
    std::string keyText;         // at most 127 characters
    int extensionIndex = 0;      // 0..7 into kListFileExtensions (".kiro", ".data", ...)
    uint8_t seed = 0x5A;         // the scrambling seed, byte 4
    uint32_t fillerSeed = 1;     // unused bytes are filled with noise drawn from this seed
};

// The stored bytes of a list file (23,736 of them, scrambled). Empty when the options cannot be
// stored (key too long, extension index out of range).
std::vector<uint8_t> BuildListFile(const ListFileOptions &options);

// Writes the list file to `path` (UTF-8). False when it cannot be built or written.
bool WriteListFile(const std::string &path, const ListFileOptions &options);

}  // namespace zvtools
