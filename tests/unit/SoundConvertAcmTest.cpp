// The platform decoders' portable half over a codec manager of the tests: the MP3 frame header,
// the ID3 tags and the frame scan, the compressed-WAVE opener, the decoder with its loop stream
// (a jump back to the loop start decodes at most 10,240 bytes), seeks, sizes, the decoder order
// and its refusals.
#include "SoundFakeCodec.h"
#include "SoundTestUtil.h"
#include "MdSoundConvertPlatformInternal.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace soundtest;

namespace {

// Puts the codec of the tests in place of the system's for a test.
class SoundConvertAcm : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_SoundAcm;
        g_SoundAcm = &kFakeAcm;
        g_codec = FakeCodec{};
    }
    void TearDown() override {
        EXPECT_EQ(g_codec.openStreams, 0) << "a conversion stream was left open";
        g_SoundAcm = saved_;
    }
    const SOUND_ACM_FUNCS *saved_ = nullptr;
};

// What the codec gives for `data` from its start: whole blocks only.
Bytes DeltaDecode(const Bytes &data, size_t blockAlign) {
    Bytes out;
    int16_t acc = 0;
    for (size_t i = 0; i < data.size() - data.size() % blockAlign; ++i) {
        acc = int16_t(acc + int8_t(data[i]));
        out.push_back(uint8_t(acc & 0xFF));
        out.push_back(uint8_t(uint16_t(acc) >> 8));
    }
    return out;
}

// ---- MP3 files of the tests: frames with silent bodies around optional tags --------------------

struct Mp3Builder {
    Bytes bytes;
    void Id3v2(uint8_t major, uint8_t flags, uint32_t size) {
        const uint8_t h[10] = {'I', 'D', '3', major, 0, flags, uint8_t(size >> 21 & 0x7F), uint8_t(size >> 14 & 0x7F),
                               uint8_t(size >> 7 & 0x7F), uint8_t(size & 0x7F)};
        bytes.insert(bytes.end(), h, h + 10);
        bytes.resize(bytes.size() + size, 0x20);
    }
    // One frame of the header bytes, its body zeros; cut to `keep` bytes when given.
    void Frame(const uint8_t h[4], size_t keep = SIZE_MAX) {
        MP3_FRAME_INFO info;
        EXPECT_EQ(ParseMp3FrameHeader(h, &info), 0);
        Bytes frame(size_t(info.frameBytes), 0);
        std::memcpy(frame.data(), h, 4);
        frame.resize(std::min(keep, frame.size()));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    void Frames(const uint8_t h[4], int count) {
        for (int i = 0; i < count; ++i) Frame(h);
    }
    void Raw(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
};

const uint8_t k128Stereo44[4] = {0xFF, 0xFB, 0x90, 0x64}; // 417 bytes, 1,152 samples
const uint8_t k128Mono44[4] = {0xFF, 0xFB, 0x90, 0xC4};
const uint8_t k64Stereo22[4] = {0xFF, 0xF3, 0x80, 0x64}; // MPEG-2: 208 bytes, 576 samples

} // namespace

TEST(SoundMp3Header, FieldsFromTheStandardTables) {
    struct Case {
        const char *name;
        uint8_t h[4];
        int result;
        int layer = 0, version = 0, bitRate = 0, sampleRate = 0, channels = 0, padding = 0, frameBytes = 0,
            frameSamples = 0;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III 128k 44.1k stereo", {0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 128, 44100, 2, 0, 417, 1152},
        {"the same with padding", {0xFF, 0xFB, 0x92, 0x64}, 0, 2, 0, 128, 44100, 2, 1, 418, 1152},
        {"single channel", {0xFF, 0xFB, 0x90, 0xC4}, 0, 2, 0, 128, 44100, 1, 0, 417, 1152},
        {"MPEG-1 Layer III 320k 48k", {0xFF, 0xFB, 0xE4, 0x00}, 0, 2, 0, 320, 48000, 2, 0, 960, 1152},
        {"MPEG-2 Layer III 64k 22.05k", {0xFF, 0xF3, 0x80, 0x64}, 0, 2, 1, 64, 22050, 2, 0, 208, 576},
        {"MPEG-2 Layer III 160k 16k padded", {0xFF, 0xF3, 0xEA, 0x00}, 0, 2, 1, 160, 16000, 2, 1, 721, 576},
        {"MPEG-2.5 Layer III 32k 8k", {0xFF, 0xE3, 0x48, 0xC0}, 0, 2, 2, 32, 8000, 1, 0, 288, 576},
        {"MPEG-2.5 Layer III 8k 11.025k", {0xFF, 0xE3, 0x10, 0x00}, 0, 2, 2, 8, 11025, 2, 0, 52, 576},
        {"MPEG-1 Layer II 160k 48k", {0xFF, 0xFD, 0x94, 0x00}, 0, 1, 0, 160, 48000, 2, 0, 480, 1152},
        {"MPEG-1 Layer I 288k 44.1k", {0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 288, 44100, 2, 0, 312, 384},
        {"MPEG-2 Layer I 256k 24k padded", {0xFF, 0xF7, 0xE6, 0x00}, 0, 0, 1, 256, 24000, 2, 1, 516, 384},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 0, 2, 0, 0, 44100, 2, 0, 0, 1152},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, -1},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, -1},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, -1},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, -1},
        {"no sync in the first byte", {0xFE, 0xFB, 0x90, 0x64}, -2},
        {"no sync in the second byte", {0xFF, 0xDB, 0x90, 0x64}, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MP3_FRAME_INFO f{};
        ASSERT_EQ(ParseMp3FrameHeader(c.h, &f), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(f.layerIndex, c.layer);
        EXPECT_EQ(f.versionIndex, c.version);
        EXPECT_EQ(f.bitRate, c.bitRate);
        EXPECT_EQ(f.sampleRate, c.sampleRate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.padding, c.padding);
        EXPECT_EQ(f.frameBytes, c.frameBytes);
        EXPECT_EQ(f.frameSamples, c.frameSamples);
    }
}

