// The tile map renderer (see TileMapRenderer.h).
#include "scene/TileMapRenderer.h"

#include "data/DataServices.h"
#include "data/DataText.h"
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"
#include "scene/MapUnits.h"
#include "scene/SceneGraphics.h"
#include "scene/SceneLinks.h"

#include "MdGfx.h"

#include <algorithm>
#include <cstdlib>

// Draws the map's tile layers in passes, holding back tiles whose class is above the current pass
// so that sprites can go between them. DrawLayer picks one of two modes, square tiles cut from a
// tile set or one freely sized image per chip slot; both visit the cells of one shared visible
// window and remember per cell the last layer drawn. Pass 0 has to come first in a frame, after
// SetScroll: it applies the shake to the scroll, clears that memory and computes the window, and
// later passes continue from there. The flag below forces the next pass 0 of the image-chip mode
// to rebuild its table of occupied columns, so an edit of the map's tiles has to set it.
bool TileLayerCacheStale = false;

namespace {

// Size of the per-cell tables, which are indexed by table row * kTileTableSize + table column; the
// window offsets turn negative window cells into valid table cells.
constexpr int kTableCells = kTileTableSize * kTileTableSize;
// Tile attribute bits that choose the draw class.
constexpr int32_t kAboveCharacters = 0x10, kSortedByRow = 0x100;
// Tile attribute indexes: 0 empty, 1..31 autotiles, 32 + n basic tile n.
constexpr int kFirstBasicTileIndex = 32;
constexpr int kBaseTileColumns = 8;
// Autotile pattern rows; the empty autotile's numbers in the image-chip mode.
constexpr int kAutotilePatterns = 5;
constexpr int32_t kEmptyAutotileAllJoined = 104444;
// Basic tile n is chip slot n + 33 in the image-chip mode; rows above the window it draws.
constexpr int kChipSlotOfBasicTile = 33;
constexpr int kChipExtraRowsAbove = 10;

// Not owned: DrawTileLayer sets it to the renderer that is drawing, and that renderer's destructor
// clears it.
TileMapRenderer *g_currentRenderer = nullptr;

void ReportTileError(const std::string &line1, const std::string &line2, const std::string &line3) {
    const DataServices &services = GetDataServices();
    if (services.reportError) services.reportError(true, line1, line2, line3);
}

// At least 1, because ComputeWindow divides the screen size by it.
int TileScale() {
    const int s = GetGameStateSetup().scale;
    return s >= 1 ? s : 1;
}

// Truncating remainder in 64 bits (the renderer's arithmetic).
int64_t Mod(int64_t a, int64_t b) { return b == 0 ? 0 : a % b; }

int32_t Clamp32(int64_t v) { return ClampToInt32(v); }

}  // namespace

// One window for the whole program, so pass 0 of a second renderer replaces the window that the
// first one's later passes would use.
VisibleTileWindow &GetVisibleTileWindow() {
    static VisibleTileWindow window;
    return window;
}

TileMapRenderer *CurrentTileMapRenderer() { return g_currentRenderer; }
void SetCurrentTileMapRenderer(TileMapRenderer *renderer) { g_currentRenderer = renderer; }

// What one DrawLayer call reads once: the units, the zoom, the map and the loaded images.
struct TileMapRenderer::Frame {
    // Zoom in percent; its centre is in game pixels and stays at the same place on the screen at
    // any zoom.
    int64_t c = 32, s = 1, zoom = 100, centreX = 0, centreY = 0;
    bool plain = true, smooth = false;
    int64_t width = 0, height = 0;
    const std::vector<int32_t> *tiles = nullptr;  // the map's layers
    const std::vector<int32_t> *base = nullptr;   // the base image's graphs
    std::array<const std::vector<int32_t> *, kAutotileImages> autotiles{};
    int64_t tileCount = 0;
    bool loopX = false, loopY = false;

