// The map scene's access to the graphic cache through its links (scene/SceneLinks.h): images
// loaded once by name and cut into pieces, each entry's graphs (the whole image first, then the
// pieces row by row). The character sprites, the tile renderer, the panorama and the fog use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// LoadGraphic through the links: the cache entry, or -1 (after the cache's report, or without a
// cache).
int32_t LoadSceneGraphic(int nx, int ny, int unitMode, const std::string &name);
// The graphs of an entry, or null for -1, an unknown entry or without a cache.
const std::vector<int32_t> *SceneGraphicList(int32_t entry);
// The size of an entry's whole image; false (0 x 0) when the entry has none.
bool SceneGraphicSize(int32_t entry, int *width, int *height);
// The graph of piece `piece` (1 the first) of an entry, or -1 when it has none.
int32_t SceneGraphicPiece(int32_t entry, int32_t piece);
