// The blocks of the compressed WAVE formats whose headers say what their values may be
// (MdSoundConvertPlatformInternal.h): IMA ADPCM, MS ADPCM and GSM 6.10.
#include "MdSoundConvertPlatformInternal.h"

#include <cstring>

namespace {

enum : uint16_t { kTagMsAdpcm = 0x0002, kTagImaAdpcm = 0x0011, kTagGsm610 = 0x0031 };

const int kImaLastStepIndex = 88;
const int kMsAdpcmDefaultCoefficients = 7;
const int16_t kMsAdpcmLeastDelta = 16;
const int kGsmBlockBytes = 65;
const uint32_t kGsmLeastLag = 40, kGsmGreatestLag = 120;

// IMA ADPCM: each channel's header is its first sample, its step index and a reserved byte 0.
bool ImaHeaderValid(const uint8_t *block, int channels) {
    for (int k = 0; k < channels; ++k)
        if (block[4 * k + 2] > kImaLastStepIndex || block[4 * k + 3] != 0) return false;
    return true;
}

// MS ADPCM: each channel's predictor (one of the format's coefficient pairs), then each channel's
// delta, which the format never lets fall below 16, then two samples of each.
bool MsAdpcmHeaderValid(const uint8_t *block, int channels, int coefficients) {
    for (int k = 0; k < channels; ++k) {
        int16_t delta;
        std::memcpy(&delta, block + channels + 2 * k, 2);
        if (block[k] >= coefficients || delta < kMsAdpcmLeastDelta) return false;
    }
    return true;
}

// GSM 6.10 in WAVE: two frames of 260 bits packed from the lowest bit up, each of eight area
// ratios (36 bits) and four sub-frames whose long-term lag (7 bits) the coder keeps in 40..120.
bool GsmBlockValid(const uint8_t *block) {
    static const int kRatioBits = 36, kSubFrameBits = 56, kFrameBits = kRatioBits + 4 * kSubFrameBits;
    for (int frame = 0; frame < 2; ++frame)
        for (int sub = 0; sub < 4; ++sub) {
            const int at = frame * kFrameBits + kRatioBits + sub * kSubFrameBits;
            const uint32_t pair = uint32_t(block[at / 8]) | uint32_t(block[at / 8 + 1]) << 8;
            const uint32_t lag = pair >> (at % 8) & 0x7F;
            if (lag < kGsmLeastLag || lag > kGsmGreatestLag) return false;
        }
    return true;
}

} // namespace

int64_t CodecBlockBytes(const uint8_t *format, size_t formatBytes, const uint8_t *data, int64_t bytes) {
    if (formatBytes < 16 || bytes <= 0) return bytes > 0 ? bytes : 0;
    SOUND_WAVE_FORMAT f{};
    std::memcpy(&f, format, formatBytes < sizeof f ? formatBytes : sizeof f);
    const int channels = f.channels;
    int headerBytes;
    switch (f.formatTag) {
    case kTagImaAdpcm: headerBytes = 4 * channels; break;
    case kTagMsAdpcm: headerBytes = 7 * channels; break;
    case kTagGsm610: headerBytes = kGsmBlockBytes; break;
    default: return bytes;
    }
    // A block that cannot hold its header (or a GSM block of another size) is no block of the format.
    if (channels == 0 || f.blockAlign < headerBytes || (f.formatTag == kTagGsm610 && f.blockAlign != kGsmBlockBytes))
        return 0;
    int coefficients = kMsAdpcmDefaultCoefficients;
    // The count of coefficient pairs follows the samples per block in the format's extra bytes.
    if (f.formatTag == kTagMsAdpcm && f.extraSize >= 4 && formatBytes >= 22) coefficients = format[20] | format[21] << 8;
    int64_t at = 0;
    while (at < bytes) {
        // The last part of the data may be shorter than a block; too short for a header, it is kept.
        if (bytes - at < headerBytes) return bytes;
        const uint8_t *block = data + at;
        const bool valid = f.formatTag == kTagImaAdpcm ? ImaHeaderValid(block, channels)
                           : f.formatTag == kTagMsAdpcm ? MsAdpcmHeaderValid(block, channels, coefficients)
                                                        : GsmBlockValid(block);
        if (!valid) return at;
        at += f.blockAlign;
    }
    return bytes;
}