    // The map, units and zoom of this call; false when the map has no tiles to draw.
    bool Read(const MapState &map) {
        width = map.GetWidth();
        height = map.GetHeight();
        // Tile does no range check of its own; this size test, with coordinates wrapped into the
        // map by the callers, is what keeps its index inside the vector.
        if (width <= 0 || height <= 0 || map.mapData.layers.size() < static_cast<size_t>(kTileLayers * width * height))
            return false;
        tiles = &map.mapData.layers;
        c = ChipSize();
        s = TileScale();
        zoom = map.zoomPercent;
        centreX = map.zoomCenterX;
        centreY = map.zoomCenterY;
        plain = s == 1 && zoom == 100;
        smooth = GetScreenState().smoothMapZoom == 1;
        loopX = map.loopX;
        loopY = map.loopY;
        return true;
    }
    // Tiles lie layer by layer, then column by column, with the rows of a column next to each
    // other. On a map 20 wide and 15 high, layer 1 at x 2, y 3 is (20 + 2) * 15 + 3 = 333.
    int32_t Tile(int layer, int64_t x, int64_t y) const {
        return (*tiles)[static_cast<size_t>((layer * width + x) * height + y)];
    }
    // A graph drawn at (x, y) in game pixels, w x h of them, with the screen scale and the zoom.
    void Draw(int32_t graph, int64_t x, int64_t y, int64_t w, int64_t h) const {
        // At scale 1 and zoom 100 the graph is drawn in its own size; w and h play no part.
        if (plain) {
            BlitGraph(Clamp32(x), Clamp32(y), graph, 1);
            return;
        }
        const double f = double(zoom - 100) / 100.0;
        // Moves a point away from the zoom centre by its distance times (zoom - 100) / 100. With
        // scale 1, zoom 200 and centre 160, a 32 pixel tile at 192 runs from 224 to 288. Both
        // edges go through the same formula, so a tile's right edge falls exactly on its
        // neighbour's left edge.
        auto zx = [&](int64_t v) { return double(v * s) + double(v * s - centreX * s) * f; };
        auto zy = [&](int64_t v) { return double(v * s) + double(v * s - centreY * s) * f; };
        const double x1 = zx(x), y1 = zy(y), x2 = zx(x + w), y2 = zy(y + h);
        if (smooth) {
            // The bottom edge reaches half a zoomed pixel further, so a piece overlaps the one
            // below it: one screen pixel at scale 1 and zoom 200.
            BlitGraphStretchedF(float(x1), float(y1), float(x2), float(y2 + 0.5 * double(s * zoom) / 100.0), graph, 1);
        } else {
            // Converting a double outside the int range is undefined, so the value is limited
            // first.
            auto i = [](double v) { return static_cast<int>(std::max(-2e9, std::min(2e9, v))); };
            BlitGraphStretched(i(x1), i(y1), i(x2), i(y2), graph, 1);
        }
    }
};

// A null map means the game's own map state. The map is borrowed and has to outlive the renderer.
// In the done tables -1 means that no layer of the cell has been drawn yet.
TileMapRenderer::TileMapRenderer(MapState *map)
    : mapLayers(map ? map : &GetMapState()), cellLayerDone(kTableCells, -1), chipCellLayerDone(kTableCells, -1),
      chipRunTable(kTableCells, 0) {
    autotileImageEntries.fill(-1);
    autotileFrameCounts.fill(0);
    autotileLoaded.fill(0);
    drawClasses.assign(mapLayers->tileAttributes.size(), 0);
    RefreshTileset();
    scrollX = scrollY = 0;
    animationPhase = 0;
}

TileMapRenderer::~TileMapRenderer() {
    if (g_currentRenderer == this) g_currentRenderer = nullptr;
}

// An index outside the table counts as class 0, which is drawn in pass 0.
uint8_t TileMapRenderer::DrawClass(int64_t index) const {
    return index >= 0 && static_cast<size_t>(index) < drawClasses.size() ? drawClasses[static_cast<size_t>(index)] : 0;
}

// The images are loaded first because that may lengthen the map's attribute list, from which the
// classes are then derived. The 0x10 bit wins over 0x100: 0x110 gives class 2, 0x100 class 1, and
// neither bit class 0.
void TileMapRenderer::RefreshTileset() {
    LoadTilesetImages();
    const std::vector<int32_t> &attributes = mapLayers->tileAttributes;
    if (drawClasses.size() < attributes.size()) drawClasses.resize(attributes.size(), 0);
    for (size_t i = 0; i < attributes.size(); ++i)
        drawClasses[i] = (attributes[i] & kAboveCharacters) ? 2 : (attributes[i] & kSortedByRow) ? 1 : 0;
}

