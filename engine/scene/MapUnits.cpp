// The units of the map (see MapUnits.h).
#include "scene/MapUnits.h"

#include "data/GameStateSetup.h"
#include "interpreter/InterpreterLinks.h"
#include "scene/SceneLinks.h"

// Derives the tile size, tick step and logical screen from the start-up record and the tick link
// on each call, replacing a tile size, step or scale below 1.
int ChipSize() {
    const int c = GetGameStateSetup().tileSize;
    return c >= 1 ? c : 32;
}

int TickStep() {
    const InterpreterLinks &links = GetInterpreterLinks();
    // Without the link, an update counts as one tick.
    const int s = links.tickStep ? links.tickStep() : 1;
    return s >= 1 ? s : 1;
}

int LogicalScreenWidth() {
    const GameStateSetup &s = GetGameStateSetup();
    return s.screenWidth / (s.scale >= 1 ? s.scale : 1);
}

int LogicalScreenHeight() {
    const GameStateSetup &s = GetGameStateSetup();
    return s.screenHeight / (s.scale >= 1 ? s.scale : 1);
}

SceneLinks &GetSceneLinks() {
    static SceneLinks links;
    return links;
}
