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

} // namespace soundtest
