// The game description's pictures, autotile areas and movies: what the game writer draws and writes for the
// demo game, and the descriptions it refuses.
#include "GameDescription.h"
#include "TheoraFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Describe(const std::string &images, const std::string &maps = "[]") {
    return R"({"images": )" + images + R"(, "maps": )" + maps + "}";
}

const GameFile *FileNamed(const std::vector<GameFile> &files, const std::string &name) {
    auto it = std::find_if(files.begin(), files.end(), [&name](const GameFile &f) { return f.name == name; });
    return it == files.end() ? nullptr : &*it;
}

}  // namespace

// Cells are filled inside their inset margin, row by row; null and cells beyond the list are clear;
// "#RRGGBBAA" keeps its alpha. The file written is the picture's PNG.
TEST(GameDescription, APictureIsAGridOfColouredCells) {
    const std::string json = Describe(R"([{"file": "MapChip/a.png", "cellWidth": 4, "cellHeight": 3,
        "columns": 2, "rows": 2, "inset": 1, "cells": ["#102030", "#40506080", null]}])");
    DescribedGame game;
    std::string error;
    ASSERT_TRUE(ReadGameDescription(json, game, error)) << error;
    ASSERT_EQ(game.images.size(), 1u);
    const zvtools::CellGridImage &image = game.images[0].image;
    const struct {
        int x, y;
        uint32_t colour;
    } pixels[] = {{0, 0, 0}, {1, 1, 0xFF102030u}, {2, 1, 0xFF102030u}, {3, 1, 0}, {1, 2, 0},
                  {5, 1, 0x80405060u}, {1, 4, 0}, {5, 4, 0}};
    for (const auto &p : pixels) EXPECT_EQ(zvtools::CellGridPixel(image, p.x, p.y), p.colour) << p.x << "," << p.y;

    std::vector<GameFile> files;
    ASSERT_TRUE(BuildGameFromJson(json, files, error)) << error;
    const GameFile *png = FileNamed(files, "MapChip/a.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->bytes, zvtools::BuildCellGridPng(image));
}

// A picture drawn pixel by pixel: each character of a row is a pixel in its palette colour (null:
// clear; "#RRGGBBAA" keeps its alpha), drawn as a square of "scale" pixels; the file written is its PNG.
TEST(GameDescription, APictureOfPixelArtDrawsEachCharacterAsASquare) {
    const std::string json = Describe(R"([{"file": "Picture/a.png", "pixels": {
        "palette": {"a": "#102030", "b": "#40506080", ".": null}, "rows": ["ab.", ".ba"], "scale": 2}}])");
    DescribedGame game;
    std::string error;
    ASSERT_TRUE(ReadGameDescription(json, game, error)) << error;
    ASSERT_EQ(game.images.size(), 1u);
    const zvtools::CellGridImage &image = game.images[0].image;
    EXPECT_EQ(image.cellWidth * image.columns, 6);
    EXPECT_EQ(image.cellHeight * image.rows, 4);
    const struct {
        int x, y;
        uint32_t colour;
    } pixels[] = {{0, 0, 0xFF102030u}, {1, 1, 0xFF102030u}, {2, 0, 0x80405060u}, {3, 1, 0x80405060u}, {4, 0, 0},
                  {5, 1, 0}, {0, 2, 0}, {2, 3, 0x80405060u}, {5, 3, 0xFF102030u}};
    for (const auto &p : pixels) EXPECT_EQ(zvtools::CellGridPixel(image, p.x, p.y), p.colour) << p.x << "," << p.y;

    std::vector<GameFile> files;
    ASSERT_TRUE(BuildGameFromJson(json, files, error)) << error;
    const GameFile *png = FileNamed(files, "Picture/a.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->bytes, zvtools::BuildCellGridPng(image));
}

// An autotile area is joined at its edges by the engine's own rule: a 3 x 3 pond of the tile set's
// autotile image 4 (tile numbers 6xxxxx) on ground.
TEST(GameDescription, AnAutotileAreaJoinsItsEdges) {
    const std::string json = Describe("[]", R"([{"width": 12, "height": 10, "fill": [3, 0, 0],
        "autotiles": [{"layer": 0, "x": 5, "y": 5, "width": 3, "height": 3, "autotile": 4}]}])");
    DescribedGame game;
    std::string error;
    ASSERT_TRUE(ReadGameDescription(json, game, error)) << error;
    const MapData &map = game.maps.at(0);
    EXPECT_EQ(map.Tile(0, 6, 6), 604444);
    EXPECT_EQ(map.Tile(0, 5, 5), 600214);
    EXPECT_EQ(map.Tile(0, 6, 5), 602244);
    EXPECT_EQ(map.Tile(0, 4, 5), 3);
    EXPECT_EQ(map.Tile(1, 6, 6), 0);
}

