// The drop of a file's cached picture sources (see CachedImageFiles.h).
#include "scene/CachedImageFiles.h"

#include "data/DataServices.h"
#include "scene/PictureLinks.h"
#include "scene/PictureSource.h"

#include "MdHandle.h"

#include <vector>

std::string CachedImageNameKey(std::string_view name) {
    std::string key(name);
    for (char &c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

void InvalidateCachedImageFile(const std::string &name) {
    std::string key = CachedImageNameKey(name);
    const std::string dataFolder = CachedImageNameKey(GetDataFolderText());
    if (!dataFolder.empty() && key.compare(0, dataFolder.size(), dataFolder) == 0) key.erase(0, dataFolder.size());

    PictureSourceCache &cache = GetPictureSourceCache();
    std::vector<bool> drop(cache.Size());
    for (size_t i = 0; i < cache.Size(); ++i) {
        if (CachedImageNameKey(cache.CacheName[i]) != key) continue;
        drop[i] = true;
        for (int32_t piece : cache.CachePieces[i]) ReleaseHandle(piece);
        ReleaseHandle(cache.CacheGraph[i]);
    }
    // Every column keeps the entries that stay, in their order.
    const auto keep = [&drop](auto &column) {
        size_t out = 0;
        for (size_t i = 0; i < column.size(); ++i) {
            if (drop[i]) continue;
            if (out != i) column[out] = std::move(column[i]);
            ++out;
        }
        column.resize(out);
    };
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

    if (const auto reattach = GetPictureLinks().reattachPicturesOf) reattach(key);
}
