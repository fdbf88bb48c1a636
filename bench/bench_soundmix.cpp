// The own mixer against a plain summing loop, in one run: MixOwnOutputBuffers producing blocks of
// 1024 frames of 16-bit stereo at 44100 Hz from 1, 8 and 32 looping 16-bit stereo voices, each
// with a gain and a pan, read directly (voices at 44100 Hz) or interpolated (voices at 32000 Hz);
// the reference sums the same voices with the same gains in one straightforward loop per voice
// (reading, interpolating in double precision, scaling, truncating) and clamps the sums into
// 16 bits. The mixer runs on the capture back end (tools/lib/SoundCapture.h). Ratios (time of the
// mixer / time of the reference) are printed after the table.
#include "BenchTimeRatio.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundHandle.h"
#include "MdSoundMixer.h"
#include "MdSoundSystem.h"
#include "SoundCapture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const int kBlock = 1024;
const int kVoiceFrames = 44100;

struct Voice {
    std::vector<int16_t> samples; // interleaved stereo
    float gl, gr;                 // the mixer's gains of the voice
    double step;                  // source frames per output frame
};

// The voices of one case, playing in the mixer, and their copies for the reference.
struct Voices {
    std::vector<int> handles;
    std::vector<Voice> plain;
};

Voices Make(int count, bool interpolate) {
    Voices v;
    std::mt19937 rng(uint32_t(count * 2 + interpolate));
    const uint32_t rate = interpolate ? 32000 : 44100;
    const SOUND_WAVE_FORMAT format = {1, 2, rate, rate * 4, 4, 16, 0};
    for (int k = 0; k < count; ++k) {
        Voice plain;
        plain.samples.resize(size_t(kVoiceFrames) * 2);
        for (int16_t &s : plain.samples) s = int16_t(int(rng() % 20000) - 10000);
        const int h = CreateSoundHandle(0, 0, 0);
        SOUND_HANDLE_DATA *r = GetSoundHandleData(h, 0);
        r->waveFormat = format;
        r->dataSize = kVoiceFrames * 4;
        r->data = LIB_ALLOC(size_t(r->dataSize));
        std::memcpy(r->data, plain.samples.data(), size_t(r->dataSize));
        CreateSoundHandleBuffers(&format, uint32_t(r->dataSize), SOUND_KIND_MEMORY, 1, h, -1, 0);
        SOUND_OUTPUT_BUFFER *b = &r->buffers[0];
        std::memcpy(b->memory->data, r->data, size_t(r->dataSize));
        SetOutputBufferVolume(b, 0, -600);
        SetOutputBufferPan(b, k % 2 ? 1500 : -1500);
        PlayOutputBuffer(b, 1);
        plain.gl = plain.gr = b->gain;
        if (b->panFactor > 0) plain.gl = b->gain * (1.0f - b->panFactor);
        if (b->panFactor < 0) plain.gr = (b->panFactor + 1.0f) * b->gain;
        plain.step = double(rate) / 44100.0;
        v.handles.push_back(h);
        v.plain.push_back(plain);
    }
    return v;
}

void Drop(const Voices &v) {
    for (int h : v.handles) DeleteTypedHandle(h);
}

// The reference: one loop per voice over the block, then the sums clamped into 16 bits.
class PlainMixer {
public:
    explicit PlainMixer(std::vector<Voice> voices) : voices_(std::move(voices)), positions_(voices_.size(), 0.0) {}

    void Mix(int16_t *out, int frames, bool interpolate) {
        acc_.assign(size_t(frames) * 2, 0);
        for (size_t k = 0; k < voices_.size(); ++k) {
            const Voice &v = voices_[k];
            const int16_t *s = v.samples.data();
            double pos = positions_[k];
            int32_t *a = acc_.data();
            if (!interpolate) {
                int64_t i = int64_t(pos);
                for (int o = 0; o < frames; ++o) {
                    a[2 * o] += int32_t(float(s[2 * i]) * v.gl);
                    a[2 * o + 1] += int32_t(float(s[2 * i + 1]) * v.gr);
                    if (++i == kVoiceFrames) i = 0;
                }
                pos = double(i);
            } else {
                for (int o = 0; o < frames; ++o) {
                    const int64_t i = int64_t(pos), j = i + 1 == kVoiceFrames ? 0 : i + 1;
                    const double f = pos - double(i);
                    const double l = s[2 * i] + (s[2 * j] - s[2 * i]) * f;
                    const double r = s[2 * i + 1] + (s[2 * j + 1] - s[2 * i + 1]) * f;
                    a[2 * o] += int32_t(l * v.gl);
                    a[2 * o + 1] += int32_t(r * v.gr);
                    pos += v.step;
                    if (pos >= kVoiceFrames) pos -= kVoiceFrames;
                }
            }
            positions_[k] = pos;
        }
        for (size_t i = 0; i < acc_.size(); ++i)
            out[i] = int16_t(acc_[i] > 32767 ? 32767 : acc_[i] < -32768 ? -32768 : acc_[i]);
    }

private:
    std::vector<Voice> voices_;
    std::vector<double> positions_;
    std::vector<int32_t> acc_;
};

void Ours(benchmark::State &state, int count, bool interpolate) {
    const Voices v = Make(count, interpolate);
    std::vector<int16_t> out(size_t(kBlock) * 2);
    for (auto _ : state) {
        MixOwnOutputBuffers(out.data(), out.data() + 1, 4, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * count);
    Drop(v);
}

void Reference(benchmark::State &state, int count, bool interpolate) {
    const Voices v = Make(count, interpolate);
    PlainMixer plain(v.plain);
    Drop(v);
    std::vector<int16_t> out(size_t(kBlock) * 2);
    for (auto _ : state) {
        plain.Mix(out.data(), kBlock, interpolate);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock * count);
}

const int kCounts[] = {1, 8, 32};

std::string CaseName(int count, bool interpolate, const char *who) {
    return std::string(interpolate ? "interpolating/" : "direct/") + std::to_string(count) + "/" + who;
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    zvtools::InstallSoundCapture();
    if (InitSoundSystem() != 0) {
        std::fprintf(stderr, "bench_soundmix: the sound system did not start\n");
        return 1;
    }
    for (int interpolate = 0; interpolate < 2; ++interpolate) {
        for (int count : kCounts) {
            const bool i = interpolate != 0;
            benchmark::RegisterBenchmark(CaseName(count, i, "Ours").c_str(),
                                         [count, i](benchmark::State &s) { Ours(s, count, i); })
                ->MinTime(0.5);
            benchmark::RegisterBenchmark(CaseName(count, i, "Reference").c_str(),
                                         [count, i](benchmark::State &s) { Reference(s, count, i); })
                ->MinTime(0.5);
        }
    }
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime of MixOwnOutputBuffers / time of the plain loop, %d frames a block:\n", kBlock);
    for (int interpolate = 0; interpolate < 2; ++interpolate) {
        for (int count : kCounts) {
            const bool i = interpolate != 0;
            const std::string what = std::string(i ? "interpolating, " : "direct, ") + std::to_string(count) +
                                     (count == 1 ? " voice" : " voices");
            reporter.PrintRatio(what.c_str(), (CaseName(count, i, "Ours") + "/min_time:0.500").c_str(),
                                (CaseName(count, i, "Reference") + "/min_time:0.500").c_str(), true);
        }
    }
    EndSoundSystem();
    zvtools::RemoveSoundCapture();
    benchmark::Shutdown();
    return 0;
}
