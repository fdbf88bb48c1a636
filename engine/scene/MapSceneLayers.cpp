// The map scene's drawing layers (see MapSceneLayers.h).
#include "scene/MapSceneLayers.h"

#include "data/SceneControl.h"

// Keeps one set of layers at a fixed address, so that replacing its contents by assignment leaves
// the scene control's published pointers valid.
MapSceneLayers &GetMapSceneLayers() {
    static MapSceneLayers layers;
    return layers;
}

void ReplaceMapSceneLayers() {
    MapSceneLayers &layers = GetMapSceneLayers();
    layers = MapSceneLayers();
    SceneControl &control = GetSceneControl();
    control.panoramaLayer = &layers.panorama;
    control.fogLayer = &layers.fog;
}
