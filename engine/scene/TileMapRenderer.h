// The tile map renderer: draws the current map's three tile layers in three passes each drawn
// frame. Pass 0 draws every visible cell's layers up to the first tile of a higher draw class, pass
// 1 draws one map row's tiles of class 1 at its place among the character sprites, pass 2 draws what
// is left (class 2, above the characters). A 200 x 200 table remembers the last layer each window
// cell drew, so every visible layer is drawn once a frame.
//
// Tile numbers as the map holds them: 0..99999 basic tile n (chip n of the tile set's base image, 8
// chips a row); k x 100000 + four pattern digits for autotile k (1 the empty autotile, 2..32 the tile
// set's autotile images 0..30): digit q (top left, top right, bottom left, bottom right) picks the
// pattern row of that quarter, the animation frame picks the column. A tile's draw class comes from
// its attribute word (0x10: above the characters, 0x100: sorted with them by row).
//
// The image-chip mode (the screen state's chip-image mode 1) draws, in place of the tile set, one
// animated image per tile number from the screen state's chip-image lists, offset by their X and Y.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class MapState;

// Cells of the per-frame tables, in each direction.
constexpr int kTileTableSize = 200;
// The most window cells drawn in each direction.
constexpr int kMaxWindowCells = 150;
// firstColumn of a window that is not computed yet in this frame.
constexpr int32_t kWindowNotComputed = -99999;
// Autotile images of a tile set.
constexpr int kAutotileImages = 31;
// Tile numbers from here up are autotiles (k x kAutotileUnit + pattern); k above 32 is not drawn.
constexpr int32_t kAutotileUnit = 100000;
constexpr int32_t kFirstUndrawnTile = 3300000;
// Animation counter ticks per autotile frame.
constexpr int kAutotileFrameTicks = 20;

// The range of map cells drawn this frame, relative to the scroll origin's cell: written by the
// first pass of a drawn frame, read by the later passes, the characters' screen wrap and the depth
// order's top margin.
struct VisibleTileWindow {
    int32_t firstColumn = kWindowNotComputed;
    int32_t firstRow = -1;
    int32_t columnEnd = 0, rowEnd = 0;    // one past the last window column and row
    int32_t columnOffset = 1, rowOffset = 2;  // added to a window column or row to index the tables
};
VisibleTileWindow &GetVisibleTileWindow();

// Raised when the map's tiles changed (the chip commands in the image-chip mode): the image-chip
// mode's run table is rebuilt at its next pass 0, which clears it.
extern bool TileLayerCacheStale;

class TileMapRenderer {
public:
    // A renderer of `map` (the live map state when null): nothing loaded, then RefreshTileset.
    explicit TileMapRenderer(MapState *map = nullptr);
    TileMapRenderer(const TileMapRenderer &) = default;
    TileMapRenderer &operator=(const TileMapRenderer &) = default;
    // A renderer that is destroyed is no longer the current one.
    ~TileMapRenderer();

    // Loads the tile set's images and gives every tile attribute its draw class.
    void RefreshTileset();
    // Loads the map's base image and autotile images (tile mode) or the chip images (image-chip
    // mode) through the graphic cache, reporting images of the wrong size.
    void LoadTilesetImages();
    // The scroll origin of this frame in pixels (the map's display origin / 4).
    void SetScroll(int32_t x, int32_t y);
    // Draws pass 0, 1 (the map row `row` only) or 2. Makes this the current renderer.
    void DrawLayer(int pass, int32_t row);
    // A fact about the autotile with tile attribute index `tileIndex` (1..31) at half-tile cell
    // (halfX, halfY) of a layer: 0 its pattern digits + 1 (perQuarter: the cell's quarter's digit +
    // 1), 1 the current frame from 1, 2 its frame count, 3 the piece list index of the cell's quarter
    // (perQuarter 0: -1), 4 the counter ticks of a whole animation cycle, 5 tileIndex.
    int32_t GetAutotileInfo(int kind, int32_t tileIndex, int32_t halfX, int32_t halfY, int layer, int perQuarter) const;

    MapState *mapLayers;
    std::string loadedTilesetImageName;
    std::array<std::string, kAutotileImages> loadedAutotileImageNames;
    int32_t baseImageEntry = -1;
    std::array<int32_t, kAutotileImages> autotileImageEntries;
    std::array<int32_t, kAutotileImages> autotileFrameCounts;
    std::vector<uint8_t> drawClasses;   // per tile attribute index: 0 below, 1 by rows, 2 above
    std::array<uint8_t, kAutotileImages> autotileLoaded;
    int32_t animationPhase = 0;         // the map's animation counter / 20
    std::vector<int32_t> cellLayerDone;      // 200 x 200: the last layer each window cell drew, -1 none
    std::vector<int32_t> chipCellLayerDone;  // the same in the image-chip mode
    std::vector<int32_t> chipRunTable;       // image-chip mode: per window cell the next occupied column
    std::vector<int32_t> chipImageHandles;   // image-chip mode: the whole image of each slot (0 none)
    std::vector<std::vector<int32_t>> chipFrameHandles;
    int32_t scrollX = 0, scrollY = 0;
    // The wrapped first map column and row the run table was built for.
    int32_t chipRunColumn = INT32_MIN, chipRunRow = INT32_MIN;

private:
    struct Frame;
    void DrawTileLayer(int pass, int32_t row);
    void DrawChipImageLayer(int pass, int32_t row);
    void ComputeWindow(bool chipMode);
    // Draws the cells of one window row; false after the fatal report of a negative tile.
    bool DrawTileRow(const Frame &f, int pass, int32_t row);
    void DrawChipRow(const Frame &f, int pass, int32_t row);
    void BuildChipRunTable(int32_t firstColumn, int32_t columns, int32_t firstRow, int32_t rows);
    uint8_t DrawClass(int64_t index) const;
};

// The renderer that drew the map last (the Variable+ command's autotile facts); null before.
TileMapRenderer *CurrentTileMapRenderer();
void SetCurrentTileMapRenderer(TileMapRenderer *renderer);
