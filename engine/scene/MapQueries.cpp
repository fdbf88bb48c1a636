// The questions asked about the current map's half-tile cells: the tile at a cell, passability for
// a step, an open cell, bushes, counters and tile tags (see MapState.h).
//
// A cell (x, y) covers a quarter of tile (x / 2, y / 2); a character at (x, y) stands on cells
// x..x+1 and y..y+1 with its feet on row y + 1. A tile number indexes the attribute and tag tables:
// 0 empty, 1..31 autotiles, 32 + n basic tile n.
#include "data/GameSettings.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"

#include <algorithm>

namespace {

// Attribute bits of a tile.
constexpr int32_t kBlocksDown = 0x01, kBlocksLeft = 0x02, kBlocksRight = 0x04, kBlocksUp = 0x08;
constexpr int32_t kClosed = 0x0F;
constexpr int32_t kLayerBelowDecides = 0x10;
constexpr int32_t kQuarterMode = 0x20;
constexpr int32_t kBush = 0x40;
constexpr int32_t kCounter = 0x80;
constexpr int32_t kSeeThrough = 0x200;

// The bit of a direction (0 and others: none).
int32_t DirectionBit(int dir) {
    switch (dir) {
    case 2: return kBlocksDown;
    case 4: return kBlocksLeft;
    case 6: return kBlocksRight;
    case 8: return kBlocksUp;
    default: return 0;
    }
}

bool Odd(int v) { return (v & 1) != 0; }

// The quarter of its tile that cell (c, r) covers is blocked.
bool QuarterBlocked(int32_t a, int c, int r) {
    const int32_t bit = Odd(r) ? (Odd(c) ? kBlocksDown : kBlocksLeft) : (Odd(c) ? kBlocksRight : kBlocksUp);
    return (a & bit) != 0;
}

}  // namespace

int32_t MapState::GetTileAt(int cx, int cy, int layer) const {
    const int64_t w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0 || layer < 0 || layer >= kTileLayers) return 0;
    if (mapData.layers.size() < static_cast<size_t>(kTileLayers * w * h)) return 0;
    const int32_t x = WrapInto(cx, 2 * w), y = WrapInto(cy, 2 * h);
    const int32_t v = mapData.Tile(layer, x / 2, y / 2);
    return v >= kEmptyTile ? v / kEmptyTile - 1 : v + 32;
}

bool MapState::IsInsideMap(int cx, int cy) const {
    const int64_t w = GetWidth(), h = GetHeight();
    const bool insideX = loopX || (cx >= 0 && cx < 2 * w - 1);
    const bool insideY = loopY || (cy >= 0 && cy < 2 * h);
    return insideX && insideY;
}

int32_t MapState::TopmostTile(int cx, int cy, int &layer) const {
    int32_t tile = GetTileAt(cx, cy, layer);
    while (tile == 0 && layer > 0) tile = GetTileAt(cx, cy, --layer);
    return tile;
}

bool MapState::FootCellPasses(int c, int r, int i, int cx, int cy, int dir, int mode) const {
    const int32_t b = DirectionBit(dir);
    int layer = kTileLayers - 1;
    int32_t tile = TopmostTile(c, r, layer);
    for (;;) {
        if (tile < 0 || static_cast<size_t>(tile) >= tileAttributes.size()) return false;
        const int32_t a = tileAttributes[static_cast<size_t>(tile)];
        if (a & kQuarterMode) {
            if (mode == 2 ? (a & kClosed) != 0 : QuarterBlocked(a, c, r)) return false;
        } else {
            if (dir == 6 && i == 0 && (a & kBlocksRight) && Odd(cx)) return false;
            if (dir == 4 && i == 1 && (a & kBlocksLeft) && Odd(cx)) return false;
            if (mode == 1 && (a & b)) {
                if ((dir == 6 || dir == 4) && i == 0 && !Odd(cx)) return false;
                if (dir == 2 && !Odd(cy)) return false;
                if (dir == 8 && Odd(cy)) return false;
            }
            if (mode == 2 && (a & b)) return false;
            if ((a & kClosed) == kClosed) return false;
        }
        // A see-through tile lets the layer below decide too.
        if (!(a & kSeeThrough) || layer == 0) return true;
        --layer;
        tile = TopmostTile(c, r, layer);
    }
}

