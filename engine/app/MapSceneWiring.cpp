// The program's wiring of the map (see MapSceneWiring.h).
#include "app/MapSceneWiring.h"

#include "app/DepthOrder.h"
#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"
#include "scene/GamePlayer.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"

namespace {

DepthCharacter DepthOf(const Game_Character &c) {
    DepthCharacter d;
    d.screenBaseY = c.GetScreenBaseY(true);
    d.cellHeight = c.sheetCellHeight;
    d.passThrough = c.passThrough != 0;
    d.onTop = c.drawnOnTop != 0;
    return d;
}

}  // namespace

void InstallMapScene() {
    InstallMapInterpreterLinks();
    GetSceneLinks().compileCommonEvents = [] { RUN_SUBSYSTEM_STEP(compileCommonEvents); };

    SubsystemSteps &s = g_SubsystemSteps;
    // Title pass.
    s.replaceGameObjects = [] {
        GetGamePlayer() = Game_Player();
        GetGamePlayer().SetGraphic(GetGameSettings().PlayerGraphicFile());
        GetMapState() = MapState();
    };
    s.setNoCurrentMap = [] { GetMapState().mapId = -1; };
    s.loadTilesetData = [] { GetMapState().tilesets.LoadTilesetData(); };
    // The game frame.
    s.currentMapId = [] { return static_cast<int>(GetMapState().mapId); };
    s.loadMap = [](int mapId) { GetMapState().LoadMap(mapId); };
    s.playMapSounds = [] { GetMapState().PlayMapAudio(); };
    s.updateMapFrame = [] { GetMapState().UpdateFrame(); };
    // After a map change or a load the events choose their pages again; after a load they keep the
    // appearance the save restored.
    s.updateMapOnce = [](bool refreshAfterLoad) {
        MapState &map = GetMapState();
        map.eventsNeedRefresh = true;
        PostLoadUpdateFlag = refreshAfterLoad;
        map.UpdateFrame();
        PostLoadUpdateFlag = false;
    };
    s.reloadTileLayersAfterLoad = [] {
        if (!TileLayersMissingFlag) return;
        MapState &map = GetMapState();
        map.ReloadTiles(map.mapId);
        TileLayersMissingFlag = false;
    };
    s.displayOrigin = [](int *x, int *y) {
        const MapState &map = GetMapState();
        *x = map.displayX;
        *y = map.displayY;
    };
    s.describeDepthScene = [](DepthOrderScene &scene) {
        const MapState &map = GetMapState();
        scene.mapRows = map.GetHeight();
        scene.loopsVertically = map.loopY;
        scene.zoomPercent = map.zoomPercent;
        scene.events.clear();
        scene.events.reserve(map.events.size());
        for (const Game_Event &e : map.events) scene.events.push_back(DepthOf(e));
        scene.player = DepthOf(GetGamePlayer());
    };
}
