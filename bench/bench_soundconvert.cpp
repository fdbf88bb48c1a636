// The sound converter against the libraries' own decode, in one run: three minutes of 44.1 kHz
// stereo as Ogg Vorbis (oggenc -q 4) and Opus (opusenc 128 kbit/s) decoded whole through the
// converter (ConvertWholeSound, the loaders' road) and in 10-ms pieces (ReadSoundConverter, a
// stream sound's road) against ov_read / op_read called directly into one buffer; and a 32-bit
// float WAVE file converted to 16 bits by the converter against a plain conversion loop. The files
// come from the project's WAVE writer and Debian's oggenc and opusenc (vorbis-tools, opus-tools).
// Ratios (time of the converter / time of the reference) are printed after the table.
#include "BenchTimeRatio.h"
#include "KiroArchive.h"
#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "OggDirectDecode.h"
#include "WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const int kRate = 44100;
const int64_t kFrames = int64_t(kRate) * 180;

struct Files {
    Bytes vorbis, opus, floatWave;
    size_t floatDataPos = 0, floatDataBytes = 0;
};
Files *g_files = nullptr;

// The whole file, or nothing when it cannot be read.
Bytes ReadWhole(const std::string &path) {
    Bytes out;
    if (!ReadWholeFile(path, out)) out.clear();
    return out;
}

