// The tile map renderer on the software screen: which layers each pass draws by their draw
// classes, the fixed and zoom windows, autotile quarters and their animation frames, the map's
// edges with and without the loop, the autotile facts, the image-chip mode drawing the images of
// the special command's map setting, and maps the renderer must survive (an
// autotile image narrower than a chip, zoom 0, pattern digits beyond 4, a negative tile). Every
// probe is compared with the colour the tile set's images give the tile at that cell.
#include "scene/TileMapRenderer.h"
#include "data/MapSettingTable.h"
#include "data/ScreenState.h"
#include "scene/MaskScreen.h"
#include "unit/GameStateTestSupport.h"
#include "unit/GfxTestUtil.h"
#include "unit/MapTestSupport.h"
#include "unit/SceneTestGraphics.h"

#include "MdGraph.h"

#include <gtest/gtest.h>

#include <memory>

using namespace maptest;
using namespace scenetest;

namespace {

constexpr int kC = 16;

const Rgb kBlack{0, 0, 0};
// Basic chip n (n >= 1; chip 0 is the transparent colour).
Rgb Chip(int n) { return {10 * n + 5, 200, 0}; }
// Quarter (qx, qy) of pattern p in animation frame f of the autotile image.
Rgb Quarter(int f, int p, int qx, int qy) { return {60 * f + 30 * qx + 10, 40 * p + 20 * qy + 10, 77}; }

// The colour at the centre of map cell (x, y)'s quarter q drawn unscrolled.
Rgb AtCell(int x, int y, int qx = 0, int qy = 0) { return At(x * kC + qx * kC / 2 + 3, y * kC + qy * kC / 2 + 3); }

class TileMapRendererTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start();
        GetMaskScreenState() = MaskScreenState();
        state_ = std::make_unique<gamestate::GameStateScope>();
        scope_ = std::make_unique<MapScope>();
        InstallTestGraphics();
        GameStateSetup &setup = GetGameStateSetup();
        setup.tileSize = kC;
        setup.screenWidth = 320;
        setup.screenHeight = 240;
        // The base image: 8 chips a row, two rows.
        const int base = gfxtest::MakeGraph(8 * kC, 2 * kC);
        for (int n = 1; n < 16; ++n) {
            const Rgb c = Chip(n);
            FillGraphRect(base, (n % 8) * kC, (n / 8) * kC, kC, kC, c.r, c.g, c.b, 255);
        }
        Graphics().files["Base.png"] = base;
        // Autotile image 0: three frames across, five patterns down.
        const int autotile = gfxtest::MakeGraph(3 * kC, 5 * kC);
        for (int f = 0; f < 3; ++f)
            for (int p = 0; p < 5; ++p)
                for (int q = 0; q < 4; ++q) {
                    const Rgb c = Quarter(f, p, q & 1, q >> 1);
                    FillGraphRect(autotile, f * kC + (q & 1) * kC / 2, p * kC + (q >> 1) * kC / 2, kC / 2, kC / 2, c.r, c.g,
                                  c.b, 255);
                }
        Graphics().files["Auto.png"] = autotile;
        Graphics().files["Narrow.png"] = gfxtest::MakeGraph(kC / 2, 5 * kC, 0xFFFFFFFF);
    }
    void TearDown() override {
        // The engine's mask log outlives a graphics end (a reload replays it); this fixture ends the
        // graphics system without one, so the mask state goes with it.
        ClearMaskScreen();
        GetMaskScreenState() = MaskScreenState();
        scope_.reset();
        state_.reset();
        GfxTest::TearDown();
    }
    // Loads a w x h map of chip 1 under two layers of the empty autotile, with the tile set's images.
    MapState &Load(int w = 10, int h = 8) {
        MapState &map = scope_->Load(MakeMap(w, h, 1));
        for (int layer = 1; layer < 3; ++layer)
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) map.mapData.Tile(layer, x, y) = kAutotileUnit;
        map.tilesetImageName = "Base.png";
        map.autotileImageNames.assign(31, std::string());
        map.autotileImageNames[0] = "Auto.png";
        map.autotileImageNames[1] = "Narrow.png";
        return map;
    }
    // Clears the screen and draws passes 0, then 1 for each of `rows`, then 2 up to `lastPass`.
    void Draw(TileMapRenderer &r, int lastPass = 2, std::initializer_list<int> rows = {}, int32_t sx = 0, int32_t sy = 0) {
        ClearDrawTarget(nullptr);
        GetVisibleTileWindow().firstColumn = kWindowNotComputed;
        r.SetScroll(sx, sy);
        r.DrawLayer(0, 0);
        if (lastPass >= 1)
            for (int row : rows) r.DrawLayer(1, row);
        if (lastPass >= 2) r.DrawLayer(2, 0);
    }

    std::unique_ptr<gamestate::GameStateScope> state_;
    std::unique_ptr<MapScope> scope_;
};

