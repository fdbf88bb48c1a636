// The character sprite on the software renderer: the cell drawn for each facing, step and sheet
// kind (read back by its colour), the sprite effect's cell, the bush cut at a third of the
// opacity, the shadow shrinking under a raised figure, zoomed and unzoomed cells, the clamped
// opacity, overlays of the wrong size and figures without a graphic. Sheets are cut as the graphic
// cache cuts them, from graphs made in the test.
#include "scene/CharacterSprite.h"
#include "unit/GfxTestUtil.h"
#include "unit/MapTestSupport.h"
#include "unit/SceneTestGraphics.h"

#include "MdGraph.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace maptest;
using namespace scenetest;

namespace {

// A sheet of columns x rows cells; cell n (from 1, row by row) is filled with red 8n, or with
// the colour given.
int Sheet(const std::string &name, int columns, int rows, int cw, int ch, int r = -1, int g = 100, int b = 50) {
    const int graph = gfxtest::MakeGraph(columns * cw, rows * ch);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            FillGraphRect(graph, j * cw, i * ch, cw, ch, r >= 0 ? r : 8 * (i * columns + j + 1), g, b, 255);
    Graphics().files[name] = graph;
    return graph;
}

// The software screen with the map scope: a 20 x 15 map at C = 32, the character drawn at tile
// (5, 5): its foot line at y 192, its centre at x 176.
class CharacterSpriteTest : public gfxtest::GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        Start();
        scope_ = std::make_unique<MapScope>();
        InstallTestGraphics();
        ChipReloadRequest = false;
        // The system database's types up to the shadow images (9), with no shadow file in row 0.
        for (int t = 1; t <= 9; ++t) zvtools::AddDatabaseType(GetSystemDatabase(), "T" + std::to_string(t), {{"file", true}}, 2);
    }
    void TearDown() override {
        scope_.reset();
        GfxTest::TearDown();
    }
    MapState &Load(MapData m = MakeMap(20, 15)) { return scope_->Load(m); }
    // Clears the screen, draws the character and gives its sprite.
    CharacterSprite Draw(Game_Character &c) {
        ClearDrawTarget(nullptr);
        ApplyBlendMode(0, 255);
        ApplyDrawBright(255, 255, 255);
        CharacterSprite sprite(&c);
        return sprite;
    }
    Game_Character Figure(const std::string &graphic) {
        Game_Character c;
        c.PlaceAt(5, 5, 0);
        c.SetGraphic(graphic);
        return c;
    }

    std::unique_ptr<MapScope> scope_;
};

TEST_F(CharacterSpriteTest, TheCellFollowsFacingStepAndSheetKind) {
    Load();
    Sheet("Hero.png", 6, 4, 32, 48);      // eight facings: 3 patterns and 3 diagonal ones a row
    Sheet("HeroT.png", 8, 4, 32, 48);     // kind 1: a standing cell and the steps
    Sheet("HeroTX.png", 12, 4, 32, 48);   // kind 2: standing cells, then walking ones
    Sheet("Four.png", 3, 4, 32, 48);      // four facings
    const struct {
        const char *sheet;
        bool eight;
        int direction, pattern;
        bool moving;
        int effect;
        int piece;
    } cases[] = {
        {"Hero.png", true, 2, 1, false, 0, 2},
        {"Hero.png", true, 8, 0, false, 0, 19},
        {"Hero.png", true, 7, 1, false, 0, 2 * 6 + 3 + 2},  // row 2 of the diagonal half
        {"Four.png", false, 7, 1, false, 0, 2 * 3 + 2},     // four facings: row 2
        {"Hero.png", true, 2, 1, false, 5, 5},              // the sprite effect's piece
        {"Hero.png", true, 2, 1, false, 25, 2},             // beyond the last piece: ignored
        {"HeroT.png", true, 4, 2, false, 0, 8 + 1},
        {"HeroT.png", true, 4, 2, true, 0, 8 + 4},
        {"HeroTX.png", true, 6, 0, false, 0, 24 + 1},
        {"HeroTX.png", true, 6, 0, true, 0, 24 + 3 + 1},
    };
    for (const auto &k : cases) {
        GetGameSettings().bytes[1] = k.eight ? 8 : 4;
        Game_Character c = Figure(k.sheet);
        c.direction = static_cast<int16_t>(k.direction);
        c.pattern = static_cast<int16_t>(k.pattern);
        c.stepInPlace = k.moving ? 1 : 0;
        c.spriteEffect = k.effect;
        const CharacterSprite s = Draw(c);
        EXPECT_EQ(s.pieceIndex, k.piece) << k.sheet << " " << k.direction << " " << k.effect;
        EXPECT_EQ(At(176, 170).r, 8 * k.piece) << k.sheet << " " << k.direction;
        EXPECT_EQ(c.sheetCellHeight, 48);
    }
}

