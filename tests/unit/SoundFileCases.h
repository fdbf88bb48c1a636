// Sound files as games ship them, and damaged ones, for the tests that play them: through the
// sound layer on the capture back end (tests/unit/SoundFilesTest.cpp, natively and under Wine) and
// through Zevud.exe's sound commands (tests/windows/GameSoundWinTest.cpp).
//
// The files start from ones that lame and oggenc made at build time (cmake/SoundTestData.cmake:
// a quarter second of silence and then a tone, or the test signal) and from the project's WAVE and
// MIDI writers; a few
// lines here join, cut, pad and retag them. A playable file plays what its decoder gets from it,
// however irregular its framing: its length is what a decoder plays of it (audio, in frames at its
// rate, within the bounds given) or what the MIDI player reads (milliseconds). The others hold no
// audio that a decoder gets, or no MIDI event, and are refused.
#pragma once

#include "MdSoundConvertPlatformInternal.h"
#include "MidiFileWriter.h"
#include "WaveWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace soundcases {

using Bytes = std::vector<uint8_t>;

enum class Kind { kWave, kOgg, kMp3, kMidi };

struct SoundFileCase {
    std::string name;
    Kind kind;
    Bytes bytes;
    bool playable;
    // A playable audio file: the frames it plays, at its rate. A MIDI file: its length in
    // milliseconds as the player reads it.
    int64_t minLength = 0, maxLength = 0;
    uint32_t rate = 0;
    int64_t silenceFrames = 0;  // the silence before the sound
    // A file joined of parts of two tones: the one it plays, and the other one's, which it does
    // not (0: not checked).
    int toneHz = 0, otherToneHz = 0;

    const char *Extension() const {
        switch (kind) {
        case Kind::kWave: return ".wav";
        case Kind::kOgg: return ".ogg";
        case Kind::kMp3: return ".mp3";
        case Kind::kMidi: break;
        }
        return ".mid";
    }
};

// The files of the build (cmake/SoundTestData.cmake) and of the WAVE writer: mono, 44,100 Hz.
constexpr uint32_t kRate = 44100;
constexpr int64_t kSilence = kRate / 4;
constexpr double kWaveHz = 700;
// The tones of tone-b.mp3 and of tone-a22k.mp3, the 22,050-Hz file joined before it.
constexpr int kMp3Hz = 600, kMp3At22kHz = 900;
constexpr int64_t kMp3FrameSamples = 1152;

