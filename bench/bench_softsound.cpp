// The layer's own signal processing against its peers on the same minute of stereo audio at
// 44,100 Hz (three tones and a little noise), in the same run:
// - ResampleSoftSoundLength to 0.8 of the length (a pitch up by 1.25) against libsamplerate's
//   SRC_SINC_MEDIUM_QUALITY converter with the same ratio;
// - TimeStretchSoftSound to 1.1 of the length against SoundTouch's tempo change by 1 / 1.1.
// The ratio column is ours / the reference's speed (source frames a second); higher is faster.
#include "BenchRatio.h"
#include "MdSoftSound.h"
#include "MdSoundSpeedChange.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if ZV_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#if ZV_HAVE_SOUNDTOUCH
#include <SoundTouch.h>
#endif

namespace {

constexpr int kRate = 44100;
constexpr int64_t kFrames = int64_t(kRate) * 60;
constexpr double kPitchLength = 0.8, kStretchLength = 1.1;

struct Minute {
    std::vector<float> samples; // interleaved stereo
    int source = -1, pitched = -1, stretched = -1;
    Minute() {
        zvtools::InstallSoundCapture(zvtools::SoundCaptureFormat());
        InitSoundSystem();
        uint32_t seed = 12345;
        for (int64_t k = 0; k < kFrames; ++k) {
            const double t = double(k) / kRate;
            for (int c = 0; c < 2; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.02;
                samples.push_back(float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * (330 + c) * t) +
                                        0.1 * std::sin(2 * M_PI * 1760 * t) + noise));
            }
        }
        source = MakeSoftSound(2, 32, kRate, kFrames, 1);
        std::memcpy(GetSoftSoundData(source, 0)->samples, samples.data(), samples.size() * sizeof(float));
        pitched = MakeSoftSound(2, 32, kRate, int64_t(kFrames * kPitchLength), 1);
        stretched = MakeSoftSound(2, 32, kRate, int64_t(kFrames * kStretchLength), 1);
    }
};

Minute &M() {
    static Minute m;
    return m;
}

void Resample(benchmark::State &state) {
    Minute &m = M();
    for (auto _ : state) benchmark::DoNotOptimize(ResampleSoftSoundLength(m.source, m.pitched));
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void Stretch(benchmark::State &state) {
    Minute &m = M();
    for (auto _ : state) benchmark::DoNotOptimize(TimeStretchSoftSound(m.source, m.stretched));
    state.SetItemsProcessed(state.iterations() * kFrames);
}

#if ZV_HAVE_SAMPLERATE
void Samplerate(benchmark::State &state) {
    Minute &m = M();
    std::vector<float> out(size_t(kFrames * kPitchLength) * 2 + 64);
    for (auto _ : state) {
        SRC_DATA d{};
        d.data_in = m.samples.data();
        d.input_frames = long(kFrames);
        d.data_out = out.data();
        d.output_frames = long(out.size() / 2);
        d.src_ratio = kPitchLength;
        benchmark::DoNotOptimize(src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 2));
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
#endif

#if ZV_HAVE_SOUNDTOUCH
void SoundTouchTempo(benchmark::State &state) {
    Minute &m = M();
    std::vector<float> out(8192 * 2);
    for (auto _ : state) {
        soundtouch::SoundTouch touch;
        touch.setSampleRate(kRate);
        touch.setChannels(2);
        touch.setTempo(1.0 / kStretchLength);
        uint64_t got = 0;
        // Fed and drained in blocks, as a stream is: SoundTouch's buffers are made for that.
        for (int64_t at = 0; at < kFrames; at += 8192) {
            touch.putSamples(m.samples.data() + at * 2, uint32_t(std::min<int64_t>(8192, kFrames - at)));
            while (uint32_t n = touch.receiveSamples(out.data(), 8192)) got += n;
        }
        touch.flush();
        while (uint32_t n = touch.receiveSamples(out.data(), 8192)) got += n;
        benchmark::DoNotOptimize(got);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
#endif

} // namespace

BENCHMARK(Resample)->Name("ResampleMinute/Ours")->Unit(benchmark::kMillisecond);
#if ZV_HAVE_SAMPLERATE
BENCHMARK(Samplerate)->Name("ResampleMinute/Reference")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(Stretch)->Name("StretchMinute/Ours")->Unit(benchmark::kMillisecond);
#if ZV_HAVE_SOUNDTOUCH
BENCHMARK(SoundTouchTempo)->Name("StretchMinute/Reference")->Unit(benchmark::kMillisecond);
#endif

RATIO_BENCHMARK_MAIN();
