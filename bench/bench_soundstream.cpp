// One turn of ProcessStreamSounds (the sound thread's 10-ms refill) with 4 Ogg Vorbis and 2 WAVE
// stream sounds playing looped through the capture back end, against the same bytes decoded with
// ov_read (4 x 10 ms of 44.1 kHz stereo) and read plainly from the WAVE data (2 x 10 ms) in one
// run. The mixing of each turn's 441 device frames is outside the timing. The files: one minute of
// the project's test signal, as WAVE from its writer and as Ogg Vorbis from Debian's oggenc (-q 4).
// The ratio (time of a turn / time of the reference) is printed after the table.
#include "BenchTimeRatio.h"
#include "KiroArchive.h"
#include "MdMemory.h"
#include "MdSoundLoad.h"
#include "MdSoundOutput.h"
#include "MdSoundPlay.h"
#include "MdSoundSystem.h"
#include "OggDirectDecode.h"
#include "SoundCapture.h"
#include "WaveWriter.h"

#include <benchmark/benchmark.h>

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
const int64_t kFrames = int64_t(kRate) * 60;
const int kTurnFrames = kRate / 100;
const size_t kTurnBytes = size_t(kTurnFrames) * 4;

Bytes g_vorbis, g_wave;

// The whole file, or nothing when it cannot be read.
Bytes ReadWhole(const std::string &path) {
    Bytes out;
    if (!ReadWholeFile(path, out)) out.clear();
    return out;
}

bool Prepare() {
    const fs::path dir = fs::temp_directory_path() / ("zvbench_stream_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::vector<float> signal = zvtools::MakeTestSignal(2, kFrames, kRate, 21);
    g_wave = zvtools::BuildWaveFile(zvtools::WaveFileSpec(), zvtools::EncodeWaveSamples(signal, 1, 16));
    const std::string wav = (dir / "minute.wav").string(), ogg = (dir / "minute.ogg").string();
    FILE *f = std::fopen(wav.c_str(), "wb");
    if (!f) return false;
    std::fwrite(g_wave.data(), 1, g_wave.size(), f);
    std::fclose(f);
    const bool encoded = std::system(("oggenc -Q -q 4 -o '" + ogg + "' '" + wav + "'").c_str()) == 0;
    if (encoded) g_vorbis = ReadWhole(ogg);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (g_vorbis.empty()) std::fprintf(stderr, "bench_soundstream: oggenc failed or is missing (package vorbis-tools)\n");
    return !g_vorbis.empty();
}

void BM_ProcessStreamSounds(benchmark::State &state) {
    zvtools::InstallSoundCapture(zvtools::SoundCaptureFormat());
    if (InitSoundSystem() != 0) {
        state.SkipWithError("the sound system did not start");
        return;
    }
    SOUND_LOAD_PARAMS block;
    InitSoundLoadParams(&block);
    block.dataKind = 2;
    std::vector<int> handles;
    for (int i = 0; i < 6; ++i) {
        const Bytes &file = i < 4 ? g_vorbis : g_wave;
        const int h = LoadSoundMemImageIntoHandle(&block, 1, -1, file.data(), int64_t(file.size()), 1, -1, 0, 0);
        if (h < 0 || PlaySoundHandle(h, SOUND_PLAY_LOOP, 1) != 0) {
            state.SkipWithError("a stream did not load or play");
            break;
        }
        handles.push_back(h);
    }
    for (auto _ : state) {
        state.PauseTiming();
        zvtools::CaptureSoundFrames(kTurnFrames);
        state.ResumeTiming();
        ProcessStreamSounds();
    }
    EndSoundSystem();
    InstallSoundOutput(nullptr);
}

// The same bytes a turn consumes on average: 10 ms of each Vorbis stream from ov_read and 10 ms of
// each WAVE stream read plainly, each looping at its end.
void BM_DirectReads(benchmark::State &state) {
    std::vector<std::unique_ptr<zvtools::OggDirectDecode>> decoders;
    for (int i = 0; i < 4; ++i) decoders.emplace_back(new zvtools::OggDirectDecode(g_vorbis, false));
    const uint8_t *pcm = g_wave.data() + 44;
    const size_t pcmBytes = g_wave.size() - 44;
    size_t wavePos[2] = {0, 0};
    Bytes out(kTurnBytes);
    for (auto _ : state) {
        for (auto &d : decoders) {
            int64_t got = d->DecodeInto(out.data(), int64_t(kTurnBytes));
            if (got < int64_t(kTurnBytes)) {
                d->Seek(0);
                d->DecodeInto(out.data() + got, int64_t(kTurnBytes) - got);
            }
            benchmark::DoNotOptimize(out.data());
        }
        for (size_t &at : wavePos) {
            if (at + kTurnBytes > pcmBytes) at = 0;
            std::memcpy(out.data(), pcm + at, kTurnBytes);
            at += kTurnBytes;
            benchmark::DoNotOptimize(out.data());
        }
    }
}

BENCHMARK(BM_ProcessStreamSounds)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!Prepare()) return 1;
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime of the stream turn / time of the reference:\n");
    reporter.PrintRatio("4 Vorbis + 2 WAVE streams / ov_read and plain reads", "BM_ProcessStreamSounds/min_time:3.000",
                        "BM_DirectReads/min_time:3.000");
    benchmark::Shutdown();
    return 0;
}
