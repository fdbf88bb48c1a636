// The sound converter's WAVE and RF64 reader over files of the project's writer (WaveWriter): the
// formats it accepts and what it hands out, loops, refusals, damaged sizes, and the common
// operations (reads across the end, the 16-byte seek rule, the decoder-disable bits).
#include "SoundPcmCheck.h"
#include "SoundTestUtil.h"
#include "MdSoundServices.h"
#include "MdMediaServices.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

// This file's own names, apart from those of the other files in its unity group.
namespace file_SoundConvertWaveTest {

using namespace soundtest;
using soundtest::Bytes; // not the one another file of the unity group brings in
using zvtools::WaveFileSpec;

namespace {

int16_t FloatTo16(float f) {
    const double v = double(f) * 32768.0;
    // NaN has to go first: it fails both comparisons below, and its conversion to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(std::trunc(v));
}

Bytes Pcm16Bytes(const std::vector<int16_t> &samples) {
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// What the converter must hand out for stored samples of this kind.
Bytes ExpectedPcm(const Bytes &stored, uint16_t tag, int bits) {
    // Integer samples of 8, 16 and 24 bits come out byte for byte. What goes on from here has 4
    // bytes a sample and becomes 2, so the output is half the size; the division drops a tail of
    // fewer than 4 bytes.
    if (tag == 1 && bits <= 24) return stored;
    std::vector<int16_t> out(stored.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        if (tag == 3) {
            float f;
            std::memcpy(&f, &stored[4 * i], 4);
            out[i] = FloatTo16(f);
        } else {
            int32_t v;
            std::memcpy(&v, &stored[4 * i], 4);
            // floor rounds down where an integer division would cut towards zero: -1 becomes -1,
            // not 0, and -0x10001 becomes -2, not -1.
            out[i] = int16_t(std::floor(v / 65536.0)); // the upper 16 bits
        }
    }
    return Pcm16Bytes(out);
}

// formatChunkSize is the size of the "fmt " body, and frames counts samples per channel, so the
// data holds frames * channels * bits / 8 bytes.
struct FormatCase {
    const char *name;
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t formatChunkSize;
    bool rf64;
    int64_t frames;
};

// No row holds a whole number of seconds, so the last one-second block is short: 44,117 frames of
// 16-bit stereo are one block of 176,400 bytes and 68 bytes more. The 3001 and 2001 bytes of 8-bit
// mono also make the data chunk odd.
const FormatCase kFormats[] = {
    {"pcm8 mono", 1, 1, 11025, 8, 16, false, 3001},
    {"pcm16 stereo", 1, 2, 44100, 16, 16, false, 44100 + 17},
    {"pcm16 stereo, 18-byte fmt", 1, 2, 48000, 16, 18, false, 5000},
    {"pcm24 stereo", 1, 2, 32000, 24, 16, false, 4001},
    {"pcm32 stereo to 16 bits", 1, 2, 22050, 32, 16, false, 30000},
    {"float mono to 16 bits", 3, 1, 44100, 32, 18, false, 50000},
    {"float 6 channels to 16 bits", 3, 6, 8000, 32, 18, false, 9000},
    {"RF64 pcm16 stereo", 1, 2, 44100, 16, 16, true, 44100 * 2 + 5},
    {"RF64 float stereo", 3, 2, 16000, 32, 18, true, 17000},
    {"RF64 pcm8 mono, odd data", 1, 1, 8000, 8, 16, true, 2001},
};

TEST(SoundConvertWave, FormatsDecodeToTheStoredSamples) {
    for (const FormatCase &fc : kFormats) {
        SCOPED_TRACE(fc.name);
        WaveFileSpec spec;
        spec.formatTag = fc.tag;
        spec.channels = fc.channels;
        spec.sampleRate = fc.rate;
        spec.bitsPerSample = fc.bits;
        spec.formatChunkSize = fc.formatChunkSize;
        spec.rf64 = fc.rf64;
        const Bytes stored = zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(fc.channels, fc.frames, fc.rate, 9),
                                                        fc.tag, fc.bits);
        const Bytes expected = ExpectedPcm(stored, fc.tag, fc.bits);
        // 32-bit samples, float or integer, are the only ones that change size. Six float channels
        // are stored in 24-byte frames and handed out in frames of 6 * 16 / 8 = 12 bytes.
        const int outBits = fc.bits == 32 ? 16 : fc.bits;
        const int outAlign = fc.channels * outBits / 8;

        MemoryConverter c(zvtools::BuildWaveFile(spec, stored));
        ASSERT_TRUE(c.Opened());
        EXPECT_EQ(c->method, SOUND_CONVERT_WAVE);
        SOUND_WAVE_FORMAT f{};
        ASSERT_EQ(GetConverterFormat(c.get(), &f), 0);
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.channels, fc.channels);
        EXPECT_EQ(f.samplesPerSec, fc.rate);
        EXPECT_EQ(f.bitsPerSample, outBits);
        EXPECT_EQ(f.blockAlign, outAlign);
        EXPECT_EQ(f.avgBytesPerSec, uint32_t(outAlign) * fc.rate);
        EXPECT_EQ(c->blockSize, int64_t(outAlign) * fc.rate) << "one second a block";
        EXPECT_EQ(GetConvertedSize(c.get()), int64_t(expected.size()));
        // dataSize counts the stored bytes, GetConvertedSize the bytes handed out. For 50,000 mono
        // floats they are 200,000 and 100,000.
        EXPECT_EQ(c->dataSize, int64_t(stored.size()));

        SliceReference ref(expected, outAlign);
        ExpectSameWalk(c.get(), ref, fc.frames);
        SOUND_WAVE_FORMAT whole{};
        EXPECT_TRUE(c.Whole(&whole) == expected) << "the whole conversion";
        // Both structures start zeroed, so bytes that neither call writes compare equal.
        EXPECT_EQ(std::memcmp(&whole, &f, sizeof f), 0);
    }
}

TEST(SoundConvertWave, FloatEdgesAndThirtyTwoBitIntegers) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> floats = {1.0f, -1.0f, 0.5f, -0.5f, 0.99999f, -0.99999f, 1.5f, -7.0f,
                                       inf, -inf, std::nanf(""), 0.0f, -0.0f, 1.0f / 32768, -1.0f / 32768,
                                       1.9f / 32768, -1.9f / 32768, 32767.0f / 32768};
    // The results pair with the list above by place. 0.99999 * 32768 is 32767.67, past the upper
    // bound and held at 32767, while -0.99999 gives -32767.67, which is inside the lower bound and
    // is cut to -32767. An input of 1.9 steps gives 1 and -1.9 steps gives -1, so nothing is
    // rounded to the nearest.
    const std::vector<int16_t> want = {32767, -32768, 16384, -16384, 32767, -32767, 32767, -32768,
                                       32767, -32768, 0, 0, 0, 1, -1, 1, -1, 32767};
    WaveFileSpec spec;
    spec.formatTag = 3;
    spec.channels = 1;
    spec.bitsPerSample = 32;
    spec.formatChunkSize = 18;
    MemoryConverter c(zvtools::BuildWaveFile(spec, zvtools::EncodeWaveSamples(floats, 3, 32)));
    ASSERT_TRUE(c.Opened());
    EXPECT_EQ(GetConvertedSize(c.get()), c->dataSize / 2) << "half of the float data";
    EXPECT_TRUE(c.Whole() == Pcm16Bytes(want));

