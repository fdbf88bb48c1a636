// The MP3 frame scanner: frame headers by the MPEG audio standard's tables, the ID3 tags around the
// audio, and the walk over the frames that finds where the audio lies and how many samples it has.
#include "MdSoundConvertPlatformInternal.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit rates in kbit/s by index 1..14 (0 is free format): MPEG-1 Layers I, II, III, then MPEG-2 and
// MPEG-2.5 Layer I and Layers II and III.
const int16_t kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
const int32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

const int64_t kId3v1Bytes = 128;

// Reads the stream forward through a buffer of its own (the scan reads byte by byte).
class StreamReader {
public:
    StreamReader(SOUND_CONVERT *c, int64_t at) : c_(c), position_(at) { SeekConvertStream(c, at, 0); }
    // The next byte, or -1 at the end of the stream.
    int Next() {
        if (next_ == end_) {
            next_ = 0;
            end_ = ReadConvertStream(c_, buffer_, sizeof buffer_);
            if (end_ == 0) return -1;
        }
        ++position_;
        return buffer_[next_++];
    }
    // Moves forward to `at` (not before the position).
    void SkipTo(int64_t at) {
        const int64_t ahead = at - position_;
        if (ahead <= int64_t(end_ - next_)) {
            next_ += size_t(ahead);
        } else {
            SeekConvertStream(c_, at, 0);
            next_ = end_ = 0;
        }
        position_ = at;
    }
    int64_t Position() const { return position_; }

private:
    SOUND_CONVERT *c_;
    int64_t position_;
    uint8_t buffer_[4096];
    size_t next_ = 0, end_ = 0;
};

// One pass over the frames from `start` to `audioLimit`. Pass 1 (`wantRate` 0) notes the highest
// sample rate in *highestRate; pass 2 starts at the first frame of `wantRate` and refuses frames
// of another rate or channel count after it. Bytes may come before the first frame; after it each
// frame must start where the one before ended, or a tag end the audio (other bytes between frames
// are damage, or no MP3 at all: random bytes hold a frame header now and then). -1 refuses the
// file.
int ScanPass(SOUND_CONVERT *c, int64_t start, int64_t audioLimit, int32_t wantRate, int32_t *highestRate,
             MP3_SCAN_RESULT *r) {
    StreamReader in(c, start);
    bool haveFirst = false, anyFrame = false;
    int64_t lastEnd = start;
    r->totalSamples = 0;
    for (;;) {
        // The frame sync: 0xFF, then a byte with its top three bits set (consumed either way).
        int64_t frameAt = -1;
        int second = 0;
        for (;;) {
            const int a = in.Next();
            if (a < 0) break;
            if (a != 0xFF) continue;
            second = in.Next();
            if (second < 0) break;
            if ((second & 0xE0) == 0xE0) {
                frameAt = in.Position() - 2;
                break;
            }
        }
        if (frameAt < 0) break; // the stream ended: the audio ends with the last frame found
        if (anyFrame && frameAt != lastEnd) {
            // A tag after the last frame may hold a frame sync of its own: the audio ends before it.
            uint8_t tag[kMp3TagStartBytes] = {};
            const size_t room = size_t(std::min<int64_t>(int64_t(sizeof tag), audioLimit - lastEnd));
            if (ReadConvertStreamAt(c, lastEnd, tag, room) && IsMp3TagStart(tag, room)) break;
            return -1;
        }
        anyFrame = true;
        const int h2 = in.Next(), h3 = in.Next();
        if (h3 < 0) break;
        const uint8_t header[4] = {0xFF, uint8_t(second), uint8_t(h2), uint8_t(h3)};
        MP3_FRAME_INFO info;
        if (ParseMp3FrameHeader(header, &info) != 0 || info.frameBytes <= 0) return -1;

        if (wantRate == 0) {
            if (!haveFirst) r->firstFrame = frameAt, r->first = info, haveFirst = true;
            if (info.sampleRate > *highestRate) *highestRate = info.sampleRate;
        } else if (!haveFirst) {
            if (info.sampleRate == wantRate) r->firstFrame = frameAt, r->first = info, haveFirst = true;
        } else if (info.sampleRate != r->first.sampleRate || info.channels != r->first.channels) {
            return -1;
        }
        if (haveFirst) r->totalSamples += info.frameSamples;

        const int64_t frameEnd = frameAt + info.frameBytes;
        if (frameEnd >= audioLimit) {
            lastEnd = audioLimit;
            break;
        }
        lastEnd = frameEnd;
        in.SkipTo(frameEnd);
    }
    if (!haveFirst) return -1;
    r->audioEnd = lastEnd;
    return 0;
}

} // namespace

