// What a folder holds, byte for byte, for the tests and fuzz targets that check that a failed
// operation left it as it was.
#pragma once

#include <map>
#include <string>

namespace zvtools {

// Every folder (its relative path ending in "/", with no bytes) and file (with its bytes) below
// `root`, by relative path with "/" separators. Empty for a missing folder.
std::map<std::string, std::string> SnapshotFolder(const std::string &root);

}  // namespace zvtools