TEST(GameDescription, RefusesPicturesAndAreasItCannotDraw) {
    const struct {
        std::string json, error;
    } cases[] = {
        {Describe(R"([{"file": "a.png", "cells": ["102030"]}])"), "a colour is"},
        {Describe(R"([{"file": "a.png", "cells": ["#10203"]}])"), "a colour is"},
        {Describe(R"([{"file": "a.png", "cells": ["#1020zz"]}])"), "a colour is"},
        {Describe(R"([{"file": "a.png", "cells": ["#102030", "#102030"]}])"), "too many cells"},
        {Describe(R"([{"file": "a.png", "cellWidth": 0}])"), "no valid size"},
        {Describe(R"([{"file": "a.png", "cellWidth": 4096, "columns": 3}])"), "no valid size"},
        {Describe(R"([{"file": "a.png", "cellWidth": 4, "inset": 2}])"), "no valid size"},
        {Describe(R"([{"file": "../a.png"}])"), "unsafe file name"},
        {Describe("[]", R"([{"width": 4, "height": 4, "autotiles": [{"x": 2, "width": 3}]}])"), "outside the map"},
        {Describe("[]", R"([{"width": 4, "height": 4, "autotiles": [{"layer": 3}]}])"), "outside the map"},
        {Describe("[]", R"([{"width": 4, "height": 4, "autotiles": [{"autotile": 31}]}])"), "autotile images 0..30"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"a": "#102030"}, "rows": ["ab"]}}])"), "not in its palette"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"a": "#102030"}, "rows": ["aa", "a"]}}])"), "rows differ"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"ab": "#102030"}, "rows": ["a"]}}])"), "one character"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"a": "#1020"}, "rows": ["a"]}}])"), "a colour is"},
        {Describe(R"([{"file": "a.png", "pixels": {"rows": []}}])"), "no pixels"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"a": null}, "rows": ["a"], "scale": 0}}])"), "no pixels"},
        {Describe(R"([{"file": "a.png", "pixels": {"palette": {"a": null}, "rows": ["a"], "scale": 9000}}])"), "no valid size"},
    };
    for (const auto &c : cases) {
        DescribedGame game;
        std::vector<GameFile> files;
        std::string error;
        EXPECT_FALSE(ReadGameDescription(c.json, game, error)) << c.json;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.json << ": " << error;
        EXPECT_FALSE(BuildGameFromJson(c.json, files, error)) << c.json;
    }
}

// A movie is the Theora writer's file of flat colours, in the data folder under its name; sizes,
// chroma layouts and frame counts the writer cannot make are refused.
TEST(GameDescription, AMovieIsATheoraFileOfFlatColours) {
    std::vector<GameFile> files;
    std::string error;
    ASSERT_TRUE(BuildGameFromJson(R"({"movies": [{"file": "Picture/m.ogv", "width": 48, "height": 32,
        "chroma": 444, "frames": 4, "holdFrames": 2, "splitHalves": true}]})", files, error)) << error;
    const GameFile *movie = FileNamed(files, "Picture/m.ogv");
    ASSERT_NE(movie, nullptr);
    zvtools::TheoraMovieSpec wanted;
    wanted.width = 48, wanted.height = 32, wanted.chroma = 444, wanted.frameCount = 4, wanted.holdFrames = 2;
    wanted.splitHalves = true;
    EXPECT_EQ(movie->bytes, zvtools::BuildTheoraMovie(wanted));

    const struct {
        const char *movie, *error;
    } refused[] = {
        {R"({"file": "../m.ogv"})", "unsafe file name"},
        {R"({"file": "m.ogv", "width": 8})", "16..1024 pixels"},
        {R"({"file": "m.ogv", "height": 4096})", "16..1024 pixels"},
        {R"({"file": "m.ogv", "chroma": 411})", "chroma 420, 422 or 444"},
        {R"({"file": "m.ogv", "frames": 0})", "1..600 frames"},
        {R"({"file": "m.ogv", "holdFrames": 0})", "1..600 frames"},
    };
    for (const auto &c : refused) {
        const std::string json = std::string(R"({"movies": [)") + c.movie + "]}";
        EXPECT_FALSE(BuildGameFromJson(json, files, error)) << json;
        EXPECT_NE(error.find(c.error), std::string::npos) << json << ": " << error;
    }
}
