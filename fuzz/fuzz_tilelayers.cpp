// The tile map renderer's three passes over random maps: sizes, loops, zoom (0 and below too),
// scroll, chip size, window kind, the image-chip mode, attribute words, autotile frame counts
// (0 among them) and piece lists of any length, and tile numbers of every range (huge autotiles,
// pattern digits beyond 4). The graphs are stand-ins that the graphics layer refuses: what is
// checked is that every table and piece index stays inside its vector (the sanitizer build).
//
// Input: 16 header bytes, then 4 bytes per tile (little endian) for as many cells as there are.
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"
#include "scene/TileMapRenderer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<std::vector<int32_t>> g_lists;

const std::vector<int32_t> *FuzzList(int32_t entry) {
    return entry >= 0 && static_cast<size_t>(entry) < g_lists.size() ? &g_lists[static_cast<size_t>(entry)] : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 16) return 0;
    const uint8_t *h = data;
    static const int kChips[] = {16, 32, 40, 48};
    GameStateSetup &setup = GetGameStateSetup();
    setup.tileSize = kChips[h[0] & 3];
    setup.scale = (h[0] & 4) ? 2 : 1;
    setup.screenWidth = 320 * setup.scale * ((h[0] & 8) ? 2 : 1);
    setup.screenHeight = 240 * setup.scale * ((h[0] & 8) ? 2 : 1);
    ScreenState &screen = GetScreenState();
    screen = ScreenState();
    screen.mapBeyondEdges = h[1] & 1;
    screen.chipImageMode = (h[1] >> 1) & 1;
    screen.smoothMapZoom = (h[1] >> 2) & 1;
    MapState &map = GetMapState();
    map = MapState();
    map.mapData.header.width = 1 + h[2] % 40;
    map.mapData.header.height = 1 + h[3] % 40;
    map.mapData.ResizeMapLayers();
    map.loopX = h[1] & 8;
    map.loopY = h[1] & 16;
    // Zoom -4..3 (nothing drawn at 0 and below) or 25..200 (windows up to the 150-cell limit).
    map.zoomPercent = h[4] < 8 ? h[4] - 4 : 25 + h[4] % 176;
    map.zoomCenterX = static_cast<int8_t>(h[5]) * 8;
    map.zoomCenterY = static_cast<int8_t>(h[6]) * 8;
    map.mapAnimationCounter = h[7] * 13;
    map.shakeOffsetX = static_cast<int8_t>(h[8]);
    int32_t scrollX = static_cast<int16_t>(h[9] | (h[10] << 8)), scrollY = static_cast<int16_t>(h[11] | (h[12] << 8));
    map.tileAttributes.assign(h[13] % 80, 0);
    for (size_t i = 0; i < map.tileAttributes.size(); ++i) map.tileAttributes[i] = (h[14] + int(i) * 7) % 3 == 0 ? 0x10 : (i & 1) ? 0x100 : 0;

    // The stand-in graphic cache: entry 0 the base image, 1..31 the autotiles, 32.. chip images.
    const int pieceCount = h[15];
    g_lists.assign(40, {});
    for (size_t e = 0; e < g_lists.size(); ++e) g_lists[e].assign(static_cast<size_t>(1 + (pieceCount + int(e) * 5) % 300), 1 << 20);
    GetSceneLinks() = SceneLinks();
    GetSceneLinks().graphicList = FuzzList;

    const size_t cells = map.mapData.layers.size();
    const uint8_t *tiles = data + 16;
    const size_t given = (size - 16) / 4;
    for (size_t i = 0; i < cells && i < given; ++i) {
        uint32_t v;
        std::memcpy(&v, tiles + 4 * i, 4);
        map.mapData.layers[i] = static_cast<int32_t>(v & 0x7FFFFFFF);
    }

    // One renderer for the run (its tables are large); what a draw reads is set afresh.
    static TileMapRenderer *renderer = new TileMapRenderer(&map);
    TileMapRenderer &r = *renderer;
    r.drawClasses.clear();
    r.RefreshTileset();
    r.chipImageHandles.clear();
    r.chipFrameHandles.clear();
    r.chipRunColumn = r.chipRunRow = INT32_MIN;
    r.baseImageEntry = 0;
    for (int i = 0; i < kAutotileImages; ++i) {
        r.autotileImageEntries[size_t(i)] = i + 1;
        r.autotileLoaded[size_t(i)] = (pieceCount >> (i % 8)) & 1;
        r.autotileFrameCounts[size_t(i)] = (pieceCount + i) % 5;
    }
    for (size_t slot = 0; slot < 40; ++slot) {
        r.chipImageHandles.push_back(slot % 3 ? 1 << 20 : 0);
        r.chipFrameHandles.push_back(std::vector<int32_t>(slot % 4, 1 << 20));
    }
    screen.chipImages.frames.assign(40, h[7] % 5);
    screen.chipImages.step.assign(40, h[8] % 4);
    GetVisibleTileWindow().firstColumn = kWindowNotComputed;
    r.SetScroll(scrollX, scrollY);
    r.DrawLayer(0, 0);
    for (int row = -2; row < map.GetHeight() + 2; ++row) r.DrawLayer(1, row);
    r.DrawLayer(2, 0);
    for (int kind = 0; kind < 6; ++kind) r.GetAutotileInfo(kind, 1 + h[14] % 31, h[9], h[11], h[12] % 4 - 1, h[13] & 1);
    return 0;
}
