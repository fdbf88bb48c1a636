// The archive layer against zlib's, on the same data in one run (medians of interleaved
// repetitions, ratios after the table):
//   - ReadAll: every file of a 64 MB game out of its archive (compressed and enciphered) through the
//     file layer, against the same files out of a zip (deflated) through minizip; both decompress.
//     Reading the same files loose is shown beside them.
//   - Huffman: the Huffman decoder against zlib's inflate of a Huffman-only deflate stream (no
//     string matching, no check sum) of the same 16 MB.
//   - Lz: the LZ decoder against zlib's inflate (raw deflate, level 6) of the same 16 MB.
#include "MdMemory.h"
#include "KiroArchive.h"
#include "KiroCode.h"
#include "MdChar.h"
#include "MdFile.h"
#include "MdArchive.h"
#include "MdArchiveFormat.h"

#include "BenchRatio.h"

#include <unzip.h>
#include <zip.h>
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
    // The modulus 18 in the loop below is the length of this table, so adding or removing a word
    // means changing both.
    static const char *words[] = {"map", "event", "picture", "sound", "variable", "common", "switch", "database",
                                  "tile", "message", "\r\n", "  ", "0", "17", "255", "-1", "Hero", "Slime"};
    std::string s;
    while (s.size() < n) s += words[rng() % 18], s += ' ';
    // The loop overshoots by up to one word and its space; the cut gives exactly n bytes, which
    // Prepare relies on when it adds the requested size to totalBytes.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Four-byte pixels in rows of 256: each row starts from a random value, about one byte in five
// then moves by -3 to 3, and every fourth byte is 255 like an opaque alpha. The long runs of equal
// or close values are what gives a coder something to shrink.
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