TEST_F(SoundConvertAcm, Mp3ScanFindsTheAudioBetweenItsTags) {
    struct Case {
        const char *name;
        Mp3Builder file;
        int64_t dataPos, dataEnd; // dataEnd -1: the file's size; dataPos -1: refused
        int64_t samples;
        uint16_t channels;
    };
    std::vector<Case> cases;
    {
        Case c{"plain frames", {}, 0, -1, 5 * 1152, 2};
        c.file.Frames(k128Stereo44, 5);
        cases.push_back(c);
    }
    {
        // A version 2.4 tag with a footer: the footer's bytes (a reserved layer after a sync here)
        // are not scanned.
        Case c{"ID3v2.4 with footer", {}, 100 + 10 + 10, -1, 3 * 1152, 2};
        c.file.Id3v2(4, 0x10, 100);
        c.file.Raw({0xFF, 0xF9, 0x00, 0x00, '3', 'D', 'I', 4, 0, 0x10});
        c.file.Frames(k128Stereo44, 3);
        cases.push_back(c);
    }
    {
        Case c{"ID3v2.3 with the footer flag has no footer", {}, 50 + 10, -1, 2 * 1152, 2};
        c.file.Id3v2(3, 0x10, 50);
        c.file.Frames(k128Stereo44, 2);
        cases.push_back(c);
    }
    {
        // The 128 bytes of an ID3v1 tag hold a reserved sync: the audio ends before them.
        Case c{"ID3v1 at the end", {}, 0, 3 * 417, 3 * 1152, 2};
        c.file.Frames(k128Stereo44, 3);
        c.file.Raw({'T', 'A', 'G', 0xFF, 0xF9, 0, 0});
        c.file.bytes.resize(3 * 417 + 128, 0x41);
        cases.push_back(c);
    }
    for (const char *tag : {"APETAGEX", "LYRICSBEGIN"}) {
        // A tag after the last frame (its binary items may hold a frame sync) ends the audio.
        Case c{tag, {}, 0, 3 * 417, 3 * 1152, 2};
        c.file.Frames(k128Stereo44, 3);
        c.file.bytes.insert(c.file.bytes.end(), tag, tag + std::strlen(tag));
        c.file.Raw({0x00, 0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00});
        cases.push_back(c);
    }
    {
        Case c{"a last frame cut short ends the audio at the end", {}, 0, -1, 3 * 1152, 2};
        c.file.Frames(k128Stereo44, 2);
        c.file.Frame(k128Stereo44, 100);
        cases.push_back(c);
    }
    {
        Case c{"junk before the first frame", {}, 37, -1, 2 * 1152, 1};
        c.file.bytes.assign(37, 0x11);
        c.file.bytes[5] = 0xFF; // a 0xFF without the sync bits after it
        c.file.Frames(k128Mono44, 2);
        cases.push_back(c);
    }
    {
        // Bytes between frames (damage, or the tags of a file joined after another) are passed
        // over, as a decoder passes over them: the audio goes on with the next frames.
        Case c{"bytes between frames", {}, 0, -1, 4 * 1152, 1};
        c.file.Frames(k128Mono44, 2);
        c.file.Raw({0x11, 0x22, 0x33});
        c.file.Frames(k128Mono44, 2);
        cases.push_back(c);
    }
    {
        // Random bytes hold a frame header now and then, seldom one that the next frame confirms:
        // a lone header among them starts no audio.
        Case c{"a lone frame header among other bytes", {}, 417 + 200, -1, 2 * 1152, 1};
        c.file.Frames(k128Mono44, 1);
        c.file.bytes.resize(417 + 200, 0x11);
        c.file.Frames(k128Mono44, 2);
        cases.push_back(c);
    }
    {
        // Two files joined: the first one's ID3v1 tag and the second one's ID3v2 tag lie between
        // their frames (a sync in a tag is not taken for a frame).
        Case c{"files joined with their tags", {}, 0, -1, 4 * 1152, 2};
        c.file.Frames(k128Stereo44, 2);
        c.file.Raw({'T', 'A', 'G', 0xFF, 0xFB, 0x90, 0x64});
        c.file.bytes.resize(2 * 417 + 128, 0x41);
        c.file.Id3v2(3, 0, 40);
        std::memcpy(&c.file.bytes[2 * 417 + 128 + 20], k128Stereo44, 4);
        c.file.Frames(k128Stereo44, 2);
        cases.push_back(c);
    }
    {
        // Two files of different rates joined: the audio starts at the first frame and ends before
        // the frames of the other rate.
        Case c{"lower-rate frames first", {}, 0, 2 * 208, 2 * 576, 2};
        c.file.Frames(k64Stereo22, 2);
        c.file.Frames(k128Stereo44, 4);
        cases.push_back(c);
    }
    {
        // One stream of the codec manager decodes one format: the audio ends before another.
        Case c{"a lower-rate frame after the first", {}, 0, 2 * 417, 2 * 1152, 2};
        c.file.Frames(k128Stereo44, 2);
        c.file.Frames(k64Stereo22, 1);
        cases.push_back(c);
    }
    {
        Case c{"a change of channels", {}, 0, 2 * 417, 2 * 1152, 2};
        c.file.Frames(k128Stereo44, 2);
        c.file.Frames(k128Mono44, 1);
        cases.push_back(c);
    }
    {
        Case c{"a reserved field after a sync is no frame", {}, 6, -1, 2 * 1152, 2};
        c.file.Raw({0, 0, 0xFF, 0xFB, 0xF0, 0});
        c.file.Frames(k128Stereo44, 2);
        cases.push_back(c);
    }
    {
        Case c{"free format (frame length 0)", {}, -1, -1, 0, 0};
        c.file.Raw({0xFF, 0xFB, 0x00, 0x00});
        c.file.bytes.resize(1000, 0);
        cases.push_back(c);
    }
    {
        Case c{"no frame", {}, -1, -1, 0, 0};
        c.file.bytes.assign(5000, 0x33);
        cases.push_back(c);
    }
    {
        Case c{"an ID3v2 tag longer than the file", {}, -1, -1, 0, 0};
        c.file.Id3v2(3, 0, 100);
        c.file.bytes.resize(60);
        cases.push_back(c);
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryConverter conv(c.file.bytes, SOUND_DECODER_NO_GRAPH_MP3 | SOUND_DECODER_NO_MEDIA_FOUNDATION);
        if (c.dataPos < 0) {
            EXPECT_FALSE(conv.Opened());
            continue;
        }
        ASSERT_TRUE(conv.Opened());
        EXPECT_EQ(conv->method, SOUND_CONVERT_ACM);
        EXPECT_EQ(conv->dataPos, c.dataPos);
        const int64_t end = c.dataEnd < 0 ? int64_t(c.file.bytes.size()) : c.dataEnd;
        EXPECT_EQ(conv->dataSize, end - c.dataPos);
        EXPECT_EQ(conv->outFormat.channels, c.channels);
        EXPECT_EQ(GetConvertedSize(conv.get()), c.samples * 2 * c.channels);
        // Four thirds of a second of output.
        EXPECT_EQ(conv->blockSize, int64_t(conv->outFormat.avgBytesPerSec) * 4 / 3);
    }
}

