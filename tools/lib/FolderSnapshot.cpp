// What a folder holds (see FolderSnapshot.h).
#include "FolderSnapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zvtools {

// Paths go through u8path and generic_u8string, so the keys are UTF-8 on every system.
std::map<std::string, std::string> SnapshotFolder(const std::string &root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> all;
    std::error_code ec;
    // The error_code overloads end the walk instead of throwing: a missing root sets ec before the
    // first pass, so the map comes back empty.
    for (auto e = fs::recursive_directory_iterator(fs::u8path(root), ec); !ec && e != fs::recursive_directory_iterator();
         e.increment(ec)) {
        const std::string name = fs::relative(e->path(), fs::u8path(root)).generic_u8string();
        if (e->is_directory()) {
            // The trailing slash tells an empty folder from an empty file, whose value is the same
            // empty string.
            all[name + "/"] = std::string();
        } else {
            std::ifstream in(e->path(), std::ios::binary);
            all[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return all;
}

}  // namespace zvtools