    const std::vector<int32_t> ints = {0x7FFFFFFF, int32_t(0x80000000), 0x00010000, 0x0000FFFF, -1, -0x10000,
                                       -0x10001, 0x12345678};
    const std::vector<int16_t> upper = {32767, -32768, 1, 0, -1, -1, -2, 0x1234};
    Bytes stored(ints.size() * 4);
    std::memcpy(stored.data(), ints.data(), stored.size());
    // The spec stays mono with 32 bits; only the tag and the chunk size turn it from float to
    // integer.
    spec.formatTag = 1;
    spec.formatChunkSize = 16;
    MemoryConverter ci(zvtools::BuildWaveFile(spec, stored));
    ASSERT_TRUE(ci.Opened());
    EXPECT_EQ(ci->outFormat.bitsPerSample, 16) << "32-bit integers are not handed out as 32 bits";
    EXPECT_EQ(GetConvertedSize(ci.get()), 16);
    EXPECT_TRUE(ci.Whole() == Pcm16Bytes(upper));
}

// The sample size comes from the block alignment, not from the stated bits: 4 bytes over 2
// channels give 16 bits though the field says 12 or 8, and 6 bytes give 24 though it says 20.
TEST(SoundConvertWave, BitsFollowTheBlockAlignment) {
    struct Case {
        const char *name;
        uint32_t formatChunkSize;
        uint16_t storedBits, blockAlign, extraSize;
        uint16_t bits, outExtra;
    } cases[] = {
        {"16-byte fmt, bits 12 with 2-byte samples", 16, 12, 4, 0, 16, 0},
        {"16-byte fmt, bits 8 with 2-byte samples", 16, 8, 4, 0, 16, 0},
        {"18-byte fmt, bits 12 with 2-byte samples", 18, 12, 4, 0, 16, 0},
        {"18-byte fmt, bits 20 with 3-byte samples", 18, 20, 6, 0, 24, 0},
        {"20-byte fmt keeps its extra size", 20, 16, 4, 2, 16, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WaveFileSpec spec;
        spec.bitsPerSample = k.storedBits;
        spec.blockAlign = k.blockAlign;
        spec.formatChunkSize = k.formatChunkSize;
        Bytes file = zvtools::BuildWaveFile(spec, Bytes(k.blockAlign * 100, 0x11));
        // The "fmt " body starts at 20 and its first 16 bytes are the fixed fields. Only the low
        // byte of the two-byte field is set, which is enough for the value 2.
        if (k.extraSize) file[20 + 16] = uint8_t(k.extraSize); // the extra-size field
        MemoryConverter c(file);
        ASSERT_TRUE(c.Opened());
        EXPECT_EQ(c->outFormat.bitsPerSample, k.bits);
        EXPECT_EQ(c->outFormat.blockAlign, k.blockAlign);
        EXPECT_EQ(c->outFormat.extraSize, k.outExtra);
    }
}

TEST(SoundConvertWave, LoopOfTheSampleChunk) {
    struct Case {
        const char *name;
        bool rf64, before;
        // 60 bytes are the 36 of the fixed "smpl" part and the 24 of one loop entry. With 59 the
        // entry is incomplete and no loop is reported; 84 has room for a second entry, which
        // changes nothing.
        uint32_t smplSize;
        int64_t start, end; // -1: no loop area
        size_t oddChunkBefore;
    } cases[] = {
        {"after the data", false, false, 60, 1000, 2000, 0},
        {"before the data", false, true, 60, 1000, 2000, 0},
        {"longer chunk", false, false, 84, 1000, 2000, 0},
        {"59 bytes after", false, false, 59, -1, -1, 0},
        {"59 bytes before", false, true, 59, -1, -1, 0},
        {"after odd chunks", false, false, 60, 1000, 2000, 5},
        {"RF64, after odd data", true, false, 60, 1000, 2000, 3},
        {"RF64, before the data", true, true, 60, 1000, 2000, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WaveFileSpec spec;
        spec.channels = 1;
        spec.bitsPerSample = 8;
        spec.rf64 = k.rf64;
        spec.hasLoop = true;
        spec.loopStart = 1000;
        spec.loopEnd = 2000;
        spec.smplSize = k.smplSize;
        spec.smplBeforeData = k.before;
        if (k.oddChunkBefore) {
            // An odd chunk is followed by a pad byte. A reader that skipped only the stated size
            // would look for the next header one byte early, so these chunks test the way to the
            // format as well as the way to the loop.
            spec.chunksBeforeFormat.push_back({"LIST", Bytes(k.oddChunkBefore, 'x')});
            spec.chunksAfterData.push_back({"JUNK", Bytes(k.oddChunkBefore, 0)});
        }
        const Bytes data(3001, 0x80); // an odd data chunk: a pad byte follows it
        MemoryConverter c(zvtools::BuildWaveFile(spec, data));
        ASSERT_TRUE(c.Opened());
        int64_t start = 0, end = 0;
        EXPECT_EQ(GetConverterLoopArea(c.get(), &start, &end), k.start >= 0 ? 0 : -1);
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(end, k.end);
        EXPECT_EQ(GetConverterLoopArea(c.get(), nullptr, nullptr), k.start >= 0 ? 0 : -1) << "outputs may be null";
        EXPECT_EQ(c.Whole().size(), data.size()) << "the loop chunk does not change the data";
    }
}

TEST(SoundConvertWave, RefusedFiles) {
    const Bytes data(400, 1);
    // Offsets in a file of the writer: the "fmt " body starts at 20.
    enum { kTag = 20, kChannels = 22, kRate = 24, kAverage = 28, kAlign = 32 };
    struct Case {
        const char *name;
        void (*change)(WaveFileSpec &);
        // -1 stands for no patch, since 0 is a real offset: the "no RIFF" case clears the first
        // byte of the file.
        int zeroAt = -1; // a field of the file to clear
        int zeroBytes = 0;
    } cases[] = {
        {"ADPCM (tag 2) is for the platform decoders", [](WaveFileSpec &s) { s.formatTag = 2; }},
        {"extensible format tag", [](WaveFileSpec &s) { s.formatTag = 0xFFFE; }},
        {"0 channels", [](WaveFileSpec &) {}, kChannels, 2},
        {"0 block alignment", [](WaveFileSpec &) {}, kAlign, 2},
        {"0 samples per second", [](WaveFileSpec &) {}, kRate, 4},
        {"0 average bytes", [](WaveFileSpec &) {}, kAverage, 4},
        {"0 format tag", [](WaveFileSpec &) {}, kTag, 2},
        {"fmt larger than the bound", [](WaveFileSpec &s) { s.formatChunkSize = 1026; }},
        {"block alignment not a whole number of channels", [](WaveFileSpec &s) { s.blockAlign = 3; }},
        {"5-byte samples", [](WaveFileSpec &s) { s.blockAlign = 10; s.bitsPerSample = 40; }},
        {"64-bit float", [](WaveFileSpec &s) { s.formatTag = 3; s.bitsPerSample = 64; }},
        {"float with a short block alignment",
         [](WaveFileSpec &s) { s.formatTag = 3; s.bitsPerSample = 32; s.blockAlign = 4; }},
        {"no RIFF", [](WaveFileSpec &) {}, 0, 1},
        {"no WAVE", [](WaveFileSpec &) {}, 8, 1},
        {"no fmt chunk", [](WaveFileSpec &) {}, 12, 1},
        {"no data chunk", [](WaveFileSpec &) {}, 36, 1},
        // Formats no output plays: a damaged header would sound as silence or noise.
        {"255 channels", [](WaveFileSpec &s) { s.channels = 255; }},
        {"4,294,967,295 samples per second", [](WaveFileSpec &s) { s.sampleRate = 0xFFFFFFFFu; }},
        {"999 samples per second", [](WaveFileSpec &s) { s.sampleRate = 999; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WaveFileSpec spec;
        // Each case starts from a fresh default spec, 16-bit stereo, so its own change is what
        // gets the file refused. With two channels, a block alignment of 3 leaves 1.5 bytes a
        // sample and one of 10 gives 5.
        k.change(spec);
        Bytes file = zvtools::BuildWaveFile(spec, data);
        // This works on the finished file. Clearing one letter of a name is enough to hide a
        // chunk, as with offset 12 for "fmt " and 36 for "data".
        if (k.zeroAt >= 0) std::memset(&file[size_t(k.zeroAt)], 0, size_t(k.zeroBytes));
        // The layer's own decoders: a system decoder may well read such a file.
        MemoryConverter c(file, kPlatformDecoderBits);
        EXPECT_FALSE(c.Opened());
        EXPECT_EQ(c->open, 0);
    }
    // The accepted side of the bound; the 1,026 bytes in the table above are refused.
    WaveFileSpec largest;
    largest.formatChunkSize = 1024;
    EXPECT_TRUE(MemoryConverter(zvtools::BuildWaveFile(largest, data)).Opened()) << "a 1,024-byte fmt";
    // A file cut inside its headers.
    const Bytes file = zvtools::BuildWaveFile(WaveFileSpec(), data);
    // The cuts leave nothing, "RIFF" alone, part of "WAVE", all of it, the header of "fmt "
    // without its body, a body one byte short, and a "data" header one byte short, as that header
    // ends at 44.
    for (long cut : {0, 4, 11, 12, 20, 35, 43})
        EXPECT_FALSE(MemoryConverter(Bytes(file.begin(), file.begin() + cut), kPlatformDecoderBits).Opened()) << cut;
    EXPECT_FALSE(MemoryConverter(Bytes(file.begin(), file.begin() + 44)).Opened()) << "headers whole, no data: no sound";
}

// The outputs' limits, inside and beyond.
TEST(SoundConvertWave, TheWidestAndFastestPlayableFormats) {
    // Room for 100 frames of the widest accepted format, 18 channels of 2 bytes. Nineteen channels
    // still get 94 whole frames of 38 bytes, so that refusal comes from the channel count and not
    // from a lack of data.
    const Bytes data(18 * 2 * 100, 0x11);
    // The limits themselves are playable: 18 channels and 768,000 Hz open and one more of either
    // does not. At the low end 1000 Hz opens, while RefusedFiles has 999 refused.
    for (const auto &[channels, rate, playable] :
         {std::tuple<uint16_t, uint32_t, bool>{18, 44100, true}, {19, 44100, false}, {2, 1000, true}, {2, 768000, true},
          {2, 768001, false}}) {
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz");
        WaveFileSpec spec;
        spec.channels = channels;
        spec.sampleRate = rate;
        EXPECT_EQ(MemoryConverter(zvtools::BuildWaveFile(spec, data), kPlatformDecoderBits).Opened(), playable);
    }
}

// A writer that leaves out the pad byte after an odd chunk puts the next chunk right after it:
// the reader finds it there when nothing that reads as a chunk follows the pad's place.
TEST(SoundConvertWave, AChunkWithoutItsPadByte) {
    WaveFileSpec spec;
    spec.channels = 1;
    spec.bitsPerSample = 8;
    const Bytes pcm = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};  // an odd data size
    const Bytes padded = zvtools::BuildWaveFile(spec, pcm);
    // An odd chunk before the data.
    Bytes before(padded.begin(), padded.begin() + 36);
    // The chunk states 5 bytes and has no pad, so it takes 13 bytes from 36 on and "data" starts
    // at 49. A reader that always skipped a pad byte would look at 50 and find "ata" where a name
    // should begin.
    const Bytes list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'Z'};
    before.insert(before.end(), list.begin(), list.end());
    before.insert(before.end(), padded.begin() + 36, padded.end());
    MemoryConverter c(before, kPlatformDecoderBits);
    ASSERT_TRUE(c.Opened());
    EXPECT_EQ(c.Whole(), pcm);
    // The loop of a "smpl" chunk after the odd data.
    spec.hasLoop = true;
    spec.loopStart = 2;
    spec.loopEnd = 6;
    Bytes after = zvtools::BuildWaveFile(spec, pcm);
    // The headers take 44 bytes and the data 7, so the pad is at 51. Once it is erased, "smpl"
    // stands at 51 instead of 52.
    const size_t pad = 44 + pcm.size();
    ASSERT_EQ(after[pad], 0) << "the writer's pad byte";
    after.erase(after.begin() + long(pad));
    MemoryConverter d(after, kPlatformDecoderBits);
    ASSERT_TRUE(d.Opened());
    int64_t start = -1, end = -1;
    EXPECT_EQ(GetConverterLoopArea(d.get(), &start, &end), 0);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 6);
}

// Data whose stated size is not what the stream holds ends with the stream: a size beyond it, the
// unknown size 0xFFFFFFFF of a stream, and the size 0 of a recorder that never wrote it back.
TEST(SoundConvertWave, DataOfAnotherSizeThanTheStreamHoldsEndsWithIt) {
    struct Case {
        const char *name;
        bool rf64;
        uint16_t tag, bits;
        // The size the header states. With the int64_t maximum, adding even the offset of the data
        // would leave the 64-bit range, so the end cannot be found by a plain sum.
        int64_t declared;
        size_t present; // bytes of data in the file (even: no pad byte follows)
    } cases[] = {
        {"RIFF pcm16", false, 1, 16, 40000, 10002},
        {"RIFF float", false, 3, 32, 40000, 10006},
        {"RIFF 4 GB", false, 1, 16, 0xFFFFFFF0, 1000},
        {"RF64 beyond 2^62", true, 1, 16, int64_t(1) << 62, 998},
        {"RF64 largest", true, 1, 8, std::numeric_limits<int64_t>::max(), 334},
        {"RIFF of unknown size", false, 1, 16, 0xFFFFFFFF, 1002},
        {"RIFF pcm16, size never written", false, 1, 16, 0, 10002},
        {"RIFF float, size never written", false, 3, 32, 0, 10006},
        {"RF64, size never written", true, 1, 16, 0, 998},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WaveFileSpec spec;
        spec.rf64 = k.rf64;
        spec.formatTag = k.tag;
        spec.bitsPerSample = k.bits;
        spec.declaredDataSize = k.declared;
        Bytes present(k.present);
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and data
        // read from a slightly wrong offset does not match.
        for (size_t i = 0; i < present.size(); ++i) present[i] = uint8_t(i * 7 + 1);
        const int srcAlign = spec.channels * k.bits / 8;
        // Only whole source frames count. Float stereo has 8-byte frames, so 10,000 of 10,006
        // bytes are used and come out as 5,000; 16-bit stereo has 4-byte frames and keeps 10,000
        // of 10,002.
        const size_t whole = k.present - k.present % size_t(srcAlign);
        const Bytes expected = ExpectedPcm(Bytes(present.begin(), present.begin() + long(whole)), k.tag, k.bits);
        MemoryConverter c(zvtools::BuildWaveFile(spec, present));
        ASSERT_TRUE(c.Opened());
        EXPECT_EQ(GetConvertedSize(c.get()), int64_t(expected.size())) << "the size is what the stream holds";
        EXPECT_TRUE(ReadAllInPieces(c.get()) == expected) << "only bytes read, in whole blocks";
        EXPECT_EQ(IsConverterAtEnd(c.get()), 1);
        // The pieces were read to the end just before, so the whole conversion has to return to
        // the start by itself.
        EXPECT_TRUE(c.Whole() == expected) << "the whole conversion reports the count read";
    }
}

TEST(SoundConvertWave, PartialLastBlockIsNeverDecoded) {
    WaveFileSpec spec; // 16-bit stereo: 4-byte blocks
    // 1000 whole frames and 3 bytes of another. dataSize is already rounded down once the file is
    // open, so the stated size, the reads in pieces and the whole conversion agree on 4000.
    Bytes data(4 * 1000 + 3, 0x42);
    MemoryConverter c(zvtools::BuildWaveFile(spec, data));
    ASSERT_TRUE(c.Opened());
    EXPECT_EQ(c->dataSize, 4000);
    EXPECT_EQ(ReadAllInPieces(c.get()).size(), 4000u);
    EXPECT_EQ(c.Whole().size(), 4000u);
}

TEST(SoundConvertWave, ReadsAcrossTheEndAndTheSeekRule) {
    WaveFileSpec spec; // 4-byte blocks
    Bytes data(4 * 500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    MemoryConverter c(zvtools::BuildWaveFile(spec, data));
    ASSERT_TRUE(c.Opened());
    EXPECT_EQ(ReadBytes(c.get(), 0).size(), 0u);
    // Seeks take samples while the position is in bytes: 490 * 4 = 1960, which leaves 40 of the
    // 2000 bytes for a request of 100.
    ASSERT_EQ(SeekSoundConverter(c.get(), 490), 0);
    const Bytes last = ReadBytes(c.get(), 100);
    EXPECT_EQ(last.size(), 40u) << "the bytes before the end";
    EXPECT_TRUE(last == Bytes(data.end() - 40, data.end()));
    EXPECT_EQ(IsConverterAtEnd(c.get()), 1);
    EXPECT_EQ(ReadBytes(c.get(), 100).size(), 0u) << "nothing until a seek";

    // Within 16 bytes of the position (2000): nothing happens, the end flag stays.
    EXPECT_EQ(SeekSoundConverter(c.get(), 497), 0);
    // 497 * 4 = 1988 is 12 bytes from the position, and the 500 below is exactly on it. Both calls
    // report success yet leave the position and the end flag alone, so a caller cannot count on a
    // successful seek to clear the flag.
    EXPECT_EQ(c->position, 2000);
    EXPECT_EQ(IsConverterAtEnd(c.get()), 1);
    EXPECT_EQ(SeekSoundConverter(c.get(), 500), 0);
    EXPECT_EQ(IsConverterAtEnd(c.get()), 1);
    // 16 bytes away: a real seek.
    EXPECT_EQ(SeekSoundConverter(c.get(), 496), 0);
    // 496 * 4 = 1984 is exactly 16 bytes away, which already counts as far enough: the flag is
    // cleared and the last 16 bytes can be read again.
    EXPECT_EQ(IsConverterAtEnd(c.get()), 0);
    EXPECT_TRUE(ReadBytes(c.get(), 100) == Bytes(data.end() - 16, data.end()));
    // Past the end and before the start.
    EXPECT_EQ(SeekSoundConverter(c.get(), 1000000), 0);
    // The position is not clamped to the data size of 2000; a read from there just gives nothing.
    EXPECT_EQ(c->position, 4000000);
    EXPECT_EQ(ReadBytes(c.get(), 100).size(), 0u);
    // Four times this sample number does not fit in 64 bits; the seek must still succeed and leave
    // nothing to read.
    EXPECT_EQ(SeekSoundConverter(c.get(), std::numeric_limits<int64_t>::max()), 0);
    EXPECT_EQ(ReadBytes(c.get(), 100).size(), 0u);
    EXPECT_EQ(SeekSoundConverter(c.get(), -5), 0);
    EXPECT_EQ(c->position, 0);
    EXPECT_TRUE(ReadBytes(c.get(), 8) == Bytes(data.begin(), data.begin() + 8));
    EXPECT_EQ(SetConverterLoopStart(c.get(), 100), 0);
    // The loop start is given in samples and kept in bytes, 100 * 4.
    EXPECT_EQ(c->loopStartPos, 400);
}

TEST(SoundConvertWave, DecoderDisableBits) {
    const Bytes file = zvtools::BuildWaveFile(WaveFileSpec(), Bytes(400, 3));
    struct Case {
        // 0x01 switches the WAVE reader off. -2 has every bit set but that one, so this reader
        // stays on, while -1 leaves none. 0x02 | 0x04 | 0x78 is the same value as 0x7E.
        int bits;
        bool opens;
    } cases[] = {{0, true}, {0x01 | kPlatformDecoderBits, false}, {0x7F, false}, {0x7E, true},
                 {0x02 | 0x04 | 0x78, true},
                 {-2, true}, {-1, false}};
    for (const Case &k : cases) {
        MemoryConverter c(file, k.bits);
        EXPECT_EQ(c.Opened(), k.opens) << "bits " << k.bits;
    }
}

TEST(SoundConvertWave, ThroughTheFileLayer) {
    const Bytes stored = zvtools::EncodeWaveSamples(zvtools::MakeTestSignal(2, 20000, 44100, 4), 1, 16);
    WaveFileSpec spec;
    spec.hasLoop = true;
    spec.loopStart = 5;
    spec.loopEnd = 19000;
    const std::string path = testing::TempDir() + "zv_sound_layer.wav";
    ASSERT_TRUE(zvtools::WriteWaveFile(path, spec, stored));
    // Widens the path byte by byte, which gives the right name for plain ASCII only.
    const std::u16string wide(path.begin(), path.end());
    const FILE_STREAM stream = OpenFileStream(wide.c_str(), 0, 1, 0);
    ASSERT_NE(stream, 0u);
    STREAM_ACCESS_HANDLE set{*GetFileHandleStreamFuncs(), reinterpret_cast<void *>(stream)};
    SOUND_CONVERT c{};
    ASSERT_EQ(OpenSoundConverter(&c, &set, 0, 2, 0), 0);
    SliceReference ref(stored, 4);
    ExpectSameWalk(&c, ref, 20000);
    int64_t start, end;
    EXPECT_EQ(GetConverterLoopArea(&c, &start, &end), 0);
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 19000);
    // The converter is closed while its stream is still open. The stream stays with the test,
    // which closes it afterwards and only then removes the file.
    EXPECT_EQ(CloseSoundConverter(&c), 0);
    EXPECT_EQ(CloseSoundConverter(&c), -1) << "already closed";
    EXPECT_EQ(ReadBytes(&c, 10).size(), 0u) << "a closed converter reads nothing";
    CloseFileStream(stream);
    std::remove(path.c_str());
}

TEST(SoundConvertSystem, StartEndAndServices) {
    InstallSoundServices();
    ASSERT_NE(g_MediaServices.InitSoundConvertSystem, nullptr);
    ASSERT_NE(g_MediaServices.TermSoundConvertSystem, nullptr);
    EXPECT_EQ(CALL_MEDIA_SERVICE(InitSoundConvertSystem, -9), 0);
    // The service and the direct call share one state: a start through the service makes a second,
    // direct start fail, and the same holds for the end below.
    EXPECT_EQ(StartSoundConverters(), -1) << "already started";
    EXPECT_EQ(CALL_MEDIA_SERVICE(TermSoundConvertSystem, -9), 0);
    EXPECT_EQ(EndSoundConverters(), -1) << "not started";
    // The services live in a global table, so these entries would otherwise stay set for tests
    // that run later in the same process.
    g_MediaServices.InitSoundConvertSystem = nullptr;
    g_MediaServices.TermSoundConvertSystem = nullptr;

    // A non-zero setting is refused; nothing opens on nothing.
    const Bytes file = zvtools::BuildWaveFile(WaveFileSpec(), Bytes(400, 3));
    MEMORY_STREAM *m = OpenMemoryStream(file.data(), file.size());
    STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), m};
    // Both openings below are refused, so the size and loop queries at the end of the test meet a
    // converter that never opened and must answer -1.
    SOUND_CONVERT c{};
    EXPECT_EQ(OpenSoundConverter(&c, &set, 0, 2, 1), -1);
    EXPECT_EQ(OpenSoundConverter(&c, nullptr, 0, 2, 0), -1);
    GetMemoryStreamFuncs()->Close(m);
    EXPECT_EQ(MemoryConverter(Bytes()).Opened(), false) << "an empty stream";
    EXPECT_EQ(GetConvertedSize(&c), -1);
    int64_t s = 0, e = 0;
    EXPECT_EQ(GetConverterLoopArea(&c, &s, &e), -1);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(e, -1);
}

} // namespace

} // namespace file_SoundConvertWaveTest
