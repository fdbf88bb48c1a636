// Graphs and image files, in one run on the software renderer:
// - a restore pass (ReloadAllGraphs) over 16 PNG sheets of 256 x 256, each cut into 64 sub-graphs,
//   against the first load of the same files (LoadGraphFile and the 64 CreateSubGraph calls): the
//   pass should cost about one load, since each sheet is decoded once;
// - SaveGraphAsPng of a 640 x 480 graph at compression level 6 against libpng's simplified writer
//   (png_image_write_to_file, whose default is level 6) of the same pixels from an RGB buffer.
// The ratio column is ours / the reference's speed (pixels a second).
#include "BenchRatio.h"
#include "BenchSoftwareGraphics.h"
#include "ImageFileWriter.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"
#include "MdGraphRestore.h"
#include "MdGraphSave.h"

#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSheets = 16, kSheetSide = 256, kCellsPerSide = 8;
constexpr int kSaveWidth = 640, kSaveHeight = 480;

struct Setup {
    fs::path dir;
    std::vector<std::string> sheets;
    std::vector<int> loaded;  // the sheets' graphs and their cells, for the restore pass
    int saveGraph = -1;
    std::vector<uint8_t> rgb; // the saved graph's pixels for the reference
    Setup() {
        StartSoftwareGraphicsForBench(640, 480);
        dir = fs::temp_directory_path() / ("zvbench_graphfile_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        std::mt19937 random(7);
        for (int s = 0; s < kSheets; ++s) {
            std::vector<uint8_t> raw;
            for (int y = 0; y < kSheetSide; ++y)
                for (int x = 0; x < kSheetSide; ++x)
                    raw.insert(raw.end(), {uint8_t(x + s), uint8_t(y ^ s), uint8_t((x * y) >> 6), uint8_t(random())});
            const std::vector<uint8_t> png =
                zvtools::BuildSimplePng(kSheetSide, kSheetSide, 8, 6, raw, {0, 1, 2, 3, 4});
            const fs::path file = dir / ("sheet" + std::to_string(s) + ".png");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
            sheets.push_back(file.string());
        }
        loaded = LoadSheets();
        saveGraph = CreateScreenGraph(kSaveWidth, kSaveHeight, 0);
        MEMIMG &img = GetGraphRecord(saveGraph, 0)->source->image;
        rgb.resize(size_t(kSaveWidth) * kSaveHeight * 3);
        for (int y = 0; y < kSaveHeight; ++y)
            for (int x = 0; x < kSaveWidth; ++x) {
                // A smooth picture with a little noise, as a screenshot has.
                const uint32_t r = uint32_t(x * 255 / kSaveWidth), g = uint32_t(y * 255 / kSaveHeight),
                               b = uint32_t((x + y) / 5 + random() % 8) & 255;
                *reinterpret_cast<uint32_t *>(img.pixels + y * img.base->pitch + x * 4) = r << 16 | g << 8 | b;
                uint8_t *p = &rgb[size_t(y * kSaveWidth + x) * 3];
                p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
            }
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::vector<int> LoadSheets() const {
        std::vector<int> graphs;
        const int cell = kSheetSide / kCellsPerSide;
        for (const std::string &name : sheets) {
            const int sheet = LoadGraphFile(name.c_str(), 0);
            graphs.push_back(sheet);
            for (int n = 0; n < kCellsPerSide * kCellsPerSide; ++n)
                graphs.push_back(CreateSubGraph(n % kCellsPerSide * cell, n / kCellsPerSide * cell, cell, cell, sheet));
        }
        return graphs;
    }
};

Setup &TheSetup() {
    static Setup s;
    return s;
}

constexpr int64_t kSheetPixels = int64_t(kSheets) * kSheetSide * kSheetSide;

void ReloadOurs(benchmark::State &state) {
    TheSetup();
    for (auto _ : state) ReloadAllGraphs();
    state.SetItemsProcessed(state.iterations() * kSheetPixels);
}

void ReloadReference(benchmark::State &state) {
    const Setup &s = TheSetup();
    for (auto _ : state) {
        const std::vector<int> graphs = s.LoadSheets();
        state.PauseTiming();
        for (int g : graphs) ReleaseHandle(g);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSheetPixels);
}

void SavePngOurs(benchmark::State &state) {
    const Setup &s = TheSetup();
    const std::string file = (s.dir / "ours.png").string();
    for (auto _ : state) SaveGraphAsPng(s.saveGraph, 0, 0, kSaveWidth, kSaveHeight, file.c_str(), 6);
    state.SetItemsProcessed(state.iterations() * kSaveWidth * kSaveHeight);
}

void SavePngReference(benchmark::State &state) {
    const Setup &s = TheSetup();
    const std::string file = (s.dir / "reference.png").string();
    for (auto _ : state) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = kSaveWidth;
        image.height = kSaveHeight;
        image.format = PNG_FORMAT_RGB;
        png_image_write_to_file(&image, file.c_str(), 0, s.rgb.data(), 0, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kSaveWidth * kSaveHeight);
}

} // namespace

BENCHMARK(ReloadOurs)->Name("Reload pass of 16 sheets/Ours")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReloadReference)->Name("Reload pass of 16 sheets/Bare")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SavePngOurs)->Name("PNG 640x480 level 6/Ours")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SavePngReference)->Name("PNG 640x480 level 6/Reference")->Unit(benchmark::kMillisecond)->MinTime(2.0);

RATIO_BENCHMARK_MAIN();
