// The map the party is on: its data as the map file gives it, its tile set and the per-tile
// attribute and tag tables, the live map events, the common-event runners, the display origin with
// its scroll, the map shake and the map zoom.
//
// One global MapState is the live one (GetMapState); every saved-game snapshot holds another,
// filled from and written to save section 1 (MapSave.cpp). The frame runs UpdateFrame once per
// update and LoadMap at a map change. The tile and passability queries are MapQueries.cpp, the
// scroll, shake and zoom MapEffects.cpp.
#pragma once

#include "data/CommonEvent.h"
#include "data/MapData.h"
#include "data/Tileset.h"
#include "scene/GameEvent.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One axis of the map shake: P (power squared), V (speed squared), F (frames left plus one; 0
// stopped), O (the current amount) and D (its direction, +1 or -1).
struct MapShakeAxis {
    int32_t power = 0;
    int32_t speed = 0;
    int32_t frames = 0;
    int32_t amount = 0;
    int32_t direction = 1;
};

// The map-change counter of the tile animation wraps here.
constexpr int32_t kMapAnimationCounterWrap = 2400000;
// Autotile image slots of the map state (slots 0..30 hold the tile set's images 1..31).
constexpr int kAutotileImageSlots = 32;
// The layer value of an empty cell is kEmptyTile (data/MapData.h); values from it up are autotiles.
constexpr int kTileLayers = 3;

class MapState {
public:
    MapState();
    void Reset();

    // ---- The map --------------------------------------------------------------------------------------
    // Makes map n current: its file, tile set, events, runners, panorama and loop settings. A map
    // file that fails sets the scene mode to -1 and returns.
    void LoadMap(int n);
    // Makes tile set `number` the map's (an empty one for a number outside the list): its image
    // names, its attribute table (and the saved copy the chip-setting command restores) and tags.
    void UseTileset(int32_t number);
    // Reads map n's file and takes only its tile layers (with the size they have there).
    void ReloadTiles(int n);
    int32_t GetWidth() const { return mapData.header.width; }
    int32_t GetHeight() const { return mapData.header.height; }
    // Plays the map's BGM and BGS through the sound manager's links.
    void PlayMapAudio();
    // Refreshes every event and common-event runner (with a map); clears the refresh request.
    void RefreshEvents();
    // One update: the refresh, scroll, shake, zoom, every event and the tile animation counter.
    void UpdateFrame();
    // The live event of a map event ID, or null when the map has none.
    Game_Event *FindEvent(int32_t eventId);

    // ---- Save section 1 (MapSave.cpp) -------------------------------------------------------------------
    // Writes in the layout of the save stream's format version (the save writer's is the current
    // one). False never; kept for the section table.
    bool WriteSave() const;
    // Reads the section; live loads map mapId first and reports a map that lost events. False (the
    // stream's overrun flag set) on a short or damaged section, with what was read kept.
    bool ReadSave(bool live);

    // ---- Tile and passability queries (MapQueries.cpp) ---------------------------------------------------
    int32_t GetTileAt(int cx, int cy, int layer) const;
    bool IsInsideMap(int cx, int cy) const;
    bool IsPassable(int cx, int cy, int dir, int mode) const;
    bool IsCellOpen(int cx, int cy) const;
    bool IsBushAt(int cx, int cy) const;
    // The counter test's mode comes from basic byte setting 8 (0: half-tile steps).
    bool IsCounterAt(int cx, int cy) const;
    uint8_t GetTileTagAt(int cx, int cy) const;

    // ---- Scroll, shake and zoom (MapEffects.cpp) ---------------------------------------------------------
    void StartScroll(int dx, int dy, int speed);
    bool IsScrolling() const { return scrollRemainingX > 0 || scrollRemainingY > 0; }
    void ScrollLeft(int n);
    void ScrollRight(int n);
    void ScrollUp(int n);
    void ScrollDown(int n);
    // axis 0 shakes vertically, 1 horizontally; other axes do nothing.
    void StartMapShake(int power, int speed, int axis, int frames);
    void StopMapShake();
    void UpdateShake();
    void StartZoom(int cx, int cy, int percent, int frames);

    // ---- Fields ------------------------------------------------------------------------------------------
    Tileset tileset;
    MapData mapData;
    std::vector<CommonEvent> commonEvents;  // travels with copies of the state; nothing reads it
    int32_t mapId = -1;
    int32_t displayX = 0, displayY = 0;     // quarter pixels
    int32_t scrollDirectionX = 0, scrollDirectionY = 0;  // 4 left, 6 right; 8 up, 2 down
    int32_t scrollRemainingX = 0, scrollRemainingY = 0;  // quarter pixels, never negative
    int32_t scrollStepX = 4, scrollStepY = 4;
    std::string tilesetImageName;
    std::vector<std::string> autotileImageNames = std::vector<std::string>(kAutotileImageSlots);
    bool eventsNeedRefresh = false;
    std::vector<uint8_t> tileTags;
    std::vector<int32_t> tileAttributes;
    std::vector<int32_t> originalTileAttributes;
    std::vector<Game_Event> events;
    int32_t mapAnimationCounter = 0;
    bool loopX = false, loopY = false;
    int32_t shakeOffsetX = 0, shakeOffsetY = 0;  // pixels
    MapShakeAxis shakeHorizontal, shakeVertical;
    std::vector<int32_t> reservedValues;
    TilesetList tilesets;
    int32_t zoomTargetX = 0, zoomStartX = 0, zoomTargetY = 0, zoomStartY = 0;
    int32_t zoomTargetPercent = 100, zoomStartPercent = 100;
    int32_t zoomTotalFrames = 0, zoomFramesLeft = 0;
    int32_t zoomCenterX = 0, zoomCenterY = 0, zoomPercent = 100;
    std::map<std::string, int32_t> eventIdsByName;

    // Makes `next` the event list. During the events' update the old list is kept until the update
    // ends, so the event being updated (and its running interpreter) stays where it is.
    void ReplaceEvents(std::vector<Game_Event> next);

private:
    bool updatingEvents = false;
    std::vector<std::vector<Game_Event>> retiredEvents;

    // The tile set by number (a number outside the list gives an empty one) and its tables.
    void TakeTileset(int32_t number);
    void ApplyPanoramaSetting(int n);
    void UpdateScroll();
    void UpdateZoom();
    void UpdateShakeAxis(MapShakeAxis &axis, int tickStep);
    // The topmost non-empty tile of a cell at or below `layer` and its layer (MapQueries.cpp).
    int32_t TopmostTile(int cx, int cy, int &layer) const;
    bool FootCellPasses(int c, int r, int i, int cx, int cy, int dir, int mode) const;
};

// The live map state.
MapState &GetMapState();

// Raised by ReadSave when section 1 carried no tile layers; the frame then runs ReloadTiles and
// clears it.
extern bool TileLayersMissingFlag;
// Raised by the frame around the first update after a save was loaded: Game_Event::Refresh then
// keeps the appearance the save restored.
extern bool PostLoadUpdateFlag;

// The test-play reload of the game data: common events, databases, tile sets, the sound manager
// and the current map (its display origin kept).
void ReloadChangedGameData();
