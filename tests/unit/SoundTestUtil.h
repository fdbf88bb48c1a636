// Helpers of the sound converter tests: a converter over bytes in memory (or a file through the
// file layer), reads in odd-sized pieces with seeks, and the build-time Ogg test files.
#pragma once

#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvert.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace soundtest {

// The decoders of the system (none natively): disabled where a test means the layer's own.
constexpr int kPlatformDecoderBits = SOUND_DECODER_NO_ACM_WAVE | SOUND_DECODER_NO_ACM_MP3 |
                                     SOUND_DECODER_NO_GRAPH_MP3 | SOUND_DECODER_NO_MEDIA_FOUNDATION;

using Bytes = std::vector<uint8_t>;

// A converter over a copy of `bytes` in a memory stream.
class MemoryConverter {
public:
    explicit MemoryConverter(Bytes bytes, int disableBits = 0, int vorbisSampleBytes = 2)
        : bytes_(std::move(bytes)) {
        stream_ = OpenMemoryStream(bytes_.empty() ? nullptr : bytes_.data(), bytes_.size());
        STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), stream_};
        result_ = stream_ ? OpenSoundConverter(&c_, &set, disableBits, vorbisSampleBytes, 0) : -1;
    }
    ~MemoryConverter() {
        if (c_.open) CloseSoundConverter(&c_);
        if (stream_) GetMemoryStreamFuncs()->Close(stream_);
    }
    MemoryConverter(const MemoryConverter &) = delete;
    MemoryConverter &operator=(const MemoryConverter &) = delete;

    bool Opened() const { return result_ == 0; }
    SOUND_CONVERT *operator->() { return &c_; }
    SOUND_CONVERT *get() { return &c_; }

    // ConvertWholeSound's bytes (empty and a failure noted when it fails).
    Bytes Whole(SOUND_WAVE_FORMAT *format = nullptr) {
        void *buffer = nullptr;
        int64_t count = -1;
        SOUND_WAVE_FORMAT f{};
        if (ConvertWholeSound(&c_, &f, &buffer, &count) != 0) {
            ADD_FAILURE() << "ConvertWholeSound failed";
            return {};
        }
        Bytes out(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + count);
        LIB_FREE(buffer);
        if (format) *format = f;
        return out;
    }

private:
    Bytes bytes_;
    MEMORY_STREAM *stream_ = nullptr;
    SOUND_CONVERT c_{};
    int result_ = -1;
};

// Reads `bytes` from a converter in one call.
inline Bytes ReadBytes(SOUND_CONVERT *c, uint32_t bytes) {
    Bytes out(bytes ? bytes : 1);
    const int32_t got = ReadSoundConverter(c, out.data(), bytes);
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

// Reads everything left in pieces of odd sizes.
inline Bytes ReadAllInPieces(SOUND_CONVERT *c) {
    static const uint32_t sizes[] = {1, 7, 333, 4097, 12345, 3, 65537, 2};
    Bytes out;
    for (size_t i = 0;; ++i) {
        const Bytes piece = ReadBytes(c, sizes[i % 8]);
        out.insert(out.end(), piece.begin(), piece.end());
        if (piece.size() < sizes[i % 8]) return out;
    }
}

inline Bytes ReadFileBytes(const std::string &path) {
    Bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// A build-time test file (cmake/SoundTestData.cmake); a missing one is a failure that names the tool.
inline std::string SoundDataPath(const std::string &name) { return std::string(ZV_SOUND_DATA_DIR) + "/" + name; }
inline bool LoadSoundData(const std::string &name, Bytes *out) {
    *out = ReadFileBytes(SoundDataPath(name));
    if (!out->empty()) return true;
    const bool vorbis = name.find(".ogg") != std::string::npos;
    ADD_FAILURE() << "missing test file " << SoundDataPath(name) << ": the build makes it with "
                  << (vorbis ? "oggenc (package vorbis-tools)" : "opusenc (package opus-tools)")
                  << "; install it (scripts/setup.sh) and build again";
    return false;
}

// The parts one after another.
inline Bytes JoinedParts(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ID3v2 tags as taggers leave them at the start of a file, in the bytes of the tag's layout: a
// 10-byte header ("ID3", the major and minor version, the flags, four size bytes of seven bits
// each: the size of what follows the header), frames and padding, and for version 4 with flag 0x10
// a 10-byte footer ("3DI" and the header's other bytes) that the size leaves out.
// Version 2.3: a title frame ("TIT2", size 6, flags, the text "Zevud" in ISO-8859-1) and 184 bytes
// of padding: 200 bytes after the header (size bytes 0, 0, 1, 0x48).
inline Bytes Id3v23Tag() {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0x48, 'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'Z', 'e', 'v', 'u', 'd'};
    tag.resize(210, 0);
    return tag;
}
// Version 2.4 as ffmpeg writes it (an encoder frame "TSSE", its text in UTF-8, no padding), or
// with a footer.
inline Bytes Id3v24Tag(bool footer = false) {
    Bytes tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 16, 'T', 'S', 'S', 'E', 0, 0, 0, 6, 0, 0, 3, 'Z', 'e', 'v', 'u', 'd'};
    if (footer) {
        tag[5] = 0x10;
        tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 16});
    }
    return tag;
}

// The tags at the start of a file: one, or those of taggers that put a new tag before an old one
// and may leave zero bytes between and after them.
struct Id3v2Front {
    const char *what;
    Bytes bytes;
};
inline std::vector<Id3v2Front> Id3v2Fronts() {
    return {
        {"one ID3v2.3 tag with two bytes of padding", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0}},
        {"one ID3v2.4 tag", Id3v24Tag()},
        {"an ID3v2.3 tag before an ID3v2.4 tag", JoinedParts({Id3v23Tag(), Id3v24Tag()})},
        {"an ID3v2.4 tag with its footer before an ID3v2.3 tag", JoinedParts({Id3v24Tag(true), Id3v23Tag()})},
        {"two tags with zero bytes between and after them",
         JoinedParts({Id3v23Tag(), Bytes(300, 0), Id3v24Tag(), Bytes(5, 0)})},
        {"three tags", JoinedParts({Id3v24Tag(), Id3v23Tag(), Id3v24Tag(true)})},
    };
}

} // namespace soundtest
