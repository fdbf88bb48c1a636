// The drop of a file's cached picture sources (see CachedImageFiles.h).
#include "scene/CachedImageFiles.h"

#include "data/DataServices.h"
#include "scene/PictureLinks.h"
#include "scene/PictureList.h"
#include "scene/PictureSource.h"

#include "MdHandle.h"

#include <map>
#include <vector>

// Folding works byte by byte, so names that differ only in slash or ASCII case give one key:
// "Pic\a.png" and "pic/A.PNG" both become "PIC/A.PNG".
std::string CachedImageNameKey(std::string_view name) {
    std::string key(name);
    for (char &c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

namespace {

// Releases the graph and pieces of every cache entry `drop` names and removes the entries from
// every column, the others kept in their order. True when an entry went.
template <class Drop>
bool DropCacheEntries(Drop drop) {
    PictureSourceCache &cache = GetPictureSourceCache();
    // The cache is a set of parallel columns, so the entries to drop are marked by index first and
    // removed from all columns afterwards.
    std::vector<bool> dropped(cache.Size());
    bool any = false;
    for (size_t i = 0; i < cache.Size(); ++i) {
        if (!drop(cache.CacheName[i])) continue;
        dropped[i] = any = true;
        for (int32_t piece : cache.CachePieces[i]) ReleaseHandle(piece);
        ReleaseHandle(cache.CacheGraph[i]);
    }
    if (!any) return false;
    // Stable compaction: `out` trails `i`. With only entry 1 of three dropped, entry 2 moves to
    // slot 1 and the column shrinks to two.
    const auto keep = [&dropped](auto &column) {
        size_t out = 0;
        for (size_t i = 0; i < column.size(); ++i) {
            if (i < dropped.size() && dropped[i]) continue;
            // Skipped while nothing has been dropped yet, since moving a string or vector onto
            // itself may lose its contents.
            if (out != i) column[out] = std::move(column[i]);
            ++out;
        }
        column.resize(out);
    };
    // Each column must go through the same compaction, or the values of different entries would be
    // mixed under one index.
    keep(cache.CacheName);
    keep(cache.CacheSplitX);
    keep(cache.CacheSplitY);
    keep(cache.CacheGraph);
    keep(cache.CachePieces);
    keep(cache.CacheFlags);
    keep(cache.CacheWidth);
    keep(cache.CacheHeight);
    keep(cache.CachePieceWidth);
    keep(cache.CachePieceHeight);
    return true;
}

}  // namespace

void InvalidateCachedImageFile(const std::string &name) {
    std::string key = CachedImageNameKey(name);
    const std::string dataFolder = CachedImageNameKey(GetDataFolderText());
    // Both sides are folded before the cut, so with the folder "Data/" the name "data\a.png"
    // leaves "A.PNG".
    if (!dataFolder.empty() && key.compare(0, dataFolder.size(), dataFolder) == 0) key.erase(0, dataFolder.size());
    DropCacheEntries([&key](const std::string &cached) { return CachedImageNameKey(cached) == key; });
    // Reattaching comes after the drop, otherwise the pictures could find the old entry again. It
    // receives the folded key, not the name as given.
    if (const auto reattach = GetPictureLinks().reattachPicturesOf) reattach(key);
}

ReleasedPictureFiles &ReleasedPictureFileRegistry() {
    static ReleasedPictureFiles registry;
    return registry;
}

void TrackReleasedPictureFile(int kind, int32_t number, const std::string &name) {
    if (name.empty()) return;
    if (kind == -1) {
        ReleasedPictureFileRegistry().files.erase(name);
        return;
    }
    ReleasedPictureFileRegistry().files[name] = 1;
    if (kind == 0) ReleasedPictureFileRegistry().releasers[name] = number;
}

void PurgeReleasedPictureFiles(const PictureList &pictures) {
    for (const auto &released : ReleasedPictureFileRegistry().files) {
        const std::string &name = released.first;
        const auto releaser = ReleasedPictureFileRegistry().releasers.find(name);
        bool shown = false;
        for (const Picture &p : pictures.pictures) {
            if (p.SourceName != name) continue;
            // The releasing picture may still carry the name in its SourceName, which must not
            // keep the file loaded.
            if (releaser != ReleasedPictureFileRegistry().releasers.end() && p.Number == releaser->second) continue;
            shown = true;
            break;
        }
        if (!shown) DropCacheEntries([&name](const std::string &cached) { return cached == name; });
    }
    // Names still shown are forgotten too; they come back when a picture next releases them.
    ReleasedPictureFileRegistry().files.clear();
    ReleasedPictureFileRegistry().releasers.clear();
}

size_t ReleasedPictureFileCount() { return ReleasedPictureFileRegistry().files.size(); }