TEST_F(SoundConvertAcm, Mp3SourceFormatIsTheLayer3Record) {
    Mp3Builder file;
    file.Frames(k128Stereo44, 4);
    struct Seen {
        uint8_t format[30];
    } static seen;
    SOUND_ACM_FUNCS watching = kFakeAcm;
    watching.SuggestPcm = [](const void *format, SOUND_WAVE_FORMAT *pcm) {
        std::memcpy(seen.format, format, sizeof seen.format);
        return kFakeAcm.SuggestPcm(format, pcm);
    };
    g_SoundAcm = &watching;
    for (uint32_t maxFormat : {0u, 8u, 64u}) {
        SCOPED_TRACE(maxFormat); // a metric below the record's size still gets a whole record
        g_codec.maxFormat = maxFormat;
        MemoryConverter conv(file.bytes, SOUND_DECODER_NO_GRAPH_MP3 | SOUND_DECODER_NO_MEDIA_FOUNDATION);
        ASSERT_TRUE(conv.Opened());
        const uint8_t expected[30] = {0x55, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0, 0,    0,
                                      12,   0, 1, 0, 0,    0,    0, 0, 0xA1, 0x01, 1, 0, 0xBC, 0x02};
        EXPECT_EQ(0, std::memcmp(seen.format, expected, 30));
    }
}