int ParseMp3FrameHeader(const uint8_t h[4], MP3_FRAME_INFO *info) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -2;
    static const int8_t kVersion[4] = {2, -1, 1, 0};
    static const int8_t kLayer[4] = {-1, 2, 1, 0};
    const int version = kVersion[(h[1] >> 3) & 3];
    const int layer = kLayer[(h[1] >> 1) & 3];
    const int bitRateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version < 0 || layer < 0 || bitRateIndex == 15 || rateIndex == 3) return -1;

    MP3_FRAME_INFO f{};
    f.layerIndex = uint8_t(layer);
    f.versionIndex = uint8_t(version);
    f.bitRateIndex = uint8_t(bitRateIndex);
    f.sampleRateIndex = uint8_t(rateIndex);
    f.padding = (h[2] >> 1) & 1;
    f.channels = (h[3] >> 6) == 3 ? 1 : 2;
    f.sampleRate = kSampleRates[version][rateIndex];
    const int row = version == 0 ? layer : (layer == 0 ? 3 : 4);
    f.bitRate = kBitRates[row][bitRateIndex];
    if (layer == 0) {
        f.frameSamples = 384;
        f.frameBytes = (f.bitRate * 12000 / f.sampleRate + f.padding) * 4;
    } else if (layer == 2 && version != 0) {
        // Layer III of MPEG-2 and MPEG-2.5: half the samples, half the bytes per bit rate.
        f.frameSamples = 576;
        f.frameBytes = f.bitRate * 72000 / f.sampleRate + f.padding;
    } else {
        f.frameSamples = 1152;
        f.frameBytes = f.bitRate * 144000 / f.sampleRate + f.padding;
    }
    *info = f;
    return 0;
}

bool IsMp3TagStart(const uint8_t *b, size_t size) {
    for (const char *tag : {"TAG", "APETAGEX", "LYRICSBEGIN"}) {
        const size_t n = std::strlen(tag);
        if (size >= n && std::memcmp(b, tag, n) == 0) return true;
    }
    return false;
}

int64_t Mp3Id3v2TagLength(const uint8_t *head, size_t bytes) {
    if (bytes < 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
    const uint8_t *b = head + 6;
    int64_t length = ((int64_t(b[0]) * 128 + b[1]) * 128 + b[2]) * 128 + b[3] + 10;
    if (head[3] == 4 && (head[5] & 0x10)) length += 10; // the footer of version 2.4
    return length;
}

int ScanMp3Stream(SOUND_CONVERT *c, int64_t length, MP3_SCAN_RESULT *result) {
    uint8_t head[10];
    int64_t tagLength = 0;
    if (ReadConvertStreamAt(c, 0, head, 3) && std::memcmp(head, "ID3", 3) == 0) {
        // A tag cut short by the end of the stream holds no audio.
        if (!ReadConvertStreamAt(c, 0, head, sizeof head)) return -1;
        tagLength = Mp3Id3v2TagLength(head, sizeof head);
    }
    int64_t audioLimit = length;
    uint8_t tag[3];
    if (length > kId3v1Bytes && ReadConvertStreamAt(c, length - kId3v1Bytes, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
        audioLimit = length - kId3v1Bytes;
    if (tagLength >= audioLimit) return -1;

    int32_t highestRate = 0;
    MP3_SCAN_RESULT r{};
    if (ScanPass(c, tagLength, audioLimit, 0, &highestRate, &r) != 0) return -1;
    if (ScanPass(c, tagLength, audioLimit, highestRate, &highestRate, &r) != 0) return -1;
    *result = r;
    return 0;
}
