// The depth order of the map's characters: BuildDepthOrder and a whole NextInDepthOrder walk
// (characters and the middle tile rows) over 1,000 events on one screen, against std::sort of
// the same sprites by their screen Y and a walk over the sorted list, in one run. The ratio is
// printed after the table, as an overhead: the sort and walk are plain code, not a peer.
#include "app/DepthOrder.h"

#include "BenchTimeRatio.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kEvents = 1000;

DepthOrderScene MakeScene() {
    std::mt19937 rng(7);
    DepthOrderScene scene;
    scene.tileSize = 32;
    scene.mapRows = 15;
    for (int i = 0; i < kEvents; ++i) {
        DepthCharacter c;
        c.screenBaseY = static_cast<int>(rng() % 480);
        c.cellHeight = 32;
        c.passThrough = rng() % 10 == 0;
        c.onTop = rng() % 20 == 0;
        scene.events.push_back(c);
    }
    scene.player.screenBaseY = 240;
    scene.player.cellHeight = 32;
    return scene;
}

const DepthOrderScene &Scene() {
    static const DepthOrderScene scene = MakeScene();
    return scene;
}

void BM_DepthOrder(benchmark::State &state) {
    const DepthOrderScene &scene = Scene();
    DepthOrderBuckets order;
    for (auto _ : state) {
        BuildDepthOrder(order, scene);
        long sum = 0;
        for (int id = NextInDepthOrder(order, 0); id != kDepthEndId; id = NextInDepthOrder(order, 0)) sum += id;
        benchmark::DoNotOptimize(sum);
    }
}

struct Sprite {
    int y, id;
};

void BM_SortByY(benchmark::State &state) {
    const DepthOrderScene &scene = Scene();
    std::vector<Sprite> sprites;
    for (auto _ : state) {
        sprites.clear();
        for (int i = 0; i < kEvents; ++i) sprites.push_back({scene.events[static_cast<size_t>(i)].screenBaseY, i});
        sprites.push_back({scene.player.screenBaseY, kDepthPlayerId});
        std::sort(sprites.begin(), sprites.end(),
                  [](const Sprite &a, const Sprite &b) { return a.y != b.y ? a.y < b.y : a.id < b.id; });
        long sum = 0;
        for (const Sprite &s : sprites) sum += s.id;
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_DepthOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortByY)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"processor-time ratio, depth order build and walk / std::sort by screen Y", "BM_DepthOrder", "BM_SortByY", true}});
}
