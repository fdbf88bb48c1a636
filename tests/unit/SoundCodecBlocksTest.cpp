// The blocks of the compressed WAVE formats whose headers say what their values may be: the bytes
// that are blocks of IMA ADPCM, MS ADPCM or GSM 6.10 up to the first that is not (a table of
// headers at and past each limit), and what the decoders make of it: a WAVE whose first block is
// none, or a WAVE without data, is refused by every platform decoder (a media reader that decodes
// anything included), and the codec manager decodes only the blocks before the first that is none.
#include "SoundFakeCodec.h"
#include "SoundFakeMediaReader.h"
#include "SoundTestUtil.h"
#include "MdSoundConvertPlatformInternal.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace file_SoundCodecBlocksTest {

using namespace soundtest;

namespace {

// A WAVEFORMATEX of the tag, channels and block alignment, with `extra` after its extra size.
Bytes Format(uint16_t tag, uint16_t channels, uint16_t blockAlign, const Bytes &extra = {}) {
    SOUND_WAVE_FORMAT f{tag, channels, 8000, 4000, blockAlign, 4, uint16_t(extra.size())};
    Bytes out(sizeof f);
    std::memcpy(out.data(), &f, sizeof f);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// A GSM 6.10 block: two frames, each sub-frame's 7-bit lag at its place, the other bits set.
Bytes GsmBlock(uint32_t lag, int oddSubFrame = -1, uint32_t oddLag = 0) {
    Bytes block(65, 0xFF);
    for (int i = 0; i < 8; ++i) {
        const int at = (i / 4) * 260 + 36 + (i % 4) * 56;
        const uint32_t value = i == oddSubFrame ? oddLag : lag;
        for (int bit = 0; bit < 7; ++bit) {
            uint8_t &b = block[size_t((at + bit) / 8)];
            const uint8_t mask = uint8_t(1 << ((at + bit) % 8));
            b = (value >> bit & 1) ? uint8_t(b | mask) : uint8_t(b & ~mask);
        }
    }
    return block;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An IMA ADPCM block of 64 bytes for `channels` channels: each channel's step index and reserved byte.
Bytes ImaBlock(int channels, uint8_t step, uint8_t reserved = 0, int oddChannel = -1, uint8_t oddStep = 0) {
    Bytes block(64, 0x37);
    for (int k = 0; k < channels; ++k) {
        block[size_t(4 * k + 2)] = k == oddChannel ? oddStep : step;
        block[size_t(4 * k + 3)] = reserved;
    }
    return block;
}

// An MS ADPCM block of 64 bytes, mono: the predictor and the delta.
Bytes MsBlock(uint8_t predictor, int16_t delta) {
    Bytes block(64, 0x21);
    block[0] = predictor;
    std::memcpy(&block[1], &delta, 2);
    return block;
}

const Bytes kMsCoefficients7 = {0xF4, 0x01, 7, 0}; // 500 samples a block, seven pairs (their values left out)
const Bytes kMsCoefficients9 = {0xF4, 0x01, 9, 0};

} // namespace

TEST(SoundCodecBlocks, BlocksUpToTheFirstWhoseHeaderItsFormatDoesNotAllow) {
    const Bytes ima1 = Format(0x11, 1, 64), ima2 = Format(0x11, 2, 64), ms = Format(0x02, 1, 64, kMsCoefficients7);
    const Bytes gsm = Format(0x31, 1, 65);
    const struct {
        const char *what;
        Bytes format, data;
        int64_t bytes;
    } cases[] = {
        {"IMA: step indexes up to 88, then 89", ima1, Join({ImaBlock(1, 0), ImaBlock(1, 88), ImaBlock(1, 89), ImaBlock(1, 0)}), 128},
        {"IMA: a reserved byte not 0", ima1, Join({ImaBlock(1, 5, 1)}), 0},
        {"IMA: the second channel's step index", ima2, Join({ImaBlock(2, 5), ImaBlock(2, 5, 0, 1, 200)}), 64},
        {"IMA: a last part too short for a header is kept", ima2, Join({ImaBlock(2, 5), Bytes(7, 0xFF)}), 71},
        {"IMA: a last part with a header is a block", ima2, Join({ImaBlock(2, 5), Bytes(8, 0xFF)}), 64},
        {"MS ADPCM: predictors up to the last pair, then past it", ms, Join({MsBlock(0, 16), MsBlock(6, 300), MsBlock(7, 300)}), 128},
        {"MS ADPCM: a delta below 16", ms, Join({MsBlock(0, 15)}), 0},
        {"MS ADPCM: a negative delta", ms, Join({MsBlock(0, -300)}), 0},
        {"MS ADPCM: nine pairs", Format(0x02, 1, 64, kMsCoefficients9), Join({MsBlock(8, 16), MsBlock(9, 16)}), 64},
        {"MS ADPCM: without the count, seven pairs", Format(0x02, 1, 64), Join({MsBlock(6, 16), MsBlock(7, 16)}), 64},
        {"GSM: lags 40 and 120", gsm, Join({GsmBlock(40), GsmBlock(120), GsmBlock(77)}), 195},
        {"GSM: a lag of 39 in the last sub-frame", gsm, Join({GsmBlock(60), GsmBlock(60, 7, 39)}), 65},
        {"GSM: a lag of 121 in the first", gsm, Join({GsmBlock(60, 0, 121)}), 0},
        {"GSM: blocks of another size", Format(0x31, 1, 64), Join({GsmBlock(60)}), 0},
        {"IMA: a block too small for its header", Format(0x11, 2, 6), Bytes(12, 0), 0},
        {"another format: every byte", Format(0x55, 2, 1), Bytes(100, 0xFF), 100},
        {"PCM: every byte", Format(1, 2, 4), Bytes(100, 0xFF), 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodecBlockBytes(c.format.data(), c.format.size(), c.data.data(), int64_t(c.data.size())), c.bytes);
    }
}

// A media reader that decodes anything, in place of the system's for the life of the object.
class AnyBytesReader {
public:
    AnyBytesReader() : saved_(g_SoundMediaReader) {
        g_SoundMediaReader = &kFakeReader;
        g_reader = FakeReader{};
        g_reader.samples = {{0, 0, Bytes(4000, 1)}};
    }
    ~AnyBytesReader() { g_SoundMediaReader = saved_; }

private:
    const SOUND_MEDIA_READER_FUNCS *saved_;
};

// A WAVE without a "data" chunk holds no audio, whatever bytes its other chunks hold.
TEST(SoundCodecBlocks, AWaveWithoutDataHasNoAudioForAnyDecoder) {
    AnyBytesReader reader;
    zvtools::WaveFileSpec spec;
    spec.chunksAfterData = {{"LIST", Bytes(40, 'x')}};
    const Bytes whole = zvtools::BuildWaveFile(spec, Bytes(4000, 3));
    ASSERT_EQ(std::memcmp(&whole[36], "data", 4), 0);
    const Bytes renamed = [&whole] { // the samples under another chunk's id
        Bytes b = whole;
        std::memcpy(&b[36], "junk", 4);
        return b;
    }();
    const Bytes headerOnly(whole.begin(), whole.begin() + 36);
    for (const Bytes *file : {&renamed, &headerOnly}) {
        MemoryConverter conv(*file);
        EXPECT_FALSE(conv.Opened());
    }
    MemoryConverter conv(whole, SOUND_DECODER_NO_WAVE);
    EXPECT_TRUE(conv.Opened()) << "with its data chunk, the reader takes it";
}

// A WAVE of IMA ADPCM blocks: its first block none (random bytes) is no audio for any decoder, not
// even a media reader that decodes anything; later blocks that are none end the codec's data.
TEST(SoundCodecBlocks, DecodersTakeOnlyTheBlocksOfTheFormat) {
    const SOUND_ACM_FUNCS *savedAcm = g_SoundAcm;
    g_SoundAcm = &kFakeAcm;
    g_codec = FakeCodec{};
    AnyBytesReader reader;
    zvtools::WaveFileSpec spec = DeltaSpec();
    spec.formatTag = 0x11;
    Bytes random(64 * 4);
    std::mt19937 generator(108);
    for (uint8_t &b : random) b = uint8_t(generator());
    {
        MemoryConverter conv(zvtools::BuildWaveFile(spec, random));
        EXPECT_FALSE(conv.Opened()) << "random bytes are no IMA ADPCM blocks";
    }
    {
        MemoryConverter conv(zvtools::BuildWaveFile(spec, Join({ImaBlock(1, 3), ImaBlock(1, 4), random, ImaBlock(1, 5)})));
        ASSERT_TRUE(conv.Opened());
        EXPECT_EQ(conv->method, SOUND_CONVERT_ACM);
        EXPECT_EQ(ReadAllInPieces(conv.get()).size(), 128u * 2) << "the two blocks before the random ones";
    }
    g_SoundAcm = savedAcm;
}

} // namespace file_SoundCodecBlocksTest