// A raw deflate stream (no header, no check sum) of `plain`.
Bytes RawDeflate(const Bytes &plain, int level, int strategy) {
    // The zeroed structure leaves the allocator hooks null, which makes zlib use its own.
    z_stream z{};
    // A negative window size asks for a raw stream with a 32 KB window; RawInflate must pass the
    // same -15.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // The bound is asked after deflateInit2 because it depends on those settings; a buffer of that
    // size lets the single Z_FINISH call below complete.
    Bytes out(deflateBound(&z, uLong(plain.size())));
    z.next_in = const_cast<Bytef *>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates a raw deflate stream into `out`; true when it fills it exactly.
bool RawInflate(const Bytes &in, Bytes &out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int r = inflate(&z, Z_FINISH);
    // Both tests are needed: a stream that ends early still reports Z_STREAM_END but with too few
    // bytes, and one that is too long for the buffer never gets to its end.
    const bool ok = r == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

// One set of files in three forms. loose, packed and zipNames are filled in step, so the same
// index names the same file in each, and totalBytes is the uncompressed sum that every reader must
// arrive at.
struct Game {
    fs::path folder;
    std::vector<std::u16string> loose, packed;
    std::vector<std::string> zipNames;
    std::string zipPath;
    size_t totalBytes = 0;
    Bytes lzSample, zlibSample, plainSample;
    Bytes huffmanSample, zlibHuffmanSample;
};

// Set by Prepare and read by the benchmark functions, so Prepare has to run before the benchmarks
// do.
Game *g_game = nullptr;

void Prepare() {
    SetCharCodeFormat(CHAR_CODE_FORMAT_UTF8);
    g_game = new Game;
    Game &g = *g_game;
    // The random suffix keeps two runs on one machine out of each other's folder; main deletes it
    // at the end.
    g.folder = fs::temp_directory_path() / ("zvbench_archive_" + std::to_string(std::random_device{}()));
    // A fixed seed gives the same files and samples on each run. All generators draw from this one
    // engine, so an added or reordered draw changes all data after it.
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
    // The loop stops with the first file that reaches 64 MB, so the total exceeds the target by
    // less than one file.
    const size_t target = 64u << 20;
    for (int i = 0; g.totalBytes < target; ++i) {
        // Of every ten files four are text, three image-like and three media.
        const int kind = i % 10 < 4 ? 0 : i % 10 < 7 ? 1 : 2;
        // Sizes start at 4096 bytes and stay below 4096 plus 1 MB, or plus 2 MB for media, so the
        // 4 MB read buffers hold any file whole.
        const size_t size = 4096 + rng() % (kind == 2 ? (2u << 20) : (1u << 20));
        KiroNode file;
        file.name = "file" + std::to_string(i) + (kind == 0 ? ".dat" : kind == 1 ? ".png" : ".ogg");
        file.data = kind == 0 ? TextLike(size, rng) : kind == 1 ? ImageLike(size, rng) : MediaLike(size, rng);
        g.totalBytes += size;
        // The indices follow the order of the folders array, and the parity of i picks one of a
        // pair. For example i = 14 is an image and goes to 2 (Picture), i = 17 is media and goes
        // to 4 + 1 = 5 (SE).
        const int folder = kind == 0 ? int(i % 2) : kind == 1 ? 2 + int(i % 2) : 4 + int(i % 2);
        root.children[size_t(folder)].children.push_back(std::move(file));
    }
    WriteFolderTree(root, (g.folder / "loose" / "Data").u8string());
    KiroOptions o;
    o.useKeyText = true;
    // ReadAll must set this same key text, or the archive cannot be read back.
    o.keyText = "bench key";
    Bytes image;
    BuildKiroArchive(root, o, image, nullptr);
    fs::create_directories(g.folder / "packed");
    // The archive takes the place of a folder named Data: the packed paths below run through
    // packed/Data, which is not created on disk, so they can open only through the archive layer.
    WriteWholeFile((g.folder / "packed" / "Data.kiro").u8string(), image);
    g.zipPath = (g.folder / "Data.zip").string();
    zipFile zip = zipOpen64(g.zipPath.c_str(), APPEND_STATUS_CREATE);
    for (const KiroNode &folder : root.children)
        for (const KiroNode &file : folder.children) {
            const fs::path rel = fs::path(folder.name) / file.name;
            g.loose.push_back((g.folder / "loose" / "Data" / rel).u16string());
            g.packed.push_back((g.folder / "packed" / "Data" / rel).u16string());
            g.zipNames.push_back(folder.name + "/" + file.name);
            zip_fileinfo info{};
            zipOpenNewFileInZip64(zip, g.zipNames.back().c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1);
            zipWriteInFileInZip(zip, file.data.data(), unsigned(file.data.size()));
            zipCloseFileInZip(zip);
        }
    // Closing writes the zip's central directory, so it must come before the file size is taken
    // and before BM_ReadZip opens it.
    zipClose(zip, nullptr);
    std::printf("game: %zu files, %.1f MB loose, %.1f MB packed, %.1f MB zipped\n", g.loose.size(),
                g.totalBytes / 1048576.0, image.size() / 1048576.0, fs::file_size(g.zipPath) / 1048576.0);

    // 16 MB of text- and image-like data for the decoders.
    g.plainSample = TextLike(8u << 20, rng);
    const Bytes img = ImageLike(8u << 20, rng);
    g.plainSample.insert(g.plainSample.end(), img.begin(), img.end());
    EncodeLibLz(g.plainSample.data(), g.plainSample.size(), g.lzSample);
    g.zlibSample = RawDeflate(g.plainSample, 6, Z_DEFAULT_STRATEGY);
    EncodeLibHuffman(g.plainSample.data(), g.plainSample.size(), g.huffmanSample);
    g.zlibHuffmanSample = RawDeflate(g.plainSample, 6, Z_HUFFMAN_ONLY);
    std::printf("decoder sample: %.1f MB; LZ %.1f MB, deflate %.1f MB, Huffman %.1f MB, Huffman-only deflate %.1f MB\n",
                g.plainSample.size() / 1048576.0, g.lzSample.size() / 1048576.0, g.zlibSample.size() / 1048576.0,
                g.huffmanSample.size() / 1048576.0, g.zlibHuffmanSample.size() / 1048576.0);
}

// Every file through the current file-system table.
void ReadAll(benchmark::State &state, const std::vector<std::u16string> &paths, bool archiveAware) {
    // The settings are made on each call because the library calls a benchmark function many
    // times, interleaved with the others, and each call ends the archive layer below.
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
        // Catches files that open but yield too little or too much; the reporter leaves runs with
        // an error out of its medians.
        if (total != g_game->totalBytes) state.SkipWithError("wrong byte count");
        benchmark::DoNotOptimize(total);
    }
    // The reporter takes its speed from this counter. It counts uncompressed bytes, so archive and
    // zip compare fairly although their packed sizes differ.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_game->totalBytes));
    // The loose run switched archives off; this keeps that setting from carrying over into the
    // next benchmark.
    SetUseArchive(1);
    EndArchiveLayer();
}

void BM_ReadArchive(benchmark::State &state) { ReadAll(state, g_game->packed, true); }
void BM_ReadLoose(benchmark::State &state) { ReadAll(state, g_game->loose, false); }

// Every file out of the zip: each found by name, opened, read whole and closed.
void BM_ReadZip(benchmark::State &state) {
    // Opened once per call, outside the timed loop; finding each file by name is timed.
    unzFile zip = unzOpen64(g_game->zipPath.c_str());
    if (!zip) {
        state.SkipWithError("the zip did not open");
        return;
    }
    Bytes buffer(4u << 20);
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string &name : g_game->zipNames) {
            if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
                state.SkipWithError("a file did not open");
                break;
            }
            // Signed, because minizip reports a read error as a negative number: the loop then
            // ends and the byte count below exposes the failure.
            int n;
            while ((n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0) total += size_t(n);
            unzCloseCurrentFile(zip);
        }
        if (total != g_game->totalBytes) state.SkipWithError("wrong byte count");
        benchmark::DoNotOptimize(total);
    }
    unzClose(zip);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_game->totalBytes));
}

