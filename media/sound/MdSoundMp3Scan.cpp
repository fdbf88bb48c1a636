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
// A frame starts the audio, or its next run after bytes that are no frame, when the frame after it
// starts where it ends and has its format (a decoder's check of the next header), or when it ends
// the audio exactly: random bytes hold a frame header now and then, seldom two in a row.
const int kFramesThatConfirm = 2;

// The stream's bytes through a window of its own: the scan reads forward byte by byte between runs
// of frames and looks one frame ahead.
class StreamWindow {
public:
    StreamWindow(SOUND_CONVERT *c, int64_t length) : c_(c), length_(length) {}
    // The `n` bytes at `at` (n at most the window); false unless all of them lie in the stream.
    bool Read(int64_t at, uint8_t *out, size_t n) {
        if (at < 0 || n > sizeof buffer_ || at > length_ - int64_t(n)) return false;
        if (filled_ < n || at < start_ || at - start_ > int64_t(filled_ - n)) {
            start_ = at;
            filled_ = SeekConvertStream(c_, at, 0) == 0 ? ReadConvertStream(c_, buffer_, sizeof buffer_) : 0;
            if (filled_ < n) return false;
        }
        std::memcpy(out, buffer_ + (at - start_), n);
        return true;
    }

private:
    SOUND_CONVERT *c_;
    int64_t length_;
    int64_t start_ = 0;
    size_t filled_ = 0;
    uint8_t buffer_[16384];
};

bool FrameAt(StreamWindow &w, int64_t at, MP3_FRAME_INFO *info) {
    uint8_t h[4];
    return w.Read(at, h, sizeof h) && ParseMp3FrameHeader(h, info) == 0 && info->frameBytes > 0;
}

// Frames of one format decode through one stream of the codec manager.
bool SameFormat(const MP3_FRAME_INFO &a, const MP3_FRAME_INFO &b) {
    return a.versionIndex == b.versionIndex && a.layerIndex == b.layerIndex && a.sampleRate == b.sampleRate &&
           a.channels == b.channels;
}

// What lies at `at` where a run of frames broke off.
enum class Mp3Break { kNothing, kEnd, kSkip };
Mp3Break TagAt(StreamWindow &w, int64_t at, int64_t limit, int64_t *skip) {
    uint8_t head[kMp3TagStartBytes > 10 ? kMp3TagStartBytes : 10] = {};
    const size_t room = size_t(std::min<int64_t>(int64_t(sizeof head), limit - at));
    if (!w.Read(at, head, room)) return Mp3Break::kNothing;
    if (room >= 3 && std::memcmp(head, "TAG", 3) == 0) {
        *skip = kId3v1Bytes; // an ID3v1 tag of a file that another follows
        return Mp3Break::kSkip;
    }
    // An ID3v2 tag (of a file joined after another).
    if (IsId3v2Header(head, room)) {
        *skip = Mp3Id3v2TagLength(head, room);
        return Mp3Break::kSkip;
    }
    // An APE or Lyrics3 tag ends the audio (its binary items may hold a frame sync).
    return IsMp3TagStart(head, room) ? Mp3Break::kEnd : Mp3Break::kNothing;
}

// Whether the frame `first` at `at` starts a run (see kFramesThatConfirm).
bool StartsARun(StreamWindow &w, int64_t at, int64_t limit, const MP3_FRAME_INFO &first) {
    int64_t end = at + first.frameBytes;
    for (int frames = 1;; ++frames) {
        if (end > limit) return false; // a frame cut short confirms nothing
        int64_t skip = 0;
        if (end == limit || TagAt(w, end, limit, &skip) != Mp3Break::kNothing) return true;
        MP3_FRAME_INFO next;
        if (!FrameAt(w, end, &next) || !SameFormat(next, first)) return false;
        if (frames + 1 >= kFramesThatConfirm) return true;
        end += next.frameBytes;
    }
}

// The walk over the frames from `start` to `audioLimit`: the audio starts at the first frame that
// starts a run, and ends before a frame of another format after it (the codec decodes one format).
// Bytes that are no frame (damage, a tag of a file joined after another) are passed over, as a
// decoder passes over them, to the next run of frames; an APE or Lyrics3 tag ends the audio; the
// last frame may be cut short. -1 when no frame starts a run.
int ScanFrames(StreamWindow &w, int64_t start, int64_t audioLimit, MP3_SCAN_RESULT *r) {
    bool haveFirst = false, inRun = false;
    MP3_FRAME_INFO run{};
    int64_t lastEnd = start;
    r->totalSamples = 0;
    for (int64_t at = start; at < audioLimit;) {
        MP3_FRAME_INFO info;
        if (!inRun || !FrameAt(w, at, &info) || !SameFormat(info, run)) {
            inRun = false;
            int64_t skip = 0;
            const Mp3Break tag = TagAt(w, at, audioLimit, &skip);
            if (tag == Mp3Break::kEnd) break;
            if (tag == Mp3Break::kSkip && skip > 0) {
                at += skip;
                continue;
            }
            if (!FrameAt(w, at, &info) || !StartsARun(w, at, audioLimit, info)) {
                ++at;
                continue;
            }
            inRun = true;
            run = info;
        }
        if (!haveFirst) {
            r->firstFrame = at, r->first = info, haveFirst = true;
        } else if (!SameFormat(info, r->first)) {
            break;
        }
        r->totalSamples += info.frameSamples;
        at += info.frameBytes;
        lastEnd = std::min(at, audioLimit);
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

bool IsOtherKindBehindId3v2Tag(const uint8_t *b, size_t size) {
    if (size < 4) return false;
    if (std::memcmp(b, "fLaC", 4) == 0 || std::memcmp(b, "OggS", 4) == 0) return true;
    if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return true;
    return size >= 12 && (std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b, "RF64", 4) == 0) &&
           std::memcmp(b + 8, "WAVE", 4) == 0;
}

int64_t Mp3Id3v2TagLength(const uint8_t *head, size_t bytes) {
    if (bytes < 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
    const uint8_t *b = head + 6;
    int64_t length = ((int64_t(b[0]) * 128 + b[1]) * 128 + b[2]) * 128 + b[3] + 10;
    if (head[3] == 4 && (head[5] & 0x10)) length += 10; // the footer of version 2.4
    return length;
}

bool IsId3v2Header(const uint8_t *head, size_t bytes) {
    return bytes >= 10 && std::memcmp(head, "ID3", 3) == 0 && !((head[6] | head[7] | head[8] | head[9]) & 0x80);
}

int64_t Id3v2TagsEnd(WaveChunkWalk::ReadAt read, void *source, int64_t length) {
    uint8_t look[64];
    if (length < 10 || !read(source, 0, look, 10)) return 0;
    int64_t at = Mp3Id3v2TagLength(look, 10);
    if (at == 0) return 0;
    // Each turn passes over a tag (10 bytes or more) or a run of zero bytes, or ends the walk.
    while (at < length) {
        const size_t room = size_t(std::min<int64_t>(int64_t(sizeof look), length - at));
        if (!read(source, at, look, room)) break;
        if (IsId3v2Header(look, room)) {
            at += Mp3Id3v2TagLength(look, room);
            continue;
        }
        size_t zeros = 0;
        while (zeros < room && look[zeros] == 0) ++zeros;
        if (zeros == 0) break;
        at += int64_t(zeros);
    }
    return at;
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

    MP3_SCAN_RESULT r{};
    StreamWindow w(c, length);
    if (ScanFrames(w, tagLength, audioLimit, &r) != 0) return -1;
    *result = r;
    return 0;
}
