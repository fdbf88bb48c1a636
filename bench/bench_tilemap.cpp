// The tile map renderer's cost per frame: a 20 x 15 view at 32-pixel chips on the 640 x 480
// software screen, three layers (basic tiles, autotiles with mixed patterns, a sparse top layer),
// drawn by TileMapRenderer::DrawLayer's passes 0 and 2, against BlitGraph of the same pieces at
// the same places in the same run. The ratio is what the renderer's bookkeeping adds to the blits.
#include "data/GameStateSetup.h"
#include "data/ScreenState.h"
#include "scene/MapState.h"
#include "scene/SceneLinks.h"
#include "scene/TileMapRenderer.h"

#include "BenchSoftwareGraphics.h"
#include "BenchTimeRatio.h"

#include "MdGraph.h"

#include <vector>

namespace {

constexpr int kC = 32, kWidth = 20, kHeight = 15, kFrames = 3;

// Entry 0 the base image (8 x 4 chips), entry 1 the autotile image (3 frames x 5 patterns), each
// the whole image first and then its pieces row by row, as the graphic cache cuts them.
std::vector<std::vector<int32_t>> g_entries(2);

int Cut(int width, int height, int piece, std::vector<int32_t> &list) {
    GRAPH_CREATE_PARAM p;
    CaptureGraphCreateParam(&p);
    const int whole = CreateBlankGraph(&p, width, height, 0, 0, 0, 0, nullptr);
    list.push_back(whole);
    for (int y = 0; y < height; y += piece)
        for (int x = 0; x < width; x += piece) {
            FillGraphRect(whole, x + 1, y + 1, piece - 2, piece - 2, (x * 7) & 255, (y * 5) & 255, 90, 255);
            list.push_back(CreateSubGraph(x, y, piece, piece, whole));
        }
    return whole;
}

struct Scene {
    TileMapRenderer *renderer = nullptr;
    Scene() {
        StartSoftwareGraphicsForBench(640, 480);
        Cut(8 * kC, 4 * kC, kC, g_entries[0]);
        Cut(kFrames * kC, 5 * kC, kC / 2, g_entries[1]);
        GetGameStateSetup().tileSize = kC;
        SceneLinks &links = GetSceneLinks();
        links.loadGraphic = [](int, int, int, const std::string &name) { return int32_t(name == "Base.png" ? 0 : 1); };
        links.graphicList = [](int32_t e) { return static_cast<const std::vector<int32_t> *>(&g_entries[size_t(e)]); };
        MapState &map = GetMapState();
        map = MapState();
        map.mapData.header.width = kWidth;
        map.mapData.header.height = kHeight;
        map.mapData.ResizeMapLayers();
        map.tileAttributes.assign(64, 0);
        map.tilesetImageName = "Base.png";
        map.autotileImageNames.assign(31, std::string());
        map.autotileImageNames[0] = "Water.png";
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y) {
                map.mapData.Tile(0, x, y) = 1 + (x + y) % 31;
                map.mapData.Tile(1, x, y) = (x + y) % 3 ? 2 * 100000 + ((x * 1234 + y * 4321) % 5) * 1111 : 100000;
                map.mapData.Tile(2, x, y) = (x * y) % 7 == 0 ? 9 : 100000;
            }
        map.tileAttributes[32 + 9] = 0x10;  // the top layer's tile above the characters
        renderer = new TileMapRenderer(&map);
    }
    static Scene &TheScene() {
        static Scene scene;
        return scene;
    }
};

void DrawFrame(TileMapRenderer &r) {
    GetVisibleTileWindow().firstColumn = kWindowNotComputed;
    r.SetScroll(0, 0);
    r.DrawLayer(0, 0);
    r.DrawLayer(2, 0);
}

void BM_TileMapRenderer(benchmark::State &state) {
    Scene &scene = Scene::TheScene();
    for (auto _ : state) DrawFrame(*scene.renderer);
}

// The pieces the renderer drew, at the same places: each basic tile's chip, each autotile's four
// quarters of frame 0 and the top layer's chips.
void BM_BlitGraphSameCells(benchmark::State &state) {
    Scene::TheScene();
    const MapState &map = GetMapState();
    struct Blit {
        int x, y, graph;
    };
    std::vector<Blit> blits;
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int32_t v = map.mapData.Tile(layer, x, y);
                if (v < 100000) {
                    blits.push_back({x * kC, y * kC, g_entries[0][size_t(v) + 1]});
                } else if (v / 100000 == 2) {
                    const int d[4] = {(v % 100000) / 1000, (v / 100) % 10, (v / 10) % 10, v % 10};
                    const int first[4] = {1, 2, 2 * kFrames + 1, 2 * kFrames + 2};
                    for (int q = 0; q < 4; ++q)
                        blits.push_back({x * kC + (q & 1) * kC / 2, y * kC + (q >> 1) * kC / 2,
                                         g_entries[1][size_t(4 * d[q] * kFrames + first[q])]});
                }
            }
    ApplyBlendMode(0, 255);
    for (auto _ : state)
        for (const Blit &b : blits) BlitGraph(b.x, b.y, b.graph, 1);
}

BENCHMARK(BM_TileMapRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlitGraphSameCells)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"processor-time ratio, a 20 x 15 view of three layers / BlitGraph of the same pieces",
                                     "BM_TileMapRenderer", "BM_BlitGraphSameCells", true}});
}