TEST_F(TileMapRendererTest, EachPassDrawsTheLayersItsClassesAllow) {
    constexpr int32_t kAbove = 0x10, kByRow = 0x100;
    // The three layers of cell (2, 3) as chips 2, 3, 4 with their attribute words, and the chip
    // seen there after pass 0, after the row pass of row 3 and after pass 2 (0: nothing yet).
    const struct {
        int32_t a0, a1, a2;
        int afterPass0, afterRowPass, afterPass2;
    } cases[] = {
        {0, kAbove, 0, 2, 2, 4},              // 0, 2, 0: layers 1 and 2 wait for pass 2
        {0, kByRow, 0, 2, 4, 4},              // 0, 1, 0: the row pass draws both
        {0, 0, kAbove, 3, 3, 4},
        {kByRow, 0, 0, 0, 4, 4},              // the whole cell waits for its row
        {kAbove, kByRow, 0, 0, 0, 4},         // a class-2 bottom holds back the ones above it
        {0, kByRow, kAbove, 2, 3, 4},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.a0 << " " << k.a1 << " " << k.a2);
        MapState &map = Load();
        map.mapData.Tile(0, 2, 3) = 2;
        map.mapData.Tile(1, 2, 3) = 3;
        map.mapData.Tile(2, 2, 3) = 4;
        map.tileAttributes[32 + 2] = k.a0;
        map.tileAttributes[32 + 3] = k.a1;
        map.tileAttributes[32 + 4] = k.a2;
        TileMapRenderer r;
        Draw(r, 0);
        EXPECT_EQ(AtCell(2, 3), k.afterPass0 ? Chip(k.afterPass0) : kBlack);
        r.DrawLayer(1, 3);
        EXPECT_EQ(AtCell(2, 3), k.afterRowPass ? Chip(k.afterRowPass) : kBlack);
        r.DrawLayer(2, 0);
        EXPECT_EQ(AtCell(2, 3), Chip(k.afterPass2));
        // A neighbour of class 0 is drawn by pass 0 alone.
        EXPECT_EQ(AtCell(5, 5), Chip(1));
    }
}

// The tile layers pass the map's mask setting (effect command 290, target 3, effects 9 and 10) to
// the screen mask: with it on, a mask screen filled to hide hides the tiles; with it off they show.
TEST_F(TileMapRendererTest, TilesAreDrawnThroughTheMaskWhileTheMapsSettingIsOn) {
    GetSceneLinks().setMaskScreenUse = [](int value) { SetMaskScreenUse(value); };
    Load();
    FillMaskScreen(1);
    for (const int use : {1, 0}) {
        GetScreenState().mapMaskUse = use;
        TileMapRenderer r;
        Draw(r);
        EXPECT_EQ(AtCell(5, 5), use ? kBlack : Chip(1)) << use;
    }
    SetMaskScreenUse(-1);
}

TEST_F(TileMapRendererTest, WindowsOfTheFixedAndTheZoomKind) {
    // A 320 x 240 game at C = 16: the fixed window has 15 + 1 + 1 rows and 20 + 1 + 1 columns; the
    // zoom window at 100 % about (0, 0) one more each way.
    const struct {
        int beyondEdges, zoom;
        int32_t firstColumn, firstRow, columnEnd, rowEnd;
    } cases[] = {
        {0, 100, -1, -1, 22, 17},
        {1, 100, -1, -1, 23, 18},
        {1, 50, -2, -2, 46, 36},
        {1, 10, 35, 10, 184, 159},  // cut to 150 cells about the middle, then to 149
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.beyondEdges << " " << k.zoom);
        MapState &map = Load(40, 30);
        GetScreenState().mapBeyondEdges = k.beyondEdges;
        map.zoomPercent = k.zoom;
        TileMapRenderer r;
        Draw(r, 0);
        const VisibleTileWindow &w = GetVisibleTileWindow();
        EXPECT_EQ(w.firstColumn, k.firstColumn);
        EXPECT_EQ(w.firstRow, k.firstRow);
        EXPECT_EQ(w.columnEnd, k.columnEnd);
        EXPECT_EQ(w.rowEnd, k.rowEnd);
        EXPECT_LE(w.columnEnd - w.firstColumn, kMaxWindowCells);
    }
}

