// The program's wiring of the map (see MapSceneWiring.h).
#include "app/MapSceneWiring.h"

#include "app/DepthOrder.h"
#include "app/EnginePaths.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/GameSettings.h"
#include "data/SceneControl.h"
#include "data/ScreenState.h"
#include "scene/CharacterSprite.h"
#include "scene/GamePlayer.h"
#include "scene/GraphicCache.h"
#include "scene/MapChipCommands.h"
#include "scene/MapCommands.h"
#include "scene/MapSceneLayers.h"
#include "scene/MapSceneLinks.h"
#include "scene/MapState.h"
#include "scene/MaskScreen.h"
#include "scene/SceneLinks.h"
#include "scene/VariablePlusCommand.h"
#include "sound/SoundManager.h"

#include "MdMemoryFacts.h"

#include <algorithm>
#include <climits>

namespace {

// Copies the facts the depth order compares out of a character. It serves events, the player and
// followers alike, so a new field filled here reaches all three lists of the depth scene.
DepthCharacter DepthOf(const Game_Character &c) {
    DepthCharacter d;
    d.screenBaseY = c.GetScreenBaseY(true);
    d.cellHeight = c.sheetCellHeight;
    d.passThrough = c.passThrough != 0;
    d.onTop = c.drawnOnTop != 0;
    return d;
}

}  // namespace