inline Bytes ReadWholeFile(const std::string &path) {
    Bytes out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

inline void PutLe32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void PutLe16(Bytes &b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PutBe32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}
inline Bytes Joined(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes Cut(const Bytes &b, size_t size) { return Bytes(b.begin(), b.begin() + long(std::min(size, b.size()))); }
inline Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(size);
    for (uint8_t &x : b) x = uint8_t(random());
    return b;
}
// A 128-byte ID3v1 tag.
inline Bytes Id3v1Tag() {
    Bytes tag(128, 0);
    std::memcpy(tag.data(), "TAGZevud", 8);
    return tag;
}

// ---- WAVE ---------------------------------------------------------------------------------------

// A second of mono PCM at 44,100 Hz: the silence, then the WAVE tone; `frames` long.
inline Bytes ToneWave(int bits, int64_t frames) {
    std::vector<float> samples(size_t(frames), 0.0f);
    const std::vector<float> tone = zvtools::MakeToneSignal(1, frames - kSilence, kRate, kWaveHz, 0.5);
    std::copy(tone.begin(), tone.end(), samples.begin() + kSilence);
    zvtools::WaveFileSpec spec;
    spec.channels = 1;
    spec.sampleRate = kRate;
    spec.bitsPerSample = uint16_t(bits);
    return zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(samples, 1, bits));
}
// The WAVE writer puts "fmt " (16 bytes) and then "data" at 36.
constexpr size_t kWaveDataHeader = 36;
inline Bytes Chunk(const char *id, const Bytes &body) {
    Bytes c(8);
    std::memcpy(c.data(), id, 4);
    PutLe32(c, 4, uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}
inline void FixRiffSize(Bytes &b) { PutLe32(b, 4, uint32_t(b.size() - 8)); }

// ---- Ogg ----------------------------------------------------------------------------------------

struct OggPage {
    size_t at, size;
    int64_t granule;
};
// The whole pages of an Ogg file, in order, up to the first that is not whole.
inline std::vector<OggPage> OggPages(const Bytes &b) {
    std::vector<OggPage> pages;
    for (size_t at = 0; b.size() - at >= 27 && std::memcmp(&b[at], "OggS", 4) == 0;) {
        const size_t segments = b[at + 26];
        if (b.size() - at < 27 + segments) break;
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += b[at + 27 + i];
        if (b.size() - at < size) break;
        int64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = granule << 8 | b[at + 6 + size_t(i)];
        pages.push_back({at, size, granule});
        at += size;
    }
    return pages;
}
// The frames a Vorbis decoder plays of the whole pages before `end`: the last one's granule.
inline int64_t OggFramesBefore(const Bytes &whole, size_t end) {
    int64_t frames = 0;
    for (const OggPage &p : OggPages(whole))
        if (p.at + p.size <= end && p.granule > 0) frames = p.granule;
    return frames;
}

// ---- MIDI ---------------------------------------------------------------------------------------

// The tune: eight notes of a quarter second (2,000 ms); format 0, one track, its length at 18.
constexpr size_t kMidiTrackLengthAt = 18, kMidiTrackAt = 22;
inline Bytes Tune() {
    std::vector<zvtools::MidiNote> notes;
    for (uint8_t key : {60, 62, 64, 65, 67, 69, 71, 72}) notes.push_back({key, 64, 240});
    return zvtools::BuildMidiFile(notes);
}
inline Bytes MidiWithTrack(const Bytes &track, uint16_t tracks = 1) {
    Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(tracks > 1 ? 1 : 0), uint8_t(tracks >> 8), uint8_t(tracks), 0x01, 0xE0,
               'M', 'T', 'r', 'k', 0, 0, 0, 0};
    PutBe32(b, kMidiTrackLengthAt, uint32_t(track.size()));
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

// ---- The table ------------------------------------------------------------------------------------

// Every case; an empty list, and the missing file in *error, when a build-time file is missing.
inline std::vector<SoundFileCase> BuildSoundFileCases(const std::string &dataDir, std::string *error) {
    const Bytes a = ReadWholeFile(dataDir + "/tone-a.mp3"), b = ReadWholeFile(dataDir + "/tone-b.mp3");
    const Bytes a22k = ReadWholeFile(dataDir + "/tone-a22k.mp3");
    const Bytes ogg = ReadWholeFile(dataDir + "/signal.ogg");
    // The MP3 files' frames as decoded whole and without the encoder's delay and padding.
    const int64_t aFrames = int64_t(ReadWholeFile(dataDir + "/tone-a.mp3.raw").size() / 2);
    const int64_t bFrames = int64_t(ReadWholeFile(dataDir + "/tone-b.mp3.raw").size() / 2);
    const int64_t aGapless = int64_t(ReadWholeFile(dataDir + "/tone-a.mp3.gapless.raw").size() / 2);
    const int64_t bGapless = int64_t(ReadWholeFile(dataDir + "/tone-b.mp3.gapless.raw").size() / 2);
    const int64_t a22kFrames = int64_t(ReadWholeFile(dataDir + "/tone-a22k.mp3.raw").size() / 2);
    const int64_t a22kGapless = int64_t(ReadWholeFile(dataDir + "/tone-a22k.mp3.gapless.raw").size() / 2);
    if (a.empty() || b.empty() || a22k.empty() || ogg.empty() || !aFrames || !bFrames || !aGapless || !bGapless ||
        !a22kFrames || !a22kGapless) {
        *error = "missing build-time files tone-a.mp3, tone-b.mp3, tone-a22k.mp3 (lame, with their decodes by mp3decode) "
                 "or signal.ogg (oggenc) in " + dataDir + ": install the tools (scripts/setup.sh) and build again";
        return {};
    }

    std::vector<SoundFileCase> cases;
    auto audio = [&](const std::string &name, Kind kind, Bytes bytes, int64_t minFrames, int64_t maxFrames) {
        cases.push_back(SoundFileCase{name, kind, std::move(bytes), true, minFrames, maxFrames, kRate, kSilence});
    };
    auto refused = [&](const std::string &name, Kind kind, Bytes bytes) {
        cases.push_back(SoundFileCase{name, kind, std::move(bytes), false});
    };

    // WAVE: one second of 16-bit PCM.
    const Bytes wave = ToneWave(16, kRate);
    audio("16-bit WAVE whole", Kind::kWave, wave, kRate, kRate);
    audio("16-bit WAVE with a 128-byte tag appended", Kind::kWave, Joined(wave, Id3v1Tag()), kRate, kRate);
    {
        // Its data chunk claims more than the file holds: it plays what is there.
        const Bytes half = Cut(wave, wave.size() / 2);
        const int64_t frames = int64_t(half.size() - kWaveDataHeader - 8) / 2;
        audio("WAVE cut in half", Kind::kWave, half, frames, frames);
    }
    audio("WAVE cut by one byte", Kind::kWave, Cut(wave, wave.size() - 1), kRate - 1, kRate - 1);
    {
        Bytes flipped = wave;
        flipped[kWaveDataHeader + 7] ^= 0xF0;  // the data chunk's size, high byte
        audio("WAVE whose data size has four flipped bits", Kind::kWave, flipped, kRate, kRate);
    }
    {
        // A recorder that never wrote the data size back: 0, with the audio after it.
        Bytes unwritten = wave;
        PutLe32(unwritten, kWaveDataHeader + 4, 0);
        audio("WAVE whose data size is 0 with its audio after it", Kind::kWave, unwritten, kRate, kRate);
    }
    {
        // An odd "LIST" chunk before the data, written without its pad byte.
        Bytes odd = Cut(wave, kWaveDataHeader);
        const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'Z'});
        odd.insert(odd.end(), list.begin(), list.end());
        odd.insert(odd.end(), wave.begin() + long(kWaveDataHeader), wave.end());
        FixRiffSize(odd);
        audio("WAVE with an odd chunk before its data without the pad byte", Kind::kWave, odd, kRate, kRate);
    }
    {
        // An 8-bit WAVE of an odd frame count, a chunk after its data without the pad byte.
        Bytes odd = ToneWave(8, kRate + 1);
        const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O'});
        odd.insert(odd.end(), list.begin(), list.end());
        FixRiffSize(odd);
        audio("8-bit WAVE of an odd size, a chunk after it without the pad byte", Kind::kWave, odd, kRate + 1, kRate + 1);
    }

    // Ogg Vorbis: two seconds on several pages.
    const std::vector<OggPage> pages = OggPages(ogg);
    const int64_t oggFrames = 2 * kRate;
    audio("Ogg whole", Kind::kOgg, ogg, oggFrames, oggFrames);
    audio("Ogg with a 128-byte ID3v1 tag appended", Kind::kOgg, Joined(ogg, Id3v1Tag()), oggFrames, oggFrames);
    audio("Ogg followed by zero bytes", Kind::kOgg, Joined(ogg, Bytes(4096, 0)), oggFrames, oggFrames);
    if (pages.size() >= 4) {
        const OggPage &last = pages[pages.size() - 2];
        audio("Ogg cut at a page boundary (no end-of-stream page)", Kind::kOgg, Cut(ogg, last.at + last.size),
              last.granule, last.granule);
        const int64_t byOne = OggFramesBefore(ogg, ogg.size() - 1);
        audio("Ogg cut by one byte", Kind::kOgg, Cut(ogg, ogg.size() - 1), byOne, byOne);
        const int64_t half = OggFramesBefore(ogg, ogg.size() / 2);
        audio("Ogg cut in half", Kind::kOgg, Cut(ogg, ogg.size() / 2), half, half);
        // A page in the middle fails its checksum: the decoder skips it and plays the rest.
        const OggPage &middle = pages[pages.size() / 2];
        const OggPage &before = pages[pages.size() / 2 - 1];
        Bytes flipped = ogg;
        flipped[middle.at + middle.size / 2] ^= 0x0F;
        const int64_t kept = oggFrames - (middle.granule - before.granule);
        audio("Ogg with four flipped bits in a middle page", Kind::kOgg, flipped, kept - 4096, kept + 4096);
    } else {
        *error = "signal.ogg has fewer than four pages";
        return {};
    }

    // MP3: lame's, each with an ID3v2 and an ID3v1 tag; a decoder may drop the encoder's delay and
    // padding and the frame that describes them (the references leave that frame out), or play
    // them.
    const int64_t slack = 2 * kMp3FrameSamples, info = kMp3FrameSamples;
    const size_t id3v2 = 10 + (size_t(a[6]) << 21 | size_t(a[7]) << 14 | size_t(a[8]) << 7 | a[9]);
    audio("MP3 whole", Kind::kMp3, a, aGapless - slack, aFrames + info);
    audio("two lame MP3s with ID3v2 tags joined end to end", Kind::kMp3, Joined(a, b), aGapless + bGapless - slack,
          aFrames + bFrames + 2 * info);
    {
        // The first file at 22,050 Hz: it plays from its first frame, and the second one's frames
        // of another rate end the audio (one stream of the codec decodes one format). The two
        // last a second each: their tones tell which one played.
        const int64_t frame22k = kMp3FrameSamples / 2;
        SoundFileCase joined{"MP3s of 22,050 and 44,100 Hz joined end to end", Kind::kMp3, Joined(a22k, b), true,
                             a22kGapless - 2 * frame22k, a22kFrames + frame22k, kRate / 2, kSilence / 2,
                             kMp3At22kHz, kMp3Hz};
        cases.push_back(joined);
    }
    audio("MP3 whose last frame is cut", Kind::kMp3, Cut(a, a.size() - 128 - 100), aGapless - 2 * slack, aFrames + info);
    audio("MP3 cut in half", Kind::kMp3, Cut(a, a.size() / 2), aGapless / 2 - 2 * slack, aFrames / 2 + slack);
    {
        // The bit rate of the first frame from the middle on (found by walking the frames from the
        // first) changes: the decoder passes over what no longer reads as frames.
        Bytes flipped = a;
        size_t at = id3v2;
        MP3_FRAME_INFO frame;
        while (at < a.size() / 2 && ParseMp3FrameHeader(&a[at], &frame) == 0 && frame.frameBytes > 0)
            at += size_t(frame.frameBytes);
        flipped[at + 2] ^= 0xF0;
        audio("MP3 with four flipped bits in a frame header", Kind::kMp3, flipped, aGapless - 3 * slack, aFrames + info);
    }

    // MIDI: what the player reads of each.
    const Bytes tune = Tune();
    auto midi = [&](const std::string &name, Bytes bytes, int64_t minMs, int64_t maxMs) {
        cases.push_back(SoundFileCase{name, Kind::kMidi, std::move(bytes), true, minMs, maxMs});
    };
    midi("MIDI whole", tune, 2000, 2000);
    {
        Bytes noEnd = Cut(tune, tune.size() - 4);  // the delta time and the end-of-track event
        PutBe32(noEnd, kMidiTrackLengthAt, uint32_t(noEnd.size() - kMidiTrackAt));
        midi("MIDI track without its end-of-track event", noEnd, 2000, 2000);
    }
    // A note, a text meta event after 960 ticks, then the note's end in running status.
    midi("MIDI running status after a meta event",
         MidiWithTrack({0x00, 0x90, 0x3C, 0x40, 0x87, 0x40, 0xFF, 0x01, 0x01, 'z', 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
         1000, 1000);
    {
        Bytes more = tune;
        more[9] = 1;   // format 1
        more[11] = 3;  // three tracks counted, one there
        midi("MIDI header counting more tracks than there are", more, 2000, 2000);
    }
    midi("MIDI with bytes after the last chunk", Joined(tune, RandomBytes(37, 5)), 2000, 2000);
    {
        Bytes rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
        PutLe32(rmid, 16, uint32_t(tune.size()));
        rmid = Joined(rmid, tune);
        if (tune.size() & 1) rmid.push_back(0);
        FixRiffSize(rmid);
        midi("MIDI in a RIFF RMID file", rmid, 2000, 2000);
    }
    midi("MIDI cut by one byte", Cut(tune, tune.size() - 1), 2000, 2000);
    midi("MIDI cut in half", Cut(tune, tune.size() / 2), 500, 500);
    {
        Bytes flipped = tune;
        flipped[kMidiTrackLengthAt + 3] ^= 0x0F;  // the low byte of the track's length
        midi("MIDI whose track length has four flipped bits", flipped, 2000, 2000);
        Bytes endless = tune;
        PutBe32(endless, kMidiTrackLengthAt, 0xFFFFFFFFu);
        midi("MIDI track length 0xFFFFFFFF with its events there", endless, 2000, 2000);
    }
    midi("MIDI whose only track holds only its end (a silent piece)", MidiWithTrack({0x00, 0xFF, 0x2F, 0x00}), 0, 0);

    // Refused: no audio, or no MIDI event, that a decoder gets.
    for (const SoundFileCase &c : std::vector<SoundFileCase>(cases)) {
        if (c.name.find(" whole") == std::string::npos) continue;
        refused(c.name.substr(0, c.name.find(" whole")) + " replaced by random bytes", c.kind, RandomBytes(c.bytes.size(), 12345));
    }
    refused("random bytes after an Ogg page's capture pattern", Kind::kOgg, Joined({'O', 'g', 'g', 'S'}, RandomBytes(ogg.size(), 7)));
    refused("random bytes after a RIFF WAVE header", Kind::kWave, Joined(Cut(wave, 12), RandomBytes(wave.size(), 8)));
    refused("random bytes after an ID3v2 tag", Kind::kMp3, Joined(Cut(a, id3v2), RandomBytes(a.size(), 9)));
    {
        Bytes noData = Cut(wave, kWaveDataHeader);
        FixRiffSize(noData);
        refused("WAVE without a data chunk", Kind::kWave, noData);
        Bytes empty = Cut(wave, kWaveDataHeader + 8);
        PutLe32(empty, kWaveDataHeader + 4, 0);
        FixRiffSize(empty);
        refused("WAVE with an empty data chunk", Kind::kWave, empty);
        Bytes channels = wave;
        PutLe16(channels, 22, 255);
        PutLe16(channels, 32, 255 * 2);
        PutLe32(channels, 28, kRate * 255 * 2);
        refused("WAVE of 255 channels", Kind::kWave, channels);
        Bytes rate = wave;
        PutLe32(rate, 24, 0xFFFFFFFFu);
        refused("WAVE of 4,294,967,295 Hz", Kind::kWave, rate);
    }
    refused("MIDI without a header chunk", Kind::kMidi, Bytes(tune.begin() + 14, tune.end()));
    refused("MIDI header followed by random bytes", Kind::kMidi, Joined(Cut(tune, 14), RandomBytes(200, 11)));
    {
        Bytes endless = Cut(tune, kMidiTrackAt);
        PutBe32(endless, kMidiTrackLengthAt, 0xFFFFFFFFu);
        refused("MIDI track length 0xFFFFFFFF with no event", Kind::kMidi, endless);
        Bytes rmid = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'};
        refused("RIFF RMID file without its data chunk", Kind::kMidi, rmid);
    }
    return cases;
}

}  // namespace soundcases