void BM_DecodeLz(benchmark::State &state) {
    // Allocated before the loop so that only decoding is timed.
    Bytes out(g_game->plainSample.size());
    for (auto _ : state) {
        if (DecodeLibLz(g_game->lzSample.data(), g_game->lzSample.size(), out.data(), out.size()) !=
            int64_t(out.size()))
            state.SkipWithError("LZ failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Shared by both zlib references; setting up and ending the inflate state is part of each timed
// iteration.
void Inflate(benchmark::State &state, const Bytes &stream) {
    Bytes out(g_game->plainSample.size());
    for (auto _ : state)
        if (!RawInflate(stream, out)) state.SkipWithError("inflate failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
void BM_InflateDeflate(benchmark::State &state) { Inflate(state, g_game->zlibSample); }
void BM_InflateHuffmanOnly(benchmark::State &state) { Inflate(state, g_game->zlibHuffmanSample); }

void BM_DecodeHuffman(benchmark::State &state) {
    Bytes out(g_game->plainSample.size());
    for (auto _ : state) {
        if (DecodeLibHuffman(g_game->huffmanSample.data(), g_game->huffmanSample.size(), out.data(), out.size()) !=
            int64_t(out.size()))
            state.SkipWithError("Huffman failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// The reporter pairs the names by what stands before /Ours and /Reference. ReadAllLoose has
// neither ending, so it appears in the usual table and in the ratio main prints, but not among the
// pairs.
BENCHMARK(BM_ReadArchive)->Name("ReadAll/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZip)->Name("ReadAll/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoose)->Name("ReadAllLoose")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHuffman)->Name("Huffman/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateHuffmanOnly)->Name("Huffman/Reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLz)->Name("Lz/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDeflate)->Name("Lz/Reference")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    InitArchiveLayer();
    Prepare();
    RunRatioBenchmarks(argc, argv, [](RatioReporter &r) {
        // The names must match the registered ones exactly; if the command line filters either
        // out, its time is zero and no line is printed.
        r.PrintRatio("processor-time ratio, archive / loose files", "ReadAll/Ours", "ReadAllLoose");
    });
    // With an error code the removal does not throw on a file system error, so a leftover folder
    // cannot fail a finished run.
    std::error_code ec;
    fs::remove_all(g_game->folder, ec);
    return 0;
}