TEST_F(SoundConvertAcm, CompressedWaveOpensWhateverChunksComeBeforeItsFormat) {
    const Bytes data = DeltaData(64 * 50 + 10);
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, Bytes>> before;
        bool accepted;
    };
    const Case cases[] = {
        {"fmt first", {}, true},
        {"bext before fmt", {{"bext", Bytes(34, 7)}}, true},
        {"bext of an odd size before fmt", {{"bext", Bytes(33, 7)}}, true},
        // Chunks before "fmt " are passed over as the layer's own reader passes over them.
        {"LIST before fmt", {{"LIST", Bytes(12, 0)}}, true},
        {"JUNK before fmt", {{"JUNK", Bytes(28, 0)}}, true},
        {"bext twice", {{"bext", Bytes(4, 0)}, {"bext", Bytes(4, 0)}}, true},
        {"an odd LIST before fmt", {{"LIST", Bytes(13, 'x')}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvtools::WaveFileSpec spec = DeltaSpec();
        spec.chunksBeforeFormat = c.before;
        MemoryConverter conv(zvtools::BuildWaveFile(spec, data), SOUND_DECODER_NO_ACM_MP3 |
                                                                   SOUND_DECODER_NO_GRAPH_MP3 |
                                                                   SOUND_DECODER_NO_MEDIA_FOUNDATION);
        ASSERT_EQ(conv.Opened(), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(conv->method, SOUND_CONVERT_ACM);
        EXPECT_EQ(conv->dataSize, int64_t(data.size()));
        EXPECT_EQ(conv->blockSize, 16000);
        // The size is the codec's answer for the whole data (rounded to whole samples).
        EXPECT_EQ(GetConvertedSize(conv.get()), int64_t(data.size()) * 2);
        EXPECT_EQ(conv.Whole(), DeltaDecode(data, 64));
    }
}

TEST_F(SoundConvertAcm, CompressedWaveRefusalsAndBounds) {
    const Bytes data = DeltaData(64 * 20);
    const int onlyAcmWave = ~SOUND_DECODER_NO_ACM_WAVE;
    {
        SCOPED_TRACE("a data chunk claiming more than the stream holds gives the bytes there");
        zvtools::WaveFileSpec spec = DeltaSpec();
        spec.declaredDataSize = 1 << 30;
        MemoryConverter conv(zvtools::BuildWaveFile(spec, data), onlyAcmWave);
        ASSERT_TRUE(conv.Opened());
        EXPECT_EQ(conv->dataSize, int64_t(data.size()));
        EXPECT_EQ(conv.Whole(), DeltaDecode(data, 64));
    }
    {
        SCOPED_TRACE("a data chunk whose size was never written (0) runs to the end of the stream");
        zvtools::WaveFileSpec spec = DeltaSpec();
        spec.declaredDataSize = 0;
        MemoryConverter conv(zvtools::BuildWaveFile(spec, data), onlyAcmWave);
        ASSERT_TRUE(conv.Opened());
        EXPECT_EQ(conv->dataSize, int64_t(data.size()));
        EXPECT_EQ(conv.Whole(), DeltaDecode(data, 64));
    }
    {
        SCOPED_TRACE("an extra size past the fmt body is refused");
        Bytes file = zvtools::BuildWaveFile(DeltaSpec(), data);
        file[12 + 8 + 16] = 3; // extra size 3 in a 20-byte body
        EXPECT_FALSE(MemoryConverter(file, onlyAcmWave).Opened());
    }
    {
        SCOPED_TRACE("a 16-byte PCM fmt takes its bits from the block alignment");
        zvtools::WaveFileSpec spec;
        spec.bitsPerSample = 12; // disagrees with the alignment of 4
        spec.blockAlign = 4;
        static SOUND_WAVE_FORMAT seen;
        SOUND_ACM_FUNCS watching = kFakeAcm;
        watching.SuggestPcm = [](const void *format, SOUND_WAVE_FORMAT *) {
            seen = SourceFormat(format);
            return -1;
        };
        g_SoundAcm = &watching;
        EXPECT_FALSE(MemoryConverter(zvtools::BuildWaveFile(spec, Bytes(400)), onlyAcmWave).Opened());
        EXPECT_EQ(seen.bitsPerSample, 16);
        EXPECT_EQ(seen.extraSize, 0);
        g_SoundAcm = &kFakeAcm;
    }
    struct Case {
        const char *name;
        size_t cut;     // the file is cut to this many bytes (0: whole)
        bool noCodec;   // the codec manager did not load
        bool failSize;  // acmStreamSize fails
    };
    const Case cases[] = {
        {"no data chunk", 12 + 8 + 20, false, false},
        {"fmt cut short", 12 + 8 + 10, false, false},
        {"no codec manager", 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = zvtools::BuildWaveFile(DeltaSpec(), data);
        if (c.cut) file.resize(c.cut);
        g_SoundAcm = c.noCodec ? nullptr : &kFakeAcm;
        EXPECT_FALSE(MemoryConverter(file, onlyAcmWave).Opened());
    }
    g_SoundAcm = &kFakeAcm;
    g_codec.failSize = true;
    MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data), onlyAcmWave);
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(GetConvertedSize(conv.get()), -1) << "no size when the codec cannot tell it";
}

TEST_F(SoundConvertAcm, ReadsInPiecesWithSeeksMatchTheWholeDecode) {
    const Bytes data = DeltaData(64 * 700 + 30);
    const Bytes expected = DeltaDecode(data, 64);
    MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data));
    ASSERT_TRUE(conv.Opened());
    EXPECT_EQ(ReadAllInPieces(conv.get()), expected);
    EXPECT_TRUE(IsConverterAtEnd(conv.get()));
    EXPECT_EQ(ReadBytes(conv.get(), 100).size(), 0u);
    // Forward, backward (from the start again), within the block, and to the very end.
    for (int64_t sample : {int64_t(30000), int64_t(100), int64_t(600), int64_t(44799), int64_t(7), int64_t(22000),
                           int64_t(22001), int64_t(expected.size() / 2)}) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(SeekSoundConverter(conv.get(), sample), 0);
        EXPECT_EQ(conv->position, sample * 2);
        const Bytes got = ReadBytes(conv.get(), 3000);
        const size_t at = size_t(sample * 2);
        const Bytes want(expected.begin() + at, expected.begin() + std::min(expected.size(), at + 3000));
        EXPECT_EQ(got, want);
    }
}

