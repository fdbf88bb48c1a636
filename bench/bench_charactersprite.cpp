// The character sprite's cost per frame: 200 characters of a 32 x 48 sheet drawn by
// CharacterSprite::Draw (cell choice, screen position, blend, culling) on the 640 x 480 software
// screen, against BlitGraph of the same cells at the same places in the same run. The ratio is the
// share of the frame the sprite adds to the plain blits.
#include "data/GameSettings.h"
#include "scene/CharacterSprite.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"

#include "BenchSoftwareGraphics.h"
#include "BenchTimeRatio.h"

#include "MdGraph.h"

#include <vector>

namespace {

constexpr int kCharacters = 200;
constexpr int kColumns = 6, kRows = 4, kCellWidth = 32, kCellHeight = 48;

// The whole sheet, then its cells row by row (the one graphic cache entry).
std::vector<int32_t> g_sheet;

// The software screen, one sheet cut as the graphic cache cuts it, and 200 characters on a 20 x 15
// map with their sprites.
struct Scene {
    std::vector<Game_Character> characters;
    std::vector<CharacterSprite> sprites;

    Scene() {
        StartSoftwareGraphicsForBench(640, 480);
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        const int whole = CreateBlankGraph(&p, kColumns * kCellWidth, kRows * kCellHeight, 0, 0, 0, 0, nullptr);
        g_sheet.push_back(whole);
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kColumns; ++j) {
                // A figure on a transparent cell: a filled box in the cell's own colour.
                FillGraphRect(whole, j * kCellWidth + 4, i * kCellHeight + 8, kCellWidth - 8, kCellHeight - 10,
                              40 * j + 20, 50 * i + 30, 90, 255);
                g_sheet.push_back(CreateSubGraph(j * kCellWidth, i * kCellHeight, kCellWidth, kCellHeight, whole));
            }

        MapState &map = GetMapState();
        map = MapState();
        map.mapId = 1;
        map.mapData.header.width = 20;
        map.mapData.header.height = 15;
        map.mapData.ResizeMapLayers();
        map.tileAttributes.assign(64, 0);
        SceneLinks &links = GetSceneLinks();
        links.loadGraphic = [](int, int, int, const std::string &) { return int32_t(0); };
        links.graphicList = [](int32_t) { return static_cast<const std::vector<int32_t> *>(&g_sheet); };

        characters.resize(kCharacters);
        for (int i = 0; i < kCharacters; ++i) {
            Game_Character &c = characters[static_cast<size_t>(i)];
            c.PlaceAt(i % 20, (i / 20) % 14, 0);
            c.SetGraphic("Walker.png");
            c.direction = static_cast<int16_t>(2 + 2 * (i % 4));
            c.pattern = static_cast<int16_t>(i % 3);
            c.optionBytes[0] = 255;
        }
        sprites.reserve(kCharacters);
        for (Game_Character &c : characters) sprites.emplace_back(&c);
    }
    static Scene &TheScene();
};

Scene &Scene::TheScene() {
    static Scene scene;
    return scene;
}

void BM_CharacterSprites(benchmark::State &state) {
    Scene &scene = Scene::TheScene();
    for (auto _ : state)
        for (CharacterSprite &s : scene.sprites) s.Draw();
}

// The same cells at the same places, drawn as the sprites drew them.
void BM_BlitGraphSameCells(benchmark::State &state) {
    Scene &scene = Scene::TheScene();
    struct Blit {
        int x, y, graph;
    };
    std::vector<Blit> blits;
    for (const CharacterSprite &s : scene.sprites)
        blits.push_back({s.screenX - s.halfWidth, s.screenY - s.drawHeight, g_sheet[static_cast<size_t>(s.pieceIndex)]});
    ApplyBlendMode(0, 255);
    for (auto _ : state)
        for (const Blit &b : blits) BlitGraph(b.x, b.y, b.graph, 1);
}

BENCHMARK(BM_CharacterSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitGraphSameCells)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"processor-time ratio, 200 character sprites / BlitGraph of the same cells",
                                     "BM_CharacterSprites", "BM_BlitGraphSameCells", true}});
}
