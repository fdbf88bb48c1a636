// The map scene's drawing layers beside the character sprites: the tile renderer, the panorama and
// the fog. One set lives for the program; at every sprite rebuild (the frame loop's entry, a map
// change, a load) a fresh set is assigned over it, and the scene control's layer pointers name it.
#pragma once

#include "scene/PanoramaFogLayers.h"
#include "scene/TileMapRenderer.h"

struct MapSceneLayers {
    TileMapRenderer tiles;
    PanoramaLayer panorama;
    FogLayer fog;
};

MapSceneLayers &GetMapSceneLayers();
// A fresh tile renderer, panorama and fog, published in the scene control.
void ReplaceMapSceneLayers();