void TileMapRenderer::LoadTilesetImages() {
    MapState &map = *mapLayers;
    ScreenState &screen = GetScreenState();
    const int c = ChipSize();
    if (screen.chipImageMode == 1) {
        const size_t slots = screen.chipImages.file.size();
        // A slot without a name or a loadable image keeps handle 0, which DrawChipRow takes as
        // nothing to draw.
        chipImageHandles.assign(slots, 0);
        chipFrameHandles.assign(slots, {});
        screen.chipImageWork.assign(slots, 0);
        for (size_t slot = 0; slot < slots; ++slot) {
            const std::string &name = screen.chipImages.file[slot];
            if (name.empty()) continue;
            const int frames = slot < screen.chipImages.frames.size() ? std::max(1, screen.chipImages.frames[slot]) : 1;
            const std::vector<int32_t> *list = SceneGraphicList(LoadSceneGraphic(1, frames, 0, name));
            if (!list || list->empty()) continue;
            // Entry 0 of a graphic's list is the whole graph and the pieces follow from entry 1;
            // the tile code relies on the same layout.
            chipImageHandles[slot] = (*list)[0];
            chipFrameHandles[slot].assign(list->begin() + 1, list->end());
            int w = 0, h = 0;
            // Packs the size of the first frame into one number, width * 10000 + height: 32 x 48
            // becomes 320048.
            if (list->size() > 1 && GetGraphDimensions((*list)[1], &w, &h) == 0)
                screen.chipImageWork[slot] = Clamp32(int64_t(w) * 10000 + h);
        }
        return;
    }
    if (screen.chipImageMode != 0) return;

    loadedTilesetImageName = map.tilesetImageName;
    for (int i = 0; i < kAutotileImages; ++i)
        loadedAutotileImageNames[size_t(i)] =
            size_t(i) < map.autotileImageNames.size() ? map.autotileImageNames[size_t(i)] : std::string();
    const std::string advice = DataMessageText("このままでは強制終了の可能性があります。");
    const std::string choose = DataMessageText("「タイルセット設定」で適切なタイル用ファイルを選択してください");

    baseImageEntry = -1;
    if (!loadedTilesetImageName.empty()) {
        baseImageEntry = LoadSceneGraphic(c, c, 1, loadedTilesetImageName);
        int w = 0, h = 0;
        if (SceneGraphicSize(baseImageEntry, &w, &h)) {
            // A wrong width is reported, but the image stays in use.
            if (w != kBaseTileColumns * c)
                ReportTileError(FormatDataText(DataMessageText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                                      {kBaseTileColumns * c, w}),
                       advice, choose);
            // Attribute entries needed for every tile of the image: with 32 pixel chips, an image
            // 320 high has 10 rows, so 32 + 8 * 10 = 112. Missing entries are added to the map
            // itself as 0, and a longer list is not cut.
            const int64_t needed = kFirstBasicTileIndex + int64_t(kBaseTileColumns) * (h / c);
            if (int64_t(map.tileAttributes.size()) < needed) map.tileAttributes.resize(static_cast<size_t>(needed), 0);
        }
    }
    for (int i = 0; i < kAutotileImages; ++i) {
        const std::string &name = loadedAutotileImageNames[size_t(i)];
        autotileLoaded[size_t(i)] = name.empty() ? 0 : 1;
        autotileImageEntries[size_t(i)] = -1;
        autotileFrameCounts[size_t(i)] = 0;
        if (name.empty()) continue;
        // Autotiles are cut into half chips because each cell is put together from four quarters,
        // each with its own pattern.
        autotileImageEntries[size_t(i)] = LoadSceneGraphic(c / 2, c / 2, 1, name);
        int w = 0, h = 0;
        if (!SceneGraphicSize(autotileImageEntries[size_t(i)], &w, &h)) continue;
        // Frames lie side by side, one chip wide each: 96 pixels with 32 pixel chips are 3 frames.
        // An image narrower than a chip gets 0, and DrawTileRow passes over its tiles.
        autotileFrameCounts[size_t(i)] = w / c;
        if (w < c || h < kAutotilePatterns * c)
            ReportTileError(FormatDataText(DataMessageText("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                                  {name, w, h, c, kAutotilePatterns * c}),
                   advice, choose);
    }
}

// To be called before each pass 0. The passes change the stored scroll in place, so a second pass
// 0 on the same values would subtract the shake twice.
void TileMapRenderer::SetScroll(int32_t x, int32_t y) {
    scrollX = x;
    scrollY = y;
}

// Sets the half-open range of window cells to draw, relative to the cell at the scroll position,
// and the offsets into the per-cell tables. The zoom has to be above 0, which DrawLayer checks
// before it gets here.
void TileMapRenderer::ComputeWindow(bool chipMode) {
    VisibleTileWindow &w = GetVisibleTileWindow();
    const MapState &map = *mapLayers;
    const GameStateSetup &setup = GetGameStateSetup();
    const int64_t c = ChipSize(), s = TileScale();
    const int64_t screenW = setup.screenWidth, screenH = setup.screenHeight;
    const int64_t W = screenW / s, H = screenH / s;
    if (!chipMode && GetScreenState().mapBeyondEdges == 0) {
        // The fixed window: the screen's cells, one more for a part cell, one for the margin.
        auto end = [c](int64_t size) {
            // Whole cells, one for a part cell and one more, then another if less than 32 pixels
            // are covered beyond the screen. For 320 pixels, 32 pixel chips end at 11; 16 pixel
            // chips reach 21, which is 336 pixels, and so end at 22.
            int64_t e = size / c + (size % c > 0 ? 1 : 0) + 1;
            if (size - e * c + 32 >= 1) ++e;
            return e;
        };
        w.firstColumn = w.firstRow = -1;
        w.columnEnd = Clamp32(end(W));
        w.rowEnd = Clamp32(end(H));
        w.columnOffset = 1;
        w.rowOffset = 2;
        w.columnEnd = std::min(w.columnEnd, w.firstColumn + kMaxWindowCells - 1);
        w.rowEnd = std::min(w.rowEnd, w.firstRow + kMaxWindowCells - 1);
        return;
    }
    // The zoom window: what the zoom around its centre brings onto the screen.
    const int64_t Z = map.zoomPercent, z = std::min<int64_t>(Z, 100), q = 100 / z, r = 300 / z;
    auto axis = [&](int64_t centre, int64_t size, int64_t screenSize, bool rows, int32_t &first, int32_t &end,
                    int32_t &offset) {
        // Turns the screen's two edges back through the zoom into cells. For 320 pixels, 32 pixel
        // chips, centre 160 and zoom 50, the start is -5 - 2 = -7 and the end 15 + 6 = 21; the
        // next line finds too little cover there and raises the end to 24.
        int64_t a = ((Z - 100) * centre / c) / Z - q;
        int64_t b = ((size - centre) * 100 / Z + centre) / c + r;
        if (screenSize - (c * Z * b) / 100 + 32 >= 1) b += q + 1;
        // The image-chip mode draws images that hang down from rows above the screen.
        if (chipMode && rows) a -= kChipExtraRowsAbove;
        // A window too large for the tables is cut to kMaxWindowCells around its middle, so a map
        // zoomed out very far loses cells at both sides.
        if (b - a >= kMaxWindowCells) {
            const int64_t m = (b + a) / 2;
            a = m - kMaxWindowCells / 2;
            b = m + kMaxWindowCells / 2;
        }
        first = Clamp32(a);
        // At least -a, so the first cell's table index cannot be negative; 1 and 2 are the offsets
        // of the fixed window as well.
        offset = Clamp32(std::max<int64_t>(-a, rows ? 2 : 1));
        end = Clamp32(std::min<int64_t>(b, a + kMaxWindowCells - 1));
    };
    axis(map.zoomCenterX, W, screenW, false, w.firstColumn, w.columnEnd, w.columnOffset);
    axis(map.zoomCenterY, H, screenH, true, w.firstRow, w.rowEnd, w.rowOffset);
}

// Entry point of a pass; row is used in pass 1 alone. The mask setting is passed on before the
// zoom test, so it also takes effect when the map itself is not shown.
void TileMapRenderer::DrawLayer(int pass, int32_t row) {
    ScreenState &screen = GetScreenState();
    const SceneLinks &links = GetSceneLinks();
    if (links.setMaskScreenUse) links.setMaskScreenUse(screen.mapMaskUse);
    // A zoom of 0 or less shows nothing (and would divide by it).
    if (mapLayers->zoomPercent <= 0) return;
    if (screen.chipImageMode == 1) {
        DrawChipImageLayer(pass, row);
        return;
    }
    // A changed base image name is noticed here. After a change to the autotile names or tile
    // attributes alone, RefreshTileset has to be called.
    if (mapLayers->tilesetImageName != loadedTilesetImageName) RefreshTileset();
    DrawTileLayer(pass, row);
}

// Pass 0 and the passes after 1 go through the whole window, while pass 1 draws the single map row
// it is given, so that the caller can place it among the sprites.
void TileMapRenderer::DrawTileLayer(int pass, int32_t row) {
    const MapState &map = *mapLayers;
    Frame f;
    if (!f.Read(map)) return;
    f.base = SceneGraphicList(baseImageEntry);
    // One less than the list, since entry 0 is the whole image; tile v is entry v + 1.
    f.tileCount = f.base && !f.base->empty() ? int64_t(f.base->size()) - 1 : 0;
    for (int i = 0; i < kAutotileImages; ++i) f.autotiles[size_t(i)] = SceneGraphicList(autotileImageEntries[size_t(i)]);
    SetCurrentTileMapRenderer(this);

    const int64_t pixelHeight = f.height * f.c;
    if (pass == 0) {
        // The scroll is brought into the map's height before the shake is subtracted, so the shake
        // can leave it slightly negative. On a map 480 pixels high, -20 becomes 460, and a shake
        // of 4 makes it 456.
        int64_t y = scrollY;
        if (y < 0) y += pixelHeight;
        scrollY = Clamp32(y % pixelHeight);
        scrollX = Clamp32(int64_t(scrollX) - map.shakeOffsetX);
        scrollY = Clamp32(int64_t(scrollY) - map.shakeOffsetY);
    } else {
        scrollY = Clamp32(int64_t(scrollY) % pixelHeight);
    }
    animationPhase = map.mapAnimationCounter / kAutotileFrameTicks;
    ApplyBlendMode(0, 255);
    // Forgets the last frame's progress; without this the cells would count as drawn already and
    // stay empty.
    if (pass == 0) std::fill(cellLayerDone.begin(), cellLayerDone.end(), -1);

    // The first pass of a frame computes the window; the later passes use it.
    VisibleTileWindow &w = GetVisibleTileWindow();
    if (pass == 0 || w.firstColumn == kWindowNotComputed) ComputeWindow(false);

    if (pass == 1) {
        // One map row at its place among the sprites.
        int64_t y = scrollY;
        // Adding the shake back shows whether the scroll was negative before it. Scroll 2 with
        // shake 5 gives -3, but -3 + 5 is not below 0, so the row is not moved by a whole map
        // height.
        if (y < 0 && y + map.shakeOffsetY < 0) y += pixelHeight;
        // With scroll 96 and 32 pixel chips, map row 5 is window row 5 - 3 = 2.
        const int64_t windowRow = int64_t(row) - y / f.c;
        if (windowRow >= w.rowEnd || windowRow < w.firstRow) return;
        const int64_t mapRow = windowRow + scrollY / f.c;
        if (!f.loopY && (mapRow < 0 || mapRow >= f.height)) return;
        DrawTileRow(f, pass, static_cast<int32_t>(windowRow));
        return;
    }
    for (int32_t r = w.firstRow; r < w.rowEnd; ++r)
        if (!DrawTileRow(f, pass, r)) return;
}

// Draws one window row as far as the pass allows. False ends the whole pass, for a row outside the
// tables or a negative tile number; a row beyond the edge of a map that does not loop is skipped
// with true.
bool TileMapRenderer::DrawTileRow(const Frame &f, int pass, int32_t row) {
    const VisibleTileWindow &w = GetVisibleTileWindow();
    const int64_t tableRow = int64_t(row) + w.rowOffset;
    if (tableRow < 0 || tableRow >= kTileTableSize) return false;
    const int64_t c = f.c, half = c / 2;
    const int64_t mapRow = int64_t(scrollY) / c + row;
    if (!f.loopY && (mapRow < 0 || mapRow >= f.height)) return true;
    const int64_t y = WrapInto(mapRow, f.height);
    // Division and remainder both truncate toward zero and so fit together for either sign. With
    // 32 pixel chips, scroll 100 puts map row 3 at -4, and scroll -3 puts map row 0 at 3.
    const int64_t y0 = row * c - int64_t(scrollY) % c;
    for (int32_t col = w.firstColumn; col < w.columnEnd; ++col) {
        const int64_t tableColumn = int64_t(col) + w.columnOffset;
        if (tableColumn < 0 || tableColumn >= kTileTableSize) continue;
        const int64_t mapColumn = int64_t(scrollX) / c + col;
        if (!f.loopX && (mapColumn < 0 || mapColumn >= f.width)) continue;
        const int64_t x = WrapInto(mapColumn, f.width);
        const int64_t x0 = col * c - int64_t(scrollX) % c;
        int32_t &done = cellLayerDone[static_cast<size_t>(tableRow * kTileTableSize + tableColumn)];
        // Goes on above the last layer drawn and stops at the first layer whose class is above the
        // pass, so the layers over it wait too and the stacking order holds. With a class 2 tile
        // under a class 0 tile, pass 0 draws neither and pass 2 draws both, lower one first.
        for (int layer = done + 1; layer < kTileLayers; ++layer) {
            const int32_t v = f.Tile(layer, x, y);
            if (v < 0) {
                // A number no tile set has: the map cannot be shown, and the program ends.
                ReportTileError(DataMessageText("【エラー】"),
                       DataMessageText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                       FormatDataText(DataMessageText("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"),
                                      {v, layer + 1, Clamp32(mapColumn), Clamp32(mapRow)}));
                const DataServices &services = GetDataServices();
                if (services.exitProcess) services.exitProcess(1);
                // The exit service may be unset or return; false then at least keeps the pass from
                // going on.
                return false;
            }
            if (v < kAutotileUnit) {
                if (v >= f.tileCount) continue;
                if (DrawClass(int64_t(v) + kFirstBasicTileIndex) > pass) break;
                done = layer;
                f.Draw((*f.base)[static_cast<size_t>(v) + 1], x0, y0, c, c);
                continue;
            }
            // Besides hiding these numbers, this bounds k, which indexes the autotile arrays
            // below.
            if (v >= kFirstUndrawnTile) continue;
            const int32_t k = v / kAutotileUnit;
            // Unit 1 is the empty autotile with attribute index 0, unit 2 the first image with
            // index 1. The class is tested before the image, so even an autotile without an image
            // holds back the layers above it.
            if (DrawClass(k - 1) > pass) break;
            if (k == 1 || !autotileLoaded[size_t(k - 2)]) continue;
            const std::vector<int32_t> *pieces = f.autotiles[size_t(k - 2)];
            const int64_t frames = autotileFrameCounts[size_t(k - 2)];
            // An image narrower than a chip has no frame: it counts as not loaded.
            if (!pieces || frames <= 0) continue;
            done = layer;
            const int64_t frame = animationPhase % frames;
            // One decimal digit per quarter, in the order top left, top right, bottom left, bottom
            // right: pattern 1302 gives 1, 3, 0 and 2.
            const int64_t digits[4] = {(v % kAutotileUnit) / 1000, (v / 100) % 10, (v / 10) % 10, v % 10};
            const int64_t firstPiece[4] = {1, 2, 2 * frames + 1, 2 * frames + 2};
            for (int q = 0; q < 4; ++q) {
                // Patterns beyond the image's rows have no piece and are passed over.
                const int64_t piece = 2 * frame + 4 * digits[q] * frames + firstPiece[q];
                if (piece >= int64_t(pieces->size())) continue;
                f.Draw((*pieces)[static_cast<size_t>(piece)], x0 + (q & 1) * half, y0 + (q >> 1) * half, half, half);
            }
        }
    }
    return true;
}

// ---- The image-chip mode ----------------------------------------------------------------------------------

void TileMapRenderer::BuildChipRunTable(int32_t firstColumn, int32_t columns, int32_t firstRow, int32_t rows) {
    const MapState &map = *mapLayers;
    const int64_t c = ChipSize(), width = map.GetWidth(), height = map.GetHeight();
    const int32_t column0 = WrapInto(int64_t(scrollX) / c + firstColumn, width);
    const int32_t row0 = WrapInto(int64_t(scrollY) / c + firstRow, height);
    // The table is kept while the window starts at the same map cell and no edit was announced, so
    // scrolling within one cell costs nothing.
    if (!TileLayerCacheStale && column0 == chipRunColumn && row0 == chipRunRow) return;
    TileLayerCacheStale = false;
    chipRunColumn = column0;
    chipRunRow = row0;
    std::fill(chipRunTable.begin(), chipRunTable.end(), 0);
    const VisibleTileWindow &w = GetVisibleTileWindow();
    columns = std::min<int32_t>(columns, kTileTableSize);
    for (int32_t i = 0; i < rows; ++i) {
        const int64_t tableRow = int64_t(firstRow) + i + w.rowOffset;
        if (tableRow < 0 || tableRow >= kTileTableSize) continue;
        const int64_t mapRow = int64_t(row0) + i;
        // Rows not filled keep zeros, and DrawChipRow then moves on one column at a time.
        if (mapRow >= height) break;
        int32_t *entries = &chipRunTable[static_cast<size_t>(tableRow * kTileTableSize)];
        int32_t previous = 0;
        for (int32_t j = 0; j < columns && int64_t(column0) + j < width; ++j) {
            bool occupied = false;
            for (int layer = 0; layer < kTileLayers && !occupied; ++layer) {
                const int32_t v = map.mapData.Tile(layer, column0 + j, static_cast<int>(mapRow));
                // Values from one unit up to just below two are the empty autotile; a cell is
                // empty when all its layers hold such values.
                occupied = v < kAutotileUnit || v >= 2 * kAutotileUnit;
            }
            if (!occupied) continue;
            entries[previous] = j;
            previous = j;
        }
        entries[previous] = columns;
    }
}

// Same order of passes as DrawTileLayer, but the scroll is not brought into the map's height; the
// rows are wrapped one by one in DrawChipRow.
void TileMapRenderer::DrawChipImageLayer(int pass, int32_t row) {
    const MapState &map = *mapLayers;
    Frame f;
    if (!f.Read(map)) return;
    if (pass == 0) {
        scrollX = Clamp32(int64_t(scrollX) - map.shakeOffsetX);
        scrollY = Clamp32(int64_t(scrollY) - map.shakeOffsetY);
        std::fill(chipCellLayerDone.begin(), chipCellLayerDone.end(), -1);
    }
    animationPhase = map.mapAnimationCounter / kAutotileFrameTicks;
    ApplyBlendMode(0, 255);
    VisibleTileWindow &w = GetVisibleTileWindow();
    if (pass == 0 || w.firstColumn == kWindowNotComputed) ComputeWindow(true);
    // Has to follow ComputeWindow, whose row offset decides where each row goes in the table.
    if (pass == 0) BuildChipRunTable(w.firstColumn, w.columnEnd - w.firstColumn + 1, w.firstRow, w.rowEnd - w.firstRow + 1);
    if (pass == 1) {
        DrawChipRow(f, pass, Clamp32(int64_t(row) - int64_t(scrollY) / f.c));
        return;
    }
    for (int32_t r = w.firstRow; r < w.rowEnd; ++r) {
        const int64_t tableRow = int64_t(r) + w.rowOffset;
        if (tableRow < 0 || tableRow >= kTileTableSize) return;
        DrawChipRow(f, pass, r);
    }
}

void TileMapRenderer::DrawChipRow(const Frame &f, int pass, int32_t row) {
    const VisibleTileWindow &w = GetVisibleTileWindow();
    const ScreenState &screen = GetScreenState();
    const int64_t tableRow = int64_t(row) + w.rowOffset;
    if (row >= w.rowEnd || tableRow < 0 || tableRow >= kTileTableSize) return;
    const int64_t c = f.c;
    const int64_t mapRow = int64_t(scrollY) / c + row;
    if (pass != 1 && !f.loopY && (mapRow < 0 || mapRow >= f.height)) return;
    const int64_t y = WrapInto(mapRow, f.height);
    const int64_t y0 = row * c - int64_t(scrollY) % c;
    const int32_t *run = &chipRunTable[static_cast<size_t>(tableRow * kTileTableSize)];
    // The settings lists may be shorter than the list of images; a missing entry gives the
    // fallback.
    auto value = [](const std::vector<int32_t> &list, size_t i, int fallback) {
        return i < list.size() ? list[i] : fallback;
    };
    for (int32_t col = w.firstColumn; col < w.columnEnd;) {
        const int64_t tableColumn = int64_t(col) + w.columnOffset;
        if (tableColumn >= 0 && tableColumn < kTileTableSize) {
            const int64_t mapColumn = int64_t(scrollX) / c + col;
            const int64_t x = WrapInto(mapColumn, f.width);
            const int64_t x0 = col * c - int64_t(scrollX) % c;
            int32_t &done = chipCellLayerDone[static_cast<size_t>(tableRow * kTileTableSize + tableColumn)];
            for (int layer = done + 1; layer < kTileLayers; ++layer) {
                const int32_t v = f.Tile(layer, x, y);
                int64_t slot = -1;
                // Slot - 1 is the attribute index in both cases: basic tile 0 is slot 33 and index
                // 32, and an autotile's slot is its unit number.
                if (v >= 0 && v < kAutotileUnit) slot = int64_t(v) + kChipSlotOfBasicTile;
                else if (v > kAutotileUnit && v != kEmptyAutotileAllJoined) slot = v / kAutotileUnit;
                if (slot < 0 || slot >= int64_t(chipImageHandles.size()) || chipImageHandles[size_t(slot)] == 0) continue;
                // The class of the tile's attribute index (the slot's tile, as tile mode reads it).
                if (DrawClass(slot - 1) > pass) break;
                done = layer;
                const std::vector<int32_t> &frames = chipFrameHandles[size_t(slot)];
                const int64_t period = std::max(1, value(screen.chipImages.step, size_t(slot), 1));
                const int64_t count = std::max(1, value(screen.chipImages.frames, size_t(slot), 1));
                // The step is how many counter ticks a frame lasts. With step 5 and 4 frames, tick
                // 13 shows frame 2 and tick 23 is back at frame 0.
                const int64_t frame = (int64_t(mapLayers->mapAnimationCounter) / period) % count;
                if (frame >= int64_t(frames.size())) continue;
                const int32_t graph = frames[size_t(frame)];
                const int64_t offsetX = value(screen.chipImages.x, size_t(slot), 0);
                const int64_t offsetY = value(screen.chipImages.y, size_t(slot), 0);
                if (f.plain) {
                    BlitGraph(Clamp32(x0 + offsetX), Clamp32(y0 + offsetY), graph, 1);
                    continue;
                }
                // The graph's own size is used instead of the chip size, as a slot's image may be
                // larger than its cell.
                int fw = 0, fh = 0;
                GetGraphDimensions(graph, &fw, &fh);
                const double factor = double(f.zoom - 100) / 100.0;
                auto zx = [&](double v) { return v + (v - double(f.centreX * f.s)) * factor; };
                auto zy = [&](double v) { return v + (v - double(f.centreY * f.s)) * factor; };
                // The offsets are added after scaling and so count in screen pixels: x 64 at scale
                // 2 with offset 5 gives 133.
                const double x1 = double(x0 * f.s + offsetX), y1 = double(y0 * f.s + offsetY);
                BlitGraphStretchedF(float(zx(x1)), float(zy(y1)), float(zx(x1 + double(fw) * double(f.s))),
                                    float(zy(y1 + double(fh) * double(f.s))), graph, 1);
            }
        }
        // The next occupied column of the row, when the run table knows one further on.
        const int32_t distance = col - w.firstColumn;
        const int32_t next = tableRow >= 0 && distance >= 0 && distance < kTileTableSize ? run[distance] : 0;
        // A jump is taken when it leads forward, otherwise the column goes up by one, so the loop
        // ends whatever the table holds.
        col = next > distance ? w.firstColumn + next : col + 1;
    }
}

// ---- Autotile facts ------------------------------------------------------------------------------------------

int32_t TileMapRenderer::GetAutotileInfo(int kind, int32_t tileIndex, int32_t halfX, int32_t halfY, int layer,
                                         int perQuarter) const {
    const MapState &map = *mapLayers;
    const int64_t width = map.GetWidth(), height = map.GetHeight();
    const bool autotile = tileIndex >= 1 && tileIndex <= kAutotileImages;
    const int64_t frames = autotile ? autotileFrameCounts[size_t(tileIndex - 1)] : 0;
    const int32_t cx = WrapInto(halfX, 2 * width), cy = WrapInto(halfY, 2 * height);
    int32_t tile = -1;
    if (width > 0 && height > 0 && layer >= 0 && layer < kTileLayers &&
        map.mapData.layers.size() >= static_cast<size_t>(kTileLayers * width * height))
        tile = map.mapData.Tile(layer, cx / 2, cy / 2);
    // Half position (5, 2) lies in cell (2, 1), quarter 1, the top right one.
    const int quarter = (cx % 2) + 2 * (cy % 2);
    const int64_t pattern = Mod(tile, 10000);
    const int64_t digit = (pattern / (quarter == 0 ? 1000 : quarter == 1 ? 100 : quarter == 2 ? 10 : 1)) % 10;
    // An index that is not a loaded autotile has 0 frames; the divisor is then 1 and the frame 0.
    const int64_t frame = Mod(animationPhase, std::max<int64_t>(frames, 1));
    switch (kind) {
    // Counts patterns from 1, for the whole cell by raising all four digits at once: 1302 becomes
    // 2413.
    case 0: return Clamp32(perQuarter == 0 ? pattern + 1111 : digit + 1);
    case 1: return Clamp32(frame + 1);
    case 2: return Clamp32(frames);
    case 3: {
        if (perQuarter == 0) return -1;
        const int64_t firstPiece[4] = {1, 2, 2 * frames + 1, 2 * frames + 2};
        // The same piece number as in DrawTileRow; the two formulas have to stay alike for the
        // answer to match the picture.
        return Clamp32(2 * frame + 4 * digit * frames + firstPiece[quarter]);
    }
    case 4: return Clamp32(frames * kAutotileFrameTicks);
    case 5: return tileIndex;
    default: return 0;
    }
}
