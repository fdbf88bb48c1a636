// A codec manager of the tests, in place of the system's (g_SoundAcm), for the platform decoders'
// tests and fuzz target.
#pragma once

#include "MdSoundConvertPlatformInternal.h"
#include "WaveWriter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace soundtest {

// Format tag 0x7A7A: 8-bit deltas in blocks of the format's block alignment; each byte b gives the
// 16-bit sample acc += int8(b), so every sample depends on all bytes since the stream opened, as an
// ADPCM decoder's state does; every channel gets the same sample. Tag 0x55 (MP3) is decoded the
// same way, byte by byte, and tag 0x11 (IMA ADPCM) like 0x7A7A. Output is 16-bit PCM at the
// source's rate and channels.
inline const uint16_t kDeltaTag = 0x7A7A;

struct FakeStream {
    uint16_t tag, channels, blockAlign;
    int16_t acc = 0;
    int primeLeft;
};

struct FakeCodec {
    int openStreams = 0;
    int64_t produced = 0;     // bytes produced by every stream
    // Each conversion step's stream and bytes produced, while recordSteps is set.
    struct Step {
        const void *stream;
        int64_t produced;
    };
    bool recordSteps = false;
    std::vector<Step> steps;
    int primeSteps = 0;       // steps of a new stream that take input and give no output
    bool failPrepare = false; // the next Convert cannot prepare its header
    bool failSize = false;
    uint32_t maxFormat = 0;
    // Run at the start of each format suggestion and each conversion step (with the number of
    // steps before it): a test blocks the call there, as a system's codec could block for good.
    std::function<void()> onSuggest;
    std::function<void(int steps)> onConvert;
    int converts = 0;
};
inline FakeCodec g_codec;
// Streams closed, counted apart from g_codec: a codec given up is closed on its own thread.
inline std::atomic<int> g_codecCloses{0};

inline SOUND_WAVE_FORMAT SourceFormat(const void *format) {
    SOUND_WAVE_FORMAT f;
    std::memcpy(&f, format, sizeof f);
    return f;
}

inline const SOUND_ACM_FUNCS kFakeAcm = {
    [] { return g_codec.maxFormat; },
    [](const void *format, SOUND_WAVE_FORMAT *pcm) {
        if (g_codec.onSuggest) g_codec.onSuggest();
        const SOUND_WAVE_FORMAT s = SourceFormat(format);
        if (s.formatTag != kDeltaTag && s.formatTag != 0x55 && s.formatTag != 0x11) return -1;
        *pcm = SOUND_WAVE_FORMAT{1, s.channels, s.samplesPerSec, 0, 0, 16, 0};
        pcm->blockAlign = uint16_t(2 * s.channels);
        pcm->avgBytesPerSec = pcm->blockAlign * s.samplesPerSec;
        return 0;
    },
    [](const void *format, const SOUND_WAVE_FORMAT *) -> SOUND_ACM_STREAM * {
        const SOUND_WAVE_FORMAT s = SourceFormat(format);
        ++g_codec.openStreams;
        return reinterpret_cast<SOUND_ACM_STREAM *>(new FakeStream{
            s.formatTag, s.channels, uint16_t(s.formatTag == 0x55 ? 1 : s.blockAlign), 0, g_codec.primeSteps});
    },
    [](SOUND_ACM_STREAM *stream) {
        ++g_codecCloses;
        --g_codec.openStreams;
        delete reinterpret_cast<FakeStream *>(stream);
    },
    [](SOUND_ACM_STREAM *stream, const uint8_t *source, uint32_t sourceBytes, uint8_t *dest, uint32_t destBytes,
       uint32_t *used, uint32_t *produced) {
        if (g_codec.onConvert) g_codec.onConvert(g_codec.converts);
        ++g_codec.converts;
        if (g_codec.failPrepare) return -1;
        FakeStream *s = reinterpret_cast<FakeStream *>(stream);
        const uint32_t perByte = 2u * s->channels;
        uint32_t n = std::min(sourceBytes, destBytes / perByte);
        n -= n % s->blockAlign;
        *used = n;
        *produced = 0;
        if (s->primeLeft > 0) {
            --s->primeLeft;
            for (uint32_t i = 0; i < n; ++i) s->acc = int16_t(s->acc + int8_t(source[i]));
            return 0;
        }
        for (uint32_t i = 0; i < n; ++i) {
            s->acc = int16_t(s->acc + int8_t(source[i]));
            for (uint32_t k = 0; k < perByte / 2; ++k) std::memcpy(dest + *produced + 2 * k, &s->acc, 2);
            *produced += perByte;
        }
        g_codec.produced += *produced;
        if (g_codec.recordSteps) g_codec.steps.push_back({stream, int64_t(*produced)});
        return 0;
    },
    [](SOUND_ACM_STREAM *, uint32_t sourceBytes, uint32_t *out) {
        if (g_codec.failSize) return -1;
        *out = sourceBytes * 2;
        return 0;
    },
};

// Mono deltas at 8 kHz in blocks of 64 bytes; the stored bytes follow a slow pattern.
inline std::vector<uint8_t> DeltaData(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t((i * 7 + i / 300) & 0xFF);
    return data;
}
inline zvtools::WaveFileSpec DeltaSpec() {
    zvtools::WaveFileSpec spec;
    spec.formatTag = kDeltaTag;
    spec.channels = 1;
    spec.sampleRate = 8000;
    spec.bitsPerSample = 4;
    spec.blockAlign = 64;
    spec.avgBytesPerSec = 4000;
    spec.formatChunkSize = 20;
    return spec;
}

} // namespace soundtest