TEST_F(TileMapRendererTest, AutotileQuartersFollowTheirDigitsAndTheFrameEveryTwentyTicks) {
    MapState &map = Load();
    map.mapData.Tile(0, 3, 3) = 2 * kAutotileUnit + 1234;
    map.mapData.Tile(1, 4, 3) = 2 * kAutotileUnit + 4040;
    TileMapRenderer r;
    const struct {
        int32_t counter;
        int frame;
    } ticks[] = {{0, 0}, {19, 0}, {20, 1}, {59, 2}, {60, 0}, {79, 0}, {80, 1}};
    for (const auto &t : ticks) {
        SCOPED_TRACE(t.counter);
        map.mapAnimationCounter = t.counter;
        Draw(r);
        EXPECT_EQ(AtCell(3, 3, 0, 0), Quarter(t.frame, 1, 0, 0));
        EXPECT_EQ(AtCell(3, 3, 1, 0), Quarter(t.frame, 2, 1, 0));
        EXPECT_EQ(AtCell(3, 3, 0, 1), Quarter(t.frame, 3, 0, 1));
        EXPECT_EQ(AtCell(3, 3, 1, 1), Quarter(t.frame, 4, 1, 1));
        EXPECT_EQ(AtCell(4, 3, 0, 0), Quarter(t.frame, 4, 0, 0));
        EXPECT_EQ(AtCell(4, 3, 1, 0), Quarter(t.frame, 0, 1, 0));
    }
    // The facts Variable+ reads at the autotile's half-tile cells (quarter 1 of cell (3, 3)).
    map.mapAnimationCounter = 45;
    const struct {
        int kind, perQuarter;
        int32_t expected;
    } facts[] = {{0, 0, 1234 + 1111}, {0, 1, 3}, {1, 1, 3}, {2, 1, 3}, {3, 0, -1}, {3, 1, 2 * 2 + 4 * 2 * 3 + 2},
                 {4, 1, 60}, {5, 1, 1}};
    Draw(r);
    for (const auto &f : facts)
        EXPECT_EQ(r.GetAutotileInfo(f.kind, 1, 7, 6, 0, f.perQuarter), f.expected) << f.kind << " " << f.perQuarter;
}

TEST_F(TileMapRendererTest, TheMapsEdgesAreEmptyWithoutTheLoopAndWrapWithIt) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        MapState &map = Load(10, 8);
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 8; ++y) map.mapData.Tile(0, x, y) = 1 + x % 7;
        map.loopX = map.loopY = loop;
        TileMapRenderer r;
        // Scrolled two cells left of the map: window column 0 is map column -2 (8 with the loop).
        Draw(r, 2, {}, -2 * kC, 0);
        EXPECT_EQ(At(5, 5), loop ? Chip(1 + 8 % 7) : kBlack);
        EXPECT_EQ(At(2 * kC + 5, 5), Chip(1));
        // Right of the map: window column 12 is map column 10 (0 with the loop).
        EXPECT_EQ(At(12 * kC + 5, 5), loop ? Chip(1) : kBlack);
        // Scrolled four rows down: window row 4 is map row 8 (0 with the loop).
        Draw(r, 2, {}, 0, 4 * kC);
        EXPECT_EQ(At(5, 3 * kC + 5), Chip(1));
        EXPECT_EQ(At(5, 4 * kC + 5), loop ? Chip(1) : kBlack);
    }
}

