// Reading a game's files out of a 64 MB archive (compressed and enciphered) against reading the
// same files loose, and the LZ decoder against zlib's inflate on the same data, in one run.
// The ratios are printed after the table.
#include "MdMemory.h"
#include "KiroArchive.h"
#include "KiroCode.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdArchive.h"
#include "MdArchiveFormat.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Data shaped like a game's: event and map text, image-like rows with small steps, and
// already-compressed media that no coder shrinks.
Bytes TextLike(size_t n, std::mt19937 &rng) {
    static const char *words[] = {"map", "event", "picture", "sound", "variable", "common", "switch", "database",
                                  "tile", "message", "\r\n", "  ", "0", "17", "255", "-1", "Hero", "Slime"};
    std::string s;
    while (s.size() < n) s += words[rng() % 18], s += ' ';
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes ImageLike(size_t n, std::mt19937 &rng) {
    Bytes b(n);
    uint8_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i % 1024 == 0) v = uint8_t(rng());
        v = uint8_t(v + (rng() % 5 == 0 ? int(rng() % 7) - 3 : 0));
        b[i] = (i % 4 == 3) ? 255 : v;
    }
    return b;
}

Bytes MediaLike(size_t n, std::mt19937 &rng) {
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

struct Game {
    fs::path folder;
    std::vector<std::u16string> loose, packed;
    size_t totalBytes = 0;
    Bytes lzSample, zlibSample, plainSample;
    Bytes huffmanSample;
};

Game *g_game = nullptr;

void Prepare() {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    g_game = new Game;
    Game &g = *g_game;
    g.folder = fs::temp_directory_path() / ("zvbench_archive_" + std::to_string(std::random_device{}()));
    std::mt19937 rng(7);
    KiroNode root;
    root.isDirectory = true;
    const char *folders[] = {"BasicData", "MapData", "Picture", "CharaChip", "BGM", "SE"};
    for (const char *f : folders) {
        KiroNode folder;
        folder.name = f;
        folder.isDirectory = true;
        root.children.push_back(folder);
    }
    const size_t target = 64u << 20;
    for (int i = 0; g.totalBytes < target; ++i) {
        const int kind = i % 10 < 4 ? 0 : i % 10 < 7 ? 1 : 2;
        const size_t size = 4096 + rng() % (kind == 2 ? (2u << 20) : (1u << 20));
        KiroNode file;
        file.name = "file" + std::to_string(i) + (kind == 0 ? ".dat" : kind == 1 ? ".png" : ".ogg");
        file.data = kind == 0 ? TextLike(size, rng) : kind == 1 ? ImageLike(size, rng) : MediaLike(size, rng);
        g.totalBytes += size;
        const int folder = kind == 0 ? int(i % 2) : kind == 1 ? 2 + int(i % 2) : 4 + int(i % 2);
        root.children[size_t(folder)].children.push_back(std::move(file));
    }
    WriteFolderTree(root, (g.folder / "loose" / "Data").u8string());
    KiroOptions o;
    o.useKeyText = true;
    o.keyText = "bench key";
    Bytes image;
    BuildKiroArchive(root, o, image, nullptr);
    fs::create_directories(g.folder / "packed");
    WriteWholeFile((g.folder / "packed" / "Data.kiro").u8string(), image);
    for (const KiroNode &folder : root.children)
        for (const KiroNode &file : folder.children) {
            const fs::path rel = fs::path(folder.name) / file.name;
            g.loose.push_back((g.folder / "loose" / "Data" / rel).u16string());
            g.packed.push_back((g.folder / "packed" / "Data" / rel).u16string());
        }
    std::printf("game: %zu files, %.1f MB loose, %.1f MB packed\n", g.loose.size(), g.totalBytes / 1048576.0,
                image.size() / 1048576.0);

    // 16 MB of text- and image-like data for the decoders.
    g.plainSample = TextLike(8u << 20, rng);
    const Bytes img = ImageLike(8u << 20, rng);
    g.plainSample.insert(g.plainSample.end(), img.begin(), img.end());
    EncodeLibLz(g.plainSample.data(), g.plainSample.size(), g.lzSample);
    uLongf zlen = compressBound(uLong(g.plainSample.size()));
    g.zlibSample.resize(zlen);
    compress2(g.zlibSample.data(), &zlen, g.plainSample.data(), uLong(g.plainSample.size()), 6);
    g.zlibSample.resize(zlen);
    EncodeLibHuffman(g.plainSample.data(), g.plainSample.size(), g.huffmanSample);
    std::printf("decoder sample: %.1f MB; LZ %.1f MB, zlib %.1f MB, Huffman %.1f MB\n",
                g.plainSample.size() / 1048576.0, g.lzSample.size() / 1048576.0, g.zlibSample.size() / 1048576.0,
                g.huffmanSample.size() / 1048576.0);
}

// Every file through the current file-system table.
void ReadAll(benchmark::State &state, const std::vector<std::u16string> &paths, bool archiveAware) {
    SetArchiveExtension("kiro");
    SetArchiveKeyText("bench key");
    SetUseArchive(archiveAware ? 1 : 0);
    SetFileSystemFuncs(nullptr);
    Bytes buffer(4u << 20);
    for (auto _ : state) {
        size_t total = 0;
        for (const std::u16string &p : paths) {
            FILE_STREAM s = OpenFileStream(p.c_str(), 0, 1, 0);
            if (!s) {
                state.SkipWithError("a file did not open");
                return;
            }
            size_t n;
            while ((n = ReadFileStream(buffer.data(), 1, buffer.size(), s)) > 0) total += n;
            CloseFileStream(s);
        }
        if (total != g_game->totalBytes) state.SkipWithError("wrong byte count");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_game->totalBytes));
    SetUseArchive(1);
    EndArchiveLayer();
}

