// The depth order of the map's characters (see DepthOrder.h).
#include "app/DepthOrder.h"

#include <algorithm>

namespace {

// Rows the walk looks below the first visible row.
constexpr int kScanRowsBeyondScreen = 30;
// Divided by the zoom percentage at its use: 30 extra rows at 100, 60 at 50.
constexpr int kScanRowsBeyondZoomed = 3000;

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(hi, std::max(lo, v)); }

// This and the two helpers below raise zero and negative settings to 1, since the values are used
// as divisors.
int SafeTile(int tileSize) { return tileSize >= 1 ? tileSize : 1; }

int SafeScale(int scale) { return scale >= 1 ? scale : 1; }

int SafeZoom(int zoom) { return zoom >= 1 ? zoom : 1; }

// The bucket of a key, or -1 when it lies outside the layer.
int64_t BucketOf(int64_t key, const DepthOrderBuckets &order, size_t layerSize) {
    const int64_t bucket = key + order.bucketOffset;
    return bucket >= 0 && bucket < static_cast<int64_t>(layerSize) ? bucket : -1;
}

// Appending keeps the order of the calls within a bucket, and the walk returns ids in that order,
// so of two characters in one bucket the one placed later is drawn later.
void Place(DepthOrderBuckets &order, int layer, int64_t key, int id) {
    std::vector<std::vector<int>> &buckets = order.layers[layer];
    const int64_t bucket = BucketOf(key, order, buckets.size());
    if (bucket >= 0) buckets[static_cast<size_t>(bucket)].push_back(id);
}

}  // namespace

// A tile of 48 gives 8 pixels and so 6 sub-rows; 32 gives 4 and so 8 sub-rows. Tiles under 8 would
// divide to 0, hence the floor of 1.
int DepthGranularity(int tileSize) {
    if (tileSize == 48) return 8;
    return std::max(1, tileSize / 8);
}

void BuildDepthOrder(DepthOrderBuckets &order, const DepthOrderScene &scene) {
    const int tile = SafeTile(scene.tileSize);
    const int g = DepthGranularity(tile);
    const int s = std::max(1, tile / g);
    const int scale = SafeScale(scene.screenScale);
    const int z = SafeZoom(scene.zoomPercent);
    const int64_t logicalHeight = scene.screenHeight / scale;
    const int64_t screenRows = logicalHeight / tile;
    const int64_t rows = std::max(0, scene.mapRows);

    int64_t windowRows = screenRows + 2;
    // The modulus of the keys below. A 15-row map of 32-pixel tiles gives 16 x 8 = 128, and 144 on
    // a 480-pixel screen, where the map is no taller than the screen.
    int64_t n = (rows + 1) * s;
    int64_t offset = 0;
    int64_t m = scene.topMarginRow;
    // At zoom 100, 480 pixels of 32-pixel tiles make 15 + 2 = 17 rows; at zoom 50 they make 30 + 4
    // = 34.
    const int64_t zoomedRows = logicalHeight * 100 / z / tile + 200 / z;
    if (scene.mapBeyondEdges == 1) {
        // At least one row above the map gets buckets: row -1 with 32-pixel tiles and a
        // granularity of 4 gives an offset of 8.
        m = std::min<int64_t>(m, -1);
        offset = std::max<int64_t>(0, -(m * tile / g));
        windowRows = std::max(windowRows, zoomedRows);
    }
    if (scene.chipImageMode == 1) {
        m = std::min<int64_t>(m, -1);
        offset = -(m * tile) / g;
        // Replaces the row count even when it is the smaller one, unlike the branch above, which
        // takes the larger.
        windowRows = zoomedRows;
    }
    if (rows <= screenRows) n += 2 * s;

    // The walk never looks past the scan limit, so no layer needs more buckets than that.
    int64_t scanRows = screenRows + kScanRowsBeyondScreen;
    if (scene.mapBeyondEdges == 1) scanRows = std::max(scanRows, logicalHeight * 100 / z / tile + kScanRowsBeyondZoomed / z);
    const int64_t scanLimit = scanRows * s;
    const int64_t layerSize = Clamp64(std::min(n + offset + 1, scanLimit), 0, scanLimit);

    order.granularity = g;
    order.tileSize = tile;
    order.bucketOffset = static_cast<int>(Clamp64(offset, 0, INT32_MAX));
    order.windowRows = static_cast<int>(Clamp64(windowRows, INT32_MIN, INT32_MAX));
    order.scanLimit = static_cast<int>(scanLimit);
    order.mapRows = static_cast<int>(rows);
    order.loopsVertically = scene.loopsVertically;
    for (auto &layer : order.layers) {
        layer.resize(static_cast<size_t>(layerSize));
        // Clearing the buckets one by one keeps their allocated memory for the next build.
        for (auto &bucket : layer) bucket.clear();
    }

    // Per character: its key (screen base Y / G) mod N, in 32 bits (N and G fit), and its reach:
    // characters are visible down to their cell's rows plus the window's rows.
    const int n32 = static_cast<int>(Clamp64(n, 1, INT32_MAX));
    const int64_t windowReach = windowRows * s;
    auto reach = [&](const DepthCharacter &c) { return static_cast<int64_t>(c.cellHeight / tile) * s + windowReach; };
    auto eventKey = [&](const DepthCharacter &c, int64_t *key) {
        *key = (c.screenBaseY / g) % n32;
        return *key + order.bucketOffset >= 0 && *key <= reach(c);
    };
    // The first pass puts pass-through events in layer 0, the second the other events in layer 1;
    // events drawn on top wait until the party is placed.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < scene.events.size(); ++i) {
            const DepthCharacter &e = scene.events[i];
            if (e.onTop || e.passThrough != (pass == 0)) continue;
            int64_t key = 0;
            if (eventKey(e, &key)) Place(order, pass, key, static_cast<int>(i));
        }
    }
    const int partyLayer = scene.player.onTop ? 2 : scene.player.passThrough ? 0 : 1;
    // Runs from the last follower to the first, so in a shared bucket follower 0 is drawn over
    // those behind it and the player, placed next, over them all. The limit of 5 keeps the ids
    // within -11 to -15.
    for (size_t f = std::min<size_t>(scene.followers.size(), 5); f-- > 0;) {
        const DepthCharacter &c = scene.followers[f];
        // A foot above the screen counts as key 0 here, while an event's negative key is kept as
        // far as the bucket offset allows.
        const int64_t key = std::max(0, c.screenBaseY / g) % n32;
        if (key <= reach(c)) Place(order, partyLayer, key, kDepthFirstFollowerId - static_cast<int>(f));
    }
    Place(order, partyLayer, std::max(0, scene.player.screenBaseY / g) % n32, kDepthPlayerId);
    for (size_t i = 0; i < scene.events.size(); ++i) {
        const DepthCharacter &e = scene.events[i];
        if (!e.onTop) continue;
        int64_t key = 0;
        if (eventKey(e, &key)) Place(order, 2, key, static_cast<int>(i));
    }
    // A phase of 0 is the right one for a start row Y of 0, so the remembered pair is valid before
    // the first walk.
    order.subRows = s;
    order.phaseStartY = 0;
    order.phase = 0;
    order.cursorLayer = 0;
    order.cursorBucket = 0;
    order.cursorItem = 0;
}