TEST_F(CharacterSpriteTest, ABushShowsTheLowestHalfTileAtAThird) {
    scope_->SetAttribute(32 + 3, kBush);
    MapData m = MakeMap(20, 15);
    m.Tile(0, 5, 5) = 3;
    Load(m);
    Sheet("White.png", 6, 4, 32, 48, 255, 255, 255);
    for (int height : {0, 4}) {
        Game_Character c = Figure("White.png");
        c.heightOffset = height;
        const CharacterSprite s = Draw(c);
        const int foot = 192 - height;
        EXPECT_EQ(s.drawOpacity, 255);
        // Cut at 85 in the bush's rows, full above; a raised figure stands out of the bush.
        EXPECT_NEAR(At(176, foot - 4).g, height ? 255 : 85, 1) << height;
        EXPECT_EQ(At(176, foot - 20).g, 255) << height;
    }
}

TEST_F(CharacterSpriteTest, TheShadowShrinksUnderARaisedFigure) {
    Load();
    GetSystemDatabase().SetDatabaseString(9, 1, 0, "Shadow.png");
    Sheet("Clear.png", 6, 4, 32, 48, 0, 0, 0);  // transparent: only the shadow shows
    Sheet("Shadow.png", 6, 4, 32, 16, 100, 100, 100);
    const struct {
        int height;
        int left, right, top, bottom;  // the shadow's drawn rectangle, right and bottom excluded
    } cases[] = {{0, 160, 192, 176, 192}, {40, 170, 182, 181, 187}, {400, 168, 184, 184, 184}};
    for (const auto &k : cases) {
        Game_Character c = Figure("Clear.png");
        c.optionBytes[0] = 1;
        c.heightOffset = k.height;
        Draw(c);
        auto grey = [](int x, int y) { return At(x, y).r == 100; };
        const int midY = std::max(k.top, (k.top + k.bottom) / 2 - 1);
        if (k.bottom > k.top) {
            EXPECT_TRUE(grey(k.left, midY)) << k.height;
            EXPECT_TRUE(grey(k.right - 1, midY)) << k.height;
            EXPECT_TRUE(grey(176, k.top)) << k.height;
            EXPECT_TRUE(grey(176, k.bottom - 1)) << k.height;
            EXPECT_FALSE(grey(176, k.bottom)) << k.height;
        }
        EXPECT_FALSE(grey(k.left - 1, midY)) << k.height;
        EXPECT_FALSE(grey(k.right, midY)) << k.height;
        EXPECT_FALSE(grey(176, k.top - 1)) << k.height;
    }
    // No graphic: not even the shadow.
    Game_Character none = Figure("");
    none.optionBytes[0] = 1;
    const CharacterSprite s = Draw(none);
    EXPECT_EQ(s.graphicIndex, -1);
    EXPECT_EQ(At(176, 188).r, 0);
}

// The names the sprite asks the graphic cache for.
std::vector<std::string> &AskedNames() {
    static std::vector<std::string> names;
    return names;
}

