// Sound files that only the system's decoders read, made by ffmpeg at test time from tones of its
// own, each file's tone its own so that a recording tells them apart: WMA in ASF, ADTS AAC, FLAC,
// AAC in MP4 (the index after the audio, as ffmpeg writes it, and before it), and WAVE files holding
// MP3, IMA ADPCM, MS ADPCM, GSM 6.10 and WMA (two seconds; and one of 1.5 s, whose WMA data chunk
// has an odd size), and 24-bit and float PCM in the extensible WAVE format, as ffmpeg, sox and sound
// editors write those; and the ways the tests damage them after their header (cut in half, every byte
// inverted, random bytes). ADTS AAC and FLAC come also behind an ID3v2 tag and behind two (a tag
// that the tagger id3v2 writes put before ffmpeg's, as a tagger adds a new tag before an old one,
// for ADTS AAC with zero bytes between and after them), and IMA ADPCM in WAVE after a "JUNK"
// chunk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "windows/UnixShell.h"

namespace systemsound {

using Bytes = std::vector<uint8_t>;

struct SystemSoundFormat {
    const char *file;
    const char *encoder; // ffmpeg's output options
    int tone;            // Hz: a multiple of 100, so that 20 ms of a recording tell the tones apart
    const char *seconds;
};

// GSM is 8,000 Hz mono, as its codec takes it. The "to-cut" files are made to be cut.
inline constexpr SystemSoundFormat kSystemSoundFormats[] = {
    {"tone.wma", "-c:a wmav2 -b:a 128k", 300, "2"},
    {"tone.aac", "-c:a aac -b:a 128k -f adts", 400, "2"},
    {"tone.flac", "-c:a flac", 500, "2"},
    {"tone.m4a", "-c:a aac -b:a 128k", 600, "2"},
    {"tone-faststart.m4a", "-c:a aac -b:a 128k -movflags +faststart", 700, "2"},
    {"mp3.wav", "-c:a libmp3lame -b:a 128k -f wav", 800, "2"},
    {"ima-adpcm.wav", "-c:a adpcm_ima_wav", 900, "2"},
    {"ms-adpcm.wav", "-c:a adpcm_ms", 1000, "2"},
    {"gsm.wav", "-ar 8000 -ac 1 -c:a libgsm_ms", 1100, "2"},
    {"wma.wav", "-c:a wmav2 -b:a 128k -f wav", 1200, "2"},
    {"wma-odd.wav", "-c:a wmav2 -b:a 128k -f wav", 1300, "1.5"},
    {"to-cut.aac", "-c:a aac -b:a 128k -f adts", 1400, "2"},
    {"to-cut.flac", "-c:a flac", 1500, "2"},
    {"to-cut-faststart.m4a", "-c:a aac -b:a 128k -movflags +faststart", 1600, "2"},
    {"to-cut.wma", "-c:a wmav2 -b:a 128k", 2900, "2"},
    {"pcm24.wav", "-c:a pcm_s24le", 1700, "2"},
    {"float.wav", "-c:a pcm_f32le", 1800, "2"},
    // Behind an ID3v2 tag: ffmpeg writes one before ADTS; the test puts that tag before the FLAC,
    // as taggers do.
    {"id3.aac", "-c:a aac -b:a 128k -f adts -write_id3v2 1", 1900, "2"},
    {"id3.flac", "-c:a flac", 2000, "2"},
    // Behind two ID3v2 tags: the tagger's (kTaggerTagFile) before ffmpeg's.
    {"id3-stacked.aac", "-c:a aac -b:a 128k -f adts -write_id3v2 1", 2200, "2"},
    {"id3-stacked.flac", "-c:a flac", 2300, "2"},
    // IMA ADPCM with a "JUNK" chunk before "fmt " (room for an RF64 header, as ffmpeg keeps it).
    {"ima-adpcm-junk.wav", "-c:a adpcm_ima_wav -rf64 auto", 2100, "2"},
};
inline int ToneOf(const std::string &file) {
    for (const SystemSoundFormat &f : kSystemSoundFormats)
        if (file == f.file) return f.tone;
    return 0;
}

// A file holding the ID3v2 tag alone that the tagger id3v2 writes (version 2.3: a title and an
// artist), made beside the sounds.
inline constexpr char kTaggerTagFile[] = "tagger.id3";

inline bool FfmpegInstalled() { return UnixFileExists("/usr/bin/ffmpeg"); }

inline Bytes ReadBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes every file of kSystemSoundFormats, and kTaggerTagFile, in a Unix folder of its own, removed
// with it.
class SystemSoundFiles {
public:
    SystemSoundFiles() : folder_(UnixTempBase("zevud-system-sounds")) {
        std::error_code ec;
        std::filesystem::create_directories("Z:" + folder_, ec);
        std::string command = "cd " + folder_;
        for (const SystemSoundFormat &f : kSystemSoundFormats)
            command += " && ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(f.tone) + ":duration=" +
                       f.seconds + ":sample_rate=44100 -ac 2 " + f.encoder + " " + f.file;
        command += std::string(" && : > ") + kTaggerTagFile + " && id3v2 -2 -t Zevud -a Zevud " + kTaggerTagFile;
        made_ = RunUnixCommand(command + " 2> tools.err", folder_ + "/done") == 0;
    }
    ~SystemSoundFiles() {
        std::error_code ec;
        std::filesystem::remove_all("Z:" + folder_, ec);
    }
    bool Made() const { return made_; }
    Bytes Whole(const char *file) const { return ReadBytes(std::filesystem::path("Z:" + folder_) / file); }

private:
    std::string folder_;
    bool made_ = false;
};

// The ID3v2 tag at the start of a file (its 10-byte header and the size that its four 7-bit bytes
// give), or nothing.
inline Bytes Id3v2Tag(const Bytes &b) {
    if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return {};
    const size_t size = 10 + (size_t(b[6]) << 21 | size_t(b[7]) << 14 | size_t(b[8]) << 7 | b[9]);
    return size <= b.size() ? Bytes(b.begin(), b.begin() + long(size)) : Bytes{};
}

inline uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint32_t Be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Where a file's header ends: a WAVE's "data" body, FLAC's first frame (after its metadata
// blocks), ASF's data packets (after the header object and the data object's own 50 bytes), the
// box after MP4's "ftyp", ADTS's first frame body.
inline size_t HeaderLength(const Bytes &b) {
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) {
        for (size_t at = 12; at + 8 <= b.size();) {
            const uint32_t size = Le32(&b[at + 4]);
            if (std::memcmp(&b[at], "data", 4) == 0) return at + 8;
            at += 8 + size_t(size) + (size & 1);
        }
        return 12;
    }
    if (b.size() >= 4 && std::memcmp(b.data(), "fLaC", 4) == 0) {
        size_t at = 4;
        while (at + 4 <= b.size()) {
            const bool last = (b[at] & 0x80) != 0;
            at += 4 + (size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3]);
            if (last) break;
        }
        return at;
    }
    static const uint8_t kAsfHeader[4] = {0x30, 0x26, 0xB2, 0x75};
    if (b.size() >= 24 && std::memcmp(b.data(), kAsfHeader, 4) == 0) return size_t(Le32(&b[16])) + 50;
    if (b.size() >= 8 && std::memcmp(&b[4], "ftyp", 4) == 0) return Be32(b.data());
    if (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF0) == 0xF0) return (b[1] & 1) ? 7 : 9;
    return 0;
}

enum class Damage { kCutInHalf, kInverted, kRandom };
inline const char *DamageName(Damage d) {
    return d == Damage::kCutInHalf ? "cut" : d == Damage::kInverted ? "inverted" : "random";
}

// The file damaged after its header: cut in half, every byte after it inverted, or every byte
// after it random (a fixed seed).
inline Bytes Damaged(Bytes b, Damage d) {
    const size_t header = std::min(HeaderLength(b), b.size());
    switch (d) {
    case Damage::kCutInHalf: b.resize(b.size() / 2); break;
    case Damage::kInverted:
        for (size_t i = header; i < b.size(); ++i) b[i] = uint8_t(~b[i]);
        break;
    case Damage::kRandom: {
        std::mt19937 random(108);
        for (size_t i = header; i < b.size(); ++i) b[i] = uint8_t(random());
        break;
    }
    }
    return b;
}

} // namespace systemsound
