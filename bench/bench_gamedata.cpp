// Loading a large generated game (200 maps of 100 x 100 tiles with 100 events each, 500 common
// events) against reading the same files' bytes from disk, in the same run. The ratio of the two
// is printed at the end.
#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/GameSettings.h"
#include "data/MapData.h"
#include "data/Tileset.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// With these values event e of a map stands at (e % 100, e / 100), so the 100 events fill the top
// row, one to a tile. BM_LoadGame compares its results with the same constants.
constexpr int kMaps = 200, kMapSize = 100, kEventsPerMap = 100, kCommonEvents = 500;

std::string g_folder;
// Holds full paths, 3 files of basic data and 200 maps, so 203 entries.
std::vector<std::string> g_files; // every data file, for the raw reads
// Relative to g_folder, unlike g_files; BM_LoadGame sets the data folder before it passes them on.
std::vector<std::string> g_mapNames;

// Mixes plain commands with ones that own strings or move routes, so that loading also has nested
// data to build. For n = 10, commands 0, 4 and 8 get a string and command 5 a route of 4 steps.
CommandList SampleCommands(int n, int salt) {
    CommandList list;
    for (int i = 0; i < n; ++i) {
        EventCommand c;
        c.intArgs = {101 + i % 40, salt, i, 2000000 + i};
        c.indent = static_cast<uint8_t>(i % 3);
        if (i % 4 == 0) c.stringArgs = {"Message text number " + std::to_string(i)};
        if (i % 10 == 5) {
            MoveRoute r;
            r.commands.resize(4);
            c.moveRoute.push_back(r);
        }
        list.push_back(c);
    }
    // A default command closes the list, so the result has n + 1 entries.
    list.emplace_back();
    return list;
}

void GenerateGame() {
    // The trailing slash is needed because file names are appended as plain text. The path is the
    // same on each run, hence the removal of what an earlier run may have left.
    g_folder = (fs::temp_directory_path() / "zv_bench_game/").string();
    fs::remove_all(g_folder);
    zvtools::DataFileOptions scrambled;
    scrambled.scramble = true;
    scrambled.seeds = {{3, 5, 7}};
    // Writing and recording in one place keeps g_files equal to the set of files generated.
    auto put = [](const std::string &name, const std::vector<uint8_t> &bytes) {
        zvtools::WriteBytesToFile(g_folder + name, bytes);
        g_files.push_back(g_folder + name);
    };
    zvtools::GameDatOptions game;
    game.file = scrambled;
    put("BasicData/Game.dat", zvtools::BuildGameDat(GameSettings(), game));
    std::vector<CommonEvent> events(kCommonEvents);
    for (int i = 0; i < kCommonEvents; ++i) {
        events[static_cast<size_t>(i)].name = "Common " + std::to_string(i);
        events[static_cast<size_t>(i)].commands = SampleCommands(30, i);
    }
    zvtools::CommonEventDatOptions common;
    common.file = scrambled;
    put("BasicData/CommonEvent.dat", zvtools::BuildCommonEventDat(events, common));
    put("BasicData/TileSetData.dat", zvtools::BuildTilesetDat(std::vector<Tileset>(8), 4, scrambled));
    zvtools::MapFileOptions mapOptions;
    mapOptions.file = scrambled;
    for (int m = 0; m < kMaps; ++m) {
        MapData map;
        map.header.name = "Map " + std::to_string(m);
        map.header.width = map.header.height = kMapSize;
        // The header's width and height must be set first, as the call takes no size of its own.
        map.ResizeMapLayers();
        // Tile values run from 0 to 4999 and shift with the map: i = 1000 on map 3 gives 7003 %
        // 5000 = 2003.
        for (size_t i = 0; i < map.layers.size(); ++i) map.layers[i] = static_cast<int32_t>((i * 7 + m) % 5000);
        for (int e = 0; e < kEventsPerMap; ++e) {
            MapEvent ev;
            ev.id = e;
            ev.name = "Event " + std::to_string(e);
            ev.x = e % kMapSize;
            ev.y = e / kMapSize;
            ev.pages[0].graphicFile = "CharaChip/npc.png";
            ev.pages[0].commands = SampleCommands(10, e);
            map.events.push_back(ev);
        }
        std::string name = "MapData/Map" + std::to_string(m) + ".mps";
        put(name, zvtools::BuildMapFile(map, mapOptions));
        g_mapNames.push_back(name);
    }
}

size_t ReadAllBytes() {
    size_t total = 0;
    std::vector<uint8_t> bytes;
    for (const std::string &f : g_files) {
        ReadLooseFile(f, bytes);
        total += bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    return total;
}

void BM_ReadGameBytesFromDisk(benchmark::State &state) {
    size_t total = 0;
    // Assigned, not summed: total is the size of one pass, which the next line multiplies by the
    // iterations.
    for (auto _ : state) total = ReadAllBytes();
    state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
}
BENCHMARK(BM_ReadGameBytesFromDisk)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State &state) {
    SetGameFolderText(g_folder);
    SetDataFolderText(g_folder);
    // Both objects are reused across loads, so each load has to replace what the one before left.
    MapData map;
    TilesetList tilesets;
    for (auto _ : state) {
        LoadGameSettings(g_folder + "BasicData/Game.dat", false);
        LoadCommonEventData("BasicData/CommonEvent.dat");
        tilesets.LoadTilesetData();
        for (const std::string &name : g_mapNames) {
            map.LoadMapFile(name);
            benchmark::DoNotOptimize(map.events.data());
        }
    }
    // Looks at the end state only: the common events of the last iteration and the last map
    // loaded. A map that kept earlier events would exceed 100 and fail here.
    if (GetCommonEventList().size() != kCommonEvents || map.events.size() != kEventsPerMap)
        state.SkipWithError("the generated game did not load");
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    GenerateGame();
    // Besides giving the size to print, this untimed pass usually leaves the files in the system's
    // cache before either benchmark starts.
    size_t bytes = ReadAllBytes();
    std::printf("generated game: %zu files, %.1f MB\n", g_files.size(), bytes / 1e6);
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The two names must match the functions registered with BENCHMARK above.
    reporter.PrintRatio("ratio load / read of the same bytes", "BM_LoadGame", "BM_ReadGameBytesFromDisk", true);
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
