// The map's per-frame costs, each against a reference in the same run; the ratios are printed after
// the table:
// - Game_Character::CanMove over every cell and direction of a 40 x 40 map with 100 and with 1,000
//   events, against MapState::IsPassable alone (its two calls: leaving the cell and entering the
//   target), which is the part of the move test that does not depend on the events;
// - MapState::UpdateFrame with 1,000 idle events, against 1,000 empty updates (a call per event
//   that only counts its standing time).
#include "data/MapData.h"
#include "scene/GamePlayer.h"
#include "scene/MapState.h"

#include "BenchTimeRatio.h"

#include <random>
#include <vector>

namespace {

constexpr int kMapTiles = 40;

// The live map: 40 x 40 open tiles with `events` graphic events at random tiles.
void SetUpMap(int events) {
    MapState &map = GetMapState();
    map = MapState();
    map.mapId = 1;
    map.mapData.header.width = map.mapData.header.height = kMapTiles;
    map.mapData.ResizeMapLayers();
    for (int x = 0; x < kMapTiles; ++x)
        for (int y = 0; y < kMapTiles; ++y) map.mapData.Tile(0, x, y) = 1;
    map.tileAttributes.assign(64, 0);
    std::mt19937 rng(11);
    std::vector<Game_Event> list;
    map.mapData.events.clear();
    for (int i = 0; i < events; ++i) {
        MapEvent e;
        e.id = i;
        e.x = static_cast<int>(rng() % kMapTiles);
        e.y = static_cast<int>(rng() % kMapTiles);
        e.pages[0].graphicFile = "Chara.png";
        map.mapData.events.push_back(e);
    }
    for (const MapEvent &e : map.mapData.events) list.emplace_back(e);
    map.ReplaceEvents(list);
    GetGamePlayer().PlaceAt(20, 20, 0);
}

void BM_CanMove(benchmark::State &state) {
    SetUpMap(static_cast<int>(state.range(0)));
    Game_Character mover;
    mover.SetGraphic("Chara.png");
    const int dirs[4] = {2, 4, 6, 8};
    for (auto _ : state) {
        int open = 0;
        for (int x = 0; x < 2 * kMapTiles; x += 3)
            for (int y = 0; y < 2 * kMapTiles; y += 3)
                for (int d : dirs) open += mover.CanMove(x, y, d) ? 1 : 0;
        benchmark::DoNotOptimize(open);
    }
}

void BM_IsPassable(benchmark::State &state) {
    SetUpMap(0);
    const MapState &map = GetMapState();
    const int dirs[4] = {2, 4, 6, 8};
    for (auto _ : state) {
        int open = 0;
        for (int x = 0; x < 2 * kMapTiles; x += 3)
            for (int y = 0; y < 2 * kMapTiles; y += 3)
                for (int d : dirs)
                    open += map.IsPassable(x, y, d, 1) &&
                                    map.IsPassable(x + DirectionOffsetX(d), y + DirectionOffsetY(d), 10 - d, 1)
                                ? 1
                                : 0;
        benchmark::DoNotOptimize(open);
    }
}

void BM_UpdateFrameIdleEvents(benchmark::State &state) {
    SetUpMap(1000);
    MapState &map = GetMapState();
    for (auto _ : state) map.UpdateFrame();
    benchmark::DoNotOptimize(map.mapAnimationCounter);
}

struct IdleRecord {
    int stopCount = 0;
};

__attribute__((noinline)) void EmptyUpdate(IdleRecord &r) { ++r.stopCount; }

void BM_EmptyUpdates(benchmark::State &state) {
    std::vector<IdleRecord> records(1000);
    for (auto _ : state) {
        for (IdleRecord &r : records) EmptyUpdate(r);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_CanMove)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsPassable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFrameIdleEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"processor-time ratio, CanMove with 100 events / IsPassable alone", "BM_CanMove/100", "BM_IsPassable", true},
         {"processor-time ratio, CanMove with 1,000 events / IsPassable alone", "BM_CanMove/1000", "BM_IsPassable", true},
         {"processor-time ratio, UpdateFrame with 1,000 idle events / 1,000 empty updates", "BM_UpdateFrameIdleEvents",
          "BM_EmptyUpdates", true}});
}
