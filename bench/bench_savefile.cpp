// Saving and loading a large game state (a variable database of 10,000 rows, 100 pictures, 1,000
// map events) against plain writes and reads of the same bytes with C stdio, in the same run. The
// save copies the live state into the cache, encodes it and writes it through a temporary file
// that is flushed to the disk and renamed; the load reads, checks and decodes every section.
#include "GameWriter.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "scene/SaveManager.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_folder;
PictureList g_pictures;
std::vector<uint8_t> g_fileBytes;

void SetUpGame() {
    g_folder = (fs::temp_directory_path() / "zv_bench_save/").generic_string();
    fs::create_directories(g_folder);
    SetGameFolderText(g_folder);
    SetDataFolderText(g_folder + "Data/");
    Database vars;
    vars.kind = kVariableDatabase;
    zvtools::AddDatabaseType(vars, "Big", {{"Name", true, 0}, {"A", false, 1}, {"B", false, 2}, {"C", false, 3}},
                             10000);
    for (int r = 0; r < 10000; ++r) vars.SetDatabaseString(0, r, 0, "Row name " + std::to_string(r));
    zvtools::WriteBytesToFile(g_folder + "Data/BasicData/CDataBase.project", zvtools::BuildDatabaseProject(vars));
    GetVariableDatabase() = vars;
    for (int i = 0; i < 100; ++i) {
        Picture p;
        p.Number = i + 1;
        p.SourceName = "Picture/p" + std::to_string(i) + ".png";
        g_pictures.pictures.push_back(p);
    }
    g_pictures.RebuildIndex();
    GetSaveLoadLinks().livePictures = [] { return &g_pictures; };
    GetMapState().events.resize(1000);
    GetVariableStore().stringVariables.assign(1000, "a string variable");
    SaveKeySeedHook = [] { return 1u; };
    SaveGameToSlot(1, kDefaultSavePrefix);
    ReadLooseFile(g_folder + "Save/SaveData01.sav", g_fileBytes);
}

void BM_SaveGame(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(SaveGameToSlot(1, kDefaultSavePrefix));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State &state) {
    const std::string path = g_folder + "plain.bin";
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(g_fileBytes.data(), 1, g_fileBytes.size(), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State &state) {
    for (auto _ : state) {
        ReplaceSaveManager();
        benchmark::DoNotOptimize(LoadGameFromSlot(1, false, false, kDefaultSavePrefix));
    }
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State &state) {
    const std::string path = g_folder + "Save/SaveData01.sav";
    std::vector<uint8_t> bytes(g_fileBytes.size());
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUpGame();
    std::printf("save file: %zu bytes\n", g_fileBytes.size());
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("ratio save / plain write of the same bytes", "BM_SaveGame", "BM_PlainWrite", true);
    reporter.PrintRatio("ratio load / plain read of the same bytes", "BM_LoadGame", "BM_PlainRead", true);
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
