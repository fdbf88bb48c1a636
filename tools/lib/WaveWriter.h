// Writes WAVE ("RIFF") and RF64 files of PCM or float samples, with an optional "smpl" loop chunk
// before or after the data and extra chunks, for the sound tests, the fuzz seeds and the
// benchmarks. Fields can be set to wrong values on purpose (a damaged file is a file too).
// Uses the standard library only, so the build can also compile it for the build machine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zvtools {

struct WaveFileSpec {
    uint16_t formatTag = 1; // 1 integer PCM, 3 float; any other value is written as given
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 0;     // 0: channels x bits / 8
    uint32_t avgBytesPerSec = 0; // 0: block alignment x rate
    uint32_t formatChunkSize = 16; // 16; 18 and more add the extra-size field (0) and zero bytes
    bool rf64 = false;             // "RF64" with a "ds64" chunk holding the sizes

    // A "smpl" chunk with one loop record (start and end in samples); its body is 60 bytes, cut or
    // zero-extended to smplSize.
    bool hasLoop = false;
    uint32_t loopStart = 0, loopEnd = 0;
    uint32_t smplSize = 60;
    bool smplBeforeData = false;

    // Further chunks (id of 4 characters, body) before "fmt " and after the data.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunksBeforeFormat, chunksAfterData;

    // The data size written in the header ("ds64" for RF64); -1: the true size.
    int64_t declaredDataSize = -1;
};

// The file's bytes. `data` is the body of the "data" chunk as it is stored.
std::vector<uint8_t> BuildWaveFile(const WaveFileSpec &spec, const std::vector<uint8_t> &data);
bool WriteWaveFile(const std::string &path, const WaveFileSpec &spec, const std::vector<uint8_t> &data);

// A repeatable test signal: `frames` interleaved frames of `channels` channels in [-1, 1): a tone of
// its own for each channel, a slow sweep and a little noise.
std::vector<float> MakeTestSignal(int channels, int64_t frames, uint32_t sampleRate, uint32_t seed);

// A pure tone of `hz` at `amplitude` in every channel, starting at phase 0.
std::vector<float> MakeToneSignal(int channels, int64_t frames, uint32_t sampleRate, double hz, double amplitude);

// A tune: `notes` is a list of notes separated by spaces, each "NAME:LENGTH" where NAME is a note
// letter (C, D, E, F, G, A, B), an optional "#" or "b" and an octave digit (A4 = 440 Hz), or "R" for
// a rest, and LENGTH its length in sixteenths at `bpm` quarter notes a minute. Several voices are
// separated by "|" and mixed. Each note is a soft square wave with a short attack and a decay, at
// `amplitude` in every channel. Empty, with `error` set, when a note cannot be read.
std::vector<float> MakeTuneSignal(int channels, uint32_t sampleRate, const std::string &notes, double bpm,
                                  double amplitude, std::string &error);

// Samples as a WAVE file stores them: integer PCM of 8 (unsigned), 16, 24 or 32 bits
// (formatTag 1), or 32-bit float (formatTag 3, the values as they are). Integers are rounded and
// clamped to their range.
std::vector<uint8_t> EncodeWaveSamples(const std::vector<float> &samples, int formatTag, int bitsPerSample);

} // namespace zvtools