// Fills two tables of callbacks: the scene links the map code calls upward through, and the
// subsystem steps the program calls down through. The callbacks capture nothing and fetch the
// player, map, cache or layers anew at each call, so they keep working after replaceGameObjects or
// replaceMapLayers has run.
void InstallMapScene() {
    InstallMapInterpreterLinks();
    InstallMapCommands();
    InstallMapChipCommands();
    InstallVariablePlusCommand();
    SceneLinks &links = GetSceneLinks();
    links.compileCommonEvents = [] { RUN_SUBSYSTEM_STEP(compileCommonEvents); };
    links.softModeFlag = [] { return GetStartupState().softMode; };
    links.convertChipNumber = ConvertChipNumber;
    // Only the lowest bit counts: a switch value of 2 leaves the reports on, 3 suppresses them.
    links.positionReportSuppressed = [] { return (GetStartupState().positionWarningSwitch & 1) != 0; };
    links.firstDrawnTileRow = [] { return static_cast<int>(GetVisibleTileWindow().firstRow); };
    links.memoryMegabytes = [](bool available) {
        // With `available` set the figure is the machine's free physical memory, otherwise the
        // process's own working set. The division drops the fraction, so 1,572,864 bytes give 1,
        // and the cap is applied before the cast so that a huge value cannot turn negative.
        const uint64_t bytes = available ? PlatAvailablePhysicalBytes() : PlatWorkingSetBytes();
        return static_cast<int32_t>(std::min<uint64_t>(bytes / 1048576, INT32_MAX));
    };
    // The map's music (by row or by a sound text) and the test-play reload reach the game's sound
    // manager.
    links.playDbSound = [](int kind, int row, int fadeFrames, int startPosition, int tag) {
        GetSoundManager().PlayDbSound(kind, row, fadeFrames, startPosition, tag);
    };
    links.prepareSoundFromText = [](int kind, const std::string &text, int fadeFrames, int startPosition, int volume,
                                    int tempo, int loop) {
        // The sound manager takes these values in another order than the link does: loop moves
        // ahead of volume, and the start position goes after tempo. All of them are plain ints, so
        // the compiler would not notice a swap.
        return GetSoundManager().PrepareSoundFromText(kind, fadeFrames, loop, volume, tempo, startPosition, text);
    };
    links.applyBgmRawVolume = [](int volume) { GetSoundManager().ApplyBgmRawVolume(volume); };
    links.applyBgsRawVolume = [](int volume) { GetSoundManager().ApplyBgsRawVolume(volume); };
    links.resetSoundManager = [] { GetSoundManager().ResetSoundManager(); };
    // Character sheets come from the graphic cache: an entry per name, its whole image and pieces.
    links.loadGraphic = [](int nx, int ny, int unitMode, const std::string &name) -> int32_t {
        GraphicCache &cache = GetGraphicCache();
        // An empty name gives -1 without touching the cache, the same answer as a failed load.
        if (name.empty() || !cache.LoadGraphic(nx, ny, unitMode, name)) return -1;
        // The lookup uses find because operator[] would insert an entry of 0 for an unknown name,
        // which would pass for a real index.
        const auto found = cache.GraphicIndex.find(name);
        return found == cache.GraphicIndex.end() ? -1 : found->second;
    };
    links.graphicList = [](int32_t entry) -> const std::vector<int32_t> * {
        const std::vector<std::vector<int32_t>> &lists = GetGraphicCache().GraphicLists;
        // The sign is tested before the cast, since -1 as size_t would be a huge number; the -1 of
        // a failed loadGraphic therefore yields null here. The pointer leads into the cache's own
        // vector, so it must not be kept across a load that can grow or replace the lists.
        return entry >= 0 && static_cast<size_t>(entry) < lists.size() ? &lists[static_cast<size_t>(entry)] : nullptr;
    };
    links.setMaskScreenUse = [](int value) { SetMaskScreenUse(value); };

    SubsystemSteps &s = g_SubsystemSteps;
    // Title pass.
    s.replaceGameObjects = [] {
        // The player and the map state are overwritten in place, so references to them stay valid.
        // The graphic has to be set after the assignment, which would otherwise wipe it.
        GetGamePlayer() = Game_Player();
        GetGamePlayer().SetGraphic(GetGameSettings().PlayerGraphicFile());
        GetMapState() = MapState();
    };
    s.updatePlayer = [] { GetGamePlayer().UpdateByInput(true, true); };
    s.setNoCurrentMap = [] { GetMapState().mapId = -1; };
    s.loadTilesetData = [] { return GetMapState().tilesets.LoadTilesetData(); };
    // The game frame.
    s.currentMapId = [] { return static_cast<int>(GetMapState().mapId); };
    s.loadMap = [](int mapId) { GetMapState().LoadMap(mapId); };
    s.playMapSounds = [] { GetMapState().PlayMapAudio(); };
    s.updateMapFrame = [] { GetMapState().UpdateFrame(); };
    // After a map change or a load the events choose their pages again; after a load they keep the
    // appearance the save restored.
    s.updateMapOnce = [](bool refreshAfterLoad) {
        MapState &map = GetMapState();
        // Must be set before UpdateFrame, which is the update meant to see it.
        map.eventsNeedRefresh = true;
        // Raised only around this one update: left set, it would make later ordinary frames look
        // like the first one after a load.
        PostLoadUpdateFlag = refreshAfterLoad;
        map.UpdateFrame();
        PostLoadUpdateFlag = false;
    };
    s.reloadTileLayersAfterLoad = [] {
        // Without missing layers the step does nothing. The flag is cleared once the tiles of the
        // current map are reloaded, so one load leads to one reload however often the step is
        // called.
        if (!TileLayersMissingFlag) return;
        MapState &map = GetMapState();
        map.ReloadTiles(map.mapId);
        TileLayersMissingFlag = false;
    };
    // The player, the followers and the sprites.
    s.updatePlayerByInput = [](bool doInput, bool doUpdate) { GetGamePlayer().UpdateByInput(doInput, doUpdate); };
    s.transferPlayer = [](int x, int y) {
        Game_Player &player = GetGamePlayer();
        player.TransferTo(x, y);
        player.ResetStepAnimation();
        player.appliedShadowNumber = -1;
    };
    s.gatherFollowers = [] { GetGamePlayer().GatherFollowers(); };
    s.rebuildCharacterSprites = [] { GetCharacterSpriteSet().Rebuild(); };
    s.drawCharacterSprite = [](int depthId) { GetCharacterSpriteSet().Draw(depthId); };
    // Reading the request does not clear it; it stays true until clearCharacterGraphicsChanged
    // runs, which leaves the caller room to reload the chips in between.
    s.characterGraphicsChanged = [] { return ChipReloadRequest; };
    s.reloadEventSpriteChips = [] { GetCharacterSpriteSet().ReloadEventChips(); };
    s.clearCharacterGraphicsChanged = [] { ChipReloadRequest = false; };
    // A transfer's two-phase transition shows only the transition until its second phase.
    s.transferDrawsOnlyTransition = [] { return GetSceneControl().capturePending != 0; };
    s.displayOrigin = [](int *x, int *y) {
        const MapState &map = GetMapState();
        *x = map.displayX;
        *y = map.displayY;
    };
    // Rebuilds the scene description from the current state. The lists are cleared first because
    // the caller may pass the same object again, and the events keep the order of map.events, so
    // entry 3 of the scene is event entry 3 of the map.
    s.describeDepthScene = [](DepthOrderScene &scene) {
        const MapState &map = GetMapState();
        scene.mapRows = map.GetHeight();
        scene.loopsVertically = map.loopY;
        scene.zoomPercent = map.zoomPercent;
        // Takes the row as the visible tile window holds it at this moment; markTileRangeStale
        // resets only the window's first column, not this row.
        scene.topMarginRow = GetVisibleTileWindow().firstRow;
        scene.events.clear();
        scene.events.reserve(map.events.size());
        for (const Game_Event &e : map.events) scene.events.push_back(DepthOf(e));
        const Game_Player &player = GetGamePlayer();
        scene.player = DepthOf(player);
        scene.followers.clear();
        // Hidden followers leave the list empty, having been cleared just above, and so take no
        // part in the depth order.
        if (GetScreenState().followersShown)
            for (const Game_Character &f : player.followers) scene.followers.push_back(DepthOf(f));
    };

    // The map's layers: the tile renderer, the panorama and the fog.
    s.replaceMapLayers = ReplaceMapSceneLayers;
    s.refreshTileset = [](bool reloadImages) {
        TileMapRenderer &tiles = GetMapSceneLayers().tiles;
        // The tileset is refreshed on every call; the images are loaded again only on request, and
        // after the refresh.
        tiles.RefreshTileset();
        if (reloadImages) tiles.LoadTilesetImages();
    };
    s.updateScrollLayers = [] {
        MapSceneLayers &layers = GetMapSceneLayers();
        layers.panorama.UpdateScroll();
        layers.fog.UpdateScroll();
    };
    s.drawPanorama = [] { GetMapSceneLayers().panorama.Draw(); };
    // A drawn frame's tiles start from this frame's scroll origin and compute their window anew.
    s.markTileRangeStale = [] {
        const MapState &map = GetMapState();
        // The marker in the first column alone declares the whole window out of date.
        GetVisibleTileWindow().firstColumn = kWindowNotComputed;
        // The renderer's scroll is a quarter of the display origin: an origin of 128 becomes a
        // scroll of 32.
        GetMapSceneLayers().tiles.SetScroll(map.displayX / 4, map.displayY / 4);
    };
    s.drawTileLayer = [](int layer, int row) { GetMapSceneLayers().tiles.DrawLayer(layer, row); };
    s.drawFog = [] { GetMapSceneLayers().fog.Draw(); };
}