TEST_F(SoundConvertAcm, JumpBackToTheLoopStartCostsAtMost10240Bytes) {
    const Bytes data = DeltaData(64 * 2000);
    const Bytes expected = DeltaDecode(data, 64);
    for (int64_t loopSample : {0, 3000, 50000, 100000}) {
        SCOPED_TRACE(loopSample);
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data));
        ASSERT_TRUE(conv.Opened());
        ASSERT_EQ(SetConverterLoopStart(conv.get(), loopSample), 0);
        // Play to near the end, as a stream sound does, block by block.
        for (int i = 0; i < 30; ++i) ReadBytes(conv.get(), 8000);
        ASSERT_GT(conv->position, loopSample * 2);
        for (int round = 0; round < 3; ++round) {
            g_codec.steps.clear();
            g_codec.recordSteps = true;
            ASSERT_EQ(SeekSoundConverter(conv.get(), loopSample), 0);
            g_codec.recordSteps = false;
            // The main stream after the jump made the seek's last step: what it decoded in the
            // seek, less what is read from there before the codec steps again (decoded past the
            // loop start), was thrown away to reach the loop start.
            int64_t decoded = 0;
            for (const FakeCodec::Step &step : g_codec.steps)
                if (step.stream == g_codec.steps.back().stream) decoded += step.produced; // none: no step
            Bytes got;
            for (const int converts = g_codec.converts; g_codec.converts == converts;) {
                const Bytes one = ReadBytes(conv.get(), 1);
                ASSERT_EQ(one.size(), 1u);
                got.push_back(one[0]);
            }
            const int64_t ahead = int64_t(got.size()) - 1; // the last byte came from the next step
            // Once the loop stream had the blocks played so far to decode ahead (later rounds may
            // come before it caught up).
            if (round == 0) {
                EXPECT_LE(decoded - ahead, 10240);
            }
            const Bytes rest = ReadBytes(conv.get(), uint32_t(20000 - got.size()));
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, Bytes(expected.begin() + loopSample * 2, expected.begin() + loopSample * 2 + 20000));
            for (int i = 0; i < 10; ++i) ReadBytes(conv.get(), 8000);
        }
        // A jump before the loop start decodes from the start of the data.
        if (loopSample > 1000) {
            ASSERT_EQ(SeekSoundConverter(conv.get(), loopSample - 1000), 0);
            EXPECT_EQ(ReadBytes(conv.get(), 100),
                      Bytes(expected.begin() + (loopSample - 1000) * 2, expected.begin() + (loopSample - 1000) * 2 + 100));
        }
    }
}

