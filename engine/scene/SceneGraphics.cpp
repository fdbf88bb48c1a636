// The map scene's access to the graphic cache (see SceneGraphics.h).
#include "scene/SceneGraphics.h"

#include "scene/SceneLinks.h"

#include "MdGraph.h"

// Passes each request through the scene links, fetched anew on every call, and the entry returned
// is what the functions below take; without a loader the -1 flows on, and they answer null, false
// or -1.
int32_t LoadSceneGraphic(int nx, int ny, int unitMode, const std::string &name) {
    const SceneLinks &links = GetSceneLinks();
    return links.loadGraphic ? links.loadGraphic(nx, ny, unitMode, name) : -1;
}

const std::vector<int32_t> *SceneGraphicList(int32_t entry) {
    const SceneLinks &links = GetSceneLinks();
    return entry >= 0 && links.graphicList ? links.graphicList(entry) : nullptr;
}

bool SceneGraphicSize(int32_t entry, int *width, int *height) {
    const std::vector<int32_t> *list = SceneGraphicList(entry);
    *width = *height = 0;
    return list && !list->empty() && GetGraphDimensions((*list)[0], width, height) == 0;
}

int32_t SceneGraphicPiece(int32_t entry, int32_t piece) {
    const std::vector<int32_t> *list = SceneGraphicList(entry);
    // Index 0 is the whole image, so an image cut into 4 pieces has 5 graphs and accepts 1 to 4.
    if (!list || piece < 1 || static_cast<size_t>(piece) >= list->size()) return -1;
    return (*list)[static_cast<size_t>(piece)];
}