bool Prepare() {
    g_files = new Files;
    const fs::path dir = fs::temp_directory_path() / ("zvbench_sound_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::vector<float> signal = zvtools::MakeTestSignal(2, kFrames, kRate, 11);
    zvtools::WaveFileSpec pcm;
    const std::string wav = (dir / "three-minutes.wav").string();
    if (!zvtools::WriteWaveFile(wav, pcm, zvtools::EncodeWaveSamples(signal, 1, 16))) return false;
    const std::string ogg = (dir / "three-minutes.ogg").string(), opus = (dir / "three-minutes.opus").string();
    if (std::system(("oggenc -Q -q 4 -o '" + ogg + "' '" + wav + "'").c_str()) != 0) {
        std::fprintf(stderr, "bench_soundconvert: oggenc failed or is missing (package vorbis-tools)\n");
        return false;
    }
    if (std::system(("opusenc --quiet --bitrate 128 '" + wav + "' '" + opus + "'").c_str()) != 0) {
        std::fprintf(stderr, "bench_soundconvert: opusenc failed or is missing (package opus-tools)\n");
        return false;
    }
    g_files->vorbis = ReadWhole(ogg);
    g_files->opus = ReadWhole(opus);
    zvtools::WaveFileSpec fl;
    fl.formatTag = 3;
    fl.bitsPerSample = 32;
    fl.formatChunkSize = 18;
    const Bytes floatData = zvtools::EncodeWaveSamples(signal, 3, 32);
    g_files->floatWave = zvtools::BuildWaveFile(fl, floatData);
    g_files->floatDataBytes = floatData.size();
    g_files->floatDataPos = g_files->floatWave.size() - floatData.size();
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("three minutes: Vorbis %.1f MB, Opus %.1f MB, float WAVE %.1f MB\n", g_files->vorbis.size() / 1e6,
                g_files->opus.size() / 1e6, g_files->floatWave.size() / 1e6);
    return !g_files->vorbis.empty() && !g_files->opus.empty();
}

// ---- the converter ----------------------------------------------------------------------------

struct Converter {
    MEMORY_STREAM *memory;
    SOUND_CONVERT c;
    explicit Converter(const Bytes &file) {
        memory = OpenMemoryStream(file.data(), file.size());
        const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
        if (OpenSoundConverter(&c, &set, 0, 2, 0) != 0) c.open = 0;
    }
    ~Converter() {
        if (c.open) CloseSoundConverter(&c);
        GetMemoryStreamFuncs()->Close(memory);
    }
};

void ConverterWhole(benchmark::State &state, const Bytes &file) {
    int64_t bytes = 0;
    for (auto _ : state) {
        Converter conv(file);
        void *buffer = nullptr;
        int64_t count = 0;
        if (!conv.c.open || ConvertWholeSound(&conv.c, nullptr, &buffer, &count) != 0) {
            state.SkipWithError("the converter failed");
            return;
        }
        benchmark::DoNotOptimize(buffer);
        LIB_FREE(buffer);
        bytes = count;
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// Reads of 10 ms of output, as a stream sound refills.
void ConverterPieces(benchmark::State &state, const Bytes &file) {
    Bytes piece;
    int64_t bytes = 0;
    for (auto _ : state) {
        Converter conv(file);
        if (!conv.c.open) {
            state.SkipWithError("the converter failed");
            return;
        }
        piece.resize(size_t(conv.c.outFormat.avgBytesPerSec / 100));
        bytes = 0;
        int32_t got;
        while ((got = ReadSoundConverter(&conv.c, piece.data(), uint32_t(piece.size()))) > 0) bytes += got;
        benchmark::DoNotOptimize(piece.data());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// ---- the libraries called directly --------------------------------------------------------------

// The references decode into one buffer kept over the iterations (fresh pages would cost them a
// page fault each; the converter's heap keeps its pages too).
std::vector<uint8_t> g_output;

// ov_read / op_read called straight into one buffer of the stated length.
void LibraryDirect(benchmark::State &state, const Bytes &file, bool opus) {
    int64_t bytes = 0;
    for (auto _ : state) {
        zvtools::OggDirectDecode decode(file, opus);
        if (!decode.ok()) {
            state.SkipWithError("the library did not open the file");
            return;
        }
        g_output.resize(size_t(decode.Total() * decode.Channels() * 2));
        bytes = decode.DecodeInto(g_output.data(), int64_t(g_output.size()));
        benchmark::DoNotOptimize(g_output.data());
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

// The float samples of the data chunk to 16 bits, truncating and clamping, in a plain loop.
void FloatLoop(benchmark::State &state) {
    const size_t samples = g_files->floatDataBytes / 4;
    g_output.resize(samples * 2);
    for (auto _ : state) {
        int16_t *out = reinterpret_cast<int16_t *>(g_output.data());
        const uint8_t *in = g_files->floatWave.data() + g_files->floatDataPos;
        for (size_t i = 0; i < samples; ++i) {
            float f;
            std::memcpy(&f, in + 4 * i, 4);
            const float v = f * 32768.0f;
            out[i] = v >= 32767.0f    ? int16_t(32767)
                     : v <= -32768.0f ? int16_t(-32768)
                     : v != v         ? int16_t(0)
                                      : int16_t(v);
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["MB"] = double(samples * 2) / 1e6;
}

void BM_Vorbis_Converter(benchmark::State &s) { ConverterWhole(s, g_files->vorbis); }
void BM_Vorbis_ConverterPieces(benchmark::State &s) { ConverterPieces(s, g_files->vorbis); }
void BM_Vorbis_Direct(benchmark::State &s) { LibraryDirect(s, g_files->vorbis, false); }
void BM_Opus_Converter(benchmark::State &s) { ConverterWhole(s, g_files->opus); }
void BM_Opus_ConverterPieces(benchmark::State &s) { ConverterPieces(s, g_files->opus); }
void BM_Opus_Direct(benchmark::State &s) { LibraryDirect(s, g_files->opus, true); }
void BM_FloatWave_Converter(benchmark::State &s) { ConverterWhole(s, g_files->floatWave); }
void BM_FloatWave_Loop(benchmark::State &s) { FloatLoop(s); }

BENCHMARK(BM_Vorbis_Converter)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Vorbis_ConverterPieces)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Vorbis_Direct)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Opus_Converter)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Opus_ConverterPieces)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Opus_Direct)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FloatWave_Converter)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FloatWave_Loop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!Prepare()) return 1;
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime of the converter / time of the reference:\n");
    const std::string ogg = "/min_time:3.000", wave = "/min_time:1.000";
    auto ratio = [&](const char *what, const std::string &a, const std::string &b, bool overhead = false) {
        reporter.PrintRatio(what, a.c_str(), b.c_str(), overhead);
    };
    ratio("Vorbis whole / ov_read", "BM_Vorbis_Converter" + ogg, "BM_Vorbis_Direct" + ogg);
    ratio("Vorbis 10-ms pieces / ov_read", "BM_Vorbis_ConverterPieces" + ogg, "BM_Vorbis_Direct" + ogg);
    ratio("Opus whole / op_read", "BM_Opus_Converter" + ogg, "BM_Opus_Direct" + ogg);
    ratio("Opus 10-ms pieces / op_read", "BM_Opus_ConverterPieces" + ogg, "BM_Opus_Direct" + ogg);
    ratio("float WAVE whole / plain loop", "BM_FloatWave_Converter" + wave, "BM_FloatWave_Loop" + wave, true);
    benchmark::Shutdown();
    return 0;
}
