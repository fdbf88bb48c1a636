// WAVE and RF64 files: the RIFF frame, "ds64", "fmt ", "data", "smpl", padding of odd chunks.
#include "WaveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvtools {

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles WAVE files byte by byte and synthesises sound to put in them. The Put functions append
// little-endian numbers, ids and chunks to a growing vector; BuildWaveFile uses them to build the
// chunks first and the outer header afterwards, since the header needs their total size. The Make
// functions return interleaved float samples, which EncodeWaveSamples turns into the stored bytes
// that BuildWaveFile takes as its data. The caller must pass the same format tag and bit depth to
// both, as nothing here compares them.
void Put16(Bytes &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put64(Bytes &b, uint64_t v) {
    Put32(b, uint32_t(v));
    Put32(b, uint32_t(v >> 32));
}
// An id is exactly four bytes in the file, so shorter ones are filled with spaces and longer ones
// cut.
void PutId(Bytes &b, const std::string &id) {
    for (size_t i = 0; i < 4; ++i) b.push_back(i < id.size() ? uint8_t(id[i]) : uint8_t(' '));
}
// RIFF chunks start at even offsets, so an odd body gets a zero byte after it. The size field does
// not count that byte.
void PutChunk(Bytes &b, const std::string &id, const Bytes &body) {
    PutId(b, id);
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

Bytes SampleChunkBody(const WaveFileSpec &s) {
    Bytes b;
    Put32(b, 0);                                           // manufacturer
    Put32(b, 0);                                           // product
    // Whole nanoseconds, rounded down: 44100 Hz gives 22675. A rate of 0 writes 0 instead of
    // dividing by it.
    Put32(b, s.sampleRate ? 1000000000u / s.sampleRate : 0); // sample period in ns
    Put32(b, 60);                                          // MIDI unity note
    Put32(b, 0);                                           // MIDI pitch fraction
    Put32(b, 0);                                           // SMPTE format
    Put32(b, 0);                                           // SMPTE offset
    Put32(b, 1);                                           // loop count
    Put32(b, 0);                                           // sampler data
    Put32(b, 0);                                           // loop: cue point id
    Put32(b, 0);                                           // type: forward
    Put32(b, s.loopStart);
    Put32(b, s.loopEnd);
    Put32(b, 0); // fraction
    Put32(b, 0); // play count: endless
    // The fields above make 36 bytes of header and 24 of loop record. The loop count stays 1
    // whatever the size, so a smplSize of 36 announces a loop whose record is absent.
    b.resize(s.smplSize, 0);
    return b;
}

} // namespace

std::vector<uint8_t> BuildWaveFile(const WaveFileSpec &s, const std::vector<uint8_t> &data) {
    // Two channels of 16 bits give 2 * 2 = 4 bytes per frame, and at 44100 Hz the default byte
    // rate is then 176400.
    const uint16_t blockAlign = s.blockAlign ? s.blockAlign : uint16_t(s.channels * (s.bitsPerSample / 8));
    const uint32_t avg = s.avgBytesPerSec ? s.avgBytesPerSec : blockAlign * s.sampleRate;
    // Changes the sizes written for the data but not the bytes stored: the body and its padding
    // below follow data.size(). The outer RIFF size also follows the real bytes.
    const uint64_t dataSize = s.declaredDataSize >= 0 ? uint64_t(s.declaredDataSize) : data.size();

    Bytes fmt;
    Put16(fmt, s.formatTag);
    Put16(fmt, s.channels);
    Put32(fmt, s.sampleRate);
    Put32(fmt, avg);
    Put16(fmt, blockAlign);
    Put16(fmt, s.bitsPerSample);
    // The six fields above take 16 bytes; a smaller formatChunkSize cuts them off.
    fmt.resize(s.formatChunkSize, 0); // the extra-size field and what follows are zeros
    const Bytes smpl = s.hasLoop ? SampleChunkBody(s) : Bytes();

    Bytes body; // everything after "WAVE" but the ds64 chunk
    for (const auto &chunk : s.chunksBeforeFormat) PutChunk(body, chunk.first, chunk.second);
    PutChunk(body, "fmt ", fmt);
    if (s.hasLoop && s.smplBeforeData) PutChunk(body, "smpl", smpl);
    PutId(body, "data");
    // In RF64 the 32-bit size is all ones, which tells readers to take the 64-bit one from the
    // ds64 chunk.
    Put32(body, s.rf64 ? 0xFFFFFFFFu : uint32_t(dataSize));
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() & 1) body.push_back(0);
    if (s.hasLoop && !s.smplBeforeData) PutChunk(body, "smpl", smpl);
    for (const auto &chunk : s.chunksAfterData) PutChunk(body, chunk.first, chunk.second);

    Bytes file;
    if (s.rf64) {
        // Counts what follows the first 8 bytes of the file: 4 for "WAVE", 8 for the ds64 chunk's
        // id and size, 28 for its body (three 64-bit numbers and one 32-bit) and the other chunks.
        const uint64_t riffSize = 4 + 8 + 28 + body.size();
        PutId(file, "RF64");
        Put32(file, 0xFFFFFFFFu);
        PutId(file, "WAVE");
        PutId(file, "ds64");
        Put32(file, 28);
        Put64(file, riffSize);
        Put64(file, dataSize);
        // The block alignment can be 0, for instance with no channels or fewer than 8 bits, so the
        // division is guarded.
        Put64(file, blockAlign ? dataSize / blockAlign : 0); // sample count
        Put32(file, 0);                                      // table length
    } else {
        PutId(file, "RIFF");
        Put32(file, uint32_t(4 + body.size()));
        PutId(file, "WAVE");
    }
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

bool WriteWaveFile(const std::string &path, const WaveFileSpec &spec, const std::vector<uint8_t> &data) {
    const Bytes bytes = BuildWaveFile(spec, data);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes the file even after a short write, and counts a failed close as a failed write.
    return std::fclose(f) == 0 && ok;
}

std::vector<float> MakeTestSignal(int channels, int64_t frames, uint32_t sampleRate, uint32_t seed) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    const double pi = 3.14159265358979323846;
    const double rate = sampleRate ? double(sampleRate) : 44100.0;
    // The noise depends on the seed alone and advances once per sample of each channel, so the
    // same arguments give the same signal while the channels get different noise.
    uint32_t noise = seed * 2654435761u + 1;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The phase 110t + 40t² has a frequency of 110 + 80t Hz, so the sweep climbs from 110 Hz
        // to 190 Hz after one second.
        const double sweep = 0.2 * std::sin(2 * pi * (110.0 * t + 40.0 * t * t));
        for (int ch = 0; ch < channels; ++ch) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits become a number in [0, 1), then noise within ±0.01. With the tone at
            // 0.45 and the sweep at 0.2, the sum stays within about ±0.66, well short of clipping.
            const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.02;
            const double tone = 0.45 * std::sin(2 * pi * (220.0 + 110.0 * ch) * t);
            out[size_t(i) * size_t(channels) + size_t(ch)] = float(tone + sweep + n);
        }
    }
    return out;
}

