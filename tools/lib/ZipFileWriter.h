// Zip archives for the tests, the fuzz seeds and the benchmarks, written with minizip's own
// writer: entries stored or deflated, names flagged as UTF-8 or left in a code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools {

struct ZipEntry {
    std::string name;  // as stored; a name ending in "/" is a folder
    std::string data;
    bool deflate = true;
    bool utf8Name = true;  // sets the entry's UTF-8 flag
    bool encrypt = false;  // enciphered with the password "zv"
};

// The archive's bytes; empty when minizip fails. `scratch` is a file path the writer may use.
std::vector<uint8_t> BuildZip(const std::vector<ZipEntry> &entries, const std::string &scratch);

}  // namespace zvtools