TEST_F(SoundConvertAcm, CodecEdgesEndTheDataCleanly) {
    const Bytes data = DeltaData(64 * 300);
    const Bytes expected = DeltaDecode(data, 64);
    {
        SCOPED_TRACE("a codec that takes its first steps without output still gives every later byte");
        g_codec.primeSteps = 2;
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data));
        ASSERT_TRUE(conv.Opened());
        const Bytes got = ReadAllInPieces(conv.get());
        // The two silent steps of 2,048 source bytes each are what it kept back.
        ASSERT_EQ(got.size(), expected.size() - 2 * 2048 * 2);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + 2 * 2048 * 2));
        g_codec.primeSteps = 0;
    }
    {
        SCOPED_TRACE("a step whose header cannot be prepared ends the data");
        MemoryConverter conv(zvtools::BuildWaveFile(DeltaSpec(), data));
        ASSERT_TRUE(conv.Opened());
        ASSERT_EQ(ReadBytes(conv.get(), 1000).size(), 1000u);
        g_codec.failPrepare = true;
        const Bytes rest = ReadBytes(conv.get(), 100000);
        EXPECT_LT(rest.size(), expected.size() - 1000);
        EXPECT_TRUE(IsConverterAtEnd(conv.get()));
        g_codec.failPrepare = false;
    }
}

TEST_F(SoundConvertAcm, DecoderOrderFollowsTheDisableBits) {
    const Bytes wave = zvtools::BuildWaveFile(DeltaSpec(), DeltaData(64 * 10));
    Mp3Builder mp3;
    mp3.Frames(k128Stereo44, 3);
    struct Case {
        const char *name;
        const Bytes *file;
        int bits;
        bool accepted;
    };
    // The system's other readers (on Windows) read both files: off where the codec manager is.
    const int others = SOUND_DECODER_NO_GRAPH_MP3 | SOUND_DECODER_NO_MEDIA_FOUNDATION;
    const Case cases[] = {
        {"compressed WAVE", &wave, 0, true},
        {"compressed WAVE without the ACM WAVE opener", &wave, SOUND_DECODER_NO_ACM_WAVE | others, false},
        {"MP3", &mp3.bytes, 0, true},
        {"MP3 without the ACM scanner", &mp3.bytes, SOUND_DECODER_NO_ACM_MP3 | others, false},
        {"every decoder skipped", &wave, 0x7F, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryConverter conv(*c.file, c.bits);
        EXPECT_EQ(conv.Opened(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(conv->method, SOUND_CONVERT_ACM);
        }
    }
}