void BM_ReadArchive(benchmark::State &state) { ReadAll(state, g_game->packed, true); }

// The same while one block of the large heap stays allocated, so that the heap keeps its grown
// memory between files instead of giving it back and faulting it in again.
void BM_ReadArchiveWarmHeap(benchmark::State &state) {
    void *keep = LIB_ALLOC(100000);
    ReadAll(state, g_game->packed, true);
    LIB_FREE(keep);
}
void BM_ReadLooseArchiveAware(benchmark::State &state) { ReadAll(state, g_game->loose, true); }
void BM_ReadLoosePlain(benchmark::State &state) { ReadAll(state, g_game->loose, false); }

void BM_DecodeLz(benchmark::State &state) {
    Bytes out(g_game->plainSample.size());
    for (auto _ : state) {
        if (DecodeLibLz(g_game->lzSample.data(), g_game->lzSample.size(), out.data(), out.size()) !=
            int64_t(out.size()))
            state.SkipWithError("LZ failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_InflateZlib(benchmark::State &state) {
    Bytes out(g_game->plainSample.size());
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, g_game->zlibSample.data(), uLong(g_game->zlibSample.size())) != Z_OK)
            state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_DecodeHuffman(benchmark::State &state) {
    Bytes out(g_game->plainSample.size());
    for (auto _ : state) {
        if (DecodeLibHuffman(g_game->huffmanSample.data(), g_game->huffmanSample.size(), out.data(), out.size()) !=
            int64_t(out.size()))
            state.SkipWithError("Huffman failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadArchiveWarmHeap)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLooseArchiveAware)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLoosePlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeLz)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DecodeHuffman)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Collects MB/s per benchmark for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) speed[r.run_name.function_name] = it->second.value / 1048576.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> speed;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    InitArchiveLayer();
    Prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &s = reporter.speed;
    auto ratio = [&](const char *a, const char *b) {
        if (s.count(a) && s.count(b) && s[b] > 0)
            std::printf("%-28s %8.1f MB/s  vs  %-28s %8.1f MB/s  ratio %.2f\n", a, s[a], b, s[b], s[a] / s[b]);
    };
    std::printf("\n");
    ratio("BM_ReadArchive", "BM_ReadLooseArchiveAware");
    ratio("BM_ReadArchive", "BM_ReadLoosePlain");
    ratio("BM_ReadArchiveWarmHeap", "BM_ReadLooseArchiveAware");
    ratio("BM_DecodeLz", "BM_InflateZlib");
    ratio("BM_DecodeHuffman", "BM_InflateZlib");
    std::error_code ec;
    fs::remove_all(g_game->folder, ec);
    return 0;
}
