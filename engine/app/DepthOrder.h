// The draw order of the map's characters: a bucket sort of the sprites by their screen Y over
// fixed sub-rows of the tile size, in three layers (pass-through characters under everything,
// the normal ones interleaved row by row with the middle tile layer, the ones drawn on top over
// it), walked once per drawn frame by the map scene.
//
// Sprite ids of the walk: 0 and up a map event (its index in event order), -10 the player, -11 to
// -15 followers 0 to 4, -1000 - r row r of the middle tile layer, -1 the end (the upper tile layer
// follows).
#pragma once

#include <cstdint>
#include <vector>

constexpr int kDepthPlayerId = -10;
constexpr int kDepthFirstFollowerId = -11;
constexpr int kDepthEndId = -1;
constexpr int kDepthRowBase = -1000;

// One character as the depth order sees it.
struct DepthCharacter {
    int screenBaseY = 0;   // the Y of the character's foot on the screen, in pixels
    int cellHeight = 0;    // the height of its drawn cell, in pixels
    bool passThrough = false;
    bool onTop = false;    // drawn over the middle tile layer
};

// What the build reads from the map, the screen state and the start-up.
struct DepthOrderScene {
    int tileSize = 32;
    int screenHeight = 480;     // the screen in pixels, the scale included
    int screenScale = 1;
    int mapRows = 0;
    bool loopsVertically = false;
    int mapBeyondEdges = 1;     // the screen state's setting: the map is drawn beyond its edges
    int chipImageMode = 0;
    int zoomPercent = 100;
    int topMarginRow = 0;       // the tile renderer's top margin row of this frame
    std::vector<DepthCharacter> events;      // in event order
    DepthCharacter player;
    std::vector<DepthCharacter> followers;   // followers 0 .. at most 4
};

struct DepthOrderBuckets {
    std::vector<std::vector<int>> layers[3];  // 0 lower, 1 middle, 2 upper
    int cursorBucket = 0, cursorItem = 0;
    int windowRows = 0;
    int cursorLayer = 0;
    int granularity = 4;        // G, pixels
    int bucketOffset = 0;       // buckets above the map's top row
    // Kept by the build for the walk.
    int tileSize = 32;
    int scanLimit = 0;          // L: buckets the walk looks at in each layer
    int subRows = 8;            // s: tile size / G
    int phaseStartY = 0, phase = 0;  // the walk's last start row Y and its phase p
    int mapRows = 0;
    bool loopsVertically = false;
};

// G: tile size / 6 for 48, tile size / 8 otherwise, never below 1.
int DepthGranularity(int tileSize);

// Sorts the scene's characters into the buckets and puts the cursor at the start. Every layer
// holds the buckets the walk can reach (at most the scan limit); a character whose bucket lies
// outside them is left out, as the walk would never reach it.
void BuildDepthOrder(DepthOrderBuckets &order, const DepthOrderScene &scene);

// The next sprite id in draw order; startY is the map scene's start row Y (StartRowY).
int NextInDepthOrder(DepthOrderBuckets &order, int startY);

// The start row Y of the map scene: the display origin's Y in pixels modulo the map's height in
// pixels, brought into 0 .. height - 1 (chip-image mode 0), or lowered by the height while above
// (map rows - screen rows) x tile size (chip-image mode 1). A map of 0 rows keeps the origin's Y.
int StartRowY(int displayOriginY, int mapRows, int tileSize, int screenHeight, int chipImageMode);