bool MapState::IsPassable(int cx, int cy, int dir, int mode) const {
    if (cy == INT32_MAX || !IsInsideMap(cx, cy + 1)) return false;
    for (int i = 0; i < 2; ++i)
        if (!FootCellPasses(cx + i, cy + 1, i, cx, cy, dir, mode)) return false;
    return true;
}

bool MapState::IsCellOpen(int cx, int cy) const {
    const int64_t w = GetWidth(), h = GetHeight();
    if (!loopX && (cx < 0 || cx >= 2 * w)) return false;
    if (!loopY && (cy < 0 || cy >= 2 * h)) return false;
    int layer = kTileLayers - 1;
    int32_t tile = TopmostTile(cx, cy, layer);
    for (;;) {
        // A tile beyond the attribute table counts as closed.
        if (tile < 0 || static_cast<size_t>(tile) >= tileAttributes.size()) return false;
        const int32_t a = tileAttributes[static_cast<size_t>(tile)];
        if ((a & kClosed) == kClosed) return false;
        if (a & kSeeThrough) {
            if (layer == 0) return true;
        } else if (a & kQuarterMode) {
            return !QuarterBlocked(a, cx, cy);
        } else if (!(a & kLayerBelowDecides) || layer == 0) {
            return true;
        }
        --layer;
        tile = TopmostTile(cx, cy, layer);
    }
}

bool MapState::IsBushAt(int cx, int cy) const {
    if (mapId == -1 || tileAttributes.empty()) return false;
    // A tile beyond the table counts as its last entry.
    auto attribute = [this](int32_t tile) {
        const size_t last = tileAttributes.size() - 1;
        return tileAttributes[tile < 0 || static_cast<size_t>(tile) > last ? last : static_cast<size_t>(tile)];
    };
    for (int layer = kTileLayers - 1; layer >= 0; --layer) {
        if ((attribute(GetTileAt(cx, cy + 1, layer)) & kBush) && (attribute(GetTileAt(cx + 1, cy + 1, layer)) & kBush))
            return true;
    }
    return false;
}

bool MapState::IsCounterAt(int cx, int cy) const {
    if (mapId == -1) return false;
    auto counter = [this](int32_t tile) {
        return tile >= 0 && static_cast<size_t>(tile) < tileAttributes.size() &&
               (tileAttributes[static_cast<size_t>(tile)] & kCounter) != 0;
    };
    if (GetGameSettings().bytes[8] != 0) {
        for (int layer = kTileLayers - 1; layer >= 0; --layer)
            if (counter(GetTileAt(cx, cy, layer))) return true;
        return false;
    }
    // Half-tile steps: the six cells around (cx, cy) and below, all on the map (or around it).
    const int64_t w = GetWidth(), h = GetHeight();
    const int64_t x0 = int64_t(cx) - 1, x1 = int64_t(cx) + 1, y1 = int64_t(cy) + 1;
    if (!loopX && (x0 < 0 || x1 >= 2 * w)) return false;
    if (!loopY && (cy < 0 || y1 >= 2 * h)) return false;
    for (int layer = kTileLayers - 1; layer >= 0; --layer)
        for (int64_t yy = cy; yy <= y1; ++yy)
            for (int64_t xx = x0; xx <= x1; ++xx)
                if (counter(GetTileAt(static_cast<int>(xx), static_cast<int>(yy), layer))) return true;
    return false;
}

uint8_t MapState::GetTileTagAt(int cx, int cy) const {
    if (mapId == -1) return 0;
    auto tag = [this](int32_t tile) -> uint8_t {
        return tile >= 0 && static_cast<size_t>(tile) < tileTags.size() ? tileTags[static_cast<size_t>(tile)] : 0;
    };
    for (int layer = kTileLayers - 1; layer >= 0; --layer) {
        const uint8_t a = tag(GetTileAt(cx, cy + 1, layer)), b = tag(GetTileAt(cx + 1, cy + 1, layer));
        if (a != 0 || b != 0) return std::max(a, b);
    }
    return 0;
}