std::vector<float> MakeToneSignal(int channels, int64_t frames, uint32_t sampleRate, double hz, double amplitude) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    const double rate = sampleRate ? double(sampleRate) : 44100.0;
    for (int64_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame number instead of being accumulated, so rounding
        // errors do not build up over a long signal.
        const float v = float(amplitude * std::sin(2 * 3.14159265358979323846 * hz * double(i) / rate));
        for (int ch = 0; ch < channels; ++ch) out[size_t(i) * size_t(channels) + size_t(ch)] = v;
    }
    return out;
}

namespace {

// The frequency of a note name such as "A4", "C#5" or "Bb3"; false when it is none.
bool NoteFrequency(const std::string &name, double &hz) {
    static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int semitone = kSemitones[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#') ++semitone, ++at;
    else if (name[at] == 'b') --semitone, ++at;
    // The octave must be the last character. The length test comes first, so "C#" is refused
    // before a digit is looked for.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8') return false;
    const int octave = name[at] - '0';
    // Semitones from A4, which is 9 above the C of its octave. C#5 gives 12 + 1 - 9 = 4, about
    // 554.4 Hz; Bb3 gives -12 + 10 - 9 = -11, about 233.1 Hz.
    const int fromA4 = (octave - 4) * 12 + semitone - 9;
    hz = 440.0 * std::pow(2.0, fromA4 / 12.0);
    return true;
}

} // namespace

std::vector<float> MakeTuneSignal(int channels, uint32_t sampleRate, const std::string &notes, double bpm,
                                  double amplitude, std::string &error) {
    const double rate = sampleRate ? double(sampleRate) : 44100.0;
    // At 120 quarter notes a minute and 44100 Hz this is 5512.5 frames. The fraction is kept here
    // and dropped once per note, after multiplying by the length.
    const double sixteenth = 60.0 / (bpm > 0 ? bpm : 120.0) / 4.0 * rate; // frames
    std::vector<std::vector<float>> voices(1);
    int64_t at = 0;
    std::string word;
    auto addNote = [&](const std::string &note) -> bool {
        const size_t colon = note.find(':');
        if (colon == std::string::npos) return false;
        const int length = std::atoi(note.c_str() + colon + 1);
        // atoi gives 0 when no number follows the colon, so this also refuses a missing length.
        // The upper limit bounds the memory one note can take.
        if (length < 1 || length > 256) return false;
        const std::string name = note.substr(0, colon);
        const int64_t frames = int64_t(length * sixteenth);
        std::vector<float> &voice = voices.back();
        // Done before the test for a rest, so a rest also lengthens the voice, with silence, even
        // at the end of the tune.
        if (voice.size() < size_t(at + frames)) voice.resize(size_t(at + frames), 0.0f);
        if (name != "R") {
            double hz = 0;
            if (!NoteFrequency(name, hz)) return false;
            const int64_t attack = int64_t(0.01 * rate);
            for (int64_t i = 0; i < frames; ++i) {
                const double t = double(i) / rate;
                // A square wave softened by its first three odd harmonics.
                const double w = 2 * 3.14159265358979323846 * hz * t;
                const double wave = std::sin(w) + std::sin(3 * w) / 3 + std::sin(5 * w) / 5;
                // Three factors: a 10 ms rise, a decay to about 5 percent (e^-3) over the note
                // whatever its length, and a 10 ms fall. The ramps at both ends avoid clicks. If
                // the rate is so low that attack is 0, neither ramp is taken and nothing divides
                // by it.
                const double envelope = (i < attack ? double(i) / double(attack) : 1.0) *
                                        std::exp(-3.0 * double(i) / double(frames)) *
                                        (frames - i < attack ? double(frames - i) / double(attack) : 1.0);
                voice[size_t(at + i)] += float(amplitude * 0.7 * wave * envelope);
            }
        }
        at += frames;
        return true;
    };
    // Runs one step past the end with a made-up space, so that the last word is closed like the
    // others.
    for (size_t i = 0; i <= notes.size(); ++i) {
        const char c = i < notes.size() ? notes[i] : ' ';
        if (c != ' ' && c != '|') {
            word += c;
            continue;
        }
        if (!word.empty() && !addNote(word)) {
            error = "cannot read the note \"" + word + "\"";
            return {};
        }
        word.clear();
        // A new voice starts again at time 0, so voices sound together rather than one after
        // another.
        if (c == '|') voices.emplace_back(), at = 0;
    }
    size_t frames = 0;
    for (const auto &v : voices) frames = std::max(frames, v.size());
    if (frames == 0) {
        error = "no notes";
        return {};
    }
    std::vector<float> out(frames * size_t(channels), 0.0f);
    for (const auto &v : voices)
        for (size_t i = 0; i < v.size(); ++i)
            for (int ch = 0; ch < channels; ++ch) out[i * size_t(channels) + size_t(ch)] += v[i];
    // Voices are added without scaling, so their sum can pass 1 and is cut off here.
    for (float &s : out) s = std::max(-1.0f, std::min(1.0f, s));
    return out;
}

std::vector<uint8_t> EncodeWaveSamples(const std::vector<float> &samples, int formatTag, int bitsPerSample) {
    Bytes out;
    // Float samples are copied as they lie in memory, without clamping, and bitsPerSample plays no
    // part.
    if (formatTag == 3) {
        out.resize(samples.size() * 4);
        if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
        return out;
    }
    const int bytes = bitsPerSample / 8;
    const double scale = std::ldexp(1.0, bitsPerSample - 1);
    out.reserve(samples.size() * size_t(bytes));
    for (float v : samples) {
        // At 16 bits the scale is 32768, so 0.5 becomes 16384. An input of 1.0 reaches 32768, one
        // too many, and is held at 32767, while -1.0 fits exactly.
        double q = std::nearbyint(double(v) * scale);
        if (q > scale - 1) q = scale - 1;
        if (q < -scale) q = -scale;
        int64_t x = int64_t(q);
        if (bytes == 1) x += 128; // 8-bit PCM is unsigned
        // Low byte first. The unsigned cast gives negative values their two's complement bytes: -2
        // at 16 bits is stored as FE FF.
        for (int k = 0; k < bytes; ++k) out.push_back(uint8_t(uint64_t(x) >> (8 * k)));
    }
    return out;
}

} // namespace zvtools
