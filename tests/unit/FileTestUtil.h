// Helpers of the file-layer and archive tests: a scratch folder, whole files, sample trees.
#pragma once

#include "KiroArchive.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace filetest {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A new, empty folder under the system's temporary folder; removed with its contents at the end.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        for (int i = 0; i < 100; ++i) {
            path_ = fs::temp_directory_path() / ("zvfile_" + std::to_string(rd()) + "_" + std::to_string(i));
            std::error_code ec;
            // True comes only when this call made the folder. A name that is already there gives
            // false and the next one is tried, so two tests running at once do not share a folder.
            if (fs::create_directory(path_, ec)) return;
        }
    }
    ~TempFolder() {
        // With an error code the removal does not throw, which would end the program from a
        // destructor, for example when a file in the folder is still open on Windows.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }
    // Names are taken as UTF-8 on every platform.
    fs::path operator/(const std::string &name) const { return path_ / fs::u8path(name); }

private:
    fs::path path_;
};

inline std::u16string Wide(const fs::path &p) { return p.u16string(); }

inline void WriteFile(const fs::path &p, const Bytes &data) {
    // Missing parent folders are made first, so "Data/loose.dat" can go straight into an empty
    // folder.
    fs::create_directories(p.parent_path());
    WriteWholeFile(p.u8string(), data);
}

// The same seed gives the same bytes, so a test can build the expected content again instead of
// keeping it. A smaller alphabet limits the values to 0 up to alphabet - 1; it must not be 0.
inline Bytes Random(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng() % unsigned(alphabet));
    return b;
}

// Repeated words make data that compresses well, unlike Random().
inline Bytes Text(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char *words[] = {"map", "event", "picture", "sound", "variable", "common", "switch",
                                  "database", "tile", "message", "\r\n", "  ", "0", "17", "255"};
    std::string s;
    while (s.size() < n) s += words[rng() % 15], s += ' ';
    // The last word may run past n, so the text is cut to the exact length.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

inline KiroNode File(const std::string &name, Bytes data, int compression = KIRO_AUTO) {
    KiroNode n;
    n.name = name;
    n.data = std::move(data);
    n.compression = compression;
    // A fixed time keeps the nodes equal from run to run.
    n.lastWriteTime = n.creationTime = UnixTimeToFileTime(1700000000);
    return n;
}

inline KiroNode Folder(const std::string &name, std::vector<KiroNode> children) {
    KiroNode n;
    n.name = name;
    n.isDirectory = true;
    n.children = std::move(children);
    return n;
}

// Writes the tree's files below `folder`.
inline void WriteTree(const fs::path &folder, const KiroNode &node) { WriteFolderTree(node, folder.u8string()); }

// Every file of the tree with its inner path ("A\B.png").
inline void ListFiles(const KiroNode &node, const std::string &prefix,
                      std::vector<std::pair<std::string, const KiroNode *>> &out) {
    // The list points into the tree, which must stay alive and unchanged while the list is used.
    for (const KiroNode &c : node.children) {
        const std::string path = prefix.empty() ? c.name : prefix + "\\" + c.name;
        if (c.isDirectory)
            ListFiles(c, path, out);
        else
            out.push_back({path, &c});
    }
}

} // namespace filetest
