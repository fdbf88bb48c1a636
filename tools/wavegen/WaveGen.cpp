// wavegen: writes a WAVE or RF64 file of the repeatable test signal (tools/lib/WaveWriter), the
// input of the Ogg encoders for the sound tests and the seeds of the sound fuzz target.
//
//   wavegen <out.wav> [--format pcm8|pcm16|pcm24|pcm32|float] [--channels N] [--rate HZ]
//                     [--frames N] [--rf64] [--loop START END] [--smpl-before] [--seed N] [--tone HZ]
//
// --tone writes a pure tone of HZ at amplitude 0.5 in place of the test signal; --tone-range FROM TO
// keeps the tone (or the test signal) to the frames FROM..TO - 1 and leaves silence around them.
// --notes "C5:4 E5:4 | C3:8" writes a tune instead (WaveWriter.h, MakeTuneSignal; its length is the
// tune's), at --bpm quarter notes a minute (120).
#include "WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <out.wav> [--format pcm8|pcm16|pcm24|pcm32|float] [--channels N] [--rate HZ]\n"
                     "       [--frames N] [--rf64] [--loop START END] [--smpl-before] [--seed N] [--tone HZ]\n"
                     "       [--tone-range FROM TO] [--notes TUNE] [--bpm N]\n",
                     argv[0]);
        return 2;
    }
    zvtools::WaveFileSpec spec;
    long long frames = 44100;
    unsigned seed = 1;
    double tone = 0;
    long long toneFrom = 0, toneTo = -1;
    std::string notes;
    double bpm = 120;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--format" && more) {
            const std::string f = argv[++i];
            if (f == "float") {
                spec.formatTag = 3;
                spec.bitsPerSample = 32;
            } else if (f == "pcm8" || f == "pcm16" || f == "pcm24" || f == "pcm32") {
                spec.bitsPerSample = uint16_t(std::atoi(f.c_str() + 3));
            } else {
                std::fprintf(stderr, "wavegen: unknown format %s\n", f.c_str());
                return 2;
            }
        } else if (a == "--channels" && more) {
            spec.channels = uint16_t(std::atoi(argv[++i]));
        } else if (a == "--rate" && more) {
            spec.sampleRate = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--frames" && more) {
            frames = std::atoll(argv[++i]);
        } else if (a == "--rf64") {
            spec.rf64 = true;
        } else if (a == "--loop" && i + 2 < argc) {
            spec.hasLoop = true;
            spec.loopStart = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            spec.loopEnd = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--smpl-before") {
            spec.smplBeforeData = true;
        } else if (a == "--tone" && more) {
            tone = std::atof(argv[++i]);
        } else if (a == "--tone-range" && i + 2 < argc) {
            toneFrom = std::atoll(argv[++i]);
            toneTo = std::atoll(argv[++i]);
        } else if (a == "--notes" && more) {
            notes = argv[++i];
        } else if (a == "--bpm" && more) {
            bpm = std::atof(argv[++i]);
        } else if (a == "--seed" && more) {
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "wavegen: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (spec.channels == 0 || spec.sampleRate == 0 || frames < 0) {
        std::fprintf(stderr, "wavegen: channels, rate and frames must be positive\n");
        return 2;
    }
    std::string error;
    auto signal = !notes.empty() ? zvtools::MakeTuneSignal(spec.channels, spec.sampleRate, notes, bpm, 0.3, error)
                  : tone > 0 ? zvtools::MakeToneSignal(spec.channels, frames, spec.sampleRate, tone, 0.5)
                           : zvtools::MakeTestSignal(spec.channels, frames, spec.sampleRate, seed);
    if (notes.empty() && toneTo >= 0)
        for (long long i = 0; i < frames; ++i)
            if (i < toneFrom || i >= toneTo)
                for (int ch = 0; ch < spec.channels; ++ch) signal[size_t(i) * spec.channels + ch] = 0.0f;
    if (!error.empty()) {
        std::fprintf(stderr, "wavegen: %s\n", error.c_str());
        return 2;
    }
    const auto data = zvtools::EncodeWaveSamples(signal, spec.formatTag, spec.bitsPerSample);
    if (!zvtools::WriteWaveFile(argv[1], spec, data)) {
        std::fprintf(stderr, "wavegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