// Returns one id a call and keeps its place in the cursor, so a build must come before each walk.
// After the last bucket of layer 2 the cursor stays put and further calls return the end id again.
int NextInDepthOrder(DepthOrderBuckets &order, int startY) {
    const int tile = SafeTile(order.tileSize);
    const int g = order.granularity >= 1 ? order.granularity : 1;
    const int s = order.subRows >= 1 ? order.subRows : 1;
    // The phase depends on startY only; the walk of a frame asks with one startY.
    if (startY != order.phaseStartY) {
        order.phaseStartY = startY;
        // With startY 12, granularity 4 and 8 sub-rows this is 8 - 3 = 5. The outer remainder
        // turns 8 into 0 and brings negative start rows into range too.
        order.phase = (s - ((startY / g) % s)) % s;
    }
    const int p = order.phase;
    for (;;) {
        if (order.cursorLayer < 0 || order.cursorLayer > 2) return kDepthEndId;
        const std::vector<std::vector<int>> &layer = order.layers[order.cursorLayer];
        const int n = static_cast<int>(std::min<int64_t>(order.scanLimit, static_cast<int64_t>(layer.size())));
        if (order.cursorBucket >= n) {
            if (order.cursorLayer == 2) return kDepthEndId;
            ++order.cursorLayer;
            order.cursorBucket = order.cursorItem = 0;
            continue;
        }
        const std::vector<int> &bucket = layer[static_cast<size_t>(order.cursorBucket)];
        if (order.cursorItem < static_cast<int>(bucket.size())) return bucket[static_cast<size_t>(order.cursorItem++)];
        // The cursor moves on before a row id is returned, so each row comes once, after the
        // characters of its own bucket and before those of the next.
        const int b = order.cursorBucket++;
        order.cursorItem = 0;
        if (order.cursorLayer != 1 || b % s != p) continue;
        const int64_t k = (static_cast<int64_t>(b) - order.bucketOffset) / s;
        int64_t row;
        // Integer division rounds toward zero, so with 32-pixel tiles (0 - 4) / 32 is 0, not -1;
        // this case and the next subtract the missing row themselves. For startY 0 and an offset
        // of 8, bucket 8 gives row -1 and bucket 16 row 0.
        if (startY >= 0 && startY < g)
            row = k + (static_cast<int64_t>(startY) - g) / tile - 1;
        else if (b < order.bucketOffset)
            row = k + startY / tile - 1;
        else
            row = k + (static_cast<int64_t>(startY) - g) / tile;
        // Adds just enough whole map heights to make the row non-negative: row -1 of 15 becomes
        // 14.
        if (order.loopsVertically && order.mapRows > 0 && row < 0) row += ((-row + order.mapRows - 1) / order.mapRows) * order.mapRows;
        // Rows still above the map share the id -998, which cannot be mistaken for a map row
        // (-1000 and below), a party member or the end.
        if (row <= -1) row = -2;
        return static_cast<int>(kDepthRowBase - Clamp64(row, -2, INT32_MAX + int64_t(kDepthRowBase)));
    }
}

int StartRowY(int displayOriginY, int mapRows, int tileSize, int screenHeight, int chipImageMode) {
    const int64_t height = static_cast<int64_t>(std::max(0, mapRows)) * SafeTile(tileSize);
    // Returns before the remainder below would divide by zero.
    if (height <= 0) return displayOriginY;
    int64_t y = displayOriginY % height;
    if (chipImageMode != 1) {
        if (y < 0) y += height;
        return static_cast<int>(y);
    }
    // For 20 rows of 32 pixels on a 480-pixel screen the limit is (20 - 15) x 32 = 160, so a Y of
    // 200 becomes 200 - 640 = -440. The result may be negative in this mode.
    const int64_t above = (static_cast<int64_t>(mapRows) - screenHeight / SafeTile(tileSize)) * SafeTile(tileSize);
    while (y > above) y -= height;
    return static_cast<int>(y);
}