// The map setting's texts fill the screen state's chip images; in the image-chip mode an autotile
// number k draws slot k and basic tile n slot n + 33, each image cut into its frames top to bottom,
// shifted by its offset and showing frame (counter div step) mod frames.
TEST_F(TileMapRendererTest, TheImageChipModeDrawsTheMapSettingsImages) {
    const Rgb frameColours[2] = {{250, 10, 10}, {10, 10, 250}};
    const int chip = gfxtest::MakeGraph(kC, 2 * kC);
    for (int f = 0; f < 2; ++f)
        FillGraphRect(chip, 0, f * kC, kC, kC, frameColours[f].r, frameColours[f].g, frameColours[f].b, 255);
    Graphics().files["Chip.png"] = chip;
    const int tree = gfxtest::MakeGraph(kC, kC);
    FillGraphRect(tree, 0, 0, kC, kC, 30, 240, 30, 255);
    Graphics().files["Tree.png"] = tree;
    ScreenState &screen = GetScreenState();
    ASSERT_EQ(ApplyMapSettingText(screen.chipImages, "Chip.png=>3,5,-4/2,10"), MapSettingResult::kStored);
    MapState &map = Load();
    map.mapData.Tile(0, 3, 3) = 4 * kAutotileUnit + 1234;  // slot 4: the setting's slot 3 plus 1
    map.mapData.Tile(1, 6, 2) = 2;                         // slot 35, not set yet
    screen.chipImageMode = 1;
    TileMapRenderer r;
    ASSERT_EQ(screen.chipImageWork.size(), 5u);
    EXPECT_EQ(screen.chipImageWork[4], kC * 10000 + kC) << "one frame's size";
    const struct {
        int32_t counter;
        int frame;
    } ticks[] = {{0, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 0}};
    for (const auto &t : ticks) {
        SCOPED_TRACE(t.counter);
        map.mapAnimationCounter = t.counter;
        Draw(r);
        EXPECT_EQ(At(3 * kC + 5, 3 * kC - 4), frameColours[t.frame]);
        EXPECT_EQ(At(4 * kC + 4, 4 * kC - 5), frameColours[t.frame]);
        EXPECT_EQ(At(3 * kC + 4, 3 * kC + 2), kBlack) << "left of the offset image";
        EXPECT_EQ(At(3 * kC + 5, 4 * kC - 3), kBlack) << "below the offset image";
        EXPECT_EQ(AtCell(6, 2), kBlack);
    }
    // A later setting is drawn once the tile images are loaded again.
    ASSERT_EQ(ApplyMapSettingText(screen.chipImages, "Tree.png=>34,0,0"), MapSettingResult::kStored);
    r.LoadTilesetImages();
    map.mapAnimationCounter = 0;
    Draw(r);
    EXPECT_EQ(AtCell(6, 2), (Rgb{30, 240, 30}));
    EXPECT_EQ(At(3 * kC + 5, 3 * kC - 4), frameColours[0]);
    screen.chipImageMode = 0;
    screen.chipImages = MapSettingTable();
}

TEST_F(TileMapRendererTest, MapsTheRendererSurvives) {
    // An image narrower than a chip counts as not loaded; zoom 0 draws nothing (in either mode);
    // digits beyond 4 and autotile numbers beyond the images draw only what exists.
    const struct {
        int32_t tile;
        int zoom, chipMode;
        bool drawn;
    } cases[] = {
        {3 * kAutotileUnit + 4444, 100, 0, false},  // the narrow image
        {2 * kAutotileUnit + 4444, 0, 0, false},
        {2 * kAutotileUnit + 4444, -5, 1, false},
        {2 * kAutotileUnit + 9999, 100, 0, false},
        {2 * kAutotileUnit + 4999, 100, 0, true},   // its top-left quarter exists
        {32 * kAutotileUnit + 4444, 100, 0, false},
        {kFirstUndrawnTile + 1, 100, 0, false},
        {INT32_MAX, 100, 0, false},
        {99999, 100, 0, false},                     // beyond the base image's chips
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.tile);
        MapState &map = Load();
        map.mapData.Tile(0, 3, 3) = k.tile;
        map.zoomPercent = k.zoom;
        GetScreenState().chipImageMode = k.chipMode;
        TileMapRenderer r;
        Draw(r);
        EXPECT_EQ(AtCell(3, 3) == kBlack, !k.drawn);
        GetScreenState().chipImageMode = 0;
    }
    // A negative tile in view is reported and ends the program.
    MapState &map = Load();
    map.mapData.Tile(2, 3, 3) = -7;
    TileMapRenderer r;
    Draw(r);
    ASSERT_FALSE(scope_->interp.data.exitCodes.empty());
    EXPECT_EQ(scope_->interp.data.exitCodes[0], 1);
    EXPECT_EQ(scope_->interp.data.reports.back().line3, "　=>　タイルID -7 　座標(レイヤー3 X:3 Y:3)");
}

}  // namespace