// A game whose shadow images (type 9) hold numbers in field 0 names no shadow file: the sprite
// asks for its sheet alone, never for the text a failed read answers, and draws without a shadow.
TEST_F(CharacterSpriteTest, AShadowRowOfNumbersNamesNoFile) {
    Load();
    Database numbers;
    for (int t = 0; t <= 9; ++t) zvtools::AddDatabaseType(numbers, "T" + std::to_string(t), {{"a"}, {"b"}}, 2);
    GetSystemDatabase().types[9] = numbers.types[9];
    Sheet("Hero.png", 6, 4, 32, 48);
    AskedNames().clear();
    GetSceneLinks().loadGraphic = [](int nx, int ny, int unitMode, const std::string &name) {
        AskedNames().push_back(name);
        return LoadTestGraphic(nx, ny, unitMode, name);
    };
    DatabaseAccessErrorFlag = 0;
    for (const uint8_t shadow : {0, 1}) {
        Game_Character c = Figure("Hero.png");
        c.optionBytes[0] = shadow;
        const CharacterSprite s = Draw(c);
        EXPECT_EQ(s.shadowGraphicIndex, -1) << int(shadow);
    }
    EXPECT_EQ(AskedNames(), std::vector<std::string>({"Hero.png", "Hero.png"}));
    EXPECT_EQ(DatabaseAccessErrorFlag, 0);
}

TEST_F(CharacterSpriteTest, ZoomAndScaleDrawStretched) {
    MapState &map = Load();
    Sheet("Hero.png", 6, 4, 32, 48);
    for (int zoom : {100, 200}) {
        map.zoomPercent = zoom;
        map.zoomCenterX = 176;
        map.zoomCenterY = 192;
        Game_Character c = Figure("Hero.png");
        Draw(c);
        // The cell spans 32 pixels unzoomed and 64 at 200 percent around the zoom centre.
        const int half = 16 * zoom / 100;
        EXPECT_EQ(At(176 - half, 180).r, 16) << zoom;
        EXPECT_EQ(At(176 + half - 1, 180).r, 16) << zoom;
        EXPECT_EQ(At(176 + half, 180).r, 0) << zoom;
        EXPECT_EQ(At(176 - half - 1, 180).r, 0) << zoom;
    }
}

TEST_F(CharacterSpriteTest, OpacityIsClampedAndAWrongOverlayIsDropped) {
    Load();
    Sheet("Hero.png", 6, 4, 32, 48);
    Sheet("Hat.png", 6, 4, 32, 32);
    Game_Character c = Figure("Hero.png");
    c.opacityTarget = 300;  // a timed offset far beyond the range
    c.opacityTotal = 1;
    EXPECT_EQ(Draw(c).drawOpacity, 255);
    c.opacityTarget = -600;
    const CharacterSprite hidden = Draw(c);
    EXPECT_EQ(hidden.drawOpacity, 0);
    EXPECT_EQ(At(176, 180).r, 0);

    c.opacityTarget = 0;
    c.SetOverlayGraphic("Hat.png", 1);
    const CharacterSprite s = Draw(c);
    ASSERT_EQ(scope_->interp.ReportLines().size(), 1u);
    EXPECT_EQ(scope_->interp.data.reports[0].line3, "Hat.png");
    EXPECT_EQ(s.overlayGraphicIndexes.at(0), -1);
    EXPECT_EQ(c.overlayGraphics.at(0), "");
    EXPECT_EQ(c.overlayChanged, 0);

    // A sheet that fails to load leaves its sprite empty: no shadow is looked up for it.
    Game_Character missing = Figure("Missing.png");
    missing.optionBytes[0] = 7;
    CharacterSprite empty(&missing);
    empty.Draw();
    EXPECT_EQ(empty.loadFailed, 1);
    EXPECT_EQ(empty.shadowGraphicIndex, -1);
    EXPECT_EQ(scope_->interp.ReportLines().size(), 1u);
}

}  // namespace
